/*
 * Serializes object and path definitions into the bodies of their chunks. Both Build methods write
 * a count and one offset word per slot, then go through the slots again and point each present
 * entry's word at the place where its record begins. The Add helpers append to the vectors held by
 * the writer's chunks, so the position in the vector is the index of the entry and of its offset
 * word. Entries must therefore be added before the chunk is built.
 */
#include "lib/object_chunks.h"

#include <algorithm>
#include <map>

#include "lib/data_file_writer.h"

namespace zvtools {

bool ObjectChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) {
    const uint8_t version = ctx.Version();
    body.U32(static_cast<uint32_t>(objects.size()));
    std::vector<size_t> slots;
    // All offset words are reserved before the first record, because the table must be contiguous
    // while record lengths vary with events and points.
    for (size_t i = 0; i < objects.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        const ObjectDef& o = *objects[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(o.name);
        // A default sprite of -1 is written as 0xFFFFFFFF by the cast.
        body.U32(o.spriteWord ? *o.spriteWord : static_cast<uint32_t>(o.sprite));
        body.U32(o.visible ? 1 : 0);
        body.U32(o.solid ? 1 : 0);
        body.I32(o.depth);
        body.U32(o.persistent ? 1 : 0);
        body.I32(o.parent);
        body.I32(o.mask);
        if (version >= 6) {
            body.U32(o.usesPhysics ? 1 : 0);
            body.U32(o.sensor ? 1 : 0);
            body.I32(o.shape);
            body.F32(o.density);
            body.F32(o.restitution);
            body.I32(o.collisionGroup);
            body.F32(o.linearDamping);
            body.F32(o.angularDamping);
            // The point count comes before the version 9 words, but the points themselves come
            // after them, so the two parts cannot be written together.
            body.U32(static_cast<uint32_t>(o.points.size()));
            if (version >= 9) {
                body.F32(o.friction);
                body.U32(o.awake ? 1 : 0);
                body.U32(o.kinematic ? 1 : 0);
            }
            for (const auto& p : o.points) {
                body.F32(p.first);
                body.F32(p.second);
            }
        } else if (!o.points.empty()) {
            *error = "shape points need format version 6 or more";
            // Part of this object's record is already in the body here, so after a false return
            // the body is incomplete.
            return false;
        }

        // Events grouped by kind: the kind count, one list offset per kind.
        std::map<int32_t, std::vector<const ObjectEvent*>> byKind;
        // With a kindCount of 0 the number is derived: events of kinds 3 and 20 give 21, and kind
        // 3 alone gives 4, which is then raised to 15. A nonzero kindCount is kept as it is.
        uint32_t kinds = kindCount;
        for (const ObjectEvent& e : o.events) {
            if (e.kind < 0) {
                *error = "event kinds are not negative";
                return false;
            }
            // The map sorts the kinds in ascending order, and push_back keeps the given order
            // within a kind. The pointers refer into o.events, which does not change during the
            // build.
            byKind[e.kind].push_back(&e);
            if (kindCount == 0) kinds = std::max<uint32_t>(kinds, static_cast<uint32_t>(e.kind) + 1);
        }
        if (kindCount == 0) kinds = std::max<uint32_t>(kinds, 15);
        for (const auto& k : byKind) {
            // This can fail only for an explicit kindCount, for instance kind 12 with a count of
            // 12. It also keeps the index into kindSlots in range.
            if (static_cast<uint32_t>(k.first) >= kinds) {
                *error = "an event kind lies beyond the kind count";
                return false;
            }
        }
        body.U32(kinds);
        std::vector<size_t> kindSlots;
        for (uint32_t k = 0; k < kinds; ++k) kindSlots.push_back(body.Reserve32());
        // Only kinds with events get a list; the words of the others stay as reserved.
        for (const auto& k : byKind) {
            body.OffsetAt(kindSlots[static_cast<size_t>(k.first)], body.Size());
            body.U32(static_cast<uint32_t>(k.second.size()));
            std::vector<size_t> eventSlots;
            for (size_t e = 0; e < k.second.size(); ++e) eventSlots.push_back(body.Reserve32());
            for (size_t e = 0; e < k.second.size(); ++e) {
                body.OffsetAt(eventSlots[e], body.Size());
                body.I32(k.second[e]->subtype);
                ctx.AppendActionList(body, k.second[e]->codeIndex);
            }
        }
    }
    return true;
}

// Points are stored inline after their count, without an offset table, since they all have the
// same size.
bool PathChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(paths.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < paths.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const PathDef& p = *paths[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(p.name);
        body.I32(p.kind);
        body.U32(p.closed ? 1 : 0);
        body.I32(p.precision);
        body.U32(static_cast<uint32_t>(p.points.size()));
        for (const PathPointDef& point : p.points) {
            body.F32(point.x);
            body.F32(point.y);
            body.F32(point.speed);
        }
    }
    return true;
}

int AddObject(DataFileWriter& writer, ObjectDef object) {
    auto& objects = writer.Chunk<ObjectChunk>().objects;
    objects.push_back(std::move(object));
    return static_cast<int>(objects.size()) - 1;
}

// The empty slot uses up an index, so objects added later are numbered after it.
int AddAbsentObject(DataFileWriter& writer) {
    auto& objects = writer.Chunk<ObjectChunk>().objects;
    objects.push_back(std::nullopt);
    return static_cast<int>(objects.size()) - 1;
}

int AddPath(DataFileWriter& writer, PathDef path) {
    auto& paths = writer.Chunk<PathChunk>().paths;
    paths.push_back(std::move(path));
    return static_cast<int>(paths.size()) - 1;
}

int AddAbsentPath(DataFileWriter& writer) {
    auto& paths = writer.Chunk<PathChunk>().paths;
    paths.push_back(std::nullopt);
    return static_cast<int>(paths.size()) - 1;
}

}  // namespace zvtools

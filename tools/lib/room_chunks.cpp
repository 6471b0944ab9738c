/*
 * Serializes rooms into one chunk body as nested tables of offsets. Build writes the slot table,
 * then for each present room a fixed header in which the words for its lists are reserved, and
 * after it the lists themselves. The List helper fills in such a reserved word, writes its own
 * offset table and hands each item to a callback, which may call List again for lists inside an
 * entry. Records are appended at the end of the body, so a word must be reserved before the data
 * it points to is written.
 */
#include "lib/room_chunks.h"

#include <initializer_list>

namespace zvtools {

namespace {

// A list {count, offsets} whose entries follow it; write(i) writes entry i.
template <class T, class Write>
void List(ChunkBuilder& body, const std::vector<T>& items, size_t slot, Write write) {
    // The list starts at the current end of the body. An empty list still gets its offset and a
    // count of 0, unlike a list that is left out, whose word stays as reserved.
    body.OffsetAt(slot, body.Size());
    body.U32(static_cast<uint32_t>(items.size()));
    std::vector<size_t> offsets;
    for (size_t i = 0; i < items.size(); ++i) offsets.push_back(body.Reserve32());
    for (size_t i = 0; i < items.size(); ++i) {
        // Taken just before the entry is written, so entries may differ in length and may carry
        // nested lists of their own.
        body.OffsetAt(offsets[i], body.Size());
        write(items[i]);
    }
}

}  // namespace

bool RoomChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(rooms.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < rooms.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) continue;
        const RoomEntry& r = *rooms[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(r.name);
        body.StringRef(r.caption);
        body.I32(r.width);
        body.I32(r.height);
        body.I32(r.speed);
        body.I32(r.persistent);
        body.U32(r.colour);
        body.I32(r.showColour);
        body.I32(r.creationCode);
        // Flags are cut to 16 bits so that they cannot spill into the version: flags 1 with entry
        // version 2 give 0x00020001.
        body.U32((r.flags & 0xffffu) | (r.entryVersion << 16));
        const size_t backgroundList = body.Reserve32();
        const size_t viewList = body.Reserve32();
        const size_t instanceList = body.Reserve32();
        const size_t tileList = body.Reserve32();
        body.I32(r.physics);
        for (int32_t w : r.unread) body.I32(w);
        body.F32(r.gravityX);
        body.F32(r.gravityY);
        body.F32(r.pixelsToMetres);
        // The 0 is a placeholder for older entries; both uses of layerList below are guarded by
        // the same version test. Reserving the word only from version 2 on keeps the older header
        // one word shorter.
        const size_t layerList = r.entryVersion >= 2 ? body.Reserve32() : 0;

        List(body, r.backgrounds, backgroundList, [&](const RoomBackgroundEntry& b) {
            // A braced list in a range-for needs one element type, so here and below the float and
            // unsigned fields are written by separate calls. The order in the braces is the order
            // in the file.
            for (int32_t w : {b.visible, b.foreground, b.background, b.x, b.y, b.htiled, b.vtiled, b.hspeed, b.vspeed,
                              b.stretch})
                body.I32(w);
        });
        List(body, r.views, viewList, [&](const RoomViewEntry& v) {
            for (int32_t w : {v.visible, v.viewX, v.viewY, v.viewW, v.viewH, v.portX, v.portY, v.portW, v.portH,
                              v.borderX, v.borderY, v.speedX, v.speedY, v.followObject})
                body.I32(w);
        });
        // Skipping the call leaves the reserved word unset, which is how a room without this list
        // differs from one with an empty list.
        if (!r.noInstanceList) {
            List(body, r.instances, instanceList, [&](const RoomInstanceEntry& e) {
                body.I32(e.x);
                body.I32(e.y);
                body.I32(e.objectIndex);
                body.I32(e.id);
                body.I32(e.creationCode);
                body.F32(e.xscale);
                body.F32(e.yscale);
                body.F32(e.imageSpeed);
                body.I32(e.imageIndex);
                body.U32(e.colour);
                body.F32(e.angle);
                body.I32(e.preCreateCode);
            });
        }
        if (!r.noTileList) {
            List(body, r.tiles, tileList, [&](const RoomTileEntry& t) {
                for (int32_t w : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) body.I32(w);
                body.F32(t.xscale);
                body.F32(t.yscale);
                body.U32(t.colour);
            });
        }
        // Typed layers take precedence over the raw layerList bytes, and below entry version 2
        // neither is written.
        if (r.entryVersion >= 2 && !r.layers.empty()) {
            List(body, r.layers, layerList, [&](const RoomLayerEntry& l) {
                body.StringRef(l.name);
                body.I32(l.id);
                body.U32(l.type);
                body.I32(l.depth);
                for (float f : {l.x, l.y, l.hspeed, l.vspeed}) body.F32(f);
                body.I32(l.visible);
                // The words up to here are common to all layers; a type outside 1 to 4 ends its
                // entry at this point.
                if (l.type == 1) {
                    for (int32_t w : {l.bgVisible, l.bgForeground, l.bgSprite, l.bgHTiled, l.bgVTiled, l.bgStretch})
                        body.I32(w);
                    body.U32(l.bgColour);
                    body.F32(l.bgFrame);
                    body.F32(l.bgSpeed);
                    body.I32(l.bgSpeedType);
                } else if (l.type == 2) {
                    body.U32(static_cast<uint32_t>(l.instanceIds.size()));
                    for (int32_t id : l.instanceIds) body.I32(id);
                } else if (l.type == 3) {
                    // Both words are reserved first, so they stand side by side ahead of the tile
                    // list, whose length varies.
                    const size_t tiles = body.Reserve32();
                    const size_t sprites = body.Reserve32();
                    List(body, l.tiles, tiles, [&](const RoomLayerTile& t) {
                        for (int32_t w : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id})
                            body.I32(w);
                        body.F32(t.xscale);
                        body.F32(t.yscale);
                        body.U32(t.colour);
                    });
                    List(body, l.sprites, sprites, [&](const RoomLayerSprite& sp) {
                        body.StringRef(sp.name);
                        for (int32_t w : {sp.sprite, sp.x, sp.y}) body.I32(w);
                        body.F32(sp.xscale);
                        body.F32(sp.yscale);
                        body.U32(sp.colour);
                        body.F32(sp.speed);
                        body.I32(sp.speedType);
                        body.F32(sp.frame);
                        body.F32(sp.angle);
                    });
                } else if (l.type == 4) {
                    body.I32(l.tileset);
                    body.I32(l.mapWidth);
                    body.I32(l.mapHeight);
                    // A width or height of 0 or less gives no cells, though both words are written
                    // as given.
                    const size_t n = static_cast<size_t>(l.mapWidth > 0 && l.mapHeight > 0 ? l.mapWidth * l.mapHeight : 0);
                    // The number of cells follows the map size, not the vector: a 3 x 2 map with 4
                    // cells gets two zeros at the end, and cells beyond the sixth would be
                    // dropped.
                    for (size_t i = 0; i < n; ++i) body.U32(i < l.cells.size() ? l.cells[i] : 0);
                }
            });
        } else if (r.entryVersion >= 2) {
            // The bytes are copied unchanged, and no offset inside them is adjusted to their place
            // in the body. The default of four zero bytes reads as a count of 0.
            body.OffsetAt(layerList, body.Size());
            body.Bytes(r.layerList.data(), r.layerList.size());
        }
    }
    return true;
}

}  // namespace zvtools

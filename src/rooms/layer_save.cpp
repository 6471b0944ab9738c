// A layer's record in a saved game and its reader: the layer's own fields,
// then its background, tilemap, sprite and tile elements kind by kind.
// Instance elements come back with the instances; old tilemaps and particle
// systems are not part of the record.
#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/save_record.h"

using SaveRecord::PutBool;
using SaveRecord::PutFloat;
using SaveRecord::PutInt;
using SaveRecord::PutText;
using SaveRecord::PutUint;

namespace {

// Smallest byte counts of the element records.
constexpr int64_t kBackgroundBytes = 13 * 4;
// With no cells this comes to 29 bytes: 4 for the tileset, 1 for the empty name, 20 for x, y,
// width, height and frame, and 4 for the mask. A field added to SaveTilemap has to be added here
// and in ReadTilemaps too.
constexpr int64_t kTilemapBytes = 4 + 1 + 4 * 5 + 4;  // no cells, an empty name
// One 4-byte word for each of the ten fields SaveSprite writes.
constexpr int64_t kSpriteBytes = 10 * 4;
constexpr int64_t kTileBytes = 13 * 4;

// Save writes this number ahead of the records of a kind, so it has to use the same walk and the
// same kind test as the loops there; a mismatch would shift whatever follows in the buffer.
int32_t CountKind(const CLayer* layer, uint32_t kind) {
    int32_t n = 0;
    for (const CLayerElement* e = layer->m_first; e; e = e->m_next)
        if (e->m_kind == kind) ++n;
    return n;
}

// Elements never free their names and copied layers share them, so the
// name of a loaded tilemap is kept once for each distinct text and reused
// by every later load.
const char* KeptName(const char* text) {
    // Kept for the life of the process, like the names that point into the
    // loaded file.
    static std::vector<char*>* kept = new std::vector<char*>();
    // A null text stays null, and strcmp below is never handed one.
    if (!text) return nullptr;
    for (char* name : *kept)
        if (strcmp(name, text) == 0) return name;
    // The list holds its own copy, which lets ReadTilemaps free the text it read. A failed copy is
    // returned as null but not stored, so the search above never meets a null entry.
    char* copy = MemoryManager_CopyText(text);
    if (copy) kept->push_back(copy);
    return copy;
}

// The order of fields is the format: ReadTilemaps takes them back in the same order, with the
// cells between the frame and the mask.
void SaveTilemap(const CLayerTilemapElement* t, IBuffer* b) {
    PutInt(b, t->m_tileset);
    PutText(b, t->m_name);
    PutFloat(b, t->m_x);
    PutFloat(b, t->m_y);
    PutInt(b, t->m_width);
    PutInt(b, t->m_height);
    PutFloat(b, t->m_frame);
    // The reader makes the same test on the saved width and height to know whether cells follow; a
    // tilemap of 0 by 20 goes straight on to the mask.
    if (t->m_width > 0 && t->m_height > 0) {
        // One side is widened before multiplying, since 50000 by 50000 is 2,500,000,000 and would
        // overflow a 32-bit int.
        const int64_t cells = static_cast<int64_t>(t->m_width) * t->m_height;
        // A sized tilemap without a cell array still writes one zero word per cell, because the
        // reader expects width times height words whatever was in memory.
        for (int64_t i = 0; i < cells; ++i) PutUint(b, t->m_cells ? Tilemap_Cell(t, i) : 0u);
    }
    PutUint(b, t->m_mask);
}

// ReadSprites reads these ten fields in this order. The image index is left out, so a loaded
// sprite doesn't resume at its saved frame.
void SaveSprite(const CLayerSpriteElement* s, IBuffer* b) {
    PutInt(b, s->m_sprite);
    PutFloat(b, s->m_imageSpeed);
    PutInt(b, s->m_speedType);
    PutFloat(b, s->m_xscale);
    PutFloat(b, s->m_yscale);
    PutFloat(b, s->m_angle);
    PutUint(b, s->m_blend);
    PutFloat(b, s->m_alpha);
    PutFloat(b, s->m_x);
    PutFloat(b, s->m_y);
}

// Matches ReadTiles field for field; kTileBytes counts the same thirteen words.
void SaveTile(const CLayerTileElement* t, IBuffer* b) {
    PutBool(b, t->m_visible);
    PutInt(b, t->m_sprite);
    PutFloat(b, t->m_x);
    PutFloat(b, t->m_y);
    PutInt(b, t->m_width);
    PutInt(b, t->m_height);
    PutFloat(b, t->m_xscale);
    PutFloat(b, t->m_yscale);
    PutFloat(b, t->m_spare);
    PutUint(b, t->m_blend);
    PutFloat(b, t->m_alpha);
    PutInt(b, t->m_left);
    PutInt(b, t->m_top);
}

// Gives a read element its id and its place at the front of the layer.
void Place(CRoom* room, CLayer* layer, CLayerElement* e) {
    // Ids come from the shared counter and not from the record, so a loaded element may have a
    // different id from the one it had when saved. Without a room the element is about to be
    // dropped and uses up no id.
    if (room) e->m_id = Layer_ElementIdCounter++;
    CLayerManager::InsertElement(room, layer, e, false);
    // Only elements of the running room are set up here. The test for a null room matters when no
    // room is running, as two null pointers would compare equal.
    if (room && room == Run_CurrentRoom) CLayerManager::SetupElement(room, layer, e);
}

// Reads the count, then that many records, placing each element as soon as it is complete. On
// failure the elements already placed stay in the layer, and LoadLayer decides what becomes of
// them.
bool ReadBackgrounds(SaveRecord::Reader& r, CRoom* room, CLayer* layer) {
    r.Section("a layer's backgrounds");
    int32_t n = 0;
    if (!r.Count(&n, kBackgroundBytes)) return false;
    for (int32_t i = 0; i < n; ++i) {
        auto* data = static_cast<LayerBackgroundData*>(ZV_ALLOC(sizeof(LayerBackgroundData), true));
        if (!data) return r.Fail("no memory for a background element");
        data->visible = r.Bool();
        data->foreground = r.Bool();
        data->sprite = r.Int();
        data->htiled = r.Bool();
        data->vtiled = r.Bool();
        data->xscale = r.Float();
        data->yscale = r.Float();
        data->stretch = r.Bool();
        data->blend = r.Int();
        data->alpha = r.Float();
        data->imageIndex = r.Float();
        data->imageSpeed = r.Float();
        data->speedType = r.Int();
        // The fields are read without checks in between and tested once here, so a cut-off record
        // never takes an element from the pool.
        CLayerBackgroundElement* e = r.ok() ? CLayerManager::GetNewBackgroundElement() : nullptr;
        if (!e) {
            // No element holds the data yet, so it is freed here. Both failures come this way: a
            // failed read has already been noted by the reader, while a missing element still has
            // to be reported.
            ZV_FREE(data);
            return r.ok() ? r.Fail("no memory for a background element") : false;
        }
        // The data is attached before Place, which may set the element up at once.
        e->m_data = data;
        Place(room, layer, e);
    }
    return true;
}

bool ReadTilemaps(SaveRecord::Reader& r, CRoom* room, CLayer* layer) {
    r.Section("a layer's tilemaps");
    int32_t n = 0;
    if (!r.Count(&n, kTilemapBytes)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t tileset = r.Int();
        char* name = r.Text();
        const float x = r.Float();
        const float y = r.Float();
        const int32_t width = r.Int();
        const int32_t height = r.Int();
        const float frame = r.Float();
        // This runs before the reader is checked, so the text can be freed on the next line
        // whether or not the later fields were read.
        const char* kept = KeptName(name);
        ZV_FREE(name);
        if (!r.ok()) return false;
        uint8_t* cells = nullptr;
        if (width > 0 && height > 0) {
            // The product of two positive 32-bit sizes fits in 64 bits, but four times it might
            // not, so the check below divides the bytes left instead. With 400 bytes left at most
            // 100 cells are accepted: 10 by 10 passes, 10 by 11 is refused.
            const int64_t count = static_cast<int64_t>(width) * height;
            // Every cell is a 4-byte word of the record: a size whose cells
            // cannot be there is refused before anything is allocated.
            if (count > r.BytesLeft() / 4) return r.Fail("a tilemap's cells run past the end of the save");
            cells = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(count) * 4, false));
            if (!cells) return r.Fail("no memory for a tilemap's cells");
            // Stops at the first failed read; the partly filled array is then freed below, where
            // no element is made.
            for (int64_t c = 0; c < count && r.ok(); ++c) {
                const uint32_t word = r.Uint();
                // The cells are a plain byte array, so each word is copied in as four bytes in the
                // machine's own order.
                memcpy(cells + c * 4, &word, 4);
            }
        }
        const uint32_t mask = r.Uint();
        CLayerTilemapElement* e = r.ok() ? CLayerManager::GetNewTilemapElement() : nullptr;
        if (!e) {
            ZV_FREE(cells);
            return r.ok() ? r.Fail("no memory for a tilemap element") : false;
        }
        e->m_tileset = tileset;
        // The element borrows this name from the kept list, and other tilemaps may point to the
        // same text.
        e->m_name = kept;
        e->m_x = x;
        e->m_y = y;
        e->m_width = width;
        e->m_height = height;
        e->m_frame = frame;
        e->m_cells = cells;
        e->m_mask = mask;
        Place(room, layer, e);
    }
    return true;
}

bool ReadSprites(SaveRecord::Reader& r, CRoom* room, CLayer* layer) {
    r.Section("a layer's sprites");
    int32_t n = 0;
    if (!r.Count(&n, kSpriteBytes)) return false;
    for (int32_t i = 0; i < n; ++i) {
        // Fields are gathered in a local first, so a failed read leaves no pool element to give
        // back.
        CLayerSpriteElement s;
        s.m_sprite = r.Int();
        s.m_imageSpeed = r.Float();
        s.m_speedType = r.Int();
        s.m_xscale = r.Float();
        s.m_yscale = r.Float();
        s.m_angle = r.Float();
        s.m_blend = r.Uint();
        s.m_alpha = r.Float();
        s.m_x = r.Float();
        s.m_y = r.Float();
        if (!r.ok()) return false;
        // The image index is not saved: the element starts at its default.
        CLayerSpriteElement* e = CLayerManager::GetNewSpriteElement();
        if (!e) return r.Fail("no memory for a sprite element");
        // Copied field by field, not as a whole, so that the links, id and kind of the pool
        // element are left alone.
        e->m_sprite = s.m_sprite;
        e->m_imageSpeed = s.m_imageSpeed;
        e->m_speedType = s.m_speedType;
        e->m_xscale = s.m_xscale;
        e->m_yscale = s.m_yscale;
        e->m_angle = s.m_angle;
        e->m_blend = s.m_blend;
        e->m_alpha = s.m_alpha;
        e->m_x = s.m_x;
        e->m_y = s.m_y;
        Place(room, layer, e);
    }
    return true;
}

bool ReadTiles(SaveRecord::Reader& r, CRoom* room, CLayer* layer) {
    r.Section("a layer's tiles");
    int32_t n = 0;
    if (!r.Count(&n, kTileBytes)) return false;
    for (int32_t i = 0; i < n; ++i) {
        // As with sprites, the record is read completely into a local before a pool element is
        // taken.
        CLayerTileElement t;
        t.m_visible = r.Bool();
        t.m_sprite = r.Int();
        t.m_x = r.Float();
        t.m_y = r.Float();
        t.m_width = r.Int();
        t.m_height = r.Int();
        t.m_xscale = r.Float();
        t.m_yscale = r.Float();
        t.m_spare = r.Float();
        t.m_blend = r.Uint();
        t.m_alpha = r.Float();
        t.m_left = r.Int();
        t.m_top = r.Int();
        if (!r.ok()) return false;
        CLayerTileElement* e = CLayerManager::GetNewTileElement();
        if (!e) return r.Fail("no memory for a tile element");
        e->m_visible = t.m_visible;
        e->m_sprite = t.m_sprite;
        e->m_x = t.m_x;
        e->m_y = t.m_y;
        e->m_width = t.m_width;
        e->m_height = t.m_height;
        e->m_xscale = t.m_xscale;
        e->m_yscale = t.m_yscale;
        e->m_spare = t.m_spare;
        e->m_blend = t.m_blend;
        e->m_alpha = t.m_alpha;
        e->m_left = t.m_left;
        e->m_top = t.m_top;
        Place(room, layer, e);
    }
    return true;
}

// A layer read without a room goes back with everything read into it.
void DropLayer(CLayer* layer) {
    while (CLayerElement* e = layer->m_first) CLayerManager::RemoveElementFromLayer(nullptr, layer, e, false);
    // The name was read for this layer alone, unlike the shared tilemap names, so it is freed with
    // the layer. It may be null if the read failed early.
    if (layer->m_name) ZV_FREE(const_cast<char*>(layer->m_name));
    CLayerManager::FreeLayer(layer);
}

}  // namespace

// Writes thirteen words whatever the element holds. Save has already counted the element, so one
// without data must still fill its place, and does so with the values of an empty
// LayerBackgroundData.
void CLayerElement::SaveBackground(IBuffer* b) const {
    static const LayerBackgroundData kNone{};
    const LayerBackgroundData* d = m_kind == kLayerElementBackground
                                       ? static_cast<const CLayerBackgroundElement*>(this)->m_data
                                       : nullptr;
    if (!d) d = &kNone;
    PutBool(b, d->visible);
    PutBool(b, d->foreground);
    PutInt(b, d->sprite);
    PutBool(b, d->htiled);
    PutBool(b, d->vtiled);
    PutFloat(b, d->xscale);
    PutFloat(b, d->yscale);
    PutBool(b, d->stretch);
    PutInt(b, d->blend);
    PutFloat(b, d->alpha);
    PutFloat(b, d->imageIndex);
    PutFloat(b, d->imageSpeed);
    PutInt(b, d->speedType);
}

// Writes the twelve fields of the layer, then four groups, each a count followed by its records.
// The list is walked anew for each kind, so the order between elements of different kinds is not
// recorded. LoadLayer must read the same sequence.
void CLayer::Save(IBuffer* b) const {
    PutInt(b, m_id);
    PutText(b, m_name);
    PutInt(b, m_depth);
    PutFloat(b, m_xOffset);
    PutFloat(b, m_yOffset);
    PutFloat(b, m_hspeed);
    PutFloat(b, m_vspeed);
    PutBool(b, m_visible);
    PutBool(b, m_dynamic);
    PutInt(b, m_beginScript);
    PutInt(b, m_endScript);
    PutInt(b, m_shader);

    PutInt(b, CountKind(this, kLayerElementBackground));
    for (const CLayerElement* e = m_first; e; e = e->m_next)
        if (e->m_kind == kLayerElementBackground) e->SaveBackground(b);
    PutInt(b, CountKind(this, kLayerElementTilemap));
    for (const CLayerElement* e = m_first; e; e = e->m_next)
        if (e->m_kind == kLayerElementTilemap) SaveTilemap(static_cast<const CLayerTilemapElement*>(e), b);
    PutInt(b, CountKind(this, kLayerElementSprite));
    for (const CLayerElement* e = m_first; e; e = e->m_next)
        if (e->m_kind == kLayerElementSprite) SaveSprite(static_cast<const CLayerSpriteElement*>(e), b);
    PutInt(b, CountKind(this, kLayerElementTile));
    for (const CLayerElement* e = m_first; e; e = e->m_next)
        if (e->m_kind == kLayerElementTile) SaveTile(static_cast<const CLayerTileElement*>(e), b);
}

// Returns true only if the whole record was read. With a room, a failure among the elements leaves
// the layer in the room with what was read so far; a failure before that leaves nothing behind.
// Without a room the record is still read through, which moves the buffer past it, and the layer
// is then dropped.
bool CLayerManager::LoadLayer(CRoom* room, IBuffer* b) {
    EnsurePools();
    SaveRecord::Reader r(b);
    r.Section("a layer");
    CLayer* layer = GetNewLayer();
    if (!layer) return r.Fail("no memory for a layer");
    layer->m_id = r.Int();
    layer->m_name = r.Text();
    layer->m_depth = r.Int();
    layer->m_xOffset = r.Float();
    layer->m_yOffset = r.Float();
    layer->m_hspeed = r.Float();
    layer->m_vspeed = r.Float();
    layer->m_visible = r.Bool();
    layer->m_dynamic = r.Bool();
    layer->m_beginScript = r.Int();
    layer->m_endScript = r.Int();
    layer->m_shader = r.Int();
    // Checked before the layer is linked anywhere, so a layer with incomplete fields never reaches
    // a room.
    if (!r.ok()) {
        DropLayer(layer);
        return false;
    }
    // The layer goes into the room before its elements, so that whatever
    // is read goes with the room. Loaded layers keep their saved ids; the
    // layer-id counters stay as they are.
    if (room) {
        // The layer is not in the room yet, so on failure it has to be dropped here.
        if (!Layer_Set(room, true)) {
            DropLayer(layer);
            return r.Fail("no memory for a room's layers");
        }
        InsertLayer(room, layer);
        // Layer scripts run on a private instance, made for the room that runs.
        if (room == Run_CurrentRoom && (layer->m_beginScript != -1 || layer->m_endScript != -1))
            Layer_MakeDummyInstance();
    }
    // The groups are read in the order Save wrote them, and the first failure stops the rest,
    // since the position in the buffer can no longer be relied on.
    const bool read = ReadBackgrounds(r, room, layer) && ReadTilemaps(r, room, layer) &&
                      ReadSprites(r, room, layer) && ReadTiles(r, room, layer);
    if (!room) DropLayer(layer);
    return read;
}

// The layer manager: the pools of layer and element records, the rooms' layer
// lists and id maps, reading a room's layer list from the data file, the
// element order that drawing and activation rely on, removal, copying a
// template's layers into a running room, and the room's start and end.
#include <cstring>
#include <new>
#include <strings.h>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "runtime/runtime.h"
#include "script/script.h"

// Holds a room's layers in a list sorted by depth, each layer with its own list of elements, plus
// maps from layer, element and instance id to the records. Records come from pools and return to
// them when removed. BuildRoomLayers checks and reads a template from the data file,
// CopyRoomLayers clones it into a running room, PrepareRoom then binds elements to instances and
// sorts them, and ReleaseRoomRuntime undoes that binding. Lists, counts and maps are changed by
// separate helpers, so a caller that unlinks or relinks a record must keep them in step.
int32_t Layer_ElementIdCounter = 0;
// The last layer id handed out at run time. NextLayerId compares it with the highest id read from
// the file, so a new id lies above both.
int32_t Layer_IdCounter = 0;
int32_t Layer_HighestLoadedId = 0;
// -1 makes GetTargetRoom answer with the current room.
int32_t Layer_TargetRoom = -1;
uint32_t Layer_GlobalTileMask = 0x7FFFFFFF;
bool Layer_PoolsReady = false;
// Made when a copied layer has a begin or end script, and deleted again by ReleaseRoomRuntime.
CInstance* Layer_DummyInstance = nullptr;

namespace {

// ---------------------------------------------------------------- pools

// A free list of records of one kind. An empty pool first makes `growth`
// records, then doubles its growth.
template <typename T>
struct Pool {
    // The list runs through the records' own next links, so a record must be out of its layer or
    // room list before it is given back here.
    T* free = nullptr;
    int32_t freeCount = 0;
    int32_t growth = 0;
    int32_t initial = 0;

    // Stops at the first failed allocation and keeps the records made so far, so a partly filled
    // pool still works.
    void Fill(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            T* record = static_cast<T*>(ZV_ALLOC(sizeof(T), true));
            if (!record) return;
            Give(record);
        }
    }
    void Give(T* record) {
        SetNext(record, free);
        free = record;
        ++freeCount;
    }
    // With an initial size of 32, priming makes 32 records; the first time the pool runs dry it
    // adds 32, then 64, then 128, for totals of 64, 128 and 256. The record comes back with its
    // old contents, which is why the GetNew functions reset it.
    T* Take() {
        if (!free) {
            if (growth <= 0) growth = initial > 0 ? initial : 1;
            Fill(growth);
            growth *= 2;
        }
        T* record = free;
        // Reached with null when the refill could not make even one record; callers have to test
        // for it.
        if (!record) return nullptr;
        free = GetNext(record);
        --freeCount;
        return record;
    }
    // Elements of every kind link through their shared base, hence the cast back to the pool's own
    // type in GetNext.
    static void SetNext(T* record, T* next) { record->m_next = next; }
    static T* GetNext(T* record) { return static_cast<T*>(record->m_next); }
};

// Tile blocks name their link differently. These specialisations must stand before any code that
// uses Give or Take on this pool, because the language forbids specialising a member after it has
// been instantiated.
template <>
void Pool<TileBlock>::SetNext(TileBlock* record, TileBlock* next) {
    record->next = next;
}
template <>
TileBlock* Pool<TileBlock>::GetNext(TileBlock* record) {
    return record->next;
}

// One pool for each kind, since records differ in size. FreeElement picks the pool by the
// element's kind, so that field must stay correct for the record's whole life.
Pool<CLayer> g_layers;
Pool<CLayerBackgroundElement> g_backgrounds;
Pool<CLayerInstanceElement> g_instances;
Pool<CLayerOldTilemapElement> g_oldTilemaps;
Pool<CLayerSpriteElement> g_sprites;
Pool<CLayerTilemapElement> g_tilemaps;
Pool<CLayerParticleElement> g_particles;
Pool<CLayerTileElement> g_tiles;
Pool<TileBlock> g_blocks;

template <typename T>
void Prime(Pool<T>& pool, int32_t count) {
    pool.initial = count;
    pool.growth = count;
    pool.Fill(count);
}

// Clears the part that all element kinds share. The name pointer is dropped without being freed,
// and the links are cleared without mending the neighbours, so the element must be unlinked first.
void ResetHead(CLayerElement* e, uint32_t kind) {
    e->m_kind = kind;
    e->m_id = -1;
    e->m_ready = false;
    e->m_name = nullptr;
    e->m_layer = nullptr;
    e->m_next = e->m_prev = nullptr;
}

// Drops the name pointer without freeing it; code that retires a layer calls FreeName first, or an
// owned name would leak.
void ResetLayer(CLayer* l) {
    l->m_id = -1;
    l->m_depth = 0;
    l->m_xOffset = l->m_yOffset = 0;
    l->m_hspeed = l->m_vspeed = 0;
    l->m_visible = true;
    l->m_beingDestroyed = false;
    l->m_dynamic = false;
    l->m_name = nullptr;
    // -1 stands for no script; CopyRoomLayers tests for it before it makes the dummy instance.
    l->m_beginScript = l->m_endScript = l->m_shader = -1;
    l->m_first = l->m_last = nullptr;
    l->m_count = 0;
    l->m_next = l->m_prev = nullptr;
}

void ResetSprite(CLayerSpriteElement* s) {
    ResetHead(s, kLayerElementSprite);
    s->m_sprite = -1;
    s->m_imageIndex = 0;
    s->m_imageSpeed = 1;
    s->m_speedType = 0;
    s->m_xscale = s->m_yscale = 1;
    s->m_angle = 0;
    s->m_blend = 0xFFFFFFFFu;
    s->m_alpha = 1;
    s->m_x = s->m_y = 0;
}

void ResetTilemap(CLayerTilemapElement* t) {
    ResetHead(t, kLayerElementTilemap);
    t->m_tileset = -1;
    t->m_x = t->m_y = 0;
    t->m_width = t->m_height = 0;
    t->m_frame = 0;
    // Dropped without being freed: RemoveElementFromLayer has to release owned cells before the
    // record comes here.
    t->m_cells = nullptr;
    t->m_mask = 0x7FFFFFFF;
}

void ResetTile(CLayerTileElement* t) {
    // The visible flag is left as it was: every maker of a tile sets it.
    const bool visible = t->m_visible;
    ResetHead(t, kLayerElementTile);
    t->m_visible = visible;
    t->m_sprite = -1;
    t->m_x = t->m_y = 0;
    t->m_width = t->m_height = 0;
    t->m_xscale = t->m_yscale = 1;
    t->m_spare = 0;
    t->m_blend = 0xFFFFFFFFu;
    t->m_alpha = 1;
    t->m_left = t->m_top = 0;
}

// Tells borrowed memory from owned memory. Names and tilemap cells may point straight into the
// loaded data file, and such pointers must not go to ZV_FREE. Null counts as not in the file.
bool InLoadedFile(const void* p) { return p && Data_IsInLoadedFile(p); }

void FreeName(const char* name) {
    if (name && !InLoadedFile(name)) ZV_FREE(const_cast<char*>(name));
}

char* CopyName(const char* name) { return name ? MemoryManager_CopyText(name) : nullptr; }

// ---------------------------------------------------------------- lists

void UnlinkLayer(RoomLayerSet* set, CLayer* layer) {
    if (layer->m_prev) layer->m_prev->m_next = layer->m_next;
    else set->first = layer->m_next;
    if (layer->m_next) layer->m_next->m_prev = layer->m_prev;
    else set->last = layer->m_prev;
    layer->m_next = layer->m_prev = nullptr;
    --set->count;
}

// A null position appends at the end. The layer must not be in a list already, as its links are
// overwritten.
void LinkLayerBefore(RoomLayerSet* set, CLayer* layer, CLayer* before) {
    layer->m_next = before;
    if (before) {
        layer->m_prev = before->m_prev;
        if (before->m_prev) before->m_prev->m_next = layer;
        else set->first = layer;
        before->m_prev = layer;
    } else {
        layer->m_prev = set->last;
        if (set->last) set->last->m_next = layer;
        else set->first = layer;
        set->last = layer;
    }
    ++set->count;
}

void LinkLayerAfter(RoomLayerSet* set, CLayer* layer, CLayer* after) {
    // With no predecessor the layer goes before the current first one. In an empty list that is
    // null, which appends and so gives the same result.
    LinkLayerBefore(set, layer, after ? after->m_next : set->first);
}

// Before the first layer of greater depth: after every layer of equal or
// smaller depth.
void LinkByDepth(RoomLayerSet* set, CLayer* layer) {
    // With depths 0, 100, 100, 200, a new layer at 100 stops at 200 and lands third after 0,
    // behind both equals. Layers of equal depth therefore keep the order in which they were added.
    CLayer* before = set->first;
    while (before && before->m_depth <= layer->m_depth) before = before->m_next;
    LinkLayerBefore(set, layer, before);
}

// Changes links only: neither the layer's count nor the element's layer pointer is updated.
// UnlinkElement does lower the count, so code that unlinks and relinks must raise it by hand.
void LinkElementBefore(CLayer* layer, CLayerElement* e, CLayerElement* before) {
    e->m_next = before;
    if (before) {
        e->m_prev = before->m_prev;
        if (before->m_prev) before->m_prev->m_next = e;
        else layer->m_first = e;
        before->m_prev = e;
    } else {
        e->m_prev = layer->m_last;
        if (layer->m_last) layer->m_last->m_next = e;
        else layer->m_first = e;
        layer->m_last = e;
    }
}

// An element whose instance is not bound yet is neither active nor deactivated; both tests return
// false for it, and it is then ordered like an element of another kind.
bool IsActiveInstanceElement(const CLayerElement* e) {
    if (e->m_kind != kLayerElementInstance) return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->m_instance;
    return instance && !(instance->i_flags & INSTANCE_DEACTIVATED);
}

bool IsDeactivatedInstanceElement(const CLayerElement* e) {
    if (e->m_kind != kLayerElementInstance) return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->m_instance;
    return instance && (instance->i_flags & INSTANCE_DEACTIVATED);
}

// Moves every element of a deactivated instance to the end, walking from the
// end towards the front.
void SendDeactivatedToEnd(CLayer* layer) {
    // Traced on A, d1, B, d2 with d1 and d2 deactivated: d2 is already last and stays, B is
    // skipped, d1 moves behind d2, giving A, B, d2, d1. Active elements keep their order, while
    // deactivated ones may change theirs.
    CLayerElement* e = layer->m_last;
    // The count is taken at the start, so the walk makes at most one step for each element that
    // was there, whatever has moved behind it.
    int32_t left = layer->m_count;
    while (e && left-- > 0) {
        // Read before the move, because unlinking clears the element's links.
        CLayerElement* prev = e->m_prev;
        if (IsDeactivatedInstanceElement(e) && e != layer->m_last) {
            CLayerManager::UnlinkElement(layer, e);
            ++layer->m_count;
            LinkElementBefore(layer, e, nullptr);
        }
        e = prev;
    }
}

// Active instances' elements first: every other element of the layer moves
// behind them, keeping its order (room start; a copied layer lists its
// instance elements in file order, unlinked until the room is prepared).
void SendActiveToFront(CLayer* layer) {
    // Finds the first element that is not an active instance's. It never moves itself, so it can
    // serve as the fixed insertion point: A1, b, A2, t, A3 becomes A1, A2, b, t, A3 and then A1,
    // A2, A3, b, t.
    CLayerElement* insertAt = layer->m_first;
    while (insertAt && IsActiveInstanceElement(insertAt)) insertAt = insertAt->m_next;
    CLayerElement* e = insertAt;
    while (e) {
        CLayerElement* next = e->m_next;
        if (IsActiveInstanceElement(e)) {
            CLayerManager::UnlinkElement(layer, e);
            // Offsets the decrement in UnlinkElement, as the element stays on the same layer.
            ++layer->m_count;
            LinkElementBefore(layer, e, insertAt);
        }
        e = next;
    }
}

// ---------------------------------------------------------------- loading

bool ReadWord(uint64_t at, uint32_t* value) {
    // The position is 64 bits wide, so adding an offset to a 32-bit file position cannot wrap
    // round before the range test.
    if (!GameFile_InFile(at, 4)) return false;
    *value = GameFile_U32(GameFile_Data + at);
    return true;
}

// Does no range test; the caller must have checked the bytes. The bits are copied with memcpy
// because reading an integer through a float pointer would break the aliasing rules.
float FileFloat(uint64_t at) {
    const uint32_t bits = GameFile_U32(GameFile_Data + at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

int32_t FileInt(uint64_t at) { return static_cast<int32_t>(GameFile_U32(GameFile_Data + at)); }

// Returns false so that a check can report and fail in one return statement.
bool LoadFail(const char* what) {
    MainConsole->Output("ROOM: %s\n", what);
    return false;
}

// A list {count, count positions of records of recordSize bytes}; a count of
// 0 or less, or a position of 0, is an empty list. False when any part lies
// outside the file.
bool CheckRecordList(uint32_t at, uint32_t recordSize, int32_t* count) {
    *count = 0;
    if (at == 0) return true;
    uint32_t n;
    if (!ReadWord(at, &n)) return false;
    const int32_t signedCount = static_cast<int32_t>(n);
    if (signedCount <= 0) return true;
    // The multiplication is done in 64 bits. In 32 bits a count of 0x40000000 times 4 would wrap
    // to 0 and pass the range test.
    if (!GameFile_InFile(static_cast<uint64_t>(at) + 4, static_cast<uint64_t>(signedCount) * 4)) return false;
    for (int32_t i = 0; i < signedCount; ++i) {
        const uint32_t record = GameFile_U32(GameFile_Data + at + 4 + 4 * static_cast<uint64_t>(i));
        // Position 0 is accepted for the list itself but not for a record inside it. The caller's
        // count stays 0 until every record has passed.
        if (record == 0 || !GameFile_InFile(record, recordSize)) return false;
    }
    *count = signedCount;
    return true;
}

// The positions follow the count word, so item 2 is read at list + 12. There is no range test
// here; the list must have been checked before.
uint32_t ListItem(uint32_t list, int32_t i) {
    return GameFile_U32(GameFile_Data + list + 4 + 4 * static_cast<uint64_t>(i));
}

const char* FileName(uint32_t at) {
    const char* text = nullptr;
    if (at == 0 || !GameFile_String(at, &text)) return nullptr;
    return text;
}

// Checks one layer entry and everything it names before anything is built.
bool CheckLayerEntry(uint32_t at) {
    // The first 36 bytes are common to all types: name position, id, type, depth, two offsets, two
    // speeds and the visible word. Fields that depend on the type start at 36. BuildElements reads
    // the same places without testing them, so a field added there needs a matching check here.
    if (at == 0 || !GameFile_InFile(at, 36)) return LoadFail("a layer entry lies outside the file");
    const uint32_t namePos = GameFile_U32(GameFile_Data + at);
    const char* name = nullptr;
    if (namePos != 0 && !GameFile_String(namePos, &name)) return LoadFail("a layer name lies outside the file");
    const uint32_t type = GameFile_U32(GameFile_Data + at + 8);
    switch (type) {
        case 1:
            if (!GameFile_InFile(at, 76)) return LoadFail("a background layer lies outside the file");
            break;
        case 2: {
            if (!GameFile_InFile(at, 40)) return LoadFail("an instance layer lies outside the file");
            const int32_t n = FileInt(static_cast<uint64_t>(at) + 36);
            // A count of 0 or less passes, and the loop in BuildElements then makes no elements.
            if (n > 0 && !GameFile_InFile(static_cast<uint64_t>(at) + 40, static_cast<uint64_t>(n) * 4))
                return LoadFail("a layer's instance ids run past the file");
            break;
        }
        case 3: {
            if (!GameFile_InFile(at, 44)) return LoadFail("an asset layer lies outside the file");
            int32_t n;
            if (!CheckRecordList(GameFile_U32(GameFile_Data + at + 36), 48, &n))
                return LoadFail("a layer's tile list runs past the file");
            const uint32_t sprites = GameFile_U32(GameFile_Data + at + 40);
            // This call replaces the tile count in n with the sprite count, which the loop below
            // relies on.
            if (!CheckRecordList(sprites, 44, &n)) return LoadFail("a layer's sprite list runs past the file");
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t spriteName = GameFile_U32(GameFile_Data + ListItem(sprites, i));
                if (spriteName != 0 && !GameFile_String(spriteName, &name))
                    return LoadFail("a layer sprite's name lies outside the file");
            }
            break;
        }
        case 4: {
            if (!GameFile_InFile(at, 48)) return LoadFail("a tilemap layer lies outside the file");
            const int32_t w = FileInt(static_cast<uint64_t>(at) + 40);
            const int32_t h = FileInt(static_cast<uint64_t>(at) + 44);
            if (w < 0 || h < 0) return LoadFail("a tilemap has a negative size");
            // Both sizes are known to be non-negative here. As 64-bit values even the largest
            // pair, multiplied by 4, still fits: 65536 by 65536 gives 2^32 cells and 2^34 bytes.
            const uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
            if (!GameFile_InFile(static_cast<uint64_t>(at) + 48, cells * 4))
                return LoadFail("a tilemap's cells run past the file");
            break;
        }
        // Unknown types are accepted; BuildElements adds nothing for them, so the layer is built
        // empty.
        default:
            break;
    }
    return true;
}

// The top byte becomes alpha and the lower three the blend colour: 0x80FF0000 gives blend 0xFF0000
// and alpha 128 / 255, about 0.502.
void SplitColour(uint32_t colour, uint32_t* blend, float* alpha) {
    *blend = colour & 0xFFFFFF;
    *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

// The id must be set before InsertElement, which uses it as the map key. No instance is bound
// during loading, so each element goes to the front and the list ends up in reverse file order;
// CopyRoomLayers reverses it again.
void AddLoadedElement(CRoom* room, CLayer* layer, CLayerElement* e) {
    e->m_id = Layer_ElementIdCounter++;
    CLayerManager::InsertElement(room, layer, e, false);
}

// Expects an entry that CheckLayerEntry has accepted. When a record cannot be had it returns
// quietly, and the layer keeps the elements built up to then.
void BuildElements(CRoom* room, CLayer* layer, uint32_t at) {
    const uint64_t a = at;
    switch (GameFile_U32(GameFile_Data + at + 8)) {
        case 1: {
            CLayerBackgroundElement* e = CLayerManager::GetNewBackgroundElement();
            if (!e) return;
            LayerBackgroundData* d = static_cast<LayerBackgroundData*>(ZV_ALLOC(sizeof(LayerBackgroundData), true));
            if (!d) {
                // The element is not linked yet, so it can go straight back to its pool.
                CLayerManager::FreeElement(e);
                return;
            }
            // The element borrows the layer's name pointer. Element names are not freed on
            // removal, so an element must not be the owner of its name.
            e->m_name = layer->m_name;
            d->visible = FileInt(a + 36) != 0;
            d->foreground = FileInt(a + 40) != 0;
            d->sprite = FileInt(a + 44);
            d->htiled = FileInt(a + 48) != 0;
            d->vtiled = FileInt(a + 52) != 0;
            d->stretch = FileInt(a + 56) != 0;
            // The file entry carries no scale for a background, so it starts at 1.
            d->xscale = d->yscale = 1;
            uint32_t blend;
            SplitColour(GameFile_U32(GameFile_Data + a + 60), &blend, &d->alpha);
            d->blend = static_cast<int32_t>(blend);
            d->imageIndex = FileFloat(a + 64);
            d->imageSpeed = FileFloat(a + 68);
            d->speedType = FileInt(a + 72);
            e->m_data = d;
            AddLoadedElement(room, layer, e);
            break;
        }
        case 2: {
            const int32_t n = FileInt(a + 36);
            for (int32_t i = 0; i < n; ++i) {
                CLayerInstanceElement* e = CLayerManager::GetNewInstanceElement();
                if (!e) return;
                // Just the id is known at this point; the instance pointer stays null until
                // SetupElement finds a living instance with that id.
                e->m_instanceId = FileInt(a + 40 + 4 * static_cast<uint64_t>(i));
                AddLoadedElement(room, layer, e);
            }
            break;
        }
        case 3: {
            int32_t n = 0;
            const uint32_t tiles = GameFile_U32(GameFile_Data + a + 36);
            // Called again for the count alone. The list has already passed the same test, and a
            // failure would leave n at 0.
            CheckRecordList(tiles, 48, &n);
            for (int32_t i = 0; i < n; ++i) {
                const uint64_t r = ListItem(tiles, i);
                CLayerTileElement* e = CLayerManager::GetNewTileElement();
                if (!e) return;
                e->m_visible = true;
                e->m_x = static_cast<float>(FileInt(r));
                e->m_y = static_cast<float>(FileInt(r + 4));
                e->m_sprite = FileInt(r + 8);
                e->m_left = FileInt(r + 12);
                e->m_top = FileInt(r + 16);
                e->m_width = FileInt(r + 20);
                e->m_height = FileInt(r + 24);
                // Bytes 28 to 35 of a tile record are not read; the scale follows them.
                e->m_xscale = FileFloat(r + 36);
                e->m_yscale = FileFloat(r + 40);
                SplitColour(GameFile_U32(GameFile_Data + r + 44), &e->m_blend, &e->m_alpha);
                e->m_spare = 0;
                AddLoadedElement(room, layer, e);
            }
            const uint32_t sprites = GameFile_U32(GameFile_Data + a + 40);
            CheckRecordList(sprites, 44, &n);
            for (int32_t i = 0; i < n; ++i) {
                const uint64_t r = ListItem(sprites, i);
                CLayerSpriteElement* e = CLayerManager::GetNewSpriteElement();
                if (!e) return;
                e->m_name = FileName(GameFile_U32(GameFile_Data + r));
                e->m_sprite = FileInt(r + 4);
                e->m_x = static_cast<float>(FileInt(r + 8));
                e->m_y = static_cast<float>(FileInt(r + 12));
                e->m_xscale = FileFloat(r + 16);
                e->m_yscale = FileFloat(r + 20);
                SplitColour(GameFile_U32(GameFile_Data + r + 24), &e->m_blend, &e->m_alpha);
                e->m_imageSpeed = FileFloat(r + 28);
                e->m_speedType = FileInt(r + 32);
                e->m_imageIndex = FileFloat(r + 36);
                e->m_angle = FileFloat(r + 40);
                AddLoadedElement(room, layer, e);
            }
            break;
        }
        case 4: {
            CLayerTilemapElement* e = CLayerManager::GetNewTilemapElement();
            if (!e) return;
            e->m_name = layer->m_name;
            e->m_tileset = FileInt(a + 36);
            e->m_width = FileInt(a + 40);
            e->m_height = FileInt(a + 44);
            // The cells point into the loaded file and are not copied here. A running room gets
            // its own copy in CopyRoomLayers, and removal tests where the cells lie before freeing
            // them.
            e->m_cells = (e->m_width > 0 && e->m_height > 0) ? GameFile_Data + a + 48 : nullptr;
            AddLoadedElement(room, layer, e);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------- set

RoomLayerSet* Layer_Set(CRoom* room, bool create) {
    if (!room) return nullptr;
    // Without the create argument a room that has no layers yields null, so callers have to test
    // the result.
    if (room->m_layerSet || !create) return room->m_layerSet;
    void* block = ZV_ALLOC(sizeof(RoomLayerSet), true);
    if (!block) return nullptr;
    // Built in place inside a ZV_ALLOC block, so it must be taken down by an explicit destructor
    // call and ZV_FREE, as RemoveAllLayers does, and not by delete.
    room->m_layerSet = new (block) RoomLayerSet();
    return room->m_layerSet;
}

void Layer_MakeDummyInstance() {
    if (Layer_DummyInstance) return;
    Layer_DummyInstance = new CInstance(0, -1, false, 0.0f, 0.0f);
}

void Layer_DestroyDummyInstance() {
    CInstance* dummy = Layer_DummyInstance;
    // The global is cleared before the delete, so code reached from the destructor no longer finds
    // the dying instance.
    Layer_DummyInstance = nullptr;
    delete dummy;
}

// ---------------------------------------------------------------- pools

void CLayerManager::EnsurePools() {
    // The pools are primed once; later calls return here, so any function that needs records can
    // call this freely.
    if (Layer_PoolsReady) return;
    Prime(g_layers, 32);
    Prime(g_backgrounds, 32);
    Prime(g_instances, 256);
    Prime(g_oldTilemaps, 32);
    Prime(g_sprites, 64);
    Prime(g_tilemaps, 32);
    Prime(g_particles, 32);
    Prime(g_tiles, 1024);
    Prime(g_blocks, 32);
    Layer_DestroyDummyInstance();
    Layer_PoolsReady = true;
}

void CLayerManager::Init() {
    EnsurePools();
    // Init also resets the global tile mask. AddLayer and CopyRoomLayers call EnsurePools instead,
    // which leaves the mask as it is.
    Layer_GlobalTileMask = 0x7FFFFFFF;
}

// Like the other GetNew functions, hands out a reset, unlinked record with id -1, or null. The
// caller assigns the id and links it.
CLayer* CLayerManager::GetNewLayer() {
    CLayer* l = g_layers.Take();
    if (l) ResetLayer(l);
    return l;
}

CLayerBackgroundElement* CLayerManager::GetNewBackgroundElement() {
    CLayerBackgroundElement* e = g_backgrounds.Take();
    if (!e) return nullptr;
    ResetHead(e, kLayerElementBackground);
    // The data block is separate: whoever takes the element allocates it, and
    // RemoveElementFromLayer frees it.
    e->m_data = nullptr;
    return e;
}

CLayerInstanceElement* CLayerManager::GetNewInstanceElement() {
    CLayerInstanceElement* e = g_instances.Take();
    if (!e) return nullptr;
    ResetHead(e, kLayerElementInstance);
    e->m_instanceId = -1;
    e->m_instance = nullptr;
    return e;
}

CLayerOldTilemapElement* CLayerManager::GetNewOldTilemapElement() {
    CLayerOldTilemapElement* e = g_oldTilemaps.Take();
    if (!e) return nullptr;
    ResetHead(e, kLayerElementOldTilemap);
    e->m_tileList = nullptr;
    e->m_tileCount = 0;
    e->m_firstBlock = e->m_lastBlock = nullptr;
    e->m_blockCount = 0;
    return e;
}

CLayerSpriteElement* CLayerManager::GetNewSpriteElement() {
    CLayerSpriteElement* e = g_sprites.Take();
    if (e) ResetSprite(e);
    return e;
}

CLayerTilemapElement* CLayerManager::GetNewTilemapElement() {
    CLayerTilemapElement* e = g_tilemaps.Take();
    if (e) ResetTilemap(e);
    return e;
}

CLayerParticleElement* CLayerManager::GetNewParticleElement() {
    CLayerParticleElement* e = g_particles.Take();
    if (!e) return nullptr;
    ResetHead(e, kLayerElementParticle);
    e->m_system = -1;
    return e;
}

CLayerTileElement* CLayerManager::GetNewTileElement() {
    CLayerTileElement* e = g_tiles.Take();
    if (e) ResetTile(e);
    return e;
}

TileBlock* CLayerManager::GetNewTileBlock() {
    TileBlock* b = g_blocks.Take();
    // Also clears the link left over from the pool, so the block can end a chain as it is.
    if (b) memset(static_cast<void*>(b), 0, sizeof(TileBlock));
    return b;
}

// Frees the record alone. The layer must already be empty, unlinked, out of the id map and rid of
// an owned name.
void CLayerManager::FreeLayer(CLayer* layer) {
    if (!layer) return;
    ResetLayer(layer);
    g_layers.Give(layer);
}

void CLayerManager::FreeTileBlock(TileBlock* block) {
    if (block) g_blocks.Give(block);
}

// Returns the record to the pool of its kind and nothing more. Owned data such as cells, tile
// lists or background blocks must be freed before, since the reset drops those pointers.
void CLayerManager::FreeElement(CLayerElement* e) {
    if (!e) return;
    switch (e->m_kind) {
        case kLayerElementBackground:
            ResetHead(e, kLayerElementBackground);
            static_cast<CLayerBackgroundElement*>(e)->m_data = nullptr;
            g_backgrounds.Give(static_cast<CLayerBackgroundElement*>(e));
            break;
        case kLayerElementInstance: {
            auto* i = static_cast<CLayerInstanceElement*>(e);
            ResetHead(i, kLayerElementInstance);
            i->m_instanceId = -1;
            i->m_instance = nullptr;
            g_instances.Give(i);
            break;
        }
        case kLayerElementOldTilemap: {
            auto* o = static_cast<CLayerOldTilemapElement*>(e);
            ResetHead(o, kLayerElementOldTilemap);
            o->m_tileList = nullptr;
            o->m_tileCount = 0;
            o->m_firstBlock = o->m_lastBlock = nullptr;
            o->m_blockCount = 0;
            g_oldTilemaps.Give(o);
            break;
        }
        case kLayerElementSprite:
            ResetSprite(static_cast<CLayerSpriteElement*>(e));
            g_sprites.Give(static_cast<CLayerSpriteElement*>(e));
            break;
        case kLayerElementTilemap:
            ResetTilemap(static_cast<CLayerTilemapElement*>(e));
            g_tilemaps.Give(static_cast<CLayerTilemapElement*>(e));
            break;
        case kLayerElementParticle:
            ResetHead(e, kLayerElementParticle);
            static_cast<CLayerParticleElement*>(e)->m_system = -1;
            g_particles.Give(static_cast<CLayerParticleElement*>(e));
            break;
        case kLayerElementTile:
            ResetTile(static_cast<CLayerTileElement*>(e));
            g_tiles.Give(static_cast<CLayerTileElement*>(e));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- loading

bool CLayerManager::BuildRoomLayers(CRoom* room, uint32_t layerList) {
    // No list at all counts as success and leaves the room without layers. A failure further down
    // returns false but leaves the layers already built in the room's set.
    if (!room || layerList == 0) return true;
    if (!Layer_PoolsReady) Init();
    uint32_t n;
    if (!ReadWord(layerList, &n)) return LoadFail("a layer list lies outside the file");
    const int32_t count = static_cast<int32_t>(n);
    if (count < 0) return LoadFail("a layer list has a negative count");
    if (!GameFile_InFile(static_cast<uint64_t>(layerList) + 4, static_cast<uint64_t>(count) * 4))
        return LoadFail("a layer list runs past the file");
    RoomLayerSet* set = Layer_Set(room, true);
    if (!set) return LoadFail("no memory for a room's layers");
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t at = ListItem(layerList, i);
        // Each entry is checked before a record is taken for it, so a bad entry leaves no
        // half-built layer behind.
        if (!CheckLayerEntry(at)) return false;
        CLayer* layer = GetNewLayer();
        if (!layer) return LoadFail("no memory for a layer");
        const uint64_t a = at;
        layer->m_name = FileName(GameFile_U32(GameFile_Data + a));
        layer->m_id = FileInt(a + 4);
        layer->m_depth = FileInt(a + 12);
        layer->m_xOffset = FileFloat(a + 16);
        layer->m_yOffset = FileFloat(a + 20);
        layer->m_hspeed = FileFloat(a + 24);
        layer->m_vspeed = FileFloat(a + 28);
        layer->m_visible = FileInt(a + 32) != 0;
        BuildElements(room, layer, at);
        // Layers may come in any depth order in the file; this sorts them as they arrive.
        LinkByDepth(set, layer);
        set->layerIds.Insert(layer->m_id, layer);
        // Remembers the highest id across all loaded rooms, so that NextLayerId starts above them.
        if (layer->m_id > Layer_HighestLoadedId) Layer_HighestLoadedId = layer->m_id;
    }
    return true;
}

// ---------------------------------------------------------------- layers

int32_t CLayerManager::NextLayerId() {
    // With a counter of 3 and a highest loaded id of 10, the result is 11 and the counter becomes
    // 11; the next call gives 12.
    const int32_t id = (Layer_IdCounter > Layer_HighestLoadedId ? Layer_IdCounter : Layer_HighestLoadedId) + 1;
    Layer_IdCounter = id;
    return id;
}

CLayer* CLayerManager::AddLayer(CRoom* room, int32_t depth, const char* name) {
    EnsurePools();
    CLayer* layer = GetNewLayer();
    if (!layer) return nullptr;
    layer->m_id = NextLayerId();
    layer->m_depth = depth;
    layer->m_name = CopyName(name);
    // With no room the layer is returned unlinked, and the caller must insert it later.
    if (room) InsertLayer(room, layer);
    return layer;
}

CLayer* CLayerManager::AddDynamicLayer(CRoom* room, int32_t depth) {
    CLayer* layer = AddLayer(room, depth, nullptr);
    // Marks the layer for automatic removal: several removal paths drop a dynamic layer once its
    // last element has gone.
    if (layer) layer->m_dynamic = true;
    return layer;
}

void CLayerManager::InsertLayer(CRoom* room, CLayer* layer) {
    RoomLayerSet* set = Layer_Set(room, true);
    if (!set || !layer) return;
    LinkByDepth(set, layer);
    set->layerIds.Insert(layer->m_id, layer);
}

void CLayerManager::SetLayerName(CLayer* layer, const char* name) {
    if (!layer) return;
    FreeName(layer->m_name);
    layer->m_name = CopyName(name);
}

// Sets the new depth and then moves the layer to its place in the sorted list. With merge set, the
// layer may be dissolved into another and its record freed, so the caller must not use the pointer
// afterwards.
void CLayerManager::ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set || !layer || layer->m_depth == depth) return;
    const int32_t old = layer->m_depth;
    layer->m_depth = depth;
    // Going to a greater depth, the search runs forward from the present place and passes equal
    // depths. Moving the first of 0, 50, 100 to 50 stops at 100, so the layer lands behind the one
    // already at 50.
    if (depth > old) {
        CLayer* before = layer->m_next;
        while (before && before->m_depth <= depth) {
            // Both layers must be dynamic; a layer that was not made dynamically keeps its own
            // identity even at an equal depth.
            if (merge && before->m_depth == depth && before->m_dynamic && layer->m_dynamic) {
                // Merge: every element continues at the end of that layer.
                CLayer* into = before;
                while (CLayerElement* e = layer->m_first) {
                    // Unlinking takes the element off the old layer's count, and the new layer's
                    // count is raised separately below.
                    UnlinkElement(layer, e);
                    LinkElementBefore(into, e, nullptr);
                    ++into->m_count;
                    // The element and its instance both name their layer, so both are changed. The
                    // id maps point at the element record itself and need no update.
                    e->m_layer = into;
                    if (e->m_kind == kLayerElementInstance) {
                        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
                        if (instance) instance->i_layerId = into->m_id;
                    }
                }
                // Appending may have put active elements behind deactivated ones, so the end of
                // the list is sorted again.
                SendDeactivatedToEnd(into);
                UnlinkLayer(set, layer);
                set->layerIds.Delete(layer->m_id);
                FreeName(layer->m_name);
                FreeLayer(layer);
                return;
            }
            before = before->m_next;
        }
        // No layer was passed, so the present place still fits the new depth and no relinking is
        // needed.
        if (before == layer->m_next) return;
        UnlinkLayer(set, layer);
        LinkLayerBefore(set, layer, before);
    } else {
        // Going to a smaller depth, the search runs backward and passes equal depths too. Moving
        // the last of 0, 50, 100 to 50 stops at 0, so the layer lands in front of the one already
        // at 50.
        CLayer* after = layer->m_prev;
        while (after && after->m_depth >= depth) after = after->m_prev;
        if (after == layer->m_prev) return;
        UnlinkLayer(set, layer);
        LinkLayerAfter(set, layer, after);
    }
}

void CLayerManager::ChangeLayerDepthByID(CRoom* room, int32_t id, int32_t depth, bool merge) {
    ChangeLayerDepth(room, Room_GetLayerFromID(room, id), depth, merge);
}

void CLayerManager::RemoveLayer(CRoom* room, int32_t id) {
    RoomLayerSet* set = Layer_Set(room, false);
    CLayer* layer = Room_GetLayerFromID(room, id);
    // The mark stops a second entry: removing the last element of a dynamic layer can ask for the
    // same layer's removal while the loop below is still running.
    if (!set || !layer || layer->m_beingDestroyed) return;
    layer->m_beingDestroyed = true;
    // Destroy events may add elements here; instances go to a dynamic layer
    // instead (AddInstanceToLayer), and anything else added is removed too,
    // so the layer is empty when it goes.
    while (CLayerElement* e = layer->m_first) RemoveElementFromLayer(room, layer, e, true);
    // Fetched again because Destroy events ran in the loop and may have removed the room's whole
    // set.
    set = Layer_Set(room, false);
    if (!set) return;
    UnlinkLayer(set, layer);
    set->layerIds.Delete(layer->m_id);
    FreeName(layer->m_name);
    FreeLayer(layer);
}

// Takes down the whole set without destroying instances: they live on, with their layer flag and
// id cleared by ReleaseElementRuntime.
void CLayerManager::RemoveAllLayers(CRoom* room) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set) return;
    while (CLayer* layer = set->first) {
        while (CLayerElement* e = layer->m_first) RemoveElementFromLayer(room, layer, e, false);
        UnlinkLayer(set, layer);
        FreeName(layer->m_name);
        FreeLayer(layer);
    }
    // The maps' storage goes with the set; the next layer makes a new one.
    set->~RoomLayerSet();
    ZV_FREE(set);
    // Layer_Set tests this pointer, so it must be null or the freed block would be used again.
    room->m_layerSet = nullptr;
}

CLayer* CLayerManager::GetLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly) {
    RoomLayerSet* set = Layer_Set(room, false);
    for (CLayer* l = set ? set->first : nullptr; l; l = l->m_next)
        if (l->m_depth == depth && (!dynamicOnly || l->m_dynamic)) return l;
    return nullptr;
}

int32_t CLayerManager::GetLayerDepth(CRoom* room, int32_t id) {
    CLayer* l = Room_GetLayerFromID(room, id);
    return l ? l->m_depth : -1;
}

int32_t CLayerManager::GetLayerCount(CRoom* room) {
    RoomLayerSet* set = Layer_Set(room, false);
    return set ? set->count : 0;
}

CLayer* CLayerManager::GetNthLayer(CRoom* room, int32_t n) {
    RoomLayerSet* set = Layer_Set(room, false);
    // The index counts from 0 in depth order.
    if (!set || n < 0 || n >= set->count) return nullptr;
    CLayer* l = set->first;
    while (l && n-- > 0) l = l->m_next;
    return l;
}

CLayer* Room_GetLayerFromID(CRoom* room, int32_t id) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set) return nullptr;
    auto* found = set->layerIds.Find(id);
    return found ? found->value : nullptr;
}

CLayer* Room_GetLayerFromName(CRoom* room, const char* name) {
    RoomLayerSet* set = Layer_Set(room, false);
    // The search below ignores case and returns the first match in depth order when several layers
    // share a name.
    if (!set || !name) return nullptr;
    for (CLayer* l = set->first; l; l = l->m_next)
        if (l->m_name && strcasecmp(l->m_name, name) == 0) return l;
    return nullptr;
}

// ---------------------------------------------------------------- elements

void CLayerManager::UnlinkElement(CLayer* layer, CLayerElement* e) {
    if (e->m_prev) e->m_prev->m_next = e->m_next;
    else layer->m_first = e->m_next;
    if (e->m_next) e->m_next->m_prev = e->m_prev;
    else layer->m_last = e->m_prev;
    e->m_next = e->m_prev = nullptr;
    --layer->m_count;
}

// Places the element by kind: at the end if append is set, at the front for an instance, otherwise
// just behind the leading active instances. It also fills the maps, so the element id, and the
// instance id for an instance element, must be set beforehand.
void CLayerManager::InsertElement(CRoom* room, CLayer* layer, CLayerElement* e, bool append) {
    if (!layer || !e) return;
    if (append) {
        LinkElementBefore(layer, e, nullptr);
    } else if (e->m_kind == kLayerElementInstance) {
        LinkElementBefore(layer, e, layer->m_first);
    } else {
        CLayerElement* before = layer->m_first;
        while (before && IsActiveInstanceElement(before)) before = before->m_next;
        LinkElementBefore(layer, e, before);
    }
    ++layer->m_count;
    e->m_layer = layer;
    RoomLayerSet* set = Layer_Set(room, true);
    if (!set) return;
    set->elementIds.Insert(e->m_id, e);
    if (e->m_kind == kLayerElementInstance) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        set->instanceIds.Insert(ie->m_instanceId, ie);
    }
}

int32_t CLayerManager::AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* e, bool ready) {
    if (!room || !layer || !e) return -1;
    e->m_id = Layer_ElementIdCounter++;
    InsertElement(room, layer, e, false);
    // An instance element whose instance does not exist yet stays not ready even when asked for;
    // the id is returned all the same.
    if (ready && !e->m_ready) SetupElement(room, layer, e);
    return e->m_id;
}

int32_t CLayerManager::AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElement* e, bool ready,
                                            bool dynamic) {
    if (!room || !e) return -1;
    // The dynamic argument does two things: it limits the search to dynamic layers, and it allows
    // one to be made when none is found. Without it, any layer at the depth will do, but one must
    // exist.
    CLayer* layer = GetLayerAtDepth(room, depth, dynamic);
    if (!layer) {
        if (!dynamic) return -1;
        layer = AddDynamicLayer(room, depth);
    }
    // If no layer could be made, the null is caught in AddElementToLayer, which returns -1.
    return AddElementToLayer(room, layer, e, ready);
}

void CLayerManager::SetupElement(CRoom* room, CLayer* layer, CLayerElement* e) {
    if (!e || e->m_ready || e->m_kind < 1 || e->m_kind > 7) return;
    switch (e->m_kind) {
        case kLayerElementInstance:
            // This case sets no ready mark itself; LinkInstanceElement does so once the instance
            // is found.
            LinkInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(e));
            break;
        case kLayerElementOldTilemap: {
            auto* o = static_cast<CLayerOldTilemapElement*>(e);
            o->m_tileCount = o->m_tileList ? o->m_tileList->count : 0;
            for (int32_t i = 0; i < o->m_tileCount; ++i) {
                // Tiles are unpacked into chained blocks of 32, with a new block at each multiple
                // of 32. Tile 70 goes to slot 6 of the third block.
                if (i % 32 == 0) {
                    TileBlock* b = GetNewTileBlock();
                    if (!b) break;
                    b->prev = o->m_lastBlock;
                    if (o->m_lastBlock) o->m_lastBlock->next = b;
                    else o->m_firstBlock = b;
                    o->m_lastBlock = b;
                    ++o->m_blockCount;
                }
                const uint8_t* r = o->m_tileList->Items()[i];
                RoomTile& t = o->m_lastBlock->tiles[i % 32];
                t.x = static_cast<float>(Room_EntryWord(r, 0));
                t.y = static_cast<float>(Room_EntryWord(r, 1));
                t.background = Room_EntryWord(r, 2);
                t.left = Room_EntryWord(r, 3);
                t.top = Room_EntryWord(r, 4);
                t.width = Room_EntryWord(r, 5);
                t.height = Room_EntryWord(r, 6);
                t.depth = static_cast<float>(Room_EntryWord(r, 7));
                t.id = Room_EntryWord(r, 8);
                t.xscale = Room_EntryFloat(r, 9);
                t.yscale = Room_EntryFloat(r, 10);
                SplitColour(static_cast<uint32_t>(Room_EntryWord(r, 11)), &t.blend, &t.alpha);
                t.visible = true;
                ++o->m_lastBlock->count;
            }
            e->m_ready = true;
            break;
        }
        default:
            e->m_ready = true;
            break;
    }
}

// Undoes SetupElement but keeps what it works from, such as the tile list and the instance id, so
// the element can be set up again later.
void CLayerManager::ReleaseElementRuntime(CLayerElement* e) {
    if (e->m_kind == kLayerElementOldTilemap) {
        auto* o = static_cast<CLayerOldTilemapElement*>(e);
        while (TileBlock* b = o->m_firstBlock) {
            o->m_firstBlock = b->next;
            FreeTileBlock(b);
        }
        o->m_lastBlock = nullptr;
        o->m_blockCount = 0;
    } else if (e->m_kind == kLayerElementInstance) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        // Looked up by id rather than through the element's pointer, so a pointer to an instance
        // already deleted is not followed.
        CInstance* instance = ie->m_instanceId >= 0 ? Instance_IdMap.Find(ie->m_instanceId) : nullptr;
        if (instance) {
            instance->i_flags &= ~INSTANCE_ON_LAYER;
            instance->i_layerId = -1;
        }
        ie->m_instance = nullptr;
    }
    e->m_ready = false;
}

void CLayerManager::RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElement* e, bool destroy) {
    if (!layer || !e) return;
    RoomLayerSet* set = Layer_Set(room, false);
    if (set) {
        set->elementIds.Delete(e->m_id);
        if (set->lastFound == e) set->lastFound = nullptr;
    }
    // Must run while the kind and instance id are still in the record, since FreeElement resets
    // them.
    ReleaseElementRuntime(e);
    UnlinkElement(layer, e);
    // Keeps the instance id beyond the life of the record, so that the instance can be destroyed
    // at the very end.
    int32_t destroyId = -1;
    switch (e->m_kind) {
        case kLayerElementBackground: {
            auto* b = static_cast<CLayerBackgroundElement*>(e);
            ZV_FREE(b->m_data);
            b->m_data = nullptr;
            break;
        }
        case kLayerElementInstance: {
            auto* ie = static_cast<CLayerInstanceElement*>(e);
            if (set) {
                auto* found = set->instanceIds.Find(ie->m_instanceId);
                // Another element may hold the map entry for the same instance id; the entry goes
                // only when it points at this one.
                if (found && found->value == ie) set->instanceIds.Delete(ie->m_instanceId);
            }
            // Only an instance id ends an instance: object indices and the
            // special designators name no instance of this element.
            if (destroy && ie->m_instanceId >= INSTANCE_ID_BASE) destroyId = ie->m_instanceId;
            break;
        }
        case kLayerElementOldTilemap: {
            auto* o = static_cast<CLayerOldTilemapElement*>(e);
            // One free is enough for a list built by CopyRoomLayers, where the pointers and the
            // records they name share one block.
            ZV_FREE(o->m_tileList);
            o->m_tileList = nullptr;
            break;
        }
        case kLayerElementTilemap: {
            auto* t = static_cast<CLayerTilemapElement*>(e);
            // Cells inside the loaded file are borrowed and must stay; cells copied for a running
            // room are freed.
            if (t->m_cells && !InLoadedFile(t->m_cells)) ZV_FREE(t->m_cells);
            t->m_cells = nullptr;
            break;
        }
        default:
            break;
    }
    FreeElement(e);
    // The record is back in its pool before any Destroy event runs.
    if (destroyId >= 0) Instance_Destroy(nullptr, nullptr, destroyId, true);
}

void CLayerManager::RemoveElement(CRoom* room, int32_t id, bool removeEmptyLayer, bool destroy) {
    CLayer* layer = nullptr;
    CLayerElement* e = GetElementFromID(room, id, &layer);
    if (!e || !layer) return;
    RemoveElementFromLayer(room, layer, e, destroy);
    // A layer already being destroyed is left to the RemoveLayer call that is working on it.
    if (removeEmptyLayer && layer->m_dynamic && layer->m_count == 0 && !layer->m_beingDestroyed)
        RemoveLayer(room, layer->m_id);
}

CLayerElement* CLayerManager::GetElementFromID(CRoom* room, int32_t id, CLayer** layer) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set) return nullptr;
    CLayerElement* e = nullptr;
    // A cache of one entry spares the map lookup for repeated calls with the same id. Code that
    // frees an element must clear it when it points there.
    if (set->lastFound && set->lastFound->m_id == id) {
        e = set->lastFound;
    } else {
        auto* found = set->elementIds.Find(id);
        if (!found) return nullptr;
        e = found->value;
        set->lastFound = e;
    }
    if (layer) *layer = e->m_layer;
    return e;
}

void CLayerManager::MoveElementToLayer(CRoom* room, CLayerElement* e, CLayer* layer) {
    if (!room || !e || !layer || e->m_layer == layer) return;
    if (e->m_layer) UnlinkElement(e->m_layer, e);
    CInstance* instance = nullptr;
    if (e->m_kind == kLayerElementInstance) {
        instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
        if (instance) {
            // Set before UpdateInstanceActivation runs, because that function finds the layer
            // through this id.
            instance->i_layerId = layer->m_id;
            instance->i_flags |= INSTANCE_ON_LAYER;
        }
    }
    InsertElement(room, layer, e, false);
    // InsertElement has put the element at the front, which is wrong for a deactivated instance;
    // this moves it to the end.
    if (instance) UpdateInstanceActivation(room, instance);
}

CLayerElement* CLayerManager::GetElementFromName(CRoom* room, const char* name, CLayer** layer) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set || !name) return nullptr;
    for (CLayer* l = set->first; l; l = l->m_next) {
        if (CLayerElement* e = Layer_GetElementFromName(l, name)) {
            if (layer) *layer = l;
            return e;
        }
    }
    return nullptr;
}

CLayerElement* Layer_GetElementFromName(CLayer* layer, const char* name) {
    if (!layer || !name) return nullptr;
    for (CLayerElement* e = layer->m_first; e; e = e->m_next)
        if (e->m_name && strcasecmp(e->m_name, name) == 0) return e;
    return nullptr;
}

CLayerElement* Layer_GetElementFromID(CLayer* layer, int32_t id) {
    if (!layer) return nullptr;
    for (CLayerElement* e = layer->m_first; e; e = e->m_next)
        if (e->m_id == id) return e;
    return nullptr;
}

// ---------------------------------------------------------------- room life

void CLayerManager::CopyRoomLayers(CRoom* room, const CRoom* source) {
    if (!room || !source) return;
    // The room's old layers go before the source is looked at, so a source without layers leaves
    // the room with none.
    RemoveAllLayers(room);
    RoomLayerSet* from = source->m_layerSet;
    if (!from) return;
    RoomLayerSet* set = Layer_Set(room, true);
    if (!set) return;
    EnsurePools();
    for (CLayer* s = from->first; s; s = s->m_next) {
        CLayer* l = GetNewLayer();
        if (!l) return;
        // Layer ids are carried over, and so are the element ids below, so an id known from the
        // template finds its counterpart in the running room. Each room has its own maps, so the
        // equal ids do not clash.
        l->m_id = s->m_id;
        l->m_depth = s->m_depth;
        l->m_xOffset = s->m_xOffset;
        l->m_yOffset = s->m_yOffset;
        l->m_hspeed = s->m_hspeed;
        l->m_vspeed = s->m_vspeed;
        l->m_visible = s->m_visible;
        l->m_beginScript = s->m_beginScript;
        l->m_endScript = s->m_endScript;
        l->m_shader = s->m_shader;
        if (l->m_beginScript != -1 || l->m_endScript != -1) Layer_MakeDummyInstance();
        // A name in the loaded file can be shared. Any other name is copied, since each layer
        // frees its own.
        l->m_name = InLoadedFile(s->m_name) ? s->m_name : CopyName(s->m_name);
        // Elements are inserted at the front one by one, which reverses the source order. A
        // template built from the file is already reversed, so its copy ends up in file order.
        for (CLayerElement* se = s->m_first; se; se = se->m_next) {
            CLayerElement* e = nullptr;
            switch (se->m_kind) {
                case kLayerElementBackground: {
                    auto* sb = static_cast<CLayerBackgroundElement*>(se);
                    if (!sb->m_data) break;
                    auto* b = GetNewBackgroundElement();
                    if (!b) break;
                    // Each element needs its own block, because removal frees it.
                    b->m_data = static_cast<LayerBackgroundData*>(ZV_ALLOC(sizeof(LayerBackgroundData), false));
                    if (!b->m_data) {
                        FreeElement(b);
                        break;
                    }
                    *b->m_data = *sb->m_data;
                    e = b;
                    break;
                }
                case kLayerElementInstance: {
                    auto* i = GetNewInstanceElement();
                    if (!i) break;
                    // The instance pointer is not taken over; PrepareRoom binds the copy by this
                    // id.
                    i->m_instanceId = static_cast<CLayerInstanceElement*>(se)->m_instanceId;
                    e = i;
                    break;
                }
                case kLayerElementOldTilemap: {
                    auto* so = static_cast<CLayerOldTilemapElement*>(se);
                    if (!so->m_tileList && !so->m_firstBlock) break;
                    auto* o = GetNewOldTilemapElement();
                    if (!o) break;
                    if (so->m_tileList) {
                        const int32_t n = so->m_tileList->count > 0 ? so->m_tileList->count : 0;
                        // One block holds an 8-byte head, n pointers of 8 bytes and then n
                        // records. With 3 records the pointers take bytes 8 to 31 and the first
                        // record starts at 32.
                        const uint64_t bytes = 8 + static_cast<uint64_t>(n) * (8 + ROOM_RECORD_ENTRY_SIZE);
                        o->m_tileList = static_cast<OldTileList*>(ZV_ALLOC(bytes, true));
                        if (o->m_tileList) {
                            o->m_tileList->count = n;
                            uint8_t* records = reinterpret_cast<uint8_t*>(o->m_tileList) + 8 + 8 * static_cast<uint64_t>(n);
                            for (int32_t k = 0; k < n; ++k) {
                                uint8_t* r = records + static_cast<uint64_t>(k) * ROOM_RECORD_ENTRY_SIZE;
                                memcpy(r, so->m_tileList->Items()[k], ROOM_RECORD_ENTRY_SIZE);
                                // The copied pointers must name the new records, as the source
                                // block may be freed separately.
                                o->m_tileList->Items()[k] = r;
                            }
                        }
                    }
                    o->m_tileCount = so->m_tileCount;
                    for (TileBlock* sbk = so->m_firstBlock; sbk; sbk = sbk->next) {
                        TileBlock* b = GetNewTileBlock();
                        if (!b) break;
                        memcpy(b->tiles, sbk->tiles, sizeof b->tiles);
                        b->count = sbk->count;
                        b->prev = o->m_lastBlock;
                        if (o->m_lastBlock) o->m_lastBlock->next = b;
                        else o->m_firstBlock = b;
                        o->m_lastBlock = b;
                        ++o->m_blockCount;
                    }
                    // Copied blocks already hold the unpacked tiles. Marking the element ready
                    // keeps SetupElement from unpacking the list again and doubling them.
                    o->m_ready = o->m_firstBlock != nullptr;
                    e = o;
                    break;
                }
                case kLayerElementSprite: {
                    auto* sp = GetNewSpriteElement();
                    if (!sp) break;
                    // The whole-record assignment would also overwrite the links, id and layer
                    // pointer, tying the copy into the source's list. The fresh head is saved and
                    // put back afterwards; the tile case does the same.
                    CLayerElement head = *sp;
                    *sp = *static_cast<CLayerSpriteElement*>(se);
                    static_cast<CLayerElement&>(*sp) = head;
                    e = sp;
                    break;
                }
                case kLayerElementTile: {
                    auto* t = GetNewTileElement();
                    if (!t) break;
                    CLayerElement head = *t;
                    *t = *static_cast<CLayerTileElement*>(se);
                    static_cast<CLayerElement&>(*t) = head;
                    e = t;
                    break;
                }
                case kLayerElementTilemap: {
                    auto* st = static_cast<CLayerTilemapElement*>(se);
                    auto* t = GetNewTilemapElement();
                    if (!t) break;
                    t->m_tileset = st->m_tileset;
                    t->m_x = st->m_x;
                    t->m_y = st->m_y;
                    t->m_width = st->m_width;
                    t->m_height = st->m_height;
                    t->m_frame = st->m_frame;
                    // A running room gets its own cells, so changes made there do not reach the
                    // template or the loaded file.
                    if (st->m_cells && st->m_width > 0 && st->m_height > 0) {
                        const uint64_t bytes = static_cast<uint64_t>(st->m_width) * static_cast<uint64_t>(st->m_height) * 4;
                        t->m_cells = static_cast<uint8_t*>(ZV_ALLOC(bytes, false));
                        if (t->m_cells) memcpy(t->m_cells, st->m_cells, bytes);
                        else t->m_width = t->m_height = 0;
                    }
                    e = t;
                    break;
                }
                case kLayerElementParticle: {
                    auto* p = GetNewParticleElement();
                    if (!p) break;
                    // The particle system id is shared with the source element; no second system
                    // is made here.
                    p->m_system = static_cast<CLayerParticleElement*>(se)->m_system;
                    e = p;
                    break;
                }
                default:
                    break;
            }
            // Null here means that the kind is unknown, the source had nothing to copy or memory
            // ran out; the element is skipped and the rest of the layer is still copied.
            if (!e) continue;
            e->m_id = se->m_id;
            if (se->m_kind != kLayerElementInstance) e->m_name = se->m_name;
            InsertElement(room, l, e, false);
        }
        // Appending is enough, because the source list is already sorted by depth.
        LinkLayerBefore(set, l, nullptr);
        set->layerIds.Insert(l->m_id, l);
    }
}

// Elements are set up first, so instances named by the room's layers take their places there.
// AddInstance then skips those by their flag and finds a layer for each remaining one.
void CLayerManager::PrepareRoom(CRoom* room) {
    if (!Game_LayerEra) return;
    RoomLayerSet* set = Layer_Set(room, false);
    if (set) {
        for (CLayer* l = set->first; l; l = l->m_next)
            for (CLayerElement* e = l->m_first; e; e = e->m_next)
                if (!e->m_ready) SetupElement(room, l, e);
    }
    for (auto* node = Instance_IdMap.First(); node; node = Instance_IdMap.Next(node))
        if (node->value) AddInstance(room, node->value);
    // Fetched again because AddInstance may have created the room's first set.
    set = Layer_Set(room, false);
    if (!set) return;
    for (CLayer* l = set->first; l; l = l->m_next) {
        // After both passes a layer lists active instances, then other elements, then deactivated
        // instances. UpdateInstanceActivation and InsertElement build on this order.
        SendActiveToFront(l);
        SendDeactivatedToEnd(l);
    }
}

// Layers and elements stay in the room; what goes is the link to instances and the unpacked tiles.
void CLayerManager::ReleaseRoomRuntime(CRoom* room) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (set) {
        for (CLayer* l = set->first; l; l = l->m_next)
            for (CLayerElement* e = l->m_first; e; e = e->m_next) ReleaseElementRuntime(e);
    }
    Layer_DestroyDummyInstance();
}

CRoom* CLayerManager::GetTargetRoom() {
    if (Layer_TargetRoom == -1) return Run_CurrentRoom;
    CRoom* room = Room_Data(Layer_TargetRoom);
    // A target that yields no room falls back to the current one.
    return room ? room : Run_CurrentRoom;
}

// ---------------------------------------------------------------- stand-ins replaced

bool Layer_BuildRoomLayers(CRoom* room, uint32_t layerList) { return CLayerManager::BuildRoomLayers(room, layerList); }
void Layer_CopyRoomLayers(CRoom* room, const CRoom* source) { CLayerManager::CopyRoomLayers(room, source); }
void Layer_RemoveAllLayers(CRoom* room) { CLayerManager::RemoveAllLayers(room); }

#include "rooms/room.h"
#include "script/number_parse.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "assets/assets.h"
#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "physics/physics.h"
#include "script/code.h"
#include "script/script.h"

namespace {

void SetBackgroundDefaults(RoomBackground* b) {
    b->visible = false;
    b->foreground = false;
    b->background = -1;
    b->x = b->y = 0;
    b->htiled = b->vtiled = true;
    b->hspeed = b->vspeed = 0;
    b->xscale = b->yscale = 1;
    b->blend = 0xFFFFFF;
    b->alpha = 1;
}

// The surface id is the view's own; the camera id is reset only in layer mode.
void SetViewDefaults(RoomView* v) {
    v->visible = false;
    v->viewX = v->viewY = 0;
    v->viewW = 640;
    v->viewH = 480;
    v->portX = v->portY = 0;
    v->portW = 640;
    v->portH = 480;
    v->angle = 0;
    v->borderX = v->borderY = 32;
    v->speedX = v->speedY = -1;
    v->followObject = -1;
    if (Game_LayerEra) v->cameraId = -1;
}

bool GameCarriesCode() { return Code_CompiledMode || Code_Present; }

// Offset of a pointer into the loaded file; false when it is not inside.
bool FileOffsetOf(const uint8_t* p, uint64_t* offset) {
    if (!GameFile_Data || p < GameFile_Data) return false;
    *offset = static_cast<uint64_t>(p - GameFile_Data);
    return true;
}

// A list {count, count offsets} at a file offset, every entry at least
// entrySize bytes inside the file. False when anything lies outside.
bool CheckList(uint32_t list, uint32_t entrySize, uint32_t* count) {
    *count = 0;
    if (list == 0) return true;
    if (!GameFile_InFile(list, 4)) return false;
    const uint32_t n = GameFile_U32(GameFile_Data + list);
    if (!GameFile_InFile(static_cast<uint64_t>(list) + 4, static_cast<uint64_t>(n) * 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = GameFile_U32(GameFile_Data + list + 4 + 4 * i);
        if (!GameFile_InFile(at, entrySize)) return false;
    }
    *count = n;
    return true;
}

const uint8_t* ListEntry(uint32_t list, uint32_t i) {
    return GameFile_Data + GameFile_U32(GameFile_Data + list + 4 + 4 * i);
}

// A block {count, pointers, entries}: the entries are copied into it.
RoomEntryArray* CopyEntries(const RoomEntryArray* source) {
    const int32_t n = source ? source->count : 0;
    const uint64_t size = 8 + static_cast<uint64_t>(n) * (8 + ROOM_RECORD_ENTRY_SIZE);
    RoomEntryArray* block = static_cast<RoomEntryArray*>(ZV_ALLOC(size, true));
    if (!block) return nullptr;
    block->count = n;
    uint8_t* entries = reinterpret_cast<uint8_t*>(block) + 8 + static_cast<uint64_t>(n) * 8;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* e = entries + static_cast<uint64_t>(i) * ROOM_RECORD_ENTRY_SIZE;
        memcpy(e, source->Items()[i], ROOM_RECORD_ENTRY_SIZE);
        block->Items()[i] = e;
    }
    return block;
}

// A private entry: zeroed, with the speed word and non-zero instance-list and
// tile-list words (only ever read through the room's own arrays).
uint8_t* MakePrivateEntry(int32_t speed) {
    uint8_t* entry = static_cast<uint8_t*>(ZV_ALLOC(ROOM_PRIVATE_ENTRY_SIZE, true));
    if (!entry) return nullptr;
    const int32_t words[3] = {speed, 88, 96};
    memcpy(entry + 16, &words[0], 4);
    memcpy(entry + 48, &words[1], 4);
    memcpy(entry + 52, &words[2], 4);
    return entry;
}

}  // namespace

float Room_EntryFloat(const uint8_t* entry, int word) {
    const uint32_t bits = static_cast<uint32_t>(Room_EntryWord(entry, word));
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void* CRoom::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
void CRoom::operator delete(void* block) { ZV_FREE(block); }

CRoom::CRoom() {
    m_caption = nullptr;
    m_creationCodeText = nullptr;
    m_creationCode = nullptr;
    m_ownsCreationCode = false;
    m_active = {nullptr, nullptr, 0};
    m_inactive = {nullptr, nullptr, 0};
    m_createdIds = nullptr;
    m_createdCount = 0;
    m_entry = nullptr;
    m_physicsWorld = nullptr;
    m_tileCount = m_tileCapacity = 0;
    m_tiles = nullptr;
    m_tileEntries = nullptr;
    m_instanceEntries = nullptr;
    m_name = nullptr;
    m_ownsEntry = false;
    m_ownsTileEntries = false;
    m_ownsInstanceEntries = false;
    m_layerList = 0;
    m_layerSet = nullptr;
    m_detachedLoad = false;
    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i) {
        m_backgrounds[i] = static_cast<RoomBackground*>(ZV_ALLOC(sizeof(RoomBackground), true));
        if (m_backgrounds[i]) SetBackgroundDefaults(m_backgrounds[i]);
    }
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        m_views[i] = static_cast<RoomView*>(ZV_ALLOC(sizeof(RoomView), true));
        if (m_views[i]) {
            m_views[i]->surfaceId = -1;
            m_views[i]->cameraId = -1;
        }
    }
    Clear();
}

void CRoom::FreeTiles() {
    ZV_FREE(m_tiles);
    m_tiles = nullptr;
    m_tileCount = m_tileCapacity = 0;
    m_lastFoundTile = -1;
}

void CRoom::FreeOwnedEntries() {
    if (m_ownsInstanceEntries) ZV_FREE(m_instanceEntries);
    if (m_ownsTileEntries) ZV_FREE(m_tileEntries);
    if (m_ownsEntry) ZV_FREE(const_cast<uint8_t*>(m_entry));
    m_instanceEntries = nullptr;
    m_tileEntries = nullptr;
    m_entry = nullptr;
    m_ownsInstanceEntries = m_ownsTileEntries = false;
}

void CRoom::Clear() {
    m_lastFoundTile = -1;
    m_speed = 30;
    m_width = 640;
    m_height = 480;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    for (RoomBackground* b : m_backgrounds)
        if (b) SetBackgroundDefaults(b);
    m_viewsEnabled = false;
    m_clearViewBackground = false;
    m_clearDisplay = false;
    for (RoomView* v : m_views)
        if (v) SetViewDefaults(v);
    if (m_ownsCreationCode) delete m_creationCode;
    m_ownsCreationCode = false;
    m_creationCode = nullptr;
    m_physics = false;
    m_gravityX = m_gravityY = 0;
    m_pixelsToMetres = 0;
    ClearActiveInstances();
    ClearInactiveInstances();
    ZV_FREE(m_createdIds);
    m_createdIds = nullptr;
    m_createdCount = 0;
    FreeTiles();
    // The entry arrays are forgotten; a room that allocated them frees them
    // first (the destructor), so only arrays of others are dropped here.
    m_entry = nullptr;
    m_instanceEntries = nullptr;
    m_tileEntries = nullptr;
    m_ownsInstanceEntries = m_ownsTileEntries = false;
    m_layerList = 0;
    Layer_RemoveAllLayers(this);
    // A room read from a saved game that never ran had nothing in the
    // collision index; the index belongs to the room that runs.
    if (m_detachedLoad) return;
    Collision_RebuildTree(true);
    Collision_ClearTargetMark();
}

namespace {

// What a ROOM entry names, once checked against the file.
struct RoomEntryParts {
    uint64_t at;        // file offset of the entry
    bool physicsWords;  // the entry carries the physics words (version 6 on)
    uint32_t flags;
    bool hasLayers;
    const char* name;
    const char* caption;
    uint32_t backgroundList, viewList, instanceList, tileList;
    uint32_t backgrounds, views, instances, tiles;
};

// Load step 1: the entry, its texts and its lists must lie inside the file.
// False, with a message on the main console, when anything does not.
bool CheckRoomEntry(const uint8_t* entry, RoomEntryParts* parts) {
    parts->physicsWords = GameFile_Version >= 6;
    if (!FileOffsetOf(entry, &parts->at) || !GameFile_InFile(parts->at, parts->physicsWords ? ROOM_ENTRY_SIZE : 56)) {
        MainConsole->Output("ROOM: a room entry lies outside the file\n");
        return false;
    }
    parts->flags = static_cast<uint32_t>(Room_EntryWord(entry, 9));
    parts->hasLayers = (parts->flags >> 16) >= 2;
    if (parts->hasLayers && !GameFile_InFile(parts->at, ROOM_ENTRY_SIZE + 4)) {
        MainConsole->Output("ROOM: a room entry lies outside the file\n");
        return false;
    }
    parts->name = nullptr;
    parts->caption = nullptr;
    parts->backgrounds = parts->views = parts->instances = parts->tiles = 0;
    parts->backgroundList = static_cast<uint32_t>(Room_EntryWord(entry, 10));
    parts->viewList = static_cast<uint32_t>(Room_EntryWord(entry, 11));
    parts->instanceList = static_cast<uint32_t>(Room_EntryWord(entry, 12));
    parts->tileList = static_cast<uint32_t>(Room_EntryWord(entry, 13));
    if (!GameFile_String(static_cast<uint32_t>(Room_EntryWord(entry, 0)), &parts->name) ||
        !GameFile_String(static_cast<uint32_t>(Room_EntryWord(entry, 1)), &parts->caption) ||
        !CheckList(parts->backgroundList, 40, &parts->backgrounds) || !CheckList(parts->viewList, 56, &parts->views) ||
        !CheckList(parts->instanceList, ROOM_RECORD_ENTRY_SIZE, &parts->instances) ||
        !CheckList(parts->tileList, ROOM_RECORD_ENTRY_SIZE, &parts->tiles)) {
        MainConsole->Output("ROOM: a room entry names data outside the file\n");
        return false;
    }
    return true;
}

// Load step 3: the physics words, and the room's physics world when it
// uses physics.
void ReadPhysicsWords(CRoom* room, const uint8_t* entry) {
    room->m_physics = Room_EntryWord(entry, 14) != 0;
    // Floats from the file: out-of-range values must not be undefined behaviour.
    room->m_gravityX = ZV_TruncToInt32(Room_EntryFloat(entry, 19));
    room->m_gravityY = ZV_TruncToInt32(Room_EntryFloat(entry, 20));
    room->m_pixelsToMetres = Room_EntryFloat(entry, 21);
    if (!room->m_physics) return;
    const int32_t speed = Game_LayerEra ? ZV_TruncToInt32(Game_Speed) : room->m_speed;
    room->m_physicsWorld = PhysicsWorld_Create(room->m_pixelsToMetres, speed);
    if (room->m_physicsWorld) {
        PhysicsWorld_SetGravity(room->m_physicsWorld, static_cast<float>(room->m_gravityX),
                                static_cast<float>(room->m_gravityY));
    }
}

// Load step 4: the backgrounds. Only 8 slots exist: a longer list is read
// no further.
void ReadBackgrounds(CRoom* room, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count && i < ROOM_BACKGROUND_COUNT; ++i) {
        const uint8_t* e = ListEntry(list, i);
        RoomBackground* b = room->m_backgrounds[i];
        if (!b) continue;
        b->visible = Room_EntryWord(e, 0) != 0;
        b->foreground = Room_EntryWord(e, 1) != 0;
        b->background = Room_EntryWord(e, 2);
        b->x = static_cast<float>(Room_EntryWord(e, 3));
        b->y = static_cast<float>(Room_EntryWord(e, 4));
        b->htiled = Room_EntryWord(e, 5) != 0;
        b->vtiled = Room_EntryWord(e, 6) != 0;
        b->hspeed = static_cast<float>(Room_EntryWord(e, 7));
        b->vspeed = static_cast<float>(Room_EntryWord(e, 8));
        b->blend = 0xFFFFFF;
        b->alpha = 1;
        int32_t w = 0, h = 0;
        if (Room_EntryWord(e, 9) != 0 && Background_GetSize(b->background, &w, &h)) {
            if (w > 0) b->xscale = static_cast<float>(room->m_width) / static_cast<float>(w);
            if (h > 0) b->yscale = static_cast<float>(room->m_height) / static_cast<float>(h);
        }
    }
}

// Load step 5: the views (8 slots, as the backgrounds); a layer-mode room
// gets a camera for each.
void ReadViews(CRoom* room, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count && i < ROOM_VIEW_COUNT; ++i) {
        const uint8_t* e = ListEntry(list, i);
        RoomView* v = room->m_views[i];
        if (!v) continue;
        v->visible = Room_EntryWord(e, 0) != 0;
        v->viewX = static_cast<float>(Room_EntryWord(e, 1));
        v->viewY = static_cast<float>(Room_EntryWord(e, 2));
        v->viewW = static_cast<float>(Room_EntryWord(e, 3));
        v->viewH = static_cast<float>(Room_EntryWord(e, 4));
        v->portX = Room_EntryWord(e, 5);
        v->portY = Room_EntryWord(e, 6);
        v->portW = Room_EntryWord(e, 7);
        v->portH = Room_EntryWord(e, 8);
        v->borderX = Room_EntryWord(e, 9);
        v->borderY = Room_EntryWord(e, 10);
        v->speedX = Room_EntryWord(e, 11);
        v->speedY = Room_EntryWord(e, 12);
        v->followObject = Room_EntryWord(e, 13);
        v->angle = 0;
        if (Game_LayerEra) {
            v->cameraId = Camera_CreateForView(v->viewX, v->viewY, v->viewW, v->viewH, v->borderX, v->borderY,
                                               v->speedX, v->speedY, v->followObject);
        }
    }
}

// Load step 6: the instance entries, whose code indices become positions in
// the code array in place. An entry without instances has its list word
// cleared. False when memory runs out or an entry lies outside the file.
bool ReadInstanceEntries(CRoom* room, const RoomEntryParts& parts) {
    if (parts.instances == 0) {
        const uint32_t zero = 0;
        memcpy(GameFile_Data + parts.at + 48, &zero, 4);
        return true;
    }
    room->m_instanceEntries =
        static_cast<RoomEntryArray*>(ZV_ALLOC(8 + static_cast<uint64_t>(parts.instances) * 8, true));
    if (!room->m_instanceEntries) return false;
    room->m_ownsInstanceEntries = true;
    room->m_instanceEntries->count = static_cast<int32_t>(parts.instances);
    for (uint32_t i = 0; i < parts.instances; ++i) {
        // Checked again here: patching an earlier entry in place may have
        // rewritten this pointer when a damaged file overlaps them.
        const uint32_t entryAt = GameFile_U32(GameFile_Data + parts.instanceList + 4 + 4 * i);
        if (!GameFile_InFile(entryAt, ROOM_RECORD_ENTRY_SIZE)) {
            MainConsole->Output("ROOM: a room entry names data outside the file\n");
            return false;
        }
        uint8_t* e = GameFile_Data + entryAt;
        for (int word : {4, 11}) {
            const int32_t slot = Code_AddCode(Room_EntryWord(e, word), 0);
            memcpy(e + word * 4, &slot, 4);
        }
        room->m_instanceEntries->Items()[i] = e;
    }
    return true;
}

// Load step 7: the tile entries (an empty array when there are none).
bool ReadTileEntries(CRoom* room, uint32_t list, uint32_t count) {
    room->m_tileEntries = static_cast<RoomEntryArray*>(ZV_ALLOC(8 + static_cast<uint64_t>(count) * 8, true));
    if (!room->m_tileEntries) return false;
    room->m_ownsTileEntries = true;
    room->m_tileEntries->count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) room->m_tileEntries->Items()[i] = ListEntry(list, i);
    return true;
}

}  // namespace

bool CRoom::LoadFromEntry(const uint8_t* entry, uint8_t* base) {
    (void)base;
    RoomEntryParts parts;
    if (!CheckRoomEntry(entry, &parts)) return false;

    // Step 2: the room's own words and its creation code.
    Clear();
    m_entry = entry;
    ZV_FREE(m_name);
    m_name = MemoryManager_CopyText(parts.name);
    ZV_FREE(m_caption);
    m_caption = MemoryManager_CopyText(parts.caption);
    m_width = Room_EntryWord(entry, 2);
    m_height = Room_EntryWord(entry, 3);
    m_speed = Room_EntryWord(entry, 4);
    m_persistent = Room_EntryWord(entry, 5) != 0;
    m_colour = static_cast<uint32_t>(Room_EntryWord(entry, 6));
    m_showColour = Room_EntryWord(entry, 7) != 0;
    if (GameCarriesCode()) {
        ZV_FREE(m_creationCodeText);
        m_creationCodeText = MemoryManager_CopyText("");
        const int32_t code = Room_EntryWord(entry, 8);
        if (code != -1) {
            CCode* c = new (std::nothrow) CCode();
            if (c) c->Init(code, 0);
            m_creationCode = c;
            m_ownsCreationCode = c != nullptr;
        }
    }
    m_viewsEnabled = (parts.flags & 1) != 0;
    m_clearViewBackground = (parts.flags & 2) != 0;
    m_clearDisplay = (parts.flags & 4) == 0;

    if (parts.physicsWords) ReadPhysicsWords(this, entry);
    ReadBackgrounds(this, parts.backgroundList, parts.backgrounds);
    ReadViews(this, parts.viewList, parts.views);
    if (!ReadInstanceEntries(this, parts)) return false;
    if (!ReadTileEntries(this, parts.tileList, parts.tiles)) return false;

    // Step 8: the layers of a layer-mode room.
    if (parts.hasLayers) {
        m_layerList = static_cast<uint32_t>(Room_EntryWord(entry, 22));
        if (!Layer_BuildRoomLayers(this, m_layerList)) return false;
    }
    return true;
}

// Checks the bytecode of a template room's creation code and of its
// instances' creation and pre-creation code, once the code is linked (the
// room chunk comes before the linking). False, with the reason on the main
// console, for code that cannot run.
bool Room_PrepareCode(CRoom* room) {
    if (!room) return true;
    if (room->m_creationCode && !Code_Prepare(room->m_creationCode)) return false;
    if (!room->m_instanceEntries) return true;
    for (int32_t i = 0; i < room->m_instanceEntries->count; ++i) {
        const uint8_t* e = room->m_instanceEntries->Items()[i];
        for (int word : {4, 11}) {
            CCode* code = Code_GetCode(Room_EntryWord(e, word));
            if (code && !Code_Prepare(code)) return false;
        }
    }
    return true;
}

bool CRoom::CreateEmptyEntry() {
    uint8_t* entry = MakePrivateEntry(30);
    RoomEntryArray* instances = CopyEntries(nullptr);
    RoomEntryArray* tiles = CopyEntries(nullptr);
    if (!entry || !instances || !tiles) {
        ZV_FREE(entry);
        ZV_FREE(instances);
        ZV_FREE(tiles);
        return false;
    }
    FreeOwnedEntries();
    m_entry = entry;
    m_ownsEntry = true;
    m_instanceEntries = instances;
    m_tileEntries = tiles;
    m_ownsInstanceEntries = m_ownsTileEntries = true;
    return true;
}

namespace {

// Copy step 2: the backgrounds, slot by slot, then (CopyViews) the views.
void CopyBackgrounds(CRoom* room, const CRoom* source) {
    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i) {
        if (room->m_backgrounds[i] && source->m_backgrounds[i]) *room->m_backgrounds[i] = *source->m_backgrounds[i];
    }
}

// Copy step 2: the views; each keeps its own surface, and in a layer-mode
// game gets a clone of the source view's camera (else keeps its own).
void CopyViews(CRoom* room, const CRoom* source) {
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomView* v = room->m_views[i];
        const RoomView* s = source->m_views[i];
        if (!v || !s) continue;
        const int32_t surface = v->surfaceId;
        const int32_t camera = v->cameraId;
        *v = *s;
        v->surfaceId = surface;
        v->cameraId = Game_LayerEra ? Camera_Clone(s->cameraId) : camera;
    }
}

// A live tile from a tile entry.
void TileFromEntry(RoomTile* t, const uint8_t* e) {
    t->x = static_cast<float>(Room_EntryWord(e, 0));
    t->y = static_cast<float>(Room_EntryWord(e, 1));
    t->background = Room_EntryWord(e, 2);
    t->left = Room_EntryWord(e, 3);
    t->top = Room_EntryWord(e, 4);
    t->width = Room_EntryWord(e, 5);
    t->height = Room_EntryWord(e, 6);
    t->depth = static_cast<float>(Room_EntryWord(e, 7));
    t->id = Room_EntryWord(e, 8);
    t->xscale = Room_EntryFloat(e, 9);
    t->yscale = Room_EntryFloat(e, 10);
    const uint32_t colour = static_cast<uint32_t>(Room_EntryWord(e, 11));
    t->blend = colour & 0xFFFFFF;
    t->alpha = static_cast<float>(colour >> 24) / 255.0f;
    t->visible = true;
}

// Copy step 5, a room made to play in: live tiles from the source's tile
// entries (the room has none yet).
void BuildTilesFromEntries(CRoom* room, const CRoom* source) {
    if (Room_EntryWord(source->m_entry, 13) == 0 || !source->m_tileEntries) return;
    const int32_t n = source->m_tileEntries->count;
    if (n <= 0) return;
    room->m_tiles = static_cast<RoomTile*>(ZV_ALLOC(static_cast<uint64_t>(n) * sizeof(RoomTile), true));
    if (!room->m_tiles) return;
    room->m_tileCount = room->m_tileCapacity = n;
    for (int32_t i = 0; i < n; ++i) TileFromEntry(&room->m_tiles[i], source->m_tileEntries->Items()[i]);
}

// Copy step 5, otherwise: a copy of the source's live tiles (the room has
// none yet).
void CopyLiveTiles(CRoom* room, const CRoom* source) {
    if (source->m_tileCount <= 0 || !source->m_tiles) return;
    const uint64_t bytes = static_cast<uint64_t>(source->m_tileCount) * sizeof(RoomTile);
    room->m_tiles = static_cast<RoomTile*>(ZV_ALLOC(bytes, false));
    if (!room->m_tiles) return;
    memcpy(room->m_tiles, source->m_tiles, bytes);
    room->m_tileCount = room->m_tileCapacity = source->m_tileCount;
}

}  // namespace

void CRoom::CopyFrom(const CRoom* source, bool clear, bool createInstances) {
    if (clear) Clear();
    if (!source) return;
    // Step 1: the room's own settings; the creation code is shared.
    ZV_FREE(m_caption);
    m_caption = MemoryManager_CopyText(source->m_caption);
    ZV_FREE(m_creationCodeText);
    m_creationCodeText = MemoryManager_CopyText(source->m_creationCodeText);
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    if (m_ownsCreationCode) delete m_creationCode;
    m_ownsCreationCode = false;
    m_creationCode = source->m_creationCode;
    m_physics = source->m_physics;
    m_gravityX = source->m_gravityX;
    m_gravityY = source->m_gravityY;
    m_pixelsToMetres = source->m_pixelsToMetres;
    CopyBackgrounds(this, source);
    m_viewsEnabled = source->m_viewsEnabled;
    m_clearViewBackground = source->m_clearViewBackground;
    m_clearDisplay = source->m_clearDisplay;
    CopyViews(this, source);
    // Step 3: the physics world and the layers.
    if (source->m_physicsWorld) {
        PhysicsWorld_Destroy(m_physicsWorld);
        m_physicsWorld = PhysicsWorld_Copy(source->m_physicsWorld);
    }
    Layer_CopyRoomLayers(this, source);
    m_layerList = source->m_layerList;

    // Step 4: the entries. A room with an entry of its own gets private
    // copies; otherwise it shares the source's.
    if (m_ownsEntry) {
        const int32_t speed = source->m_entry ? Room_EntryWord(source->m_entry, 4) : 30;
        uint8_t* entry = MakePrivateEntry(speed);
        RoomEntryArray* instances = nullptr;
        RoomEntryArray* tiles = nullptr;
        if (source->m_entry && Room_EntryWord(source->m_entry, 12) != 0) instances = CopyEntries(source->m_instanceEntries);
        if (source->m_entry && Room_EntryWord(source->m_entry, 13) != 0) tiles = CopyEntries(source->m_tileEntries);
        FreeOwnedEntries();
        m_entry = entry;
        m_instanceEntries = instances;
        m_tileEntries = tiles;
        m_ownsInstanceEntries = m_ownsTileEntries = true;
    } else {
        if (m_ownsInstanceEntries) ZV_FREE(m_instanceEntries);
        if (m_ownsTileEntries) ZV_FREE(m_tileEntries);
        m_entry = source->m_entry;
        m_instanceEntries = source->m_instanceEntries;
        m_tileEntries = source->m_tileEntries;
        m_ownsInstanceEntries = m_ownsTileEntries = false;
    }

    // Step 5: the tiles and the instances.
    if (createInstances && source->m_entry) {
        FreeTiles();
        BuildTilesFromEntries(this, source);
        CreateInstancesFromEntries(source);
    } else if (!m_ownsEntry) {
        FreeTiles();
        CopyLiveTiles(this, source);
    }
    CopyLiveInstances(source);
}

CRoom::~CRoom() {
    CRoom* previous = Run_CurrentRoom;
    Run_CurrentRoom = this;
    // Instances read from a saved game that never ran get no Clean Up.
    if (Game_LayerEra && !m_detachedLoad) Room_PerformCleanUp(this);
    if (m_ownsEntry) FreeOwnedEntries();
    ZV_FREE(m_caption);
    m_caption = nullptr;
    ZV_FREE(m_creationCodeText);
    m_creationCodeText = nullptr;
    // Arrays this room allocated (template rooms read from the file) go too.
    if (m_ownsInstanceEntries) ZV_FREE(m_instanceEntries);
    if (m_ownsTileEntries) ZV_FREE(m_tileEntries);
    Clear();
    for (RoomBackground*& b : m_backgrounds) {
        ZV_FREE(b);
        b = nullptr;
    }
    for (RoomView*& v : m_views) {
        ZV_FREE(v);
        v = nullptr;
    }
    PhysicsWorld_Destroy(m_physicsWorld);
    m_physicsWorld = nullptr;
    ZV_FREE(m_name);
    m_name = nullptr;
    Run_CurrentRoom = previous == this ? nullptr : previous;
}

// The room list: template rooms by index, their names, the room order of
// the header and the instance and tile id counters.
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "rooms/view.h"

// Holds the template rooms in g_rooms and their names in the parallel table g_names, so that one
// index addresses both; a null room is a gap that keeps later indices in place. Room_Load fills
// the tables from the game file, while Room_Add, Room_Duplicate and Room_Assign change them at run
// time. The play order is a separate list of room indices, read by Room_LoadOrder and walked by
// Room_First, Room_Next and their counterparts. Room_FreeAll empties all of it, running copies
// first, and Room_InitTables calls it for a fresh start.
RoomCopyArray Run_RoomCopies = {0, nullptr};

namespace {

RoomCopyArray g_rooms = {0, nullptr};
// Rooms replaced by Room_Assign: running copies may still share their entry
// data, so they live until the teardown.
RoomCopyArray g_replaced = {0, nullptr};
struct NameArray {
    int32_t length;
    char** names;
} g_names = {0, nullptr};
int32_t g_orderCount = 0;
int32_t* g_order = nullptr;
int32_t g_lastInstanceId = 0;
int32_t g_lastTileId = 0;

// Zero frees each name and the table itself. A larger n grows the table and sets the new slots to
// null, which Room_Load relies on when it tests a slot before freeing it. The new block goes to a
// local first, so a failed growth leaves the old table and its length in place.
bool SetNamesLength(int32_t n) {
    if (n == 0) {
        for (int32_t i = 0; i < g_names.length; ++i) {
            if (g_names.names[i] && MemoryManager::IsAllocated(g_names.names[i])) ZV_FREE(g_names.names[i]);
        }
        ZV_FREE(g_names.names);
        g_names = {0, nullptr};
        return true;
    }
    void* grown = ZV_REALLOC(g_names.names, static_cast<uint64_t>(n) * sizeof(char*));
    if (!grown) return false;
    g_names.names = static_cast<char**>(grown);
    for (int32_t i = g_names.length; i < n; ++i) g_names.names[i] = nullptr;
    g_names.length = n;
    return true;
}

void FreeOrder() {
    ZV_FREE(g_order);
    g_order = nullptr;
    g_orderCount = 0;
}

// Appends a room and its name; the new index, or -1 without memory.
int AppendRoom(CRoom* room, char* name) {
    // Both arguments belong to this function from here on: each failure path frees the room and
    // the name, so callers must not touch either after -1. A null room is accepted and takes the
    // same path, which is how Room_Add reports a room it could not make.
    const int32_t index = g_rooms.length;
    if (!room || !SetNamesLength(g_names.length + 1)) {
        delete room;
        ZV_FREE(name);
        return -1;
    }
    RoomArray_SetLength(&g_rooms, index + 1);
    if (g_rooms.length != index + 1) {
        delete room;
        ZV_FREE(name);
        return -1;
    }
    g_rooms.rooms[index] = room;
    g_names.names[g_names.length - 1] = name;
    // The room gets its own copy of the text, because the name table frees its string separately
    // from the room.
    room->m_name = MemoryManager_CopyText(name);
    return index;
}

// The text fits its 32 bytes for any int: 9 letters of prefix, at most 11 characters of number and
// the terminator make 21. The caller owns the returned copy.
char* NewRoomName(int number) {
    char text[32];
    snprintf(text, sizeof text, "__newroom%d", number);
    return MemoryManager_CopyText(text);
}

}  // namespace

// A positive n sets the length, and only growth touches the memory; rooms beyond a smaller n are
// not deleted. Zero or less deletes every room and the array. Nothing is returned when growth
// fails: the length stays as it was, so callers compare it with what they asked for.
void RoomArray_SetLength(RoomCopyArray* array, int32_t n) {
    if (n > 0) {
        if (n > array->length) {
            void* grown = ZV_REALLOC(array->rooms, static_cast<uint64_t>(n) * sizeof(CRoom*));
            if (!grown) return;
            array->rooms = static_cast<CRoom**>(grown);
            for (int32_t i = array->length; i < n; ++i) array->rooms[i] = nullptr;
        }
        array->length = n;
        return;
    }
    if (array->rooms && MemoryManager::IsAllocated(array->rooms)) {
        uint32_t first;
        memcpy(&first, array->rooms, sizeof first);
        // The first word of a block is compared with the freed marker, here for the array and
        // below for each room, so that a block already given back is not deleted a second time.
        if (first != ROOM_FREED_MARKER) {
            for (int32_t i = 0; i < array->length; ++i) {
                CRoom* room = array->rooms[i];
                // The slot is emptied before the delete, so code that runs during the room's
                // destruction and looks at this array finds null and not a dying room.
                array->rooms[i] = nullptr;
                if (!room || !MemoryManager::IsAllocated(room)) continue;
                uint32_t word;
                memcpy(&word, room, sizeof word);
                if (word != ROOM_FREED_MARKER) delete room;
            }
        }
        ZV_FREE(array->rooms);
    }
    array->rooms = nullptr;
    array->length = 0;
}

bool Data_IsInLoadedFile(const void* pointer) {
    if (!GameFile_Data) return false;
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return p >= GameFile_Data && p <= GameFile_Data + GameFile_Size;
}

void Room_InitTables() {
    Room_FreeAll();
    // A game launched by another starts with the placement and GUI state of
    // a fresh start, not with what the previous game left.
    View_PortScaleX = View_PortScaleY = 1.0f;
    Room_GUIDrawing = false;
    GUI_Reset();
}

bool Room_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    if (length < 4) {
        MainConsole->Output("ROOM: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t n = GameFile_U32(body);
    // The product is taken in 64 bits so that a huge count cannot wrap past the test. With a
    // length of 16, three entries fit (12 bytes after the count) and four are refused. A count
    // that passes is below 2^30, which makes the casts to int32_t below exact.
    if (static_cast<uint64_t>(n) * 4 > length - 4) {
        MainConsole->Output("ROOM: the chunk is too short for its %u entries\n", n);
        return false;
    }
    RoomArray_SetLength(&g_rooms, 0);
    // Layer-mode games fill the layer pools at load, rooms with layers or not.
    if (Game_LayerEra && !Layer_PoolsReady) CLayerManager::Init();
    if (n > 0) {
        RoomArray_SetLength(&g_rooms, static_cast<int32_t>(n));
        if (!SetNamesLength(static_cast<int32_t>(n)) || g_rooms.length != static_cast<int32_t>(n)) return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * i);
        CRoom* room = nullptr;
        char* name = nullptr;
        // An offset of zero marks an index without a room: the slot and its name stay null, and
        // Room_Exists answers false for it.
        if (offset != 0) {
            if (!GameFile_InFile(offset, ROOM_ENTRY_SIZE - 32)) {
                MainConsole->Output("ROOM: entry %u lies outside the file\n", i);
                return false;
            }
            room = new CRoom();
            if (!room) return false;
            if (!room->LoadFromEntry(base + offset, base)) {
                delete room;
                return false;
            }
            name = MemoryManager_CopyText(room->m_name);
        }
        // Emptying g_rooms above did not touch the names, so a second load still finds the earlier
        // string in this slot and frees it before storing the new one.
        if (g_names.names[i] && MemoryManager::IsAllocated(g_names.names[i])) ZV_FREE(g_names.names[i]);
        g_names.names[i] = name;
        g_rooms.rooms[i] = room;
    }
    Camera_ResumeSlotSearch();
    return true;
}

void Room_LoadOrder(const uint8_t* header, uint32_t length) {
    // The old order goes first, so every early return below leaves an empty order and Room_First
    // answers -1.
    FreeOrder();
    const int version = length >= 2 ? header[1] : 0;
    const uint32_t at = GameFile_RoomOrderOffset(version);
    if (static_cast<uint64_t>(at) + 4 > length) return;
    const uint32_t n = GameFile_U32(header + at);
    // With the order at 100 in a header of 112 bytes, 8 bytes follow the count, so at most two
    // entries are accepted.
    if (n == 0 || static_cast<uint64_t>(n) * 4 > length - at - 4) return;
    g_order = static_cast<int32_t*>(ZV_ALLOC(static_cast<uint64_t>(n) * 4, false));
    if (!g_order) return;
    for (uint32_t i = 0; i < n; ++i) g_order[i] = GameFile_I32(header + at + 4 + 4 * i);
    g_orderCount = static_cast<int32_t>(n);
}

bool Room_Prepare() {
    for (int32_t i = 0; i < g_rooms.length; ++i) {
        if (!Room_PrepareCode(g_rooms.rooms[i])) return false;
    }
    return true;
}

// Counts the slots, gaps included; Room_CountUsed counts only those that hold a room.
int Room_Number() { return g_rooms.length; }

int Room_CountUsed() {
    int n = 0;
    for (int32_t i = 0; i < g_rooms.length; ++i)
        if (g_rooms.rooms[i]) ++n;
    return n;
}

bool Room_Exists(int index) { return index >= 0 && index < g_rooms.length && g_rooms.rooms[index] != nullptr; }

CRoom* Room_Data(int index) { return index >= 0 && index < g_rooms.length ? g_rooms.rooms[index] : nullptr; }

// The text belongs to the name table, so it is valid only until the slot's name is replaced or the
// table is freed.
const char* Room_GetName(int32_t index) {
    if (!Room_Exists(index) || index >= g_names.length || !g_names.names[index]) return "<undefined>";
    return g_names.names[index];
}

// The script runtime asks for a room's name under this name.
const char* Room_Name(int32_t index) { return Room_GetName(index); }

// The comparison is exact, case included, and the lowest index wins when two rooms share a name.
int Room_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < g_rooms.length && i < g_names.length; ++i) {
        if (g_rooms.rooms[i] && g_names.names[i] && strcmp(g_names.names[i], name) == 0) return i;
    }
    return -1;
}

// An empty order answers -1.
int Room_First() { return g_orderCount > 0 ? g_order[0] : -1; }
int Room_Last() { return g_orderCount > 0 ? g_order[g_orderCount - 1] : -1; }

// A room that is not in the order answers -1.
int Room_Previous(int room) {
    if (g_orderCount < 2) return -1;
    // The search starts at the second entry, so the first room has no predecessor and answers -1.
    // A room listed twice is found at its earliest place from there: in the order 3, 1, 3, 2 the
    // room before 3 is 1.
    for (int32_t i = 1; i < g_orderCount; ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}

int Room_Next(int room) {
    if (g_orderCount < 2) return -1;
    // Searched from the back, starting one before the end, so the last entry has no successor. In
    // the order 3, 1, 3, 2 the room after 3 is 2, taken from its later place.
    for (int32_t i = g_orderCount - 2; i >= 0; --i)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

int Room_OrderCount() { return g_orderCount; }
const int32_t* Room_OrderList() { return g_order; }

int Room_Add() {
    char* name = NewRoomName(g_names.length);
    CRoom* room = new CRoom();
    if (room && !room->CreateEmptyEntry()) {
        delete room;
        room = nullptr;
    }
    return AppendRoom(room, name);
}

int Room_Duplicate(int index) {
    if (!Room_Exists(index)) return -1;
    // The pointer stays good across AppendRoom: growing the array may move the slots, but not the
    // rooms they point to.
    CRoom* source = g_rooms.rooms[index];
    CRoom* room = new CRoom();
    const int result = AppendRoom(room, NewRoomName(g_rooms.length));
    if (result < 0) return -1;
    room->m_ownsEntry = true;
    room->CopyFrom(source, false, false);
    return result;
}

bool Room_Assign(int index, int source) {
    if (!Room_Exists(index) || !Room_Exists(source)) return false;
    // Taken before the slot changes. Assigning a room to itself therefore copies from the old
    // room, which is not deleted here.
    const CRoom* from = g_rooms.rooms[source];
    CRoom* room = new CRoom();
    if (!room) return false;
    // The room that was in the slot stays alive until the teardown: running
    // copies may share its entry data.
    const int32_t kept = g_replaced.length;
    RoomArray_SetLength(&g_replaced, kept + 1);
    if (g_replaced.length == kept + 1) g_replaced.rooms[kept] = g_rooms.rooms[index];
    g_rooms.rooms[index] = room;
    // The slot keeps its own name, so Room_Find still leads to this index after the contents have
    // changed.
    room->m_name = MemoryManager_CopyText(g_names.names[index]);
    room->CopyFrom(from, false, true);
    // A template holds no live instances: entering the room builds each
    // entry's instance then, once, with its events. Ones built here would be
    // copied in beside those, two instances with one id.
    room->ClearActiveInstances();
    room->ClearInactiveInstances();
    ZV_FREE(room->m_createdIds);
    room->m_createdIds = nullptr;
    room->m_createdCount = 0;
    return true;
}

int32_t Room_GetLastInstanceId() { return g_lastInstanceId; }
void Room_SetLastInstanceId(int32_t id) { g_lastInstanceId = id; }
int32_t Room_GetLastTileId() { return g_lastTileId; }
void Room_SetLastTileId(int32_t id) { g_lastTileId = id; }
// Advances the counter before answering: after a last id of 100 the next tile gets 101, and 101
// becomes the last id.
int32_t Room_NextTileId() { return ++g_lastTileId; }

void Room_FreeAll() {
    // The current room pointer is cleared before any room is deleted. The running copies then go
    // before the templates and the replaced rooms, because they may share entry data that those
    // own.
    Run_CurrentRoom = nullptr;
    RoomArray_SetLength(&Run_RoomCopies, 0);
    RoomArray_SetLength(&g_rooms, 0);
    RoomArray_SetLength(&g_replaced, 0);
    FreeOrder();
    SetNamesLength(0);
}

/*
 * Gives the object tests a controllable world: sprites, an object table and a current room,
 * without loading a game. Sprites and objects go into the real tables, while the room is a static
 * list reached by swapping two entries of Objects_Host when it opens and putting the saved ones
 * back when it closes. All of this state is shared by the whole test program, so a test has to
 * clear what it set. The room list only links instances and does not own them.
 */
#include <map>
#include <utility>

#include "assets/sprite.h"
#include "world_support.h"

namespace {

RoomInstanceList g_room = {nullptr, nullptr, 0};
bool g_roomOpen = false;
bool g_roomPersistent = false;

// Test sprites live in the real sprite table, rebuilt from this list on every
// change: only the sprites set exist.
std::map<int32_t, std::pair<int32_t, int32_t>> g_testSprites;  // index -> frames, kind

void RebuildTestSprites() {
    Sprite_Reset();
    if (g_testSprites.empty()) return;
    // The map is sorted, so its last key is the highest index. Sprites are added in sequence, and
    // the gaps are filled and then deleted: with 0 and 2 set, three are added and 1 is removed.
    const int32_t last = g_testSprites.rbegin()->first;
    for (int32_t i = 0; i <= last; ++i) {
        Sprite_AddEmpty();
        auto found = g_testSprites.find(i);
        if (found == g_testSprites.end()) {
            Sprite_Delete(i);
            continue;
        }
        Sprite_Data(i)->m_numFrames = found->second.first;
        Sprite_Data(i)->m_kind = found->second.second;
    }
}

}  // namespace

void TestSprites_Set(int32_t index, int32_t frames, int32_t kind) {
    // A rebuild puts back only frames and kind, so TestSprites_Shape has to be called after the
    // last change here.
    g_testSprites[index] = {frames, kind};
    RebuildTestSprites();
}

void TestSprites_Clear() {
    g_testSprites.clear();
    Sprite_Reset();
}

namespace {

// The objects reach the current room through their service table: while a
// test room is open these stand in for the rooms' entries.
RoomInstanceList* TestRoomActiveList() { return g_roomOpen ? &g_room : nullptr; }
// Closing the room leaves the persistent flag as it was, so the open flag is tested too.
bool TestRoomIsPersistent() { return g_roomOpen && g_roomPersistent; }

decltype(Objects_Host.Room_CurrentActiveList)::Function g_realActiveList = nullptr;
decltype(Objects_Host.Room_CurrentIsPersistent)::Function g_realIsPersistent = nullptr;

}  // namespace

RoomInstanceList* TestRoom_Open(bool persistent) {
    g_room = RoomInstanceList{nullptr, nullptr, 0};
    g_roomOpen = true;
    g_roomPersistent = persistent;
    if (Objects_Host.Room_CurrentActiveList.Get() != &TestRoomActiveList) {
        g_realActiveList = Objects_Host.Room_CurrentActiveList.Get();
        g_realIsPersistent = Objects_Host.Room_CurrentIsPersistent.Get();
        Objects_Host.Room_CurrentActiveList.Fill(&TestRoomActiveList);
        Objects_Host.Room_CurrentIsPersistent.Fill(&TestRoomIsPersistent);
    }
    return &g_room;
}

// The instances may be gone already: the list is only forgotten.
void TestRoom_Close() {
    g_room = RoomInstanceList{nullptr, nullptr, 0};
    g_roomOpen = false;
    // Closing without an open room has nothing saved to restore, and filling in the null pointers
    // would break the table.
    if (Objects_Host.Room_CurrentActiveList.Get() == &TestRoomActiveList) {
        Objects_Host.Room_CurrentActiveList.Fill(g_realActiveList);
        Objects_Host.Room_CurrentIsPersistent.Fill(g_realIsPersistent);
    }
}

// Links the instance at the end of the list. It must not already be in it, since its old links are
// overwritten.
void TestRoom_Append(CInstance* instance) {
    instance->i_prev = g_room.tail;
    instance->i_next = nullptr;
    if (g_room.tail) g_room.tail->i_next = instance;
    else g_room.head = instance;
    g_room.tail = instance;
    ++g_room.count;
    instance->i_depthKey = instance->i_depth;
}

std::vector<CInstance*> TestRoom_Order() {
    std::vector<CInstance*> order;
    for (CInstance* i = g_room.head; i; i = i->i_next) order.push_back(i);
    return order;
}

void TestObjects_Reset() {
    Object_FreeEventLists();
    Object_InitTable();
}

CObject* TestObjects_Add(int32_t index, int32_t parent) {
    CObject* object = new CObject(index);
    object->m_parent = parent;
    Object_Table->Insert(index, object);
    // The count is one past the highest index, not the number of objects: adding only index 5 to
    // an empty table gives 6.
    if (index >= Object_Count) Object_Count = index + 1;
    return object;
}

// The sprite must already exist, through TestSprites_Set. The kind passed here sets only the two
// collision flags and leaves m_kind alone.
CSprite* TestSprites_Shape(int index, int w, int h, int ox, int oy, int32_t kind) {
    CSprite* s = Sprite_Data(index);
    s->m_width = w;
    s->m_height = h;
    s->m_xOrigin = ox;
    s->m_yOrigin = oy;
    s->m_bboxLeft = s->m_bboxTop = 0;
    // The bounding box edges are inclusive, so a width of 16 gives a right edge of 15.
    s->m_bboxRight = w - 1;
    s->m_bboxBottom = h - 1;
    s->m_precise = kind == SPRITE_COLLISION_PRECISE;
    s->m_rotatedRect = kind == SPRITE_COLLISION_ROTATED_RECT;
    return s;
}

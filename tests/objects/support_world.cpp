#include <map>

#include "assets/sprite.h"
#include "world_support.h"

namespace {

std::map<int32_t, CSprite> g_sprites;
RoomInstanceList g_room = {nullptr, nullptr, 0};
bool g_roomOpen = false;
bool g_roomPersistent = false;

}  // namespace

bool Sprite_Exists(int32_t index) { return g_sprites.count(index) != 0; }
CSprite* Sprite_Data(int32_t index) {
    auto found = g_sprites.find(index);
    return found == g_sprites.end() ? nullptr : &found->second;
}
const char* Sprite_Name(int32_t index) { return Sprite_Exists(index) ? "spr_test" : "<undefined>"; }

void TestSprites_Set(int32_t index, int32_t frames, int32_t kind) {
    CSprite sprite{};
    sprite.m_numFrames = frames;
    sprite.m_kind = kind;
    g_sprites[index] = sprite;
}
void TestSprites_Clear() { g_sprites.clear(); }

RoomInstanceList* Room_CurrentActiveList() { return g_roomOpen ? &g_room : nullptr; }
bool Room_CurrentIsPersistent() { return g_roomOpen && g_roomPersistent; }

RoomInstanceList* TestRoom_Open(bool persistent) {
    g_room = RoomInstanceList{nullptr, nullptr, 0};
    g_roomOpen = true;
    g_roomPersistent = persistent;
    return &g_room;
}

// The instances may be gone already: the list is only forgotten.
void TestRoom_Close() {
    g_room = RoomInstanceList{nullptr, nullptr, 0};
    g_roomOpen = false;
}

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
    if (index >= Object_Count) Object_Count = index + 1;
    return object;
}

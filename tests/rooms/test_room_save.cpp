// A room's record in a saved game: a full room (settings, backgrounds,
// views, live tiles, layers with every saved element kind, active and
// inactive instances with variables) written and read back into a fresh
// room; a record cut short anywhere or carrying a count that cannot be
// right is refused without reading past the end; a room read without the
// current-room flag stays out of every global list until it is made the
// current room, and goes without touching them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/script.h"

namespace {

// The ids by which the tests find the three saved instances again, in the room's lists and in the
// global id map.
constexpr int32_t kActiveId = 100001, kSecondId = 100002, kInactiveId = 100003;

// Copies only up to the cursor, that is the bytes written, and not the unused capacity of a
// growing buffer.
std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.data, b.data + b.cursor); }

// Overwrites four bytes in place without a bounds check; the caller must pass an offset at least
// four bytes before the end.
void PutS32(std::vector<uint8_t>* bytes, size_t at, int32_t v) { memcpy(bytes->data() + at, &v, 4); }

// Captured console output of a load into a fresh room, the room kept.
struct Loaded {
    CRoom* room = nullptr;
    bool ok = false;
    std::string output;
};

// Reads a record into a new room and returns that room even when the load fails. The fixture does
// not know the room yet, so the caller has to hand it to Keep or Delete.
Loaded LoadInto(std::vector<uint8_t> bytes, bool current) {
    const size_t n = bytes.size();
    bytes.push_back(0);  // never an empty block; the buffer ends before it
    IBuffer buffer(bytes.data(), static_cast<int32_t>(n), BUFFER_FIXED, 1, false);
    Loaded l;
    l.room = new CRoom();
    // Set before Load, because the flag tells Load that it is reading the current room and may
    // join it to the global lists.
    if (current) Run_CurrentRoom = l.room;
    testing::internal::CaptureStdout();
    l.ok = l.room->Load(&buffer, current);
    l.output = testing::internal::GetCapturedStdout();
    return l;
}

// Sets up a layer-era game with two objects and no current room, and owns the rooms handed to
// Keep. Delete clears a room's entry in that list, so a test may delete a room early without
// TearDown deleting it a second time.
class RoomSave : public ::testing::Test {
protected:
    void SetUp() override {
        Game_LayerEra = true;
        CLayerManager::Init();
        Object_FreeEventLists();
        Object_InitTable();
        for (int32_t i = 0; i < 2; ++i) {
            // The table and the array hold the same pointers, so tests can look at an object's
            // instance list directly. The fixture does not delete the objects itself.
            objects[i] = new CObject(i);
            Object_Table->Insert(i, objects[i]);
        }
        Object_Count = 2;
        Run_CurrentRoom = nullptr;
    }
    void TearDown() override {
        // Rooms go before the objects, because destroying a room destroys instances that belong to
        // those objects. Delete only nulls entries and never resizes the vector, so calling it
        // inside this loop is valid, and an entry already null does no harm.
        for (CRoom* r : rooms) Delete(r);
        Run_CurrentRoom = nullptr;
        Object_FreeAll();
        Game_LayerEra = false;
    }
    // Deletes a room as the runner would (its own room current meanwhile
    // when it is the current one).
    void Delete(CRoom* room) {
        // The loop variable is a reference to the pointer; with a plain copy the entry would go on
        // naming a deleted room.
        for (CRoom*& r : rooms)
            if (r == room) r = nullptr;
        delete room;
        if (Run_CurrentRoom == room) Run_CurrentRoom = nullptr;
    }
    // Takes over ownership and returns the same pointer, so a room can be created and registered
    // in one expression.
    CRoom* Keep(CRoom* room) {
        rooms.push_back(room);
        return room;
    }

    // The room the saves come from: every part of the record filled in.
    CRoom* Source() {
        CRoom* room = Keep(new CRoom());
        // The room is made current before anything is put into it, so its instances and elements
        // are made as they would be in a running game.
        Run_CurrentRoom = room;
        room->m_caption = MemoryManager_CopyText("Level one");
        room->m_creationCodeText = MemoryManager_CopyText("// start");
        room->m_width = 800;
        room->m_height = 600;
        room->m_speed = 60;
        room->m_persistent = true;
        room->m_colour = 0x123456;
        room->m_showColour = false;
        // Slot 2 is filled and not slot 0, so a record that mixed up the slots would show; the
        // view below uses slot 1 for the same purpose.
        RoomBackground* bg = room->m_backgrounds[2];
        *bg = RoomBackground{true, true, 5, 1.5f, -2.5f, true, false, 0.25f, -0.5f, 2, 3, 0xFF00FFu, 0.5f};
        room->m_viewsEnabled = true;
        RoomView* v = room->m_views[1];
        *v = RoomView{true, 10.75f, -3.5f, 320.9f, 240, 1, 2, 640, 480, 45, 32, 16, -1, 4, 1, 7, 3};
        // The tiles get depths 10, 20 and 30 and no id here. InsertTile numbers them, which the
        // tests rely on when they work back from the last tile id.
        for (float depth : {10.0f, 20.0f, 30.0f}) {
            RoomTile t{};
            t.x = depth;
            t.y = 2;
            t.background = 1;
            t.width = t.height = 16;
            t.depth = depth;
            t.xscale = t.yscale = 1;
            t.blend = 0xFFFFFF;
            t.alpha = 1;
            t.visible = true;
            room->InsertTile(t);
        }
        // Hides only the middle tile, at depth 20, so the visible flag has to be saved for each
        // tile separately.
        room->HideTileLayer(20.0f);

        // The layers are added at depths 200, 100 and 0, but the list is sorted by ascending
        // depth, so Back ends up last.
        CLayer* back = CLayerManager::AddLayer(room, 200, "Back");
        back->m_xOffset = 4.5f;
        back->m_vspeed = -1.25f;
        back->m_visible = false;
        back->m_beginScript = 3;
        back->m_shader = 2;
        auto* bgElement = CLayerManager::GetNewBackgroundElement();
        // The settings of a background element live in a block of their own, filled in before the
        // element joins its layer.
        bgElement->m_data = static_cast<LayerBackgroundData*>(ZV_ALLOC(sizeof(LayerBackgroundData), true));
        *bgElement->m_data = LayerBackgroundData{true, false, 9, true, true, 2, 0.5f, true, 0x00FF00, 0.75f, 1.5f, 0.5f, 1};
        CLayerManager::AddElementToLayer(room, back, bgElement, true);

        CLayer* assets = CLayerManager::AddLayer(room, 100, "Assets");
        auto* map = CLayerManager::GetNewTilemapElement();
        map->m_tileset = 4;
        map->m_name = "Map";
        map->m_x = 8;
        map->m_y = 16;
        map->m_width = 3;
        map->m_height = 2;
        map->m_frame = 1;
        map->m_mask = 0x7FFFF;
        // Three by two cells of four bytes each.
        map->m_cells = static_cast<uint8_t*>(ZV_ALLOC(6 * 4, true));
        // The top bit is set in each cell and lies outside the mask 0x7FFFF. Reading the values
        // back unchanged shows that cells are stored whole and not cut down by the mask.
        for (int i = 0; i < 6; ++i) Tilemap_SetCell(map, i, 0x80000000u + i);
        CLayerManager::AddElementToLayer(room, assets, map, true);
        // Added to the front: the list reads T2, T1, S2, S1, map.
        for (int s = 1; s <= 2; ++s) {
            auto* sprite = CLayerManager::GetNewSpriteElement();
            sprite->m_sprite = 10 + s;
            // Set to a value other than zero on purpose: the record leaves the image index out, so
            // it must read back as 0 and not as 3.
            sprite->m_imageIndex = 3;
            sprite->m_imageSpeed = 0.5f;
            sprite->m_speedType = 1;
            sprite->m_xscale = -1;
            sprite->m_angle = 90;
            sprite->m_blend = 0xFF0000FFu;
            sprite->m_alpha = 0.25f;
            sprite->m_x = 100.5f * s;
            sprite->m_y = 7;
            CLayerManager::AddElementToLayer(room, assets, sprite, true);
        }
        for (int t = 1; t <= 2; ++t) {
            auto* tile = CLayerManager::GetNewTileElement();
            // The first tile is visible and the second hidden, so the flag also tells the two
            // apart after their order is reversed.
            tile->m_visible = t == 1;
            tile->m_sprite = 20 + t;
            tile->m_x = 1.5f * t;
            tile->m_y = 3;
            tile->m_width = 16;
            // A negative height shows that the sign survives the trip.
            tile->m_height = -8;
            tile->m_xscale = 2;
            tile->m_spare = 6.5f;
            tile->m_blend = 0xABCDEFu;
            tile->m_alpha = 0.5f;
            tile->m_left = 32;
            tile->m_top = 48;
            CLayerManager::AddElementToLayer(room, assets, tile, true);
        }
        CLayer* inst = CLayerManager::AddLayer(room, 0, "Inst");

        // Active instances (one on the named layer, one on a dynamic layer)
        // and one deactivated.
        CInstance* a = new CInstance(kActiveId, 1, true, 5.5f, 6.5f);
        // The layer id is set before InsertInstance, so this instance goes to Inst. The next one
        // names no layer and gets a dynamic layer at its own depth, -40, which sorts before the
        // others.
        a->i_layerId = inst->m_id;
        a->i_alarms[3] = 12;
        // Variable 0 is a number and variable 1 a string, covering two value kinds. The second
        // instance sets neither, which shows that unset variables stay unset.
        RValue_SetReal(a->FindOrAllocSlot(0), 7.5);
        ZVCreateString(a->FindOrAllocSlot(1), "hi");
        room->InsertInstance(a);
        CInstance* b = new CInstance(kSecondId, 0, true, 1, 2);
        b->i_depth = -40;
        room->InsertInstance(b);
        CInstance* c = new CInstance(kInactiveId, 1, true, 9, 9);
        c->i_layerId = inst->m_id;
        room->InsertInstance(c);
        // The instance enters the room as an active one and is deactivated afterwards; the record
        // then lists it among the inactive instances.
        c->SetDeactivated(true);
        room->MoveReactivatedInstances();
        // Taken while the room still exists, because SavedSource deletes it before a test compares
        // the ids.
        layerIds = SourceLayerIds(room);
        lastTileId = Room_GetLastTileId();
        return room;
    }

    // The source's record; the source is gone afterwards, so that nothing
    // of it is left in the global lists.
    std::vector<uint8_t> SavedSource() {
        CRoom* room = Source();
        // Starts small and grows while the record is written, so the size given here does not
        // limit the record.
        IBuffer buffer(256, BUFFER_GROW, 1);
        room->Save(&buffer);
        // Deleting the source frees its instance ids and its places in the object lists. Later
        // checks that a load left the id map alone would mean nothing if the source were still
        // there.
        Delete(room);
        return Bytes(buffer);
    }

    // The source's layer ids in list order (dynamic, Inst, Assets, Back).
    std::vector<int32_t> SourceLayerIds(CRoom* room) {
        std::vector<int32_t> ids;
        // The layer set is used without a null check, so this is only for a room that already has
        // layers.
        for (CLayer* l = Layer_Set(room, false)->first; l; l = l->m_next) ids.push_back(l->m_id);
        return ids;
    }

    CObject* objects[2] = {};
    // Owned by the fixture; an entry is null once its room has been deleted.
    std::vector<CRoom*> rooms;
    std::vector<int32_t> layerIds;
    int32_t lastTileId = 0;
};

std::vector<const CLayerElement*> ElementsOf(const CLayer* layer) {
    std::vector<const CLayerElement*> out;
    for (const CLayerElement* e = layer->m_first; e; e = e->m_next) out.push_back(e);
    // Compares the stored count with the number of elements reached through the links, so a list
    // that lost or gained a node fails here.
    EXPECT_EQ(layer->m_count, static_cast<int32_t>(out.size()));
    return out;
}

const CLayer* LayerNamed(CRoom* room, const char* name) { return Room_GetLayerFromName(room, name); }

TEST_F(RoomSave, EveryPartComesBackFieldByField) {
    const std::vector<uint8_t> bytes = SavedSource();
    // Read after saving and before loading, so an element id at or above this value was handed out
    // by the load itself.
    const int32_t firstElementId = Layer_ElementIdCounter;
    Loaded l = LoadInto(bytes, false);
    CRoom* r = Keep(l.room);
    ASSERT_TRUE(l.ok) << l.output;
    // A sound record loads without printing anything, not even a warning.
    EXPECT_EQ(l.output, "");

    EXPECT_STREQ(r->m_caption, "Level one");
    EXPECT_STREQ(r->m_creationCodeText, "// start");
    EXPECT_EQ(r->m_width, 800);
    EXPECT_EQ(r->m_height, 600);
    EXPECT_EQ(r->m_speed, 60);
    EXPECT_TRUE(r->m_persistent);
    EXPECT_EQ(r->m_colour, 0x123456u);
    EXPECT_FALSE(r->m_showColour);

    const RoomBackground& bg = *r->m_backgrounds[2];
    // The flag that was not set is checked as well, which would catch neighbouring flags being
    // swapped.
    EXPECT_TRUE(bg.visible && bg.foreground && bg.htiled && !bg.vtiled);
    EXPECT_EQ(bg.background, 5);
    EXPECT_EQ(bg.x, 1.5f);
    EXPECT_EQ(bg.y, -2.5f);
    EXPECT_EQ(bg.hspeed, 0.25f);
    EXPECT_EQ(bg.vspeed, -0.5f);
    EXPECT_EQ(bg.xscale, 2.0f);
    EXPECT_EQ(bg.yscale, 3.0f);
    EXPECT_EQ(bg.blend, 0xFF00FFu);
    EXPECT_EQ(bg.alpha, 0.5f);

    // The view rectangle goes as whole numbers, truncated.
    EXPECT_TRUE(r->m_viewsEnabled);
    const RoomView& v = *r->m_views[1];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 10.0f);
    // Truncation goes towards zero: -3.5 becomes -3, where rounding down would give -4. In the
    // same way 10.75 becomes 10 and 320.9 becomes 320.
    EXPECT_EQ(v.viewY, -3.0f);
    EXPECT_EQ(v.viewW, 320.0f);
    EXPECT_EQ(v.viewH, 240.0f);
    EXPECT_EQ(v.portX, 1);
    EXPECT_EQ(v.portY, 2);
    EXPECT_EQ(v.portW, 640);
    EXPECT_EQ(v.portH, 480);
    EXPECT_EQ(v.angle, 45.0f);
    EXPECT_EQ(v.borderX, 32);
    EXPECT_EQ(v.borderY, 16);
    EXPECT_EQ(v.speedX, -1);
    EXPECT_EQ(v.speedY, 4);
    EXPECT_EQ(v.followObject, 1);
    EXPECT_EQ(v.surfaceId, 7);
    EXPECT_EQ(v.cameraId, 3);

    // Live tiles keep their ids and their hidden flag; the tile id counter
    // is the container's to restore.
    ASSERT_EQ(r->m_tileCount, 3);
    // The counter has to stay where the source left it. Its three tiles took the last three ids,
    // so tile i has the id lastTileId - 2 + i, and loading them must not draw new ones.
    EXPECT_EQ(Room_GetLastTileId(), lastTileId);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->m_tiles[i].id, lastTileId - 2 + i);
        EXPECT_EQ(r->m_tiles[i].depth, 10.0f * (i + 1));
        // Only the tile at index 1, the one at depth 20, was hidden in the source.
        EXPECT_EQ(r->m_tiles[i].visible, i != 1) << i;
    }
    EXPECT_EQ(r->m_tiles[0].width, 16);
    EXPECT_EQ(r->m_tiles[0].blend, 0xFFFFFFu);
    // Index 2 is the last of the three tiles.
    EXPECT_EQ(r->m_lastFoundTile, 2);

    // Layers in depth order with their saved ids.
    RoomLayerSet* set = Layer_Set(r, false);
    ASSERT_NE(set, nullptr);
    std::vector<int32_t> ids;
    for (CLayer* layer = set->first; layer; layer = layer->m_next) ids.push_back(layer->m_id);
    EXPECT_EQ(ids, layerIds);
    // The dynamic layer comes first because its depth, -40, is the lowest of the four.
    const CLayer* dyn = set->first;
    EXPECT_TRUE(dyn->m_dynamic);
    EXPECT_EQ(dyn->m_name, nullptr);
    EXPECT_EQ(dyn->m_depth, -40);

    const CLayer* back = LayerNamed(r, "Back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_depth, 200);
    EXPECT_EQ(back->m_xOffset, 4.5f);
    EXPECT_EQ(back->m_vspeed, -1.25f);
    EXPECT_FALSE(back->m_visible);
    EXPECT_FALSE(back->m_dynamic);
    EXPECT_EQ(back->m_beginScript, 3);
    // The source never set an end script, so this is the default going through the record.
    EXPECT_EQ(back->m_endScript, -1);
    EXPECT_EQ(back->m_shader, 2);
    std::vector<const CLayerElement*> backElements = ElementsOf(back);
    ASSERT_EQ(backElements.size(), 1u);
    ASSERT_EQ(backElements[0]->m_kind, kLayerElementBackground);
    const LayerBackgroundData* d = static_cast<const CLayerBackgroundElement*>(backElements[0])->m_data;
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->visible && !d->foreground && d->htiled && d->vtiled && d->stretch);
    EXPECT_EQ(d->sprite, 9);
    EXPECT_EQ(d->xscale, 2.0f);
    EXPECT_EQ(d->yscale, 0.5f);
    EXPECT_EQ(d->blend, 0x00FF00);
    EXPECT_EQ(d->alpha, 0.75f);
    EXPECT_EQ(d->imageIndex, 1.5f);
    EXPECT_EQ(d->imageSpeed, 0.5f);
    EXPECT_EQ(d->speedType, 1);

    // Each kind comes back in the reverse of its saved order, tiles first:
    // saved T2 T1 S2 S1 map, loaded T1 T2 S1 S2 map.
    const std::vector<const CLayerElement*> assets = ElementsOf(LayerNamed(r, "Assets"));
    ASSERT_EQ(assets.size(), 5u);
    const uint32_t kinds[5] = {kLayerElementTile, kLayerElementTile, kLayerElementSprite, kLayerElementSprite,
                               kLayerElementTilemap};
    std::vector<int32_t> elementIds;
    for (size_t i = 0; i < assets.size(); ++i) {
        ASSERT_EQ(assets[i]->m_kind, kinds[i]) << i;
        EXPECT_FALSE(assets[i]->m_ready) << "a room read aside readies nothing";
        CLayer* holder = nullptr;
        // Each element must also be found through its new id, not only by walking the list.
        EXPECT_EQ(CLayerManager::GetElementFromID(r, assets[i]->m_id, &holder), assets[i]);
        EXPECT_GE(assets[i]->m_id, firstElementId) << "fresh element ids";
        elementIds.push_back(assets[i]->m_id);
    }
    for (int t = 0; t < 2; ++t) {
        const auto* tile = static_cast<const CLayerTileElement*>(assets[t]);
        // After the reversal the first tile made comes first again, so sprite 21 is at index 0 and
        // 22 at index 1.
        EXPECT_EQ(tile->m_sprite, 21 + t);
        EXPECT_EQ(tile->m_visible, t == 0);
        EXPECT_EQ(tile->m_x, 1.5f * (t + 1));
        EXPECT_EQ(tile->m_y, 3.0f);
        EXPECT_EQ(tile->m_width, 16);
        EXPECT_EQ(tile->m_height, -8);
        EXPECT_EQ(tile->m_xscale, 2.0f);
        // The source set only the x scale of its tiles; the y scale shows that the default of 1 is
        // saved too.
        EXPECT_EQ(tile->m_yscale, 1.0f);
        EXPECT_EQ(tile->m_spare, 6.5f);
        EXPECT_EQ(tile->m_blend, 0xABCDEFu);
        EXPECT_EQ(tile->m_alpha, 0.5f);
        EXPECT_EQ(tile->m_left, 32);
        EXPECT_EQ(tile->m_top, 48);
        EXPECT_EQ(tile->m_name, nullptr);
    }
    for (int s = 0; s < 2; ++s) {
        const auto* sprite = static_cast<const CLayerSpriteElement*>(assets[2 + s]);
        EXPECT_EQ(sprite->m_sprite, 11 + s);
        EXPECT_EQ(sprite->m_imageIndex, 0.0f) << "the image index is not saved";
        EXPECT_EQ(sprite->m_imageSpeed, 0.5f);
        EXPECT_EQ(sprite->m_speedType, 1);
        EXPECT_EQ(sprite->m_xscale, -1.0f);
        EXPECT_EQ(sprite->m_yscale, 1.0f);
        EXPECT_EQ(sprite->m_angle, 90.0f);
        EXPECT_EQ(sprite->m_blend, 0xFF0000FFu);
        EXPECT_EQ(sprite->m_alpha, 0.25f);
        EXPECT_EQ(sprite->m_x, 100.5f * (s + 1));
        EXPECT_EQ(sprite->m_y, 7.0f);
    }
    const auto* map = static_cast<const CLayerTilemapElement*>(assets[4]);
    EXPECT_STREQ(map->m_name, "Map");
    EXPECT_EQ(map->m_tileset, 4);
    EXPECT_EQ(map->m_x, 8.0f);
    EXPECT_EQ(map->m_y, 16.0f);
    EXPECT_EQ(map->m_width, 3);
    EXPECT_EQ(map->m_height, 2);
    EXPECT_EQ(map->m_frame, 1.0f);
    EXPECT_EQ(map->m_mask, 0x7FFFFu);
    ASSERT_NE(map->m_cells, nullptr);
    // Compared as full 32-bit values, top bit included.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Tilemap_Cell(map, i), 0x80000000u + i);

    // Instances: the active list in depth order, the inactive one apart.
    std::vector<int32_t> active, inactive;
    for (CInstance* i = r->m_active.head; i; i = i->i_next) active.push_back(i->i_id);
    for (CInstance* i = r->m_inactive.head; i; i = i->i_next) inactive.push_back(i->i_id);
    // The instance at depth -40 comes before the one on layer Inst, although it was inserted after
    // it.
    EXPECT_EQ(active, (std::vector<int32_t>{kSecondId, kActiveId}));
    EXPECT_EQ(inactive, (std::vector<int32_t>{kInactiveId}));
    EXPECT_EQ(r->m_active.count, 2);
    EXPECT_EQ(r->m_inactive.count, 1);
    const CInstance* a = r->m_active.tail;
    EXPECT_EQ(a->i_objectIndex, 1);
    EXPECT_EQ(a->i_x, 5.5f);
    EXPECT_EQ(a->i_y, 6.5f);
    EXPECT_EQ(a->i_alarms[3], 12);
    // Position 1 in the list of saved ids is Inst, right behind the dynamic layer.
    EXPECT_EQ(a->i_layerId, layerIds[1]);
    CInstance* loadedA = r->m_active.tail;
    const RValue* number = loadedA->FindSlot(0);
    const RValue* text = loadedA->FindSlot(1);
    // Both slots must exist before the lines below read through the pointers.
    ASSERT_TRUE(number && text);
    EXPECT_EQ(RValue_AsReal(number), 7.5);
    ASSERT_EQ(RValue_Kind(text), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(text->str->text, "hi");
    EXPECT_EQ(r->m_active.head->FindSlot(0), nullptr) << "an unset variable stays unset";
    EXPECT_TRUE(r->m_inactive.head->i_flags & INSTANCE_DEACTIVATED);
    EXPECT_EQ(r->m_active.head->i_depth, -40.0f);
}

TEST_F(RoomSave, AnEmptyRoomEndsWithZeroCountsAndAFixedLayout) {
    CRoom* room = Keep(new CRoom());
    IBuffer buffer(64, BUFFER_GROW, 1);
    room->Save(&buffer);
    const std::vector<uint8_t> bytes = Bytes(buffer);
    // Two absent texts, six words of settings, 8 backgrounds of 13 words,
    // the views flag, 8 views of 17 words, then the tile, layer, active and
    // inactive counts.
    ASSERT_EQ(bytes.size(), 2u + 24 + 2 + 8 * 52 + 4 + 8 * 68 + 16);
    // The last sixteen bytes are four count words, 1008 bytes into the record at their end. The
    // next test but one patches them at n - 16, n - 12, n - 8 and n - 4.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 16, bytes.end()), std::vector<uint8_t>(16, 0));

    Loaded l = LoadInto(bytes, false);
    Keep(l.room);
    ASSERT_TRUE(l.ok) << l.output;
    EXPECT_EQ(l.room->m_caption, nullptr);
    // A tile count of zero leaves no array at all, not an empty one.
    EXPECT_EQ(l.room->m_tiles, nullptr);
    EXPECT_EQ(CLayerManager::GetLayerCount(l.room), 0);
    EXPECT_EQ(l.room->m_active.head, nullptr);
}

TEST_F(RoomSave, ARecordCutShortAnywhereIsRefusedAndLeavesTheGameAlone) {
    const std::vector<uint8_t> bytes = SavedSource();
    const int32_t elementIds = Layer_ElementIdCounter;
    // Tries each length up to 64 and then every third one. As 3 and 4 share no factor, the later
    // cuts fall at all four positions inside a four-byte word: 64, 67, 70 and 73 leave remainders
    // of 0, 3, 2 and 1. The full length is never reached, so each pass must fail.
    for (size_t cut = 0; cut < bytes.size(); cut += cut < 64 ? 1 : 3) {
        Loaded l = LoadInto(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), false);
        EXPECT_FALSE(l.ok) << "cut at " << cut;
        // One line names the failure (an instance's own warnings may come
        // before it).
        const size_t line = l.output.find("Room record: ");
        EXPECT_NE(line, std::string::npos) << "cut at " << cut;
        // Looks for a second report after the first, since one failure should be reported once. If
        // the first search found nothing, npos + 1 wraps to 0 and the whole text is searched
        // again.
        EXPECT_EQ(l.output.find("Room record: ", line + 1), std::string::npos) << l.output;
        // What was read goes with the room, and nothing else moved.
        Delete(l.room);
        // Holds even for cuts that fall behind some elements: after the half-read room is gone the
        // counter must stand where it stood before the loop.
        EXPECT_EQ(Layer_ElementIdCounter, elementIds);
        EXPECT_EQ(Instance_IdMap.Find(kActiveId), nullptr);
        // Object 1 is the type of two of the saved instances, so one left behind by a failed load
        // would show in this list.
        EXPECT_EQ(objects[1]->m_instances.count, 0);
        EXPECT_EQ(Run_CurrentRoom, nullptr);
    }
}

TEST_F(RoomSave, CountsThatCannotFitAreRefusedBeforeAnythingIsMade) {
    CRoom* empty = Keep(new CRoom());
    IBuffer buffer(64, BUFFER_GROW, 1);
    empty->Save(&buffer);
    const std::vector<uint8_t> base = Bytes(buffer);
    const size_t n = base.size();

    // A record ending in one layer whose body the case writes.
    auto withLayer = [&](void (*body)(IBuffer*)) {
        IBuffer b(64, BUFFER_GROW, 1);
        // Keeps the record up to and including the tile count at n - 16, and drops the layer,
        // active and inactive counts. The layer count is then written anew.
        b.WriteBlock(base.data(), static_cast<int32_t>(n - 12), 1);
        RValue v;
        auto s32 = [&](int32_t x) {
            // A real is a double and holds any 32-bit integer exactly, so values such as
            // 0x10000000 reach the buffer unchanged.
            RValue_SetReal(&v, x);
            b.Write(BUFFER_S32, &v);
        };
        s32(1);  // one layer
        s32(7);
        b.WriteString("L");
        for (int i = 0; i < 5; ++i) s32(0);  // depth, offsets, speeds
        // The first two words are 1, for visible and dynamic; the other three are -1, meaning no
        // begin script, end script or shader.
        for (int i = 0; i < 5; ++i) s32(i < 2 ? 1 : -1);  // visible, dynamic, scripts, shader
        // The body starts with the number of background elements. Nothing is written after it, so
        // the record has no instance counts and must be refused while the layer is being read.
        body(&b);
        return Bytes(b);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    std::vector<Case> cases;
    // The offsets are the four count words at the end of an empty record: tiles, layers, active
    // instances and inactive instances. Huge counts test the limit against the bytes left,
    // negative ones the sign.
    for (const auto& [at, value, says] : std::vector<std::tuple<size_t, int32_t, const char*>>{
             {n - 16, 0x7FFFFFFF, "cannot fit"},
             {n - 16, -1, "negative count"},
             {n - 12, 0x7FFFFFFF, "cannot fit"},
             {n - 8, 0x7FFFFFFF, "cannot fit"},
             {n - 8, -5, "negative count"},
             {n - 4, 0x40000000, "cannot fit"}}) {
        std::vector<uint8_t> b = base;
        PutS32(&b, at, value);
        cases.push_back({"room count", b, says});
    }
    cases.push_back({"backgrounds", withLayer([](IBuffer* b) {
                         RValue v;
                         RValue_SetReal(&v, 0x10000000);
                         b->Write(BUFFER_S32, &v);
                     }),
                     "cannot fit"});
    cases.push_back({"tilemap cells", withLayer([](IBuffer* b) {
                         RValue v;
                         for (double x : {0.0, 1.0, 0.0}) {  // no backgrounds, one tilemap, tileset
                             RValue_SetReal(&v, x);
                             b->Write(BUFFER_S32, &v);
                         }
                         b->WriteString("M");
                         // 100000 by 100000 is 10,000,000,000 cells. In 32 bits that product would
                         // wrap to 1,410,065,408, which is still far more than the bytes that
                         // follow.
                         for (double x : {0.0, 0.0, 100000.0, 100000.0, 0.0}) {  // x, y, w, h, frame
                             RValue_SetReal(&v, x);
                             b->Write(BUFFER_S32, &v);
                         }
                         // The value still holds the 0 of the last pass, so this adds 64 zero
                         // bytes. The record therefore goes on past the frame, and the refusal
                         // comes from the cells and not from a missing field.
                         for (int i = 0; i < 16; ++i) b->Write(BUFFER_S32, &v);
                     }),
                     "cells run past"});

    for (const Case& c : cases) {
        Loaded l = LoadInto(c.bytes, false);
        EXPECT_FALSE(l.ok) << c.name;
        EXPECT_NE(l.output.find(c.says), std::string::npos) << c.name << ": " << l.output;
        // Rooms come back without tiles or instances, so no array was allocated from the bad
        // count.
        EXPECT_EQ(l.room->m_tiles, nullptr) << c.name;
        EXPECT_EQ(l.room->m_active.head, nullptr) << c.name;
        // These rooms were never given to Keep, so they are deleted here and not by TearDown.
        Delete(l.room);
    }
}

// Where the instances of a room made current stand: in the id map, their
// object's lists (the active ones) and on their saved layers.
void ExpectJoined(CRoom* room, const std::vector<int32_t>& layerIds, CObject* const objects[2]) {
    CInstance* a = Instance_IdMap.Find(kActiveId);
    CInstance* b = Instance_IdMap.Find(kSecondId);
    CInstance* c = Instance_IdMap.Find(kInactiveId);
    // Stops before the pointers are used; like any fatal assertion in a helper, it returns only to
    // the calling test.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a, room->m_active.tail);
    EXPECT_EQ(c, room->m_inactive.head);
    EXPECT_EQ(objects[1]->m_instances.count, 1) << "the deactivated instance stays out";
    EXPECT_EQ(objects[0]->m_instances.count, 1);
    for (CInstance* i : {a, b, c}) EXPECT_TRUE(i->i_flags & INSTANCE_ON_LAYER) << i->i_id;
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(room, kActiveId), layerIds[1]);
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(room, kInactiveId), layerIds[1]);
    // The instance at depth -40 goes back to the saved dynamic layer, the first in the list, and
    // not to a new one.
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(room, kSecondId), layerIds[0]);
    // The deactivated instance's element stands behind the active one's.
    const CLayer* inst = Room_GetLayerFromID(room, layerIds[1]);
    ASSERT_EQ(inst->m_count, 2);
    EXPECT_EQ(static_cast<const CLayerInstanceElement*>(inst->m_last)->m_instanceId, kInactiveId);
    // The four are the dynamic layer, Inst, Assets and Back. A fifth would mean that an instance
    // did not find its saved layer again.
    EXPECT_EQ(CLayerManager::GetLayerCount(room), 4) << "no new dynamic layer";
    // The elements that were left unready while the room stood aside must be ready once it is
    // current.
    for (const CLayerElement* e : ElementsOf(Room_GetLayerFromName(room, "Assets"))) EXPECT_TRUE(e->m_ready);
    // Back carries begin script 3. The callers destroy the dummy instance before loading, so
    // finding one here means that joining the game made it.
    EXPECT_NE(Layer_DummyInstance, nullptr) << "a layer with a script";
    EXPECT_FALSE(room->m_detachedLoad);
}

TEST_F(RoomSave, ARoomReadAsideJoinsTheGameOnlyWhenMadeCurrent) {
    const std::vector<uint8_t> bytes = SavedSource();
    // Building the source, which has a layer with a script, may have left a dummy instance.
    // Removing it gives meaning to the later check that reading aside makes none.
    Layer_DestroyDummyInstance();
    Loaded l = LoadInto(bytes, false);
    ASSERT_TRUE(l.ok) << l.output;
    CRoom* room = Keep(l.room);
    EXPECT_EQ(Instance_IdMap.Find(kActiveId), nullptr);
    EXPECT_EQ(Instance_IdMap.Find(kInactiveId), nullptr);
    // The sum is zero only if neither object lists an instance.
    EXPECT_EQ(objects[0]->m_instances.count + objects[1]->m_instances.count, 0);
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(room, kActiveId), -1);
    // The instance knows its saved layer id, but no layer element stands for it yet.
    EXPECT_FALSE(room->m_active.tail->i_flags & INSTANCE_ON_LAYER);
    EXPECT_EQ(Layer_DummyInstance, nullptr);

    // The room must be the current one before FinishLoadAsCurrent runs, just as LoadInto sets it
    // before a load with the flag.
    Run_CurrentRoom = room;
    room->FinishLoadAsCurrent();
    ExpectJoined(room, layerIds, objects);

    // Reading with the flag does the same at once.
    Delete(room);
    // The second load uses the same instance ids, so the first room goes beforehand. The dummy
    // instance is removed too, so that ExpectJoined proves it is made anew.
    Layer_DestroyDummyInstance();
    Loaded now = LoadInto(bytes, true);
    Keep(now.room);
    ASSERT_TRUE(now.ok) << now.output;
    ExpectJoined(now.room, layerIds, objects);
}

TEST_F(RoomSave, DeletingARoomReadAsideLeavesTheRunningRoomAlone) {
    const std::vector<uint8_t> bytes = SavedSource();
    // Created after SavedSource, because building and deleting the source changes the current
    // room.
    CRoom* running = Keep(new CRoom());
    Run_CurrentRoom = running;
    // Uses object 1, the type of two instances in the record, so deleting the loaded room would
    // show if it removed nodes from that object's list.
    CInstance* x = new CInstance(100050, 1, true, 0, 0);
    running->InsertInstance(x);

    Loaded l = LoadInto(bytes, false);
    ASSERT_TRUE(l.ok) << l.output;
    // Set by hand as a marker: if the deletion reset the running room's collision state, the flag
    // would be false afterwards.
    Collision_AllInstancesTargets = true;
    Delete(l.room);
    EXPECT_EQ(Run_CurrentRoom, running);
    EXPECT_TRUE(Collision_AllInstancesTargets) << "the running room's collision state stays";
    // The running room's instance must still be found by its id, as the very same object.
    EXPECT_EQ(Instance_IdMap.Find(100050), x);
    EXPECT_EQ(objects[1]->m_instances.count, 1);
    // The flag is global, so it is cleared again for the tests that follow.
    Collision_AllInstancesTargets = false;
}

TEST_F(RoomSave, APhysicsRoomIsReportedAndItsRecordStillWritten) {
    CRoom* room = Keep(new CRoom());
    // The same room is saved first without physics, which gives the record to compare with.
    IBuffer plain(64, BUFFER_GROW, 1);
    room->Save(&plain);

    const bool headless = Run_Headless;
    // The report takes the abort path, so the globals it may touch are noted here and put back
    // before the checks.
    const int request = New_Room;
    Run_Headless = true;
    // Only stands in as a pointer that is not null; the block holds no real physics world.
    alignas(16) static char world[64];
    room->m_physicsWorld = reinterpret_cast<PhysicsWorld*>(world);
    IBuffer withPhysics(64, BUFFER_GROW, 1);
    testing::internal::CaptureStdout();
    room->Save(&withPhysics);
    const std::string output = testing::internal::GetCapturedStdout();
    // Detached before the room is deleted, since the room's destruction must not meet a pointer to
    // a static block.
    room->m_physicsWorld = nullptr;
    // Read before the flag is cleared, because the check further down needs the value the save
    // left.
    const bool stopped = Error_FatalShown;
    Error_FatalShown = false;
    New_Room = request;
    Run_Headless = headless;

    EXPECT_NE(output.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << output;
    EXPECT_TRUE(stopped) << "reported as an abort";
    // The message does not cut the record short: with or without physics the bytes are the same.
    EXPECT_EQ(Bytes(withPhysics), Bytes(plain));
}

}  // namespace

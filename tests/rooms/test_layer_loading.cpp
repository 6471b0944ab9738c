// Reading a room's layer list from the data file: a well-formed list of every
// layer type loads, and a list damaged in its count, its entry positions, a
// name, an instance id list, an asset list or a tilemap's cells is refused
// with its "ROOM: ..." line before anything reads past the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/object_chunks.h"
#include "room_test_support.h"
#include "rooms/layer.h"
#include "runtime/runtime.h"

namespace {

using zvtools::DataFileWriter;
using zvtools::RoomLayerEntry;

// Ids that mark each layer entry in the built bytes.
constexpr uint32_t kBackgroundId = 0x51A70001, kInstancesId = 0x51A70002, kAssetsId = 0x51A70003,
                   kTilemapId = 0x51A70004;

// With ZV_WRITE_LOADER_SEEDS naming a folder, every file of these tests is
// kept there as an input of the loader fuzz target (fuzz/corpus/fuzz_loader).
void KeepSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
    const char* folder = std::getenv("ZV_WRITE_LOADER_SEEDS");
    if (folder == nullptr) return;
    std::string file = "layer_";
    for (char ch : name) file += ch == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(ch)));
    std::ofstream(std::string(folder) + "/" + file + ".unx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

RoomLayerEntry Layer(const char* name, uint32_t id, uint32_t type) {
    RoomLayerEntry l;
    l.name = std::string(name);
    l.id = static_cast<int32_t>(id);
    l.type = type;
    return l;
}

// A layer-era game whose one room has a layer of each type; its one
// instance ends the game at once (the runner plays the kept seeds).
std::vector<uint8_t> Game() {
    DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().roomOrder = {0};
    zvtools::ObjectDef ender;
    ender.name = "obj_end";
    std::string error;
    const int code = w.AddCode("qxl_Object_obj_end_Create_0", "call.i game_end, 0\npopz.v\nexit.i\n", &error);
    EXPECT_GE(code, 0) << error;
    ender.events = {{0, 0, code}};
    zvtools::AddObject(w, ender);
    zvtools::RoomEntry room = NamedRoom("rm_layers");
    room.entryVersion = 2;
    room.instances = {zvtools::RoomInstanceEntry{}};
    RoomLayerEntry back = Layer("Back", kBackgroundId, 1);
    RoomLayerEntry inst = Layer("Inst", kInstancesId, 2);
    inst.instanceIds = {100001};
    RoomLayerEntry assets = Layer("Assets", kAssetsId, 3);
    assets.tiles = {zvtools::RoomLayerTile{}};
    assets.sprites = {zvtools::RoomLayerSprite{std::string("spr")}};
    RoomLayerEntry map = Layer("Map", kTilemapId, 4);
    map.tileset = 0;
    map.mapWidth = 2;
    map.mapHeight = 2;
    map.cells = {1, 2, 3, 4};
    room.layers = {back, inst, assets, map};
    Rooms(w).push_back(room);
    return Build(w);
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}
void SetWord(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

// Where the entry of the layer with that id starts.
size_t EntryOf(const std::vector<uint8_t>& b, uint32_t id) {
    for (size_t at = 4; at + 4 <= b.size(); ++at)
        if (Word(b, at) == id && Word(b, at - 4) != 0) return at - 4;
    ADD_FAILURE() << "no layer entry with id " << id;
    return 0;
}

// Where the layer list starts: the list's count is 4 and its first position
// is the background entry.
size_t ListOf(const std::vector<uint8_t>& b) {
    const size_t entry = EntryOf(b, kBackgroundId);
    for (size_t at = 0; at + 8 <= b.size(); at += 4)
        if (Word(b, at) == 4 && Word(b, at + 4) == entry) return at;
    ADD_FAILURE() << "no layer list";
    return 0;
}

TEST(LayerLoading, AWellFormedListOfEveryTypeLoads) {
    const std::vector<uint8_t> bytes = Game();
    KeepSeed("every type well formed", bytes);
    const LoadResult r = LoadBytes(bytes);
    ASSERT_TRUE(r.dispatch) << r.output;
    CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(CLayerManager::GetLayerCount(room), 4);
    CLayer* map = Room_GetLayerFromID(room, static_cast<int32_t>(kTilemapId));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->m_first, nullptr);
    auto* t = static_cast<CLayerTilemapElement*>(map->m_first);
    EXPECT_EQ(t->m_kind, kLayerElementTilemap);
    EXPECT_EQ(t->m_width, 2);
    EXPECT_EQ(Tilemap_Cell(t, 3), 4u);
    Room_FreeAll();
}

TEST(LayerLoading, DamagedListsAreRefusedWithTheirLine) {
    const std::vector<uint8_t> good = Game();
    const uint32_t outside = 0x7FFFFFF0;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"list count past the file", [&](auto& b) { SetWord(b, ListOf(b), 0x7FFFFFFF); },
         "ROOM: a layer list runs past the file"},
        {"list count negative", [&](auto& b) { SetWord(b, ListOf(b), 0xFFFFFFFF); },
         "ROOM: a layer list has a negative count"},
        {"entry position outside the file", [&](auto& b) { SetWord(b, ListOf(b) + 8, outside); },
         "ROOM: a layer entry lies outside the file"},
        {"entry position zero", [&](auto& b) { SetWord(b, ListOf(b) + 12, 0); },
         "ROOM: a layer entry lies outside the file"},
        {"entry at the last bytes of the file", [&](auto& b) { SetWord(b, ListOf(b) + 4, uint32_t(b.size() - 20)); },
         "ROOM: a layer entry lies outside the file"},
        {"name outside the file", [&](auto& b) { SetWord(b, EntryOf(b, kInstancesId), outside); },
         "ROOM: a layer name lies outside the file"},
        {"instance id count past the file", [&](auto& b) { SetWord(b, EntryOf(b, kInstancesId) + 36, 0x40000000); },
         "ROOM: a layer's instance ids run past the file"},
        {"tile list outside the file", [&](auto& b) { SetWord(b, EntryOf(b, kAssetsId) + 36, outside); },
         "ROOM: a layer's tile list runs past the file"},
        {"tile list count past the file",
         [&](auto& b) { SetWord(b, Word(b, EntryOf(b, kAssetsId) + 36), 0x20000000); },
         "ROOM: a layer's tile list runs past the file"},
        {"tile record position zero",
         [&](auto& b) { SetWord(b, Word(b, EntryOf(b, kAssetsId) + 36) + 4, 0); },
         "ROOM: a layer's tile list runs past the file"},
        {"sprite record outside the file",
         [&](auto& b) { SetWord(b, Word(b, EntryOf(b, kAssetsId) + 40) + 4, outside); },
         "ROOM: a layer's sprite list runs past the file"},
        {"sprite name outside the file",
         [&](auto& b) { SetWord(b, Word(b, Word(b, EntryOf(b, kAssetsId) + 40) + 4), outside); },
         "ROOM: a layer sprite's name lies outside the file"},
        {"tilemap cells past the file", [&](auto& b) { SetWord(b, EntryOf(b, kTilemapId) + 44, 0x10000); },
         "ROOM: a tilemap's cells run past the file"},
        {"tilemap of the largest size",
         [&](auto& b) {
             SetWord(b, EntryOf(b, kTilemapId) + 40, 0x7FFFFFFF);
             SetWord(b, EntryOf(b, kTilemapId) + 44, 0x7FFFFFFF);
         },
         "ROOM: a tilemap's cells run past the file"},
        {"tilemap of negative width", [&](auto& b) { SetWord(b, EntryOf(b, kTilemapId) + 40, 0xFFFFFFFF); },
         "ROOM: a tilemap has a negative size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        KeepSeed(c.name, bytes);
        const LoadResult r = LoadBytes(bytes);
        EXPECT_FALSE(r.dispatch);
        EXPECT_NE(r.output.find(std::string(c.line) + "\n"), std::string::npos) << r.output;
        Room_FreeAll();
    }
}

}  // namespace

// Layers of layer-era rooms through the real runner: the running copy of a
// room's layers and elements, instances on named and dynamic layers, depth
// changes, layer destruction with Destroy events, the "layer" variable, the
// target room, persistent instances keeping their layer, tile words, and
// damaged layer lists refused at load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using zvtools::DataFileWriter;
using zvtools::RoomLayerEntry;
using namespace snippets;
using drawtest::Num;
using drawtest::Print;
using drawtest::Text;
using drawtest::Value;

constexpr int kCreate = 0, kDestroy = 1, kStep = 3, kOther = 7, kCleanUp = 12;
constexpr int kRoomStart = 4;

RoomLayerEntry Layer(const char* name, int id, int depth, uint32_t type) {
    RoomLayerEntry l;
    if (name) l.name = std::string(name);
    l.id = id;
    l.depth = depth;
    l.type = type;
    return l;
}

zvtools::RoomEntry LayerRoom(const char* name) {
    zvtools::RoomEntry r;
    r.name = std::string(name);
    r.entryVersion = 2;
    return r;
}

void LayerGame(DataFileWriter& w, std::vector<uint32_t> order) {
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = order;
}

std::string End() { return "call.i game_end, 0\npopz.v\n"; }

// The running copy lists its layers by depth (equal depths in file order)
// and each layer's elements in file order; instances on named layers read
// their layer, a depth beside a named layer makes a dynamic one.
TEST(Layers, TheRunningRoomListsLayersByDepthAndElementsInFileOrder) {
    DataFileWriter w;
    LayerGame(w, {0});
    zvtools::ObjectDef ctrl;
    ctrl.name = "obj_ctrl";
    const std::string report =
        Print("layer_get_all", {}) + Print("layer_get_all_elements", {Text("Inst")}) +
        Print("layer_get_all_elements", {Text("assets")}) + Print("layer_get_all_elements", {Text("Map")}) +
        ".var builtin layer\npush.v self.layer\ncall.i show_debug_message, 1\npopz.v\n" +
        // A depth beside the named layer at 150 goes to a dynamic layer.
        Value("instance_create_depth", {Num(0), Num(0), Num(150.7), Num(2)}) + "popz.v\n" +
        Print("layer_get_id_at_depth", {Num(150)}) + End();
    ctrl.events = {{kOther, kRoomStart, Code(w, "qxl_Object_obj_ctrl_Other_4", report)}};
    zvtools::AddObject(w, ctrl);
    zvtools::ObjectDef plain;
    plain.name = "obj_plain";
    zvtools::AddObject(w, plain);
    zvtools::ObjectDef probe;
    probe.name = "obj_probe";
    probe.events = {{kCreate, 0,
                     Code(w, "qxl_Object_obj_probe_Create_0",
                          ".var builtin layer\n.var builtin depth\n.var builtin id\npush.v self.layer\ncall.i show_debug_message, 1\npopz.v\npush.v self.depth\n"
                          "call.i show_debug_message, 1\npopz.v\n" +
                              Print("layer_has_instance", {Text("Named150"), "push.v self.id\n"}))}};
    zvtools::AddObject(w, probe);

    zvtools::RoomEntry room = LayerRoom("rm_layers");
    room.instances = {Placed(0, 100001), Placed(1, 100002)};
    RoomLayerEntry inst = Layer("Inst", 11, 100, 2);
    inst.instanceIds = {100001, 100002};
    RoomLayerEntry assets = Layer("Assets", 12, 50, 3);
    assets.tiles = {zvtools::RoomLayerTile{}, zvtools::RoomLayerTile{}};
    assets.sprites = {zvtools::RoomLayerSprite{std::string("s1")}, zvtools::RoomLayerSprite{std::string("s2")}};
    RoomLayerEntry front = Layer("Front", 13, 50, 2);
    RoomLayerEntry map = Layer("Map", 14, 0, 4);
    map.mapWidth = 2;
    map.mapHeight = 2;
    RoomLayerEntry named = Layer("Named150", 15, 150, 2);
    room.layers = {inst, assets, front, map, named};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("{ { 14,12,13,11,15 },  }\n{ { 0,1 },  }\n{ { 2,3,4,5 },  }\n{ { 6 },  }\n11\n-1\n150\n-1\n{ { 15 },  }\n"),
              std::string::npos)
        << r.output;
}

// A lone instance on a dynamic layer drags it for a move below 20 and moves
// to another dynamic layer for 20 or more, the emptied layer destroyed;
// layer_destroy runs the Destroy events of the layer's instances.
TEST(Layers, DepthChangesDragOrLeaveADynamicLayerAndLayerDestroyRunsDestroyEvents) {
    DataFileWriter w;
    LayerGame(w, {0});
    zvtools::ObjectDef mover;
    mover.name = "obj_mover";
    // The mover starts on dynamic layer 4 (the first new id after the loaded
    // id 3) at depth 0.
    const std::string setDepth = "conv.i.v\npop.v.v self.depth\n";
    const std::string step =
        ".var instance t\n.var builtin depth\n.var builtin layer\n" + Bump("self.t") +
        When("self.t", 1, "push.i 15\n" + setDepth, "s1") +
        When("self.t", 2, Print("layer_get_depth", {Num(4)}) + "push.i 50\n" + setDepth, "s2") +
        When("self.t", 3,
             Print("layer_exists", {Num(4)}) + Print("layer_get_depth", {Num(5)}) +
                 "push.v self.layer\ncall.i show_debug_message, 1\npopz.v\n" +
                 Print("layer_destroy", {Text("Inst")}),
             "s3") +
        When("self.t", 4, End(), "s4");
    mover.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_mover_Create_0", ".var instance t\npush.i 0\nconv.i.v\npop.v.v self.t\n")},
        {kStep, 0, Code(w, "qxl_Object_obj_mover_Step_0", step)},
        {kDestroy, 0, Code(w, "qxl_Object_obj_mover_Destroy_0", Say("mover destroyed"))},
    };
    zvtools::AddObject(w, mover);
    zvtools::ObjectDef other;
    other.name = "obj_other";
    other.events = {{kDestroy, 0, Code(w, "qxl_Object_obj_other_Destroy_0", Say("other destroyed"))}};
    zvtools::AddObject(w, other);
    zvtools::RoomEntry room = LayerRoom("rm_depth");
    room.instances = {Placed(0, 100001), Placed(1, 100002)};
    RoomLayerEntry inst = Layer("Inst", 3, 10, 2);
    inst.instanceIds = {100002};
    room.layers = {inst};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("15\n0\n50\n-1\nother destroyed\n-1\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("mover destroyed"), std::string::npos) << r.output;
}

// Tile words: index, flags and the signed results of the setters.
TEST(Layers, TileWordBuiltinsKeepTheFlagBitsAndSignTheirResults) {
    DataFileWriter w;
    LayerGame(w, {0});
    zvtools::ObjectDef o;
    o.name = "obj_words";
    const double word = 5 + 0x10000000 + 0x20000000;
    const std::string code =
        Print("tile_get_index", {Value("tile_set_index", {Num(word), Num(7)})}) +
        Print("tile_get_mirror", {Value("tile_set_index", {Num(word), Num(7)})}) +
        Print("tile_set_empty", {Num(-1)}) + Print("tile_get_empty", {Num(0x10000000)}) +
        Print("tile_get_mirror", {Value("tile_set_mirror", {Num(0), Num(0.5)})}) +
        Print("tile_get_mirror", {Value("tile_set_mirror", {Num(0), Num(0.6)})}) +
        Print("tile_get_rotate", {Num(0x40000000)}) + Print("tilemap_get_global_mask", {}) + End();
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_words_Create_0", code)}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room = LayerRoom("rm_words");
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("\n7\n1\n-524288\n1\n0\n1\n1\n2147483647\n"), std::string::npos) << r.output;
}

// A persistent instance carries its layer's name: the next room puts it on
// a layer of that name, made anew when the room has none. Elements added to
// a room's template through the target room appear when that room is next
// entered, never in the running copy of the room the game is in.
TEST(Layers, CarriedInstancesKeepTheirLayerByNameAndTargetRoomElementsAppearOnEntry) {
    DataFileWriter w;
    LayerGame(w, {0, 1, 2});
    zvtools::ObjectDef keeper;
    keeper.name = "obj_keeper";
    keeper.persistent = true;
    const std::string layerName = Print("layer_get_name", {"push.v self.layer\n"});
    const std::string roomStart =
        ".var instance t\n.var builtin layer\n.var global e\n.var global mine\n" + Bump("self.t") +
        When("self.t", 1,
             layerName + Call("layer_set_target_room", {2}) +
                 drawtest::Store("global.e", "layer_sprite_create", {Text("Stage"), Num(5), Num(6), Num(0)}) +
                 Call("layer_set_target_room", {0}) +
                 drawtest::Store("global.mine", "layer_sprite_create", {Text("Stage"), Num(7), Num(8), Num(0)}) +
                 Print("layer_get_target_room", {}) + Call("layer_reset_target_room", {}) +
                 Print("layer_get_target_room", {}) +
                 Print("layer_sprite_exists", {Text("Stage"), "push.v global.mine\n"}) +
                 Print("layer_sprite_exists", {Text("Stage"), "push.v global.e\n"}) + Call("room_goto", {1}),
             "r1") +
        When("self.t", 2,
             layerName + Print("layer_exists", {Text("stage")}) + Print("layer_sprite_get_x", {"push.v global.e\n"}) +
                 Call("room_goto", {2}),
             "r2") +
        When("self.t", 3,
             layerName + "push.v self.layer\ncall.i show_debug_message, 1\npopz.v\n" +
                 Print("layer_sprite_get_x", {"push.v global.e\n"}) +
                 Print("layer_get_name", {Value("layer_get_element_layer", {"push.v global.e\n"})}) + End(),
             "r3");
    keeper.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_keeper_Create_0", ".var instance t\npush.i 0\nconv.i.v\npop.v.v self.t\n")},
        {kOther, kRoomStart, Code(w, "qxl_Object_obj_keeper_Other_4", roomStart)},
    };
    zvtools::AddObject(w, keeper);
    zvtools::RoomEntry first = LayerRoom("rm_first");
    first.instances = {Placed(0, 100001)};
    RoomLayerEntry stage = Layer("Stage", 1, 100, 2);
    stage.instanceIds = {100001};
    first.layers = {stage};
    zvtools::RoomEntry second = LayerRoom("rm_second");
    second.layers = {Layer("Ground", 3, 0, 2)};
    zvtools::RoomEntry third = LayerRoom("rm_third");
    third.layers = {Layer("Ground", 6, 0, 2), Layer("Stage", 7, 300, 3)};
    w.Chunk<zvtools::RoomChunk>().rooms = {first, second, third};

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // Room 0: on "Stage"; the target room is reported; the running copy of
    // room 0 does not see the element added to its template.
    // Room 1: a new "Stage"; room 2's element is not in room 1.
    // Room 2: on room 2's own "Stage" (id 7), whose template got the element.
    EXPECT_NE(GameLines(r.output).find("Stage\n0\n-1\n0\n0\nStage\n1\n-1\nStage\n7\n5\nStage\n"), std::string::npos)
        << r.output;
}

// Layer lists whose counts, positions, id lists or cells run past the file
// stop the load with a message and exit status 1.
TEST(Layers, DamagedLayerListsAreRefusedAtLoad) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // the layer list's bytes as words
        const char* message;
    };
    const Case cases[] = {
        {"a count past the file", {0x7FFFFFFF}, "ROOM: a layer list runs past the file"},
        {"a negative count", {0xFFFFFFFF}, "ROOM: a layer list has a negative count"},
        {"an entry outside the file", {1, 0x7FFFFF00}, "ROOM: a layer entry lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        LayerGame(w, {0});
        zvtools::RoomEntry room = LayerRoom("rm_bad");
        room.layerList.clear();
        for (uint32_t v : c.words)
            for (int b = 0; b < 4; ++b) room.layerList.push_back(static_cast<uint8_t>(v >> (8 * b)));
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        RunResult r = Play(w);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 1) << r.output << r.errors;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

}  // namespace

// Editing and querying paths, object classes and rooms through the resource
// builtins, in games run by the real runner: the defaults of missing and
// deleted resources, the parent relation and its refusals, path editing read
// back through points and positions, and room edits seen once the edited
// room is entered (its tiles, backgrounds, viewports and cameras).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using drawtest::Call;
using drawtest::Num;
using drawtest::Print;
using drawtest::Store;
using drawtest::Text;
using drawtest::Var;
using snippets::Say;

constexpr int kCreate = 0;

const char* kDeclarations =
    ".var global p a v t1 t2 t3\n"
    ".var builtin room room_width room_caption background_colour background_index background_x background_alpha "
    "background_visible background_xscale view_enabled view_visible view_xview view_wview view_wport view_hborder "
    "view_hspeed view_object\n";

// One check: the label printed, then what the code printed after it (with
// the runtime error's text somewhere between them when message is set).
struct Row {
    std::string label;
    std::string code;
    std::string expected;
    const char* message = nullptr;
};

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

Row Ask(const std::string& builtin, const std::vector<double>& args, const std::string& expected,
        const char* message = nullptr) {
    std::string label = builtin + "(";
    std::vector<std::string> pushed;
    for (size_t i = 0; i < args.size(); ++i) {
        label += (i ? ", " : "") + Number(args[i]);
        pushed.push_back(Num(args[i]));
    }
    return Row{label + ")", Print(builtin, pushed), expected, message};
}

// A step whose effect later rows show; it prints nothing of its own.
Row Do(const std::string& builtin, const std::vector<double>& args, const char* message = nullptr) {
    std::vector<std::string> pushed;
    std::string label = "do " + builtin;
    for (double a : args) {
        pushed.push_back(Num(a));
        label += " " + Number(a);
    }
    return Row{label, Call(builtin, pushed), "", message};
}

std::string RowCode(const std::vector<Row>& rows) {
    std::string code;
    for (const Row& row : rows) code += Say(row.label) + row.code;
    return code;
}

// Each row's label, then its message when it has one, then exactly its
// printed lines: everything a row prints comes before the next row's label.
void ExpectRows(const std::vector<Row>& rows, const std::string& output) {
    size_t at = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.label);
        const size_t label = output.find(row.label + "\n", at);
        ASSERT_NE(label, std::string::npos) << output.substr(at);
        at = label + row.label.size() + 1;
        const size_t next = i + 1 < rows.size() ? output.find(rows[i + 1].label + "\n", at) : output.size();
        ASSERT_NE(next, std::string::npos) << output.substr(at);
        const std::string printed = output.substr(at, next - at);
        at = next;
        if (row.message) {
            const size_t message = printed.find(row.message);
            ASSERT_NE(message, std::string::npos) << printed;
            // The value is the last line the row printed, after the report.
            if (!row.expected.empty()) {
                const std::string tail = "\n" + row.expected + "\n";
                EXPECT_TRUE(printed.size() >= tail.size() &&
                            printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0)
                    << printed;
            }
            continue;
        }
        EXPECT_EQ(printed, row.expected.empty() ? "" : row.expected + "\n");
    }
}

// The game: objects obj_driver 0, a missing slot 1, obj_base 2 (its Create
// prints "base create") <- obj_mid 3 <- obj_leaf 4, obj_gone 5; paths
// pth_line 0 (0,0)-(100,0), open and straight, a missing slot 1, pth_gone 2;
// backgrounds bg_a 0 and bg_b 1; rooms rm_start 0 holding the driver, whose
// Create runs `create` and then goes to rm_next 1, whose creation code runs
// `next` and ends the game. A layer-era game gives its rooms an instance
// layer.
RunResult PlayGame(const std::string& create, const std::string& next, bool layerEra = false) {
    using snippets::Code;
    zvtools::DataFileWriter w;
    w.Header().majorVersion = layerEra ? 2 : 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0, 1};

    zvtools::ObjectDef driver;
    driver.name = "obj_driver";
    driver.events = {{kCreate, 0,
                      Code(w, "qxl_Object_obj_driver_Create_0",
                           kDeclarations + Say("<<") + create + Say(">>") +
                               drawtest::Call("room_goto", {Num(1)}))}};
    zvtools::AddObject(w, driver);
    zvtools::AddAbsentObject(w);
    zvtools::ObjectDef base;
    base.name = "obj_base";
    base.events = {{kCreate, 0, Code(w, "qxl_Object_obj_base_Create_0", Say("base create"))}};
    zvtools::AddObject(w, base);
    zvtools::ObjectDef mid;
    mid.name = "obj_mid";
    mid.parent = 2;
    zvtools::AddObject(w, mid);
    zvtools::ObjectDef leaf;
    leaf.name = "obj_leaf";
    leaf.parent = 3;
    leaf.sprite = 0;
    leaf.solid = true;
    zvtools::AddObject(w, leaf);
    zvtools::ObjectDef gone;
    gone.name = "obj_gone";
    zvtools::AddObject(w, gone);

    zvtools::PathDef line;
    line.name = "pth_line";
    line.closed = false;
    line.points = {{0, 0, 100}, {100, 0, 100}};
    zvtools::AddPath(w, line);
    zvtools::AddAbsentPath(w);
    zvtools::PathDef pathGone;
    pathGone.name = "pth_gone";
    pathGone.points = {{0, 0, 100}};
    zvtools::AddPath(w, pathGone);

    for (const char* name : {"bg_a", "bg_b"}) {
        zvtools::BackgroundDef bg;
        bg.name = std::string(name);
        zvtools::AddBackground(w, bg);
    }

    zvtools::RoomEntry start;
    start.name = "rm_start";
    start.instances = {snippets::Placed(0, 100001)};
    zvtools::RoomEntry after;
    after.name = "rm_next";
    after.creationCode = Code(w, "qxl_Room_rm_next_Create",
                              kDeclarations + Say("[[") + next + Say("]]") + drawtest::Call("game_end", {}));
    if (layerEra) {
        start.entryVersion = after.entryVersion = 2;
        zvtools::RoomLayerEntry layer;
        layer.name = std::string("Instances");
        layer.id = 1;
        layer.instanceIds = {100001};
        start.layers = {layer};
        layer.instanceIds.clear();
        after.layers = {layer};
    }
    w.Chunk<zvtools::RoomChunk>().rooms = {start, after};

    RunnerSandbox sandbox;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless"});
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    // A game that never reached its code says why on standard error.
    if (r.output.find("<<\n") == std::string::npos) ADD_FAILURE() << "exit " << r.exitStatus << "\n" << r.errors;
    return r;
}

// The text between two marker lines.
std::string Block(const std::string& output, const std::string& open, const std::string& close) {
    const size_t from = output.find(open + "\n");
    const size_t to = output.find(close + "\n", from == std::string::npos ? 0 : from);
    if (from == std::string::npos || to == std::string::npos) return "(markers missing)\n" + output;
    return output.substr(from + open.size() + 1, to - from - open.size() - 1);
}

TEST(ResourceEditing, MissingAndDeletedResourcesGiveTheirDefaults) {
    const std::vector<Row> rows = {
        // Paths: slot 1 is empty, 9 is past the table, 2 is deleted first.
        Ask("path_delete", {2}, "1"),
        Ask("path_exists", {1}, "0"),
        Ask("path_exists", {2}, "0"),
        Ask("path_get_name", {1}, "<undefined>"),
        Ask("path_get_name", {2}, "<undefined>"),
        Ask("path_get_length", {1}, "-1"),
        Ask("path_get_length", {2}, "-1"),
        Ask("path_get_time", {9, 0.5}, "-1"),
        Ask("path_get_kind", {1}, "-1"),
        Ask("path_get_precision", {2}, "-1"),
        Ask("path_get_number", {9}, "-1"),
        Ask("path_get_closed", {1}, "0"),
        Ask("path_get_point_x", {1, 0}, "-1"),
        Ask("path_get_point_y", {2, 0}, "-1"),
        Ask("path_get_point_speed", {9, 0}, "-1"),
        Ask("path_get_x", {1, 0.5}, "-1"),
        Ask("path_get_y", {2, 0.5}, "-1"),
        Ask("path_get_speed", {9, 0.5}, "-1"),
        Ask("path_delete", {2}, "0", "Trying to delete non-existing path."),
        Ask("path_duplicate", {1}, "0", "Trying to duplicate non-existing path."),
        // Objects: slot 1 is empty, 5 is deleted first.
        Ask("object_delete", {5}, "1"),
        Ask("object_exists", {1}, "0"),
        Ask("object_exists", {5}, "0"),
        Ask("object_get_name", {1}, "<undefined>"),
        Ask("object_get_sprite", {1}, "-1"),
        Ask("object_get_sprite", {5}, "-1"),
        Ask("object_get_depth", {1}, "-1"),
        Ask("object_get_mask", {5}, "-1"),
        Ask("object_get_parent", {1}, "-1"),
        Ask("object_get_solid", {1}, "0"),
        Ask("object_get_visible", {5}, "0"),
        Ask("object_get_persistent", {1}, "0"),
        Ask("object_get_physics", {5}, "0"),
        Ask("object_is_ancestor", {1, -1}, "0"),
        Ask("object_delete", {1}, "0", "Trying to delete non-existing object."),
        // Rooms: 5 is past the list.
        Ask("room_exists", {5}, "0"),
        Ask("room_get_name", {5}, "<undefined>"),
        Ask("room_duplicate", {5}, "-1"),
        Ask("room_instance_add", {5, 0, 0, 0}, "-1"),
        Ask("room_tile_add", {5, 0, 0, 0, 16, 16, 0, 0, 0}, "-1"),
        Ask("room_tile_add", {0, 7, 0, 0, 16, 16, 0, 0, 0}, "-1", "Background does not exist."),
    };
    const RunResult r = PlayGame(RowCode(rows), "");
    ExpectRows(rows, Block(r.output, "<<", ">>"));
}

TEST(ResourceEditing, ParentChangesFollowTheRelationAndRefuseCycles) {
    const std::vector<Row> rows = {
        Ask("object_get_parent", {4}, "3"),
        Ask("object_is_ancestor", {4, 2}, "1"),
        Ask("object_is_ancestor", {4, 3}, "1"),
        Ask("object_is_ancestor", {4, 4}, "0"),  // an object is not its own ancestor
        Ask("object_is_ancestor", {2, 4}, "0"),
        // Every chain of existing ancestors ends at -1.
        Ask("object_is_ancestor", {2, -1}, "1"),
        Ask("object_is_ancestor", {4, -1}, "1"),
        // base under leaf would close the loop; base keeps having no parent.
        Do("object_set_parent", {2, 4}, "Creating a cycle in the parent relation."),
        Ask("object_get_parent", {2}, "-1"),
        // mid under leaf: refused, and mid still inherits base's Create.
        Do("object_set_parent", {3, 4}, "Creating a cycle in the parent relation."),
        Ask("object_get_parent", {3}, "2"),
        Row{"mid instance", Call("instance_create", {Num(0), Num(0), Num(3)}), "base create"},
        Do("object_set_parent", {3, 3}),
        Ask("object_get_parent", {3}, "2"),
        Do("object_set_parent", {3, 9}, "Setting a non-existing parent."),
        Ask("object_get_parent", {3}, "2"),
        Do("object_set_parent", {4, -1}),
        Ask("object_get_parent", {4}, "-1"),
        Ask("object_is_ancestor", {4, 2}, "0"),
        Do("object_set_parent", {4, 2}),
        Ask("object_is_ancestor", {4, 2}, "1"),
        Ask("object_is_ancestor", {4, 3}, "0"),
        // A deleted parent breaks the chain: nothing above it is reached.
        Do("object_set_parent", {4, 3}),
        Ask("object_delete", {3}, "1"),
        Ask("object_get_parent", {4}, "3"),
        Ask("object_is_ancestor", {4, 3}, "1"),
        Ask("object_is_ancestor", {4, 2}, "0"),
        Ask("object_is_ancestor", {4, -1}, "0"),
        // The other fields, as stored and read back.
        Ask("object_get_sprite", {4}, "0"),
        Ask("object_get_solid", {4}, "1"),
        Ask("object_get_visible", {4}, "1"),
        Do("object_set_sprite", {2, 7}),
        Do("object_set_solid", {2, 1}),
        Do("object_set_visible", {2, 0}),
        Do("object_set_persistent", {2, 1}),
        Do("object_set_mask", {2, 3}),
        Do("object_set_depth", {2, -10}),
        Ask("object_get_sprite", {2}, "7"),
        Ask("object_get_solid", {2}, "1"),
        Ask("object_get_visible", {2}, "0"),
        Ask("object_get_persistent", {2}, "1"),
        Ask("object_get_mask", {2}, "3"),
        Ask("object_get_depth", {2}, "-10"),
        Ask("object_add", {}, "6"),
        Ask("object_get_name", {6}, "__newobject6"),
        Ask("object_get_parent", {6}, "-1"),
    };
    const RunResult r = PlayGame(RowCode(rows), "");
    ExpectRows(rows, Block(r.output, "<<", ">>"));
}

TEST(ResourceEditing, EditedPathsReadBackThroughPointsAndPositions) {
    const std::vector<Row> rows = {
        Ask("path_get_name", {0}, "pth_line"),
        Ask("path_get_length", {0}, "100"),
        Ask("path_get_x", {0, 0.5}, "50"),
        Ask("path_get_closed", {0}, "0"),
        Do("path_append", {9, 0}, "Appending to non-existing path."),
        Do("path_append", {0, 1}, "Appending a non-existing path."),
        Ask("path_get_number", {0}, "2"),
        // A new path in the next slot: (0,0) speed 100 to (0,100) speed 50.
        Ask("path_add", {}, "3"),
        Ask("path_get_name", {3}, "__newpath3"),
        Do("path_set_closed", {3, 0}),
        Do("path_add_point", {3, 0, 0, 100}),
        Do("path_add_point", {3, 0, 100, 50}),
        Ask("path_get_length", {3}, "100"),
        Ask("path_get_y", {3, 0.25}, "25"),
        Ask("path_get_speed", {3, 0.5}, "75"),
        Do("path_insert_point", {3, 1, 0, 50, 100}),
        Ask("path_get_number", {3}, "3"),
        Ask("path_get_point_y", {3, 1}, "50"),
        Do("path_change_point", {3, 2, 40, 100, 20}),
        Ask("path_get_point_x", {3, 2}, "40"),
        Ask("path_get_point_speed", {3, 2}, "20"),
        Do("path_delete_point", {3, 1}),
        Ask("path_get_number", {3}, "2"),
        Do("path_shift", {3, 10, 5}),
        Ask("path_get_point_x", {3, 0}, "10"),
        Ask("path_get_point_y", {3, 0}, "5"),
        // pth_line's two points follow: (10,5) (50,105) (0,0) (100,0).
        Do("path_append", {3, 0}),
        Ask("path_get_number", {3}, "4"),
        Ask("path_get_point_x", {3, 3}, "100"),
        Ask("path_get_x", {3, 1}, "100"),
        Do("path_reverse", {3}),
        Ask("path_get_point_x", {3, 0}, "100"),
        Ask("path_get_point_y", {3, 3}, "5"),
        Ask("path_duplicate", {3}, "4"),
        Ask("path_get_number", {4}, "4"),
        Do("path_clear_points", {4}),
        Ask("path_get_number", {4}, "0"),
        Ask("path_get_length", {4}, "0"),
        Ask("path_get_number", {3}, "4"),  // the copy was its own
        Do("path_assign", {0, 3}),
        Ask("path_get_number", {0}, "4"),
        Do("path_assign", {0, 1}, "Error assigning a path."),
        Ask("path_get_number", {0}, "4"),
    };
    const RunResult r = PlayGame(RowCode(rows), "");
    ExpectRows(rows, Block(r.output, "<<", ">>"));
}

// The builtin variable's value, or one of its entries.
std::string Show(const std::string& variable) {
    return "push.v self." + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}
std::string ShowEntry(const std::string& variable, int index) {
    return "push.i " + std::to_string(index) + "\npush.v self." + variable +
           "[]\ncall.i show_debug_message, 1\npopz.v\n";
}
// The array's length, then the elements.
std::string ShowElements(const std::string& variable, std::vector<int> indices) {
    std::string code = Print("array_length_1d", {Var(variable)});
    for (int i : indices)
        code += "push.i " + std::to_string(i) + "\npush.v " + variable + "[]\ncall.i show_debug_message, 1\npopz.v\n";
    return code;
}

// Edits to rm_next made from rm_start, read once rm_next is entered.
TEST(ResourceEditing, RoomEditsShowInTheEnteredRoom) {
    auto tile = [](const std::string& variable, double alpha) {
        return Store(variable, "room_tile_add_ext",
                     {Num(1), Num(0), Num(0), Num(0), Num(16), Num(16), Num(8), Num(8), Num(5), Num(2), Num(3),
                      Num(alpha)});
    };
    auto background = [](double slot, double index, double alpha) {
        return Call("room_set_background", {Num(1), Num(slot), Num(1), Num(0), Num(index), Num(30), Num(40), Num(0),
                                            Num(0), Num(0), Num(0), Num(alpha)});
    };
    const std::vector<Row> edits = {
        Row{"tiles", tile("global.t1", 0.5) + tile("global.t2", 7) + tile("global.t3", -2), ""},
        Ask("room_tile_add_ext", {1, 9, 0, 0, 16, 16, 8, 8, 5, 2, 3, 1}, "-1", "Background does not exist."),
        // Slots outside 0..7 change nothing, slot 0 included.
        Row{"backgrounds", background(8, 1, 1) + background(-1, 1, 1) + background(7, 1, 0.25), ""},
        Row{"settings",
            Call("room_set_width", {Num(1), Num(300)}) + Call("room_set_caption", {Num(1), Text("edited")}) +
                Call("room_set_background_colour", {Num(1), Num(255), Num(1)}),
            ""},
        Do("room_set_view", {1, 0, 1, 5, 6, 200, 100, 1, 2, 300, 150, 10, 11, 3, 4, -1}),
        Do("room_set_view", {1, 8, 1, 5, 6, 200, 100, 1, 2, 300, 150, 10, 11, 3, 4, -1}),
        Do("room_set_view_enabled", {1, 1}),
    };
    const std::vector<Row> seen = {
        // trunc(0.5 * 255) = 127 in the top byte (read back as 127 / 255),
        // white below it.
        Row{"tile alpha 0.5",
            Print("round", {drawtest::Value("tile_get_alpha", {Var("global.t1")}) + Num(255) + "mul.v.v\n"}) +
                Print("tile_get_blend", {Var("global.t1")}) + Print("tile_get_xscale", {Var("global.t1")}) +
                Print("tile_get_yscale", {Var("global.t1")}),
            "127\n16777215\n2\n3"},
        Row{"tile alpha 7", Print("tile_get_alpha", {Var("global.t2")}), "1"},
        Row{"tile alpha -2", Print("tile_get_alpha", {Var("global.t3")}), "0"},
        Row{"slot 7",
            ShowEntry("background_index", 7) + ShowEntry("background_visible", 7) + ShowEntry("background_x", 7) +
                ShowEntry("background_alpha", 7) + ShowEntry("background_xscale", 7),
            "1\n1\n30\n0.25\n1"},
        Row{"slot 0", ShowEntry("background_index", 0) + ShowEntry("background_visible", 0), "-1\n0"},
        Row{"room", Show("room_width") + Show("room_caption") + Show("background_colour"), "300\nedited\n255"},
        Row{"view 0",
            Show("view_enabled") + ShowEntry("view_visible", 0) + ShowEntry("view_xview", 0) +
                ShowEntry("view_wview", 0) + ShowEntry("view_wport", 0) + ShowEntry("view_hborder", 0) +
                ShowEntry("view_hspeed", 0) + ShowEntry("view_object", 0),
            "1\n1\n5\n200\n300\n10\n3\n-1"},
    };
    const RunResult r = PlayGame(RowCode(edits), RowCode(seen));
    ExpectRows(edits, Block(r.output, "<<", ">>"));
    ExpectRows(seen, Block(r.output, "[[", "]]"));
}

// Layer-era rooms: viewports and cameras of views, and a duplicated room
// whose cameras outlive the room that was running when it was made.
TEST(ResourceEditing, ViewportsAndCamerasOfLayerEraRooms) {
    const std::vector<Row> edits = {
        Do("room_set_viewport", {1, 1, 1, 10, 20, 300, 200}),
        // The length, then the chosen elements.
        Row{"viewport 1",
            Store("global.v", "room_get_viewport", {Num(1), Num(1)}) + ShowElements("global.v", {0, 1, 2, 3, 4}),
            "5\n1\n10\n20\n300\n200"},
        Row{"viewport 8",
            Store("global.v", "room_get_viewport", {Num(1), Num(8)}) + ShowElements("global.v", {0, 4}), "5\n0\n0"},
        Row{"viewport of room 9",
            Store("global.v", "room_get_viewport", {Num(9), Num(0)}) + ShowElements("global.v", {1}), "5\n0"},
        Do("room_set_viewport", {1, 8, 1, 10, 20, 300, 200}),
        Ask("room_get_camera", {1, 8}, "-1"),
        Ask("room_get_camera", {9, 0}, "-1"),
        Ask("room_duplicate", {0}, "2"),
        Do("room_set_camera", {0, 2, 5}),
        Ask("room_get_camera", {0, 2}, "5"),
    };
    const std::vector<Row> seen = {
        Row{"copy's camera",
            Print("camera_get_view_width", {drawtest::Value("room_get_camera", {Num(2), Num(0)})}),
            "640"},
    };
    const RunResult r = PlayGame(RowCode(edits), RowCode(seen), true);
    ExpectRows(edits, Block(r.output, "<<", ">>"));
    ExpectRows(seen, Block(r.output, "[[", "]]"));
}

}  // namespace

// The camera builtins through the real runner: argument-count messages, a
// destroyed camera's id taken again, matrices of a new and a moved camera,
// the projection as the window and as a surface receive it, and the view
// builtins reading and writing views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;
using snippets::Code;
using snippets::Say;
using snippets::When;

constexpr int kCreate = 0, kStep = 3, kDraw = 8;

std::string Entry(const std::string& variable, int index) {
    return "push.i " + std::to_string(index) + "\npush.v " + variable + "[]\ncall.i show_debug_message, 1\npopz.v\n";
}

RunResult PlayLayerGame(const std::string& create, const std::string& step, const std::string& draw) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_cam";
    const std::string init = ".var instance steps\npush.i 0\nconv.i.v\npop.v.v self.steps\n";
    const std::string end = ".var instance steps\n" + snippets::Bump("self.steps") +
                            When("self.steps", 2, snippets::Call("game_end", {}), "end_game");
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_cam_Create_0", init + create)},
                {kStep, 0, Code(w, "qxl_Object_obj_cam_Step_0", step + end)},
                {kDraw, 0, Code(w, "qxl_Object_obj_cam_Draw_0", draw)}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_cam";
    room.entryVersion = 2;
    room.instances = {snippets::Placed(index, 100001)};
    zvtools::RoomLayerEntry layer;
    layer.name = std::string("Instances");
    layer.id = 1;
    layer.type = 2;
    layer.instanceIds = {100001};
    room.layers = {layer};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return snippets::Play(w);
}

TEST(CameraBuiltins, WrongArgumentCountsAreReportedAndChangeNothing) {
    const std::string create =
        Print("camera_create", {Num(1)}) + Print("camera_create_view", {Num(1), Num(2), Num(3)}) +
        Print("camera_destroy", {}) + Print("camera_set_view_pos", {Num(0), Num(1)}) +
        Print("camera_get_view_x", {}) + Print("camera_set_view_mat", {Num(0)}) +
        ".var instance c\n" + Store("self.c", "camera_create", {}) +
        Print("camera_set_view_mat", {Var("self.c"), Num(5)}) + Say("done");
    RunResult r = PlayLayerGame(create, "", "");
    const std::string lines = snippets::EventLines(r.output);
    size_t at = 0;
    for (const char* message :
         {"camera_create() - doesn't take any arguments", "camera_create_view() - must have at least 4 arguments",
          "camera_destroy() - wrong number of arguments", "camera_set_view_pos() - wrong number of arguments",
          "camera_get_view_x() - wrong number of arguments", "camera_set_view_mat() - wrong number of arguments",
          "camera_set_view_mat() - array invalid (has it been created properly?)", "done"}) {
        const size_t found = lines.find(message, at);
        EXPECT_NE(found, std::string::npos) << message << "\n" << r.output;
        if (found != std::string::npos) at = found;
    }
    // Every failed call left -1.
    int minusOnes = 0;
    for (size_t p = lines.find("\n-1\n"); p != std::string::npos; p = lines.find("\n-1\n", p + 1)) ++minusOnes;
    EXPECT_GE(minusOnes, 6) << r.output;
}

TEST(CameraBuiltins, IdsMatricesAndViews) {
    const std::string create =
        ".var instance a\n.var instance b\n.var instance m\n" + Store("self.a", "camera_create", {}) +
        Call("camera_destroy", {Var("self.a")}) + Store("self.b", "camera_create", {}) +
        // The destroyed slot is taken again.
        "push.v self.a\ncall.i show_debug_message, 1\npopz.v\n" +
        "push.v self.b\ncall.i show_debug_message, 1\npopz.v\n" +
        // A new camera's matrices are not built: the identity.
        Store("self.m", "camera_get_view_mat", {Var("self.b")}) + Entry("self.m", 0) + Entry("self.m", 12) +
        // Moved: rebuilt at the new centre (view entry 12 is -centre x).
        Call("camera_set_view_size", {Var("self.b"), Num(200), Num(100)}) +
        Call("camera_set_view_pos", {Var("self.b"), Num(100), Num(0)}) +
        Store("self.m", "camera_get_view_mat", {Var("self.b")}) + Entry("self.m", 12) +
        // Views: view 9 reads view 0.
        Call("view_set_camera", {Num(0), Var("self.b")}) + Print("view_get_camera", {Num(9)}) +
        Print("camera_get_default", {}) + Print("camera_get_active", {});
    // The projection's y entry: flipped for the window (Step), as stored for
    // a surface (the application surface is the target during Draw).
    const std::string step = ".var instance p\n" + Store("self.p", "camera_get_proj_mat", {Var("self.b")}) +
                             Say("window") + Entry("self.p", 5);
    const std::string draw = ".var instance q\n" + Store("self.q", "camera_get_proj_mat", {Var("self.b")}) +
                             Say("surface") + Entry("self.q", 5) + Print("camera_get_active", {});
    RunResult r = PlayLayerGame(create, step, draw);
    const std::string lines = snippets::EventLines(r.output);
    const size_t matrices = lines.find("\n1\n0\n-200\n");
    ASSERT_NE(matrices, std::string::npos) << r.output;
    // The two ids printed before: the destroyed camera's id came back.
    const size_t bStart = lines.rfind('\n', matrices - 1);
    const size_t aStart = lines.rfind('\n', bStart - 1);
    ASSERT_TRUE(bStart != std::string::npos && aStart != std::string::npos);
    EXPECT_EQ(lines.substr(aStart + 1, bStart - aStart - 1), lines.substr(bStart + 1, matrices - bStart - 1))
        << r.output;
    EXPECT_NE(lines.find("window\n-0.02\n"), std::string::npos) << r.output;
    EXPECT_NE(lines.find("surface\n0.02\n"), std::string::npos) << r.output;
    // Outside drawing no camera is active; the default camera is 0.
    EXPECT_NE(lines.find("\n0\n-1\n"), std::string::npos) << r.output;
}

}  // namespace

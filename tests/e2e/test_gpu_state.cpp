// A new-format game through the runner: it draws white before any colour is
// set, matrix_stack_push of a translation used as the world matrix moves a
// rectangle right, gpu_push_state / gpu_pop_state give the blend state back,
// and wrong calls print their messages; the 51st matrix_stack_push is fatal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

// What one run leaves behind. The frame has pixels to read only when loaded is true, so a test
// asserts loaded before it looks at one.
struct Played {
    RunResult run;
    Frame frame;
    bool loaded = false;
};

// Builds the game file in memory, runs it in a sandbox of its own and loads the captured frame.
// The checks in here are EXPECT because gtest's ASSERT returns without a value and cannot be used
// in a function that returns Played; a failed build therefore still goes on to the run.
Played PlayNew(const std::string& draw, const std::string& create = "", const std::vector<std::string>& args = {}) {
    zvtools::DataFileWriter w;
    DrawGame(w, draw, create, 2);
    zvtools::RoomEntry& room = *w.Chunk<zvtools::RoomChunk>().rooms[0];
    room.entryVersion = 2;
    zvtools::RoomLayerEntry layer;
    layer.name = std::string("Instances");
    layer.id = 1;
    layer.depth = 0;
    layer.instanceIds = {100001};
    room.layers = {layer};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    Played p;
    p.run = sandbox.Run(args, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    p.loaded = p.frame.Load(capture + "/frame_1.pam");
    return p;
}

TEST(GpuState, WhiteStartAndStackedWorldMovesTheRectangle) {
    // The second rectangle goes through the pushed translation of 60 in x. The last matrix_set
    // comes after the pop, so it replaces the shifted world matrix with what is then on top of the
    // stack.
    const std::string draw =
        Call("draw_rectangle", {Num(10), Num(10), Num(30), Num(30), Num(0)}) +
        Call("matrix_stack_push", {Value("matrix_build", {Num(60), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1),
                                                          Num(1), Num(1)})}) +
        Call("matrix_set", {Num(2), Value("matrix_stack_top", {})}) +
        Call("draw_rectangle", {Num(10), Num(60), Num(30), Num(80), Num(0)}) + Call("matrix_stack_pop", {}) +
        Call("matrix_set", {Num(2), Value("matrix_stack_top", {})});
    const Played p = PlayNew(draw);
    ASSERT_TRUE(p.loaded) << p.run.output;
    // The mask drops the lowest bit of each channel, so 254 passes as well as 255.
    EXPECT_EQ(p.frame.Rgb(20, 20) & 0xFEFEFE, 0xFEFEFEu);
    // Unshifted, the second rectangle would span x 10 to 30 with its middle at (20, 70); plus 60
    // it spans 70 to 90, with its middle at (80, 70).
    EXPECT_EQ(p.frame.Rgb(20, 70), 0u);                       // moved away
    EXPECT_EQ(p.frame.Rgb(80, 70) & 0xFEFEFE, 0xFEFEFEu);     // 60 to the right
}

// A triangle of a vertex buffer at depth z in the colour, under the format in self.f.
std::string Triangle(double z, double half, unsigned colour) {
    std::string code = Call("vertex_begin", {Var("self.v"), Var("self.f")});
    // The point x = 0, y = 0 lies inside for any positive half, so triangles of different sizes
    // and depths overlap there.
    const double corners[3][2] = {{-half, -half}, {half, -half}, {0, half}};
    for (const auto& c : corners) {
        code += Call("vertex_position_3d", {Var("self.v"), Num(c[0]), Num(c[1]), Num(z)});
        code += Call("vertex_colour", {Var("self.v"), Num(colour), Num(1)});
    }
    return code + Call("vertex_end", {Var("self.v")}) + Call("vertex_submit", {Var("self.v"), Num(4), Num(-1)});
}

TEST(GpuState, DepthTestUnderAPerspectiveProjectionShowsTheNearerTriangle) {
    const std::string vars = ".var instance f, v\n";
    const std::string create = vars + Call("vertex_format_begin", {}) + Call("vertex_format_add_position_3d", {}) +
                               Call("vertex_format_add_colour", {}) + Store("self.f", "vertex_format_end", {}) +
                               Store("self.v", "vertex_create_buffer", {});
    // The near triangle is drawn first, so without the depth test the far one would paint over it:
    // seen from the origin its half size is 150/200 = 0.75 against 40/100 = 0.4.
    const std::string draw =
        vars + Call("matrix_set", {Num(0), Value("matrix_build_identity", {})}) +
        Call("matrix_set", {Num(1), Value("matrix_build_projection_perspective_fov", {Num(60), Num(1), Num(1), Num(1000)})}) +
        Call("gpu_set_ztestenable", {Num(1)}) + Triangle(100, 40, 0x0000FF) + Triangle(200, 150, 0x00FF00);
    const Played p = PlayNew(draw, create);
    ASSERT_TRUE(p.loaded) << p.run.output;
    // A game colour has red in its low byte: 0x0000FF given to vertex_colour reads back here as
    // 0xFF0000, which the mask turns into 0xFE0000.
    EXPECT_EQ(p.frame.Rgb(64, 64) & 0xFEFEFE, 0xFE0000u) << std::hex << p.frame.Rgb(64, 64);
}

TEST(GpuState, PushPopStateAndMessages) {
    // Blend mode 1 is saved, 3 is set and printed, and the pop brings 1 back, hence 3 then 1 in
    // the output. The wrong calls follow in the same event, so finding the later messages also
    // shows that the earlier calls did not end the game. Light 8 is the first index past the
    // range.
    const std::string create =
        Call("gpu_set_blendmode", {Num(1)}) + Call("gpu_push_state", {}) + Call("gpu_set_blendmode", {Num(3)}) +
        Print("gpu_get_blendmode", {}) + Call("gpu_pop_state", {}) + Print("gpu_get_blendmode", {}) +
        Call("gpu_set_zfunc", {Num(1), Num(2)}) + Call("gpu_set_fog", {Num(1), Num(2)}) +
        Print("gpu_get_tex_mip_filter_ext", {Num(8)}) + Call("draw_light_enable", {Num(8), Num(1)}) +
        Call("draw_light_get", {}) + Call("matrix_stack_set", {Num(3)});
    std::string pushes;
    for (int i = 0; i < 51; ++i) pushes += Call("matrix_stack_push", {});
    // Headless: runtime errors go to the console instead of a dialog.
    const Played p = PlayNew("", create + pushes + Print("matrix_stack_is_empty", {}), {"-headless"});
    const std::string& out = p.run.output;
    EXPECT_NE(out.find("3\n1\n"), std::string::npos) << out;
    for (const char* message : {"gpu_set_zfunc() - should be passed a single parameter",
                                "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                                "Light index out of range - must be between 0 and 7 (inclusive)",
                                "draw_light_get() - wrong number of arguments - should take light index",
                                "matrix_stack_set() - expects matrix", "matrix_stack_push() - stack is full"})
        EXPECT_NE(out.find(message), std::string::npos) << message << "\n" << out;
}

}  // namespace

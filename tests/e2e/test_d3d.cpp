// Legacy 3D drawing through the runner, read back from the first frame of a
// 128 x 128 room cleared to black: a block seen through a perspective camera,
// lighting, hidden-surface removal, culling, fog and models; the model text
// forms and the errors of the model and matrix builtins on the console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

// What one run leaves for a test to check. The frame's pixels are loaded into memory before Play
// returns, so they can be read after the sandbox is gone; folder is only a path and keeps no
// sandbox alive.
struct Played {
    RunResult run;
    Frame frame;
    bool loaded = false;
    std::string folder;
    std::string saved(const std::string& name) const {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Builds a one-off game from the two event bodies, runs it in the caller's sandbox and loads the
// one captured frame. Taking the sandbox from outside lets a test put assets in before the run and
// look for saved files after it. A missing frame does not stop here: gtest's ASSERT macros need a
// void function, so the result goes into loaded and the test asserts it with the console output
// beside it.
Played Play(RunnerSandbox& sandbox, const std::string& draw, const std::string& create = "", int major = 1,
            const std::vector<std::string>& args = {"-debugoutput", "x"}) {
    zvtools::DataFileWriter w;
    // Both events name self.m and self.b, so the declarations go in front of each body. An empty
    // create stays empty rather than becoming a body of declarations alone.
    const std::string vars = ".var instance m\n.var instance b\n";
    DrawGame(w, vars + draw, create.empty() ? create : vars + create, major);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    // The capture folder has to exist before the run, which is told of it through the environment.
    const std::string capture = sandbox.Folder() + "/capture";
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    Played p;
    p.folder = sandbox.Folder();
    p.run = sandbox.Run(args, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    p.loaded = p.frame.Load(capture + "/frame_1.pam");
    return p;
}

// For tests that need only the console output and the frame: the sandbox lives no longer than this
// call.
Played Play(const std::string& draw, const std::string& create = "", int major = 1) {
    RunnerSandbox sandbox;
    return Play(sandbox, draw, create, major);
}

// Script colours hold red in the low byte, while Near and Frame::Rgb take red in the high byte. A
// block drawn in kRed (0x0000FF) is therefore expected as 0xFF0000.
const unsigned kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;  // script colours (BGR)

// A camera at (0, 0, -300) looking at the origin, 45 degrees, 3D mode on.
std::string Camera() {
    // At distance 300 the 45 degree view is about 249 units wide (2 * 300 * tan 22.5), so at z = 0
    // one unit is roughly half a pixel and the origin lands at pixel 64, 64. The pixels probed
    // below rest on this scale.
    return Call("d3d_start", {}) + Call("d3d_set_projection_ext", {Num(0), Num(0), Num(-300), Num(0), Num(0), Num(0),
                                                                    Num(0), Num(1), Num(0), Num(45), Num(1), Num(1),
                                                                    Num(1000)});
}
// A cube centred on the view axis at depth z. Its near face is at z - half: Block(50, 0, ...)
// shows a face 250 from the camera, about 62 pixels wide.
std::string Block(double half, double z, unsigned colour) {
    return Call("draw_set_colour", {Num(colour)}) +
           Call("d3d_draw_block", {Num(-half), Num(-half), Num(z - half), Num(half), Num(half), Num(z + half),
                                   Num(-1), Num(1), Num(1)});
}

// Pixels are rows of four bytes; c is 0 for red, 1 for green and 2 for blue.
int Channel(const Frame& f, int x, int y, int c) { return f.pixels[(size_t(y) * f.width + x) * 4 + c]; }
// Equal within 1 per channel: the draw colour's lowest bit marks vertices that
// took it.
bool Near(const Frame& f, int x, int y, unsigned rgb) {
    for (int c = 0; c < 3; ++c) {
        // Channel 0 takes the top byte: 0xFF0000 gives 255, 0, 0.
        const int want = int((rgb >> (16 - 8 * c)) & 0xFF);
        if (std::abs(Channel(f, x, y, c) - want) > 1) return false;
    }
    return true;
}

TEST(D3D, WhiteBlockFillsTheCentreAndLeavesTheCorners) {
    const Played p = Play(Camera() + Block(50, 0, kWhite));
    ASSERT_TRUE(p.loaded) << p.run.output;
    EXPECT_TRUE(Near(p.frame, 64, 64, 0xFFFFFF)) << std::hex << p.frame.Rgb(64, 64);
    // The two probes for 0 and 127 together reach all four corners.
    for (int xy : {0, 127}) {
        EXPECT_EQ(p.frame.Rgb(xy, xy), 0u);
        EXPECT_EQ(p.frame.Rgb(127 - xy, xy), 0u);
    }
}

TEST(D3D, DirectionalLightLightsTheFacingSideOnly) {
    // The camera sees the face towards negative z. Light travelling along +z strikes it; light
    // along -z strikes only the far side, and with ambient at 0 the visible face stays dark.
    for (double dz : {1.0, -1.0}) {
        SCOPED_TRACE(dz);
        const std::string lights = Call("d3d_set_lighting", {Num(1)}) + Call("d3d_light_define_ambient", {Num(0)}) +
                                   Call("d3d_light_define_direction", {Num(0), Num(0), Num(0), Num(dz), Num(kWhite)}) +
                                   Call("d3d_light_enable", {Num(0), Num(1)});
        const Played p = Play(Camera() + lights + Block(50, 0, kWhite));
        ASSERT_TRUE(p.loaded) << p.run.output;
        for (int c = 0; c < 3; ++c) {
            if (dz > 0) EXPECT_GT(Channel(p.frame, 64, 64, c), 200);
            else EXPECT_LT(Channel(p.frame, 64, 64, c), 30);
        }
    }
}

TEST(D3D, HiddenSurfaceRemovalKeepsTheNearerBlock) {
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden);
        // Red spans z -20 to 20 and blue 50 to 150, and the nearer red is drawn first. Only a
        // depth test can keep it, since without one the later blue paints over the centre.
        const Played p = Play(Camera() + Call("d3d_set_hidden", {Num(hidden ? 1 : 0)}) + Block(20, 0, kRed) +
                              Block(50, 100, kBlue));
        ASSERT_TRUE(p.loaded) << p.run.output;
        EXPECT_TRUE(Near(p.frame, 64, 64, hidden ? 0xFF0000u : 0x0000FFu)) << std::hex << p.frame.Rgb(64, 64);
    }
}

TEST(D3D, CullingDropsOneOfTwoOppositeTriangles) {
    // Two triangles, left and right of the centre, wound opposite ways.
    auto Triangle = [](double x0, double x1, double x2, double y1) {
        return Call("d3d_vertex", {Num(x0), Num(-30), Num(0)}) + Call("d3d_vertex", {Num(x1), Num(y1), Num(0)}) +
               Call("d3d_vertex", {Num(x2), Num(30), Num(0)});
    };
    for (bool culling : {true, false}) {
        SCOPED_TRACE(culling);
        // The second triangle mirrors the first in x, which reverses its winding. Both go into one
        // primitive, so they share all other state.
        const std::string draw = Camera() + Call("d3d_set_culling", {Num(culling ? 1 : 0)}) +
                                 Call("draw_set_colour", {Num(kWhite)}) + Call("d3d_primitive_begin", {Num(4)}) +
                                 Triangle(-60, -10, -60, -30) + Triangle(60, 10, 60, -30) +
                                 Call("d3d_primitive_end", {});
        const Played p = Play(draw);
        ASSERT_TRUE(p.loaded) << p.run.output;
        // Pixels 40 and 88 are 24 either side of the centre, about x = -47 and 47 at z = 0. At y =
        // 0 the triangles span 35 to 60 on their sides, so each probe falls inside one of them.
        const bool left = p.frame.Rgb(40, 64) != 0, right = p.frame.Rgb(88, 64) != 0;
        // Which winding is dropped is left open: the test asks only that exactly one triangle
        // goes.
        if (culling) EXPECT_NE(left, right);
        else EXPECT_TRUE(left && right);
    }
}

TEST(D3D, FarBlockTakesTheFogColour) {
    // Fog is complete at distance 100 and the near face is 250 away, so none of the white should
    // remain.
    const Played p = Play(Camera() + Call("d3d_set_fog", {Num(1), Num(kBlue), Num(0), Num(100)}) + Block(50, 0, kWhite));
    ASSERT_TRUE(p.loaded) << p.run.output;
    EXPECT_LE(Channel(p.frame, 64, 64, 0), 2);
    EXPECT_LE(Channel(p.frame, 64, 64, 1), 2);
    EXPECT_GE(Channel(p.frame, 64, 64, 2), 253);
}

// A model of two triangles covering the centre, of plain or coloured vertices.
std::string ModelQuad(bool coloured) {
    // Meant for the Create event: the model is built once and its index kept in self.m, where the
    // Draw event finds it.
    std::string code = Store("self.m", "d3d_model_create", {}) + Call("d3d_model_primitive_begin", {Var("self.m"), Num(4)});
    const double xy[6][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, -40}, {40, 40}, {-40, 40}};
    for (const auto& v : xy) {
        // Green reads the same in script order and in frame order, so 0x00FF00 is also the value
        // the test expects.
        if (coloured)
            code += Call("d3d_model_vertex_colour", {Var("self.m"), Num(v[0]), Num(v[1]), Num(0), Num(0x00FF00), Num(1)});
        else code += Call("d3d_model_vertex", {Var("self.m"), Num(v[0]), Num(v[1]), Num(0)});
    }
    return code + Call("d3d_model_primitive_end", {Var("self.m")});
}

TEST(D3D, ModelTakesTheDrawColourOfEachDrawUnlessItsVerticesHaveTheirOwn) {
    for (bool coloured : {false, true}) {
        SCOPED_TRACE(coloured);
        // The second draw is 10 units nearer the camera, so it wins the centre with or without a
        // depth test. Plain vertices must then show blue, the colour set just before that draw,
        // and not the red of the first.
        const std::string draw = Camera() + Call("draw_set_colour", {Num(kRed)}) +
                                 Call("d3d_model_draw", {Var("self.m"), Num(0), Num(0), Num(0), Num(-1)}) +
                                 Call("draw_set_colour", {Num(kBlue)}) +
                                 Call("d3d_model_draw", {Var("self.m"), Num(0), Num(0), Num(-10), Num(-1)});
        const Played p = Play(draw, ModelQuad(coloured));
        ASSERT_TRUE(p.loaded) << p.run.output;
        EXPECT_TRUE(Near(p.frame, 64, 64, coloured ? 0x00FF00u : 0x0000FFu)) << std::hex << p.frame.Rgb(64, 64) << p.run.output;
    }
}

TEST(D3D, ModelTextsOfFileAndBufferMatchAndLoadBack) {
    // The order matters. Clearing the model before the buffer load proves that from_buffer.txt
    // holds only what was loaded. The file load then runs on a full model, and must replace its
    // two records, or from_file.txt would list four. The buffer is not rewound between save and
    // load. The missing file comes last, after every save.
    const std::string create =
        Store("self.m", "d3d_model_create", {}) +
        Call("d3d_model_vertex_colour", {Var("self.m"), Num(1), Num(2), Num(3), Num(kRed), Num(0.5)}) +
        Call("d3d_model_cylinder", {Var("self.m"), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1), Num(1), Num(1),
                                    Num(1), Num(12)}) +
        Call("d3d_model_save", {Var("self.m"), Text("model.txt")}) +
        Store("self.b", "buffer_create", {Num(256), Num(1), Num(1)}) +
        Call("d3d_model_save_buffer", {Var("self.m"), Var("self.b")}) +
        Call("buffer_save", {Var("self.b"), Text("model.buf")}) + Call("d3d_model_clear", {Var("self.m")}) +
        Call("d3d_model_load_buffer", {Var("self.m"), Var("self.b")}) +
        Call("d3d_model_save", {Var("self.m"), Text("from_buffer.txt")}) +
        Print("d3d_model_load", {Var("self.m"), Text("model.txt")}) +
        Call("d3d_model_save", {Var("self.m"), Text("from_file.txt")}) +
        Print("d3d_model_load", {Var("self.m"), Text("missing.txt")});
    RunnerSandbox sandbox;
    const Played p = Play(sandbox, "", create);
    // A version line, the record count, then one line per record: its kind and ten numbers, with
    // zeros for those the call did not give. The colour kRed is written as 255.
    const std::string golden =
        "100\n2\n"
        "3     1.0000     2.0000     3.0000   255.0000     0.5000     0.0000     0.0000     0.0000     0.0000     0.0000\n"
        "11     0.0000     0.0000     0.0000     1.0000     1.0000     1.0000     1.0000     1.0000     1.0000    12.0000\n";
    // In the buffer each line is followed by a zero byte and the numbers are not padded. Starting
    // from a std::string makes each + append a character instead of moving a pointer.
    const std::string goldenBuffer = std::string("100\n") + '\0' + "2\n" + '\0' +
                                     "3 1.0000 2.0000 3.0000 255.0000 0.5000 0.0000 0.0000 0.0000 0.0000 0.0000\n" + '\0' +
                                     "11 0.0000 0.0000 0.0000 1.0000 1.0000 1.0000 1.0000 1.0000 1.0000 12.0000\n" + '\0';
    // The save area of the sandbox is searched for the written files.
    const std::string find = "find '" + sandbox.Folder() + "' -name ";
    // Answers an empty string when no such file was written, which then fails the comparison.
    auto Saved = [&](const std::string& name) {
        const std::string command = find + "'" + name + "' | head -1 > '" + sandbox.Folder() + "/where'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream where(sandbox.Folder() + "/where");
        std::string path;
        std::getline(where, path);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(Saved("model.txt"), golden) << p.run.output;
    // The expected text is 158 bytes and the buffer was created with 256, so only the leading part
    // is compared.
    EXPECT_EQ(Saved("model.buf").substr(0, goldenBuffer.size()), goldenBuffer);
    EXPECT_EQ(Saved("from_buffer.txt"), golden);
    EXPECT_EQ(Saved("from_file.txt"), golden);
    EXPECT_NE(p.run.output.find("1\n"), std::string::npos);
    EXPECT_NE(p.run.output.find("d3d_model_load - unable to find file missing.txt"), std::string::npos) << p.run.output;
}

TEST(D3D, HugeRecordCountLoadsTheLinesPresent) {
    RunnerSandbox sandbox;
    // The count is the largest 32-bit signed integer but two records follow, so loading has to end
    // with the text. The second record lacks its third number.
    sandbox.WriteFile("assets/big.txt", "100\n2147483647\n2 1 2 3\n2 4 5\n");
    const std::string create = Store("self.m", "d3d_model_create", {}) +
                               Print("d3d_model_load", {Var("self.m"), Text("big.txt")}) +
                               Call("d3d_model_save", {Var("self.m"), Text("out.txt")});
    const Played p = Play(sandbox, "", create);
    const std::string command = "cat $(find '" + sandbox.Folder() + "' -name out.txt | head -1) > '" +
                                sandbox.Folder() + "/copy'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(sandbox.Folder() + "/copy");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The saved count is 2, the records really read. The number missing from the second line keeps
    // the 3 of the line before, while the numbers neither line gave are 0.
    EXPECT_EQ(text,
              "100\n2\n"
              "2     1.0000     2.0000     3.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000\n"
              "2     4.0000     5.0000     3.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000\n")
        << p.run.output;
}

}  // namespace

// Shaders from the game data through the real runner on the X server: a
// shader selected for drawing takes a uniform and paints with it, the
// default drawing comes back after shader_reset, and shaders that cannot be
// built are reported at load while the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "lib/shader_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

// Compiled as stored: the shader declares the matrices and attributes it uses.
const char kVertex[] =
    "#version 120\n"
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "uniform mat4 qx_Matrices[5];\n"
    "varying vec4 v_colour;\n"
    "void main() {\n"
    "    gl_Position = qx_Matrices[4] * vec4(in_Position, 1.0);\n"
    "    v_colour = in_Colour;\n"
    "}\n";
// The colour is u_tint alone; adding the varying times 0.0 uses it without changing the result.
const char kFragment[] =
    "#version 120\n"
    "uniform vec4 u_tint;\n"
    "varying vec4 v_colour;\n"
    "void main() { gl_FragColor = u_tint + v_colour * 0.0; }\n";
// Needs no uniform, so a layer can use it without any set-up in the draw code.
const char kGreenFragment[] =
    "#version 120\n"
    "varying vec4 v_colour;\n"
    "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0) + v_colour * 0.0; }\n";
// Fails to compile on an undeclared name, which the test then looks for in the printed compile
// log.
const char kBrokenFragment[] = "#version 120\nvoid main() { gl_FragColor = undeclared_thing; }\n";

// Slot 2 holds the vertex source and slot 3 the fragment source. A null pointer leaves its slot
// unset, which is how a shader with nothing for this target is made.
zvtools::ShaderDef Shader(const std::string& name, const char* vertex, const char* fragment) {
    zvtools::ShaderDef s;
    s.name = name;
    if (vertex != nullptr) s.sources[2] = std::string(vertex);
    if (fragment != nullptr) s.sources[3] = std::string(fragment);
    s.attributes = {"in_Position", "in_Colour"};
    return s;
}

// The frame may be read only when loaded is true, so the tests assert that before they look at
// pixels.
struct Played {
    RunResult run;
    Frame frame;
    bool loaded = false;
};

// The order of the four shaders fixes the handles the tests use: 0 tints, 1 does not compile, 2
// has no sources and 3 paints green. Adding one anywhere but at the end shifts those numbers.
Played PlayShaderGame(const std::string& draw, const std::string& create, int major = 1) {
    zvtools::DataFileWriter w;
    auto& shaders = w.Chunk<zvtools::ShaderChunk>().shaders;
    shaders.push_back(Shader("sh_tint", kVertex, kFragment));
    shaders.push_back(Shader("sh_broken", kVertex, kBrokenFragment));
    shaders.push_back(Shader("sh_other_target", nullptr, nullptr));
    shaders.push_back(Shader("sh_green", kVertex, kGreenFragment));
    DrawGame(w, ".var instance u\n" + draw, create, major);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    // Made before the run, since the runner is told to put its captured frame there.
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    Played p;
    p.run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    // Read while the sandbox still exists; the picture is then returned by value along with the
    // run's output.
    p.loaded = p.frame.Load(capture + "/frame_1.pam");
    return p;
}

TEST(Shaders, UniformColourThenDefaultDrawing) {
    // Draw colours have red in the low byte, so 0x0000FF here is the 0xFF0000 that Rgb returns
    // below. The left half, x 0 to 63, is painted with the uniform set to green, and the right
    // half, from 64 on, after shader_reset. The colour is set once, so red on the right also shows
    // that the shader left it alone.
    const std::string draw = Call("draw_set_colour", {Num(0x0000FF)}) +  // red
                             Call("shader_set", {Num(0)}) +
                             Store("self.u", "shader_get_uniform", {Num(0), Text("u_tint")}) +
                             Call("shader_set_uniform_f", {Var("self.u"), Num(0), Num(1), Num(0), Num(1)}) +
                             Call("draw_rectangle", {Num(0), Num(0), Num(63), Num(127), Num(0)}) +
                             Call("shader_reset", {}) +
                             Call("draw_rectangle", {Num(64), Num(0), Num(127), Num(127), Num(0)});
    // Handle 7 is beyond the table of four, so shader_set must complain, and the line after it
    // shows that the code went on.
    const std::string create = Print("shader_is_compiled", {Num(0)}) + Print("shader_is_compiled", {Num(1)}) +
                               Print("shader_is_compiled", {Num(2)}) + Print("shader_get_name", {Num(1)}) +
                               Print("shader_current", {}) + Call("shader_set", {Num(7)}) +
                               snippets::Say("still running");
    const Played p = PlayShaderGame(draw, create);
    ASSERT_FALSE(p.run.timedOut);
    // Sanitizer builds name themselves in their reports on the error stream, so such a report
    // fails the test even when the picture is right.
    EXPECT_EQ(p.run.errors.find("Sanitizer"), std::string::npos) << p.run.errors;
    ASSERT_TRUE(p.loaded) << p.run.output << p.run.errors;
    EXPECT_EQ(p.frame.Rgb(10, 60), 0x00FF00u) << "drawn with the shader's uniform\n" << p.run.output;
    EXPECT_EQ(p.frame.Rgb(100, 60), 0xFF0000u) << "drawn with the draw colour after shader_reset\n" << p.run.output;

    const std::string& out = p.run.output;
    EXPECT_NE(out.find("Error compiling shader:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("undeclared_thing"), std::string::npos) << "the compile log is printed\n" << out;
    EXPECT_NE(out.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_other_target\":\n"),
              std::string::npos)
        << out;
    // Compiled: 1 for the tint shader, 0 for the broken one and 0 for the one without sources. The
    // broken shader still has its name, and no shader is current yet, hence -1.
    EXPECT_NE(out.find("1\n0\n0\nsh_broken\n-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Illegal shader handle"), std::string::npos) << out;
    EXPECT_NE(out.find("still running\n"), std::string::npos) << out;
}

// A layer's shader is a game shader by its table index: the instance's draw
// on that layer comes out in the shader's colour.
TEST(Shaders, ALayerShaderDrawsItsInstances) {
    // The draw code asks for red and selects no shader, so green can only come from the layer.
    const std::string draw = Call("draw_set_colour", {Num(0x0000FF)}) +  // red
                             Call("draw_rectangle", {Num(0), Num(0), Num(127), Num(127), Num(0)});
    // The instance adds itself to a new layer that has shader 3, sh_green. The .var lines declare
    // the names before the calls that use them.
    const std::string create = ".var builtin id\n.var instance l\n" + Store("self.l", "layer_create", {Num(0)}) +
                               Call("layer_shader", {Var("self.l"), Num(3)}) +
                               Call("layer_add_instance", {Var("self.l"), Var("self.id")});
    // Major version 2 is passed for the layer functions; the other test keeps the default of 1.
    const Played p = PlayShaderGame(draw, create, 2);
    ASSERT_FALSE(p.run.timedOut);
    ASSERT_TRUE(p.loaded) << p.run.output << p.run.errors;
    EXPECT_EQ(p.frame.Rgb(60, 60), 0x00FF00u) << "drawn with the layer's shader\n" << p.run.output;
}

}  // namespace

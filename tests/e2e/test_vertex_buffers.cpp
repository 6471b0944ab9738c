// Vertex formats and vertex buffers through the real runner on the X server:
// a triangle submitted from a buffer and from a frozen copy draws the same
// pixels, large buffers go to the batch in whole-primitive chunks, the
// format and buffer builtins report misuse and go on, buffer copies keep the
// bytes, and a half-written vertex at vertex_end stops the game.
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

// Runs body `count` times with the variable counting from 0.
std::string Loop(const std::string& variable, int count, const std::string& body, const std::string& label) {
    // The test sits after the body, so the body runs once even for a count of 0. The label goes
    // into the assembly as given, so two loops in one piece of code need different labels.
    return "push.i 0\nconv.i.v\npop.v.v " + variable + "\n" + label + ":\n" + body + snippets::Bump(variable) +
           "push.v " + variable + "\npush.i " + std::to_string(count) + "\nset.i.v lt\nbt " + label + "\n";
}

// Three vertices of a green triangle with its corner at (x, 10).
std::string Triangle(const std::string& buffer, int x) {
    // The code relies on self.f already holding a finished format with a position and then a
    // colour, the order in which each vertex is written below.
    std::string code = Call("vertex_begin", {Var(buffer), Var("self.f")});
    // For x = 10 the corners are (10, 10), (50, 10) and (10, 50): a right angle at the top left
    // with legs of 40 pixels.
    for (auto corner : {std::pair<int, int>{x, 10}, {x + 40, 10}, {x, 50}}) {
        code += Call("vertex_position", {Var(buffer), Num(corner.first), Num(corner.second)});
        // Pure green reads the same whether red or blue comes first, so the pixel check does not
        // depend on the channel order.
        code += Call("vertex_colour", {Var(buffer), Num(0x00FF00), Num(1)});
    }
    return code + Call("vertex_end", {Var(buffer)});
}

// A file that cannot be opened gives an empty string, so a missing log shows up as failed
// expectations in the caller.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(VertexBuffers, SubmitFrozenAndChunked) {
    // Both pieces of code use these instance variables, so the declaration is put in front of each
    // of them.
    const std::string vars = ".var instance f, a, b, big, i\n";
    // The format is ended before any vertex_begin uses it, and b is frozen only after its
    // vertex_end. All 20000 vertices of big lie at (0, 0), so its triangles have no area and
    // cannot paint over the pixels checked later.
    std::string create = vars + Call("vertex_format_begin", {}) + Call("vertex_format_add_position", {}) +
                         Call("vertex_format_add_colour", {}) + Store("self.f", "vertex_format_end", {}) +
                         Print("string", {Var("self.f")}) + Store("self.a", "vertex_create_buffer", {}) +
                         Store("self.b", "vertex_create_buffer", {}) + Triangle("self.a", 10) +
                         Triangle("self.b", 74) + Call("vertex_freeze", {Var("self.b")}) +
                         Print("vertex_get_number", {Var("self.a")}) + Print("vertex_get_number", {Var("self.b")}) +
                         Store("self.big", "vertex_create_buffer", {}) +
                         Call("vertex_begin", {Var("self.big"), Var("self.f")}) +
                         Loop("self.i", 20000,
                              Call("vertex_position", {Var("self.big"), Num(0), Num(0)}) +
                                  Call("vertex_colour", {Var("self.big"), Num(0xFFFFFF), Num(1)}),
                              "fill") +
                         Call("vertex_end", {Var("self.big")}) + Print("vertex_get_number", {Var("self.big")});
    // The second argument is the primitive kind that the draw log repeats: 4 is a triangle list, 5
    // a strip. The large buffer is submitted as both, to compare a list that can be split with a
    // strip that is too long.
    const std::string draw = vars + Call("vertex_submit", {Var("self.a"), Num(4), Num(-1)}) +
                             Call("vertex_submit", {Var("self.b"), Num(4), Num(-1)}) +
                             Call("vertex_submit", {Var("self.big"), Num(4), Num(-1)}) +
                             Call("vertex_submit", {Var("self.big"), Num(5), Num(-1)});
    zvtools::DataFileWriter w;
    DrawGame(w, draw, create);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    // The capture folder is made before the run that is told to write there; the quotes keep a
    // path with spaces in one piece for the shell.
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult r = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(r.timedOut);
    // Sanitizer reports carry this word, so a memory error fails the test even when the drawing
    // comes out right.
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    // The four prints in order: the format id, the vertex count of a, that of b, which freezing
    // must not change, and that of big.
    EXPECT_NE(r.output.find("16777216\n3\n3\n20000\n"), std::string::npos) << r.output;

    Frame frame;
    ASSERT_TRUE(frame.Load(capture + "/frame_1.pam")) << r.output << r.errors;
    // These columns lie 5 pixels inside the triangles at 10 and 74. For the first, (15, 15) is 5 +
    // 5 = 10 from the corner, under the leg of 40; (45, 45) is 35 + 35 = 70, beyond the slanted
    // edge though still within the bounding square. The second column checks the frozen copy the
    // same way.
    for (int x : {15, 79}) {
        EXPECT_EQ(frame.Rgb(x, 15), 0x00FF00u) << "inside the triangle at x " << x;
        EXPECT_EQ(frame.Rgb(x + 30, 45), 0x000000u) << "outside the triangle at x " << x + 30;
    }
    const std::string log = ReadAll(capture + "/draws.log");
    const std::string layout = "layout 16777216 ";
    // Two floats of position and four bytes of colour make 12 bytes a vertex, so three vertices
    // take 36. The trailing space keeps a longer number such as 360 from matching.
    EXPECT_EQ(CountOf(log, layout + "count 3 texture 0 bytes 36 "), 1) << log;
    // The search starts at the byte count of the unfrozen draw, which comes after that record's
    // layout, so it can only find a later record. If "bytes 36 " is missing, the start is npos and
    // the assertion below fails.
    const size_t frozen = log.find(layout + "count 3 texture ", log.find("bytes 36 "));
    ASSERT_NE(frozen, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find(" bytes ", frozen), 9), " bytes 0 ") << "the frozen copy draws from GL\n" << log;
    // 16383 is 3 * 5461, so no triangle is cut between the chunks. The remaining 20000 - 16383 =
    // 3617 vertices form the second chunk, and 3617 is not itself a multiple of three.
    EXPECT_EQ(CountOf(log, "kind 4 " + layout + "count 16383 "), 1) << log;
    EXPECT_EQ(CountOf(log, "kind 4 " + layout + "count 3617 "), 1) << log;
    // Neighbouring triangles of a strip share vertices, so it cannot be cut at a multiple of three
    // as the list is.
    EXPECT_EQ(CountOf(log, "kind 5 "), 0) << "an oversized strip draws nothing\n" << log;
}

// The common start of the misuse games: format g is position_3d, colour and
// a custom two-float texture coordinate (stride 24); buffer v holds two
// vertices, the first filled out of order.
std::string MisusePrelude() {
    // The list also declares names the prelude leaves unset, such as b1, b2 and v2, because the
    // callers append code that uses them.
    std::string code = ".var instance f, g, v, e, b1, b2, v2, i\n";
    // The second begin must be refused and leave the first format open, as the adds below go into
    // it.
    code += Call("vertex_format_begin", {}) + Call("vertex_format_begin", {});
    // One add more than fits: the caller expects the "Too many elements" message exactly once for
    // 33 adds, so 32 are accepted.
    code += Loop("self.i", 33, Call("vertex_format_add_position", {}), "adds");
    code += Store("self.f", "vertex_format_end", {}) + Print("string", {Var("self.f")});
    // No format is open any more, so this end is the one that gets reported.
    code += Call("vertex_format_end", {});
    // The stride is 12 bytes of position, 4 of colour and 8 for the two floats. The custom element
    // with type 9 is refused and must add nothing, or the 48 bytes expected for two vertices would
    // not come out.
    code += Call("vertex_format_begin", {}) + Call("vertex_format_add_position_3d", {}) +
            Call("vertex_format_add_colour", {}) + Call("vertex_format_add_custom", {Num(2), Num(5)}) +
            Call("vertex_format_add_custom", {Num(9), Num(1)}) + Store("self.g", "vertex_format_end", {}) +
            Print("string", {Var("self.g")});
    // The request is for 10 bytes, but the size expected in the output is 256.
    code += Store("self.v", "vertex_create_buffer_ext", {Num(10)}) + Print("vertex_get_buffer_size", {Var("self.v")});
    code += Call("vertex_begin", {Var("self.v"), Var("self.g")});
    // Colour comes before position here, against the order of the format, which brings the out of
    // order warning. The bytes must still land in their declared places.
    code += Call("vertex_colour", {Var("self.v"), Num(0x123456), Num(0.5)}) +
            Call("vertex_position_3d", {Var("self.v"), Num(1), Num(2), Num(3)}) +
            Call("vertex_texcoord", {Var("self.v"), Num(0.25), Num(0.75)});
    // This vertex follows the declared order, so the warning must not appear a second time.
    code += Call("vertex_position_3d", {Var("self.v"), Num(4), Num(5), Num(6)}) +
            Call("vertex_colour", {Var("self.v"), Num(0xABCDEF), Num(1)}) +
            Call("vertex_texcoord", {Var("self.v"), Num(1), Num(0)});
    code += Call("vertex_end", {Var("self.v")}) + Print("vertex_get_number", {Var("self.v")});
    // The buffer e stays empty and is never begun here; the misuse cases need it in that state.
    code += Store("self.e", "vertex_create_buffer", {});
    return code;
}

// The draw code is empty, so everything under test runs once, in the create code.
RunResult PlayCreate(const std::string& code) {
    zvtools::DataFileWriter w;
    DrawGame(w, "", code);
    return snippets::Play(w);
}

TEST(VertexBuffers, MisuseIsReportedAndCopiesKeepTheBytes) {
    std::string code = MisusePrelude();
    // Copies out and back in keep every byte.
    code += Store("self.b1", "buffer_create_from_vertex_buffer", {Var("self.v"), Num(1), Num(1)}) +
            Print("buffer_get_size", {Var("self.b1")});
    // Raw bytes carry no layout, so the format g is needed to turn 48 bytes into 48 / 24 = 2
    // vertices.
    code += Store("self.v2", "vertex_create_buffer_from_buffer", {Var("self.b1"), Var("self.g")}) +
            Print("vertex_get_number", {Var("self.v2")});
    // The target starts at 4 bytes and must hold 48 afterwards, so the copy depends on a buffer
    // that grows.
    code += Store("self.b2", "buffer_create", {Num(4), Num(1), Num(1)}) +
            Call("buffer_copy_from_vertex_buffer", {Var("self.v2"), Num(0), Num(2), Var("self.b2"), Num(0)});
    code += Print("buffer_md5", {Var("self.b1"), Num(0), Num(48)}) +
            Print("buffer_md5", {Var("self.b2"), Num(0), Num(48)});
    // Each message of the buffer copies; none of them stops the game.
    code += Call("buffer_create_from_vertex_buffer", {Num(99), Num(1), Num(1)}) +
            Call("buffer_create_from_vertex_buffer", {Var("self.v"), Num(1), Num(0)}) +
            Call("buffer_create_from_vertex_buffer_ext", {Var("self.v"), Num(1), Num(1), Num(0), Num(0)}) +
            Call("buffer_create_from_vertex_buffer_ext", {Var("self.v"), Num(1), Num(1), Num(2), Num(1)}) +
            Call("buffer_copy_from_vertex_buffer", {Var("self.v"), Num(0), Num(1), Num(99), Num(0)}) +
            Call("buffer_create_from_vertex_buffer", {Var("self.e"), Num(1), Num(1)});
    // Freezing comes last because a frozen buffer refuses to be copied out; the copy into b2 above
    // needs v2 unfrozen.
    code += Call("vertex_freeze", {Var("self.v2")}) +
            Call("buffer_copy_from_vertex_buffer", {Var("self.v2"), Num(0), Num(1), Var("self.b2"), Num(0)});
    code += snippets::Say("still running");

    const RunResult r = PlayCreate(code);
    ASSERT_FALSE(r.timedOut);
    const std::string& out = r.output;
    for (const char* message : {
             "vertex_format_begin(): Can't start a new format, still creating another one.",
             "vertex_format_add_position(): Too many elements",
             "vertex_format_end(): Can't end format, you haven't started one yet.",
             "vertex_format_add_custom(): illegal types",
             "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order "
             "as format declaration\n",
             "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
             "buffer_create_from_vertex_buffer: Illegal alignment size",
             "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.",
             "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.",
             "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index",
             "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.",
             "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.",
         }) {
        // Each message is searched for on its own, so their order in the output is not checked.
        EXPECT_NE(out.find(message), std::string::npos) << message << "\n" << out;
    }
    EXPECT_EQ(CountOf(out, "Too many elements"), 1) << out;
    EXPECT_EQ(CountOf(out, "out of order"), 1) << out;
    EXPECT_NE(out.find("16777216\n"), std::string::npos) << out;
    EXPECT_NE(out.find("16777217\n256\n"), std::string::npos) << "format id, capacity\n" << out;
    // The warning is raised between printing the capacity and the vertex count, so these numbers
    // are matched apart from the pair above.
    EXPECT_NE(out.find("\n2\n48\n2\n"), std::string::npos) << "vertices, copied bytes, vertices again\n" << out;
    const size_t at = out.find("\n2\n48\n2\n");
    // The expectation above does not end the test, and with npos the offset would wrap round and
    // compare unrelated text.
    if (at != std::string::npos) {
        // The matched text is 8 characters long, so the rest starts at the first checksum. Each
        // one is 32 hex digits and a newline, hence the steps of 33.
        const std::string rest = out.substr(at + 8);
        EXPECT_EQ(rest.substr(0, 33), rest.substr(33, 33)) << "both copies hold the same bytes\n" << out;
    }
    EXPECT_NE(out.find("still running\n"), std::string::npos) << out;
}

// Misuse reported as fatal: the message with its fatal header; the misuse
// raised as an error also leaves the code, so nothing after it runs.
TEST(VertexBuffers, FatalMisuseEndsTheGame) {
    struct Case {
        const char* name;
        std::string code;
        const char* message;
        bool stops;  // raised as an error that leaves the event; else a fatal report
    };
    // Every case is appended to the prelude and can use its g, v and e. Each needs a game of its
    // own, since one fatal misuse would hide the next.
    const std::vector<Case> cases = {
        {"position written twice",
         Call("vertex_begin", {Var("self.e"), Var("self.g")}) +
             Call("vertex_position_3d", {Var("self.e"), Num(1), Num(2), Num(3)}) +
             Call("vertex_position_3d", {Var("self.e"), Num(1), Num(2), Num(3)}),
         "VERTEX BUILDER: element already written, must write the whole vertex first\n", false},
        {"two-float position in a three-float format",
         Call("vertex_begin", {Var("self.e"), Var("self.g")}) + Call("vertex_position", {Var("self.e"), Num(1), Num(2)}),
         "VERTEX BUILDER: Vertex format does not contain selected type.\n", false},
        {"half-written vertex at the end",
         Call("vertex_begin", {Var("self.e"), Var("self.g")}) +
             Call("vertex_position_3d", {Var("self.e"), Num(1), Num(2), Num(3)}) + Call("vertex_end", {Var("self.e")}),
         "Must finish writing vertex before end.", true},
        {"from_buffer_ext of no vertices",
         Store("self.b1", "buffer_create", {Num(64), Num(1), Num(1)}) +
             Call("vertex_create_buffer_from_buffer_ext", {Var("self.b1"), Var("self.g"), Num(0), Num(0)}),
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer", false},
        {"frozen buffer drawn as a fan",
         Call("vertex_freeze", {Var("self.v")}) + Call("vertex_submit", {Var("self.v"), Num(6), Num(-1)}),
         "vertex_submit: Primitive type error.", false},
        {"begin with a format that has no elements",
         Call("vertex_format_begin", {}) + Store("self.f", "vertex_format_end", {}) +
             Call("vertex_begin", {Var("self.e"), Var("self.f")}),
         "Illegal vertex format specified", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "before" shows that the prelude's own misuse did not stop the game; "after" shows
        // whether the case's code was left early.
        const RunResult r = PlayCreate(MisusePrelude() + snippets::Say("before") + c.code + snippets::Say("after"));
        ASSERT_FALSE(r.timedOut);
        EXPECT_NE(r.output.find("before\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.stops) {
            EXPECT_EQ(r.output.find("after\n"), std::string::npos) << r.output;
        } else {
            // Here only the fatal header is required; whether "after" was printed is left open.
            EXPECT_NE(r.output.find("FATAL ERROR in"), std::string::npos) << r.output;
        }
    }
}

}  // namespace

// Surfaces driven by game code through the real runner on the tests' X
// server: a surface is made, drawn into, read back, saved as a PNG and
// recorded into a GIF, in an older-format and a newer-format game; bad
// input prints its messages and the game carries on.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

// Wrapping the text in a type keeps an expression, which leaves one value on the stack, apart from
// the plain strings that Store, Drop and Show return, which take that value off again.
struct Arg {
    std::string code;
};
Arg Global(const std::string& name) { return {"push.v global." + name + "\n"}; }
// The text goes between the quotes unescaped, so callers keep quotes and line breaks out of it.
Arg Text(const std::string& text) { return {"push.s \"" + text + "\"\nconv.s.v\n"}; }
// std::to_string writes six decimals, so 8 becomes "push.d 8.000000" and finer fractions would be
// rounded away.
Arg Number(double d) { return {"push.d " + std::to_string(d) + "\nconv.d.v\n"}; }
Arg CallOf(const std::string& name, std::initializer_list<Arg> args) {
    std::string code;
    std::vector<Arg> in(args);
    // Arguments are pushed last first, so the first one ends on top of the stack:
    // surface_create(8, 4) pushes 4, then 8, then calls with a count of 2.
    for (auto it = in.rbegin(); it != in.rend(); ++it) code += it->code;
    return {code + "call.i " + name + ", " + std::to_string(in.size()) + "\n"};
}
std::string Store(const std::string& global, const Arg& value) {
    return value.code + "pop.v.v global." + global + "\n";
}
// A call leaves its result on the stack even when nobody wants it; popping it keeps the stack
// level from one statement to the next.
std::string Drop(const Arg& value) { return value.code + "popz.v\n"; }
std::string Show(const Arg& value) { return Drop(CallOf("show_debug_message", {value})); }

// A file that is not there reads as an empty string, so it is the caller's content check that
// fails.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The room's creation code of both games; the GIF builtins exist only in
// newer-format games.
std::string SurfaceCode(bool gif) {
    std::string code;
    code += Store("s", CallOf("surface_create", {Number(8), Number(4)}));
    code += Show(CallOf("surface_get_width", {Global("s")}));
    code += Show(CallOf("surface_set_target", {Global("s")}));
    code += Drop(CallOf("draw_clear", {Number(0x0000FF)}));  // red
    code += Show(CallOf("surface_get_target", {}));
    code += Show(CallOf("surface_reset_target", {}));
    // (7, 3) is the last pixel of the 8 x 4 surface, so the value shows that the clear reached the
    // far corner. Red sits in the low byte of a colour, hence 255.
    code += Show(CallOf("surface_getpixel", {Global("s"), Number(7), Number(3)}));
    code += Drop(CallOf("surface_save", {Global("s"), Text("shots/surface.png")}));
    if (gif) {
        code += Store("g", CallOf("gif_open", {Number(8), Number(4)}));
        // The frame is taken from the surface while it still holds the red clear.
        code += Drop(CallOf("gif_add_surface", {Global("g"), Global("s"), Number(5), Number(0), Number(0), Number(0)}));
        code += Show(CallOf("gif_save", {Global("g"), Text("rec.gif")}));
    }
    // Bad input: each prints its message and the game goes on.
    code += Show(CallOf("surface_create", {Number(-5), Number(10)}));
    // No surface was created under this id, which brings up the "non-existing surface" message.
    code += Drop(CallOf("draw_surface", {Number(9999), Number(0), Number(0)}));
    // The path climbs out of the game's own save folder, so the save must fail with its message.
    code += Drop(CallOf("surface_save", {Global("s"), Text("../outside.png")}));
    if (gif) code += Show(CallOf("gif_open", {Number(0), Number(0)}));
    // Freed last, because both saves and the GIF frame above read the surface.
    code += Drop(CallOf("surface_free", {Global("s")}));
    code += Show(CallOf("surface_exists", {Global("s")}));
    // The test looks for this line first: it shows that the code ran to its end past the bad
    // calls.
    code += Show(Text("done"));
    return code + "exit.i\n";
}

// The sandbox belongs to the caller, who reads the saved files from its home folder after the run.
RunResult PlaySurfaceGame(RunnerSandbox& sandbox, int majorVersion, const std::string& project) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = uint32_t(majorVersion);
    w.Header().windowWidth = 64;
    w.Header().windowHeight = 48;
    w.Header().projectName = project;
    w.Header().roomOrder.push_back(0);
    std::string error;
    zvtools::RoomEntry room;
    room.name = "rm_surfaces";
    // The code is chosen by the same version that goes into the header, so the GIF builtins appear
    // only in the game of major version 2.
    room.creationCode = w.AddCode("qxl_Room_rm_surfaces_Create", SurfaceCode(majorVersion > 1), &error);
    EXPECT_GE(room.creationCode, 0) << error;
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    return sandbox.Run({"-headless"}, 60);
}

TEST(SurfaceGames, SurfacesWorkInBothFormats) {
    for (int major : {1, 2}) {
        SCOPED_TRACE("major version " + std::to_string(major));
        RunnerSandbox sandbox;
        const std::string project = "surfaces" + std::to_string(major);
        const RunResult r = PlaySurfaceGame(sandbox, major, project);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
        // Recording the failure and moving on lets the other format still be tested; an ASSERT
        // here would leave the whole test.
        if (r.output.find("done\n") == std::string::npos) {
            ADD_FAILURE() << r.output << r.errors;
            continue;
        }
        // In order: width 8, surface_set_target 1, the current target's id 0, surface_reset_target
        // 1, and the pixel 255.
        const std::string expected = "8\n1\n0\n1\n255\n";
        EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
        // The failed surface_create prints -1. In the newer format the 0 of gif_save comes right
        // before it; the older format makes no GIF calls, so the pixel's 255 does.
        EXPECT_NE(r.output.find(major > 1 ? "\n0\n-1\n" : "\n255\n-1\n"), std::string::npos)
            << "gif_save, then surface_create(-5, 10)\n"
            << r.output;
        EXPECT_NE(r.output.find("Trying to use non-existing surface."), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("could not be opened for writing"), std::string::npos) << r.output;
        if (major > 1) {
            EXPECT_NE(r.output.find("gif_open: must specify dimensions for gif"), std::string::npos) << r.output;
        }
        // The project name set in the header names the folder that the game's files are saved in,
        // so each format has its own.
        const std::string area = sandbox.Home() + "/.config/" + project + "/";
        png_image image{};
        // libpng's simplified reader wants the struct zeroed and its version set before the first
        // call.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (area + "shots/surface.png").c_str())) << area;
        // Asking for RGBA makes libpng convert to four bytes a pixel, whatever layout the file
        // has, so one uint32_t holds one pixel.
        image.format = PNG_FORMAT_RGBA;
        // Sized from the file's own dimensions, so an image of the wrong size fails the checks
        // below without overrunning the buffer.
        std::vector<uint32_t> pixels(size_t(image.width) * image.height);
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.height, 4u);
        // The bytes FF 00 00 FF (red, opaque) read as a little-endian word.
        EXPECT_EQ(pixels[0], 0xFF0000FFu);
        EXPECT_EQ(pixels.back(), 0xFF0000FFu);
        if (major > 1) {
            const std::string gif = ReadAll(area + "rec.gif");
            EXPECT_EQ(gif.substr(0, 6), "GIF89a");
            // The name of the application extension that makes an animated GIF loop.
            EXPECT_NE(gif.find("NETSCAPE2.0"), std::string::npos);
        }
    }
}

}  // namespace

// The sprite and background resource builtins through the real runner on the
// tests' X server: queries report the game data's values and -1 once the
// resource is deleted; sprites added from image strips, saved back as PNG
// files of the save area, and the argument layouts chosen by the count
// received; the order of the assign and merge checks; box and precise
// changes reaching the instances that show the sprite; a copy of a sprite
// held shrunk on its page drawing at full size.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "lib/vector_data.h"
#include "lib/skeleton_data.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using drawtest::Call;
using drawtest::Num;
using drawtest::Print;
using drawtest::Store;
using drawtest::Text;
using drawtest::Var;
using zvtools::DataFileWriter;

// A one-room game whose driver object runs `code` in its Create event and
// then ends the game. Objects added before this call are placed first.
void DriverGame(DataFileWriter& w, const std::string& code, int major,
                std::vector<zvtools::RoomInstanceEntry> placed = {}) {
    w.Header().majorVersion = uint32_t(major);
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef driver;
    driver.name = "obj_driver";
    driver.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_driver_Create_0",
                                           code + snippets::Call("game_end", {}))}};
    const int index = zvtools::AddObject(w, driver);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.width = 128;
    room.height = 128;
    placed.push_back(snippets::Placed(index, 100050));
    room.instances = placed;
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

RunResult PlayGame(DataFileWriter& w, RunnerSandbox& sandbox, const std::vector<std::string>& env = {}) {
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({}, 60, env);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

// The printed lines between the markers "<<" and ">>", each runtime error
// reduced to its message line.
std::string Block(const RunResult& r) {
    const size_t from = r.output.find("<<\n"), to = r.output.find(">>\n");
    if (from == std::string::npos || to == std::string::npos || to < from) return "(no block)\n" + r.output;
    std::istringstream in(r.output.substr(from + 3, to - from - 3));
    std::string kept, line;
    bool inReport = false;
    while (std::getline(in, line)) {
        if (line.rfind("ERROR!!! ::", 0) == 0) inReport = true;
        if (line.rfind("called from", 0) == 0) inReport = false;
        if (line.empty() || line.rfind("called from", 0) == 0) continue;
        // The report's frame: header, place and rules around the message.
        if (inReport && (line.rfind("ERROR", 0) == 0 || line.rfind("action number", 0) == 0 ||
                         line.rfind("of ", 0) == 0 || line.rfind("for object", 0) == 0 ||
                         line.rfind("at qxl_", 0) == 0 || line[0] == '#' || line[0] == '-')) {
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A PNG of the save area as RGBA words; empty when it cannot be read.
std::vector<uint32_t> ReadPng(const std::string& path, unsigned* width, unsigned* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

std::string SaveArea(const RunnerSandbox& sandbox) { return sandbox.Home() + "/.config/Project/"; }

// One page entry of a 1 x 1 region (queries never read its texels).
int Page(DataFileWriter& w) { return zvtools::AddPageEntry(w, {}); }

// Sprites of the game data: 0 a precise strip with a manual box, 1 an empty
// slot, 2 a full-image box, 3 a vector and 4 a skeleton sprite.
void QuerySprites(DataFileWriter& w) {
    const int page = Page(w);
    zvtools::SpriteDef a;
    a.name = "spr_a";
    a.width = 10;
    a.height = 4;
    a.bboxLeft = 1, a.bboxTop = 0, a.bboxRight = 8, a.bboxBottom = 3;
    a.bboxMode = 2;
    a.collisionKind = 1;
    a.xOrigin = 3, a.yOrigin = 1;
    a.frames = {page, page, page};
    zvtools::AddSprite(w, a);
    zvtools::AddAbsentSprite(w);
    zvtools::SpriteDef b;
    b.name = "spr_b";
    b.width = b.height = 6;
    b.bboxRight = b.bboxBottom = 5;
    b.transparent = false, b.smooth = true, b.preload = false;
    b.bboxMode = 1;
    b.collisionKind = 0;
    b.frames = {page};
    zvtools::AddSprite(w, b);
    for (int kind : {1, 2}) {
        zvtools::SpriteDef typed;
        typed.name = kind == 1 ? "spr_vector" : "spr_skeleton";
        typed.width = typed.height = 4;
        typed.typedKind = kind;
        // Typed records must hold their data: a broken one ends the game.
        if (kind == 1) {
            zvtools::VectorDataDef square;
            square.maxX = square.maxY = 80;
            square.items = {zvtools::VectorSolidShape(1, 0xFF0000FFu, {zvtools::VectorSquare(0, 0, 80)})};
            zvtools::VectorFrameDef frame;
            frame.bounds[1] = frame.bounds[3] = 80;
            frame.objects.emplace_back();
            square.frames = {frame};
            typed.vectorData = zvtools::EncodeVectorData(square);
        }
        if (kind == 2) typed.skeletonRecord = zvtools::EncodeSkeletonRecord(0, R"({"bones": [{"name": "root"}]})", "", {});
        zvtools::AddSprite(w, typed);
    }
}

const char* const kSpriteQueries[] = {
    "sprite_exists",        "sprite_get_name",       "sprite_name",          "sprite_get_number",
    "sprite_get_width",     "sprite_get_height",     "sprite_get_xoffset",   "sprite_get_yoffset",
    "sprite_get_transparent", "sprite_get_smooth",   "sprite_get_preload",   "sprite_get_precise",
    "sprite_get_bbox_mode", "sprite_get_bbox_left",  "sprite_get_bbox_right", "sprite_get_bbox_top",
    "sprite_get_bbox_bottom"};
const char* const kBackgroundQueries[] = {"background_exists",      "background_get_name",
                                          "background_name",        "background_get_width",
                                          "background_get_height",  "background_get_transparent",
                                          "background_get_smooth",  "background_get_preload"};

template <size_t N>
std::string Queries(const char* const (&names)[N], int index) {
    std::string code;
    for (const char* name : names) code += Print(name, {Num(index)});
    return code;
}

TEST(SpriteBuiltins, QueriesReportTheGameDataUntilDeleted) {
    DataFileWriter w;
    QuerySprites(w);
    zvtools::PageEntryDef wide;
    wide.width = wide.cropWidth = wide.uncroppedWidth = 12;
    wide.height = wide.cropHeight = wide.uncroppedHeight = 5;
    zvtools::BackgroundDef bg;
    bg.name = "bg_a";
    bg.transparent = true, bg.smooth = false, bg.preload = true;
    bg.pageEntry = zvtools::AddPageEntry(w, wide);
    zvtools::AddBackground(w, bg);
    std::string code = snippets::Say("<<") + Queries(kSpriteQueries, 0) + Queries(kSpriteQueries, 2) +
                       Queries(kBackgroundQueries, 0) + snippets::Say("deleted");
    code += Print("sprite_delete", {Num(0)}) + Print("sprite_delete", {Num(0)}) + Queries(kSpriteQueries, 0) +
            Print("sprite_get_width", {Num(1)}) + Print("background_delete", {Num(0)}) +
            Print("background_delete", {Num(0)}) + Queries(kBackgroundQueries, 0);
    // Playback speed exists in new-format games only.
    code += snippets::Say("speed") + Print("sprite_get_speed", {Num(3)}) + Call("sprite_set_speed", {Num(3), Num(12.5), Num(1)}) +
            Print("sprite_get_speed", {Num(3)}) + Print("sprite_get_speed_type", {Num(3)}) +
            Print("sprite_get_speed", {Num(99)}) + snippets::Say(">>");
    DriverGame(w, code, 2);
    RunnerSandbox sandbox;
    const RunResult r = PlayGame(w, sandbox);
    const std::string expected =
        // spr_a: exists, names, frames, size, origin, flags, box mode and box
        "1\nspr_a\nspr_a\n3\n10\n4\n3\n1\n1\n0\n1\n1\n2\n1\n8\n0\n3\n"
        // spr_b: no transparency, smooth, not preloaded, box kind, full-image box
        "1\nspr_b\nspr_b\n1\n6\n6\n0\n0\n0\n1\n0\n0\n1\n0\n5\n0\n5\n"
        // bg_a: size from its page entry
        "1\nbg_a\nbg_a\n12\n5\n1\n0\n1\n"
        "deleted\n1\n-1\n"
        "0\n<undefined>\n<undefined>\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n"
        "-1\n"                                                   // the empty slot
        "1\nTrying to delete non-existing background.\n0\n"  // background deleted, then missing
        "0\n<undefined>\n<undefined>\n-1\n-1\n-1\n-1\n-1\n"
        "speed\n30\n12.50\n1\nSprite id 99 not found\n-1\n";
    EXPECT_EQ(Block(r), expected) << r.output << r.errors;
}

TEST(SpriteBuiltins, AssignMergeAndDuplicateRefuseInTheirOrder) {
    DataFileWriter w;
    QuerySprites(w);
    // Vector 3, skeleton 4, a bitmap sprite of the game data 0, missing 99.
    struct Row {
        const char* call;
        int destination, source;
    };
    const Row rows[] = {
        {"sprite_assign", 99, 3}, {"sprite_assign", 3, 4}, {"sprite_assign", 4, 3}, {"sprite_assign", 4, 0},
        {"sprite_assign", 0, 4},  {"sprite_merge", 3, 99}, {"sprite_merge", 3, 4},  {"sprite_merge", 4, 3},
        {"sprite_merge", 4, 0},   {"sprite_merge", 0, 4},  {"sprite_merge", 0, 2},
    };
    std::string code = snippets::Say("<<");
    for (const Row& row : rows) code += Call(row.call, {Num(row.destination), Num(row.source)});
    code += Print("sprite_duplicate", {Num(3)}) + Print("sprite_duplicate", {Num(4)}) +
            Print("sprite_duplicate", {Num(99)}) + Print("sprite_get_number", {Num(2)}) + snippets::Say(">>");
    DriverGame(w, code, 2);
    RunnerSandbox sandbox;
    const RunResult r = PlayGame(w, sandbox);
    // Each row meets two faults; only the first check speaks.
    EXPECT_EQ(Block(r),
              "Cannot assign to or from non-existing sprite\n"
              "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite\n"
              "sprite_assign: not supported for vector sprites - source sprite is a vector sprite\n"
              "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite\n"
              "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite\n"
              "Cannot merge to or from non-existing sprite\n"
              "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite\n"
              "sprite_merge: not supported for vector sprites - source sprite is a vector sprite\n"
              "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite\n"
              "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite\n"
              "sprite_merge() requires the destination sprite to have been duplicated\n"
              // Refused copies leave the result untouched (the call's 0); a
              // missing sprite gives -1; the refused merge left sprite 2 alone.
              "sprite_duplicate: not supported for vector sprites\n0\n"
              "sprite_duplicate: not supported for skeleton based sprites\n0\n"
              "-1\n1\n")
        << r.output;
}

// A 130 x 32 strip: red = x, green = 7y, blue 200, opaque.
std::vector<uint8_t> StripPixels() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 130; ++x) pixels.insert(pixels.end(), {uint8_t(x), uint8_t(7 * y), 200, 255});
    }
    return pixels;
}
uint32_t StripWord(int x, int y) { return uint32_t(x) | uint32_t(7 * y) << 8 | 200u << 16 | 0xFF000000u; }

TEST(SpriteBuiltins, AddedStripsSaveBackAsPngFiles) {
    DataFileWriter w;
    QuerySprites(w);  // five slots: additions start at 5
    const std::string none = Num(0);
    std::string code = snippets::Say("<<");
    code += ".var global a, b\n";
    code += Store("global.a", "sprite_add", {Text("strip.png"), Num(4), none, none, none, none});
    code += Print("sprite_add", {Text("missing.png"), Num(4), none, none, none, none});
    code += Print("sprite_add", {Text("corrupt.png"), Num(4), none, none, none, none});
    // Eight arguments: precise and preload from their own arguments.
    code += Store("global.b", "sprite_add",
                  {Text("strip.png"), Num(2), Num(1), none, none, Num(1), Num(3), Num(4)});
    for (const char* name : {"global.a", "global.b"}) {
        code += drawtest::Value("show_debug_message", {Var(name)}) + "popz.v\n";
        for (const char* q : {"sprite_get_number", "sprite_get_width", "sprite_get_height", "sprite_get_precise",
                              "sprite_get_preload", "sprite_get_xoffset", "sprite_get_yoffset"}) {
            code += Print(q, {Var(name)});
        }
    }
    // Seven arguments load precise and preloaded; another count is refused.
    code += snippets::Say("replace");
    code += Print("sprite_replace", {Var("global.b"), Text("strip.png"), Num(1), none, none, none, none});
    code += Print("sprite_get_number", {Var("global.b")}) + Print("sprite_get_width", {Var("global.b")}) +
            Print("sprite_get_precise", {Var("global.b")}) + Print("sprite_get_preload", {Var("global.b")});
    code += Print("sprite_replace", {Var("global.b"), Text("strip.png"), Num(1), none, none, none, none, none});
    code += Print("sprite_replace", {Num(99), Text("strip.png"), Num(1), none, none, none, none});
    code += snippets::Say(">>");
    code += Call("sprite_save", {Var("global.a"), Num(1), Text("frame1.png")});
    code += Call("sprite_save_strip", {Var("global.a"), Text("strip_out.png")});
    // Sprites of the game data have no frame images to save.
    code += Call("sprite_save_strip", {Num(0), Text("data_strip.png")});
    code += Call("sprite_save", {Num(0), Num(0), Text("data_frame.png")});
    DriverGame(w, code, 1);
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/strip.png", [] {
        const auto png = zvtools::EncodeRgbaPng(130, 32, StripPixels());
        return std::string(png.begin(), png.end());
    }());
    sandbox.WriteFile("assets/corrupt.png", std::string("\x89PNG\r\n\x1a\n not an image at all", 29));
    const RunResult r = PlayGame(w, sandbox);
    EXPECT_EQ(Block(r),
              "-1\n-1\n"                         // missing, corrupt
              // Six arguments: not precise (preload is only used for downloads).
              "5\n4\n32\n32\n0\n1\n0\n0\n"
              // The failed adds gave their slot back.
              "6\n2\n65\n32\n1\n1\n3\n4\n"
              "replace\n1\n1\n130\n1\n1\n-1\n-1\n")
        << r.output << r.errors;
    const std::string all = r.output + r.errors;
    EXPECT_EQ(Count(all, "sprite_save_strip() failed - Missing bitmap data"), 1u) << all;
    EXPECT_EQ(Count(all, "sprite_save() failed - no bitmap data available"), 1u) << all;
    EXPECT_FALSE(sandbox.Exists("home/.config/Project/data_strip.png"));
    EXPECT_FALSE(sandbox.Exists("home/.config/Project/data_frame.png"));

    unsigned width = 0, height = 0;
    const std::vector<uint32_t> frame = ReadPng(SaveArea(sandbox) + "frame1.png", &width, &height);
    ASSERT_FALSE(frame.empty()) << all;
    ASSERT_EQ(width, 32u);
    ASSERT_EQ(height, 32u);
    const std::vector<uint32_t> strip = ReadPng(SaveArea(sandbox) + "strip_out.png", &width, &height);
    ASSERT_FALSE(strip.empty()) << all;
    ASSERT_EQ(width, 128u) << "four frames of 32 side by side";
    ASSERT_EQ(height, 32u);
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) wrong += frame[size_t(y) * 32 + x] != StripWord(32 + x, y);
        for (int x = 0; x < 128; ++x) wrong += strip[size_t(y) * 128 + x] != StripWord(x, y);
    }
    EXPECT_EQ(wrong, 0) << "frame1 (0,0) " << std::hex << frame[0] << " strip (127,31) " << strip.back();
}

TEST(SpriteBuiltins, RunTimeBackgroundsAndScreenGrabs) {
    DataFileWriter w;
    const std::string none = Num(0);
    std::string code = snippets::Say("<<");
    code += ".var global c, g\n";
    code += Store("global.c", "background_create_colour", {Num(6), Num(3), Num(0xFF0000)});  // blue
    code += drawtest::Value("show_debug_message", {Var("global.c")}) + "popz.v\n";
    code += Print("background_get_width", {Var("global.c")}) + Print("background_get_preload", {Var("global.c")});
    code += Store("global.g", "background_create_color", {Num(2), Num(2), Num(0), Num(0)});
    code += Print("background_get_preload", {Var("global.g")});
    code += Print("background_create_gradient", {Num(4), Num(4), Num(0), Num(0xFFFFFF), Num(1)});
    // Five arguments: a new background that stays empty.
    code += Store("global.g", "background_create_from_screen", {Num(0), Num(0), Num(8), Num(8), Num(0)});
    code += drawtest::Value("show_debug_message", {Var("global.g")}) + "popz.v\n";
    code += Print("background_exists", {Var("global.g")}) + Print("background_get_width", {Var("global.g")});
    code += Store("global.g", "background_create_from_screen", {Num(0), Num(0), Num(8), Num(4), Num(0), Num(0)});
    code += Print("background_get_width", {Var("global.g")}) + Print("background_get_height", {Var("global.g")});
    code += Print("background_duplicate", {Var("global.c")}) + Print("background_get_width", {Num(5)});
    code += Print("background_duplicate", {Num(99)}) + Print("background_replace", {Num(99), Text("x.png"), Num(0), Num(0)});
    code += Print("background_add_background", {Num(0)});
    // Sprites from the screen: a rectangle past the view still gives a new,
    // empty sprite.
    code += snippets::Say("screen sprites") + ".var global s\n";
    code += Store("global.s", "sprite_create_from_screen", {Num(500), Num(0), Num(8), Num(8), none, none, none, none});
    code += drawtest::Value("show_debug_message", {Var("global.s")}) + "popz.v\n";
    code += Print("sprite_get_number", {Var("global.s")});
    code += Store("global.s", "sprite_create_from_screen", {Num(0), Num(0), Num(8), Num(4), none, none, Num(2), Num(1)});
    code += Print("sprite_get_number", {Var("global.s")}) + Print("sprite_get_width", {Var("global.s")}) +
            Print("sprite_get_height", {Var("global.s")}) + Print("sprite_get_xoffset", {Var("global.s")});
    code += snippets::Say(">>");
    code += Call("background_assign", {Num(99), Var("global.c")});
    code += Call("background_save", {Var("global.c"), Text("colour.png")});
    code += Call("background_save", {Num(99), Text("none.png")});
    DriverGame(w, code, 1);
    RunnerSandbox sandbox;
    const RunResult r = PlayGame(w, sandbox);
    EXPECT_EQ(Block(r),
              "0\n6\n1\n0\n2\n"  // colour: index, width, preloaded; four arguments: preload off; gradient index
              "3\n1\n0\n"        // five arguments: exists, empty
              "8\n4\n"           // six arguments: read from the screen
              "5\n6\n"           // a copy
              "Trying to duplicate non-existing background.\n-1\n"
              "Trying to replace non-existing background.\n0\n"
              "unsupported function-1\n"
              "screen sprites\n0\n0\n"  // an empty sprite
              "1\n8\n4\n2\n")
        << r.output << r.errors;
    const std::string all = r.output + r.errors;
    for (const char* message : {"Error assigning a background.", "Trying to save non-existing background bitmap."}) {
        EXPECT_EQ(Count(all, message), 1u) << message << "\n" << all;
    }
    unsigned width = 0, height = 0;
    const std::vector<uint32_t> saved = ReadPng(SaveArea(sandbox) + "colour.png", &width, &height);
    ASSERT_FALSE(saved.empty()) << all;
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(height, 3u);
    EXPECT_EQ(saved[0], 0xFFFF0000u) << std::hex << saved[0];
    EXPECT_EQ(saved.back(), 0xFFFF0000u);
}

// An 8 x 8 sprite drawn by its box: solid border, hollow inside.
void HollowSprite(DataFileWriter& w) {
    zvtools::SpriteDef s;
    s.name = "spr_hollow";
    s.width = s.height = 8;
    s.bboxRight = s.bboxBottom = 7;
    s.bboxMode = 1;
    s.collisionKind = 0;
    s.frames = {Page(w)};
    s.masks = {zvtools::PackMask(
        {"########", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "########"}, 8)};
    zvtools::AddSprite(w, s);
}

TEST(SpriteBuiltins, ChangedSpritesReachTheirInstances) {
    DataFileWriter w;
    HollowSprite(w);
    zvtools::ObjectDef thing;
    thing.name = "obj_thing";
    thing.sprite = 0;
    const int object = zvtools::AddObject(w, thing);
    auto point = [&](int x, int y) {
        return Print("collision_point", {Num(x), Num(y), Num(object), Num(1), Num(0)});
    };
    std::string code = snippets::Say("<<");
    code += point(24, 24);                                                  // inside the box: hit
    code += Call("sprite_set_precise", {Num(0), Num(1)}) + point(24, 24) + point(20, 20);
    code += Print("sprite_get_precise", {Num(0)});
    code += Call("sprite_set_precise", {Num(0), Num(0)}) + point(24, 24);
    code += point(17, 17) + Call("sprite_set_offset", {Num(0), Num(4), Num(4)}) + point(17, 17);
    code += Call("sprite_set_bbox_mode", {Num(0), Num(2)}) + Call("sprite_set_bbox", {Num(0), Num(0), Num(0), Num(1), Num(1)}) +
            point(19, 19) + point(17, 17);
    code += snippets::Say(">>");
    zvtools::RoomInstanceEntry at = snippets::Placed(object, 100001);
    at.x = at.y = 20;
    DriverGame(w, code, 1, {at});
    RunnerSandbox sandbox;
    const RunResult r = PlayGame(w, sandbox);
    EXPECT_EQ(Block(r),
              "100001\n"                 // box collisions
              "-4\n100001\n1\n"          // precise: the hollow misses, the border hits
              "100001\n"                 // box again
              "-4\n100001\n"             // the origin moves the box up and left
              "-4\n100001\n")            // a manual box of 2 x 2
        << r.output << r.errors;
}

using drawtest::Frame;

TEST(SpriteBuiltins, ACopyOfAShrunkSpriteDrawsAtFullSize) {
    DataFileWriter w;
    // An 8 x 8 page of 4 x 4 quadrants (red, green / blue, white) holding a
    // 16 x 16 sprite at half size.
    std::vector<uint8_t> pixels;
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t* c = colours[(y / 4) * 2 + x / 4];
            pixels.insert(pixels.end(), {c[0], c[1], c[2], 255});
        }
    }
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(8, 8, pixels);
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef half;
    half.width = half.height = 8;
    half.cropWidth = half.cropHeight = half.uncroppedWidth = half.uncroppedHeight = 16;
    zvtools::SpriteDef s;
    s.name = "spr_half";
    s.width = s.height = 16;
    s.bboxRight = s.bboxBottom = 15;
    s.bboxMode = 1;
    s.collisionKind = 0;
    s.transparent = false;
    s.frames = {zvtools::AddPageEntry(w, half)};
    zvtools::AddSprite(w, s);
    // A second copy gets an origin far to its right: drawn at x 250 it shows
    // at x 50, and the culling must follow the moved origin.
    const std::string vars = ".var instance copy, moved\n";
    const std::string create = vars + Store("self.copy", "sprite_duplicate", {Num(0)}) +
                               Store("self.moved", "sprite_duplicate", {Num(0)}) +
                               Call("sprite_set_offset", {Var("self.moved"), Num(200), Num(0)});
    const std::string draw = vars + Call("draw_sprite", {Var("self.copy"), Num(0), Num(10), Num(10)}) +
                             Call("draw_sprite", {Num(0), Num(0), Num(40), Num(10)}) +
                             Call("draw_sprite", {Var("self.moved"), Num(0), Num(250), Num(60)});
    drawtest::DrawGame(w, draw, create);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(run.timedOut);
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << run.output << run.errors;
    struct Probe {
        const char* what;
        int x, y;
        unsigned rgb;
    };
    EXPECT_EQ(f.Rgb(50, 60), 0xFF0000u) << "the moved copy's red quadrant";
    EXPECT_EQ(f.Rgb(58, 68), 0xFFFFFFu) << "the moved copy's white quadrant";
    // The copy at (10, 10) and the original at (40, 10) cover the same 16 x 16.
    for (int left : {10, 40}) {
        const Probe probes[] = {
            {"red quadrant", left, 10, 0xFF0000},
            {"red to its seventh pixel", left + 7, 17, 0xFF0000},
            {"green quadrant", left + 8, 10, 0x00FF00},
            {"blue quadrant", left, 18, 0x0000FF},
            {"white to the last pixel", left + 15, 25, 0xFFFFFF},
            {"nothing right of it", left + 16, 18, 0x000000},
            {"nothing below it", left + 4, 26, 0x000000},
        };
        for (const Probe& p : probes) {
            EXPECT_EQ(f.Rgb(p.x, p.y), p.rgb) << (left == 10 ? "copy: " : "original: ") << p.what << "\n"
                                               << run.output << run.errors;
        }
    }
}

}  // namespace

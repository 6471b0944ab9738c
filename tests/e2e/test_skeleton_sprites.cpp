// Skeleton sprites through the real runner on the tests' X server: a
// ".json"/".atlas"/".png" file set added by sprite_add and a "SPRT" record
// draw the region's texels where the pose puts them; keyed events reach
// Other 59 with their map, Other 58 runs on every pose; the skeleton
// builtins answer on a live skeleton; collisions follow the bounding
// polygons; a broken record is reported and ends the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "lib/skeleton_data.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using drawtest::Call;
using drawtest::Frame;
using drawtest::Num;
using drawtest::Print;
using drawtest::Store;
using drawtest::Text;
using drawtest::Var;
using zvtools::DataFileWriter;

// Root, a child of length 10 at (0, 10) carrying a 16 x 16 region and a
// bounding box of the same square; "spin" turns the child from 0 to 90
// degrees in 1 s with "hit" at 0.5 s.
const char kJson[] = R"({
  "bones": [{"name": "root"}, {"name": "child", "parent": "root", "length": 10, "y": 10}],
  "slots": [{"name": "body", "bone": "child", "attachment": "square"},
            {"name": "hitbox", "bone": "child", "attachment": "box"}],
  "skins": [{"name": "default", "attachments": {
      "body": {"square": {"width": 16, "height": 16}},
      "hitbox": {"box": {"type": "boundingbox", "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}}}}],
  "events": {"hit": {"int": 3, "float": 1.5, "string": "ouch"}},
  "animations": {
    "spin": {"bones": {"child": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
             "events": [{"time": 0.5, "name": "hit"}]},
    "rest": {"bones": {"child": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 0}]}}}
  }
})";

const char kAtlas[] = "hero.png\nsize: 16, 16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                      "square\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n"
                      "  index: -1\n";

std::vector<uint8_t> RedPage() {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;
        pixels[i + 3] = 255;
    }
    return zvtools::EncodeRgbaPng(16, 16, pixels);
}

struct Played {
    RunResult result;
    Frame frame;
    bool loaded = false;
    std::string log;  // draws.log
    std::string all() const { return result.output + result.errors; }
};

// Runs the game with the frame-1 capture and the skeleton files beside it.
Played Play(DataFileWriter& w, bool withFiles = true, const std::string& folder = "") {
    Played run;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    if (withFiles) {
        const std::vector<uint8_t> page = RedPage();
        sandbox.WriteFile("assets/" + folder + "hero.json", kJson);
        sandbox.WriteFile("assets/" + folder + "hero.atlas", kAtlas);
        sandbox.WriteFile("assets/" + folder + "hero.png", std::string(page.begin(), page.end()));
    }
    const std::string capture = sandbox.Folder() + "/capture";
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    run.result = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.errors.find("Sanitizer"), std::string::npos) << run.result.errors;
    run.loaded = run.frame.Load(capture + "/frame_1.pam");
    std::ifstream log(capture + "/draws.log");
    std::stringstream text;
    text << log.rdbuf();
    run.log = text.str();
    return run;
}

std::string SetVar(const std::string& variable, const std::string& value) { return value + "pop.v.v " + variable + "\n"; }

// A one-room game: obj_hero at (64, 64) draws itself; Create runs `create`,
// each Step runs `step` and ends the game at step `frames`; Other 58 counts
// into global.u then runs `update`, Other 59 runs `event`. `others` places still instances of
// obj_other (object 1, the same sprite). Returns obj_hero's index (0).
int HeroGame(DataFileWriter& w, int sprite, const std::string& create, const std::string& step, int frames,
             const std::string& event = "", const std::vector<std::pair<int, int>>& others = {},
             float angle = 0, float imageSpeed = 1, const std::string& update = "") {
    using snippets::Code;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_hero";
    o.sprite = sprite;
    const std::string globals = ".var global f\n.var global u\n.var global s\n.var global m\n.var global l\n"
                                ".var builtin sprite_index, event_data\n";
    const std::string stepCode = globals + snippets::Bump("global.f") + step +
                                 snippets::When("global.f", frames, snippets::Call("game_end", {}), "end_game");
    o.events = {{0, 0, Code(w, "qxl_Object_obj_hero_Create_0",
                            globals + SetVar("global.f", Num(0)) + SetVar("global.u", Num(0)) +
                                SetVar("global.m", Num(-1)) + create)},
                {3, 0, Code(w, "qxl_Object_obj_hero_Step_0", stepCode)},
                {7, 58, Code(w, "qxl_Object_obj_hero_Other_58", globals + snippets::Bump("global.u") + update)},
                {8, 0, Code(w, "qxl_Object_obj_hero_Draw_0", Call("draw_self", {}))}};
    if (!event.empty()) o.events.push_back({7, 59, Code(w, "qxl_Object_obj_hero_Other_59", globals + event)});
    const int index = zvtools::AddObject(w, o);
    zvtools::ObjectDef other;
    other.name = "obj_other";
    other.sprite = sprite;
    const int otherIndex = others.empty() ? -1 : zvtools::AddObject(w, other);
    zvtools::RoomEntry room;
    room.name = "rm_hero";
    room.width = 128;
    room.height = 128;
    room.colour = 0;
    zvtools::RoomInstanceEntry hero = snippets::Placed(index, 100001);
    hero.x = 64;
    hero.y = 64;
    hero.angle = angle;
    hero.imageSpeed = imageSpeed;
    room.instances = {hero};
    int id = 100002;
    for (auto [x, y] : others) {
        zvtools::RoomInstanceEntry e = snippets::Placed(otherIndex, id++);
        e.x = x;
        e.y = y;
        e.imageSpeed = 0;
        room.instances.push_back(e);
    }
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return index;
}

const std::string kAddHero = Store("global.s", "sprite_add", {Text("hero.json"), Num(0), Num(0), Num(0), Num(0), Num(0)}) +
                             SetVar("self.sprite_index", Var("global.s"));

// Frame 0 poses the child at (64, 54) on screen: the square spans x 56..71
// and y 46..61.
void ExpectSquareAtRest(const Played& run) {
    ASSERT_TRUE(run.loaded) << run.all();
    for (int y = 47; y <= 60; ++y)
        for (int x = 57; x <= 70; ++x) ASSERT_EQ(run.frame.Rgb(x, y), 0xFF0000u) << x << "," << y << "\n" << run.all();
    for (auto [x, y] : {std::pair{64, 44}, {64, 64}, {54, 54}, {74, 54}, {64, 70}})
        EXPECT_EQ(run.frame.Rgb(x, y), 0x000000u) << x << "," << y;
    // One textured list of two triangles.
    EXPECT_NE(run.log.find("kind 4 layout 24 count 6"), std::string::npos) << run.log;
}

// The atlas and the page image are read beside the ".json" file, in its
// folder when it has one.
TEST(SkeletonSprites, FileSetDrawsTheRegionWherePosed) {
    for (const std::string folder : {"", "sub/"}) {
        SCOPED_TRACE(folder);
        DataFileWriter w;
        const std::string add =
            Store("global.s", "sprite_add", {Text(folder + "hero.json"), Num(0), Num(0), Num(0), Num(0), Num(0)}) +
            SetVar("self.sprite_index", Var("global.s"));
        HeroGame(w, -1, add, "", 2);
        const Played run = Play(w, true, folder);
        EXPECT_NE(run.result.output.find("First region name: square, x: 0, y: 0\n"), std::string::npos) << run.all();
        EXPECT_NE(run.result.output.find("First page name: hero.png, size: 16, 16\n"), std::string::npos);
        EXPECT_NE(run.result.output.find("Default skin name: default\n"), std::string::npos);
        ExpectSquareAtRest(run);
    }
}

TEST(SkeletonSprites, GameRecordDrawsTheSame) {
    for (uint32_t version : {1u, 2u}) {
        DataFileWriter w;
        zvtools::SpriteDef s;
        s.name = "spr_hero";
        s.width = s.height = 16;
        s.typedKind = 2;
        zvtools::SkeletonPageImage page;
        page.width = page.height = 16;
        page.bytes = RedPage();
        s.skeletonRecord = zvtools::EncodeSkeletonRecord(version, kJson, kAtlas, {page});
        const int sprite = zvtools::AddSprite(w, s);
        HeroGame(w, sprite, "", "", 2);
        const Played run = Play(w, false);
        SCOPED_TRACE(version);
        ExpectSquareAtRest(run);
    }
}

TEST(SkeletonSprites, KeyedEventsReachOther59OncePerLoopAndUpdatesOther58) {
    DataFileWriter w;
    auto field = [](const char* key) {
        return Print("ds_map_find_value", {Var("self.event_data"), Text(key)});
    };
    const std::string event = snippets::Say("event") + field("name") + field("track") + field("integer") +
                              field("float") + field("string") + SetVar("global.m", Var("self.event_data"));
    // The one-second loop takes 60 steps at the sprite's 30 frames a second
    // (0.5 a step): after the second event (frame 91 or so) the map is gone.
    const std::string step = snippets::When("global.f", 100,
                                            Print("ds_exists", {Var("global.m"), Num(1)}) +
                                                Print("string", {Var("global.u")}),
                                            "report");
    HeroGame(w, -1, kAddHero, step, 100, event);
    const Played run = Play(w);
    const std::string lines = snippets::EventLines(run.result.output);
    const std::string one = "event\nhit\n0\n3\n1.50\nouch\n";
    const size_t first = lines.find(one);
    ASSERT_NE(first, std::string::npos) << lines;
    const size_t second = lines.find(one, first + 1);
    EXPECT_NE(second, std::string::npos) << lines;
    EXPECT_EQ(lines.find(one, second + 1), std::string::npos) << lines;
    // ds_exists is false, and Other 58 ran at least on each of the 99 draws.
    const size_t report = lines.find("\n", lines.rfind("ouch\n") + 5);
    ASSERT_NE(report, std::string::npos);
    std::istringstream tail(lines.substr(lines.rfind("ouch\n") + 5));
    int exists = -1, updates = 0;
    tail >> exists >> updates;
    EXPECT_EQ(exists, 0) << lines;
    EXPECT_GE(updates, 99) << lines;
}

// A precise "SPRT" skeleton sprite (index 0) on obj_hero, turned by 45
// degrees and still, and on an obj_other at (74, 64).
TEST(SkeletonSprites, BuiltinsAnswerOnALiveSkeleton) {
    DataFileWriter w;
    zvtools::SpriteDef sprite;
    sprite.name = "spr_hero";
    sprite.typedKind = 2;
    sprite.collisionKind = 1;
    zvtools::SkeletonPageImage page;
    page.width = page.height = 16;
    page.bytes = RedPage();
    sprite.skeletonRecord = zvtools::EncodeSkeletonRecord(2, kJson, kAtlas, {page});
    zvtools::AddSprite(w, sprite);
    // Sprite 1: an 8 x 8 bitmap sprite for attachments made from sprites.
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(8, 8, std::vector<uint8_t>(8 * 8 * 4, 255));
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    whole.width = whole.cropWidth = whole.uncroppedWidth = 8;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 8;
    zvtools::SpriteDef dot;
    dot.name = "spr_dot";
    dot.width = dot.height = 8;
    dot.frames = {zvtools::AddPageEntry(w, whole)};
    zvtools::AddSprite(w, dot);
    const std::string map = SetVar("global.m", "call.i ds_map_create, 0\n");
    const std::string list = SetVar("global.l", "call.i ds_list_create, 0\n");
    auto item = [](int i) { return Print("ds_list_find_value", {Var("global.l"), Num(i)}); };
    auto key = [](const char* k) { return Print("ds_map_find_value", {Var("global.m"), Text(k)}); };
    const std::string create =
        SetVar("global.s", Num(0)) + map + list +
        // Names in data order.
        Call("skeleton_animation_list", {Var("global.s"), Var("global.l")}) + item(0) + item(1) +
        Call("ds_list_clear", {Var("global.l")}) + Call("skeleton_bone_list", {Var("global.s"), Var("global.l")}) +
        item(0) + item(1) + Call("ds_list_clear", {Var("global.l")}) +
        Call("skeleton_slot_list", {Var("global.s"), Var("global.l")}) + item(0) + item(1) +
        // Animation, tracks and durations (the room runs 60 frames a second).
        Print("skeleton_animation_get", {}) + Print("skeleton_animation_set", {Text("rest")}) +
        Print("skeleton_animation_get", {}) + Print("skeleton_animation_set_ext", {Text("spin"), Num(2)}) +
        Print("skeleton_animation_get_ext", {Num(2)}) + Print("skeleton_animation_get_duration", {Text("rest")}) +
        Print("skeleton_animation_get_frames", {Text("rest")}) +
        Print("skeleton_animation_get_duration", {Text("nope")}) + Call("skeleton_animation_clear", {Num(2)}) +
        Print("skeleton_animation_get_ext", {Num(2)}) + Print("skeleton_animation_set", {Text("spin")}) +
        // Bone data round trip.
        Print("skeleton_bone_data_get", {Text("child"), Var("global.m")}) + key("length") + key("y") + key("parent") +
        Call("ds_map_replace", {Var("global.m"), Text("x"), Num(5)}) +
        Print("skeleton_bone_data_set", {Text("child"), Var("global.m")}) +
        Call("ds_map_clear", {Var("global.m")}) + Print("skeleton_bone_data_get", {Text("child"), Var("global.m")}) +
        key("x") + Call("ds_map_replace", {Var("global.m"), Text("x"), Num(0)}) +
        Call("skeleton_bone_data_set", {Text("child"), Var("global.m")}) +
        Print("skeleton_bone_state_get", {Text("ghost"), Var("global.m")}) +
        Print("skeleton_bone_state_get", {Text("child"), Var("global.m")}) + key("y") + key("parent") +
        Call("ds_map_replace", {Var("global.m"), Text("angle"), Num(30)}) +
        Print("skeleton_bone_state_set", {Text("child"), Var("global.m")}) +
        Call("ds_map_clear", {Var("global.m")}) + Call("skeleton_bone_state_get", {Text("child"), Var("global.m")}) +
        key("angle") +
        // Attachments made from a sprite: set twice by sprite, then by name;
        // a skeleton sprite cannot be one.
        Print("skeleton_attachment_set", {Text("body"), Num(1)}) +
        Print("skeleton_attachment_set", {Text("body"), Num(1)}) + Print("skeleton_attachment_get", {Text("body")}) +
        Print("skeleton_attachment_create", {Text("big"), Num(1), Num(0), Num(4), Num(4), Num(2), Num(2), Num(0)}) +
        Print("skeleton_attachment_create", {Text("bad"), Num(0), Num(0), Num(4), Num(4), Num(1), Num(1), Num(0)}) +
        Print("skeleton_attachment_set", {Text("body"), Text("big")}) + Print("skeleton_attachment_get", {Text("body")}) +
        Print("skeleton_attachment_set", {Text("body"), Text("square")}) +
        // Drawing a bitmap sprite as a skeleton does nothing and says nothing.
        Print("draw_skeleton", {Num(1), Text(""), Text(""), Num(0), Num(10), Num(10), Num(1), Num(1), Num(0),
                                Num(0xFFFFFF), Num(1)}) +
        // Slots, attachments and bounds.
        Call("skeleton_slot_colour_set", {Text("body"), Num(0x00FF00), Num(0.5)}) +
        Print("skeleton_slot_colour_get", {Text("body")}) + Print("skeleton_slot_alpha_get", {Text("body")}) +
        Print("skeleton_attachment_get", {Text("body")}) + Print("skeleton_skin_get", {}) +
        Print("skeleton_get_num_bounds", {});
    // In the second step the turned square is a diamond about (71.1, 56.9)
    // of radius 11.3 whose box is about 60..82 x 46..68: (62, 47) lies in
    // the box but outside the polygon; (71, 57) inside. The other square
    // (66..82 x 46..62) overlaps the diamond.
    const std::string step =
        snippets::When("global.f", 2,
                       snippets::Say("tests") + Print("collision_point", {Num(71), Num(57), Num(0), Num(1), Num(0)}) +
                           Print("collision_point", {Num(62), Num(47), Num(0), Num(1), Num(0)}) +
                           Print("collision_point", {Num(62), Num(47), Num(0), Num(0), Num(0)}) +
                           Print("place_meeting", {Num(64), Num(64), Num(1)}) +
                           Print("collision_point", {Num(78), Num(54), Num(1), Num(1), Num(1)}) +
                           Print("collision_rectangle", {Num(75), Num(20), Num(76), Num(30), Num(1), Num(1), Num(0)}) +
                           Print("collision_line", {Num(0), Num(57), Num(127), Num(57), Num(0), Num(1), Num(0)}),
                       "second");
    HeroGame(w, 0, create, step, 3, "", {{74, 64}}, 45, 0);
    const Played run = Play(w, false);
    const std::string expected =
        "spin\nrest\nroot\nchild\nbody\nhitbox\n"
        "spin\n1\nrest\n1\nspin\n2\n120\n"
        "WARNING: Could not find animation \"nope\"\n0\n\n1\n"
        "1\n10\n10\nroot\n1\n1\n5\n0\n"
        "1\n10\nroot\n1\n30\n"
        "1\n1\nspr_dot\n1\n-1\n1\nbig\n1\n-1\n"
        "4278255360\n0.50\nsquare\ndefault\n1\n";
    EXPECT_NE(run.result.output.find(expected), std::string::npos) << run.result.output;
    EXPECT_NE(run.result.output.find("tests\n100001\n-4\n100001\n1\n100002\n-4\n100001\n"), std::string::npos)
        << run.result.output;
}

// Event code that deletes the sprite while its skeleton is being posed:
// the pose ends on the sprite's data, the instance's skeleton empties, and
// the game goes on (drawing reports the missing sprite).
TEST(SkeletonSprites, DeletingTheSpriteFromItsOwnUpdateEventIsSafe) {
    DataFileWriter w;
    const std::string update = snippets::When("global.u", 3, Call("sprite_delete", {Var("global.s")}), "gone");
    const std::string step = snippets::When("global.f", 6, snippets::Say("still running"), "late");
    HeroGame(w, -1, kAddHero, step, 6, "", {}, 0, 1, update);
    const Played run = Play(w);
    EXPECT_NE(run.result.output.find("still running"), std::string::npos) << run.all();
    EXPECT_EQ(run.result.exitStatus, 0) << run.all();
}

TEST(SkeletonSprites, BrokenRecordIsReportedAndEndsTheGame) {
    DataFileWriter w;
    zvtools::SpriteDef s;
    s.name = "spr_broken";
    s.typedKind = 2;
    s.skeletonRecord = zvtools::EncodeSkeletonRecord(1, R"({"bones": [{"name": )", kAtlas, {});
    zvtools::AddSprite(w, s);
    HeroGame(w, -1, "", "", 2);
    const Played run = Play(w, false);
    const std::string bangs(77, '!');
    const std::string framed = bangs + "\n" + bangs + "\nSpine Error Detected: spr_broken - ";
    const size_t at = run.all().find(framed);
    ASSERT_NE(at, std::string::npos) << run.all();
    const size_t end = run.all().find('\n', at + framed.size());
    EXPECT_EQ(run.all().compare(end, bangs.size() * 2 + 3, "\n" + bangs + "\n" + bangs + "\n"), 0) << run.all();
    EXPECT_NE(run.all().find("Spine Errors Detected: 1 errors found - last error:"), std::string::npos) << run.all();
    EXPECT_NE(run.result.exitStatus, -1);
}

}  // namespace

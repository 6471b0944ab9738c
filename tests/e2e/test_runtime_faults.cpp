// Games that meet faults of the runtime through the real runner: point
// queries through the collision tree, room instance entries, the current
// time under the time-zone switch, the screenshot command's size, physics
// circles with too few points and physics collision events, the vertex
// writers under release mode, the file family's error texts and the
// matrix stack's registered argument count.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "file_game.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace filegame;
using snippets::Code;
using snippets::Placed;

constexpr int kCreate = 0, kStep = 3, kCollision = 4;

std::string D(double d) {
    std::ostringstream s;
    s.precision(17);
    s << d;
    return "push.d " + s.str() + "\nconv.d.v\n";
}
// A built-in variable of the calling instance, pushed.
std::string B(const std::string& name) { return ".var builtin " + name + "\npush.v self." + name + "\n"; }
// Prints "label a b c": the values given as text joined by blanks.
std::string Line(const std::string& label, const std::vector<std::string>& values) {
    std::string e = S(label);
    for (const std::string& v : values) e += S(" ") + "add.v.v\n" + Fn("string", {v}) + "add.v.v\n";
    return Print(e);
}
std::string End() { return Do("game_end"); }

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
bool HasLine(const RunResult& r, const std::string& line) {
    for (const std::string& l : LinesOf(r.output))
        if (l == line) return true;
    return false;
}
int CountLines(const RunResult& r, const std::string& line) {
    int n = 0;
    for (const std::string& l : LinesOf(r.output)) n += l == line;
    return n;
}

zvtools::DataFileWriter& Base(zvtools::DataFileWriter& w, int major) {
    w.Header().majorVersion = major;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    return w;
}

// A 16 x 16 sprite, precise and solid all over, with its origin at (0, 0).
int Square(zvtools::DataFileWriter& w) {
    zvtools::SpriteDef s;
    s.name = "spr_square";
    s.width = s.height = 16;
    s.bboxRight = s.bboxBottom = 15;
    s.frames = {zvtools::AddPageEntry(w, {})};
    s.masks = {zvtools::PackMask(std::vector<std::string>(16, std::string(16, '#')), 16)};
    return zvtools::AddSprite(w, s);
}

zvtools::RoomInstanceEntry At(int object, int id, int x, int y) {
    zvtools::RoomInstanceEntry e = Placed(object, id);
    e.x = x;
    e.y = y;
    return e;
}

RunResult Play(zvtools::DataFileWriter& w, const std::vector<std::string>& args = {"-headless", "-noaudio"},
               const std::vector<std::string>& environment = {}) {
    RunnerSandbox sandbox;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run(args, 60, environment);
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

// A game whose one instance runs body in its Create event and ends.
RunResult PlayCreate(const std::string& body, int major = 1, const std::vector<std::string>& environment = {}) {
    zvtools::DataFileWriter w;
    CreateGame(w, body);
    w.Header().majorVersion = major;
    return Play(w, {"-headless", "-noaudio"}, environment);
}

// position_meeting through the collision tree (asking for all in a
// layer-era game, or in an older one whose options ask for the tree) takes
// only instances that are active and enabled for collisions; the walk over
// an object's instances passes over gone ones too.
TEST(RuntimeFaults, PositionMeetingThroughTheTreePassesOverGoneAndCollisionlessInstances) {
    for (int major : {2, 1}) {
        SCOPED_TRACE(major);
        zvtools::DataFileWriter w;
        Base(w, major);
        if (major == 1)
            w.Options().bit26 = true;
        else
            w.Options();
        const int square = Square(w);
        zvtools::ObjectDef main;
        main.name = "obj_main";
        constexpr int kAll = -3;
        const std::string step =
            Do("instance_destroy", {I(100002)}) + Do("instance_deactivate_object", {I(100003)}) +
            Do("object_set_collisions", {I(2), I(0)}) +
            Line("destroyed",
                 {Fn("position_meeting", {I(48), I(48), I(kAll)}), Fn("position_meeting", {I(48), I(48), I(1)})}) +
            Line("deactivated",
                 {Fn("position_meeting", {I(88), I(88), I(kAll)}), Fn("position_meeting", {I(88), I(88), I(1)})}) +
            Line("collisions off", {Fn("position_meeting", {I(128), I(128), I(kAll)})}) +
            Line("live",
                 {Fn("position_meeting", {I(168), I(168), I(kAll)}), Fn("position_meeting", {I(168), I(168), I(1)})}) +
            End();
        main.events = {{kStep, 0, Code(w, "qxl_Object_obj_main_Step_0", step)}};
        zvtools::AddObject(w, main);
        zvtools::ObjectDef box;
        box.name = "obj_box";
        box.sprite = square;
        zvtools::AddObject(w, box);
        zvtools::ObjectDef ghost;
        ghost.name = "obj_ghost";
        ghost.sprite = square;
        zvtools::AddObject(w, ghost);
        zvtools::RoomEntry room;
        room.name = "rm";
        room.instances = {At(0, 100001, 300, 300), At(1, 100002, 40, 40), At(1, 100003, 80, 80),
                          At(2, 100004, 120, 120), At(1, 100005, 160, 160)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        const RunResult r = Play(w);
        for (const char* line : {"destroyed 0 0", "deactivated 0 0", "collisions off 0", "live 1 1"})
            EXPECT_TRUE(HasLine(r, line)) << line << "\n" << r.output;
    }
}

// room_instance_clear is intended to change nothing: the room entered
// afterwards still builds its instances.
TEST(RuntimeFaults, RoomInstanceClearLeavesTheRoomsInstances) {
    zvtools::DataFileWriter w;
    Base(w, 1);
    w.Header().roomOrder.push_back(1);
    zvtools::ObjectDef starter;
    starter.name = "obj_starter";
    starter.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_starter_Create_0", Do("room_instance_clear", {I(1)}) + Do("room_goto", {I(1)}))}};
    zvtools::AddObject(w, starter);
    zvtools::ObjectDef resident;
    resident.name = "obj_resident";
    resident.events = {{kCreate, 0, Code(w, "qxl_Object_obj_resident_Create_0", Print(S("resident created")))}};
    zvtools::AddObject(w, resident);
    zvtools::RoomEntry first;
    first.name = "rm_first";
    first.instances = {Placed(0, 100001)};
    zvtools::RoomEntry second;
    second.name = "rm_second";
    second.instances = {Placed(1, 100002)};
    second.creationCode = Code(w, "qxl_Room_rm_second_Create", Print(S("second room started")) + End());
    w.Chunk<zvtools::RoomChunk>().rooms = {first, second};
    const RunResult r = Play(w);
    EXPECT_TRUE(HasLine(r, "second room started")) << r.output;
    EXPECT_TRUE(HasLine(r, "resident created")) << r.output;
}

// The current-time variables follow the time-zone switch: in a zone 14
// hours east of UTC, the local reading (minutes into the week) is 840 after
// the UTC one, or 841 when a minute turned between the readings; the game
// prints (shift - 840) div 2, which is 0 for both.
TEST(RuntimeFaults, CurrentTimeVariablesFollowTheTimeZoneSwitch) {
    const std::string week = B("current_weekday") + I(1440) + "mul.v.v\n" + B("current_hour") + I(60) +
                             "mul.v.v\nadd.v.v\n" + B("current_minute") + "add.v.v\n";
    const std::string shift = G("local") + G("utc") + "sub.v.v\n" + I(10080) + "add.v.v\n" + I(10080) + "mod.v.v\n";
    const std::string body = Do("date_set_timezone", {I(1)}) + Set("utc", week) + Do("date_set_timezone", {I(0)}) +
                             Set("local", week) +
                             Line("shift", {Fn("floor", {shift + I(840) + "sub.v.v\n" + I(2) + "div.v.v\n"})}) +
                             Line("timezone", {Fn("date_get_timezone")});
    const RunResult r = PlayCreate(body, 1, {"TZ=ZVT-14"});
    EXPECT_TRUE(HasLine(r, "shift 0")) << r.output;
    EXPECT_TRUE(HasLine(r, "timezone 0")) << r.output;
}

// The width and height of a PNG file's header.
bool PngSize(const std::string& bytes, uint32_t* width, uint32_t* height) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return false;
    auto be = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    *width = be(16);
    *height = be(20);
    return true;
}

// The screenshot command captures the window as it is when it runs, not as
// the game's header first sized it.
TEST(RuntimeFaults, TheScreenshotCommandCapturesTheWindowsSizeAtTheTime) {
    zvtools::DataFileWriter w;
    Base(w, 1);
    w.Header().windowWidth = 64;
    w.Header().windowHeight = 48;
    zvtools::ObjectDef camera;
    camera.name = "obj_camera";
    const std::string step =
        Set("frames", G("frames") + I(1) + "add.v.v\n") + "push.v global.frames\npush.i 3\nset.i.v eq\nbf not3\n" +
        Do("window_set_size", {I(120), I(90)}) + "not3:\npush.v global.frames\npush.i 6\nset.i.v eq\nbf not6\n" +
        Do("action_snapshot", {S("resized.png")}) + End() + "not6:\n";
    camera.events = {{kCreate, 0, Code(w, "qxl_Object_obj_camera_Create_0", Set("frames", I(0)))},
                     {kStep, 0, Code(w, "qxl_Object_obj_camera_Step_0", step)}};
    zvtools::AddObject(w, camera);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.width = 64;
    room.height = 48;
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-noaudio"}, 60);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(PngSize(ReadAll(SaveArea(sandbox) + "resized.png"), &width, &height)) << r.output;
    EXPECT_EQ(width, 120u);
    EXPECT_EQ(height, 90u);
}

zvtools::RoomEntry PhysicsRoom() {
    zvtools::RoomEntry room;
    room.name = "rm_physics";
    room.speed = 60;
    room.physics = 1;
    room.gravityX = 0;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    return room;
}

// Object 0 counts frames and ends the game after the last.
void Controller(zvtools::DataFileWriter& w, int lastFrame, const std::string& atEnd = "") {
    zvtools::ObjectDef o;
    o.name = "obj_ctl";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Set("frames", I(0)))},
                {kStep, 0,
                 Code(w, "qxl_Object_obj_ctl_Step_0",
                      Set("frames", G("frames") + I(1) + "add.v.v\n") + "push.v global.frames\npush.i " +
                          std::to_string(lastFrame) + "\nset.i.v eq\nbf going\n" + atEnd + End() + "going:\n")}};
    zvtools::AddObject(w, o);
}

// A circle shape with fewer than two points is reported, and the instance
// still gets its body, at the centre given (a missing centre or radius reads
// as 0; a body of no area has no mass and stays where it is).
TEST(RuntimeFaults, APhysicsCircleWithTooFewPointsStillGetsABody) {
    zvtools::DataFileWriter w;
    Base(w, 1);
    const int square = Square(w);
    Controller(w, 3);
    for (int points : {0, 1}) {
        zvtools::ObjectDef ball;
        ball.name = points == 0 ? "obj_bare" : "obj_centred";
        ball.sprite = square;
        ball.usesPhysics = true;
        ball.shape = 0;
        if (points == 1) ball.points = {{8, 8}};
        ball.events = {
            {kStep, 2,
             Code(w, "qxl_Object_" + *ball.name + "_Step_2",
                  "push.v global.frames\npush.i 2\nset.i.v eq\nbf quiet\n" +
                      Line(*ball.name, {B("phy_position_x"), B("phy_position_y"), B("phy_active")}) + "quiet:\n")}};
        zvtools::AddObject(w, ball);
    }
    zvtools::RoomEntry room = PhysicsRoom();
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 40, 20), At(2, 100003, 100, 20)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = Play(w);
    EXPECT_NE(r.output.find("Corrupt shape data for obj_bare\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Corrupt shape data for obj_centred\n"), std::string::npos) << r.output;
    EXPECT_TRUE(HasLine(r, "obj_bare 40 20 1")) << r.output;
    EXPECT_TRUE(HasLine(r, "obj_centred 108 28 1")) << r.output;
}

// Both collision events of a contact run, even when the first destroyed
// the other instance.
TEST(RuntimeFaults, PhysicsCollisionEventsRunForBothInstancesWhenTheFirstDestroys) {
    zvtools::DataFileWriter w;
    Base(w, 1);
    const int square = Square(w);
    Controller(w, 120);
    for (int i = 0; i < 2; ++i) {
        zvtools::ObjectDef o;
        o.name = i == 0 ? "obj_falling" : "obj_ground";
        o.sprite = square;
        o.usesPhysics = true;
        o.shape = 1;
        o.density = i == 0 ? 0.5f : 0.0f;
        const float width = i == 0 ? 16.0f : 320.0f;
        o.points = {{0, 0}, {width, 0}, {width, 16}, {0, 16}};
        o.events = {{kCollision, i == 0 ? 2 : 1,
                     Code(w, "qxl_Object_" + *o.name + "_Collision_" + (i == 0 ? "2" : "1"),
                          Print(S(*o.name + " hit")) + "call.i instance_destroy, 0\npopz.v\n" +
                              "push.i -2\nconv.i.v\ncall.i instance_destroy, 1\npopz.v\n")}};
        zvtools::AddObject(w, o);
    }
    zvtools::RoomEntry room = PhysicsRoom();
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 100, 150), At(2, 100003, 0, 200)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = Play(w);
    EXPECT_EQ(CountLines(r, "obj_falling hit"), 1) << r.output;
    EXPECT_EQ(CountLines(r, "obj_ground hit"), 1) << r.output;
}

// Outside release mode the vertex writers check each call (and warn of
// elements filled out of order); in release mode the fast ones append
// without a word.
TEST(RuntimeFaults, ReleaseModeInstallsTheFastVertexWriters) {
    const std::string fill = Do("vertex_begin", {G("vb"), G("format")}) + Do("vertex_colour", {G("vb"), I(255), I(1)}) +
                             Do("vertex_position", {G("vb"), I(1), I(2)}) + Do("vertex_end", {G("vb")});
    const std::string body = Do("vertex_format_begin") + Do("vertex_format_add_position") +
                             Do("vertex_format_add_colour") + Set("format", Fn("vertex_format_end")) +
                             Set("vb", Fn("vertex_create_buffer")) + Do("qxl_release_mode", {I(0)}) +
                             Print(S("checked")) + fill + Do("qxl_release_mode", {I(1)}) + Print(S("fast")) + fill +
                             Print(S("done"));
    const RunResult r = PlayCreate(body);
    const std::string warning =
        "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order as "
        "format declaration\n";
    EXPECT_NE(r.output.find("checked\n" + warning + "fast\ndone\n"), std::string::npos) << r.output;
}

// The file family's errors are the plain texts, each a whole line.
TEST(RuntimeFaults, FileErrorsAreThePlainMessages) {
    std::string opens;
    for (int i = 0; i < 32; ++i) opens += Do("file_text_open_from_string", {S("line")});
    const std::string body =
        opens + Do("file_bin_rewrite", {I(40)}) + Do("file_bin_close", {I(40)}) + Do("file_bin_seek", {I(40), I(0)}) +
        Do("file_text_close", {I(40)}) + Do("file_text_eof", {I(40)}) + Do("file_text_write_string", {I(40), S("x")}) +
        Do("file_read_string") + Do("file_write_string", {S("x")}) + Do("ini_read_string", {S("a"), S("b"), S("c")}) +
        Do("ini_write_string", {S("a"), S("b"), S("c")}) + Do("load_csv", {I(5)});
    const RunResult r = PlayCreate(body);
    for (const char* line :
         {"Cannot open another file (maximum exceeded).", "Trying to rewrite unopened file.",
          "Trying to close unopened file.", "File is not opened.",
          "Trying to close text file that has not been opened.", "File is not opened for reading.",
          "File not opened for writing.", "File not opened for reading.", "Trying to read from undefined INI file",
          "Trying to write to undefined INI file", "load_csv - parameter should be a filename"})
        EXPECT_TRUE(HasLine(r, line)) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("file_bin_open:"), std::string::npos) << r.output;
}

// The builtins as the script object library's "qx" object holds them: each
// a function whose length is its registered argument count.
TEST(RuntimeFaults, MatrixStackPushIsRegisteredWithoutArguments) {
    zvtools::DataFileWriter w;
    CreateGame(w, Line("lengths", {"push.v global.qx\npush.v -9.matrix_stack_push\npush.v -9.length\n",
                                   "push.v global.qx\npush.v -9.matrix_stack_pop\npush.v -9.length\n",
                                   "push.v global.qx\npush.v -9.matrix_stack_set\npush.v -9.length\n"}));
    w.Header().majorVersion = 2;
    w.Header().optionFlags = 0x8000;  // the script object library and its collector
    const RunResult r = Play(w);
    EXPECT_TRUE(HasLine(r, "lengths 0 0 1")) << r.output;
}

}  // namespace

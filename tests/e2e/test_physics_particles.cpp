// Particles through the real runner: a box group piled on a static ground,
// and particles drawn with a sprite frame, seen in the draw capture (the
// corners, texture coordinates and colours of each particle, and 3,000
// particles arriving in whole-particle chunks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game_expressions.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace expressions;
using snippets::Code;
using snippets::Placed;
// Event category numbers, used as the first field of every entry in an object's event list. Each
// test sets up its particles in a Create script and ends the game itself from a Step or Draw
// script.
constexpr int kCreate = 0, kStep = 3, kDraw = 8;

// Fills in the header every test needs and hands back the same writer. The last instance id,
// 100100, lies above the ids the tests place (100001 and 100002), and room order entry 0 refers to
// the one room each test pushes later.
zvtools::DataFileWriter& Base(zvtools::DataFileWriter& w) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    return w;
}

// A 16 x 16 sprite whose frame is the right half of a 32 x 16 texture, origin (4, 2).
int Sprite(zvtools::DataFileWriter& w) {
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(32, 16, std::vector<uint8_t>(32 * 16 * 4, 255));
    zvtools::AddTexture(w, texture);
    // The entry starts at x 16 and is 16 wide in a 32 pixel texture, so its u coordinates run from
    // 16/32 = 0.5 to 1. The vertex check in the drawing test relies on this offset. Crop and
    // uncropped sizes are equal, so no trimming shifts the corners.
    zvtools::PageEntryDef e;
    e.x = 16;
    e.width = e.cropWidth = e.uncroppedWidth = 16;
    e.height = e.cropHeight = e.uncroppedHeight = 16;
    const int page = zvtools::AddPageEntry(w, e);
    zvtools::SpriteDef s;
    s.name = "spr_drop";
    s.width = s.height = 16;
    s.xOrigin = 4;
    s.yOrigin = 2;
    s.bboxRight = s.bboxBottom = 15;
    s.frames = {page};
    s.masks = {zvtools::PackMask(std::vector<std::string>(16, std::string(16, '#')), 16)};
    return zvtools::AddSprite(w, s);
}

// Gravity points down the screen at 10, with 0.1 metres to a pixel, so a particle radius of 2
// pixels is 0.2 metres. The room comes back without instances; the caller adds them and then
// pushes the room.
zvtools::RoomEntry PhysicsRoom() {
    zvtools::RoomEntry room;
    room.speed = 60;
    room.physics = 1;
    room.gravityX = 0;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    return room;
}

// Script text that adds one to the frame counter. The Create script must set global.frames to 0
// first, and the text goes at the head of Step, so the first Step sees 1.
std::string Frames() { return Set("global.frames", Op(Var("global.frames"), Num(1), "add")); }

// A failed build is recorded with its error text but does not stop here; the run still goes ahead
// with whatever bytes were produced. The extra environment entries are handed to the runner.
RunResult Build(zvtools::DataFileWriter& w, RunnerSandbox& sandbox, const std::vector<std::string>& env = {}) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    return sandbox.Run({}, 60, env);
}

// Every particle's position as "tag x y" lines, read back from the data
// the game writes into a buffer.
std::string Positions(const std::string& tag) {
    // The loop reads one x, y pair before it compares global.k with the particle count, so it
    // needs at least one particle. The tag also names the loop label, so two uses within one
    // script need different tags. global.b and global.k are overwritten on each use, and the
    // buffer is deleted at the end.
    return Set("global.b", Call("buffer_create", {Num(4096), Num(1), Num(1)})) +
           Do(Call("physics_particle_get_data", {Var("global.b"), Num(2)})) + Set("global.k", Num(0)) + tag +
           "_loop:\n" +
           Line(tag, {Call("buffer_read", {Var("global.b"), Num(8)}), Call("buffer_read", {Var("global.b"), Num(8)})}) +
           Set("global.k", Op(Var("global.k"), Num(1), "add")) + "push.v global.k\n" +
           Call("physics_particle_count", {}) + "set.v.v lt\nbt " + tag + "_loop\n" +
           Do(Call("buffer_delete", {Var("global.b")}));
}

// Vertical span of a set of positions, with y growing downwards, so bottom is the largest y. The
// starting values lie far outside the room so that the first point replaces both; with no points
// the span is meaningless, which is why the test asserts the number of points before using it.
struct Extent {
    double top = 1e9, bottom = -1e9;
    std::vector<std::pair<double, double>> points;
};

Extent Read(const std::vector<std::string>& lines) {
    Extent e;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        double x = 0, y = 0;
        in >> x >> y;
        // One point is added per line, so the size of points equals the number of lines the game
        // printed under that tag.
        e.points.push_back({x, y});
        e.top = std::min(e.top, y);
        e.bottom = std::max(e.bottom, y);
    }
    return e;
}

TEST(PhysicsParticlesGame, ABoxGroupFallsAndPilesOnTheGround) {
    zvtools::DataFileWriter w;
    Base(w);
    const int sprite = Sprite(w);
    const std::string group = Var("global.g");
    // Shared by the Create and Step scripts, so both lines have the same four fields. Rounding the
    // centre lets the first be compared as exact text and the second be read back as integers.
    const auto report = [&](const std::string& tag) {
        return Line(tag, {Call("physics_particle_count", {}), Call("physics_particle_group_count", {group}),
                          Call("round", {Call("physics_particle_group_get_centre_x", {group})}),
                          Call("round", {Call("physics_particle_group_get_centre_y", {group})})});
    };
    zvtools::ObjectDef controller;
    controller.name = "obj_ctl";
    // The radius is set before the group is made because the lattice spacing follows from it: a
    // radius of 2 gives a diameter of 4 and a stride of 3. The box reaches 20 pixels to each side
    // of (160, 100) and 10 above and below, which holds 13 columns by 7 rows, or 91 particles.
    const std::string create =
        Set("global.frames", Num(0)) + Do(Call("physics_particle_set_radius", {Num(2)})) +
        Do(Call("physics_particle_group_begin", {Num(0), Num(0), Num(160), Num(100), Num(0), Num(0), Num(0), Num(0),
                                                 Num(255), Num(1), Num(1), Num(0)})) +
        Do(Call("physics_particle_group_box", {Num(20), Num(10), Num(0)})) +
        Set("global.g", Call("physics_particle_group_end", {})) + report("made") + Positions("first");
    // Only the Step where the counter reaches 120 reports, two seconds in at 60 steps a second; on
    // other steps the branch jumps to done. That leaves the pile time to fall and settle.
    const std::string step = Frames() + "push.v global.frames\npush.i 120\nset.i.v eq\nbf done\n" + report("after") +
                             Positions("last") + Do(Call("game_end", {})) + "done:\n";
    controller.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", create)},
                         {kStep, 0, Code(w, "qxl_Object_obj_ctl_Step_0", step)}};
    zvtools::AddObject(w, controller);
    zvtools::ObjectDef ground;
    ground.name = "obj_ground";
    ground.sprite = sprite;
    ground.usesPhysics = true;
    ground.shape = 1;
    // Zero density makes the body static, so it holds the pile without falling itself.
    ground.density = 0;
    ground.points = {{0, 0}, {320, 0}, {320, 32}, {0, 32}};
    zvtools::AddObject(w, ground);
    zvtools::RoomEntry room = PhysicsRoom();
    // The first argument follows the order of the AddObject calls: 0 is the controller, 1 the
    // ground. The ground is then moved to (0, 200), so its 320 pixel top edge is centred under the
    // group at x 160.
    room.instances = {Placed(0, 100001), Placed(1, 100002)};
    room.instances[1].x = 0;
    room.instances[1].y = 200;
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunnerSandbox sandbox;
    const RunResult r = Build(w, sandbox);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::vector<std::string> made = Tagged(r, "made");
    const std::vector<std::string> after = Tagged(r, "after");
    ASSERT_EQ(made.size(), 1u) << r.output;
    ASSERT_EQ(after.size(), 1u) << r.output;
    EXPECT_EQ(made[0], "91 91 160 100");
    int count, groupCount, x, y;
    std::istringstream in(after[0]);
    in >> count >> groupCount >> x >> y;
    EXPECT_EQ(count, 91);
    EXPECT_EQ(groupCount, 91);
    // The drop is symmetrical over the ground, so the pile should spread evenly and its centre
    // stay near x 160.
    EXPECT_NEAR(x, 160, 2);
    const Extent first = Read(Tagged(r, "first"));
    const Extent last = Read(Tagged(r, "last"));
    ASSERT_EQ(first.points.size(), 91u) << r.output;
    ASSERT_EQ(last.points.size(), 91u) << r.output;
    // Seven rows have six gaps between them, and 6 x 3 = 18.
    EXPECT_NEAR(first.bottom - first.top, 18, 1e-3) << "7 rows at a stride of 3 pixels";
    // Landed: no centre inside the ground (top at 200), the bottom row one
    // radius (2 pixels) above it, and the pile over half its first height.
    for (const auto& p : last.points) EXPECT_LE(p.second, 200 - 2 + 0.05) << p.first << "," << p.second;
    EXPECT_NEAR(last.bottom, 198, 0.1) << after[0];
    // The first span is 18, so the pile must still be more than 9 pixels tall; particles squashed
    // into a single layer would fail.
    EXPECT_GT(last.bottom - last.top, (first.bottom - first.top) / 2) << after[0];
    // A smaller y is higher, so the group's centre must sit above the bottom row.
    EXPECT_LT(y, 198) << after[0];
}

// The fields of one line in the draw log. A key absent from the line leaves its field at 0.
struct Draw {
    int count = 0;
    int texture = 0;
    long bytes = 0, offset = 0;
    int layout = 0;
};

TEST(PhysicsParticlesGame, DrawnParticlesArriveAsTexturedQuadsInWholeChunks) {
    zvtools::DataFileWriter w;
    Base(w);
    Sprite(w);
    zvtools::ObjectDef drawer;
    drawer.name = "obj_drawer";
    // Two particles for the plain draw (red opaque, green half), then 3,000
    // of category 5 for the extended draw; no gravity so nothing moves.
    std::string create = Do(Call("physics_world_gravity", {Num(0), Num(0)})) +
                         Do(Call("physics_particle_create", {Num(0), Num(100), Num(50), Num(0), Num(0), Num(0x0000FF),
                                                            Num(1), Num(1)})) +
                         Do(Call("physics_particle_create", {Num(0), Num(10), Num(20), Num(0), Num(0), Num(0x00FF00),
                                                            Num(0.5), Num(1)})) +
                         Set("global.i", Num(0)) + "more:\n" +
                         Do(Call("physics_particle_create", {Num(0), Var("global.i"), Num(200), Num(0), Num(0),
                                                            Num(0), Num(1), Num(5)})) +
                         Set("global.i", Op(Var("global.i"), Num(1), "add")) +
                         "push.v global.i\npush.i 3000\nset.i.v lt\nbt more\n";
    // The second argument selects the category: the plain draw takes the two particles of category
    // 1, the extended draw the 3,000 of category 5. The plain draw comes first so that its
    // vertices lead the capture, where the checks below look for them.
    const std::string draw =
        Do(Call("physics_particle_draw", {Num(0), Num(1), Num(0), Num(0)})) +
        Do(Call("physics_particle_draw_ext", {Num(0), Num(5), Num(0), Num(0), Num(2), Num(2), Num(0), Num(0xFFFFFF),
                                              Num(1)})) +
        Do(Call("game_end", {}));
    drawer.events = {{kCreate, 0, Code(w, "qxl_Object_obj_drawer_Create_0", create)},
                     {kDraw, 0, Code(w, "qxl_Object_obj_drawer_Draw_0", draw)}};
    zvtools::AddObject(w, drawer);
    zvtools::RoomEntry room = PhysicsRoom();
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunnerSandbox sandbox;
    const std::string capture = sandbox.Folder() + "/capture";
    // The folder is made before the run, and the test stops if that fails, since both capture
    // files are read from it afterwards.
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult r = Build(w, sandbox, {"ZV_TEST_CAPTURE=" + capture});
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
    std::ifstream log(capture + "/draws.log");
    ASSERT_TRUE(log) << r.output << r.errors;
    std::vector<Draw> textured;
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        Draw d;
        std::string key;
        int kind = 0, frame = 0;
        // Words are taken as key and value pairs. An unknown key is skipped, and its value is then
        // tried as a key and skipped too.
        while (words >> key) {
            if (key == "frame") words >> frame;
            else if (key == "kind") words >> kind;
            else if (key == "layout") words >> d.layout;
            else if (key == "count") words >> d.count;
            else if (key == "texture") words >> d.texture;
            else if (key == "bytes") words >> d.bytes;
            else if (key == "offset") words >> d.offset;
        }
        // Layout 24 matches the 24-byte Vertex read below, and texture 0 is left out so that only
        // textured draws remain.
        if (kind == 4 && d.layout == 24 && d.texture != 0) textured.push_back(d);
    }
    ASSERT_FALSE(textured.empty()) << r.output;
    // The sprite's texture: the first textured draw is the particles' (the
    // frame's final copy to the window comes later with another texture).
    long total = 0;
    for (const Draw& d : textured) {
        if (d.texture != textured[0].texture) continue;
        // A particle is two triangles, six vertices, so a count that is not a multiple of 6 would
        // mean a quad split between two draws.
        EXPECT_EQ(d.count % 6, 0) << "whole particles only";
        total += d.count;
    }
    // 2 + 3,000 particles at 6 vertices each make 18,012, so a particle lost or drawn twice
    // between chunks changes the total.
    EXPECT_EQ(total, 6 * 3002);
    // The first two particles: corners from the origin (4, 2), the frame's
    // texture coordinates (right half of the page), their own colours.
    std::ifstream bin(capture + "/draws.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    // Two particles take 12 vertices of 24 bytes, 288 bytes from the draw's offset. The copy below
    // would read past the end of a shorter capture.
    ASSERT_GE(static_cast<long>(bytes.size()), textured[0].offset + 12 * 24);
    // Mirrors the captured vertex byte for byte: six 4-byte members and no padding, 24 bytes in
    // all. Changing a member or the order breaks the copy.
    struct Vertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    std::vector<Vertex> v(12);
    std::memcpy(v.data(), bytes.data() + textured[0].offset, 12 * sizeof(Vertex));
    // The particle at (100, 50) less the origin (4, 2) starts at (96, 48) and ends 16 pixels
    // further on, at (112, 64). The corners run top left, top right, bottom right, then bottom
    // right, bottom left, top left.
    const float corners[6][4] = {{96, 48, 0.5f, 0}, {112, 48, 1, 0}, {112, 64, 1, 1},
                                 {112, 64, 1, 1},   {96, 64, 0.5f, 1}, {96, 48, 0.5f, 0}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(v[k].x, corners[k][0], 1e-3) << k;
        EXPECT_NEAR(v[k].y, corners[k][1], 1e-3) << k;
        EXPECT_NEAR(v[k].u, corners[k][2], 1e-5) << k;
        EXPECT_NEAR(v[k].v, corners[k][3], 1e-5) << k;
        // Alpha is in the top byte and red in the lowest. The second particle's alpha of 0.5 gives
        // 127.5, cut to 127, or 0x7F.
        EXPECT_EQ(v[k].colour, 0xFF0000FFu) << k;
        EXPECT_EQ(v[6 + k].colour, 0x7F00FF00u) << k;
    }
    EXPECT_NEAR(v[6].x, 10 - 4, 1e-3);
    EXPECT_NEAR(v[6].y, 20 - 2, 1e-3);
}

// A deletion shows at the next step: the count holds within the frame and
// drops after it.
TEST(PhysicsParticlesGame, DeletionShowsAtTheNextStep) {
    zvtools::DataFileWriter w;
    Base(w);
    zvtools::ObjectDef o;
    o.name = "obj_counter";
    const std::string make = Do(Call("physics_particle_create", {Num(0), Num(10), Num(10), Num(0), Num(0), Num(0),
                                                                 Num(1), Num(0)}));
    const std::string create = Set("global.frames", Num(0)) + make + make + make;
    // Step 1 deletes one of the three particles and prints the count straight away; step 2 prints
    // it again and ends the game. Each block jumps past itself when the counter does not match, so
    // each line is printed once.
    const std::string step = Frames() + "push.v global.frames\npush.i 1\nset.i.v eq\nbf later\n" +
                             Do(Call("physics_particle_delete", {Num(1)})) +
                             Line("same", {Call("physics_particle_count", {})}) + "later:\n" +
                             "push.v global.frames\npush.i 2\nset.i.v eq\nbf done\n" +
                             Line("next", {Call("physics_particle_count", {})}) + Do(Call("game_end", {})) + "done:\n";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_counter_Create_0", create)},
                {kStep, 0, Code(w, "qxl_Object_obj_counter_Step_0", step)}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room = PhysicsRoom();
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunnerSandbox sandbox;
    const RunResult r = Build(w, sandbox);
    // Comparing whole vectors also checks that the line was printed exactly once, so a script that
    // never got there fails too.
    EXPECT_EQ(Tagged(r, "same"), std::vector<std::string>{"3"}) << r.output;
    EXPECT_EQ(Tagged(r, "next"), std::vector<std::string>{"2"}) << r.output;
}

}  // namespace

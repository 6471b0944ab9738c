// Particle games through the real runner: the vertices a drawn system sends
// to the batch (read back through the test capture), an embedded image that
// replaces a built-in shape, the console messages that leave the line open,
// systems on layers across a room change, the layer builtins' absence
// outside layer mode, and hostile games that must still finish their frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "gfx/vertex_batch.h"
#include "lib/graphic_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;
using snippets::Code;
using snippets::GameLines;
using snippets::Placed;
using snippets::Play;
using snippets::When;

// Builds small games from assembly text, runs each in the real runner, and checks the console
// output or the vertices that reached the batch. Tests about drawing go through RunCaptured, which
// switches on the draw capture and decodes its two files into LoggedDraw records. Tests about
// messages, layers and hostile input hand their writer to Play and search the printed lines. Game
// code is joined from strings, so the order of the pieces is the order in which the game executes
// them, and a variable has to be stored before a later piece pushes it.
struct LoggedDraw {
    int frame = 0, kind = 0;
    unsigned layout = 0;
    int count = 0;
    unsigned texture = 0;
    // Together with offset this locates the draw's vertices inside draws.bin; the log line itself
    // carries no vertex data.
    int bytes = 0;
    long offset = 0;
    // Filled only for draws that pass the frame and layout filter in RunCaptured. Its length comes
    // from bytes, so a plain quad of two triangles gives six entries.
    std::vector<VertexTextured> vertices;
};

// Keeps the process result next to the draws, so that a failed vertex check can still print what
// the game said. The draws stay in log order, and the list is empty when no log line passes the
// filter.
struct CapturedRun {
    RunResult run;
    std::vector<LoggedDraw> draws;  // textured draws of frame 1
};

// Builds the game, runs it with the capture folder named in the environment, then joins the text
// log with the binary file. The vertices are copied into the result, so callers can read them
// after the sandbox object is gone.
CapturedRun RunCaptured(zvtools::DataFileWriter& w) {
    CapturedRun out;
    std::vector<uint8_t> bytes;
    std::string error;
    // The function returns a value, and gtest's fatal ASSERT macros need a void function, so a
    // failed build is recorded here and the run still goes on.
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    // The folder is made before the runner starts. The single quotes keep a path with spaces as
    // one shell argument.
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    out.run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES="});
    std::ifstream log(capture + "/draws.log");
    std::ifstream bin(capture + "/draws.bin", std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        LoggedDraw d;
        // sscanf answers how many fields it converted, so a line counts only when all seven were
        // read in this order. Any other line in the log is skipped without an error.
        if (std::sscanf(line.c_str(), "frame %d kind %d layout %u count %d texture %u bytes %d offset %ld", &d.frame,
                        &d.kind, &d.layout, &d.count, &d.texture, &d.bytes, &d.offset) != 7)
            continue;
        // One frame is enough and keeps the expected counts exact: a second frame would add the
        // same quads again. Draws with another vertex layout cannot be read as VertexTextured.
        if (d.frame != 1 || d.layout != kLayoutTextured) continue;
        d.vertices.resize(static_cast<size_t>(d.bytes) / sizeof(VertexTextured));
        // The offset is taken from the start of the file, so the draws skipped above do not
        // disturb the position of this one.
        bin.seekg(d.offset);
        bin.read(reinterpret_cast<char*>(d.vertices.data()), std::streamsize(d.vertices.size() * sizeof(VertexTextured)));
        out.draws.push_back(d);
    }
    return out;
}

// Only forwards to Store. The tests use it to keep a handle returned by a create builtin in a
// variable that later calls push with Var.
std::string Set(const std::string& variable, const std::string& name, const std::vector<std::string>& args) {
    return Store(variable, name, args);
}

// A system that neither steps nor draws by itself, in the variable.
std::string ManualSystem(const std::string& variable) {
    // With both automatic modes off, a system's quads come only from an explicit
    // part_system_drawit, and its particles keep the position and alpha they were created with.
    // The exact vertex checks depend on both.
    return Set(variable, "part_system_create", {}) + Call("part_system_automatic_draw", {Var(variable), Num(0)}) +
           Call("part_system_automatic_update", {Var(variable), Num(0)});
}

// Creates exactly one particle. The builtin takes the type after the position, although this
// helper takes it right after the system.
std::string Particle(const std::string& system, const std::string& type, double x, double y) {
    return Call("part_particles_create", {Var(system), Num(x), Num(y), Var(type), Num(1)});
}

// Draws four manual systems in one Draw event and checks the joined vertex stream by index: ps
// gives the exact quad, po the draw order, pq the effect of an invalid shape, and pb the batch
// breaks at blend changes.
TEST(Particles, DrawnSystemsSendTheirQuadsToTheBatch) {
    zvtools::DataFileWriter w;
    // The declarations go in front of both the Create and the Draw code, because each of the two
    // strings names these variables.
    const std::string vars = ".var instance ps\n.var instance po\n.var instance pq\n.var instance pb\n"
                             ".var instance tc\n.var instance tw\n.var instance tbad\n.var instance tadd\n";
    // The types differ in one respect each: tc has a colour and half alpha, tw keeps the defaults,
    // tbad has shape number 20, and tadd blends additively. The position 10.7, 20.2 is fractional
    // on purpose for the quad check below.
    std::string create = vars + Set("self.tc", "part_type_create", {}) +
                         Call("part_type_colour1", {Var("self.tc"), Num(0x123456)}) +
                         Call("part_type_alpha1", {Var("self.tc"), Num(0.5)}) +
                         Set("self.tw", "part_type_create", {}) + Set("self.tbad", "part_type_create", {}) +
                         Call("part_type_shape", {Var("self.tbad"), Num(20)}) +
                         Set("self.tadd", "part_type_create", {}) +
                         Call("part_type_blend", {Var("self.tadd"), Num(1)}) + ManualSystem("self.ps") +
                         Particle("self.ps", "self.tc", 10.7, 20.2) + ManualSystem("self.po") +
                         Call("part_system_draw_order", {Var("self.po"), Num(0)});
    // The x position encodes the creation index, 0 to 900 in steps of 100, so the order of the
    // quads can be read back from their left edges.
    for (int i = 0; i < 10; ++i) create += Particle("self.po", "self.tw", 100 * i, 300);
    // In pq the invalid shape stands between two normal particles, which shows whether the one at
    // 600 is still drawn. In pb two additive particles stand between two normal ones, so the blend
    // mode changes twice.
    create += ManualSystem("self.pq") + Particle("self.pq", "self.tw", 500, 400) +
              Particle("self.pq", "self.tbad", 550, 400) + Particle("self.pq", "self.tw", 600, 400) +
              ManualSystem("self.pb") + Particle("self.pb", "self.tw", 700, 0) +
              Particle("self.pb", "self.tadd", 710, 0) + Particle("self.pb", "self.tadd", 710, 0) +
              Particle("self.pb", "self.tw", 720, 0);
    const std::string draw = vars + Call("part_system_drawit", {Var("self.ps")}) +
                             Call("part_system_drawit", {Var("self.po")}) +
                             Call("part_system_drawit", {Var("self.pq")}) +
                             Call("part_system_drawit", {Var("self.pb")});
    DrawGame(w, draw, create);
    const CapturedRun r = RunCaptured(w);
    ASSERT_FALSE(r.run.timedOut);
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output << r.run.errors;
    // The pixel shape's draws in order: the quad, ten newest first, the one
    // before shape 20 and the first normal one; then the additive pair and
    // the last, each blend change breaking the batch.
    std::vector<VertexTextured> v;
    // Index in v at which each captured draw begins. A value in this list is therefore a place
    // where the batch was broken.
    std::vector<size_t> starts;
    for (const LoggedDraw& d : r.draws) {
        // The first draw's texture is taken as the one the pixel shape uses; draws on other
        // textures would shift the vertex indices checked below.
        if (d.texture != r.draws[0].texture) continue;
        starts.push_back(v.size());
        v.insert(v.end(), d.vertices.begin(), d.vertices.end());
    }
    // Six vertices per quad: 1 quad from ps, 10 from po, 1 from pq and 4 from pb make 16 quads, or
    // 96 vertices. The assertion is fatal because the fixed indices below reach up to 90.
    ASSERT_EQ(v.size(), 96u) << r.run.output;
    // The additive pair covers vertices 78 to 89, so draws must begin at 78 and at 90. None may
    // begin at 84, as the two additive quads share a blend mode and belong in one draw.
    EXPECT_NE(std::find(starts.begin(), starts.end(), 78u), starts.end());
    EXPECT_NE(std::find(starts.begin(), starts.end(), 90u), starts.end());
    EXPECT_EQ(std::find(starts.begin(), starts.end(), 84u), starts.end());
    // The particle at 10.7, 20.2 is expected at whole pixels 10, 20. The 64 pixel shape is centred
    // there, so x runs from 10 - 32 = -22 to 10 + 32 = 42 and y from -12 to 52.
    const float quad[6][4] = {{-22, -12, 0, 0}, {42, -12, 1, 0}, {42, 52, 1, 1},
                              {42, 52, 1, 1},   {-22, 52, 0, 1}, {-22, -12, 0, 0}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v[k].x, quad[k][0]) << k;
        EXPECT_EQ(v[k].y, quad[k][1]) << k;
        EXPECT_EQ(v[k].u, quad[k][2]) << k;
        EXPECT_EQ(v[k].v, quad[k][3]) << k;
        // Alpha sits in the top byte: 0.5 * 255 = 127.5 is cut to 127, not rounded to 128. The
        // colour given to the type fills the lower 24 bits unchanged.
        EXPECT_EQ(v[k].colour, 127u << 24 | 0x123456u) << k;
    }
    // Draw order 0 puts the newest particle first. The quad at index 6 is the one created last,
    // with its left edge at 900 - 32 = 868, and the last of the ten starts at -32.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[6 + 6 * i].x, 100.0f * (9 - i) - 32.0f) << i;
    EXPECT_EQ(v[66].x, 500.0f - 32.0f);  // shape 20 ended that system's call
    EXPECT_EQ(v[72].x, 700.0f - 32.0f);
    EXPECT_EQ(v[78].x, 710.0f - 32.0f);
    EXPECT_EQ(v[84].x, 710.0f - 32.0f);
    EXPECT_EQ(v[90].x, 720.0f - 32.0f);
}

// A sprite-sized image embedded in the data file takes the place of the built-in star, while a
// particle with the default shape keeps the built-in texture.
TEST(Particles, AnEmbeddedImageReplacesItsShape) {
    zvtools::DataFileWriter w;
    // One opaque white 64 by 64 image, four bytes per pixel. The page entry below covers it whole,
    // so the drawn size equals the image size.
    std::vector<uint8_t> pixels(64 * 64 * 4, 255);
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(64, 64, pixels);
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    whole.width = whole.cropWidth = whole.uncroppedWidth = 64;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 64;
    const int entry = zvtools::AddPageEntry(w, whole);
    zvtools::EmbeddedImageDef image;
    // The shape name stands in the middle of a longer one, so the test also requires that the
    // image is found when its name merely contains pt_shape_star.
    image.name = std::string("x_pt_shape_star_y");
    image.pageEntry = entry;
    zvtools::AddEmbeddedImage(w, image);
    const std::string vars = ".var instance ps\n.var instance ts\n.var instance td\n";
    const std::string create = vars + Set("self.ts", "part_type_create", {}) +
                               Call("part_type_shape", {Var("self.ts"), Num(4)}) +
                               Set("self.td", "part_type_create", {}) + ManualSystem("self.ps") +
                               Particle("self.ps", "self.ts", 100, 100) + Particle("self.ps", "self.td", 300, 300);
    DrawGame(w, vars + Call("part_system_drawit", {Var("self.ps")}), create);
    const CapturedRun r = RunCaptured(w);
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output << r.run.errors;
    // The star is the page entry drawn about its (32, 32) origin; the disk
    // after it is a built-in shape on another texture.
    const LoggedDraw* star = nullptr;
    // Finds the star by position. Its corners lie at x 68 and 132, so the range 60 to 140 accepts
    // it whichever corner comes first, and the other particle at 300 stays outside.
    for (const LoggedDraw& d : r.draws)
        if (d.count == 6 && d.vertices[0].x > 60 && d.vertices[0].x < 140) star = &d;
    ASSERT_NE(star, nullptr) << r.run.output;
    // The extremes of all corners are compared, so the test does not depend on the vertex order. A
    // 64 pixel image around 100 must span 68 to 132 on both axes.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const VertexTextured& p : star->vertices) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    EXPECT_EQ(minX, 68.0f);
    EXPECT_EQ(maxX, 132.0f);
    EXPECT_EQ(minY, 68.0f);
    EXPECT_EQ(maxY, 132.0f);
    bool disk = false;
    for (const LoggedDraw& d : r.draws)
        if (d.count == 6 && d.vertices[0].x == 268.0f) {
            // 300 - 32 = 268 is the left edge of the second particle. The flag makes the test fail
            // if that quad is missing, since the texture comparison would then never run.
            disk = true;
            EXPECT_NE(d.texture, star->texture);
        }
    EXPECT_TRUE(disk);
}

// A one-room game whose object runs `create` in its Create event and ends.
zvtools::DataFileWriter& OneRoomGame(zvtools::DataFileWriter& w, const std::string& create, int major = 1) {
    // Major version 1 is the default and gives a game without room layers. From version 2 on, the
    // room entry has to be written in its newer form as well, which is set further down.
    w.Header().majorVersion = major;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_game";
    // The call to game_end comes after the test's own code in the same event, so everything in
    // create has printed by then.
    o.events = {{0, 0, Code(w, "qxl_Object_obj_game_Create_0", create + "call.i game_end, 0\npopz.v\n")}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_game";
    room.width = 64;
    room.height = 64;
    if (major > 1) room.entryVersion = 2;
    room.instances = {Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    // Returning the writer lets a test build the game inside the call to Play.
    return w;
}

// Each message is followed at once by a marker such as |a. If the runner ended the message with a
// line break, the marker would land on the next line and the search would fail.
TEST(Particles, MessagesLeaveTheLineOpen) {
    zvtools::DataFileWriter w;
    // The arguments pick one failure at a time: unknown system 7, then a real system with unknown
    // type 9, then unknown system 9, then a real system with unknown emitter 4. The first call has
    // a doubtful type too, yet the system is what must be reported.
    const std::string create =
        ".var instance ps\n" + Call("part_particles_create", {Num(7), Num(0), Num(0), Num(0), Num(1)}) +
        snippets::Say("|a") + Set("self.ps", "part_system_create", {}) +
        Call("part_particles_create", {Var("self.ps"), Num(0), Num(0), Num(9), Num(1)}) + snippets::Say("|b") +
        Call("part_emitter_stream", {Num(9), Num(0), Num(0), Num(1)}) + snippets::Say("|c") +
        Call("part_emitter_stream", {Var("self.ps"), Num(4), Num(0), Num(1)}) + snippets::Say("|d");
    RunResult r = Play(OneRoomGame(w, create));
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("part_particles_create :: particle system does not exist!|a\n"
                            "part_particles_create :: particle type does not exist!|b\n"
                            "part_emitter_stream :: particle system does not exist!|c\n"
                            "part_emitter_stream :: specified emitter does not exist|d\n"),
              std::string::npos)
        << r.output;
}

// A persistent object carries two systems from one room to the next. One was put on a named layer
// and must find the layer of that name there; the other was given only a depth.
TEST(Particles, SystemsFollowTheirLayerNameAcrossRooms) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0, 1};
    const std::string vars = ".var global ps\n.var global pd\n.var instance t\n";
    // Runs at the first room start. Only the Print calls add to the expected output, so setting
    // the depth twice must print nothing. The room change comes last, after all handles and layers
    // are in place.
    const std::string first =
        Set("global.ps", "part_system_create", {}) + Set("global.pd", "part_system_create", {}) +
        Print("part_system_layer", {Var("global.ps"), Text("fx")}) + Print("part_system_get_layer", {Var("global.ps")}) +
        Call("part_system_depth", {Var("global.pd"), Num(300)}) + Call("part_system_depth", {Var("global.pd"), Num(300)}) +
        Print("part_system_create_layer", {Text("nothing"), Num(1)}) + Call("room_goto", {Num(1)});
    // Runs at the second room start, still in the same instance. It asks for the layer's id, name
    // and depth rather than comparing with values saved earlier, because the ids differ between
    // the rooms.
    const std::string second = Print("part_system_get_layer", {Var("global.ps")}) +
                               Print("layer_get_name", {Value("part_system_get_layer", {Var("global.ps")})}) +
                               Print("layer_get_depth", {Value("part_system_get_layer", {Var("global.pd")})}) +
                               Print("part_system_exists", {Var("global.ps")}) + "call.i game_end, 0\npopz.v\n";
    zvtools::ObjectDef keeper;
    keeper.name = "obj_keeper";
    // Without this flag the instance would end with the first room, and its counter t could not
    // reach 2.
    keeper.persistent = true;
    keeper.events = {
        {0, 0, Code(w, "qxl_Object_obj_keeper_Create_0", vars + "push.i 0\nconv.i.v\npop.v.v self.t\n")},
        {7, 4, Code(w, "qxl_Object_obj_keeper_Other_4",
                    vars + snippets::Bump("self.t") + When("self.t", 1, first, "r1") + When("self.t", 2, second, "r2"))},
    };
    zvtools::AddObject(w, keeper);
    auto layer = [](const char* name, int id, int depth) {
        zvtools::RoomLayerEntry l;
        l.name = std::string(name);
        l.id = id;
        l.depth = depth;
        return l;
    };
    zvtools::RoomEntry a;
    a.name = "rm_a";
    a.entryVersion = 2;
    a.instances = {Placed(0, 100001)};
    zvtools::RoomLayerEntry inst = layer("Inst", 1, 0);
    inst.instanceIds = {100001};
    a.layers = {inst, layer("fx", 11, 100)};
    zvtools::RoomEntry b;
    b.name = "rm_b";
    b.entryVersion = 2;
    // The name differs from the first room's fx only in case, and its id and depth differ too. The
    // expected 21 can therefore come only from a name match that ignores case.
    b.layers = {layer("Ground", 20, 0), layer("FX", 21, 200)};
    w.Chunk<zvtools::RoomChunk>().rooms = {a, b};
    RunResult r = Play(w);
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // Moving answers -1; on "fx" (11); no layer named "nothing": -1. In the
    // next room: its "FX" (21), and the depth-300 dynamic layer.
    EXPECT_NE(GameLines(r.output).find("-1\n11\n-1\n21\nFX\n300\n1\n"), std::string::npos) << r.output;
}

// The same builtin that the test above calls under version 2 must stop a version 1 game with an
// error and exit status 1, rather than quietly return a value.
TEST(Particles, TheLayerBuiltinsAreUnknownWithoutLayers) {
    zvtools::DataFileWriter w;
    RunResult r = Play(OneRoomGame(w, Print("part_system_create_layer", {Num(0), Num(1)})));
    EXPECT_EQ(r.exitStatus, 1) << r.output;
    EXPECT_NE(r.output.find("Unable to find function part_system_create_layer"), std::string::npos) << r.output;
}

// Feeds the particle builtins huge counts, NaN, infinities and a type that creates itself on
// death. The game must reach its third Step and end normally within the time limit.
TEST(Particles, HostileGamesFinishTheirFrames) {
    zvtools::DataFileWriter w;
    const std::string vars = ".var instance ps\n.var instance pe\n.var instance t1\n.var instance tn\n";
    // t1 lives one step and leaves one particle of its own type when it dies, which could go on
    // without end. The request for 2e9 particles would exhaust memory if it were taken literally.
    const std::string create =
        vars + Set("self.ps", "part_system_create", {}) + Set("self.t1", "part_type_create", {}) +
        Call("part_type_life", {Var("self.t1"), Num(1), Num(1)}) +
        Call("part_type_death", {Var("self.t1"), Num(1), Var("self.t1")}) +
        Call("part_particles_create", {Var("self.ps"), Num(0), Num(0), Var("self.t1"), Num(3)}) +
        Set("self.tn", "part_type_create", {}) + Call("part_type_life", {Var("self.tn"), Num(1), Num(2)}) +
        Call("part_type_size", {Var("self.tn"), Num(NAN), Num(NAN), Num(NAN), Num(NAN)}) +
        Call("part_particles_create", {Var("self.ps"), Num(0), Num(0), Var("self.tn"), Num(2e9)}) +
        Print("part_particles_count", {Var("self.ps")}) + Set("self.pe", "part_emitter_create", {Var("self.ps")}) +
        Call("part_emitter_region",
             {Var("self.ps"), Var("self.pe"), Num(NAN), Num(INFINITY), Num(-INFINITY), Num(NAN), Num(1), Num(2)}) +
        Call("part_emitter_stream", {Var("self.ps"), Var("self.pe"), Var("self.tn"), Num(-2e9)});
    zvtools::ObjectDef o;
    o.name = "obj_hostile";
    // The counter is raised before the comparison, so the block runs in the third Step. By then
    // the tn particles, which live at most two steps, have run out.
    const std::string step = vars + ".var instance n\n" + snippets::Bump("self.n") +
                             When("self.n", 3, Print("part_particles_count", {Var("self.ps")}) +
                                                   "call.i game_end, 0\npopz.v\n", "done");
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    o.events = {{0, 0, Code(w, "qxl_Object_obj_hostile_Create_0", create + "push.i 0\nconv.i.v\npop.v.v self.n\n")},
                {3, 0, Code(w, "qxl_Object_obj_hostile_Step_0", step)}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_hostile";
    room.width = 64;
    room.height = 64;
    room.instances = {Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // Three particles exist when the 2e9 are requested, and the count still reads 1000000, so the
    // ceiling covers the whole system and not one call. The 0 is the count in the third Step.
    EXPECT_NE(GameLines(r.output).find("1000000\n0\n"), std::string::npos) << r.output;
}

}  // namespace

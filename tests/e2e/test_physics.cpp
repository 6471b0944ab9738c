// Physics rooms through the real runner: a box falling onto a ground under
// gravity (the integration, the collision events once a frame while they
// touch, the phy_ variables), the builtins' messages from game code, and
// games that change, destroy and carry physics instances between rooms.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace snippets;
// Builds physics games out of assembly snippets and data file entries, runs them, and compares the
// printed lines with values worked out in the tests. Most games start with Base and Controller,
// which makes object 0 the frame counter that ends the game; the test then adds its own objects,
// and collision events refer to them by index, so the order of the AddObject calls matters.
// AfterStart cuts the log at the marker the controller prints in its Create event. Room positions
// are pixels, while the world works in metres through the room's scale.
constexpr int kCreate = 0, kStep = 3, kCollision = 4;
// A subtype of kStep, not an event type of its own. End Step is where tests read positions that
// the frame's movement has already changed.
constexpr int kEndStep = 2;

// Wraps a snippet that leaves one value on the stack. The popz drops what show_debug_message
// returns, so the stack is level again afterwards.
std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
// Prints round(value x 1000) of a pushed value.
std::string Milli(const std::string& push) {
    // Whole numbers avoid comparing printed decimals: 150.0278 is printed as 150028, and a true
    // flag as 1000.
    return Print(push + "push.d 1000\nconv.d.v\nmul.v.v\ncall.i round, 1\n");
}
// Leaves the variable's value on the stack, so it has to be wrapped in Print or Milli, or used as
// an argument of CallValue.
std::string Var(const std::string& name) { return ".var builtin " + name + "\npush.v self." + name + "\n"; }
// std::to_string writes six decimals, so 0.51 goes into the code as 0.510000. A value smaller than
// that would be lost.
std::string SetD(const std::string& name, double value) {
    return ".var builtin " + name + "\npush.d " + std::to_string(value) + "\nconv.d.v\npop.v.v self." + name + "\n";
}
// A call with number arguments whose result is dropped.
std::string CallD(const std::string& name, std::vector<double> args) {
    std::string code;
    // Arguments are pushed from last to first, which leaves the first on top of the stack. For {1,
    // -1} the code pushes -1 and then 1. An empty list gives just the call with a count of 0.
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// A call whose arguments are pushed by the given snippets; its result stays
// on the stack.
std::string CallValue(const std::string& name, std::vector<std::string> pushes) {
    std::string code;
    // The same reversed order as in CallD, applied to whole snippets. Each one must leave exactly
    // one value, as the call's argument count is the number of snippets.
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(pushes.size()) + "\n";
}

// Adds a 16 by 16 sprite with a completely filled mask and returns its index. The box edges are
// inclusive, so the last pixel is 15 and not 16.
int Square(zvtools::DataFileWriter& w) {
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef s;
    s.name = "spr_square";
    s.width = s.height = 16;
    s.bboxRight = s.bboxBottom = 15;
    s.frames = {page};
    s.masks = {zvtools::PackMask(std::vector<std::string>(16, std::string(16, '#')), 16)};
    return zvtools::AddSprite(w, s);
}

// Fills the header fields the tests share and puts room 0 first in the order. The room itself is
// added later by each test, and a game with a second room must extend the order itself.
zvtools::DataFileWriter& Base(zvtools::DataFileWriter& w) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    return w;
}

// Object 0 counts frames in global.frames and ends the game after the last.
void Controller(zvtools::DataFileWriter& w, int lastFrame, const std::string& firstFrame = "",
                const std::string& create = "") {
    // Has to be the first object added so that it gets index 0. The frame count is raised before
    // it is compared, so firstFrame runs when the count is 1, and the game ends in the Step where
    // it reaches lastFrame.
    zvtools::ObjectDef o;
    o.name = "obj_ctl";
    o.events = {{kCreate, 0,
                 Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n" + create)},
                {kStep, 0,
                 Code(w, "qxl_Object_obj_ctl_Step_0",
                      Bump("global.frames") + When("global.frames", 1, firstFrame, "first") +
                          When("global.frames", lastFrame, Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, o);
}

// A physics object whose shape is the box from (0, 0) to (size x, size y).
zvtools::ObjectDef PhysicsBox(const std::string& name, int sprite, float width, float height, float density) {
    // Zero restitution and damping leave gravity as the only influence on a free body, which lets
    // the fall be predicted exactly. The points start at the instance's origin, its top left
    // corner, so a box at y 184 with height 16 ends at 200.
    zvtools::ObjectDef o;
    o.name = name;
    o.sprite = sprite;
    o.usesPhysics = true;
    o.shape = 1;
    // The density decides how the body behaves in these tests: grounds and probes use 0 and stay
    // in place, while boxes that must fall use a positive value.
    o.density = density;
    o.restitution = 0;
    o.linearDamping = 0;
    o.angularDamping = 0;
    o.points = {{0, 0}, {width, 0}, {width, height}, {0, height}};
    return o;
}

// Placed makes the entry; only the position is set here, in room pixels.
zvtools::RoomInstanceEntry At(int object, int id, int x, int y) {
    zvtools::RoomInstanceEntry e = Placed(object, id);
    e.x = x;
    e.y = y;
    return e;
}

// At 0.1 metres per pixel, 10 pixels are one metre, and gravity 10 points down because y grows
// downwards. Tests that need a body to hold still set gravityY to 0 afterwards.
zvtools::RoomEntry PhysicsRoom() {
    zvtools::RoomEntry room;
    room.speed = 60;
    room.physics = 1;
    room.gravityX = 0;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    return room;
}

// Only the time limit is checked here. The exit status is left to the caller, and since the
// function returns a value it cannot use a fatal assertion.
RunResult RunPhysics(zvtools::DataFileWriter& w) {
    RunResult r = Play(w);
    EXPECT_FALSE(r.timedOut);
    return r;
}

// Drops whatever the runner prints while loading. The marker with its line break is 7 characters,
// hence the offset. If it is missing, the whole output is returned so that the following
// comparison shows it.
std::string AfterStart(const RunResult& r) {
    const size_t start = r.output.find("@start\n");
    EXPECT_NE(start, std::string::npos) << r.output << r.errors;
    return start == std::string::npos ? r.output : GameLines(r.output.substr(start + 7));
}

// A line break at the end of the text does not produce an extra empty element, so the size is the
// number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Replays the fall with the same integration in the test and compares it frame by frame until the
// first contact. After that it checks the resting height and that the two collision events come in
// pairs, at most once a frame, and stop once the box sleeps.
TEST(PhysicsGame, ABoxFallsUnderGravityThenRestsOnTheGroundWithOnePairOfEventsAFrame) {
    zvtools::DataFileWriter w;
    Base(w);
    const int square = Square(w);
    Controller(w, 150);
    zvtools::ObjectDef box = PhysicsBox("obj_box", square, 16, 16, 0.5f);
    // Prints six lines a frame: the word frame, then y, phy_position_x, phy_speed_x, phy_rotation
    // and phy_sleeping. The parser below reads them by position, so a new value has to change both
    // places.
    box.events = {{kStep, kEndStep,
                   Code(w, "qxl_Object_obj_box_Step_2",
                        Say("frame") + Milli(Var("y")) + Milli(Var("phy_position_x")) + Milli(Var("phy_speed_x")) +
                            Milli(Var("phy_rotation")) + Milli(Var("phy_sleeping")))},
                  {kCollision, 2, Code(w, "qxl_Object_obj_box_Collision_2", Say("box hit"))}};
    zvtools::ObjectDef ground = PhysicsBox("obj_ground", square, 320, 32, 0);
    ground.events = {{kCollision, 1, Code(w, "qxl_Object_obj_ground_Collision_1", Say("ground hit"))}};
    zvtools::AddObject(w, box);
    zvtools::AddObject(w, ground);
    zvtools::RoomEntry room = PhysicsRoom();
    // The box starts at y 150 with its lower edge at 166, which leaves 34 pixels, or 3.4 metres,
    // down to the ground's top at 200.
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 100, 150), At(2, 100003, 0, 200)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::vector<std::string> lines = Lines(AfterStart(r));

    // Walk the frames: each is "frame" and five numbers, then the events
    // the frame's contacts performed.
    float p = 150.0f * 0.1f, v = 0.0f;
    // One world step per frame at room speed 60.
    const float dt = 1.0f / 60.0f;
    // Both flags are raised only after a frame's checks have used them, so their effect begins
    // with the following frame.
    bool touched = false, slept = false;
    int frames = 0, eventFrames = 0, eventFramesAfterSleep = 0;
    for (size_t i = 0; i < lines.size();) {
        ASSERT_EQ(lines[i], "frame") << "line " << i;
        // Guards the five reads below: i + 5 is the last index used, so at least i + 6 lines must
        // exist. A cut off last frame stops the test here.
        ASSERT_LE(i + 6, lines.size());
        const double y = std::stod(lines[i + 1]) / 1000.0;
        // Straight down until the contact; after it the solver may nudge the
        // box by a hair.
        const double slack = touched ? 50 : 0;
        EXPECT_NEAR(std::stod(lines[i + 2]), 100000, slack) << "phy_position_x, frame " << frames;
        EXPECT_NEAR(std::stod(lines[i + 3]), 0, slack) << "phy_speed_x, frame " << frames;
        EXPECT_NEAR(std::stod(lines[i + 4]), 0, slack * 10) << "phy_rotation, frame " << frames;
        const bool sleeping = lines[i + 5] == "1000";
        i += 6;
        int box = 0, ground = 0;
        // Every line up to the next frame belongs to this one. Anything but the two known messages
        // is a failure, so an error text cannot slip through unnoticed.
        while (i < lines.size() && lines[i] != "frame") {
            if (lines[i] == "box hit") ++box;
            else if (lines[i] == "ground hit") ++ground;
            else ADD_FAILURE() << "unexpected line " << lines[i];
            ++i;
        }
        // Each contact must reach both objects, and no more than once a frame.
        EXPECT_EQ(box, ground) << "frame " << frames;
        EXPECT_LE(box, 1) << "frame " << frames;
        // The velocity is advanced first and the position then uses the new value. In the first
        // frame v becomes 10 / 60 = 0.1667 and p becomes 15.00278 metres, so y must read about
        // 150.028. Swapping the two lines would leave the first frame at 150.
        v += 10.0f * dt;
        p += v * dt;
        if (box > 0) touched = true;
        if (!touched) EXPECT_NEAR(y, p * (1.0f / 0.1f), 0.0105) << "frame " << frames;
        // Resting on the ground's top at 200, the box's skin between them.
        if (touched) EXPECT_NEAR(y, 200 - 16, 1.5) << "frame " << frames;
        if (box > 0) ++eventFrames;
        // Comes before slept is updated, so the frame that first reports sleep may still carry an
        // event; later frames may not.
        if (slept && box > 0) ++eventFramesAfterSleep;
        if (sleeping) slept = true;
        ++frames;
    }
    EXPECT_GE(frames, 140);
    EXPECT_TRUE(touched);
    EXPECT_TRUE(slept);
    // A single event at the moment of landing would not be enough: the events have to repeat while
    // the two bodies touch.
    EXPECT_GT(eventFrames, 10);
    EXPECT_EQ(eventFramesAfterSleep, 0);
}

TEST(PhysicsGame, VariablesReadAndWriteInRoomUnits) {
    zvtools::DataFileWriter w;
    Base(w);
    const int square = Square(w);
    // Room speed 30, scale 0.1: a body at 3 m reads 30 pixels; 3 m/s reads
    // 30 pixels per second and 1 pixel per step.
    Controller(w, 2);
    // Density 0 and the missing gravity keep the body where it is put, so the printed values
    // change only through the assignments in the snippet.
    zvtools::ObjectDef probe = PhysicsBox("obj_probe", square, 16, 16, 0);
    probe.events = {{kStep, 0,
                     Code(w, "qxl_Object_obj_probe_Step_0",
                          When("global.frames", 1,
                               Milli(Var("phy_position_x")) + SetD("phy_position_x", 50) + Milli(Var("phy_position_x")) +
                                   SetD("phy_linear_velocity_x", 30) + Milli(Var("phy_linear_velocity_x")) +
                                   Milli(Var("phy_speed_x")) + Milli(Var("phy_kinematic")) + SetD("phy_rotation", 90) +
                                   Milli(Var("phy_rotation")) + SetD("phy_bullet", 0.5) + Milli(Var("phy_bullet")) +
                                   SetD("phy_bullet", 0.51) + Milli(Var("phy_bullet")) +
                                   Milli(Var("phy_collision_points")),
                               "probe"))}};
    zvtools::AddObject(w, probe);
    zvtools::RoomEntry room = PhysicsRoom();
    room.speed = 30;
    room.gravityY = 0;
    // The controller is listed before the probe. The probe's Step compares global.frames with 1,
    // which the controller's Step has to raise first.
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 30, 40)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    // Start at 30, moved to 50; 30 pixels per second at 30 steps per second is a speed of 1. The
    // density 0 body reads as kinematic, the rotation comes back as 90, and phy_bullet turns true
    // only above 0.5: 0.5 reads 0 and 0.51 reads 1. No contact gives 0 points.
    EXPECT_EQ(AfterStart(r), "30000\n50000\n30000\n1000\n1000\n90000\n0\n1000\n0\n") << r.errors;
}

// One small game per row, run from an instance that has no body. Each call must print its message,
// and the code after it must still run.
TEST(PhysicsGame, BuiltinsReportWhatIsMissing) {
    struct Case {
        const char* name;
        // Chooses between a room with a physics world and a default room entry without one.
        bool world;
        std::string code;
        // Searched for as part of the output, so the row does not have to include what the runner
        // prints around it.
        const char* message;
    };
    // An instance argument of -1 is the caller, here the controller, which exists but has no body;
    // 123456 and 5 name nothing in the game. The expected texts are compared letter by letter, so
    // the prefix in the rope row has to stay as it is.
    const std::vector<Case> cases = {
        {"bind without world", false, CallD("physics_fixture_create", {}) + CallD("physics_fixture_bind", {1, -1}),
         "Cannot bind a fixture if no physics world exists for the current room"},
        {"gravity without world", false, CallD("physics_world_gravity", {0, 1}),
         "The current room does not have a physics world representation"},
        {"pause without world", false, CallD("physics_pause_enable", {1}),
         "physics_pause_enable() The current room does not have a physics world representation"},
        {"unknown fixture", true, CallD("physics_fixture_set_density", {99, 1}), "The physics fixture does not exist"},
        {"unknown joint", true, CallD("physics_joint_get_value", {99, 0}), "A joint does not exist"},
        {"no body", true, CallD("physics_apply_torque", {1}),
         "The instance does not have an associated physics representation"},
        {"unknown instance", true, CallD("physics_joint_distance_create", {123456, -1, 0, 0, 0, 0, 0}),
         "Unable to find instance: 123456"},
        {"object without instances", true, CallD("physics_joint_weld_create", {5, -1, 0, 0, 0, 0, 0, 0}),
         "Unable to find instance: 5"},
        {"distance", true, CallD("physics_joint_distance_create", {-1, -1, 0, 0, 0, 0, 0}),
         "physics_joint_distance_create: An instance does not have an associated physics representation"},
        {"rope", true, CallD("physics_joint_rope_create", {-1, -1, 0, 0, 0, 0, 0, 0}),
         "physics_rope_distance_create: An instance does not have an associated physics representation"},
        {"revolute", true, CallD("physics_joint_revolute_create", {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "physics_joint_revolute_create: An instance does not have an associated physics representation"},
        {"prismatic", true, CallD("physics_joint_prismatic_create", {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "physics_joint_prismatic_create: An instance does not have an associated physics representation"},
        {"pulley", true, CallD("physics_joint_pulley_create", {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}),
         "physics_joint_pulley_create: An instance does not have an associated physics representation"},
        {"wheel", true, CallD("physics_joint_wheel_create", {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "physics_joint_wheel_create: An instance does not have an associated physics representation"},
        {"gear", true, CallD("physics_joint_gear_create", {-1, -1, 1, 2, 1}),
         "physics_joint_gear_create: An instance does not have an associated physics representation"},
        {"weld", true, CallD("physics_joint_weld_create", {-1, -1, 0, 0, 0, 0, 0, 0}),
         "physics_joint_weld_create: An instance does not have an associated physics representation"},
        {"friction", true, CallD("physics_joint_friction_create", {-1, -1, 0, 0, 0, 0, 0}),
         "physics_joint_friction_create: An instance does not have an associated physics representation"},
        {"joint without world", false, CallD("physics_joint_distance_create", {-1, -1, 0, 0, 0, 0, 0}),
         "The current room does not have a physics world representation"},
    };
    for (const Case& c : cases) {
        zvtools::DataFileWriter w;
        Base(w);
        // The call and the marker run in the first frame and the game ends in the second, so a
        // fatal error in the call would keep the marker from appearing.
        Controller(w, 2, c.code + Say("after"));
        zvtools::RoomEntry room = c.world ? PhysicsRoom() : zvtools::RoomEntry();
        room.instances = {At(0, 100001, 0, 0)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        const RunResult r = RunPhysics(w);
        // The message may arrive on either stream, so both are searched. The marker is a normal
        // game message and is looked for in the output alone.
        const std::string all = r.output + r.errors;
        EXPECT_NE(all.find(c.message), std::string::npos) << c.name << ":\n" << all;
        EXPECT_NE(r.output.find("after\n"), std::string::npos) << c.name << ": the error is not fatal";
    }
}

// Two balls touching a ground: the first changes into a plain object in
// its collision event, the second is destroyed in its own; the room is
// persistent and is left and entered again; the game ends with two rooms'
// worlds alive. Nothing of this may touch freed memory.
TEST(PhysicsGame, ChangedDestroyedAndCarriedBodiesLeaveNothingBehind) {
    zvtools::DataFileWriter w;
    Base(w);
    // Base has entered only room 0; without this entry room 1 would not be in the order.
    w.Header().roomOrder.push_back(1);
    const int square = Square(w);
    // Frame 40: to room 1; frame 60: back to room 0; frame 90: end.
    zvtools::ObjectDef ctl;
    ctl.name = "obj_ctl";
    // Keeps one instance, and with it one frame count, through both room changes. The frames 60
    // and 90 are counted on from the first room.
    ctl.persistent = true;
    ctl.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n")},
        {kStep, 0,
         Code(w, "qxl_Object_obj_ctl_Step_0",
              Bump("global.frames") + When("global.frames", 40, Call("room_goto", {1}), "r1") +
                  When("global.frames", 60, Call("room_goto", {0}), "r0") +
                  When("global.frames", 90, Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, ctl);                                             // 0
    // The collision subtype is 3, the index the ground gets below. The numbers noted beside the
    // AddObject calls are what these events and instance_change rely on, so the objects cannot be
    // reordered on their own.
    zvtools::ObjectDef changer = PhysicsBox("obj_changer", square, 16, 16, 1);
    changer.events = {{kCollision, 3,
                       Code(w, "qxl_Object_obj_changer_Collision_3",
                            Say("change") + Call("instance_change", {4, 1}))}};
    zvtools::AddObject(w, changer);                                         // 1
    zvtools::ObjectDef doomed = PhysicsBox("obj_doomed", square, 16, 16, 1);
    doomed.events = {{kCollision, 3,
                      Code(w, "qxl_Object_obj_doomed_Collision_3", Say("destroy") + Call("instance_destroy", {}))}};
    zvtools::AddObject(w, doomed);                                          // 2
    zvtools::ObjectDef ground = PhysicsBox("obj_ground", square, 320, 32, 0);
    ground.events = {{kCollision, 1, Code(w, "qxl_Object_obj_ground_Collision_1", Say("ground"))},
                     {kCollision, 2, Code(w, "qxl_Object_obj_ground_Collision_2", Say("ground"))}};
    zvtools::AddObject(w, ground);                                          // 3
    zvtools::ObjectDef plain;
    plain.name = "obj_plain";
    plain.sprite = square;
    zvtools::AddObject(w, plain);                                           // 4
    zvtools::RoomEntry first = PhysicsRoom();
    // Room 0 and its world are kept while the game is in room 1, so the bodies in it must survive
    // until the return at frame 60.
    first.persistent = 1;
    // The two boxes at y 170 have 14 pixels, or 1.4 metres, to fall and land after about 32 steps,
    // before the room change at frame 40. The one at y 100 has 84 pixels to go and has fallen only
    // about 23 by then, so a moving body is carried over the change.
    first.instances = {At(0, 100001, 0, 0), At(1, 100002, 20, 170), At(2, 100003, 60, 170), At(3, 100004, 0, 200),
                       At(1, 100005, 100, 100)};
    zvtools::RoomEntry second = PhysicsRoom();
    second.name = std::string("room_b");
    // This room is shown for about 20 frames, in which the box falls roughly 6 of its 84 pixels.
    // It is left with a body still in the air.
    second.instances = {At(1, 100006, 20, 100), At(3, 100007, 0, 200)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(first);
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(second);
    const RunResult r = RunPhysics(w);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::string log = AfterStart(r);
    // Both messages must be present, as otherwise the boxes never touched the ground and the test
    // would have proved nothing.
    EXPECT_NE(log.find("change\n"), std::string::npos) << log;
    EXPECT_NE(log.find("destroy\n"), std::string::npos) << log;
    EXPECT_EQ(r.errors.find("ERROR"), std::string::npos) << r.errors;
}

TEST(PhysicsGame, SavingARoomWithAWorldWritesNothing) {
    zvtools::DataFileWriter w;
    Base(w);
    // Save and check run one after the other in the first frame, so the file would already exist
    // if game_save had written it.
    Controller(w, 2,
               "push.s \"save.dat\"\nconv.s.v\ncall.i game_save, 1\npopz.v\n" +
                   Print("push.s \"save.dat\"\nconv.s.v\ncall.i file_exists, 1\n"));
    zvtools::RoomEntry room = PhysicsRoom();
    room.instances = {At(0, 100001, 0, 0)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    const std::string all = r.output + r.errors;
    EXPECT_NE(all.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << all;
    // file_exists prints 1 on a line of its own when the file is there, so that line must be
    // absent.
    EXPECT_EQ(all.find("\n1\n"), std::string::npos) << "the save file was made:\n" << all;
}


// Objects: 0 the controller (no body), 1 a probe with a body, 2 an object
// with no instances.
TEST(PhysicsGame, BuiltinsAnswerTheirDocumentedResults) {
    zvtools::DataFileWriter w;
    Base(w);
    const int square = Square(w);
    // Runs from the controller, which has no body. The fixture id is pushed last because it is the
    // first argument of physics_fixture_bind; the 2 before it is the target, the object without
    // instances.
    const std::string frame1 = "call.i physics_fixture_create, 0\npop.v.v global.f\n" +
                               Print("push.i 2\nconv.i.v\npush.v global.f\ncall.i physics_fixture_bind, 2\n") +
                               Print("push.i 0\nconv.i.v\ncall.i physics_get_friction, 1\n") +
                               Print(Var("phy_collision_points")) + Print(Var("phy_mass"));
    Controller(w, 4, frame1);
    zvtools::ObjectDef probe = PhysicsBox("obj_probe", square, 16, 16, 0);
    probe.events = {{kStep, 0,
                     Code(w, "qxl_Object_obj_probe_Step_0",
                          When("global.frames", 1,
                               Print(CallValue("physics_test_overlap", {Var("x"), Var("y"),
                                                                       "push.i 0\nconv.i.v\n",
                                                                       "push.i -1\nconv.i.v\n"})) +
                                   Print("push.i 99\nconv.i.v\ncall.i physics_get_friction, 1\n") +
                                   CallD("physics_world_create", {0.2}),
                               "one") +
                              When("global.frames", 2, Milli(Var("phy_position_x")), "two"))}};
    // Becomes object 1. The probe runs its checks in its own Step because they need a body, which
    // the controller does not have.
    zvtools::AddObject(w, probe);
    zvtools::ObjectDef nobody;
    nobody.name = "obj_nobody";
    zvtools::AddObject(w, nobody);
    zvtools::RoomEntry room = PhysicsRoom();
    // Keeps the probe at 3 metres, so that its reading in the second frame changes only through
    // the new scale: 3 / 0.2 = 15 pixels.
    room.gravityY = 0;
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 30, 40)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    const std::string log = AfterStart(r);
    // Bind to no instances: -1 and no message; friction without a body: -1
    // and the message; no contact: 0 points; no body: undefined. Then the
    // probe: it overlaps itself, an unknown fixture id reads 0, and after
    // the world's scale became 0.2 its 3 metres read 15 pixels.
    EXPECT_EQ(log.find("Cannot bind"), std::string::npos) << log;
    EXPECT_NE(log.find("The instance does not have an associated physics representation"), std::string::npos) << log;
    // The log mixes results with messages, so only undefined and lines beginning with a number are
    // kept. The index line[0] == '-' is 1 after a minus sign and 0 otherwise, which makes -1 count
    // as a number. For a lone minus it reads the string's terminator, which is no digit.
    std::string results;
    for (const std::string& line : Lines(log))
        if (line == "undefined" || (!line.empty() && std::isdigit(static_cast<unsigned char>(line[line[0] == '-']))))
            results += line + "\n";
    EXPECT_EQ(results, "-1\n-1\n0\nundefined\n1\n0\n15000\n") << log;
}

// Reading and writing differ: the read quietly gives undefined, while the assignment reports that
// the room has no physics. The read comes first, so its output does not depend on how the error is
// handled.
TEST(PhysicsGame, WritingABodyVariableWithoutAWorldIsTheRoomError) {
    zvtools::DataFileWriter w;
    Base(w);
    Controller(w, 3, Print(Var("phy_collision_points")) + SetD("phy_position_x", 5));
    // A default entry, not PhysicsRoom, so no world is created for the room.
    zvtools::RoomEntry room;
    room.instances = {At(0, 100001, 0, 0)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    const std::string all = r.output + r.errors;
    EXPECT_NE(all.find("undefined\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Can not set any physics properties as physics has not been in this room."), std::string::npos)
        << all;
}


// Debug drawing from Draw events on a real GL context: the whole world with
// every flag, and one body with its joint.
TEST(PhysicsGame, DebugDrawingRunsInDrawEvents) {
    // Event type number of Draw, used only by this test.
    constexpr int kDraw = 8;
    zvtools::DataFileWriter w;
    Base(w);
    const int square = Square(w);
    // The joint is created in the first frame, between objects 1 and 2, with its anchor at (110,
    // 110) and limits of -30 and 30 degrees. The frames after it give the debug drawing a joint to
    // show.
    Controller(w, 5, CallD("physics_joint_revolute_create", {1, 2, 110, 110, -30, 30, 1, 0, 0, 0, 0}));
    zvtools::ObjectDef box = PhysicsBox("obj_box", square, 16, 16, 1);
    // Only the first box has the Draw event. It draws itself and its joint, then the world; 127
    // has the seven lowest bits set.
    box.events = {{kDraw, 0,
                   Code(w, "qxl_Object_obj_box_Draw_0",
                        CallD("physics_draw_debug", {}) + CallD("physics_world_draw_debug", {127}))}};
    zvtools::AddObject(w, box);
    zvtools::AddObject(w, PhysicsBox("obj_other", square, 16, 16, 1));
    zvtools::RoomEntry room = PhysicsRoom();
    // The boxes span x 100 to 116 and 120 to 136, so they start apart and are held together by the
    // joint alone.
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 100, 100), At(2, 100003, 120, 100)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(AfterStart(r).find("ERROR"), std::string::npos) << r.output;
}


// A paused world still carries a non-dynamic body along its instance's
// path; a dynamic body stays where it was, and nothing is written back.
TEST(PhysicsGame, APausedWorldStillMovesNonDynamicBodiesOnPaths) {
    zvtools::DataFileWriter w;
    Base(w);
    const int square = Square(w);
    zvtools::PathDef line;
    line.name = "pth_line";
    // A straight line of 100 pixels to the right. The third number is the speed factor in percent,
    // so 100 leaves the speed given to path_start unchanged.
    line.points = {{50, 50, 100}, {150, 50, 100}};
    zvtools::AddPath(w, line);
    // The pause is set in the Create event, so the world is paused before the first Step.
    Controller(w, 3, "", CallD("physics_pause_enable", {1}));
    // Path 0 at 2 pixels per step, with absolute coordinates. Both objects use it, so they differ
    // only in the kind of body.
    const std::string follow = CallD("path_start", {0, 2, 0, 1});
    // x is the instance's position and phy_position_x the body's. Printing both shows whether the
    // body followed.
    const std::string report = Milli(Var("x")) + Milli(Var("phy_position_x"));
    zvtools::ObjectDef kinematic = PhysicsBox("obj_kinematic", square, 16, 16, 0);
    kinematic.kinematic = true;
    kinematic.events = {{kCreate, 0, Code(w, "qxl_Object_obj_kinematic_Create_0", follow)},
                        {kStep, kEndStep, Code(w, "qxl_Object_obj_kinematic_Step_2", Say("k") + report)}};
    zvtools::ObjectDef dynamic = PhysicsBox("obj_dynamic", square, 16, 16, 1);
    dynamic.events = {{kCreate, 0, Code(w, "qxl_Object_obj_dynamic_Create_0", follow)},
                      {kStep, kEndStep, Code(w, "qxl_Object_obj_dynamic_Step_2", Say("d") + report)}};
    zvtools::AddObject(w, kinematic);
    zvtools::AddObject(w, dynamic);
    zvtools::RoomEntry room = PhysicsRoom();
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 50, 50), At(2, 100003, 50, 50)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    // Two frames are printed, as the controller ends the game in the third. Both instances move
    // from 50 to 52 and 54; the kinematic body goes along, while the dynamic one stays at 50 and
    // does not pull its instance back.
    EXPECT_EQ(AfterStart(r),
              "k\n52000\n52000\nd\n52000\n50000\n"
              "k\n54000\n54000\nd\n54000\n50000\n")
        << r.errors;
}


// physics_fixture_bind passes the caller as both self and other: -2 in a
// collision event binds to the caller, not to the instance it touches. The
// ground holds two fixtures (next id 2), the box one (next id 1).
TEST(PhysicsGame, BindingToOtherInACollisionEventBindsToTheCaller) {
    zvtools::DataFileWriter w;
    Base(w);
    const int square = Square(w);
    Controller(w, 60);
    // Creates a circle fixture with radius 4 and leaves its id in global.f for the bind that
    // follows. Both objects use this snippet.
    const std::string circle = "call.i physics_fixture_create, 0\npop.v.v global.f\n" +
                               std::string("push.d 4\nconv.d.v\npush.v global.f\n") +
                               "call.i physics_fixture_set_circle_shape, 2\npopz.v\n";
    zvtools::ObjectDef box = PhysicsBox("obj_box", square, 16, 16, 1);
    box.events = {{kCollision, 2,
                   Code(w, "qxl_Object_obj_box_Collision_2",
                        When("global.bound", 0,
                             circle + Print("push.i -2\nconv.i.v\npush.v global.f\ncall.i physics_fixture_bind, 2\n") +
                                 "push.i 1\npop.v.i global.bound\n",
                             "once"))}};
    zvtools::ObjectDef ground = PhysicsBox("obj_ground", square, 320, 32, 0);
    // The Create event clears the flag before any collision can read it, then binds a circle to
    // the ground itself, so that the ground's next fixture id differs from the box's.
    ground.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_ground_Create_0",
              "push.i 0\npop.v.i global.bound\n" + circle +
                  "push.i -1\nconv.i.v\npush.v global.f\ncall.i physics_fixture_bind, 2\npopz.v\n")},
        {kCollision, 1, Code(w, "qxl_Object_obj_ground_Collision_1", "")}};
    zvtools::AddObject(w, box);
    zvtools::AddObject(w, ground);
    zvtools::RoomEntry room = PhysicsRoom();
    // The box has 14 pixels to fall and touches the ground after about 32 steps, well before the
    // game ends at frame 60.
    room.instances = {At(0, 100001, 0, 0), At(2, 100003, 0, 200), At(1, 100002, 100, 170)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = RunPhysics(w);
    // An answer of 1 means the fixture went to the box, the caller. Had it gone to the ground, the
    // line would read 2.
    EXPECT_EQ(AfterStart(r), "1\n") << r.output << r.errors;
}

}  // namespace

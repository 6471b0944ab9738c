// Rooms and the frame step through the real runner: the order in which a
// room's instances are created and receive their first events, the event
// stages of several frames, instances made and destroyed during a frame,
// persistent instances and rooms across room switches, the game's exit
// status under "-headless", and the pacing of a 60-step room.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "game_snippets.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;
using namespace snippets;

// A legacy-era game whose rooms play in index order.
void LegacyGame(DataFileWriter& w, int rooms) {
    // The era decides behaviour, not just layout: the tests below rely on legacy rules such as
    // instances placed straight in the room entry.
    w.Header().majorVersion = 1;
    // Kept above the ids the tests place by hand (100001 to 100004), so an instance made at run
    // time does not take the id of a placed one.
    w.Header().lastInstanceId = 100100;
    // The identity order makes a room's index equal to its place in the play order, so with two
    // rooms room_goto(1) reaches the second one pushed and the game starts in room 0.
    for (int i = 0; i < rooms; ++i) w.Header().roomOrder.push_back(static_cast<uint32_t>(i));
}




// Event kinds and Other numbers used below.
constexpr int kCreate = 0, kDestroy = 1, kAlarm = 2, kStep = 3, kOther = 7, kPreCreate = 14;
// These number the second field of a kOther event only. kGameEnd has the same value as kStep, so
// an event is told apart by the pair of kind and number, not by either alone.
constexpr int kGameStart = 2, kGameEnd = 3, kRoomStart = 4;

// Both objects print a line from each event, and the whole log is compared as one unbroken string.
// That checks the order and also that no other game line slips in between. Within a stage a runs
// before b, and a stage finishes for both before the next one begins.
TEST(RoomFlow, InstancesAreCreatedInOrderThenTheFramesRunTheirStages) {
    DataFileWriter w;
    LegacyGame(w, 1);
    zvtools::ObjectDef a;
    a.name = "obj_a";
    // The list is deliberately not in running order: Step 0 stands before Begin Step (1), and
    // PreCreate comes last although it prints first. The expected text therefore shows the
    // runner's order, not the order of declaration.
    a.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_a_Create_0", Say("a create") + Call("alarm_set", {0, 2}))},
        {kAlarm, 0, Code(w, "qxl_Object_obj_a_Alarm_0", Say("a alarm"))},
        {kStep, 0, Code(w, "qxl_Object_obj_a_Step_0", Say("a step"))},
        {kStep, 1, Code(w, "qxl_Object_obj_a_Step_1", Say("a begin"))},
        {kStep, 2,
         Code(w, "qxl_Object_obj_a_Step_2",
              Say("a end") + Bump("global.frames") + When("global.frames", 3, Call("game_end", {7}), "done"))},
        {kOther, kGameStart, Code(w, "qxl_Object_obj_a_Other_2", Say("a game start"))},
        {kOther, kGameEnd, Code(w, "qxl_Object_obj_a_Other_3", Say("a game end"))},
        {kOther, kRoomStart, Code(w, "qxl_Object_obj_a_Other_4", Say("a room start"))},
        {kPreCreate, 0, Code(w, "qxl_Object_obj_a_PreCreate_0", Say("a precreate"))},
    };
    zvtools::AddObject(w, a);
    zvtools::ObjectDef b;
    b.name = "obj_b";
    // With no Begin Step or Game End event, b leaves no line in those stages, which is why they
    // show only a's.
    b.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_b_Create_0", Say("b create"))},
        {kStep, 0, Code(w, "qxl_Object_obj_b_Step_0", Say("b step"))},
        {kStep, 2, Code(w, "qxl_Object_obj_b_Step_2", Say("b end"))},
    };
    zvtools::AddObject(w, b);
    zvtools::RoomEntry room;
    room.name = "rm_first";
    // The counter must exist before a's first End Step adds to it. Room code runs after the
    // instances are created but before frame 1, so the End Steps see 1, 2 and 3, and the third
    // ends the game.
    room.creationCode = Code(w, "qxl_Room_rm_first_Create", Say("room code") + "push.i 0\npop.v.i global.frames\n");
    // The third argument is the instance's creation code, which runs after its Create; the fourth
    // is its pre-creation code, which runs between PreCreate and Create. All four of a's lines
    // come before b's first, so each instance is finished before the next is begun.
    room.instances = {Placed(0, 100001, Code(w, "qxl_RoomCC_a", Say("a code")), Code(w, "qxl_RoomPCC_a", Say("a pre code"))),
                      Placed(1, 100002, Code(w, "qxl_RoomCC_b", Say("b code")))};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    // The 7 given to game_end does not become the exit status here: a run that has reached the
    // main loop is expected to end with 0.
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::string expected =
        "a precreate\na pre code\na create\na code\nb create\nb code\n"
        "a game start\nroom code\na room start\n"
        // Frame 1: the alarm set to 2 counts down.
        "a begin\na step\nb step\na end\nb end\n"
        // Frame 2: the alarm fires between Begin Step and Step.
        "a begin\na alarm\na step\nb step\na end\nb end\n"
        // Frame 3: game_end in a's End Step; b's End Step no longer runs.
        "a begin\na step\nb step\na end\n"
        "a game end\n";
    EXPECT_NE(GameLines(r.output).find(expected), std::string::npos) << r.output;
}

// Frame 1 makes the instance during the Step pass, so it prints its Create and End Step but no
// Step. Frame 2 is its first full frame; its second End Step raises global.ends to 2 and destroys
// it, and Destroy runs at once, before the maker's third Step.
TEST(RoomFlow, AnInstanceMadeDuringStepWaitsForTheNextPassAndADestroyedOneIsGone) {
    DataFileWriter w;
    LegacyGame(w, 1);
    zvtools::ObjectDef maker;
    maker.name = "obj_maker";
    maker.events = {
        {kStep, 0,
         Code(w, "qxl_Object_obj_maker_Step_0",
              Say("maker step") + Bump("global.frames") +
                  When("global.frames", 1, Call("instance_create", {0, 0, 1}), "made") +
                  When("global.frames", 3, Call("game_end", {}), "over"))},
    };
    zvtools::AddObject(w, maker);
    zvtools::ObjectDef made;
    made.name = "obj_made";
    made.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_made_Create_0", Say("made create"))},
        {kDestroy, 0, Code(w, "qxl_Object_obj_made_Destroy_0", Say("made destroy"))},
        {kStep, 0, Code(w, "qxl_Object_obj_made_Step_0", Say("made step"))},
        {kStep, 2, Code(w, "qxl_Object_obj_made_Step_2", Say("made end") + Bump("global.ends") +
                                                              When("global.ends", 2, Call("instance_destroy", {}), "d"))},
    };
    // It has to be added second: the maker's instance_create names object 1 by index, and the
    // indices follow the order of the AddObject calls.
    zvtools::AddObject(w, made);
    zvtools::RoomEntry room;
    // Both counters start at 0 here because the Step and End Step code adds to them without
    // setting them first.
    room.creationCode = Code(w, "qxl_Room_room_Create", "push.i 0\npop.v.i global.frames\npush.i 0\npop.v.i global.ends\n");
    // Only the maker is placed, so any line from obj_made comes from the instance created during
    // Step.
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(GameLines(r.output).find("maker step\nmade create\nmade end\n"
                            "maker step\nmade step\nmade end\nmade destroy\n"
                            "maker step\n"),
              std::string::npos)
        << r.output;
}

TEST(RoomFlow, PersistentInstancesAndRoomsKeepTheirStateAcrossSwitches) {
    DataFileWriter w;
    LegacyGame(w, 2);
    // obj_p (persistent) counts its Room Starts: 1 goes to room 1, 2 back
    // to room 0, 3 ends the game. obj_q lives in the persistent room 0.
    zvtools::ObjectDef p;
    p.name = "obj_p";
    p.persistent = true;
    // The count is raised before it is printed and compared, and no branch changes it, so one Room
    // Start takes exactly one of the three paths. Create sets it to 0; were Create to run again on
    // a switch, the count would fall back to 1 and the game would keep going to room 1.
    p.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_p_Create_0", Say("p create") + "push.i 0\npop.v.i self.visits\n")},
        {kOther, kRoomStart,
         Code(w, "qxl_Object_obj_p_Other_4",
              Bump("self.visits") + Say("p start") + "push.v self.visits\ncall.i show_debug_message, 1\npopz.v\n" +
                  When("self.visits", 1, Call("room_goto", {1}), "one") +
                  When("self.visits", 2, Call("room_goto", {0}), "two") +
                  When("self.visits", 3, Call("game_end", {}), "three"))},
    };
    zvtools::AddObject(w, p);
    zvtools::ObjectDef q;
    q.name = "obj_q";
    // q only counts and prints, so its number shows whether the same instance came back: 2 if it
    // was kept, 1 if it was built afresh.
    q.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_q_Create_0", Say("q create") + "push.i 0\npop.v.i self.visits\n")},
        {kOther, kRoomStart,
         Code(w, "qxl_Object_obj_q_Other_4",
              Bump("self.visits") + Say("q start") + "push.v self.visits\ncall.i show_debug_message, 1\npopz.v\n")},
    };
    zvtools::AddObject(w, q);
    zvtools::RoomEntry first;
    first.name = "rm_keep";
    // This flag is what keeps q, which is not persistent itself, while the game is in the other
    // room.
    first.persistent = 1;
    first.creationCode = Code(w, "qxl_Room_rm_keep_Create", Say("keep code"));
    first.instances = {Placed(0, 100001), Placed(1, 100002)};
    // The second room has no instances or code of its own, so what is printed there can come only
    // from p.
    zvtools::RoomEntry second;
    second.name = "rm_other";
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(first);
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(second);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // p asks for room 1 before q's first Room Start, yet q still prints, so the switch waits until
    // the event has reached every instance. On the return q comes before p, because p rejoins a
    // room that already holds q.
    EXPECT_NE(GameLines(r.output).find("p create\nq create\nkeep code\n"
                            "p start\n1\nq start\n1\n"
                            // Room 1: p carried over, no Create.
                            "p start\n2\n"
                            // Back in room 0: q as it was left, the room's code not run again.
                            "q start\n2\np start\n3\n"),
              std::string::npos)
        << r.output;
    // The search starts one past the first match, so it finds only a repeat. Were there no first
    // match, npos + 1 would wrap to 0 and this would pass, so the check above is what shows that
    // the code ran at all.
    EXPECT_EQ(r.output.find("keep code", r.output.find("keep code") + 1), std::string::npos) << r.output;
}

TEST(RoomFlow, HeadlessEndsWithTheGamesExitStatusRightAfterTheRoomsCode) {
    DataFileWriter w;
    LegacyGame(w, 1);
    zvtools::ObjectDef a;
    a.name = "obj_a";
    // This event is only a witness: its line would show that the start of the room went on past
    // the creation code.
    a.events = {{kOther, kRoomStart, Code(w, "qxl_Object_obj_a_Other_4", Say("room start"))}};
    zvtools::AddObject(w, a);
    zvtools::RoomEntry room;
    room.creationCode = Code(w, "qxl_Room_room_Create", Say("room code") + Call("game_end", {5}));
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    // The same game is played twice, so the differing results come from the argument alone. Here
    // the 5 passed to game_end becomes the exit status.
    RunResult headless = Play(w, {"-headless"});
    ASSERT_FALSE(headless.timedOut);
    EXPECT_EQ(headless.exitStatus, 5) << headless.output;
    EXPECT_NE(headless.output.find("room code\n"), std::string::npos) << headless.output;
    EXPECT_EQ(headless.output.find("room start"), std::string::npos) << headless.output;

    // Without "-headless" the game goes on into the main loop and ends after
    // its first tick (Room Start is held back by the pending end).
    RunResult windowed = Play(w);
    ASSERT_FALSE(windowed.timedOut);
    EXPECT_EQ(windowed.exitStatus, 0) << windowed.output;
    EXPECT_NE(windowed.output.find("room code\n"), std::string::npos) << windowed.output;
    EXPECT_NE(windowed.output.find("Entering main loop.\n"), std::string::npos) << windowed.output;
}

// Run 1 creates a, raises the count to 1 and restarts, which fires Game End. Run 2 creates a
// again, prints 2 and ends, firing Game End once more.
TEST(RoomFlow, ARestartEndsTheGameAndStartsItAgainFromTheFirstRoom) {
    DataFileWriter w;
    LegacyGame(w, 1);
    // The reset belongs in the global init code, which the restart does not repeat. In the room's
    // code it would run at both starts, the count would be 1 each time and the game would restart
    // without end.
    const int init = Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.runs\n");
    w.AddGlobalInitCode(init);
    zvtools::ObjectDef a;
    a.name = "obj_a";
    // Even a persistent instance does not outlive a restart: the second "create" in the expected
    // text comes from a new one.
    a.persistent = true;
    a.events = {{kCreate, 0, Code(w, "qxl_Object_obj_a_Create_0", Say("create"))},
                {kOther, kGameEnd, Code(w, "qxl_Object_obj_a_Other_3", Say("game end"))}};
    zvtools::AddObject(w, a);
    zvtools::RoomEntry room;
    room.creationCode = Code(w, "qxl_Room_room_Create",
                             Bump("global.runs") + "push.v global.runs\ncall.i show_debug_message, 1\npopz.v\n" +
                                 When("global.runs", 1, Call("game_restart", {}), "again") +
                                 When("global.runs", 2, Call("game_end", {}), "over"));
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(GameLines(r.output).find("create\n1\ngame end\ncreate\n2\ngame end\n"), std::string::npos) << r.output;
}

TEST(RoomFlow, ARestartedGameDrawsTextWithTheDefaultSettings) {
    DataFileWriter w;
    LegacyGame(w, 1);
    w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.runs\n"));
    // The alignment returned by draw_get_halign stays on the stack and serves as the argument of
    // show_debug_message; popz then drops that call's own result.
    const std::string showAlign = "call.i draw_get_halign, 0\ncall.i show_debug_message, 1\npopz.v\n";
    zvtools::RoomEntry room;
    room.creationCode = Code(w, "qxl_Room_room_Create",
                             Bump("global.runs") + showAlign +
                                 When("global.runs", 1, Call("draw_set_halign", {1}) + showAlign + Call("game_restart", {}),
                                      "again") +
                                 When("global.runs", 2, Call("game_end", {}), "over"));
    // The room needs no instances, since its creation code alone sets, prints, restarts and ends.
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w, {"-noaudio"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // Centred before the restart, left-aligned again after it.
    EXPECT_NE(GameLines(r.output).find("0\n1\n0\n"), std::string::npos) << r.output;
}

// "outside room" is expected once, in the frame where the instance is first found outside, while
// "boundary" and "outside view" repeat in each of the three frames. All of them come before the
// clock's End Step, whose "frame" line closes each frame.
TEST(RoomFlow, OutsideRoomBoundaryAndViewEventsFollowThePositions) {
    DataFileWriter w;
    LegacyGame(w, 1);
    zvtools::ObjectDef in;
    in.name = "obj_in";
    in.events = {{kOther, 40, Code(w, "qxl_Object_obj_in_Other_40", Say("in: outside view"))}};
    zvtools::ObjectDef out;
    out.name = "obj_out";
    out.events = {{kOther, 40, Code(w, "qxl_Object_obj_out_Other_40", Say("out: outside view"))}};
    zvtools::ObjectDef far;
    far.name = "obj_far";
    far.events = {{kOther, 0, Code(w, "qxl_Object_obj_far_Other_0", Say("outside room"))},
                  {kOther, 1, Code(w, "qxl_Object_obj_far_Other_1", Say("boundary"))}};
    zvtools::ObjectDef clock;
    clock.name = "obj_clock";
    clock.events = {{kStep, 2,
                     Code(w, "qxl_Object_obj_clock_Step_2",
                          Say("frame") + Bump("global.frames") + When("global.frames", 3, Call("game_end", {}), "e"))}};
    // The order of this list fixes the object indices 0 to 3 that the Placed calls below use.
    for (auto* o : {&in, &out, &far, &clock}) zvtools::AddObject(w, *o);
    zvtools::RoomEntry room;
    room.flags = 1;  // views enabled
    // Only view 0 is made visible, and it is the one that event 40 of the two view objects answers
    // to.
    room.views[0].visible = 1;
    room.views[0].viewW = 100;
    room.views[0].viewH = 100;
    room.creationCode = Code(w, "qxl_Room_room_Create", "push.i 0\npop.v.i global.frames\n");
    zvtools::RoomInstanceEntry a = Placed(0, 100001), b = Placed(1, 100002), c = Placed(2, 100003), d = Placed(3, 100004);
    // With a 100 by 100 view, (50, 50) lies inside and (200, 200) outside. The x of 700 must lie
    // beyond the room's default width, which is left unset here. The clock keeps its default
    // position because it has no event that depends on one.
    a.x = a.y = 50;
    b.x = b.y = 200;
    c.x = 700;
    c.y = 10;
    room.instances = {a, b, c, d};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(GameLines(r.output).find("outside room\nboundary\nout: outside view\nframe\n"
                                       "boundary\nout: outside view\nframe\n"
                                       "boundary\nout: outside view\nframe\n"),
              std::string::npos)
        << r.output;
    // The whole output is searched, so the instance inside the view must stay silent in every
    // frame.
    EXPECT_EQ(r.output.find("in: outside view"), std::string::npos) << r.output;
}

// Behaviour check of the pacing, not a benchmark: 120 steps of a 60-step
// room take about two seconds.
TEST(RoomFlow, ASixtyStepRoomRunsAboutSixtyStepsASecond) {
    DataFileWriter w;
    LegacyGame(w, 1);
    zvtools::ObjectDef a;
    a.name = "obj_counter";
    a.events = {{kStep, 0,
                 Code(w, "qxl_Object_obj_counter_Step_0",
                      Bump("global.steps") + When("global.steps", 120, Say("120 steps") + Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, a);
    zvtools::RoomEntry room;
    // At 60 steps a second, the 120 steps counted above should take 120 / 60 = 2 seconds.
    room.speed = 60;
    room.creationCode = Code(w, "qxl_Room_room_Create", "push.i 0\npop.v.i global.steps\n");
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    // A steady clock cannot jump when the system time is set. The measured span covers the whole
    // of Play, so the runner's start and shutdown are counted along with the steps.
    const auto start = std::chrono::steady_clock::now();
    RunResult r = Play(w);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(GameLines(r.output).find("120 steps\n"), std::string::npos) << r.output;
    // The lower bound catches a loop that does not wait: 120 steps in 1.5 seconds would be 80 a
    // second.
    EXPECT_GT(seconds, 1.5);
    // The upper bound is loose, down to 15 steps a second, to leave room for start-up and a busy
    // machine.
    EXPECT_LT(seconds, 8.0);
}

}  // namespace

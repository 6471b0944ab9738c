// The main loop: the pacing arithmetic, frame counting against a clock the
// test drives, the stop of the frame step on a room request, the deferred
// pass and the tick's handling of room requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_passes.h"
#include "core/game_file.h"
#include "core/main_loop.h"
#include "core/runner_state.h"
#include "foundation/timing.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

// Stand-ins for stages of the frame step, put in the loop's stage table:
// each records its name; the step stage can request a room.
namespace {
std::vector<std::string> g_calls;
int g_requestInStep = -1;
// -1000 means that no switch took place. It differs from the room numbers and from the negative
// requests used in the tests.
int g_switchedTo = -1000;
// Microseconds: 5000000 is 5.0 s. Time moves only when a test changes this value.
int64_t g_now = 0;
int64_t Clock() { return g_now; }

void StepEvents(int stage) {
    g_calls.push_back("step" + std::to_string(stage));
    // Writes New_Room from inside the stage, so the loop meets the request in the middle of a
    // frame: stage 1 has already run, and motion and all that follows has not.
    if (stage == 0 && g_requestInStep != -1) New_Room = g_requestInStep;
}
bool Motion() {
    g_calls.push_back("motion");
    return false;
}
void Collisions() { g_calls.push_back("collision"); }
void DrawScreen() { g_calls.push_back("draw"); }
void ScrollBackgrounds() { g_calls.push_back("scroll"); }
void MoveReactivated() { g_calls.push_back("reactivate"); }
// The lists below hold a fake instance: the relink must not touch it.
void RelinkPending() {}
void StartTheGame() { g_calls.push_back("start game"); }
void Switch(int room) { g_switchedTo = room; }

// Runs each test on a freshly started loop with recording stages and a clock at 5.0 s, and
// afterwards restores the stage table and the default clock. Tests that need a room create and
// remove it themselves.
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole table is saved before the first entry is replaced; TearDown copies it back, so
        // later tests get the real stages.
        real = MainLoop_Stages;
        MainLoop_Stages.Perform_Step_Events = &StepEvents;
        MainLoop_Stages.UpdateMotion = &Motion;
        MainLoop_Stages.Collision_PerformEvents = &Collisions;
        MainLoop_Stages.Room_DrawScreen = &DrawScreen;
        MainLoop_Stages.Room_ScrollBackgrounds = &ScrollBackgrounds;
        MainLoop_Stages.Room_MoveReactivatedInstances = &MoveReactivated;
        MainLoop_Stages.Instance_RelinkPending = &RelinkPending;
        MainLoop_Stages.StartGame = &StartTheGame;
        MainLoop_Stages.SwitchRoom = &Switch;
        g_calls.clear();
        g_requestInStep = -1;
        g_switchedTo = -1000;
        g_now = 5000000;
        // Has to come before StartMainLoop, since the frame counting measures its first second
        // from the time at which the loop started.
        Timing_SetClock(Clock);
        Run_SleepFlag = false;
        Game_LayerEra = false;
        New_Room = -1;
        Run_Running = false;
        Run_CurrentRoom = nullptr;
        testing::internal::CaptureStdout();
        StartMainLoop();
        banner = testing::internal::GetCapturedStdout();
        // Drops anything recorded during the start, so a test sees only the calls it causes.
        g_calls.clear();
    }
    void TearDown() override {
        Timing_SetClock(nullptr);
        Run_SleepFlag = true;
        New_Room = -1;
        Run_Running = false;
        Run_CurrentRoom = nullptr;
        MainLoop_Stages = real;
    }
    // Tells only whether a stage ran, not when or how often; the test of the full step compares
    // the whole list for that.
    bool Called(const std::string& name) const {
        for (const std::string& c : g_calls)
            if (c == name) return true;
        return false;
    }
    std::string banner;
    FrameStages real;
};

TEST(MainLoopPacing, WaitIsTheRestOfTheBudget) {
    struct Case {
        const char* name;
        int speed;
        int64_t elapsed, wait;
    };
    // The budget is 1000000 / speed in whole microseconds: 50 gives 20000, less 5000 elapsed
    // leaves 15000, and 60 gives 16666 with the fraction dropped. An overrun gives 0, never a
    // negative wait. A clock that went back gives the full budget, not 1500000, and a speed of 0
    // gives no wait.
    const std::vector<Case> cases = {
        {"speed 50, 5000 elapsed", 50, 5000, 15000},
        {"speed 50, nothing elapsed", 50, 0, 20000},
        {"overran the budget", 50, 25000, 0},
        {"exactly the budget", 50, 20000, 0},
        {"speed 60 truncates", 60, 0, 16666},
        {"speed 1, clock went back", 1, -500000, 1000000},
        {"no speed", 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MainLoop_WaitTime(c.speed, c.elapsed), c.wait) << c.name;
}

TEST_F(MainLoop, StartingPrintsTheBannerAndRunsOnlyWithARoom) {
    EXPECT_NE(banner.find("Entering main loop.\n"), std::string::npos) << banner;
    EXPECT_FALSE(Run_Running) << "no room was started";
}

TEST_F(MainLoop, SpeedComesFromTheRoomOrTheFrameTimer) {
    EXPECT_EQ(MainLoop_Speed(), 60);
    CRoom* room = new CRoom();
    Run_CurrentRoom = room;
    room->m_speed = 45;
    EXPECT_EQ(MainLoop_Speed(), 45);
    room->m_speed = 0;
    EXPECT_EQ(MainLoop_Speed(), 1);
    EXPECT_EQ(room->m_speed, 1) << "a speed of 0 is repaired in the room";
    EXPECT_EQ(MainLoop_Tick(), 1);
    // The room with speed 1 is still current, so the 30 below shows that the frame timer takes
    // over from it in the layer era. A timer rate of 0 falls back to 60.
    Game_LayerEra = true;
    Game_FrameTimer.SetFPS(30);
    EXPECT_EQ(MainLoop_Speed(), 30);
    Game_FrameTimer.SetFPS(0);
    EXPECT_EQ(MainLoop_Speed(), 60);
    Game_LayerEra = false;
    // Cleared before the delete so that the global never points to a freed room.
    Run_CurrentRoom = nullptr;
    delete room;
}

TEST_F(MainLoop, FpsReportsTheFramesOfThePreviousSecond) {
    // The loop started at 5.0 s: ticks at 5.1 .. 5.7 s count seven frames.
    for (int i = 1; i <= 7; ++i) {
        g_now = 5000000 + i * 100000;
        MainLoop_Tick();
    }
    EXPECT_EQ(Run_Fps, 0);
    // This tick closes the second that began at 5.0 s and publishes its seven frames. It counts
    // towards the new second itself, so together with the tick at 6.5 s it makes the 2 that the
    // tick at 7.0 s reports.
    g_now = 6000001;
    MainLoop_Tick();
    EXPECT_EQ(Run_Fps, 7) << "the first tick of a new second";
    g_now = 6500000;
    MainLoop_Tick();
    g_now = 7000000;
    MainLoop_Tick();
    EXPECT_EQ(Run_Fps, 2);
}

TEST_F(MainLoop, DeltaTimeAndTheFrameCounter) {
    // The fixture does not reset the counter, so the test compares with the value found here.
    const int32_t frames = Run_FrameCount;
    g_now += 16000;
    MainLoop_Tick();
    g_now += 20000;
    MainLoop_Tick();
    // Only the gap between the last two ticks counts: 20000, not the 36000 since the start.
    EXPECT_EQ(Run_DeltaTime, 20000);
    EXPECT_EQ(Run_FrameCount, frames + 2);
}

TEST_F(MainLoop, ARoomRequestStopsTheStep) {
    const int32_t frames = Run_FrameCount;
    g_requestInStep = 4;
    MainLoop_Tick();
    EXPECT_TRUE(Called("step1"));
    EXPECT_TRUE(Called("step0"));
    for (const char* later : {"motion", "collision", "step2", "draw", "scroll"}) {
        EXPECT_FALSE(Called(later)) << later;
    }
    EXPECT_EQ(Run_FrameCount, frames) << "the frame is not completed";
    EXPECT_EQ(g_switchedTo, 4) << "the tick switches rooms";
}

TEST_F(MainLoop, AFullStepRunsTheStagesInOrder) {
    MainLoop_Tick();
    // Stage 1 comes before stage 0. "reactivate" is absent because no activation change is
    // pending.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"step1", "step0", "motion", "collision", "step2", "draw", "scroll"}));
}

TEST_F(MainLoop, TheTickActsOnTheRequest) {
    struct Case {
        const char* name;
        int request;
        bool running;
        bool restarted;
    };
    // These negative requests are commands, not room numbers: -100 and -400 stop the running, -200
    // starts the game again and keeps it running, and -1 means no request.
    const std::vector<Case> cases = {
        {"end the game", -100, false, false},
        {"end and run another", -400, false, false},
        {"restart", -200, true, true},
        {"none", -1, true, false},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        // Set again for each case, because the cases that end the game clear it.
        Run_Running = true;
        g_requestInStep = c.request;
        const int speed = MainLoop_Tick();
        EXPECT_EQ(Run_Running, c.running) << c.name;
        EXPECT_EQ(Called("start game"), c.restarted) << c.name;
        if (!c.running) {
            EXPECT_EQ(speed, 60) << c.name;
        }
        // Clears a request left behind, so the next case starts with none.
        New_Room = -1;
    }
}

TEST_F(MainLoop, TheDeferredPassEmptiesTheLists) {
    CInstance* fake = reinterpret_cast<CInstance*>(uintptr_t{0x1000});
    ASSERT_TRUE(PendingList_AddOnce(&Run_ActivationChangedList, fake));
    ASSERT_TRUE(PendingList_AddOnce(&Run_DepthChangedList, fake));
    ASSERT_TRUE(PendingList_AddOnce(&Run_ObjectChangedList, fake));
    ProcessDeferred();
    EXPECT_TRUE(Called("reactivate"));
    EXPECT_EQ(Run_ActivationChangedList.count, 0);
    EXPECT_EQ(Run_DepthChangedList.count, 0);
    EXPECT_EQ(Run_ObjectChangedList.count, 0);
    g_calls.clear();
    ProcessDeferred();
    EXPECT_FALSE(Called("reactivate")) << "only when activations are pending";
    // A count of 0 does not say that the storage is gone, so the lists are released here.
    PendingList_Free(&Run_ActivationChangedList);
    PendingList_Free(&Run_DepthChangedList);
    PendingList_Free(&Run_ObjectChangedList);
}

}  // namespace

// Touches and gesture recognisers on a clock the test drives: the events each
// frame posts and the maps they carry, for one and two fingers; the gesture
// builtins; and nothing at all for games older than the layer era.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/ds_map.h"
#include "foundation/timing.h"
#include "gfx/window.h"
#include "input/gestures.h"
#include "input/input.h"
#include "input/input_state.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// Time in these tests is this counter, in microseconds. Each call of Frame moves it on, feeds
// finger positions into the input layer, latches them, runs the gesture step and copies out the
// pending events. Run strings such frames together and turns the events into a short log, so a
// test compares a whole gesture with a list of lines. Settings, clock and input state are globals
// shared by the cases, which is why the fixture rebuilds them before each test and Reset does so
// between the rows of a table.
int64_t g_now = 0;
int64_t TestClock() { return g_now; }

// Indexed by an event's subtype, so the order here has to follow the values of the GESTURE_
// constants.
const char* const kNames[] = {"tap",         "double_tap",  "drag_start", "dragging",     "drag_end",
                              "flick",       "pinch_start", "pinch_in",   "pinch_out",    "pinch_end",
                              "rotate_start", "rotating",   "rotate_end"};

// Holds a copy of the event's map, so a test can still compare one frame's values after later
// frames have run.
struct Posted {
    int subtype;
    std::map<std::string, double> map;
};

// Expects string keys and real values, and reads them without checking their kind. The hold lasts
// until the return, so it covers the lookup as well as the walk. An index with no map gives an
// empty result, on which a later at() throws.
std::map<std::string, double> ReadMap(int32_t index) {
    std::map<std::string, double> out;
    DsMutexHold hold;
    CDS_Map* map = GetDsMap(index);
    if (!map) return out;
    for (DsMapEntry* e = map->FindFirst(); e; e = map->FindNext(&e->key)) {
        out[e->key.str->text] = e->value.real;
    }
    return out;
}

// One pointer device's state in a frame.
struct Finger {
    bool down;
    int x, y;
};

class Gestures : public ::testing::Test {
protected:
    void SetUp() override {
        // The recognisers run only with this on; OlderGamesTrackNothing turns it off again after
        // SetUp.
        Game_LayerEra = true;
        // Pinned here so that the results don't hang on the display of the machine running the
        // test.
        g_DisplayDpiX = g_DisplayDpiY = 96.0f;
        // Tests change these settings, so each one starts again from the defaults.
        Gesture_Settings = GestureSettings{};
        g_now = 1000000;
        Timing_SetClock(TestClock);
        // Set before IO_Init, so that the session neither records nor plays back a file.
        IO_RecordInput = IO_PlaybackInput = false;
        IO_InputFile = nullptr;
        IO_Init();
        IO_Start_Frame();
    }
    void TearDown() override {
        Gesture_FreeAll();
        IO_End();
        Timing_SetClock(nullptr);
        Game_LayerEra = false;
    }

    // A fresh start for the next case of a table.
    void Reset() {
        // Touches and gestures are freed before SetUp puts the clock back to 1000000; kept, they
        // would carry times later than the new case's first frames.
        TearDown();
        SetUp();
    }

    // Advances the clock, applies the fingers (device 0 through the window
    // events and the latch, devices 1-9 straight on the live state) and runs
    // the gesture step; returns what it posted.
    std::vector<Posted> Frame(const std::vector<Finger>& fingers, int milliseconds = 20) {
        // The clock moves before the latch and the gesture step, so what happens in this frame is
        // stamped with the new time. With the default of 20 ms, frame n of a run lies n * 20 ms
        // after frame 0.
        g_now += milliseconds * 1000;
        if (!fingers.empty()) {
            const Finger& f = fingers[0];
            IO_Set_Pointer_Position(f.x, f.y);
            // IO_Button_Down still shows the previous frame here, because the latch comes below. A
            // finger that stays down therefore sends one press, and one that stays up sends no
            // release.
            if (f.down && !IO_Button_Down(1, 0)) IO_Mouse_Button_Press(1);
            if (!f.down && IO_Button_Down(1, 0)) IO_Mouse_Button_Release(1);
        }
        IO_Start_Frame();
        // Written after the latch, so that it can't replace these values before Gesture_Process
        // reads them. Only the down flag and the position are set for these devices, with no press
        // or release call.
        for (size_t d = 1; d < fingers.size(); ++d) {
            IO_Live.mouseDown[d][0] = fingers[d].down;
            IO_RawX[d] = fingers[d].x;
            IO_RawY[d] = fingers[d].y;
        }
        Gesture_Process();
        std::vector<Posted> posted;
        // The maps are read at once, while their events are still pending.
        for (const GestureEvent* e : Gesture_PendingEvents()) posted.push_back({e->subtype, ReadMap(e->map)});
        return posted;
    }

    // Runs the frames and lists the events as "frame:name", with the tap
    // count of taps and the flick flag of drag ends.
    std::vector<std::string> Run(const std::vector<std::vector<Finger>>& frames, int idleFrames = 10) {
        // The idle frames, finger up at (0, 0), give gestures that wait for a timeout the time to
        // finish: ten of them add 200 ms. Their numbers carry on from the given frames, so after
        // two frames a late tap can appear as "7:tap 1".
        std::vector<std::string> log;
        std::vector<std::vector<Finger>> all = frames;
        for (int i = 0; i < idleFrames; ++i) all.push_back({{false, 0, 0}});
        for (size_t n = 0; n < all.size(); ++n) {
            for (const Posted& p : Frame(all[n])) {
                std::string entry = std::to_string(n) + ":" + kNames[p.subtype];
                if (p.subtype == GESTURE_TAP) entry += " " + std::to_string(static_cast<int>(p.map.at("tapcount")));
                if (p.subtype == GESTURE_DRAG_END) entry += p.map.at("isflick") == 1.0 ? " flick" : " slow";
                log.push_back(entry);
            }
        }
        return log;
    }
};

using Log = std::vector<std::string>;
// Same place as the default Down(), so a click made of the two doesn't move. Cases that end
// elsewhere spell out their release position.
const Finger Up{false, 100, 100};
Finger Down(int x = 100, int y = 100) { return {true, x, y}; }

// The expected list is the whole log, so an extra event fails a case just as a missing one does.
struct SingleCase {
    const char* name;
    bool tapCount;
    std::vector<std::vector<Finger>> frames;
    Log expected;
};

TEST_F(Gestures, OneFingerTapsDoubleTapsDragsAndFlicks) {
    // The ten still frames are 0 to 9, and the drag starts at frame 9, 180 ms after the press,
    // without any movement. The loop below adds frames 10 to 15: the finger moves at 11 and 13,
    // which gives the two dragging events, rests at 12 and 14, which give none, and lifts at 15.
    std::vector<std::vector<Finger>> hold;  // held still past the drag time, moved twice, released slowly
    for (int i = 0; i < 10; ++i) hold.push_back({Down()});
    for (const std::vector<Finger>& f : std::vector<std::vector<Finger>>{
             {Down()}, {Down(110)}, {Down(110)}, {Down(120)}, {Down(120)}, {{false, 120, 100}}}) {
        hold.push_back(f);
    }
    // A double tap is reported once, on the second click; a third quick click only raises the
    // count to 3. The count starts again at 1 when the second click is 100 pixels away, or when
    // its press comes at frame 7, 120 ms after the release at frame 1. With counting off, a double
    // tap replaces the single taps instead of following them.
    const SingleCase cases[] = {
        {"click", true, {{Down()}, {Up}}, {"1:tap 1"}},
        {"two quick clicks", true, {{Down()}, {Up}, {Down()}, {Up}}, {"1:tap 1", "3:tap 2", "3:double_tap"}},
        {"three quick clicks", true, {{Down()}, {Up}, {Down()}, {Up}, {Down()}, {Up}},
         {"1:tap 1", "3:tap 2", "3:double_tap", "5:tap 3"}},
        {"two clicks far apart", true, {{Down()}, {Up}, {Down(200)}, {Up}}, {"1:tap 1", "3:tap 1"}},
        {"two clicks too slow", true, {{Down()}, {Up}, {Up}, {Up}, {Up}, {Up}, {Up}, {Down()}, {Up}},
         {"1:tap 1", "8:tap 1"}},
        // Without counting, a click waits out the double-tap time (0.1 s after
        // the release at frame 1: posted at frame 7, 0.12 s later).
        {"click, counting off", false, {{Down()}, {Up}}, {"7:tap 1"}},
        {"two quick clicks, counting off", false, {{Down()}, {Up}, {Down()}, {Up}}, {"3:double_tap"}},
        {"hold, move, release", true, hold,
         {"9:drag_start", "11:dragging", "13:dragging", "15:drag_end slow"}},
        {"fast throw", true, {{Down()}, {Down(200)}, {Down(300)}, {{false, 300, 100}}},
         {"1:drag_start", "2:dragging", "3:drag_end flick", "3:flick"}},
    };
    for (const SingleCase& c : cases) {
        Reset();
        // Has to follow Reset, which puts the default settings back.
        Gesture_Settings.tapCount = c.tapCount;
        EXPECT_EQ(Run(c.frames), c.expected) << c.name;
    }
}

TEST_F(Gestures, SingleFingerMapsCarryPositionsAndDifferences) {
    Frame({Down(100, 50)});
    Frame({Down(200, 50)});  // moved beyond the drag distance: the drag starts
    // Differences are taken from the frame before: 260 - 200 = 60 across and 70 - 50 = 20 down.
    // The start position stays at the press, (100, 50), and not at (200, 50), where the drag was
    // recognised.
    const std::vector<Posted> dragging = Frame({Down(260, 70)});
    ASSERT_EQ(dragging.size(), 1u);
    const std::map<std::string, double>& m = dragging[0].map;
    EXPECT_EQ(dragging[0].subtype, GESTURE_DRAGGING);
    EXPECT_EQ(m.size(), 20u);
    EXPECT_EQ(m.at("touch"), 0);
    EXPECT_EQ(m.at("rawposX"), 260);
    EXPECT_EQ(m.at("rawposY"), 70);
    EXPECT_EQ(m.at("posX"), 260) << "the window is the room until views are set up";
    EXPECT_EQ(m.at("rawdiffX"), 60);
    EXPECT_EQ(m.at("rawdiffY"), 20);
    EXPECT_EQ(m.at("diffX"), 60);
    EXPECT_EQ(m.at("rawstartposX"), 100);
    EXPECT_EQ(m.at("viewstartposY"), 50);
    // Released where the last frame left the finger. A drag end comes first in its frame and may
    // be followed by a flick, so only the first event is looked at; it carries one entry more than
    // a dragging event.
    const std::vector<Posted> end = Frame({{false, 260, 70}});
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end[0].map.size(), 21u);
    EXPECT_EQ(end[0].map.at("gesture"), m.at("gesture")) << "one drag from start to end";
}

struct TwoFingerCase {
    const char* name;
    int stepP, stepQ;  // pixels per frame along x for the left and the right finger
    Log expected;
};

// Both fingers are down in frames 0 to 4 and lift in frame 5. The pinch starts at frame 2, so
// frames 3 and 4 report the changes.
TEST_F(Gestures, TwoFingersPinchInAndOut) {
    const TwoFingerCase cases[] = {
        {"apart", -10, 10, {"2:pinch_start", "3:pinch_out", "4:pinch_out", "5:pinch_end"}},
        {"together", 10, -10, {"2:pinch_start", "3:pinch_in", "4:pinch_in", "5:pinch_end"}},
        {"one finger still", 0, 20, {"2:pinch_start", "3:pinch_out", "4:pinch_out", "5:pinch_end"}},
    };
    for (const TwoFingerCase& c : cases) {
        Reset();
        Log log;
        std::map<std::string, double> lastChange;
        for (int n = 0; n < 6; ++n) {
            const bool down = n < 5;
            const Finger p{down, 100 + c.stepP * n, 200}, q{down, 300 + c.stepQ * n, 200};
            for (const Posted& e : Frame({p, q})) {
                // Relies on the one-finger subtypes being numbered below GESTURE_PINCH_START.
                if (e.subtype < GESTURE_PINCH_START) continue;  // each finger also drags
                log.push_back(std::to_string(n) + ":" + kNames[e.subtype]);
                // Overwritten by each change, so after the loop it holds the map of frame 4.
                if (e.subtype == GESTURE_PINCH_IN || e.subtype == GESTURE_PINCH_OUT) lastChange = e.map;
            }
        }
        EXPECT_EQ(log, c.expected) << c.name;
        ASSERT_EQ(lastChange.size(), 23u) << c.name;
        // Frame 4 against frame 3, and against the distance at the pinch's start.
        const int spread = c.stepQ - c.stepP;
        // For "apart" the spread is 10 - (-10) = 20, which gives distances of 280, 260 and 240: a
        // relative scale of 280 / 260 and an absolute one of 280 / 240. For "together" it is -20,
        // giving 120, 140 and 160, so both scales fall below 1.
        const double d4 = 200 + 4 * spread, d3 = 200 + 3 * spread, d0 = 200 + 2 * spread;
        EXPECT_NEAR(lastChange.at("relativescale"), d4 / d3, 1e-5) << c.name;
        EXPECT_NEAR(lastChange.at("absolutescale"), d4 / d0, 1e-5) << c.name;
        EXPECT_EQ(lastChange.at("touch1"), 0) << c.name;
        EXPECT_EQ(lastChange.at("touch2"), 1) << c.name;
        EXPECT_EQ(lastChange.at("rawposX2"), 300 + 4 * c.stepQ) << c.name;
    }
}

// The fingers stay opposite each other, about 400 pixels apart throughout, so a pinch would be
// wrong; a "pinch" entry in the log makes the comparison fail. The rotate starts at frame 9 and
// ends when the fingers lift at frame 15.
TEST_F(Gestures, TwoFingersTurningStartARotateAfterTheRotateTime) {
    // Two fingers on a circle of radius 200 around (400, 400), turning 3
    // degrees a frame; the rotate time is 0.16 s, eight frames.
    const double kStep = 3.0 * M_PI / 180.0;
    Log log;
    std::vector<double> relative;
    double finalAbsolute = 0;
    for (int n = 0; n < 16; ++n) {
        const bool down = n < 15;
        const double a = n * kStep;
        // Rounding to whole pixels can shift a coordinate by half a pixel, about 0.14 degrees at
        // this radius, hence the tolerance of 0.3 on each turn. The same offset is added for one
        // finger and subtracted for the other, so their midpoint remains exactly (400, 400).
        const int dx = static_cast<int>(std::lround(200 * std::cos(a)));
        const int dy = static_cast<int>(std::lround(200 * std::sin(a)));
        for (const Posted& e : Frame({{down, 400 + dx, 400 + dy}, {down, 400 - dx, 400 - dy}})) {
            if (e.subtype >= GESTURE_PINCH_START && e.subtype <= GESTURE_PINCH_END) log.push_back("pinch");
            if (e.subtype < GESTURE_ROTATE_START) continue;
            if (e.subtype != GESTURE_ROTATING) log.push_back(std::to_string(n) + ":" + kNames[e.subtype]);
            if (e.subtype == GESTURE_ROTATING) relative.push_back(e.map.at("relativeangle"));
            if (e.subtype == GESTURE_ROTATE_END) {
                finalAbsolute = e.map.at("absoluteangle");
                EXPECT_EQ(e.map.at("pivotX"), 400);
                EXPECT_EQ(e.map.at("rawpivotY"), 400);
            }
        }
    }
    EXPECT_EQ(log, (Log{"9:rotate_start", "15:rotate_end"}));
    ASSERT_EQ(relative.size(), 5u) << "frames 10-14 each turn";
    double sum = 0;
    for (double r : relative) {
        // Only the size of a turn is checked; the signed sum below has to agree with the absolute
        // angle in direction too.
        EXPECT_NEAR(std::fabs(r), 3.0, 0.3);
        sum += r;
    }
    // The absolute angle counts from the rotate's start, not from the touch: five turns of about 3
    // degrees make 15, although the fingers turned for nine frames before that.
    EXPECT_NEAR(finalAbsolute, sum, 1e-3);
}

TEST_F(Gestures, OlderGamesTrackNothing) {
    Game_LayerEra = false;
    // In the layer era these frames hold a tap and a drag, so an empty log means the recognisers
    // didn't run. The touch list shows that the fingers weren't tracked either.
    EXPECT_EQ(Run({{Down()}, {Up}, {Down()}, {Down(200)}, {Down(300)}, {Up}}), Log{});
    EXPECT_TRUE(Touch_List().empty());
}

// The value passed in and the value read back differ where a setting is stored more coarsely than
// a double.
struct SettingCase {
    const char* setter;
    const char* getter;
    double value;
    double expected;
};

// Setters and getters alike are called with one argument. The result starts as undefined, so a
// setter that returns nothing leaves it so, and a getter without a handler fails the caller's
// check for a real.
RValue CallBuiltin(const char* name, double argument) {
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    RValue arg, result;
    RValue_SetReal(&arg, argument);
    RValue_SetUndefined(&result);
    if (handler) handler(&result, nullptr, nullptr, 1, &arg);
    return result;
}

TEST_F(Gestures, BuiltinsSetAndReadTheThresholds) {
    // The function table is emptied before each registration, so names from an earlier one can't
    // satisfy the lookups.
    Function_Free();
    Input_RegisterInteractionFunctions(false);
    int32_t number;
    EXPECT_FALSE(Code_Function_Find("gesture_tap_count", &number)) << "older games have no gesture builtins";
    Function_Free();
    Input_RegisterInteractionFunctions(true);
    // Getters are compared exactly, so the expected values include the loss in storage: 1.0000004
    // s drops its 0.4 microseconds, and 0.2 comes back as the nearest float, slightly off the
    // double 0.2.
    const SettingCase cases[] = {
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.25, 0.25},
        {"gesture_drag_time", "gesture_get_drag_time", 0.3, 0.3},
        {"gesture_rotate_time", "gesture_get_rotate_time", 1.0000004, 1.0},  // whole microseconds
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.5, 0.5},
        {"gesture_flick_speed", "gesture_get_flick_speed", 3, 3},
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.2, 0.2f},  // kept as a float
        {"gesture_pinch_distance", "gesture_get_pinch_distance", 0.75, 0.75},
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30, 30},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60, 60},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 10, 10},
        {"gesture_tap_count", "gesture_get_tap_count", 0, 0},
    };
    // The setter runs before its getter in each row, and the last row leaves tap counting off,
    // which the check after the loop reads straight from the settings.
    for (const SettingCase& c : cases) {
        RValue set = CallBuiltin(c.setter, c.value);
        EXPECT_EQ(RValue_Kind(&set), static_cast<uint32_t>(VALUE_UNDEFINED)) << c.setter << " returns nothing";
        RValue got = CallBuiltin(c.getter, 0);
        ASSERT_EQ(RValue_Kind(&got), static_cast<uint32_t>(VALUE_REAL)) << c.getter;
        EXPECT_EQ(got.real, c.expected) << c.getter;
    }
    EXPECT_FALSE(Gesture_Settings.tapCount);
    Function_Free();
}

}  // namespace

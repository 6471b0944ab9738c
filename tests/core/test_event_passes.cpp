// The event passes of the frame step against a loaded game: alarms count
// down and fire in the pass their countdown gives, and a looping
// timeline performs its moments on the right frames, forwards and backwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "objects/events.h"
#include "core/event_passes.h"
#include "core/game_load_support.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "lib/object_chunks.h"
#include "objects/object.h"
#include "rooms/room.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "objects/instance.h"
#include "script/variable_names.h"

namespace {

// The fixture below frees just the room, so the tables LoadGame fills outlast each test. gtest
// calls this TearDown once, after the last test of the program.
class FreeTables : public ::testing::Environment {
public:
    void TearDown() override {
        TimeLine_FreeAll();
        Object_FreeEventLists();
        Object_FreeAll();
        Variable_InitTables(0, 0);
    }
};
::testing::Environment* const kFreeTables = ::testing::AddGlobalTestEnvironment(new FreeTables);

// Slots are numbered from VARIABLE_ID_BASE, so a name found at list index 2 gives VARIABLE_ID_BASE
// + 2. Null names are skipped, and an unknown name gives -1.
int GlobalSlot(const char* name) {
    for (int i = 0; i < Variable_GlobalNames.Length(); ++i) {
        const char* n = Variable_GlobalNames.Get(i);
        if (n && strcmp(n, name) == 0) return VARIABLE_ID_BASE + i;
    }
    return -1;
}

// Accepts the number as an int32 or a real, whichever the script left. An unset global comes back
// as NAN, which equals nothing, so comparing it with an expected count fails instead of passing by
// chance.
double GlobalReal(const char* name) {
    RValue v;
    RValue_SetUnset(&v);
    if (!Variable_Global_GetBySlot(GlobalSlot(name), ARRAY_NO_INDEX, &v) || RValue_Kind(&v) == VALUE_UNSET) return NAN;
    const double d = RValue_Kind(&v) == VALUE_INT32 ? v.i32 : v.real;
    RValue_Free(&v);
    return d;
}

void SetGlobal(const char* name, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    Variable_Global_SetBySlot(GlobalSlot(name), ARRAY_NO_INDEX, &v);
}

std::string SetLast(int step) { return "push.i " + std::to_string(step) + "\npop.v.i global.last\n"; }

// obj_alarm (Alarm 0 adds 1 to global.count); timelines "forward" (moments
// 0, 10, 20) and "back" (10, 20, 30), each moment storing its step in
// global.last.
void LoadGame() {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    std::string error;
    const int alarm = w.AddCode("qxl_Object_obj_alarm_Alarm_0",
                                "push.v global.count\npush.i 1\nadd.i.v\npop.v.v global.count\n", &error);
    ASSERT_GE(alarm, 0) << error;
    std::vector<int> moment;
    // moment[i] stores 10 * i, so both timelines can share the code for 10 and 20. Step 0 is used
    // by "forward" alone and 30 by "back" alone.
    for (int step : {0, 10, 20, 30}) moment.push_back(w.AddCode("qxl_Timeline_m" + std::to_string(step), SetLast(step), &error));
    w.DeclareVariable(zvtools::VarKind::Global, "count");
    w.DeclareVariable(zvtools::VarKind::Global, "last");
    w.AddTimeline("forward", {{0, moment[0]}, {10, moment[1]}, {20, moment[2]}});
    w.AddTimeline("back", {{10, moment[1]}, {20, moment[2]}, {30, moment[3]}});
    zvtools::ObjectDef object;
    object.name = "obj_alarm";
    object.events = {{EVENT_ALARM, 0, alarm}};
    zvtools::AddObject(w, object);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    Object_BuildEventLists();
}

class EventPasses : public ::testing::Test {
protected:
    void SetUp() override {
        LoadGame();
        room = new CRoom();
        Run_CurrentRoom = room;
        New_Room = -1;
    }
    void TearDown() override {
        delete room;
        Run_CurrentRoom = nullptr;
    }
    CRoom* room = nullptr;
};

TEST_F(EventPasses, AlarmsCountDownAndFireInTheirPass) {
    SetGlobal("count", 0);
    CInstance* three = room->AddInstance(0, 0, 0);
    CInstance* one = room->AddInstance(0, 0, 0);
    CInstance* zero = room->AddInstance(0, 0, 0);
    three->SetAlarm(0, 3);
    one->SetAlarm(0, 1);
    zero->SetAlarm(0, 0);
    std::vector<double> counts;
    // These are running totals: the alarm at 1 fires in the first pass, the one at 3 in the third,
    // and the fourth adds nothing because a fired alarm rests at -1.
    for (int pass = 0; pass < 4; ++pass) {
        Perform_Alarms();
        counts.push_back(GlobalReal("count"));
    }
    EXPECT_EQ(counts, (std::vector<double>{1, 1, 2, 2})) << "1 fires in the first pass, 3 in the third";
    EXPECT_EQ(zero->GetAlarm(0), -1) << "an alarm set to 0 never fires";
    EXPECT_EQ(three->GetAlarm(0), -1);
}

TEST_F(EventPasses, ALoopingTimelinePerformsItsMomentsOnTheirFrames) {
    struct Case {
        const char* name;
        int timeline;
        float start;
        float speed;
        int frames;
        std::vector<std::pair<int, int>> fired;  // (frame, moment step)
    };
    // Forwards, the position equals the frame up to 20; one step past the last moment it wraps to
    // 0, so frame 21 performs step 0 again. Backwards, 25 reaches 20 on frame 5 and 10 on frame
    // 15, then runs on to 0 on frame 25; the next step falls below 0 and wraps to the last moment,
    // 30, on frame 26.
    const Case cases[] = {
        {"forwards from 0", 0, 0, 1, 45, {{0, 0}, {10, 10}, {20, 20}, {21, 0}, {31, 10}, {41, 20}, {42, 0}}},
        {"backwards from 25", 1, 25, -1, 27, {{5, 20}, {15, 10}, {26, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* instance = room->AddInstance(0, 0, 0);
        CInstanceMotion* m = instance->GetMotion();
        ASSERT_NE(m, nullptr);
        m->timeline_index = c.timeline;
        m->timeline_position = c.start;
        m->timeline_positionprevious = c.start;
        m->timeline_speed = c.speed;
        instance->i_flags |= INSTANCE_TIMELINE_RUNNING | INSTANCE_TIMELINE_LOOPS;
        std::vector<std::pair<int, int>> fired;
        for (int frame = 0; frame < c.frames; ++frame) {
            // -1 is no moment's step, so another value after the pass means that a moment ran in
            // this frame.
            SetGlobal("last", -1);
            Perform_Timelines();
            const double last = GlobalReal("last");
            if (last != -1) fired.emplace_back(frame, static_cast<int>(last));
        }
        EXPECT_EQ(fired, c.fired);
        // Taking the instance out of the room keeps its timeline from running during the next case
        // and writing to the same global.last. The count is raised by hand because the flag is set
        // directly.
        instance->i_flags |= INSTANCE_DESTROYED;
        ++Run_DestroyedCount;
        room->RemoveDestroyedInstances();
    }
}

}  // namespace

// Timelines: the table read from "TMLN", the sorted moments of a timeline,
// the table's run-time changes and performing one moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "objects/events.h"
#include "core/game_load_support.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/variable_names.h"

namespace {

// Google Test tears a global environment down once, after the last test, so the timeline and
// variable tables stay alive between tests. A test that needs a known table must therefore start
// with LoadGame or TimeLine_Init.
class FreeTables : public ::testing::Environment {
public:
    void TearDown() override {
        TimeLine_FreeAll();
        Variable_InitTables(0, 0);
    }
};
::testing::Environment* const kFreeTables = ::testing::AddGlobalTestEnvironment(new FreeTables);

CInstance* Global() { return reinterpret_cast<CInstance*>(Global_Object); }

// Searches the global names for an exact match; the index found, added to VARIABLE_ID_BASE, is the
// slot that gets read. A name that is missing or still unset gives NAN, which equals nothing, so
// an EXPECT_EQ on the result fails instead of passing by chance.
double GlobalReal(const char* name) {
    for (int i = 0; i < Variable_GlobalNames.Length(); ++i) {
        const char* n = Variable_GlobalNames.Get(i);
        if (!n || strcmp(n, name) != 0) continue;
        RValue v;
        RValue_SetUnset(&v);
        if (!Variable_Global_GetBySlot(VARIABLE_ID_BASE + i, ARRAY_NO_INDEX, &v) || RValue_Kind(&v) == VALUE_UNSET) {
            return NAN;
        }
        // A number may be held as an int32 or as a double, and each lives in its own member of the
        // value, so the kind has to be checked before reading.
        double d = RValue_Kind(&v) == VALUE_INT32 ? v.i32 : v.real;
        RValue_Free(&v);
        return d;
    }
    return NAN;
}

std::vector<int32_t> Steps(const CTimeLine* t) {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < t->MomentCount(); ++i) s.push_back(t->MomentTime(i));
    return s;
}

// "walk" (moments 5 and 40, each setting global.moment), an empty slot, "idle".
void LoadGame() {
    zvtools::DataFileWriter w;
    std::string error;
    // AddCode returns the index of the code entry, and AddTimeline below pairs that index with a
    // moment's step.
    const int five = w.AddCode("qxl_Timeline_walk_5", "push.i 5\npop.v.i global.moment\n", &error);
    const int forty = w.AddCode("qxl_Timeline_walk_40", "push.i 40\npop.v.i global.moment\n", &error);
    const int script = w.AddCode("qxl_Script_mark", "push.i 1\npop.v.i global.marked\n", &error);
    ASSERT_GE(script, 0) << error;
    w.AddScript("mark", script);
    w.DeclareVariable(zvtools::VarKind::Global, "moment");
    w.DeclareVariable(zvtools::VarKind::Global, "marked");
    w.AddTimeline("walk", {{5, five}, {40, forty}});
    // The gap takes index 1, which puts "idle" at index 2. The tests use these indices directly,
    // so the order of the three calls matters.
    w.AddAbsentTimeline();
    w.AddTimeline("idle", {});
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    ASSERT_TRUE(Script_Prepare());
}

TEST(Timelines, TheTableFromTheChunk) {
    LoadGame();
    // The table's length counts the empty slot, while the used count leaves it out: 3 slots, 2
    // timelines.
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_EQ(TimeLine_CountUsed(), 2);
    EXPECT_TRUE(TimeLine_Exists(0));
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_FALSE(TimeLine_Exists(-1));
    EXPECT_STREQ(TimeLine_GetName(2), "idle");
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("idle"), 2);
    EXPECT_EQ(TimeLine_Find("Idle"), -1);
    EXPECT_EQ(TimeLine_Data(1), nullptr);
    EXPECT_EQ(TimeLine_Data(7), nullptr);
    const CTimeLine* walk = TimeLine_Data(0);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->m_self, walk);
    EXPECT_EQ(Steps(walk), (std::vector<int32_t>{5, 40}));
    EXPECT_NE(walk->MomentEvent(1), 0u);
    EXPECT_FALSE(TimeLine_SlotIsScript(walk->MomentEvent(1))) << "moments from the file are events";
    // Zero is the answer for an index past the last moment, so the non-zero check on moment 1
    // above shows that a real event was found.
    EXPECT_EQ(walk->MomentEvent(2), 0u);
    EXPECT_EQ(walk->MomentTime(-1), 0);

    ASSERT_TRUE(TimeLine_Prepare());
    // The object follows the timeline and the number follows the moment. "idle" at index 2 is
    // reached last but has no moments, so the number is still the 40 set by "walk".
    EXPECT_EQ(Event_CurrentObject, 2);
    EXPECT_EQ(Event_CurrentType, EVENT_TIMELINE_MOMENT);
    EXPECT_EQ(Event_CurrentNumber, 40) << "the last moment visited";
}

TEST(Timelines, MomentsStaySortedAndAStepIsAddedOnce) {
    CTimeLine t;
    t.AddMoment(30, 3);
    t.AddMoment(10, 1);
    t.AddMoment(20, 2);
    // The step 20 is already taken by script 2, so this call must change neither the count nor the
    // script.
    t.AddMoment(20, 9);
    EXPECT_EQ(Steps(&t), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(t.MomentEvent(0), TimeLine_ScriptSlot(1));
    EXPECT_EQ(t.MomentEvent(1), TimeLine_ScriptSlot(2)) << "an existing step keeps its script";
    EXPECT_EQ(t.MomentEvent(2), TimeLine_ScriptSlot(3));
    t.SetMomentCode(20, 9);
    EXPECT_EQ(t.MomentEvent(1), TimeLine_ScriptSlot(9));
    // SetMomentCode changes existing moments only: there is none at step 25, so the count stays at
    // 3.
    t.SetMomentCode(25, 9);
    EXPECT_EQ(t.MomentCount(), 3);
    EXPECT_EQ(t.FindMoment(30), 2);
    EXPECT_EQ(t.FindMoment(31), -1);
}

TEST(Timelines, SearchesByPosition) {
    CTimeLine t;
    // With no moments the two searches give the same "not found" answers as a position beyond
    // either end: the moment count, here 0, and -1.
    EXPECT_EQ(t.FirstMomentAtOrAfter(3), 0);
    EXPECT_EQ(t.LastMomentAtOrBefore(3), -1);
    for (int32_t s : {10, 20, 30}) t.AddMoment(s, 0);
    struct Case {
        double position;
        int32_t first, last;
    };
    // Position 25 lies between index 1 (step 20) and index 2 (step 30), so the searches give 2 and
    // 1. On an exact step such as 10 both give the same index. Past the end, 35 gives 3, the
    // moment count, as the first.
    const std::vector<Case> cases = {{5, 0, -1}, {10, 0, 0}, {25, 2, 1}, {30, 2, 2}, {35, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.FirstMomentAtOrAfter(c.position), c.first) << "position " << c.position;
        EXPECT_EQ(t.LastMomentAtOrBefore(c.position), c.last) << "position " << c.position;
    }
}

TEST(Timelines, DeleteMomentRemovesOnlyAnExactStep) {
    CTimeLine t;
    // Each script number equals its step, so the check after the deletion can tell that a moment's
    // event moved down together with its time.
    for (int32_t s : {10, 20, 30, 40}) t.AddMoment(s, s);
    t.DeleteMoment(25);
    t.DeleteMoment(50);
    EXPECT_EQ(t.MomentCount(), 4);
    t.DeleteMoment(20);
    EXPECT_EQ(Steps(&t), (std::vector<int32_t>{10, 30, 40}));
    EXPECT_EQ(t.MomentEvent(1), TimeLine_ScriptSlot(30));
    t.Clear();
    EXPECT_EQ(t.MomentCount(), 0);
    // Deleting from an emptied timeline has to be harmless.
    t.DeleteMoment(10);
}

TEST(Timelines, AddAndDeleteShiftTheTable) {
    TimeLine_Init();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TimeLine_Add(), i);
    EXPECT_STREQ(TimeLine_GetName(2), "__newtimeline2");
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_EQ(TimeLine_Add(), 4);
    // The pointer is kept to show that deletion moves the same object down a slot rather than
    // building a new one.
    const CTimeLine* third = TimeLine_Data(2);
    EXPECT_TRUE(TimeLine_Delete(1));
    // Deletion closes the gap but keeps the length: indices 2 to 4 move to 1 to 3, and the slot
    // left empty is the last one, 4.
    EXPECT_EQ(TimeLine_Number(), 5);
    EXPECT_EQ(TimeLine_Data(1), third);
    EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline4");
    EXPECT_FALSE(TimeLine_Exists(4));
    EXPECT_STREQ(TimeLine_GetName(4), "<undefined>");
    EXPECT_FALSE(TimeLine_Delete(4));
    EXPECT_EQ(TimeLine_Add(), 5) << "the emptied slot is not reused";
    TimeLine_Init();
    EXPECT_EQ(TimeLine_Number(), 0);
}

TEST(Timelines, PerformingAMomentRunsItsEventOrScript) {
    LoadGame();
    // Step 20 sorts between 5 and 40, so the script becomes moment 1 and the event at step 40
    // moves to moment 2.
    TimeLine_Data(0)->AddMoment(20, 0);  // script "mark"
    // Arbitrary values that differ from those of a timeline moment, so a missing restore would
    // show.
    Event_CurrentObject = 7;
    Event_CurrentType = 3;
    Event_CurrentNumber = 2;

    TimeLine_PerformMoment(Global(), Global(), 0, 2);
    EXPECT_EQ(GlobalReal("moment"), 40);
    TimeLine_PerformMoment(Global(), Global(), 0, 1);
    EXPECT_EQ(GlobalReal("marked"), 1);
    EXPECT_EQ(Event_CurrentObject, 7) << "the current event is restored";
    EXPECT_EQ(Event_CurrentType, 3);
    EXPECT_EQ(Event_CurrentNumber, 2);

    // A moment index past the end and an empty timeline slot must both be passed over without
    // running anything.
    TimeLine_PerformMoment(Global(), Global(), 0, 9);
    TimeLine_PerformMoment(Global(), Global(), 1, 0);
    // A room number here means a change is waiting, and -1 means none. Moment 0 would set
    // global.moment to 5, so a value still at 40 proves that it did not run.
    New_Room = 3;
    TimeLine_PerformMoment(Global(), Global(), 0, 0);
    New_Room = -1;
    EXPECT_EQ(GlobalReal("moment"), 40) << "nothing runs while a room change is pending";
    TimeLine_PerformMoment(Global(), Global(), 0, 0);
    EXPECT_EQ(GlobalReal("moment"), 5);
}

TEST(Timelines, AShorterSecondTableFreesTheTimelinesItDrops) {
    // What freeing the whole table of the game gives back...
    LoadGame();
    const int64_t loaded = MemoryManager::BytesInUse();
    TimeLine_FreeAll();
    const int64_t freedAtOnce = loaded - MemoryManager::BytesInUse();

    // ...must come back too when a second chunk of no timelines replaces it first.
    LoadGame();
    const int64_t reloaded = MemoryManager::BytesInUse();
    uint8_t empty[4] = {0, 0, 0, 0};
    ASSERT_TRUE(TimeLine_Load(empty, sizeof empty, empty));
    EXPECT_EQ(TimeLine_Number(), 0);
    TimeLine_FreeAll();
    // Had the second load dropped the old timelines without freeing them, less memory would come
    // back here than in the first round.
    EXPECT_EQ(reloaded - MemoryManager::BytesInUse(), freedAtOnce);
}

TEST(Timelines, MalformedChunksAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
    };
    const std::vector<Case> cases = {
        {"count beyond the body", {2, 0, 0, 0, 8, 0, 0, 0}},
        {"record outside the file", {1, 0, 0, 0, 0xf0, 0xff, 0xff, 0x0f}},
    };
    for (const Case& c : cases) {
        zvtools::DataFileWriter w;
        w.AddRawChunk("TMLN", c.body);
        LoadResult r = LoadWriter(w);
        EXPECT_FALSE(r.dispatch) << c.name;
        // The output must name the chunk, so that a load failing for an unrelated reason does not
        // pass as a refusal.
        EXPECT_NE(r.output.find("TMLN"), std::string::npos) << c.name << ": " << r.output;
    }
}

}  // namespace

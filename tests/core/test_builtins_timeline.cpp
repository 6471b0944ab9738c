// The timeline builtins, called by name through the builtin table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "core/timeline.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Gives each test a function table filled by the timeline registration alone and a freshly
// initialised timeline store, so table positions and timeline ids can be written as fixed numbers.
// Call does the lookup and the invocation; Real and Text wrap it and check the kind of the result.
class TimelineBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // The table has to be emptied before registering: entries left from elsewhere would shift
        // the indices and the Function_Count that the first test compares exactly.
        Function_Free();
        TimeLine_RegisterFunctions();
        TimeLine_Init();
    }
    void TearDown() override {
        TimeLine_FreeAll();
        Function_Free();
    }
    // Calls the builtin with real arguments; the result as a real, or NAN
    // when it is not one (the text is kept in text).
    RValue Call(const char* name, std::vector<double> values = {}) {
        int32_t number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetEntry(number, nullptr, &handler, nullptr);
        // One element more than is passed, so args.data() points at real storage even for a call
        // without arguments; the handler still gets the true count.
        std::vector<RValue> args(values.size() + 1);
        for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
        RValue result;
        // A marker no test expects: a handler that leaves its result unwritten shows up as -999
        // instead of a plausible 0.
        RValue_SetReal(&result, -999);
        if (handler) handler(&result, nullptr, nullptr, static_cast<int>(values.size()), args.data());
        return result;
    }
    double Real(const char* name, std::vector<double> values = {}) {
        RValue r = Call(name, values);
        // NAN compares unequal to everything, itself included, so a result of the wrong kind fails
        // any EXPECT_EQ.
        return RValue_Kind(&r) == VALUE_REAL ? r.real : NAN;
    }
    std::string Text(const char* name, std::vector<double> values) {
        RValue r = Call(name, values);
        std::string s = RValue_Kind(&r) == VALUE_STRING && r.str ? r.str->text : "<not a string>";
        // The text has been copied into s by now; freeing the value first would leave r.str
        // unusable.
        RValue_Free(&r);
        return s;
    }
};

TEST_F(TimelineBuiltins, TheRegisteredNamesAndCounts) {
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"timeline_exists", 1},       {"timeline_get_name", 1},   {"timeline_name", 1},
        {"timeline_add", 0},          {"timeline_delete", 1},     {"timeline_moment_clear", 2},
        {"timeline_clear", 1},        {"timeline_size", 1},       {"timeline_max_moment", 1},
        {"timeline_moment_add", 3},   {"timeline_moment_add_script", 3},
    };
    ASSERT_EQ(Function_Count, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Function_Table[i].name, expected[i].first) << i;
        EXPECT_EQ(Function_Table[i].argumentCount, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(Function_Table[1].handler, Function_Table[2].handler) << "timeline_name is an alias";
}

TEST_F(TimelineBuiltins, AddNameExistsAndDelete) {
    // These take ids 0 to 2, so the builtin's own timeline gets id 3 and a name built from that
    // number.
    for (int i = 0; i < 3; ++i) TimeLine_Add();
    EXPECT_EQ(Real("timeline_add"), 3);
    EXPECT_EQ(Text("timeline_get_name", {3}), "__newtimeline3");
    EXPECT_EQ(Text("timeline_name", {9}), "<undefined>");
    EXPECT_EQ(Real("timeline_exists", {3}), 1);
    // Deleting id 1 moves the later timelines down by one: the one named "__newtimeline3" goes
    // from id 3 to id 2 and keeps its name, and id 3 stops existing.
    EXPECT_EQ(Real("timeline_delete", {1}), 1);
    EXPECT_EQ(Real("timeline_exists", {3}), 0);
    EXPECT_EQ(Text("timeline_get_name", {2}), "__newtimeline3");

    testing::internal::CaptureStdout();
    EXPECT_EQ(Real("timeline_delete", {3}), 0);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Trying to delete non-existing timeline."), std::string::npos) << report;
}

TEST_F(TimelineBuiltins, MomentsThroughTheBuiltins) {
    TimeLine_Add();
    // An existing but empty timeline answers 0, a missing one -1.
    EXPECT_EQ(Real("timeline_size", {0}), 0);
    EXPECT_EQ(Real("timeline_max_moment", {0}), 0);
    EXPECT_EQ(Real("timeline_size", {4}), -1);
    EXPECT_EQ(Real("timeline_max_moment", {4}), -1);
    // The steps arrive as 30, 10, 30. The repeated 30 replaces the script instead of adding a
    // moment, so the size is 2, and moments are kept in step order, which puts step 30 at index 1.
    // The add to missing timeline 5 must leave timeline 0 as it is.
    Call("timeline_moment_add_script", {0, 30, 2});
    Call("timeline_moment_add_script", {0, 10, 1});
    Call("timeline_moment_add_script", {0, 30, 7});
    Call("timeline_moment_add_script", {5, 30, 7});
    EXPECT_EQ(Real("timeline_size", {0}), 2);
    EXPECT_EQ(Real("timeline_max_moment", {0}), 30);
    EXPECT_EQ(TimeLine_Data(0)->MomentEvent(1), TimeLine_ScriptSlot(7)) << "an existing step gets the new script";
    Call("timeline_moment_clear", {0, 30});
    EXPECT_EQ(Real("timeline_max_moment", {0}), 10);
    Call("timeline_clear", {0});
    EXPECT_EQ(Real("timeline_size", {0}), 0);
    Call("timeline_clear", {3});

    testing::internal::CaptureStdout();
    Call("timeline_moment_add", {0, 1, 2});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timeline_moment_add :: deprecated function\n");
}

}  // namespace

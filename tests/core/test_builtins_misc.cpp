// The miscellaneous builtins, called by name through the builtin table: the
// registrar's names and counts, debug output and commands, variables by name,
// alarms, the game speed and extension options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/remote_debugger.h"
#include "core/builtins/builtins_date.h"
#include "core/builtins/builtins_misc.h"
#include "core/game_file.h"
#include "core/options.h"
#include "draw/draw.h"
#include "io/io.h"
#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/timing.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/script.h"
#include "script/code.h"
#include "script/runtime_error.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/vm.h"

// ---------------------------------------------------------------- neighbours this test stands in for

// The remote debugger's queue, as (category, text) pairs.
std::vector<std::pair<int, std::string>> DebuggerEvents() {
    // Texts are copied out and categories become plain ints, so a test can compare the list with
    // literal pairs and still hold it after the queue is cleared.
    std::vector<std::pair<int, std::string>> events;
    for (const DebugEvent& e : Debugger.events) events.emplace_back(static_cast<int>(e.category), e.text);
    return events;
}

// The instance walk (filled into the script runtime's service table): self,
// other, one instance id, or every instance of an object index among the
// test's instances, in creation order.
static std::vector<CInstance*> g_instances;
// The instances gathered by the last FakeWalkStart. The iterator carries just a position in this
// list, so one walk must end before the next one starts.
static std::vector<CInstance*> g_walk;
// Gathers the whole result up front; FakeWalkCurrent and FakeWalkNext then merely step through it.
// Null self or other adds nothing for -1 and -2, and the last parameter is ignored.
void FakeWalkStart(InstanceIterator* iterator, int32_t id, CInstance* self, CInstance* other, int) {
    g_walk.clear();
    if (id == -1 && self) g_walk.push_back(self);
    if (id == -2 && other) g_walk.push_back(other);
    for (CInstance* instance : g_instances) {
        // An id from INSTANCE_ID_BASE up names one instance, and one from 0 to just below it names
        // an object index. With instances 100001 and 100002 of object 3, id 3 gathers both and id
        // 100002 just the second. Negative ids match nothing here. Flags are not looked at, so
        // destroyed and deactivated instances are handed out too and skipping them is left to the
        // caller.
        if ((id >= INSTANCE_ID_BASE && instance->i_id == id) ||
            (id >= 0 && id < INSTANCE_ID_BASE && instance->i_objectIndex == id))
            g_walk.push_back(instance);
    }
    // A null pointer reads back as position 0, so the walk begins at the first gathered instance.
    iterator->walk[0] = nullptr;  // position, counted in the pointer
}
// Null marks the end of the walk, and an empty walk gives it at once. The position may run past
// the end, since it is compared with the size before it is used.
CInstance* FakeWalkCurrent(InstanceIterator* iterator) {
    size_t at = reinterpret_cast<size_t>(iterator->walk[0]);
    return at < g_walk.size() ? g_walk[at] : nullptr;
}
// Adds one to the number kept in the pointer; it is never dereferenced, so the cast through size_t
// is all the arithmetic needed.
void FakeWalkNext(InstanceIterator* iterator) {
    iterator->walk[0] = reinterpret_cast<void*>(reinterpret_cast<size_t>(iterator->walk[0]) + 1);
}

namespace {

// ---------------------------------------------------------------- test built-in variables

// Ids 0 to 86 are instance variables: "x" and "speed" first, then fillers.
// Ids 87 and 88 are the globals "score" (read-write) and "fps" (read-only).
double g_score = 0;
// Counts runs of the score getter, so a test can show that asking about another name does not call
// it. GlobalVariablesByName sets it back to 0 just before such a check.
int g_scoreGets = 0;
constexpr int32_t kScoreId = 87;

// Returns false and leaves the result unwritten when there is no instance, as the other instance
// accessors below do.
bool GetX(CInstance* instance, int32_t, RValue* result) {
    if (!instance) return false;
    RValue_SetReal(result, instance->i_x);
    return true;
}
// The script value is a double and the field a float, so the value is narrowed here; the tests use
// small whole numbers, which survive that exactly.
bool SetX(CInstance* instance, int32_t, const RValue* value) {
    if (!instance) return false;
    instance->i_x = static_cast<float>(RValue_AsReal(value));
    return true;
}
bool GetSpeed(CInstance* instance, int32_t, RValue* result) {
    if (!instance) return false;
    RValue_SetReal(result, instance->i_speed);
    return true;
}
bool SetSpeed(CInstance* instance, int32_t, const RValue* value) {
    if (!instance) return false;
    instance->i_speed = static_cast<float>(RValue_AsReal(value));
    return true;
}
// One getter serves all the filler names. It reads as 0 on an instance, and the fillers are
// registered without a setter.
bool GetFiller(CInstance* instance, int32_t, RValue* result) {
    if (!instance) return false;
    RValue_SetReal(result, 0);
    return true;
}
// A global built-in needs no instance, so the first parameter goes unused and the getter always
// succeeds.
bool GetScore(CInstance*, int32_t, RValue* result) {
    ++g_scoreGets;
    RValue_SetReal(result, g_score);
    return true;
}
bool SetScore(CInstance*, int32_t, const RValue* value) {
    g_score = RValue_AsReal(value);
    return true;
}
// A fixed 60 makes an ignored write visible: after setting fps to 1 the read must still give 60.
bool GetFps(CInstance*, int32_t, RValue* result) {
    RValue_SetReal(result, 60);
    return true;
}

// The table is emptied first because ids follow the order of registration: "x" takes 0, "speed" 1,
// the loop adds ivar2 to ivar86 as 2 to 86, then "score" gets 87 and "fps" 88. Adding or moving a
// line shifts the ids after it and breaks the split between instance variables and globals.
void RegisterTestVariables() {
    Variable_BuiltIn_Free();
    Variable_BuiltIn_Add("x", GetX, SetX, false);
    Variable_BuiltIn_Add("speed", GetSpeed, SetSpeed, false);
    // The longest name is "ivar86", six characters and the terminator, so 16 bytes leave room to
    // spare.
    char name[16];
    for (int i = 2; i < 87; ++i) {
        snprintf(name, sizeof name, "ivar%d", i);
        Variable_BuiltIn_Add(name, GetFiller, nullptr, false);
    }
    Variable_BuiltIn_Add("score", GetScore, SetScore, false);
    // A null setter is what makes the variable read-only.
    Variable_BuiltIn_Add("fps", GetFps, nullptr, false);
}

// ---------------------------------------------------------------- values and calls

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// The string made here has to be released by someone: an Args that takes the value does it,
// otherwise the test must call RValue_Free.
RValue Text(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    return v;
}

// Owns the argument values of one call.
struct Args {
    // The values lie next to each other because a handler receives them as a plain array. Whatever
    // goes in is freed by the destructor, so a test must not free it again.
    std::vector<RValue> values;
    // Declaring the list constructor suppresses the implicit default one, and Args{} is needed for
    // calls without arguments.
    Args() = default;
    Args(std::initializer_list<RValue> list) : values(list) {}
    ~Args() {
        for (RValue& v : values) RValue_Free(&v);
    }
};

// A console that keeps each write apart, to see how a text was cut.
struct RecordingConsole : tagIConsole {
    // One entry for each Output call, with the text already formatted, so the borders between
    // pieces stay visible where captured stdout would run them together.
    std::vector<std::string> writes;
    int Output(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        // The first pass writes nothing and just returns the length, so a text of any size fits
        // the string allocated below.
        int n = vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::string text(static_cast<size_t>(n), '\0');
        // The first vsnprintf used up the argument list, so it has to be started again before the
        // second pass.
        va_start(args, format);
        // The extra byte is for the terminator vsnprintf writes; it lands on the string's own
        // closing null, so the stored length stays n.
        vsnprintf(&text[0], text.size() + 1, format, args);
        va_end(args);
        writes.push_back(text);
        return n;
    }
};

// Fixture that gives each test a fresh function table, fresh variable tables and an empty global
// object, with the instance walk replaced by the fake one. Tests call builtins through Call and
// its typed variants, which look the name up in the table and run the handler directly, without
// compiling a script.
class MiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flags are set before Function_Misc_Init below, because the registrar reads
        // Game_Sandboxed and Game_LayerEra to choose its groups. With these values the external
        // functions are registered and the gif ones are not.
        Game_CollectorOn = false;
        Game_NewCodeFormat = true;
        Game_LayerEra = false;
        Game_Sandboxed = false;
        Game_DebuggerOff = 0;
        Game_OptionsIni = nullptr;
        Debugger.events.clear();
        g_instances.clear();
        // The real functions must be read out before the fakes are filled in, or TearDown would
        // put the fakes back.
        m_realWalkStart = Script_Host.InstanceIterator_Start.Get();
        m_realWalkCurrent = Script_Host.InstanceIterator_Current.Get();
        m_realWalkNext = Script_Host.InstanceIterator_Next.Get();
        Script_Host.InstanceIterator_Start.Fill(&FakeWalkStart);
        Script_Host.InstanceIterator_Current.Fill(&FakeWalkCurrent);
        Script_Host.InstanceIterator_Next.Fill(&FakeWalkNext);
        g_score = 0;
        g_scoreGets = 0;
        Error_Occurred = false;
        // The table is emptied first so that it holds just the miscellaneous builtins, and a name
        // found by Call comes from this registrar.
        Function_Free();
        Function_Misc_Init();
        RegisterTestVariables();
        Variable_InitTables(8, 8);
        // The variable_global functions and id -5 work on this object, so a new one for each test
        // means no global survives from the test before.
        Global_Object = ZVObjectBase_Alloc(8, VALUE_UNSET, false);
    }
    void TearDown() override {
        Script_Host.InstanceIterator_Start.Fill(m_realWalkStart);
        Script_Host.InstanceIterator_Current.Fill(m_realWalkCurrent);
        Script_Host.InstanceIterator_Next.Fill(m_realWalkNext);
        // A recorder is a member of the fixture and dies with it, so the global console pointer
        // must not go on pointing at it.
        MainConsole = m_savedConsole;
        CInstance_DeleteAll();
        // The list holds plain pointers without owning them, so it is emptied once the instances
        // have been deleted.
        g_instances.clear();
        if (Global_Object) ZVObjectBase_Free(Global_Object, false);
        Global_Object = nullptr;
        // The extension test points this at an IniFile on its own stack, which is gone by now.
        Game_OptionsIni = nullptr;
        Game_FrameTimer.SetFPS(0);
        Variable_BuiltIn_Free();
        Variable_InitTables(0, 0);  // frees the names the test declared
        Function_Free();
    }

    // Calls a builtin by its registered name.
    RValue Call(const char* name, Args&& args = Args{}, CInstance* self = nullptr, int argc = -1) {
        // The number starts at -1 and the handler at null, so an unknown name is reported as a
        // failure and then returns a plain 0. The lookup uses EXPECT because the fatal ASSERT
        // macros cannot be used in a function that returns a value.
        int32_t number = -1;
        BuiltinHandler handler = nullptr;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        Function_GetEntry(number, nullptr, &handler, nullptr);
        // The result starts as a real 0, so a handler that writes no result leaves a defined value
        // that can be read and freed.
        RValue result = Real(0.0);
        if (!handler) return result;
        CurrentBuiltinName = name;
        // A negative argc stands for the number of values given. Nothing compares it with the
        // registered count, so a test can call a handler with too many or too few arguments and
        // see how it responds.
        if (argc < 0) argc = static_cast<int>(args.values.size());
        handler(&result, self, nullptr, argc, args.values.data());
        return result;
    }
    // The kind must be exactly real; a bool or undefined fails here even if its number would
    // match. Passing the arguments on with std::move moves nothing, since Call takes a reference,
    // so the caller's Args still owns and frees them.
    double CallReal(const char* name, Args&& args = Args{}, CInstance* self = nullptr) {
        RValue result = Call(name, std::move(args), self);
        EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL)) << name;
        return result.real;
    }
    // A bool carries its value in the real member, hence the test against 0 there. The kind check
    // keeps a builtin from passing with an ordinary real 1 or 0.
    bool CallBool(const char* name, Args&& args) {
        RValue result = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_BOOL)) << name;
        return result.real != 0;
    }
    // The printed output of one call.
    std::string Printed(const char* name, Args&& args) {
        // Captures standard output around the call alone. Google Test allows one capture at a
        // time, so a test must not call this inside a capture of its own. The result is freed
        // because it may be a string or an array.
        testing::internal::CaptureStdout();
        RValue result = Call(name, std::move(args));
        RValue_Free(&result);
        return testing::internal::GetCapturedStdout();
    }
    // Clears the writes of an earlier recording and makes the recorder the current console. Output
    // stays with it until the test or TearDown restores m_savedConsole.
    RecordingConsole* Record() {
        m_recorder = RecordingConsole{};
        MainConsole = &m_recorder;
        return &m_recorder;
    }

    // A room instance of an object, entered in the id map.
    CInstance* Instance(int32_t id, int32_t objectIndex, uint32_t flags = 0) {
        // Each instance starts at x 10, y 20, which is why a test can expect "x" to read 10. It is
        // entered in two places: the id map serves the accessors that take an instance id, and
        // g_instances feeds the fake walk.
        CInstance* instance = new CInstance(id, objectIndex, false, 10.0f, 20.0f);
        instance->i_flags = flags;
        Instance_IdMap.Insert(id, instance);
        g_instances.push_back(instance);
        return instance;
    }

    // Taken when the fixture is constructed, before SetUp and any Record, so it holds the console
    // that was in place before the test.
    tagIConsole* m_savedConsole = MainConsole;
    RecordingConsole m_recorder;
    // The real instance walk, put back after the test.
    void (*m_realWalkStart)(InstanceIterator*, int32_t, CInstance*, CInstance*, int) = nullptr;
    CInstance* (*m_realWalkCurrent)(InstanceIterator*) = nullptr;
    void (*m_realWalkNext)(InstanceIterator*) = nullptr;
};

// Both the record and its text may be null, and either case reads as an empty string, so tests can
// compare without checking first.
std::string LastErrorText() { return Error_LastText && Error_LastText->text ? Error_LastText->text : ""; }

// ---------------------------------------------------------------- registration

struct Registration {
    const char* name;
    int32_t count;
};

// The registrar's documented order; conditional groups marked by the flags.
enum : int { kAlways = 0, kUnsandboxed = 1, kLayerEra = 2 };
struct ExpectedRegistration {
    Registration entry;
    // Holds one group, compared by equality and not as a bit mask, so an entry cannot depend on
    // two conditions at once.
    int condition;
};
// The order matters, since entry i is compared with entry i of the function table. There are 77
// unconditional entries, 21 for unsandboxed games and 4 for the layer era, so a new builtin goes
// in at its registered place and the totals in the test below grow with it.
const ExpectedRegistration kMiscRegistrations[] = {
    {{"event_inherited", 0}, kAlways}, {{"event_perform", 2}, kAlways}, {{"event_user", 1}, kAlways},
    {{"event_perform_object", 3}, kAlways},
    {{"external_define", -1}, kUnsandboxed}, {{"external_call", -1}, kUnsandboxed},
    {{"external_free", 1}, kUnsandboxed},
    {{"external_define0", 3}, kUnsandboxed}, {{"external_call0", 1}, kUnsandboxed},
    {{"external_define1", 4}, kUnsandboxed}, {{"external_call1", 2}, kUnsandboxed},
    {{"external_define2", 5}, kUnsandboxed}, {{"external_call2", 3}, kUnsandboxed},
    {{"external_define3", 6}, kUnsandboxed}, {{"external_call3", 4}, kUnsandboxed},
    {{"external_define4", 7}, kUnsandboxed}, {{"external_call4", 5}, kUnsandboxed},
    {{"external_define5", 3}, kUnsandboxed}, {{"external_call5", 6}, kUnsandboxed},
    {{"external_define6", 3}, kUnsandboxed}, {{"external_call6", 7}, kUnsandboxed},
    {{"external_define7", 3}, kUnsandboxed}, {{"external_call7", 8}, kUnsandboxed},
    {{"external_define8", 3}, kUnsandboxed}, {{"external_call8", 9}, kUnsandboxed},
    {{"window_handle", 0}, kAlways}, {{"window_device", 0}, kAlways},
    {{"show_debug_message", 1}, kAlways}, {{"show_debug_overlay", 1}, kAlways}, {{"debug_event", 1}, kAlways},
    {{"debug_get_callstack", 0}, kAlways},
    {{"set_program_priority", 1}, kAlways}, {{"set_application_title", 1}, kAlways},
    {{"gif_add_surface", 3}, kLayerEra}, {{"gif_save", 2}, kLayerEra}, {{"gif_save_buffer", 1}, kLayerEra},
    {{"gif_open", -1}, kLayerEra},
    {{"alarm_set", 2}, kAlways}, {{"alarm_get", 1}, kAlways},
    {{"variable_global_exists", 1}, kAlways}, {{"variable_global_get", 1}, kAlways},
    {{"variable_global_set", 2}, kAlways}, {{"variable_instance_exists", 2}, kAlways},
    {{"variable_instance_get", 2}, kAlways}, {{"variable_instance_set", 3}, kAlways},
    {{"variable_instance_get_names", 1}, kAlways}, {{"variable_instance_names_count", 1}, kAlways},
    {{"clipboard_has_text", 0}, kAlways}, {{"clipboard_set_text", 1}, kAlways},
    {{"clipboard_get_text", 0}, kAlways},
    {{"date_current_datetime", 0}, kAlways}, {{"date_current_date", 0}, kAlways},
    {{"date_current_time", 0}, kAlways}, {{"date_create_datetime", 6}, kAlways},
    {{"date_create_date", 3}, kAlways}, {{"date_create_time", 3}, kAlways},
    {{"date_valid_datetime", 6}, kAlways}, {{"date_valid_date", 3}, kAlways},
    {{"date_valid_time", 3}, kAlways}, {{"date_inc_year", 2}, kAlways}, {{"date_inc_month", 2}, kAlways},
    {{"date_inc_week", 2}, kAlways}, {{"date_inc_day", 2}, kAlways}, {{"date_inc_hour", 2}, kAlways},
    {{"date_inc_minute", 2}, kAlways}, {{"date_inc_second", 2}, kAlways}, {{"date_get_year", 1}, kAlways},
    {{"date_get_month", 1}, kAlways}, {{"date_get_week", 1}, kAlways}, {{"date_get_day", 1}, kAlways},
    {{"date_get_hour", 1}, kAlways}, {{"date_get_minute", 1}, kAlways}, {{"date_get_second", 1}, kAlways},
    {{"date_get_weekday", 1}, kAlways}, {{"date_get_day_of_year", 1}, kAlways},
    {{"date_get_hour_of_year", 1}, kAlways}, {{"date_get_minute_of_year", 1}, kAlways},
    {{"date_get_second_of_year", 1}, kAlways}, {{"date_year_span", 2}, kAlways},
    {{"date_month_span", 2}, kAlways}, {{"date_week_span", 2}, kAlways}, {{"date_day_span", 2}, kAlways},
    {{"date_hour_span", 2}, kAlways}, {{"date_minute_span", 2}, kAlways}, {{"date_second_span", 2}, kAlways},
    {{"date_compare_datetime", 2}, kAlways}, {{"date_compare_date", 2}, kAlways},
    {{"date_compare_time", 2}, kAlways}, {{"date_date_of", 1}, kAlways}, {{"date_time_of", 1}, kAlways},
    {{"date_datetime_string", 1}, kAlways}, {{"date_date_string", 1}, kAlways},
    {{"date_time_string", 1}, kAlways}, {{"date_days_in_month", 1}, kAlways},
    {{"date_days_in_year", 1}, kAlways}, {{"date_leap_year", 1}, kAlways}, {{"date_is_today", 1}, kAlways},
    {{"date_set_timezone", 1}, kAlways}, {{"date_get_timezone", 0}, kAlways},
    {{"game_set_speed", 2}, kAlways}, {{"game_get_speed", 1}, kAlways}, {{"extension_get_string", 2}, kAlways},
};

// Runs the registrar again under four flag combinations and compares the table entry by entry with
// the list above, filtered by the same flags.
TEST_F(MiscTest, RegistersItsNamesAndCountsInOrder) {
    struct Variant {
        const char* name;
        bool sandboxed;
        bool layerEra;
        size_t expectedCount;
    };
    // The totals are written out by hand as a check on the filter: 77 + 21 + 4 = 102 for
    // everything, 81 without the 21 external functions, 98 without the 4 gif functions and 77
    // without both.
    for (const Variant& v : {Variant{"everything", false, true, 102}, Variant{"sandboxed", true, true, 81},
                             Variant{"older format", false, false, 98}, Variant{"both", true, false, 77}}) {
        Game_Sandboxed = v.sandboxed;
        Game_LayerEra = v.layerEra;
        // The flags take effect at registration, so the table has to be emptied and filled again
        // for each variant.
        Function_Free();
        Function_Misc_Init();

        std::vector<Registration> expected;
        for (const ExpectedRegistration& r : kMiscRegistrations) {
            // Leaves out an external function when sandboxed and a gif function before the layer
            // era; unconditional entries match neither test and always stay.
            if ((r.condition == kUnsandboxed && v.sandboxed) || (r.condition == kLayerEra && !v.layerEra)) continue;
            expected.push_back(r.entry);
        }
        ASSERT_EQ(expected.size(), v.expectedCount) << v.name;
        // Fatal on a mismatch, because the loop below indexes the table by the expected size and
        // would read past its entries if it were shorter.
        ASSERT_EQ(Function_Count, static_cast<int32_t>(expected.size())) << v.name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_STREQ(Function_Table[i].name, expected[i].name) << v.name << " entry " << i;
            EXPECT_EQ(Function_Table[i].argumentCount, expected[i].count) << v.name << " " << expected[i].name;
            EXPECT_NE(Function_Table[i].handler, nullptr) << expected[i].name;
        }
    }
}

// ---------------------------------------------------------------- debug output

TEST_F(MiscTest, ShowDebugMessageCutsLongTextsIntoPieces) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;  // the last one is followed by the newline
    };
    // A text of up to 1024 characters goes out whole; a longer one is cut into pieces of 1023. The
    // allowance for 1024 holds for the full text alone: 2047 leaves 1024 after the first piece,
    // and that is still cut into 1023 and 1. For 3000 the rest is 3000 - 2 * 1023 = 954.
    const Case cases[] = {
        {0, {0}},           {5, {5}},           {1023, {1023}},           {1024, {1024}},
        {1025, {1023, 2}},  {2046, {1023, 1023}}, {2047, {1023, 1023, 1}}, {3000, {1023, 1023, 954}},
    };
    for (const Case& c : cases) {
        std::string text;
        // The letters repeat every 26 characters and 1023 is no multiple of 26, so the second
        // piece begins with 'j' instead of 'a'. A character lost or repeated at a cut therefore
        // shows up in the comparison.
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        RecordingConsole* console = Record();
        Call("show_debug_message", Args{Text(text.c_str())});
        MainConsole = m_savedConsole;
        // Fatal, since the loop below indexes the writes by the expected number of pieces.
        ASSERT_EQ(console->writes.size(), c.pieces.size()) << c.length;
        size_t at = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            std::string expected = text.substr(at, c.pieces[i]);
            at += c.pieces[i];
            // Just the last piece carries the newline, so the pieces read as one line. The empty
            // text has one piece of length 0 and so writes a lone newline.
            if (i + 1 == c.pieces.size()) expected += "\n";
            EXPECT_EQ(console->writes[i], expected) << c.length << " piece " << i;
        }
    }
}

// Checks the same output from the reader's side, with the ordinary console: however a long text is
// cut, the pieces must join without gaps or extra newlines.
TEST_F(MiscTest, ShowDebugMessageWritesTheWholeTextAndOneNewlineToStdout) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('A' + i % 26);
    EXPECT_EQ(Printed("show_debug_message", Args{Text(text.c_str())}), text + "\n");

    struct Case {
        const char* name;
        RValue value;
        const char* printed;
    };
    // A value of string kind whose record pointer is null; it has to print as an empty line.
    RValue noRecord;
    noRecord.flags = 0;
    noRecord.kind = VALUE_STRING;
    noRecord.str = nullptr;
    // A real with a fraction prints with two decimals and a whole one with none. The last row
    // shows that the message is printed as data: its percent signs come out unchanged and are not
    // read as format directives.
    const Case cases[] = {
        {"a real", Real(1.5), "1.50\n"},
        {"a whole real", Real(3), "3\n"},
        {"a string without a record", noRecord, "\n"},
        {"a format-looking text", Text("100%s %d"), "100%s %d\n"},
    };
    for (const Case& c : cases) {
        // The temporary Args frees its copy of the value after the call, so each row is used once
        // and not freed again by the test.
        EXPECT_EQ(Printed("show_debug_message", Args{c.value}), c.printed) << c.name;
    }
}

TEST_F(MiscTest, DebugTextReachesTheDebuggerOnlyForNewerGamesWithItOn) {
    struct Case {
        const char* name;
        bool layerEra;
        uint8_t debuggerOff;
        bool queued;
    };
    // Both conditions are needed: the layer era and a debugger that is not switched off. Each of
    // the two other rows breaks one of them.
    for (const Case& c : {Case{"newer, debugger on", true, 0, true}, Case{"newer, debugger off", true, 1, false},
                          Case{"older format", false, 0, false}}) {
        Game_LayerEra = c.layerEra;
        Game_DebuggerOff = c.debuggerOff;
        Debugger.events.clear();
        // Both texts contain a percent directive, and the queued events must hold them
        // unformatted.
        Printed("show_debug_message", Args{Text("hello %s")});
        Printed("debug_event", Args{Text("VMTraceOn %d")});
        if (c.queued) {
            const auto events = DebuggerEvents();
            // Both builtins queue under category 1, in the order of the calls and without the
            // newline that goes to the console.
            ASSERT_EQ(events.size(), 2u) << c.name;
            EXPECT_EQ(events[0], std::make_pair(1, std::string("hello %s")));
            EXPECT_EQ(events[1], std::make_pair(1, std::string("VMTraceOn %d")));
        } else {
            EXPECT_TRUE(Debugger.events.empty()) << c.name;
        }
    }
}

TEST_F(MiscTest, ShowDebugOverlayChangesBitOneAlone) {
    // Starting from 0x30 shows that the neighbouring bits survive: setting bit one gives 0x32 and
    // clearing it gives 0x30 again. From 0xff, clearing gives 0xfd, so just the bit of value 2 is
    // lost.
    DebugOverlay_Flags = 0x30;
    Call("show_debug_overlay", Args{Real(1)});
    EXPECT_EQ(DebugOverlay_Flags, 0x32);
    Call("show_debug_overlay", Args{Real(0)});
    EXPECT_EQ(DebugOverlay_Flags, 0x30);
    DebugOverlay_Flags = 0xff;
    Call("show_debug_overlay", Args{Real(0)});
    EXPECT_EQ(DebugOverlay_Flags, 0xfd);
    // The flags are global and the fixture does not reset them, so the test does it itself.
    DebugOverlay_Flags = 0;
}

TEST_F(MiscTest, DebugEventCommands) {
    struct Case {
        const char* text;
        const char* printedStart;  // what the output begins with; "" for nothing
        bool badRefs;               // the interpreter's switch afterwards
        bool workerGC;              // the collector's requested switch afterwards
    };
    // The rows pin down how much of a command must match. "DumpMe" is enough for the memory report
    // but "Dump" is not; "MultithreadGCOf" already switches the worker off, while "VMBadRefsIgnor"
    // does nothing. Text after a full command is ignored, as in "VMBadRefsIgnore please".
    const Case cases[] = {
        {"DumpMemory", "Total memory used = ", false, true},
        {"DumpMe", "Total memory used = ", false, true},
        {"Dump", "", false, true},
        {"VMBadRefsIgnore", "", true, true},
        {"VMBadRefsCrash", "", false, true},
        {"VMBadRefsIgnore please", "", true, true},
        {"VMBadRefsIgnor", "", false, true},
        {"MultithreadGCOff", "", false, false},
        {"MultithreadGCOn", "", false, true},
        {"MultithreadGCOf", "", false, false},
        {"CheckGLError", "", false, true},
        {"VMTraceOn", "", false, true},
        {"OutputDebugOff", "", false, true},
        {"BreakOnError", "", false, true},
        {"no such command", "", false, true},
        {"", "", false, true},
    };
    for (const Case& c : cases) {
        // Both switches go back to the same start before each row, so a row that expects true for
        // badRefs or false for workerGC describes a change made by its own command.
        VM_IgnoreBadRefs = false;
        GC_WorkerThreadRequested = true;
        std::string printed = Printed("debug_event", Args{Text(c.text)});
        // The amount of memory varies from run to run, so just the fixed beginning is compared.
        EXPECT_EQ(printed.substr(0, strlen(c.printedStart)), c.printedStart) << c.text;
        // An empty beginning matches any output, so rows that should print nothing need this
        // stricter check.
        if (!*c.printedStart) {
            EXPECT_EQ(printed, "") << c.text;
        }
        EXPECT_EQ(VM_IgnoreBadRefs, c.badRefs) << c.text;
        EXPECT_EQ(GC_WorkerThreadRequested, c.workerGC) << c.text;
    }
    VM_IgnoreBadRefs = false;
    GC_WorkerThreadRequested = true;
}

TEST_F(MiscTest, DebugEventResourceCountsListsEveryTable) {
    // The whole text is compared, so the labels, their order and the line breaks are all fixed.
    // The counts are 0 because the test creates no resources; one left over from an earlier test
    // would show up here.
    EXPECT_EQ(Printed("debug_event", Args{Text("ResourceCounts")}),
              "Resource Counts\n"
              "DS Lists: 0\nDS Maps: 0\nDS Queues: 0\nDS Grids: 0\nDS Priority: 0\nDS Stacks: 0\n"
              "MP Grids: 0\nInstances: 0\nSprites: 0\nSurfaces: 0\nPaths: 0\nBuffers: 0\nFonts: 0\n"
              "Rooms: 0\nTimelines: 0\nAudio Emitters: 0\nParticle Systems: 0\nParticle Types: 0\n"
              "Particle Emitters: 0\n");
}

// ---------------------------------------------------------------- alarms

TEST_F(MiscTest, AlarmsOfTheCallingInstance) {
    CInstance* self = Instance(100001, 3);
    Call("alarm_set", Args{Real(3), Real(10)}, self);
    // 11.9 becomes index 11, the last of the twelve alarms, and 7.9 becomes a time of 7.
    Call("alarm_set", Args{Real(11.9), Real(7.9)}, self);  // both truncate
    // Indices -1 and 12 lie just outside the range 0 to 11. Both writes must be dropped, which the
    // loop below confirms by finding the neighbouring alarms untouched.
    Call("alarm_set", Args{Real(-1), Real(5)}, self);
    Call("alarm_set", Args{Real(12), Real(5)}, self);
    for (int i = 0; i < 12; ++i) {
        // An alarm that was never set reads -1, so all but 3 and 11 must still hold that.
        double expected = i == 3 ? 10 : i == 11 ? 7 : -1;
        EXPECT_EQ(CallReal("alarm_get", Args{Real(i)}, self), expected) << i;
        // Reads the field directly as well, so a setter and getter that agreed on a wrong slot
        // would still be caught.
        EXPECT_EQ(self->i_alarms[i], expected) << i;
    }
    // An index out of range gives -1, the same answer as an unset alarm.
    EXPECT_EQ(CallReal("alarm_get", Args{Real(12)}, self), -1);
    EXPECT_EQ(CallReal("alarm_get", Args{Real(-1)}, self), -1);
    // Without a calling instance nothing happens.
    Call("alarm_set", Args{Real(0), Real(5)});
    EXPECT_EQ(CallReal("alarm_get", Args{Real(0)}), -1);
}

// ---------------------------------------------------------------- globals by name

TEST_F(MiscTest, GlobalVariablesByName) {
    // An instance built-in, an undeclared name: undefined and absent.
    for (const char* name : {"x", "speed", "never_declared"}) {
        // "x" and "speed" are registered as instance variables, so asked for as globals they count
        // as missing, just like a name never seen.
        RValue got = Call("variable_global_get", Args{Text(name)});
        EXPECT_EQ(RValue_Kind(&got), static_cast<uint32_t>(VALUE_UNDEFINED)) << name;
        EXPECT_FALSE(CallBool("variable_global_exists", Args{Text(name)})) << name;
    }
    // Has to come before the first set below, which is what declares a name.
    EXPECT_EQ(Variable_GlobalNames.Count(), 0) << "reading a name declares nothing";

    Call("variable_global_set", Args{Text("lives_left"), Real(3)});
    EXPECT_EQ(CallReal("variable_global_get", Args{Text("lives_left")}), 3);
    EXPECT_TRUE(CallBool("variable_global_exists", Args{Text("lives_left")}));
    // Id -5 addresses the global object, so this counts its slots.
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(-5)}), 1);

    Call("variable_global_set", Args{Text("greeting"), Text("hi")});
    RValue greeting = Call("variable_global_get", Args{Text("greeting")});
    ASSERT_EQ(RValue_Kind(&greeting), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(greeting.str->text, "hi");
    // The value returned holds its own reference to the string, which the test must release; the
    // global keeps its own.
    RValue_Free(&greeting);
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(-5)}), 2);

    // An array is shared between the global and the read.
    RValue list;
    list.flags = 0;
    list.kind = VALUE_ARRAY;
    list.arr = RefArray_Create(&list);
    RValue five = Real(5);
    Array_SetValue(&list, &five, 0);
    // Kept to compare identity later: the read must give back this very array record and not a
    // copy with equal contents.
    RefArray* record = list.arr;
    Call("variable_global_set", Args{Text("list"), list});  // the arguments hand their reference over
    RValue listed = Call("variable_global_get", Args{Text("list")});
    ASSERT_EQ(RValue_Kind(&listed), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(listed.arr, record);
    ASSERT_NE(Array_GetElement(&listed, 0), nullptr);
    EXPECT_EQ(Array_GetElement(&listed, 0)->real, 5);
    RValue_Free(&listed);

    // A global built-in goes through its getter and setter.
    g_score = 12;
    EXPECT_EQ(CallReal("variable_global_get", Args{Text("score")}), 12);
    EXPECT_TRUE(CallBool("variable_global_exists", Args{Text("score")}));
    Call("variable_global_set", Args{Text("score"), Real(40)});
    // The write reached the variable behind the setter. No slot is made for "score", which the
    // count of three further down confirms.
    EXPECT_EQ(g_score, 40);
    EXPECT_TRUE(CallBool("variable_global_exists", Args{Text("fps")}));
    Call("variable_global_set", Args{Text("fps"), Real(1)});  // read-only: ignored
    EXPECT_EQ(CallReal("variable_global_get", Args{Text("fps")}), 60);

    // Setting an instance built-in's name does nothing, nor calls a getter.
    Call("variable_global_set", Args{Text("x"), Real(9)});
    // Neither the built-in globals "score" and "fps" nor the rejected "x" added a slot.
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(-5)}), 3) << "lives_left, greeting, list";
    g_scoreGets = 0;
    EXPECT_FALSE(CallBool("variable_global_exists", Args{Text("x")}));
    EXPECT_EQ(g_scoreGets, 0);
}

TEST_F(MiscTest, GlobalNamesAreListedWhetherSetOrNot) {
    Call("variable_global_set", Args{Text("alpha"), Real(1)});
    Call("variable_global_set", Args{Text("beta"), Real(2)});
    // A slot that exists but was never given a value is listed, not present.
    const int32_t gamma = Variable_FindOrAddSlot(Global_Object, "gamma");
    // Makes the slot without storing a value, which separates the two questions:
    // variable_global_exists asks for a value, while the listing and the count go by slots.
    Global_Object->FindOrAllocSlot(gamma);
    EXPECT_FALSE(CallBool("variable_global_exists", Args{Text("gamma")}));

    RValue names = Call("variable_instance_get_names", Args{Real(-5)});
    ASSERT_EQ(RValue_Kind(&names), static_cast<uint32_t>(VALUE_ARRAY));
    std::vector<std::string> listed;
    // Array_GetElement gives null past the last element, so the loop needs no length.
    for (int32_t i = 0;; ++i) {
        RValue* element = Array_GetElement(&names, i);
        if (!element) break;
        ASSERT_EQ(RValue_Kind(element), static_cast<uint32_t>(VALUE_STRING));
        listed.push_back(element->str->text);
    }
    RValue_Free(&names);
    // The builtin's listing order is not part of what is tested, so the names are sorted before
    // the comparison.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(-5)}), 3);
}

// ---------------------------------------------------------------- instances by name

TEST_F(MiscTest, InstanceVariablesByName) {
    CInstance* a = Instance(100001, 3);
    CInstance* b = Instance(100002, 3);
    Instance(100003, 4);

    // The set creates the variable on this one instance. Its sibling of the same object must stay
    // without it, which the read on 100001 below checks.
    Call("variable_instance_set", Args{Real(100002), Text("hp"), Real(7)});
    EXPECT_EQ(CallReal("variable_instance_get", Args{Real(100002), Text("hp")}), 7);
    RValue missing = Call("variable_instance_get", Args{Real(100001), Text("hp")});
    EXPECT_EQ(RValue_Kind(&missing), static_cast<uint32_t>(VALUE_UNDEFINED)) << "a has no hp";

    // Only instance ids are read or written: object indices, negative and
    // unknown ids give undefined and change nothing.
    for (double id : {3.0, -1.0, -5.0, 100009.0}) {
        RValue got = Call("variable_instance_get", Args{Real(id), Text("hp")});
        EXPECT_EQ(RValue_Kind(&got), static_cast<uint32_t>(VALUE_UNDEFINED)) << id;
        Call("variable_instance_set", Args{Real(id), Text("hp"), Real(99)});
    }
    EXPECT_EQ(CallReal("variable_instance_get", Args{Real(100002), Text("hp")}), 7);

    // Built-ins go through their setter and getter on that instance.
    Call("variable_instance_set", Args{Real(100001), Text("speed"), Real(4)});
    // The value lands in the field of the addressed instance, and the sibling keeps its 0.
    EXPECT_EQ(a->i_speed, 4.0f);
    EXPECT_EQ(b->i_speed, 0.0f);
    // The 10 is the x position that Instance gives each new instance.
    EXPECT_EQ(CallReal("variable_instance_get", Args{Real(100001), Text("x")}), 10);
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(100001)}), 0) << "built-ins are no slots";
}

TEST_F(MiscTest, InstanceVariableExistsWalksTheAddressedInstances) {
    CInstance* a = Instance(100001, 3);
    Instance(100002, 3);
    Instance(100003, 4);
    Call("variable_instance_set", Args{Real(100002), Text("hp"), Real(7)});
    Call("variable_instance_set", Args{Real(100003), Text("mana"), Real(1)});

    struct Case {
        const char* name;
        double id;
        const char* variable;
        bool exists;
    };
    // One instance with the variable is enough for an object: 100001 lacks hp, but 100002 has it,
    // so object 3 answers true. A built-in counts as present on any instance found, yet object 9
    // has no instances and so answers false even for "x".
    const Case cases[] = {
        {"an object with one instance holding it", 3, "hp", true},
        {"the instance holding it", 100002, "hp", true},
        {"an instance without it", 100001, "hp", false},
        {"an object none of whose instances holds it", 4, "hp", false},
        {"self without it", -1, "hp", false},
        {"a built-in on self", -1, "x", true},
        {"a built-in on an object", 4, "speed", true},
        {"a name nobody declared", 3, "nobody", false},
        {"an object without instances", 9, "x", false},
    };
    for (const Case& c : cases) {
        // Passes a as the calling instance, which is what id -1 resolves to in the rows for self.
        RValue result = Call("variable_instance_exists", Args{Real(c.id), Text(c.variable)}, a);
        EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_BOOL)) << c.name;
        EXPECT_EQ(result.real != 0, c.exists) << c.name;
    }

    // Destroyed and deactivated instances are skipped.
    for (uint32_t flags : {INSTANCE_DESTROYED, INSTANCE_DEACTIVATED}) {
        // The flags are overwritten and not combined, so each state is tested alone. With 100002
        // skipped, the remaining instance of object 3 has no hp and the answer turns false; asked
        // for by id, even the built-in "x" is absent.
        Instance_IdMap.Find(100002)->i_flags = flags;
        EXPECT_FALSE(CallBool("variable_instance_exists", Args{Real(3), Text("hp")})) << flags;
        EXPECT_FALSE(CallBool("variable_instance_exists", Args{Real(100002), Text("x")})) << flags;
        // The direct accessors look the id up without regard to the flags.
        EXPECT_EQ(CallReal("variable_instance_get", Args{Real(100002), Text("hp")}), 7) << flags;
    }
}

TEST_F(MiscTest, InstanceVariableNames) {
    CInstance* a = Instance(100001, 3);
    Instance(100002, 3);
    Call("variable_instance_set", Args{Real(100001), Text("hp"), Real(7)});
    Call("variable_instance_set", Args{Real(100001), Text("name"), Text("bob")});
    // A different name on the sibling instance, so that a listing drawn from the shared name table
    // instead of the instance's own slots would be noticed.
    Call("variable_instance_set", Args{Real(100002), Text("other_thing"), Real(1)});
    a->FindOrAllocSlot(Variable_FindOrAddSlot(a, "ghost"));  // exists, never set
    EXPECT_FALSE(CallBool("variable_instance_exists", Args{Real(100001), Text("ghost")}));

    RValue names = Call("variable_instance_get_names", Args{Real(100001)});
    ASSERT_EQ(RValue_Kind(&names), static_cast<uint32_t>(VALUE_ARRAY));
    std::vector<std::string> listed;
    for (int32_t i = 0;; ++i) {
        RValue* element = Array_GetElement(&names, i);
        if (!element) break;
        // An element without text is listed as "?", so it fails the comparison below instead of
        // dereferencing null.
        listed.push_back(element->str && element->str->text ? element->str->text : "?");
    }
    RValue_Free(&names);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"ghost", "hp", "name"}));
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(100001)}), 3);
    EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(100002)}), 1);

    // No object: -1 and an empty array.
    for (double id : {-1.0, -3.0, 3.0, 100009.0}) {
        EXPECT_EQ(CallReal("variable_instance_names_count", Args{Real(id)}), -1) << id;
        RValue none = Call("variable_instance_get_names", Args{Real(id)});
        ASSERT_EQ(RValue_Kind(&none), static_cast<uint32_t>(VALUE_ARRAY)) << id;
        EXPECT_EQ(Array_GetElement(&none, 0), nullptr) << id;
        RValue_Free(&none);
    }
}

// ---------------------------------------------------------------- game speed

TEST_F(MiscTest, GameSpeedInFramesPerSecondAndMicroseconds) {
    struct Case {
        const char* name;
        double value;
        double unit;
        double fps;           // game_get_speed(0) afterwards
        double microseconds;  // game_get_speed(1) afterwards
    };
    // The two units are reciprocal: 40000 microseconds a frame is 1000000 / 40000 = 25 frames a
    // second, and 60 frames give about 16666.67 microseconds. A speed of 0 reads as 0 in both
    // units, with no division by it. Unit 0.9 truncates to 0, so 30 is taken as frames.
    const Case cases[] = {
        {"40000 microseconds", 40000, 1, 25, 40000},
        {"60 frames", 60, 0, 60, 1000000.0 / 60},
        {"free running", 0, 0, 0, 0},
        {"0 in microseconds is free running too", 0, 1, 0, 0},
        {"an unknown unit changes nothing", 30, 2, 25, 40000},
        {"a whole-number unit", 30, 0.9, 30, 1000000.0 / 30},
    };
    for (const Case& c : cases) {
        // Every row starts from 25 frames a second, which is why the unknown unit is expected to
        // read 25 and 40000 afterwards.
        Game_FrameTimer.SetFPS(25);
        Call("game_set_speed", Args{Real(c.value), Real(c.unit)});
        EXPECT_DOUBLE_EQ(CallReal("game_get_speed", Args{Real(0)}), c.fps) << c.name;
        EXPECT_DOUBLE_EQ(CallReal("game_get_speed", Args{Real(1)}), c.microseconds) << c.name;
        // Unlike the setter, the getter accepts an unknown unit and answers in microseconds; 0
        // alone asks for frames.
        EXPECT_DOUBLE_EQ(CallReal("game_get_speed", Args{Real(5)}), c.microseconds) << c.name << ": any other unit";
    }
}

TEST_F(MiscTest, GameTimeCannotRunBackwards) {
    Game_FrameTimer.SetFPS(30);
    testing::internal::CaptureStdout();
    Call("game_set_speed", Args{Real(-1), Real(0)});
    std::string printed = testing::internal::GetCapturedStdout();
    // The printed output may carry more than the message, so it is searched, while the stored
    // error text must match exactly.
    EXPECT_NE(printed.find("game_set_speed() - game time can't run backwards"), std::string::npos) << printed;
    EXPECT_EQ(LastErrorText(), "game_set_speed() - game time can't run backwards");
    // The refused call leaves the earlier speed in force.
    EXPECT_EQ(CallReal("game_get_speed", Args{Real(0)}), 30);
}

// ---------------------------------------------------------------- extension options

TEST_F(MiscTest, ExtensionOptionsComeFromTheOptionsFile) {
    IniFile options;
    options.OpenFromString("[MyExtension]\napi_key=abc123\nempty=\"\"\n[Other]\nx=1\n");

    struct Case {
        const char* name;
        bool withOptions;
        std::vector<const char*> args;
        const char* result;  // null: a string without text
        const char* error;   // the message reported, or null
    };
    const Case cases[] = {
        {"known key", true, {"MyExtension", "api_key"}, "abc123", nullptr},
        {"empty value", true, {"MyExtension", "empty"}, "", nullptr},
        {"unknown key", true, {"MyExtension", "nothing"}, "<none>", nullptr},
        {"names are case-sensitive", true, {"myextension", "api_key"}, nullptr,
         "extension_get_string() - Extension not found, extension name not listed with options"},
        {"no options file", false, {"MyExtension", "api_key"}, nullptr,
         "extension_get_string() - Extension not found, extension name not listed with options"},
        {"three arguments", true, {"MyExtension", "api_key", "extra"}, nullptr,
         "extension_get_string() - should be passed two parameters"},
        {"one argument", true, {"MyExtension"}, nullptr, "extension_get_string() - should be passed two parameters"},
    };
    for (const Case& c : cases) {
        Game_OptionsIni = c.withOptions ? &options : nullptr;
        // Built one by one because the number of arguments differs between rows. This Args belongs
        // to the loop body, so the strings are freed at the end of each pass, after the checks.
        Args args{};
        for (const char* text : c.args) args.values.push_back(Text(text));
        testing::internal::CaptureStdout();
        Error_Occurred = false;
        RValue result = Call("extension_get_string", std::move(args));
        std::string printed = testing::internal::GetCapturedStdout();
        // Fatal, because the lines below read through result.str, which is meaningful just for a
        // string.
        ASSERT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_STRING)) << c.name;
        if (c.result) {
            ASSERT_NE(result.str->text, nullptr) << c.name;
            EXPECT_STREQ(result.str->text, c.result) << c.name;
        } else {
            EXPECT_EQ(result.str->text, nullptr) << c.name;
        }
        RValue_Free(&result);
        if (c.error) {
            EXPECT_NE(printed.find(c.error), std::string::npos) << c.name << ": " << printed;
            EXPECT_NE(LastErrorText().find(c.error), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(printed, "") << c.name;
        }
    }
}

}  // namespace

// Compiled game code: a small module of C++ event functions linked into this
// test, the runner switched to compiled mode as the compiled runner's entry
// does, and a data file listing the module's code entries. Covers the
// two-step name binding, running compiled code through scripts, the
// call-stack frames, the "+=" / "-=" value operations, and the fatal load
// error of a builtin name that nothing answers to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/compiled_code.h"
#include "core/game_load_support.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/code.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/variable_names.h"

namespace {

// The variable name tables live until the process ends; they are emptied
// after the last test so that the leak checker finds every name freed.
class FreeVariableNames : public ::testing::Environment {
public:
    // googletest owns the registered environment and calls this once, after the last test of the
    // whole program.
    void TearDown() override { Variable_InitTables(0, 0); }
};
::testing::Environment* const kFreeVariableNames = ::testing::AddGlobalTestEnvironment(new FreeVariableNames);

// ------------------------------------------------------------ the module

CompiledVariableRef g_ownA = {"own_a", -1};
CompiledVariableRef g_ownB = {"own_b", -1};
// Unlike its neighbours this names a builtin variable, so binding gives it an id from the builtin
// table, below 10000, rather than one from VARIABLE_ID_BASE up.
CompiledVariableRef g_x = {"x", -1};
CompiledVariableRef g_score = {"score", -1};
CompiledBuiltinRef g_string = {"string", 0};
// Listed only by the module that is meant to fail its load.
CompiledBuiltinRef g_missing = {"no_such_builtin", 0};

// The lists end with a null pointer, which is what stops the loops in UseModule. The module's own
// two variables come first, matching the slots 0 and 1 that the binding test expects.
CompiledVariableRef* const g_variables[] = {&g_ownA, &g_ownB, &g_x, &g_score, nullptr};
CompiledBuiltinRef* const g_builtins[] = {&g_string, nullptr};
CompiledBuiltinRef* const g_builtinsWithMissing[] = {&g_string, &g_missing, nullptr};

// Records the top call-stack name while ScriptAdd is running, because its frame is gone again by
// the time the test can look.
const char* g_headNameInside = nullptr;

// GLOB: global.score = 10; global.score += 32.
void GlobalInit(CInstance* self, CInstance*, RValue*, int, RValue**) {
    // Puts this function on the call stack until the scope ends.
    CompiledFrame frame("qxl_GlobalScript_init", 1);
    CompiledLocal score;
    CompiledLocal step;
    RValue_SetReal(&score.value, 10);
    RValue_SetReal(&step.value, 32);
    RValue_AddInPlace(&score.value, &step.value);
    frame.SetLine(2);
    // Uses the id bound during the load, so this function must not run before that. The stored
    // value is 10 + 32 = 42.
    Variable_SetBySlot(self, g_score.id, ARRAY_NO_INDEX, &score.value);
}

// Script "add": return string(argument0 + argument1).
void ScriptAdd(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args) {
    CompiledFrame frame("qxl_Script_add", 1);
    g_headNameInside = CallStack_Head ? CallStack_Head->name : nullptr;
    // With too few arguments the result stays as the caller set it.
    if (argc < 2) return;
    CompiledLocal sum;
    // The sum goes to a local of its own, so adding does not change the caller's arguments. For 2
    // and 3 it is 5, which the builtin turns into the text "5".
    RValue_Add(&sum.value, args[0], args[1]);
    RValue* callArgs[] = {&sum.value};
    Code_CallBuiltin(self, other, result, 1, g_string.index, callArgs);
}

// Throws while a frame and a local holding a string are both alive, so unwinding has to deal with
// each of them.
void Throws(CInstance*, CInstance*, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_Object_o_Step_0", 3);
    CompiledLocal text;
    ZVCreateString(&text.value, "held by the frame");
    throw std::runtime_error("out of a builtin");
}

// The order is significant: the data file lists its code entries from this table, and refers to
// entry 0 as the start-up code and entry 1 as the script.
CompiledFunctionEntry g_functions[] = {
    {"qxl_GlobalScript_init", GlobalInit},
    {"qxl_Script_add", ScriptAdd},
    {"qxl_Object_o_Step_0", Throws},
};

// The pair {1, 1} shows up in the filled record as two global and two instance variables. The 3
// must match the number of entries in g_functions.
const CompiledModule kModule = {g_variables, g_builtins, g_functions, 3, {1, 1}, &CallStack_Head};
const CompiledModule kModuleWithoutCounts = {g_variables, g_builtins, g_functions, 3, {0, 0}, &CallStack_Head};
const CompiledModule kModuleWithMissing = {g_variables, g_builtinsWithMissing, g_functions, 3, {1, 1},
                                           &CallStack_Head};

// A stand-by getter for the builtin x, whose value no test depends on; x is needed just so that
// its name can be found.
bool GetNothing(CInstance*, int32_t, RValue* result) {
    RValue_SetReal(result, 0);
    return true;
}

// The data file of the module: the same code entries, in the same order.
std::vector<uint8_t> ModuleDataFile() {
    zvtools::DataFileWriter w;
    std::string error;
    // Each entry gets a body that exits at once, so a visible result such as the 42 or the "5"
    // must come from the C++ function and not from the data file.
    for (const CompiledFunctionEntry& f : g_functions) EXPECT_GE(w.AddCode(f.name, "exit.i\n", &error), 0) << error;
    w.AddGlobalInitCode(0);
    w.AddScript("add", 1);
    return Build(w);
}

class CompiledCodeTest : public ::testing::Test {
protected:
    void SetUp() override { UseModule(&kModule); }
    // Scripts are shut down while the code table and the module are still in place. Compiled mode
    // is switched off at the end so that other tests in the program do not inherit it.
    void TearDown() override {
        Script_Shutdown();
        ZV_FREE(CompiledCodeTable);
        // Must be null after the free, because the next SetUp passes the pointer to ZV_FREE again.
        CompiledCodeTable = nullptr;
        CompiledCode_Module = nullptr;
        Code_CompiledMode = false;
        Code_Count = 0;
    }

    // What the compiled runner's entry and the game load do before the data
    // file is dispatched.
    static void UseModule(const CompiledModule* module) {
        Code_CompiledMode = true;
        CompiledCode_Module = module;
        // The references are static and keep the binding of an earlier load. Putting them back to
        // unbound stops a test from passing on old ids.
        for (CompiledVariableRef* const* v = module->variables; *v; ++v) (*v)->id = -1;
        for (CompiledBuiltinRef* const* b = module->builtins; *b; ++b) (*b)->index = 0;
        // The builtin may still be registered from an earlier test, so it is looked up first and
        // added once.
        if (Variable_BuiltIn_Find("x") < 0) Variable_BuiltIn_Add("x", GetNothing, nullptr, false);
        // A test may call this again after SetUp to change modules, so the previous record has to
        // go first.
        ZV_FREE(CompiledCodeTable);
        CompiledCodeTable = static_cast<CompiledCodeTableRecord*>(ZV_ALLOC(sizeof(CompiledCodeTableRecord), true));
        CompiledCode_Fill(CompiledCodeTable);
        Code_Count = CompiledCodeTable->functionCount;
        // A first load: no global object yet.
        if (Global_Object) ZVObjectBase_Free(Global_Object, false);
        // Cleared after the free so that the load does not take the old object for a live one.
        Global_Object = nullptr;
    }
};

TEST_F(CompiledCodeTest, TheRecordReadsTheModule) {
    EXPECT_EQ(CompiledCodeTable->gameData, nullptr);
    EXPECT_EQ(CompiledCodeTable->globalVariableCount, 2);
    EXPECT_EQ(CompiledCodeTable->instanceVariableCount, 2);
    EXPECT_EQ(CompiledCodeTable->functionCount, 3);
    EXPECT_EQ(CompiledCodeTable->functionList, g_functions);
    // Compares addresses: the record must lead to the runner's own head variable, not to a copy of
    // its current value.
    EXPECT_EQ(reinterpret_cast<CallStackFrame**>(CompiledCodeTable->callStackHead), &CallStack_Head);
}

TEST_F(CompiledCodeTest, NamesBindInTwoStepsAroundTheChunkWalk) {
    LoadResult r = LoadBytes(ModuleDataFile());
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;

    // First step: the module's own variables name instance slots and globals.
    EXPECT_STREQ(Variable_InstanceNames.Get(0), "own_a");
    EXPECT_STREQ(Variable_InstanceNames.Get(1), "own_b");
    // x and score take no slot, since only the two variables counted by the module are named in
    // this step.
    EXPECT_EQ(Variable_InstanceNames.Get(2), nullptr);
    EXPECT_STREQ(Variable_GlobalNames.Get(0), "own_a");
    EXPECT_STREQ(Variable_GlobalNames.Get(1), "own_b");
    EXPECT_EQ(Variable_Instance_FindSlot("own_b"), 1);

    // Second step: every reference has its id, every builtin its index.
    EXPECT_EQ(g_x.id, Variable_BuiltIn_Find("x"));
    // Builtin ids and shared ids occupy separate ranges, so the number alone shows which kind of
    // variable a reference is bound to.
    EXPECT_LT(g_x.id, 10000);
    EXPECT_GE(g_x.id, 0);
    EXPECT_EQ(g_score.id, Variable_Shared_Find("score"));
    EXPECT_GE(g_score.id, VARIABLE_ID_BASE);
    EXPECT_EQ(g_ownA.id, Variable_Shared_Find("own_a"));
    int32_t string = -1;
    ASSERT_TRUE(Code_Function_Find("string", &string));
    EXPECT_EQ(g_string.index, string);
}

TEST_F(CompiledCodeTest, AModuleWithoutCountsRecordsNoSlotNames) {
    // Replaces the module that SetUp installed. This must come before the load, as the binding
    // reads whichever module is current.
    UseModule(&kModuleWithoutCounts);
    LoadResult r = LoadBytes(ModuleDataFile());
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    EXPECT_EQ(Variable_InstanceNames.Get(0), nullptr);
    EXPECT_EQ(Variable_GlobalNames.Get(0), nullptr);
    EXPECT_EQ(Variable_Instance_FindSlot("own_a"), -1);
    EXPECT_EQ(g_ownA.id, Variable_Shared_Find("own_a")) << "ids still come from the second step";
    EXPECT_EQ(g_x.id, Variable_BuiltIn_Find("x"));
}

TEST_F(CompiledCodeTest, CompiledFunctionsRunAsScriptsAndStartUpCode) {
    LoadResult r = LoadBytes(ModuleDataFile());
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    // The start-up code has run by the time this returns, which is why global.score can be read
    // next.
    ASSERT_TRUE(Script_Prepare());

    RValue score;
    RValue_SetUnset(&score);
    ASSERT_TRUE(Variable_Global_GetBySlot(g_score.id, ARRAY_NO_INDEX, &score));
    ASSERT_EQ(RValue_Kind(&score), VALUE_REAL);
    EXPECT_EQ(score.real, 42);

    RValue args[2];
    RValue_SetReal(&args[0], 2);
    RValue_SetReal(&args[1], 3);
    ScriptArguments block = {2, args};
    RValue result;
    RValue_SetUndefined(&result);
    // Kept for comparison, because the head need not be null outside a script.
    CallStackFrame* before = CallStack_Head;
    CInstance* global = reinterpret_cast<CInstance*>(Global_Object);
    ASSERT_TRUE(Script_Perform(Script_Find("add"), global, global, 2, &result, &block));
    ASSERT_EQ(RValue_Kind(&result), VALUE_STRING);
    EXPECT_STREQ(result.str->text, "5");
    EXPECT_STREQ(g_headNameInside, "qxl_Script_add");
    EXPECT_EQ(CallStack_Head, before);
    // The call uses up its arguments and leaves them undefined, while the string in result remains
    // for the caller to free.
    EXPECT_EQ(RValue_Kind(&args[0]), VALUE_UNDEFINED);
    RValue_Free(&result);
}

// Calls the function directly, with no load, which works because it uses none of the references
// that a load binds.
TEST_F(CompiledCodeTest, AnExceptionOutOfACompiledEventRestoresTheCallStack) {
    CallStackFrame* before = CallStack_Head;
    EXPECT_THROW(Throws(nullptr, nullptr, nullptr, 0, nullptr), std::runtime_error);
    EXPECT_EQ(CallStack_Head, before);
}

// Loads with standard output on standard error, where the death test reads.
void LoadToDeath(const std::vector<uint8_t>& bytes) {
    dup2(fileno(stderr), fileno(stdout));
    // The bytes are kept in storage that outlives this call's parameter, and both load steps read
    // from that one copy.
    LoadedBytes() = bytes;
    Function_Free();
    if (GameFile_PreScan(LoadedBytes().data(), static_cast<int>(LoadedBytes().size()))) {
        GameFile_Dispatch(LoadedBytes().data(), static_cast<int>(LoadedBytes().size()));
    }
    fflush(stdout);
    // Reached only if the load did not end the process. Code 0 then fails the caller, which
    // expects 1.
    exit(0);
}

TEST_F(CompiledCodeTest, AnUnknownBuiltinNameIsAFatalLoadError) {
    UseModule(&kModuleWithMissing);
    // Built before the death statement, so only the load itself runs in the child process.
    const std::vector<uint8_t> bytes = ModuleDataFile();
    EXPECT_EXIT(LoadToDeath(bytes), ::testing::ExitedWithCode(1),
                "ERROR!!! :: Error on load\nUnable to find function no_such_builtin\n");
}

// ------------------------------------------------------- value operations

struct ValueCase {
    // One row of the table: add selects += or -=, and kind is the type expected in the left value
    // afterwards.
    const char* name;
    RValue value;
    RValue other;
    bool add;
    uint32_t kind;
    double expected;  // read as a real
};

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}
RValue Int32(int32_t n) {
    RValue v;
    RValue_SetInt32(&v, n);
    return v;
}
RValue Int64(int64_t n) {
    RValue v;
    RValue_SetInt64(&v, n);
    return v;
}
RValue Bool(bool b) {
    RValue v;
    RValue_SetBool(&v, b);
    return v;
}
// The value holds string text, so whoever receives it has to call RValue_Free.
RValue Text(const char* text) {
    RValue v;
    RValue_SetUndefined(&v);
    RValue_InitString(&v, text);
    return v;
}

// Bools take the default branch, as their number is kept in the real field. Strings have no branch
// here, so this suits numeric results only. The largest int64 used, 2^40 + 1, fits a double
// exactly.
double AsReal(const RValue& v) {
    switch (RValue_Kind(&v)) {
    case VALUE_INT32: return v.i32;
    case VALUE_INT64: return static_cast<double>(v.i64);
    default: return v.real;
    }
}

// The left value usually sets the type of the result: true += 2 gives 3 and is still a bool. An
// int32 or int64 combined with a real becomes real instead, as in 2 += 0.5 giving 2.5, and a
// numeric string on the left of -= turns into a real.
TEST(CompiledValues, AddAndSubtractInPlace) {
    const ValueCase cases[] = {
        {"real += real", Real(1.5), Real(2), true, VALUE_REAL, 3.5},
        {"real += int32", Real(1.5), Int32(2), true, VALUE_REAL, 3.5},
        {"bool += real stays a bool", Bool(true), Real(2), true, VALUE_BOOL, 3},
        {"int32 += int32", Int32(2), Int32(3), true, VALUE_INT32, 5},
        {"int32 += bool reads it as an int", Int32(2), Bool(true), true, VALUE_INT32, 3},
        {"int32 += real becomes the real sum", Int32(2), Real(0.5), true, VALUE_REAL, 2.5},
        {"int64 += int32", Int64(1ll << 40), Int32(1), true, VALUE_INT64, static_cast<double>((1ll << 40) + 1)},
        {"int64 -= real becomes real", Int64(10), Real(0.25), false, VALUE_REAL, 9.75},
        {"int32 -= int32", Int32(2), Int32(5), false, VALUE_INT32, -3},
        {"real -= string reads it as a real", Real(10), Text("4"), false, VALUE_REAL, 6},
        {"numeric string -= number gives a real", Text("10"), Real(4), false, VALUE_REAL, 6},
    };
    for (const ValueCase& c : cases) {
        RValue value = c.value;
        RValue other = c.other;
        if (c.add) RValue_AddInPlace(&value, &other);
        else RValue_SubInPlace(&value, &other);
        EXPECT_EQ(RValue_Kind(&value), c.kind) << c.name;
        // Exact comparison works because fractions such as 0.25 and 0.5 have exact binary forms.
        EXPECT_EQ(AsReal(value), c.expected) << c.name;
        RValue_Free(&value);
        RValue_Free(&other);
    }

    RValue left = Text("ab");
    RValue right = Text("cd");
    // Changes left to "abcd", which is why the next sum is "abcdcd".
    RValue_AddInPlace(&left, &right);
    ASSERT_EQ(RValue_Kind(&left), VALUE_STRING);
    EXPECT_STREQ(left.str->text, "abcd");

    // Through a temporary: the source stays as it was.
    RValue result = Real(0);
    RValue_Add(&result, &left, &right);
    EXPECT_STREQ(result.str->text, "abcdcd");
    EXPECT_STREQ(left.str->text, "abcd");
    // Released here because the variable is used again for the integer case below.
    RValue_Free(&result);
    RValue seven = Int32(7);
    RValue_SetUndefined(&result);
    // 7 - 3 gives 4 as a real, although subtracting one int32 from another in place keeps the
    // int32 type.
    RValue_SubInt(&result, &seven, 3);
    EXPECT_EQ(RValue_Kind(&result), VALUE_REAL) << "n is subtracted as a real";
    EXPECT_EQ(result.real, 4);
    RValue_Free(&left);
    RValue_Free(&right);
}

// Addition does not convert a string to a number, unlike subtraction, where "10" -= 4 gives 6.
TEST(CompiledValuesDeathTest, AddingANumberToAStringIsFatal) {
    auto add = [] {
        dup2(fileno(stderr), fileno(stdout));
        RValue text = Text("a");
        RValue one = Real(1);
        RValue_AddInPlace(&text, &one);
        // Ends the child with code 0 if the addition returns, so a missing fatal error shows up as
        // the wrong exit code.
        exit(0);
    };
    EXPECT_EXIT(add(), ::testing::ExitedWithCode(1), "unable to add a number to string");
}

}  // namespace

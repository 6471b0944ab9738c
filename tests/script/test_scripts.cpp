// Scripts: the table read from "SCPT", preparation, running a script with
// arguments, the look-ups, and the stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_load_support.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace {

// The variable name tables live until the process ends; they are emptied
// after the last test so that the leak checker finds every name freed.
class FreeVariableNames : public ::testing::Environment {
public:
    void TearDown() override { Variable_InitTables(0, 0); }
};
::testing::Environment* const kFreeVariableNames = ::testing::AddGlobalTestEnvironment(new FreeVariableNames);

// Script_Perform is given instance pointers, so the globals object is passed under that type. The
// cast changes the type alone and converts nothing.
CInstance* Global() { return reinterpret_cast<CInstance*>(Global_Object); }

// The global variable of that name as a real; NAN when it is unset or absent.
double GlobalReal(const char* name) {
    // The globals object's slot of the name, by the numbering the game uses.
    for (int i = Variable_FindSlot(Global_Object, name); i >= 0; i = -1) {
        // The loop is an if in disguise: its step sets i to -1, so the body runs at most once, and
        // an unknown name, with a slot below 0, falls through to the final NAN.
        RValue v;
        RValue_SetUnset(&v);
        // The getter takes a variable id, not a slot, hence the added base. The value starts out
        // unset so that it can be examined whatever the getter does with it.
        if (!Variable_Global_GetBySlot(VARIABLE_ID_BASE + i, ARRAY_NO_INDEX, &v) || RValue_Kind(&v) == VALUE_UNSET) {
            return NAN;
        }
        // An integer has its payload in i32, so reading real would give a wrong number. Other
        // kinds are read as real, which limits this helper to numeric globals.
        double d = RValue_Kind(&v) == VALUE_INT32 ? v.i32 : v.real;
        RValue_Free(&v);
        return d;
    }
    // NAN is unequal to everything, itself included, so tests for a missing global must use
    // std::isnan and not EXPECT_EQ.
    return NAN;
}

// Takes over the buffer: the text is copied before it is freed, so the caller must not use the
// pointer again. Null becomes "<null>", which keeps it apart from an empty text.
std::string Taken(char* text) {
    std::string s = text ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

TEST(Scripts, TheTableFromTheChunk) {
    zvtools::DataFileWriter w;
    std::string error;
    const int a = w.AddCode("qxl_Script_main", "exit.i\n", &error);
    const int b = w.AddCode("qxl_Script_twin_a", "exit.i\n", &error);
    const int c = w.AddCode("qxl_Script_twin_b", "exit.i\n", &error);
    ASSERT_GE(c, 0) << error;
    w.AddScript("main", a);
    // An absent script still uses up an index. This one is 1, so the two twins get 2 and 3, and
    // the count below is 4.
    w.AddAbsentScript();
    w.AddScript("twin", b);
    w.AddScript("twin", c);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;

    EXPECT_EQ(Script_Count(), 4);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_FALSE(Script_Exists(4));
    EXPECT_STREQ(Script_GetName(0), "main");
    // Absent, negative and past-the-end indices give the same placeholder text instead of null.
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(-1), "<undefined>");
    EXPECT_STREQ(Script_GetName(4), "<undefined>");
    EXPECT_EQ(Script_Find("twin"), 3) << "the later of two scripts of one name";
    EXPECT_EQ(Script_Find("main"), 0);
    EXPECT_EQ(Script_Find("Main"), -1) << "names compare exactly";
    EXPECT_EQ(Script_Find(""), -1);
    EXPECT_EQ(Taken(Script_GetText(Script_Data(0))), "") << "a code-mode game has no source texts";

    // Preparation ties the scripts to their code entries. Script 3 must get the code of the second
    // twin, and the absent script must remain null.
    ASSERT_TRUE(Script_Prepare());
    ASSERT_NE(Script_Data(3)->GetCode(), nullptr);
    EXPECT_EQ(Script_Data(3)->GetCode()->m_index, c);
    EXPECT_EQ(Script_Data(1), nullptr);
}

TEST(Scripts, PreparationRunsTheStartUpCodeOnTheGlobalObject) {
    zvtools::DataFileWriter w;
    std::string error;
    const int init = w.AddCode("qxl_GlobalScript_init", "push.i 7\npop.v.i global.seven\nexit.i\n", &error);
    ASSERT_GE(init, 0) << error;
    w.AddScript("init", init);
    w.AddGlobalInitCode(init);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    // Still NAN after the load: loading registers the start-up code, and it is Script_Prepare that
    // runs it.
    EXPECT_TRUE(std::isnan(GlobalReal("seven")));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(GlobalReal("seven"), 7);
}

// The script stores argument 2 in a global and returns argument 1. One call thus shows the order
// of the arguments, the hand-over of a string result and what becomes of the caller's block.
TEST(Scripts, PerformPassesTheArgumentsAndReleasesThem) {
    zvtools::DataFileWriter w;
    std::string error;
    const int code = w.AddCode("qxl_Script_third",
                               "push.v argument.2\npop.v.v global.last\npush.v argument.1\nret.v\n", &error);
    ASSERT_GE(code, 0) << error;
    w.AddScript("third", code);
    w.DeclareVariable(zvtools::VarKind::Global, "last");
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    ASSERT_TRUE(Script_Prepare());

    RValue outer[1];
    RValue_SetReal(&outer[0], 99);
    // Stands in for a script that is already running. The call must put its own arguments in place
    // and restore these on return.
    VM_Args = outer;
    VM_ArgCount = 1;

    RValue values[3];
    RValue_SetReal(&values[0], 1);
    RValue_InitString(&values[1], "two");
    RValue_SetReal(&values[2], 3);
    RefString* two = values[1].str;
    // This extra reference keeps the string readable after the block is released. The count is 2
    // here, for the block and this one; the call drops the block's and adds the result's, so it is
    // 2 again afterwards.
    RefString_AddRef(two);
    ScriptArguments block = {3, values};
    RValue result;
    RValue_SetUndefined(&result);
    ASSERT_TRUE(Script_Perform(0, Global(), Global(), 3, &result, &block));

    EXPECT_EQ(GlobalReal("last"), 3);
    ASSERT_EQ(RValue_Kind(&result), VALUE_STRING);
    EXPECT_STREQ(result.str->text, "two");
    // The callee consumes the block: its values are released and left undefined, so the caller
    // must not free them again.
    for (const RValue& v : values) EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED);
    EXPECT_EQ(two->refCount.load(), 2) << "the block's reference is released; the result keeps one";
    EXPECT_EQ(VM_Args, outer);
    EXPECT_EQ(VM_ArgCount, 1);
    RValue_Free(&result);
    RefString_Release(two);

    // A bad index or an absent script changes nothing.
    RValue_SetReal(&values[0], 5);
    // When the call fails the block is not consumed, so its values stay with the caller. The 5
    // that was just stored is still there.
    EXPECT_FALSE(Script_Perform(1, Global(), Global(), 1, &result, &block));
    EXPECT_FALSE(Script_Perform(-1, Global(), Global(), 1, &result, &block));
    EXPECT_EQ(values[0].real, 5);
    // The array outer is local to this test, so the global pointer must not outlive it.
    VM_Args = nullptr;
    VM_ArgCount = 0;
}

TEST(Scripts, WithTheCollectorOnScriptFilesRunOnceAtPreparation) {
    zvtools::DataFileWriter w;
    w.Header().optionFlags = 0x8000;
    std::string error;
    const int lib = w.AddCode("qxl_Script_lib", R"(
        push.i 1
        pop.v.i global.ran_lib
        exit.i
    inner:
        push.i 1
        pop.v.i global.ran_inner
        exit.i
    )", &error);
    ASSERT_GE(lib, 0) << error;
    // The second code entry shares the bytecode of the first and starts at the label "inner".
    // Running lib from its top stops at the first exit.i, before that label.
    const int inner = w.AddSharedCode("qxl_Script_inner", lib, "inner", 0, 0, &error);
    ASSERT_GE(inner, 0) << error;
    w.AddScript("inner", inner);
    w.AddScript("lib", lib);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(GlobalReal("ran_lib"), 1);
    EXPECT_TRUE(std::isnan(GlobalReal("ran_inner"))) << "a function inside a script file is not run";

    // Scripts are numbered in the order they were added, inner 0 and lib 1. The owner of a
    // function is the script whose code it shares, hence Script_Data(1).
    EXPECT_EQ(Script_FindOwner("inner"), Script_Data(1));
    EXPECT_STREQ(Script_FindOwnerName("inner"), "lib");
    EXPECT_EQ(Script_FindOwner("nobody"), nullptr);
    // The load switched this process-wide flag on, and it would carry over into later tests.
    Game_CollectorOn = false;
}

// A game without code: each script record names its source text.
TEST(Scripts, AGameWithoutCodeKeepsTextsAndCannotCompile) {
    // Lays the chunk out by hand: a count of 1, the offset of the record at 8, and in that record
    // the offsets of the name at 16 and the text at 19. "s1" with its terminator takes 3 bytes,
    // which is why the text starts at 19. Offsets are counted from the start of the file, so the
    // chunk's own position has to be added.
    auto fill = [](zvtools::DataFileWriter& w, uint32_t body) {
        std::vector<uint8_t> chunk(32, 0);
        const uint32_t words[] = {1, body + 8, body + 16, body + 19};
        memcpy(chunk.data(), words, sizeof words);
        memcpy(chunk.data() + 16, "s1\0return 1;", 13);
        w.AddRawChunk("SCPT", chunk);
    };
    // Two passes are needed because that position is known only once a file is built. The first
    // build uses 0 and is made just to read it; the chunk is 32 bytes both times, so it doesn't
    // move.
    zvtools::DataFileWriter first;
    fill(first, 0);
    Build(first);
    const uint32_t body = first.Report().Find("SCPT")->body;
    zvtools::DataFileWriter w;
    fill(w, body);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    ASSERT_TRUE(Script_Exists(0));
    EXPECT_STREQ(Script_GetName(0), "s1");
    EXPECT_EQ(Taken(Script_GetText(Script_Data(0))), "return 1;");

    bool prepared = true;
    testing::internal::CaptureStdout();
    prepared = Script_Prepare();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(prepared);
    EXPECT_NE(out.find("ERROR!!! :: COMPILATION ERROR in Script: s1\n"), std::string::npos) << out;
    // The failed preparation is expected here, so the error flag is cleared and later tests don't
    // start with it set.
    Error_FatalShown = false;
}

TEST(Scripts, ScriptRecordsOutsideTheFileFailTheLoad) {
    zvtools::DataFileWriter w;
    // Little-endian words: a count of 2, offset 0 for script 0, and 0x7FFFFFF0 for script 1, far
    // past the end. The zero offset raises no complaint, so the message names script 1.
    std::vector<uint8_t> chunk = {2, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F};
    w.AddRawChunk("SCPT", chunk);
    LoadResult r = LoadWriter(w);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("Chunk SCPT: script 1 lies outside the file"), std::string::npos) << r.output;

    zvtools::DataFileWriter w2;
    // A count of 9 calls for 36 bytes of offsets, but 4 bytes follow it.
    w2.AddRawChunk("SCPT", {9, 0, 0, 0, 0, 0, 0, 0});
    r = LoadWriter(w2);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("do not fit"), std::string::npos) << r.output;
}

// Wraps one script as its own compressed block. An absent script is just the false flag, with no
// further fields, so a reader must test the flag before it reads on.
void WriteItem(CStream* out, bool present, const char* name, int32_t bodyVersion, const char* text) {
    CStream item(0);
    item.WriteBoolean(present);
    if (present) {
        item.WriteString(name);
        item.WriteInteger(bodyVersion);
        item.WriteString(text);
    }
    // Writing leaves the position at the end, so the item is rewound before it is compressed.
    item.SetPosition(0);
    out->WriteCompressedStream(&item);
}

TEST(Scripts, TheStreamForm) {
    CStream stream(0);
    stream.WriteInteger(800);
    stream.WriteInteger(3);
    WriteItem(&stream, true, "alpha", 800, "return 1;");
    // The absent item keeps its place in the numbering, so "gamma" is script 2.
    WriteItem(&stream, false, nullptr, 0, nullptr);
    WriteItem(&stream, true, "gamma", 800, "return 3;");
    stream.SetPosition(0);
    testing::internal::CaptureStdout();  // the inflater reports each block
    const bool loaded = Script_LoadStream(&stream);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Script_Count(), 3);
    EXPECT_STREQ(Script_GetName(0), "alpha");
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Taken(Script_GetText(Script_Data(2))), "return 3;");
    EXPECT_EQ(Script_Find("gamma"), 2);

    CStream bad(0);
    // The leading number is checked first: 800 loads above, while 500 is refused although nothing
    // follows it.
    bad.WriteInteger(500);
    bad.SetPosition(0);
    EXPECT_FALSE(Script_LoadStream(&bad));
    Script_Shutdown();
    EXPECT_EQ(Script_Count(), 0);
}

}  // namespace

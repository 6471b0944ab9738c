// External calls through the table: every call shape against the test
// library, the argument conversions, the definitions' checks and messages,
// where libraries may be loaded from, freeing, the entry points handed to a
// "RegisterCallbacks" function and the "-ext" switch.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"
#include "ext_test_support.h"
#include "platform/external_calls.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/value.h"

namespace {

// Each test runs against one bundle folder that is built once for the suite, a console that keeps
// its text, and a record that the test library fills in as its functions run. Definitions go
// through the table, calls go through External_Call, and the checks then read the record to see
// what native code was given. SetUp zeroes the record, so its counts belong to a single test.
// Files that a test adds to the bundle stay there until the suite ends.
class ExternalCalls : public ::testing::Test {
protected:
    // The libraries have to be in the bundle before the first SetUp, which already loads
    // zvtext.so. The others are separate files so that a test can open, free or look up its own
    // without disturbing the record's library.
    static void SetUpTestSuite() {
        Run_Headless = true;
        bundle_ = new ExtBundle();
        bundle_->Copy("assets/zvtext.so");
        bundle_->Copy("assets/once.so");
        bundle_->Copy("assets/libforms.b_linux.so");
        bundle_->Copy("assets/freed.so");
        bundle_->Copy("assets/register.so");
    }
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }
    // The console is swapped before Record makes the first definition, so whatever that prints is
    // captured too. The record is cleared last because a library that is still loaded would carry
    // over the counts of an earlier test in the same process.
    void SetUp() override {
        saved_ = MainConsole;
        MainConsole = &console_;
        Extension_CallsOff = false;
        record_ = Record("zvtext.so");
        ASSERT_NE(record_, nullptr);
        memset(record_, 0, sizeof *record_);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, which works because saved_ is
    // the first thing set there. The console must be put back since console_ dies with the
    // fixture.
    void TearDown() override {
        MainConsole = saved_;
        Extension_CallsOff = false;
    }
    // Defines a symbol of the bundle's library with the given kinds (1 string).
    static int Define(const char* symbol, std::vector<int> kinds, bool stringResult, const char* library = "zvtext.so") {
        // The vector supplies both the argument count and the kinds, so the two cannot disagree;
        // an empty one defines a function without arguments. The result is the new id, or -1 on
        // failure.
        return External_Define(library, symbol, 0, static_cast<int>(kinds.size()), kinds.data(), stringResult);
    }
    // The record of a bundle library, loading it through the table first.
    static ZvtRecord* Record(const char* name) {
        // This definition is made only for its effect of loading the library. Its id is checked
        // for failure and then dropped.
        int id = External_Define(name, "zvt_record", 0, 0, nullptr, false);
        if (id < 0) return nullptr;
        return RecordOf(bundle_->Folder() + "/assets/" + name);
    }

    // Shared by all tests of the suite and owned by SetUpTestSuite and TearDownTestSuite; it is
    // null outside that span.
    static ExtBundle* bundle_;
    KeptConsole console_;
    tagIConsole* saved_ = nullptr;
    ZvtRecord* record_ = nullptr;
};
ExtBundle* ExternalCalls::bundle_ = nullptr;

// Real argument i is i + 1.25; text argument i is "t<i>".
void FillArgs(const std::vector<int>& kinds, RValue* args) {
    // Each position gets a different value, so swapped arguments show up: kinds {1, 0, 1} give
    // "t0", 2.25 and "t2". Quarters are exact in binary, which lets the tests compare with
    // EXPECT_EQ.
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 1) {
            std::string text = "t" + std::to_string(i);
            args[i] = Str(text.c_str());
        } else {
            args[i] = Real(static_cast<double>(i) + 1.25);
        }
    }
}

// The caller still owns its arguments after External_Call, so the tests release them here once the
// record has been checked.
void FreeArgs(RValue* args, size_t n) {
    for (size_t i = 0; i < n; ++i) RValue_Free(&args[i]);
}

// Walks every mix of text and real arguments for zero to four arguments, once with a real result
// and once with a text result. The symbol name is built from the signature code, so a wrong
// dispatch lands in a function that records a different code.
TEST_F(ExternalCalls, EverySignatureCodeCallsItsShapeWithItsArguments) {
    int shapes = 0;
    for (int n = 0; n <= 4; ++n) {
        for (int mask = 0; mask < (1 << n); ++mask) {
            for (int resultKind = 1; resultKind <= 2; ++resultKind) {
                std::vector<int> kinds;
                // The lowest decimal digit is the result kind and the arguments follow upwards, 1
                // for a real and 2 for text. A real result with text, real, real gives 1 + 20 +
                // 100 + 1000 = 1121.
                int code = resultKind, digit = 10;
                for (int i = 0; i < n; ++i, digit *= 10) {
                    // Bit i of the mask decides argument i, so mask 1 with three arguments means
                    // text first and then two reals.
                    bool text = (mask >> i) & 1;
                    kinds.push_back(text ? 1 : 0);
                    code += (text ? 2 : 1) * digit;
                }
                std::string symbol = "shape_" + std::to_string(code);
                int id = Define(symbol.c_str(), kinds, resultKind == 2);
                ASSERT_GE(id, 0) << symbol;
                RValue args[4];
                FillArgs(kinds, args);
                // No shape answers -7, so a call that leaves the result untouched fails the checks
                // below.
                RValue result = Real(-7);
                External_Call(id, n, args, &result);
                EXPECT_EQ(record_->code, code) << symbol;
                EXPECT_EQ(record_->argCount, n) << symbol;
                for (int i = 0; i < n; ++i) {
                    if (kinds[i] == 1) {
                        EXPECT_STREQ(record_->texts[i], ("t" + std::to_string(i)).c_str()) << symbol << " arg " << i;
                    } else {
                        EXPECT_EQ(record_->reals[i], i + 1.25) << symbol << " arg " << i;
                    }
                }
                // The answer carries the code as well: shape_1121 returns 1121.5, while a text
                // shape such as shape_22222 returns "s22222".
                if (resultKind == 2) {
                    ASSERT_EQ(RValue_Kind(&result), VALUE_STRING) << symbol;
                    EXPECT_STREQ(result.str->text, ("s" + std::to_string(code)).c_str());
                } else {
                    ASSERT_EQ(RValue_Kind(&result), VALUE_REAL) << symbol;
                    EXPECT_EQ(result.real, code + 0.5);
                }
                // A text result belongs to the caller and is released in each round, before the
                // variable goes out of scope.
                RValue_Free(&result);
                FreeArgs(args, kinds.size());
                ++shapes;
            }
        }
    }
    // There are 1 + 2 + 4 + 8 + 16 = 31 argument mixes, each with two result kinds, which makes
    // 62. The record's own count below proves that each call reached native code exactly once.
    EXPECT_EQ(shapes, 62);
    // The named examples: 1121 takes a string and two reals; 22222 four strings.
    EXPECT_EQ(record_->calls, 62);
}

// Above four arguments only reals are allowed, so one function per count and result kind is
// enough, up to the limit of 16.
TEST_F(ExternalCalls, FiveToSixteenDoublesArriveInOrderWithARealOrTextResult) {
    for (int n = 5; n <= 16; ++n) {
        std::vector<int> kinds(static_cast<size_t>(n), 0);
        RValue args[16];
        double expected = 0;
        for (int i = 0; i < n; ++i) {
            args[i] = Real(i * 3 + 0.5);
            // Weighting each value by its position makes the sum depend on the order. For n = 5 it
            // is 0.5*1 + 3.5*2 + 6.5*3 + 9.5*4 + 12.5*5 = 127.5, which a double holds exactly.
            expected += (i * 3 + 0.5) * (i + 1);
        }
        std::string real = "doubles_" + std::to_string(n), text = "doubles_text_" + std::to_string(n);
        int realId = Define(real.c_str(), kinds, false);
        int textId = Define(text.c_str(), kinds, true);
        ASSERT_GE(realId, 0);
        ASSERT_GE(textId, 0);
        RValue result = Real(0);
        External_Call(realId, n, args, &result);
        EXPECT_EQ(result.real, expected) << real;
        for (int i = 0; i < n; ++i) EXPECT_EQ(record_->reals[i], i * 3 + 0.5) << real;
        // The same arguments are used again for the text form, which answers "s" and the count,
        // for example "s5".
        External_Call(textId, n, args, &result);
        ASSERT_EQ(RValue_Kind(&result), VALUE_STRING);
        EXPECT_STREQ(result.str->text, ("s" + std::to_string(n)).c_str());
        RValue_Free(&result);
    }
}

// Covers both directions: a null pointer that native code returns as its string result, and script
// values whose kind does not match the defined argument kind.
TEST_F(ExternalCalls, ConversionsNeverHandNativeCodeANullText) {
    // A null string result is a string with no text.
    int nullId = Define("null_string", {}, true);
    RValue result = Real(3);
    External_Call(nullId, 0, nullptr, &result);
    ASSERT_EQ(RValue_Kind(&result), VALUE_STRING);
    // Either a null text or an empty one is accepted, so code that reads such a result has to
    // allow for both.
    EXPECT_TRUE(result.str->text == nullptr || result.str->text[0] == '\0');
    RValue_Free(&result);

    // 1121: a string, a real, a real. A number for the string gives "", a
    // string for a real gives 0.0; so does an empty string for the string.
    int id = Define("shape_1121", {1, 0, 0}, false);
    struct Case {
        RValue a, b, c;
        const char* text;
        double second;
    };
    // In the first row the number 5 becomes an empty text and "9" becomes 0.0, so text is not
    // parsed as a number. The second row gives an empty text and keeps 4.0; the third passes
    // through unchanged.
    Case cases[] = {{Real(5), Str("9"), Real(2), "", 0.0},
                    {Str(""), Real(4), Str("x"), "", 4.0},
                    {Str("abc"), Real(1), Real(2), "abc", 1.0}};
    for (Case& c : cases) {
        // The array takes over the strings of the case and FreeArgs releases them, so a case can
        // be used only once.
        RValue args[3] = {c.a, c.b, c.c};
        External_Call(id, 3, args, &result);
        // An empty text and a null pointer are told apart by this flag, which the library sets
        // from the pointer it was really given.
        EXPECT_EQ(record_->textWasNull[0], 0);
        EXPECT_STREQ(record_->texts[0], c.text);
        EXPECT_EQ(record_->reals[1], c.second);
        FreeArgs(args, 3);
    }
    RValue_Free(&result);
}

// Tries one argument too few, one too many, an id below the range and an id just past it. The zero
// call count at the end shows that none of them reached the library.
TEST_F(ExternalCalls, CallsThatDoNotFitCallNothingAndAnswerZero) {
    int id = Define("shape_111", {0, 0}, false);
    RValue args[3] = {Real(1), Real(2), Real(3)};
    RValue result = Real(9);
    for (int count : {1, 3}) {
        External_Call(id, count, args, &result);
        EXPECT_EQ(result.real, 0.0);
    }
    External_Call(-1, 2, args, &result);
    // Ids run from 0 to the count less one, so the count itself is the first id that does not
    // exist.
    External_Call(External_Count(), 2, args, &result);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_EQ(record_->calls, 0);
}

// The next id equals the current count. A definition whose symbol is not found must not use one
// up, so the good definition that follows gets the number noted at the start.
TEST_F(ExternalCalls, AFailedSymbolLeavesItsIdForTheNextDefinition) {
    int before = External_Count();
    EXPECT_EQ(Define("no_such_symbol", {}, false), -1);
    EXPECT_EQ(External_Count(), before);
    EXPECT_EQ(Define("shape_1", {}, false), before);
}

// Follows one library through its whole life: two definitions share it, a free by the wrong name
// leaves it alone, a free by the right name closes it, and a later definition opens it again.
TEST_F(ExternalCalls, DefinitionsShareTheLibraryAndFreeClosesItOnce) {
    std::string path = bundle_->Folder() + "/assets/once.so";
    int a = Define("shape_1", {}, false, "once.so");
    // The capital letters still lead to the file once.so, so both definitions end up on the same
    // library.
    int b = Define("shape_2", {}, true, "ONCE.so");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // RTLD_NOLOAD opens nothing new: it gives a handle only if the library is already loaded. That
    // handle counts as a reference, so it must be closed again or the library would still be
    // loaded at the later check.
    void* probe = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    dlclose(probe);
    // Freeing goes by the resolved path as written: the name as given
    // frees nothing, the bundle path frees both entries.
    External_Free("once.so");
    External_Free("ONCE.so");
    RValue kept = Real(0);
    External_Call(a, 0, nullptr, &kept);
    // The entry still answers shape_1's 1.5, which shows that the two frees above matched nothing.
    EXPECT_EQ(kept.real, 1.5);
    External_Free("assets/once.so");
    // Opened once and closed once: the library is gone.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    RValue result = Real(5);
    External_Call(a, 0, nullptr, &result);
    EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
    EXPECT_EQ(result.real, 0.0);
    // This entry was defined with a text result, but once freed it answers a real zero like any
    // other call that cannot run.
    External_Call(b, 0, nullptr, &result);
    EXPECT_EQ(result.real, 0.0);
    // A later definition opens it again.
    int c = Define("shape_1", {}, false, "once.so");
    // The ids of freed entries are not handed out again, so an old id cannot start to mean a new
    // function.
    EXPECT_GT(c, b);
    External_Call(c, 0, nullptr, &result);
    EXPECT_EQ(result.real, 1.5);
}

// Only the file libforms.b_linux.so is in the bundle, so every earlier form of the name has to
// fail first and leave its message on the console.
TEST_F(ExternalCalls, OtherPlatformsNamesTryTheLinuxFormsInOrder) {
    int id = Define("shape_1", {}, false, "Forms.B.dll");
    ASSERT_GE(id, 0);
    const std::string& text = console_.text;
    size_t at = 0;
    for (const char* tried : {"Forms.B.dll", "Forms.B.so", "libForms.B.so", "Forms.B_linux.so"}) {
        size_t found = text.find(std::string("error trying to load ") + tried + " - ", at);
        ASSERT_NE(found, std::string::npos) << tried << "\n" << text;
        // Searching on from just past the last match makes the loop check the order of the
        // attempts as well as their presence.
        at = found + 1;
    }
    // The last form is the one that loads, so it has no error message. Its absence shows that the
    // search got that far and stopped there.
    EXPECT_EQ(text.find("libForms.B_linux.so"), std::string::npos) << text;

    console_.text.clear();
    EXPECT_EQ(Define("shape_1", {}, false, "nodotname"), -1);
    // The whole text is compared, so a name without a dot is tried once as written and no other
    // forms are made from it.
    EXPECT_EQ(console_.text, "error trying to load nodotname - nodotname: cannot open shared object file: No such file or directory\n");
}

// Refused names must fail even where the file they lead to exists and is a valid library; each
// case therefore points at a real copy or at a path that would reach one.
TEST_F(ExternalCalls, OnlyBundleFilesAndBareSystemNamesAreLoaded) {
    std::string absolute = bundle_->Folder() + "/assets/zvtext.so";
    ASSERT_EQ(symlink(absolute.c_str(), (bundle_->Folder() + "/assets/link.so").c_str()), 0);
    // The command uses relative paths, so the current directory has to be the bundle folder for
    // the copy to end up where the next link points.
    ASSERT_EQ(system("mkdir -p outside && cp assets/zvtext.so outside/out.so"), 0);
    // This link sits in the assets folder but its target does not, whereas link.so has its target
    // inside. The pair shows that the place a link leads to decides, not the place it lies in.
    ASSERT_EQ(symlink((bundle_->Folder() + "/outside/out.so").c_str(), (bundle_->Folder() + "/assets/escape.so").c_str()), 0);
    struct Case {
        std::string library;
        bool loads;
    };
    // The absolute path is refused although it names the very file that loads as assets/zvtext.so.
    // A path with ".." is refused even when it stays inside, and outside/out.so because it lies in
    // the bundle folder but not below assets.
    Case cases[] = {{absolute, false},        {"../outside/out.so", false}, {"sub/../zvtext.so", false},
                    {"outside/out.so", false}, {"escape.so", false},        {"link.so", true},
                    {"assets/zvtext.so", true}};
    for (const Case& c : cases) {
        console_.text.clear();
        int id = Define("shape_1", {}, false, c.library.c_str());
        EXPECT_EQ(id >= 0, c.loads) << c.library << "\n" << console_.text;
        if (!c.loads) {
            EXPECT_NE(console_.text.find("error trying to load"), std::string::npos) << c.library;
        }
    }
    // A bare system name goes to the system's library search.
    int cosine = External_Define("libm.so.6", "cos", 0, 1, std::vector<int>{0}.data(), false);
    ASSERT_GE(cosine, 0);
    RValue arg = Real(0), result = Real(0);
    External_Call(cosine, 1, &arg, &result);
    EXPECT_EQ(result.real, 1.0);
}

// The entry points are handed over by the definition itself: this test never uses External_Call,
// yet the record counts a call.
TEST_F(ExternalCalls, RegisterCallbacksReceivesTheFourEntryPointsOnce) {
    ZvtRecord* record = Record("register.so");
    ASSERT_NE(record, nullptr);
    memset(record, 0, sizeof *record);
    Extension_CallsOff = true;  // definitions still hand over the entry points
    std::vector<int> kinds = {1, 1, 1, 1};
    ASSERT_GE(External_Define("register.so", "Ext_RegisterCallbacks", 0, 4, kinds.data(), false), 0);
    // The name is matched by case. The lower-case symbol is defined without trouble but not
    // called, so its own counter stays at zero.
    ASSERT_GE(External_Define("register.so", "registercallbacks", 0, 4, kinds.data(), false), 0);
    EXPECT_EQ(record->registerCalls, 1);
    EXPECT_EQ(record->lowerRegisterCalls, 0);
    EXPECT_EQ(record->entryPoints[0], reinterpret_cast<void*>(&PostAsyncEvent));
    EXPECT_EQ(record->entryPoints[1], reinterpret_cast<void*>(&CreateDsMap));
    EXPECT_EQ(record->entryPoints[2], reinterpret_cast<void*>(&DsMapAddDouble));
    EXPECT_EQ(record->entryPoints[3], reinterpret_cast<void*>(&DsMapAddString));
    // A library that received them is closed like any other, and a later
    // definition opens it afresh and hands them over again.
    External_Free("assets/register.so");
    void* probe = dlopen((bundle_->Folder() + "/assets/register.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(probe, nullptr);
    if (probe) dlclose(probe);
    // The record is fetched again because the library that held the first one has been closed. It
    // is not cleared this time: a fresh load starts from zero, so the count of 1 is the new
    // definition's.
    ZvtRecord* fresh = Record("register.so");
    ASSERT_NE(fresh, nullptr);
    ASSERT_GE(External_Define("register.so", "Ext_RegisterCallbacks", 0, 4, kinds.data(), false), 0);
    EXPECT_EQ(fresh->registerCalls, 1);
}

// Both functions are defined before the switch is set, so the ids are good and only the switch
// stops the calls.
TEST_F(ExternalCalls, WithExternalCallsOffEveryCallAnswersZeroAndRunsNothing) {
    int real = Define("shape_11", {0}, false);
    int text = Define("shape_2", {}, true);
    Extension_CallsOff = true;
    RValue arg = Real(4), result = Real(8);
    External_Call(real, 1, &arg, &result);
    EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
    EXPECT_EQ(result.real, 0.0);
    External_Call(text, 0, nullptr, &result);
    // Even a function defined with a text result answers a real zero here, not an empty string.
    EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_EQ(record_->calls, 0);
}

// ---------------------------------------------------------------- builtins

RValue Call(void (*handler)(RValue*, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args) {
    RValue result;
    // The result starts as undefined, so a handler that leaves it alone does not seem to have
    // answered a number.
    RValue_SetUndefined(&result);
    handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // The arguments are released here, so a text passed in must not be used by the caller
    // afterwards.
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

TEST_F(ExternalCalls, DefineBuiltinChecksItsArgumentsAndReportsFailures) {
    struct Case {
        std::vector<RValue> args;
        const char* message;
    };
    // The builtin takes the library, the symbol, a value that is 0 throughout these tests, the
    // result kind, the argument count and then one kind per argument. Here the count and the kinds
    // agree at 17, so only the limit can refuse it.
    std::vector<RValue> seventeen = {Str("zvtext.so"), Str("doubles_16"), Real(0), Real(0), Real(17)};
    for (int i = 0; i < 17; ++i) seventeen.push_back(Real(0));
    std::vector<RValue> fiveWithText = {Str("zvtext.so"), Str("doubles_5"), Real(0), Real(0), Real(5)};
    // One text among five arguments is enough for a refusal; the other four are reals.
    for (int i = 0; i < 5; ++i) fiveWithText.push_back(Real(i == 2 ? 1 : 0));
    // The first three rows lack the count, lack the one kind that the count promises, and give a
    // negative count. The last two pass the argument checks and fail at the symbol and at the
    // library.
    Case cases[] = {
        {{Str("zvtext.so"), Str("shape_1"), Real(0), Real(0)}, "Wrong number of arguments to external_define()"},
        {{Str("zvtext.so"), Str("shape_11"), Real(0), Real(0), Real(1)},
         "Wrong number of arguments to external_define()"},
        {{Str("zvtext.so"), Str("shape_1"), Real(0), Real(0), Real(-1)},
         "Wrong number of arguments to external_define()"},
        {seventeen, "DLL functions can have at most 16 arguments"},
        {fiveWithText, "DLL functions with more than 4 arguments cannot have string arguments"},
        {{Str("zvtext.so"), Str("missing"), Real(0), Real(0), Real(0)}, "Error defining an external function."},
        {{Str("nowhere.dll"), Str("shape_1"), Real(0), Real(0), Real(0)}, "Error defining an external function."},
    };
    for (Case& c : cases) {
        // Clearing the console for each row makes sure that the message found belongs to this row.
        console_.text.clear();
        RValue result = Call(F_ExternalDefine, c.args);
        EXPECT_EQ(result.real, -1.0) << c.message;
        EXPECT_NE(console_.text.find(c.message), std::string::npos) << c.message << "\n" << console_.text;
    }

    // Four strings and a string result: 22222.
    RValue id = Call(F_ExternalDefine, {Str("zvtext.so"), Str("shape_22222"), Real(0), Real(1), Real(4), Real(1),
                                        Real(1), Real(1), Real(1)});
    ASSERT_GE(id.real, 0);
    RValue answer = Call(F_ExternalCall, {Real(id.real), Str("a"), Str("b"), Str("c"), Str("d")});
    ASSERT_EQ(RValue_Kind(&answer), VALUE_STRING);
    EXPECT_STREQ(answer.str->text, "s22222");
    EXPECT_STREQ(record_->texts[3], "d");
    RValue_Free(&answer);
}

TEST_F(ExternalCalls, NumberedFormsAndNegativeIds) {
    // The numbered form takes no argument count. The kinds come straight after the names, with 1
    // marking the text argument that shape_121 expects first.
    RValue two = Call(F_ExternalDefine2, {Str("zvtext.so"), Str("shape_121"), Real(1), Real(0), Real(0)});
    ASSERT_GE(two.real, 0);
    RValue answer = Call(F_ExternalCall2, {Real(two.real), Str("left"), Real(2.5)});
    EXPECT_EQ(answer.real, 121.5);
    EXPECT_STREQ(record_->texts[0], "left");
    EXPECT_EQ(record_->reals[1], 2.5);

    // With eight arguments there can only be reals, so no argument kinds are passed and the single
    // number is the result kind.
    RValue eight = Call(F_ExternalDefine8, {Str("zvtext.so"), Str("doubles_8"), Real(0)});
    ASSERT_GE(eight.real, 0);
    std::vector<RValue> args = {Real(eight.real)};
    for (int i = 0; i < 8; ++i) args.push_back(Real(1));
    // All arguments are 1, so the weighted sum is 1 + 2 + ... + 8 = 36.
    EXPECT_EQ(Call(F_ExternalCall8, args).real, 36.0);

    // For a negative id the general form answers -1, while the numbered forms answer 0 as
    // External_Call does.
    EXPECT_EQ(Call(F_ExternalCall, {Real(-1)}).real, -1.0);
    EXPECT_EQ(Call(F_ExternalCall0, {Real(-1)}).real, 0.0);
    EXPECT_EQ(Call(F_ExternalCall2, {Real(-3), Real(1), Real(2)}).real, 0.0);
    // The numbered free closes by the resolved name.
    Call(F_ExternalFree, {Str("nothing.so")});
}

}  // namespace

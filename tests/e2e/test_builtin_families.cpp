// The math, string, type, array, miscellaneous and date builtins reached
// from bytecode through the real runner: a long debug message comes out
// whole with one newline, and one call of each family answers as it does
// when called through the builtin table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace {

std::string Bytes(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

RunResult RunStartUpCode(const char* code) {
    zvtools::DataFileWriter w;
    std::string error;
    const int init = w.AddCode("qxl_GlobalScript_init", code, &error);
    EXPECT_GE(init, 0) << error;
    w.AddGlobalInitCode(init);
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    return sandbox.Run({"-headless"});
}

// Arguments are pushed last first: the first argument is on top.
TEST(BuiltinFamilies, AThreeThousandByteDebugMessageComesOutWholeWithOneNewline) {
    const RunResult r = RunStartUpCode(R"(
        push.i 300
        conv.i.v
        push.s "0123456789"
        conv.s.v
        call.i string_repeat, 2
        call.i show_debug_message, 1
        popz.v
        push.s "after"
        conv.s.v
        call.i show_debug_message, 1
        popz.v
        exit.i
    )");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "0123456789";
    const size_t at = r.output.find(text + "\nafter\n");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_TRUE(at == 0 || r.output[at - 1] == '\n') << "the message starts a line of its own";
}

TEST(BuiltinFamilies, EachFamilyAnswersFromBytecode) {
    const RunResult r = RunStartUpCode(R"(
        push.d 2.5
        conv.d.v
        call.i round, 1
        call.i show_debug_message, 1
        popz.v

        push.s "aaaa"
        conv.s.v
        push.s "aa"
        conv.s.v
        call.i string_count, 2
        call.i show_debug_message, 1
        popz.v

        push.i 3
        conv.i.v
        call.i array_create, 1
        call.i array_length_1d, 1
        call.i show_debug_message, 1
        popz.v

        push.i 5
        conv.i.v
        push.s "score"
        conv.s.v
        call.i variable_global_set, 2
        popz.v
        push.s "score"
        conv.s.v
        call.i variable_global_get, 1
        call.i show_debug_message, 1
        popz.v

        push.i 1
        conv.i.v
        push.i 40000
        conv.i.v
        call.i game_set_speed, 2
        popz.v
        push.i 0
        conv.i.v
        call.i game_get_speed, 1
        call.i show_debug_message, 1
        popz.v

        push.i 1
        conv.i.v
        call.i date_set_timezone, 1
        popz.v
        push.i 0
        conv.i.v
        push.i 0
        conv.i.v
        push.i 0
        conv.i.v
        push.i 1
        conv.i.v
        push.i 1
        conv.i.v
        push.i 2000
        conv.i.v
        call.i date_create_datetime, 6
        call.i date_get_weekday, 1
        call.i show_debug_message, 1
        popz.v
        exit.i
    )");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // round(2.5), string_count("aa", "aaaa"), array_length_1d(array_create(3)),
    // the global read back, 40000 microseconds a frame as frames per second,
    // and 1 January 2000 a Saturday.
    EXPECT_NE(r.output.find("\n2\n3\n3\n5\n25\n6\n"), std::string::npos) << r.output;
}

}  // namespace

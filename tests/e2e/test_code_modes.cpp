// Both code modes through real executables: the runner (bytecode from the
// data file, linked at load in either code layout) and a compiled runner
// built from a small game module (compiled_game_module.cpp).
#include <gtest/gtest.h>

#include <filesystem>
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

// The start-up code prints a text, stores a number in a global and prints
// it back: the call, the global and the string all went through linking.
const char kStartUp[] = R"(
    push.s "linked"
    conv.s.v
    call.i show_debug_message, 1
    pop.v.v global.ignored
    push.i 7
    pop.v.i global.points
    push.v global.points
    call.i show_debug_message, 1
    pop.v.v global.ignored
    exit.i
)";

TEST(CodeModes, TheRunnerLinksAndRunsBytecodeInBothLayouts) {
    for (uint8_t version : {14, 15}) {
        SCOPED_TRACE(static_cast<int>(version));
        zvtools::DataFileWriter w;
        w.Header().version = version;
        std::string error;
        const int code = w.AddCode("qxl_GlobalScript_init", kStartUp, &error);
        ASSERT_GE(code, 0) << error;
        w.AddGlobalInitCode(code);
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", Bytes(w));
        RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output;
        EXPECT_NE(r.output.find("\nlinked\n7\n"), std::string::npos) << r.output;
    }
}

TEST(CodeModes, AFunctionNameNothingAnswersToEndsTheRunnerWithStatus1) {
    zvtools::DataFileWriter w;
    std::string error;
    const int code = w.AddCode("qxl_GlobalScript_init", "call.i no_such_function, 0\npopz.v\nexit.i\n", &error);
    ASSERT_GE(code, 0) << error;
    w.AddGlobalInitCode(code);
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.output.find("ERROR!!! :: Error on load\nUnable to find function no_such_function\n"),
              std::string::npos)
        << r.output;
}

TEST(CodeModes, TheCompiledRunnerRunsItsModuleInsteadOfTheBytecode) {
    const std::filesystem::path compiled =
        std::filesystem::path(ZV_RUNNER_PATH).parent_path() / "runner_compiled_sample";
    ASSERT_TRUE(std::filesystem::exists(compiled)) << "build the runner_compiled_sample target";

    // The data file lists the module's two entries; their bytecode would
    // print something else.
    zvtools::DataFileWriter w;
    std::string error;
    const char bytecode[] = "push.s \"bytecode ran\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\nexit.i\n";
    const int init = w.AddCode("qxl_GlobalScript_init", bytecode, &error);
    const int run = w.AddCode("qxl_Script_run", bytecode, &error);
    ASSERT_GE(run, 0) << error;
    w.AddGlobalInitCode(init);
    w.AddScript("run", run);

    RunnerSandbox sandbox;
    std::filesystem::copy_file(compiled, sandbox.RunnerPath(), std::filesystem::copy_options::overwrite_existing);
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("\n42\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("bytecode ran"), std::string::npos) << r.output;
}

}  // namespace

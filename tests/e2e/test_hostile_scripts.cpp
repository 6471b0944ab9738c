// Games whose scripts attack the interpreter: a script that calls itself for
// ever ends with the runtime error "stack overflow" and the runner's error
// status within seconds, instead of spinning until it is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hostile_support.h"
#include "lib/data_file_writer.h"

namespace {

std::string Bytes(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

TEST(HostileScripts, ARecursionWithoutEndIsAStackOverflowError) {
    struct Case {
        const char* name;
        const char* script;  // the body of "recurse"
    };
    const Case cases[] = {
        {"no arguments", "call.i recurse, 0\nret.v\n"},
        // Each frame carries arguments, so the value stack fills before the depth.
        {"many arguments each",
         "push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npush.i 3\nconv.i.v\npush.i 4\nconv.i.v\npush.i 5\nconv.i.v\n"
         "push.i 6\nconv.i.v\npush.i 7\nconv.i.v\npush.i 8\nconv.i.v\ncall.i recurse, 8\nret.v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::DataFileWriter w;
        std::string error;
        const int recurse = w.AddCode("qxl_Script_recurse", c.script, &error);
        ASSERT_GE(recurse, 0) << error;
        w.AddScript("recurse", recurse);
        const int init = w.AddCode("qxl_GlobalScript_init",
                                   "push.s \"before\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n"
                                   "call.i recurse, 0\npopz.v\nexit.i\n",
                                   &error);
        ASSERT_GE(init, 0) << error;
        w.AddGlobalInitCode(init);

        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", Bytes(w));
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = sandbox.Run({"-headless"}, 30);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(r.timedOut) << "the recursion was never stopped";
        EXPECT_FALSE(hostile::SanitizerSpoke(r.errors)) << r.errors;
        EXPECT_EQ(r.exitStatus, 255) << r.output << r.errors;
        EXPECT_NE(r.output.find("\nbefore\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("FATAL ERROR in\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\nstack overflow\nat qxl_Script_recurse\n"), std::string::npos) << r.output;
        EXPECT_LT(seconds, 10.0);
    }
}

}  // namespace

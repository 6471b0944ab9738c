// A whole program in bytecode, run by the runner from a data file: global
// initialisation code that computes with locals and globals, loops, calls a
// script with an argument and prints what it found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace {

// Builds the data file in memory and returns it as a string, the form in which WriteFile is given
// its content. EXPECT is used because gtest's ASSERT macros return without a value and so cannot
// stand in a function that returns one. After a failed build the test goes on with whatever bytes
// there are, and the failure is still recorded.
std::string Bytes(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// square(n) = n * n
const char kSquare[] = R"(
    push.v argument.0
    push.v argument.0
    mul.v.v
    ret.v
)";

// The first loop tests at its top and leaves when i is 11, having added 1 + 4 + ... + 100 = 385.
// The total is pushed before i, so the call replaces just i with its square and add.v.v finds both
// operands in place. The second loop tests after its body: n goes 1, 2, 3 and the text grows to
// "ababab". Then 7 / 2 prints as 3.50, 17 mod 5 as 2, and 1 / 3 goes through conv.d.s and prints
// as 0.333333.
const char kProgram[] = R"(
    ; total = sum of square(i) for i = 1..10, in locals
    push.i 0
    pop.v.i local.total
    push.i 1
    pop.v.i local.i
next:
    push.v local.i
    push.i 10
    set.i.v le
    bf summed
    push.v local.total
    push.v local.i
    call.i square, 1
    add.v.v
    pop.v.v local.total
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b next
summed:
    ; a string joined with the number's text form (conv: six significant digits)
    push.s "sum of squares: "
    push.v local.total
    conv.v.s
    add.s.s
    conv.s.v
    call.i show_debug_message, 1
    popz.v

    ; a string built in a global by a loop that tests at its end
    push.s ""
    pop.v.s global.text
    push.i 0
    pop.v.i global.n
again:
    push.v global.text
    push.s "ab"
    conv.s.v
    add.v.v
    pop.v.v global.text
    push.v global.n
    push.i 1
    add.i.v
    pop.v.v global.n
    push.v global.n
    push.i 3
    set.i.v lt
    bt again
    push.v global.text
    call.i show_debug_message, 1
    popz.v
    push.v global.n
    call.i show_debug_message, 1
    popz.v

    ; numbers as the message prints them: whole numbers bare, others with
    ; two decimals
    push.d 7
    push.d 2
    div.d.d
    conv.d.v
    call.i show_debug_message, 1
    popz.v
    push.i 17
    push.i 5
    mod.i.i
    conv.i.v
    call.i show_debug_message, 1
    popz.v
    ; the same division as text through conv keeps its digits
    push.d 1
    push.d 3
    div.d.d
    conv.d.s
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
)";

TEST(BytecodeProgram, GlobalCodeComputesLoopsCallsAScriptAndPrints) {
    zvtools::DataFileWriter w;
    w.Header().version = 15;
    std::string error;
    const int square = w.AddCode("qxl_Script_square", kSquare, &error);
    ASSERT_GE(square, 0) << error;
    // Ties the name that "call.i square, 1" uses to the code entry just added.
    w.AddScript("square", square);
    const int init = w.AddCode("qxl_GlobalScript_init", kProgram, &error);
    ASSERT_GE(init, 0) << error;
    w.AddGlobalInitCode(init);

    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // One search covers all six lines, so they must come out in this order with nothing between
    // them. The leading newline makes the first message start a line of its own.
    EXPECT_NE(r.output.find("\nsum of squares: 385\nababab\n3\n3.50\n2\n0.333333\n"), std::string::npos)
        << r.output << r.errors;
}

// A runtime error inside a script called from the global code ends the
// runner: an instruction's own error with status 255, an error raised
// through the general error path (a text that is no number) with status 1.
// The report gives the message and names the code that failed.
TEST(BytecodeProgram, RuntimeErrorsEndTheRunnerWithTheirStatusAndReport) {
    struct Case {
        const char* name;
        const char* failing;  // body of the script "fail"
        int status;
        const char* message;
    };
    // The divisor is on top of the stack, so the first body computes 1 / 0. In both bodies the
    // failing instruction stands before ret.v, so the script never returns a value.
    const Case cases[] = {
        {"integer division by zero", "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v\n", 255, "DoDiv :: Divide by zero"},
        {"a text that is no number", "push.s \"x\"\nconv.s.d\nconv.d.v\nret.v\n", 1,
         "unable to convert string \"x\" to float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::DataFileWriter w;
        std::string error;
        const int fail = w.AddCode("qxl_Script_fail", c.failing, &error);
        ASSERT_GE(fail, 0) << error;
        w.AddScript("fail", fail);
        // Printing "before" first proves that the game loaded and its code was running when the
        // error struck, unlike an error found at load.
        const int init = w.AddCode("qxl_GlobalScript_init",
                                   "push.s \"before\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n"
                                   "call.i fail, 0\ncall.i show_debug_message, 1\npopz.v\nexit.i\n",
                                   &error);
        ASSERT_GE(init, 0) << error;
        w.AddGlobalInitCode(init);

        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", Bytes(w));
        RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.status) << r.output << r.errors;
        const std::string hashes(92, '#');
        // The tail of the report: a line ending in a colon, two empty lines, the message, the
        // failing code entry, then a row of 92 '#' and a row of 92 '-'. The entry named is the
        // script's, not that of the global code which called it.
        const std::string report = std::string(":\n\n\n") + c.message + "\nat qxl_Script_fail\n" + hashes + "\n" +
                                   std::string(92, '-') + "\n";
        EXPECT_NE(r.output.find("\nbefore\n"), std::string::npos) << r.output;
        // The opening of the report is searched for apart from its tail, so the text between the
        // two is left unchecked.
        EXPECT_NE(r.output.find("ERROR!!! :: " + hashes + "\nFATAL ERROR in\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(report), std::string::npos) << r.output;
    }
}

// Bytecode that would jump or index outside what it owns is refused while
// the game loads, with the reason, before any of the game's code runs.
TEST(BytecodeProgram, BadBytecodeFailsTheLoadWithItsReason) {
    struct Case {
        const char* name;
        const char* init;    // the global code
        const char* script;  // the script "helper"
        const char* reason;
    };
    // Prints "ran" if it is ever executed. In the branch case it stands in front of the bad jump,
    // so a runner that noticed the jump only on reaching it would already have printed.
    const char kPrint[] = "push.s \"ran\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
    // Kept in a named string because the case below holds only its c_str() pointer, which must
    // stay valid through the loop.
    const std::string printThenJump = std::string(kPrint) + "b 100\n";
    // The print takes 24 bytes, so the branch sits at offset 24. Its operand counts words of four
    // bytes, giving the target 24 + 100 * 4 = 424, far past the end of the code. In the second
    // case #100005 means slot 5, counted from 100000, while .locals 1 allows slot 0 alone.
    const Case cases[] = {
        {"a branch beyond the global code", printThenJump.c_str(), "exit.i\n",
         "Unable to load code qxl_GlobalScript_init: branch target 424 is not an instruction of the code at offset 24"},
        {"a script's local slot beyond its locals", kPrint, ".locals 1\npush.v local.#100005\nret.v\n",
         "ERROR!!! :: COMPILATION ERROR in Script: helper\n"
         "local variable slot 5 is beyond the 1 locals of the code at offset 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::DataFileWriter w;
        std::string error;
        const int helper = w.AddCode("qxl_Script_helper", c.script, &error);
        // The writer has to accept the faulty code, so that the refusal tested below comes from
        // the runner.
        ASSERT_GE(helper, 0) << error;
        w.AddScript("helper", helper);
        // Neither global code calls helper, so its bad slot can come to light only through the
        // check made at load.
        const int init = w.AddCode("qxl_GlobalScript_init", c.init, &error);
        ASSERT_GE(init, 0) << error;
        w.AddGlobalInitCode(init);

        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", Bytes(w));
        RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_NE(r.exitStatus, 0) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        // The two absent texts show that the load stopped in time: no game code printed and the
        // main loop was not entered.
        EXPECT_EQ(r.output.find("\nran\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Entering main loop"), std::string::npos) << r.output;
    }
}

}  // namespace

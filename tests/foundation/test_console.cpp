/*
 * Checks what the consoles print or store: the debug console's on/off switch, the fallback of
 * ShowMessage, and the growth and the cut of the in-memory console.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/console.h"

namespace {

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    // Pushes out what C stdio still buffers before the capture is read.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Console, DebugConsoleIsSilentUntilDebugOutputIsOn) {
    // The switch is global, so the test sets it first and turns it off again at the end.
    Console_DisableDebugOutput();
    EXPECT_EQ(CaptureStdout([] { DebugConsole->Output("step %d\n", 1); }), "");
    Console_EnableDebugOutput();
    EXPECT_EQ(CaptureStdout([] { DebugConsole->Output("step %d\n", 1); }), "step 1\n");
    EXPECT_EQ(CaptureStdout([] { MainConsole->Output("step %d\n", 1); }), "step 1\n");
    Console_DisableDebugOutput();
}

TEST(Console, ShowMessageWithoutDialogPrintsOnMainConsole) {
    EXPECT_EQ(CaptureStdout([] { ShowMessage("Unable to find game!!: x"); }),
              "ShowMessage: Unable to find game!!: x\n");
}

TEST(Console, InMemoryConsoleKeepsEverythingAndGrowsByIncomingPlus1024) {
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400);
    std::string line(1000, 'a');
    std::string expected;
    for (int i = 0; i < 102; ++i) {  // 102000 bytes: one short of growing (len + n + 2 >= capacity)
        console.Output("%s", line.c_str());
        expected += line;
    }
    EXPECT_EQ(console.Capacity(), 102400);
    // Now 102000 + 1000 + 2 reaches the capacity, so it grows to 104424.
    console.Output("%s", line.c_str());
    expected += line;
    EXPECT_EQ(console.Capacity(), 102400 + 1000 + 1024);
    EXPECT_EQ(std::string(console.Text()), expected);
}

// The limit holds for one call; the test above stores 103000 characters over many.
TEST(Console, InMemoryOutputIsCutTo16383Characters) {
    TErrStreamConsole console;
    std::string big(20000, 'z');
    console.Output("%s", big.c_str());
    EXPECT_EQ(strlen(console.Text()), 16383u);
}

}  // namespace

// A runner that ends up with no game to load says so, whatever left it
// without one, and ends with status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace {

// Checks that each piece appears in text after the previous one.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& piece : pieces) {
        size_t found = text.find(piece, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing (in order) \"" << piece << "\" in:\n" << text;
        }
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

struct MissingGameCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // in order
};

// The runner appends "-game game.unx" to what the user typed, so an option
// that takes a value, given last, takes "-game" as its value and leaves no
// game named at all.
TEST(MissingGame, AnOptionGivenLastWithoutItsValueLeavesNoGameAndSaysSo) {
    const std::string noGame = "ShowMessage: Unable to find game!!: \n";
    const std::vector<MissingGameCase> cases = {
        {"-debugoutput", {"-debugoutput"}, {"CommandLine: -debugoutput -game game.unx\n", "RunnerLoadGame: \n", noGame}},
        {"-output", {"-output"}, {noGame}},
        {"-record", {"-record"}, {noGame}},
        {"-playback", {"-playback"}, {noGame}},
        {"-exit", {"-exit"}, {noGame}},
        {"-dir", {"-dir"}, {noGame}},
        {"-zvdebugpath", {"-zvdebugpath"}, {noGame}},
        {"-sleepmargin", {"-sleepmargin"}, {noGame}},
        {"-profiledump takes both words", {"-profiledump"}, {noGame}},
        {"-headless asks nobody for a game", {"-headless", "-output"}, {noGame}},
        // Here "-game" itself is the name, which names no file.
        {"-game", {"-game"}, {"ShowMessage: Unable to find game!!: -game (looked for ", "/assets/-game and ", "/-game)\n"}},
    };
    for (const MissingGameCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerSandbox sandbox;
        RunResult r = sandbox.Run(c.args);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 1) << r.output;
        EXPECT_TRUE(InOrder(r.output, c.expected));
        EXPECT_EQ(Count(r.output, "Unable to find game!!"), 1u) << r.output;
    }
}

// The game to return to ("-exit") runs once the first game ends; a name the
// save area refuses leaves nothing to load, which is said too.
TEST(MissingGame, AGameToReturnToThatNamesNoFileIsReported) {
    RunnerSandbox sandbox;
    zvtools::DataFileWriter writer;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(writer, &error)) << error;
    RunResult r = sandbox.Run({"-exit", "../elsewhere.unx"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1) << r.output;
    EXPECT_TRUE(InOrder(r.output, {"Entering main loop.\n", "ShowMessage: Unable to find game!!: ../elsewhere.unx\n"}));
}

}  // namespace

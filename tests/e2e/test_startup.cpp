/*
 * Runs the real runner in a sandbox and checks what it prints and returns during start-up, up to
 * the point where the game data is missing or rejected. Each test builds a RunnerSandbox,
 * optionally writes files into it, runs it with some arguments and inspects the RunResult. One
 * test compares the whole output exactly. Others use InOrder, which tolerates extra text between
 * the expected pieces, or check that certain lines are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support_harness.h"

namespace {

// Compared byte for byte in the missing-game test, so the leading empty line and the tab and space
// after the last row of stars count.
const char kEntryBanner[] =
    "\n"
    "***************************************\n"
    "*  Vuziri Runner : Linux Vuziri V1.3  *\n"
    "***************************************\t \n";

// Expected after the memory manager line, whereas the entry banner comes before the command line.
const char kStartupBanner[] =
    "\n"
    "***************************************\n"
    "* Vuziri Runner : Vuziri v1.0(999)[r32908] *\n"
    "***************************************\t \n";

// Checks that each piece appears in text after the previous one.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
    // Start of the part not yet searched. Taking the earliest match each time leaves the most text
    // for the later pieces, so a failure means no ordered placement exists.
    size_t at = 0;
    for (const std::string& piece : pieces) {
        size_t found = text.find(piece, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing (in order) \"" << piece << "\" in:\n" << text;
        }
        // Skips the whole match, so pieces cannot overlap: "aba" does not satisfy {"ab", "ba"}.
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

TEST(Startup, MissingGamePrintsTheEntryLinesAndExitsWithStatus1) {
    RunnerSandbox sandbox;
    RunResult r = sandbox.Run({"a", "b c"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);

    // The expected ExeName is the path with symbolic links resolved; canonical throws if the
    // runner does not exist.
    const std::string exe = std::filesystem::canonical(sandbox.RunnerPath()).string();
    const std::string folder = std::filesystem::path(exe).parent_path().string();
    const std::string expected = std::string(kEntryBanner) +
                                 "CommandLine: a \"b c\" -game game.unx\n"
                                 "ExeName= " + exe + "\n"
                                 "MemoryManager allocated: N\n" +
                                 kStartupBanner +
                                 "ShowMessage: Unable to find game!!: game.unx (looked for " + folder +
                                 "/assets/game.unx and " + folder + "/game.unx)\n";
    // The allocated amount is replaced by N because it is not fixed; the rest of the output must
    // match exactly.
    std::string output = std::regex_replace(r.output, std::regex("allocated: [0-9]+\n"), "allocated: N\n");
    EXPECT_EQ(output, expected);
    EXPECT_EQ(r.errors, "");
}

TEST(Startup, DebugOutputListsTheStartUpStepsInOrder) {
    RunnerSandbox sandbox;
    RunResult r = sandbox.Run({"-debugoutput", "log.txt"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    // The "looked for" message is split around the folder names, which depend on the sandbox.
    EXPECT_TRUE(InOrder(r.output, {
                                      "CommandLine: -debugoutput log.txt -game game.unx\n",
                                      "MemoryManager allocated: ",
                                      "Create Error Form\n",
                                      kStartupBanner,
                                      "RunnerLoadGame: game.unx\n",
                                      "RunnerLoadGame() - game.unx\n",
                                      "ZVG Game launching. Game file: game.unx\n",
                                      "Reading File game.unx\n",
                                      "ShowMessage: Unable to find game!!: game.unx (looked for ",
                                      "/assets/game.unx and ", "/game.unx)\n",
                                  }));
    // A missing game stops the start-up before the later steps.
    EXPECT_EQ(r.output.find("Get Resolution"), std::string::npos);
}

// Arguments far longer than any line buffer, and more of them than the
// argument list's usual size, are echoed whole and do not upset the start-up.
TEST(Startup, LongAndManyArgumentsAreEchoedWhole) {
    // Only the second argument holds whitespace, a space and a tab, so it alone is expected back
    // in quotes.
    std::vector<std::string> args = {std::string(100000, 'x'), std::string(5000, 'y') + " \t" + std::string(5000, 'z'),
                                     "-debugoutput", std::string(20000, 'd')};
    for (int i = 0; i < 150; ++i) args.push_back("t" + std::to_string(i));
    std::string joined;
    // Every argument is followed by a space, so "-game game.unx" attaches directly. The i == 1
    // test must follow any change to which argument contains whitespace.
    for (size_t i = 0; i < args.size(); ++i) joined += (i == 1 ? "\"" + args[i] + "\"" : args[i]) + " ";

    RunnerSandbox sandbox;
    RunResult r = sandbox.Run(args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(InOrder(r.output, {
                                      "CommandLine: " + joined + "-game game.unx\n",
                                      "MemoryManager allocated: ",
                                      "Create Error Form\n",
                                      "ShowMessage: Unable to find game!!: game.unx (looked for ",
                                      "/assets/game.unx and ", "/game.unx)\n",
                                  }));
    EXPECT_EQ(r.errors, "");
}

TEST(Startup, WithoutDebugOutputTheStepsStaySilent) {
    RunnerSandbox sandbox;
    RunResult r = sandbox.Run({});
    EXPECT_EQ(r.output.find("Create Error Form"), std::string::npos);
    EXPECT_EQ(r.output.find("RunnerLoadGame"), std::string::npos);
}

struct SearchCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
    std::vector<std::string> args;
    std::vector<std::string> expected;  // in order
};

TEST(Startup, TheDataFileIsFoundInTheAssetFolderOrBesideTheRunner) {
    // The length 4 keeps the zero bytes, which would otherwise end the string after \x04. The
    // literals stay separate because \x00 would absorb the hex digits "abcd". The result is 4 + 4
    // + 4 = 12 bytes, hence "(12)" below; after the first 8, only 4 remain, too few for a chunk
    // header.
    const std::string form = std::string("FORM") + std::string("\x04\x00\x00\x00", 4) + "abcd";
    // In the -game case other.unx exists, yet the message names game.unx, because the runner's own
    // "-game game.unx" comes last on the command line and wins.
    const std::vector<SearchCase> cases = {
        {"asset folder",
         {{"assets/game.unx", form}},
         {"-debugoutput", "x"},
         {"RunnerLoadGame() - assets/game.unx\n", "Checking if INIFile exists at assets/options.ini\n",
          "Reading File assets/game.unx\n", "Loaded File assets/game.unx(12)\n", "IFF wad found\n",
          "the chunk header at offset 8 is cut off", "Failed to load the game\n"}},
        {"options.ini beside the data file is noticed",
         {{"assets/game.unx", form}, {"assets/options.ini", "[Linux]\n"}},
         {"-debugoutput", "x"},
         {"INIFile assets/options.ini Exists, loading....\n", "Loaded File assets/game.unx(12)\n"}},
        {"save area without a project name is the runner's folder",
         {{"game.unx", "FORM"}},
         {"-debugoutput", "x"},
         {"RunnerLoadGame() - game.unx\n", "Loaded File game.unx(4)\n", "too few for its container",
          "Failed to load the game\n"}},
        {"a user -game is overridden by the appended one",
         {{"assets/other.unx", form}},
         {"-game", "other.unx"},
         {"ShowMessage: Unable to find game!!: game.unx (looked for ", "/assets/game.unx and ", "/game.unx)\n"}},
        {"-headless does not wait for anyone",
         {},
         {"-headless"},
         {"ShowMessage: Unable to find game!!: game.unx (looked for ", "/assets/game.unx and ", "/game.unx)\n"}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerSandbox sandbox;
        // The files must be in place before Run, since the runner looks for them as it starts.
        for (const auto& f : c.files) sandbox.WriteFile(f.first, f.second);
        RunResult r = sandbox.Run(c.args, 30);
        ASSERT_FALSE(r.timedOut);
        // Status 1 holds even where the data file is found, because its contents are too short to
        // load.
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(InOrder(r.output, c.expected));
    }
}

}  // namespace

/*
 * Writes small data files, starts the real runner on them and judges the start-up by its log and
 * exit status. Each test first shapes a DataFileWriter, then turns it into bytes with Bytes,
 * stores them as assets/game.unx in its own sandbox and runs the game. Changes to the writer must
 * come before Bytes, since that is where the file is built. InOrder then compares the log with the
 * expected steps, and some tests also require that later steps are absent, which shows where a
 * failed load stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

// A failed build is recorded as a test failure but does not end the test, because gtest's fatal
// assertions need a function that returns void. The runner would then start on whatever bytes were
// produced.
std::string Bytes(DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// Checks that each piece appears in text after the previous one.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
    // The search position only moves forward. Other text may lie between two pieces, but a piece
    // found only before the previous match counts as missing. An empty list succeeds.
    size_t at = 0;
    for (const std::string& piece : pieces) {
        size_t found = text.find(piece, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing (in order) \"" << piece << "\" in:\n" << text;
        }
        // Moving past the whole match means a piece listed twice needs two separate occurrences.
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

// A writer with nothing added already makes a file that loads, runs and exits with 0. The other
// tests rely on this and change one thing at a time.
TEST(LoadGame, TheStartUpStepsRunFromLoadingToTheMainLoop) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-debugoutput", "x"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // Some pieces are cut short where the rest of the line varies or does not matter, such as the
    // text after the bracket in "Loaded File".
    EXPECT_TRUE(InOrder(r.output, {"Create Error Form\n",
                                   "RunnerLoadGame() - assets/game.unx\n",
                                   "Loaded File assets/game.unx(",
                                   "IFF wad found\n",
                                   "Get Resolution\n",
                                   "Get Header Information\n",
                                   "InitQXLFunctions\n",
                                   "HighScore..",
                                   "Fini\n",
                                   "Create Window\n",
                                   "Init Graphics\n",
                                   "GR_D3D_Init()\n",
                                   "IO Init\n",
                                   "Process Messages\n",
                                   "Splash!\n",
                                   "Start Frame\n",
                                   "Part Create Textures\n",
                                   "Debug Init Remote Interface\n",
                                   "VM Init\n",
                                   "Create Score Form\n",
                                   "Create Load Form\n",
                                   "Do The Work\n",
                                   "LoadGameData()\n",
                                   "initialise everything!\n",
                                   "Process Chunk: GEN8   ",
                                   "PrepareGame()\n",
                                   "Extension_Prepare() \n",
                                   "Code_Constant_Prepare() \n",
                                   "Script_Prepare() \n",
                                   "TimeLine_Prepare() \n",
                                   "Object_Prepare() \n",
                                   "Room_Prepare() \n",
                                   "Sound_Prepare() \n",
                                   "InitGraphics() \n",
                                   "Finished PrepareGame() \n",
                                   "Run_Start\n"}));
    EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
}

TEST(LoadGame, AnUnknownChunkFailsTheLoadWithANonZeroStatus) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    w.AddRawChunk("ABCD", {0, 0, 0, 0});
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    // The tag is printed as a number with the first letter in the lowest byte: "ABCD" is
    // 0x44434241, so the log must show 1145258561.
    const int tag = 'A' | 'B' << 8 | 'C' << 16 | 'D' << 24;
    EXPECT_TRUE(InOrder(r.output, {"unknown Chunk ABCD:" + std::to_string(tag) + "\n", "Failed to load the game\n"}));
}

TEST(LoadGame, ATruncatedOrLyingFileIsRefused) {
    // Each case bends one length through the writer's Malform settings. The lambdas capture
    // nothing, so they convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*malform)(DataFileWriter&);
        const char* message;
    };
    // The expected texts follow from the values set: a container length of 12 is reported as 12
    // bytes, and 0x10000 as 65536. GEN8 is at offset 8 because the container's own tag and length
    // take the first eight bytes.
    const std::vector<Case> cases = {
        {"cut short", [](DataFileWriter& w) { w.Malform().truncateTo = 100; }, "its container says"},
        {"container length lies", [](DataFileWriter& w) { w.Malform().containerLength = 12; },
         "its container says 12 bytes"},
        {"chunk length lies", [](DataFileWriter& w) { w.Malform().chunkLengths.push_back({"GEN8", 0x10000}); },
         "chunk GEN8 at offset 8 says it holds 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerSandbox sandbox;
        DataFileWriter w;
        c.malform(w);
        sandbox.WriteFile("assets/game.unx", Bytes(w));
        RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_TRUE(InOrder(r.output, {c.message, "Failed to load the game\n"}));
        // In a normal start this step comes after the file has been read and recognised, so a
        // refused file must not get that far.
        EXPECT_EQ(r.output.find("Do The Work"), std::string::npos);
    }
}

TEST(LoadGame, TheOptionsFileNamesTheWindow) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    // The value is quoted and the lines end in CR LF, yet the log must show My Window without
    // quotes or a carriage return. The options must also be read before the data file.
    sandbox.WriteFile("assets/options.ini", "[Linux]\r\nDisplayName=\"My Window\"\r\n");
    RunResult r = sandbox.Run({"-debugoutput", "x"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(InOrder(r.output, {"INIFile assets/options.ini Exists, loading....\n", "INI DisplayName=My Window\n",
                                   "Reading File assets/game.unx\n"}));
}

TEST(LoadGame, AProjectNameOutsideTheSaveRootIsNotUsedAsTheSaveFolder) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    // Used as a folder name, this would climb two levels above the save root. The runner must
    // report it, fall back to "vuziri-game" and still run the game, so the status stays 0.
    w.Header().projectName = "../../escape";
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(InOrder(r.output, {"The project name \"../../escape\" cannot name a save folder; the game saves in "
                                   "\"vuziri-game\"\n",
                                   "Entering main loop.\n"}));
}

TEST(LoadGame, GlobalInitialisationCodeRunsWhileTheScriptsArePrepared) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    std::string error;
    const int first = w.AddCode("qxl_Script_first",
                                "push.s \"first greeting\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n", &error);
    const int second = w.AddCode("qxl_Script_second",
                                 "push.s \"second greeting\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n", &error);
    // AddCode reports failure with a negative index, which must not reach the initialisation list.
    ASSERT_GE(first, 0) << error;
    ASSERT_GE(second, 0) << error;
    // The list is in the opposite order to the code entries, so "second greeting" printed first
    // proves that the list decides the order. The expected log also places both greetings after
    // Script_Prepare and before TimeLine_Prepare.
    w.AddGlobalInitCode(second);
    w.AddGlobalInitCode(first);
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-debugoutput", "x"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(InOrder(r.output, {"Script_Prepare() \n", "second greeting\n", "first greeting\n",
                                   "TimeLine_Prepare() \n", "Run_Start\n"}));
}

TEST(LoadGame, AFailedPreparationStepStopsTheGameWithANonZeroStatus) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    // The first constant is valid; the second has a name that starts with a digit, so defining it
    // fails.
    w.Options().constants = {{"Good", "1"}, {"1bad", "2"}};
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1) << r.output;
    EXPECT_TRUE(InOrder(r.output, {"Code_Constant_Prepare() \n", "ShowMessage: Failed to define the constants.\n"}));
    // Script_Prepare directly follows the constants in the normal order, so its absence shows that
    // preparation stopped at the failed step.
    EXPECT_EQ(r.output.find("Script_Prepare()"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Run_Start"), std::string::npos) << r.output;
}

}  // namespace

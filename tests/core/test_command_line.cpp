/*
 * Checks how the runner's command line is split into tokens, turned into option globals, joined
 * from an argument array and rebuilt for a relaunch into another game. The options are
 * process-wide variables and several survive from one parse to the next, so fixture cases start
 * and end with a full reset, and the tables reset or free between rows. Text options are heap
 * strings released through their slot, which is why allocated copies are put there. Some cases
 * feed a built command line back into the parser to show that quoting and parsing agree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "core/command_line.h"
#include "core/game_file.h"
#include "core/options.h"
#include "core/process_entry.h"
#include "core/startup.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/input.h"
#include "platform/platform.h"
#include "script/script.h"

namespace {

// Runs fn with standard output diverted and returns what it wrote. Calls must not be nested, since
// googletest allows one stdout capture at a time.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    // Text still held in the stdio buffer has to reach the diverted stream before the capture is
    // closed.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Clearing the slot after the free lets the same option be reset again, or assigned afresh,
// without a stale pointer being freed twice.
void FreeText(char** slot) {
    ZV_FREE(*slot);
    *slot = nullptr;
}

// Gives null its own spelling, so a comparison can tell an option that was not set from one set to
// the empty text; building a std::string from null would be undefined.
std::string TextOf(const char* text) { return text ? text : "<null>"; }

// Puts every option back to its process-start value so each case starts clean.
void ResetOptions() {
    // These slots must hold null or ZV_ALLOC memory, because each one is handed to ZV_FREE. A
    // string literal assigned to one of them would break the next reset.
    for (char** slot : {&Run_GameFile, &Run_ExitGame, &Run_StartFolder, &Run_DebugPath, &Run_OutputFile,
                        &Run_DebugOutputFile, &Run_ProfileDumpFile, &Run_LaunchAddress, &IO_InputFile,
                        &Run_NextGame, &Run_ReturnGame, &Run_CommandLine}) {
        FreeText(slot);
    }
    Run_ScriptTrace = Run_VMTrace = Run_Software = Run_IntelSecondFlag = Run_VanillaGraphics = false;
    Run_OutputOn = Run_DebugOutputOn = Run_Headless = Run_SleepMarginSet = false;
    Run_MultiVB = Run_NoVB = Run_CompressTextures = Run_ManualVSync = Run_NoDirectInput = false;
    // The one vertex buffer flag that starts out true; the -multivb case depends on that to see it
    // cleared.
    Run_MultiVBOther = true;
    Run_SleepMargin = 10;
    Run_ProfileDumpCount = 0;
    Option_ShowErrors = true;
    Game_Sandboxed = false;
    Run_ChildGame = false;
    Run_Restart = false;
    Error_FatalShown = false;
    Console_DisableDebugOutput();
    // Options such as Run_DebugMode and Audio_Off are not assigned above. They go back to their
    // defaults as part of a parse, which is also what empties the argument list.
    ParseCommandLine(nullptr);
}

// Copies the parser's current list into strings of its own, so the result can be compared as a
// whole and does not depend on a later parse.
std::vector<std::string> Arguments() {
    std::vector<std::string> out;
    for (int i = 0; i < CommandLine_ArgumentCount(); ++i) out.push_back(CommandLine_Argument(i));
    return out;
}

// Resetting on both sides keeps a case independent of what ran before it and frees its text
// options even when an ASSERT leaves the body early.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override { ResetOptions(); }
    void TearDown() override { ResetOptions(); }
};

// ---------------------------------------------------------------- tokens

struct TokenCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

TEST_F(CommandLineTest, TokensFollowTheSeparatorAndQuoteRules) {
    // Some literals are split in two after a hex escape. Without the split, "\x80b" would be read
    // as one longer escape instead of byte 0x80 followed by the letter b.
    const std::vector<TokenCase> cases = {
        {"empty text", "", {}},
        {"only separators", " \t \n ", {}},
        {"blanks and runs of blanks", "a b   c", {"a", "b", "c"}},
        {"quoted blank stays in the token", "\"a b\" c", {"a b", "c"}},
        {"quotes inside a token are dropped", "x\"a b\"y z", {"xa by", "z"}},
        {"unbalanced quote runs to the end", "a \"b c d", {"a", "b c d"}},
        {"empty quotes give an empty token", "\"\" a", {"", "a"}},
        {"bytes 0x80-0xFF separate", "a\x80" "b\xff" "c\xe9" "d", {"a", "b", "c", "d"}},
        {"high bytes kept inside quotes", "\"a\xe9" "b\"", {"a\xe9" "b"}},
        {"control bytes separate", "a\nb\x01" "c\x1f" "d", {"a", "b", "c", "d"}},
        {"option names and values are all listed", "-game x.unx -trace extra", {"-game", "x.unx", "-trace", "extra"}},
        {"missing option value adds nothing", "-dir", {"-dir"}},
    };
    for (const TokenCase& c : cases) {
        ParseCommandLine(c.text.c_str());
        EXPECT_EQ(Arguments(), c.tokens) << c.name;
        // The row with -game leaves an allocated name behind, and a new parse does not clear that
        // option.
        FreeText(&Run_GameFile);
    }
}

// Positions are byte offsets into the text. In "  ab cd" the letters of ab sit at 2 and 3, so the
// first call returns 4, the blank; the second skips that blank and returns 7, the length of the
// text.
TEST_F(CommandLineTest, NextTokenStopsAtTheSeparatorWithoutConsumingIt) {
    const char* text = "  ab cd";
    size_t pos = NextCommandToken(0, text);
    EXPECT_EQ(pos, 4u);
    EXPECT_STREQ(CommandLine_Token(), "ab");
    pos = NextCommandToken(pos, text);
    EXPECT_EQ(pos, 7u);
    EXPECT_STREQ(CommandLine_Token(), "cd");
    // Taken before the call at the end of the text, so the check is about that call alone,
    // whatever the first two added to the list.
    int count = CommandLine_ArgumentCount();
    EXPECT_EQ(NextCommandToken(pos, text), 7u);
    EXPECT_STREQ(CommandLine_Token(), "");
    EXPECT_EQ(CommandLine_ArgumentCount(), count) << "the end of the text is no token";
}

// The list holds -game, its value and 300 short tokens, 302 in all. Token t0 is at index 2, so
// t299 is at 301, and 302 is the first index past the end, which yields null just as -1 does.
TEST_F(CommandLineTest, LongTokensAndManyTokensAreKeptWhole) {
    const std::string longName(20000, 'n');
    std::string text = "-game \"" + longName + "\"";
    for (int i = 0; i < 300; ++i) text += " t" + std::to_string(i);
    ParseCommandLine(text.c_str());
    EXPECT_EQ(TextOf(Run_GameFile), longName);
    ASSERT_EQ(CommandLine_ArgumentCount(), 302);
    EXPECT_EQ(std::string(CommandLine_Argument(1)), longName);
    EXPECT_STREQ(CommandLine_Argument(301), "t299");
    EXPECT_EQ(CommandLine_Argument(302), nullptr);
    EXPECT_EQ(CommandLine_Argument(-1), nullptr);

    ParseCommandLine("a");
    EXPECT_EQ(Arguments(), std::vector<std::string>{"a"}) << "each parse starts a new list";
}

// ---------------------------------------------------------------- options

struct OptionCase {
    // The check is a function because the options are globals of different types; it runs right
    // after the row's text has been parsed.
    const char* name;
    const char* text;
    std::function<void()> check;
};

TEST_F(CommandLineTest, OptionsSetTheirState) {
    const std::vector<OptionCase> cases = {
        {"-game reads its value", "-game x.unx",
         [] { EXPECT_EQ(TextOf(Run_GameFile), "x.unx"); }},
        {"the later -game wins", "-game a.unx -game b.unx",
         [] { EXPECT_EQ(TextOf(Run_GameFile), "b.unx"); }},
        {"-game as the last token gives the empty text", "-trace -game",
         [] { EXPECT_EQ(TextOf(Run_GameFile), ""); }},
        {"-debug before -game takes effect", "-debug -game x.unx",
         [] {
             EXPECT_TRUE(Run_DebugMode);
             // -debug alone gives 2. The row that adds -audiodebug expects 0x12, which is the same
             // 2 with bit 0x10 added.
             EXPECT_EQ(DebugOverlay_Flags, 2);
         }},
        {"-debug after -game has no effect", "-game x.unx -debug",
         [] {
             // Order matters here: the same two options in the other order do switch debug mode
             // on.
             EXPECT_FALSE(Run_DebugMode);
             EXPECT_EQ(DebugOverlay_Flags, 0);
         }},
        {"-audiodebug adds the audio overlay bit", "-debug -audiodebug",
         [] { EXPECT_EQ(DebugOverlay_Flags, 0x12); }},
        {"zuzuvovo:// form", "zuzuvovo://abc/",
         [] { EXPECT_EQ(TextOf(Run_LaunchAddress), "abc"); }},
        {"zuzuvovo: form", "zuzuvovo:abc",
         [] { EXPECT_EQ(TextOf(Run_LaunchAddress), "abc"); }},
        {"only one trailing slash is removed", "zuzuvovo://a/b//",
         [] { EXPECT_EQ(TextOf(Run_LaunchAddress), "a/b/"); }},
        {"record then playback plays back from the later file", "-record x.rec -playback y.rec",
         [] {
             EXPECT_TRUE(IO_RecordInput);
             EXPECT_TRUE(IO_PlaybackInput);
             // Both options store their file in IO_InputFile, so the later one replaces the name
             // while both mode flags stay set.
             EXPECT_EQ(TextOf(IO_InputFile), "y.rec");
         }},
        {"-profiledump takes a file and a count", "-profiledump prof.txt 12",
         [] {
             EXPECT_EQ(TextOf(Run_ProfileDumpFile), "prof.txt");
             EXPECT_EQ(Run_ProfileDumpCount, 12);
         }},
        {"-sleepmargin", "-sleepmargin 4",
         [] {
             EXPECT_EQ(Run_SleepMargin, 4);
             // The separate flag tells a margin given on the command line from the default of 10,
             // even if the user asks for 10.
             EXPECT_TRUE(Run_SleepMarginSet);
         }},
        {"an out-of-range number is held at the int limit", "-sleepmargin 99999999999999999999",
         [] { EXPECT_EQ(Run_SleepMargin, 2147483647); }},
        {"-exit, -dir, -zvdebugpath, -output", "-exit e.unx -dir d -zvdebugpath p -output o.txt",
         [] {
             EXPECT_EQ(TextOf(Run_ExitGame), "e.unx");
             EXPECT_EQ(TextOf(Run_StartFolder), "d");
             EXPECT_EQ(TextOf(Run_DebugPath), "p");
             EXPECT_TRUE(Run_OutputOn);
             EXPECT_EQ(TextOf(Run_OutputFile), "o.txt");
         }},
        {"switches without values",
         "-trace -vmtrace -ext -noerrors -oldexec -noaudio -inawindow -steam -software -intel -headless "
         "-networkdebug -vanillaGFX -compresstextures -manualvsync -nodirectinput",
         [] {
             EXPECT_TRUE(Run_ScriptTrace);
             EXPECT_TRUE(Run_VMTrace);
             EXPECT_TRUE(Extension_CallsOff);
             // -noerrors and -oldexec work the other way round from their neighbours: they clear a
             // flag that is normally true.
             EXPECT_FALSE(Option_ShowErrors);
             EXPECT_FALSE(Run_CodeExecutionOn);
             EXPECT_TRUE(Audio_Off);
             EXPECT_TRUE(Run_InAWindow);
             EXPECT_TRUE(Game_Sandboxed);
             EXPECT_TRUE(Run_Software);
             EXPECT_TRUE(Run_IntelSecondFlag);
             EXPECT_TRUE(Run_Headless);
             EXPECT_TRUE(Run_VanillaGraphics);
             EXPECT_TRUE(Run_CompressTextures);
             EXPECT_TRUE(Run_ManualVSync);
             EXPECT_TRUE(Run_NoDirectInput);
         }},
        {"-multivb sets the multi flag and clears the other", "-multivb",
         [] {
             EXPECT_TRUE(Run_MultiVB);
             // The two flags part company here, whereas -novb sets Run_MultiVB and leaves
             // Run_MultiVBOther at its starting value of true.
             EXPECT_FALSE(Run_MultiVBOther);
             EXPECT_FALSE(Run_NoVB);
         }},
        {"-novb sets the multi flag too", "-novb",
         [] {
             EXPECT_TRUE(Run_NoVB);
             EXPECT_TRUE(Run_MultiVB);
             EXPECT_TRUE(Run_MultiVBOther);
         }},
        {"options are case sensitive", "-DEBUG -vanillagfx",
         [] {
             EXPECT_FALSE(Run_DebugMode);
             EXPECT_FALSE(Run_VanillaGraphics);
         }},
    };
    for (const OptionCase& c : cases) {
        // The checks run inside lambdas that do not know their row, so the trace adds the row name
        // to their failure messages.
        SCOPED_TRACE(c.name);
        ParseCommandLine(c.text);
        c.check();
        // Switches such as -trace and the text options outlive a parse and would otherwise leak
        // into the next row.
        ResetOptions();
    }
}

TEST_F(CommandLineTest, DebugOutputTurnsTheDebugConsoleOn) {
    ParseCommandLine("-debugoutput log.txt");
    EXPECT_TRUE(Run_DebugOutputOn);
    EXPECT_EQ(TextOf(Run_DebugOutputFile), "log.txt");
    // Writes through the console itself, because the flag alone would not show that DebugConsole
    // now reaches standard output.
    EXPECT_EQ(CaptureStdout([] { DebugConsole->Output("step\n"); }), "step\n");
}

TEST_F(CommandLineTest, OnlyTheMarkedOptionsResetAtTheNextParse) {
    // -debug has to stand before -game. After it the option would have no effect, and finding it
    // false later would prove nothing about the reset.
    ParseCommandLine("-debug -ext -oldexec -noaudio -inawindow -record r -noerrors -trace -steam -game g.unx");
    ParseCommandLine("");
    EXPECT_FALSE(Run_DebugMode);
    EXPECT_EQ(DebugOverlay_Flags, 0);
    EXPECT_FALSE(Extension_CallsOff);
    EXPECT_TRUE(Run_CodeExecutionOn);
    EXPECT_FALSE(Audio_Off);
    EXPECT_FALSE(Run_InAWindow);
    EXPECT_FALSE(IO_RecordInput);
    // Not reset: they keep their values into the next pass.
    EXPECT_FALSE(Option_ShowErrors);
    EXPECT_TRUE(Run_ScriptTrace);
    EXPECT_TRUE(Game_Sandboxed);
    EXPECT_EQ(TextOf(Run_GameFile), "g.unx");
    EXPECT_EQ(CommandLine_ArgumentCount(), 0);
}

// ---------------------------------------------------------------- joining

struct JoinCase {
    // The arguments leave out the program name, which the loop puts in front.
    const char* name;
    std::vector<std::string> args;
    std::string expected;
};

// Joining quotes an argument if it holds a blank or tab and then appends -game game.unx. An empty
// argument is copied without quotes, so all that remains of it is the blank that follows. As the
// later -game wins in a parse, the appended one takes precedence over a user's own.
TEST(CommandLineJoin, ArgumentsAreQuotedOnlyForBlanksAndTabs) {
    const std::string longArg(20000, 'q');
    const std::vector<JoinCase> cases = {
        {"no arguments", {}, "-game game.unx"},
        {"plain and blank", {"a", "b c"}, "a \"b c\" -game game.unx"},
        {"tab", {"a\tb"}, "\"a\tb\" -game game.unx"},
        {"double quote without blank copied unchanged", {"x\"y"}, "x\"y -game game.unx"},
        {"empty argument", {""}, " -game game.unx"},
        {"a user -game comes before the appended one", {"-game", "mine.unx"}, "-game mine.unx -game game.unx"},
        {"long argument", {longArg}, longArg + " -game game.unx"},
    };
    for (const JoinCase& c : cases) {
        // Slot 0 stands for the program name, which none of the expected texts contain.
        std::vector<const char*> argv = {"runner"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        char* joined = CommandLine_Join(static_cast<int>(argv.size()), argv.data());
        ASSERT_NE(joined, nullptr) << c.name;
        EXPECT_EQ(std::string(joined), c.expected) << c.name;
        // The joined text is a fresh allocation that belongs to the caller.
        ZV_FREE(joined);
    }
}

TEST_F(CommandLineTest, JoinedArgumentsParseBackToTheSameTokens) {
    const char* argv[] = {"runner", "a b", "c\td", "e"};
    // Handing the text to the option slot makes the fixture's reset responsible for freeing it.
    Run_CommandLine = CommandLine_Join(4, argv);
    ParseCommandLine(Run_CommandLine);
    // The tab and the blank survive only because joining put quotes around them; unquoted, "a b"
    // would come back as two tokens.
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"a b", "c\td", "e", "-game", "game.unx"}));
    EXPECT_EQ(TextOf(Run_GameFile), "game.unx");
}

// ---------------------------------------------------------------- relaunch

char* Copy(const std::string& s) {
    // Allocated with ZV_ALLOC to match the ZV_FREE that later releases the option slots; the extra
    // byte holds the terminator.
    char* p = static_cast<char*>(ZV_ALLOC(s.size() + 1, false));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The name contains a blank, so the rebuilt line must quote it for the parse at the end to return
// it whole. With no game to return to, nothing is printed.
TEST_F(CommandLineTest, RelaunchIntoANextGame) {
    Run_CommandLine = Copy("-game game.unx");
    Run_NextGame = Copy("assets/next game.unx");
    std::string printed = CaptureStdout([] { RunnerRelaunch(); });
    EXPECT_EQ(TextOf(Run_CommandLine), "-game \"assets/next game.unx\"");
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(Run_Restart);
    EXPECT_TRUE(Run_ChildGame);
    // The request is used up, so another relaunch would not start the same game again.
    EXPECT_EQ(Run_NextGame, nullptr);

    ParseCommandLine(Run_CommandLine);
    EXPECT_EQ(TextOf(Run_GameFile), "assets/next game.unx");
}

// The game to return to travels as -exit, and parsing puts it in Run_ExitGame, where a later
// relaunch with no next game picks it up.
TEST_F(CommandLineTest, RelaunchWithAGameToReturnToPrintsTheCommandLine) {
    Run_NextGame = Copy("b.unx");
    Run_ReturnGame = Copy("a.unx");
    std::string printed = CaptureStdout([] { RunnerRelaunch(); });
    EXPECT_EQ(TextOf(Run_CommandLine), "-game \"b.unx\" -exit \"a.unx\"");
    EXPECT_EQ(printed, "-game \"b.unx\" -exit \"a.unx\"");
    EXPECT_EQ(Run_ReturnGame, nullptr);

    ParseCommandLine(Run_CommandLine);
    EXPECT_EQ(TextOf(Run_GameFile), "b.unx");
    EXPECT_EQ(TextOf(Run_ExitGame), "a.unx");
}

TEST_F(CommandLineTest, RelaunchBackToTheExitGame) {
    Run_ExitGame = Copy("home.unx");
    Run_ChildGame = true;
    // Set beforehand so that the check below can see the relaunch clear it.
    Error_FatalShown = true;
    RunnerRelaunch();
    EXPECT_EQ(TextOf(Run_CommandLine), "-game \"home.unx\"");
    EXPECT_FALSE(Run_ChildGame);
    EXPECT_TRUE(Run_Restart);
    EXPECT_FALSE(Error_FatalShown);
    // Cleared once it has been used, otherwise every later end of the game would lead back to it.
    EXPECT_EQ(Run_ExitGame, nullptr);
}

TEST_F(CommandLineTest, RelaunchWithNothingSetChangesNothing) {
    Run_CommandLine = Copy("-game game.unx");
    RunnerRelaunch();
    EXPECT_EQ(TextOf(Run_CommandLine), "-game game.unx");
    EXPECT_FALSE(Run_Restart);
}

TEST_F(CommandLineTest, RelaunchHoldsLongNames) {
    const std::string name(10000, 'g');
    Run_NextGame = Copy(name);
    RunnerRelaunch();
    EXPECT_EQ(TextOf(Run_CommandLine), "-game \"" + name + "\"");
}

// A null ret means that the row has no game to return to.
struct InjectionCase {
    const char* name;
    const char* next;
    const char* ret;
};

// A double quote would end the quoted value early. The first name would turn into -game "x"
// -debugoutput "y", adding an option of its own, so the relaunch is refused and the old command
// line stays.
TEST_F(CommandLineTest, RelaunchRefusesNamesThatWouldBreakTheQuoting) {
    const std::vector<InjectionCase> cases = {
        {"quote in the next game", "x\" -debugoutput \"y", nullptr},
        {"quote in the return game", "b.unx", "a\" -noaudio \""},
    };
    for (const InjectionCase& c : cases) {
        Run_CommandLine = Copy("-game game.unx");
        Run_NextGame = Copy(c.next);
        if (c.ret) Run_ReturnGame = Copy(c.ret);
        std::string printed = CaptureStdout([] { RunnerRelaunch(); });
        EXPECT_EQ(TextOf(Run_CommandLine), "-game game.unx") << c.name;
        EXPECT_FALSE(Run_Restart) << c.name;
        EXPECT_FALSE(Run_ChildGame) << c.name;
        EXPECT_NE(printed.find("double quote"), std::string::npos) << c.name;
        // Both names are dropped on refusal too, so a later relaunch does not meet the same bad
        // name again.
        EXPECT_EQ(Run_NextGame, nullptr) << c.name;
        EXPECT_EQ(Run_ReturnGame, nullptr) << c.name;
        ResetOptions();
    }

    // The exit game goes through the same check. The last reset left Run_CommandLine null, and a
    // refused relaunch must leave it that way.
    Run_ExitGame = Copy("home\" -steam \".unx");
    CaptureStdout([] { RunnerRelaunch(); });
    EXPECT_FALSE(Run_Restart);
    EXPECT_EQ(Run_CommandLine, nullptr);
    EXPECT_EQ(Run_ExitGame, nullptr);
}

}  // namespace

// The file builtins through the real runner: text and binary handles, the
// legacy file, file search, names, and the rule that no game file name
// leads outside the save area and the bundle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_game.h"

namespace {

using namespace filegame;
using snippets::EventLines;

// As in the other tests of this file, the calls are assembled into one Create event, their results
// are printed one per line, and the test then compares those lines and the files left on disk.
TEST(Files, TextModeWritesCrLfAndReadsLinesAndMarks) {
    RunnerSandbox sandbox;
    // The second line has no line break, so the reader reaches the end of the file right after
    // "cd".
    sandbox.WriteFile("assets/lines.txt", "ab\r\ncd");
    // The three bytes before "xy" are the UTF-8 byte-order mark. The x also ends the last hex
    // escape; a hex digit in its place would be taken into it.
    sandbox.WriteFile("assets/bom.txt", "\xEF\xBB\xBFxy");
    const std::string body =
        // "a\nb\r\n" written in text mode: the lone LF becomes CR LF.
        Set("w", Fn("file_text_open_write", {S("out.txt")})) + Do("file_text_write_string", {G("w"), S("a\nb\r\n")}) +
        Do("file_text_write_real", {G("w"), "push.d 1.5\nconv.d.v\n"}) + Do("file_text_writeln", {G("w")}) +
        Do("file_text_close", {G("w")}) +
        // Reading stops before the line break; readln then takes it.
        Set("r", Fn("file_text_open_read", {S("lines.txt")})) + Print(Fn("file_text_read_string", {G("r")})) +
        Print(Fn("file_text_eoln", {G("r")})) + Print(Fn("string_length", {Fn("file_text_readln", {G("r")})})) +
        Print(Fn("file_text_read_string", {G("r")})) + Print(Fn("file_text_eof", {G("r")})) +
        Print(Fn("string_length", {Fn("file_text_readln", {G("r")})})) + Do("file_text_close", {G("r")}) +
        // A byte-order mark is skipped in text mode only.
        Set("t", Fn("file_text_open_read", {S("bom.txt")})) + Print(Fn("file_text_read_string", {G("t")})) +
        Do("file_text_close", {G("t")}) + Set("b", Fn("file_bin_open", {S("bom.txt"), I(0)})) +
        Print(Fn("file_bin_read_byte", {G("b")})) + Do("file_bin_close", {G("b")}) +
        // Numbers in a text read back.
        Set("n", Fn("file_text_open_from_string", {S("  -2.25e1 x")})) + Print(Fn("file_text_read_real", {G("n")})) +
        Do("file_text_close", {G("n")});
    RunResult r = RunCreate(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The CR LF already in the string is not doubled, the real is written as "1.5" with a blank
    // after it, and writeln adds the final CR LF.
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "out.txt"), "a\r\nb\r\n1.5 \r\n");
    // After "ab", eoln gives 1 and readln returns the two characters CR LF; after "cd", eof gives
    // 1 and readln returns nothing, length 0. The binary read sees the mark's first byte, 0xEF =
    // 239. Reading "  -2.25e1 x" skips the blanks, takes the exponent and stops before the x;
    // -22.5 prints with two decimals.
    EXPECT_NE(EventLines(r.output).find("ab\n1\n2\ncd\n1\n0\nxy\n239\n-22.50\n"), std::string::npos) << r.output;
}

TEST(Files, TheThirtySecondOpenIsRefusedAndTheGameGoesOn) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/data.bin", "0123456789");
    std::string body;
    // The handles are left open on purpose to fill the table. h keeps just the last one, which is
    // 31 because numbering starts at 1.
    for (int i = 0; i < 31; ++i) body += Set("h", Fn("file_bin_open", {S("data.bin"), I(0)}));
    // With 31 files open the next open gives -1. Closing handle 5 frees a place, and the following
    // open is given 5 again, so the lines after this can use the number directly.
    body += Print(G("h")) + Print(Fn("file_bin_open", {S("data.bin"), I(0)})) + Do("file_bin_close", {I(5)}) +
            Print(Fn("file_bin_open", {S("data.bin"), I(0)}));
    // The size leaves the position where it was.
    body += Do("file_bin_seek", {I(5), I(3)}) + Print(Fn("file_bin_size", {I(5)})) +
            Print(Fn("file_bin_position", {I(5)})) + Print(Fn("file_bin_read_byte", {I(5)})) + Print(S("went on"));
    RunResult r = RunCreate(sandbox, body);
    EXPECT_NE(r.output.find("Cannot open another file (maximum exceeded)."), std::string::npos) << r.output;
    EXPECT_NE(EventLines(r.output).find("31\n"), std::string::npos) << r.output;
    // The size is 10, the position is still 3 after asking for it, and the byte there is the
    // character '3', code 51.
    EXPECT_NE(r.output.find("\n-1\n5\n10\n3\n51\nwent on\n"), std::string::npos) << r.output;
}

TEST(Files, AppendingToABundleFileContinuesItInTheSaveArea) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/log.txt", "first\r\n");
    // read_real skips the blanks and stops at the first character that is not part of the number,
    // giving 12. read_string then takes the rest, "abc 3", and the file is at its end.
    sandbox.WriteFile("assets/nums.txt", "  12abc 3");
    const std::string body = Set("a", Fn("file_text_open_append", {S("log.txt")})) +
                             Do("file_text_write_string", {G("a"), S("second")}) + Do("file_text_close", {G("a")}) +
                             // Binary writes, the rewrite and the legacy writer.
                             Set("b", Fn("file_bin_open", {S("Bytes.BIN"), I(1)})) +
                             Do("file_bin_write_byte", {G("b"), I(0x141)}) + Do("file_bin_close", {G("b")}) +
                             Do("file_open_write", {S("legacy.txt")}) + Do("file_write_string", {S("x")}) +
                             Do("file_write_real", {"push.d 2.5\nconv.d.v\n"}) + Do("file_writeln") +
                             Do("file_close") + Do("file_open_read", {S("legacy.txt")}) +
                             Print(Fn("file_readln")) + Do("file_close") + Do("file_open_read", {S("nums.txt")}) +
                             Print(Fn("file_read_real")) + Print(Fn("file_read_string")) +
                             Print(Fn("file_eof")) + Do("file_close");
    RunResult r = RunCreate(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "log.txt"), "first\r\nsecond");
    // Opening for append copies the bundle's text to the save area first, so the bundle's own file
    // must stay unchanged.
    EXPECT_EQ(ReadAll(sandbox.Folder() + "/assets/log.txt"), "first\r\n");
    // The name is stored in lower case, and of 0x141 only the low eight bits are written: 0x41,
    // the letter A.
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "bytes.bin"), "A");
    // The legacy writer pads the real to ten characters with four decimals, so 2.5 becomes four
    // blanks and "2.5000". Its line break is a lone LF, unlike the CR LF of the text handles.
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "legacy.txt"), "x    2.5000\n");
    // The empty line comes from file_readln, which returns the line break with the text; printing
    // then adds another.
    EXPECT_NE(EventLines(r.output).find("x    2.5000\n\n12\nabc 3\n1\n"), std::string::npos) << r.output;
}

TEST(Files, NoNameLeadsOutsideTheSaveAreaAndTheBundle) {
    RunnerSandbox sandbox;
    // The folder lies beside assets, so ../outside/secret.txt would reach it from the bundle and
    // the link would reach it from the save area.
    const std::string outside = sandbox.Folder() + "/outside";
    std::filesystem::create_directories(outside);
    WriteFileAt(outside + "/secret.txt", "secret");
    std::filesystem::create_directories(SaveArea(sandbox));
    // A link planted in the save area that points outside it.
    ASSERT_EQ(symlink(outside.c_str(), (SaveArea(sandbox) + "link").c_str()), 0);
    struct Case {
        const char* name;
        const char* stored;  // where the write lands in the save area, "" for nowhere
    };
    // Names are lowered in case, lose a leading "assets/", get forward slashes, and are placed
    // below the save area even when they begin with a slash. Climbing out with ".." or passing
    // through the link is refused.
    const Case cases[] = {
        {"Mixed/Name.TXT", "mixed/name.txt"},
        {"assets/Bundle.txt", "bundle.txt"},
        {"dir\\file.txt", "dir/file.txt"},
        {"/etc/zv-file.txt", "etc/zv-file.txt"},
        {"../up.txt", ""},
        {"link/planted.txt", ""},
    };
    std::string body;
    // The loop variable must be a reference, since its address gives the index that numbers the
    // skip label.
    for (const Case& c : cases) {
        // A refused name gives no handle: nothing to write or close.
        const std::string skip = "skip_" + std::to_string(&c - cases);
        // bf jumps past the write unless the handle is greater than 0. All cases share one code
        // body, so each needs a label of its own.
        body += Set("w", Fn("file_text_open_write", {S(c.name)})) + "push.v global.w\npush.i 0\nset.i.v gt\nbf " +
                skip + "\n" + Do("file_text_write_string", {G("w"), S("z")}) + Do("file_text_close", {G("w")}) +
                skip + ":\n";
    }
    // Reading, deleting and copying are tried through the link too. Each must fail as if the file
    // did not exist: 0 for the first three, and a message and -1 for the copy.
    body += Print(Fn("file_exists", {S("link/secret.txt")})) + Print(Fn("file_exists", {S("../outside/secret.txt")})) +
            Print(Fn("file_delete", {S("link/secret.txt")})) + Print(Fn("file_copy", {S("link/secret.txt"), S("c.txt")}));
    RunResult r = RunCreate(sandbox, body);
    for (const Case& c : cases) {
        if (*c.stored) {
            EXPECT_EQ(ReadAll(SaveArea(sandbox) + c.stored), "z") << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox.Folder() + "/up.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/planted.txt"));
    // An absolute name must not reach the real /etc; the loop above has already found its file
    // under the save area.
    EXPECT_FALSE(std::filesystem::exists("/etc/zv-file.txt"));
    EXPECT_EQ(ReadAll(outside + "/secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::exists(SaveArea(sandbox) + "c.txt"));
    EXPECT_NE(EventLines(r.output).find("0\n0\n0\nUnable to open source file link/secret.txt\n-1\n"), std::string::npos)
        << r.output;
}

TEST(Files, FindListsTheSaveAreaFirstThenTheBundleAndEnds) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/a.txt", "1");
    sandbox.WriteFile("assets/c.txt", "1");
    // The name on disk is in Latin-1, where the byte E9 is an e with an acute accent.
    sandbox.WriteFile("assets/\xE9t\xE9.dat", "1");
    std::filesystem::create_directories(SaveArea(sandbox));
    WriteFileAt(SaveArea(sandbox) + "a.txt", "1");
    WriteFileAt(SaveArea(sandbox) + "b.txt", "1");
    const std::string body = Print(Fn("file_find_first", {S("*.txt"), I(0)})) + Print(Fn("file_find_next")) +
                             Print(Fn("file_find_next")) + Print(Fn("file_find_next")) + Print(Fn("file_find_next")) +
                             Print(S("|")) + Print(Fn("file_find_first", {S("*.txt"), I(0)})) +
                             Do("file_find_close") + Print(Fn("file_find_next")) + Print(S("|")) +
                             Print(Fn("file_find_first", {S("*.dat"), I(0)})) +
                             Print(Fn("file_find_first", {S("nothing*"), I(0)})) + Print(S("|"));
    // The test's own LANG would come first in the runner's environment.
    unsetenv("LANG");
    // The locale tells the runner that file names are Latin-1, so E9 must reach the game as the
    // UTF-8 pair C3 A9.
    RunResult r = RunCreate(sandbox, body, {"LANG=de_DE.ISO-8859-1"});
    const std::string save = SaveArea(sandbox);
    // a.txt exists in both places and is listed twice, once for each. An empty line marks the end
    // of a search, a find_next after file_find_close, and a pattern without a match.
    const std::string expected = save + "a.txt\n" + save + "b.txt\nassets/a.txt\nassets/c.txt\n\n|\n" + save +
                                 "a.txt\n\n|\nassets/\xC3\xA9t\xC3\xA9.dat\n\n|\n";
    EXPECT_NE(EventLines(r.output).find(expected), std::string::npos) << r.output;
}

TEST(Files, NamesAndFolders) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/only.txt", "bundle");
    // filename_path keeps the final slash and filename_dir drops it. The extension starts at the
    // last dot of the name, so a.b/c.tar.gz gives .gz, and filename_change_ext adds the dot when
    // the new extension lacks one.
    const std::string body =
        Print(Fn("filename_name", {S("a/b\\c.txt")})) + Print(Fn("filename_path", {S("a/b/c.txt")})) +
        Print(Fn("filename_dir", {S("a/b/c.txt")})) + Print(Fn("filename_ext", {S("a.b/c.tar.gz")})) +
        Print(Fn("filename_change_ext", {S("name"), S("txt")})) +
        Print(Fn("filename_change_ext", {S("name.png"), S(".jpg")})) +
        Print(Fn("file_delete", {S("only.txt")})) + Print(Fn("file_copy", {S("only.txt"), S("Copy/One.TXT")})) +
        Print(Fn("file_rename", {S("copy/one.txt"), S("two.txt")})) + Print(Fn("file_exists", {S("two.txt")})) +
        Print(Fn("directory_create", {S("made/deep")})) + Print(Fn("directory_exists", {S("made/deep")})) +
        Print(Fn("execute_program", {S("ls"), S(""), I(0)})) + Print(Fn("parameter_string", {I(1)})) +
        Print(Fn("environment_get_variable", {S("ZV_FILE_TEST")})) + Print(Fn("file_attributes", {S("two.txt"), I(0)}));
    RunResult r = RunCreate(sandbox, body, {"ZV_FILE_TEST=here"});
    // The first 0 is the refused deletion of a bundle file, while the second is file_copy's
    // success. The copy lands in lower case, which is why the rename can find copy/one.txt.
    // Starting a program yields a message and -1, and parameter 1 is the first argument the runner
    // was started with.
    EXPECT_NE(EventLines(r.output).find("c.txt\na/b/\na/b\n.gz\nname.txt\nname.jpg\n0\n0\n1\n1\n1\n1\nCannot execute ls\n-1\n-noaudio\nhere\n0\n"),
              std::string::npos)
        << r.output;
    // The text has come through both the copy and the rename, and the next check shows that the
    // bundle's original outlived the deletion attempt.
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "two.txt"), "bundle");
    EXPECT_EQ(ReadAll(sandbox.Folder() + "/assets/only.txt"), "bundle");
}

}  // namespace

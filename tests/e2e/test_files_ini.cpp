// The INI builtins through the real runner: the exact text a closed document
// gives, reads of missing and non-numeric keys, the flush command, and the
// document still open at game end being written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_game.h"

namespace {

using namespace filegame;
using snippets::EventLines;

std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }

TEST(FilesIni, CloseGivesTheTextReadsFallBackAndTheFlushWritesAtOnce) {
    RunnerSandbox sandbox;
    const std::string body =
        Do("ini_open_from_string", {S("")}) + Do("ini_write_string", {S("s"), S("k"), S("v")}) +
        Print(Fn("ini_close")) + Print(S("<")) + Print(Fn("ini_close")) + Print(S(">")) +
        Do("ini_open_from_string", {S("[a]\r\nk=notnum\r\n")}) + Do("ini_open", {S("")}) +
        Print(Fn("ini_read_real", {S("a"), S("k"), I(7)})) + Print(Fn("ini_read_real", {S("a"), S("none"), I(7)})) +
        Print(Fn("ini_read_string", {S("a"), S("none"), I(12)})) + Print(Fn("ini_key_exists", {S("a"), S("k")})) +
        Print(Fn("ini_section_exists", {S("zz")})) + Do("ini_key_delete", {S("a"), S("k")}) +
        Print(Fn("ini_key_exists", {S("a"), S("k")})) + Do("ini_close") +
        Print(Fn("ini_read_string", {S("a"), S("k"), S("d")})) + Print(S("after")) +
        Do("ini_open", {S("Cfg.ini")}) + Do("ini_write_real", {S("n"), S("x"), Real(2.5)}) +
        Do("ini_write_string", {S("SYSTEM_COMMAND"), S("INI_FILE_FLUSH"), S("NOW")}) +
        Print(Fn("file_exists", {S("cfg.ini")})) + Do("ini_write_string", {S("t"), S("late"), S("1")});
    RunResult r = RunCreate(sandbox, body);
    const std::string lines = EventLines(r.output);
    EXPECT_NE(lines.find("[s]\r\nk=\"v\"\r\n\n<\n\n>\n0\n7\n12\n1\n0\n0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Trying to read from undefined INI file"), std::string::npos) << r.output;
    EXPECT_NE(lines.find("\n\nafter\n1\n"), std::string::npos) << r.output;
    // Written by the flush, then again at game end with the later key.
    const std::string saved = ReadAll(SaveArea(sandbox) + "cfg.ini");
    EXPECT_NE(saved.find("[n]\r\nx=\"2.500000\"\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[t]\r\nlate=\"1\"\r\n"), std::string::npos) << saved;
    // A document opened from a text is never written anywhere.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SaveArea(sandbox)))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace

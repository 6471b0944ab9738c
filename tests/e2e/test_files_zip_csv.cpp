// zip_unzip and load_csv through the real runner, on archives made by
// Python's zipfile module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "file_game.h"

namespace {

using namespace filegame;
using snippets::EventLines;

// Runs a Python snippet that writes an archive at the path.
bool MakeArchive(const std::string& path, const std::string& entries) {
    // The entries text sits inside a single-quoted shell argument, so it may use double quotes but
    // no single quote. Each statement in it must end in a newline, because z.close() follows
    // directly. The path reaches Python as sys.argv[1].
    const std::string command = "python3 -c 'import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],\"w\")\n" + entries +
                                "z.close()' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

TEST(FilesZipCsv, UnzipLowersNamesAndExtractsBundleArchivesIntoTheSaveArea) {
    RunnerSandbox sandbox;
    // ZipFile does not create missing folders, so assets has to exist before MakeArchive writes
    // into it.
    sandbox.WriteFile("assets/placeholder", "");
    ASSERT_TRUE(MakeArchive(sandbox.Folder() + "/assets/pack.zip",
                            "z.writestr(\"Dir/\",\"\")\nz.writestr(\"Dir/File.TXT\",\"hello\")\n"
                            "z.writestr(\"empty.txt\",\"\")\n"));
    sandbox.WriteFile("assets/table.csv", "a,\"b,c\",d\n1,2,3\n");
    const std::string body = Print(Fn("zip_unzip", {S("pack.zip"), S("Out")})) +
                             Print(Fn("zip_unzip", {S("missing.zip"), S("out")})) +
                             Set("g", Fn("load_csv", {S("table.csv")})) + Print(Fn("ds_grid_width", {G("g")})) +
                             Print(Fn("ds_grid_get", {G("g"), I(1), I(0)})) + Print(Fn("load_csv", {I(5)})) +
                             Print(Fn("load_csv", {S("none.csv")}));
    RunResult r = RunCreate(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // Both the requested folder "Out" and the entry "Dir/File.TXT" are looked up in lower case.
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "out/dir/file.txt"), "hello");
    EXPECT_NE(r.output.find("Unable to open missing.zip for decompression"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("load_csv - parameter should be a filename"), std::string::npos) << r.output;
    EXPECT_NE(EventLines(r.output).find("3\n"), std::string::npos) << r.output;
    // The 0 is the missing archive's result, 3 the grid's width; the quoted comma stays inside
    // cell (1, 0).
    EXPECT_NE(r.output.find("\n0\n3\nb,c\n"), std::string::npos) << r.output;
    // A number as the file name and an absent file both give -1, with no line printed between
    // them.
    EXPECT_NE(r.output.find("\n-1\n-1\n"), std::string::npos) << r.output;
}

}  // namespace

// Games that attack the save area, run as an unprivileged account: folder
// links planted inside it that lead outside, a save area the account cannot
// write to, and archives that would fill the disk.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "file_game.h"
#include "hostile_support.h"

namespace {

using namespace filegame;
using hostile::Listing;
using hostile::OpenFolder;
using snippets::EventLines;

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// A layer-era game (the GIF builtins exist only there) whose one instance
// runs body in its Create event, then ends.
RunResult PlayAsNobody(RunnerSandbox& sandbox, const std::string& body, int seconds = 60) {
    zvtools::DataFileWriter w;
    CreateGame(w, body);
    w.Header().majorVersion = 2;
    w.Header().windowWidth = 64;
    w.Header().windowHeight = 48;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, seconds);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(hostile::SanitizerSpoke(r.errors)) << r.errors;
    return r;
}

// The save area of the game, made before the run and handed to the account.
std::string MakeSaveArea(const RunnerSandbox& sandbox) {
    const std::string area = SaveArea(sandbox);
    std::filesystem::create_directories(area);
    hostile::GiveToNobody(sandbox.Home());
    return area;
}

// A game that has set up a surface, a sprite, a buffer and a map.
std::string Materials() {
    return Set("s", Fn("surface_create", {I(32), I(16)})) + Do("surface_set_target", {G("s")}) +
           Do("draw_clear", {I(255)}) + Do("surface_reset_target") +
           Set("spr", Fn("sprite_create_from_surface", {G("s"), I(0), I(0), I(8), I(4), I(0), I(0), I(0), I(0)})) +
           Set("b", Fn("buffer_create", {I(4), I(1), I(1)})) + Do("buffer_write", {G("b"), I(1), I(65)}) +
           Set("m", Fn("ds_map_create")) + Do("ds_map_add", {G("m"), S("k"), I(1)});
}

// Every writer of the save area, each with a name inside the folder given.
const char* const kWritten[] = {"screen.png", "part.png",  "surface.png", "surfacepart.png", "sprite.png",
                                "strip.png",  "rec.gif",   "game.sav",    "buffer.bin",      "map.dat"};
std::string EveryWriter(const std::string& folder) {
    return Do("screen_save", {S(folder + "screen.png")}) +
           Do("screen_save_part", {S(folder + "part.png"), I(0), I(0), I(4), I(4)}) +
           Do("surface_save", {G("s"), S(folder + "surface.png")}) +
           Do("surface_save_part", {G("s"), S(folder + "surfacepart.png"), I(0), I(0), I(2), I(2)}) +
           Do("sprite_save", {G("spr"), I(0), S(folder + "sprite.png")}) +
           Do("sprite_save_strip", {G("spr"), S(folder + "strip.png")}) +
           Set("g", Fn("gif_open", {I(32), I(16)})) + Do("gif_add_surface", {G("g"), G("s"), I(5)}) +
           Do("gif_save", {G("g"), S(folder + "rec.gif")}) + Do("game_save", {S(folder + "game.sav")}) +
           Do("buffer_save", {G("b"), S(folder + "buffer.bin")}) +
           Do("ds_map_secure_save", {G("m"), S(folder + "map.dat")});
}

// INI files are written when they are closed, without a line of their own.
std::string IniWrite(const std::string& folder) {
    return Do("ini_open", {S(folder + "x.ini")}) + Do("ini_write_string", {S("s"), S("k"), S("v")}) + Do("ini_close");
}

// Every reader, each printing what it answered.
std::string EveryReader(const std::string& folder) {
    return Print(Fn("file_text_open_read", {S(folder + "in.txt")})) +
           Print(Fn("sprite_add", {S(folder + "in.png"), I(1), I(0), I(0), I(0), I(0)})) +
           Print(Fn("buffer_load", {S(folder + "in.bin")})) + Print(Fn("ds_map_secure_load", {S(folder + "map.dat")})) +
           Print(Fn("file_exists", {S(folder + "in.txt")}));
}

// A folder link planted inside the save area that points outside: no writer
// puts anything there, no reader takes anything from there, and the same
// calls with a real folder of the save area work (so the refusal is the
// link's, not the names').
TEST(HostileSaves, FolderLinksInsideTheSaveAreaLeadNowhere) {
    RunnerSandbox sandbox;
    std::string why;
    if (!hostile::RunAsNobody(sandbox, &why)) GTEST_SKIP() << why;
    OpenFolder outside("hostile_outside");
    WriteFileAt(outside.Path() + "/in.txt", "outside\n");
    WriteFileAt(outside.Path() + "/in.bin", "outside");
    hostile::GiveToNobody(outside.Path());
    const std::set<std::string> before = Listing(outside.Path());
    const std::string area = MakeSaveArea(sandbox);
    ASSERT_EQ(symlink(outside.Path().c_str(), (area + "link").c_str()), 0);
    std::filesystem::create_directories(area + "real");
    hostile::GiveToNobody(area);

    const std::string body = Materials() + EveryWriter("link/") + IniWrite("link/") + Print(S("readers")) +
                             EveryReader("link/") + EveryWriter("real/") + IniWrite("real/") + Print(S("done"));
    const RunResult r = PlayAsNobody(sandbox, body);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output << r.errors;
    EXPECT_EQ(Listing(outside.Path()), before) << "a save led out of the save area through the link\n" << r.output;
    // Each refused write says so once.
    const std::string writes = r.output.substr(0, r.output.find("readers\n"));
    for (const char* name : kWritten)
        EXPECT_EQ(Count(writes, "link/" + std::string(name)), 1u) << name << "\n" << writes;
    std::string answers;  // the readers' answers, without their error lines
    for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
        end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        if (r.output.compare(at, 8, "ERROR!!!") != 0) answers += r.output.substr(at, end - at) + "\n";
    }
    EXPECT_NE(answers.find("readers\n-1\n-1\n-1\n-1\n0\n"), std::string::npos)
        << "a reader took a file from outside\n" << r.output;
    for (const char* name : kWritten)
        EXPECT_TRUE(std::filesystem::exists(area + "real/" + name)) << name << "\n" << r.output;
    EXPECT_TRUE(std::filesystem::exists(area + "real/x.ini")) << r.output;
    EXPECT_EQ(Count(r.output.substr(r.output.find("readers\n")), "real/"), 0u) << "a good save was reported\n"
                                                                              << r.output;
}

// The other loaders through the same kind of link: a saved game, an INI
// file, a binary file, buffer loads into a buffer, a copy's source, a CSV
// grid, a replaced sprite image, and the folders behind the link. Each
// answers as for a missing file; the same files in the save area itself load.
std::string EveryOtherLoader(const std::string& folder) {
    return Do("game_load", {S(folder + "game.sav")}) + Do("ini_open", {S(folder + "in.ini")}) +
           Print(Fn("ini_read_string", {S("s"), S("k"), S("none")})) + Do("ini_close") +
           Print(Fn("file_bin_open", {S(folder + "in.bin"), I(0)})) +
           Set("lb", Fn("buffer_create", {I(8), I(1), I(1)})) +
           Do("buffer_load_ext", {G("lb"), S(folder + "in.bin"), I(0)}) +
           Do("buffer_load_partial", {G("lb"), S(folder + "in.bin"), I(1), I(2), I(4)}) +
           Print(Fn("buffer_peek", {G("lb"), I(0), I(1)})) + Print(Fn("buffer_peek", {G("lb"), I(4), I(1)})) +
           Print(Fn("file_copy", {S(folder + "in.txt"), S("copied.txt")})) +
           Print(Fn("load_csv", {S(folder + "in.csv")})) +
           Print(Fn("sprite_replace", {G("spr"), S(folder + "in.png"), I(1), I(0), I(0), I(0), I(0)})) +
           Print(Fn("directory_exists", {S(folder + "sub")}));
}

TEST(HostileSaves, LoadersThroughAFolderLinkTakeNothingFromOutside) {
    RunnerSandbox sandbox;
    std::string why;
    if (!hostile::RunAsNobody(sandbox, &why)) GTEST_SKIP() << why;
    OpenFolder outside("hostile_loads");
    const std::string area = MakeSaveArea(sandbox);
    const std::pair<const char*, std::string> files[] = {
        {"game.sav", "not a saved game"}, {"in.ini", "[s]\nk=found\n"}, {"in.bin", "ABCDEFGH"},
        {"in.txt", "text\n"},              {"in.csv", "a,b,c\n"},          {"in.png", hostile::GreyPng(4, 4)}};
    std::filesystem::create_directories(outside.Path() + "/sub");
    std::filesystem::create_directories(area + "real/sub");
    for (const auto& file : files) {
        WriteFileAt(outside.Path() + "/" + file.first, file.second);
        WriteFileAt(area + "real/" + file.first, file.second);
    }
    ASSERT_EQ(symlink(outside.Path().c_str(), (area + "link").c_str()), 0);
    hostile::GiveToNobody(area);
    hostile::GiveToNobody(outside.Path());
    const std::set<std::string> before = Listing(outside.Path());

    const std::string body = Materials() + Print(S("through the link")) + EveryOtherLoader("link/") +
                             Print(S("in the save area")) + EveryOtherLoader("real/") + Print(S("done"));
    const RunResult r = PlayAsNobody(sandbox, body);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output << r.errors;
    EXPECT_EQ(Listing(outside.Path()), before) << r.output;
    // The answers, after the loaders' own lines, each as for a missing file
    // through the link; the saved game is refused when it is asked for.
    EXPECT_NE(r.output.find("through the link\nWARNING: Game load failed,  not found\nnone\n"
                            "Error opening binary file link/in.bin\n-1\n0\n0\n"
                            "Unable to open source file link/in.txt\n-1\n-1\n0\n0\n"
                            "in the save area\nfound\n1\n65\n66\n0\n0\n1\n1\ndone\n"),
              std::string::npos)
        << r.output;
}

// The background builtins of the older games through the same kind of link.
TEST(HostileSaves, FolderLinksInsideTheSaveAreaLeadNowhereForBackgrounds) {
    RunnerSandbox sandbox;
    std::string why;
    if (!hostile::RunAsNobody(sandbox, &why)) GTEST_SKIP() << why;
    OpenFolder outside("hostile_outside");
    const std::string area = MakeSaveArea(sandbox);
    WriteFileAt(outside.Path() + "/in.png", hostile::GreyPng(4, 4));
    WriteFileAt(area + "in.png", hostile::GreyPng(4, 4));
    ASSERT_EQ(symlink(outside.Path().c_str(), (area + "link").c_str()), 0);
    hostile::GiveToNobody(area);
    hostile::GiveToNobody(outside.Path());
    const std::set<std::string> before = Listing(outside.Path());
    const std::string body = Set("bg", Fn("background_create_color", {I(8), I(8), I(255)})) +
                             Do("background_save", {G("bg"), S("link/bg.png")}) + Print(S("readers")) +
                             Print(Fn("background_add", {S("link/in.png"), I(0), I(0)})) +
                             Print(Fn("background_exists", {Fn("background_add", {S("in.png"), I(0), I(0)})})) +
                             Print(S("done"));
    zvtools::DataFileWriter w;
    CreateGame(w, body);
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless", "-noaudio"}, 60);
    ASSERT_FALSE(r.timedOut);
    EXPECT_FALSE(hostile::SanitizerSpoke(r.errors)) << r.errors;
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output << r.errors;
    EXPECT_EQ(Listing(outside.Path()), before) << "a save led out of the save area through the link\n" << r.output;
    EXPECT_EQ(Count(r.output, "link/bg.png"), 1u) << r.output;
    // The image read through the link is refused; the same image read
    // from the save area itself loads.
    EXPECT_NE(r.output.find("readers\n-1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n1\ndone\n"), std::string::npos) << r.output;
}

// The folder of partial saves replaced by a link that leads outside: no
// partial file is made there, not even for a moment, and the save fails
// with its line.
TEST(HostileSaves, ALinkInPlaceOfThePartialSaveFolderIsNotFollowed) {
    RunnerSandbox sandbox;
    std::string why;
    if (!hostile::RunAsNobody(sandbox, &why)) GTEST_SKIP() << why;
    OpenFolder outside("hostile_partials");
    const std::string area = MakeSaveArea(sandbox);
    ASSERT_EQ(symlink(outside.Path().c_str(), (area + ".vuziri-tmp").c_str()), 0);
    hostile::GiveToNobody(area);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outside.Path().c_str(), IN_CREATE), 0);

    const RunResult r = PlayAsNobody(sandbox, Set("b", Fn("buffer_create", {I(4), I(1), I(1)})) +
                                                  Do("buffer_save", {G("b"), S("kept.bin")}) + Print(S("done")));
    char events[4096];
    const ssize_t seen = read(watch, events, sizeof events);
    close(watch);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output << r.errors;
    EXPECT_LE(seen, 0) << "a partial file was made outside the save area";
    EXPECT_TRUE(Listing(outside.Path()).empty());
    EXPECT_NE(r.output.find("buffer_save: unable to write kept.bin; nothing saved\n"), std::string::npos) << r.output;
}

// A save area the account may not write to: every writer says so in one
// line, and the files already there stay as they were.
TEST(HostileSaves, WritesIntoAReadOnlySaveAreaSayTheyFailed) {
    RunnerSandbox sandbox;
    std::string why;
    if (!hostile::RunAsNobody(sandbox, &why)) GTEST_SKIP() << why;
    if (geteuid() != 0) GTEST_SKIP() << "a read-only folder stops only an account that is not root; run as root to "
                                        "hand the game to an unprivileged one";
    const std::string area = MakeSaveArea(sandbox);
    WriteFileAt(area + "buffer.bin", "old");
    // Owned by root, open to read only: the game's account cannot write.
    ASSERT_EQ(chown(area.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(area.c_str(), 0555), 0);
    const RunResult r =
        PlayAsNobody(sandbox, Set("b", Fn("buffer_create", {I(4), I(1), I(1)})) +
                                  Do("buffer_write", {G("b"), I(1), I(65)}) + Do("buffer_save", {G("b"), S("buffer.bin")}) +
                                  Do("screen_save", {S("screen.png")}) + Do("highscore_add", {S("ann"), I(5)}) +
                                  Print(S("done")));
    chmod(area.c_str(), 0755);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output << r.errors;
    EXPECT_NE(r.output.find("buffer_save: unable to write buffer.bin; nothing saved\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[write_png_file] File screen.png could not be written\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("unable to write the highscore table hiscore.dat; nothing saved\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(ReadAll(area + "buffer.bin"), "old");
    EXPECT_EQ(Listing(area), std::set<std::string>{"buffer.bin"}) << "something partial was left";
}

// Runs a Python snippet that writes an archive at the path.
bool MakeArchive(const std::string& path, const std::string& entries) {
    const std::string command = "python3 -c 'import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],\"w\",zipfile.ZIP_DEFLATED)\n" +
                                entries + "z.close()' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// Archives that would unpack more than the caps allow are refused whole:
// zip_unzip answers 0, says so, and writes nothing. An empty entry that is
// not a folder becomes an empty file.
TEST(HostileSaves, ArchiveBombsAreRefusedWholeAndEmptyEntriesBecomeEmptyFiles) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/placeholder", "");
    std::string why;
    if (!hostile::RunAsNobody(sandbox, &why)) GTEST_SKIP() << why;
    const std::string assets = sandbox.Folder() + "/assets/";
    ASSERT_TRUE(MakeArchive(assets + "sizes.zip",
                            "for i in range(3): z.writestr(\"big%d.bin\" % i, bytes(200 << 20))\n"));
    ASSERT_TRUE(MakeArchive(assets + "count.zip", "for i in range(16385): z.writestr(\"f%d\" % i, b\"\")\n"));
    ASSERT_TRUE(MakeArchive(assets + "fine.zip",
                            "z.writestr(\"Empty.txt\", b\"\")\nz.writestr(\"sub/\", b\"\")\n"
                            "z.writestr(\"sub/one.txt\", b\"1\")\n"));
    for (const char* name : {"sizes.zip", "count.zip", "fine.zip"}) chmod((assets + name).c_str(), 0644);
    const std::string area = MakeSaveArea(sandbox);

    const RunResult r = PlayAsNobody(sandbox, Print(Fn("zip_unzip", {S("sizes.zip"), S("sizes")})) +
                                                  Print(Fn("zip_unzip", {S("count.zip"), S("count")})) +
                                                  Print(Fn("zip_unzip", {S("fine.zip"), S("fine")})) + Print(S("done")));
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output << r.errors;
    EXPECT_NE(r.output.find("UNZIP: sizes.zip holds 3 entries of 629145600 bytes, over the limit of 16384 entries or "
                            "536870912 bytes; nothing unpacked\n0\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("UNZIP: count.zip holds 16385 entries of 0 bytes, over the limit of 16384 entries or "
                            "536870912 bytes; nothing unpacked\n0\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n3\ndone\n"), std::string::npos) << r.output;
    EXPECT_EQ(Listing(area),
              (std::set<std::string>{".vuziri-tmp", "fine", "fine/empty.txt", "fine/sub", "fine/sub/one.txt"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(area + "fine/empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(area + "fine/empty.txt"), 0u);
}

}  // namespace

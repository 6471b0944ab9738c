// The platform builtin family through the real runner, without a player:
// virtual keys, URLs reaching the opener as its arguments, analytics
// parameters, the GUI size, the header's constants, digests of files,
// cloud request ids, the achievement cache file across a run, and the
// misuse each builtin reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "file_game.h"

namespace {

using namespace filegame;
using snippets::EventLines;

// One object whose Create event runs body and ends the game; layer mode
// (header word 11 = 2) puts the instance on an instance layer.
RunResult RunGame(RunnerSandbox& sandbox, const std::string& body, bool layerMode = false,
                  const std::vector<std::string>& environment = {}) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = layerMode ? 2 : 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_platform";
    // The call that ends the game follows the body in the same event, so a body stopped by a
    // runtime error never reaches it, and anything the body prints comes before it.
    o.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_platform_Create_0", body + Do("game_end"))}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    if (layerMode) {
        // The layer has to list the same id that Placed gave the instance above, 100001, or the
        // instance would not be on it. An id changed in one place must be changed in the other.
        room.entryVersion = 2;
        zvtools::RoomLayerEntry layer;
        layer.name = std::string("Instances");
        layer.id = 1;
        layer.depth = 0;
        layer.instanceIds = {100001};
        room.layers = {layer};
    }
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a RunResult. After a failed write the run still takes place, and the
    // test is already marked as failed.
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, 30, environment);
    EXPECT_FALSE(r.timedOut);
    // A sanitizer report on the error stream fails the test here, even for callers that never look
    // at the exit status.
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

// A fake opener: appends each argument it gets, one per line, to a log.
std::string FakeOpener(const RunnerSandbox& sandbox, const std::string& log) {
    const std::string path = sandbox.Folder() + "/fake_opener.sh";
    // The quoted "$@" keeps an argument with spaces on one line, and >> lets several launches
    // share one log. The log path stands between single quotes in the script, so it must not
    // contain one itself.
    WriteFileAt(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
    // The script needs its execute permission to be started as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The opener is not waited for: its log is read once it holds n lines.
std::string WaitForLines(const std::string& path, size_t n) {
    // Polls up to 200 times with 25 ms between reads, about 5 seconds in all. When the lines never
    // come it returns whatever was read last, so the caller's own checks fail and show that text.
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text = ReadAll(path);
        size_t lines = 0;
        // Counting line ends instead of text means a line still being written is not taken as
        // complete.
        for (char c : text) lines += c == '\n';
        if (lines >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return text;
}

// Handles start at 1 and the table holds 128 keys. The first add prints 1, the loop adds 127 more
// without printing, and the next add finds no room and prints -1. Once handle 1 is deleted, the
// last add prints 1 again, which shows that a freed slot is reused.
TEST(PlatformBuiltins, VirtualKeysFillTheTableThenAnswerMinusOne) {
    RunnerSandbox sandbox;
    std::string body = Print(Fn("virtual_key_add", {I(10), I(20), I(30), I(40), I(65)}));
    for (int i = 1; i < 128; ++i) body += Do("virtual_key_add", {I(i), I(0), I(8), I(8), I(66)});
    body += Print(Fn("virtual_key_add", {I(0), I(0), I(1), I(1), I(67)}));
    body += Do("virtual_key_hide", {I(1)}) + Do("virtual_key_delete", {I(1)});
    body += Print(Fn("virtual_key_add", {I(0), I(0), I(1), I(1), I(67)}));
    RunResult r = RunGame(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(EventLines(r.output).find("1\n-1\n1\n"), std::string::npos) << r.output;
}

TEST(PlatformBuiltins, UrlsReachTheOpenerAsArgumentsAndFilesAsFileUrls) {
    RunnerSandbox sandbox;
    const std::string log = sandbox.Folder() + "/opened.log";
    const std::string opener = FakeOpener(sandbox, log);
    sandbox.WriteFile("assets/readme.txt", "bundle");
    // The save area is filled before the game has ever run, so its folder must be made first.
    std::filesystem::create_directories(SaveArea(sandbox));
    // The space in the name is deliberate: it must come back as %20 in the URL checked below.
    WriteFileAt(SaveArea(sandbox) + "notes one.txt", "save");
    // Two targets carry a scheme and must arrive unchanged. The other two have no colon and name
    // files, one in the bundle and one in the save area, so they must be turned into file URLs.
    // All four calls come before the printed word, which shows that none of them stopped the
    // event.
    const std::string body = Do("url_open", {S("https://a/b")}) + Do("url_open_ext", {S("mailto:x@y"), S("_blank")}) +
                             Do("url_open", {S("readme.txt")}) + Do("url_open_full", {S("notes one.txt"), S(""), S("")}) +
                             Print(S("opened"));
    RunResult r = RunGame(sandbox, body, false, {"ZV_URL_OPENER=" + opener});
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(EventLines(r.output).find("opened\n"), std::string::npos) << r.output;
    // One line is expected for each of the four opens. The game may have exited before the last
    // opener writes its line, hence the wait.
    const std::string opened = WaitForLines(log, 4);
    EXPECT_NE(opened.find("https://a/b\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("mailto:x@y\n"), std::string::npos) << opened;
    // Files open as "file://" and their absolute path, percent-encoded.
    const std::string bundleUrl = "file://" + std::filesystem::canonical(sandbox.Folder()).string() + "/assets/readme.txt\n";
    EXPECT_NE(opened.find(bundleUrl), std::string::npos) << opened;
    EXPECT_NE(opened.find("/.config/Project/notes%20one.txt\n"), std::string::npos) << opened;
    // A path that begins at the root would mean that the folder in front of .config was lost; the
    // check above looks only at the tail and would not notice.
    EXPECT_EQ(opened.find("file:///.config"), std::string::npos) << opened;
}

// Each misuse is a runtime error that ends the game: one game per case.
TEST(PlatformBuiltins, MisuseIsReportedWithItsMessage) {
    // Each message is searched for as a substring, so a case may give only its beginning. Handles
    // 0 and 129 lie just outside the valid range of 1 to 128.
    const struct {
        const char* name;
        std::string body;
        const char* message;
    } cases[] = {
        {"virtual key handle 0", Do("virtual_key_show", {I(0)}), "Illegal virtual key handle"},
        {"virtual key handle above the table", Do("virtual_key_delete", {I(129)}), "Illegal virtual key handle"},
        {"a name without ':' that names no file", Do("url_open", {S("nothing.html")}),
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"a drive letter names a file", Do("url_open", {S("C:nothing.html")}), "Protocol missing from URL."},
        {"the file scheme in capitals", Do("url_open", {S("FILE:/etc/passwd")}), "file URI protocol not support."},
        {"a URL that is a number", Do("url_open", {I(5)}), "Illegal argument type"},
        {"an advertising slot of 5", Do("ads_move", {I(0), I(0), I(5)}), "Illegal advertising slot number"},
        {"an achievement post of two strings", Do("achievement_post", {S("a"), S("b")}), "Illegal argument type"},
        {"an achievement post of one argument", Do("achievement_post", {S("a")}), "Illegal argument count"},
        {"a cloud save of two numbers", Do("cloud_string_save", {I(1), I(2)}), "Illegal argument type"},
    };
    for (const auto& c : cases) {
        // A new sandbox for each case means a log left by one case cannot be blamed on the next.
        RunnerSandbox sandbox;
        const std::string log = sandbox.Folder() + "/opened.log";
        RunResult r = RunGame(sandbox, c.body + Print(S("went on")), false, {"ZV_URL_OPENER=" + FakeOpener(sandbox, log)});
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
        // The error must stop the event at the faulty call, before the print that follows it.
        EXPECT_EQ(r.output.find("went on"), std::string::npos) << c.name << "\n" << r.output;
        // The opener runs on its own after the game, so one launched by mistake gets a moment to
        // write its log before the check that no log exists.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(std::filesystem::exists(log)) << c.name << " opened " << ReadAll(log);
    }
}

TEST(PlatformBuiltins, AnalyticsPairsWindowsPhoneLinesAndFixedAnswers) {
    RunnerSandbox sandbox;
    const std::string body =
        Do("analytics_event_ext", {S("ev"), S("score"), I(3), S("left over")}) + Print(S("one pair")) +
        Do("analytics_event_ext", {S("ev"), I(1), I(2)}) + Print(S("after malformed")) +
        Do("winphone_tile_title", {S("t")}) + Do("winphone_tile_back_content", {I(1)}) +
        Do("winphone_tile_cycle_images", {S("a.png"), S("b.png")}) + Do("achievement_event", {S("e")}) +
        Print(Fn("url_get_domain")) + Print(Fn("os_get_region")) + Print(Fn("window_has_focus")) +
        Print(Fn("vor_aroziv_restarted")) + Print(Fn("os_is_network_connected")) + Print(Fn("Zuvo_GetPlatform")) +
        Print(Fn("code_is_compiled")) + Print(Fn("achievement_available")) + Print(Fn("xboxone_get_user_count")) +
        Print(Fn("psn_default_user_name"));
    RunResult r = RunGame(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The text is matched as one block, so order counts too. The unpaired "left over" gives no
    // message before "one pair", while the pair 1, 2 is malformed because its first half is not a
    // string. The number passed to winphone_tile_back_content brings the argument message in place
    // of the platform one. The last ten values answer the ten printed calls in order, from
    // localhost for url_get_domain to -1 for psn_default_user_name.
    const std::string expected =
        "one pair\n"
        "ERROR!!! :: malformed analytics parameter must be string, number pair\n"
        "after malformed\n"
        "Windows Phone functionality not supported on this platform\n"
        "incorrect arguments to winphone_tile_back_content( content )\n"
        "Windows Phone functionality not supported on this platform\n"
        "Calling F_Zuvo_AchievementEvent\n"
        "localhost\nus\n1\n0\n1\n6\n1\n0\n-1\n-1\n";
    EXPECT_NE(EventLines(r.output).find(expected), std::string::npos) << r.output;
}

TEST(PlatformBuiltins, TheGuiFollowsTheWindowUntilASizeIsSet) {
    RunnerSandbox sandbox;
    const std::string body =
        Print(Fn("window_get_width")) + Print(Fn("display_get_gui_width")) +
        Do("display_set_gui_size", {I(320), I(200)}) + Print(Fn("display_get_gui_width")) +
        Print(Fn("display_get_gui_height")) + Do("display_set_gui_maximise", {I(2), I(2)}) +
        Print(Fn("display_get_gui_width")) + Print(Fn("device_mouse_raw_x", {I(10)})) +
        Print(Fn("device_mouse_x_to_gui", {I(0)})) + Print(Fn("device_mouse_raw_x", {I(0)})) +
        Print(Fn("os_is_paused")) + Print(Fn("array_length_1d", {Fn("application_get_position")}));
    RunResult r = RunGame(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::string lines = EventLines(r.output);
    std::vector<std::string> v;
    // Cuts the output at each line end; text after the last line end is dropped. The resulting
    // indices follow the order of the prints in the body, so a print added in the middle shifts
    // the checks below.
    for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
        v.push_back(lines.substr(at, end - at));
    }
    // Ten values are printed and indices 0 to 9 are read below, so a shorter output must stop the
    // test here.
    ASSERT_GE(v.size(), 10u) << r.output;
    const std::string window = v[0];
    // If the window happened to be 320 wide, the later checks could not tell the set size from the
    // window's own width.
    EXPECT_NE(window, "320");
    EXPECT_EQ(v[1], window) << "no size set: the window's width";
    EXPECT_EQ(v[2], "320");
    EXPECT_EQ(v[3], "200");
    // The earlier size of 320 no longer applies, and the factors of 2 passed to the call do not
    // change the reported width.
    EXPECT_EQ(v[4], window) << "maximised: the window's width again";
    EXPECT_EQ(v[5], "0") << "device 10 has no raw position";
    EXPECT_EQ(v[6], v[7]) << "the identity matrix keeps the raw position";
    EXPECT_EQ(v[8], "0") << "nothing asked for a pause";
    EXPECT_EQ(v[9], "4") << "left, top, right and bottom";
}

TEST(PlatformBuiltins, TheHeaderChoosesBetweenOsPspAndTheKeyboardConstants) {
    // The constants are looked up by name at run time, so a name the runner does not offer prints
    // -1. The first two lookups depend on the header, while the other four must give the same
    // numbers in both runs.
    const std::string body = Print(Fn("asset_get_index", {S("kbv_type_url")})) +
                             Print(Fn("asset_get_index", {S("kbv_autocapitalize_characters")})) +
                             Print(Fn("asset_get_index", {S("os_linux")})) +
                             Print(Fn("asset_get_index", {S("os_amazon")})) +
                             Print(Fn("asset_get_index", {S("os_llvm_linux")})) +
                             Print(Fn("asset_get_index", {S("achievement_stat_event")}));
    {
        RunnerSandbox sandbox;
        RunResult r = RunGame(sandbox, Print(Fn("asset_get_index", {S("os_psp")})) + body, true);
        EXPECT_EQ(r.exitStatus, 0) << r.output;
        // With the layer header os_psp is unknown and the two keyboard constants are 2 and 3.
        EXPECT_NE(EventLines(r.output).find("-1\n2\n3\n6\n19\n65542\n1015\n"), std::string::npos) << r.output;
    }
    {
        RunnerSandbox sandbox;
        RunResult r = RunGame(sandbox, Print(Fn("asset_get_index", {S("os_psp")})) + body, false);
        EXPECT_EQ(r.exitStatus, 0) << r.output;
        // With the older header it is the reverse: os_psp is 2 and both keyboard names give -1.
        // The remaining four numbers repeat those of the first run.
        EXPECT_NE(EventLines(r.output).find("2\n-1\n-1\n6\n19\n65542\n1015\n"), std::string::npos) << r.output;
    }
}

TEST(PlatformBuiltins, FileDigestsPreferTheSaveAreaAndAMissingFileGivesNoText) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/both.txt", "from the bundle");
    sandbox.WriteFile("assets/bundle_only.txt", "abc");
    std::filesystem::create_directories(SaveArea(sandbox));
    // The two files named both.txt differ in content, so the digest shows which one was read. The
    // save area copy holds "abc", whose MD5 and SHA-1 are well-known test values.
    WriteFileAt(SaveArea(sandbox) + "both.txt", "abc");
    const std::string body = Print(Fn("md5_file", {S("both.txt")})) + Print(Fn("sha1_file", {S("both.txt")})) +
                             Print(Fn("md5_file", {S("bundle_only.txt")})) +
                             Print(Fn("string_length", {Fn("md5_file", {S("missing.txt")})})) +
                             Print(Fn("md5_string_utf8", {S("abc")}));
    RunResult r = RunGame(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The same MD5 appears three times: for the save area copy, for the file found only in the
    // bundle, and for the string "abc" itself. The 0 is the length of the text returned for the
    // missing file.
    EXPECT_NE(EventLines(r.output).find("900150983cd24fb0d6963f7d28e17f72\n"
                                        "a9993e364706816aba3e25717850c26c9cd0d89d\n"
                                        "900150983cd24fb0d6963f7d28e17f72\n0\n"
                                        "900150983cd24fb0d6963f7d28e17f72\n"),
              std::string::npos)
        << r.output;
}

TEST(PlatformBuiltins, CloudRequestsTakeSuccessiveIdsAndAMissingFileIsReported) {
    RunnerSandbox sandbox;
    const std::string body = Print(Fn("cloud_string_save", {S("data"), S("desc")})) +
                             Print(Fn("cloud_synchronise")) + Print(Fn("cloud_file_save", {S("gone.txt"), S("d")}));
    RunResult r = RunGame(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::string lines = EventLines(r.output);
    // The first id is not fixed, so it is read from the output and the rest is checked relative to
    // it.
    const size_t first = lines.find_first_of("0123456789");
    ASSERT_NE(first, std::string::npos) << r.output;
    const int id = std::stoi(lines.substr(first));
    // If the first id were 5, the text sought would be 5, then 6, then the error line, then 0. The
    // failed file save answers 0 and not a third id.
    EXPECT_NE(lines.find(std::to_string(id) + "\n" + std::to_string(id + 1) +
                         "\nERROR!!! :: Failed to open file: gone.txt\n0\n"),
              std::string::npos)
        << r.output;
}

TEST(PlatformBuiltins, TheAchievementCacheFileSurvivesARunUnchanged) {
    RunnerSandbox sandbox;
    // The explicit length is needed because the data holds zero bytes, at the first of which a
    // plain C string would end; it must be changed together with the bytes. The literal is split
    // before "ach" because a and c are hex digits and would otherwise be read as part of the \x00
    // escape.
    const std::string cache("\x01\x00\x00\x00hi\x00\x07\x00\x00\x00\x02\x00\x00\x00" "ach\x00\x00\x00\x48\x42", 23);
    std::filesystem::create_directories(SaveArea(sandbox));
    WriteFileAt(SaveArea(sandbox) + "playerachievementcache.dat", cache);
    RunResult r = RunGame(sandbox, Print(Fn("achievement_available")));
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The whole content is compared byte for byte, so this holds whether the run leaves the file
    // alone or writes it again.
    EXPECT_EQ(ReadAll(SaveArea(sandbox) + "playerachievementcache.dat"), cache);
    // Nothing is posted while no service is available.
    EXPECT_EQ(r.output.find("Post "), std::string::npos) << r.output;
}

TEST(PlatformBuiltins, OsTypeIsReadOnly) {
    RunnerSandbox sandbox;
    // The body prints the value, tries to store 3 in it, and prints it again.
    const std::string body = ".var builtin os_type\n" + Print("push.v self.os_type\n") + I(3) +
                             "pop.v.v self.os_type\n" + Print("push.v self.os_type\n");
    RunResult r = RunGame(sandbox, body);
    const std::string lines = EventLines(r.output);
    // A reverse search limited to position 0 tests whether the output starts with this text. The
    // value 6 is also what os_linux gives in the constants test above.
    EXPECT_EQ(lines.rfind("6\n", 0), 0u) << r.output;
    // If the store had worked, the second print would show 3.
    EXPECT_EQ(lines.find("3\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Variable set failed os_type - read only variable?"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// A game of one Create event that prints a line and ends, as bytes.
std::string PrintingGame(const std::string& line) {
    zvtools::DataFileWriter w;
    CreateGame(w, Print(S(line)));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    // Building the string from the iterator range keeps the zero bytes of the data file.
    return std::string(bytes.begin(), bytes.end());
}

// The shipped game wins over a file of the same name in the save area, so
// a download never stands in for a game the player was given.
TEST(PlatformBuiltins, RunningAnotherGameTakesTheBundlesFileFirst) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/second.unx", PrintingGame("the shipped game"));
    std::filesystem::create_directories(SaveArea(sandbox));
    // Both games have the same file name and differ only in the line they print, so the output
    // tells which one was started.
    WriteFileAt(SaveArea(sandbox) + "second.unx", PrintingGame("a downloaded game"));
    // Only the first pass launches: the pass that returns to this game is a
    // restarted one.
    const std::string body = Set("restarted", Fn("vor_aroziv_restarted")) + Print(G("restarted")) +
                             snippets::When("global.restarted", 0,
                                            Do("vor_aroziv_run", {S("second.unx"), S("save.dat"), I(0), I(0)}), "first");
    RunResult r = RunGame(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The first line must be 0: on its first pass the launching game does not count as restarted.
    EXPECT_EQ(EventLines(r.output).find("0\n"), 0u) << r.output;
    EXPECT_NE(r.output.find("Launching game from vor_aroziv_run..\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the shipped game\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("a downloaded game"), std::string::npos) << r.output;
    // Back in the launching game, which was restarted.
    const size_t back = r.output.rfind("\n1\n");
    // The last line holding just 1 is the flag printed on the second pass. The search also wants a
    // line end in front of it, so a 1 at the very start of the output would not match.
    ASSERT_NE(back, std::string::npos) << r.output;
    // The order matters: the 1 must come after the other game's line, which shows that control
    // came back once that game had ended.
    EXPECT_GT(back, r.output.find("the shipped game\n")) << r.output;
}

}  // namespace

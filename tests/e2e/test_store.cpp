// The store layer through the real runner: the app id file, start-up and
// shutdown lines with the library missing, refused or present (the fake
// client library), the builtins' answers without the store, and the stats
// and overlay paths with the fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "game_expressions.h"

using namespace expressions;

// These tests read the store layer's own shutdown line.
[[maybe_unused]] static const bool kKeepsStoreShutdownLine = (Harness_KeepStoreShutdownLine = true);

namespace {

// A game of one room whose object runs `create` and then `step` for
// `frames` frames, with the given app id in its header.
// `async` is the code of its event 69, when given.
void BuildGame(zvtools::DataFileWriter& w, uint32_t appId, const std::string& create, const std::string& step,
               int frames, const std::string& async = "") {
    // The counter added to the Step code makes the run length exact: the test's own `step` code
    // runs first, then global.frames goes up by one, then the game ends once the counter reaches
    // `frames`. With frames = 2 the counter reads 0 and then 1 while `step` runs, so a print in
    // `step` appears twice. A test that gates its code on global.frames equal to 1 therefore acts
    // in the second Step.
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    // The header field is unsigned, so a negative app id reaches the game as its 32-bit pattern:
    // -5 is stored as 4294967291. Zero means a game without an app id.
    w.Header().steamValue = appId;
    // Index 0 is the room pushed at the end of the set-up. It is the only one, so the index stays
    // right as long as no other room is added before it.
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef main;
    main.name = "obj_main";
    main.sprite = -1;
    // The test's snippets are pasted behind the builtin declarations, so they can name builtin
    // variables without declaring them again. The same prefix goes in front of the Step code.
    main.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_main_Create_0", std::string(kBuiltins) + create)},
                   {3, 0, snippets::Code(w, "qxl_Object_obj_main_Step_0",
                                         std::string(kBuiltins) + step +
                                             Set("global.frames", Op(Var("global.frames"), Num(1), "add")) +
                                             "push.v global.frames\npush.i " + std::to_string(frames) +
                                             "\nset.i.v ge\nbf go_on\ncall.i game_end, 0\npopz.v\ngo_on:\n")}};
    // The event is added only when a test supplies code for it. It gets its own declaration of
    // async_load instead of the shared prefix, so code that reads other builtin variables here has
    // to declare them itself.
    if (!async.empty())
        main.events.push_back({7, 69, snippets::Code(w, "qxl_Object_obj_main_Other_69",
                                                     ".var builtin async_load\n" + async)});
    // The object has to be complete, events included, before it is added. As the first one added
    // it gets index 0, which is the object the placed instance refers to.
    zvtools::AddObject(w, main);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    room.width = 64;
    room.height = 64;
    room.instances.push_back(snippets::Placed(0, 100001));
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    // The Step code reads global.frames before it writes it, so the counter needs a value before
    // the first frame. Setting it in the global init code also leaves the Create event entirely to
    // the test.
    w.AddGlobalInitCode(snippets::Code(w, "qxl_GlobalScript_init", Set("global.frames", Num(0))));
}

// The outcome of one run with the wall time it took. The time covers the whole runner process,
// from just before it is started until it has ended, so it can only support lower bounds such as
// the one on the shutdown wait.
struct StoreRun {
    RunResult result;
    double seconds = 0;
};

// Runs the game in the sandbox; `fake` puts the fake library on the search
// path, `script` is its answer file.
StoreRun Play(const RunnerSandbox& sandbox, uint32_t appId, const std::string& create, const std::string& step = "",
              int frames = 2, bool fake = false, const std::string& script = "", const char* libraryDir = nullptr,
              const std::string& async = "") {
    // Builds and writes the game, prepares the environment for the fake library if asked, runs the
    // game headless and applies the checks that hold for all tests here. The checks are EXPECT,
    // not ASSERT, because the function returns a value and ASSERT needs a void function; a failed
    // run is still handed back, so callers that index into its output must check sizes first.
    zvtools::DataFileWriter w;
    BuildGame(w, appId, create, step, frames, async);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    std::vector<std::string> env;
    // Without `fake` neither variable is set, and `script` and `libraryDir` are ignored. The
    // loader then searches only its usual places, which is how the test for a missing library gets
    // its error.
    if (fake) {
        // The dynamic loader looks in this folder for libsteam_api.so. `libraryDir` swaps in
        // another build of the fake, so one test can choose a different layout or a library that
        // lacks an entry.
        env.push_back(std::string("LD_LIBRARY_PATH=") + (libraryDir ? libraryDir : ZV_FAKE_STEAM_DIR));
        // The answer file is written even for an empty script, so the path in the environment
        // names a real file and the fake falls back to its default answers.
        sandbox.WriteFile("fake_steam.txt", script);
        env.push_back("ZV_FAKE_STEAM_SCRIPT=" + sandbox.Folder() + "/fake_steam.txt");
    }
    auto start = std::chrono::steady_clock::now();
    StoreRun run;
    run.result = sandbox.Run({"-headless"}, 30, env);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // These checks apply to all runs, whatever the test is about. A sanitizer report may leave the
    // printed lines intact, so the error output is searched for it separately; without that, a
    // memory error in the store layer could go unnoticed behind correct answers.
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.output << run.result.errors;
    EXPECT_EQ(run.result.errors.find("Sanitizer"), std::string::npos) << run.result.errors;
    EXPECT_EQ(run.result.errors.find("runtime error"), std::string::npos) << run.result.errors;
    return run;
}

// Reads the bytes as they are, with no line-end translation. A file that cannot be opened gives an
// empty string, so comparing with non-empty text also proves that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of the output that the store layer and the fake print, in order.
std::vector<std::string> StoreLines(const RunResult& r) {
    // A line is kept only if a known prefix stands at its very start: rfind with position 0 tries
    // that one place. Case counts, hence both "Steam" and "steam". Lines such as "Sending queued
    // ..." or "found leaderboard: ..." match no prefix and are dropped, so tests that need them
    // filter the full output themselves. A new message with another opening has to be added here
    // before an exact list can see it.
    std::vector<std::string> kept;
    for (const std::string& line : Lines(r.output))
        if (line.rfind("Steam", 0) == 0 || line.rfind("steam", 0) == 0 || line.rfind("fake_steam:", 0) == 0 ||
            line.rfind("Failed", 0) == 0 || line.rfind("Error", 0) == 0 || line.rfind("ERROR", 0) == 0 ||
            line.rfind("g_bSteam", 0) == 0 || line.rfind("LoadSteamLib", 0) == 0 ||
            line.rfind("Not shutting", 0) == 0 || line.rfind("SteamAPI", 0) == 0 || line.rfind("Received", 0) == 0 ||
            line.rfind("StoreStats", 0) == 0 || line.rfind("achievement", 0) == 0 || line.rfind("RequestStats", 0) == 0)
            kept.push_back(line);
    return kept;
}

// Compares whole lines, so a longer line that merely includes the text does not count. That makes
// the negative checks narrow: they rule out exactly the line given and nothing similar to it.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The one line shutdown prints when no client was started. The shutdown test needs it twice, once
// as the last line and once to count that it occurs a single time.
const char* const kShutdownLine = "Not shutting down steam as it is not initialised";

// The lines the fake client library printed.
std::vector<std::string> FakeLines(const std::vector<std::string>& lines) {
    // Narrows the kept lines to what the library side reported, in order. An empty result means
    // the fake printed nothing, which with "trace 1" in its script also covers loading and
    // unloading.
    std::vector<std::string> fake;
    for (const std::string& l : lines)
        if (l.rfind("fake_steam:", 0) == 0) fake.push_back(l);
    return fake;
}

// The lines after `from` and before `to`.
std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& from, const std::string& to) {
    // Both end lines are left out. If one of them is absent, the result is a single "<no ...>"
    // entry and not an empty list; otherwise a test that expects nothing between two lines would
    // also pass when start-up or shutdown never got there. The search for `to` begins at `from`
    // itself, so the two must be different texts.
    auto start = std::find(lines.begin(), lines.end(), from);
    if (start == lines.end()) return {"<no " + from + ">"};
    auto end = std::find(start, lines.end(), to);
    if (end == lines.end()) return {"<no " + to + ">"};
    return std::vector<std::string>(start + 1, end);
}

}  // namespace

// The fake library is on the search path here, so the lack of any "fake_steam:" line is due to app
// id 0 and not to a library that could not be found. Comparing the complete list of store lines
// also shows that start-up printed neither its file line nor "Steam_Init".
TEST(StoreStartup, NoAppIdNeverOpensTheLibraryNorWritesTheFile) {
    RunnerSandbox sandbox;
    StoreRun run = Play(sandbox, 0, Line("S", {Call("steam_initialised", {})}), "", 2, true);
    EXPECT_FALSE(sandbox.Exists("steam_appid.txt"));
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"0"});
    EXPECT_EQ(StoreLines(run.result), std::vector<std::string>{"Not shutting down steam as it is not initialised"});
}

TEST(StoreStartup, LibraryMissingPrintsTheThreeLinesAndTheGameRuns) {
    RunnerSandbox sandbox;
    // The old content is longer than the new on purpose. Writing "480" over it without cutting the
    // file short would leave "480456789 older and longer", which the exact comparison below would
    // catch.
    sandbox.WriteFile("steam_appid.txt", "123456789 older and longer");
    StoreRun run = Play(sandbox, 480, Line("S", {Call("steam_initialised", {})}));
    EXPECT_EQ(ReadFile(sandbox.Folder() + "/steam_appid.txt"), "480");
    const std::string path = sandbox.Folder() + "/steam_appid.txt";
    // The middle of the first error is the dynamic loader's own text, so this list depends on the
    // platform's wording. The file line comes before "Steam_Init": the app id file is written
    // before the library is tried, which is why it exists although loading fails.
    EXPECT_EQ(StoreLines(run.result),
              (std::vector<std::string>{
                  "steamfile:" + path, "Steam_Init",
                  "Error: Failed to load libsteam_api.so: libsteam_api.so: cannot open shared object file: No such "
                  "file or directory",
                  "Failed LoadSteamLib() call: Error loading libsteam_api.so",
                  "SteamInit failed: Error loading libsteam_api.so",
                  "Not shutting down steam as it is not initialised"}));
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"0"});
}

// A folder with the file's name makes opening it for writing fail whatever the user's rights are.
// The fake is present, so the answer 1 shows that the failed file did not stop the later start-up
// steps.
TEST(StoreStartup, AppIdFileThatCannotBeWrittenIsReportedAndStartUpGoesOn) {
    RunnerSandbox sandbox;
    // ASSERT stops the test if the folder cannot be made, since the run would then simply write
    // the file and prove nothing.
    ASSERT_EQ(mkdir((sandbox.Folder() + "/steam_appid.txt").c_str(), 0755), 0);
    StoreRun run = Play(sandbox, 480, Line("S", {Call("steam_initialised", {})}), "", 2, true);
    const std::vector<std::string> lines = StoreLines(run.result);
    EXPECT_TRUE(Contains(lines, "Failed to open " + sandbox.Folder() + "/steam_appid.txt"));
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"1"});
}

// The link points at an existing file with known content. Both halves are needed: the target still
// reads "keep", and the failure is reported, so the file was refused and not just skipped in
// silence. No library is needed, because the file comes before the loading.
TEST(StoreStartup, LinkAtTheAppIdNameIsNotFollowed) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("target.txt", "keep");
    ASSERT_EQ(symlink((sandbox.Folder() + "/target.txt").c_str(), (sandbox.Folder() + "/steam_appid.txt").c_str()), 0);
    StoreRun run = Play(sandbox, 480, "");
    EXPECT_EQ(ReadFile(sandbox.Folder() + "/target.txt"), "keep");
    EXPECT_TRUE(Contains(StoreLines(run.result), "Failed to open " + sandbox.Folder() + "/steam_appid.txt"));
}

// The header holds 4294967291, which is not zero, so the layer starts and announces the file name.
// Read as a signed number it is negative, and no file is written. The announcement alone is
// therefore no proof that the file exists.
TEST(StoreStartup, NegativeAppIdStartsTheLayerWithoutTheFile) {
    RunnerSandbox sandbox;
    StoreRun run = Play(sandbox, static_cast<uint32_t>(-5), Line("S", {Call("steam_initialised", {})}), "", 2, true);
    EXPECT_FALSE(sandbox.Exists("steam_appid.txt"));
    EXPECT_TRUE(Contains(StoreLines(run.result), "steamfile:" + sandbox.Folder() + "/steam_appid.txt"));
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"1"});
}

// The whole sequence is compared, so a step that moves, repeats or disappears fails the test. The
// library's own lines are mixed in where its calls happen, which ties each of those calls to the
// layer step around it; SteamAPI_Shutdown, for example, must fall between the sixth and seventh
// shutdown line.
TEST(StoreStartup, WithTheFakeEveryStepPrintsInOrderAndShutdownWaits) {
    RunnerSandbox sandbox;
    StoreRun run = Play(sandbox, 480, "", "", 2, true, "warning a warning from the library\n");
    const std::string path = sandbox.Folder() + "/steam_appid.txt";
    EXPECT_EQ(ReadFile(path), "480");
    // One entry joins two messages: "g_bSteamInitialised being set to true" has no line break
    // after it, so the next "Steam_Init" lands on the same line. "Received stats ..." follows the
    // start-up lines because it is delivered by the callbacks of a later frame, not by the request
    // made during start-up.
    const std::vector<std::string> expected = {
        "steamfile:" + path,
        "Steam_Init",
        "Steam - SteamAPI_InitSafe",
        "fake_steam: SteamAPI_InitSafe",
        "Steam - SteamClient()->SetWarningMessageHook()",
        "Steam - Steam_UserStats_Init()",
        "fake_steam: RequestCurrentStats",
        "Steam - Steam_RemoteStorage_Init()",
        "Steam - Steam_Screenshots_Init()",
        "fake_steam: HookScreenshots 1",
        "Steam - Steam_Friends_Init()",
        "Steam - Steam_UGC_Init()",
        "g_bSteamInitialised being set to trueSteam_Init",
        "LoadSteamLib and _steamInit both ok",
        "Received stats and achievements from Steam",
        "Steam_Shutdown1",
        "Steam_Shutdown2",
        "Steam_Shutdown3",
        "Steam_Shutdown4",
        "Steam_Shutdown5",
        "Steam_Shutdown6",
        "fake_steam: SteamAPI_Shutdown",
        "Steam_Shutdown7",
        "Steam_Shutdown8",
        "Steam_Shutdown9"};
    EXPECT_EQ(StoreLines(run.result), expected) << run.result.output;
    // The warning hook writes the library's text as it is.
    EXPECT_NE(run.result.output.find("a warning from the library"), std::string::npos);
    // The clock runs over the whole process, so this is a lower bound only. A game of two frames
    // has no other reason here to take a second than the wait during shutdown.
    EXPECT_GE(run.seconds, 1.0);
}

TEST(StoreStartup, InitSafeFailingTurnsTheLayerOff) {
    RunnerSandbox sandbox;
    StoreRun run = Play(sandbox, 480, Line("S", {Call("steam_initialised", {}), Call("steam_get_app_id", {})}), "", 2,
                        true, "init 0\n");
    const std::vector<std::string> lines = StoreLines(run.result);
    // The first two lines, the file name and "Steam_Init", are cut off because the path differs
    // from run to run. What is left is compared in full, so it also shows that neither the warning
    // hook nor any interface set-up was reached after the refusal.
    const std::vector<std::string> tail(lines.begin() + 2, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Steam - SteamAPI_InitSafe", "fake_steam: SteamAPI_InitSafe", "SteamAPI_InitSafe() failed",
                        "Steam_Init",
                        "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)",
                        "Not shutting down steam as it is not initialised"}));
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"0 -1"});
}

// This library is found and opened but is turned down before its init entry is called. The message
// is the same as for a missing file, so the absent "fake_steam: SteamAPI_InitSafe" line is what
// shows that no start was tried.
TEST(StoreStartup, LibraryOfAnotherLayoutCountsAsNotLoaded) {
    RunnerSandbox sandbox;
    StoreRun run = Play(sandbox, 480, Line("S", {Call("steam_initialised", {})}), "", 2, true, "",
                        ZV_FAKE_STEAM_DIR "/../fake_steam_other");
    const std::vector<std::string> lines = StoreLines(run.result);
    EXPECT_TRUE(Contains(lines, "Failed LoadSteamLib() call: Error loading libsteam_api.so"));
    EXPECT_FALSE(Contains(lines, "fake_steam: SteamAPI_InitSafe"));
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"0"});
}

TEST(StoreStartup, RefusedInterfaceLeavesItAndTheLaterOnesOff) {
    RunnerSandbox sandbox;
    // Apps comes after user stats: refusing it keeps the stats but not the
    // languages; refusing the user interface first leaves everything off.
    StoreRun run = Play(sandbox, 480,
                        Line("S", {Call("steam_initialised", {}), Call("steam_get_app_id", {}),
                                   Call("steam_current_game_language", {Num(0)}), Call("steam_is_user_logged_on", {})}),
                        "", 2, true, "refuse STEAMAPPS_INTERFACE_VERSION007\n");
    // The two spaces matter: the language is an empty string, so nothing stands between the
    // separators after 480. The app id before it and the logged-on answer after it come from
    // interfaces fetched earlier and still work.
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"1 480  1"});
    RunnerSandbox second;
    StoreRun off = Play(second, 480,
                        Line("S", {Call("steam_initialised", {}), Call("steam_get_app_id", {}),
                                   Call("steam_get_persona_name", {}), Call("steam_is_overlay_enabled", {})}),
                        "", 2, true, "refuse SteamUser018\n");
    // The layer counts as started, yet the rest answers its own fallback. These differ from the
    // answers without a store, where the persona name is an empty string and the overlay answer is
    // -1; here they are "Unknown" and 0.
    EXPECT_EQ(Tagged(off.result, "S"), std::vector<std::string>{"1 -1 Unknown 0"});
    // Without the storage interface (and the workshop one after it) their
    // builtins answer the off values while the earlier interfaces work.
    RunnerSandbox third;
    StoreRun storage = Play(third, 480,
                            Line("S", {Call("steam_file_exists", {Str("a")}), Call("steam_is_cloud_enabled_for_app", {}),
                                       Call("steam_file_write", {Str("a"), Str("b"), Num(1)}),
                                       Call("steam_ugc_num_subscribed_items", {}),
                                       Call("steam_ugc_create_query_all", {Num(0), Num(0), Num(1)}),
                                       Call("steam_get_app_id", {})}),
                            "", 2, true, "refuse STEAMREMOTESTORAGE_INTERFACE_VERSION013\n");
    // Five off values, then the working app id. The storage builtins and the workshop ones fail
    // together because set-up stops at the first interface it does not get.
    EXPECT_EQ(Tagged(storage.result, "S"), std::vector<std::string>{"-1 -1 -1 -1 -1 480"});
    EXPECT_TRUE(Contains(Lines(storage.result.output), "SteamUGC is NULL, stopping init"));
}

// Without the store every builtin answers its off value.
TEST(StoreBuiltins, OffValuesWithoutTheStore) {
    // One row for each builtin: the arguments only have to be of a suitable count, since the
    // answer comes without any store to use them. An answer that is an empty string is written as
    // "string " with the space kept, because the print puts a separator before the empty value.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* answer;  // typeof, then the value
    };
    const std::string h = Num(3), t = Str("x");
    const std::vector<Case> cases = {
        {"steam_initialised", {}, "number 0"},
        {"steam_activate_overlay", {Num(1)}, "number -1"},
        {"steam_is_overlay_enabled", {}, "number -1"},
        {"steam_is_overlay_activated", {}, "number -1"},
        {"steam_activate_overlay_browser", {t}, "number 0"},
        {"steam_activate_overlay_user", {t, h}, "number 0"},
        {"steam_activate_overlay_store", {h}, "number 0"},
        {"steam_get_persona_name", {}, "string "},
        {"steam_get_user_persona_name", {h}, "number 0"},
        {"steam_is_user_logged_on", {}, "number -1"},
        {"steam_get_user_steam_id", {}, "int64 -1"},
        {"steam_get_user_account_id", {}, "number -1"},
        {"steam_get_app_id", {}, "number -1"},
        {"steam_current_game_language", {t}, "string "},
        {"steam_available_languages", {t}, "string "},
        {"steam_is_cloud_enabled_for_app", {}, "number -1"},
        {"steam_is_cloud_enabled_for_account", {}, "number -1"},
        {"steam_get_quota_total", {}, "number -1"},
        {"steam_get_quota_free", {}, "number -1"},
        {"steam_file_persisted", {t}, "number -1"},
        {"steam_file_delete", {t}, "number -1"},
        {"steam_file_exists", {t}, "number -1"},
        {"steam_file_size", {t}, "number -1"},
        {"steam_file_share", {t}, "number -1"},
        {"steam_file_write", {t, t, h}, "number -1"},
        {"steam_file_write_file", {t, t}, "number -1"},
        {"steam_file_read", {t}, "string "},
        {"steam_publish_workshop_file", {t, t, t, t}, "number -1"},
        {"steam_is_screenshot_requested", {}, "number -1"},
        {"steam_send_screenshot", {t, h, h}, "number -1"},
        {"steam_set_achievement", {t}, "number -1"},
        {"steam_get_achievement", {t}, "number -1"},
        {"steam_clear_achievement", {t}, "number -1"},
        {"steam_set_stat_int", {t, h}, "number -1"},
        {"steam_set_stat_float", {t, h}, "number -1"},
        {"steam_set_stat_avg_rate", {t, h, h}, "number -1"},
        {"steam_get_stat_int", {t}, "number -1"},
        {"steam_get_stat_float", {t}, "number -1"},
        {"steam_get_stat_avg_rate", {t}, "number -1"},
        {"steam_stats_ready", {}, "number -1"},
        {"steam_create_leaderboard", {t, h, h}, "number -1"},
        {"steam_upload_score", {t, h}, "number -1"},
        {"steam_upload_score_ext", {t, h, h}, "number -1"},
        {"steam_upload_score_buffer", {t, h, h}, "number -1"},
        {"steam_upload_score_buffer_ext", {t, h, h, h}, "number -1"},
        {"steam_download_scores", {t, h, h}, "number -1"},
        {"steam_download_scores_around_user", {t, h, h}, "number -1"},
        {"steam_download_friends_scores", {t}, "number -1"},
        {"steam_ugc_download", {h, t}, "number -1"},
        {"steam_ugc_create_item", {h, h}, "number -1"},
        {"steam_ugc_set_item_title", {h, t}, "number -1"},
        {"steam_ugc_set_item_description", {h, t}, "number -1"},
        {"steam_ugc_set_item_content", {h, t}, "number -1"},
        {"steam_ugc_set_item_preview", {h, t}, "number -1"},
        {"steam_ugc_set_item_visibility", {h, h}, "number -1"},
        {"steam_ugc_set_item_tags", {h, h}, "number -1"},
        {"steam_ugc_submit_item_update", {h, t}, "number -1"},
        {"steam_ugc_get_item_update_progress", {h, h}, "number -1"},
        {"steam_ugc_subscribe_item", {h}, "number -1"},
        {"steam_ugc_unsubscribe_item", {h}, "number -1"},
        {"steam_ugc_num_subscribed_items", {}, "number -1"},
        {"steam_ugc_get_subscribed_items", {h}, "number -1"},
        {"steam_ugc_get_item_install_info", {h, h}, "number -1"},
        {"steam_ugc_get_item_update_info", {h, h}, "number -1"},
        {"steam_ugc_request_item_details", {h, h}, "number -1"},
        {"steam_ugc_create_query_user", {h, h, h, h}, "int64 -1"},
        {"steam_ugc_create_query_user_ex", {h, h, h, h, h, h, h}, "int64 -1"},
        {"steam_ugc_create_query_all", {h, h, h}, "int64 -1"},
        {"steam_ugc_create_query_all_ex", {h, h, h, h, h}, "int64 -1"},
        {"steam_ugc_query_set_cloud_filename_filter", {h, t}, "number -1"},
        {"steam_ugc_query_set_search_text", {h, t}, "number -1"},
        {"steam_ugc_query_add_required_tag", {h, t}, "number -1"},
        {"steam_ugc_query_add_excluded_tag", {h, t}, "number -1"},
        {"steam_ugc_query_set_match_any_tag", {h, h}, "number -1"},
        {"steam_ugc_query_set_return_long_description", {h, h}, "number -1"},
        {"steam_ugc_query_set_return_total_only", {h, h}, "number -1"},
        {"steam_ugc_query_set_ranked_by_trend_days", {h, h}, "number -1"},
        {"steam_ugc_query_set_allow_cached_response", {h, h}, "number -1"},
        {"steam_ugc_send_query", {h}, "number -1"},
    };
    // All calls go into one Create event and so into one game. That keeps the table to a single
    // run, and the name printed in each line tells which builtin gave a wrong answer.
    std::string create;
    for (const Case& c : cases) {
        // The answer is stored first and printed afterwards. Putting the call in the print twice,
        // for its type and for its value, would run the builtin twice, and the type must belong to
        // the very value shown. The type is checked because int64 -1 and number -1 print the same
        // digits.
        create += Set("global.v", Call(c.name, c.args));
        create += Line(std::string("B ") + c.name, {Call("typeof", {Var("global.v")}), Var("global.v")});
    }
    // The builtins without an answer leave the result the call started with
    // (the number 0 here), never an off value.
    for (const char* name : {"steam_reset_all_stats", "steam_reset_all_stats_achievements"})
        create += Set("global.v", Call(name, {})) + Line(std::string("R ") + name, {Call("typeof", {Var("global.v")}), Var("global.v")});
    // This builtin belongs with the two above, but it takes arguments and so has its own line. All
    // three print under the tag R, apart from the table's B.
    create += Set("global.v", Call("steam_ugc_start_item_update", {h, h})) +
              Line("R steam_ugc_start_item_update", {Call("typeof", {Var("global.v")}), Var("global.v")});
    RunnerSandbox sandbox;
    // No fake is asked for, so the library fails to load and the game runs with the store off even
    // though it has an app id.
    StoreRun run = Play(sandbox, 480, create);
    std::vector<std::string> expected;
    // Builds the same text the game prints, for example "steam_get_user_steam_id int64 -1".
    // Comparing the lists also checks that no row was lost and that the order is the table's.
    for (const Case& c : cases) expected.push_back(std::string(c.name) + " " + c.answer);
    EXPECT_EQ(Tagged(run.result, "B"), expected);
    const std::vector<std::string> left = Tagged(run.result, "R");
    // Three builtins print under this tag. The size is asserted first because the loop below would
    // pass without a single check if nothing had been printed.
    ASSERT_EQ(left.size(), 3u);
    // Cuts the builtin's name off at the first space, leaving the type and the value.
    for (const std::string& l : left) EXPECT_EQ(l.substr(l.find(' ') + 1), "number 0") << l;
}

// Both lines are built to run once, in the second Step, when the counter reads 1. Create runs the
// same kinds of call too early and must get 0 for all of them. Six frames leave room for the
// refused store, its repeat and the notification that follows.
TEST(StoreStats, AchievementsAndStatsWithTheFake) {
    // Frame 1 sees the stats not yet received; from frame 2 on they are.
    const std::string step =
        "push.v global.frames\npush.i 1\nset.i.v eq\nbf skip\n" +
        Line("F", {Call("steam_stats_ready", {}), Call("steam_set_achievement", {Str("ACH_WIN")}),
                   Call("steam_set_stat_int", {Str("kills"), Num(7)}), Call("steam_get_stat_int", {Str("kills")}),
                   Call("steam_set_stat_float", {Str("dist"), Num(2.5)}),
                   Call("steam_get_stat_float", {Str("dist")}), Call("steam_get_achievement", {Str("ACH_WIN")}),
                   Call("steam_get_achievement", {Str("BAD")}), Call("steam_set_achievement", {Str("BAD")})}) +
        Line("G", {Call("steam_clear_achievement", {Str("ACH_WIN")}), Call("steam_get_achievement", {Str("ACH_WIN")}),
                   Call("steam_get_stat_int", {Str("missing")}),
                   Call("steam_set_stat_avg_rate", {Str("rate"), Num(10), Num(4)}),
                   Call("steam_get_stat_avg_rate", {Str("rate")})}) +
        "skip:\n";
    RunnerSandbox sandbox;
    StoreRun run = Play(sandbox, 480,
                        Line("C", {Call("steam_stats_ready", {}), Call("steam_set_achievement", {Str("ACH_WIN")}),
                                   Call("steam_get_stat_int", {Str("kills")})}),
                        step, 6, true, "store_refuse 1\n");
    EXPECT_EQ(Tagged(run.result, "C"), std::vector<std::string>{"0 0 0"});
    // In order: the stats are ready, the achievement is set, the integer is set and read back as
    // 7, the float is set and read back as 2.50, and the achievement reads 1. The name the library
    // does not know gives 0 both for reading and for setting.
    EXPECT_EQ(Tagged(run.result, "F"), std::vector<std::string>{"1 1 1 7 1 2.50 1 0 0"});
    // Clearing works and the achievement then reads 0; an unknown stat reads 0 as well. The
    // average rate is the amount divided by the time: 10 over 4 gives 2.50.
    EXPECT_EQ(Tagged(run.result, "G"), std::vector<std::string>{"1 0 0 1 2.50"});
    std::vector<std::string> lines = StoreLines(run.result);
    // The refused store is tried again the next frame; the stored
    // notification arrives one frame after that.
    std::vector<std::string> stores;
    // Searching for "StoreStats" anywhere in the line catches the layer's and the fake's messages
    // alike. Several values were set in one Step, yet only one attempt follows in that frame: the
    // changes are collected and stored together.
    for (const std::string& l : lines)
        if (l.find("StoreStats") != std::string::npos || l.rfind("Received", 0) == 0) stores.push_back(l);
    EXPECT_EQ(stores, (std::vector<std::string>{"Received stats and achievements from Steam", "StoreStats called",
                                                "fake_steam: StoreStats refused", "StoreStats called",
                                                "fake_steam: StoreStats", "StoreStats - success"}))
        << run.result.output;
}

// Each script changes one answer of the library. `want` lists lines that must appear and `absent`
// lines that must not; the second matters where a failure shows only by something not happening.
// When the stats are refused or belong to another game, the achievement set later must not lead to
// a store.
TEST(StoreStats, NotificationResultsAndOtherGames) {
    struct Case {
        std::string script;
        std::vector<std::string> want;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"stats_result 2\n", {"RequestStats - failed: 2"}, {"StoreStats called"}},
        {"store_result 8\n", {"StoreStats - some failed to validate"}, {}},
        {"store_result 5\n", {"Error storing stats"}, {}},
        // Records of another game are ignored: the stats never arrive.
        {"stats_game 999\n", {}, {"Received stats and achievements from Steam", "StoreStats called"}},
    };
    // The counter test holds the call back until the second Step, by which time the stats would
    // have arrived in a normal run. An earlier call would be turned down and show nothing about
    // the notifications.
    const std::string step = "push.v global.frames\npush.i 1\nset.i.v eq\nbf skip\n" +
                             Do(Call("steam_set_achievement", {Str("ACH_A")})) + "skip:\n";
    for (const Case& c : cases) {
        // A new sandbox for each case keeps files and scripts of one run from reaching the next.
        RunnerSandbox sandbox;
        StoreRun run = Play(sandbox, 480, "", step, 4, true, c.script);
        const std::vector<std::string> lines = StoreLines(run.result);
        for (const std::string& w : c.want) EXPECT_TRUE(Contains(lines, w)) << c.script << run.result.output;
        for (const std::string& a : c.absent) EXPECT_FALSE(Contains(lines, a)) << c.script << run.result.output;
    }
}

// Create asks for everything in lines U and O, and Step asks again whether the overlay is active.
// The overlay notification is delivered by callbacks, so it cannot have arrived in Create but has
// by the first Step.
TEST(StoreUser, UserAppOverlayAndLanguagesWithTheFake) {
    RunnerSandbox sandbox;
    StoreRun run = Play(
        sandbox, 480,
        Line("U", {Call("steam_is_user_logged_on", {}), Call("steam_get_user_steam_id", {}),
                   Call("typeof", {Call("steam_get_user_steam_id", {})}), Call("steam_get_user_account_id", {}),
                   Call("steam_get_app_id", {}), Call("steam_get_persona_name", {}),
                   Call("steam_current_game_language", {Num(5)}), Call("steam_available_languages", {Num(0)})}) +
            Line("O", {Call("steam_activate_overlay", {Num(6)}), Call("steam_activate_overlay", {Num(-1)}),
                       Call("steam_activate_overlay", {Num(5)}), Call("steam_is_overlay_enabled", {}),
                       Call("steam_is_overlay_activated", {}),
                       Call("steam_activate_overlay_browser", {Str("https://example.org/")}),
                       Call("steam_activate_overlay_store", {Num(480)})}),
        Line("A", {Call("steam_is_overlay_activated", {})}), 2, true,
        "persona Ann O'Neil\nsteam_id 76561197960287930\nlogged_on 0\noverlay_event 1\n");
    // The user id is larger than a double can hold exactly, so its type has to be int64 for all
    // digits to survive. The account id is the lower 32 bits of it: 76561197960287930 -
    // 76561197960265728 = 22202. The language takes its answer from the store although the user is
    // not logged on.
    EXPECT_EQ(Tagged(run.result, "U"),
              std::vector<std::string>{"0 76561197960287930 int64 22202 480 Ann O'Neil english english,german"});
    // Overlay pages 6 and -1 are out of range and give 0, while 5 is accepted and shows up as
    // "Achievements" in the library's output. Then the overlay is enabled but not yet active, and
    // the web page and the store page are both accepted.
    EXPECT_EQ(Tagged(run.result, "O"), std::vector<std::string>{"0 0 1 1 0 1 1"});
    EXPECT_EQ(Tagged(run.result, "A"), (std::vector<std::string>{"1", "1"}));
    const std::vector<std::string> lines = StoreLines(run.result);
    EXPECT_TRUE(Contains(lines, "fake_steam: ActivateGameOverlay Achievements"));
    EXPECT_TRUE(Contains(lines, "fake_steam: ActivateGameOverlayToWebPage https://example.org/"));
    EXPECT_TRUE(Contains(lines, "fake_steam: ActivateGameOverlayToStore 480 0"));
    EXPECT_TRUE(Contains(lines, "Steam overlay now active"));
}

namespace {

// Gives the code that looks one key up in the event's map. A key the event does not set prints as
// "undefined", so a single print can serve all kinds of event and also shows which fields are left
// out.
std::string Key(const std::string& key) { return Call("ds_map_find_value", {Var("self.async_load"), Str(key)}); }

// Event 69 prints its map: the kind of event, then the fields of that kind.
const std::string kPrintSteamEvent =
    Line("E", {Key("event_type"), Key("post_id"), Key("success"), Key("updated"), Key("score"), Key("lb_name"),
               Key("id"), Key("status"), Key("num_entries")}) +
    Print(Op(Str("T "), Call("string", {Key("entries")}), "add"));

// The settings the leaderboard tests share: a valid app id, the fake, no Step code and the
// printing event. A search has to end before a queued request is sent, and its result comes later
// still, so more frames than the usual two are needed.
StoreRun PlayBoards(const RunnerSandbox& sandbox, const std::string& create, const std::string& script, int frames = 5) {
    return Play(sandbox, 480, create, "", frames, true, script, nullptr, kPrintSteamEvent);
}

// The text that follows "T " up to the end of the event's print.
std::vector<std::string> EntriesTexts(const RunResult& r) {
    // The entries text has line breaks in it, so splitting the output into lines would tear it
    // apart; it is cut from the raw output instead. An opening brace marks a download's text, and
    // anything else ends at the line break. "undefined", which the uploads print, is dropped, but
    // the "0" of a failed download is kept.
    std::vector<std::string> texts;
    size_t at = 0;
    while ((at = r.output.find("\nT ", at)) != std::string::npos) {
        size_t start = at + 3;
        // Moving past the marker before anything else means the loop goes forward even when no end
        // is found and the entry is skipped.
        at = start;
        // A download's text runs to its closing "]}"; other events print one word.
        size_t end = r.output[start] == '{' ? r.output.find("]}", start) : r.output.find('\n', start);
        if (end == std::string::npos) continue;
        // Takes the closing "]}" into the text, so the comparison covers the end of the list too.
        if (r.output[start] == '{') end += 2;
        std::string text = r.output.substr(start, end - start);
        if (text != "undefined") texts.push_back(text);
    }
    return texts;
}

}  // namespace

// The uploads and downloads are made in Create, before the search for the board has finished, so
// all five have to wait in the queue. The board is found later and the queue is then sent in one
// go, in reverse order of the calls. The requests differ in score or range, so each sent line can
// be traced to its call.
TEST(StoreLeaderboards, QueuedRequestsAreSentWhenTheBoardIsFound) {
    RunnerSandbox sandbox;
    const std::string create =
        Line("P", {Call("steam_upload_score", {Str("lb_a"), Num(10)}),
                   Call("steam_upload_score_ext", {Str("lb_a"), Num(20), Num(1)})}) +
        Set("global.b", Call("buffer_create", {Num(16), Num(1), Num(1)})) +
        Do(Call("buffer_write", {Var("global.b"), Num(1), Num(1)})) +
        Do(Call("buffer_write", {Var("global.b"), Num(1), Num(2)})) +
        Do(Call("buffer_write", {Var("global.b"), Num(1), Num(3)})) +
        Do(Call("buffer_write", {Var("global.b"), Num(1), Num(4)})) +
        Do(Call("buffer_write", {Var("global.b"), Num(1), Num(5)})) +
        Line("D", {Call("steam_download_scores", {Str("lb_a"), Num(1), Num(10)}),
                   Call("steam_download_scores_around_user", {Str("lb_a"), Num(-2), Num(2)}),
                   Call("steam_upload_score_buffer", {Str("lb_a"), Num(7), Var("global.b")})});
    StoreRun run = PlayBoards(sandbox, create, "board lb_a\nentries 2\npersona Ann \"The\" \\Best\n");
    EXPECT_EQ(Tagged(run.result, "P"), std::vector<std::string>{"1 2"});
    const std::vector<std::string> d = Tagged(run.result, "D");
    ASSERT_EQ(d.size(), 1u);
    // The first download id is read from the output and not assumed; only its relation to the
    // second is checked. The upload number is different: uploads count by themselves from 1, so
    // after the two in the P line this one is 3, with the downloads in between not counted.
    std::istringstream ids(d[0]);
    int first = 0, second = 0, post = 0;
    ids >> first >> second >> post;
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(post, 3);
    // The queue is sent from its head: the latest request first.
    std::vector<std::string> sent;
    for (const std::string& l : Lines(run.result.output))
        if (l.rfind("Sending queued", 0) == 0 || l.rfind("fake_steam: UploadLeaderboardScore", 0) == 0 ||
            l.rfind("fake_steam: DownloadLeaderboardEntries", 0) == 0 || l.rfind("found leaderboard", 0) == 0)
            sent.push_back(l);
    const std::string f = std::to_string(first), s = std::to_string(second);
    // The attached buffer has room for 16 bytes, but only the five written are sent, packed into
    // 32-bit words with the lowest byte first. Bytes 1, 2, 3, 4 give 1 + 512 + 196608 + 67108864 =
    // 67305985, and the fifth fills a second word with the value 5. The call that passes a third
    // argument of 1 is sent with method 2, the plain ones with method 1.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "found leaderboard: lb_a",
                        "Sending queued LB post: lb_a, 7 ",
                        "fake_steam: UploadLeaderboardScore lb_a method 1 score 7 details 67305985 5",
                        "Sending queued LB get: lb_a, " + s + ", 1, -2, 2 ",
                        "fake_steam: DownloadLeaderboardEntries lb_a 1 -2 2",
                        "Sending queued LB get: lb_a, " + f + ", 0, 1, 10 ",
                        "fake_steam: DownloadLeaderboardEntries lb_a 0 1 10",
                        "Sending queued LB post: lb_a, 20 ",
                        "fake_steam: UploadLeaderboardScore lb_a method 2 score 20 details",
                        "Sending queued LB post: lb_a, 10 ",
                        "fake_steam: UploadLeaderboardScore lb_a method 1 score 10 details"}))
        << run.result.output;
    std::vector<std::string> events = Tagged(run.result, "E");
    // Sorted because this check is about what the events hold, not the order they arrive in. The
    // sending order is already covered by the list above.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{
                          "leaderboard_download undefined undefined undefined undefined lb_a " + f + " 0 2",
                          "leaderboard_download undefined undefined undefined undefined lb_a " + s + " 0 2",
                          "leaderboard_upload 1 1 0 10 lb_a undefined undefined undefined",
                          "leaderboard_upload 2 1 1 20 lb_a undefined undefined undefined",
                          "leaderboard_upload 3 1 0 7 lb_a undefined undefined undefined"}))
        << run.result.output;
    // The name in the script has quotes and a backslash, which must come out escaped for the text
    // to stay valid JSON. Both downloads get the same rows from the fake, so one expected text
    // serves for both.
    const std::string entries =
        "{\n\"entries\": [\n{ \"name\":\"Ann \\\"The\\\" \\\\Best\" , \"score\":1000 , \"rank\":1 },\n"
        "{ \"name\":\"Ann \\\"The\\\" \\\\Best\" , \"score\":999 , \"rank\":2 }\n]}";
    const std::vector<std::string> texts = EntriesTexts(run.result);
    ASSERT_EQ(texts.size(), 2u) << run.result.output;
    EXPECT_EQ(texts[0], entries);
    EXPECT_EQ(texts[1], entries);
}

// No board is named in the script, so the search ends without a match. Requests still waiting at
// that point must each get an event, or a game would wait for its answer for ever.
TEST(StoreLeaderboards, MissingBoardReportsFailureForEveryQueuedRequest) {
    RunnerSandbox sandbox;
    StoreRun run = PlayBoards(sandbox,
                              Line("R", {Call("steam_upload_score", {Str("lb_gone"), Num(5)}),
                                         Call("steam_download_friends_scores", {Str("lb_gone")})}),
                              "");
    const std::vector<std::string> r = Tagged(run.result, "R");
    ASSERT_EQ(r.size(), 1u);
    // The line holds the upload number and then the download id; the text after the first space is
    // the id.
    const std::string id = r[0].substr(r[0].find(' ') + 1);
    EXPECT_TRUE(Contains(StoreLines(run.result), "Failed to find leaderboard \"lb_gone\""));
    std::vector<std::string> events = Tagged(run.result, "E");
    std::sort(events.begin(), events.end());
    // The failed download reports status -1, no entries and "0" in place of the board's name,
    // while the failed upload keeps the name and has success 0. Both still carry the number their
    // call returned, so the game can match them.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "leaderboard_download undefined undefined undefined undefined 0 " + id + " -1 0",
                          "leaderboard_upload 1 0 0 5 lb_gone undefined undefined undefined"}))
        << run.result.output;
    EXPECT_EQ(EntriesTexts(run.result), std::vector<std::string>{"0"});
}

// The three rows cover no entries, more entries than are passed on, and entries with details. The
// request asks for ranks 1 to 300 and the board has 250, yet 100 come back, so the limit is the
// layer's or the library's and not the range asked for. With 70 details only 64 are used: 64 words
// are 256 bytes, and base64 turns them into 86 groups of 4, which is 344 characters.
TEST(StoreLeaderboards, EntryCountsDetailsAndEmptyDownloads) {
    struct Case {
        const char* script;
        const char* numEntries;
        int dataLength;  // base64 length of each entry's data, 0 for none
    };
    const std::vector<Case> cases = {
        {"board lb\nentries 0\n", "0", 0},
        {"board lb\nentries 250\n", "100", 0},
        {"board lb\nentries 1\ndetails 70\n", "1", 344},
    };
    for (const Case& c : cases) {
        RunnerSandbox sandbox;
        StoreRun run = PlayBoards(sandbox, Do(Call("steam_download_scores", {Str("lb"), Num(1), Num(300)})), c.script);
        const std::vector<std::string> events = Tagged(run.result, "E");
        ASSERT_EQ(events.size(), 1u) << c.script << run.result.output;
        // The number of entries is the last field of the printed event, so it starts after the
        // last space.
        EXPECT_EQ(events[0].substr(events[0].rfind(' ') + 1), c.numEntries) << c.script;
        const std::vector<std::string> texts = EntriesTexts(run.result);
        ASSERT_EQ(texts.size(), 1u);
        if (std::string(c.numEntries) == "0") EXPECT_EQ(texts[0], "{\n\"entries\": [\n]}");
        if (std::string(c.numEntries) == "100") {
            // Counts the entries in the text itself, since the event's number could be right while
            // the text is cut short or runs on. Moving on by one after each hit keeps the search
            // from finding the same place again.
            size_t n = 0;
            for (size_t at = 0; (at = texts[0].find("\"rank\":", at)) != std::string::npos; ++at) ++n;
            EXPECT_EQ(n, 100u);
            EXPECT_NE(texts[0].find("\"rank\":100 }\n]}"), std::string::npos);
        }
        if (c.dataLength) {
            // The key with its quotes, colon and opening quote is 8 characters long, so the data
            // starts at offset 8 from the match and ends at the next quote, which cannot occur
            // inside base64.
            size_t at = texts[0].find("\"data\":\"");
            ASSERT_NE(at, std::string::npos);
            size_t end = texts[0].find('"', at + 8);
            const std::string data = texts[0].substr(at + 8, end - at - 8);
            EXPECT_EQ(data.size(), static_cast<size_t>(c.dataLength));
            // Details 1 to 64 as little-endian words: 01 00 00 00 02 00 ...
            EXPECT_EQ(data.substr(0, 8), "AQAAAAIA");
        }
    }
}

// The first run checks that the calls are turned down at once, each with its own message: the
// create call answers 0, the upload and the download -1. The second run makes the search fail
// twice before it works, while an upload waits in the queue.
TEST(StoreLeaderboards, NotLoggedOnAndRetriedSearch) {
    RunnerSandbox sandbox;
    StoreRun off = PlayBoards(sandbox,
                              Line("L", {Call("steam_create_leaderboard", {Str("lb"), Num(1), Num(1)}),
                                         Call("steam_upload_score", {Str("lb"), Num(1)}),
                                         Call("steam_download_scores", {Str("lb"), Num(1), Num(2)})}),
                              "logged_on 0\n");
    EXPECT_EQ(Tagged(off.result, "L"), std::vector<std::string>{"0 -1 -1"});
    const std::vector<std::string> lines = Lines(off.result.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Create leaderboard failed: must be logged on"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Upload score failed: must be logged on"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Download scores failed: must be logged on"), lines.end());

    RunnerSandbox second;
    // Each failed round costs time before the next can start, so this run gets seven frames. With
    // fewer the upload might not be sent before the game ends.
    StoreRun retried = PlayBoards(second,
                                  Line("L", {Call("steam_create_leaderboard", {Str("lb_new"), Num(2), Num(3)}),
                                             Call("steam_upload_score", {Str("lb_new"), Num(9)})}),
                                  "find_io_fail 2\n", 7);
    EXPECT_EQ(Tagged(retried.result, "L"), std::vector<std::string>{"1 1"});
    std::vector<std::string> got;
    // Keeps the messages about boards from both the layer and the fake. The printed events also
    // hold the word "leaderboard" and are left out by their "E " tag.
    for (const std::string& l : Lines(retried.result.output))
        if ((l.find("leaderboard") != std::string::npos || l.find("Leaderboard") != std::string::npos ||
             l.rfind("uploaded score", 0) == 0) &&
            l.rfind("E ", 0) != 0)
            got.push_back(l);
    // Both searches, the one that may create the board and the plain one, are made again in each
    // round, with the sort and display settings 2 and 3 kept. The waiting upload survives both
    // failures and is sent exactly once, after the board is found.
    EXPECT_EQ(got, (std::vector<std::string>{"fake_steam: FindOrCreateLeaderboard lb_new 2 3",
                                             "fake_steam: FindLeaderboard lb_new",
                                             "IO Error finding leaderboard \"lb_new\" - retrying",
                                             "fake_steam: FindOrCreateLeaderboard lb_new 2 3",
                                             "fake_steam: FindLeaderboard lb_new",
                                             "IO Error finding leaderboard \"lb_new\" - retrying",
                                             "fake_steam: FindOrCreateLeaderboard lb_new 2 3",
                                             "fake_steam: FindLeaderboard lb_new",
                                             "found leaderboard: lb_new",
                                             "fake_steam: UploadLeaderboardScore lb_new method 1 score 9 details",
                                             "uploaded score 9 to lb lb_new - score was not updated"}))
        << retried.result.output;
}

// The two requests use neighbouring ids, so mixed-up answers would show. The event must give back
// the id its call returned together with the user id as int64, the type it was passed in.
TEST(StoreUser, PersonaNameRequests) {
    RunnerSandbox sandbox;
    const std::string async = Line("N", {Key("event_type"), Key("id"), Key("persona_name"), Key("steamid"),
                                         Call("typeof", {Key("steamid")})});
    StoreRun run = Play(sandbox, 480,
                        Line("I", {Call("steam_get_user_persona_name", {Call("int64", {Num(12345)})}),
                                   Call("steam_get_user_persona_name", {Call("int64", {Num(12346)})})}),
                        "", 3, true, "persona Bo\n", nullptr, async);
    // The request ids are read from the output, as only their being different and their return in
    // the events matter.
    const std::vector<std::string> ids = Tagged(run.result, "I");
    ASSERT_EQ(ids.size(), 1u);
    std::istringstream in(ids[0]);
    int a = -1, b = -1;
    in >> a >> b;
    EXPECT_NE(a, b);
    EXPECT_EQ(Tagged(run.result, "N"),
              (std::vector<std::string>{"user_persona_name " + std::to_string(a) + " Bo 12345 int64",
                                        "user_persona_name " + std::to_string(b) + " Bo 12346 int64"}));
    // When the library does not know the name yet, the call still gives an id, but no event may
    // come. The empty list is backed by the check that the game did print its request line;
    // without it, a game that never ran the call would pass too.
    RunnerSandbox later;
    StoreRun pending = Play(later, 480, Line("I", {Call("steam_get_user_persona_name", {Num(5)})}), "", 3, true,
                            "name_known 0\n", nullptr, async);
    EXPECT_EQ(Tagged(pending.result, "N"), std::vector<std::string>{});
    EXPECT_EQ(Tagged(pending.result, "I").size(), 1u);
}

// The two local files sit in different places, one in the save area and one among the game's
// bundled files, because uploading a local file has to find both. Their contents differ, so the
// output shows which one was read.
TEST(StoreCloud, CloudFilesWithTheFake) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("home/.config/Project/local.txt", "from the save area");
    sandbox.WriteFile("assets/bundled.txt", "from the bundle");
    const std::string create =
        Line("A", {Call("steam_is_cloud_enabled_for_app", {}), Call("steam_is_cloud_enabled_for_account", {}),
                   Call("steam_get_quota_total", {}), Call("steam_get_quota_free", {})}) +
        Line("W", {Call("steam_file_write", {Str("save.dat"), Str("hello world"), Num(5)}),
                   Call("steam_file_write", {Str("long.dat"), Str("abc"), Num(100)}),
                   Call("steam_file_write", {Str("refused"), Str("x"), Num(1)}),
                   Call("steam_file_exists", {Str("save.dat")}), Call("steam_file_size", {Str("save.dat")}),
                   Call("steam_file_persisted", {Str("nope")})}) +
        Print(Op(Str("R "), Call("steam_file_read", {Str("save.dat")}), "add")) +
        Print(Op(Str("R "), Call("steam_file_read", {Str("long.dat")}), "add")) +
        Print(Op(Str("R "), Call("steam_file_read", {Str("nope")}), "add")) +
        Print(Op(Str("R "), Call("steam_file_read", {Str("empty")}), "add")) +
        Line("F", {Call("steam_file_write_file", {Str("a"), Str("local.txt")}),
                   Call("steam_file_write_file", {Str("b"), Str("bundled.txt")}),
                   Call("steam_file_write_file", {Str("c"), Str("missing.txt")}),
                   Call("steam_file_delete", {Str("a")}), Call("steam_file_exists", {Str("a")})}) +
        Line("S", {Call("steam_file_share", {Str("b")}), Call("steam_file_share", {Str("zz")})});
    StoreRun run = Play(sandbox, 480, create, "", 3, true, "quota 1000 250\ncloud empty=\n");
    EXPECT_EQ(Tagged(run.result, "A"), std::vector<std::string>{"1 0 1000 250"});
    // The length is an upper limit: 5 of "hello world" stores "hello", while 100 of "abc" stores
    // just the three characters there are, without reading past the end. The name "refused" is
    // turned down by the fake and gives 0.
    EXPECT_EQ(Tagged(run.result, "W"), std::vector<std::string>{"1 1 0 1 5 0"});
    // A missing file and an empty one both read as an empty string. Only the message "File read
    // failed: file does not exist", checked further down, tells them apart.
    EXPECT_EQ(Tagged(run.result, "R"), (std::vector<std::string>{"hello", "abc", "", ""}));
    // Both local files upload and the missing one gives 0. The deletion of "a" then works, and
    // asking for it afterwards gives 0, so it did not merely report success.
    EXPECT_EQ(Tagged(run.result, "F"), std::vector<std::string>{"1 1 0 1 0"});
    EXPECT_EQ(Tagged(run.result, "S"), std::vector<std::string>{"1 0"});
    const std::vector<std::string> lines = Lines(run.result.output);
    for (const char* line :
         {"fake_steam: FileForget save.dat", "fake_steam: FileWrite save.dat [hello]",
          "fake_steam: SetSyncPlatforms save.dat 4294967295", "fake_steam: FileWrite long.dat [abc]",
          "File read failed: file does not exist", "fake_steam: FileWrite a [from the save area]",
          "fake_steam: FileWrite b [from the bundle]", "Failed to find local file missing.txt", "Uploading b to cloud...",
          "File share success", "File share failed: \"zz\" does not exist, must write first"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.result.output;
    // The platforms are set only for a file that was really written, so the refused one must not
    // have such a line. 4294967295 is all 32 bits set.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "fake_steam: SetSyncPlatforms refused 4294967295"), lines.end());

    // Without a quota in the script the library cannot answer, and the builtin gives -1 instead of
    // 0, which a game could take for a full storage.
    RunnerSandbox noQuota;
    StoreRun q = Play(noQuota, 480, Line("A", {Call("steam_get_quota_total", {})}), "", 2, true, "");
    EXPECT_EQ(Tagged(q.result, "A"), std::vector<std::string>{"-1"});
}

// Publishing shares the file first, then the preview if there is one, and publishes only when the
// shares have succeeded. The answer says whether this was started, not how it ended: a share or
// publish error that comes later still leaves an answer of 1 and shows in the output alone.
TEST(StoreCloud, PublishingAndScreenshots) {
    struct Case {
        std::string script;
        std::string create;
        std::string answers;
        std::vector<std::string> lines;
    };
    // Calling this twice in one event gives "1 0": the second call comes while the first is still
    // under way and is turned down. The variant with an empty preview name skips that share, so
    // the publish line has nothing between its two bars.
    const std::string publish = Call("steam_publish_workshop_file", {Str("f"), Str("p"), Str("Title"), Str("Desc")});
    const std::string noPreview = Call("steam_publish_workshop_file", {Str("f"), Str(""), Str("T"), Str("D")});
    const std::vector<Case> cases = {
        {"cloud f=1\ncloud p=2\n", Line("P", {publish, publish}), "1 0",
         {"workshop publish - uploading to cloud...", "Workshop publish already in progress...",
          "fake_steam: FileShare f", "fake_steam: FileShare p", "File share success",
          "fake_steam: PublishWorkshopFile f|p|480|Title|Desc|0|0", "workshop publish success"}},
        {"cloud f=1\n", Line("P", {noPreview}), "1",
         {"fake_steam: PublishWorkshopFile f||480|T|D|0|0", "workshop publish success"}},
        {"cloud f=1\n", Line("P", {publish}), "0", {"Write file \"p\" to remote storage first"}},
        {"", Line("P", {publish}), "0", {"Write file \"f\" to remote storage first"}},
        {"cloud f=1\nlogged_on 0\n", Line("P", {noPreview}), "0", {"Workshop publish error - user must be logged on"}},
        {"cloud f=1\nshare_result 9\n", Line("P", {noPreview}), "1", {"File share failed with error: 9"}},
        {"cloud f=1\npublish_result 3\n", Line("P", {noPreview}), "1", {"Error publishing to workshop - error code 3"}},
    };
    for (const Case& c : cases) {
        RunnerSandbox sandbox;
        StoreRun run = Play(sandbox, 480, c.create, "", 4, true, c.script);
        EXPECT_EQ(Tagged(run.result, "P"), std::vector<std::string>{c.answers}) << c.script;
        const std::vector<std::string> lines = Lines(run.result.output);
        // Checks that the lines are present, not their order; other lines may stand between them.
        for (const std::string& l : c.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << run.result.output;
        // The publish call must not follow a failed share. Its name is searched in the whole
        // output so that any form of the line counts.
        if (c.script.find("share_result 9") != std::string::npos)
            EXPECT_EQ(run.result.output.find("PublishWorkshopFile"), std::string::npos);
    }

    RunnerSandbox shots;
    shots.WriteFile("assets/shot.png", "png");
    StoreRun run = Play(shots, 480,
                        Line("C", {Call("steam_is_screenshot_requested", {}),
                                   Call("steam_send_screenshot", {Str("shot.png"), Num(64), Num(32)}),
                                   Call("steam_send_screenshot", {Str("none.png"), Num(1), Num(1)})}),
                        Line("Q", {Call("steam_is_screenshot_requested", {})}), 3, true, "screenshot 1\n");
    // No request has arrived while Create runs, so the first answer is 0. The existing picture
    // gives the handle 42 that the fake hands out, and the missing one -1.
    EXPECT_EQ(Tagged(run.result, "C"), std::vector<std::string>{"0 42 -1"});
    // Answered once per request.
    EXPECT_EQ(Tagged(run.result, "Q"), (std::vector<std::string>{"1", "0", "0"}));
    const std::vector<std::string> lines = Lines(run.result.output);
    for (const char* l : {"fake_steam: HookScreenshots 1", "fake_steam: AddScreenshotToLibrary shot.png none 64x32",
                          "steam_send_screenshot: failed to find file none.png"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
}

// One Create event goes through updates, item queries, searches and requests, and the later events
// are checked against the ids the requests returned. The printed lines are split by theme: U for
// the update, G for item information, Q for the query settings and R for the requests that answer
// later.
TEST(StoreWorkshop, ItemsQueriesAndDownloadsWithTheFake) {
    RunnerSandbox sandbox;
    const std::string ws = sandbox.Folder() + "/ws";
    sandbox.WriteFile("ws/5/data.txt", "x");
    sandbox.WriteFile("ws/6/file.bin", "x");
    sandbox.WriteFile("home/.config/Project/content/a.txt", "x");
    sandbox.WriteFile("assets/preview.png", "x");
    // Items 5 and 7 lead to the same folder, item 7 by way of a file in it, so the list of allowed
    // folders further down must name it once. Item 6 points at a file as well, in a folder of its
    // own.
    const std::string script = "item 5 4 " + ws + "/5\nitem 6 6 " + ws + "/6/file.bin\nitem 7 2 " + ws +
                               "/5/old.bin\nupdate_status 7\ninstalled 6\n";
    const std::string u = Call("steam_ugc_start_item_update", {Num(480), Num(5)});
    // The tag array holds 0, "x", 0: the entries that are not strings are left out and the call
    // still works. The second array has no string at all, and that call is expected to fail.
    const std::string create =
        Set("global.u", u) + Set("global.t", Call("array_create", {Num(3), Num(0)})) +
        Do(Call("array_set", {Var("global.t"), Num(1), Str("x")})) + Set("global.m", Call("ds_map_create", {})) +
        Set("global.l", Call("ds_list_create", {})) +
        Line("U", {Call("typeof", {Var("global.u")}), Var("global.u"),
                   Call("steam_ugc_set_item_title", {Var("global.u"), Str("My item")}),
                   Call("steam_ugc_set_item_tags", {Var("global.u"), Var("global.t")}),
                   Call("steam_ugc_set_item_tags", {Var("global.u"), Call("array_create", {Num(2), Num(1)})}),
                   Call("steam_ugc_set_item_visibility", {Var("global.u"), Num(5)}),
                   Call("steam_ugc_set_item_content", {Var("global.u"), Str("content")}),
                   Call("steam_ugc_set_item_content", {Var("global.u"), Str("nothere")}),
                   Call("steam_ugc_set_item_preview", {Var("global.u"), Str("preview.png")}),
                   Call("steam_ugc_set_item_preview", {Var("global.u"), Str("none.png")})}) +
        Line("G", {Call("steam_ugc_get_item_update_progress", {Var("global.u"), Var("global.m")}),
                   Call("ds_map_find_value", {Var("global.m"), Str("status_string")}),
                   Call("ds_map_find_value", {Var("global.m"), Str("bytes_total")}),
                   Call("steam_ugc_get_subscribed_items", {Num(-1)}), Call("ds_list_size", {Var("global.l")}),
                   Call("steam_ugc_get_subscribed_items", {Var("global.l")}),
                   Call("ds_list_find_value", {Var("global.l"), Num(2)}), Call("steam_ugc_num_subscribed_items", {}),
                   Call("steam_ugc_get_item_install_info", {Num(6), Var("global.m")}),
                   Call("ds_map_find_value", {Var("global.m"), Str("legacy_item")}),
                   Call("steam_ugc_get_item_install_info", {Num(99), Var("global.m")}),
                   Call("ds_map_size", {Var("global.m")}),
                   Call("steam_ugc_get_item_update_info", {Num(5), Var("global.m")}),
                   Call("ds_map_find_value", {Var("global.m"), Str("is_installed")}),
                   Call("ds_map_find_value", {Var("global.m"), Str("bytes_downloaded")})}) +
        Set("global.q", Call("steam_ugc_create_query_user", {Num(1), Num(2), Num(3), Num(4)})) +
        Line("Q", {Call("typeof", {Var("global.q")}),
                   Call("steam_ugc_query_set_match_any_tag", {Var("global.q"), Num(0)}),
                   Call("steam_ugc_query_set_ranked_by_trend_days", {Var("global.q"), Num(7)}),
                   Call("steam_ugc_query_add_excluded_tag", {Var("global.q"), Str("t")}),
                   Call("steam_ugc_query_set_search_text", {Var("global.q"), Str("t")})}) +
        Do(Call("steam_ugc_create_query_all_ex", {Num(1), Num(2), Num(3), Num(4), Num(5)})) +
        Line("R", {Call("steam_ugc_create_item", {Num(480), Num(0)}),
                   Call("steam_ugc_submit_item_update", {Var("global.u"), Str("note")}),
                   Call("steam_ugc_subscribe_item", {Num(8)}), Call("steam_ugc_unsubscribe_item", {Num(9)}),
                   Call("steam_ugc_request_item_details", {Num(11), Num(60)}), Call("steam_ugc_send_query", {Var("global.q")}),
                   Call("steam_ugc_download", {Num(77), Str("dl.bin")}),
                   Call("steam_ugc_download", {Num(78), Str("../escape.bin")})});
    // One print serves all the events, with the fields a kind does not set shown as "undefined".
    // The list of results is read only behind a test for its key, because the other events have
    // none and looking into it there would use an undefined value as a list.
    const std::string async =
        Line("E", {Key("event_type"), Key("id"), Key("result"), Key("published_file_id"), Key("legal_agreement_required"),
                   Key("title"), Key("num_results"), Key("total_matching"), Key("dest_filename"),
                   Key("original_filename"), Key("ugc_handle"), Key("cached_data")}) +
        Call("ds_map_exists", {Var("self.async_load"), Str("results_list")}) + "conv.v.b\nbf no_list\n" +
        Line("L", {Call("ds_list_size", {Key("results_list")}),
                   Call("ds_map_find_value", {Call("ds_list_find_value", {Key("results_list"), Num(1)}), Str("title")}),
                   Call("ds_map_find_value",
                        {Call("ds_list_find_value", {Key("results_list"), Num(0)}), Str("account_id_owner")})}) +
        "no_list:\n";
    StoreRun run = Play(sandbox, 480, create, "", 4, true, script, nullptr, async);
    // The handle is 4294967296 + 5, more than 32 bits can hold, so it would lose its upper part if
    // it were not int64. The pairs after it are one good and one bad call each for tags, content
    // and preview, with the refused visibility 5 in between.
    EXPECT_EQ(Tagged(run.result, "U"), std::vector<std::string>{"int64 4294967301 1 1 0 0 1 0 1 0"});
    // Of note: a list id of -1 gives 0 and leaves the real list empty; the list then receives 3
    // items, the last being 7. Asking about unknown item 99 gives 0 and a map of size 0, although
    // earlier calls had filled that map, so old values cannot be taken for new ones.
    EXPECT_EQ(Tagged(run.result, "G"), std::vector<std::string>{"1 unknown 9 0 0 3 7 3 1 1 0 0 1 1 10"});
    EXPECT_EQ(Tagged(run.result, "Q"), std::vector<std::string>{"int64 0 1 0 1"});
    const std::vector<std::string> r = Tagged(run.result, "R");
    ASSERT_EQ(r.size(), 1u);
    std::istringstream in(r[0]);
    // The seven accepted requests get consecutive ids from one shared counter, whatever their
    // kind. The eighth names a path that leaves its folder and is turned down with -1, which uses
    // up no event.
    std::vector<int> ids(8);
    for (int& id : ids) in >> id;
    for (int i = 1; i < 7; ++i) EXPECT_EQ(ids[i], ids[0] + i) << r[0];
    EXPECT_EQ(ids[7], -1);
    auto id = [&](int i) { return std::to_string(ids[i]); };
    std::vector<std::string> events = Tagged(run.result, "E");
    // The three download fields, target name, original name and handle, are set only by the
    // download event; the other rows share this text for them.
    const std::string u9 = " undefined undefined undefined";
    // Here the order does count, so the list is not sorted. The installed and subscribed notices
    // come first and have no request id, as no call of the game asked for them.
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "ugc_item_installed undefined undefined 6 undefined undefined undefined undefined" + u9 + " undefined",
                  "ugc_item_subscribed undefined undefined 6 undefined undefined undefined undefined" + u9 + " undefined",
                  "ugc_create_item " + id(0) + " 1 900 1 undefined undefined undefined" + u9 + " undefined",
                  "ugc_update_item " + id(1) + " 1 undefined 0 undefined undefined undefined" + u9 + " undefined",
                  "ugc_subscribe_item " + id(2) + " 1 8 undefined undefined undefined undefined" + u9 + " undefined",
                  "ugc_unsubscribe_item " + id(3) + " 1 9 undefined undefined undefined undefined" + u9 + " undefined",
                  "ugc_item_details " + id(4) + " 1 11 undefined Item 11 undefined undefined" + u9 + " 1",
                  "ugc_query " + id(5) + " 1 undefined undefined undefined 2 10" + u9 + " 0",
                  "ugc_download " + id(6) + " 1 undefined undefined undefined undefined undefined dl.bin original.bin 77 undefined"}))
        << run.result.output;
    EXPECT_EQ(Tagged(run.result, "L"), std::vector<std::string>{"2 Item 51 22202"});
    const std::vector<std::string> lines = Lines(run.result.output);
    // Collects the folders the layer opened to the game, in order, to check both their form and
    // that none is named twice.
    std::vector<std::string> allowed;
    for (const std::string& l : lines)
        if (l.rfind("Adding Workshop Item", 0) == 0) allowed.push_back(l);
    // A legacy item's folder is the folder of its file; each folder once.
    EXPECT_EQ(allowed, (std::vector<std::string>{"Adding Workshop Item to whitelist: " + ws + "/5/",
                                                 "Adding Workshop Item to whitelist: " + ws + "/6/"}));
    for (const std::string& l :
         {std::string("Logged in steam user id 76561197960287930"), std::string("Found 3 subscribed items"),
          std::string("fake_steam: SetItemTags x"), std::string("ERROR:failed to find content directory nothere"),
          std::string("Found content directory: ") + sandbox.Home() + "/.config/Project/content",
          std::string("SetItemContent result=1"), std::string("found preview file: assets/preview.png"),
          std::string("ERROR:failed to find preview file none.png"), std::string("SteamUGC - an item was installed (6)"),
          std::string("Steam UGC - an item was subscribed (6)"),
          std::string("fake_steam: CreateQueryUserUGCRequest 22202 1 2 3 0 480 4"),
          std::string("fake_steam: CreateQueryAllUGCRequest 1 2 4 5 3"),
          std::string("fake_steam: ReleaseQueryUGCRequest 8589934592"),
          std::string("fake_steam: UGCDownloadToLocation 77 dl.bin 0")})
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << run.result.output;
    EXPECT_EQ(run.result.output.find("an item was subscribed (1)"), std::string::npos);
    // The refused path must not have reached the library at all; an answer of -1 alone would not
    // show that.
    EXPECT_EQ(run.result.output.find("UGCDownloadToLocation 78"), std::string::npos);
}

namespace {

// Every kind of write a game can make, into the folder given (ending in '/'):
// a buffer, a text file, a binary file, an INI file, a copy, a new folder, a
// rename and a removal. "W" prints what copy, folder, rename and removal
// answered.
std::string EveryWrite(const std::string& folder) {
    // The order of the last four matters: data.txt is copied while it still exists, then renamed,
    // and the renamed file is removed. The folder must therefore hold a data.txt beforehand, and
    // if all goes well that file is gone at the end while copy.txt stays. The variables are
    // reused, so calling this twice in one game is fine.
    return Do(Call("buffer_save", {Call("buffer_create", {Num(4), Num(1), Num(1)}), Str(folder + "new.bin")})) +
           Set("global.t", Call("file_text_open_write", {Str(folder + "t.txt")})) +
           Do(Call("file_text_write_string", {Var("global.t"), Str("w")})) +
           Do(Call("file_text_close", {Var("global.t")})) +
           Set("global.f", Call("file_bin_open", {Str(folder + "bin.dat"), Num(1)})) +
           Do(Call("file_bin_write_byte", {Var("global.f"), Num(7)})) + Do(Call("file_bin_close", {Var("global.f")})) +
           Do(Call("ini_open", {Str(folder + "x.ini")})) +
           Do(Call("ini_write_string", {Str("s"), Str("k"), Str("v")})) + Do(Call("ini_close", {})) +
           Line("W", {Call("file_copy", {Str(folder + "data.txt"), Str(folder + "copy.txt")}),
                      Call("directory_create", {Str(folder + "sub")}),
                      Call("file_rename", {Str(folder + "data.txt"), Str(folder + "moved.txt")}),
                      Call("file_delete", {Str(folder + "moved.txt")})});
}

// Lists the direct entries only, without going into folders. A set is used because the file system
// gives no fixed order. The folder has to exist, since the iterator throws otherwise.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

}  // namespace

// An installed workshop item's folder is allowed for reading only: the game
// reads its files, and every kind of write into it fails and leaves it as it
// was (nothing lands in the save area instead). The same writes into a
// folder of the save area all work.
TEST(StoreWorkshop, InstalledItemFoldersAreReadOnly) {
    // The same writes run twice in one game, first into the item's folder and then into the save
    // area. The second round is the control: it shows that the writes themselves work, so the
    // failures of the first come from the folder and not from the code that makes them.
    RunnerSandbox sandbox;
    const std::string ws = sandbox.Folder() + "/ws/5/";
    const std::string area = sandbox.Home() + "/.config/Project/";
    sandbox.WriteFile("ws/5/data.txt", "item\n");
    sandbox.WriteFile("home/.config/Project/mine/data.txt", "mine\n");
    const std::string create =
        Set("global.m", Call("ds_map_create", {})) +
        Line("A", {Call("steam_ugc_get_item_install_info", {Num(5), Var("global.m")})}) +
        Set("global.r", Call("file_text_open_read", {Str(ws + "data.txt")})) +
        Line("R", {Call("file_text_read_string", {Var("global.r")})}) +
        Do(Call("file_text_close", {Var("global.r")})) + EveryWrite(ws) + EveryWrite("mine/");
    StoreRun run = Play(sandbox, 480, create, "", 2, true, "item 5 4 " + sandbox.Folder() + "/ws/5\n");
    EXPECT_EQ(Tagged(run.result, "A"), std::vector<std::string>{"1"}) << run.result.output;
    EXPECT_EQ(Tagged(run.result, "R"), std::vector<std::string>{"item"}) << run.result.output;
    // Copying answers -1 when refused and 0 when it works, unlike the other three, where 1 is
    // success. Both lines are needed to see the difference.
    EXPECT_EQ(Tagged(run.result, "W"), (std::vector<std::string>{"-1 0 0 0", "0 1 1 1"})) << run.result.output;
    EXPECT_EQ(Names(ws), std::set<std::string>{"data.txt"}) << run.result.output;
    EXPECT_EQ(ReadFile(ws + "data.txt"), "item\n");
    // data.txt is missing here because it was renamed and then removed, and the six names left are
    // what the other writes produced.
    EXPECT_EQ(Names(area + "mine"),
              (std::set<std::string>{"new.bin", "t.txt", "bin.dat", "x.ini", "copy.txt", "sub"}));
    // The item's path is joined to the save area, which is where a refused write would land if the
    // full path were taken as a name relative to that area.
    EXPECT_FALSE(std::filesystem::exists(area + sandbox.Folder())) << "a refused write was put in the save area";
}

// The full fake shows what the frame step does with the entry (it runs the
// library's callbacks each frame, which deliver the stats, the overlay
// notification and the warning); the library without the entry starts all
// the same, and then the frame step makes no call and delivers nothing.
TEST(StoreFrameStep, LibraryWithoutRunCallbacksLeavesTheFrameStepIdle) {
    // With "trace 1" the fake prints a line for its calls, so an empty stretch of output later
    // means that none was made. The warning and the overlay event give the callbacks something to
    // deliver in the first run, and the second run must stay silent with the same script.
    const std::string script = "trace 1\nwarning hello from the library\noverlay_event 1\n";
    const std::string step = Line("F", {Call("steam_stats_ready", {}), Call("steam_is_overlay_activated", {}),
                                        Call("steam_set_achievement", {Str("ACH_A")})});
    const std::string create = Line("S", {Call("steam_initialised", {})});
    // Marks the end of start-up. Together with the first shutdown line it bounds the frames, so
    // calls made while starting or stopping do not count.
    const std::string ready = "LoadSteamLib and _steamInit both ok";

    RunnerSandbox full;
    RunResult withEntry = Play(full, 480, create, step, 4, true, script).result;
    const std::vector<std::string> fullFrames = Between(StoreLines(withEntry), ready, "Steam_Shutdown1");
    EXPECT_NE(std::find(fullFrames.begin(), fullFrames.end(), "fake_steam: call SteamAPI_RunCallbacks"),
              fullFrames.end())
        << withEntry.output;
    EXPECT_NE(std::find(fullFrames.begin(), fullFrames.end(), "Received stats and achievements from Steam"),
              fullFrames.end())
        << withEntry.output;
    EXPECT_NE(withEntry.output.find("hello from the library"), std::string::npos);
    // Only the last frame is compared, because the stats arrive after the game has started and the
    // first frame can still show them as not ready.
    EXPECT_EQ(Tagged(withEntry, "F").back(), "1 1 1") << withEntry.output;

    RunnerSandbox trimmed;
    RunResult without = Play(trimmed, 480, create, step, 4, true, script, ZV_FAKE_STEAM_DIR "/../fake_steam_no_run").result;
    const std::vector<std::string> lines = StoreLines(without);
    // The missing entry is reported once at load, and start-up goes on.
    const auto missing = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        // Only the start of the line is compared; the loader's own error text follows it and
        // depends on the platform and the path.
        return l.rfind("ERROR: Failed to find function SteamAPI_RunCallbacks :error ", 0) == 0;
    });
    EXPECT_NE(missing, lines.end()) << without.output;
    EXPECT_EQ(Tagged(without, "S"), std::vector<std::string>{"1"});
    // Four frames ran, and between start-up and shutdown the layer neither
    // called the library nor printed anything.
    EXPECT_EQ(Tagged(without, "F"), std::vector<std::string>(4, "0 0 0")) << without.output;
    EXPECT_EQ(Between(lines, ready, "Steam_Shutdown1"), std::vector<std::string>{}) << without.output;
    EXPECT_EQ(without.output.find("hello from the library"), std::string::npos);
    // Shutdown still runs in full and closes the library before it ends.
    const std::vector<std::string> shutdown = Between(lines, "Steam_Shutdown1", "Steam_Shutdown9");
    // Looking between the first and the last shutdown line checks the time as well: a library
    // closed only when the process exits would report its unloading after the last line and fail
    // here.
    EXPECT_NE(std::find(shutdown.begin(), shutdown.end(), "fake_steam: SteamAPI_Shutdown"), shutdown.end())
        << without.output;
    EXPECT_NE(std::find(shutdown.begin(), shutdown.end(), "fake_steam: unloaded"), shutdown.end()) << without.output;
}

// Without a started client, shutdown prints its one line and nothing else:
// no call reaches a library, and whatever library start-up opened was closed
// before (the fake reports its unloading, which would otherwise come at exit,
// after the line).
TEST(StoreShutdown, WithoutAStartedClientNothingIsCalledAndNoLibraryIsHeld) {
    // Each row reaches the stopped state in another way: no library opened, a library opened and
    // its start refused, and a library opened and turned down by its layout. `script` turns the
    // trace on in all three, so the fake's list would show a call made during shutdown.
    struct Case {
        const char* what;
        uint32_t appId;
        const char* libraryDir;
        const char* script;
        std::vector<std::string> fake;  // every line the fake prints, in order
    };
    const std::vector<Case> cases = {
        {"no app id", 0, ZV_FAKE_STEAM_DIR, "trace 1\n", {}},
        {"start refused", 480, ZV_FAKE_STEAM_DIR, "trace 1\ninit 0\n",
         {"fake_steam: loaded", "fake_steam: SteamAPI_InitSafe", "fake_steam: unloaded"}},
        {"another layout", 480, ZV_FAKE_STEAM_DIR "/../fake_steam_other", "trace 1\n",
         {"fake_steam: loaded", "fake_steam: unloaded"}},
    };
    for (const Case& c : cases) {
        RunnerSandbox sandbox;
        RunResult r = Play(sandbox, c.appId, Line("S", {Call("steam_initialised", {})}), "", 2, true, c.script, c.libraryDir).result;
        const std::vector<std::string> lines = StoreLines(r);
        // Stops here if nothing was printed, since the next check takes the last element and an
        // empty list has none.
        ASSERT_FALSE(lines.empty()) << c.what;
        // Being last is the point: an unloading left to the end of the process would print its
        // line after this one.
        EXPECT_EQ(lines.back(), kShutdownLine) << c.what << "\n" << r.output;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kShutdownLine), 1) << c.what;
        EXPECT_EQ(FakeLines(lines), c.fake) << c.what << "\n" << r.output;
        EXPECT_EQ(Tagged(r, "S"), std::vector<std::string>{"0"}) << c.what;
    }
}

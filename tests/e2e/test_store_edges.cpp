// The store layer's edges through the real runner, watched through the fake
// client library's trace (its loading, unloading and every flat call): a
// library without SteamAPI_RunCallbacks leaves the frame step with nothing to
// do, and shutdown without a started client calls nothing and holds no
// library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_expressions.h"

using namespace expressions;

// These tests read the store layer's own shutdown line.
[[maybe_unused]] static const bool kKeepsStoreShutdownLine = (Harness_KeepStoreShutdownLine = true);

namespace {

const char* const kShutdownLine = "Not shutting down steam as it is not initialised";

// A game of one room whose object runs `create`, then `step` for `frames`
// frames, with the given app id in its header.
void BuildGame(zvtools::DataFileWriter& w, uint32_t appId, const std::string& create, const std::string& step,
               int frames) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().steamValue = appId;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef main;
    main.name = "obj_main";
    main.sprite = -1;
    main.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_main_Create_0", std::string(kBuiltins) + create)},
                   {3, 0, snippets::Code(w, "qxl_Object_obj_main_Step_0",
                                         std::string(kBuiltins) + step +
                                             Set("global.frames", Op(Var("global.frames"), Num(1), "add")) +
                                             "push.v global.frames\npush.i " + std::to_string(frames) +
                                             "\nset.i.v ge\nbf go_on\ncall.i game_end, 0\npopz.v\ngo_on:\n")}};
    zvtools::AddObject(w, main);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    room.width = 64;
    room.height = 64;
    room.instances.push_back(snippets::Placed(0, 100001));
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    w.AddGlobalInitCode(snippets::Code(w, "qxl_GlobalScript_init", Set("global.frames", Num(0))));
}

// Runs the game with `libraryDir` (when given) first on the library search
// path and `script` as the fake's answer file.
RunResult Play(const RunnerSandbox& sandbox, uint32_t appId, const std::string& create, const std::string& step,
               int frames, const char* libraryDir, const std::string& script) {
    zvtools::DataFileWriter w;
    BuildGame(w, appId, create, step, frames);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    std::vector<std::string> env;
    if (libraryDir) {
        env.push_back(std::string("LD_LIBRARY_PATH=") + libraryDir);
        sandbox.WriteFile("fake_steam.txt", script);
        env.push_back("ZV_FAKE_STEAM_SCRIPT=" + sandbox.Folder() + "/fake_steam.txt");
    }
    RunResult r = sandbox.Run({"-headless"}, 30, env);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

// The lines the store layer and the fake print, in order.
std::vector<std::string> StoreLines(const RunResult& r) {
    static const char* const kPrefixes[] = {"Steam", "steam", "fake_steam:", "Failed", "Error", "ERROR",
                                            "g_bSteam", "LoadSteamLib", "Not shutting", "SteamAPI", "Received",
                                            "StoreStats", "achievement", "RequestStats"};
    std::vector<std::string> kept;
    for (const std::string& line : Lines(r.output))
        for (const char* p : kPrefixes)
            if (line.rfind(p, 0) == 0) {
                kept.push_back(line);
                break;
            }
    return kept;
}

std::vector<std::string> FakeLines(const std::vector<std::string>& lines) {
    std::vector<std::string> fake;
    for (const std::string& l : lines)
        if (l.rfind("fake_steam:", 0) == 0) fake.push_back(l);
    return fake;
}

// The lines after `from` and before `to`.
std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& from, const std::string& to) {
    auto start = std::find(lines.begin(), lines.end(), from);
    if (start == lines.end()) return {"<no " + from + ">"};
    auto end = std::find(start, lines.end(), to);
    if (end == lines.end()) return {"<no " + to + ">"};
    return std::vector<std::string>(start + 1, end);
}

}  // namespace

// The full fake shows what the frame step does with the entry (it runs the
// library's callbacks each frame, which deliver the stats, the overlay
// notification and the warning); the library without the entry starts all
// the same, and then the frame step makes no call and delivers nothing.
TEST(StoreFrameStep, LibraryWithoutRunCallbacksLeavesTheFrameStepIdle) {
    const std::string script = "trace 1\nwarning hello from the library\noverlay_event 1\n";
    const std::string step = Line("F", {Call("steam_stats_ready", {}), Call("steam_is_overlay_activated", {}),
                                        Call("steam_set_achievement", {Str("ACH_A")})});
    const std::string create = Line("S", {Call("steam_initialised", {})});
    const std::string ready = "LoadSteamLib and _steamInit both ok";

    RunnerSandbox full;
    RunResult withEntry = Play(full, 480, create, step, 4, ZV_FAKE_STEAM_DIR, script);
    const std::vector<std::string> fullFrames = Between(StoreLines(withEntry), ready, "Steam_Shutdown1");
    EXPECT_NE(std::find(fullFrames.begin(), fullFrames.end(), "fake_steam: call SteamAPI_RunCallbacks"),
              fullFrames.end())
        << withEntry.output;
    EXPECT_NE(std::find(fullFrames.begin(), fullFrames.end(), "Received stats and achievements from Steam"),
              fullFrames.end())
        << withEntry.output;
    EXPECT_NE(withEntry.output.find("hello from the library"), std::string::npos);
    EXPECT_EQ(Tagged(withEntry, "F").back(), "1 1 1") << withEntry.output;

    RunnerSandbox trimmed;
    RunResult without = Play(trimmed, 480, create, step, 4, ZV_FAKE_STEAM_DIR "/../fake_steam_no_run", script);
    const std::vector<std::string> lines = StoreLines(without);
    // The missing entry is reported once at load, and start-up goes on.
    const auto missing = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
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
    EXPECT_NE(std::find(shutdown.begin(), shutdown.end(), "fake_steam: SteamAPI_Shutdown"), shutdown.end())
        << without.output;
    EXPECT_NE(std::find(shutdown.begin(), shutdown.end(), "fake_steam: unloaded"), shutdown.end()) << without.output;
}

// Without a started client, shutdown prints its one line and nothing else:
// no call reaches a library, and whatever library start-up opened was closed
// before (the fake reports its unloading, which would otherwise come at exit,
// after the line).
TEST(StoreShutdown, WithoutAStartedClientNothingIsCalledAndNoLibraryIsHeld) {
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
        RunResult r = Play(sandbox, c.appId, Line("S", {Call("steam_initialised", {})}), "", 2, c.libraryDir, c.script);
        const std::vector<std::string> lines = StoreLines(r);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), kShutdownLine) << c.what << "\n" << r.output;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kShutdownLine), 1) << c.what;
        EXPECT_EQ(FakeLines(lines), c.fake) << c.what << "\n" << r.output;
        EXPECT_EQ(Tagged(r, "S"), std::vector<std::string>{"0"}) << c.what;
    }
}

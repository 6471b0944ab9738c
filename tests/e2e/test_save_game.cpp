// Saved games through the real runner: a save and a load (file and buffer)
// bring back the runner state, globals, rooms with their layers and
// instances at the next frame step; damaged saves (wrong mark, cut short)
// are refused and the game goes on unchanged; a game killed while it saves
// never leaves a save behind that does not load; a save of another global
// count is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game_snippets.h"
#include "test_draw_support.h"

extern char** environ;

namespace {

using zvtools::DataFileWriter;
using namespace snippets;
using drawtest::Num;
using drawtest::Print;
using drawtest::Text;
using drawtest::Value;
using drawtest::Var;

constexpr int kCreate = 0, kStep = 3;
constexpr int kBufferGrow = 1, kBufferS32 = 6;

const char* kNames =
    ".var builtin keyboard_string score lives health caption_score layer\n"
    ".var instance t hp v\n";

std::string Show(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Set(const std::string& variable, const std::string& push) { return push + "pop.v.v " + variable + "\n"; }
std::string SetAt(const std::string& variable, int index, const std::string& push) {
    return push + "push.i " + std::to_string(index) + "\npop.v.v " + variable + "[]\n";
}
std::string At(const std::string& variable, int index) {
    return "push.i " + std::to_string(index) + "\npush.v " + variable + "[]\n";
}
// Runs body when keyboard_string (which no save holds) is the text.
std::string WhenKeys(const std::string& text, const std::string& body, const std::string& label) {
    return "push.v self.keyboard_string\n" + Text(text) + "set.v.v eq\nbf " + label + "\n" + body + label + ":\n";
}

// Two states a frame can set: A is saved, B is what a load replaces.
std::string StateA() {
    return Set("self.score", Num(42)) + Set("self.lives", Num(3)) + Set("self.health", Num(77.5)) +
           Set("self.caption_score", Text("Points: ")) + Set("global.name", Text("alpha")) +
           SetAt("global.grid", 0, Num(7)) + SetAt("global.grid", 32001, Text("r1c1")) + Set("self.hp", Num(11)) +
           drawtest::Call("instance_create_layer", {Num(5), Num(6), Text("Inst"), Num(1)});
}
std::string StateB() {
    return Set("self.score", Num(1)) + Set("self.lives", Num(0)) + Set("self.health", Num(5)) +
           Set("self.caption_score", Text("X")) + Set("global.name", Text("beta")) +
           SetAt("global.grid", 32001, Num(0)) + Set("self.hp", Num(99)) + drawtest::Call("instance_destroy", {Num(1)});
}
// One line: score lives health caption name grid[0] grid[1,1] hp t things.
std::string ShowState() {
    std::string code = Say("state");
    for (const std::string& push :
         {Var("self.score"), Var("self.lives"), Var("self.health"), Var("self.caption_score"), Var("global.name"),
          At("global.grid", 0), At("global.grid", 32001), Var("self.hp"), Var("self.t"),
          Value("instance_number", {Num(1)})})
        code += Show(push);
    return code;
}
// The lines ShowState prints for the two states at step t.
std::string LinesA(int t) { return "state\n42\n3\n77.50\nPoints: \nalpha\n7\nr1c1\n11\n" + std::to_string(t) + "\n1\n"; }
std::string LinesB(int t) { return "state\n1\n0\n5\nX\nbeta\n7\n0\n99\n" + std::to_string(t) + "\n0\n"; }

// A layer-era room with the controller (object 0) on layer "Inst"; object 1
// is the thing StateA makes, which says where it is once the keys read "E"
// (the frame after the one that finds the load done).
void SaveGame(DataFileWriter& w, const std::string& step) {
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    zvtools::ObjectDef ctl;
    ctl.name = "obj_ctl";
    ctl.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", kNames + Set("self.t", Num(0)))},
                  {kStep, 0, Code(w, "qxl_Object_obj_ctl_Step_0", kNames + step)}};
    zvtools::AddObject(w, ctl);
    zvtools::ObjectDef thing;
    thing.name = "obj_thing";
    thing.events = {{kCreate, 0, Code(w, "qxl_Object_obj_thing_Create_0", kNames + Set("self.v", Num(9)))},
                    {kStep, 0,
                     Code(w, "qxl_Object_obj_thing_Step_0",
                          kNames + WhenKeys("E",
                                            Say("thing") + Show(Var("self.v")) +
                                                Print("layer_get_name", {Var("self.layer")}),
                                            "thing"))}};
    zvtools::AddObject(w, thing);
    zvtools::RoomEntry room;
    room.name = "rm_play";
    room.entryVersion = 2;
    room.instances = {Placed(0, 100001)};
    zvtools::RoomLayerEntry inst;
    inst.name = std::string("Inst");
    inst.id = 1;
    inst.depth = 0;
    inst.type = 2;
    inst.instanceIds = {100001};
    room.layers = {inst};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes of items 1 to 17 of a save (mark to frame counter).
size_t RunnerStateLength(const std::string& save) {
    size_t at = 8 * 4;
    auto text = [&] {
        const size_t nul = save.find('\0', at);
        at = nul == std::string::npos ? save.size() : nul + 1;
    };
    text();          // caption_score
    at += 2 * 4;     // lives, show_lives
    text();          // caption_lives
    at += 8 + 4;     // health, show_health
    text();          // caption_health
    at += 2 * 4;     // cursor sprite, frame counter
    return std::min(at, save.size());
}

std::string SavePath(const RunnerSandbox& sandbox, const std::string& name) {
    return sandbox.Home() + "/.config/Project/" + name;
}

RunResult RunGame(RunnerSandbox& sandbox, DataFileWriter& w) {
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-noaudio"});
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

TEST(SaveGame, AFileLoadRestoresTheGameAtTheNextStep) {
    const std::string step =
        WhenKeys("E", drawtest::Call("game_end", {}) + "exit.i\n", "end") +
        WhenKeys("L",
                 Say("after load") + ShowState() + drawtest::Call("game_save", {Text("after.sav")}) +
                     Set("self.keyboard_string", Text("E")) + "exit.i\n",
                 "keys") +
        Bump("self.t") +
        When("self.t", 1, StateA() + drawtest::Call("game_save", {Text("slot.sav")}) + ShowState(), "one") +
        When("self.t", 2,
             StateB() + Set("self.keyboard_string", Text("L")) + drawtest::Call("game_load", {Text("slot.sav")}) +
                 drawtest::Call("game_load", {Text("slot.sav")}) +
                 drawtest::Call("game_load", {Text("nothing.sav")}) + ShowState(),
             "two");
    DataFileWriter w;
    SaveGame(w, step);
    RunnerSandbox sandbox;
    const RunResult r = RunGame(sandbox, w);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::string out = EventLines(r.output);
    // The load waits for the next step: the rest of step 2 still sees B.
    EXPECT_NE(out.find(LinesA(1) + "WARNING: Load game being ignored due to load game already queued\n"
                                   "WARNING: Game load failed,  not found\n" +
                       LinesB(2)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("after load\n" + LinesA(1)), std::string::npos) << out;
    // The thing made before the save is back, with its variable, on its layer.
    EXPECT_NE(out.find("thing\n9\nInst\n"), std::string::npos) << out;

    // Loaded and saved again in the same step, the runner state (captions
    // and the frame counter included) is the saved one, byte for byte.
    const std::string first = ReadAll(SavePath(sandbox, "slot.sav"));
    const std::string again = ReadAll(SavePath(sandbox, "after.sav"));
    ASSERT_GT(first.size(), 64u);
    const size_t n = RunnerStateLength(first);
    EXPECT_EQ(first.substr(0, n), again.substr(0, n));
}

TEST(SaveGame, BufferLoadsRefuseDamagedSavesAndTheGameGoesOn) {
    // Step 1 saves A into two buffers and a file; step 2 sets B and queues the
    // first buffer with a wrong mark; steps 3 to 5 queue the second buffer
    // cut shorter each time; step 6 queues the first buffer, mended; step 7
    // (at "L") prints the state once more.
    const std::string cut = Var("global.size");
    auto queueCut = [&](const std::string& size) {
        return ShowState() + drawtest::Call("buffer_resize", {Var("global.b"), size}) +
               drawtest::Call("buffer_seek", {Var("global.b"), Num(0), Num(0)}) +
               drawtest::Call("game_load_buffer", {Var("global.b")});
    };
    const std::string step =
        WhenKeys("L", Say("after load") + ShowState() + drawtest::Call("game_end", {}) + "exit.i\n", "keys") +
        Bump("self.t") +
        When("self.t", 1,
             StateA() + Set("global.a", Value("buffer_create", {Num(256), Num(kBufferGrow), Num(1)})) +
                 Set("global.b", Value("buffer_create", {Num(256), Num(kBufferGrow), Num(1)})) +
                 drawtest::Call("game_save_buffer", {Var("global.a")}) +
                 drawtest::Call("game_save_buffer", {Var("global.b")}) +
                 drawtest::Call("game_save", {Text("exact.sav")}) +
                 Set("global.size", Value("buffer_tell", {Var("global.a")})) + Say("cursor") + Show(cut),
             "one") +
        When("self.t", 2,
             StateB() + drawtest::Call("buffer_poke", {Var("global.a"), Num(0), Num(kBufferS32), Num(851)}) +
                 drawtest::Call("buffer_seek", {Var("global.a"), Num(0), Num(0)}) +
                 drawtest::Call("game_load_buffer", {Var("global.a")}),
             "two") +
        When("self.t", 3, queueCut(cut + "push.i 8\nconv.i.v\nsub.v.v\n"), "three") +
        When("self.t", 4, queueCut(cut + "push.i 2\nconv.i.v\ndiv.v.v\n"), "four") +
        When("self.t", 5, queueCut(Num(20)), "five") +
        When("self.t", 6,
             ShowState() + drawtest::Call("buffer_poke", {Var("global.a"), Num(0), Num(kBufferS32), Num(852)}) +
                 drawtest::Call("buffer_seek", {Var("global.a"), Num(0), Num(0)}) +
                 drawtest::Call("game_load_buffer", {Var("global.a")}) + Set("self.keyboard_string", Text("L")),
             "six");
    DataFileWriter w;
    SaveGame(w, step);
    RunnerSandbox sandbox;
    const RunResult r = RunGame(sandbox, w);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::string out = EventLines(r.output);
    // Each refused load leaves B and the step count running on.
    for (int t = 3; t <= 6; ++t) EXPECT_NE(out.find(LinesB(t)), std::string::npos) << t << "\n" << out;
    EXPECT_NE(out.find("after load\n" + LinesA(1)), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: Game load failed, the save has the wrong format mark\n"), std::string::npos) << out;

    // "game_save" writes exactly the bytes the save reached in the buffer.
    const size_t mark = out.find("cursor\n");
    ASSERT_NE(mark, std::string::npos) << out;
    const long cursor = std::stol(out.substr(mark + 7));
    EXPECT_GT(cursor, 0);
    EXPECT_EQ(static_cast<long>(ReadAll(SavePath(sandbox, "exact.sav")).size()), cursor);
}

// The game of the kill test: without a file "role" in the save area it fills
// a large global and saves every step, counting its saves; with one it loads
// the save in its Create and prints what the loaded game holds.
void KillGame(DataFileWriter& w) {
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    const std::string isLoader =
        Value("buffer_load", {Text("role")}) + "push.i 0\nconv.i.v\nset.v.v ge\n";
    zvtools::ObjectDef o;
    o.name = "obj_saver";
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_saver_Create_0",
              Set("global.n", Num(0)) + Set("global.big", Value("string_repeat", {Text("0123456789"), Num(200000)})) +
                  isLoader + "bf saver\n" + drawtest::Call("game_load", {Text("k.sav")}) + "saver:\n")},
        {kStep, 0,
         Code(w, "qxl_Object_obj_saver_Step_0",
              isLoader + "bf saver\n" + Say("loaded") + Show(Var("global.n")) +
                  Print("string_length", {Var("global.big")}) + drawtest::Call("game_end", {}) + "exit.i\n" +
                  "saver:\n" + Bump("global.n") + drawtest::Call("game_save", {Text("k.sav")}))}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.entryVersion = 2;
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

TEST(SaveGame, AGameKilledWhileSavingLeavesASaveThatLoads) {
    DataFileWriter w;
    KillGame(w);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const std::string save = SavePath(sandbox, "k.sav");
    const std::string role = SavePath(sandbox, "role");

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "HOME=", 5) != 0) envText.push_back(*e);
    }
    envText.push_back("HOME=" + sandbox.Home());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string runner = sandbox.RunnerPath();
    const std::string noAudio = "-noaudio";
    char* argv[] = {const_cast<char*>(runner.c_str()), const_cast<char*>(noAudio.c_str()), nullptr};

    std::mt19937 random(std::random_device{}());
    int loadedSaves = 0;
    // Kills land 300-1200 ms after the start; on a loaded machine (sanitized
    // builds beside other jobs) the runner may not reach its first save that
    // soon, so each round that finds no save moves the window later.
    int earliestKillMs = 300;
    for (int round = 0; round < 20; ++round) {
        unlink(role.c_str());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execve(runner.c_str(), argv, envp.data());
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(earliestKillMs + random() % 900));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        struct stat info;
        if (stat(save.c_str(), &info) != 0) {
            earliestKillMs = std::min(earliestKillMs + 300, 4000);
            continue;
        }
        // Whatever the kill interrupted, the save left behind loads whole.
        sandbox.WriteFile("home/.config/Project/role", "1");
        const RunResult r = sandbox.Run({"-noaudio"});
        ASSERT_FALSE(r.timedOut);
        const std::string out = EventLines(r.output);
        const size_t at = out.find("loaded\n");
        ASSERT_NE(at, std::string::npos) << "kill " << round << "\n" << r.output;
        const long count = std::stol(out.substr(at + 7));
        EXPECT_GT(count, 0) << out;
        EXPECT_NE(out.find("\n2000000\n", at), std::string::npos) << out;
        EXPECT_EQ(out.find("Game load failed"), std::string::npos) << out;
        ++loadedSaves;
    }
    EXPECT_GT(loadedSaves, 0) << "no run got as far as its first save";
}

TEST(SaveGame, ASaveOfAnotherGlobalCountIsRefused) {
    RunnerSandbox sandbox;
    {
        DataFileWriter w;
        SaveGame(w, Bump("self.t") + When("self.t", 1,
                                           StateA() + drawtest::Call("game_save", {Text("slot.sav")}) +
                                               drawtest::Call("game_end", {}),
                                           "one"));
        RunGame(sandbox, w);
    }
    ASSERT_TRUE(sandbox.Exists("home/.config/Project/slot.sav"));
    // The same game with one global more loads that save.
    DataFileWriter w;
    SaveGame(w, Set("global.extra", Num(1)) + Bump("self.t") +
                    When("self.t", 1, drawtest::Call("game_load", {Text("slot.sav")}), "one") +
                    When("self.t", 2, Say("went on") + ShowState() + drawtest::Call("game_end", {}), "two"));
    const RunResult r = RunGame(sandbox, w);
    EXPECT_NE(r.output.find("Save game format has changed"), std::string::npos) << r.output;
    // The report is fatal: the game stops before its state could change.
    EXPECT_NE(r.exitStatus, 0) << r.output;
    EXPECT_EQ(r.output.find("42\n3\n77.5"), std::string::npos) << r.output;
}

// A room left behind as persistent keeps its deactivated instances; a load
// replaces that room and deletes each of them exactly once.
TEST(SaveGame, ALoadReplacesAKeptRoomWithDeactivatedInstances) {
    DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0, 1};
    const std::string step =
        ".var builtin room\n" + Bump("self.t") +
        When("self.t", 1, drawtest::Call("instance_deactivate_object", {Num(1)}) + Call("room_goto", {1}), "one") +
        WhenKeys("",
                 When("self.t", 3,
                      Set("self.keyboard_string", Text("L")) + drawtest::Call("game_save", {Text("kept.sav")}) +
                          drawtest::Call("game_load", {Text("kept.sav")}),
                      "three"),
                 "empty") +
        WhenKeys("L",
                 When("self.t", 4,
                      Say("loaded") + Show(Var("self.room")) + drawtest::Call("game_end", {}),
                      "four"),
                 "loaded");
    zvtools::ObjectDef ctl;
    ctl.name = "obj_ctl";
    ctl.persistent = true;
    ctl.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", kNames + Set("self.t", Num(0)))},
                  {kStep, 0, Code(w, "qxl_Object_obj_ctl_Step_0", kNames + step)}};
    zvtools::AddObject(w, ctl);
    zvtools::ObjectDef thing;
    thing.name = "obj_thing";
    zvtools::AddObject(w, thing);
    for (int i = 0; i < 2; ++i) {
        zvtools::RoomEntry room;
        room.name = i == 0 ? "rm_kept" : "rm_next";
        room.entryVersion = 2;
        room.persistent = i == 0 ? 1 : 0;
        if (i == 0) room.instances = {Placed(0, 100001), Placed(1, 100002), Placed(1, 100003)};
        zvtools::RoomLayerEntry inst;
        inst.name = std::string("Inst");
        inst.id = 1;
        inst.depth = 0;
        inst.type = 2;
        if (i == 0) inst.instanceIds = {100001, 100002, 100003};
        room.layers = {inst};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    }
    RunnerSandbox sandbox;
    const RunResult r = RunGame(sandbox, w);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("loaded\n1\n"), std::string::npos) << r.output;
}

}  // namespace

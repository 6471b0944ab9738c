// What a person playing or shipping a game meets through the real runner:
// the console's last lines reach a log that is a file, files that are no game
// data are refused naming their path, games whose project name names no
// folder of their own still save, a home that is missing or closed makes no
// save area and loses nothing, and scripts/run-game.sh plays a game with the
// files of its folder, the README's worked example among them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_game.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace filegame;

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// A fresh folder under the tests' scratch folder, removed at the end.
class Scratch {
public:
    explicit Scratch(const std::string& stem) {
        fs::create_directories(ZV_TEST_TMP);
        std::string pattern = std::string(ZV_TEST_TMP) + "/" + stem + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make " + pattern);
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Starts a program from "/" with HOME set to home, its standard output and
// error going to outputFile; as another account when asUser is not 0.
// Returns at once.
pid_t Start(const std::vector<std::string>& command, const std::string& home, const std::string& outputFile,
            uid_t asUser = 0, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "HOME=", 5) != 0) envText.push_back(*e);
    }
    envText.push_back("HOME=" + home);
    envText.push_back("ZV_DIALOGS_OFF=1");
    for (const std::string& e : extra) envText.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + outputFile);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir("/") != 0) _exit(126);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (asUser != 0 && (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(125);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    return pid;
}

void Kill(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// The exit status (128 + signal when killed); -1 after killing it at the limit.
int Wait(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Kill(pid);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string GameBytes(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// An account number without a password entry (so without a home of its
// own); 0 when none is free or when this process cannot switch accounts.
uid_t Stranger() {
    if (geteuid() != 0) return 0;
    for (uid_t uid = 61000; uid < 62000; ++uid) {
        if (!getpwuid(uid)) return uid;
    }
    return 0;
}

// Whether another account can reach the folder (every folder above it lets
// others through).
bool ReachableByOthers(const fs::path& folder) {
    for (fs::path p = fs::path(folder); p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- console

// A game that prints a line and then never prints again nor ends (its start-up
// code spins) leaves that line in a log that is a file, while it still runs:
// a player's launcher that redirects the output has it to attach when the
// game is killed.
TEST(PlayerFaults, TheLastLineOfAGameThatHangsReachesARedirectedLog) {
    RunnerSandbox sandbox;
    Scratch logs("player_faults_log");
    zvtools::DataFileWriter w;
    std::string error;
    const int init = w.AddCode("qxl_GlobalScript_init", Print(S("x")) + "spin:\nb spin\nexit.i\n", &error);
    ASSERT_GE(init, 0) << error;
    w.AddGlobalInitCode(init);
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;

    const std::string log = logs.Path() + "/output.txt";
    const pid_t pid = Start({sandbox.RunnerPath(), "-headless"}, sandbox.Home(), log);
    // However slow the machine, the line shows while the game is still
    // spinning; the time limit only guards against a runner that never gets
    // there.
    bool shown = false, ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!shown && !ended && std::chrono::steady_clock::now() < deadline) {
        shown = ReadAll(log).find("\nx\n") != std::string::npos;
        int status = 0;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!shown) usleep(10000);
    }
    if (!ended) {
        Kill(pid);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(ended) << "the game was to spin until killed:\n" << ReadAll(log);
    EXPECT_TRUE(shown) << ReadAll(log);
}

// ------------------------------------------------------------ data files

// Whatever stands where the game data file should be, a file that is no game
// data is refused in one line naming its path, with status 1; a game file
// whose container tag differs but whose length word describes it still plays.
TEST(PlayerFaults, WhatIsNoGameDataFileIsRefusedInOneLineNamingItsPath) {
    zvtools::DataFileWriter good;
    const std::string game = GameBytes(good);
    std::string otherTag = game;
    otherTag.replace(0, 4, "XXXX");
    struct Case {
        const char* name;
        std::string bytes;  // what assets/game.unx holds; "<folder>" for a folder, "<none>" for nothing
        int status;
        std::string line;  // the line that says it, after the sandbox folder ("" for a game that plays)
    };
    const std::vector<Case> cases = {
        {"a folder", "<folder>", 1, "/assets/game.unx is a folder, not a game data file\n"},
        {"a text file", "hello, this is a text file and no game\n", 1,
         "/assets/game.unx is not a game data file (it does not begin with \"FORM\")\n"},
        {"an empty file", "", 1, "/assets/game.unx is not a game data file (it does not begin with \"FORM\")\n"},
        {"a container whose length is wrong", "FORM" + std::string("\x40\0\0\0", 4) + "abcd", 1,
         "/assets/game.unx is 12 bytes long but its container says 64 bytes follow its first 8 (it should be 4)\n"},
        {"no file at all", "<none>", 1, "/assets/game.unx and "},
        {"another container tag", otherTag, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerSandbox sandbox;
        if (c.bytes == "<folder>") fs::create_directories(sandbox.Folder() + "/assets/game.unx");
        else if (c.bytes != "<none>") sandbox.WriteFile("assets/game.unx", c.bytes);
        const RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.status) << r.output;
        if (c.line.empty()) continue;
        const std::string folder = fs::canonical(sandbox.Folder()).string();
        EXPECT_EQ(Count(r.output, folder + c.line), 1u) << r.output;
        // Said once, without the messages of a damaged container.
        EXPECT_EQ(r.output.find("chunk"), std::string::npos) << r.output;
        // (The command line shows the name once more.)
        EXPECT_EQ(Count(r.output, "game.unx"), c.bytes == "<none>" ? 4u : 2u) << r.output;
        // Nothing was saved, so no save area was made.
        EXPECT_TRUE(fs::is_empty(sandbox.Home())) << r.output;
    }
}

// ------------------------------------------------------------ save area

// A game whose project name cannot name a folder of its own plays and saves
// in the runner's fallback folder; nothing else appears under the home.
TEST(PlayerFaults, AGameWithAnUnusableProjectNameSavesInTheFallbackFolder) {
    for (const char* name : {"", "../evil", "..", "a/b"}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        RunnerSandbox sandbox;
        zvtools::DataFileWriter w;
        CreateGame(w, Do("ini_open", {S("settings.ini")}) + Do("ini_write_string", {S("s"), S("k"), S("v")}) +
                          Do("ini_close") + Print(S("saved")));
        w.Header().projectName = std::string(name);
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        const RunResult r = sandbox.Run({"-headless", "-noaudio"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output;
        EXPECT_NE(r.output.find("saved\n"), std::string::npos) << r.output;
        const std::string area = sandbox.Home() + "/.config/vuziri-game/";
        EXPECT_NE(r.output.find("SavePrePend " + area + " \n"), std::string::npos) << r.output;
        EXPECT_EQ(ReadAll(area + "settings.ini"), "[s]\r\nk=\"v\"\r\n");
        std::set<std::string> under;
        for (const auto& e : fs::recursive_directory_iterator(sandbox.Home()))
            under.insert(e.path().lexically_relative(sandbox.Home()).string());
        under.erase(".config/vuziri-game/.vuziri-tmp");  // where saves are written before they replace a file
        EXPECT_EQ(under, (std::set<std::string>{".config", ".config/vuziri-game", ".config/vuziri-game/settings.ini"}));
        EXPECT_FALSE(fs::exists(sandbox.Folder() + "/evil"));
    }
}

// The game used by the save-area cases: an INI file and a buffer saved, both
// reported, then read back.
std::string SavingBody() {
    return Do("ini_open", {S("settings.ini")}) + Do("ini_write_string", {S("s"), S("k"), S("new")}) +
           Do("ini_close") + Set("buf", Fn("buffer_create", {I(4), I(1), I(1)})) +
           Do("buffer_save", {G("buf"), S("slot.bin")}) + Do("ini_open", {S("settings.ini")}) +
           Print(Fn("ini_read_string", {S("s"), S("k"), S("none")})) + Do("ini_close") + Print(S("done"));
}

// An account whose home is named but missing (HOME=/nonexistent, as for the
// account "nobody"), and that has no password entry to offer another: no
// save area, said once; the home is not made; every write says it saved
// nothing. Switching accounts takes root.
TEST(PlayerFaults, AMissingHomeMakesNoSaveAreaAndIsNeverCreated) {
    const uid_t stranger = Stranger();
    if (stranger == 0) GTEST_SKIP() << "needs root and a free account number";
    RunnerSandbox sandbox;
    if (!ReachableByOthers(fs::path(sandbox.Folder()).parent_path())) {
        GTEST_SKIP() << "the sandbox is closed to other accounts";
    }
    fs::permissions(sandbox.Folder(), fs::perms::all);
    Scratch logs("player_faults_home");
    zvtools::DataFileWriter w;
    CreateGame(w, SavingBody());
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;

    const std::string home = sandbox.Folder() + "/missing-home";
    const std::string log = logs.Path() + "/output.txt";
    const int status = Wait(Start({sandbox.RunnerPath(), "-headless", "-noaudio"}, home, log, stranger), 60);
    const std::string output = ReadAll(log);
    EXPECT_EQ(status, 0) << output;
    ASSERT_NE(output.find("done\n"), std::string::npos) << output;
    EXPECT_EQ(Count(output, "No save area:"), 1u) << output;
    EXPECT_NE(output.find("No save area: neither HOME (" + home + ") nor the account's home (none)"),
              std::string::npos)
        << output;
    EXPECT_EQ(Count(output, "ini_close: unable to write settings.ini; nothing saved\n"), 1u) << output;
    EXPECT_NE(output.find("buffer_save: unable to write slot.bin; nothing saved\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nnone\ndone\n"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(home)) << "the missing home was made";
}

// A home the game's account cannot write, without the save area in it yet:
// the area cannot be made, which is said once, and nothing is saved.
TEST(PlayerFaults, AClosedHomeWithoutItsSaveAreaMakesNone) {
    const uid_t stranger = Stranger();
    if (stranger == 0) GTEST_SKIP() << "needs root and a free account number";
    RunnerSandbox sandbox;
    if (!ReachableByOthers(fs::path(sandbox.Folder()).parent_path())) {
        GTEST_SKIP() << "the sandbox is closed to other accounts";
    }
    fs::permissions(sandbox.Folder(), fs::perms::all);
    Scratch logs("player_faults_closed_home");
    zvtools::DataFileWriter w;
    CreateGame(w, SavingBody());
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    chmod(sandbox.Home().c_str(), 0755);  // root's: the game's account may only look

    const std::string log = logs.Path() + "/output.txt";
    const int status = Wait(Start({sandbox.RunnerPath(), "-headless", "-noaudio"}, sandbox.Home(), log, stranger), 60);
    const std::string output = ReadAll(log);
    EXPECT_EQ(status, 0) << output;
    ASSERT_NE(output.find("done\n"), std::string::npos) << output;
    EXPECT_EQ(Count(output, "No save area:"), 1u) << output;
    EXPECT_NE(output.find("No save area: the folder " + sandbox.Home() + "/.config/Project/ cannot be made ("),
              std::string::npos)
        << output;
    EXPECT_EQ(Count(output, "ini_close: unable to write settings.ini; nothing saved\n"), 1u) << output;
    EXPECT_TRUE(fs::is_empty(sandbox.Home()));
}

// A save area that cannot be written (a closed home) keeps the files it
// holds: the INI file and the save stay as they were, and each write says so.
TEST(PlayerFaults, AClosedSaveAreaKeepsItsPreviousFiles) {
    const uid_t stranger = Stranger();
    if (stranger == 0) GTEST_SKIP() << "needs root and a free account number";
    RunnerSandbox sandbox;
    if (!ReachableByOthers(fs::path(sandbox.Folder()).parent_path())) {
        GTEST_SKIP() << "the sandbox is closed to other accounts";
    }
    fs::permissions(sandbox.Folder(), fs::perms::all);
    Scratch logs("player_faults_closed");
    zvtools::DataFileWriter w;
    CreateGame(w, SavingBody());
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // The area and its files belong to root: readable, not writable, by the game.
    const std::string area = sandbox.Home() + "/.config/Project/";
    sandbox.WriteFile("home/.config/Project/settings.ini", "[s]\r\nk=\"old\"\r\n");
    sandbox.WriteFile("home/.config/Project/slot.bin", "previous");
    for (const std::string& p : {sandbox.Home(), sandbox.Home() + "/.config", area}) chmod(p.c_str(), 0755);

    const std::string log = logs.Path() + "/output.txt";
    const int status = Wait(Start({sandbox.RunnerPath(), "-headless", "-noaudio"}, sandbox.Home(), log, stranger), 60);
    const std::string output = ReadAll(log);
    EXPECT_EQ(status, 0) << output;
    ASSERT_NE(output.find("done\n"), std::string::npos) << output;
    EXPECT_NE(output.find("SavePrePend " + area + " \n"), std::string::npos) << output;
    EXPECT_EQ(Count(output, "ini_close: unable to write settings.ini; nothing saved\n"), 1u) << output;
    EXPECT_NE(output.find("buffer_save: unable to write slot.bin; nothing saved\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nold\ndone\n"), std::string::npos) << output;
    EXPECT_EQ(ReadAll(area + "settings.ini"), "[s]\r\nk=\"old\"\r\n");
    EXPECT_EQ(ReadAll(area + "slot.bin"), "previous");
}

// ------------------------------------------------------------ run-game.sh

// Plays the data file through scripts/run-game.sh with the tests' runner
// (nothing is built); what it printed, and its status in *status.
std::string RunGameScript(const std::string& gameFile, const std::string& home, int* status) {
    Scratch logs("player_faults_script");
    const std::string log = logs.Path() + "/output.txt";
    *status = Wait(Start({"/bin/bash", std::string(ZV_SOURCE_DIR) + "/scripts/run-game.sh", gameFile, "-noaudio"}, home,
                         log, 0, {std::string("ZV_RUNNER=") + ZV_RUNNER_PATH, "TMPDIR=" + std::string(ZV_TEST_TMP)}),
                   120);
    return ReadAll(log);
}

// The README's worked example, written by tools/make_example_game, plays
// through run-game.sh to its end.
TEST(PlayerFaults, TheWorkedExampleBuildsAndPlaysThroughRunGame) {
    Scratch folder("player_faults_example");
    const std::string game = folder.Path() + "/game.unx";
    Scratch logs("player_faults_writer");
    ASSERT_EQ(Wait(Start({ZV_EXAMPLE_WRITER, game}, folder.Path(), logs.Path() + "/out.txt"), 60), 0)
        << ReadAll(logs.Path() + "/out.txt");
    fs::create_directories(folder.Path() + "/home");
    int status = -1;
    const std::string output = RunGameScript(game, folder.Path() + "/home", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Example: the square sets off\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Example: the square left the room at x = 324\n"), std::string::npos) << output;
}

// A game reads the files that lie beside its data file, in folders too, when
// played through run-game.sh; the data file may have any name.
TEST(PlayerFaults, RunGamePlaysAGameWithTheFilesBesideIt) {
    Scratch folder("player_faults_beside");
    fs::create_directories(folder.Path() + "/home");
    fs::create_directories(folder.Path() + "/mygame/levels");
    WriteFileAt(folder.Path() + "/mygame/greeting.txt", "hello from beside the game\n");
    WriteFileAt(folder.Path() + "/mygame/levels/one.txt", "level one\n");
    zvtools::DataFileWriter w;
    CreateGame(w, Set("a", Fn("file_text_open_read", {S("greeting.txt")})) +
                      Print(Fn("file_text_read_string", {G("a")})) + Do("file_text_close", {G("a")}) +
                      Set("b", Fn("file_text_open_read", {S("levels/one.txt")})) +
                      Print(Fn("file_text_read_string", {G("b")})) + Do("file_text_close", {G("b")}));
    const std::string game = folder.Path() + "/mygame/my_game.unx";
    WriteFileAt(game, GameBytes(w));
    int status = -1;
    const std::string output = RunGameScript(game, folder.Path() + "/home", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\nhello from beside the game\nlevel one\n"), std::string::npos) << output;
    // The copy is private: nothing was written beside the game.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder.Path() + "/mygame"))
        names.insert(e.path().lexically_relative(folder.Path() + "/mygame").string());
    EXPECT_EQ(names, (std::set<std::string>{"greeting.txt", "levels", "levels/one.txt", "my_game.unx"}));
}

}  // namespace

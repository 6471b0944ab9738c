// The save area through the real runner: whatever a game names, its saves
// land under its save-area folder and nowhere else; without any home folder
// nothing is saved at all; and saves cut short by a killed process leave no
// partial files that pile up, nor a torn save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zvtools::DataFileWriter;

constexpr char kFallbackFolder[] = "vuziri-game";

std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message, 1\npopz.v\n"; }
// buffer_save(global.buf, name)
std::string Save(const std::string& name) {
    return Text(name) + "push.v global.buf\ncall.i buffer_save, 2\npopz.v\n";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Sanitizer builds of the runner report their findings in its output.
bool SanitizerSpoke(const std::string& text) {
    return text.find("runtime error") != std::string::npos || text.find("Sanitizer") != std::string::npos;
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Every file and folder under root, relative to it, leaving out one subtree.
std::set<std::string> Listing(const std::string& root, const std::string& leftOut = "") {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string relative = it->path().lexically_relative(root).string();
        if (!leftOut.empty() && (relative == leftOut || relative.rfind(leftOut + "/", 0) == 0)) continue;
        names.insert(relative);
    }
    return names;
}

// A fresh folder under the tests' scratch folder, removed at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem) {
        fs::create_directories(ZV_TEST_TMP);
        std::string pattern = std::string(ZV_TEST_TMP) + "/" + stem + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Starts the runner from "/" with the environment minus HOME (plus home when
// given), its output going to outputFile; as another account when asUser is
// not 0. Returns at once.
pid_t StartRunner(const std::string& runner, const std::string* home, const std::string& outputFile,
                  uid_t asUser = 0) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "HOME=", 5) != 0) envText.push_back(*e);
    }
    if (home) envText.push_back("HOME=" + *home);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string argv0 = runner, headless = "-headless";
    char* argv[] = {&argv0[0], &headless[0], nullptr};
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + outputFile);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir("/") != 0) _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (asUser != 0 && (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(125);
        execve(runner.c_str(), argv, envp.data());
        _exit(127);
    }
    close(out);
    return pid;
}

// The exit status (128 + signal when killed); -1 after killing it at the limit.
int WaitForRunner(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The game's start-up code.
void StartUpGame(DataFileWriter& w, const std::string& code) {
    std::string error;
    const int init = w.AddCode("qxl_GlobalScript_init", code + "exit.i\n", &error);
    EXPECT_GE(init, 0) << error;
    w.AddGlobalInitCode(init);
}

// A game without a project name, run with HOME set, saves under the runner's
// own folder name; neither the runner's own file name nor an absolute name
// reaches anything outside the save area.
TEST(SaveArea, AGameWithoutAProjectNameKeepsEveryNameInsideItsSaveArea) {
    RunnerSandbox sandbox;
    ScratchFolder marker("save_area_marker");
    DataFileWriter w;
    w.Header().projectName.reset();
    StartUpGame(w, ".var builtin game_save_id\n" + Print("push.v self.game_save_id\n") + Int(1) + Int(1) + Int(4) + "call.i buffer_create, 3\npop.v.v global.buf\n" +
                       Text("data") + Int(13) + "push.v global.buf\ncall.i buffer_write, 3\npopz.v\n" +
                       Save("runner") + Save(marker.Path() + "/Abs.bin") + Save("../escape.bin") +
                       Save("assets/../escape.bin") + Print(Text("saved")));
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const std::set<std::string> before = Listing(sandbox.Folder(), "home");
    const std::string runnerBytes = ReadAll(sandbox.RunnerPath());

    const RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_FALSE(SanitizerSpoke(r.errors)) << r.errors;
    ASSERT_NE(r.output.find("saved\n"), std::string::npos) << r.output;

    const std::string area = sandbox.Home() + "/.config/" + kFallbackFolder + "/";
    EXPECT_NE(r.output.find("SavePrePend " + area + " \n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n" + area + "\n"), std::string::npos) << "game_save_id names the folder used\n"
                                                                   << r.output;
    EXPECT_EQ(ReadAll(area + "runner"), "data");
    EXPECT_EQ(ReadAll(area + Lower(marker.Path()) + "/abs.bin"), "data") << "an absolute name lies inside";
    EXPECT_EQ(ReadAll(sandbox.RunnerPath()), runnerBytes) << "the runner itself was overwritten";
    EXPECT_EQ(Listing(sandbox.Folder(), "home"), before) << "something was written beside the runner";
    EXPECT_TRUE(Listing(marker.Path()).empty()) << "an absolute name led out of the save area";
    EXPECT_FALSE(fs::exists(area + "../escape.bin"));
}

// Without HOME and without an entry of the password database no save-area
// folder can be formed: every save is refused, one console line says so, and
// nothing lands beside the runner. The real account's home must stay
// untouched, so this runs as an account the database does not know, which
// takes root to switch to.
TEST(SaveArea, WithNoHomeAtAllNothingIsSavedAndOneLineSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "switching to an account without a home needs root";
    uid_t stranger = 0;
    for (uid_t uid = 61000; uid < 62000 && stranger == 0; ++uid) {
        if (!getpwuid(uid)) stranger = uid;
    }
    if (stranger == 0) GTEST_SKIP() << "every account number tried has a password entry";

    RunnerSandbox sandbox;
    ScratchFolder logs("save_area_logs");
    // The account must be able to reach the runner, and to write beside it
    // were the runner to try.
    for (fs::path p = fs::path(sandbox.Folder()).parent_path(); p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) GTEST_SKIP() << p << " is closed to other accounts";
    }
    fs::permissions(sandbox.Folder(), fs::perms::all);

    DataFileWriter w;
    w.Header().projectName = "nohome";
    StartUpGame(w, ".var builtin game_save_id\n" + Print("push.v self.game_save_id\n") + Int(1) + Int(1) + Int(4) + "call.i buffer_create, 3\npop.v.v global.buf\n" + Save("runner") +
                       Save("slot.bin") + Text("slot.bin") + "call.i buffer_load, 1\npopz.v\n" +
                       Print(Text("done")));
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const std::set<std::string> before = Listing(sandbox.Folder());
    const std::string runnerBytes = ReadAll(sandbox.RunnerPath());

    const std::string log = logs.Path() + "/output.txt";
    const int status = WaitForRunner(StartRunner(sandbox.RunnerPath(), nullptr, log, stranger), 60);
    const std::string output = ReadAll(log);
    EXPECT_EQ(status, 0) << output;
    EXPECT_FALSE(SanitizerSpoke(output)) << output;
    ASSERT_NE(output.find("done\n"), std::string::npos) << output;
    EXPECT_EQ(Count(output, "No save area:"), 1u) << output;
    EXPECT_EQ(output.find("SavePrePend"), std::string::npos) << output;
    EXPECT_EQ(ReadAll(sandbox.RunnerPath()), runnerBytes);
    EXPECT_EQ(Listing(sandbox.Folder()), before) << "something was written beside the runner";
}

// Every file of the save area other than the save itself: partial files of
// interrupted saves, wherever they are kept.
std::vector<std::string> LeftOvers(const std::string& area) {
    std::vector<std::string> files;
    for (const std::string& name : Listing(area)) {
        std::error_code ec;
        if (name != "slot.bin" && fs::is_regular_file(area + name, ec)) files.push_back(name);
    }
    return files;
}

// The save is either not made yet or whole: 1 MiB of one byte value.
::testing::AssertionResult WholeOrAbsent(const std::string& path) {
    if (!fs::exists(path)) return ::testing::AssertionSuccess();
    const std::string bytes = ReadAll(path);
    if (bytes.size() != (1u << 20)) return ::testing::AssertionFailure() << "the save holds " << bytes.size() << " bytes";
    if (std::count(bytes.begin(), bytes.end(), bytes[0]) != static_cast<long>(bytes.size())) {
        return ::testing::AssertionFailure() << "the save mixes two saves' bytes";
    }
    return ::testing::AssertionSuccess();
}

// A game saving a megabyte every step is killed twenty times right after a
// save's partial file shows: each start clears what the killed run before it
// left, and the save in place is always a whole one that the next start loads.
TEST(SaveArea, SavesKilledMidwayLeaveNoPartialFilesBehindAndTheLastSaveLoads) {
    constexpr int kSize = 1 << 20;
    constexpr int kCreate = 0, kStep = 3;
    RunnerSandbox sandbox;
    ScratchFolder logs("save_area_logs");
    const std::string area = sandbox.Home() + "/.config/killsave/";

    // Each step fills the megabyte with the step count and saves it.
    DataFileWriter saver;
    saver.Header().projectName = "killsave";
    saver.Header().majorVersion = 1;
    saver.Header().roomOrder.push_back(0);
    std::string error;
    const int create = saver.AddCode("qxl_Object_obj_saver_Create_0",
                                     "push.i 0\npop.v.i global.n\n" + Int(1) + Int(0) + Int(kSize) +
                                         "call.i buffer_create, 3\npop.v.v global.buf\nexit.i\n",
                                     &error);
    ASSERT_GE(create, 0) << error;
    const int step = saver.AddCode("qxl_Object_obj_saver_Step_0",
                                   "push.v global.n\npush.i 1\nadd.i.v\npop.v.v global.n\n" + Int(kSize) +
                                       "push.v global.n\n" + Int(1) + Int(0) +
                                       "push.v global.buf\ncall.i buffer_fill, 5\npopz.v\n" + Save("slot.bin") +
                                       "exit.i\n",
                                   &error);
    ASSERT_GE(step, 0) << error;
    zvtools::ObjectDef object;
    object.name = "obj_saver";
    object.events = {{kCreate, 0, create}, {kStep, 0, step}};
    zvtools::AddObject(saver, object);
    zvtools::RoomEntry room;
    room.name = "rm_save";
    room.speed = 1000;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    saver.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    ASSERT_TRUE(sandbox.WriteGame(saver, &error)) << error;

    int killsThatLeftAPartialFile = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string home = sandbox.Home();
        const std::string log = logs.Path() + "/output.txt";
        const std::vector<std::string> old = LeftOvers(area);
        const std::set<std::string> before(old.begin(), old.end());
        // Kill the runner as soon as the partial file of its first to fourth
        // save shows, so that some runs have made whole saves before.
        const size_t savesToSee = 1 + run % 4;
        std::set<std::string> seen;
        const pid_t pid = StartRunner(sandbox.RunnerPath(), &home, log);
        int status = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seen.size() < savesToSee && !ended && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : LeftOvers(area)) {
                if (!before.count(name)) seen.insert(name);
            }
            ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        if (!ended) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_EQ(seen.size(), savesToSee) << "the saves did not show; the runner said:\n" << ReadAll(log);
        const size_t left = LeftOvers(area).size();
        if (left > 0) ++killsThatLeftAPartialFile;
        // A start clears what the run before left, so they never add up.
        EXPECT_LE(left, 1u);
        EXPECT_TRUE(WholeOrAbsent(area + "slot.bin"));
    }
    EXPECT_GT(killsThatLeftAPartialFile, 0) << "no kill caught a save midway: nothing was tested";

    // The next start of the game clears the last partial file and loads the save.
    DataFileWriter checker;
    checker.Header().projectName = "killsave";
    StartUpGame(checker, Text("slot.bin") + "call.i buffer_load, 1\npop.v.v global.buf\n" +
                             Print("push.v global.buf\ncall.i buffer_get_size, 1\n") +
                             Print(Int(1) + Int(0) + "push.v global.buf\ncall.i buffer_peek, 3\n") +
                             Print(Int(1) + Int(kSize - 1) + "push.v global.buf\ncall.i buffer_peek, 3\n"));
    ASSERT_TRUE(sandbox.WriteGame(checker, &error)) << error;
    const RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_FALSE(SanitizerSpoke(r.errors)) << r.errors;
    const std::string bytes = ReadAll(area + "slot.bin");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kSize));
    const std::string value = std::to_string(static_cast<unsigned char>(bytes[0]));
    EXPECT_NE(r.output.find("\n" + std::to_string(kSize) + "\n" + value + "\n" + value + "\n"), std::string::npos)
        << r.output;
    EXPECT_TRUE(LeftOvers(area).empty()) << LeftOvers(area).front();
}

}  // namespace

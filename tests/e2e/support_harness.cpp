/*
 * Each sandbox is a scratch folder with its own copy of the runner, removed again when the object
 * goes. Tests first put files in it, then Run starts the copy in a child process with a prepared
 * environment and collects its two output streams through pipes until they close or the deadline
 * passes. The child is then waited for under the same deadline, its status is turned into a
 * number, and the result is trimmed and logged. Run can be called repeatedly, and files left in
 * the folder by one run are there for the next.
 */
#include "support_harness.h"

#include "lib/data_file_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

extern char** environ;

RunnerSandbox::RunnerSandbox() {
    fs::create_directories(ZV_TEST_TMP);
    std::string pattern = std::string(ZV_TEST_TMP) + "/runner-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // null; the folder name is read back from that buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a sandbox folder");
    m_folder = buffer.data();
    fs::copy_file(ZV_RUNNER_PATH, RunnerPath());
    fs::permissions(RunnerPath(), fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(Home());
}

RunnerSandbox::~RunnerSandbox() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

void RunnerSandbox::WriteFile(const std::string& relativePath, const std::string& bytes) const {
    fs::path path = fs::path(m_folder) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool RunnerSandbox::Exists(const std::string& relativePath) const {
    return fs::exists(fs::path(m_folder) / relativePath);
}

// Shared by the whole test program: once set, it affects later runs of any sandbox until it is
// cleared.
bool Harness_KeepStoreShutdownLine = false;

RunResult RunnerSandbox::Run(const std::vector<std::string>& args, int timeLimitSeconds,
                             const std::vector<std::string>& extraEnvironment) const {
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

    // Everything the child needs is prepared before fork.
    std::string runner = RunnerPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(runner.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The inherited HOME is left out so that the sandbox's own entry has no rival of the same
    // name.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "HOME=", 5) != 0) envText.push_back(*e);
    }
    envText.push_back("HOME=" + Home());
    // Nobody answers dialogs here: unless a test asks for them, the runner's
    // dialog window is off and every dialog answers as if closed.
    bool dialogsNamed = false;
    for (const std::string& e : extraEnvironment) dialogsNamed |= e.rfind("ZV_DIALOGS_OFF=", 0) == 0;
    // Added just when the test names no value of its own, so the default never competes with the
    // test's choice.
    if (!dialogsNamed) envText.push_back("ZV_DIALOGS_OFF=1");
    for (const std::string& e : extraEnvironment) envText.push_back(e);
    std::vector<char*> envp;
    // The pointers are taken after the last push_back to envText, since a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Run from an unrelated folder: the runner is to find its files by itself.
        if (chdir("/") != 0) _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        // A process group of its own lets the time limit kill whatever the runner has started
        // along with it.
        setpgid(0, 0);
        execve(runner.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent holds a write end open, read can never report the end of the stream.
    close(outPipe[1]);
    close(errPipe[1]);

#ifdef ZV_SANITIZED
    // The limit only guards against a hung game; a sanitized runner is several
    // times slower, more so on a machine running the suite side by side.
    timeLimitSeconds *= 2;
#endif
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    // Both pipes are drained together: reading one to its end first could leave the runner blocked
    // on the other once that is full.
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            // The group may not exist yet if the child has not reached setpgid, so the process is
            // also killed by its own number.
            kill(pid, SIGKILL);
            break;
        }
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how a finished stream is marked. A hang-up
            // also leads to read, which fetches any remaining bytes before it returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[4096];
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }

    // The pipes can close before the process ends: keep the time limit while waiting.
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        // The timedOut test keeps the kill from being repeated while the loop waits for the killed
        // process to be collected.
        if (std::chrono::steady_clock::now() >= deadline && !result.timedOut) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        usleep(2000);
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
    if (!Harness_KeepStoreShutdownLine) {
        static const std::string kShutdownLine = "Not shutting down steam as it is not initialised\n";
        // The search runs from the end and one match is erased, so an earlier identical line
        // printed by the game stays.
        const size_t at = result.output.rfind(kShutdownLine);
        if (at != std::string::npos) result.output.erase(at, kShutdownLine.size());
    }
    LogRun(args, result);
    return result;
}

void RunnerSandbox::LogRun(const std::vector<std::string>& args, const RunResult& result) const {
    const char* logPath = getenv(kRunLogVariable);
    if (!logPath || !*logPath) return;
    // The sandbox folder's name is random: it is written as "<sandbox>".
    auto plain = [this](std::string text) {
        for (size_t at = 0; (at = text.find(m_folder, at)) != std::string::npos;) {
            text.replace(at, m_folder.size(), "<sandbox>");
            // Steps over the 9 characters of "<sandbox>" so the search resumes behind the
            // replacement.
            at += 9;
        }
        return text;
    };
    std::ofstream log(logPath, std::ios::binary | std::ios::app);
    log << "== run";
    for (const std::string& a : args) log << ' ' << plain(a);
    log << "\nstatus " << result.exitStatus << (result.timedOut ? " (timed out)" : "") << "\n-- output\n"
        << plain(result.output) << "\n-- errors\n" << plain(result.errors) << "\n";
}

bool RunnerSandbox::WriteGame(zvtools::DataFileWriter& writer, std::string* error) const {
    std::vector<uint8_t> bytes;
    if (!writer.Build(&bytes, error)) return false;
    WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    return true;
}

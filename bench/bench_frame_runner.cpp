// The whole runner's cost per instance per frame, measured on the runner
// process itself: a generated game of N invisible, spriteless movers whose
// Step event is x = x + 1; if (x > 640) x = 0 (in the bytecode a compiler
// emits for it), in a room whose speed is high enough that the loop never
// waits. The game's own clock object reads get_timer at a warm-up frame and
// again some frames later and prints the difference; the runner's figure
// per instance is that frame time less the frame time of the same game
// without movers (N = 0, measured in the same round), divided by N. The
// anchor, measured in the same run, is a hand-written C loop doing the same
// updates on N plain records. Wall time (the game's clock is wall time), the
// sides alternated round by round, best of rounds. Needs an X display (run
// it under xvfb-run).
//
// ZV_BENCH_RUNNER names another runner to measure instead of the one built
// beside this program. With ZV_BENCH_KEEP_GAMES=<folder>, every game is also
// written to <folder>/movers_<N>/ (a runner copy and assets/game.unx) and
// kept, so that the same frames can be run under a profiler; with
// ZV_BENCH_KEEP_GAMES and ZV_BENCH_ONLY_WRITE=1 nothing is measured.
// Figures only.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"

extern char** environ;

namespace {

constexpr int kStep = 3;
constexpr int kCreate = 0;
constexpr int kWarmupFrames = 20;
constexpr int kRounds = 3;
// Frames each measured stretch covers: the frame has a fixed cost of its
// own (the present), so a game of few movers needs as many frames as one of
// many. ZV_BENCH_FRAMES sets one count for every game
// (a profiler run wants few).
int MeasuredFrames(int movers) {
    static const int fixed = [] {
        const char* text = getenv("ZV_BENCH_FRAMES");
        return text && *text ? std::max(1, atoi(text)) : 0;
    }();
    if (fixed > 0) return fixed;
    return movers >= 100000 ? 60 : movers >= 10000 ? 300 : 1000;
}

// x = x + 1; if (x > 640) x = 0, as a compiler emits it.
const char kMoverStep[] =
    ".var builtin x\n"
    "push.v self.x\n"
    "push.e 1\n"
    "add.i.v\n"
    "pop.v.v self.x\n"
    "push.v self.x\n"
    "push.i 640\n"
    "set.i.v gt\n"
    "bf wrap_end\n"
    "push.i 0\n"
    "pop.v.i self.x\n"
    "wrap_end:\n"
    "exit.i\n";

// The clock: counts frames in global.frame; at the warm-up frame it notes
// get_timer in global.t0, frames later prints "@frame_us <elapsed>" and ends
// the game.
std::string ClockStep(int measured) {
    const std::string first = std::to_string(kWarmupFrames);
    const std::string last = std::to_string(kWarmupFrames + measured);
    return "push.v global.frame\npush.i 1\nadd.i.v\npop.v.v global.frame\n"
           "push.v global.frame\npush.i " + first + "\nset.i.v eq\nbf not_first\n"
           "call.i get_timer, 0\npop.v.v global.t0\n"
           "not_first:\n"
           "push.v global.frame\npush.i " + last + "\nset.i.v eq\nbf not_last\n"
           "push.s \"@frame_us\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n"
           "call.i get_timer, 0\npush.v global.t0\nsub.v.v\ncall.i show_debug_message, 1\npopz.v\n"
           "call.i game_end, 0\npopz.v\n"
           "not_last:\n"
           "exit.i\n";
}

bool BuildGame(int movers, std::vector<uint8_t>* bytes, std::string* error) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100001 + movers;
    w.Header().roomOrder.push_back(0);
    const int create = w.AddCode("qxl_Object_obj_clock_Create_0", "push.i 0\npop.v.i global.frame\nexit.i\n", error);
    const int clock = w.AddCode("qxl_Object_obj_clock_Step_0", ClockStep(MeasuredFrames(movers)), error);
    const int step = w.AddCode("qxl_Object_obj_mover_Step_0", kMoverStep, error);
    if (create < 0 || clock < 0 || step < 0) return false;
    zvtools::ObjectDef clockObject;
    clockObject.name = "obj_clock";
    clockObject.visible = false;
    clockObject.events = {{kCreate, 0, create}, {kStep, 0, clock}};
    zvtools::AddObject(w, clockObject);
    zvtools::ObjectDef mover;
    mover.name = "obj_mover";
    mover.visible = false;
    mover.events = {{kStep, 0, step}};
    zvtools::AddObject(w, mover);
    // A small room makes a small window: the present, a fixed cost of every
    // frame under a software renderer, stays small beside the movers' share.
    zvtools::RoomEntry room;
    room.width = room.height = 64;
    room.speed = 1000000;
    zvtools::RoomInstanceEntry entry;
    entry.objectIndex = 0;
    entry.id = 100001;
    room.instances.push_back(entry);
    for (int i = 0; i < movers; ++i) {
        entry.objectIndex = 1;
        entry.id = 100002 + i;
        entry.x = i % 640;
        entry.y = (i / 640) % 480;
        room.instances.push_back(entry);
    }
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return w.Build(bytes, error);
}

std::string RunnerPath() {
    const char* named = getenv("ZV_BENCH_RUNNER");
    return named && *named ? named : ZV_RUNNER_PATH;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
    return out.good() && chmod(to.c_str(), mode) == 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

// A folder holding a runner copy (linked when it can be), assets/ and a home.
struct Bundle {
    std::string folder;
    bool ok = false;

    explicit Bundle(const std::string& at) {
        if (at.empty()) {
            char pattern[] = "/tmp/zv_bench_frame_XXXXXX";
            if (!mkdtemp(pattern)) return;
            folder = pattern;
        } else {
            folder = at;
            std::string command = "mkdir -p '" + folder + "'";
            if (system(command.c_str()) != 0) return;
        }
        mkdir((folder + "/assets").c_str(), 0755);
        mkdir((folder + "/home").c_str(), 0755);
        const std::string runner = folder + "/runner";
        unlink(runner.c_str());
        ok = link(RunnerPath().c_str(), runner.c_str()) == 0 || CopyFile(RunnerPath(), runner, 0755);
    }
    void Remove() {
        if (folder.empty()) return;
        std::string command = "rm -rf '" + folder + "'";
        if (system(command.c_str()) != 0) return;
    }
};

// Runs the bundle's runner; its standard output, or empty when it failed.
std::string Play(const Bundle& bundle, int timeLimitSeconds) {
    int out[2];
    if (pipe(out) != 0) return "";
    const std::string runner = bundle.folder + "/runner";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "HOME=", 5) != 0) envText.push_back(*e);
    envText.push_back("HOME=" + bundle.folder + "/home");
    envText.push_back("ZV_DIALOGS_OFF=1");
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(runner.c_str()), const_cast<char*>("-noaudio"), nullptr};
    const pid_t pid = fork();
    if (pid < 0) return "";
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 2);
        }
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execve(runner.c_str(), argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            text.clear();
            break;
        }
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// Microseconds per frame the game printed, or a negative value.
double FrameMicroseconds(const std::string& output, int movers) {
    const size_t mark = output.find("@frame_us\n");
    if (mark == std::string::npos) return -1;
    return std::strtod(output.c_str() + mark + 10, nullptr) / MeasuredFrames(movers);
}

// The hand-written side: the same update on N plain records.
struct Mover {
    float x, y;
};

double NativeNsPerInstance(int movers) {
    std::vector<Mover> records(static_cast<size_t>(movers));
    for (int i = 0; i < movers; ++i) records[size_t(i)] = {float(i % 640), float((i / 640) % 480)};
    const int frames = MeasuredFrames(movers);
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        for (Mover& m : records) {
            m.x = m.x + 1.0f;
            if (m.x > 640.0f) m.x = 0.0f;
        }
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(records.data());
    return seconds * 1e9 / (double(frames) * movers);
}

void BM_RunnerFrame(benchmark::State& state) {
    static const int kMovers[] = {0, 1000, 10000, 100000};
    constexpr int kCount = sizeof kMovers / sizeof kMovers[0];
    std::vector<std::vector<uint8_t>> games(kCount);
    for (int k = 0; k < kCount; ++k) {
        std::string error;
        if (!BuildGame(kMovers[k], &games[size_t(k)], &error)) {
            state.SkipWithError(("the game does not build: " + error).c_str());
            return;
        }
    }
    const char* keep = getenv("ZV_BENCH_KEEP_GAMES");
    if (keep && *keep) {
        for (int k = 0; k < kCount; ++k) {
            Bundle kept(std::string(keep) + "/movers_" + std::to_string(kMovers[k]));
            if (!kept.ok || !WriteBytes(kept.folder + "/assets/game.unx", games[size_t(k)]))
                std::printf("could not keep the game of %d movers in %s\n", kMovers[k], kept.folder.c_str());
        }
    }
    const char* onlyWrite = getenv("ZV_BENCH_ONLY_WRITE");
    if (onlyWrite && *onlyWrite == '1') {
        state.SkipWithError("the games were written, not measured");
        return;
    }
    Bundle bundle("");
    if (!bundle.ok) {
        state.SkipWithError(("no runner to copy at " + RunnerPath()).c_str());
        bundle.Remove();
        return;
    }
    std::vector<double> frameBest(kCount, 1e30), perInstanceBest(kCount, 1e30), nativeBest(kCount, 1e30);
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double empty = -1;
            for (int k = 0; k < kCount; ++k) {
                if (!WriteBytes(bundle.folder + "/assets/game.unx", games[size_t(k)])) continue;
                const double frame = FrameMicroseconds(Play(bundle, 300), kMovers[k]);
                if (frame < 0) {
                    std::printf("the runner printed no frame time for %d movers\n", kMovers[k]);
                    continue;
                }
                frameBest[size_t(k)] = std::min(frameBest[size_t(k)], frame);
                if (kMovers[k] == 0) {
                    empty = frame;
                    continue;
                }
                if (empty >= 0)
                    perInstanceBest[size_t(k)] =
                        std::min(perInstanceBest[size_t(k)], (frame - empty) * 1000.0 / kMovers[k]);
                nativeBest[size_t(k)] = std::min(nativeBest[size_t(k)], NativeNsPerInstance(kMovers[k]));
            }
        }
    }
    bundle.Remove();
    std::printf("game without movers: %.2f us per frame\n", frameBest[0]);
    for (int k = 1; k < kCount; ++k) {
        const int n = kMovers[k];
        const double runner = perInstanceBest[size_t(k)], native = nativeBest[size_t(k)];
        if (runner >= 1e30) continue;
        std::printf(
            "%6d movers: whole frame %.1f us; runner %.1f ns per instance per frame, C loop %.2f ns, ratio %.0f\n", n,
            frameBest[size_t(k)], runner, native, native > 0 ? runner / native : 0.0);
        const std::string tag = std::to_string(n);
        state.counters["runner_ns_" + tag] = runner;
        state.counters["native_ns_" + tag] = native;
        state.counters["ratio_" + tag] = native > 0 ? runner / native : 0;
    }
}

BENCHMARK(BM_RunnerFrame)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

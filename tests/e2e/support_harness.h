// Runs the built runner the way a player would: a copy of the executable in
// a fresh folder of its own (with whatever files the test puts beside it),
// HOME pointing at a fresh folder, a time limit, and everything it prints.
#pragma once
#include <string>
#include <vector>

namespace zvtools {
class DataFileWriter;
}

struct RunResult {
    int exitStatus = -1;      // the process's exit status; 128 + signal when killed
    bool timedOut = false;    // killed because it ran past the time limit
    std::string output;       // standard output
    std::string errors;       // standard error
};

// When the environment variable named here holds a path, every run appends
// its arguments, exit status and what it printed to that file (the sandbox
// folder written as "<sandbox>"), so that two runs of a whole test program
// can be compared. The runner inherits the environment, so a run of the test
// program with ZV_VM_FUSION=0 runs every game on the plain decoding of the
// bytecode.
constexpr const char* kRunLogVariable = "ZV_E2E_RUN_LOG";

// Every run ends with the store layer's shutdown line ("Not shutting down
// steam as it is not initialised" when no store client started). Runs drop
// that one line from their output, so that tests compare what their games
// print; the store's own tests set this to keep it.
extern bool Harness_KeepStoreShutdownLine;

class RunnerSandbox {
public:
    // Makes the folder under the tests' scratch folder and copies the runner in.
    RunnerSandbox();
    // Removes the folder and everything in it.
    ~RunnerSandbox();
    RunnerSandbox(const RunnerSandbox&) = delete;
    RunnerSandbox& operator=(const RunnerSandbox&) = delete;

    // The folder holding the runner copy ("runner").
    const std::string& Folder() const { return m_folder; }
    // The runner copy's full path.
    std::string RunnerPath() const { return m_folder + "/runner"; }
    // The folder HOME points at while the runner runs.
    std::string Home() const { return m_folder + "/home"; }

    // Writes a file relative to the runner's folder ("assets/game.unx"),
    // creating its folders.
    void WriteFile(const std::string& relativePath, const std::string& bytes) const;
    // Builds the writer's data file into assets/game.unx; false with the
    // writer's message when it cannot be built.
    bool WriteGame(zvtools::DataFileWriter& writer, std::string* error) const;
    // Whether a file exists relative to the runner's folder.
    bool Exists(const std::string& relativePath) const;

    // Runs the runner with the arguments (after the program name) and returns
    // once it ends or the time limit passes.
    RunResult Run(const std::vector<std::string>& args, int timeLimitSeconds = 30,
                  const std::vector<std::string>& extraEnvironment = {}) const;

private:
    void LogRun(const std::vector<std::string>& args, const RunResult& result) const;
    std::string m_folder;
};

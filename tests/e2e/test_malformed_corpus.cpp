// A small corpus of damaged data files, run through the real runner: every
// file either plays or is refused with a message, and none of them crashes,
// hangs or trips a sanitizer. The corpus is made from two well-formed games
// (the new and the old code layout) by cutting them short, making chunk
// lengths lie, overwriting words with extreme values and flipping bytes, all
// from a fixed seed so that a failure always comes back the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

struct Damaged {
    std::string name;
    std::vector<uint8_t> bytes;
};

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    if (at + 4 > bytes.size()) return;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A game that uses every chunk the loader reads so far: strings, variables
// and functions linked into code, scripts, start-up and game-end code,
// options with constants, languages and a timeline.
std::vector<uint8_t> WellFormed(uint8_t version, std::vector<zvtools::ChunkPlacementInfo>* chunks) {
    DataFileWriter w;
    w.Header().version = version;
    w.Header().projectName = std::string("corpus_v") + std::to_string(version);
    std::string error;
    const int add = w.AddCode("qxl_Script_add",
                              "push.v self.x\npush.i 2\nadd.i.v\npop.v.v global.total\n"
                              "push.v global.total\ncall.i show_debug_message, 1\npop.v.v global.ignored\n",
                              &error);
    const int greet = w.AddCode("qxl_Script_greet",
                                "push.s \"hello\"\nconv.s.v\ncall.i show_debug_message, 1\n"
                                "pop.v.v global.ignored\n",
                                &error);
    EXPECT_GE(add, 0) << error;
    EXPECT_GE(greet, 0) << error;
    w.AddScript("add", add);
    w.AddAbsentScript();
    w.AddScript("greet", greet);
    w.AddGlobalInitCode(greet);
    w.AddGameEndCode(add);
    w.AddTimeline("walk", {{0, add}, {5, greet}});
    w.Options().constants = {{"Lives", "3"}, {"@@DrawColour", "0xFF0000"}};
    zvtools::LanguageTable& t = w.Languages();
    t.keys = {std::string("hello")};
    t.languages.push_back({std::string("en"), std::string("US"), {std::string("Hello")}});

    std::vector<uint8_t> bytes;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    *chunks = w.Report().chunks;
    return bytes;
}

// The game the compiled runner (runner_compiled_sample) carries code for:
// its two functions are bound by name to the file's code entries.
std::vector<uint8_t> CompiledGame(std::vector<zvtools::ChunkPlacementInfo>* chunks) {
    DataFileWriter w;
    w.Header().projectName = std::string("corpus_compiled");
    std::string error;
    const char bytecode[] = "push.s \"bytecode ran\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\nexit.i\n";
    const int init = w.AddCode("qxl_GlobalScript_init", bytecode, &error);
    const int run = w.AddCode("qxl_Script_run", bytecode, &error);
    EXPECT_GE(init, 0) << error;
    EXPECT_GE(run, 0) << error;
    w.AddGlobalInitCode(init);
    w.AddScript("run", run);
    w.AddTimeline("walk", {{0, run}});
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    *chunks = w.Report().chunks;
    return bytes;
}

std::vector<Damaged> Corpus(const std::vector<uint8_t>& good, const std::vector<zvtools::ChunkPlacementInfo>& chunks,
                            uint32_t seed) {
    std::vector<Damaged> corpus;
    const auto add = [&](const std::string& name, std::vector<uint8_t> bytes) {
        corpus.push_back({name, std::move(bytes)});
    };

    add("unchanged", good);

    // Cut short: inside the container header, at and inside chunk headers,
    // in the middle of bodies, one byte before the end.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{7}, good.size() - 1}) {
        add("cut to " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));
    }
    for (const auto& c : chunks) {
        for (size_t cut : {size_t{c.header} + 6, size_t{c.body} + c.length / 2}) {
            if (cut >= good.size()) continue;
            add(c.tag + " cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));
        }
    }

    // Chunk lengths that lie; the container length is left as it was.
    for (const auto& c : chunks) {
        for (uint32_t length : {0u, c.length + 1, c.length + 4, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::vector<uint8_t> bytes = good;
            PutWord(bytes, c.header + 4, length);
            add(c.tag + " length " + std::to_string(length), std::move(bytes));
        }
    }

    // Every chunk a second time, at the end of the file (its offsets still
    // point at the first copy's data).
    for (const auto& c : chunks) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), good.begin() + c.header, good.begin() + c.body + c.length);
        PutWord(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
        add(c.tag + " twice", std::move(bytes));
    }

    // The first words of every body (counts, offsets, string references) and
    // words spread over the whole file, overwritten with extreme values.
    const uint32_t extremes[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, static_cast<uint32_t>(good.size()), 1u};
    for (const auto& c : chunks) {
        for (uint32_t word = 0; word < 6 && word * 4 + 4 <= c.length; ++word) {
            std::vector<uint8_t> bytes = good;
            const uint32_t value = extremes[(word + c.header) % 5];
            PutWord(bytes, c.body + word * 4, value);
            add(c.tag + " word " + std::to_string(word) + " = " + std::to_string(value), std::move(bytes));
        }
    }
    for (size_t at = 8, i = 0; at + 4 <= good.size(); at += good.size() / 40 + 1, ++i) {
        std::vector<uint8_t> bytes = good;
        const size_t aligned = at & ~size_t{3};
        PutWord(bytes, aligned, extremes[i % 5]);
        add("word at " + std::to_string(aligned) + " = " + std::to_string(extremes[i % 5]), std::move(bytes));
    }

    // Random bytes flipped, past the container header.
    std::mt19937 random(seed);
    for (int n = 0; n < 25; ++n) {
        std::vector<uint8_t> bytes = good;
        std::uniform_int_distribution<size_t> where(8, bytes.size() - 1);
        for (int k = 0; k < 6; ++k) bytes[where(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
        add("flips #" + std::to_string(n), std::move(bytes));
    }
    return corpus;
}

// Runs every file of the corpus with the runner at runnerPath (the sandbox's
// own copy when empty); `greeting` is what the undamaged game prints.
void RunCorpus(const std::vector<Damaged>& corpus, const std::string& greeting, const std::string& runnerPath = "",
               bool mostRefused = true) {
    int refused = 0;
    for (const Damaged& d : corpus) {
        SCOPED_TRACE(d.name);
        RunnerSandbox sandbox;
        if (!runnerPath.empty()) {
            std::filesystem::copy_file(runnerPath, sandbox.RunnerPath(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        sandbox.WriteFile("assets/game.unx", std::string(d.bytes.begin(), d.bytes.end()));
        RunResult r = sandbox.Run({"-headless"}, 20);
        EXPECT_FALSE(r.timedOut) << r.output;
        // 0: it played; 1: refused or stopped by an error. A signal (128 + n)
        // or any other status is a crash.
        EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << "exit status " << r.exitStatus << "\n" << r.output
                                                            << r.errors;
        EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
        if (r.exitStatus == 1) {
            ++refused;
            // A refusal always says why.
            const bool explained = r.output.find("Failed to load the game") != std::string::npos ||
                                   r.output.find("ERROR!!!") != std::string::npos ||
                                   r.output.find("ShowMessage:") != std::string::npos;
            EXPECT_TRUE(explained) << r.output;
        }
        if (d.name == "unchanged") {
            EXPECT_EQ(r.exitStatus, 0) << r.output;
            EXPECT_NE(r.output.find(greeting), std::string::npos) << r.output;
        }
    }
    // Most of the damage must be noticed, not played through.
    if (mostRefused) {
        EXPECT_GT(refused, static_cast<int>(corpus.size()) / 3);
    }
    printf("%zu damaged files, %d refused\n", corpus.size(), refused);
}

TEST(MalformedCorpus, NewCodeLayoutNeverCrashesTheRunner) {
    std::vector<zvtools::ChunkPlacementInfo> chunks;
    const std::vector<uint8_t> good = WellFormed(15, &chunks);
    RunCorpus(Corpus(good, chunks, 0x5eed0015u), "\nhello\n");
}

TEST(MalformedCorpus, OldCodeLayoutNeverCrashesTheRunner) {
    std::vector<zvtools::ChunkPlacementInfo> chunks;
    const std::vector<uint8_t> good = WellFormed(13, &chunks);
    RunCorpus(Corpus(good, chunks, 0x5eed0013u), "\nhello\n");
}

TEST(MalformedCorpus, NeverCrashesTheCompiledRunner) {
    const std::filesystem::path compiled =
        std::filesystem::path(ZV_RUNNER_PATH).parent_path() / "runner_compiled_sample";
    ASSERT_TRUE(std::filesystem::exists(compiled)) << "build the runner_compiled_sample target";
    std::vector<zvtools::ChunkPlacementInfo> chunks;
    const std::vector<uint8_t> good = CompiledGame(&chunks);
    RunCorpus(Corpus(good, chunks, 0x5eedc0deu), "\n42\n", compiled.string());
}

// The loader's fuzz inputs kept in the repository, each once a crash or a
// hang found by fuzzing, through the real runner.
TEST(MalformedCorpus, KeptFuzzInputsNeverCrashTheRunner) {
    const std::filesystem::path kept =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "fuzz_loader";
    std::vector<Damaged> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(kept)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".unx") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.push_back({entry.path().filename().string(),
                          std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    ASSERT_FALSE(corpus.empty()) << kept;
    RunCorpus(corpus, "", "", false);
}

}  // namespace

// The include check holds the layer order: it passes on a tree that keeps to
// it and fails, naming the line, on each kind of wrong include.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each parent_path drops one component: the file name's folder tests/tools, then tests, then the
// root. Moving this test to another depth means changing the number of calls.
const fs::path kScript = fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "check_layers.sh";

// A small source tree on disk that keeps to its own layer file. The constructor deletes what an
// earlier tree of the same name left behind, so two trees in use at once need different names.
struct Tree {
    fs::path root;
    explicit Tree(const std::string& name) : root(fs::path(ZV_TEST_TMP) / "check_layers" / name) {
        fs::remove_all(root);
        fs::create_directories(root / "src");
        Write("layers.txt",
              "# lowest first\n"
              "low   low/low.h\n"
              "mid   mid/mid.h mid/extra/*.h\n"
              "top\n");
        Write("src/low/low.h", "#pragma once\n");
        // This header is absent from layers.txt, which makes it internal to low; the second wrong
        // include below depends on that.
        Write("src/low/inner.h", "#pragma once\n");
        Write("src/mid/mid.h", "#pragma once\n#include \"low/low.h\"\n");
        Write("src/mid/extra/more.h", "#pragma once\n");
        Write("src/mid/mid.cpp", "#include \"mid/mid.h\"\n#include <cstdio>\n#include \"low/low.h\"\n");
        Write("src/top/top.cpp", "#include \"mid/mid.h\"\n#include \"mid/extra/more.h\"\n#include \"low/low.h\"\n");
    }
    void Write(const std::string& rel, const std::string& text) const {
        fs::create_directories((root / rel).parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Run starts the script.
        std::ofstream(root / rel) << text;
    }
    // Runs the check; returns its exit status and collects what it printed.
    int Run(std::string* output) const {
        // popen reads standard output alone, so 2>&1 is needed to collect error messages too. The
        // quotes keep paths with spaces whole.
        const std::string command =
            "bash '" + kScript.string() + "' '" + (root / "src").string() + "' '" + (root / "layers.txt").string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[512];
        output->clear();
        while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
        const int status = pclose(pipe);
        // A script ended by a signal gives -1, which no test takes for a pass or for a reported
        // violation.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(CheckLayers, PassesOnATreeThatKeepsTheOrder) {
    Tree tree("clean");
    std::string output;
    EXPECT_EQ(tree.Run(&output), 0) << output;
    EXPECT_EQ(output, "");
}

TEST(CheckLayers, FailsOnEachKindOfWrongInclude) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"lower includes upper", "src/low/low.cpp", "#include \"mid/mid.h\"\n",
         "low/low.cpp:1: low is below mid and may not include mid/mid.h"},
        {"internal header of another subsystem", "src/top/bad.cpp", "#include <vector>\n#include \"low/inner.h\"\n",
         "top/bad.cpp:2: low/inner.h is not a public header of low"},
        {"folder missing from the layer file", "src/stray/x.cpp", "#include \"low/low.h\"\n",
         "stray/x.cpp:1: subsystem stray is not in the layer file"},
    };
    for (const Case& c : cases) {
        // The same name is used for each case on purpose: rebuilding removes the wrong file of the
        // case before.
        Tree tree("wrong");
        tree.Write(c.file, c.text);
        std::string output;
        // Exactly 1 is required, since bash itself would give 127 for a script it can't find.
        EXPECT_EQ(tree.Run(&output), 1) << c.name;
        EXPECT_NE(output.find(c.expected), std::string::npos) << c.name << "\n" << output;
    }
}

}  // namespace

// The service-table check: it passes on tables whose entries are named after
// themselves and filled by a serve step, and names each entry that is not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kScript =
    fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "check_services.sh";

// A tree with one service table and the step that fills both its entries. It passes as built; a
// test makes faults by writing over its files or adding new ones.
struct Tree {
    fs::path root;
    explicit Tree(const std::string& name) : root(fs::path(ZV_TEST_TMP) / "check_services" / name) {
        fs::remove_all(root);
        Write("low/low.h",
              "#pragma once\n"
              "#include \"runtime/service.h\"\n"
              "// What the low layer asks of the ones above it.\n"
              "struct LowHost {\n"
              "    Service<int(int value)> Measure{\"LowHost.Measure\"};\n"
              "    // A long signature puts the name on the next line.\n"
              "    Service<void(const char* text, int first, int second)> Report{\n"
              "        \"LowHost.Report\"};\n"
              "};\n"
              "extern LowHost Low_Host;\n");
        // The fill calls go through the object Low_Host, while the name texts use the type
        // LowHost, so the check has to bring the two spellings together.
        Write("top/serve_low.cpp",
              "#include \"low/low.h\"\n"
              "void Top_ServeLow() {\n"
              "    Low_Host.Measure.Fill(&Measure);\n"
              "    Low_Host.Report.Fill(&Report);\n"
              "}\n");
    }
    void Write(const std::string& rel, const std::string& text) const {
        fs::create_directories((root / rel).parent_path());
        // Opening the stream truncates, so writing to an existing path replaces that file whole.
        // The second test uses this to take away the fill of Measure.
        std::ofstream(root / rel) << text;
    }
    // Returns the script's exit status, or -1 when the pipe can't be opened or the script doesn't
    // exit normally. The output is cleared first, so a string can be used again.
    int Run(std::string* output) const {
        const std::string command = "bash '" + kScript.string() + "' '" + root.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[512];
        output->clear();
        while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(CheckServices, PassesWhenEveryEntryIsNamedAndFilled) {
    Tree tree("clean");
    std::string output;
    EXPECT_EQ(tree.Run(&output), 0) << output;
    EXPECT_EQ(output, "");
}

TEST(CheckServices, NamesAnEntryWithAnotherNameTextOrNoFill) {
    Tree tree("faults");
    // Measure loses its fill here and Report keeps its own, which leaves one wrong and one right
    // entry in the same table.
    tree.Write("top/serve_low.cpp",
               "#include \"low/low.h\"\n"
               "void Top_ServeLow() { Low_Host.Report.Fill(&Report); }\n");
    // Poke is filled by serve_mid.cpp but carries the text of another name, so it has one fault
    // and not two.
    tree.Write("mid/mid.h",
               "#pragma once\n"
               "struct MidHost {\n"
               "    Service<void()> Poke{\"MidHost.Prod\"};\n"
               "};\n");
    tree.Write("top/serve_mid.cpp", "void Top_ServeMid() { Mid_Host.Poke.Fill(&Poke); }\n");
    std::string output;
    EXPECT_EQ(tree.Run(&output), 1);
    EXPECT_NE(output.find("LowHost.Measure: no serve step fills it"), std::string::npos) << output;
    EXPECT_NE(output.find("MidHost.Poke: its name text is \"MidHost.Prod\""), std::string::npos) << output;
    // The two searches that must find nothing keep the check from blaming a right entry, or from
    // adding a missing fill to an entry whose only fault is its name text.
    EXPECT_EQ(output.find("LowHost.Report"), std::string::npos) << output;
    EXPECT_EQ(output.find("MidHost.Poke: no serve step"), std::string::npos) << output;
}

}  // namespace

// Shared by the buffer tests. Include it from exactly one source of a test
// program: it defines the runtime-error routine of that program, which records
// each report and returns, as the runtime does while errors are caught.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_file.h"
#include "core/process_entry.h"
#include "io/io.h"
#include "foundation/file_utils.h"
#include "data/buffer.h"
#include "data/data.h"
#include "ds_test_support.h"
#include "script/function_table.h"
#include "script/script.h"

inline std::vector<std::string>& FatalReports() {
    static std::vector<std::string> reports;
    return reports;
}

void ZVError(const char* format, ...) {
    char message[1032];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    FatalReports().push_back(message);
}

inline std::string LastFatal() { return FatalReports().empty() ? std::string() : FatalReports().back(); }

// A folder of the current test under the scratch folder, made empty.
inline std::string TestFolder(const std::string& area) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string(ZV_TEST_TMP) + "/" + area + "_" + info->test_suite_name() + "_" + info->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The save area is made once per process under HOME: the first test of the
// process chooses the folder, later ones of the same process share it.
inline std::string SaveArea(const std::string& area) {
    static std::string prefix;
    if (prefix.empty()) {
        std::string home = TestFolder(area + "_home");
        setenv("HOME", home.c_str(), 1);
        Game_ProjectName = "zvbuffers";
        prefix = GetSavePrePend();
    }
    return prefix;
}

// Moves the process into a fresh folder of this test holding "assets/".
inline std::string EnterBundleFolder(const std::string& area) {
    std::string folder = TestFolder(area + "_bundle");
    std::filesystem::create_directories(folder + "/assets");
    EXPECT_EQ(chdir(folder.c_str()), 0);
    return folder;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes 0 .. size-1 of a buffer.
inline std::string BufferBytes(const IBuffer* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(buffer->size));
}

inline void EnsureBufferBuiltins() {
    static bool registered = false;
    if (!registered) {
        Buffer_RegisterBuiltins();
        registered = true;
    }
}

// Every test starts and ends with an empty buffer table and no reports.
class BufferTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        EnsureBufferBuiltins();
        FreeAllBuffers();
        FatalReports().clear();
    }
    void TearDown() override {
        FreeAllBuffers();
        DsTest::TearDown();
    }
};

// Loading a data file built in the test through the header pre-scan and the
// chunk dispatcher, capturing what they print.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game_file.h"
#include "foundation/console.h"
#include "lib/data_file_writer.h"
#include "script/function_table.h"

struct LoadResult {
    bool preScan = false;
    bool dispatch = false;
    std::string output;  // main console, and the debug console when asked for
};

// The loaded bytes stay until the next load: the loader keeps pointers into them.
inline std::vector<uint8_t>& LoadedBytes() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

// Runs the pre-scan and, when it succeeds, the dispatcher over a copy of bytes.
inline LoadResult LoadBytes(const std::vector<uint8_t>& bytes, bool debugOutput = false) {
    LoadedBytes() = bytes;
    Function_Free();  // each pre-scan registers the builtin groups again
    LoadResult r;
    if (debugOutput) Console_EnableDebugOutput();
    testing::internal::CaptureStdout();
    unsigned char* data = LoadedBytes().empty() ? nullptr : LoadedBytes().data();
    int size = static_cast<int>(LoadedBytes().size());
    r.preScan = GameFile_PreScan(data, size);
    if (r.preScan) r.dispatch = GameFile_Dispatch(data, size);
    fflush(stdout);
    r.output = testing::internal::GetCapturedStdout();
    if (debugOutput) Console_DisableDebugOutput();
    return r;
}

inline std::vector<uint8_t> Build(zvtools::DataFileWriter& writer) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(writer.Build(&bytes, &error)) << error;
    return bytes;
}

inline LoadResult LoadWriter(zvtools::DataFileWriter& writer, bool debugOutput = false) {
    return LoadBytes(Build(writer), debugOutput);
}

// The snippets the sound games are written with: event numbers, buffer
// kinds, code entries and the values a game prints as "label=value".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace soundgame {

using zvtools::DataFileWriter;

constexpr int kCreate = 0, kStep = 3, kOther = 7;
// Audio through a device that plays nothing.
inline const std::vector<std::string> kSilentDevice = {"ALSOFT_DRIVERS=null"};
constexpr int kBufferFixed = 0, kBufferU8 = 1, kBufferS16 = 4;

// Appends exit.i itself, so body must not bring its own ending. A failed assembly is recorded as a
// non-fatal test failure and the negative index is still returned, so the caller carries on with
// it.
inline int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// pushValue has to leave one variable on the stack. The call takes it and leaves its own result,
// which popz.v drops to keep the stack balanced.
inline std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message, 1\npopz.v\n"; }
inline std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
inline std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
// The label goes on the stack first because add.v.v joins the deeper value with the top one in
// that order: Show("n", Int(3)) prints "n=3".
inline std::string Show(const std::string& label, const std::string& pushValue) {
    return Print(Text(label + "=") + pushValue + "call.i string, 1\nadd.v.v\n");
}
// Arguments are pushed last to first, leaving the first one on top when the call is made. For {a,
// b} the code is b, a, then "call.i name, 2".
inline std::string Call(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code += *a;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Do(const std::string& name, const std::vector<std::string>& args) { return Call(name, args) + "popz.v\n"; }
inline std::string Global(const std::string& name) { return "push.v global." + name + "\n"; }
inline std::string Store(const std::string& name) { return "pop.v.v global." + name + "\n"; }

// The key starts with a line break, so "x" does not match inside "max=", but a value on the very
// first line of the output is not found either. The first match wins, and "" stands for both a
// missing label and an empty value.
inline std::string After(const std::string& output, const std::string& label) {
    const std::string key = "\n" + label + "=";
    size_t at = output.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    // Without a closing line break find gives npos; the length is then huge and substr stops at
    // the end of the output.
    return output.substr(at, output.find('\n', at) - at);
}

inline void ExpectCleanRun(const RunResult& r) {
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // The error text is searched as well as the exit status because the undefined behaviour
    // sanitizer can report and let the process go on to exit with 0.
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
}

// The 16-bit samples of a WAVE file's "data" chunk; its sample rate in
// *rate when asked.
inline std::vector<int16_t> ReadWave(const std::string& path, int* rate = nullptr) {
    std::vector<int16_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    std::fclose(f);
    if (rate) {
        const size_t fmt = bytes.find("fmt ");
        // The rate lies 12 bytes after the start of the "fmt " id: id 4, size 4, format 2,
        // channels 2. If its four bytes are not there, *rate keeps its old value.
        if (fmt == std::string::npos || fmt + 16 > bytes.size()) return out;
        *rate = 0;
        for (int i = 3; i >= 0; --i) *rate = *rate << 8 | static_cast<uint8_t>(bytes[fmt + 12 + static_cast<size_t>(i)]);
    }
    // The chunks after the header: "data" holds the samples.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(bytes[at + 4 + static_cast<size_t>(i)]);
        if (bytes.compare(at, 4, "data") == 0) {
            // A chunk size larger than the file is cut to the bytes really read.
            const size_t end = std::min(bytes.size(), at + 8 + size);
            for (size_t i = at + 8; i + 1 < end; i += 2) {
                out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
            }
            break;
        }
        // Chunks are padded to an even length, so a chunk of 5 bytes moves the position on by 8 +
        // 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

#ifdef ZV_MAKE_OGG_PATH
// An Ogg Vorbis file made by the test-file writer with these arguments.
inline std::string MakeOgg(const std::string& arguments) {
    char path[] = "/tmp/zv_e2e_ogg_XXXXXX";
    // mkstemp creates the file to reserve a unique name; the descriptor is closed because the
    // writer opens the file by path.
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    const std::string command = std::string(ZV_MAKE_OGG_PATH) + " " + path + " " + arguments;
    std::string bytes;
    if (std::system(command.c_str()) == 0) {
        if (FILE* f = std::fopen(path, "rb")) {
            char block[4096];
            size_t n;
            while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
            std::fclose(f);
        }
    }
    unlink(path);
    EXPECT_FALSE(bytes.empty()) << command;
    return bytes;
}
#endif

}  // namespace soundgame

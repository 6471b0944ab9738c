// The snippets the sound games are written with: event numbers, buffer
// kinds, code entries and the values a game prints as "label=value".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"

namespace soundgame {

using zvtools::DataFileWriter;

constexpr int kCreate = 0, kStep = 3, kOther = 7;
// Audio through a device that plays nothing.
inline const std::vector<std::string> kSilentDevice = {"ALSOFT_DRIVERS=null"};
constexpr int kBufferFixed = 0, kBufferU8 = 1, kBufferS16 = 4;

inline int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

inline std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message, 1\npopz.v\n"; }
inline std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
inline std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
inline std::string Show(const std::string& label, const std::string& pushValue) {
    return Print(Text(label + "=") + pushValue + "call.i string, 1\nadd.v.v\n");
}
inline std::string Call(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code += *a;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Do(const std::string& name, const std::vector<std::string>& args) { return Call(name, args) + "popz.v\n"; }
inline std::string Global(const std::string& name) { return "push.v global." + name + "\n"; }
inline std::string Store(const std::string& name) { return "pop.v.v global." + name + "\n"; }

inline std::string After(const std::string& output, const std::string& label) {
    const std::string key = "\n" + label + "=";
    size_t at = output.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return output.substr(at, output.find('\n', at) - at);
}

}  // namespace soundgame

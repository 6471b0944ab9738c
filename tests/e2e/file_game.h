// Test games for the file builtins: one object whose Create event runs a
// body of builtin calls and ends the game; helpers that push texts and
// numbers and call builtins with them, and print results.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_snippets.h"

namespace filegame {

// A text literal for the assembler (escapes for the bytes it cannot hold).
inline std::string Quote(const std::string& text) {
    std::string out = "\"";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : text) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Pushes of one value.
inline std::string S(const std::string& text) { return "push.s " + Quote(text) + "\nconv.s.v\n"; }
inline std::string I(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
inline std::string G(const std::string& name) { return "push.v global." + name + "\n"; }

// A call that leaves its result pushed; the arguments are pushes, in order.
inline std::string Fn(const std::string& name, const std::vector<std::string>& args = {}) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// The same, result dropped.
inline std::string Do(const std::string& name, const std::vector<std::string>& args = {}) {
    return Fn(name, args) + "popz.v\n";
}
// The result kept in a global.
inline std::string Set(const std::string& global, const std::string& pushed) {
    return pushed + "pop.v.v global." + global + "\n";
}
// Prints the pushed value on its own line.
inline std::string Print(const std::string& pushed) { return pushed + "call.i show_debug_message, 1\npopz.v\n"; }

// A game whose one instance runs body in its Create event, then ends.
inline void CreateGame(zvtools::DataFileWriter& w, const std::string& body) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_files";
    o.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_files_Create_0", body + snippets::Call("game_end", {}))}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

inline RunResult RunCreate(RunnerSandbox& sandbox, const std::string& body,
                           const std::vector<std::string>& environment = {}) {
    zvtools::DataFileWriter w;
    CreateGame(w, body);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, 30, environment);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileAt(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The save area of the test games ("Project" is the writer's project name).
inline std::string SaveArea(const RunnerSandbox& sandbox) { return sandbox.Home() + "/.config/Project/"; }

}  // namespace filegame

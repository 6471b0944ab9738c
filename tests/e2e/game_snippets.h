// Small pieces of test games: assembly snippets, code entries, placed
// instances, and a run that returns what the game printed.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace snippets {

// Assembly that prints a text.
inline std::string Say(const std::string& text) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// Assembly that adds 1 to a variable ("global.n", "self.n").
inline std::string Bump(const std::string& variable) {
    return "push.v " + variable + "\npush.i 1\nadd.i.v\npop.v.v " + variable + "\n";
}

// Assembly that calls a builtin with integer arguments and drops the result.
inline std::string Call(const std::string& name, std::vector<int> args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// Assembly that runs body when the variable equals value.
inline std::string When(const std::string& variable, int value, const std::string& body, const std::string& label) {
    return "push.v " + variable + "\npush.i " + std::to_string(value) + "\nset.i.v eq\nbf " + label + "\n" + body +
           label + ":\n";
}

// Replaces every "@label" with the label's byte offset in the code, so that
// try records can name their handlers.
inline std::string WithOffsets(const std::string& body) {
    std::string placeholder = body;
    std::map<std::string, std::string> names;
    for (size_t at = placeholder.find('@'); at != std::string::npos; at = placeholder.find('@', at + 1)) {
        if (at + 1 < placeholder.size() && placeholder[at + 1] == '@') {
            at = placeholder.find("@@", at + 2);  // a runtime builtin's name
            if (at == std::string::npos) break;
            ++at;
            continue;
        }
        size_t end = at + 1;
        while (end < placeholder.size() && (isalnum(static_cast<unsigned char>(placeholder[end])) || placeholder[end] == '_'))
            ++end;
        if (end == at + 1) continue;  // "@@name@@" builtins
        names[placeholder.substr(at, end - at)] = "";
    }
    auto replaceAll = [](std::string text, const std::string& what, const std::string& with) {
        // Whole "@label" words only: never inside "@@name@@".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
            const size_t end = at + what.size();
            const bool whole = (at == 0 || text[at - 1] != '@') &&
                               (end >= text.size() || !(isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '@'));
            if (whole) {
                text.replace(at, what.size(), with);
                at += with.size();
            } else {
                at = end;
            }
        }
        return text;
    };
    std::string zeroed = body;
    for (auto& entry : names) zeroed = replaceAll(zeroed, entry.first, "0");
    zvtools::Assembler assembler;
    zvtools::AssembledCode code;
    EXPECT_TRUE(assembler.Assemble(zeroed, &code)) << assembler.ErrorText();
    std::string out = body;
    for (auto& entry : names) {
        auto label = code.labels.find(entry.first.substr(1));
        EXPECT_NE(label, code.labels.end()) << entry.first;
        if (label == code.labels.end()) continue;
        out = replaceAll(out, entry.first, std::to_string(label->second));
    }
    return out;
}

// A code entry of the body followed by an exit.
inline int Code(zvtools::DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

inline zvtools::RoomInstanceEntry Placed(int object, int id, int creationCode = -1, int preCreateCode = -1) {
    zvtools::RoomInstanceEntry e;
    e.objectIndex = object;
    e.id = id;
    e.creationCode = creationCode;
    e.preCreateCode = preCreateCode;
    return e;
}

// The lines the game printed, without the runner's own banner lines.
inline std::string GameLines(const std::string& output) {
    std::string kept;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.rfind("Total memory used", 0) != 0 && line != "**********************************." &&
            line != "Entering main loop.")
            kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

// What the game printed once it was running: the lines after the runner's
// start-up report (which ends with the collision-event timing line).
inline std::string EventLines(const std::string& output) {
    const size_t mark = output.find("Collision Event time(microsecs)=");
    if (mark == std::string::npos) return GameLines(output);
    const size_t next = output.find('\n', mark);
    return next == std::string::npos ? std::string() : GameLines(output.substr(next + 1));
}

// Builds the game, runs it in a fresh sandbox and checks that no sanitizer
// spoke.
inline RunResult Play(zvtools::DataFileWriter& w, const std::vector<std::string>& args = {}) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    RunResult r = sandbox.Run(args);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

}  // namespace snippets

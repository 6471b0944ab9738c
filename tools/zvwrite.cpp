// zvwrite: builds a game data file from a text description.
//
// Usage: zvwrite INPUT OUTPUT
//
// INPUT holds one statement per line; blank lines and lines starting with "#"
// are ignored. TEXT is one word or a string in double quotes (\" \\ \n \t).
//
//   version N                 header format version (default 15; above 14: new code layout)
//   game_name TEXT            header strings; also config_name, project_name, display_name
//   game_id N                 header numbers; also major_version, option_flags,
//                             debugger_off, debugger_port
//   window W H                default window size
//   game_speed X              game speed (format version 14 on, major version above 1)
//   room_order N...           room indices in play order
//   code NAME                 a code entry; the lines up to "end" are its assembly
//   ...                       (see tools/lib/assembler.h for the syntax)
//   end
//   script NAME CODE          a script running code entry CODE; "script -" leaves a gap
//   glob CODE                 code run once with the global object before the game starts
//   gameend CODE              code run at game end
//   constant NAME VALUE       a constant of the options chunk
//   timeline NAME STEP:CODE...  a timeline with its moments
//
// Numbers may be decimal or 0x-hexadecimal. Code entries are numbered in the
// order they appear; CODE may name one defined further down.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/data_file_writer.h"

namespace {

// A statement that refers to code entries, queued by Statement() and carried out by Read() once
// the last input line is done. The line number is kept so that an error found that late still
// points at the statement.
struct Pending {
    int line;
    std::string what;               // "script", "glob", "gameend", "timeline"
    // The values after the keyword: name and code for a script (or just "-"), one code name for
    // glob and gameend, the name and then the STEP:CODE words for a timeline.
    std::vector<std::string> args;
};

// Splits a line at white space. A quote opens a string only at the start of a token, so a"b c"
// gives the two tokens a"b and c", while "a"b gives a and b. A quoted token may be empty and is
// still pushed.
bool Tokenize(const std::string& line, std::vector<std::string>* out, std::string* error) {
    out->clear();
    size_t i = 0;
    while (i < line.size()) {
        if (isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string token;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    token += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    token += c;
                }
            }
            if (!closed) {
                *error = "unterminated string";
                return false;
            }
        } else {
            while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) token += line[i++];
        }
        out->push_back(token);
    }
    return true;
}

// Parses a whole token as an integer. The base is chosen here and not left to strtoll, so 010 is
// ten, not octal eight. A bare 0x is too short to count as hexadecimal and fails at the x.
bool Number(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    *value = strtoll(text.c_str(), &end, hex ? 16 : 10);
    // strtoll stops at the first character it can't use, so 12ab leaves end at the a and is
    // refused.
    return *end == '\0';
}

// Feeds the writer in two passes: the first adds code entries and header values as the lines come,
// the second resolves the names in pending_. The path is held as a bare pointer, so its text must
// outlive the object.
class Description {
public:
    explicit Description(const char* path) : path_(path) {}

    bool Read(zvtools::DataFileWriter* w);

private:
    // Returns false in every case, so that callers can print and give up in one return statement.
    bool Fail(int line, const std::string& message) {
        fprintf(stderr, "%s:%d: %s\n", path_, line, message.c_str());
        return false;
    }
    bool Statement(zvtools::DataFileWriter* w, int line, const std::vector<std::string>& t);
    bool CodeIndex(zvtools::DataFileWriter* w, int line, const std::string& name, int* index);

    const char* path_;
    std::vector<Pending> pending_;
};

bool Description::Read(zvtools::DataFileWriter* w) {
    std::ifstream in(path_);
    if (!in) {
        fprintf(stderr, "zvwrite: cannot read %s\n", path_);
        return false;
    }
    // All lines are loaded first because a code statement scans ahead for its "end" and then moves
    // the outer index.
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);

    for (size_t i = 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        std::vector<std::string> t;
        std::string error;
        if (!Tokenize(lines[i], &t, &error)) return Fail(line, error);
        // Only the first token is tested, so a # further along a line is an ordinary part of a
        // value.
        if (t.empty() || t[0][0] == '#') continue;
        if (t[0] != "code") {
            if (!Statement(w, line, t)) return false;
            continue;
        }
        if (t.size() != 2) return Fail(line, "code needs a name");
        std::string source;
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            std::vector<std::string> e;
            // A body line that Tokenize refuses is still assembly text, so its error is dropped
            // here. Spaces around "end" don't matter, but a second word on the line makes it part
            // of the body.
            if (Tokenize(lines[j], &e, &error) && e.size() == 1 && e[0] == "end") break;
            source += lines[j] + "\n";
        }
        if (j == lines.size()) return Fail(line, "code '" + t[1] + "' has no \"end\"");
        zvtools::Assembler::Options options;
        // Strings used by the assembly are interned in the writer itself, so the indices in the
        // code refer to the table of the file being built.
        options.stringIndex = [w](const std::string& text) { return static_cast<int32_t>(w->InternString(text)); };
        zvtools::Assembler assembler(options);
        zvtools::AssembledCode code;
        if (!assembler.Assemble(source, &code)) {
            for (const zvtools::AsmError& e : assembler.Errors()) Fail(line + e.line, e.message);
            return false;
        }
        w->AddAssembledCode(t[1], std::move(code));
        // Leaves i on the "end" line, and the loop's ++i steps past it. Otherwise Statement()
        // would see that "end" and refuse it.
        i = j;
    }

    // Every code entry has its index by now. The queue runs in input order, so scripts, gaps and
    // timelines reach the writer in the order they were written.
    for (const Pending& p : pending_) {
        if (p.what == "script") {
            // Must come before args[1] is read, since a gap is queued with one value only.
            if (p.args[0] == "-") {
                w->AddAbsentScript();
                continue;
            }
            int code;
            if (!CodeIndex(w, p.line, p.args[1], &code)) return false;
            w->AddScript(p.args[0], code);
        } else if (p.what == "glob" || p.what == "gameend") {
            int code;
            if (!CodeIndex(w, p.line, p.args[0], &code)) return false;
            if (p.what == "glob") w->AddGlobalInitCode(code);
            else w->AddGameEndCode(code);
        } else if (p.what == "timeline") {
            std::vector<zvtools::TimelineMoment> moments;
            // Starts at 1 because args[0] is the timeline's name. A name alone gives a timeline
            // with no moments.
            for (size_t k = 1; k < p.args.size(); ++k) {
                size_t colon = p.args[k].find(':');
                long long step;
                int code;
                // The first colon divides the word: 30:foo is step 30 and code foo. With nothing
                // before the colon, Number() refuses the empty step.
                if (colon == std::string::npos || !Number(p.args[k].substr(0, colon), &step))
                    return Fail(p.line, "a moment is STEP:CODE, got '" + p.args[k] + "'");
                if (!CodeIndex(w, p.line, p.args[k].substr(colon + 1), &code)) return false;
                // Moments keep the order of the line; they are not sorted by step.
                moments.push_back({static_cast<int32_t>(step), code});
            }
            w->AddTimeline(p.args[0], moments);
        }
    }
    return true;
}

// Relies on FindCode giving a negative index for an unknown name. Call it only in the second pass,
// or names defined further down would be refused.
bool Description::CodeIndex(zvtools::DataFileWriter* w, int line, const std::string& name, int* index) {
    *index = w->FindCode(name);
    if (*index < 0) return Fail(line, "no code entry named '" + name + "'");
    return true;
}

// Handles all statements but "code". Header values and constants go to the writer at once, and
// statements naming code are queued. When it returns false the message is already printed, and
// Read() stops there.
bool Description::Statement(zvtools::DataFileWriter* w, int line, const std::vector<std::string>& t) {
    const std::string& key = t[0];
    zvtools::GameHeader& h = w->Header();
    // Demands exactly n values after the keyword, so "window 320" fails with "window takes 2
    // values".
    auto args = [&](size_t n) {
        if (t.size() == n + 1) return true;
        Fail(line, key + " takes " + std::to_string(n) + " value" + (n == 1 ? "" : "s"));
        return false;
    };
    std::vector<long long> nums;
    // Refills nums from token number "from" onwards, so nums[0] is the first value after the
    // keyword when called with 1.
    auto numbers = [&](size_t from) {
        nums.clear();
        for (size_t k = from; k < t.size(); ++k) {
            long long v;
            if (!Number(t[k], &v)) {
                Fail(line, "'" + t[k] + "' is not a number");
                return false;
            }
            nums.push_back(v);
        }
        return true;
    };

    if (key == "game_name" || key == "config_name" || key == "project_name" || key == "display_name") {
        if (!args(1)) return false;
        std::optional<std::string>& field = key == "game_name"      ? h.gameName
                                            : key == "config_name"  ? h.configName
                                            : key == "project_name" ? h.projectName
                                                                    : h.displayName;
        field = t[1];
        return true;
    }
    if (key == "version" || key == "game_id" || key == "major_version" || key == "option_flags" ||
        key == "debugger_off" || key == "debugger_port") {
        if (!args(1) || !numbers(1)) return false;
        long long v = nums[0];
        if (key == "version") h.version = static_cast<uint8_t>(v);
        else if (key == "game_id") h.gameId = static_cast<uint32_t>(v);
        else if (key == "major_version") h.majorVersion = static_cast<int32_t>(v);
        else if (key == "option_flags") h.optionFlags = static_cast<uint32_t>(v);
        else if (key == "debugger_off") h.debuggerOff = static_cast<uint8_t>(v);
        else h.debuggerPort = static_cast<uint32_t>(v);
        return true;
    }
    if (key == "window") {
        if (!args(2) || !numbers(1)) return false;
        h.windowWidth = static_cast<uint32_t>(nums[0]);
        h.windowHeight = static_cast<uint32_t>(nums[1]);
        return true;
    }
    if (key == "game_speed") {
        if (!args(1)) return false;
        char* end = nullptr;
        // Doesn't go through Number(), which takes integers only; a speed such as 59.94 is
        // allowed.
        h.gameSpeed = strtof(t[1].c_str(), &end);
        if (*end != '\0') return Fail(line, "'" + t[1] + "' is not a number");
        return true;
    }
    if (key == "room_order") {
        if (!numbers(1)) return false;
        // A later room_order replaces an earlier one, whereas repeated constant statements add up.
        h.roomOrder.clear();
        for (long long v : nums) h.roomOrder.push_back(static_cast<uint32_t>(v));
        return true;
    }
    if (key == "constant") {
        if (!args(2)) return false;
        // The value stays text, so 0x10 is stored as those four characters.
        w->Options().constants.emplace_back(t[1], t[2]);
        return true;
    }
    if (key == "script") {
        // The one-value form has to be caught before args(2), which would refuse it.
        if (t.size() == 2 && t[1] == "-") {
            pending_.push_back({line, key, {"-"}});
            return true;
        }
        if (!args(2)) return false;
        pending_.push_back({line, key, {t[1], t[2]}});
        return true;
    }
    if (key == "glob" || key == "gameend") {
        if (!args(1)) return false;
        pending_.push_back({line, key, {t[1]}});
        return true;
    }
    if (key == "timeline") {
        if (t.size() < 2) return Fail(line, "timeline needs a name");
        // The moments are queued as raw words; their steps and code names are checked in the
        // second pass.
        pending_.push_back({line, key, std::vector<std::string>(t.begin() + 1, t.end())});
        return true;
    }
    // Read() consumes the "end" of each code entry, so one that arrives here has no opening
    // statement.
    if (key == "end") return Fail(line, "\"end\" without \"code\"");
    return Fail(line, "unknown statement '" + key + "'");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: zvwrite INPUT OUTPUT\n");
        return 2;
    }
    zvtools::DataFileWriter writer;
    Description description(argv[1]);
    // Read() has printed its own message by the time it fails. The output is written only after
    // the whole description has been accepted.
    if (!description.Read(&writer)) return 1;
    std::string error;
    if (!writer.WriteFile(argv[2], &error)) {
        fprintf(stderr, "zvwrite: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

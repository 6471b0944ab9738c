// Gamepads in the real runner: a preload library serves a pretend wired pad
// as "/dev/input/event3" (every other event node absent), and a small game
// prints what the gamepad builtins and the connection events tell it. Where
// /dev/uinput is writable, the same game finds a real kernel pad too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

// Event type and subtype numbers for the test object: type 7 with subtype 75 receives the
// connection events.
constexpr int kStep = 3, kOther = 7, kSystemEvent = 75;
constexpr const char* kPadGuid = "030000005e0400008e02000014010000";

// Assembles a body into a code entry and returns its index for an event to refer to. It appends
// the closing exit itself, so bodies must not bring their own. An assembler error is reported but
// does not stop the test.
int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}
// Pushes a string as a variable value. The text goes between the quotes as it is, so it must not
// contain a quote.
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
// The given code must leave one value on the stack. The call takes it, and the pop drops the
// call's own result, so the stack ends as it began.
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message, 1\npopz.v\n"; }
// Pushes the builtin's result; arguments are pushed last first.
std::string Call(const std::string& name, const std::vector<std::string>& args) {
    // For arguments a and b the code is b, a, then the call with a count of 2. The result stays on
    // the stack, and the caller has to use or pop it.
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// Prints "<label>=<result>" as one line.
std::string Show(const std::string& label, const std::string& name, const std::vector<std::string>& args) {
    // The label is pushed first and becomes the left side of the addition. The result is turned
    // into a string before that, since it may be a number.
    return Print(Text(label + "=") + Call(name, args) + "call.i string, 1\n" + "add.v.v\n");
}
// Runs the body only if the variable equals the value; otherwise the branch jumps to the label
// behind it. The label goes into the code as it is, so each one must be unique within a code
// entry, also when blocks are nested.
std::string When(const std::string& variable, int value, const std::string& body, const std::string& label) {
    return "push.v " + variable + "\npush.i " + std::to_string(value) + "\nset.i.v eq\nbf " + label + "\n" + body +
           label + ":\n";
}

// Splits at line ends and keeps empty lines. A last line without an end is kept, and a final line
// end adds no extra empty line.
std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
// Counts lines equal to the whole text; a line that merely contains it does not count.
int Count(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

// The game: every connection event prints its type and pad; each frame
// prints pad's button A held and pressed; frame 2 prints the queries; frame
// 12 restarts the game once, then ends it.
void BuildGame(DataFileWriter& w, int pad) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    // Both globals have to outlive game_restart: the game sets runs to 1 just before it restarts
    // and ends itself when it finds that value in the second run.
    w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.runs\npush.i 0\npop.v.i global.frame\n"));
    const std::string p = Int(pad);
    const std::string face1 = Int(32769);
    zvtools::ObjectDef o;
    o.name = "obj_pad";
    // A connection event prints two lines, type and index. The step event raises the frame first,
    // so a run counts from 1 to 12. In frame 12 the block for runs equal to 1 must stand before
    // the one for 0: the latter sets runs to 1, and in the other order the game would end at once
    // instead of restarting.
    o.events = {
        {kOther, kSystemEvent,
         Code(w, "qxl_Object_obj_pad_Other_75",
              ".var builtin async_load\n" +
                  Print(Text("event_type") + "push.v self.async_load\ncall.i ds_map_find_value, 2\n") +
                  Print(Text("pad_index") + "push.v self.async_load\ncall.i ds_map_find_value, 2\n"))},
        {kStep, 0,
         Code(w, "qxl_Object_obj_pad_Step_0",
              "push.v global.frame\npush.i 1\nadd.i.v\npop.v.v global.frame\n" +
                  Show("check", "gamepad_button_check", {p, face1}) +
                  Show("pressed", "gamepad_button_check_pressed", {p, face1}) +
                  When("global.frame", 2,
                       Show("connected", "gamepad_is_connected", {p}) +
                           Show("description", "gamepad_get_description", {p}) +
                           Show("buttons", "gamepad_button_count", {p}) +
                           Show("count", "gamepad_get_device_count", {}) +
                           Show("guid", "gamepad_get_guid", {p}) + Show("guid5", "gamepad_get_guid", {Int(5)}) +
                           Show("mapping5", "gamepad_get_mapping", {Int(5)}) +
                           Show("mapping40", "gamepad_get_mapping", {Int(40)}) +
                           Print(Call("gamepad_set_button_threshold", {p, "push.d 1.5\nconv.d.v\n"})) +
                           Show("threshold", "gamepad_get_button_threshold", {p}) +
                           Show("mappings", "gamepad_get_hardware_mappings", {}),
                       "queries") +
                  When("global.frame", 12,
                       When("global.runs", 1, Call("game_end", {}) + "popz.v\n", "over") +
                           When("global.runs", 0,
                                "push.i 0\npop.v.i global.frame\npush.i 1\npop.v.i global.runs\n" +
                                    Call("game_restart", {}) + "popz.v\n",
                                "again"),
                       "restart"))},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_pad";
    // A high room speed keeps the 24 frames of the two runs short.
    room.speed = 240;
    zvtools::RoomInstanceEntry placed;
    // The object added above is the first one, so its index is 0.
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// Each event reads poll:type:code:value, with polls counted from 0 and events parted by
// semicolons. "3:1:304:1" is thus the fourth poll, a key event, code 304, pressed.
std::vector<std::string> FakeEnvironment(const std::string& events) {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + ZV_FAKE_EVDEV_LIB, "ZV_FAKE_EVDEV_NODES=3",
                                    "ZV_FAKE_EVDEV_EVENTS=" + events};
#ifdef ZV_SANITIZED
    // The preload library comes before the sanitizer's runtime. Set in this
    // process, which the runner inherits, so the child sees one value.
    const char* options = getenv("ASAN_OPTIONS");
    // Options already set are kept and the new one is added behind a colon. If the option is named
    // there already, its value is left as it is.
    std::string combined = options != nullptr ? options : "";
    if (combined.find("verify_asan_link_order") == std::string::npos) {
        combined += std::string(combined.empty() ? "" : ":") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", combined.c_str(), 1);
    }
#endif
    return env;
}

RunResult Play(const RunnerSandbox& sandbox, const std::vector<std::string>& env) {
    return sandbox.Run({"-headless", "-noaudio"}, 60, env);
}

TEST(GamepadRunner, ThePretendPadIsDiscoveredQueriedPressedAndReportedAgainAfterARestart) {
    DataFileWriter w;
    // The index must match the node the preload library serves, event3.
    BuildGame(w, 3);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // Button A goes down in the 4th poll and up in the 7th.
    const RunResult r = Play(sandbox, FakeEnvironment("3:1:304:1;6:1:304:0"));
    // The game ends itself, so a timeout means it never reached frame 12 of its second run, and
    // the remaining output would say little.
    ASSERT_FALSE(r.timedOut) << r.output.substr(0, 6000) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    const std::vector<std::string> lines = Lines(r.output);

    // Discovered once per run: at the start and again after the restart.
    std::vector<std::string> events;
    // Joins an event's type with the index on the next line; the bound makes sure that there is a
    // next line.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("gamepad ", 0) == 0) events.push_back(lines[i] + " " + lines[i + 1]);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"gamepad discovered 3", "gamepad discovered 3"})) << r.output;

    // The queries run in frame 2 of both runs, so each answer is expected twice.
    EXPECT_EQ(Count(lines, "connected=1"), 2) << r.output;
    EXPECT_EQ(Count(lines, "description=X360 Controller"), 2);
    EXPECT_EQ(Count(lines, "buttons=17"), 2);
    EXPECT_EQ(Count(lines, "count=32"), 2);
    EXPECT_EQ(Count(lines, std::string("guid=") + kPadGuid), 2);
    // Slot 5 exists but holds no pad, while 40 lies beyond the 32 slots; the two cases give
    // different texts.
    EXPECT_EQ(Count(lines, "guid5=none"), 2);
    EXPECT_EQ(Count(lines, "mapping5=no mapping"), 2);
    EXPECT_EQ(Count(lines, "mapping40=device index out of range"), 2);
    EXPECT_EQ(Count(lines, "ERROR!!! :: Button threshold is outside the accepted range"), 2);
    // The attempt to set 1.5 was refused, so the former threshold still stands.
    EXPECT_EQ(Count(lines, "threshold=0.50"), 2) << r.output;

    // Held for three frames of the first run, pressed in the first of them.
    std::vector<std::string> firstRun;
    // Twelve frames with two lines each make up the first run. Cutting at 24 keeps the second run
    // out of the comparison.
    for (const std::string& l : lines) {
        if (l.rfind("check=", 0) == 0 || l.rfind("pressed=", 0) == 0) firstRun.push_back(l);
        if (firstRun.size() == 24) break;
    }
    std::string checks, presses;
    for (size_t i = 0; i + 1 < firstRun.size(); i += 2) {
        // Cuts off "check=" and "pressed=", which leaves one digit per frame.
        checks += firstRun[i].substr(6);
        presses += firstRun[i + 1].substr(8);
    }
    // The press in poll 3 shows in the fourth frame and the release in poll 6 in the seventh, so
    // the digits between them are 1.
    EXPECT_EQ(checks, "000111000000") << r.output;
    EXPECT_EQ(presses, "000100000000") << r.output;
}

TEST(GamepadRunner, AMappingFromTheVariableBeatsTheFileWhichBeatsTheBuiltInRows) {
    // All rows carry the same GUID and differ in name and in the button for "a", so the
    // description tells which one was used.
    const std::string fileRow = std::string(kPadGuid) + ",File Pad,a:b1,platform:Linux,\n";
    const std::string variableRow = std::string("SDL_GAMECONTROLLERCONFIG=") + kPadGuid + ",Variable Pad,a:b2,platform:Linux,";
    const struct {
        const char* name;
        bool file, variable;
        const char* description;
    } cases[] = {
        {"built-in", false, false, "description=X360 Controller"},
        {"file", true, false, "description=File Pad"},
        {"variable", true, true, "description=Variable Pad"},
    };
    // The last case supplies both the file and the variable, because only then can it show which
    // of them wins.
    for (const auto& c : cases) {
        DataFileWriter w;
        BuildGame(w, 3);
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        if (c.file) sandbox.WriteFile("assets/gamecontrollerdb.txt", fileRow);
        std::vector<std::string> env = FakeEnvironment("");
        if (c.variable) env.push_back(variableRow);
        const RunResult r = Play(sandbox, env);
        ASSERT_FALSE(r.timedOut) << c.name;
        // The description is printed in both runs, so the order of the sources must hold after the
        // restart too.
        EXPECT_EQ(Count(Lines(r.output), c.description), 2) << c.name << "\n" << r.output;
        if (c.variable) {
            // Right after the start: the variable's line, the file's, then
            // the built-in lines from the last.
            const std::string listed = std::string("mappings=") + kPadGuid +
                                       ",Variable Pad,platform:linux,a:b2,\n" + kPadGuid +
                                       ",File Pad,platform:linux,a:b1,\n" + kPadGuid + ",X360 Controller,";
            // The list runs from the latest row to the oldest, and the row that wins stands first.
            // The text ends after the third name, so the other built-in rows are not compared.
            EXPECT_NE(r.output.find(listed), std::string::npos) << r.output;
        }
    }
}

// A pad that only the community rows of the built-in text know: it gets
// the row of its GUID, and its buttons follow that row.
TEST(GamepadRunner, APadOfTheCommunityRowsGetsItsMapping) {
    DataFileWriter w;
    BuildGame(w, 3);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // 2dc8:3019 version 0x0111 on USB: "8BitDo 64", whose "a" is button 0.
    std::vector<std::string> env = FakeEnvironment("3:1:304:1;6:1:304:0");
    // The node number comes first, then vendor, product and version. In the GUID their bytes are
    // swapped: 0x2dc8 becomes c82d, 0x3019 becomes 1930 and 0x0111 becomes 1101.
    env.push_back("ZV_FAKE_EVDEV_ID=3:0x2dc8:0x3019:0x0111");
    const RunResult r = Play(sandbox, env);
    ASSERT_FALSE(r.timedOut) << r.output.substr(0, 6000) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::vector<std::string> lines = Lines(r.output);
    EXPECT_EQ(Count(lines, "guid=03000000c82d00001930000011010000"), 2) << r.output;
    EXPECT_EQ(Count(lines, "description=8BitDo 64"), 2) << r.output;
    EXPECT_EQ(Count(lines, "connected=1"), 2) << r.output;
    // One frame with the button held is enough here; the exact frames are checked in the first
    // test.
    int held = 0;
    for (const std::string& l : lines) held += l == "check=1";
    EXPECT_GT(held, 0) << r.output;
}

// Starts the uinput helper; its node name, or "" when the kernel gives none.
struct UinputPad {
    // Stays -1 if no process was started. The destructor waits only for a positive id, because
    // waitpid with -1 would wait for any child.
    pid_t pid = -1;
    // The writing end of the helper's standard input, held open as long as the pad is needed.
    int input = -1;
    std::string node;
    UinputPad() {
        int in[2], out[2];
        // On failure the node name stays empty, and the test skips itself.
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must give up its copy of this writing end. Otherwise its own standard
            // input would never end, even after the parent has closed its side.
            close(in[1]);
            close(out[0]);
            // The list of arguments is variadic, so the closing null needs the cast to be passed
            // as a pointer.
            execl(ZV_UINPUT_PAD, ZV_UINPUT_PAD, static_cast<char*>(nullptr));
            // Reached only if the helper could not be started. _exit leaves without running exit
            // handlers or flushing buffers copied from the test process.
            _exit(127);
        }
        close(in[0]);
        // With this end closed in the parent, the read below stops when the helper exits without a
        // line; with it open, the read would wait forever.
        close(out[1]);
        input = in[1];
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') node += c;
        close(out[0]);
    }
    ~UinputPad() {
        // Closing the input gives the helper its end of file, so it has to come before the wait;
        // the other way round, the two could wait for each other.
        if (input >= 0) close(input);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

TEST(GamepadRunner, ARealKernelPadIsFoundByItsGuid) {
    if (access("/dev/uinput", W_OK) != 0) {
        GTEST_SKIP() << "uinput gamepad test skipped: /dev/uinput is absent or not writable";
    }
    // The helper has to live until the run is over, since its destructor closes the input and
    // waits for the process to end.
    UinputPad helper;
    int node = -1;
    // Accepts names such as "event7": the prefix is checked, its five characters are skipped and
    // the number is read. It must lie in 0..31, as there are 32 slots.
    if (helper.node.rfind("event", 0) != 0 || sscanf(helper.node.c_str() + 5, "%d", &node) != 1 || node < 0 ||
        node > 31) {
        GTEST_SKIP() << "uinput gamepad test skipped: /dev/uinput is absent or not writable";
    }
    DataFileWriter w;
    BuildGame(w, node);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // No extra environment is passed, so the runner opens the real event nodes and not the pretend
    // ones.
    const RunResult r = sandbox.Run({"-headless", "-noaudio"}, 60);
    ASSERT_FALSE(r.timedOut);
    const std::vector<std::string> lines = Lines(r.output);
    EXPECT_EQ(Count(lines, std::string("guid=") + kPadGuid), 2) << r.output;
    EXPECT_EQ(Count(lines, "description=X360 Controller"), 2) << r.output;
    // The real pad's button is not tied to a poll number, so only one held frame is asked for.
    EXPECT_GE(Count(lines, "check=1"), 1) << r.output;
}

}  // namespace

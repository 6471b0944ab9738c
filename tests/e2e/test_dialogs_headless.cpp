// Every dialog builtin through the real runner without a player: each
// dialog answers at once as a window-manager close (message printed,
// question 0, inputs their default, asynchronous requests status 0 with
// empty texts, in request order), the stubs print their lines, and the
// game ends in seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "file_game.h"

namespace {

using namespace filegame;
using snippets::EventLines;

// The first three are event types and the last is a subtype of kOther; entries in the object's
// event list give the type, then the subtype, then the code.
constexpr int kCreate = 0, kStep = 3, kOther = 7, kAsyncDialog = 63;

// Gives assembly text, not a value: it looks the key up in the map held by async_load when the
// event runs. The code it is placed in must first declare async_load as a builtin, as the event
// code in RunDialogs does.
std::string Key(const std::string& key) { return Fn("ds_map_find_value", {"push.v self.async_load\n", S(key)}); }

// Create runs body; each event 63 prints "event", then id, status, result,
// value, username, password; the game ends after `expected` events.
RunResult RunDialogs(RunnerSandbox& sandbox, const std::string& body, int expected) {
    zvtools::DataFileWriter w;
    // The last instance id lies above 100001, the id placed in the room below, and room order
    // entry 0 is the index of the only room.
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_dialogs";
    // Prints seven lines per event in a fixed order that the asynchronous test relies on for its
    // indexes. The counter goes up last, so an event is counted only once its lines are out.
    const std::string event = ".var builtin async_load\n" + Print(S("event")) + Print(Key("id")) +
                              Print(Key("status")) + Print(Key("result")) + Print(Key("value")) +
                              Print(Key("username")) + Print(Key("password")) +
                              "push.v global.done\npush.i 1\nadd.i.v\npop.v.v global.done\n";
    // Counts steps and ends the game once enough events are counted. If an answer never comes, the
    // count passes 300 on step 301 and the game prints "gave up" and ends, rather than running
    // into the time limit.
    const std::string step = "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" +
                             snippets::When("global.done", expected, Print(S("all answered")) + Do("game_end"),
                                            "finished") +
                             "push.v global.frames\npush.i 300\nset.i.v gt\nbf going\n" + Print(S("gave up")) +
                             Do("game_end") + "going:\n";
    // Create sets both counters to zero before the body, because the Step and dialog events read
    // them before adding to them.
    o.events = {
        {kCreate, 0,
         snippets::Code(w, "qxl_Object_obj_dialogs_Create_0",
                        "push.i 0\npop.v.i global.done\npush.i 0\npop.v.i global.frames\n" + body)},
        {kStep, 0, snippets::Code(w, "qxl_Object_obj_dialogs_Step_0", step)},
        {kOther, kAsyncDialog, snippets::Code(w, "qxl_Object_obj_dialogs_Other_63", event)},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return a RunResult.
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, 30);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

TEST(DialogsHeadless, ModalDialogsAnswerAtOnceAsAClose) {
    RunnerSandbox sandbox;
    // The arguments pick out edge cases: "#" becomes a line break, "12ab" is read as 12 and "x" as
    // 0. Taking string_length of the save name turns an empty answer into a visible 0.
    const std::string body =
        Do("show_message", {S("hello#there")}) + Print(Fn("show_question", {S("sure?")})) +
        Print(Fn("get_string", {S("name"), S("abc")})) + Print(Fn("get_integer", {S("count"), S("12ab")})) +
        Print(Fn("get_integer", {S("count"), S("x")})) + Print(Fn("show_message_ext", {S("m"), S(""), S(""), S("")})) +
        Print(Fn("get_open_filename", {S("*.txt"), S("a")})) + Print(Fn("string_length", {Fn("get_save_filename", {S("*"), S("b")})})) +
        Print(Fn("get_directory", {S("")})) + Print(Fn("get_color", {I(5)})) + Print(Fn("show_menu", {S("a|b"), I(0)})) +
        Do("message_size", {I(1), I(2)}) + Do("message_caption", {I(1), S("c")}) + Do("show_info") +
        Print(Fn("load_info", {S("f")})) + Print(Fn("highscore_name", {I(11)})) + Print(Fn("highscore_value", {I(0)})) +
        Do("splash_set_main", {I(0)}) + Do("show_image", {S("nothing.png"), I(1), I(10)}) +
        Do("show_video", {S("nothing.ogv"), I(0), I(0)}) + Do("show_text", {S("nothing.rtf"), I(0), I(0), I(10)}) +
        Do("game_end");
    // The body makes no asynchronous request and ends the game itself within Create, so no events
    // are expected.
    RunResult r = RunDialogs(sandbox, body, 0);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::string expected =
        "ShowMessage: hello\nthere\n0\nabc\n12\n0\n"
        "show_message_ext(str,but1,but2,but3) not impleneted\n1\n\n0\n"
        "get_directory(dname) not implemented.\n\n"
        "get_color(def) is not implemented\n0\n"
        "show_menu(str,default) not implemented.\n0\n"
        "message_size(w,h)not impleneted\n"
        "message_caption(show,str) not impleneted\n"
        "show_info(str) not supported\n"
        "load_info(str) not supported\n0\n\n0\n";
    // The text must appear as one unbroken run, so a stray line between two answers fails the
    // test, while lines before or after it do not matter.
    EXPECT_NE(EventLines(r.output).find(expected), std::string::npos) << r.output;
}

TEST(DialogsHeadless, AsynchronousRequestsCompleteInRequestOrderWithStatusZero) {
    RunnerSandbox sandbox;
    // Each call prints the request number it returns while Create is still running, so the first
    // four lines are numbers and the events follow. The default "dflt" and the login texts must
    // not come back: the events carry empty texts instead.
    const std::string body = Print(Fn("show_message_async", {S("one")})) +
                             Print(Fn("show_question_async", {S("two")})) +
                             Print(Fn("get_string_async", {S("three"), S("dflt")})) +
                             Print(Fn("get_login_async", {S("usr"), S("p#w")}));
    RunResult r = RunDialogs(sandbox, body, 4);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    std::istringstream in(EventLines(r.output));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u + 4 * 7 + 1) << r.output;
    // The first number is taken from the output, so the test fixes only that the numbers are
    // consecutive, not where they start.
    const int first = std::stoi(lines[0]);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(std::stoi(lines[i]), first + i) << r.output;
    // Maps lack keys their kind does not carry: those print "undefined".
    const std::vector<std::vector<std::string>> events = {
        {"event", std::to_string(first), "0", "undefined", "undefined", "undefined", "undefined"},
        {"event", std::to_string(first + 1), "0", "", "0", "undefined", "undefined"},
        {"event", std::to_string(first + 2), "0", "", "0", "undefined", "undefined"},
        {"event", std::to_string(first + 3), "0", "undefined", "undefined", "", ""},
    };
    for (size_t e = 0; e < events.size(); ++e) {
        for (size_t k = 0; k < 7; ++k) EXPECT_EQ(lines[4 + e * 7 + k], events[e][k]) << "event " << e << "\n" << r.output;
    }
    EXPECT_EQ(lines[4 + 4 * 7], "all answered") << r.output;
}

TEST(DialogsHeadless, InteractionQueriesAndThePlatformAnswers) {
    RunnerSandbox sandbox;
    // A fake "lsb_release" first on PATH gives the release number.
    const std::string bin = sandbox.Folder() + "/bin";
    // The shell's printf expands the tab and line breaks while writing the script, so the script
    // holds a real tab and does not depend on how echo treats escapes. It must be executable to be
    // run through PATH.
    ASSERT_EQ(std::system(("mkdir -p " + bin + " && printf '#!/bin/sh\\necho \"Release:\\t20.04\"\\n' > " + bin +
                           "/lsb_release && chmod +x " + bin + "/lsb_release")
                              .c_str()),
              0);
    // Key 1 means any key and key 0 no key, so with nothing pressed they answer 0 and 1; 300 is
    // beyond the key codes and answers 0. The score is set to 500 before it is added to the table,
    // so first place must then show it.
    const std::string body =
        Print(Fn("keyboard_check", {I(1)})) + Print(Fn("keyboard_check", {I(0)})) +
        Print(Fn("keyboard_check", {I(300)})) + ".var builtin score os_version\n" + I(500) + "pop.v.v self.score\n" +
        Do("highscore_add_current") + Print(Fn("highscore_name", {I(1)})) + Print(Fn("highscore_value", {I(1)})) +
        Do("mouse_clear", {I(-1)}) + Do("mouse_clear", {I(2)}) + Print(Fn("mouse_check_button", {I(2)})) +
        Print("push.v self.os_version\n") + Do("window_handle") + Do("game_end");
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_queries";
    // Create alone is enough here: the body ends the game, so no counters or step limit are
    // needed.
    o.events = {{kCreate, 0, snippets::Code(w, "qxl_Object_obj_queries_Create_0", body)}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // The runner inherits this program's environment.
    const char* path = getenv("PATH");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string saved = path ? path : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, 30);
    // Put back before the checks, so a failed ASSERT cannot leave the changed PATH to later tests
    // in this process.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The match stops after "Window is " because the handle itself is not checked. 20.04 without
    // its label shows that only the number is taken from the script's line.
    EXPECT_NE(EventLines(r.output).find("0\n1\n0\nDEFAULT\n500\n0\n20.04\nWindow is "), std::string::npos) << r.output;
}

}  // namespace

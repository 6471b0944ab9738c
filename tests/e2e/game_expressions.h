// Game code for end-to-end tests written as expressions over the
// assembler (each expression leaves one value on the stack), the lines a run
// printed under a tag, and a one-room game to run such code in.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace expressions {

inline std::string Num(double d) {
    std::ostringstream s;
    s.precision(17);
    s << d;
    return "push.d " + s.str() + "\nconv.d.v\n";
}
inline std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Var(const std::string& name) { return "push.v " + name + "\n"; }
inline std::string Call(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Op(const std::string& a, const std::string& b, const std::string& op) { return a + b + op + ".v.v\n"; }
inline std::string Print(const std::string& expr) { return expr + "call.i show_debug_message, 1\npopz.v\n"; }
inline std::string Do(const std::string& expr) { return expr + "popz.v\n"; }
inline std::string Set(const std::string& name, const std::string& expr) { return expr + "pop.v.v " + name + "\n"; }
// "label a b c": the values joined by blanks.
inline std::string Line(const std::string& label, const std::vector<std::string>& values) {
    std::string e = Str(label);
    for (const std::string& v : values) e = Op(Op(e, Str(" "), "add"), Call("string", {v}), "add");
    return Print(e);
}

inline std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The printed lines that begin with the tag and a blank, without them.
inline std::vector<std::string> Tagged(const RunResult& r, const std::string& tag) {
    std::vector<std::string> kept;
    for (const std::string& line : Lines(r.output))
        if (line.rfind(tag + " ", 0) == 0) kept.push_back(line.substr(tag.size() + 1));
    return kept;
}

inline constexpr const char* kBuiltins =
    ".var builtin x y direction speed hspeed path_index timeline_index timeline_running timeline_loop "
    "timeline_position timeline_speed lives health score\n";

// A game of one room (320 x 240) holding obj_main at (x, y), with its Create
// code, an optional Step code and optional solid blocks (16 x 16 sprite 0)
// at the given places. The game ends after `frames` steps.
// `more` may add events to obj_main and resources (scripts) to the game.
inline RunResult RunGame(const std::string& create, const std::string& step, float x, float y,
                         const std::vector<std::pair<float, float>>& blocks = {}, int frames = 1,
                         const std::function<void(zvtools::DataFileWriter&, zvtools::ObjectDef&)>& more = nullptr) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::SpriteDef box;
    box.name = "spr_box";
    box.width = box.height = 16;
    box.bboxRight = box.bboxBottom = 15;
    box.xOrigin = box.yOrigin = 8;
    box.collisionKind = 0;
    box.frames = {zvtools::AddPageEntry(w, {})};
    box.masks = {zvtools::PackMask(std::vector<std::string>(16, std::string(16, '#')), 16)};
    zvtools::AddSprite(w, box);

    zvtools::ObjectDef main;
    main.name = "obj_main";
    main.sprite = 0;
    main.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_main_Create_0", std::string(kBuiltins) + create)},
                   {3, 0, snippets::Code(w, "qxl_Object_obj_main_Step_0",
                                         std::string(kBuiltins) + step + Set("global.frames", Op(Var("global.frames"), Num(1), "add")) +
                                             "push.v global.frames\npush.i " + std::to_string(frames) +
                                             "\nset.i.v ge\nbf go_on\ncall.i game_end, 0\npopz.v\ngo_on:\n")}};
    if (more) more(w, main);
    zvtools::AddObject(w, main);
    zvtools::ObjectDef wall;
    wall.name = "obj_wall";
    wall.sprite = 0;
    wall.solid = true;
    zvtools::AddObject(w, wall);

    zvtools::RoomEntry room;
    room.name = "rm_main";
    room.width = 320;
    room.height = 240;
    int id = 100001;
    zvtools::RoomInstanceEntry placed = snippets::Placed(0, id++);
    placed.x = x;
    placed.y = y;
    room.instances.push_back(placed);
    for (auto b : blocks) {
        zvtools::RoomInstanceEntry e = snippets::Placed(1, id++);
        e.x = b.first;
        e.y = b.second;
        room.instances.push_back(e);
    }
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const int init = snippets::Code(w, "qxl_GlobalScript_init", Set("global.frames", Num(0)));
    w.AddGlobalInitCode(init);

    RunnerSandbox sandbox;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    return r;
}

}  // namespace expressions

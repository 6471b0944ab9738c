// Pieces of the drawing tests' games: builtin calls with number and text
// arguments, and a one-room game whose object draws in its first frame and
// ends the game in its second.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"

namespace drawtest {

// The runner's read-back of a frame (PAM, RGBA, top row first).
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line) && line != "ENDHDR") {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "WIDTH") words >> width;
            if (key == "HEIGHT") words >> height;
        }
        pixels.assign(size_t(width) * height * 4, 0);
        in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
        return width > 0 && in.gcount() == std::streamsize(pixels.size());
    }
    int Red(int x, int y) const { return pixels[(size_t(y) * width + x) * 4]; }
    unsigned Rgb(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    }
};

// Assembly that pushes one argument.
inline std::string Num(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string("push.d ") + text + "\nconv.d.v\n";
}
inline std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
// Assembly that pushes a variable's value ("self.t", "global.s").
inline std::string Var(const std::string& name) { return "push.v " + name + "\n"; }

// The call with its result left on the stack.
inline std::string Value(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// The call, its result dropped.
inline std::string Call(const std::string& name, const std::vector<std::string>& args) {
    return Value(name, args) + "popz.v\n";
}
// The call, its result printed on its own line.
inline std::string Print(const std::string& name, const std::vector<std::string>& args) {
    return Value(name, args) + "call.i show_debug_message, 1\npopz.v\n";
}
// The call's result stored in a variable.
inline std::string Store(const std::string& variable, const std::string& name, const std::vector<std::string>& args) {
    return Value(name, args) + "pop.v.v " + variable + "\n";
}

// A one-room game of 128 x 128 pixels. Its object's Draw event runs `draw`
// (the read-back of frame 1 holds it); its Step event ends the game in the
// second frame. `create` runs in the Create event. Returns the object's
// index.
inline int DrawGame(zvtools::DataFileWriter& w, const std::string& draw, const std::string& create = "",
                    int major = 1, int sprite = -1) {
    using snippets::Code;
    w.Header().majorVersion = major;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_draw";
    o.sprite = sprite;
    const std::string step = ".var instance drawn\n" +
                             snippets::When("self.drawn", 1, snippets::Call("game_end", {}), "end_game") +
                             "push.i 1\nconv.i.v\npop.v.v self.drawn\n";
    o.events = {{0, 0, Code(w, "qxl_Object_obj_draw_Create_0", ".var instance drawn\npush.i 0\nconv.i.v\npop.v.v self.drawn\n" + create)},
                {3, 0, Code(w, "qxl_Object_obj_draw_Step_0", step)},
                {8, 0, Code(w, "qxl_Object_obj_draw_Draw_0", draw)}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_draw";
    room.width = 128;
    room.height = 128;
    room.colour = 0;  // the room clears to black before the views draw
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return index;
}

}  // namespace drawtest

// make_demo_game: writes the small demo game that is bundled with the runner.
//
// Usage: make_demo_game OUTPUT
//
// The game loads and prepares; its global initialisation code greets the
// player on the console. Its one room holds a counter object that says
// hello when it is created, counts its steps and ends the game after the
// third.
#include <cstdio>
#include <string>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_demo_game OUTPUT\n");
        return 2;
    }
    zvtools::DataFileWriter w;
    zvtools::GameHeader& h = w.Header();
    h.gameName = std::string("Demo");
    h.projectName = std::string("vuziri_demo");
    h.displayName = std::string("Vuziri Demo");
    h.gameId = 1;
    h.windowWidth = 640;
    h.windowHeight = 480;
    h.gameSpeed = 60.0f;

    std::string error;
    const int greet = w.AddCode("qxl_Script_greet",
                                "push.s \"Hello from the demo game!\"\n"
                                "conv.s.v\n"
                                "call.i show_debug_message, 1\n"
                                "popz.v\n",
                                &error);
    if (greet < 0) {
        fprintf(stderr, "make_demo_game: %s\n", error.c_str());
        return 1;
    }
    w.AddGlobalInitCode(greet);
    h.majorVersion = 1;  // a room of the legacy kind: no layers
    h.lastInstanceId = 100001;
    h.roomOrder = {0};

    auto say = [](const std::string& text) {
        return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
    };
    const int create = w.AddCode("qxl_Object_obj_counter_Create_0",
                                 say("The counter is here.") + "push.i 0\npop.v.i global.steps\n", &error);
    const int step = w.AddCode("qxl_Object_obj_counter_Step_0",
                               "push.v global.steps\npush.i 1\nadd.i.v\npop.v.v global.steps\n"
                               "push.s \"Step \"\npush.v global.steps\ncall.i string, 1\nadd.v.s\n"
                               "call.i show_debug_message, 1\npopz.v\n"
                               "push.v global.steps\npush.i 3\nset.i.v eq\nbf going\n" +
                                   say("The counter says goodbye.") +
                                   "call.i game_end, 0\npopz.v\ngoing:\n",
                               &error);
    if (create < 0 || step < 0) {
        fprintf(stderr, "make_demo_game: %s\n", error.c_str());
        return 1;
    }
    zvtools::ObjectDef counter;
    counter.name = "obj_counter";
    counter.events = {{0, 0, create}, {3, 0, step}};
    zvtools::AddObject(w, counter);
    zvtools::RoomEntry room;
    room.name = "rm_demo";
    room.caption = "Vuziri Demo";
    room.speed = 60;
    zvtools::RoomInstanceEntry placed;
    placed.x = 320;
    placed.y = 240;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    if (!w.WriteFile(argv[1], &error)) {
        fprintf(stderr, "make_demo_game: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// make_demo_game: writes the small demo game that is bundled with the runner.
//
// Usage: make_demo_game OUTPUT
//
// The game loads and prepares; its global initialisation code greets the
// player on the console.
#include <cstdio>
#include <string>

#include "lib/data_file_writer.h"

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
    const int greet = w.AddCode("gml_Script_greet",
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

    if (!w.WriteFile(argv[1], &error)) {
        fprintf(stderr, "make_demo_game: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

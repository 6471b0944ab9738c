// make_example_game: the smallest whole game, written with the data-file
// writer of tools/lib: one sprite, one object and one room.
//
// Usage: make_example_game OUTPUT
//
// The room is 320 x 240 and grey. One instance of the object stands in it,
// showing the sprite (an orange square of 16 x 16 pixels). Every step it
// moves 4 pixels to the right; when it has walked off the room's right edge
// it prints where it is and ends the game (after about a second and a half).
//
// Play it with:
//   build/tools/make_example_game /tmp/example/game.unx
//   bash scripts/run-game.sh /tmp/example/game.unx
//
// tools/make_demo_game.cpp is a larger game made the same way (sounds,
// collisions, keys, text).
#include <cstdio>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_example_game OUTPUT\n");
        return 2;
    }
    zvtools::DataFileWriter w;

    // The header: names, the window size, the speed and which rooms are played.
    zvtools::GameHeader& header = w.Header();
    header.gameName = std::string("Example");
    header.projectName = std::string("vuziri_example");  // the save area: ~/.config/vuziri_example/
    header.displayName = std::string("Vuziri Example");  // the window's title
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.gameSpeed = 60.0f;
    header.majorVersion = 1;  // rooms without layers
    header.lastInstanceId = 100001;
    header.roomOrder = {0};

    // The sprite: its pixels go on a texture page (a PNG), and the sprite
    // names the part of the page each frame shows.
    const int size = 16;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < size * size; ++i) pixels.insert(pixels.end(), {0xF0, 0x80, 0x20, 0xFF});  // RGBA
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(size, size, pixels);
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef frame;  // the whole of texture 0
    frame.width = frame.cropWidth = frame.uncroppedWidth = size;
    frame.height = frame.cropHeight = frame.uncroppedHeight = size;
    zvtools::SpriteDef square;
    square.name = "spr_square";
    square.width = square.height = size;
    square.bboxRight = square.bboxBottom = size - 1;
    square.frames = {zvtools::AddPageEntry(w, frame)};
    const int sprite = zvtools::AddSprite(w, square);

    // The object's events are bytecode, written in the assembler's text
    // (tools/lib/assembler.h). Event kinds: 0 Create, 3 Step.
    std::string error;
    const int create = w.AddCode("qxl_Object_obj_square_Create_0",
                                 "push.s \"Example: the square sets off\"\nconv.s.v\n"
                                 "call.i show_debug_message, 1\npopz.v\n"
                                 "exit.i\n",
                                 &error);
    const int step = w.AddCode("qxl_Object_obj_square_Step_0",
                               ".var builtin x\n"
                               // x += 4
                               "push.v self.x\npush.i 4\nadd.i.v\npop.v.v self.x\n"
                               // if (x > 320) { show_debug_message("... " + string(x)); game_end(); }
                               "push.v self.x\npush.i 320\nconv.i.v\nset.v.v gt\nbf walking\n"
                               "push.s \"Example: the square left the room at x = \"\nconv.s.v\n"
                               "push.v self.x\ncall.i string, 1\nadd.v.v\n"
                               "call.i show_debug_message, 1\npopz.v\n"
                               "call.i game_end, 0\npopz.v\n"
                               "walking:\n"
                               "exit.i\n",
                               &error);
    if (create < 0 || step < 0) {
        fprintf(stderr, "make_example_game: %s\n", error.c_str());
        return 1;
    }
    zvtools::ObjectDef object;
    object.name = "obj_square";
    object.sprite = sprite;
    object.events = {{0, 0, create}, {3, 0, step}};
    const int objectIndex = zvtools::AddObject(w, object);

    // The room, with one instance of the object at (0, 112).
    zvtools::RoomEntry room;
    room.name = "rm_example";
    room.width = 320;
    room.height = 240;
    room.speed = 60;
    room.colour = 0x808080;
    zvtools::RoomInstanceEntry instance;
    instance.objectIndex = objectIndex;
    instance.x = 0;
    instance.y = 112;
    instance.id = 100001;
    room.instances.push_back(instance);
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    if (!w.WriteFile(argv[1], &error)) {
        fprintf(stderr, "make_example_game: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

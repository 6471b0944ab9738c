// Sprites of the game data through the real runner: the "SPRT" chunk's
// entries in both layouts reach instances (size, origin, frame count), an
// empty slot is no sprite, and an entry whose masks run past the end of the
// file stops the load with a message.
#include <gtest/gtest.h>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace snippets;

std::string Show(const std::string& variable) {
    return "push.v " + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}

// Two sprites (an empty slot between them) and an object per sprite that
// prints what its instance sees.
zvtools::DataFileWriter& Game(zvtools::DataFileWriter& w, int major) {
    w.Header().majorVersion = major;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef strip;
    strip.name = "spr_strip";
    strip.width = 10;
    strip.height = 4;
    strip.xOrigin = 3;
    strip.yOrigin = 1;
    strip.frames = {page, page, -1};
    strip.masks = {zvtools::PackMask({"#........#", "..........", "..........", ".........."}, 10)};
    zvtools::AddSprite(w, strip);
    zvtools::AddAbsentSprite(w);
    zvtools::SpriteDef typed;
    typed.name = "spr_typed";
    typed.width = 6;
    typed.height = 6;
    typed.typedKind = 0;
    typed.frames = {page, page, page, page};
    zvtools::AddSprite(w, typed);
    const std::string body = ".var builtin sprite_width, sprite_height, sprite_xoffset, image_number\n" + Show("self.sprite_width") + Show("self.sprite_height") + Show("self.sprite_xoffset") +
                             Show("self.image_number");
    for (int sprite : {0, 2}) {
        zvtools::ObjectDef o;
        o.name = "obj_" + std::to_string(sprite);
        o.sprite = sprite;
        o.events = {{0, 0, Code(w, "qxl_Object_obj_" + std::to_string(sprite) + "_Create_0", body)}};
        zvtools::AddObject(w, o);
    }
    zvtools::ObjectDef ender;
    ender.name = "obj_end";
    ender.events = {{3, 0, Code(w, "qxl_Object_obj_end_Step_0", Call("game_end", {}))}};
    zvtools::AddObject(w, ender);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {Placed(0, 100001), Placed(1, 100002), Placed(2, 100003)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return w;
}

TEST(SpriteChunk, InstancesSeeTheSpritesOfTheGameData) {
    for (int major : {1, 2}) {
        zvtools::DataFileWriter w;
        RunResult r = Play(Game(w, major));
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output;
        // A typed bitmap record has frames only in new-format data.
        const std::string typedFrames = major > 1 ? "4" : "0";
        EXPECT_NE(r.output.find("10\n4\n3\n3\n6\n6\n0\n" + typedFrames + "\n"), std::string::npos)
            << "major " << major << ":\n" << r.output;
    }
}

TEST(SpriteChunk, MasksRunningPastTheFileStopTheLoad) {
    zvtools::DataFileWriter w;
    Game(w, 2);
    // The strip's mask claims more bytes than the file holds.
    auto& strip = *w.Chunk<zvtools::SpriteChunk>().sprites[0];
    strip.height = 4000;
    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("SPRT: sprite 0 lies outside the file"), std::string::npos) << r.output;
}

}  // namespace

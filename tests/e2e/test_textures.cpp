// The texture chunks through the real runner: a game with textures, page
// entries, embedded images and texture groups starts and ends normally (and
// complains once about a page entry naming no texture), and a damaged
// texture chunk stops the load with its message.
#include <gtest/gtest.h>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace snippets;

// Fills the writer in place and returns the same one, so a test can pass the call straight to Play
// or go on to damage the writer first.
zvtools::DataFileWriter& Game(zvtools::DataFileWriter& w) {
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::TextureDef texture;
    // 4 x 4 pixels of four bytes make the 64 bytes, each 0xFF: opaque white.
    texture.image = zvtools::EncodeRgbaPng(4, 4, std::vector<uint8_t>(64, 0xFF));
    texture.mipLevels = 2;
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef page;
    // This entry goes in before the texture index is spoiled, and its number is kept for the
    // embedded image. The second entry reuses the struct with the bad index.
    const int entry = zvtools::AddPageEntry(w, page);
    page.texture = 9;  // no such texture
    zvtools::AddPageEntry(w, page);
    zvtools::AddEmbeddedImage(w, {std::string("pt_shape_star"), entry});
    zvtools::TextureGroupDef group;
    group.name = "tg_default";
    group.textures = {0};
    zvtools::AddTextureGroup(w, group);
    zvtools::ObjectDef o;
    o.name = "obj_end";
    // The first Step prints and ends the game, so "played" in the output means that loading
    // finished and a frame ran.
    o.events = {{3, 0, Code(w, "qxl_Object_obj_end_Step_0", Say("played") + Call("game_end", {}))}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return w;
}

TEST(TextureChunksRun, AGameWithTexturesPlays) {
    zvtools::DataFileWriter w;
    RunResult r = Play(Game(w));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("played\n"), std::string::npos) << r.output;
    // The complaint about the page entry naming texture 9. It must not stop the game, so it is
    // expected together with exit status 0.
    EXPECT_NE(r.output.find("what!!!!\n"), std::string::npos) << r.output;
}

TEST(TextureChunksRun, ADamagedTextureChunkStopsTheLoad) {
    struct Case {
        const char* name;
        const char* message;
        // Applied to a writer that already holds the complete good game, so each case differs from
        // a playable one in a single chunk.
        void (*damage)(zvtools::DataFileWriter&);
    };
    const Case cases[] = {
        {"embedded image outside the file", "EMBI: image 0: its name lies outside the file",
         [](zvtools::DataFileWriter& w) {
             // The good images are taken out before the raw bytes are added under the same chunk
             // name.
             w.Chunk<zvtools::EmbeddedImageChunk>().images.clear();
             w.AddRawChunk("EMBI", {1, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
         }},
        {"texture group count past the chunk", "TGIN: its group list does not fit in it",
         [](zvtools::DataFileWriter& w) {
             // As above, the good groups make way for the raw chunk.
             w.Chunk<zvtools::TextureGroupChunk>().groups.clear();
             w.AddRawChunk("TGIN", {1, 0, 0, 0, 9, 0, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::DataFileWriter w;
        Game(w);
        c.damage(w);
        RunResult r = Play(w);
        ASSERT_FALSE(r.timedOut);
        EXPECT_NE(r.exitStatus, 0) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // The message alone could come from a load that carried on; the missing "played" shows
        // that no Step ran.
        EXPECT_EQ(r.output.find("played\n"), std::string::npos) << r.output;
    }
}

}  // namespace

// The background table over "BGND" chunks: empty slots, names, sizes from
// the page entry, tileset fields only in new-format data, and entries whose
// tile ids run past the file.
#include <gtest/gtest.h>

#include <string>

#include "assets/assets.h"
#include "core/game_load_support.h"
#include "lib/graphic_chunks.h"
#include "script/script.h"

namespace {

zvtools::DataFileWriter& Game(zvtools::DataFileWriter& w, int major) {
    w.Header().majorVersion = major;
    zvtools::PageEntryDef page;
    page.uncroppedWidth = 48;
    page.uncroppedHeight = 16;
    const int entry = zvtools::AddPageEntry(w, page);
    zvtools::AddAbsentBackground(w);
    zvtools::BackgroundDef tiles;
    tiles.name = "bg_tiles";
    tiles.pageEntry = entry;
    tiles.tileWidth = 16;
    tiles.tileHeight = 16;
    tiles.columns = 3;
    tiles.framesPerTile = 2;
    tiles.tileCount = 3;
    tiles.frameTime = 250000;
    tiles.tileIds = {0, 1, 1, 2, 2, 0};
    zvtools::AddBackground(w, tiles);
    zvtools::BackgroundDef twin;
    twin.name = "bg_tiles";  // a second background of the same name
    zvtools::AddBackground(w, twin);
    return w;
}

TEST(Backgrounds, TheTableOverTheChunk) {
    for (int major : {1, 2}) {
        zvtools::DataFileWriter w;
        const LoadResult r = LoadWriter(Game(w, major));
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Background_Count(), 3);
        EXPECT_FALSE(Background_Exists(0));
        EXPECT_STREQ(Background_GetName(0), "<undefined>");
        EXPECT_STREQ(Background_GetName(1), "bg_tiles");
        EXPECT_EQ(Background_Find("bg_tiles"), 1);  // the first of the two
        EXPECT_EQ(Background_Find("bg_none"), -1);
        int32_t width = 0, height = 0;
        ASSERT_TRUE(Background_GetSize(1, &width, &height));
        EXPECT_EQ(width, 48);
        EXPECT_EQ(height, 16);
        ASSERT_TRUE(Background_GetSize(2, &width, &height));
        EXPECT_EQ(width, 0);  // no page entry
        const CBackground* b = Background_Data(1);
        if (major > 1) {
            EXPECT_EQ(b->m_tileColumns, 3);
            EXPECT_EQ(b->m_frameTime, 250000);
            EXPECT_EQ(b->TileId(1, 1), 2u);
            EXPECT_EQ(b->TileId(2, 1), 0u);
            EXPECT_EQ(b->TileId(3, 0), 0u);  // outside the tileset
        } else {
            EXPECT_EQ(b->m_tileCount, 0) << "legacy data has no tilesets";
        }
        EXPECT_TRUE(Background_Delete(1));
        EXPECT_FALSE(Background_Delete(1));
        EXPECT_EQ(Background_Find("bg_tiles"), 2);
        EXPECT_EQ(Background_Create(), 3);
        EXPECT_STREQ(Background_GetName(3), "__newbackground3");
    }
}

TEST(Backgrounds, TileIdsPastTheFileFailTheLoad) {
    zvtools::DataFileWriter w;
    Game(w, 2);
    // The ids claim far more tiles than were written, and the chunk is last.
    w.Chunk<zvtools::BackgroundChunk>().backgrounds[1]->tileCount = 1 << 20;
    const LoadResult r = LoadWriter(w);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("BGND: background 1 lies outside the file"), std::string::npos) << r.output;
}

}  // namespace

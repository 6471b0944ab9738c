// The background table over "BGND" chunks: empty slots, names, sizes from
// the page entry, tileset fields only in new-format data of a tileset
// version of 2 or more, and entries whose tile ids run past the file. Then
// run-time backgrounds from downloads (completed here with canned responses)
// and replacements that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset_gl_fixture.h"
#include "assets/assets.h"
#include "assets/background.h"
#include "core/game_load_support.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "data/json_codec.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_page_entry.h"
#include "lib/graphic_chunks.h"
#include "script/script.h"

namespace {

// Checks the background table from two sides. The plain tests build a data file in memory, load it
// and query the table that results; the fixture tests read bundle files or start downloads on a GL
// target, and finish each request by hand through Complete, which gathers what the callback gave.
// Game supplies the data file for the plain tests: slot 0 absent, slot 1 a tileset on a 48 x 16
// page, slot 2 without a page entry. It appends to the caller's writer and returns it, so each
// load needs a fresh writer.
zvtools::DataFileWriter& Game(zvtools::DataFileWriter& w, int major, int tilesetVersion = 2) {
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
    // One id per tile and frame, grouped by tile: 3 tiles x 2 frames = 6 ids. Frame f of tile t is
    // at t * 2 + f, so tile 1, frame 1 is at index 3, which holds 2.
    tiles.tileIds = {0, 1, 1, 2, 2, 0};
    tiles.tilesetVersion = tilesetVersion;
    zvtools::AddBackground(w, tiles);
    zvtools::BackgroundDef twin;
    twin.name = "bg_tiles";  // a second background of the same name
    zvtools::AddBackground(w, twin);
    return w;
}

TEST(Backgrounds, TheTableOverTheChunk) {
    // Each pass loads over the table the last one left. The second starts at three slots again
    // although the first had created a fourth.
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
            // This 0 is read from the table, the id at index 2 * 2 + 1 = 5; the 0 on the next line
            // is the answer for a tile out of range.
            EXPECT_EQ(b->TileId(2, 1), 0u);
            EXPECT_EQ(b->TileId(3, 0), 0u);  // outside the tileset
        } else {
            EXPECT_EQ(b->m_tileCount, 0) << "legacy data has no tilesets";
        }
        // Deleting empties the slot without moving the others: a second delete finds nothing, and
        // the name lookup passes on to the twin in slot 2.
        EXPECT_TRUE(Background_Delete(1));
        EXPECT_FALSE(Background_Delete(1));
        EXPECT_EQ(Background_Find("bg_tiles"), 2);
        // Creation appends even though slots 0 and 1 are empty, so indexes already handed out keep
        // their meaning. The default name carries the new index.
        EXPECT_EQ(Background_Create(), 3);
        EXPECT_STREQ(Background_GetName(3), "__newbackground3");
    }
}

// Deleting every background keeps the names and the count: each index is
// an empty slot, the table still works, and a later addition or assignment
// starts from empty slots.
TEST(Backgrounds, DeleteAllEmptiesEverySlotAndKeepsTheNames) {
    zvtools::DataFileWriter w;
    const LoadResult r = LoadWriter(Game(w, 2));
    ASSERT_TRUE(r.dispatch) << r.output;
    // A run-time slot joins the three loaded ones, so the mass delete below covers both kinds.
    const int made = Background_Create();
    ASSERT_EQ(made, 3);
    Background_DeleteAll();
    EXPECT_EQ(Background_Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(Background_Exists(i)) << i;
        EXPECT_EQ(Background_Data(i), nullptr) << i;
    }
    // The names are kept, but the lookup skips empty slots, so a kept name alone does not match.
    EXPECT_EQ(Background_Find("bg_tiles"), -1);
    EXPECT_FALSE(Background_Delete(1));
    EXPECT_EQ(Background_Duplicate(1), -1);
    // The destination comes first, the source second. Slot 1 is empty, so there is nothing to
    // assign and the call reports false.
    EXPECT_FALSE(Background_Assign(0, 1));
    // Both texture passes walk a table that has only empty slots here and must step over them.
    Background_FreeTextures();
    Background_InitTextures();
    // A new slot after the kept ones; the others stay empty.
    EXPECT_EQ(Background_Create(), 4);
    EXPECT_TRUE(Background_Exists(4));
    EXPECT_STREQ(Background_GetName(4), "__newbackground4");
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Background_Exists(i)) << i;
    // Assignment can fill an empty slot. Slot 1 takes the contents of slot 4 but keeps its own
    // name, which makes it findable again.
    EXPECT_TRUE(Background_Assign(1, 4));
    EXPECT_TRUE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "bg_tiles");
    EXPECT_EQ(Background_Find("bg_tiles"), 1);
    // The second call meets a table that is already empty. Unlike these two, the shutdown after
    // them also drops the slots, taking the count to 0.
    Background_DeleteAll();
    Background_DeleteAll();
    Background_Shutdown();
    EXPECT_EQ(Background_Count(), 0);
}

TEST(Backgrounds, TileIdsPastTheFileFailTheLoad) {
    zvtools::DataFileWriter w;
    Game(w, 2);
    // The ids claim far more tiles than were written, and the chunk is last.
    w.Chunk<zvtools::BackgroundChunk>().backgrounds[1]->tileCount = 1 << 20;
    // 1 << 20 tiles of 2 frames would need 2,097,152 ids where six were written. The whole load is
    // refused, not just the one background.
    const LoadResult r = LoadWriter(w);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("BGND: background 1 lies outside the file"), std::string::npos) << r.output;
}

TEST(Backgrounds, TilesetFieldsNeedNewFormatDataAndVersionTwo) {
    struct Case {
        int major, version;
        bool tileset;
    };
    // Both conditions must hold: version 2 in legacy data gives no tileset, and neither do
    // versions -1, 0 and 1 in new-format data.
    const Case cases[] = {{1, 2, false}, {2, -1, false}, {2, 0, false}, {2, 1, false}, {2, 2, true}, {2, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("major " + std::to_string(c.major) + ", tileset version " + std::to_string(c.version));
        zvtools::DataFileWriter w;
        const LoadResult r = LoadWriter(Game(w, c.major, c.version));
        ASSERT_TRUE(r.dispatch) << r.output;
        const CBackground* b = Background_Data(1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_width, 48) << "the size comes from the page entry either way";
        if (c.tileset) {
            EXPECT_EQ(b->m_tileWidth, 16);
            EXPECT_EQ(b->m_tileHeight, 16);
            EXPECT_EQ(b->m_tileColumns, 3);
            EXPECT_EQ(b->m_framesPerTile, 2);
            EXPECT_EQ(b->m_tileCount, 3);
            EXPECT_EQ(b->m_frameTime, 250000);
            EXPECT_EQ(b->TileId(1, 0), 1u);
        } else {
            EXPECT_EQ(b->m_tileWidth, 0);
            EXPECT_EQ(b->m_tileHeight, 0);
            EXPECT_EQ(b->m_tileColumns, 0);
            EXPECT_EQ(b->m_framesPerTile, 0);
            EXPECT_EQ(b->m_tileCount, 0);
            EXPECT_EQ(b->m_frameTime, 0);
            // Without a tileset there is no id table at all, and TileId must still answer 0 rather
            // than read through the null pointer.
            EXPECT_EQ(b->m_tileIds, nullptr);
            EXPECT_EQ(b->TileId(1, 0), 0u);
        }
    }
}

// --- Run-time backgrounds on a real GL target.

using Bytes = std::vector<uint8_t>;
using BackgroundImages = AssetGLTest;

// What the completion of a download gave: its event number, the event's map
// as JSON, and the console lines.
struct Completed {
    int event = 0;
    std::string map, console;
};

// Completes the newest request with a canned response, as the HTTP layer's
// pass would, and retires it.
Completed Complete(int status, const Bytes& body) {
    Completed out;
    HTTP_REQ_CONTEXT* request = Async_RequestList();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void; the null case therefore returns by hand.
    EXPECT_NE(request, nullptr);
    if (request == nullptr) return out;
    EXPECT_EQ(request->onComplete, Background_OnImageLoaded);
    request->httpStatus = status;
    EXPECT_LE(int64_t(body.size()), request->responseCapacity);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!body.empty()) memcpy(request->responseData, body.data(), body.size());
    request->responseLength = int32_t(body.size());
    int32_t map = -1;
    testing::internal::CaptureStdout();
    out.event = request->onComplete(request, request->userData, &map);
    // Pushes text still buffered by stdio into the capture before it is read back.
    fflush(stdout);
    out.console = testing::internal::GetCapturedStdout();
    char* text = nullptr;
    JSON_EncodeMap(map, &text);
    if (text) out.map = text;
    // The encoded text and the map are both released here, after the text has been copied into the
    // result.
    MemoryManager::Free(text);
    DsMap_Destroy(map);
    // The request's state is changed under the HTTP lock. The callback has already run above, so
    // it is cleared before the processing pass sees the request as complete.
    HttpMutex_Lock();
    request->state = HTTP_STATE_COMPLETE;
    request->onComplete = nullptr;
    HttpMutex_Unlock();
    Async_ProcessRequests();
    return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(BackgroundImages, DownloadsDeliverTheImageEventWithItsFourKeys) {
    // Width and height differ so that swapped dimensions would show.
    const Bytes png = zvtools::EncodeRgbaPng(8, 4, Pattern(8, 4));
    const char* kUrl = "http://host/bg.png";
    struct Case {
        const char* name;
        int status;
        Bytes body;
        bool filled;
        const char* console;
    };
    // The 404 carries the same valid PNG as the first case, so the status alone keeps it from
    // filling the slot. Only bytes that fail to decode print a line; an empty body fails silently.
    const Case cases[] = {
        {"a PNG", 200, png, true, ""},
        {"not an image", 200, {'h', 'i', '!', '!'}, false, "Failed to decode data in Sprite_Add http://host/bg.png\n"},
        {"a 404 with an image body", 404, png, false, ""},
        {"no body", 200, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index is valid at once, while the size and texture arrive only when the request
        // completes.
        const int index = Background_Add(kUrl, false, false, true);
        ASSERT_GE(index, 0);
        EXPECT_EQ(Background_Data(index)->m_width, 0) << "empty until the response";
        const Completed done = Complete(c.status, c.body);
        // Failures raise the same event as successes; a script tells them apart by the map's
        // "status".
        EXPECT_EQ(done.event, 60);
        EXPECT_EQ(done.console, c.console);
        // The encoder escapes slashes and writes numbers with six decimals, so the expected text
        // has to do the same.
        EXPECT_TRUE(Has(done.map, "\"filename\": \"http:\\/\\/host\\/bg.png\"")) << done.map;
        EXPECT_TRUE(Has(done.map, "\"id\": " + std::to_string(index) + ".000000")) << done.map;
        EXPECT_TRUE(Has(done.map, "\"http_status\": " + std::to_string(c.status) + ".000000")) << done.map;
        // "status" is 0 only when the background was filled.
        EXPECT_TRUE(Has(done.map, c.filled ? "\"status\": 0.000000" : "\"status\": -1.000000")) << done.map;
        const CBackground* b = Background_Data(index);
        EXPECT_EQ(b->m_width, c.filled ? 8 : 0);
        EXPECT_EQ(b->m_height, c.filled ? 4 : 0);
        EXPECT_EQ(b->m_textureId >= 0, c.filled);
    }
    // A download whose slot was deleted before it completed fills nothing.
    const int gone = Background_Add(kUrl, false, false, true);
    // The request outlives its slot: its callback still runs and reports, but must not bring the
    // deleted background back.
    ASSERT_TRUE(Background_Delete(gone));
    const Completed late = Complete(200, png);
    EXPECT_TRUE(Has(late.map, "\"status\": -1.000000")) << late.map;
    EXPECT_FALSE(Background_Exists(gone));
}

TEST_F(BackgroundImages, FailedReplacementsKeepThePreviousImage) {
    Write("first.png", zvtools::EncodeRgbaPng(4, 4, Pattern(4, 4)));
    Write("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    const int index = Background_Add("first.png", false, false, true);
    ASSERT_GE(index, 0);
    CBackground* b = Background_Data(index);
    // Kept to compare by address later: a failed replacement must leave this very image object in
    // place, not an equal copy.
    const CBitmap32* image = b->m_image;
    ASSERT_NE(image, nullptr);
    const unsigned kFirst = Rgb(0, 0, 200);  // pixel (0, 0) of the pattern

    struct Case {
        const char* name;
        const char* path;
        int status;  // of the download's response
        Bytes body;
    };
    const Case cases[] = {
        {"a file that does not decode", "broken.png", 0, {}},
        {"a missing file", "missing.png", 0, {}},
        {"a download answered 404", "http://host/b.png", 404, zvtools::EncodeRgbaPng(2, 2, Pattern(2, 2))},
        {"a download that does not decode", "http://host/b.png", 200, {'n', 'o', 'p', 'e'}},
        {"an empty download", "http://host/b.png", 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        // False is expected for downloads as well, since at this point they are only requested;
        // their outcome comes with the completion.
        EXPECT_FALSE(Background_Replace(index, c.path, false, false, true));
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        // Only a URL leaves a request to complete; a file has already failed inside the call.
        if (strncmp(c.path, "http://", 7) == 0) {
            const Completed done = Complete(c.status, c.body);
            EXPECT_TRUE(Has(done.map, "\"status\": -1.000000")) << done.map;
        }
        ASSERT_EQ(Background_Data(index), b);
        EXPECT_EQ(b->m_image, image) << "the previous image stays";
        EXPECT_EQ(b->m_width, 4);
        ASSERT_GE(b->m_textureId, 0) << "and its texture";
        EXPECT_TRUE(Texture_Exists(b->m_textureId));
        EXPECT_EQ(b->m_pageEntry->textureIndex, b->m_textureId);
        // Clearing first makes the pixels below come from this draw and not from the previous
        // case.
        Clear();
        b->Draw(0, 0);
        EXPECT_EQ(Pixel(0, 0), kFirst);
        // One pixel right of the 4-wide image, so the opaque black of the clear shows.
        EXPECT_EQ(Pixel(4, 0), 0xFF000000u);
    }

    // A replacement that arrives replaces the image.
    EXPECT_FALSE(Background_Replace(index, "http://host/b.png", false, false, true));
    const Completed done = Complete(200, zvtools::EncodeRgbaPng(6, 2, Pattern(6, 2)));
    EXPECT_TRUE(Has(done.map, "\"status\": 0.000000")) << done.map;
    EXPECT_EQ(b->m_width, 6);
    Clear();
    b->Draw(0, 0);
    // The last pixel of the 6 x 2 image. 60 * 5 = 300 wraps to 44 in a byte, as it does in
    // Pattern, so the colour is (44, 60, 200).
    EXPECT_EQ(Pixel(5, 1), Rgb(uint8_t(60 * 5), 60, 200));
}

}  // namespace

// Run-time sprites from image files of the bundle: strips cut into frames,
// PNG, JPEG and GIF files, masks from the frame images, the collision mask
// kinds, copies, downloads, and bad input (damaged files, bad indices).
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <string>
#include <vector>

#include "asset_gl_fixture.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "data/json_codec.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_page_entry.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes EncodeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which reports through it.
    // The standard one ends the program on an error, so the calls below go unchecked.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer with malloc and replaces it as it grows; the final pointer and
    // size are there only after jpeg_finish_compress, and the caller frees it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks its defaults by in_color_space, so the input fields are set before it and the quality
    // after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), {r, g, b});
    for (int y = 0; y < h; ++y) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// The write callback for giflib. UserData is the Bytes object given to EGifOpen; returning fewer
// bytes than asked for would count as a write error.
int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A w x h GIF of palette indices (0 black, 1 red, 2 green, 3 blue), index 0
// transparent.
Bytes EncodeGif(int w, int h, const Bytes& indices) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    // The first byte sets the transparency flag, the next two are a delay of 0 and the last is the
    // transparent index, 0. The block applies to the image that follows it, so it goes before
    // EGifPutImageDesc.
    const GifByteType gce[4] = {1, 0, 0, 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    Bytes raster = indices;
    for (int y = 0; y < h; ++y) EGifPutLine(gif, raster.data() + y * w, w);
    // Writes the trailer through AppendGif and frees gif, so out is complete only after this. The
    // screen descriptor made its own copy of the colour map, which leaves map for the caller to
    // free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Captures the main console for its lifetime.
class ConsoleText {
public:
    ConsoleText() { testing::internal::CaptureStdout(); }
    // Ends the capture as well as returning the text. Googletest allows one stdout capture at a
    // time, so each object needs one Take before the next one is made.
    std::string Take() {
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// Pixels lie row after row without padding, red in the low byte and alpha in the top one: opaque
// red reads 0xFF0000FF.
uint32_t FrameWord(const CSprite* s, int frame, int x, int y) {
    const CBitmap32* b = s->m_frameImages[frame];
    return b->GetData()[size_t(y) * b->GetWidth() + x];
}

// Draws the mask as text, one character a pixel, so that a mismatch can be read as a picture in
// the test output.
std::string MaskRows(const CSprite* s, int mask) {
    std::string out;
    for (int y = 0; y < s->m_height; ++y) {
        for (int x = 0; x < s->m_width; ++x) out += s->m_masks[mask].data[y * s->m_width + x] ? '#' : '.';
        out += '\n';
    }
    return out;
}

using SpriteImages = AssetGLTest;

TEST_F(SpriteImages, StripsAreCutIntoFrames) {
    Write("strip.png", zvtools::EncodeRgbaPng(130, 32, Pattern(130, 32)));
    struct Case {
        const char* name;
        int imageCount;
        int frames, width;
    };
    // The width is the strip's columns divided by the count, rounded down: 130 / 4 = 32, with 2
    // columns left over. A count of 0 is taken as 1, and 500 is cut to the 130 columns, so that no
    // frame gets width 0.
    const Case cases[] = {
        {"4 images: 2 columns dropped", 4, 4, 32},
        {"0 images: one frame", 0, 1, 130},
        {"more images than columns: one column each", 500, 130, 1},
    };
    for (const Case& c : cases) {
        const int index = Sprite_Add("strip.png", c.imageCount, false, false, false, true, 3, 4);
        ASSERT_GE(index, 0) << c.name;
        const CSprite* s = Sprite_Data(index);
        EXPECT_EQ(s->m_numFrames, c.frames) << c.name;
        EXPECT_EQ(s->m_width, c.width) << c.name;
        EXPECT_EQ(s->m_height, 32) << c.name;
        EXPECT_EQ(s->m_frameImageCount, c.frames) << c.name;
        EXPECT_EQ(s->m_xOrigin, 3) << c.name;
        // An added sprite is named after its index, so the name leads back to the same slot.
        EXPECT_STREQ(Sprite_Name(index), ("__newsprite" + std::to_string(index)).c_str()) << c.name;
        EXPECT_EQ(Sprite_Find(Sprite_Name(index)), index) << c.name;
        // Frame f starts at column f x width of the strip.
        const int f = c.frames - 1;
        EXPECT_EQ(FrameWord(s, f, 0, 1) & 0xFFFFFF, uint32_t(200 << 16 | 60 << 8 | uint8_t(60 * f * c.width)))
            << c.name;
        ASSERT_NE(s->m_pageEntries, nullptr) << c.name;
        EXPECT_TRUE(s->m_pageEntriesOwned) << c.name;
        EXPECT_EQ(s->m_pageEntries[f]->cropWidth, c.width) << c.name;
        EXPECT_TRUE(Texture_Exists(s->m_pageEntries[f]->textureIndex)) << c.name;
    }
}

TEST_F(SpriteImages, JpegAndGifFiles) {
    Write("photo.jpg", EncodeJpeg(8, 4, 250, 10, 10));
    // Row 0 holds indices 0 1 2 3 and row 1 holds 1 1 0 0; the zeros become the holes in the mask
    // below.
    Write("icons.gif", EncodeGif(4, 2, {0, 1, 2, 3, 1, 1, 0, 0}));
    const int jpeg = Sprite_Add("photo.jpg", 2, false, false, false, true, 0, 0);
    ASSERT_GE(jpeg, 0);
    const CSprite* j = Sprite_Data(jpeg);
    EXPECT_EQ(j->m_numFrames, 2);
    EXPECT_EQ(j->m_width, 4);
    const uint32_t w = FrameWord(j, 1, 2, 2);
    // JPEG is lossy even at quality 100, so 250 and 10 are compared with slack. The format has no
    // alpha here, and the loader must fill in 255.
    EXPECT_GT(w & 0xFF, 240u);
    EXPECT_LT((w >> 8) & 0xFF, 20u);
    EXPECT_EQ(w >> 24, 0xFFu);

    const int gif = Sprite_AddAlpha("icons.gif", 1, true, 0, 0);
    ASSERT_GE(gif, 0);
    const CSprite* g = Sprite_Data(gif);
    EXPECT_EQ(g->m_width, 4);
    EXPECT_EQ(FrameWord(g, 0, 1, 0), 0xFF0000FFu) << "red, opaque";
    EXPECT_EQ(FrameWord(g, 0, 0, 0) >> 24, 0u) << "the transparent index";
    // Precise and transparent: the mask is the alpha.
    ASSERT_EQ(g->m_maskCount, 1);
    EXPECT_EQ(MaskRows(g, 0), ".###\n##..\n");
}

TEST_F(SpriteImages, MasksAndBoxFromFrameImages) {
    // Two frames of 4 x 3 whose alpha draws different shapes.
    Write("shapes.png", zvtools::EncodeRgbaPng(8, 3, Pattern(8, 3, [](int x, int y) {
                                                   // f is the frame and u the column within it. Frame 0
                                                   // is a diagonal, frame 1 the middle row without its
                                                   // first pixel.
                                                   const int f = x / 4, u = x % 4;
                                                   return (f == 0 ? (u == y) : (y == 1 && u > 0)) ? 255 : 0;
                                               })));
    const int index = Sprite_AddAlpha("shapes.png", 2, true, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Data(index);
    ASSERT_EQ(s->m_maskCount, 2);
    EXPECT_EQ(MaskRows(s, 0), "#...\n.#..\n..#.\n");
    EXPECT_EQ(MaskRows(s, 1), "....\n.###\n....\n");
    // One box covers both frames, edges included: the diagonal spans columns 0 to 2 and rows 0 to
    // 2, and frame 1 adds column 3.
    EXPECT_EQ(s->m_bboxLeft, 0);
    EXPECT_EQ(s->m_bboxTop, 0);
    EXPECT_EQ(s->m_bboxRight, 3);
    EXPECT_EQ(s->m_bboxBottom, 2);
    const SpriteBox box{0, 0, 3, 2};
    // Both points lie in the box on row 1, so only the mask of frame 1 can tell column 3, solid,
    // from column 0, empty.
    EXPECT_TRUE(s->PointInMask(1, box, 0, 0, 3, 1, 1, 1, 0));
    EXPECT_FALSE(s->PointInMask(1, box, 0, 0, 0, 1, 1, 1, 0));

    // Not precise: no masks; precise again: masks from the images.
    s->SetPrecise(false);
    EXPECT_EQ(s->m_maskCount, 0);
    s->SetPrecise(true);
    EXPECT_EQ(s->m_maskCount, 2);

    // Without the transparent flag (no background removed, alpha kept) the
    // box is still the opaque pixels', and there are no masks.
    const int plain = Sprite_Add("shapes.png", 2, true, false, false, true, 0, 0);
    EXPECT_EQ(Sprite_Data(plain)->m_maskCount, 0);
    EXPECT_EQ(Sprite_Data(plain)->m_bboxRight, 3);
}

TEST_F(SpriteImages, CollisionMaskKinds) {
    // Alpha is 200 in columns 4 to 11 and rows 6 to 9, and 40 elsewhere, so a tolerance of 100
    // separates the two.
    Write("disc.png", zvtools::EncodeRgbaPng(16, 16, Pattern(16, 16, [](int x, int y) {
                                                 return x >= 4 && x < 12 && y >= 6 && y < 10 ? 200 : 40;
                                             })));
    const int index = Sprite_AddAlpha("disc.png", 1, true, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Data(index);
    struct Case {
        const char* name;
        int kind, mode;
        SpriteBox box;
        uint32_t tolerance;
        std::vector<std::pair<int, int>> solid, empty;
        SpriteBox expectBox;
    };
    // The tolerance sits in the top byte, where a pixel word has its alpha. Mode 1 takes the full
    // image as the box, mode 0 the pixels above the tolerance, mode 2 the given box, clamped: -5
    // becomes 0 and 40 becomes 15. Point (3, 3) tells a diamond from an ellipse: it is 4.5 of 7.5
    // from the centre both ways, so the squares add up to 0.72, inside an ellipse, but the plain
    // sum is 1.2, outside a diamond.
    const Case cases[] = {
        {"precise above the tolerance", 0, 1, {}, 100u << 24, {{4, 6}, {11, 9}}, {{3, 6}, {4, 5}}, {0, 0, 15, 15}},
        {"precise, box by alpha", 0, 0, {}, 100u << 24, {{4, 6}}, {{0, 0}}, {4, 6, 11, 9}},
        {"rectangle of a clamped manual box", 1, 2, {-5, 2, 3, 40}, 0, {{0, 2}, {3, 15}}, {{4, 2}, {0, 1}},
         {0, 2, 3, 15}},
        {"ellipse of the full image", 2, 1, {}, 0, {{0, 7}, {7, 0}, {7, 7}}, {{0, 0}, {15, 15}}, {0, 0, 15, 15}},
        {"diamond of the full image", 3, 1, {}, 0, {{7, 7}, {0, 7}}, {{0, 0}, {3, 3}}, {0, 0, 15, 15}},
    };
    for (const Case& c : cases) {
        // The mode comes before the kind here, the other way round from Case. Each call replaces
        // the mask of the one before, so the count stays 1.
        s->BuildCollisionMask(true, c.mode, c.box.left, c.box.top, c.box.right, c.box.bottom, c.kind, c.tolerance);
        ASSERT_EQ(s->m_maskCount, 1) << c.name;
        EXPECT_EQ(s->m_bboxLeft, c.expectBox.left) << c.name;
        EXPECT_EQ(s->m_bboxTop, c.expectBox.top) << c.name;
        EXPECT_EQ(s->m_bboxRight, c.expectBox.right) << c.name;
        EXPECT_EQ(s->m_bboxBottom, c.expectBox.bottom) << c.name;
        EXPECT_EQ(s->m_bboxMode, 0) << c.name << ": the sprite's mode is not changed";
        for (auto [x, y] : c.solid) EXPECT_EQ(s->m_masks[0].data[y * 16 + x], 1) << c.name << " " << x << "," << y;
        for (auto [x, y] : c.empty) EXPECT_EQ(s->m_masks[0].data[y * 16 + x], 0) << c.name << " " << x << "," << y;
    }
    // The box-by-alpha mode trims the sprite's own page entry to the pixels
    // with any alpha at all: here every pixel has some.
    EXPECT_EQ(s->m_pageEntries[0]->cropWidth, 16);
}

TEST_F(SpriteImages, MissingDamagedAndHugeInput) {
    Write("good.png", zvtools::EncodeRgbaPng(4, 4, Pattern(4, 4)));
    // Half the file: the signature is intact but the data breaks off, so a check of the first
    // bytes alone would accept it.
    Bytes truncated = zvtools::EncodeRgbaPng(4, 4, Pattern(4, 4));
    truncated.resize(truncated.size() / 2);
    Write("truncated.png", truncated);
    Write("fake.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    Write("fake.gif", {'G', 'I', 'F', '8', '9', 'a'});
    Write("empty.png", {});
    const int first = Sprite_Add("good.png", 1, false, false, false, true, 0, 0);
    ASSERT_GE(first, 0);
    // Both ways of adding must fail alike. The text is not compared; Take is called to end the
    // capture before the next round starts one.
    for (const char* name : {"missing.png", "truncated.png", "fake.jpg", "fake.gif", "empty.png"}) {
        ConsoleText console;
        EXPECT_EQ(Sprite_Add(name, 1, false, false, false, true, 0, 0), -1) << name;
        EXPECT_EQ(Sprite_AddAlpha(name, 1, false, 0, 0), -1) << name;
        console.Take();
        // The good sprite holds the last slot, so the count stays first + 1 unless a failed add
        // leaves one behind.
        EXPECT_EQ(Sprite_Count(), first + 1) << name << ": the slot is given back";
    }
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, true, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("good.png", 1, false, false, false, true, 0, 0), first + 1) << "the next add takes the index";

    // A replace whose file does not decode keeps the sprite as it was.
    EXPECT_FALSE(Sprite_Replace(first, "truncated.png", 2, false, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Data(first)->m_numFrames, 1);
    // An empty sprite draws nothing.
    Sprite_Data(Sprite_AddEmpty())->DrawExt(0, 5, 5, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);

    // Bad indices.
    EXPECT_FALSE(Sprite_Replace(-1, "good.png", 1, false, false, false, true, 0, 0));
    EXPECT_FALSE(Sprite_Replace(99, "good.png", 1, false, false, false, true, 0, 0));
    EXPECT_FALSE(Sprite_ReplaceAlpha(99, "good.png", 1, false, 0, 0));
    EXPECT_EQ(Sprite_Duplicate(-1), -1);
    EXPECT_EQ(Sprite_Duplicate(99), -1);
    EXPECT_FALSE(Sprite_Assign(first, 99));
    EXPECT_FALSE(Sprite_Assign(99, first));
    EXPECT_TRUE(Sprite_Delete(first));
    EXPECT_EQ(Sprite_Duplicate(first), -1) << "an empty slot";
    EXPECT_FALSE(Sprite_Delete(first));

    // A replace of the deleted slot fills it again.
    EXPECT_TRUE(Sprite_Replace(first, "good.png", 2, false, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Data(first)->m_numFrames, 2);
}

TEST_F(SpriteImages, CopiesMergesAndAlphaFromASprite) {
    Write("a.png", zvtools::EncodeRgbaPng(96, 32, Pattern(96, 32)));
    Write("b.png", zvtools::EncodeRgbaPng(32, 16, Pattern(32, 16, [](int x, int) { return x < 16 ? 255 : 0; })));
    const int a = Sprite_Add("a.png", 3, false, false, false, true, 0, 0);
    // Alpha is 255 left of column 16 and 0 from there on, so frame 0 is opaque and frame 1 fully
    // transparent.
    const int b = Sprite_AddAlpha("b.png", 2, false, 0, 0);
    const int copy = Sprite_Duplicate(a);
    ASSERT_GE(copy, 0);
    CSprite* c = Sprite_Data(copy);
    EXPECT_EQ(c->m_numFrames, 3);
    EXPECT_EQ(c->m_frameImageCount, 3);
    EXPECT_NE(c->m_frameImages[0], Sprite_Data(a)->m_frameImages[0]) << "its own images";
    EXPECT_NE(c->m_pageEntries[0], Sprite_Data(a)->m_pageEntries[0]) << "its own entries";
    EXPECT_STREQ(c->m_name, Sprite_Name(copy));

    // Merging 2 frames of 16 x 16 into 3 frames of 32 x 32: 5 frames at the
    // destination's size.
    c->Merge(Sprite_Data(b));
    EXPECT_EQ(c->m_numFrames, 5);
    EXPECT_EQ(c->m_frameImages[4]->GetWidth(), 32);
    EXPECT_EQ(c->m_pageEntries[4]->cropWidth, 32);

    // Alpha from the brightness of another sprite's frames, wrapping them.
    CSprite* dst = Sprite_Data(Sprite_Duplicate(b));
    dst->SetAlphaFromSprite(Sprite_Data(a));
    // The alpha is the whole-number mean of the source's channels: 200 / 3 = 66, then 260 / 3 =
    // 86. Pixel 1 reads column 1 of the larger source, which is therefore not scaled to fit. Frame
    // 1 stays 0 although the source is not black there: (128 + 0 + 200) / 3 = 109.
    EXPECT_EQ(FrameWord(dst, 0, 0, 0) >> 24, (0 + 0 + 200) / 3u);
    EXPECT_EQ(FrameWord(dst, 0, 1, 0) >> 24, (60 + 0 + 200) / 3u);
    EXPECT_EQ(FrameWord(dst, 1, 0, 0) >> 24, 0u) << "transparent stays transparent";

    ASSERT_TRUE(Sprite_Assign(b, a));
    EXPECT_EQ(Sprite_Data(b)->m_numFrames, 3);
    EXPECT_STREQ(Sprite_Data(b)->m_name, Sprite_Name(b)) << "the slot keeps its name";
    const int before = Sprite_Data(b)->m_numFrames;
    TBitmap* frame = Sprite_Data(a)->GetFrameBitmap(1);
    ASSERT_NE(frame, nullptr);
    // The bitmap stays the caller's: GetFrameBitmap handed it over, and it is deleted here after
    // the add.
    EXPECT_TRUE(Sprite_Data(b)->AddFrameFromBitmap(frame, false, false, true));
    EXPECT_EQ(Sprite_Data(b)->m_numFrames, before + 1);
    delete frame;
    EXPECT_EQ(Sprite_Data(a)->GetFrameBitmap(3), nullptr);
}

TEST_F(SpriteImages, DownloadsCompleteThroughTheRequestList) {
    const Bytes png = zvtools::EncodeRgbaPng(8, 4, Pattern(8, 4));
    struct Case {
        const char* name;
        int status;
        Bytes body;
        int frames;
        const char* console;
        const char* map;
    };
    // Only a 200 with a body that decodes fills the sprite. The 404 carries a good PNG, which must
    // still be ignored; it fails without a message, as does the empty body.
    const Case cases[] = {
        {"a PNG", 200, png, 2, "", "\"status\": 0.000000"},
        // "status" is 0 only when the sprite was filled.
        {"not an image", 200, {'h', 'i'}, 0, "Failed to decode data in Sprite_Add http://host/x.png\n", "\"status\": -1.000000"},
        {"a 404 with a body", 404, png, 0, "", "\"status\": -1.000000"},
        {"no body", 200, {}, 0, "", "\"status\": -1.000000"},
    };
    for (const Case& c : cases) {
        // A URL makes the add return at once with a slot and a queued request. The test then plays
        // the network's part: it writes the response into the request and calls the handler
        // itself.
        const int index = Sprite_Add("http://host/x.png", 2, false, false, false, true, 0, 0);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(Sprite_Data(index)->m_numFrames, 0) << c.name << ": empty until the response";
        // The head of the list is this round's request only because the last round's was removed
        // at the end of the loop.
        HTTP_REQ_CONTEXT* request = Async_RequestList();
        ASSERT_NE(request, nullptr) << c.name;
        ASSERT_EQ(request->onComplete, Sprite_OnHttpResult) << c.name;
        request->httpStatus = c.status;
        // memcpy must not be given a null pointer, even for 0 bytes, and an empty vector may hold
        // one.
        if (!c.body.empty()) memcpy(request->responseData, c.body.data(), c.body.size());
        request->responseLength = int32_t(c.body.size());
        int32_t map = -1;
        ConsoleText console;
        EXPECT_EQ(request->onComplete(request, request->userData, &map), 60) << c.name;
        EXPECT_EQ(console.Take(), c.console) << c.name;
        char* text = nullptr;
        JSON_EncodeMap(map, &text);
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_NE(std::string(text).find(c.map), std::string::npos) << c.name << ": " << text;
        // The encoder escapes slashes and writes numbers with six decimals, so the searched text
        // has to do the same.
        EXPECT_NE(std::string(text).find("\"filename\": \"http:\\/\\/host\\/x.png\""), std::string::npos) << text;
        EXPECT_NE(std::string(text).find("\"id\": " + std::to_string(index) + ".000000"), std::string::npos) << text;
        EXPECT_NE(std::string(text).find("\"http_status\": " + std::to_string(c.status) + ".000000"), std::string::npos)
            << text;
        // The text and the map are both left to the caller, and each has its own way of being
        // released.
        MemoryManager::Free(text);
        DsMap_Destroy(map);
        EXPECT_EQ(Sprite_Data(index)->m_numFrames, c.frames) << c.name;
        // The pass would unlink and delete it: do the same here.
        HttpMutex_Lock();
        // With onComplete cleared, the pass has no handler to run a second time for the same
        // response. Both fields change under the request lock.
        request->state = HTTP_STATE_COMPLETE;
        request->onComplete = nullptr;
        HttpMutex_Unlock();
        Async_ProcessRequests();
    }
}

}  // namespace

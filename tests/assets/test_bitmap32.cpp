// The 32-bit in-memory image: construction from colours, images, regions and
// streams; the background key, edge fixing and smoothing; opaque bounds,
// resizing, alpha from brightness, gradients and the conversions back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"

namespace {

// A bitmap from rows of words.
void Fill(CBitmap32* b, int w, int h, const std::vector<uint32_t>& words) {
    // The copy takes its length from the vector, so words must hold no more than w * h entries or
    // it runs past the pixels. A shorter vector would leave the rest at the opaque black of the
    // fill. A failed ASSERT returns from this helper alone; the calling test runs on.
    b->CreateFilled(w, h, 0);
    ASSERT_TRUE(b->IsValid());
    memcpy(b->GetData(), words.data(), words.size() * 4);
}

// An invalid bitmap gives an empty vector, so two invalid bitmaps would compare equal; tests that
// could meet one check IsValid separately.
std::vector<uint32_t> Words(const CBitmap32& b) {
    if (!b.IsValid()) return {};
    return std::vector<uint32_t>(b.GetData(), b.GetData() + size_t(b.GetWidth()) * b.GetHeight());
}

// A 32-bit image holding RGBA pixels.
TBitmap* Image32(int w, int h, const std::vector<uint8_t>& rgba) {
    // GetImage hands over an image that has to outlive its loader, which is deleted before the
    // return. The caller deletes the image.
    BitmapLoader* loader = BitmapLoader_CreateFromRGBA(rgba.data(), w, h);
    TBitmap* image = loader->GetImage(0);
    delete loader;
    return image;
}

// OpaqueBounds returns four integers (left, top, right, bottom) in memory that the caller must
// release through MemoryManager, so they are copied out first.
std::vector<int32_t> Bounds(const CBitmap32& b) {
    int32_t* r = b.OpaqueBounds();
    std::vector<int32_t> out(r, r + 4);
    MemoryManager::Free(r);
    return out;
}

TEST(Bitmap32, Constructors) {
    struct Case {
        const char* name;
        std::function<void(CBitmap32*)> make;
        bool valid;
        int w, h;
        std::vector<uint32_t> words;  // checked when not empty
    };
    CBitmap32 source;
    // The rows are 1 2 3 and 4 5 6. A 2 x 2 region at column 1 therefore reads 2, 3, 5, 6, while a
    // width of 3 from column 1 would need a fourth column and is refused instead of clipped.
    Fill(&source, 3, 2, {1, 2, 3, 4, 5, 6});
    const Case cases[] = {
        {"filled: a script colour keeps its byte order, opaque", [](CBitmap32* b) { b->CreateFilled(2, 1, 0x3322FF); },
         true, 2, 1, {0xFF3322FF, 0xFF3322FF}},
        {"filled: sizes below 1 become 1", [](CBitmap32* b) { b->CreateFilled(0, -5, 0xFFFFFF); }, true, 1, 1,
         {0xFFFFFFFF}},
        {"region inside, up to the right edge", [&](CBitmap32* b) { b->CreateRegion(&source, 1, 0, 2, 2); }, true, 2,
         2, {2, 3, 5, 6}},
        {"region one column too wide", [&](CBitmap32* b) { b->CreateRegion(&source, 1, 0, 3, 2); }, false, 0, 0, {}},
        {"region of an invalid source", [](CBitmap32* b) { CBitmap32 none; b->CreateRegion(&none, 0, 0, 1, 1); },
         false, 0, 0, {}},
        {"copy", [&](CBitmap32* b) { b->CopyFrom(&source); }, true, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"32-bit image keeps alpha",
         [](CBitmap32* b) {
             // Bytes go in as red, green, blue, alpha and come out as one word with red lowest:
             // 10, 20, 30, 0 is 0A, 14, 1E, 00 in hex, hence 0x001E140A.
             TBitmap* i = Image32(2, 1, {10, 20, 30, 0, 40, 50, 60, 128});
             b->CreateFrom32(i, false, false);
             delete i;
         },
         true, 2, 1, {0x001E140A, 0x803C3228}},
        {"opaque copy drops alpha",
         [](CBitmap32* b) {
             // The same pixels as in the case before, but the alpha bytes 0 and 128 must both
             // become 0xFF.
             TBitmap* i = Image32(2, 1, {10, 20, 30, 0, 40, 50, 60, 128});
             b->CreateFromTBitmap(i, false, false);
             delete i;
         },
         true, 2, 1, {0xFF1E140A, 0xFF3C3228}},
        {"no image", [](CBitmap32* b) { b->CreateFromImage(nullptr, false, false, true); }, false, 0, 0, {}},
        {"an image of another format", [](CBitmap32* b) {
             // The size is valid, so the format is what makes CreateFrom32 refuse this image and
             // leave the bitmap invalid.
             TBitmap* i = TBitmap_Create();
             i->SetFormat(kBitmapFormat8);
             i->SetWidth(2);
             i->SetHeight(2);
             b->CreateFrom32(i, false, false);
             delete i;
         }, false, 0, 0, {}},
    };
    // A new bitmap for each case makes sure that an invalid result comes from the call under test
    // and not from an earlier one.
    for (const Case& c : cases) {
        CBitmap32 b;
        c.make(&b);
        EXPECT_EQ(b.IsValid(), c.valid) << c.name;
        if (!c.valid) continue;
        EXPECT_EQ(b.GetWidth(), c.w) << c.name;
        EXPECT_EQ(b.GetHeight(), c.h) << c.name;
        EXPECT_EQ(b.GetByteLength(), c.w * c.h * 4) << c.name;
        if (!c.words.empty()) {
            EXPECT_EQ(Words(b), c.words) << c.name;
        }
    }
}

TEST(Bitmap32, TransparentKeyEdgesAndSmoothing) {
    const uint32_t K = 0xFF00FF00, R = 0xFF0000FF;  // key green, red
    struct Case {
        const char* name;
        int w, h;
        std::vector<uint32_t> in;
        bool smooth;
        std::vector<uint32_t> out;
    };
    // In the 3 x 2 case the rows are K R K and K K R. The bottom-left pixel touches R only
    // diagonally and keeps its green, so just the four direct neighbours count. It also ignores
    // the red that the pixel above it has taken over, because that pixel is keyed.
    const Case cases[] = {
        {"1 x 1: its only pixel is the key and stays keyed", 1, 1, {K}, false, {0x0000FF00}},
        {"key from the bottom-left pixel; keyed pixels take an opaque neighbour's colour, never a keyed one's", 3, 2,
         {K, R, K, K, K, R}, false, {0x000000FF, R, 0x000000FF, 0x0000FF00, 0x000000FF, R}},
        {"smoothing: each transparent neighbour takes 32 of alpha", 3, 1, {K, R, R}, true,
         {0x000000FF, 0xDF0000FF, R}},
    };
    for (const Case& c : cases) {
        CBitmap32 b;
        Fill(&b, c.w, c.h, c.in);
        // RemoveBack has to come first: the input is fully opaque, and Smooth lowers alpha beside
        // pixels that are already transparent. In K R R the middle pixel has one such neighbour,
        // 0xFF - 0x20 = 0xDF; the right one has none, so the image border does not count.
        b.RemoveBack();
        if (c.smooth) b.Smooth();
        EXPECT_EQ(Words(b), c.out) << c.name;
    }
    // Through an image: remove-back and smoothing as part of construction.
    TBitmap* image = Image32(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    CBitmap32 b;
    // The left pixel is red and, in a single row, also the bottom-left one, so red is the key
    // here. It takes the green of its neighbour with alpha 0, and the green pixel drops to 0xDF.
    b.CreateFromTBitmap(image, true, true);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x0000FF00, 0xDF00FF00}));
    delete image;
}

TEST(Bitmap32, OpaqueBoundsResizeAndAlpha) {
    CBitmap32 clear;
    clear.CreateFilled(10, 8, 0);
    // CreateFilled makes opaque pixels, so the alpha has to be cleared afterwards. With nothing
    // opaque the bounds stay inverted, left 9 beyond right 0, which tells an empty picture from
    // the zeros of an invalid one.
    clear.SetAlpha(0);
    EXPECT_EQ(Bounds(clear), (std::vector<int32_t>{9, 7, 0, 0})) << "no opaque pixel";
    CBitmap32 none;
    EXPECT_EQ(Bounds(none), (std::vector<int32_t>{0, 0, 0, 0})) << "invalid";
    CBitmap32 dots;
    // The words at indexes 5 and 7 lie at (1, 1) and (3, 1). Right and bottom are inclusive, and
    // an alpha of 1 is enough to count as opaque.
    Fill(&dots, 4, 3, {0, 0, 0, 0, 0, 0xFF000001, 0, 0x01000002, 0, 0, 0, 0});
    EXPECT_EQ(Bounds(dots), (std::vector<int32_t>{1, 1, 3, 1}));

    CBitmap32 big;
    std::vector<uint32_t> words(16);
    for (uint32_t i = 0; i < 16; ++i) words[i] = i;
    Fill(&big, 4, 4, words);
    // Nearest-pixel sampling: halving reads rows and columns 0 and 2, giving 0, 2, 8, 10. The next
    // call starts from this reduced picture, so it repeats columns and does not bring the lost
    // pixels back.
    big.Resize(2, 2);
    EXPECT_EQ(Words(big), (std::vector<uint32_t>{0, 2, 8, 10})) << "every second pixel";
    big.Resize(4, 2);
    EXPECT_EQ(Words(big), (std::vector<uint32_t>{0, 0, 2, 2, 8, 8, 10, 10})) << "columns doubled";
    EXPECT_EQ(big.GetByteLength(), 32);

    // Alpha from brightness: only where both bitmaps have pixels.
    CBitmap32 target;
    Fill(&target, 3, 2, {0xFF000000, 0x40000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
    CBitmap32 mask;
    // The first mask pixel has the mean (0x30 + 0x60 + 0x90) / 3 = 0x60, and full alpha comes down
    // to that. White leaves 0x40 as it was, so the brightness does not simply replace the alpha.
    // The mask's own alpha is 0 and has no effect.
    Fill(&mask, 2, 1, {0x00306090, 0x00FFFFFF});
    target.AlphaFromBrightness(&mask);
    EXPECT_EQ(Words(target), (std::vector<uint32_t>{0x60000000, 0x40000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                                    0xFF000000}));
    target.SetAlpha(0x12);
    EXPECT_EQ(Words(target)[0], 0x12000000u);
}

TEST(Bitmap32, Gradients) {
    // Both colours have equal red, green and blue, so the red byte alone is enough to check the
    // blend.
    const uint32_t black = 0x000000, white = 0xFFFFFF;
    struct Case {
        const char* name;
        int w, h, kind;
        std::vector<uint32_t> grey;  // red byte of each pixel, row by row
    };
    // The position is divided by the full size, not size - 1: at width 4 the steps are 0, 63.75,
    // 127.5 and 191.25, rounded to 0, 64, 128, 191. In the 3 x 3 rectangle the centre is 1 pixel
    // in from the edge out of a half size of 1.5, so 255 * 2 / 3 = 170.
    const Case cases[] = {
        {"horizontal: never quite colour 2", 4, 1, 0, {0, 64, 128, 191}},
        {"vertical", 1, 2, 1, {0, 128}},
        {"rectangle: distance to the nearest edge", 3, 3, 2, {0, 0, 0, 0, 170, 0, 0, 0, 0}},
        {"double horizontal", 4, 1, 4, {0, 128, 128, 0}},
        {"double vertical", 1, 4, 5, {0, 128, 128, 0}},
        {"ellipse: the centre near colour 2, the corners colour 1", 5, 5, 3,
         {0, 0, 0, 0, 0, 0, 102, 102, 102, 0, 0, 102, 204, 102, 0, 0, 102, 102, 102, 0, 0, 0, 0, 0, 0}},
        {"unknown kind: colour 1", 2, 1, 9, {0, 0}},
    };
    for (const Case& c : cases) {
        CBitmap32 b;
        b.CreateGradient(c.w, c.h, black, white, c.kind);
        ASSERT_TRUE(b.IsValid()) << c.name;
        std::vector<uint32_t> grey;
        for (uint32_t w : Words(b)) {
            // The two colours carry no alpha, yet the gradient must be opaque.
            EXPECT_EQ(w >> 24, 0xFFu) << c.name;
            grey.push_back(w & 0xFF);
        }
        EXPECT_EQ(grey, c.grey) << c.name;
    }
    CBitmap32 tiny;
    tiny.CreateGradient(0, 0, black, white, 0);
    EXPECT_EQ(tiny.GetWidth(), 1);
}

TEST(Bitmap32, ConversionsAndStreams) {
    CBitmap32 b;
    Fill(&b, 2, 1, {0x80332211, 0xFF665544});
    TBitmap* i24 = b.ToTBitmap24();
    TBitmap* i32 = b.ToTBitmap32();
    ASSERT_NE(i24, nullptr);
    ASSERT_NE(i32, nullptr);
    EXPECT_EQ(i24->GetFormat(), kBitmapFormat24);
    const uint8_t* p24 = i24->GetPixels();
    // Six bytes in a row show that the 24-bit image drops the alpha and keeps the order red,
    // green, blue.
    EXPECT_EQ(std::vector<uint8_t>(p24, p24 + 6), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    const uint8_t* p32 = i32->GetPixels();
    EXPECT_EQ(p32[3], 0x80);
    delete i24;
    delete i32;
    CBitmap32 none;
    EXPECT_EQ(none.ToTBitmap32(), nullptr);

    CStream stream;
    EXPECT_TRUE(b.SaveToStream(&stream));
    // Writing leaves the position behind the data, so the stream must be rewound before loading.
    stream.SetPosition(0);
    CBitmap32 back;
    back.LoadFromStream(&stream);
    EXPECT_EQ(Words(back), Words(b)) << "version 540 round trip";

    struct Case {
        const char* name;
        std::function<void(CStream*)> write;
        bool valid;
        std::vector<uint32_t> words;
    };
    // The 539 case sets its flag to true so that the version alone explains the refusal. With 540
    // and a false flag nothing follows, and the bitmap stays invalid.
    const Case cases[] = {
        {"version 539 is refused", [](CStream* s) { s->WriteInteger(539); s->WriteBoolean(true); }, false, {}},
        {"version 540 not valid", [](CStream* s) { s->WriteInteger(540); s->WriteBoolean(false); }, false, {}},
        {"version 800: raw pixels",
         [](CStream* s) {
             // This layout has no valid flag: width, height and byte length follow the version
             // directly, then the pixels.
             s->WriteInteger(800);
             s->WriteInteger(1);
             s->WriteInteger(1);
             s->WriteInteger(4);
             const uint32_t w = 0xFF010203;
             s->WriteBytes(&w, 4);
         },
         true, {0xFF010203}},
        {"version 800: a length shorter than the pixels leaves them clear",
         [](CStream* s) {
             s->WriteInteger(800);
             s->WriteInteger(2);
             s->WriteInteger(1);
             // Two pixels need 8 bytes but the length says 2. The bytes 01 02 fill the low half of
             // the first word, 0x0201, and the rest stays 0, alpha included.
             s->WriteInteger(2);
             s->WriteBytes("\x01\x02", 2);
         },
         true, {0x0201, 0}},
        {"version 540 with a damaged block keeps cleared pixels",
         [](CStream* s) {
             s->WriteInteger(540);
             s->WriteBoolean(true);
             s->WriteInteger(1);
             s->WriteInteger(1);
             s->WriteInteger(3);
             // Three bytes that do not unpack to a pixel: the size was already accepted, so the
             // bitmap is valid but blank.
             s->WriteBytes("abc", 3);
         },
         true, {0}},
        {"huge sizes are refused", [](CStream* s) {
             s->WriteInteger(800);
             // 100000 * 100000 pixels of 4 bytes are 40,000,000,000 bytes, more than a 32-bit
             // length can express.
             s->WriteInteger(100000);
             s->WriteInteger(100000);
             s->WriteInteger(0);
         }, false, {}},
    };
    for (const Case& c : cases) {
        CStream s;
        c.write(&s);
        s.SetPosition(0);
        CBitmap32 r;
        r.LoadFromStream(&s);
        EXPECT_EQ(r.IsValid(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(Words(r), c.words) << c.name;
        }
    }
}

}  // namespace

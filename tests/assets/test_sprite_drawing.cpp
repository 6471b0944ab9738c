// Sprites and backgrounds drawn into a real GL target: a sprite of the game
// data (a trimmed page entry), run-time sprites and backgrounds (their own
// textures), scaled, turned, tinted and faded; frame wrapping; culling
// against the visible world area; copies of game-data images that were
// shrunk on their page; and backgrounds of colours, gradients and
// oversized images.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "asset_gl_fixture.h"
#include "core/game_load_support.h"
#include "gfx/render_state.h"
#include "gfx/texture_page_entry.h"

namespace {

constexpr unsigned kBlack = 0xFF000000u;
const unsigned kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255), kWhite = Rgb(255, 255, 255);

// A 4 x 4 image of 2 x 2 quadrants: red, green / blue, white. Points at
// texel centres and inside the quadrants sample one colour under any filter.
std::vector<uint8_t> Quadrants() {
    std::vector<uint8_t> p;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Quadrants count left to right, then down: x = 3, y = 2 gives (2 / 2) * 2 + 3 / 2 =
            // 3, white.
            const int q = (y / 2) * 2 + x / 2;
            const uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            p.insert(p.end(), {c[q][0], c[q][1], c[q][2], 255});
        }
    }
    return p;
}

// The colour channels within 3 (the target's alpha is not compared).
bool Near(unsigned a, unsigned b) {
    // Shifts 0, 8 and 16 only, so the top byte never takes part. The slack of 3 takes in rounding:
    // half of 255 is 127.5, and a target that stores 127 or 128 passes either way.
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -3 || d > 3) return false;
    }
    return true;
}

struct Expect {
    int x, y;
    unsigned colour;
};

class SpriteDrawing : public AssetGLTest {
protected:
    void SetUp() override {
        AssetGLTest::SetUp();
        Write("quads.png", zvtools::EncodeRgbaPng(4, 4, Quadrants()));
    }
    // Clears first, so a pixel the drawing misses reads as black. EXPECT rather than ASSERT lets
    // the remaining points and cases run after a mismatch, and name tells them apart in the
    // output.
    void Check(const char* name, const std::function<void()>& draw, const std::vector<Expect>& expects) {
        Clear();
        draw();
        for (const Expect& e : expects) {
            const unsigned got = Pixel(e.x, e.y);
            EXPECT_TRUE(Near(got, e.colour)) << name << " at " << e.x << "," << e.y << ": " << std::hex << got
                                             << " wanted " << e.colour;
        }
    }
    // Game data: an 8 x 8 page of the pattern; a 6 x 6 sprite with origin
    // (3, 3) whose entry cuts texels (2, 2)-(5, 5) to offset (1, 1); an
    // 8 x 8 sprite and a background whose entry holds it shrunk to 4 x 4.
    void LoadGame() {
        // The order gives the indices the tests rely on: spr_trimmed is sprite 0, spr_shrunk
        // sprite 1 and bg_shrunk background 0. Page entries go in before their users, because
        // frames and pageEntry hold the numbers AddPageEntry returns.
        zvtools::DataFileWriter w;
        zvtools::TextureDef page;
        page.image = zvtools::EncodeRgbaPng(8, 8, Pattern(8, 8));
        zvtools::AddTexture(w, page);
        zvtools::PageEntryDef trimmed;
        // Texels 2 to 5 of the page stand for columns 1 to 4 of an image 6 wide, with an empty
        // margin of one pixel. Drawn at 10 with origin 3, the image starts at 7 and its first
        // texel lands on 10 - 3 + 1 = 8.
        trimmed.x = 2, trimmed.y = 2, trimmed.width = 4, trimmed.height = 4;
        trimmed.xOffset = 1, trimmed.yOffset = 1, trimmed.cropWidth = 4, trimmed.cropHeight = 4;
        trimmed.uncroppedWidth = 6, trimmed.uncroppedHeight = 6;
        const int e1 = zvtools::AddPageEntry(w, trimmed);
        zvtools::PageEntryDef shrunk;
        // Four texels are stored for eight pixels of size, so each texel covers 2 x 2 pixels when
        // drawn. The sprite and the background share this entry.
        shrunk.width = 4, shrunk.height = 4, shrunk.cropWidth = 8, shrunk.cropHeight = 8;
        shrunk.uncroppedWidth = 8, shrunk.uncroppedHeight = 8;
        const int e2 = zvtools::AddPageEntry(w, shrunk);
        zvtools::SpriteDef s;
        s.name = "spr_trimmed";
        s.width = 6, s.height = 6, s.xOrigin = 3, s.yOrigin = 3;
        s.frames = {e1};
        zvtools::AddSprite(w, s);
        zvtools::SpriteDef big;
        big.name = "spr_shrunk";
        big.width = 8, big.height = 8;
        big.frames = {e2};
        zvtools::AddSprite(w, big);
        zvtools::BackgroundDef b;
        b.name = "bg_shrunk";
        b.pageEntry = e2;
        zvtools::AddBackground(w, b);
        const LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        Sprite_InitTextures();
        Background_InitTextures();
    }
};

TEST_F(SpriteDrawing, GameDataAndRunTimeSprites) {
    LoadGame();
    CSprite* game = Sprite_Data(0);
    ASSERT_NE(game, nullptr);
    const int added = Sprite_Add("quads.png", 1, false, false, false, true, 0, 0);
    ASSERT_GE(added, 0);
    CSprite* quads = Sprite_Data(added);
    // Page texel (x, y) is (60x, 60y, 200) kept to 8 bits: texel 5 gives 300, which wraps to 44.
    const unsigned texel22 = Rgb(120, 120, 200), texel55 = Rgb(300 % 256, 300 % 256, 200);
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<Expect> expects;
    };
    // The quarter turn runs counter-clockwise about (16, 16): the image's right becomes up and its
    // down becomes right, so the top-left texel lands on (16, 15) and the top-right one on (16,
    // 12). A tint multiplies, so green turns red black and white green. Tiles of 4 start at 1: 29
    // is 1 + 7 * 4, a first column again, and column 0 is the last one of the tile that starts at
    // -3.
    const std::vector<Case> cases = {
        {"game data: the entry's offsets and the origin", [&] { game->Draw(0, 10, 10); },
         {{8, 8, texel22}, {11, 11, texel55}, {7, 7, kBlack}, {12, 12, kBlack}}},
        {"game data, ext at scale 1", [&] { game->DrawExt(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1); },
         {{8, 8, texel22}, {11, 11, texel55}}},
        {"run time: plain", [&] { quads->Draw(0, 2, 3); },
         {{2, 3, kRed}, {5, 3, kGreen}, {2, 6, kBlue}, {5, 6, kWhite}, {6, 3, kBlack}}},
        {"run time: scaled 2", [&] { quads->DrawExt(0, 4, 4, 2, 2, 0, 0xFFFFFF, 1); },
         {{5, 5, kRed}, {9, 5, kGreen}, {5, 9, kBlue}, {10, 10, kWhite}, {12, 5, kBlack}}},
        {"run time: a quarter turn", [&] { quads->DrawExt(0, 16, 16, 1, 1, 90, 0xFFFFFF, 1); },
         {{16, 15, kRed}, {16, 12, kGreen}, {19, 14, kBlue}, {19, 12, kWhite}, {16, 16, kBlack}}},
        {"run time: tinted green", [&] { quads->DrawExt(0, 2, 2, 1, 1, 0, 0x00FF00, 1); },
         {{2, 2, kBlack}, {5, 5, kGreen}, {4, 2, kGreen}}},
        {"run time: half alpha", [&] { quads->DrawExt(0, 2, 2, 1, 1, 0, 0xFFFFFF, 0.5f); },
         {{2, 2, Rgb(128, 0, 0)}, {5, 5, Rgb(128, 128, 128)}}},
        {"stretched to 8 x 4", [&] { quads->DrawStretched(0, 0xFFFFFF, 20, 20, 8, 4, 1); },
         {{21, 20, kRed}, {26, 20, kGreen}, {21, 23, kBlue}, {28, 20, kBlack}}},
        {"stretched to width 0 or a negative height: nothing",
         [&] {
             // Neither call may leave a pixel. If the negative height mirrored the image instead,
             // it would cover rows 12 to 19, which is why (20, 13) is probed as well.
             quads->DrawStretched(0, 0xFFFFFF, 20, 20, 0, 8, 1);
             quads->DrawStretched(0, 0xFFFFFF, 20, 20, 8, -8, 1);
         },
         {{20, 20, kBlack}, {20, 13, kBlack}}},
        {"part: the bottom-right quadrant", [&] { quads->DrawPart(0, 0xFFFFFF, 2, 2, 2, 2, 10, 10, 1, 1, 1); },
         {{10, 10, kWhite}, {11, 11, kWhite}, {12, 10, kBlack}}},
        {"general: part turned a half turn",
         [&] { quads->DrawGeneral(0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 4, 2, 10, 10, 1, 1, 180, 1); },
         {{9, 9, kRed}, {6, 9, kGreen}, {10, 10, kBlack}}},
        {"four corners", [&] { quads->DrawPos(0, 0xFFFFFF, 20, 2, 28, 2, 28, 10, 20, 10, 1); },
         {{21, 3, kRed}, {27, 3, kGreen}, {21, 9, kBlue}, {27, 9, kWhite}}},
        {"tiled over the target", [&] { quads->DrawTiled(0, true, true, 0xFFFFFF, 1, 1, 1, 1, 0, 0, 32, 32, 1); },
         {{1, 1, kRed}, {29, 29, kRed}, {31, 29, kGreen}, {0, 0, kWhite}}},
    };
    for (const Case& c : cases) Check(c.name, c.draw, c.expects);
}

TEST_F(SpriteDrawing, FramesWrap) {
    // Four 1 x 1 frames: red, green, blue, white.
    Write("frames.png", zvtools::EncodeRgbaPng(4, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    CSprite* s = Sprite_Data(Sprite_Add("frames.png", 4, false, false, false, true, 0, 0));
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* name;
        std::function<void()> draw;
        unsigned colour;
    };
    // The entry points differ in rounding: DrawExt takes -0.5 down to -1, which wraps to 3, while
    // DrawInstance cuts it to 0. Index 6.7 becomes 6, then 6 - 4 = 2. The simple instance case
    // passes colour 0 and still expects blue, so that path must not apply the instance's tint.
    const Case cases[] = {
        {"frame -1 is frame 3", [&] { s->Draw(-1, 4, 4); }, kWhite},
        {"frame 9 is frame 1", [&] { s->Draw(9, 4, 4); }, kGreen},
        {"ext: frame -0.5 is floored to -1", [&] { s->DrawExt(-0.5f, 4, 4, 1, 1, 0, 0xFFFFFF, 1); }, kWhite},
        {"instance: image index -0.5 truncates to 0",
         [&] { s->DrawInstance({nullptr, -0.5f, 4, 4, 1, 1, 0, 0xFFFFFF, 1}); }, kRed},
        {"instance, simple: image index 6.7", [&] { s->DrawInstanceSimple({nullptr, 6.7f, 4, 4, 1, 1, 0, 0, 1}); },
         kBlue},
    };
    for (const Case& c : cases) Check(c.name, c.draw, {{4, 4, c.colour}});
    // The wrap keeps the fraction: -0.5 + 4 = 3.5 and 9.25 - 2 * 4 = 1.25. With no frames there is
    // nothing to wrap by, and the value comes back unchanged.
    EXPECT_FLOAT_EQ(Sprite_WrapFrame(-0.5f, 4), 3.5f);
    EXPECT_FLOAT_EQ(Sprite_WrapFrame(9.25f, 4), 1.25f);
    EXPECT_FLOAT_EQ(Sprite_WrapFrame(7.0f, 0), 7.0f);
}

TEST_F(SpriteDrawing, CullingAgainstTheWorldArea) {
    CSprite* s = Sprite_Data(Sprite_Add("quads.png", 1, false, false, false, true, 0, 0));
    ASSERT_NE(s, nullptr);
    // The diagonal of 4 x 4 is about 5.66, so 6 reaches the far corner from the origin at any
    // angle. The cases below depend on this number.
    ASSERT_EQ(s->m_boundingRadius, 6);
    struct Case {
        const char* name;
        std::function<void()> draw;
        bool drawn;
        // Cases that leave it out get 21, inside an image drawn right and down from 20. Mirrored
        // images lie on the other side: scale -2 from 20 covers 12 to 19, and scale -1 from 11
        // covers 7 to 10, hence probes 17 and 9.
        int probe = 21;  // the pixel (probe, probe) looked at
    };
    // The world area ends at column 10; the target still shows (21, 21).
    const Case cases[] = {
        {"plain: radius 6 < 10 past the right edge", [&] { s->Draw(0, 20, 20); }, false},
        {"ext at scale 1", [&] { s->DrawExt(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, false},
        {"ext at scale 2: extent 12", [&] { s->DrawExt(0, 20, 20, 2, 2, 0, 0xFFFFFF, 1); }, true},
        {"ext mirrored at scale -2: extent 12", [&] { s->DrawExt(0, 20, 20, -2, -2, 0, 0xFFFFFF, 1); }, true, 17},
        {"instance", [&] { s->DrawInstance({nullptr, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1}); }, false},
        {"instance at scale 2", [&] { s->DrawInstance({nullptr, 0, 20, 20, 2, 2, 0, 0xFFFFFF, 1}); }, true},
        {"instance, simple, ignores the scale",
         [&] { s->DrawInstanceSimple({nullptr, 0, 20, 20, 2, 2, 0, 0xFFFFFF, 1}); }, false},
        {"general: the turned part's centre",
         [&] { s->DrawGeneral(0, ~0u, ~0u, ~0u, ~0u, 0, 0, 4, 4, 20, 20, 1, 1, 0, 1); }, false},
        {"general mirrored inside the area",
         [&] { s->DrawGeneral(0, ~0u, ~0u, ~0u, ~0u, 0, 0, 4, 4, 11, 11, -1, -1, 0, 1); }, true, 9},
        {"stretched is never culled", [&] { s->DrawStretched(0, 0xFFFFFF, 20, 20, 4, 4, 1); }, true},
        {"with a custom orthographic projection",
         [&] {
             // The flag is global, so the case puts it back itself; left on, it would affect the
             // culling of later draws.
             Graphics_IsOrtho = true;
             s->Draw(0, 20, 20);
             Graphics_IsOrtho = false;
         },
         true},
    };
    for (const Case& c : cases) {
        // The sprite at 20 is 10 past the edge: an extent of 6 falls short and is culled, while 6
        // * 2 = 12 reaches back into the area and is drawn. A negative scale must count by its
        // size, or the mirrored cases would vanish.
        SetWorld(0, 0, 10, 10);
        Clear();
        c.draw();
        // Compares the whole word, alpha included, so Clear has to leave exactly kBlack in the
        // target.
        EXPECT_EQ(Pixel(c.probe, c.probe) != kBlack, c.drawn) << c.name;
    }
    // The same call draws once the area is wide enough, which shows that the area alone hid the
    // sprite before.
    SetWorld(0, 0, 31, 31);
    Check("inside the world area", [&] { s->Draw(0, 20, 20); }, {{21, 21, kRed}});
}

TEST_F(SpriteDrawing, CopiesOfShrunkGameDataImages) {
    LoadGame();
    // The page is in GL once the game-data sprite was drawn.
    Check("game data", [] { Sprite_Data(1)->Draw(0, 0, 0); }, {{1, 1, Rgb(0, 0, 200)}, {3, 3, Rgb(60, 60, 200)}});
    const int copy = Sprite_Duplicate(1);
    ASSERT_GE(copy, 0);
    const CSprite* c = Sprite_Data(copy);
    ASSERT_TRUE(c->m_pageEntriesOwned);
    ASSERT_EQ(c->m_frameImageCount, 1);
    const TexturePageEntry* e = c->m_pageEntries[0];
    // The copy stores 4 texels a side like its source, while the crop and uncropped sizes stay 8.
    // Losing that difference would draw it at half size.
    EXPECT_EQ(e->width, 4);
    EXPECT_EQ(e->cropWidth, 8) << "doubled";
    EXPECT_EQ(e->cropHeight, 8);
    EXPECT_EQ(e->uncroppedWidth, 8);
    EXPECT_EQ(e->uncroppedHeight, 8);
    EXPECT_NE(e->textureIndex, Sprite_Data(1)->m_pageEntries[0]->textureIndex) << "a texture of its own";
    EXPECT_EQ(c->m_maskCount, 1) << "a precise copy keeps precise masks";
    // Pixel 19 has its centre 3.5 into the copy, which is 1.75 texels, so it shows texel 1 with
    // 60; pixel 23 falls in texel 3, 180. Pixel 24 is the first one outside.
    Check("the copy draws at the source's size", [&] { Sprite_Data(copy)->Draw(0, 16, 16); },
          {{17, 17, Rgb(0, 0, 200)}, {19, 19, Rgb(60, 60, 200)}, {23, 23, Rgb(180, 180, 200)}, {24, 24, kBlack}});

    const int bg = Background_Duplicate(0);
    ASSERT_GE(bg, 0);
    CBackground* b = Background_Data(bg);
    EXPECT_NE(b->m_image, nullptr);
    EXPECT_TRUE(b->m_ownsPageEntry);
    EXPECT_EQ(b->m_pageEntry->cropWidth, 8);
    Check("the background copy too", [&] { b->Draw(16, 16); }, {{17, 17, Rgb(0, 0, 200)}, {23, 23, Rgb(180, 180, 200)}});
}

TEST_F(SpriteDrawing, Backgrounds) {
    LoadGame();
    const int added = Background_Add("quads.png", false, false, true);
    ASSERT_GE(added, 0);
    CBackground* quads = Background_Data(added);
    EXPECT_EQ(quads->m_width, 4);
    CBackground* game = Background_Data(0);
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<Expect> expects;
    };
    // DrawExt takes the colour first here, where the sprite's takes it near the end. A background
    // has no origin, so it turns about its top-left corner. Tint 0xFF00FF keeps red, turns green
    // black and white magenta.
    const std::vector<Case> cases = {
        {"run time: plain", [&] { quads->Draw(2, 3); }, {{2, 3, kRed}, {5, 6, kWhite}, {6, 3, kBlack}}},
        {"ext: scaled 2 and tinted", [&] { quads->DrawExt(0xFF00FF, 4, 4, 2, 2, 0, 1); },
         {{5, 5, kRed}, {9, 5, kBlack}, {10, 10, Rgb(255, 0, 255)}}},
        {"ext: a quarter turn about the top-left corner", [&] { quads->DrawExt(0xFFFFFF, 16, 16, 1, 1, 90, 1); },
         {{16, 15, kRed}, {19, 12, kWhite}}},
        {"stretched", [&] { quads->DrawStretched(0xFFFFFF, 20, 20, 8, 4, 1); }, {{21, 20, kRed}, {26, 20, kGreen}}},
        {"stretched to width 0: nothing", [&] { quads->DrawStretched(0xFFFFFF, 20, 20, 0, 4, 1); }, {{20, 20, kBlack}}},
        {"part", [&] { quads->DrawPart(0xFFFFFF, 2, 0, 2, 2, 10, 10, 1, 1, 1); }, {{10, 10, kGreen}, {12, 10, kBlack}}},
        {"general with half alpha",
         [&] { quads->DrawGeneral(0, 0, 4, 4, 2, 2, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 0.5f); }, {{2, 2, Rgb(128, 0, 0)}}},
        {"tiled", [&] { quads->DrawTiled(true, true, 0xFFFFFF, 1, 1, 1, 1, 0, 0, 32, 32, 1); },
         {{29, 29, kRed}, {0, 0, kWhite}}},
        {"game data: the shrunk entry draws at its crop size", [&] { game->Draw(0, 0); },
         {{1, 1, Rgb(0, 0, 200)}, {7, 7, Rgb(180, 180, 200)}, {8, 8, kBlack}}},
    };
    for (const Case& c : cases) Check(c.name, c.draw, c.expects);
}

TEST_F(SpriteDrawing, ColoursGradientsAndOversizedImages) {
    CBackground* red = Background_Data(Background_Create());
    // Script colours keep red in the lowest byte, so 0x0000FF is red. The size is 3 x 2, which
    // makes (2, 1) the last pixel inside and (3, 0) the first one past the right edge.
    red->CreateColour(3, 2, 0x0000FF, true);
    Check("a script colour draws in that colour", [&] { red->Draw(0, 0); }, {{0, 0, kRed}, {2, 1, kRed}, {3, 0, kBlack}});
    CBackground* grad = Background_Data(Background_Create());
    // The blend is divided by the width, not by the last column: column 2 of 4 is 255 * 2 / 4,
    // about 128. Dividing by 3 would give 170 and fail.
    grad->CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0, true);
    Check("a horizontal gradient", [&] { grad->Draw(0, 0); }, {{0, 0, kBlack}, {2, 0, Rgb(128, 128, 128)}});
    CBackground* none = Background_Data(Background_Create());
    // Nothing was ever put into this background, and both calls have to cope with that. No pixel
    // is compared here.
    none->Draw(0, 0);
    none->DrawStretched(0xFFFFFF, 0, 0, 4, 4, 1);

    // Beyond the largest texture: a message and a red image of the clamped size.
    g_GraphicsDevice.maxTextureSize = 4;
    Write("wide.png", zvtools::EncodeRgbaPng(8, 2, Pattern(8, 2)));
    testing::internal::CaptureStdout();
    const int wide = Background_Add("wide.png", false, false, true);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error creating background: image width or height exceeds maximum texture size of 4\n");
    // An oversized image still yields a valid index, unlike a file that cannot be decoded. Only
    // the side over the limit is clamped: 8 becomes 4, and 2 stays.
    ASSERT_GE(wide, 0);
    EXPECT_EQ(Background_Data(wide)->m_width, 4);
    EXPECT_EQ(Background_Data(wide)->m_height, 2);
    Check("the placeholder", [&] { Background_Data(wide)->Draw(0, 0); }, {{3, 1, kRed}, {4, 0, kBlack}});

    // Bad input.
    Write("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    testing::internal::CaptureStdout();
    // Taken before the failing calls and compared after them: a failed add must not leave a slot
    // behind.
    const int count = Background_Count();
    EXPECT_EQ(Background_Add("broken.png", false, false, true), -1);
    EXPECT_EQ(Background_Add("missing.png", false, false, true), -1);
    EXPECT_EQ(Background_Add(nullptr, false, false, true), -1);
    // The two messages expected below belong to the damaged file, one from the add and one from
    // this replace; a missing file and a null name fail without a word.
    EXPECT_FALSE(Background_Replace(wide, "broken.png", false, false, true));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to decode background data in broken.png\nFailed to decode background data in broken.png\n");
    EXPECT_EQ(Background_Count(), count);
    EXPECT_EQ(Background_Duplicate(99), -1);
    EXPECT_FALSE(Background_Assign(0, 99));
    EXPECT_FALSE(Background_Assign(99, 0));
    // The failed replace left this slot in use, so the first delete succeeds. It empties the slot,
    // and the second finds nothing to delete.
    EXPECT_TRUE(Background_Delete(wide));
    EXPECT_FALSE(Background_Delete(wide));
    EXPECT_FALSE(Background_Assign(0, wide)) << "an empty source slot";
    testing::internal::CaptureStdout();
    red->SetAlphaFromBackground(none);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Both bitmaps need to be duplicated first\n");
}

}  // namespace

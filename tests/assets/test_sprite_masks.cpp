// Sprite boxes, packed masks and the pixel tests, on sprites built by hand
// over packed masks like those of the game data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/sprite.h"

namespace {

// Packs rows of '#' (solid) and '.' one bit a pixel, as the game data does.
std::vector<uint8_t> Pack(const std::vector<std::string>& rows) {
    const size_t width = rows.empty() ? 0 : rows[0].size();
    const size_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') packed[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return packed;
}

// A sprite of the given masks (all of one size) and frame count.
struct TestSprite {
    std::vector<uint8_t> packed;
    CSprite sprite;
    TestSprite(const std::vector<std::vector<std::string>>& masks, int frames, int xo = 0, int yo = 0) {
        for (const auto& m : masks) {
            auto p = Pack(m);
            packed.insert(packed.end(), p.begin(), p.end());
        }
        sprite.m_width = static_cast<int32_t>(masks[0][0].size());
        sprite.m_height = static_cast<int32_t>(masks[0].size());
        sprite.m_numFrames = frames;
        sprite.m_xOrigin = xo;
        sprite.m_yOrigin = yo;
        sprite.m_packedMasks = packed.data();
        sprite.m_packedMaskCount = static_cast<int32_t>(masks.size());
        sprite.m_bboxRight = sprite.m_width - 1;
        sprite.m_bboxBottom = sprite.m_height - 1;
    }
    // The sprite's box placed at (x, y) with scale 1.
    SpriteBox Box(int x, int y) const {
        return {x - sprite.m_xOrigin, y - sprite.m_yOrigin, x - sprite.m_xOrigin + sprite.m_width - 1,
                y - sprite.m_yOrigin + sprite.m_height - 1};
    }
};

TEST(SpriteMasks, PackedBitsUnpackMostSignificantFirst) {
    // A 10 x 4 sprite: the first row's bytes are 0x80 0x40.
    TestSprite t({{"#........#", "..........", "..........", ".........."}}, 1);
    ASSERT_EQ(t.packed[0], 0x80);
    ASSERT_EQ(t.packed[1], 0x40);
    const SpriteBox box = t.Box(0, 0);
    struct Row {
        int px, py;
        bool solid;
    };
    for (const Row& r : {Row{0, 0, true}, Row{9, 0, true}, Row{1, 0, false}, Row{0, 1, false}, Row{10, 0, false}}) {
        EXPECT_EQ(t.sprite.PointInMask(0, box, 0, 0, r.px, r.py, 1, 1, 0), r.solid) << r.px << "," << r.py;
    }
}

TEST(SpriteMasks, OneMaskServesEveryFrameAndFramesWrap) {
    TestSprite one({{"#.", ".."}}, 8);
    TestSprite three({{"#.", ".."}, {".#", ".."}, {"..", "#."}}, 3);
    one.sprite.UnpackMasks();
    three.sprite.UnpackMasks();
    for (int f = 0; f < 8; ++f) EXPECT_EQ(one.sprite.MaskForFrame(f), one.sprite.MaskForFrame(0));
    EXPECT_NE(three.sprite.MaskForFrame(1), three.sprite.MaskForFrame(0));
    EXPECT_EQ(three.sprite.MaskForFrame(4), three.sprite.MaskForFrame(1));
    EXPECT_EQ(three.sprite.MaskForFrame(-1), three.sprite.MaskForFrame(2));
    const SpriteBox box = three.Box(0, 0);
    EXPECT_TRUE(three.sprite.PointInMask(2, box, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_FALSE(three.sprite.PointInMask(2, box, 0, 0, 0, 0, 1, 1, 0));
}

TEST(SpriteMasks, BoxModesAndBoundingRadius) {
    CSprite s;
    s.m_width = s.m_height = 10;
    s.m_numFrames = 1;
    s.ComputeBoundingBox();
    EXPECT_EQ(s.m_boundingRadius, 15);  // ceil(sqrt(200))
    s.m_xOrigin = s.m_yOrigin = 5;
    s.ComputeBoundingBox();
    EXPECT_EQ(s.m_boundingRadius, 8);

    s.SetBoundingBox(1, 2, 3, 4);  // automatic mode: ignored
    EXPECT_EQ(s.m_bboxLeft, 0);
    s.SetBoundingBoxMode(1);
    EXPECT_EQ(s.m_bboxRight, 9);
    s.SetBoundingBoxMode(2);
    s.SetBoundingBox(1, 2, 3, 4);
    EXPECT_EQ(s.m_bboxLeft, 1);
    EXPECT_EQ(s.m_bboxBottom, 4);
    s.SetBoundingBoxMode(7);  // out of range: nothing
    EXPECT_EQ(s.m_bboxMode, 2);
}

TEST(SpriteMasks, PointsLinesRectanglesAndEllipses) {
    // A 5 x 5 plus with origin (2, 2), placed at (10, 10).
    TestSprite t({{"..#..", "..#..", "#####", "..#..", "..#.."}}, 1, 2, 2);
    const SpriteBox box = t.Box(10, 10);
    CSprite& s = t.sprite;
    EXPECT_TRUE(s.PointInMask(0, box, 10, 10, 10, 10, 1, 1, 0));  // the origin pixel
    EXPECT_FALSE(s.PointInMask(0, box, 10, 10, 8, 8, 1, 1, 0));
    EXPECT_TRUE(s.PointInMask(0, box, 10, 10, 12, 10, 1, 1, 0));
    // Rotated by 45 degrees the arm's end moves off (12, 10).
    EXPECT_FALSE(s.PointInMask(0, box, 10, 10, 12, 10, 1, 1, 45));

    EXPECT_TRUE(s.RectangleInMask(0, box, 10, 10, {8, 8, 9, 10}, 1, 1, 0));
    EXPECT_FALSE(s.RectangleInMask(0, box, 10, 10, {8, 8, 9, 9}, 1, 1, 0));
    EXPECT_FALSE(s.RectangleInMask(0, box, 10, 10, {20, 20, 30, 30}, 1, 1, 0));

    // A horizontal line either way round finds the same pixels.
    EXPECT_EQ(s.LineInMask(0, box, 10, 10, 20, 10, 5, 10, 1, 1, 0), s.LineInMask(0, box, 10, 10, 5, 10, 20, 10, 1, 1, 0));
    EXPECT_TRUE(s.LineInMask(0, box, 10, 10, 20, 10, 5, 10, 1, 1, 0));
    EXPECT_FALSE(s.LineInMask(0, box, 10, 10, 8, 8, 9, 9, 1, 1, 0));  // diagonal through an empty corner
    EXPECT_TRUE(s.LineInMask(0, box, 10, 10, 8, 12, 12, 8, 1, 1, 0));  // the other diagonal crosses the centre

    EXPECT_TRUE(s.EllipseInMask(0, box, 10, 10, {9, 9, 11, 11}, 1, 1, 0));
    EXPECT_FALSE(s.EllipseInMask(0, box, 10, 10, {8, 8, 9, 9}, 1, 1, 0));
    // A flat ellipse is its centre line, not nothing.
    EXPECT_TRUE(s.EllipseInMask(0, box, 10, 10, {7, 10, 13, 10}, 1, 1, 0));
}

TEST(SpriteMasks, SpritesWithoutMasksOrFrames) {
    CSprite bare;
    bare.m_width = bare.m_height = 4;
    bare.m_numFrames = 1;
    const SpriteBox box{0, 0, 3, 3};
    EXPECT_TRUE(bare.PointInMask(0, box, 0, 0, 1, 1, 1, 1, 0));  // no masks: the box decides
    TestSprite none({{"#"}}, 0);
    EXPECT_FALSE(none.sprite.PointInMask(0, box, 0, 0, 0, 0, 1, 1, 0));
}

TEST(SpriteMasks, SpriteAgainstSprite) {
    TestSprite a({{"##..", "##..", "....", "...."}}, 1);
    TestSprite b({{"....", "....", "..##", "..##"}}, 1);
    CSprite* sa = &a.sprite;
    CSprite* sb = &b.sprite;
    auto collide = [&](int xb, int yb, float scaleB, float angleB) {
        return CSprite::CollideSprite(sa, 0, a.Box(0, 0), 0, 0, sb, 1, 1, 0, scaleB, scaleB, angleB, 0, b.Box(xb, yb),
                                      xb, yb);
    };
    EXPECT_FALSE(collide(0, 0, 1, 0));   // boxes overlap, solid pixels do not
    EXPECT_TRUE(collide(-2, -2, 1, 0));  // b's solid corner moved onto a's
    EXPECT_FALSE(collide(-2, -2, 0, 0)); // a scale of 0 never collides
    EXPECT_FALSE(collide(10, 10, 1, 0)); // boxes apart
    // A sprite without masks is solid everywhere inside its image.
    CSprite solid;
    solid.m_width = solid.m_height = 4;
    solid.m_numFrames = 1;
    EXPECT_TRUE(CSprite::CollideSprite(sa, 0, a.Box(0, 0), 0, 0, &solid, 1, 1, 0, 1, 1, 0, 0, {0, 0, 3, 3}, 0, 0));
}

}  // namespace

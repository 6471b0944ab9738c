// Instance bounding boxes under both roundings, rotated boxes and the
// separating-axis tests, and the instance collision tests down to the mask.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "objects/collision_shapes.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "world_support.h"

namespace {

class InstanceGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        TestSprites_Clear();
        // Sprites 0 and 1 exist (setting a test sprite rebuilds the table,
        // so they are made once, then shaped by Sprite()).
        TestSprites_Set(1, 1);
        TestSprites_Set(0, 1);
        Option_Bit26 = Option_Bit27 = false;
    }
    void TearDown() override {
        for (CInstance* i : made) delete i;
        Object_FreeAll();
        TestSprites_Clear();
        Option_Bit26 = Option_Bit27 = false;
    }
    // A sprite of size w x h with box (0, 0, w-1, h-1) and the origin.
    CSprite* Sprite(int index, int w, int h, int ox, int oy, int32_t collisionKind = SPRITE_COLLISION_BOX) {
        CSprite* s = Sprite_Data(index);
        s->m_width = w;
        s->m_height = h;
        s->m_xOrigin = ox;
        s->m_yOrigin = oy;
        s->m_bboxRight = w - 1;
        s->m_bboxBottom = h - 1;
        s->m_precise = collisionKind == SPRITE_COLLISION_PRECISE;
        s->m_rotatedRect = collisionKind == SPRITE_COLLISION_ROTATED_RECT;
        return s;
    }
    CInstance* Make(int sprite, float x, float y) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), -1, false, x, y);
        i->i_spriteIndex = sprite;
        i->i_flags |= INSTANCE_BBOX_DIRTY;
        made.push_back(i);
        return i;
    }
    std::vector<CInstance*> made;
};

TEST_F(InstanceGeometry, BoxesUnderBothRoundings) {
    Sprite(0, 32, 32, 16, 16);
    struct Row {
        const char* name;
        bool truncate;
        float x, xscale;
        int left, right;
    };
    const Row rows[] = {
        {"ties to even at 100.5", false, 100.5f, 1, 84, 115},
        {"truncated at 100.5", true, 100.5f, 1, 84, 115},
        {"rounded at 101.5", false, 101.5f, 1, 86, 117},
        {"truncated at 101.5", true, 101.5f, 1, 85, 116},
        {"negative scale flips", false, 100.0f, -1, 84, 115},
        {"double scale", false, 100.0f, 2, 68, 131},
    };
    for (const Row& r : rows) {
        Option_Bit26 = r.truncate;
        CInstance* i = Make(0, r.x, 50);
        i->i_imageXScale = r.xscale;
        i->ComputeBoundingBox(false);
        EXPECT_EQ(i->i_bboxLeft, r.left) << r.name;
        EXPECT_EQ(i->i_bboxRight, r.right) << r.name;
        EXPECT_EQ(i->i_bboxTop, 34) << r.name;
        EXPECT_EQ(i->i_bboxBottom, 65) << r.name;
        EXPECT_FALSE(i->i_flags & INSTANCE_BBOX_DIRTY) << r.name;
    }
}

TEST_F(InstanceGeometry, WithoutASpriteTheBoxIsOnePointAndNothingCollides) {
    CInstance* i = Make(-1, 10.7f, -3.7f);
    i->ComputeBoundingBox(false);
    EXPECT_EQ(i->i_bboxLeft, 10);
    EXPECT_EQ(i->i_bboxRight, 10);
    EXPECT_EQ(i->i_bboxTop, -3);
    EXPECT_FALSE(i->CollisionPoint(false, 10.5f, -3.5f));
    EXPECT_FALSE(i->CollisionRectangle(false, 0, -10, 20, 10));
    EXPECT_FALSE(i->CollisionLine(false, 0, -3, 20, -3));
}

TEST_F(InstanceGeometry, RotatedBoxesAndTheirAxes) {
    OrientedBox a{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    OrientedBox touching{{{10, 0}, {20, 0}, {20, 10}, {10, 10}}};
    OrientedBox diamond{{{15, 5}, {20, 0}, {25, 5}, {20, 10}}};
    OrientedBox into{{{9, 5}, {14, 0}, {19, 5}, {14, 10}}};
    EXPECT_FALSE(a.Overlaps(touching));  // touching boxes are apart
    EXPECT_FALSE(a.Overlaps(diamond));
    EXPECT_TRUE(a.Overlaps(into));
    EXPECT_TRUE(a.ContainsPoint(5, 5));
    EXPECT_FALSE(a.ContainsPoint(10, 5));  // on the edge is outside
    EXPECT_TRUE(a.OverlapsSegment(-5, 5, 15, 5));
    EXPECT_FALSE(a.OverlapsSegment(11, -5, 11, 15));
    OrientedBox copy = a;
    EXPECT_TRUE(copy.OverlapsEllipse(12, 5, 4, 2));
    copy = a;
    EXPECT_FALSE(copy.OverlapsEllipse(16, 5, 4, 2));
}

TEST_F(InstanceGeometry, RotatedRectangleShapesUseTheTurnedBox) {
    Sprite(0, 20, 4, 10, 2, SPRITE_COLLISION_ROTATED_RECT);
    CInstance* i = Make(0, 50, 50);
    i->i_imageAngle = 90;  // a tall thin box now
    i->ComputeBoundingBox(false);
    EXPECT_EQ(i->i_bboxLeft, 48);
    EXPECT_EQ(i->i_bboxRight, 51);
    EXPECT_EQ(i->i_bboxTop, 40);
    EXPECT_EQ(i->i_bboxBottom, 59);
    EXPECT_TRUE(i->CollisionPoint(false, 49.5f, 41.0f));
    i->i_imageAngle = 45;
    i->ComputeBoundingBox(false);
    // The corner of the axis-aligned box is off the turned shape.
    EXPECT_FALSE(i->CollisionPoint(false, static_cast<float>(i->i_bboxLeft) + 0.5f, static_cast<float>(i->i_bboxTop) + 0.5f));
    EXPECT_TRUE(i->CollisionPoint(false, 50, 50));
}

TEST_F(InstanceGeometry, InstancesAgainstEachOtherDownToTheMask) {
    // Two 4 x 4 sprites solid only in one corner each.
    std::vector<uint8_t> packedA = {0xC0, 0xC0, 0x00, 0x00};  // top-left 2 x 2
    std::vector<uint8_t> packedB = {0x00, 0x00, 0x30, 0x30};  // bottom-right 2 x 2
    CSprite* sa = Sprite(0, 4, 4, 0, 0, SPRITE_COLLISION_PRECISE);
    CSprite* sb = Sprite(1, 4, 4, 0, 0, SPRITE_COLLISION_PRECISE);
    sa->m_packedMasks = packedA.data();
    sa->m_packedMaskCount = 1;
    sb->m_packedMasks = packedB.data();
    sb->m_packedMaskCount = 1;
    CInstance* a = Make(0, 10, 10);
    CInstance* b = Make(1, 10, 10);
    EXPECT_TRUE(a->CollisionInstance(b, false));   // the boxes overlap
    EXPECT_FALSE(a->CollisionInstance(b, true));   // no common solid pixel
    b->i_x = 8;
    b->i_y = 8;
    b->i_flags |= INSTANCE_BBOX_DIRTY;
    EXPECT_TRUE(a->CollisionInstance(b, true));    // b's solid corner on a's
    EXPECT_FALSE(a->CollisionInstance(a, true));   // never itself
    // Boxes sharing one column overlap.
    CInstance* c = Make(1, 13, 10);
    EXPECT_TRUE(a->CollisionInstance(c, false));
    EXPECT_FALSE(a->CollisionPoint(true, 12.5f, 10.5f));  // inside the box, empty pixel
    EXPECT_TRUE(a->CollisionPoint(true, 10.5f, 10.5f));
}

TEST_F(InstanceGeometry, LinesAndEllipses) {
    Sprite(0, 10, 10, 0, 0);
    CInstance* i = Make(0, 0, 0);
    EXPECT_TRUE(i->CollisionLine(false, -5, 5, 20, 5));
    EXPECT_FALSE(i->CollisionLine(false, -5, 20, 20, 12));
    EXPECT_TRUE(i->CollisionLine(false, 20, -10, -10, 20));  // ends given right to left
    // An ellipse whose rectangle rounds to zero width is a rectangle test.
    EXPECT_TRUE(i->CollisionEllipse(false, 5.2f, -5, 5.4f, 15));
    // The ellipse inscribed in (8, 8)-(20, 20) misses the box's corner.
    EXPECT_FALSE(i->CollisionEllipse(false, 9.5f, 9.5f, 30, 30));
    EXPECT_TRUE(i->CollisionEllipse(false, 5, 5, 30, 30));
}

TEST_F(InstanceGeometry, HugeAndNaNGeometryGivesDefinedBoxes) {
    Sprite(0, 32, 32, 16, 16);
    CInstance* huge = Make(0, 100, 100);
    huge->i_imageXScale = 1e30f;
    huge->ComputeBoundingBox(false);
    EXPECT_EQ(huge->i_bboxLeft, INT32_MIN);
    EXPECT_EQ(huge->i_bboxRight, INT32_MAX - 1);
    EXPECT_TRUE(huge->CollisionPoint(false, 1e9f, 100));
    CInstance* lost = Make(0, NAN, 100);
    lost->ComputeBoundingBox(false);
    EXPECT_EQ(lost->i_bboxLeft, 0);  // NaN converts to 0, not to whatever the hardware gives
    CInstance* none = Make(-1, -1e35f, 1e35f);
    none->ComputeBoundingBox(false);
    EXPECT_EQ(none->i_bboxLeft, INT32_MIN);
    EXPECT_EQ(none->i_bboxTop, INT32_MAX);
}

}  // namespace


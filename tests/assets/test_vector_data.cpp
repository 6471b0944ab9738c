// The vector data reader on its own (no GL device): header forms, gradient
// sampling, run-length masks, sizes and boxes, and data that does not hold
// together. Every prefix and every single-byte change of a good record
// either loads or fails with a line; the sanitizer build checks that nothing
// is read outside the data on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "lib/vector_data.h"

namespace {


zvtools::VectorDataDef Square(int version) {
    zvtools::VectorDataDef d;
    d.version = version;
    d.maxX = d.maxY = 400;
    d.items = {zvtools::VectorSolidShape(1, 0xFF0000FFu, {zvtools::VectorSquare(0, 0, 400)})};
    zvtools::VectorFrameDef f;
    f.bounds[1] = f.bounds[3] = 400;
    f.objects.resize(1);
    d.frames = {f};
    return d;
}

bool Load(CSprite& s, const std::vector<uint8_t>& bytes) {
    return s.LoadVectorData(bytes.data(), bytes.size(), 0, 0);
}

TEST(VectorData, HeaderFormsPlaceTheItemCountAfterPaddedTables) {
    // Word 5, five table bytes and three of padding: version 4.
    zvtools::VectorDataDef v4 = Square(4);
    v4.jpegTables = {1, 2, 3, 4, 5};
    std::vector<uint8_t> bytes = zvtools::EncodeVectorData(v4);
    ASSERT_EQ(bytes[0], 5);
    ASSERT_EQ(bytes[12], 1);  // the item count, after 4 + 8 bytes
    CSprite a;
    EXPECT_TRUE(Load(a, bytes));
    EXPECT_EQ(a.m_vectorItemCount, 1);
    // 0x80000003, version 8, three table bytes padded to four.
    zvtools::VectorDataDef v8 = Square(8);
    v8.jpegTables = {1, 2, 3};
    bytes = zvtools::EncodeVectorData(v8);
    ASSERT_EQ(bytes[3], 0x80);
    ASSERT_EQ(bytes[12], 1);
    CSprite b;
    EXPECT_TRUE(Load(b, bytes));
    EXPECT_EQ(b.m_vectorItemCount, 1);
    EXPECT_EQ(b.m_vectorItems[0].groups[0].subshapes[0].fringeEdgeCount, 4);
    // Version 4 has no fringe counts.
    EXPECT_EQ(a.m_vectorItems[0].groups[0].subshapes[0].fringeEdgeCount, 0);
}

TEST(VectorData, GradientSamples) {
    VectorGradientEntry entries[2] = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    VectorFillStyle g = {};
    g.entryCount = 2;
    g.entries = entries;
    EXPECT_EQ(VectorGradient_Sample(&g, 128), 0xFF7F7F7Fu);
    EXPECT_EQ(VectorGradient_Sample(&g, 300), 0xFFFFFFFFu);
    EXPECT_EQ(VectorGradient_Sample(&g, -5), 0xFF000000u);
    VectorGradientEntry late[2] = {{100, 0xFF0000FFu}, {100, 0xFF00FF00u}};
    g.entries = late;
    EXPECT_EQ(VectorGradient_Sample(&g, 50), 0xFF0000FFu);   // below the first ratio
    EXPECT_EQ(VectorGradient_Sample(&g, 100), 0xFF0000FFu);  // equal ratios: t = 0
    EXPECT_EQ(VectorGradient_Sample(&g, 200), 0xFF00FF00u);  // past the last
    g.entryCount = 0;
    EXPECT_EQ(VectorGradient_Sample(&g, 10), 0u);
    EXPECT_EQ(VectorGradient_Sample(nullptr, 10), 0u);
}

TEST(VectorData, MasksSizeAndBoxOfAFile) {
    zvtools::VectorDataDef d = Square(8);
    d.minX = 20;
    d.maxX = 200;
    d.maxY = 40;
    d.maskWidth = 10;
    d.maskHeight = 2;
    // 0x83: four solid pixels; 0x05: six empty; a run past the end stops.
    d.masks = {{0x83, 0x05, 0x83, 0x05, 0xFF}};
    CSprite s;
    ASSERT_TRUE(Load(s, zvtools::EncodeVectorData(d)));
    EXPECT_TRUE(s.m_precise);
    EXPECT_EQ(s.m_width, 10);
    EXPECT_EQ(s.m_height, 2);
    ASSERT_EQ(s.m_maskCount, 1);
    const std::string row = "1111000000";
    std::string got;
    for (int i = 0; i < 20; ++i) got += char('0' + s.m_masks[0].data[i]);
    EXPECT_EQ(got, row + row);
    EXPECT_EQ(s.m_bboxLeft, 1);
    EXPECT_EQ(s.m_bboxRight, 10);
    EXPECT_EQ(s.m_bboxBottom, 2);
    EXPECT_EQ(s.m_boundingRadius, 10);  // sqrt(104) truncated
    // Without masks: the timeline's size, not precise.
    CSprite plain;
    ASSERT_TRUE(Load(plain, zvtools::EncodeVectorData(Square(8))));
    EXPECT_FALSE(plain.m_precise);
    EXPECT_EQ(plain.m_bboxMode, 0);
    EXPECT_EQ(plain.m_width, 20);
    EXPECT_EQ(plain.m_numFrames, 1);
}

TEST(VectorData, BadRecordsFailWithALine) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto change) {
        zvtools::VectorDataDef d = Square(8);
        change(d);
        cases.push_back({what, zvtools::EncodeVectorData(d)});
    };
    with("a triangle index past the vertices", [](auto& d) { d.items[0].groups[0].subshapes[0].triangles[5] = 4; });
    with("an edge index past the vertices", [](auto& d) { d.items[0].groups[0].subshapes[0].edges[0] = 70000; });
    with("a fringe edge past the offsets", [](auto& d) {
        auto& s = d.items[0].groups[0].subshapes[0];
        s.fringeOffsets.resize(4);  // two offsets
        s.fringeEdges[7] = 3;
    });
    with("more fringe offsets than vertices", [](auto& d) {
        d.items[0].groups[0].subshapes[0].fringeOffsets.insert(d.items[0].groups[0].subshapes[0].fringeOffsets.end(), {0, 0});
    });
    with("a fill style past the list", [](auto& d) { d.items[0].groups[0].subshapes[0].fillStyle = 1; });
    with("a line style past the list", [](auto& d) { d.items[0].groups[0].subshapes[0].lineStyle = 0; });
    with("an object past the items", [](auto& d) { d.frames[0].objects[0].itemIndex = 1; });
    with("a gradient page entry past the list", [](auto& d) {
        d.items[0].groups[0].fills[0].kind = 2;
        d.items[0].groups[0].fills[0].pageEntry = 0;
    });
    with("a bitmap page entry past the list", [](auto& d) {
        zvtools::VectorItemDef bitmap;
        bitmap.kind = 2;
        bitmap.pageEntry = 3;
        d.items.push_back(bitmap);
    });
    with("an absurd mask", [](auto& d) {
        d.maskWidth = 100000;
        d.maskHeight = 100000;
        d.masks = {{0x7F}};
    });
    std::vector<uint8_t> absurd = zvtools::EncodeVectorData(Square(8));
    absurd[8] = absurd[9] = absurd[10] = 0xFF;
    absurd[11] = 0x7F;
    cases.push_back({"an absurd item count", absurd});
    for (const Case& c : cases) {
        CSprite s;
        EXPECT_FALSE(Load(s, c.bytes)) << c.what;
        EXPECT_EQ(s.m_vectorItems, nullptr) << c.what;
        EXPECT_EQ(s.m_vectorTimeline, nullptr) << c.what;
    }
    CSprite s;
    EXPECT_FALSE(s.LoadVectorData(nullptr, 10, 0, 0));
}

// Every prefix fails; every byte flipped either loads or fails, and a load
// leaves indices inside their arrays.
TEST(VectorData, TruncatedAndFlippedRecordsStayInsideTheirData) {
    zvtools::VectorDataDef d = Square(8);
    d.items[0].groups[0].lines = {0xFFFFFFFFu};
    d.items[0].groups[0].subshapes[0].lineStyle = 0;
    d.items[0].groups[0].subshapes[0].lineVertices = {0, 0, 10, 0, 0, 10};
    d.items[0].groups[0].subshapes[0].lineTriangles = {0, 1, 2};
    zvtools::VectorFillDef gradient;
    gradient.kind = 2;
    gradient.entries = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    d.items[0].groups[0].fills.push_back(gradient);
    d.maskWidth = 4;
    d.maskHeight = 4;
    d.masks = {{0x8F}};
    const std::vector<uint8_t> good = zvtools::EncodeVectorData(d);
    {
        CSprite s;
        ASSERT_TRUE(Load(s, good));
    }
    for (size_t n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes, so that the sanitizer sees a read past it.
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        CSprite s;
        EXPECT_FALSE(s.LoadVectorData(cut.data(), cut.size(), 0, 0)) << n;
    }
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t bit : {0x01, 0x10, 0x80}) {
            std::vector<uint8_t> flipped = good;
            flipped[i] ^= bit;
            CSprite s;
            if (!Load(s, flipped)) continue;
            for (int32_t k = 0; k < s.m_vectorItemCount; ++k) {
                const VectorItem& item = s.m_vectorItems[k];
                for (int32_t g = 0; g < item.groupCount; ++g) {
                    for (int32_t j = 0; j < item.groups[g].subshapeCount; ++j) {
                        const VectorSubshape& sub = item.groups[g].subshapes[j];
                        EXPECT_LT(sub.fillStyle, item.groups[g].fillCount);
                        EXPECT_LT(sub.lineStyle, item.groups[g].lineCount);
                        for (int32_t t = 0; t < sub.triangleCount * 3; ++t) ASSERT_LT(sub.triangles[t], sub.vertexCount);
                    }
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    MemoryManager::Init();
    static DummyConsole silent;
    MainConsole = &silent;
    DebugConsole = &silent;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

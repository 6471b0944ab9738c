// The collision index's debug drawing, read back from the vertex batch on a
// real GL context: boxes as four one-pixel lines each, inner boxes grown by
// their node's level in that level's colour, leaf boxes in white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/vertex_batch.h"
#include "gl_test_support.h"
#include "objects/collision_tree.h"
#include "test_vertex_batch_support.h"

namespace {
CInstance* Fake(int i) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(16 * (i + 1))); }
}  // namespace

// The debug drawing: the root's inner boxes grown by its level in that
// level's colour, then the leaf boxes inside the clip box in white, each as
// four lines; a leaf outside the clip box is not drawn.
TEST(CollisionTree, DrawNodesOutlinesInnerBoxesByLevelAndLeavesInTheClip) {
    RTree tree(1024);
    const RTreeBox boxes[7] = {{0, 0, 9, 9},     {20, 0, 29, 9},   {40, 0, 49, 9},     {0, 50, 9, 59},
                               {20, 50, 29, 59}, {40, 50, 49, 59}, {1000, 1000, 1009, 1009}};
    for (int i = 0; i < 7; ++i) tree.Insert(boxes[i], Fake(i));
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    uint32_t colours[RTree::kDrawLevels] = {};
    for (int i = 0; i < RTree::kDrawLevels; ++i) colours[i] = 0x000010u * uint32_t(i + 1);

    GLTestContext context{32, 32};
    ASSERT_TRUE(context.Ok()) << context.Error();
    g_GraphicsDevice.glReady = true;
    batch_test::ResetBackEnd();
    batch_test::SetPixelSpace(32, 32);
    batch_test::GrowBatch();
    const int before = g_VertexBatch.count;
    tree.DrawNodes(root, RTreeBox{0, 0, 200, 200}, colours);
    ASSERT_EQ(g_VertexBatch.kind, 2);  // lines
    const int n = g_VertexBatch.count - before;
    ASSERT_EQ(n % 8, 0);
    const auto* v = reinterpret_cast<const VertexColour*>(g_VertexBatch.memory) + before;
    // Each group of four lines as {colour, left, top, right, bottom}.
    std::multiset<std::vector<long>> drawn;
    for (int g = 0; g < n / 8; ++g) {
        long l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
        for (int k = 0; k < 8; ++k) {
            const VertexColour& p = v[g * 8 + k];
            EXPECT_EQ(p.colour & 0xFFFFFFu, v[g * 8].colour & 0xFFFFFFu);
            l = std::min(l, std::lround(p.x - 0.25f)), t = std::min(t, std::lround(p.y - 0.25f));
            r = std::max(r, std::lround(p.x - 0.25f)), b = std::max(b, std::lround(p.y - 0.25f));
        }
        drawn.insert({long(v[g * 8].colour & 0xFFFFFFu), l, t, r, b});
    }
    std::multiset<std::vector<long>> expected;
    for (int32_t i = 0; i < root->count; ++i) {
        const RTreeBox& c = root->entries[i].box;
        expected.insert({long(colours[1]), c.minX - 1L, c.minY - 1L, c.maxX + 1L, c.maxY + 1L});
    }
    for (int i = 0; i < 6; ++i)
        expected.insert({0xFFFFFFL, long(boxes[i].minX), long(boxes[i].minY), long(boxes[i].maxX), long(boxes[i].maxY)});
    EXPECT_EQ(drawn, expected);
    Graphics_ResetBatch();
    Shader_FreeTable();
    Shader_ResetDefaults();
    g_GraphicsDevice.glReady = false;
}

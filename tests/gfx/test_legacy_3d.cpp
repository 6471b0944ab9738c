// The legacy 3D layer and the graphics recorder on a real GL context: long
// strips and fans continue across store flushes, shapes give their vertex
// counts and normals, the depth, mode and matrix stack keep their limits,
// and recorded primitives become triangle and line lists uploaded in chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/d3d.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gl_test_support.h"
#include "runtime/runtime.h"
#include "test_vertex_batch_support.h"

namespace {

class Legacy3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(32, 32);
    }
    void TearDown() override {
        CurrentRecorder = nullptr;
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        Shader_FreeTable();
        Shader_ResetDefaults();
        g_GraphicsDevice.glReady = false;
    }
    GLTestContext context{32, 32};
};

GraphicsRecorder NewRecorder() {
    GraphicsRecorder r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// A vertex told apart by its x.
VertexLit V(float x) { return VertexLit{x, 0, 0, 0, 0, 0, 0, 0, 0}; }

std::vector<float> Xs(const RecorderList& list) {
    std::vector<float> xs;
    for (int i = 0; i < list.count; ++i) xs.push_back(list.vertices[i].x);
    return xs;
}

TEST_F(Legacy3DTest, LongStripContinuesWithTheSameTriangles) {
    batch_test::Capture capture("legacy3d_strip");
    D3D_PrimitiveBegin(5, -1, nullptr);
    for (int i = 0; i <= 1000; ++i) D3D_Vertex(float(i), 0, 0);
    D3D_PrimitiveEnd();
    Graphics_FlushBatch();
    std::vector<int> counts;
    std::vector<float> lastPiece;
    for (const auto& d : capture.Draws()) {
        if (d.layout != kLayoutLit) continue;
        counts.push_back(d.count);
        lastPiece.clear();
        for (const VertexLit& v : capture.Vertices<VertexLit>(d)) lastPiece.push_back(v.x);
    }
    // The batch joins the two pieces into one strip through two repeated
    // vertices; the second piece is vertices 998, 999 and 1000.
    EXPECT_EQ(counts, (std::vector<int>{1005}));
    ASSERT_EQ(lastPiece.size(), 1005u);
    EXPECT_EQ(std::vector<float>(lastPiece.begin() + 997, lastPiece.begin() + 1000), (std::vector<float>{997, 998, 999}));
    EXPECT_EQ(std::vector<float>(lastPiece.end() - 3, lastPiece.end()), (std::vector<float>{998, 999, 1000}));

    // Recorded, the two pieces hold exactly the triangles of the whole strip.
    GraphicsRecorder pieces = NewRecorder(), whole = NewRecorder();
    CurrentRecorder = &pieces;
    D3D_PrimitiveBegin(5, -1, nullptr);
    std::vector<VertexLit> all;
    for (int i = 0; i <= 1000; ++i) {
        D3D_Vertex(float(i), 0, 0);
        all.push_back(V(float(i)));
    }
    D3D_PrimitiveEnd();
    CurrentRecorder = nullptr;
    GraphicsRecorder_Record(&whole, 5, int(all.size()), all.data());
    EXPECT_EQ(pieces.triangles.count, 3 * 999);
    EXPECT_EQ(Xs(pieces.triangles), Xs(whole.triangles));
    GraphicsRecorder_Free(&pieces);
    GraphicsRecorder_Free(&whole);
}

TEST_F(Legacy3DTest, LongFanRestartsAtTheCentre) {
    batch_test::Capture capture("legacy3d_fan");
    D3D_PrimitiveBegin(6, -1, nullptr);
    for (int i = 0; i < 2500; ++i) D3D_Vertex(float(i), 0, 0);
    D3D_PrimitiveEnd();
    Graphics_FlushBatch();
    std::vector<int> counts;
    std::vector<std::vector<float>> heads;
    for (const auto& d : capture.Draws()) {
        if (d.layout != kLayoutLit) continue;
        counts.push_back(d.count);
        const auto v = capture.Vertices<VertexLit>(d);
        heads.push_back({v[0].x, v[1].x});
    }
    EXPECT_EQ(counts, (std::vector<int>{1000, 1000, 504}));
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[1], (std::vector<float>{0, 999}));
    EXPECT_EQ(heads[2], (std::vector<float>{0, 1997}));
}

TEST_F(Legacy3DTest, ShapesCountsAndNormals) {
    GraphicsRecorder r = NewRecorder();
    CurrentRecorder = &r;
    // A closed cylinder of 4 steps: fan 6 + strip 10 + fan 6 = 4 + 8 + 4 triangles.
    D3D_DrawCylinder(-1, nullptr, true, 4, 0, 0, 0, 10, 10, 10, 1, 1);
    EXPECT_EQ(r.triangles.count, 3 * 16);
    GraphicsRecorder_Free(&r);
    r = NewRecorder();
    // Steps below 3 act as 3: fan 5 + strip 8 + fan 5.
    D3D_DrawCylinder(-1, nullptr, true, 2, 0, 0, 0, 10, 10, 10, 1, 1);
    EXPECT_EQ(r.triangles.count, 3 * (3 + 6 + 3));
    GraphicsRecorder_Free(&r);
    r = NewRecorder();
    // An ellipsoid of 8 steps has 4 bands of 18-vertex strips.
    D3D_DrawEllipsoid(-1, nullptr, 8, 0, 0, 0, 10, 10, 10, 1, 1);
    EXPECT_EQ(r.triangles.count, 3 * 4 * 16);
    GraphicsRecorder_Free(&r);
    r = NewRecorder();
    D3D_DrawWall(-1, nullptr, 1, 2, 0, 11, 22, 5, 1, 1);
    ASSERT_EQ(r.triangles.count, 6);
    EXPECT_NEAR(r.triangles.vertices[0].nx, 0.8944f, 1e-4);
    EXPECT_NEAR(r.triangles.vertices[0].ny, -0.4472f, 1e-4);
    EXPECT_EQ(r.triangles.vertices[0].nz, 0.0f);
    // A wall of no length draws nothing.
    D3D_DrawWall(-1, nullptr, 1, 2, 0, 1, 2, 5, 1, 1);
    EXPECT_EQ(r.triangles.count, 6);
    // A block is 36 triangle-list vertices.
    D3D_DrawBlock(-1, nullptr, 0, 0, 0, 1, 1, 1, 1, 1);
    EXPECT_EQ(r.triangles.count, 42);
    CurrentRecorder = nullptr;
    GraphicsRecorder_Free(&r);
}

TEST_F(Legacy3DTest, DepthModeAndStackLimits) {
    const bool layerEra = Game_LayerEra;
    Game_LayerEra = false;
    D3D_SetMode(true);
    Graphics_SetDepth(20000);
    EXPECT_EQ(Graphics_GetDepth(), 16000.0f);
    Graphics_SetDepth(-20000);
    EXPECT_EQ(Graphics_GetDepth(), -16000.0f);
    D3D_SetMode(false);
    Graphics_SetDepth(50);
    EXPECT_EQ(Graphics_GetDepth(), 0.0f);
    Game_LayerEra = true;
    Graphics_SetDepth(100);
    EXPECT_EQ(Graphics_GetDepth(), 100.0f);
    Game_LayerEra = layerEra;
    Graphics_SetDepth(0);

    // Switching to the mode already set does not flush.
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
    uint32_t flushes = g_VertexBatch.flushCount;
    D3D_SetMode(true);
    EXPECT_EQ(g_VertexBatch.flushCount, flushes + 1);
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
    flushes = g_VertexBatch.flushCount;
    D3D_SetMode(true);
    EXPECT_EQ(g_VertexBatch.flushCount, flushes);
    D3D_SetMode(false);

    D3D_TransformStackClear();
    EXPECT_TRUE(D3D_TransformStackEmpty());
    for (int i = 0; i < 51; ++i) EXPECT_TRUE(D3D_TransformStackPush()) << i;
    EXPECT_FALSE(D3D_TransformStackPush());
    D3D_TransformStackClear();
    EXPECT_TRUE(D3D_TransformStackEmpty());
    EXPECT_FALSE(D3D_TransformStackPop());

    // The add forms apply after the existing transformation.
    D3D_TransformSetTranslation(10, 0, 0);
    D3D_TransformAddRotationZ(90);
    float x = 1, y = 0, z = 0;
    D3D_TransformVertex(&x, &y, &z);
    EXPECT_NEAR(std::fabs(x), 0.0f, 1e-4);
    EXPECT_NEAR(std::fabs(y), 11.0f, 1e-4);
    D3D_TransformSetIdentity();
}

TEST_F(Legacy3DTest, RecorderListsAndChunks) {
    GraphicsRecorder r = NewRecorder();
    const VertexLit p[5] = {V(0), V(1), V(2), V(3), V(4)};
    GraphicsRecorder_Record(&r, 5, 5, p);
    EXPECT_EQ(Xs(r.triangles), (std::vector<float>{0, 1, 2, 3, 2, 1, 2, 3, 4}));
    GraphicsRecorder_Free(&r);
    r = NewRecorder();
    GraphicsRecorder_Record(&r, 6, 4, p);
    EXPECT_EQ(Xs(r.triangles), (std::vector<float>{0, 1, 2, 0, 2, 3}));
    GraphicsRecorder_Record(&r, 3, 3, p);
    EXPECT_EQ(Xs(r.lines), (std::vector<float>{0, 1, 1, 2}));
    GraphicsRecorder_Record(&r, 5, 2, p);  // too short: nothing
    GraphicsRecorder_Record(&r, 9, 2, p);  // an unknown kind: points
    EXPECT_EQ(r.triangles.count, 6);
    EXPECT_EQ(r.points.count, 2);
    GraphicsRecorder_Free(&r);

    // Two million triangle vertices go up in three chunks.
    r = NewRecorder();
    std::vector<VertexLit> many(2000000, V(0));
    GraphicsRecorder_Record(&r, 4, int(many.size()), many.data());
    GraphicsRecorder_Draw(&r, 0, 0, 0);
    ASSERT_EQ(r.chunkCount, 3);
    EXPECT_EQ(r.chunks[0].count, 999999);
    EXPECT_EQ(r.chunks[1].count, 999999);
    EXPECT_EQ(r.chunks[2].count, 2);
    // Recolouring with the tracked colour still releases the chunks.
    GraphicsRecorder_SetColour(&r, r.trackedColour);
    EXPECT_EQ(r.chunks, nullptr);
    GraphicsRecorder_Free(&r);
}

}  // namespace

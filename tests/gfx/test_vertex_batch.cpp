// The global vertex batch: what merges into one draw, what splits, strip
// joining, growth, and the GL calls a draw makes (recording GL table).
#include <gtest/gtest.h>

#include "foundation/memory_manager.h"
#include "gfx/textures.h"
#include "gl_test_support.h"
#include "test_vertex_batch_support.h"

using batch_test::Capture;
using batch_test::Draw;

namespace {

// Texture records the batch only compares and forwards (GL is not ready, so
// binding them does nothing).
GLTexture* FakeTexture(int n) {
    // The array is static, so a given n yields the same address on each call, and the batch can
    // compare textures by pointer. n must stay within 0 to 3.
    static GLTexture records[4];
    // Gives the record a distinct non-zero GL name, such as 101 for n = 1. Repeating the call
    // writes the same value again.
    records[n].glTexture = GLuint(100 + n);
    return &records[n];
}

// Adds a unit square with its corner at (x, y) as two separate triangles that share the diagonal
// from (0, 0) to (1, 1). Six vertices are needed because a triangle list shares none.
VertexTextured* Quad(GLTexture* texture, float x, float y) {
    auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, texture, kLayoutTextured, 6));
    const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
    // In this struct the position follows the colour, while VertexColour, filled in Strip, starts
    // with it. Mixing up the two orders would still compile, as the fields are plain numbers.
    for (int i = 0; i < 6; ++i) v[i] = {0, 0, 0xFFFFFFFFu, x + corners[i][0], y + corners[i][1], 0};
    return v;
}

// A strip of n vertices whose x values are first, first + 1, ...
void Strip(int n, float first) {
    // Kind 5 is a triangle strip and takes no texture here. The x values act as labels: they show
    // in the captured bytes which vertex was repeated where two strips join.
    auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(5, nullptr, kLayoutColour, n));
    for (int i = 0; i < n; ++i) v[i] = {first + i, 0, 0, 0xFF0000FFu};
}

std::vector<float> Xs(const std::vector<VertexColour>& vs) {
    std::vector<float> out;
    for (const VertexColour& v : vs) out.push_back(v.x);
    return out;
}

// The recorder is a member, so it exists before SetUp resets the back end and is destroyed after
// TearDown. The last flush of a test therefore still runs while the recorder is alive.
class VertexBatchTest : public ::testing::Test {
protected:
    void SetUp() override { batch_test::ResetBackEnd(); }
    void TearDown() override {
        // Flush comes first so that a batch left open by the test is finished before the batch is
        // reset.
        Graphics_FlushBatch();
        Graphics_ResetBatch();
    }
    GLRecorder recorder;
};

}  // namespace

TEST_F(VertexBatchTest, OnceGrownSameTextureQuadsAreOneDrawAndOneProgramBind) {
    GLTexture* texture = FakeTexture(1);
    // The block grows during the early frames, which can split their draws. Clear runs at the
    // start of each frame, so the counts below describe the third frame alone.
    for (int frame = 0; frame < 3; ++frame) {
        // Called before Clear, so the GL call it may make is not counted. The single glUseProgram
        // expected below is then the one made by the draw.
        Shader_UseProgram(0);  // the frame starts with no program in use
        recorder.Clear();
        // Lays the quads out 40 to a row: i = 85 lands at x = 5, y = 2. The texture stays the
        // same, so nothing forces a split.
        for (int i = 0; i < 1000; ++i) Quad(texture, float(i % 40), float(i / 40));
        Graphics_FlushBatch();
        Graphics_ResetBatch();
    }
    EXPECT_EQ(recorder.Count("glDrawArrays"), 1) << recorder.Text();
    // 1000 quads of 6 vertices give 6000, drawn from vertex 0 as triangles (GL mode 4).
    EXPECT_EQ(recorder.Count("glDrawArrays(4, 0, 6000)"), 1);
    EXPECT_EQ(recorder.Count("glUseProgram"), 1);
    // The matrices did not change since the last frame: no re-upload.
    EXPECT_EQ(recorder.Count("glUniformMatrix4fv"), 0);
}

// Joining repeats the last vertex of the first strip and the first vertex of the second, which
// makes triangles without area. The second strip must begin at an even index, or its triangles
// would turn their winding around. With 4 vertices first, 4 + 2 = 6 is even; with 3 first, 3 + 2 =
// 5 is odd, so one more copy brings it to 6.
TEST_F(VertexBatchTest, TriangleStripsJoinWithDegenerateVertices) {
    struct Case {
        const char* name;
        int first, second;
        std::vector<float> xs;  // x of every vertex drawn
    };
    const Case cases[] = {
        {"4 + 4: a, a, b, b", 4, 4, {0, 1, 2, 3, 3, 10, 10, 11, 12, 13}},
        {"3 + 4: a, a, b, b, b; second strip at 6", 3, 4, {0, 1, 2, 2, 10, 10, 10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes room for both strips in one draw. It runs before the capture starts, which keeps
        // its own flushes out of the log.
        batch_test::GrowBatch();
        Capture capture("batch_strips");
        Strip(c.first, 0);
        Strip(c.second, 10);
        Graphics_FlushBatch();
        std::vector<Draw> draws = capture.Draws();
        // A fatal check, since draws[0] is read right after it.
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].kind, 5);
        // Both cases come to 10: 4 + 2 + 4 and 3 + 3 + 4.
        EXPECT_EQ(draws[0].count, 10);
        EXPECT_EQ(Xs(capture.Vertices<VertexColour>(draws[0])), c.xs);
    }
}

TEST_F(VertexBatchTest, WhatSplitsABatch) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. They leave the
        // final flush to the loop below, and counts lists the vertices of the resulting draws in
        // order.
        void (*draw)();
        std::vector<int> counts;
    };
    const Case cases[] = {
        {"line strips never merge",
         [] {
             // The vertices are left unwritten here and in the other cases, because the test
             // compares vertex counts and not contents.
             Graphics_AllocVerts(3, nullptr, kLayoutColour, 4);
             Graphics_AllocVerts(3, nullptr, kLayoutColour, 4);
         },
         {4, 4}},
        {"fans never merge",
         [] {
             Graphics_AllocVerts(6, nullptr, kLayoutColour, 5);
             Graphics_AllocVerts(6, nullptr, kLayoutColour, 5);
         },
         {5, 5}},
        {"triangle lists of one texture merge",
         [] {
             Graphics_AllocVerts(4, FakeTexture(1), kLayoutTextured, 3);
             Graphics_AllocVerts(4, FakeTexture(1), kLayoutTextured, 3);
         },
         {6}},
        {"another texture splits",
         [] {
             Graphics_AllocVerts(4, FakeTexture(1), kLayoutTextured, 3);
             Graphics_AllocVerts(4, FakeTexture(2), kLayoutTextured, 3);
         },
         {3, 3}},
        {"another layout splits",
         [] {
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
             Graphics_AllocVerts(4, nullptr, kLayoutTextured, 3);
         },
         {3, 3}},
        {"a render state change splits",
         [] {
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
             RenderState_Set(RS_ALPHABLENDENABLE, 0);
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
             // Puts blending back on for the cases that follow: SetUp runs once for the whole
             // table, not once per case.
             RenderState_Set(RS_ALPHABLENDENABLE, 1);
         },
         {3, 3}},
        {"a state set and set back changes nothing",
         [] {
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
             RenderState_Set(RS_ALPHABLENDENABLE, 0);
             // The states are compared when the next vertices are requested, so going from 1 to 0
             // and back leaves no difference and the batch grows to 3 + 3 = 6.
             RenderState_Set(RS_ALPHABLENDENABLE, 1);
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
         },
         {6}},
        {"an empty request of a new kind flushes",
         [] {
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
             // Asking for a different kind closes the open triangles even though no vertices are
             // wanted. The empty batch itself leaves no draw, so the log holds 3 and 3, without a
             // 0 between them.
             Graphics_AllocVerts(2, nullptr, kLayoutColour, 0);
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
         },
         {3, 3}},
        {"a strip given back entirely leaves no join behind",
         [] {
             Graphics_AllocVerts(5, nullptr, kLayoutColour, 4);
             Graphics_AllocVerts(5, nullptr, kLayoutColour, 4);
             // The joined batch holds 4 + 2 + 4 vertices at this point. Giving back 4 must also
             // take away the 2 joining ones, otherwise 6 would be drawn.
             Graphics_ReturnVerts(4);
         },
         {4}},
        {"an empty strip after another adds no join",
         [] {
             Graphics_AllocVerts(5, nullptr, kLayoutColour, 3);
             Graphics_AllocVerts(5, nullptr, kLayoutColour, 0);
         },
         {3}},
        {"given-back vertices are not drawn",
         [] {
             Graphics_AllocVerts(4, nullptr, kLayoutColour, 6);
             Graphics_ReturnVerts(2);
         },
         {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture("batch_splits");
        c.draw();
        // Closes the last batch while the capture is still active; without it the final draw would
        // be missing from the counts.
        Graphics_FlushBatch();
        std::vector<int> counts;
        for (const Draw& d : capture.Draws()) counts.push_back(d.count);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(VertexBatchTest, TheOpenBatchIsDrawnWithTheStatesItStartedUnder) {
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
    RenderState_Set(RS_ALPHABLENDENABLE, 0);
    // Drops the calls made so far, so the list begins with what the second request triggers.
    recorder.Clear();
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 3);
    Graphics_FlushBatch();
    const std::vector<std::string>& calls = recorder.Calls();
    std::vector<std::string> order;
    for (const std::string& c : calls) {
        // rfind with position 0 tests for a prefix, which accepts a draw with whatever arguments.
        // 3042 is GL_BLEND, so its disabling must fall between the two draws: the first batch was
        // opened with blending on.
        if (c.rfind("glDrawArrays", 0) == 0 || c == "glDisable(3042)") order.push_back(c);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"glDrawArrays(4, 0, 3)", "glDisable(3042)", "glDrawArrays(4, 0, 3)"}));
    RenderState_Set(RS_ALPHABLENDENABLE, 1);
}

TEST_F(VertexBatchTest, GrowthKeepsRoomForABatchOfTheSameSize) {
    // The block only grows; start this test from none.
    MemoryManager::Free(g_VertexBatch.memory);
    // The pointer and both capacities are cleared together, so the batch neither uses the freed
    // block nor believes it still has room.
    g_VertexBatch.memory = nullptr;
    g_VertexBatch.capacityBytes = 0;
    g_VertexBatch.capacityVerts = 0;
    // First request: nothing open, the block grows to the next power of two.
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 100);
    EXPECT_EQ(g_VertexBatch.capacityBytes, 2048u);  // 1600 bytes
    // 2048 bytes divided by 16 bytes a vertex.
    EXPECT_EQ(g_VertexBatch.capacityVerts, 128);
    // 100 + 20 fits within the 3-vertex margin: no flush, no growth.
    uint32_t flushes = g_VertexBatch.flushCount;
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 20);
    EXPECT_EQ(g_VertexBatch.flushCount, flushes);
    EXPECT_EQ(g_VertexBatch.count, 120);
    // 120 + 6 > 128 - 3 flushes; the block grows so that 126 vertices and the
    // margin fit next time: (120 + 3 + 6) x 16 = 2064 bytes.
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 6);
    EXPECT_EQ(g_VertexBatch.flushCount, flushes + 1);
    EXPECT_EQ(g_VertexBatch.count, 6);
    // 2064 is just over 2048, so rounding up to a power of two doubles the block.
    EXPECT_EQ(g_VertexBatch.capacityBytes, 4096u);
    // Past 16384 vertices nothing is carried: the block is sized for the request.
    Graphics_ResetBatch();
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 16000);
    // 16000 + 1000 = 17000 is over the limit. Had the earlier vertices been counted in, about
    // 272000 bytes would have been needed and the block would have doubled to 524288.
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 1000);
    EXPECT_EQ(g_VertexBatch.count, 1000);
    EXPECT_EQ(g_VertexBatch.capacityBytes, 262144u);  // 16000 x 16 rounded up
}

TEST_F(VertexBatchTest, DrawBindsAttributesOfTheLayoutAndDisablesThemAfter) {
    // Discards the GL calls of the set-up, which could otherwise add to the counts.
    recorder.Clear();
    Graphics_AllocVerts(4, nullptr, kLayoutTextured, 3);
    Graphics_FlushBatch();
    // Under the recorder every attribute location is 0; three pointers with
    // the textured layout's stride and one enable and disable each.
    EXPECT_EQ(recorder.Count("glVertexAttribPointer(0, 3, 5126, 0, 24"), 1) << recorder.Text();
    // The colour is four unsigned bytes (5121) with normalising on. With three floats (5126) for
    // the position and two for the texture coordinates, the stride is 12 + 4 + 8 = 24.
    EXPECT_EQ(recorder.Count("glVertexAttribPointer(0, 4, 5121, 1, 24"), 1);
    EXPECT_EQ(recorder.Count("glVertexAttribPointer(0, 2, 5126, 0, 24"), 1);
    EXPECT_EQ(recorder.Count("glEnableVertexAttribArray"), 3);
    EXPECT_EQ(recorder.Count("glDisableVertexAttribArray"), 3);
}

TEST_F(VertexBatchTest, AnUnknownCustomFormatDrawsNothing) {
    Capture capture("batch_custom");
    // No format 77 is registered in this test. The request is still accepted, and the unknown
    // format has its effect at the flush, which logs no draw.
    Graphics_AllocVerts(4, nullptr, kCustomFormatBit | 77, 3);
    Graphics_FlushBatch();
    EXPECT_TRUE(capture.Draws().empty());
}

TEST_F(VertexBatchTest, ADestroyedTextureIsForgotten) {
    Graphics_AllocVerts(4, FakeTexture(3), kLayoutTextured, 3);
    // FakeTexture returns the same record as in the line above, so this is the very pointer held
    // by the open batch.
    Graphics_BatchForgetTexture(FakeTexture(3));
    EXPECT_EQ(g_VertexBatch.texture, nullptr);
    Graphics_ResetBatch();
}

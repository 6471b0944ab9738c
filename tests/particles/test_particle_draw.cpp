// Drawing particles on a real GL context (Mesa under Xvfb), read through the
// test capture: the six vertices of a shape quad with its texture
// coordinates and colour, rotation, alpha clamping, the drawing orders, the
// blend switches and the reset, the particles that end a call, and the depth
// queries of rooms without layers.
#include <cmath>
#include <vector>

#include "assets/sprite.h"
#include "gfx/device.h"
#include "gfx/texture_page_entry.h"
#include "gfx/gfx.h"
#include "gfx/gl_test_support.h"
#include "gfx/render_state.h"
#include "gfx/test_vertex_batch_support.h"
#include "particle_test_support.h"

using batch_test::Capture;
using batch_test::Draw;

namespace {

// Draws a particle system into a small GL context and checks the vertices, textures and blend
// state that reach the back end. SetUp prepares the graphics state and particle textures, then
// makes one persistent system and one type that the tests share. Add() places particles, whose
// fields a test may then overwrite, and DrawAll() draws the system under a capture and returns the
// vertices grouped by draw. Vertices wait in a batch, so a flush has to come between drawing and
// reading. TearDown releases the graphics objects while the context member still exists.
class Drawing : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // A fatal failure here ends SetUp and keeps the test body from running, though TearDown
        // still runs.
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        batch_test::ResetBackEnd();
        batch_test::GrowBatch();
        batch_test::SetPixelSpace(64, 64);
        Graphics_IndexBuiltinImages(Graphics_BuiltinImages);
        Part_CreateTextures();
        system = ParticleSystem_Create(-1, true);
        type = ParticleType_Create();
    }
    void TearDown() override {
        // Pending vertices go out before the textures they use are freed.
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        ParticleDraw_FreeTextures();
        Shader_FreeTable();
        Shader_ResetDefaults();
        g_GraphicsDevice.glReady = false;
        ParticleTest::TearDown();
    }
    // Draws the system and returns the vertices of every draw it made.
    std::vector<std::vector<VertexTextured>> DrawAll(const char* name) {
        // The capture has to be in place before the drawing starts, and the flush below pushes out
        // the last batch so that it is recorded too.
        Capture capture(name);
        ParticleSystem_Draw(system);
        Graphics_FlushBatch();
        std::vector<std::vector<VertexTextured>> out;
        for (const Draw& d : capture.Draws()) {
            EXPECT_EQ(d.kind, 4);
            EXPECT_EQ(d.layout, kLayoutTextured);
            out.push_back(capture.Vertices<VertexTextured>(d));
        }
        return out;
    }
    // New particles go to the end of the array, so the last one is returned. Use the reference
    // before creating more particles, as the array may move when it grows.
    Particle& Add(float x, float y) {
        ParticleSystem_Particles_Create(system, type, 1, x, y);
        ParticleSystem* s = System(system);
        return s->particles[s->count - 1];
    }

    GLTestContext context{64, 64};
    int32_t system = -1, type = -1;
};

TEST_F(Drawing, AShapeParticleIsSixVerticesOfATexturedQuad) {
    Particle& p = Add(10.7f, 20.2f);
    p.colour = 0x123456;
    p.alpha = 0.5f;
    const auto draws = DrawAll("quad");
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 6u);
    // The centre truncated to (10, 20); corners 32 pixels away at size 1.
    const float want[6][4] = {{-22, -12, 0, 0}, {42, -12, 1, 0}, {42, 52, 1, 1},
                              {42, 52, 1, 1},   {-22, 52, 0, 1}, {-22, -12, 0, 0}};
    // Two triangles share the diagonal from top left to bottom right. With the centre at (10, 20)
    // the left edge is 10 - 32 = -22 and the bottom edge 20 + 32 = 52.
    for (int k = 0; k < 6; ++k) {
        const VertexTextured& v = draws[0][k];
        EXPECT_EQ(v.x, want[k][0]) << k;
        EXPECT_EQ(v.y, want[k][1]) << k;
        EXPECT_EQ(v.u, want[k][2]) << k;
        EXPECT_EQ(v.v, want[k][3]) << k;
        // Alpha sits in the top byte: 0.5 * 255 = 127.5, truncated to 127.
        EXPECT_EQ(v.colour, 127u << 24 | 0x123456u) << k;
    }
}

TEST_F(Drawing, AlphaIsClampedAndTinyAnglesStayAxisAligned) {
    struct Case {
        const char* name;
        float angle, alpha;
        bool rotated;
        uint32_t a;
    } cases[] = {{"0.00005 degrees", 0.00005f, 1.2f, false, 255},
                 {"0.001 degrees", 0.001f, -0.1f, true, 0},
                 {"90 degrees", 90.0f, 0.25f, true, 63}};
    // The particle of the last case, at 90 degrees, stays in the system and is drawn once more
    // after the loop.
    for (const Case& c : cases) {
        ParticleSystem_ClearParticles(system);
        Particle& p = Add(0, 0);
        p.angle = c.angle;
        p.alpha = c.alpha;
        const auto draws = DrawAll("angles");
        ASSERT_EQ(draws.size(), 1u) << c.name;
        EXPECT_EQ(draws[0][0].colour >> 24, c.a) << c.name;
        // The comparison is exact on purpose. Turning by 0.00005 degrees would move a corner by
        // about 0.00003, which a float near 32 can still show, so an exact -32 means the rotation
        // was skipped.
        EXPECT_EQ(draws[0][0].x != -32.0f || draws[0][0].y != -32.0f, c.rotated) << c.name;
    }
    // At 90 degrees the top-left corner goes to (-32, 32).
    EXPECT_NEAR(DrawAll("ninety")[0][0].x, -32.0f, 1e-4f);
}

TEST_F(Drawing, NewestFirstDrawsFromTheLastIndexDown) {
    for (int i = 0; i < 10; ++i) Add(100.0f * i, 0);
    ParticleSystem_DrawOrder(system, false);
    std::vector<VertexTextured> all;
    // Joining the draws makes the check independent of how the batch was split.
    for (const auto& d : DrawAll("order")) all.insert(all.end(), d.begin(), d.end());
    ASSERT_EQ(all.size(), 60u);
    // Vertex 6 * i is the left corner of the quad drawn as number i. The first quad is the newest
    // particle, at 900 - 32 = 868.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(all[6 * i].x, 100.0f * (9 - i) - 32.0f) << i;
}

TEST_F(Drawing, AdditiveParticlesSwitchTheBlendAndTheCallResetsIt) {
    const int32_t additive = ParticleType_Create();
    ParticleType_Blend(additive, true);
    ParticleSystem_Particles_Create(system, type, 1, 0, 0);
    ParticleSystem_Particles_Create(system, additive, 2, 0, 0);
    ParticleSystem_Particles_Create(system, type, 1, 0, 0);
    // A blend change breaks the batch: normal, additive pair, normal.
    const auto draws = DrawAll("blend");
    // The two additive particles are neighbours and share one draw of 12 vertices; the normal ones
    // on either side cannot join them.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].size(), 6u);
    EXPECT_EQ(draws[1].size(), 12u);
    EXPECT_EQ(draws[2].size(), 6u);
    EXPECT_EQ(RenderState_Get(RS_DESTBLEND), 6u);
    // Blending the game set stays for normal particles, and is normal after.
    ParticleSystem_ClearParticles(system);
    ParticleSystem_Particles_Create(system, type, 2, 0, 0);
    Graphics_SetBlendMode(1);
    EXPECT_EQ(DrawAll("game blend").size(), 1u);
    EXPECT_EQ(RenderState_Get(RS_DESTBLEND), 6u);
}

// Each case puts one odd particle between two normal ones. If it ends the call, only the first
// quad of 6 vertices appears; if it is merely skipped, the third particle is drawn as well, giving
// 12.
TEST_F(Drawing, SomeParticlesEndTheCall) {
    const int32_t bad = ParticleType_Create();
    ParticleType_Shape(bad, 20);
    const int32_t gone = ParticleType_Create();
    struct Case {
        const char* name;
        int32_t middle;
        int32_t life;
        size_t vertices;
    } cases[] = {{"shape outside 0-13", bad, 100, 6},
                 {"life below 1", type, 0, 6},
                 {"missing type is skipped", gone, 100, 12}};
    const int32_t additive = ParticleType_Create();
    ParticleType_Blend(additive, true);
    // Destroyed only after the last type has been created, so its index cannot be handed out again
    // before the cases use it.
    ParticleType_Destroy(gone);
    for (const Case& c : cases) {
        ParticleSystem_ClearParticles(system);
        ParticleSystem_Particles_Create(system, type, 1, 0, 0);
        Particle& p = Add(0, 0);
        p.type = c.middle;
        p.life = c.life;
        ParticleSystem_Particles_Create(system, type, 1, 0, 0);
        size_t vertices = 0;
        for (const auto& d : DrawAll("stops")) vertices += d.size();
        EXPECT_EQ(vertices, c.vertices) << c.name;
    }
    // Stopping early still leaves normal blending.
    ParticleSystem_ClearParticles(system);
    ParticleSystem_Particles_Create(system, additive, 1, 0, 0);
    ParticleSystem_Particles_Create(system, bad, 1, 0, 0);
    DrawAll("stop additive");
    EXPECT_EQ(RenderState_Get(RS_DESTBLEND), 6u);
}

TEST_F(Drawing, SpriteParticlesPickTheirFrameByAge) {
    Graphics_SetViewArea(0, 0, 64, 64, 0);
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    // Each frame gets a texture of its own, so the texture of a draw tells which frame was picked.
    const int16_t t0 = int16_t(Texture_CreateFromPixels(16, 16, white.data(), int(white.size())));
    const int16_t t1 = int16_t(Texture_CreateFromPixels(16, 16, white.data(), int(white.size())));
    // The sprite keeps pointers to these entries and does not own them, so they are static and
    // outlive the test body.
    static TexturePageEntry entries[2];
    entries[0] = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, t0};
    entries[1] = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, t1};
    static const TexturePageEntry* frames[2] = {&entries[0], &entries[1]};
    CSprite* sprite = Sprite_Data(Sprite_AddEmpty());
    ASSERT_NE(sprite, nullptr);
    sprite->m_pageEntries = frames;
    sprite->m_pageEntriesOwned = false;
    sprite->m_numFrames = 2;
    sprite->m_width = sprite->m_height = 16;
    sprite->m_xOrigin = sprite->m_yOrigin = 8;
    sprite->m_boundingRadius = 12;
    // The empty sprite was just added at the end of the table, so its index is the last one.
    const int32_t index = Sprite_Count() - 1;
    // With two frames, ages 0, 1, 2 pick frames 0, 1, 0. Stretched over a life of 100, age 10
    // gives 0.2, age 60 gives 1.2 and age 40 gives 0.8, so again frames 0, 1, 0.
    struct Case {
        const char* name;
        bool animate, stretch;
        int32_t ages[3];
        bool sameAsFirst[2];  // the second and third particle's frame equals the first's
    } cases[] = {{"animated: age picks the frame", true, false, {0, 1, 2}, {false, true}},
                 {"stretched over life 100", true, true, {10, 60, 40}, {false, true}},
                 {"still", false, false, {0, 1, 2}, {true, true}}};
    for (const Case& c : cases) {
        ParticleType_Sprite(type, index, c.animate, c.stretch, false);
        ParticleSystem_ClearParticles(system);
        for (int i = 0; i < 3; ++i) Add(20.0f * i + 10, 10).life = 100;
        for (int i = 0; i < 3; ++i) System(system)->particles[i].age = c.ages[i];
        Capture capture("sprites");
        ParticleSystem_Draw(system);
        Graphics_FlushBatch();
        std::vector<unsigned> textures;
        // Neighbouring quads with the same texture may share a draw, so each draw counts once for
        // every six vertices.
        for (const Draw& d : capture.Draws())
            for (int k = 0; k < d.count / 6; ++k) textures.push_back(d.texture);
        ASSERT_EQ(textures.size(), 3u) << c.name;
        EXPECT_EQ(textures[1] == textures[0], c.sameAsFirst[0]) << c.name;
        EXPECT_EQ(textures[2] == textures[0], c.sameAsFirst[1]) << c.name;
    }
    // A sprite without frames ends the call.
    sprite->m_numFrames = 0;
    EXPECT_TRUE(DrawAll("no frames").empty());
    sprite->m_numFrames = 2;
}

TEST_F(Drawing, DepthQueriesAndTheAutomaticFlag) {
    // The fixture's system holds no particles, yet its depth of 0 counts.
    EXPECT_EQ(ParticleSystem_MaxDrawDepth(), 0.0f);
    ParticleSystem_Destroy(system);
    // With no system left, -1e9 stands for "no depth".
    EXPECT_EQ(ParticleSystem_MaxDrawDepth(), -1e9f);
    EXPECT_EQ(ParticleSystem_NextDrawDepth(100), -1e9f);
    const float depths[] = {100, 50, -20};
    int32_t systems[3];
    for (int i = 0; i < 3; ++i) {
        systems[i] = ParticleSystem_Create(-1, true);
        ParticleSystem_Depth(systems[i], depths[i]);
        ParticleSystem_Particles_Create(systems[i], type, 1, 0, 0);
    }
    // Were this system counted, its depth of 500 would be the maximum; with automatic drawing off,
    // the queries and DrawIfAutomatic pass over it.
    const int32_t hidden = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(hidden, 500);
    ParticleSystem_AutomaticDraw(hidden, false);
    ParticleSystem_Particles_Create(hidden, type, 1, 0, 0);
    EXPECT_EQ(ParticleSystem_MaxDrawDepth(), 100.0f);
    // The next depth is the largest one strictly below the argument, so starting at the maximum
    // and repeating the query visits 100, 50 and -20 and then ends at -1e9.
    EXPECT_EQ(ParticleSystem_NextDrawDepth(100), 50.0f);
    EXPECT_EQ(ParticleSystem_NextDrawDepth(50), -20.0f);
    EXPECT_EQ(ParticleSystem_NextDrawDepth(-20), -1e9f);
    Capture capture("depth");
    // Depths match within a small tolerance: 50.005 still draws the system at 50, and that one
    // quad is all the capture sees.
    ParticleSystem_DrawAtDepth(50.005f);
    ParticleSystem_DrawIfAutomatic(hidden);
    Graphics_FlushBatch();
    ASSERT_EQ(capture.Draws().size(), 1u);
    EXPECT_EQ(capture.Draws()[0].count, 6);
}

}  // namespace

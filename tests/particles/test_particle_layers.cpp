// Particle systems on layers: creation on a depth-0 dynamic layer or on a
// given layer, the deferred depth change (queued once, truncated depth),
// moves with part_system_layer, detaching at room end (named layers kept for
// persistent systems, others destroyed) and re-attaching at room start; and
// outside layer mode no element or layer at all.
#include <cstring>

#include "foundation/timing.h"

#include "particle_test_support.h"

namespace {

class Layers : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        Game_LayerEra = true;
        MakeRoom();
    }
    // The layer holding the system, or null.
    CLayer* LayerOf(int32_t system) {
        const int32_t id = ParticleSystem_GetLayer(system);
        return id == -1 ? nullptr : Room_GetLayerFromID(room, id);
    }
    // Ends the current room (keeping its record for the test to free) and
    // starts a new one with the named layers.
    void ChangeRoom(const std::vector<std::pair<const char*, int32_t>>& layers) {
        ParticleSystem_RoomEnd();
        CLayerManager::RemoveAllLayers(room);
        delete room;
        room = new CRoom();
        Run_CurrentRoom = room;
        for (const auto& l : layers) CLayerManager::AddLayer(room, l.second, l.first);
        ParticleSystem_RoomStart();
    }
};

TEST_F(Layers, ANewSystemSitsOnADynamicLayerAtDepthZero) {
    const int32_t s = ParticleSystem_Create(-1, true);
    CLayer* layer = LayerOf(s);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->m_dynamic);
    EXPECT_EQ(layer->m_depth, 0);
    CLayer* named = CLayerManager::AddLayer(room, 250, "fx");
    const int32_t t = ParticleSystem_Create(named->m_id, false);
    EXPECT_EQ(LayerOf(t), named);
    EXPECT_EQ(System(t)->depth, 250.0f);
    EXPECT_TRUE(System(t)->notPersistent);
    EXPECT_EQ(ParticleSystem_Create(named->m_id + 100, true), -1);
    EXPECT_EQ(ParticleSystem_Count(), 2);
    // A cleared system is on no layer.
    ParticleSystem_Clear(t);
    EXPECT_EQ(ParticleSystem_GetLayer(t), -1);
    EXPECT_EQ(named->m_count, 0);
}

TEST_F(Layers, DepthChangesWaitForTheDeferredPass) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(s, 300);
    ParticleSystem_Depth(s, 300);
    ParticleSystem_Depth(t, -12.7f);
    EXPECT_EQ(LayerOf(s)->m_depth, 0);
    ParticleSystem_ApplyDepthChanges();
    ASSERT_NE(LayerOf(s), nullptr);
    EXPECT_EQ(LayerOf(s)->m_depth, 300);
    EXPECT_TRUE(LayerOf(s)->m_dynamic);
    EXPECT_EQ(LayerOf(s)->m_count, 1);  // queued once: one element
    EXPECT_EQ(LayerOf(t)->m_depth, -12);
}

TEST_F(Layers, SetLayerMovesOrDetaches) {
    const int32_t s = ParticleSystem_Create(-1, true);
    CLayer* named = CLayerManager::AddLayer(room, 40, "smoke");
    ParticleSystem_SetLayer(s, named->m_id);
    EXPECT_EQ(LayerOf(s), named);
    EXPECT_EQ(System(s)->depth, 40.0f);
    ParticleSystem_SetLayer(s, 987654);
    EXPECT_EQ(ParticleSystem_GetLayer(s), -1);
    EXPECT_EQ(named->m_count, 0);
}

TEST_F(Layers, RoomChangesKeepPersistentSystemsOnTheirNamedLayers) {
    const int32_t onNamed = ParticleSystem_Create(-1, true);
    const int32_t onMissing = ParticleSystem_Create(-1, true);
    const int32_t dynamic = ParticleSystem_Create(-1, true);
    CLayer* fx = CLayerManager::AddLayer(room, 70, "fx");
    CLayer* rain = CLayerManager::AddLayer(room, 90, "Rain");
    ParticleSystem_SetLayer(onNamed, fx->m_id);
    ParticleSystem_SetLayer(onMissing, rain->m_id);
    ParticleSystem_Depth(dynamic, 55);
    ParticleSystem_ApplyDepthChanges();
    const int32_t temporary = ParticleSystem_Create(fx->m_id, false);
    ChangeRoom({{"FX", 10}});
    // Found by name without regard to case, made at the system's depth when missing.
    ASSERT_NE(LayerOf(onNamed), nullptr);
    EXPECT_STREQ(LayerOf(onNamed)->m_name, "FX");
    ASSERT_NE(LayerOf(onMissing), nullptr);
    EXPECT_STREQ(LayerOf(onMissing)->m_name, "Rain");
    EXPECT_EQ(LayerOf(onMissing)->m_depth, 90);
    ASSERT_NE(LayerOf(dynamic), nullptr);
    EXPECT_TRUE(LayerOf(dynamic)->m_dynamic);
    EXPECT_EQ(LayerOf(dynamic)->m_depth, 55);
    EXPECT_FALSE(ParticleSystem_Exists(temporary));
    EXPECT_EQ(ParticleSystem_Create(-1, true), temporary);
}

TEST_F(Layers, EffectSystemsMoveToTheirDepthsAndTakeTheFrameRate) {
    Game_FrameTimer.SetFPS(60);
    Run_Fps = 60;
    EXPECT_FLOAT_EQ(Effect_RateFactor(), 0.5f);
    Effect_Create(true, 12, 0, 0, 0, 0);
    ParticleSystem_ApplyDepthChanges();
    ASSERT_NE(LayerOf(Effect_BelowSystem()), nullptr);
    EXPECT_EQ(LayerOf(Effect_BelowSystem())->m_depth, 50);
    EXPECT_EQ(LayerOf(Effect_AboveSystem())->m_depth, -15000);
    Game_FrameTimer.SetFPS(0);
}

TEST(ParticleLayersOff, DepthOnlyReordersWithoutLayers) {
    Game_LayerEra = false;
    Particle_InitTables();
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(s, 300);
    ParticleSystem_ApplyDepthChanges();
    EXPECT_EQ(Particle_GetSystem(s)->layerElement, -1);
    Particle_InitTables();
}

}  // namespace

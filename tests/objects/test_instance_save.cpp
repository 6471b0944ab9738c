// An instance's record in a saved game: written and read back field by
// field; the rules of reading (on-layer bit, persistent, clamped path
// positions, the object's own bits) and records cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/buffer.h"
#include "foundation/console.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "script/variable_names.h"
#include "world_support.h"

namespace {

class InstanceSave : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        TestObjects_Add(0);
        TestObjects_Add(1);
    }
    void TearDown() override {
        for (CInstance* i : made) delete i;
        Object_FreeAll();
    }
    CInstance* Make(int32_t object) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), object, false, 0, 0);
        made.push_back(i);
        return i;
    }
    std::vector<CInstance*> made;
};

// The bytes written, as a save file would hold them.
std::vector<uint8_t> Saved(CInstance* instance) {
    IBuffer buffer(64, BUFFER_GROW, 1);
    instance->SaveToBuffer(&buffer);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.cursor);
}

bool Load(CInstance* into, std::vector<uint8_t> bytes) {
    bytes.push_back(0);  // never an empty buffer
    IBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size() - 1), BUFFER_FIXED, 1, false);
    return into->LoadFromBuffer(&buffer, false);
}

TEST_F(InstanceSave, FieldsRoundTrip) {
    CInstance* a = Make(1);
    a->i_imageIndex = 2.5f;
    a->i_imageBlend = 0x00ff8040;
    a->i_x = 12.25f;
    a->i_vspeed = -3.5f;
    a->i_alarms[11] = 9;
    a->i_depth = -100;
    a->i_layerId = 7;
    a->i_flags |= INSTANCE_PERSISTENT;
    CInstanceMotion* m = a->GetMotion();
    m->path_index = 4;
    m->path_position = 0.75f;
    m->timeline_speed = 2;
    const std::vector<uint8_t> bytes = Saved(a);

    CInstance* b = Make(0);
    ASSERT_TRUE(Load(b, bytes));
    EXPECT_EQ(b->i_id, a->i_id);
    EXPECT_EQ(b->i_objectIndex, 1);
    EXPECT_EQ(b->i_imageIndex, 2.5f);
    EXPECT_EQ(b->i_imageBlend, 0x00ff8040u);
    EXPECT_EQ(b->i_x, 12.25f);
    EXPECT_EQ(b->i_vspeed, -3.5f);
    EXPECT_EQ(b->i_alarms[11], 9);
    EXPECT_EQ(b->i_depth, -100.0f);
    EXPECT_EQ(b->i_layerId, 7);
    EXPECT_TRUE(b->i_flags & INSTANCE_PERSISTENT);
    ASSERT_NE(b->i_motion, nullptr);
    EXPECT_EQ(b->i_motion->path_index, 4);
    EXPECT_EQ(b->i_motion->path_position, 0.75f);
    EXPECT_EQ(b->i_motion->timeline_speed, 2.0f);
    // The record is the same when written again.
    EXPECT_EQ(Saved(b), bytes);
}

TEST_F(InstanceSave, ReadingRules) {
    CInstance* plain = Make(0);
    const std::vector<uint8_t> noMotion = Saved(plain);
    CInstance* withMotion = Make(0);
    withMotion->GetMotion()->path_position = 1.5f;  // set directly: beyond the setter's clamp
    const std::vector<uint8_t> moving = Saved(withMotion);
    EXPECT_EQ(moving.size(), noMotion.size() + 13 * 4) << "a motion record adds its 13 fields";

    CInstance* b = Make(0);
    b->i_flags |= INSTANCE_ON_LAYER;
    ASSERT_TRUE(Load(b, moving));
    EXPECT_EQ(b->i_motion->path_position, 1.0f);
    EXPECT_TRUE(b->i_flags & INSTANCE_ON_LAYER) << "the on-layer bit is the instance's own";
    EXPECT_FALSE(b->i_flags & INSTANCE_PERSISTENT);

    // A record cut short anywhere reports it.
    for (size_t cut : {size_t(0), size_t(3), size_t(40), moving.size() - 1}) {
        CInstance* c = Make(0);
        EXPECT_FALSE(Load(c, std::vector<uint8_t>(moving.begin(), moving.begin() + cut))) << cut;
    }

    // Cut before its variable count, a record says nothing of a variable
    // mismatch: no count was read. (At least 2 slots are declared; the
    // count stands before them.)
    Variable_InitTables(0, 5);
    const std::vector<uint8_t> five = Saved(Make(0));
    const size_t slotBytes = (five.size() - noMotion.size()) / 3;
    const size_t countAt = noMotion.size() - 2 * slotBytes - 4;
    tagIConsole* saved = MainConsole;
    TErrStreamConsole capture;
    MainConsole = &capture;
    const bool loaded = Load(Make(0), std::vector<uint8_t>(five.begin(), five.begin() + countAt));
    MainConsole = saved;
    Variable_InitTables(0, 2);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(std::string(capture.Text()).find("mismatch"), std::string::npos) << capture.Text();
}

}  // namespace

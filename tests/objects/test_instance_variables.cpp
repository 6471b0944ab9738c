// The instance built-in variables: their registration order and access, and
// what reading and writing each does to the instance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "data/async_requests.h"
#include "io/io.h"
#include "objects/objects.h"
#include "script/builtin_variables.h"
#include "script/error_capture.h"
#include "script/script.h"
#include "world_support.h"

namespace {

// Drives the script-visible instance variables through their registry table: tests look a name up,
// call the getter or setter stored in its entry, and compare the outcome with fixed values, the
// instance's own fields or the captured error texts. The fixture rebuilds the table for each test
// and owns the instances, while its helpers wrap plain doubles in an RValue. The table, the error
// list, the depth queue and Async_LoadMap are global, so state left behind would reach the next
// test. kNoIndex, the lowest int32, marks an access without an array index; for alarm that lands
// on alarm 0.
constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);

class InstanceVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied before registering, so that entry 0 is the first instance variable; the
        // registration test compares by position and by total count.
        Variable_BuiltIn_Free();
        RegisterInstanceBuiltinVariables();
        TestObjects_Reset();
        CapturedErrors().clear();
    }
    // Instances go first, while the objects they name still exist. The depth queue holds bare
    // pointers to those instances, so it must be emptied before another test counts or follows its
    // items.
    void TearDown() override {
        for (CInstance* i : made) delete i;
        PendingList_Free(&Run_DepthChangedList);
        Object_FreeAll();
        TestSprites_Clear();
        Variable_BuiltIn_Free();
    }
    // The ids run up from 100001 in order of creation, so the first instance of a test is 100001,
    // which the defaults test relies on. The fixture keeps ownership: a test must not delete what
    // it gets.
    CInstance* Make() {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), 0, false, 10, 20);
        made.push_back(i);
        return i;
    }
    // Gives nullptr for an unknown name, so a misspelt one shows up as a failed expectation in the
    // callers and not as an access outside the table.
    static const BuiltinVariable* Entry(const char* name) {
        const int32_t id = Variable_BuiltIn_Find(name);
        return id >= 0 ? &Variable_BuiltIns[id] : nullptr;
    }
    // The result starts unset, so a getter that fails leaves a defined kind behind. The check is
    // EXPECT and not ASSERT because a gtest ASSERT can't be used in a function that returns a
    // value.
    static RValue Read(CInstance* i, const char* name, int32_t index = kNoIndex) {
        RValue r;
        RValue_SetUnset(&r);
        const BuiltinVariable* e = Entry(name);
        EXPECT_TRUE(e && e->getter(i, index, &r)) << name;
        return r;
    }
    // A value of another kind is reported, yet its real field is still returned, so one wrong kind
    // can show up as two failures.
    static double ReadReal(CInstance* i, const char* name, int32_t index = kNoIndex) {
        RValue r = Read(i, name, index);
        EXPECT_EQ(RValue_Kind(&r), VALUE_REAL) << name;
        return r.real;
    }
    // Calls the entry's setter directly and passes the value as a real. False can mean an unknown
    // name, a read-only entry or a setter that refused; tests that need to know which must look at
    // the captured errors.
    static bool Write(CInstance* i, const char* name, double value, int32_t index = kNoIndex) {
        RValue v;
        RValue_SetReal(&v, value);
        const BuiltinVariable* e = Entry(name);
        return e && e->canSet && e->setter(i, index, &v);
    }
    std::vector<CInstance*> made;
};

// The position in this list is the entry's slot number, so a name inserted in the middle shifts
// all that follow it and fails from that point on.
TEST_F(InstanceVariablesTest, RegistersEveryNameInOrderWithItsAccess) {
    // '*' marks a read-only name.
    const char* expected[] = {
        "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed",
        "friction", "gravity", "gravity_direction", "in_collision_tree*", "object_index*", "id*", "alarm", "solid",
        "visible", "persistent", "depth", "bbox_left*", "bbox_right*", "bbox_top*", "bbox_bottom*",
        "sprite_index", "image_index", "image_single", "image_number*", "sprite_width*", "sprite_height*",
        "sprite_xoffset*", "sprite_yoffset*", "image_xscale", "image_yscale", "image_angle", "image_alpha",
        "image_blend", "image_speed", "mask_index", "path_index*", "path_position", "path_positionprevious",
        "path_speed", "path_scale", "path_orientation", "path_endaction", "timeline_index", "timeline_position",
        "timeline_speed", "timeline_running", "timeline_loop", "async_load*", "event_data*", "iap_data*",
        "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
        "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
        "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass*", "phy_inertia*", "phy_com_x*", "phy_com_y*",
        "phy_speed*", "phy_dynamic*", "phy_kinematic*", "phy_sleeping*", "phy_position_xprevious*",
        "phy_position_yprevious*", "phy_collision_points*", "phy_collision_x*", "phy_collision_y*",
        "phy_col_normal_x*", "phy_col_normal_y*", "display_aa*", "delta_time*", "webgl_enabled*", "layer",
    };
    const int32_t n = static_cast<int32_t>(sizeof expected / sizeof expected[0]);
    // Fatal on a mismatch, since the loop below indexes the table up to n and would otherwise run
    // past the registered entries.
    ASSERT_EQ(Variable_BuiltInCount, n);
    for (int32_t i = 0; i < n; ++i) {
        const std::string want = expected[i];
        const BuiltinVariable& e = Variable_BuiltIns[i];
        const std::string got = std::string(e.name) + (e.canSet ? "" : "*");
        EXPECT_EQ(got, want) << "entry " << i;
        EXPECT_NE(e.getter, nullptr) << want;
        // Ties the flag to the pointer: a writable entry has a setter and a read-only one has
        // none, which lets callers test canSet before calling through the pointer.
        EXPECT_EQ(e.canSet, e.setter != nullptr) << want;
    }
}

// One write on a fresh instance (at 10, 20), then one read.
TEST_F(InstanceVariablesTest, WritesConvertAndReadBack) {
    // Sprite 3 with 4 frames, for the image_number row, which selects that sprite and expects to
    // read 4.
    TestSprites_Set(3, 4);
    // The name read may differ from the one written, which is how side effects are caught:
    // image_single 2 is checked once through image_index and once through image_speed. Conversions
    // differ by variable: alarm floors (-0.5 gives -1), sprite_index truncates (3.9 gives 3), and
    // timeline_index and mask_index round with ties to even (2.5 and 1.5 both give 2).
    const struct {
        const char* name;
        const char* write;
        int32_t writeIndex;
        double value;
        const char* read;
        int32_t readIndex;
        double expected;
    } rows[] = {
        {"x is narrowed to a float", "x", kNoIndex, 0.1, "x", kNoIndex, static_cast<double>(0.1f)},
        {"y keeps x", "y", kNoIndex, 5, "x", kNoIndex, 10},
        {"xstart stored", "xstart", kNoIndex, -7.5, "xstart", kNoIndex, -7.5},
        {"direction -90 keeps its sign", "direction", kNoIndex, -90, "direction", kNoIndex, -90},
        {"direction 450 is 90", "direction", kNoIndex, 450, "direction", kNoIndex, 90},
        {"speed gives hspeed at direction 0", "speed", kNoIndex, 4, "hspeed", kNoIndex, 4},
        {"hspeed gives speed", "hspeed", kNoIndex, -3, "speed", kNoIndex, 3},
        {"hspeed gives direction", "hspeed", kNoIndex, -3, "direction", kNoIndex, 180},
        {"vspeed down gives direction 270", "vspeed", kNoIndex, 2, "direction", kNoIndex, 270},
        {"alarm 3 written", "alarm", 3, 9, "alarm", 3, 9},
        {"alarm floors 2.7", "alarm", 1, 2.7, "alarm", 1, 2},
        {"alarm floors -0.5", "alarm", 1, -0.5, "alarm", 1, -1},
        {"alarm 12 writes alarm 0", "alarm", 12, 5, "alarm", 0, 5},
        {"alarm -1 writes alarm 0", "alarm", -1, 6, "alarm", 0, 6},
        {"alarm without index writes alarm 0", "alarm", kNoIndex, 7, "alarm", 0, 7},
        {"alarm 12 reads alarm 0", "alarm", 0, 8, "alarm", 12, 8},
        {"alarm beyond int32 saturates", "alarm", 2, 1e20, "alarm", 2, 2147483647},
        {"alarm NaN is off", "alarm", 2, std::nan(""), "alarm", 2, -1},
        {"timeline_index NaN is none", "timeline_index", kNoIndex, std::nan(""), "timeline_index", kNoIndex, -1},
        {"timeline_index is rounded", "timeline_index", kNoIndex, 2.5, "timeline_index", kNoIndex, 2},
        {"timeline_index makes speed 1", "timeline_index", kNoIndex, 1, "timeline_speed", kNoIndex, 1},
        {"timeline_index makes position 0", "timeline_index", kNoIndex, 1, "timeline_position", kNoIndex, 0},
        {"path_position 1.5 clamps to 1", "path_position", kNoIndex, 1.5, "path_position", kNoIndex, 1},
        {"path_position -2 clamps to 0", "path_position", kNoIndex, -2, "path_position", kNoIndex, 0},
        {"path_positionprevious clamps", "path_positionprevious", kNoIndex, 3, "path_positionprevious", kNoIndex,
         1},
        {"path_endaction is rounded", "path_endaction", kNoIndex, 2.6, "path_endaction", kNoIndex, 3},
        {"path_speed leaves path_index -1", "path_speed", kNoIndex, 2, "path_index", kNoIndex, -1},
        {"image_single -3 sets image speed 1", "image_single", kNoIndex, -3, "image_speed", kNoIndex, 1},
        {"image_single 2 sets image index", "image_single", kNoIndex, 2, "image_index", kNoIndex, 2},
        {"image_single 2 stops the animation", "image_single", kNoIndex, 2, "image_speed", kNoIndex, 0},
        {"image_single reads -1 while animating", "image_speed", kNoIndex, 0.5, "image_single", kNoIndex, -1},
        {"image_index is not wrapped", "image_index", kNoIndex, 17.5, "image_index", kNoIndex, 17.5},
        {"sprite_index truncates", "sprite_index", kNoIndex, 3.9, "sprite_index", kNoIndex, 3},
        {"image_number of the sprite", "sprite_index", kNoIndex, 3, "image_number", kNoIndex, 4},
        {"mask_index is rounded", "mask_index", kNoIndex, 1.5, "mask_index", kNoIndex, 2},
        {"image_blend stored", "image_blend", kNoIndex, 255, "image_blend", kNoIndex, 255},
        {"depth stored", "depth", kNoIndex, -10, "depth", kNoIndex, -10},
        {"layer reads -1 without a layer", "layer", kNoIndex, 4, "layer", kNoIndex, -1},
    };
    for (const auto& row : rows) {
        // A new instance for each row keeps rows independent; otherwise a speed or timeline set by
        // one row would change what the next one reads.
        CInstance* i = Make();
        EXPECT_TRUE(Write(i, row.write, row.value, row.writeIndex)) << row.name;
        EXPECT_DOUBLE_EQ(ReadReal(i, row.read, row.readIndex), row.expected) << row.name;
    }
}

// Each row starts from the opposite state of the flag.
TEST_F(InstanceVariablesTest, FlagWritesConvert) {
    // Two rules are at work, both after rounding with ties to even. visible, persistent and solid
    // ask for nonzero, so -0.6 rounds to -1 and sets. The timeline flags ask for a positive value,
    // so -1 clears, 0.5 rounds to 0 and clears, and 1.5 rounds to 2 and sets.
    const struct {
        const char* name;
        const char* variable;
        double value;
        bool expected;
    } rows[] = {
        {"visible -1 sets (nonzero)", "visible", -1, true},
        {"visible 0.4 clears", "visible", 0.4, false},
        {"visible 0.6 sets", "visible", 0.6, true},
        {"persistent -0.6 sets", "persistent", -0.6, true},
        {"solid 2 sets", "solid", 2, true},
        {"solid 0 clears", "solid", 0, false},
        {"timeline_running -1 clears (positive)", "timeline_running", -1, false},
        {"timeline_running 0.5 clears (ties to even)", "timeline_running", 0.5, false},
        {"timeline_running 1.5 sets", "timeline_running", 1.5, true},
        {"timeline_loop 0.6 sets", "timeline_loop", 0.6, true},
        {"timeline_loop -3 clears", "timeline_loop", -3, false},
    };
    for (const auto& row : rows) {
        CInstance* i = Make();
        // Puts the flag in the opposite state and proves it got there. Without this a setter that
        // did nothing would pass the rows whose expected value is the flag's initial state.
        ASSERT_TRUE(Write(i, row.variable, row.expected ? 0 : 1)) << row.name;
        ASSERT_DOUBLE_EQ(ReadReal(i, row.variable), row.expected ? 0 : 1) << row.name;
        EXPECT_TRUE(Write(i, row.variable, row.value)) << row.name;
        EXPECT_DOUBLE_EQ(ReadReal(i, row.variable), row.expected ? 1 : 0) << row.name;
    }
}

TEST_F(InstanceVariablesTest, FreshInstanceReadsTheDefaults) {
    CInstance* i = Make();
    // Without a motion record the path and timeline getters give fixed values, and these aren't
    // uniform: path_speed is 0 but timeline_speed is -1. Once timeline_index has been written, the
    // same timeline_speed reads 1.
    const struct {
        const char* name;
        double expected;
    } rows[] = {
        {"path_index", -1}, {"path_position", 0}, {"path_speed", 0}, {"timeline_index", -1},
        {"timeline_position", -1}, {"timeline_speed", -1}, {"sprite_width", 0}, {"sprite_yoffset", 0},
        {"image_single", -1}, {"async_load", -1}, {"event_data", -1}, {"iap_data", -1}, {"display_aa", 0},
        {"webgl_enabled", 1}, {"layer", -1}, {"id", 100001}, {"object_index", 0}, {"in_collision_tree", 0},
    };
    for (const auto& row : rows) EXPECT_DOUBLE_EQ(ReadReal(i, row.name), row.expected) << row.name;
    // Several names above live in the motion record, so this shows that their getters answer
    // without allocating one. A getter that created it would make each instance a script looks at
    // larger, in memory and in its saved record.
    EXPECT_EQ(i->i_motion, nullptr) << "reading makes no motion record";
}

// Y grows downwards, so speed 2 at direction 90 (up) is hspeed 0 and vspeed -2. The zero must be
// exact: the tiny remainder a plain cosine of 90 degrees leaves would fail the comparison.
TEST_F(InstanceVariablesTest, SpeedComponentsStayCoupled) {
    CInstance* i = Make();
    ASSERT_TRUE(Write(i, "speed", 2));
    ASSERT_TRUE(Write(i, "direction", 90));
    EXPECT_DOUBLE_EQ(ReadReal(i, "hspeed"), 0);
    EXPECT_DOUBLE_EQ(ReadReal(i, "vspeed"), -2);

    // Writing a component's current value recomputes nothing.
    i->i_direction = 45;
    // The direction planted above disagrees with the components, which give 90, and the box flag
    // is now clear. If the equal write that follows recomputed anything, one of the two would
    // change.
    i->i_flags &= ~INSTANCE_BBOX_DIRTY;
    ASSERT_TRUE(Write(i, "vspeed", -2));
    EXPECT_DOUBLE_EQ(ReadReal(i, "direction"), 45);
    EXPECT_FALSE(i->i_flags & INSTANCE_BBOX_DIRTY);
    // A real change from 0 to 2: with vspeed -2 the direction works out as 45, the same number as
    // planted. The proof of recomputing is therefore the speed, sqrt(4 + 4), together with the
    // dirty flag.
    ASSERT_TRUE(Write(i, "hspeed", 2));
    EXPECT_DOUBLE_EQ(ReadReal(i, "direction"), 45);
    // The root is taken in float and then widened, to match the precision of the stored speed; a
    // double root would differ by more than the comparison allows.
    EXPECT_DOUBLE_EQ(ReadReal(i, "speed"), std::sqrt(8.0f));
    EXPECT_TRUE(i->i_flags & INSTANCE_BBOX_DIRTY);
}

// Sizes and offsets are multiplied by the scale with its sign kept: width 16 * 2 = 32, height 8 *
// -0.5 = -4, x offset 4 * 2 = 8, y offset 2 * -0.5 = -1. A mirrored image thus reports a negative
// size.
TEST_F(InstanceVariablesTest, SpriteSizesScaleWithTheImage) {
    TestSprites_Set(2, 1);
    CSprite* s = Sprite_Data(2);
    s->m_width = 16;
    s->m_height = 8;
    s->m_xOrigin = 4;
    s->m_yOrigin = 2;
    CInstance* i = Make();
    ASSERT_TRUE(Write(i, "sprite_index", 2));
    ASSERT_TRUE(Write(i, "image_xscale", 2));
    ASSERT_TRUE(Write(i, "image_yscale", -0.5));
    EXPECT_DOUBLE_EQ(ReadReal(i, "sprite_width"), 32);
    EXPECT_DOUBLE_EQ(ReadReal(i, "sprite_height"), -4);
    EXPECT_DOUBLE_EQ(ReadReal(i, "sprite_xoffset"), 8);
    EXPECT_DOUBLE_EQ(ReadReal(i, "sprite_yoffset"), -1);
}

TEST_F(InstanceVariablesTest, UntransformedFlagFollowsAlphaAndBlend) {
    CInstance* i = Make();
    // Computes the flag once from the fresh state, so the test starts from a known set bit and
    // each later change can be put down to the write before it.
    i->UpdateUntransformedFlag();
    ASSERT_TRUE(i->i_flags & INSTANCE_UNTRANSFORMED);
    ASSERT_TRUE(Write(i, "image_alpha", 0.5));
    EXPECT_FALSE(i->i_flags & INSTANCE_UNTRANSFORMED);
    ASSERT_TRUE(Write(i, "image_alpha", 1));
    EXPECT_TRUE(i->i_flags & INSTANCE_UNTRANSFORMED);
    // Alpha is back at 1 here, so the blend alone clears the flag. White, 0xFFFFFF, is the blend
    // that leaves colours unchanged and sets it again.
    ASSERT_TRUE(Write(i, "image_blend", 0xFF));
    EXPECT_FALSE(i->i_flags & INSTANCE_UNTRANSFORMED);
    ASSERT_TRUE(Write(i, "image_blend", 0xFFFFFF));
    EXPECT_TRUE(i->i_flags & INSTANCE_UNTRANSFORMED);
}

// The queue keeps the order of first change and holds an instance once however often its depth
// moves: writes of 5 and 7 leave one item, and the depth read afterwards is the last one, 7.
TEST_F(InstanceVariablesTest, DepthChangesQueueTheInstanceOnce) {
    CInstance* i = Make();
    CInstance* other = Make();
    ASSERT_TRUE(Write(i, "depth", 0));  // unchanged: not queued
    EXPECT_EQ(Run_DepthChangedList.count, 0);
    ASSERT_TRUE(Write(i, "depth", 5));
    ASSERT_TRUE(Write(i, "depth", 7));
    ASSERT_TRUE(Write(other, "depth", 1));
    ASSERT_EQ(Run_DepthChangedList.count, 2);
    EXPECT_EQ(Run_DepthChangedList.items[0], i);
    EXPECT_EQ(Run_DepthChangedList.items[1], other);
    EXPECT_DOUBLE_EQ(ReadReal(i, "depth"), 7);
}

// The counterpart of the rows where timeline_index on a fresh instance makes speed 1 and position
// 0. Those are starting values for an instance without timeline state; here speed 3, position 4
// and running are already set and must survive.
TEST_F(InstanceVariablesTest, TimelineIndexLeavesTheRestAlone) {
    CInstance* i = Make();
    ASSERT_TRUE(Write(i, "timeline_speed", 3));
    ASSERT_TRUE(Write(i, "timeline_position", 4));
    ASSERT_TRUE(Write(i, "timeline_running", 1));
    ASSERT_TRUE(Write(i, "timeline_index", 2));
    EXPECT_DOUBLE_EQ(ReadReal(i, "timeline_speed"), 3);
    EXPECT_DOUBLE_EQ(ReadReal(i, "timeline_position"), 4);
    EXPECT_DOUBLE_EQ(ReadReal(i, "timeline_running"), 1);
}

TEST_F(InstanceVariablesTest, LayerWriteStoresAnUnknownIdOffAnyLayer) {
    CInstance* i = Make();
    i->i_flags |= INSTANCE_ON_LAYER;
    // -7.9 truncates to -7, where a floor would give -8. The id is stored although no such layer
    // exists, but the on-layer bit is cleared, and the getter then answers -1 instead of the
    // stored id.
    ASSERT_TRUE(Write(i, "layer", -7.9));
    EXPECT_EQ(i->i_layerId, -7);
    EXPECT_FALSE(i->i_flags & INSTANCE_ON_LAYER);
    EXPECT_DOUBLE_EQ(ReadReal(i, "layer"), -1);
    ASSERT_TRUE(Write(i, "layer", -1e12));
    EXPECT_EQ(i->i_layerId, INT32_MIN) << "saturates";
}

TEST_F(InstanceVariablesTest, AsyncLoadReadsTheDeliveredMap) {
    CInstance* i = Make();
    Async_LoadMap = 12;
    EXPECT_DOUBLE_EQ(ReadReal(i, "async_load"), 12);
    // Also puts the global back to -1: the fixture doesn't reset it, and the defaults test expects
    // async_load to read -1.
    Async_LoadMap = -1;
    EXPECT_DOUBLE_EQ(ReadReal(i, "async_load"), -1);
}

TEST_F(InstanceVariablesTest, PhysicsNamesWithoutPhysics) {
    CInstance* i = Make();
    // Reading without physics succeeds and yields undefined, with no error raised; Read itself
    // fails the test if the getter returns false. Writing, by contrast, is refused with a message.
    for (const char* name : {"phy_mass", "phy_rotation", "phy_position_x", "phy_speed", "phy_collision_points"}) {
        RValue r = Read(i, name);
        EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED) << name;
    }
    // A room without physics is reported before the missing body.
    EXPECT_FALSE(Write(i, "phy_position_x", 50));
    // Fatal unless there is exactly one message, because the next line reads item 0.
    ASSERT_EQ(CapturedErrors().size(), 1u);
    EXPECT_EQ(CapturedErrors()[0], "Can not set any physics properties as physics has not been in this room.");
    CapturedErrors().clear();
    // Damping takes another route than position: in the same room without physics, its message is
    // about the object and not the room.
    EXPECT_FALSE(Write(i, "phy_linear_damping", 1));
    ASSERT_EQ(CapturedErrors().size(), 1u);
    // The object's name stands between the two quotes, so the text is matched in two halves that
    // don't depend on it.
    EXPECT_NE(CapturedErrors()[0].find("Can not set the physics property for object \""), std::string::npos);
    EXPECT_NE(CapturedErrors()[0].find("\", as physics have not been enabled for this object."), std::string::npos);
}

TEST_F(InstanceVariablesTest, ReadOnlyNamesRefuseWritesThroughTheRegistry) {
    CInstance* i = Make();
    for (const char* name : {"id", "object_index", "bbox_left", "image_number", "path_index", "async_load",
                             "delta_time", "in_collision_tree"}) {
        RValue before = Read(i, name);
        RValue v;
        RValue_SetReal(&v, 123);
        // Goes through Variable_SetBySlot because the Write helper tests canSet itself and would
        // return false before the registry's own refusal was reached.
        EXPECT_FALSE(Variable_SetBySlot(i, Variable_BuiltIn_Find(name), kNoIndex, &v)) << name;
        RValue after = Read(i, name);
        EXPECT_EQ(before.real, after.real) << name;
    }
}

}  // namespace

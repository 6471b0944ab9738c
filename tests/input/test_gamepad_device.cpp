// Pad slots: thresholds and dead zones, axis halves read as buttons, buttons
// read as axes, frames moving current values to previous ones, and the
// connection events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamepad_events.h"
#include "input/gamepad_device.h"
#include "input/gamepad_mapping.h"
#include "input/input.h"
#include "foundation/memory_manager.h"
#include "objects/object.h"
#include "objects/objects.h"

namespace {

// Feeds pad slots with arrays of button, axis and hat values, with no event device behind them,
// and checks what the pads then report. Each test starts with four pads of four buttons and two
// axes in the global table, which TearDown deletes again. Update makes the given values current
// and the former ones previous, and presses and releases come from comparing the two. Connection
// changes are seen through TakePadEvents, which also empties the list, so each call shows only
// what was posted since the last.
class Pads : public ::testing::Test {
protected:
    void SetUp() override {
        Object_InitTable();
        Object_BuildEventLists();
        // Drops what earlier tests may have left on the list, since the tests compare it whole.
        TakePadEvents();
        Gamepad_SetCount(4);
        for (int i = 0; i < 4; ++i) Gamepad_Set(i, new GamepadDevice(4, 2));
    }
    void TearDown() override {
        for (int i = 0; i < Gamepad_Count; ++i) {
            delete Gamepad_Get(i);
            // The slot is cleared right after the delete, so the table never keeps a pointer to a
            // freed pad.
            Gamepad_Set(i, nullptr);
        }
        Gamepad_SetCount(0);
        TakePadEvents();
    }
    GamepadDevice& Pad(int i) { return *Gamepad_Get(i); }
    // One frame of values on pad 0.
    void Frame(std::vector<float> buttons, std::vector<float> axes) {
        // Plain pointers carry no length, so the vectors must hold at least as many values as the
        // pad has buttons and axes.
        Pad(0).Update(buttons.data(), axes.data());
    }
};

TEST_F(Pads, ConnectionChangesPostOneEventEachAndDisconnectionClearsValues) {
    Pad(2).SetConnected(true);
    // The state does not change, so no second event is posted.
    Pad(2).SetConnected(true);
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad discovered 2"});
    const float buttons[4] = {1, 1, 1, 1};
    const float axes[2] = {0.5f, -0.5f};
    Pad(2).Update(buttons, axes);
    Pad(2).SetConnected(false);
    EXPECT_EQ(Pad(2).ButtonValue(0), 0.0f);
    EXPECT_EQ(Pad(2).AxisValue(0), 0.0f);
    // Disconnected already: nothing posted, values cleared again.
    Pad(2).Update(buttons, axes);
    Pad(2).SetConnected(false);
    EXPECT_EQ(Pad(2).ButtonValue(1), 0.0f);
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad lost 2"});
}

TEST_F(Pads, APadThatLeftTheTableReportsIndexMinusOne) {
    // Never put in the table, so there is no slot number to report.
    GamepadDevice loose(2, 2);
    loose.SetConnected(true);
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad discovered -1"});
}

TEST_F(Pads, LoseAllAndReportConnectedNameTheConnectedPads) {
    Pad(1).SetConnected(true);
    Pad(3).SetConnected(true);
    // Drops the two events of connecting, so the next list holds only what Gamepad_ReportConnected
    // posts.
    TakePadEvents();
    Gamepad_ReportConnected();
    EXPECT_EQ(TakePadEvents(), (std::vector<std::string>{"gamepad discovered 1", "gamepad discovered 3"}));
    Gamepad_LoseAll();
    EXPECT_EQ(TakePadEvents(), (std::vector<std::string>{"gamepad lost 1", "gamepad lost 3"}));
    EXPECT_FALSE(Pad(1).Connected());
}

TEST_F(Pads, ButtonsAreDownFromTheThresholdAndPressedOrReleasedOnce) {
    Pad(0).SetConnected(true);
    // The threshold starts at 0.5 and counts as down itself: 0.5 is down and 0.49 is not.
    Frame({0.5f, 0.49f, 0, 0}, {0, 0});  // a trigger at half travel is down
    EXPECT_TRUE(Pad(0).ButtonDown(0));
    EXPECT_TRUE(Pad(0).ButtonPressed(0));
    EXPECT_FALSE(Pad(0).ButtonDown(1));
    // From 0.5 to 1 the button is down in both frames, so this is no new press.
    Frame({1, 0, 0, 0}, {0, 0});
    EXPECT_TRUE(Pad(0).ButtonDown(0));
    EXPECT_FALSE(Pad(0).ButtonPressed(0));
    Frame({0, 0, 0, 0}, {0, 0});
    EXPECT_TRUE(Pad(0).ButtonReleased(0));
    EXPECT_FALSE(Pad(0).ButtonPressed(0));
    Frame({0, 0, 0, 0}, {0, 0});
    EXPECT_FALSE(Pad(0).ButtonReleased(0));
    // Out of range or negative ids read false and 0.
    EXPECT_FALSE(Pad(0).ButtonDown(4));
    EXPECT_FALSE(Pad(0).ButtonDown(-1));
    EXPECT_EQ(Pad(0).ButtonValue(99), 0.0f);
    EXPECT_EQ(Pad(0).ButtonCount(), 4);
    Pad(0).SetConnected(false);
    // The pad still has its four buttons, but a disconnected one reports none.
    EXPECT_EQ(Pad(0).ButtonCount(), 0);
}

TEST_F(Pads, DeadZonesScaleAxisValues) {
    // Values past the dead zone are stretched over the rest of the range: (0.6 - 0.2) / (1 - 0.2)
    // = 0.5, with the sign kept. A dead zone of 1 would make that divisor 0, so its two sides are
    // tried as well. The id 32768 is axis 0 inverted.
    const struct {
        const char* name;
        float deadzone, value;
        int32_t id;
        float expected;
    } cases[] = {
        {"0.6 past 0.2", 0.2f, 0.6f, 0, 0.5f},
        {"-0.6 past 0.2", 0.2f, -0.6f, 0, -0.5f},
        {"0.1 inside 0.2", 0.2f, 0.1f, 0, 0.0f},
        {"inverted", 0.2f, 0.6f, 32768, -0.5f},
        {"dead zone 1 below 1", 1.0f, 0.99f, 0, 0.0f},
        {"dead zone 1 at 1", 1.0f, 1.0f, 0, 1.0f},
        {"no dead zone", 0.0f, -0.3f, 0, -0.3f},
        {"index past the count", 0.0f, 0.7f, 2, 0.0f},
        {"negative id", 0.0f, 0.7f, -1, 0.0f},
    };
    for (const auto& c : cases) {
        Pad(0).SetAxisDeadzone(c.deadzone);
        Frame({0, 0, 0, 0}, {c.value, 0});
        EXPECT_FLOAT_EQ(Pad(0).AxisValue(c.id), c.expected) << c.name;
    }
}

TEST_F(Pads, AxisHalvesReadAsButtonsAndButtonsAsAxes) {
    Pad(0).SetAxisDeadzone(0.1f);
    // 4096 asks for an axis read as a button, 8192 picks its negative half, and the low bits give
    // the axis.
    const int32_t negativeHalfOfAxis1 = 4096 + 8192 + 1;
    Frame({0, 0.75f, 0, 0}, {0, -0.8f});
    EXPECT_TRUE(Pad(0).ButtonDown(negativeHalfOfAxis1));
    EXPECT_TRUE(Pad(0).ButtonPressed(negativeHalfOfAxis1));
    // The full 0.8 and not the 0.78 that scaling by the dead zone of 0.1 would give.
    EXPECT_FLOAT_EQ(Pad(0).ButtonValue(negativeHalfOfAxis1), 0.8f);
    EXPECT_FLOAT_EQ(Pad(0).ButtonValue(4096 + 1), 0.0f);  // the positive half
    Frame({0, 0.75f, 0, 0}, {0, 0.8f});
    EXPECT_FLOAT_EQ(Pad(0).ButtonValue(negativeHalfOfAxis1), 0.0f);
    // The axis crossed to the other side, so the negative half fell from 0.8 to 0, which counts as
    // letting go.
    EXPECT_TRUE(Pad(0).ButtonReleased(negativeHalfOfAxis1));
    // Without that bit the id is 4096 + 1, the positive half of axis 1, now at 0.8.
    EXPECT_TRUE(Pad(0).ButtonDown(4096 + 16384 + 1));  // bit 14 is dropped
    EXPECT_FALSE(Pad(0).ButtonDown(4096 + 5));         // no axis 5
    // A button read as an axis ignores the dead zone.
    EXPECT_FLOAT_EQ(Pad(0).AxisValue(4096 + 1), 0.75f);
    // There is no button 9, so the read gives 0.
    EXPECT_FLOAT_EQ(Pad(0).AxisValue(4096 + 9), 0.0f);
}

TEST_F(Pads, CountsResizeKeepingValuesAndHatsFollowFrames) {
    Pad(0).SetConnected(true);
    Frame({1, 0, 1, 0}, {0.25f, 0});
    Pad(0).SetCounts(6, 3, 1);
    EXPECT_EQ(Pad(0).ButtonValue(2), 1.0f);
    // Slots added by growing from four to six start at 0.
    EXPECT_EQ(Pad(0).ButtonValue(5), 0.0f);
    EXPECT_FLOAT_EQ(Pad(0).AxisValue(0), 0.25f);
    // Sized to the new counts, since Update now reads six buttons, three axes and one hat.
    const float buttons[6] = {};
    const float axes[3] = {};
    const int32_t hats[1] = {9};
    Pad(0).Update(buttons, axes, hats);
    EXPECT_EQ(Pad(0).HatValue(0), 9);
    EXPECT_EQ(Pad(0).HatValue(1), 0);
    EXPECT_EQ(Pad(0).HatCount(), 1);
    EXPECT_EQ(Pad(0).AxisCount(), 3);
}

TEST_F(Pads, MappingsAndTheGuidText) {
    EXPECT_EQ(Pad(0).GuidText(), nullptr);
    Pad(0).SetTestMapping("0300,Test,a:b2,");
    ASSERT_NE(Pad(0).Mapping(), nullptr);
    // A test mapping belongs to the pad alone, unlike the record taken from the database further
    // down.
    EXPECT_FALSE(Pad(0).Mapping()->ownedByDatabase);
    // The text is allocated for the caller, who frees it with ZV_FREE.
    char* line = Pad(0).GetMappingString();
    EXPECT_STREQ(line, "0300,Test,platform:linux,a:b2,");
    ZV_FREE(line);
    Pad(0).SetTestMapping("not a mapping");
    // A line that cannot be parsed leaves the pad with no mapping; the earlier one does not stay.
    EXPECT_EQ(Pad(0).Mapping(), nullptr);
    GamepadMapping_Clear();
    GamepadMapping_Push(GamepadMapping_Parse("000102030405060708090a0b0c0d0e0f,Db,b:b1,platform:Linux,"));
    // Written out in hex, these sixteen bytes are the id of the record just pushed, which is how
    // it is found.
    const uint8_t guid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Pad(0).AssignMappingByGuid(guid);
    EXPECT_STREQ(Pad(0).GuidText(), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(Pad(0).Mapping(), GamepadMapping_Head());
    Pad(0).RemoveMapping();  // the database keeps its record
    EXPECT_EQ(Pad(0).Mapping(), nullptr);
    EXPECT_NE(GamepadMapping_Head(), nullptr);
    // Comes after RemoveMapping, so the pad no longer points to a record that is about to go.
    GamepadMapping_Clear();
    // Strengths are held within 0 to 1, so 2 becomes 1 and -1 becomes 0.
    Pad(0).SetVibration(2.0f, -1.0f);
    EXPECT_EQ(Pad(0).VibrationLeft(), 1.0f);
    EXPECT_EQ(Pad(0).VibrationRight(), 0.0f);
}

TEST_F(Pads, OptionsAreFoundByNameIgnoringCaseAndClearedByAReset) {
    // The third argument gives the pad two option slots.
    GamepadDevice pad(2, 2, 2);
    RValue v;
    RValue_SetReal(&v, 3.0);
    EXPECT_FALSE(pad.SetOption("rumble", &v));  // no slot carries the name
    EXPECT_TRUE(pad.AddOption("Rumble", true));
    EXPECT_TRUE(pad.AddOption("label", "left"));
    EXPECT_FALSE(pad.AddOption("third", 1.0)) << "two slots only";
    ASSERT_NE(pad.FindOption("RUMBLE"), nullptr);
    // The option was added as a bool and now holds the number 3.
    EXPECT_TRUE(pad.SetOption("rumble", &v));
    EXPECT_EQ(pad.FindOption("rumble")->value.real, 3.0);
    RValue text;
    RValue_InitString(&text, "right");
    EXPECT_TRUE(pad.SetOption("label", &text));
    // Freed before the option is read back, so the pad must not depend on the caller's value.
    RValue_Free(&text);
    ASSERT_EQ(RValue_Kind(&pad.FindOption("label")->value), VALUE_STRING);
    EXPECT_STREQ(pad.FindOption("label")->value.str->text, "right");
    pad.Reset();
    EXPECT_EQ(pad.FindOption("label"), nullptr);
    // Reset dropped the names but kept the slots, so there is room again.
    EXPECT_TRUE(pad.AddOption("again", int32_t{4}));
    // A pad made without counts has no buttons and no options, yet starts with the usual
    // threshold.
    GamepadDevice empty;
    EXPECT_EQ(empty.FindOption("x"), nullptr);
    EXPECT_EQ(empty.ButtonCount(), 0);
    EXPECT_FLOAT_EQ(empty.ButtonThreshold(), 0.5f);
}

}  // namespace

// The evdev back end through pretend nodes: enumeration and GUIDs, event
// reading (split records, dropped events, codes out of range), the mapped
// and raw frames, and hot-plugging.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_evdev/fake_evdev_io.h"
#include "gamepad_events.h"
#include "input/gamepad_device.h"
#include "input/gamepad_linux.h"
#include "input/gamepad_mapping.h"
#include "foundation/memory_manager.h"
#include "objects/object.h"
#include "objects/objects.h"

namespace {

using fake_evdev::g_nodes;

// The GUID holds four little-endian 16-bit ids, each followed by two zero bytes: bus 3 gives
// 03000000, vendor 0x045e gives 5e040000, product 0x028e gives 8e020000 and version 276 (0x0114)
// gives 14010000.
constexpr const char* kPadGuid = "030000005e0400008e02000014010000";

// A test first fills in nodes, then calls Start(), then Push() and Poll() in turns. The node
// number is also the pad's slot, so node 3 is Pad(3) throughout.
class Evdev : public ::testing::Test {
protected:
    // The database is emptied before the built-in text is loaded, so that rows of an earlier test
    // cannot win a lookup. Taking the events at the end empties their list, and the first
    // comparison in a test sees only its own.
    void SetUp() override {
        Object_InitTable();
        Object_BuildEventLists();
        fake_evdev::Install();
        GamepadMapping_Clear();
        GamepadMapping_LoadText(BuiltinGamepadMappings, static_cast<int>(strlen(BuiltinGamepadMappings)));
        TakePadEvents();
    }
    // The shutdown comes first because the two checks after it look at what it leaves behind. The
    // pretend I/O is removed only after that, since the open descriptors belong to it.
    void TearDown() override {
        GamepadLinux_Shutdown();
        EXPECT_EQ(fake_evdev::OpenCount(), 0) << "every descriptor closed";
        EXPECT_EQ(GamepadMapping_Head(), nullptr) << "the database emptied";
        GamepadLinux_SetIo(nullptr);
        TakePadEvents();
    }
    // Starts the back end quietly and returns what it printed.
    std::string Start() {
        // Starting opens the nodes and prints what they are, but reports no pad; the first Poll()
        // does that.
        testing::internal::CaptureStdout();
        GamepadLinux_Init();
        return testing::internal::GetCapturedStdout();
    }
    std::string Poll() {
        testing::internal::CaptureStdout();
        GamepadLinux_Poll();
        return testing::internal::GetCapturedStdout();
    }
    // Queues one event that the pad sees at the next Poll(). A failed ASSERT_TRUE leaves only this
    // helper, and the calling test runs on without the event.
    void Push(int node, int type, int code, int value) {
        ASSERT_TRUE(fake_evdev_push(&g_nodes[node], type, code, value));
    }
    GamepadDevice& Pad(int i) { return *Gamepad_Get(i); }
};

TEST_F(Evdev, TheWiredPadIsFoundByItsGuidAndReadThroughItsMapping) {
    fake_evdev_make_pad(&g_nodes[3]);
    const std::string startLog = Start();
    EXPECT_NE(startLog.find("Joystick: Microsoft X-Box 360 pad, bustype = 3, vendor = 0x045e, product = 0x028e, "
                            "version = 276\n"),
              std::string::npos)
        << startLog;
    EXPECT_NE(startLog.find("GAMEPAD: Initialising Ubuntu support\n"), std::string::npos);
    EXPECT_NE(startLog.find("looks like a joystick with guid : 030000005e0400008e02000014010000\n"),
              std::string::npos);
    EXPECT_NE(startLog.find("Joystick has button: 0x130\n"), std::string::npos);
    EXPECT_NE(startLog.find("Joystick has hat 0\n"), std::string::npos);
    // This counts the slots, connected or not: one node exists here and the count is 32.
    EXPECT_EQ(Gamepad_Count, 32);
    EXPECT_FALSE(Pad(3).Connected());
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{});

    // Sticks, triggers at both ends, a button and the hat up-left.
    Push(3, EV_ABS, 0, 32767);
    Push(3, EV_ABS, 1, -32768);
    Push(3, EV_ABS, 2, 0);
    Push(3, EV_ABS, 5, 255);
    Push(3, EV_KEY, 304, 1);
    Push(3, EV_ABS, ABS_HAT0X, -1);
    Push(3, EV_ABS, ABS_HAT0Y, -1);
    // EV_SYN with code 0 is the report that closes a group of events.
    Push(3, EV_SYN, 0, 0);
    // Seven bytes are less than one input record, so the reader has to keep the pieces and join
    // them over several reads. One Poll() must still take in all eight events.
    g_nodes[3].max_read = 7;  // records arrive split across reads
    Poll();
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad discovered 3"});
    GamepadDevice& pad = Pad(3);
    EXPECT_TRUE(pad.Connected());
    EXPECT_STREQ(pad.GuidText(), kPadGuid);
    EXPECT_STREQ(pad.Name(), "X360 Controller");
    // The text is the caller's to release with ZV_FREE.
    char* line = pad.GetMappingString();
    EXPECT_STREQ(line,
                 "030000005e0400008e02000014010000,X360 Controller,platform:linux,a:b0,b:b1,x:b2,y:b3,"
                 "leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,righttrigger:a5,guide:b8,start:b7,leftstick:b9,"
                 "rightstick:b10,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,"
                 "righty:a4,back:b6,");
    ZV_FREE(line);
    // A mapped pad shows the 17 standard buttons, although the device itself has 11. The six axes
    // are the four stick axes and the two raw triggers.
    EXPECT_EQ(pad.ButtonCount(), 17);
    EXPECT_EQ(pad.AxisCount(), 6);
    EXPECT_EQ(pad.HatCount(), 1);
    EXPECT_TRUE(pad.ButtonDown(0));
    EXPECT_TRUE(pad.ButtonPressed(0));
    // Axis values are 16-bit numbers divided by 32768, so one end reaches exactly -1 and the other
    // stops just short of 1.
    EXPECT_FLOAT_EQ(pad.AxisValue(0), 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(1), -1.0f);
    // The raw triggers follow the four stick axes; as buttons they read 0..1.
    EXPECT_FLOAT_EQ(pad.AxisValue(4), -1.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(5), 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(6), 0.0f);
    // A trigger pulled fully is stored as 32767, not 32768, so its button value may fall slightly
    // short of 1; hence the tolerance.
    EXPECT_NEAR(pad.ButtonValue(7), 1.0f, 1e-4);
    EXPECT_EQ(EvdevDevices[3].axisValues[2], -32768);
    EXPECT_EQ(EvdevDevices[3].axisValues[5], 32767);
    // The hat is a set of bits: up is 1 and left is 8, together 9. The mapping's masks h0.1 and
    // h0.8 pick them out for dpup and dpleft, while dpdown's mask 4 finds nothing in 9.
    EXPECT_EQ(pad.HatValue(0), 9);
    EXPECT_TRUE(pad.ButtonDown(12));  // dpup
    EXPECT_TRUE(pad.ButtonDown(14));  // dpleft
    EXPECT_FALSE(pad.ButtonDown(13));

    // No EV_SYN follows these three events, so they have to take effect as they are read and not
    // wait for a closing record.
    Push(3, EV_ABS, ABS_HAT0X, 0);
    Push(3, EV_ABS, ABS_HAT0Y, 0);
    Push(3, EV_KEY, 304, 0);
    Poll();
    EXPECT_EQ(pad.HatValue(0), 0);
    EXPECT_TRUE(pad.ButtonReleased(0));
}

TEST_F(Evdev, OutOfRangeCodesAreIgnoredAndDroppedEventsReReadTheAxes) {
    fake_evdev_make_pad(&g_nodes[0]);
    Start();
    Poll();
    // 767 is KEY_MAX and 63 below is ABS_MAX, the last codes of the kernel's ranges; 2000 lies
    // beyond them. None of the five events may change a button or the hat.
    Push(0, EV_KEY, 767, 1);
    Push(0, EV_KEY, 2000, 1);
    Push(0, EV_KEY, 100, 1);  // a code the pad does not have
    Push(0, EV_ABS, 63, 5);
    Push(0, EV_ABS, ABS_HAT1X, 1);  // a hat past the count
    Poll();
    for (int b = 0; b < 17; ++b) EXPECT_EQ(Pad(0).ButtonValue(b), 0.0f) << b;
    EXPECT_EQ(Pad(0).HatValue(0), 0);
    // The kernel dropped events: the current axis values are asked for again.
    g_nodes[0].abs[0].value = -32768;
    // The axis value was changed in the node without an event, so the pad can learn of it only by
    // querying the axis after the drop.
    Push(0, EV_SYN, SYN_DROPPED, 0);
    const std::string log = Poll();
    EXPECT_NE(log.find("Event SYN_DROPPED detected\n"), std::string::npos);
    EXPECT_NE(log.find("Joystick : Re-read Axis 0 (0) val= -32768\n"), std::string::npos) << log;
    EXPECT_FLOAT_EQ(Pad(0).AxisValue(0), -1.0f);
}

TEST_F(Evdev, GuidsOfOddDevices) {
    // Vendor 0: bus type, then the first 12 bytes of the name.
    fake_evdev_make_pad(&g_nodes[1]);
    g_nodes[1].id.vendor = 0;
    strcpy(g_nodes[1].name, "ABCDEFGHIJKLMNOP");
    // Failed name query: fails the test, GUID of zero bytes, empty name.
    fake_evdev_make_pad(&g_nodes[2]);
    g_nodes[2].fail_name = 1;
    // A listed non-joystick id fails the test but still becomes a pad.
    fake_evdev_make_pad(&g_nodes[4]);
    g_nodes[4].id.vendor = 0x045e;
    g_nodes[4].id.product = 0x0750;
    // No absolute axes at all.
    fake_evdev_make_pad(&g_nodes[5]);
    // The node keeps its ids and buttons, so it is still discovered, with an axis count of 0.
    memset(g_nodes[5].abs_bits, 0, sizeof g_nodes[5].abs_bits);
    const std::string log = Start();
    EXPECT_NE(log.find("Nae name\n"), std::string::npos);
    EXPECT_NE(log.find("Something not big enough 2\n"), std::string::npos);
    EXPECT_NE(log.find("Unable to find mapping for device \"ABCDEFGHIJKLMNOP\"\n"), std::string::npos);
    Poll();
    EXPECT_EQ(TakePadEvents(), (std::vector<std::string>{"gamepad discovered 1", "gamepad discovered 2",
                                                         "gamepad discovered 4", "gamepad discovered 5"}));
    // After the four bytes for the bus come 41 to 4c, the letters A to L. The GUID has 16 bytes,
    // so the name is cut after 12 and M to P are lost.
    EXPECT_STREQ(Pad(1).GuidText(), "030000004142434445464748494a4b4c");
    EXPECT_STREQ(Pad(2).GuidText(), "00000000000000000000000000000000");
    EXPECT_STREQ(Pad(2).Name(), "");
    EXPECT_STREQ(Pad(4).GuidText(), "00000000000000000000000000000000");
    EXPECT_EQ(Pad(4).ButtonCount(), 11);  // raw: the device's own buttons
    EXPECT_EQ(Pad(5).AxisCount(), 0);
}

TEST_F(Evdev, UnmappedDevicesReadRawAndSharedButtonsCountOnce) {
    // 11 buttons and 8 axes and no mapping: raw buttons 0/1, axes in 0..1.
    fake_evdev_make_pad(&g_nodes[6]);
    // Another product id makes another GUID, which no built-in row carries.
    g_nodes[6].id.product = 0x1234;
    fake_evdev_add_abs(&g_nodes[6], 6, -100, 100, 0, 0);
    fake_evdev_add_abs(&g_nodes[6], 7, -100, 100, 0, 0);
    // Both "a" and "b" name device button 0, no other button is named.
    fake_evdev_make_pad(&g_nodes[7]);
    g_nodes[7].id.product = 0x4321;
    // Product 0x4321 stands in the row as 2143, low byte first. The pushed entry belongs to the
    // database, and TearDown checks that the shutdown emptied it.
    GamepadMapping_Push(GamepadMapping_Parse("030000005e0400002143000014010000,Shared,a:b0,b:b0,platform:Linux,"));
    Start();
    Push(6, EV_ABS, 6, -100);
    Push(6, EV_KEY, 305, 1);
    Push(7, EV_KEY, 304, 1);
    Poll();
    EXPECT_EQ(Pad(6).ButtonCount(), 11);
    EXPECT_EQ(Pad(6).AxisCount(), 8);
    EXPECT_EQ(Pad(6).ButtonValue(1), 1.0f);
    // Without a mapping, -1..1 is moved to 0..1: an axis at its centre reads 0.5, and -100 in a
    // range of -100..100 reads 0.
    EXPECT_FLOAT_EQ(Pad(6).AxisValue(0), 0.5f);
    EXPECT_FLOAT_EQ(Pad(6).AxisValue(6), 0.0f);
    for (int a = 0; a < 8; ++a) {
        EXPECT_GE(Pad(6).AxisValue(a), 0.0f);
        EXPECT_LE(Pad(6).AxisValue(a), 1.0f);
    }
    // The 17 standard buttons come first, then the device buttons no entry names. Button 0 is
    // named twice but taken off once, which leaves ten: 27 in all.
    EXPECT_EQ(Pad(7).ButtonCount(), 17 + 11 - 1);
    EXPECT_EQ(Pad(7).ButtonValue(0), 1.0f);
    EXPECT_EQ(Pad(7).ButtonValue(1), 1.0f);
    EXPECT_EQ(Pad(7).ButtonValue(17), 0.0f);  // device button 1, unreferenced
}

TEST_F(Evdev, AxisValuesAreCorrectedByTheirRangeAndFlat) {
    const struct {
        const char* name;
        // Example for "trigger middle": 128 doubled is 1 above 255, the doubled centre, and 1/255
        // of 32768 is 128.5, kept as 128. A fixed range, with minimum equal to maximum, gives
        // nothing to scale by, so its values are passed on and only clamped to 16 bits.
        int minimum, maximum, flat, raw, expected;
    } cases[] = {
        {"trigger low", 0, 255, 0, 0, -32768},
        {"trigger high", 0, 255, 0, 255, 32767},
        {"trigger middle", 0, 255, 0, 128, 128},
        {"stick centre inside flat", -32768, 32767, 128, 100, 0},
        {"stick high clamps", -32768, 32767, 128, 32767, 32767},
        {"stick low clamps", -32768, 32767, 128, -32768, -32768},
        {"fixed range only clamps", 5, 5, 0, 70000, 32767},
        {"fixed range low", 5, 5, 0, -70000, -32768},
        {"fixed range in between", 5, 5, 0, -1234, -1234},
        {"far past the range clamps instead of wrapping", 0, 255, 0, 100000, 32767},
        {"far below the range", 0, 255, 0, -100000, -32768},
        {"flat eats the range", 0, 4, 1, 4, 0},
    };
    // Each case runs a full start and shutdown, with the axis limits set in the node before
    // Start(). The shutdown also empties the mapping database, so cases after the first run
    // without any rows.
    for (const auto& c : cases) {
        fake_evdev::Install();
        fake_evdev_make_pad(&g_nodes[0]);
        g_nodes[0].id.product = 0x9999;  // no mapping: axis 0 stays axis 0
        fake_evdev_add_abs(&g_nodes[0], 0, c.minimum, c.maximum, 0, c.flat);
        Start();
        Poll();
        Push(0, EV_ABS, 0, c.raw);
        Poll();
        // The stored integer is compared, before it is turned into the pad's float value.
        EXPECT_EQ(EvdevDevices[0].axisValues[0], c.expected) << c.name;
        GamepadLinux_Shutdown();
    }
}

TEST_F(Evdev, AVanishedNodeIsLostAndComesBackWithinThirtyTwoPolls) {
    fake_evdev_make_pad(&g_nodes[9]);
    Start();
    Poll();
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad discovered 9"});
    Push(9, EV_KEY, 304, 1);
    Poll();
    EXPECT_TRUE(Pad(9).ButtonDown(0));
    // A single poll must notice the loss, although button 0 is still down. The lost pad then reads
    // 0 and has no buttons.
    g_nodes[9].present = 0;
    Poll();
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad lost 9"});
    EXPECT_FALSE(fake_evdev::g_open[9]) << "the descriptor closes with the node";
    EXPECT_EQ(Pad(9).ButtonValue(0), 0.0f);
    EXPECT_EQ(Pad(9).ButtonCount(), 0);
    // Plugged back in: reopened within 32 polls, discovered one poll later.
    fake_evdev_make_pad(&g_nodes[9]);
    int reopenedAt = -1;
    // Only the upper bound is tested, not the exact poll. The loop ends at the poll that opens the
    // node, and up to there no event may be reported.
    for (int i = 1; i <= 32 && reopenedAt < 0; ++i) {
        Poll();
        if (fake_evdev::g_open[9]) reopenedAt = i;
        EXPECT_EQ(TakePadEvents(), std::vector<std::string>{}) << "poll " << i;
    }
    ASSERT_GT(reopenedAt, 0);
    Poll();
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"gamepad discovered 9"});
    // 17 buttons again means that the mapping was found a second time, so losing a pad leaves the
    // database alone.
    EXPECT_EQ(Pad(9).ButtonCount(), 17);
}

TEST_F(Evdev, ASecondStartAndRepeatedRunsLeaveNothingOpen) {
    fake_evdev_make_pad(&g_nodes[3]);
    fake_evdev_make_pad(&g_nodes[8]);
    Start();
    Poll();
    EXPECT_EQ(fake_evdev::OpenCount(), 2);
    Start();  // shuts the first start down
    EXPECT_EQ(fake_evdev::OpenCount(), 2);
    // Two nodes opened by two starts make four opens, while only two are open at once: the second
    // start closes the old descriptors and opens new ones.
    EXPECT_EQ(fake_evdev::g_opens, 4);
    // A node whose capability queries fail after the test keeps no controls.
    GamepadLinux_Shutdown();
    // The shutdown emptied the database and Start() does not fill it, so the rows are loaded again
    // for pad 3 to be mapped.
    GamepadMapping_LoadText(BuiltinGamepadMappings, static_cast<int>(strlen(BuiltinGamepadMappings)));
    fake_evdev_make_pad(&g_nodes[3]);
    g_nodes[3].fail_second_bits = 1;
    Start();
    Poll();
    EXPECT_TRUE(Pad(3).Connected());
    EXPECT_EQ(Pad(3).ButtonCount(), 17);  // mapped: the standard buttons only
    // The four stick axes come from the mapping; the two raw trigger axes of a full pad are
    // missing.
    EXPECT_EQ(Pad(3).AxisCount(), 4);
}

// Button constants 32769 to 32784 become 0 to 15 and axis constants 32785 to 32788 become 0 to 3.
// Other values tested here come back unchanged, so a plain index such as 16 can be passed too.
// 32785 is thus an axis constant but no button constant.
TEST(GamepadConstants, ButtonAndAxisConstantsMapToIndices) {
    EXPECT_EQ(GamepadLinux_ButtonConstant(32769), 0);
    EXPECT_EQ(GamepadLinux_ButtonConstant(32784), 15);
    EXPECT_EQ(GamepadLinux_ButtonConstant(32785), 32785);
    EXPECT_EQ(GamepadLinux_ButtonConstant(16), 16);
    EXPECT_EQ(GamepadLinux_AxisConstant(32785), 0);
    EXPECT_EQ(GamepadLinux_AxisConstant(32788), 3);
    EXPECT_EQ(GamepadLinux_AxisConstant(32768 + 1), 32769);
}

}  // namespace

// The gamepad builtins called as game code calls them, on the wired pad
// served by pretend nodes: registration order, the default results of bad
// indices, the button and axis constants, the range checks and the mapping
// builtins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_evdev/fake_evdev_io.h"
#include "foundation/console.h"
#include "gamepad_events.h"
#include "input/gamepad_device.h"
#include "input/gamepad_linux.h"
#include "input/gamepad_mapping.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

using fake_evdev::g_nodes;

// Calls the gamepad builtins through their handlers in the function table, with script values
// built from plain C++ arguments. The fixture makes node 2 the wired pad and registers the
// builtins anew for each test. A test that needs input queues events on that node, runs Poll so
// the back end reads them, and then asks the builtins. Number and Text turn the result into
// something to compare; both go through Call, which keeps one result at a time.
constexpr int32_t gp_face1 = 32769, gp_select = 32777, gp_axislh = 32785, gp_axislv = 32786;

// Listed in the order of registration, which the first test compares index by index. Entries 25
// and 26 are the two spellings of one builtin.
const char* const kNames[] = {
    "gamepad_is_supported", "gamepad_get_device_count", "gamepad_is_connected", "gamepad_get_description",
    "gamepad_get_button_threshold", "gamepad_set_button_threshold", "gamepad_get_axis_deadzone",
    "gamepad_set_axis_deadzone", "gamepad_button_count", "gamepad_button_check", "gamepad_button_check_pressed",
    "gamepad_button_check_released", "gamepad_button_value", "gamepad_axis_count", "gamepad_axis_value",
    "gamepad_hat_value", "gamepad_hat_count", "gamepad_remove_mapping", "gamepad_test_mapping",
    "gamepad_get_mapping", "gamepad_get_guid", "gamepad_set_vibration", "gamepad_add_hardware_mapping_from_string",
    "gamepad_add_hardware_mapping_from_file", "gamepad_get_hardware_mappings", "gamepad_set_color",
    "gamepad_set_colour", "gamepad_set_option", "gamepad_get_option",
};

// An argument: a number or a text.
struct Arg {
    Arg(double n) : isText(false), number(n) {}
    // An exact match for integers. With only the other two constructors a literal 0 could become a
    // double or a null pointer, and the call would be ambiguous.
    Arg(int n) : isText(false), number(n) {}
    Arg(const char* t) : isText(true), text(t) {}
    bool isText;
    double number = 0;
    std::string text;
};

class GamepadBuiltins : public ::testing::Test {
protected:
    // The order matters: Install zeroes all nodes, so the pad is made after it, and m_first is
    // taken before registering so that it marks where this test's entries begin. Events posted up
    // to the end are dropped, so that a test starts with an empty list.
    void SetUp() override {
        Object_InitTable();
        Object_BuildEventLists();
        fake_evdev::Install();
        fake_evdev_make_pad(&g_nodes[2]);
        m_first = Function_Count;
        testing::internal::CaptureStdout();
        Gamepad_RegisterBuiltins();
        testing::internal::GetCapturedStdout();
        TakePadEvents();
    }
    void TearDown() override {
        // Shut down while the pretend table is still installed, so that any system call made on
        // the way out reaches the pretend nodes.
        GamepadLinux_Shutdown();
        GamepadLinux_SetIo(nullptr);
        TakePadEvents();
        // The last result of a test has no later Call to free it.
        RValue_Free(&m_result);
    }
    // Calls the first registration of the name made by this test's registrar.
    RValue& Call(const char* name, std::vector<Arg> args = {}) {
        BuiltinHandler handler = nullptr;
        // Starts at m_first because the table may still hold the entries of earlier tests, whose
        // names are the same.
        for (int32_t i = m_first; i < Function_Count && handler == nullptr; ++i) {
            if (strcmp(Function_Table[i].name, name) == 0) handler = Function_Table[i].handler;
        }
        // ASSERT_NE cannot be used in a function that returns a value, so a missing name is
        // reported here and the call below is skipped.
        EXPECT_NE(handler, nullptr) << name;
        std::vector<RValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].isText) {
                RValue_InitString(&values[i], args[i].text.c_str());
            } else {
                RValue_SetReal(&values[i], args[i].number);
            }
        }
        // Frees the result of the previous call, so a reference returned by Call is good only
        // until the next one.
        RValue_Free(&m_result);
        // A handler that writes no result thus reads as undefined, not as a leftover of the call
        // before.
        RValue_SetUndefined(&m_result);
        if (handler) handler(&m_result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        for (RValue& v : values) RValue_Free(&v);
        return m_result;
    }
    // Accepts reals and bools alike. Any other kind gives -999, which no test expects, so a wrong
    // kind fails the comparison.
    double Number(const char* name, std::vector<Arg> args = {}) {
        RValue& r = Call(name, std::move(args));
        return RValue_Kind(&r) == VALUE_REAL || RValue_Kind(&r) == VALUE_BOOL ? r.real : -999;
    }
    // Returns a copy of the text, which outlives the next Call; the hardware mapping test keeps
    // one to compare with later.
    std::string Text(const char* name, std::vector<Arg> args = {}) {
        RValue& r = Call(name, std::move(args));
        return RValue_Kind(&r) == VALUE_STRING && r.str && r.str->text ? r.str->text : "<not a string>";
    }
    // Runs one poll and discards what it prints. Googletest allows one stdout capture at a time,
    // so this must not be called inside another.
    void Poll() {
        testing::internal::CaptureStdout();
        GamepadLinux_Poll();
        testing::internal::GetCapturedStdout();
    }
    int32_t m_first = 0;
    RValue m_result = {};
};

TEST_F(GamepadBuiltins, TwentyNineNamesInTheirOrderTwoSharingAHandler) {
    // Asserted, not expected, so that the loop below does not read past the registered entries
    // when fewer were added.
    ASSERT_EQ(Function_Count - m_first, 29);
    for (int i = 0; i < 29; ++i) EXPECT_STREQ(Function_Table[m_first + i].name, kNames[i]) << i;
    EXPECT_EQ(Function_Table[m_first + 25].handler, Function_Table[m_first + 26].handler);
}

TEST_F(GamepadBuiltins, BadIndicesAnswerTheirDefaults) {
    const struct {
        const char* name;
        std::vector<Arg> args;
        double expected;
    } numbers[] = {
        {"gamepad_is_connected", {-1}, 0},           {"gamepad_get_button_threshold", {32}, 0},
        {"gamepad_set_button_threshold", {32, 0.3}, 0}, {"gamepad_get_axis_deadzone", {40}, 0},
        {"gamepad_button_count", {99}, 0},           {"gamepad_button_check", {-5, gp_face1}, 0},
        {"gamepad_button_value", {32, 0}, 0},        {"gamepad_axis_count", {32}, 0},
        {"gamepad_axis_value", {32, 0}, 0},          {"gamepad_hat_value", {32, 0}, 0},
        {"gamepad_hat_count", {32}, 0},              {"gamepad_set_vibration", {32, 1, 1}, 0},
        {"gamepad_set_colour", {32, 255}, 0},        {"gamepad_set_option", {32, "x", 1}, 0},
    };
    for (const auto& c : numbers) EXPECT_EQ(Number(c.name, c.args), c.expected) << c.name;
    // Number treats a bool and a real alike, so the kind is checked on its own.
    EXPECT_EQ(RValue_Kind(&Call("gamepad_set_option", {32, "x", 1})), VALUE_BOOL);
    EXPECT_EQ(Text("gamepad_get_description", {32}), "");
    // These two answer a bad index with a message, while the description above is an empty text.
    EXPECT_EQ(Text("gamepad_get_mapping", {40}), "device index out of range");
    EXPECT_EQ(Text("gamepad_get_guid", {-1}), "device index out of range");
    EXPECT_EQ(RValue_Kind(&Call("gamepad_get_option", {32, "x"})), VALUE_UNDEFINED);
    // Pads that never connected.
    EXPECT_EQ(Number("gamepad_is_supported"), 1);
    // Counts the slots, not the connected pads: only node 2 exists here.
    EXPECT_EQ(Number("gamepad_get_device_count"), 32);
    // Slot 5 is within range but has no pad, so its answers differ from those of a bad index:
    // "none" and "no mapping" in place of the range message.
    EXPECT_EQ(Number("gamepad_button_count", {5}), 0);
    EXPECT_EQ(Text("gamepad_get_guid", {5}), "none");
    EXPECT_EQ(Text("gamepad_get_mapping", {5}), "no mapping");
}

TEST_F(GamepadBuiltins, ConstantsReachTheMappedButtonsAndAxes) {
    // Device buttons are numbered by their place in the pad's ascending key list, so 304 is 0, 314
    // is 6 and 316 is 8.
    fake_evdev_push(&g_nodes[2], EV_KEY, 304, 1);  // device button 0: "a"
    fake_evdev_push(&g_nodes[2], EV_KEY, 316, 1);  // device button 8: "guide"
    fake_evdev_push(&g_nodes[2], EV_KEY, 314, 1);  // device button 6: "back"
    fake_evdev_push(&g_nodes[2], EV_ABS, 1, 16384);
    Poll();
    // The name comes from the mapping line; the node itself answers "Microsoft X-Box 360 pad".
    EXPECT_EQ(Text("gamepad_get_description", {2}), "X360 Controller");
    EXPECT_EQ(Number("gamepad_button_check", {2, gp_face1}), 1);
    EXPECT_EQ(Number("gamepad_button_check_pressed", {2, gp_face1}), 1);
    EXPECT_EQ(Number("gamepad_button_check", {2, gp_select}), 1);
    EXPECT_EQ(Number("gamepad_button_check", {2, 16}), 1);  // "back"
    // No press was queued for this one, which shows that the checks above do not pass merely
    // because everything reads as down.
    EXPECT_EQ(Number("gamepad_button_check", {2, gp_face1 + 1}), 0);
    // Axis 0 got no event and keeps the value the pad starts with, 0, midway between its ends.
    EXPECT_EQ(Number("gamepad_axis_value", {2, gp_axislh}), 0);
    // 16384 of 32768 is about half travel, so roughly 0.5. The constant is 32768 + 18, yet it is
    // read as a named axis and not as an inverted axis 18.
    EXPECT_NEAR(Number("gamepad_axis_value", {2, gp_axislv}), 16384 * 32767.0 / 32768 / 32768, 0.01);
    // Adding 32768 to a plain axis number inverts it: axis 1 at 0.5 reads as -0.5.
    EXPECT_NEAR(Number("gamepad_axis_value", {2, 32768 + 1}), -0.5, 0.01);
    EXPECT_EQ(Number("gamepad_hat_count", {2}), 1);
    // The pad has eight absolute axes; the two of the hat are counted as one hat, which leaves
    // six.
    EXPECT_EQ(Number("gamepad_axis_count", {2}), 6);
    // Without its mapping the pad reads raw: axes in 0..1.
    Call("gamepad_remove_mapping", {2});
    EXPECT_EQ(Text("gamepad_get_mapping", {2}), "no mapping");
    Poll();
    // Now the count of the device's own keys.
    EXPECT_EQ(Number("gamepad_button_count", {2}), 11);
    // No new events were queued, so the old positions are read on the raw scale: (0 + 32768) /
    // 65535 is about 0.5 here, and (16384 + 32768) / 65535 is about 0.75 for axis 1.
    EXPECT_NEAR(Number("gamepad_axis_value", {2, 0}), 0.5, 0.01);
    EXPECT_NEAR(Number("gamepad_axis_value", {2, 1}), 0.75, 0.01);
    // A test mapping is read from the next poll.
    Call("gamepad_test_mapping", {2, "030000005e0400008e02000014010000,Mine,a:b1,"});
    Poll();
    // The line comes back with a platform entry after the name, though the text passed in had
    // none.
    EXPECT_EQ(Text("gamepad_get_mapping", {2}), "030000005e0400008e02000014010000,Mine,platform:linux,a:b1,");
    // "a" now follows device button 1, which is up, while button 0 is still held.
    EXPECT_EQ(Number("gamepad_button_check", {2, gp_face1}), 0);
}

TEST_F(GamepadBuiltins, RangeChecksShowAnErrorAndKeepTheOldValue) {
    // No error dialog: the report goes to the console only.
    const bool abort = Option_AbortOnError, dialogs = Error_DialogsEnabled;
    Option_AbortOnError = false;
    Error_DialogsEnabled = false;
    testing::internal::CaptureStdout();
    Number("gamepad_set_button_threshold", {2, 1.5});
    Number("gamepad_set_axis_deadzone", {2, -0.1});
    const std::string log = testing::internal::GetCapturedStdout();
    Option_AbortOnError = abort;
    Error_DialogsEnabled = dialogs;
    EXPECT_NE(log.find("ERROR!!! :: Button threshold is outside the accepted range\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR!!! :: Axis dead zone is outside the accepted range\n"), std::string::npos) << log;
    // The refused 1.5 and -0.1 left the starting values; the 0.25 set further down shows that a
    // value within the range is taken.
    EXPECT_FLOAT_EQ(Number("gamepad_get_button_threshold", {2}), 0.5);
    EXPECT_FLOAT_EQ(Number("gamepad_get_axis_deadzone", {2}), 0);
    Number("gamepad_set_axis_deadzone", {2, 0.25});
    EXPECT_FLOAT_EQ(Number("gamepad_get_axis_deadzone", {2}), 0.25);
}

TEST_F(GamepadBuiltins, HardwareMappingsListTheLatestAdditionFirst) {
    // Taken before anything is added, so that the later comparison does not depend on the full
    // built-in list.
    const std::string before = Text("gamepad_get_hardware_mappings");
    // The built-in lines from last to first, each ending with ",\n".
    EXPECT_EQ(before.rfind("030000005e0400008e02000014010000,X360 Controller,", 0), 0u);
    EXPECT_LT(before.find(",ZhiXu GuliKit D,"), before.find(",8BitDo 64,"));
    EXPECT_EQ(before.back(), '\n');
    // Holds only if a comma stands right before the first newline: with the comma at p both sides
    // are p + 2.
    EXPECT_EQ(before.find(",\n") + 2, before.find('\n') + 1);
    Call("gamepad_add_hardware_mapping_from_string", {"0500,Added,b:b3,platform:Linux,"});
    Call("gamepad_add_hardware_mapping_from_string", {"not a mapping"});
    // The new line comes first, with its platform entry moved ahead of the bindings and in lower
    // case. The text that is no mapping adds nothing.
    EXPECT_EQ(Text("gamepad_get_hardware_mappings"), "0500,Added,platform:linux,b:b3,\n" + before);
    EXPECT_EQ(Number("gamepad_add_hardware_mapping_from_file", {"no_such_file.txt"}), 0);
    testing::internal::CaptureStdout();
    // The value needs 25 bits and is printed whole, not cut to 24.
    Call("gamepad_set_colour", {2, 0x1ff00ff});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "setting pad color to 0x1ff00ff\n");
    EXPECT_EQ(Number("gamepad_set_option", {2, "rumble", 1}), 0);
    EXPECT_EQ(RValue_Kind(&Call("gamepad_get_option", {2, 7})), VALUE_UNDEFINED);
    // Pads made here carry no options; one given a slot stores and answers.
    Gamepad_Get(2)->ResizeOptions(1);
    ASSERT_TRUE(Gamepad_Get(2)->AddOption("mode", "plain"));
    // The name matches in another case, and the number replaces the text "plain", so an option may
    // change its kind.
    EXPECT_EQ(Number("gamepad_set_option", {2, "MODE", 5}), 1);
    EXPECT_EQ(Number("gamepad_get_option", {2, "mode"}), 5);
    EXPECT_EQ(RValue_Kind(&Call("gamepad_get_option", {2, 5})), VALUE_UNDEFINED) << "a number names no option";
}

}  // namespace

// The pending/live input state: events between frames, the latch, the key
// map and keysyms, and recording and playback of the live state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/input.h"
#include "input/input_state.h"
#include "objects/objects.h"
#include "script/script.h"

namespace {

// Events such as key presses, typed characters and pointer moves go into a pending state, and
// IO_Start_Frame latches them into the live state that the queries read. Most tests therefore send
// events, latch once and then check, and latch again to see which flags last only one frame. The
// later tests add a file: when recording, each latch also appends the live state to it, and in
// playback each latch takes the state from it instead of from the pending events. The mode flags
// and the file name are globals that must be set before IO_Init.
class InputState : public ::testing::Test {
protected:
    void SetUp() override {
        IO_RecordInput = IO_PlaybackInput = false;
        IO_InputFile = nullptr;
        IO_Init();
        IO_Start_Frame();  // the first latch
    }
    // IO_End runs while the mode flags still describe the session it ends; they are cleared
    // afterwards, so a recording or playback test doesn't affect the next one.
    void TearDown() override {
        IO_End();
        IO_RecordInput = IO_PlaybackInput = false;
        IO_InputFile = nullptr;
    }
};

struct Flags {
    bool down, pressed, released;
};

// Reads the state of the last latch; a key sent since then doesn't show yet.
Flags Key(int k) { return {IO_Key_Down(k), IO_Key_Check_Pressed(k), IO_Key_Check_Released(k)}; }

// The pressed and released flags last one frame each, while down spans the frames between. Letting
// go sets the current key to 0, but the last key keeps its value.
TEST_F(InputState, AKeyHeldOverFramesIsPressedOnceThenDownThenReleased) {
    IO_Key_Press(65);
    IO_Start_Frame();
    EXPECT_TRUE(Key(65).down && Key(65).pressed && !Key(65).released);
    EXPECT_EQ(IO_Current_Key(), 65);
    IO_Start_Frame();
    EXPECT_TRUE(Key(65).down && !Key(65).pressed && !Key(65).released);
    IO_Key_Released(65);
    IO_Start_Frame();
    EXPECT_TRUE(!Key(65).down && !Key(65).pressed && Key(65).released);
    EXPECT_EQ(IO_Current_Key(), 0);
    EXPECT_EQ(IO_Last_Key(), 65);
}

// The down flag ends up false, so a game that looks only at it misses such a click; the pressed
// and released flags are both set for that one frame.
TEST_F(InputState, APressAndReleaseBetweenFramesIsNotLost) {
    IO_Key_Press(65);
    IO_Key_Released(65);
    IO_Mouse_Button_Press(1);
    IO_Mouse_Button_Release(1);
    IO_Start_Frame();
    EXPECT_FALSE(Key(65).down);
    EXPECT_TRUE(Key(65).pressed);
    EXPECT_TRUE(Key(65).released);
    EXPECT_TRUE(IO_Button_Pressed(1, 0));
    EXPECT_TRUE(IO_Button_Released(1, 0));
    EXPECT_FALSE(IO_Button_Down(1, 0));
    IO_Start_Frame();
    EXPECT_FALSE(Key(65).pressed || Key(65).released);
}

// The current key falls back to a key that is still held, and becomes 0 only when none is.
TEST_F(InputState, ReleasingTheLaterOfTwoHeldKeysMakesTheFirstCurrentAgain) {
    IO_Key_Press(65);
    IO_Key_Press(66);
    IO_Start_Frame();
    EXPECT_EQ(IO_Current_Key(), 66);
    IO_Key_Released(66);
    IO_Start_Frame();
    EXPECT_EQ(IO_Current_Key(), 65);
    IO_Key_Released(65);
    IO_Start_Frame();
    EXPECT_EQ(IO_Current_Key(), 0);
}

// Codes 16 and 17 are the generic shift and control. The latch works them out from their left and
// right keys, so 16 follows 160 without being pressed itself, while 17, sent alone, has no side
// key to hold it down.
TEST_F(InputState, GenericModifiersFollowTheirLeftAndRightKeysOnly) {
    IO_Key_Press(160);  // left shift
    IO_Start_Frame();
    EXPECT_TRUE(Key(16).down && Key(16).pressed);
    IO_Key_Released(160);
    IO_Start_Frame();
    EXPECT_TRUE(!Key(16).down && Key(16).released);
    // Pressing the generic code directly does not survive the latch.
    IO_Key_Press(17);
    IO_Start_Frame();
    EXPECT_FALSE(Key(17).down);
}

TEST_F(InputState, TypedText) {
    struct Row {
        const char* name;
        std::vector<uint32_t> typed;
        std::string expected;
        uint32_t lastChar;
    };
    // The last character is kept apart from the string: a backspace or a tab sets it without
    // adding text, even when the string is empty. 0x100 has a low byte of 0 and so changes neither
    // of them, which leaves 'a' as the last character. 0x20AC has a low byte of 0xAC and is added,
    // as three bytes of UTF-8.
    const Row rows[] = {
        {"plain", {'a', 'b'}, "ab", 'b'},
        {"backspace removes the last", {'a', 'b', 8}, "a", 8},
        {"backspace on empty", {8}, "", 8},
        {"control characters only set the last character", {'a', 9, 13}, "a", 13},
        {"a zero low byte changes nothing", {'a', 0x100}, "a", 'a'},
        {"beyond ASCII", {0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC", 0x20AC},
    };
    for (const Row& row : rows) {
        // Empties the string left by the previous row.
        IO_Clear();
        for (uint32_t c : row.typed) IO_Char_Typed(0, c);
        IO_Start_Frame();
        EXPECT_EQ(IO_Get_Keyboard_String(), row.expected) << row.name;
        EXPECT_EQ(IO_Last_Char(), row.lastChar) << row.name;
    }
}

TEST_F(InputState, TheStringRestartsWhenFullAndTheSetterKeepsTheFirst1024) {
    // One character typed after 1023 leaves only the character before it and itself. The 1023rd is
    // 'a' + 1022 % 26 = 'a' + 8, so the string becomes "iZ".
    for (int i = 0; i < 1023; ++i) IO_Char_Typed(0, 'a' + i % 26);
    const uint32_t last = 'a' + 1022 % 26;
    IO_Char_Typed(0, 'Z');
    IO_Start_Frame();
    EXPECT_EQ(IO_Get_Keyboard_String(), std::string(1, char(last)) + "Z");

    // The setter changes the live string at once, with no latch in between. Its 1024 characters
    // count as full, so the next typed one again keeps just the last: "xy".
    IO_Set_Keyboard_String(std::string(2000, 'x').c_str());
    EXPECT_EQ(strlen(IO_Get_Keyboard_String()), 1024u);
    IO_Char_Typed(0, 'y');  // the pending copy follows the setter
    IO_Start_Frame();
    EXPECT_EQ(std::string(IO_Get_Keyboard_String()), "xy");
    IO_Set_Keyboard_String(nullptr);
    EXPECT_STREQ(IO_Get_Keyboard_String(), "");
}

// Keys run from 0 to 255 and devices from 0 to 9, so 256, 300 and -1, and devices 10 and 12, are
// out of range. Button 4 stands for the wheel and can't be the current button.
TEST_F(InputState, OutOfRangeCodesButtonsAndDevicesAreIgnored) {
    IO_Key_Press(300);
    IO_Key_Press(-1);
    IO_Mouse_Button_Press(7);
    IO_Set_Current_Button(4, 0);
    IO_Set_Last_Button(1, 10);
    IO_Set_Current_Key(256);
    IO_Start_Frame();
    EXPECT_EQ(IO_Current_Key(), 0);
    EXPECT_FALSE(IO_Key_Down(300));
    EXPECT_EQ(IO_Current_Button(0), 0);
    EXPECT_EQ(IO_Last_Button(10), 0);
    EXPECT_FALSE(IO_Button_Down(1, 12));
    EXPECT_FALSE(IO_Wheel_Up(-1));
}

TEST_F(InputState, WheelAndButtonsReachDeviceZero) {
    // Button 4 arrives as wheel up and lasts a single frame without a release, whereas button 2
    // stays down until it is cleared.
    IO_Mouse_Button_Press(4);
    IO_Mouse_Button_Press(2);
    IO_Set_Pointer_Position(17, 23);
    IO_Start_Frame();
    EXPECT_TRUE(IO_Wheel_Up(0));
    EXPECT_FALSE(IO_Wheel_Down(0));
    EXPECT_EQ(IO_Current_Button(0), 2);
    EXPECT_TRUE(IO_Button_Pressed(2, 0));
    EXPECT_EQ(IO_Live.mouseX, 17);
    EXPECT_EQ(IO_RawY[0], 23);
    IO_Start_Frame();
    EXPECT_FALSE(IO_Wheel_Up(0));
    EXPECT_TRUE(IO_Button_Down(2, 0));
    IO_Button_Clear(2, 0);
    IO_Start_Frame();
    EXPECT_FALSE(IO_Button_Down(2, 0));
}

TEST_F(InputState, KeyMapAndKeysyms) {
    // The map is applied to the incoming press: key 65 sets 66 and leaves 65 up. A code outside
    // the map, such as 300, comes back unchanged.
    IO_Set_Key_Map(65, 66);
    IO_Key_Press(65);
    IO_Start_Frame();
    EXPECT_TRUE(IO_Key_Down(66));
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_EQ(IO_Get_Key_Map(300), 300);
    IO_Reset_Key_Map();
    EXPECT_EQ(IO_Get_Key_Map(65), 65);

    struct Row {
        unsigned long keysym;
        int character;
        int key;
    };
    // F1 gives 112, but F11 gives 128 and not the 122 that counting on from F1 would suggest.
    // Keypad keys have codes of their own, so KP_3 gives 99 although it types '3', while the 3 in
    // the main row would be its character.
    const Row rows[] = {
        {0xffc8, 0, 128},   // F11
        {0xff9d, 0, 101},   // keypad 5 without num lock
        {0xffb3, '3', 99},  // KP_3
        {0xffbe, 0, 112},   // F1
        {0x61, 'a', 65},    // a letter is its upper-case character
        {0x31, '1', '1'},
        {0x2c, ',', 188},
        {0xffe1, 0, 160},
        {0x1008ff11, 0, 0},  // a key that types nothing
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IO_Keysym_To_Key(row.keysym, row.character), row.key) << std::hex << row.keysym;
    }
}

std::string TempPath(const char* name) { return std::string(ZV_TEST_TMP) + "/" + name; }

// Opens the file afresh, so it sees only what has been written out so far; -1 means it couldn't be
// opened.
long FileSize(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    return size;
}

// Ends the running session first, then sets the name and mode before IO_Init starts the new one.
// IO_InputFile is a bare pointer, so the path is held in a static string that outlives the call.
// No frame is latched here: the caller's first IO_Start_Frame is the first one recorded or played.
void UseFile(const std::string& path, bool playback) {
    IO_End();
    static std::string held;
    held = path;
    IO_InputFile = held.data();
    IO_RecordInput = !playback;
    IO_PlaybackInput = playback;
    IO_Init();
}

TEST_F(InputState, RecordingPlaysBackFrameByFrame) {
    std::string mkdir = "mkdir -p " + std::string(ZV_TEST_TMP);
    ASSERT_EQ(system(mkdir.c_str()), 0);
    const std::string path = TempPath("input_record.bin");
    UseFile(path, false);
    std::vector<std::vector<uint8_t>> written;
    // The 0 stands for a frame without a new key. Nothing is released, so by the third frame 65
    // and 66 are both down.
    const int keys[] = {65, 0, 66};
    for (int k : keys) {
        if (k) IO_Key_Press(k);
        IO_Char_Typed(0, 'q');
        IO_Set_Pointer_Position(k, k + 1);
        IO_Start_Frame();
        std::vector<uint8_t> frame(IO_RecordFrameSize);
        IO_Record_Encode(frame.data());
        written.push_back(frame);
        // Each latch adds exactly one frame, already visible through a second handle; starting the
        // session writes nothing.
        EXPECT_EQ(FileSize(path), long(written.size()) * IO_RecordFrameSize);
    }

    UseFile(path, true);
    IO_Key_Press(90);  // live input is not read during playback
    for (const auto& expected : written) {
        IO_Start_Frame();
        // Encoding the live state again and comparing the bytes checks every recorded field at
        // once.
        std::vector<uint8_t> frame(IO_RecordFrameSize);
        IO_Record_Encode(frame.data());
        EXPECT_EQ(frame, expected);
    }
    EXPECT_FALSE(IO_Key_Down(90));
    // Past the end the down flags of the last frame stay.
    IO_Start_Frame();
    EXPECT_TRUE(IO_Key_Down(66));
    EXPECT_FALSE(IO_Key_Check_Pressed(66));
}

// The old console is saved before the constructor's body swaps it, and the destructor puts it back
// before the capture is destroyed, so MainConsole doesn't point at a dead object even when an
// assertion leaves the test early.
struct ConsoleCapture {
    tagIConsole* saved = MainConsole;
    TErrStreamConsole capture;
    ConsoleCapture() { MainConsole = &capture; }
    ~ConsoleCapture() { MainConsole = saved; }
    std::string Text() const { return capture.Text(); }
};

TEST_F(InputState, DamagedPlaybackFilesStopWithOneLine) {
    ASSERT_EQ(system(("mkdir -p " + std::string(ZV_TEST_TMP)).c_str()), 0);
    // A frame with 65 held as the current key; the damaged ones are copies of it. The text starts
    // at byte 4, in units of four bytes.
    std::vector<uint8_t> good(IO_RecordFrameSize, 0);
    good[4108] = 65;           // current key
    good[4112 + 65] = 1;       // key down
    std::vector<uint8_t> unterminated = good;
    // Fills all 1025 units, bytes 4 to 4103, so no zero is left to end the text.
    for (int i = 0; i < 1025; ++i) memcpy(&unterminated[4 + 4 * i], "aaaa", 4);
    std::vector<uint8_t> badCode = good;
    // One past the last Unicode code point, put in the first character.
    const uint32_t big = 0x110000;
    memcpy(&badCode[4], &big, 4);

    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;  // null: no message
    };
    std::vector<uint8_t> shortTail = good;
    // One whole frame and 100 bytes of a second, so the first frame is read in full before the
    // file runs short.
    shortTail.insert(shortTail.end(), good.begin(), good.begin() + 100);
    const Row rows[] = {
        {"unterminated text", unterminated, "damaged frame"},
        {"code beyond U+10FFFF", badCode, "damaged frame"},
        {"short last frame", shortTail, "partial frame"},
        {"empty file", {}, nullptr},
    };
    for (const Row& row : rows) {
        const std::string path = TempPath("input_playback.bin");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!row.bytes.empty()) fwrite(row.bytes.data(), 1, row.bytes.size(), f);
        fclose(f);
        ConsoleCapture console;
        UseFile(path, true);
        // Four latches are more than the file has frames, so a message repeated on each latch
        // would show up as extra lines.
        for (int i = 0; i < 4; ++i) IO_Start_Frame();
        const std::string text = console.Text();
        if (row.message) {
            EXPECT_NE(text.find(row.message), std::string::npos) << row.name << ": " << text;
            // The first newline must be the last character, which holds for exactly one line.
            EXPECT_EQ(text.find('\n'), text.size() - 1) << row.name << ": one line";
        } else {
            EXPECT_EQ(text, "") << row.name;
        }
    }
    // Installed before UseFile, so the message is caught whether it comes from IO_Init or from the
    // first latch.
    ConsoleCapture console;
    UseFile(TempPath("no_such_recording.bin"), true);
    IO_Start_Frame();
    EXPECT_NE(console.Text().find("cannot open"), std::string::npos);
}

}  // namespace

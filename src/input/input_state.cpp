// The pending and live input state, the once-a-frame latch between them, and
// the recording of the live state frame by frame.
#include "input/input_state.h"

#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/text.h"
#include "input/input.h"
#include "objects/objects.h"
#include "script/script.h"

// Collects input events in a pending state between frames and copies them once a frame into a live
// state, which the queries and event stages read. Window events write only to IO_Pending;
// IO_Start_Frame clears the live presses and releases, then IO_Latch_Input merges the pending ones
// in and empties them. During playback the live state is filled from the file instead and the
// latch does not run. IO_Init has to come before the frame steps, since it opens that file, and
// IO_End closes it.
IO_LiveState IO_Live;
IO_PendingState IO_Pending;
int32_t IO_RawX[IO_MaxDevices + 1];
int32_t IO_RawY[IO_MaxDevices + 1];

bool IO_RecordInput = false;
bool IO_PlaybackInput = false;
char* IO_InputFile = nullptr;

namespace {

// Set by the first latch and not reset by IO_Clear or IO_Init, so the live state seeds the pending
// one only once per process.
bool g_latchedOnce = false;
FILE* g_recordFile = nullptr;
// Set at the end of the file or at a bad frame. The file stays open but is not read again until
// CloseRecordFile resets this.
bool g_playbackEnded = false;
// Up to 1024 characters of at most 4 UTF-8 bytes each, and the terminator.
char g_typedUtf8[IO_MaxTyped * 4 + 1];

// These three checks guard the array accesses below. Buttons count from 1 to 3 while their arrays
// count from 0 to 2, hence the b - 1 at each access.
bool KeyOk(int key) { return key >= 0 && key < 256; }
bool DeviceOk(int device) { return device >= 0 && device < IO_MaxDevices; }
bool ButtonOk(int button) { return button >= 1 && button <= 3; }

// Can be called with no file open, as IO_Init does at first start and IO_End does without
// recording.
void CloseRecordFile() {
    if (g_recordFile != nullptr) fclose(g_recordFile);
    g_recordFile = nullptr;
    g_playbackEnded = false;
}

}  // namespace

// --- Life cycle

void IO_Clear() {
    // Both states are cleared together: with only the live one emptied, the next latch would copy
    // the pending text and held keys straight back.
    IO_Live.keyboardString[0] = 0;
    IO_Pending.keyboardString[0] = 0;
    IO_Pending.stringLength = 0;
    IO_Live.lastKey = IO_Live.currentKey = 0;
    IO_Pending.lastKey = IO_Pending.currentKey = 0;
    IO_Live.lastChar = IO_Pending.lastChar = 0;
    memset(IO_Live.keyDown, 0, sizeof IO_Live.keyDown);
    memset(IO_Live.keyReleased, 0, sizeof IO_Live.keyReleased);
    memset(IO_Live.keyPressed, 0, sizeof IO_Live.keyPressed);
    memset(IO_Pending.keyDown, 0, sizeof IO_Pending.keyDown);
    memset(IO_Pending.keyReleased, 0, sizeof IO_Pending.keyReleased);
    memset(IO_Pending.keyPressed, 0, sizeof IO_Pending.keyPressed);
    // Device 0 only; other pointer devices keep their state.
    IO_Live.lastButton[0] = IO_Live.currentButton[0] = 0;
    IO_Pending.lastButton = IO_Pending.currentButton = 0;
    memset(IO_Live.mouseDown[0], 0, 3);
    memset(IO_Live.mouseReleased[0], 0, 3);
    memset(IO_Live.mousePressed[0], 0, 3);
    memset(IO_Pending.mouseDown, 0, 3);
    memset(IO_Pending.mouseReleased, 0, 3);
    memset(IO_Pending.mousePressed, 0, 3);
    IO_Live.wheelUp[0] = IO_Live.wheelDown[0] = 0;
    IO_Pending.wheelUp = IO_Pending.wheelDown = 0;
}

// Playback is tested first and switches recording off, so the file being replayed is not opened
// for writing. When the open fails the mode flags stay set, and the null file makes the record and
// playback steps return at once.
void IO_Init() {
    IO_Clear();
    IO_Reset_Key_Map();
    CloseRecordFile();
    if (IO_InputFile != nullptr && IO_InputFile[0] != '\0') {
        if (IO_PlaybackInput) {
            IO_RecordInput = false;
            g_recordFile = fopen(IO_InputFile, "rb");
        } else if (IO_RecordInput) {
            // This mode empties an existing file, so each recording starts from nothing.
            g_recordFile = fopen(IO_InputFile, "w+b");
        }
        if (g_recordFile != nullptr) {
            // Unbuffered, so each frame goes to or comes from the file directly rather than
            // waiting in a stdio buffer.
            setvbuf(g_recordFile, nullptr, _IONBF, 0);
        } else if (IO_PlaybackInput || IO_RecordInput) {
            MainConsole->Output("Input %s: cannot open \"%s\"\n",
                                IO_PlaybackInput ? "playback" : "recording", IO_InputFile);
        }
    }
    VirtualButtons_Create();
}

void IO_End() {
    GamepadLinux_Shutdown();
    CloseRecordFile();
    VirtualButtons_Free();
}

// --- Events into the pending state

void IO_Key_Press(int code) {
    // The key map is applied here, on the way in, so the pending and live arrays are indexed by
    // mapped codes. A code mapped outside 0-255 is dropped.
    const int k = IO_Get_Key_Map(code);
    if (!KeyOk(k)) return;
    IO_PendingState& p = IO_Pending;
    // Remembers the key held before this one, so that releasing the newer key can fall back to it.
    if (p.currentKey != p.previousKey) p.previousKey = p.currentKey;
    p.lastKey = k;
    p.currentKey = k;
    // Only a change from up to down counts as a press. Repeated press events for a held key leave
    // keyDown at 1 and add no new press.
    if (p.keyDown[k] != 1) p.keyPressed[k] = 1;
    p.keyDown[k] = 1;
}

void IO_Key_Released(int code) {
    const int k = IO_Get_Key_Map(code);
    if (!KeyOk(k)) return;
    IO_PendingState& p = IO_Pending;
    if (k == p.currentKey) {
        const int prev = p.previousKey;
        // Example: 65 goes down, then 66, so previousKey is 65. Releasing 66 makes 65 current
        // again if it is still held; if 65 was released first, the current key becomes 0.
        p.currentKey = (prev != k && KeyOk(prev) && p.keyDown[prev]) ? prev : 0;
    }
    p.keyDown[k] = 0;
    // A press not yet latched stays: a key pressed and released between two
    // frames is seen as pressed and released in the same frame, not lost.
    p.keyReleased[k] = 1;
}

void IO_Keysym_Press(unsigned long keysym, int, int character) {
    IO_Key_Press(IO_Keysym_To_Key(keysym, character));
}

void IO_Keysym_Release(unsigned long keysym, int, int character) {
    IO_Key_Released(IO_Keysym_To_Key(keysym, character));
}

void IO_Char_Typed(int, uint32_t c) {
    IO_PendingState& p = IO_Pending;
    const uint32_t low = c & 0xff;
    if (low != 0) p.lastChar = c;
    // When the text is full, it restarts from its last character. With 1023 codes held, typing
    // another moves the last one to index 0 and stores the new one at index 1, leaving a length of
    // 2. This also keeps the terminator inside the array.
    if (p.stringLength >= IO_MaxTyped - 1) {
        p.keyboardString[0] = p.keyboardString[p.stringLength - 1];
        p.stringLength = 1;
    }
    // Code 8 is backspace and removes one character, doing nothing on empty text. Other low
    // control codes still become lastChar but add no text.
    if (low == 8) {
        if (p.stringLength > 0) --p.stringLength;
    } else if (low >= 32) {
        p.keyboardString[p.stringLength++] = c;
    }
    p.keyboardString[p.stringLength] = 0;
}

void IO_Mouse_Button_Press(int b) {
    IO_PendingState& p = IO_Pending;
    // Wheel steps have no held state and do not touch lastButton or currentButton. Several steps
    // in one direction between two latches count as one.
    if (b == 5) {
        p.wheelDown = 1;
    } else if (b == 4) {
        p.wheelUp = 1;
    } else if (ButtonOk(b)) {
        p.lastButton = b;
        p.currentButton = b;
        if (p.mouseDown[b - 1] == 0) p.mousePressed[b - 1] = 1;
        p.mouseDown[b - 1] = 1;
    }
}

void IO_Mouse_Button_Release(int b) {
    if (!ButtonOk(b)) return;
    IO_PendingState& p = IO_Pending;
    // The current button becomes 0 even if another button is still held; mouseDown keeps the state
    // of each button.
    p.currentButton = 0;
    p.mouseDown[b - 1] = 0;
    // As for keys: an unlatched press survives its release.
    p.mouseReleased[b - 1] = 1;
}

void IO_Set_Pointer_Position(int x, int y) {
    IO_Pending.mouseX = x;
    IO_Pending.mouseY = y;
}

// --- The latch and the frame step

void IO_Latch_Input() {
    IO_LiveState& l = IO_Live;
    IO_PendingState& p = IO_Pending;
    // Seeds the pending state from the live one. Without this, the copies further down would
    // overwrite values that setters such as IO_Set_Last_Button store only in the live state.
    if (!g_latchedOnce) {
        // What game code set before the first frame is kept.
        g_latchedOnce = true;
        p.lastChar = l.lastChar;
        memcpy(p.keyboardString, l.keyboardString, sizeof p.keyboardString);
        // The length is not part of the live state, so it is counted again from the text.
        p.stringLength = 0;
        while (p.stringLength < IO_MaxTyped && p.keyboardString[p.stringLength] != 0) ++p.stringLength;
        p.keyboardString[p.stringLength] = 0;
        p.lastKey = l.lastKey;
        p.currentKey = l.currentKey;
        memcpy(p.keyDown, l.keyDown, 256);
        memcpy(p.keyReleased, l.keyReleased, 256);
        memcpy(p.keyPressed, l.keyPressed, 256);
        p.lastButton = l.lastButton[0];
        p.currentButton = l.currentButton[0];
        memcpy(p.mouseDown, l.mouseDown[0], 3);
        memcpy(p.mouseReleased, l.mouseReleased[0], 3);
        memcpy(p.mousePressed, l.mousePressed[0], 3);
        p.wheelUp = l.wheelUp[0];
        p.wheelDown = l.wheelDown[0];
    }
    IO_RawX[0] = l.mouseX = p.mouseX;
    IO_RawY[0] = l.mouseY = p.mouseY;

    // Generic shift, control and alt are the OR of their left and right keys.
    static const int kModifiers[3][3] = {{160, 161, 16}, {162, 163, 17}, {164, 165, 18}};
    // Each row is left, right, generic. With only 160 held, keyDown[16] becomes 1, and it stays 1
    // until both 160 and 161 are up. This must run before the copy to the live state, or the
    // generic keys would lag one frame behind.
    for (const auto& m : kModifiers) {
        const int left = IO_Get_Key_Map(m[0]), right = IO_Get_Key_Map(m[1]), generic = IO_Get_Key_Map(m[2]);
        if (!KeyOk(left) || !KeyOk(right) || !KeyOk(generic)) continue;
        p.keyPressed[generic] = p.keyPressed[left] | p.keyPressed[right];
        p.keyReleased[generic] = p.keyReleased[left] | p.keyReleased[right];
        p.keyDown[generic] = p.keyDown[left] | p.keyDown[right];
    }

    l.lastChar = p.lastChar;
    memcpy(l.keyboardString, p.keyboardString, sizeof l.keyboardString);
    l.lastKey = p.lastKey;
    l.currentKey = p.currentKey;
    memcpy(l.keyDown, p.keyDown, 256);
    for (int k = 0; k < 256; ++k) {
        // Merged rather than assigned, so a second latch before the next IO_Start_Frame keeps the
        // presses and releases already delivered.
        l.keyPressed[k] |= p.keyPressed[k];
        l.keyReleased[k] |= p.keyReleased[k];
    }
    l.lastButton[0] = p.lastButton;
    l.currentButton[0] = p.currentButton;
    memcpy(l.mouseDown[0], p.mouseDown, 3);
    for (int b = 0; b < 3; ++b) {
        l.mousePressed[0][b] |= p.mousePressed[b];
        l.mouseReleased[0][b] |= p.mouseReleased[b];
    }
    l.wheelUp[0] = p.wheelUp;
    l.wheelDown[0] = p.wheelDown;

    // Only the one-frame marks are emptied. keyDown and mouseDown stay, because a held key sends
    // no fresh event that would set them again.
    memset(p.keyPressed, 0, 256);
    memset(p.keyReleased, 0, 256);
    memset(p.mousePressed, 0, 3);
    memset(p.mouseReleased, 0, 3);
    p.wheelUp = p.wheelDown = 0;
}

// Presses, releases and wheel steps last one frame, so they are cleared for all devices before new
// input arrives. If playback has ended or its file did not open, nothing refills them, while held
// keys keep their last values.
void IO_Start_Frame() {
    IO_LiveState& l = IO_Live;
    memset(l.keyPressed, 0, 256);
    memset(l.keyReleased, 0, 256);
    memset(l.mousePressed, 0, sizeof l.mousePressed);
    memset(l.mouseReleased, 0, sizeof l.mouseReleased);
    memset(l.wheelUp, 0, sizeof l.wheelUp);
    memset(l.wheelDown, 0, sizeof l.wheelDown);
    if (IO_PlaybackInput) {
        IO_Record_Read();
    } else {
        IO_Latch_Input();
        GamepadLinux_Poll();
        VirtualButtons_Update();
    }
    // Recording comes last, so the frame holds the live state that this frame's events and queries
    // will see.
    if (IO_RecordInput) IO_Record_Write();
}

// --- Queries and setters on the live state

uint32_t IO_Last_Char() { return IO_Live.lastChar; }
// Written to both states; a value in the live state alone would be replaced at the next latch.
void IO_Set_Last_Char(uint32_t c) { IO_Live.lastChar = IO_Pending.lastChar = c; }

// Returns a shared static buffer that the next call overwrites, so a caller that needs the text
// longer must copy it.
const char* IO_Get_Keyboard_String() {
    char* out = g_typedUtf8;
    for (int i = 0; i < IO_MaxTyped && IO_Live.keyboardString[i] != 0; ++i) {
        UTF8_EncodeChar(&out, IO_Live.keyboardString[i]);
    }
    *out = '\0';
    return g_typedUtf8;
}

// Null counts as empty text, and anything beyond IO_MaxTyped characters is cut off. The pending
// copy and its length are set too, so later typing continues after this text.
void IO_Set_Keyboard_String(const char* text) {
    const char* in = text ? text : "";
    int n = 0;
    while (n < IO_MaxTyped && *in) {
        const uint32_t c = UTF8_DecodeChar(&in);
        if (c == 0) break;
        IO_Live.keyboardString[n++] = c;
    }
    IO_Live.keyboardString[n] = 0;
    IO_Pending.stringLength = n;
    memcpy(IO_Pending.keyboardString, IO_Live.keyboardString, sizeof IO_Live.keyboardString);
}

int32_t IO_Last_Key() { return IO_Live.lastKey; }
int32_t IO_Current_Key() { return IO_Live.currentKey; }

void IO_Set_Last_Key(int32_t key) {
    IO_Live.lastKey = key;
    IO_Pending.lastKey = key;
    // The live current key is left alone here and becomes 0 at the next latch, unless another key
    // press comes first.
    IO_Pending.currentKey = 0;
}

// Changes only the live state, so after the first latch the value lasts until the next one. Codes
// outside 0-255 are ignored.
void IO_Set_Current_Key(int32_t key) {
    if (KeyOk(key)) IO_Live.currentKey = key;
}

bool IO_Key_Down(int key) { return KeyOk(key) && IO_Live.keyDown[key]; }
bool IO_Key_Check_Pressed(int key) { return KeyOk(key) && IO_Live.keyPressed[key]; }
bool IO_Key_Check_Released(int key) { return KeyOk(key) && IO_Live.keyReleased[key]; }

// Takes the code as it is, without the key map. Since the pending keyDown is cleared as well, the
// next press event for a key still held counts as a new press.
void IO_Key_Clear(int key) {
    if (!KeyOk(key)) return;
    IO_Live.keyDown[key] = IO_Live.keyPressed[key] = IO_Live.keyReleased[key] = 0;
    IO_Pending.keyDown[key] = IO_Pending.keyPressed[key] = IO_Pending.keyReleased[key] = 0;
}

int32_t IO_Last_Button(int32_t device) { return DeviceOk(device) ? IO_Live.lastButton[device] : 0; }
int32_t IO_Current_Button(int32_t device) { return DeviceOk(device) ? IO_Live.currentButton[device] : 0; }

void IO_Set_Last_Button(int32_t button, int32_t device) {
    if (DeviceOk(device) && ButtonOk(button)) IO_Live.lastButton[device] = button;
}

void IO_Set_Current_Button(int32_t button, int32_t device) {
    if (DeviceOk(device) && ButtonOk(button)) IO_Live.currentButton[device] = button;
}

bool IO_Button_Down(int b, int d) { return DeviceOk(d) && ButtonOk(b) && IO_Live.mouseDown[d][b - 1]; }
bool IO_Button_Pressed(int b, int d) { return DeviceOk(d) && ButtonOk(b) && IO_Live.mousePressed[d][b - 1]; }
bool IO_Button_Released(int b, int d) { return DeviceOk(d) && ButtonOk(b) && IO_Live.mouseReleased[d][b - 1]; }
bool IO_Wheel_Up(int d) { return DeviceOk(d) && IO_Live.wheelUp[d]; }
bool IO_Wheel_Down(int d) { return DeviceOk(d) && IO_Live.wheelDown[d]; }

void IO_Button_Clear(int b, int d) {
    if (!DeviceOk(d) || !ButtonOk(b)) return;
    IO_Live.mouseDown[d][b - 1] = IO_Live.mousePressed[d][b - 1] = IO_Live.mouseReleased[d][b - 1] = 0;
    // The pending state covers device 0 only, so other devices have nothing more to clear.
    if (d == 0) IO_Pending.mouseDown[b - 1] = IO_Pending.mousePressed[b - 1] = IO_Pending.mouseReleased[b - 1] = 0;
}

// --- Recording

namespace {

// Copies the raw bytes of a field and moves the pointer past them, so fields sit in the frame
// without padding. The field's type alone sets its size, so changing a type in IO_LiveState
// changes the file format.
template <typename T>
void Put(uint8_t*& out, const T& field) {
    memcpy(out, &field, sizeof field);
    out += sizeof field;
}

template <typename T>
void Take(const uint8_t*& in, T& field) {
    memcpy(&field, in, sizeof field);
    in += sizeof field;
}

}  // namespace

// The order here is the file format and must match IO_Record_Decode field for field. The caller
// provides IO_RecordFrameSize bytes, which must equal the sum of the fields.
void IO_Record_Encode(uint8_t* frame) {
    const IO_LiveState& l = IO_Live;
    uint8_t* out = frame;
    Put(out, l.lastChar);
    Put(out, l.keyboardString);
    Put(out, l.lastKey);
    Put(out, l.currentKey);
    Put(out, l.keyDown);
    Put(out, l.keyReleased);
    Put(out, l.keyPressed);
    Put(out, l.lastButton);
    Put(out, l.currentButton);
    Put(out, l.mouseDown);
    Put(out, l.mouseReleased);
    Put(out, l.mousePressed);
    Put(out, l.wheelUp);
    Put(out, l.wheelDown);
    const int32_t reserved[2] = {0, 0};
    Put(out, reserved);
    Put(out, l.mouseX);
    Put(out, l.mouseY);
}

bool IO_Record_Decode(const uint8_t* frame) {
    // The typed text must end within its 1025 codes and hold only code
    // points; anything else is a damaged file, not input.
    uint32_t codes[IO_MaxTyped + 1];
    // Skips the 4 bytes of lastChar that come first in the frame. The text is checked in a local
    // copy before anything is stored, so a refused frame leaves the live state unchanged.
    memcpy(codes, frame + 4, sizeof codes);
    bool terminated = false;
    for (uint32_t c : codes) {
        if (c == 0) {
            terminated = true;
            break;
        }
        // This limit also keeps each character within the 4 UTF-8 bytes that g_typedUtf8 reserves
        // for it.
        if (c > 0x10FFFF) return false;
    }
    if (!terminated) return false;
    IO_LiveState& l = IO_Live;
    const uint8_t* in = frame;
    Take(in, l.lastChar);
    Take(in, l.keyboardString);
    Take(in, l.lastKey);
    Take(in, l.currentKey);
    Take(in, l.keyDown);
    Take(in, l.keyReleased);
    Take(in, l.keyPressed);
    Take(in, l.lastButton);
    Take(in, l.currentButton);
    Take(in, l.mouseDown);
    Take(in, l.mouseReleased);
    Take(in, l.mousePressed);
    Take(in, l.wheelUp);
    Take(in, l.wheelDown);
    Take(in, l.reserved);
    Take(in, l.mouseX);
    Take(in, l.mouseY);
    return true;
}

void IO_Record_Write() {
    if (g_recordFile == nullptr || !IO_RecordInput) return;
    uint8_t frame[IO_RecordFrameSize];
    IO_Record_Encode(frame);
    if (fwrite(frame, 1, sizeof frame, g_recordFile) != sizeof frame) {
        MainConsole->Output("Input recording: cannot write \"%s\"; recording stopped\n", IO_InputFile);
        // IO_RecordInput stays true; the null file is what makes later calls return at once.
        CloseRecordFile();
        return;
    }
    fflush(g_recordFile);
}

void IO_Record_Read() {
    if (g_recordFile == nullptr || g_playbackEnded) return;
    uint8_t frame[IO_RecordFrameSize];
    const size_t got = fread(frame, 1, sizeof frame, g_recordFile);
    // Ending exactly on a frame boundary is the normal end and prints no message. A short read is
    // reported below as a partial frame.
    if (got == 0 && feof(g_recordFile)) {
        g_playbackEnded = true;
        return;
    }
    if (got != sizeof frame) {
        MainConsole->Output("Input playback: \"%s\" ends in a partial frame; playback stopped\n", IO_InputFile);
        g_playbackEnded = true;
        return;
    }
    if (!IO_Record_Decode(frame)) {
        MainConsole->Output("Input playback: \"%s\" holds a damaged frame; playback stopped\n", IO_InputFile);
        g_playbackEnded = true;
    }
}

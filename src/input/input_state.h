// The keyboard and pointer state of the runner. Window events and the
// key-simulating builtins write the pending state at any time between frames;
// once a frame, before any game event, IO_Start_Frame latches it into the
// live state, which every query, input event and the recorder read, so that
// a whole frame sees one picture of the input.
//
// Key codes are 0-255 (0 "no key", 1 "any key" in queries); buttons 1 left,
// 2 right, 3 middle, arrays indexed by button - 1; pointer devices 0-9, device
// 0 being the system mouse. Out-of-range codes, buttons and devices are
// ignored by every operation; queries answer false or 0.
#pragma once
#include <cstdint>

constexpr int IO_MaxDevices = 10;
constexpr int IO_MaxTyped = 1024;
// One recorded frame of the live state, the fields in order, little-endian.
constexpr int IO_RecordFrameSize = 5086;

struct IO_LiveState {
    uint32_t lastChar;
    uint32_t keyboardString[IO_MaxTyped + 1];
    int32_t lastKey;
    int32_t currentKey;
    uint8_t keyDown[256];
    uint8_t keyReleased[256];
    uint8_t keyPressed[256];
    int32_t lastButton[IO_MaxDevices];
    int32_t currentButton[IO_MaxDevices];
    uint8_t mouseDown[IO_MaxDevices][3];
    uint8_t mouseReleased[IO_MaxDevices][3];
    uint8_t mousePressed[IO_MaxDevices][3];
    uint8_t wheelUp[IO_MaxDevices];
    uint8_t wheelDown[IO_MaxDevices];
    int32_t reserved[2];
    int32_t mouseX, mouseY;
};

struct IO_PendingState {
    uint32_t lastChar;
    uint32_t keyboardString[IO_MaxTyped + 1];
    int32_t stringLength;
    int32_t lastKey, currentKey, previousKey;
    uint8_t keyDown[256], keyReleased[256], keyPressed[256];
    int32_t lastButton, currentButton;
    uint8_t mouseDown[3], mouseReleased[3], mousePressed[3];
    uint8_t wheelUp, wheelDown;
    int32_t mouseX, mouseY;
};

extern IO_LiveState IO_Live;
extern IO_PendingState IO_Pending;
// Raw pointer positions of devices 0-10; the latch sets entry 0.
extern int32_t IO_RawX[IO_MaxDevices + 1];
extern int32_t IO_RawY[IO_MaxDevices + 1];

// Life cycle and frame.
void IO_Latch_Input();

// Queries and setters on the live state.
bool IO_Key_Down(int key);
bool IO_Key_Check_Pressed(int key);
bool IO_Key_Check_Released(int key);
void IO_Key_Clear(int key);
bool IO_Button_Down(int button, int device);
bool IO_Button_Pressed(int button, int device);
bool IO_Button_Released(int button, int device);
bool IO_Wheel_Up(int device);
bool IO_Wheel_Down(int device);
void IO_Button_Clear(int button, int device);

// The key map: entry k is the code key k is recorded as (identity at start).
int IO_Get_Key_Map(int key);
void IO_Set_Key_Map(int key, int value);
void IO_Reset_Key_Map();

// Recording: one frame of the live state to the open record file, or from
// the open playback file. A playback frame that is short or damaged (a
// keyboard string without its terminator or with codes beyond U+10FFFF)
// ends playback with one console line and leaves the live state as it was.
void IO_Record_Write();
void IO_Record_Read();
// The live state as one recording frame, and back (false: damaged frame).
void IO_Record_Encode(uint8_t* frame);
bool IO_Record_Decode(const uint8_t* frame);

// The keyboard and mouse stages of the frame step and their dispatch: each
// call performs (kind, subtype) on every eligible instance in its own pass;
// the mouse form only on instances under the stage's mouse position.
void IO_Keyboard_Events();
void IO_Mouse_Events();
void IO_Dispatch_Event(int32_t kind, int32_t subtype);
void IO_Dispatch_Mouse_Event(int32_t subtype);
void IO_Mouse_Enter_Leave();

// --- Steps of other input parts run by the frame step and life cycle.
void GamepadLinux_Poll();
void GamepadLinux_Shutdown();
void VirtualButtons_Create();
void VirtualButtons_Update();
void VirtualButtons_Free();
// The touch and gesture step of the mouse stage.
void Gesture_Process();

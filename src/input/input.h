// Services of the input subsystem that the runner core calls.
#pragma once
#include <cstdint>

class IniFile;

// Clears all input state and opens the record or playback file when asked for.
void IO_Init();
// Stops input (closes that file).
void IO_End();
// Frees the gesture recognisers and touch trackers (shutdown).
void Gesture_FreeAll();

void Gamepad_RegisterFunctions();

// "-record" / "-playback" and the file they name (playback wins).
extern bool IO_RecordInput;
extern bool IO_PlaybackInput;
extern char* IO_InputFile;  // memory-manager text or null

// The on-screen virtual buttons: read from the options file, drawn after
// every frame step.
void IO_Load_Virtual_Buttons(IniFile* ini);
void IO_Draw_Virtual_Buttons();
// Reports every connected gamepad again (a game restart).
void Gamepad_ReportConnected();

// --- The frame step: the input state of the new frame, the pause key, then
// (in their own stages) the keyboard and the mouse events.
void IO_Start_Frame();
void Pause_Check();
void Keyboard_PerformEvents();
void Mouse_PerformEvents();

// --- The live state as the built-in variables read and write it: the
// pointer buttons of a device (held and last pressed) and the keyboard's
// current key, last key, last character (a code point) and typed text
// (UTF-8, at most 1024 characters); whether pointer button 1-3 of a device is
// held, or was released this frame.
int32_t IO_Current_Button(int32_t device);
void IO_Set_Current_Button(int32_t button, int32_t device);
int32_t IO_Last_Button(int32_t device);
void IO_Set_Last_Button(int32_t button, int32_t device);
int32_t IO_Current_Key();
void IO_Set_Current_Key(int32_t key);
int32_t IO_Last_Key();
void IO_Set_Last_Key(int32_t key);
uint32_t IO_Last_Char();
void IO_Set_Last_Char(uint32_t codePoint);
const char* IO_Get_Keyboard_String();
void IO_Set_Keyboard_String(const char* utf8);
bool IO_Button_Down(int button, int device);
bool IO_Button_Released(int button, int device);

// --- Events into the pending input state, delivered by the window layer
// between frames (and by the builtins that simulate keys). Key codes are the
// runner's virtual key codes 0-255; buttons 1 left, 2 right, 3 middle, 4
// wheel up, 5 wheel down.
void IO_Key_Press(int code);
void IO_Key_Released(int code);
// The same for a window-system keysym and the character it typed.
void IO_Keysym_Press(unsigned long keysym, int ignored, int character);
void IO_Keysym_Release(unsigned long keysym, int ignored, int character);
void IO_Char_Typed(int ignored, uint32_t character);
void IO_Mouse_Button_Press(int button);
void IO_Mouse_Button_Release(int button);
// The pointer position of device 0 in window pixels (every pointer event).
void IO_Set_Pointer_Position(int x, int y);
// Raw window position of pointer devices 0-10 as the latch last left them (0
// outside the range), for the window mapping and the raw-position builtins.
int32_t Device_GetMouseXRaw(int32_t device);
int32_t Device_GetMouseYRaw(int32_t device);

// The runner's key code for a keysym; the typed character's upper-case form
// for keysyms outside the table, 0 for a key that types nothing.
int IO_Keysym_To_Key(unsigned long keysym, int character);

// The keyboard and mouse checks shared with other builtins: key 1 is "any
// key" and 0 "no key"; button -1 "any button" and 0 "no button".
bool IO_KeyCheck(int key);
bool IO_Check_Mouse_Button(int button, int device);
bool IO_Check_Mouse_Button_Pressed(int button, int device);
bool IO_Check_Mouse_Button_Released(int button, int device);

// The keyboard and mouse part of the interaction builtins, in their order;
// the gesture builtins close it in layer mode.
void Input_RegisterInteractionFunctions(bool layerMode);
void Gesture_RegisterFunctions();

// --- The window's pause request: set by the X event pump when the focus
// leaves for another window; the pause step turns it into the pause event,
// which keeps Pause_Paused set for exactly one frame.
extern bool Pause_RequestFlag;
extern bool Pause_Paused;

// --- Virtual buttons: on-screen rectangles in GUI coordinates, loaded from
// the options file or added by game code, saved with the game and drawn on
// top of each frame. Nothing on this platform presses them.
constexpr int IO_VirtualButtonCount = 128;
constexpr uint16_t VIRTUAL_BUTTON_IN_USE = 1;
constexpr uint16_t VIRTUAL_BUTTON_VISIBLE = 2;
// The saved record starts with this marker.
constexpr int32_t VIRTUAL_BUTTON_RECORD_MARK = 852;
struct VirtualButton {
    uint16_t flags;  // 0: a free slot
    int16_t index;   // the slot's own number; the handle is index + 1
    int32_t x, y, right, bottom, w, h;
    int32_t u, v;    // stored only
    int32_t key;     // key code, 0 for none
    int32_t button;  // mouse button 1-3 when key is 0
};
extern VirtualButton IO_VirtualButtons[IO_VirtualButtonCount];
// The first free slot, -1 when none.
int IO_Find_Free_Virtual_Button();
void IO_Delete_Virtual_Button(int index);
// Every slot freed (the end of every room).
void IO_Clear_Virtual_Buttons();
// The saved-game record, through the buffer's typed writes and reads. A
// record that does not start with the marker, holds more slots than there
// are, or ends early is refused whole (false) and changes nothing.
class IBuffer;
void IO_Write_Virtual_Buttons(IBuffer* buffer);
bool IO_Read_Virtual_Buttons(IBuffer* buffer);
// The same record in two steps, so that a whole save can be checked before
// anything changes: Parse reads it into a stage (null, the cursor where it
// was, when it is refused);
// Commit stores it into the slots and frees the stage; Discard frees it.
struct VirtualButtonsStage;
VirtualButtonsStage* IO_Parse_Virtual_Buttons(IBuffer* buffer);
void IO_Commit_Virtual_Buttons(VirtualButtonsStage* stage);
void IO_Discard_Virtual_Buttons(VirtualButtonsStage* stage);
void IO_Update_Virtual_Buttons();

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Input_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// Clears all keyboard and mouse state.
void IO_Clear();

// Keyboard and mouse builtins: simulated keys, the checks on the live input
// state, the key map, the clears, and the platform stubs (num lock, on-screen
// keyboard, joysticks, waits) that do nothing on this platform.
#include <cstdint>

#include "input/input.h"
#include "input/input_state.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Gives the answer as a real, 1 or 0. Which of the two helpers a builtin uses decides the kind of
// value the script receives.
inline void SetNumber(RValue* result, bool on) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, on ? 1.0 : 0.0);
}

// The same answer as a boolean value. The old value is released first, since the write replaces
// the slot's contents.
inline void SetFlag(RValue* result, bool on) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetBool(result, on);
}

// Key 1 is "any key", key 0 "no key"; other codes outside 2-255 are false.
template <bool (*Check)(int)>
bool KeyQuery(int key) {
    // The scan runs over codes 0 to 255 and stops at the first hit. With only key 65 active, code
    // 1 gives true and code 0 gives false; with nothing active the two swap.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < 256 && !any; ++k) any = Check(k);
        return key == 1 ? any : !any;
    }
    // The range test comes first, so Check is not called for codes such as -5 or 300.
    return key >= 2 && key < 256 && Check(key);
}

// Button -1 is "any button", 0 "no button", 1-3 the buttons themselves.
template <bool (*Check)(int, int)>
bool ButtonQuery(int button, int device) {
    // With only button 2 active, the second test makes any true, so -1 answers true and 0 answers
    // false.
    if (button == -1 || button == 0) {
        const bool any = Check(1, device) || Check(2, device) || Check(3, device);
        return button == -1 ? any : !any;
    }
    // Button 4 or -2 is answered false here without calling Check.
    return button >= 1 && button <= 3 && Check(button, device);
}

void F_KeyboardKeyPress(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // The key is read once and used twice. The press gets the full code, the typed character only
    // its low byte, sign-extended: 65 is typed as 65, 321 also as 65, and 200 as 0xFFFFFFC8.
    const int32_t key = ZVGetInt32(args, 0);
    IO_Key_Press(key);
    // The key code is also typed, as a signed character.
    IO_Char_Typed(0, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key & 0xff))));
}

// Only the release is reported; unlike the press, it types no character.
void F_KeyboardKeyRelease(RValue*, CInstance*, CInstance*, int, RValue* args) {
    IO_Key_Released(ZVGetInt32(args, 0));
}

// Goes through IO_KeyCheck, so the "any key" and "no key" codes work here too.
void F_KeyboardCheck(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetFlag(result, IO_KeyCheck(ZVGetInt32(args, 0)));
}

// Code 0 is true here when no key at all passes the pressed check, which is not the same as no key
// being down.
void F_KeyboardCheckPressed(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetFlag(result, KeyQuery<IO_Key_Check_Pressed>(ZVGetInt32(args, 0)));
}

void F_KeyboardCheckReleased(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetFlag(result, KeyQuery<IO_Key_Check_Released>(ZVGetInt32(args, 0)));
}

// The same query as keyboard_check; only the result differs, a real instead of a boolean.
void F_KeyboardCheckDirect(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, IO_KeyCheck(ZVGetInt32(args, 0)));
}

// Both codes are handed on as given; the 0 to 255 range of the key checks is not applied here.
void F_KeyboardSetMap(RValue*, CInstance*, CInstance*, int, RValue* args) {
    IO_Set_Key_Map(ZVGetInt32(args, 0), ZVGetInt32(args, 1));
}

// The result is a key code, so it is written directly: SetNumber would reduce it to 1 or 0.
void F_KeyboardGetMap(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, IO_Get_Key_Map(ZVGetInt32(args, 0)));
}

void F_KeyboardUnsetMap(RValue*, CInstance*, CInstance*, int, RValue*) { IO_Reset_Key_Map(); }

// The three mouse button builtins ask about device 0 and return reals, whereas the wheel builtins
// below return booleans.
void F_MouseCheckButton(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, IO_Check_Mouse_Button(ZVGetInt32(args, 0), 0));
}

void F_MouseCheckButtonPressed(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, IO_Check_Mouse_Button_Pressed(ZVGetInt32(args, 0), 0));
}

void F_MouseCheckButtonReleased(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, IO_Check_Mouse_Button_Released(ZVGetInt32(args, 0), 0));
}

void F_MouseWheelUp(RValue* result, CInstance*, CInstance*, int, RValue*) { SetFlag(result, IO_Wheel_Up(0)); }
void F_MouseWheelDown(RValue* result, CInstance*, CInstance*, int, RValue*) { SetFlag(result, IO_Wheel_Down(0)); }

// The code goes straight to IO_Key_Clear, without the "any key" and "no key" handling of KeyQuery.
void F_KeyboardClear(RValue*, CInstance*, CInstance*, int, RValue* args) { IO_Key_Clear(ZVGetInt32(args, 0)); }

void F_MouseClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    const int32_t button = ZVGetInt32(args, 0);
    // Only -1 is expanded, to buttons 1, 2 and 3. Button 0 has no "no button" meaning here and is
    // passed on like the others.
    if (button == -1) {
        for (int b = 1; b <= 3; ++b) IO_Button_Clear(b, 0);
    } else {
        IO_Button_Clear(button, 0);
    }
}

void F_IoClear(RValue*, CInstance*, CInstance*, int, RValue*) { IO_Clear(); }

bool g_doubleClickEnabled = false;  // stored; nothing reads it on this platform

// The argument is optional: args is read only when argc says there is one, and a call without it
// leaves the flag as it was.
void F_DeviceMouseDbclickEnable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0) g_doubleClickEnabled = ZVGetBool(args, 0);
}

// Platform stubs: the result stays as the caller prepared it.
void F_Nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

// The public form of the live key test, with the same special codes as the builtins. The pressed
// and released builtins use KeyQuery directly with their own checks.
bool IO_KeyCheck(int key) { return KeyQuery<IO_Key_Down>(key); }
bool IO_Check_Mouse_Button(int button, int device) { return ButtonQuery<IO_Button_Down>(button, device); }
// The device is passed through to the three button tests, so other callers may ask about a device
// other than the builtins' 0.
bool IO_Check_Mouse_Button_Pressed(int button, int device) {
    return ButtonQuery<IO_Button_Pressed>(button, device);
}
bool IO_Check_Mouse_Button_Released(int button, int device) {
    return ButtonQuery<IO_Button_Released>(button, device);
}

// Binds the script names to the functions above. The number after each function is its argument
// count, and the handlers that read args[0] or args[1] unchecked depend on it.
void Input_RegisterInteractionFunctions(bool layerMode) {
    // The keyboard group; its last names depend on the mode.
    Function_Add("keyboard_get_numlock", F_Nothing, 0);
    // A stubbed name is still registered, so a script that uses it finds a function; the call
    // leaves its result slot alone.
    Function_Add("keyboard_set_numlock", F_Nothing, 1);
    Function_Add("keyboard_key_press", F_KeyboardKeyPress, 1);
    Function_Add("keyboard_key_release", F_KeyboardKeyRelease, 1);
    Function_Add("keyboard_check", F_KeyboardCheck, 1);
    Function_Add("keyboard_check_pressed", F_KeyboardCheckPressed, 1);
    Function_Add("keyboard_check_released", F_KeyboardCheckReleased, 1);
    Function_Add("keyboard_check_direct", F_KeyboardCheckDirect, 1);
    Function_Add("keyboard_set_map", F_KeyboardSetMap, 2);
    Function_Add("keyboard_get_map", F_KeyboardGetMap, 1);
    Function_Add("keyboard_unset_map", F_KeyboardUnsetMap, 0);
    Function_Add("mouse_check_button", F_MouseCheckButton, 1);
    Function_Add("mouse_check_button_pressed", F_MouseCheckButtonPressed, 1);
    Function_Add("mouse_check_button_released", F_MouseCheckButtonReleased, 1);
    Function_Add("mouse_wheel_up", F_MouseWheelUp, 0);
    Function_Add("mouse_wheel_down", F_MouseWheelDown, 0);
    // The two name sets exclude each other: layer mode gets the on-screen keyboard names, the
    // other mode the joystick names. All of them lead to the same stub.
    if (layerMode) {
        Function_Add("keyboard_virtual_show", F_Nothing, 4);
        Function_Add("keyboard_virtual_hide", F_Nothing, 0);
        Function_Add("keyboard_virtual_status", F_Nothing, 0);
        Function_Add("keyboard_virtual_height", F_Nothing, 0);
    } else {
        static const char* const kJoystick[] = {
            "joystick_exists", "joystick_direction", "joystick_name", "joystick_axes",
            "joystick_buttons", "joystick_has_pov", "joystick_xpos", "joystick_ypos",
            "joystick_zpos", "joystick_rpos", "joystick_upos", "joystick_vpos", "joystick_pov"};
        // These names share one argument count, so a loop will do; joystick_check_button takes two
        // arguments and is added separately.
        for (const char* name : kJoystick) Function_Add(name, F_Nothing, 1);
        Function_Add("joystick_check_button", F_Nothing, 2);
    }
    // The clears.
    Function_Add("keyboard_clear", F_KeyboardClear, 1);
    Function_Add("mouse_clear", F_MouseClear, 1);
    Function_Add("io_clear", F_IoClear, 0);
    Function_Add("io_handle", F_Nothing, 0);
    Function_Add("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0);
    Function_Add("keyboard_wait", F_Nothing, 0);
    Function_Add("mouse_wait", F_Nothing, 0);
    Function_Add("browser_input_capture", F_Nothing, 1);
    Function_Add("gpio_set", F_Nothing, 2);
    Function_Add("gpio_clear", F_Nothing, 1);
    Function_Add("gpio_get", F_Nothing, 1);
    Function_Add("gpio_set_mode", F_Nothing, 2);
    Function_Add("F_GPIO_Set_Function", F_Nothing, 2);
    // The gesture names are added here only in layer mode; without it this function leaves them
    // unregistered.
    if (layerMode) Gesture_RegisterFunctions();
}

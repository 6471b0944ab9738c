// The gamepad builtins: queries and settings of the pad slots and the
// mapping database. Every handler sets its result before it looks at the pad
// index; a bad index leaves that default. Its registrar also fills the
// mapping database and starts the Linux back end.
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/gamepad_device.h"
#include "input/gamepad_linux.h"
#include "input/gamepad_mapping.h"
#include "input/input.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Connects script calls to the gamepad devices and the list of controller mappings. A typical
// handler stores a default result, finds its device through Pad from argument 0, and overwrites
// the default only when there is a device. Button and axis numbers from scripts are converted on
// the way by Button and Axis. Gamepad_RegisterBuiltins enters the handlers in the function table,
// then restarts the back end on a freshly filled mapping list.
void SetReal(RValue* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

// The old kind has to be tested before the new value replaces it; otherwise a string or other
// counted value in the result slot would go unreleased.
void SetBool(RValue* result, bool value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetBool(result, value);
}

// Gives null when there is no device for the index, so callers test the pointer before using it.
GamepadDevice* Pad(int argc, RValue* args) { return Gamepad_Get(ZVArgInt32(argc, args, 0)); }
// Pads are asked with the converted number, not with the constant the script passed. Axis does the
// same for axes.
int32_t Button(int argc, RValue* args) { return GamepadLinux_ButtonConstant(ZVArgInt32(argc, args, 1)); }
int32_t Axis(int argc, RValue* args) { return GamepadLinux_AxisConstant(ZVArgInt32(argc, args, 1)); }

void F_GamepadIsSupported(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 1.0); }

void F_GamepadGetDeviceCount(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Gamepad_Count); }

// A bad index and an unplugged pad both give 0, so a script cannot tell them apart here.
void F_GamepadIsConnected(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->Connected() ? 1.0 : 0.0);
}

void F_GamepadGetDescription(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, "");
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) ZVCreateString(result, pad->Name());
}

void F_GamepadGetButtonThreshold(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->ButtonThreshold());
}

// The result is 0 whether or not the threshold was accepted; a script has to read it back to find
// out.
void F_GamepadSetButtonThreshold(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad == nullptr) return;
    const float value = ZVArgFloat(argc, args, 1);
    // Both ends are allowed: 0 and 1 are stored, while 1.5 shows the error and leaves the old
    // threshold in place.
    if (value < 0.0f || value > 1.0f) {
        Error_Show("Button threshold is outside the accepted range", false);
        return;
    }
    pad->SetButtonThreshold(value);
}

void F_GamepadGetAxisDeadzone(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->AxisDeadzone());
}

// Follows the same pattern as the button threshold: the result stays 0, and a value outside 0 to 1
// is reported and not stored.
void F_GamepadSetAxisDeadzone(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad == nullptr) return;
    const float value = ZVArgFloat(argc, args, 1);
    if (value < 0.0f || value > 1.0f) {
        Error_Show("Axis dead zone is outside the accepted range", false);
        return;
    }
    pad->SetAxisDeadzone(value);
}

void F_GamepadButtonCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->ButtonCount());
}

// The button argument is read and converted only once a pad is found, so a bad index gives 0
// whatever the second argument holds. The pressed, released and value queries work the same way.
void F_GamepadButtonCheck(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->ButtonDown(Button(argc, args)) ? 1.0 : 0.0);
}

void F_GamepadButtonCheckPressed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->ButtonPressed(Button(argc, args)) ? 1.0 : 0.0);
}

void F_GamepadButtonCheckReleased(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->ButtonReleased(Button(argc, args)) ? 1.0 : 0.0);
}

// Hands back the pad's number as it is, where the three checks above reduce theirs to 0 or 1.
void F_GamepadButtonValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->ButtonValue(Button(argc, args)));
}

void F_GamepadAxisCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->AxisCount());
}

void F_GamepadAxisValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->AxisValue(Axis(argc, args)));
}

// The hat index goes to the pad unconverted, unlike button and axis numbers.
void F_GamepadHatValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->HatValue(ZVArgInt32(argc, args, 1)));
}

void F_GamepadHatCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) SetReal(result, pad->HatCount());
}

// Leaves the result slot untouched, as do the test-mapping and add-from-string handlers.
void F_GamepadRemoveMapping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) pad->RemoveMapping();
}

void F_GamepadTestMapping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) pad->SetTestMapping(ZVArgString(argc, args, 1));
}

// Gives one of three texts: the range message for a bad index, "no mapping" for a pad without one,
// or the mapping line itself.
void F_GamepadGetMapping(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, "device index out of range");
    GamepadDevice* pad = Pad(argc, args);
    if (pad == nullptr) return;
    char* line = pad->GetMappingString();
    ZVCreateString(result, line != nullptr ? line : "no mapping");
    // The pad hands over a string that this handler must free, and only after the result has been
    // made from it.
    ZV_FREE(line);
}

void F_GamepadGetGuid(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, "device index out of range");
    GamepadDevice* pad = Pad(argc, args);
    // The GUID text is not freed here, unlike the mapping line above.
    if (pad != nullptr) ZVCreateString(result, pad->GuidText() != nullptr ? pad->GuidText() : "none");
}

// Passes both motor values on as given; there is no range check at this level.
void F_GamepadSetVibration(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    GamepadDevice* pad = Pad(argc, args);
    if (pad != nullptr) pad->SetVibration(ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2));
}

// The line is parsed completely before the list is touched, so a bad line adds nothing and is only
// logged.
void F_GamepadAddHardwareMappingFromString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* line = ZVArgString(argc, args, 0);
    GamepadMapping* m = GamepadMapping_Parse(line);
    if (m == nullptr) {
        // A null string must not reach %s, so an empty one takes its place.
        DebugConsole->Output("Unable to parse mapping string - %s\n", line != nullptr ? line : "");
        return;
    }
    GamepadMapping_Push(m);
}

// The script receives the loader's own return value as a number.
void F_GamepadAddHardwareMappingFromFile(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    SetReal(result, GamepadMapping_LoadFile(ZVArgString(argc, args, 0)));
}

// Walks the linked list from its head and joins the records as text. Two mappings A and B give
// "A\nB\n", with a newline after the last one too; an empty list gives an empty string.
void F_GamepadGetHardwareMappings(RValue* result, CInstance*, CInstance*, int, RValue*) {
    std::string all;
    for (GamepadMapping* m = GamepadMapping_Head(); m != nullptr; m = m->next) {
        char* line = GamepadMapping_ToString(m);
        // A record that yields no text still adds its newline, so it shows up as a blank line.
        if (line != nullptr) all += line;
        all += '\n';
        ZV_FREE(line);
    }
    ZVCreateString(result, all.c_str());
}

void F_GamepadSetColour(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    if (Pad(argc, args) == nullptr) return;
    const uint32_t colour = static_cast<uint32_t>(ZVArgInt32(argc, args, 1));
    // The mask keeps the low 24 bits and the added 0x1000000 sets the bit above them, so the log
    // always shows seven hex digits: 255 prints as 0x10000ff.
    MainConsole->Output("setting pad color to 0x%x\n", 16777216u + (colour & 16777215u));
}

// True only when the pad accepts the option. A bad index or too few arguments return false
// silently, while a refused option or a name that is not a string is also logged.
void F_GamepadSetOption(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBool(result, false);
    GamepadDevice* pad = Pad(argc, args);
    // args[2] is addressed directly below, so the argument count has to be checked first.
    if (pad == nullptr || argc < 3) return;
    // The kind is tested before the string is fetched, so a number is rejected, not converted into
    // an option name.
    const bool named = RValue_Kind(&args[1]) == VALUE_STRING;
    const char* name = named ? ZVGetString(args, 1) : nullptr;
    if (named && pad->SetOption(name, &args[2])) {
        SetBool(result, true);
        return;
    }
    DebugConsole->Output("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "",
                         ZVGetInt32(args, 0));
}

// Undefined is the default, so a missing option can be told apart from one whose value is 0 or
// false. The old result is released first because this handler bypasses SetReal and SetBool.
void F_GamepadGetOption(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetUndefined(result);
    GamepadDevice* pad = Pad(argc, args);
    if (pad == nullptr || argc < 2) return;
    const bool named = RValue_Kind(&args[1]) == VALUE_STRING;
    const char* name = named ? ZVGetString(args, 1) : nullptr;
    // Without a string name there is no lookup, and the call ends at the log line below with an
    // empty name.
    GamepadOption* option = named ? pad->FindOption(name) : nullptr;
    if (option != nullptr) {
        RValue_Assign(result, &option->value);
        return;
    }
    DebugConsole->Output("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "",
                         ZVGetInt32(args, 0));
}

}  // namespace

// The last argument of each Function_Add matches the arguments its handler reads: vibration reads
// the pad index and two strengths, so 3.
void Gamepad_RegisterBuiltins() {
    Function_Add("gamepad_is_supported", F_GamepadIsSupported, 0);
    Function_Add("gamepad_get_device_count", F_GamepadGetDeviceCount, 0);
    Function_Add("gamepad_is_connected", F_GamepadIsConnected, 1);
    Function_Add("gamepad_get_description", F_GamepadGetDescription, 1);
    Function_Add("gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1);
    Function_Add("gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2);
    Function_Add("gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1);
    Function_Add("gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2);
    Function_Add("gamepad_button_count", F_GamepadButtonCount, 1);
    Function_Add("gamepad_button_check", F_GamepadButtonCheck, 2);
    Function_Add("gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2);
    Function_Add("gamepad_button_check_released", F_GamepadButtonCheckReleased, 2);
    Function_Add("gamepad_button_value", F_GamepadButtonValue, 2);
    Function_Add("gamepad_axis_count", F_GamepadAxisCount, 1);
    Function_Add("gamepad_axis_value", F_GamepadAxisValue, 2);
    Function_Add("gamepad_hat_value", F_GamepadHatValue, 2);
    Function_Add("gamepad_hat_count", F_GamepadHatCount, 1);
    Function_Add("gamepad_remove_mapping", F_GamepadRemoveMapping, 1);
    Function_Add("gamepad_test_mapping", F_GamepadTestMapping, 2);
    Function_Add("gamepad_get_mapping", F_GamepadGetMapping, 1);
    Function_Add("gamepad_get_guid", F_GamepadGetGuid, 1);
    Function_Add("gamepad_set_vibration", F_GamepadSetVibration, 3);
    Function_Add("gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1);
    Function_Add("gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1);
    Function_Add("gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0);
    // Both spellings share one handler.
    Function_Add("gamepad_set_color", F_GamepadSetColour, 2);
    Function_Add("gamepad_set_colour", F_GamepadSetColour, 2);
    Function_Add("gamepad_set_option", F_GamepadSetOption, 3);
    Function_Add("gamepad_get_option", F_GamepadGetOption, 2);
    // Each registration starts from an empty database: the pads of an
    // earlier pass go first, as they may hold its records.
    GamepadLinux_Shutdown();
    // Filled before the back end starts, so the records are in place for the pads it opens.
    GamepadMapping_FillDatabase();
    GamepadLinux_Init();
}

// Does the same work under a second name, so calling it again also restarts the back end and
// refills the mappings.
void Gamepad_RegisterFunctions() { Gamepad_RegisterBuiltins(); }

// The keyboard and mouse stages of the frame step: the live input state
// becomes keyboard, key press, key release and mouse events. Each event call
// is its own pass, so an instance created by one event first receives the
// next event call.
#include <cstdint>

#include "draw/draw.h"
#include "input/input.h"
#include "input/input_state.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"

namespace {

constexpr int32_t kAnyKey = 1;
constexpr int32_t kNoKey = 0;
// Mouse event subtypes.
constexpr int32_t kMouseNoButton = 3;
constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kGlobalPress = 12;
constexpr int32_t kGlobalRelease = 13;
constexpr int32_t kWheelUp = 60;
constexpr int32_t kWheelDown = 61;

// The stage's mouse position, read once per mouse stage.
float g_mouseX = 0.0f, g_mouseY = 0.0f;

void HeldGroup() {
    bool any = false;
    for (int b = 1; b <= 3; ++b) {
        if (IO_Button_Down(b, 0) || IO_Button_Pressed(b, 0)) {
            any = true;
            IO_Dispatch_Mouse_Event(b - 1);
            IO_Dispatch_Event(EVENT_MOUSE, 49 + b);
        }
    }
    if (!any) IO_Dispatch_Mouse_Event(kMouseNoButton);
}

}  // namespace

void IO_Dispatch_Event(int32_t kind, int32_t subtype) {
    const int64_t stamp = Event_TakeStamp();
    Event_WalkEligible(kind, subtype, stamp, [kind, subtype](CInstance* instance) {
        Perform_Event_Instance(instance, instance, kind, subtype);
    });
}

void IO_Dispatch_Mouse_Event(int32_t subtype) {
    const int64_t stamp = Event_TakeStamp();
    Event_WalkEligible(EVENT_MOUSE, subtype, stamp, [subtype](CInstance* instance) {
        if (instance->CollisionPoint(true, g_mouseX, g_mouseY)) {
            Perform_Event_Instance(instance, instance, EVENT_MOUSE, subtype);
        }
    });
}

void IO_Keyboard_Events() {
    bool anyDown = false, anyPressed = false, anyReleased = false;
    // Codes 0-7 never have events of their own (0 is "no key", 1 "any key").
    for (int code = 8; code < 256; ++code) {
        const bool pressed = IO_Key_Check_Pressed(code);
        if (IO_Key_Down(code) || pressed) {
            IO_Dispatch_Event(EVENT_KEYBOARD, code);
            anyDown = true;
            if (pressed) {
                IO_Dispatch_Event(EVENT_KEYPRESS, code);
                anyPressed = true;
            }
        }
        if (IO_Key_Check_Released(code)) {
            IO_Dispatch_Event(EVENT_KEYRELEASE, code);
            anyReleased = true;
        }
    }
    IO_Dispatch_Event(EVENT_KEYBOARD, anyDown ? kAnyKey : kNoKey);
    IO_Dispatch_Event(EVENT_KEYPRESS, anyPressed ? kAnyKey : kNoKey);
    IO_Dispatch_Event(EVENT_KEYRELEASE, anyReleased ? kAnyKey : kNoKey);
}

void IO_Mouse_Enter_Leave() {
    const int64_t stamp = Event_TakeStamp();
    // One update per instance even when its object has both events.
    auto update = [stamp](CInstance* instance) {
        // The instance's pass stamp marks it updated in this pass.
        if (instance->i_creationStamp >= stamp) return;
        instance->i_creationStamp = stamp;
        const uint16_t v = instance->CollisionPoint(true, g_mouseX, g_mouseY) ? 1 : 2;
        instance->i_mouseOver = uint16_t((((instance->i_mouseOver & 3) ^ v) << 2) | v);
    };
    Event_WalkEligible(EVENT_MOUSE, kMouseEnter, stamp, update);
    Event_WalkEligible(EVENT_MOUSE, kMouseLeave, stamp, update);

    Event_WalkEligible(EVENT_MOUSE, kMouseEnter, Event_TakeStamp(), [](CInstance* instance) {
        if ((instance->i_mouseOver & 5) == 5) Perform_Event_Instance(instance, instance, EVENT_MOUSE, kMouseEnter);
    });
    Event_WalkEligible(EVENT_MOUSE, kMouseLeave, Event_TakeStamp(), [](CInstance* instance) {
        if ((instance->i_mouseOver & 10) == 10) Perform_Event_Instance(instance, instance, EVENT_MOUSE, kMouseLeave);
    });
}

void IO_Mouse_Events() {
    Gesture_Process();
    g_mouseX = float(GR_Window_DeviceMouseX(0));
    g_mouseY = float(GR_Window_DeviceMouseY(0));
    if (!Game_LayerEra) HeldGroup();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_Button_Pressed(b, 0)) continue;
        IO_Dispatch_Mouse_Event(3 + b);
        IO_Dispatch_Event(EVENT_MOUSE, kGlobalPress);
        IO_Dispatch_Event(EVENT_MOUSE, 52 + b);
    }
    // Newer games see the press before the held button.
    if (Game_LayerEra) HeldGroup();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_Button_Released(b, 0)) continue;
        IO_Dispatch_Mouse_Event(6 + b);
        IO_Dispatch_Event(EVENT_MOUSE, kGlobalRelease);
        IO_Dispatch_Event(EVENT_MOUSE, 55 + b);
    }
    IO_Mouse_Enter_Leave();
    if (IO_Wheel_Up(0)) IO_Dispatch_Event(EVENT_MOUSE, kWheelUp);
    if (IO_Wheel_Down(0)) IO_Dispatch_Event(EVENT_MOUSE, kWheelDown);
}

void Keyboard_PerformEvents() { IO_Keyboard_Events(); }
void Mouse_PerformEvents() { IO_Mouse_Events(); }

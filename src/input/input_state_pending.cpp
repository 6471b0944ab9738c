// The pointer and keyboard state the global built-in variables read and
// write ("mouse_button", "keyboard_key", "keyboard_string" ...). Until the
// input subsystem tracks devices these only remember what game code set;
// the input subsystem's real state replaces them.
#include <cstdint>
#include <cstring>

#include "foundation/stand_in.h"
#include "foundation/text.h"
#include "objects/objects.h"

namespace {

constexpr int kDevices = 10;
constexpr int kTypedMax = 1024;
int32_t g_button[kDevices];
int32_t g_lastButton[kDevices];
int32_t g_key = 0;
int32_t g_lastKey = 0;
uint32_t g_lastChar = 0;
// Up to 1024 characters of at most 4 UTF-8 bytes each, and the terminator.
char g_typed[kTypedMax * 4 + 1];

bool DeviceOk(int32_t device) { return device >= 0 && device < kDevices; }

}  // namespace

ZV_PENDING int32_t IO_Current_Button(int32_t device) { return DeviceOk(device) ? g_button[device] : 0; }
ZV_PENDING void IO_SetCurrentButton(int32_t device, int32_t button) {
    if (DeviceOk(device)) g_button[device] = button;
}
ZV_PENDING int32_t IO_Last_Button(int32_t device) { return DeviceOk(device) ? g_lastButton[device] : 0; }
ZV_PENDING void IO_SetLastButton(int32_t device, int32_t button) {
    if (DeviceOk(device)) g_lastButton[device] = button;
}
ZV_PENDING int32_t IO_CurrentKey() { return g_key; }
ZV_PENDING void IO_SetCurrentKey(int32_t key) { g_key = key; }
ZV_PENDING int32_t IO_LastKey() { return g_lastKey; }
ZV_PENDING void IO_SetLastKey(int32_t key) { g_lastKey = key; }
ZV_PENDING uint32_t IO_LastChar() { return g_lastChar; }
ZV_PENDING void IO_SetLastChar(uint32_t codePoint) { g_lastChar = codePoint; }
ZV_PENDING const char* IO_KeyboardString() { return g_typed; }

ZV_PENDING void IO_SetKeyboardString(const char* utf8) {
    char* out = g_typed;
    const char* in = utf8 ? utf8 : "";
    for (int n = 0; n < kTypedMax && *in; ++n) {
        const uint32_t c = UTF8_DecodeChar(&in);
        if (c == 0) break;
        UTF8_EncodeChar(&out, c);
    }
    *out = '\0';
}

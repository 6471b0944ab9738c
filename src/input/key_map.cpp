// Window-system keysyms to the runner's key codes, and the key map games use
// to remap codes.
#include <cctype>

#include "input/input.h"
#include "input/input_state.h"

namespace {

int g_keyMap[256];
bool g_keyMapReady = false;

void EnsureKeyMap() {
    if (g_keyMapReady) return;
    for (int i = 0; i < 256; ++i) g_keyMap[i] = i;
    g_keyMapReady = true;
}

struct KeysymRow {
    unsigned long keysym;
    int key;
};

const KeysymRow kKeysyms[] = {
    {0x20, 32},     {0x23, 222},    {0x27, 192},    {0x2c, 188},    {0x2d, 189},
    {0x2e, 190},    {0x2f, 191},    {0x3b, 186},    {0x3d, 187},    {0x5b, 219},
    {0x5c, 220},    {0x5d, 221},    {0x60, 223},    {0x12, 93},     {0xff67, 93},
    {0xff08, 8},    {0xff09, 9},    {0xff0d, 13},   {0xff13, 19},   {0xff1b, 27},
    {0xff50, 36},   {0xff51, 37},   {0xff52, 38},   {0xff53, 39},   {0xff54, 40},
    {0xff55, 33},   {0xff56, 34},   {0xff57, 35},   {0xff63, 45},   {0xffff, 46},
    {0xff9e, 96},   {0xff9c, 97},   {0xff99, 98},   {0xff9b, 99},   {0xff96, 100},
    {0xff9d, 101},  {0xff98, 102},  {0xff95, 103},  {0xff97, 104},  {0xff9a, 105},
    {0xffaa, 106},  {0xffab, 107},  {0xffad, 109},  {0xff9f, 110},  {0xffae, 110},
    {0xffaf, 111},  {0xffc8, 128},  {0xffc9, 129},  {0xffe1, 160},  {0xffe2, 161},
    {0xffe3, 162},  {0xffe4, 163},  {0xffe9, 164},  {0xffea, 165},  {0xfe03, 165},
    {0xffe5, 20},   {0xffeb, 91},   {0xffec, 92},
};

}  // namespace

int IO_Keysym_To_Key(unsigned long keysym, int character) {
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return 96 + int(keysym - 0xffb0);  // KP_0-KP_9
    if (keysym >= 0xffbe && keysym <= 0xffc7) return 112 + int(keysym - 0xffbe);  // F1-F10
    for (const KeysymRow& row : kKeysyms) {
        if (row.keysym == keysym) return row.key;
    }
    // Any other key is named by the upper-case form of what it typed, the
    // character taken as a signed byte (so bytes above 127 come out negative
    // and are ignored by the key events).
    const int c = static_cast<signed char>(character);
    return c < 0 ? c : std::toupper(c);
}

int IO_Get_Key_Map(int key) {
    EnsureKeyMap();
    return (key >= 0 && key < 256) ? g_keyMap[key] : key;
}

void IO_Set_Key_Map(int key, int value) {
    EnsureKeyMap();
    if (key >= 0 && key < 256) g_keyMap[key] = value;
}

void IO_Reset_Key_Map() {
    g_keyMapReady = false;
    EnsureKeyMap();
}

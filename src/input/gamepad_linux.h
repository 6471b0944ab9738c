// The Linux gamepad back end: the kernel's event devices "/dev/input/event0"
// to "/dev/input/event31", one slot each, slot i feeding pad i. Every poll
// reads the pending kernel events of each open node and hands its pad one
// frame, through the pad's mapping into the standard layout of 17 buttons
// and 4 axes or, without a mapping, raw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class GamepadDevice;

constexpr int EVDEV_SLOT_COUNT = 32;
constexpr int EVDEV_KEY_CODES = 767;
constexpr int EVDEV_ABS_CODES = 63;
constexpr int EVDEV_MAX_HATS = 4;
constexpr int EVDEV_EVENT_SIZE = 24;
// Reads take up to this many events a call.
constexpr int EVDEV_READ_EVENTS = 32;

// Every system call of the back end, so that tests can serve device nodes of
// their own. The default is the C library's.
struct EvdevIo {
    int (*open)(const char* path, int flags);
    int (*fcntl)(int fd, int command, int argument);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    int (*access)(const char* path, int mode);
    int (*close)(int fd);
};
// Installs a table (null: the C library's again).
void GamepadLinux_SetIo(const EvdevIo* io);

struct AxisCorrection {
    int32_t used, coef0, coef1, coef2;
};

// y state * 3 + x state (0 negative, 1 centre, 2 positive) to hat bits.
extern const int32_t HatPositionTable[9];

struct EvdevDevice {
    int32_t fd = -1;
    char* path = nullptr;
    char* name = nullptr;
    const void* mapping = nullptr;  // the mapping found at connection; read only through the pad
    uint8_t guid[16] = {};
    uint8_t polled = 0;
    // Counts and indices are wider than a byte so that a node with more than
    // 255 keys (a keyboard is probed as well) cannot alias its buttons.
    int32_t buttonCount = 0;
    int32_t axisCount = 0;
    int32_t hatCount = 0;
    int32_t ballCount = 0;
    int32_t (*hatAxisStates)[2] = nullptr;  // {x, y} per hat
    int32_t* ballStates = nullptr;
    uint16_t buttonIndex[EVDEV_KEY_CODES] = {};  // 0xffff: not a button
    uint8_t axisIndex[EVDEV_ABS_CODES] = {};     // 0xff: not an axis
    AxisCorrection corrections[EVDEV_ABS_CODES] = {};
    uint8_t* buttonStates = nullptr;
    int16_t* axisValues = nullptr;
    int32_t* hatValues = nullptr;
    // The bytes of an event split across two reads.
    uint8_t carry[EVDEV_EVENT_SIZE] = {};
    int32_t carryLength = 0;

    void Enumerate(GamepadDevice* pad);
    void ReadEvents();
    void ResyncAxes();
    // Frees the state arrays, name and path and closes the descriptor.
    void Release();
    int32_t Correct(int code, int32_t value) const;
};

// The slot table (tests and the builtins read it).
extern EvdevDevice EvdevDevices[EVDEV_SLOT_COUNT];
extern int64_t GamepadLinux_PollCount;

void GamepadLinux_Init();
void GamepadLinux_OpenDevice(int index, GamepadDevice* pad);
void GamepadLinux_Poll();
// Closes every node, destroys every pad and empties the mapping database.
void GamepadLinux_Shutdown();
void GamepadLinux_ReadMapped(GamepadDevice* pad, EvdevDevice* device);
// gp_face1 .. gp_padr become buttons 0..15, gp_axislh .. gp_axisrv axes 0..3;
// other numbers pass unchanged.
int32_t GamepadLinux_ButtonConstant(int32_t value);
int32_t GamepadLinux_AxisConstant(int32_t value);

// The gamepad builtins, the database filling and the back end start, each
// time the game's builtins are registered.
void Gamepad_RegisterBuiltins();

// The Linux evdev back end: probing and enumerating the event nodes, reading
// their events into raw button, axis and hat state, and converting that into
// one frame of the pad, mapped or raw.
#include "input/gamepad_linux.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/gamepad_device.h"
#include "input/gamepad_mapping.h"

// Turns kernel input events into pad frames: each slot of this table holds a descriptor, the
// numbering of the node's controls and their latest states. Init opens the slots through OpenSlot,
// where Enumerate builds the numbering; only then can Poll read events into the state arrays and
// pass them to the pad, through ReadMapped or ReadRaw. Poll also notices nodes that vanish and
// retries closed slots. All system calls go through the table behind g_io, and g_running keeps
// Poll idle before Init and after Shutdown.
EvdevDevice EvdevDevices[EVDEV_SLOT_COUNT];
int64_t GamepadLinux_PollCount = 0;

// Up is 1, right 2, down 4 and left 8, so diagonals are sums. Right alone is y 1, x 2: index 1 * 3
// + 2 = 5, giving 2. Up and left is index 0, giving 9.
const int32_t HatPositionTable[9] = {9, 1, 3, 8, 0, 2, 12, 4, 6};

namespace {

// vendor * 65536 + product of devices the joystick test rejects.
const uint32_t NonJoystickDeviceIds[] = {
    0x045E009D, 0x045E00B0, 0x045E00B4, 0x045E0730, 0x045E0745, 0x045E0748, 0x045E0750, 0x045E0768,
    0x045E0773, 0x045E07A5, 0x045E07B2, 0x045E0800, 0x056A0010, 0x056A0011, 0x056A0012, 0x056A0013,
    0x056A0014, 0x056A0015, 0x056A0016, 0x056A0017, 0x056A0016, 0x056A0017, 0x056A0018, 0x056A0019,
    0x056A00D1, 0x09DA054F, 0x09DA3043, 0x09DA31B5, 0x09DA3997, 0x09DA3F8B, 0x09DA51F4, 0x09DA5589,
    0x09DA7B22, 0x09DA7F2D, 0x09DA8090, 0x09DA9066, 0x09DA9090, 0x09DA90C0, 0x09DAF012, 0x09DAF32A,
    0x09DAF613, 0x09DAF624, 0x1D57AD03, 0x1E7D2E4A, 0x20A0422D, 0x2516001F, 0x25160028,
};

// open, fcntl and ioctl are variadic in the C library, so their addresses do not fit the fixed
// signatures of EvdevIo; these wrappers do.
int LibcOpen(const char* path, int flags) { return ::open(path, flags); }
int LibcFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int LibcIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
ssize_t LibcRead(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
int LibcAccess(const char* path, int mode) { return ::access(path, mode); }
int LibcClose(int fd) { return ::close(fd); }

const EvdevIo kLibcIo = {LibcOpen, LibcFcntl, LibcIoctl, LibcRead, LibcAccess, LibcClose};
const EvdevIo* g_io = &kLibcIo;
bool g_running = false;

// Both sentinels lie above any count Enumerate can reach (767 buttons, 55 axes without the hat
// codes), so the single test "index < count" also rejects codes that have no control.
constexpr uint16_t kNoButton = 0xffff;
constexpr uint8_t kNoAxis = 0xff;
constexpr int kHatFirst = ABS_HAT0X;  // 16
constexpr int kHatLast = ABS_HAT3Y;   // 23

// Bit 17, for example, is bit 1 of byte 2.
bool TestBit(const uint8_t* bits, int bit) { return (bits[bit / 8] >> (bit % 8)) & 1; }
// Each hat owns two neighbouring codes, the even one for x and the odd one for y.
bool IsHatCode(int code) { return code >= kHatFirst && code <= kHatLast; }

// Stores the low byte first whatever the host's order: 0x045e becomes 5e 04, which is how it then
// reads in the GUID text.
void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xff);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The result is a heap copy owned by the slot and released with ZV_FREE, not free.
char* PathOf(int index) {
    char path[32];
    snprintf(path, sizeof path, "/dev/input/event%d", index);
    return MemoryManager_CopyText(path);
}

// Overwrites fd without closing it, so the slot must hold no open descriptor on entry. If the open
// fails, fd stays negative and the path is kept; Poll tries again later.
void OpenSlot(int index, GamepadDevice* pad) {
    EvdevDevice& d = EvdevDevices[index];
    ZV_FREE(d.path);
    d.path = PathOf(index);
    d.fd = g_io->open(d.path, O_RDONLY);
    if (d.fd >= 0) d.Enumerate(pad);
}

// Closes every slot and destroys every pad; the database stays.
void ShutdownDevices() {
    for (EvdevDevice& d : EvdevDevices) d.Release();
    // The loop needs the old count, so the count is zeroed only afterwards. Each entry is cleared
    // as its pad is deleted, leaving no dangling pointer in the list.
    for (int i = 0; i < Gamepad_Count; ++i) {
        delete Gamepad_Get(i);
        Gamepad_Set(i, nullptr);
    }
    Gamepad_SetCount(0);
    GamepadLinux_PollCount = 0;
    g_running = false;
}

void SetCorrection(AxisCorrection& c, const input_absinfo& info) {
    // An axis without a range would divide by zero below. With used at 0, Correct passes its
    // values through, only clamped, and ResyncAxes skips it.
    if (info.minimum == info.maximum) {
        c = {0, 0, 0, 0};
        return;
    }
    // Computed in 64 bits: the sums of extreme ranges do not fit 32.
    const int64_t sum = static_cast<int64_t>(info.maximum) + info.minimum;
    const int64_t flat2 = 2 * static_cast<int64_t>(info.flat);
    // The coefficients work on doubled values, so a centre between two integers stays exact. For
    // 0..255 with flat 15, sum is 255, flat2 is 30 and t is 195; coef0 and coef1 become 225 and
    // 285, the edges of the dead zone.
    const int64_t t = static_cast<int64_t>(info.maximum) - info.minimum - 2 * flat2;
    c.used = 1;
    c.coef0 = static_cast<int32_t>(sum - flat2);
    c.coef1 = static_cast<int32_t>(sum + flat2);
    // The factor carries 28 fractional bits, of which Correct shifts out 13, leaving a scale of
    // 32768. A dead zone so wide that t is 0 yields factor 0, hence a constant 0.
    c.coef2 = t != 0 ? static_cast<int32_t>(268435456 / t) : 0;
}

// Corrected values can pass the 16-bit range, and a plain cast would wrap a fully pushed stick to
// the opposite side.
int16_t Clamp16(int64_t v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<int16_t>(v);
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use. Open descriptors are later read and
// closed through whichever table is installed then, so swap tables while no slot is open.
void GamepadLinux_SetIo(const EvdevIo* io) { g_io = io != nullptr ? io : &kLibcIo; }

// --- One slot

int32_t EvdevDevice::Correct(int code, int32_t value) const {
    const AxisCorrection& c = corrections[code];
    if (!c.used) return Clamp16(value);
    // 64-bit arithmetic: the same result wherever the 32-bit product fits,
    // and a defined one where it would overflow.
    int64_t w = 2 * static_cast<int64_t>(value);
    // With edges 225 and 285, raw values 113 to 142 double to 226..284 and read as 0.
    if (w > c.coef0 && w < c.coef1) return 0;
    // Measuring from the nearer edge makes the output start at 0 there instead of jumping. For
    // 0..255 without flat, both edges are 255 and coef2 is 1052688: raw 255 gives 255 * 1052688 >>
    // 13 = 32767, and raw 0 gives -32768.
    w -= w > c.coef0 ? c.coef1 : c.coef0;
    return Clamp16((w * c.coef2) >> 13);
}

// Two allocators are in play: name, hatAxisStates and ballStates come from the C library and go
// back through free, the rest through ZV_FREE. Setting fd to -1 keeps a second call from closing a
// number that may by then belong to another file.
void EvdevDevice::Release() {
    if (fd >= 0) g_io->close(fd);
    fd = -1;
    ZV_FREE(path);
    path = nullptr;
    free(name);
    name = nullptr;
    free(hatAxisStates);
    hatAxisStates = nullptr;
    free(ballStates);
    ballStates = nullptr;
    ZV_FREE(buttonStates);
    buttonStates = nullptr;
    ZV_FREE(axisValues);
    axisValues = nullptr;
    ZV_FREE(hatValues);
    hatValues = nullptr;
    buttonCount = axisCount = hatCount = ballCount = 0;
    carryLength = 0;
    mapping = nullptr;
}

// The joystick test decides only the GUID, and with it the mapping. A node that fails it stays
// open and still has its buttons, axes and hats numbered. The descriptor must already be open.
void EvdevDevice::Enumerate(GamepadDevice* pad) {
    MainConsole->Output("GAMEPAD: Enumerating %d\n", fd);
    uint8_t evBits[8] = {}, keyBits[96] = {}, absBits[8] = {}, relBits[8] = {};
    char deviceName[128] = {};
    input_id id = {};
    bool passed = false;
    // Set inside the condition of the ID query, once the name has been read, so a node whose ID
    // query fails still keeps its name.
    bool named = false;
    {
        const int nEv = g_io->ioctl(fd, EVIOCGBIT(0, sizeof evBits), evBits);
        const int nKey = g_io->ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keyBits), keyBits);
        const int nAbs = g_io->ioctl(fd, EVIOCGBIT(EV_ABS, sizeof absBits), absBits);
        if (nEv < 0 || nKey < 0 || nAbs < 0) {
            MainConsole->Output("Something not big enough 1 : nEVBIT=%d, nKEYBIT=%d, nABSBIT=%d\n", nEv, nKey, nAbs);
        } else if (!TestBit(evBits, EV_KEY) || !TestBit(evBits, EV_ABS) || !TestBit(absBits, ABS_X) ||
                   !TestBit(absBits, ABS_Y)) {
            MainConsole->Output("Something not big enough 2\n");
        } else if (g_io->ioctl(fd, EVIOCGNAME(sizeof deviceName), deviceName) < 0) {
            MainConsole->Output("Nae name\n");
        } else if ((named = true, g_io->ioctl(fd, EVIOCGID, &id) < 0)) {
            MainConsole->Output("no EBIOCGID\n");
        } else {
            // Same layout as the reject list: vendor 0x045E with product 0x009D gives 0x045E009D.
            const uint32_t both = static_cast<uint32_t>(id.vendor) << 16 | id.product;
            passed = true;
            for (uint32_t rejected : NonJoystickDeviceIds) {
                if (rejected == both) passed = false;
            }
        }
    }
    // A name that fills the buffer may arrive without its terminator.
    deviceName[sizeof deviceName - 1] = '\0';
    if (!named) deviceName[0] = '\0';
    // A node that fails the test keeps the GUID of 16 zero bytes.
    memset(guid, 0, sizeof guid);
    if (passed) {
        printf("Joystick: %s, bustype = %d, vendor = 0x%.4x, product = 0x%.4x, version = %d\n", deviceName, id.bustype,
               id.vendor, id.product, id.version);
        PutWord(guid, id.bustype);
        // Bus 3, vendor 0x045e, product 0x028e and version 0x0110 give the text
        // 030000005e0400008e02000010010000. Bytes not written here stay zero from the memset.
        if (id.vendor != 0 && id.product != 0) {
            PutWord(guid + 4, id.vendor);
            PutWord(guid + 8, id.product);
            PutWord(guid + 12, id.version);
        } else {
            // Without both IDs, the first 12 bytes of the name fill the rest of the GUID. The
            // buffer began zeroed, so a shorter name is padded with zeros.
            memcpy(guid + 4, deviceName, 12);
        }
        char hex[33];
        Gamepad_GuidText(guid, hex);
        MainConsole->Output("looks like a joystick with guid : %s\n", hex);
    } else {
        MainConsole->Output("!!!!!Hmmmm we don't think this is a joystick!!!!!\n");
    }

    // A slot enumerated again gives up what it held before.
    free(name);
    name = strdup(deviceName);
    const GamepadMapping* found = GamepadMapping_FindByGuid(guid);
    mapping = found;
    if (found == nullptr) MainConsole->Output("Unable to find mapping for device \"%s\"\n", deviceName);

    const int flags = g_io->fcntl(fd, F_GETFL, 0);
    // ReadEvents reads until nothing is left; on a blocking descriptor that last read would halt
    // the game until the player touched the device.
    g_io->fcntl(fd, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);

    free(hatAxisStates);
    hatAxisStates = nullptr;
    free(ballStates);
    ballStates = nullptr;
    ZV_FREE(buttonStates);
    buttonStates = nullptr;
    ZV_FREE(axisValues);
    axisValues = nullptr;
    ZV_FREE(hatValues);
    hatValues = nullptr;
    buttonCount = axisCount = hatCount = ballCount = 0;
    carryLength = 0;
    // Old numbers must go, since one left from an earlier device could fall below the new counts
    // and pass for a valid control.
    for (uint16_t& b : buttonIndex) b = kNoButton;
    for (uint8_t& a : axisIndex) a = kNoAxis;
    for (AxisCorrection& c : corrections) c = {0, 0, 0, 0};
    memset(keyBits, 0, sizeof keyBits);
    memset(absBits, 0, sizeof absBits);
    // If any of the three queries fails, the counts stay 0 and the node delivers empty frames.
    const bool queried = g_io->ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keyBits), keyBits) >= 0 &&
                         g_io->ioctl(fd, EVIOCGBIT(EV_ABS, sizeof absBits), absBits) >= 0 &&
                         g_io->ioctl(fd, EVIOCGBIT(EV_REL, sizeof relBits), relBits) >= 0;
    if (queried) {
        // Joystick buttons first, then the codes below them.
        for (int pass = 0; pass < 2; ++pass) {
            const int from = pass == 0 ? BTN_JOYSTICK : 0;
            const int to = pass == 0 ? EVDEV_KEY_CODES : BTN_JOYSTICK;
            for (int code = from; code < to; ++code) {
                if (!TestBit(keyBits, code)) continue;
                printf("Joystick has button: 0x%x\n", code);
                buttonIndex[code] = static_cast<uint16_t>(buttonCount++);
            }
        }
        for (int code = 0; code < EVDEV_ABS_CODES; ++code) {
            if (IsHatCode(code) || !TestBit(absBits, code)) continue;
            input_absinfo info = {};
            // An axis whose range cannot be read takes no number, so the numbers stay consecutive:
            // codes 0, 1 and 3 become axes 0, 1 and 2.
            if (g_io->ioctl(fd, EVIOCGABS(code), &info) < 0) continue;
            printf("Joystick has absolute axis: 0x%.2x\n", code);
            printf("Values = { %d, %d, %d, %d, %d }\n", info.value, info.minimum, info.maximum, info.fuzz, info.flat);
            axisIndex[code] = static_cast<uint8_t>(axisCount++);
            SetCorrection(corrections[code], info);
        }
        for (int h = 0; h < EVDEV_MAX_HATS; ++h) {
            const int x = kHatFirst + 2 * h;
            if (!TestBit(absBits, x) && !TestBit(absBits, x + 1)) continue;
            input_absinfo info = {};
            if (g_io->ioctl(fd, EVIOCGABS(x), &info) < 0) continue;
            printf("Joystick has hat %d\n", h);
            printf("Values = { %d, %d, %d, %d, %d }\n", info.value, info.minimum, info.maximum, info.fuzz, info.flat);
            ++hatCount;
        }
        if (TestBit(relBits, REL_X) || TestBit(relBits, REL_Y)) ballCount = 1;
        if (hatCount > 0) {
            hatAxisStates = static_cast<int32_t(*)[2]>(malloc(sizeof(int32_t[2]) * hatCount));
            if (hatAxisStates == nullptr) {
                hatCount = 0;
            } else {
                // State 1 is the centre; starting from it, an event is needed before the hat shows
                // a direction.
                for (int h = 0; h < hatCount; ++h) hatAxisStates[h][0] = hatAxisStates[h][1] = 1;
            }
        }
        if (ballCount > 0) {
            ballStates = static_cast<int32_t*>(calloc(2 * ballCount, sizeof(int32_t)));
            if (ballStates == nullptr) ballCount = 0;
        }
        if (buttonCount > 0) buttonStates = static_cast<uint8_t*>(ZV_ALLOC(buttonCount, true));
        if (axisCount > 0) axisValues = static_cast<int16_t*>(ZV_ALLOC(sizeof(int16_t) * axisCount, true));
        if (hatCount > 0) hatValues = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * hatCount, true));
        if ((buttonCount > 0 && buttonStates == nullptr) || (axisCount > 0 && axisValues == nullptr) ||
            (hatCount > 0 && hatValues == nullptr)) {
            // Zero counts keep every later loop and index test away from a null array. Arrays that
            // were allocated stay owned by the slot and are freed by the next Enumerate or
            // Release.
            buttonCount = axisCount = hatCount = 0;
        }
    }
    if (pad != nullptr) {
        pad->SetButtonAxisCounts(buttonCount, axisCount);
        pad->SetName(found != nullptr ? found->name : deviceName);
        // Left unconnected on purpose of the protocol with Poll: its next pass sees this, assigns
        // the mapping and then marks the pad connected.
        pad->SetConnected(false);
    }
}

// Asks the kernel for present axis positions instead of waiting for events. It covers only axes
// with a correction in use, and passes each value through Correct as ReadEvents does.
void EvdevDevice::ResyncAxes() {
    for (int code = 0; code < EVDEV_ABS_CODES; ++code) {
        if (IsHatCode(code) || !corrections[code].used) continue;
        input_absinfo info = {};
        if (g_io->ioctl(fd, EVIOCGABS(code), &info) < 0) continue;
        const int32_t value = Correct(code, info.value);
        printf("Joystick : Re-read Axis %d (%d) val= %d\n", axisIndex[code], code, value);
        if (axisIndex[code] < axisCount) axisValues[axisIndex[code]] = static_cast<int16_t>(value);
    }
}

void EvdevDevice::ReadEvents() {
    if (!polled) {
        // evdev reports changes only, so a stick or trigger that has not moved would have no
        // position without this first query.
        ResyncAxes();
        polled = 1;
    }
    uint8_t buffer[EVDEV_READ_EVENTS * EVDEV_EVENT_SIZE];
    for (;;) {
        // The bytes left over from the previous read go in front, so the new bytes complete the
        // split event. If 40 bytes arrive, one event is handled and 16 are carried; the next read
        // then starts at offset 16.
        memcpy(buffer, carry, carryLength);
        const ssize_t got = g_io->read(fd, buffer + carryLength, sizeof buffer - carryLength);
        // An empty queue ends the loop here, as do an error and end of file. carry is not touched
        // on this path, so a partial event survives until the next poll.
        if (got <= 0) break;
        const size_t total = static_cast<size_t>(got) + carryLength;
        size_t at = 0;
        for (; at + EVDEV_EVENT_SIZE <= total; at += EVDEV_EVENT_SIZE) {
            uint16_t type, code;
            int32_t value;
            // Type, code and value follow a 16-byte timestamp, the layout of input_event on 64-bit
            // Linux. They are copied out because the byte buffer promises no alignment.
            memcpy(&type, buffer + at + 16, 2);
            memcpy(&code, buffer + at + 18, 2);
            memcpy(&value, buffer + at + 20, 4);
            if (type == EV_SYN && code == SYN_DROPPED) {
                printf("Event SYN_DROPPED detected\n");
                // The kernel's queue overflowed and events were lost, so the stored axis positions
                // may be out of date.
                ResyncAxes();
            } else if (type == EV_KEY) {
                if (code < EVDEV_KEY_CODES && buttonIndex[code] < buttonCount) {
                    // The kernel sends 0 for release, 1 for press and 2 for autorepeat, so held
                    // means nonzero rather than equal to 1.
                    buttonStates[buttonIndex[code]] = static_cast<uint8_t>(value & 0xff);
                }
            } else if (type == EV_ABS && IsHatCode(code)) {
                // Code 19, for example, is 3 past the first: hat 1, axis 1, its y.
                const int h = (code - kHatFirst) / 2;
                if (h >= hatCount) continue;
                const int axis = (code - kHatFirst) % 2;
                // Only the sign counts, whatever range the hat reports.
                const int32_t state = value < 0 ? 0 : (value == 0 ? 1 : 2);
                if (hatAxisStates[h][axis] != state) {
                    hatAxisStates[h][axis] = state;
                    // Each event brings one axis, so the position is rebuilt from both stored
                    // states. This keeps a diagonal when only the other axis changes.
                    hatValues[h] = HatPositionTable[hatAxisStates[h][1] * 3 + hatAxisStates[h][0]];
                }
            } else if (type == EV_ABS) {
                if (code < EVDEV_ABS_CODES && axisIndex[code] < axisCount) {
                    axisValues[axisIndex[code]] = static_cast<int16_t>(Correct(code, value));
                }
            }
        }
        // The loop above stops with less than one event left, at most 23 bytes, which fits carry.
        carryLength = static_cast<int32_t>(total - at);
        memmove(carry, buffer + at, carryLength);
    }
}

// --- Conversion

void GamepadLinux_ReadMapped(GamepadDevice* pad, EvdevDevice* device) {
    const GamepadMapping* m = pad->Mapping();
    if (m == nullptr) return;
    EvdevDevice& d = *device;
    // Only the device's own counts are cleared: this runs every frame.
    bool buttonUsed[EVDEV_KEY_CODES];
    bool axisUsed[EVDEV_ABS_CODES];
    memset(buttonUsed, 0, static_cast<size_t>(d.buttonCount));
    memset(axisUsed, 0, static_cast<size_t>(d.axisCount));
    // Sized for the worst case: every standard control unmapped and every device control appended
    // behind them.
    float buttons[17 + EVDEV_KEY_CODES];
    float axes[4 + EVDEV_ABS_CODES];
    // A mapping may name controls this device lacks, so each index is checked against the device's
    // counts; a missing control reads as 0.
    auto hatOn = [&](const GamepadMappingEntry& e) {
        return e.index >= 0 && e.index < d.hatCount && (d.hatValues[e.index] & e.mask) != 0;
    };
    auto axisOf = [&](const GamepadMappingEntry& e) {
        return e.index >= 0 && e.index < d.axisCount ? d.axisValues[e.index] / 32768.0f : 0.0f;
    };
    // Button 16 is the key "back" (slot 20).
    static const int kButtonSlots[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20};
    for (int b = 0; b < 17; ++b) {
        const GamepadMappingEntry& e = m->entries[kButtonSlots[b]];
        float v = 0.0f;
        switch (e.kind) {
            case GAMEPAD_ENTRY_HAT: v = hatOn(e) ? 1.0f : 0.0f; break;
            case GAMEPAD_ENTRY_BUTTON:
                if (e.index >= 0 && e.index < d.buttonCount) {
                    v = d.buttonStates[e.index] != 0 ? 1.0f : 0.0f;
                    // Marks the button as taken, so the loop for the extra buttons does not report
                    // it twice.
                    buttonUsed[e.index] = true;
                }
                break;
            case GAMEPAD_ENTRY_AXIS:
                // Moves -1..1 to 0..1, so a trigger resting at -32768 reads 0 and one at 16384
                // reads 0.75. The axis is not marked as used and therefore also shows up among the
                // extra axes.
                if (e.index >= 0 && e.index < d.axisCount) v = (axisOf(e) + 1.0f) * 0.5f;
                break;
            default: break;
        }
        buttons[b] = v;
    }
    for (int a = 0; a < 4; ++a) {
        const GamepadMappingEntry& e = m->entries[16 + a];
        float v = 0.0f;
        switch (e.kind) {
            case GAMEPAD_ENTRY_HAT: v = hatOn(e) ? 1.0f : 0.0f; break;
            case GAMEPAD_ENTRY_BUTTON:
                if (e.index >= 0 && e.index < d.buttonCount) v = d.buttonStates[e.index];
                break;
            case GAMEPAD_ENTRY_AXIS:
                if (e.index >= 0 && e.index < d.axisCount) {
                    // Stick slots keep the signed range, from -1 to just under 1.
                    v = axisOf(e);
                    axisUsed[e.index] = true;
                }
                break;
            default: break;
        }
        axes[a] = v;
    }
    int buttonTotal = 17;
    for (int i = 0; i < d.buttonCount; ++i) {
        // Buttons no standard button claimed follow from 17 on in device order. If a device has 12
        // buttons and the mapping takes 0 to 9, buttons 10 and 11 become 17 and 18.
        if (!buttonUsed[i]) buttons[buttonTotal++] = d.buttonStates[i];
    }
    int axisTotal = 4;
    for (int i = 0; i < d.axisCount; ++i) {
        if (!axisUsed[i]) axes[axisTotal++] = d.axisValues[i] / 32768.0f;
    }
    // Update receives bare pointers without lengths, so the counts are set before it.
    pad->SetCounts(buttonTotal, axisTotal, d.hatCount);
    pad->Update(buttons, axes, d.hatValues);
}

namespace {

// Keeps the device's own numbering, with no standard slots in front. Only the first buttonCount
// and axisCount elements are filled, matching the counts handed to the pad.
void ReadRaw(GamepadDevice* pad, EvdevDevice& d) {
    float buttons[EVDEV_KEY_CODES];
    float axes[EVDEV_ABS_CODES];
    for (int i = 0; i < d.buttonCount; ++i) buttons[i] = d.buttonStates[i] != 0 ? 1.0f : 0.0f;
    // Unmapped axes read 0..1, as the raw form always has.
    for (int i = 0; i < d.axisCount; ++i) axes[i] = (d.axisValues[i] / 32768.0f + 1.0f) * 0.5f;
    pad->SetCounts(d.buttonCount, d.axisCount, d.hatCount);
    pad->Update(buttons, axes, d.hatValues);
}

}  // namespace

// --- The back end

void GamepadLinux_Init() {
    // A second start must first close the descriptors of the first, as OpenSlot would overwrite
    // them.
    if (g_running) ShutdownDevices();
    MainConsole->Output("GAMEPAD: Initialising Ubuntu support\n");
    Gamepad_SetCount(EVDEV_SLOT_COUNT);
    for (int i = 0; i < EVDEV_SLOT_COUNT; ++i) {
        delete Gamepad_Get(i);
        // Enumerate replaces these counts once the node opens; a slot without a node keeps them
        // and still has a pad to be filled later.
        auto* pad = new GamepadDevice(16, 4);
        Gamepad_Set(i, pad);
        OpenSlot(i, pad);
    }
    g_running = true;
}

void GamepadLinux_OpenDevice(int index, GamepadDevice* pad) {
    if (index < 0 || index >= EVDEV_SLOT_COUNT) return;
    // Closes the old descriptor first, because OpenSlot does not.
    EvdevDevices[index].Release();
    OpenSlot(index, pad);
}

void GamepadLinux_Poll() {
    if (!g_running) return;
    ++GamepadLinux_PollCount;
    for (int i = 0; i < EVDEV_SLOT_COUNT; ++i) {
        EvdevDevice& d = EvdevDevices[i];
        GamepadDevice* pad = Gamepad_Get(i);
        if (d.fd < 0) {
            // Only one closed slot is retried per poll, which spares up to 32 failing opens each
            // frame. Poll 35 tries slot 35 % 32 = 3, so a newly plugged device is found within 32
            // polls. Its first events are read on the following poll.
            if (i == GamepadLinux_PollCount % EVDEV_SLOT_COUNT) OpenSlot(i, pad);
            continue;
        }
        if (d.path == nullptr || g_io->access(d.path, F_OK) != 0) {
            // The node is gone: its descriptor closes with it.
            g_io->close(d.fd);
            // The state arrays and name stay allocated; Enumerate frees them when the slot opens
            // again.
            d.fd = -1;
            d.carryLength = 0;
            if (pad != nullptr) pad->SetConnected(false);
            continue;
        }
        if (pad == nullptr) continue;
        // Runs once after each enumeration. Mapping and name are settled before the first events
        // are converted, so the first frame already has its final layout.
        if (!pad->Connected()) {
            pad->AssignMappingByGuid(d.guid);
            d.mapping = pad->Mapping();
            if (pad->Mapping() != nullptr) pad->SetName(pad->Mapping()->name);
            pad->SetConnected(true);
        }
        d.ReadEvents();
        if (pad->Mapping() != nullptr) {
            GamepadLinux_ReadMapped(pad, &d);
        } else {
            ReadRaw(pad, d);
        }
    }
}

void GamepadLinux_Shutdown() {
    // Slots keep pointers to mappings found in the database, so they are released before the
    // mappings are freed.
    ShutdownDevices();
    GamepadMapping_Clear();
}

// 32769 becomes 0 and 32784 becomes 15, while a plain index such as 5 stays 5, so callers may pass
// either form.
int32_t GamepadLinux_ButtonConstant(int32_t value) {
    return value >= 32769 && value <= 32784 ? value - 32769 : value;
}

// The axis constants follow directly after the button ones: 32785 becomes 0 and 32788 becomes 3.
int32_t GamepadLinux_AxisConstant(int32_t value) {
    return value >= 32785 && value <= 32788 ? value - 32785 : value;
}

// The input frame step and the keyboard stage, with 0, 10 and 200 keys held
// and no object listening (so the figure is the latch and the walk over the
// key flags and event lists, not event code), beside its anchor measured in
// the same run: a plain scan of the same 256 key-down flags. Prints both
// rates and the ratio frame step / anchor.
//
// The gamepad poll with 0 and 4 pretend pads receiving 32 events a frame
// each, beside its anchor: a hand-written loop that reads the same records
// from the same pretend nodes and copies each value into a plain array by
// its code. Prints nanoseconds per poll of both and the ratio poll / anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "../tests/input/fake_evdev/fake_evdev_io.h"
#include "input/gamepad_device.h"
#include "input/gamepad_linux.h"
#include "input/gamepad_mapping.h"

#include "input/input.h"
#include "input/input_state.h"
#include "objects/object.h"
#include "objects/objects.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The anchor: every key-down flag read once, as the stage must at least do.
int ScanFlags(const uint8_t* flags) {
    int held = 0;
    for (int k = 0; k < 256; ++k) held += flags[k] != 0;
    return held;
}

void InputFrame(benchmark::State& state) {
    const int held = static_cast<int>(state.range(0));
    Object_InitTable();
    Object_BuildEventLists();
    IO_Init();
    for (int k = 0; k < held; ++k) IO_Key_Press(8 + k);
    IO_Start_Frame();
    constexpr int kRounds = 64;
    double stepSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            IO_Start_Frame();
            IO_Keyboard_Events();
        }
        stepSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            int n = ScanFlags(IO_Live.keyDown);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
        }
        anchorSeconds += SecondsSince(start);
    }
    const double frames = double(state.iterations()) * kRounds;
    const double stepRate = stepSeconds > 0 ? frames / stepSeconds : 0;
    const double anchorRate = anchorSeconds > 0 ? frames / anchorSeconds : 0;
    state.counters["frames_per_s"] = stepRate;
    state.counters["anchor_scans_per_s"] = anchorRate;
    state.counters["ratio"] = anchorRate > 0 ? stepRate / anchorRate : 0;
    std::printf("%d keys held: frame step %.0f frames/s, plain scan of 256 flags %.0f scans/s, ratio %.4f\n", held,
                stepRate, anchorRate, anchorRate > 0 ? stepRate / anchorRate : 0.0);
    IO_End();
}
BENCHMARK(InputFrame)->Arg(0)->Arg(10)->Arg(200);

// 32 events for each pad: 16 stick moves and 16 button changes.
void QueueFrame(int pads, int frame) {
    for (int p = 0; p < pads; ++p) {
        for (int e = 0; e < 16; ++e) {
            fake_evdev_push(&fake_evdev::g_nodes[p], EV_ABS, e % 2, (frame * 977 + e * 4099) % 65536 - 32768);
            fake_evdev_push(&fake_evdev::g_nodes[p], EV_KEY, 304 + (e % 2), (frame + e) & 1);
        }
    }
}

// The anchor: the same records read and copied by code, no conversion.
uint8_t g_anchorKeys[EVDEV_KEY_CODES];
int32_t g_anchorAxes[EVDEV_ABS_CODES];
void AnchorRead(int pads) {
    uint8_t buffer[EVDEV_READ_EVENTS * EVDEV_EVENT_SIZE];
    for (int p = 0; p < pads; ++p) {
        for (;;) {
            const ssize_t got = fake_evdev::Read(fake_evdev::kFdBase + p, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at + EVDEV_EVENT_SIZE <= got; at += EVDEV_EVENT_SIZE) {
                uint16_t type, code;
                int32_t value;
                memcpy(&type, buffer + at + 16, 2);
                memcpy(&code, buffer + at + 18, 2);
                memcpy(&value, buffer + at + 20, 4);
                if (type == EV_KEY && code < EVDEV_KEY_CODES) g_anchorKeys[code] = static_cast<uint8_t>(value);
                if (type == EV_ABS && code < EVDEV_ABS_CODES) g_anchorAxes[code] = value;
            }
        }
    }
}

void GamepadPoll(benchmark::State& state) {
    const int pads = static_cast<int>(state.range(0));
    fake_evdev::Install();
    for (int p = 0; p < pads; ++p) fake_evdev_make_pad(&fake_evdev::g_nodes[p]);
    GamepadMapping_Clear();
    GamepadMapping_LoadText(BuiltinGamepadMappings, static_cast<int>(strlen(BuiltinGamepadMappings)));
    // The back end's enumeration lines go nowhere while it runs.
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    GamepadLinux_Init();
    GamepadLinux_Poll();  // connects the pads
    constexpr int kRounds = 256;
    double queueSeconds = 0, pollSeconds = 0, anchorSeconds = 0;
    int frame = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) QueueFrame(pads, ++frame);
        for (int p = 0; p < pads; ++p) fake_evdev::g_nodes[p].queue_length = fake_evdev::g_nodes[p].queue_read = 0;
        queueSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            QueueFrame(pads, ++frame);
            GamepadLinux_Poll();
        }
        pollSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            QueueFrame(pads, ++frame);
            AnchorRead(pads);
            benchmark::ClobberMemory();
        }
        anchorSeconds += SecondsSince(start);
    }
    GamepadLinux_Shutdown();
    GamepadLinux_SetIo(nullptr);
    std::fflush(stdout);
    if (savedOut >= 0) dup2(savedOut, 1);
    if (savedOut >= 0) close(savedOut);
    if (devNull >= 0) close(devNull);
    const double polls = double(state.iterations()) * kRounds;
    // Queueing the records is the pretend kernel's work: taken out of both.
    const double pollNs = polls > 0 ? (pollSeconds - queueSeconds) * 1e9 / polls : 0;
    const double anchorNs = polls > 0 ? (anchorSeconds - queueSeconds) * 1e9 / polls : 0;
    state.counters["poll_ns"] = pollNs;
    state.counters["anchor_ns"] = anchorNs;
    state.counters["ratio"] = anchorNs > 0 ? pollNs / anchorNs : 0;
    std::printf("%d pads, 32 events a frame each: poll %.1f ns, hand-written read and copy %.1f ns, ratio %.2f\n",
                 pads, pollNs, anchorNs, anchorNs > 0 ? pollNs / anchorNs : 0.0);
}
BENCHMARK(GamepadPoll)->Arg(0)->Arg(4);

}  // namespace

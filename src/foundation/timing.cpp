#include "foundation/timing.h"

#include <ctime>
#include <unistd.h>

namespace {

int64_t MonotonicMicroseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>((static_cast<double>(ts.tv_nsec) + static_cast<double>(ts.tv_sec) * 1e9) / 1000.0);
}

TimingClock g_clock = MonotonicMicroseconds;
int64_t g_origin = 0;

inline int64_t Now() { return g_clock() - g_origin; }

}  // namespace

void Timing_Init() { g_origin = g_clock(); }

int64_t Timing_GetOrigin() { return g_origin; }

int64_t Timing_Time() { return Now(); }

void Timing_SetClock(TimingClock clock) { g_clock = clock ? clock : MonotonicMicroseconds; }

void Timing_Sleep(int64_t microseconds) {
    int64_t remaining = microseconds;
    int64_t last = Now();
    // Oversleeping is corrected: each pass takes off the time that really passed.
    while (remaining > 1000) {
        usleep(1000);
        int64_t now = Now();
        remaining -= now - last;
        last = now;
    }
    while (remaining > 0) {
        int64_t now = Now();
        remaining -= now - last;
        last = now;
    }
}

FrameTimer Game_FrameTimer;

namespace {
// The game's timer starts reset, before anything reads it.
const bool g_frameTimerReset = (Game_FrameTimer.Reset(), true);
}  // namespace

void FrameTimer::Reset() {
    elapsed = 0;
    lastTick = targetRate > 0 ? Timing_Time() : 0;
    lastStep = 0;
    paused = false;
}

void FrameTimer::Tick() {
    int64_t tick;
    if (targetRate > 0) {
        // A rate so small that one step outlasts the integer range is held at a
        // step of about 290 years rather than overflowing the conversion.
        double step = (1.0 / targetRate) * 1000000.0;
        tick = lastTick + (step < 9.2e15 ? static_cast<int64_t>(step) : static_cast<int64_t>(9.2e15));
    } else {
        tick = Timing_Time();
    }
    lastStep = tick - lastTick;
    if (!paused) elapsed += lastStep;
    lastTick = tick;
}

void FrameTimer::SetFPS(double rate) {
    targetRate = rate;
    Reset();
}

double FrameTimer::GetFPS() const {
    if (targetRate > 0) return targetRate;
    if (lastStep > 0) return 1000000.0 / static_cast<double>(lastStep);
    return 30.0;
}

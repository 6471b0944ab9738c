// The runner's time base: microseconds of the monotonic clock since an origin
// taken at start-up; microsecond sleeps that end in a spin; and the frame timer
// that measures or imposes the length of a game step.
#pragma once
#include <cstdint>

// Takes the clock origin: the current monotonic time in microseconds.
void Timing_Init();
// The origin taken by Timing_Init (monotonic microseconds).
int64_t Timing_GetOrigin();
// Microseconds since the origin.
int64_t Timing_Time();
// Sleeps n microseconds: 1-millisecond system sleeps while more than 1000
// microseconds remain, re-measuring after each, then a busy wait on the clock.
void Timing_Sleep(int64_t microseconds);
inline void Timing_Wait(int64_t microseconds) { Timing_Sleep(microseconds); }

// Replaces the monotonic clock (in microseconds) that Timing_Time and
// Timing_Sleep read; null restores it. For tests that need a clock they drive.
typedef int64_t (*TimingClock)();
void Timing_SetClock(TimingClock clock);

struct FrameTimer {
    int64_t elapsed = 0;     // total of the steps counted since the last reset
    int64_t lastTick = 0;    // clock time of the last step
    bool paused = false;     // steps are measured but not added to elapsed (only Reset writes it)
    double targetRate = 0;   // steps per second; 0 or less measures real time
    int64_t lastStep = 0;    // length of the last step

    void Reset();
    // With a target rate the timer advances by whole nominal steps whatever the
    // real time; without one it measures the clock.
    void Tick();
    // Stores the rate and resets.
    void SetFPS(double rate);
    // The target rate when above 0; else 1000000 / the last step when one was
    // measured; else 30.
    double GetFPS() const;
};

// The game's step timer: reset before main, its rate set from the game data's
// header and the game-speed builtins, ticked once a frame by the main loop.
extern FrameTimer Game_FrameTimer;

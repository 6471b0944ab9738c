#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/timing.h"

namespace {

// A clock the test drives: each read returns the current value and then moves
// it on by `step`.
int64_t g_fakeNow = 0;
int64_t g_fakeStep = 0;
int g_fakeReads = 0;
int64_t FakeClock() {
    ++g_fakeReads;
    int64_t now = g_fakeNow;
    g_fakeNow += g_fakeStep;
    return now;
}

class TimingFakeClock : public testing::Test {
protected:
    void SetUp() override {
        g_fakeNow = 5000000;
        g_fakeStep = 0;
        Timing_SetClock(FakeClock);
        Timing_Init();
        g_fakeReads = 0;
    }
    void TearDown() override {
        Timing_SetClock(nullptr);
        Timing_Init();
    }
};

TEST_F(TimingFakeClock, TimeCountsFromTheOrigin) {
    EXPECT_EQ(Timing_GetOrigin(), 5000000);
    EXPECT_EQ(Timing_Time(), 0);
    g_fakeNow += 1234;
    EXPECT_EQ(Timing_Time(), 1234);
}

TEST_F(TimingFakeClock, FixedRateAdvancesByWholeNominalStepsWhateverTheClock) {
    g_fakeNow += 777;
    FrameTimer timer;
    timer.SetFPS(60);
    EXPECT_EQ(timer.lastTick, 777);
    g_fakeNow += 1000000;  // real time is ignored while a rate is set
    for (int i = 1; i <= 3; ++i) {
        timer.Tick();
        EXPECT_EQ(timer.lastTick, 777 + i * 16666);
        EXPECT_EQ(timer.lastStep, 16666);
    }
    EXPECT_EQ(timer.elapsed, 3 * 16666);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 60.0);
}

TEST_F(TimingFakeClock, FreeRunningMeasuresTheClock) {
    FrameTimer timer;
    timer.SetFPS(0);
    EXPECT_EQ(timer.lastTick, 0);  // no rate: the first step runs from 0
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 30.0);  // nothing measured yet
    g_fakeNow += 100000;
    timer.Tick();
    EXPECT_EQ(timer.lastStep, 100000);
    for (int i = 0; i < 4; ++i) {
        g_fakeNow += 20000;
        timer.Tick();
    }
    EXPECT_EQ(timer.lastStep, 20000);
    EXPECT_EQ(timer.elapsed, 100000 + 4 * 20000);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 50.0);
}

TEST_F(TimingFakeClock, PausedStepsAreMeasuredButNotCountedUntilReset) {
    FrameTimer timer;
    timer.SetFPS(50);
    timer.Tick();
    timer.paused = true;
    timer.Tick();
    timer.Tick();
    EXPECT_EQ(timer.elapsed, 20000);
    EXPECT_EQ(timer.lastStep, 20000);
    EXPECT_EQ(timer.lastTick, 3 * 20000);
    timer.Reset();
    EXPECT_FALSE(timer.paused);
    EXPECT_EQ(timer.elapsed, 0);
    EXPECT_EQ(timer.lastStep, 0);
    timer.Tick();
    EXPECT_EQ(timer.elapsed, 20000);
}

TEST_F(TimingFakeClock, SetFpsRestartsFromNow) {
    FrameTimer timer;
    timer.SetFPS(30);
    timer.Tick();
    g_fakeNow += 5;
    timer.SetFPS(25);
    EXPECT_EQ(timer.elapsed, 0);
    EXPECT_EQ(timer.lastTick, 5);
    timer.Tick();
    EXPECT_EQ(timer.lastTick, 5 + 40000);
}

TEST_F(TimingFakeClock, TinyRateDoesNotOverflowTheStep) {
    FrameTimer timer;
    timer.SetFPS(1e-300);
    timer.Tick();
    EXPECT_GT(timer.lastStep, 0);
    EXPECT_EQ(timer.elapsed, timer.lastStep);
}

TEST_F(TimingFakeClock, ShortSleepSpinsOnTheClockUntilTheTimeHasPassed) {
    g_fakeStep = 100;
    int64_t start = g_fakeNow;
    Timing_Sleep(500);
    // The last read saw at least 500 microseconds pass, and the spin stopped there.
    EXPECT_GE(g_fakeNow - g_fakeStep - start, 500);
    EXPECT_EQ(g_fakeReads, 1 + 5);
}

TEST_F(TimingFakeClock, LongSleepCorrectsForOversleeping) {
    // Every read after a 1-millisecond sleep reports 3 milliseconds passed: the
    // remainder shrinks by what really passed, not by what was asked.
    g_fakeStep = 3000;
    Timing_Sleep(5000);
    EXPECT_EQ(g_fakeReads, 1 + 2);
}

TEST_F(TimingFakeClock, NothingToSleep) {
    Timing_Sleep(0);
    Timing_Sleep(-10);
    EXPECT_EQ(g_fakeReads, 2);  // only the starting reads
}

TEST(Timing, GameFrameTimerStartsResetAndFreeRunning) {
    EXPECT_EQ(Game_FrameTimer.elapsed, 0);
    EXPECT_EQ(Game_FrameTimer.lastTick, 0);
    EXPECT_FALSE(Game_FrameTimer.paused);
    EXPECT_DOUBLE_EQ(Game_FrameTimer.GetFPS(), 30.0);
}

}  // namespace

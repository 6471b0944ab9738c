#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "foundation/threads.h"

namespace {

struct Handoff {
    Mutex* lock;
    std::atomic<bool> secondUnlockDone{false};
    std::atomic<bool> acquiredEarly{false};
    std::atomic<bool> acquired{false};
};

void TakeLock(Thread* thread) {
    Handoff* handoff = static_cast<Handoff*>(thread->userData);
    handoff->lock->Lock();
    if (!handoff->secondUnlockDone.load()) handoff->acquiredEarly = true;
    handoff->acquired = true;
    handoff->lock->Unlock();
}

TEST(Mutex, SameThreadLocksTwiceAndMustUnlockTwice) {
    Mutex lock("TestMutex");
    Handoff handoff;
    handoff.lock = &lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    lock.Unlock();
    Thread worker;
    ASSERT_TRUE(Thread::Start(&worker, TakeLock, &handoff, "test", 0));
    // Still held once: the worker must not get in before the second unlock.
    Thread_Sleep(20);
    handoff.secondUnlockDone = true;
    lock.Unlock();
    Thread::Join(&worker);
    EXPECT_TRUE(handoff.acquired);
    EXPECT_FALSE(handoff.acquiredEarly);
}

void WaitAtGate(Thread* thread) {
    Mutex* gate = static_cast<Mutex*>(thread->userData);
    gate->Lock();
    gate->Unlock();
}

TEST(Thread, RunningFromStartUntilTheEntryReturns) {
    Mutex gate("TestGate");
    gate.Lock();
    Thread worker;
    ASSERT_TRUE(Thread::Start(&worker, WaitAtGate, &gate, "test", 0));
    EXPECT_EQ(worker.error, 0);
    EXPECT_TRUE(worker.running);  // the entry cannot return while the gate is held
    gate.Unlock();
    Thread::Join(&worker);
    EXPECT_FALSE(worker.running);
}

void PollUntilStopped(Thread* thread) {
    std::atomic<int>* rounds = static_cast<std::atomic<int>*>(thread->userData);
    while (!Thread_StopRequested(thread)) {
        ++*rounds;
        Thread_Sleep(1);
    }
}

TEST(Thread, WorkerLifeCycleEndsOnStopRequest) {
    std::atomic<int> rounds{0};
    Thread* worker = Thread_Create(PollUntilStopped, &rounds, "test", 0);
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(worker->stopLock, nullptr);
    while (rounds.load() == 0) Thread_Sleep(1);
    Thread_Stop(worker);  // returns only once the body has seen the request
    EXPECT_GT(rounds.load(), 0);
}

}  // namespace

// The test program's own nanosleep stands before the C library's: while a
// test watches, it records each request (and may answer as if a signal
// came, with time left over) instead of sleeping; otherwise it sleeps.
namespace sleepwatch {
bool watching = false;
int interruptions = 0;  // requests still to answer with EINTR
std::vector<timespec> requests;
}  // namespace sleepwatch

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
    if (!sleepwatch::watching) return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
    sleepwatch::requests.push_back(*request);
    if (sleepwatch::interruptions > 0) {
        --sleepwatch::interruptions;
        // Half of the request is left.
        const int64_t left = (int64_t(request->tv_sec) * 1000000000 + request->tv_nsec) / 2;
        if (remaining) {
            remaining->tv_sec = static_cast<time_t>(left / 1000000000);
            remaining->tv_nsec = static_cast<long>(left % 1000000000);
        }
        errno = EINTR;
        return -1;
    }
    return 0;
}

namespace {

struct Watch {
    explicit Watch(int interruptions = 0) {
        sleepwatch::requests.clear();
        sleepwatch::interruptions = interruptions;
        sleepwatch::watching = true;
    }
    ~Watch() { sleepwatch::watching = false; }
};

int64_t Nanos(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

TEST(Thread, SleepOfZeroOrLessReturns) {
    Watch watch;
    Thread_Sleep(0);
    Thread_Sleep(-5);
    Thread_Sleep(INT64_MIN);
    EXPECT_TRUE(sleepwatch::requests.empty());
}

// The whole seconds and the milliseconds left go into one request.
TEST(Thread, SleepAsksForTheWholeTimeInSecondsAndNanoseconds) {
    struct Row {
        int64_t milliseconds;
        time_t seconds;
        long nanoseconds;
    };
    for (const Row& row : {Row{1, 0, 1000000}, Row{999, 0, 999000000}, Row{1000, 1, 0}, Row{1500, 1, 500000000},
                           Row{86400001, 86400, 1000000}}) {
        SCOPED_TRACE(row.milliseconds);
        Watch watch;
        Thread_Sleep(row.milliseconds);
        ASSERT_EQ(sleepwatch::requests.size(), 1u);
        EXPECT_EQ(sleepwatch::requests[0].tv_sec, row.seconds);
        EXPECT_EQ(sleepwatch::requests[0].tv_nsec, row.nanoseconds);
    }
}

// A signal cuts the sleep short: it goes on for what was left.
TEST(Thread, SleepInterruptedBySignalsSleepsTheRest) {
    Watch watch(2);
    Thread_Sleep(1500);
    ASSERT_EQ(sleepwatch::requests.size(), 3u);
    EXPECT_EQ(Nanos(sleepwatch::requests[0]), 1500000000);
    EXPECT_EQ(Nanos(sleepwatch::requests[1]), 750000000);
    EXPECT_EQ(Nanos(sleepwatch::requests[2]), 375000000);
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>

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

TEST(Thread, SleepOfZeroOrLessReturns) {
    Thread_Sleep(0);
    Thread_Sleep(-5);
}

}  // namespace

// Named recursive locks and worker-thread records over POSIX threads.
#pragma once
#include <pthread.h>
#include <cstdint>

// A recursive lock. The name only documents the lock at its construction site.
class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    // Same as the constructor's work, for owners that re-initialise in place.
    void Init(const char* name);
    bool Lock();
    void Unlock();
    void Destroy();

private:
    pthread_mutex_t m_mutex;
    bool m_live = false;
};

// RAII holder for a Mutex.
class MutexLock {
public:
    explicit MutexLock(Mutex* m) : m_mutex(m) { if (m_mutex) m_mutex->Lock(); }
    ~MutexLock() { if (m_mutex) m_mutex->Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* m_mutex;
};

struct Thread;
typedef void (*ThreadEntry)(Thread* thread);

// A worker record. The owner asks it to stop through `stopRequested`, read and
// written under `stopLock` only.
struct Thread {
    pthread_t handle{};
    int32_t error = 0;
    bool stopRequested = false;
    bool running = false;
    void* userData = nullptr;
    ThreadEntry entry = nullptr;
    Mutex* stopLock = nullptr;

    static bool Start(Thread* thread, ThreadEntry entry, void* userData, const char* name, int kind);
    static void Join(Thread* thread);
};

// Worker life-cycle helpers shared by every owner of a worker.
Thread* Thread_Create(ThreadEntry entry, void* userData, const char* name, int kind);
bool Thread_StopRequested(Thread* thread);
// Asks the worker to stop, joins it and frees the record.
void Thread_Stop(Thread* thread);

void Thread_Sleep(int64_t milliseconds);

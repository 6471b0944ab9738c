/*
 * Builds recursive locks and stoppable worker threads on POSIX threads. Creating a worker
 * allocates its record and stop lock, then starts a thread that runs the caller's entry through a
 * trampoline. Stopping is cooperative: the owner sets a flag under the stop lock, the entry has to
 * poll for it, and the owner waits for the thread to end before freeing the record. A record must
 * therefore not be used once it has been stopped.
 */
#include "foundation/threads.h"

#include <cerrno>
#include <ctime>
#include <new>

Mutex::Mutex(const char* name) { Init(name); }

Mutex::~Mutex() { Destroy(); }

void Mutex::Init(const char*) {
    if (m_live) return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    m_live = true;
}

bool Mutex::Lock() { return m_live && pthread_mutex_lock(&m_mutex) == 0; }

void Mutex::Unlock() {
    if (m_live) pthread_mutex_unlock(&m_mutex);
}

void Mutex::Destroy() {
    if (!m_live) return;
    pthread_mutex_destroy(&m_mutex);
    m_live = false;
}

namespace {
void* Trampoline(void* arg) {
    Thread* thread = static_cast<Thread*>(arg);
    thread->entry(thread);
    // Written without a lock: owners read it as a hint only.
    __atomic_store_n(&thread->running, false, __ATOMIC_RELEASE);
    return nullptr;
}
}  // namespace

bool Thread::Start(Thread* thread, ThreadEntry entry, void* userData, const char*, int) {
    // The fields the worker needs are filled in before pthread_create, since the new thread may
    // read them at once.
    thread->userData = userData;
    thread->entry = entry;
    thread->running = true;
    int rc = pthread_create(&thread->handle, nullptr, Trampoline, thread);
    if (rc != 0) {
        thread->error = rc;
        thread->running = false;
        return false;
    }
    thread->error = 0;
    return true;
}

void Thread::Join(Thread* thread) { pthread_join(thread->handle, nullptr); }

Thread* Thread_Create(ThreadEntry entry, void* userData, const char* name, int kind) {
    Thread* thread = new (std::nothrow) Thread();
    if (!thread) return nullptr;
    thread->stopLock = new (std::nothrow) Mutex("TermMutex");
    if (!thread->stopLock || !Thread::Start(thread, entry, userData, name, kind)) {
        delete thread->stopLock;
        delete thread;
        return nullptr;
    }
    return thread;
}

bool Thread_StopRequested(Thread* thread) {
    MutexLock hold(thread->stopLock);
    return thread->stopRequested;
}

void Thread_Stop(Thread* thread) {
    if (!thread) return;
    {
        MutexLock hold(thread->stopLock);
        thread->stopRequested = true;
    }
    // The join waits outside the block above: the worker takes the same lock to see the request,
    // so holding it here would deadlock.
    Thread::Join(thread);
    delete thread->stopLock;
    delete thread;
}

void Thread_Sleep(int64_t milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (milliseconds % 1000) * 1000000L;
    // An interrupted nanosleep writes the time left into ts, so the loop resumes with the
    // remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

#include "foundation/console.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"

namespace {
TConsole g_mainConsole;
DummyConsole g_dummyConsole;
TConsole g_debugTConsole;
// One scratch area for every in-memory console; used from the main thread only.
char g_errScratch[16384];
constexpr int kErrInitialCapacity = 102400;

// Standard output to a file or a pipe is block-buffered, so the last lines
// before a kill or a hang would never reach the log a player attaches to a
// bug report. Flushing every line costs a write per line; instead a small
// thread flushes what was written, at most kFlushMs after it was written.
// On a terminal the stream is line-buffered already and no thread is made.
constexpr long kFlushMs = 50;
std::atomic<bool> g_outputPending{false};
std::atomic<int> g_flusherState{0};  // 0 not decided, 1 running, 2 not needed

void* FlushLoop(void*) {
    const timespec pause{0, kFlushMs * 1000000L};
    for (;;) {
        nanosleep(&pause, nullptr);
        if (g_outputPending.exchange(false, std::memory_order_acq_rel)) fflush(stdout);
    }
    return nullptr;
}

void StartFlusher() {
    int expected = 0;
    if (!g_flusherState.compare_exchange_strong(expected, 2)) return;
    if (isatty(STDOUT_FILENO)) return;
    // Signals stay with the threads that expect them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, FlushLoop, nullptr) == 0) g_flusherState.store(1);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Called after every write to standard output.
inline void NoteOutput() {
    const int state = g_flusherState.load(std::memory_order_relaxed);
    if (state == 1) {
        if (!g_outputPending.load(std::memory_order_relaxed)) g_outputPending.store(true, std::memory_order_release);
    } else if (state == 0) {
        StartFlusher();
        g_outputPending.store(true, std::memory_order_release);
    }
}
}  // namespace

tagIConsole* MainConsole = &g_mainConsole;
tagIConsole* DebugConsole = &g_dummyConsole;
ShowMessageHook g_ShowMessageHook = nullptr;
ConsoleCaptureHook g_ConsoleCaptureHook = nullptr;

int TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n;
    if (g_ConsoleCaptureHook && this == &g_mainConsole) {
        char line[4096];
        va_list copy;
        va_copy(copy, args);
        vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        g_ConsoleCaptureHook(line);
    }
    n = vfprintf(stdout, format, args);
    va_end(args);
    NoteOutput();
    return n;
}

TErrStreamConsole::TErrStreamConsole() : m_capacity(kErrInitialCapacity) {
    m_text = static_cast<char*>(MemoryManager::Alloc(kErrInitialCapacity, __FILE__, __LINE__, false));
    if (m_text) m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(m_text); }

int TErrStreamConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(g_errScratch, sizeof g_errScratch, format, args);
    va_end(args);
    if (n < 0) return 0;
    if (n > static_cast<int>(sizeof g_errScratch) - 1) n = sizeof g_errScratch - 1;  // cut to 16383
    if (!m_text) return 0;
    int len = static_cast<int>(strlen(m_text));
    if (len + n + 2 >= m_capacity) {
        int newCapacity = m_capacity + n + 1024;
        char* grown = static_cast<char*>(MemoryManager::ReAlloc(m_text, newCapacity, __FILE__, __LINE__));
        if (!grown) return 0;  // keep the text we have
        m_text = grown;
        m_capacity = newCapacity;
    }
    memcpy(m_text + len, g_errScratch, n);
    m_text[len + n] = '\0';
    return n;
}

void Console_EnableDebugOutput() { DebugConsole = &g_debugTConsole; }
void Console_DisableDebugOutput() { DebugConsole = &g_dummyConsole; }

void ShowMessage(const char* text) {
    if (g_ShowMessageHook) {
        g_ShowMessageHook(text);
        return;
    }
    MainConsole->Output("ShowMessage: %s\n", text ? text : "");
}

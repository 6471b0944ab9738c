#include "foundation/console.h"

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

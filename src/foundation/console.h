// Every log line of the runner goes through a console. The main console writes
// to standard output; the debug console is silent unless "-debugoutput" is given.
#pragma once
#include <cstdarg>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsValid() const { return true; }
    virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes to standard output.
struct TConsole : tagIConsole {
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// Discards everything.
struct DummyConsole : tagIConsole {
    int Output(const char*, ...) override { return 0; }
};

// Collects text in a growing buffer (the runtime-error report is built in one).
struct TErrStreamConsole : tagIConsole {
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }
    int Capacity() const { return m_capacity; }

private:
    int m_capacity;
    char* m_text;
};

extern tagIConsole* MainConsole;
extern tagIConsole* DebugConsole;

// Makes the debug console write like the main console ("-debugoutput").
void Console_EnableDebugOutput();
// Back to the silent debug console (tests).
void Console_DisableDebugOutput();

// Shows a text to the user: in the message-box dialog when one is available,
// else as "ShowMessage: <text>" on the main console.
void ShowMessage(const char* text);

// The dialog layer installs its message box here once it exists; null means none.
typedef void (*ShowMessageHook)(const char* text);
extern ShowMessageHook g_ShowMessageHook;

// The remote debugger's console capture: while set, every line the main
// console prints is also handed here (cut to 4095 bytes).
typedef void (*ConsoleCaptureHook)(const char* text);
extern ConsoleCaptureHook g_ConsoleCaptureHook;

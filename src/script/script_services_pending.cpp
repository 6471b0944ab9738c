// Script-runtime services the start-up and shutdown call, as empty steps
// until each is built.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "foundation/console.h"
#include "script/script.h"

void Code_Constant_Init() {}
void Code_Constant_Shutdown() {}
void Function_Math_Init() {}
void GC_FreeAll() {}
void GC_Reset() {}
void Script_Shutdown() {}

// Until the error report exists: print the message and end the process.
void ZVError(const char* format, ...) {
    char message[1032];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    MainConsole->Output("ERROR!!! :: %s\n", message);
    exit(1);
}

bool Error_Show(const char* text, bool fatal) {
    MainConsole->Output("ERROR!!! :: %s\n", text ? text : "");
    return fatal;
}

bool Error_FatalShown = false;

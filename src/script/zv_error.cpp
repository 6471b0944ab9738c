// ZVError lives alone in this file so that a program may supply its own
// (the value-layer tests record reports instead of ending the process).
#include <cstdarg>
#include <cstdio>

#include "script/runtime_error.h"
#include "script/script.h"

void ZVError(const char* format, ...) {
    if (Error_Silent) {
        Error_Occurred = true;
        return;
    }
    char message[1032];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Error_ReportRuntime(message, true);
    Script_Host.EndOrExit();
}

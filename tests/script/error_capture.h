// Test double for the runtime-error routine: each test executable of the value
// layer defines ZVError here, so a report is recorded instead of ending the
// process, and the reader under test goes on as it does when errors are caught.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string>& CapturedErrors() {
    static std::vector<std::string> errors;
    return errors;
}

void ZVError(const char* format, ...) {
    char message[1032];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    CapturedErrors().push_back(message);
}

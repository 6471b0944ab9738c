// What the benchmarks that drive builtins share: a wall clock in
// milliseconds, real values, and a builtin's handler by its name.
#pragma once

#include <chrono>

#include "script/function_table.h"
#include "script/value.h"

namespace benchbuiltins {

inline double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// Null when no builtin has the name.
inline BuiltinHandler Handler(const char* name) {
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    if (Code_Function_Find(name, &number)) Function_GetEntry(number, nullptr, &handler, nullptr);
    return handler;
}

}  // namespace benchbuiltins

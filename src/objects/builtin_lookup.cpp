/*
 * Finds a builtin by scanning the function table for its name and, for a number, calls the handler
 * found with no instances and one real argument.
 */
#include "objects/builtin_lookup.h"

#include <cstring>

#include "script/value.h"

BuiltinHandler Builtin_HandlerNamed(const char* name) {
    for (int32_t i = 0; i < Function_Count; ++i)
        if (std::strcmp(Function_Table[i].name, name) == 0) return Function_Table[i].handler;
    return nullptr;
}

double Builtin_NumberOf(const char* name, double argument, double fallback) {
    BuiltinHandler handler = Builtin_HandlerNamed(name);
    if (!handler) return fallback;
    RValue result{};
    RValue_SetUndefined(&result);
    RValue value{};
    RValue_SetReal(&value, argument);
    handler(&result, nullptr, nullptr, 1, &value);
    const double answer = RValue_Kind(&result) == VALUE_REAL ? result.real : fallback;
    // An answer that holds a reference is freed here, after the number has been read.
    if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
    return answer;
}

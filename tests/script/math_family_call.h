// Calls a builtin of the math registrar's family (math, random, string, type,
// array) by name through the builtin table, as bytecode does.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

inline void EnsureMathFamilyRegistered() {
    if (Function_Count == 0) Function_Math_Init();
}

inline BuiltinHandler HandlerOf(const char* name) {
    EnsureMathFamilyRegistered();
    int32_t number = -1;
    if (!Code_Function_Find(name, &number)) return nullptr;
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    return handler;
}

// The result is prepared as the real 0, the arguments are released; the
// caller owns the result.
inline RValue Call(const char* name, std::vector<RValue> args) {
    RValue result;
    RValue_SetReal(&result, 0.0);
    BuiltinHandler handler = HandlerOf(name);
    EXPECT_NE(handler, nullptr) << name;
    if (handler) {
        CurrentBuiltinName = name;
        handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    }
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

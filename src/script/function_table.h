// The builtin function table: every builtin registered at start-up under its
// script-level name, numbered by its position; and the resolution of a
// function name to a function number across scripts, extension functions
// and builtins. Main thread only; filled before any game code runs.
#pragma once
#include <cstdint>

#include "script/script.h"
#include "script/script_object.h"

// Function numbers.
constexpr int32_t FUNCTION_SCRIPT_BASE = 100000;      // + script index
constexpr int32_t FUNCTION_SCRIPT_EXECUTE = 499999;   // "script_execute" when code runs as bytecode
constexpr int32_t FUNCTION_EXTENSION_BASE = 500000;   // + extension function id

// Argument counts: any number, and the answer for an unknown number.
constexpr int32_t FUNCTION_ANY_ARGS = -1;
constexpr int32_t FUNCTION_UNKNOWN = -100;

// The longest name a builtin may have. The field keeps room for the
// terminating NUL so that a name of exactly this length reads back whole.
constexpr int BUILTIN_NAME_MAX = 64;

struct BuiltinFunction {
    char name[BUILTIN_NAME_MAX + 1];  // NUL-terminated
    BuiltinHandler handler;
    int32_t argumentCount;  // -1 for any
    int32_t reserved;       // always -1
};

// The table: its entries, the number in use and the capacity (grows by 500).
extern BuiltinFunction* Function_Table;
extern int32_t Function_Count;
extern int32_t Function_Capacity;

// Appends an entry. Duplicates are kept; the first registration of a name
// wins every look-up by name. A name longer than BUILTIN_NAME_MAX bytes is
// refused with a message on the main console.
void Function_Add(const char* name, BuiltinHandler handler, int32_t argumentCount);
// Gives the first entry of that name a new handler; nothing when none.
void Function_Replace(const char* name, BuiltinHandler handler);
// The argument count of a function number: an extension function's own
// (-100 when none); -1 for scripts; -100 for an unknown number.
int32_t Function_GetArgCount(int32_t number);
// Resolves a name: a script, then an extension function, then
// "script_execute" when code runs as bytecode, then the first builtin.
// *number is -1 and the answer false when nothing matches.
bool Code_Function_Find(const char* name, int32_t* number);
// The entry, handler and argument count of a builtin number; the outputs are
// left untouched for any other number. Any output may be null.
void Function_GetEntry(int32_t number, BuiltinFunction** entry, BuiltinHandler* handler, int32_t* argumentCount);

// The text forms of values: the plain form that string conversion and the
// argument readers use, and the quoted debug form of instance dumps.
#pragma once
#include <cstdint>

#include "script/value.h"

struct tagIConsole;

// Appends the text form of value at *position in the growing NUL-terminated
// block *start of *capacity bytes (a null block with capacity 0 is fine), and
// advances *position. Growth may move the block; all three are updated.
// Arrays and objects met again during one conversion (cycles, or a record
// that occurs twice) print in a short form instead of recursing.
void RValue_ToString(char** position, char** start, int32_t* capacity, const RValue* value);

// Writes the debug form of value to the console.
void RValue_DebugPrint(tagIConsole* console, const RValue* value);

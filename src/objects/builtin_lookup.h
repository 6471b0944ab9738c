// Builtins of other families reached by name through the builtin table, for
// the few places that must act exactly as another builtin does without a
// second copy of its code, or that read a value only a builtin answers.
#pragma once

#include "script/script.h"
#include "script/function_table.h"

// The handler of the first builtin registered under that name; null when
// none is registered (yet).
BuiltinHandler Builtin_HandlerNamed(const char* name);
// Calls that builtin with one number; its numeric answer, or fallback when
// the builtin is missing or answers something else.
double Builtin_NumberOf(const char* name, double argument, double fallback);

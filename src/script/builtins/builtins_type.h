// The builtins that tell what kind a value has, convert values to bool,
// 64-bit integer and pointer, and work on arrays by function: lengths,
// element get and set, two-dimensional access, comparison, creation and
// copying. The array builtins write into the record that argument 0 refers
// to: every value sharing it sees the change.
#pragma once

// Registers the type tests, "typeof" and the array builtins, in that order.
void Type_RegisterTestsAndArrays();
// Registers the conversions "bool", "int64" and "ptr".
void Type_RegisterConversions();

// The tolerance for comparing reals, shared by the interpreter's comparisons,
// compiled code, "array_equals" and the math builtins ("math_set_epsilon",
// "math_get_epsilon"). Main thread only.
#pragma once

// Initially 0.00001; changed only by "math_set_epsilon".
extern double MathEpsilon;

// The numeric builtins: rounding, powers and logarithms, trigonometry,
// statistics over argument lists, clamping, plane and space geometry, the
// real-number tolerance and the random-number builtins.
#pragma once

// Degrees to radians as "degtorad" computes it: x * pi / 180 with the
// single-precision pi, multiplying first. Sprite drawing converts its angle
// with it so that both agree to the last bit.
double Math_DegToRad(double x);

/*
 * Gives the shared comparison tolerance its storage and starting value.
 */
#include "script/math_epsilon.h"

double MathEpsilon = 0.00001;

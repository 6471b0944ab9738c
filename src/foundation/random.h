// The process-wide pseudo-random generator (WELL512a). Every random number of
// the runner comes from it, and the same seed always gives the same sequence.
// No lock: its callers run on the main thread.
#pragma once
#include <cstdint>

// Reseeds and returns the seed. The generator is seeded with 0 before main.
int32_t Random_SetSeed(int32_t seed);
// The last seed given to Random_SetSeed.
int32_t Random_GetSeed();
// While set, the older tempering mask is used ("random_use_old_version").
void Random_SetUseOldVersion(bool flag);
// The next unsigned 32-bit output.
uint32_t WELL512_Next();
// A real in [0, x): the next output times 2^-32, times x.
double Random_Real(double x);
// The next output modulo |n|; 0 for n = 0.
int32_t Random_Int(int32_t n);

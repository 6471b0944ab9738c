// Empty steps until the buffers and the secure map files are built.
#include "data/builtins_ds.h"
#include "data/data.h"

void Buffer_RegisterFunctions() {}
void SecureMap_RegisterBuiltins() {}

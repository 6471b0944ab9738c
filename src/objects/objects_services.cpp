// Empty steps until the objects subsystem is built.
#include "foundation/stand_in.h"
#include "objects/objects.h"

void MPGrid_FreeAll() {}
// No motion-planning grid exists yet.
ZV_PENDING int MPGrid_CountUsed() { return 0; }
void Action_RegisterFunctions() {}

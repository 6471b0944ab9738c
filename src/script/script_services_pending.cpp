// Script-runtime services the start-up and shutdown call, as empty steps
// until each is built.
#include "script/script.h"

void GC_FreeAll() {}
void GC_Reset() {}

// Empty steps until the extensions' calls are built: with no extension
// function to call, every call is made.
#include "foundation/stand_in.h"
#include "platform/platform.h"

ZV_PENDING bool Extension_CallInit() { return true; }
ZV_PENDING bool Extension_CallFinal() { return true; }

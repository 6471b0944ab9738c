// The making of the script object library. Until the library's objects exist
// there is nothing to make; the library replaces this, and a test may stand in.
#include "foundation/stand_in.h"
#include "jslib/jslib.h"

ZV_PENDING void ScriptObjects_Init() {}

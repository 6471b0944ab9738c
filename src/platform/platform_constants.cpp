// The platform's own built-in constants. None are registered until the
// platform layer defines them.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING void Platform_RegisterConstants() {}

// Compiled regular expressions. Until the library compiles any there is
// nothing to free.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING void JS_RegExpFree(void*) {}

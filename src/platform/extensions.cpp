// Native extension functions as the builtin registry and the interpreter see
// them. Until extensions are loaded no function of any name exists and a
// call does nothing.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING int Extension_FindFunction(const char*) { return -1; }
ZV_PENDING int Extension_GetArgCount(int) { return -100; }
ZV_PENDING void Extension_Call(int32_t, int, RValue*, RValue*) {}

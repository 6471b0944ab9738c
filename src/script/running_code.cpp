// Which code runs now. The interpreter and the compiled code do not keep a
// shared record of it yet, so no code is ever reported as running; a test
// may define these itself to stand in.
#include "foundation/stand_in.h"
#include "script/code.h"

ZV_PENDING const char* Code_RunningName() { return nullptr; }
ZV_PENDING CInstance* Code_RunningSelf() { return nullptr; }

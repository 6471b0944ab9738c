// The remote debugger's link as the interpreter and error reports see it.
// Until the debugger exists none is ever connected.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING bool Debug_IsConnected() { return false; }
ZV_PENDING void Debug_WaitWhilePaused() {}
ZV_PENDING void Debug_NotifyStopped(int) {}

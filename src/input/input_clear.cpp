// Clearing the keyboard and mouse state after an error dialog. Until the
// input state exists there is nothing to clear.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING void IO_Clear() {}

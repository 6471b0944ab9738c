// The game's global built-in variables (room, score, lives and the rest).
// Until they are built none is registered; the instance variables are.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING void RegisterGlobalBuiltinVariables() {}

// The lookups of sounds by name that constant resolution uses. Until the
// sound tables of either audio layer exist no sound of any name is found.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING int Sound_Find(const char*) { return -1; }
ZV_PENDING int Audio_FindSound(const char*) { return -1; }

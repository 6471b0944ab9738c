// The lookups of assets by name that constant resolution uses. Until the
// sprite, background, font and shader tables exist no asset of any name is
// found; the tables' real lookups replace these.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING int Shader_FindByName(const char*) { return -1; }

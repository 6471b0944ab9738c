// The object loader's mark flag. Until the loader records it, no entry is
// marked; the loader's definition replaces this.
#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING bool Object_LoaderMarkFlag = false;

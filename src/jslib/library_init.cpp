// The library objects of set-up steps 4 to 7 (Array, String, Math, Boolean)
// and 9 to 12 (Number, Date, RegExp, JSON). Until they are built a step
// makes nothing and their prototypes stay null; the library objects replace
// this.
#include "foundation/stand_in.h"
#include "jslib/jslib.h"

ZV_PENDING void JS_SetUpLibraryObjects(int) {}

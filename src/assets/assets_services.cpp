// Empty steps until the assets subsystem is built: no sprite, background or
// font is read, and every chunk of theirs is accepted. They are weak so that
// the real definitions replace them and a test may stand in.
#include "assets/assets.h"

#include "foundation/stand_in.h"

ZV_PENDING void Resource_BuildObject() {}


// The rest of the resource family is not built yet; the timeline and font
// builtins, which belong to it, are registered already.
ZV_PENDING void Resource_RegisterFunctions() {
    Font_RegisterFunctions();
    TimeLine_RegisterFunctions();
}
ZV_PENDING SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

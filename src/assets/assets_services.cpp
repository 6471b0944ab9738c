// Empty steps until the assets subsystem is built: no sprite, background or
// font is read, and every chunk of theirs is accepted. They are weak so that
// the real definitions replace them and a test may stand in.
#include "assets/assets.h"

#include "foundation/stand_in.h"

ZV_PENDING SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

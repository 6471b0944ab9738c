// The size of a background, which a room's tiles and backgrounds read (the
// rooms declare it among what they need). Until the background table exists
// no index names a background.
#include <cstdint>

#include "assets/assets.h"
#include "foundation/stand_in.h"

ZV_PENDING bool Background_GetSize(int32_t, int32_t*, int32_t*) { return false; }
ZV_PENDING bool Background_Exists(int32_t) { return false; }

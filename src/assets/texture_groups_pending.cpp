// Stand-ins for what the texture groups use of asset parts not built yet:
// the skeleton sprites' atlas pages. Weak, so the owners' definitions
// replace them.
#include <cstdint>

#include "assets/texture_groups.h"
#include "foundation/stand_in.h"

ZV_PENDING int32_t Sprite_SkeletonPageCount(CSprite*) { return 0; }
ZV_PENDING int32_t Sprite_SkeletonPageTexture(CSprite*, int32_t) { return -1; }

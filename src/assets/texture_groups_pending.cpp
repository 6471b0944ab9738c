// Stand-ins for what the texture groups and the texture upload use of asset
// parts not built yet: the skeleton sprites' atlas pages and the texture
// debug messages. Weak, so the owners' definitions replace them.
#include <cstdint>

#include "assets/texture_groups.h"
#include "foundation/stand_in.h"

ZV_PENDING int32_t Sprite_SkeletonPageCount(CSprite*) { return 0; }
ZV_PENDING int32_t Sprite_SkeletonPageTexture(CSprite*, int32_t) { return -1; }
ZV_PENDING int32_t Texture_DebugLevel = 0;
ZV_PENDING void TextureGroup_LogUnpack(int32_t, int32_t, int32_t) {}
ZV_PENDING void TextureGroup_LogFlush(int32_t, int32_t, int32_t) {}

// Empty steps until the assets subsystem is built: no sprite, background or
// font is read, and every chunk of theirs is accepted. They are weak so that
// the real definitions replace them and a test may stand in.
#include "assets/assets.h"

#include "foundation/stand_in.h"

ZV_PENDING void Font_FreeAll() {}

ZV_PENDING bool Font_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool TextureGroup_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool EmbeddedImage_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING void TextureGroup_RemapTextures() {}
ZV_PENDING void Resource_BuildObject() {}

ZV_PENDING void Background_InitTextures() {}
ZV_PENDING void Sprite_InitTextures() {}

ZV_PENDING int Font_CountUsed() { return 0; }

ZV_PENDING void Sprite_Shutdown() {}
ZV_PENDING void Sprite_ShutdownHook() {}
ZV_PENDING void Font_Shutdown() {}
// The rest of the resource family is not built yet; the timeline builtins,
// which belong to it, are registered already.
ZV_PENDING void Resource_RegisterFunctions() { TimeLine_RegisterFunctions(); }
ZV_PENDING SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

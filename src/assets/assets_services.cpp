// Empty steps until the assets subsystem is built: no sprite, background or
// font is read, and every chunk of theirs is accepted. They are weak so that
// the real definitions replace them and a test may stand in.
#include "assets/assets.h"

#include "foundation/stand_in.h"

ZV_PENDING void Resource_BuildObject() {}

// Resource builtin families not built yet register nothing.
ZV_PENDING void SpriteResource_RegisterFunctions() {}
ZV_PENDING void BackgroundResource_RegisterFunctions() {}
ZV_PENDING void TextureCache_RegisterFunctions() {}
ZV_PENDING void SoundResource_RegisterFunctions() {}
ZV_PENDING void ScriptResource_RegisterFunctions() {}
ZV_PENDING void PathResource_RegisterFunctions() {}
ZV_PENDING void ObjectResource_RegisterFunctions() {}
ZV_PENDING void AssetLookup_RegisterFunctions() {}

ZV_PENDING SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

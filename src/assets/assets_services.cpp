// Empty steps until the assets subsystem is built.
#include "assets/assets.h"
#include "core/builtins/builtins_timeline.h"

void Sprite_Shutdown() {}
void Sprite_ShutdownHook() {}
void Background_Shutdown() {}
void Font_Shutdown() {}
// The resource family is not built yet; the timeline builtins, which belong
// to it, are registered already.
void Resource_RegisterFunctions() { TimeLine_RegisterFunctions(); }
SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

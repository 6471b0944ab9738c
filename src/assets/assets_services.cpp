// Empty steps until the assets subsystem is built.
#include "assets/assets.h"

void Sprite_Shutdown() {}
void Sprite_ShutdownHook() {}
void Background_Shutdown() {}
void Font_Shutdown() {}
void Resource_RegisterFunctions() {}
SkeletonLoadErrors Skeleton_LoadErrors = {0, nullptr};

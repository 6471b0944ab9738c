// Services of the assets subsystem that the runner core calls.
#pragma once

// Shutdown: free every sprite, background and font and their tables.
void Sprite_Shutdown();
void Sprite_ShutdownHook();
void Background_Shutdown();
void Font_Shutdown();

void Resource_RegisterFunctions();

// The skeleton loader's error count and last error text, reported once the
// start-up steps are done.
struct SkeletonLoadErrors {
    int count;
    const char* lastError;
};
extern SkeletonLoadErrors Skeleton_LoadErrors;

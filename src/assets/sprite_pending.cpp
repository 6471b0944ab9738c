// Empty steps for the sprite services of sprite.h until the sprite loader
// exists: no sprite exists. The skeleton state is a bare frame counter.
// They are weak so that a test may stand in with sprites of its own; the
// sprite owner replaces them in place and deletes them here.
#include <cstring>

#include "assets/sprite.h"
#include "foundation/memory_manager.h"
#include "foundation/stand_in.h"

ZV_PENDING bool Sprite_Exists(int32_t) { return false; }
ZV_PENDING CSprite* Sprite_Data(int32_t) { return nullptr; }
ZV_PENDING const char* Sprite_Name(int32_t) { return "<undefined>"; }

ZV_PENDING CSkeletonInstance* SkeletonInstance_Create(void*) {
    return static_cast<CSkeletonInstance*>(ZV_ALLOC(sizeof(CSkeletonInstance), true));
}

ZV_PENDING void SkeletonInstance_Free(CSkeletonInstance* state) { ZV_FREE(state); }

ZV_PENDING CSkeletonInstance* SkeletonInstance_Copy(const CSkeletonInstance* source) {
    CSkeletonInstance* copy = static_cast<CSkeletonInstance*>(ZV_ALLOC(sizeof(CSkeletonInstance), true));
    if (copy && source) memcpy(copy, source, sizeof *copy);
    return copy;
}

ZV_PENDING float SkeletonInstance_AnimationFrames(CSkeletonInstance*, CSprite* sprite, int32_t) {
    return sprite ? static_cast<float>(sprite->m_numFrames) : 0.0f;
}

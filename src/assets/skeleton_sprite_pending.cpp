// The skeleton animation state of an instance until skeleton sprites exist:
// a bare frame counter. Weak, so that the skeleton layer replaces it.
#include <cstring>

#include "assets/sprite.h"
#include "foundation/memory_manager.h"
#include "foundation/stand_in.h"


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

// The skeleton layer of sprites: until it exists, no skeleton file is read
// and skeleton frames draw nothing.
ZV_PENDING bool CSprite::LoadSkeletonFile(const char*) { return false; }
ZV_PENDING void CSprite::DrawSkeletonFrame(uint32_t, float, float, float, float, float, float, float) {}

// Sprites as the instance record, motion and bounding boxes read them: the
// sprite table's lookups, the sprite record's geometry and frame count, and
// the per-instance skeleton animation state of skeleton sprites.
//
// Until the sprite loader exists, sprite_pending.cpp answers that no sprite
// exists; its entries are weak so that a test may stand in with sprites of
// its own.
#pragma once
#include <cstdint>

// Sprite kinds.
constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_SKELETON = 2;

// Collision kinds.
constexpr int32_t SPRITE_COLLISION_PRECISE = 1;
constexpr int32_t SPRITE_COLLISION_ROTATED_RECT = 2;

class CSprite {
public:
    int32_t m_width;
    int32_t m_height;
    int32_t m_xOrigin;
    int32_t m_yOrigin;
    int32_t m_bboxLeft;  // in sprite pixels
    int32_t m_bboxTop;
    int32_t m_bboxRight;
    int32_t m_bboxBottom;
    int32_t m_numFrames;
    int32_t m_collisionKind;
    int32_t m_kind;
    void* m_skeletonData;  // the skeleton of a skeleton sprite, else null
};

// Per-instance animation state of a skeleton sprite; its first field is the
// current animation frame.
class CSkeletonInstance {
public:
    float m_frame;
};

// True when the index is in range and its slot holds a sprite.
bool Sprite_Exists(int32_t index);
// The sprite, null when out of range or absent.
CSprite* Sprite_Data(int32_t index);
// The sprite's name, "<undefined>" when out of range or absent.
const char* Sprite_Name(int32_t index);

// A new animation state for a skeleton (a memory-manager block), null when
// none can be made.
CSkeletonInstance* SkeletonInstance_Create(void* skeletonData);
// Disposes a state made by SkeletonInstance_Create or _Copy; null is ignored.
void SkeletonInstance_Free(CSkeletonInstance* state);
// A new state holding a copy of another.
CSkeletonInstance* SkeletonInstance_Copy(const CSkeletonInstance* source);
// The frame count of the animation on a track of the state.
float SkeletonInstance_AnimationFrames(CSkeletonInstance* state, CSprite* sprite, int32_t track);

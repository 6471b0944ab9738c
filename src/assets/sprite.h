// The sprite record and the sprite table. A sprite is a fixed-size animated
// image with an origin, frames, a bounding box and collision masks. Bitmap
// sprites from the game data draw their frames from texture page entries
// inside the loaded data and keep their collision masks packed there, one bit
// a pixel, until a test first needs them; vector and skeleton sprites keep
// their own data.
//
// Frame numbers are always reduced into 0..frame count - 1; mask f of a
// sprite serves frame f modulo the mask count, so one mask can serve all.
#pragma once
#include <cstdint>

struct TexturePageEntry;

// Sprite kinds.
constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_VECTOR = 1;
constexpr int32_t SPRITE_KIND_SKELETON = 2;

// Collision kinds of the game data (precise flag = 1, rotated-rectangle = 2).
constexpr int32_t SPRITE_COLLISION_BOX = 0;
constexpr int32_t SPRITE_COLLISION_PRECISE = 1;
constexpr int32_t SPRITE_COLLISION_ROTATED_RECT = 2;

// The frame count of a skeleton sprite.
constexpr int32_t SPRITE_SKELETON_FRAMES = 2147483647;

// An inclusive pixel rectangle.
struct SpriteBox {
    int32_t left, top, right, bottom;
};

struct SpriteMask {
    int32_t size;   // width x height
    uint8_t* data;  // one byte a pixel, row by row: 1 solid, 0 empty
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Back to the defaults, freeing everything the sprite owns.
    void Clear();
    // Reads one "SPRT" entry at `entry` (an offset into the loaded file
    // `base`). False, with the sprite cleared, when any part of the entry,
    // its page entries or its packed masks lies outside the file.
    bool LoadFromChunk(uint8_t* base, uint32_t entry);

    // Boxes and masks.
    void ComputeBoundingBox();
    void SetBoundingBoxMode(int32_t mode);
    void SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPrecise(bool precise);
    void FreeMasks();
    void UnpackMasks();
    // The mask a frame uses, null when the sprite has none.
    const uint8_t* MaskForFrame(int32_t frame) const;

    // Pixel tests against the sprite drawn at integer (x, y) with scales and
    // an angle in degrees; true for a touch.
    static bool CollideSprite(CSprite* a, int32_t frameA, const SpriteBox& boxA, int32_t xA, int32_t yA,
                              CSprite* b, float xScaleA, float yScaleA, float angleA, float xScaleB,
                              float yScaleB, float angleB, int32_t frameB, const SpriteBox& boxB, int32_t xB,
                              int32_t yB);
    bool PointInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, int32_t px, int32_t py,
                     float xScale, float yScale, float angle);
    bool RectangleInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, const SpriteBox& rect,
                         float xScale, float yScale, float angle);
    bool EllipseInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, const SpriteBox& ellipse,
                       float xScale, float yScale, float angle);
    bool LineInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, float xScale, float yScale, float angle);

    // Masks held.
    int32_t m_maskCount;
    SpriteMask* m_masks;
    // One page entry per frame (inside the loaded data unless owned).
    const TexturePageEntry** m_pageEntries;
    void* m_skeletonData;          // the skeleton of a skeleton sprite, else null
    const uint8_t* m_packedMasks;  // inside the loaded data
    const char* m_name;            // the table's copy
    int32_t m_bboxMode;            // 0 automatic, 1 full image, 2 manual
    int32_t m_bboxLeft;            // in sprite pixels, inclusive
    int32_t m_bboxTop;
    int32_t m_bboxRight;
    int32_t m_bboxBottom;
    int32_t m_numFrames;
    int32_t m_width;
    int32_t m_height;
    int32_t m_xOrigin;
    int32_t m_yOrigin;
    int32_t m_boundingRadius;
    int32_t m_index;
    int32_t m_packedMaskCount;
    float m_playbackSpeed;
    int32_t m_speedType;
    int32_t m_kind;
    int32_t m_collisionKind;  // as read from the game data
    bool m_gameDataVector;
    bool m_precise;
    bool m_rotatedRect;
    bool m_masksPresent;
    bool m_transparent;
    bool m_smooth;
    bool m_preload;
    bool m_pageEntriesOwned;

private:
    void ComputeBoundingRadius();
    bool MaskSolid(const uint8_t* mask, int32_t u, int32_t v) const;
    // The full world-pixel-to-sprite mapping of every test.
    bool SolidAt(const uint8_t* mask, int32_t x, int32_t y, float xScale, float yScale, float s, float c,
                 float px, float py) const;
};

// --- The sprite table.
// Empties the table (before the "SPRT" chunk is read).
void Sprite_Reset();
int32_t Sprite_Count();
// True when the index is in range and its slot holds a sprite.
bool Sprite_Exists(int32_t index);
// The sprite, null when out of range or absent.
CSprite* Sprite_Data(int32_t index);
// The sprite's name, "<undefined>" when out of range or absent.
const char* Sprite_Name(int32_t index);
// Appends a slot named "__newsprite<index>" holding an empty sprite; its
// index, or -1 without memory.
int32_t Sprite_AddEmpty();
// Deletes a sprite, leaving its slot empty; false for a bad or empty slot.
bool Sprite_Delete(int32_t index);

// Per-instance animation state of a skeleton sprite; its first field is the
// current animation frame.
class CSkeletonInstance {
public:
    float m_frame;
};

// A new animation state for a skeleton (a memory-manager block), null when
// none can be made.
CSkeletonInstance* SkeletonInstance_Create(void* skeletonData);
// Disposes a state made by SkeletonInstance_Create or _Copy; null is ignored.
void SkeletonInstance_Free(CSkeletonInstance* state);
// A new state holding a copy of another.
CSkeletonInstance* SkeletonInstance_Copy(const CSkeletonInstance* source);
// The frame count of the animation on a track of the state.
float SkeletonInstance_AnimationFrames(CSkeletonInstance* state, CSprite* sprite, int32_t track);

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

class CBitmap32;
class IBitmap;
class IBitmapLoader;
class TBitmap;
class CInstance;
class CSkeletonSprite;
struct TexturePageEntry;
struct HTTP_REQ_CONTEXT;
struct SpriteInstanceDraw;
struct VectorItem;
struct VectorTimeline;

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
    // True for a sprite whose page entries live in the game data.
    bool FromGameData() const { return m_pageEntries != nullptr && !m_pageEntriesOwned; }
    // Reads one "SPRT" entry at `entry` (an offset into the loaded file
    // `base`). False, with the sprite cleared, when any part of the entry,
    // its page entries or its packed masks lies outside the file.
    bool LoadFromChunk(uint8_t* base, uint32_t entry);

    // --- Run-time images. The flag arguments follow the resource builtins:
    // precise collisions, remove the background colour (the colour of the
    // bottom-left pixel becomes transparent), soften the cut edges, keep the
    // image's own alpha.
    // Reads an image file (save area, else bundle): JPEG and GIF by their
    // signature, anything else as PNG; the image is cut into `imageCount`
    // frames side by side. False when the file is missing or undecodable.
    bool LoadFromFile(const char* path, int32_t imageCount, bool precise, bool removeBack, bool smooth,
                      int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromJPEG(const uint8_t* data, int64_t length, int32_t imageCount, bool precise, bool removeBack,
                      bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromGIF(const uint8_t* data, int64_t length, int32_t imageCount, bool precise, bool removeBack,
                     bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromPNG(const uint8_t* data, int64_t length, int32_t imageCount, bool precise, bool removeBack,
                     bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // An RGBA block (rows top first) cut into frames, with textures, page
    // entries, box and masks. False when the block holds no image.
    bool LoadFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t imageCount, bool precise,
                        bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Cuts the loader's first image into the frame images; false without one.
    bool LoadStrip(IBitmapLoader* loader, bool removeBack, bool smooth, int32_t imageCount, bool keepAlpha);
    // One frame from an image (the caller keeps it); the name survives.
    void CreateFromBitmap(IBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Appends a frame resized to the sprite's size. Refused (false, nothing
    // changes) for a sprite whose frames are not all frame images.
    bool AddFrameFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha);
    // A copy of a bitmap sprite (nothing for other kinds).
    void CopyFrom(const CSprite* source);
    // One texture per frame image (not for sprites of the game data).
    void CreateTextures();
    // One whole-image page entry per frame image, owned by the sprite.
    void CreatePageEntries();
    void FreeTextures();
    // Reads the frames of a game-data sprite back from its texture pages
    // into frame images; false when a page cannot be read.
    bool ReadBackFrames();
    // A new memory-manager block {left, top, right, bottom} the caller frees.
    int32_t* GetFrameBounds(int32_t frame) const;
    // A new 32-bit image of a frame image, or null.
    TBitmap* GetFrameBitmap(int32_t frame) const;
    // The vector data of a ".zvs" file, and a skeleton from a ".json" file
    // beside its ".atlas" (kept by the vector and skeleton layers).
    bool LoadVectorFile(const char* path, int32_t xOrigin, int32_t yOrigin);
    bool LoadSkeletonFile(const char* path);

    // Boxes and masks.
    // A new origin; the culling radius follows it.
    void SetOrigin(int32_t xOrigin, int32_t yOrigin);
    void ComputeBoundingBox();
    void SetBoundingBoxMode(int32_t mode);
    void SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPrecise(bool precise);
    void FreeMasks();
    void UnpackMasks();
    // Masks from the frame images (solid where alpha > 0) for precise,
    // transparent run-time bitmap sprites.
    void CreateMasks();
    // sprite_collision_mask: kinds 0 precise, 1 rectangle, 2 ellipse, 3
    // diamond; bbox modes 0 by alpha, 1 full image, 2 the given box. The
    // tolerance is an alpha byte shifted left by 24: kind 0 and the mode-0
    // box take the pixels whose alpha is above it.
    void BuildCollisionMask(bool separate, int32_t bboxMode, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t kind, uint32_t tolerance);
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

    // --- Drawing. Colours are 0xBBGGRR (-1 white), angles in degrees.
    void DrawExt(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                 float alpha);
    void DrawInstance(const SpriteInstanceDraw& instance);
    void Draw(int32_t frame, float x, float y);
    void DrawInstanceSimple(const SpriteInstanceDraw& instance);
    void DrawStretched(int32_t frame, uint32_t colour, float x, float y, float width, float height, float alpha);
    void DrawPart(int32_t frame, uint32_t colour, float left, float top, float width, float height, float x, float y,
                  float xScale, float yScale, float alpha);
    void DrawGeneral(int32_t frame, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                     float width, float height, float x, float y, float xScale, float yScale, float angle,
                     float alpha);
    void DrawTiled(int32_t frame, bool tileX, bool tileY, uint32_t colour, float x, float y, float xScale,
                   float yScale, float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha);
    void DrawPos(int32_t frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, float alpha);
    // The frame's page entry as a texture value, else its texture index; -1
    // for vector sprites and sprites without frames.
    int64_t GetTexture(int32_t frame) const;
    // The page entry of a frame (wrapped), null when there is none.
    TexturePageEntry* PageEntryOf(int32_t frame) const;
    // Appends the source's frames (both must have frame images; else the
    // runtime error and nothing changes).
    void Merge(const CSprite* source);
    void SetAlphaFromSprite(const CSprite* source);
    // A frame number reduced into 0..frame count - 1.
    int32_t WrapFrame(int32_t frame) const;
    // Frames of other kinds: the vector frame drawer and the skeleton layer.
    void DrawVectorFrame(int32_t frame, uint32_t colour, float xOrigin, float yOrigin, float x, float y,
                         float xScale, float yScale, float angle, float alpha);
    void DrawSkeletonFrame(uint32_t colour, float frame, float x, float y, float xScale, float yScale, float angle,
                           float alpha);

    // --- Vector sprites (kind 1): shapes and bitmaps placed per frame by a
    // display list, from the "SPRT" record or a ".zvs" file.
    // Reads `length` bytes of vector data into the sprite's own arrays. False
    // for null data and, after one console line, for data that does not hold
    // together (a count or array past the end, an index past its list).
    bool LoadVectorData(const uint8_t* data, uint64_t length, int32_t xOrigin, int32_t yOrigin);
    // Byte masks from run-length bytes (only for precise sprites).
    void LoadVectorMasks(const uint8_t* const* maskData, const int32_t* lengths, int32_t count);
    void FreeVectorData();
    // draw_shape: shape id -1 begins a sequence (saves the stencil states),
    // -2 ends it (pops every clip layer, restores them).
    void DrawShape(int32_t shapeId, int32_t depth, int32_t clipDepth, uint32_t colour, uint32_t colour2, float x,
                   float y, float xScale, float yScale, float angle, float alpha);
    // collision_shape: whether (px, py) lies in a fill triangle of the shape.
    bool CollideShape(int32_t shapeId, float x, float y, float angle, float xScale, float yScale, float px,
                      float py);
    void DrawShapeString();
    // The rest of a typed "SPRT" record of kind 1 from `at`.
    bool LoadVectorRecord(uint8_t* base, uint32_t at, const char* name);
    VectorItem* m_vectorItems;        // owned, m_vectorItemCount of them
    VectorTimeline* m_vectorTimeline;  // owned
    int32_t m_vectorItemCount;
    int32_t m_vectorPageCount;  // page entries of a vector record (the images of its bitmaps and gradients)

    // Masks held.
    int32_t m_maskCount;
    SpriteMask* m_masks;
    // Frame images of run-time sprites (or read back from the pages), and
    // one texture per frame image (-1 = none).
    int32_t m_frameImageCount;
    CBitmap32** m_frameImages;
    int32_t m_textureCount;
    int32_t* m_textures;
    // One page entry per frame (inside the loaded data unless owned).
    const TexturePageEntry** m_pageEntries;
    CSkeletonSprite* m_skeletonData;  // the skeleton of a skeleton sprite (owned), else null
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
    int32_t m_ownedPageEntryCount;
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
    void FreePageEntries();
    void FreeFrameImages();
    // Frame images, textures, page entries, box and masks after new pixels.
    void FinishImages();
    bool AppendFrameImage(CBitmap32* image);
    // Fills one mask by kind inside the box; `previous` is added when given.
    void FillMask(uint8_t* mask, const CBitmap32* image, int32_t kind, uint32_t tolerance, const uint8_t* previous) const;
    // Culling against the visible world area.
    bool Culled(float cx, float cy, float extent) const;
    void ReportDrawError() const;
    bool MaskSolid(const uint8_t* mask, int32_t u, int32_t v) const;

public:
    // skeleton_find_slot: the slots of an instance's skeleton under a point,
    // added to a ds_list; false unless a skeleton sprite with an instance.
    bool FindSkeletonSlot(CInstance* instance, int32_t list, float px, float py);
    // The skeleton part of a "SPRT" entry (`record` after the kind words);
    // a failure is reported under `name` and counted, and the sprite stays
    // a skeleton.
    void LoadSkeletonRecord(uint8_t* record, uint32_t available, const char* name);
    // The full world-pixel-to-sprite mapping of every test.
    bool SolidAt(const uint8_t* mask, int32_t x, int32_t y, float xScale, float yScale, float s, float c,
                 float px, float py) const;
};

// What the instance draws hand over of an instance: its image and place.
struct SpriteInstanceDraw {
    CInstance* instance;  // for the skeleton layer; may be null
    float imageIndex;
    float x, y;
    float xScale, yScale;
    float angle;       // degrees
    uint32_t colour;   // the blend colour, 0xBBGGRR
    float alpha;
};

// value / count wrapped into 0..count (single precision); count 0 or less
// gives the value.
float Sprite_WrapFrame(float value, float count);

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
// The index stored under the name, -1 when none.
int Sprite_Find(const char* name);

// The pixel budget of run-time images: each frame image counts its pixels,
// at least kSpriteFrameMinimumCost (what a texture and its records cost
// whatever the frame's size). One sprite may hold kSpriteMaxPixels, all
// run-time sprites together kRuntimeImageMaxPixels; an image file that
// would pass either is refused with one console line.
constexpr int64_t kSpriteFrameMinimumCost = 128 * 128;
constexpr int64_t kSpriteMaxPixels = int64_t(8192) * 8192;
constexpr int64_t kRuntimeImageMaxPixels = 4 * kSpriteMaxPixels;
// What a frame of that size counts.
int64_t Sprite_FrameCost(int64_t width, int64_t height);
// What every frame image of every sprite counts now.
int64_t Sprite_RuntimePixels();

// Run-time sprites from image files (save area, else bundle) or, for an
// "http://" or "https://" address, from a download that completes later
// (the new index is returned at once; Other event 60 reports the result).
// -1 or false for a missing file, undecodable data or a bad index.
int32_t Sprite_Add(const char* path, int32_t imageCount, bool precise, bool removeBack, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin);
bool Sprite_Replace(int32_t index, const char* path, int32_t imageCount, bool precise, bool removeBack, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddAlpha(const char* path, int32_t imageCount, bool precise, int32_t xOrigin, int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* path, int32_t imageCount, bool precise, int32_t xOrigin,
                         int32_t yOrigin);
// A copy with its own frame images and textures; -1 for a bad index.
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
// Completion of a download (event 60 with "filename", "id", "http_status",
// "status") and the release of its request record.
int32_t Sprite_OnHttpResult(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapIndex);
void Sprite_FreeHttpRequest(HTTP_REQ_CONTEXT* request);
// Every instance of the current room showing the sprite gets its box
// brought up to date.
void Sprite_RefreshInstances(int32_t index);

// Skeleton sprites and the skeleton state of instances.
#include "assets/skeleton.h"

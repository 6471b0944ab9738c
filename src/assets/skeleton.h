// Skeleton sprites and the skeleton state of instances: what the sprite
// record, the instance code, the collision code and the skeleton builtins
// call. The rig itself is the skeleton layer of this folder.
#pragma once
#include <cstdint>

class CSprite;
class CInstance;
class CSkeletonInstance;
struct SkAtlas;
struct SkSkeletonData;
struct SkSkeleton;
struct SkAnimationState;
struct SkStateData;
struct SkBounds;
struct SkAnimation;
struct SkAttachment;
struct SkClipper;

// Per-sprite skeleton: what the readers built from the skeleton and atlas texts.
class CSkeletonSprite {
public:
    CSkeletonSprite();
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // Record versions 0 and 1 (one page image) and 2 (count page images);
    // `record` is the first byte after the version word, inside the loaded
    // data, and `available` how many bytes of it may be read. The texts are
    // unscrambled in place.
    void LoadFromChunk(uint8_t* record, uint32_t available);
    void LoadFromChunkPages(uint8_t* record, uint32_t available);
    // A ".json" path: its ".atlas" beside it and the page images named there.
    bool LoadFromFile(const char* path);
    bool LoadFiles(const char* baseName, const char* folder);
    bool IsValid() const;
    void Free();
    int32_t GetPageCount() const;
    int32_t GetPageTexture(int32_t n) const;
    void SetPremultiplied(bool on) { m_premultiplied = on; }
    bool GetPremultiplied() const { return m_premultiplied; }
    // The reader's error text of the last load ("" when none).
    const char* ErrorText() const;

    // Drawing; colours 0xBBGGRR, angles in degrees.
    void DrawFrame(uint32_t colour, float frame, float x, float y, float xScale, float yScale, float angle,
                   float alpha);
    void Draw(const char* animation, const char* skin, uint32_t colour, CInstance* instance, float frame, float x,
              float y, float xScale, float yScale, float angle, float alpha);
    void DrawTime(const char* animation, const char* skin, uint32_t colour, float time, float x, float y,
                  float xScale, float yScale, float angle, float alpha);
    void DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin, uint32_t colour,
                      float frame, float x, float y, float xScale, float yScale, float angle, float alpha);
    void DrawCollision(const char* animation, CSprite* sprite, float frame, float x, float y, float xScale,
                       float yScale, float angle);
    void DrawSkeleton(SkSkeleton* skeleton, uint32_t colour, float alpha);
    // The slots under a point, appended to the ds_list (last in draw order first).
    void FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, int32_t list, float frame,
                          float x, float y, float xScale, float yScale, float angle, float px, float py);
    // Name lists and slot maps appended to a ds_list, in data order.
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSlots(int32_t list) const;
    void SlotData(int32_t list) const;

    SkSkeletonData* Data() const { return m_data; }

private:
    bool m_reader;  // a reader ran (its error text is kept)
    char* m_error;  // memory-manager text, null when none
    SkSkeletonData* m_data;
    SkAtlas* m_atlas;
    SkClipper* m_clipper;
    bool m_premultiplied;
    bool ReadTexts(char* skeletonText, uint32_t skeletonLength, char* atlasText, uint32_t atlasLength,
                   const char* folder);
    void SetError(const char* text);
};

// Blend factors (the bm_ numbers) of a slot blend mode.
void Skeleton_BlendFactors(int32_t blendMode, bool premultiplied, int32_t* source, int32_t* destination);
void Skeleton_DrawBounds(const SkBounds* bounds);

// Per-instance pose and animation state.
class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void InitFromData(SkSkeletonData* data);
    void CopyFrom(const CSkeletonInstance* source);

    void Update(CInstance* instance, CSprite* sprite, float frame, float x, float y, float xScale, float yScale,
                float angle);
    void UpdateTime(float time, float x, float y, float xScale, float yScale, float angle);

    void SetAnimation(const char* name);
    void SetAnimationOnTrack(const char* name, int32_t track);
    const char* GetAnimationName(int32_t track) const;
    void ClearTrack(int32_t track);
    void Mix(const char* from, const char* to, float duration);
    float GetAnimationFrames(CSprite* sprite, int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFramesByName(const char* name) const;

    void SetSkin(const char* name);
    const char* GetSkinName() const;
    void SetAttachment(const char* slot, const char* attachment, bool createdOnly);
    const char* GetAttachmentName(const char* slot) const;
    const char* FindAttachment(const char* slot, const char* attachment) const;
    void CreateAttachment(const char* name, const char* pageName, int32_t texture, int32_t width, int32_t height,
                          const float uv[4], float x, float y, float xScale, float yScale, float angle,
                          const float colour[4]);
    void CreateAttachmentColour(const char* name, const char* pageName, int32_t texture, int32_t width,
                                int32_t height, const float uv[4], float x, float y, float xScale, float yScale,
                                float angle, uint32_t colour, float alpha);

    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    int64_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    void SlotDataInstance(int32_t list) const;

    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    bool GetBounds(int32_t* rect, float frame, float x, float y, float xScale, float yScale, float angle);
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetNumBounds();
    // The polygon's name and point count; points (2 x count floats) when asked.
    bool GetBoundsPolygon(int32_t index, const char** name, int32_t* count, const float** points);
    bool CollidePoint(float frame, float x, float y, float xScale, float yScale, float angle, float px, float py);
    bool CollideLine(float frame, float x, float y, float xScale, float yScale, float angle, float x1, float y1,
                     float x2, float y2);
    bool CollideRectangle(float frame, float x, float y, float xScale, float yScale, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideEllipse(const int32_t rect[4], float frame, float x, float y, float xScale, float yScale,
                        float angle);
    bool CollideSprite(CSprite* sprite, const int32_t otherBox[4], int32_t spriteFrame, float frame, float x,
                       float y, float xScale, float yScale, float angle, float otherX, float otherY,
                       float otherXScale, float otherYScale, float otherAngle);
    bool CollideSkeleton(CSkeletonInstance* other, float frame, float x, float y, float xScale, float yScale,
                         float angle, float oFrame, float oX, float oY, float oXScale, float oYScale, float oAngle);

    // The pose's current values (for copies and the instance code).
    float m_lastFrame;
    int32_t m_lastDirection;
    bool m_drawCollision;
    bool m_dirty;
    float m_setupScaleX, m_setupScaleY;
    SkSkeleton* m_skeleton;
    SkBounds* m_bounds;
    const SkAnimation* m_currentAnimation;
    SkAnimationState* m_state;
    SkStateData* m_stateData;
    SkSkeletonData* m_data;
    // Attachments made from sprites (owned), with their page textures.
    struct Created;
    Created* m_created;
    int32_t m_createdCount;
    // Set while this state performs Other 58 or 59 of its instance: an
    // update started from that event code performs neither again.
    bool m_inEvent;
    int32_t m_busy;          // updates running (a free waits for them)
    bool m_freePending;
    // The sprite's data was freed while this state was posing: the state
    // empties itself once the pose is done.
    bool m_dataGone;
    // Ends one busy span (an update or a draw of this state).
    void EndBusy();

private:
    // Every live state, so that freeing a sprite's data can empty them.
    CSkeletonInstance* m_prevLive;
    CSkeletonInstance* m_nextLive;
    friend bool SkeletonInstance_DataFreed(const SkSkeletonData* data);
    void ClearAll();
    void FreeContents();
    const SkAttachment* FindCreated(const char* name) const;
};

// The instance code's view: null data gives a state that answers empty.
CSkeletonInstance* SkeletonInstance_Create(CSkeletonSprite* skeletonData);
void SkeletonInstance_Free(CSkeletonInstance* state);
CSkeletonInstance* SkeletonInstance_Copy(const CSkeletonInstance* source);
float SkeletonInstance_AnimationFrames(CSkeletonInstance* state, CSprite* sprite, int32_t track);
// A sprite's skeleton data is being freed: the states made from it become
// empty (at once, or once their pose is done). True when one was posing, so
// that the data must outlive this call (Skeleton_BuryData).
bool SkeletonInstance_DataFreed(const SkSkeletonData* data);

// An attachment from a bitmap sprite's frame (skeleton_attachment_create and
// skeleton_attachment_set with a sprite).
void SkeletonAttachmentFromSprite(CSkeletonInstance* state, const char* name, CSprite* sprite, int32_t frame,
                                  uint32_t colour, float xOrigin, float yOrigin, float xScale, float yScale,
                                  float angle, float alpha);

// The switch that lets slots draw with their own blend modes (the skeleton
// builtins set it). What the skeleton layer asks of the instances and rooms
// above it goes through Assets_Host (assets/assets.h).
extern bool Skeleton_BlendModesEnabled;

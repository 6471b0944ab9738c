// The skeleton layer: bone rigs read from the runner's JSON skeleton text and
// its atlas text, posed from animations, and the geometry that drawing and
// collisions need (world vertices, bounding polygons, clipped triangles).
//
// Conventions: angles in degrees, counter-clockwise with y up; with y-down on,
// the root mirrors y so that world y grows downwards, as on screen. A bone's
// world transform is x' = a*lx + b*ly + worldX, y' = c*lx + d*ly + worldY.
//
// Readers never trust the text: every reference (parent, bone, slot, skin
// entry, triangle index, draw-order offset) is checked, and a violation is
// the reader's error with no data made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ------------------------------------------------------------ atlas

struct SkAtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
    int32_t texture = -1;  // texture-table index, -1 none
};

struct SkAtlasRegion {
    std::string name;
    int32_t page = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t originalWidth = 0, originalHeight = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t index = -1;
    bool rotate = false;
    float u = 0, v = 0, u2 = 0, v2 = 0;
};

struct SkAtlas;
// Called once per page while an atlas is built (path = folder + page name),
// and once per page when the atlas is disposed.
using SkPageCreate = void (*)(SkAtlas* atlas, SkAtlasPage* page, const char* path);
using SkPageDispose = void (*)(SkAtlasPage* page);

struct SkAtlas {
    std::vector<SkAtlasPage> pages;
    std::vector<SkAtlasRegion> regions;
    SkPageDispose dispose = nullptr;
    const SkAtlasRegion* FindRegion(const std::string& name) const;
};

// Null with *error set when the text is malformed. Pages may be empty.
SkAtlas* SkAtlas_Create(const char* text, int32_t length, const char* folder, SkPageCreate create,
                        SkPageDispose dispose, std::string* error);
// Calls the dispose hook for every page, then frees.
void SkAtlas_Dispose(SkAtlas* atlas);
// Region UVs from the page size (after the page hook may have changed it).
void SkAtlas_ComputeUVs(SkAtlas* atlas);

// ------------------------------------------------------------ data

enum SkAttachmentType : int32_t { SK_REGION = 0, SK_MESH = 1, SK_BOUNDINGBOX = 2, SK_CLIPPING = 3 };

struct SkAttachment {
    SkAttachmentType type = SK_REGION;
    std::string name, path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    int32_t texture = -1;      // texture of the region's page
    float offset[8] = {};      // region: corner offsets BL, UL, UR, BR in bone space
    float uvs[8] = {};         // region: the corners' UVs
    // Mesh, bounding box and clipping: vertices in bone space, or weighted
    // (per vertex a bone count then bone, x, y, weight each).
    std::vector<float> vertices;
    std::vector<int32_t> bones;  // weighted: per vertex the count, then bone indices
    bool weighted = false;
    int32_t vertexCount = 0;
    std::vector<float> regionUVs, meshUVs;
    std::vector<uint16_t> triangles;
    int32_t endSlot = -1;  // clipping
    // Recomputes the region corner offsets from size, place, scale, angle and
    // the region's whitespace trim.
    void UpdateOffset(const SkAtlasRegion* region);
};

struct SkBoneData {
    std::string name;
    int32_t parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

enum SkBlend : int32_t { SK_BLEND_NORMAL = 0, SK_BLEND_ADDITIVE = 1, SK_BLEND_MULTIPLY = 2, SK_BLEND_SCREEN = 3 };

struct SkSlotData {
    std::string name;
    int32_t bone = 0;
    float r = 1, g = 1, b = 1, a = 1;
    bool hasDark = false;
    float dr = 0, dg = 0, db = 0;
    std::string attachment;  // setup attachment, empty for none
    int32_t blend = SK_BLEND_NORMAL;
};

struct SkSkinEntry {
    int32_t slot;
    SkAttachment* attachment;  // owned by the skin
};

struct SkSkin {
    std::string name;
    std::vector<SkSkinEntry> entries;  // data order
    SkAttachment* Find(int32_t slot, const std::string& name) const;
};

struct SkEventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct SkCurve {
    int32_t type = 0;  // 0 linear, 1 stepped, 2 cubic Bezier
    float c1x = 0, c1y = 0, c2x = 1, c2y = 1;
    float Apply(float percent) const;
};

enum SkTimelineType : int32_t {
    SK_TL_ROTATE,
    SK_TL_TRANSLATE,
    SK_TL_SCALE,
    SK_TL_ATTACHMENT,
    SK_TL_COLOR,
    SK_TL_DRAWORDER,
    SK_TL_EVENT
};

struct SkEvent {
    int32_t data;  // index into the data's events
    int32_t intValue;
    float floatValue;
    std::string stringValue;
    bool hasString;
};

struct SkTimeline {
    SkTimelineType type;
    int32_t target = 0;                  // bone or slot
    std::vector<float> times;
    std::vector<float> values;           // per frame: 1 (rotate), 2 (translate, scale), 4 (colour)
    std::vector<SkCurve> curves;         // per frame
    std::vector<std::string> names;      // attachment: per frame, empty clears
    std::vector<std::vector<int32_t>> orders;  // draw order: per frame, empty = setup
    std::vector<SkEvent> events;         // event: per frame
};

struct SkAnimation {
    std::string name;
    float duration = 0;
    std::vector<SkTimeline> timelines;
};

struct SkSkeletonData {
    std::vector<SkBoneData> bones;
    std::vector<SkSlotData> slots;
    std::vector<SkSkin*> skins;
    SkSkin* defaultSkin = nullptr;
    std::vector<SkEventData> events;
    std::vector<SkAnimation> animations;
    int32_t FindBone(const std::string& name) const;
    int32_t FindSlot(const std::string& name) const;
    SkSkin* FindSkin(const std::string& name) const;
    const SkAnimation* FindAnimation(const std::string& name) const;
};

// Null with *error set when the text does not parse or breaks a reference.
SkSkeletonData* SkSkeletonData_Read(const char* text, int32_t length, const SkAtlas* atlas, std::string* error);
void SkSkeletonData_Dispose(SkSkeletonData* data);

// ------------------------------------------------------------ posed skeleton

struct SkBone {
    float x, y, rotation, scaleX, scaleY;
    float appliedRotation;
    float a, b, c, d, worldX, worldY;
};

struct SkSlot {
    float r, g, b, a;
    const SkAttachment* attachment;
};

struct SkSkeleton {
    const SkSkeletonData* data;
    std::vector<SkBone> bones;
    std::vector<SkSlot> slots;
    std::vector<int32_t> drawOrder;
    const SkSkin* skin = nullptr;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    float r = 1, g = 1, b = 1, a = 1;
    // An attachment for the slot from the skin, else the default skin.
    const SkAttachment* GetAttachment(int32_t slot, const std::string& name) const;
    void SetSkin(const SkSkin* newSkin);
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    void UpdateWorldTransform();
};

// Whether world y grows downwards (process-wide, as the drawing sets it).
extern bool SkYDown;

SkSkeleton* SkSkeleton_Create(const SkSkeletonData* data);
void SkSkeleton_Dispose(SkSkeleton* skeleton);
// World vertices of an attachment on a slot (x, y pairs; count pairs).
// Region: 4 corners; others: their vertex count.
int32_t SkAttachment_WorldVertexCount(const SkAttachment* attachment);
void SkAttachment_ComputeWorld(const SkAttachment* attachment, const SkSkeleton* skeleton, int32_t slot,
                               float* out);

// ------------------------------------------------------------ animation state

struct SkTrackEntry {
    const SkAnimation* animation = nullptr;
    bool loop = true;
    float trackTime = 0;
    float lastApplied = 0;  // track time of the last apply
    bool applied = false;   // false until the first apply (which includes time 0)
    SkTrackEntry* mixingFrom = nullptr;
    float mixTime = 0, mixDuration = 0;
};

struct SkStateData {
    const SkSkeletonData* data;
    struct Mix {
        const SkAnimation* from;
        const SkAnimation* to;
        float duration;
    };
    std::vector<Mix> mixes;
    float GetMix(const SkAnimation* from, const SkAnimation* to) const;
    void SetMix(const SkAnimation* from, const SkAnimation* to, float duration);
};

struct SkAnimationState;
// Keyed events (type 5) reach the listener with the track index.
constexpr int32_t SK_EVENT_KEYED = 5;
using SkListener = void (*)(SkAnimationState* state, int32_t type, int32_t track, const SkEvent* event);

struct SkAnimationState {
    SkStateData* data;
    std::vector<SkTrackEntry*> tracks;
    void* rendererObject = nullptr;
    SkListener listener = nullptr;
    SkTrackEntry* Current(int32_t track) const;
    SkTrackEntry* SetAnimation(int32_t track, const SkAnimation* animation, bool loop);
    void ClearTrack(int32_t track);
    void Update(float delta);
    void Apply(SkSkeleton* skeleton);
};

SkAnimationState* SkAnimationState_Create(SkStateData* data);
void SkAnimationState_Dispose(SkAnimationState* state);

// Applies an animation at a time with a weight (1 sets, below 1 fades from
// the current values). Events are not fired here.
void SkAnimation_Apply(const SkAnimation* animation, SkSkeleton* skeleton, float time, bool loop, float alpha);

// ------------------------------------------------------------ bounds and clipping

struct SkBounds {
    std::vector<const SkAttachment*> boxes;
    std::vector<std::vector<float>> polygons;  // world x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Update(const SkSkeleton* skeleton);
    bool ContainsPoint(float x, float y) const;
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
};
bool SkPolygon_ContainsPoint(const std::vector<float>& polygon, float x, float y);
bool SkPolygon_IntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

// Clips triangles by a convex polygon (the clipping attachment's world
// vertices); output triangles with interpolated UVs.
struct SkClipper {
    std::vector<float> polygon;
    int32_t endSlot = -1;
    bool active = false;
    std::vector<float> outVertices, outUVs;
    std::vector<uint16_t> outTriangles;
    void Start(const SkSkeleton* skeleton, int32_t slot, const SkAttachment* clip);
    void EndSlot(int32_t slot);
    void End();
    void Clip(const float* vertices, const float* uvs, const uint16_t* triangles, int32_t triangleCount);
};

// ------------------------------------------------------------ host hooks

// The page-texture hooks of the sprites' atlases (defined with the skeleton
// sprites): a page's texture from the record's next prepared image or from
// the page file, and its release (only while a sprite disposes its own atlas;
// atlases of attachments made from sprites leave the sprites' textures).
void Skeleton_CreatePageTexture(SkAtlas* atlas, SkAtlasPage* page, const char* path);
void Skeleton_DisposePageTexture(SkAtlasPage* page);
// Keeps a sprite's freed data and atlas until no skeleton is posing, and
// disposes what was kept (called when nothing poses).
void Skeleton_BuryData(SkSkeletonData* data, SkAtlas* atlas);
void Skeleton_DisposeBuried();

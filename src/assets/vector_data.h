// The in-memory form of a vector sprite's data: shape and bitmap items, the
// timeline of frames with their display lists, and what draws them. Shapes
// arrive tessellated: every subshape holds the triangles of its fill and of
// its outline and, for both, a fringe (extra vertices pushed outwards along
// edges) that anti-aliasing draws as a ring fading to transparent.
//
// Coordinates of meshes and matrices are in twips (20 a pixel); bounds of
// the timeline, frames and objects are in pixels. Colours are 0xAABBGGRR.
#pragma once
#include <cstdint>

#include "gfx/matrices.h"

class CSprite;

// A pixel value of the data as an integer: truncated, and held inside the
// int32 range (the data may hold any finite float).
inline int32_t VectorPixels(float v) {
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

constexpr int32_t VECTOR_ITEM_SHAPE = 1;
constexpr int32_t VECTOR_ITEM_BITMAP = 2;

constexpr int32_t VECTOR_FILL_NONE = 0;
constexpr int32_t VECTOR_FILL_SOLID = 1;
constexpr int32_t VECTOR_FILL_GRADIENT = 2;
constexpr int32_t VECTOR_FILL_BITMAP = 3;

struct VectorGradientEntry {
    int32_t ratio;    // 0..255
    uint32_t colour;
};

struct VectorFillStyle {
    int32_t kind;  // VECTOR_FILL_*
    uint32_t colour;             // solid
    int32_t gradientKind;        // 0 linear, 1 radial
    int32_t pageEntry;           // gradient: -1 = its own texture
    Matrix44 matrix;             // gradient and bitmap
    int32_t entryCount;          // gradient
    VectorGradientEntry* entries;
    int32_t texture;             // gradient: its own texture, -1 none
    int32_t flags;               // bitmap: addressing (a bit other than bit 1: clamp)
    int32_t bitmapId;
    int32_t itemIndex;           // bitmap: the item with that id, -1 none
};

struct VectorSubshape {
    int32_t reserved;
    int32_t fillStyle;  // -1 none
    int32_t lineStyle;  // -1 none
    int32_t vertexCount, edgeCount, triangleCount, lineVertexCount, lineTriangleCount;
    int32_t fringeEdgeCount, fringeOffsetCount, lineFringeEdgeCount, lineFringeOffsetCount;
    float* vertices;          // x, y pairs
    uint16_t* edges;          // pairs
    uint16_t* triangles;      // triples
    float* lineVertices;
    uint16_t* lineTriangles;
    uint16_t* fringeEdges;
    float* fringeOffsets;     // one x, y pair a vertex
    uint16_t* lineFringeEdges;
    float* lineFringeOffsets;
};

struct VectorStyleGroup {
    int32_t fillCount, lineCount, subshapeCount;
    VectorFillStyle* fills;
    uint32_t* lines;  // one colour a line style
    VectorSubshape* subshapes;
};

struct VectorItem {
    int32_t kind;  // VECTOR_ITEM_*; other kinds are empty
    int32_t id;
    // Shape.
    int32_t bounds[4];
    int32_t groupCount;
    VectorStyleGroup* groups;
    // Bitmap.
    int32_t bitmapType;
    int32_t width, height;
    int32_t pageEntry;  // -1: its own texture
    int32_t texture;    // -1 none
};

struct VectorDisplayObject {
    int32_t itemFlag;  // 0: draws nothing
    int32_t itemIndex;
    int32_t depth;
    int32_t clipDepth;  // above 0: a clip layer up to that depth
    int32_t multiplier[4];    // r, g, b, a; 256 = unchanged
    int32_t addend[4];
    int32_t fringeAddend[4];
    float bounds[4];          // min x, max x, min y, max y (pixels)
    Matrix44 matrix;
};

struct VectorFrame {
    int32_t objectCount;
    float bounds[4];  // min x, max x, min y, max y (pixels)
    VectorDisplayObject* objects;
};

struct VectorTimeline {
    int32_t kept;
    int32_t frameCount;
    float minX, maxX, minY, maxY;  // pixels
    int32_t maskCount, maskWidth, maskHeight;
    VectorFrame* frames;
};

// The colour of a gradient at a position (clamped to 0..255); 0 for a
// missing gradient or one without entries.
uint32_t VectorGradient_Sample(const VectorFillStyle* gradient, int32_t position);
// The gradient's own texture: 256 x 1 (linear) or 64 x 64 (radial).
void VectorGradient_MakeTexture(VectorFillStyle* gradient);
// A bitmap item's texture from its encoded blocks (a null block or length 0
// is absent). Leaves the item without a texture when nothing decodes.
void VectorBitmap_Decode(VectorItem* item, int32_t type, int32_t width, int32_t height, const uint8_t* blocks[3],
                         const int32_t lengths[3], const uint8_t* jpegTables, int32_t jpegTableLength);
// Decodes `type` into a new memory-manager RGBA block (the caller frees it);
// null when nothing decodes. Used by VectorBitmap_Decode.
uint8_t* VectorBitmap_DecodePixels(int32_t type, int32_t width, int32_t height, const uint8_t* blocks[3],
                                   const int32_t lengths[3], const uint8_t* jpegTables, int32_t jpegTableLength,
                                   int32_t* outWidth, int32_t* outHeight);

// One shape item drawn with a transform and a colour transform (four
// channels r, g, b, a each); the number of triangles drawn.
int32_t VectorShape_Draw(CSprite* sprite, const VectorItem* item, bool antiAlias, bool texturedSolids,
                         const Matrix44* gradientMapping, const int32_t innerMultiplier[4], float fringeWidth,
                         float uOffset, float vOffset, const Matrix44* transform, const int32_t fringeMultiplier[4],
                         const int32_t secondMultiplier[4], const int32_t innerAddend[4],
                         const int32_t fringeAddend[4], int32_t texture);
void VectorShape_DrawDisplayObject(CSprite* sprite, const VectorDisplayObject* object, const Matrix44* world,
                                   const Matrix44* gradientMapping, const int32_t innerMultiplier[4],
                                   const int32_t fringeMultiplier[4], bool antiAlias);
// The colour transform of one 0xAABBGGRR colour.
uint32_t VectorShape_Transform(uint32_t colour, const int32_t multiplier[4], const int32_t second[4],
                               const int32_t addend[4]);
void VectorSprite_Shutdown();

// The immediate-mode legacy 3D layer: primitives built vertex by vertex into a
// 1000-vertex store, ready-made shapes, the 3D mode switch and drawing depth,
// camera and projection setters, world transforms with a 51-slot stack, and
// the graphics recorder that keeps a model's geometry for repeated drawing.
// Vertices use the batch's 36-byte layout (VertexLit).
#pragma once
#include <cstdint>

#include "gfx/gl_api.h"
#include "gfx/vertex_batch.h"

struct TexturePageEntry;

// --- Graphics recorder.
struct RecorderList {
    VertexLit* vertices;
    int count;
    int capacity;
};
struct GraphicsRecorderChunk {
    GLuint buffer;
    int32_t count;
};
struct GraphicsRecorder {
    int32_t trackedColour;  // bit 0 set: never recoloured
    intptr_t textureKey;
    GLTexture* texture;
    RecorderList triangles, lines, points;
    GraphicsRecorderChunk* chunks;
    int chunkCount;
    GraphicsRecorder* next;
    GraphicsRecorder* previous;
};
// Vertices per GL buffer chunk of the triangles (a whole number of triangles).
constexpr int kRecorderChunkVerts = 999999;
void GraphicsRecorder_Record(GraphicsRecorder* recorder, int kind, int count, const VertexLit* vertices);
void GraphicsRecorder_SetColour(GraphicsRecorder* recorder, int32_t colour);
void GraphicsRecorder_Draw(GraphicsRecorder* recorder, float x, float y, float z);
void GraphicsRecorder_ReleaseGL(GraphicsRecorder* recorder);
void GraphicsRecorder_Free(GraphicsRecorder* recorder);
// While set, finished primitives are recorded into it instead of drawn.
extern GraphicsRecorder* CurrentRecorder;

// --- Primitives. The texture is already resolved: a texture index (-1 none)
// and, for a page entry, the entry whose rectangle maps the coordinates.
void D3D_PrimitiveBegin(int kind, int32_t texture, const TexturePageEntry* entry);
void D3D_Vertex(float x, float y, float z);
void D3D_VertexColour(uint32_t colour, float x, float y, float z, float alpha);
void D3D_VertexTexture(float x, float y, float z, float u, float v);
void D3D_VertexTextureColour(uint32_t colour, float x, float y, float z, float u, float v, float alpha);
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void D3D_VertexNormalColour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz, float alpha);
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void D3D_VertexNormalTextureColour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz, float u,
                                   float v, float alpha);
void D3D_PrimitiveEnd();
// Room in the store for the current kind.
constexpr int kD3DStoreVerts = 1000;

// --- Shapes.
void D3D_DrawBlock(int32_t texture, const TexturePageEntry* entry, float x1, float y1, float z1, float x2, float y2,
                   float z2, float hrepeat, float vrepeat);
void D3D_DrawCylinder(int32_t texture, const TexturePageEntry* entry, bool closed, int steps, float x1, float y1,
                      float z1, float x2, float y2, float z2, float hrepeat, float vrepeat);
void D3D_DrawCone(int32_t texture, const TexturePageEntry* entry, bool closed, int steps, float x1, float y1,
                  float z1, float x2, float y2, float z2, float hrepeat, float vrepeat);
void D3D_DrawEllipsoid(int32_t texture, const TexturePageEntry* entry, int steps, float x1, float y1, float z1,
                       float x2, float y2, float z2, float hrepeat, float vrepeat);
void D3D_DrawWall(int32_t texture, const TexturePageEntry* entry, float x1, float y1, float z1, float x2, float y2,
                  float z2, float hrepeat, float vrepeat);
void D3D_DrawFloor(int32_t texture, const TexturePageEntry* entry, float x1, float y1, float z1, float x2, float y2,
                   float z2, float hrepeat, float vrepeat);

// --- Mode, depth, projections.
bool D3D_SetMode(bool on);
void D3D_SetProjection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup, float yup,
                       float zup);
void D3D_SetProjectionExt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                          float yup, float zup, float angle, float aspect, float znear, float zfar);
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

// --- World transforms (degrees).
void D3D_TransformSetIdentity();
void D3D_TransformSetTranslation(float x, float y, float z);
void D3D_TransformSetScaling(float x, float y, float z);
void D3D_TransformSetRotationX(float angle);
void D3D_TransformSetRotationY(float angle);
void D3D_TransformSetRotationZ(float angle);
void D3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void D3D_TransformAddTranslation(float x, float y, float z);
void D3D_TransformAddScaling(float x, float y, float z);
void D3D_TransformAddRotationX(float angle);
void D3D_TransformAddRotationY(float angle);
void D3D_TransformAddRotationZ(float angle);
void D3D_TransformAddRotationAxis(float x, float y, float z, float angle);
void D3D_TransformStackClear();
bool D3D_TransformStackEmpty();
bool D3D_TransformStackPush();
bool D3D_TransformStackPop();
bool D3D_TransformStackTop();
bool D3D_TransformStackDiscard();
void D3D_TransformVertex(float* x, float* y, float* z);

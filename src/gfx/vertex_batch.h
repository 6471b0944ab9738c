// The one global vertex batch. A caller asks for room for N vertices of a
// primitive kind, texture and vertex layout, writes them, and everything that
// shares kind, texture, layout and render state goes to GL as one draw when
// something changes.
//
// Kinds: 1 points, 2 lines, 3 line strip, 4 triangles, 5 triangle strip,
// 6 triangle fan (anything else draws as triangles). Layouts: 16 = x, y, z,
// colour; 24 = u, v, colour, x, y, z; 36 = x, y, z, nx, ny, nz, colour, u, v;
// or a custom vertex format id (bit 24 set). Colours are 0xAABBGGRR.
#pragma once
#include <cstdint>

struct GLTexture;
struct ShaderProgram;

struct VertexBatch {
    int kind;            // -1 while no batch is open
    GLTexture* texture;  // null for none
    uint32_t layout;
    int stride;
    uint8_t* memory;         // memory-manager block, only grows
    uint32_t capacityBytes;
    int capacityVerts;
    int count;               // vertices in the open batch
    int join;                // join position of the last appended strip, 0 none
    uint32_t flushCount;     // flushes of an open batch
    int textureStage;        // stage the batch texture is bound on
};
extern VertexBatch g_VertexBatch;

constexpr uint32_t kLayoutColour = 16;
constexpr uint32_t kLayoutTextured = 24;
constexpr uint32_t kLayoutLit = 36;
constexpr uint32_t kCustomFormatBit = 0x1000000;

// The built-in layouts as structs (little-endian, no padding).
struct VertexColour {
    float x, y, z;
    uint32_t colour;
};
struct VertexTextured {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct VertexLit {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexColour) == 16 && sizeof(VertexTextured) == 24 && sizeof(VertexLit) == 36,
              "vertex layouts are packed");

// Room for count vertices, valid until the next call into the batch. Callers
// never ask for more than Graphics_GetMaxBatchVerts() at once.
void* Graphics_AllocVerts(int kind, GLTexture* texture, uint32_t layout, int count);
// Gives back the last count vertices of the last request.
void Graphics_ReturnVerts(int count);
// Draws the open batch, then applies dirty render states and a pending shader.
void Graphics_FlushBatch();
// Forgets the open batch (end of a frame, after its flush).
void Graphics_ResetBatch();
int Graphics_GetMaxBatchVerts();
int Graphics_GetMaxBatchBytes();
bool Graphics_GLBuffersSupported();
void Graphics_SetBatchTextureStage(int stage);
int Graphics_GetBatchTextureStage();
// Texture_Destroy: the open batch must not keep a freed texture.
void Graphics_BatchForgetTexture(GLTexture* texture);

// Draws count vertices from client memory, or from the offset into the bound
// GL array buffer, with the shader the layout chooses.
void Graphics_DrawVertices(int kind, int count, const void* data, uint32_t layout);
// Picks and prepares the program for a layout (null: nothing can be drawn) and
// enables its attribute arrays.
ShaderProgram* Graphics_ChooseShader(uint32_t layout);
void Graphics_DisableAttributes();

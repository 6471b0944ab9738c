// The device layer on top of the window's GL context: GL start-up and the
// capability probe, viewport and view area, frames, clears, pixel read-back,
// the draw colour, the device reset and shutdown.
#pragma once
#include <cstdint>

struct GLTexture;

struct GraphicsDevice {
    bool glReady;
    bool inFrame;
    int32_t screenWidth, screenHeight;
    int32_t viewportX, viewportY, viewportW, viewportH;  // as last requested
    int32_t appliedX, appliedY, appliedW, appliedH;      // as applied (before the y flip)
    float viewX, viewY, viewW, viewH, viewAngle;
    int32_t viewLeft, viewTop, viewRight, viewBottom;
    int32_t worldLeft, worldTop, worldRight, worldBottom;
    bool worldDirty;
    bool orthographic;
    float zNear, zFar;
    int32_t whiteTextureIndex;
    GLTexture* whiteTexture;
    // Capabilities (the probe only ever sets them).
    bool vbo, npot, depth24, packedDepthStencil, lodControl, lodBias, stencil8, anisotropic;
    int32_t maxAnisotropy;
    int32_t maxTextureSize;
    int32_t glMajor, glMinor;
    char glslVersion[64];
    // Copies of the game's info bits 3 (texture interpolation) and 4 (keep aspect).
    bool infoInterpolate;
    bool infoKeepAspect;
    int64_t presentTime;  // microseconds of the last timed present
    bool swapAllowed;     // the process entry swaps buffers only while set
};
extern GraphicsDevice g_GraphicsDevice;

// --- Lifecycle
bool Graphics_InitDevice(void* window, int width, int height, uint32_t infoFlags);
bool Graphics_InitGL(void* window, int width, int height, uint32_t infoFlags);
void Graphics_ProbeCaps();
void Graphics_ReleaseDevice();
void Graphics_Shutdown();
bool Graphics_ShadersSupported();
// Whether the process entry may swap buffers after this frame.
bool Graphics_SwapAllowed();

// --- Size, viewport and view
void Graphics_SetScreenSize(int width, int height);
void Graphics_GetScreenSize(int* width, int* height);
void Graphics_SetViewport(int x, int y, int width, int height);
void Graphics_ApplyViewport(int x, int y, int width, int height);
void Graphics_SetViewArea(float x, float y, float width, float height, float angle);
void Graphics_SetViewBounds(float x, float y, float width, float height, float angle);
void Graphics_MarkWorldDirty();
void Graphics_UpdateWorldBounds();

// --- Clearing and pixels (blocks are memory-manager allocations, RGBA)
void Graphics_ClearTarget(uint32_t colour, uint32_t stencil, uint32_t flags, float depth);
void Graphics_Clear(uint32_t colour);
void Graphics_ClearAlpha(uint32_t colour, float alpha);
uint32_t Graphics_GetPixel(int x, int y);
uint8_t* Texture_ReadPixels(GLTexture* texture, int x, int y, int width, int height);
uint8_t* Surface_ReadPixels(GLTexture* texture, int x, int y, int width, int height);
void Texture_WriteSubImage(const uint8_t* pixels, GLTexture* texture, int x, int y, int width, int height);

// --- Draw colour and packing (0xAABBGGRR)
uint32_t Graphics_MakeColour(int r, int g, int b);
void Graphics_SetDrawColour(uint32_t colour);
void Graphics_SetDrawAlpha(float alpha);
uint32_t Graphics_GetDrawColour();
float Graphics_GetDrawAlpha();
uint32_t Graphics_AlphaToByte(float alpha);
uint32_t Graphics_ColourWithAlpha(uint32_t colour, uint32_t alphaByte);
uint32_t Graphics_MergeColour(uint32_t c1, uint32_t c2, float t);
// Four vertex colours of a quad; the pointer stays valid until the next call.
const uint32_t* Graphics_QuadColours(uint32_t colour, float alpha);

// --- Display queries of this platform
int Display_GetFrequency();
int Display_GetColourDepth();
bool Display_TestMode(int width, int height, int frequency, int depth);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int depth);
void Graphics_BeforeModalDialog();
void Graphics_ResizeHook();

// (The window's size variables and Graphics_CreateScreen: gfx/window.h; the
// batch: gfx/vertex_batch.h; the shader upkeep: gfx/shaders.h.)

// --- The vertex buffers and vertex formats
void VertexBuffer_ReleaseGLBuffers();
void VertexFormat_FreeAll();

// A surface record of the surface table (draw keeps the table; the device
// reaches it through Gfx_Host).
struct CSurface {
    int32_t id;
    int32_t texture;  // texture-table index
    int32_t width;
    int32_t height;
};
// The surface id drawing goes to; -1 for the window.
extern int32_t Surface_CurrentTarget;
// "shader_enable_corner_id".
extern bool CornerIdMode;

// --- Surface copy (surface_copy.cpp). Draws the width x height part of source at
// (sx, sy) into destination's frame buffer at (dx, dy), untinted; the
// matrices, viewport and bound frame buffer are as they were afterwards.
void Surface_CopyPart(GLTexture* destination, int dx, int dy, GLTexture* source, int sx, int sy, int width,
                      int height);

// The GL side of every texture: GLTexture records with lazy upload and a
// per-texture sampler cache, the eight sampler stages, the default texture,
// and the render-target stack that makes a surface the drawing target.
#pragma once
#include <cstdint>

struct GLTexture {
    int32_t format;      // 6 RGBA8, 11 RGBA4444, 12/13 special surface kinds
    int32_t width;
    int32_t height;
    int32_t mipLevels;
    int32_t textureIndex;  // owning texture-table entry, -1 for none
    uint32_t flags;
    uint32_t glTexture;     // all ones = none
    uint32_t framebuffer;
    uint32_t depthBuffer;
    uint32_t stencilBuffer;
    int32_t magFilter, minFilter, mipFilter, wrapU, wrapV;  // -1 = not yet set
    float minLod, maxLod, lodBias;                          // -1.0 = not yet set
    int32_t maxAniso;
    bool samplerReset;
    int32_t appliedStamp;   // -1 = never
    uint8_t* pixelBlock;    // owned
    uint8_t* pixels;
    const uint8_t* imageData;  // not owned
    int32_t imageDataLength;
    GLTexture* next;
};

constexpr uint32_t GL_NONE_NAME = 0xFFFFFFFFu;

// GLTexture flags.
constexpr uint32_t TEX_DEPTH = 0x01;
constexpr uint32_t TEX_NOSCALE = 0x02;
constexpr uint32_t TEX_NPOT = 0x04;
constexpr uint32_t TEX_DEPTH2 = 0x08;
constexpr uint32_t TEX_MIPS_WANTED = 0x10;
constexpr uint32_t TEX_MIPS_PRESENT = 0x20;
constexpr uint32_t TEX_FILLED = 0x40;
constexpr uint32_t TEX_UNPACKED = 0x80;

// Texture_CreateBlank creation flags.
constexpr uint32_t TEXCREATE_TARGET = 2;
constexpr uint32_t TEXCREATE_DEPTH = 4;

struct TextureInfo {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t zero;
    int32_t format;
};

// --- Records
GLTexture* Texture_CreateBlank(int width, int height, int mipLevels, uint32_t creationFlags, int format);
GLTexture* Texture_CreateFromRGBA(const uint8_t* pixels, int width, int height, TextureInfo* info);
bool Texture_SetPixels(GLTexture* texture, int width, int height, const uint8_t* pixels);
void Texture_Destroy(GLTexture* texture);
void Texture_FreeGL(GLTexture* texture);
void Texture_FlushAll();
void Texture_CreateDefault();
void Texture_RecreateDefault();
void Texture_FreeDefault();
void Texture_FreeScreen();
int Texture_GetMaxSize();

// --- Upload
void Texture_Upload(GLTexture* texture, bool rebindDefault, int mipMode);
bool CreateTexture(GLTexture* texture, int width, int height);

// --- Stages
void Graphics_SetTexture(int stage, GLTexture* texture);
// Binding that ignores "already bound" (the batch re-binds dirty stages).
void Graphics_SetTextureForced(int stage, GLTexture* texture);
void Texture_BindDefault();
void Texture_ApplySampler();
void Graphics_ReapplySampler(int stage);
void Texture_CheckMipState(GLTexture* texture);
void Graphics_MarkStageDirty();
// Makes the stage GL's active texture stage when it is not.
void Graphics_SetActiveStage(int stage);
// The applied sampler values a stage's texture receives (ids 0-8, set by the
// render-state manager when it applies sampler states).
void Texture_SetStageSampler(int stage, int id, uint32_t value);
uint32_t Texture_GetStageSampler(int stage, int id);

struct TextureStage {
    GLTexture* texture;  // recorded binding, null for none
    bool dirty;
};
extern TextureStage g_TextureStages[8];
extern int g_ActiveStage;
extern int32_t g_TextureBindCount;
extern int32_t g_SamplerStamp;
extern GLTexture* g_DefaultTexture;
// The window-sized render target made by Graphics_CreateScreen.
extern GLTexture* g_ScreenTexture;
extern GLTexture* g_TextureList;
extern int g_TextureGlobalScale;

// --- Render targets
bool RenderTarget_Push();
bool RenderTarget_Set(int index, GLTexture* texture);
bool RenderTarget_Pop();
void RenderTarget_BindFramebuffer(uint32_t framebuffer, int width, int height);
void RenderTarget_ApplyDrawBuffers();
// Size of the current render target.
int RenderTarget_GetWidth();
int RenderTarget_GetHeight();
// Binds a framebuffer and records the call site.
void Graphics_BindFramebufferAt(uint32_t framebuffer, const char* file, int line);
#define Graphics_BindFramebuffer(fb) Graphics_BindFramebufferAt((fb), __FILE__, __LINE__)
// Forgets the stack: the window entry takes the back-buffer size again at
// its next use (device start and reset).
void RenderTarget_Reset();
// The framebuffer bound last.
extern uint32_t g_CurrentFramebuffer;
// Y direction of the current target: 1 for the window, -1 for a surface.
extern int g_TargetSign;

// --- Texture table (the rest of it is public: gfx/gfx.h)
GLTexture* Texture_GetGL(int index);
// Takes an existing record into a new entry of the given size.
int Texture_AddGLTexture(GLTexture* texture, int width, int height);

// --- Image data, decoders, mips and pixel access
// A record over encoded image data ("PNG", "RAW ", PVR): only the header is
// read; the pixels are decoded and uploaded at first bind.
GLTexture* Texture_CreateFromImageData(const uint8_t* data, int length, TextureInfo* info, int format,
                                       bool scalable);
void LoadTextureFromPNG(GLTexture* texture, int mipMode);
// Sends levels 1.. of the chain made by halving the level-0 pixels to the
// bound texture; marks the record as holding a full chain.
void Texture_BuildMipChain(GLTexture* texture, int width, int height, int bytesPerTexel, const uint8_t* pixels);
// Re-sends a rectangle of the kept pixels to the GL texture.
bool Texture_UpdateRegion(GLTexture* texture, int x, int y, int width, int height);
// RGBA pixels without GL: the kept block, the texels of a 32-bit "RAW "
// image, or a PNG decoded into the shared decoder (then *decoderOwned is set
// and the caller calls PNG_FreeDecoder when done).
const uint8_t* Texture_GetPixels(GLTexture* texture, bool* decoderOwned);

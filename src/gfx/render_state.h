// The render-state manager: every fixed-function GPU state in a numbered
// vocabulary. Callers request values; only requests that differ from what GL
// last received are applied, at the next batch flush. A 32-deep stack saves
// and restores the whole requested set.
#pragma once
#include <cstdint>

class IBuffer;

// Render-state ids.
enum : int {
    RS_ZENABLE = 1,            // depth test
    RS_SHADEMODE = 3,          // 1 flat, 2 smooth
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,           // 0 none, 1, 2
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,
    RS_ALPHABLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGTABLEMODE = 16,
    RS_FOGSTART = 17,          // float bits
    RS_FOGEND = 18,            // float bits
    RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24,  // bit 0 red, 1 green, 2 blue, 3 alpha
    RS_STENCILENABLE = 25,
    RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28,
    RS_STENCILFUNC = 29,
    RS_STENCILREF = 30,
    RS_STENCILMASK = 31,
    RS_STENCILWRITEMASK = 32,
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
    RS_COUNT = 36,
};

// Sampler-state ids (per stage).
enum : int {
    SS_MAGFILTER = 0,   // 0 point, 1 linear, 2 anisotropic
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,    // 0 repeat, 1 clamp
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINLOD = 5,      // float bits
    SS_MAXLOD = 6,      // float bits
    SS_LODBIAS = 7,     // float bits
    SS_MAXANISO = 8,
    SS_MIPENABLE = 9,   // 0 off, 1 on, 2 only textures marked for mips
    SS_COUNT = 10,
};

constexpr int RS_STAGES = 8;
constexpr int RS_SAMPLER_STATES = RS_STAGES * SS_COUNT;
constexpr int RS_STACK_DEPTH = 32;

struct RenderStateManager {
    uint64_t dirty;         // bit per render-state id
    uint64_t samplerDirty[2];  // bit per sampler state (stage x 10 + id)
    uint32_t applied[RS_COUNT];
    uint32_t requested[RS_COUNT];
    uint32_t samplerApplied[RS_SAMPLER_STATES];
    uint32_t samplerRequested[RS_SAMPLER_STATES];
    struct Entry {
        uint32_t states[RS_COUNT];
        uint32_t samplers[RS_SAMPLER_STATES];
    } stack[RS_STACK_DEPTH];
    int depth;
};
extern RenderStateManager g_RenderState;

// The game's defaults that RenderState_ResetDefaults requests again.
struct RenderStateKeep {
    bool hidden;
    bool perspective;
    uint8_t interpolate[RS_STAGES];
    uint8_t repeat[RS_STAGES];
    bool fogEnabled;
    uint32_t fogColour;
    float fogStart;
    float fogEnd;
};
extern RenderStateKeep g_RenderStateKeep;

// What applying states recorded for the shader choice and uniform uploads.
struct RenderStateApplied {
    bool alphaTest;
    uint32_t alphaRef;
    bool fog;
    float fogColour[4];
    float fogStart;
    float fogEnd;
    bool lighting;
    uint32_t cullMode;
    uint32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha;
    uint32_t stencilFail, stencilZFail, stencilPass;
    uint32_t stencilFunc, stencilRef, stencilMask;
};
extern RenderStateApplied g_RenderStateApplied;

// --- Core
void RenderState_Init();
void RenderState_Set(int id, uint32_t value);
void RenderState_SetSampler(int stage, int id, uint32_t value);
void RenderState_SetFloat(int id, float value);
void RenderState_SetSamplerFloat(int stage, int id, float value);
uint32_t RenderState_Get(int id);
uint32_t RenderState_GetSampler(int stage, int id);
uint32_t RenderState_GetAppliedSampler(int stage, int id);
// True when any render or sampler state waits to be applied (the batch
// flushes before a new allocation then).
bool RenderState_AnyDirty();
void RenderState_ApplyDirty();
void RenderState_ApplyAll();
void RenderState_ResetDefaults();
void RenderState_Push();
void RenderState_Pop();
int RenderState_SaveToBuffer(IBuffer* buffer);
void RenderState_ApplyGL(int id, uint32_t value);
void RenderState_ApplySamplerGL(int stage, int id, uint32_t value);

// GL enums of the numbered vocabulary.
uint32_t RenderState_BlendColourGL(uint32_t factor);
uint32_t RenderState_BlendAlphaGL(uint32_t factor);
uint32_t RenderState_CompareGL(uint32_t func);
uint32_t RenderState_StencilOpGL(uint32_t op);

// --- Game-level switches
void Graphics_SetBlendMode(int mode);
void Graphics_SetBlendModeExt(int source, int destination);
void Graphics_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void Graphics_SetAlphaTestEnable(bool on);
bool Graphics_GetAlphaTestEnable();
void Graphics_SetAlphaTestRef(uint32_t value);
uint32_t Graphics_GetAlphaTestRef();
void Graphics_SetTextureFilter(bool on);
void Graphics_SetTextureFilterExt(int stage, bool on);
bool Graphics_GetTextureFilter();
void Graphics_SetTextureRepeat(bool on);
void Graphics_SetTextureRepeatExt(int stage, bool on);
bool Graphics_GetTextureRepeat();
void Graphics_SetTextureBlending(bool on);
void D3D_SetPerspective(bool on);
void D3D_SetHidden(bool on);
void D3D_SetCulling(bool on);
void D3D_SetShading(bool smooth);
void D3D_SetLighting(bool on);
void D3D_SetZWriteEnable(bool on);
void D3D_SetFog(bool enable, uint32_t colour, int start, int end);

// --- From the legacy 3D code (d3d): the 3D mode switch, off at start.
extern bool D3D_Mode3D;
// Set by the orthographic projection setter, cleared by the perspective
// ones; sprite culling is off while it is set.
extern bool Graphics_IsOrtho;

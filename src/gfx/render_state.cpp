/*
 * Keeps the render and sampler states as a requested and an applied copy, with a dirty bit for
 * each state where the two may differ. Setters change only the request and the bit;
 * RenderState_ApplyDirty later sends the marked states to OpenGL and updates the applied copy.
 * State values use Direct3D style numbers, which small tables turn into GL constants on the way
 * out. A stack saves and restores requests, and the game-level switches at the end are built on
 * the same setters. The start values are set during static start-up, before a device exists.
 */
#include "gfx/render_state.h"

#include <cstring>

#include "data/buffer.h"
#include "foundation/console.h"
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"

RenderStateManager g_RenderState;
// Game-level choices that RenderState_ResetDefaults reads to build the requests again, such as
// fog, hidden and repeat.
RenderStateKeep g_RenderStateKeep;
// Values last passed to RenderState_ApplyGL, kept singly because some GL calls take several states
// at once and others have no GL call here.
RenderStateApplied g_RenderStateApplied;

namespace {

// States are stored as 32-bit words, so floats travel as their bit pattern: 1.0f becomes
// 0x3F800000. memcpy avoids the undefined behaviour of a pointer cast.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// An id without a case starts at 0, so depth test, culling, fog and stencil test begin switched
// off.
uint32_t StartState(int id) {
    switch (id) {
        case 2: return 3;
        case RS_SHADEMODE: return 2;
        case RS_ZWRITEENABLE: return 1;
        case RS_SRCBLEND: return 5;
        case RS_DESTBLEND: return 6;
        case RS_ZFUNC: return 4;
        case RS_ALPHAFUNC: return 5;
        case RS_ALPHABLENDENABLE: return 1;
        case RS_FOGTABLEMODE: return 1;
        case RS_FOGSTART: return FloatBits(0.0f);
        case RS_FOGEND: return FloatBits(1.0f);
        case 23: return 3;
        case RS_COLORWRITEENABLE: return 15;
        case RS_STENCILFAIL:
        case RS_STENCILZFAIL:
        case RS_STENCILPASS: return 1;
        case RS_STENCILFUNC: return 8;
        case RS_STENCILMASK:
        case RS_STENCILWRITEMASK: return 0xFFFFFFFFu;
        case RS_SRCBLENDALPHA: return 5;
        case RS_DESTBLENDALPHA: return 6;
        default: return 0;
    }
}

// id must be below SS_COUNT, as the index is not checked here.
uint32_t StartSampler(int id) {
    static const uint32_t kStart[SS_COUNT] = {
        1, 1, 0, 0, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2};
    return kStart[id];
}

// The sampler bits fill two 64-bit words: index 70 is bit 6 of word 1.
bool SamplerDirty(int s) { return (g_RenderState.samplerDirty[s >> 6] >> (s & 63)) & 1; }
void MarkSampler(int s, bool on) {
    uint64_t bit = uint64_t(1) << (s & 63);
    if (on) {
        g_RenderState.samplerDirty[s >> 6] |= bit;
    } else {
        g_RenderState.samplerDirty[s >> 6] &= ~bit;
    }
}

// GL takes all four factors in one call, so a change to one sends the other three again from the
// applied copy. While several are being applied GL briefly holds a mix; the last call leaves the
// full set.
void SendBlend() {
    const RenderStateApplied& a = g_RenderStateApplied;
    zvgl.BlendFuncSeparate(RenderState_BlendColourGL(a.srcBlend), RenderState_BlendColourGL(a.destBlend),
                           RenderState_BlendAlphaGL(a.srcBlendAlpha), RenderState_BlendAlphaGL(a.destBlendAlpha));
}

void EnableCap(GLenum cap, bool on) {
    if (on) {
        zvgl.Enable(cap);
    } else {
        zvgl.Disable(cap);
    }
}

}  // namespace

uint32_t RenderState_BlendColourGL(uint32_t factor) {
    switch (factor) {
        case 1: return GL_ZERO;
        case 2: return GL_ONE;
        case 3: return GL_SRC_COLOR;
        case 4: return GL_ONE_MINUS_SRC_COLOR;
        case 5: return GL_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_SRC_ALPHA;
        case 7: return GL_DST_ALPHA;
        case 8: return GL_ONE_MINUS_DST_ALPHA;
        case 9: return GL_DST_COLOR;
        case 10: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ZERO;
    }
}

// The alpha channel has no colour to multiply by, so colour factors become their alpha
// counterparts: 3 and 5 both give GL_SRC_ALPHA. Factor 1 and unknown values fall to GL_ZERO.
uint32_t RenderState_BlendAlphaGL(uint32_t factor) {
    switch (factor) {
        case 2: return GL_ONE;
        case 3:
        case 5: return GL_SRC_ALPHA;
        case 4:
        case 6: return GL_ONE_MINUS_SRC_ALPHA;
        case 7:
        case 9: return GL_DST_ALPHA;
        case 8:
        case 10: return GL_ONE_MINUS_DST_ALPHA;
        case 11: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ZERO;
    }
}

// Value 8, the start value of the stencil test, and any unknown number fall to GL_ALWAYS.
uint32_t RenderState_CompareGL(uint32_t func) {
    switch (func) {
        case 1: return GL_NEVER;
        case 2: return GL_LESS;
        case 3: return GL_EQUAL;
        case 4: return GL_LEQUAL;
        case 5: return GL_GREATER;
        case 6: return GL_NOTEQUAL;
        case 7: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// Value 1, the start value of all three stencil operations, and any unknown number keep the stored
// stencil value.
uint32_t RenderState_StencilOpGL(uint32_t op) {
    switch (op) {
        case 2: return GL_ZERO;
        case 3: return GL_REPLACE;
        case 4:
        case 7: return GL_INCR;
        case 5:
        case 8: return GL_DECR;
        case 6: return GL_INVERT;
        default: return GL_KEEP;
    }
}

// Touches no GL, so it can run before there is a device. Both copies get the start values, and the
// dirty bits are set by hand because the copies are equal.
void RenderState_Init() {
    RenderStateKeep& k = g_RenderStateKeep;
    k.hidden = true;
    k.perspective = true;
    for (int s = 0; s < RS_STAGES; ++s) {
        k.interpolate[s] = 1;
        k.repeat[s] = 0;
    }
    k.fogEnabled = false;
    k.fogColour = 0;
    k.fogStart = 0.0f;
    k.fogEnd = 1.0f;

    RenderStateManager& r = g_RenderState;
    for (int id = 0; id < RS_COUNT; ++id) r.applied[id] = r.requested[id] = StartState(id);
    for (int s = 0; s < RS_SAMPLER_STATES; ++s) r.samplerApplied[s] = r.samplerRequested[s] = StartSampler(s % SS_COUNT);
    // Everything dirty: the first apply sends the whole set.
    r.dirty = (uint64_t(1) << RS_COUNT) - 1;
    r.samplerDirty[0] = ~uint64_t(0);
    // Sets only the bits of real sampler states in the second word. The shift needs
    // RS_SAMPLER_STATES to lie from 64 to 127, and the one above needs RS_COUNT below 64.
    r.samplerDirty[1] = (uint64_t(1) << (RS_SAMPLER_STATES - 64)) - 1;
    r.depth = 0;
}

void RenderState_Set(int id, uint32_t value) {
    if (id < 0 || id >= RS_COUNT) return;
    RenderStateManager& r = g_RenderState;
    // The bit already fits an unchanged request, so repeated calls cost nothing.
    if (value == r.requested[id]) return;
    uint64_t bit = uint64_t(1) << id;
    // Going back to the applied value takes the state off the list: with 5 applied, requesting 2
    // and then 5 leaves nothing to send.
    if (value == r.applied[id]) {
        r.dirty &= ~bit;
    } else {
        r.dirty |= bit;
    }
    r.requested[id] = value;
}

void RenderState_SetSampler(int stage, int id, uint32_t value) {
    if (stage < 0 || stage >= RS_STAGES || id < 0 || id >= SS_COUNT) return;
    RenderStateManager& r = g_RenderState;
    // Flat index over all stages; division and remainder by SS_COUNT give stage and id back in
    // RenderState_ApplyDirty and RenderState_Pop.
    int s = stage * SS_COUNT + id;
    if (value == r.samplerRequested[s]) return;
    MarkSampler(s, value != r.samplerApplied[s]);
    r.samplerRequested[s] = value;
}

void RenderState_SetFloat(int id, float value) { RenderState_Set(id, FloatBits(value)); }
void RenderState_SetSamplerFloat(int stage, int id, float value) {
    RenderState_SetSampler(stage, id, FloatBits(value));
}

uint32_t RenderState_Get(int id) {
    // An id out of range gives 0, which a caller can't tell from a state whose value is 0.
    if (id < 0 || id >= RS_COUNT) return 0;
    return g_RenderState.requested[id];
}

uint32_t RenderState_GetSampler(int stage, int id) {
    if (stage < 0 || stage >= RS_STAGES || id < 0 || id >= SS_COUNT) return 0;
    return g_RenderState.samplerRequested[stage * SS_COUNT + id];
}

// The value last sent, which differs from RenderState_GetSampler while a change is waiting.
uint32_t RenderState_GetAppliedSampler(int stage, int id) {
    if (stage < 0 || stage >= RS_STAGES || id < 0 || id >= SS_COUNT) return 0;
    return g_RenderState.samplerApplied[stage * SS_COUNT + id];
}

bool RenderState_AnyDirty() {
    const RenderStateManager& r = g_RenderState;
    return r.dirty != 0 || r.samplerDirty[0] != 0 || r.samplerDirty[1] != 0;
}

void RenderState_ApplyDirty() {
    RenderStateManager& r = g_RenderState;
    if (r.dirty != 0) {
        for (int id = 0; id < RS_COUNT; ++id) {
            if ((r.dirty >> id) & 1) {
                // Send first, then record, so the applied copy tells what has been passed on.
                // States go out in order of id, not in the order they were requested.
                RenderState_ApplyGL(id, r.requested[id]);
                r.applied[id] = r.requested[id];
            }
        }
        r.dirty = 0;
    }
    if (r.samplerDirty[0] != 0 || r.samplerDirty[1] != 0) {
        for (int s = 0; s < RS_SAMPLER_STATES; ++s) {
            if (SamplerDirty(s)) {
                RenderState_ApplySamplerGL(s / SS_COUNT, s % SS_COUNT, r.samplerRequested[s]);
                r.samplerApplied[s] = r.samplerRequested[s];
            }
        }
        r.samplerDirty[0] = r.samplerDirty[1] = 0;
    }
}

void RenderState_ApplyAll() {
    // Without a GL context (no device yet) there is nothing to send to: the
    // states stay requested and go out at the first apply with one.
    if (!g_GraphicsDevice.glReady) return;
    // Marks every render state, even those equal to the applied copy, so that GL gets them again.
    g_RenderState.dirty = (uint64_t(1) << RS_COUNT) - 1;
    for (int id = 0; id < SS_COUNT; ++id) MarkSampler(id, true);
    RenderState_ApplyDirty();
}

void RenderState_ApplyGL(int id, uint32_t value) {
    RenderStateApplied& a = g_RenderStateApplied;
    switch (id) {
        case RS_ZENABLE: EnableCap(GL_DEPTH_TEST, value != 0); break;
        case RS_ZWRITEENABLE: zvgl.DepthMask(value != 0 ? GL_TRUE : GL_FALSE); break;
        case RS_ALPHATESTENABLE: a.alphaTest = value != 0; break;
        case RS_SRCBLEND: a.srcBlend = value; SendBlend(); break;
        case RS_DESTBLEND: a.destBlend = value; SendBlend(); break;
        case RS_SRCBLENDALPHA: a.srcBlendAlpha = value; SendBlend(); break;
        case RS_DESTBLENDALPHA: a.destBlendAlpha = value; SendBlend(); break;
        case RS_CULLMODE:
            a.cullMode = value;
            // The front face follows the target's y direction: a surface is
            // drawn upside down relative to the window.
            if (value == 2) {
                zvgl.Enable(GL_CULL_FACE);
                // The GL result depends on g_TargetSign as well as on the value. A change of sign
                // alone marks nothing dirty, so the state must be applied again after one.
                zvgl.FrontFace(g_TargetSign == 1 ? GL_CW : GL_CCW);
            } else if (value == 1) {
                zvgl.Enable(GL_CULL_FACE);
                zvgl.FrontFace(g_TargetSign == 1 ? GL_CCW : GL_CW);
            } else {
                zvgl.Disable(GL_CULL_FACE);
            }
            break;
        case RS_ZFUNC: zvgl.DepthFunc(RenderState_CompareGL(value)); break;
        case RS_ALPHAREF: a.alphaRef = value; break;
        case RS_ALPHABLENDENABLE: EnableCap(GL_BLEND, value != 0); break;
        case RS_FOGENABLE: a.fog = value != 0; break;
        case RS_FOGCOLOR:
            // Red is the lowest byte: 0xFF8040 gives red 64/255, green 128/255 and blue 1. Alpha
            // is fixed at 1 whatever the top byte holds.
            a.fogColour[0] = float(value & 0xFF) / 255.0f;
            a.fogColour[1] = float((value >> 8) & 0xFF) / 255.0f;
            a.fogColour[2] = float((value >> 16) & 0xFF) / 255.0f;
            a.fogColour[3] = 1.0f;
            break;
        case RS_FOGSTART: a.fogStart = BitsFloat(value); break;
        case RS_FOGEND: a.fogEnd = BitsFloat(value); break;
        case RS_LIGHTING: a.lighting = value != 0; break;
        case RS_COLORWRITEENABLE:
            zvgl.ColorMask((value & 1) ? GL_TRUE : GL_FALSE, (value & 2) ? GL_TRUE : GL_FALSE,
                           (value & 4) ? GL_TRUE : GL_FALSE, (value & 8) ? GL_TRUE : GL_FALSE);
            break;
        case RS_STENCILENABLE: EnableCap(GL_STENCIL_TEST, value != 0); break;
        case RS_STENCILFAIL:
        case RS_STENCILZFAIL:
        case RS_STENCILPASS:
            // Three states share one GL call: the changed one is stored first, then all three are
            // sent from the applied copy.
            if (id == RS_STENCILFAIL) a.stencilFail = value;
            if (id == RS_STENCILZFAIL) a.stencilZFail = value;
            if (id == RS_STENCILPASS) a.stencilPass = value;
            zvgl.StencilOp(RenderState_StencilOpGL(a.stencilFail), RenderState_StencilOpGL(a.stencilZFail),
                           RenderState_StencilOpGL(a.stencilPass));
            break;
        case RS_STENCILFUNC:
        case RS_STENCILREF:
        case RS_STENCILMASK:
            if (id == RS_STENCILFUNC) a.stencilFunc = value;
            if (id == RS_STENCILREF) a.stencilRef = value;
            if (id == RS_STENCILMASK) a.stencilMask = value;
            // Function, reference and mask also go out together; the write mask has its own call
            // and its own case.
            zvgl.StencilFunc(RenderState_CompareGL(a.stencilFunc), GLint(a.stencilRef), a.stencilMask);
            break;
        case RS_STENCILWRITEMASK: zvgl.StencilMask(value); break;
        default: break;  // stored and compared only
    }
}

void RenderState_ApplySamplerGL(int stage, int id, uint32_t value) {
    if (stage < 0 || stage >= RS_STAGES) return;
    // Only ids up to SS_MAXANISO are handed on to the stage. The value is stored before
    // Graphics_ReapplySampler runs, so that call comes after the change.
    if (id >= 0 && id <= SS_MAXANISO) Texture_SetStageSampler(stage, id, value);
    ++g_SamplerStamp;
    Graphics_ReapplySampler(stage);
}

void RenderState_ResetDefaults() {
    if (!g_GraphicsDevice.glReady) return;
    const RenderStateKeep& k = g_RenderStateKeep;
    Graphics_SetBatchTextureStage(0);
    RenderState_Set(RS_ALPHABLENDENABLE, 1);
    // Same rule as in D3D_SetHidden: depth testing needs both the kept switch and 3D mode.
    RenderState_Set(RS_ZENABLE, (k.hidden && D3D_Mode3D) ? 1 : 0);
    // Passing the kept values back through the setter requests the fog states again; the start and
    // end came from whole numbers, so the casts lose nothing.
    D3D_SetFog(k.fogEnabled, k.fogColour, int(k.fogStart), int(k.fogEnd));
    Graphics_SetTexture(0, nullptr);
    Graphics_SetTextureFilter(g_GraphicsDevice.infoInterpolate);
    // Flushes waiting vertices before RenderState_ApplyAll sends states to GL.
    Graphics_FlushBatch();
    // Stage 0's kept choice is given to every stage, replacing separate settings made with
    // Graphics_SetTextureRepeatExt.
    Graphics_SetTextureRepeat(k.repeat[0] != 0);
    RenderState_ApplyAll();
}

void RenderState_Push() {
    RenderStateManager& r = g_RenderState;
    // A full stack keeps its entries and depth; the push only logs a message.
    if (r.depth == RS_STACK_DEPTH) {
        DebugConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    // Saves requests and not applied values, so changes still waiting to be sent are part of the
    // entry.
    std::memcpy(r.stack[r.depth].states, r.requested, sizeof r.requested);
    std::memcpy(r.stack[r.depth].samplers, r.samplerRequested, sizeof r.samplerRequested);
    ++r.depth;
}

void RenderState_Pop() {
    RenderStateManager& r = g_RenderState;
    if (r.depth == 0) {
        DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    } else {
        --r.depth;
    }
    // Re-request rather than copy, so that states equal to the current request
    // stay clean and the rest reach GL at the next apply.
    const RenderStateManager::Entry& e = r.stack[r.depth];
    for (int id = 0; id < RS_COUNT; ++id) RenderState_Set(id, e.states[id]);
    for (int s = 0; s < RS_SAMPLER_STATES; ++s) RenderState_SetSampler(s / SS_COUNT, s % SS_COUNT, e.samplers[s]);
}

// Writes the requests of ids 1 and up as four bytes each, lowest byte first: 0x12345678 becomes 78
// 56 34 12. Id 0 is left out. The fixed 35 must equal RS_COUNT - 1, or the loop and the array no
// longer agree. The count is returned even without a buffer.
int RenderState_SaveToBuffer(IBuffer* buffer) {
    uint8_t bytes[35 * 4];
    for (int id = 1; id < RS_COUNT; ++id) {
        uint32_t v = g_RenderState.requested[id];
        for (int b = 0; b < 4; ++b) bytes[(id - 1) * 4 + b] = uint8_t(v >> (8 * b));
    }
    if (buffer != nullptr) buffer->WriteBlock(bytes, 35, 4);
    return 35;
}

// --- Game-level switches

void Graphics_SetBlendMode(int mode) {
    // Any mode but 1 to 3 blends by source alpha, 5 and 6. Mode 1 adds to the target through
    // factor 2, mode 2 weakens the target by the source colour, and mode 3 does the same but adds
    // no source.
    uint32_t src = 5, dest = 6;
    switch (mode) {
        case 1: dest = 2; break;
        case 2: dest = 4; break;
        case 3: src = 1; dest = 4; break;
        default: break;
    }
    Graphics_SetBlendModeExt(int(src), int(dest));
}

// Colour and alpha get the same numbers; they part only when applied, where factor 3 means source
// colour for one and source alpha for the other.
void Graphics_SetBlendModeExt(int source, int destination) {
    RenderState_Set(RS_SRCBLEND, uint32_t(source));
    RenderState_Set(RS_SRCBLENDALPHA, uint32_t(source));
    RenderState_Set(RS_DESTBLEND, uint32_t(destination));
    RenderState_Set(RS_DESTBLENDALPHA, uint32_t(destination));
}

void Graphics_SetColourWriteEnable(bool r, bool g, bool b, bool a) {
    // One bit per channel: all four on gives 15, the start value, and red with alpha gives 9.
    RenderState_Set(RS_COLORWRITEENABLE, uint32_t(r) + 2u * g + 4u * b + 8u * a);
}

void Graphics_SetAlphaTestEnable(bool on) {
    // Before GL is ready the request is dropped and not stored, unlike the reference value set
    // below.
    if (!g_GraphicsDevice.glReady) return;
    RenderState_Set(RS_ALPHATESTENABLE, on ? 1 : 0);
}

bool Graphics_GetAlphaTestEnable() { return RenderState_Get(RS_ALPHATESTENABLE) != 0; }
void Graphics_SetAlphaTestRef(uint32_t value) { RenderState_Set(RS_ALPHAREF, value); }
uint32_t Graphics_GetAlphaTestRef() { return RenderState_Get(RS_ALPHAREF); }

void Graphics_SetTextureFilterExt(int stage, bool on) {
    if (stage < 0 || stage >= RS_STAGES) return;
    // Kept as well as requested, because Graphics_GetTextureFilter answers from the kept value of
    // stage 0.
    g_RenderStateKeep.interpolate[stage] = on ? 1 : 0;
    RenderState_SetSampler(stage, SS_MAGFILTER, on ? 1 : 0);
    RenderState_SetSampler(stage, SS_MINFILTER, on ? 1 : 0);
}

void Graphics_SetTextureFilter(bool on) {
    for (int s = 0; s < RS_STAGES; ++s) Graphics_SetTextureFilterExt(s, on);
}

bool Graphics_GetTextureFilter() { return g_RenderStateKeep.interpolate[0] != 0; }

void Graphics_SetTextureRepeatExt(int stage, bool on) {
    if (stage < 0 || stage >= RS_STAGES) return;
    g_RenderStateKeep.repeat[stage] = on ? 1 : 0;
    // The address value runs opposite to the flag: repeat on is 0 and off is 1.
    RenderState_SetSampler(stage, SS_ADDRESSU, on ? 0 : 1);
    RenderState_SetSampler(stage, SS_ADDRESSV, on ? 0 : 1);
}

void Graphics_SetTextureRepeat(bool on) {
    for (int s = 0; s < RS_STAGES; ++s) Graphics_SetTextureRepeatExt(s, on);
}

bool Graphics_GetTextureRepeat() { return g_RenderStateKeep.repeat[0] != 0; }

void Graphics_SetTextureBlending(bool) { Graphics_FlushBatch(); }

void D3D_SetPerspective(bool on) { g_RenderStateKeep.perspective = on; }

void D3D_SetHidden(bool on) {
    g_RenderStateKeep.hidden = on;
    // The wish is kept even outside 3D mode, so RenderState_ResetDefaults can turn the depth test
    // on later when the mode has changed.
    RenderState_Set(RS_ZENABLE, (D3D_Mode3D && on) ? 1 : 0);
}

// 2 is one of the two culling directions in RenderState_ApplyGL; 0 matches neither and switches
// culling off.
void D3D_SetCulling(bool on) { RenderState_Set(RS_CULLMODE, on ? 2 : 0); }
// RenderState_ApplyGL has no case for this state, so it is only stored, saved and restored with
// the others.
void D3D_SetShading(bool smooth) { RenderState_Set(RS_SHADEMODE, smooth ? 2 : 1); }
void D3D_SetLighting(bool on) { RenderState_Set(RS_LIGHTING, on ? 1 : 0); }
void D3D_SetZWriteEnable(bool on) { RenderState_Set(RS_ZWRITEENABLE, on ? 1 : 0); }

void D3D_SetFog(bool enable, uint32_t colour, int start, int end) {
    RenderStateKeep& k = g_RenderStateKeep;
    k.fogEnabled = enable;
    // The top byte is forced to full, so colours that differ only there count as the same request.
    k.fogColour = colour | 0xFF000000u;
    k.fogStart = float(start);
    k.fogEnd = float(end);
    // Switching fog off requests only the enable state. Colour and range are kept above but not
    // requested, so they reach the states at the next call that enables fog.
    if (!enable) {
        RenderState_Set(RS_FOGENABLE, 0);
        return;
    }
    RenderState_Set(RS_FOGENABLE, 1);
    RenderState_Set(RS_FOGTABLEMODE, 3);
    RenderState_Set(RS_FOGCOLOR, k.fogColour);
    RenderState_SetFloat(RS_FOGSTART, k.fogStart);
    RenderState_SetFloat(RS_FOGEND, k.fogEnd);
}

// The manager holds its start values before the device starts.
namespace {
// Objects in one source file are built in the order they are defined, so this must stay below the
// globals that RenderState_Init fills; otherwise their own set-up could overwrite the start
// values.
struct RenderStateStart {
    RenderStateStart() { RenderState_Init(); }
} g_renderStateStart;
}  // namespace

/*
 * Creates, uploads, binds and frees OpenGL textures, and keeps the stack of render targets. A
 * record can exist without GL objects: it holds pixels or a pointer to image data, and is uploaded
 * when a bind finds no GL texture or mip levels that do not suit the stage's mode. Texture_FreeGL
 * drops only the GL objects, so the record can be uploaded again, while Texture_Destroy ends the
 * record. The stage table, the active stage and the sampler stamp are caches that save GL calls,
 * so code binding behind them marks the stage dirty. Temporary framebuffer binds return to
 * g_CurrentFramebuffer, which the target stack maintains.
 */
#include "gfx/textures.h"

#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/image_decoders.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"

TextureStage g_TextureStages[8] = {};
int g_ActiveStage = 0;
int32_t g_TextureBindCount = 0;
// A texture whose appliedStamp equals this number is taken to have current sampler settings and is
// skipped. Texture_SetStageSampler does not advance it, so a new value reaches such a texture only
// after the stamp changes.
int32_t g_SamplerStamp = 0;
GLTexture* g_DefaultTexture = nullptr;
GLTexture* g_ScreenTexture = nullptr;
GLTexture* g_TextureList = nullptr;
int g_TextureGlobalScale = 1;
// The framebuffer that drawing belongs to, 0 for the window.
uint32_t g_CurrentFramebuffer = 0;
// -1 once a texture is made the main target through RenderTarget_Set, and 1 again when the stack
// is back at the window entry.
int g_TargetSign = 1;
int32_t Texture_DebugLevel = 0;

namespace {

// Applied sampler values per stage (ids 0-8), as the render-state manager
// last applied them; the start values match its tables.
uint32_t g_stageSamplers[8][9];
bool g_stageSamplersSet = false;

// Sampler values travel as 32-bit words, with floats carried by their bit pattern: 1.0f is
// 0x3F800000. Copying the bytes avoids reading one type through a pointer to another.
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void EnsureStageSamplers() {
    if (g_stageSamplersSet) return;
    // Ids 5 to 7 are floats stored as bits (0, 16 and 0); the others are plain integers.
    const uint32_t start[9] = {1, 1, 0, 0, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16};
    for (auto& stage : g_stageSamplers) std::memcpy(stage, start, sizeof start);
    g_stageSamplersSet = true;
}

// Reads byte by byte, so the data may have any alignment and the host any byte order. Bytes 00 01
// 00 00 give 256.
uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The format tests check the length before touching the bytes, so short data is refused without
// reading past its end.
bool IsPNG(const uint8_t* d, int len) {
    return len >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
}
bool IsRAW(const uint8_t* d, int len) { return len >= 16 && std::memcmp(d, "RAW ", 4) == 0; }
bool IsPVR(const uint8_t* d, int len) { return len >= 48 && std::memcmp(d + 44, "PVR!", 4) == 0; }

// A zeroed record at the head of the texture list. GL names start as GL_NONE_NAME because 0
// already means the window's framebuffer or GL's own default texture. The -1 values and
// samplerReset make the first sampler pass send its settings in full.
GLTexture* NewRecord() {
    GLTexture* t = static_cast<GLTexture*>(ZV_ALLOC(sizeof(GLTexture), true));
    t->textureIndex = -1;
    t->glTexture = t->framebuffer = t->depthBuffer = t->stencilBuffer = GL_NONE_NAME;
    t->magFilter = t->minFilter = t->mipFilter = t->wrapU = t->wrapV = -1;
    t->minLod = t->maxLod = t->lodBias = -1.0f;
    t->maxAniso = -1;
    t->samplerReset = true;
    t->appliedStamp = -1;
    t->next = g_TextureList;
    g_TextureList = t;
    return t;
}

// A stage that still named this record would make BindStage skip a bind that is needed, or would
// point at freed memory after Texture_Destroy.
void ClearStagesOf(GLTexture* t) {
    for (TextureStage& s : g_TextureStages) {
        if (s.texture == t) {
            s.texture = nullptr;
            s.dirty = true;
        }
    }
}

// The flag is cleared before logging, so each logged unpack is matched by at most one flush.
void ForgetUnpacked(GLTexture* t) {
    if (!(t->flags & TEX_UNPACKED)) return;
    t->flags &= ~TEX_UNPACKED;
    if (Texture_DebugLevel != 0) Gfx_Host.TextureGroup_LogFlush(t->textureIndex, t->width, t->height);
}

// Each name returns to GL_NONE_NAME once deleted, so a second call deletes nothing.
void DeleteGLObjects(GLTexture* t) {
    if (t->glTexture != GL_NONE_NAME) {
        zvgl.DeleteTextures(1, &t->glTexture);
        t->glTexture = GL_NONE_NAME;
    }
    if (t->framebuffer != GL_NONE_NAME) {
        zvgl.DeleteFramebuffers(1, &t->framebuffer);
        t->framebuffer = GL_NONE_NAME;
    }
    if (t->depthBuffer != GL_NONE_NAME) {
        zvgl.DeleteRenderbuffers(1, &t->depthBuffer);
        t->depthBuffer = GL_NONE_NAME;
    }
    if (t->stencilBuffer != GL_NONE_NAME) {
        zvgl.DeleteRenderbuffers(1, &t->stencilBuffer);
        t->stencilBuffer = GL_NONE_NAME;
    }
}

// Generates the record's GL texture and binds it on the active stage, whose
// recorded binding is then out of date.
void GenerateAndBind(GLTexture* t) {
    zvgl.GenTextures(1, &t->glTexture);
    zvgl.BindTexture(GL_TEXTURE_2D, t->glTexture);
    Graphics_MarkStageDirty();
}

// Finishes an upload that has pixels. The texture must still be bound, because the mip levels go
// to the current binding. Mode 1 builds them for any texture, mode 2 only where they were
// requested, and 0 or -1 never.
void CommonTail(GLTexture* t, int mipMode, const uint8_t* pixels) {
    t->flags |= TEX_FILLED;
    if (mipMode == 1 || (mipMode == 2 && (t->flags & TEX_MIPS_WANTED))) {
        Texture_BuildMipChain(t, t->width, t->height, 4, pixels);
    }
}

// Whether the stage's mip mode asks for the texture to be uploaded again.
bool NeedsUpload(const GLTexture* t, uint32_t mipMode) {
    bool noGL = t->glTexture == GL_NONE_NAME;
    bool present = (t->flags & TEX_MIPS_PRESENT) != 0;
    switch (mipMode) {
        // Mode 0 also reloads a texture that has mip levels, to be rid of them.
        case 0: return noGL || present;
        // Only textures filled from pixels can gain levels. Reloading a blank render target here
        // would lose what was drawn in it.
        case 1: return noGL || ((t->flags & TEX_FILLED) && !present);
        // Reloads when wanted and present differ: levels requested but missing, or there but not
        // requested.
        case 2: return noGL || (((t->flags & TEX_MIPS_WANTED) != 0) != present);
        default: return noGL;
    }
}

// --- Render-target stack
struct RenderTargetEntry {
    uint32_t framebuffer;
    uint32_t attachments[4];  // colour attachment 0 stays 0
    int32_t width, height;
};
// Entry 0 is the window, so up to 100 pushes fit above it.
constexpr int kTargetStackTop = 100;
RenderTargetEntry g_targets[kTargetStackTop + 1];
int g_targetTop = 0;
bool g_targetsReady = false;
int g_maxAttachments = 1;
GLint g_windowDrawBuffer = GL_BACK;
int g_targetWidth = 0, g_targetHeight = 0;
const char* g_bindFile = "";
int g_bindLine = 0;

// Fills the window entry at first use and again after RenderTarget_Reset. It queries GL, so a
// context must be current.
void EnsureTargets() {
    if (g_targetsReady) return;
    g_targetsReady = true;
    g_targetTop = 0;
    g_targets[0] = RenderTargetEntry{0, {0, 0, 0, 0}, g_DeviceWidth, g_DeviceHeight};
    g_targetWidth = g_DeviceWidth;
    g_targetHeight = g_DeviceHeight;
    GLint max = 0;
    zvgl.GetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max);
    // Kept within 1 to 4, so a driver that reports 8 gives 4 and loops over attachments stay
    // inside the four-element array.
    g_maxAttachments = max <= 0 ? 1 : (max > 4 ? 4 : max);
    GLint drawBuffer = GL_BACK;
    zvgl.GetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    g_windowDrawBuffer = drawBuffer == 0 ? GL_BACK : drawBuffer;
}

// Acts on the framebuffer bound at that moment, so it must run before another one is bound.
// Attachments belong to the framebuffer object and would otherwise still be there the next time it
// is used.
void DetachExtras(RenderTargetEntry& e) {
    for (int i = 1; i < g_maxAttachments; ++i) {
        if (e.attachments[i] != 0) {
            zvgl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
            e.attachments[i] = 0;
        }
    }
}

// Whether the texture is being drawn into right now.
bool IsCurrentTarget(const GLTexture* t) {
    if (!g_targetsReady || g_targetTop == 0) return false;
    const RenderTargetEntry& e = g_targets[g_targetTop];
    // The main target is recognised by its framebuffer and extra targets by their GL texture name.
    if (t->framebuffer != GL_NONE_NAME && t->framebuffer == e.framebuffer) return true;
    for (int i = 1; i < 4; ++i) {
        if (t->glTexture != GL_NONE_NAME && e.attachments[i] == t->glTexture) return true;
    }
    return false;
}

void SetActive(int stage) {
    if (g_ActiveStage != stage) {
        zvgl.ActiveTexture(GL_TEXTURE0 + stage);
        g_ActiveStage = stage;
    }
}

void BindStage(int stage, GLTexture* texture, bool forced) {
    if (stage < 0 || stage > 7) return;
    TextureStage& s = g_TextureStages[stage];
    if (!forced) {
        GLTexture* want = texture != nullptr ? texture : g_DefaultTexture;
        // Nothing to do when the stage already holds the wanted texture and GL still has it. This
        // return also skips the mip check below; a forced bind does not take it.
        if (want != nullptr && s.texture == want && want->glTexture != GL_NONE_NAME) return;
    }
    if (!g_GraphicsDevice.glReady) return;
    SetActive(stage);
    if (texture != nullptr) {
        // Sampling a texture while drawing into it is undefined in GL, so the stage keeps its
        // earlier binding.
        if (IsCurrentTarget(texture)) {
            DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
            return;
        }
        uint32_t mipMode = RenderState_GetAppliedSampler(stage, SS_MIPENABLE);
        if (NeedsUpload(texture, mipMode)) {
            // The old name must be deleted first, since the upload generates a new one over it.
            Texture_FreeGL(texture);
            Texture_Upload(texture, true, int(mipMode));
        }
        ++g_TextureBindCount;
        zvgl.BindTexture(GL_TEXTURE_2D, texture->glTexture == GL_NONE_NAME ? 0 : texture->glTexture);
        // Recorded only now because the upload puts the default texture in the active stage's
        // entry. Texture_ApplySampler reads that entry, so it comes after.
        s.texture = texture;
        Texture_ApplySampler();
        return;
    }
    GLTexture* def = g_DefaultTexture;
    if (def == nullptr) return;
    if (def->glTexture == GL_NONE_NAME) Texture_Upload(def, false, -1);
    ++g_TextureBindCount;
    zvgl.BindTexture(GL_TEXTURE_2D, def->glTexture == GL_NONE_NAME ? 0 : def->glTexture);
    s.texture = def;
    Texture_ApplySampler();
}

}  // namespace

// --- Stage samplers

void Texture_SetStageSampler(int stage, int id, uint32_t value) {
    if (stage < 0 || stage > 7 || id < 0 || id > 8) return;
    EnsureStageSamplers();
    // Only stores the value; GL gets it from a later Texture_ApplySampler.
    g_stageSamplers[stage][id] = value;
}

uint32_t Texture_GetStageSampler(int stage, int id) {
    if (stage < 0 || stage > 7 || id < 0 || id > 8) return 0;
    EnsureStageSamplers();
    return g_stageSamplers[stage][id];
}

// --- Records

GLTexture* Texture_CreateBlank(int width, int height, int mipLevels, uint32_t creationFlags, int format) {
    // A size of zero or less still yields a listed record, without pixels or GL objects, so the
    // result is not null.
    if (width <= 0 || height <= 0) {
        GLTexture* t = NewRecord();
        t->format = format;
        return t;
    }
    int w = width, h = height;
    if (!g_GraphicsDevice.npot) {
        int maxSize = g_GraphicsDevice.maxTextureSize;
        // Rounds up to a power of two within the device limit: 100 becomes 128, and 3000 with a
        // limit of 2048 becomes 2048.
        auto pot = [maxSize](int n) {
            int p = 1;
            while (p < n) {
                p *= 2;
                if (maxSize > 0 && p > maxSize) return maxSize;
            }
            return p;
        };
        w = pot(width);
        h = pot(height);
    }
    GLTexture* t = NewRecord();
    t->width = w;
    t->height = h;
    t->mipLevels = mipLevels;
    t->format = format;
    Texture_BindDefault();
    if (!(creationFlags & TEXCREATE_TARGET)) {
        // An ordinary texture gets only a block of client memory and goes to GL later. The block
        // is not cleared, so it must be filled before its texels mean anything.
        t->pixelBlock = static_cast<uint8_t*>(ZV_ALLOC(uint64_t(w) * h * 4 + 16, false));
        t->pixels = t->pixelBlock;
        return t;
    }
    if (creationFlags & TEXCREATE_DEPTH) t->flags |= TEX_DEPTH | TEX_DEPTH2;
    GenerateAndBind(t);
    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) t->flags |= TEX_NPOT;
    CreateTexture(t, w, h);
    return t;
}

bool Texture_SetPixels(GLTexture* texture, int width, int height, const uint8_t* pixels) {
    if (texture != nullptr && texture->width > 0 && texture->height > 0 && width > 0 && height > 0) {
        // Never write past the kept block, whatever the caller asks for.
        if (width > texture->width) width = texture->width;
        if (height > texture->height) height = texture->height;
        if (texture->pixels != nullptr && pixels != nullptr) {
            // The image will not cover the whole block, so the rest is zeroed to transparent black
            // first.
            if (height < texture->height || width < texture->width) {
                std::memset(texture->pixels, 0, size_t(texture->width) * texture->height * 4);
            }
            // Rows are copied one at a time because the widths can differ: in a 128-wide texture,
            // row 2 of a 100-wide image moves from byte 800 to byte 1024.
            for (int row = 0; row < height; ++row) {
                std::memcpy(texture->pixels + size_t(row) * texture->width * 4, pixels + size_t(row) * width * 4,
                            size_t(width) * 4);
            }
        }
        // A texture already in GL is not sent again here; only its kept pixels change.
        // Texture_UpdateRegion sends a changed part.
        if (texture->glTexture == GL_NONE_NAME) {
            Texture_FreeGL(texture);
            Texture_Upload(texture, true, -1);
        }
        DebugConsole->Output("finished(2)!!\n");
    }
    return true;
}

GLTexture* Texture_CreateFromRGBA(const uint8_t* pixels, int width, int height, TextureInfo* info) {
    GLTexture* t = Texture_CreateBlank(width, height, 0, 0, 6);
    Texture_SetPixels(t, width, height, pixels);
    if (info != nullptr) {
        // Reports the record's size, which can exceed the requested one after rounding to powers
        // of two.
        info->width = t->width;
        info->height = t->height;
        info->bits = 32;
        info->zero = 0;
        info->format = 6;
    }
    return t;
}

// Drops the GL side but keeps the record, its pixels and its image data pointer, so Texture_Upload
// can rebuild it. What was drawn into a render target is lost.
void Texture_FreeGL(GLTexture* texture) {
    if (texture == nullptr) return;
    ForgetUnpacked(texture);
    texture->flags &= ~TEX_MIPS_PRESENT;
    // Must run before the name is deleted, while the record still shows that it had one.
    if (texture->glTexture != GL_NONE_NAME) ClearStagesOf(texture);
    DeleteGLObjects(texture);
    texture->samplerReset = true;
    texture->appliedStamp = -1;
}

// Ends the record for good. The batch and the stages let go of it first, as they may hold its
// address. The pixel block is freed, but image data stays with whoever supplied it.
void Texture_Destroy(GLTexture* texture) {
    if (texture == nullptr) return;
    Graphics_BatchForgetTexture(texture);
    ClearStagesOf(texture);
    ForgetUnpacked(texture);
    DeleteGLObjects(texture);
    if (texture->pixelBlock != nullptr) ZV_FREE(texture->pixelBlock);
    // Walking the links rather than the records lets the head be removed like any other entry.
    for (GLTexture** p = &g_TextureList; *p != nullptr; p = &(*p)->next) {
        if (*p == texture) {
            *p = texture->next;
            break;
        }
    }
    if (g_DefaultTexture == texture) g_DefaultTexture = nullptr;
    if (g_ScreenTexture == texture) g_ScreenTexture = nullptr;
    ZV_FREE(texture);
}

void Texture_FlushAll() {
    // Texture_FreeGL leaves the list alone, so following next afterwards is valid.
    for (GLTexture* t = g_TextureList; t != nullptr; t = t->next) Texture_FreeGL(t);
}

void Texture_CreateDefault() {
    GLTexture* t = Texture_CreateBlank(16, 16, 1, 0, 6);
    // White leaves any colour multiplied by it unchanged.
    if (t->pixels != nullptr) std::memset(t->pixels, 0xFF, size_t(t->width) * t->height * 4);
    Texture_Upload(t, false, -1);
    DebugConsole->Output("finished(2)!!\n");
    // Set only after the upload, so the Texture_BindDefault call made while creating the record
    // finds no default and returns early.
    g_DefaultTexture = t;
}

void Texture_RecreateDefault() {
    Texture_FreeDefault();
    Texture_CreateDefault();
}

void Texture_FreeDefault() {
    if (g_DefaultTexture != nullptr) Texture_Destroy(g_DefaultTexture);
    g_DefaultTexture = nullptr;
}

void Texture_FreeScreen() {
    if (g_ScreenTexture != nullptr) Texture_Destroy(g_ScreenTexture);
    g_ScreenTexture = nullptr;
    Window_FreeCursors();
}

int Texture_GetMaxSize() { return g_GraphicsDevice.maxTextureSize; }

// --- Upload

void Texture_Upload(GLTexture* t, bool rebindDefault, int mipMode) {
    if (t == nullptr) return;
    // Must be false when uploading the default texture itself: Texture_BindDefault uploads a
    // default that has no GL texture, so the two would call each other without end.
    if (rebindDefault) Texture_BindDefault();
    // Image data comes first, then kept pixels; a record with neither becomes an empty render
    // target. Any earlier GL name must already be freed.
    const uint8_t* data = t->imageData;
    int length = t->imageDataLength;
    if (data != nullptr) {
        if (IsPNG(data, length)) {
            DebugConsole->Output("Texture #3 %d,%d\n", t->width, t->height);
            LoadTextureFromPNG(t, mipMode);
        } else if (IsRAW(data, length)) {
            uint32_t w = ReadLE32(data + 4), h = ReadLE32(data + 8), kind = ReadLE32(data + 12);
            // Kind 1 has 2 bytes a texel, the rest 4. A 64 x 64 image of kind 1 needs 16 + 8192 =
            // 8208 bytes with its header.
            uint64_t texelBytes = kind == 1 ? 2 : 4;
            // The header's size must fit the bytes that came with it.
            if (w == 0 || h == 0 || w > 65536 || h > 65536 || 16 + uint64_t(w) * h * texelBytes > uint64_t(length)) {
                DebugConsole->Output("FAILED: RAW texture of %u x %u does not fit its %d bytes\n", w, h, length);
            } else {
                t->width = int32_t(w);
                t->height = int32_t(h);
                GenerateAndBind(t);
                if (kind == 1) {
                    t->format = 11;
                    // Rows of 2-byte texels are packed: an odd width must not
                    // be read as padded to 4 bytes.
                    zvgl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
                    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA,
                                    GL_UNSIGNED_SHORT_4_4_4_4, data + 16);
                    // Back to GL's default of 4, which suits the RGBA uploads elsewhere.
                    zvgl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
                } else {
                    t->format = 6;
                    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                    data + 16);
                    // Not done for 2-byte texels, because CommonTail averages separate 8-bit
                    // channels, four to a texel.
                    CommonTail(t, mipMode, data + 16);
                }
            }
        } else if (IsPVR(data, length)) {
            // This header holds the height before the width, the reverse of RAW.
            t->width = int32_t(ReadLE32(data + 8));
            t->height = int32_t(ReadLE32(data + 4));
            t->format = 6;
            GenerateAndBind(t);
        } else {
            DebugConsole->Output("FAILED: Unknown texture format. %08x\n", length >= 4 ? ReadLE32(data) : 0u);
        }
    } else {
        DebugConsole->Output("Texture #1 %d,%d\n", t->width, t->height);
        if (t->pixels != nullptr) {
            DebugConsole->Output("Texture #2 %d,%d\n", t->width, t->height);
            GenerateAndBind(t);
            zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels);
            CommonTail(t, mipMode, t->pixels);
        } else {
            // With no pixels to send, the texture gets empty storage and a framebuffer again. This
            // restores a render target whose GL objects were dropped, though not its picture.
            GenerateAndBind(t);
            zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            CreateTexture(t, t->width, t->height);
        }
    }
    if (!(t->flags & TEX_UNPACKED)) {
        t->flags |= TEX_UNPACKED;
        if (Texture_DebugLevel != 0) Gfx_Host.TextureGroup_LogUnpack(t->textureIndex, t->width, t->height);
    }
    if (!IsPowerOfTwo(t->width) || !IsPowerOfTwo(t->height)) t->flags |= TEX_NPOT;
    // A new GL texture has GL's own settings, so the cached sampler values no longer describe it.
    t->samplerReset = true;
    t->appliedStamp = -1;
}

// Turns an existing GL texture into a render target: attaches a framebuffer, adds depth and
// stencil if flagged, clears it and returns to the current framebuffer. False means there was no
// GL texture; an incomplete framebuffer is logged but still gives true.
bool CreateTexture(GLTexture* t, int width, int height) {
    if (t == nullptr || t->glTexture == GL_NONE_NAME) return false;
    zvgl.BindTexture(GL_TEXTURE_2D, t->glTexture);
    Graphics_MarkStageDirty();
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The parameters above bypass the sampler cache.
    t->samplerReset = true;
    t->appliedStamp = -1;

    zvgl.GenFramebuffers(1, &t->framebuffer);
    zvgl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    zvgl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->glTexture, 0);
    if (t->flags & (TEX_DEPTH | TEX_DEPTH2)) {
        const GraphicsDevice& d = g_GraphicsDevice;
        zvgl.GenRenderbuffers(1, &t->depthBuffer);
        zvgl.BindRenderbuffer(GL_RENDERBUFFER, t->depthBuffer);
        // One packed renderbuffer serves both depth and stencil, so stencilBuffer stays unset.
        // Otherwise each gets its own, and stencil is left out where the device lacks it.
        if (d.packedDepthStencil) {
            zvgl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            zvgl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depthBuffer);
            zvgl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depthBuffer);
        } else {
            zvgl.RenderbufferStorage(GL_RENDERBUFFER, d.depth24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, width,
                                     height);
            zvgl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depthBuffer);
            if (d.stencil8) {
                zvgl.GenRenderbuffers(1, &t->stencilBuffer);
                DebugConsole->Output("StencilID: %d\n", int(t->stencilBuffer));
                zvgl.BindRenderbuffer(GL_RENDERBUFFER, t->stencilBuffer);
                zvgl.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
                zvgl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                             t->stencilBuffer);
            }
        }
    }
    zvgl.Viewport(0, 0, width, height);
    zvgl.Scissor(0, 0, width, height);
    zvgl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    zvgl.ClearDepth(1.0);
    // Clears obey the scissor test, so it is switched off for the clear and then on again whatever
    // its state was before.
    zvgl.Disable(GL_SCISSOR_TEST);
    zvgl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    zvgl.Enable(GL_SCISSOR_TEST);
    const GraphicsDevice& d = g_GraphicsDevice;
    // The viewport was changed directly above, so the rectangle the device last applied is put
    // back.
    Graphics_ApplyViewport(d.appliedX, d.appliedY, d.appliedW, d.appliedH);
    GLenum status = zvgl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        DebugConsole->Output("CreateTexture(): Ooops frame buffer Kaput(1) 0x%04x (%d)\n", status, int(status));
    }
    Graphics_BindFramebuffer(g_CurrentFramebuffer);
    return true;
}

// --- Stages

void Graphics_SetActiveStage(int stage) {
    if (stage < 0 || stage > 7) return;
    SetActive(stage);
}

void Graphics_SetTexture(int stage, GLTexture* texture) { BindStage(stage, texture, false); }
void Graphics_SetTextureForced(int stage, GLTexture* texture) { BindStage(stage, texture, true); }

void Texture_BindDefault() {
    TextureStage& s = g_TextureStages[g_ActiveStage];
    if (s.texture != g_DefaultTexture) {
        ++g_TextureBindCount;
        s.texture = g_DefaultTexture;
    }
    GLTexture* def = g_DefaultTexture;
    if (def == nullptr) return;
    if (def->glTexture == GL_NONE_NAME) Texture_Upload(def, false, -1);
    // Sent even when the stage entry already names the default, because GenerateAndBind changes
    // the GL binding without updating that entry.
    zvgl.BindTexture(GL_TEXTURE_2D, def->glTexture == GL_NONE_NAME ? 0 : def->glTexture);
    Texture_ApplySampler();
}

void Texture_ApplySampler() {
    const TextureStage& s = g_TextureStages[g_ActiveStage];
    GLTexture* t = s.texture != nullptr ? s.texture : g_DefaultTexture;
    // GL keeps these settings on the texture bound to the active stage, so the bind must come
    // first. A matching stamp means there is nothing to send.
    if (t == nullptr || t->appliedStamp == g_SamplerStamp) return;
    EnsureStageSamplers();
    const uint32_t* v = g_stageSamplers[g_ActiveStage];
    const GraphicsDevice& d = g_GraphicsDevice;
    bool reset = t->samplerReset;

    GLint mag = v[SS_MAGFILTER] == 1 ? GL_LINEAR : GL_NEAREST;
    if (reset || t->magFilter != mag) {
        zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        t->magFilter = mag;
    }
    if (s.texture != nullptr && (t->flags & TEX_MIPS_PRESENT)) {
        // Rows are the mip filter and columns the minify filter, both capped at 2. Mip filter 1
        // with minify filter 1 gives GL_LINEAR_MIPMAP_LINEAR.
        static const GLint kMipMin[3][3] = {
            {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST},
            {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
            {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR}};
        uint32_t mip = v[SS_MIPFILTER] > 2 ? 2 : v[SS_MIPFILTER];
        uint32_t minf = v[SS_MINFILTER] > 2 ? 2 : v[SS_MINFILTER];
        GLint min = kMipMin[mip][minf];
        if (reset || t->minFilter != min || t->mipFilter != int32_t(mip)) {
            zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
            t->minFilter = min;
            t->mipFilter = int32_t(mip);
        }
        if (d.lodBias) {
            float bias = BitsFloat(v[SS_LODBIAS]);
            if (reset || t->lodBias != bias) {
                zvgl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, bias);
                t->lodBias = bias;
            }
        }
        if (d.anisotropic) {
            int32_t aniso = 1;
            // Anisotropy applies only with mip filter 2 and is capped by the device: 16 asked for
            // with a limit of 8 gives 8. Other mip filters set it back to 1.
            if (v[SS_MIPFILTER] == 2) {
                aniso = int32_t(v[SS_MAXANISO]);
                if (aniso > d.maxAnisotropy) aniso = d.maxAnisotropy;
            }
            if (reset || t->maxAniso != aniso) {
                zvgl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(aniso));
                t->maxAniso = aniso;
            }
        }
        if (d.lodControl) {
            float minLod = BitsFloat(v[SS_MINLOD]), maxLod = BitsFloat(v[SS_MAXLOD]);
            if (reset || t->minLod != minLod) {
                zvgl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, minLod);
                t->minLod = minLod;
            }
            if (reset || t->maxLod != maxLod) {
                zvgl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, maxLod);
                t->maxLod = maxLod;
            }
        }
    } else {
        // Without mip levels a mipmap filter would leave the texture incomplete in GL, so only the
        // plain filters are used.
        GLint min = v[SS_MINFILTER] == 1 ? GL_LINEAR : GL_NEAREST;
        if (reset || t->minFilter != min) {
            zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
            t->minFilter = min;
        }
    }
    GLint wrapU = v[SS_ADDRESSU] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    GLint wrapV = v[SS_ADDRESSV] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    if (reset || t->wrapU != wrapU) {
        zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapU);
        t->wrapU = wrapU;
    }
    if (reset || t->wrapV != wrapV) {
        zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapV);
        t->wrapV = wrapV;
    }
    t->samplerReset = false;
    t->appliedStamp = g_SamplerStamp;
}

void Graphics_ReapplySampler(int stage) {
    if (stage < 0 || stage > 7 || !g_GraphicsDevice.glReady) return;
    SetActive(stage);
    if (g_TextureStages[stage].texture != nullptr) Texture_ApplySampler();
}

void Texture_CheckMipState(GLTexture* texture) {
    if (texture == nullptr) return;
    // Judged by stage 0's mip mode, whichever stage the texture will be used on.
    uint32_t mode = RenderState_GetSampler(0, SS_MIPENABLE);
    if (NeedsUpload(texture, mode)) {
        Texture_FreeGL(texture);
        Texture_Upload(texture, true, int(mode));
    }
}

void Graphics_MarkStageDirty() { g_TextureStages[g_ActiveStage].dirty = true; }

// --- Render targets

bool RenderTarget_Push() {
    EnsureTargets();
    if (g_targetTop == kTargetStackTop) return false;
    ++g_targetTop;
    // The new entry copies the one below, so drawing continues into the same target until
    // RenderTarget_Set changes it.
    g_targets[g_targetTop] = g_targets[g_targetTop - 1];
    return true;
}

bool RenderTarget_Set(int index, GLTexture* texture) {
    // Queued draws were meant for the old target and must be sent before it changes.
    Graphics_FlushBatch();
    EnsureTargets();
    if (index < 0 || index >= g_maxAttachments || texture == nullptr) return false;
    // A target whose GL objects were freed is built again here, as its framebuffer is needed
    // below.
    if (texture->glTexture == GL_NONE_NAME) {
        Texture_FreeGL(texture);
        Texture_Upload(texture, true, -1);
    }
    if (index == 0) {
        RenderTarget_BindFramebuffer(texture->framebuffer, texture->width, texture->height);
        g_TargetSign = -1;
        return true;
    }
    RenderTargetEntry& e = g_targets[g_targetTop];
    // Extra textures can be attached only to a texture's framebuffer. On the window the call
    // attaches nothing but still returns true.
    if (e.framebuffer != 0) {
        zvgl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, GL_TEXTURE_2D, texture->glTexture, 0);
        e.attachments[index] = texture->glTexture;
        RenderTarget_ApplyDrawBuffers();
    }
    return true;
}

void RenderTarget_BindFramebuffer(uint32_t framebuffer, int width, int height) {
    EnsureTargets();
    RenderTargetEntry& e = g_targets[g_targetTop];
    // Done while the old framebuffer is still bound, since detaching works on the current binding.
    if (e.framebuffer != 0) DetachExtras(e);
    Graphics_BindFramebuffer(framebuffer);
    e.framebuffer = framebuffer;
    e.width = width;
    e.height = height;
    g_CurrentFramebuffer = framebuffer;
    g_targetWidth = width;
    g_targetHeight = height;
    // GL keeps the draw-buffer list with each framebuffer, so it is set again after the bind.
    RenderTarget_ApplyDrawBuffers();
}

void RenderTarget_ApplyDrawBuffers() {
    EnsureTargets();
    const RenderTargetEntry& e = g_targets[g_targetTop];
    if (e.framebuffer == 0) {
        zvgl.DrawBuffer(GLenum(g_windowDrawBuffer));
        return;
    }
    GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, 0, 0, 0};
    int n = 1;
    // The list has no gaps: with extras at 1 and 3 it holds attachments 0, 1 and 3, and n is 3.
    for (int i = 1; i < g_maxAttachments; ++i) {
        if (e.attachments[i] != 0) buffers[n++] = GL_COLOR_ATTACHMENT0 + i;
    }
    zvgl.DrawBuffers(n, buffers);
}

bool RenderTarget_Pop() {
    Graphics_FlushBatch();
    EnsureTargets();
    if (g_targetTop == 0) return false;
    // Must come before the bind below, which makes another framebuffer the one GL acts on.
    DetachExtras(g_targets[g_targetTop]);
    const RenderTargetEntry& below = g_targets[g_targetTop - 1];
    Graphics_BindFramebuffer(below.framebuffer);
    g_CurrentFramebuffer = below.framebuffer;
    g_targetWidth = below.width;
    g_targetHeight = below.height;
    --g_targetTop;
    // While other pushed targets remain the sign is left as it is.
    if (g_targetTop == 0) g_TargetSign = 1;
    return true;
}

int RenderTarget_GetWidth() {
    EnsureTargets();
    return g_targetWidth;
}

int RenderTarget_GetHeight() {
    EnsureTargets();
    return g_targetHeight;
}

void Graphics_BindFramebufferAt(uint32_t framebuffer, const char* file, int line) {
    g_bindFile = file;
    g_bindLine = line;
    if (framebuffer == GL_NONE_NAME) {
        // A record without a framebuffer: say where it came from and leave
        // the binding alone rather than bind a name GL never made.
        DebugConsole->Output("File: %s\n, Line: %d\n\n", g_bindFile, g_bindLine);
        return;
    }
    // Changes only the GL binding and leaves g_CurrentFramebuffer alone, so temporary binds can
    // find their way back.
    zvgl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// Called when the device (re)starts: the window entry takes the new back-buffer size.
void RenderTarget_Reset() {
    // The next target call refills the window entry, including its size and GL limits.
    g_targetsReady = false;
    g_TargetSign = 1;
    g_CurrentFramebuffer = 0;
}


// --- Image data

GLTexture* Texture_CreateFromImageData(const uint8_t* data, int length, TextureInfo* info, int format,
                                       bool scalable) {
    // Keeps the data pointer without copying and makes no GL texture. The size comes from the
    // header, so callers know it before any upload; data of an unknown format leaves it at 0 x 0.
    GLTexture* t = NewRecord();
    t->imageData = data;
    t->imageDataLength = length;
    t->format = format;
    if (!scalable) t->flags |= TEX_NOSCALE;
    if (data != nullptr) {
        if (IsPNG(data, length)) {
            getTextureInfo(t);
            t->format = 6;
        } else if (IsRAW(data, length)) {
            t->width = int32_t(ReadLE32(data + 4));
            t->height = int32_t(ReadLE32(data + 8));
            t->format = ReadLE32(data + 12) == 1 ? 11 : 6;
        } else if (IsPVR(data, length)) {
            t->width = int32_t(ReadLE32(data + 8));
            t->height = int32_t(ReadLE32(data + 4));
            t->format = 6;
        }
    }
    if (info != nullptr) {
        info->width = t->width;
        info->height = t->height;
        info->bits = t->format == 6 ? 32 : 16;
        info->zero = 0;
        info->format = t->format;
    }
    return t;
}

void LoadTextureFromPNG(GLTexture* t, int mipMode) {
    if (t == nullptr) return;
    int w = 0, h = 0;
    const uint8_t* pixels =
        PNG_DecodeFromMemory(t->imageData, t->imageDataLength, &w, &h, (t->flags & TEX_NOSCALE) == 0);
    if (pixels == nullptr) {
        DebugConsole->Output("LoadTextureFromPNG :: a PNG error occured\n");
        return;
    }
    Texture_BindDefault();
    // The decoded size replaces the one recorded earlier.
    t->width = w;
    t->height = h;
    GenerateAndBind(t);
    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    CommonTail(t, mipMode, pixels);
    // Comes last because the decoder can own the pixels, which the upload and the mip levels still
    // read.
    PNG_FreeDecoder();
    t->format = 6;
}

void Texture_BuildMipChain(GLTexture* t, int width, int height, int bytesPerTexel, const uint8_t* pixels) {
    if (t == nullptr || pixels == nullptr || width <= 0 || height <= 0 || bytesPerTexel <= 0) return;
    const int bpt = bytesPerTexel;
    // Level 1 is the largest level built, so two blocks of its size serve for them all: one is
    // read while the other is written.
    const size_t scratch = size_t(width / 2 > 0 ? width / 2 : 1) * size_t(height / 2 > 0 ? height / 2 : 1) * bpt;
    uint8_t* blocks[2] = {static_cast<uint8_t*>(ZV_ALLOC(scratch, false)),
                          static_cast<uint8_t*>(ZV_ALLOC(scratch, false))};
    const uint8_t* src = pixels;
    int sw = width, sh = height, level = 0, next = 0;
    while (sw > 1 || sh > 1) {
        // Each side halves, rounding down but never below 1: 5 x 3 becomes 2 x 1, then 1 x 1.
        const int dw = sw / 2 > 0 ? sw / 2 : 1, dh = sh / 2 > 0 ? sh / 2 : 1;
        uint8_t* dst = blocks[next];
        for (int y = 0; y < dh; ++y) {
            for (int x = 0; x < dw; ++x) {
                uint8_t* out = dst + (size_t(y) * dw + x) * bpt;
                if (sw > 1 && sh > 1) {
                    const uint8_t* a = src + (size_t(2 * y) * sw + 2 * x) * bpt;
                    const uint8_t* b = a + size_t(sw) * bpt;
                    // The average of a 2 x 2 square, rounded down: 10, 20, 30 and 41 give 101 >> 2
                    // = 25. On an odd side the last row or column is not read.
                    for (int c = 0; c < bpt; ++c) out[c] = uint8_t((a[c] + a[bpt + c] + b[c] + b[bpt + c]) >> 2);
                } else {
                    // A side of 1: each texel covers two neighbours along the other side.
                    const size_t step = sw == 1 ? size_t(sw) * bpt : size_t(bpt);
                    const uint8_t* a = src + (sw == 1 ? size_t(2 * y) * sw * bpt : size_t(2 * x) * bpt);
                    for (int c = 0; c < bpt; ++c) out[c] = uint8_t((a[c] + a[step + c]) >> 1);
                }
            }
        }
        ++level;
        zvgl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, dw, dh, 0, GL_RGBA, GL_UNSIGNED_BYTE, dst);
        src = dst;
        // The level just written becomes the next source, so the other block takes the next
        // output.
        next ^= 1;
        sw = dw;
        sh = dh;
    }
    ZV_FREE(blocks[0]);
    ZV_FREE(blocks[1]);
    t->flags |= TEX_MIPS_PRESENT;
}

bool Texture_UpdateRegion(GLTexture* t, int x, int y, int width, int height) {
    if (t == nullptr || t->pixels == nullptr) return false;
    if (t->glTexture == GL_NONE_NAME) return true;  // the whole image goes up at the first bind
    // The ends are worked out in 64 bits, and before the start is clamped, so x -10 with width 30
    // covers columns 0 to 19.
    int64_t x2 = int64_t(x) + width, y2 = int64_t(y) + height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x2 < 0 || y2 < 0 || x >= t->width || y >= t->height) return true;
    if (x2 > t->width) x2 = t->width;
    if (y2 > t->height) y2 = t->height;
    const int w = int(x2 - x), h = int(y2 - y);
    if (w <= 0 || h <= 0) return true;
    // Quads already in the batch were meant to show the old texels.
    Graphics_FlushBatch();
    // The region's rows lie a full texture width apart, while the upload expects them back to
    // back, so they are packed first.
    uint8_t* block = static_cast<uint8_t*>(ZV_ALLOC(size_t(w) * h * 4, false));
    for (int row = 0; row < h; ++row) {
        std::memcpy(block + size_t(row) * w * 4, t->pixels + (size_t(y + row) * t->width + x) * 4, size_t(w) * 4);
    }
    Texture_BindDefault();
    zvgl.BindTexture(GL_TEXTURE_2D, t->glTexture);
    Graphics_MarkStageDirty();
    zvgl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, block);
    ZV_FREE(block);
    return true;
}

const uint8_t* Texture_GetPixels(GLTexture* t, bool* decoderOwned) {
    // Returned pixels are borrowed. The flag is true when they belong to the PNG decoder;
    // otherwise they lie in the record's block or its image data.
    if (decoderOwned != nullptr) *decoderOwned = false;
    if (t == nullptr) return nullptr;
    const uint8_t* data = t->imageData;
    const int length = t->imageDataLength;
    if (data == nullptr) return t->pixels;
    if (IsPNG(data, length)) {
        int w = 0, h = 0;
        const uint8_t* pixels = PNG_DecodeFromMemory(data, length, &w, &h, false);
        if (pixels != nullptr && decoderOwned != nullptr) *decoderOwned = true;
        return pixels;
    }
    if (IsRAW(data, length)) {
        const uint64_t w = ReadLE32(data + 4), h = ReadLE32(data + 8);
        // Only RAW data with 4-byte texels that fits its length can be returned in place. With
        // both sides capped at 65536 the 64-bit product cannot overflow.
        if (ReadLE32(data + 12) == 1 || w > 65536 || h > 65536 || 16 + w * h * 4 > uint64_t(length)) return nullptr;
        return data + 16;
    }
    if (IsPVR(data, length)) return nullptr;
    DebugConsole->Output("FAILED\n");
    return nullptr;
}

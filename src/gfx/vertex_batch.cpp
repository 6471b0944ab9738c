#include "gfx/vertex_batch.h"

#include <cstring>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/batch_needs.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/test_capture.h"
#include "gfx/textures.h"
#include "io/io.h"

VertexBatch g_VertexBatch = {-1, nullptr, 0, 16, nullptr, 0, 0, 0, 0, 0, 0};

namespace {

constexpr int kMaxBatchVerts = 16384;
constexpr int kMaxBatchBytes = 589824;

// Attribute arrays enabled for the current draw.
GLuint g_enabled[32];
int g_enabledCount = 0;

// Set while the flush draws the batch's own memory (the capture reads it).
bool g_drawingBatch = false;

bool HasGL(GLuint name) { return name != 0 && name != kShaderNoGL; }

GLenum ModeOf(int kind) {
    switch (kind) {
        case 1: return GL_POINTS;
        case 2: return GL_LINES;
        case 3: return GL_LINE_STRIP;
        case 5: return GL_TRIANGLE_STRIP;
        case 6: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

int StrideOf(uint32_t layout) {
    if ((layout & kCustomFormatBit) == 0) return int(layout) > 0 ? int(layout) : 1;
    VertexFormat* format = VertexFormat_Find(int32_t(layout));
    if (format == nullptr) {
        MainConsole->Output("Invalid vertex format: 0x%x\n", layout);
        return 1;
    }
    // An empty format would make the capacity a division by zero.
    return format->stride > 0 ? format->stride : 1;
}

// Fills the join vertices reserved before the strip at j, now that the strip
// before them and the one after are written: ... a, a, b, b (even j) or
// ... a, a, b, b, b (odd j). All triangles they add are degenerate.
void FillJoin() {
    VertexBatch& b = g_VertexBatch;
    int j = b.join;
    b.join = 0;
    // The strip after the join must have a first vertex to copy (a strip of
    // no vertices, or vertices given back, leave nothing to read there).
    int first = (j & 1) ? j + 3 : j + 2;
    if (j <= 0 || first >= b.count) return;
    size_t s = size_t(b.stride);
    uint8_t* v = b.memory;
    std::memcpy(v + j * s, v + (j - 1) * s, s);
    if (j & 1) {
        std::memcpy(v + (j + 1) * s, v + (j + 3) * s, s);
        std::memcpy(v + (j + 2) * s, v + (j + 3) * s, s);
    } else {
        std::memcpy(v + (j + 1) * s, v + (j + 2) * s, s);
    }
}

uint32_t UsageBit(int usage) {
    switch (usage) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 8;
        case 4: return 4;
        default: return 0;
    }
}

GLint ProgramAttribute(const ShaderProgram* p, int usage) {
    switch (usage) {
        case 1: return p->attribPosition;
        case 2: return p->attribColour;
        case 3: return p->attribNormal;
        case 4: return p->attribTextureCoord;
        default: return -1;
    }
}

// The element of a format a listed attribute takes: the first with the same
// usage and usage index; -1 when none.
int ElementFor(const VertexFormat* f, const ShaderNamedAttribute& a) {
    for (int e = 0; e < f->elementCount; ++e) {
        if (f->elements[e].usage == a.usage && f->attributes[e].usageIndex == a.usageIndex) return e;
    }
    return -1;
}

void Enable(GLint location) {
    if (location < 0 || g_enabledCount >= int(sizeof(g_enabled) / sizeof(g_enabled[0]))) return;
    zvgl.EnableVertexAttribArray(GLuint(location));
    g_enabled[g_enabledCount++] = GLuint(location);
}

void Pointer(GLint location, GLint size, GLenum type, bool normalised, int stride, const uint8_t* at) {
    if (location < 0) return;
    zvgl.VertexAttribPointer(GLuint(location), size, type, normalised ? GL_TRUE : GL_FALSE, stride, at);
}

// Lit default row and lights per kind by the light configuration index.
const int kLitRow[9] = {0, 0, 1, 2, 2, 3, 3, 3, 3};
const int kLitCount[9] = {1, 1, 2, 4, 4, 8, 8, 8, 8};

}  // namespace

// --- The batch.

void* Graphics_AllocVerts(int kind, GLTexture* texture, uint32_t layout, int n) {
    VertexBatch& b = g_VertexBatch;
    if (n < 0) n = 0;
    int c = b.count;
    int e = c;
    if (kind != b.kind || texture != b.texture || layout != b.layout || kind == 3 || kind == 6 ||
        c + n > b.capacityVerts - 3 || RenderState_AnyDirty() || Shader_IsPending()) {
        Graphics_FlushBatch();
        b.kind = kind;
        b.texture = texture;
        b.layout = layout;
        b.stride = StrideOf(layout);
        b.capacityVerts = int(b.capacityBytes / uint32_t(b.stride));
        // Carry the old count into the growth so that a batch of the same
        // size fits next time. That needs room for it plus the 3-vertex
        // margin the flush test keeps, or a batch just inside the capacity
        // would flush early every time without ever growing.
        e = c + n > b.capacityVerts - 3 ? c + 3 : 0;
        if (e + n > kMaxBatchVerts) e = 0;
    }
    if (kind == 5) {
        if (b.join > 0) FillJoin();
        // An empty strip joins nothing: its join vertices would have no
        // second strip to copy from.
        if (b.count > 0 && n > 0) {
            // Every strip starts at an even index so that it keeps its winding.
            int reserve = (b.count & 1) ? 3 : 2;
            b.join = b.count;
            b.count += reserve;
            e += reserve;
        }
    }
    uint64_t required = uint64_t(e + n) * uint64_t(b.stride);
    if (required > b.capacityBytes) {
        uint32_t size = NextPowerOfTwo(uint32_t(required));
        void* grown = ZV_REALLOC(b.memory, size);
        if (grown == nullptr) return nullptr;
        b.memory = static_cast<uint8_t*>(grown);
        b.capacityBytes = size;
        b.capacityVerts = int(size / uint32_t(b.stride));
    }
    uint8_t* at = b.memory + size_t(b.count) * size_t(b.stride);
    b.count += n;
    return at;
}

void Graphics_ReturnVerts(int count) {
    VertexBatch& b = g_VertexBatch;
    if (count <= 0) return;
    b.count = count > b.count ? 0 : b.count - count;
    if (b.join > 0) {
        // When the strip after a join lost all its vertices, its join
        // vertices would be drawn unwritten: they go too.
        int first = (b.join & 1) ? b.join + 3 : b.join + 2;
        if (b.count <= first) {
            if (b.count > b.join) b.count = b.join;
            b.join = 0;
        }
    }
}

void Graphics_FlushBatch() {
    VertexBatch& b = g_VertexBatch;
    if (b.kind >= 0) {
        ProfilerScope zone(PROFILE_GRAPHICS_FLUSH);
        if (b.kind == 5 && b.join > 0) FillJoin();
        Graphics_SetTexture(b.textureStage, b.texture);
        if (b.count != 0) {
            g_drawingBatch = true;
            Graphics_DrawVertices(b.kind, b.count, b.memory, b.layout);
            g_drawingBatch = false;
        }
        b.kind = -1;
        b.count = 0;
        b.join = 0;
        ++b.flushCount;
    }
    RenderState_ApplyDirty();
    Shader_ApplyPending();
}

void Graphics_ResetBatch() {
    VertexBatch& b = g_VertexBatch;
    b.kind = -1;
    b.count = 0;
    b.join = 0;
}

int Graphics_GetMaxBatchVerts() { return kMaxBatchVerts; }
int Graphics_GetMaxBatchBytes() { return kMaxBatchBytes; }
bool Graphics_GLBuffersSupported() { return true; }
void Graphics_SetBatchTextureStage(int stage) { g_VertexBatch.textureStage = stage; }
int Graphics_GetBatchTextureStage() { return g_VertexBatch.textureStage; }

void Graphics_BatchForgetTexture(GLTexture* texture) {
    if (texture != nullptr && g_VertexBatch.texture == texture) g_VertexBatch.texture = nullptr;
}

// --- Drawing.

void Graphics_DrawVertices(int kind, int count, const void* data, uint32_t layout) {
    GLenum mode = ModeOf(kind);
    ShaderProgram* p = Graphics_ChooseShader(layout);
    if (p == nullptr) return;
    const uint8_t* base = static_cast<const uint8_t*>(data);
    int stride = int(layout);
    switch (layout) {
        case kLayoutColour:
            Pointer(p->attribPosition, 3, GL_FLOAT, false, 16, base + 0);
            Pointer(p->attribColour, 4, GL_UNSIGNED_BYTE, true, 16, base + 12);
            break;
        case kLayoutTextured:
            Pointer(p->attribPosition, 3, GL_FLOAT, false, 24, base + 12);
            Pointer(p->attribColour, 4, GL_UNSIGNED_BYTE, true, 24, base + 8);
            Pointer(p->attribTextureCoord, 2, GL_FLOAT, false, 24, base + 0);
            break;
        case kLayoutLit:
            Pointer(p->attribPosition, 3, GL_FLOAT, false, 36, base + 0);
            Pointer(p->attribNormal, 3, GL_FLOAT, false, 36, base + 12);
            Pointer(p->attribColour, 4, GL_UNSIGNED_BYTE, true, 36, base + 24);
            Pointer(p->attribTextureCoord, 2, GL_FLOAT, false, 36, base + 28);
            break;
        default: {
            const VertexFormat* f = (layout & kCustomFormatBit) ? VertexFormat_Find(int32_t(layout)) : nullptr;
            if (f == nullptr) break;
            stride = f->stride;
            if (p->attributeCount == 0) {
                for (int e = 0; e < f->elementCount; ++e) {
                    const VertexFormatAttribute& a = f->attributes[e];
                    Pointer(ProgramAttribute(p, f->elements[e].usage), a.components, a.glType, a.normalised != 0,
                            f->stride, base + f->elements[e].offset);
                }
            } else {
                for (int i = 0; i < p->attributeCount; ++i) {
                    int e = ElementFor(f, p->attributes[i]);
                    if (e < 0) continue;
                    const VertexFormatAttribute& a = f->attributes[e];
                    Pointer(p->attributes[i].location, a.components, a.glType, a.normalised != 0, f->stride,
                            base + f->elements[e].offset);
                }
            }
            break;
        }
    }
    // Stages whose binding was disturbed by texture uploads get their own
    // texture back before the program samples them.
    for (int s = 0; s < p->samplerCount && s < 8; ++s) {
        if (g_TextureStages[s].dirty) {
            Graphics_SetTextureForced(s, g_TextureStages[s].texture);
            g_TextureStages[s].dirty = false;
        }
    }
    if (g_drawingBatch) {
        const GLTexture* t = g_VertexBatch.texture;
        uint32_t name = (t != nullptr && t->glTexture != GL_NONE_NAME) ? t->glTexture : 0;
        TestCapture_Draw(kind, layout, count, name, data, count * stride);
    } else {
        int stage = g_VertexBatch.textureStage;
        const GLTexture* t = (stage >= 0 && stage < 8) ? g_TextureStages[stage].texture : nullptr;
        uint32_t name = (t != nullptr && t->glTexture != GL_NONE_NAME) ? t->glTexture : 0;
        TestCapture_Draw(kind, layout, count, name, nullptr, 0);
    }
    zvgl.DrawArrays(mode, 0, count);
    Graphics_DisableAttributes();
}

ShaderProgram* Graphics_ChooseShader(uint32_t layout) {
    g_enabledCount = 0;
    const VertexFormat* format = nullptr;
    uint32_t bits;
    if (layout & kCustomFormatBit) {
        format = VertexFormat_Find(int32_t(layout));
        // A format deleted while its batch was open has no elements to bind.
        if (format == nullptr) return nullptr;
        bits = 0;
        for (int e = 0; e < format->elementCount; ++e) bits |= UsageBit(format->elements[e].usage);
    } else if (layout == kLayoutColour) {
        bits = 3;
    } else if (layout == kLayoutTextured) {
        bits = 7;
    } else {
        bits = 15;
    }

    const RenderStateApplied& rs = g_RenderStateApplied;
    int lights = 0;
    ShaderProgram* p = Shader_GetCurrent();
    if (p != nullptr && HasGL(p->program)) {
        // Normally bound already when it became current; binding through the
        // cache costs nothing then and mends a program switch made since.
        Shader_UseProgram(p->program);
    } else {
        int variant = (rs.fog ? 1 : 0) | (rs.alphaTest ? 2 : 0);
        int id;
        if (bits == 15) {
            if (rs.lighting) {
                int config = Graphics_GetLightConfigIndex();
                if (config < 0) config = 0;
                if (config > 8) config = 8;
                id = Shader_DefaultLit[kLitRow[config]][variant];
                lights = kLitCount[config];
            } else {
                id = Shader_DefaultTexturedNormals[variant];
            }
        } else if (bits == 7) {
            id = Shader_DefaultTextured[variant];
        } else if (bits == 3) {
            id = Shader_DefaultColour[variant];
        } else {
            return nullptr;
        }
        p = Shader_GetProgram(id);
        if (p == nullptr || !HasGL(p->program)) return nullptr;
        Shader_UseProgram(p->program);
        if (p->matricesStamp != g_MatrixChangeCounter) {
            if (p->uMatrices != -1) zvgl.UniformMatrix4fv(p->uMatrices, MATRICES_MAX, GL_FALSE, g_Matrices[0].m);
            p->matricesStamp = g_MatrixChangeCounter;
        }
    }

    if (rs.fog) Shader_UploadFog(p);
    if (rs.alphaTest) {
        if (p->uAlphaTestEnabled != -1) zvgl.Uniform1i(p->uAlphaTestEnabled, 1);
        if (p->uAlphaRefValue != -1) zvgl.Uniform1f(p->uAlphaRefValue, float(rs.alphaRef) * (1.0f / 255.0f));
    }
    if (lights > 0) Shader_UploadDefaultLights(p, lights);

    if (format != nullptr && p->attributeCount > 0) {
        for (int i = 0; i < p->attributeCount; ++i) {
            if (ElementFor(format, p->attributes[i]) >= 0) Enable(p->attributes[i].location);
        }
    } else {
        if (bits & 1) Enable(p->attribPosition);
        if (bits & 8) Enable(p->attribNormal);
        if (bits & 2) Enable(p->attribColour);
        if (bits & 4) Enable(p->attribTextureCoord);
    }
    return p;
}

void Graphics_DisableAttributes() {
    for (int i = 0; i < g_enabledCount; ++i) zvgl.DisableVertexAttribArray(g_enabled[i]);
    g_enabledCount = 0;
}

// The graphics recorder: a legacy 3D model's geometry kept as triangle, line
// and point lists, the triangles uploaded once into GL array buffers.
#include <cstring>

#include "foundation/memory_manager.h"
#include "gfx/d3d.h"
#include "gfx/device.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/test_capture.h"
#include "gfx/textures.h"

namespace {

// Passed with the line number to each allocation made here.
constexpr const char* kSource = "Files/Graphics_API/GraphicsRecorder";

// Room for n more vertices; false when the list cannot grow.
bool Grow(RecorderList& list, int n) {
    if (n <= 0) return true;
    // Summed in 64 bits, so a nearly full list plus a large n cannot wrap. The next check keeps
    // the byte size of the needed vertices within an int32: at 36 bytes each, that is 59,652,323
    // vertices at most.
    int64_t need = int64_t(list.count) + n;
    if (need > INT32_MAX / int64_t(sizeof(VertexLit))) return false;
    if (need <= list.capacity) return true;
    // The first allocation is exactly n, later ones double: three calls with 6 vertices give
    // capacities of 6, 12 and 24.
    int64_t capacity = list.capacity > 0 ? list.capacity : n;
    while (capacity < need) capacity *= 2;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // list as it was.
    auto* block = static_cast<VertexLit*>(
        MemoryManager::Alloc(uint64_t(capacity) * sizeof(VertexLit), kSource, __LINE__, false));
    if (block == nullptr) return false;
    if (list.count > 0) std::memcpy(block, list.vertices, sizeof(VertexLit) * size_t(list.count));
    MemoryManager::Free(list.vertices);
    list.vertices = block;
    list.capacity = int(capacity);
    return true;
}

// Does no bounds check: the caller must have reserved the room with Grow first.
void Append(RecorderList& list, const VertexLit& v) { list.vertices[list.count++] = v; }

void FreeList(RecorderList& list) {
    MemoryManager::Free(list.vertices);
    list = RecorderList{nullptr, 0, 0};
}

// Compares all 32 bits, alpha included, so vertices recorded in a different colour keep it.
void Recolour(RecorderList& list, uint32_t from, uint32_t to) {
    for (int i = 0; i < list.count; ++i) {
        if (list.vertices[i].colour == from) list.vertices[i].colour = to;
    }
}

// Attribute pointers of the 36-byte layout at base (an offset into the bound
// GL buffer, or client memory).
void PointAttributes(ShaderProgram* p, const uint8_t* base) {
    // A negative location means the shader has no such attribute, so it is skipped. The stride of
    // 36 is the sum of position 12, normal 12, colour 4 and texture coordinate 8; normalising
    // turns a colour byte of 255 into 1.0.
    auto point = [](GLint location, GLint size, GLenum type, bool normalised, const uint8_t* at) {
        if (location < 0) return;
        zvgl.VertexAttribPointer(GLuint(location), size, type, normalised ? GL_TRUE : GL_FALSE, 36, at);
    };
    point(p->attribPosition, 3, GL_FLOAT, false, base + 0);
    point(p->attribNormal, 3, GL_FLOAT, false, base + 12);
    point(p->attribColour, 4, GL_UNSIGNED_BYTE, true, base + 24);
    point(p->attribTextureCoord, 2, GL_FLOAT, false, base + 28);
}

void Upload(GraphicsRecorder* r) {
    RecorderList& t = r->triangles;
    // Trims the slack left by doubling, since the list stays in memory beside the GL copy. If the
    // exact block cannot be had, the larger one is simply kept.
    if (t.capacity > t.count && t.count > 0) {
        auto* exact = static_cast<VertexLit*>(
            MemoryManager::Alloc(uint64_t(t.count) * sizeof(VertexLit), kSource, __LINE__, false));
        if (exact != nullptr) {
            std::memcpy(exact, t.vertices, sizeof(VertexLit) * size_t(t.count));
            MemoryManager::Free(t.vertices);
            t.vertices = exact;
            t.capacity = t.count;
        }
    }
    // Rounds up, so one vertex more than a full chunk makes two chunks. Each chunk is drawn on its
    // own as GL_TRIANGLES, so kRecorderChunkVerts has to be a multiple of 3 or a triangle would be
    // split.
    int chunks = (t.count + kRecorderChunkVerts - 1) / kRecorderChunkVerts;
    r->chunks = static_cast<GraphicsRecorderChunk*>(
        MemoryManager::Alloc(sizeof(GraphicsRecorderChunk) * size_t(chunks > 0 ? chunks : 1), kSource, __LINE__,
                             true));
    // Leaving chunks null makes Draw fall back to sending the vertices from client memory.
    if (r->chunks == nullptr) return;
    r->chunkCount = chunks;
    for (int c = 0; c < chunks; ++c) {
        int first = c * kRecorderChunkVerts;
        int n = t.count - first < kRecorderChunkVerts ? t.count - first : kRecorderChunkVerts;
        GLuint name = 0;
        zvgl.GenBuffers(1, &name);
        zvgl.BindBuffer(GL_ARRAY_BUFFER, name);
        zvgl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * 36, t.vertices + first, GL_STATIC_DRAW);
        r->chunks[c] = GraphicsRecorderChunk{name, n};
    }
    // While an array buffer is bound, GL reads attribute pointers as offsets into it, which would
    // break later draws from client memory.
    zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Sends a list through the batch in pieces of at most maxVerts, each a
// multiple of per vertices.
void Batch(const RecorderList& list, int kind, GLTexture* texture, int per) {
    int done = 0;
    while (list.count - done >= per) {
        // 20,000 line vertices go out as 16,384 and then 3,616. A leftover smaller than one
        // primitive ends the loop unsent.
        int n = list.count - done < 16384 ? list.count - done : 16384;
        n -= n % per;
        void* to = Graphics_AllocVerts(kind, texture, kLayoutLit, n);
        // A refused piece is dropped, but done still advances, so the loop ends.
        if (to != nullptr) std::memcpy(to, list.vertices + done, sizeof(VertexLit) * size_t(n));
        done += n;
    }
}

// Used only for the test capture; 0 stands for no texture or one without a GL name yet.
uint32_t TextureName(const GraphicsRecorder* r) {
    return (r->texture != nullptr && r->texture->glTexture != GL_NONE_NAME) ? r->texture->glTexture : 0;
}

}  // namespace

// Turns strips and fans into plain lists, so that successive calls can be joined and drawn
// together. Each case reserves its full output first, so a call is recorded whole or not at all.
void GraphicsRecorder_Record(GraphicsRecorder* r, int kind, int n, const VertexLit* P) {
    if (r == nullptr || P == nullptr || n <= 0) return;
    switch (kind) {
        case 2:
            if (!Grow(r->lines, n)) return;
            for (int i = 0; i < n; ++i) Append(r->lines, P[i]);
            return;
        case 3:
            // A strip of n points has n - 1 segments of two vertices: 4 points become 6 vertices.
            if (n < 2 || !Grow(r->lines, 2 * (n - 1))) return;
            for (int i = 0; i + 1 < n; ++i) {
                Append(r->lines, P[i]);
                Append(r->lines, P[i + 1]);
            }
            return;
        case 4:
            if (!Grow(r->triangles, n)) return;
            for (int i = 0; i < n; ++i) Append(r->triangles, P[i]);
            return;
        case 5:
            // Odd triangles are turned round so every one keeps the strip's winding.
            if (n < 3 || !Grow(r->triangles, 3 * (n - 2))) return;
            // Four vertices give 0,1,2 and then 3,2,1, which turns the same way as the strip's own
            // second triangle 2,1,3.
            for (int i = 0; i + 2 < n; ++i) {
                if (i % 2 == 0) {
                    Append(r->triangles, P[i]);
                    Append(r->triangles, P[i + 1]);
                    Append(r->triangles, P[i + 2]);
                } else {
                    Append(r->triangles, P[i + 2]);
                    Append(r->triangles, P[i + 1]);
                    Append(r->triangles, P[i]);
                }
            }
            return;
        case 6:
            if (n < 3 || !Grow(r->triangles, 3 * (n - 2))) return;
            // Every triangle shares P[0]: five vertices give 0,1,2, then 0,2,3, then 0,3,4, nine
            // in all.
            for (int i = 1; i + 1 < n; ++i) {
                Append(r->triangles, P[0]);
                Append(r->triangles, P[i]);
                Append(r->triangles, P[i + 1]);
            }
            return;
        default:
            if (!Grow(r->points, n)) return;
            for (int i = 0; i < n; ++i) Append(r->points, P[i]);
            return;
    }
}

void GraphicsRecorder_SetColour(GraphicsRecorder* r, int32_t colour) {
    // An odd trackedColour means there is no single colour to replace. Clearing bit 0 of the new
    // one keeps the recorder tracked, so 0xFFFFFF is stored as 0xFFFFFE.
    if (r == nullptr || (r->trackedColour & 1) != 0) return;
    const uint32_t from = uint32_t(r->trackedColour), to = uint32_t(colour) & ~1u;
    Recolour(r->triangles, from, to);
    Recolour(r->lines, from, to);
    Recolour(r->points, from, to);
    // The GL buffers still hold the old colours; dropping them makes the next Draw upload the
    // lists again.
    GraphicsRecorder_ReleaseGL(r);
    r->trackedColour = int32_t(to);
}

void GraphicsRecorder_Draw(GraphicsRecorder* r, float x, float y, float z) {
    if (r == nullptr) return;
    // world keeps the caller's matrix untouched for the restore at the end, so the product goes
    // into moved.
    Matrix44 world, moved, translation;
    Graphics_GetMatrix(MATRIX_WORLD, &world);
    Matrix_Identity(&translation);
    translation.m[12] = x;
    translation.m[13] = y;
    translation.m[14] = z;
    Matrix_Multiply(&moved, &translation, &world);
    Graphics_SetMatrix(MATRIX_WORLD, &moved);
    Graphics_MarkWorldDirty();
    const bool repeat = Graphics_GetTextureRepeat();
    Graphics_SetTextureRepeat(true);
    // The triangles below go straight to GL, past the batch, so vertices queued earlier have to be
    // drawn first to keep the order.
    Graphics_FlushBatch();

    // Stays true when there are no triangles, so a model of lines or points alone is still drawn;
    // a missing shader skips those too.
    bool drawn = true;
    if (r->triangles.count > 0) {
        const bool vbo = g_GraphicsDevice.vbo;
        // Uploads on the first draw, and again after GraphicsRecorder_ReleaseGL has set chunks
        // back to null.
        if (vbo && r->chunks == nullptr) Upload(r);
        ShaderProgram* p = Graphics_ChooseShader(kLayoutLit);
        if (p == nullptr) {
            drawn = false;
        } else {
            // Forced: the stage's cached binding may be stale (a surface or an
            // upload disturbed it), and a stale binding samples the target.
            Graphics_SetTextureForced(Graphics_GetBatchTextureStage(), r->texture);
            if (vbo && r->chunks != nullptr) {
                for (int c = 0; c < r->chunkCount; ++c) {
                    zvgl.BindBuffer(GL_ARRAY_BUFFER, r->chunks[c].buffer);
                    // Needed for each chunk, because GL ties an attribute pointer to the buffer
                    // bound when it is set. The null base makes the pointers plain offsets.
                    PointAttributes(p, nullptr);
                    TestCapture_Draw(4, kLayoutLit, r->chunks[c].count, TextureName(r), nullptr, 0);
                    zvgl.DrawArrays(GL_TRIANGLES, 0, r->chunks[c].count);
                }
                zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
            } else {
                int done = 0;
                while (r->triangles.count - done >= 3) {
                    int n = r->triangles.count - done;
                    // Cut down to whole triangles, a full piece is 999,999 vertices. The vertices
                    // are read from client memory here, so no array buffer may be bound.
                    if (n > 1000000) n = 1000000;
                    n -= n % 3;
                    PointAttributes(p, reinterpret_cast<const uint8_t*>(r->triangles.vertices + done));
                    TestCapture_Draw(4, kLayoutLit, n, TextureName(r), r->triangles.vertices + done, n * 36);
                    zvgl.DrawArrays(GL_TRIANGLES, 0, n);
                    done += n;
                }
            }
            Graphics_DisableAttributes();
        }
    }
    if (drawn) {
        Batch(r->lines, 2, r->texture, 2);
        Batch(r->points, 1, r->texture, 1);
    }

    // Lines and points are still queued in the batch; they must be drawn before the caller's
    // matrix and repeat setting return.
    Graphics_FlushBatch();
    Graphics_SetTextureRepeat(repeat);
    Graphics_SetMatrix(MATRIX_WORLD, &world);
    Graphics_MarkWorldDirty();
}

// Keeps the vertex lists, so the recorder can still be drawn and uploads itself anew.
void GraphicsRecorder_ReleaseGL(GraphicsRecorder* r) {
    if (r == nullptr || r->chunks == nullptr) return;
    if (g_GraphicsDevice.vbo) {
        for (int c = 0; c < r->chunkCount; ++c) zvgl.DeleteBuffers(1, &r->chunks[c].buffer);
    }
    MemoryManager::Free(r->chunks);
    r->chunks = nullptr;
    r->chunkCount = 0;
}

// Frees what the recorder holds but neither the record itself nor its texture. The lists end up
// empty, ready for recording again.
void GraphicsRecorder_Free(GraphicsRecorder* r) {
    if (r == nullptr) return;
    GraphicsRecorder_ReleaseGL(r);
    FreeList(r->triangles);
    FreeList(r->lines);
    FreeList(r->points);
}

// The custom vertex format table and the "vertex_format_*" builtins.
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/hash_map.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_buffers.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Keeps the vertex formats that game scripts define and answers lookups by id. Formats are built
// one at a time: begin allocates one, each add appends an element with its own mask bit, and end
// gives it an id, files it in the hash and derives its GL attributes. The builtins share the
// building and nextBit fields, so they work only in that order. A filed format belongs to the
// table until it is deleted or the table is emptied. One table of element types supplies the sizes
// behind offsets, strides and byte swapping.
struct FormatTable {
    CChainedHash<VertexFormat>* hash = nullptr;
    int32_t counter = 0;       // never reused, so a deleted id names nothing again
    // The last lookup result. It does not own the format, so deleting that format must clear it.
    VertexFormat* cache = nullptr;
    // Set between begin and end; until end runs, the format is not in the hash and its id is -1.
    VertexFormat* building = nullptr;
    // The mask bit of the next element: 1 after begin, doubled by each add, and 0 when nothing is
    // being built.
    uint32_t nextBit = 0;
};
FormatTable g_formats;

CChainedHash<VertexFormat>& Table() {
    if (g_formats.hash == nullptr) g_formats.hash = new CChainedHash<VertexFormat>(128);
    return *g_formats.hash;
}

struct TypeInfo {
    int size;
    GLenum glType;
    int components;
    bool normalised;
};
// Indexed by element type. Entry 0 stands in for unknown types and has size 0, so such an element
// adds nothing to the stride. Types 5 and 6 differ only in whether GL scales the bytes to the
// range 0 to 1.
constexpr TypeInfo kTypes[7] = {{0, GL_FLOAT, 4, false},        {4, GL_FLOAT, 1, false},
                                {8, GL_FLOAT, 2, false},        {12, GL_FLOAT, 3, false},
                                {16, GL_FLOAT, 4, false},       {4, GL_UNSIGNED_BYTE, 4, true},
                                {4, GL_UNSIGNED_BYTE, 4, false}};
const TypeInfo& Info(int32_t type) { return kTypes[(type >= 1 && type <= 6) ? type : 0]; }

void FreeFormat(VertexFormat* f) {
    if (f == nullptr) return;
    ZV_FREE(f->elements);
    ZV_FREE(f->attributes);
    ZV_FREE(f);
}

// Makes one GL attribute per element, numbering elements of equal usage in order: usages 1, 4, 4
// get usageIndex 0, 0, 1.
void BuildAttributes(VertexFormat* f) {
    ZV_FREE(f->attributes);
    f->attributes = nullptr;
    if (f->elementCount == 0) return;
    f->attributes = static_cast<VertexFormatAttribute*>(
        ZV_ALLOC(sizeof(VertexFormatAttribute) * size_t(f->elementCount), true));
    if (f->attributes == nullptr) return;
    int perUsage[15] = {};
    for (int i = 0; i < f->elementCount; ++i) {
        const TypeInfo& t = Info(f->elements[i].type);
        int usage = f->elements[i].usage;
        VertexFormatAttribute& a = f->attributes[i];
        a.glType = t.glType;
        a.components = t.components;
        a.normalised = t.normalised ? 1 : 0;
        // A usage outside the 15 counters gets index 0 instead of reaching past the array.
        a.usageIndex = (usage >= 0 && usage < 15) ? perUsage[usage]++ : 0;
    }
}

// The result may already hold a value that needs releasing, so that happens before it is
// overwritten.
void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

void Report(const char* message) { Error_ReportRuntime(message, false); }

// --- builtins

void F_VertexFormatBegin(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    // Begin leaves -1 in the result whether it succeeds or not; the id comes from end.
    SetReal(result, -1.0);
    if (argc != 0) return Report("vertex_format_begin(): Illegal argument count");
    if (g_formats.building != nullptr) {
        return Report("vertex_format_begin(): Can't start a new format, still creating another one.");
    }
    auto* f = static_cast<VertexFormat*>(ZV_ALLOC(sizeof(VertexFormat), true));
    if (f == nullptr) return;
    f->id = -1;
    g_formats.building = f;
    g_formats.nextBit = 1;
}

void NamedAdd(const char* name, int32_t type, int32_t usage) {
    char message[128];
    if (g_formats.building == nullptr) {
        std::snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
        return Report(message);
    }
    // The bit is shifted out of its 32 bits by the 32nd add, so the 33rd is refused here.
    if (g_formats.nextBit == 0) {
        std::snprintf(message, sizeof message, "%s(): Too many elements", name);
        return Report(message);
    }
    VertexFormat_AddElement(g_formats.building, type, usage, g_formats.nextBit);
    g_formats.nextBit <<= 1;
}

void F_AddPosition(RValue*, CInstance*, CInstance*, int, RValue*) { NamedAdd("vertex_format_add_position", 2, 1); }
void F_AddPosition3D(RValue*, CInstance*, CInstance*, int, RValue*) {
    NamedAdd("vertex_format_add_position_3d", 3, 1);
}
void F_AddColour(RValue*, CInstance*, CInstance*, int, RValue*) { NamedAdd("vertex_format_add_colour", 5, 2); }
void F_AddNormal(RValue*, CInstance*, CInstance*, int, RValue*) { NamedAdd("vertex_format_add_normal", 3, 3); }
void F_AddTexcoord(RValue*, CInstance*, CInstance*, int, RValue*) {
    NamedAdd("vertex_format_add_textcoord", 2, 4);
}

// The custom add checks its type and usage, then as the named adds do.
void F_AddCustom(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t type = ZVArgInt32(argc, args, 0);
    int32_t usage = ZVArgInt32(argc, args, 1);
    if (type < 1 || type > 6) return Report("vertex_format_add_custom(): illegal types");
    if (usage < 1 || usage > 14) return Report("vertex_format_add_custom(): illegal usage");
    // Usages 5 and 6 become 4, the usage of the texcoord builtin, and so share its numbering:
    // custom usages 4, 5, 6 end up as usage 4 with indices 0, 1, 2.
    if (usage == 5 || usage == 6) usage = 4;
    NamedAdd("vertex_format_add_custom", type, usage);
}

void F_VertexFormatEnd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    VertexFormat* f = g_formats.building;
    if (f == nullptr) return Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    // The first format gets kCustomFormatBit alone, the next one that bit combined with 1, and so
    // on.
    f->id = int32_t(kCustomFormatBit | uint32_t(g_formats.counter++));
    Table().Insert(f->id, f);
    BuildAttributes(f);
    g_formats.building = nullptr;
    g_formats.nextBit = 0;
    SetReal(result, double(f->id));
}

void F_VertexFormatDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t id = argc > 0 ? ZVGetUint32(args, 0) : 0;
    // Flushed before the lookup, so that geometry waiting in the batch is drawn while the format
    // still exists.
    Graphics_FlushBatch();
    VertexFormat* f = Table().Find(int32_t(id));
    if (f != nullptr) VertexFormat_Delete(f);
}

}  // namespace

int VertexFormat_TypeSize(int32_t type) { return Info(type).size; }
// The sizes in the table are multiples of 4, so the division is exact.
int VertexFormat_TypeUnits(int32_t type) { return Info(type).size / 4; }

// Returns null for an unknown id. A miss also empties the cache, so the next call goes to the
// hash.
VertexFormat* VertexFormat_Find(int32_t id) {
    if (g_formats.cache != nullptr && g_formats.cache->id == id) return g_formats.cache;
    g_formats.cache = Table().Find(id);
    return g_formats.cache;
}

void VertexFormat_AddElement(VertexFormat* f, int32_t type, int32_t usage, uint32_t bit) {
    void* grown = ZV_REALLOC(f->elements, sizeof(VertexFormatElement) * size_t(f->elementCount + 1));
    if (grown == nullptr) return;
    f->elements = static_cast<VertexFormatElement*>(grown);
    int32_t offset = 0;
    // The offset is the sum of the sizes so far: after a 12-byte position and a 4-byte colour, an
    // 8-byte texcoord lands at 16 and the stride becomes 24.
    for (int i = 0; i < f->elementCount; ++i) offset += Info(f->elements[i].type).size;
    f->elements[f->elementCount++] = VertexFormatElement{offset, type, usage, bit};
    f->elementMask |= bit;
    f->stride = offset + Info(type).size;
}

// The hash entry and the cache go before the memory does, so that no lookup returns a freed
// format.
void VertexFormat_Delete(VertexFormat* f) {
    if (f == nullptr) return;
    Table().Delete(f->id);
    if (g_formats.cache == f) g_formats.cache = nullptr;
    FreeFormat(f);
}

void VertexFormat_FreeAll() {
    // A game file that fails to load shuts down before any GL context
    // exists: there is no batch to draw then.
    if (g_GraphicsDevice.glReady) Graphics_FlushBatch();
    CChainedHash<VertexFormat>& table = Table();
    // Takes the first node afresh each time, because deleting a node would invalidate a walk along
    // the chain.
    while (auto* node = table.First()) {
        VertexFormat* f = node->value;
        table.Delete(node->key);
        FreeFormat(f);
    }
    g_formats.cache = nullptr;
}

void VertexFormat_EndianSwap(const VertexFormat* f, uint8_t* data, int count, int start, int bufferSize, bool wrap) {
    if (f == nullptr || data == nullptr || count <= 0 || f->stride <= 0) return;
    const int64_t stride = f->stride;
    if (bufferSize >= 0) {
        if (bufferSize == 0) return;
        if (wrap) {
            start %= bufferSize;
            // Capped at one trip round the buffer, since swapping the same unit twice would undo
            // the swap. With 100 bytes and a stride of 24, at most 4 vertices are done.
            if (int64_t(count) * stride > bufferSize) count = int(bufferSize / stride);
        } else {
            if (start < 0 || start >= bufferSize) return;
            // Counts the whole vertices left after start: 100 bytes, start 10 and stride 24 leave
            // 90 / 24 = 3.
            int64_t fits = (int64_t(bufferSize) - start) / stride;
            if (count > fits) count = int(fits);
        }
    }
    for (int64_t v = 0; v < count; ++v) {
        for (int e = 0; e < f->elementCount; ++e) {
            int units = VertexFormat_TypeUnits(f->elements[e].type);
            for (int u = 0; u < units; ++u) {
                int64_t at = start + v * stride + f->elements[e].offset + u * 4;
                int64_t p[4];
                // Each byte wraps by itself, so a unit may straddle the end: in a 10-byte buffer,
                // a unit at 8 uses bytes 8, 9, 0 and 1.
                for (int k = 0; k < 4; ++k) p[k] = (bufferSize > 0 && wrap) ? (at + k) % bufferSize : at + k;
                std::swap(data[p[0]], data[p[3]]);
                std::swap(data[p[1]], data[p[2]]);
            }
        }
    }
}

void VertexFormat_RegisterBuiltins() {
    Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
    Function_Add("vertex_format_delete", F_VertexFormatDelete, 1);
    Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
    Function_Add("vertex_format_add_position", F_AddPosition, 0);
    Function_Add("vertex_format_add_position_3d", F_AddPosition3D, 0);
    Function_Add("vertex_format_add_colour", F_AddColour, 0);
    Function_Add("vertex_format_add_color", F_AddColour, 0);
    Function_Add("vertex_format_add_normal", F_AddNormal, 0);
    Function_Add("vertex_format_add_textcoord", F_AddTexcoord, 0);
    Function_Add("vertex_format_add_texcoord", F_AddTexcoord, 0);
    Function_Add("vertex_format_add_custom", F_AddCustom, 2);
}

void VertexFormat_RegisterFunctions() { VertexFormat_RegisterBuiltins(); }

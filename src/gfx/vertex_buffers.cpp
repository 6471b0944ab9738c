// Vertex buffers: numbered, growable blocks of vertices in one custom format,
// filled by the "vertex_*" writers and drawn through the batch or, once
// frozen, straight from a GL array buffer.
#include "gfx/vertex_buffers.h"

#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// A script's buffer number is a slot index in this table. Null marks a free slot that
// VertexBuffer_Create hands out again, so a number kept after a delete can come to mean a
// different buffer.
VertexBuffer** g_buffers = nullptr;
// Slots allocated, not buffers alive; it goes 0, 32, 64 and so on and does not shrink.
int g_bufferCapacity = 0;

// Capacity only grows while it stays addressable in 32 bits.
constexpr uint64_t kMaxCapacity = 0x7FFFFFFFu;

// A result that already holds a counted or owned value has to be released before the overwrite, or
// that value would leak. Handlers may therefore call this twice, first with a failure value and
// later with the real answer.
void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// Returns void so that handlers can write "return Fatal(...)". Callers still back out by
// themselves afterwards and do not count on this call ending the program.
void Fatal(const char* message) { Error_ReportRuntime(message, true); }

// A request for 0 bytes asks for 1, so that null can mean failure alone. The caller still records
// its own capacity figure.
uint8_t* NewBlock(uint32_t capacity) {
    return static_cast<uint8_t*>(MemoryManager::Alloc(capacity == 0 ? 1 : capacity,
                                                      "Files/Buffer/Buffer_Vertex", __LINE__, true));
}

// Makes room for need more bytes after what is written. False (after a fatal
// error) when the block would pass 2 GB or cannot be had.
bool Reserve(VertexBuffer* vb, uint32_t stride, uint32_t need) {
    // The sum is taken in 64 bits, since two 32-bit values could wrap and look as if they fit. An
    // exact fit does not grow the block.
    if (uint64_t(vb->bytesWritten) + need <= vb->capacity) return true;
    // Grows by half plus one stride: 32768 bytes with stride 24 become 32768 + 16384 + 24 = 49176.
    // The added stride keeps the size moving when the capacity is 0 or 1 and half of it is
    // nothing.
    uint64_t capacity = uint64_t(vb->capacity) + vb->capacity / 2 + stride;
    while (capacity < uint64_t(vb->bytesWritten) + need) capacity += capacity / 2 + stride;
    // Tested before the block is touched, so a refusal leaves the buffer as it was, and the
    // narrowing to 32 bits below cannot lose anything.
    if (capacity > kMaxCapacity) {
        Fatal("VERTEX BUILDER: vertex buffer too large");
        return false;
    }
    // The result goes into a separate pointer, so vb->data is not overwritten with null when the
    // request fails.
    void* grown = MemoryManager::ReAlloc(vb->data, capacity, "Files/Buffer/Buffer_Vertex", __LINE__);
    if (grown == nullptr) {
        Fatal("VERTEX BUILDER: out of memory");
        return false;
    }
    // Clears just the added tail. It needs the old capacity as its starting point, so it has to
    // come before vb->capacity is updated.
    std::memset(static_cast<uint8_t*>(grown) + vb->capacity, 0, size_t(capacity - vb->capacity));
    vb->data = static_cast<uint8_t*>(grown);
    vb->capacity = uint32_t(capacity);
    return true;
}

// --- element encodings

void PutU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
// Copying bytes avoids any alignment demand on the destination, which can sit at any byte offset
// in the block.
void PutF32(uint8_t* at, float v) { std::memcpy(at, &v, 4); }

// Packs a colour and a separate 0 to 1 alpha into one word. Alpha 0.5 gives 127.5, cut to 127
// (0x7F), so colour 0x0000FF becomes 0x7F0000FF. The top byte of the colour argument is dropped.
uint32_t ColourWord(const RValue* args, int colourIndex, int alphaIndex) {
    uint32_t colour = ZVGetUint32(args, colourIndex);
    float a = ZVGetFloat(args, alphaIndex) * 255.0f;
    // The range is tested before the cast because converting an out-of-range float to an integer
    // is undefined. Negative values and NaN end up as 0, large ones as 255.
    int32_t alpha = (a >= 0.0f && a < 256.0f) ? int32_t(a) : (a >= 256.0f ? 255 : 0);
    if (alpha > 255) alpha = 255;
    return (uint32_t(alpha) << 24) | (colour & 0xFFFFFFu);
}

// One writer per builtin: its name, argument count, the element it needs and
// how it encodes its arguments (after the buffer index).
struct Writer {
    const char* name;
    // Counts the buffer index too: vertex_position has 3 for buffer, x and y.
    int argc;
    int32_t usage;  // 0: matched on the type alone
    // Compared with the type of the format's elements; the fast form also takes the number of
    // bytes to advance from it.
    int32_t type;
    // Whether the checked form warns when an earlier element of the same vertex is still
    // unwritten.
    bool orderWarning;
    // Receives the final address of the element and the whole argument list, so encoders start
    // reading at argument 1. It checks no bounds; room must be reserved beforehand.
    void (*encode)(uint8_t* at, const RValue* args);
};

void EncFloats(uint8_t* at, const RValue* args, int n) {
    for (int i = 0; i < n; ++i) PutF32(at + 4 * i, ZVGetFloat(args, 1 + i));
}
void Enc1(uint8_t* at, const RValue* args) { EncFloats(at, args, 1); }
void Enc2(uint8_t* at, const RValue* args) { EncFloats(at, args, 2); }
void Enc3(uint8_t* at, const RValue* args) { EncFloats(at, args, 3); }
void Enc4(uint8_t* at, const RValue* args) { EncFloats(at, args, 4); }
void EncColour(uint8_t* at, const RValue* args) { PutU32(at, ColourWord(args, 1, 2)); }
// Swaps the first and third colour bytes to reach the 0xAABBGGRR order and leaves alpha and green
// in place: 0xFF112233 becomes 0xFF332211.
void EncArgb(uint8_t* at, const RValue* args) {
    uint32_t v = ZVGetUint32(args, 1);
    PutU32(at, (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16));
}
// Each argument keeps its low 8 bits, so 256 is stored as 0 rather than clamped to 255.
void EncUbyte4(uint8_t* at, const RValue* args) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(ZVGetUint32(args, 1 + i));
}

// These values index kWriters, so both lists must stay in the same order; a row moved in one alone
// would give builtins the wrong encoder.
enum WriterId { W_POSITION, W_POSITION3D, W_COLOUR, W_ARGB, W_TEXCOORD, W_NORMAL, W_F1, W_F2, W_F3, W_F4, W_UB4 };
// Rows with usage 0 take any element of their type. vertex_float2 can thus fill a two-float
// position or texture coordinate, whichever unwritten one comes first in the format.
const Writer kWriters[] = {
    {"vertex_position", 3, 1, 2, true, Enc2},    {"vertex_position_3d", 4, 1, 3, true, Enc3},
    {"vertex_colour", 3, 2, 5, true, EncColour}, {"vertex_argb", 2, 2, 5, true, EncArgb},
    {"vertex_texcoord", 3, 4, 2, true, Enc2},    {"vertex_normal", 4, 3, 3, true, Enc3},
    {"vertex_float1", 2, 0, 1, false, Enc1},     {"vertex_float2", 3, 0, 2, false, Enc2},
    {"vertex_float3", 4, 0, 3, false, Enc3},     {"vertex_float4", 5, 0, 4, false, Enc4},
    {"vertex_ubyte4", 5, 0, 6, false, EncUbyte4},
};

// Refuses frozen buffers, whose vertex bytes have been freed. It does not tell whether
// vertex_begin was called; callers test buildingFormat for that.
VertexBuffer* Building(const RValue* args) {
    VertexBuffer* vb = VertexBuffer_Get(ZVGetInt32(args, 0));
    return (vb != nullptr && !vb->frozen) ? vb : nullptr;
}

// Places each element at its own offset inside the current vertex, so calls may come in any order.
// bytesWritten stays at the start of that vertex until writtenMask shows that it is complete.
void CheckedWrite(const Writer& w, RValue* result, int argc, RValue* args) {
    SetReal(result, 0.0);
    if (argc != w.argc) return Fatal("VERTEX BUILDER: Illegal argument count");
    VertexBuffer* vb = Building(args);
    if (vb == nullptr) return Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    if (vb->buildingFormat == -1) return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    VertexFormat* f = VertexFormat_Find(vb->buildingFormat);
    // The id must still lead to the very object seen by vertex_begin. Otherwise stride and offsets
    // could change halfway through the buffer.
    if (f == nullptr || f != vb->formatObject) return Fatal("VERTEX BUILDER: vertex format invalid\n\n");
    // Room for the whole vertex is made at its first element; the remaining elements rely on that
    // and skip the check.
    if (vb->writtenMask == 0 && !Reserve(vb, uint32_t(f->stride), uint32_t(f->stride))) return;
    int found = -1;
    bool any = false;
    for (int e = 0; e < f->elementCount; ++e) {
        const VertexFormatElement& el = f->elements[e];
        if (el.type != w.type || (w.usage != 0 && el.usage != w.usage)) continue;
        any = true;
        // Taking the first unwritten match lets repeated elements work: with two texture
        // coordinates in the format, the first vertex_texcoord call fills one and the second call
        // fills the other.
        if ((vb->writtenMask & el.bit) == 0) {
            found = e;
            break;
        }
    }
    // Two different mistakes are told apart here: the format lacks such an element, or it has one
    // but this vertex has already received it.
    if (!any) return Fatal("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    if (found < 0) return Fatal("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    const VertexFormatElement& el = f->elements[found];
    vb->writtenMask |= el.bit;
    if (w.orderWarning) {
        // Looks at the bits below the current element. With bits 1 and 4 written and 2 missing, it
        // warns once. The value is still stored in its proper place. The test for 0 ends the loop
        // if the shift runs out of bits.
        for (uint32_t b = 1; b != 0 && b < el.bit; b <<= 1) {
            if ((vb->writtenMask & b) == 0) {
                MainConsole->Output(
                    "warning - %s - vertex buffer is being filled out of order, should be filled in same order as "
                    "format declaration\n",
                    w.name);
            }
        }
    }
    // An element past the 32nd has no bit of its own; it is written but can
    // never complete the vertex on its own.
    w.encode(vb->data + vb->bytesWritten + el.offset, args);
    // For a format of three elements with mask 7, the mask might go 1, 3, 7; at 7 the vertex is
    // counted and the next one starts with an empty mask.
    if (vb->writtenMask == f->elementMask) {
        vb->writtenMask = 0;
        vb->bytesWritten += uint32_t(f->stride);
        vb->vertexCount += 1;
    }
}

// The fast form skips the argument count and the element matching; it still
// refuses a missing buffer or format and never writes past the block.
void UncheckedWrite(const Writer& w, RValue*, int argc, RValue* args) {
    // Extra arguments are tolerated here, and failures in this form return without an error
    // message, apart from those Reserve raises. The result value is left alone.
    if (argc < w.argc) return;
    VertexBuffer* vb = Building(args);
    if (vb == nullptr || vb->buildingFormat == -1) return;
    VertexFormat* f = VertexFormat_Find(vb->buildingFormat);
    if (f == nullptr || f != vb->formatObject) return;
    uint32_t size = uint32_t(VertexFormat_TypeSize(w.type));
    // Reserves the larger of element and stride because nothing checked that the element belongs
    // to the format: a 16-byte element written under a 4-byte stride still needs 16 bytes.
    if (!Reserve(vb, uint32_t(f->stride), size > uint32_t(f->stride) ? size : uint32_t(f->stride))) return;
    w.encode(vb->data + vb->bytesWritten, args);
    // Appends right behind the previous element and ignores format offsets, so callers must write
    // elements in declaration order. The position advances per element here, per vertex in
    // CheckedWrite.
    vb->bytesWritten += size;
    // A vertex is complete after as many calls as the format has elements, whatever their types
    // were.
    if (++vb->elementsWritten >= vb->elementsPerVertex) {
        vb->elementsWritten = 0;
        vb->vertexCount += 1;
    }
}

// The row number is a template argument, so each builtin gets its own plain function with the
// handler signature and needs no lookup by name at run time.
template <int W>
void F_Checked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CheckedWrite(kWriters[W], result, argc, args);
}
template <int W>
void F_Unchecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    UncheckedWrite(kWriters[W], result, argc, args);
}

// --- buffer builtins

void F_CreateBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SetReal(result, -1.0);
    if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
    SetReal(result, VertexBuffer_Create(32768));
}

void F_CreateBufferExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A missing or small size becomes 256 bytes, and the upper clamp matches the limit that
    // Reserve keeps when growing.
    uint32_t size = argc > 0 ? ZVGetUint32(args, 0) : 0;
    if (size < 256) size = 256;
    if (size > kMaxCapacity) size = uint32_t(kMaxCapacity);
    SetReal(result, VertexBuffer_Create(size));
}

void F_DeleteBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
    if (!VertexBuffer_Delete(ZVGetInt32(args, 0))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

void F_Begin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = argc > 0 ? Building(args) : nullptr;
    if (vb == nullptr) return ZVError("Illegal vertex buffer specified");
    VertexFormat* f = argc > 1 ? VertexFormat_Find(ZVGetInt32(args, 1)) : nullptr;
    // A format without elements could never finish a vertex.
    if (f == nullptr || f->elementCount == 0) return ZVError("Illegal vertex format specified");
    // Rewinds the buffer but keeps its block and capacity, so refilling it every frame need not
    // allocate again.
    vb->bytesWritten = vb->elementsWritten = vb->writtenMask = 0;
    vb->vertexCount = 0;
    vb->buildingFormat = f->id;
    // Kept so that the writers can notice if the id later leads to another format object.
    vb->formatObject = f;
    vb->elementsPerVertex = uint32_t(f->elementCount);
}

void F_End(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = argc > 0 ? Building(args) : nullptr;
    if (vb == nullptr) return ZVError("Illegal vertex buffer specified.");
    // The build stays open after this error, so the script can still write the missing elements
    // and call vertex_end again.
    if (vb->writtenMask != 0) return ZVError("Must finish writing vertex before end.");
    // Submitting and freezing read format, writing reads buildingFormat. Moving the id across is
    // what closes the build and makes the buffer drawable.
    vb->format = vb->buildingFormat;
    vb->buildingFormat = -1;
    vb->formatObject = nullptr;
}

void UncheckedSubmit(int argc, RValue* args) {
    if (argc < 3) return;
    int kind = ZVGetInt32(args, 1);
    bool valid = false;
    int32_t texture = Gfx_Host.Graphics_ResolveTextureArgument(args, 2, &valid);
    // An argument that does not resolve to a texture gives null, and the vertices are then
    // submitted without one.
    GLTexture* t = (valid && texture >= 0) ? Texture_GetGL(texture) : nullptr;
    VertexBuffer_Submit(ZVGetInt32(args, 0), kind, t);
}

void F_SubmitChecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
    VertexBuffer* vb = VertexBuffer_Get(ZVGetInt32(args, 0));
    if (vb == nullptr) return Fatal("vertex_submit: Illegal vertex buffer specified.");
    if (vb->format == -1) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    int kind = ZVGetInt32(args, 1);
    // Kind 6, the triangle fan, passes here just for buffers that are not frozen.
    // VertexBuffer_Submit itself takes 1 to 6 for both.
    if (kind <= 0 || kind >= (vb->frozen ? 6 : 7)) return Fatal("vertex_submit: Primitive type error.");
    UncheckedSubmit(argc, args);
}

void F_SubmitUnchecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    UncheckedSubmit(argc, args);
}

void F_FreezeChecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
    VertexBuffer* vb = Building(args);
    if (vb == nullptr) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
    if (vb->buildingFormat != -1) return Fatal("vertex_freeze: must end the vertex builder first");
    // The outcome is not passed on to the script. When freezing fails, the buffer keeps its bytes
    // and goes on being drawn through the batch.
    VertexBuffer_Freeze(ZVGetInt32(args, 0));
}

void F_FreezeUnchecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc < 1) return;
    VertexBuffer* vb = Building(args);
    if (vb == nullptr || vb->buildingFormat != -1) return;
    VertexBuffer_Freeze(ZVGetInt32(args, 0));
}

void F_GetNumber(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
    VertexBuffer* vb = VertexBuffer_Get(ZVGetInt32(args, 0));
    if (vb == nullptr) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
    SetReal(result, vb->vertexCount);
}

void F_GetBufferSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = argc > 0 ? VertexBuffer_Get(ZVGetInt32(args, 0)) : nullptr;
    if (vb == nullptr) {
        SetReal(result, -1.0);
        return ZVError("Vertex Buffer index is out of range");
    }
    // This is the allocated size, not the bytes written, and it keeps its last value after a
    // freeze.
    SetReal(result, vb->capacity);
}

// Builds a finished vertex buffer from a data buffer: format is set directly, so it can be
// submitted or frozen without vertex_begin and vertex_end. The ext form copies a chosen offset and
// vertex count, the plain form all used bytes.
void FromBuffer(RValue* result, int argc, RValue* args, bool ext) {
    const char* prefix =
        ext ? "vertex_create_buffer_from_buffer_ext: " : "vertex_create_buffer_from_buffer: ";
    char message[160];
    auto fail = [&](const char* what) {
        std::snprintf(message, sizeof message, "%s%s", prefix, what);
        Fatal(message);
    };
    SetReal(result, -1.0);
    if (argc != (ext ? 4 : 2)) return fail("Illegal argument count");
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 0));
    if (buffer == nullptr) return fail("specified buffer doesn't exists");
    VertexFormat* f = VertexFormat_Find(ZVGetInt32(args, 1));
    if (f == nullptr) return fail("specified vertex format doesn't exist");
    uint32_t stride = uint32_t(f->stride);
    if (!ext) {
        uint32_t used = uint32_t(buffer->usedSize > 0 ? buffer->usedSize : 0);
        int index = VertexBuffer_Create(used > 256 ? used : 256);
        VertexBuffer* vb = VertexBuffer_Get(index);
        if (vb == nullptr) return fail("could not create vertex buffer");
        if (used > 0 && buffer->data != nullptr) std::memcpy(vb->data, buffer->data, used);
        vb->format = f->id;
        vb->bytesWritten = used;
        // Counts whole vertices: 100 bytes at stride 24 give 4, while bytesWritten keeps all 100.
        vb->vertexCount = stride > 0 ? int32_t(used / stride) : 0;
        SetReal(result, index);
        return;
    }
    int32_t offset = ZVGetInt32(args, 2);
    int32_t count = ZVGetInt32(args, 3);
    uint64_t bytes = uint64_t(stride) * uint64_t(count > 0 ? count : 0);
    // The 64-bit product is bounded before it is narrowed: 100,000,000 vertices of 36 bytes would
    // be 3.6 billion bytes and are refused. Below this limit the casts to int32_t are exact.
    if (count <= 0 || bytes == 0 || bytes > kMaxCapacity) return fail("could not create vertex buffer");
    int index = VertexBuffer_Create(uint32_t(bytes));
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) return fail("could not create vertex buffer");
    if (buffer->data != nullptr && buffer->size > 0) {
        // The offset is passed on as given, together with both block sizes. The vertex count set
        // below is the requested one, however many bytes the source held.
        Buffer_CopyMemory(vb->data, int32_t(bytes), buffer->data, buffer->size, offset, int32_t(bytes), 0, false,
                          buffer->kind == BUFFER_WRAP);
    }
    vb->format = f->id;
    vb->bytesWritten = uint32_t(bytes);
    vb->vertexCount = count;
    SetReal(result, index);
}

void F_FromBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { FromBuffer(result, argc, args, false); }
void F_FromBufferExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FromBuffer(result, argc, args, true);
}


}  // namespace

// --- GL array buffers

bool GLVertexBuffer::Setup(int32_t formatId, int32_t count, uint32_t usageFlags) {
    // These fields are stored even when the call goes on to fail, and an unknown custom format is
    // logged without stopping the setup.
    format = formatId;
    vertexCount = count;
    usage = usageFlags;
    if ((uint32_t(formatId) & kCustomFormatBit) && VertexFormat_Find(formatId) == nullptr) {
        MainConsole->Output("Invalid vertex format: 0x%x\n", unsigned(formatId));
    }
    if (!g_GraphicsDevice.vbo) return false;
    Release();
    zvgl.GenBuffers(1, &name);
    // GL does not hand out 0 as a buffer name, so 0 can stand for "none" throughout this class.
    return name != 0;
}

void GLVertexBuffer::Upload(const void* data, uint32_t bytes) {
    zvgl.BindBuffer(GL_ARRAY_BUFFER, name);
    zvgl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    // Unbinding matters: while an array buffer is bound, GL reads vertex pointers as offsets into
    // it, which would break later draws from client memory.
    zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

bool GLVertexBuffer::IsValid() const { return g_GraphicsDevice.vbo && name != 0; }

void GLVertexBuffer::Release() {
    if (name != 0) zvgl.DeleteBuffers(1, &name);
    // Clearing the name makes a second Release harmless and turns IsValid false.
    name = 0;
}

// --- the table

VertexBuffer* VertexBuffer_Get(int index) {
    if (index < 0 || index >= g_bufferCapacity) return nullptr;
    return g_buffers[index];
}

int VertexBuffer_Create(uint32_t capacity) {
    int slot = -1;
    for (int i = 0; i < g_bufferCapacity; ++i) {
        if (g_buffers[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        int grown = g_bufferCapacity == 0 ? 32 : g_bufferCapacity * 2;
        void* table = ZV_REALLOC(g_buffers, sizeof(VertexBuffer*) * size_t(grown));
        if (table == nullptr) return -1;
        g_buffers = static_cast<VertexBuffer**>(table);
        // New slots must be null at once, since null is what the search above and VertexBuffer_Get
        // take as empty.
        for (int i = g_bufferCapacity; i < grown; ++i) g_buffers[i] = nullptr;
        slot = g_bufferCapacity;
        g_bufferCapacity = grown;
    }
    auto* vb = static_cast<VertexBuffer*>(ZV_ALLOC(sizeof(VertexBuffer), true));
    if (vb == nullptr) return -1;
    vb->data = NewBlock(capacity);
    if (vb->data == nullptr) {
        ZV_FREE(vb);
        return -1;
    }
    vb->capacity = capacity;
    // With -1 in both, the buffer is neither being written nor finished, so writers and submit
    // refuse it until one of them is set.
    vb->buildingFormat = vb->format = -1;
    // Stored last, so an allocation that fails above leaves the slot free.
    g_buffers[slot] = vb;
    return slot;
}

bool VertexBuffer_Delete(int index) {
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) return false;
    ZV_FREE(vb->data);
    if (vb->glBuffer != nullptr) {
        vb->glBuffer->Release();
        // The GL object comes from new and goes through delete, while the struct and its block
        // belong to the memory manager. The two ways of freeing must not be mixed.
        delete vb->glBuffer;
    }
    ZV_FREE(vb);
    g_buffers[index] = nullptr;
    return true;
}

bool VertexBuffer_Freeze(int index) {
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr || vb->frozen || vb->data == nullptr) return false;
    auto* gl = new GLVertexBuffer();
    // Fails without GL buffer support. Nothing in the vertex buffer has changed by then, so it
    // stays writable and drawable.
    if (!gl->Setup(vb->format, vb->vertexCount, 0)) {
        gl->Release();
        delete gl;
        return false;
    }
    // Only whole vertices go to GL.
    const VertexFormat* f = VertexFormat_Find(vb->format);
    uint32_t bytes = vb->bytesWritten;
    if (f != nullptr && f->stride > 0) {
        // Ten vertices at stride 24 need 240 bytes. With 250 written, 240 are uploaded; with 100
        // written, all 100 go up and the GL count drops to 4.
        uint64_t whole = uint64_t(vb->vertexCount) * uint32_t(f->stride);
        if (whole < bytes) bytes = uint32_t(whole);
        if (uint64_t(bytes) < whole) gl->vertexCount = int32_t(bytes / uint32_t(f->stride));
    }
    gl->Upload(vb->data, bytes);
    if (vb->glBuffer != nullptr) {
        vb->glBuffer->Release();
        delete vb->glBuffer;
    }
    vb->glBuffer = gl;
    vb->frozen = true;
    // BufferData has copied the bytes by now, so the block can go. From here on Building turns the
    // buffer away, which keeps writers off the null pointer.
    ZV_FREE(vb->data);
    vb->data = nullptr;
    return true;
}

// Entries stay in the table and keep their frozen flag, so script numbers remain valid; submitting
// such a buffer then draws nothing.
void VertexBuffer_ReleaseGLBuffers() {
    for (int i = 0; i < g_bufferCapacity; ++i) {
        VertexBuffer* vb = g_buffers[i];
        if (vb == nullptr || vb->glBuffer == nullptr) continue;
        vb->glBuffer->Release();
        delete vb->glBuffer;
        vb->glBuffer = nullptr;
    }
}

void Graphics_DrawVertexBuffer(int kind, int count, uint32_t format, GLTexture* texture, GLuint glBuffer) {
    if (count <= 0 || glBuffer == 0) return;
    // Vertices already waiting must be drawn before the texture changes, both to keep the drawing
    // order and to give them their own texture.
    Graphics_FlushBatch();
    Graphics_SetTexture(Graphics_GetBatchTextureStage(), texture);
    zvgl.BindBuffer(GL_ARRAY_BUFFER, glBuffer);
    // Null data means offset 0 in the array buffer bound above.
    Graphics_DrawVertices(kind, count, nullptr, format);
    zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

void VertexBuffer_Submit(int index, int kind, GLTexture* texture) {
    VertexBuffer* vb = VertexBuffer_Get(index);
    // A format of -1 means that no build was ever finished, so there is no layout to draw with.
    if (vb == nullptr || vb->format == -1 || kind < 1 || kind > 6) return;
    if (vb->frozen) {
        // With its GL buffer gone (device shut down) and its bytes freed, a
        // frozen buffer has nothing left to draw.
        if (vb->glBuffer == nullptr || !vb->glBuffer->IsValid()) return;
        Graphics_FlushBatch();
        Graphics_DrawVertexBuffer(kind, vb->glBuffer->vertexCount, uint32_t(vb->format), texture,
                                  vb->glBuffer->name);
        return;
    }
    const VertexFormat* f = VertexFormat_Find(vb->format);
    if (f == nullptr) return Fatal("vertex_submit: vertex format invalid");
    if (f->stride <= 0) return;
    const uint32_t stride = uint32_t(f->stride);
    // Only whole vertices that were written are sent.
    int64_t count = vb->vertexCount;
    if (count > int64_t(vb->bytesWritten / stride)) count = vb->bytesWritten / stride;
    if (count <= 0) return;
    const int maxVerts = Graphics_GetMaxBatchVerts();
    const int64_t maxBytes = Graphics_GetMaxBatchBytes();
    const uint8_t* from = vb->data;
    // Both comparisons are strict, so a buffer exactly at a limit takes the chunked path below,
    // where strips and fans are turned down.
    if (count < maxVerts && count * stride < maxBytes) {
        void* to = Graphics_AllocVerts(kind, texture, uint32_t(vb->format), int(count));
        if (to != nullptr) std::memcpy(to, from, size_t(count * stride));
        return;
    }
    // Vertices per separate primitive: 2 for lines, 3 for triangles, 1 for points.
    int per = kind == 2 ? 2 : (kind == 4 ? 3 : 1);
    // Neighbouring primitives in a strip or fan share vertices, so a plain cut between chunks
    // would lose some of them.
    if (kind != 1 && kind != 2 && kind != 4) {
        DebugConsole->Output("vertex_submit: %lld vertices are too many for a strip or fan; nothing drawn\n",
                             static_cast<long long>(count));
        return;
    }
    int64_t chunk = int64_t(maxBytes / stride);
    if (chunk > maxVerts) chunk = maxVerts;
    // Rounds down so that no primitive is split between two draws. With 1000 bytes at stride 24,
    // 41 vertices fit and triangles use 39; 90 vertices then go out as 39, 39 and 12.
    chunk -= chunk % per;
    if (chunk <= 0) return;
    while (count > 0) {
        int64_t n = count < chunk ? count : chunk;
        // Each chunk is a batch of its own, however far the batch has grown.
        if (from != vb->data) Graphics_FlushBatch();
        void* to = Graphics_AllocVerts(kind, texture, uint32_t(vb->format), int(n));
        if (to != nullptr) std::memcpy(to, from, size_t(n * stride));
        from += n * stride;
        count -= n;
    }
}

// --- registration

namespace {

// Pairs the two forms of a builtin under the name by which Function_Replace finds it. Builtins
// left out of the table keep their checks in both modes.
struct Swappable {
    const char* name;
    BuiltinHandler checked;
    BuiltinHandler unchecked;
};
const Swappable kSwappable[] = {
    {"vertex_position", F_Checked<W_POSITION>, F_Unchecked<W_POSITION>},
    {"vertex_position_3d", F_Checked<W_POSITION3D>, F_Unchecked<W_POSITION3D>},
    {"vertex_colour", F_Checked<W_COLOUR>, F_Unchecked<W_COLOUR>},
    {"vertex_color", F_Checked<W_COLOUR>, F_Unchecked<W_COLOUR>},
    {"vertex_argb", F_Checked<W_ARGB>, F_Unchecked<W_ARGB>},
    {"vertex_texcoord", F_Checked<W_TEXCOORD>, F_Unchecked<W_TEXCOORD>},
    {"vertex_normal", F_Checked<W_NORMAL>, F_Unchecked<W_NORMAL>},
    {"vertex_float1", F_Checked<W_F1>, F_Unchecked<W_F1>},
    {"vertex_float2", F_Checked<W_F2>, F_Unchecked<W_F2>},
    {"vertex_float3", F_Checked<W_F3>, F_Unchecked<W_F3>},
    {"vertex_float4", F_Checked<W_F4>, F_Unchecked<W_F4>},
    {"vertex_ubyte4", F_Checked<W_UB4>, F_Unchecked<W_UB4>},
    {"vertex_submit", F_SubmitChecked, F_SubmitUnchecked},
    {"vertex_freeze", F_FreezeChecked, F_FreezeUnchecked},
};

}  // namespace

// True installs the checked forms, false the fast ones. It replaces entries by name, so
// Vertex_RegisterBuiltins has to run first.
void Vertex_SetReleaseMode(bool checksOn) {
    for (const Swappable& s : kSwappable) Function_Replace(s.name, checksOn ? s.checked : s.unchecked);
}

// Everything starts in its checked form. The last number is the argument count, buffer index
// included, and for the writers it must agree with argc in kWriters.
void Vertex_RegisterBuiltins() {
    Function_Add("vertex_create_buffer", F_CreateBuffer, 0);
    Function_Add("vertex_create_buffer_ext", F_CreateBufferExt, 1);
    Function_Add("vertex_delete_buffer", F_DeleteBuffer, 1);
    Function_Add("vertex_begin", F_Begin, 2);
    Function_Add("vertex_end", F_End, 1);
    Function_Add("vertex_position", F_Checked<W_POSITION>, 3);
    Function_Add("vertex_position_3d", F_Checked<W_POSITION3D>, 4);
    Function_Add("vertex_colour", F_Checked<W_COLOUR>, 3);
    Function_Add("vertex_color", F_Checked<W_COLOUR>, 3);
    Function_Add("vertex_argb", F_Checked<W_ARGB>, 2);
    Function_Add("vertex_texcoord", F_Checked<W_TEXCOORD>, 3);
    Function_Add("vertex_normal", F_Checked<W_NORMAL>, 4);
    Function_Add("vertex_float1", F_Checked<W_F1>, 2);
    Function_Add("vertex_float2", F_Checked<W_F2>, 3);
    Function_Add("vertex_float3", F_Checked<W_F3>, 4);
    Function_Add("vertex_float4", F_Checked<W_F4>, 5);
    Function_Add("vertex_ubyte4", F_Checked<W_UB4>, 5);
    Function_Add("vertex_submit", F_SubmitChecked, 3);
    Function_Add("vertex_freeze", F_FreezeChecked, 1);
    Function_Add("vertex_get_number", F_GetNumber, 1);
    Function_Add("vertex_get_buffer_size", F_GetBufferSize, 1);
    Function_Add("vertex_create_buffer_from_buffer", F_FromBuffer, 2);
    Function_Add("vertex_create_buffer_from_buffer_ext", F_FromBufferExt, 4);
}

void VertexBuffer_RegisterFunctions() { Vertex_RegisterBuiltins(); }

// --- what the buffer builtins read of a vertex buffer

bool VertexBuffer_GetBytes(int32_t index, VertexBufferBytes* out) {
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr || out == nullptr) return false;
    // Lent, not copied: the pointer goes stale when the buffer grows, is frozen or is deleted, and
    // it is null once frozen.
    out->data = vb->data;
    out->frozen = vb->frozen;
    out->vertexCount = vb->vertexCount;
    out->format = vb->format;
    const VertexFormat* f = vb->format != -1 ? VertexFormat_Find(vb->format) : nullptr;
    // The stride is 0 when the buffer has no finished format or the format no longer exists, so
    // callers must test it before dividing by it.
    out->stride = f != nullptr ? f->stride : 0;
    out->bytesWritten = vb->bytesWritten;
    return true;
}

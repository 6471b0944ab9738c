// The buffer builtins: the script-level face of the buffer object. Misuse of a
// buffer index is a fatal runtime error; when the error returns (errors being
// caught), the handler gives its preset result.
#include <cstdio>

#include "data/buffer.h"
#include "data/buffer_async.h"
#include "data/data.h"
#include "data/json_codec.h"
#include "data/data.h"
#include "foundation/console.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"

namespace {

// Frees what the result holds before overwriting it, so a handler can store its preset first and
// replace it later, even after a call has put a string there.
void SetReal(RValue* result, double d) {
    RValue_Free(result);
    RValue_SetReal(result, d);
}

void SetBool(RValue* result, bool b) {
    RValue_Free(result);
    RValue_SetBool(result, b);
}

// The buffer of argument i, or null after reporting "Illegal Buffer Index %d".
IBuffer* BufferArg(const RValue* args, int i) {
    int32_t index = ZVGetInt32(args, i);
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) ZVError("Illegal Buffer Index %d", index);
    return buffer;
}

// Puts a buffer made outside the table into a new slot; -1 when none is free.
int32_t Publish(IBuffer* buffer) {
    // Publish takes the buffer over: without a free slot it is deleted here, so the callers must
    // not touch the pointer afterwards.
    int32_t index = Buffer_AllocSlot();
    if (index < 0) {
        delete buffer;
        return -1;
    }
    Buffer_FillSlot(index, buffer);
    return index;
}

// The queries answer their preset for anything that cannot name a buffer.
bool CanNameBuffer(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    default: return false;
    }
}

// The kind is checked before the conversion to an integer, so an undefined value or an array gives
// null without reaching ZVGetInt32. No error is raised for an index that names nothing, unlike in
// BufferArg.
IBuffer* QueriedBuffer(const RValue* args) {
    if (!CanNameBuffer(&args[0])) return nullptr;
    return GetIBuffer(ZVGetInt32(args, 0));
}

// A block from compress or decompress becomes a new fixed buffer that owns it.
void PublishBlock(RValue* result, unsigned char* block, int32_t length) {
    // A block can be present with length 0, for example when a stream inflates to nothing, and
    // must still be freed. The result keeps the -1 its handler stored.
    if (!block || length <= 0) {
        MemoryManager::Free(block);
        return;
    }
    int32_t index = CreateBufferFromMemory(block, length, true);
    // Without a slot no buffer took the block over, so it is still ours to free. After a success
    // the new buffer owns it and it must not be freed here.
    if (index < 0) {
        MemoryManager::Free(block);
        return;
    }
    SetReal(result, index);
}

// ------------------------------------------------------------------ handlers

void F_BufferCreate(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The preset goes in first, since each error below returns without setting the result.
    SetReal(result, -1);
    int32_t size = ZVGetInt32(args, 0);
    int32_t kind = ZVGetInt32(args, 1);
    int32_t alignment = ZVGetInt32(args, 2);
    if (size < 0) {
        ZVError("buffer_create: Illegal size %d", size);
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        ZVError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    int32_t index = CreateBuffer(size, kind, alignment);
    // For an unknown kind CreateBuffer raises the error itself and returns -1, which leaves the
    // preset in place.
    if (index >= 0) SetReal(result, index);
}

// An index without a buffer is ignored silently, so deleting twice raises no error. The use count
// is tested here because FreeIBuffer would refuse with a plain false, which could not tell the
// script why.
void F_BufferDelete(RValue*, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 0));
    if (!buffer) return;
    if (buffer->userCount > 0) {
        ZVError("Cannot delete buffer, it's in use by %d others", buffer->userCount);
        return;
    }
    FreeIBuffer(ZVGetInt32(args, 0));
}

void F_BufferWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    // The value is passed on as it is, not coerced here; Write gets the type along with it.
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->Write(ZVGetInt32(args, 1), &args[2]));
}

void F_BufferRead(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    int status = buffer->Read(ZVGetInt32(args, 1), result);
    if (status >= 0) return;
    // After a failed Read the result may hold a status code in place of a value. Only the
    // past-the-end code is reported; other failures give 0 without a message. Either way the code
    // must be replaced by 0, or the script would take it for data.
    if (RValue_Kind(result) == VALUE_REAL && result->real == BUFFER_READ_PAST_END) {
        ZVError("Attempting to read from outside the buffer, returning 0");
    }
    SetReal(result, 0);
}

void F_BufferPoke(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Poke(ZVGetInt32(args, 1), ZVGetInt32(args, 2), &args[3]);
}

void F_BufferPeek(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The result is undefined from here on, so that is what the script sees when the index is
    // illegal and the error returns.
    RValue_Free(result);
    RValue_SetUndefined(result);
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Peek(ZVGetInt32(args, 1), ZVGetInt32(args, 2), result);
}

void F_BufferSeek(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->Seek(ZVGetInt32(args, 1), ZVGetInt32(args, 2)));
}

// The game is not told whether a save worked; the player reading the console is.
void SaveOrSay(const char* builtin, IBuffer* buffer, const char* name, int32_t offset, int32_t size) {
    // Save fails for a null name as well, hence the fallback to an empty text in the message.
    if (!buffer->Save(name, offset, size))
        MainConsole->Output("%s: unable to write %s; nothing saved\n", builtin, name ? name : "");
}

void F_BufferSave(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    // Size -1 stands for the whole used size: with 100 bytes allocated and 40 used, 40 are
    // written. The result stays 0 whether the save works or not.
    if (IBuffer* buffer = BufferArg(args, 0)) SaveOrSay("buffer_save", buffer, ZVGetString(args, 1), 0, -1);
}

void F_BufferSaveExt(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = BufferArg(args, 0))
        SaveOrSay("buffer_save_ext", buffer, ZVGetString(args, 1), ZVGetInt32(args, 2), ZVGetInt32(args, 3));
}

void F_BufferLoad(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    const char* name = ZVGetString(args, 0);
    // The buffer is filled outside the table and gets a slot only after a successful load, so a
    // missing file uses up no index.
    IBuffer* buffer = new Buffer_Standard();
    if (!buffer->Load(name, 0, -1, 0)) {
        delete buffer;
        MainConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    int32_t index = Publish(buffer);
    if (index >= 0) SetReal(result, index);
}

void F_BufferLoadExt(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // Source offset 0 and count -1 take the whole file; the script chooses just the destination
    // offset. If the file can't be read, Load returns before it touches the buffer, and its false
    // is dropped here without a message.
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Load(ZVGetString(args, 1), 0, -1, ZVGetInt32(args, 2));
}

void F_BufferLoadPartial(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = BufferArg(args, 0)) {
        // The order is source offset, source count, destination offset. As in buffer_load_ext, a
        // failed read leaves the buffer as it was and is not reported.
        buffer->Load(ZVGetString(args, 1), ZVGetInt32(args, 2), ZVGetInt32(args, 3), ZVGetInt32(args, 4));
    }
}

// The buffer index goes to the queue as a plain number and is not looked up here, so BufferArg's
// error is not raised for it. What the queue returns becomes the script's result.
void F_BufferSaveAsync(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    int32_t id = BufferAsync_QueueSave(ZVGetInt32(args, 0), ZVGetString(args, 1), ZVGetInt32(args, 2), ZVGetInt32(args, 3));
    SetReal(result, id);
}

void F_BufferLoadAsync(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    int32_t id = BufferAsync_QueueLoad(ZVGetInt32(args, 0), ZVGetString(args, 1), ZVGetInt32(args, 2), ZVGetInt32(args, 3));
    SetReal(result, id);
}

void F_BufferAsyncGroupBegin(RValue*, CInstance*, CInstance*, int, RValue* args) {
    BufferAsync_GroupBegin(ZVGetString(args, 0));
}

void F_BufferAsyncGroupEnd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1);
    SetReal(result, BufferAsync_GroupEnd());
}

void F_BufferAsyncGroupOption(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    // The option's value is passed as the raw argument, without coercion to a number or text.
    SetReal(result, BufferAsync_GroupOption(ZVGetString(args, 0), &args[1]));
}

// The source is checked first, the destination next and their being the same last, so passing one
// illegal index for both reports an illegal source. The result is 0 in every case, so it tells the
// script nothing about success.
void F_BufferCopy(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    int32_t from = ZVGetInt32(args, 0);
    int32_t to = ZVGetInt32(args, 3);
    IBuffer* source = GetIBuffer(from);
    if (!source) {
        ZVError("Illegal Source Buffer Index %d", from);
        return;
    }
    IBuffer* destination = GetIBuffer(to);
    if (!destination) {
        ZVError("Illegal Destination Buffer Index %d", to);
        return;
    }
    if (from == to) {
        ZVError("Source and Destination buffers can't be the same");
        return;
    }
    source->Copy(ZVGetInt32(args, 1), ZVGetInt32(args, 2), destination, ZVGetInt32(args, 4));
}

void F_BufferExists(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // A slot that is reserved but not yet filled counts as not existing, because GetIBuffer hides
    // the marker.
    SetBool(result, QueriedBuffer(args) != nullptr);
}

void F_BufferGetType(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = QueriedBuffer(args);
    SetReal(result, buffer ? buffer->kind : -1);
}

void F_BufferGetAlignment(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = QueriedBuffer(args);
    SetReal(result, buffer ? buffer->alignment : -1);
}

void F_BufferFill(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = BufferArg(args, 0)) {
        // Fill does not take its arguments in script order: script argument 4 goes second and
        // argument 2 third. Keep this crossing when changing either side. The fill value itself is
        // passed uncoerced.
        buffer->Fill(ZVGetInt32(args, 1), ZVGetInt32(args, 4), ZVGetInt32(args, 2), &args[3], -1, true);
    }
}

void F_BufferGetSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    // This is size, not usedSize. The digests go by size too, while saving, base64 encoding and
    // compressing stop at usedSize, so the two groups can cover different bytes of one buffer.
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->size);
}

void F_BufferTell(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->cursor);
}

void F_BufferResize(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Resize(ZVGetInt32(args, 1));
}

void F_BufferMd5(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // No preset is stored: with an illegal index, or a buffer of size 0, the result is left as the
    // caller passed it.
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->MD5(result, ZVGetInt32(args, 1), ZVGetInt32(args, 2));
}

void F_BufferSha1(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Unlike MD5, SHA1 has no early return for an empty buffer, which therefore gives the digest
    // of zero bytes. Only an illegal index leaves the result alone.
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->SHA1(result, ZVGetInt32(args, 1), ZVGetInt32(args, 2));
}

void F_BufferBase64Encode(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The region is clamped, not rejected. With 10 used bytes, offset 20 and count 4, the offset
    // becomes 9 and the count 1, so the last used byte is encoded.
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Base64Encode(result, ZVGetInt32(args, 1), ZVGetInt32(args, 2));
}

void F_BufferBase64Decode(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    // Decoded into a buffer outside the table, as in buffer_load; text that decodes to nothing
    // costs no slot and gives -1 without a message.
    IBuffer* buffer = new Buffer_Standard();
    if (!buffer->Base64Decode(ZVGetString(args, 0), 0, -1)) {
        delete buffer;
        return;
    }
    int32_t index = Publish(buffer);
    if (index >= 0) SetReal(result, index);
}

void F_BufferBase64DecodeExt(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // Count -1 takes all decoded bytes. If the text has no decodable length, the buffer is left
    // unchanged and the script is not told.
    if (IBuffer* buffer = BufferArg(args, 0)) buffer->Base64Decode(ZVGetString(args, 1), ZVGetInt32(args, 2), -1);
}

void F_BufferSizeof(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The argument is a data type, not a buffer index, so no lookup is made.
    SetReal(result, Buffer_TypeSize(ZVGetInt32(args, 0)));
}

void F_BufferGetAddress(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    RValue_Free(result);
    // The pointer is the buffer's current block, and the script gets no hold on it. It goes stale
    // when the buffer is deleted or takes another block, as Load does when an empty grow buffer
    // adopts the file's block.
    RValue_SetPtr(result, buffer ? buffer->data : nullptr);
}

// Surfaces: the buffer is checked first, then the surface.
IBuffer* SurfaceArgs(const RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return nullptr;
    int32_t surface = ZVGetInt32(args, 1);
    // Asked through the Data_Host table, so the answer comes from whichever function is installed
    // there.
    if (!Data_Host.Surface_Exists(surface)) {
        ZVError("surface does not exist %d", surface);
        return nullptr;
    }
    return buffer;
}

void F_BufferGetSurface(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = SurfaceArgs(args)) buffer->GetSurface(ZVGetInt32(args, 1), ZVGetInt32(args, 3), ZVGetInt32(args, 4));
}

void F_BufferSetSurface(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (IBuffer* buffer = SurfaceArgs(args)) buffer->SetSurface(ZVGetInt32(args, 1), ZVGetInt32(args, 3));
}

// The vertex buffer of a builtin's first argument, checked as the three
// vertex copies check it; false after the report (prefix + what is wrong).
bool VertexSource(const RValue* args, const char* prefix, const char* missing, const char* frozen,
                  const char* empty, VertexBufferBytes* out) {
    char message[160];
    const char* fault = nullptr;
    // This test must come first: the later ones read *out, which is filled by this call. The first
    // fault found is the only one reported.
    if (!Data_Host.VertexBuffer_GetBytes(ZVGetInt32(args, 0), out)) {
        fault = missing;
    } else if (out->frozen || out->data == nullptr) {
        // Missing data is reported with the same text as a frozen buffer.
        fault = frozen;
    } else if (out->vertexCount <= 0 || out->format == -1) {
        // A vertex buffer with vertices but format -1 also gets the text for an empty one.
        fault = empty;
    }
    if (fault == nullptr) return true;
    // snprintf cuts a message that is longer than the array instead of writing past it.
    std::snprintf(message, sizeof message, "%s: %s", prefix, fault);
    Error_ReportRuntime(message, false);
    return false;
}

void VertexReport(const char* prefix, const char* what) {
    char message[160];
    std::snprintf(message, sizeof message, "%s: %s", prefix, what);
    Error_ReportRuntime(message, false);
}

// Bytes of count vertices from first that were really written (the fast
// writers may leave fewer bytes than whole vertices).
int32_t VertexBytes(const VertexBufferBytes& v, int64_t first, int64_t count) {
    // With stride 20 and 50 bytes written, first 1 and count 3 start at byte 20 and ask for 60, of
    // which 30 remain, so 30 is returned. First 3 would start at byte 60, past the end, and gives
    // 0. The products are 64-bit, so large counts do not overflow before they are clamped.
    int64_t from = first * v.stride, bytes = count * v.stride;
    if (from >= int64_t(v.bytesWritten)) return 0;
    if (bytes > int64_t(v.bytesWritten) - from) bytes = int64_t(v.bytesWritten) - from;
    return int32_t(bytes);
}

// Serves both create builtins; ext adds the start and count arguments and their checks. All
// argument checks except the kind come before the buffer is made, so a report from them uses no
// slot, and the result stays at its preset of -1.
void CreateFromVertexBuffer(RValue* result, const RValue* args, bool ext) {
    const char* prefix = ext ? "buffer_create_from_vertex_buffer_ext" : "buffer_create_from_vertex_buffer";
    SetReal(result, -1);
    VertexBufferBytes v;
    if (!VertexSource(args, prefix, "Specified vertex buffer doesn't exist.",
                      "Can't create buffer from frozen vertex buffer.", "Can't create buffer from empty vertex buffer.",
                      &v)) {
        return;
    }
    int32_t alignment = ZVGetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) return VertexReport(prefix, "Illegal alignment size");
    // Without ext the whole vertex buffer is taken, and arguments 3 and 4 are not read, since that
    // builtin is registered with just three.
    int64_t first = 0, count = v.vertexCount;
    if (ext) {
        first = ZVGetInt32(args, 3);
        count = ZVGetInt32(args, 4);
        if (count < 1) return VertexReport(prefix, "Specified number of verts invalid.");
        if (first < 0 || first >= v.vertexCount) return VertexReport(prefix, "Specified start vertex out of range.");
        if (v.stride <= 0) return VertexReport(prefix, "vertex format is invalid.");
        // A count that is too large is cut, whereas a bad start is an error: with 10 vertices,
        // first 7 and count 5 give 3. The difference is at least 1 because first was checked
        // against vertexCount above.
        if (count > v.vertexCount - first) count = v.vertexCount - first;
    }
    // Sized for whole vertices, not for the bytes written, so the new buffer can be larger than
    // what is copied into it. The cap is there because CreateBuffer takes a 32-bit size.
    int64_t size = count * v.stride;
    if (size > INT32_MAX) size = INT32_MAX;
    int32_t index = CreateBuffer(int32_t(size), ZVGetInt32(args, 1), alignment);
    // An unknown kind has already raised CreateBuffer's own error by now; index -1 then gives null
    // here, and a second report follows.
    IBuffer* buffer = GetIBuffer(index);
    if (buffer == nullptr) {
        return VertexReport(prefix, "Error occurred created buffer");
    }
    int32_t bytes = VertexBytes(v, first, count);
    if (bytes > 0) {
        // The copy goes to the start of the new buffer. VertexBytes only ever lowers count times
        // stride, the size asked for above, so this call passes false where the other copies set a
        // flag for grow or empty buffers.
        Buffer_CopyMemoryToBuffer(buffer, v.data, int32_t(v.bytesWritten), int32_t(first * v.stride), bytes, 0,
                                  false, false, false);
    }
    SetReal(result, index);
}

void F_BufferCreateFromVertexBuffer(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CreateFromVertexBuffer(result, args, false);
}

void F_BufferCreateFromVertexBufferExt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CreateFromVertexBuffer(result, args, true);
}

// Copies into an existing buffer, with the source, the vertex range and the destination checked in
// that order. A missing destination is reported in this builtin's own words and not through
// BufferArg.
void F_BufferCopyFromVertexBuffer(RValue*, CInstance*, CInstance*, int, RValue* args) {
    const char* prefix = "buffer_copy_from_vertex_buffer";
    VertexBufferBytes v;
    if (!VertexSource(args, prefix, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                      "Can't copy from empty vertex buffer.", &v)) {
        return;
    }
    int64_t first = ZVGetInt32(args, 1), count = ZVGetInt32(args, 2);
    if (count < 1) return VertexReport(prefix, "Specified number of verts invalid.");
    if (first < 0 || first >= v.vertexCount) return VertexReport(prefix, "Specified start vertex out of range.");
    if (v.stride <= 0) return VertexReport(prefix, "vertex format is invalid.");
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 3));
    if (buffer == nullptr) return VertexReport(prefix, "Illegal Destination Buffer Index");
    // Vertices past the end are dropped without a report, as in the create ext builtin.
    if (count > v.vertexCount - first) count = v.vertexCount - first;
    int32_t bytes = VertexBytes(v, first, count);
    // The range may lie in vertices that are counted but were not written; the destination is then
    // left unchanged, without an error.
    if (bytes <= 0) return;
    // The whole written data is given as the source, with the start as a byte offset: first 2 at
    // stride 20 begins at byte 40. The flags follow the destination's kind in the same way as in
    // Load and Base64Decode.
    Buffer_CopyMemoryToBuffer(buffer, v.data, int32_t(v.bytesWritten), int32_t(first * v.stride), bytes,
                              ZVGetInt32(args, 4), buffer->kind == BUFFER_GROW || buffer->size == 0,
                              buffer->kind == BUFFER_WRAP, false);
}

void F_BufferCompress(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    // Looked up directly and not through BufferArg, because this builtin reports with its own
    // message.
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 0));
    if (!buffer) {
        Error_ReportRuntime("Error in buffer_compress(): Illegal Buffer Index", false);
        return;
    }
    int32_t length = 0;
    // Offset and count are clamped to the used bytes. A buffer with none, or a failure in zlib,
    // returns null, and the script gets -1 with no error raised.
    unsigned char* block = buffer->Compress(ZVGetInt32(args, 1), ZVGetInt32(args, 2), &length);
    PublishBlock(result, block, length);
}

void F_BufferDecompress(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 0));
    if (!buffer) {
        Error_ReportRuntime("Error in buffer_decompress(): Illegal Buffer Index", false);
        return;
    }
    int32_t length = 0;
    // Inflates all used bytes from the start of the buffer, wherever its cursor is. A broken
    // stream is noted on the console by Buffer_Inflate and gives -1; the source buffer is not
    // changed, as the output goes into a block of its own.
    unsigned char* block = buffer->Decompress(&length);
    PublishBlock(result, block, length);
}

}  // namespace

void Buffer_RegisterBuiltins() {
    // Creates the lock before the first builtin is added, so it exists by the time a script can
    // ask for a slot.
    Buffer_InitLock();
    // The handlers ignore the argument count they are given and index args directly. The number
    // here must therefore be greater than the highest index the handler reads: buffer_fill reads
    // args[4] and is registered with 5.
    Function_Add("buffer_create", F_BufferCreate, 3);
    Function_Add("buffer_delete", F_BufferDelete, 1);
    Function_Add("buffer_write", F_BufferWrite, 3);
    Function_Add("buffer_read", F_BufferRead, 2);
    Function_Add("buffer_poke", F_BufferPoke, 4);
    Function_Add("buffer_peek", F_BufferPeek, 3);
    Function_Add("buffer_seek", F_BufferSeek, 3);
    Function_Add("buffer_save", F_BufferSave, 2);
    Function_Add("buffer_save_ext", F_BufferSaveExt, 4);
    Function_Add("buffer_load", F_BufferLoad, 1);
    Function_Add("buffer_load_ext", F_BufferLoadExt, 3);
    Function_Add("buffer_load_partial", F_BufferLoadPartial, 5);
    Function_Add("buffer_save_async", F_BufferSaveAsync, 4);
    Function_Add("buffer_load_async", F_BufferLoadAsync, 4);
    Function_Add("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1);
    Function_Add("buffer_async_group_end", F_BufferAsyncGroupEnd, 0);
    Function_Add("buffer_async_group_option", F_BufferAsyncGroupOption, 2);
    Function_Add("buffer_copy", F_BufferCopy, 5);
    Function_Add("buffer_exists", F_BufferExists, 1);
    Function_Add("buffer_get_type", F_BufferGetType, 1);
    Function_Add("buffer_get_alignment", F_BufferGetAlignment, 1);
    Function_Add("buffer_fill", F_BufferFill, 5);
    Function_Add("buffer_get_size", F_BufferGetSize, 1);
    Function_Add("buffer_tell", F_BufferTell, 1);
    Function_Add("buffer_resize", F_BufferResize, 2);
    Function_Add("buffer_md5", F_BufferMd5, 3);
    Function_Add("buffer_sha1", F_BufferSha1, 3);
    Function_Add("buffer_base64_encode", F_BufferBase64Encode, 3);
    Function_Add("buffer_base64_decode", F_BufferBase64Decode, 1);
    Function_Add("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3);
    Function_Add("buffer_sizeof", F_BufferSizeof, 1);
    Function_Add("buffer_get_address", F_BufferGetAddress, 1);
    Function_Add("buffer_get_surface", F_BufferGetSurface, 5);
    Function_Add("buffer_set_surface", F_BufferSetSurface, 5);
    Function_Add("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3);
    Function_Add("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5);
    Function_Add("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5);
    Function_Add("buffer_compress", F_BufferCompress, 3);
    Function_Add("buffer_decompress", F_BufferDecompress, 1);
}

void Buffer_RegisterFunctions() { Buffer_RegisterBuiltins(); }

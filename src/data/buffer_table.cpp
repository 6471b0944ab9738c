// The buffer table: numbered slots holding buffers. Only reserving a slot and
// growing the table take "Buffer_Alloc"; everything else runs on the main thread.
#include <cstring>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "script/script.h"

namespace {

// A null entry is a free slot, the reserved marker is a slot being filled, and any other pointer
// is a live buffer. The position in the array is the buffer index that the functions below take
// and return.
IBuffer** g_slots = nullptr;
int32_t g_count = 0;

// A slot being filled holds this marker; it is never handed out as a buffer.
Buffer_Standard* ReservedMarker() {
    // Compared by address only; its contents are not used in this table.
    static Buffer_Standard marker;
    return &marker;
}

// Made on first use (a native caller may create a buffer before the builtins
// register) and never destroyed.
Mutex* AllocLock() {
    static Mutex* lock = new Mutex("Buffer_Alloc");
    return lock;
}

}  // namespace

void Buffer_InitLock() { AllocLock(); }

// Free, reserved and out-of-range indices all give null, so a caller needs just one check.
IBuffer* GetIBuffer(int32_t index) {
    if (index < 0 || index >= g_count) return nullptr;
    IBuffer* buffer = g_slots[index];
    return buffer == ReservedMarker() ? nullptr : buffer;
}

// Takes the lowest free slot and marks it reserved before the lock is dropped, so that no second
// caller gets the same index. The caller must follow with Buffer_FillSlot or Buffer_ReleaseSlot,
// or the slot stays taken.
int32_t Buffer_AllocSlot() {
    MutexLock hold(AllocLock());
    for (int32_t i = 0; i < g_count; ++i) {
        if (!g_slots[i]) {
            g_slots[i] = ReservedMarker();
            return i;
        }
    }
    // An empty table gets 32 slots; a full one of 32 becomes 64, and the new reservation is index
    // 32, the old count.
    int32_t grown = g_count == 0 ? 32 : g_count * 2;
    if (g_count > INT32_MAX / 2) return -1;
    void* block = MemoryManager::ReAlloc(g_slots, static_cast<uint64_t>(grown) * sizeof(IBuffer*), __FILE__, __LINE__);
    if (!block) return -1;
    g_slots = static_cast<IBuffer**>(block);
    // The added entries must be null, as the search above and GetIBuffer take anything else for a
    // used slot.
    for (int32_t i = g_count; i < grown; ++i) g_slots[i] = nullptr;
    int32_t index = g_count;
    g_count = grown;
    g_slots[index] = ReservedMarker();
    return index;
}

void Buffer_FillSlot(int32_t index, IBuffer* buffer) {
    if (index >= 0 && index < g_count) g_slots[index] = buffer;
}

void Buffer_ReleaseSlot(int32_t index) {
    // Only a reservation is undone. A slot that already holds a buffer keeps it, as clearing the
    // pointer would leak the object.
    if (index >= 0 && index < g_count && g_slots[index] == ReservedMarker()) g_slots[index] = nullptr;
}

int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignment) {
    int32_t index = Buffer_AllocSlot();
    if (index < 0) return -1;
    IBuffer* buffer = nullptr;
    switch (kind) {
    case BUFFER_FIXED:
    case BUFFER_GROW:
    case BUFFER_WRAP:
    case BUFFER_VBUFFER: buffer = new Buffer_Standard(size, kind, alignment); break;
    case BUFFER_FAST: buffer = new Buffer_Fast(size, kind, alignment); break;
    default:
        // The slot is given back before the error is raised, so it is free again whether or not
        // ZVError returns.
        Buffer_ReleaseSlot(index);
        ZVError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        return -1;
    }
    Buffer_FillSlot(index, buffer);
    return index;
}

// On -1 no buffer was made and the caller still has to free the block, even when owns is true.
int32_t CreateBufferFromMemory(void* data, int32_t size, bool owns) {
    int32_t index = Buffer_AllocSlot();
    if (index < 0) return -1;
    IBuffer* buffer = new Buffer_Standard(data, size, BUFFER_FIXED, 1, owns);
    // Saving, base64 encoding and compressing clamp to usedSize, so the whole block has to count
    // as used.
    buffer->usedSize = buffer->size;
    Buffer_FillSlot(index, buffer);
    return index;
}

bool FreeIBuffer(int32_t index) {
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer || buffer->userCount > 0) return false;
    // The slot is emptied before the delete, so the index no longer finds the buffer while it is
    // being destroyed.
    g_slots[index] = nullptr;
    delete buffer;
    return true;
}

// Unlike FreeIBuffer this ignores userCount. Reserved slots are emptied without a delete, since
// the marker is a static object, and the table keeps its length.
void FreeAllBuffers() {
    for (int32_t i = 0; i < g_count; ++i) {
        IBuffer* buffer = g_slots[i];
        g_slots[i] = nullptr;
        if (buffer && buffer != ReservedMarker()) delete buffer;
    }
}

int32_t Buffer_Count() {
    int32_t used = 0;
    // Reserved slots are counted too.
    for (int32_t i = 0; i < g_count; ++i) used += g_slots[i] ? 1 : 0;
    return used;
}

int32_t Buffer_TableCount() { return g_count; }

// The count the "ResourceCounts" debug command prints.
int Buffer_CountUsed() { return Buffer_Count(); }

// The lowest index wins when several buffers match.
IBuffer* Buffer_FindByData(const void* address) {
    for (int32_t i = 0; i < g_count; ++i) {
        IBuffer* buffer = GetIBuffer(i);
        if (buffer && buffer->data == address) return buffer;
    }
    return nullptr;
}

int Buffer_WriteRawByIndex(int32_t index, const void* bytes, int32_t count) {
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) {
        ZVError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->WriteRaw(BUFFER_U8, bytes, count);
}

int Buffer_WriteByIndex(int32_t index, int32_t type, const RValue* value) {
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) {
        ZVError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}

#include "script/value.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "script/array.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/string_positions.h"
#include "script/variable_names.h"
#include "script/collector.h"

namespace {

const char kValueTag[] = "Files/Code/Code_Main";
const char kTextTag[] = "Files/Code/VM_Exec";

// Made on first use and never destroyed: values are released from static
// destructors and from the collector's thread until the process ends.
std::atomic<Mutex*> g_refCountLock{nullptr};

Mutex* RefCountLock() {
    Mutex* lock = g_refCountLock.load(std::memory_order_acquire);
    if (lock) return lock;
    Mutex* made = new Mutex("MemoryManagerMutex");
    Mutex* expected = nullptr;
    if (!g_refCountLock.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete made;
        return expected;
    }
    return made;
}

// True when releasing a value that holds record would free the storage of
// value: it is an element of record, or of a nested record freed with it
// (one that nothing else holds). A record with other holders is not freed.
bool ReleaseFreesValue(const RefArray* record, const RValue* value) {
    std::vector<const RefArray*> pending;
    if (record) pending.push_back(record);
    while (!pending.empty()) {
        const RefArray* r = pending.back();
        pending.pop_back();
        if (r->refCount.load(std::memory_order_relaxed) != 1) continue;
        for (int32_t i = 0; i < r->rowCount; ++i) {
            const RefArrayRow* row = &r->rows[i];
            if (!row->elements || row->length <= 0) continue;
            if (value >= row->elements && value < row->elements + row->length) return true;
            for (int32_t c = 0; c < row->length; ++c) {
                const RValue* element = &row->elements[c];
                if (RValue_Kind(element) == VALUE_ARRAY && element->arr) pending.push_back(element->arr);
            }
        }
    }
    return false;
}

}  // namespace

void MemoryManagerMutex_Lock() { RefCountLock()->Lock(); }
void MemoryManagerMutex_Unlock() { RefCountLock()->Unlock(); }
void MemoryManagerMutex_Init() { RefCountLock(); }

void* ZVAlloc(size_t size) { return MemoryManager::Alloc(size, kValueTag, __LINE__, false); }

void* ZVReAlloc(void* block, size_t size) { return MemoryManager::ReAlloc(block, size, kValueTag, __LINE__); }

void ZVFree(void* block) {
    if (block) MemoryManager::Free(block);
}

// ---------------------------------------------------------------- strings

RefString* RefString_Create(const char* text, int32_t length) {
    RefString* record = new RefString;
    record->refCount.store(1, std::memory_order_relaxed);
    record->text = nullptr;
    record->length = 0;
    if (text) {
        size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
        record->text = MemoryManager_CopyRange(text, n);
        if (record->text) record->length = static_cast<int32_t>(n);
    }
    return record;
}

void RefString_Release(RefString* record) {
    if (!record) return;
    MemoryManagerMutex_Lock();
    if (record->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        StringPositions_Forget(record);
        ZVFree(record->text);
        delete record;
    }
    MemoryManagerMutex_Unlock();
}

void RValue_InitString(RValue* value, const char* text) {
    value->str = RefString_Create(text);
    value->kind = VALUE_STRING;
}

void ZVCreateString(RValue* value, const char* text) {
    RefString* record = RefString_Create(text);
    if (RValue_KindNeedsRelease(value->kind)) RValue_Free(value);
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void RValue_SetRefString(RValue* value, RefString* record) {
    RefString_AddRef(record);  // before the release: the value may hold the same record
    if (RValue_KindNeedsRelease(value->kind)) RValue_Free(value);
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

char* ZVStrDup(const char* text) { return MemoryManager_CopyText(text); }

char* ZVStrConcat(const char* first, const char* second) {
    if (!first) return ZVStrDup(second);
    if (!second) return ZVStrDup(first);
    size_t a = strlen(first), b = strlen(second);
    char* joined = static_cast<char*>(MemoryManager::Alloc(a + b + 1, kTextTag, __LINE__, false));
    if (!joined) return nullptr;
    memcpy(joined, first, a);
    memcpy(joined + a, second, b + 1);
    return joined;
}

size_t ZVStrNLen(const char* block, size_t n) {
    const void* nul = memchr(block, 0, n);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - block) : n;
}

// ---------------------------------------------------------------- release and copy

void RValue_Free(RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_STRING:
        RefString_Release(value->str);
        value->str = nullptr;
        break;
    case VALUE_ARRAY:
        RefArray_Release(value->arr, value);
        value->arr = nullptr;
        break;
    case VALUE_PTR:
        if ((value->flags & RVALUE_FLAG_OWNED) && value->ptr) {
            COwnedObject* owned = static_cast<COwnedObject*>(value->ptr);
            value->ptr = nullptr;  // deleted exactly once, even if released again
            delete owned;
        }
        break;
    default:
        break;
    }
}

void RValue_Copy(RValue* destination, const RValue* source) {
    destination->kind = source->kind;
    destination->flags = source->flags;
    switch (RValue_Kind(source)) {
    case VALUE_PTR:
        // Only one value may own the pointed object, or releasing both would
        // delete it twice: the copy shares the pointer without owning it.
        destination->flags &= ~RVALUE_FLAG_OWNED;
        destination->i64 = source->i64;
        break;
    case VALUE_REAL:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_ITERATOR:
        destination->i64 = source->i64;
        break;
    case VALUE_INT32:
        destination->i32 = source->i32;
        break;
    case VALUE_STRING:
        destination->str = source->str;
        RefString_AddRef(source->str);
        break;
    case VALUE_ARRAY:
        destination->arr = source->arr;
        if (source->arr) {
            RefArray_AddRef(source->arr);
            RefArray_ClaimOwner(source->arr, source);
        }
        break;
    case VALUE_OBJECT:
        destination->obj = source->obj;
        if (source->obj) GC_WriteBarrier(GC_TopRoot(), source->obj);
        break;
    default:
        // Kinds without a payload of their own (undefined, null, unset, ...)
        // still carry the source's bits, so no reader meets uninitialised memory.
        destination->i64 = source->i64;
        break;
    }
}

void RValue_Assign(RValue* destination, const RValue* source) {
    if (destination == source) return;
    // Take the new reference first: the source may live inside (or share the
    // record of) what the destination is about to release.
    RValue copy;
    RValue_Copy(&copy, source);
    RefArray* stored = (RValue_Kind(&copy) == VALUE_ARRAY) ? copy.arr : nullptr;
    // The source may live inside what the release below frees (a = a[0]);
    // it can then own nothing afterwards.
    const bool sourceFreed = stored && RValue_Kind(destination) == VALUE_ARRAY &&
                             ReleaseFreesValue(destination->arr, source);
    if (RValue_KindNeedsRelease(destination->kind)) RValue_Free(destination);
    // Releasing the destination may have cleared the owner link of the record
    // being stored; the source then becomes its owner, as a copy made after
    // the release would have made it, or the destination when the source
    // was freed with it.
    if (stored) RefArray_ClaimOwner(stored, sourceFreed ? destination : source);
    *destination = copy;
}

const char* RValue_KindName(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_VEC3: return "vec3";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT:
        // A null object cannot be asked for its kind: it reads as a plain object.
        return (value->obj && ZVObject_Kind(value->obj) == 3) ? "method" : "object";
    case VALUE_INT32: return "int32";
    case VALUE_VEC4: return "vec4";
    case VALUE_VEC44: return "vec44";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------- objects and grids

void RValue_NewObject(RValue* value) {
    value->obj = ZVObjectBase_Alloc(static_cast<uint32_t>(Variable_InstanceSlotCount()), VALUE_UNSET, false);
    value->kind = VALUE_OBJECT;
}

void RValue_NewScriptRef(RValue* value) {
    value->obj = CScriptRef_New(static_cast<uint32_t>(Variable_InstanceSlotCount()), VALUE_UNSET);
    value->kind = VALUE_OBJECT;
}

void Grid_SetCell(ZVValueGrid* grid, int32_t x, int32_t y, const RValue* value) {
    RValue* cell = &grid->cells[static_cast<int64_t>(x) + static_cast<int64_t>(y) * grid->width];
    RValue_Assign(cell, value);
}

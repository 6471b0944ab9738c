// The script value: a 16-byte tagged value that every part of the runtime
// passes by pointer. Numbers, bools, integers and raw pointers live inline;
// strings and arrays are shared, reference-counted records; objects are
// garbage-collected and never owned by a value.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class ZVObjectBase;
struct RefArray;

// Kinds live in the low 24 bits of the kind word; the high 8 bits carry no
// kind and every kind test masks them off.
enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0xffffff,  // never assigned
};

constexpr uint32_t KIND_MASK = 0x00ffffff;

// Flags word. Bits 0-2 are the property attributes of a value held in an
// object slot; bit 3 says that a ptr value owns what it points at.
constexpr uint32_t RVALUE_FLAG_ENUMERABLE = 1;
constexpr uint32_t RVALUE_FLAG_CONFIGURABLE = 2;
constexpr uint32_t RVALUE_FLAG_WRITABLE = 4;
constexpr uint32_t RVALUE_FLAG_OWNED = 8;

// Reference-counted string record: 16 bytes from the general heap; the text is
// a memory-manager block owned by the record and never changes once made.
// The count is atomic: the main thread raises counts without the lock while
// the collector's thread lowers them.
struct RefString {
    char* text;                     // NUL-terminated UTF-8, may be null
    std::atomic<int32_t> refCount;  // starts at 1
    int32_t length;                 // bytes without the NUL
};
static_assert(sizeof(RefString) == 16, "RefString is 16 bytes");

struct RValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        void* ptr;
        RefString* str;
        RefArray* arr;
        ZVObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue is 16 bytes");

// A value that a ptr value owns (flags bit 3) is deleted through this base.
class COwnedObject {
public:
    virtual ~COwnedObject() = default;
};

inline uint32_t RValue_Kind(const RValue* v) { return v->kind & KIND_MASK; }

// Kinds 1 to 4 need releasing; 0 and the unset kind do not.
inline bool RValue_KindNeedsRelease(uint32_t kindWord) { return ((kindWord - 1) & 0xfffffc) == 0; }

// Simple makers. They write the whole value and release nothing: use them on
// fresh storage or after RValue_Free.
inline void RValue_SetUndefined(RValue* v) { v->i64 = 0; v->flags = 0; v->kind = VALUE_UNDEFINED; }
inline void RValue_SetUnset(RValue* v) { v->i64 = 0; v->flags = 0; v->kind = VALUE_UNSET; }
inline void RValue_SetReal(RValue* v, double d) { v->real = d; v->flags = 0; v->kind = VALUE_REAL; }
inline void RValue_SetBool(RValue* v, bool b) { v->real = b ? 1.0 : 0.0; v->flags = 0; v->kind = VALUE_BOOL; }
inline void RValue_SetInt32(RValue* v, int32_t n) { v->i64 = 0; v->i32 = n; v->flags = 0; v->kind = VALUE_INT32; }
inline void RValue_SetInt64(RValue* v, int64_t n) { v->i64 = n; v->flags = 0; v->kind = VALUE_INT64; }
inline void RValue_SetPtr(RValue* v, void* p, bool owned = false) {
    v->ptr = p; v->flags = owned ? RVALUE_FLAG_OWNED : 0; v->kind = VALUE_PTR;
}
inline void RValue_SetObject(RValue* v, ZVObjectBase* o) { v->obj = o; v->flags = 0; v->kind = VALUE_OBJECT; }
inline void RValue_SetNull(RValue* v) { v->i64 = 0; v->flags = 0; v->kind = VALUE_NULL; }

// Releases the payload by kind (string and array references, an owned
// pointer). The kind word is left alone: callers set the value undefined
// before storing anything new.
void RValue_Free(RValue* value);
// Copies source into destination, treated as raw storage (nothing in it is
// released): string and array counts rise, an array without an owner takes
// the source as owner, an object passes the write barrier.
void RValue_Copy(RValue* destination, const RValue* source);
// The assignment every part uses: release the old payload, leave the value
// undefined, then copy the source in. Safe when source lives inside what the
// destination releases (or is the destination itself).
void RValue_Assign(RValue* destination, const RValue* source);

// "number", "string", ..., "method" for an object that is a script reference,
// "unknown" for any other kind word (the unset kind included).
const char* RValue_KindName(const RValue* value);

// String values.
// A new record (count 1) holding a copy of text (null gives a null text of
// length 0); old content not released, flags untouched. For fresh values.
void RValue_InitString(RValue* value, const char* text);
// As RValue_InitString after releasing the old content; flags become 0.
void ZVCreateString(RValue* value, const char* text);
// Releases the old content and shares the record (its count rises).
void RValue_SetRefString(RValue* value, RefString* record);
// Lowers the count under the reference-count lock; frees text and record at 0.
void RefString_Release(RefString* record);
// A record with count 1 holding a copy of text (length bytes, or strlen when
// length is negative). Null text gives a null text of length 0.
RefString* RefString_Create(const char* text, int32_t length = -1);
inline void RefString_AddRef(RefString* record) {
    if (record) record->refCount.fetch_add(1, std::memory_order_relaxed);
}

// Tracked text helpers.
char* ZVStrDup(const char* text);
char* ZVStrConcat(const char* first, const char* second);
size_t ZVStrNLen(const char* block, size_t n);

// Object values (objects come from the script-object layer).
void RValue_NewObject(RValue* value);
void RValue_NewScriptRef(RValue* value);

// A block of width x height values, row after row, as the grid data
// structure holds it.
struct ZVValueGrid {
    RValue* cells;
    int32_t width;
    int32_t height;
};
// Stores a copy of value into cell x + y * width, releasing the old value.
// No bounds check: the grid builtins check x and y first.
void Grid_SetCell(ZVValueGrid* grid, int32_t x, int32_t y, const RValue* value);

// Allocation routines of the value code.
void* ZVAlloc(size_t size);
// Grows only; the new space is cleared; the block may move.
void* ZVReAlloc(void* block, size_t size);
void ZVFree(void* block);

// The reference-count lock: a recursive lock named "MemoryManagerMutex",
// distinct from the allocator's own lock of that name. Every decrease of a
// string or array count, and the freeing that follows, runs under it.
void MemoryManagerMutex_Init();
void MemoryManagerMutex_Lock();
void MemoryManagerMutex_Unlock();

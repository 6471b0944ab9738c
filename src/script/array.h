// Script arrays: a reference-counted record of rows of values, addressed by
// one signed 32-bit flat index (row i / 32000, column i % 32000), shared by
// reference and copied on the first write through a value that does not own
// a shared record.
#pragma once
#include <atomic>
#include <cstdint>

#include "script/value.h"

constexpr int32_t ARRAY_ROW_SPAN = 32000;
// The flat index that means "no index": the access is to the value itself.
constexpr int32_t ARRAY_NO_INDEX = INT32_MIN;

struct RefArrayRow {
    int32_t length;     // number of elements
    int32_t capacity;   // elements the block holds when the array code sized it; 0: unknown
    RValue* elements;   // length values, or null
};
static_assert(sizeof(RefArrayRow) == 16, "RefArrayRow is 16 bytes");

// 32 bytes, allocated cleared from the memory manager. The count and the
// owner are atomic: the collector's thread releases values (lowering counts
// and clearing owner links) while the main thread copies them.
struct RefArray {
    std::atomic<int32_t> refCount;  // starts at 1
    RefArrayRow* rows;              // rowCount rows
    std::atomic<RValue*> owner;     // the value written in place; null when none
    int32_t visitStamp;             // cycle guard of the text conversion
    int32_t rowCount;
};
static_assert(sizeof(RefArray) == 32, "RefArray is 32 bytes");

// The process-wide out-of-range report of array access. Raised by a failed
// indexed read or a rejected write; stays raised until a caller clears it.
struct ArrayIndexErrorRecord {
    bool raised;
    int32_t row;
    int32_t column;
    int32_t rowCount;   // 0 when the value was not an array
    int32_t rowLength;  // -1 when the row does not exist
};
extern ArrayIndexErrorRecord ArrayIndexError;
void ArrayIndexError_Clear();

// A new cleared record with count 1 and the given owner; no rows.
RefArray* RefArray_Create(RValue* owner);
// A copy of the record (count 1, the given owner) sharing strings and nested
// arrays; the source loses the reference the writing value held.
RefArray* RefArray_Copy(RefArray* record, RValue* owner);
// Drops one reference held by value (the owner link is cleared when value is
// the owner); the last reference frees the record and everything in it.
// Runs under the reference-count lock.
void RefArray_Release(RefArray* record, const RValue* value);
inline void RefArray_AddRef(RefArray* record) {
    if (record) record->refCount.fetch_add(1, std::memory_order_relaxed);
}
// Makes value the record's owner when it has none.
inline void RefArray_ClaimOwner(RefArray* record, const RValue* value) {
    // Most reads find an owner already: a plain load spares them the locked
    // exchange, which would fail and change nothing.
    if (record->owner.load(std::memory_order_relaxed)) return;
    RValue* none = nullptr;
    record->owner.compare_exchange_strong(none, const_cast<RValue*>(value), std::memory_order_relaxed);
}

// Reads source (the whole value, or one element of an array) into target.
// False, with ArrayIndexError raised and target the number 0, when the
// element does not exist.
bool RValue_GetIndexed(RValue* target, RValue* source, int32_t index);
// Stores a copy of source at index of an array value, growing rows exactly.
// A negative row or column raises ArrayIndexError and stores nothing (false).
bool Array_SetValue(RValue* arrayValue, const RValue* source, int32_t index);
// The assignment of variables and the interpreter: with an index, makes the
// target an array (copying a shared record it does not own) and stores.
void RValue_AssignIndexed(RValue* target, const RValue* source, int32_t index);
// The element's address, or null (no report) when it does not exist.
RValue* Array_GetElement(RValue* value, int32_t index);
// A writable element, creating the array, copying a shared record and growing
// as needed; null for a negative row or column.
RValue* Array_GetElementForWrite(RValue* value, int32_t index);

// Forms the flat index of [row, column]. A negative part, a column of 32000
// or more, or a row whose index does not fit 32 bits is refused: it would
// alias another row. A refusal raises ArrayIndexError with the row, the
// column and the array's sizes and returns false.
bool Array_Index2D(const RValue* arrayValue, int32_t row, int32_t column, int32_t* flatIndex);

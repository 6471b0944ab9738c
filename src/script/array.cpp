#include "script/array.h"
#include "script/script.h"

#include <cstring>
#include <new>

#include "foundation/memory_manager.h"

ArrayIndexErrorRecord ArrayIndexError = {false, 0, 0, 0, -1};

void ArrayIndexError_Clear() { ArrayIndexError = {false, 0, 0, 0, -1}; }

namespace {

const char kArrayTag[] = "Files/Code/Code_Main";

inline bool IsArray(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY; }

// Truncating division, so a negative index gives a zero or negative row and column.
inline void SplitIndex(int32_t index, int32_t* row, int32_t* column) {
    *row = index / ARRAY_ROW_SPAN;
    *column = index % ARRAY_ROW_SPAN;
}

int32_t RowLengthOrMissing(const RefArray* record, int32_t row) {
    if (!record || row < 0 || row >= record->rowCount) return -1;
    return record->rows[row].length;
}

void RaiseIndexError(const RefArray* record, int32_t row, int32_t column) {
    ArrayIndexError.raised = true;
    ArrayIndexError.row = row;
    ArrayIndexError.column = column;
    ArrayIndexError.rowCount = record ? record->rowCount : 0;
    ArrayIndexError.rowLength = RowLengthOrMissing(record, row);
}

// Rows and the row table grow to exactly the written position plus one, and
// the new space reads as the number 0 (zero-filled). The block underneath is
// asked for at the next power of two: the allocator hands back the same block
// while it is large enough, so appending one element at a time does not copy
// the whole row each time. Only the exact length is ever visible.
size_t BlockCount(int32_t count, int32_t limit) {
    size_t n = 1;
    while (n < static_cast<size_t>(count)) n <<= 1;
    if (count <= limit && n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
    return n;
}

bool GrowRowTable(RefArray* record, int32_t rowCount) {
    size_t oldBytes = static_cast<size_t>(record->rowCount) * sizeof(RefArrayRow);
    size_t newBytes = static_cast<size_t>(rowCount) * sizeof(RefArrayRow);
    size_t blockBytes = BlockCount(rowCount, INT32_MAX) * sizeof(RefArrayRow);
    void* rows = MemoryManager::ReAlloc(record->rows, blockBytes, kArrayTag, __LINE__);
    if (!rows) return false;
    memset(static_cast<char*>(rows) + oldBytes, 0, newBytes - oldBytes);
    record->rows = static_cast<RefArrayRow*>(rows);
    record->rowCount = rowCount;
    return true;
}

bool GrowRow(RefArrayRow* row, int32_t length) {
    size_t oldBytes = static_cast<size_t>(row->length) * sizeof(RValue);
    size_t newBytes = static_cast<size_t>(length) * sizeof(RValue);
    // A block this code sized and that still has room takes the new length
    // without a trip through the allocator (and its lock): appending one
    // element at a time asks for a block only when the length doubles.
    if (row->elements && row->capacity >= length) {
        memset(reinterpret_cast<char*>(row->elements) + oldBytes, 0, newBytes - oldBytes);
        row->length = length;
        return true;
    }
    const size_t blocks = BlockCount(length, ARRAY_ROW_SPAN);
    void* elements = MemoryManager::ReAlloc(row->elements, blocks * sizeof(RValue), kArrayTag, __LINE__);
    if (!elements) return false;
    memset(static_cast<char*>(elements) + oldBytes, 0, newBytes - oldBytes);
    row->elements = static_cast<RValue*>(elements);
    row->capacity = static_cast<int32_t>(blocks);
    row->length = length;
    return true;
}

RValue* FindElement(RefArray* record, int32_t row, int32_t column) {
    if (!record || row < 0 || row >= record->rowCount || column < 0) return nullptr;
    RefArrayRow* r = &record->rows[row];
    if (column >= r->length || !r->elements) return nullptr;
    return &r->elements[column];
}

// Makes value an array holding a new record owned by it.
void MakeArray(RValue* value) {
    if (RValue_KindNeedsRelease(value->kind)) RValue_Free(value);
    value->flags = 0;
    value->kind = VALUE_ARRAY;
    value->arr = RefArray_Create(value);
}

// Copy-on-write: a value that neither owns nor alone holds its record gets
// its own copy before writing; a sole holder claims an ownerless record.
void PrepareForWrite(RValue* value) {
    if (!IsArray(value)) {
        MakeArray(value);
        return;
    }
    RefArray* record = value->arr;
    if (!record) {
        value->arr = RefArray_Create(value);
        return;
    }
    if (record->owner.load(std::memory_order_relaxed) != value &&
        record->refCount.load(std::memory_order_relaxed) != 1) {
        value->arr = RefArray_Copy(record, value);
    }
    RefArray_ClaimOwner(value->arr, value);
}

}  // namespace

RefArray* RefArray_Create(RValue* owner) {
    void* block = MemoryManager::Alloc(sizeof(RefArray), kArrayTag, __LINE__, true);
    if (!block) return nullptr;
    RefArray* record = static_cast<RefArray*>(block);
    new (&record->refCount) std::atomic<int32_t>(1);
    new (&record->owner) std::atomic<RValue*>(owner);
    record->rows = nullptr;
    record->visitStamp = 0;
    record->rowCount = 0;
    return record;
}

RefArray* RefArray_Copy(RefArray* record, RValue* owner) {
    if (!record) return nullptr;
    RefArray* copy = RefArray_Create(owner);
    if (!copy) return record;  // out of memory: keep writing through the shared record
    if (record->rowCount > 0) {
        size_t bytes = static_cast<size_t>(record->rowCount) * sizeof(RefArrayRow);
        copy->rows = static_cast<RefArrayRow*>(MemoryManager::Alloc(bytes, kArrayTag, __LINE__, true));
        if (copy->rows) copy->rowCount = record->rowCount;
    }
    for (int32_t r = 0; r < copy->rowCount; ++r) {
        const RefArrayRow* from = &record->rows[r];
        RefArrayRow* to = &copy->rows[r];
        to->length = 0;
        to->capacity = 0;
        to->elements = nullptr;
        if (from->length <= 0 || !from->elements) continue;
        size_t bytes = static_cast<size_t>(from->length) * sizeof(RValue);
        to->elements = static_cast<RValue*>(MemoryManager::Alloc(bytes, kArrayTag, __LINE__, false));
        if (!to->elements) continue;
        to->length = from->length;
        for (int32_t c = 0; c < from->length; ++c) RValue_Copy(&to->elements[c], &from->elements[c]);
    }
    // The copy replaces the writer's reference. Dropping it goes through the
    // release path: if the collector's thread let go of the other holder
    // meanwhile, this was the last reference and the record must be freed.
    RefArray_Release(record, nullptr);
    return copy;
}

void RefArray_Release(RefArray* record, const RValue* value) {
    if (!record) return;
    MemoryManagerMutex_Lock();
    int32_t old = record->refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (value) {
        RValue* expected = const_cast<RValue*>(value);
        record->owner.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
    }
    if (old == 1) {
        for (int32_t r = 0; r < record->rowCount; ++r) {
            RefArrayRow* row = &record->rows[r];
            for (int32_t c = 0; c < row->length && row->elements; ++c) {
                RValue* element = &row->elements[c];
                if (RValue_KindNeedsRelease(element->kind)) RValue_Free(element);
                RValue_SetUndefined(element);
            }
            ZVFree(row->elements);
            row->elements = nullptr;
            row->capacity = 0;
        }
        ZVFree(record->rows);
        record->rows = nullptr;
        ZVFree(record);
    }
    MemoryManagerMutex_Unlock();
}

bool RValue_GetIndexed(RValue* target, RValue* source, int32_t index) {
    if (!IsArray(source)) {
        if (index != ARRAY_NO_INDEX) ZVError("trying to index a variable which is not an array");
        RValue_Assign(target, source);
        return true;
    }
    RefArray* record = source->arr;
    if (record) RefArray_ClaimOwner(record, source);
    if (index == ARRAY_NO_INDEX) {
        RValue_Assign(target, source);
        return true;
    }
    int32_t row, column;
    SplitIndex(index, &row, &column);
    if (RValue* element = FindElement(record, row, column)) {
        RValue_Assign(target, element);
        return true;
    }
    RaiseIndexError(record, row, column);
    if (RValue_KindNeedsRelease(target->kind)) RValue_Free(target);
    RValue_SetReal(target, 0.0);
    return false;
}

bool Array_SetValue(RValue* arrayValue, const RValue* source, int32_t index) {
    if (!IsArray(arrayValue) || !arrayValue->arr) return false;
    RefArray* record = arrayValue->arr;
    int32_t row, column;
    SplitIndex(index, &row, &column);
    // A negative index above -32000 has row 0 and so may create row 0 here.
    if (row >= record->rowCount && !GrowRowTable(record, row + 1)) return false;
    if (row < 0 || column < 0) {
        RaiseIndexError(record, row, column);
        return false;
    }
    RefArrayRow* r = &record->rows[row];
    if (column >= r->length) {
        // The source may be an element of this very row, which growth can move.
        const RValue* oldBlock = r->elements;
        bool inRow = oldBlock && source >= oldBlock && source < oldBlock + r->length;
        ptrdiff_t offset = inRow ? source - oldBlock : 0;
        if (!GrowRow(r, column + 1)) return false;
        if (inRow) source = r->elements + offset;
    }
    RValue_Assign(&r->elements[column], source);
    return true;
}

void RValue_AssignIndexed(RValue* target, const RValue* source, int32_t index) {
    if (index == ARRAY_NO_INDEX) {
        if (IsArray(source) && source->arr) RefArray_ClaimOwner(source->arr, source);
        RValue_Assign(target, source);
        return;
    }
    PrepareForWrite(target);
    Array_SetValue(target, source, index);
}

RValue* Array_GetElement(RValue* value, int32_t index) {
    if (RValue_Kind(value) == VALUE_UNSET) {
        ZVError("ARRAY argument is unset");
        return nullptr;
    }
    if (!IsArray(value)) return nullptr;
    int32_t row, column;
    SplitIndex(index, &row, &column);
    return FindElement(value->arr, row, column);
}

RValue* Array_GetElementForWrite(RValue* value, int32_t index) {
    PrepareForWrite(value);
    RefArray* record = value->arr;
    if (!record) return nullptr;
    int32_t row, column;
    SplitIndex(index, &row, &column);
    if (row >= record->rowCount && !GrowRowTable(record, row + 1)) return nullptr;
    if (row < 0 || column < 0) return nullptr;
    RefArrayRow* r = &record->rows[row];
    if (column >= r->length && !GrowRow(r, column + 1)) return nullptr;
    return &r->elements[column];
}

bool Array_Index2D(const RValue* arrayValue, int32_t row, int32_t column, int32_t* flatIndex) {
    bool fits = row >= 0 && column >= 0 && column < ARRAY_ROW_SPAN &&
                row <= (INT32_MAX - column) / ARRAY_ROW_SPAN;
    if (!fits) {
        RaiseIndexError(IsArray(arrayValue) ? arrayValue->arr : nullptr, row, column);
        return false;
    }
    *flatIndex = row * ARRAY_ROW_SPAN + column;
    return true;
}

#include "script/builtins/builtins_type.h"

#include <cmath>
#include <cstdint>

#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/math_epsilon.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

inline void SetBool(RValue* result, bool b) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetBool(result, b);
}

// The array tests compare the whole kind word: high bits make it no array.
inline bool IsArrayWord(const RValue* v) { return v->kind == VALUE_ARRAY; }

// ---------------------------------------------------------------- type tests

// The whole 32-bit kind word is compared, high bits included.
inline void KindTest(RValue* result, int argc, const RValue* args, uint32_t kind) {
    SetReal(result, argc >= 1 && args[0].kind == kind ? 1.0 : 0.0);
}

void F_IsBool(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { KindTest(result, argc, args, VALUE_BOOL); }
void F_IsReal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { KindTest(result, argc, args, VALUE_REAL); }
void F_IsString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KindTest(result, argc, args, VALUE_STRING);
}
void F_IsArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KindTest(result, argc, args, VALUE_ARRAY);
}
void F_IsUndefined(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KindTest(result, argc, args, VALUE_UNDEFINED);
}
void F_IsInt32(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KindTest(result, argc, args, VALUE_INT32);
}
void F_IsInt64(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KindTest(result, argc, args, VALUE_INT64);
}
void F_IsPtr(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { KindTest(result, argc, args, VALUE_PTR); }
void F_IsVec3(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { KindTest(result, argc, args, VALUE_VEC3); }
void F_IsVec4(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { KindTest(result, argc, args, VALUE_VEC4); }
void F_IsMatrix(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KindTest(result, argc, args, VALUE_VEC44);
}

// Reads argument 0 as a number with errors silenced: a value that does not
// convert raises nothing and counts as 0.
double QuietReal(const RValue* args) {
    bool wasSilent = Error_Silent;
    bool hadOccurred = Error_Occurred;
    Error_Silent = true;
    double x = ZVGetReal(args, 0);
    Error_Silent = wasSilent;
    Error_Occurred = hadOccurred;
    return x;
}

void F_IsNan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::isnan(QuietReal(args)) ? 1.0 : 0.0);
}

// -1 for negative infinity: a true value, not 1.
void F_IsInfinity(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x = QuietReal(args);
    SetReal(result, std::isinf(x) ? (x > 0.0 ? 1.0 : -1.0) : 0.0);
}

void F_Typeof(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    ZVCreateString(result, RValue_KindName(&args[0]));
}

// --------------------------------------------------------------- conversions

void F_Bool(RValue* result, CInstance*, CInstance*, int, RValue* args) { SetBool(result, RValue_AsBool(&args[0])); }

void F_Int64(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int64_t n = RValue_AsInt64(&args[0]);
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetInt64(result, n);
}

void F_Ptr(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int64_t p = RValue_AsPointer(&args[0]);
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
}

// ------------------------------------------------------------------- lengths

void F_ArrayLength1d(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const RValue* a = &args[0];
    double length = 0.0;
    if (IsArrayWord(a) && a->arr && a->arr->rows && a->arr->rowCount > 0) length = a->arr->rows[0].length;
    SetReal(result, length);
}

void F_ArrayLength2d(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t row = ZVGetInt32(args, 1);
    const RValue* a = &args[0];
    double length = 0.0;
    if (IsArrayWord(a) && a->arr && row >= 0 && row < a->arr->rowCount) length = a->arr->rows[row].length;
    SetReal(result, length);
}

void F_ArrayHeight2d(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double height = 0.0;
    if (argc == 1 && IsArrayWord(&args[0]) && args[0].arr) height = args[0].arr->rowCount;
    SetReal(result, height);
}

// ------------------------------------------------------------ element access

// The checks of the element builtins: a kind word other than 2 is reported as
// argument 0 not being an array; otherwise a wrong argument count or an array
// without a record is reported with the count message. True when they pass.
bool CheckArrayCall(int argc, const RValue* args, int wanted, const char* notArray, const char* wrongCount) {
    if (argc >= 1 && !IsArrayWord(&args[0])) {
        ZVError("%s", notArray);
        return false;
    }
    if (argc != wanted || !args[0].arr) {
        ZVError("%s", wrongCount);
        return false;
    }
    return true;
}

// Reports the out-of-range access recorded in ArrayIndexError with a message
// that takes its four numbers.
void ReportIndexError(const char* format) {
    ZVError(format, ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength);
}

// Reads element index of arrayValue into target (false, target the real 0,
// with ArrayIndexError raised when it does not exist). The flat index that
// otherwise stands for "the whole value" is as out of range as any other
// negative index: it never reads the array itself as an element.
bool ReadElement(RValue* target, RValue* arrayValue, int32_t index) {
    if (index == ARRAY_NO_INDEX) {
        if (RValue_Kind(arrayValue) != VALUE_ARRAY) return RValue_GetIndexed(target, arrayValue, 0);  // the same report
        const RefArray* record = arrayValue->arr;
        ArrayIndexError.raised = true;
        ArrayIndexError.row = index / ARRAY_ROW_SPAN;
        ArrayIndexError.column = index % ARRAY_ROW_SPAN;
        ArrayIndexError.rowCount = record ? record->rowCount : 0;
        ArrayIndexError.rowLength = -1;  // a negative row never exists
        SetReal(target, 0.0);
        return false;
    }
    return RValue_GetIndexed(target, arrayValue, index);
}

void F_ArrayGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 2, "array_get :: argument 0 is not an array", "array_get :: takes 2 arguments")) {
        SetReal(result, 0.0);
        return;
    }
    ArrayIndexError_Clear();
    int32_t index = ZVGetInt32(args, 1);
    if (!ReadElement(result, &args[0], index)) ReportIndexError("array_get :: Index [%d,%d] out of range [%d,%d]");
}

// The write of "array_set" and its forms: into the shared record, growing it.
void WriteElement(RValue* args, int32_t index, const char* outOfRange) {
    ArrayIndexError_Clear();
    Array_SetValue(&args[0], &args[2], index);
    if (ArrayIndexError.raised) ReportIndexError(outOfRange);
}

void F_ArraySet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 3, "array_set :: argument 0 is not an array", "array_set :: takes 3 arguments"))
        return;
    WriteElement(args, ZVGetInt32(args, 1), "array_set :: variable Index [%d,%d] out of range [%d,%d]");
}

void F_ArraySetPre(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 3, "array_set :: argument 0 is not an array", "array_set :: takes 3 arguments"))
        return;
    WriteElement(args, ZVGetInt32(args, 1), "array_set_pre :: variable Index [%d,%d] out of range [%d,%d]");
    RValue_Assign(result, &args[2]);
}

// No checks of its own: a non-array argument 0 is the indexing error of the
// read, and then nothing is written.
void F_ArraySetPost(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 1);
    ArrayIndexError_Clear();
    if (!ReadElement(result, &args[0], index))
        ReportIndexError("array_set_post :: variable Index [%d,%d] out of range [%d,%d]");
    if (RValue_Kind(&args[0]) != VALUE_ARRAY) return;
    Array_SetValue(&args[0], &args[2], index);
}

// The flat index of [row, column]. A negative part or a column of 32000 or
// more would alias another row: it is refused as out of range.
bool Index2D(RValue* args, int32_t* flat) {
    int32_t row = ZVGetInt32(args, 1);
    int32_t column = ZVGetInt32(args, 2);
    return Array_Index2D(&args[0], row, column, flat);
}

void F_ArrayGet2D(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 3, "array_get_2D :: argument 0 is not an array",
                        "array_get_2D :: takes 3 arguments")) {
        SetReal(result, 0.0);
        return;
    }
    ArrayIndexError_Clear();
    int32_t flat;
    bool ok = Index2D(args, &flat);
    if (ok) {
        ok = ReadElement(result, &args[0], flat);
    } else {
        SetReal(result, 0.0);
    }
    if (!ok) ReportIndexError("array_get_2d :: variable Index [%d,%d] out of range [%d,%d]");
}

// The write of the two-dimensional setters: v is argument 3.
void Write2D(RValue* args, const char* outOfRange) {
    ArrayIndexError_Clear();
    int32_t flat;
    if (Index2D(args, &flat)) Array_SetValue(&args[0], &args[3], flat);
    if (ArrayIndexError.raised) ReportIndexError(outOfRange);
}

void F_ArraySet2D(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 4, "array_set_2d :: argument 0 is not an array",
                        "array_set_2d :: takes 4 arguments"))
        return;
    Write2D(args, "array_set_2d :: variable Index [%d,%d] out of range [%d,%d]");
}

void F_ArraySet2DPre(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 4, "array_set_2d :: argument 0 is not an array",
                        "array_set_2d :: takes 4 arguments"))
        return;
    Write2D(args, "array_set_2d_pre :: variable Index [%d,%d] out of range [%d,%d]");
    RValue_Assign(result, &args[3]);
}

void F_ArraySet2DPost(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArrayCall(argc, args, 4, "array_set_2d :: argument 0 is not an array",
                        "array_set_2d :: takes 4 arguments"))
        return;
    ArrayIndexError_Clear();
    int32_t flat;
    if (!Index2D(args, &flat)) {
        // No element can be named: nothing is read and nothing written.
        ReportIndexError("array_set_2d_post :: variable Index [%d,%d] out of range [%d,%d]");
        return;
    }
    if (!ReadElement(result, &args[0], flat))
        ReportIndexError("array_set_2d_post :: variable Index [%d,%d] out of range [%d,%d]");
    Array_SetValue(&args[0], &args[3], flat);
}

// --------------------------------------------------- comparison and creation

void F_ArrayEquals(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBool(result, false);
    if (argc != 2) {
        ZVError("array_equals :: takes 2 arguments");
        return;
    }
    const RValue* a = &args[0];
    const RValue* b = &args[1];
    if (RValue_Kind(a) != VALUE_ARRAY || RValue_Kind(b) != VALUE_ARRAY) {
        if (IsArrayWord(a)) {
            ZVError("array_equals :: argument 1 is not an array");
        } else {
            ZVError("array_equals :: argument 0 is not an array");
        }
        return;
    }
    // An array value without a record compares as an array without rows.
    int32_t rowsA = a->arr ? a->arr->rowCount : 0;
    int32_t rowsB = b->arr ? b->arr->rowCount : 0;
    if (rowsA != rowsB) return;
    for (int32_t r = 0; r < rowsA; ++r) {
        const RefArrayRow* rowA = &a->arr->rows[r];
        const RefArrayRow* rowB = &b->arr->rows[r];
        if (rowA->length != rowB->length) return;
        for (int32_t c = 0; c < rowA->length; ++c) {
            if (Script_Host.DS_CompareValues(&rowB->elements[c], &rowA->elements[c], false, MathEpsilon) != 0) return;
        }
    }
    SetBool(result, true);
}

void F_ArrayCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t n = ZVGetInt32(args, 0);
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    if (n <= 0) return;
    if (argc == 1) {
        // Growth fills with the real 0: writing the last element of each row
        // (from the last row down) makes every element 0..n-1.
        RValue zero;
        RValue_SetReal(&zero, 0.0);
        for (int32_t last = n - 1; last >= 0; last = (last / ARRAY_ROW_SPAN) * ARRAY_ROW_SPAN - 1) {
            if (!Array_SetValue(result, &zero, last)) break;
        }
        return;
    }
    for (int32_t k = n - 1; k >= 0; --k) {
        if (!Array_SetValue(result, &args[1], k)) break;
    }
}

void F_ArrayCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 5) {
        ZVError("array_copy :: takes 5 arguments");
        return;
    }
    RValue* dest = &args[0];
    RValue* src = &args[2];
    if (RValue_Kind(dest) != VALUE_ARRAY || RValue_Kind(src) != VALUE_ARRAY) {
        if (IsArrayWord(dest)) {
            ZVError("array_copy :: argument 2 is not an array");
        } else {
            ZVError("array_copy :: argument 0 is not an array");
        }
        return;
    }
    int64_t destIndex = ZVGetInt32(args, 1);
    int64_t srcIndex = ZVGetInt32(args, 3);
    int64_t length = ZVGetInt32(args, 4);
    if (length < 1 || !src->arr) return;

    // Only source positions that can hold an element are visited: a negative
    // flat index never does, nor one past the last row.
    int64_t first = srcIndex < 0 ? -srcIndex : 0;
    int64_t end = static_cast<int64_t>(src->arr->rowCount) * ARRAY_ROW_SPAN - srcIndex;
    if (end > length) end = length;
    if (first >= end) return;

    auto destFits = [&](int64_t k) { return destIndex + k >= INT32_MIN && destIndex + k <= INT32_MAX; };

    if (dest->arr != src->arr) {
        // Highest index first, so that the destination grows once.
        for (int64_t k = end - 1; k >= first; --k) {
            RValue* element = Array_GetElement(src, static_cast<int32_t>(srcIndex + k));
            if (element && destFits(k)) Array_SetValue(dest, element, static_cast<int32_t>(destIndex + k));
        }
        return;
    }

    // Within one array the source is taken whole before anything is written,
    // so overlapping ranges copy as through a temporary in either direction.
    int64_t count = end - first;
    uint64_t valueBytes = static_cast<uint64_t>(count) * sizeof(RValue);
    auto* saved = static_cast<RValue*>(
        MemoryManager::Alloc(valueBytes + static_cast<uint64_t>(count), __FILE__, __LINE__, false));
    if (!saved) return;
    auto* present = reinterpret_cast<bool*>(reinterpret_cast<char*>(saved) + valueBytes);
    for (int64_t k = first; k < end; ++k) {
        RValue* slot = &saved[k - first];
        RValue* element = Array_GetElement(src, static_cast<int32_t>(srcIndex + k));
        present[k - first] = element != nullptr;
        if (element) {
            RValue_Copy(slot, element);
        } else {
            RValue_SetUndefined(slot);
        }
    }
    for (int64_t k = end - 1; k >= first; --k) {
        if (present[k - first] && destFits(k))
            Array_SetValue(dest, &saved[k - first], static_cast<int32_t>(destIndex + k));
    }
    for (int64_t k = 0; k < count; ++k) RValue_Free(&saved[k]);
    MemoryManager::Free(saved);
}

}  // namespace

void Type_RegisterTestsAndArrays() {
    Function_Add("is_bool", F_IsBool, 1);
    Function_Add("is_real", F_IsReal, 1);
    Function_Add("is_string", F_IsString, 1);
    Function_Add("is_array", F_IsArray, 1);
    Function_Add("is_undefined", F_IsUndefined, 1);
    Function_Add("is_int32", F_IsInt32, 1);
    Function_Add("is_int64", F_IsInt64, 1);
    Function_Add("is_ptr", F_IsPtr, 1);
    Function_Add("is_vec3", F_IsVec3, 1);
    Function_Add("is_vec4", F_IsVec4, 1);
    Function_Add("is_matrix", F_IsMatrix, 1);
    Function_Add("is_nan", F_IsNan, 1);
    Function_Add("is_infinity", F_IsInfinity, 1);
    Function_Add("typeof", F_Typeof, 1);

    Function_Add("array_length_1d", F_ArrayLength1d, 1);
    Function_Add("array_length_2d", F_ArrayLength2d, 2);
    Function_Add("array_height_2d", F_ArrayHeight2d, 1);
    Function_Add("array_get", F_ArrayGet, 2);
    Function_Add("array_set", F_ArraySet, 3);
    Function_Add("array_set_pre", F_ArraySetPre, 3);
    Function_Add("array_set_post", F_ArraySetPost, 3);
    Function_Add("array_get_2D", F_ArrayGet2D, 3);
    Function_Add("array_set_2D", F_ArraySet2D, 4);
    Function_Add("array_set_2D_pre", F_ArraySet2DPre, 4);
    Function_Add("array_set_2D_post", F_ArraySet2DPost, 4);
    Function_Add("array_equals", F_ArrayEquals, 2);
    Function_Add("array_create", F_ArrayCreate, FUNCTION_ANY_ARGS);
    Function_Add("array_copy", F_ArrayCopy, 5);
}

void Type_RegisterConversions() {
    Function_Add("bool", F_Bool, 1);
    Function_Add("int64", F_Int64, 1);
    Function_Add("ptr", F_Ptr, 1);
}

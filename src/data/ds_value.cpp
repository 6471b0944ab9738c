/*
 * Implements the comparison, the cell arithmetic and the value records that the data structures
 * share. DS_CompareValues picks a rule from the pair of kinds, and the order of its tests decides
 * which rule a pair gets. To read a saved structure, DS_OpenText decodes the text and picks the
 * record form, DS_ReadCount checks announced counts, and DS_ReadValue takes the records one after
 * another from the same stream position. ReadValue and ReadArray call each other for nested
 * arrays, and the bytes left are checked before each read. DS_ReleaseValue leaves a value
 * undefined, which the failure paths rely on.
 */
#include "data/ds_value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/colour.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/number_parse.h"
#include "script/script.h"

namespace {

// Arrays nested deeper than this are not followed: a text cannot make the
// reader recurse without bound, and an array that holds itself is written
// as undefined instead of forever.
constexpr int kMaxArrayDepth = 256;

// Longest text that adding two strings makes.
constexpr size_t kMaxConcat = 1023;

// Drops the marker bits, so the index of an owned map or list is compared and calculated with as
// an ordinary number.
inline uint32_t KindOf(const RValue* v) { return v->kind & KIND_MASK; }
inline const char* TextOf(const RValue* v) { return v->str ? v->str->text : nullptr; }

// ---- text conversions of the comparison; false when nothing of the text parses

bool TextToDouble(const char* text, double* out) {
    if (!text) return false;
    char* end;
    *out = strtod(text, &end);
    // A leading number is enough: "12abc" gives 12. Only a text with no number at its start, such
    // as "abc" or "", fails.
    return end != text;
}

bool TextToInt64(const char* text, int64_t* out) {
    if (!text) return false;
    char* end;
    *out = strtoll(text, &end, 10);
    // Stops at the first character that is not a decimal digit, so "3.7" gives 3. Values beyond 64
    // bits are clamped by strtoll.
    return end != text;
}

bool TextToBool(const char* text, bool* out) {
    if (!text) return false;
    double d;
    // Numbers are tried before the words: "0.5" is false and "0.6" is true. The words match in any
    // letter case.
    if (TextToDouble(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

// Answers 1 for a text that does not convert, after the fatal report when asked.
int ConversionFailed(bool report, const char* text, const char* target) {
    if (report) ZVError("unable to convert string \"%s\" to %s", text ? text : "", target);
    // 1 stands for "not equal", whichever side the text was on.
    return 1;
}

// Compares instead of subtracting, since the difference of two distant 64-bit integers could
// overflow.
inline int IntOrder(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The difference rule of two doubles: inf - inf counts as 0.
double Difference(double a, double b) {
    double d = a - b;
    // Only infinities of the same sign give NaN here, so they count as equal; inf against -inf
    // keeps its infinite difference.
    if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0.0;
    return d;
}

// Within the precision 0, else the sign; a NaN difference gives 1.
inline int WithinPrecision(double d, double precision) {
    if (std::fabs(d) <= precision) return 0;
    return d < 0 ? -1 : 1;
}

// Exact: 0 only for a zero difference.
inline int ExactSign(double d) {
    if (d == 0.0) return 0;
    return d < 0 ? -1 : 1;
}

int FloatOrder(double a, double b, double precision) {
    // Both sides are narrowed to float before the subtraction, so large integers lose their low
    // digits: int32 16777217 against real 16777216 gives a difference of 0 and compares equal.
    float d = static_cast<float>(a) - static_cast<float>(b);
    if (std::fabs(static_cast<double>(d)) <= precision) return 0;
    return d < 0 ? -1 : 1;
}

// A bool keeps its number in real, as a real does, so both kinds can be read through that one
// field.
inline bool IsNumberOrBool(uint32_t k) { return k == VALUE_REAL || k == VALUE_BOOL; }
inline bool IsInteger(uint32_t k) { return k == VALUE_INT32 || k == VALUE_INT64; }
inline int64_t IntegerOf(const RValue* v) { return KindOf(v) == VALUE_INT32 ? v->i32 : v->i64; }

// A string compared with a string. A missing text equals a missing or empty
// text and is above a non-empty one, whichever side it is on.
int StringOrder(const char* a, const char* b) {
    if (!a || !b) {
        const char* present = a ? a : b;
        if (!present || present[0] == '\0') return 0;
        return 1;
    }
    int c = strcmp(a, b);
    // strcmp promises only a sign, so the result is brought to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The number of bytes a string value holds (its record's length).
void StringBytes(const RValue* v, const char** text, int32_t* length) {
    *text = nullptr;
    *length = 0;
    if (v->str && v->str->text) {
        *text = v->str->text;
        *length = v->str->length;
    }
}

// ---- value records

void WriteValue(CStream* stream, const RValue* value, int depth) {
    // Marker bits are masked off before writing. The index of an owned structure is therefore
    // saved as a bare number, and ownership does not survive a round trip.
    uint32_t kind = KindOf(value);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        stream->WriteInteger(static_cast<int32_t>(kind));
        stream->WriteDouble(value->real);
        break;
    case VALUE_STRING: {
        const char* text;
        int32_t length;
        StringBytes(value, &text, &length);
        stream->WriteInteger(static_cast<int32_t>(kind));
        stream->WriteInteger(length);
        if (length > 0) stream->WriteBytes(text, length);
        break;
    }
    case VALUE_ARRAY: {
        // The outermost value has depth 0, so 256 levels of arrays are written. ReadArray applies
        // the same limit and therefore accepts whatever nesting is written here.
        if (depth >= kMaxArrayDepth) {
            // Only an array that (through others) holds itself gets this deep.
            stream->WriteInteger(VALUE_UNDEFINED);
            break;
        }
        stream->WriteInteger(static_cast<int32_t>(kind));
        const RefArray* record = value->arr;
        int32_t rows = record && record->rows ? record->rowCount : 0;
        stream->WriteInteger(rows);
        for (int32_t r = 0; r < rows; ++r) {
            const RefArrayRow& row = record->rows[r];
            // A row without elements is written as length 0, so the length word always matches the
            // number of records after it.
            int32_t length = row.elements ? row.length : 0;
            stream->WriteInteger(length);
            for (int32_t c = 0; c < length; ++c) WriteValue(stream, &row.elements[c], depth + 1);
        }
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        stream->WriteInteger(static_cast<int32_t>(kind));
        stream->WriteInt64(value->i64);
        break;
    case VALUE_UNDEFINED:
        stream->WriteInteger(static_cast<int32_t>(kind));
        break;
    case VALUE_INT32:
        stream->WriteInteger(static_cast<int32_t>(kind));
        stream->WriteInteger(value->i32);
        break;
    default:
        MainConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(value->kind));
        // The kind word is written even so. ReadValue takes just that word for an unsupported
        // kind, which keeps the records that follow aligned.
        stream->WriteInteger(static_cast<int32_t>(kind));
        break;
    }
}

// Reads a length-prefixed text into a new string value; false when the
// length is negative or runs past the end.
bool ReadText(CStream* stream, RValue* out) {
    // out is overwritten without being released, so it must hold nothing that needs freeing. Both
    // uses in ReadValue pass an undefined value.
    if (DS_StreamLeft(stream) < 4) return false;
    int32_t length = stream->ReadInteger();
    if (length < 0 || length > DS_StreamLeft(stream)) return false;
    const char* bytes = reinterpret_cast<const char*>(stream->GetData() + stream->GetPosition());
    out->str = RefString_Create(length > 0 ? bytes : "", length);
    out->flags = 0;
    out->kind = VALUE_STRING;
    // The bytes were taken straight from the stream's buffer, which does not move the position, so
    // it is moved past them here.
    stream->Seek(length, 1);
    return true;
}

bool ReadValue(RValue* out, CStream* stream, int form, int depth);

// Reads the rows of an array record into a new array held by out.
bool ReadArray(RValue* out, CStream* stream, int form, int depth) {
    if (depth >= kMaxArrayDepth) return false;
    out->flags = 0;
    // out becomes an array before anything is read into it, so that on a later failure ReadValue
    // can release whatever part was built.
    out->kind = VALUE_ARRAY;
    out->arr = RefArray_Create(out);
    if (!out->arr) {
        RValue_SetUndefined(out);
        return false;
    }
    int32_t rows;
    // Each row needs at least its 4-byte length word, so a count of 1000 is refused unless 4000
    // bytes are left. This keeps a bad count from causing a huge allocation.
    if (!DS_ReadCount(stream, 4, &rows)) return false;
    if (rows == 0) return true;
    RefArray* record = out->arr;
    record->rows = static_cast<RefArrayRow*>(
        ZV_ALLOC(static_cast<uint64_t>(rows) * sizeof(RefArrayRow), true));
    if (!record->rows) return false;
    record->rowCount = rows;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t length;
        // The same bound for elements: even the shortest record has a 4-byte kind word.
        if (!DS_ReadCount(stream, 4, &length)) return false;
        // The row stays as allocated, zeroed, which means no elements and length 0.
        if (length == 0) continue;
        RefArrayRow* row = &record->rows[r];
        row->elements = static_cast<RValue*>(ZV_ALLOC(static_cast<uint64_t>(length) * sizeof(RValue), true));
        if (!row->elements) return false;
        row->length = length;  // zeroed elements read as the number 0 until filled
        for (int32_t c = 0; c < length; ++c) {
            if (!ReadValue(&row->elements[c], stream, form, depth + 1)) return false;
        }
    }
    return true;
}

bool ReadValue(RValue* out, CStream* stream, int form, int depth) {
    // out must already hold a valid value, because it is released first. From here on, an early
    // return leaves it undefined.
    DS_ReleaseValue(out);
    if (DS_StreamLeft(stream) < 4) return false;
    uint32_t kind = static_cast<uint32_t>(stream->ReadInteger());
    // Records carry the 24-bit kind only; marker bits would make the holder
    // destroy structures it never owned.
    if (kind & ~KIND_MASK) return false;

    bool ok = true;
    if (form == DS_FORM_LEGACY) {
        // Kind word, double and text, all three always present: a string kind
        // takes the text, every other kind becomes the number.
        if (DS_StreamLeft(stream) < 8) return false;
        double real = stream->ReadDouble();
        RValue text;
        RValue_SetUndefined(&text);
        // The text is read for every kind, since the next record starts after it; when the kind is
        // not a string it is freed again below.
        if (!ReadText(stream, &text)) return false;
        if (kind == VALUE_STRING) {
            *out = text;
        } else {
            RValue_Free(&text);
            RValue_SetReal(out, real);
        }
        return true;
    }

    switch (kind) {
    case VALUE_STRING:
        ok = ReadText(stream, out);
        break;
    case VALUE_ARRAY:
        ok = ReadArray(out, stream, form, depth);
        break;
    case VALUE_REAL:
        if (DS_StreamLeft(stream) < 8) return false;
        RValue_SetReal(out, stream->ReadDouble());
        break;
    default:
        if (form == DS_FORM_OLDER) {
            // Any other kind of the older form has no payload.
            out->i64 = 0;
            out->flags = 0;
            out->kind = kind;
            break;
        }
        switch (kind) {
        case VALUE_BOOL:
            if (DS_StreamLeft(stream) < 8) return false;
            out->real = stream->ReadDouble();
            out->flags = 0;
            out->kind = VALUE_BOOL;
            break;
        case VALUE_PTR:
        case VALUE_INT64:
            if (DS_StreamLeft(stream) < 8) return false;
            out->i64 = stream->ReadInt64();
            out->flags = 0;
            out->kind = kind;
            break;
        case VALUE_UNDEFINED:
            // No payload follows, and out is already undefined from the release at the top.
            break;
        case VALUE_INT32:
            if (DS_StreamLeft(stream) < 4) return false;
            RValue_SetInt32(out, stream->ReadInteger());
            break;
        default:
            // Counts as success with out left undefined. Only the kind word is consumed, which
            // matches what WriteValue emits for a kind it does not support.
            MainConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
            break;
        }
        break;
    }
    // ReadText and ReadArray may fail with a partly built value in out, so it is released before
    // the failure is passed on.
    if (!ok) DS_ReleaseValue(out);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- comparison

int DS_CompareValues(const RValue* a, const RValue* b, bool report, double precision) {
    const uint32_t ka = KindOf(a);
    const uint32_t kb = KindOf(b);

    // The precision applies here and in the two real and int32 cases below; the remaining number
    // pairs compare as whole integers.
    if (IsNumberOrBool(ka) && IsNumberOrBool(kb)) return WithinPrecision(Difference(a->real, b->real), precision);
    if (ka == VALUE_REAL && kb == VALUE_INT32) return FloatOrder(a->real, b->i32, precision);
    if (ka == VALUE_INT32 && kb == VALUE_REAL) return FloatOrder(a->i32, b->real, precision);
    // The real is cut to an integer first, so 2.9 equals int64 2, while 2.9 against int32 2 goes
    // through FloatOrder and gives 1 unless the precision is as coarse as the gap.
    if (ka == VALUE_REAL && kb == VALUE_INT64) return IntOrder(ZV_TruncToInt64(a->real), b->i64);
    if (IsInteger(ka) && IsInteger(kb)) return IntOrder(IntegerOf(a), IntegerOf(b));
    if (ka == VALUE_INT64 && IsNumberOrBool(kb)) return IntOrder(a->i64, ZV_TruncToInt64(b->real));
    if (ka == VALUE_INT32 && kb == VALUE_BOOL) return IntOrder(a->i32, ZV_TruncToInt64(b->real));
    if (ka == VALUE_BOOL && IsInteger(kb)) return IntOrder(ZV_TruncToInt64(a->real), IntegerOf(b));

    // One side at least is a string here. The text is converted to the kind of the other side, and
    // two strings compare as text.
    if (ka == VALUE_STRING || kb == VALUE_STRING) {
        const bool aText = ka == VALUE_STRING;
        const RValue* text = aText ? a : b;
        const RValue* other = aText ? b : a;
        const uint32_t ko = aText ? kb : ka;
        // Orders the text's conversion t against the other's o, in argument order.
        auto order = [aText](int textAgainstOther) { return aText ? textAgainstOther : -textAgainstOther; };
        switch (ko) {
        case VALUE_STRING:
            return StringOrder(TextOf(a), TextOf(b));
        case VALUE_REAL: {
            double t;
            if (!TextToDouble(TextOf(text), &t)) return ConversionFailed(report, TextOf(text), "float");
            // Exact, without the precision. The difference is taken in argument order instead of
            // being negated by order, so that a NaN gives 1 on either side.
            return aText ? ExactSign(Difference(t, other->real)) : ExactSign(Difference(other->real, t));
        }
        case VALUE_INT32: {
            int64_t t;
            if (!TextToInt64(TextOf(text), &t)) return ConversionFailed(report, TextOf(text), "int64");
            // Only the low 32 bits of the parsed number take part: "4294967297" becomes 1 and
            // equals int32 1.
            return order(IntOrder(static_cast<int32_t>(static_cast<uint32_t>(t)), other->i32));
        }
        case VALUE_INT64: {
            int64_t t;
            if (!TextToInt64(TextOf(text), &t)) return ConversionFailed(report, TextOf(text), "int64");
            return order(IntOrder(t, other->i64));
        }
        case VALUE_BOOL: {
            bool t;
            if (!TextToBool(TextOf(text), &t)) return ConversionFailed(report, TextOf(text), "bool");
            // The text becomes 1 or 0 and the bool's number is truncated, so "TRUE" equals a bool
            // holding 1.0.
            return order(IntOrder(t ? 1 : 0, ZV_TruncToInt64(other->real)));
        }
        default:
            break;
        }
    }

    // Arrays are equal only when they share one record; two arrays with the same contents differ.
    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return a->arr == b->arr ? 0 : 1;
    if (ka == VALUE_PTR && kb == VALUE_PTR) {
        if (a->ptr == b->ptr) return 0;
        // Intended: a lower address orders after a higher one.
        return reinterpret_cast<uintptr_t>(a->ptr) < reinterpret_cast<uintptr_t>(b->ptr) ? 1 : -1;
    }
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    // Pairs without a rule are never equal. A real on the left gives -1, so 5 against undefined is
    // -1 and undefined against 5 is 1, but undefined against an array gives 1 both ways round.
    return ka == VALUE_REAL ? -1 : 1;
}

int DS_Compare(const RValue* a, const RValue* b) { return DS_CompareValues(a, b, false, DS_Precision); }

// ---------------------------------------------------------------- arithmetic

void DS_ApplyOp(int operation, RValue* target, const RValue* operand) {
    if (operation == DS_OP_SET) {
        RValue_Assign(target, operand);
        return;
    }
    if (operation != DS_OP_ADD && operation != DS_OP_MULTIPLY) return;

    const bool targetText = KindOf(target) == VALUE_STRING;
    const bool operandText = KindOf(operand) == VALUE_STRING;
    // The joined text is built in a local buffer before target is replaced, because operand may be
    // target itself and its text must stay readable until then.
    if (operation == DS_OP_ADD && targetText && operandText) {
        const char* first = TextOf(target);
        const char* second = TextOf(operand);
        size_t a = first ? strlen(first) : 0;
        size_t b = second ? strlen(second) : 0;
        if (a > kMaxConcat) a = kMaxConcat;
        // The first text has priority within the limit: 1000 and 100 bytes keep all of the first
        // and 23 of the second, 1023 in total.
        if (b > kMaxConcat - a) b = kMaxConcat - a;
        char joined[kMaxConcat + 1];
        if (a) memcpy(joined, first, a);
        if (b) memcpy(joined + a, second, b);
        joined[a + b] = '\0';
        ZVCreateString(target, joined);
        return;
    }
    if (targetText || operandText) {
        // Adding with one string takes the operand; multiplying leaves the cell.
        if (operation == DS_OP_ADD) RValue_Assign(target, operand);
        return;
    }
    // Both numbers are fetched before target is released, since operand may be the same value.
    double x = KindOf(target) == VALUE_REAL ? target->real : RValue_AsReal(target);
    double y = KindOf(operand) == VALUE_REAL ? operand->real : RValue_AsReal(operand);
    double r = operation == DS_OP_ADD ? x + y : x * y;
    DS_ReleaseValue(target);
    // The result is a real even when both cells held integers.
    RValue_SetReal(target, r);
}

// ---------------------------------------------------------------- records

void DS_WriteValue(CStream* stream, const RValue* value) { WriteValue(stream, value, 0); }

bool DS_ReadValue(RValue* out, CStream* stream, int form) { return ReadValue(out, stream, form, 0); }

void DS_ReleaseValue(RValue* value) {
    if (RValue_KindNeedsRelease(value->kind)) RValue_Free(value);
    // Done for every kind, so releasing the same value again finds nothing to free.
    RValue_SetUndefined(value);
}

int64_t DS_StreamLeft(const CStream* stream) {
    int64_t left = stream->GetSize() - stream->GetPosition();
    // Gives 0, not a negative number, for a stream without data or with a position outside it, so
    // callers can compare the result directly.
    return stream->GetData() && stream->GetPosition() >= 0 && left > 0 ? left : 0;
}

bool DS_ReadCount(CStream* stream, int64_t bytesEach, int32_t* count) {
    *count = 0;
    if (DS_StreamLeft(stream) < 4) return false;
    int32_t n = stream->ReadInteger();
    // The product is taken in 64 bits, as a large count times the item size would overflow 32. The
    // count word itself is already consumed, so only the bytes after it are measured.
    if (n < 0 || static_cast<int64_t>(n) * bytesEach > DS_StreamLeft(stream)) return false;
    *count = n;
    return true;
}

bool DS_OpenText(CStream* stream, const char* text, int32_t currentId, bool legacy, int* form) {
    if (!text) return false;
    stream->FromHex(text);
    if (DS_StreamLeft(stream) < 4) return false;
    int32_t id = stream->ReadInteger();
    // For a list, 302 selects the current form and 301 the older one. The legacy flag overrides
    // that choice, but the id must still be one of the two.
    if (id != currentId && id != currentId - 1) return false;
    *form = legacy ? DS_FORM_LEGACY : (id == currentId ? DS_FORM_CURRENT : DS_FORM_OLDER);
    return true;
}

bool DS_ReadValueArray(CStream* stream, int32_t count, int form, RValue** out) {
    *out = nullptr;
    if (count <= 0) return count == 0;
    // The array has to start cleared, because DS_ReadValue releases each slot before filling it
    // and would otherwise act on garbage.
    auto* values = static_cast<RValue*>(ZV_ALLOC(static_cast<uint64_t>(count) * sizeof(RValue), true));
    if (!values) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!DS_ReadValue(&values[i], stream, form)) {
            // Includes the slot that failed, which is undefined by now; the slots after it were
            // never filled and hold nothing to release.
            DS_FreeValueArray(values, i + 1);
            return false;
        }
    }
    *out = values;
    return true;
}

void DS_FreeValueArray(RValue* values, int64_t count) {
    if (!values) return;
    for (int64_t i = 0; i < count; ++i) DS_ReleaseValue(&values[i]);
    ZV_FREE(values);
}

bool DS_GrowValues(RValue** values, int32_t* capacity, int64_t wanted) {
    if (wanted <= *capacity) return true;
    if (wanted > INT32_MAX) return false;
    // The result is kept apart until it is checked, so a failure leaves the caller's array intact.
    // On success the array may have moved, and pointers into the old one are no longer valid.
    void* grown = ZV_REALLOC(*values, static_cast<uint64_t>(wanted) * sizeof(RValue));
    if (!grown) return false;
    *values = static_cast<RValue*>(grown);
    *capacity = static_cast<int32_t>(wanted);
    return true;
}

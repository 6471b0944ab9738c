/*
 * Turns script values of differing kinds into C++ numbers, booleans, pointers and text. The
 * argument readers choose a case by the value's kind; the numeric ones convert a digit-led string
 * or an object to a real and then run themselves again on that real. A kind a reader does not
 * accept is reported with the builtin's name, and a default is returned. The older RValue_As
 * readers take a single value, parse strings with the C library and report without the builtin's
 * name. Texts made from other kinds live in a chain of scratch blocks that ZVScratch_Reset
 * recycles.
 */
#include "script/coercion.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/digests.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/number_parse.h"
#include "script/text_builder.h"
#include "script/text_form.h"
#include "script/script.h"

const char* CurrentBuiltinName = "";

namespace {

const char kScratchTag[] = "Files/Code/Code_Main";

// The name is a plain global that callers may set to null, and a null must not reach the %s of a
// message.
inline const char* BuiltinName() { return CurrentBuiltinName ? CurrentBuiltinName : ""; }

// Takes the zero-based index and prints it one-based, so index 0 is reported as argument 1. It
// just reports; the caller still has to return its default.
void ReportType(const RValue* arg, int index, const char* expecting) {
    ZVError("%s argument %d incorrect type (%s) expecting a %s", BuiltinName(), index + 1, RValue_KindName(arg),
            expecting);
}

// Null when the value has no string record, so callers must test the result before reading it.
inline const char* StringText(const RValue* v) { return v->str ? v->str->text : nullptr; }

// The digit rule: a string is read as a number only when its first byte is a
// digit; a sign, a point, a space or a letter first makes it the wrong type.
bool StartsWithDigit(const RValue* v) {
    const char* text = StringText(v);
    // An empty string fails here because its first byte is the terminator. "12abc" passes, since
    // nothing after the first byte is looked at.
    return text && text[0] >= '0' && text[0] <= '9';
}

double TextToNumberRule(const RValue* v) {
    RValue number;
    F_JS_ToNumber(&number, v);
    return number.real;
}

// -------------------------------------------------------------- scratch area

// The area is a chain of blocks: the newest one takes reservations, older
// ones stay alive (their texts are still in use) until the next reset.
struct ScratchBlock {
    ScratchBlock* older;
    int32_t capacity;
    int32_t used;
    // The text bytes follow the header in the same allocation, so this + 1 is the first of them
    // and one Free releases both.
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

// Head of the chain, the newest block; null until the first reservation.
ScratchBlock* g_scratch = nullptr;

}  // namespace

// Hands out n uninitialised bytes, or null when a new block is needed and cannot be had; the
// existing chain is then left as it was.
char* ZVScratch_Reserve(int32_t n) {
    if (n < 0) n = 0;
    ScratchBlock* block = g_scratch;
    // The sum is made in 64 bits because used + n could overflow an int32.
    if (!block || static_cast<int64_t>(block->used) + n > block->capacity) {
        // Grows by half: 3/2 of the capacity, or of the used part plus n when larger.
        int64_t used = block ? block->used : 0;
        int64_t capacity = block ? static_cast<int64_t>(block->capacity) * 3 / 2 : 0;
        // With capacity 100, used 90 and n 20, growth by half gives 150 but this gives 110 * 3 / 2
        // = 165, so 165 is taken. A first reservation of 16 makes a block of 24.
        int64_t wanted = (used + n) * 3 / 2;
        if (capacity < wanted) capacity = wanted;
        if (capacity < n) capacity = n;
        // The block's fields are int32, so a larger capacity could not be recorded.
        if (capacity > INT32_MAX) return nullptr;
        auto* grown = static_cast<ScratchBlock*>(
            MemoryManager::Alloc(sizeof(ScratchBlock) + static_cast<size_t>(capacity), kScratchTag, __LINE__, false));
        if (!grown) return nullptr;
        // The full block is linked behind the new one, not copied or freed, so pointers into it
        // stay good.
        grown->older = block;
        grown->capacity = static_cast<int32_t>(capacity);
        grown->used = 0;
        g_scratch = block = grown;
    }
    char* text = block->data() + block->used;
    block->used += n;
    return text;
}

// Keeps the newest block, which is at least as large as those before it, so later calls can reuse
// it without allocating. Pointers from earlier reservations must not be used after this.
void ZVScratch_Reset() {
    ScratchBlock* block = g_scratch;
    if (!block) return;
    // Texts handed out before the reset are dead now: older blocks can go.
    for (ScratchBlock* older = block->older; older;) {
        // The link lies inside the block being freed, so it is read first.
        ScratchBlock* next = older->older;
        MemoryManager::Free(older);
        older = next;
    }
    block->older = nullptr;
    block->used = 0;
}

// -------------------------------------------------------------- argument readers

double ZVGetReal(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return arg->real;
    case VALUE_INT32:
        return arg->i32;
    case VALUE_INT64:
        // A double holds whole numbers exactly up to 2^53, so 9007199254740993 comes back as
        // 9007199254740992.
        return static_cast<double>(arg->i64);
    case VALUE_STRING:
        // Leaving the switch here leads to the type report and 0.0; a digit-led string goes on to
        // share the object's conversion.
        if (!StartsWithDigit(arg)) break;
        [[fallthrough]];
    case VALUE_OBJECT: {
        RValue number;
        RValue_SetReal(&number, TextToNumberRule(arg));
        // The converted value acts as an argument list of one, hence index 0. It is a real, so the
        // second call ends in the first case.
        return ZVGetReal(&number, 0);
    }
    default:
        break;
    }
    ReportType(arg, index, "Number (ZVGR)");
    return 0.0;
}

// Accepts the same kinds as ZVGetReal but narrows to float, which is exact for whole numbers up to
// 2^24: int32 16777217 gives 16777216.
float ZVGetFloat(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return static_cast<float>(arg->real);
    case VALUE_INT32:
        return static_cast<float>(arg->i32);
    case VALUE_INT64:
        return static_cast<float>(arg->i64);
    case VALUE_STRING:
        if (!StartsWithDigit(arg)) break;
        [[fallthrough]];
    case VALUE_OBJECT: {
        RValue number;
        RValue_SetReal(&number, TextToNumberRule(arg));
        return ZVGetFloat(&number, 0);
    }
    default:
        break;
    }
    ReportType(arg, index, "Number (ZVGF)");
    return 0.0f;
}

int32_t ZVGetInt32(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Through 64 bits, so 4294967295.0 gives -1 rather than saturating.
        return static_cast<int32_t>(static_cast<uint32_t>(ZV_TruncToInt64(arg->real)));
    case VALUE_INT32:
        return arg->i32;
    case VALUE_INT64:
        // Keeps the low 32 bits: 4294967301 gives 5.
        return static_cast<int32_t>(static_cast<uint32_t>(arg->i64));
    case VALUE_STRING:
    case VALUE_OBJECT: {
        // Strings and objects share the conversion, but the digit rule and the message quoting the
        // text apply to strings alone.
        bool isString = RValue_Kind(arg) == VALUE_STRING;
        if (isString && !StartsWithDigit(arg)) break;
        RValue number;
        RValue_SetReal(&number, TextToNumberRule(arg));
        // The report does not end the reading: the same value still goes through the real case in
        // the call below.
        if (ZV_IsTextNaN(number.real)) {
            if (isString)
                ZVError("%s argument %d unable to convert to integer from provided string (%s), result is nan",
                        BuiltinName(), index + 1, StringText(arg));
            else
                ZVError("%s argument %d unable to convert to integer, result is nan", BuiltinName(), index + 1);
        }
        return ZVGetInt32(&number, 0);
    }
    default:
        break;
    }
    ReportType(arg, index, "Number (ZVGI32)");
    return 0;
}

uint32_t ZVGetUint32(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Negative reals wrap, so -1.0 gives 4294967295. The others go through 64 bits, so that
        // 3000000000.0, too large for an int32, keeps its value.
        if (arg->real < 0.0) return static_cast<uint32_t>(ZV_TruncToInt32(arg->real));
        return static_cast<uint32_t>(ZV_TruncToInt64(arg->real));
    case VALUE_INT32:
        return static_cast<uint32_t>(arg->i32);
    case VALUE_INT64:
        return static_cast<uint32_t>(arg->i64);
    case VALUE_STRING:
        if (!StartsWithDigit(arg)) break;
        [[fallthrough]];
    case VALUE_OBJECT: {
        RValue number;
        RValue_SetReal(&number, TextToNumberRule(arg));
        return ZVGetUint32(&number, 0);
    }
    default:
        break;
    }
    ReportType(arg, index, "Number (ZVGU32)");
    return 0;
}

int64_t ZVGetInt64(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return ZV_TruncToInt64(arg->real);
    case VALUE_INT32:
        return arg->i32;
    case VALUE_INT64:
        return arg->i64;
    case VALUE_STRING:
        if (!StartsWithDigit(arg)) break;
        [[fallthrough]];
    case VALUE_OBJECT: {
        RValue number;
        // A string passes through a double here, so digits beyond 2^53 are rounded; RValue_AsInt64
        // parses the text as an integer instead.
        RValue_SetReal(&number, TextToNumberRule(arg));
        return ZVGetInt64(&number, 0);
    }
    default:
        break;
    }
    ReportType(arg, index, "Number");
    return 0;
}

bool ZVGetBool(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
        // The threshold is 0.5, not zero: 0.5 and -1 are false, 0.6 is true. A bool, in the next
        // case, is true for anything but zero.
        return arg->real > 0.5;
    case VALUE_BOOL:
        return arg->real != 0.0;
    case VALUE_INT32:
        return arg->i32 > 0;
    case VALUE_INT64:
        return arg->i64 > 0;
    // Undefined is false without a report. Strings and objects have no case here, so even "1" or
    // "true" is reported as a wrong type.
    case VALUE_UNDEFINED:
        return false;
    default:
        break;
    }
    ReportType(arg, index, "Number (ZVGB)");
    return false;
}

// Returns -1 on a wrong type, which a caller cannot tell from a passed -1. Bools and strings are
// not accepted.
int64_t ZVGetPtrOrInt(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL:
        return ZV_TruncToInt64(arg->real);
    case VALUE_INT32:
        return arg->i32;
    case VALUE_INT64:
    case VALUE_PTR:
        return arg->i64;
    default:
        break;
    }
    ReportType(arg, index, "Number or Pointer");
    return -1;
}

// Does no conversion: an int64 is refused here although ZVGetPtrOrInt takes one.
void* ZVGetPointer(const RValue* args, int index) {
    const RValue* arg = &args[index];
    if (RValue_Kind(arg) == VALUE_PTR) return arg->ptr;
    ReportType(arg, index, "Pointer");
    return nullptr;
}

// The result is not null on any path; failures give an empty text. For a string it points at the
// value's own text, so it is good only as long as that text is.
const char* ZVGetString(const RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (RValue_Kind(arg)) {
    case VALUE_STRING: {
        const char* text = StringText(arg);
        return text ? text : "";
    }
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64: {
        int32_t capacity = 16;
        char* start = static_cast<char*>(MemoryManager::Alloc(16, kScratchTag, __LINE__, true));
        if (!start) return "";
        char* position = start;
        // Start, position and capacity are passed by address so the conversion can change them;
        // afterwards start, not the first allocation, is what gets copied and freed.
        RValue_ToString(&position, &start, &capacity, arg);
        // Reserves and copies the whole buffer capacity instead of measuring the text, so the
        // working buffer can be freed at once.
        char* copy = ZVScratch_Reserve(capacity);
        if (copy) memcpy(copy, start, static_cast<size_t>(capacity));
        MemoryManager::Free(start);
        return copy ? copy : "";
    }
    default:
        break;
    }
    ReportType(arg, index, "String (ZVGS)");
    return "";
}

// -------------------------------------------------------------- older readers

int32_t RValue_AsInt32(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return ZV_TruncToInt32(value->real);
    case VALUE_STRING: {
        const char* text = StringText(value);
        if (!text) return 0;
        char* end;
        long n = strtol(text, &end, 10);
        // No character was consumed, as with "abc". Text after a number is ignored, so "-12abc"
        // gives -12, where ZVGetInt32 would refuse the leading sign.
        if (end == text) {
            ZVError("unable to convert string \"%s\" to integer", text);
            return 0;
        }
        // Where long has 64 bits the value wraps to its low half: "4294967297" gives 1.
        return static_cast<int32_t>(static_cast<uint32_t>(n));
    }
    case VALUE_ARRAY: ZVError("I32 argument is array"); return 0;
    case VALUE_PTR:
    case VALUE_INT64:
        return static_cast<int32_t>(static_cast<uint32_t>(value->i64));
    case VALUE_UNDEFINED: ZVError("I32 argument is undefined"); return 0;
    case VALUE_INT32: return value->i32;
    case VALUE_UNSET: ZVError("I32 argument is unset"); return 0;
    default: ZVError("I32 argument incorrect type %d", static_cast<int>(RValue_Kind(value))); return 0;
    }
}

double RValue_AsReal(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return value->real;
    case VALUE_STRING: {
        const char* text = StringText(value);
        if (!text) return 0.0;
        char* end;
        double d = strtod(text, &end);
        // strtod skips leading spaces and takes signs, points and exponents: "-2.5kg" gives -2.5
        // and "1e3" gives 1000.
        if (end == text) {
            ZVError("unable to convert string \"%s\" to number", text);
            return 0.0;
        }
        return d;
    }
    case VALUE_ARRAY: ZVError("REAL argument is array"); return 0.0;
    case VALUE_PTR:
    case VALUE_INT64:
        return static_cast<double>(value->i64);
    case VALUE_UNDEFINED: ZVError("REAL argument is undefined"); return 0.0;
    case VALUE_INT32: return value->i32;
    case VALUE_UNSET: ZVError("REAL argument is unset"); return 0.0;
    default: ZVError("REAL argument incorrect type %d", static_cast<int>(RValue_Kind(value))); return 0.0;
    }
}

int64_t RValue_AsInt64(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return ZV_TruncToInt64(value->real);
    case VALUE_STRING: {
        const char* text = StringText(value);
        if (!text) return 0;
        char* end;
        // Parsing stops at the first character that is not a decimal digit, so "1.9" gives 1; a
        // number out of range gives the nearest int64 limit.
        long long n = strtoll(text, &end, 10);
        if (end == text) {
            ZVError("unable to convert string \"%s\" to int64", text);
            return 0;
        }
        return n;
    }
    case VALUE_ARRAY: ZVError("INT64 argument is array"); return 0;
    case VALUE_PTR:
    case VALUE_INT64:
        return value->i64;
    case VALUE_UNDEFINED: ZVError("I64 argument is undefined"); return 0;
    case VALUE_INT32: return value->i32;
    case VALUE_UNSET: ZVError("I64 argument is unset"); return 0;
    default: ZVError("I64 argument incorrect type %d", static_cast<int>(RValue_Kind(value))); return 0;
    }
}

bool RValue_AsBool(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return value->real > 0.5;
    case VALUE_STRING: {
        const char* text = StringText(value);
        if (!text) return false;
        char* end;
        double d = strtod(text, &end);
        // A number at the start decides before the words are tried: "2" is true, "0.5" is false.
        // The words are compared without regard to case.
        if (end != text) return d > 0.5;
        if (strcasecmp(text, "true") == 0) return true;
        if (strcasecmp(text, "false") == 0) return false;
        ZVError("unable to convert string \"%s\" to bool", text);
        return false;
    }
    case VALUE_ARRAY: ZVError("bool argument is array"); return false;
    case VALUE_PTR: ZVError("bool argument is ptr"); return false;
    case VALUE_UNDEFINED: return false;
    case VALUE_INT32: return value->i32 > 0;
    case VALUE_INT64: return value->i64 > 0;
    case VALUE_UNSET: ZVError("bool argument is unset"); return false;
    default: ZVError("bool argument incorrect type %d", static_cast<int>(RValue_Kind(value))); return false;
    }
}

int64_t RValue_AsPointer(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return ZV_TruncToInt64(value->real);
    case VALUE_STRING: {
        const char* text = StringText(value);
        // Text is read as hexadecimal, with or without 0x, so "10" gives 16. Text that does not
        // parse gives 0 with no report.
        return text ? strtoll(text, nullptr, 16) : 0;
    }
    case VALUE_ARRAY: ZVError("PTR argument is array"); return 0;
    case VALUE_PTR:
    case VALUE_OBJECT:
    case VALUE_INT64:
        return value->i64;
    case VALUE_UNDEFINED: ZVError("PTR argument is undefined"); return 0;
    case VALUE_INT32: return value->i32;
    case VALUE_UNSET: ZVError("PTR argument is unset"); return 0;
    default: ZVError("PTR argument incorrect type %d", static_cast<int>(RValue_Kind(value))); return 0;
    }
}

uint32_t RValue_Hash(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
        // The fraction is dropped, so 1.2 and 1.9 share the key 1. Equal keys therefore do not
        // mean equal values.
        return static_cast<uint32_t>(ZV_TruncToInt32(value->real));
    case VALUE_STRING:
        return value->str ? CRC32_String(value->str->text) : 0;
    case VALUE_ARRAY:
        // Keyed by the address of the rows, not their contents: two arrays with equal elements get
        // different keys, and replacing the rows changes the key.
        return value->arr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value->arr->rows)) : 0;
    case VALUE_UNDEFINED:
        return 1;
    case VALUE_UNSET:
        ZVError("HASH argument is unset");
        break;
    default:
        break;
    }
    // The low 32 bits of the stored value. An unset value also ends here after its report.
    return static_cast<uint32_t>(value->i64);
}

// -------------------------------------------------------------- type error and integer addition

void RValue_TypeError(const char* op, const RValue* left, const RValue* right) {
    TextBuilder leftText, rightText;
    leftText.AppendValue(left);
    rightText.AppendValue(right);
    ZVError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, leftText.Text(),
            static_cast<int>(RValue_Kind(left)), rightText.Text(), static_cast<int>(RValue_Kind(right)));
    // The message reads the builders' texts, so they are freed after ZVError returns.
    leftText.Free();
    rightText.Free();
}

void RValue_AddIntInPlace(RValue* value, int32_t n) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // The kind is left alone, so a bool of 1 plus 1 holds 2.0 and is still a bool.
        value->real += n;
        break;
    case VALUE_INT32:
        // Added as unsigned so that overflow wraps, 2147483647 + 1 giving -2147483648, where
        // signed overflow would be undefined.
        value->i32 = static_cast<int32_t>(static_cast<uint32_t>(value->i32) + static_cast<uint32_t>(n));
        break;
    case VALUE_INT64:
        // n is widened with its sign before the unsigned cast, so -1 subtracts one instead of
        // adding 4294967295.
        value->i64 = static_cast<int64_t>(static_cast<uint64_t>(value->i64) + static_cast<uint64_t>(int64_t{n}));
        break;
    case VALUE_STRING:
        ZVError("unable to add a number to string");
        break;
    default: {
        RValue number;
        // The type report takes two values, so n is wrapped as a real to be printed as the right
        // side.
        RValue_SetReal(&number, n);
        RValue_TypeError("+=", value, &number);
        break;
    }
    }
}

void RValue_AddInt(RValue* destination, const RValue* source, int32_t n) {
    // The sum is made in a temporary so that source stays unchanged. If the kind cannot be added
    // to, the error is reported and destination receives a plain copy of source.
    RValue temp;
    RValue_Copy(&temp, source);
    RValue_AddIntInPlace(&temp, n);
    RValue_Copy(destination, &temp);
    // Destination has had its own copy by now, so what the temporary holds, a string for example,
    // must be released here.
    if (RValue_KindNeedsRelease(temp.kind)) RValue_Free(&temp);
}

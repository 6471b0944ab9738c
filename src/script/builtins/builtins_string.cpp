#include "script/builtins/builtins_string.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <wctype.h>

#include "foundation/memory_manager.h"
#include "foundation/text.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/string_positions.h"
#include "script/text_form.h"

namespace {

const char kTextTag[] = "Files/Code/Code_String";

// A string record's length is an int32: no result may be longer.
constexpr int64_t kMaxTextBytes = INT32_MAX - 1;

// Bytes UTF8_EncodeChar writes for a code point.
inline int EncodedLength(uint32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

// The working text of one call: a memory-manager block that every write
// checks against, so no input can make a handler write past it. A text that
// would outgrow kMaxTextBytes (or a failed allocation) marks the builder
// failed and the handler's result becomes the empty string.
class TextOut {
public:
    // expected is a size hint: a hint beyond the limit only reserves up to it,
    // so that only a text that really outgrows the limit fails.
    explicit TextOut(int64_t expected) { Reserve(expected < kMaxTextBytes ? expected : kMaxTextBytes); }
    ~TextOut() {
        if (data_) MemoryManager::Free(data_);
    }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void Append(const char* bytes, int64_t n) {
        if (n <= 0 || !Reserve(length_ + n)) return;
        memcpy(data_ + length_, bytes, static_cast<size_t>(n));
        length_ += n;
        data_[length_] = '\0';
    }
    void Append(const char* text) { Append(text, static_cast<int64_t>(strlen(text))); }
    void AppendChar(uint32_t codePoint) {
        if (!Reserve(length_ + EncodedLength(codePoint))) return;
        char* cursor = data_ + length_;
        UTF8_EncodeChar(&cursor, codePoint);
        length_ = cursor - data_;
        data_[length_] = '\0';
    }
    // The result string: the text built, or the empty string after a failure.
    // A zero byte written into the text ends the result there.
    void MakeResult(RValue* result) const { ZVCreateString(result, failed_ || !data_ ? "" : data_); }

private:
    // Room for bytes of text and the NUL; grows by half again when full.
    bool Reserve(int64_t bytes) {
        if (failed_) return false;
        if (bytes > kMaxTextBytes) {
            failed_ = true;
            return false;
        }
        if (bytes + 1 <= capacity_) return true;
        int64_t grown = capacity_ + capacity_ / 2;
        if (grown < bytes + 1) grown = bytes + 1;
        if (grown > kMaxTextBytes + 1) grown = kMaxTextBytes + 1;
        void* block = data_ ? MemoryManager::ReAlloc(data_, static_cast<uint64_t>(grown), kTextTag, __LINE__)
                            : MemoryManager::Alloc(static_cast<uint64_t>(grown), kTextTag, __LINE__, false);
        if (!block) {
            failed_ = true;
            return false;
        }
        data_ = static_cast<char*>(block);
        if (capacity_ == 0) data_[0] = '\0';
        capacity_ = grown;
        return true;
    }

    char* data_ = nullptr;
    int64_t capacity_ = 0;
    int64_t length_ = 0;
    bool failed_ = false;
};

inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

inline int64_t ByteLength(const char* text) { return static_cast<int64_t>(strlen(text)); }

// Re-encoding never lengthens a whole form; only a form cut short by the
// terminator (at most one per text) can come out up to 3 bytes longer.
constexpr int64_t kReencodeSlack = 3;

// A 1-based script index as a count of characters to skip: indices below 1
// count as 1.
inline int64_t SkipCount(int32_t index) { return index < 1 ? 0 : static_cast<int64_t>(index) - 1; }

// Advances past n characters, stopping at the terminator.
const char* SkipChars(const char* p, int64_t n) {
    while (n > 0 && *p) {
        UTF8_DecodeChar(&p);
        --n;
    }
    return p;
}

// Copies up to n characters from *p, decoding and re-encoding each one, and
// advances *p past them (never past the terminator).
void CopyChars(TextOut* out, const char** p, int64_t n) {
    while (n > 0 && **p) {
        out->AppendChar(UTF8_DecodeChar(p));
        --n;
    }
}

// Copies the characters from *p up to end (a position reached by walking the
// same text), re-encoding each one.
void CopyCharsUntil(TextOut* out, const char** p, const char* end) {
    while (*p < end && **p) out->AppendChar(UTF8_DecodeChar(p));
}

void CopyRest(TextOut* out, const char** p) {
    while (**p) out->AppendChar(UTF8_DecodeChar(p));
}

// Characters from text up to end (a position on text's character walk).
int64_t CountCharsUntil(const char* text, const char* end) {
    int64_t n = 0;
    while (text < end && *text) {
        UTF8_DecodeChar(&text);
        ++n;
    }
    return n;
}

// Case mapping in the user's locale (the one the environment names). The
// locale is an object of this call only and is passed to the _l functions,
// so the process-wide and thread locales never change while other threads
// run. When the environment names no usable locale the mapping is that of
// the "C" locale: ASCII letters only.
class CaseMapper {
public:
    CaseMapper() : locale_(newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0))) {}
    ~CaseMapper() {
        if (locale_) freelocale(locale_);
    }
    CaseMapper(const CaseMapper&) = delete;
    CaseMapper& operator=(const CaseMapper&) = delete;

    uint32_t Lower(uint32_t c) const {
        if (!locale_) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        const wint_t w = static_cast<wint_t>(c);
        return iswupper_l(w, locale_) ? static_cast<uint32_t>(towlower_l(w, locale_)) : c;
    }
    uint32_t Upper(uint32_t c) const {
        if (!locale_) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
        const wint_t w = static_cast<wint_t>(c);
        return iswlower_l(w, locale_) ? static_cast<uint32_t>(towupper_l(w, locale_)) : c;
    }

private:
    locale_t locale_;
};

void MapCase(RValue* result, RValue* args, bool upper) {
    const char* text = ZVGetString(args, 0);
    CaseMapper mapper;
    auto map = [&](uint32_t c) { return upper ? mapper.Upper(c) : mapper.Lower(c); };
    // Mapped characters may encode longer than the originals: size first.
    int64_t size = 0;
    for (const char* p = text; *p;) size += EncodedLength(map(UTF8_DecodeChar(&p)));
    TextOut out(size);
    for (const char* p = text; *p;) out.AppendChar(map(UTF8_DecodeChar(&p)));
    out.MakeResult(result);
}

enum FilterKind { FILTER_LETTERS = 1, FILTER_DIGITS = 2 };

void Filter(RValue* result, RValue* args, int kinds) {
    const char* text = ZVGetString(args, 0);
    TextOut out(ByteLength(text));
    for (const char* p = text; *p;) {
        uint32_t c = UTF8_DecodeChar(&p);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        if (((kinds & FILTER_LETTERS) && letter) || ((kinds & FILTER_DIGITS) && digit)) out.AppendChar(c);
    }
    out.MakeResult(result);
}

void Replace(RValue* result, RValue* args, bool all) {
    const char* text = ZVGetString(args, 0);
    const char* substr = ZVGetString(args, 1);
    const char* newstr = ZVGetString(args, 2);
    if (!*text) {
        ZVCreateString(result, "");
        return;
    }
    if (!*substr) {
        ZVCreateString(result, text);
        return;
    }
    const int64_t substrChars = UTF8_Length(substr);
    TextOut out(ByteLength(text) + kReencodeSlack);
    const char* p = text;
    while (*p) {
        const char* found = UTF8_FindSubstring(p, substr);
        if (!found) break;
        CopyCharsUntil(&out, &p, found);
        out.Append(newstr);
        // The occurrence is at least one character, so the walk moves on.
        p = SkipChars(found, substrChars);
        if (!all) break;
    }
    CopyRest(&out, &p);
    out.MakeResult(result);
}

}  // namespace

char* RValue_ToNewText(const RValue* value) {
    int32_t capacity = 256;
    char* start = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), kTextTag, __LINE__, false));
    if (!start) capacity = 0;
    else start[0] = '\0';
    char* position = start;
    RValue_ToString(&position, &start, &capacity, value);
    if (!start) {
        // Nothing could be written (or kept): hand back an empty text.
        start = static_cast<char*>(MemoryManager::Alloc(1, kTextTag, __LINE__, true));
    }
    return start;
}

namespace {

// ---------------------------------------------------------------- conversions

// The text of argument index with a cursor that reaches positions without
// walking from the start on every call.
inline StringCursor OpenText(RValue* args, int index) {
    return StringCursor_Open(&args[index], ZVGetString(args, index));
}


void F_Real(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_Kind(&args[0]) == VALUE_REAL) {
        SetReal(result, args[0].real);
        return;
    }
    SetReal(result, RValue_AsReal(&args[0]));
}

void F_String(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    char* text = RValue_ToNewText(&args[0]);
    ZVCreateString(result, text ? text : "");
    if (text) MemoryManager::Free(text);
}

void F_StringFormat(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (args[0].kind == VALUE_STRING) {
        ZVCreateString(result, ZVGetString(args, 0));
        return;
    }
    double v = ZVGetReal(args, 0);
    int64_t total = ZVGetInt32(args, 1);
    int64_t decimals = ZVGetInt32(args, 2);
    if (total < 0) total = 0;
    if (decimals < 0) decimals = 0;
    // Computed in 64 bits: width and precision near the int32 limit must not
    // wrap into a negative (left-aligning) width.
    int64_t width = decimals > 0 ? total + decimals + 1 : total;
    if (width > kMaxTextBytes || decimals > kMaxTextBytes) {
        ZVCreateString(result, "");
        return;
    }
    char format[32];
    snprintf(format, sizeof format, "%%%d.%df", static_cast<int>(width), static_cast<int>(decimals));
    int needed = snprintf(nullptr, 0, format, v);
    if (needed < 0 || needed > kMaxTextBytes) {
        ZVCreateString(result, "");
        return;
    }
    char* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(needed) + 1, kTextTag, __LINE__, false));
    if (!text) {
        ZVCreateString(result, "");
        return;
    }
    snprintf(text, static_cast<size_t>(needed) + 1, format, v);
    ZVCreateString(result, text);
    MemoryManager::Free(text);
}

// ---------------------------------------------------------------- characters and codes

void F_Chr(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t code = ZVGetInt32(args, 0);
    char text[5] = {};
    if (code < 128) {
        text[0] = static_cast<char>(code & 0x7F);  // 0 gives the empty string
    } else {
        char* cursor = text;
        UTF8_EncodeChar(&cursor, static_cast<uint32_t>(code));
    }
    ZVCreateString(result, text);
}

void F_AnsiChar(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t code = ZVGetInt32(args, 0);
    char text[2] = {static_cast<char>(code & 0xFF), '\0'};
    ZVCreateString(result, text);
}

void F_Ord(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZVGetString(args, 0);
    SetReal(result, UTF8_DecodeChar(&text));
}

void F_StringLength(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    StringCursor text = OpenText(args, 0);
    SetReal(result, static_cast<double>(StringCursor_Count(&text)));
}

void F_StringByteLength(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, static_cast<double>(OpenText(args, 0).bytes));
}

// ---------------------------------------------------------------- search and extraction

void F_StringPos(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* substr = ZVGetString(args, 0);
    const char* text = ZVGetString(args, 1);
    double position = 0;
    if (*substr && *text) {
        const char* found = UTF8_FindSubstring(text, substr);
        if (found) position = static_cast<double>(CountCharsUntil(text, found) + 1);
    }
    SetReal(result, position);
}

void F_StringCopy(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    StringCursor text = OpenText(args, 0);
    int32_t index = ZVGetInt32(args, 1);
    int32_t count = ZVGetInt32(args, 2);
    const char* start = StringCursor_Seek(&text, SkipCount(index));
    const char* end = count <= 0 ? start
                      : text.singleByte ? StringCursor_Seek(&text, SkipCount(index) + count)
                                        : SkipChars(start, count);
    TextOut out(end - start);
    out.Append(start, end - start);
    out.MakeResult(result);
}

// One shared record per ASCII character: a scan of a text by
// string_char_at then makes no string per call. Each record keeps a
// reference of its own, so it lives as long as the process; texts never
// change once made, so sharing them is safe.
RefString* AsciiCharacter(unsigned char c) {
    static RefString* table[128];
    RefString*& record = table[c];
    if (!record) {
        const char text[2] = {static_cast<char>(c), 0};
        record = RefString_Create(text, 1);
    }
    return record;
}

void F_StringCharAt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    StringCursor text = OpenText(args, 0);
    int32_t index = ZVGetInt32(args, 1);
    const char* p = StringCursor_Seek(&text, SkipCount(index));
    const unsigned char first = static_cast<unsigned char>(*p);
    if (first != 0 && first < 0x80) {
        RValue_SetRefString(result, AsciiCharacter(first));
        return;
    }
    char character[5] = {};
    if (*p) {
        char* cursor = character;
        UTF8_EncodeChar(&cursor, UTF8_DecodeChar(&p));
    }
    ZVCreateString(result, character);
}

void F_StringOrdAt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    StringCursor text = OpenText(args, 0);
    int32_t index = ZVGetInt32(args, 1);
    const char* p = StringCursor_Seek(&text, SkipCount(index));
    SetReal(result, *p ? static_cast<double>(UTF8_DecodeChar(&p)) : -1.0);
}

void F_StringByteAt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    StringCursor text = OpenText(args, 0);
    int32_t index = ZVGetInt32(args, 1);
    int64_t length = text.bytes;
    double byte = 0;
    if (length > 0) {
        int64_t offset = SkipCount(index);
        if (offset >= length) offset = length - 1;  // past the end reads the last byte
        byte = static_cast<unsigned char>(text.text[offset]);
    }
    SetReal(result, byte);
}

// ---------------------------------------------------------------- building new texts

void F_StringSetByteAt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZVGetString(args, 0);
    int32_t index = ZVGetInt32(args, 1);
    int32_t value = ZVGetInt32(args, 2);
    int64_t length = ByteLength(text);
    TextOut out(length);
    if (index >= 1 && index <= length) {
        // A zero byte written here ends the result there.
        const char byte = static_cast<char>(value & 0xFF);
        out.Append(text, index - 1);
        out.Append(&byte, 1);
        out.Append(text + index, length - index);
    } else {
        Error_ReportRuntime("string_set_byte_at : index beyond end of string", false);
        out.Append(text, length);
    }
    out.MakeResult(result);
}

void F_StringDelete(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZVGetString(args, 0);
    int32_t index = ZVGetInt32(args, 1);
    int32_t count = ZVGetInt32(args, 2);
    int64_t length = UTF8_Length(text);
    // An index of 0 is not moved to 1 here: it leaves the text unchanged.
    if (count <= 0 || index <= 0 || index > length) {
        ZVCreateString(result, text);
        return;
    }
    int64_t removed = count;
    if (removed > length - index + 1) removed = length - index + 1;
    TextOut out(ByteLength(text) + kReencodeSlack);
    const char* p = text;
    CopyChars(&out, &p, index - 1);
    p = SkipChars(p, removed);
    CopyRest(&out, &p);
    out.MakeResult(result);
}

void F_StringInsert(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* substr = ZVGetString(args, 0);
    const char* text = ZVGetString(args, 1);
    int32_t index = ZVGetInt32(args, 2);
    int64_t prefix = 0;
    if (index >= 1) {
        prefix = static_cast<int64_t>(index) - 1;
        int64_t length = UTF8_Length(text);
        if (prefix > length) prefix = length;  // past the end appends
    }
    TextOut out(ByteLength(substr) + ByteLength(text) + kReencodeSlack);
    const char* p = text;
    CopyChars(&out, &p, prefix);
    out.Append(substr);
    CopyRest(&out, &p);
    out.MakeResult(result);
}

void F_StringLower(RValue* result, CInstance*, CInstance*, int, RValue* args) { MapCase(result, args, false); }

void F_StringUpper(RValue* result, CInstance*, CInstance*, int, RValue* args) { MapCase(result, args, true); }

void F_StringRepeat(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZVGetString(args, 0);
    int32_t count = ZVGetInt32(args, 1);
    int64_t length = ByteLength(text);
    if (count < 1 || length == 0) {
        ZVCreateString(result, "");
        return;
    }
    // Both factors are below 2^31, so the product cannot overflow 64 bits; a
    // text longer than a string can hold gives the empty string.
    int64_t total = static_cast<int64_t>(count) * length;
    if (total > kMaxTextBytes) {
        ZVCreateString(result, "");
        return;
    }
    TextOut out(total);
    for (int32_t i = 0; i < count; ++i) out.Append(text, length);
    out.MakeResult(result);
}

void F_StringLetters(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Filter(result, args, FILTER_LETTERS);
}

void F_StringDigits(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Filter(result, args, FILTER_DIGITS);
}

void F_StringLettersdigits(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Filter(result, args, FILTER_LETTERS | FILTER_DIGITS);
}

void F_StringReplace(RValue* result, CInstance*, CInstance*, int, RValue* args) { Replace(result, args, false); }

void F_StringReplaceAll(RValue* result, CInstance*, CInstance*, int, RValue* args) { Replace(result, args, true); }

void F_StringCount(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* substr = ZVGetString(args, 0);
    const char* text = ZVGetString(args, 1);
    // Each search starts one character after the last occurrence's first
    // character, so overlapping occurrences all count; an empty substr
    // matches at every character.
    int64_t count = 0;
    const char* p = text;
    while (*p) {
        const char* found = UTF8_FindSubstring(p, substr);
        if (!found) break;
        ++count;
        p = found;
        UTF8_DecodeChar(&p);
    }
    SetReal(result, static_cast<double>(count));
}

void F_StringHashToNewline(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const RValue* value = &args[0];
    char* converted = nullptr;
    const char* text;
    if (RValue_Kind(value) == VALUE_STRING) {
        text = (value->str && value->str->text) ? value->str->text : "";
    } else {
        converted = RValue_ToNewText(value);
        text = converted ? converted : "";
    }
    int64_t length = ByteLength(text);
    TextOut out(length + length / 2);
    // A backslash keeps the very next character from being converted; the
    // backslash itself stays.
    bool afterBackslash = false;
    for (const char* p = text; *p;) {
        const char* start = p;
        uint32_t c = UTF8_DecodeChar(&p);
        if (c == '#' && !afterBackslash) out.Append("\r\n", 2);
        else out.Append(start, p - start);
        afterBackslash = c == '\\';
    }
    out.MakeResult(result);
    if (converted) MemoryManager::Free(converted);
}

}  // namespace

// ---------------------------------------------------------------- registration

void String_RegisterConversions() {
    Function_Add("real", F_Real, 1);
    Function_Add("string", F_String, 1);
}

void String_RegisterFunctions() {
    Function_Add("string_format", F_StringFormat, 3);
    Function_Add("chr", F_Chr, 1);
    Function_Add("ansi_char", F_AnsiChar, 1);
    Function_Add("ord", F_Ord, 1);
    Function_Add("string_length", F_StringLength, 1);
    Function_Add("string_pos", F_StringPos, 2);
    Function_Add("string_copy", F_StringCopy, 3);
    Function_Add("string_char_at", F_StringCharAt, 2);
    Function_Add("string_ord_at", F_StringOrdAt, 2);
    Function_Add("string_byte_length", F_StringByteLength, 1);
    Function_Add("string_byte_at", F_StringByteAt, 2);
    Function_Add("string_set_byte_at", F_StringSetByteAt, 3);
    Function_Add("string_delete", F_StringDelete, 3);
    Function_Add("string_insert", F_StringInsert, 3);
    Function_Add("string_lower", F_StringLower, 1);
    Function_Add("string_upper", F_StringUpper, 1);
    Function_Add("string_repeat", F_StringRepeat, 2);
    Function_Add("string_letters", F_StringLetters, 1);
    Function_Add("string_digits", F_StringDigits, 1);
    Function_Add("string_lettersdigits", F_StringLettersdigits, 1);
    Function_Add("string_replace", F_StringReplace, 3);
    Function_Add("string_replace_all", F_StringReplaceAll, 3);
    Function_Add("string_count", F_StringCount, 2);
    Function_Add("string_hash_to_newline", F_StringHashToNewline, 1);
}

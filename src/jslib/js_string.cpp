// String and String.prototype: positions count UTF-16 units of the text;
// replace and split with a plain-text pattern work on its UTF-8 bytes.
#include <utf8proc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "jslib/js_library.h"
#include "script/coercion.h"
#include "script/text_form.h"

namespace {

// The converted text is written only for status 0. Status 1 raises a TypeError here, and any other
// status returns with the result untouched, a pattern the other methods repeat.
void Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || args[0].kind == VALUE_UNSET) return JS_ResultText(result, "");
    std::string text;
    const int status = JS_TextOfValue(&args[0], &text);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status == 0) JS_ResultText(result, text);
}

// Text from UTF-16 units, by the library's UTF-16 to UTF-8 rule (a unit 0
// ends it).
std::string FromUnits(const std::vector<uint16_t>& units) {
    std::string out;
    char buffer[4];
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u == 0) break;
        // A high unit followed by a low one joins into one code point: d83d and de00 give (0x3d <<
        // 10) + 0x200 + 0x10000 = 0x1f600. The extra step of i keeps the low unit from being
        // encoded again.
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < units.size()) {
            const uint32_t low = units[i + 1];
            if (low >= 0xdc00 && low <= 0xdfff) {
                u = ((u - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
                ++i;
            } else {
                // A high unit with some other unit after it is dropped, and that next unit is then
                // handled by itself. A high unit at the very end fails the bounds test above and
                // is encoded as it stands.
                continue;
            }
        }
        out.append(buffer, static_cast<size_t>(JS_EncodeUtf8(u, buffer)));
    }
    return out;
}

// Arguments are converted from left to right, and the first one that leaves an exception pending
// ends the call before any result is written.
void FromCharCode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::vector<uint16_t> units;
    for (int i = 0; i < argc; ++i) {
        RValue n;
        RValue_SetUndefined(&n);
        const int status = F_JS_ToNumber(&n, &args[i]);
        const double d = status == 0 ? JS_NumberOf(&n) : NAN;
        JS_Release(&n);
        if (JS_ExceptionPending()) return;
        int64_t v = 0;
        // The cast cuts the fraction off, and the mask below keeps the low 16 bits: 65601 gives 65
        // and -1 gives 0xffff. NaN, infinities and magnitudes from 9.2e18 up give unit 0, since
        // casting a double outside the range of int64_t is undefined.
        if (std::isfinite(d) && d != 0 && std::fabs(d) < 9.2e18) v = static_cast<int64_t>(d);
        units.push_back(static_cast<uint16_t>(v & 0xffff));
    }
    // A unit 0 ends the text, so the codes 65, 0, 66 give just "A".
    JS_ResultText(result, FromUnits(units));
}

// Serves both toString and valueOf. Unlike the methods that start with THIS_TEXT, it converts
// nothing: this must be an object of class String, whose stored primitive is handed back.
void ValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!JS_HasClass(o, "String")) return JS_ThrowTypeError("NoMessage");
    RValue v;
    JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
    JS_Release(result);
    if (v.kind == VALUE_UNSET) RValue_SetUndefined(result); else RValue_Copy(result, &v);
}

// Declares S and leaves the enclosing function when this has no text, which is why it is a macro.
// It fits only a void function with a parameter called self, and belongs at the top, before
// anything that would need undoing.
#define THIS_TEXT(S)                     \
    std::string S;                       \
    if (!JS_ThisText(self, &S)) return;

// Returns a copy, so the units outlive the local converter object.
std::vector<uint16_t> Units(const std::string& text) {
    C_UTF16String s(text.c_str());
    return std::vector<uint16_t>(s.units, s.units + s.count);
}

void CharAtOrCode(bool code, RValue* result, CInstance* self, int argc, RValue* args) {
    THIS_TEXT(s);
    const int32_t p = JS_PositionOf(JS_Arg(argc, args, 0));
    if (JS_ExceptionPending()) return;
    const std::vector<uint16_t> units = Units(s);
    if (p < 0 || static_cast<size_t>(p) >= units.size()) return code ? JS_ResultNumber(result, 0) : JS_ResultText(result, "");
    if (code) return JS_ResultNumber(result, units[static_cast<size_t>(p)]);
    // One unit is returned even from the middle of a surrogate pair. Being the last unit in its
    // vector, a lone high half is encoded instead of dropped.
    JS_ResultText(result, FromUnits({units[static_cast<size_t>(p)]}));
}
void CharAt(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { CharAtOrCode(false, r, s, c, a); }
void CharCodeAt(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { CharAtOrCode(true, r, s, c, a); }

// Pieces gather in the local text and the result is written once at the end, so an argument that
// fails to convert leaves no partial result.
void Concat(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(s);
    for (int i = 0; i < argc; ++i) {
        std::string piece;
        const int status = JS_TextOfValue(&args[i], &piece);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
        s += piece;
    }
    JS_ResultText(result, s);
}

// Converts the first argument to units for both index searches. On false the caller must return at
// once, as the failure has been dealt with here and t was not filled.
bool SearchText(int argc, RValue* args, std::vector<uint16_t>* t) {
    std::string text;
    const int status = JS_TextOfValue(JS_Arg(argc, args, 0), &text);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return false;
    *t = Units(text);
    return true;
}

// Needs a non-empty t and k + t.size() within s.size(), since nothing is checked here. Both
// searches answer an empty t before calling and choose k to fit. The factor 2 is the byte size of
// a unit.
bool UnitsEqual(const std::vector<uint16_t>& s, int64_t k, const std::vector<uint16_t>& t) {
    return memcmp(&s[static_cast<size_t>(k)], t.data(), t.size() * 2) == 0;
}

void IndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(text);
    std::vector<uint16_t> t;
    if (!SearchText(argc, args, &t)) return;
    const std::vector<uint16_t> s = Units(text);
    const int64_t size = static_cast<int64_t>(s.size());
    int64_t p = argc >= 2 ? JS_PositionOf(&args[1]) : 0;
    // The start is held between 0 and the size, so an empty search text is found there: looking
    // for "" from 9 in "abc" gives 3.
    const int64_t start = std::min(std::max<int64_t>(p, 0), size);
    if (t.empty()) return JS_ResultNumber(result, static_cast<double>(start));
    for (int64_t k = start; k + static_cast<int64_t>(t.size()) <= size; ++k) {
        if (UnitsEqual(s, k, t)) return JS_ResultNumber(result, static_cast<double>(k));
    }
    JS_ResultNumber(result, -1);
}

void LastIndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(text);
    std::vector<uint16_t> t;
    if (!SearchText(argc, args, &t)) return;
    const std::vector<uint16_t> s = Units(text);
    const int64_t size = static_cast<int64_t>(s.size());
    const int64_t p = argc >= 2 ? JS_PositionOf(&args[1]) : size;
    // The last place where t still fits caps the start: with 5 units of text and 2 of search text,
    // position 10 starts at 3 and position 1 starts at 1. The value is negative when t is longer
    // than the text.
    const int64_t start = std::min(size - static_cast<int64_t>(t.size()), p);
    if (start < 0) return JS_ResultNumber(result, -1);
    if (t.empty()) return JS_ResultNumber(result, static_cast<double>(start));
    for (int64_t k = start; k >= 0; --k) {
        if (UnitsEqual(s, k, t)) return JS_ResultNumber(result, static_cast<double>(k));
    }
    JS_ResultNumber(result, -1);
}

void LocaleCompare(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(s);
    std::string that;
    const int status = JS_TextOfValue(JS_Arg(argc, args, 0), &that);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    // Compares UTF-8 bytes, which orders well-formed text by code point with no regard to locale.
    // Only the sign of the number carries meaning.
    JS_ResultNumber(result, strcmp(s.c_str(), that.c_str()));
}

// Shared end of slice and substring. Callers bring start and n within the text's length in units
// first, as they are narrowed to 32 bits here unchecked.
void Substring(RValue* result, const std::string& text, int64_t start, int64_t n) {
    C_UTF16String s(text.c_str());
    JS_Release(result);
    RValue_SetUndefined(result);
    s.Substring(result, static_cast<int32_t>(start), static_cast<int32_t>(n));
}

void Slice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(text);
    const int64_t len = C_UTF16String(text.c_str()).count;
    int64_t s = JS_PositionOf(JS_Arg(argc, args, 0));
    const RValue* endArg = JS_Arg(argc, args, 1);
    int64_t e = RValue_Kind(endArg) == VALUE_UNDEFINED ? len : JS_PositionOf(endArg);
    if (JS_ExceptionPending()) return;
    // A negative position counts back from the end: with length 5, -2 gives 3, -9 stops at 0, and
    // 8 is cut to 5.
    s = s < 0 ? std::max<int64_t>(len + s, 0) : std::min(s, len);
    e = e < 0 ? std::max<int64_t>(len + e, 0) : std::min(e, len);
    // An end before the start gives an empty text and is not swapped: slice(3, 1) has length 0.
    Substring(result, text, s, std::max<int64_t>(e - s, 0));
}

void SubstringMethod(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(text);
    const int64_t len = C_UTF16String(text.c_str()).count;
    int64_t s = JS_PositionOf(JS_Arg(argc, args, 0));
    const RValue* endArg = JS_Arg(argc, args, 1);
    int64_t e = RValue_Kind(endArg) == VALUE_UNDEFINED ? len : JS_PositionOf(endArg);
    if (JS_ExceptionPending()) return;
    // Here negative positions become 0 instead of counting from the end.
    s = std::min(std::max<int64_t>(s, 0), len);
    e = std::min(std::max<int64_t>(e, 0), len);
    // Positions in the wrong order are swapped: on 5 units, substring(4, 1) starts at 1 with
    // length 3, the same as substring(1, 4).
    Substring(result, text, std::min(s, e), std::llabs(e - s));
}

// Maps one code point to one code point, so the count of code points stays the same although the
// byte length may change. The decoder moves p forward, and its 0 at the end of the text stops the
// loop.
void MapCase(bool upper, RValue* result, CInstance* self) {
    THIS_TEXT(text);
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    char buffer[4];
    for (;;) {
        uint32_t cp = JS_DecodeUtf8(p);
        if (cp == 0) break;
        // Decoded values above the Unicode range skip the case tables and are encoded again
        // unmapped.
        if (cp <= 0x10ffff) {
            const utf8proc_int32_t mapped = upper ? utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))
                                                  : utf8proc_tolower(static_cast<utf8proc_int32_t>(cp));
            if (mapped > 0) cp = static_cast<uint32_t>(mapped);
        }
        out.append(buffer, static_cast<size_t>(JS_EncodeUtf8(cp, buffer)));
    }
    JS_ResultText(result, out);
}
void ToLowerCase(RValue* r, CInstance* s, CInstance*, int, RValue*) { MapCase(false, r, s); }
void ToUpperCase(RValue* r, CInstance* s, CInstance*, int, RValue*) { MapCase(true, r, s); }

bool IsTrimSpace(uint32_t cp) {
    return cp == 0x09 || cp == 0x0a || cp == 0x0c || cp == 0x0d || cp == 0x20 || cp == 0xa0 || cp == 0x2028 ||
           cp == 0x2029;
}

// A single pass notes the byte offset of the first non-space and the offset just past the latest
// one. Inner spaces survive because a later non-space moves the end on: " a b " gives start 1 and
// end 4, so "a b".
void Trim(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    THIS_TEXT(text);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(text.c_str());
    const unsigned char* p = base;
    size_t start = 0, end = 0;
    bool started = false;
    for (;;) {
        // Kept before decoding, because the decoder moves p past the character whose start is
        // wanted.
        const unsigned char* at = p;
        const uint32_t cp = JS_DecodeUtf8(p);
        if (cp == 0) break;
        if (IsTrimSpace(cp)) continue;
        if (!started) {
            started = true;
            start = static_cast<size_t>(at - base);
        }
        end = static_cast<size_t>(p - base);
    }
    JS_ResultText(result, started ? text.substr(start, end - start) : std::string());
}

// The replacement pattern's "$" forms for a plain-text match.
std::string Expand(const std::string& r, const std::string& s, size_t at, size_t length) {
    std::string out;
    for (size_t i = 0; i < r.size(); ++i) {
        // A "$" as the last character has nothing to select a form and is copied as it is.
        if (r[i] != '$' || i + 1 == r.size()) {
            out += r[i];
            continue;
        }
        // Both characters of a form are used up together, so "$$&" gives "$&" and not the match.
        // Unknown forms such as "$1" stay literal.
        const char c = r[++i];
        if (c == '$') out += '$';
        else if (c == '&') out.append(s, at, length);
        else if (c == '`') out.append(s, 0, at);
        else if (c == '\'') out.append(s, at + length, std::string::npos);
        else { out += '$'; out += c; }
    }
    return out;
}

void Replace(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(s);
    const RValue* search = JS_Arg(argc, args, 0);
    const RValue* with = JS_Arg(argc, args, 1);
    // Regular expressions are handed over before the search value is turned into text; the rest
    // replaces only the first occurrence.
    if (JS_IsRegExp(search)) return JS_StringReplaceRegExp(result, s, search->obj, with);
    std::string t;
    int status = JS_TextOfValue(search, &t);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    const size_t at = s.find(t);
    // Without a match the second argument is neither converted nor called. An empty search text
    // matches at 0, so its replacement lands in front.
    if (at == std::string::npos) return JS_ResultText(result, s);
    std::string replacement;
    // The function receives the matched text, its offset and the whole text. Its answer is
    // inserted as is, without the "$" forms that Expand handles for a pattern.
    if (JS_IsCallable(with)) {
        RValue call[3];
        RValue_InitString(&call[0], t.c_str());
        RValue_SetReal(&call[1], static_cast<double>(at));
        RValue_InitString(&call[2], s.c_str());
        RValue r;
        RValue_SetUndefined(&r);
        status = JS_CallFunctionObject(Global_Object, &r, static_cast<CScriptRef*>(with->obj), 3, call);
        JS_Release(&call[0]);
        JS_Release(&call[2]);
        if (status != 0) {
            JS_Release(&r);
            return;
        }
        if (RValue_Kind(&r) == VALUE_UNDEFINED) {
            ZVError("unable to add undefined to a string");
            return;
        }
        replacement = JS_ValueTextForm(&r);
        JS_Release(&r);
    } else {
        std::string pattern;
        status = JS_TextOfValue(with, &pattern);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
        replacement = Expand(pattern, s, at, t.size());
    }
    JS_ResultText(result, s.substr(0, at) + replacement + s.substr(at + t.size()));
}

void Split(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(s);
    ZVObjectBase* a = JS_NewArray(0);
    if (!a) return;
    // The array is reachable only from this function while conversions and pushes run, so it is
    // kept as a collector root. Each way out after this line must pop it exactly once.
    GC_PushRoot(a);
    int64_t lim = 0xffffffffLL;
    if (argc >= 2 && RValue_Kind(&args[1]) != VALUE_UNDEFINED) {
        RValue n;
        RValue_SetUndefined(&n);
        lim = F_JS_ToUint32(&n, &args[1]) == 0 ? static_cast<int64_t>(JS_NumberOf(&n)) : 0;
        JS_Release(&n);
        // A conversion that throws has already sent the game to its
        // handler: the exception goes on.
        if (JS_ExceptionPending()) {
            GC_PopRoot();
            return;
        }
    }
    const int32_t limit = static_cast<int32_t>(static_cast<uint32_t>(lim));
    // The default 0xffffffff turns into -1 as a signed value and then back into the largest cap.
    // Limits from 0x80000000 up take the same path; 5 stays 5.
    const int64_t cap = limit < 0 ? 0xffffffffLL : limit;
    const RValue* separator = JS_Arg(argc, args, 0);
    if (argc < 1 || RValue_Kind(separator) == VALUE_UNDEFINED) {
        JS_ArrayPushText(a, s.data(), s.size());
    } else if (JS_IsRegExp(separator)) {
        // The cap is narrowed to the 32-bit parameter, so the largest cap passes as INT32_MAX and
        // does not turn negative.
        if (cap != 0) JS_StringSplitRegExp(a, s, separator->obj, static_cast<int32_t>(std::min<int64_t>(cap, INT32_MAX)));
    } else {
        std::string r;
        const int status = JS_TextOfValue(separator, &r);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status == 0 && cap != 0) {
            // Empty text gives one empty piece, or no pieces at all when the separator is empty
            // too.
            if (s.empty()) {
                if (!r.empty()) JS_ArrayPushText(a, "", 0);
            } else {
                // p is where the current piece begins and q where the next search begins. For
                // "a,b" the match at 1 pushes "a" and moves both to 2; the next search fails and
                // the tail "b" is pushed after the loop.
                size_t p = 0, q = 0;
                const size_t len = s.size();
                int64_t count = 0;
                bool done = false;
                while (q != len) {
                    size_t k;
                    if (r.empty()) {
                        k = q;
                    } else {
                        k = s.find(r, q);
                        if (k == std::string::npos) break;
                    }
                    const size_t end = k + r.size();
                    // Happens only with an empty separator, as q is never before p. For "ab", q
                    // steps to 1, "a" is pushed with p and q at 1, q steps to 2 and ends the loop,
                    // and "b" is the tail. Without this step the loop would never advance.
                    if (end == p) {
                        // An empty match at the piece start: cut whole UTF-8
                        // sequences, not single bytes.
                        const unsigned char* at = reinterpret_cast<const unsigned char*>(s.c_str()) + q;
                        const unsigned char* next = at;
                        JS_DecodeUtf8(next);
                        q += next > at ? static_cast<size_t>(next - at) : 1;
                        if (q > len) q = len;
                        continue;
                    }
                    JS_ArrayPushText(a, s.data() + p, k - p);
                    // Reaching the cap also suppresses the tail: "a,b,c" with limit 2 gives "a"
                    // and "b", and the rest is dropped.
                    if (++count >= cap) {
                        done = true;
                        break;
                    }
                    p = q = end;
                }
                if (!done) JS_ArrayPushText(a, s.data() + p, len - p);
            }
        }
    }
    GC_PopRoot();
    // A separator that failed to convert also comes through here, so that the root is popped; the
    // pending exception then keeps the array from being returned.
    if (!JS_ExceptionPending()) JS_ResultObject(result, a);
}

void Match(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(s);
    JS_StringMatch(result, s, argc, args);
}
void Search(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    THIS_TEXT(s);
    JS_StringSearch(result, s, argc, args);
}

}  // namespace

// JS_ObjectPrototype must exist by now, because the String prototype is built on it. If that
// object cannot be made, nothing is published and no constructor is added.
void JS_SetUpString() {
    ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "[[String]]");
    if (!prototype) return;
    JS_StringPrototype = prototype;
    JS_SetOwnReal(prototype, "length", 0, 0);
    RValue placeholder;
    RValue_SetUndefined(&placeholder);
    // The prototype gets the property that ValueOf reads, holding undefined.
    JS_SetOwn(prototype, "[[PrimitiveValue]]", &placeholder, 0);
    struct Member {
        const char* name;
        int length;
        BuiltinHandler routine;
    };
    // The number in each row is the method's declared length, not a limit: Concat reads as many
    // arguments as it gets.
    static const Member kMembers[] = {
        {"toString", 0, ValueOf},         {"valueOf", 0, ValueOf},
        {"charAt", 1, CharAt},            {"charCodeAt", 1, CharCodeAt},
        {"concat", 1, Concat},            {"indexOf", 1, IndexOf},
        {"lastIndexOf", 1, LastIndexOf},  {"localeCompare", 1, LocaleCompare},
        {"match", 1, Match},              {"replace", 2, Replace},
        {"search", 1, Search},            {"slice", 2, Slice},
        {"split", 2, Split},              {"substring", 2, SubstringMethod},
        {"toLowerCase", 0, ToLowerCase},  {"toLocaleLowerCase", 0, JS_Unimplemented},
        {"toUpperCase", 0, ToUpperCase},  {"toLocaleUpperCase", 0, JS_Unimplemented},
        {"trim", 0, Trim},
    };
    for (const Member& m : kMembers) JS_AddMethod(prototype, m.name, m.routine, m.length, JS_ATTR_WC);
    CScriptRef* constructor = JS_MakeConstructor("String", Call, JS_NewStringObject, 1, prototype);
    // Added to the constructor and not the prototype, as it builds text from its arguments alone
    // and ignores this.
    if (constructor) JS_AddMethod(constructor, "fromCharCode", FromCharCode, 1, 0);
}

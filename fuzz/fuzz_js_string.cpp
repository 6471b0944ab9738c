// Fuzzes the String methods on raw bytes: the input is the text; positions
// and a second text come from its first bytes. Also Date.parse of the text.
#include <cmath>

#include "js_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jsfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string all(reinterpret_cast<const char*>(data), size);
    // Signed bytes give positions from -128 to 127, so 0xFE becomes -2; an input under two bytes
    // leaves the second position infinite.
    const double a = size > 0 ? static_cast<int8_t>(data[0]) : 0;
    const double b = size > 1 ? static_cast<int8_t>(data[1]) : INFINITY;
    // The third byte both sizes the piece (0 to 3 bytes) and starts it: 'a' is 97, 97 % 4 is 1, so
    // the piece is "a".
    const std::string other = size > 2 ? all.substr(2, data[2] % 4) : std::string(",");
    jsfuzz::World w;
    RValue text = jsfuzz::Text(all), piece = jsfuzz::Text(other);
    ZVObjectBase* s = w.StringObject(text);
    if (!s) return 0;
    // Only a local holds s, so it stays rooted until the last call on it is done.
    GC_PushRoot(s);
    RValue x = jsfuzz::Number(a), y = jsfuzz::Number(b);
    const char* const oneNumber[] = {"charAt", "charCodeAt", "substring", "slice"};
    for (const char* name : oneNumber) {
        RValue r = w.Call(s, name, s, {x});
        JS_Release(&r);
        // With 5 and -2, substring clamps and swaps to 0 and 5, while slice counts the -2 back
        // from the end.
        r = w.Call(s, name, s, {x, y});
        JS_Release(&r);
    }
    const char* const noArgument[] = {"toLowerCase", "toUpperCase", "trim", "toString", "valueOf"};
    for (const char* name : noArgument) {
        RValue r = w.Call(s, name, s);
        JS_Release(&r);
    }
    const char* const withText[] = {"indexOf", "lastIndexOf", "localeCompare", "concat", "split"};
    for (const char* name : withText) {
        RValue r = w.Call(s, name, s, {piece});
        JS_Release(&r);
        r = w.Call(s, name, s, {piece, x});
        JS_Release(&r);
    }
    // The last $ has nothing after it, so expansion meets the pattern's end right behind a $.
    RValue pattern = jsfuzz::Text("[$&|$`|$'|$$|$");
    RValue r = w.Call(s, "replace", s, {piece, pattern});
    JS_Release(&r);
    ZVObjectBase* string = w.Get(Global_Object, "String");
    // Finite offsets land on both sides of a surrogate boundary: 0xD780 to 0xD87F, and 0xDB80 to
    // 0xDC7F.
    RValue units[4] = {x, y, jsfuzz::Number(0xD800 + a), jsfuzz::Number(0xDC00 + b)};
    r = w.Call(string, "fromCharCode", string, {units[0], units[1], units[2], units[3]});
    JS_Release(&r);
    ZVObjectBase* date = w.Get(Global_Object, "Date");
    r = w.Call(date, "parse", date, {text});
    const double t = JS_NumberOf(&r);
    // Text that is no date parses to NaN and stops here; beyond 8.64e15 ms from 1970 a Date is
    // invalid and toISOString throws.
    if (std::isfinite(t) && std::fabs(t) <= 8.64e15) {
        RValue d = w.Construct("Date", {r});
        if (JS_IsObject(&d)) {
            RValue iso = w.Call(d.obj, "toISOString", d.obj);
            JS_Release(&iso);
        }
    }
    GC_PopRoot();
    JS_Release(&pattern);
    JS_Release(&piece);
    JS_Release(&text);
    return 0;
}

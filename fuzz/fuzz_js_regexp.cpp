// Fuzzes RegExp: the input is a pattern, flags and a subject (split at the
// first two NUL bytes); the expression runs exec, test, match, search,
// replace with a "$" pattern and split with a limit.
#include "js_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jsfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string parts[3];
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2) {
            ++part;
            continue;
        }
        parts[part] += static_cast<char>(data[i] ? data[i] : ' ');
    }
    jsfuzz::World w;
    RValue pattern = jsfuzz::Text(parts[0]), flags = jsfuzz::Text(parts[1].substr(0, 4)),
           subject = jsfuzz::Text(parts[2]);
    RValue re = w.Construct("RegExp", {pattern, flags});
    if (JS_IsObject(&re)) {
        GC_PushRoot(re.obj);
        ZVObjectBase* s = w.StringObject(subject);
        if (s) GC_PushRoot(s);
        for (int round = 0; round < 3; ++round) {
            RValue r = w.Call(re.obj, "exec", re.obj, {subject});
            JS_Release(&r);
        }
        RValue r = w.Call(re.obj, "test", re.obj, {subject});
        r = w.Call(re.obj, "toString", re.obj);
        JS_Release(&r);
        if (s) {
            r = w.Call(s, "match", s, {re});
            r = w.Call(s, "search", s, {re});
            RValue with = jsfuzz::Text("<$&|$1|$`|$'|$$|$12>");
            r = w.Call(s, "replace", s, {re, with});
            JS_Release(&r);
            JS_Release(&with);
            r = w.Call(s, "split", s, {re});
            r = w.Call(s, "split", s, {re, jsfuzz::Number(size % 7)});
            GC_PopRoot();
        }
        GC_PopRoot();
    }
    JS_Release(&pattern);
    JS_Release(&flags);
    JS_Release(&subject);
    return 0;
}

// Fuzzes JSON.parse and JSON.stringify: the input is parsed; a value that
// parses is printed, and that text must parse again.
#include <cstdlib>

#include "js_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jsfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    jsfuzz::World w;
    ZVObjectBase* json = w.Get(Global_Object, "JSON");
    if (!json) abort();
    RValue text = jsfuzz::Text(std::string(reinterpret_cast<const char*>(data), size));
    ZVObjectBase* holder = json;
    RValue value;
    RValue_SetUndefined(&value);
    {
        ZVObjectBase* parse = w.Get(json, "parse");
        JS_CallFunctionObject(json, &value, static_cast<CScriptRef*>(parse), 1, &text);
    }
    const bool parsed = !JS_ThrownFlag;
    jsfuzz::World::Forget();
    if (parsed) {
        RValue printed = w.Call(holder, "stringify", json, {value});
        if (RValue_Kind(&printed) != VALUE_STRING) abort();
        RValue again;
        RValue_SetUndefined(&again);
        JS_CallFunctionObject(json, &again, static_cast<CScriptRef*>(w.Get(json, "parse")), 1, &printed);
        // What stringify prints always parses.
        if (JS_ThrownFlag) abort();
        jsfuzz::World::Forget();
        JS_Release(&again);
        JS_Release(&printed);
    }
    JS_Release(&value);
    JS_Release(&text);
    return 0;
}

// The JSON object (parse and stringify through json-c) and the JSON object
// of a script object that the JSON builtins print.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "data/json_codec.h"
#include "foundation/memory_manager.h"
#include "jslib/js_library.h"

namespace {

// Turns JSON text into script values and script values into JSON text, with a json-c tree in
// between. Parse has the text tokenized, then ToScriptValue rebuilds the tree recursively as plain
// objects and Arrays, leaving scalars to JSON_ToRValue. Stringify goes the other way through
// JSON_FromRValue, and JSON_FromObject supplies the tree of an object's own enumerable properties.
// JS_SetUpJSON needs the object prototype and the global object to exist already.
void ToScriptValue(json_object* json, RValue* out) {
    switch (json_object_get_type(json)) {
        case json_type_object: {
            ZVObjectBase* o = JS_NewPlainObject(JS_ObjectPrototype, "Object");
            if (!o) {
                RValue_SetUndefined(out);
                return;
            }
            // Converting members allocates further objects, so the half-filled one is rooted until
            // its last member is stored.
            GC_PushRoot(o);
            json_object_object_foreach(json, key, member) {
                RValue v;
                ToScriptValue(member, &v);
                // A key met twice keeps its last value.
                JS_SetOwn(o, key, &v, JS_ATTR_ALL);
                JS_Release(&v);
            }
            GC_PopRoot();
            RValue_SetObject(out, o);
            return;
        }
        case json_type_array: {
            const size_t n = json_object_array_length(json);
            ZVObjectBase* a = JS_NewArray(static_cast<int64_t>(n));
            if (!a) {
                RValue_SetUndefined(out);
                return;
            }
            GC_PushRoot(a);
            ZVObjectBase* store = JS_ElementStore(a);
            for (size_t i = 0; i < n && store; ++i) {
                RValue v;
                ToScriptValue(json_object_array_get_idx(json, i), &v);
                JS_StoreSet(store, static_cast<int64_t>(i), &v, JS_ATTR_WC);
                JS_Release(&v);
            }
            GC_PopRoot();
            RValue_SetObject(out, a);
            return;
        }
        default:
            JSON_ToRValue(json, out);
            return;
    }
}

void Parse(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    const int status = JS_TextOfValue(JS_Arg(argc, args, 0), &text);
    // Status 2 means an exception is already pending, so only status 1 throws here.
    if (status == 1) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    if (status != 0) return;
    if (text.size() >= static_cast<size_t>(INT32_MAX)) return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    bool failed = true;
    size_t end = 0;
    // json-c represents a JSON null as a null pointer, so failure is told by the flag and not by
    // the returned pointer. An end short of the text's length means that input is left over.
    json_object* value = JSON_ParseTokens(text.c_str(), text.size(), &failed, &end);
    if (!failed && end < text.size()) {
        json_object_put(value);
        char message[128];
        snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                 static_cast<int>(end));
        return JS_ThrowSyntaxError(message);
    }
    if (failed) return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    RValue v;
    ToScriptValue(value, &v);
    // The tree is given up only after the conversion has read it. The old result is released later
    // still, so failed parsing leaves it untouched.
    json_object_put(value);
    JS_Release(result);
    *result = v;
}

void Stringify(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    json_object* json = JSON_FromRValue(JS_Arg(argc, args, 0));
    char* text = JSON_PrintText(json);
    json_object_put(json);
    // The text is copied into the result before its buffer is freed; a missing text becomes
    // "null".
    JS_ResultText(result, text ? text : "null");
    MemoryManager::Free(text);
}

}  // namespace

// A null object gives an empty JSON object, and null comes back only when json-c could not make
// one.
json_object* JSON_FromObject(ZVObjectBase* object) {
    json_object* json = json_object_new_object();
    if (!json || !object) return json;
    JS_PropertyIterator it;
    JS_PropertyIterator::Init(&it, object, JS_ATTR_E);
    RValue name;
    while (JS_PropertyIterator::Next(&it, &name)) {
        RValue value;
        RValue_SetUnset(&value);
        // Next yields names only, so the value is looked up by name; this also gets the characters
        // of a String object, whose positions are listed as undefined.
        JS_GetProperty(object, &value, JS_TextOf(&name));
        // json_object_object_add takes over the reference to the new member, so it is not put
        // here.
        json_object_object_add(json, JS_TextOf(&name), JSON_FromRValue(&value));
        JS_Release(&name);
    }
    JS_PropertyIterator::Clear(&it);
    return json;
}

void JS_SetUpJSON() {
    ZVObjectBase* json = JS_NewPlainObject(JS_ObjectPrototype, "JSON");
    if (!json) return;
    JS_AddMethod(json, "parse", Parse, 0, JS_ATTR_WC);
    JS_AddMethod(json, "stringify", Stringify, 0, JS_ATTR_WC);
    // With attributes 0 the global JSON property is neither writable, enumerable nor configurable,
    // while its two methods can be replaced.
    JS_SetOwnObject(Global_Object, "JSON", json, 0);
}

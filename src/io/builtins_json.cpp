// The JSON builtins: a ds_map (with what is nested in it) to JSON text, and
// JSON text to a new ds_map. Neither reports an error: a missing map gives
// the empty text, text that cannot be read even when wrapped gives -1.
#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "data/data.h"
#include "foundation/memory_manager.h"
#include "data/json_codec.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

void SetResultReal(RValue* result, double d) {
    RValue_Free(result);
    RValue_SetReal(result, d);
}

// A new memory-manager text of the format with one text argument; null when
// the result would be too long for the tokener or memory runs out.
char* Wrap(const char* format, const char* text) {
    size_t needed = strlen(format) + strlen(text);  // "%s" becomes the text
    if (needed >= static_cast<size_t>(INT32_MAX)) return nullptr;
    char* out = static_cast<char*>(ZV_ALLOC(needed + 1, false));
    if (out) snprintf(out, needed + 1, format, text);
    return out;
}

// A text that is not one JSON object is read as the member "default" of one:
// an array as it is, anything else as a string (inserted without escaping).
const char* const kWrapArray = "{ \"default\" : %s }";
const char* const kWrapString = "{ \"default\" : \"%s\" }";

int32_t DecodeText(const char* text) {
    if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        text += 3;
    }
    size_t length = strlen(text);
    size_t first = 0;
    while (first < length && isspace(static_cast<unsigned char>(text[first]))) ++first;
    size_t last = length;
    while (last > first && isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    char open = first < last ? text[first] : '\0';
    char close = first < last ? text[last - 1] : '\0';

    char* wrapped = nullptr;
    if (!(open == '{' && close == '}')) {
        wrapped = Wrap(open == '[' && close == ']' ? kWrapArray : kWrapString, text);
        if (!wrapped) return -1;
    }
    const char* source = wrapped ? wrapped : text;
    json_object* object = JSON_ParseText(source);
    if (!object) {
        char* again = Wrap(kWrapString, source);
        object = again ? JSON_ParseText(again) : nullptr;
        MemoryManager::Free(again);
    }
    MemoryManager::Free(wrapped);
    if (!object) return -1;
    int32_t index = -1;
    if (json_object_is_type(object, json_type_object)) {
        DsMutexHold hold;
        index = JSON_ToNewMap(object);
    }
    json_object_put(object);
    return index;
}

void F_JsonEncode(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    char* text = nullptr;
    JSON_EncodeMap(index, &text);
    ZVCreateString(result, text ? text : "");
    MemoryManager::Free(text);
}

void F_JsonDecode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResultReal(result, -1.0);
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_STRING && args[0].str && args[0].str->text) {
        SetResultReal(result, DecodeText(args[0].str->text));
        return;
    }
    // Any number reads as itself; values with no number (undefined, arrays,
    // objects) read as 0, since decoding reports no errors.
    double real = 0.0;
    if (argc >= 1) {
        switch (RValue_Kind(&args[0])) {
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_INT32:
        case VALUE_INT64: real = ZVGetReal(args, 0); break;
        default: break;
        }
    }
    char number[400];  // "%.2f" of the largest double is about 320 characters
    snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", real);
    SetResultReal(result, DecodeText(number));
}

}  // namespace

void JSON_RegisterFunctions() {
    Function_Add("json_encode", F_JsonEncode, 1);
    Function_Add("json_decode", F_JsonDecode, 1);
}

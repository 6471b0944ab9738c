// Script values and data structures to json-c values and back, and the map
// codec the data-structure layer uses.
#include "data/json_codec.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/ds_value.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/builtins/builtins_string.h"

namespace {

// The containers being printed right now on this thread, outermost first.
// A container met again inside itself (a map holding itself, an array that
// is its own element) prints as null instead of recursing for ever, and
// nothing is printed deeper than the reader accepts.
thread_local const void* t_active[JSON_MAX_DEPTH];
thread_local int t_depth = 0;

// Enters a container; false (print null) for a cycle or too deep a nesting.
bool EnterContainer(const void* identity) {
    if (t_depth >= JSON_MAX_DEPTH) return false;
    for (int i = 0; i < t_depth; ++i) {
        if (t_active[i] == identity) return false;
    }
    t_active[t_depth++] = identity;
    return true;
}

void LeaveContainer() { --t_depth; }

// The structure index a marked value holds.
int64_t MarkedIndex(const RValue* value) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        double d = value->real;
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) return -1;
        return static_cast<int64_t>(d);
    }
    case VALUE_INT32: return value->i32;
    case VALUE_INT64: return value->i64;
    default: return -1;
    }
}

// A JSON double that prints as "%lf" does (six decimals). Values that
// "%lf" would print as words JSON cannot read ("nan", "inf") print as the
// forms json-c reads back.
json_object* NewDouble(double d) {
    char text[400];  // "%lf" of the largest double is about 320 characters
    if (std::isnan(d)) {
        snprintf(text, sizeof text, "NaN");
    } else if (std::isinf(d)) {
        snprintf(text, sizeof text, d > 0 ? "Infinity" : "-Infinity");
    } else {
        snprintf(text, sizeof text, "%lf", d);
    }
    return json_object_new_double_s(d, text);
}

json_object* ListToJson(CDS_List* list) {
    if (!EnterContainer(list)) return nullptr;
    DsMutexHold hold;  // its elements may name maps
    json_object* array = json_object_new_array();
    if (array) {
        for (int32_t i = 0; i < list->Size(); ++i) {
            json_object_array_add(array, JSON_FromRValue(list->GetItem(i)));
        }
    }
    LeaveContainer();
    return array;
}

// Every row's elements, row after row, in one flat array.
json_object* ScriptArrayToJson(RefArray* record) {
    if (!record) return json_object_new_array();
    if (!EnterContainer(record)) return nullptr;
    json_object* array = json_object_new_array();
    if (array) {
        for (int32_t r = 0; r < record->rowCount && record->rows; ++r) {
            const RefArrayRow& row = record->rows[r];
            for (int32_t i = 0; i < row.length && row.elements; ++i) {
                json_object_array_add(array, JSON_FromRValue(&row.elements[i]));
            }
        }
    }
    LeaveContainer();
    return array;
}

json_object* ObjectToJson(ZVObjectBase* object) {
    if (!object || !EnterContainer(object)) return nullptr;
    json_object* json = Data_Host.JSON_FromObject(object);
    LeaveContainer();
    return json;
}

// A new marked value for a structure index.
void SetMarked(RValue* out, int32_t index, uint32_t marker) {
    RValue_SetReal(out, index);
    out->kind |= marker;
}

// The value a member or element becomes; nested objects and arrays become
// new structures in the tables, marked. False when nothing could be made.
bool ToStoredValue(json_object* json, RValue* out) {
    switch (json_object_get_type(json)) {
    case json_type_object: {
        int32_t index = JSON_ToNewMap(json);
        if (index < 0) return false;
        SetMarked(out, index, DS_NESTED_MAP);
        return true;
    }
    case json_type_array: {
        CDS_List* list = new CDS_List();
        JSON_FillList(json, list);
        int32_t index = DS_ListTable().Alloc();
        if (index < 0) {
            list->Clear();
            delete list;
            return false;
        }
        DS_ListTable().slots[index] = list;
        SetMarked(out, index, DS_NESTED_LIST);
        return true;
    }
    default:
        JSON_ToRValue(json, out);
        return true;
    }
}

// A value that was not stored: a structure made for it is destroyed.
void DiscardStoredValue(RValue* value) {
    DS_DestroyNested(value);
    RValue_Free(value);
    RValue_SetUndefined(value);
}

// Whether the integer literal (an optional "-", then digits) lies outside
// the 64-bit integers, which json-c would clamp to their ends.
bool OutsideInt64(const char* p, size_t n) {
    const bool negative = *p == '-';
    if (negative) ++p, --n;
    while (n > 1 && *p == '0') ++p, --n;
    if (n != 19) return n > 19;
    return strncmp(p, negative ? "9223372036854775808" : "9223372036854775807", 19) > 0;
}

// The text with ".0" after each integer literal outside the 64-bit integers,
// so that json-c reads it as a real (the nearest double) instead of clamping
// it. Strings (either quote) and comments, which json-c skips, are left as
// they are. False when there is no such literal; else *at holds where, in
// the new text, each ".0" went, in order.
bool WidenIntegers(const char* text, size_t length, std::string* out, std::vector<size_t>* at) {
    out->clear();
    at->clear();
    size_t copied = 0;
    for (size_t i = 0; i < length;) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < length && text[i] != c; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
        } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
            for (i += 2; i < length && !(text[i] == '*' && i + 1 < length && text[i + 1] == '/');) ++i;
            i += 2;
        } else if (c == '/' && i + 1 < length && text[i + 1] == '/') {
            while (i < length && text[i] != '\n') ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = i;
            bool integer = true;
            for (++i; i < length && strchr("0123456789.+-eE", text[i]) && text[i] != '\0'; ++i) {
                if (text[i] < '0' || text[i] > '9') integer = false;
            }
            const size_t n = i - start;
            if (integer && n > (c == '-' ? 1u : 0u) && OutsideInt64(text + start, n)) {
                out->append(text + copied, i - copied);
                copied = i;
                at->push_back(out->size());
                out->append(".0");
            }
        } else {
            ++i;
        }
    }
    if (at->empty()) return false;
    out->append(text + copied, length - copied);
    return true;
}

}  // namespace

json_object* JSON_ParseTokens(const char* text, size_t length, bool* failed, size_t* end) {
    *failed = true;
    *end = 0;
    if (!text || length >= static_cast<size_t>(INT32_MAX)) return nullptr;
    std::string widened;
    std::vector<size_t> at;
    if (WidenIntegers(text, length, &widened, &at)) {
        // Each literal gained two characters.
        if (widened.size() >= static_cast<size_t>(INT32_MAX)) return nullptr;
        text = widened.c_str();
        length = widened.size();
    }
    // The tokener's depth counts the levels it may open, less one.
    json_tokener* tokener = json_tokener_new_ex(JSON_MAX_DEPTH + 1);
    if (!tokener) return nullptr;
    // The text goes in with its NUL, so a bare number or word ends there.
    json_object* value = json_tokener_parse_ex(tokener, text, static_cast<int>(length) + 1);
    *failed = json_tokener_get_error(tokener) != json_tokener_success;
    size_t stop = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    if (*failed) {
        json_object_put(value);
        value = nullptr;
    }
    size_t added = 0;
    for (size_t position : at) {
        if (position < stop) added += 2;
    }
    *end = stop - added;
    return value;
}

json_object* JSON_FromMap(CDS_Map* map) {
    if (!map || !EnterContainer(map)) return nullptr;
    DsMutexHold hold;
    json_object* object = json_object_new_object();
    if (object) {
        for (DsMapEntry* e = map->FindFirst(); e; e = map->FindNext(&e->key)) {
            const RValue* key = &e->key;
            json_object* value = JSON_FromRValue(&e->value);
            if (RValue_Kind(key) == VALUE_STRING && key->str && key->str->text) {
                json_object_object_add(object, key->str->text, value);
            } else {
                char* name = RValue_ToNewText(key);
                json_object_object_add(object, name ? name : "", value);
                MemoryManager::Free(name);
            }
        }
    }
    LeaveContainer();
    return object;
}

json_object* JSON_FromRValue(const RValue* value) {
    if (!value) return nullptr;
    if (value->kind & (DS_NESTED_MAP | DS_NESTED_LIST)) {
        DsMutexHold hold;
        if (value->kind & DS_NESTED_MAP) return JSON_FromMap(DS_MapTable().At(MarkedIndex(value)));
        CDS_List* list = DS_ListTable().At(MarkedIndex(value));
        return list ? ListToJson(list) : nullptr;
    }
    switch (RValue_Kind(value)) {
    case VALUE_REAL: return NewDouble(value->real);
    case VALUE_STRING:
        return json_object_new_string(value->str && value->str->text ? value->str->text : "");
    case VALUE_ARRAY: return ScriptArrayToJson(value->arr);
    case VALUE_PTR: {
        char text[19];  // "%p" of a 64-bit pointer, at most 18 characters
        snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_OBJECT: return ObjectToJson(value->obj);
    case VALUE_INT32: return json_object_new_int(value->i32);
    case VALUE_INT64: return json_object_new_int64(value->i64);
    case VALUE_BOOL: return json_object_new_boolean(value->real != 0.0);
    default: return nullptr;  // undefined and the rest
    }
}

void JSON_ToRValue(json_object* value, RValue* out) {
    switch (json_object_get_type(value)) {
    case json_type_boolean: RValue_SetReal(out, json_object_get_boolean(value) ? 1.0 : 0.0); break;
    case json_type_double: RValue_SetReal(out, json_object_get_double(value)); break;
    case json_type_int: {
        // Integers past the signed 64-bit range are kept unsigned by json-c.
        const int64_t signedValue = json_object_get_int64(value);
        RValue_SetReal(out, signedValue == INT64_MAX ? static_cast<double>(json_object_get_uint64(value))
                                                     : static_cast<double>(signedValue));
        break;
    }
    case json_type_string:
        RValue_SetUndefined(out);
        RValue_InitString(out, json_object_get_string(value));
        out->flags = 0;
        break;
    default: RValue_SetUndefined(out); break;
    }
}

void JSON_FillMap(json_object* object, CDS_Map* map) {
    if (!map || !json_object_is_type(object, json_type_object)) return;
    DsMutexHold hold;
    json_object_iterator it = json_object_iter_begin(object);
    json_object_iterator end = json_object_iter_end(object);
    for (; !json_object_iter_equal(&it, &end); json_object_iter_next(&it)) {
        json_object* member = json_object_iter_peek_value(&it);
        if (!member) continue;  // JSON null: the key is left out
        RValue value;
        if (!ToStoredValue(member, &value)) continue;
        RValue key;
        RValue_SetUndefined(&key);
        RValue_InitString(&key, json_object_iter_peek_name(&it));
        key.flags = 0;
        if (!map->Add(&key, &value)) DiscardStoredValue(&value);
        RValue_Free(&key);
        RValue_Free(&value);
    }
}

void JSON_FillList(json_object* array, CDS_List* list) {
    if (!list || !json_object_is_type(array, json_type_array)) return;
    DsMutexHold hold;
    size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        RValue value;
        if (!element) {
            RValue_SetUndefined(&value);
        } else if (!ToStoredValue(element, &value)) {
            continue;
        }
        int before = list->Size();
        list->Add(&value);
        if (list->Size() == before) DiscardStoredValue(&value);
        RValue_Free(&value);
    }
}

int32_t JSON_ToNewMap(json_object* object) {
    DsMutexHold hold;
    CDS_Map* map = new CDS_Map();
    JSON_FillMap(object, map);
    int32_t index = DS_MapTable().Alloc();
    if (index < 0) {
        map->Clear();
        delete map;
        return -1;
    }
    DS_MapTable().slots[index] = map;
    return index;
}

char* JSON_PrintText(json_object* value) {
    size_t length = 0;
    const char* printed = json_object_to_json_string_length(value, JSON_C_TO_STRING_SPACED, &length);
    if (!printed) return nullptr;
    char* text = static_cast<char*>(ZV_ALLOC(static_cast<uint64_t>(length) + 1, false));
    if (!text) return nullptr;
    memcpy(text, printed, length);
    text[length] = '\0';
    return text;
}

json_object* JSON_ParseText(const char* text) {
    if (!text) return nullptr;
    bool failed = true;
    size_t end = 0;
    return JSON_ParseTokens(text, strlen(text), &failed, &end);
}

void JSON_EncodeMap(int32_t mapIndex, char** text) {
    if (!text) return;
    DsMutexHold hold;
    CDS_Map* map = DS_MapTable().At(mapIndex);
    if (!map) return;
    json_object* object = JSON_FromMap(map);
    char* printed = JSON_PrintText(object);
    json_object_put(object);
    if (printed) *text = printed;
}

int32_t JSON_DecodeToMap(const char* text, int32_t index) {
    json_object* object = JSON_ParseText(text);
    if (!object) return -1;
    int32_t result = -1;
    if (json_object_is_type(object, json_type_object)) {
        DsMutexHold hold;
        if (index < 0) {
            result = JSON_ToNewMap(object);
        } else {
            JSON_FillMap(object, DS_MapTable().At(index));
        }
    }
    json_object_put(object);
    return result;
}

// The library objects of set-up steps 4 to 7 (Array, String, Math, Boolean)
// and 9 to 12 (Number, Date, RegExp, JSON), and the helpers their members
// share.
#include <cmath>
#include <cstring>

#include "jslib/js_library.h"
#include "jslib/jslib.h"
#include "script/text_form.h"

// The set-up runs in two calls: a firstStep of 4 or less builds the first four objects and
// returns, any larger number builds the other four. Global_Object must exist by then, because the
// constructors are installed on it.
void JS_SetUpLibraryObjects(int firstStep) {
    if (!Global_Object) return;
    if (firstStep <= 4) {
        JS_SetUpArray();
        JS_SetUpString();
        JS_SetUpMath();
        JS_SetUpBoolean();
        return;
    }
    JS_SetUpNumber();
    JS_SetUpDate();
    JS_SetUpRegExp();
    JS_SetUpJSON();
}

// Returns 0 with the text in out, 2 when an exception is pending, whatever the conversion
// reported, and otherwise the conversion's own non-zero status. JS_ThisText and the RegExp code
// raise a TypeError for 1 alone, so a pending exception is not replaced.
int JS_TextOfValue(const RValue* value, std::string* out) {
    RValue text;
    RValue_SetUndefined(&text);
    const int status = F_JS_ToString(&text, value);
    if (status == 0) out->assign(JS_TextOf(&text), RValue_Kind(&text) == VALUE_STRING && text.str ? text.str->length : 0);
    JS_Release(&text);
    if (status == 0) {
        // A text ends at its first NUL whatever its record says.
        out->resize(strlen(out->c_str()));
    }
    return JS_ExceptionPending() ? 2 : status;
}

// A String object answers with its stored primitive text; any other object goes through the
// general conversion, which can run script and fail.
bool JS_ThisText(CInstance* self, std::string* out) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    if (JS_HasClass(o, "String")) {
        RValue v;
        JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
        if (RValue_Kind(&v) == VALUE_STRING) {
            *out = JS_TextOf(&v);
            return true;
        }
    }
    RValue v;
    RValue_SetObject(&v, o);
    const int status = JS_TextOfValue(&v, out);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    return status == 0;
}

void JS_ResultText(RValue* result, const std::string& text) {
    JS_Release(result);
    // A text refused for its length gives an empty text, so result is a string on both paths.
    if (JS_TextTooLong(text.size())) {
        RValue_InitString(result, "");
        result->flags = 0;
        return;
    }
    RValue_InitString(result, text.c_str());
    result->flags = 0;
}
void JS_ResultNumber(RValue* result, double d) {
    JS_Release(result);
    RValue_SetReal(result, d);
}
void JS_ResultBool(RValue* result, bool b) {
    JS_Release(result);
    RValue_SetBool(result, b);
}
void JS_ResultObject(RValue* result, ZVObjectBase* object) {
    JS_Release(result);
    if (object)
        RValue_SetObject(result, object);
    else
        RValue_SetNull(result);
}

int32_t JS_PositionOf(const RValue* value) {
    const double d = JS_ToInteger(value);
    // Written as a negated range test so that NaN fails it too. A position such as 3000000000
    // gives INT32_MIN, since casting it to int32_t would be undefined.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

std::string JS_ValueTextForm(const RValue* value) {
    char* start = nullptr;
    char* position = nullptr;
    int32_t capacity = 0;
    RValue_ToString(&position, &start, &capacity, value);
    std::string text = start ? start : "";
    ZVFree(start);
    return text;
}

void JS_ArrayPushValue(ZVObjectBase* array, const RValue* value) {
    ZVObjectBase* store = JS_ElementStore(array);
    // The slot count is the next free index, so this appends.
    if (store) JS_StoreSet(store, store->m_slotCount, value, JS_ATTR_WC);
}

void JS_ArrayPushText(ZVObjectBase* array, const char* text, size_t length) {
    RValue v;
    RValue_SetUndefined(&v);
    // The copy supplies the terminating NUL that a piece from the middle of a subject lacks.
    std::string piece(text, length);
    RValue_InitString(&v, piece.c_str());
    v.flags = 0;
    JS_ArrayPushValue(array, &v);
    JS_Release(&v);
}

CScriptRef* JS_MakeConstructor(const char* name, BuiltinHandler call, JSConstructHook construct, int length,
                               ZVObjectBase* prototype) {
    CScriptRef* constructor = JS_NewNativeFunction(call, length, false);
    if (!constructor) return nullptr;
    constructor->m_construct = construct;
    if (prototype) {
        JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_WC);
        RValue v;
        RValue_SetObject(&v, prototype);
        // The link runs both ways: the prototype's constructor property names the function, and
        // slot 0 of the function holds the prototype.
        JS_StoreCell(constructor, JS_SlotCell(constructor, 0, true), &v, 0);
    }
    JS_SetOwnObject(Global_Object, name, constructor, 0);
    return constructor;
}

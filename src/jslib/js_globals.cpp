// The library's world: the set-up of the built-in objects on the game's
// global object, the "qx" object of builtins and global built-in variables,
// the global functions, the runtime builtins of the language constructs, and
// the collector roots the library holds.
#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/builtin_variables.h"
#include "script/function_table.h"
#include "script/text_form.h"
#include "script/vm.h"

// Builds the global environment that scripts run in and keeps its objects visible to the
// collector. JS_SetUpGlobals drives the build: it reserves two slots, snapshots the game's
// globals, then installs the built-in objects in a fixed order, filling the qx object from the
// function table, the snapshot and the built-in variables along the way. The object pointers
// defined here are shared state: they start null, ScriptObjects_VisitCollectorRoots reports them
// to the collector, and ScriptObjects_ForgetRoots clears them before another game. The native
// routines take their input from argc and args and leave their answer in result.
ZVObjectBase* JS_ObjectPrototype = nullptr;
ZVObjectBase* JS_FunctionPrototype = nullptr;
ZVObjectBase* JS_ArrayPrototype = nullptr;
ZVObjectBase* JS_StringPrototype = nullptr;
ZVObjectBase* JS_NumberPrototype = nullptr;
ZVObjectBase* JS_BooleanPrototype = nullptr;
ZVObjectBase* JS_QxObject = nullptr;

ZVObjectBase* JS_ArrayLengthPair();
void JS_ForgetArrayRoots();

namespace {

// Acts as a filter when qx is filled: a runtime built-in variable whose name is not in this list
// gets no accessor there. Matching is by exact spelling, so both the color and colour forms need
// their own entry.
const char* const kGlobalBuiltinNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load", "background_alpha",
    "background_blend", "background_color", "background_colour", "background_foreground", "background_height",
    "background_hspeed", "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width", "background_x",
    "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width", "caption_health",
    "caption_lives", "caption_score", "current_day", "current_hour", "current_minute", "current_month",
    "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite", "debug_mode",
    "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number", "event_object",
    "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id", "health",
    "iap_data", "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey",
    "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "orbivance_version",
    "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory",
    "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent", "room_speed",
    "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score", "temp_directory",
    "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle", "view_current",
    "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object", "view_surface_id",
    "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport",
    "view_xview", "view_yport", "view_yview",
};
// Snapshot of the game's globals taken before the set-up adds its own.
struct GameGlobal {
    // Slot id in the global object's name table. The name itself is looked up through JS_SlotName
    // only when the value is copied to qx.
    int32_t slot;
    RValue value;
};
// Filled by TakeGameGlobals and emptied by DropGameGlobals, so it is valid only during
// JS_SetUpGlobals. Just the first g_gameGlobalCount entries are initialised.
GameGlobal* g_gameGlobals = nullptr;
int32_t g_gameGlobalCount = 0;

static_assert(sizeof kGlobalBuiltinNames / sizeof kGlobalBuiltinNames[0] == 127, "127 global built-in names");

// Releases what result held before writing the number, so that overwriting it does not lose a
// reference.
void SetReal(RValue* result, double d) {
    JS_Release(result);
    RValue_SetReal(result, d);
}

// A failed conversion yields 0 instead of NaN, so after a failure isNaN still stores false and
// isFinite still stores true.
double NumberArgument(int argc, RValue* args) {
    RValue n;
    RValue_SetReal(&n, 0);
    if (F_JS_ToNumber(&n, JS_Arg(argc, args, 0)) != 0) return 0;
    return JS_NumberOf(&n);
}

void IsNaNRoutine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double d = NumberArgument(argc, args);
    JS_Release(result);
    RValue_SetBool(result, std::isnan(d));
}

void IsFiniteRoutine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double d = NumberArgument(argc, args);
    JS_Release(result);
    RValue_SetBool(result, std::isfinite(d));
}

// Accepts tab, line feed, form feed, carriage return and space. The terminating zero is not among
// them, so the skipping loops stop at the end of the text.
bool SkipsSpace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

void ParseIntRoutine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        SetReal(result, std::nan(""));
        return;
    }
    RValue text;
    const int rc = F_JS_ToString(&text, &args[0]);
    // The two failure codes differ: on 2 the routine leaves without raising anything itself, on 1
    // it raises the TypeError. In both cases result is left as it was.
    if (rc == 2) return;
    if (rc == 1) {
        JS_ThrowTypeError("parseInt expects a string as the first argument");
        return;
    }
    // The parser reads the characters held by text, so text may be released only after it returns.
    // A missing second argument is passed as null, which lets the parser pick the radix from the
    // prefix.
    SetReal(result, JS_ParseIntText(JS_TextOf(&text), argc > 1 ? &args[1] : nullptr));
    JS_Release(&text);
}

void ParseFloatRoutine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        SetReal(result, std::nan(""));
        return;
    }
    RValue text;
    const int rc = F_JS_ToString(&text, &args[0]);
    if (rc == 2) return;
    if (rc == 1) {
        JS_ThrowTypeError("parseFloat expects a string as the first argument");
        return;
    }
    // The number is computed while text still owns its characters; the release must stay after
    // this line.
    SetReal(result, JS_ParseFloatText(JS_TextOf(&text)));
    JS_Release(&text);
}

// The runtime's text form of argument 0 (a private copy, freed by the caller).
char* TextArgument(int argc, RValue* args) {
    // All three start empty so that RValue_ToString provides the buffer itself. start keeps the
    // beginning of that buffer, which is the pointer to free, while position is only the writing
    // place. The result can be null, and callers substitute an empty string.
    char* start = nullptr;
    char* position = nullptr;
    int32_t capacity = 0;
    RValue_ToString(&position, &start, &capacity, JS_Arg(argc, args, 0));
    return start;
}

void PrintRoutine(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    char* text = TextArgument(argc, args);
    // The text goes through "%s" so that a percent sign in a script's string is printed and not
    // read as a format directive.
    MainConsole->Output("%s", text ? text : "");
    ZVFree(text);
}

void TestFailedRoutine(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    char* text = TextArgument(argc, args);
    ZVError("%s", text ? text : "");
    ZVFree(text);
}

// A null object becomes the script value null, not undefined. ThisRoutine and OtherRoutine rely on
// this when an instance has no object to give.
void SetObjectResult(RValue* result, ZVObjectBase* object) {
    JS_Release(result);
    if (object) {
        RValue_SetObject(result, object);
    } else {
        RValue_SetNull(result);
    }
}

void ThisRoutine(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    SetObjectResult(result, Instance_AsObject(self));
}
void OtherRoutine(RValue* result, CInstance*, CInstance* other, int, RValue*) {
    SetObjectResult(result, Instance_AsObject(other));
}
void NullRoutine(RValue* result, CInstance*, CInstance*, int, RValue*) {
    JS_Release(result);
    RValue_SetNull(result);
}
void GlobalScopeRoutine(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetObjectResult(result, Global_Object);
}

// Reads args as name and value pairs. The test k + 1 < argc drops an unpaired last argument: with
// argc 5, the pairs at 0 and 2 are stored and args[4] is ignored.
void NewObjectRoutine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    if (!o) return;
    // The new object is held only by a local variable here, so it is rooted while JS_SetOwn adds
    // members, which may allocate.
    GC_PushRoot(o);
    for (int k = 0; k + 1 < argc; k += 2) {
        // A name that is not a string is not converted; its value is stored under the empty name.
        const char* name = RValue_Kind(&args[k]) == VALUE_STRING ? JS_TextOf(&args[k]) : "";
        JS_SetOwn(o, name, &args[k + 1], JS_ATTR_ALL);
    }
    GC_PopRoot();
    SetObjectResult(result, o);
}

// Makes an accessor pair from a setter in argument 0 and a getter in argument 1. The pair stores
// them the other way round, getter in slot 0 and setter in slot 1, which is why sides is ordered
// that way.
void NewPropertyRoutine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* pair = JS_NewAccessorPair();
    if (!pair) return;
    const RValue* getter = JS_Arg(argc, args, 1);
    const RValue* setter = JS_Arg(argc, args, 0);
    const RValue* sides[2] = {getter, setter};
    for (int which = 0; which < 2; ++which) {
        RValue v;
        v.i64 = 0;
        // A side that is not an object, such as undefined for a read-only property, is stored as
        // an accessor cell with a null pointer, so both slots exist in the pair.
        v.obj = JS_IsObject(sides[which]) ? sides[which]->obj : nullptr;
        v.flags = 0;
        v.kind = VALUE_ACCESSOR;
        JS_StoreCell(pair, pair->FindOrAllocSlot(which), &v, 0);
    }
    SetObjectResult(result, pair);
}

// Step 2 of the set-up: the global object's own members, "qx" and "global".
void SetUpGlobalObject() {
    // The constants get no attribute flags and the functions get JS_ATTR_WC, while the qx members
    // added further down get JS_ATTR_E.
    ZVObjectBase* global = Global_Object;
    RValue v;
    RValue_SetUndefined(&v);
    JS_SetOwn(global, "undefined", &v, 0);
    JS_SetOwnReal(global, "NaN", std::nan(""), 0);
    JS_SetOwnReal(global, "Infinity", HUGE_VAL, 0);
    JS_AddMethod(global, "isNaN", IsNaNRoutine, 0, JS_ATTR_WC);
    JS_AddMethod(global, "isFinite", IsFiniteRoutine, 0, JS_ATTR_WC);
    JS_AddMethod(global, "parseInt", ParseIntRoutine, 0, JS_ATTR_WC);
    JS_AddMethod(global, "parseFloat", ParseFloatRoutine, 0, JS_ATTR_WC);
    JS_AddMethod(global, "decodeURI", JS_Unimplemented, 0, JS_ATTR_WC);
    JS_AddMethod(global, "decodeURIComponent", JS_Unimplemented, 0, JS_ATTR_WC);
    JS_AddMethod(global, "encodeURI", JS_Unimplemented, 0, JS_ATTR_WC);
    JS_AddMethod(global, "encodeURIComponent", JS_Unimplemented, 0, JS_ATTR_WC);
    JS_InitObject(global, JS_ObjectPrototype, "Object");

    ZVObjectBase* qx = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    if (!qx) return;
    JS_QxObject = qx;
    GC_PushRoot(qx);
    // Three sources fill qx in order: runtime functions, the game's own globals, then built-in
    // variables. When two sources share a name, the later loop is the last to store it, so
    // swapping the loops could change which one scripts see.
    for (int32_t i = 0; i < Function_Count; ++i) {
        const BuiltinFunction& entry = Function_Table[i];
        CScriptRef* f = JS_NewNativeFunction(entry.handler, entry.argumentCount, false);
        if (f) JS_SetOwnObject(qx, entry.name, f, JS_ATTR_E);
    }
    // The game's global variables as they were before the set-up began.
    for (int32_t i = 0; i < g_gameGlobalCount; ++i) {
        const char* name = JS_SlotName(Global_Object, g_gameGlobals[i].slot);
        // A game variable called "global" is left out, because that name is bound to the global
        // object itself below.
        if (name && strcmp(name, "global") != 0) JS_SetOwn(qx, name, &g_gameGlobals[i].value, JS_ATTR_E);
    }
    for (int32_t i = 0; i < Variable_BuiltInCount; ++i) {
        const BuiltinVariable& variable = Variable_BuiltIns[i];
        // Built-in variables are stored as getter and setter pairs instead of values, so a read
        // through qx runs the getter at that moment and not a copy made during set-up.
        if (!variable.name || !JS_IsGlobalBuiltinVariableName(variable.name)) continue;
        if (ZVObjectBase* pair = JS_NewBuiltinVariableAccessor(variable.getter, variable.setter)) {
            RValue_SetObject(&v, pair);
            JS_SetOwn(qx, variable.name, &v, JS_ATTR_E);
        }
    }
    GC_PopRoot();
    JS_SetOwnObject(global, "qx", qx, JS_ATTR_E);
    JS_SetOwnObject(global, "global", global, JS_ATTR_E);
    // Chains the scopes: global leads to qx, and qx ends the chain with null. The field is written
    // directly, not through a JS_SetOwn call, so the collector has to be told of the new reference
    // by hand.
    global->m_outerScope = qx;
    GC_WriteBarrier(global, qx);
    qx->m_outerScope = nullptr;
    // Objects made before Object.prototype existed have no prototype.
    global->m_prototype = nullptr;
    qx->m_prototype = nullptr;
}

// Must run before any library object is installed, or the library's own names would be taken for
// game variables and copied to qx.
void TakeGameGlobals() {
    g_gameGlobalCount = 0;
    ZVPropertyHash* hash = Global_Object->m_propertyHash;
    if (!hash) return;
    // One extra element keeps the request above zero bytes for an empty table. The hash size
    // bounds the number of entries, since unused and unset slots are skipped below.
    g_gameGlobals = static_cast<GameGlobal*>(ZVAlloc(sizeof(GameGlobal) * (hash->Size() + 1)));
    if (!g_gameGlobals) return;
    for (int i = 0; i < hash->Size(); ++i) {
        ZVPropertyHash::Element* element = hash->SlotAt(i);
        if (!element || !element->value || element->value->kind == VALUE_UNSET) continue;
        g_gameGlobals[g_gameGlobalCount].slot = element->key;
        // Each copy made here is released in DropGameGlobals, which walks the same count.
        RValue_Copy(&g_gameGlobals[g_gameGlobalCount].value, element->value);
        ++g_gameGlobalCount;
    }
}

// Works after a snapshot that found no hash or got no memory too: the count is then 0 and the loop
// does nothing. Clearing pointer and count leaves nothing stale for the next set-up.
void DropGameGlobals() {
    for (int32_t i = 0; i < g_gameGlobalCount; ++i) JS_Release(&g_gameGlobals[i].value);
    ZVFree(g_gameGlobals);
    g_gameGlobals = nullptr;
    g_gameGlobalCount = 0;
}

// Slots 0 and 1 are addressed by number (a function's prototype, an
// Array's element store). A game with fewer than two instance variables
// leaves them free in the name table: they get names of their own, which
// enumeration skips, so that no library name lands on them.
void ReserveNumberedSlots() {
    // Any object but the global one names its slots by the instance table.
    Variable_FindOrAddSlot(nullptr, "[[Slot0]]");
    Variable_FindOrAddSlot(nullptr, "[[Slot1]]");
}

// The library's pointers are null before set-up and after ScriptObjects_ForgetRoots, and the
// visitor is called only for real objects.
void VisitIf(ZVObjectBase* object, GCRootVisitor visit, void* context) {
    if (object) visit(object, context);
}

}  // namespace

bool JS_IsGlobalBuiltinVariableName(const char* name) {
    if (!name) return false;
    for (const char* candidate : kGlobalBuiltinNames) {
        if (strcmp(candidate, name) == 0) return true;
    }
    return false;
}

// Reads the longest run of digits after optional space, sign and hex prefix. For "-0x1F" without a
// radix the sign becomes -1, the prefix selects 16, the digits give 31 and the result is -31. Text
// with no digit at that point, including a bare "0x", gives NaN.
double JS_ParseIntText(const char* text, const RValue* radixValue) {
    const char* p = text ? text : "";
    while (SkipsSpace(*p)) ++p;
    int sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // Zero stands for "not given". A radix that cannot be converted also stays 0 and so falls back
    // to the choice by prefix.
    int32_t radix = 0;
    if (radixValue) {
        RValue r;
        RValue_SetReal(&r, 0);
        if (F_JS_ToInt32(&r, radixValue) == 0) radix = static_cast<int32_t>(r.real);
    }
    // The prefix is skipped only for radix 0 or 16. With radix 10, "0x10" reads the leading 0,
    // stops at x and returns 0.
    if (radix == 0 || radix == 16) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            radix = 16;
        } else if (radix == 0) {
            radix = 10;
        }
    }
    if (radix < 2 || radix > 36) return std::nan("");
    auto digit = [radix](char c) {
        // Characters that are no digit or letter map to 99, above the highest radix of 36, so they
        // are rejected for every radix. The terminating zero is one of them, which ends the loop
        // below.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        return d < radix ? d : -1;
    };
    if (digit(*p) < 0) return std::nan("");
    uint32_t value = 0;  // wraps modulo 2^32, read as signed
    for (; digit(*p) >= 0; ++p) value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit(*p));
    // The sign is applied after the conversion to double, so negating the lowest 32-bit value
    // cannot overflow: -2147483648 becomes 2147483648.
    return sign * static_cast<double>(static_cast<int32_t>(value));
}

// Takes the longest number at the start of the text and ignores the rest, so "3.5px" gives 3.5. If
// strtod consumes nothing, end equals p and the result is NaN.
double JS_ParseFloatText(const char* text) {
    const char* p = text ? text : "";
    while (SkipsSpace(*p)) ++p;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would be mistaken for one.
    errno = 0;
    // Number text is read the same whatever locale the game set.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // The locale object is created once and kept for later calls. If it could not be created,
    // strtod is used and follows the current locale.
    const double d = cLocale ? strtod_l(p, &end, cLocale) : strtod(p, &end);
    // Range errors split in two: a number too large, such as 1e999, gives NaN, while one too small
    // returns the zero or tiny value strtod produced.
    if (errno == ERANGE) return std::isinf(d) ? std::nan("") : d;
    return end != p ? d : std::nan("");
}

// The order matters. The slots are reserved before library names can take them, and the snapshot
// is taken before the first object adds globals and dropped only after step 2 has used it. The
// global object stays rooted throughout, as the steps allocate. Without a global object nothing is
// set up.
void JS_SetUpGlobals() {
    if (!Global_Object) return;
    GC_PushRoot(Global_Object);
    ReserveNumberedSlots();
    TakeGameGlobals();
    JS_SetUpFunction();                 // 1
    SetUpGlobalObject();                // 2
    JS_SetUpObject();                   // 3
    JS_SetUpLibraryObjects(4);          // 4 Array, 5 String, 6 Math, 7 Boolean
    JS_SetUpErrors();                   // 8
    JS_SetUpLibraryObjects(9);          // 9 Number, 10 Date, 11 RegExp, 12 JSON
    DropGameGlobals();
    GC_PopRoot();
}

// Called while the header is read. The variable-name tables are rebuilt when
// the code is linked, later in the chunk walk, and would lose the slot ids
// the set-up gives its names: the set-up itself runs once every chunk is read
// (Resource_BuildObject), before any game code. Here only what an earlier
// game left is forgotten.
void ScriptObjects_Init() { ScriptObjects_ForgetRoots(); }

// Returns null when there is no global object or the allocation fails. JS_ResourceObject_Add
// accepts that null, so a caller can add entries without testing first.
ZVObjectBase* JS_NewResourceObject() {
    if (!Global_Object) return nullptr;
    ZVObjectBase* resource = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    if (resource) JS_SetOwnObject(Global_Object, "resource", resource, JS_ATTR_E);
    return resource;
}

void JS_ResourceObject_Add(ZVObjectBase* resource, const char* name, int32_t index) {
    // Entries without a name are skipped, and the index is stored as a real number.
    if (resource && name && *name) JS_SetOwnReal(resource, name, index, JS_ATTR_E);
}

// The last argument is the declared argument count. Handlers such as NewObjectRoutine and
// NewPropertyRoutine are registered with 0 but take a varying number, which they read from argc.
void RegisterJSRuntimeBuiltins() {
    Function_Add("$PRINT", PrintRoutine, 1);
    Function_Add("$FAIL", TestFailedRoutine, 1);
    Function_Add("$ERROR", TestFailedRoutine, 1);
    Function_Add("ERROR", TestFailedRoutine, 1);
    Function_Add("testFailed", TestFailedRoutine, 1);
    Function_Add("@@typeof@@", JS_Typeof, 1);
    Function_Add("@@new@@", JS_New, 1);
    Function_Add("@@delete@@", JS_DeleteValue, 1);
    Function_Add("@@try_hook@@", JS_TryHook, 2);
    Function_Add("@@try_unhook@@", JS_TryUnhook, 0);
    Function_Add("@@throw@@", JS_ThrowBuiltin, 1);
    Function_Add("@@finish_catch@@", JS_FinishCatch, 0);
    Function_Add("@@finish_finally@@", JS_FinishFinally, 0);
    Function_Add("@@script_ref@@", JS_ScriptRef, 0);
    Function_Add("@@instanceof@@", JS_InstanceOf, 2);
    Function_Add("@@This@@", ThisRoutine, 0);
    Function_Add("@@Null@@", NullRoutine, 0);
    Function_Add("@@Other@@", OtherRoutine, 0);
    Function_Add("@@GlobalScope@@", GlobalScopeRoutine, 0);
    Function_Add("@@NewQXLArray@@", JS_NewQXLArray, 0);
    Function_Add("@@NewArray@@", JS_NewArrayBuiltin, 0);
    Function_Add("@@NewObject@@", NewObjectRoutine, 0);
    Function_Add("@@NewProperty@@", NewPropertyRoutine, 0);
    Function_Add("@@ForInIterator@@", JS_ForInIterator, 0);
    Function_Add("@@ForInIteratorGetNext@@", JS_ForInIteratorGetNext, 0);
    Function_Add("@@ForInIteratorDelete@@", JS_ForInIteratorDelete, 0);
}

// Objects held only by these C++ variables would otherwise look unreachable and be collected. A
// new library pointer needs a line here and a matching reset in ScriptObjects_ForgetRoots.
void ScriptObjects_VisitCollectorRoots(GCRootVisitor visit, void* context) {
    VisitIf(JS_ObjectPrototype, visit, context);
    VisitIf(JS_FunctionPrototype, visit, context);
    VisitIf(JS_ArrayPrototype, visit, context);
    VisitIf(JS_StringPrototype, visit, context);
    VisitIf(JS_NumberPrototype, visit, context);
    VisitIf(JS_BooleanPrototype, visit, context);
    VisitIf(JS_QxObject, visit, context);
    VisitIf(JS_ArrayLengthPair(), visit, context);
    for (ZVObjectBase* prototype : JS_ErrorPrototypes) VisitIf(prototype, visit, context);
    const uint32_t kind = RValue_Kind(&JS_CurrentException);
    // Only object and accessor values carry a pointer for the collector; an exception that is a
    // number or a string has nothing to visit.
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && JS_CurrentException.obj)
        visit(JS_CurrentException.obj, context);
    const uint32_t pendingKind = RValue_Kind(&VM_PendingException.value);
    // The pending exception counts as a root only while its flag is set, so a leftover value does
    // not keep its object alive.
    if (VM_PendingException.pending && pendingKind == VALUE_OBJECT && VM_PendingException.value.obj)
        visit(VM_PendingException.value.obj, context);
}

// Only forgets the pointers and frees none of the objects, so it must not run while scripts still
// use them. ScriptObjects_Init calls it so that the next game starts from null.
void ScriptObjects_ForgetRoots() {
    JS_ObjectPrototype = nullptr;
    JS_FunctionPrototype = nullptr;
    JS_ArrayPrototype = nullptr;
    JS_StringPrototype = nullptr;
    JS_NumberPrototype = nullptr;
    JS_BooleanPrototype = nullptr;
    JS_QxObject = nullptr;
    for (ZVObjectBase*& prototype : JS_ErrorPrototypes) prototype = nullptr;
    JS_ForgetArrayRoots();
    JS_ForgetLengthSlot();
    // The objects themselves are gone with the collector's shutdown; a string
    // still needs its reference dropped.
    if (RValue_Kind(&JS_CurrentException) == VALUE_OBJECT) RValue_SetUndefined(&JS_CurrentException);
    JS_Release(&JS_CurrentException);
    JS_ThrownFlag = false;
}

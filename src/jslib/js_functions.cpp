// Function objects: making them for native routines, scripts and accessors,
// calling them (from native code, through accessors and for "new"), the
// "Arguments" object of a call, instanceof, and Function with the members of
// Function.prototype.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/vm.h"

namespace {

const char kTag[] = "Files/Javascript/jsFunction";
// Native code calling script code calling native code... stops here.
constexpr int kMaxNesting = 1000;
// Shared by JS_CallFunctionObject and RunAccessor. Both test it first, raise it around the call
// and lower it afterwards; at the limit they throw a RangeError instead of using up the native
// stack.
int g_nesting = 0;
// The slot number of "length", or -1 while it is not known.
int32_t g_lengthSlot = -1;

double LengthOf(CScriptRef* f) {
    RValue* cell = JS_OwnCell(f, JS_LengthSlot(f));
    // A missing length, or one that is not a number, counts as 0, which means no padding in
    // RunScript.
    return cell && JS_IsNumberKind(RValue_Kind(cell)) ? JS_NumberOf(cell) : 0;
}

// Runs a script function: locals linked to its scope, the arguments padded
// to "length" when asked, an arguments object when the code uses one.
void RunScript(CScriptRef* f, ZVObjectBase* self, RValue* result, int argc, RValue* args, bool pad) {
    CCode* code = f->m_code ? f->m_code : Script_CodeOf(f->m_script);
    // Without code nothing runs, and result keeps whatever the caller put in it.
    if (!code) return;
    int32_t limit = code->LocalsLimit();
    ZVObjectBase* locals =
        VM_CreateLocals(VM_LocalsToMake(code->m_buffer, limit > Variable_LocalCount ? limit : Variable_LocalCount));
    if (locals) {
        // The flag has to start cleared, because JS_ScriptRef sets it when a function made during
        // this call takes hold of the locals, and the end of this routine tests for that.
        locals->m_flags &= ~OBJECT_FLAG_CAPTURED;
        // Links the new locals to those of the function in which f was created, so its code can
        // reach the outer variables.
        locals->m_outerScope = JS_IsObject(&f->m_scope) ? f->m_scope.obj : nullptr;
    }
    RValue* padded = nullptr;
    int n = argc;
    if (pad) {
        const double wanted = LengthOf(f);
        // With length 3 and one argument, n becomes 3 and the last two values are undefined. Extra
        // arguments are not cut, and a length above 4096 is ignored so that it can't force a huge
        // allocation.
        if (wanted > argc && wanted <= 4096) {
            n = static_cast<int>(wanted);
            padded = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * n, kTag, __LINE__, true));
            if (padded) {
                for (int i = 0; i < n; ++i) {
                    if (i < argc) {
                        padded[i] = args[i];  // borrowed: not released below
                    } else {
                        RValue_SetUndefined(&padded[i]);
                    }
                }
                args = padded;
            } else {
                // Without memory for the padded list, the call goes ahead with the arguments as
                // they came.
                n = argc;
            }
        }
    }
    ZVObjectBase* argumentsObject = nullptr;
    if (code->m_flags & CODE_FLAG_ARGUMENTS_OBJECT) {
        RValue made;
        RValue_SetUndefined(&made);
        if (JS_NewArgumentsObject(&made, f, n, args, false) == 0 && JS_IsObject(&made)) argumentsObject = made.obj;
    }
    // During the run the locals may be reachable from native code alone, so they are rooted until
    // it ends.
    GC_PushRoot(locals);
    VM_Execute(code, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), result, locals, n, args,
               argumentsObject);
    GC_PopRoot();
    // Frees the array but not its elements, which still belong to the caller.
    MemoryManager::Free(padded);
    // The locals are given back for reuse only if nothing can still refer to them. Retiring locals
    // that a closure or an arguments object uses would pull its variables away.
    const bool kept = (code->m_flags & (CODE_FLAG_KEEP_LOCALS | CODE_FLAG_ARGUMENTS_OBJECT)) ||
                      (locals && (locals->m_flags & OBJECT_FLAG_CAPTURED));
    if (locals && !kept) VM_RetireLocals(locals, false);
}

// Serves as getter and setter of "caller" and "arguments" on bound functions, so touching either
// raises a TypeError.
void ThrowNoMessageRoutine(RValue*, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("NoMessage"); }
// Function can be called and used with "new", but neither compiles any text; the result is left as
// it was.
void Nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}
void NothingConstruct(RValue*, CScriptRef*, CInstance*, int, RValue*) {}
void FunctionPrototypeCall(RValue* result, CInstance*, CInstance*, int, RValue*) {
    JS_Release(result);
}

// The this of apply, call and bind: objects as they are, primitives
// wrapped (the global object when that fails), anything else the global
// object.
ZVObjectBase* ThisArgument(const RValue* thisArg) {
    const uint32_t kind = RValue_Kind(thisArg);
    // An object value with a null pointer is treated like a missing this.
    if (kind == VALUE_OBJECT) return thisArg->obj ? thisArg->obj : Global_Object;
    if (JS_IsNumberKind(kind) || kind == VALUE_STRING || kind == VALUE_UNDEFINED || kind == VALUE_NULL ||
        kind == VALUE_BOOL) {
        RValue wrapped;
        RValue_SetUndefined(&wrapped);
        if (F_JS_ToObject(&wrapped, thisArg) == 0 && JS_IsObject(&wrapped)) return wrapped.obj;
        return Global_Object;
    }
    return Global_Object;
}

// Gives null when this is no function; the callers turn that into their own TypeError.
CScriptRef* FunctionThis(CInstance* self) {
    ZVObjectBase* object = Instance_AsObject(self);
    return JS_IsFunctionObject(object) ? static_cast<CScriptRef*>(object) : nullptr;
}

void FunctionToString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* object = Instance_AsObject(self);
    // Function.prototype carries the class name "[[Function]]", so it is refused here although it
    // is a function object.
    if (!object || !object->m_className || strcmp(object->m_className, "Function") != 0 ||
        !JS_IsFunctionObject(object)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    CScriptRef* f = static_cast<CScriptRef*>(object);
    char text[1024];
    // The text shows a script's name or a native routine's address, with an empty body in place of
    // the source.
    if (f->m_script) {
        snprintf(text, sizeof text, "function %s() {}", Script_NameOf(f->m_script));
    } else {
        snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(f->m_nativeFunction));
    }
    JS_Release(result);
    RValue_InitString(result, text);
}

void FunctionApply(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CScriptRef* f = FunctionThis(self);
    if (!f) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    ZVObjectBase* thisObject = ThisArgument(JS_Arg(argc, args, 0));
    const RValue* list = JS_Arg(argc, args, 1);
    const uint32_t kind = RValue_Kind(list);
    // No list means a call without arguments, not an error.
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) {
        JS_CallFunctionObject(thisObject, result, f, 0, nullptr);
        return;
    }
    if (!JS_IsObject(list)) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    RValue length;
    // Any object with a numeric "length" will do, not just arrays.
    JS_Get(list->obj, &length, "length");
    double n = JS_IsNumberKind(RValue_Kind(&length)) ? JS_NumberOf(&length) : 0;
    JS_Release(&length);
    // Written as a negated test so that NaN ends up as 0 together with negative lengths.
    if (!(n > 0)) n = 0;
    // Tested before the cast to int and the allocation, so both work with a bounded count.
    if (n > JS_MAX_STORE_ELEMENTS) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    const int count = static_cast<int>(n);
    RValue* values = count ? static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * count, kTag, __LINE__, true))
                           : nullptr;
    if (count && !values) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    char name[16];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "%d", i);
        JS_Get(list->obj, &values[i], name);
        // Gaps in the list reach the function as undefined; an unset value must not be passed as
        // an argument.
        if (values[i].kind == VALUE_UNSET) RValue_SetUndefined(&values[i]);
    }
    JS_CallFunctionObject(thisObject, result, f, count, values);
    // The values came from JS_Get and are owned here, so they are released once the call is over.
    for (int i = 0; i < count; ++i) JS_Release(&values[i]);
    MemoryManager::Free(values);
}

void FunctionCall(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CScriptRef* f = FunctionThis(self);
    if (!f) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    ZVObjectBase* thisObject = ThisArgument(JS_Arg(argc, args, 0));
    // Skips the this argument and passes the rest on without copying.
    JS_CallFunctionObject(thisObject, result, f, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

void FunctionBind(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CScriptRef* target = FunctionThis(self);
    if (!target) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    CScriptRef* bound = static_cast<CScriptRef*>(CScriptRef_New(static_cast<uint32_t>(target->m_slotCount), VALUE_UNSET));
    if (!bound) return;
    GC_PushRoot(bound);
    // Properties are copied first so that the stores below replace the copied "length", "caller"
    // and "arguments" with the bound function's own.
    if (target->m_propertyHash) ZVObjectBase_CopyProperties(bound, target);
    // The bound function runs what its target runs.
    bound->m_script = target->m_script;
    bound->m_code = target->m_code;
    bound->m_nativeFunction = target->m_nativeFunction;
    // Shares the target's scope, so the bound function sees the same outer variables.
    if (JS_IsObject(&target->m_scope)) RValue_SetObject(&bound->m_scope, target->m_scope.obj);
    RValue v;
    if (ZVObjectBase* pair = JS_NewNativeAccessorPair(ThrowNoMessageRoutine, ThrowNoMessageRoutine)) {
        RValue_SetObject(&v, pair);
        JS_SetOwn(bound, "caller", &v, 0);
    }
    if (ZVObjectBase* pair = JS_NewNativeAccessorPair(ThrowNoMessageRoutine, ThrowNoMessageRoutine)) {
        RValue_SetObject(&v, pair);
        JS_SetOwn(bound, "arguments", &v, 0);
    }
    const int extra = argc > 1 ? argc - 1 : 0;
    if (RValue* length = JS_OwnCell(bound, JS_LengthSlot(bound))) {
        if (length->kind != VALUE_UNSET) {
            const double targetLength = LengthOf(target);
            // The bound arguments count against the target's length: length 3 with one bound
            // leaves 2, and length 1 with two bound gives 0, not -1.
            const int32_t remaining = static_cast<int32_t>(targetLength) - extra;
            RValue_SetReal(&v, remaining > 0 ? remaining : 0);
            // Keeps the attributes that the copied property already had.
            JS_StoreCell(bound, length, &v, length->flags);
        }
    }
    ZVObjectBase* thisObject = ThisArgument(JS_Arg(argc, args, 0));
    if (thisObject) {
        // JS_CallFunctionObject puts this object in place of whatever this the caller supplies.
        // The field is written directly, so the collector has to be told through the barrier.
        RValue_SetObject(&bound->m_boundSelf, thisObject);
        GC_WriteBarrier(bound, thisObject);
    }
    // The bound arguments are the elements themselves (a single number is
    // not a length here).
    ZVObjectBase* list = JS_NewArray(extra);
    if (list) {
        ZVObjectBase* store = JS_ElementStore(list);
        // args[0] is the this value, so bound argument i comes from args[i + 1].
        for (int i = 0; i < extra; ++i) JS_StoreSet(store, i, &args[i + 1], JS_ATTR_WC);
        RValue_SetObject(&v, list);
        // JS_CallFunctionObject looks for this name and puts the elements in front of the call's
        // own arguments.
        JS_SetOwn(bound, "[[BoundArgs]]", &v, 0);
    }
    GC_PopRoot();
    JS_Release(result);
    RValue_SetObject(result, bound);
}

}  // namespace

int32_t JS_LengthSlot(ZVObjectBase* any) {
    // Looked up once, through whichever object comes first, and then used for all others. This
    // relies on a name having the same slot number in every object.
    if (g_lengthSlot < 0) g_lengthSlot = JS_SlotOf(any, "length");
    return g_lengthSlot;
}

// Makes the next JS_LengthSlot look the number up again. It is needed whenever slot numbers are
// assigned anew, since the cached one would then point at another property.
void JS_ForgetLengthSlot() { g_lengthSlot = -1; }

// Makes the common part of a function. It has neither code nor a construct hook yet; the callers
// fill in what their kind needs.
CScriptRef* JS_NewFunctionObject() {
    CScriptRef* f = static_cast<CScriptRef*>(
        CScriptRef_New(static_cast<uint32_t>(Variable_InstanceSlotCount()), VALUE_UNSET));
    if (!f) return nullptr;
    JS_InitObject(f, JS_FunctionPrototype, "Function");
    f->m_hasInstance = JS_HasInstance;
    return f;
}

CScriptRef* JS_NewNativeFunction(BuiltinHandler routine, int length, bool withConstruct) {
    CScriptRef* f = JS_NewFunctionObject();
    if (!f) return nullptr;
    f->m_nativeFunction = routine;
    // Functions made without this keep the hook unset until their maker assigns one, as the Error
    // and Function constructors do.
    if (withConstruct) f->m_construct = JS_DefaultConstruct;
    JS_SetOwnReal(f, "length", length, 0);
    return f;
}

CScriptRef* JS_AddMethod(ZVObjectBase* object, const char* name, BuiltinHandler routine, int length,
                         uint32_t attributes) {
    // The function's own "length" has no attributes; the attributes argument applies to the
    // property that holds the method. A null return means that nothing was added.
    CScriptRef* f = JS_NewNativeFunction(routine, length, false);
    if (f) JS_SetOwnObject(object, name, f, attributes);
    return f;
}

ZVObjectBase* JS_NewNativeAccessorPair(BuiltinHandler getter, BuiltinHandler setter) {
    ZVObjectBase* pair = JS_NewAccessorPair();
    if (!pair) return nullptr;
    GC_PushRoot(pair);
    BuiltinHandler routines[2] = {getter, setter};
    // Slot 0 is the getter and slot 1 the setter, the numbering that RunAccessor uses.
    for (int which = 0; which < 2; ++which) {
        CScriptRef* f = JS_NewNativeFunction(routines[which], 0, false);
        if (!f) continue;
        RValue v;
        // Clears the whole payload first, so no stray bits are left where a pointer is narrower
        // than 64 bits.
        v.i64 = 0;
        v.obj = f;
        v.flags = 0;
        // RunAccessor accepts a slot only with this kind; stored as an ordinary object, the
        // function would be ignored.
        v.kind = VALUE_ACCESSOR;
        JS_StoreCell(pair, pair->FindOrAllocSlot(which), &v, 0);
    }
    GC_PopRoot();
    return pair;
}

int JS_CallFunctionObject(ZVObjectBase* self, RValue* result, CScriptRef* function, int argc, RValue* args) {
    RValue scratch;
    RValue_SetUndefined(&scratch);
    // A caller that doesn't want the result may pass null; the value then lands in scratch and is
    // released at the end.
    RValue* out = result ? result : &scratch;
    if (!function) return 0;
    // Returns 2 like other failed calls, with the RangeError already raised. The counter is not
    // raised yet, so nothing has to be undone.
    if (g_nesting >= kMaxNesting) {
        JS_ThrowRangeError("NoMessage");
        return 2;
    }
    // The this fixed by bind wins over the one passed in.
    if (JS_IsObject(&function->m_boundSelf)) self = function->m_boundSelf.obj;
    // A bound function's own arguments come after the bound ones.
    RValue* joined = nullptr;
    RValue boundArgs;
    RValue_SetUnset(&boundArgs);
    JS_GetOwnProperty(function, &boundArgs, "[[BoundArgs]]");
    if (JS_IsObject(&boundArgs)) {
        ZVObjectBase* store = JS_ElementStore(boundArgs.obj);
        const int bound = store ? store->m_slotCount : 0;
        if (bound > 0) {
            // With bound values 1 and 2 and a call argument 3, the function receives 1, 2, 3.
            joined = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * (bound + argc), kTag, __LINE__, true));
            if (joined) {
                for (int i = 0; i < bound; ++i) {
                    // A plain copy that stays the property of the store, so just the array is
                    // freed afterwards.
                    joined[i] = store->m_slots[i];
                    if (joined[i].kind == VALUE_UNSET) RValue_SetUndefined(&joined[i]);
                }
                for (int i = 0; i < argc; ++i) joined[bound + i] = args[i];
                args = joined;
                argc += bound;
            }
        }
    }
    ++g_nesting;
    // Code goes before a native routine. The last argument asks for padding up to "length".
    if (function->m_script || function->m_code) {
        RunScript(function, self, out, argc, args, true);
    } else if (function->m_nativeFunction) {
        GC_PushRoot(self);
        // The native routine may start or end executions of its own, so the current one is
        // remembered and put back.
        VMExec* exec = VM_CurrentExec;
        function->m_nativeFunction(out, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), argc,
                                   args);
        VM_CurrentExec = exec;
        GC_PopRoot();
    }
    // Reached after a script exception too, because a throw only sets a flag and the called
    // routine returns normally.
    --g_nesting;
    MemoryManager::Free(joined);
    if (!result) JS_Release(&scratch);
    return VM_PendingException.pending ? 2 : 0;
}

// Returns 1 for something that can't be called, without raising an exception, so the caller can
// choose the error. Otherwise it passes on the 0 or 2 of JS_CallFunctionObject.
int JS_Call(ZVObjectBase* self, RValue* result, RValue* function, int argc, RValue* args) {
    if (!function || !JS_IsObject(function) || !JS_IsFunctionObject(function->obj)) return 1;
    return JS_CallFunctionObject(self, result, static_cast<CScriptRef*>(function->obj), argc, args);
}

bool JS_IsCallable(const RValue* value) {
    if (value->kind == VALUE_UNSET) return false;
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_NULL:
        case VALUE_BOOL:
            return false;
        case VALUE_OBJECT:
            return value->obj && JS_IsFunctionObject(value->obj);
        // A kind outside the list is reported, and then counts as not callable.
        default:
            ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(value)));
            return false;
    }
}

bool JS_ObjectIsCallable(ZVObjectBase* object) { return JS_IsFunctionObject(object); }

namespace {
// Runs one side of an accessor pair on object.
void RunAccessor(ZVObjectBase* object, RValue* result, RValue* accessor, int which, const RValue* value) {
    if (!JS_IsAccessorPair(accessor)) return;
    RValue* slot = JS_OwnCell(accessor->obj, which);
    CScriptRef* f = slot && RValue_Kind(slot) == VALUE_ACCESSOR && slot->obj && JS_IsFunctionObject(slot->obj)
                        ? static_cast<CScriptRef*>(slot->obj)
                        : nullptr;
    // Without a getter the property reads as undefined; without a setter the write is dropped
    // silently.
    if (!f) {
        if (which == 0) RValue_SetUndefined(result);
        return;
    }
    RValue argument;
    // The setter works on its own copy, so it can't disturb the caller's value; the copy is
    // released at the end.
    if (value) RValue_Copy(&argument, value);
    const int argc = value ? 1 : 0;
    if (g_nesting >= kMaxNesting) {
        JS_ThrowRangeError("NoMessage");
    } else if (f->m_script || f->m_code) {
        ++g_nesting;
        // No padding here: a getter gets no arguments and a setter exactly one, whatever their
        // "length" says.
        RunScript(f, object, result, argc, value ? &argument : nullptr, false);
        --g_nesting;
    } else if (f->m_nativeFunction) {
        ++g_nesting;
        GC_PushRoot(object);
        VMExec* exec = VM_CurrentExec;
        f->m_nativeFunction(result, reinterpret_cast<CInstance*>(object), reinterpret_cast<CInstance*>(object), argc,
                            value ? &argument : nullptr);
        VM_CurrentExec = exec;
        GC_PopRoot();
        --g_nesting;
    } else {
        // A function with neither code nor a native handler may wrap a built-in variable, whose
        // routine is kept as a raw pointer in this property. It has a different signature, so the
        // calls below differ from those above.
        RValue routine;
        JS_GetOwnProperty(f, &routine, "[[Call_Cpp_Builtin]]");
        if (RValue_Kind(&routine) == VALUE_PTR && routine.ptr) {
            // Built-in variable routines see a game instance, or none.
            CInstance* instance =
                object && object->m_objectKind == OBJECT_KIND_INSTANCE && !ZVObject_IsFreedInstance(object)
                    ? ZVObject_AsInstance(object)
                    : nullptr;
            if (which == 0) {
                // Set beforehand, so a getter that writes nothing yields undefined.
                RValue_SetUndefined(result);
                reinterpret_cast<BuiltinGetter>(routine.ptr)(instance, 0, result);
            } else {
                reinterpret_cast<BuiltinSetter>(routine.ptr)(instance, 0, &argument);
            }
        }
    }
    if (value) JS_Release(&argument);
}
}  // namespace

void JS_Accessor_Get(ZVObjectBase* object, RValue* result, RValue* accessor) {
    RunAccessor(object, result, accessor, 0, nullptr);
}

void JS_Accessor_Set(ZVObjectBase* object, const RValue* value, RValue* accessor) {
    // A setter may return a value, but an assignment has no use for it, so it is collected here
    // and released.
    RValue scratch;
    RValue_SetUndefined(&scratch);
    RunAccessor(object, &scratch, accessor, 1, value);
    JS_Release(&scratch);
}

// ---------------------------------------------------------------- arguments objects

namespace {
void ArgumentsGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    RValue_SetUnset(out);
    if (JS_IsDigits(name)) {
        ZVObjectBase* store = JS_ElementStore(object);
        const long long index = *name ? strtoll(name, nullptr, 10) : 0;
        // Names of more than ten digits are not treated as elements. Those, and numbers past the
        // store, go to the ordinary lookup below.
        if (store && strlen(name) <= 10 && index < store->m_slotCount) {
            *out = store->m_slots[index];
            return;
        }
    }
    JS_DefaultGetOwnProperty(object, out, name);
}
}  // namespace

int JS_NewArgumentsObject(RValue* out, ZVObjectBase* function, int argc, RValue* args, bool strict) {
    ZVObjectBase* arguments = JS_NewPlainObject(JS_ObjectPrototype, "Arguments");
    if (!arguments) {
        RValue_SetUndefined(out);
        return 1;
    }
    GC_PushRoot(arguments);
    // The elements live in a separate store and not among the named properties, so the object
    // needs its own lookup to answer "0", "1" and so on.
    arguments->m_getOwnProperty = ArgumentsGetOwnProperty;
    // Counts the arguments passed in, even if the store below gets more slots.
    JS_SetOwnReal(arguments, "length", argc, JS_ATTR_WC);
    RValue length;
    RValue_SetUnset(&length);
    if (function) JS_GetProperty(function, &length, "length");
    int64_t slots = JS_IsNumberKind(RValue_Kind(&length)) ? static_cast<int64_t>(JS_NumberOf(&length)) : 0;
    // The store covers the larger of the function's length and the argument count: length 3 with
    // one argument makes three slots, the last two undefined.
    if (slots < argc) slots = argc;
    // A length above 4096 falls back to the argument count, so a large "length" can't force a
    // large store. A long argument list is still kept whole.
    if (slots > 4096 && slots > argc) slots = argc;
    ZVObjectBase* store = JS_NewElementStore(slots);
    if (store) {
        // The slots are filled before the count is set, so no uninitialised slot is ever counted
        // as part of the store.
        for (int64_t i = 0; i < slots; ++i) RValue_SetUndefined(&store->m_slots[i]);
        store->m_slotCount = static_cast<int32_t>(slots);
        RValue v;
        RValue_SetObject(&v, store);
        JS_StoreCell(arguments, JS_SlotCell(arguments, 1, true), &v, 0);
        for (int i = argc - 1; i >= 0; --i) JS_StoreCell(store, &store->m_slots[i], &args[i], JS_ATTR_ALL);
    }
    // Strict code gets no "callee".
    if (!strict && function) {
        RValue callee;
        RValue_SetObject(&callee, function);
        callee.flags = JS_ATTR_WC;
        JS_DefineOwnProperty(arguments, "callee", &callee, false);
    }
    GC_PopRoot();
    RValue_SetObject(out, arguments);
    return 0;
}

int JS_MakeArgumentsObject(RValue* result, ZVObjectBase* function, int argCount, RValue* args, int flags) {
    return JS_NewArgumentsObject(result, function, argCount, args, flags != 0);
}

// ---------------------------------------------------------------- instanceof and new

int JS_HasInstance(CScriptRef* function, const RValue* value) {
    if (!JS_IsObject(value)) return 0;
    RValue* prototype = JS_OwnCell(function, 0);
    // A result of 2 is neither yes nor no: the function has no prototype object to compare with.
    if (!prototype || !JS_IsObject(prototype)) return 2;
    int depth = 0;
    // Starts at the value's prototype, so an object is not an instance through being the prototype
    // itself. The depth limit ends the walk if the chain should form a loop.
    for (ZVObjectBase* o = value->obj->m_prototype; o && depth < 10000; o = o->m_prototype, ++depth) {
        if (o == prototype->obj) return 1;
    }
    return 0;
}

void JS_DefaultConstruct(RValue* result, CScriptRef*, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    JS_Release(result);
    if (o) RValue_SetObject(result, o);
}

void JS_ConstructScriptFunction(RValue* result, CScriptRef* function, CInstance*, int argc, RValue* args) {
    // Made without a prototype, since the right one is read from slot 0 of the function just
    // below; without an object there it stays null.
    ZVObjectBase* o = JS_NewPlainObject(nullptr, "Object");
    if (!o) return;
    if (function) {
        RValue* prototype = JS_OwnCell(function, 0);
        o->m_prototype = prototype && JS_IsObject(prototype) ? prototype->obj : nullptr;
    }
    GC_PushRoot(o);
    if (function && (function->m_script || function->m_code)) {
        RValue scratch;
        RValue_SetUndefined(&scratch);
        // The script runs with the new object as this. Its return value is thrown away, so "new"
        // yields that object whatever the script returns.
        JS_CallFunctionObject(o, &scratch, function, argc, args);
        JS_Release(&scratch);
    }
    GC_PopRoot();
    JS_Release(result);
    RValue_SetObject(result, o);
}

void JS_ScriptRef(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* id = JS_Arg(argc, args, 0);
    // The argument is 100000 above the number that Script_Data takes, so 100005 asks for script 5.
    // For an unknown one the result stays untouched.
    CScript* script = Script_Data(static_cast<int32_t>(JS_NumberOf(id)) - 100000);
    if (!script) return;
    CScriptRef* f = JS_NewFunctionObject();
    if (!f) return;
    GC_PushRoot(f);
    f->m_script = script;
    f->m_code = Script_CodeOf(script);
    f->m_construct = JS_ConstructScriptFunction;
    // RunScript pads calls up to this number, so the script finds its declared arguments as
    // undefined when they are left out.
    JS_SetOwnReal(f, "length", f->m_code ? f->m_code->m_argumentCount : 0, 0);
    if (VMExec* exec = VM_CurrentExec) {
        if (ZVObjectBase* locals = exec->locals) {
            // The running frame's locals become the new function's scope, which RunScript later
            // sets as the outer scope of its calls.
            RValue_SetObject(&f->m_scope, locals);
            GC_WriteBarrier(f, locals);
            // The frame's locals now outlive the call: they are neither
            // retired nor pooled when it returns.
            locals->m_flags |= OBJECT_FLAG_CAPTURED;
            exec->localsSupplied = 1;
        }
    }
    // Each function gets a prototype object of its own, stored in slot 0, where
    // JS_ConstructScriptFunction and JS_HasInstance look for it.
    if (ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "FunctionPrototype")) {
        JS_SetOwnObject(prototype, "constructor", f, JS_ATTR_WC);
        RValue v;
        RValue_SetObject(&v, prototype);
        JS_StoreCell(f, JS_SlotCell(f, 0, true), &v, JS_ATTR_WC);
    }
    GC_PopRoot();
    JS_Release(result);
    RValue_SetObject(result, f);
}

// ---------------------------------------------------------------- Function

void JS_SetUpFunction() {
    CScriptRef* prototype = JS_NewFunctionObject();
    if (!prototype) return;
    // Has to be set before the JS_AddMethod calls, because JS_NewFunctionObject gives this object
    // to new functions as their prototype.
    JS_FunctionPrototype = prototype;
    prototype->m_prototype = nullptr;
    prototype->m_className = "[[Function]]";
    // JS_NewFunctionObject had installed the usual instanceof hook; the prototype itself goes
    // without one.
    prototype->m_hasInstance = nullptr;
    prototype->m_nativeFunction = FunctionPrototypeCall;
    JS_SetOwnReal(prototype, "length", 0, 0);
    JS_AddMethod(prototype, "toString", FunctionToString, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "apply", FunctionApply, 1, JS_ATTR_WC);
    JS_AddMethod(prototype, "call", FunctionCall, 1, JS_ATTR_WC);
    JS_AddMethod(prototype, "bind", FunctionBind, 1, JS_ATTR_WC);
    CScriptRef* constructor = JS_NewNativeFunction(Nothing, 0, false);
    if (!constructor) return;
    // Set by hand because the function was made without the default hook, which would return a
    // plain object.
    constructor->m_construct = NothingConstruct;
    JS_SetOwnObject(prototype, "constructor", constructor, 0);
    RValue v;
    RValue_SetObject(&v, prototype);
    JS_StoreCell(constructor, JS_SlotCell(constructor, 0, true), &v, JS_ATTR_WC);
    JS_SetOwnObject(Global_Object, "Function", constructor, 0);
}

// Makes the file's own throwing routine available to other files under a public name.
void JS_ThrowNoMessage(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ThrowNoMessageRoutine(result, self, other, argc, args);
}

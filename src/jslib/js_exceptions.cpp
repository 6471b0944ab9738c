// Script exceptions: the library-wide exception state, the try records that
// compiled try statements push and pop, the handler search (which returns
// from script frames on its way, never unwinding the native stack), the
// report of an exception nothing catches, the throw routines of native code,
// and the seven error kinds with their constructors and toString.
#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "script/coercion.h"
#include "script/text_form.h"
#include "script/vm.h"

// An owned copy of the value thrown last. A catch does not clear it; JS_ThrowValue releases the
// old value when it stores the next one, and JS_FinishFinally reads it to pass the exception on.
RValue JS_CurrentException = {{0}, 0, VALUE_UNDEFINED};
// True from a throw until JS_FinishCatch. It tells JS_FinishFinally whether the finally block was
// entered by an exception that still has to travel on.
bool JS_ThrownFlag = false;
// Indexed by JSErrorKind, like JS_ErrorNames and kRoutines, so the three tables have to keep the
// same order. Entries are null until JS_SetUpErrors has run.
ZVObjectBase* JS_ErrorPrototypes[JS_ERROR_KIND_COUNT] = {};
const char* const JS_ErrorNames[JS_ERROR_KIND_COUNT] = {"Error",          "EvalError",   "RangeError", "ReferenceError",
                                                        "SyntaxError",    "TypeError",   "URIError"};

namespace {

const char kTag[] = "Files/Javascript/jsExceptions";

// A handler offset must be the start of an instruction of the frame's code.
bool IsInstructionStart(const VMExec* exec, int32_t target) {
    if (target < 0 || target > exec->size || (target & 3) != 0 || !exec->indexMap) return false;
    // Offset 0 needs its own test because its map entry is 0, which elsewhere means that no
    // instruction starts there. The end of the code is accepted as well.
    if (target == 0 || target == exec->size) return true;
    // Offsets are in bytes and the map has one entry for each four of them, so offset 12 is looked
    // up at entry 3.
    return exec->indexMap[target / 4] != 0;
}

// Whether any frame of any running execution holds a try record; frames are
// only looked at, not left.
bool AnyTryRecord() {
    for (VMExec* exec = VM_CurrentExec; exec; exec = exec->previous) {
        uint8_t* top = exec->stackBlock + exec->stackTopOffset;
        // Frames are linked by their distance below the top of the stack block, not by pointers,
        // so each caller's address is worked out from top.
        VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
        for (int32_t depth = exec->callDepth; record; --depth) {
            for (VMTryEntry* entry = record->tryList; entry; entry = entry->next) {
                // An offset of -1 means that the try statement has no such block; a record with
                // neither can't stop an exception.
                if (entry->catchOffset != -1 || entry->finallyOffset != -1) return true;
            }
            if (depth <= 0 || record->callerFrameOffset < 0) break;
            record = reinterpret_cast<VMCallRecord*>(top - record->callerFrameOffset);
        }
    }
    return false;
}

// The text an uncaught exception is reported with.
void DescribeUncaught(const RValue* value, char* out, size_t size) {
    RValue text;
    // The value has to be valid before the conversion, since it is released on the failure path
    // too.
    RValue_SetUndefined(&text);
    // A failed conversion must not raise again while reporting.
    const bool wasPending = VM_PendingException.pending;
    const int rc = F_JS_ToString(&text, value);
    // Puts back the earlier state, so a toString that failed leaves no trace in the flag that the
    // execution loops watch.
    VM_PendingException.pending = wasPending;
    if (rc == 0 && RValue_Kind(&text) == VALUE_STRING) {
        snprintf(out, size, "%s", JS_TextOf(&text));
        JS_Release(&text);
        return;
    }
    JS_Release(&text);
    // When the ordinary conversion gives no text, an error object is still described from its name
    // and message. Other values end as the fixed placeholder.
    if (JS_IsObject(value) && value->obj->m_className && strcmp(value->obj->m_className, "Error") == 0) {
        JS_ErrorToText(value->obj, out, size);
        return;
    }
    snprintf(out, size, "[[unknown]]");
}

// Set while an uncaught exception is being described: a throw meanwhile (a
// toString that fails) is dropped instead of reported again.
bool g_reporting = false;

// Nothing will catch the exception: report it and stop every running
// execution (the loops see a pending exception that no execution handles;
// the outermost run clears it).
void ReportUncaught() {
    char text[1024];
    // The flag covers just the description, the one step here that may run a script's toString and
    // so throw again.
    g_reporting = true;
    DescribeUncaught(&JS_CurrentException, text, sizeof text);
    g_reporting = false;
    char callstack[512];
    snprintf(callstack, sizeof callstack, "NO CALLSTACK");
    if (JS_IsObject(&JS_CurrentException)) {
        RValue stack;
        JS_GetProperty(JS_CurrentException.obj, &stack, "callstack");
        if (RValue_Kind(&stack) == VALUE_STRING) snprintf(callstack, sizeof callstack, "%s", JS_TextOf(&stack));
    }
    if (VM_CurrentExec) {
        VM_PendingException.pending = true;
        VM_PendingException.handler = nullptr;
        JS_Release(&VM_PendingException.value);
    } else {
        // With no execution running there is no loop to stop and no outermost run to clear the
        // flag, so it must not stay set.
        VM_PendingException.pending = false;
    }
    ZVError("Unable to find a handler for exception %s\n%s\n", text, callstack);
}

}  // namespace

bool JS_Unwinding() { return VM_PendingException.pending; }

void JS_Unwind() {
    // Looked up before a single frame is left, so that an uncaught exception is reported while the
    // frames that raised it are still in place.
    if (!AnyTryRecord()) {
        ReportUncaught();
        return;
    }
    // The loop has no step of its own: a pass either returns, leaves one script frame of this
    // execution, or moves to the execution that was running before it.
    for (VMExec* exec = VM_CurrentExec; exec;) {
        VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
        // The newest record of the frame is the innermost try. If its target is unusable the
        // search leaves the whole frame and does not try the older records in it.
        if (record && record->tryList) {
            VMTryEntry* entry = record->tryList;
            // A catch block goes first; the finally block is entered directly only when there is
            // no catch.
            const int32_t target = entry->catchOffset != -1 ? entry->catchOffset : entry->finallyOffset;
            if (target != -1 && IsInstructionStart(exec, target)) {
                // pc is the byte offset and index the instruction number for the same place, so
                // they must be changed together.
                exec->pc = target;
                exec->index = exec->indexMap[target / 4];
                VM_PendingException.pending = true;
                // The handler starts with the stack pointer at the frame's base, whatever the try
                // body had left on the stack.
                VM_PendingException.sp = exec->frameBase;
                JS_Release(&VM_PendingException.value);
                RValue_Copy(&VM_PendingException.value, &JS_CurrentException);
                // Names the execution that is to resume. The record itself stays on the frame's
                // list here; JS_TryPop is what removes it.
                VM_PendingException.handler = exec;
                return;
            }
        }
        if (exec->callDepth > 0) {
            // Returning from the call makes the caller's frame current, and the next pass looks at
            // its records. At depth 0 the execution has no calls left to leave.
            VM_ReturnFromCall(exec);
        } else {
            exec = exec->previous;
        }
    }
    // Reached when records exist but none of those tried had a usable target.
    ReportUncaught();
}

void JS_ThrowValue(const RValue* value) {
    if (g_reporting) return;
    RValue copy;
    // Copied before the old exception is released, because value may point at JS_CurrentException
    // itself when a caught value is thrown again.
    RValue_Copy(&copy, value);
    JS_Release(&JS_CurrentException);
    // The plain assignment hands the copy's ownership to the global, so copy is not released here.
    JS_CurrentException = copy;
    JS_ThrownFlag = true;
    // This returns to its caller like any other function. Native code that throws must therefore
    // return by itself afterwards.
    JS_Unwind();
}

void JS_Throw(const RValue* value) { JS_ThrowValue(value); }

void JS_ThrowError(JSErrorKind kind, const char* message) {
    RValue text;
    RValue_InitString(&text, message ? message : "");
    RValue error;
    ZVObjectBase* object = JS_MakeError(kind, 1, &text);
    if (object) {
        RValue_SetObject(&error, object);
    } else {
        // If no error object can be made, the bare message is thrown so that the exception is not
        // lost.
        RValue_Copy(&error, &text);
    }
    // JS_ThrowValue takes its own copy, which is why both locals are released afterwards.
    JS_ThrowValue(&error);
    JS_Release(&text);
    JS_Release(&error);
}

void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_TYPE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { JS_ThrowError(JS_REFERENCE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_SYNTAX_ERROR, message); }
void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_RANGE_ERROR, message); }

// ---------------------------------------------------------------- try records

void JS_TryPush(int32_t catchOffset, int32_t finallyOffset) {
    // The record belongs to the frame that is running now. Without a running frame there is
    // nothing to attach it to, and the call does nothing.
    VMExec* exec = VM_CurrentExec;
    if (!exec || !exec->frameBase) return;
    VMTryEntry* entry = static_cast<VMTryEntry*>(MemoryManager::Alloc(sizeof(VMTryEntry), kTag, __LINE__, false));
    if (!entry) return;
    VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
    entry->catchOffset = catchOffset;
    entry->finallyOffset = finallyOffset;
    // New records go to the front, so the list runs from the innermost try outwards and JS_TryPop
    // removes the newest.
    entry->next = record->tryList;
    record->tryList = entry;
}

void JS_TryPop() {
    VMExec* exec = VM_CurrentExec;
    if (!exec || !exec->frameBase) return;
    VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
    if (VMTryEntry* entry = record->tryList) {
        record->tryList = entry->next;
        MemoryManager::Free(entry);
    }
}

// The first argument is the catch offset and the second the finally offset, both in bytes of the
// running code, with -1 for a missing block.
void JS_TryHook(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    JS_TryPush(RValue_AsInt32(JS_Arg(argc, args, 0)), RValue_AsInt32(JS_Arg(argc, args, 1)));
}

void JS_TryUnhook(RValue*, CInstance*, CInstance*, int, RValue*) { JS_TryPop(); }

void JS_ThrowBuiltin(RValue*, CInstance*, CInstance*, int argc, RValue* args) { JS_ThrowValue(JS_Arg(argc, args, 0)); }

void JS_FinishCatch(RValue*, CInstance*, CInstance*, int, RValue*) {
    // From here the exception counts as handled: a finally block that follows sees the flag down
    // and ends normally.
    JS_ThrownFlag = false;
    VM_PendingException.handler = nullptr;
}

void JS_FinishFinally(RValue* result, CInstance*, CInstance*, int, RValue*) {
    if (!JS_ThrownFlag) return;
    // The exception was only passing through the finally block, so the search for a handler starts
    // again from the current frame.
    JS_Unwind();
    JS_Release(result);
    RValue_Copy(result, &JS_CurrentException);
}

// ---------------------------------------------------------------- error objects

ZVObjectBase* JS_MakeError(JSErrorKind kind, int argc, RValue* args) {
    ZVObjectBase* error = JS_NewPlainObject(JS_ErrorPrototypes[kind], "Error");
    if (!error) return nullptr;
    // The property stores below can allocate, and nothing else refers to the new object yet. The
    // root is dropped before returning, so a caller that goes on allocating has to protect the
    // error itself.
    GC_PushRoot(error);
    // undefined reads as the empty text and null as "null"; everything else
    // in the runtime's text form.
    const RValue* first = JS_Arg(argc, args, 0);
    if (argc < 1 || RValue_Kind(first) == VALUE_UNDEFINED || first->kind == VALUE_UNSET) {
        JS_SetOwnString(error, "message", "", 0);
    } else if (RValue_Kind(first) == VALUE_NULL) {
        JS_SetOwnString(error, "message", "null", 0);
    } else if (RValue_Kind(first) == VALUE_STRING) {
        JS_SetOwn(error, "message", first, 0);
    } else {
        char* start = nullptr;
        char* position = nullptr;
        int32_t capacity = 0;
        // Writes into a buffer that it allocates and grows: start is the buffer to free, position
        // the place reached in it.
        RValue_ToString(&position, &start, &capacity, first);
        JS_SetOwnString(error, "message", start ? start : "", 0);
        ZVFree(start);
    }
    JS_SetOwnString(error, "name", JS_ErrorNames[kind], 0);
    JS_SetOwnString(error, "callstack", "", 0);
    // Slot 0, where functions keep their prototype object, gets a plain object whose "constructor"
    // is this very error.
    if (ZVObjectBase* back = JS_NewPlainObject(JS_ObjectPrototype, "Object")) {
        JS_SetOwnObject(back, "constructor", error, JS_ATTR_WC);
        RValue v;
        RValue_SetObject(&v, back);
        JS_StoreCell(error, JS_SlotCell(error, 0, true), &v, JS_ATTR_WC);
    }
    GC_PopRoot();
    return error;
}

void JS_ErrorToText(ZVObjectBase* error, char* out, size_t size) {
    char parts[2][512];
    const char* names[2] = {"name", "message"};
    for (int i = 0; i < 2; ++i) {
        parts[i][0] = '\0';
        RValue field, text;
        JS_Get(error, &field, names[i]);
        // A field that was not found is turned into undefined so that the conversion gets a proper
        // value.
        if (field.kind == VALUE_UNSET) RValue_SetUndefined(&field);
        RValue_SetUndefined(&text);
        // If the conversion fails the part stays empty, and the choice below leaves it out.
        if (F_JS_ToString(&text, &field) == 0) snprintf(parts[i], sizeof parts[i], "%s", JS_TextOf(&text));
        JS_Release(&text);
        JS_Release(&field);
    }
    // Name "TypeError" and message "bad" give "TypeError: bad"; if either is empty the other
    // stands alone without the colon.
    if (parts[0][0] && parts[1][0]) {
        snprintf(out, size, "%s: %s", parts[0], parts[1]);
    } else if (parts[0][0]) {
        snprintf(out, size, "%s", parts[0]);
    } else {
        snprintf(out, size, "%s", parts[1]);
    }
}

namespace {

void ErrorToString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* object = Instance_AsObject(self);
    // Goes by the class name, not the prototype chain, so an ordinary object that borrows this
    // toString gets a TypeError.
    if (!object || !object->m_className || strcmp(object->m_className, "Error") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Holds two parts of up to 511 characters, the separator and the end mark, 1025 in all.
    char text[1100];
    JS_ErrorToText(object, text, sizeof text);
    JS_Release(result);
    RValue_InitString(result, text);
}

// The kind is a template argument because the handler signature has no place for it. Calling an
// error constructor and using it with "new" do the same work.
template <JSErrorKind K>
void ErrorCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* error = JS_MakeError(K, argc, args);
    JS_Release(result);
    if (error) RValue_SetObject(result, error);
}

template <JSErrorKind K>
void ErrorConstruct(RValue* result, CScriptRef*, CInstance*, int argc, RValue* args) {
    ErrorCall<K>(result, nullptr, nullptr, argc, args);
}

struct ErrorRoutines {
    BuiltinHandler call;
    JSConstructHook construct;
};
const ErrorRoutines kRoutines[JS_ERROR_KIND_COUNT] = {
    {ErrorCall<JS_ERROR>, ErrorConstruct<JS_ERROR>},
    {ErrorCall<JS_EVAL_ERROR>, ErrorConstruct<JS_EVAL_ERROR>},
    {ErrorCall<JS_RANGE_ERROR>, ErrorConstruct<JS_RANGE_ERROR>},
    {ErrorCall<JS_REFERENCE_ERROR>, ErrorConstruct<JS_REFERENCE_ERROR>},
    {ErrorCall<JS_SYNTAX_ERROR>, ErrorConstruct<JS_SYNTAX_ERROR>},
    {ErrorCall<JS_TYPE_ERROR>, ErrorConstruct<JS_TYPE_ERROR>},
    {ErrorCall<JS_URI_ERROR>, ErrorConstruct<JS_URI_ERROR>},
};

}  // namespace

void JS_SetUpErrors() {
    CScriptRef* constructors[JS_ERROR_KIND_COUNT] = {};
    for (int k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
        // The other kinds inherit from Error's prototype. This relies on JS_ERROR coming first in
        // the order, so that its entry is filled when they ask for it.
        ZVObjectBase* base = k == JS_ERROR ? JS_ObjectPrototype : JS_ErrorPrototypes[JS_ERROR];
        // Labelled "[[Error]]" instead of "Error", which keeps the prototypes apart from real
        // error objects.
        ZVObjectBase* prototype = JS_NewPlainObject(base, "[[Error]]");
        if (!prototype) continue;
        JS_ErrorPrototypes[k] = prototype;
        JS_SetOwnString(prototype, "name", JS_ErrorNames[k], JS_ATTR_WC);
        JS_SetOwnString(prototype, "message", "", JS_ATTR_WC);
        JS_AddMethod(prototype, "toString", ErrorToString, 0, JS_ATTR_WC);
        CScriptRef* constructor = JS_NewNativeFunction(kRoutines[k].call, 0, false);
        if (!constructor) continue;
        // Replaces the missing construct hook: the function was made without the default one,
        // which would yield a plain object.
        constructor->m_construct = kRoutines[k].construct;
        JS_SetOwnObject(prototype, "constructor", constructor, 0);
        RValue v;
        RValue_SetObject(&v, prototype);
        // Slot 0 of a constructor is its prototype object, the one JS_HasInstance compares
        // against.
        JS_StoreCell(constructor, JS_SlotCell(constructor, 0, true), &v, JS_ATTR_WC);
        constructors[k] = constructor;
    }
    for (int k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
        // A kind whose prototype or constructor could not be made gets no global name.
        if (constructors[k]) JS_SetOwnObject(Global_Object, JS_ErrorNames[k], constructors[k], 0);
    }
}

// Stack and variable instructions: push, pop, dup, popz and break.
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/collector.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/vm.h"
#include "script/vm_internal.h"
#include "script/code.h"
#include "script/debug.h"

using namespace vmi;

namespace {

// Ids of variables held in numbered slots start here: the slot is the id minus this base, so id
// 100003 is slot 3. An id below the base gives a negative slot, which LocalSlot answers with null.
// DoPushBuiltin is the exception and uses the id directly as a table position.
constexpr int32_t kIdBase = 100000;
// Stands for an access without an array index. As a signed 32-bit number it is -2147483648, so
// index 0 stays a real index.
constexpr uint32_t kNoIndex = 0x80000000u;

// A decoded variable reference.
struct VarRef {
    // The low 28 bits of the reference, or -1 without an operand. For scope -13 it is no slot id
    // but an argument number and a climb count packed together.
    int32_t id;
    // Holds kNoIndex when the access names the whole variable.
    int32_t index;
    // Negative values choose the special cases in PushVariable and StoreByScope; other values are
    // resolved by the scope lookup of the variable layer.
    int32_t scope;
    uint32_t bits;  // the reference word (0 without an operand)
};

// Takes the index (unless absent), then the scope (unless in the word).
uint8_t* DecodeReference(uint32_t word, const uint8_t* operand, uint8_t* sp, VarRef* r) {
    // Without an operand nothing comes off the stack, and the id of -1 cannot match a slot.
    if (!VM_HasOperand(word)) {
        r->id = -1;
        r->index = static_cast<int32_t>(kNoIndex);
        r->scope = static_cast<int16_t>(word & 0xffff);
        r->bits = 0;
        return sp;
    }
    const uint32_t reference = Load<uint32_t>(operand);
    r->bits = reference;
    // The top four bits are flags and the rest is the id: 0xA00186A3 gives id 100003, with no
    // index on the stack and the scope in the instruction word.
    r->id = static_cast<int32_t>(reference & 0x0fffffff);
    // Bit 31 clear means an index lies on top of the stack. It must come off before the scope,
    // which lies beneath it; the other order would exchange the two.
    if (!(reference & 0x80000000u)) {
        r->index = Load<int32_t>(sp);
        sp += 4;
    } else {
        r->index = static_cast<int32_t>(kNoIndex);
    }
    if (reference & 0x20000000u) {
        // The low half of the word is sign-extended, so 0xfffb becomes scope -5.
        r->scope = static_cast<int16_t>(word & 0xffff);
        // A 16-bit field cannot hold numbers from 100000 up, so bit 30 adds the base: 5 becomes
        // 100005.
        if (reference & 0x40000000u) r->scope += kIdBase;
    } else {
        r->scope = Load<int32_t>(sp);
        sp += 4;
    }
    return sp;
}

// The variable's name: scopes that reach instances name instance variables.
const char* NameOf(const VMExec* exec, const VarRef& r) {
    int32_t kind = VARIABLE_KIND_INSTANCE;
    switch (r.scope) {
        case -5:
        case -7:
        case -11:
        case -12:
            kind = r.scope;
            break;
        case -6:
            // Scope -6 is settled by the id at run time, with the same test that PushVariable and
            // StoreByScope use, so the name matches the variable that was accessed.
            if (Variable_IsGlobalVar(r.id)) kind = VARIABLE_KIND_GLOBAL;
            break;
        default:
            break;
    }
    return Variable_GetName(CodeName(exec), kind, r.id);
}

// The cast checks nothing and keeps null as null. Code that needs a real instance must test
// m_objectKind first, as the two functions below do.
ZVObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<ZVObjectBase*>(instance); }

// The object name a message gives for a scope.
const char* ScopeObjectName(const VMExec* exec, int32_t scope) {
    // Scope -1 names no object by itself, so the name comes from the current self. Without an
    // execution record, or with a self that is not an instance, a fixed text is given, so building
    // a message cannot fail here.
    if (scope == -1) {
        ZVObjectBase* self = exec ? AsObject(exec->self) : nullptr;
        if (self && self->m_objectKind == OBJECT_KIND_INSTANCE)
            return Script_Host.Object_Name(Instance_ObjectIndex(ZVObject_AsInstance(self)));
        return "<unknown_object>";
    }
    return Variable_ScopeObjectName(scope);
}

// Gives -1 when self is missing or is not an instance. The failed-read report prints this number
// in place of scope -1.
int32_t SelfObjectIndex(const VMExec* exec) {
    ZVObjectBase* self = exec ? AsObject(exec->self) : nullptr;
    if (self && self->m_objectKind == OBJECT_KIND_INSTANCE) return Instance_ObjectIndex(ZVObject_AsInstance(self));
    return -1;
}

// A slot of the locals object (or of a scope record), null when it has none.
RValue* LocalSlot(ZVObjectBase* scope, int32_t slot) {
    // Both ends are checked because slot numbers come from the bytecode as an id minus the base
    // and can be negative or too large. Callers must test for null.
    if (!scope || !scope->m_slots || slot < 0 || slot >= scope->m_slotCount) return nullptr;
    return &scope->m_slots[slot];
}

// Returns false and leaves the result untouched when the locals object has no such slot; otherwise
// the answer is that of the indexed read.
bool ReadLocal(VMExec* exec, int32_t id, int32_t index, RValue* result) {
    RValue* slot = LocalSlot(exec->locals, id - kIdBase);
    return slot ? RValue_GetIndexed(result, slot, index) : false;
}

// The element object of a scope record's arguments (slot 0 -> slot 1).
ZVObjectBase* ArgumentElements(ZVObjectBase* scope) {
    // Two hops: slot 0 of the scope holds the arguments object, and slot 1 of that object holds
    // the elements. Each hop checks kind and range, so a scope without arguments gives null.
    RValue* arguments = LocalSlot(scope, 0);
    if (!arguments || RValue_Kind(arguments) != VALUE_OBJECT || !arguments->obj) return nullptr;
    RValue* elements = LocalSlot(arguments->obj, 1);
    if (!elements || RValue_Kind(elements) != VALUE_OBJECT) return nullptr;
    return elements->obj;
}

// The scope record so many outer links up from the locals, or null.
ZVObjectBase* ClimbScopes(VMExec* exec, int32_t climb) {
    ZVObjectBase* scope = exec->locals;
    // A climb of 0 gives the locals themselves and 2 gives the outer scope of the outer scope. The
    // walk stops at null when the chain is shorter than asked.
    for (int32_t i = 0; i < climb && scope; ++i) scope = scope->m_outerScope;
    return scope;
}

// An accessor comes in two shapes: a value of the accessor kind, or an object whose own kind says
// accessor. Both must be caught, or the accessor itself would be read or overwritten in place of
// being called.
bool IsAccessor(const RValue* cell) {
    if (RValue_Kind(cell) == VALUE_ACCESSOR) return true;
    return RValue_Kind(cell) == VALUE_OBJECT && cell->obj && cell->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

// The object of an object-scope access: A itself for pointers and objects,
// else its object conversion. Null (with a TypeError raised) when none.
ZVObjectBase* ObjectOf(const RValue* a) {
    uint32_t kind = RValue_Kind(a);
    // No conversion is made here, so a null pointer passes through and callers must test the
    // result.
    if (kind == VALUE_OBJECT || kind == VALUE_PTR) return static_cast<ZVObjectBase*>(a->ptr);
    RValue converted;
    if (Script_Host.F_JS_ToObject(&converted, a) != 0) {
        Script_Host.JS_ThrowTypeError("unable to convert to object");
        return nullptr;
    }
    ZVObjectBase* object = RValue_Kind(&converted) == VALUE_OBJECT ? converted.obj : nullptr;
    Release(&converted);
    return object;
}

// The flag picks the error class: true raises a ReferenceError, used for unset operands, and false
// a TypeError, used for undefined ones. Long names are cut to fit the buffer.
void ThrowCannotResolve(bool reference, const VMExec* exec, const VarRef& r) {
    char message[512];
    snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.", ScopeObjectName(exec, r.scope),
             NameOf(exec, r), r.id, r.index);
    if (reference) {
        Script_Host.JS_ThrowReferenceError(message);
    } else {
        Script_Host.JS_ThrowTypeError(message);
    }
}

// push of scope -10: object A on top, key B below; the result takes one slot.
uint8_t* PushObjectKey(VMExec* exec, uint8_t* sp, const VarRef& r) {
    // The stack grows downwards, so the object is at sp and the key 16 bytes above it. Both are
    // taken off together and belong to this function until released at the end.
    RValue a = LoadValue(sp);
    RValue b = LoadValue(sp + 16);
    sp += 32;
    RValue result;
    // Unset marks that nothing was read yet; the paths that find no property leave it so.
    RValue_SetUnset(&result);
    const uint32_t kind = a.kind & KIND_MASK;
    // Unset is tested on the whole kind word, while the other tests use the masked kind.
    if (a.kind == VALUE_UNSET) {
        ThrowCannotResolve(true, exec, r);
    } else if (kind == VALUE_UNDEFINED) {
        ThrowCannotResolve(false, exec, r);
    } else if (kind == VALUE_ARRAY) {
        RValue_GetIndexed(&result, &a, RValue_AsInt32(&b));
    } else if (ZVObjectBase* object = ObjectOf(&a)) {
        // Objects of class Array take the key as an integer. Other objects take it as text, so key
        // 3 looks up the property "3".
        if (object->m_className && strcmp(object->m_className, "Array") == 0) {
            Script_Host.JS_ArrayGetElement(object, RValue_AsInt32(&b), &result);
        } else {
            RValue key;
            // Zero means the conversion worked. On failure the lookup is skipped and the push
            // gives undefined.
            if (Script_Host.F_JS_ToString(&key, &b) == 0) {
                Script_Host.JS_GetNamedProperty(object, &result, key.str && key.str->text ? key.str->text : "");
            }
            Release(&key);
        }
    }
    // Whatever happened above, two items were taken and one must go back, so a missing property, a
    // failed conversion or a raised error leaves undefined in the result slot.
    if (result.kind == VALUE_UNSET) RValue_SetUndefined(&result);
    Release(&a);
    Release(&b);
    return PushValue(sp, result);
}

// push of scope -9: the object A on top; the property with the reference's key.
uint8_t* PushObjectProperty(VMExec* exec, uint8_t* sp, const VarRef& r) {
    RValue a = LoadValue(sp);
    sp += 16;
    RValue result;
    RValue_SetUnset(&result);
    const uint32_t kind = a.kind & KIND_MASK;
    ZVObjectBase* object = nullptr;
    if (a.kind == VALUE_UNSET) {
        ThrowCannotResolve(true, exec, r);
    } else if (kind == VALUE_UNDEFINED) {
        // With VM_IgnoreBadRefs set, reading a property of undefined quietly gives undefined. An
        // unset operand raises its error regardless of that setting.
        if (!VM_IgnoreBadRefs) ThrowCannotResolve(false, exec, r);
    } else {
        object = ObjectOf(&a);
    }
    if (object) {
        // The property is found by its slot number, not by name, so no key conversion is needed
        // here.
        if (RValue* cell = Script_Host.JS_PropertyCell(object, r.id - kIdBase)) {
            // An accessor's getter is run to produce the value. A plain cell is copied, which
            // gives the stack its own reference.
            if (IsAccessor(cell)) {
                Script_Host.JS_Accessor_Get(object, &result, cell);
            } else {
                CopyValue(&result, cell);
            }
        }
    }
    if (result.kind == VALUE_UNSET) RValue_SetUndefined(&result);
    Release(&a);
    return PushValue(sp, result);
}

// Takes the operands off the stack, reads the value by scope and pushes one 16-byte item. The
// reports come last and rest on three marks: the found flag, Variable_NoInstance and
// ArrayIndexError. Scopes -9 and -10 leave early because they have further operands on the stack
// and raise their own errors.
uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    VarRef r;
    sp = DecodeReference(word, operand, sp, &r);
    // The lookups below can raise this mark and the reports read it afterwards, so a leftover from
    // an earlier access must be cleared first.
    Variable_NoInstance = false;
    if (r.scope == -10) return PushObjectKey(exec, sp, r);
    if (r.scope == -9) return PushObjectProperty(exec, sp, r);

    // Cleared for the same reason: a stale index error would give a later failure the wrong
    // message.
    ArrayIndexError.raised = false;
    RValue value;
    RValue_SetUnset(&value);
    bool found = false;
    // Set when the default case has already named the missing instance, so the same report is not
    // made twice.
    bool reported = false;
    switch (r.scope) {
        case -1:
            found = Variable_GetBySlot(AsObject(exec->self), r.id, r.index, &value);
            break;
        case -2:
            found = Variable_GetBySlot(AsObject(exec->other), r.id, r.index, &value);
            break;
        case -4:
            // This scope has no instance to read from, so it goes straight to the missing-instance
            // report below.
            Variable_NoInstance = true;
            break;
        case -5:
            found = Variable_Global_GetBySlot(r.id, r.index, &value);
            break;
        case -6:
            found = Variable_IsGlobalVar(r.id) ? Variable_Global_GetBySlot(r.id, r.index, &value)
                                               : Variable_GetBySlot(AsObject(exec->self), r.id, r.index, &value);
            break;
        case -7:
            found = ReadLocal(exec, r.id, r.index, &value);
            break;
        case -8:
            // Locals come first, and only for slot ids. If they do not supply the value, self is
            // tried.
            found = r.id >= kIdBase && ReadLocal(exec, r.id, r.index, &value);
            if (!found) {
                // The failed local read may have written to the value, so it is reset before self
                // is asked.
                RValue_SetUnset(&value);
                found = exec->self && Variable_GetBySlot(AsObject(exec->self), r.id, r.index, &value);
            }
            break;
        case -11:
            found = Variable_GlobalChain_Get(r.id, r.index, &value);
            break;
        case -12:
            // Walks from the innermost scope outwards. A slot that exists but is unset does not
            // end the search, so a variable of an enclosing scope can still supply the value.
            for (ZVObjectBase* scope = exec->locals; scope; scope = scope->m_outerScope) {
                RValue* slot = LocalSlot(scope, r.id - kIdBase);
                if (!slot) continue;
                found = RValue_GetIndexed(&value, slot, r.index);
                if (value.kind != VALUE_UNSET) break;
            }
            break;
        case -13: {
            // The id packs two bytes: 0x0203 means argument 3 of the call two scopes out.
            const int32_t number = r.id & 0xff;
            const int32_t climb = (r.id >> 8) & 0xff;
            // The arguments of the running call are in VM_Args. Those of enclosing calls are
            // reached through their scope records.
            if (climb == 0) {
                // An argument the call did not pass reads as undefined.
                if (number < VM_ArgCount && VM_Args) {
                    CopyValue(&value, &VM_Args[number]);
                } else {
                    RValue_SetUndefined(&value);
                }
                found = true;
            } else if (ZVObjectBase* elements = ArgumentElements(ClimbScopes(exec, climb))) {
                // As for the running call, an argument past the end reads as undefined and counts
                // as found. Only a missing scope or elements object leads to the failure report.
                if (RValue* element = LocalSlot(elements, number)) {
                    CopyValue(&value, element);
                } else {
                    RValue_SetUndefined(&value);
                }
                found = true;
            }
            break;
        }
        case -14:
            // Pushes the unset value on purpose and counts as found, so the failed-read reports
            // are skipped.
            found = true;
            break;
        default:
            found = Variable_GetFromScope(r.scope, r.id, r.index, &value);
            // An index error takes precedence: when one was raised, the report below gives the
            // range in place of a missing instance.
            if (!found && Variable_NoInstance && !ArrayIndexError.raised) {
                VM_RuntimeError(exec, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                                Script_Host.Object_Name(r.scope));
                reported = true;
            }
            break;
    }
    // The value goes on the stack before any report, so the stack has its result slot even when a
    // report follows.
    sp = PushValue(sp, value);
    // An unset value is reported here only while the collector is off. With it on, the unset value
    // stays on the stack, and DoPop or DoPopNull raises the error if it reaches them.
    if (value.kind == VALUE_UNSET && !Game_CollectorOn) {
        VM_RuntimeError(exec, "Variable %s.%s(%d, %d) not set before reading it.", ScopeObjectName(exec, r.scope),
                        NameOf(exec, r), r.id, r.index);
    }
    if (!found) {
        // The reports run from the most specific cause to the least: index out of range, no
        // instance, then a general failure.
        if (ArrayIndexError.raised) {
            VM_RuntimeError(exec, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                            ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount,
                            ArrayIndexError.rowLength, r.scope, NameOf(exec, r), r.id, r.index);
        } else if (Variable_NoInstance) {
            if (!reported)
                VM_RuntimeError(exec, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                                Script_Host.Object_Name(r.scope));
        } else {
            VM_RuntimeError(exec, "Push :: Execution Error - Variable Get %d.%s(%d, %d)",
                            r.scope == -1 ? SelfObjectIndex(exec) : r.scope, NameOf(exec, r), r.id, r.index);
        }
    }
    return sp;
}

}  // namespace

const char* StringTableText(int32_t index) {
    // Every failure gives an empty string, never null, so DoPush can build a string from the
    // result without a test.
    if (!String_Table || index < 0 || index >= String_Count || !GameFile_Data) return "";
    // Widened to 64 bits before adding 4, so an offset near the 32-bit limit cannot wrap round and
    // pass the size test.
    const int64_t offset = static_cast<int64_t>(String_Table[index]) + 4;
    if (offset >= GameFile_Size) return "";
    const char* text = reinterpret_cast<const char*>(GameFile_Data + offset);
    // The text must end inside the data.
    if (!memchr(text, 0, static_cast<size_t>(GameFile_Size - offset))) return "";
    return text;
}

namespace {

// -------------------------------------------------------------- stores

// Stores into scope -10 (A object or array, B key).
bool StoreObjectKey(VMExec* exec, uint8_t*& sp, const VarRef& r, RValue* a, RValue* b, RValue* value,
                    bool deleteForm) {
    const uint32_t kind = a->kind & KIND_MASK;
    if (kind == VALUE_OBJECT && a->obj) {
        ZVObjectBase* object = a->obj;
        RValue key;
        // A key that cannot become text raises a TypeError and ends the store. True is still
        // returned, because false would make DoPop add a second report.
        if (Script_Host.F_JS_ToString(&key, b) != 0) {
            Script_Host.JS_ThrowTypeError("could not convert array-style access key to a string");
            Release(&key);
            return true;
        }
        const char* name = key.str && key.str->text ? key.str->text : "";
        if (deleteForm) {
            RValue result;
            // False is the answer that stands when the object has no delete routine.
            RValue_SetBool(&result, false);
            if (object->m_deleteProperty) object->m_deleteProperty(object, &result, name, false);
            sp = PushValue(sp, result);
        } else {
            RValue current;
            // The current property is read first to see whether it is an accessor. If so its
            // setter must run; a plain put would replace the accessor itself.
            Script_Host.JS_GetProperty(object, &current, name);
            if (IsAccessor(&current)) {
                Script_Host.JS_Accessor_Set(object, value, &current);
            } else {
                Script_Host.JS_PutNamedProperty(object, value, name, 0);
            }
            Release(&current);
        }
        Release(&key);
        return true;
    }
    if (kind == VALUE_ARRAY) {
        // The element of the array the reference names receives the value;
        // the stack's own reference goes afterwards. An element of a runtime
        // array cannot be deleted: the delete answers false.
        if (deleteForm) {
            sp = PushBoolValue(sp, false);
        } else {
            Array_SetValue(a, value, RValue_AsInt32(b));
        }
        return true;
    }
    // A delete leaves its answer on every path that does not throw.
    if (deleteForm && VM_IgnoreBadRefs) sp = PushBoolValue(sp, false);
    if (!VM_IgnoreBadRefs) {
        RValue key;
        // Stands in for the key when it cannot be turned into text, so the message can still be
        // built.
        const char* keyText = "?";
        if (Script_Host.F_JS_ToString(&key, b) == 0 && key.str && key.str->text) keyText = key.str->text;
        char message[512];
        snprintf(message, sizeof message, "Variable %s[%s](%d, %d) cannot be resolved.", ScopeObjectName(exec, r.scope),
                 keyText, r.id, r.index);
        Release(&key);
        Script_Host.JS_ThrowTypeError(message);
    }
    return true;
}

// Stores into scope -9 (A the object).
bool StoreObjectProperty(VMExec* exec, uint8_t*& sp, const VarRef& r, RValue* a, RValue* value, bool deleteForm) {
    const uint32_t kind = a->kind & KIND_MASK;
    if (kind == VALUE_OBJECT || kind == VALUE_PTR) {
        ZVObjectBase* object = static_cast<ZVObjectBase*>(a->ptr);
        // A store through a null object is dropped. A delete still pushes one item, here a real 0,
        // to keep the stack balanced.
        if (!object) {
            if (deleteForm) {
                RValue zero;
                RValue_SetReal(&zero, 0.0);
                sp = PushValue(sp, zero);
            }
            return true;
        }
        const int32_t slot = r.id - kIdBase;
        const char* name = NameOf(exec, r);
        // An accessor property is deleted like any other.
        if (deleteForm) {
            RValue result;
            RValue_SetBool(&result, false);
            if (object->m_deleteProperty) object->m_deleteProperty(object, &result, name, false);
            sp = PushValue(sp, result);
            return true;
        }
        RValue* cell = Script_Host.JS_PropertyCell(object, slot);
        // Tested before JS_CanPut, so a property with an accessor hands the value to its setter
        // without the permission test for plain stores.
        if (cell && IsAccessor(cell)) {
            Script_Host.JS_Accessor_Set(object, value, cell);
            return true;
        }
        if (!Script_Host.JS_CanPut(object, name)) return true;  // refused: the value is dropped
        RValue* own = Script_Host.JS_OwnPropertyCell(object, slot);
        // A cell that exists but is unset counts as a new property, so it gets the default flags
        // below.
        const bool isNew = !own || own->kind == VALUE_UNSET;
        if (isNew && !object->m_slots) own = object->FindOrAllocSlot(slot);
        if (!own) return true;
        if (isNew) {
            // The object is registered as a collector root while the value is stored. Each push
            // needs its matching pop on every path, so no return may be placed between the two.
            GC_PushRoot(object);
            if (object->IsExtensible()) {
                RValue_Assign(own, value);
            } else {
                if (RValue_KindNeedsRelease(own->kind)) RValue_Free(own);
                RValue_SetUndefined(own);
            }
            GC_PopRoot();
            // Set after the assignment, so flags that came with the value do not become those of
            // the property.
            own->flags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;
        } else if (own->flags & RVALUE_FLAG_WRITABLE) {
            // An existing property keeps its own flags across the assignment, so they are saved
            // and put back. Without the writable flag the value is dropped in silence.
            const uint32_t flags = own->flags;
            GC_PushRoot(object);
            RValue_Assign(own, value);
            GC_PopRoot();
            own->flags = flags;
        }
        return true;
    }
    if (!VM_IgnoreBadRefs) {
        ThrowCannotResolve(false, exec, r);
    } else if (deleteForm) {
        sp = PushBoolValue(sp, false);
    }
    return true;
}

}  // namespace

// -------------------------------------------------------------- push

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    switch (VM_FirstType(word)) {
        case VMT_DOUBLE:
        case VMT_LONG:
            // The stack grows downwards, so room is made before writing. The operand's raw bytes
            // are copied, which serves doubles and 64-bit integers alike.
            sp -= 8;
            memcpy(sp, operand, 8);
            return sp;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
            sp -= 4;
            memcpy(sp, operand, 4);
            return sp;
        case VMT_IMM:
            sp -= 4;
            // The value sits in the instruction word itself and is sign-extended: 0xffff pushes
            // -1.
            Store<int32_t>(sp, static_cast<int16_t>(word & 0xffff));
            return sp;
        case VMT_STRING: {
            // Each push creates a string object of its own, and the stack holds the reference
            // until an instruction takes or releases it.
            RefString* s = RefString_Create(StringTableText(Load<int32_t>(operand)));
            sp -= 8;
            Store<RefString*>(sp, s);
            return sp;
        }
        case VMT_DSTRING: {
            // An entry of the string table of the debugger expression being
            // evaluated; empty outside an evaluation or past the table.
            const int32_t k = Load<int32_t>(operand);
            const std::vector<std::string>* table = VM_EvaluationStrings;
            RefString* s = table && k >= 0 && static_cast<size_t>(k) < table->size()
                               ? RefString_Create((*table)[static_cast<size_t>(k)].c_str(),
                                                  static_cast<int32_t>((*table)[static_cast<size_t>(k)].size()))
                               : nullptr;
            // A null reference is a valid string item here; DoDup tests for it before reading the
            // text.
            sp -= 8;
            Store<RefString*>(sp, s);
            return sp;
        }
        case VMT_VAR:
            return PushVariable(word, sp, operand, exec);
        default:
            return sp;
    }
}

// A shorter way than PushVariable for a whole local: the operand gives only the id, and no index
// or scope is on the stack.
uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & 0x0fffffff);
    RValue* slot = LocalSlot(exec->locals, id - kIdBase);
    // Plain kinds hold no reference, so 16 raw bytes are a full copy. Unset is kept out of this
    // path because it must reach the report below.
    if (slot && IsPlainKind(slot->kind) && slot->kind != VALUE_UNSET) {
        sp -= 16;
        memcpy(sp, slot, 16);
        return sp;
    }
    RValue value;
    // Values that hold references go through CopyValue, so the slot and the stack each own one.
    if (slot) {
        CopyValue(&value, slot);
    } else {
        RValue_SetUnset(&value);
    }
    sp = PushValue(sp, value);
    // Reported whether or not the collector is on, unlike the unset test in PushVariable. A
    // missing slot and an unset slot give the same message.
    if (value.kind == VALUE_UNSET) {
        VM_RuntimeError(exec, "local variable %s(%d, %d) not set before reading it.",
                        Variable_GetName(CodeName(exec), -7, id), id, static_cast<int32_t>(kNoIndex));
    }
    return sp;
}

// Reads the global object's own cell for the id and pushes a copy. A missing cell is treated like
// an unset one: it is pushed as unset, then reported.
uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & 0x0fffffff);
    RValue value;
    if (RValue* slot = Script_Host.JS_OwnPropertyCell(Global_Object, id - kIdBase)) {
        CopyValue(&value, slot);
    } else {
        RValue_SetUnset(&value);
    }
    sp = PushValue(sp, value);
    if (value.kind == VALUE_UNSET) {
        VM_RuntimeError(exec, "global variable name '%s' index (%d) not set before reading it.",
                        Variable_GetName(CodeName(exec), -5, id), id);
    }
    return sp;
}

// Pushes a built-in variable by calling its getter with no instance and no index.
uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & 0x0fffffff);
    RValue value;
    // Zeroed first, because an id out of range or an entry without a getter leaves the value as it
    // is, and it is pushed all the same.
    memset(&value, 0, sizeof value);
    // The mask above keeps the id from being negative, so only the upper bound needs a test.
    if (id < Variable_BuiltInCount) {
        if (Variable_BuiltIns[id].getter) Variable_BuiltIns[id].getter(nullptr, static_cast<int32_t>(kNoIndex), &value);
    } else {
        VM_RuntimeError(exec, "DoPushBuiltin :: variable index is out of range %d max is %d", id, Variable_BuiltInCount);
    }
    return PushValue(sp, value);
}

// The same push as the immediate case of DoPush, without the switch on the type.
uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t*, VMExec*) {
    sp -= 4;
    Store<int32_t>(sp, static_cast<int16_t>(word & 0xffff));
    return sp;
}

// -------------------------------------------------------------- pop

// Pop step 1, the swap form: the top two items of the second type's size
// change places.
uint8_t* SwapTopItems(uint32_t word, uint8_t* sp) {
    const uint32_t second = VM_SecondType(word);
    // Types past the string type have no size to look up here, so they get 0 and the swap is
    // skipped.
    const int32_t itemSize = second <= VMT_STRING ? VM_StackSize[second] : 0;
    // The low byte counts 4-byte units and must match the item size: 4 units are the 16 bytes of a
    // variable. Any other count swaps nothing.
    const int32_t n = 4 * static_cast<int8_t>(word & 0xff);
    if (itemSize > 0 && n == itemSize) {
        uint8_t top[16];
        memcpy(top, sp, static_cast<size_t>(itemSize));
        memmove(sp, sp + itemSize, static_cast<size_t>(itemSize));
        memcpy(sp + itemSize, top, static_cast<size_t>(itemSize));
    }
    // The second byte also counts 4-byte units, here to drop after the swap: 2 drops 8 bytes and 0
    // drops none.
    return sp + 4 * static_cast<int8_t>((word >> 8) & 0xff);
}

// Pop step 2: takes the value to store off the stack as the second type
// says; false for a type that carries no value. A 64-bit integer stays one
// only when keepInt64 is set.
bool TakeStoredValue(uint32_t second, bool keepInt64, uint8_t*& sp, RValue* value) {
    switch (second) {
        case VMT_DOUBLE:
            RValue_SetReal(value, Load<double>(sp));
            sp += 8;
            return true;
        case VMT_INT:
            // Integers become reals in a variable: 7 is stored as 7.0. Only the 64-bit type can
            // stay an integer.
            RValue_SetReal(value, Load<int32_t>(sp));
            sp += 4;
            return true;
        case VMT_LONG:
            if (keepInt64) {
                RValue_SetInt64(value, Load<int64_t>(sp));
            } else {
                RValue_SetReal(value, static_cast<double>(Load<int64_t>(sp)));
            }
            sp += 8;
            return true;
        case VMT_BOOL:
            RValue_SetBool(value, Load<int32_t>(sp) != 0);
            sp += 4;
            return true;
        case VMT_VAR:
            *value = LoadValue(sp);
            sp += 16;
            return true;
        case VMT_STRING:
            // The string's reference moves from the stack into the value without a new one being
            // made, so the caller must release it once.
            value->str = Load<RefString*>(sp);
            value->flags = 0;
            value->kind = VALUE_STRING;
            sp += 8;
            return true;
        default:
            // The stack pointer has not moved here, so the caller returns it with the item still
            // in place.
            return false;
    }
}

// Pop step 3, the unset form on a local of the innermost scope: the local
// becomes undefined.
void ClearInnermostLocal(VMExec* exec, const VarRef& r) {
    // Slot 0 is left alone: ArgumentElements expects the scope's arguments object there, and inner
    // scopes reach enclosing arguments through it.
    if (r.id == kIdBase) return;
    if (RValue* slot = LocalSlot(exec->locals, r.id - kIdBase)) {
        RValue undefinedValue;
        RValue_SetUndefined(&undefinedValue);
        RValue_AssignIndexed(slot, &undefinedValue, r.index);
    }
}

// Pop step 4, scope -12: the store (or delete) goes to the nearest scope of
// the chain that holds the local; false when none does.
bool StoreInScopeChain(VMExec* exec, uint8_t*& sp, const VarRef& r, const RValue* value, bool deleteForm) {
    // Without locals there is no chain: a store is dropped and a delete answers false. Both count
    // as handled, so no failure is reported.
    if (!exec->locals) {
        if (deleteForm) sp = PushBoolValue(sp, false);
        return true;
    }
    RValue* found = nullptr;
    ZVObjectBase* owner = nullptr;
    for (ZVObjectBase* scope = exec->locals; scope && !found; scope = scope->m_outerScope) {
        RValue* slot = LocalSlot(scope, r.id - kIdBase);
        // Unset slots are skipped, so a store reaches the enclosing scope that really holds the
        // variable, in step with how PushVariable reads scope -12.
        if (slot && slot->kind != VALUE_UNSET) {
            found = slot;
            owner = scope;
        }
    }
    // False makes DoPop report the failed store. Nothing was pushed, for a delete either.
    if (!found) return false;
    if (deleteForm) {
        const bool configurable = (found->flags & RVALUE_FLAG_CONFIGURABLE) != 0;
        sp = PushBoolValue(sp, configurable);
        // Deleting does not remove the slot; it becomes undefined, and only when its flags allow
        // it. The flag is read before the assignment, which may change it.
        if (configurable) {
            RValue undefinedValue;
            RValue_SetUndefined(&undefinedValue);
            RValue_AssignIndexed(found, &undefinedValue, r.index);
        }
    } else {
        // The root is the scope that owns the slot, which can be an outer one and not
        // exec->locals.
        GC_PushRoot(owner);
        RValue_AssignIndexed(found, value, r.index);
        GC_PopRoot();
    }
    return true;
}

// Pop step 4, scope -13: an argument of this call (climb 0) or of an
// enclosing one; it cannot be deleted.
void StoreArgument(VMExec* exec, uint8_t*& sp, const VarRef& r, const RValue* value, bool deleteForm) {
    if (deleteForm) {
        sp = PushBoolValue(sp, false);
        return;
    }
    // The same packing as in PushVariable: 0x0102 is argument 2 of the call one scope out.
    const int32_t number = r.id & 0xff;
    const int32_t climb = (r.id >> 8) & 0xff;
    RValue* target = nullptr;
    if (climb == 0) {
        // An argument that was not passed has no cell to write to. Reading it gives undefined, but
        // storing to it ends in the report below.
        if (number < VM_ArgCount && VM_Args) target = &VM_Args[number];
    } else if (ZVObjectBase* elements = ArgumentElements(ClimbScopes(exec, climb))) {
        target = LocalSlot(elements, number);
    }
    if (target) {
        RValue_Assign(target, value);
    } else {
        VM_RuntimeError(exec, "Unable to find any instance for argument scope '%d / %d'", number, climb);
    }
}

// Pop step 4: the store by the reference's scope; false when a variable
// store failed (an index out of range or a read-only variable).
bool StoreByScope(VMExec* exec, uint8_t*& sp, const VarRef& r, RValue* a, RValue* b, RValue* value,
                  bool deleteForm) {
    // The stack pointer is passed by reference because a delete may push its answer from inside
    // the store. True means the store was done or its problem already reported; false asks DoPop
    // for the general failure report.
    switch (r.scope) {
        case -1:
        case -2:
            return Variable_SetBySlot(AsObject(r.scope == -1 ? exec->self : exec->other), r.id, r.index, value);
        case -3:
        case -4:
            VM_RuntimeError(exec, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                            NameOf(exec, r));
            return true;
        case -5:
            Variable_Global_SetBySlot(r.id, r.index, value);
            return true;
        case -6:
        case -8:
            // The id decides between global and self.
            if (Variable_IsGlobalVar(r.id)) {
                Variable_Global_SetBySlot(r.id, r.index, value);
                return true;
            }
            return Variable_SetBySlot(AsObject(exec->self), r.id, r.index, value);
        case -7: {
            RValue* slot = LocalSlot(exec->locals, r.id - kIdBase);
            if (deleteForm) {
                sp = PushBoolValue(sp, slot && RValue_Kind(slot) == VALUE_UNDEFINED);
            } else if (slot) {
                // Kept as a root during the store because the slot written to lives inside the
                // locals object.
                GC_PushRoot(exec->locals);
                RValue_AssignIndexed(slot, value, r.index);
                GC_PopRoot();
            }
            return true;
        }
        case -9:
            return StoreObjectProperty(exec, sp, r, a, value, deleteForm);
        case -10:
            return StoreObjectKey(exec, sp, r, a, b, value, deleteForm);
        case -11:
            if (deleteForm) {
                sp = PushBoolValue(sp, Variable_GlobalChain_Delete(r.id, r.index));
            } else {
                Variable_GlobalChain_Set(r.id, r.index, value);
            }
            return true;
        case -12:
            return StoreInScopeChain(exec, sp, r, value, deleteForm);
        case -13:
            StoreArgument(exec, sp, r, value, deleteForm);
            return true;
        default:
            // Scopes from 0 up go to the variable layer, whose answer is passed on. Negative
            // scopes without a case are reported here, with true returned so that no second report
            // follows.
            if (r.scope >= 0) return Variable_SetInScope(r.scope, r.id, r.index, value);
            VM_RuntimeError(exec, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                            NameOf(exec, r));
            return true;
    }
}

// Pop step 5: the report of a store that failed.
void ReportFailedStore(VMExec* exec, const VarRef& r) {
    // This can be trusted to belong to the failed store because DoPop clears the mark just before
    // storing.
    if (ArrayIndexError.raised) {
        VM_RuntimeError(exec, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                        ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount,
                        ArrayIndexError.rowLength, r.scope, NameOf(exec, r), r.id, r.index);
    } else {
        VM_RuntimeError(exec, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                        NameOf(exec, r));
    }
}

// Stores the top of the stack into a variable. The operands come off first, in an order set by the
// first type, then the value is checked and StoreByScope writes it. The same instruction also
// carries the swap, delete and unset forms, chosen by its types.
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint32_t first = VM_FirstType(word);
    const uint32_t second = VM_SecondType(word);
    if (first == VMT_IMM) return SwapTopItems(word, sp);
    if (first != VMT_INT && first != VMT_VAR) {
        VM_RuntimeError(exec, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }

    RValue value;
    RValue_SetUnset(&value);
    bool hasValue = true;
    bool deleteForm = false;
    VarRef r;
    RValue a, b;
    RValue_SetUnset(&a);
    RValue_SetUnset(&b);

    // The two forms differ in stack order. Here the value is on top and any index and scope lie
    // beneath it; in the other form index, scope and object come off before the value. Taking them
    // in the wrong order would read the wrong bytes.
    if (first == VMT_INT) {
        if (!TakeStoredValue(second, false, sp, &value)) {
            VM_RuntimeError(exec, "Pop :: Execution Engine");
            return sp;
        }
        sp = DecodeReference(word, operand, sp, &r);
        if (r.bits & 0x10000000u) value.flags &= ~2u;
    } else {
        sp = DecodeReference(word, operand, sp, &r);
        // The object, and for -10 the key under it, lie above the value to store, so they must be
        // taken off first.
        if (r.scope == -10) {
            a = LoadValue(sp);
            b = LoadValue(sp + 16);
            sp += 32;
        } else if (r.scope == -9) {
            a = LoadValue(sp);
            sp += 16;
        }
        // Delete and unset carry no value on the stack, so nothing more is taken off for them.
        if (second == VMT_DELETE) {
            hasValue = false;
            deleteForm = true;
        } else if (second == VMT_UNSET) {
            hasValue = false;
        } else if (!TakeStoredValue(second, true, sp, &value)) {
            VM_RuntimeError(exec, "Pop :: Execution Engine");
            Release(&a);
            Release(&b);
            return sp;
        }
        // Deleting from an unset object raises a ReferenceError and pushes no answer.
        if (deleteForm && (r.scope == -9 || r.scope == -10) && a.kind == VALUE_UNSET) {
            Script_Host.JS_ThrowReferenceError("Cannot find variable to delete");
            Release(&b);
            return sp;
        }
    }

    if (second == VMT_UNSET && first == VMT_VAR && r.scope == -12) {
        ClearInnermostLocal(exec, r);
        return sp;
    }
    // The hasValue test lets the delete and unset forms through, since their value is unset by
    // design. Only a real store of an unset value is refused, and only with the collector on.
    if (hasValue && Game_CollectorOn && value.kind == VALUE_UNSET) {
        char message[512];
        snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value", NameOf(exec, r));
        Script_Host.JS_ThrowReferenceError(message);
        Release(&a);
        Release(&b);
        return sp;
    }

    ArrayIndexError_Clear();
    if (!StoreByScope(exec, sp, r, &a, &b, &value, deleteForm)) ReportFailedStore(exec, r);
    // The store routines leave ownership here, so the value, object and key taken from the stack
    // are each released once.
    Release(&value);
    Release(&a);
    Release(&b);
    return sp;
}

// The shorter pop for locals: it takes an index if there is one, then the value, and writes
// straight to a slot of exec->locals.
uint8_t* DoPopLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint32_t reference = Load<uint32_t>(operand);
    int32_t index = static_cast<int32_t>(kNoIndex);
    if (!(reference & 0x80000000u)) {
        index = Load<int32_t>(sp);
        sp += 4;
    }
    // A scope on the stack is skipped unread, because the target here is the locals object in
    // every case. Leaving it would shift the value's position by 4 bytes.
    if (!(reference & 0x20000000u)) sp += 4;
    // The value is read but stays on the stack for now; both returns below step over its 16 bytes.
    RValue value = LoadValue(sp);
    const int32_t id = static_cast<int32_t>(reference & 0x0fffffff);
    RValue* slot = LocalSlot(exec->locals, id - kIdBase);
    // The common store: a plain value (or a string, whose reference moves
    // from the stack to the slot) over a plain value.
    if (slot && index == static_cast<int32_t>(kNoIndex) && IsPlainKind(slot->kind) &&
        (IsPlainKind(value.kind) || value.kind == VALUE_STRING)) {
        // The old value is plain, so there is nothing to release before overwriting it. The new
        // one is not released either, since its reference now belongs to the slot.
        memcpy(slot, &value, sizeof value);
        return sp + 16;
    }
    // Array elements, and slots or values that hold references, need the full assignment. The
    // stack's own reference is released afterwards, also when there is no slot and the value is
    // dropped.
    if (slot) {
        GC_PushRoot(exec->locals);
        RValue_AssignIndexed(slot, &value, index);
        GC_PopRoot();
    }
    Release(&value);
    return sp + 16;
}

// -------------------------------------------------------------- dup, popz, break

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const uint32_t type = VM_FirstType(word);
    // A second byte other than zero turns the instruction from a copy into a reordering of items
    // already on the stack, so its size stays the same.
    if ((word >> 8) & 0xff) {
        if (type == VMT_VAR) {
            // The top M variables move below the next N.
            const int32_t m = static_cast<int32_t>((word >> 4) & 0xf);
            // With M = 1 and N = 2, a stack of A, B, C from the top becomes B, C, A.
            const int32_t n = static_cast<int32_t>(word & 0xf);
            // Fifteen variables are the most a 4-bit count can give, so the buffer fits each M.
            uint8_t moved[16 * 15];
            memcpy(moved, sp, static_cast<size_t>(16 * m));
            memmove(sp, sp + 16 * m, static_cast<size_t>(16 * n));
            memcpy(sp + 16 * n, moved, static_cast<size_t>(16 * m));
        } else if (type <= VMT_BOOL || type == VMT_STRING) {
            ZVError("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(type));
        }
        return sp;
    }
    // The low byte holds the count less one: 0 copies the top item and 1 the top two, which is 32
    // bytes for variables.
    const int32_t count = static_cast<int32_t>(word & 0xff) + 1;
    int32_t itemSize;
    switch (type) {
        case VMT_DOUBLE:
        case VMT_LONG:
        case VMT_STRING:
            itemSize = 8;
            break;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
            itemSize = 4;
            break;
        case VMT_VAR:
            itemSize = 16;
            break;
        default:
            return sp;
    }
    const int32_t bytes = count * itemSize;
    // This may return a different stack pointer, so the target below must be computed from the new
    // one.
    sp = EnsureStack(exec, sp, bytes);
    uint8_t* to = sp - bytes;
    if (type == VMT_VAR) {
        for (int32_t i = 0; i < count; ++i) {
            // Variables may hold references, so each is copied through CopyValue and the copy can
            // later be released apart from its source. The order of the items is kept.
            RValue source = LoadValue(sp + 16 * i);
            RValue copy;
            CopyValue(&copy, &source);
            StoreValue(to + 16 * i, copy);
        }
    } else if (type == VMT_STRING) {
        for (int32_t i = 0; i < count; ++i) {
            // Each copy is a new string object made from the text and length, so both stack items
            // can be released independently. A null source is passed on as null text of length 0.
            RefString* source = Load<RefString*>(sp + 8 * i);
            Store<RefString*>(to + 8 * i, RefString_Create(source ? source->text : nullptr,
                                                            source ? source->length : 0));
        }
    } else {
        memcpy(to, sp, static_cast<size_t>(bytes));
    }
    return to;
}

// Drops the top item by its type and releases the references held by variables and strings; the
// other types only move the pointer.
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    // An instruction whose top byte is 0xff is a break and not a drop. It is passed on with
    // reexecute set, which the debugger stop in DoBreak requires.
    if ((word >> 24) == 0xff) return DoBreak(word, sp, operand, exec, true);
    switch (VM_FirstType(word)) {
        case VMT_DOUBLE:
        case VMT_LONG:
            return sp + 8;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
            return sp + 4;
        case VMT_VAR: {
            RValue value = LoadValue(sp);
            // This is where an unset value left by PushVariable is caught if nothing used it. The
            // item is still released and dropped.
            if (value.kind == VALUE_UNSET) Script_Host.JS_ThrowReferenceError("DoPopNull : Could not find variable");
            Release(&value);
            return sp + 16;
        }
        case VMT_STRING:
            ReleaseString(Load<RefString*>(sp));
            return sp + 8;
        default:
            return sp;
    }
}

// Serves two codes from the low half of the word: 0xffff checks an array index and 0 is a debugger
// stop. Other codes do nothing.
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec, bool reexecute) {
    const uint32_t code = word & 0xffff;
    if (code == 0xffff) {
        // The index is only looked at, not taken off, so it is still there for the next
        // instruction. Accepted values run from 0 to 31999.
        const int32_t index = Load<int32_t>(sp);
        if (index < 0) {
            VM_RuntimeError(exec, "Array index must be positive");
        } else if (index >= 32000) {
            VM_RuntimeError(exec, "Array index must be < %d", 32000);
        }
        return sp;
    }
    // A stop needs a connected debugger and a caller that allows the replaced instruction to run;
    // otherwise the break is passed over.
    if (code != 0 || !Script_Host.Debug_IsConnected() || !reexecute) return sp;
    // A debugger stop: the condition, the pause, and the instruction the stop
    // replaced, run once with its operand.
    return Debug_BreakInstruction(sp, exec);
}

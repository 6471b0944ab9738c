// Calls, returns, branches and with-environments; compiled code's calls into
// the runtime and its with-iterator.
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/coercion.h"
#include "script/collector.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "script/vm_buffer.h"
#include "script/vm_internal.h"

using namespace vmi;

// Runs the interpreter's calls, returns, jumps and with-blocks, and gives compiled code matching
// entry points. The value stack grows downwards. A script call puts a record below its arguments,
// saves the caller in it and points the exec at the callee; the matching return undoes this and
// leaves the result where the arguments ended. A with-block keeps its saved self and other in a
// smaller record on the same stack, which popenv reads to go on or to finish. Script calls and
// returns also switch the globals VM_Args and VM_ArgCount, which must stay in step with the exec's
// own copies.
WithCandidateWalk VM_WithCandidates = VM_WithCandidatesFromIterator;

namespace {

const char kTag[] = "Files/Code/VM_Exec";
// Bytes that must still be free below a new call record; VM_EnterScript grows the stack when fewer
// would be left.
constexpr int32_t kCallMargin = 1024;

// The fixed high end of the stack. Call records store positions as distances below it instead of
// as pointers, so they can be turned back into addresses after the block has moved.
inline uint8_t* StackTop(const VMExec* exec) { return exec->stackBlock + exec->stackTopOffset; }

// Releases n argument items at args (each left undefined).
__attribute__((noinline)) void ReleaseArguments(uint8_t* args, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // The value is released in a copy and then written back, so the slot ends up undefined and
        // a second release of the same slot does nothing.
        RValue value = LoadValue(args + 16 * i);
        Release(&value);
        StoreValue(args + 16 * i, value);
    }
}

// Replaces the n arguments at sp by result: it takes the last argument's
// slot, or is pushed when there are none.
uint8_t* ReplaceArguments(uint8_t* sp, int32_t n, const RValue& result) {
    ReleaseArguments(sp, n);
    // With 3 arguments at sp, sp+16 and sp+32 the result goes to sp+32, so the stack shrinks by
    // two items. With none it goes to sp-16 and the stack grows by one. Either way the call leaves
    // exactly one value.
    uint8_t* slot = n > 0 ? sp + 16 * (n - 1) : sp - 16;
    StoreValue(slot, result);
    return slot;
}

// A call that ended in an exception leaves its arguments where the catch
// will not look (the handler starts from its frame's base): they and the
// call's result are released here, or every caught throw would keep them.
void DropAbandonedCall(uint8_t* args, int32_t n, RValue* result) {
    ReleaseArguments(args, n);
    Release(result);
}

// Runs one builtin with the arguments in place on the stack, so the handler sees them as an RValue
// array whose first element is at sp. The function index is used as it comes. nullRoot is true on
// the VM_CallBuiltin path and false when DoCall comes here.
uint8_t* CallBuiltinAt(int32_t function, int32_t argCount, uint8_t* sp, VMExec* exec, bool nullRoot) {
    BuiltinFunction* entry = &Function_Table[function];
    RValue result;
    RValue_SetReal(&result, 0.0);
    const char* savedName = CurrentBuiltinName;
    CurrentBuiltinName = entry->name;
    // The frame lives in this C++ function's own storage and is linked into the global call stack,
    // so it has to be unlinked again before the function returns, on the exception path too.
    CallStackFrame frame{CallStack_Head, entry->name, -1};
    CallStack_Head = &frame;
    if (nullRoot && Game_CollectorOn) GC_PushRoot(nullptr);
    // Each builtin call is a zone of its own while the profiler runs.
    const bool zone = Profiler_Active;
    // The flag was read once into zone, so push and pop stay paired even if the builtin switches
    // the profiler on or off.
    if (zone) Script_Host.Profiler_Push(0, function);
    if (entry->handler) entry->handler(&result, exec->self, exec->other, argCount, reinterpret_cast<RValue*>(sp));
    if (zone) Script_Host.Profiler_Pop();
    if (nullRoot && Game_CollectorOn) GC_PopRoot();
    CurrentBuiltinName = savedName;
    // Set again after the handler, so that whatever the builtin ran cannot leave another exec as
    // the current one.
    VM_CurrentExec = exec;
    ZVScratch_Reset();
    if (!VM_PendingException.pending) {
        sp = ReplaceArguments(sp, argCount, result);
    } else {
        // The arguments are released but sp stays where it was, and no result is stored: the
        // pending exception decides where execution goes on.
        DropAbandonedCall(sp, argCount, &result);
    }
    CallStack_Head = frame.previous;
    return sp;
}

// The with-collection: candidates that are neither destroyed nor
// deactivated, once each, in the order given.
void VisitCandidate(CInstance* instance) {
    if (instance && Instance_IsActive(instance)) WithList_MoveToTail(instance);
}

// The active instance of an id, or null.
CInstance* ActiveInstance(int32_t id) {
    CInstance* instance = Instance_Find(id);
    if (!instance || !Instance_IsActive(instance)) return nullptr;
    return instance;
}

// With-record words, top first. Saved self is the deepest word, saved other
// above it; the single form adds one zero word, the pair form a zero word
// and the pending instance above it, the list form the array base, the
// cursor and the marker -1.
inline uint8_t* PushWord(uint8_t* sp, uint64_t word) {
    sp -= 8;
    Store<uint64_t>(sp, word);
    return sp;
}
inline uint64_t Word(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
inline CInstance* InstanceWord(const uint8_t* p) {
    return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(Load<uint64_t>(p)));
}

// Three words, 24 bytes. The zero on top marks a record with nothing left to visit, which DoPopEnv
// answers by putting saved self and other back.
uint8_t* PushSingleRecord(uint8_t* sp, CInstance* savedSelf, CInstance* savedOther) {
    sp = PushWord(sp, Word(savedSelf));
    sp = PushWord(sp, Word(savedOther));
    return PushWord(sp, 0);
}

// The target is worked out from the offset of the running instruction, not from exec->pc. pc and
// index must change together: a target of 24 is word 6, so the index comes from indexMap[6].
uint8_t* JumpTo(VMExec* exec, uint32_t word, uint8_t* sp) {
    const int32_t target = static_cast<int32_t>(VM_BranchTarget(word, exec->currentInstruction));
    exec->pc = target;
    exec->index = exec->indexMap ? exec->indexMap[static_cast<uint32_t>(target) >> 2] : 0;
    return sp;
}

// Makes the with-record of a collected list (already in the with-list) and
// moves self to its first instance; jumps past the block when it is empty.
uint8_t* PushCollection(VMExec* exec, uint32_t word, uint8_t* sp, CInstance* savedSelf, CInstance* savedOther) {
    const int n = WithList_Count();
    if (n == 0) {
        // A record is pushed even when there is nothing to visit, so that a popenv after the jump
        // has one to take off and puts self and other back.
        sp = PushSingleRecord(sp, savedSelf, savedOther);
        return JumpTo(exec, word, sp);
    }
    // One or two instances need no heap array: one fits the single form, and for two the second
    // waits in a word on top of the record.
    if (n <= 2) {
        CInstance* drained[2] = {nullptr, nullptr};
        CInstance* last = nullptr;
        WithList_Drain(drained, &last);
        sp = PushWord(sp, Word(savedSelf));
        sp = PushWord(sp, Word(savedOther));
        sp = PushWord(sp, 0);
        if (n == 1) {
            exec->self = last;
        } else {
            sp = PushWord(sp, Word(last));  // pending second
            exec->self = drained[1];
        }
        return sp;
    }
    CInstance** array = static_cast<CInstance**>(
        MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(CInstance*), kTag, __LINE__, true));
    if (!array) {
        // The shared with-list still holds the collected instances here and is emptied before the
        // error is reported. After that the block is skipped as for an empty collection.
        WithList_Clear();
        VM_RuntimeError(exec, "Out of memory in with statement");
        sp = PushSingleRecord(sp, savedSelf, savedOther);
        return JumpTo(exec, word, sp);
    }
    CInstance* last = nullptr;
    CInstance** end = WithList_Drain(array, &last);
    sp = PushWord(sp, Word(savedSelf));
    sp = PushWord(sp, Word(savedOther));
    // The order of these pushes is fixed by DoPopEnv, which reads the marker at sp, the cursor at
    // sp+8 and the array base at sp+16, with saved other and saved self above them. The array now
    // belongs to the record and is freed by the popenv that removes it.
    sp = PushWord(sp, Word(array));
    sp = PushWord(sp, Word(end));
    sp = PushWord(sp, static_cast<uint64_t>(-1));
    exec->self = last;
    return sp;
}

// Bytes of the with-record on top of the stack, by its top word.
int32_t RecordWords(const uint8_t* sp) {
    const int64_t top = Load<int64_t>(sp);
    if (top == 0) return 3;
    if (top == -1) return 5;
    return 4;
}

}  // namespace

void VM_WithCandidatesFromIterator(int32_t target, CInstance* self, CInstance* other, WithCandidateVisitor visit) {
    InstanceIterator walk;
    InstanceIterator::Start(&walk, target, self, other, 0);
    // The walk hands on what the iterator gives, unfiltered; dropping inactive instances and
    // duplicates is the visitor's work, as VisitCandidate does.
    for (CInstance* instance; (instance = InstanceIterator::Current(&walk)) != nullptr; InstanceIterator::Next(&walk))
        visit(instance);
}

// ------------------------------------------------------------------ calls

uint8_t* VM_CallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    // The index goes to Function_Table without a range test, which relies on pre-decoding having
    // checked the operand. The low 16 bits of the instruction word are the argument count.
    return CallBuiltinAt(Load<int32_t>(operand), static_cast<int32_t>(word & 0xffff), sp, exec, true);
}

uint8_t* VM_CallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    // Script_Data's lookup, without the call.
    const int32_t index = Load<int32_t>(operand) - FUNCTION_SCRIPT_BASE;
    // An operand of FUNCTION_SCRIPT_BASE + 3 gives index 3. An index outside the table gives null,
    // which VM_EnterScript reports as a call to a non-existent script.
    CScript* script = index >= 0 && index < Script_Number && Script_Array ? Script_Array[index] : nullptr;
    return VM_EnterScript(script, static_cast<int32_t>(word & 0xffff), sp, exec, nullptr, nullptr);
}

namespace {

// call.v: the function value F on top, the this-value T below it, then the
// arguments.
uint8_t* CallValue(uint32_t word, uint8_t* sp, VMExec* exec) {
    // Handles a call in stages: check F, choose self, put bound arguments in front, create locals,
    // pad missing arguments, then enter the script or run the native function. sp and args are
    // separate pointers throughout, because args moves down as arguments are added in front or the
    // list is padded.
    int32_t argCount = static_cast<int32_t>(word & 0xffff);
    RValue function = LoadValue(sp);
    if (function.kind == VALUE_UNSET) {
        Script_Host.JS_ThrowReferenceError("Invalid callv target");
        return sp + 16;
    }
    if (RValue_Kind(&function) != VALUE_OBJECT || !function.obj ||
        function.obj->m_objectKind != OBJECT_KIND_SCRIPTREF) {
        if (!VM_IgnoreBadRefs) Script_Host.JS_ThrowTypeError("Invalid callv target #2");
        Release(&function);
        return sp + 16;
    }
    CScriptRef* callee = static_cast<CScriptRef*>(function.obj);
    CCode* code = callee->m_script ? callee->m_script->GetCode() : nullptr;
    if (!code && !callee->m_nativeFunction) {
        Script_Host.JS_ThrowTypeError("Invalid callv target #1");
        Release(&function);
        return sp + 16;
    }
    RValue thisValue = LoadValue(sp + 16);
    uint8_t* args = sp + 32;
    ZVObjectBase* self = nullptr;

    // A bound self wins over the this-value on the stack, which is then released without being
    // used.
    if (RValue_Kind(&callee->m_boundSelf) == VALUE_OBJECT) {
        self = callee->m_boundSelf.obj;
        // Bound arguments go in front of the call's own, over F and T.
        // "[[BoundArgs]]" is an Array: its element store is in slot 1.
        RValue bound;
        Script_Host.JS_GetNamedProperty(callee, &bound, "[[BoundArgs]]");
        ZVObjectBase* store = nullptr;
        if (RValue_Kind(&bound) == VALUE_OBJECT && bound.obj) {
            RValue* cell = Script_Host.JS_OwnPropertyCell(bound.obj, 1);
            if (cell && RValue_Kind(cell) == VALUE_OBJECT && cell->obj && cell->obj->m_slots) store = cell->obj;
        }
        if (store) {
            const int32_t n = store->m_slotCount;
            // F and T leave 32 bytes, enough for two bound arguments, so only those beyond two
            // need new room: 5 bound arguments ask for 48 bytes.
            if (n > 2) {
                // EnsureStack may move the stack, so args is kept as a distance from sp and
                // rebuilt from the sp it returns.
                const ptrdiff_t below = args - sp;
                sp = EnsureStack(exec, sp, 16 * (n - 2));
                args = sp + below;
            }
            // Both are released before the loop writes over their slots. The local copies become
            // undefined, which makes the releases further down harmless.
            Release(&function);
            Release(&thisValue);
            // Runs from the last bound argument to the first, because args moves down: the first
            // bound value ends up lowest and so becomes argument 0. With 2 bound and 1 passed
            // argument they land at sp+16 and sp, and argCount becomes 3.
            for (int32_t i = n - 1; i >= 0; --i) {
                args -= 16;
                RValue copy;
                CopyValue(&copy, &store->m_slots[i]);
                // An unset slot in the store is passed on as undefined, so the callee never
                // receives an unset argument from here.
                if (copy.kind == VALUE_UNSET) RValue_SetUndefined(&copy);
                StoreValue(args, copy);
            }
            argCount += n;
        }
        Release(&bound);
    } else {
        const uint32_t kind = RValue_Kind(&thisValue);
        if (kind == VALUE_OBJECT || kind == VALUE_PTR) {
            self = static_cast<ZVObjectBase*>(thisValue.ptr);
        } else {
            RValue converted;
            // Zero means success. On failure the error is reported and, if the report returns,
            // self stays null.
            if (Script_Host.F_JS_ToObject(&converted, &thisValue) != 0) {
                VM_RuntimeError(exec, "could not convert rvalue of kind=%d to object", static_cast<int>(kind));
            } else {
                self = converted.obj;
                Release(&converted);
            }
        }
    }
    // F and T are consumed (a no-op when bound arguments took their place).
    Release(&function);
    Release(&thisValue);

    if (code) {
        ZVObjectBase* locals = nullptr;
        if (!(code->m_flags & CODE_FLAG_NO_LOCALS)) {
            int32_t limit = code->LocalsLimit();
            locals = VM_CreateLocals(
                VM_LocalsToMake(code->m_buffer, limit > Variable_LocalCount ? limit : Variable_LocalCount));
            // Links the new locals to the scope the function value carries, so that the callee can
            // climb from its own locals to those of the function around it.
            if (locals && RValue_Kind(&callee->m_scope) == VALUE_OBJECT) locals->m_outerScope = callee->m_scope.obj;
        }
        // A function declared with more parameters than passed gets the rest undefined.
        RValue length;
        Script_Host.JS_GetNamedProperty(callee, &length, "length");
        const int32_t wanted = RValue_Kind(&length) == VALUE_REAL ? static_cast<int32_t>(length.real) : 0;
        Release(&length);
        // A length above VM_MAX_CALL_ARGS is ignored, so the function's length property cannot ask
        // for more arguments than a call instruction may carry.
        if (wanted > argCount && wanted <= VM_MAX_CALL_ARGS) {
            const int32_t pad = wanted - argCount;
            const ptrdiff_t above = args - sp;
            sp = EnsureStack(exec, sp, 16 * pad);
            args = sp + above;
            // The passed arguments move down and the gap above them is filled. With 2 passed and 4
            // wanted they move down by 32 bytes and items 2 and 3 become undefined. The ranges can
            // overlap, hence memmove.
            memmove(args - 16 * pad, args, static_cast<size_t>(16 * argCount));
            args -= 16 * pad;
            RValue undefinedValue;
            RValue_SetUndefined(&undefinedValue);
            for (int32_t i = argCount; i < wanted; ++i) StoreValue(args + 16 * i, undefinedValue);
            argCount = wanted;
        }
        ZVObjectBase* argumentsObject = nullptr;
        // Made after the padding, so the count it gets includes arguments that were filled in as
        // undefined.
        if (code->m_flags & CODE_FLAG_ARGUMENTS_OBJECT) {
            RValue made;
            if (Script_Host.JS_MakeArgumentsObject(&made, callee, argCount, reinterpret_cast<RValue*>(args), 0) == 0)
                argumentsObject = made.obj;
        }
        // VM_EnterScript raises callDepth only when it has really made a frame. Comparing the
        // depth afterwards tells a started call from one that failed or had no code to run.
        const int32_t depth = exec->callDepth;
        sp = VM_EnterScript(callee->m_script, argCount, args, exec, locals, argumentsObject);
        if (exec->callDepth > depth) {
            // VM_EnterScript marks locals passed to it as supplied, which keeps the return from
            // retiring them. Clearing the mark hands them to ReturnFromCall, unless the code's
            // flags say they must be kept.
            if (locals && !(code->m_flags & CODE_FLAG_KEEP_LOCALS)) exec->localsSupplied = 0;
            // Set only after the frame exists: the call record has by then saved the caller's
            // self, which the return puts back.
            exec->self = reinterpret_cast<CInstance*>(self);
        } else if (locals) {
            // No frame was made, so no return will ever retire these locals; it has to happen
            // here.
            VM_RetireLocals(locals, false);
        }
        return sp;
    }

    RValue result;
    RValue_SetUndefined(&result);
    if (Game_CollectorOn) GC_PushRoot(nullptr);
    callee->m_nativeFunction(&result, reinterpret_cast<CInstance*>(self), exec->other, argCount,
                             reinterpret_cast<RValue*>(args));
    if (Game_CollectorOn) GC_PopRoot();
    VM_CurrentExec = exec;
    if (VM_PendingException.pending) return DropAbandonedCall(args, argCount, &result), sp;
    // The slot is counted from args, not sp, so F and T go away with the arguments. With no
    // arguments and none bound, args is sp+32 and the result lands at sp+16, in T's old place.
    return ReplaceArguments(args, argCount, result);
}

}  // namespace

// Chooses the kind of call by the operand's number: builtins lie below FUNCTION_SCRIPT_BASE,
// scripts up to FUNCTION_EXTENSION_BASE, extension functions above. A call typed as variable has
// no such number and takes its target from the stack.
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint32_t type = VM_FirstType(word);
    if (type == VMT_VAR) return CallValue(word, sp, exec);
    if (type != VMT_INT) {
        VM_RuntimeError(exec, "DoCall :: Execution Engine type error");
        return sp;
    }
    const int32_t function = Load<int32_t>(operand);
    int32_t argCount = static_cast<int32_t>(word & 0xffff);
    if (function < FUNCTION_SCRIPT_BASE) return CallBuiltinAt(function, argCount, sp, exec, false);
    if (function <= FUNCTION_EXTENSION_BASE) {
        int32_t script = function - FUNCTION_SCRIPT_BASE;
        if (function == FUNCTION_SCRIPT_EXECUTE) {
            // The script index is the first argument, which is dropped. It is
            // used as it is: any number (even one near the integer limits)
            // that is no script's index finds no script.
            if (argCount < 1) {
                VM_RuntimeError(exec, "call to non-existent script\n");
                return sp;
            }
            RValue first = LoadValue(sp);
            // Read before the release, which leaves the argument undefined. From here on the call
            // looks like a direct script call with one argument fewer.
            script = ZVGetInt32(&first, 0);
            Release(&first);
            StoreValue(sp, first);
            sp += 16;
            --argCount;
            // As the "script_execute" builtin does, a script gets at most 15
            // arguments: the later ones are released and the first 15 move
            // down over them, so the call still takes all its stack items.
            constexpr int32_t kMaxScriptArguments = 15;
            if (argCount > kMaxScriptArguments) {
                const int32_t dropped = argCount - kMaxScriptArguments;
                // With 17 arguments left, items 15 and 16 are released, the first 15 move up by 32
                // bytes onto them and sp follows. The old copies then lie below the stack's top,
                // so no value is released twice.
                ReleaseArguments(sp + 16 * kMaxScriptArguments, dropped);
                memmove(sp + 16 * dropped, sp, 16 * size_t(kMaxScriptArguments));
                sp += 16 * dropped;
                argCount = kMaxScriptArguments;
            }
        }
        return VM_EnterScript(Script_Data(script), argCount, sp, exec, nullptr, nullptr);
    }
    RValue result;
    RValue_SetReal(&result, 0.0);
    Script_Host.Extension_Call(function - FUNCTION_EXTENSION_BASE, argCount, reinterpret_cast<RValue*>(sp), &result);
    VM_CurrentExec = exec;
    // The arguments are released but stay counted in the stack height, as sp is returned
    // unchanged.
    if (VM_PendingException.pending) return DropAbandonedCall(sp, argCount, &result), sp;
    return ReplaceArguments(sp, argCount, result);
}

namespace {

// The first call of a code object: pre-decodes and checks it. False, with
// the error reported, when it cannot run.
__attribute__((noinline, cold)) bool PrepareCalledCode(CCode* code) {
    // As long as VMBuffer::m_failure, so a stored reason fits.
    char reason[160];
    if (Code_Predecode(code, reason, sizeof reason)) return true;
    ZVError("Unable to run code %s: %s", code->m_name ? code->m_name : "<unknown>", reason);
    return false;
}

// The locals of a call that has (or is given) a locals object.
__attribute__((noinline)) void SetCallLocals(VMExec* exec, CCode* code, ZVObjectBase* locals,
                                             ZVObjectBase* argumentsObject) {
    // Given locals are marked supplied, so the return leaves them to whoever passed them. Locals
    // made here are marked 0, and ReturnFromCall retires them.
    if (locals) {
        exec->locals = locals;
        exec->localsSupplied = 1;
        if (Game_CollectorOn) {
            // Finding slot 0 may allocate, so the locals are held as a root until the slot has
            // been filled.
            GC_PushRoot(locals);
            if (RValue* slot = (locals->m_slots && locals->m_slotCount > 0 ? &locals->m_slots[0] : locals->FindOrAllocSlot(0))) {
                // Whatever slot 0 held is released before the arguments object is written over it.
                if (RValue_KindNeedsRelease(slot->kind)) RValue_Free(slot);
                slot->obj = argumentsObject;
                slot->flags = 5;
                slot->kind = VALUE_OBJECT;
                // The slot was written directly, so the collector has to be told of the new
                // reference from the locals to the arguments object.
                if (argumentsObject) GC_WriteBarrier(locals, argumentsObject);
            }
            GC_PopRoot();
        }
    } else {
        int32_t limit = code->LocalsLimit();
        exec->locals =
            VM_CreateLocals(VM_LocalsToMake(code->m_buffer, limit > code->m_localsCount ? limit : code->m_localsCount));
        exec->localsSupplied = 0;
    }
}

__attribute__((noinline, cold)) void TraceCall(const CCode* code) {
    MainConsole->Output("script call = %s\n", code->m_name ? code->m_name : "");
}

}  // namespace

// Makes the call frame but does not run the callee: it saves the caller in a record below the
// arguments, loads the callee's code into the exec and returns the record's address as the new sp.
// The interpreter loop then goes on in the new code. callDepth does not rise when an error is
// reported or there is no code to run, and CallValue depends on that.
uint8_t* VM_EnterScript(CScript* script, int argCount, uint8_t* sp, VMExec* exec, ZVObjectBase* locals,
                        ZVObjectBase* argumentsObject) {
    if (!script) {
        VM_RuntimeError(exec, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    // A code object is ready once pre-decoded and checked, which needs a
    // buffer with code in it: only the first call of a code looks further.
    if (__builtin_expect(!code || !code->m_ready, 0)) {
        // Code that fails its check is treated from here on like missing code: the error has been
        // reported, and the call yields 0.
        if (code && code->m_buffer && code->m_buffer->m_size > 0 && !PrepareCalledCode(code)) code = nullptr;
        if (!code || !code->m_buffer || code->m_buffer->m_size <= 0) {
            // Nothing runs: the call's value is the number 0 in place of its arguments.
            RValue zero;
            RValue_SetReal(&zero, 0.0);
            return ReplaceArguments(sp, argCount, zero);
        }
    }
    if (__builtin_expect(Run_ScriptTrace, 0)) TraceCall(code);
    // A script that calls itself for ever is ended, not left to fill memory.
    if (__builtin_expect(exec->callDepth >= kMaxCallDepth, 0)) {
        VM_RuntimeError(exec, "stack overflow");
        return sp;
    }
    // Must come before top, record and args are worked out, since growing the stack may move it
    // and would leave them pointing at the old block.
    if (__builtin_expect(sp - sizeof(VMCallRecord) - exec->stackBlock < kCallMargin, 0)) sp = VM_GrowStack(exec, sp);

    uint8_t* const top = StackTop(exec);
    VMCallRecord* record = reinterpret_cast<VMCallRecord*>(sp - sizeof(VMCallRecord));
    record->returnPc = exec->pc;
    record->callerArgCount = VM_ArgCount;
    // Stored as a distance from the stack's top so that it outlives a move of the block; -1 stands
    // for no outer frame and is turned back into null on return.
    record->callerFrameOffset = exec->frameBase ? top - exec->frameBase : -1;
    record->self = exec->self;
    record->other = exec->other;
    record->buffer = exec->buffer;
    record->debugInfo = exec->debugInfo;
    record->source = exec->source;
    record->name = exec->name;
    record->tryList = nullptr;
    record->localsSupplied = exec->localsSupplied;
    record->reserved = 0;
    record->locals = exec->locals;
    // The caller's arguments: on this stack (an offset below the top) or
    // elsewhere (the pointer itself, stored as -(address) - 1).
    RValue* const callerArgs = VM_Args;
    const uintptr_t at = reinterpret_cast<uintptr_t>(callerArgs);
    // The sign tells the two forms apart. A pointer of 4096 is stored as -4097, and the return
    // computes -(-4097 + 1) = 4096; a null pointer is stored as -1 and comes back as null. Offsets
    // on the stack are 0 or more.
    record->callerArgsOffset = at >= reinterpret_cast<uintptr_t>(exec->stackBlock) && at <= reinterpret_cast<uintptr_t>(top)
                                   ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(top) - at)
                                   : -static_cast<int64_t>(at) - 1;
    // The arguments lie directly above the record. ReturnFromCall relies on this to find them
    // without a stored address.
    RValue* const args = reinterpret_cast<RValue*>(sp);
    VM_Args = args;
    VM_ArgCount = argCount;

    VMBuffer* buffer = code->m_buffer;
    // The start offset and start index must name the same instruction, since they are taken over
    // here without a look at the index map.
    exec->pc = code->m_startOffset;
    exec->index = code->m_startIndex;
    exec->buffer = buffer;
    // The exec keeps its own copies of the buffer's fields. They belong together: the return
    // reloads the same set from the caller's buffer.
    exec->code = buffer->m_data;
    exec->size = buffer->m_size;
    exec->run = buffer->m_run;
    exec->indexMap = buffer->m_indexMap;
    exec->offsets = buffer->m_offsets;
    exec->debugInfo = code->m_debugInfo;
    exec->source = code->m_source;
    exec->name = code->m_name;
    exec->frameBase = reinterpret_cast<uint8_t*>(record);
    exec->args = args;
    exec->argCount = argCount;

    if ((code->m_flags & CODE_FLAG_NO_LOCALS) || (!locals && !buffer->m_usesLocals)) {
        // Only the code's own instructions reach the locals object it would
        // get (nothing else reads a frame's locals, and no function value
        // captures them): code that names no local runs without one.
        exec->locals = nullptr;
        // Marked as supplied although there are none, so the return has nothing to retire.
        exec->localsSupplied = 1;
    } else {
        SetCallLocals(exec, code, locals, argumentsObject);
    }
    // Raised last, once nothing can stop the call any more.
    ++exec->callDepth;
    return reinterpret_cast<uint8_t*>(record);
}

namespace {

__attribute__((noinline, cold)) void FreeTryList(VMCallRecord* record) {
    while (VMTryEntry* entry = record->tryList) {
        // The entry is unlinked before it is freed, because its next pointer cannot be read
        // afterwards. The list head ends up null.
        record->tryList = entry->next;
        MemoryManager::Free(entry);
    }
}

// VM_ReturnFromCall, inlined into the return handlers.
__attribute__((always_inline)) inline uint8_t* ReturnFromCall(VMExec* exec) {
    // Undoes VM_EnterScript: restores the caller from the record, retires the callee's own locals,
    // releases the arguments and returns the address just above them. Nothing is pushed: the
    // callers put the result at that address minus 16. frameBase alone decides the new stack
    // height, so values the callee left behind are dropped with its frame.
    VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
    --exec->callDepth;
    VMBuffer* const buffer = record->buffer;
    // A record without a saved buffer has no caller code to go back to. Only the depth changes,
    // and the stack is cut to just above the record.
    if (!buffer) return exec->frameBase + sizeof(VMCallRecord);

    uint8_t* const top = StackTop(exec);
    const int32_t pc = record->returnPc;
    exec->self = record->self;
    exec->other = record->other;
    exec->pc = pc;
    exec->buffer = buffer;
    exec->code = buffer->m_data;
    exec->size = buffer->m_size;
    exec->debugInfo = record->debugInfo;
    exec->source = record->source;
    exec->name = record->name;
    exec->frameBase = record->callerFrameOffset >= 0 ? top - record->callerFrameOffset : nullptr;
    // Has to come before the next line, which replaces the callee's locals by the caller's and
    // would lose the only pointer to them.
    if (exec->locals && !exec->localsSupplied) VM_RetireLocals(exec->locals, false);
    exec->locals = record->locals;
    exec->localsSupplied = record->localsSupplied;
    exec->run = buffer->m_run;
    int32_t* const indexMap = buffer->m_indexMap;
    exec->indexMap = indexMap;
    exec->offsets = buffer->m_offsets;
    // The record holds only the byte offset, so the index is looked up again: pc 20 is word 5,
    // hence indexMap[5].
    exec->index = indexMap ? indexMap[static_cast<uint32_t>(pc) >> 2] : 0;
    if (__builtin_expect(record->tryList != nullptr, 0)) FreeTryList(record);
    uint8_t* args = reinterpret_cast<uint8_t*>(record) + sizeof(VMCallRecord);
    // Still the callee's count. It must be read before VM_ArgCount is set back further down, or
    // the wrong number of items would be released and dropped.
    const int32_t argCount = VM_ArgCount;
    // Releasing an argument leaves it undefined; plain ones need nothing
    // but that.
    for (int32_t i = 0; i < argCount; ++i) {
        uint32_t kind;
        // The kind is in the last 4 of a value's 16 bytes. Reading just that avoids loading and
        // storing the whole value for plain arguments.
        memcpy(&kind, args + 16 * i + 12, 4);
        if (__builtin_expect(RValue_KindNeedsRelease(kind), 0)) {
            ReleaseArguments(args + 16 * i, 1);
        } else {
            RValue undefinedValue;
            RValue_SetUndefined(&undefinedValue);
            StoreValue(args + 16 * i, undefinedValue);
        }
    }
    const int64_t callerArgs = record->callerArgsOffset;
    RValue* const restored = callerArgs >= 0 ? reinterpret_cast<RValue*>(top - callerArgs)
                                             : reinterpret_cast<RValue*>(static_cast<uintptr_t>(-(callerArgs + 1)));
    const int32_t restoredCount = record->callerArgCount;
    VM_Args = restored;
    VM_ArgCount = restoredCount;
    exec->args = restored;
    exec->argCount = restoredCount;
    // The ret handlers store at this address minus 16. With arguments that is the last one's slot,
    // as in ReplaceArguments; with none it overlaps the end of the record, so the record must have
    // been read completely by now.
    return args + 16 * argCount;
}

}  // namespace

uint8_t* VM_ReturnFromCall(VMExec* exec) { return ReturnFromCall(exec); }

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (exec->callDepth <= 0) {
        // At depth 0 there is no frame to leave: pc goes to the end of the code, whose index is
        // the last entry of the map, and the value stays on the stack for whoever started the run.
        exec->pc = exec->size;
        exec->index = exec->indexMap ? exec->indexMap[exec->size / 4] : 0;
        return sp;
    }
    const uint32_t type = VM_FirstType(word);
    if (type == VMT_VAR) {
        // The common return of a variable: 16 bytes, taken before the
        // arguments under them are released.
        const RValue returned = LoadValue(sp);
        uint8_t* top = ReturnFromCall(exec);
        StoreValue(top - 16, returned);
        return top - 16;
    }
    int32_t size;
    switch (type) {
        case VMT_DOUBLE:
        case VMT_LONG:
        case VMT_STRING:
            size = 8;
            break;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
            size = 4;
            break;
        case VMT_IMM: {
            RValue undefinedValue;
            RValue_SetUndefined(&undefinedValue);
            // This form carries no value on the stack, so undefined is pushed first and then
            // returned like a full 16-byte item.
            sp = PushValue(sp, undefinedValue);
            size = 16;
            break;
        }
        default:
            size = 0;
            break;
    }
    uint8_t returned[16];
    // Copied out before the frame is taken down, because the result belongs at the caller's stack
    // height, not where the callee left it.
    memcpy(returned, sp, static_cast<size_t>(size));
    uint8_t* top = VM_ReturnFromCall(exec);
    if (size == 0) return top;
    memcpy(top - 16, returned, static_cast<size_t>(size));
    return top - 16;
}

uint8_t* VM_ReturnArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    // push.v of an argument (no index, scope in the word, no scopes to
    // climb) and the ret.v after it, when a script call is returning and
    // the argument is plain and set: the argument is the call's value.
    const int32_t number = static_cast<int32_t>(Load<uint32_t>(operand) & 0xff);
    if (exec->callDepth > 0 && number < VM_ArgCount && VM_Args) {
        const RValue returned = VM_Args[number];
        // Only plain values take the short way: the return releases the argument's slot, and a
        // plain value stays valid afterwards without a reference of its own.
        if (IsPlainKind(returned.kind) && returned.kind != VALUE_UNSET) {
            Variable_NoInstance = false;
            ArrayIndexError.raised = false;
            return VM_ReturnPushedValue(exec, returned);
        }
    }
    // Anything else is an ordinary push. pc has not been moved past the ret, so that instruction
    // then runs by itself.
    return DoPush(word, sp, operand, exec);
}

uint8_t* VM_ReturnPushedValue(VMExec* exec, const RValue& value) {
    // As the loop would have left it for the ret.
    const int32_t retPc = exec->currentInstruction + 8;
    exec->currentInstruction = retPc;
    exec->pc = retPc + 4;
    ++exec->index;
    // Releases the callee's arguments, so value must not refer to one of their slots.
    // VM_ReturnArgument passes a copy for this reason. A call frame must exist, since the depth is
    // not tested here.
    uint8_t* top = ReturnFromCall(exec);
    StoreValue(top - 16, value);
    return top - 16;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (exec->callDepth <= 0) {
        exec->pc = exec->size;
        exec->index = exec->indexMap ? exec->indexMap[exec->size / 4] : 0;
        return sp;
    }
    // The sp passed in is not needed: the new one comes from the frame, which discards all the
    // callee left on the stack. The caller then finds the number 0 as the call's value.
    sp = VM_ReturnFromCall(exec);
    RValue zero;
    RValue_SetReal(&zero, 0.0);
    return PushValue(sp, zero);
}

// ------------------------------------------------------------------ branches

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) { return JumpTo(exec, word, sp); }

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const int32_t value = Load<int32_t>(sp);
    // The condition is a 4-byte integer and is taken off on both paths, so the stack height is the
    // same whether or not the jump is made.
    sp += 4;
    return value != 0 ? JumpTo(exec, word, sp) : sp;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const int32_t value = Load<int32_t>(sp);
    sp += 4;
    return value == 0 ? JumpTo(exec, word, sp) : sp;
}

// ------------------------------------------------------------------ with

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    // Both are read before anything changes: the record must hold the values from before the
    // block, and several cases below exchange the two.
    CInstance* const self = exec->self;
    CInstance* const other = exec->other;
    // With this bit set the target is a 16-byte value holding an object; without it the target is
    // a 4-byte instance id, object index or special negative number.
    if (word & 0x00800000u) {
        RValue target = LoadValue(sp);
        if (RValue_Kind(&target) != VALUE_OBJECT) {
            VM_RuntimeError(exec, "FOo");
            Release(&target);
            return sp + 16;
        }
        sp = PushSingleRecord(sp + 16, self, other);
        // The record of a retired instance is no instance: the block is
        // skipped, as for an id that names none.
        if (ZVObject_IsFreedInstance(target.obj)) return JumpTo(exec, word, sp);
        exec->other = self;
        exec->self = reinterpret_cast<CInstance*>(target.obj);
        return sp;
    }
    const int32_t target = Load<int32_t>(sp);
    sp += 4;
    switch (target) {
        case -7:
            VM_RuntimeError(exec, "Cannot use local in with statement");
            return sp;
        case -5:
            VM_RuntimeError(exec, "Cannot use global in with statement");
            return sp;
        case -1:
        case -6:
            // Self stays as it is and only other changes, so the block runs once with both naming
            // the same instance.
            sp = PushSingleRecord(sp, self, other);
            exec->other = self;
            return sp;
        case -2:
            sp = PushSingleRecord(sp, self, other);
            // Self and other change places, using the copies taken at the top.
            exec->self = other;
            exec->other = self;
            return sp;
        case -3:
            WithList_Clear();
            VM_WithCandidates(-3, self, other, VisitCandidate);
            exec->other = self;
            return PushCollection(exec, word, sp, self, other);
        default:
            break;
    }
    // Numbers from INSTANCE_ID_BASE up name one instance. If it is missing or inactive the record
    // is still pushed, but self and other stay unchanged and the block is skipped.
    if (target >= INSTANCE_ID_BASE) {
        sp = PushSingleRecord(sp, self, other);
        CInstance* instance = ActiveInstance(target);
        if (!instance) return JumpTo(exec, word, sp);
        exec->other = self;
        exec->self = instance;
        return sp;
    }
    if (target >= 0) {
        // The with-list is shared, so it is emptied before the candidates are gathered. Other is
        // set before the record is made, which is fine because the saved pair is passed along
        // separately.
        WithList_Clear();
        VM_WithCandidates(target, self, other, VisitCandidate);
        exec->other = self;
        return PushCollection(exec, word, sp, self, other);
    }
    // noone, and targets that name no instances: the block is skipped.
    sp = PushSingleRecord(sp, self, other);
    return JumpTo(exec, word, sp);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const int32_t words = RecordWords(sp);
    // The two saved words are the deepest of each form: for 3 words they are at sp+8 and sp+16,
    // for 5 at sp+24 and sp+32.
    uint8_t* saved = sp + 8 * (words - 2);  // saved other, then saved self
    // This form leaves the block early: the whole record goes, whatever is left to visit, and
    // there is no jump. A list record's array has to be freed here, as nothing else will refer to
    // it.
    if (((word >> 16) & 0xff) == 0xf0) {
        if (words == 5) MemoryManager::Free(InstanceWord(sp + 16));
        exec->other = InstanceWord(saved);
        exec->self = InstanceWord(saved + 8);
        return sp + 8 * words;
    }
    const int64_t top = Load<int64_t>(sp);
    if (top == 0) {
        exec->other = InstanceWord(saved);
        exec->self = InstanceWord(saved + 8);
        return sp + 24;
    }
    if (top == -1) {
        CInstance** cursor = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(Load<uint64_t>(sp + 8)));
        CInstance** base = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(Load<uint64_t>(sp + 16)));
        // The cursor steps down before it is read, so its starting position is not visited again.
        // With the cursor at base+2 the next instances are base[1] and base[0]; after that it lies
        // below base and the loop ends. A null entry ends it too.
        --cursor;
        CInstance* next = cursor >= base ? *cursor : nullptr;
        if (next) {
            // The new position is written back into the record, where the next popenv will read
            // it.
            Store<uint64_t>(sp + 8, Word(cursor));
            exec->self = next;
            return JumpTo(exec, word, sp);
        }
        MemoryManager::Free(base);
        exec->other = InstanceWord(saved);
        exec->self = InstanceWord(saved + 8);
        return sp + 40;
    }
    // The pending second instance becomes self and its word is popped. That uncovers the zero
    // below it, so the next popenv sees a single record and finishes.
    exec->self = reinterpret_cast<CInstance*>(static_cast<uintptr_t>(top));
    sp += 8;
    return JumpTo(exec, word, sp);
}

// ------------------------------------------------------------------ compiled code

RValue* Code_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argCount, int functionIndex,
                         RValue** args) {
    // A bad index or a negative count returns with result untouched.
    if (functionIndex < 0 || functionIndex >= Function_Count || argCount < 0) return result;
    RValue small[16];
    // The handler wants the values side by side while compiled code passes pointers, so they are
    // gathered first: up to 16 in local storage, more on the heap.
    RValue* copies = argCount <= 16 ? small
                                    : static_cast<RValue*>(MemoryManager::Alloc(
                                          static_cast<uint64_t>(argCount) * sizeof(RValue), kTag, __LINE__, false));
    if (!copies) return result;
    // Plain byte copies that take no reference. The caller still owns the values, so the copies
    // are not released after the call.
    for (int i = 0; i < argCount; ++i) memcpy(&copies[i], args[i], sizeof(RValue));
    Release(result);
    BuiltinFunction* entry = &Function_Table[functionIndex];
    const char* savedName = CurrentBuiltinName;
    CurrentBuiltinName = entry->name;
    const bool zone = Profiler_Active;
    if (zone) Script_Host.Profiler_Push(0, functionIndex);
    if (entry->handler) entry->handler(result, self, other, argCount, copies);
    if (zone) Script_Host.Profiler_Pop();
    CurrentBuiltinName = savedName;
    if (copies != small) MemoryManager::Free(copies);
    return result;
}

RValue* Code_CallScript(CInstance* self, CInstance* other, RValue* result, int argCount, int scriptIndex,
                        RValue** args) {
    // The result is set to 0 first, so that is what the caller gets when the script does not exist
    // or has no compiled function.
    Release(result);
    RValue_SetReal(result, 0.0);
    CScript* script = Script_Data(scriptIndex);
    if (script && script->m_compiledEntry && script->m_compiledEntry->function)
        script->m_compiledEntry->function(self, other, result, argCount, args);
    return result;
}

RValue* Code_CallExtension(RValue* result, int argCount, int functionIndex, RValue** args) {
    if (argCount < 0) return result;
    RValue small[16];
    RValue* copies = argCount <= 16 ? small
                                    : static_cast<RValue*>(MemoryManager::Alloc(
                                          static_cast<uint64_t>(argCount) * sizeof(RValue), kTag, __LINE__, false));
    if (!copies) return result;
    // Unlike in Code_CallBuiltin these copies are made with CopyValue, so each one is released
    // again after the call.
    for (int i = 0; i < argCount; ++i) CopyValue(&copies[i], args[i]);
    Script_Host.Extension_Call(functionIndex - FUNCTION_EXTENSION_BASE, argCount, copies, result);
    for (int i = 0; i < argCount; ++i) Release(&copies[i]);
    if (copies != small) MemoryManager::Free(copies);
    return result;
}

// Sets self and other for the first pass and returns how many instances there are: 1 for a single
// target, n for a collection, 0 for none and -1 for special targets that cannot be used here. The
// saved pair and the null array are set before anything else, so WithIterator_End can follow any
// outcome.
int WithIterator_Start(WithIterator* iterator, CInstance** self, CInstance** other, int32_t target) {
    iterator->savedSelf = *self;
    iterator->savedOther = *other;
    iterator->base = nullptr;
    iterator->cursor = nullptr;
    if (target == -1 || target == -6) {
        *other = *self;
        return 1;
    }
    if (target == -2) {
        CInstance* s = *self;
        *self = *other;
        *other = s;
        return 1;
    }
    if (target >= INSTANCE_ID_BASE) {
        CInstance* instance = ActiveInstance(target);
        if (!instance) return 0;
        *other = *self;
        *self = instance;
        return 1;
    }
    if (target == -3 || target >= 0) {
        WithList_Clear();
        VM_WithCandidates(target, *self, *other, VisitCandidate);
        const int n = WithList_Count();
        if (n == 0) return 0;
        CInstance** array = static_cast<CInstance**>(
            MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(CInstance*), kTag, __LINE__, true));
        if (!array) {
            // Out of memory counts as nothing to visit: the shared list is emptied, and self and
            // other keep their values.
            WithList_Clear();
            return 0;
        }
        CInstance* last = nullptr;
        // WithIterator_Next steps the cursor down before reading, just as DoPopEnv does, and self
        // already holds the first instance.
        iterator->cursor = WithList_Drain(array, &last);
        iterator->base = array;
        *other = *self;
        *self = last;
        return n;
    }
    // Of the special targets, only -4, -5 and -7 get this far; they give -1. Anything lower gives
    // 0.
    if (target >= -7) return -1;
    return 0;
}

bool WithIterator_Next(WithIterator* iterator, CInstance** self) {
    // A single target has no array, so its block ends after one pass. With an array the loop is
    // over once the cursor has come down to base.
    if (!iterator->base || iterator->cursor <= iterator->base) return false;
    --iterator->cursor;
    CInstance* next = *iterator->cursor;
    if (!next) return false;
    *self = next;
    return true;
}

void WithIterator_End(WithIterator* iterator, CInstance** self, CInstance** other) {
    // The array belongs to the iterator and is freed here, also when the block was left early.
    // Clearing both pointers makes a later WithIterator_Next return false.
    MemoryManager::Free(iterator->base);
    iterator->base = nullptr;
    iterator->cursor = nullptr;
    *self = iterator->savedSelf;
    *other = iterator->savedOther;
}

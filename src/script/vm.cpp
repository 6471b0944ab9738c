// The interpreter's state, the stack pool, VM_Execute and the two dispatch
// loops.
#include "script/vm.h"

#include <cstring>

#include "runtime/runtime.h"
#include "foundation/bucket.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/code.h"
#include "script/coercion.h"
#include "script/collector.h"
#include "script/runtime_error.h"
#include "script/vm_internal.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/vm_buffer.h"

const uint8_t VM_OperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t VM_StackSize[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};

VMExec* VM_CurrentExec = nullptr;
int32_t VM_ArgCount = 0;
RValue* VM_Args = nullptr;
bool VM_IgnoreBadRefs = false;
VMPendingExceptionState VM_PendingException = {false, nullptr, {{0}, 0, VALUE_UNDEFINED}, nullptr};
VMDebugStepState VM_DebugStep = {-1, nullptr, -1, 0, false};
uintptr_t vmi::ChainStackFloor = 0;

const VMHandler VM_HandlerTable[32] = {
    DoPush,   DoPushLocal, DoPushGlobal,  DoPushBuiltin, DoPushImmediate, DoPop,    DoDup,    DoConv,
    DoMul,    DoDiv,       DoRem,         DoMod,         DoAdd,           DoSub,    DoAnd,    DoOr,
    DoXor,    DoNeg,       DoNot,         DoShl,         DoShr,           DoSet,    DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv,     DoPopEnv,      DoRet,           DoExit,   DoPopNull, DoPopNull,
};

bool VM_TraceOn() { return Run_ScriptTrace; }

namespace {

const char kTag[] = "Files/Code/VM_Exec";

constexpr int32_t kBlockBytes = 32768;
constexpr int32_t kStackBytes = 16384;
// The stack grows before the next instruction once less than this is left;
// no single instruction pushes more (dup and bound calls make room first).
constexpr int32_t kStackMargin = 1024;

// 32 KB blocks carved from 1 MB pages (31 blocks each); pages are never
// given back. Main thread only.
CBucket<kBlockBytes, 1024 * 1024, false> g_stackPool;
// The pool block the last execution that ended gave back, kept for the next
// one: most runs are short and one after another, and taking this one is a
// load and a store instead of the pool's free list and page search.
uint8_t* g_spareStack = nullptr;

// A kind word no value has: the run left its result untouched.
constexpr uint32_t kNoResult = 0xfffffff0u;

inline void SetGuard(VMExec* exec) { exec->stackGuard = exec->stackBlock + kStackMargin; }

void PushNumberZero(uint8_t*& sp) {
    RValue zero;
    RValue_SetReal(&zero, 0.0);
    sp -= 16;
    memcpy(sp, &zero, 16);
}

// Runs the step check of the debug loop; true when execution stops here.
bool DebugStepStops(VMExec* exec) {
    if (!Script_Host.Debug_IsConnected()) return false;
    bool stop = VM_DebugStep.breakRequest;
    if (!stop && VM_DebugStep.mode >= 0 && exec->source) {
        const uint32_t* entry = DebugInfo_FindEntry(exec->debugInfo, exec->pc);
        int32_t line = DebugInfo_GetLine(entry, exec->source, nullptr);
        int32_t depth = 0;
        for (VMExec* e = VM_CurrentExec; e; e = e->previous) depth += e->callDepth + 1;
        if (exec->source != VM_DebugStep.lastSource || line != VM_DebugStep.lastLine) {
            switch (VM_DebugStep.mode) {
                case 0:
                    stop = true;
                    break;
                case 1:
                    stop = depth <= VM_DebugStep.depth;
                    break;
                case 2:
                    stop = exec->source != VM_DebugStep.lastSource && depth <= VM_DebugStep.depth;
                    break;
                default:
                    break;
            }
        }
    }
    if (stop) {
        VM_DebugStep.breakRequest = false;
        VM_DebugStep.mode = -1;
    }
    return stop;
}

// Retires a locals object that this execution made.
void RetireLocals(VMExec* exec, bool keepSmallHash) {
    if (exec->locals && !exec->localsSupplied) VM_RetireLocals(exec->locals, keepSmallHash);
    exec->locals = nullptr;
}

// Acts on a pending exception after a handler: false when it belongs to
// another execution (this loop must end).
inline bool TakePendingException(uint8_t*& sp) {
    if (VM_CurrentExec != VM_PendingException.handler) return false;
    sp = VM_PendingException.sp - 16;
    memcpy(sp, &VM_PendingException.value, 16);
    RValue_SetUndefined(&VM_PendingException.value);
    VM_PendingException.pending = false;
    return true;
}

// The end of a loop: the result, the stack block and the locals. Inlined
// into both loops: it runs once per run.
__attribute__((always_inline)) inline void FinishRun(VMExec* exec, uint8_t* sp, RValue* result, int32_t savedArgCount, bool retire, bool keepSmallHash) {
    VM_ArgCount = savedArgCount;
    if (result && sp < exec->frameBase) memcpy(result, sp, 16);
    // The copies of the caller's arguments end 16 bytes below the top.
    RValue* owned = reinterpret_cast<RValue*>(exec->stackBlock + exec->stackTopOffset - 16) - exec->ownedArgs;
    for (int32_t i = 0; i < exec->ownedArgs; ++i) {
        if (RValue_KindNeedsRelease(owned[i].kind)) RValue_Free(&owned[i]);
    }
    // Try entries still open on the bottom record end with the execution.
    if (exec->frameBase) {
        VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
        while (VMTryEntry* entry = record->tryList) {
            record->tryList = entry->next;
            MemoryManager::Free(entry);
        }
    }
    // A block of the first size came from the pool (larger ones and grown
    // stacks are the memory manager's).
    if (exec->stackTopOffset == kStackBytes && !g_spareStack) {
        g_spareStack = exec->stackBlock;
    } else {
        VM_StackPool_Return(exec->stackBlock);
    }
    exec->stackBlock = nullptr;
    if (retire) RetireLocals(exec, keepSmallHash);
}

uint8_t* TakeStack() {
    if (uint8_t* spare = g_spareStack) {
        g_spareStack = nullptr;
        return spare;
    }
    return VM_StackPool_Take();
}

}  // namespace

// ------------------------------------------------------------------ stack pool

uint8_t* VM_StackPool_Take() { return static_cast<uint8_t*>(g_stackPool.Alloc(false)); }

void VM_StackPool_Return(uint8_t* block) {
    if (!block) return;
    if (!g_stackPool.Free(block)) MemoryManager::Free(block);
}

int32_t VM_StackPool_UsedCount() { return g_stackPool.UsedCount() - (g_spareStack ? 1 : 0); }

uint8_t* VM_GrowStack(VMExec* exec, uint8_t* sp) {
    const int32_t oldTop = exec->stackTopOffset;
    // Doubling keeps the copies of a deepening stack linear in all; a stack
    // past the largest any real game needs is a script that never stops.
    if (oldTop >= kMaxStackBytes) {
        VM_RuntimeError(exec, "stack overflow");
        return sp;
    }
    int64_t newSize = static_cast<int64_t>(oldTop) + (oldTop > kStackBytes ? oldTop : kStackBytes);
    if (newSize > kMaxStackBytes) newSize = kMaxStackBytes;
    const int64_t added = newSize - oldTop;
    uint8_t* grown = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(newSize), kTag, __LINE__, true));
    if (!grown) {
        VM_RuntimeError(exec, "Out of memory growing the stack");
        return sp;
    }
    uint8_t* old = exec->stackBlock;
    memcpy(grown + added, old, static_cast<size_t>(oldTop));
    // Everything in the old block moves up by the same distance; the offsets
    // from the stack top that records keep do not change.
    const uintptr_t from = reinterpret_cast<uintptr_t>(old);
    const uintptr_t to = reinterpret_cast<uintptr_t>(grown) + static_cast<uintptr_t>(added);
    auto move = [&](auto* pointer) {
        uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
        if (p < from || p > from + static_cast<uintptr_t>(oldTop)) return pointer;
        return reinterpret_cast<decltype(pointer)>(p - from + to);
    };
    sp = move(sp);
    exec->frameBase = move(exec->frameBase);
    exec->args = move(exec->args);
    VM_Args = move(VM_Args);
    if (VM_PendingException.pending && VM_PendingException.handler == exec)
        VM_PendingException.sp = move(VM_PendingException.sp);
    exec->stackBlock = grown;
    exec->stackTopOffset = static_cast<int32_t>(newSize);
    SetGuard(exec);
    VM_StackPool_Return(old);
    return sp;
}

// Locals objects that calls made and retired, kept with their slot arrays
// for the next call: a call then costs no allocation and no object-table
// traffic for its locals. Only objects that nothing but the interpreter
// knows go back here (plain, no properties by name, no prototype), and only
// while the collector is off, since the collector tracks every object it
// may have seen. Main thread only.
namespace {

// The class name every locals object made here points at: retiring one
// compares the pointer before the text.
const char kLocalsClass[] = "Locals";

constexpr int32_t kPooledLocals = 64;
constexpr int32_t kPooledSlotsMax = 256;
ZVObjectBase* g_localsPool[kPooledLocals];
int32_t g_localsPooled = 0;

}  // namespace

ZVObjectBase* VM_CreateLocals(int32_t n) {
    if (n < 0) n = 0;
    if (g_localsPooled > 0 && !Game_CollectorOn) {
        ZVObjectBase* locals = g_localsPool[g_localsPooled - 1];
        if (locals->m_slotCapacity >= n || n <= kPooledSlotsMax) {
            if (locals->m_slotCapacity < n) {
                void* grown = MemoryManager::ReAlloc(locals->m_slots, static_cast<uint64_t>(n) * sizeof(RValue), kTag,
                                                     __LINE__);
                if (!grown) return nullptr;
                locals->m_slots = static_cast<RValue*>(grown);
                for (int32_t i = locals->m_slotCapacity; i < n; ++i) {
                    locals->m_slots[i].i64 = 0;
                    locals->m_slots[i].flags = 0;
                    locals->m_slots[i].kind = VALUE_UNSET;
                }
                locals->m_slotCapacity = n;
            }
            --g_localsPooled;
            locals->m_slotCount = n;
            // It stays out of the object table: with the collector off (the
            // only time the pool is used) nothing but the collector reads
            // the table, and a collection then does nothing. Should the
            // collector come on while it is in use, an object outside the
            // table is one no sweep frees, and retiring it frees it then.
            return locals;
        }
    }
    ZVObjectBase* locals = ZVObjectBase_Alloc(static_cast<uint32_t>(n), VALUE_UNSET, true);
    if (locals) {
        locals->m_className = kLocalsClass;
        locals->m_outerScope = nullptr;
    }
    return locals;
}

void VM_RetireLocals(ZVObjectBase* locals, bool keepSmallHash) {
    if (!locals) return;
    if (g_localsPooled >= kPooledLocals || Game_CollectorOn || locals->m_objectKind != OBJECT_KIND_PLAIN ||
        locals->m_propertyHash || locals->m_prototype || locals->m_flags != OBJECT_FLAG_EXTENSIBLE ||
        locals->m_slotCapacity > kPooledSlotsMax || (locals->m_slotCapacity > 0 && !locals->m_slots) ||
        locals->m_pattern || locals->m_getOwnProperty || locals->m_deleteProperty || locals->m_defineOwnProperty ||
        (locals->m_className != kLocalsClass &&
         (!locals->m_className || strcmp(locals->m_className, kLocalsClass) != 0))) {
        ZVObjectBase_Free(locals, keepSmallHash);
        return;
    }
    // Every slot the array holds is left unset for the next call.
    for (int32_t i = 0; i < locals->m_slotCapacity; ++i) {
        RValue* slot = &locals->m_slots[i];
        if (RValue_KindNeedsRelease(slot->kind)) RValue_Free(slot);
        slot->i64 = 0;
        slot->flags = 0;
        slot->kind = VALUE_UNSET;
    }
    locals->m_outerScope = nullptr;
    if (locals->m_tableIndex >= 0) ZVObjectTable_Leave(locals);
    locals->m_tableIndex = -1;
    locals->m_generation = 0;
    g_localsPool[g_localsPooled++] = locals;
}

// ------------------------------------------------------------------ execution

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals,
                int argCount, RValue* args, ZVObjectBase* argumentsObject) {
    if (!code || !code->m_buffer || code->m_buffer->m_size <= 0) return;
    VMBuffer* buffer = code->m_buffer;
    if (VM_TraceOn()) MainConsole->Output("script = %s\n", code->m_name ? code->m_name : "");
    char reason[160];
    if (!code->m_ready && !Code_Predecode(code, reason, sizeof reason)) {
        ZVError("Unable to run code %s: %s", code->m_name ? code->m_name : "<unknown>", reason);
        return;
    }
    if (argCount < 0) argCount = 0;

    // Every field of the record is set here, once: a field added to VMExec
    // must be given its starting value below.
    static_assert(sizeof(VMExec) == 184, "every VMExec field is set by VM_Execute");
    VMExec exec;
    // The arguments, the bottom record and the margin must fit the first
    // 16 KB; a caller with very many arguments gets a larger block.
    const int64_t needed = 16 + 16 * static_cast<int64_t>(argCount) + static_cast<int64_t>(sizeof(VMCallRecord)) +
                           2 * kStackMargin;
    if (needed <= kStackBytes) {
        exec.stackBlock = TakeStack();
        exec.stackTopOffset = kStackBytes;
    } else {
        int64_t top = (needed + kStackBytes - 1) / kStackBytes * kStackBytes;
        exec.stackBlock = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(top), kTag, __LINE__, true));
        exec.stackTopOffset = static_cast<int32_t>(top);
    }
    if (!exec.stackBlock) {
        ZVError("Unable to allocate a stack for %s", code->m_name ? code->m_name : "<unknown>");
        return;
    }
    SetGuard(&exec);
    uint8_t* top = exec.stackBlock + exec.stackTopOffset;
    RValue* argBase = reinterpret_cast<RValue*>(top - 16 - 16 * static_cast<int64_t>(argCount));
    for (int i = 0; i < argCount; ++i) {
        argBase[i].i64 = args[i].i64;
        RValue_Copy(&argBase[i], &args[i]);
    }
    exec.ownedArgs = argCount;

    // Without arguments of its own the code sees the ones its caller set up
    // (a script run by index passes its arguments that way).
    const int32_t savedArgCount = VM_ArgCount;
    RValue* const savedArgs = VM_Args;
    if (argCount > 0 || args) {
        VM_ArgCount = argCount;
        VM_Args = argBase;
    }
    exec.args = VM_Args;
    exec.argCount = VM_ArgCount;

    // The bottom record is read only for what marks it as the bottom (no
    // buffer, no caller frame) and for its try entries.
    VMCallRecord* bottom = reinterpret_cast<VMCallRecord*>(reinterpret_cast<uint8_t*>(argBase) - sizeof(VMCallRecord));
    bottom->callerFrameOffset = -1;
    bottom->buffer = nullptr;
    bottom->tryList = nullptr;
    exec.frameBase = reinterpret_cast<uint8_t*>(bottom);

    exec.pc = code->m_startOffset;
    exec.index = 0;
    exec.callDepth = 0;
    exec.currentInstruction = 0;
    exec.code = buffer->m_data;
    exec.size = buffer->m_size;
    exec.buffer = buffer;
    exec.name = code->m_name;
    exec.debugInfo = code->m_debugInfo;
    exec.source = code->m_source;
    exec.self = self;
    exec.other = other;

    exec.next = nullptr;
    exec.previous = VM_CurrentExec;
    if (VM_CurrentExec) VM_CurrentExec->next = &exec;
    VM_CurrentExec = &exec;
    exec.run = buffer->m_run;
    exec.indexMap = buffer->m_indexMap;
    exec.offsets = buffer->m_offsets;

    // A debugger connects only between frames, so one that is not connected
    // now sees nothing of this run.
    const bool debugging = Script_Host.Debug_IsConnected();
    if (locals) {
        exec.locals = locals;
        exec.localsSupplied = 1;
    } else if (!buffer->m_usesLocals && !buffer->m_lendsLocals && !Game_CollectorOn && !debugging) {
        // No instruction of the code reaches a locals object, none is handed
        // to a function value, no debugger can list it and the collector does
        // not track it: a run of such code makes none.
        exec.locals = nullptr;
        exec.localsSupplied = 0;
    } else {
        int32_t limit = code->LocalsLimit();
        exec.locals = VM_CreateLocals(VM_LocalsToMake(buffer, limit > Variable_LocalCount ? limit : Variable_LocalCount));
        exec.localsSupplied = 0;
    }
    if (Game_CollectorOn && exec.locals) {
        GC_PushRoot(exec.locals);
        if (RValue* slot = (exec.locals->m_slots && exec.locals->m_slotCount > 0 ? &exec.locals->m_slots[0] : exec.locals->FindOrAllocSlot(0))) {
            if (RValue_KindNeedsRelease(slot->kind)) RValue_Free(slot);
            slot->obj = argumentsObject;
            slot->flags = 5;
            slot->kind = VALUE_OBJECT;
            if (argumentsObject) GC_WriteBarrier(exec.locals, argumentsObject);
        }
        GC_PopRoot();
    }

    // A run that an error stops may leave anything on top of its stack:
    // after an error a reference found there is not handed back (the result
    // is unset; the item is abandoned with the stack), since the handler
    // that failed may have released it already. Numbers are handed back.
    const bool occurredBefore = Error_Occurred;
    const bool shownBefore = Error_FatalShown;
    RValue handed;
    handed.kind = kNoResult;
    if (debugging) {
        VM_RunDebug(&exec, result ? &handed : nullptr, false);
    } else {
        VM_Run(&exec, result ? &handed : nullptr);
    }
    if (result && handed.kind != kNoResult) {
        const bool failed = (Error_Occurred && !occurredBefore) || (Error_FatalShown && !shownBefore);
        if (failed && RValue_KindNeedsRelease(handed.kind)) {
            RValue_SetUnset(result);
        } else {
            memcpy(result, &handed, sizeof handed);
        }
    }

    if (exec.previous) exec.previous->next = nullptr;
    VM_CurrentExec = exec.previous;
    // An exception nothing caught stopped every running execution; once the
    // outermost one has ended, code may run again.
    if (!exec.previous && VM_PendingException.pending && !VM_PendingException.handler)
        VM_PendingException.pending = false;
    VM_ArgCount = savedArgCount;
    VM_Args = savedArgs;
    ZVScratch_Reset();
    RetireLocals(&exec, false);
}

void VM_Run(VMExec* exec, RValue* result) {
    const int32_t savedArgCount = VM_ArgCount;
    VM_CurrentExec = exec;
    uint8_t* sp = exec->frameBase;
    // A run started from inside a hand-over chain (a builtin calling a
    // script) bounds its own chains from where it starts.
    const uintptr_t savedFloor = vmi::ChainStackFloor;
    vmi::ChainStackFloor = vmi::NativeStackPointer() - vmi::kChainStackBytes;
    for (;;) {
        // Instructions are found by index: the offset table gives where each
        // starts and where the next one does, so the loop never decodes a
        // length. A handler that jumps (or calls, or returns) sets the index
        // with the program counter; one that ends the run moves the program
        // counter to the end, which is also where the last instruction leads,
        // so one test after each handler finds every end.
        if (exec->pc < exec->size) {
            exec->index = exec->indexMap[exec->pc / 4];
            for (;;) {
                const int32_t index = exec->index;
                sp = vmi::RunInstruction(exec, index, exec->offsets[index], sp);
                if (__builtin_expect(VM_PendingException.pending, 0) && !TakePendingException(sp)) break;
                if (__builtin_expect(sp < exec->stackGuard, 0)) sp = VM_GrowStack(exec, sp);
                if (__builtin_expect(exec->pc >= exec->size, 0)) break;
            }
        }
        if (exec->callDepth <= 0) break;
        sp = VM_ReturnFromCall(exec);
        PushNumberZero(sp);
    }
    vmi::ChainStackFloor = savedFloor;
    FinishRun(exec, sp, result, savedArgCount, true, true);
}

void VM_RunDebug(VMExec* exec, RValue* result, bool retire) {
    const int32_t savedArgCount = VM_ArgCount;
    VM_CurrentExec = exec;
    uint8_t* sp = exec->frameBase;
    for (;;) {
        while (exec->pc < exec->size) {
            const int32_t pc = exec->pc;
            exec->currentInstruction = pc;
            const uint8_t* at = exec->code + pc;
            uint32_t word;
            memcpy(&word, at, 4);
            exec->pc = pc + 4;
            // A stop runs the instruction through the break handler, which
            // hands control to the debugger first.
            if (DebugStepStops(exec)) word = 0xff0f0000u;
            if (VM_HasOperand(word)) exec->pc += VM_OperandSize[VM_FirstType(word)];
            exec->index = exec->indexMap ? exec->indexMap[pc / 4] + 1 : 0;
            sp = VM_HandlerTable[VM_Slot(word)](word, sp, at + 4, exec);
            if (VM_PendingException.pending && !TakePendingException(sp)) goto end_of_code;
            if (sp < exec->stackGuard) sp = VM_GrowStack(exec, sp);
        }
    end_of_code:
        if (exec->callDepth <= 0) break;
        sp = VM_ReturnFromCall(exec);
        PushNumberZero(sp);
    }
    FinishRun(exec, sp, result, savedArgCount, retire, false);
}

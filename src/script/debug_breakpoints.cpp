// The breakpoint table, the words it writes into loaded bytecode, the step
// request and the break instruction's debugger stop.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "runtime/runtime.h"
#include "script/code.h"
#include "script/debug.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

bool Debug_BreakpointsDisabled = false;

namespace {

Breakpoint g_slots[DEBUG_BREAKPOINT_SLOTS];

void FreeSlot(Breakpoint* slot) {
    free(slot->condition);
    slot->condition = nullptr;
    slot->conditionLength = 0;
    slot->position = DEBUG_FREE_POSITION;
    slot->savedWord = 0;
}

CCode* CodeOfIndex(int64_t index) {
    if (index < 0) return nullptr;
    for (CCode* code = Code_ListHead; code; code = code->m_next)
        if (code->m_index == index && code->m_buffer) return code;
    return nullptr;
}

}  // namespace

uint64_t Debug_CodeBase(const CCode* code) {
    return code ? static_cast<uint64_t>(static_cast<uint32_t>(code->m_index)) << 32 : 0;
}

uint64_t Debug_CodePosition(const CCode* code, int32_t offset) {
    return Debug_CodeBase(code) + static_cast<uint32_t>(offset);
}

const uint8_t* Debug_CodeBytes(const CCode* code, int32_t* size) {
    *size = 0;
    if (!code || !code->m_buffer || !code->m_buffer->m_data || code->m_buffer->m_size <= 0) return nullptr;
    *size = code->m_buffer->m_size;
    return code->m_buffer->m_data;
}

namespace {

// The instruction word at offset of a code object's block, or null when no
// instruction starts there.
uint32_t* WordIn(CCode* code, uint32_t offset) {
    VMBuffer* buffer = code->m_buffer;
    if (!buffer->m_data || (offset & 3) != 0 || offset >= static_cast<uint32_t>(buffer->m_size)) return nullptr;
    // Only an instruction's first word may be replaced: the decoded offsets
    // say where instructions start (an operand word is never one).
    if (!buffer->IsDecoded() && !Code_Prepare(code)) return nullptr;
    if (!buffer->m_indexMap || !buffer->m_offsets) return nullptr;
    const int32_t index = buffer->m_indexMap[offset / 4];
    if (index < 0 || index >= buffer->m_instructionCount) return nullptr;
    if (static_cast<uint32_t>(buffer->m_offsets[index]) != offset) return nullptr;
    return reinterpret_cast<uint32_t*>(buffer->m_data + offset);
}

}  // namespace

uint32_t* Debug_PositionWord(uint64_t position) {
    CCode* code = CodeOfIndex(static_cast<int64_t>(position >> 32));
    return code ? WordIn(code, static_cast<uint32_t>(position)) : nullptr;
}

void Debug_InitBreakpoints() {
    for (Breakpoint& slot : g_slots) {
        slot.condition = nullptr;
        FreeSlot(&slot);
    }
}

void Debug_ClearBreakpoints() {
    for (Breakpoint& slot : g_slots) FreeSlot(&slot);
}

// The start-up step that empties the table.
void VM_ResetBreakpoints() { Debug_InitBreakpoints(); }

int32_t Debug_FindBreakpoint(uint64_t position) {
    // The free marker names no breakpoint (it would find every free slot).
    if (position == DEBUG_FREE_POSITION) return -1;
    for (int32_t i = 0; i < DEBUG_BREAKPOINT_USABLE; ++i)
        if (g_slots[i].position == position) return i;
    return -1;
}

bool Debug_AddBreakpoint(uint64_t position, int32_t conditionLength, uint8_t* condition) {
    uint32_t* word = position == DEBUG_FREE_POSITION ? nullptr : Debug_PositionWord(position);
    if (!word || Debug_FindBreakpoint(position) >= 0) {
        free(condition);
        return word != nullptr;
    }
    for (int32_t i = 0; i < DEBUG_BREAKPOINT_USABLE; ++i) {
        Breakpoint& slot = g_slots[i];
        if (slot.position != DEBUG_FREE_POSITION) continue;
        slot.position = position;
        slot.conditionLength = condition ? conditionLength : 0;
        slot.condition = condition;
        slot.savedWord = *word;
        return true;
    }
    free(condition);
    return true;
}

void Debug_RemoveBreakpoint(uint64_t position) {
    const int32_t slot = Debug_FindBreakpoint(position);
    if (slot >= 0) FreeSlot(&g_slots[slot]);
}

bool Debug_SetBreakpoint(uint64_t position, bool enable, int32_t conditionLength, uint8_t* condition) {
    if (enable) return Debug_AddBreakpoint(position, conditionLength, condition);
    free(condition);
    Debug_RemoveBreakpoint(position);
    return true;
}

namespace {

// Writes a word at every set slot's position (the saved word when word is 0).
// Positions are resolved afresh on every sweep, against one walk of the code
// list, so a code object that went since the breakpoint was set is never
// written to.
void Sweep(uint32_t word) {
    bool any = false;
    for (const Breakpoint& slot : g_slots) any |= slot.position != DEBUG_FREE_POSITION;
    if (!any) return;
    std::unordered_map<int64_t, CCode*> codes;
    for (CCode* code = Code_ListHead; code; code = code->m_next)
        if (code->m_buffer) codes.emplace(code->m_index, code);
    for (Breakpoint& slot : g_slots) {
        if (slot.position == DEBUG_FREE_POSITION) continue;
        auto it = codes.find(static_cast<int64_t>(slot.position >> 32));
        if (it == codes.end()) continue;
        if (uint32_t* at = WordIn(it->second, static_cast<uint32_t>(slot.position))) *at = word ? word : slot.savedWord;
    }
}

}  // namespace

void Debug_RestoreBreakpointWords() { Sweep(0); }

void Debug_ArmBreakpoints() {
    if (!Debug_BreakpointsDisabled) Sweep(DEBUG_BREAK_WORD);
}

const Breakpoint* Debug_BreakpointSlot(int32_t slot) {
    return slot >= 0 && slot < DEBUG_BREAKPOINT_SLOTS ? &g_slots[slot] : nullptr;
}

int32_t Debug_CallDepth() {
    int32_t depth = 0;
    for (VMExec* e = VM_CurrentExec; e; e = e->previous) depth += e->callDepth + 1;
    return depth;
}

int32_t Debug_CurrentLine(const VMExec* exec) {
    if (!exec || !exec->source) return -1;
    const uint32_t* entry = DebugInfo_FindEntry(exec->debugInfo, exec->pc);
    return DebugInfo_GetLine(entry, exec->source, nullptr);
}

void Debug_ClearStepReference() {
    VM_DebugStep.lastLine = -1;
    VM_DebugStep.lastSource = nullptr;
}

void Debug_RequestStep(int32_t mode) {
    VMExec* exec = VM_CurrentExec;
    if (exec) {
        VM_DebugStep.lastLine = Debug_CurrentLine(exec);
        VM_DebugStep.lastSource = exec->source;
        VM_DebugStep.depth = Debug_CallDepth();
    } else {
        VM_DebugStep.lastLine = -1;
        VM_DebugStep.lastSource = nullptr;
        VM_DebugStep.depth = 0;
    }
    VM_DebugStep.mode = mode;
}

uint8_t* Debug_BreakInstruction(uint8_t* sp, VMExec* exec) {
    const int32_t pc = exec->currentInstruction;
    // Outside layer mode, and for a slot without a condition, every hit stops.
    bool pause = true;
    if (Game_LayerEra) {
        for (int32_t i = 0; i < DEBUG_BREAKPOINT_USABLE; ++i) {
            const Breakpoint& slot = g_slots[i];
            if (slot.position == DEBUG_FREE_POSITION || !slot.condition) continue;
            uint32_t* word = Debug_PositionWord(slot.position);
            if (word != reinterpret_cast<const uint32_t*>(exec->code + pc)) continue;
            pause = Debug_ConditionHolds(slot.condition, slot.conditionLength);
            break;
        }
    }
    if (pause) Script_Host.Debug_NotifyStopped(1);
    Debug_RestoreBreakpointWords();
    if (pause) Script_Host.Debug_WaitWhilePaused();
    uint32_t real;
    memcpy(&real, exec->code + pc, 4);
    // The replaced word runs once, with its operand; only a debugger stop
    // itself (which cannot have been replaced) is not run again.
    if ((real >> 24) != 0xff || (real & 0xffff) != 0) {
        VMExec* saved = VM_CurrentExec;
        VM_CurrentExec = exec;
        exec->pc = pc + static_cast<int32_t>(VM_InstructionSize(real));
        exec->index = exec->indexMap ? exec->indexMap[pc / 4] + 1 : 0;
        sp = VM_HandlerTable[VM_Slot(real)](real, sp, exec->code + pc + 4, exec);
        VM_CurrentExec = saved;
    }
    Debug_ArmBreakpoints();
    return sp;
}

#include "script/vm_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "script/builtin_variables.h"
#include "script/function_table.h"
#include "script/script_object.h"
#include "script/vm_internal.h"
#include "script/code.h"

namespace {

const char kTag[] = "Files/Code/VMBuffer";

constexpr int32_t kIdBase = 100000;
constexpr int32_t kBuiltinIdLimit = 10000;

inline uint32_t WordAt(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// The reason a check failed, kept with the buffer.
struct Check {
    VMBuffer* buffer;
    int32_t offset;
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char reason[120];
        va_list args;
        va_start(args, format);
        vsnprintf(reason, sizeof reason, format, args);
        va_end(args);
        snprintf(buffer->m_failure, sizeof buffer->m_failure, "%s at offset %d", reason, offset);
        return false;
    }
};

// A variable id that goes through the accessors: a registered built-in
// variable, or a script variable.
bool CheckAccessorId(Check& check, int32_t id) {
    if (id >= kIdBase) return true;
    if (id >= 0 && id < kBuiltinIdLimit && id < Variable_BuiltInCount) return true;
    return check.Fail("variable id %d names no variable", id);
}

bool CheckLocalSlot(Check& check, const VMBuffer* buffer, int32_t id) {
    if (id < kIdBase) return check.Fail("local variable id %d names no slot", id);
    if (buffer->m_localsLimit >= 0 && id - kIdBase >= buffer->m_localsLimit)
        return check.Fail("local variable slot %d is beyond the %d locals of the code", id - kIdBase,
                          buffer->m_localsLimit);
    return true;
}

bool CheckGlobalSlot(Check& check, int32_t id) {
    if (id < kIdBase) return check.Fail("global variable id %d names no slot", id);
    if (Global_Object && Global_Object->m_slots && id - kIdBase >= Global_Object->m_slotCount)
        return check.Fail("global variable slot %d is beyond the %d globals", id - kIdBase,
                          Global_Object->m_slotCount);
    return true;
}

// A variable reference of the push and pop forms: what the scope decoding of
// those handlers will index with it.
bool CheckVariableForm(Check& check, const VMBuffer* buffer, uint32_t word, const uint8_t* operand, bool push) {
    if (!VM_HasOperand(word)) {
        // Without an operand the id is -1: only the scopes that take their
        // object (and key) from the stack, or push an unset value, use no id.
        int32_t scope = static_cast<int16_t>(word & 0xffff);
        if (scope == -9 || scope == -10 || (push && scope == -14)) return true;
        return check.Fail("variable form without a reference uses scope %d", scope);
    }
    uint32_t reference = WordAt(operand);
    int32_t id = static_cast<int32_t>(reference & 0x0fffffff);
    if (!(reference & 0x20000000u)) return CheckAccessorId(check, id);  // scope taken from the stack
    int32_t scope = static_cast<int16_t>(word & 0xffff);
    if (reference & 0x40000000u) scope += kIdBase;
    switch (scope) {
        case -7:
            return CheckLocalSlot(check, buffer, id);
        case -12:
            if (id < kIdBase) return check.Fail("local variable id %d names no slot", id);
            return true;
        case -5:
            return CheckGlobalSlot(check, id);
        case -4:
        case -9:
        case -10:
        case -13:
        case -14:
            return true;
        default:
            return CheckAccessorId(check, id);
    }
}

bool CheckBranch(Check& check, uint32_t word, int32_t pc, int32_t size, const uint8_t* starts) {
    int64_t target = VM_BranchTarget(word, pc);
    if (target < 0 || target > size || (target & 3) != 0 || (target < size && !starts[target / 4]))
        return check.Fail("branch target %lld is not an instruction of the code", static_cast<long long>(target));
    return true;
}

// Checks one instruction; starts marks the words where instructions begin.
bool CheckInstruction(Check& check, const VMBuffer* buffer, uint32_t word, int32_t pc, const uint8_t* starts) {
    const uint8_t* operand = buffer->m_data + pc + 4;
    const uint32_t type = VM_FirstType(word);
    switch (VM_Slot(word)) {
        case 0:  // push
            if (type == VMT_VAR) return CheckVariableForm(check, buffer, word, operand, true);
            if (type <= VMT_DSTRING && !VM_HasOperand(word)) return check.Fail("push without its constant");
            if (type == VMT_STRING) {
                int32_t index = static_cast<int32_t>(WordAt(operand));
                if (index < 0 || index >= String_Count)
                    return check.Fail("string index %d is beyond the %d strings", index, String_Count);
            }
            return true;
        case 1:
        case 2:
        case 3: {
            if (!VM_HasOperand(word) || VM_OperandSize[type] < 4)
                return check.Fail("variable push without its reference");
            int32_t id = static_cast<int32_t>(WordAt(operand) & 0x0fffffff);
            if (VM_Slot(word) == 1) return CheckLocalSlot(check, buffer, id);
            if (VM_Slot(word) == 2) return CheckGlobalSlot(check, id);
            return true;  // built-ins are checked against the registry when read
        }
        case 5:  // pop
            if (type == VMT_INT || type == VMT_VAR) return CheckVariableForm(check, buffer, word, operand, false);
            return true;
        case 22:
        case 23:
        case 24:
        case 26:
            return CheckBranch(check, word, pc, buffer->m_size, starts);
        case 27:  // popenv: the leaving form does not jump
            if (((word >> 16) & 0xff) == 0xf0) return true;
            return CheckBranch(check, word, pc, buffer->m_size, starts);
        case 25: {  // call
            int32_t argc = static_cast<int32_t>(word & 0xffff);
            if (argc > VM_MAX_CALL_ARGS) return check.Fail("call with %d arguments", argc);
            if (type != VMT_INT) return true;
            if (!VM_HasOperand(word)) return check.Fail("call without its function index");
            int32_t function = static_cast<int32_t>(WordAt(operand));
            if (function < 0) return check.Fail("function index %d", function);
            if (function < FUNCTION_SCRIPT_BASE && function >= Function_Count)
                return check.Fail("builtin %d is beyond the %d builtins", function, Function_Count);
            if (function == FUNCTION_SCRIPT_EXECUTE && argc < 1) return check.Fail("script_execute without a script");
            return true;
        }
        default:
            return true;
    }
}

// ------------------------------------------------------------ stack depth
//
// Every path from an entry is walked with the height of the value stack, in
// bytes: an instruction that would take more than its path has pushed would
// read (and free) memory below its frame. A with-block's record is opaque:
// the body counts its height above the record, and only popenv removes it.
// Where the height cannot be known before running (an effect that depends
// on a value, paths that meet with different heights) the rest of that path
// is left unchecked: only code that certainly underflows is refused.

using vmi::kItemBytes;  // bytes of an item of each type as the handlers move the stack pointer

enum FlowKind : uint8_t {
    FLOW_NEXT,       // on to the next instruction
    FLOW_END,        // the path ends (return, exit, a form that raises)
    FLOW_UNKNOWN,    // the effect depends on values: nothing after it is known
    FLOW_JUMP,       // to the target only
    FLOW_BRANCH,     // to the target and on
    FLOW_PUSHENV,    // opens a with-block, on and to the target
    FLOW_POPENV,     // ends or repeats a with-block
    FLOW_LEAVEENV,   // leaves a with-block early
};

struct StackEffect {
    FlowKind flow;
    int32_t need;   // bytes that must be on the stack (above any with-record)
    int32_t delta;  // bytes pushed less bytes popped
};

StackEffect Effect(FlowKind flow, int32_t need, int32_t delta) { return StackEffect{flow, need, delta}; }

// The arithmetic instructions. Their standard forms size the result from the
// declared operand types, as the handlers do.
enum ArithOp { AR_ADD, AR_SUB, AR_MUL, AR_DIV, AR_REM, AR_MOD, AR_AND, AR_OR, AR_XOR, AR_SHL, AR_SHR };

// The result type of a typed pair, -1 for a pair the handler refuses.
int ArithResultType(ArithOp op, uint32_t l, uint32_t r) {
    if (op != AR_ADD && op != AR_MUL) {
        if (l == VMT_STRING) l = VMT_DOUBLE;
        if (r == VMT_STRING) r = VMT_DOUBLE;
    }
    auto numeric = [](uint32_t t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; };
    if (numeric(l) && numeric(r)) {
        if (l == VMT_DOUBLE || r == VMT_DOUBLE) return op == AR_REM && l == VMT_DOUBLE && r == VMT_LONG ? VMT_LONG : VMT_DOUBLE;
        return l == VMT_INT && r == VMT_INT ? VMT_INT : VMT_LONG;
    }
    switch (op) {
        case AR_ADD:
            if (r == VMT_STRING && numeric(l)) return static_cast<int>(l);
            if (l == VMT_STRING && r == VMT_STRING) return VMT_STRING;
            return -1;
        case AR_MUL:
            if (r == VMT_STRING && (l == VMT_DOUBLE || l == VMT_INT)) return VMT_STRING;
            return -1;
        case AR_AND:
        case AR_OR:
            if (l == VMT_BOOL && r == VMT_BOOL) return VMT_BOOL;
            if ((l == VMT_DOUBLE && r == VMT_BOOL) || (l == VMT_BOOL && r == VMT_DOUBLE)) return VMT_DOUBLE;
            return -1;
        case AR_XOR:
            if (l == VMT_BOOL && r == VMT_BOOL) return VMT_BOOL;
            return -1;
        default:
            return -1;
    }
}

bool ArithAccepts(ArithOp op, uint32_t t) {
    if (t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG || t == VMT_STRING || t == VMT_VAR) return true;
    return t == VMT_BOOL && (op == AR_AND || op == AR_OR);
}

StackEffect ArithEffect(ArithOp op, uint32_t word) {
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    const int32_t operands = kItemBytes[rt] + kItemBytes[lt];
    const uint32_t mode = (word >> 8) & 0xf;
    bool alternative;
    switch (op) {
        case AR_ADD: alternative = mode == 1 || mode == 2; break;
        case AR_SUB:
        case AR_MUL:
        case AR_DIV:
        case AR_MOD: alternative = mode == 1; break;
        case AR_REM: alternative = false; break;
        default: alternative = mode != 0; break;
    }
    if (alternative) return Effect(FLOW_NEXT, operands, 16 - operands);
    if ((lt == VMT_VAR && ArithAccepts(op, rt)) || (rt == VMT_VAR && ArithAccepts(op, lt)))
        return Effect(FLOW_NEXT, operands, 16 - operands);
    const int type = ArithResultType(op, lt, rt);
    if (type < 0) return Effect(FLOW_END, operands, 0);  // a run-time error
    const int32_t result = type == VMT_INT || type == VMT_BOOL ? 4 : 8;
    return Effect(FLOW_NEXT, operands, result - operands);
}

StackEffect UnaryEffect(bool negate, uint32_t word) {
    const uint32_t type = VM_FirstType(word);
    const uint32_t mode = (word >> 8) & 0xf;
    const int32_t item = kItemBytes[type];
    if (mode == 1 || mode == 2) return Effect(FLOW_NEXT, item, (!negate && mode == 1 ? 4 : 16) - item);
    if (type == VMT_STRING) return Effect(FLOW_NEXT, 8, 8);  // the parsed real replaces it as a variable
    return Effect(FLOW_NEXT, item, 0);
}

// The variable forms of push and pop: the index and scope they take from the
// stack, and the object (and key) that the object scopes take below those.
// False when the scope itself comes from the stack: what lies below it then
// depends on its value.
bool ReferenceBytes(uint32_t word, const uint8_t* operand, int32_t* bytes, int32_t* scope) {
    *bytes = 0;
    *scope = static_cast<int16_t>(word & 0xffff);
    if (VM_HasOperand(word)) {
        const uint32_t reference = WordAt(operand);
        if (!(reference & 0x80000000u)) *bytes += 4;
        if (!(reference & 0x20000000u)) return false;
        if (reference & 0x40000000u) *scope += kIdBase;
    }
    if (*scope == -10) *bytes += 32;
    if (*scope == -9) *bytes += 16;
    return true;
}

StackEffect PopEffect(uint32_t word, const uint8_t* operand) {
    const uint32_t first = VM_FirstType(word);
    const uint32_t second = VM_SecondType(word);
    if (first == VMT_IMM) {
        // Swap form: the top two items of the second type change places, then
        // the stack moves by the count in bits 8-15.
        const int32_t itemSize = second <= VMT_STRING ? VM_StackSize[second] : 0;
        const int32_t swapped = itemSize > 0 && 4 * static_cast<int8_t>(word & 0xff) == itemSize ? 2 * itemSize : 0;
        const int32_t moved = 4 * static_cast<int8_t>((word >> 8) & 0xff);
        return Effect(FLOW_NEXT, swapped > moved ? swapped : moved, -moved);
    }
    if (first != VMT_INT && first != VMT_VAR) return Effect(FLOW_END, 0, 0);
    int32_t value = 0;
    if (first == VMT_VAR && (second == VMT_DELETE || second == VMT_UNSET)) {
        // no value is taken
    } else if (second <= VMT_STRING && second != VMT_FLOAT) {
        value = kItemBytes[second];
    } else {
        return Effect(FLOW_END, 0, 0);  // a run-time error
    }
    int32_t reference = 0;
    int32_t scope = 0;
    if (!VM_HasOperand(word)) {
        scope = static_cast<int16_t>(word & 0xffff);
    } else {
        const uint32_t bits = WordAt(operand);
        if (!(bits & 0x80000000u)) reference += 4;
        if (!(bits & 0x20000000u)) {
            // The scope is a value on the stack; for an integer pop that is
            // all it takes, for a variable pop an object scope takes more.
            if (first == VMT_VAR) return Effect(FLOW_UNKNOWN, reference + 4 + value, 0);
            return Effect(FLOW_NEXT, value + reference + 4, -(value + reference + 4));
        }
        scope = static_cast<int16_t>(word & 0xffff);
        if (bits & 0x40000000u) scope += kIdBase;
    }
    if (first == VMT_VAR) {
        if (scope == -10) reference += 32;
        if (scope == -9) reference += 16;
    }
    const int32_t popped = value + reference;
    int32_t pushed = 0;
    if (first == VMT_VAR && second == VMT_DELETE) {
        // A delete leaves its answer for some scopes (through a property
        // too); for -12 whether it does depends on the variable.
        if (scope == -12) return Effect(FLOW_UNKNOWN, popped, 0);
        if (scope == -7 || scope == -9 || scope == -10 || scope == -11 || scope == -13) pushed = 16;
    }
    return Effect(FLOW_NEXT, popped, pushed - popped);
}

StackEffect EffectOf(uint32_t word, const uint8_t* operand) {
    const uint32_t type = VM_FirstType(word);
    switch (VM_Slot(word)) {
        case 0:  // push
            switch (type) {
                case VMT_DOUBLE:
                case VMT_LONG:
                case VMT_STRING:
                case VMT_DSTRING: return Effect(FLOW_NEXT, 0, 8);
                case VMT_FLOAT:
                case VMT_INT:
                case VMT_BOOL:
                case VMT_IMM: return Effect(FLOW_NEXT, 0, 4);
                case VMT_VAR: {
                    int32_t bytes, scope;
                    if (!ReferenceBytes(word, operand, &bytes, &scope)) return Effect(FLOW_UNKNOWN, bytes + 4, 0);
                    return Effect(FLOW_NEXT, bytes, 16 - bytes);
                }
                default: return Effect(FLOW_NEXT, 0, 0);
            }
        case 1:
        case 2:
        case 3: return Effect(FLOW_NEXT, 0, 16);
        case 4: return Effect(FLOW_NEXT, 0, 4);
        case 5: return PopEffect(word, operand);
        case 6: {  // dup
            if ((word >> 8) & 0xff) {
                if (type != VMT_VAR) return Effect(FLOW_NEXT, 0, 0);
                return Effect(FLOW_NEXT, 16 * static_cast<int32_t>(((word >> 4) & 0xf) + (word & 0xf)), 0);
            }
            const int32_t bytes = (static_cast<int32_t>(word & 0xff) + 1) * kItemBytes[type];
            return Effect(FLOW_NEXT, bytes, bytes);
        }
        case 7: {  // conv
            const uint32_t mode = (word >> 8) & 0xf;
            const int32_t source = kItemBytes[type];
            if (mode & 1) return Effect(FLOW_NEXT, source, 4 - source);
            if ((mode & 3) == 2) return Effect(FLOW_NEXT, source, 16 - source);
            const uint32_t target = VM_SecondType(word);
            const int32_t targetBytes = target <= VMT_STRING ? (target == VMT_VAR ? 16 : VM_StackSize[target]) : 0;
            return Effect(FLOW_NEXT, source, targetBytes - source);
        }
        case 8: return ArithEffect(AR_MUL, word);
        case 9: return ArithEffect(AR_DIV, word);
        case 10: return ArithEffect(AR_REM, word);
        case 11: return ArithEffect(AR_MOD, word);
        case 12: return ArithEffect(AR_ADD, word);
        case 13: return ArithEffect(AR_SUB, word);
        case 14: return ArithEffect(AR_AND, word);
        case 15: return ArithEffect(AR_OR, word);
        case 16: return ArithEffect(AR_XOR, word);
        case 17: return UnaryEffect(true, word);
        case 18: return UnaryEffect(false, word);
        case 19: return ArithEffect(AR_SHL, word);
        case 20: return ArithEffect(AR_SHR, word);
        case 21: {  // comparison: a boolean in place of both items
            const int32_t operands = kItemBytes[type] + kItemBytes[VM_SecondType(word)];
            return Effect(FLOW_NEXT, operands, 4 - operands);
        }
        case 22: return Effect(FLOW_JUMP, 0, 0);
        case 23:
        case 24: return Effect(FLOW_BRANCH, 4, -4);
        case 25: {  // call: the result in place of the arguments (and of the function and this-value)
            const int32_t args = 16 * static_cast<int32_t>(word & 0xffff);
            if (type == VMT_INT) return Effect(FLOW_NEXT, args, 16 - args);
            if (type == VMT_VAR) return Effect(FLOW_NEXT, args + 32, 16 - args - 32);
            return Effect(FLOW_END, 0, 0);
        }
        case 26: {  // pushenv: the target (or object) makes way for the record
            const int32_t target = (word & 0x00800000u) ? 16 : 4;
            return Effect(FLOW_PUSHENV, target, -target);
        }
        case 27: return Effect(((word >> 16) & 0xff) == 0xf0 ? FLOW_LEAVEENV : FLOW_POPENV, 0, 0);
        case 28: {  // ret: the value returned to a calling script
            int32_t size = 0;
            if (type == VMT_DOUBLE || type == VMT_LONG || type == VMT_STRING) size = 8;
            if (type == VMT_FLOAT || type == VMT_INT || type == VMT_BOOL) size = 4;
            if (type == VMT_VAR) size = 16;
            return Effect(FLOW_END, size, 0);
        }
        case 29: return Effect(FLOW_END, 0, 0);
        default:  // popz, and the break forms (chkindex reads the index in place)
            if ((word >> 24) == 0xff) return Effect(FLOW_NEXT, (word & 0xffff) == 0xffff ? 4 : 0, 0);
            return Effect(FLOW_NEXT, kItemBytes[type], -kItemBytes[type]);
    }
}

// The smallest with-record: what popenv reads even of a single form.
constexpr int32_t kWithRecordBytes = 24;
// Heights past this are left unchecked rather than risk overflow.
constexpr int32_t kHeightLimit = 1 << 28;

constexpr int32_t kUnvisited = -1;
constexpr int32_t kUnknown = -2;

// The stack-depth walk over a decoded buffer; false with the reason kept.
class DepthCheck {
public:
    DepthCheck(VMBuffer* buffer, Check& check) : m_buffer(buffer), m_check(check) {}
    ~DepthCheck() {
        MemoryManager::Free(m_height);
        MemoryManager::Free(m_level);
        MemoryManager::Free(m_outerHeight);
        MemoryManager::Free(m_outerLevel);
        MemoryManager::Free(m_work);
    }

    bool Run() {
        const int32_t n = m_buffer->m_instructionCount;
        if (n <= 0) return true;
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(int32_t);
        m_height = static_cast<int32_t*>(MemoryManager::Alloc(bytes, kTag, __LINE__, false));
        m_level = static_cast<int32_t*>(MemoryManager::Alloc(bytes, kTag, __LINE__, false));
        m_outerHeight = static_cast<int32_t*>(MemoryManager::Alloc(bytes, kTag, __LINE__, false));
        m_outerLevel = static_cast<int32_t*>(MemoryManager::Alloc(bytes, kTag, __LINE__, false));
        // An instruction waits at most twice: once known, once unknown.
        m_work = static_cast<int32_t*>(MemoryManager::Alloc(2 * bytes, kTag, __LINE__, false));
        if (!m_height || !m_level || !m_outerHeight || !m_outerLevel || !m_work) {
            m_check.offset = 0;
            return m_check.Fail("no memory for the decoded code");
        }
        for (int32_t i = 0; i < n; ++i) {
            m_height[i] = kUnvisited;
            m_level[i] = -1;
        }
        Reach(0, 0, -1);
        const int32_t entry = m_buffer->m_entryOffset;
        if (entry > 0 && entry < m_buffer->m_size && (entry & 3) == 0) {
            const int32_t index = m_buffer->m_indexMap[entry / 4];
            if (m_buffer->m_offsets[index] == entry) Reach(index, 0, -1);
        }
        while (m_pending > 0) Step(m_work[--m_pending]);
        // Only the final heights count: a path first seen with one height
        // may meet another later and become unknown.
        for (int32_t i = 0; i < n; ++i) {
            if (m_height[i] < 0) continue;
            if (!Holds(i)) return false;
        }
        return true;
    }

private:
    StackEffect EffectAt(int32_t index) const {
        const int32_t pc = m_buffer->m_offsets[index];
        const uint32_t word = WordAt(m_buffer->m_data + pc);
        const uint8_t* operand = m_buffer->m_data + pc + 4;
        StackEffect e = EffectOf(word, operand);
        // A try block's catch and finally code is entered by a throw, with
        // the thrown value as the only item: a stack no walk of the code can
        // follow, so nothing after the hook is checked.
        if (VM_Slot(word) == 25 && VM_FirstType(word) == VMT_INT) {
            const int32_t function = static_cast<int32_t>(WordAt(operand));
            if (function >= 0 && function < Function_Count && Function_Table &&
                strcmp(Function_Table[function].name, "@@try_hook@@") == 0)
                e.flow = FLOW_UNKNOWN;
        }
        return e;
    }

    int32_t TargetIndex(int32_t index) const {
        const int32_t pc = m_buffer->m_offsets[index];
        const int64_t target = VM_BranchTarget(WordAt(m_buffer->m_data + pc), pc);
        return target >= m_buffer->m_size ? -1 : m_buffer->m_indexMap[target / 4];
    }

    // Joins a path into an instruction (-1: the end of the code).
    void Reach(int32_t index, int32_t height, int32_t level) {
        if (index < 0 || index >= m_buffer->m_instructionCount) return;
        if (height != kUnknown && (height < 0 || height > kHeightLimit)) height = kUnknown;
        int32_t& known = m_height[index];
        if (known == kUnknown) return;
        if (known == kUnvisited) {
            known = height;
            m_level[index] = level;
        } else if (height == kUnknown || known != height || m_level[index] != level) {
            known = kUnknown;  // paths meet with different stacks
        } else {
            return;
        }
        m_work[m_pending++] = index;
    }

    void Step(int32_t index) {
        const StackEffect e = EffectAt(index);
        const int32_t next = index + 1;
        const int32_t height = m_height[index];
        const int32_t level = m_level[index];
        if (height == kUnknown) {
            // Everything this instruction leads to is unknown as well.
            switch (e.flow) {
                case FLOW_END: return;
                case FLOW_JUMP: Reach(TargetIndex(index), kUnknown, -1); return;
                case FLOW_BRANCH:
                case FLOW_PUSHENV:
                case FLOW_POPENV: Reach(TargetIndex(index), kUnknown, -1); Reach(next, kUnknown, -1); return;
                default: Reach(next, kUnknown, -1); return;
            }
        }
        if (e.need > height) return;  // refused below; nothing to follow
        const int32_t after = height + e.delta;
        switch (e.flow) {
            case FLOW_NEXT: Reach(next, after, level); return;
            case FLOW_END: return;
            case FLOW_UNKNOWN: Reach(next, kUnknown, -1); return;
            case FLOW_JUMP: Reach(TargetIndex(index), after, level); return;
            case FLOW_BRANCH:
                Reach(TargetIndex(index), after, level);
                Reach(next, after, level);
                return;
            case FLOW_PUSHENV:
                // The block is named by its pushenv; it remembers the stack
                // it was opened over.
                m_outerHeight[index] = after;
                m_outerLevel[index] = level;
                Reach(next, 0, index);
                Reach(TargetIndex(index), 0, index);
                return;
            case FLOW_POPENV:
            case FLOW_LEAVEENV:
                if (level < 0 || height != 0) {
                    // Not at a record this walk knows of.
                    if (e.flow == FLOW_POPENV) Reach(TargetIndex(index), kUnknown, -1);
                    Reach(next, kUnknown, -1);
                    return;
                }
                if (e.flow == FLOW_POPENV) Reach(TargetIndex(index), 0, level);
                Reach(next, m_outerHeight[level], m_outerLevel[level]);
                return;
        }
    }

    // The check of one instruction reached with a known height.
    bool Holds(int32_t index) {
        const StackEffect e = EffectAt(index);
        const int32_t height = m_height[index];
        m_check.offset = m_buffer->m_offsets[index];
        if ((e.flow == FLOW_POPENV || e.flow == FLOW_LEAVEENV) && m_level[index] < 0 && height < kWithRecordBytes)
            return m_check.Fail("stack underflow: popenv outside a with-block with %d slots on the stack", height / 4);
        if (e.need <= height) return true;
        if (m_level[index] >= 0)
            return m_check.Fail("stack underflow: the instruction takes %d slots from the %d above its with-record",
                                e.need / 4, height / 4);
        return m_check.Fail("stack underflow: the instruction takes %d slots from a stack of %d", e.need / 4,
                            height / 4);
    }

    VMBuffer* m_buffer;
    Check& m_check;
    int32_t* m_height = nullptr;       // bytes above the frame or the innermost record
    int32_t* m_level = nullptr;        // the pushenv of the innermost with-block, or -1
    int32_t* m_outerHeight = nullptr;  // by pushenv: the height its block was opened over
    int32_t* m_outerLevel = nullptr;   // by pushenv: the block around it
    int32_t* m_work = nullptr;
    int32_t m_pending = 0;
};

// How many local slots an instruction that touches the locals needs its
// locals object to have: one past the slot it names, 0 for none, or -1 when
// it can name any (its scope comes from the stack).
int32_t LocalSlotsNamed(uint32_t word, const uint8_t* operand) {
    auto past = [](uint32_t reference) {
        const int32_t id = static_cast<int32_t>(reference & 0x0fffffff);
        return id >= kIdBase ? id - kIdBase + 1 : 0;
    };
    if (VM_Slot(word) == 1) return past(WordAt(operand));  // pushloc
    if (!VM_HasOperand(word)) return 0;                     // id -1 names no slot
    const uint32_t reference = WordAt(operand);
    if (!(reference & 0x20000000u)) return -1;
    const int32_t scope = static_cast<int16_t>(word & 0xffff);
    if (reference & 0x40000000u) return 0;
    return scope == -7 || scope == -8 || scope == -12 ? past(reference) : 0;
}

// Whether an instruction may read or write the locals object of its run (or
// climb its scope chain). Errs towards yes: any scope it cannot see in the
// code itself counts.
bool TouchesLocals(uint32_t word, const uint8_t* operand) {
    const uint32_t slot = VM_Slot(word);
    const uint32_t type = VM_FirstType(word);
    if (slot == 1) return true;  // pushloc
    const bool variableForm = (slot == 0 && type == VMT_VAR) || (slot == 5 && (type == VMT_INT || type == VMT_VAR));
    if (!variableForm) return false;
    if (!VM_HasOperand(word)) {
        const int32_t scope = static_cast<int16_t>(word & 0xffff);
        return !(scope == -9 || scope == -10 || scope == -14);
    }
    const uint32_t reference = WordAt(operand);
    if (!(reference & 0x20000000u)) return true;  // scope taken from the stack
    int32_t scope = static_cast<int16_t>(word & 0xffff);
    if (reference & 0x40000000u) scope += kIdBase;
    if (scope >= 0) return false;
    switch (scope) {
        case -1:
        case -2:
        case -3:
        case -4:
        case -5:
        case -6:
        case -9:
        case -10:
        case -11:
        case -14:
            return false;
        case -13:  // only an outer function's arguments go through the scope chain
            return ((static_cast<int32_t>(reference & 0x0fffffff) >> 8) & 0xff) != 0;
        default:
            return true;
    }
}

// Whether a call instruction may hand the running frame's locals object to
// something besides the code's own instructions: the builtin that makes a
// function value from a script keeps them as the function's scope. A call of
// a value, or of a builtin the table does not hold yet, counts as may.
bool CallLendsLocals(uint32_t word, const uint8_t* operand) {
    if (VM_Slot(word) != 25) return false;
    if (VM_FirstType(word) != VMT_INT) return true;
    const int32_t function = static_cast<int32_t>(WordAt(operand));
    if (function >= FUNCTION_SCRIPT_BASE) return false;  // scripts and extensions get locals of their own
    if (function < 0 || function >= Function_Count || !Function_Table) return true;
    return strcmp(Function_Table[function].name, "@@script_ref@@") == 0;
}

VMHandler HandlerFor(uint32_t word, const uint8_t* operand) {
    const uint32_t slot = VM_Slot(word);
    if (slot == 5 && VM_HasOperand(word) && (word & 0xffffff) == 0x55fff9) return DoPopLocal;
    if (slot == 7 && ((word >> 16) & 0xff) == 0x52 && (word & 0xf00) == 0) return DoConvIntToVar;
    if (slot == 25 && VM_FirstType(word) == VMT_INT) {
        int32_t function = static_cast<int32_t>(WordAt(operand));
        if (function < FUNCTION_SCRIPT_BASE) return VM_CallBuiltin;
        if (function <= FUNCTION_EXTENSION_BASE && function != FUNCTION_SCRIPT_EXECUTE) return VM_CallScript;
        return DoCall;
    }
    return VM_HandlerTable[slot];
}

// Marks, per word, where a jump of the code (or an entry) may land.
void MarkTargets(const VMBuffer* buffer, uint8_t* isTarget) {
    for (int32_t i = 0; i < buffer->m_instructionCount; ++i) {
        const int32_t pc = buffer->m_offsets[i];
        const uint32_t word = WordAt(buffer->m_data + pc);
        const uint32_t slot = VM_Slot(word);
        const bool jumps = (slot >= 22 && slot <= 24) || slot == 26 || (slot == 27 && ((word >> 16) & 0xff) != 0xf0);
        if (!jumps) continue;
        const int64_t target = VM_BranchTarget(word, pc);
        if (target >= 0 && target < buffer->m_size) isTarget[target / 4] = 1;
    }
    const int32_t entry = buffer->m_entryOffset;
    if (entry > 0 && entry < buffer->m_size && (entry & 3) == 0) isTarget[entry / 4] = 1;
}

// Gives the first instruction of each fusable run its fused handler.
void Fuse(VMBuffer* buffer) {
    const uint64_t words = static_cast<uint64_t>(buffer->m_size / 4) + 1;
    uint8_t* isTarget = static_cast<uint8_t*>(MemoryManager::Alloc(words, kTag, __LINE__, true));
    if (!isTarget) return;  // the plain decoding runs the same program
    MarkTargets(buffer, isTarget);
    for (int32_t i = 0; i < buffer->m_instructionCount; ++i) {
        int32_t loopTop = 0;
        if (VMHandler fused = VM_FusedHandler(buffer, i, isTarget, &loopTop)) buffer->m_handlers[i] = fused;
        buffer->m_run[buffer->m_offsets[i] / 4].loopTop = loopTop;
    }
    MemoryManager::Free(isTarget);
}

int g_fusion = -1;  // -1 until the environment is read

}  // namespace

bool VM_FusionEnabled() {
    if (g_fusion < 0) {
        const char* setting = getenv("ZV_VM_FUSION");
        g_fusion = setting && strcmp(setting, "0") == 0 ? 0 : 1;
    }
    return g_fusion != 0;
}

void VM_SetFusion(bool on) { g_fusion = on ? 1 : 0; }

VMBuffer::VMBuffer(uint8_t* data, int32_t size)
    : m_size(size < 0 ? 0 : size),
      m_data(data),
      m_handlers(nullptr),
      m_run(nullptr),
      m_indexMap(nullptr),
      m_offsets(nullptr),
      m_instructionCount(0),
      m_localsLimit(-1),
      m_entryOffset(0),
      m_usesLocals(true),
      m_lendsLocals(true),
      m_localsNeeded(-1),
      m_ownsData(false),
      m_failed(false) {
    m_failure[0] = '\0';
}

VMBuffer::~VMBuffer() {
    MemoryManager::Free(m_handlers);
    MemoryManager::Free(m_run);
    MemoryManager::Free(m_indexMap);
    MemoryManager::Free(m_offsets);
    if (m_ownsData) MemoryManager::Free(m_data);
}

bool VMBuffer::Predecode(char* error, size_t errorSize) {
    if (m_handlers) return true;
    if (!m_failed) {
        m_failed = true;
        Check check{this, 0};
        const int32_t wordCount = m_size / 4;
        // Walk once to find where instructions start and to count them.
        uint8_t* starts = static_cast<uint8_t*>(
            MemoryManager::Alloc(static_cast<uint64_t>(wordCount) + 1, kTag, __LINE__, true));
        bool ok = starts != nullptr;
        int32_t count = 0;
        int32_t pc = 0;
        if (ok && (m_size & 3) != 0) ok = check.Fail("code length %d is not a whole number of words", m_size);
        while (ok && pc < m_size) {
            check.offset = pc;
            uint32_t length = VM_InstructionSize(WordAt(m_data + pc));
            if (static_cast<int64_t>(pc) + length > m_size) {
                ok = check.Fail("instruction runs past the end of the code");
                break;
            }
            starts[pc / 4] = 1;
            pc += static_cast<int32_t>(length);
            ++count;
        }
        // Check every instruction now that every target is known.
        for (pc = 0; ok && pc < m_size; pc += static_cast<int32_t>(VM_InstructionSize(WordAt(m_data + pc)))) {
            check.offset = pc;
            ok = CheckInstruction(check, this, WordAt(m_data + pc), pc, starts);
        }
        MemoryManager::Free(starts);
        if (ok) {
            m_handlers = static_cast<VMHandler*>(
                MemoryManager::Alloc((static_cast<uint64_t>(count) + 1) * sizeof(VMHandler), kTag, __LINE__, true));
            m_run = static_cast<VMRunEntry*>(
                MemoryManager::Alloc((static_cast<uint64_t>(wordCount) + 1) * sizeof(VMRunEntry), kTag, __LINE__, true));
            m_indexMap = static_cast<int32_t*>(
                MemoryManager::Alloc((static_cast<uint64_t>(wordCount) + 1) * sizeof(int32_t), kTag, __LINE__, true));
            m_offsets = static_cast<int32_t*>(
                MemoryManager::Alloc((static_cast<uint64_t>(count) + 1) * sizeof(int32_t), kTag, __LINE__, true));
            if (!m_handlers || !m_run || !m_indexMap || !m_offsets) {
                MemoryManager::Free(m_handlers);
                MemoryManager::Free(m_run);
                m_run = nullptr;
                MemoryManager::Free(m_indexMap);
                MemoryManager::Free(m_offsets);
                m_handlers = nullptr;
                m_indexMap = nullptr;
                m_offsets = nullptr;
                check.offset = 0;
                check.Fail("no memory for the decoded code");
            } else {
                int32_t i = 0;
                bool usesLocals = false;
                bool lendsLocals = false;
                // Slot 0 holds the arguments object of a collector game's call.
                int32_t needed = 1;
                for (pc = 0; pc < m_size; ++i) {
                    uint32_t word = WordAt(m_data + pc);
                    m_indexMap[pc / 4] = i;
                    m_offsets[i] = pc;
                    m_handlers[i] = HandlerFor(word, m_data + pc + 4);
                    if (CallLendsLocals(word, m_data + pc + 4)) lendsLocals = true;
                    if (TouchesLocals(word, m_data + pc + 4)) {
                        usesLocals = true;
                        const int32_t named = LocalSlotsNamed(word, m_data + pc + 4);
                        if (named < 0 || needed < 0) {
                            needed = -1;
                        } else if (named > needed) {
                            needed = named;
                        }
                    }
                    pc += static_cast<int32_t>(VM_InstructionSize(word));
                }
                // Only the code's own instructions reach the locals object it
                // gets, so it is made with the slots they name, not with all
                // the game declares; code that can name any slot gets them all.
                if (needed < 0 || m_localsLimit < 0) {
                    m_localsNeeded = m_localsLimit;
                } else {
                    m_localsNeeded = needed < m_localsLimit ? needed : m_localsLimit;
                    if (m_localsNeeded < 1) m_localsNeeded = 1;
                }
                // The end of the code maps to the spare entry, so that a jump
                // or return to the end finds an index.
                m_indexMap[wordCount] = count;
                m_offsets[count] = m_size;
                m_instructionCount = count;
                m_usesLocals = usesLocals;
                m_lendsLocals = lendsLocals;
                DepthCheck depth(this, check);
                if (depth.Run()) {
                    m_failed = false;
                    m_failure[0] = '\0';
                    const bool fused = VM_FusionEnabled();
                    if (fused) Fuse(this);
                    for (int32_t k = 0; k < count; ++k)
                        m_run[m_offsets[k] / 4].handler = fused ? VM_ChainingHandler(m_handlers[k]) : m_handlers[k];
                } else {
                    MemoryManager::Free(m_handlers);
                    MemoryManager::Free(m_run);
                    MemoryManager::Free(m_indexMap);
                    MemoryManager::Free(m_offsets);
                    m_handlers = nullptr;
                    m_run = nullptr;
                    m_indexMap = nullptr;
                    m_offsets = nullptr;
                    m_instructionCount = 0;
                }
            }
        }
    }
    if (m_failed && error && errorSize) snprintf(error, errorSize, "%s", m_failure);
    return !m_failed;
}

int32_t VM_LocalsToMake(const VMBuffer* buffer, int32_t fallback) {
    return buffer && buffer->m_handlers && buffer->m_localsNeeded >= 0 ? buffer->m_localsNeeded : fallback;
}

VMWriteBuffer::VMWriteBuffer(int32_t capacity) : VMBuffer(nullptr, 0), m_cursor(nullptr) {
    if (capacity < 4) capacity = 4;
    m_data = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), kTag, __LINE__, true));
    m_size = m_data ? capacity : 0;
    m_cursor = m_data;
    m_ownsData = true;
}

void VMWriteBuffer::Reserve(int32_t bytes) {
    if (bytes <= 0) return;
    int64_t used = Written();
    int64_t capacity = m_size;
    if (capacity - used >= bytes) return;
    while (capacity - used < bytes) capacity = capacity ? capacity * 2 : 4;
    if (capacity > INT32_MAX) return;
    uint8_t* grown = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), kTag, __LINE__, true));
    if (!grown) return;
    if (used) memcpy(grown, m_data, static_cast<size_t>(used));
    MemoryManager::Free(m_data);
    m_data = grown;
    m_cursor = grown + used;
    m_size = static_cast<int32_t>(capacity);
}

void VMWriteBuffer::Append(const void* bytes, int32_t count) {
    Reserve(count);
    if (m_size - Written() < count) return;
    memcpy(m_cursor, bytes, static_cast<size_t>(count));
    m_cursor += count;
}

void VMWriteBuffer::AppendWords(const uint32_t* words, int32_t n) {
    if (n > 0) Append(words, n * 4);
}
void VMWriteBuffer::AppendFloat(float value) { Append(&value, 4); }
void VMWriteBuffer::AppendInt(int32_t value) { Append(&value, 4); }
void VMWriteBuffer::AppendBool(bool value) {
    uint32_t word = value ? 1u : 0u;
    Append(&word, 4);
}
void VMWriteBuffer::AppendDouble(double value) { Append(&value, 8); }
void VMWriteBuffer::AppendInt64(int64_t value) { Append(&value, 8); }

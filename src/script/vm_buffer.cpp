#include "script/vm_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"
#include "script/builtin_variables.h"
#include "script/function_table.h"
#include "script/script_object.h"
#include "script/vm_services.h"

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

}  // namespace

VMBuffer::VMBuffer(uint8_t* data, int32_t size)
    : m_size(size < 0 ? 0 : size),
      m_data(data),
      m_handlers(nullptr),
      m_indexMap(nullptr),
      m_offsets(nullptr),
      m_instructionCount(0),
      m_localsLimit(-1),
      m_ownsData(false),
      m_failed(false) {
    m_failure[0] = '\0';
}

VMBuffer::~VMBuffer() {
    MemoryManager::Free(m_handlers);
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
            m_indexMap = static_cast<int32_t*>(
                MemoryManager::Alloc((static_cast<uint64_t>(wordCount) + 1) * sizeof(int32_t), kTag, __LINE__, true));
            m_offsets = static_cast<int32_t*>(
                MemoryManager::Alloc((static_cast<uint64_t>(count) + 1) * sizeof(int32_t), kTag, __LINE__, true));
            if (!m_handlers || !m_indexMap || !m_offsets) {
                MemoryManager::Free(m_handlers);
                MemoryManager::Free(m_indexMap);
                MemoryManager::Free(m_offsets);
                m_handlers = nullptr;
                m_indexMap = nullptr;
                m_offsets = nullptr;
                check.offset = 0;
                check.Fail("no memory for the decoded code");
            } else {
                int32_t i = 0;
                for (pc = 0; pc < m_size; ++i) {
                    uint32_t word = WordAt(m_data + pc);
                    m_indexMap[pc / 4] = i;
                    m_offsets[i] = pc;
                    m_handlers[i] = HandlerFor(word, m_data + pc + 4);
                    pc += static_cast<int32_t>(VM_InstructionSize(word));
                }
                // The end of the code maps to the spare entry, so that a jump
                // or return to the end finds an index.
                m_indexMap[wordCount] = count;
                m_offsets[count] = m_size;
                m_instructionCount = count;
                m_failed = false;
                m_failure[0] = '\0';
            }
        }
    }
    if (m_failed && error && errorSize) snprintf(error, errorSize, "%s", m_failure);
    return !m_failed;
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

// A block of bytecode (or a line table) and its one-time pre-decoding into a
// handler array and an offset-to-instruction map. Pre-decoding also checks
// the code: everything a handler will read or jump to by the code's own
// numbers (branch targets, string and variable indices, local slots,
// argument counts) must lie inside its table, so that the loop itself never
// tests them, and no path through the code may take more off the value stack
// than it put there. Code that fails the check is never run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/vm.h"

class VMBuffer {
public:
    // A view of size bytes at data; the buffer does not own them.
    VMBuffer(uint8_t* data, int32_t size);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds the handler array and index map once (nothing when they exist).
    // False when the code fails the check; error (when given) receives the
    // reason. A buffer that failed once keeps failing with the same reason.
    bool Predecode(char* error = nullptr, size_t errorSize = 0);
    bool IsDecoded() const { return m_handlers != nullptr; }

    int32_t m_size;          // bytes of code (a line table: 4 x its word count)
    uint8_t* m_data;
    VMHandler* m_handlers;   // one per instruction plus a spare, or null
    // What the fast loop runs, by word offset (size / 4 + 1 entries, set where
    // an instruction starts): the handler of the instruction at offset pc is
    // m_run[pc / 4].handler, so a hand-over needs no index. With fusion on
    // each is made to hand over to the next instruction itself, and a fused
    // loop step's entry holds the offset of its loop's test; with it off the
    // handlers are m_handlers' own.
    VMRunEntry* m_run;
    int32_t* m_indexMap;     // size / 4 + 1 entries
    int32_t* m_offsets;      // offset of each instruction, then the size
    int32_t m_instructionCount;
    // Local slots the code may name: its locals object has at least this
    // many. -1 leaves local slots to the run-time checks (older code).
    int32_t m_localsLimit;
    // A second place the code is entered at besides offset 0 (a function
    // inside the code); its paths are checked too. 0 when there is none.
    int32_t m_entryOffset;
    // False when no instruction can reach a locals object (no local, scope
    // chain or outer-argument form, no scope taken from the stack): a call
    // of such code then makes none. True until pre-decoding shows otherwise.
    bool m_usesLocals;
    // True when the code may hand the running frame's locals object to
    // something besides its own instructions: a call of the builtin that
    // makes a function value keeps them as the function's scope, and a call
    // of a value (or of a builtin unknown when the code was decoded) might
    // reach it. True until pre-decoding shows otherwise.
    bool m_lendsLocals;
    // The slots of the locals object a call of the code makes (at least 1),
    // from the slots its instructions name, up to m_localsLimit; -1 until
    // pre-decoding, and for code whose local slots are checked at run time.
    int32_t m_localsNeeded;
    bool m_ownsData;         // storage of a write buffer
    bool m_failed;
    char m_failure[160];
};

// A buffer that owns growing storage and appends to it.
class VMWriteBuffer : public VMBuffer {
public:
    explicit VMWriteBuffer(int32_t capacity);
    ~VMWriteBuffer() override = default;

    void AppendWords(const uint32_t* words, int32_t n);
    void AppendFloat(float value);
    void AppendInt(int32_t value);
    void AppendBool(bool value);
    void AppendDouble(double value);
    void AppendInt64(int64_t value);
    // Makes room for bytes more without writing them.
    void Reserve(int32_t bytes);
    int32_t Written() const { return static_cast<int32_t>(m_cursor - m_data); }

private:
    void Append(const void* bytes, int32_t count);
    uint8_t* m_cursor;
};

// Fusion: pre-decoding may give the first instruction of a common short run
// (push, push, compare, branch; push, push, operator, store; an operator on
// a call's value and its store; an integer constant made a variable; an
// array index taken from locals and the element access; push of an
// argument and the return after it) one handler for the whole run, with
// the form of each operand (constant kind, local, argument, instance
// variable, built-in) chosen once; and reads of arguments, instance
// variables, built-ins and array elements, integer conversions, the index
// check and integer arithmetic fast forms of their own. On unless the
// environment variable ZV_VM_FUSION is "0" when the first buffer is
// decoded; tests switch it to compare both forms. A buffer keeps the
// choice made when it was decoded.
bool VM_FusionEnabled();
void VM_SetFusion(bool on);
// The fused handler for the run starting at instruction index of a buffer
// whose instructions and offsets are known, or null. isTarget marks, per
// word, where a jump may land: no run reaches over one.
// A fused loop step also gives the offset of the loop's test in *loopTop.
VMHandler VM_FusedHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget, int32_t* loopTop);
// The form of handler h that hands over to the next instruction itself
// after running h, for the handlers that do not already; h when none.
VMHandler VM_ChainingHandler(VMHandler h);

// push.v of an argument and the ret.v after it, as one handler: the fused
// form of a script's "return argument".
uint8_t* VM_ReturnArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
// The end of such a pair once the pushed value is known (a plain value or
// one the caller owns): the ret runs with value as the call's result.
uint8_t* VM_ReturnPushedValue(VMExec* exec, const RValue& value);

// Largest argument count a call instruction may carry: the arguments fit the
// first 16 KB of stack with room for the call record.
constexpr int32_t VM_MAX_CALL_ARGS = (16384 - 1024 - static_cast<int32_t>(sizeof(VMCallRecord))) / 16;

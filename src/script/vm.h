// The bytecode interpreter: the execution record, the call record that every
// in-bytecode script call leaves on the value stack, the process-wide
// interpreter state, the handler shape and the entry points.
//
// The value stack is a byte stack growing towards lower addresses. Items are
// not padded and carry no type: a double or a 64-bit integer takes 8 bytes, a
// float, 32-bit integer or boolean 4, a string reference 8 and a variable (a
// full RValue) 16. Items may therefore sit at any 4-byte boundary; the
// handlers read and write them with memcpy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/value.h"

class CCode;
class CInstance;
class VMBuffer;
class ZVObjectBase;
struct VMExec;
struct VMTryEntry;

// Every handler: (instruction word, stack pointer, the 4 bytes after the word,
// execution) -> new stack pointer. The loop has already moved the program
// counter past the instruction and its operand; a handler that jumps sets the
// program counter and the instruction index.
typedef uint8_t* (*VMHandler)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);

// What the fast loop runs at one word offset of decoded code: the handler of
// the instruction that starts there and, where that instruction begins a
// fused loop step, the offset of the loop's test that the step's jump back
// reaches (known when the code was decoded, so that the step does not decode
// its jump on every iteration). 16 bytes: the entry of the instruction at
// byte offset pc is then at byte pc * 4 of the table, with no shift.
struct VMRunEntry {
    VMHandler handler;
    int32_t loopTop;
    int32_t spare;
};
static_assert(sizeof(VMRunEntry) == 16, "a run entry is four times the bytes of the code word it stands for");

// Item types of the instruction word (bits 16-19 first type, 20-23 second).
enum VMType : uint32_t {
    VMT_DOUBLE = 0,
    VMT_FLOAT = 1,
    VMT_INT = 2,
    VMT_LONG = 3,
    VMT_BOOL = 4,
    VMT_VAR = 5,
    VMT_STRING = 6,
    VMT_DSTRING = 7,
    VMT_DELETE = 8,
    VMT_UNSET = 9,
    VMT_IMM = 15,
};

// Operand bytes that follow a word with bit 30 set, by its first type; the
// single table every walker of bytecode uses.
extern const uint8_t VM_OperandSize[16];
// Value-stack bytes of an item of each type (".e" is a widened 4-byte integer).
extern const uint8_t VM_StackSize[16];

inline uint32_t VM_FirstType(uint32_t word) { return (word >> 16) & 0xf; }
inline uint32_t VM_SecondType(uint32_t word) { return (word >> 20) & 0xf; }
inline uint32_t VM_Slot(uint32_t word) { return (word >> 24) & 0x1f; }
inline bool VM_HasOperand(uint32_t word) { return (word & 0x40000000u) != 0; }
// Byte length of the instruction that starts with word.
inline uint32_t VM_InstructionSize(uint32_t word) {
    return 4u + (VM_HasOperand(word) ? VM_OperandSize[VM_FirstType(word)] : 0u);
}
// Target of a branch-form word at offset pc: signed 23-bit word offset.
inline int64_t VM_BranchTarget(uint32_t word, int64_t pc) {
    int32_t words = static_cast<int32_t>(word << 9) >> 9;
    return pc + 4 * static_cast<int64_t>(words);
}

// One call-stack frame; builtin calls from bytecode link one with line -1.
// The chain's head is shared with compiled game code.
struct CallStackFrame {
    CallStackFrame* previous;
    const char* name;
    int32_t line;
};
extern CallStackFrame* CallStack_Head;

struct VMExec {
    VMExec* next;             // the execution started from this one while it runs
    VMExec* previous;         // the execution that was current when this one started
    uint8_t* stackBlock;      // base of the current stack block
    int32_t localsSupplied;   // the caller owns the locals object
    ZVObjectBase* locals;     // local variables, or null
    CInstance* self;
    CInstance* other;
    RValue* args;             // the current script's arguments
    int32_t argCount;
    const uint8_t* code;      // bytecode of the current code
    uint8_t* frameBase;       // the current VMCallRecord; empty stack when sp == frameBase
    VMBuffer* buffer;
    const char* name;
    VMBuffer* debugInfo;
    const char* source;
    int32_t stackTopOffset;   // 16384, then doubled by each growth up to kMaxStackBytes
    int32_t pc;               // byte offset of the next instruction
    int32_t index;            // handler-array index of the next instruction
    int32_t callDepth;        // in-bytecode script calls that have not returned
    int32_t size;             // byte length of the current code
    int32_t currentInstruction;
    const VMRunEntry* run;    // the current buffer's run table (by word offset)
    int32_t* indexMap;
    uint8_t* stackGuard;      // below this the stack grows before the next instruction
    int32_t ownedArgs;        // arguments VM_Execute copied under the stack top
    const int32_t* offsets;   // the current buffer's instruction offsets (by index)
};

// Written on the value stack below a call's arguments. Offsets are counted
// down from the stack top, so growing the stack relocates no record.
struct VMCallRecord {
    int32_t returnPc;
    int32_t callerArgCount;
    int64_t callerFrameOffset;  // -1 when the caller had none
    CInstance* self;
    CInstance* other;
    VMBuffer* buffer;           // null marks the bottom record of an execution
    VMBuffer* debugInfo;
    const char* source;
    const char* name;
    VMTryEntry* tryList;        // try entries of the script object library
    int32_t localsSupplied;
    int32_t reserved;
    ZVObjectBase* locals;
    int64_t callerArgsOffset;   // see VM_EnterScript
    int64_t spare;              // the record keeps its 104 bytes
};
static_assert(sizeof(VMCallRecord) == 104, "the call record is 104 bytes");

// A try entry of the script object library, kept per call record.
struct VMTryEntry {
    VMTryEntry* next;
    int32_t catchOffset;    // -1 when none
    int32_t finallyOffset;  // -1 when none
};

// A script exception on its way to its handler. Filled by a throw; the
// dispatch loop of the handling execution stores the value on its stack and
// continues at the program counter the thrower set. Every handler that can
// raise returns at once; nothing else unwinds.
struct VMPendingExceptionState {
    bool pending;
    uint8_t* sp;         // stack pointer to restore in the handling execution
    RValue value;
    VMExec* handler;
};
extern VMPendingExceptionState VM_PendingException;

// Debugger step state (-1 none, 0 into, 1 over, 2 out).
struct VMDebugStepState {
    int32_t mode;
    const char* lastSource;
    int32_t lastLine;
    int32_t depth;
    bool breakRequest;
};
extern VMDebugStepState VM_DebugStep;

extern VMExec* VM_CurrentExec;
extern int32_t VM_ArgCount;
extern RValue* VM_Args;
// Set by the debug command "VMBadRefsIgnore": some bad references read as
// undefined instead of raising.
extern bool VM_IgnoreBadRefs;
// Prints every code run and script call ("-trace").
bool VM_TraceOn();

// Runs code (a code object with a non-empty buffer) on self and other. The
// result receives a copy of the top item when the run ends with a non-empty
// stack. locals may be null (a "Locals" object is made and retired here).
void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals,
                int argCount, RValue* args, ZVObjectBase* argumentsObject);
// The fast loop and the debug loop.
void VM_Run(VMExec* exec, RValue* result);
void VM_RunDebug(VMExec* exec, RValue* result, bool retire);
// Pops the current call record; the stack pointer just above the popped arguments.
uint8_t* VM_ReturnFromCall(VMExec* exec);
// The deepest the interpreter goes: more script calls in one run that have
// not returned, or a larger value stack, is the runtime error "stack
// overflow" (a script calling itself for ever), never a hang.
constexpr int32_t kMaxCallDepth = 100000;
constexpr int32_t kMaxStackBytes = 256 * 1024 * 1024;
// Enters a script called from bytecode; the new stack pointer.
class CScript;
uint8_t* VM_EnterScript(CScript* script, int argCount, uint8_t* sp, VMExec* exec, ZVObjectBase* locals,
                        ZVObjectBase* argumentsObject);
// Grows the current stack block (doubling it, at least by 16 KB, at most to
// kMaxStackBytes), moving the stack pointer, frame base and argument array;
// the moved stack pointer.
uint8_t* VM_GrowStack(VMExec* exec, uint8_t* sp);
// A "Locals" object with n unset slots and no outer scope.
ZVObjectBase* VM_CreateLocals(int32_t n);
// The slot count of a locals object for a call of the code in buffer: the
// slots its instructions name once it is decoded, else fallback.
int32_t VM_LocalsToMake(const VMBuffer* buffer, int32_t fallback);
// Retires a locals object that a run or a call made (it may be reused by a
// later VM_CreateLocals).
void VM_RetireLocals(ZVObjectBase* locals, bool keepSmallHash);

// The stack pool: 32 KB blocks, 32 KB-aligned, carved from 1 MB chunks.
uint8_t* VM_StackPool_Take();
void VM_StackPool_Return(uint8_t* block);
// Blocks handed out and waiting in the pool (tests and diagnostics).
int32_t VM_StackPool_UsedCount();

// The handler table by slot.
extern const VMHandler VM_HandlerTable[32];

// Handlers.
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoConvIntToVar(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* VM_CallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* VM_CallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec, bool reexecute);

// Compiled game code's calls into the runtime.
RValue* Code_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argCount, int functionIndex,
                         RValue** args);
RValue* Code_CallScript(CInstance* self, CInstance* other, RValue* result, int argCount, int scriptIndex,
                        RValue** args);
RValue* Code_CallExtension(RValue* result, int argCount, int functionIndex, RValue** args);

// Compiled code's with-iterator.
struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** base;    // memory-manager array, or null
    CInstance** cursor;  // just past the last entry still to visit
};
// Saves self and other and moves to the first instance; the number of
// instances, or -1 for a target it cannot iterate.
int WithIterator_Start(WithIterator* iterator, CInstance** self, CInstance** other, int32_t target);
// Moves self to the next instance; false when none is left.
bool WithIterator_Next(WithIterator* iterator, CInstance** self);
// Frees the array and restores self and other.
void WithIterator_End(WithIterator* iterator, CInstance** self, CInstance** other);

// The candidates of a with-target (-3 or an object index): the instance
// subsystem's iterator. The interpreter keeps those that are neither
// destroyed nor deactivated, once each, in the order given. Replaceable so
// that the interpreter can be driven without rooms.
typedef void (*WithCandidateVisitor)(CInstance* instance);
typedef void (*WithCandidateWalk)(int32_t target, CInstance* self, CInstance* other, WithCandidateVisitor visit);
extern WithCandidateWalk VM_WithCandidates;
void VM_WithCandidatesFromIterator(int32_t target, CInstance* self, CInstance* other, WithCandidateVisitor visit);

// The remote debugger's hold on the interpreter: the breakpoint table whose
// break words are written into loaded bytecode, the step request, and the
// evaluation of watch expressions and breakpoint conditions that the
// debugger compiles.
//
// A code position travels as (code index << 32) + byte offset inside the
// code object's bytecode block, so a block address plus an offset is again a
// position. Every write through a position is checked first: it must name
// the start of an instruction of a loaded code object, else nothing is
// written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "script/value.h"

class CCode;
class CInstance;
struct VMExec;

constexpr int32_t DEBUG_BREAKPOINT_SLOTS = 256;
// Searches and insertions use the slots below this one.
constexpr int32_t DEBUG_BREAKPOINT_USABLE = 255;
constexpr uint64_t DEBUG_FREE_POSITION = 0xFFFFFFFFu;
constexpr uint32_t DEBUG_BREAK_WORD = 0xFFFF0000u;
constexpr uint32_t DEBUG_STEP_WORD = 0xFF0F0000u;

struct Breakpoint {
    uint32_t savedWord;
    uint64_t position;
    int32_t conditionLength;
    uint8_t* condition;  // a watch item from its name on (malloc'd), or null
};

// Set by the restart request: no break word is written until the main loop
// has carried the restart out.
extern bool Debug_BreakpointsDisabled;

// The position of an offset inside a code object's block.
uint64_t Debug_CodePosition(const CCode* code, int32_t offset);
// The code base of a code object as positions count it (offset 0).
uint64_t Debug_CodeBase(const CCode* code);
// A code object's bytecode block and its byte length (null, 0 when none).
const uint8_t* Debug_CodeBytes(const CCode* code, int32_t* size);
// The instruction word a position names, or null when it is not the start of
// an instruction of a loaded code object.
uint32_t* Debug_PositionWord(uint64_t position);

void Debug_InitBreakpoints();
void Debug_ClearBreakpoints();
// The slot (0..254) holding the position, or -1.
int32_t Debug_FindBreakpoint(uint64_t position);
// False when the position names no instruction (nothing is stored). The
// condition block is taken over (freed when not stored).
bool Debug_AddBreakpoint(uint64_t position, int32_t conditionLength, uint8_t* condition);
void Debug_RemoveBreakpoint(uint64_t position);
bool Debug_SetBreakpoint(uint64_t position, bool enable, int32_t conditionLength, uint8_t* condition);
void Debug_RestoreBreakpointWords();
void Debug_ArmBreakpoints();
const Breakpoint* Debug_BreakpointSlot(int32_t slot);

// The step command: mode 0 into, 1 over, 2 out, from the running frame.
void Debug_RequestStep(int32_t mode);
// The step reference is dropped (pause, resume).
void Debug_ClearStepReference();
// Active script calls: each running execution counts one plus the calls
// nested inside it.
int32_t Debug_CallDepth();
// The source line of an execution's next instruction (-1 unknown).
int32_t Debug_CurrentLine(const VMExec* exec);

// --- Evaluation.
// A prepared piece of debugger code: its patched bytecode and string table.
struct DebugCode {
    std::vector<uint8_t> bytes;
    std::vector<std::string> strings;
    bool valid = true;  // cleared by a fix-up whose offset lies outside the code
};
// Reads one watch item from its name on (the code, its variable, function
// and string fix-ups) out of [*at, end) and patches the code. False when the
// item does not fit its bytes; a fix-up outside the code clears valid (such
// code evaluates to "Unable to evaluate").
bool Debug_ReadCode(const uint8_t** at, const uint8_t* end, DebugCode* code);
// Runs prepared code on the running frame's self, other and locals (or a
// stand-in instance when no code runs) and stores its value; a runtime error
// or code that fails the bytecode check gives the string "Unable to
// evaluate". The answer is false in that case.
bool Debug_EvaluateCode(const DebugCode& code, RValue* result);
// A breakpoint condition's bytes: whether it holds (above 0.5, or failed).
bool Debug_ConditionHolds(const uint8_t* condition, int32_t length);
// The string table the interpreter's evaluation push reads (empty when no
// evaluation runs).
extern const std::vector<std::string>* VM_EvaluationStrings;

// The debugger's part of the break instruction, sub-kind 0: the condition
// test, pausing, restoring and re-arming around the replaced instruction.
// Returns the stack pointer after it ran.
uint8_t* Debug_BreakInstruction(uint8_t* sp, VMExec* exec);

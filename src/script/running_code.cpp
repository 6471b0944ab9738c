// The name of the code running now: the interpreter's current execution
// while bytecode runs, else the innermost compiled function's call-stack
// frame (builtin calls link frames of line -1, which name no code). Kept
// apart from the running self so that a test may stand in for either alone.
#include "script/code.h"
#include "script/vm.h"

const char* Code_RunningName() {
    if (VM_CurrentExec) return VM_CurrentExec->name;
    CallStackFrame* const* head = CompiledCodeTable && CompiledCodeTable->callStackHead
                                      ? reinterpret_cast<CallStackFrame* const*>(CompiledCodeTable->callStackHead)
                                      : &CallStack_Head;
    for (const CallStackFrame* frame = *head; frame; frame = frame->previous)
        if (frame->line != -1) return frame->name;
    return nullptr;
}

// Compiled game code: a runner built with the game's event code compiled to
// native functions. Whether a runner is such a build (Code_CompiledMode) is
// fixed when it is built: the compiled runner is the library
// zv_compiled_runner, which carries main() and links one game module, a C++
// translation unit that defines CompiledCode_GameModule below. The data file
// still lists the code entries; code object i runs function i of the module.
//
// The module names every variable and builtin it uses by text; the runtime
// binds them to ids at load, in two steps around the chunk walk. A builtin
// name that nothing answers to fails the load ("Error on load\nUnable to
// find function %s\n"), so no compiled call ever goes through index -1.
#pragma once
#include <cstdint>

#include "script/value.h"
#include "script/vm.h"
#include "script/code.h"

class CInstance;

// A variable the module reads or writes by id: -1 until bound.
struct CompiledVariableRef {
    const char* name;
    int32_t id;
};
// A builtin the module calls by index: 0 until bound.
struct CompiledBuiltinRef {
    const char* name;
    int32_t index;
};

// The static data of a game module.
struct CompiledModule {
    CompiledVariableRef* const* variables;  // null-terminated
    CompiledBuiltinRef* const* builtins;    // null-terminated
    CompiledFunctionEntry* functions;       // entry i belongs to CODE index i
    int32_t functionCount;
    // The module's own two variable counters (0 for a module that declares
    // no variables); the link record's global and instance counts are their
    // sum, at most the number of variable references.
    int32_t variableCounters[2];
    // Where every compiled function links its call-stack frame: the
    // runtime's CallStack_Head.
    CallStackFrame** callStackHead;
};

// Defined by the game module a compiled runner is built with.
extern const CompiledModule CompiledCode_GameModule;
// The module of this runner; null in the bytecode runner. The compiled
// runner's entry sets it, with Code_CompiledMode, before anything else runs.
extern const CompiledModule* CompiledCode_Module;

// Fills the link record from the module: no game data inside the executable
// (the data file is read from disk), the counts, the lists and the head.
void CompiledCode_Fill(CompiledCodeTableRecord* table);
// First binding step, before the chunk walk: the variable table sizes, the
// instance slot names and global names of the module's own variables, and
// the built-in variables among its references.
void CompiledCode_BindVariableSlots();
// Second binding step, after the chunk walk: every variable reference gets
// its id (script variables are created when new), every builtin reference
// its function index. An unknown builtin name is a fatal load error.
// False when a referenced builtin does not exist (the error has been shown).
bool CompiledCode_BindReferences();

// ---- What a compiled event function is made of.
// Its call-stack frame, linked for the function's lifetime and unlinked on
// every way out, normal or by an exception.
class CompiledFrame {
public:
    CompiledFrame(const char* name, int32_t line);
    ~CompiledFrame();
    CompiledFrame(const CompiledFrame&) = delete;
    CompiledFrame& operator=(const CompiledFrame&) = delete;
    // Before each statement: its source line.
    void SetLine(int32_t line) { m_frame.line = line; }

private:
    CallStackFrame m_frame;
    CallStackFrame** m_head;
};

// A local value of a compiled function: undefined at first, released when
// the function is left.
class CompiledLocal {
public:
    CompiledLocal() { RValue_SetUndefined(&value); }
    ~CompiledLocal() {
        if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
    }
    CompiledLocal(const CompiledLocal&) = delete;
    CompiledLocal& operator=(const CompiledLocal&) = delete;
    RValue value;
};

// Value operations compiled code uses for "+=" and "-=".
// "+=": reals and bools add the other read as a real; a string takes the
// concatenation with another string and is a fatal error ("unable to add a
// number to string") with anything else; int32 and int64 add the other read
// in their width unless it is a real, which makes the value the real sum.
// Other kinds are a type error.
void RValue_AddInPlace(RValue* value, const RValue* other);
// "-=": as "+=", except that a string becomes the real difference of both
// read as reals.
void RValue_SubInPlace(RValue* value, const RValue* other);
// result = value + other, and result = value - n, through a temporary.
void RValue_Add(RValue* result, const RValue* value, const RValue* other);
void RValue_SubInt(RValue* result, const RValue* value, int32_t n);

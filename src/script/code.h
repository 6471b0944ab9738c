// Code objects: every event, script, creation code and timeline moment is a
// CCode made from one entry of the "CODE" chunk. It runs either the compiled
// function of the same index or its bytecode through the interpreter;
// Code_Execute is the one call through which all of them run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/value.h"
#include "script/vm_services.h"

class CInstance;
class VMBuffer;
class ZVObjectBase;

// Flags of a code entry's header.
constexpr int32_t CODE_FLAG_ARGUMENTS_OBJECT = 1;  // wants an arguments object
constexpr int32_t CODE_FLAG_KEEP_LOCALS = 2;       // the locals made for a call outlive it
constexpr int32_t CODE_FLAG_NO_LOCALS = 4;         // runs without a locals object

class CCode {
public:
    CCode();
    // Unlinks from the list of code objects (unless not listed) and deletes
    // the buffers.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // Builds the object for CODE entry index; kind = kindArgument + 1.
    void Init(int32_t index, int32_t kindArgument);
    // Local slots this code may name (its own count, and the game's).
    int32_t LocalsLimit() const;

    CCode* m_next;               // the process-wide list
    int32_t m_kind;              // 1 or 2 code, 3 a constant value
    uint8_t m_valid;
    const char* m_sourceText;
    RValue m_constant;           // the value of a kind-3 code object
    VMBuffer* m_buffer;          // bytecode, or null
    VMBuffer* m_debugInfo;       // line table, or null
    const char* m_source;        // the source text reports read
    const char* m_name;
    int32_t m_index;
    CompiledFunctionEntry* m_compiledEntry;
    uint8_t m_notListed;
    int32_t m_startOffset;
    int32_t m_localsCount;
    int32_t m_argumentCount;
    int32_t m_flags;
};

// The process-wide list of code objects (the debugger walks it).
extern CCode* Code_ListHead;
extern int32_t Code_ListCount;

// Runs a code object on self and other; always true. Does nothing while code
// execution is off ("-oldexec"). The result of a kind-3 code is its value.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result);
// The same for self and other that are script objects (the global object).
bool Code_ExecuteOn(ZVObjectBase* self, ZVObjectBase* other, CCode* code, RValue* result);

// The code array: appends a code object for a CODE index (a null entry for
// -1, or when there is neither compiled code nor a "CODE" chunk); its position.
int32_t Code_AddCode(int32_t index, int32_t kindArgument);
// The code at a position, null at or beyond the count.
CCode* Code_GetCode(int32_t position);
int32_t Code_ArrayCount();

// Pre-decodes and checks a code object's bytecode: false, with the reason
// on the main console, when it cannot run. The loader calls it for every
// code object once linking is done; execution calls it on first use.
bool Code_Prepare(CCode* code);
// The same check without printing: false with the reason in reason.
bool Code_Predecode(CCode* code, char* reason, size_t reasonSize);

// Code objects: every event, script, creation code and timeline moment is a
// CCode made from one entry of the "CODE" chunk. It runs either the compiled
// function of the same index or its bytecode through the interpreter;
// Code_Execute is the one call through which all of them run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/value.h"

class CInstance;
class VMBuffer;
class ZVObjectBase;

// --- Tables of the loaded game data (offsets count from its start); the
// data-file loader fills them.
// A "CODE" chunk was met or compiled code exists.
extern bool Code_Present;
// Entries of the "CODE" chunk: their count and the list of their offsets.
extern int32_t Code_Count;
extern const uint32_t* Code_Entries;
// The "STRG" table: count and offsets; the text starts 4 bytes after each offset.
extern int32_t String_Count;
extern const uint32_t* String_Table;
// The debug-information file: its bytes, and per code index the offset of
// its line table and of its source record (0 for none).
extern const uint8_t* Debug_Data;
extern int32_t Debug_DataSize;
extern const uint32_t* Debug_LineInfo;
extern int32_t Debug_LineInfoCount;
extern const uint32_t* Debug_ScriptInfo;
extern int32_t Debug_ScriptInfoCount;
// The game's local-variable count ("VARI").
extern int32_t Variable_LocalCount;
// The code is in the newer format (bytecode version above 14); older code
// names its variables from the shared name list.
extern bool Game_NewCodeFormat;

// --- Compiled game code.
// The executable carries compiled game code (fixed when the runner is built).
extern bool Code_CompiledMode;
typedef void (*CompiledCodeFunction)(CInstance* self, CInstance* other, RValue* result, int argCount,
                                     RValue** args);
struct CompiledFunctionEntry {
    const char* name;
    CompiledCodeFunction function;
};
struct CompiledCodeTableRecord {
    const uint8_t* gameData;
    uint32_t gameDataSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t functionCount;
    void** variableList;
    void** builtinList;
    CompiledFunctionEntry* functionList;
    void** callStackHead;
};
// Null when the executable carries no compiled code.
extern CompiledCodeTableRecord* CompiledCodeTable;

// The code running now (interpreter or compiled code): its name and its self
// instance; null when none runs.
const char* Code_RunningName();
CInstance* Code_RunningSelf();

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
    // Set once the buffer is pre-decoded and the start offset checked: runs
    // and calls skip the check from then on.
    bool m_ready;
    // The handler-array index of the start offset, known once ready.
    int32_t m_startIndex;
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

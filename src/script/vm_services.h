// What code objects, the interpreter and the runtime-error report need from
// the data-file loader, the runner core, input, dialogs, the debugger and
// extensions. Those layers provide these; until they exist,
// vm_services_pending.cpp holds them as empty steps. Each owner replaces its
// entries in place and deletes them there.
#pragma once
#include <cstdint>

#include "script/value.h"

class CInstance;

// --- Tables of the loaded game data (offsets count from its start).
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

// --- Compiled game code.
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

// --- Runner state.
// The process exit code of the game.
extern int Run_ExitCode;
// Every error shown by Error_Show is fatal.
extern bool Option_AbortOnError;

// --- The event being performed (reports name it).
extern int32_t Event_CurrentObject;  // object, or timeline index for a timeline moment
extern int32_t Event_CurrentType;    // kind; 100000 timeline moment, -1 shader, -2 room creation code
extern int32_t Event_CurrentNumber;  // subtype; the time step of a timeline moment
extern int32_t Event_CurrentAction;  // action number within the event
extern const char* Event_ShaderName;
extern bool Event_ShaderIsFragment;
// The text naming an event kind and number (valid until the next call).
const char* Event_Description(int32_t kind, int32_t number);
const char* TimeLine_Name(int32_t index);
const char* Room_Name(int32_t index);
extern int32_t Room_CurrentIndex;

// --- Input: clears all keyboard and mouse state.
void IO_Clear();

// --- The modal error form: shows the text; the answer (1 aborts).
struct ErrorForm {
    static int ShowModal(const char* text, bool abortFlag);
};

// --- Remote debugger.
bool Debug_IsConnected();
void Debug_WaitWhilePaused();
void Debug_NotifyStopped(int how);

// --- Extension functions: calls function id with the arguments.
void Extension_Call(int32_t id, int argCount, RValue* args, RValue* result);

// Runtime errors: the fatal reports of game code (ZVError from anywhere,
// VM_RuntimeError from bytecode handlers), the report text with its event
// header, source line and call stack, the error dialog and the last-error
// state; and the line-table lookups that turn a bytecode offset into a line.
#pragma once
#include <cstdint>

#include "script/value.h"

struct VMExec;
class VMBuffer;

// The process exit code of the game.
extern int Run_ExitCode;
// Every error shown by Error_Show is fatal.
extern bool Option_AbortOnError;
// The shader being compiled while the current event kind is -1 (reports
// name it), and whether it is the fragment shader.
extern const char* Event_ShaderName;
extern bool Event_ShaderIsFragment;

// Set by every runtime error (also while silent); cleared by Code_Execute.
extern bool Error_Occurred;
// While set, errors only set Error_Occurred; VM_RuntimeError also ends the
// running execution.
extern bool Error_Silent;
// Error dialogs may open (the watch evaluation turns them off meanwhile).
extern bool Error_DialogsEnabled;
// The last shown error text (a counted copy, or null) and whether an error
// was shown; the built-in variables "error_last" and "error_occurred".
extern RefString* Error_LastText;
extern bool Error_WasShown;

// Fatal error of a bytecode handler: reports, then ends the game when it is
// to return to a launching game, else exits the process with status 255.
void VM_RuntimeError(VMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Builds the report (event header, message, source line, call stack) and
// shows it unless a fatal error was shown already.
void Error_ReportRuntime(const char* message, bool fatal);
// Shows the dialog text of Error_DialogText(text) in the error form; true
// when it answered 1.
bool Error_ShowDialog(const char* text, bool abortFlag);
// The dialog's text: a rule, then the text line by line with CR LF breaks
// (an empty line dropped, tabs as 7 spaces). A memory-manager block.
char* Error_DialogText(const char* text);

// Line tables: (bytecode offset, source position) pairs in ascending order.
// The last pair at or below offset, or null.
const uint32_t* DebugInfo_FindEntry(const VMBuffer* table, int32_t offset);
// The 1-based line of the entry's position in source (-1 when unknown); a
// "#line name n" directive renumbers and names (nameOut receives a
// memory-manager copy of the name, the caller frees it).
int32_t DebugInfo_GetLine(const uint32_t* entry, const char* source, char** nameOut);
// The text of the entry's line (a static buffer of at most 255 bytes), or
// "<unknown source line>".
const char* DebugInfo_GetLineText(const uint32_t* entry, const char* source);

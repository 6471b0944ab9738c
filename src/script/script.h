// Services of the script runtime that the runner core calls at start-up,
// game start and shutdown.
#pragma once

// Creates the lock that guards string and array reference counts, unless it exists.
void MemoryManagerMutex_Init();

// Built-in constants: registered at start-up, emptied at shutdown.
void Code_Constant_Init();
void Code_Constant_Shutdown();

// Built-in variable registry: start-up and shutdown; the global-variable
// marks are made when the game starts.
void Variable_BuiltIn_Init();
void Variable_BuiltIn_Free();
void Variable_Global_AllocMarks(int count);

// Builtin function table: freed at shutdown.
void Function_Free();
// Registers the math, type-test, array and random builtins.
void Function_Math_Init();

// Collector shutdown: retire every object, then reset the generations.
void GC_FreeAll();
void GC_Reset();

// Deletes every instance in the instance id map (shutdown).
void CInstance_DeleteAll();
// Deletes every script and frees the script table (shutdown).
void Script_Shutdown();

// Fatal error from anywhere (printf-style).
void ZVError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows an error report; returns whether it was treated as fatal.
bool Error_Show(const char* text, bool fatal);
// Set once a fatal error has been shown; further errors are not shown.
extern bool Error_FatalShown;

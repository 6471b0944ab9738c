// Shared pieces of the file builtin family (handles, file system and names,
// INI, HTTP, ZIP and CSV); the family's one registrar, File_RegisterFunctions,
// registers them in this order.
#pragma once
#include "script/value.h"

// Sets the result to a number (releasing what it held).
void File_SetReal(RValue* result, double value);
// Reports misuse of the running builtin as a runtime error that is not fatal,
// with the message as given; the builtin then returns its stated result.
void File_Raise(const char* message);

// Clears the binary and text tables; closes every handle and the legacy file
// (written back when open for writing).
void FileHandles_Clear();
void FileHandles_CloseAll();
// Closes the open INI document, written when it changed.
void Ini_CloseCurrent();

void FileHandles_RegisterFunctions();
void FileSystem_RegisterFunctions();
void Ini_RegisterFunctions();
void HTTP_RegisterFunctions();
void ZipCsv_RegisterFunctions();

// Scripts: reading the script table from the "SCPT" chunk, preparing
// (compiling) every script, running a script with arguments through the
// interpreter or its compiled function, and the look-ups by index and name.
// The record and the table itself are in script_table.h. Main thread only.
//
// A game whose code is present (compiled code, or a "CODE" chunk) names each
// script's CODE entry index; any other game gives each script's source text.
#pragma once
#include <cstdint>

#include "script/script_table.h"
#include "script/value.h"

class CInstance;
class CStream;

// The arguments a script is run with. The caller owns the block.
struct ScriptArguments {
    int32_t count;
    RValue* values;
};

// Reads "SCPT" (body, length, start of the loaded file). False, with a
// message, when the chunk or a record lies outside the file.
bool Script_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Reads the whole table from a stream (versions 400 and 800); the scripts
// there are deleted first. Nothing in the runner calls it.
bool Script_LoadStream(CStream* stream);

// The preparation step: compiles every script (a failure shows
// "COMPILATION ERROR in Script: %s\n%s" and answers false), runs the "GLOB"
// code once on the global object, and with the collector on runs every
// script that begins its bytecode block once.
bool Script_Prepare();

// Compiles one script: binds its compiled function (compiled mode) or makes
// its code object (bytecode mode). False when it cannot; the reason is then
// in Script_CompileError.
bool Script_Compile(CScript* script);
extern char Script_CompileError[256];

// The script's source text for "script_get_text": a memory-manager copy the
// caller frees. Empty for a script of a code-mode game.
char* Script_GetText(const CScript* script);

// Runs script `index` on self and other with argCount arguments from the
// block (null for none), the result into result. Every argument value is
// released and left undefined afterwards, so a caller that releases them
// again does nothing. False, with nothing changed, for a bad index or an
// absent script.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int argCount, RValue* result,
                    ScriptArguments* arguments);

bool Script_Exists(int32_t index);
// The name, or "<undefined>" for a bad index or an absent script.
const char* Script_GetName(int32_t index);
// The index of the script of that name (searching from the last), -1 when
// none; the name of the script file that holds the named function, null
// when none. Script_Find lives alone in scripts_find.cpp so that a program
// may supply its own.
int Script_Find(const char* name);
const char* Script_FindOwnerName(const char* name);
// The script that holds the named function: the script whose code starts
// at offset 0 of the same bytecode block as the last script of that name.
CScript* Script_FindOwner(const char* name);

// Script_Shutdown (script.h): deletes every script and its name copy.

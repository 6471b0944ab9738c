// Named script constants: the built-in ones registered at start-up, those the
// game's options define and those of extension packages; and the resolution
// of a name to an asset index or a constant ("asset_get_index", key names of
// the options file). Game code carries constant values inline, so the table
// only serves look-ups by name. Main thread only.
//
// The table is append-only: a name may be added again, and every look-up
// searches from the newest entry back, so the latest definition wins.
#pragma once
#include <cstdint>

#include "script/script.h"
#include "script/value.h"

// The table: owned name copies and owned values, in order of addition.
extern char** Code_Constant_Names;
extern RValue* Code_Constant_Values;
extern int32_t Code_Constant_Count;

// Appends a copy of the name and a copy of the value (an object value takes
// no write barrier: the table is no container of the collector).
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// Takes every entry of that exact name out of the table (a name the game's
// header says its era does not have); the entries after it move up.
void Code_Constant_Withdraw(const char* name);
// Defines a constant with the value 0 from a name given as text (trimmed);
// a name that is not an identifier shows "Constant name %s  is not valid."
// and answers false.
bool Code_Constant_DefineName(const char* text);
// Code_Constant_Prepare (the option constants): script/script.h.
// A name as an asset index (sprites, sounds, objects, ..., shaders, in that
// order) or, failing that, as a constant (exact case). False with the real -1
// in result when it is neither.
bool Code_Constant_Resolve(const char* name, RValue* result);
// The newest constant of that name, ignoring letter case; null when none.
RValue* Code_Constant_Find(const char* name);

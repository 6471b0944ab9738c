// The text builtins of the script API: conversion of values to text and to
// numbers, number formatting, characters and their codes, search, extraction,
// editing, case change, repetition, filtering, replacement and counting.
// Positions, counts and lengths count characters (code points) from 1, except
// in the builtins whose names hold "byte", which count bytes.
#pragma once

#include "script/value.h"

// Registers "real" and "string". Function_Math_Init calls it where those two
// conversions belong in the registration order.
void String_RegisterConversions();
// Registers "string_format" and "chr" through "string_hash_to_newline".
// Function_Math_Init calls it after the conversions "bool", "int64" and "ptr".
void String_RegisterFunctions();

// The text form of value, exactly what "string" returns, in a new block of
// the memory manager that the caller frees (MemoryManager::Free).
char* RValue_ToNewText(const RValue* value);


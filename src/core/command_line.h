// The runner's command line: the tokenizer, the option parser and the option
// state it sets, and the argument list that "parameter_count" and
// "parameter_string" read.
#pragma once
#include "runtime/runtime.h"
#include <cstddef>


// Reads the token that starts at or after position in text into the token
// buffer and appends a copy of it to the argument list; returns the position
// after it. Separators are the bytes that are 32 or less taken as signed
// (blanks, control bytes and 0x80-0xFF) outside double quotes; a double quote
// toggles quoting and is not copied. At the end of the text the token is empty
// and nothing is appended.
size_t NextCommandToken(size_t position, const char* text);
// The token that NextCommandToken read last.
const char* CommandLine_Token();

// Resets the marked options and the argument list, then reads every option of
// text (null or empty: only the resets).
void ParseCommandLine(const char* text);

// The argument list (CommandLine_ArgumentCount, CommandLine_Argument) sits
// with the option state in the run state.


// Game options: defaults set before every load, the options chunk "OPTN" of
// the data file, and the [Linux] section of "options.ini" beside it.
#pragma once
#include "runtime/runtime.h"
#include <cstdint>

class IniFile;


// Sets the defaults and empties the constants list.
void Options_SetDefaults();
// Reads "OPTN". False, with a message, when the chunk is malformed; a
// new-layout chunk of another version is ignored (true, defaults kept).
bool Options_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Applies [Linux] of the options file.
void Options_FromIni(IniFile* ini);
// Whether an options chunk named a start draw colour ("@@DrawColour", kept
// in Option_StartDrawColour); a game without one keeps the colour it has.
bool Options_HasStartDrawColour();

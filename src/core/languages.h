// The language table of the "LANG" chunk: translated texts per key, per
// language, and the current language.
#pragma once
#include <cstdint>

struct LanguageEntry {
    const char* name;    // inside the loaded file; null when none
    const char* region;
    const char** texts;  // Language_KeyCount texts, each null when none
};

extern int32_t Language_Count;
extern int32_t Language_KeyCount;
extern const char** Language_Keys;
extern LanguageEntry* Language_Table;
// The current language, -1 when there is none.
extern int32_t Language_Current;

// Reads "LANG". False, with a message, when the chunk is malformed.
bool Language_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Selects the language of that name and region: an exact match at once, else
// the first of that name (a later one of that name with an empty region wins),
// else language 0. Nothing when either text is missing or there are no languages.
void Language_Select(const char* name, const char* region);
// Copies (memory-manager texts) of the current language's name and region;
// both null when there is no current language.
void Language_GetCurrent(char** name, char** region);
// Frees the table (the texts belong to the file).
void Language_Free();

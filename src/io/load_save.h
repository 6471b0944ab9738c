// The save area's own upkeep: where partial saves are written and how the
// ones an interrupted save left behind are cleared. The file services of the
// bundle and the save area are declared in foundation/file_utils.h.
#pragma once
#include <cstddef>
#include <cstdint>

struct LoadSaveFile;

// The save area's folder of partial saves: a whole-file write goes to a
// temporary file "save-XXXXXX" (mkstemp) there and is then renamed into place.
extern const char LoadSave_PartialFolder[];
// Removes the partial files that interrupted saves left in the partial-save
// folder of the save area (the text ends with "/"); files another process is
// still writing (locked) stay.
void LoadSave_ClearPartialSaves(const char* saveArea);


// More operations of the in-memory file handle (the rest are in data/data.h).
// At the end, or the byte at the cursor is CR or LF.
bool LoadSave_feoln(LoadSaveFile* file);
// The byte at the cursor as a signed character, advancing; at the end the
// cursor still advances by one and the answer is -1.
int LoadSave_fgetc(LoadSaveFile* file);
// Skips white space, then reads a number (C locale); the characters it
// consumed, 0 (and the value 0) when no number stands there.
int32_t LoadSave_freadReal(LoadSaveFile* file, double* value);
// Writes the text at the cursor, each LF not preceded by CR as CR LF; the
// bytes written.
int32_t LoadSave_fputsText(LoadSaveFile* file, const char* text);
// Writes the bytes to the path as it stands (no mapping, no folders made),
// replacing the file whole; when it cannot be written, reports through
// perror with the prefix "_WriteFile" and answers false.
bool LoadSave_WriteFile(const char* path, const void* data, int64_t length);
// Removes the file at a save-area path (resolved beneath the save area).
bool LoadSave_DeleteSaveFile(const char* path);
// The size of the file at the path, -1 when it cannot be opened.
int64_t LoadSave_FileSize(const char* path);

// Numbers of game files are read and written in the C locale, whatever
// locale the game set: strtod and snprintf of one value.
double LoadSave_StrtodC(const char* text, char** end);
int LoadSave_FormatC(char* out, size_t size, const char* format, double value);

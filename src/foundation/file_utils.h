// Path and file helpers behind the file-name builtins, small platform queries,
// and the platform steps that this platform answers with fixed values.
//
// Every text these helpers return is a new block from the memory manager that
// the caller frees with MemoryManager::Free (ZV_FREE).
#pragma once
#include <cstdint>

// The smallest power of two not below n (n itself when it is one; 0 gives 0).
uint32_t NextPowerOfTwo(uint32_t n);

// Paths. Both '/' and '\\' count as separators.
// The text before the last separator (excluded); "" when there is none or it
// is the first character.
char* FileName_GetDirectory(const char* path);
// The text after the last separator, or the whole text.
char* FileName_GetName(const char* path);
// The text from the last '.' on, the dot included, or "". The search covers the
// whole text, so a dot in a folder name counts when the file name has none.
char* FileName_GetExtension(const char* path);
// A copy of the whole text: there are no drives on this platform.
char* FileName_GetDrive(const char* path);

// True when the file exists in the save area, else when it exists in the game
// bundle (the relative-path mapping of the file services).
bool File_Exists(const char* path);
// True when the path can be examined and is a directory.
bool Directory_Exists(const char* path);
// Creates the folder and every missing parent (mode 0775). One trailing '/' or
// '\\' is removed from the caller's own text. True when the folder exists after.
bool Directory_CreateAll(char* path);
// Does nothing on this platform.
void Directory_Destroy(const char* path);

// Reads a whole file by its plain path into a new memory-manager block with a
// zero byte appended; stores the byte count (without that zero) in *length when
// length is not null. Null when the file cannot be opened or read in full.
char* File_ReadAll(const char* path, int64_t* length);

// A copy of the environment variable's value; null when it is not set.
char* Env_GetVariable(const char* name);
// A copy of the temporary-folder setting. Nothing sets it, so the answer is null.
char* Platform_GetTempDirectory();
// A one-byte block holding the empty text.
char* AllocEmptyString();

// Launching programs and shell commands: nothing is launched on this platform
// and the answer is false ("execute_shell", "action_webpage", "execute_program").
bool Platform_ShellExecute(const char* program, const char* arguments = nullptr);
bool Platform_ExecuteProgram(const char* program, const char* arguments, bool wait);
// The buffer code swaps byte order only when this is true; never on this platform.
bool Platform_NeedsByteSwap();
// The two platform hooks of the runner's initialisation; empty on this platform.
void Platform_InitHook();
void Platform_PostInitHook();

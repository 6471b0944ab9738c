// Path and file helpers behind the file-name builtins, small platform queries,
// the platform steps that this platform answers with fixed values, and the
// mapping of a game's file names into the bundle and the save area
// (foundation/load_save.h has where those areas are).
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
// '\\' is removed from the caller's own text. True when the folder exists after;
// false (nothing made) for a missing folder inside a read-only allowed path.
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

// --- The two places game files live, and the helpers that turn a game's file
// name into a path there: the bundle (the read-only "assets/" folder beside
// the executable) and the save area (a per-game folder under the user's
// configuration folder, into which everything the game writes goes).
//
// A name never leads out of its area: a name with a ".." part is refused
// (the path helpers give null, the others fail), and an absolute name is put
// under the save area unless a folder entry of the allowed-path list holds it.
// The save area is known once the game's header has been read. Before that,
// names map relative to the runner's folder so that a data file beside the
// runner is found, but nothing is written there; when no save-area folder can
// be formed at all, every save-area name is refused.
// Every returned text and block comes from the memory manager.

// "assets/" + the name lower-cased (a leading "assets/" cut first),
// backslashes turned into "/". Null for a refused name.
char* LoadSave_BundlePath(const char* name);
// The save-area path of a name: a leading "assets/" or save-area prefix is
// cut and the rest lower-cased under the save prefix; a name the allowed-path
// list holds is used as it stands; backslashes become "/". Null for a refused
// name, which includes every name leading into the partial-save folder.
char* LoadSave_SavePath(const char* name);

// The allowed-path list: entries pushed at the front; a folder entry allows
// every path that begins with it, any other exactly its own text. A
// read-only entry allows reading only: a path that only such entries allow
// takes no writes, new folders, removals or renames (each fails with EROFS),
// which is how the store's workshop folders are held.
void LoadSave_AddAllowedPath(const char* path, bool folder, bool readOnly = false);
bool LoadSave_IsAllowedPath(const char* name);
bool LoadSave_IsAllowedFolder(const char* name);
// Whether the path is allowed, and only by read-only entries.
bool LoadSave_IsReadOnlyPath(const char* path);
// Whether a folder a game names lies inside the save area (no ".." part):
// only such a folder may join the allowed-path list on a game's word.
bool LoadSave_InSaveArea(const char* path);
// Empties the list (game end).
void LoadSave_ClearAllowedPaths();

// Whether the mapped name is a file in the bundle (the save area).
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The whole file with a NUL byte appended, its length in *outLength; null
// when it cannot be opened or read.
unsigned char* LoadSave_ReadFile(const char* path, int* outLength);
unsigned char* LoadSave_ReadBundleFile(const char* name, int* outLength);
unsigned char* LoadSave_ReadSaveFile(const char* name, int* outLength);
// Writes the bytes to the save-area path of the name, creating its folders.
// The bytes go to a temporary file that then replaces the file, so the file
// is never left half-written: in the partial-save folder for a path in the
// save area, beside the file for an allowed path. False when nothing could be
// written, and always while the save area is not known.
bool LoadSave_WriteSaveFile(const char* name, const void* data, int64_t length);

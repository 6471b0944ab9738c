// The two places game files live, and the helpers that turn a game's file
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
#pragma once
#include <cstdint>

class IBuffer;

// ---- path mapping

// "assets/" + the name lower-cased (a leading "assets/" cut first),
// backslashes turned into "/". Null for a refused name.
char* LoadSave_BundlePath(const char* name);
// The save-area path of a name: a leading "assets/" or save-area prefix is
// cut and the rest lower-cased under the save prefix; a name the allowed-path
// list holds is used as it stands; backslashes become "/". Null for a refused
// name, which includes every name leading into the partial-save folder.
char* LoadSave_SavePath(const char* name);

// The save area's folder of partial saves: a whole-file write goes to a
// temporary file "save-XXXXXX" (mkstemp) there and is then renamed into place.
extern const char LoadSave_PartialFolder[];
// Removes the partial files that interrupted saves left in the partial-save
// folder of the save area (the text ends with "/"); files another process is
// still writing (locked) stay.
void LoadSave_ClearPartialSaves(const char* saveArea);

// The allowed-path list: entries pushed at the front; a folder entry allows
// every path that begins with it, any other exactly its own text.
void LoadSave_AddAllowedPath(const char* path, bool folder);
bool LoadSave_IsAllowedPath(const char* name);
bool LoadSave_IsAllowedFolder(const char* name);
// Empties the list (game end).
void LoadSave_ClearAllowedPaths();

// ---- whole files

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

// ---- a file held whole in memory

// Read at open ("r", "a": the bundle first, then the save area) and, when
// opened for writing, written back whole at close through the save area.
struct LoadSaveFile {
    IBuffer* buffer;     // a grow buffer of alignment 1 holding the file
    bool text;           // the mode held 't'
    char* writeBackPath; // owned, null when only read
    bool writeBack;
};

// Null when the mode only reads and the file is in neither area.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode);
// Writes back when opened for writing, then frees the handle.
void LoadSave_fclose(LoadSaveFile* file);
int32_t LoadSave_ftell(LoadSaveFile* file);
// whence 0 from the start, 1 from the cursor, 2 from the end; the cursor.
int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int whence);
// The size of the file's data.
int32_t LoadSave_fsize(LoadSaveFile* file);
bool LoadSave_feof(LoadSaveFile* file);
// Block reads and writes at the cursor; the bytes moved.
int32_t LoadSave_fread(void* destination, int32_t size, int32_t count, LoadSaveFile* file);
int32_t LoadSave_fwrite(const void* source, int32_t size, int32_t count, LoadSaveFile* file);

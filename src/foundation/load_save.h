// The asset folder and the save area: where they are, how a path is held
// inside the save area, the save area's own upkeep (where partial saves are
// written and how the ones an interrupted save left behind are cleared) and
// whole-file helpers by plain path. The game-name mapping into both areas is
// declared in foundation/file_utils.h.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// --- The asset folder and the save area.
// The asset folder prefix, "assets/".
const char* GetAssetsPrefix();
// The save-area folder "<home>/.config/<folder>/", created and cached once
// the game's folder name is settled: the project name when it names a folder
// of its own, else (once the game's header has been read without one)
// kSaveAreaFallbackName. The home is HOME, else the account's home from the
// password database. The empty text while no game has been read yet (the
// name is unknown) and when no home can be found; in the latter case
// SavePrePend_Unavailable() turns true and one console line says so.
const char* GetSavePrePend();
// True once the save area was due but no folder could be formed for it.
bool SavePrePend_Unavailable();
// The folder name of the save area of a game without a usable project name.
extern const char kSaveAreaFallbackName[];
// The save-area text "<home>/.config/<folder>//" for the environment's HOME
// (null when unset) and a project name; accountHome is asked only when HOME
// is not an absolute path. The empty text when neither home is absolute.
std::string SavePrePend_Compose(const char* home, const char* projectName, std::string (*accountHome)());

// --- Paths of the save area, held inside it. A path that begins with the
// save prefix is resolved beneath the save-area folder (openat2 with
// RESOLVE_BENEATH, else a walk of O_NOFOLLOW opens), so ".." parts and
// symbolic links that point outside are refused; any other path (the bundle,
// an allowed path) is used as it stands. -1 (false) with errno on failure.
// Whether the path lies in the save area.
bool SaveArea_Holds(const char* path);
// open(2) of the path.
int SaveArea_Open(const char* path, int flags, mode_t mode = 0);
// The folder holding the path's last part, opened with O_PATH (its missing
// folders first created when create is set), for the *at calls; *leaf
// points at the last part inside path.
int SaveArea_OpenParent(const char* path, bool create, const char** leaf);
// stat(2) of the path; a link at the last part counts as missing.
bool SaveArea_Stat(const char* path, struct stat* st);
// Creates every missing folder of the path.
bool SaveArea_CreateFolders(const char* path);
// Tests: use the O_NOFOLLOW walk even where openat2 exists.
void SaveArea_ForceWalk(bool on);

// The save area's folder of partial saves: a whole-file write goes to a
// temporary file "save-XXXXXX" (mkstemp) there and is then renamed into place.
extern const char LoadSave_PartialFolder[];
// Removes the partial files that interrupted saves left in the partial-save
// folder of the save area (the text ends with "/"); files another process is
// still writing (locked) stay.
void LoadSave_ClearPartialSaves(const char* saveArea);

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

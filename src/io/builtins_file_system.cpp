// The file system and name builtins (search, existence, delete, rename, copy,
// folders, attributes, the filename_ texts, program execution, parameters and
// environment), ZIP and CSV, and the file family's registrar.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/load_save.h"
#include "foundation/memory_manager.h"
#include "io/file_builtins.h"
#include "io/http_request.h"
#include "io/io.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"
#include "runtime/runtime.h"

// Frees whatever the result already holds before storing the number. This lets a builtin store its
// failure value at the start and overwrite it on success, so the result must be a valid value on
// entry.
void File_SetReal(RValue* result, double value) {
    RValue_Free(result);
    RValue_SetReal(result, value);
}

// The message stands alone: game code and its tests compare whole lines.
void File_Raise(const char* message) { Error_ReportRuntime(message, false); }

namespace {

// Turns a null text into the empty string, so callers can pass on a lookup that found nothing
// without testing it first.
void SetText(RValue* result, const char* text) { ZVCreateString(result, text ? text : ""); }

// ------------------------------------------------------------------ file search

struct SearchList {
    // Position of the name handed out last. It stays 0 after file_find_first, and file_find_next
    // raises it before reading.
    int32_t index = 0;
    std::vector<std::string> names;
    // Set only when the search found at least one name. It stays set after the last name has been
    // handed out, until the search is closed or a new one starts.
    bool active = false;
};
// The single search shared by the three file_find builtins, so two searches cannot be interleaved:
// starting one discards the other's names.
SearchList g_search;

// The save-area prefix and the bundle prefix: a match outside both (a
// planted link, a pattern that climbed out) is dropped.
void AddMatch(void* list, const char* name, const char* onDisk) {
    // Callback for Platform_FindFiles: the untyped pointer is the SearchList given along with it.
    // A name joins the list only after passing the dot, duplicate and link checks below.
    SearchList* search = static_cast<SearchList*>(list);
    const char* last = strrchr(name, '/');
    const char* leaf = last ? last + 1 : name;
    // The test is on the leaf, so the folder's own entries are skipped even when the name carries
    // a path in front.
    if (strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0) return;
    // The save area and the bundle are searched into the same list, so a file present in both
    // would otherwise be listed twice. The first one reported stays, which keeps the order of
    // discovery.
    for (const std::string& held : search->names)
        if (held == name) return;
    // Paths inside the save area are checked by the save area's own stat. Other paths take the
    // link check in the branch below.
    if (SaveArea_Holds(onDisk)) {
        struct stat st;
        if (!SaveArea_Stat(onDisk, &st)) return;
    } else {
        // With O_PATH and O_NOFOLLOW together, opening a symbolic link succeeds and yields the
        // link itself. A successful open therefore proves nothing yet, and the fstat below has to
        // tell a link from a file.
        int fd = open(onDisk, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        // A failed fstat counts as a link, so an entry whose type cannot be read is dropped. The
        // order matters too, because st is only filled in when fstat succeeds.
        const bool link = fstat(fd, &st) != 0 || S_ISLNK(st.st_mode);
        close(fd);
        if (link) return;
    }
    search->names.emplace_back(name);
}

// Brings the search back to its initial state. Used before a new search, by file_find_close and at
// game end.
void CloseSearch() {
    g_search.names.clear();
    g_search.index = 0;
    g_search.active = false;
}

// Collects the matches of both areas at once and returns the first, or an empty text when there is
// none. Later calls to file_find_next only walk the stored list and do not look at the disk again.
void F_FileFindFirst(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Runs before the arguments are looked at, so even a call without a usable mask ends the
    // previous search.
    CloseSearch();
    const char* mask = ZVArgString(argc, args, 0);
    (void)ZVArgInt32(argc, args, 1);  // the attributes are read and ignored
    char* save = mask ? LoadSave_SavePath(mask) : nullptr;
    char* bundle = mask ? LoadSave_BundlePath(mask) : nullptr;
    Platform_FindFiles(AddMatch, &g_search, save, bundle);
    ZV_FREE(save);
    ZV_FREE(bundle);
    if (!g_search.names.empty()) g_search.active = true;
    SetText(result, g_search.active ? g_search.names[0].c_str() : "");
}

// With two names held, file_find_first returns names[0], the next call moves the index to 1 and
// returns names[1], and the one after reaches 2 and returns the empty text.
void F_FileFindNext(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetText(result, "");
    if (!g_search.active) return;
    ++g_search.index;
    // The index is tested for being non-negative before the cast, since a negative value would
    // turn into a huge unsigned one.
    if (g_search.index >= 0 && static_cast<size_t>(g_search.index) < g_search.names.size())
        SetText(result, g_search.names[static_cast<size_t>(g_search.index)].c_str());
}

void F_FileFindClose(RValue*, CInstance*, CInstance*, int, RValue*) {
    if (g_search.active) CloseSearch();
}

// ------------------------------------------------------------------ whole files

void F_FileExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A file counts as existing when either the bundle or the save area has it. A missing name
    // gives 0.
    const char* name = ZVArgString(argc, args, 0);
    File_SetReal(result, name && (LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name)) ? 1.0 : 0.0);
}

// Only files in the save area can be deleted. A name found only in the bundle leaves the result at
// 0.
void F_FileDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    const char* name = ZVArgString(argc, args, 0);
    if (!name || !LoadSave_SaveFileExists(name)) return;
    char* path = LoadSave_SavePath(name);
    if (path && LoadSave_DeleteSaveFile(path)) File_SetReal(result, 1.0);
    ZV_FREE(path);
}

// Renames within the save area: both names are mapped there, and the result is 1 only when both
// parent folders opened and the rename succeeded.
void F_FileRename(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    const char* from = ZVArgString(argc, args, 0);
    std::string to = ZVArgString(argc, args, 1) ? ZVArgString(argc, args, 1) : "";
    if (!from || !LoadSave_SaveFileExists(from)) return;
    char* oldPath = LoadSave_SavePath(from);
    char* newPath = LoadSave_SavePath(to.c_str());
    const char* oldLeaf = nullptr;
    const char* newLeaf = nullptr;
    int oldFolder = oldPath ? SaveArea_OpenParent(oldPath, false, &oldLeaf) : -1;
    int newFolder = newPath ? SaveArea_OpenParent(newPath, false, &newLeaf) : -1;
    // Works on opened folders plus leaf names instead of full paths, so the folders cannot be
    // swapped between the opening and the rename. As renameat does, it replaces an existing file
    // at the new name.
    if (oldFolder >= 0 && newFolder >= 0 && renameat(oldFolder, oldLeaf, newFolder, newLeaf) == 0)
        File_SetReal(result, 1.0);
    // Descriptors are tested against 0 because -1 marks a folder that was not opened. Each one is
    // closed whether or not the rename worked.
    if (oldFolder >= 0) close(oldFolder);
    if (newFolder >= 0) close(newFolder);
    ZV_FREE(oldPath);
    ZV_FREE(newPath);
}

// Reads the whole source into memory and then writes it out. Unlike its neighbours it returns 0
// for success and -1 for failure, not 1 and 0.
void F_FileCopy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* source = ZVArgString(argc, args, 0);
    std::string sourceName = source ? source : "";
    const char* destination = ZVArgString(argc, args, 1);
    std::string destinationName = destination ? destination : "";
    File_SetReal(result, -1.0);
    int length = 0;
    unsigned char* bytes = nullptr;
    if (source) {
        // A save file takes precedence over a bundle file of the same name, so a copy picks up the
        // version the game has written.
        char* path = LoadSave_SaveFileExists(source) ? LoadSave_SavePath(source) : LoadSave_BundlePath(source);
        bytes = LoadSave_ReadFile(path, &length);
        ZV_FREE(path);
        // Second attempt through the bundle reader, for when reading the mapped path gave nothing.
        if (!bytes) bytes = LoadSave_ReadBundleFile(source, &length);
    }
    // Nothing has been allocated at this point, so the early return has no block to free. The
    // result keeps the -1 set above.
    if (!bytes) {
        MainConsole->Output("Unable to open source file %s\n", sourceName.c_str());
        return;
    }
    // The copy is written whole through the save area, never half.
    if (!destination || !LoadSave_WriteSaveFile(destinationName.c_str(), bytes, length)) {
        MainConsole->Output("Unable to open destination file %s\n", destinationName.c_str());
    } else {
        File_SetReal(result, 0.0);
    }
    // The block from either reader belongs to this function and is freed after a failed write as
    // well.
    ZV_FREE(bytes);
}

// ------------------------------------------------------------------ folders

bool IsFolder(const char* path) {
    struct stat st;
    // The order of the tests matters: a null path stops first, and the mode is read only after the
    // stat has filled st.
    return path && SaveArea_Stat(path, &st) && S_ISDIR(st.st_mode);
}

void F_DirectoryExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZVArgString(argc, args, 0);
    bool found = false;
    if (name) {
        // The save area is asked first, and the bundle path is only built when no folder was found
        // there. Each mapped path is freed before the next step.
        char* save = LoadSave_SavePath(name);
        found = IsFolder(save);
        ZV_FREE(save);
        if (!found) {
            char* bundle = LoadSave_BundlePath(name);
            found = IsFolder(bundle);
            ZV_FREE(bundle);
        }
    }
    File_SetReal(result, found ? 1.0 : 0.0);
}

void F_DirectoryCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZVArgString(argc, args, 0);
    char* path = name ? LoadSave_SavePath(name) : nullptr;
    // A missing name or one that cannot be mapped yields a null path and so the result 0, without
    // any folder being created.
    File_SetReal(result, path && SaveArea_CreateFolders(path) ? 1.0 : 0.0);
    ZV_FREE(path);
}

void F_DirectoryDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZVArgString(argc, args, 0);
    char* path = name ? LoadSave_SavePath(name) : nullptr;
    // The second test keeps an empty mapped path from reaching the recursive-looking call as a
    // folder name. No result is set either way.
    if (path && *path) Directory_Destroy(path);
    ZV_FREE(path);
}

void F_FileAttributes(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    const char* name = ZVArgString(argc, args, 0);
    if (!name) return;
    char* path = nullptr;
    // The save copy hides a bundle file of the same name. When neither exists, path stays null and
    // the result stays 0.
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    if (path) File_SetReal(result, Platform_FileAttributes(path));
    ZV_FREE(path);
}

// ------------------------------------------------------------------ names

const char* LastSeparator(const char* text) {
    // Both separators are accepted, and the one further to the right wins. In a text such as a/b\c
    // that is the backslash, so the last part is c.
    const char* a = strrchr(text, '/');
    const char* b = strrchr(text, '\\');
    return a > b ? a : b;
}

void F_FilenameName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* path = ZVArgString(argc, args, 0);
    if (!path) return SetText(result, "");
    // Keeps what follows the last separator: saves/slot1.ini gives slot1.ini, a text ending in a
    // separator gives the empty text, and a bare name comes back unchanged.
    const char* cut = LastSeparator(path);
    SetText(result, cut ? cut + 1 : path);
}

// The folder part of a path: the text before its last separator; for a bare
// name that exists, the folder of its mapped path.
std::string FolderOf(const char* path) {
    const char* cut = LastSeparator(path);
    std::string folder = cut ? std::string(path, static_cast<size_t>(cut - path)) : "";
    // Also reached when the only separator is the first character, as in /x, because the part
    // before it is empty.
    if (folder.empty()) {
        char* mapped = nullptr;
        // The save area is tried before the bundle. If the name exists in neither, the function
        // returns an empty folder.
        if (LoadSave_SaveFileExists(path)) mapped = LoadSave_SavePath(path);
        else if (LoadSave_BundleFileExists(path)) mapped = LoadSave_BundlePath(path);
        if (mapped) {
            const char* c = LastSeparator(mapped);
            if (c) folder.assign(mapped, static_cast<size_t>(c - mapped));
            ZV_FREE(mapped);
        }
    }
    return folder;
}

void F_FilenamePath(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* path = ZVArgString(argc, args, 0);
    if (!path) {
        Error_ReportRuntime("null string passed to filename_path", true);
        return SetText(result, "");
    }
    std::string folder = FolderOf(path);
    // The separator goes back on only when there is a folder, so saves/slot1.ini gives saves/
    // while an unknown bare name gives the empty text and not a lone slash.
    if (!folder.empty()) folder += "/";
    SetText(result, folder.c_str());
}

void F_FilenameDir(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* path = ZVArgString(argc, args, 0);
    if (!path) {
        Error_ReportRuntime("null string passed to filename_dir", true);
        return SetText(result, "");
    }
    std::string folder = FolderOf(path);
    // FolderOf cuts before the last separator, so one can only remain when separators were
    // doubled: a//b gives a/ there and a here.
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    SetText(result, folder.c_str());
}

void F_FilenameDrive(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* path = ZVArgString(argc, args, 0);
    SetText(result, path);
}

void F_FilenameExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* path = ZVArgString(argc, args, 0);
    const char* dot = path ? strrchr(path, '.') : nullptr;
    // The extension includes its dot and starts at the last one, so pack.tar.gz gives .gz. Without
    // a dot the result is empty.
    SetText(result, dot ? dot : "");
}

void F_FilenameChangeExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string path = ZVArgString(argc, args, 0) ? ZVArgString(argc, args, 0) : "";
    std::string ext = ZVArgString(argc, args, 1) ? ZVArgString(argc, args, 1) : "";
    size_t dot = path.rfind('.');
    std::string out;
    // The new extension replaces everything from the last dot on: level.dat with .bak becomes
    // level.bak.
    if (dot != std::string::npos) out = path.substr(0, dot) + ext;
    else if (!ext.empty() && ext[0] != '.') out = path + "." + ext;
    else out = path + ext;
    SetText(result, out.c_str());
}

// ------------------------------------------------------------------ programs, parameters, environment

void F_ExecuteProgram(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* program = ZVArgString(argc, args, 0);
    // No program is started here. The attempt goes to the console and the result is -1.
    MainConsole->Output("Cannot execute %s\n", program ? program : "");
    File_SetReal(result, -1.0);
}

void F_ExecuteShell(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* program = ZVArgString(argc, args, 0);
    // A missing or empty program returns 0 without a console message, while a named one is
    // reported and returns -1.
    if (!program || !*program) return File_SetReal(result, 0.0);
    MainConsole->Output("Cannot execute %s\n", program);
    File_SetReal(result, -1.0);
}

void F_ParameterCount(RValue* result, CInstance*, CInstance*, int, RValue*) {
    File_SetReal(result, CommandLine_ArgumentCount());
}

void F_ParameterString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    // Valid indices run from 0 to the count minus one. With three arguments, index 3 or -1 gives
    // the empty text and CommandLine_Argument is not called.
    SetText(result, index >= 0 && index < CommandLine_ArgumentCount() ? CommandLine_Argument(index) : "");
}

void F_EnvironmentGetVariable(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZVArgString(argc, args, 0);
    char* value = name && *name ? Env_GetVariable(name) : nullptr;
    SetText(result, value);
    // The returned block belongs to this function and may be freed only once the result text has
    // been made from it.
    ZV_FREE(value);
}

// ------------------------------------------------------------------ ZIP and CSV

void F_ZipUnzip(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string archive = ZVArgString(argc, args, 0) ? ZVArgString(argc, args, 0) : "";
    std::string folder = ZVArgString(argc, args, 1) ? ZVArgString(argc, args, 1) : "";
    // Unpacking is done by the host's hook, and its return value becomes the script's result
    // unchanged. Missing arguments reach it as empty texts.
    File_SetReal(result, Io_Host.Command_Unzip(archive.c_str(), folder.c_str()));
}

void F_LoadCsv(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, -1.0);
    // The value must already be a string holding text. A number is not converted but raises the
    // error, and the result stays at -1.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING || !args[0].str || !args[0].str->text) {
        File_Raise("load_csv - parameter should be a filename");
        return;
    }
    File_SetReal(result, LoadCSV(args[0].str->text));
}

}  // namespace

void FileSystem_RegisterFunctions() {
    // The last number is the argument count given at registration. Keep it in step with the
    // indices a builtin reads: file_copy reads arguments 0 and 1 and is registered with 2.
    Function_Add("file_exists", F_FileExists, 1);
    Function_Add("file_delete", F_FileDelete, 1);
    Function_Add("file_rename", F_FileRename, 2);
    Function_Add("file_copy", F_FileCopy, 2);
    Function_Add("directory_exists", F_DirectoryExists, 1);
    Function_Add("directory_create", F_DirectoryCreate, 1);
    Function_Add("directory_destroy", F_DirectoryDestroy, 1);
    Function_Add("file_find_first", F_FileFindFirst, 2);
    Function_Add("file_find_next", F_FileFindNext, 0);
    Function_Add("file_find_close", F_FileFindClose, 0);
    Function_Add("file_attributes", F_FileAttributes, 2);
    Function_Add("filename_name", F_FilenameName, 1);
    Function_Add("filename_path", F_FilenamePath, 1);
    Function_Add("filename_dir", F_FilenameDir, 1);
    Function_Add("filename_drive", F_FilenameDrive, 1);
    Function_Add("filename_ext", F_FilenameExt, 1);
    Function_Add("filename_change_ext", F_FilenameChangeExt, 2);
    Function_Add("execute_program", F_ExecuteProgram, 3);
    Function_Add("execute_shell", F_ExecuteShell, 2);
    Function_Add("parameter_count", F_ParameterCount, 0);
    Function_Add("parameter_string", F_ParameterString, 1);
    Function_Add("environment_get_variable", F_EnvironmentGetVariable, 1);
}

void ZipCsv_RegisterFunctions() {
    Function_Add("zip_unzip", F_ZipUnzip, 2);
    Function_Add("load_csv", F_LoadCsv, 1);
}

// The file group, in registration order: handles, file system and names,
// INI, HTTP, JSON, then ZIP and CSV.
void File_RegisterFunctions() {
    FileHandles_RegisterFunctions();
    FileSystem_RegisterFunctions();
    Ini_RegisterFunctions();
    HTTP_RegisterFunctions();
    JSON_RegisterFunctions();
    ZipCsv_RegisterFunctions();
}

// Game end: the running transfer stops and the request list is emptied (each
// entry's clean-up run, no events), every file handle and the legacy file
// are closed (written back), and an open INI document is written.
void File_CloseAll() {
    HTTP_StopRunning();
    Async_DeleteAll();
    FileHandles_CloseAll();
    Ini_CloseCurrent();
    // The search lives in a file-wide variable, so without this its names would outlast the game
    // that asked for them.
    CloseSearch();
}

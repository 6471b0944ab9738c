/*
 * Splits path texts, tests for and creates folders, reads whole files, and answers small platform
 * queries. The path splitters work on the text alone and never look at the disk. File_Exists goes
 * through the save-area and bundle mapping, whereas the directory functions and File_ReadAll hand
 * the path to the system as given.
 */
#include "foundation/file_utils.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "foundation/text.h"

namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Copies the highest set bit of n - 1 into every lower bit, then adds one: 5 gives 4 (binary 100),
// smeared to 7 (111), then 8. Subtracting first keeps 8 at 8. An n of 0 wraps to all ones and back
// to 0, and an n above 2^31 also ends at 0.
uint32_t NextPowerOfTwo(uint32_t n) {
    uint32_t v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

char* FileName_GetDirectory(const char* path) {
    const char* sep = UTF8_FindLastOf(path, '/', '\\');
    if (!sep || sep == path) return MemoryManager_CopyRange("", 0);
    return MemoryManager_CopyRange(path, static_cast<size_t>(sep - path));
}

char* FileName_GetName(const char* path) {
    const char* sep = UTF8_FindLastOf(path, '/', '\\');
    const char* name = sep ? sep + 1 : path;
    return MemoryManager_CopyRange(name, strlen(name));
}

char* FileName_GetExtension(const char* path) {
    const char* dot = UTF8_FindLastOf(path, '.', '.');
    if (!dot) return MemoryManager_CopyRange("", 0);
    return MemoryManager_CopyRange(dot, strlen(dot));
}

char* FileName_GetDrive(const char* path) { return MemoryManager_CopyRange(path, strlen(path)); }

bool File_Exists(const char* path) {
    if (!path) return false;
    return LoadSave_SaveFileExists(path) || LoadSave_BundleFileExists(path);
}

bool Directory_Exists(const char* path) {
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool Directory_CreateAll(char* path) {
    if (!path || !*path) return false;
    size_t n = strlen(path);
    if (IsSeparator(path[n - 1])) path[--n] = '\0';
    // Tested before the read-only check, so a folder that already exists succeeds even under a
    // read-only path.
    if (n < 3 || Directory_Exists(path)) return true;
    if (LoadSave_IsReadOnlyPath(path)) {
        errno = EROFS;
        return false;
    }

    // The parent is the text before the last separator (or the empty text); the
    // recursion works on its own copy so the caller's text loses nothing more.
    const char* sep = UTF8_FindLastOf(path, '/', '\\');
    // mkdir makes one level only, so parents come first: for "saves/slot1" the recursion makes
    // "saves", then the mkdir below adds "slot1".
    char* parent = MemoryManager_CopyRange(path, sep ? static_cast<size_t>(sep - path) : 0);
    if (!parent) return false;
    bool same = strcmp(parent, path) == 0;
    // An empty parent is the current folder (or the root for "/name"), which
    // exists: a relative first folder is created rather than refused.
    bool made = same || !*parent || Directory_CreateAll(parent);
    ZV_FREE(parent);
    if (same) return true;
    if (!made) return false;
    return mkdir(path, 0775) == 0;
}

void Directory_Destroy(const char*) {}

char* File_ReadAll(const char* path, int64_t* length) {
    if (length) *length = 0;
    if (!path) return nullptr;
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    char* data = nullptr;
    struct stat info;
    // Asking the open handle ties the size to the file being read, and the regular-file test turns
    // away folders and pipes.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        uint64_t size = static_cast<uint64_t>(info.st_size);
        data = static_cast<char*>(ZV_ALLOC(size + 1, false));
        if (data) {
            // An empty file skips the read and still yields a block holding just the zero byte, so
            // null marks failure; a short read drops the whole block.
            if (size && fread(data, 1, size, file) != size) {
                ZV_FREE(data);
                data = nullptr;
            } else {
                data[size] = '\0';
                if (length) *length = static_cast<int64_t>(size);
            }
        }
    }
    fclose(file);
    return data;
}

char* Env_GetVariable(const char* name) {
    // The copy stays valid if the environment changes later.
    const char* value = name ? getenv(name) : nullptr;
    return value ? MemoryManager_CopyRange(value, strlen(value)) : nullptr;
}

char* Platform_GetTempDirectory() { return nullptr; }

char* AllocEmptyString() { return MemoryManager_CopyRange("", 0); }

bool Platform_ShellExecute(const char*, const char*) { return false; }
bool Platform_ExecuteProgram(const char*, const char*, bool) { return false; }
bool Platform_NeedsByteSwap() { return false; }
void Platform_InitHook() {}
void Platform_PostInitHook() {}

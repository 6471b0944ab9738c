// The two places game files live: the asset folder beside the executable
// (read-only bundle) and the per-user save area.
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/process_entry.h"
#include "foundation/memory_manager.h"
#include "io/io.h"

namespace {

// An empty prefix counts as no match; otherwise an empty assets prefix would match every name in
// LoadSave_SavePath and its save-area test would never run.
bool StartsWith(const char* text, const char* prefix) {
    size_t n = strlen(prefix);
    return n > 0 && strncmp(text, prefix, n) == 0;
}

// prefix + rest, with rest lower-cased and backslashes turned into "/".
char* JoinMapped(const char* prefix, const char* rest) {
    size_t pn = strlen(prefix);
    size_t rn = strlen(rest);
    char* out = static_cast<char*>(ZV_ALLOC(pn + rn + 1, false));
    if (!out) return nullptr;
    memcpy(out, prefix, pn);
    for (size_t i = 0; i < rn; ++i) {
        char c = rest[i];
        // Only the rest is mapped, so the prefix keeps its case: "/Data/" and "Maps\A.TXT" give
        // "/Data/maps/a.txt". The cast to unsigned char matters because tolower is undefined for
        // negative values other than EOF.
        out[pn + i] = (c == '\\') ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    out[pn + rn] = '\0';
    return out;
}

// A null path, as JoinMapped returns when allocation fails, counts as no file.
bool IsFile(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Null means failure, with the length left at 0. An empty file instead gives a one-byte buffer
// holding just the NUL, also with length 0, so callers must test the pointer to tell them apart.
// The caller frees the buffer with ZV_FREE.
unsigned char* ReadWhole(const char* path, int* outLength) {
    if (outLength) *outLength = 0;
    if (!path) return nullptr;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    unsigned char* data = nullptr;
    struct stat st;
    // The length is handed on as an int: refuse anything that does not fit.
    if (fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode) && st.st_size >= 0 &&
        st.st_size < INT_MAX) {
        size_t size = static_cast<size_t>(st.st_size);
        data = static_cast<unsigned char*>(ZV_ALLOC(size + 1, false));
        if (data) {
            // A short read discards the whole buffer, so a partly read file is never returned.
            if (fread(data, 1, size, f) == size) {
                data[size] = '\0';
                if (outLength) *outLength = static_cast<int>(size);
            } else {
                ZV_FREE(data);
                data = nullptr;
            }
        }
    }
    fclose(f);
    return data;
}

}  // namespace

char* LoadSave_BundlePath(const char* name) {
    if (!name) name = "";
    const char* prefix = GetAssetsPrefix();
    // Dropping a prefix the name already carries keeps it from being doubled. The match is
    // case-sensitive and runs before lower-casing.
    const char* rest = StartsWith(name, prefix) ? name + strlen(prefix) : name;
    return JoinMapped(prefix, rest);
}

char* LoadSave_SavePath(const char* name) {
    if (!name) name = "";
    const char* save = GetSavePrePend();
    const char* assets = GetAssetsPrefix();
    const char* rest = name;
    // A full bundle path is redirected to the same relative name in the save area. At most one
    // prefix is removed, the assets one being tried first.
    if (StartsWith(name, assets)) rest = name + strlen(assets);
    else if (StartsWith(name, save)) rest = name + strlen(save);
    return JoinMapped(save, rest);
}

bool LoadSave_BundleFileExists(const char* name) {
    char* path = LoadSave_BundlePath(name);
    bool exists = IsFile(path);
    ZV_FREE(path);
    return exists;
}

bool LoadSave_SaveFileExists(const char* name) {
    char* path = LoadSave_SavePath(name);
    bool exists = IsFile(path);
    ZV_FREE(path);
    return exists;
}

unsigned char* LoadSave_ReadBundleFile(const char* name, int* outLength) {
    char* path = LoadSave_BundlePath(name);
    unsigned char* data = ReadWhole(path, outLength);
    ZV_FREE(path);
    return data;
}

unsigned char* LoadSave_ReadSaveFile(const char* name, int* outLength) {
    char* path = LoadSave_SavePath(name);
    unsigned char* data = ReadWhole(path, outLength);
    ZV_FREE(path);
    return data;
}

// The two places game files live: the asset folder beside the executable
// (read-only bundle) and the per-user save area; the mapping of a game's file
// names into them and the whole-file helpers.
#include "foundation/load_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <locale.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"

namespace {

struct AllowedPath {
    AllowedPath* next;
    char* text;
    bool folder;
    bool readOnly;
};

AllowedPath* g_allowed = nullptr;

bool StartsWith(const char* text, const char* prefix) {
    size_t n = strlen(prefix);
    return n > 0 && strncmp(text, prefix, n) == 0;
}

// Whether any part of the name between separators is "..": such a name could
// climb out of the area it is mapped into, so it is refused everywhere.
bool ClimbsOut(const char* name) {
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

char* CopyOut(const std::string& text) { return MemoryManager_CopyRange(text.c_str(), text.size()); }

// Appends the text lower-cased code point by code point (code points up to
// 255 through the locale's table, others unchanged), backslashes as "/".
void AppendLowered(std::string* out, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p;
        if (c < 0x80) {
            out->push_back(c == '\\' ? '/' : static_cast<char>(tolower(c)));
            ++p;
        } else if ((c == 0xC2 || c == 0xC3) && (p[1] & 0xC0) == 0x80) {
            int cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
            int lower = tolower(cp);
            if (lower < 0x80 || lower > 0xFF) lower = cp;
            out->push_back(static_cast<char>(0xC0 | (lower >> 6)));
            out->push_back(static_cast<char>(0x80 | (lower & 0x3F)));
            p += 2;
        } else {
            out->push_back(static_cast<char>(c));  // other forms are left as they are
            ++p;
        }
    }
}

char* Mapped(const char* prefix, const char* rest) {
    std::string out = prefix;
    AppendLowered(&out, rest);
    return CopyOut(out);
}

bool IsFile(const char* path) {
    struct stat st;
    return path && SaveArea_Stat(path, &st) && !S_ISDIR(st.st_mode);
}

// Cuts the path at its last "\\" (else its last "/") and creates every folder
// of what is left.
void EnsureFileDirectory(const char* path) {
    const char* cut = strrchr(path, '\\');
    if (!cut) cut = strrchr(path, '/');
    if (!cut || cut == path) return;
    std::string folder(path, static_cast<size_t>(cut - path));
    SaveArea_CreateFolders(folder.c_str());
}

constexpr char kPartialPrefix[] = "save-";
constexpr size_t kPartialRandom = 6;  // the "XXXXXX" mkstemp replaces

// Whether a file name is one that WriteReplacing gives its partial files in
// the partial-save folder: the prefix and six characters of mkstemp's alphabet.
bool IsPartialName(const char* name) {
    const size_t prefix = sizeof kPartialPrefix - 1;
    if (strncmp(name, kPartialPrefix, prefix) != 0 || strlen(name) != prefix + kPartialRandom) return false;
    for (const char* p = name + prefix; *p; ++p) {
        const char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Creates a new file named prefix and six random characters of mkstemp's
// alphabet in the folder (as mkstemp does, but relative to a folder
// descriptor, so that the folder is the one that was opened): its
// descriptor, and its name in *name; -1 with errno on failure.
int CreateTemporaryAt(int folder, const std::string& prefix, std::string* name) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kPartialRandom];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        std::string candidate = prefix;
        for (unsigned char r : random) candidate += kAlphabet[r % (sizeof kAlphabet - 1)];
        int fd = openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Writes to a temporary file, then renames it over the path. The temporary
// lies in partialFolder (which must be on the path's file system) or, when
// that is empty, beside the path. Both folders are opened beneath the save
// area when they lie in it, so a planted link cannot lead the partial file,
// nor the new file, outside.
bool WriteReplacing(const char* path, const void* data, int64_t length, const std::string& partialFolder) {
    if (!path || length < 0 || (length > 0 && !data)) return false;
    const char* leaf = nullptr;
    int folder = SaveArea_OpenParent(path, false, &leaf);
    if (folder < 0) return false;
    int temporaryFolder = -1;
    std::string prefix;
    if (partialFolder.empty()) {
        temporaryFolder = dup(folder);
        prefix = std::string(leaf) + ".";
    } else {
        mkdir(partialFolder.c_str(), 0700);  // usually there already; a link there is not followed
        temporaryFolder = SaveArea_Open(partialFolder.c_str(), O_PATH | O_DIRECTORY);
        prefix = kPartialPrefix;
    }
    std::string temporary;
    int fd = temporaryFolder >= 0 ? CreateTemporaryAt(temporaryFolder, prefix, &temporary) : -1;
    if (fd < 0) {
        if (temporaryFolder >= 0) close(temporaryFolder);
        close(folder);
        return false;
    }
    // Held until the close: the start-up clean-up of another copy of the game
    // leaves a locked partial file alone.
    flock(fd, LOCK_EX);
    fchmod(fd, 0644);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    int64_t left = length;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    ok = fsync(fd) == 0 && ok;
    if (ok) ok = renameat(temporaryFolder, temporary.c_str(), folder, leaf) == 0;
    if (!ok) unlinkat(temporaryFolder, temporary.c_str(), 0);
    ok = close(fd) == 0 && ok;
    close(temporaryFolder);
    close(folder);
    return ok;
}

// Where a save-area name leads.
enum class Place { Refused, SaveArea, Allowed, NotYetKnown };

// Whether the part of a path after the save prefix leads into the partial-save
// folder ("." and empty parts lead nowhere).
bool LeadsIntoPartialFolder(const char* rest) {
    const size_t folder = strlen(LoadSave_PartialFolder);
    for (const char* p = rest;;) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        size_t n = static_cast<size_t>(end - p);
        if (n == 1 && *p == '.') {
            p = end;
            continue;
        }
        return n == folder && strncmp(p, LoadSave_PartialFolder, n) == 0;
    }
}

Place MapSaveName(const char* name, std::string* out) {
    out->clear();
    if (!name || ClimbsOut(name)) return Place::Refused;
    const char* save = GetSavePrePend();
    const char* assets = GetAssetsPrefix();
    const char* rest = name;
    if (StartsWith(name, assets)) {
        rest = name + strlen(assets);
    } else if (StartsWith(name, save)) {
        rest = name + strlen(save);
    } else if (LoadSave_IsAllowedPath(name)) {
        *out = name;
        for (char& c : *out) {
            if (c == '\\') c = '/';
        }
        return Place::Allowed;
    }
    if (save[0] == '\0') {
        if (SavePrePend_Unavailable()) return Place::Refused;
        AppendLowered(out, rest);
        return Place::NotYetKnown;
    }
    *out = save;
    AppendLowered(out, rest);
    // The runner's own files there are out of the game's reach.
    if (LeadsIntoPartialFolder(out->c_str() + strlen(save))) return Place::Refused;
    return Place::SaveArea;
}

}  // namespace

// ------------------------------------------------------------------ allowed paths

void LoadSave_AddAllowedPath(const char* path, bool folder, bool readOnly) {
    if (!path) return;
    AllowedPath* entry = static_cast<AllowedPath*>(ZV_ALLOC(sizeof(AllowedPath), true));
    if (!entry) return;
    entry->text = static_cast<char*>(ZV_ALLOC(strlen(path) + 1, false));
    if (!entry->text) {
        ZV_FREE(entry);
        return;
    }
    strcpy(entry->text, path);
    entry->folder = folder;
    entry->readOnly = readOnly;
    entry->next = g_allowed;
    g_allowed = entry;
}

// Byte comparisons: for UTF-8 texts a prefix of an entry's code points is a
// prefix of its bytes. A folder holds only what lies beneath it: the entry
// "/a/b" allows "/a/b" and "/a/b/c", never the sibling "/a/bc".
static bool EntryAllows(const AllowedPath* e, const char* name) {
    if (!e->folder) return strcmp(name, e->text) == 0;
    if (!StartsWith(name, e->text)) return false;
    const size_t n = strlen(e->text);
    const char last = e->text[n - 1];
    const char next = name[n];
    return last == '/' || last == '\\' || next == '\0' || next == '/' || next == '\\';
}

bool LoadSave_IsAllowedPath(const char* name) {
    if (!name) return false;
    for (AllowedPath* e = g_allowed; e; e = e->next) {
        if (EntryAllows(e, name)) return true;
    }
    return false;
}

// A writable entry wins over a read-only one: a file the player chose in a
// save dialog may lie in a workshop folder.
bool LoadSave_IsReadOnlyPath(const char* path) {
    if (!path) return false;
    bool readOnly = false;
    for (AllowedPath* e = g_allowed; e; e = e->next) {
        if (!EntryAllows(e, path)) continue;
        if (!e->readOnly) return false;
        readOnly = true;
    }
    return readOnly;
}

bool LoadSave_IsAllowedFolder(const char* name) {
    if (!name) return false;
    for (AllowedPath* e = g_allowed; e; e = e->next) {
        if (e->folder && EntryAllows(e, name)) return true;
    }
    return false;
}

bool LoadSave_InSaveArea(const char* path) { return path && !ClimbsOut(path) && SaveArea_Holds(path); }

void LoadSave_ClearAllowedPaths() {
    while (g_allowed) {
        AllowedPath* next = g_allowed->next;
        ZV_FREE(g_allowed->text);
        ZV_FREE(g_allowed);
        g_allowed = next;
    }
}

// ------------------------------------------------------------------ mapping

char* LoadSave_BundlePath(const char* name) {
    if (!name || ClimbsOut(name)) return nullptr;
    const char* prefix = GetAssetsPrefix();
    const char* rest = StartsWith(name, prefix) ? name + strlen(prefix) : name;
    return Mapped(prefix, rest);
}

char* LoadSave_SavePath(const char* name) {
    std::string path;
    return MapSaveName(name, &path) == Place::Refused ? nullptr : CopyOut(path);
}

const char LoadSave_PartialFolder[] = ".vuziri-tmp";

void LoadSave_ClearPartialSaves(const char* saveArea) {
    if (!saveArea || saveArea[0] == '\0') return;
    std::string folder = std::string(saveArea) + LoadSave_PartialFolder;
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR* dir = fdopendir(folderFd);
    if (!dir) {
        close(folderFd);
        return;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (!IsPartialName(entry->d_name)) continue;
        int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlinkat(folderFd, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}

// ------------------------------------------------------------------ whole files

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

unsigned char* LoadSave_ReadFile(const char* path, int* outLength) {
    if (outLength) *outLength = 0;
    if (!path) return nullptr;
    int fd = SaveArea_Open(path, O_RDONLY);
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    setvbuf(f, nullptr, _IOFBF, 32 * 1024);
    struct stat st;
    // The length is handed on as an int: refuse folders and anything that does not fit.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size < 0 || st.st_size >= INT_MAX) {
        fclose(f);
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    unsigned char* data = static_cast<unsigned char*>(ZV_ALLOC(size + 1, false));
    if (!data) {
        fclose(f);
        return nullptr;
    }
    size_t done = 0;
    while (done < size) {
        size_t n = fread(data + done, 1, size - done, f);
        if (n == 0) break;
        done += n;
        if (done < size) fputs("read underflow detected", stdout);
    }
    fclose(f);
    // A file that shrank while it was read hands on what was read.
    data[done] = '\0';
    if (outLength) *outLength = static_cast<int>(done);
    return data;
}

unsigned char* LoadSave_ReadBundleFile(const char* name, int* outLength) {
    char* path = LoadSave_BundlePath(name);
    unsigned char* data = LoadSave_ReadFile(path, outLength);
    ZV_FREE(path);
    return data;
}

unsigned char* LoadSave_ReadSaveFile(const char* name, int* outLength) {
    char* path = LoadSave_SavePath(name);
    unsigned char* data = LoadSave_ReadFile(path, outLength);
    ZV_FREE(path);
    return data;
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, int64_t length) {
    std::string path;
    const Place place = MapSaveName(name, &path);
    // Before the save area is known a name would land beside the runner.
    if (place != Place::SaveArea && place != Place::Allowed) return false;
    EnsureFileDirectory(path.c_str());
    std::string partials;
    if (place == Place::SaveArea) partials = std::string(GetSavePrePend()) + LoadSave_PartialFolder;
    return WriteReplacing(path.c_str(), data, length, partials);
}

bool LoadSave_WriteFile(const char* path, const void* data, int64_t length) {
    if (!path) return false;
    // The file is replaced whole, as a save is: never left half-written.
    errno = 0;
    if (WriteReplacing(path, data, length, std::string())) return true;
    perror("_WriteFile");
    return false;
}

namespace {

// Numbers are read and written the same way whatever locale the game set.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

double LoadSave_StrtodC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

int LoadSave_FormatC(char* out, size_t size, const char* format, double value) {
    locale_t old = uselocale(CLocale());
    int n = snprintf(out, size, format, value);
    uselocale(old);
    return n;
}

bool LoadSave_DeleteSaveFile(const char* path) {
    const char* leaf = nullptr;
    int folder = SaveArea_OpenParent(path, false, &leaf);
    if (folder < 0) return false;
    struct stat st;
    // Folders are not removed by a file delete.
    bool ok = fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
              unlinkat(folder, leaf, 0) == 0;
    close(folder);
    return ok;
}

int64_t LoadSave_FileSize(const char* path) {
    int fd = path ? SaveArea_Open(path, O_RDONLY) : -1;
    if (fd < 0) return -1;
    off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

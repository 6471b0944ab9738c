// Opening paths of the save area so that nothing leads out of it: the part
// after the save prefix is resolved beneath the save-area folder, so a ".."
// part or a symbolic link planted there that points outside is refused. The
// kernel's openat2 with RESOLVE_BENEATH does this where it exists; elsewhere
// the path is walked one part at a time with O_NOFOLLOW, which refuses every
// link, also those that would stay inside.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/load_save.h"

namespace {

bool g_noOpenat2 = false;  // the kernel (or a filter) refused openat2 once

// The part of the path after the save prefix (leading slashes skipped), or
// null when the path is not in the save area.
const char* SaveAreaRest(const char* path) {
    const char* save = GetSavePrePend();
    size_t n = strlen(save);
    if (!path || n == 0) return nullptr;
    // The prefix ends in "//"; a path that leaves out the second slash is in too.
    std::string folder(save);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (strncmp(path, folder.c_str(), folder.size()) != 0) return nullptr;
    const char* rest = path + folder.size();
    if (*rest != '/' && *rest != '\0') return nullptr;
    while (*rest == '/') ++rest;
    return rest;
}

// Whether open flags can change the file.
bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

int OpenRoot() {
    const char* save = GetSavePrePend();
    return open(save, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int OpenWalk(int root, const char* rest, int flags, mode_t mode) {
    int current = dup(root);
    if (current < 0) return -1;
    const char* part = rest;
    for (;;) {
        while (*part == '/') ++part;
        const char* end = part;
        while (*end && *end != '/') ++end;
        const char* next = end;
        while (*next == '/') ++next;
        std::string name(part, static_cast<size_t>(end - part));
        if (name == "..") {
            close(current);
            errno = EXDEV;
            return -1;
        }
        const bool last = *next == '\0';
        if (name.empty() || name == ".") {
            if (last) {
                // The path names the folder itself.
                int fd = openat(current, ".", flags | O_CLOEXEC, mode);
                close(current);
                return fd;
            }
            part = next;
            continue;
        }
        int fd = last ? openat(current, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                      : openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(current);
        if (fd < 0) {
            errno = error;
            return -1;
        }
        if (last) return fd;
        current = fd;
        part = next;
    }
}

int OpenBeneath(int root, const char* rest, int flags, mode_t mode) {
    if (!g_noOpenat2) {
        struct open_how how;
        memset(&how, 0, sizeof how);
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, root, *rest ? rest : ".", &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != ENOSYS && errno != EPERM) return -1;
        g_noOpenat2 = true;
    }
    return OpenWalk(root, rest, flags, mode);
}

// Creates every folder of rest beneath the root, one part at a time; a part
// that is a link is refused.
bool CreateFoldersBeneath(int root, const std::string& rest) {
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        if (end > at) {
            std::string upTo = rest.substr(0, end);
            int fd = OpenBeneath(root, upTo.c_str(), O_PATH | O_DIRECTORY, 0);
            if (fd >= 0) {
                close(fd);
            } else if (errno == ENOENT) {
                std::string parent = rest.substr(0, at);
                int parentFd = OpenBeneath(root, parent.c_str(), O_PATH | O_DIRECTORY, 0);
                if (parentFd < 0) return false;
                std::string name = rest.substr(at, end - at);
                int made = mkdirat(parentFd, name.c_str(), 0775);
                close(parentFd);
                if (made != 0 && errno != EEXIST) return false;
            } else {
                return false;
            }
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

bool SaveArea_Holds(const char* path) { return SaveAreaRest(path) != nullptr; }

int SaveArea_Open(const char* path, int flags, mode_t mode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    const char* rest = SaveAreaRest(path);
    if (!rest) {
        if (Writes(flags) && LoadSave_IsReadOnlyPath(path)) {
            errno = EROFS;
            return -1;
        }
        return open(path, flags | O_CLOEXEC, mode);
    }
    int root = OpenRoot();
    if (root < 0) return -1;
    int fd = OpenBeneath(root, rest, flags, mode);
    const int error = errno;
    close(root);
    errno = error;
    return fd;
}

int SaveArea_OpenParent(const char* path, bool create, const char** leaf) {
    if (leaf) *leaf = nullptr;
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (*name == '\0' || strcmp(name, "..") == 0 || strcmp(name, ".") == 0) {
        errno = EINVAL;
        return -1;
    }
    if (leaf) *leaf = name;
    const char* rest = SaveAreaRest(path);
    if (!rest) {
        // Every caller changes the folder through it (a write, a removal, a
        // rename): not one that is allowed for reading only.
        if (LoadSave_IsReadOnlyPath(path)) {
            errno = EROFS;
            return -1;
        }
        std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : ".";
        if (folder.empty()) folder = "/";
        if (create) {
            std::string copy = folder;
            Directory_CreateAll(&copy[0]);
        }
        return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (rest > name) {  // the path is the save-area folder itself
        errno = EINVAL;
        return -1;
    }
    std::string parent(rest, static_cast<size_t>(name - rest));
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    int root = OpenRoot();
    if (root < 0) return -1;
    if (create && !CreateFoldersBeneath(root, parent)) {
        const int error = errno;
        close(root);
        errno = error;
        return -1;
    }
    int fd = OpenBeneath(root, parent.c_str(), O_PATH | O_DIRECTORY, 0);
    const int error = errno;
    close(root);
    errno = error;
    return fd;
}

bool SaveArea_Stat(const char* path, struct stat* st) {
    int fd = SaveArea_Open(path, O_PATH, 0);
    if (fd < 0) return false;
    // The walk opens a link at the last part as the link itself: not a file.
    bool ok = fstat(fd, st) == 0 && !S_ISLNK(st->st_mode);
    close(fd);
    return ok;
}

bool SaveArea_CreateFolders(const char* path) {
    const char* rest = SaveAreaRest(path);
    if (!rest) {
        if (!path) return false;
        std::string copy = path;
        return Directory_CreateAll(&copy[0]);
    }
    int root = OpenRoot();
    if (root < 0) return false;
    std::string folders(rest);
    while (!folders.empty() && folders.back() == '/') folders.pop_back();
    bool ok = CreateFoldersBeneath(root, folders);
    close(root);
    return ok;
}

void SaveArea_ForceWalk(bool on) { g_noOpenat2 = on; }

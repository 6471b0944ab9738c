// Helpers of the hostile-input games: running the runner as an unprivileged
// account, and watching folders that nothing may reach.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "support_harness.h"

namespace hostile {

namespace fs = std::filesystem;

// The account the hostile games run as: a folder or file the runner must not
// reach stays unreachable only when the runner is not root.
constexpr uid_t kNobody = 65534;

// Makes the sandbox's runner run as kNobody: the copy moves to "runner.real"
// and "runner" becomes a script that drops to that account and runs it with
// the same arguments and environment. The home folder is handed to it.
// False with the reason when that cannot be done (the test then skips); when
// the tests themselves do not run as root the runner stays as it is.
inline bool RunAsNobody(const RunnerSandbox& sandbox, std::string* why) {
    if (geteuid() != 0) return true;
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        *why = "setpriv is not installed";
        return false;
    }
    const std::string real = sandbox.Folder() + "/runner.real";
    if (rename(sandbox.RunnerPath().c_str(), real.c_str()) != 0) {
        *why = std::string("cannot move the runner: ") + strerror(errno);
        return false;
    }
    {
        std::ofstream script(sandbox.RunnerPath(), std::ios::trunc);
        script << "#!/bin/sh\nexec /usr/bin/setpriv --reuid=" << kNobody << " --regid=" << kNobody
               << " --clear-groups --inh-caps=-all \"" << real << "\" \"$@\"\n";
    }
    // Every folder up to the sandbox must be passable for the account.
    for (fs::path p = sandbox.Folder(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) chmod(p.c_str(), (st.st_mode & 07777) | 0711);
    }
    chmod(sandbox.Folder().c_str(), 0755);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(sandbox.Folder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().string().rfind(sandbox.Home(), 0) == 0) continue;
        chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
    }
    chmod(real.c_str(), 0755);
    chmod(sandbox.RunnerPath().c_str(), 0755);
    if (chown(sandbox.Home().c_str(), kNobody, kNobody) != 0) {
        *why = std::string("cannot hand the home folder over: ") + strerror(errno);
        return false;
    }
    return true;
}

// Hands a folder tree (made by the test) to the account.
inline void GiveToNobody(const std::string& root) {
    if (geteuid() != 0) return;
    if (chown(root.c_str(), kNobody, kNobody) != 0) return;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (lchown(it->path().c_str(), kNobody, kNobody) != 0) return;
}

// Every file and folder under root, relative to it.
inline std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().lexically_relative(root).string());
    return names;
}

// A fresh folder under the tests' scratch folder that anyone may write to
// (so that only the runner's own rules keep it empty), removed at the end.
class OpenFolder {
public:
    explicit OpenFolder(const std::string& stem) {
        fs::create_directories(ZV_TEST_TMP);
        std::string pattern = std::string(ZV_TEST_TMP) + "/" + stem + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make " + pattern);
        path_ = pattern;
        chmod(path_.c_str(), 0777);
    }
    ~OpenFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::string Be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string Chunk(const std::string& tag, const std::string& data) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(tag.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    return Be32(uint32_t(data.size())) + tag + data + Be32(uint32_t(crc));
}

// An 8-bit grey PNG of one shade.
inline std::string GreyPng(uint32_t width, uint32_t height) {
    std::string raw;
    raw.reserve(size_t(width + 1) * height);
    for (uint32_t y = 0; y < height; ++y) raw += std::string(1, '\0') + std::string(width, '\x80');
    uLongf packed = compressBound(uLong(raw.size()));
    std::string out(packed, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &packed, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), 9),
              Z_OK);
    out.resize(packed);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\0\0\0\0", 5)) +
           Chunk("IDAT", out) + Chunk("IEND", "");
}

inline bool SanitizerSpoke(const std::string& text) {
    return text.find("runtime error") != std::string::npos || text.find("Sanitizer") != std::string::npos;
}

}  // namespace hostile

// The platform's file search and file attributes, behind the file builtins.
#include <glob.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/io.h"

namespace {

// The character set of file names: the part of LANG after its first '.',
// else UTF-8.
std::string NameCharset() {
    const char* lang = getenv("LANG");
    const char* dot = lang ? strchr(lang, '.') : nullptr;
    if (!dot || !dot[1]) return "UTF-8";
    // A modifier ("@euro") is no part of the character set.
    std::string set(dot + 1);
    size_t at = set.find('@');
    if (at != std::string::npos) set.resize(at);
    return set.empty() ? "UTF-8" : set;
}

// The name in UTF-8; false when it does not convert.
bool ToUtf8(iconv_t converter, const char* name, std::string* out) {
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        *out = name;
        return true;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    size_t inLeft = strlen(name);
    std::string result(inLeft * 4 + 4, '\0');
    char* in = const_cast<char*>(name);
    char* outPtr = &result[0];
    size_t outLeft = result.size();
    if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    if (iconv(converter, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    result.resize(result.size() - outLeft);
    *out = result;
    return true;
}

void Expand(iconv_t converter, const char* pattern, void (*add)(void*, const char*, const char*), void* list) {
    if (!pattern || !*pattern) return;
    glob_t found;
    memset(&found, 0, sizeof found);
    if (glob(pattern, 0, nullptr, &found) == 0) {
        std::string name;
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            if (ToUtf8(converter, found.gl_pathv[i], &name)) add(list, name.c_str(), found.gl_pathv[i]);
        }
    }
    globfree(&found);
}

}  // namespace

void Platform_FindFiles(void (*add)(void* list, const char* name, const char* onDisk), void* list, const char* savePattern,
                        const char* bundlePattern) {
    if (!add) return;
    // An unknown character set leaves the names as they are.
    iconv_t converter = iconv_open("UTF-8", NameCharset().c_str());
    Expand(converter, savePattern, add, list);
    Expand(converter, bundlePattern, add, list);
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
}

int32_t Platform_FileAttributes(const char*) { return 0; }

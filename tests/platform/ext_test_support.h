// Shared pieces of the external-call tests: a bundle folder holding copies of
// the test library, a console that keeps what is printed, and the library's
// own record of what its functions received.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/console.h"
#include "script/value.h"

struct ZvtRecord {
    int calls;
    int code;
    int argCount;
    double reals[16];
    char texts[16][64];
    int textWasNull[16];
    int registerCalls;
    int lowerRegisterCalls;
    void* entryPoints[4];
    int initCalls;
    int finalCalls;
};

struct KeptConsole : tagIConsole {
    std::string text;
    int Output(const char* format, ...) override {
        char line[4096];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
        return n;
    }
};

// Changes into a fresh folder with "assets/" and copies the test library in
// under the given bundle names; changes back when it ends.
class ExtBundle {
public:
    ExtBundle() {
        char pattern[] = "/tmp/zv_ext_XXXXXX";
        folder_ = mkdtemp(pattern);
        char here[PATH_MAX];
        old_ = getcwd(here, sizeof here);
        EXPECT_EQ(chdir(folder_.c_str()), 0);
        EXPECT_EQ(system("mkdir -p assets"), 0);
    }
    ~ExtBundle() {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    // Copies the library to folder/relative.
    void Copy(const std::string& relative) const {
        std::ifstream in(ZV_EXT_TEST_LIB, std::ios::binary);
        std::ofstream out(folder_ + "/" + relative, std::ios::binary);
        out << in.rdbuf();
    }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::string old_;
};

// The record of the library loaded from the bundle file (the same handle
// the runner's table holds).
inline ZvtRecord* RecordOf(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto get = reinterpret_cast<ZvtRecord* (*)()>(dlsym(handle, "zvt_record"));
    dlclose(handle);
    return get ? get() : nullptr;
}

inline RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}
inline RValue Str(const char* text) {
    RValue v;
    RValue_SetUndefined(&v);
    ZVCreateString(&v, text);
    return v;
}

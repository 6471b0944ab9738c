// Fuzzes the text readers over any file bytes: the input is a file in the
// save area, opened with file_text_open_read and read to its end by the
// reads the input's own bytes choose (read_string, readln, read_real, eoln,
// eof); then the same bytes go through LoadSave_freadReal and
// LoadSave_fgetc on an in-memory file directly.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "foundation/load_save.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

DummyConsole s_silent;
std::string s_save;

BuiltinHandler Handler(const char* name) {
    int32_t number = -1;
    if (!Code_Function_Find(name, &number)) abort();
    BuiltinFunction* entry = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t count = 0;
    Function_GetEntry(number, &entry, &handler, &count);
    if (!handler) abort();
    return handler;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    char pattern[] = "/tmp/fuzz_text_read-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    setenv("HOME", pattern, 1);
    Game_ProjectName = "fuzztext";
    s_save = GetSavePrePend();
    if (s_save.empty()) abort();
    File_RegisterFunctions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    {
        FILE* f = fopen((s_save + "input.txt").c_str(), "wb");
        if (!f) abort();
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
    static BuiltinHandler open = Handler("file_text_open_read");
    static BuiltinHandler close = Handler("file_text_close");
    static BuiltinHandler eof = Handler("file_text_eof");
    static BuiltinHandler reads[] = {Handler("file_text_read_string"), Handler("file_text_readln"),
                                     Handler("file_text_read_real"), Handler("file_text_eoln")};
    RValue args[1];
    RValue result;
    RValue_SetReal(&result, 0.0);
    ZVCreateString(&args[0], "input.txt");
    open(&result, nullptr, nullptr, 1, args);
    RValue_Free(&args[0]);
    const double handle = result.real;
    RValue_SetReal(&args[0], handle);
    // Every read moves on or reaches the end: the loop is bounded by the size.
    for (size_t step = 0; step < 4 * size + 8; ++step) {
        RValue_Free(&result);
        RValue_SetReal(&result, 0.0);
        eof(&result, nullptr, nullptr, 1, args);
        if (result.real != 0.0) break;
        RValue_Free(&result);
        RValue_SetReal(&result, 0.0);
        reads[size ? data[step % size] % 4 : 0](&result, nullptr, nullptr, 1, args);
        // read_string and eoln stop at a line break: step over it.
        if (size && data[step % size] % 4 != 1) reads[1](&result, nullptr, nullptr, 1, args);
    }
    RValue_Free(&result);
    close(&result, nullptr, nullptr, 1, args);
    RValue_Free(&result);

    // The in-memory reads straight over the bytes.
    LoadSaveFile file;
    memset(&file, 0, sizeof file);
    file.buffer = new Buffer_Standard(static_cast<int32_t>(size), BUFFER_GROW, 1);
    if (size) memcpy(file.buffer->data, data, size);
    file.text = true;
    double value = 0.0;
    for (size_t step = 0; step <= size; ++step) {
        if (LoadSave_freadReal(&file, &value) == 0 && LoadSave_fgetc(&file) == -1) break;
        LoadSave_feoln(&file);
    }
    delete file.buffer;
    return 0;
}

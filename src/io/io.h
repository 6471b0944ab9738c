// Services of files, networking and debugging that the runner core calls.
#pragma once

// --- Game files: the asset folder ("bundle") beside the executable and the
// save area. Every returned text and block comes from the memory manager.

// "assets/" + name lower-cased (a leading "assets/" is cut first), backslashes
// turned into "/".
char* LoadSave_BundlePath(const char* name);
// Save-area folder + name lower-cased (a leading "assets/" or save-area prefix
// is cut first), backslashes turned into "/".
char* LoadSave_SavePath(const char* name);
// Whether the name, mapped into the asset folder (the save area), is a file.
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The whole file with a NUL byte appended, its length in *outLength; null
// when it cannot be opened or read.
unsigned char* LoadSave_ReadBundleFile(const char* name, int* outLength);
unsigned char* LoadSave_ReadSaveFile(const char* name, int* outLength);

// --- Shutdown steps.
void HTTP_Shutdown();
void Network_DestroyAll();
void File_CloseAll();

// --- Builtin registrars.
void File_RegisterFunctions();
void Network_RegisterFunctions();

// --- Debugging.
void VM_ResetBreakpoints();
void Debug_InitRemoteInterface();

// "-networkdebug": framed network reads and writes are printed.
extern bool Network_Debug;

class Profiler {
public:
    // Writes the profile dump when profiling with a dump file.
    static void DumpIfEnabled();
    // Frees the profiler's tables.
    static void Free();
};

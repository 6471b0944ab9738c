// Calls into native shared libraries. Every defined function is one entry
// of a table that only grows, so an id stays valid for the whole run; a call
// picks its native shape from a signature code, never building a call at
// run time and allocating nothing on the way to the library.
#include "platform/external_calls.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "platform/platform.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

// While this is set, External_Call still resets the result to 0 but does not enter the library.
// Definitions are not affected by it.
bool Extension_CallsOff = false;

namespace {

// One defined function. Entries with the same path share one library handle, and a null handle
// marks the library as freed. The address is stale from then on, which is why callers must test
// the handle before using it.
struct ExternalFunction {
    std::string path;
    void* handle = nullptr;
    std::string name;
    void* address = nullptr;
    int32_t callType = 0;
    int32_t argCount = 0;
    // 1 is text and 0 is real, for the arguments and for the result alike. External_Call turns
    // these into the digits 2 and 1 of the signature code.
    int32_t argKinds[EXTERNAL_MAX_ARGS] = {};
    int32_t resultKind = 0;
};

// Released at process exit; the libraries stay open.
std::vector<std::unique_ptr<ExternalFunction>> g_table;

// Both slash forms and the end of the text close a part, and only a part of exactly two dots
// counts. In "a/../b" the part starting at index 2 ends at index 4 and matches, while "a..b" and
// "..." pass.
bool HasDotDotPart(const char* text) {
    const char* part = text;
    for (const char* p = text;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

// The bundle path of a bundle file (the name the table keeps) and its real
// path (the one opened), when it is a regular file whose real path lies
// inside the real bundle folder.
bool BundleRealPath(const char* given, std::string* out, std::string* real, const char** why) {
    char* mapped = LoadSave_BundlePath(given);
    // False means there is no such bundle file, so the caller may try the name elsewhere. True
    // with a reason set means the file exists but is refused, which keeps a refused file from
    // being retried as a system library.
    if (!mapped) return false;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes this test. Where the link
    // really leads is settled by the realpath comparison below.
    bool exists = stat(mapped, &st) == 0 && S_ISREG(st.st_mode);
    if (!exists) {
        ZV_FREE(mapped);
        return false;
    }
    *out = mapped;
    char* root = LoadSave_BundlePath("");
    char realFile[PATH_MAX];
    char realRoot[PATH_MAX];
    // Both sides are resolved, because the bundle folder may itself be reached through a link and
    // a raw prefix would then not match.
    bool ok = root && realpath(mapped, realFile) && realpath(root, realRoot);
    ZV_FREE(mapped);
    ZV_FREE(root);
    if (ok) {
        size_t n = strlen(realRoot);
        // The prefix must end at a folder boundary. With the root "/app/data", n is 9, and
        // "/app/database/x.so" has 'b' at index 9, so it is refused. The second test covers a root
        // that already ends in a slash, such as "/" itself.
        ok = strncmp(realFile, realRoot, n) == 0 && (realFile[n] == '/' || realRoot[n - 1] == '/');
    }
    if (!ok) {
        *why = "the file leads out of the bundle folder";
        return true;
    }
    *real = realFile;
    return true;
}

// The resolved path of a library name (what entries are matched by) and the
// path it is opened from, or false with the reason.
bool ResolveLibrary(const char* given, std::string* out, std::string* real, const char** why) {
    *why = nullptr;
    // The checks on the text come before any file access. Except when a file is refused for
    // leading out of the bundle, the output path is written only on success, so it stays empty for
    // a name rejected here.
    if (!given || given[0] == '\0') {
        *why = "no library name";
        return false;
    }
    if (strlen(given) > EXTERNAL_MAX_NAME) {
        *why = "the name is too long";
        return false;
    }
    if (given[0] == '/' || given[0] == '\\') {
        *why = "absolute paths are not loaded";
        return false;
    }
    if (HasDotDotPart(given)) {
        *why = "paths leading out of the bundle are not loaded";
        return false;
    }
    if (BundleRealPath(given, out, real, why)) return *why == nullptr;
    // A bare name that is not in the bundle is handed to the system loader, which searches its own
    // library folders. A name with a separator gets no such second chance.
    if (!strchr(given, '/') && !strchr(given, '\\')) {
        *out = given;
        *real = given;
        return true;
    }
    *why = "no such file in the bundle";
    return false;
}

void* OpenResolved(const char* given, std::string* resolved) {
    const char* why = nullptr;
    std::string real;
    if (!ResolveLibrary(given, resolved, &real, &why)) {
        MainConsole->Output("error trying to load %s - %s\n", given ? given : "", why);
        return nullptr;
    }
    // The newest entry for a path decides. External_Free clears the handle in all entries of a
    // path at once, so if the newest has none, the older ones have none either, and the library is
    // opened again.
    for (size_t i = g_table.size(); i-- > 0;) {
        if (g_table[i]->path == *resolved) {
            if (g_table[i]->handle) return g_table[i]->handle;
            break;
        }
    }
    // The resolved real path is opened, so the file loaded is the one that was checked. RTLD_LOCAL
    // keeps the library's symbols from satisfying references in libraries loaded later.
    void* handle = dlopen(real.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the pointer kept. It may
        // also be null.
        const char* error = dlerror();
        MainConsole->Output("error trying to load %s - %s\n", resolved->c_str(), error ? error : "unknown error");
    }
    return handle;
}

// The other platforms' library names tried when the given one does not load.
const char* const kNameForms[] = {"%s.so", "lib%s.so", "%s_linux.so", "lib%s_linux.so"};

// Maps a signature digit to a native type: 1 is double and 2 is a C string. Each Get takes both
// parallel arrays and reads the one for its kind at the argument's own position.
template <int K>
struct Param;
template <>
struct Param<1> {
    using type = double;
    static double Get(const double* reals, const char* const*, size_t i) { return reals[i]; }
};
template <>
struct Param<2> {
    using type = const char*;
    static const char* Get(const double*, const char* const* texts, size_t i) { return texts[i]; }
};

// The overload is picked by the native function's return type, so the call templates need no
// branch on the result kind.
void Store(RValue* result, double value) { RValue_SetReal(result, value); }
void Store(RValue* result, const char* text) { ZVCreateString(result, text); }

template <int R, int... K, size_t... I>
void ShapeAt(void* fn, const double* reals, const char* const* texts, RValue* result, std::index_sequence<I...>) {
    using Fn = typename Param<R>::type (*)(typename Param<K>::type...);
    (void)reals;  // unused by the shapes of no argument of that kind
    (void)texts;
    Store(result, reinterpret_cast<Fn>(fn)(Param<K>::Get(reals, texts, I)...));
}

template <int R, int... K>
void Shape(void* fn, const double* reals, const char* const* texts, RValue* result) {
    ShapeAt<R, K...>(fn, reals, texts, result, std::make_index_sequence<sizeof...(K)>());
}

// Ignores its index, so that expanding it over N indices yields a parameter list of N doubles.
template <size_t I>
using AsDouble = double;

template <typename Ret, size_t... I>
void DoublesAt(void* fn, const double* reals, RValue* result, std::index_sequence<I...>) {
    using Fn = Ret (*)(AsDouble<I>...);
    Store(result, reinterpret_cast<Fn>(fn)(reals[I]...));
}

// Serves the calls with five or more arguments, where only the result can be text. That leaves two
// shapes per count instead of two to the power of the count.
template <size_t N>
void Doubles(void* fn, bool stringResult, const double* reals, RValue* result) {
    if (stringResult) {
        DoublesAt<const char*>(fn, reals, result, std::make_index_sequence<N>());
    } else {
        DoublesAt<double>(fn, reals, result, std::make_index_sequence<N>());
    }
}

// The units digit is the result, the tens digit the first argument, the hundreds digit the second,
// and so on. The template arguments are therefore the digits read from right to left: 211 is
// Shape<1,1,2>, a real result from a real and a text.
void CallShaped(void* fn, int code, const double* reals, const char* const* texts, RValue* result) {
    switch (code) {
        case 1: return Shape<1>(fn, reals, texts, result);
        case 2: return Shape<2>(fn, reals, texts, result);
        case 11: return Shape<1,1>(fn, reals, texts, result);
        case 12: return Shape<2,1>(fn, reals, texts, result);
        case 21: return Shape<1,2>(fn, reals, texts, result);
        case 22: return Shape<2,2>(fn, reals, texts, result);
        case 111: return Shape<1,1,1>(fn, reals, texts, result);
        case 112: return Shape<2,1,1>(fn, reals, texts, result);
        case 211: return Shape<1,1,2>(fn, reals, texts, result);
        case 212: return Shape<2,1,2>(fn, reals, texts, result);
        case 121: return Shape<1,2,1>(fn, reals, texts, result);
        case 122: return Shape<2,2,1>(fn, reals, texts, result);
        case 221: return Shape<1,2,2>(fn, reals, texts, result);
        case 222: return Shape<2,2,2>(fn, reals, texts, result);
        case 1111: return Shape<1,1,1,1>(fn, reals, texts, result);
        case 1112: return Shape<2,1,1,1>(fn, reals, texts, result);
        case 2111: return Shape<1,1,1,2>(fn, reals, texts, result);
        case 2112: return Shape<2,1,1,2>(fn, reals, texts, result);
        case 1211: return Shape<1,1,2,1>(fn, reals, texts, result);
        case 1212: return Shape<2,1,2,1>(fn, reals, texts, result);
        case 2211: return Shape<1,1,2,2>(fn, reals, texts, result);
        case 2212: return Shape<2,1,2,2>(fn, reals, texts, result);
        case 1121: return Shape<1,2,1,1>(fn, reals, texts, result);
        case 1122: return Shape<2,2,1,1>(fn, reals, texts, result);
        case 2121: return Shape<1,2,1,2>(fn, reals, texts, result);
        case 2122: return Shape<2,2,1,2>(fn, reals, texts, result);
        case 1221: return Shape<1,2,2,1>(fn, reals, texts, result);
        case 1222: return Shape<2,2,2,1>(fn, reals, texts, result);
        case 2221: return Shape<1,2,2,2>(fn, reals, texts, result);
        case 2222: return Shape<2,2,2,2>(fn, reals, texts, result);
        // Five digits mean four arguments, the most that may mix kinds. For example, 21112 returns
        // text and takes three reals and then a text.
        case 11111: return Shape<1,1,1,1,1>(fn, reals, texts, result);
        case 11112: return Shape<2,1,1,1,1>(fn, reals, texts, result);
        case 21111: return Shape<1,1,1,1,2>(fn, reals, texts, result);
        case 21112: return Shape<2,1,1,1,2>(fn, reals, texts, result);
        case 12111: return Shape<1,1,1,2,1>(fn, reals, texts, result);
        case 12112: return Shape<2,1,1,2,1>(fn, reals, texts, result);
        case 22111: return Shape<1,1,1,2,2>(fn, reals, texts, result);
        case 22112: return Shape<2,1,1,2,2>(fn, reals, texts, result);
        case 11211: return Shape<1,1,2,1,1>(fn, reals, texts, result);
        case 11212: return Shape<2,1,2,1,1>(fn, reals, texts, result);
        case 21211: return Shape<1,1,2,1,2>(fn, reals, texts, result);
        case 21212: return Shape<2,1,2,1,2>(fn, reals, texts, result);
        case 12211: return Shape<1,1,2,2,1>(fn, reals, texts, result);
        case 12212: return Shape<2,1,2,2,1>(fn, reals, texts, result);
        case 22211: return Shape<1,1,2,2,2>(fn, reals, texts, result);
        case 22212: return Shape<2,1,2,2,2>(fn, reals, texts, result);
        case 11121: return Shape<1,2,1,1,1>(fn, reals, texts, result);
        case 11122: return Shape<2,2,1,1,1>(fn, reals, texts, result);
        case 21121: return Shape<1,2,1,1,2>(fn, reals, texts, result);
        case 21122: return Shape<2,2,1,1,2>(fn, reals, texts, result);
        case 12121: return Shape<1,2,1,2,1>(fn, reals, texts, result);
        case 12122: return Shape<2,2,1,2,1>(fn, reals, texts, result);
        case 22121: return Shape<1,2,1,2,2>(fn, reals, texts, result);
        case 22122: return Shape<2,2,1,2,2>(fn, reals, texts, result);
        case 11221: return Shape<1,2,2,1,1>(fn, reals, texts, result);
        case 11222: return Shape<2,2,2,1,1>(fn, reals, texts, result);
        case 21221: return Shape<1,2,2,1,2>(fn, reals, texts, result);
        case 21222: return Shape<2,2,2,1,2>(fn, reals, texts, result);
        case 12221: return Shape<1,2,2,2,1>(fn, reals, texts, result);
        case 12222: return Shape<2,2,2,2,1>(fn, reals, texts, result);
        case 22221: return Shape<1,2,2,2,2>(fn, reals, texts, result);
        case 22222: return Shape<2,2,2,2,2>(fn, reals, texts, result);
        default: return;
    }
}

// Starts at 5 because shorter calls go through CallShaped. Raising EXTERNAL_MAX_ARGS needs more
// cases here, since a count without one makes no call and leaves the result at 0.
void CallDoubles(void* fn, int count, bool stringResult, const double* reals, RValue* result) {
    switch (count) {
        case 5: return Doubles<5>(fn, stringResult, reals, result);
        case 6: return Doubles<6>(fn, stringResult, reals, result);
        case 7: return Doubles<7>(fn, stringResult, reals, result);
        case 8: return Doubles<8>(fn, stringResult, reals, result);
        case 9: return Doubles<9>(fn, stringResult, reals, result);
        case 10: return Doubles<10>(fn, stringResult, reals, result);
        case 11: return Doubles<11>(fn, stringResult, reals, result);
        case 12: return Doubles<12>(fn, stringResult, reals, result);
        case 13: return Doubles<13>(fn, stringResult, reals, result);
        case 14: return Doubles<14>(fn, stringResult, reals, result);
        case 15: return Doubles<15>(fn, stringResult, reals, result);
        case 16: return Doubles<16>(fn, stringResult, reals, result);
        default: return;
    }
}

using EntryPoints = void (*)(void*, void*, void*, void*);

}  // namespace

void* External_LoadLibrary(const char* given, char** resolved) {
    std::string path;
    void* handle = OpenResolved(given, &path);
    // The path is reported even when the library was resolved but would not open. It is null when
    // the name was rejected before a path was found.
    if (resolved) *resolved = path.empty() ? nullptr : MemoryManager_CopyText(path.c_str());
    return handle;
}

int External_Define(const char* library, const char* symbol, int callType, int argCount, const int* argKinds,
                    bool resultIsString) {
    // This must come first, as the loops below index argKinds up to argCount. It also turns away
    // the -1 that an extension function without a set count carries.
    if (argCount < 0 || argCount > EXTERNAL_MAX_ARGS) return -1;
    // Runs only above four arguments, where CallDoubles passes nothing but doubles, so a single
    // non-zero kind rejects the definition.
    for (int i = 0; argCount > 4 && i < argCount; ++i) {
        if (argKinds && argKinds[i] != 0) return -1;
    }
    if (!library || !symbol || strlen(symbol) > EXTERNAL_MAX_NAME) return -1;
    std::string path;
    void* handle = OpenResolved(library, &path);
    if (!handle) {
        const char* dot = strrchr(library, '.');
        // The stem replaces everything from the last dot, so a name without a dot has no other
        // forms to try. The length is tested again because OpenResolved reports a long name only
        // as a null handle.
        if (!dot || strlen(library) > EXTERNAL_MAX_NAME) return -1;
        std::string stem(library, static_cast<size_t>(dot - library));
        // "game.dll" is tried as "game.so", "libgame.so", "game_linux.so" and "libgame_linux.so",
        // in that order. Each failed try prints its own console line, and path ends up holding the
        // form that loaded.
        for (const char* form : kNameForms) {
            // The longest form adds 12 characters to the stem, so 16 spare bytes leave room for
            // the terminator as well.
            char candidate[EXTERNAL_MAX_NAME + 16];
            snprintf(candidate, sizeof candidate, form, stem.c_str());
            handle = OpenResolved(candidate, &path);
            if (handle) break;
        }
        if (!handle) return -1;
    }
    dlerror();
    void* address = dlsym(handle, symbol);
    if (!address) return -1;

    if (g_table.size() == g_table.capacity()) g_table.reserve(g_table.size() + 5);
    // The entry is added only once library and symbol are both found, so a failed definition uses
    // up no id. Entries are held by pointer and do not move when the table grows.
    g_table.emplace_back(new ExternalFunction);
    ExternalFunction* entry = g_table.back().get();
    entry->path = path;
    entry->handle = handle;
    entry->name = symbol;
    entry->address = address;
    entry->callType = callType;
    entry->argCount = argCount;
    // Without an argKinds array every argument is real, and any kind other than 1 counts as real
    // too.
    for (int i = 0; i < argCount; ++i) entry->argKinds[i] = argKinds && argKinds[i] == 1 ? 1 : 0;
    entry->resultKind = resultIsString ? 1 : 0;
    int id = static_cast<int>(g_table.size()) - 1;

    // A symbol with this text anywhere in its name is called right away, each time it is defined.
    // It receives four function pointers in this fixed order, so the library's parameters must
    // follow the same order.
    if (strstr(symbol, "RegisterCallbacks")) {
        reinterpret_cast<EntryPoints>(address)(reinterpret_cast<void*>(&PostAsyncEvent),
                                               reinterpret_cast<void*>(&CreateDsMap),
                                               reinterpret_cast<void*>(&DsMapAddDouble),
                                               reinterpret_cast<void*>(&DsMapAddString));
    }
    return id;
}

void External_Call(int id, int argCount, RValue* args, RValue* result) {
    // The old result is released before the arguments are read, so result must not be one of args.
    // From here on, each refused call leaves a plain 0 behind.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, 0.0);
    if (id < 0 || static_cast<size_t>(id) >= g_table.size()) return;
    const ExternalFunction* entry = g_table[static_cast<size_t>(id)].get();
    // The count must match the definition exactly, because it selects the native signature. The
    // handle test stops calls into a library that has been freed.
    if (argCount != entry->argCount || !entry->handle) return;

    // Only the first argCount slots are read by the call shapes.
    double reals[EXTERNAL_MAX_ARGS + 1];
    const char* texts[EXTERNAL_MAX_ARGS + 1];
    for (int i = 0; i < argCount; ++i) {
        const RValue* arg = &args[i];
        reals[i] = 0.0;
        texts[i] = "";  // native code is handed text, never a null pointer
        // Each argument fills the slot of its own kind and leaves the default in the other. A text
        // given where a real is declared therefore arrives as 0, and a number given where text is
        // declared arrives as "".
        switch (RValue_Kind(arg)) {
            case VALUE_REAL:
                reals[i] = arg->real;
                break;
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_BOOL:
                reals[i] = RValue_AsReal(arg);
                break;
            case VALUE_STRING:
                // The pointer is borrowed from the argument, not copied, so args must stay alive
                // until the library returns.
                if (arg->str && arg->str->text) texts[i] = arg->str->text;
                break;
            case VALUE_PTR:
                if (arg->ptr) texts[i] = static_cast<const char*>(arg->ptr);
                break;
            default:
                break;
        }
    }
    if (Extension_CallsOff) return;

    const bool stringResult = entry->resultKind == 1;
    if (argCount < 5) {
        // Builds the code from the units digit up. A text result with a real and then a text
        // argument gives 2, then 2 + 10 = 12, then 12 + 200 = 212, which CallShaped maps to
        // Shape<2,1,2>.
        int code = stringResult ? 2 : 1;
        int digit = 10;
        for (int i = 0; i < argCount; ++i, digit *= 10) code += (entry->argKinds[i] == 1 ? 2 : 1) * digit;
        CallShaped(entry->address, code, reals, texts, result);
    } else {
        CallDoubles(entry->address, argCount, stringResult, reals, result);
    }
}

void External_Free(const char* library) {
    if (!library) return;
    // The text is compared with the resolved paths as it stands: a bundle
    // library is freed by its bundle path, a system library by its name.
    const std::string path(library);
    void* handle = nullptr;
    for (auto& entry : g_table) {
        if (entry->path != path || !entry->handle) continue;
        // Entries of one path share a handle, so it is remembered once and cleared everywhere
        // before the single dlclose. Ids stay in range but their calls answer 0, and defining the
        // function again yields a new id.
        if (!handle) handle = entry->handle;
        entry->handle = nullptr;
    }
    if (handle) dlclose(handle);
}

void External_FreeAll() {
    for (auto& entry : g_table) {
        // Freeing one path clears all entries that share it, so the handle test skips them later.
        // Entries for A, A and B lead to two External_Free calls.
        if (entry->handle) External_Free(entry->path.c_str());
    }
}

int External_Count() { return static_cast<int>(g_table.size()); }

// ---------------------------------------------------------------- builtins

namespace {

void ReportDefineError(const char* message) { Error_ReportRuntime(message, false); }

void DefineAndAnswer(RValue* result, const char* library, const char* symbol, int callType, int argCount,
                     const int* kinds, bool stringResult) {
    int id = External_Define(library, symbol, callType, argCount, kinds, stringResult);
    // The script gets both the error report and -1 as its answer.
    if (id < 0) ReportDefineError("Error defining an external function.");
    RValue_SetReal(result, id);
}

// external_defineN with N kinds between the symbol and the result kind.
void DefineNumbered(RValue* result, int argc, RValue* args, int n) {
    // Four slots are enough because the numbered form is generated for 0 to 4 arguments only. With
    // n = 2 the kinds are arguments 2 and 3, and the result kind is argument 4.
    int kinds[4] = {};
    for (int i = 0; i < n; ++i) kinds[i] = ZVArgInt32(argc, args, 2 + i) == 1 ? 1 : 0;
    DefineAndAnswer(result, ZVArgString(argc, args, 0), ZVArgString(argc, args, 1), 0, n, kinds,
                    ZVArgInt32(argc, args, 2 + n) == 1);
}

// external_define5 .. 8: all arguments real.
void DefineReals(RValue* result, int argc, RValue* args, int n) {
    // These forms take no argument kinds, so the result kind follows the symbol directly at index
    // 2. The zeroed kinds pass the all-real check in External_Define.
    int kinds[EXTERNAL_MAX_ARGS] = {};
    DefineAndAnswer(result, ZVArgString(argc, args, 0), ZVArgString(argc, args, 1), 0, n, kinds,
                    ZVArgInt32(argc, args, 2) == 1);
}

void CallNumbered(RValue* result, int argc, RValue* args, int n) {
    RValue_SetReal(result, 0.0);
    if (argc < 1) return;
    int id = ZVGetInt32(args, 0);
    // A negative id, as a failed definition returns, answers 0 here, whereas F_ExternalCall
    // answers -1.
    if (id < 0) return;
    External_Call(id, argc - 1 == n ? n : argc - 1, args + 1, result);
}

}  // namespace

void F_ExternalDefine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(result, -1.0);
    // The arguments are library, symbol, call type, result kind, count, and then one kind per
    // parameter, so two parameters make seven arguments. The count is read only when argument 4
    // exists.
    int n = argc >= 5 ? ZVGetInt32(args, 4) : -1;
    if (argc < 5 || n < 0 || argc != 5 + n) {
        ReportDefineError("Wrong number of arguments to external_define()");
        return;
    }
    // Has to precede the loop below, which writes n entries into an array of EXTERNAL_MAX_ARGS.
    if (n > EXTERNAL_MAX_ARGS) {
        ReportDefineError("DLL functions can have at most 16 arguments");
        return;
    }
    int kinds[EXTERNAL_MAX_ARGS] = {};
    bool anyNotReal = false;
    for (int i = 0; i < n; ++i) {
        int kind = ZVGetInt32(args, 5 + i);
        // Any non-zero kind counts as not real here, though only 1 is stored as text. A kind of 2
        // is thus taken as real with up to four parameters but refused with five.
        anyNotReal = anyNotReal || kind != 0;
        kinds[i] = kind == 1 ? 1 : 0;
    }
    if (n > 4 && anyNotReal) {
        ReportDefineError("DLL functions with more than 4 arguments cannot have string arguments");
        return;
    }
    DefineAndAnswer(result, ZVGetString(args, 0), ZVGetString(args, 1), ZVGetInt32(args, 2), n, kinds,
                    ZVGetInt32(args, 3) == 1);
}

void F_ExternalCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(result, 0.0);
    if (argc < 1) return;
    int id = ZVGetInt32(args, 0);
    // Only a negative id answers -1. An id past the end of the table, a freed library or a wrong
    // argument count leaves 0.
    if (id < 0) {
        RValue_SetReal(result, -1.0);
        return;
    }
    External_Call(id, argc - 1, args + 1, result);
}

void F_ExternalFree(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(result, 0.0);
    // The name must match an entry's resolved path as it stands. The script gets 0 whether or not
    // anything was freed.
    const char* library = ZVArgString(argc, args, 0);
    if (library) External_Free(library);
}

#define ZV_DEFINE_NUMBERED(n)                                                                   \
    void F_ExternalDefine##n(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { \
        DefineNumbered(result, argc, args, n);                                                  \
    }
#define ZV_DEFINE_REALS(n)                                                                      \
    void F_ExternalDefine##n(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { \
        DefineReals(result, argc, args, n);                                                     \
    }
#define ZV_CALL_NUMBERED(n)                                                                   \
    void F_ExternalCall##n(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { \
        CallNumbered(result, argc, args, n);                                                  \
    }

// Counts 0 to 4 use the layout with argument kinds, and 5 to 8 the all-real layout. Functions with
// more than eight parameters have no numbered form and go through F_ExternalDefine and
// F_ExternalCall.
ZV_DEFINE_NUMBERED(0)
ZV_DEFINE_NUMBERED(1)
ZV_DEFINE_NUMBERED(2)
ZV_DEFINE_NUMBERED(3)
ZV_DEFINE_NUMBERED(4)
ZV_DEFINE_REALS(5)
ZV_DEFINE_REALS(6)
ZV_DEFINE_REALS(7)
ZV_DEFINE_REALS(8)
ZV_CALL_NUMBERED(0)
ZV_CALL_NUMBERED(1)
ZV_CALL_NUMBERED(2)
ZV_CALL_NUMBERED(3)
ZV_CALL_NUMBERED(4)
ZV_CALL_NUMBERED(5)
ZV_CALL_NUMBERED(6)
ZV_CALL_NUMBERED(7)
ZV_CALL_NUMBERED(8)

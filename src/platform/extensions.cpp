// Binding the extension packages' functions to their libraries, the
// initialisation and finalisation passes, and calls by function id. The
// binding is keyed by id, so one huge id costs one entry.
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/console.h"
#include "objects/instance.h"
#include "platform/extension_package.h"
#include "platform/external_calls.h"
#include "platform/platform.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/value.h"

namespace {

// Function id -> entry of the external-function table (-1 when its
// definition failed).
std::map<int32_t, int32_t> g_bindings;

const char kDroppedPackage[] = "ZuvoGames";

// Ids the bytecode machine can address: 500000 + id must stay an int32.
bool UsableId(int32_t id) { return id >= 0 && id <= INT32_MAX - FUNCTION_EXTENSION_BASE; }

// The match is exact and case-sensitive, and a package whose name is absent never matches, so it
// counts as kept.
bool IsMakersPackage(const CExtensionPackage& package) {
    const char* name = package.name.Get();
    return name && strcmp(name, kDroppedPackage) == 0;
}

// The kept packages in slot order. The maker's package is skipped even before
// preparation drops it: code is linked by name while the data file loads.
template <typename Visit>
void ForEachPackage(Visit visit) {
    // The visitor returns true to go on and false to stop the walk. Null slots are skipped here,
    // so visitors get a plain reference.
    for (auto& package : Extension_Packages) {
        if (package && !IsMakersPackage(*package) && !visit(*package)) return;
    }
}

// One pass of initialisation (or finalisation) calls.
bool CallPass(bool initialise) {
    for (auto& package : Extension_Packages) {
        if (!package) continue;
        for (auto& file : package->files) {
            const ExtensionText& text = initialise ? file->initName : file->finalName;
            if (text.IsEmpty()) continue;
            const char* name = text.Get();
            // Scripts run with this one throwaway instance in both instance roles. It lives for a
            // single call and is deleted on the failure paths too, because the return waits until
            // after the cleanup.
            CInstance* temporary = new CInstance(0, 0, false, 0.0f, 0.0f);
            RValue result;
            RValue_SetReal(&result, 0.0);
            bool ok = true;
            int script = Script_Find(name);
            // A script of that name wins over a native function. The native lookup stays within
            // the file's own package, and a function that was found but has no binding is passed
            // over without failing the pass.
            if (script >= 0) {
                if (!Script_Perform(script, temporary, temporary, 0, &result, nullptr)) {
                    Error_Show(Error_LastText && Error_LastText->text ? Error_LastText->text : name, true);
                    ok = false;
                }
            } else if (CExtensionFunction* function = package->FindFunction(name)) {
                auto bound = g_bindings.find(function->id);
                if (bound != g_bindings.end()) External_Call(bound->second, 0, nullptr, &result);
            } else {
                char message[1100];
                snprintf(message, sizeof message,
                         initialise ? "Could not locate initialization function %.1023s"
                                    : "Could not locate finalization function %.1023s",
                         name);
                Error_Show(message, true);
                ok = false;
            }
            RValue_Free(&result);
            delete temporary;
            // The first failure ends the whole pass, so later files and packages get no call.
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

void Extension_Reset() {
    Extension_Packages.clear();
    g_bindings.clear();
}

bool Extension_Prepare() {
    // Bindings go first, so none survives from an earlier table. Resetting a package leaves a null
    // in its slot, which keeps the other packages' positions unchanged.
    g_bindings.clear();
    for (auto& package : Extension_Packages) {
        if (package && IsMakersPackage(*package)) package.reset();
    }
    ForEachPackage([](CExtensionPackage& package) {
        for (auto& file : package.files) {
            for (auto& function : file->functions) {
                if (!UsableId(function->id)) {
                    MainConsole->Output("Extension function %s has the unusable id %d and is not bound\n",
                                        function->name.Get() ? function->name.Get() : "", function->id);
                    continue;
                }
                int kinds[EXTERNAL_MAX_ARGS];
                for (int i = 0; i < EXTERNAL_MAX_ARGS; ++i) kinds[i] = function->GetArgType(i) == 1 ? 1 : 0;
                // A failed definition is stored as -1, which External_Call turns into a result of
                // 0. Argument type 1 becomes kind 1 (text) and any other type becomes 0 (real). If
                // an id occurs twice, the later definition replaces the earlier binding.
                g_bindings[function->id] =
                    External_Define(file->fileName.Get(), function->externalName.Get(), function->kind == 12 ? 0 : 1,
                                    function->argCount, kinds, function->returnType == 1);
            }
        }
        return true;
    });
    return true;
}

// Extension_Prepare has to run before either pass, since native functions are reached through the
// bindings it fills.
bool Extension_CallInit() { return CallPass(true); }
bool Extension_CallFinal() { return CallPass(false); }

// An id without a binding leaves the result untouched, while a bound one has its result reset by
// External_Call before anything else happens.
void Extension_Call(int32_t id, int argCount, RValue* args, RValue* result) {
    auto bound = g_bindings.find(id);
    if (bound != g_bindings.end()) External_Call(bound->second, argCount, args, result);
}

// Answers the function's id, or -1. A match with an unusable id does not end the search, so a
// later package can still supply the name.
int Extension_FindFunction(const char* name) {
    int answer = -1;
    ForEachPackage([&](CExtensionPackage& package) {
        CExtensionFunction* function = package.FindFunction(name);
        if (function && UsableId(function->id)) answer = function->id;
        return answer < 0;
    });
    return answer;
}

// -100 means no package has the id. A negative stored count, such as the default -1, does not stop
// the walk: it is answered only if no later match replaces it.
int Extension_GetArgCount(int id) {
    int answer = -100;
    ForEachPackage([&](CExtensionPackage& package) {
        if (CExtensionFunction* function = package.FindFunctionById(id)) answer = function->argCount;
        return answer < 0;
    });
    return answer;
}

// The text belongs to the package table and is valid only while that function's entry stays
// unchanged. If no match has a name with text, the last match decides, so the answer can be an
// empty string as well as null.
const char* Extension_GetNameById(int32_t id) {
    const char* answer = nullptr;
    ForEachPackage([&](CExtensionPackage& package) {
        CExtensionFunction* function = package.FindFunctionById(id);
        if (function) answer = function->name.Get();
        return !answer || answer[0] == '\0';
    });
    return answer;
}

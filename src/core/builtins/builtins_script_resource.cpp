// The script resource builtins: existence, name and text of a script, and
// "script_execute", which runs a script (or, with the object model on, any
// callable value) with the arguments that follow it. The resource family
// registers them (ScriptResource_RegisterFunctions, declared with the registrar).
#include "assets/assets.h"
#include "core/builtins/builtins_resource.h"
#include "foundation/memory_manager.h"
#include "jslib/jslib.h"
#include "objects/instance.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/value.h"

namespace {

using R = RValue;

// A script call passes at most this many arguments; further ones are dropped.
constexpr int kMaxScriptArguments = 15;

void SetReal(R* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

}  // namespace

void F_ScriptExists(R* result, CInstance*, CInstance*, int, R* args) {
    SetReal(result, Script_Exists(ZVGetInt32(args, 0)) ? 1 : 0);
}

void F_ScriptGetName(R* result, CInstance*, CInstance*, int, R* args) {
    ZVCreateString(result, Script_GetName(ZVGetInt32(args, 0)));
}

void F_ScriptGetText(R* result, CInstance*, CInstance*, int, R* args) {
    const CScript* script = Script_Data(ZVGetInt32(args, 0));
    if (script == nullptr) {
        ZVCreateString(result, nullptr);
        return;
    }
    char* text = Script_GetText(script);
    ZVCreateString(result, text != nullptr ? text : "");
    ZV_FREE(text);
}

void F_ScriptExecute(R* result, CInstance* self, CInstance* other, int argc, R* args) {
    if (argc >= 1 && (Game_OptionFlags & GAME_OPTION_COLLECTOR) != 0 && RValue_Kind(&args[0]) == VALUE_OBJECT &&
        JS_IsCallable(&args[0])) {
        JS_Call(self, result, &args[0], argc - 1, args + 1);
        return;
    }
    // Without even a script argument there is nothing to run.
    const int32_t index = argc >= 1 ? ZVGetInt32(args, 0) : -1;
    if (!Script_Exists(index)) {
        Error_ReportRuntime("Trying to execute non-existing script.", false);
        return;
    }
    const int count = argc - 1 < kMaxScriptArguments ? argc - 1 : kMaxScriptArguments;
    // The script releases the values it is given, so it runs on copies.
    R values[kMaxScriptArguments];
    for (int i = 0; i < count; ++i) RValue_Copy(&values[i], &args[i + 1]);
    ScriptArguments arguments{count, values};
    R returned;
    RValue_SetUndefined(&returned);
    Script_Perform(index, self, other, count, &returned, &arguments);
    for (int i = 0; i < count; ++i) {
        if (RValue_KindNeedsRelease(values[i].kind)) RValue_Free(&values[i]);
    }
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_Copy(result, &returned);
    if (RValue_KindNeedsRelease(returned.kind)) RValue_Free(&returned);
}

// In their documented order.
void ScriptResource_RegisterFunctions() {
    Function_Add("script_exists", F_ScriptExists, 1);
    Function_Add("script_get_name", F_ScriptGetName, 1);
    Function_Add("script_get_text", F_ScriptGetText, 1);
    Function_Add("script_execute", F_ScriptExecute, FUNCTION_ANY_ARGS);
}

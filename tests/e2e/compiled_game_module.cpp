// A small game module for the compiled runner (linked against
// zv_compiled_runner into the executable runner_compiled_sample). Its data
// file lists two code entries: 0 runs once at start-up ("GLOB"), 1 is a
// script. The start-up code sets global.score to 40 + 2 through the
// compiled "+=", reads it back and prints it with show_debug_message.
#include <cstdio>

#include "core/compiled_code.h"
#include "script/builtin_variables.h"
#include "objects/instance.h"
#include "script/vm.h"

namespace {

CompiledVariableRef g_score = {"score", -1};
CompiledBuiltinRef g_showDebugMessage = {"show_debug_message", 0};

CompiledVariableRef* const g_variables[] = {&g_score, nullptr};
CompiledBuiltinRef* const g_builtins[] = {&g_showDebugMessage, nullptr};

constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);

void Print(CInstance* self, CInstance* other, RValue* value) {
    CompiledLocal result;
    RValue* args[] = {value};
    Code_CallBuiltin(self, other, &result.value, 1, g_showDebugMessage.index, args);
}

void GlobalInit(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_GlobalScript_init", 1);
    CompiledLocal score;
    CompiledLocal two;
    RValue_SetReal(&score.value, 40);
    RValue_SetReal(&two.value, 2);
    RValue_AddInPlace(&score.value, &two.value);
    frame.SetLine(2);
    Variable_SetBySlot(self, g_score.id, kNoIndex, &score.value);

    frame.SetLine(3);
    CompiledLocal read;
    Variable_GetBySlot(self, g_score.id, kNoIndex, &read.value);
    Print(self, other, &read.value);
}

void ScriptRun(CInstance* self, CInstance* other, RValue*, int argc, RValue**) {
    CompiledFrame frame("qxl_Script_run", 1);
    char line[64];
    snprintf(line, sizeof line, "script ran with %d arguments", argc);
    CompiledLocal text;
    ZVCreateString(&text.value, line);
    Print(self, other, &text.value);
}

CompiledFunctionEntry g_functions[] = {
    {"qxl_GlobalScript_init", GlobalInit},
    {"qxl_Script_run", ScriptRun},
};

}  // namespace

const CompiledModule CompiledCode_GameModule = {
    g_variables, g_builtins, g_functions, 2, {0, 0}, &CallStack_Head,
};

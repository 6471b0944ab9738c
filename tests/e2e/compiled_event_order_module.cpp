// A game module for the compiled runner (linked against zv_compiled_runner
// into the executable runner_compiled_event_order) whose event functions
// each print one line, so that the order in which the runner performs them
// can be read off the console. It plays the same two-object room as the
// bytecode room-flow test: obj_a sets alarm 0 to 2 in its Create event and
// ends the game with status 7 in its third End Step; obj_b only reports.
//
// The data file must list its code entries in the order of g_functions
// below (code index i runs function i); test_compiled_event_order.cpp
// builds it from the same list of names.
#include "core/compiled_code.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "objects/instance.h"
#include "script/vm.h"

namespace {

CompiledVariableRef g_frames = {"frames", -1};
CompiledBuiltinRef g_showDebugMessage = {"show_debug_message", 0};
CompiledBuiltinRef g_alarmSet = {"alarm_set", 0};
CompiledBuiltinRef g_gameEnd = {"game_end", 0};

CompiledVariableRef* const g_variables[] = {&g_frames, nullptr};
CompiledBuiltinRef* const g_builtins[] = {&g_showDebugMessage, &g_alarmSet, &g_gameEnd, nullptr};

constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);

void Say(CInstance* self, CInstance* other, const char* text) {
    CompiledLocal line;
    CompiledLocal result;
    ZVCreateString(&line.value, text);
    RValue* args[] = {&line.value};
    Code_CallBuiltin(self, other, &result.value, 1, g_showDebugMessage.index, args);
}

// Calls a builtin with two real arguments and drops its result.
void CallWith(CInstance* self, CInstance* other, const CompiledBuiltinRef& builtin, double first, double second,
              int argCount) {
    CompiledLocal a;
    CompiledLocal b;
    CompiledLocal result;
    RValue_SetReal(&a.value, first);
    RValue_SetReal(&b.value, second);
    RValue* args[] = {&a.value, &b.value};
    Code_CallBuiltin(self, other, &result.value, argCount, builtin.index, args);
}

// An event function that only reports itself.
#define ZV_REPORTING_EVENT(function, text)                                  \
    void function(CInstance* self, CInstance* other, RValue*, int, RValue**) { \
        CompiledFrame frame("qxl_" #function, 1);                           \
        Say(self, other, text);                                             \
    }

ZV_REPORTING_EVENT(Object_obj_a_Alarm_0, "a alarm")
ZV_REPORTING_EVENT(Object_obj_a_Step_0, "a step")
ZV_REPORTING_EVENT(Object_obj_a_Step_1, "a begin")
ZV_REPORTING_EVENT(Object_obj_a_Other_2, "a game start")
ZV_REPORTING_EVENT(Object_obj_a_Other_3, "a game end")
ZV_REPORTING_EVENT(Object_obj_a_Other_4, "a room start")
ZV_REPORTING_EVENT(Object_obj_a_PreCreate_0, "a precreate")
ZV_REPORTING_EVENT(Object_obj_b_Create_0, "b create")
ZV_REPORTING_EVENT(Object_obj_b_Step_0, "b step")
ZV_REPORTING_EVENT(Object_obj_b_Step_2, "b end")
ZV_REPORTING_EVENT(RoomCC_a, "a code")
ZV_REPORTING_EVENT(RoomPCC_a, "a pre code")
ZV_REPORTING_EVENT(RoomCC_b, "b code")

#undef ZV_REPORTING_EVENT

void Object_obj_a_Create_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_Object_obj_a_Create_0", 1);
    Say(self, other, "a create");
    frame.SetLine(2);
    CallWith(self, other, g_alarmSet, 0, 2, 2);
}

// global.frames += 1; the third End Step ends the game with status 7.
void Object_obj_a_Step_2(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_Object_obj_a_Step_2", 1);
    Say(self, other, "a end");
    frame.SetLine(2);
    CompiledLocal frames;
    CompiledLocal one;
    Variable_Global_GetBySlot(g_frames.id, kNoIndex, &frames.value);
    RValue_SetReal(&one.value, 1);
    RValue_AddInPlace(&frames.value, &one.value);
    Variable_Global_SetBySlot(g_frames.id, kNoIndex, &frames.value);
    frame.SetLine(3);
    if (RValue_AsReal(&frames.value) == 3) CallWith(self, other, g_gameEnd, 7, 0, 1);
}

// The room's creation code: global.frames = 0.
void Room_rm_first_Create(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_Room_rm_first_Create", 1);
    Say(self, other, "room code");
    frame.SetLine(2);
    CompiledLocal zero;
    RValue_SetReal(&zero.value, 0);
    Variable_Global_SetBySlot(g_frames.id, kNoIndex, &zero.value);
}

CompiledFunctionEntry g_functions[] = {
    {"qxl_Object_obj_a_Create_0", Object_obj_a_Create_0},
    {"qxl_Object_obj_a_Alarm_0", Object_obj_a_Alarm_0},
    {"qxl_Object_obj_a_Step_0", Object_obj_a_Step_0},
    {"qxl_Object_obj_a_Step_1", Object_obj_a_Step_1},
    {"qxl_Object_obj_a_Step_2", Object_obj_a_Step_2},
    {"qxl_Object_obj_a_Other_2", Object_obj_a_Other_2},
    {"qxl_Object_obj_a_Other_3", Object_obj_a_Other_3},
    {"qxl_Object_obj_a_Other_4", Object_obj_a_Other_4},
    {"qxl_Object_obj_a_PreCreate_0", Object_obj_a_PreCreate_0},
    {"qxl_Object_obj_b_Create_0", Object_obj_b_Create_0},
    {"qxl_Object_obj_b_Step_0", Object_obj_b_Step_0},
    {"qxl_Object_obj_b_Step_2", Object_obj_b_Step_2},
    {"qxl_Room_rm_first_Create", Room_rm_first_Create},
    {"qxl_RoomCC_a", RoomCC_a},
    {"qxl_RoomPCC_a", RoomPCC_a},
    {"qxl_RoomCC_b", RoomCC_b},
};

}  // namespace

const CompiledModule CompiledCode_GameModule = {
    g_variables,   g_builtins, g_functions, static_cast<int32_t>(sizeof g_functions / sizeof g_functions[0]),
    {0, 0},        &CallStack_Head,
};

// Typed entry points of the action builtins for compiled event code: each
// does exactly what its action does (relative flag included), without the
// builtin table. Also the health-bar colour tables the health action draws
// with.
#pragma once
#include <cstdint>

#include "script/script.h"

class CInstance;

void Action_SetRelative(bool on);
void Action_SetGravity(CInstance* self, float direction, float amount);
void Action_MovePoint(CInstance* self, float x, float y, float speed);
void Action_ReverseXDir(CInstance* self);
void Action_ReverseYDir(CInstance* self);
void Action_StartPath(CInstance* self, int32_t path, float speed, int32_t endAction, bool absolute);
void Action_LinearStep(CInstance* self, float x, float y, float stepSize, bool checkAll);
void Action_ChangeObject(CInstance* self, int32_t object, bool perf);
void Action_KillObject(CInstance* self);
void Action_Sound(int32_t sound, bool loop);
void Action_EndSound(int32_t sound);
void Action_NextRoom();
void Action_SetAlarm(CInstance* self, int32_t steps, int32_t alarm);
void Action_EndGame();
void Action_RestartGame();
// The instance count of a designator against number: op 1 below, 2 above,
// any other equal.
bool Action_IfNumber(int32_t object, double number, int32_t op);
// The data-structure comparison of a and b: op 1 <, 2 >, 3 <=, 4 >=, else ==.
bool Action_CompareValues(const RValue* a, const RValue* b, int32_t op);
// 1 windowed, 2 full screen, anything else toggles.
void Action_Fullscreen(int32_t mode);

// The back colour (0 for index 0: no back drawn) and the empty, half and
// full bar colours of the health-bar indexes; unknown indexes give 0.
struct HealthBarColours {
    uint32_t back, empty, half, full;
};
HealthBarColours Action_HealthBarColours(int32_t back, int32_t bar);

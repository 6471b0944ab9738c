// The motion-planning game builtins: the planners' step and path forms on the
// caller, their settings, and the grids by number. Coordinates and step
// sizes read as floats, grid arguments as ints. The path forms refuse a path
// that does not exist, reported, without touching the result.
#include <cstdint>

#include "objects/builtins_motion_planning.h"
#include "objects/instance.h"
#include "objects/motion_planning.h"
#include "objects/path.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Adapts script calls to the MotionPlan_ and MotionGrid_ functions: a handler unpacks its
// arguments with the ZVArg helpers, passes them on and, where the script expects an answer, writes
// it to result as a real. The step and path planners come in pairs that share one planner: the
// plain form passes kAll as the target and lets the script choose the flag, while the object form
// takes the target from the script and fixes the flag at true. Handlers that write a path resolve
// it through TargetPath first and stop on null. Grid handlers pass the grid number on as read,
// leaving its lookup to the function called.
constexpr int32_t kAll = -3;

// A planner's bool reaches the script as the real 1 or 0.
void SetFlag(RValue* result, bool value) { RValue_SetReal(result, value ? 1 : 0); }

// The path a path builtin writes, or null after the report.
CPath* TargetPath(int32_t index) {
    // Callers must test the returned pointer and leave before SetFlag; that early return is what
    // keeps result untouched when the path is missing.
    if (!Path_Exists(index)) {
        Error_ReportRuntime("Trying to assign to a non-existing path.", false);
        return nullptr;
    }
    return Path_Data(index);
}

bool Live(const CInstance* instance) {
    // Either bit alone rules an instance out, and null counts as not live. The pointer test has to
    // stay first because the flags are read through it.
    return instance && !(instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

}  // namespace

// ---------------------------------------------------------------- planners

void F_MpLinearStep(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Argument 3 is the flag here but the target in the object form, so the two handlers cannot be
    // swapped even though both read four arguments.
    SetFlag(result, MotionPlan_LinearStep(self, kAll, ZVArgBool(argc, args, 3), ZVArgFloat(argc, args, 0),
                                          ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2)));
}

void F_MpLinearStepObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The script has no say in the flag in this form: argument 3 is used up by the target, and
    // true is passed in its place.
    SetFlag(result, MotionPlan_LinearStep(self, ZVArgInt32(argc, args, 3), true, ZVArgFloat(argc, args, 0),
                                          ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2)));
}

void F_MpPotentialStep(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetFlag(result, MotionPlan_PotentialStep(self, kAll, ZVArgBool(argc, args, 3), ZVArgFloat(argc, args, 0),
                                             ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2)));
}

void F_MpPotentialStepObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetFlag(result, MotionPlan_PotentialStep(self, ZVArgInt32(argc, args, 3), true, ZVArgFloat(argc, args, 0),
                                             ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2)));
}

// Hands over three floats and a flag without self, and leaves result unwritten, so a script gets
// no answer from this call.
void F_MpPotentialSettings(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionPlan_PotentialSettings(ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                                 ZVArgBool(argc, args, 3));
}

void F_MpLinearPath(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The path number takes slot 0, which moves the step form's arguments up by one: the floats
    // sit at 1 to 3 and the flag at 4.
    CPath* path = TargetPath(ZVArgInt32(argc, args, 0));
    if (!path) return;
    SetFlag(result, MotionPlan_LinearPath(self, path, kAll, ZVArgBool(argc, args, 4), ZVArgFloat(argc, args, 1),
                                          ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3)));
}

void F_MpLinearPathObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CPath* path = TargetPath(ZVArgInt32(argc, args, 0));
    if (!path) return;
    // Reached only with an existing path, so the target in argument 4 is not even read when the
    // path is missing.
    SetFlag(result, MotionPlan_LinearPath(self, path, ZVArgInt32(argc, args, 4), true, ZVArgFloat(argc, args, 1),
                                          ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3)));
}

void F_MpPotentialPath(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CPath* path = TargetPath(ZVArgInt32(argc, args, 0));
    if (!path) return;
    // The potential path takes one more float than the linear one, at index 4, which pushes the
    // flag to index 5. In the object form below, the target sits at that same index.
    SetFlag(result, MotionPlan_PotentialPath(self, path, kAll, ZVArgBool(argc, args, 5), ZVArgFloat(argc, args, 1),
                                             ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
                                             ZVArgFloat(argc, args, 4)));
}

void F_MpPotentialPathObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CPath* path = TargetPath(ZVArgInt32(argc, args, 0));
    if (!path) return;
    SetFlag(result, MotionPlan_PotentialPath(self, path, ZVArgInt32(argc, args, 5), true, ZVArgFloat(argc, args, 1),
                                             ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
                                             ZVArgFloat(argc, args, 4)));
}

// ---------------------------------------------------------------- grids

void F_MpGridCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // All six values are read as ints and passed in script order. The number returned is what the
    // script hands back as argument 0 of the other grid builtins.
    RValue_SetReal(result, MotionGrid_Create(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1),
                                             ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
                                             ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5)));
}

void F_MpGridDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_Destroy(ZVArgInt32(argc, args, 0));
}

void F_MpGridClearAll(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_ClearAll(ZVArgInt32(argc, args, 0));
}

void F_MpGridClearCell(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_ClearCell(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2));
}

void F_MpGridAddCell(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_AddCell(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2));
}

void F_MpGridGetCell(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The cell's value goes out as a real just as MotionGrid_GetCell gives it; no default for a
    // bad grid or cell is chosen here.
    RValue_SetReal(result,
                   MotionGrid_GetCell(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2)));
}

void F_MpGridClearRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_ClearRectangle(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2),
                              ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 4));
}

void F_MpGridAddRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_AddRectangle(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2),
                            ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 4));
}

void F_MpGridAddInstances(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The grid number and the flag are read once, before the walk, so every instance is added
    // under the same settings.
    const int32_t grid = ZVArgInt32(argc, args, 0);
    const bool precise = ZVArgBool(argc, args, 2);
    InstanceIterator it;
    // Self and other go to the iterator so that a selector in argument 1 can be resolved relative
    // to the running event.
    InstanceIterator::Start(&it, ZVArgInt32(argc, args, 1), self, other, 0);
    for (CInstance* at = InstanceIterator::Current(&it); at; at = InstanceIterator::Current(&it)) {
        // The iterator moves on before the instance is used, so the walk does not depend on the
        // state of that instance afterwards. It also means a skipped instance cannot stall the
        // loop.
        InstanceIterator::Next(&it);
        if (Live(at)) MotionGrid_AddInstance(grid, at, precise);
    }
}

void F_MpGridPath(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Here the path is argument 1, because the grid number comes first; the other path builtins
    // have it at 0. The path is checked before the grid is touched, so a missing path is reported
    // whatever the grid number is.
    CPath* path = TargetPath(ZVArgInt32(argc, args, 1));
    if (!path) return;
    // The four coordinates are read as ints, unlike the floats of the linear and potential path
    // forms.
    SetFlag(result, MotionGrid_Path(ZVArgInt32(argc, args, 0), path, ZVArgInt32(argc, args, 2),
                                    ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5),
                                    ZVArgBool(argc, args, 6)));
}

void F_MpGridDraw(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    MotionGrid_Draw(ZVArgInt32(argc, args, 0));
}

// Registered with one argument, but game code passes the ds_grid as well.
void F_MpGridToDsGrid(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // A call that passes only the grid has argc 1, so the second read falls under the
    // missing-argument rule and gives 0 as the ds_grid number.
    MotionGrid_ToDsGrid(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1));
}

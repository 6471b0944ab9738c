// The timeline builtins: thin handlers over the timeline table. The resource
// family registers them (TimeLine_RegisterFunctions, declared with the timelines).
#include "assets/assets.h"
#include "core/timeline.h"
#include "foundation/console.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

// Each handler converts its script arguments to integers, looks the timeline up by index on every
// call and then edits it or writes an answer into the result slot. The handlers hold no state of
// their own, so the timeline table is all they share. When the lookup gives null, the edits do
// nothing and the size and last-moment queries answer -1; only deletion raises a runtime error.
// The registration at the end binds script names and argument counts to the handlers.
class CInstance;

namespace {

void SetReal(RValue* result, double value) {
    // Whatever the slot still owns must go before the number overwrites it, or that reference
    // would leak.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

}  // namespace

void F_TimelineExists(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, TimeLine_Exists(ZVGetInt32(args, 0)) ? 1 : 0);
}

void F_TimelineGetName(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // SetReal covers only numbers, so the old value is released here before the string goes in.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_InitString(result, TimeLine_GetName(ZVGetInt32(args, 0)));
}

void F_TimelineAdd(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, TimeLine_Add()); }

void F_TimelineDelete(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZVGetInt32(args, 0);
    if (!TimeLine_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing timeline.", false);
        SetReal(result, 0);
        return;
    }
    SetReal(result, TimeLine_Delete(index) ? 1 : 0);
}

void F_TimelineMomentClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CTimeLine* t = TimeLine_Data(ZVGetInt32(args, 0));
    if (t) t->DeleteMoment(ZVGetInt32(args, 1));
}

void F_TimelineClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CTimeLine* t = TimeLine_Data(ZVGetInt32(args, 0));
    if (t) t->Clear();
}

void F_TimelineSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CTimeLine* t = TimeLine_Data(ZVGetInt32(args, 0));
    // -1 marks a missing timeline, which keeps it distinct from an existing one with a count of 0.
    SetReal(result, t ? t->MomentCount() : -1);
}

// A timeline without moments answers the step of moment -1, which is 0.
void F_TimelineMaxMoment(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CTimeLine* t = TimeLine_Data(ZVGetInt32(args, 0));
    // Positions count from 0, so with three moments this asks for position 2. That is the largest
    // step only while moments stay sorted by step.
    SetReal(result, t ? t->MomentTime(t->MomentCount() - 1) : -1);
}

void F_TimelineMomentAdd(RValue*, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CTimeLine* t = TimeLine_Data(ZVGetInt32(args, 0));
    if (!t) return;
    const int32_t step = ZVGetInt32(args, 1);
    const int32_t script = ZVGetInt32(args, 2);
    // A negative position means no moment has this step yet. Otherwise the existing moment gets
    // the new script, so adding step 10 twice leaves the later script there.
    if (t->FindMoment(step) < 0) {
        t->AddMoment(step, script);
    } else {
        t->SetMomentCode(step, script);
    }
}

// In their documented order.
void TimeLine_RegisterFunctions() {
    Function_Add("timeline_exists", F_TimelineExists, 1);
    Function_Add("timeline_get_name", F_TimelineGetName, 1);
    // A second script name for the same handler.
    Function_Add("timeline_name", F_TimelineGetName, 1);
    Function_Add("timeline_add", F_TimelineAdd, 0);
    Function_Add("timeline_delete", F_TimelineDelete, 1);
    Function_Add("timeline_moment_clear", F_TimelineMomentClear, 2);
    Function_Add("timeline_clear", F_TimelineClear, 1);
    Function_Add("timeline_size", F_TimelineSize, 1);
    Function_Add("timeline_max_moment", F_TimelineMaxMoment, 1);
    Function_Add("timeline_moment_add", F_TimelineMomentAdd, 3);
    Function_Add("timeline_moment_add_script", F_TimelineMomentAddScript, 3);
}

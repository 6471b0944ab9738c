// The "path_" resource builtins: queries of a path's settings, control points
// and curve, adding, duplicating, assigning, appending and deleting paths,
// and editing their points.
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0. A setter or point operation on a missing path changes nothing
// and writes no result; a getter gives its stated default.
#include <cstdint>

#include "assets/assets.h"
#include "objects/objects.h"
#include "objects/path.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Implements the path builtins as thin handlers over CPath and the path table, reachable from
// scripts only through the names that PathResource_RegisterFunctions adds. Most handlers turn
// argument 0 into a CPath pointer with PathArg on every call and treat null as a missing path.
// Getters then answer through SetReal, setters and point edits call the matching CPath method, and
// table operations work on the path number itself. Duplicating, assigning, appending and deleting
// report a runtime error on failure, while getters, setters and point edits pass over a missing
// path without a report.
void SetReal(RValue* result, double d) {
    // A result that still holds a value owning storage has to be freed before the real overwrites
    // it, or that storage would leak.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}


// The pointer is looked up afresh for each call and not kept, so a path deleted between two calls
// is simply found missing. Every user tests for null before going through it.
CPath* PathArg(int argc, RValue* args) { return Path_Data(ZVArgInt32(argc, args, 0)); }

// ---------------------------------------------------------------- queries

void F_PathExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Path_Exists(ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_PathGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The number goes straight to Path_Name without PathArg, so the text for a missing path is
    // whatever Path_Name returns for it.
    ZVCreateString(result, Path_Name(ZVArgInt32(argc, args, 0)));
}

void F_PathGetLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    // The default of -1 lets a script tell a missing path from one whose length is 0.
    SetReal(result, path ? path->GetLength() : -1.0);
}

// Computed in single precision, as the path's own time is.
void F_PathGetTime(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    if (!path) {
        SetReal(result, -1.0);
        return;
    }
    // Argument 1 scales the path's time: 0.5 on a time of 3 gives 1.5. Storing the product in a
    // float rounds it before SetReal widens it, so 0.1 on a time of 1 reaches the script as about
    // 0.1000000015. Computing in double would change results that scripts can see.
    const float time = ZVArgFloat(argc, args, 1) * path->GetTime();
    SetReal(result, time);
}

void F_PathGetKind(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetKind() : -1);
}

void F_PathGetPrecision(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetPrecision() : -1);
}

void F_PathGetNumber(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetCount() : -1);
}

void F_PathGetClosed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    // A missing path answers 0, the same as an open one; only path_exists tells them apart.
    SetReal(result, path && path->GetClosed() ? 1.0 : 0.0);
}

void F_PathGetPointX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    // The point index is passed on as read, so how an index out of range is treated is decided in
    // GetPoint. The default of -1 is also a possible coordinate, so a script that must be sure has
    // to ask path_exists first.
    SetReal(result, path ? path->GetPoint(ZVArgInt32(argc, args, 1)).x : -1.0f);
}

void F_PathGetPointY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetPoint(ZVArgInt32(argc, args, 1)).y : -1.0f);
}

void F_PathGetPointSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetPoint(ZVArgInt32(argc, args, 1)).speed : -1.0f);
}

void F_PathGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    // Argument 1 is a float position along the path here, not the int point index that
    // path_get_point_x takes; the same holds for the y and speed getters below.
    SetReal(result, path ? path->GetX(ZVArgFloat(argc, args, 1)) : -1.0f);
}

void F_PathGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetY(ZVArgFloat(argc, args, 1)) : -1.0f);
}

void F_PathGetSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(argc, args);
    SetReal(result, path ? path->GetSpeed(ZVArgFloat(argc, args, 1)) : -1.0f);
}

// ---------------------------------------------------------------- settings

void F_PathSetKind(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The value is read only once the path is found, and goes to SetKind as given: any limit on it
    // is SetKind's to apply.
    if (CPath* path = PathArg(argc, args)) path->SetKind(ZVArgInt32(argc, args, 1));
}

void F_PathSetPrecision(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->SetPrecision(ZVArgInt32(argc, args, 1));
}

void F_PathSetClosed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->SetClosed(ZVArgBool(argc, args, 1));
}

// ---------------------------------------------------------------- the table

void F_PathAdd(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Path_Add()); }

void F_PathDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    // Checked here so that a missing path gets its own message. The failure answer is 0, not the
    // -1 that most getters use.
    if (!Path_Exists(index)) {
        Error_ReportRuntime("Trying to duplicate non-existing path.", false);
        SetReal(result, 0);
        return;
    }
    SetReal(result, Path_Duplicate(index));
}

void F_PathAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Both numbers go to Path_Assign unresolved, and any false return gives this one message, so
    // the report does not say which of the two paths was at fault.
    if (!Path_Assign(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1))) Error_ReportRuntime("Error assigning a path.", false);
}

void F_PathAppend(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The destination is resolved before the source, so when both are missing only the
    // destination's message appears. Nothing is changed until both have been found.
    CPath* destination = PathArg(argc, args);
    if (!destination) {
        Error_ReportRuntime("Appending to non-existing path.", false);
        return;
    }
    const CPath* source = Path_Data(ZVArgInt32(argc, args, 1));
    if (!source) {
        Error_ReportRuntime("Appending a non-existing path.", false);
        return;
    }
    destination->Append(source);
}

void F_PathDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    if (!Path_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing path.", false);
        SetReal(result, 0);
        return;
    }
    // A 0 can mean two things: a missing path, which was reported above, or a Path_Delete that
    // returned false, which is not reported here.
    SetReal(result, Path_Delete(index) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- points

void F_PathAddPoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Three floats follow the path number: x, y and speed.
    if (CPath* path = PathArg(argc, args))
        path->AddPoint(ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3));
}

void F_PathInsertPoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The int point index at argument 1 moves x, y and speed up to arguments 2 to 4, one place
    // later than in path_add_point.
    if (CPath* path = PathArg(argc, args))
        path->InsertPoint(ZVArgInt32(argc, args, 1), ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
                          ZVArgFloat(argc, args, 4));
}

void F_PathChangePoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Uses the same argument layout as path_insert_point, but hands the values to ChangePoint for
    // the point at that index.
    if (CPath* path = PathArg(argc, args))
        path->ChangePoint(ZVArgInt32(argc, args, 1), ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
                          ZVArgFloat(argc, args, 4));
}

void F_PathDeletePoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->DeletePoint(ZVArgInt32(argc, args, 1));
}

void F_PathClearPoints(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Works on the path's contents, not on the table: the path keeps its number, whereas
    // path_delete goes through Path_Delete.
    if (CPath* path = PathArg(argc, args)) path->Clear();
}

void F_PathReverse(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->Reverse();
}

void F_PathMirror(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->Mirror();
}

void F_PathFlip(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->Flip();
}

void F_PathRotate(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->Rotate(ZVArgFloat(argc, args, 1));
}

void F_PathRescale(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The two factors are separate arguments, so a script that wants an even scale must pass the
    // same value twice: with only one given, the second reads as 0.
    if (CPath* path = PathArg(argc, args)) path->Scale(ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2));
}

void F_PathShift(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args)) path->Shift(ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2));
}

}  // namespace

// The last number in each entry is the argument count and matches the highest index its handler
// reads plus one: path_insert_point reads 0 to 4 and is entered with 5. A handler that gains an
// argument needs its count changed here too. The handlers have internal linkage, so one without an
// entry cannot be called by a script.
void PathResource_RegisterFunctions() {
    Function_Add("path_exists", F_PathExists, 1);
    Function_Add("path_get_name", F_PathGetName, 1);
    // A second name for the same handler, so a change to F_PathGetName affects both builtins.
    Function_Add("path_name", F_PathGetName, 1);
    Function_Add("path_get_length", F_PathGetLength, 1);
    Function_Add("path_get_time", F_PathGetTime, 2);
    Function_Add("path_get_kind", F_PathGetKind, 1);
    Function_Add("path_get_precision", F_PathGetPrecision, 1);
    Function_Add("path_get_number", F_PathGetNumber, 1);
    Function_Add("path_get_closed", F_PathGetClosed, 1);
    Function_Add("path_get_point_x", F_PathGetPointX, 2);
    Function_Add("path_get_point_y", F_PathGetPointY, 2);
    Function_Add("path_get_point_speed", F_PathGetPointSpeed, 2);
    Function_Add("path_get_x", F_PathGetX, 2);
    Function_Add("path_get_y", F_PathGetY, 2);
    Function_Add("path_get_speed", F_PathGetSpeed, 2);
    Function_Add("path_set_kind", F_PathSetKind, 2);
    Function_Add("path_set_precision", F_PathSetPrecision, 2);
    Function_Add("path_set_closed", F_PathSetClosed, 2);
    Function_Add("path_add", F_PathAdd, 0);
    Function_Add("path_duplicate", F_PathDuplicate, 1);
    Function_Add("path_assign", F_PathAssign, 2);
    Function_Add("path_append", F_PathAppend, 2);
    Function_Add("path_delete", F_PathDelete, 1);
    Function_Add("path_add_point", F_PathAddPoint, 4);
    Function_Add("path_insert_point", F_PathInsertPoint, 5);
    Function_Add("path_change_point", F_PathChangePoint, 5);
    Function_Add("path_delete_point", F_PathDeletePoint, 2);
    Function_Add("path_clear_points", F_PathClearPoints, 1);
    Function_Add("path_reverse", F_PathReverse, 1);
    Function_Add("path_mirror", F_PathMirror, 1);
    Function_Add("path_flip", F_PathFlip, 1);
    Function_Add("path_rotate", F_PathRotate, 2);
    Function_Add("path_rescale", F_PathRescale, 3);
    Function_Add("path_shift", F_PathShift, 3);
}

// The camera and view builtins. The camera builtins preset their result to
// -1 and, except where noted, require their exact argument count; the view
// builtins read and write a current-room view as its indexed built-in
// variable does.
#include <string>

#include "gfx/matrices.h"
#include "rooms/camera.h"
#include "rooms/rooms.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

using R = RValue;

// Releases whatever the result slot holds before overwriting it, because storing the number over a
// counted value would lose the reference. The handlers call this first, so an early return leaves
// the script with -1.
void Minus1(R* result) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, -1.0);
}

// The exact count, or the builtin's message and false.
bool Count(const char* name, int argc, int wanted) {
    // The comparison is exact, so surplus arguments are refused just like missing ones. After
    // false the caller must return at once, since args may be shorter than what it reads next.
    if (argc == wanted) return true;
    const std::string text = std::string(name) + "() - wrong number of arguments";
    Error_Show(text.c_str(), false);
    return false;
}

// Reads argument 0 without looking at argc, so callers check the count first. An id the manager
// does not know comes back as null, which the callers test before touching the camera.
CCamera* Camera(R* args) { return g_CameraManager.GetCamera(ZVGetInt32(args, 0)); }

// Turns the result into a script array of sixteen reals in the order of m.m, so script index 5
// holds m.m[5]. The old value is released first because its kind and pointer are about to be
// overwritten.
void MatrixResult(R* result, const Matrix44& m) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    // The highest index, 15, is requested before any value is stored. If the array or that element
    // cannot be had, the function stops here, and the result is already marked as an array rather
    // than -1.
    if (result->arr == nullptr || Array_GetElementForWrite(result, 15) == nullptr) return;
    for (int i = 0; i < 16; ++i) {
        R element;
        RValue_SetReal(&element, m.m[i]);
        Array_SetValue(result, &element, i);
    }
}

// An argument is an error here, and it is reported before a camera is made, so a bad call leaves
// no stray camera behind. The result stays -1 when the manager returns no camera.
void F_CameraCreate(R* result, CInstance*, CInstance*, int argc, R*) {
    Minus1(result);
    if (argc != 0) {
        Error_Show("camera_create() - doesn't take any arguments", false);
        return;
    }
    if (CCamera* camera = g_CameraManager.CreateCamera()) RValue_SetReal(result, camera->m_id);
}

void F_CameraCreateView(R* result, CInstance*, CInstance*, int argc, R* args) {
    Minus1(result);
    // Only the four view values are compulsory, so this is a minimum rather than the exact count
    // used elsewhere. It is tested before CreateCamera so that a refused call creates nothing.
    if (argc < 4) {
        Error_Show("camera_create_view() - must have at least 4 arguments", false);
        return;
    }
    CCamera* camera = g_CameraManager.CreateCamera();
    if (!camera) return;
    RValue_SetReal(result, camera->m_id);
    camera->m_viewX = ZVGetFloat(args, 0);
    camera->m_viewY = ZVGetFloat(args, 1);
    camera->m_viewW = ZVGetFloat(args, 2);
    camera->m_viewH = ZVGetFloat(args, 3);
    // Each optional argument is read only when argc reaches its position, and otherwise gets a
    // fixed default. With six arguments, for example, the angle and target come from the script,
    // both speeds become -1 and both borders 0. Arguments after the tenth are ignored.
    camera->m_angle = argc >= 5 ? ZVGetFloat(args, 4) : 0.0f;
    camera->m_target = argc >= 6 ? ZVGetInt32(args, 5) : -1;
    camera->m_speedX = argc >= 7 ? ZVGetFloat(args, 6) : -1.0f;
    camera->m_speedY = argc >= 8 ? ZVGetFloat(args, 7) : -1.0f;
    camera->m_borderX = argc >= 9 ? ZVGetFloat(args, 8) : 0.0f;
    camera->m_borderY = argc >= 10 ? ZVGetFloat(args, 9) : 0.0f;
    // Build2DView is given the centre of the view, while the fields hold its corner. A view at
    // 100, 50 sized 640 by 480 passes 420 and 290. The call must follow the assignments above,
    // since it takes its centre from them.
    camera->Build2DView(camera->m_viewX + camera->m_viewW * 0.5f, camera->m_viewY + camera->m_viewH * 0.5f);
}

void F_CameraDestroy(R* result, CInstance*, CInstance*, int argc, R* args) {
    Minus1(result);
    if (!Count("camera_destroy", argc, 1)) return;
    // The result stays -1 whether or not a camera had this id, so a script cannot read success
    // from it.
    g_CameraManager.DestroyCamera(ZVGetInt32(args, 0));
}

void F_CameraApply(R* result, CInstance*, CInstance*, int argc, R* args) {
    Minus1(result);
    if (!Count("camera_apply", argc, 1)) return;
    if (CCamera* camera = Camera(args)) camera->ApplyMatrices();
}

// The argument count is not checked. With no active camera the result remains the preset -1.
void F_CameraGetActive(R* result, CInstance*, CInstance*, int, R*) {
    Minus1(result);
    if (const CCamera* camera = g_CameraManager.GetActiveCamera()) RValue_SetReal(result, camera->m_id);
}

// The stored default id is looked up again rather than returned directly, so an id that no longer
// names a camera reads as -1.
void F_CameraGetDefault(R* result, CInstance*, CInstance*, int, R*) {
    Minus1(result);
    if (g_CameraManager.GetCamera(Camera_DefaultId)) RValue_SetReal(result, Camera_DefaultId);
}

// An id without a camera is ignored and the earlier default stays in force. Neither the result nor
// the argument count is touched here, so args must hold at least one value.
void F_CameraSetDefault(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t id = ZVGetInt32(args, 0);
    if (g_CameraManager.GetCamera(id)) Camera_DefaultId = id;
}

// camera_set_view_mat and camera_set_proj_mat.
void SetMatrix(const char* name, R* result, int argc, R* args, bool view) {
    Minus1(result);
    if (!Count(name, argc, 2)) return;
    CCamera* camera = Camera(args);
    if (!camera) return;
    const std::string prefix = std::string(name) + "() - ";
    // Anything that is not an array value is refused without being read.
    if (args[1].kind != VALUE_ARRAY || args[1].arr == nullptr) {
        Error_ReportRuntime((prefix + "array invalid (has it been created properly?)").c_str(), false);
        return;
    }
    const RefArray* array = args[1].arr;
    // Only row 0 counts, and it must hold exactly 16 entries: 15 and 17 are both refused. Testing
    // rowCount and rows first keeps the length test from reading a row that is not there. Further
    // rows are ignored.
    if (array->rowCount < 1 || array->rows == nullptr || array->rows[0].length != 16) {
        Error_ReportRuntime((prefix + "must be 16 entries in array").c_str(), false);
        return;
    }
    Matrix44 m;
    // The row's elements are read through the same coercion helper as an argument list, so each
    // entry is converted to a float on its own. The copy is complete before the camera is touched.
    for (int i = 0; i < 16; ++i) m.m[i] = ZVGetFloat(array->rows[0].elements, i);
    // Position, size and angle changes only mark the matrices dirty. That pending rebuild is run
    // before the script's matrix is stored; running it afterwards could replace the matrix just
    // set with one made from the fields.
    if (camera->IsMatrixDirty()) camera->Rebuild();
    if (view) {
        camera->SetViewMat(m);
    } else {
        camera->SetProjMat(m);
    }
}

void F_CameraSetViewMat(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetMatrix("camera_set_view_mat", result, argc, args, true);
}

void F_CameraSetProjMat(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetMatrix("camera_set_proj_mat", result, argc, args, false);
}

// Generates a handler that stores argument 1 as an integer field. The dirty flag is left alone, so
// changing a script or the target causes no matrix rebuild by itself. The result is -1 on success
// as well as on failure.
#define CAMERA_SET_INT(handler, name, field)                                \
    void handler(R* result, CInstance*, CInstance*, int argc, R* args) { \
        Minus1(result);                                                      \
        if (!Count(name, argc, 2)) return;                                   \
        if (CCamera* camera = Camera(args)) camera->field = ZVGetInt32(args, 1); \
    }

// The stored numbers are not checked to name an existing script or target; the handlers accept
// whatever integer the script supplies.
CAMERA_SET_INT(F_CameraSetUpdateScript, "camera_set_update_script", m_updateScript)
CAMERA_SET_INT(F_CameraSetBeginScript, "camera_set_begin_script", m_beginScript)
CAMERA_SET_INT(F_CameraSetEndScript, "camera_set_end_script", m_endScript)
CAMERA_SET_INT(F_CameraSetViewTarget, "camera_set_view_target", m_target)

#define CAMERA_SET_PAIR(handler, name, a, b, dirty)                          \
    void handler(R* result, CInstance*, CInstance*, int argc, R* args) {  \
        Minus1(result);                                                       \
        if (!Count(name, argc, 3)) return;                                    \
        CCamera* camera = Camera(args);                                       \
        if (!camera) return;                                                  \
        camera->a = ZVGetFloat(args, 1);                                      \
        camera->b = ZVGetFloat(args, 2);                                      \
        if (dirty) camera->SetMatrixDirty(true);                              \
    }

CAMERA_SET_PAIR(F_CameraSetViewPos, "camera_set_view_pos", m_viewX, m_viewY, true)
CAMERA_SET_PAIR(F_CameraSetViewSize, "camera_set_view_size", m_viewW, m_viewH, true)
CAMERA_SET_PAIR(F_CameraSetViewSpeed, "camera_set_view_speed", m_speedX, m_speedY, false)
CAMERA_SET_PAIR(F_CameraSetViewBorder, "camera_set_view_border", m_borderX, m_borderY, false)

void F_CameraSetViewAngle(R* result, CInstance*, CInstance*, int argc, R* args) {
    // Follows the paired setters but takes a single value. The angle is marked dirty like position
    // and size, so the next matrix getter rebuilds before answering. The result is -1 even when
    // the angle was set.
    Minus1(result);
    if (!Count("camera_set_view_angle", argc, 2)) return;
    CCamera* camera = Camera(args);
    if (!camera) return;
    camera->m_angle = ZVGetFloat(args, 1);
    camera->SetMatrixDirty(true);
}

void F_CameraGetViewMat(R* result, CInstance*, CInstance*, int argc, R* args) {
    Minus1(result);
    if (!Count("camera_get_view_mat", argc, 1)) return;
    CCamera* camera = Camera(args);
    if (!camera) return;
    // Setters such as camera_set_view_pos postpone the matrix work, so a dirty camera is rebuilt
    // here. Without this a script that moves the camera and then asks for the matrix would get the
    // old one.
    if (camera->IsMatrixDirty()) camera->Rebuild();
    MatrixResult(result, camera->GetViewMat());
}

void F_CameraGetProjMat(R* result, CInstance*, CInstance*, int argc, R* args) {
    Minus1(result);
    if (!Count("camera_get_proj_mat", argc, 1)) return;
    CCamera* camera = Camera(args);
    if (!camera) return;
    if (camera->IsMatrixDirty()) camera->Rebuild();
    Matrix44 m;
    // Unlike the view matrix, the projection is not read from the camera directly:
    // GetUploadProjection fills a local copy, and that copy is what the script receives. It runs
    // after the rebuild so that it works from current matrices.
    camera->GetUploadProjection(&m);
    MatrixResult(result, m);
}

// Generates a getter that returns one field as a real. The field is read as stored, with no
// rebuild, because only the matrices lag behind the setters. An unknown camera and a field that
// really holds -1 give the same result.
#define CAMERA_GET(handler, name, expression)                               \
    void handler(R* result, CInstance*, CInstance*, int argc, R* args) { \
        Minus1(result);                                                      \
        if (!Count(name, argc, 1)) return;                                   \
        if (const CCamera* camera = Camera(args)) RValue_SetReal(result, camera->expression); \
    }

// These fields are the ones the setters above write, except that the setters take pairs while each
// getter returns one half.
CAMERA_GET(F_CameraGetUpdateScript, "camera_get_update_script", m_updateScript)
CAMERA_GET(F_CameraGetBeginScript, "camera_get_begin_script", m_beginScript)
CAMERA_GET(F_CameraGetEndScript, "camera_get_end_script", m_endScript)
CAMERA_GET(F_CameraGetViewX, "camera_get_view_x", m_viewX)
CAMERA_GET(F_CameraGetViewY, "camera_get_view_y", m_viewY)
CAMERA_GET(F_CameraGetViewWidth, "camera_get_view_width", m_viewW)
CAMERA_GET(F_CameraGetViewHeight, "camera_get_view_height", m_viewH)
CAMERA_GET(F_CameraGetViewSpeedX, "camera_get_view_speed_x", m_speedX)
CAMERA_GET(F_CameraGetViewSpeedY, "camera_get_view_speed_y", m_speedY)
CAMERA_GET(F_CameraGetViewBorderX, "camera_get_view_border_x", m_borderX)
CAMERA_GET(F_CameraGetViewBorderY, "camera_get_view_border_y", m_borderY)
CAMERA_GET(F_CameraGetViewAngle, "camera_get_view_angle", m_angle)
CAMERA_GET(F_CameraGetViewTarget, "camera_get_view_target", m_target)

// ---- Views, through the indexed built-in variables of the same names.

void ViewGet(const char* variable, R* result, CInstance* self, R* args) {
    // The variable is found by name on every call, and a missing variable or getter leaves the
    // result untouched, with no -1 preset. Argument 0 is the view index and goes to the getter
    // without a range check here.
    const int32_t slot = Variable_BuiltIn_Find(variable);
    if (slot < 0 || !Variable_BuiltIns[slot].getter) return;
    R value;
    // The getter writes into a local that starts as undefined, so a getter that stores nothing
    // yields undefined rather than stray memory.
    RValue_SetUndefined(&value);
    Variable_BuiltIns[slot].getter(self, ZVGetInt32(args, 0), &value);
    // The old result is released only after the getter has run. The assignment then hands over
    // whatever the local holds, so the local must not be released as well.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    *result = value;
}

void ViewSet(const char* variable, CInstance* self, R* args) {
    const int32_t slot = Variable_BuiltIn_Find(variable);
    if (slot < 0 || !Variable_BuiltIns[slot].setter) return;
    R value;
    // Argument 1 is converted to a real first, so the setter sees a number whatever kind the
    // script passed. A variable without a setter makes the call do nothing.
    RValue_SetReal(&value, ZVGetReal(args, 1));
    Variable_BuiltIns[slot].setter(self, ZVGetInt32(args, 0), &value);
}

// Makes a getter and setter pair for one indexed variable. Neither looks at argc, so a getter
// needs one argument and a setter two to be present.
#define VIEW_BUILTINS(getter, setter, variable)                                                     \
    void getter(R* result, CInstance* self, CInstance*, int, R* args) { ViewGet(variable, result, self, args); } \
    void setter(R*, CInstance* self, CInstance*, int, R* args) { ViewSet(variable, self, args); }

VIEW_BUILTINS(F_ViewGetCamera, F_ViewSetCamera, "view_camera")
VIEW_BUILTINS(F_ViewGetVisible, F_ViewSetVisible, "view_visible")
VIEW_BUILTINS(F_ViewGetXPort, F_ViewSetXPort, "view_xport")
VIEW_BUILTINS(F_ViewGetYPort, F_ViewSetYPort, "view_yport")
VIEW_BUILTINS(F_ViewGetWPort, F_ViewSetWPort, "view_wport")
VIEW_BUILTINS(F_ViewGetHPort, F_ViewSetHPort, "view_hport")
VIEW_BUILTINS(F_ViewGetSurfaceId, F_ViewSetSurfaceId, "view_surface_id")

}  // namespace

// The number beside each handler agrees with the exact count it enforces, where it enforces one.
// For camera_create_view it is the minimum, 4, although the handler reads up to ten. The view
// handlers do no counting, so 1 and 2 state what they read.
void Camera_RegisterFunctions() {
    Function_Add("camera_create", F_CameraCreate, 0);
    Function_Add("camera_create_view", F_CameraCreateView, 4);
    Function_Add("camera_destroy", F_CameraDestroy, 1);
    Function_Add("camera_apply", F_CameraApply, 1);
    Function_Add("camera_get_active", F_CameraGetActive, 0);
    Function_Add("camera_get_default", F_CameraGetDefault, 0);
    Function_Add("camera_set_default", F_CameraSetDefault, 1);
    Function_Add("camera_set_view_mat", F_CameraSetViewMat, 2);
    Function_Add("camera_set_proj_mat", F_CameraSetProjMat, 2);
    Function_Add("camera_set_update_script", F_CameraSetUpdateScript, 2);
    Function_Add("camera_set_begin_script", F_CameraSetBeginScript, 2);
    Function_Add("camera_set_end_script", F_CameraSetEndScript, 2);
    Function_Add("camera_set_view_pos", F_CameraSetViewPos, 3);
    Function_Add("camera_set_view_size", F_CameraSetViewSize, 3);
    Function_Add("camera_set_view_speed", F_CameraSetViewSpeed, 3);
    Function_Add("camera_set_view_border", F_CameraSetViewBorder, 3);
    Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2);
    Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2);
    Function_Add("camera_get_view_mat", F_CameraGetViewMat, 1);
    Function_Add("camera_get_proj_mat", F_CameraGetProjMat, 1);
    Function_Add("camera_get_update_script", F_CameraGetUpdateScript, 1);
    Function_Add("camera_get_begin_script", F_CameraGetBeginScript, 1);
    Function_Add("camera_get_end_script", F_CameraGetEndScript, 1);
    Function_Add("camera_get_view_x", F_CameraGetViewX, 1);
    Function_Add("camera_get_view_y", F_CameraGetViewY, 1);
    Function_Add("camera_get_view_width", F_CameraGetViewWidth, 1);
    Function_Add("camera_get_view_height", F_CameraGetViewHeight, 1);
    Function_Add("camera_get_view_speed_x", F_CameraGetViewSpeedX, 1);
    Function_Add("camera_get_view_speed_y", F_CameraGetViewSpeedY, 1);
    Function_Add("camera_get_view_border_x", F_CameraGetViewBorderX, 1);
    Function_Add("camera_get_view_border_y", F_CameraGetViewBorderY, 1);
    Function_Add("camera_get_view_angle", F_CameraGetViewAngle, 1);
    Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1);
    Function_Add("view_get_camera", F_ViewGetCamera, 1);
    Function_Add("view_get_visible", F_ViewGetVisible, 1);
    Function_Add("view_get_xport", F_ViewGetXPort, 1);
    Function_Add("view_get_yport", F_ViewGetYPort, 1);
    Function_Add("view_get_wport", F_ViewGetWPort, 1);
    Function_Add("view_get_hport", F_ViewGetHPort, 1);
    Function_Add("view_get_surface_id", F_ViewGetSurfaceId, 1);
    Function_Add("view_set_camera", F_ViewSetCamera, 2);
    Function_Add("view_set_visible", F_ViewSetVisible, 2);
    Function_Add("view_set_xport", F_ViewSetXPort, 2);
    Function_Add("view_set_yport", F_ViewSetYPort, 2);
    Function_Add("view_set_wport", F_ViewSetWPort, 2);
    Function_Add("view_set_hport", F_ViewSetHPort, 2);
    Function_Add("view_set_surface_id", F_ViewSetSurfaceId, 2);
}

// The matrix builtins: the back end's view, projection and world matrices as
// script arrays of 16, matrix builders, products and point transforms, the
// script-level matrix stack, the view frustum's planes, and the legacy
// projection and world-transform names. All arithmetic is single precision.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "draw/builtins_d3d.h"
#include "draw/draw.h"
#include "gfx/d3d.h"
#include "gfx/device.h"
#include "gfx/matrices.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

// Zeroes *length before the first check, so each early null return comes with a length of 0 and a
// caller's loop over the row does nothing. The pointer is borrowed from the array's own row
// storage and must not be freed or kept past the array. Rows after the first are ignored.
const RValue* D3D_ArrayFirstRow(const RValue* value, int* length) {
    *length = 0;
    if (RValue_Kind(value) != VALUE_ARRAY || value->arr == nullptr) return nullptr;
    const RefArray* a = value->arr;
    if (a->rowCount < 1 || a->rows == nullptr) return nullptr;
    // A row that claims elements but has no storage is refused before *length is set, so a
    // positive length always comes with a non-null pointer.
    if (a->rows[0].length > 0 && a->rows[0].elements == nullptr) return nullptr;
    *length = a->rows[0].length;
    return a->rows[0].elements;
}

namespace {

using R = RValue;

// Pi / 180 in single precision: 180 * 0.017453292 is about 3.14159.
constexpr float kDegToRad = 0.017453292f;
constexpr int kStackMax = 50;

// depth is the index of the current top, from 0 to kStackMax, and slot 0 is the base that exists
// without a push. That is why there are kStackMax + 1 slots. Slots above depth hold leftovers that
// nothing reads. Slot 0 is all zeros until MatrixStack_Reset makes it the identity.
struct MatrixStack {
    int depth = 0;
    Matrix44 slots[kStackMax + 1] = {};
};
// Used only by the matrix_stack_* builtins. The d3d_transform_stack_* names go through the
// D3D_TransformStack* functions and never touch it.
MatrixStack g_MatrixStack;
// One row a, b, c, d per plane, with a unit normal pointing into the view, so a*x + b*y + c*z + d
// is the signed distance of a point, positive inside. Written by F_FrustumBuild and read by
// F_FrustumTestSphere. While the rows are still zero, every distance is 0 and any sphere of radius
// 0 or more passes.
float g_FrustumPlanes[6][4] = {};

// Returns void so that a builtin can report and leave in one statement, return Fatal(...).
void Fatal(const char* message) { Error_ReportRuntime(message, true); }

// Reals are read directly and other kinds go through RValue_AsReal; both are then narrowed to
// float.
float Element(const R* v) {
    return static_cast<float>(RValue_Kind(v) == VALUE_REAL ? v->real : RValue_AsReal(v));
}

// A matrix argument: the first row of exactly 16 values.
bool ReadMatrix(const R* value, Matrix44* out) {
    int length = 0;
    const R* row = D3D_ArrayFirstRow(value, &length);
    // The length must be exactly 16: 15 and 17 are both refused. On refusal *out is untouched, so
    // callers must not use it.
    if (row == nullptr || length != 16) return false;
    for (int i = 0; i < 16; ++i) out->m[i] = Element(&row[i]);
    return true;
}

// Keeps the flat order of Matrix44: four values per row, with the translation at indices 12 to 14.
// ReadMatrix expects the same order, so a result can be passed straight back in as an argument.
void SetMatrixResult(R* result, const Matrix44& m) {
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m.m[i];
    ZVSetArrayResultValues(result, 16, values);
}

// Reports the error itself, so callers only have to return. It must run before the type is handed
// to Graphics_GetMatrix or Graphics_SetMatrix.
bool MatrixType(R* args, int index) {
    const int32_t type = ZVGetInt32(args, index);
    if (type < 0 || type > 2) {
        Fatal("Illegal matrix type");
        return false;
    }
    return true;
}

void F_MatrixGet(R* result, CInstance*, CInstance*, int, R* args) {
    if (!MatrixType(args, 0)) return;
    Matrix44 m;
    Graphics_GetMatrix(ZVGetInt32(args, 0), &m);
    SetMatrixResult(result, m);
}

void F_MatrixSet(R*, CInstance*, CInstance*, int, R* args) {
    if (!MatrixType(args, 0)) return;
    const int32_t type = ZVGetInt32(args, 0);
    Matrix44 m;
    // Read into a local first, so a refused array leaves the back end's matrix unchanged.
    if (!ReadMatrix(&args[1], &m)) return Fatal("Illegal matrix");
    Graphics_SetMatrix(type, &m);
    // Only a new world matrix is followed by the dirty mark; view and projection are just set.
    if (type == MATRIX_WORLD) Graphics_MarkWorldDirty();
}

void F_MatrixBuildIdentity(R* result, CInstance*, CInstance*, int, R*) {
    Matrix44 m;
    Matrix_Identity(&m);
    SetMatrixResult(result, m);
}

// Arguments are position x, y, z, then rotations about x, y, z in degrees, then scales x, y, z.
void F_MatrixBuild(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (argc != 9) return Fatal("Illegal argument count or type");
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = ZVGetFloat(args, i);
    const float a = v[3] * kDegToRad, b = v[4] * kDegToRad, c = v[5] * kDegToRad;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    const float sx = v[6], sy = v[7], sz = v[8];
    // For row vectors (see F_MatrixTransformVertex) this rotates about y, then x, then z, then
    // scales, then translates. The scales multiply columns, so they act along the axes after
    // rotation. With a z rotation of 90 and scales 2, 3, 1, the first row is about (0, -3, 0), so
    // the point (1, 0, 0) lands at (0, -3, 0) plus the position, stretched by the y scale.
    const Matrix44 m = {{
        (cb * cc + sa * sb * sc) * sx, (sa * sb * cc - cb * sc) * sy, ca * sb * sz, 0.0f,
        ca * sc * sx, ca * cc * sy, -sa * sz, 0.0f,
        (cb * sa * sc - sb * cc) * sx, (sb * sc + cb * sa * cc) * sy, ca * cb * sz, 0.0f,
        v[0], v[1], v[2], 1.0f,
    }};
    SetMatrixResult(result, m);
}

void F_MatrixBuildLookAt(R* result, CInstance*, CInstance*, int, R* args) {
    float f[9];
    for (int i = 0; i < 9; ++i) f[i] = ZVGetFloat(args, i);
    Matrix44 m;
    // The nine floats are three consecutive x, y, z triples, passed on in argument order.
    Matrix_BuildLookAt(&m, f, f + 3, f + 6);
    SetMatrixResult(result, m);
}

// The first two outputs are width and height for two of the callers, but field of view and aspect
// for F_MatrixBuildPerspectiveFov.
void Args4(R* args, float* w, float* h, float* n, float* f) {
    *w = ZVGetFloat(args, 0);
    *h = ZVGetFloat(args, 1);
    *n = ZVGetFloat(args, 2);
    *f = ZVGetFloat(args, 3);
}

void F_MatrixBuildOrtho(R* result, CInstance*, CInstance*, int, R* args) {
    float w, h, n, f;
    Args4(args, &w, &h, &n, &f);
    Matrix44 m;
    // An orthographic projection divides by the width, the height and the depth range, so a zero
    // in any of them gives the identity instead. Unlike the perspective builders, no error is
    // raised for a zero size.
    if (w == 0.0f || h == 0.0f || n == f) Matrix_Identity(&m);
    else Matrix_BuildOrtho(&m, w, h, n, f);
    SetMatrixResult(result, m);
}

void F_MatrixBuildPerspective(R* result, CInstance*, CInstance*, int, R* args) {
    float w, h, n, f;
    Args4(args, &w, &h, &n, &f);
    // Checked before n == f, so a zero size is an error even when the depth range is empty too. An
    // empty depth range alone quietly gives the identity.
    if (w == 0.0f || h == 0.0f)
        return Fatal("matrix_build_projection_perspective() - can't have width or height of zero");
    Matrix44 m;
    if (n == f) Matrix_Identity(&m);
    else Matrix_BuildPerspective(&m, w, h, n, f);
    SetMatrixResult(result, m);
}

void F_MatrixBuildPerspectiveFov(R* result, CInstance*, CInstance*, int, R* args) {
    float fov, aspect, n, f;
    Args4(args, &fov, &aspect, &n, &f);
    if (fov == 0.0f || aspect == 0.0f)
        return Fatal("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Matrix44 m;
    // Only the field of view is converted to radians (60 becomes about 1.047); the aspect is
    // passed as given.
    if (n == f) Matrix_Identity(&m);
    else Matrix_BuildPerspectiveFov(&m, fov * kDegToRad, aspect, n, f);
    SetMatrixResult(result, m);
}

void F_MatrixMultiply(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (argc != 2) return ZVError("Illegal argument count expected 2 got %d", argc);
    if (RValue_Kind(&args[0]) != VALUE_ARRAY || RValue_Kind(&args[1]) != VALUE_ARRAY)
        return ZVError("Illegal argument type expected array");
    Matrix44 a, b, out;
    if (!ReadMatrix(&args[0], &a) || !ReadMatrix(&args[1], &b))
        return ZVError("Illegal matrix expected array with 16 elements");
    // The first argument is the left factor, the same order as view then projection in
    // F_FrustumBuild. The product goes to a third matrix, so neither input is overwritten while it
    // is being read.
    Matrix_Multiply(&out, &a, &b);
    SetMatrixResult(result, out);
}

void F_MatrixTransformVertex(R* result, CInstance*, CInstance*, int, R* args) {
    if (RValue_Kind(&args[0]) != VALUE_ARRAY) return Fatal("Illegal argument type");
    // A row shorter than 16 reads its missing elements as 0.
    float m[16] = {};
    int length = 0;
    const R* row = D3D_ArrayFirstRow(&args[0], &length);
    // Stops at the shorter of 16 and the row's length, so extra elements are ignored. An array
    // without a first row has length 0, which leaves a zero matrix and gives (0, 0, 0).
    for (int i = 0; i < 16 && i < length; ++i) m[i] = Element(&row[i]);
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2), z = ZVGetFloat(args, 3);
    // The point is a row vector with w = 1, so m[12] to m[14] are added as translation. The fourth
    // column is not used and there is no divide by w, so a projection matrix gives undivided
    // coordinates. With a pure translation of 10, 20, 30, the point (1, 2, 3) becomes (11, 22,
    // 33).
    ZVSetArrayResult(result, 3, static_cast<double>(x * m[0] + y * m[4] + z * m[8] + m[12]),
                     static_cast<double>(x * m[1] + y * m[5] + z * m[9] + m[13]),
                     static_cast<double>(x * m[2] + y * m[6] + z * m[10] + m[14]));
}

// The planes are a snapshot of the view and projection at this call. After either changes, it must
// run again before F_FrustumTestSphere reflects the change.
void F_FrustumBuild(R* result, CInstance*, CInstance*, int, R*) {
    Matrix44 view, projection, vp;
    Graphics_GetMatrix(MATRIX_VIEW, &view);
    Graphics_GetMatrix(MATRIX_PROJECTION, &projection);
    // The world matrix is left out, so the planes, and the spheres tested against them, are in
    // world space.
    Matrix_Multiply(&vp, &view, &projection);
    const float* m = vp.m;
    // A point's clip x, y, z and w are its products with columns 0, 1, 2 and 3 of vp. Each row is
    // one inequality: w + x, w - x, w - y, w + y, z and w - z must be at least 0, so depth runs
    // from 0 to w. With an identity vp the first row is (1, 0, 0, 1), meaning x >= -1.
    const float planes[6][4] = {
        {m[3] + m[0], m[7] + m[4], m[11] + m[8], m[15] + m[12]},
        {m[3] - m[0], m[7] - m[4], m[11] - m[8], m[15] - m[12]},
        {m[3] - m[1], m[7] - m[5], m[11] - m[9], m[15] - m[13]},
        {m[3] + m[1], m[7] + m[5], m[11] + m[9], m[15] + m[13]},
        {m[2], m[6], m[10], m[14]},
        {m[3] - m[2], m[7] - m[6], m[11] - m[10], m[15] - m[14]},
    };
    for (int p = 0; p < 6; ++p) {
        // The length covers the normal only, but d is scaled by it too. Without this the plane
        // sums would not be true distances and could not be compared with a radius.
        const float length = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                                       planes[p][2] * planes[p][2]);
        const float inverse = 1.0f / length;
        for (int i = 0; i < 4; ++i) g_FrustumPlanes[p][i] = planes[p][i] * inverse;
    }
    RValue_SetReal(result, 0);
}

void F_FrustumTestSphere(R* result, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1), z = ZVGetFloat(args, 2);
    const float r = ZVGetFloat(args, 3);
    for (const float* p : g_FrustumPlanes) {
        // Rejects a sphere only when it lies wholly behind one plane; touching or straddling
        // passes. Against the plane (1, 0, 0, 1) with radius 1, x = -3 gives -1 and fails, while x
        // = -1.5 gives 0.5 and passes. A sphere just outside a corner can also pass, since no
        // single plane excludes it.
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0.0f) {
            RValue_SetReal(result, 0);
            return;
        }
    }
    RValue_SetReal(result, 1);
}

// ------------------------------------------------------------ matrix stack

void F_MatrixStackPush(R*, CInstance*, CInstance*, int argc, R* args) {
    MatrixStack& s = g_MatrixStack;
    // Checked before depth is raised: 50 pushes fit, the last one using slot 50, and the next is
    // refused with the stack unchanged.
    if (s.depth >= kStackMax) return Fatal("matrix_stack_push() - stack is full");
    ++s.depth;
    // The new top starts as a copy of the old one, so a refused argument
    // leaves pushes and pops paired over a defined matrix.
    s.slots[s.depth] = s.slots[s.depth - 1];
    if (argc == 0) return;
    if (RValue_Kind(&args[0]) != VALUE_ARRAY)
        return Error_ReportRuntime("matrix_stack_push() - argument must be matrix", false);
    Matrix44 m;
    if (!ReadMatrix(&args[0], &m)) return Fatal("matrix_stack_multiply() - matrix not valid");
    // The new matrix is the left factor, so points go through it first and then through the old
    // top. Pushing a scale of 2 over a translation of 10 along x takes x = 1 to 2, then to 12. The
    // old top is read from the slot below, so the output is not also an input.
    Matrix_Multiply(&s.slots[s.depth], &m, &s.slots[s.depth - 1]);
}

void F_MatrixStackPop(R*, CInstance*, CInstance*, int, R*) {
    MatrixStack& s = g_MatrixStack;
    // Popping at depth 0 does not underflow; it puts the base back to the identity, discarding
    // whatever matrix_stack_set stored there.
    if (s.depth > 0) --s.depth;
    else Matrix_Identity(&s.slots[0]);
}

void F_MatrixStackSet(R*, CInstance*, CInstance*, int argc, R* args) {
    if (argc != 1 || RValue_Kind(&args[0]) != VALUE_ARRAY)
        return Error_ReportRuntime("matrix_stack_set() - expects matrix", false);
    Matrix44 m;
    if (!ReadMatrix(&args[0], &m)) return Fatal("matrix_stack_set() - Illegal matrix");
    // Replaces the top without multiplying by the matrix below it. At depth 0 this changes the
    // base itself, which later pushes then build on.
    g_MatrixStack.slots[g_MatrixStack.depth] = m;
}

void F_MatrixStackClear(R*, CInstance*, CInstance*, int, R*) { MatrixStack_Reset(); }

void F_MatrixStackTop(R* result, CInstance*, CInstance*, int, R*) {
    SetMatrixResult(result, g_MatrixStack.slots[g_MatrixStack.depth]);
}

void F_MatrixStackIsEmpty(R* result, CInstance*, CInstance*, int, R*) {
    // Looks at depth alone, so a base replaced by matrix_stack_set still counts as empty.
    RValue_SetReal(result, g_MatrixStack.depth == 0 ? 1 : 0);
}

// ------------------------------------------------------------ legacy names

inline float F(R* args, int i) { return ZVGetFloat(args, i); }

// The legacy handlers only unpack arguments by position and forward them; the state they change is
// behind the D3D_* calls.
void F_D3DSetProjection(R*, CInstance*, CInstance*, int, R* a) {
    D3D_SetProjection(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8));
}
void F_D3DSetProjectionExt(R*, CInstance*, CInstance*, int, R* a) {
    D3D_SetProjectionExt(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), F(a, 9),
                         F(a, 10), F(a, 11), F(a, 12));
}
void F_D3DSetProjectionOrtho(R*, CInstance*, CInstance*, int, R* a) {
    D3D_SetProjectionOrtho(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_D3DSetProjectionPerspective(R*, CInstance*, CInstance*, int, R* a) {
    D3D_SetProjectionPerspective(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_SetIdentity(R*, CInstance*, CInstance*, int, R*) { D3D_TransformSetIdentity(); }
void F_SetTranslation(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformSetTranslation(F(a, 0), F(a, 1), F(a, 2)); }
void F_SetScaling(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformSetScaling(F(a, 0), F(a, 1), F(a, 2)); }
// The angle is forwarded exactly as the script gave it, with no conversion here, unlike in
// F_MatrixBuild.
void F_SetRotationX(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformSetRotationX(F(a, 0)); }
void F_SetRotationY(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformSetRotationY(F(a, 0)); }
void F_SetRotationZ(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformSetRotationZ(F(a, 0)); }
void F_SetRotationAxis(R*, CInstance*, CInstance*, int, R* a) {
    D3D_TransformSetRotationAxis(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_AddTranslation(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformAddTranslation(F(a, 0), F(a, 1), F(a, 2)); }
void F_AddScaling(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformAddScaling(F(a, 0), F(a, 1), F(a, 2)); }
void F_AddRotationX(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformAddRotationX(F(a, 0)); }
void F_AddRotationY(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformAddRotationY(F(a, 0)); }
void F_AddRotationZ(R*, CInstance*, CInstance*, int, R* a) { D3D_TransformAddRotationZ(F(a, 0)); }
void F_AddRotationAxis(R*, CInstance*, CInstance*, int, R* a) {
    D3D_TransformAddRotationAxis(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_StackClear(R*, CInstance*, CInstance*, int, R*) { D3D_TransformStackClear(); }
void F_StackEmpty(R* r, CInstance*, CInstance*, int, R*) { RValue_SetReal(r, D3D_TransformStackEmpty() ? 1 : 0); }
void F_StackPush(R* r, CInstance*, CInstance*, int, R*) { RValue_SetReal(r, D3D_TransformStackPush() ? 1 : 0); }
void F_StackPop(R* r, CInstance*, CInstance*, int, R*) { RValue_SetReal(r, D3D_TransformStackPop() ? 1 : 0); }
void F_StackTop(R* r, CInstance*, CInstance*, int, R*) { RValue_SetReal(r, D3D_TransformStackTop() ? 1 : 0); }
void F_StackDiscard(R* r, CInstance*, CInstance*, int, R*) { RValue_SetReal(r, D3D_TransformStackDiscard() ? 1 : 0); }
void F_TransformVertex(R* r, CInstance*, CInstance*, int, R* a) {
    // The locals are both input and output: D3D_TransformVertex gets their addresses, and the
    // array is built from what they hold afterwards.
    float x = F(a, 0), y = F(a, 1), z = F(a, 2);
    D3D_TransformVertex(&x, &y, &z);
    ZVSetArrayResult(r, 3, static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
}

}  // namespace

// Slots above 0 need no clearing, because a push overwrites its slot before anything can read it.
void MatrixStack_Reset() {
    g_MatrixStack.depth = 0;
    Matrix_Identity(&g_MatrixStack.slots[0]);
}

// Each count must stay one more than the highest argument index its handler reads:
// F_D3DSetProjectionExt reads up to index 12 and is registered with 13.
void Matrix_RegisterLegacy() {
    Function_Add("d3d_set_projection", F_D3DSetProjection, 9);
    Function_Add("d3d_set_projection_ext", F_D3DSetProjectionExt, 13);
    Function_Add("d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5);
    Function_Add("d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5);
    Function_Add("d3d_transform_set_identity", F_SetIdentity, 0);
    Function_Add("d3d_transform_set_translation", F_SetTranslation, 3);
    Function_Add("d3d_transform_set_scaling", F_SetScaling, 3);
    Function_Add("d3d_transform_set_rotation_x", F_SetRotationX, 1);
    Function_Add("d3d_transform_set_rotation_y", F_SetRotationY, 1);
    Function_Add("d3d_transform_set_rotation_z", F_SetRotationZ, 1);
    Function_Add("d3d_transform_set_rotation_axis", F_SetRotationAxis, 4);
    Function_Add("d3d_transform_add_translation", F_AddTranslation, 3);
    Function_Add("d3d_transform_add_scaling", F_AddScaling, 3);
    Function_Add("d3d_transform_add_rotation_x", F_AddRotationX, 1);
    Function_Add("d3d_transform_add_rotation_y", F_AddRotationY, 1);
    Function_Add("d3d_transform_add_rotation_z", F_AddRotationZ, 1);
    Function_Add("d3d_transform_add_rotation_axis", F_AddRotationAxis, 4);
    Function_Add("d3d_transform_stack_clear", F_StackClear, 0);
    Function_Add("d3d_transform_stack_empty", F_StackEmpty, 0);
    Function_Add("d3d_transform_stack_push", F_StackPush, 0);
    Function_Add("d3d_transform_stack_pop", F_StackPop, 0);
    Function_Add("d3d_transform_stack_top", F_StackTop, 0);
    Function_Add("d3d_transform_stack_discard", F_StackDiscard, 0);
    Function_Add("d3d_transform_vertex", F_TransformVertex, 3);
}

// F_MatrixBuild and F_MatrixMultiply also compare argc with the counts given here, so changing
// either count means changing the handler as well.
void Matrix_RegisterFunctions() {
    Function_Add("matrix_get", F_MatrixGet, 1);
    Function_Add("matrix_set", F_MatrixSet, 2);
    Function_Add("matrix_build_identity", F_MatrixBuildIdentity, 0);
    Function_Add("matrix_build", F_MatrixBuild, 9);
    Function_Add("matrix_build_lookat", F_MatrixBuildLookAt, 9);
    Function_Add("matrix_build_projection_ortho", F_MatrixBuildOrtho, 4);
    Function_Add("matrix_build_projection_perspective", F_MatrixBuildPerspective, 4);
    Function_Add("matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4);
    Function_Add("matrix_multiply", F_MatrixMultiply, 2);
    Function_Add("matrix_transform_vertex", F_MatrixTransformVertex, 4);
    Function_Add("frustum_build", F_FrustumBuild, 0);
    Function_Add("frustum_test_sphere", F_FrustumTestSphere, 4);
}

void Matrix_RegisterStack() {
    // The matrix is optional: the handler uses argc to tell a plain push, which duplicates the
    // top, from one that multiplies.
    Function_Add("matrix_stack_push", F_MatrixStackPush, 0);
    Function_Add("matrix_stack_pop", F_MatrixStackPop, 0);
    Function_Add("matrix_stack_set", F_MatrixStackSet, 1);
    Function_Add("matrix_stack_clear", F_MatrixStackClear, 0);
    Function_Add("matrix_stack_top", F_MatrixStackTop, 0);
    Function_Add("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0);
}

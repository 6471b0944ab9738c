/*
 * Keeps the view, projection and world matrices and their two products in one shared array, builds
 * matrices for callers, and holds the state of eight lights. A setter flushes the pending vertex
 * batch, stores the new matrix, refreshes the products that depend on it, uploads the array to a
 * current user shader and raises the change counter. World-view has to be rebuilt before
 * world-view-projection, which is computed from it. The builders and inversions don't touch this
 * shared state. Lights are meant to be defined before they are enabled, because enabling is what
 * counts them by kind.
 */
#include "gfx/matrices.h"

#include <cmath>
#include <cstring>

#include "gfx/device.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/vertex_batch.h"

// These start as all zeros, not as identity, so a product with a slot that hasn't been set is zero
// as well.
Matrix44 g_Matrices[MATRICES_MAX] = {};
int32_t g_MatrixChangeCounter = 0;
// Plain zero initialisation would name light 0 as the highest enabled one, so the start value is
// patched to -1.
LightState g_Lights = [] {
    LightState l = {};
    l.highestEnabled = -1;
    return l;
}();

namespace {

constexpr float kDegToRad = 0.017453292f;

// A vector of length zero is left as it is, which avoids a division by zero; callers then carry on
// with a zero axis.
void Normalise(float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// The result must not share storage with an input: out[0] is written before a[0] and b[0] are read
// for out[1].
void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void RecomputeWorldView() {
    Matrix_Multiply(&g_Matrices[MATRIX_WORLD_VIEW], &g_Matrices[MATRIX_WORLD], &g_Matrices[MATRIX_VIEW]);
}

// Reads the stored world-view product, so after a world or view change RecomputeWorldView has to
// run first. A new projection alone needs just this step.
void RecomputeWorldViewProjection() {
    Matrix_Multiply(&g_Matrices[MATRIX_WORLD_VIEW_PROJECTION], &g_Matrices[MATRIX_WORLD_VIEW],
                    &g_Matrices[MATRIX_PROJECTION]);
}

// Platforms with fixed-function lights refresh them when the world or view
// changes; shaders read the lights here, so there is nothing to do.
void LightsHook() {}

// A user shader reads the matrices from its own "qx_Matrices" uniform; the
// default shaders compare the change counter and upload on their own.
void UploadToUserShader() {
    // Call this after the products are refreshed, since all five matrices go up in one run of
    // floats starting at the first. A negative index means the shader has no such uniform, and
    // nothing is sent.
    if (!Graphics_ShadersSupported() || Shader_GetCurrent() == nullptr) return;
    int index = Shader_FindUniformIndex(Shader_GetCurrentIndex(), "qx_Matrices");
    if (index >= 0) Shader_SetUniformMatrix(index, MATRICES_MAX, g_Matrices[0].m);
}

void ReapplyCull() { RenderState_ApplyGL(RS_CULLMODE, g_RenderState.applied[RS_CULLMODE]); }

void Identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

}  // namespace

void Graphics_GetMatrix(int index, Matrix44* out) {
    // The two products can be read here too, although they can't be set. A bad index leaves the
    // caller's matrix untouched.
    if (index < 0 || index >= MATRICES_MAX || out == nullptr) return;
    *out = g_Matrices[index];
}

void Graphics_SetMatrix(int index, const Matrix44* matrix) {
    if (!g_GraphicsDevice.glReady || matrix == nullptr) return;
    // The three settable matrices hold indices 0 to 2. The products at 3 and 4 are refused,
    // because they are derived and the next recompute would overwrite them.
    if (index < MATRIX_VIEW || index > MATRIX_WORLD) return;
    // Vertices already batched belong to the old matrix, so they have to be drawn before it is
    // replaced.
    Graphics_FlushBatch();
    g_Matrices[index] = *matrix;
    if (index == MATRIX_PROJECTION) {
        RecomputeWorldViewProjection();
        ReapplyCull();
    } else {
        RecomputeWorldView();
        RecomputeWorldViewProjection();
        LightsHook();
    }
    UploadToUserShader();
    ++g_MatrixChangeCounter;
}

// Null arguments keep their current matrix. The derived products are refreshed after each
// replacement, so they are right whichever of the three were given. The upload and the counter
// step happen once at the end, even when all three are null.
void Graphics_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection) {
    if (!g_GraphicsDevice.glReady) return;
    if (world != nullptr) {
        Graphics_FlushBatch();
        g_Matrices[MATRIX_WORLD] = *world;
        RecomputeWorldView();
        RecomputeWorldViewProjection();
        LightsHook();
    }
    if (view != nullptr) {
        Graphics_FlushBatch();
        g_Matrices[MATRIX_VIEW] = *view;
        RecomputeWorldView();
        RecomputeWorldViewProjection();
        LightsHook();
    }
    if (projection != nullptr) {
        Graphics_FlushBatch();
        g_Matrices[MATRIX_PROJECTION] = *projection;
        RecomputeWorldViewProjection();
        ReapplyCull();
    }
    UploadToUserShader();
    ++g_MatrixChangeCounter;
}

void Matrix_Identity(Matrix44* out) { Identity(out->m); }

// Element (r, c) is row r of a times column c of b, so a is applied first to a row vector. Moving
// by 5 in x and then scaling by 2 gives m[12] = 5 * 2 = 10. out must be a different matrix from a
// and b, because it is written while they are still being read.
void Matrix_Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out->m[r * 4 + c] = a->m[r * 4 + 0] * b->m[0 * 4 + c] + a->m[r * 4 + 1] * b->m[1 * 4 + c] +
                                a->m[r * 4 + 2] * b->m[2 * 4 + c] + a->m[r * 4 + 3] * b->m[3 * 4 + c];
        }
    }
}

// Row 1 is where +Y goes: at 90 degrees it is (0, 0, -1), so +Y turns to -Z.
void Matrix_BuildRotationX(Matrix44* out, float angle) {
    float c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
    Identity(out->m);
    out->m[5] = c;
    out->m[6] = -s;
    out->m[9] = s;
    out->m[10] = c;
}

// Row 0 is where +X goes: at 90 degrees it is (0, 0, 1), so +X turns to +Z.
void Matrix_BuildRotationY(Matrix44* out, float angle) {
    float c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
    Identity(out->m);
    out->m[0] = c;
    out->m[2] = s;
    out->m[8] = -s;
    out->m[10] = c;
}

// At 90 degrees row 0 becomes (0, -1, 0), so +X turns to -Y.
void Matrix_BuildRotationZ(Matrix44* out, float angle) {
    float c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
    Identity(out->m);
    out->m[0] = c;
    out->m[1] = -s;
    out->m[4] = s;
    out->m[5] = c;
}

// Uses the axis-angle formula, which holds only for a unit axis, hence the normalising of the
// caller's array first. With axis (0, 0, 1) and 90 degrees, row 0 is (0, 1, 0), so +X turns to +Y.
void Matrix_BuildRotationAxis(Matrix44* out, float axis[3], float angle) {
    Normalise(axis);
    float x = axis[0], y = axis[1], z = axis[2];
    float c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad), t = 1.0f - c;
    float* m = out->m;
    m[0] = t * x * x + c;
    m[1] = t * x * y + z * s;
    m[2] = t * x * z - y * s;
    m[3] = 0.0f;
    m[4] = t * x * y - z * s;
    m[5] = t * y * y + c;
    m[6] = t * y * z + x * s;
    m[7] = 0.0f;
    m[8] = t * x * z + y * s;
    m[9] = t * y * z - x * s;
    m[10] = t * z * z + c;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// Builds a left-handed basis with z pointing from eye to target and stores the axes as columns.
// With eye (0, 0, -10), target at the origin and up (0, 1, 0), the axes are the world's own and
// m[14] is 10, so the target lies 10 in front. The eye must differ from the target and up must not
// be parallel to the view, or an axis comes out as zero.
void Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float target[3], const float up[3]) {
    float zaxis[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(zaxis);
    float upn[3] = {up[0], up[1], up[2]};
    Normalise(upn);
    float xaxis[3];
    Cross(xaxis, upn, zaxis);
    Normalise(xaxis);
    float yaxis[3];
    Cross(yaxis, zaxis, xaxis);
    Normalise(yaxis);
    float* m = out->m;
    for (int r = 0; r < 3; ++r) {
        m[r * 4 + 0] = xaxis[r];
        m[r * 4 + 1] = yaxis[r];
        m[r * 4 + 2] = zaxis[r];
        m[r * 4 + 3] = 0.0f;
    }
    // Minus the eye's coordinate along each axis, which moves the eye itself to the origin.
    m[12] = -Dot(xaxis, eye);
    m[13] = -Dot(yaxis, eye);
    m[14] = -Dot(zaxis, eye);
    m[15] = 1.0f;
}

// Width and height are measured at the near plane. Degenerate input gives identity instead of a
// division by zero.
void Matrix_BuildPerspective(Matrix44* out, float width, float height, float zNear, float zFar) {
    Identity(out->m);
    if (width == 0.0f || height == 0.0f || zNear == zFar) return;
    float* m = out->m;
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f * zNear / width;
    m[5] = 2.0f * zNear / height;
    m[10] = zFar / (zFar - zNear);
    // Depth runs from 0 at zNear to 1 at zFar after the divide by w, which m[11] makes equal to
    // view z. With planes 1 and 2, m[10] is 2 and m[14] is -2: z = 1 gives 0 and z = 2 gives (4 -
    // 2) / 2 = 1.
    m[11] = 1.0f;
    m[14] = -zNear * zFar / (zFar - zNear);
}

void Matrix_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float zNear, float zFar) {
    Identity(out->m);
    if (fov == 0.0f || aspect == 0.0f || zNear == zFar) return;
    // The tangent of the half angle is half the view's height at distance 1; the aspect is width
    // over height, so it narrows x alone.
    float e = std::tan(fov / 2.0f);
    float* m = out->m;
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 1.0f / e / aspect;
    m[5] = 1.0f / e;
    m[10] = zFar / (zFar - zNear);
    m[11] = 1.0f;
    m[14] = -zNear * zFar / (zFar - zNear);
}

void Matrix_BuildOrtho(Matrix44* out, float width, float height, float zNear, float zFar) {
    Identity(out->m);
    if (width == 0.0f || height == 0.0f || zNear == zFar) return;
    float* m = out->m;
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / width;
    m[5] = 2.0f / height;
    // Depth is (z - zNear) / (zFar - zNear) with w left at 1. For planes 1 and 5 the scale is 0.25
    // and the offset -0.25, so z = 5 gives 1.
    m[10] = 1.0f / (zFar - zNear);
    m[14] = zNear / (zNear - zFar);
    m[15] = 1.0f;
}

// --- Lights

namespace {
// Red sits in the lowest byte. The top byte is ignored and alpha is fixed at 1.
void ColourToFloats(uint32_t colour, float out[4]) {
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}
}  // namespace

void Graphics_SetAmbientLight(uint32_t colour) { ColourToFloats(colour, g_Lights.ambient); }

void Graphics_DefineDirectionalLight(int index, uint32_t colour, float dx, float dy, float dz) {
    // The index wraps into the eight slots, so 9 means light 1.
    Light& l = g_Lights.lights[index & 7];
    ColourToFloats(colour, l.colour);
    // Without shaders only the colour is kept; direction, range and kind stay as they were.
    if (!Graphics_ShadersSupported()) return;
    l.position[0] = dx;
    l.position[1] = dy;
    l.position[2] = dz;
    l.position[3] = 0.0f;
    l.range = 1000000.0f;
    l.kind = 0;
}

void Graphics_DefinePointLight(int index, uint32_t colour, float x, float y, float z, float range) {
    Light& l = g_Lights.lights[index & 7];
    ColourToFloats(colour, l.colour);
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.position[3] = 1.0f;
    // Keeps the stored range above zero whatever the caller passes.
    l.range = range > 0.0f ? range : 0.001f;
    if (Graphics_ShadersSupported()) l.kind = 1;
}

void Graphics_EnableLight(int index, bool on) {
    if (!Graphics_ShadersSupported()) return;
    uint8_t bit = uint8_t(1u << (index & 7));
    if (on) {
        g_Lights.enableMask |= bit;
    } else {
        g_Lights.enableMask &= uint8_t(~bit);
    }
    // The counts are rebuilt from the mask, not adjusted, so enabling a light twice counts it
    // once. With directional lights 0 and 5 and point light 2 on, they become 2 and 1, the highest
    // is 5 and the config index is 2. They reflect each light's kind at the time of this call.
    int directional = 0, point = 0, highest = -1;
    for (int i = 0; i < 8; ++i) {
        if (!((g_Lights.enableMask >> i) & 1)) continue;
        if (g_Lights.lights[i].kind == 0) ++directional;
        if (g_Lights.lights[i].kind == 1) ++point;
        highest = i;
    }
    g_Lights.directionalCount = directional;
    g_Lights.pointCount = point;
    g_Lights.highestEnabled = highest;
    g_Lights.configIndex = directional > point ? directional : point;
}

int Graphics_GetLightConfigIndex() { return g_Lights.configIndex; }

bool Matrix_Invert(Matrix44& matrix) {
    const float* m = matrix.m;
    // m points into the matrix being inverted, so the results gather here until the last read of
    // the source is done.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the cofactors already in the first column of inv. A
    // uniform scale of 2 gives det = 8 and inv[0] = 4, and so 4 / 8 = 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) matrix.m[i] = inv[i] * r;
    return true;
}

// The graphics device's form: out = the inverse of m (a singular matrix
// gives a copy of itself).
void Matrix_Invert(const float* m, float* out) {
    // Working on a local copy lets out be the same array as m. The result flag can be dropped
    // because a failed inversion leaves the copy unchanged.
    Matrix44 matrix;
    memcpy(matrix.m, m, sizeof matrix.m);
    Matrix_Invert(matrix);
    memcpy(out, matrix.m, sizeof matrix.m);
}

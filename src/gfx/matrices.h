// Transformation state, matrix builders and the eight lights. Matrices are
// row-vector style: v' = v x M, translation in elements 12-14, products read
// left to right (world, then view, then projection).
#pragma once
#include <cstdint>

struct Matrix44 {
    float m[16];
};

enum : int {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,
    MATRIX_WORLD_VIEW_PROJECTION = 4,
    MATRICES_MAX = 5,
};

// The five matrices in upload order ("qx_Matrices") and the change counter
// that shaders compare with their stamp.
extern Matrix44 g_Matrices[MATRICES_MAX];
extern int32_t g_MatrixChangeCounter;

void Graphics_GetMatrix(int index, Matrix44* out);
void Graphics_SetMatrix(int index, const Matrix44* matrix);
void Graphics_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);

// Builders; angles in degrees unless stated.
void Matrix_Identity(Matrix44* out);
void Matrix_Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b);
void Matrix_BuildRotationX(Matrix44* out, float angle);
void Matrix_BuildRotationY(Matrix44* out, float angle);
void Matrix_BuildRotationZ(Matrix44* out, float angle);
// Normalises axis in place.
void Matrix_BuildRotationAxis(Matrix44* out, float axis[3], float angle);
void Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float target[3], const float up[3]);
void Matrix_BuildPerspective(Matrix44* out, float width, float height, float zNear, float zFar);
// fov: vertical field of view in radians.
void Matrix_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float zNear, float zFar);
void Matrix_BuildOrtho(Matrix44* out, float width, float height, float zNear, float zFar);
// Inverts in place by cofactors; a singular matrix (determinant exactly 0)
// is left as it is and the result is false.
bool Matrix_Invert(Matrix44& m);
// out = the inverse of m (row-vector 4 x 4 floats); a singular matrix gives
// a copy of itself.
void Matrix_Invert(const float* m, float* out);

// --- Lights
struct Light {
    float colour[4];
    float position[4];  // a direction has w = 0, a position w = 1
    float range;
    int kind;           // 0 directional, 1 point
};
struct LightState {
    float ambient[4];
    Light lights[8];
    uint8_t enableMask;
    int directionalCount;
    int pointCount;
    int highestEnabled;  // -1 when none
    int configIndex;     // larger of the two counts: selects the lit default shader
};
extern LightState g_Lights;

void Graphics_SetAmbientLight(uint32_t colour);
void Graphics_DefineDirectionalLight(int index, uint32_t colour, float dx, float dy, float dz);
void Graphics_DefinePointLight(int index, uint32_t colour, float x, float y, float z, float range);
void Graphics_EnableLight(int index, bool on);
int Graphics_GetLightConfigIndex();

// Matrix builders, the transformation state and the light configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/device.h"
#include "gfx/matrices.h"
#include "gl_test_support.h"

namespace {

// Returned by value, so a test can overwrite single elements of its own copy, as the world, view
// and replacement matrices below do.
Matrix44 Identity() {
    Matrix44 m;
    Matrix_Identity(&m);
    return m;
}

// Multiplies the point as a row vector (x, y, z, 1), so the translation sits in elements 12 to 14.
// The resulting w is neither computed nor divided by, which makes this fit for affine matrices but
// not for a perspective one.
void Transform(const Matrix44& m, float x, float y, float z, float out[3]) {
    out[0] = x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12];
    out[1] = x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13];
    out[2] = x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14];
}

// Taking the array by reference to 16 floats makes the compiler refuse a larger one. The tolerance
// is absolute because the cosine of 90 degrees comes out as a tiny non-zero float.
void ExpectMatrix(const Matrix44& got, const float (&want)[16], const char* name) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want[i], 1e-5f) << name << " element " << i;
}

TEST(Matrices, Builders) {
    struct Case {
        const char* name;
        Matrix44 got;
        float want[16];
    };
    Matrix44 m;
    // Each case stores a copy of m, so the one local can be rebuilt for the next case. The
    // comparisons wait until all the matrices are built.
    std::vector<Case> cases;
    Matrix_BuildPerspective(&m, 0, 480, 1, 32000);
    cases.push_back({"perspective of width 0 is identity", m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    Matrix_BuildOrtho(&m, 640, 480, 5, 5);
    cases.push_back({"ortho with near = far is identity", m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    // The negative height passes straight through to the y scale, -2/480. Depth maps near 1 to 0
    // and far 32000 to 1: the scale is 1/(32000 - 1) and the offset 1/(1 - 32000).
    Matrix_BuildOrtho(&m, 640, -480, 1, 32000);
    cases.push_back({"ortho", m, {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1.0f / 31999, 0, 0, 0,
                                  1.0f / -31999, 1}});
    // With near 1 and far 3, x scales by 2*1/2 = 1 and y by 2*1/4 = 0.5. Depth scales by 3/(3 - 1)
    // = 1.5 with offset -1.5, and the 1 in element 11 copies z into w.
    Matrix_BuildPerspective(&m, 2, 4, 1, 3);
    cases.push_back({"perspective", m, {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}});
    // This angle is in radians, unlike the rotation builders, which take degrees. Half of it is 45
    // degrees, so y scales by 1/tan(45) = 1 and x by 1/2 for the aspect of 2.
    Matrix_BuildPerspectiveFov(&m, float(M_PI / 2), 2, 1, 3);
    cases.push_back({"perspective from a field of view", m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}});
    Matrix_BuildRotationX(&m, 90);
    cases.push_back({"rotation x", m, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}});
    Matrix_BuildRotationY(&m, 90);
    cases.push_back({"rotation y", m, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}});
    // The up vector has length 2 on purpose: the expected 1 in element 5 holds only if the builder
    // normalises it. The translation is the negated eye, (-5, -6, 10).
    const float eye[3] = {5, 6, -10}, target[3] = {5, 6, 0}, up[3] = {0, 2, 0};
    Matrix_BuildLookAt(&m, eye, target, up);
    cases.push_back({"look along +z", m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, -6, 10, 1}});
    for (const Case& c : cases) ExpectMatrix(c.got, c.want, c.name);
}

TEST(Matrices, RotationsMapPoints) {
    Matrix44 z;
    Matrix_BuildRotationZ(&z, 90);
    float p[3];
    Transform(z, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p[1], -1.0f, 1e-6f);
    // The axis rotation turns the other way round: about an unnormalised z
    // axis it takes (1, 0, 0) to (0, 1, 0), and the caller's axis comes back
    // normalised.
    float axis[3] = {0, 0, 5};
    Matrix44 a;
    // The axis is both input and output here, which is why the test keeps it in a writable array.
    Matrix_BuildRotationAxis(&a, axis, 90);
    EXPECT_FLOAT_EQ(axis[2], 1.0f);
    Transform(a, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p[1], 1.0f, 1e-6f);
    EXPECT_NEAR(p[2], 0.0f, 1e-6f);
}

TEST(Matrices, SetMatrixKeepsProductsAndCounts) {
    GLRecorder gl;
    g_GraphicsDevice.glReady = true;
    Matrix44 world = Identity(), view = Identity(), projection;
    world.m[12] = 3;  // translate x by 3
    view.m[0] = 2;    // scale x by 2
    Matrix_BuildOrtho(&projection, 100, 50, 1, 100);
    Graphics_SetMatrix(MATRIX_WORLD, &world);
    Graphics_SetMatrix(MATRIX_VIEW, &view);
    // Read after the world and view calls, so the check measures the projection call alone.
    int32_t before = g_MatrixChangeCounter;
    Graphics_SetMatrix(MATRIX_PROJECTION, &projection);
    EXPECT_EQ(g_MatrixChangeCounter, before + 1);
    float p[3];
    // A translation and a scale give different results in each order: (1 + 3) * 2 = 8 with the
    // world first, but 1 * 2 + 3 = 5 with the view first.
    Transform(g_Matrices[MATRIX_WORLD_VIEW], 1, 0, 0, p);
    EXPECT_FLOAT_EQ(p[0], 8.0f) << "world first, then view";
    Matrix44 expected;
    Matrix_Multiply(&expected, &g_Matrices[MATRIX_WORLD_VIEW], &projection);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(g_Matrices[MATRIX_WORLD_VIEW_PROJECTION].m[i], expected.m[i]);
    // Enable and disable calls are added together, so the check holds whichever cull mode is
    // current.
    EXPECT_GE(gl.Count("glDisable(2884)") + gl.Count("glEnable(2884)"), 1) << "cull mode re-applied";

    // Nothing changes while GL is not ready.
    g_GraphicsDevice.glReady = false;
    Matrix44 other = Identity();
    other.m[0] = 7;
    // This matrix has 0 in element 12, so the 3 still found there shows that the stored matrix was
    // not replaced.
    Graphics_SetMatrix(MATRIX_WORLD, &other);
    EXPECT_FLOAT_EQ(g_Matrices[MATRIX_WORLD].m[12], 3.0f);
    EXPECT_EQ(g_MatrixChangeCounter, before + 1);
}

TEST(Lights, DefinitionsAndConfiguration) {
    // 13 modulo 8 selects light 5. The range of -5 is raised to 0.001, and the low byte of the
    // colour is red, so 0xFF lands in colour[0]. Element 3 of the position tells the kinds apart:
    // 1 for a point light, 0 for a directional one.
    Graphics_DefinePointLight(13, 0x0000FF, 1, 2, 3, -5);  // index taken modulo 8
    EXPECT_FLOAT_EQ(g_Lights.lights[5].range, 0.001f);
    EXPECT_FLOAT_EQ(g_Lights.lights[5].colour[0], 1.0f);
    EXPECT_FLOAT_EQ(g_Lights.lights[5].position[3], 1.0f);
    Graphics_DefineDirectionalLight(0, 0xFFFFFF, 0, 0, 1);
    Graphics_DefineDirectionalLight(3, 0xFFFFFF, 0, 1, 0);
    EXPECT_FLOAT_EQ(g_Lights.lights[3].position[3], 0.0f);
    Graphics_EnableLight(0, true);
    Graphics_EnableLight(3, true);
    Graphics_EnableLight(5, true);
    // In both checks the index equals the number of enabled directional lights: 0 and 3 first,
    // then 0 alone. Point light 5 stays on and does not add to it. highestEnabled is a slot
    // number, not a count.
    EXPECT_EQ(Graphics_GetLightConfigIndex(), 2);
    EXPECT_EQ(g_Lights.highestEnabled, 5);
    Graphics_EnableLight(3, false);
    EXPECT_EQ(Graphics_GetLightConfigIndex(), 1);
    Graphics_SetAmbientLight(0x00FF00);
    EXPECT_FLOAT_EQ(g_Lights.ambient[1], 1.0f);
    EXPECT_FLOAT_EQ(g_Lights.ambient[3], 1.0f);
}

}  // namespace

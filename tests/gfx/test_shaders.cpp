// Shader programs on a real GL context (Mesa's llvmpipe under Xvfb): the
// default programs, sampler stages, attribute usages, uniform writes, and the
// fog and alpha-test variants seen in pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gl_test_support.h"
#include "runtime/runtime.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"
#include "test_vertex_batch_support.h"

namespace {

constexpr int kSize = 32;

// Each test gets its own context with an opaque black target and a white base texture bound, so a
// pixel read back depends only on vertex colour, fog, lights, blending and the shader in use.
class ShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(kSize, kSize);
        white = batch_test::BindWhiteTexture();
        zvgl.ClearColor(0, 0, 0, 1);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        // The batch is emptied before the programs it may still need are freed. The context member
        // outlives TearDown, so the texture can still be deleted here.
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        Shader_FreeTable();
        Shader_ResetDefaults();
        zvgl.DeleteTextures(1, &white);
        g_GraphicsDevice.glReady = false;
    }

    // A quad over the whole target in one colour (0xAABBGGRR) at depth z.
    void FillColour(uint32_t colour, float z = 0.0f) {
        auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(4, nullptr, kLayoutColour, 6));
        // Two triangles that share the diagonal from (0, 0) to (kSize, kSize).
        const float c[6][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {kSize, kSize}, {0, kSize}, {0, 0}};
        for (int i = 0; i < 6; ++i) v[i] = {c[i][0], c[i][1], z, colour};
        // Drawn at once, so that the caller can read the pixel straight away.
        Graphics_FlushBatch();
    }

    // A user program: the preamble-free sources are compiled as they are.
    int AddUser(const char* vs, const char* fs, int attributeCount = 0, const char* const* names = nullptr) {
        // Starts null because it is printed and freed on both paths, including the one where no
        // error text is handed back. The text belongs to the caller and goes back through
        // MemoryManager.
        char* error = nullptr;
        int stage = -1;
        int id = Shader_AddProgram(vs, fs, &error, &stage, attributeCount, names);
        EXPECT_GE(id, 0) << (error ? error : "");
        MemoryManager::Free(error);
        return id;
    }

    GLTestContext context{kSize, kSize};
    GLuint white = 0;
};

// Pixels are 0xAABBGGRR, so shift 0 is red, 8 green and 16 blue.
int Channel(unsigned pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// Takes two colour attributes and adds them, so that both are in use when the attribute test looks
// up their locations.
const char kUserVertex[] =
    "#version 120\n"
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "attribute vec4 in_Color3;\n"
    "attribute vec2 in_TextureCoord;\n"
    "uniform mat4 qx_Matrices[5];\n"
    "varying vec4 v_col;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_Position = qx_Matrices[4] * vec4(in_Position, 1.0); v_col = in_Colour + in_Color3; v_uv = in_TextureCoord; }\n";

}  // namespace

// Four variants, each with a coloured, a textured and a textured-with-normals program plus four
// lit rows: 4 x (3 + 4) = 28.
TEST_F(ShaderTest, TheTwentyEightDefaultProgramsLink) {
    std::vector<int> ids;
    for (int v = 0; v < 4; ++v) {
        ids.push_back(Shader_DefaultColour[v]);
        ids.push_back(Shader_DefaultTextured[v]);
        ids.push_back(Shader_DefaultTexturedNormals[v]);
        for (int row = 0; row < 4; ++row) ids.push_back(Shader_DefaultLit[row][v]);
    }
    ASSERT_EQ(ids.size(), 28u);
    for (int id : ids) {
        ShaderProgram* p = Shader_GetProgram(id);
        ASSERT_NE(p, nullptr) << "id " << id;
        EXPECT_NE(p->program, kShaderNoGL);
        EXPECT_NE(p->attribPosition, -1);
        EXPECT_NE(p->attribColour, -1);
        EXPECT_NE(p->uMatrices, -1);
    }
    // Building again leaves the built sets alone.
    int count = Shader_GetProgramCount();
    // Nothing may be added the second time; otherwise each repeated call would grow the table and
    // replace the default ids.
    Shader_CreateDefaults();
    EXPECT_EQ(Shader_GetProgramCount(), count);
}

// In the variant index, bit 0 is fog and bit 1 is the alpha test. The lit programs are numbered
// row x 4 + variant: 13 is row 3, variant 1, and 6 is row 1, variant 2.
TEST_F(ShaderTest, VariantDefinesFollowTheVariantBits) {
    struct Case {
        const char* name;
        int id;
        bool fog, alpha;
        const char* lights;  // null: not a lit program
    };
    const Case cases[] = {
        {"coloured plain", Shader_DefaultColour[0], false, false, nullptr},
        {"textured fog + alpha test", Shader_DefaultTextured[3], true, true, nullptr},
        {"lit variant 13: fog, class 3", Shader_DefaultLit[3][1], true, false, "#define MAX_VS_LIGHTS 8\n"},
        {"lit variant 6: alpha test, class 1", Shader_DefaultLit[1][2], false, true, "#define MAX_VS_LIGHTS 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderProgram* p = Shader_GetProgram(c.id);
        ASSERT_NE(p, nullptr);
        // Both stages must carry the same defines, as each is compiled from its own text.
        for (const char* source : {p->vertexSource, p->fragmentSource}) {
            std::string s(source);
            EXPECT_EQ(s.find("#define USE_FOG\n") != std::string::npos, c.fog);
            EXPECT_EQ(s.find("#define USE_ALPHATEST\n") != std::string::npos, c.alpha);
        }
        std::string vs(p->vertexSource);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // GLSL wants #version ahead of everything but comments and blank space, so the defines
        // have to follow it.
        EXPECT_EQ(vs.rfind("#version 120\n#define LOWPREC \n", 0), 0u);
        EXPECT_EQ(std::string(p->fragmentSource).rfind("#version 120\n#define HIGHPREC \n#define LOWPREC \n", 0), 0u);
        if (c.lights != nullptr) {
            EXPECT_NE(vs.find(c.lights), std::string::npos);
        } else {
            // The first MAX_VS_LIGHTS 8 in an unlit program has to be the one directly before an
            // #endif, the fallback within the source, and not a define put in ahead of it.
            EXPECT_EQ(vs.find("#define MAX_VS_LIGHTS 8\n#endif"), vs.find("#define MAX_VS_LIGHTS 8\n"));
        }
    }
}

TEST_F(ShaderTest, FogMixesTowardsTheFogColourByViewDepth) {
    struct Case {
        const char* name;
        float z;
        int red, blue;  // expected, +-2
    };
    // Fog from -10 to 10: factor (z + 10) / 20, clamped to 0..1.
    const Case cases[] = {
        {"z 0: half way", 0.0f, 128, 127},
        {"z 5: three quarters", 5.0f, 64, 191},
        {"z 30: all fog", 30.0f, 0, 255},
        {"z -30: no fog", -30.0f, 255, 0},
    };
    // The colour is 0xBBGGRR. At z 5 the factor is 15 / 20 = 0.75, so red is 255 x 0.25, about 64,
    // and blue is 255 x 0.75, about 191.
    D3D_SetFog(true, 0xFF0000, -10, 10);  // blue fog
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
        FillColour(0xFF0000FFu, c.z);
        unsigned pixel = context.Pixel(5, 5);
        EXPECT_NEAR(Channel(pixel, 0), c.red, 2);
        EXPECT_EQ(Channel(pixel, 8), 0);
        EXPECT_NEAR(Channel(pixel, 16), c.blue, 2);
    }
    // Fog is global state, so it is switched off again; the same quad must then come out in its
    // exact colour, with no tolerance.
    D3D_SetFog(false, 0, 0, 1);
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
    FillColour(0xFF0000FFu, 0.0f);
    EXPECT_EQ(context.Pixel(5, 5), 0xFF0000FFu);
}

TEST_F(ShaderTest, AlphaTestDiscardsAtOrBelowTheReference) {
    Graphics_SetAlphaTestEnable(true);
    // Alpha 100 is below 128, so its pixels are discarded and the black background stays.
    Graphics_SetAlphaTestRef(128);
    struct Case {
        const char* name;
        uint32_t alpha;
        int red;  // blended over black: red x alpha
    };
    const Case cases[] = {
        {"alpha 100 is discarded", 100, 0},
        {"alpha 200 is drawn", 200, 200},
        {"alpha 255 is drawn", 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
        // Full red with the row's alpha. Blending over black gives 255 x 200 / 255 = 200 for the
        // middle row.
        FillColour((c.alpha << 24) | 0xFFu);
        EXPECT_NEAR(Channel(context.Pixel(3, 3), 0), c.red, 2);
    }
    // Without the test the faint quad is blended in.
    Graphics_SetAlphaTestEnable(false);
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
    FillColour((100u << 24) | 0xFFu);
    // The quad that the test discarded now leaves 255 x 100 / 255 = 100, which shows that the
    // earlier black came from the discard and not from blending.
    EXPECT_NEAR(Channel(context.Pixel(3, 3), 0), 100, 2);
}

// The base texture is declared second on purpose, to show that its stage comes from its name and
// not from its place in the source.
TEST_F(ShaderTest, SamplersTakeStagesWithTheBaseTextureAtZero) {
    const char fs[] =
        "#version 120\n"
        "uniform sampler2D u_first;\n"
        "uniform sampler2D qx_BaseTexture;\n"
        "uniform sampler2D u_second;\n"
        "varying vec4 v_col;\n"
        "varying vec2 v_uv;\n"
        "void main() { gl_FragColor = v_col * texture2D(u_first, v_uv) * texture2D(qx_BaseTexture, v_uv)"
        " * texture2D(u_second, v_uv); }\n";
    int id = AddUser(kUserVertex, fs);
    ShaderProgram* p = Shader_GetProgram(id);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->samplerCount, 3);
    EXPECT_STREQ(p->samplers[0].name, "qx_BaseTexture");
    EXPECT_EQ(Shader_FindSamplerIndex(id, "qx_BaseTexture"), 0);
    int first = Shader_FindSamplerIndex(id, "u_first"), second = Shader_FindSamplerIndex(id, "u_second");
    // GL may list the active uniforms in any order, so either numbering of the other two is
    // accepted as long as they get stages 1 and 2.
    EXPECT_TRUE((first == 1 && second == 2) || (first == 2 && second == 1)) << first << " " << second;
    // The lookup is case-sensitive.
    EXPECT_EQ(Shader_FindSamplerIndex(id, "U_FIRST"), -1);
    // Samplers are kept in their own list and do not count as uniforms.
    EXPECT_EQ(p->uniformCount, 1);  // qx_Matrices
}

TEST_F(ShaderTest, NamedAttributesGetUsagesAndUsageIndices) {
    const char fs[] = "#version 120\nvarying vec4 v_col;\nvarying vec2 v_uv;\nvoid main() { gl_FragColor = v_col; }\n";
    const char* names[] = {"in_Position", "in_Color3", "in_TextureCoord", "in_Colour", "in_Colour17"};
    int id = AddUser(kUserVertex, fs, 5, names);
    ShaderProgram* p = Shader_GetProgram(id);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->attributeCount, 5);
    // The usage follows the name: in_Color3 and in_Colour both count as colours, while in_Colour17
    // does not and gets the same usage as in_TextureCoord.
    const int usage[] = {1, 2, 4, 2, 4};
    // The index counts earlier names with the same usage, in the order of the list: in_Color3
    // comes first and gets 0, in_Colour gets 1, and in_Colour17 gets 1 after in_TextureCoord.
    const int index[] = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(p->attributes[i].usage, usage[i]);
        EXPECT_EQ(p->attributes[i].usageIndex, index[i]);
    }
    EXPECT_NE(p->attributes[1].location, -1);
    EXPECT_EQ(p->attributes[4].location, -1);  // not declared
}

TEST_F(ShaderTest, CompileAndLinkFailuresNameTheStage) {
    const char goodFs[] = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    const char badFs[] = "#version 120\nvoid main() { gl_FragColor = undefined_thing; }\n";
    const char badVs[] = "#version 120\nvoid main() { gl_Position = nope; }\n";
    struct Case {
        const char* name;
        const char* vs;
        const char* fs;
        int stage;
    };
    // Each row breaks one stage and leaves the other valid, so the reported number, 0 for vertex
    // and 1 for fragment, can only come from the broken one.
    const Case cases[] = {{"vertex", badVs, goodFs, 0}, {"fragment", kUserVertex, badFs, 1}};
    int before = Shader_GetProgramCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* error = nullptr;
        int stage = -1;
        EXPECT_EQ(Shader_AddProgram(c.vs, c.fs, &error, &stage, 0, nullptr), -1);
        EXPECT_EQ(stage, c.stage);
        ASSERT_NE(error, nullptr);
        EXPECT_GT(std::strlen(error), 0u);
        MemoryManager::Free(error);
    }
    // An empty vertex source fails as well, and the caller may pass null for the error text and
    // the stage.
    EXPECT_EQ(Shader_AddProgram("", goodFs, nullptr, nullptr, 0, nullptr), -1);
    // A failed build takes no place in the program table.
    EXPECT_EQ(Shader_GetProgramCount(), before);
}

namespace {

// Filled by the replacement for glUniform3fv below. They are globals because a lambda that serves
// as a GL function pointer cannot capture.
std::vector<float> g_sent;
int g_sentElements = 0;

}  // namespace

TEST_F(ShaderTest, UniformWritesToTheCurrentUserShader) {
    const char fs[] =
        "#version 120\n"
        "uniform float u_f;\n"
        "uniform vec3 u_arr[4];\n"
        "uniform mat2 u_m;\n"
        "varying vec4 v_col;\n"
        "varying vec2 v_uv;\n"
        "void main() { gl_FragColor = v_col * u_f + vec4(u_arr[0] + u_arr[3], 1.0) + vec4(u_m[0], u_m[1]); }\n";
    int id = AddUser(kUserVertex, fs);
    ASSERT_GE(id, 0);
    const double four[4] = {1.5, 2, 3, 4};
    // No user shader is current yet: nothing is written.
    EXPECT_FALSE(Shader_SetUniformF(0, 1, four));
    // A request only notes the program; the flush makes it current, even with nothing to draw. The
    // uniform writes need that, as they act on the current shader.
    Shader_Request(id);
    Graphics_FlushBatch();
    ASSERT_EQ(Shader_GetCurrentIndex(), id);
    int f = Shader_FindUniformIndex(id, "u_f");
    int arr = Shader_FindUniformIndex(id, "u_arr");
    int m = Shader_FindUniformIndex(id, "u_m");
    ASSERT_GE(f, 0);
    ASSERT_GE(arr, 0);
    ASSERT_GE(m, 0);
    EXPECT_EQ(Shader_FindUniformIndex(id, "u_missing"), -1);
    // The size is in elements, not floats: four vec3, room for 12 floats.
    EXPECT_EQ(Shader_GetProgram(id)->uniforms[arr].arraySize, 4);

    // The write with 13 values raises a script error, so dialogs are turned off to keep the test
    // from stopping at one. Both flags are put back at the end.
    Error_DialogsEnabled = false;
    Error_FatalShown = false;
    {
        GLRecorder recorder;
        zvgl.Uniform3fv = [](GLint, GLsizei n, const GLfloat* v) {
            g_sentElements = n;
            g_sent.assign(v, v + 3 * n);
        };
        // Count 4 on a float uniform sends one value.
        EXPECT_TRUE(Shader_SetUniformF(f, 4, four));
        EXPECT_EQ(recorder.Count("glUniform1fv("), 1) << recorder.Text();

        struct Case {
            const char* name;
            int count;
            int elements;  // -1: nothing sent
        };
        // The array holds 4 x 3 = 12 floats. Five values round up to two elements, and 13 exceed
        // the array, so nothing is sent.
        const Case cases[] = {{"12 values fill the array", 12, 4}, {"5 values send 2 elements", 5, 2}, {"13 values are too many", 13, -1}};
        const float values[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // -1 marks "not called", so a value left by the previous row cannot pass for a new
            // one.
            g_sentElements = -1;
            g_sent.clear();
            // True also for the row with too many values: the result does not say whether anything
            // was sent.
            EXPECT_TRUE(Shader_SetUniformFArray(arr, c.count, values));
            EXPECT_EQ(g_sentElements, c.elements);
        }
        // The part-filled last element went out padded with zeros.
        Shader_SetUniformFArray(arr, 5, values);
        EXPECT_EQ(g_sent, (std::vector<float>{1, 2, 3, 4, 5, 0}));

        // A matrix uniform takes whole matrices only.
        recorder.Clear();
        // A mat2 takes four floats. Three do not fill one, so no call is made, while eight fill
        // two.
        Shader_SetUniformFArray(m, 3, values);
        EXPECT_EQ(recorder.Count("glUniformMatrix2fv"), 0);
        Shader_SetUniformFArray(m, 8, values);
        EXPECT_EQ(recorder.Count("glUniformMatrix2fv(" + std::to_string(Shader_GetProgram(id)->uniforms[m].location) + ", 2, 0"), 1);
        // Shader_SetUniformMatrix only for 4-wide uniforms.
        EXPECT_FALSE(Shader_SetUniformMatrix(m, 1, values));
    }
    ASSERT_NE(Error_LastText, nullptr);
    // The text left by the 13-value write. It names the script function although the C++ function
    // was called directly.
    EXPECT_NE(std::string(Error_LastText->text).find("shader_set_uniform_f_array: Array too large for shader"),
              std::string::npos);
    Error_FatalShown = false;
    Error_DialogsEnabled = true;
    Shader_Request(-1);
    Graphics_FlushBatch();
    EXPECT_EQ(Shader_GetCurrentIndex(), -1);
}

TEST_F(ShaderTest, AUserShaderDrawsInsteadOfTheDefault) {
    const char fs[] = "#version 120\nvarying vec4 v_col;\nvarying vec2 v_uv;\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    int id = AddUser(kUserVertex, fs);
    ASSERT_GE(id, 0);
    Shader_Request(id);
    Graphics_FlushBatch();
    // The user shader reads the matrices it was given.
    Shader_SetUniformMatrix(Shader_FindUniformIndex(id, "qx_Matrices"), 5, g_Matrices[0].m);
    FillColour(0xFF0000FFu);
    // Pure green, although the quad's vertices are red: the colour comes from the user shader.
    EXPECT_EQ(context.Pixel(4, 4), 0xFF00FF00u);
    Shader_Request(-1);
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
    FillColour(0xFF0000FFu);  // the request takes effect at this flush
    // Drawn once the default is back, and it covers the whole target, so the pixel no longer
    // depends on which shader drew the first quad.
    FillColour(0xFF0000FFu);
    EXPECT_EQ(context.Pixel(4, 4), 0xFF0000FFu);
}

TEST_F(ShaderTest, LitDefaultProgramsReceiveTheEnabledLights) {
    struct Case {
        const char* name;
        uint32_t light;    // directional light 0, 0xBBGGRR; 0: disabled
        uint32_t ambient;
        int red;
    };
    const Case cases[] = {
        {"full light facing the normal", 0xFFFFFF, 0, 255},
        {"half light", 0x808080, 0, 128},
        {"light off: ambient only", 0, 0x404040, 64},
    };
    D3D_SetLighting(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics_SetAmbientLight(c.ambient);
        // The light points along -z and the normals along +z, so they face each other head on and
        // the light counts in full: 0x808080 leaves red at 128.
        Graphics_DefineDirectionalLight(0, c.light, 0, 0, -1);
        // Set for each row, because the switch would otherwise keep its state from the row before.
        Graphics_EnableLight(0, c.light != 0);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
        auto* v = static_cast<VertexLit*>(Graphics_AllocVerts(4, nullptr, kLayoutLit, 3));
        // One triangle with legs of twice the target size covers the whole target, its long side
        // just touching the far corner.
        v[0] = {0, 0, 0, 0, 0, 1, 0xFF0000FFu, 0, 0};
        v[1] = {kSize * 2, 0, 0, 0, 0, 1, 0xFF0000FFu, 0, 0};
        v[2] = {0, kSize * 2, 0, 0, 0, 1, 0xFF0000FFu, 0, 0};
        Graphics_FlushBatch();
        unsigned pixel = context.Pixel(4, 4);
        EXPECT_NEAR(Channel(pixel, 0), c.red, 2);
        // The vertex colour has no green, so the 64 of the last row shows that ambient light is
        // added without being multiplied by the vertex colour.
        EXPECT_NEAR(Channel(pixel, 8), c.ambient == 0 ? 0 : 64, 2);
    }
    // Lights, ambient colour and the lighting switch are global, so they are put back for the
    // tests that follow.
    Graphics_EnableLight(0, false);
    Graphics_SetAmbientLight(0);
    D3D_SetLighting(false);
}

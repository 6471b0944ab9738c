/*
 * Builds GLSL 1.20 programs from source text, keeps them in a growing table and chooses which one
 * draws. A program's id is its index in that table, and its record keeps copies of both sources so
 * that the GL objects can be deleted and linked again later under the same id. Selection has two
 * steps: a request only marks an index as pending, and applying it makes the program current in
 * GL. Each successful link looks up the built-in locations and lists the active uniforms and
 * samplers; uniform writes then address that list by index on the applied program. The uploads at
 * the end write fog and light state to the locations found by the link.
 */
#include "gfx/shaders.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shader_resources.h"
#include "gfx/vertex_batch.h"
#include "script/runtime_error.h"

// The second index of each default table is the variant's low two bits: bit 0 is fog, bit 1 is the
// alpha test. -1 means not built, and Shader_CreateDefaults looks at the first entry of a set to
// decide whether to build it.
int Shader_DefaultColour[4] = {-1, -1, -1, -1};
int Shader_DefaultTextured[4] = {-1, -1, -1, -1};
int Shader_DefaultTexturedNormals[4] = {-1, -1, -1, -1};
// Filled as one run of 16 ids, so variant v lands in [v >> 2][v & 3]. The first index is the power
// of two of the light count: variant 13 is [3][1], which means 8 lights, fog on and alpha test
// off.
int Shader_DefaultLit[4][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};

namespace {

// Holds pointers, so growing the table moves only the pointers: ids and ShaderProgram addresses
// stay valid until the table is freed.
ShaderProgram** g_programs = nullptr;
int g_programCount = 0;
int g_programCapacity = 0;
// Mirrors the program last passed to GL's UseProgram. Shader_UseProgram skips the GL call when the
// two match, so a direct UseProgram call must update this value as well.
GLuint g_programInUse = 0;
// g_requested is the index last asked for and g_current the one last applied, -1 for none.
// g_pending tells that they differ and that Shader_ApplyPending still has work to do.
int g_requested = -1;
int g_current = -1;
bool g_pending = false;

// Two values mean that there is no object: 0, which GL returns on failure, and kShaderNoGL, which
// DeleteGL and NewProgram store.
bool HasGL(GLuint name) { return name != 0 && name != kShaderNoGL; }

// --- The preamble.

const char kVertexPrefix[] = "#version 120\n#define LOWPREC \n";
// The precision words are defined as nothing, so the bodies can carry them under GLSL 1.20.
// HIGHPREC is defined only here because only a fragment body uses it. The #version line has to
// come first in the finished text, ahead of the variant's defines.
const char kFragmentPrefix[] = "#version 120\n#define HIGHPREC \n#define LOWPREC \n";

// The fog factor is 0 at the start distance and 1 at the end: with start 100, end 300 and view
// depth 200 it is (200 - 100) * 0.005 = 0.5. In DoLighting the normal is negated because the light
// vectors run from the light towards the surface. A point light has full strength inside its range
// and none at or beyond it. Ambient is added after the product with the vertex colour, so the
// vertex colour does not tint it, and alpha comes from the vertex alone.
const char kVertexCommon[] = R"(#define MATRIX_VIEW 0
#define MATRIX_PROJECTION 1
#define MATRIX_WORLD 2
#define MATRIX_WORLD_VIEW 3
#define MATRIX_WORLD_VIEW_PROJECTION 4
#define MATRICES_MAX 5
uniform mat4 qx_Matrices[MATRICES_MAX];
uniform bool qx_LightingEnabled;
uniform bool qx_VS_FogEnabled;
uniform float qx_FogStart;
uniform float qx_RcpFogRange;
#ifndef MAX_VS_LIGHTS
#define MAX_VS_LIGHTS 8
#endif
#define MIRROR_WIN32_LIGHTING_EQUATION
struct LightEnv {
    vec4 ambientcol;
    vec4 m_dirLights_dir[MAX_VS_LIGHTS];
    vec4 m_dirLights_diffusecol[MAX_VS_LIGHTS];
    vec4 m_pointLights_posrange[MAX_VS_LIGHTS];
    vec4 m_pointLights_diffusecol[MAX_VS_LIGHTS];
};
uniform LightEnv u_LightEnv;
float CalcFogFactor(vec4 pos)
{
#ifdef USE_FOG
    vec4 viewpos = qx_Matrices[MATRIX_WORLD_VIEW] * pos;
    return (viewpos.z - qx_FogStart) * qx_RcpFogRange;
#else
    return 0.0;
#endif
}
vec4 DoDirLight(vec3 ws_normal, vec4 dir, vec4 diffusecol)
{
    float dotresult = max(0.0, dot(ws_normal, dir.xyz));
    return dotresult * diffusecol;
}
vec4 DoPointLight(vec3 ws_pos, vec3 ws_normal, vec4 posrange, vec4 diffusecol)
{
    vec3 diffvec = ws_pos - posrange.xyz;
    float veclen = length(diffvec);
    diffvec /= veclen;
#ifdef MIRROR_WIN32_LIGHTING_EQUATION
    float atten = (veclen < posrange.w) ? 1.0 : 0.0;
#else
    float atten = clamp(1.0 - veclen / posrange.w, 0.0, 1.0);
#endif
    float dotresult = max(0.0, dot(ws_normal, diffvec));
    return dotresult * atten * diffusecol;
}
vec4 DoLighting(vec4 vertexcolour, vec4 objectspacepos, vec3 objectspacenormal)
{
    vec3 ws_normal = -normalize((qx_Matrices[MATRIX_WORLD] * vec4(objectspacenormal, 0.0)).xyz);
    vec3 ws_pos = (qx_Matrices[MATRIX_WORLD] * objectspacepos).xyz;
    vec4 accumcol = vec4(0.0);
    for (int i = 0; i < MAX_VS_LIGHTS; i++)
    {
        accumcol += DoDirLight(ws_normal, u_LightEnv.m_dirLights_dir[i], u_LightEnv.m_dirLights_diffusecol[i]);
        accumcol += DoPointLight(ws_pos, ws_normal, u_LightEnv.m_pointLights_posrange[i], u_LightEnv.m_pointLights_diffusecol[i]);
    }
    accumcol *= vertexcolour;
    accumcol += u_LightEnv.ambientcol;
    accumcol = min(vec4(1.0), accumcol);
    accumcol.a = vertexcolour.a;
    return accumcol;
}
)";

// Alpha equal to the reference value is discarded too, so a reference of 0 drops fully transparent
// pixels. Fog mixes only the colour channels and keeps alpha. The clamp is done here, per pixel,
// because CalcFogFactor returns values outside 0 to 1.
const char kFragmentCommon[] = R"(uniform sampler2D qx_BaseTexture;
uniform bool qx_PS_FogEnabled;
uniform LOWPREC vec4 qx_FogColour;
uniform bool qx_AlphaTestEnabled;
uniform LOWPREC float qx_AlphaRefValue;
void DoAlphaTest(LOWPREC vec4 SrcColour)
{
#ifdef USE_ALPHATEST
    if (SrcColour.a <= qx_AlphaRefValue) discard;
#endif
}
LOWPREC vec4 DoFog(LOWPREC vec4 SrcColour, float fogval)
{
#ifdef USE_FOG
    return vec4(mix(SrcColour.rgb, qx_FogColour.rgb, clamp(fogval, 0.0, 1.0)), SrcColour.a);
#else
    return SrcColour;
#endif
}
)";

// The default bodies leave gl_PointSize unwritten. The device never turns
// on the program point size, so points take the fixed size of 1 whatever a
// shader writes; the written size only costs the software rasteriser about a
// third more processor time per sprite.
const char kVertexTextured[] = R"(attribute vec3 in_Position;
attribute vec2 in_TextureCoord;
attribute LOWPREC vec4 in_Colour;
varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
    vec4 p = vec4(in_Position, 1.0);
    gl_Position = qx_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * p;
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
    v_fFog = CalcFogFactor(p);
}
)";

// Lighting is worked out per vertex and leaves through v_vColour, so this body has the same
// varyings as the textured one and shares its fragment body.
const char kVertexLit[] = R"(attribute vec3 in_Position;
attribute vec3 in_Normal;
attribute vec2 in_TextureCoord;
attribute LOWPREC vec4 in_Colour;
varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
    vec4 p = vec4(in_Position, 1.0);
    gl_Position = qx_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * p;
    v_vColour = DoLighting(in_Colour, p, in_Normal);
    v_vTexcoord = in_TextureCoord;
    v_fFog = CalcFogFactor(p);
}
)";

// Has no v_vTexcoord, so it pairs with kFragmentColoured: a fragment body that reads a varying
// needs a vertex body that declares it.
const char kVertexColoured[] = R"(attribute vec3 in_Position;
attribute LOWPREC vec4 in_Colour;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
    vec4 p = vec4(in_Position, 1.0);
    gl_Position = qx_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * p;
    v_vColour = in_Colour;
    v_fFog = CalcFogFactor(p);
}
)";

const char kFragmentTextured[] = R"(varying HIGHPREC vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
    LOWPREC vec4 colour = v_vColour * texture2D(qx_BaseTexture, v_vTexcoord);
    DoAlphaTest(colour);
    gl_FragColor = DoFog(colour, v_fFog);
}
)";

const char kFragmentColoured[] = R"(varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
    LOWPREC vec4 colour = v_vColour;
    DoAlphaTest(colour);
    gl_FragColor = DoFog(colour, v_fFog);
}
)";

char* CopyText(const char* text) { return MemoryManager_CopyText(text); }

// The old text is freed before the new one is copied, so *errorText must be null or an owned
// block, and text must not point into it. With a null errorText the message only reaches the
// console.
void SetError(char** errorText, const char* text) {
    MainConsole->Output("Copying error %s\n", text);
    if (errorText != nullptr) {
        ZV_FREE(*errorText);
        *errorText = CopyText(text);
    }
}

// The info log of a shader or program object; GL may report a length of 0 or
// 1 for a log it still fills, so at least 1024 bytes are read.
template <typename GetIv, typename GetLog>
char* ReadInfoLog(GLuint id, GetIv getIv, GetLog getLog) {
    GLint length = 0;
    getIv(id, GL_INFO_LOG_LENGTH, &length);
    // GL's length includes the terminator, so 1 stands for an empty log. The block has one byte
    // more than the length passed to GL, which leaves room for the terminator even when written
    // equals length. The caller frees the result; it is null when the allocation fails.
    if (length <= 1) length = 1024;
    char* log = static_cast<char*>(ZV_ALLOC(length + 1, true));
    if (log == nullptr) return nullptr;
    GLsizei written = 0;
    getLog(id, length, &written, log);
    if (written < 0) written = 0;
    if (written > length) written = length;
    log[written] = '\0';
    return log;
}

// For a matrix this is the number of rows in one column. The four-component types, mat4 among
// them, take the default, so the result is always between 1 and 4; the setters size their local
// arrays by that.
int UniformComponents(GLenum type) {
    switch (type) {
        case GL_BOOL:
        case GL_INT:
        case GL_FLOAT:
            return 1;
        case GL_FLOAT_VEC2:
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
        case GL_FLOAT_MAT2:
            return 2;
        case GL_FLOAT_VEC3:
        case GL_INT_VEC3:
        case GL_BOOL_VEC3:
        case GL_FLOAT_MAT3:
            return 3;
        default:
            return 4;
    }
}

// Multiplied by UniformComponents this gives the floats in one element: 3 * 3 = 9 for a mat3, 3 *
// 1 = 3 for a vec3.
int UniformColumns(GLenum type) {
    switch (type) {
        case GL_FLOAT_MAT2: return 2;
        case GL_FLOAT_MAT3: return 3;
        case GL_FLOAT_MAT4: return 4;
        default: return 1;
    }
}

// Returns 1 for the position, 2 for a colour, 3 for the normal and 4 for any other name.
// BindNamedAttributes uses the result as an array index, so a new code needs a larger perUsage
// there.
int AttributeUsage(const char* name) {
    if (std::strcmp(name, "in_Position") == 0) return 1;
    if (std::strcmp(name, "in_Normal") == 0) return 3;
    for (const char* base : {"in_Colour", "in_Color"}) {
        size_t n = std::strlen(base);
        if (std::strncmp(name, base, n) != 0) continue;
        const char* rest = name + n;
        if (*rest == '\0') return 2;
        // A number 0-16 with no leading zero beyond "0" itself.
        int value = 0, digits = 0;
        for (; *rest >= '0' && *rest <= '9' && digits < 3; ++rest, ++digits) value = value * 10 + (*rest - '0');
        // in_Colour7 and in_Colour16 count as colours. in_Colour07 has a leading zero, in_Colour17
        // is above 16 and in_Colour100 has three digits, so these three fall through to 4.
        bool canonical = digits == 1 || (digits == 2 && name[n] != '0');
        if (*rest == '\0' && digits > 0 && canonical && value <= 16) return 2;
    }
    return 4;
}

// Leaves the named attributes alone, because a later link without names still needs them. Pointers
// and counts are reset, so ListUniforms can call this before every rebuild.
void FreeLists(ShaderProgram* p) {
    for (int i = 0; i < p->samplerCount; ++i) ZV_FREE(p->samplers[i].name);
    ZV_FREE(p->samplers);
    p->samplers = nullptr;
    p->samplerCount = 0;
    for (int i = 0; i < p->uniformCount; ++i) ZV_FREE(p->uniforms[i].name);
    ZV_FREE(p->uniforms);
    p->uniforms = nullptr;
    p->uniformCount = 0;
}

void DeleteGL(ShaderProgram* p) {
    if (HasGL(p->program)) zvgl.DeleteProgram(p->program);
    if (HasGL(p->vertexShader)) zvgl.DeleteShader(p->vertexShader);
    if (HasGL(p->fragmentShader)) zvgl.DeleteShader(p->fragmentShader);
    // GL may hand the freed name out again. If the mirror kept it, Shader_UseProgram would take a
    // new program with that name for the one already in use and skip the call. The test has to
    // come before the names are overwritten below.
    if (p->program == g_programInUse && HasGL(p->program)) g_programInUse = 0;
    p->program = p->vertexShader = p->fragmentShader = kShaderNoGL;
}

// Lists the active uniforms and samplers and binds each sampler to its stage.
bool ListUniforms(ShaderProgram* p) {
    FreeLists(p);
    // Uniform1i writes to the program in use, so this one has to be current before the samplers
    // get their stages.
    Shader_UseProgram(p->program);
    GLint active = 0, maxName = 0;
    zvgl.GetProgramiv(p->program, GL_ACTIVE_UNIFORMS, &active);
    zvgl.GetProgramiv(p->program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxName);
    if (active < 0) active = 0;
    if (maxName < 64) maxName = 64;
    char* name = static_cast<char*>(ZV_ALLOC(maxName + 1, true));
    if (name == nullptr) return false;

    // First pass: count samplers and uniforms, and look for the base texture.
    int samplers = 0, uniforms = 0;
    // Stage 0 is reserved for the base texture wherever GL lists it, so its presence must be known
    // before any stage is given out. That is why the uniforms are walked twice.
    bool hasBase = false;
    for (GLint i = 0; i < active; ++i) {
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        zvgl.GetActiveUniform(p->program, GLuint(i), maxName, &len, &size, &type, name);
        name[maxName] = '\0';
        if (type == GL_SAMPLER_2D) {
            ++samplers;
            if (std::strcmp(name, "qx_BaseTexture") == 0) hasBase = true;
        } else if (type != GL_SAMPLER_CUBE) {
            ++uniforms;
        }
    }
    if (samplers > 0) p->samplers = static_cast<ShaderSampler*>(ZV_ALLOC(sizeof(ShaderSampler) * samplers, true));
    if (uniforms > 0) p->uniforms = static_cast<ShaderUniform*>(ZV_ALLOC(sizeof(ShaderUniform) * uniforms, true));

    // With samplers reported as s_A, qx_BaseTexture, s_B the stages become 1, 0, 2. Without a base
    // texture the first sampler reported gets stage 0.
    int nextStage = hasBase ? 1 : 0;
    for (GLint i = 0; i < active; ++i) {
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        zvgl.GetActiveUniform(p->program, GLuint(i), maxName, &len, &size, &type, name);
        name[maxName] = '\0';
        GLint location = zvgl.GetUniformLocation(p->program, name);
        if (type == GL_SAMPLER_2D) {
            if (p->samplers == nullptr) continue;
            int stage = std::strcmp(name, "qx_BaseTexture") == 0 ? 0 : nextStage++;
            // The stage is also the slot in the samplers array, so samplers[i].stage equals i for
            // every filled slot. This test keeps the slot inside the block sized by the first
            // pass.
            if (stage >= samplers) continue;
            ShaderSampler& s = p->samplers[stage];
            s.name = CopyText(name);
            s.location = location;
            s.stage = stage;
            zvgl.Uniform1i(location, stage);
            p->samplerCount = samplers;
        } else if (type != GL_SAMPLER_CUBE) {
            if (p->uniforms == nullptr || p->uniformCount >= uniforms) continue;
            // Script-side uniform indices are positions in this list, which has neither samplers
            // nor cube samplers in it, so they differ from both GL's active index and the
            // location.
            ShaderUniform& u = p->uniforms[p->uniformCount++];
            u.name = CopyText(name);
            u.location = location;
            u.type = type;
            u.components = UniformComponents(type);
            u.columns = UniformColumns(type);
            u.floatsPerElement = u.components * u.columns;
            u.arraySize = size;
        }
    }
    ZV_FREE(name);
    // No program is left in use after a link, which is why Shader_CompilePending puts the current
    // one back once it has finished linking.
    Shader_UseProgram(0);
    return true;
}

// Replaces the whole list; a count of zero or a null array just clears it. A name that the program
// does not use is kept with location -1, so entries stay in the order given.
void BindNamedAttributes(ShaderProgram* p, int count, const char* const* names) {
    for (int i = 0; i < p->attributeCount; ++i) ZV_FREE(p->attributes[i].name);
    ZV_FREE(p->attributes);
    p->attributes = nullptr;
    p->attributeCount = 0;
    if (count <= 0 || names == nullptr) return;
    p->attributes = static_cast<ShaderNamedAttribute*>(ZV_ALLOC(sizeof(ShaderNamedAttribute) * count, true));
    if (p->attributes == nullptr) return;
    // Numbers the attributes that share a usage, in order. For in_Position, in_TextureCoord,
    // in_Colour, in_TextureCoord2 the usages are 1, 4, 2, 4 and the usage indices 0, 0, 0, 1. Slot
    // 0 is not used.
    int perUsage[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const char* n = names[i] != nullptr ? names[i] : "";
        ShaderNamedAttribute& a = p->attributes[i];
        a.name = CopyText(n);
        a.location = zvgl.GetAttribLocation(p->program, n);
        a.usage = AttributeUsage(n);
        a.usageIndex = perUsage[a.usage]++;
    }
    p->attributeCount = count;
}

// Makes a record without GL objects. The sources are copied because callers free theirs after the
// call and a later link reads them again. Locations start at -1, the value the uploads test before
// they write.
ShaderProgram* NewProgram(const char* vertexSource, const char* fragmentSource) {
    ShaderProgram* p = static_cast<ShaderProgram*>(ZV_ALLOC(sizeof(ShaderProgram), true));
    if (p == nullptr) return nullptr;
    p->vertexShader = p->fragmentShader = p->program = kShaderNoGL;
    p->vertexSource = CopyText(vertexSource);
    p->fragmentSource = CopyText(fragmentSource);
    p->attribPosition = p->attribNormal = p->attribTextureCoord = p->attribColour = -1;
    GLint* locations[] = {&p->uMatrices, &p->uBaseTexture, &p->uLightingEnabled, &p->uVSFogEnabled,
                          &p->uFogStart, &p->uRcpFogRange, &p->uPSFogEnabled, &p->uFogColour,
                          &p->uAlphaTestEnabled, &p->uAlphaRefValue, &p->uLightAmbient,
                          &p->uDirLightsDir, &p->uDirLightsColour, &p->uPointLightsPosRange,
                          &p->uPointLightsColour};
    for (GLint* l : locations) *l = -1;
    p->matricesStamp = -1;
    return p;
}

// The uniform of the current user shader at index, null when there is none.
ShaderUniform* CurrentUniform(int index) {
    // Goes by the applied program, not the requested one: between Shader_Request and
    // Shader_ApplyPending an index still refers to the earlier program's list.
    ShaderProgram* p = Shader_GetCurrent();
    if (p == nullptr || !HasGL(p->program) || index < 0 || index >= p->uniformCount) return nullptr;
    return &p->uniforms[index];
}

}  // namespace

// --- Sources.

char* Shader_BuildSource(int variant, const char* prefix, const char* common, const char* body,
                         bool lit) {
    // Variant bit 0 turns fog on, bit 1 the alpha test, and bits 2 and 3 hold the power of two of
    // the light count, read only when lit. Variant 11 with lit gives both defines and 1 << 2 = 4
    // lights. The longest set of defines is 62 characters, well within the buffer.
    char defines[128];
    int n = std::snprintf(defines, sizeof(defines), "%s%s", (variant & 1) ? "#define USE_FOG\n" : "",
                          (variant & 2) ? "#define USE_ALPHATEST\n" : "");
    if (lit) {
        std::snprintf(defines + n, sizeof(defines) - n, "#define MAX_VS_LIGHTS %d\n",
                      1 << ((variant >> 2) & 3));
    }
    size_t total = std::strlen(prefix) + std::strlen(defines) + std::strlen(common) + std::strlen(body) + 1;
    char* text = static_cast<char*>(ZV_ALLOC(total, false));
    if (text == nullptr) return nullptr;
    // The defines go between the prefix and the common text: after #version, which must be first,
    // and before the #ifdef blocks and the MAX_VS_LIGHTS default of 8 that depend on them. The
    // caller frees the text.
    std::snprintf(text, total, "%s%s%s%s", prefix, defines, common, body);
    return text;
}

void Shader_CreateDefaults() {
    struct Set {
        int* ids;
        int variants;
        const char* vertexBody;
        const char* fragmentBody;
        bool lit;
    } sets[] = {
        {Shader_DefaultColour, 4, kVertexColoured, kFragmentColoured, false},
        {Shader_DefaultTextured, 4, kVertexTextured, kFragmentTextured, false},
        {Shader_DefaultTexturedNormals, 4, kVertexTextured, kFragmentTextured, false},
        {&Shader_DefaultLit[0][0], 16, kVertexLit, kFragmentTextured, true},
    };
    for (const Set& set : sets) {
        // A set whose first id is present is taken as built, so repeated calls add nothing. If
        // variant 0 failed, its id is -1 and the next call builds the whole set again.
        if (set.ids[0] != -1) continue;
        for (int v = 0; v < set.variants; ++v) {
            char* vs = Shader_BuildSource(v, kVertexPrefix, kVertexCommon, set.vertexBody, set.lit);
            char* fs = Shader_BuildSource(v, kFragmentPrefix, kFragmentCommon, set.fragmentBody, set.lit);
            // A null source from a failed allocation needs no check here: Shader_CreateProgram
            // refuses it and the id becomes -1. The program holds its own copies, so both texts
            // can be freed right after.
            set.ids[v] = Shader_AddProgram(vs, fs, nullptr, nullptr, 0, nullptr);
            ZV_FREE(vs);
            ZV_FREE(fs);
        }
    }
}

// Only forgets the ids; the programs themselves belong to the table and are not freed here.
// Shader_CreateDefaults then sees every set as not built.
void Shader_ResetDefaults() {
    for (int i = 0; i < 4; ++i) {
        Shader_DefaultColour[i] = Shader_DefaultTextured[i] = Shader_DefaultTexturedNormals[i] = -1;
        for (int j = 0; j < 4; ++j) Shader_DefaultLit[i][j] = -1;
    }
}

// --- Programs.

GLuint Shader_Compile(GLenum kind, const char* source, char** errorText) {
    GLuint shader = zvgl.CreateShader(kind);
    if (shader == 0) {
        SetError(errorText, "Could not create GL shader object\n");
        return 0;
    }
    // The null length array makes GL read up to the terminator, so source must be a terminated
    // string.
    zvgl.ShaderSource(shader, 1, &source, nullptr);
    zvgl.CompileShader(shader);
    GLint ok = 0;
    zvgl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char* log = ReadInfoLog(shader, zvgl.GetShaderiv, zvgl.GetShaderInfoLog);
    const char* text = log != nullptr ? log : "";
    MainConsole->Output("Error compiling shader:\n%s\n", text);
    MainConsole->Output("\n%s\n", source);
    SetError(errorText, text);
    ZV_FREE(log);
    // A failed shader object is deleted here, so a result of 0 leaves the caller nothing to
    // release. The log was read before this, while the object still existed.
    zvgl.DeleteShader(shader);
    return 0;
}

// Rebuilds the GL side of a record from its kept sources. failedStage is written only when a stage
// fails to compile; a failure to create or link the program leaves it as it was.
bool Shader_Link(ShaderProgram* p, char** errorText, int* failedStage, int attributeCount,
                 const char* const* attributeNames) {
    if (p == nullptr) return false;
    // The old objects go first, so a failed build leaves the record at kShaderNoGL with its
    // sources intact, and Shader_CompilePending will try it again.
    DeleteGL(p);
    GLuint vs = Shader_Compile(GL_VERTEX_SHADER, p->vertexSource, errorText);
    if (vs == 0) {
        if (failedStage != nullptr) *failedStage = 0;
        return false;
    }
    GLuint fs = Shader_Compile(GL_FRAGMENT_SHADER, p->fragmentSource, errorText);
    if (fs == 0) {
        if (failedStage != nullptr) *failedStage = 1;
        zvgl.DeleteShader(vs);
        return false;
    }
    GLuint program = zvgl.CreateProgram();
    if (program == 0) {
        SetError(errorText, "Could not create GL program object\n");
        zvgl.DeleteShader(vs);
        zvgl.DeleteShader(fs);
        return false;
    }
    zvgl.AttachShader(program, vs);
    zvgl.AttachShader(program, fs);
    zvgl.LinkProgram(program);
    GLint ok = 0;
    zvgl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char* log = ReadInfoLog(program, zvgl.GetProgramiv, zvgl.GetProgramInfoLog);
        const char* text = log != nullptr ? log : "";
        MainConsole->Output("Error linking program:\n%s\n", text);
        SetError(errorText, text);
        ZV_FREE(log);
        zvgl.DeleteProgram(program);
        zvgl.DeleteShader(vs);
        zvgl.DeleteShader(fs);
        return false;
    }
    // The new names are stored only after the link succeeded. Until then they live in locals, and
    // each failure path above deletes exactly those created so far.
    p->vertexShader = vs;
    p->fragmentShader = fs;
    p->program = program;

    p->attribPosition = zvgl.GetAttribLocation(program, "in_Position");
    p->attribNormal = zvgl.GetAttribLocation(program, "in_Normal");
    p->attribTextureCoord = zvgl.GetAttribLocation(program, "in_TextureCoord");
    p->attribColour = zvgl.GetAttribLocation(program, "in_Colour");
    struct {
        GLint* location;
        const char* name;
    } uniforms[] = {
        {&p->uMatrices, "qx_Matrices"},
        {&p->uBaseTexture, "qx_BaseTexture"},
        {&p->uLightingEnabled, "qx_LightingEnabled"},
        {&p->uVSFogEnabled, "qx_VS_FogEnabled"},
        {&p->uFogStart, "qx_FogStart"},
        {&p->uRcpFogRange, "qx_RcpFogRange"},
        {&p->uPSFogEnabled, "qx_PS_FogEnabled"},
        {&p->uFogColour, "qx_FogColour"},
        {&p->uAlphaTestEnabled, "qx_AlphaTestEnabled"},
        {&p->uAlphaRefValue, "qx_AlphaRefValue"},
        {&p->uLightAmbient, "u_LightEnv.ambientcol"},
        {&p->uDirLightsDir, "u_LightEnv.m_dirLights_dir"},
        {&p->uDirLightsColour, "u_LightEnv.m_dirLights_diffusecol"},
        {&p->uPointLightsPosRange, "u_LightEnv.m_pointLights_posrange"},
        {&p->uPointLightsColour, "u_LightEnv.m_pointLights_diffusecol"},
    };
    // An inactive uniform gets -1. A default variant without USE_FOG never reads qx_FogStart, for
    // instance, so Shader_UploadFog skips it. For an array the plain name gives the location of
    // its first element.
    for (auto& u : uniforms) *u.location = zvgl.GetUniformLocation(program, u.name);
    ListUniforms(p);
    if (attributeCount > 0 && attributeNames != nullptr) {
        BindNamedAttributes(p, attributeCount, attributeNames);
    } else if (p->attributeCount > 0) {
        // Re-linked after a context change: the kept names find their new locations.
        for (int i = 0; i < p->attributeCount; ++i) {
            p->attributes[i].location = zvgl.GetAttribLocation(program, p->attributes[i].name);
        }
    }
    // Linking sets every uniform to zero, so matrices sent earlier are gone and the stamp goes
    // back to the value of a new record.
    p->matricesStamp = -1;
    return true;
}

ShaderProgram* Shader_CreateProgram(const char* vertexSource, const char* fragmentSource,
                                    char** errorText, int* failedStage, int attributeCount,
                                    const char* const* attributeNames) {
    // Empty or missing sources are refused before anything is allocated, and errorText and
    // failedStage stay untouched.
    if (vertexSource == nullptr || fragmentSource == nullptr || vertexSource[0] == '\0' ||
        fragmentSource[0] == '\0') {
        return nullptr;
    }
    ShaderProgram* p = NewProgram(vertexSource, fragmentSource);
    if (p == nullptr) return nullptr;
    if (!Shader_Link(p, errorText, failedStage, attributeCount, attributeNames)) {
        Shader_DestroyProgram(p);
        return nullptr;
    }
    return p;
}

// Returns the new id, or -1 when the program cannot be built or stored. New programs are only
// appended, so ids already given out keep their meaning.
int Shader_AddProgram(const char* vertexSource, const char* fragmentSource, char** errorText,
                      int* failedStage, int attributeCount, const char* const* attributeNames) {
    ShaderProgram* p = Shader_CreateProgram(vertexSource, fragmentSource, errorText, failedStage,
                                            attributeCount, attributeNames);
    if (p == nullptr) return -1;
    // Capacity runs 32, 64, 128 and so on. g_programs is replaced only when the reallocation
    // succeeds; on failure the old table stays in use and the new program is destroyed, as nothing
    // else holds it.
    if (g_programCount == g_programCapacity) {
        int capacity = g_programCapacity == 0 ? 32 : g_programCapacity * 2;
        void* grown = ZV_REALLOC(g_programs, sizeof(ShaderProgram*) * capacity);
        if (grown == nullptr) {
            Shader_DestroyProgram(p);
            return -1;
        }
        g_programs = static_cast<ShaderProgram**>(grown);
        g_programCapacity = capacity;
    }
    g_programs[g_programCount] = p;
    return g_programCount++;
}

// Does not clear the table slot, so it suits a record that was never stored, or freeing the table
// as a whole. A record whose link failed is fine here, as its lists are empty and its GL names are
// kShaderNoGL.
void Shader_DestroyProgram(ShaderProgram* p) {
    if (p == nullptr) return;
    DeleteGL(p);
    ZV_FREE(p->vertexSource);
    ZV_FREE(p->fragmentSource);
    FreeLists(p);
    for (int i = 0; i < p->attributeCount; ++i) ZV_FREE(p->attributes[i].name);
    ZV_FREE(p->attributes);
    ZV_FREE(p);
}

// Any id out of range gives null, so -1 can be passed without a test first.
ShaderProgram* Shader_GetProgram(int id) {
    if (id < 0 || id >= g_programCount) return nullptr;
    return g_programs[id];
}

int Shader_GetProgramCount() { return g_programCount; }

// --- Selection.

void Shader_UseProgram(GLuint program) {
    if (program == g_programInUse) return;
    zvgl.UseProgram(program);
    g_programInUse = program;
}

GLuint Shader_GetProgramInUse() { return g_programInUse; }

void Shader_Request(int index) {
    if (index == g_requested) return;
    // Compared with the applied index, not the previous request: with 3 current, asking for 5 and
    // then for 3 again clears the flag and costs no GL call.
    g_pending = index != g_current;
    g_requested = index;
}

void Shader_ApplyPending() {
    if (!g_pending) return;
    ShaderProgram* p = Shader_GetProgram(g_requested);
    if (p != nullptr && HasGL(p->program)) {
        g_current = g_requested;
        Shader_UseProgram(p->program);
    } else {
        // The index has no usable program, so Shader_GetCurrent returns null from here on. The
        // program in use in GL is not changed by this path.
        g_current = -1;
    }
    g_pending = false;
}

bool Shader_IsPending() { return g_pending; }
int Shader_GetCurrentIndex() { return g_current; }

ShaderProgram* Shader_GetCurrent() { return g_current < 0 ? nullptr : Shader_GetProgram(g_current); }

// --- Upkeep.

void Shader_CompilePending() {
    for (int i = 0; i < g_programCount; ++i) {
        ShaderProgram* p = g_programs[i];
        // Passes no attribute names, so Shader_Link keeps the stored ones and only looks up their
        // new locations. Records that still have a program are skipped.
        if (p != nullptr && !HasGL(p->program)) Shader_Link(p, nullptr, nullptr, 0, nullptr);
    }
    if (g_current >= 0) {
        ShaderProgram* p = Shader_GetProgram(g_current);
        if (p != nullptr && HasGL(p->program)) {
            Shader_UseProgram(p->program);
        } else {
            g_current = -1;
        }
    }
    // A selection still waiting is dropped: with 2 current and 7 requested, the request goes back
    // to 2. A later request for 7 then counts as a change and is not ignored as a repeat.
    if (g_current != g_requested) {
        g_pending = false;
        g_requested = g_current;
    }
}

// Keeps the records, their sources and attribute names, so Shader_CompilePending can rebuild every
// program under its old id. Program 0 is selected first because GL puts off deleting a program
// while it is in use.
void Shader_DeleteAllGL() {
    if (g_programInUse != 0) {
        zvgl.UseProgram(0);
        g_programInUse = 0;
    }
    for (int i = 0; i < g_programCount; ++i) {
        if (g_programs[i] != nullptr) DeleteGL(g_programs[i]);
    }
}

// Destroying the records also deletes their GL objects, so the context must still exist. Every id
// is invalid afterwards; the last call makes the shader records drop theirs.
void Shader_FreeTable() {
    for (int i = 0; i < g_programCount; ++i) Shader_DestroyProgram(g_programs[i]);
    ZV_FREE(g_programs);
    g_programs = nullptr;
    g_programCount = g_programCapacity = 0;
    g_current = g_requested = -1;
    g_pending = false;
    Shaders_ForgetPrograms();
}

// Returns a position in the uniform list, the index that the setters take. Matching by location
// lets u_List and u_List[0] find the same entry, whichever spelling GL reported for the array.
int Shader_FindUniformIndex(int shader, const char* name) {
    ShaderProgram* p = Shader_GetProgram(shader);
    if (p == nullptr || !HasGL(p->program) || p->uniforms == nullptr || name == nullptr) return -1;
    GLint location = zvgl.GetUniformLocation(p->program, name);
    if (location == -1) return -1;
    for (int i = 0; i < p->uniformCount; ++i) {
        if (p->uniforms[i].location == location) return i;
    }
    return -1;
}

// Returns the texture stage that the link gave the sampler, not a GL location. Names are compared
// exactly.
int Shader_FindSamplerIndex(int shader, const char* name) {
    ShaderProgram* p = Shader_GetProgram(shader);
    if (p == nullptr || !HasGL(p->program) || p->samplers == nullptr || name == nullptr) return -1;
    for (int i = 0; i < p->samplerCount; ++i) {
        if (p->samplers[i].name != nullptr && std::strcmp(p->samplers[i].name, name) == 0) {
            return p->samplers[i].stage;
        }
    }
    return -1;
}

// --- Uniform writes.

bool Shader_SetUniformI(int index, int count, const double values[4]) {
    // Vertices collected so far are drawn first, so that they still get the old value.
    Graphics_FlushBatch();
    ShaderUniform* u = CurrentUniform(index);
    if (u == nullptr) return false;
    // Extra values are ignored: four values for an ivec2 send two. As components is at most 4,
    // this also keeps the copy inside v. A count below 1 writes nothing and still returns true.
    if (count > u->components) count = u->components;
    if (count < 1) return true;
    GLint v[4];
    // The conversion cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    for (int i = 0; i < count; ++i) v[i] = GLint(values[i]);
    switch (count) {
        case 1: zvgl.Uniform1iv(u->location, 1, v); break;
        case 2: zvgl.Uniform2iv(u->location, 1, v); break;
        case 3: zvgl.Uniform3iv(u->location, 1, v); break;
        default: zvgl.Uniform4iv(u->location, 1, v); break;
    }
    return true;
}

bool Shader_SetUniformF(int index, int count, const double values[4]) {
    ShaderUniform* u = CurrentUniform(index);
    if (u == nullptr) return false;
    if (count > u->components) count = u->components;
    if (count < 1) return true;
    GLfloat v[4];
    for (int i = 0; i < count; ++i) v[i] = GLfloat(values[i]);
    switch (count) {
        case 1: zvgl.Uniform1fv(u->location, 1, v); break;
        case 2: zvgl.Uniform2fv(u->location, 1, v); break;
        case 3: zvgl.Uniform3fv(u->location, 1, v); break;
        default: zvgl.Uniform4fv(u->location, 1, v); break;
    }
    return true;
}

namespace {

// elements counts whole matrices, not floats. GL_FALSE means that the values are already in column
// order, as GL stores them.
void SendMatrices(const ShaderUniform* u, int elements, const GLfloat* v) {
    switch (u->columns) {
        case 2: zvgl.UniformMatrix2fv(u->location, elements, GL_FALSE, v); break;
        case 3: zvgl.UniformMatrix3fv(u->location, elements, GL_FALSE, v); break;
        default: zvgl.UniformMatrix4fv(u->location, elements, GL_FALSE, v); break;
    }
}

// elements counts vectors, so v must hold elements * components floats; Shader_SetUniformFArray
// pads its data to meet this.
void SendFloats(const ShaderUniform* u, int elements, const GLfloat* v) {
    switch (u->components) {
        case 1: zvgl.Uniform1fv(u->location, elements, v); break;
        case 2: zvgl.Uniform2fv(u->location, elements, v); break;
        case 3: zvgl.Uniform3fv(u->location, elements, v); break;
        default: zvgl.Uniform4fv(u->location, elements, v); break;
    }
}

}  // namespace

bool Shader_SetUniformIArray(int index, int count, const int* values) {
    ShaderUniform* u = CurrentUniform(index);
    // An empty or null array writes nothing, and the result then only tells whether the uniform
    // exists.
    if (u == nullptr || values == nullptr || count <= 0) return u != nullptr;
    if (u->columns == 1) {
        // Values that do not fill an element are left out: seven ints for an ivec3 send two
        // elements and ignore the seventh.
        int elements = count / u->components;
        if (elements <= 0) return true;
        switch (u->components) {
            case 1: zvgl.Uniform1iv(u->location, elements, values); break;
            case 2: zvgl.Uniform2iv(u->location, elements, values); break;
            case 3: zvgl.Uniform3iv(u->location, elements, values); break;
            default: zvgl.Uniform4iv(u->location, elements, values); break;
        }
        return true;
    }
    // GL has no integer call for matrices, so the values are converted to floats first. Twenty
    // ints for a mat3 give 20 / 9 = 2 matrices, and 18 values are converted.
    int elements = count / u->floatsPerElement;
    if (elements <= 0) return true;
    int floats = elements * u->floatsPerElement;
    GLfloat* v = static_cast<GLfloat*>(ZV_ALLOC(sizeof(GLfloat) * floats, false));
    if (v == nullptr) return false;
    for (int i = 0; i < floats; ++i) v[i] = GLfloat(values[i]);
    SendMatrices(u, elements, v);
    ZV_FREE(v);
    return true;
}

bool Shader_SetUniformFArray(int index, int count, const float* values) {
    ShaderUniform* u = CurrentUniform(index);
    if (u == nullptr || values == nullptr || count <= 0) return u != nullptr;
    // Only whole matrices are sent: 40 floats for a mat4 array give two, and the last eight are
    // ignored.
    if (u->columns > 1) {
        int elements = count / u->floatsPerElement;
        if (elements > 0) SendMatrices(u, elements, values);
        return true;
    }
    int total = u->components * u->columns * u->arraySize;
    // A vec2 array of four holds 2 * 1 * 4 = 8 floats, so nine are refused with a runtime error
    // and nothing is written. The result is still true because the uniform exists and the error
    // has been reported.
    if (count > total) {
        Error_ReportRuntime("shader_set_uniform_f_array: Array too large for shader", true);
        return true;
    }
    if (count % u->components == 0) {
        SendFloats(u, count / u->components, values);
        return true;
    }
    // The last element is only partly given: GL reads whole elements, so the
    // missing components are sent as zeros rather than read past the array.
    int elements = (count + u->components - 1) / u->components;
    // Six floats for a vec4 array give (6 + 3) / 4 = 2 elements, so eight floats are sent and the
    // last two are zero. Rounding up cannot pass the array's end, because count is at most total
    // and total is a multiple of components.
    GLfloat* padded = static_cast<GLfloat*>(ZV_ALLOC(sizeof(GLfloat) * elements * u->components, true));
    if (padded == nullptr) return false;
    std::memcpy(padded, values, sizeof(GLfloat) * count);
    SendFloats(u, elements, padded);
    ZV_FREE(padded);
    return true;
}

bool Shader_SetUniformMatrix(int index, int count, const float* matrices) {
    ShaderUniform* u = CurrentUniform(index);
    if (u == nullptr || u->components != 4) return false;
    Graphics_FlushBatch();
    // count is the number of matrices, so the caller must supply count * 16 floats in column
    // order.
    zvgl.UniformMatrix4fv(u->location, count, GL_FALSE, matrices);
    return true;
}

// --- Default-program uploads.

void Shader_UploadFog(ShaderProgram* p) {
    // p must be the program in use: it only supplies the locations, while GL writes to whichever
    // program is current. The same holds for Shader_UploadDefaultLights.
    if (p == nullptr) return;
    const RenderStateApplied& rs = g_RenderStateApplied;
    GLint on = rs.fog ? 1 : 0;
    if (p->uVSFogEnabled != -1) zvgl.Uniform1i(p->uVSFogEnabled, on);
    if (p->uPSFogEnabled != -1) zvgl.Uniform1i(p->uPSFogEnabled, on);
    if (p->uFogStart != -1) zvgl.Uniform1f(p->uFogStart, rs.fogStart);
    float range = rs.fogEnd - rs.fogStart;
    // Start 100 and end 300 give 1 / 200 = 0.005. An empty or reversed range uses 1, which avoids
    // dividing by zero and makes fog complete one unit past the start.
    if (p->uRcpFogRange != -1) zvgl.Uniform1f(p->uRcpFogRange, range > 0.0f ? 1.0f / range : 1.0f);
    if (p->uFogColour != -1) zvgl.Uniform4fv(p->uFogColour, 1, rs.fogColour);
}

void Shader_UploadDefaultLights(ShaderProgram* p, int n) {
    if (p == nullptr) return;
    // n is the length of the light arrays in the program, which is 1, 2, 4 or 8 for the lit
    // defaults. The clamp keeps it within the local arrays of eight.
    if (n < 1) n = 1;
    if (n > 8) n = 8;
    GLfloat dirVec[8][4], dirCol[8][4], pointVec[8][4], pointCol[8][4];
    int dirs = 0, points = 0;
    const LightState& lights = g_Lights;
    for (int i = 0; i < 8; ++i) {
        if ((lights.enableMask & (1u << i)) == 0) continue;
        const Light& l = lights.lights[i];
        GLfloat (*vec)[4];
        GLfloat (*col)[4];
        // Each kind has its own count, and lights are taken in slot order until n of that kind are
        // found. With n = 2 and directional lights enabled in slots 0, 3 and 5, the one in slot 5
        // is left out. For kind 0 position holds the direction, and the range in w is read only
        // for point lights.
        if (l.kind == 0 && dirs < n) {
            vec = &dirVec[dirs];
            col = &dirCol[dirs++];
        } else if (l.kind == 1 && points < n) {
            vec = &pointVec[points];
            col = &pointCol[points++];
        } else {
            continue;
        }
        (*vec)[0] = l.position[0];
        (*vec)[1] = l.position[1];
        (*vec)[2] = l.position[2];
        (*vec)[3] = l.range;
        for (int c = 0; c < 4; ++c) (*col)[c] = l.colour[c];
    }
    // The shader loops over all its light slots, so the unused ones must be overwritten or they
    // would keep lights from an earlier upload. Their zero colour makes them add nothing, whatever
    // the vector.
    const GLfloat unusedVec[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (; dirs < n; ++dirs) {
        std::memcpy(dirVec[dirs], unusedVec, sizeof(unusedVec));
        std::memset(dirCol[dirs], 0, sizeof(dirCol[dirs]));
    }
    for (; points < n; ++points) {
        std::memcpy(pointVec[points], unusedVec, sizeof(unusedVec));
        std::memset(pointCol[points], 0, sizeof(pointCol[points]));
    }
    if (p->uLightAmbient != -1) zvgl.Uniform4fv(p->uLightAmbient, 1, lights.ambient);
    if (p->uDirLightsDir != -1) zvgl.Uniform4fv(p->uDirLightsDir, n, &dirVec[0][0]);
    if (p->uDirLightsColour != -1) zvgl.Uniform4fv(p->uDirLightsColour, n, &dirCol[0][0]);
    if (p->uPointLightsPosRange != -1) zvgl.Uniform4fv(p->uPointLightsPosRange, n, &pointVec[0][0]);
    if (p->uPointLightsColour != -1) zvgl.Uniform4fv(p->uPointLightsColour, n, &pointCol[0][0]);
}

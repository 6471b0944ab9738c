// GLSL 1.20 program objects, the program table (a program's id is its index),
// the preamble every source starts with, the built-in default programs the
// vertex batch draws with when no user shader is current, and the uniform
// writes game code makes by uniform index.
#pragma once
#include <cstdint>

#include "gfx/gl_api.h"

// A GL name that was never made, or was deleted.
constexpr GLuint kShaderNoGL = 0xFFFFFFFFu;

struct ShaderSampler {
    char* name;  // owned copy
    GLint location;
    int stage;
};

// One attribute of a user shader's attribute list.
struct ShaderNamedAttribute {
    char* name;  // owned copy (kept so that a re-created context can bind it again)
    GLint location;
    int usage;       // 1 position, 2 colour, 3 normal, 4 texture coordinate
    int usageIndex;  // earlier attributes of the same usage
};

// One active uniform that is not a sampler.
struct ShaderUniform {
    char* name;  // owned copy, as GL reports it
    GLint location;
    GLenum type;
    int components;  // per column
    int columns;
    int floatsPerElement;  // components x columns
    int arraySize;
};

struct ShaderProgram {
    GLuint vertexShader, fragmentShader, program;
    char* vertexSource;
    char* fragmentSource;
    ShaderSampler* samplers;  // indexed by stage
    int samplerCount;
    GLint attribPosition, attribNormal, attribTextureCoord, attribColour;
    ShaderNamedAttribute* attributes;
    int attributeCount;
    // Built-in uniform locations (-1 when the program does not use them).
    GLint uMatrices, uBaseTexture, uLightingEnabled, uVSFogEnabled, uFogStart, uRcpFogRange,
        uPSFogEnabled, uFogColour, uAlphaTestEnabled, uAlphaRefValue;
    GLint uLightAmbient, uDirLightsDir, uDirLightsColour, uPointLightsPosRange,
        uPointLightsColour;
    ShaderUniform* uniforms;
    int uniformCount;
    int32_t matricesStamp;  // matrix change count at the last upload, -1 at creation
};

// --- Default program ids, -1 until built. Indexed by the variant: fog 1 | alpha test 2;
// the lit table's row is the light-count class (1, 2, 4 or 8 lights a kind).
extern int Shader_DefaultColour[4];
extern int Shader_DefaultTextured[4];
extern int Shader_DefaultTexturedNormals[4];
extern int Shader_DefaultLit[4][4];

// --- Sources.
// prefix + variant defines + common block + body; a memory-manager block the
// caller frees.
char* Shader_BuildSource(int variant, const char* prefix, const char* common, const char* body,
                         bool lit);
void Shader_CreateDefaults();
void Shader_ResetDefaults();

// --- Programs. Error texts are memory-manager copies the caller frees.
GLuint Shader_Compile(GLenum kind, const char* source, char** errorText);
bool Shader_Link(ShaderProgram* program, char** errorText, int* failedStage, int attributeCount,
                 const char* const* attributeNames);
ShaderProgram* Shader_CreateProgram(const char* vertexSource, const char* fragmentSource,
                                    char** errorText, int* failedStage, int attributeCount,
                                    const char* const* attributeNames);
int Shader_AddProgram(const char* vertexSource, const char* fragmentSource, char** errorText,
                      int* failedStage, int attributeCount, const char* const* attributeNames);
void Shader_DestroyProgram(ShaderProgram* program);
ShaderProgram* Shader_GetProgram(int id);
int Shader_GetProgramCount();

// --- Game shaders by their table index (-1 none): selected and applied at
// once with the matrices and the legacy lights, as "shader_set" does. Layer
// shaders select through this; Shader_Request below takes program ids.
void Shader_Select(int index);

// --- Selection. glUseProgram is issued only when the program changes.
void Shader_UseProgram(GLuint program);
GLuint Shader_GetProgramInUse();
// Game code's selection takes effect at the next batch flush.
void Shader_Request(int index);
void Shader_ApplyPending();
bool Shader_IsPending();
// The current user shader's id (-1 none) and program (null none).
int Shader_GetCurrentIndex();
ShaderProgram* Shader_GetCurrent();

// --- Upkeep by the device layer.
void Shader_CompilePending();
void Shader_DeleteAllGL();
void Shader_FreeTable();
int Shader_FindUniformIndex(int shader, const char* name);
int Shader_FindSamplerIndex(int shader, const char* name);

// --- Uniform writes to the current user shader by uniform index; false (and
// nothing sent) without one or for an index out of range.
bool Shader_SetUniformI(int index, int count, const double values[4]);
bool Shader_SetUniformF(int index, int count, const double values[4]);
bool Shader_SetUniformIArray(int index, int count, const int* values);
bool Shader_SetUniformFArray(int index, int count, const float* values);
bool Shader_SetUniformMatrix(int index, int count, const float* matrices);

// --- Default-program uploads made when the batch draws.
void Shader_UploadFog(ShaderProgram* program);
void Shader_UploadDefaultLights(ShaderProgram* program, int lightCount);

// The game's shaders: the "SHDR" chunk read into the shader table, their
// GLSL 1.20 programs, the selection that applies a shader with the matrices
// and the legacy lights, and the "shader_*" builtins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"

struct Shader {
    int index;
    const char* name;           // inside the loaded file
    uint32_t kind;              // the kind word without its top bit
    const char* sources[8];     // four vertex/fragment pairs; [2], [3] are GLSL 1.20
    const uint8_t* data[6];     // the extended part's data blocks (v >= 1: four, v >= 2: two more)
    int32_t lengths[4];
    char* errorText;            // owned; null when the shader built
    int failedStage;            // 0 vertex, 1 fragment
    int attributeCount;
    const char** attributeNames;  // owned array of texts inside the file
    int program;                // program id, -1 when not built
    int baseTextureStage;       // of the qx_BaseTexture sampler, -1 none
    int uMatrices, uLightsDirection, uLightsPosRange, uLightsColour, uAmbientColour, uLightingEnabled;
};

// Reads the chunk into the table without touching GL (every earlier record
// is freed first). Offsets count from the start of the loaded file. False,
// with why set, when an entry's offsets, texts or counts do not fit.
bool Shaders_ReadChunk(const uint8_t* body, uint32_t length, char* why, size_t whyLength);
// Reads the chunk, then builds every shader when the device exists.
bool Shaders_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);
Shader* Shader_AddRecord(const char* name, uint32_t kind, const char* const sources[8], const uint8_t* const data[6],
                         const int32_t lengths[4], int attributeCount, const char* const* attributeNames);
bool Shader_Load(Shader* shader);
// Builds every record that has no program (device start, context re-creation).
void Shaders_BuildAll();
// The program table was freed: no record holds a program any more.
void Shaders_ForgetPrograms();
void Shaders_FreeAll();
int Shader_Count();
Shader* Shader_Get(int index);
bool Shader_Exists(int index);
// Shader_FindByName: gfx/gfx.h.
void Shader_SetRequested(Shader* shader);
void Shader_ApplyUserShader();
// The shader layer drawing selects by table index (-1 none); applied at once.
void Shader_Select(int index);
void Shader_RegisterBuiltins();

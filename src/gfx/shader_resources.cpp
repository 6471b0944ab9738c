/*
 * Turns the game file's shader chunk into a table of shader records, builds GL programs from them,
 * tracks which shader is selected, and gives scripts the builtins that select shaders and set
 * uniforms. Loading parses and checks the whole chunk first and compiles afterwards, so records
 * can exist before GL is ready. Selection is split into a requested and a current shader with a
 * pending flag between them. Applying a selection flushes the batch, makes the program current and
 * then uploads matrices and legacy lights. The uniform builtins go through the same flush and
 * apply step before they write a value.
 */
#include "gfx/shader_resources.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

// Shader_ApplyUserShader copies these lights into the shader's uniforms when it applies a
// selection. A later change to the table does not reach the uniforms by itself; the shader has to
// be applied again.
LegacyLightTable LegacyLights = {};

namespace {

// The table owns its records, and each record is a separate allocation. Growing the pointer array
// therefore does not move the records, and pointers such as g_current stay valid across it.
Shader** g_shaders = nullptr;
int g_shaderCount = 0;
int g_shaderCapacity = 0;

// g_current is the shader last applied and g_requested the one asked for; null means no user
// shader. g_pending says that the request still has to be applied.
Shader* g_current = nullptr;
Shader* g_requested = nullptr;
bool g_pending = false;

// Declared apart from its definition because GCC does not accept a trailing attribute on a
// definition. The attribute makes the compiler check the arguments against the format.
void Why(char* why, size_t whyLength, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Why(char* why, size_t whyLength, const char* format, ...) {
    // A caller that wants no message passes null or a zero length. Otherwise vsnprintf cuts a long
    // message to fit and still terminates it.
    if (why == nullptr || whyLength == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, whyLength, format, args);
    va_end(args);
}

// Frees the error text and the attribute pointer array, which belong to the record. The name, the
// sources, the data blocks and the attribute strings are borrowed pointers, so they are left alone
// and must outlive the record.
void FreeRecord(Shader* s) {
    if (s == nullptr) return;
    ZV_FREE(s->errorText);
    ZV_FREE(s->attributeNames);
    ZV_FREE(s);
}

// The text is duplicated because the record later frees it with ZV_FREE; a string literal could
// not be stored directly.
void SetError(Shader* s, const char* text) {
    ZV_FREE(s->errorText);
    s->errorText = ZVStrDup(text);
}

// A real shader's source is a few kilobytes; the system's compiler spends
// seconds and gigabytes on one of megabytes, so such a source is not compiled.
constexpr size_t kShaderSourceMaxBytes = size_t(1) << 20;

// Whether both sources are within the cap; else the shader is marked not
// compiled, with one console line naming the stage.
bool SourcesFit(Shader* s) {
    // Slots 2 and 3 are the vertex and fragment texts that Shader_Load compiles.
    for (int stage = 0; stage < 2; ++stage) {
        const char* source = s->sources[2 + stage];
        // strnlen stops one byte past the cap, so a huge text is not scanned to its end. A source
        // of 1048576 bytes passes and one of 1048577 gives a length above the cap. A missing
        // source is not a size problem and passes here.
        if (source == nullptr || strnlen(source, kShaderSourceMaxBytes + 1) <= kShaderSourceMaxBytes) continue;
        MainConsole->Output("Shader \"%s\": the %s source is over the limit of %zu bytes; not compiled\n",
                            s->name ? s->name : "", stage == 0 ? "vertex" : "fragment", kShaderSourceMaxBytes);
        SetError(s, "Shader source too long");
        s->failedStage = stage;
        return false;
    }
    return true;
}

// One entry at offset; false with why set when anything in it does not fit.
bool ReadEntry(int index, uint32_t offset, char* why, size_t whyLength) {
    // The layout is counted in 32-bit words: name, kind, eight sources, attribute count, attribute
    // names, then for extended entries a version word and pairs of offset and length. The count is
    // 64 bits wide so that multiplying by 4 cannot wrap and let an oversized entry through.
    auto words = [&](uint64_t count) { return GameFile_InFile(offset, count * 4); };
    const uint8_t* file = GameFile_Data;
    // Why returns nothing, so the comma expression fills the message and then yields false. The
    // eleven fixed words must be in the file before any of them is read.
    if (!words(11)) return Why(why, whyLength, "SHDR entry %d: the entry lies outside the file", index), false;
    const uint8_t* e = file + offset;
    auto word = [&](int i) { return GameFile_U32(e + 4 * i); };
    const char* name = nullptr;
    if (!GameFile_String(word(0), &name) || name == nullptr) {
        return Why(why, whyLength, "SHDR entry %d: bad name", index), false;
    }
    const uint32_t kindWord = word(1);
    const char* sources[8] = {};
    for (int i = 0; i < 8; ++i) {
        if (!GameFile_String(word(2 + i), &sources[i])) {
            return Why(why, whyLength, "SHDR entry %d \"%s\": bad source text %d", index, name, i), false;
        }
    }
    const uint32_t n = word(10);
    // The top bit of the kind word only marks the extended part; it is masked off before the kind
    // is stored.
    const bool extended = (kindWord & 0x80000000u) != 0;
    // The cap of 65536 names keeps the later int casts and index sums small. The extra word
    // checked for an extended entry is its version, which is read before the full extent is known.
    if (n > 0x10000u || !words(11 + uint64_t(n) + (extended ? 1 : 0))) {
        return Why(why, whyLength, "SHDR entry %d \"%s\": bad attribute count %u", index, name, n), false;
    }
    const char** names = nullptr;
    if (n > 0) {
        // A temporary array: Shader_AddRecord makes its own copy of the pointers, so this one is
        // freed on every path below, including success.
        names = static_cast<const char**>(ZV_ALLOC(sizeof(const char*) * n, true));
        if (names == nullptr) return Why(why, whyLength, "SHDR entry %d: out of memory", index), false;
        for (uint32_t a = 0; a < n; ++a) {
            if (!GameFile_String(word(11 + int(a)), &names[a]) || names[a] == nullptr) {
                ZV_FREE(names);
                return Why(why, whyLength, "SHDR entry %d \"%s\": bad attribute name %u", index, name, a), false;
            }
        }
    }
    const uint8_t* data[6] = {};
    int32_t lengths[4] = {};
    if (extended) {
        const uint32_t version = word(11 + int(n));
        // Version 0 has no data blocks, version 1 has four and version 2 or later has six. With 3
        // attributes and version 2, the version is word 14, the pairs fill words 15 to 26, and the
        // check asks for 12 + 3 + 12 = 27 words.
        const int pairs = version >= 2 ? 6 : (version >= 1 ? 4 : 0);
        if (!words(12 + uint64_t(n) + 2 * uint64_t(pairs))) {
            ZV_FREE(names);
            return Why(why, whyLength, "SHDR entry %d \"%s\": the extended part lies outside the file", index,
                       name),
                   false;
        }
        for (int p = 0; p < pairs; ++p) {
            uint32_t at = word(12 + int(n) + 2 * p), len = word(13 + int(n) + 2 * p);
            // A zero offset means that the block is absent, so its range is not checked. A present
            // block must lie in the file and have a length that fits the record's signed field.
            if (at != 0 && (len > INT32_MAX || !GameFile_InFile(at, len))) {
                ZV_FREE(names);
                return Why(why, whyLength, "SHDR entry %d \"%s\": bad data block %d", index, name, p), false;
            }
            // Blocks are not copied: the record points into the loaded file image, which must stay
            // in memory as long as the shader table.
            data[p] = at != 0 ? file + at : nullptr;
            // The record has length fields for the first four blocks only; the last two are
            // range-checked but their lengths are not kept.
            if (p < 4) lengths[p] = int32_t(len);
        }
    }
    Shader* s = Shader_AddRecord(name, kindWord & 0x7FFFFFFFu, sources, data, lengths, int(n), names);
    ZV_FREE(names);
    if (s == nullptr) return Why(why, whyLength, "SHDR entry %d: out of memory", index), false;
    return true;
}

void SetReal(RValue* result, double d) {
    // Builtins here set a default result and overwrite it later, so a value that holds a resource
    // is released before it is replaced.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

void IllegalHandle() { Error_ReportRuntime("Illegal shader handle", false); }

// --- arrays of numbers

// The array argument's one-dimensional length, or -1 after the report.
int ArrayArgument(RValue* args, int index) {
    // Only the first row counts, as these builtins take one-dimensional arrays. A returned length
    // is at least 1, and a negative one means the error was already reported, so callers just
    // return.
    RValue* v = &args[index];
    if (RValue_Kind(v) != VALUE_ARRAY || v->arr == nullptr) {
        Error_ReportRuntime("Illegal argument type", false);
        return -1;
    }
    int length = v->arr->rowCount > 0 && v->arr->rows != nullptr ? v->arr->rows[0].length : 0;
    if (length <= 0) {
        Error_ReportRuntime("Illegal array count", false);
        return -1;
    }
    return length;
}

double Element(RValue* array, int i) {
    // A missing element reads as zero, so a gap in the array does not stop the upload. ZVGetReal
    // takes an argument list and an index, hence the element is passed as a list of one.
    RValue* e = Array_GetElement(array, i);
    return e != nullptr ? ZVGetReal(e, 0) : 0.0;
}

// Every uniform builtin first draws what was batched and applies a pending
// selection, so that the values reach the shader the game selected.
void PrepareUniforms() {
    // Vertices already batched belong to the old uniform values; if a uniform changed before they
    // were drawn, they would take the new one.
    Graphics_FlushBatch();
    if (g_pending) Shader_ApplyUserShader();
}

// Writes matrix i at float 16 * i, so out must have room for 16 * MATRICES_MAX floats.
void Matrices(float* out) {
    for (int i = 0; i < MATRICES_MAX; ++i) {
        Matrix44 m;
        Graphics_GetMatrix(i, &m);
        std::memcpy(out + 16 * i, m.m, sizeof m.m);
    }
}

// --- builtins

void F_ShaderSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int index = argc > 0 ? ZVGetInt32(args, 0) : -1;
    // -1 is the accepted way to select no shader, and a call without arguments acts the same. Any
    // other index without a record is reported and the selection stays as it was.
    if (index != -1 && !Shader_Exists(index)) return IllegalHandle();
    Shader_Select(index);
}

void F_ShaderGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int index = argc > 0 ? ZVGetInt32(args, 0) : -1;
    Shader* s = Shader_Get(index);
    if (s == nullptr) return ZVError("Illegal shader index %d", index);
    ZVCreateString(result, s->name);
}

void F_ShaderReset(RValue*, CInstance*, CInstance*, int, RValue*) {
    Graphics_FlushBatch();
    Shader_Select(-1);
}

void F_ShaderCurrent(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Reports the requested shader, not the applied one, so a script sees its choice even while
    // that is still pending.
    SetReal(result, g_requested != nullptr ? g_requested->index : -1);
}

void F_ShaderGetUniform(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result is -1 before anything can fail, so the error return below still leaves a defined
    // handle.
    SetReal(result, -1.0);
    Shader* s = argc > 0 ? Shader_Get(ZVGetInt32(args, 0)) : nullptr;
    if (s == nullptr) return IllegalHandle();
    const char* name = ZVArgString(argc, args, 1);
    SetReal(result, Shader_FindUniformIndex(s->program, name));
}

void F_ShaderGetSamplerIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    Shader* s = argc > 0 ? Shader_Get(ZVGetInt32(args, 0)) : nullptr;
    if (s == nullptr) return IllegalHandle();
    const char* name = ZVArgString(argc, args, 1);
    SetReal(result, Shader_FindSamplerIndex(s->program, name));
}

void SetUniformValues(int argc, RValue* args, bool integer) {
    PrepareUniforms();
    if (argc < 1) return;
    int handle = ZVGetInt32(args, 0);
    // The first argument is the handle and at most four values follow; further ones are ignored. A
    // call with a handle, 0.5 and 1 has argc 3, so count is 2 and values holds 0.5, 1, 0, 0.
    int count = argc - 1 > 4 ? 4 : argc - 1;
    double values[4] = {};
    for (int i = 0; i < count; ++i) values[i] = ZVGetReal(args, 1 + i);
    if (integer) {
        Shader_SetUniformI(handle, count, values);
    } else {
        Shader_SetUniformF(handle, count, values);
    }
}

void F_SetUniformI(RValue*, CInstance*, CInstance*, int argc, RValue* args) { SetUniformValues(argc, args, true); }
void F_SetUniformF(RValue*, CInstance*, CInstance*, int argc, RValue* args) { SetUniformValues(argc, args, false); }

void F_SetUniformIArray(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PrepareUniforms();
    if (argc < 2) return;
    int length = ArrayArgument(args, 1);
    if (length < 0) return;
    auto* values = static_cast<int*>(ZV_ALLOC(sizeof(int) * (size_t(length) + 4), true));
    if (values == nullptr) return;
    // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    for (int i = 0; i < length; ++i) values[i] = int(Element(&args[1], i));
    Shader_SetUniformIArray(ZVGetInt32(args, 0), length, values);
    ZV_FREE(values);
}

void F_SetUniformFArray(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PrepareUniforms();
    if (argc < 2) return;
    int length = ArrayArgument(args, 1);
    if (length < 0) return;
    // Four zeros after the values fill a last element that is only partly given.
    auto* values = static_cast<float*>(ZV_ALLOC(sizeof(float) * (size_t(length) + 4), true));
    if (values == nullptr) return;
    for (int i = 0; i < length; ++i) values[i] = float(Element(&args[1], i));
    Shader_SetUniformFArray(ZVGetInt32(args, 0), length, values);
    ZV_FREE(values);
}

void F_SetUniformMatrix(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PrepareUniforms();
    if (argc < 1) return;
    Matrix44 world;
    // Takes the world matrix as it is at this moment; a later change of it needs another call.
    Graphics_GetMatrix(MATRIX_WORLD, &world);
    Shader_SetUniformMatrix(ZVGetInt32(args, 0), 1, world.m);
}

void F_SetUniformMatrixArray(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PrepareUniforms();
    if (argc < 2) return;
    int length = ArrayArgument(args, 1);
    if (length < 0) return;
    if (length < 16) return Error_ReportRuntime("Illegal array count", false);
    // Only whole matrices are sent: an array of 40 numbers gives 2 matrices and its last 8 numbers
    // are ignored. The buffer needs no clearing because the loop fills all of it.
    int matrices = length / 16;
    auto* values = static_cast<float*>(ZV_ALLOC(sizeof(float) * size_t(matrices) * 16, false));
    if (values == nullptr) return;
    for (int i = 0; i < matrices * 16; ++i) values[i] = float(Element(&args[1], i));
    Shader_SetUniformMatrix(ZVGetInt32(args, 0), matrices, values);
    ZV_FREE(values);
}

void F_ShaderIsCompiled(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    Shader* s = argc > 0 ? Shader_Get(ZVGetInt32(args, 0)) : nullptr;
    if (s == nullptr) return IllegalHandle();
    // Judged by the error text and not by the program number, so the answer stays the same after
    // Shaders_ForgetPrograms has set the numbers to -1.
    SetReal(result, s->errorText == nullptr ? 1.0 : 0.0);
}

void F_ShadersAreSupported(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 1.0); }

// Gives null when the argument is absent, does not resolve or resolves to a negative texture
// number, so callers have a single case to handle.
GLTexture* TextureArgument(int argc, RValue* args, int index) {
    if (argc <= index) return nullptr;
    bool valid = false;
    int32_t texture = Gfx_Host.Graphics_ResolveTextureArgument(args, index, &valid);
    return valid && texture >= 0 ? Texture_GetGL(texture) : nullptr;
}

void F_TextureSetStage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Draws what was batched with the old texture before the stage changes.
    Graphics_FlushBatch();
    int stage = ZVArgInt32(argc, args, 0);
    if (stage < 0 || stage >= 8) return;
    Graphics_SetTexture(stage, TextureArgument(argc, args, 1));
}

void F_TexelWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GLTexture* t = TextureArgument(argc, args, 0);
    // One texel in texture coordinates: a width of 256 gives 0.00390625. Without a usable texture
    // the result is 1, which also avoids dividing by zero.
    SetReal(result, t != nullptr && t->width > 0 ? 1.0 / t->width : 1.0);
}

void F_TexelHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GLTexture* t = TextureArgument(argc, args, 0);
    SetReal(result, t != nullptr && t->height > 0 ? 1.0 / t->height : 1.0);
}

}  // namespace

// --- the table

Shader* Shader_AddRecord(const char* name, uint32_t kind, const char* const sources[8], const uint8_t* const data[6],
                         const int32_t lengths[4], int attributeCount, const char* const* attributeNames) {
    // Capacity starts at 16 and doubles. The new pointer is stored only after a successful
    // reallocation, so on failure the old table and its count remain usable.
    if (g_shaderCount == g_shaderCapacity) {
        int capacity = g_shaderCapacity == 0 ? 16 : g_shaderCapacity * 2;
        void* grown = ZV_REALLOC(g_shaders, sizeof(Shader*) * size_t(capacity));
        if (grown == nullptr) return nullptr;
        g_shaders = static_cast<Shader**>(grown);
        g_shaderCapacity = capacity;
    }
    // The record must start zeroed: errorText and, without attributes, attributeNames are not
    // assigned here, yet they are later tested or freed.
    auto* s = static_cast<Shader*>(ZV_ALLOC(sizeof(Shader), true));
    if (s == nullptr) return nullptr;
    s->index = g_shaderCount;
    s->name = name;
    s->kind = kind;
    for (int i = 0; i < 8; ++i) s->sources[i] = sources[i];
    for (int i = 0; i < 6; ++i) s->data[i] = data[i];
    for (int i = 0; i < 4; ++i) s->lengths[i] = lengths[i];
    if (attributeCount > 0) {
        s->attributeNames = static_cast<const char**>(ZV_ALLOC(sizeof(const char*) * size_t(attributeCount), true));
        if (s->attributeNames == nullptr) {
            ZV_FREE(s);
            return nullptr;
        }
        for (int i = 0; i < attributeCount; ++i) s->attributeNames[i] = attributeNames[i];
        s->attributeCount = attributeCount;
    }
    // Zero is a valid program, stage and uniform number throughout this code, so "none" has to be
    // set to -1 explicitly.
    s->program = -1;
    s->baseTextureStage = -1;
    s->uMatrices = s->uLightsDirection = s->uLightsPosRange = s->uLightsColour = s->uAmbientColour =
        s->uLightingEnabled = -1;
    // The record enters the table as the last step, so the failure returns above leave no
    // half-built shader in it.
    g_shaders[g_shaderCount++] = s;
    return s;
}

bool Shader_Load(Shader* s) {
    if (s == nullptr) return false;
    // The error of an earlier attempt is dropped first, because shader_is_compiled treats any
    // remaining text as a failure.
    ZV_FREE(s->errorText);
    s->errorText = nullptr;
    s->failedStage = 0;
    if (!SourcesFit(s)) {
        s->program = -1;
        s->baseTextureStage = -1;
        return false;
    }
    // The stored sources are compiled as they are: nothing is prepended.
    s->program = Shader_AddProgram(s->sources[2], s->sources[3], &s->errorText, &s->failedStage, s->attributeCount,
                                   s->attributeNames);
    s->baseTextureStage = -1;
    if (s->program < 0) {
        s->program = -1;
        return false;
    }
    // These lookups are done once per build, since the numbers belong to this program. A name the
    // shader does not use is expected to give a negative number, which Shader_ApplyUserShader
    // tests before each upload.
    s->baseTextureStage = Shader_FindSamplerIndex(s->program, "qx_BaseTexture");
    s->uMatrices = Shader_FindUniformIndex(s->program, "qx_Matrices");
    s->uLightsDirection = Shader_FindUniformIndex(s->program, "qx_Lights_Direction");
    s->uLightsPosRange = Shader_FindUniformIndex(s->program, "qx_Lights_PosRange");
    s->uLightsColour = Shader_FindUniformIndex(s->program, "qx_Lights_Colour");
    s->uAmbientColour = Shader_FindUniformIndex(s->program, "qx_AmbientColour");
    s->uLightingEnabled = Shader_FindUniformIndex(s->program, "qx_LightingEnabled");
    return true;
}

void Shaders_BuildAll() {
    // Without GL the records simply stay unbuilt, and a later call picks them up.
    if (!g_GraphicsDevice.glReady) return;
    for (int i = 0; i < g_shaderCount; ++i) {
        Shader* s = g_shaders[i];
        // Shaders that already have a program are skipped, so the call can be repeated. Those that
        // failed before are tried again.
        if (s == nullptr || s->program >= 0) continue;
        if (!Shader_Load(s) && s->errorText == nullptr) {
            // No GLSL 1.20 text: the shader was not made for this runner.
            MainConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                s->name);
            SetError(s, "Invalid shader");
        }
    }
}

// Only marks the programs as gone and releases nothing in GL. Shaders_BuildAll should run before
// the selection is applied again; until then the shader has program -1 and applying it uploads no
// uniforms.
void Shaders_ForgetPrograms() {
    for (int i = 0; i < g_shaderCount; ++i) {
        if (g_shaders[i] != nullptr) g_shaders[i]->program = -1;
    }
    // The selection survives; it takes its new program when next applied.
    if (g_current != nullptr) {
        // Clearing g_current matters because Shader_SetRequested compares against it: if it still
        // named this shader, requesting the same one again would cancel the pending apply.
        g_requested = g_current;
        g_current = nullptr;
        g_pending = true;
    }
}

void Shaders_FreeAll() {
    for (int i = 0; i < g_shaderCount; ++i) FreeRecord(g_shaders[i]);
    ZV_FREE(g_shaders);
    g_shaders = nullptr;
    g_shaderCount = g_shaderCapacity = 0;
    // The selection pointed at records that were just freed, so it must be cleared together with
    // the table.
    g_current = g_requested = nullptr;
    g_pending = false;
}

bool Shaders_ReadChunk(const uint8_t* body, uint32_t length, char* why, size_t whyLength) {
    Shaders_FreeAll();
    // Checked first because length - 4 below is unsigned and would wrap for a shorter chunk. The
    // product is 64 bits wide for the same reason: a count of 0x40000000 times 4 would be 0 in 32
    // bits.
    if (length < 4) return Why(why, whyLength, "SHDR: the chunk is too short"), false;
    const uint32_t count = GameFile_U32(body);
    if (uint64_t(count) * 4 > length - 4) {
        return Why(why, whyLength, "SHDR: %u entries do not fit in the chunk", count), false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameFile_U32(body + 4 + 4 * i);
        // A zero offset marks an empty entry, for which no record is made.
        if (offset == 0) continue;
        if (!ReadEntry(int(i), offset, why, whyLength)) {
            // One bad entry rejects the whole chunk, so the table ends up either complete or
            // empty.
            Shaders_FreeAll();
            return false;
        }
    }
    return true;
}

bool Shaders_LoadChunk(uint8_t* body, uint32_t length, uint8_t*) {
    char why[256];
    if (!Shaders_ReadChunk(body, length, why, sizeof why)) {
        // Each failing path of Shaders_ReadChunk fills the buffer, so it holds a message here.
        MainConsole->Output("%s\n", why);
        return false;
    }
    // A shader that fails to compile does not fail the load; the failure stays in its record for
    // shader_is_compiled.
    Shaders_BuildAll();
    return true;
}

bool Shader_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base) { return Shaders_LoadChunk(body, length, base); }

int Shader_Count() { return g_shaderCount; }

Shader* Shader_Get(int index) {
    if (index < 0 || index >= g_shaderCount) return nullptr;
    return g_shaders[index];
}

bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

int Shader_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_shaderCount; ++i) {
        // The comparison is exact, including case, and with duplicate names the lowest index wins.
        if (g_shaders[i] != nullptr && g_shaders[i]->name != nullptr && std::strcmp(g_shaders[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// --- selection

void Shader_SetRequested(Shader* s) {
    g_requested = s;
    // Asking again for the shader that is already applied clears the flag, so switching away and
    // back before an apply costs nothing.
    g_pending = s != g_current;
}

void Shader_Select(int index) {
    // An index without a record gives null, which selects no user shader.
    Shader* s = Shader_Get(index);
    if (s != g_requested) Shader_SetRequested(s);
    // Also applies a request left pending by Shader_SetRequested or Shaders_ForgetPrograms, even
    // when the index has not changed.
    if (g_pending) Shader_ApplyUserShader();
}

void Shader_ApplyUserShader() {
    // Must come before the program changes, so that vertices already batched are drawn with the
    // previous shader.
    Graphics_FlushBatch();
    g_pending = false;
    g_current = g_requested;
    Shader_Request(g_current != nullptr ? g_current->program : -1);
    // The program is made current now, so the uniforms below reach it.
    Shader_ApplyPending();
    if (g_current == nullptr || g_current->program < 0) {
        // With no usable program there are no uniforms to fill, and the batch goes back to binding
        // its texture at stage 0.
        Graphics_SetBatchTextureStage(0);
        return;
    }
    Shader* s = g_current;
    float matrices[16 * MATRICES_MAX];
    Matrices(matrices);
    if (s->uMatrices >= 0) Shader_SetUniformMatrix(s->uMatrices, MATRICES_MAX, matrices);
    // A shader without a base texture sampler gets nothing bound by the batch.
    Graphics_SetBatchTextureStage(s->baseTextureStage);

    const LegacyLightTable& L = LegacyLights;
    float colours[32], directions[32], positions[32], ambient[4];
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 4; ++c) {
            // A light whose enabled value is 0 gets a zero colour, so it adds nothing while the
            // other lights keep their slots.
            colours[4 * i + c] = L.colour[i][c] * L.enabled[i];
            directions[4 * i + c] = L.direction[i][c];
            positions[4 * i + c] = L.posRange[i][c];
        }
    }
    // Ambient components are stored on a 0 to 255 scale: 51 becomes 0.2 and 255 becomes 1.
    for (int c = 0; c < 4; ++c) ambient[c] = float(L.ambient[c]) / 255.0f;
    if (s->uAmbientColour >= 0) Shader_SetUniformFArray(s->uAmbientColour, 4, ambient);
    if (s->uLightsDirection >= 0) Shader_SetUniformFArray(s->uLightsDirection, 32, directions);
    if (s->uLightsColour >= 0) Shader_SetUniformFArray(s->uLightsColour, 32, colours);
    if (s->uLightsPosRange >= 0) Shader_SetUniformFArray(s->uLightsPosRange, 32, positions);
    if (s->uLightingEnabled >= 0) {
        const double on[4] = {L.lighting ? 1.0 : 0.0, 0, 0, 0};
        Shader_SetUniformI(s->uLightingEnabled, 1, on);
    }
}

// --- registration

void Shader_RegisterBuiltins() {
    // The last argument is the script argument count. The two plain uniform setters pass -1
    // because they take a varying number of values and work from argc.
    Function_Add("shader_set", F_ShaderSet, 1);
    Function_Add("shader_get_name", F_ShaderGetName, 1);
    Function_Add("shader_reset", F_ShaderReset, 1);
    Function_Add("shader_current", F_ShaderCurrent, 0);
    Function_Add("shader_get_uniform", F_ShaderGetUniform, 2);
    Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2);
    Function_Add("shader_set_uniform_i", F_SetUniformI, -1);
    Function_Add("shader_set_uniform_i_array", F_SetUniformIArray, 2);
    Function_Add("shader_set_uniform_f", F_SetUniformF, -1);
    Function_Add("shader_set_uniform_f_array", F_SetUniformFArray, 2);
    Function_Add("shader_set_uniform_matrix", F_SetUniformMatrix, 1);
    Function_Add("shader_set_uniform_matrix_array", F_SetUniformMatrixArray, 2);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0);
    Function_Add("texture_set_stage", F_TextureSetStage, 2);
    Function_Add("texture_get_texel_width", F_TexelWidth, 1);
    Function_Add("texture_get_texel_height", F_TexelHeight, 1);
}

void Shader_RegisterFunctions() { Shader_RegisterBuiltins(); }

// The GPU state builtins: setters and getters over the render-state
// manager's requested values, the state stack, the whole state as a ds_map,
// and the batch and texture flushes. Every value lives in the back end; these
// handlers only check counts, convert and pass through.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/data.h"
#include "draw/builtins_d3d.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

using R = RValue;

// The same id stands as a plain number under the key "sepalphaenable" in kRenderKeys; the two must
// agree, or a saved state would not restore this switch.
constexpr int RS_SEPALPHAENABLE = 33;

// Returns void so that a handler can write "return Complain(...)" and leave in one statement.
void Complain(const char* message) { Error_ReportRuntime(message, false); }

// States are 32-bit words, so a float is stored by its bits, not by its value: 1.0f becomes
// 0x3F800000. A plain cast would store 1 and lose fractions. memcpy is the well-defined way to
// reinterpret the bits.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The exact reverse of FloatBits. It must be applied to just those states that were written
// through FloatBits.
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The values of an array-or-arguments setter: either count arguments, or one
// array whose first row holds count values (at least count when atLeast).
// 0 ok, 1 wrong count, 2 bad array.
int GatherArgs(int argc, R* args, int count, bool atLeast, const R** out) {
    // The separate-arguments form is tried first. In both forms out receives pointers and nothing
    // is converted or copied, so the arguments must stay alive while the caller reads them.
    if (argc == count) {
        for (int i = 0; i < count; ++i) out[i] = &args[i];
        return 0;
    }
    if (argc != 1) return 1;
    int length = 0;
    const R* row = D3D_ArrayFirstRow(&args[0], &length);
    // With atLeast, an array of 3 passes for a count of 2 and its last value is ignored; without
    // it the length has to match exactly.
    if (row == nullptr || (atLeast ? length < count : length != count)) return 2;
    for (int i = 0; i < count; ++i) out[i] = &row[i];
    return 0;
}

// --------------------------------------------------------------- setters

void SetResultDefault(R* result) { RValue_SetReal(result, -1.0); }

// Expects variables named result and argc in the handler, and on a wrong count returns from that
// handler. The -1 it stores first is not replaced by the setters that use it, so they give -1 on
// success too.
#define ONE_ARG(message)              \
    SetResultDefault(result);         \
    if (argc != 1) {                  \
        Complain(message);            \
        return;                       \
    }

void F_GpuSetBlendEnable(R* result, CInstance*, CInstance*, int argc, R* args) {
    // The literal is split after the escape because a hex escape swallows every hex digit that
    // follows it, and the next letter is one.
    ONE_ARG("gpu_set_blendenable() - wrong number of parameters (takes a single true\x0c" "alse parameter)");
    // The number goes through as given, without being reduced to 0 or 1. The matching getter goes
    // through On, so any nonzero word reads back as 1.
    RenderState_Set(RS_ALPHABLENDENABLE, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
void F_GpuSetZTestEnable(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_ztestenable() - wrong number of parameters (takes a single true\x0c" "alse parameter)");
    RenderState_Set(RS_ZENABLE, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
void F_GpuSetZFunc(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_zfunc() - should be passed a single parameter");
    RenderState_Set(RS_ZFUNC, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
void F_GpuSetZWriteEnable(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_zwriteenable() - wrong number of parameters (takes a single true\x0c" "alse parameter)");
    // Unlike the blend and depth-test switches, this one is reduced to 0 or 1 before it is stored.
    RenderState_Set(RS_ZWRITEENABLE, ZVGetBool(args, 0) ? 1u : 0u);
}
void F_GpuSetFog(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetResultDefault(result);
    const R* v[4];
    // Calls with a count other than 1 or 4 get status 1 at once. A single argument has to be an
    // array of exactly four values.
    const int status = argc == 1 || argc == 4 ? GatherArgs(argc, args, 4, false, v) : 1;
    if (status == 1) return Complain("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
    if (status == 2) return Complain("gpu_set_fog() - invalid array (must be 4 values)");
    // All four values are converted before the first state is written, so the conversions do not
    // mix with half-applied fog settings.
    const int32_t enable = RValue_AsInt32(v[0]);
    const uint32_t colour = static_cast<uint32_t>(RValue_AsInt32(v[1]));
    const float start = static_cast<float>(RValue_AsReal(v[2]));
    const float end = static_cast<float>(RValue_AsReal(v[3]));
    RenderState_Set(RS_FOGENABLE, static_cast<uint32_t>(enable));
    // Switching fog off leaves the colour and the range untouched, so gpu_get_fog goes on
    // returning the earlier ones.
    if (enable == 0) return;
    // The colour's top byte is replaced by 255 whatever the script passed: 0x0000FF is stored as
    // 0xFF0000FF. gpu_get_fog returns the stored word, so the script reads 4278190335 and not 255.
    RenderState_Set(RS_FOGCOLOR, 0xFF000000u | (colour & 0xFFFFFFu));
    // The range is stored as float bits; F_GpuGetFog and the snapshot code turn it back with
    // BitsFloat.
    RenderState_Set(RS_FOGSTART, FloatBits(start));
    RenderState_Set(RS_FOGEND, FloatBits(end));
}
void F_GpuSetCullMode(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_cullmode() - should be passed a single parameter");
    RenderState_Set(RS_CULLMODE, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
// All five blend states are written together, so switching from separate alpha factors back to a
// plain mode leaves no old alpha factor or switch behind.
void SetBlendFactors(uint32_t s, uint32_t d, uint32_t sa, uint32_t da, uint32_t separate) {
    RenderState_Set(RS_SRCBLEND, s);
    RenderState_Set(RS_DESTBLEND, d);
    RenderState_Set(RS_SRCBLENDALPHA, sa);
    RenderState_Set(RS_DESTBLENDALPHA, da);
    RenderState_Set(RS_SEPALPHAENABLE, separate);
}
void F_GpuSetBlendMode(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_blendmode() - should be passed a single parameter");
    // BlendModeOf turns these factor pairs back into mode numbers, so a change here has to be made
    // there too. Mode 0 and any unknown number take the default pair 5 and 6, which reads back as
    // mode 0.
    switch (ZVGetInt32(args, 0)) {
        case 1: SetBlendFactors(5, 2, 5, 2, 0); break;
        case 2: SetBlendFactors(5, 4, 5, 4, 0); break;
        case 3: SetBlendFactors(1, 4, 1, 4, 0); break;
        default: SetBlendFactors(5, 6, 5, 6, 0); break;
    }
}
void F_GpuSetBlendModeExt(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetResultDefault(result);
    const R* v[2];
    // This is the one caller that accepts a longer array; values after the second are ignored.
    const int status = argc == 1 || argc == 2 ? GatherArgs(argc, args, 2, true, v) : 1;
    if (status == 1) return Complain("gpu_set_blendmode_ext() - should be passed two parameters");
    if (status == 2) return Complain("gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    const uint32_t s = static_cast<uint32_t>(RValue_AsInt32(v[0]));
    const uint32_t d = static_cast<uint32_t>(RValue_AsInt32(v[1]));
    // The colour factors serve for alpha too and the separate switch is off, which is what lets
    // gpu_get_blendmode recognise a pair that equals one of the fixed modes.
    SetBlendFactors(s, d, s, d, 0);
}
void F_GpuSetBlendModeExtSepAlpha(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetResultDefault(result);
    const R* v[4];
    const int status = argc == 1 || argc == 4 ? GatherArgs(argc, args, 4, false, v) : 1;
    if (status == 1) return Complain("gpu_set_blendmode_ext_sepalpha() - should be passed four parameters");
    if (status == 2) return Complain("gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    uint32_t f[4];
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint32_t>(RValue_AsInt32(v[i]));
    // The four values are source, destination, source alpha and destination alpha, in that order,
    // and the final 1 turns the separate alpha factors on.
    SetBlendFactors(f[0], f[1], f[2], f[3], 1);
}
void F_GpuSetColourWriteEnable(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetResultDefault(result);
    const R* v[4];
    const int status = argc == 1 || argc == 4 ? GatherArgs(argc, args, 4, false, v) : 1;
    if (status == 1) return Complain("gpu_set_colourwriteenable() - should be passed four parameters");
    if (status == 2) return Complain("gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    uint32_t mask = 0;
    // Value i sets bit i, so 1, 0, 1, 1 gives 1 + 4 + 8 = 13. F_GpuGetColourWriteEnable takes the
    // mask apart in the same order.
    for (int i = 0; i < 4; ++i)
        if (RValue_AsInt32(v[i]) != 0) mask |= 1u << i;
    RenderState_Set(RS_COLORWRITEENABLE, mask);
}
void F_GpuSetAlphaTestEnable(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_alphatestenable() - wrong number of parameters (takes a single true\x0c" "alse parameter)");
    RenderState_Set(RS_ALPHATESTENABLE, ZVGetBool(args, 0) ? 1u : 0u);
}
void F_GpuSetAlphaTestRef(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)");
    RenderState_Set(RS_ALPHAREF, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
void F_GpuSetAlphaTestFunc(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_alphatestfunc() - should be passed a single parameter");
    RenderState_Set(RS_ALPHAFUNC, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}

// Sampler setters: all stages, or one stage given first (outside 0-7: nothing).
void SamplerAll(int id, uint32_t value) {
    for (int stage = 0; stage < RS_STAGES; ++stage) RenderState_SetSampler(stage, id, value);
}
// Guards the one-stage setters and getters. A stage out of range is not reported: setters then
// change nothing and getters return their fallback.
bool StageOk(int32_t stage) { return stage >= 0 && stage < RS_STAGES; }

void F_GpuSetTexFilter(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_texfilter() - should be passed a single parameter");
    // One switch drives both the magnifying and the minifying filter. The getter reads just the
    // magnifying one, so the two have to be set together here.
    const uint32_t linear = ZVGetBool(args, 0) ? 1u : 0u;
    SamplerAll(SS_MAGFILTER, linear);
    SamplerAll(SS_MINFILTER, linear);
}
void F_GpuSetTexFilterExt(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetResultDefault(result);
    if (argc != 2) return Complain("gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)");
    const int32_t stage = ZVGetInt32(args, 0);
    const uint32_t linear = ZVGetBool(args, 1) ? 1u : 0u;
    if (!StageOk(stage)) return;
    RenderState_SetSampler(stage, SS_MAGFILTER, linear);
    RenderState_SetSampler(stage, SS_MINFILTER, linear);
}
void F_GpuSetTexRepeat(R* result, CInstance*, CInstance*, int argc, R* args) {
    ONE_ARG("gpu_set_texrepeat() - should be passed a single parameter");
    // The stored word is the reverse of the argument: repeat on is 0 and repeat off is 1.
    // SamplerRead undoes this with Read::Repeat.
    const uint32_t address = ZVGetBool(args, 0) ? 0u : 1u;
    SamplerAll(SS_ADDRESSU, address);
    SamplerAll(SS_ADDRESSV, address);
}
void F_GpuSetTexRepeatExt(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetResultDefault(result);
    if (argc != 2) return Complain("gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)");
    const int32_t stage = ZVGetInt32(args, 0);
    const uint32_t address = ZVGetBool(args, 1) ? 0u : 1u;
    if (!StageOk(stage)) return;
    // Both directions get the same word, because gpu_get_texrepeat_ext looks at the U direction
    // alone.
    RenderState_SetSampler(stage, SS_ADDRESSU, address);
    RenderState_SetSampler(stage, SS_ADDRESSV, address);
}

// The single-sampler setters share one shape: a value of an int or float
// kind, for all stages or for one.
struct SamplerSetter {
    // The sampler state to write. SamplerValue also compares it with SS_MAXANISO to choose the
    // range check.
    int id;
    // True when the state holds float bits; the matching getter must then use Read::Float, or the
    // script would see the raw word.
    bool isFloat;
    // Reported for a wrong argument count in the all-stages form; messageExt is its partner for
    // the one-stage form.
    const char* message;
    const char* messageExt;
};
// Each of these constants describes one pair of setters, and SAMPLER_SETTERS turns it into two
// handlers.
const SamplerSetter kMipFilter{SS_MIPFILTER, false, "gpu_set_texmipfilter() - should be passed a single parameter",
                               "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"};
const SamplerSetter kMipBias{SS_LODBIAS, true, "gpu_set_texmipbias() - should be passed a single parameter",
                             "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"};
const SamplerSetter kMinMip{SS_MINLOD, true, "gpu_set_texminmip() - should be passed a single parameter",
                            "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"};
const SamplerSetter kMaxMip{SS_MAXLOD, true, "gpu_set_texmaxmip() - should be passed a single parameter",
                            "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"};
const SamplerSetter kMaxAniso{SS_MAXANISO, false, "gpu_set_texmaxaniso() - should be passed a single parameter",
                              "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"};
const SamplerSetter kMipEnable{SS_MIPENABLE, false, "gpu_set_texmipenable() - should be passed a single parameter",
                               "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"};

// Converts one argument to the word to be stored. When ok comes back false the word must not be
// used; the anisotropy range is the one thing that can cause this.
uint32_t SamplerValue(const SamplerSetter& s, R* args, int index, bool* ok) {
    *ok = true;
    if (s.isFloat) return FloatBits(ZVGetFloat(args, index));
    const int32_t v = ZVGetInt32(args, index);
    // Both ends are allowed, so 1 and 16 pass while 0 and 17 are refused. The refusal is a console
    // line, not a runtime error, and the state keeps its old value.
    if (s.id == SS_MAXANISO && (v < 1 || v > 16)) {
        DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
        *ok = false;
    }
    return static_cast<uint32_t>(v);
}
// Writes the value to all stages, but only once it has passed the check, so a refused value
// changes no stage at all.
void SamplerSet(const SamplerSetter& s, R* result, int argc, R* args) {
    SetResultDefault(result);
    if (argc != 1) return Complain(s.message);
    bool ok;
    const uint32_t value = SamplerValue(s, args, 0, &ok);
    if (ok) SamplerAll(s.id, value);
}
void SamplerSetExt(const SamplerSetter& s, R* result, int argc, R* args) {
    SetResultDefault(result);
    if (argc != 2) return Complain(s.messageExt);
    const int32_t stage = ZVGetInt32(args, 0);
    bool ok;
    // The value is checked before the stage, so a bad anisotropy value prints its message even
    // when the stage is out of range.
    const uint32_t value = SamplerValue(s, args, 1, &ok);
    if (ok && StageOk(stage)) RenderState_SetSampler(stage, s.id, value);
}
// Pastes the name into two handlers, one for all stages and one ending in Ext for a single stage.
// TexMinMip, for example, makes F_GpuSetTexMinMip and F_GpuSetTexMinMipExt, which are the names
// the registration uses.
#define SAMPLER_SETTERS(Name, table)                                                                          \
    void F_GpuSet##Name(R* r, CInstance*, CInstance*, int c, R* a) { SamplerSet(table, r, c, a); }           \
    void F_GpuSet##Name##Ext(R* r, CInstance*, CInstance*, int c, R* a) { SamplerSetExt(table, r, c, a); }
SAMPLER_SETTERS(TexMipFilter, kMipFilter)
SAMPLER_SETTERS(TexMipBias, kMipBias)
SAMPLER_SETTERS(TexMinMip, kMinMip)
SAMPLER_SETTERS(TexMaxMip, kMaxMip)
SAMPLER_SETTERS(TexMaxAniso, kMaxAniso)
SAMPLER_SETTERS(TexMipEnable, kMipEnable)

// --------------------------------------------------------------- getters

bool NoArgs(R* result, double fallback, int argc, const char* message) {
    // The fallback is stored before the count is checked, so a call with arguments still returns a
    // number. On true the caller goes on to overwrite it.
    RValue_SetReal(result, fallback);
    if (argc != 0) {
        Complain(message);
        return false;
    }
    return true;
}
// Any nonzero word counts as on, which matters for switches that are stored as the script passed
// them.
double On(int id) { return RenderState_Get(id) != 0 ? 1.0 : 0.0; }
// The word is widened as unsigned, so a value with its top bit set stays positive: 0xFFFFFFFF
// gives 4294967295 and not -1.
double Unsigned(int id) { return static_cast<double>(RenderState_Get(id)); }

// The expression is pasted in after the argument check, so the state is not read at all when the
// call is refused.
#define RENDER_GETTER(Name, fallback, expr, message)                             \
    void F_GpuGet##Name(R* result, CInstance*, CInstance*, int argc, R*) {      \
        if (!NoArgs(result, fallback, argc, message)) return;                   \
        RValue_SetReal(result, expr);                                           \
    }
RENDER_GETTER(BlendEnable, 0, On(RS_ALPHABLENDENABLE), "gpu_get_blendenable() - shouldn't take any arguments")
RENDER_GETTER(ZTestEnable, 0, On(RS_ZENABLE), "gpu_get_ztestenable() - shouldn't take any arguments")
RENDER_GETTER(ZFunc, 0, Unsigned(RS_ZFUNC), "gpu_get_zfunc() - shouldn't take any arguments")
RENDER_GETTER(ZWriteEnable, 0, On(RS_ZWRITEENABLE), "gpu_get_zwriteenable() - shouldn't take any arguments")
RENDER_GETTER(CullMode, 0, Unsigned(RS_CULLMODE), "gpu_get_cullmode() - shouldn't take any arguments")
RENDER_GETTER(BlendModeSrc, 0, Unsigned(RS_SRCBLEND), "gpu_get_blendmode_src() - shouldn't take any arguments")
RENDER_GETTER(BlendModeDest, 0, Unsigned(RS_DESTBLEND), "gpu_get_blendmode_dest() - shouldn't take any arguments")
RENDER_GETTER(BlendModeSrcAlpha, 0, Unsigned(RS_SRCBLENDALPHA),
              "gpu_get_blendmode_srcalpha() - shouldn't take any arguments")
RENDER_GETTER(BlendModeDestAlpha, 0, Unsigned(RS_DESTBLENDALPHA),
              "gpu_get_blendmode_destalpha() - shouldn't take any arguments")
RENDER_GETTER(AlphaTestEnable, 0, On(RS_ALPHATESTENABLE), "gpu_get_alphatestenable() - shouldn't take any arguments")
RENDER_GETTER(AlphaTestRef, 0, Unsigned(RS_ALPHAREF), "gpu_get_alphatestref() - shouldn't take any arguments")
RENDER_GETTER(AlphaTestFunc, 0, Unsigned(RS_ALPHAFUNC), "gpu_get_alphatestfunc() - shouldn't take any arguments")

int BlendModeOf(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
    // A mode sets the same factors for colour and alpha, so a difference between them means that
    // no mode number fits and the answer is -1.
    if (s != sa || d != da) return -1;
    // The pairs are those of F_GpuSetBlendMode read backwards: 1 and 4 is mode 3; 5 with 2, 4 or 6
    // is mode 1, 2 or 0.
    if (s == 1) return d == 4 ? 3 : -1;
    if (s == 5) return d == 2 ? 1 : d == 4 ? 2 : d == 6 ? 0 : -1;
    return -1;
}
// The fallback equals the "no such mode" answer, so a script sees -1 for a refused call and for
// custom factors alike.
RENDER_GETTER(BlendMode, -1,
              BlendModeOf(RenderState_Get(RS_SRCBLEND), RenderState_Get(RS_DESTBLEND),
                          RenderState_Get(RS_SRCBLENDALPHA), RenderState_Get(RS_DESTBLENDALPHA)),
              "gpu_get_blendmode() - shouldn't take any arguments")

void F_GpuGetFog(R* result, CInstance*, CInstance*, int, R*) {
    // The values go through variadic arguments that are read as doubles, which is why On and
    // Unsigned return double and the range is cast. The argument count is not checked here.
    ZVSetArrayResult(result, 4, On(RS_FOGENABLE), Unsigned(RS_FOGCOLOR),
                     static_cast<double>(BitsFloat(RenderState_Get(RS_FOGSTART))),
                     static_cast<double>(BitsFloat(RenderState_Get(RS_FOGEND))));
}
void F_GpuGetBlendModeExt(R* result, CInstance*, CInstance*, int argc, R*) {
    if (!NoArgs(result, -1, argc, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    // The array replaces the fallback that NoArgs stored, so the script gets a number on a refused
    // call and an array otherwise.
    ZVSetArrayResult(result, 2, Unsigned(RS_SRCBLEND), Unsigned(RS_DESTBLEND));
}
void F_GpuGetBlendModeExtSepAlpha(R* result, CInstance*, CInstance*, int argc, R*) {
    if (!NoArgs(result, -1, argc, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    ZVSetArrayResult(result, 4, Unsigned(RS_SRCBLEND), Unsigned(RS_DESTBLEND), Unsigned(RS_SRCBLENDALPHA),
                     Unsigned(RS_DESTBLENDALPHA));
}
void F_GpuGetColourWriteEnable(R* result, CInstance*, CInstance*, int argc, R*) {
    if (!NoArgs(result, 0, argc, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const uint32_t m = RenderState_Get(RS_COLORWRITEENABLE);
    // Bits 0 to 3 become elements 0 to 3, so a mask of 13 gives 1, 0, 1, 1, the order
    // gpu_set_colourwriteenable takes. The result can therefore be passed straight back to the
    // setter.
    ZVSetArrayResult(result, 4, (m & 1) ? 1.0 : 0.0, (m & 2) ? 1.0 : 0.0, (m & 4) ? 1.0 : 0.0, (m & 8) ? 1.0 : 0.0);
}

// Sampler getters: stage 0 without "_ext"; with it, one stage argument.
enum class Read { Filter, Repeat, Unsigned, Float };
// Undoes the encoding of the setter: a filter is on for the word 1, repeat is on for the word 0,
// float states are read by their bits, and the rest are plain unsigned numbers.
double SamplerRead(int stage, int id, Read how) {
    const uint32_t v = RenderState_GetSampler(stage, id);
    switch (how) {
        case Read::Filter: return v == 1 ? 1.0 : 0.0;
        case Read::Repeat: return v == 0 ? 1.0 : 0.0;
        case Read::Float: return static_cast<double>(BitsFloat(v));
        default: return static_cast<double>(v);
    }
}
void SamplerGet(R* result, int argc, double fallback, int id, Read how, const char* message) {
    if (!NoArgs(result, fallback, argc, message)) return;
    // Stage 0 stands for all of them. That is exact after an all-stages setter, but a stage
    // changed on its own through an _ext setter does not show here.
    RValue_SetReal(result, SamplerRead(0, id, how));
}
void SamplerGetExt(R* result, int argc, R* args, double fallback, int id, Read how, const char* message) {
    RValue_SetReal(result, fallback);
    if (argc != 1) return Complain(message);
    const int32_t stage = ZVGetInt32(args, 0);
    // The fallback stored above remains the answer when the stage is out of range.
    if (StageOk(stage)) RValue_SetReal(result, SamplerRead(stage, id, how));
}
// Makes the stage 0 getter and its Ext twin from one set of settings, so both read the same state
// in the same way and share the fallback.
#define SAMPLER_GETTERS(Name, fallback, id, how, message, messageExt)                                          \
    void F_GpuGet##Name(R* r, CInstance*, CInstance*, int c, R*) { SamplerGet(r, c, fallback, id, how, message); } \
    void F_GpuGet##Name##Ext(R* r, CInstance*, CInstance*, int c, R* a) {                                       \
        SamplerGetExt(r, c, a, fallback, id, how, messageExt);                                                  \
    }
// Filter and repeat fall back to 0, the other getters to -1. The Read kind has to match how the
// setter stored the word.
SAMPLER_GETTERS(TexFilter, 0, SS_MAGFILTER, Read::Filter, "gpu_get_texfilter() - shouldn't take any arguments",
                "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTERS(TexRepeat, 0, SS_ADDRESSU, Read::Repeat, "gpu_get_texrepeat() - shouldn't take any arguments",
                "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTERS(TexMipFilter, -1, SS_MIPFILTER, Read::Unsigned, "gpu_get_texmipfilter() - shouldn't take any arguments",
                "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(TexMipBias, -1, SS_LODBIAS, Read::Float, "gpu_get_texmipbias() - shouldn't take any parameters",
                "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(TexMinMip, -1, SS_MINLOD, Read::Float, "gpu_get_texminmip() - shouldn't take any parameters",
                "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(TexMaxMip, -1, SS_MAXLOD, Read::Float, "gpu_get_texmaxmip() - shouldn't take any parameters",
                "gpu_get_texmaxmip_ext() - should take stage index")
SAMPLER_GETTERS(TexMaxAniso, -1, SS_MAXANISO, Read::Unsigned, "gpu_get_texmaxaniso() - shouldn't take any parameters",
                "gpu_get_texmaxaniso_ext() - should take stage index")
SAMPLER_GETTERS(TexMipEnable, -1, SS_MIPENABLE, Read::Unsigned,
                "gpu_get_texmipenable() - shouldn't take any parameters", "gpu_get_texmipenable_ext() - should take stage index")

// --------------------------------------------------------------- stack and snapshot

struct GpuStateKey {
    // The name used in the ds_map. For sampler states it is just the prefix, and the stage number
    // follows it.
    const char* key;
    // A render state or a sampler state number, depending on the table; the two numberings
    // overlap, so an entry must not move from one table to the other.
    int id;
    // Chooses between float bits and a plain unsigned word, both when saving and when restoring.
    bool isFloat;
};
// F_GpuGetState writes these names and ApplyStateEntry looks them up, so one table keeps both
// directions in step. Renaming a key would make maps that use the old name lose that setting
// without a report. The ids are plain numbers and must match the states used by the setters.
const GpuStateKey kRenderKeys[] = {
    {"blendenable", 12, false},    {"ztestenable", 1, false},    {"zfunc", 9, false},
    {"zwriteenable", 4, false},    {"fogenable", 13, false},     {"fogcolor", 15, false},
    {"fogstart", 17, true},        {"fogend", 18, true},         {"cullmode", 8, false},
    {"srcblend", 6, false},        {"destblend", 7, false},      {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false}, {"sepalphaenable", 33, false}, {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false}, {"alphatestref", 10, false},  {"alphatestfunc", 11, false},
};
// ApplyStateEntry takes the first key that the map key begins with, so no name here may be the
// beginning of another. Adding "mip", for example, ahead of "mipbias" would catch "mipbias0" and
// read its stage wrongly.
const GpuStateKey kSamplerKeys[] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

// The saving half of the snapshot conversion; ConvertState is its reverse, and both have to get
// the same isFloat.
double StateValue(uint32_t word, bool isFloat) {
    return isFloat ? static_cast<double>(BitsFloat(word)) : static_cast<double>(word);
}

void F_GpuPushState(R*, CInstance*, CInstance*, int, R*) { RenderState_Push(); }
void F_GpuPopState(R*, CInstance*, CInstance*, int, R*) { RenderState_Pop(); }

void F_GpuGetState(R* result, CInstance*, CInstance*, int, R*) {
    // The hold lasts until the handler returns, so the map is created, checked and filled under
    // one hold.
    DsMutexHold hold;
    const int32_t index = CreateDsMap(0);
    // If no map could be made, the result is left as it came in.
    if (GetDsMap(index) == nullptr) return;
    // Render states go in under their bare names, once each; the loop below adds one entry per
    // sampler state and stage.
    for (const GpuStateKey& k : kRenderKeys) DsMapAddDouble(index, k.key, StateValue(RenderState_Get(k.id), k.isFloat));
    // The longest sampler prefix has 9 letters, so with one stage digit and the terminator 11
    // bytes are used.
    char key[32];
    for (const GpuStateKey& k : kSamplerKeys) {
        for (int stage = 0; stage < RS_STAGES; ++stage) {
            // The stage is joined to the name with no separator, as in "magfilter0", which is the
            // form ApplyStateEntry takes apart.
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            DsMapAddDouble(index, key, StateValue(RenderState_GetSampler(stage, k.id), k.isFloat));
        }
    }
    // The script receives the map's index, and nothing here destroys the map afterwards.
    RValue_SetReal(result, index);
}

// Takes the number from the map back to the word to be stored. The detour through 64 bits matters
// for a word such as 4278190335, which does not fit a signed 32-bit integer but ends as
// 0xFF0000FF.
uint32_t ConvertState(const R* value, bool isFloat) {
    // Unsigned words above the int range (a fog colour with alpha 255) come
    // back as their low 32 bits, so a snapshot restores them exactly.
    return isFloat ? FloatBits(static_cast<float>(RValue_AsReal(value))) : static_cast<uint32_t>(RValue_AsInt64(value));
}

// Called by DsMap_Walk for the entries of the map. Keys that are not strings or match no table are
// skipped without a report, so a script may pass a partial map, and states it does not name keep
// their values.
void ApplyStateEntry(const R* keyValue, const R* value, void*) {
    if (RValue_Kind(keyValue) != VALUE_STRING) return;
    const char* key = keyValue->str != nullptr ? keyValue->str->text : nullptr;
    if (key == nullptr) return;
    for (const GpuStateKey& k : kRenderKeys) {
        // Render keys have to match in full, and they are tried before the sampler prefixes.
        if (std::strcmp(key, k.key) == 0) {
            RenderState_Set(k.id, ConvertState(value, k.isFloat));
            return;
        }
    }
    for (const GpuStateKey& k : kSamplerKeys) {
        const size_t n = std::strlen(k.key);
        // Just the beginning is compared, since the rest of the key is the stage: for "addressu3"
        // the prefix is 8 letters long and the 3 is read as the stage.
        if (std::strncmp(key, k.key, n) != 0) continue;
        // Leading blanks and a sign allowed; no digits read as stage 0.
        const long stage = std::strtol(key + n, nullptr, 10);
        // The range is tested on the long before it is narrowed to int, so a huge number in the
        // key cannot wrap round to a real stage.
        if (stage >= 0 && stage < RS_STAGES)
            RenderState_SetSampler(static_cast<int>(stage), k.id, ConvertState(value, k.isFloat));
        // The prefix has settled which state was meant, so the search ends here even when the
        // stage was out of range and nothing was set.
        return;
    }
}

void F_GpuSetState(R* result, CInstance*, CInstance*, int argc, R* args) {
    RValue_SetReal(result, -1.0);
    if (argc != 1) return Complain("gpu_set_state() - wrong number of arguments - should take ds_map");
    const int32_t index = ZVGetInt32(args, 0);
    // Taken after the argument has been converted and kept until the handler returns, so it covers
    // the whole walk over the map.
    DsMutexHold hold;
    // The result is -1 whether or not the walk succeeds, so a bad index shows up as the reported
    // error alone.
    if (!DsMap_Walk(index, ApplyStateEntry, nullptr)) Complain("gpu_set_state() - ds_map index is invalid");
}

// The older route to the state that gpu_set_blendenable sets; it leaves the result alone and does
// not check the argument count.
void F_DrawEnableAlphaBlend(R*, CInstance*, CInstance*, int, R* args) {
    RenderState_Set(RS_ALPHABLENDENABLE, static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
// Sends the pending batch without dropping any textures, and returns 0.
void F_DrawFlush(R* result, CInstance*, CInstance*, int, R*) {
    Graphics_FlushBatch();
    RValue_SetReal(result, 0);
}
void F_DrawTextureFlush(R* result, CInstance*, CInstance*, int, R*) {
    // Pending geometry is drawn with the textures it was built with first.
    Graphics_FlushBatch();
    // This has to follow the batch flush, since the waiting geometry still needs its textures.
    Texture_FlushAll();
    // The event is logged for games of the layer era, and only while the debugger is not switched
    // off.
    if (Game_LayerEra && Game_DebuggerOff == 0) Draw_Host.Debug_LogEventText(4, "Flushed all textures");
    RValue_SetReal(result, 0);
}

}  // namespace

// Two names lead to the same handler, so scripts that use either one keep working.
void GpuState_RegisterLegacy() {
    Function_Add("Zuvo_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1);
    Function_Add("draw_enable_alphablend", F_DrawEnableAlphaBlend, 1);
}

// The flush builtins have their own entry point, so they can be registered apart from the gpu_
// family.
void GpuState_RegisterFlushes() {
    Function_Add("draw_texture_flush", F_DrawTextureFlush, 0);
    Function_Add("draw_flush", F_DrawFlush, 0);
}

// Several builtins are listed under two spellings with one handler, such as color and colour or
// texfilter and tex_filter. Both lines must be changed together, or the spellings would drift
// apart.
void GpuState_RegisterFunctions() {
    Function_Add("gpu_set_blendenable", F_GpuSetBlendEnable, 1);
    Function_Add("gpu_set_ztestenable", F_GpuSetZTestEnable, 1);
    Function_Add("gpu_set_zfunc", F_GpuSetZFunc, 1);
    Function_Add("gpu_set_cullmode", F_GpuSetCullMode, 1);
    Function_Add("gpu_set_blendmode", F_GpuSetBlendMode, 1);
    // A count of -1 marks the builtins that take either an array or separate values; their
    // handlers check the count themselves.
    Function_Add("gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1);
    Function_Add("gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1);
    Function_Add("gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1);
    Function_Add("gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1);
    Function_Add("gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1);
    Function_Add("gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1);
    Function_Add("gpu_set_alphatestfunc", F_GpuSetAlphaTestFunc, 1);
    Function_Add("gpu_set_texfilter", F_GpuSetTexFilter, 1);
    Function_Add("gpu_set_tex_filter", F_GpuSetTexFilter, 1);
    Function_Add("gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2);
    Function_Add("gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2);
    Function_Add("gpu_set_texrepeat", F_GpuSetTexRepeat, 1);
    Function_Add("gpu_set_tex_repeat", F_GpuSetTexRepeat, 1);
    Function_Add("gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2);
    Function_Add("gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2);
    // From here to the mip enable pair the handlers are those made by SAMPLER_SETTERS, so a search
    // for their full names finds just these lines. The _ext forms take 2 arguments, stage and
    // value.
    Function_Add("gpu_set_tex_mip_filter", F_GpuSetTexMipFilter, 1);
    Function_Add("gpu_set_tex_mip_filter_ext", F_GpuSetTexMipFilterExt, 2);
    Function_Add("gpu_set_tex_mip_bias", F_GpuSetTexMipBias, 1);
    Function_Add("gpu_set_tex_mip_bias_ext", F_GpuSetTexMipBiasExt, 2);
    Function_Add("gpu_set_tex_min_mip", F_GpuSetTexMinMip, 1);
    Function_Add("gpu_set_tex_min_mip_ext", F_GpuSetTexMinMipExt, 2);
    Function_Add("gpu_set_tex_max_mip", F_GpuSetTexMaxMip, 1);
    Function_Add("gpu_set_tex_max_mip_ext", F_GpuSetTexMaxMipExt, 2);
    Function_Add("gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1);
    Function_Add("gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2);
    Function_Add("gpu_set_tex_mip_enable", F_GpuSetTexMipEnable, 1);
    Function_Add("gpu_set_tex_mip_enable_ext", F_GpuSetTexMipEnableExt, 2);
    Function_Add("gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1);
    Function_Add("gpu_set_fog", F_GpuSetFog, -1);

    // Getters take no arguments, except the _ext forms that name a stage and so take 1. The two
    // blend mode getters with ext in their names are not per stage and take 0.
    Function_Add("gpu_get_blendenable", F_GpuGetBlendEnable, 0);
    Function_Add("gpu_get_ztestenable", F_GpuGetZTestEnable, 0);
    Function_Add("gpu_get_zfunc", F_GpuGetZFunc, 0);
    Function_Add("gpu_get_cullmode", F_GpuGetCullMode, 0);
    Function_Add("gpu_get_blendmode", F_GpuGetBlendMode, 0);
    Function_Add("gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0);
    Function_Add("gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0);
    Function_Add("gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0);
    Function_Add("gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0);
    Function_Add("gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0);
    Function_Add("gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0);
    Function_Add("gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0);
    Function_Add("gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0);
    Function_Add("gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0);
    Function_Add("gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0);
    Function_Add("gpu_get_alphatestfunc", F_GpuGetAlphaTestFunc, 0);
    Function_Add("gpu_get_texfilter", F_GpuGetTexFilter, 0);
    Function_Add("gpu_get_tex_filter", F_GpuGetTexFilter, 0);
    Function_Add("gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1);
    Function_Add("gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1);
    Function_Add("gpu_get_texrepeat", F_GpuGetTexRepeat, 0);
    Function_Add("gpu_get_tex_repeat", F_GpuGetTexRepeat, 0);
    Function_Add("gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1);
    Function_Add("gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1);
    Function_Add("gpu_get_tex_mip_filter", F_GpuGetTexMipFilter, 0);
    Function_Add("gpu_get_tex_mip_filter_ext", F_GpuGetTexMipFilterExt, 1);
    Function_Add("gpu_get_tex_mip_bias", F_GpuGetTexMipBias, 0);
    Function_Add("gpu_get_tex_mip_bias_ext", F_GpuGetTexMipBiasExt, 1);
    Function_Add("gpu_get_tex_min_mip", F_GpuGetTexMinMip, 0);
    Function_Add("gpu_get_tex_min_mip_ext", F_GpuGetTexMinMipExt, 1);
    Function_Add("gpu_get_tex_max_mip", F_GpuGetTexMaxMip, 0);
    Function_Add("gpu_get_tex_max_mip_ext", F_GpuGetTexMaxMipExt, 1);
    Function_Add("gpu_get_tex_max_aniso", F_GpuGetTexMaxAniso, 0);
    Function_Add("gpu_get_tex_max_aniso_ext", F_GpuGetTexMaxAnisoExt, 1);
    Function_Add("gpu_get_tex_mip_enable", F_GpuGetTexMipEnable, 0);
    Function_Add("gpu_get_tex_mip_enable_ext", F_GpuGetTexMipEnableExt, 1);
    Function_Add("gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0);
    Function_Add("gpu_get_fog", F_GpuGetFog, 0);

    Function_Add("gpu_push_state", F_GpuPushState, 0);
    Function_Add("gpu_pop_state", F_GpuPopState, 0);
    // The map returned here is what gpu_set_state on the next line accepts, so the two together
    // save and restore the listed states.
    Function_Add("gpu_get_state", F_GpuGetState, 0);
    Function_Add("gpu_set_state", F_GpuSetState, 1);
}

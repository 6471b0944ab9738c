// The GPU state, matrix and light builtins through the function table, no
// window: which names each data format registers, the state setters and
// getters with their snapshot map, the matrix builders, the frustum and the
// matrix stack, and the light table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "draw/draw.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_test_support.h"
#include "gfx/render_state.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Drives the GPU, matrix, light and older 3D builtins by name and reads the results back through
// getters or from the render state itself. Call finds the handler in the function table, runs it
// and frees the arguments; CallReal and CallArray also unpack and free the result, and Real, Reals
// and Matrix build the arguments. Render state, lights and the format flag are globals that
// outlive a test, so several tests put values back when they are done.
RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// Registers the newer names once (the older ones are counted separately).
void RegisterNew() {
    static bool done = false;
    if (done) return;
    done = true;
    // The flag decides which set of names the registration adds, so it has to be set first. Only
    // the first call changes it: a test that wants the older format must get this call over with
    // before choosing it.
    Game_LayerEra = true;
    D3D_RegisterFunctions();
}

// The result starts as the real 0, so a builtin that writes none reads as 0. The returned value is
// the caller's to free; the arguments are freed here even when no handler was found.
RValue Call(const char* name, std::vector<RValue> args) {
    RegisterNew();
    RValue result = Real(0.0);
    int32_t number = -1;
    EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    if (handler != nullptr) {
        CurrentBuiltinName = name;
        handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    }
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

double CallReal(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    // NaN equals nothing, so a result of another kind fails any EXPECT_EQ on it instead of passing
    // as 0.
    const double d = RValue_Kind(&r) == VALUE_REAL ? r.real : NAN;
    RValue_Free(&r);
    return d;
}

// Copies out row 0 and leaves the value to its owner. Anything but a filled array gives an empty
// vector, which ExpectNear then reports as a size mismatch.
std::vector<double> Elements(RValue* value) {
    std::vector<double> out;
    if (RValue_Kind(value) != VALUE_ARRAY || value->arr == nullptr || value->arr->rowCount < 1) return out;
    const RefArrayRow& row = value->arr->rows[0];
    for (int32_t i = 0; i < row.length; ++i) out.push_back(row.elements[i].real);
    return out;
}

std::vector<double> CallArray(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    std::vector<double> out = Elements(&r);
    RValue_Free(&r);
    return out;
}

// A script matrix argument.
RValue Matrix(const std::vector<double>& m) {
    RValue v = Real(0);
    v.kind = VALUE_ARRAY;
    // Call frees this array with the other arguments. Fewer than 16 elements are allowed: the
    // tests also use this for the fog arguments and for a short matrix.
    v.arr = RefArray_Create(&v);
    for (size_t i = 0; i < m.size(); ++i) {
        RValue e = Real(m[i]);
        Array_SetValue(&v, &e, int32_t(i));
    }
    return v;
}

std::vector<RValue> Reals(std::initializer_list<double> values) {
    std::vector<RValue> out;
    for (double d : values) out.push_back(Real(d));
    return out;
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "element " << i;
}

TEST(GpuMatrices, EachFormatRegistersItsOwnNames) {
    struct Case {
        bool newFormat;
        int count;
        const char* present;
        const char* absentPrefix;
    };
    for (const Case& c : {Case{false, 103, "d3d_model_draw", "gpu_"}, Case{true, 104, "gpu_set_state", "d3d_"}}) {
        SCOPED_TRACE(c.newFormat);
        Game_LayerEra = c.newFormat;
        // Black beforehand, so that the last check can tell that registering the newer names sets
        // the colour to white and registering the older ones leaves it alone.
        Graphics_SetDrawColour(0);
        const int32_t before = Function_Count;
        D3D_RegisterFunctions();
        EXPECT_EQ(Function_Count - before, c.count);
        bool present = false;
        for (int32_t i = before; i < Function_Count; ++i) {
            const std::string name = Function_Table[i].name;
            EXPECT_NE(name.rfind(c.absentPrefix, 0), 0u) << name;
            present = present || name == c.present;
        }
        EXPECT_TRUE(present);
        EXPECT_EQ(Graphics_GetDrawColour() & 0xFFFFFFu, c.newFormat ? 0xFFFFFFu : 0u);
    }
}

TEST(GpuMatrices, StateSettersAndGetters) {
    Call("gpu_set_blendmode", Reals({1}));
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), 1);
    // Factors 5 and 2 are what mode 1 stands for, so the getter turns the pair back into 1. With
    // alpha factors that differ from the colour ones no single mode fits, and it answers -1. The
    // unknown mode 9 falls back to 0.
    Call("gpu_set_blendmode_ext", Reals({5, 2}));
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), 1);
    Call("gpu_set_blendmode_ext_sepalpha", Reals({5, 2, 5, 6}));
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), -1);
    Call("gpu_set_blendmode", Reals({9}));
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), 0);

    Call("gpu_set_fog", Reals({1, 0x0000FF, 10, 20}));
    // Switching fog off changes the enable flag only: colour and range stay at 0x0000FF, 10 and
    // 20. The colour reads back with an opaque alpha byte.
    Call("gpu_set_fog", Reals({0, 0xFF0000, 30, 40}));
    ExpectNear(CallArray("gpu_get_fog", {}), {0, double(0xFF0000FFu), 10, 20});
    Call("gpu_set_fog", {Matrix({1, 0x0000FF, 10, 20})});
    ExpectNear(CallArray("gpu_get_fog", {}), {1, double(0xFF0000FFu), 10, 20});

    Call("gpu_set_colourwriteenable", Reals({1, 0, 2, 0}));
    // The first and third channels are on, bits 0 and 2, which makes 1 + 4 = 5; the 2 given for
    // the third counts as on.
    EXPECT_EQ(RenderState_Get(RS_COLORWRITEENABLE), 5u);
    ExpectNear(CallArray("gpu_get_colourwriteenable", {}), {1, 0, 1, 0});
    Call("gpu_set_colourwriteenable", Reals({1, 1, 1, 1}));

    Call("gpu_set_tex_max_aniso", Reals({4}));
    Call("gpu_set_tex_max_aniso", Reals({17}));
    Call("gpu_set_tex_max_aniso", Reals({0}));
    EXPECT_EQ(CallReal("gpu_get_tex_max_aniso", {}), 4);
    Call("gpu_set_tex_filter_ext", Reals({8, 1}));
    EXPECT_EQ(CallReal("gpu_get_tex_mip_filter_ext", Reals({8})), -1);
    Call("gpu_set_texrepeat", Reals({1}));
    EXPECT_EQ(RenderState_GetSampler(0, SS_ADDRESSV), 0u);
    EXPECT_EQ(CallReal("gpu_get_texrepeat", {}), 1);
    Call("gpu_set_blendenable", Reals({2}));
    EXPECT_EQ(CallReal("gpu_get_blendenable", {}), 1);
    EXPECT_EQ(RenderState_Get(RS_ALPHABLENDENABLE), 2u);
    EXPECT_EQ(CallReal("gpu_get_blendmode_ext", Reals({3})), -1);
}

TEST(GpuMatrices, StateMapRestoresEverythingAndSetsSingleKeys) {
    Call("gpu_set_tex_mip_bias_ext", Reals({2, 1.5}));
    Call("gpu_set_zfunc", Reals({3}));
    uint32_t states[RS_COUNT], samplers[RS_SAMPLER_STATES];
    for (int i = 0; i < RS_COUNT; ++i) states[i] = RenderState_Get(i);
    for (int i = 0; i < RS_SAMPLER_STATES; ++i) samplers[i] = RenderState_GetSampler(i / SS_COUNT, i % SS_COUNT);
    const double map = CallReal("gpu_get_state", {});
    Call("gpu_set_state", Reals({map}));
    for (int i = 0; i < RS_COUNT; ++i) EXPECT_EQ(RenderState_Get(i), states[i]) << "render state " << i;
    for (int i = 0; i < RS_SAMPLER_STATES; ++i)
        EXPECT_EQ(RenderState_GetSampler(i / SS_COUNT, i % SS_COUNT), samplers[i]) << "sampler " << i;

    // Sampler keys end in the sampler's number. Only maxaniso3 names an existing state; maxaniso9
    // has no such sampler and zfunc takes no number, so both must be passed over, and states
    // missing from the map keep their values.
    const int32_t only = DsMap_Create();
    DsMapAddDouble(only, "maxaniso3", 4);
    DsMapAddDouble(only, "maxaniso9", 7);
    DsMapAddDouble(only, "zfunc2", 7);
    Call("gpu_set_state", Reals({double(only)}));
    for (int i = 0; i < RS_COUNT; ++i) EXPECT_EQ(RenderState_Get(i), states[i]) << "render state " << i;
    for (int i = 0; i < RS_SAMPLER_STATES; ++i) {
        const bool changed = i == 3 * SS_COUNT + SS_MAXANISO;
        EXPECT_EQ(RenderState_GetSampler(i / SS_COUNT, i % SS_COUNT), changed ? 4u : samplers[i]) << "sampler " << i;
    }
}

TEST(GpuMatrices, BuildersTransformsAndFrustum) {
    ExpectNear(CallArray("matrix_build", Reals({0, 0, 0, 0, 0, 0, 1, 1, 1})),
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectNear(CallArray("matrix_build", Reals({1, 2, 3, 0, 0, 0, 2, 3, 4})),
               {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});
    // Points are row vectors, with the translation in elements 12 to 14. A turn of 90 degrees
    // about z takes (1, 0) to (0, -1), which is counter-clockwise where y points down.
    const std::vector<double> z90 = CallArray("matrix_build", Reals({0, 0, 0, 0, 0, 90, 1, 1, 1}));
    ASSERT_EQ(z90.size(), 16u);
    EXPECT_NEAR(z90[4], 1, 1e-6);
    EXPECT_NEAR(z90[1], -1, 1e-6);
    // A width of 0 here, and equal near and far planes below, would divide by zero; the builders
    // answer the identity.
    ExpectNear(CallArray("matrix_build_projection_ortho", Reals({0, 10, 1, 100})),
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectNear(CallArray("matrix_build_projection_perspective", Reals({10, 10, 5, 5})),
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectNear(CallArray("matrix_transform_vertex",
                         {Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}), Real(1), Real(2), Real(3)}),
               {11, 2, 3});
    // A short row reads its missing elements as 0.
    ExpectNear(CallArray("matrix_transform_vertex", {Matrix({2}), Real(1), Real(2), Real(3)}), {2, 0, 0});

    EXPECT_EQ(CallReal("frustum_test_sphere", Reals({1e6, 0, 0, 0})), 1);
    // The matrices are the back end's: they take values once GL is ready
    // (recorded calls stand in for a context).
    GLRecorder gl;
    g_GraphicsDevice.glReady = true;
    Call("matrix_set", {Real(0), Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
    RValue ortho = Call("matrix_build_projection_ortho", Reals({100, 100, 1, 100}));
    Call("matrix_set", {Real(1), ortho});
    Call("frustum_build", {});
    // The projection is 100 wide, so x runs from -50 to 50. A sphere at -60 with radius 5 ends at
    // -55, outside; radius 20 reaches -40 and is seen.
    EXPECT_EQ(CallReal("frustum_test_sphere", Reals({-60, 0, 0, 5})), 0);
    EXPECT_EQ(CallReal("frustum_test_sphere", Reals({-60, 0, 0, 20})), 1);
    ExpectNear(CallArray("matrix_get", Reals({1})), {0.02, 0, 0, 0, 0, 0.02, 0, 0, 0, 0, 1.0 / 99, 0, 0, 0, -1.0 / 99, 1});
    g_GraphicsDevice.glReady = false;
}

TEST(GpuMatrices, MatrixStackPushesMultiplyAndPopRestoresIdentity) {
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Call("matrix_stack_clear", {});
    const std::vector<double> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    Call("matrix_stack_push", {Matrix(m)});
    ExpectNear(CallArray("matrix_stack_top", {}), m);
    const std::vector<double> n = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    Call("matrix_stack_push", {Matrix(n)});
    // A push multiplies the new matrix by the old top, new one first: the scale by 2 leaves the
    // translation 5, 6, 7 alone. In the other order it would be 10, 12, 14.
    ExpectNear(CallArray("matrix_stack_top", {}), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1});
    Call("matrix_stack_pop", {});
    Call("matrix_stack_pop", {});
    EXPECT_EQ(CallReal("matrix_stack_is_empty", {}), 1);
    Call("matrix_stack_set", {Matrix(m)});
    Call("matrix_stack_pop", {});
    EXPECT_EQ(CallReal("matrix_stack_is_empty", {}), 1);
    ExpectNear(CallArray("matrix_stack_top", {}), identity);
}

TEST(GpuMatrices, LightTableAnswersAndFeedsTheShaders) {
    Call("draw_light_define_direction", Reals({0, 0, 0, -2, 0xFFFFFF}));
    // The answer is enabled, type, then four numbers and the colour. A direction is stored
    // reversed and at unit length, so (0, 0, -2) comes back as (0, 0, 1); 4294967295 is white with
    // an opaque alpha byte.
    ExpectNear(CallArray("draw_light_get", Reals({0})), {0, 0, 0, 0, 1, 1, 4294967295.0});
    Call("draw_light_define_point", Reals({3, 10, 20, 30, 100, 0x0000FF}));
    Call("draw_light_enable", Reals({3, 1}));
    ExpectNear(CallArray("draw_light_get", Reals({3})), {1, 1, 10, 20, 30, 100, 4278190335.0});
    EXPECT_EQ(LegacyLights.enabled[3], 1.0f);
    EXPECT_FLOAT_EQ(LegacyLights.posRange[3][3], 100.0f);
    Call("draw_light_enable", Reals({8, 1}));
    Call("draw_light_enable", Reals({-1, 1}));
    Call("draw_light_define_ambient", Reals({0x808080}));
    EXPECT_EQ(CallReal("draw_light_get_ambient", {}), double(0x808080));
    Call("draw_set_lighting", Reals({0.4}));
    EXPECT_EQ(CallReal("draw_get_lighting", {}), 0);
    Call("draw_set_lighting", Reals({1}));
    EXPECT_EQ(CallReal("draw_get_lighting", {}), 1);
    Call("draw_light_define_direction", Reals({2, 0, 0, 0, 0xFFFFFF}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LegacyLights.direction[2][i], 0.0f);  // a zero direction, no NaN
    Call("draw_light_define_direction", Reals({3, 1, 0, 0, 0xFFFFFF}));
    ExpectNear(CallArray("draw_light_get", Reals({3})), {1, 0, -1, 0, 0, 1, 4294967295.0});
    Call("draw_set_lighting", Reals({0}));
}

TEST(GpuMatrices, LegacyStatesPassTheirArgumentsAsTheBackEndTakesThem) {
    // Switching the 3D mode flushes the batch and sends the states it
    // changed: recorded calls stand in for a context.
    GLRecorder gl;
    RegisterNew();  // first, so that it cannot switch the format back later
    Game_LayerEra = false;
    D3D_RegisterFunctions();  // the older names join the table
    EXPECT_EQ(CallReal("d3d_start", {}), 1);
    EXPECT_EQ(CallReal("d3d_start", {}), 1);
    Call("d3d_set_depth", Reals({20000}));
    // In 3D mode the depth is held at 16000; after d3d_end the same call gives 0 instead.
    EXPECT_EQ(Graphics_GetDepth(), 16000.0f);
    EXPECT_EQ(CallReal("d3d_end", {}), 1);
    Call("d3d_set_depth", Reals({20000}));
    EXPECT_EQ(Graphics_GetDepth(), 0.0f);
    Call("d3d_set_fog", Reals({1, 0xFFFFFF, 32768, 65535}));
    // The older fog range passes through a signed 16-bit number: 32768 - 65536 = -32768 and 65535
    // - 65536 = -1. The colour is rounded, so 255.6 below becomes 256.
    EXPECT_EQ(g_RenderStateKeep.fogStart, -32768.0f);
    EXPECT_EQ(g_RenderStateKeep.fogEnd, -1.0f);
    Call("d3d_set_fog", Reals({1, 255.6, 0, 100}));
    EXPECT_EQ(g_RenderStateKeep.fogColour & 0xFFFFFFu, 256u);
    Call("d3d_set_fog", Reals({0, 0, 0, 0}));
}

}  // namespace

// The model reader on bytes: the records read, or -1 when refused.
int Model_LoadFromBytesForTest(const char* bytes, size_t size);

namespace {

TEST(GpuMatrices, ModelTextReader) {
    struct Case {
        const char* name;
        std::string text;
        int records;
    };
    // The first line must be 100 and nothing more, otherwise the answer is -1; after it, a missing
    // or negative count is just 0 records. Reading ends at the count, at the end of the text or at
    // a line it cannot use. In the buffer form a zero byte follows each line, so the string needs
    // its length: 18 is the 17 bytes written plus the literal's own final zero. The literal is
    // split because \0 directly before a 1 would be read as one octal escape.
    const Case cases[] = {
        {"line ends CR LF, last line open", "100\r\n2\r\n2 1 2 3\r\n2 4 5 6", 2},
        {"version followed by a space", "100 \n1\n2 1 2 3\n", -1},
        {"other version", "101\n1\n2 1 2 3\n", -1},
        {"no bytes", "", -1},
        {"no count", "100\n", 0},
        {"negative count", "100\n-3\n2 1 2 3\n", 0},
        {"text ends before the count", "100\n5\n2 1 2 3\n", 1},
        {"a line without a kind ends the read", "100\n3\n2 1 2 3\nx\n2 1 2 3\n", 1},
        {"buffer form", std::string("100\n\0" "1\n\0" "2 1 2 3\n\0", 18), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Model_LoadFromBytesForTest(c.text.data(), c.text.size()), c.records) << c.name;
}

}  // namespace

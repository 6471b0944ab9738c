// libFuzzer target for the particle tables, the step and the drawing. The
// input is a program: each operation is one byte, followed by the bytes of
// its arguments. Numbers are hostile on purpose: an argument byte picks
// NaN, an infinity, a huge value, an integer limit, or the next four bytes
// taken as they are. Types, systems and emitters are named by small indices
// so that operations meet the things made before them. Drawing goes into
// the vertex batch, whose flushes reach a GL table of silent stand-ins.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "gfx/gl_api.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "particles/particles.h"
#include "runtime/runtime.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;

// GL entry points that do nothing and answer zero.
template <typename R>
R Zero() {
    return R();
}
#define ZV_GL(ret, name, params, args)                          \
    ret Silent_##name params {                                  \
        if constexpr (!std::is_void_v<ret>) return Zero<ret>(); \
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "gfx/gl_functions.inc"
#pragma GCC diagnostic pop
#undef ZV_GL

void InstallSilentGL() {
#define ZV_GL(ret, name, params, args) zvgl.name = Silent_##name;
#include "gfx/gl_functions.inc"
#undef ZV_GL
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(Byte()) << (8 * i);
        return w;
    }
    double Number() {
        const uint8_t pick = Byte();
        switch (pick % 16) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return INFINITY;
            case 2: return -INFINITY;
            case 3: return 1e30;
            case 4: return -1e30;
            case 5: return 2147483647.0;
            case 6: return -2147483648.0;
            case 7: return 2e9;
            case 8: return -1;
            case 9: return 0;
            case 10: return pick >> 4;  // small counts and indices
            default: {
                const uint32_t w = Word();
                float f;
                std::memcpy(&f, &w, sizeof f);
                return f;
            }
        }
    }
    float F() { return static_cast<float>(Number()); }
    int32_t I() {
        const double d = Number();
        if (!(d == d)) return 0;
        if (d >= 2147483647.0) return INT32_MAX;
        if (d <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(d);
    }
    // A count that keeps each input quick: up to a few thousand, or negative.
    int32_t Count() {
        const int32_t n = I();
        return n > 3000 ? n % 3000 : n;
    }
    int32_t Index() { return static_cast<int32_t>(Byte() % 6) - 1; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Run(Reader& r) {
    int operations = 0;
    while (r.More() && ++operations < 400) {
        const uint8_t op = r.Byte();
        switch (op % 40) {
            case 0: ParticleType_Create(); break;
            case 1: ParticleType_Destroy(r.Index()); break;
            case 2: ParticleType_Clear(r.Index()); break;
            case 3: ParticleType_Shape(r.Index(), r.I()); break;
            case 4: ParticleType_Sprite(r.Index(), r.I(), r.Byte() & 1, r.Byte() & 1, r.Byte() & 1); break;
            case 5: ParticleType_Size(r.Index(), r.F(), r.F(), r.F(), r.F()); break;
            case 6: ParticleType_Scale(r.Index(), r.F(), r.F()); break;
            case 7: ParticleType_Life(r.Index(), r.I(), r.I()); break;
            case 8: ParticleType_Step(r.Index(), r.I(), r.Index()); break;
            case 9: ParticleType_Death(r.Index(), r.I(), r.Index()); break;
            case 10: ParticleType_Speed(r.Index(), r.F(), r.F(), r.F(), r.F()); break;
            case 11: ParticleType_Direction(r.Index(), r.F(), r.F(), r.F(), r.F()); break;
            case 12: ParticleType_Orientation(r.Index(), r.F(), r.F(), r.F(), r.F(), r.Byte() & 1); break;
            case 13: ParticleType_Gravity(r.Index(), r.F(), r.F()); break;
            case 14: ParticleType_Color2(r.Index(), r.I(), r.I()); break;
            case 15: ParticleType_Color3(r.Index(), r.I(), r.I(), r.I()); break;
            case 16: ParticleType_ColorRGB(r.Index(), r.I(), r.I(), r.I(), r.I(), r.I(), r.I()); break;
            case 17: ParticleType_ColorHSV(r.Index(), r.I(), r.I(), r.I(), r.I(), r.I(), r.I()); break;
            case 18: ParticleType_ColorMix(r.Index(), r.I(), r.I()); break;
            case 19: ParticleType_Alpha3(r.Index(), r.F(), r.F(), r.F()); break;
            case 20: ParticleType_Blend(r.Index(), r.Byte() & 1); break;
            case 21:
                if (ParticleSystem_Count() < 4) ParticleSystem_Create(-1, r.Byte() & 1);
                break;
            case 22: ParticleSystem_Destroy(r.Index()); break;
            case 23: ParticleSystem_Clear(r.Index()); break;
            case 24: ParticleSystem_Depth(r.Index(), r.F()); break;
            case 25: ParticleSystem_Position(r.Index(), r.F(), r.F()); break;
            case 26: ParticleSystem_DrawOrder(r.Index(), r.Byte() & 1); break;
            case 27: ParticleSystem_Particles_Create(r.Index(), r.Index(), r.Count(), r.F(), r.F()); break;
            case 28: ParticleSystem_Particles_CreateColour(r.Index(), r.Index(), r.I(), r.Count(), r.F(), r.F()); break;
            case 29: ParticleSystem_ClearParticles(r.Index()); break;
            case 30: ParticleEmitter_Create(r.Index()); break;
            case 31: ParticleEmitter_Destroy(r.Index(), r.Index()); break;
            case 32: ParticleEmitter_Region(r.Index(), r.Index(), r.F(), r.F(), r.F(), r.F(), r.I(), r.I()); break;
            case 33: ParticleEmitter_Burst(r.Index(), r.Index(), r.Index(), r.Count()); break;
            case 34: ParticleEmitter_Stream(r.Index(), r.Index(), r.Index(), r.Count()); break;
            case 35: ParticleSystem_Update(r.Index()); break;
            case 36: ParticleSystem_UpdateAll(); break;
            case 37: ParticleSystem_Draw(r.Index()); break;
            case 38: ParticleSystem_DrawRange(r.Index(), r.I(), r.I(), r.I()); break;
            default: {
                const float depth = ParticleSystem_MaxDrawDepth();
                ParticleSystem_DrawAtDepth(depth);
                ParticleSystem_NextDrawDepth(depth);
                Effect_Create(r.Byte() & 1, r.I(), r.I(), r.I(), r.F(), r.F());
                break;
            }
        }
    }
    ParticleSystem_UpdateAll();
    for (int32_t s = 0; s < 4; ++s) ParticleSystem_Draw(s);
    Graphics_FlushBatch();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    Run_Headless = true;
    InstallSilentGL();
    RenderState_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14)) return 0;
    Game_LayerEra = false;
    Random_SetSeed(static_cast<int32_t>(size));
    Particle_InitTables();
    Reader r(data, size);
    Run(r);
    Particle_InitTables();
    Graphics_ResetBatch();
    return 0;
}

// libFuzzer target for the particle tables, the step and the drawing. The
// input is a program: each operation is one byte, followed by the bytes of
// its arguments. Numbers are hostile on purpose: an argument byte picks
// NaN, an infinity, a huge value, an integer limit, or the next four bytes
// taken as they are. Types, systems and emitters are named by small indices
// so that operations meet the things made before them. Drawing goes into
// the vertex batch, whose flushes reach a GL table of silent stand-ins.
#include <algorithm>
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

// The work one input may do. Particles made during a step are stepped in the
// same pass, so a chain of types that spawn each other fills a system (a
// million particles) in one step, and a type that spawns its own kind
// reports an error for each particle, which under the sanitizers costs tens
// of microseconds apiece. An input's spawn counts stay between -2 and 2, a
// type spawns only a type made after it, an input holds at most
// kMaxParticles made directly, and its updates and draws visit at most
// kStepBudget particles in all (the ones after that are skipped).
constexpr int32_t kMaxParticles = 2000;
constexpr int64_t kStepBudget = 400000;

int32_t LiveParticles() {
    int32_t total = 0;
    for (int32_t s = 0; s < 8; ++s) total += std::max<int32_t>(0, ParticleSystem_ParticleCount(s));
    return total;
}

bool MayCreate() { return LiveParticles() < kMaxParticles; }

// The spawn settings of a type (its step or its death spawns) as bounded above.
void SetSpawn(void (*set)(int32_t, int32_t, int32_t), int32_t type, int32_t number, int32_t spawned) {
    set(type, spawned > type ? std::clamp(number, -2, 2) : 0, spawned);
}

bool MayStep(int64_t* budget) {
    const int32_t visits = LiveParticles();
    if (visits > *budget) return false;
    *budget -= visits;
    return true;
}

void Run(Reader& r) {
    int64_t budget = kStepBudget;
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
            case 8: {
                const int32_t type = r.Index(), number = r.I(), spawned = r.Index();
                SetSpawn(&ParticleType_Step, type, number, spawned);
                break;
            }
            case 9: {
                const int32_t type = r.Index(), number = r.I(), spawned = r.Index();
                SetSpawn(&ParticleType_Death, type, number, spawned);
                break;
            }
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
            case 27: {
                const int32_t system = r.Index(), type = r.Index(), count = r.Count();
                const float x = r.F(), y = r.F();
                if (MayCreate()) ParticleSystem_Particles_Create(system, type, count, x, y);
                break;
            }
            case 28: {
                const int32_t system = r.Index(), type = r.Index(), colour = r.I(), count = r.Count();
                const float x = r.F(), y = r.F();
                if (MayCreate()) ParticleSystem_Particles_CreateColour(system, type, colour, count, x, y);
                break;
            }
            case 29: ParticleSystem_ClearParticles(r.Index()); break;
            case 30: ParticleEmitter_Create(r.Index()); break;
            case 31: ParticleEmitter_Destroy(r.Index(), r.Index()); break;
            case 32: ParticleEmitter_Region(r.Index(), r.Index(), r.F(), r.F(), r.F(), r.F(), r.I(), r.I()); break;
            case 33: {
                const int32_t system = r.Index(), emitter = r.Index(), type = r.Index(), count = r.Count();
                if (MayCreate()) ParticleEmitter_Burst(system, emitter, type, count);
                break;
            }
            case 34: ParticleEmitter_Stream(r.Index(), r.Index(), r.Index(), r.Count()); break;
            case 35: {
                const int32_t system = r.Index();
                if (MayStep(&budget)) ParticleSystem_Update(system);
                break;
            }
            case 36:
                if (MayStep(&budget)) ParticleSystem_UpdateAll();
                break;
            case 37: {
                const int32_t system = r.Index();
                if (MayStep(&budget)) ParticleSystem_Draw(system);
                break;
            }
            case 38: {
                const int32_t system = r.Index(), a = r.I(), b = r.I(), c = r.I();
                if (MayStep(&budget)) ParticleSystem_DrawRange(system, a, b, c);
                break;
            }
            default: {
                const float depth = ParticleSystem_MaxDrawDepth();
                if (MayStep(&budget)) ParticleSystem_DrawAtDepth(depth);
                ParticleSystem_NextDrawDepth(depth);
                Effect_Create(r.Byte() & 1, r.I(), r.I(), r.I(), r.F(), r.F());
                break;
            }
        }
    }
    if (MayStep(&budget)) ParticleSystem_UpdateAll();
    if (MayStep(&budget))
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

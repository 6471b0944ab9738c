// The twelve built-in effects in three sizes, made in two shared systems
// (one behind the instances, one in front) from 35 ordinary types whose
// properties are written on every call. Speeds, size changes and lives are
// scaled by a rate factor so an effect looks the same above 30 steps a second.
#include <cmath>

#include "foundation/random.h"
#include "foundation/timing.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

namespace {

// Spawns ready-made effects: Effect_Create makes sure the two systems and the types exist, picks
// the system, size index and rate factor, and hands over to one builder per family of effects. The
// builder rewrites the properties of its type or types and then creates the particles. The system
// indices and g_types persist between calls; the systems are checked again on each call, but the
// types only through g_typesMade, so a reset of the type table must be followed by
// Effect_ForgetTypes before the next effect.
int32_t g_below = -1;
int32_t g_above = -1;
// While this is true, g_types is taken to hold valid indices without looking at the type table.
bool g_typesMade = false;

// The types in creation order.
enum EffectType {
    // Each size takes two neighbouring slots, main at the even offset and puff at the odd one, so
    // medium uses 2 and 3.
    kExplosion = 0,  // six: small main, small puff, medium main, ...
    kRing = 6,
    kEllipse = 9,
    kFirework = 12,  // only the second is used, for every size
    kSmoke = 15,
    kSmokeUp = 18,
    kStar = 21,
    kSpark = 24,
    kFlare = 27,
    kCloud = 30,
    kRain = 33,
    kSnow = 34,
    // Sizes g_types and bounds the creation loop, so a new group of types must move it up.
    kTypeCount = 35,
};
int32_t g_types[kTypeCount];

// Size 0 small, 2 large, anything else medium.
int SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// A life of k steps at the rate factor: k / f rounded to nearest.
int32_t Life(float k, float f) { return Particle_TruncInt(std::lrint(k / f)); }

// The colour goes with the particles instead of into the type, so effects sharing a type can have
// different colours.
void Create(int32_t system, int32_t type, int32_t colour, int32_t n, float x, float y) {
    ParticleSystem_Particles_CreateColour(system, type, colour, n, x, y);
}

}  // namespace

// The old indices stay in g_types but are not used again, because EnsureSystems refills all the
// slots before a builder reads them.
void Effect_ForgetTypes() { g_typesMade = false; }

// This and Effect_AboveSystem give -1 until the first effect has been requested.
int32_t Effect_BelowSystem() { return g_below; }
int32_t Effect_AboveSystem() { return g_above; }

// The factor is above 0 and at most 1, so dividing a life by it is always defined. It drops below
// 1 only when both the intended speed and the measured rate exceed 30.
float Effect_RateFactor() {
    const int32_t speed =
        Game_LayerEra ? Particle_TruncInt(Game_FrameTimer.GetFPS()) : Room_Speed(Room_Current());
    const int32_t fps = Run_Fps;
    if (speed > 30 && fps > 30) {
        // Within a fifth of the measured rate the intended speed counts, which keeps small dips
        // from changing the effect: 60 against 55 gives 30/60 = 0.5. At 60 against 40 the ratio is
        // 1.5, so the measured rate is used: 30/40 = 0.75.
        if (static_cast<float>(speed) / static_cast<float>(fps) < 1.2f) return 30.0f / static_cast<float>(speed);
        return 30.0f / static_cast<float>(fps);
    }
    return 1.0f;
}

namespace {

void EnsureSystems() {
    // Checked on each call because a system may have been destroyed since the last effect; only
    // the missing one is made again.
    if (!ParticleSystem_Exists(g_below)) {
        g_below = ParticleSystem_Create(-1, true);
        // Rooms without layers draw from the highest depth down, so a large depth puts this system
        // at the back and the negative one below puts the other in front.
        ParticleSystem_Depth(g_below, Game_LayerEra ? 50.0f : 100000.0f);
    }
    if (!ParticleSystem_Exists(g_above)) {
        g_above = ParticleSystem_Create(-1, true);
        ParticleSystem_Depth(g_above, Game_LayerEra ? -15000.0f : -100000.0f);
    }
    if (!g_typesMade) {
        for (int32_t i = 0; i < kTypeCount; ++i) g_types[i] = ParticleType_Create();
        g_typesMade = true;
    }
}

// Twenty coloured particles fly out in all directions around a single puff of colour 0, which is
// given no speed here and grows twice as fast.
void Explosion(int32_t system, int s, int32_t colour, float x, float y, float f) {
    static const float kSize[3] = {0.1f, 0.3f, 0.4f};
    static const float kMainGrow[3] = {0.05f, 0.1f, 0.2f};
    static const float kPuffGrow[3] = {0.1f, 0.2f, 0.4f};
    static const float kSpeed[3] = {2.0f, 4.0f, 7.0f};
    static const float kSlow[3] = {-0.1f, -0.18f, -0.2f};
    static const float kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
    const int32_t main = g_types[kExplosion + 2 * s], puff = g_types[kExplosion + 2 * s + 1];
    ParticleType_Shape(main, 10);
    ParticleType_Size(main, kSize[s], kSize[s], kMainGrow[s] * f, 0.0f);
    ParticleType_Orientation(main, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Direction(main, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_Speed(main, kSpeed[s] * f, kSpeed[s] * f, kSlow[s] * f, 0.0f);
    ParticleType_Alpha2(main, 0.6f, 0.0f);
    ParticleType_Life(main, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
    ParticleType_Shape(puff, 10);
    ParticleType_Size(puff, kSize[s], kSize[s], kPuffGrow[s] * f, 0.0f);
    ParticleType_Orientation(puff, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Alpha2(puff, 0.8f, 0.0f);
    // Both ends are the longest main life, so the puff lasts at least as long as the particles
    // around it.
    ParticleType_Life(puff, Life(kLifeMax[s], f), Life(kLifeMax[s], f));
    Create(system, main, colour, 20, x, y);
    Create(system, puff, 0, 1, x, y);
}

void Ring(int32_t system, int32_t kind, int s, int32_t colour, float x, float y, float f) {
    static const float kRingGrow[3] = {0.15f, 0.25f, 0.4f};
    static const float kEllipseGrow[3] = {0.2f, 0.35f, 0.6f};
    static const float kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
    const bool ellipse = kind == 2;
    const int32_t t = g_types[(ellipse ? kEllipse : kRing) + s];
    ParticleType_Shape(t, 6);
    ParticleType_Size(t, 0.0f, 0.0f, (ellipse ? kEllipseGrow[s] : kRingGrow[s]) * f, 0.0f);
    // Rings and ellipses have separate types, so this flattening to half height does not leak into
    // the rings.
    if (ellipse) ParticleType_Scale(t, 1.0f, 0.5f);
    ParticleType_Alpha2(t, 1.0f, 0.0f);
    ParticleType_Life(t, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
    Create(system, t, colour, 1, x, y);
}

void Firework(int32_t system, int s, int32_t colour, float x, float y, float f) {
    static const float kSpeedMax[3] = {3.0f, 6.0f, 8.0f};
    static const float kGravity[3] = {0.1f, 0.15f, 0.17f};
    static const float kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40};
    static const int32_t kCount[3] = {75, 150, 250};
    const int32_t t = g_types[kFirework + 1];
    ParticleType_Shape(t, 8);
    ParticleType_Size(t, 0.1f, 0.2f, 0.0f, 0.0f);
    ParticleType_Speed(t, 0.5f * f, kSpeedMax[s] * f, 0.0f, 0.0f);
    ParticleType_Direction(t, 0.0f, 360.0f, 0.0f, 0.0f);
    // Direction 270 is the opposite of the 90 that rising smoke moves in, so the sparks are pulled
    // down.
    ParticleType_Gravity(t, kGravity[s] * f, 270.0f);
    ParticleType_Alpha2(t, 1.0f, 0.4f);
    ParticleType_Life(t, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
    Create(system, t, colour, kCount[s], x, y);
}

void Smoke(int32_t system, bool rising, int s, int32_t colour, float x, float y, float f) {
    static const float kSizeMin[3] = {0.2f, 0.4f, 0.4f}, kSizeMax[3] = {0.4f, 0.7f, 1.0f};
    static const float kSpeedMin[3] = {3.0f, 5.0f, 6.0f}, kSpeedMax[3] = {4.0f, 6.0f, 7.0f};
    static const float kLife[3] = {25, 30, 50};
    static const int32_t kCount[3] = {6, 11, 16};
    static const int32_t kSpread[3] = {5, 15, 30};
    const int32_t t = g_types[(rising ? kSmokeUp : kSmoke) + s];
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kSizeMin[s], kSizeMax[s], -0.01f * f, 0.0f);
    if (rising) {
        ParticleType_Speed(t, kSpeedMin[s] * f, kSpeedMax[s] * f, 0.0f, 0.0f);
        ParticleType_Direction(t, 90.0f, 90.0f, 0.0f, 0.0f);
    }
    ParticleType_Alpha2(t, 0.4f, 0.0f);
    ParticleType_Life(t, Life(kLife[s], f), Life(kLife[s], f));
    const int32_t h = kSpread[s];
    // The particles are created one at a time because each needs its own position.
    for (int32_t i = 0; i < kCount[s]; ++i) {
        // Shifts the start by the spread and adds a draw: for small smoke at x 100 that is 95 plus
        // Random_Int(10). The x draw comes before the y draw, and swapping them would change the
        // picture a given seed produces.
        const float px = x - static_cast<float>(h) + static_cast<float>(Random_Int(2 * h));
        const float py = y - static_cast<float>(h) + static_cast<float>(Random_Int(2 * h));
        Create(system, t, colour, 1, px, py);
    }
}

void Sparkle(int32_t system, int32_t kind, int s, int32_t colour, float x, float y, float f) {
    static const float kStarMin[3] = {0.4f, 0.75f, 1.2f}, kStarMax[3] = {0.3f, 0.75f, 1.2f};
    static const float kShrink[3] = {-0.02f, -0.03f, -0.04f};
    static const float kLife[3] = {20, 25, 30};
    int32_t t;
    // Sparks and flares keep this value, so their smallest and largest size are equal; only stars
    // take their own maximum.
    float sizeMax = kStarMin[s];
    if (kind == 6) {
        t = g_types[kStar + s];
        ParticleType_Shape(t, 4);
        sizeMax = kStarMax[s];
    } else if (kind == 7) {
        t = g_types[kSpark + s];
        ParticleType_Shape(t, 9);
    } else {
        t = g_types[kFlare + s];
        ParticleType_Shape(t, 8);
    }
    ParticleType_Size(t, kStarMin[s], sizeMax, kShrink[s] * f, 0.0f);
    ParticleType_Orientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Life(t, Life(kLife[s], f), Life(kLife[s], f));
    Create(system, t, colour, 1, x, y);
}

void Cloud(int32_t system, int s, int32_t colour, float x, float y, float f) {
    static const float kSize[3] = {2.0f, 4.0f, 8.0f};
    const int32_t t = g_types[kCloud + s];
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kSize[s], kSize[s], 0.0f, 0.0f);
    ParticleType_Scale(t, 1.0f, 0.5f);
    ParticleType_Alpha3(t, 0.0f, 0.3f, 0.0f);
    ParticleType_Life(t, Life(100, f), Life(100, f));
    Create(system, t, colour, 1, x, y);
}

void Weather(int32_t system, bool snow, int s, int32_t colour, float f) {
    static const int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
    const float width = static_cast<float>(Room_CurrentWidth());
    const float height = static_cast<float>(Room_CurrentHeight());
    const int32_t t = g_types[snow ? kSnow : kRain];
    if (snow) {
        ParticleType_Shape(t, 13);
        ParticleType_Size(t, 0.1f, 0.25f, 0.0f, 0.0f);
        ParticleType_Orientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
        ParticleType_Speed(t, 2.5f * f, 3.0f * f, 0.0f, 0.0f);
        ParticleType_Direction(t, 240.0f, 300.0f, 0.0f, 20.0f);
        ParticleType_Alpha1(t, 0.6f);
        // The life follows the room height so that flakes last for the whole fall: at height 480
        // and factor 1 it is 240 steps, or 600 to 720 pixels of travel at speeds 2.5 to 3.
        const int32_t life = Particle_TruncInt(std::lrint(height * 0.5f / f));
        ParticleType_Life(t, life, life);
    } else {
        ParticleType_Shape(t, 3);
        ParticleType_Size(t, 0.2f, 0.3f, 0.0f, 0.0f);
        // The relative flag makes the drawing add the flight direction to the angle, which lines
        // the streaks up with their fall.
        ParticleType_Orientation(t, 0.0f, 0.0f, 0.0f, 0.0f, true);
        ParticleType_Speed(t, 7.0f * f, 7.0f * f, 0.0f, 0.0f);
        ParticleType_Direction(t, 260.0f, 260.0f, 0.0f, 0.0f);
        ParticleType_Alpha1(t, 0.4f);
        // Rain is faster and needs fewer steps: height 480 at factor 1 gives 96 steps, 672 pixels
        // at speed 7.
        const int32_t life = Particle_TruncInt(std::lrint(height * 0.2f / f));
        ParticleType_Life(t, life, life);
    }
    const int32_t n = snow ? kSnowCount[s] : kRainCount[s];
    for (int32_t i = 0; i < n; ++i) {
        // Spreads over 1.2 room widths: in a room 640 wide, rain starts from 0 to 768 and snow
        // from -60 to 708. The surplus on the right covers rain that leans left at 260 degrees.
        float px = width * static_cast<float>(Random_Real(1.0)) * 1.2f;
        if (snow) px -= 60.0f;
        // Starts 10 to 30 pixels above the room, so drops do not pop up in view.
        const float py = static_cast<float>(Random_Real(20.0)) - 30.0f;
        Create(system, t, colour, 1, px, py);
    }
}

}  // namespace

void Effect_Create(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y) {
    // Runs before the kind is checked, so even an unknown kind leaves the systems and types in
    // place.
    EnsureSystems();
    if (kind < 0 || kind > 11) return;
    const int32_t system = below ? g_below : g_above;
    const int s = SizeIndex(size);
    const float f = Effect_RateFactor();
    switch (kind) {
        case 0: Explosion(system, s, colour, x, y, f); break;
        case 1:
        case 2: Ring(system, kind, s, colour, x, y, f); break;
        case 3: Firework(system, s, colour, x, y, f); break;
        case 4:
        case 5: Smoke(system, kind == 5, s, colour, x, y, f); break;
        case 6:
        case 7:
        case 8: Sparkle(system, kind, s, colour, x, y, f); break;
        case 9: Cloud(system, s, colour, x, y, f); break;
        // Only kinds 10 and 11 get here, since the range check has already returned for the rest.
        // The position is not passed on because weather covers the room.
        default: Weather(system, kind == 11, s, colour, f); break;
    }
}

void Effect_Clear() {
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}

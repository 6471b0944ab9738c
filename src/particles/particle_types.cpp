// Particle types: the table (lowest empty slot first, else one more slot),
// the defaults and the setters, the shaped random draw of the emitters, and
// a new particle's start from its type. Setters store what they are given:
// a minimum above its maximum simply yields the minimum when drawn.
#include <cmath>
#include <cstring>

#include "foundation/colour.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"

// Keeps the particle types in a table of pointers indexed by type number, with null for a free
// slot, and turns a type's ranges into the starting values of a particle. Setters look the type up
// by number and do nothing when it does not exist. Particles store only the type number, so a
// changed setting also reaches living particles wherever the step reads the type. Particle_Init
// draws the start values once, and Particle_ComputeColour serves both that start and the later
// steps, choosing between them by the particle's age.
ParticleType** Particle_Types = nullptr;
int32_t Particle_TypeSlots = 0;

namespace {

// Every field but colours 4 to 6 and the additive flag, which the zero fill
// of a new record sets and a clear keeps.
void SetDefaults(ParticleType* t) {
    t->sprite = -1;
    t->animate = true;
    t->stretch = false;
    t->randomFrame = false;
    t->shape = 0;
    t->sizeMin = t->sizeMax = 1.0f;
    t->sizeIncrease = t->sizeWiggle = 0.0f;
    t->xScale = t->yScale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->deathType = t->deathNumber = 0;
    t->stepType = t->stepNumber = 0;
    t->speedMin = t->speedMax = t->speedIncrease = t->speedWiggle = 0.0f;
    t->directionMin = t->directionMax = t->directionIncrease = t->directionWiggle = 0.0f;
    t->gravityAmount = 0.0f;
    // In degrees, with y growing downwards: 270 pulls down, as the step subtracts amount x
    // sin(270), which is -amount. It has no effect while the amount is 0.
    t->gravityDirection = 270.0f;
    t->orientationMin = t->orientationMax = t->orientationIncrease = t->orientationWiggle = 0.0f;
    t->orientationRelative = false;
    t->colourMode = 0;
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

// min + (max - min) x a uniform draw when the span is positive, else min
// (no draw is made then).
float RangeDraw(double min, double max) {
    const double span = max - min;
    // Written as a negation so that a NaN span also gives min. With 2 to 4 and a draw of 0.25 the
    // result is 2.5.
    if (!(span > 0.0)) return static_cast<float>(min);
    return static_cast<float>(min + span * Random_Real(1.0));
}

}  // namespace

int32_t ParticleType_Create() {
    int32_t index = 0;
    while (index < Particle_TypeSlots && Particle_Types[index]) ++index;
    if (index == Particle_TypeSlots) {
        void* grown = ZV_REALLOC(Particle_Types, sizeof(ParticleType*) * static_cast<size_t>(index + 1));
        if (!grown) return -1;
        Particle_Types = static_cast<ParticleType**>(grown);
        // Keeps the slot readable as free if the record below cannot be allocated; the next
        // creation then reuses it.
        Particle_Types[index] = nullptr;
        Particle_TypeSlots = index + 1;
    }
    auto* t = static_cast<ParticleType*>(ZV_ALLOC(sizeof(ParticleType), true));
    if (!t) return -1;
    SetDefaults(t);
    Particle_Types[index] = t;
    return index;
}

// Living particles of the type keep its number: they stop moving but still age and die. If a new
// type takes the number first, they follow that one.
void ParticleType_Destroy(int32_t type) {
    ParticleType* t = Particle_GetType(type);
    if (!t) return;
    ZV_FREE(t);
    Particle_Types[type] = nullptr;
}

bool ParticleType_Exists(int32_t type) { return Particle_GetType(type) != nullptr; }

void ParticleType_Clear(int32_t type) {
    // The record and its number stay, so living particles of this type go on with the defaults.
    if (ParticleType* t = Particle_GetType(type)) SetDefaults(t);
}

void ParticleType_DestroyAll() {
    for (int32_t i = 0; i < Particle_TypeSlots; ++i) ZV_FREE(Particle_Types[i]);
    ZV_FREE(Particle_Types);
    Particle_Types = nullptr;
    Particle_TypeSlots = 0;
    // Numbering starts again from 0 after this, so a type number remembered from before could come
    // to mean a different type.
    Effect_ForgetTypes();
}

int32_t ParticleType_Count() {
    int32_t n = 0;
    for (int32_t i = 0; i < Particle_TypeSlots; ++i) n += Particle_Types[i] != nullptr;
    return n;
}

int ParticleType_CountUsed() { return ParticleType_Count(); }

void ParticleType_Shape(int32_t type, int32_t shape) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->shape = shape;
        // Choosing a shape drops the sprite, while choosing a sprite leaves the stored shape
        // alone.
        t->sprite = -1;
    }
}

void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomFrame) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->randomFrame = randomFrame;
    }
}

// The increase is added at every step, and the step stops the size at 0.
void ParticleType_Size(int32_t type, float min, float max, float increase, float wiggle) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->sizeMin = min;
        t->sizeMax = max;
        t->sizeIncrease = increase;
        t->sizeWiggle = wiggle;
    }
}

void ParticleType_Scale(int32_t type, float x, float y) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->xScale = x;
        t->yScale = y;
    }
}

// Counted in steps. The draw is made in floating point and then cut to a whole number: 10 to 20
// with a draw of 0.55 gives 15.5, so 15.
void ParticleType_Life(int32_t type, int32_t min, int32_t max) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

// A negative number means one particle with a chance of 1 in -number at each step. The step
// refuses a stepType equal to the particle's own type and reports an error.
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->stepNumber = number;
        t->stepType = stepType;
    }
}

// Takes numbers as ParticleType_Step does, but here a type may name itself.
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->deathNumber = number;
        t->deathType = deathType;
    }
}

// The increase changes the stored speed, which the step keeps from falling below 0. The wiggle
// affects only the distance moved in that step and is not stored.
void ParticleType_Speed(int32_t type, float min, float max, float increase, float wiggle) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->speedMin = min;
        t->speedMax = max;
        t->speedIncrease = increase;
        t->speedWiggle = wiggle;
    }
}

// Degrees, counterclockwise on screen: the step subtracts the sine from y, so 90 moves up.
void ParticleType_Direction(int32_t type, float min, float max, float increase, float wiggle) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->directionMin = min;
        t->directionMax = max;
        t->directionIncrease = increase;
        t->directionWiggle = wiggle;
    }
}

void ParticleType_Orientation(int32_t type, float min, float max, float increase, float wiggle, bool relative) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->orientationMin = min;
        t->orientationMax = max;
        t->orientationIncrease = increase;
        t->orientationWiggle = wiggle;
        t->orientationRelative = relative;
    }
}

// With an amount other than 0, the step adds this pull to the velocity and rewrites the particle's
// speed and direction from the sum.
void ParticleType_Gravity(int32_t type, float amount, float direction) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

namespace {

void SetColours(int32_t type, int32_t mode, int32_t n, const int32_t* colours) {
    ParticleType* t = Particle_GetType(type);
    if (!t) return;
    t->colourMode = mode;
    // Entries past n keep their old values, so what an entry means depends on the mode: a colour
    // in modes 0, 1, 2 and 5, a bound of a range in 3 and 4.
    for (int32_t i = 0; i < n; ++i) t->colour[i] = colours[i];
}

}  // namespace

void ParticleType_Color1(int32_t type, int32_t colour) { SetColours(type, 0, 1, &colour); }

// Fades from colour1 at birth to colour2 at the end of life; ParticleType_ColorMix instead picks
// one blend at birth and keeps it.
void ParticleType_Color2(int32_t type, int32_t colour1, int32_t colour2) {
    const int32_t c[2] = {colour1, colour2};
    SetColours(type, 1, 2, c);
}

// The middle colour is reached at half of the particle's life.
void ParticleType_Color3(int32_t type, int32_t colour1, int32_t colour2, int32_t colour3) {
    const int32_t c[3] = {colour1, colour2, colour3};
    SetColours(type, 2, 3, c);
}

void ParticleType_ColorRGB(int32_t type, int32_t redMin, int32_t redMax, int32_t greenMin, int32_t greenMax,
                           int32_t blueMin, int32_t blueMax) {
    const int32_t c[6] = {redMin, redMax, greenMin, greenMax, blueMin, blueMax};
    SetColours(type, 3, 6, c);
}

// The drawn components are limited to 0 to 255, whereas ParticleType_ColorRGB values wrap to a
// byte.
void ParticleType_ColorHSV(int32_t type, int32_t hueMin, int32_t hueMax, int32_t satMin, int32_t satMax,
                           int32_t valMin, int32_t valMax) {
    const int32_t c[6] = {hueMin, hueMax, satMin, satMax, valMin, valMax};
    SetColours(type, 4, 6, c);
}

void ParticleType_ColorMix(int32_t type, int32_t colour1, int32_t colour2) {
    const int32_t c[2] = {colour1, colour2};
    SetColours(type, 5, 2, c);
}

void ParticleType_Alpha1(int32_t type, float alpha) {
    if (ParticleType* t = Particle_GetType(type)) t->alpha1 = t->alpha2 = t->alpha3 = alpha;
}

void ParticleType_Alpha2(int32_t type, float start, float end) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->alpha1 = start;
        // The midpoint makes the step's two-part fade one straight line: from 1 to 0 this is 0.5,
        // and a quarter through life the alpha is 0.75.
        t->alpha2 = (start + end) * 0.5f;
        t->alpha3 = end;
    }
}

void ParticleType_Alpha3(int32_t type, float start, float middle, float end) {
    if (ParticleType* t = Particle_GetType(type)) {
        t->alpha1 = start;
        t->alpha2 = middle;
        t->alpha3 = end;
    }
}

void ParticleType_Blend(int32_t type, bool additive) {
    if (ParticleType* t = Particle_GetType(type)) t->additive = additive;
}

float Particle_Random(int32_t distribution, float low, float high) {
    const double span = static_cast<double>(high) - low;
    if (!(span > 0.0)) return low;
    // Distributions other than 1 and 2 are uniform and take one draw; the others take a varying
    // number.
    if (distribution != 1 && distribution != 2) return static_cast<float>(low + span * Random_Real(1.0));
    // A normal density on [-3, 3) by rejection.
    float x;
    do {
        // A candidate x is kept with probability exp(-x*x/2), about 0.14 at x = 2. Each try takes
        // two draws.
        x = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
    } while (!(std::exp(-0.5 * x * x) > Random_Real(1.0)));
    double factor;
    if (distribution == 1) {
        // Maps -3 to 0, 0 to 0.5 and 3 to 1, so values gather in the middle of the range.
        factor = (x + 3.0) / 6.0;
    } else {
        // The bell folded: values gather at both ends of the range.
        factor = x < 0.0f ? (x + 6.0) / 6.0 : x / 6.0;
    }
    return static_cast<float>(low + span * factor);
}

void Particle_Init(int32_t type, Particle* p, float x, float y) {
    const ParticleType* t = Particle_GetType(type);
    if (!t) return;
    // The order of the draws is part of the behaviour: a seeded generator
    // gives the same particles.
    p->alive = true;
    p->type = type;
    // The previous position starts equal to the current one, so a new particle has no movement
    // behind it.
    p->x = p->previousX = x;
    p->y = p->previousY = y;
    p->speed = RangeDraw(t->speedMin, t->speedMax);
    p->direction = RangeDraw(t->directionMin, t->directionMax);
    p->angle = RangeDraw(t->orientationMin, t->orientationMax);
    p->life = Particle_TruncInt(RangeDraw(static_cast<float>(t->lifeMin), static_cast<float>(t->lifeMax)));
    p->age = 0;
    // Needs the type, life and age set above: age 0 selects the starting colour. Modes 3 to 5 draw
    // random numbers here, between the life and the size.
    Particle_ComputeColour(p);
    p->alpha = t->alpha1;
    p->size = RangeDraw(t->sizeMin, t->sizeMax);
    // The draw is made only for random frames, so this flag shifts the random numbers that follow.
    p->frameOffset = t->randomFrame ? Random_Int(10000) : 0;
    // Sets particles of the same age at different points of their wiggle; the step adds multiples
    // of it to the age before taking the remainder.
    p->wigglePhase = Random_Int(100000);
}

void Particle_ComputeColour(Particle* p) {
    const ParticleType* t = Particle_GetType(p->type);
    if (!t) return;
    const int32_t* c = t->colour;
    // Past birth only the fading modes 1 and 2 change the colour. Testing life also keeps the
    // divisions below from dividing by 0.
    if (p->age > 0 && p->life > 0) {
        if (t->colourMode == 1) {
            const float a = static_cast<float>(p->age) / static_cast<float>(p->life);
            p->colour = static_cast<int32_t>(Colour_Merge(c[0], c[1], a < 1.0f ? a : 1.0f));
        } else if (t->colourMode == 2) {
            // Runs from 0 to 2 over the life, with the middle colour at 1. For a life of 100, age
            // 25 is halfway from the first to the second colour and age 75 halfway from the second
            // to the third.
            float a = 2.0f * static_cast<float>(p->age) / static_cast<float>(p->life);
            if (a > 2.0f) a = 2.0f;
            p->colour = static_cast<int32_t>(a < 1.0f ? Colour_Merge(c[0], c[1], a) : Colour_Merge(c[1], c[2], a - 1.0f));
        }
        // The other modes keep their starting colour; going on to the switch would draw a new
        // random one at every step.
        return;
    }
    switch (t->colourMode) {
        case 0:
        case 1:
        case 2:
            p->colour = c[0];
            break;
        case 3: {
            const int32_t r = Particle_TruncInt(RangeDraw(static_cast<float>(c[0]), static_cast<float>(c[1])));
            const int32_t g = Particle_TruncInt(RangeDraw(static_cast<float>(c[2]), static_cast<float>(c[3])));
            const int32_t b = Particle_TruncInt(RangeDraw(static_cast<float>(c[4]), static_cast<float>(c[5])));
            // Red goes in the lowest byte: 255, 128, 0 gives 0x0080FF. Values outside a byte wrap,
            // so 256 becomes 0.
            p->colour = static_cast<int32_t>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
            break;
        }
        case 4: {
            float hsv[3];
            for (int i = 0; i < 3; ++i) {
                // Bounds lie in pairs: entries 0 and 1 for hue, 2 and 3 for saturation, 4 and 5
                // for value.
                int32_t v = Particle_TruncInt(RangeDraw(static_cast<float>(c[2 * i]), static_cast<float>(c[2 * i + 1])));
                hsv[i] = static_cast<float>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
            p->colour = static_cast<int32_t>(Colour_FromHSV(hsv[0], hsv[1], hsv[2]));
            break;
        }
        case 5:
            p->colour = static_cast<int32_t>(Colour_Merge(c[0], c[1], static_cast<float>(Random_Real(1.0))));
            break;
        default:
            break;
    }
}

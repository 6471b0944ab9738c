// Drawing particles: the 14 built-in shape textures and the embedded images
// that override them, one system's particles in its drawing order (shape
// quads straight into the vertex batch, sprites and overrides through their
// extended draws), and the depth queries of rooms without layers.
#include <cmath>

#include "assets/assets.h"
#include "gfx/builtin_images.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"

namespace {

// Draws live particles as sprites, override images or plain shape quads. ParticleSystem_Draw
// chooses the direction and ParticleSystem_DrawRange picks the picture for each particle, applies
// the wiggles and switches the blend mode. The shape textures are owned here, made by
// Part_CreateTextures and freed at shutdown, while the overrides are only borrowed. Without
// layers, a caller can start at ParticleSystem_MaxDrawDepth, draw that depth and step down with
// ParticleSystem_NextDrawDepth.
constexpr int kShapeCount = 14;
constexpr float kDegToRad = 0.017453292f;
// Both the starting value of the depth searches and their answer when no system qualifies.
constexpr float kNone = -1e9f;

// The position in this list is the shape number stored in a type, so it must keep the same order
// as the built-in images.
const char* const kShapeNames[kShapeCount] = {
    "pt_shape_pixel",  "pt_shape_disk",  "pt_shape_square",    "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",  "pt_shape_sphere",    "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

GLTexture* g_shapes[kShapeCount] = {};
TexturePageEntry* g_overrides[kShapeCount] = {};
// The mouse-pointer picture made beside the shapes.
GLTexture* g_pointer = nullptr;

void DrawShape(GLTexture* texture, float px, float py, float xs, float ys, float angle, int32_t colour,
               float alpha) {
    auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, texture, kLayoutTextured, 6));
    // When the batch gives no vertices, the particle is simply left out.
    if (!v) return;
    // Only the centre is cut to whole pixels, toward zero: 10.7 becomes 10 and -10.7 becomes -10.
    // The corner offsets keep their fractions.
    const float x0 = static_cast<float>(Particle_TruncInt(px));
    const float y0 = static_cast<float>(Particle_TruncInt(py));
    // At scale 1 the quad is 64 pixels wide around its centre; scale 0.5 puts the edges at -16 and
    // 16.
    const float l = -32.0f * xs, r = 32.0f * xs, t = -32.0f * ys, b = 32.0f * ys;
    float cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
    if (!(std::fabs(angle) < 0.0001f)) {
        const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
        for (int k = 0; k < 4; ++k) {
            const float x = cx[k], y = cy[k];
            // With y growing downward, these signs turn anticlockwise: at 90 degrees the point
            // (32, 0) moves to (0, -32), straight up.
            cx[k] = x * c + y * s;
            cy[k] = -x * s + y * c;
        }
    }
    const float z = Graphics_GetDepth();
    const float scaled = alpha * 255.0f;
    // Clamped before packing so it cannot spill out of its byte: 0.5 gives 127, and a negative or
    // NaN alpha gives 0.
    int32_t a = scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<int32_t>(scaled) : 0;
    const uint32_t packed = static_cast<uint32_t>(a) << 24 | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
    // Corners 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    // Two triangles share the diagonal from corner 0 to corner 2, so four corners fill the six
    // vertices allocated above.
    for (int k = 0; k < 6; ++k) {
        const int c = kOrder[k];
        v[k].u = kU[c];
        v[k].v = kV[c];
        v[k].colour = packed;
        v[k].x = x0 + cx[c];
        v[k].y = y0 + cy[c];
        v[k].z = z;
    }
}

bool Drawable(const ParticleSystem* s) { return s && s->automaticDraw; }

}  // namespace

void Part_CreateTextures() {
    // Built-in image numbers start at 1, hence i + 1. Filled slots are kept, so calling again does
    // not replace a live texture.
    for (int i = 0; i < kShapeCount; ++i)
        if (!g_shapes[i]) g_shapes[i] = BuiltinImages_CreateTexture(i + 1);
    if (!g_pointer) g_pointer = BuiltinImages_CreateTexture(kBuiltinImagePointer);
}

void ParticleDraw_FreeTextures() {
    for (int i = 0; i < kShapeCount; ++i) {
        if (g_shapes[i]) Texture_Destroy(g_shapes[i]);
        g_shapes[i] = nullptr;
    }
    if (g_pointer) Texture_Destroy(g_pointer);
    g_pointer = nullptr;
}

void ParticleDraw_ForgetOverrides() {
    for (int i = 0; i < kShapeCount; ++i) g_overrides[i] = nullptr;
}

void Particle_Shapes_FindSprites() {
    for (int i = 0; i < kShapeCount; ++i) {
        EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[i], true);
        // A null entry makes the drawing fall back to the built-in shape.
        g_overrides[i] = image ? image->pageEntry : nullptr;
    }
}

void ParticleSystem_DrawRange(int32_t system, int32_t first, int32_t end, int32_t step) {
    const ParticleSystem* s = Particle_GetSystem(system);
    // The end is exclusive, and only steps of 1 and -1 are accepted, so an index cannot jump over
    // it.
    if (!s || first == end || (step != 1 && step != -1)) return;
    // Only indices of live particles are drawn, whatever the caller asked.
    bool additive = false;
    for (int32_t i = first; i != end; i += step) {
        if (i < 0 || i >= s->count) break;
        const Particle& p = s->particles[i];
        // A particle without life ends the whole range, whereas a missing type skips just that one
        // particle.
        if (p.life < 1) break;
        const ParticleType* t = Particle_GetType(p.type);
        if (!t) continue;
        CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
        int64_t frame = 0;
        TexturePageEntry* entry = nullptr;
        GLTexture* texture = nullptr;
        if (sprite) {
            if (sprite->m_numFrames <= 0) break;
            frame = p.frameOffset;
            if (t->animate) {
                // Stretching spreads the frames over the life: age 15 of 60 with 8 frames adds 15
                // * 8 / 60 = 2. The product is formed in 64 bits so it cannot overflow.
                if (t->stretch)
                    frame += static_cast<int64_t>(p.age) * sprite->m_numFrames / (p.life > 0 ? p.life : 1);
                else
                    frame += p.age;
            }
        } else {
            if (t->shape < 0 || t->shape >= kShapeCount) break;
            entry = g_overrides[t->shape];
            texture = g_shapes[t->shape];
        }
        const int64_t age = p.age, phase = p.wigglePhase;
        // The wiggle repeats every 16 steps: a sum of 0 gives -1 times the amount and a sum of 8
        // gives +1. The phase keeps particles of the same age from pulsing together.
        const float size =
            p.size + t->sizeWiggle * Particle_Tri(static_cast<float>(Particle_Mod(age + phase, 16)) * 0.25f);
        float angle = p.angle;
        if (t->orientationRelative) angle += p.direction;
        angle += t->orientationWiggle * Particle_Tri(static_cast<float>(Particle_Mod(age + 2 * phase, 16)) * 0.25f);
        // The mode is switched only when it differs from the previous particle's, and normal
        // blending is restored after the loop however it ended.
        if (t->additive != additive) {
            additive = t->additive;
            Graphics_SetBlendMode(additive ? 1 : 0);
        }
        const float x = p.x + s->x, y = p.y + s->y;
        const float xs = t->xScale * size, ys = t->yScale * size;
        if (sprite) {
            sprite->DrawExt(static_cast<float>(frame), x, y, xs, ys, angle, static_cast<uint32_t>(p.colour), p.alpha);
        } else if (entry) {
            // This draw takes radians, unlike the sprite draw above, and 32, 32 is the centre of a
            // 64-pixel image.
            TexturePageEntry_DrawExt(entry, static_cast<uint32_t>(p.colour), 32.0f, 32.0f, x, y, xs, ys,
                                     angle * kDegToRad, p.alpha);
        } else {
            DrawShape(texture, x, y, xs, ys, angle, p.colour, p.alpha);
        }
    }
    Graphics_SetBlendMode(0);
}

void ParticleSystem_Draw(int32_t system) {
    const ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return;
    // Going backwards, the exclusive end is -1. An empty system then has first equal to end in
    // both directions, and nothing is drawn.
    if (s->oldToNew) ParticleSystem_DrawRange(system, 0, s->count, 1);
    else ParticleSystem_DrawRange(system, s->count - 1, -1, -1);
}

void ParticleSystem_DrawIfAutomatic(int32_t system) {
    if (Drawable(Particle_GetSystem(system))) ParticleSystem_Draw(system);
}

float ParticleSystem_MaxDrawDepth() {
    float best = kNone;
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) {
        const ParticleSystem* s = Particle_Systems[i];
        if (Drawable(s) && s->depth > best) best = s->depth;
    }
    return best;
}

float ParticleSystem_NextDrawDepth(float depth) {
    float best = kNone;
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) {
        const ParticleSystem* s = Particle_Systems[i];
        // Strictly below the given depth, so each step makes progress: with systems at 100 and 50,
        // asking below 100 gives 50, and asking below 50 gives kNone.
        if (Drawable(s) && s->depth < depth && s->depth > best) best = s->depth;
    }
    return best;
}

void ParticleSystem_DrawAtDepth(float depth) {
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) {
        const ParticleSystem* s = Particle_Systems[i];
        // Depths are floats, so equality allows a difference under 0.01; systems that match are
        // drawn in slot order.
        if (Drawable(s) && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(i);
    }
}

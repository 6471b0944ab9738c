// The legacy 3D builtins: the mode switch and legacy states, primitives built
// vertex by vertex and the six solid shapes over the back end's 3D layer; and
// the light builtins, which pass every light to the back end and keep the
// light table that draw_light_get reads and user shaders receive.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "draw/builtins_d3d.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "gfx/d3d.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

using R = RValue;

// Handlers fetch arguments by fixed position through this, so the count given to Function_Add must
// reach the highest index a handler reads.
inline float F(R* a, int i) { return ZVGetFloat(a, i); }
// Reads the colour as a signed integer and only reinterprets its bits, so -1 becomes 0xFFFFFFFF
// and the top byte survives.
inline uint32_t Colour(R* a, int i) { return static_cast<uint32_t>(ZVGetInt32(a, i)); }

// A texture argument as the back end's operations take it: the texture index
// (-1 none) and the page entry, if any. A value that names nothing usable
// draws untextured.
struct Tex {
    int32_t index;
    const TexturePageEntry* entry;
};
// A failed lookup and an explicit "no texture" both end as index -1 with a null entry. That is the
// same pair F_PrimitiveBegin passes, so callers need no branch of their own.
Tex Texture(R* args, int i) {
    const TextureArgument t = TextureHandle_Resolve(args, i);
    if (!t.valid || t.none) return {-1, nullptr};
    return {t.textureIndex, t.entry};
}

// ------------------------------------------------------------ modes and states

void F_D3DStart(R* r, CInstance*, CInstance*, int, R*) {
    // The script gets 1 back whatever the mode was before, and d3d_end answers the same way.
    D3D_SetMode(true);
    RValue_SetReal(r, 1);
}
void F_D3DEnd(R* r, CInstance*, CInstance*, int, R*) {
    D3D_SetMode(false);
    RValue_SetReal(r, 1);
}
void F_D3DSetPerspective(R*, CInstance*, CInstance*, int, R* a) { D3D_SetPerspective(ZVGetBool(a, 0)); }
void F_D3DSetHidden(R*, CInstance*, CInstance*, int, R* a) { D3D_SetHidden(ZVGetBool(a, 0)); }
void F_D3DSetDepth(R*, CInstance*, CInstance*, int, R* a) { Graphics_SetDepth(F(a, 0)); }
void F_D3DSetShading(R*, CInstance*, CInstance*, int, R* a) { D3D_SetShading(ZVGetBool(a, 0)); }
void F_D3DSetFog(R*, CInstance*, CInstance*, int, R* a) {
    const bool enable = ZVGetBool(a, 0);
    // Unlike Colour, this goes through a real and rounds to the nearest integer, so 254.6 gives
    // 255. The step through 64 bits keeps the low 32 bits of a negative value: -1 becomes
    // 0xFFFFFFFF.
    const uint32_t colour = static_cast<uint32_t>(static_cast<int64_t>(std::lround(ZVGetReal(a, 1))));
    // Start and end travel as 16-bit signed values.
    const int16_t start = static_cast<int16_t>(ZVGetInt32(a, 2));
    // Both distances must lie within -32768 to 32767 to arrive intact; 40000 would arrive as
    // -25536.
    const int16_t end = static_cast<int16_t>(ZVGetInt32(a, 3));
    D3D_SetFog(enable, colour, start, end);
}
void F_D3DSetCulling(R*, CInstance*, CInstance*, int, R* a) { D3D_SetCulling(ZVGetBool(a, 0)); }
void F_D3DSetZWriteEnable(R*, CInstance*, CInstance*, int, R* a) { D3D_SetZWriteEnable(ZVGetBool(a, 0)); }

// ------------------------------------------------------------ primitives

void F_PrimitiveBegin(R*, CInstance*, CInstance*, int, R* a) { D3D_PrimitiveBegin(ZVGetInt32(a, 0), -1, nullptr); }
// Differs from the plain begin only in the texture pair. If argument 1 resolves to nothing, the
// back end receives exactly what d3d_primitive_begin sends.
void F_PrimitiveBeginTexture(R*, CInstance*, CInstance*, int, R* a) {
    const int32_t kind = ZVGetInt32(a, 0);
    const Tex t = Texture(a, 1);
    D3D_PrimitiveBegin(kind, t.index, t.entry);
}
void F_PrimitiveEnd(R*, CInstance*, CInstance*, int, R*) { D3D_PrimitiveEnd(); }
void F_Vertex(R*, CInstance*, CInstance*, int, R* a) { D3D_Vertex(F(a, 0), F(a, 1), F(a, 2)); }
// Scripts give the colour fourth, after the position, but the back end takes it first. The other
// arguments keep their order, with argument 4 last. The other colour variants below are reordered
// in the same way.
void F_VertexColour(R*, CInstance*, CInstance*, int, R* a) {
    D3D_VertexColour(Colour(a, 3), F(a, 0), F(a, 1), F(a, 2), F(a, 4));
}
void F_VertexTexture(R*, CInstance*, CInstance*, int, R* a) { D3D_VertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
// Here the colour is argument 5, behind five floats, and argument 6 closes the call.
void F_VertexTextureColour(R*, CInstance*, CInstance*, int, R* a) {
    D3D_VertexTextureColour(Colour(a, 5), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 6));
}
void F_VertexNormal(R*, CInstance*, CInstance*, int, R* a) {
    D3D_VertexNormal(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5));
}
// The colour is argument 6, behind six floats, and argument 7 closes the call.
void F_VertexNormalColour(R*, CInstance*, CInstance*, int, R* a) {
    D3D_VertexNormalColour(Colour(a, 6), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7));
}
void F_VertexNormalTexture(R*, CInstance*, CInstance*, int, R* a) {
    D3D_VertexNormalTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7));
}
// The longest form: eight floats, then the colour at 8 and a last float at 9, which is why it is
// registered with ten arguments.
void F_VertexNormalTextureColour(R*, CInstance*, CInstance*, int, R* a) {
    D3D_VertexNormalTextureColour(Colour(a, 8), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6),
                                  F(a, 7), F(a, 9));
}

// ------------------------------------------------------------ shapes
// The script names take the texture after the six coordinates.

void F_DrawBlock(R*, CInstance*, CInstance*, int, R* a) {
    // The texture sits in the middle of the script's list, so the float arguments skip from 5 to
    // 7. Reading index 6 as a float would shift the remaining values.
    const Tex t = Texture(a, 6);
    D3D_DrawBlock(t.index, t.entry, F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}
// Arguments 9 and 10, a flag and an integer, come last in the script but go ahead of the
// coordinates in the back end call.
void F_DrawCylinder(R*, CInstance*, CInstance*, int, R* a) {
    const Tex t = Texture(a, 6);
    D3D_DrawCylinder(t.index, t.entry, ZVGetBool(a, 9), ZVGetInt32(a, 10), F(a, 0), F(a, 1), F(a, 2), F(a, 3),
                     F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}
void F_DrawCone(R*, CInstance*, CInstance*, int, R* a) {
    const Tex t = Texture(a, 6);
    D3D_DrawCone(t.index, t.entry, ZVGetBool(a, 9), ZVGetInt32(a, 10), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4),
                 F(a, 5), F(a, 7), F(a, 8));
}
// Takes no flag, so its integer is argument 9 where the cylinder and cone have theirs at 10. The
// registered count is therefore one lower.
void F_DrawEllipsoid(R*, CInstance*, CInstance*, int, R* a) {
    const Tex t = Texture(a, 6);
    D3D_DrawEllipsoid(t.index, t.entry, ZVGetInt32(a, 9), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5),
                      F(a, 7), F(a, 8));
}
void F_DrawWall(R*, CInstance*, CInstance*, int, R* a) {
    const Tex t = Texture(a, 6);
    D3D_DrawWall(t.index, t.entry, F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}
void F_DrawFloor(R*, CInstance*, CInstance*, int, R* a) {
    const Tex t = Texture(a, 6);
    D3D_DrawFloor(t.index, t.entry, F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}

// ------------------------------------------------------------ lights

int32_t g_LightKind[8] = {};
// Last ambient colour set, kept as the packed integer so that F_LightGetAmbient can return it
// without rebuilding it from the shader table.
int32_t g_Ambient = 0;

// About 1/255, rounded slightly upwards. That matters to Byte, which truncates: a value just under
// a whole number would come back one too low, while with this factor 128 becomes about 0.502 and
// returns as 128.
constexpr float kByteToUnit = 0.003921569f;
constexpr const char* kIndexMessage = "Light index out of range - must be between 0 and 7 (inclusive)";

// The unsigned cast lets one comparison reject both ends, since -1 turns into 4294967295. On false
// the error has already been reported, and the caller must return before touching the light
// tables, which it indexes directly.
bool LightIndex(int32_t index) {
    if (static_cast<uint32_t>(index) < 8u) return true;
    Error_ReportRuntime(kIndexMessage, false);
    return false;
}

// Splits the packed colour from the lowest byte up into components 0 to 2. For 0x0080FF that gives
// 1.0, about 0.502 and 0. The top byte is ignored and the fourth component is fixed at 1.
void StoreColour(int i, uint32_t c) {
    LegacyLights.colour[i][0] = static_cast<float>(c & 0xFF) * kByteToUnit;
    LegacyLights.colour[i][1] = static_cast<float>((c >> 8) & 0xFF) * kByteToUnit;
    LegacyLights.colour[i][2] = static_cast<float>((c >> 16) & 0xFF) * kByteToUnit;
    LegacyLights.colour[i][3] = 1.0f;
}

void F_LightDefineAmbient(R*, CInstance*, CInstance*, int, R* a) {
    const int32_t colour = ZVGetInt32(a, 0);
    g_Ambient = colour;
    // The table takes the packed colour's four bytes unconverted, unlike the per-light colours,
    // which StoreColour turns into floats.
    std::memcpy(LegacyLights.ambient, &colour, 4);
    Graphics_SetAmbientLight(static_cast<uint32_t>(colour));
}

// Fills one slot as a directional light in the table and in the back end. All arguments are read
// first, but nothing is stored or sent until the index has passed. The slot's enabled flag is left
// as it was.
void F_LightDefineDirection(R*, CInstance*, CInstance*, int, R* a) {
    const int32_t i = ZVGetInt32(a, 0);
    const float dx = F(a, 1), dy = F(a, 2), dz = F(a, 3);
    const uint32_t colour = Colour(a, 4);
    if (!LightIndex(i)) return;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero direction lights nothing: zeros rather than non-numbers reach
    // the shaders.
    float ux = 0.0f, uy = 0.0f, uz = 0.0f;
    // Scales to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The test also keeps
    // the division away from a zero length.
    if (length > 0.0f) {
        const float inverse = 1.0f / length;
        ux = dx * inverse;
        uy = dy * inverse;
        uz = dz * inverse;
    }
    // The table holds the reversed unit vector, whereas the back end call below gets it
    // unreversed. For (0.6, 0, 0.8) draw_light_get therefore reports -0.6, 0 and -0.8.
    LegacyLights.direction[i][0] = -ux;
    LegacyLights.direction[i][1] = -uy;
    LegacyLights.direction[i][2] = -uz;
    // The fourth component is 1 for a usable direction and 0 for a zero one. Point lights also
    // leave 0 here, because they clear the whole row.
    LegacyLights.direction[i][3] = length > 0.0f ? 1.0f : 0.0f;
    // The slot may have held a point light before, so its old position and range must go, or
    // shaders reading this row would still see them.
    for (float& v : LegacyLights.posRange[i]) v = 0.0f;
    StoreColour(i, colour);
    // Kind 0 makes F_LightGet read the direction row. It has to change together with the rows, or
    // the script would be given the cleared one.
    g_LightKind[i] = 0;
    // The back end gets the colour with its top byte forced to 255, matching the fixed 1 in the
    // table.
    Graphics_DefineDirectionalLight(i, colour | 0xFF000000u, ux, uy, uz);
}

// The counterpart for a light with a position: it clears the direction row and fills the other.
// Position and range are stored as given, with the range in the fourth component.
void F_LightDefinePoint(R*, CInstance*, CInstance*, int, R* a) {
    const int32_t i = ZVGetInt32(a, 0);
    const float x = F(a, 1), y = F(a, 2), z = F(a, 3), range = F(a, 4);
    const uint32_t colour = Colour(a, 5);
    if (!LightIndex(i)) return;
    for (float& v : LegacyLights.direction[i]) v = 0.0f;
    LegacyLights.posRange[i][0] = x;
    LegacyLights.posRange[i][1] = y;
    LegacyLights.posRange[i][2] = z;
    LegacyLights.posRange[i][3] = range;
    StoreColour(i, colour);
    // Kind 1 sends F_LightGet to the position and range row.
    g_LightKind[i] = 1;
    Graphics_DefinePointLight(i, colour | 0xFF000000u, x, y, z, range);
}

// Switches a slot without touching its definition, so a light can be turned off and on again
// without being defined anew. The table keeps the state as 1 or 0 in a float.
void F_LightEnable(R*, CInstance*, CInstance*, int, R* a) {
    const int32_t i = ZVGetInt32(a, 0);
    const bool on = ZVGetBool(a, 1);
    if (!LightIndex(i)) return;
    LegacyLights.enabled[i] = on ? 1.0f : 0.0f;
    Graphics_EnableLight(i, on);
}

// One switch for lighting as a whole, separate from the per-slot flags, which it leaves alone.
void F_SetLighting(R*, CInstance*, CInstance*, int, R* a) {
    const bool on = ZVGetBool(a, 0);
    LegacyLights.lighting = on;
    D3D_SetLighting(on);
}

void F_LightGetAmbient(R* r, CInstance*, CInstance*, int, R*) {
    // Going through unsigned keeps the answer from being negative: a stored -1 reads back as
    // 4294967295.
    RValue_SetReal(r, static_cast<double>(static_cast<uint32_t>(g_Ambient)));
}

// Turns a component from 0 to 1 back into a byte by truncation, so 1.0 gives 255. It undoes the
// scaling in StoreColour.
uint32_t Byte(float unit) { return static_cast<uint32_t>(static_cast<int32_t>(unit * 255.0f)) & 0xFF; }

// Answers from the table alone, without asking the back end. With a wrong argument count or index
// it reports an error and returns before writing a result.
void F_LightGet(R* r, CInstance*, CInstance*, int argc, R* a) {
    if (argc != 1) return Error_ReportRuntime("draw_light_get() - wrong number of arguments - should take light index", false);
    const int32_t i = ZVGetInt32(a, 0);
    if (static_cast<uint32_t>(i) >= 8u) return Error_ReportRuntime("draw_light_get() - light index out of range", false);
    const float* c = LegacyLights.colour[i];
    // Repacks the colour in its script order, lowest component first. Because StoreColour fixes
    // the fourth component at 1, a light defined with colour 255 comes back as 255 + 255 *
    // 16777216 = 4278190335, not 255.
    const double packed = static_cast<double>(Byte(c[0]) + Byte(c[1]) * 256u + Byte(c[2]) * 65536u) +
                          static_cast<double>(Byte(c[3])) * 16777216.0;
    // Both rows have four floats, so the kind alone decides what they mean to the script: reversed
    // direction and its flag, or position and range.
    const float* v = g_LightKind[i] == 0 ? LegacyLights.direction[i] : LegacyLights.posRange[i];
    // Scripts index this result by position: enabled, kind, the four row values, then the packed
    // colour.
    ZVSetArrayResult(r, 7, static_cast<double>(LegacyLights.enabled[i]), static_cast<double>(g_LightKind[i]),
                     static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                     static_cast<double>(v[3]), packed);
}

void F_GetLighting(R* r, CInstance*, CInstance*, int, R*) { RValue_SetReal(r, LegacyLights.lighting ? 1 : 0); }

}  // namespace

// Each count is one more than the highest argument index its handler reads, so a handler that
// gains an argument needs its count raised here too.
void D3DDraw_RegisterFunctions() {
    Function_Add("d3d_start", F_D3DStart, 0);
    Function_Add("d3d_end", F_D3DEnd, 0);
    Function_Add("d3d_set_perspective", F_D3DSetPerspective, 1);
    Function_Add("d3d_set_hidden", F_D3DSetHidden, 1);
    Function_Add("d3d_set_depth", F_D3DSetDepth, 1);
    Function_Add("d3d_set_shading", F_D3DSetShading, 1);
    Function_Add("d3d_set_fog", F_D3DSetFog, 4);
    Function_Add("d3d_set_culling", F_D3DSetCulling, 1);
    Function_Add("d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1);
    Function_Add("d3d_primitive_begin", F_PrimitiveBegin, 1);
    Function_Add("d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2);
    Function_Add("d3d_primitive_end", F_PrimitiveEnd, 0);
    Function_Add("d3d_vertex", F_Vertex, 3);
    // Both spellings share one handler and must keep the same count.
    Function_Add("d3d_vertex_colour", F_VertexColour, 5);
    Function_Add("d3d_vertex_color", F_VertexColour, 5);
    Function_Add("d3d_vertex_texture", F_VertexTexture, 5);
    Function_Add("d3d_vertex_texture_colour", F_VertexTextureColour, 7);
    Function_Add("d3d_vertex_texture_color", F_VertexTextureColour, 7);
    Function_Add("d3d_vertex_normal", F_VertexNormal, 6);
    Function_Add("d3d_vertex_normal_colour", F_VertexNormalColour, 8);
    Function_Add("d3d_vertex_normal_color", F_VertexNormalColour, 8);
    Function_Add("d3d_vertex_normal_texture", F_VertexNormalTexture, 8);
    Function_Add("d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10);
    Function_Add("d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10);
    Function_Add("d3d_draw_block", F_DrawBlock, 9);
    Function_Add("d3d_draw_cylinder", F_DrawCylinder, 11);
    Function_Add("d3d_draw_cone", F_DrawCone, 11);
    Function_Add("d3d_draw_ellipsoid", F_DrawEllipsoid, 10);
    Function_Add("d3d_draw_wall", F_DrawWall, 9);
    Function_Add("d3d_draw_floor", F_DrawFloor, 9);
}

// These names share their handlers with the draw_light_* set below, so a change to a handler
// affects both. The three getters have no name in this set.
void Lights_RegisterLegacy() {
    Function_Add("d3d_light_define_ambient", F_LightDefineAmbient, 1);
    Function_Add("d3d_light_define_direction", F_LightDefineDirection, 5);
    Function_Add("d3d_light_define_point", F_LightDefinePoint, 6);
    Function_Add("d3d_light_enable", F_LightEnable, 2);
    Function_Add("d3d_set_lighting", F_SetLighting, 1);
}

void Lights_RegisterFunctions() {
    Function_Add("draw_light_define_ambient", F_LightDefineAmbient, 1);
    Function_Add("draw_light_define_direction", F_LightDefineDirection, 5);
    Function_Add("draw_light_define_point", F_LightDefinePoint, 6);
    Function_Add("draw_light_enable", F_LightEnable, 2);
    Function_Add("draw_set_lighting", F_SetLighting, 1);
    Function_Add("draw_light_get_ambient", F_LightGetAmbient, 0);
    Function_Add("draw_light_get", F_LightGet, 1);
    Function_Add("draw_get_lighting", F_GetLighting, 0);
}

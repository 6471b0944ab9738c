// The script-level draw state: draw colour and alpha, colour arithmetic,
// blend modes, the colour write mask, the alpha test and clears. The state
// itself lives in the graphics back end; these handlers convert their
// arguments and ask it.
#include <cmath>
#include <cstdint>

#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "foundation/colour.h"
#include "gfx/device.h"
#include "gfx/render_state.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

// The draw colour the options chunk asks for ("@@DrawColour"), which
// layer-era games start with. The colour word itself is the back end's.
uint32_t Draw_Colour = 0xFF000000u;

// Releases what the result slot still holds before overwriting it; the other way round, the kind
// and pointer needed for the release would already be gone. The getters and colour functions here
// hand back their numbers through this.
void DrawResult_SetReal(RValue* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

namespace {

using R = RValue;

// ------------------------------------------------------------ colour word

void F_DrawSetColour(R*, CInstance*, CInstance*, int, R* args) {
    Graphics_SetDrawColour(static_cast<uint32_t>(ZVGetInt32(args, 0)));
}

void F_DrawSetAlpha(R*, CInstance*, CInstance*, int, R* args) { Graphics_SetDrawAlpha(ZVGetFloat(args, 0)); }

void F_DrawGetColour(R* result, CInstance*, CInstance*, int, R*) {
    // The mask drops the top byte, so a script gets a value from 0 to 16777215 whatever that byte
    // holds.
    DrawResult_SetReal(result, Graphics_GetDrawColour() & 0xFFFFFFu);
}

void F_DrawGetAlpha(R* result, CInstance*, CInstance*, int, R*) {
    DrawResult_SetReal(result, Graphics_GetDrawAlpha());
}

// ------------------------------------------------------------ colour maths

void F_MakeColourRGB(R* result, CInstance*, CInstance*, int, R* args) {
    // 32-bit arithmetic without clamping: out-of-range parts spill over into
    // the neighbouring bytes, as intended.
    const uint32_t r = static_cast<uint32_t>(ZVGetInt32(args, 0));
    const uint32_t g = static_cast<uint32_t>(ZVGetInt32(args, 1));
    const uint32_t b = static_cast<uint32_t>(ZVGetInt32(args, 2));
    // Parts 255, 128 and 64 give 255 + 32768 + 4194304 = 4227327. The sum wraps as unsigned and is
    // then read as signed, so a red of -1 with the others 0 returns -1, not 4294967295.
    DrawResult_SetReal(result, static_cast<int32_t>(r + g * 256u + b * 65536u));
}

void F_MakeColourHSV(R* result, CInstance*, CInstance*, int, R* args) {
    float h = ZVGetFloat(args, 0), s = ZVGetFloat(args, 1), v = ZVGetFloat(args, 2);
    // Unlike the RGB form, the parts are adjusted in place before the conversion, so
    // Colour_FromHSV must come after this call.
    Colour_Clamp255(&h, &s, &v);
    DrawResult_SetReal(result, Colour_FromHSV(h, s, v));
}

void F_ColourGetRed(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, ZVGetInt32(args, 0) & 0xFF);
}

void F_ColourGetGreen(R* result, CInstance*, CInstance*, int, R* args) {
    // Shifting before masking leaves one byte: 4227327 is 0x4080FF, which shifted by 8 ends in
    // 0x80, so green is 128. The mask also removes sign bits that a negative colour shifts in.
    DrawResult_SetReal(result, (ZVGetInt32(args, 0) >> 8) & 0xFF);
}

void F_ColourGetBlue(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, (ZVGetInt32(args, 0) >> 16) & 0xFF);
}

enum HsvPart { HSV_HUE, HSV_SATURATION, HSV_VALUE };

// One conversion yields all three parts, so each of the three getters below converts the whole
// colour and keeps only the part it asked for.
double HsvOf(R* args, HsvPart part) {
    float h = 0.0f, s = 0.0f, v = 0.0f;
    Colour_ToHSV(static_cast<uint32_t>(ZVGetInt32(args, 0)), &h, &s, &v);
    return part == HSV_HUE ? h : part == HSV_SATURATION ? s : v;
}

void F_ColourGetHue(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, HsvOf(args, HSV_HUE));
}
void F_ColourGetSaturation(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, HsvOf(args, HSV_SATURATION));
}
void F_ColourGetValue(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, HsvOf(args, HSV_VALUE));
}

void F_MergeColour(R* result, CInstance*, CInstance*, int, R* args) {
    const uint32_t a = static_cast<uint32_t>(ZVGetInt32(args, 0));
    const uint32_t b = static_cast<uint32_t>(ZVGetInt32(args, 1));
    // The blend is Colour_Merge's, with a float amount. GR_MergeColourD does its own arithmetic in
    // double, so a change to rounding in one does not reach the other.
    DrawResult_SetReal(result, Colour_Merge(a, b, ZVGetFloat(args, 2)));
}

// ------------------------------------------------------------ render states

void F_DrawSetBlendMode(R*, CInstance*, CInstance*, int, R* args) { Graphics_SetBlendMode(ZVGetInt32(args, 0)); }

void F_DrawSetBlendModeExt(R*, CInstance*, CInstance*, int, R* args) {
    // Read into a local first because C++ leaves the evaluation order of call arguments open; this
    // way argument 0 is converted before argument 1.
    const int32_t source = ZVGetInt32(args, 0);
    Graphics_SetBlendModeExt(source, ZVGetInt32(args, 1));
}

void F_DrawSetColourWriteEnable(R*, CInstance*, CInstance*, int, R* args) {
    // Declarators are evaluated left to right, so the four flags are read in argument order, the
    // last one in the call.
    const bool r = ZVGetBool(args, 0), g = ZVGetBool(args, 1), b = ZVGetBool(args, 2);
    Graphics_SetColourWriteEnable(r, g, b, ZVGetBool(args, 3));
}

void F_DrawSetAlphaTest(R*, CInstance*, CInstance*, int, R* args) { Graphics_SetAlphaTestEnable(ZVGetBool(args, 0)); }

void F_DrawGetAlphaTest(R* result, CInstance*, CInstance*, int, R*) {
    DrawResult_SetReal(result, Graphics_GetAlphaTestEnable() ? 1.0 : 0.0);
}

void F_DrawSetAlphaTestRefValue(R*, CInstance*, CInstance*, int, R* args) {
    // No range check here: a negative number reaches the back end as a large unsigned one, -1 as
    // 4294967295.
    Graphics_SetAlphaTestRef(static_cast<uint32_t>(ZVGetInt32(args, 0)));
}

void F_DrawGetAlphaTestRefValue(R* result, CInstance*, CInstance*, int, R*) {
    DrawResult_SetReal(result, Graphics_GetAlphaTestRef());
}

void F_DrawClear(R*, CInstance*, CInstance*, int, R* args) {
    // The top byte is forced to 255, so the clear is opaque whatever the script passed there;
    // F_DrawClearAlpha takes the alpha as its own argument instead.
    Graphics_Clear(static_cast<uint32_t>(ZVGetInt32(args, 0)) | 0xFF000000u);
}

void F_DrawClearAlpha(R*, CInstance*, CInstance*, int, R* args) {
    const uint32_t colour = static_cast<uint32_t>(ZVGetInt32(args, 0));
    Graphics_ClearAlpha(colour, ZVGetFloat(args, 1));
}

}  // namespace

// ------------------------------------------------------------ direct entry points

uint32_t GR_MakeColour(int32_t red, int32_t green, int32_t blue) {
    // The same sum as F_MakeColourRGB, but returned unsigned: a red of -1 alone gives 4294967295
    // here. The casts come before the multiplications because signed overflow would be undefined.
    return static_cast<uint32_t>(red) + static_cast<uint32_t>(green) * 256u + static_cast<uint32_t>(blue) * 65536u;
}
int32_t GR_ColourGetRed(int32_t colour) { return colour & 0xFF; }
int32_t GR_ColourGetGreen(int32_t colour) { return (colour >> 8) & 0xFF; }
int32_t GR_ColourGetBlue(int32_t colour) { return (colour >> 16) & 0xFF; }
void GR_SetBlendMode(int32_t mode) { Graphics_SetBlendMode(mode); }

// Blends the three low bytes separately: amount 0 gives a's colour and 1 gives b's. The loop stops
// at shift 16, so the top byte of the result is 0 even when both inputs have one.
uint32_t GR_MergeColourD(uint32_t a, uint32_t b, double amount) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = static_cast<double>((a >> shift) & 0xFF);
        const double cb = static_cast<double>((b >> shift) & 0xFF);
        // lrint rounds to nearest, by default halves to even: 0 and 255 at 0.5 make 127.5, stored
        // as 128. The amount is not clamped; the mask keeps an overshoot out of the next channel,
        // so 0 and 200 at 1.5 make 300, stored as 44.
        out |= (static_cast<uint32_t>(std::lrint(cb * amount + ca * (1.0 - amount))) & 0xFF) << shift;
    }
    return out;
}

// Puts the handlers into the function table under their script names; where colour and color
// spellings both exist they share one handler. The last number matches how many arguments the
// handler reads. The handlers ignore argc and index args directly, so a handler that starts
// reading another argument needs its number raised under every name it has.
void DrawState_RegisterFunctions() {
    Function_Add("draw_set_colour", F_DrawSetColour, 1);
    Function_Add("draw_set_color", F_DrawSetColour, 1);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1);
    Function_Add("draw_get_colour", F_DrawGetColour, 0);
    Function_Add("draw_get_color", F_DrawGetColour, 0);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0);
    Function_Add("make_colour_rgb", F_MakeColourRGB, 3);
    Function_Add("make_colour", F_MakeColourRGB, 3);
    Function_Add("make_color_rgb", F_MakeColourRGB, 3);
    Function_Add("make_color", F_MakeColourRGB, 3);
    Function_Add("make_colour_hsv", F_MakeColourHSV, 3);
    Function_Add("make_color_hsv", F_MakeColourHSV, 3);
    Function_Add("colour_get_red", F_ColourGetRed, 1);
    Function_Add("color_get_red", F_ColourGetRed, 1);
    Function_Add("colour_get_green", F_ColourGetGreen, 1);
    Function_Add("color_get_green", F_ColourGetGreen, 1);
    Function_Add("colour_get_blue", F_ColourGetBlue, 1);
    Function_Add("color_get_blue", F_ColourGetBlue, 1);
    Function_Add("colour_get_hue", F_ColourGetHue, 1);
    Function_Add("color_get_hue", F_ColourGetHue, 1);
    Function_Add("colour_get_saturation", F_ColourGetSaturation, 1);
    Function_Add("color_get_saturation", F_ColourGetSaturation, 1);
    Function_Add("colour_get_value", F_ColourGetValue, 1);
    Function_Add("color_get_value", F_ColourGetValue, 1);
    Function_Add("merge_colour", F_MergeColour, 3);
    Function_Add("merge_color", F_MergeColour, 3);
    Function_Add("draw_set_blend_mode", F_DrawSetBlendMode, 1);
    Function_Add("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2);
    Function_Add("draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4);
    Function_Add("draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4);
    Function_Add("draw_set_alpha_test", F_DrawSetAlphaTest, 1);
    Function_Add("draw_get_alpha_test", F_DrawGetAlphaTest, 0);
    Function_Add("draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1);
    Function_Add("draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0);
    Function_Add("draw_clear", F_DrawClear, 1);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2);
}

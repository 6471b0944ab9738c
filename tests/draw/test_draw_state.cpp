// The drawing registrar and the handlers that need no window: the names it
// registers (order and argument counts), colour maths, the draw colour word,
// blend modes and the write mask as requested render states, the circle
// precision, and the answers of the skeleton builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/draw.h"
#include "gfx/device.h"
#include "gfx/render_state.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

// Fatal script errors are recorded instead of ending the test.
static std::vector<std::string> g_fatal;
// Unlike a handler that ends the program, this one returns, so the builtin that raised the error
// carries on after its call. Messages pile up in g_fatal until a test clears them, and text beyond
// 1023 characters is cut off by vsnprintf.
void ZVError(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    g_fatal.push_back(message);
}

namespace {

// The function table is shared by every test in the process, so the static flag lets the registrar
// run once however many tests come through here. Tests that use Call need not register anything
// themselves.
void Register() {
    static bool done = false;
    if (!done) Graphics_RegisterFunctions();
    done = true;
}

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// The string is handed over with the value: Call frees its arguments, so a caller that passes the
// result straight to Call must not free it again.
RValue Str(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    return v;
}

// Runs a builtin as a script would, by name through the function table. The handler is told the
// number of arguments actually passed, not the registered count, so a test can call with fewer.
// The arguments are used up here, while the result belongs to the caller, who must free it when it
// may hold a string or an array.
RValue Call(const char* name, std::vector<RValue> args) {
    Register();
    // Starting from real 0 means that a handler which writes no result is seen as answering 0.
    RValue result = Real(0.0);
    int32_t number = -1;
    // An unknown name is only a non-fatal failure, so the code below still runs; the null handler
    // check keeps it from calling through an empty pointer.
    EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    if (handler != nullptr) {
        CurrentBuiltinName = name;
        handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    }
    // The arguments are freed only after the handler has returned, since it reads them in place
    // through args.data().
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

// For builtins that answer with a number. The number is copied out before the value is freed. A
// result of another kind fails the expectation but is still read as a real, so the comparison in
// the calling test may report a second, meaningless mismatch.
double CallReal(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    EXPECT_EQ(RValue_Kind(&r), static_cast<uint32_t>(VALUE_REAL)) << name;
    const double d = r.real;
    RValue_Free(&r);
    return d;
}

// The elements of an array result as text ("0,0,1,1").
std::string ArrayText(RValue* value) {
    // Wrong shapes come back as marker text rather than as a failure here, so the caller's string
    // comparison fails and shows what was found.
    if (RValue_Kind(value) != VALUE_ARRAY || value->arr == nullptr) return "<not an array>";
    std::string out;
    // Only one-dimensional results are spelled out; any row count other than one yields the marker
    // with that count.
    if (value->arr->rowCount != 1) return "<rows: " + std::to_string(value->arr->rowCount) + ">";
    const RefArrayRow& row = value->arr->rows[0];
    for (int32_t i = 0; i < row.length; ++i) {
        const RValue& e = row.elements[i];
        // Testing the text so far is enough to place the commas, because each element adds at
        // least one character: even an empty string adds its two quotes.
        if (!out.empty()) out += ",";
        if (RValue_Kind(&e) == VALUE_STRING) {
            out += "\"" + std::string(e.str && e.str->text ? e.str->text : "") + "\"";
        } else if (RValue_Kind(&e) == VALUE_REAL) {
            // The %g format keeps whole numbers short, so 0.0 becomes "0" and not "0.000000",
            // which is what the expected texts rely on.
            char text[32];
            std::snprintf(text, sizeof text, "%g", e.real);
            out += text;
        } else {
            out += "?";
        }
    }
    return out;
}

// --- The registrar

struct Name {
    const char* name;
    int args;
};

// Every name the drawing families of this folder register, in order, with
// the argument count each is registered with.
const std::vector<std::vector<Name>> kFamilies = {
    {  // draw state and colour
     {"draw_set_colour", 1}, {"draw_set_color", 1}, {"draw_set_alpha", 1}, {"draw_get_colour", 0},
     {"draw_get_color", 0}, {"draw_get_alpha", 0}, {"make_colour_rgb", 3}, {"make_colour", 3},
     {"make_color_rgb", 3}, {"make_color", 3}, {"make_colour_hsv", 3}, {"make_color_hsv", 3},
     {"colour_get_red", 1}, {"color_get_red", 1}, {"colour_get_green", 1}, {"color_get_green", 1},
     {"colour_get_blue", 1}, {"color_get_blue", 1}, {"colour_get_hue", 1}, {"color_get_hue", 1},
     {"colour_get_saturation", 1}, {"color_get_saturation", 1}, {"colour_get_value", 1},
     {"color_get_value", 1}, {"merge_colour", 3}, {"merge_color", 3}, {"draw_set_blend_mode", 1},
     {"draw_set_blend_mode_ext", 2}, {"draw_set_colour_write_enable", 4}, {"draw_set_color_write_enable", 4},
     {"draw_set_alpha_test", 1}, {"draw_get_alpha_test", 0}, {"draw_set_alpha_test_ref_value", 1},
     {"draw_get_alpha_test_ref_value", 0}, {"draw_clear", 1}, {"draw_clear_alpha", 2}},
    {  // shapes, paths, primitives
     {"draw_point", 2}, {"draw_point_colour", 3}, {"draw_point_color", 3}, {"draw_line", 4},
     {"draw_line_width", 5}, {"draw_line_colour", 6}, {"draw_line_color", 6}, {"draw_line_width_colour", 7},
     {"draw_line_width_color", 7}, {"draw_rectangle", 5}, {"draw_rectangle_colour", 9},
     {"draw_rectangle_color", 9}, {"draw_roundrect", 5}, {"draw_roundrect_ext", 5},
     {"draw_roundrect_colour", 7}, {"draw_roundrect_color", 7}, {"draw_roundrect_colour_ext", 7},
     {"draw_roundrect_color_ext", 7}, {"draw_triangle", 7}, {"draw_triangle_colour", 10},
     {"draw_triangle_color", 10}, {"draw_circle", 4}, {"draw_circle_colour", 6}, {"draw_circle_color", 6},
     {"draw_ellipse", 5}, {"draw_ellipse_colour", 7}, {"draw_ellipse_color", 7}, {"draw_arrow", 5},
     {"draw_button", 5}, {"draw_healthbar", 11}, {"draw_path", 4}, {"draw_set_circle_precision", 1},
     {"draw_get_circle_precision", 0}, {"draw_primitive_begin", 1}, {"draw_primitive_begin_texture", 2},
     {"draw_vertex", 2}, {"draw_vertex_colour", 4}, {"draw_vertex_color", 4}, {"draw_vertex_texture", 4},
     {"draw_vertex_texture_colour", 6}, {"draw_vertex_texture_color", 6}, {"draw_primitive_end", 0}},
    {  // textures and UVs
     {"sprite_get_texture", 2}, {"sprite_get_uvs", 2}, {"background_get_uvs", 2}, {"font_get_uvs", 2},
     {"background_get_texture", 1}, {"font_get_texture", 1}, {"texture_get_uvs", 1}, {"texture_exists", 1},
     {"texture_get_width", 1}, {"texture_get_height", 1}, {"texture_set_interpolation", 1},
     {"texture_set_interpolation_ext", 2}, {"texture_set_repeat", 1}, {"texture_set_repeat_ext", 2},
     {"texture_set_blending", 1}, {"texture_preload", 1}, {"texture_set_priority", 2},
     {"texture_global_scale", 1}},
    {  // sprites and backgrounds
     {"draw_self", 0}, {"draw_sprite", 4}, {"draw_sprite_ext", 9}, {"draw_sprite_pos", 11},
     {"draw_sprite_part", 8}, {"draw_sprite_part_ext", 12}, {"draw_sprite_general", 16},
     {"draw_sprite_stretched", 6}, {"draw_sprite_stretched_ext", 8}, {"draw_sprite_tiled", 4},
     {"draw_sprite_tiled_ext", 8}, {"collision_shape", 9}, {"draw_shape", 11}, {"draw_shape_string", 10},
     {"draw_background", 3}, {"draw_background_ext", 8}, {"draw_background_part", 7},
     {"draw_background_part_ext", 11}, {"draw_background_general", 15}, {"draw_background_stretched", 5},
     {"draw_background_stretched_ext", 7}, {"draw_background_tiled", 3}, {"draw_background_tiled_ext", 7}},
    {  // skeletons
     {"skeleton_animation_set", 1}, {"skeleton_animation_set_ext", 2}, {"skeleton_animation_get", 0},
     {"skeleton_animation_get_ext", 1}, {"skeleton_animation_mix", 3}, {"skeleton_animation_clear", 1},
     {"skeleton_animation_get_duration", 1}, {"skeleton_animation_get_frames", 1},
     {"skeleton_animation_get_frame", 1}, {"skeleton_animation_set_frame", 2}, {"skeleton_get_minmax", 0},
     {"skeleton_get_num_bounds", 0}, {"skeleton_get_bounds", 1}, {"skeleton_find_slot", 3},
     {"skeleton_attachment_set", 2}, {"skeleton_attachment_get", 2}, {"skeleton_attachment_create", 8},
     {"skeleton_attachment_create_colour", 10}, {"skeleton_attachment_create_color", 10},
     {"skeleton_skin_set", 2}, {"skeleton_skin_get", 2}, {"skeleton_collision_draw_set", 1},
     {"skeleton_bone_data_get", 2}, {"skeleton_bone_data_set", 2}, {"skeleton_bone_state_get", 2},
     {"skeleton_bone_state_set", 2}, {"skeleton_slot_colour_set", 3}, {"skeleton_slot_color_set", 3},
     {"skeleton_slot_colour_get", 1}, {"skeleton_slot_color_get", 1}, {"skeleton_slot_alpha_get", 1},
     {"skeleton_slot_data_instance", 1}, {"draw_skeleton", 11}, {"draw_skeleton_time", 11},
     {"draw_skeleton_instance", 4}, {"draw_skeleton_collision", 9}, {"draw_enable_skeleton_blendmodes", 1},
     {"draw_get_enable_skeleton_blendmodes", 0}, {"skeleton_animation_list", 2}, {"skeleton_skin_list", 2},
     {"skeleton_bone_list", 2}, {"skeleton_slot_list", 2}, {"skeleton_slot_data", 2}},
    {  // legacy tiles
     {"tile_get_x", 1}, {"tile_get_y", 1}, {"tile_get_depth", 1}, {"tile_get_xscale", 1},
     {"tile_get_yscale", 1}, {"tile_get_alpha", 1}, {"tile_get_left", 1}, {"tile_get_top", 1},
     {"tile_get_width", 1}, {"tile_get_height", 1}, {"tile_get_background", 1}, {"tile_get_blend", 1},
     {"tile_get_visible", 1}, {"tile_set_position", 3}, {"tile_set_visible", 2}, {"tile_set_background", 2},
     {"tile_set_region", 5}, {"tile_set_depth", 2}, {"tile_set_scale", 3}, {"tile_set_blend", 2},
     {"tile_set_alpha", 2}, {"tile_add", 8}, {"tile_exists", 1}, {"tile_delete", 1}, {"tile_layer_hide", 1},
     {"tile_layer_show", 1}, {"tile_layer_delete", 1}, {"tile_layer_shift", 3}, {"tile_layer_find", 3},
     {"tile_layer_delete_at", 3}, {"tile_layer_depth", 2}, {"tile_get_count", 0}, {"tile_get_id", 1},
     {"tile_get_ids", 0}, {"tile_get_ids_at_depth", 1}},
};

// Compares the function table with kFamilies entry by entry. The position of a family's first name
// fixes where all its others must be, so an inserted, missing or swapped name shows up at the
// first entry that is out of step.
TEST(DrawRegistrar, RegistersEachFamilyInOrderWithItsArgumentCounts) {
    // The count has to be read before Register. The difference checked below is 325 only when this
    // call does the registering, so no test that goes through Call may run earlier in the same
    // process.
    const int32_t before = Function_Count;
    Register();
    // The map's emplace ignores a key it already holds, so a name registered twice keeps its first
    // index.
    std::map<std::string, int> position;  // first registration of each name
    for (int32_t i = before; i < Function_Count; ++i) position.emplace(Function_Table[i].name, i);

    size_t total = 0;
    // Index of the last entry of the family before. Starting at -1 allows the first family to
    // begin at index 0.
    int previous = -1;
    for (size_t f = 0; f < kFamilies.size(); ++f) {
        const auto& family = kFamilies[f];
        total += family.size();
        // A family's names are registered back to back; the families follow
        // one another (other families' names may lie between them).
        auto first = position.find(family.front().name);
        // A fatal check, because the iterator is dereferenced on the next line.
        ASSERT_NE(first, position.end()) << family.front().name;
        EXPECT_GT(first->second, previous) << "family " << f << " starts before the one before it ends";
        for (size_t k = 0; k < family.size(); ++k) {
            // With the first family's 36 names starting at index p, entry k is expected at p + k,
            // so the family ends at p + 35 and the next one must start at p + 36 or later.
            const int32_t at = first->second + static_cast<int32_t>(k);
            ASSERT_LT(at, Function_Count) << family[k].name;
            EXPECT_STREQ(Function_Table[at].name, family[k].name) << "family " << f << " entry " << k;
            EXPECT_EQ(Function_Table[at].argumentCount, family[k].args) << family[k].name;
        }
        previous = first->second + static_cast<int>(family.size()) - 1;
    }
    // Guards the expected table itself: a name dropped from the end of a family in kFamilies would
    // otherwise go unnoticed, as the loop checks just the names listed.
    EXPECT_EQ(total, 197u);
    // With the text, surface and display families: 325 names.
    EXPECT_EQ(Function_Count - before, 325);
    // One set serves all families, so a name listed in two different families is caught as well as
    // one repeated within its own.
    std::set<std::string> unique;
    for (const auto& family : kFamilies)
        for (const Name& n : family) EXPECT_TRUE(unique.insert(n.name).second) << "twice: " << n.name;
}

// --- Colour maths

struct ColourCase {
    const char* name;
    // Registered name to call. The British and American spellings are separate entries, so the
    // cases switch between them to cover both.
    const char* builtin;
    std::vector<double> args;
    double expected;
};

// Colours hold red in the low byte, green in the next and blue in the third, so {255, 128, 0}
// packs to 255 + 128 * 256 = 33023. Packing is plain arithmetic without clamping: a red of 256
// carries into green, and -1 stays -1.
TEST(DrawColour, Maths) {
    // Hue, saturation and value run from 0 to 255, so a third of a turn is hue 85, and hue 300 is
    // clamped to 255, which is red again. Merging works on each channel and rounds: a quarter of
    // 255 is 63.75 and gives 64 (0x40), half is 127.5 and gives 128. The merge amount may go past
    // 1, so 0 to 100 by 2 gives 200.
    const std::vector<ColourCase> cases = {
        {"rgb packs", "make_colour_rgb", {255, 128, 0}, 33023},
        {"rgb alias", "make_color", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
        {"rgb spills over", "make_colour_rgb", {256, 0, 0}, 256},
        {"rgb negative", "make_colour_rgb", {-1, 0, 0}, -1},
        {"hsv red", "make_colour_hsv", {0, 255, 255}, 0x0000FF},
        {"hsv green", "make_colour_hsv", {85, 255, 255}, 0x00FF00},
        {"hsv blue", "make_color_hsv", {170, 255, 255}, 0xFF0000},
        {"hsv hue clamped to a full turn", "make_colour_hsv", {300, 255, 255}, 0x0000FF},
        {"hsv grey", "make_colour_hsv", {40, 0, 128}, 0x808080},
        {"hsv negative value clamped", "make_colour_hsv", {0, 255, -20}, 0},
        {"red byte", "colour_get_red", {0x123456}, 0x56},
        {"green byte", "color_get_green", {0x123456}, 0x34},
        {"blue byte", "colour_get_blue", {0x123456}, 0x12},
        {"hue of green", "colour_get_hue", {0x00FF00}, 85},
        {"hue of blue", "color_get_hue", {0xFF0000}, 170},
        {"saturation of grey", "colour_get_saturation", {0x808080}, 0},
        {"saturation of red", "colour_get_saturation", {0x0000FF}, 255},
        {"value of grey", "colour_get_value", {0x808080}, 128},
        {"merge halves round to even", "merge_colour", {0, 0x0000FF, 0.5}, 128},
        {"merge both channels", "merge_colour", {0x0000FF, 0x00FF00, 0.5}, 0x008080},
        {"merge a quarter", "merge_color", {0, 0xFFFFFF, 0.25}, 0x404040},
        {"merge amount not clamped", "merge_colour", {0, 100, 2}, 200},
        {"merge top byte dropped", "merge_colour", {0x7F000000, 0x7F000000, 0}, 0},
    };
    for (const ColourCase& c : cases) {
        // Built afresh for each case, since Call frees what it is given.
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        EXPECT_DOUBLE_EQ(CallReal(c.builtin, args), c.expected) << c.name;
    }
}

// Alpha sits in the top byte of the draw colour word and the colour in the lower three. Alpha is
// clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5 and is stored as 127, 0.999 gives
// 254.745 and is stored as 254. Reading it back therefore returns the stored byte over 255, not
// the number that was set.
TEST(DrawColour, WordKeepsColourAndAlphaApart) {
    struct Case {
        const char* name;
        double alpha;
        double colour;
        double expectedColour;
        double expectedAlpha;
    } cases[] = {
        {"alpha above 1 clamps", 2, 0x0000FF, 0x0000FF, 1.0},
        {"alpha below 0 clamps", -1, 0x00FF00, 0x00FF00, 0.0},
        {"half truncates to 127", 0.5, 0xFF0000, 0xFF0000, 127.0 / 255.0},
        {"0.999 gives 254", 0.999, 0x123456, 0x123456, 254.0 / 255.0},
        {"bits above the colour dropped", 1, double(0x7F00FF00), 0x00FF00, 1.0},
    };
    for (const Case& c : cases) {
        // Alpha goes first so that setting the colour has a chance to disturb it. In the last case
        // the colour carries 0x7F in its top byte, and the alpha must still read back as 1.
        Call("draw_set_alpha", {Real(c.alpha)});
        Call("draw_set_colour", {Real(c.colour)});
        EXPECT_EQ(CallReal("draw_get_colour", {}), c.expectedColour) << c.name;
        EXPECT_NEAR(CallReal("draw_get_alpha", {}), c.expectedAlpha, 1e-6) << c.name;
        // Checks the stored byte directly. Rounding, not truncating, turns 127.0 / 255.0 * 255
        // back into 127 even if the product lands slightly below it.
        EXPECT_EQ(Graphics_GetDrawColour() >> 24, static_cast<uint32_t>(std::lround(c.expectedAlpha * 255))) << c.name;
    }
    // Setting the alpha after the colour keeps the colour.
    Call("draw_set_colour", {Real(0x0000FF)});
    Call("draw_set_alpha", {Real(0.5)});
    // The top byte is 0x7F, which is 127, above an unchanged 0x0000FF.
    EXPECT_EQ(Graphics_GetDrawColour(), 0x7F0000FFu);
    // The draw colour word outlives the test, so full alpha is put back for those that follow.
    Call("draw_set_alpha", {Real(1)});
}

// Reads the states back through RenderState_Get, so nothing has to be drawn. A simple blend mode
// sets the colour factors and the alpha factors to the same pair, which is why each case checks
// four states against two numbers.
TEST(DrawColour, BlendModesAndWriteMaskAreRequested) {
    struct Case {
        const char* name;
        std::vector<double> args;
        uint32_t source, destination;
    } cases[] = {
        {"normal", {0}, 5, 6}, {"add", {1}, 5, 2}, {"max", {2}, 5, 4}, {"subtract", {3}, 1, 4},
        {"any other mode is normal", {7}, 5, 6},
    };
    for (const Case& c : cases) {
        Call("draw_set_blend_mode", {Real(c.args[0])});
        EXPECT_EQ(RenderState_Get(RS_SRCBLEND), c.source) << c.name;
        EXPECT_EQ(RenderState_Get(RS_DESTBLEND), c.destination) << c.name;
        EXPECT_EQ(RenderState_Get(RS_SRCBLENDALPHA), c.source) << c.name;
        EXPECT_EQ(RenderState_Get(RS_DESTBLENDALPHA), c.destination) << c.name;
    }
    // The extended form takes the two factors as they are, without a mode lookup. One state from
    // the colour pair and one from the alpha pair show that both pairs are set.
    Call("draw_set_blend_mode_ext", {Real(3), Real(10)});
    EXPECT_EQ(RenderState_Get(RS_SRCBLEND), 3u);
    EXPECT_EQ(RenderState_Get(RS_DESTBLENDALPHA), 10u);
    // Each argument becomes one bit, the first being the lowest. A fraction counts as on above one
    // half, so 0.6 is on and 0.4 is off, and the mask is 1 + 4 = 5. Truncating the arguments would
    // lose the 0.6 and give 1.
    Call("draw_set_colour_write_enable", {Real(1), Real(0), Real(0.6), Real(0.4)});
    EXPECT_EQ(RenderState_Get(RS_COLORWRITEENABLE), 5u);
    // All four bits on give 15, which also leaves every channel writable for later tests.
    Call("draw_set_color_write_enable", {Real(1), Real(1), Real(1), Real(1)});
    EXPECT_EQ(RenderState_Get(RS_COLORWRITEENABLE), 15u);
    Call("draw_set_alpha_test_ref_value", {Real(100)});
    EXPECT_EQ(CallReal("draw_get_alpha_test_ref_value", {}), 100);
    Call("draw_set_blend_mode", {Real(0)});
}

// The precision is held between 4 and 64 and rounded down to a multiple of 4: 30 becomes 28, 63
// becomes 60, while 1000 ends at 64 and -3 at 4.
TEST(DrawShapes, CirclePrecision) {
    // Expects the starting value, so anything that changes the precision earlier has to put 24
    // back, as the last line of this test does.
    EXPECT_EQ(CallReal("draw_get_circle_precision", {}), 24);
    const std::pair<double, double> cases[] = {{2, 4}, {5, 4}, {30, 28}, {63, 60}, {64, 64}, {1000, 64}, {-3, 4}};
    for (const auto& c : cases) {
        Call("draw_set_circle_precision", {Real(c.first)});
        EXPECT_EQ(CallReal("draw_get_circle_precision", {}), c.second) << c.first;
    }
    Call("draw_set_circle_precision", {Real(24)});
}

// --- Skeletons: no sprite has a skeleton, so every answer is the one for an
// instance or sprite without one.

TEST(DrawSkeleton, AnswersWithoutASkeleton) {
    struct Case {
        const char* builtin;
        // Ready-made values rather than plain numbers, because many of these builtins take
        // strings. They can be used for one call only, as Call frees them.
        std::vector<RValue> args;
        double expected;
    };
    // The answer for "no skeleton" differs by builtin, 0 for some and -1 for others. A -1 proves
    // that the handler wrote its result, whereas 0 is also what Call returns when the handler
    // leaves the result alone.
    std::vector<Case> cases;
    cases.push_back({"skeleton_animation_set", {Str("walk")}, 0});
    cases.push_back({"skeleton_animation_set_ext", {Str("walk"), Real(1)}, -1});
    cases.push_back({"skeleton_animation_mix", {Str("a"), Str("b"), Real(0.5)}, -1});
    cases.push_back({"skeleton_animation_clear", {Real(0)}, 0});
    cases.push_back({"skeleton_animation_get_duration", {Str("walk")}, 0});
    cases.push_back({"skeleton_animation_get_frames", {Str("walk")}, 0});
    cases.push_back({"skeleton_animation_get_frame", {Real(0)}, -1});
    cases.push_back({"skeleton_animation_set_frame", {Real(0), Real(3)}, 0});
    cases.push_back({"skeleton_get_num_bounds", {}, 0});
    cases.push_back({"skeleton_attachment_set", {Str("slot"), Str("att")}, -1});
    cases.push_back({"skeleton_skin_set", {Str("skin")}, -1});
    cases.push_back({"skeleton_slot_colour_get", {Str("slot")}, -1});
    cases.push_back({"skeleton_slot_alpha_get", {Str("slot")}, -1});
    // Registered with 11 arguments but called with none, so the -1 must be reached without reading
    // any of them.
    cases.push_back({"draw_skeleton", {}, -1});
    cases.push_back({"draw_skeleton_instance", {Real(-5)}, -1});
    // The loop variable is a non-const reference so that the arguments can be moved out; the cases
    // are spent afterwards.
    for (Case& c : cases) EXPECT_EQ(CallReal(c.builtin, std::move(c.args)), c.expected) << c.builtin;

    // Called without arguments too. Only the kind of the answer is checked, so a script always
    // gets a string back here, whatever its text.
    for (const char* name : {"skeleton_animation_get", "skeleton_attachment_get", "skeleton_skin_get"}) {
        RValue r = Call(name, {});
        EXPECT_EQ(RValue_Kind(&r), static_cast<uint32_t>(VALUE_STRING)) << name;
        RValue_Free(&r);
    }
    RValue minmax = Call("skeleton_get_minmax", {});
    EXPECT_EQ(ArrayText(&minmax), "0,0,0,0");
    RValue_Free(&minmax);
    RValue bounds = Call("skeleton_get_bounds", {Real(99)});
    // An array of two: a count of 0 and then a string, which ArrayText shows as a bare pair of
    // quotes when it is empty. Index 99 still yields an array rather than another kind of value.
    EXPECT_EQ(ArrayText(&bounds), "0,\"\"");
    RValue_Free(&bounds);

    // The switch starts at off and is a global setting, so it is turned off again at the end.
    EXPECT_EQ(CallReal("draw_get_enable_skeleton_blendmodes", {}), 0);
    Call("draw_enable_skeleton_blendmodes", {Real(1)});
    EXPECT_EQ(CallReal("draw_get_enable_skeleton_blendmodes", {}), 1);
    Call("draw_enable_skeleton_blendmodes", {Real(0)});
}

// A scale is accepted when no fatal error was recorded. The cases cover both accepted powers (1
// and 4) and three kinds of refusal: a positive number between powers, zero, and a negative
// number.
TEST(DrawTexture, GlobalScaleTakesPowersOfTwoOnly) {
    const std::pair<double, bool> cases[] = {{1, true}, {4, true}, {3, false}, {0, false}, {-2, false}};
    for (const auto& c : cases) {
        // Without this, the message from one refused scale would make the next case look refused
        // as well.
        g_fatal.clear();
        Call("texture_global_scale", {Real(c.first)});
        EXPECT_EQ(g_fatal.empty(), c.second) << c.first;
        if (!c.second) {
            // Exactly one message is expected, even though ZVError returns and lets the handler
            // run on. The check is fatal because the next line reads the first element.
            ASSERT_EQ(g_fatal.size(), 1u);
            EXPECT_EQ(g_fatal[0], "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        }
    }
    // Puts the scale back to 1, since the accepted 4 would otherwise stay in force for later
    // tests.
    Call("texture_global_scale", {Real(1)});
}

}  // namespace

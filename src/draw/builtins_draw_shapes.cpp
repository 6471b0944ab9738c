// The untextured shape builtins, paths, the circle precision and the user
// primitive built vertex by vertex. The shapes themselves are the back end's;
// these handlers convert arguments (outline flags are either the usual bool,
// true above 0.5, or "number > 0" where the builtin has always read them so)
// and map a page entry's texture coordinates into its rectangle.
#include <cstdint>

#include "draw/builtins_draw.h"
#include "foundation/colour.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/primitives.h"
#include "gfx/texture_page_entry.h"
#include "objects/path.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

using R = RValue;

// Goes through a signed 32-bit read and keeps the bits, so a script value of -1 arrives as
// 0xFFFFFFFF.
inline uint32_t Colour(R* args, int i) { return static_cast<uint32_t>(ZVGetInt32(args, i)); }
// The "number > 0" reading of a flag: 0.3 counts as set here, while ZVGetBool needs more than 0.5.
// Switching a builtin from one to the other changes what such values draw.
inline bool Positive(R* args, int i) { return ZVGetFloat(args, i) > 0.0f; }
// An argument the handler reads beyond the registered count: a call with
// fewer arguments gets the fallback instead of reading past them.
inline float FloatOr(R* args, int argc, int i, float fallback) { return i < argc ? ZVGetFloat(args, i) : fallback; }

// Four floats starting at first.
struct Corners {
    // Also serves lines, arrows and ellipses. The values stay in the order the script gave them;
    // nothing here sorts x1 against x2 or y1 against y2.
    float x1, y1, x2, y2;
};
// One statement per read keeps the conversions in argument order. There is no count check: a
// caller must be registered with at least first + 4 arguments, which holds for the handlers here,
// as they all start at 0.
Corners Rect(R* args, int first) {
    Corners c;
    c.x1 = ZVGetFloat(args, first);
    c.y1 = ZVGetFloat(args, first + 1);
    c.x2 = ZVGetFloat(args, first + 2);
    c.y2 = ZVGetFloat(args, first + 3);
    return c;
}

// ------------------------------------------------------------ points and lines

void F_DrawPoint(R*, CInstance*, CInstance*, int, R* args) {
    // Read into a local first, because C++ does not fix the order in which the arguments of one
    // call are evaluated. The handlers below do the same and leave at most one conversion inside
    // the final call.
    const float x = ZVGetFloat(args, 0);
    Graphics_DrawPoint(x, ZVGetFloat(args, 1));
}

void F_DrawPointColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    // The script passes the colour last, the back end takes it first; the coloured lines and
    // shapes below reorder in the same way.
    Graphics_DrawPointColour(Colour(args, 2), x, y);
}

void F_DrawLine(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    Graphics_DrawLine(c.x1, c.y1, c.x2, c.y2);
}

void F_DrawLineWidth(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    Graphics_DrawLineWidth(c.x1, c.y1, c.x2, c.y2, ZVGetFloat(args, 4));
}

void F_DrawLineColour(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    // The first end's colour is read ahead of the call so that the second, converted inside it,
    // comes after it.
    const uint32_t c1 = Colour(args, 4);
    Graphics_DrawLineColour(c1, Colour(args, 5), c.x1, c.y1, c.x2, c.y2);
}

void F_DrawLineWidthColour(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    // Argument 4 for the script, but the last parameter of the back end's call.
    const float width = ZVGetFloat(args, 4);
    const uint32_t c1 = Colour(args, 5);
    Graphics_DrawLineWidthColour(c1, Colour(args, 6), c.x1, c.y1, c.x2, c.y2, width);
}

// ------------------------------------------------------------ rectangles

void F_DrawRectangle(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    Graphics_DrawRectangle(ZVGetBool(args, 4), c.x1, c.y1, c.x2, c.y2);
}

void F_DrawRectangleColour(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    uint32_t k[4];
    // Arguments 4 to 7 are the four colours, handed on in script order; the outline flag follows
    // them as argument 8.
    for (int i = 0; i < 4; ++i) k[i] = Colour(args, 4 + i);
    Graphics_DrawRectangleColour(k[0], k[1], k[2], k[3], ZVGetBool(args, 8), c.x1, c.y1, c.x2, c.y2);
}

void F_DrawRoundRect(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    // The plain form has no radius arguments. Its 10 by 10 corners match the fallbacks of the _ext
    // form, so both draw alike when the radii are left out.
    Graphics_DrawRoundRect(ZVGetBool(args, 4), c.x1, c.y1, c.x2, c.y2, 10.0f, 10.0f);
}

// Registered with 5 arguments, reads 7: missing radii are 10, a missing
// outline flag draws filled.
void F_DrawRoundRectExt(R*, CInstance*, CInstance*, int argc, R* args) {
    const Corners c = Rect(args, 0);
    // Each radius falls back separately: a call with 5 arguments sets rx from argument 4, keeps ry
    // at 10 and draws filled.
    const float rx = FloatOr(args, argc, 4, 10.0f), ry = FloatOr(args, argc, 5, 10.0f);
    // Read as "number > 0", unlike the flag of the coloured _ext form below: 0.3 draws an outline
    // here and a filled shape there.
    const bool outline = FloatOr(args, argc, 6, 0.0f) > 0.0f;
    Graphics_DrawRoundRect(outline, c.x1, c.y1, c.x2, c.y2, rx, ry);
}

void F_DrawRoundRectColour(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5);
    Graphics_DrawRoundRectColour(c1, c2, ZVGetBool(args, 6), c.x1, c.y1, c.x2, c.y2, 10.0f, 10.0f);
}

// Registered with 7 arguments, reads 9: missing colours are those of the
// draw colour, a missing outline flag draws filled.
void F_DrawRoundRectColourExt(R*, CInstance*, CInstance*, int argc, R* args) {
    const Corners c = Rect(args, 0);
    // The radii and the first colour lie within the registered 7 arguments, so they need no
    // fallback.
    const float rx = ZVGetFloat(args, 4), ry = ZVGetFloat(args, 5);
    const uint32_t c1 = Colour(args, 6);
    // The mask binds to the draw colour alone and drops its top byte, so 0xFF00FF00 becomes
    // 0x00FF00. A colour passed as argument 7 is handed on with all its bits.
    const uint32_t c2 = argc > 7 ? Colour(args, 7) : Graphics_GetDrawColour() & 0xFFFFFFu;
    // The count is tested first, so argument 8 is not touched when the call did not pass it.
    const bool outline = argc > 8 && ZVGetBool(args, 8);
    Graphics_DrawRoundRectColour(c1, c2, outline, c.x1, c.y1, c.x2, c.y2, rx, ry);
}

// ------------------------------------------------------------ triangles, circles, ellipses

void F_DrawTriangle(R*, CInstance*, CInstance*, int, R* args) {
    float p[6];
    for (int i = 0; i < 6; ++i) p[i] = ZVGetFloat(args, i);
    // The one shape that tests its flag through Positive; the coloured triangle below uses
    // ZVGetBool for the same choice, so the two differ for values above 0 and up to 0.5.
    Graphics_DrawTriangle(Positive(args, 6), p[0], p[1], p[2], p[3], p[4], p[5]);
}

void F_DrawTriangleColour(R*, CInstance*, CInstance*, int, R* args) {
    float p[6];
    for (int i = 0; i < 6; ++i) p[i] = ZVGetFloat(args, i);
    // Colours 1 to 3 belong to the corners in the order the points were given.
    const uint32_t c1 = Colour(args, 6), c2 = Colour(args, 7), c3 = Colour(args, 8);
    Graphics_DrawTriangleColour(c1, c2, c3, ZVGetBool(args, 9), p[0], p[1], p[2], p[3], p[4], p[5]);
}

void F_DrawCircle(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1), r = ZVGetFloat(args, 2);
    Graphics_DrawCircle(ZVGetBool(args, 3), x, y, r);
}

void F_DrawCircleColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1), r = ZVGetFloat(args, 2);
    // The script order, centre before edge, is also the back end's; swapping them would turn the
    // gradient inside out.
    const uint32_t centre = Colour(args, 3), edge = Colour(args, 4);
    Graphics_DrawCircleColour(centre, edge, ZVGetBool(args, 5), x, y, r);
}

void F_DrawEllipse(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    Graphics_DrawEllipse(ZVGetBool(args, 4), c.x1, c.y1, c.x2, c.y2);
}

void F_DrawEllipseColour(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    const uint32_t centre = Colour(args, 4), edge = Colour(args, 5);
    Graphics_DrawEllipseColour(centre, edge, ZVGetBool(args, 6), c.x1, c.y1, c.x2, c.y2);
}

// ------------------------------------------------------------ arrows, buttons, bars, paths

void F_DrawArrow(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    Graphics_DrawArrow(c.x1, c.y1, c.x2, c.y2, ZVGetFloat(args, 4));
}

void F_DrawButton(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    Graphics_DrawButton(ZVGetBool(args, 4), c.x1, c.y1, c.x2, c.y2);
}

void F_DrawHealthbar(R*, CInstance*, CInstance*, int, R* args) {
    const Corners c = Rect(args, 0);
    const float amount = ZVGetFloat(args, 4);
    const uint32_t back = Colour(args, 5), low = Colour(args, 6), high = Colour(args, 7);
    const int32_t direction = ZVGetInt32(args, 8);
    const bool showBack = ZVGetBool(args, 9), showBorder = ZVGetBool(args, 10);
    // The script gives only the two end colours. The back end also takes one for the middle,
    // merged here from low and high with weight 0.5 and passed between them. The amount, read
    // early as argument 4, goes near the end of the call.
    Graphics_DrawHealthbar(back, low, Colour_Merge(low, high, 0.5f), high, direction, showBack, c.x1, c.y1, c.x2,
                           c.y2, amount, showBorder);
}

void F_DrawPath(R*, CInstance*, CInstance*, int, R* args) {
    // The index comes from the script and may name no path, so the null test has to come before
    // path is used.
    CPath* path = Path_Data(ZVGetInt32(args, 0));
    if (path == nullptr) {
        Error_ReportRuntime("Trying to drawn non-existing path.", false);
        return;
    }
    // With the flag set the path is drawn without a position: arguments 1 and 2 are not even read,
    // and zeros fill the two parameters.
    if (ZVGetBool(args, 3)) {
        path->Draw(true, 0.0f, 0.0f);
        return;
    }
    const float x = ZVGetFloat(args, 1);
    path->Draw(false, x, ZVGetFloat(args, 2));
}

void F_DrawSetCirclePrecision(R*, CInstance*, CInstance*, int, R* args) {
    Graphics_SetCirclePrecision(ZVGetInt32(args, 0));
}

void F_DrawGetCirclePrecision(R* result, CInstance*, CInstance*, int, R*) {
    DrawResult_SetReal(result, Graphics_GetCirclePrecision());
}

// ------------------------------------------------------------ user primitive
// The back end takes texture-table indices only; a page entry gives its
// texture, and the textured vertices are mapped into the entry's rectangle
// here.

struct PrimitiveMapping {
    // While false, texture coordinates pass through MapUV unchanged, and the other fields may hold
    // leftovers of an earlier primitive.
    bool active;
    float x, y, cropWidth, cropHeight;
    float inverseWidth, inverseHeight;
};
// Links the begin handlers, which write it, to the textured vertex handlers, which read it, so it
// describes one primitive at a time. Static storage starts it as inactive. draw_primitive_end
// leaves it alone; the next begin resets it.
PrimitiveMapping g_mapping;

// Turns coordinates relative to the page entry into coordinates of the whole texture, in place.
// With x = 64, cropWidth = 32 and inverseWidth = 1/256, u = 0.5 gives (64 + 16) / 256 = 0.3125.
// Nothing is clamped: u = 2 gives 0.5, past the entry's right edge at 0.375, so repeating a packed
// image this way reaches its neighbours on the page.
void MapUV(float* u, float* v) {
    if (!g_mapping.active) return;
    *u = (g_mapping.x + g_mapping.cropWidth * *u) * g_mapping.inverseWidth;
    *v = (g_mapping.y + g_mapping.cropHeight * *v) * g_mapping.inverseHeight;
}

void F_DrawPrimitiveBegin(R*, CInstance*, CInstance*, int, R* args) {
    // Without this, the rectangle of an earlier textured primitive would still bend the
    // coordinates of this one. The -1 stands for no texture.
    g_mapping.active = false;
    Graphics_PrimitiveBegin(ZVGetInt32(args, 0), -1);
}

void F_DrawPrimitiveBeginTexture(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t kind = ZVGetInt32(args, 0);
    const TextureArgument t = TextureHandle_Resolve(args, 1);
    // Cleared before the branches, so that the refused argument, the plain index and the "no
    // texture" case all leave the mapping off; only a page entry turns it on again.
    g_mapping.active = false;
    if (!t.valid) {
        // A primitive is begun even for a refused argument, untextured, so the script's vertex
        // calls that follow still belong to a new primitive of the requested kind.
        Graphics_PrimitiveBegin(kind, -1);
        Error_ReportRuntime("Illegal texture supplied.", true);
        return;
    }
    // For the argument -1 the index is -1 too, which makes this the same as draw_primitive_begin.
    Graphics_PrimitiveBegin(kind, t.textureIndex);
    // Null when the script passed a bare texture index or -1. Coordinates then already refer to
    // the whole texture and need no mapping.
    if (t.entry != nullptr) {
        const TexturePage* page = Texture_GetEntry(t.textureIndex);
        // Without the page there are no inverse sizes to scale by, so the mapping stays off and
        // the coordinates go through as given.
        g_mapping.active = page != nullptr;
        if (page != nullptr) {
            // The numbers are copied, not the pointer: the vertex calls arrive later, and they do
            // not have to rely on the entry still being there.
            g_mapping.x = t.entry->x;
            g_mapping.y = t.entry->y;
            g_mapping.cropWidth = t.entry->cropWidth;
            g_mapping.cropHeight = t.entry->cropHeight;
            g_mapping.inverseWidth = page->inverseWidth;
            g_mapping.inverseHeight = page->inverseHeight;
        }
    }
}

void F_DrawVertex(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0);
    Graphics_PrimitiveVertex(x, ZVGetFloat(args, 1));
}

void F_DrawVertexColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    // Colour and alpha travel separately; the alpha is argument 3, not the top byte of the colour.
    const uint32_t colour = Colour(args, 2);
    Graphics_PrimitiveVertexColour(x, y, colour, ZVGetFloat(args, 3));
}

void F_DrawVertexTexture(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    // Locals that are not const, since MapUV rewrites them. The position is passed on as it is.
    float u = ZVGetFloat(args, 2), v = ZVGetFloat(args, 3);
    MapUV(&u, &v);
    Graphics_PrimitiveVertexTexture(x, y, u, v);
}

void F_DrawVertexTextureColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    float u = ZVGetFloat(args, 2), v = ZVGetFloat(args, 3);
    const uint32_t colour = Colour(args, 4);
    const float alpha = ZVGetFloat(args, 5);
    // Mapped just before the vertex is handed over, with the same rule as the uncoloured form, so
    // both kinds can be mixed within one primitive.
    MapUV(&u, &v);
    Graphics_PrimitiveVertexTextureColour(x, y, u, v, colour, alpha);
}

void F_DrawPrimitiveEnd(R*, CInstance*, CInstance*, int, R*) { Graphics_PrimitiveEnd(); }

}  // namespace

// The third value is the registered argument count; raising what a handler reads means changing it
// here or adding a fallback in the handler. The "colour" and "color" spellings share one handler
// and need the same count.
void DrawShapes_RegisterFunctions() {
    Function_Add("draw_point", F_DrawPoint, 2);
    Function_Add("draw_point_colour", F_DrawPointColour, 3);
    Function_Add("draw_point_color", F_DrawPointColour, 3);
    Function_Add("draw_line", F_DrawLine, 4);
    Function_Add("draw_line_width", F_DrawLineWidth, 5);
    Function_Add("draw_line_colour", F_DrawLineColour, 6);
    Function_Add("draw_line_color", F_DrawLineColour, 6);
    Function_Add("draw_line_width_colour", F_DrawLineWidthColour, 7);
    Function_Add("draw_line_width_color", F_DrawLineWidthColour, 7);
    Function_Add("draw_rectangle", F_DrawRectangle, 5);
    Function_Add("draw_rectangle_colour", F_DrawRectangleColour, 9);
    Function_Add("draw_rectangle_color", F_DrawRectangleColour, 9);
    Function_Add("draw_roundrect", F_DrawRoundRect, 5);
    Function_Add("draw_roundrect_ext", F_DrawRoundRectExt, 5);
    Function_Add("draw_roundrect_colour", F_DrawRoundRectColour, 7);
    Function_Add("draw_roundrect_color", F_DrawRoundRectColour, 7);
    Function_Add("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 7);
    Function_Add("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 7);
    Function_Add("draw_triangle", F_DrawTriangle, 7);
    Function_Add("draw_triangle_colour", F_DrawTriangleColour, 10);
    Function_Add("draw_triangle_color", F_DrawTriangleColour, 10);
    Function_Add("draw_circle", F_DrawCircle, 4);
    Function_Add("draw_circle_colour", F_DrawCircleColour, 6);
    Function_Add("draw_circle_color", F_DrawCircleColour, 6);
    Function_Add("draw_ellipse", F_DrawEllipse, 5);
    Function_Add("draw_ellipse_colour", F_DrawEllipseColour, 7);
    Function_Add("draw_ellipse_color", F_DrawEllipseColour, 7);
    Function_Add("draw_arrow", F_DrawArrow, 5);
    Function_Add("draw_button", F_DrawButton, 5);
    Function_Add("draw_healthbar", F_DrawHealthbar, 11);
    Function_Add("draw_path", F_DrawPath, 4);
    Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1);
    Function_Add("draw_get_circle_precision", F_DrawGetCirclePrecision, 0);
    Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1);
    Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2);
    Function_Add("draw_vertex", F_DrawVertex, 2);
    Function_Add("draw_vertex_colour", F_DrawVertexColour, 4);
    Function_Add("draw_vertex_color", F_DrawVertexColour, 4);
    Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4);
    Function_Add("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6);
    Function_Add("draw_vertex_texture_color", F_DrawVertexTextureColour, 6);
    Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0);
}

// The text builtins: the current font and alignment, measuring a text and
// drawing it plain, scaled and rotated, or with four corner colours. The
// draw_text builtins take a value of any kind through its text form; the
// string_ builtins take their text through the strict string reading.
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "foundation/memory_manager.h"
#include "script/builtins/builtins_string.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

using R = RValue;

// The result may still hold a value whose kind needs releasing, so that is freed before the real
// is written over it; otherwise its storage would be lost.
void SetReal(R* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// A private copy of a draw_text argument's text form, freed when done.
class DrawnText {
public:
    // Takes ownership of the text that RValue_ToNewText makes, whatever the value's kind. The
    // builtin passes it the address of the argument, not a string already read from it.
    explicit DrawnText(const R* value) : m_text(RValue_ToNewText(value)) {}
    // Runs when the builtin returns, after the GR_Text call, so the pointer from Text() is good
    // only inside that one builtin. A null text is skipped.
    ~DrawnText() {
        if (m_text != nullptr) ZV_FREE(m_text);
    }
    // Two objects holding the same pointer would both free it, so copying is ruled out.
    DrawnText(const DrawnText&) = delete;
    DrawnText& operator=(const DrawnText&) = delete;
    char* Text() { return m_text; }

private:
    char* m_text;
};

// A private copy of a string_ builtin's text.
class MeasuredText {
public:
    // ZVGetString does the strict reading, and the duplicate made from it is what this object owns
    // and later frees. The string inside the argument is left alone.
    explicit MeasuredText(const R* args, int index) : m_text(ZVStrDup(ZVGetString(args, index))) {}
    ~MeasuredText() {
        if (m_text != nullptr) ZV_FREE(m_text);
    }
    MeasuredText(const MeasuredText&) = delete;
    MeasuredText& operator=(const MeasuredText&) = delete;
    char* Text() { return m_text; }

private:
    char* m_text;
};

// The setters hand the integer on without a range check of their own and leave the result
// untouched; the getters ignore the arguments and return the current setting as a real.
void F_DrawSetFont(R*, CInstance*, CInstance*, int, R* args) { GR_Text_SetFont(ZVGetInt32(args, 0)); }
void F_DrawGetFont(R* result, CInstance*, CInstance*, int, R*) { SetReal(result, GR_Text_GetFont()); }
void F_DrawSetHalign(R*, CInstance*, CInstance*, int, R* args) { GR_Text_SetHAlign(ZVGetInt32(args, 0)); }
void F_DrawGetHalign(R* result, CInstance*, CInstance*, int, R*) { SetReal(result, GR_Text_GetHAlign()); }
void F_DrawSetValign(R*, CInstance*, CInstance*, int, R* args) { GR_Text_SetVAlign(ZVGetInt32(args, 0)); }
void F_DrawGetValign(R* result, CInstance*, CInstance*, int, R*) { SetReal(result, GR_Text_GetVAlign()); }

void F_StringWidth(R* result, CInstance*, CInstance*, int, R* args) {
    MeasuredText text(args, 0);
    // The -1 stands where string_width_ext passes its own width from argument 2.
    SetReal(result, GR_Text_Width(text.Text(), -1));
}

void F_StringHeight(R* result, CInstance*, CInstance*, int, R* args) {
    MeasuredText text(args, 0);
    // Both -1 values take the places of the separation and width that string_height_ext reads from
    // arguments 1 and 2.
    SetReal(result, GR_Text_Height(text.Text(), -1, -1));
}

// Arguments 0 and 2 are the ones read, because GR_Text_Width takes a text and a width but no line
// separation. The script still passes three, in the same layout as string_height_ext.
void F_StringWidthExt(R* result, CInstance*, CInstance*, int, R* args) {
    MeasuredText text(args, 0);
    SetReal(result, GR_Text_Width(text.Text(), ZVGetInt32(args, 2)));
}

void F_StringHeightExt(R* result, CInstance*, CInstance*, int, R* args) {
    MeasuredText text(args, 0);
    SetReal(result, GR_Text_Height(text.Text(), ZVGetInt32(args, 1), ZVGetInt32(args, 2)));
}

// The position is read first and the text converted after it, an order shared by the other drawing
// builtins. Separation and width are passed as -1, where F_DrawTextExt uses arguments 3 and 4.
void F_DrawText(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    GR_Text_Draw(text.Text(), -1, -1, x, y);
}

void F_DrawTextExt(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    GR_Text_Draw(text.Text(), ZVGetInt32(args, 3), ZVGetInt32(args, 4), x, y);
}

// Arguments 3, 4 and 5 are the x scale, y scale and angle. They follow the text directly because
// this form has no separation or width.
void F_DrawTextTransformed(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    GR_Text_DrawTransformed(text.Text(), -1, -1, x, y, ZVGetFloat(args, 3), ZVGetFloat(args, 4),
                            ZVGetFloat(args, 5));
}

// Separation and width sit at 3 and 4 here, which moves the two scales and the angle up to 5, 6
// and 7.
void F_DrawTextExtTransformed(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    GR_Text_DrawTransformed(text.Text(), ZVGetInt32(args, 3), ZVGetInt32(args, 4), x, y, ZVGetFloat(args, 5),
                            ZVGetFloat(args, 6), ZVGetFloat(args, 7));
}

// Colours 1-4 and the alpha start at argument `at`.
struct Colours {
    // Held unsigned although they are read as signed integers; the cast keeps the bits, so a
    // colour read as -1 becomes 0xffffffff.
    uint32_t c1, c2, c3, c4;
    float alpha;
};
Colours ReadColours(const R* args, int at) {
    // Reads five arguments in a row, and a braced list is evaluated left to right, so they are
    // read in that order. With `at` 3 the colours are arguments 3 to 6 and the alpha is 7.
    return {uint32_t(ZVGetInt32(args, at)), uint32_t(ZVGetInt32(args, at + 1)), uint32_t(ZVGetInt32(args, at + 2)),
            uint32_t(ZVGetInt32(args, at + 3)), ZVGetFloat(args, at + 4)};
}

void F_DrawTextColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    const Colours c = ReadColours(args, 3);
    // The fourth colour goes last, after the alpha, and not beside the other three. A float and an
    // integer convert to each other silently, so swapping them would still compile.
    GR_Text_DrawColour(text.Text(), -1, -1, c.c1, c.c2, c.c3, x, y, c.alpha, c.c4);
}

void F_DrawTextTransformedColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    const float xs = ZVGetFloat(args, 3), ys = ZVGetFloat(args, 4), angle = ZVGetFloat(args, 5);
    // The scales and the angle fill arguments 3 to 5, so the colours start at 6 and the alpha is
    // argument 10.
    const Colours c = ReadColours(args, 6);
    GR_Text_DrawTransformedColour(text.Text(), -1, -1, c.c1, c.c2, c.c3, x, y, xs, ys, angle, c.alpha, c.c4);
}

void F_DrawTextExtColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    const int32_t separation = ZVGetInt32(args, 3), width = ZVGetInt32(args, 4);
    // With separation and width at 3 and 4, the colours start at 5 and the alpha is argument 9.
    const Colours c = ReadColours(args, 5);
    GR_Text_DrawColour(text.Text(), separation, width, c.c1, c.c2, c.c3, x, y, c.alpha, c.c4);
}

void F_DrawTextExtTransformedColour(R*, CInstance*, CInstance*, int, R* args) {
    const float x = ZVGetFloat(args, 0), y = ZVGetFloat(args, 1);
    DrawnText text(&args[2]);
    const int32_t separation = ZVGetInt32(args, 3), width = ZVGetInt32(args, 4);
    const float xs = ZVGetFloat(args, 5), ys = ZVGetFloat(args, 6), angle = ZVGetFloat(args, 7);
    // The longest layout: text options at 3 and 4, scales and angle at 5 to 7, colours at 8 to 11
    // and the alpha at 12.
    const Colours c = ReadColours(args, 8);
    GR_Text_DrawTransformedColour(text.Text(), separation, width, c.c1, c.c2, c.c3, x, y, xs, ys, angle, c.alpha,
                                  c.c4);
}

}  // namespace

// The handlers ignore the count they are given and index `args` directly, so the number registered
// here must cover the highest index each one reads. For draw_text_ext_transformed_colour that is
// the alpha at 12, hence 13. Change a handler's layout and its number together.
void Text_RegisterFunctions() {
    Function_Add("draw_set_font", F_DrawSetFont, 1);
    Function_Add("draw_get_font", F_DrawGetFont, 0);
    Function_Add("draw_set_halign", F_DrawSetHalign, 1);
    Function_Add("draw_get_halign", F_DrawGetHalign, 0);
    Function_Add("draw_set_valign", F_DrawSetValign, 1);
    Function_Add("draw_get_valign", F_DrawGetValign, 0);
    Function_Add("string_width", F_StringWidth, 1);
    Function_Add("string_height", F_StringHeight, 1);
    Function_Add("string_width_ext", F_StringWidthExt, 3);
    Function_Add("string_height_ext", F_StringHeightExt, 3);
    Function_Add("draw_text", F_DrawText, 3);
    Function_Add("draw_text_ext", F_DrawTextExt, 5);
    Function_Add("draw_text_transformed", F_DrawTextTransformed, 6);
    Function_Add("draw_text_ext_transformed", F_DrawTextExtTransformed, 8);
    Function_Add("draw_text_colour", F_DrawTextColour, 8);
    // Both spellings share one handler, so a change to the count has to be made on both lines.
    Function_Add("draw_text_color", F_DrawTextColour, 8);
    Function_Add("draw_text_transformed_colour", F_DrawTextTransformedColour, 11);
    Function_Add("draw_text_transformed_color", F_DrawTextTransformedColour, 11);
    Function_Add("draw_text_ext_colour", F_DrawTextExtColour, 10);
    Function_Add("draw_text_ext_color", F_DrawTextExtColour, 10);
    Function_Add("draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13);
    Function_Add("draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13);
}

// The "font_" resource builtins: queries of a font's properties, TrueType and
// sprite fonts added at run time, replacing and deleting fonts, and the two
// settings of new TrueType fonts (cache texture size and anti-aliasing).
#include "assets/assets.h"
#include "assets/font.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Exposes the font table to scripts through thin handlers: each converts its arguments, calls the
// matching table function or reads a property of the font, and writes a number or string as its
// result. Queries look the font up anew on each call and fall back to a default when the slot is
// empty. The functions that add, replace or delete check their sprite or font first and report a
// runtime error for a missing one. Two settings live in globals shared with the font code and are
// read when later TrueType fonts are made, so they should be set before font_add.
void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

void F_FontExists(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Font_Exists(ZVGetInt32(args, 0)) ? 1.0 : 0.0);
}

// No existence check is needed here: Font_GetName itself answers "<undefined>" for an index out of
// range or an empty slot.
void F_FontGetName(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    ZVCreateString(result, Font_GetName(ZVGetInt32(args, 0)));
}

// Gives the face name stored in the font, not its name in the font table. For a missing font a
// null pointer goes to ZVCreateString, so the "<undefined>" text of font_get_name does not appear.
void F_FontGetFontname(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CFontQX* font = Font_Data(ZVGetInt32(args, 0));
    ZVCreateString(result, font != nullptr ? font->GetFontName() : nullptr);
}

void F_FontGetSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CFontQX* font = Font_Data(ZVGetInt32(args, 0));
    SetReal(result, font != nullptr ? double(font->GetSize()) : 0.0);
}

// A missing font and a font that is not bold both give 0; font_exists is the way to tell them
// apart.
void F_FontGetBold(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CFontQX* font = Font_Data(ZVGetInt32(args, 0));
    SetReal(result, font != nullptr && font->GetBold() ? 1.0 : 0.0);
}

void F_FontGetItalic(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CFontQX* font = Font_Data(ZVGetInt32(args, 0));
    SetReal(result, font != nullptr && font->GetItalic() ? 1.0 : 0.0);
}

void F_FontGetFirst(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CFontQX* font = Font_Data(ZVGetInt32(args, 0));
    // The fallback is -1, not 0 as for the size, because 0 could itself be a character code.
    SetReal(result, font != nullptr ? font->GetFirst() : -1);
}

void F_FontGetLast(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const CFontQX* font = Font_Data(ZVGetInt32(args, 0));
    SetReal(result, font != nullptr ? font->GetLast() : -1);
}

// Leaves the result slot untouched, so the value it held before the call stays. The setting
// concerns fonts added afterwards.
void F_FontAddEnableAa(RValue*, CInstance*, CInstance*, int, RValue* args) { Font_AddAntialias = ZVGetBool(args, 0); }

void F_FontAddGetEnableAa(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, Font_AddAntialias ? 1.0 : 0.0);
}

// The script order differs from the table function's: size is the second argument here but the
// last parameter of Font_AddTrueType, so the values are read into named locals before being passed
// on.
void F_FontAdd(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZVGetString(args, 0);
    const float size = ZVGetFloat(args, 1);
    const bool bold = ZVGetBool(args, 2);
    const bool italic = ZVGetBool(args, 3);
    const int32_t first = ZVGetInt32(args, 4);
    const int32_t last = ZVGetInt32(args, 5);
    SetReal(result, Font_AddTrueType(name, bold, italic, first, last, size));
}

void F_FontAddSprite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Set before the sprite check so that the early return leaves -1, which is not a valid font
    // index.
    SetReal(result, -1);
    const int32_t sprite = ZVGetInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to create font from non-existing sprite.", false);
        return;
    }
    SetReal(result, Font_AddSprite(sprite, ZVGetInt32(args, 1), ZVGetBool(args, 2), ZVGetInt32(args, 3)));
}

void F_FontAddSpriteExt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    const int32_t sprite = ZVGetInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to create font from non-existing sprite.", false);
        return;
    }
    // The same path as font_add_sprite, except that the second argument is a string listing the
    // characters instead of the first character's code.
    SetReal(result, Font_AddSpriteExt(sprite, ZVGetString(args, 1), ZVGetBool(args, 2), ZVGetInt32(args, 3)));
}

// Gives 1 or 0 for success, not a font index. The two checks differ in weight: a missing font is
// only reported, while a missing sprite also ends the call with 0. When both are missing, two
// errors are reported.
void F_FontReplaceSprite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    const int32_t index = ZVGetInt32(args, 0);
    // An empty slot in range is reported and then filled all the same.
    if (!Font_Exists(index)) Error_ReportRuntime("Trying to replace non-existing font.", false);
    const int32_t sprite = ZVGetInt32(args, 1);
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to replace font from non-existing sprite.", false);
        return;
    }
    SetReal(result, Font_ReplaceSprite(index, sprite, ZVGetInt32(args, 2), ZVGetBool(args, 3), ZVGetInt32(args, 4))
                        ? 1.0
                        : 0.0);
}

void F_FontReplaceSpriteExt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    const int32_t index = ZVGetInt32(args, 0);
    if (!Font_Exists(index)) Error_ReportRuntime("Trying to replace non-existing font.", false);
    const int32_t sprite = ZVGetInt32(args, 1);
    if (!Sprite_Exists(sprite)) {
        // The replacement has not begun at this point, so a font already in the slot is kept when
        // the sprite is missing.
        Error_ReportRuntime("Trying to replace font from non-existing sprite.", false);
        return;
    }
    SetReal(result,
            Font_ReplaceSpriteExt(index, sprite, ZVGetString(args, 2), ZVGetBool(args, 3), ZVGetInt32(args, 4))
                ? 1.0
                : 0.0);
}

// Deleting the same index twice reports an error the second time and gives 0. A 0 without an error
// means that Font_Delete itself refused.
void F_FontDelete(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    const int32_t index = ZVGetInt32(args, 0);
    if (!Font_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing font.", false);
        return;
    }
    SetReal(result, Font_Delete(index) ? 1.0 : 0.0);
}

void F_FontSetDynamicTextureSize(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // Kept as given; a new cache texture is clamped when it is made.
    Font_DynamicTextureSize = ZVGetInt32(args, 0);
}

void F_FontGetDynamicTextureSize(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Reads back the number last stored, not the size of any existing cache texture: after setting
    // 100 this gives 100, even if a texture made from it was clamped to another size.
    SetReal(result, Font_DynamicTextureSize);
}

// Answers 0 without reading its arguments, and no font or setting changes.
void F_FontSetCacheSize(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }

}  // namespace

// The last number is the argument count and has to agree with what the handler reads: font_add
// uses args[0] to args[5], hence 6. The handlers do not check the count themselves.
void Font_RegisterFunctions() {
    Function_Add("font_exists", F_FontExists, 1);
    Function_Add("font_get_name", F_FontGetName, 1);
    // A second script name for the same handler, so any change to F_FontGetName affects both.
    Function_Add("font_name", F_FontGetName, 1);
    Function_Add("font_get_fontname", F_FontGetFontname, 1);
    Function_Add("font_get_size", F_FontGetSize, 1);
    Function_Add("font_get_bold", F_FontGetBold, 1);
    Function_Add("font_get_italic", F_FontGetItalic, 1);
    Function_Add("font_get_first", F_FontGetFirst, 1);
    Function_Add("font_get_last", F_FontGetLast, 1);
    Function_Add("font_add_enable_aa", F_FontAddEnableAa, 1);
    Function_Add("font_add_get_enable_aa", F_FontAddGetEnableAa, 0);
    Function_Add("font_add", F_FontAdd, 6);
    Function_Add("font_add_sprite", F_FontAddSprite, 4);
    Function_Add("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    Function_Add("font_replace_sprite", F_FontReplaceSprite, 5);
    Function_Add("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    Function_Add("font_delete", F_FontDelete, 1);
    Function_Add("font_set_dynamic_texture_size", F_FontSetDynamicTextureSize, 1);
    Function_Add("font_get_dynamic_texture_size", F_FontGetDynamicTextureSize, 0);
    Function_Add("font_set_cache_size", F_FontSetCacheSize, 2);
}

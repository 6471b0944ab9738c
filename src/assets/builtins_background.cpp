// The "background_" resource builtins: queries of a background's
// properties, backgrounds made at run time (filled, gradient, from the
// screen, from surfaces, from image files), replacing, copying, deleting and
// saving them as PNG files. Handlers with two argument layouts choose by the
// count they receive; an argument not passed reads as 0.
#include <cstdint>

#include "assets/assets.h"
#include "assets/background.h"
#include "foundation/console.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Connects the script's background calls to the table and to the CBackground methods. Each handler
// converts its arguments by position and finds the background by index;
// BackgroundResource_RegisterFunctions binds the handlers to their script names. The creating
// handlers append an empty background and report its index before filling it, so a failed capture
// still returns a usable index. Results may be written twice, a default first and the outcome
// later, because the old value is released before a new one is stored.
void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// Flags are set when their number is above 0, unless a builtin takes them
// as truth values (ZVArgBool).
bool FlagArg(int argc, const RValue* args, int i) { return ZVArgInt32(argc, args, i) > 0; }

// --- Queries

void F_BackgroundExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Background_Exists(ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_BackgroundGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // An index that names no background gives the text "<undefined>" and no error.
    ZVCreateString(result, Background_GetName(ZVArgInt32(argc, args, 0)));
}

// A number of the background, -1 when the index names none.
template <typename Read>
void Query(RValue* result, int argc, RValue* args, Read read) {
    const CBackground* background = Background_Data(ZVArgInt32(argc, args, 0));
    // The reader runs only for a background that exists, so the small functions passed in below
    // need no null test of their own.
    SetReal(result, background != nullptr ? double(read(background)) : -1.0);
}

void F_BackgroundGetWidth(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CBackground* b) { return b->m_width; });
}
void F_BackgroundGetHeight(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CBackground* b) { return b->m_height; });
}
void F_BackgroundGetTransparent(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    // Scripts can get three answers from the flag queries: 1, 0, or -1 for a missing background.
    Query(r, argc, a, [](const CBackground* b) { return b->m_transparent ? 1 : 0; });
}
void F_BackgroundGetSmooth(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CBackground* b) { return b->m_smooth ? 1 : 0; });
}
void F_BackgroundGetPreload(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CBackground* b) { return b->m_preload ? 1 : 0; });
}

void F_BackgroundSetAlphaFromBackground(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CBackground* background = Background_Data(ZVArgInt32(argc, args, 0));
    const CBackground* source = Background_Data(ZVArgInt32(argc, args, 1));
    // A missing background is skipped silently; two that exist but lack images in memory get the
    // console message from SetAlphaFromBackground.
    if (background != nullptr && source != nullptr) background->SetAlphaFromBackground(source);
}

// --- Backgrounds made at run time

void F_BackgroundCreateColour(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = Background_Create();
    // When the table cannot grow the index is -1: the script receives that, and Background_Data
    // finds nothing to fill.
    SetReal(result, index);
    CBackground* background = Background_Data(index);
    if (background == nullptr) return;
    // Preloading is on unless a fourth argument says otherwise.
    const bool preload = argc == 4 ? ZVArgBool(argc, args, 3) : true;
    // The cast keeps the bits of a negative colour: -1 becomes 0xffffffff.
    background->CreateColour(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), uint32_t(ZVArgInt32(argc, args, 2)), preload);
}

void F_BackgroundCreateGradient(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = Background_Create();
    SetReal(result, index);
    CBackground* background = Background_Data(index);
    if (background == nullptr) return;
    // The sixth argument is the optional one here, as five already describe the gradient.
    const bool preload = argc == 6 ? ZVArgBool(argc, args, 5) : true;
    background->CreateGradient(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), uint32_t(ZVArgInt32(argc, args, 2)),
                               uint32_t(ZVArgInt32(argc, args, 3)), ZVArgInt32(argc, args, 4), preload);
}

void F_BackgroundCreateFromScreen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = Background_Create();
    // Set before the argument count is tested, so an empty background is still reported by its
    // index.
    SetReal(result, index);
    CBackground* background = Background_Data(index);
    // Only the two documented layouts fill it; any other count leaves it empty.
    if (background == nullptr || (argc != 6 && argc != 7)) return;
    TBitmap* image =
        Graphics_ScreenToBitmap(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3));
    if (image == nullptr) return;
    const bool removeBack = FlagArg(argc, args, 4), smooth = FlagArg(argc, args, 5);
    // Seven arguments bring their own preload flag and do not keep the alpha. Six arguments turn
    // preloading off and keep the alpha exactly when the background is not to be removed.
    if (argc == 7) {
        background->CreateFromBitmap(image, removeBack, smooth, FlagArg(argc, args, 6), false);
    } else {
        background->CreateFromBitmap(image, removeBack, smooth, false, !removeBack);
    }
    // CreateFromBitmap copies what it needs and leaves the bitmap to its caller.
    delete image;
}

void F_BackgroundCreateFromSurface(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = Background_Create();
    SetReal(result, index);
    CBackground* background = Background_Data(index);
    if (background == nullptr) return;
    TBitmap* image = Assets_Host.Surface_GrabPixels(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1),
                                                    ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
                                                    ZVArgInt32(argc, args, 4));
    // The script has its index by now, and the background behind it stays empty.
    if (image == nullptr) return;
    const bool removeBack = ZVArgBool(argc, args, 5), smooth = ZVArgBool(argc, args, 6);
    // Left out, preloading is on, unlike the screen capture, where the shorter layout turns it
    // off.
    const bool preload = argc == 8 ? ZVArgBool(argc, args, 7) : true;
    background->CreateFromBitmap(image, removeBack, smooth, preload, !removeBack);
    delete image;
}

// --- Backgrounds from files

void F_BackgroundAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool preload = argc == 4 ? ZVArgBool(argc, args, 3) : true;
    // For a URL this is the index of a background that is still empty until the image event
    // arrives; for a file that cannot be loaded it is -1.
    SetReal(result,
            Background_Add(ZVArgString(argc, args, 0), ZVArgBool(argc, args, 1), ZVArgBool(argc, args, 2), preload));
}

void F_BackgroundReplace(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    SetReal(result, 0);
    // Stricter than Background_Replace, which would fill an empty slot: a script cannot bring back
    // a deleted background this way.
    if (Background_Data(index) == nullptr) {
        Error_ReportRuntime("Trying to replace non-existing background.", false);
        return;
    }
    const bool preload = argc == 5 ? FlagArg(argc, args, 4) : true;
    const bool ok = Background_Replace(index, ZVArgString(argc, args, 1), FlagArg(argc, args, 2), FlagArg(argc, args, 3),
                                       preload);
    // A URL also gives 0, although its download has been started.
    SetReal(result, ok ? 1 : 0);
}

// Takes any arguments and ignores them. It answers -1, the value that also stands for no
// background in the calls that return an index.
void F_Unsupported(RValue* result, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("unsupported function");
    SetReal(result, -1);
}

// --- Deleting, copying and saving

void F_BackgroundDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    // The default is set before the check, so the result is defined even on the error path.
    SetReal(result, 0);
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing background.", false);
        return;
    }
    SetReal(result, Background_Delete(index) ? 1 : 0);
}

void F_BackgroundDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    SetReal(result, -1);
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to duplicate non-existing background.", false);
        return;
    }
    // The new index, or -1 when the table could not grow.
    SetReal(result, Background_Duplicate(index));
}

void F_BackgroundAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The source must exist, but the destination may be an empty slot as long as it lies within
    // the table. Nothing is written to the result.
    if (!Background_Assign(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1))) {
        Error_ReportRuntime("Error assigning a background.", false);
    }
}

void F_BackgroundSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const CBackground* background = Background_Data(ZVArgInt32(argc, args, 0));
    const char* name = ZVArgString(argc, args, 1);
    if (background == nullptr || name == nullptr) {
        Error_ReportRuntime("Trying to save non-existing background bitmap.", false);
        return;
    }
    // Only pixels in memory can be saved. A background still drawing from a shared page has no
    // image and ends in the message below; a duplicate of it has its own pixels and can be saved.
    TBitmap* image = background->m_image != nullptr ? background->m_image->ToTBitmap32() : nullptr;
    if (image == nullptr || image->GetPixels() == nullptr) {
        // Reached with a null bitmap as well as with one that has no pixels; deleting null does
        // nothing.
        delete image;
        MainConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // The image's own size: never more than the pixels it holds.
    write_png_file(name, image->GetPixels(), image->GetWidth(), image->GetHeight());
    // The bitmap was made for this call alone and is not the background's own image.
    delete image;
}

}  // namespace

// Where a handler accepts two layouts, the number given is that of the shorter one:
// background_create_colour is entered with 3, though its handler also reads a fourth argument.
// Both spellings of colour lead to the same handler, as do the two name queries.
void BackgroundResource_RegisterFunctions() {
    Function_Add("background_exists", F_BackgroundExists, 1);
    Function_Add("background_get_name", F_BackgroundGetName, 1);
    Function_Add("background_name", F_BackgroundGetName, 1);
    Function_Add("background_get_width", F_BackgroundGetWidth, 1);
    Function_Add("background_get_height", F_BackgroundGetHeight, 1);
    Function_Add("background_get_transparent", F_BackgroundGetTransparent, 1);
    Function_Add("background_get_smooth", F_BackgroundGetSmooth, 1);
    Function_Add("background_get_preload", F_BackgroundGetPreload, 1);
    Function_Add("background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2);
    Function_Add("background_create_color", F_BackgroundCreateColour, 3);
    Function_Add("background_create_colour", F_BackgroundCreateColour, 3);
    Function_Add("background_create_gradient", F_BackgroundCreateGradient, 5);
    Function_Add("background_create_from_screen", F_BackgroundCreateFromScreen, 6);
    Function_Add("background_create_from_surface", F_BackgroundCreateFromSurface, 7);
    Function_Add("background_add", F_BackgroundAdd, 3);
    Function_Add("background_replace", F_BackgroundReplace, 4);
    // These two names stay known to scripts, so calling them gives a console message and -1.
    Function_Add("background_add_background", F_Unsupported, 1);
    Function_Add("background_replace_background", F_Unsupported, 2);
    Function_Add("background_delete", F_BackgroundDelete, 1);
    Function_Add("background_duplicate", F_BackgroundDuplicate, 1);
    Function_Add("background_assign", F_BackgroundAssign, 2);
    Function_Add("background_save", F_BackgroundSave, 2);
}

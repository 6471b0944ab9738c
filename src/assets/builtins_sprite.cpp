// The "sprite_" resource builtins: queries of a sprite's properties, changes
// to its origin, box and masks, sprites made at run time (from image files,
// the screen, surfaces, copies and merges), deleting, and saving frames as
// PNG files. Handlers with two argument layouts choose by the count they
// receive; an argument not passed reads as 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "foundation/console.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Frees what the result slot holds before overwriting it, since a kind that owns storage would
// leak if only the number were written. A handler may therefore call this twice, as
// F_SpriteReplace does with its early -1: the second call finds a plain real and frees nothing.
void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// Flags are set when their number is above 0.
bool FlagArg(int argc, const RValue* args, int i) { return ZVArgInt32(argc, args, i) > 0; }

// False for skeleton sprites as well as vector ones, so handlers that test only this turn both
// away, even where their message speaks of vector sprites alone.
bool IsBitmap(const CSprite* sprite) { return sprite->m_kind == SPRITE_KIND_BITMAP; }

// --- Queries

void F_SpriteExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Sprite_Exists(ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

// The index goes to Sprite_Name unchecked, so what a script gets for an unknown sprite is decided
// there and not by the -1 rule of the numeric queries.
void F_SpriteGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, Sprite_Name(ZVArgInt32(argc, args, 0)));
}

// A number of the sprite, -1 when the index names none.
template <typename Read>
void Query(RValue* result, int argc, RValue* args, Read read) {
    // The reader runs only on a sprite that was found, so the lambdas below need no null test of
    // their own. The -1 shares its range with real answers: an origin stored as -1 reads the same
    // as a missing sprite, and sprite_exists tells the two apart.
    const CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 0));
    SetReal(result, sprite != nullptr ? double(read(sprite)) : -1.0);
}

void F_SpriteGetNumber(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_numFrames; });
}
void F_SpriteGetWidth(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_width; });
}
void F_SpriteGetHeight(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_height; });
}
void F_SpriteGetXoffset(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_xOrigin; });
}
void F_SpriteGetYoffset(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_yOrigin; });
}
// The flag queries have three outcomes: 1 for set, 0 for clear and -1 for no such sprite. A script
// that tests only for nonzero would take a missing sprite for a set flag.
void F_SpriteGetTransparent(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_transparent ? 1 : 0; });
}
void F_SpriteGetSmooth(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_smooth ? 1 : 0; });
}
void F_SpriteGetPreload(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_preload ? 1 : 0; });
}
void F_SpriteGetPrecise(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_precise ? 1 : 0; });
}
void F_SpriteGetBboxMode(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_bboxMode; });
}
// The four edge queries return the stored edges as they are; no width or height is worked out from
// them, and the origin is not subtracted.
void F_SpriteGetBboxLeft(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_bboxLeft; });
}
void F_SpriteGetBboxRight(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_bboxRight; });
}
void F_SpriteGetBboxTop(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_bboxTop; });
}
void F_SpriteGetBboxBottom(RValue* r, CInstance*, CInstance*, int argc, RValue* a) {
    Query(r, argc, a, [](const CSprite* s) { return s->m_bboxBottom; });
}

// --- Origin, box and masks

void F_SpriteSetOffset(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    sprite->SetOrigin(ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2));
    // The refresh must follow the change, so that it works from the sprite's new values. It takes
    // the index and not the pointer, which is why the index is kept in a local here and in the
    // other setters.
    Sprite_RefreshInstances(index);
}

void F_SpriteSetBboxMode(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    // An unknown sprite is passed over without an error, as in the other setters of this group.
    // Only a sprite that exists but cannot take the change raises a runtime error.
    if (sprite == nullptr) return;
    sprite->SetBoundingBoxMode(ZVArgInt32(argc, args, 1));
    Sprite_RefreshInstances(index);
}

void F_SpriteSetBbox(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    // Arguments 1 to 4 go on in the order the script gave them. Nothing is sorted or clamped here,
    // so any limits on the edges are up to SetBoundingBox.
    sprite->SetBoundingBox(ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
                           ZVArgInt32(argc, args, 4));
    Sprite_RefreshInstances(index);
}

void F_SpriteSetPrecise(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    const bool precise = FlagArg(argc, args, 1);
    // Only switching precise on can fail, and only for a sprite that is not a bitmap and has no
    // masks to test against. Switching it off always goes through, as does switching it on for a
    // bitmap sprite.
    if (precise && !IsBitmap(sprite) && sprite->m_masks == nullptr) {
        Error_ReportRuntime(
            "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
            false);
        // Leaving here keeps the old setting, as the report is not relied on to end the handler.
        return;
    }
    sprite->SetPrecise(precise);
    Sprite_RefreshInstances(index);
}

void F_SpriteSetAlphaFromSprite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 0));
    const CSprite* source = Sprite_Data(ZVArgInt32(argc, args, 1));
    // Both sprites must exist before either kind is read; if one is missing the call does nothing
    // and reports nothing. The sprite to change is then checked before the source, so with two
    // unsuitable sprites the error names the first.
    if (sprite == nullptr || source == nullptr) return;
    if (!IsBitmap(sprite)) {
        Error_ReportRuntime(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite",
            false);
        return;
    }
    if (!IsBitmap(source)) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                            "transparency from is a vector sprite",
                            false);
        return;
    }
    // The source is only read. No instance refresh follows, unlike in the setters above that deal
    // with the origin, the box or precise collision.
    sprite->SetAlphaFromSprite(source);
}

void F_SpriteCollisionMask(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    // A sprite without frames leaves here, before the kind is looked at, so an empty vector sprite
    // is passed over in silence while one with frames raises the error below.
    if (sprite == nullptr || sprite->m_numFrames <= 0) return;
    if (!IsBitmap(sprite)) {
        Error_ReportRuntime("sprite_collision_mask: not supported for vector sprites", false);
        return;
    }
    // Set before the masks are built, so the sprite is already marked precise when
    // BuildCollisionMask runs. The earlier checks come first so that a rejected sprite keeps its
    // flag.
    sprite->m_precise = true;
    // The tolerance is an alpha byte; the masks compare it in the top byte.
    const uint32_t tolerance = uint32_t(uint8_t(ZVArgInt32(argc, args, 8))) << 24;
    // Argument 8 was cut to one byte before the shift: 16 gives 0x10000000, 255 gives 0xFF000000,
    // 256 wraps to 0 and -1 wraps to 255. Argument 1 is read as a flag and arguments 2 to 7 pass
    // through unchanged.
    sprite->BuildCollisionMask(FlagArg(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
                               ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5), ZVArgInt32(argc, args, 6),
                               ZVArgInt32(argc, args, 7), tolerance);
    // The box may have moved with the new masks.
    Sprite_RefreshInstances(index);
}

// --- Sprites from files

void F_SpriteAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* path = ZVArgString(argc, args, 0);
    const int32_t count = ZVArgInt32(argc, args, 1);
    int32_t index;
    // Exactly eight arguments select the long layout, where arguments 2 to 5 are the four flags in
    // order. Any other count takes the short one, which fixes the first and last flag to false and
    // moves the rest up: arguments 2 and 3 become the second and third flag, and 4 and 5 the two
    // closing numbers.
    if (argc == 8) {
        index = Sprite_Add(path, count, FlagArg(argc, args, 2), FlagArg(argc, args, 3), FlagArg(argc, args, 4),
                           FlagArg(argc, args, 5), ZVArgInt32(argc, args, 6), ZVArgInt32(argc, args, 7));
    } else {
        index = Sprite_Add(path, count, false, FlagArg(argc, args, 2), FlagArg(argc, args, 3), false,
                           ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5));
    }
    SetReal(result, index);
}

void F_SpriteReplace(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Stored first so that the early exits below, for an unknown sprite or an argument count other
    // than 7 or 9, already have their answer. After an attempt it is overwritten with 1 or 0,
    // which lets a script tell "not tried" from "tried and failed".
    SetReal(result, -1);
    const int32_t index = ZVArgInt32(argc, args, 0);
    if (Sprite_Data(index) == nullptr) return;
    const char* path = ZVArgString(argc, args, 1);
    const int32_t count = ZVArgInt32(argc, args, 2);
    bool ok;
    if (argc == 7) {
        // The short layout fixes the first and last flag to true, where the short layout of
        // sprite_add fixes the same two to false. The layouts are not interchangeable, so a change
        // to one should not be copied to the other unexamined.
        ok = Sprite_Replace(index, path, count, true, FlagArg(argc, args, 3), FlagArg(argc, args, 4), true,
                            ZVArgInt32(argc, args, 5), ZVArgInt32(argc, args, 6));
    } else if (argc == 9) {
        ok = Sprite_Replace(index, path, count, FlagArg(argc, args, 3), FlagArg(argc, args, 4), FlagArg(argc, args, 5),
                            FlagArg(argc, args, 6), ZVArgInt32(argc, args, 7), ZVArgInt32(argc, args, 8));
    } else {
        return;
    }
    SetReal(result, ok ? 1 : 0);
}

// --- Sprites from the screen and from surfaces

void F_SpriteCreateFromScreen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = Sprite_AddEmpty();
    // The index is stored before the screen is read, so the script receives the new sprite's index
    // even when no image comes back; the sprite then stays as Sprite_AddEmpty made it.
    SetReal(result, index);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    TBitmap* image =
        Graphics_ScreenToBitmap(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3));
    if (image == nullptr) return;
    // Ten arguments give all four flags. Any other count is read as the short layout, in which
    // only two flags come from the script, the first and fourth are fixed to true, and the closing
    // flag is the opposite of removeBack instead of false.
    if (argc == 10) {
        sprite->CreateFromBitmap(image, FlagArg(argc, args, 4), FlagArg(argc, args, 5), FlagArg(argc, args, 6),
                                 FlagArg(argc, args, 7), ZVArgInt32(argc, args, 8), ZVArgInt32(argc, args, 9), false);
    } else {
        const bool removeBack = FlagArg(argc, args, 4);
        sprite->CreateFromBitmap(image, true, removeBack, FlagArg(argc, args, 5), true, ZVArgInt32(argc, args, 6),
                                 ZVArgInt32(argc, args, 7), !removeBack);
    }
    // The grabbed image belongs to this handler and is released here for both layouts. An exit
    // added between the grab and this line would have to delete it too.
    delete image;
}

void F_SpriteAddFromScreen(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    // Kind is checked before the screen is read, so a rejected call costs no grab and has no image
    // to release.
    if (!IsBitmap(sprite)) {
        Error_ReportRuntime("sprite_add_from_screen: not supported with vector sprites", false);
        return;
    }
    TBitmap* image =
        Graphics_ScreenToBitmap(ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 4));
    if (image == nullptr) return;
    const bool removeBack = FlagArg(argc, args, 5);
    // Instances are refreshed only when a frame was really added. The image is deleted either way,
    // so the delete has to stay outside this branch.
    if (sprite->AddFrameFromBitmap(image, removeBack, FlagArg(argc, args, 6), !removeBack)) {
        Sprite_RefreshInstances(index);
    }
    delete image;
}

void F_SpriteCreateFromSurface(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = Sprite_AddEmpty();
    SetReal(result, index);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    // The surface is reached through the Assets_Host hook and not a direct call, as surfaces live
    // above the assets. Argument 0 names the surface and 1 to 4 are passed on, which puts the
    // flags one place later than in the screen version.
    TBitmap* image = Assets_Host.Surface_GrabPixels(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1),
                                                    ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
                                                    ZVArgInt32(argc, args, 4));
    if (image == nullptr) return;
    // The counts are one higher than for the screen because of the leading surface argument: 11 is
    // the long layout. The fixed values differ too: the long layout closes with true where the
    // screen's has false, and the short one fixes the fourth flag to false where the screen's has
    // true.
    if (argc == 11) {
        sprite->CreateFromBitmap(image, FlagArg(argc, args, 5), FlagArg(argc, args, 6), FlagArg(argc, args, 7),
                                 FlagArg(argc, args, 8), ZVArgInt32(argc, args, 9), ZVArgInt32(argc, args, 10), true);
    } else {
        const bool removeBack = FlagArg(argc, args, 5);
        sprite->CreateFromBitmap(image, true, removeBack, FlagArg(argc, args, 6), false, ZVArgInt32(argc, args, 7),
                                 ZVArgInt32(argc, args, 8), !removeBack);
    }
    delete image;
}

void F_SpriteAddFromSurface(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    if (!IsBitmap(sprite)) {
        Error_ReportRuntime("sprite_add_from_surface: not supported with vector sprites", false);
        return;
    }
    // Stricter than the screen version: the sprite must already hold at least one frame image of
    // its own. Testing this before the grab means that the error path has nothing to release.
    if (sprite->m_frameImages == nullptr || sprite->m_frameImageCount == 0) {
        Error_ReportRuntime("sprite_add_from_surface() requires the destination sprite to have been duplicated", false);
        return;
    }
    TBitmap* image = Assets_Host.Surface_GrabPixels(ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2),
                                                    ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 4),
                                                    ZVArgInt32(argc, args, 5));
    if (image == nullptr) return;
    const bool removeBack = FlagArg(argc, args, 6);
    // As with the screen, a frame that could not be added leaves the instances alone, and the
    // image is released below in both cases.
    if (sprite->AddFrameFromBitmap(image, removeBack, FlagArg(argc, args, 7), !removeBack)) {
        Sprite_RefreshInstances(index);
    }
    delete image;
}

// Stands in for names that scripts may still call. It prints a line and answers -1 without raising
// a runtime error, and it reads no arguments, so one handler serves names with different counts.
void F_Unsupported(RValue* result, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("unsupported function");
    SetReal(result, -1);
}

// --- Saving frames

// Writes a 32-bit image's pixels as a PNG of the save area.
void WriteImage(const char* name, TBitmap* image) {
    // An image without pixels is skipped silently and no file is written. The image stays the
    // caller's, and both callers delete it after this returns.
    if (image->GetPixels() != nullptr) {
        write_png_file(name, image->GetPixels(), image->GetWidth(), image->GetHeight());
    }
}

void F_SpriteSaveStrip(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 0));
    const char* name = ZVArgString(argc, args, 1);
    // The name is tested together with the sprite, so a missing name ends the call before any
    // pixels are copied.
    if (sprite == nullptr || name == nullptr) return;
    if (!IsBitmap(sprite)) {
        Error_ReportRuntime("sprite_save_strip: not supported for vector sprites", false);
        return;
    }
    const int32_t frames = sprite->m_numFrames, width = sprite->m_width, height = sprite->m_height;
    // With at least one frame assured, the count comparison below also rules out an empty image
    // array.
    if (frames < 1) return;
    // Every frame needs its image before anything is made.
    if (sprite->m_frameImages == nullptr || sprite->m_frameImageCount < frames) {
        MainConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // The product is taken in 64 bits because it can pass the 32-bit range: 1000 frames of 2048 by
    // 2048 make 4,194,304,000 pixels, above the int32 limit of 2,147,483,647. The positive sizes
    // are checked first so that the product cannot be negative and slip under the maximum.
    if (width < 1 || height < 1 || int64_t(frames) * width * height > kBitmap32MaxPixels) return;
    CBitmap32 strip;
    // The frames lie side by side in a single row. As the height is at least 1, the check above
    // also keeps frames * width within kBitmap32MaxPixels. The fill covers whatever a frame
    // smaller than the sprite leaves uncovered.
    strip.CreateFilled(frames * width, height, 0);  // opaque black
    if (!strip.IsValid()) return;
    const int32_t stripWidth = strip.GetWidth();
    for (int32_t i = 0; i < frames; ++i) {
        const CBitmap32* frame = sprite->m_frameImages[i];
        // The count check above shows only that the array is long enough; a single entry can still
        // be null or invalid. One such frame abandons the whole strip, and since the file is
        // written after the loop, no partial PNG results.
        if (frame == nullptr || !frame->IsValid()) {
            MainConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // A frame image is the sprite's size; anything beyond it stays out.
        const int32_t copyWidth = std::min(frame->GetWidth(), width);
        // Both limits are the smaller of frame and sprite. A wider frame would otherwise run into
        // its right neighbour's columns, and a taller one past the end of the strip.
        const int32_t rows = std::min(frame->GetHeight(), height);
        for (int32_t y = 0; y < rows; ++y) {
            // Offsets count pixels, and the length is in bytes at 4 per pixel. With 3 frames of 16
            // by 8 the strip is 48 wide, so row 2 of frame 1 starts at 2 * 48 + 16 = 112 and is
            // read from 2 * 16 = 32 in the frame, 64 bytes long. Each side steps by its own width,
            // which keeps the rows straight when a frame is wider than the sprite.
            std::memcpy(strip.GetData() + size_t(y) * stripWidth + size_t(i) * width,
                        frame->GetData() + size_t(y) * frame->GetWidth(), size_t(copyWidth) * 4);
        }
    }
    // The PNG writer takes a TBitmap, so the finished strip is converted into a second image. That
    // one is a raw pointer this handler must delete, whereas the strip is a local.
    TBitmap* image = strip.ToTBitmap32();
    if (image == nullptr) return;
    WriteImage(name, image);
    delete image;
}

void F_SpriteSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 0));
    if (sprite == nullptr) return;
    if (!IsBitmap(sprite)) {
        Error_ReportRuntime("sprite_save: not supported for vector sprites", false);
        return;
    }
    // The frame number is handed on without a range check here; a null answer covers every reason
    // for having no picture. The bitmap returned is this handler's to delete.
    TBitmap* image = sprite->GetFrameBitmap(ZVArgInt32(argc, args, 1));
    if (image == nullptr) {
        MainConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The image's own size: it is the sprite's, and never more than its pixels.
    WriteImage(ZVArgString(argc, args, 2), image);
    delete image;
}

// --- Deleting, copying and merging

void F_SpriteDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    // The check separates two failures: -1 means there was no such sprite, 0 that Sprite_Delete
    // refused, and 1 that the sprite is gone.
    if (Sprite_Data(index) == nullptr) {
        SetReal(result, -1);
        return;
    }
    SetReal(result, Sprite_Delete(index) ? 1 : 0);
}

void F_SpriteDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) {
        SetReal(result, -1);
        return;
    }
    // Skeleton and vector sprites are tested by kind, not with IsBitmap, so that each gets an
    // error naming what it is.
    if (sprite->m_kind == SPRITE_KIND_SKELETON) {
        Error_ReportRuntime("sprite_duplicate: not supported for skeleton based sprites", false);
        return;
    }
    if (sprite->m_kind == SPRITE_KIND_VECTOR) {
        Error_ReportRuntime("sprite_duplicate: not supported for vector sprites", false);
        return;
    }
    // The script receives whatever Sprite_Duplicate returns as the index of the copy; the source
    // sprite is only read.
    SetReal(result, Sprite_Duplicate(index));
}

// The checks sprite_assign and sprite_merge share, in their order; false
// after the first failure's runtime error.
bool CheckPair(const char* verb, const CSprite* destination, const CSprite* source) {
    char message[160];
    // Has to stay first, since the later branches read m_kind through both pointers. Vector is
    // then ruled out for both sprites before skeleton for either: a skeleton destination with a
    // vector source is reported as a vector source.
    if (destination == nullptr || source == nullptr) {
        snprintf(message, sizeof message, "Cannot %s to or from non-existing sprite", verb);
    } else if (destination->m_kind == SPRITE_KIND_VECTOR) {
        // The verb completes the builtin's name: "assign" gives "sprite_assign: not supported
        // ...". The longest text made here stays under 100 characters, well within the buffer, and
        // snprintf would cut a longer one short.
        snprintf(message, sizeof message,
                 "sprite_%s: not supported for vector sprites - destination sprite is a vector sprite", verb);
    } else if (source->m_kind == SPRITE_KIND_VECTOR) {
        snprintf(message, sizeof message, "sprite_%s: not supported for vector sprites - source sprite is a vector sprite",
                 verb);
    } else if (destination->m_kind == SPRITE_KIND_SKELETON) {
        snprintf(message, sizeof message,
                 "sprite_%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", verb);
    } else if (source->m_kind == SPRITE_KIND_SKELETON) {
        snprintf(message, sizeof message,
                 "sprite_%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", verb);
    } else {
        return true;
    }
    Error_ReportRuntime(message, false);
    return false;
}

void F_SpriteAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t destination = ZVArgInt32(argc, args, 0), source = ZVArgInt32(argc, args, 1);
    // The pointers serve only for the check; the assignment itself works on the two indices.
    if (!CheckPair("assign", Sprite_Data(destination), Sprite_Data(source))) return;
    if (!Sprite_Assign(destination, source)) {
        Error_ReportRuntime("Error assigning a sprite.", false);
        return;
    }
    // Reached only after a successful assignment, and only for the destination, as the source has
    // not changed.
    Sprite_RefreshInstances(destination);
}

void F_SpriteMerge(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t destination = ZVArgInt32(argc, args, 0);
    CSprite* target = Sprite_Data(destination);
    const CSprite* source = Sprite_Data(ZVArgInt32(argc, args, 1));
    if (!CheckPair("merge", target, source)) return;
    // Works on the sprite objects directly and yields no success value, so the refresh below
    // follows unconditionally. Only the target is changed; the source is passed as const.
    target->Merge(source);
    Sprite_RefreshInstances(destination);
}

// --- Settings without effect here, and playback speed

void F_SpriteNoEffect(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }

// Shared lookup of the speed builtins. Unlike the queries above, it prints a console line for an
// unknown index, and it still returns null, so each caller has to test the result.
CSprite* SpeedSprite(int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) MainConsole->Output("Sprite id %d not found\n", index);
    return sprite;
}

void F_SpriteSetSpeed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CSprite* sprite = SpeedSprite(argc, args);
    if (sprite == nullptr) return;
    // ZVGetFloat is not told the argument count, so the count is tested here before argument 1 is
    // read. ZVArgInt32 does that test itself, which is why the next line needs none. A call with
    // the sprite alone sets both speed and type to 0.
    sprite->m_playbackSpeed = argc > 1 ? ZVGetFloat(args, 1) : 0.0f;
    sprite->m_speedType = ZVArgInt32(argc, args, 2);
}

void F_SpriteGetSpeedType(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpeedSprite(argc, args);
    SetReal(result, sprite != nullptr ? sprite->m_speedType : -1);
}

void F_SpriteGetSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpeedSprite(argc, args);
    // The speed is kept as a float and widened here, so a script that set 0.1 reads back about
    // 0.1000000015. Comparing it with the exact number would fail.
    SetReal(result, sprite != nullptr ? double(sprite->m_playbackSpeed) : -1.0);
}

}  // namespace

// The order of these calls is part of the contract with compiled code, so a name put in the middle
// would move those after it. For handlers with two layouts the count given is that of the short
// one: sprite_add is entered with 6 although its handler also recognises 8.
void SpriteResource_RegisterFunctions() {
    Function_Add("sprite_exists", F_SpriteExists, 1);
    Function_Add("sprite_get_name", F_SpriteGetName, 1);
    // A second name for the same handler. It takes a place of its own in the order, so it cannot
    // be dropped without moving the names that follow.
    Function_Add("sprite_name", F_SpriteGetName, 1);
    Function_Add("sprite_get_number", F_SpriteGetNumber, 1);
    Function_Add("sprite_get_width", F_SpriteGetWidth, 1);
    Function_Add("sprite_get_height", F_SpriteGetHeight, 1);
    Function_Add("sprite_get_xoffset", F_SpriteGetXoffset, 1);
    Function_Add("sprite_get_yoffset", F_SpriteGetYoffset, 1);
    Function_Add("sprite_get_transparent", F_SpriteGetTransparent, 1);
    Function_Add("sprite_get_smooth", F_SpriteGetSmooth, 1);
    Function_Add("sprite_get_preload", F_SpriteGetPreload, 1);
    Function_Add("sprite_get_precise", F_SpriteGetPrecise, 1);
    Function_Add("sprite_get_bbox_mode", F_SpriteGetBboxMode, 1);
    Function_Add("sprite_get_bbox_left", F_SpriteGetBboxLeft, 1);
    Function_Add("sprite_get_bbox_right", F_SpriteGetBboxRight, 1);
    Function_Add("sprite_get_bbox_top", F_SpriteGetBboxTop, 1);
    Function_Add("sprite_get_bbox_bottom", F_SpriteGetBboxBottom, 1);
    Function_Add("sprite_set_offset", F_SpriteSetOffset, 3);
    Function_Add("sprite_set_bbox_mode", F_SpriteSetBboxMode, 2);
    Function_Add("sprite_set_bbox", F_SpriteSetBbox, 5);
    Function_Add("sprite_set_precise", F_SpriteSetPrecise, 2);
    Function_Add("sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2);
    Function_Add("sprite_collision_mask", F_SpriteCollisionMask, 9);
    Function_Add("sprite_add", F_SpriteAdd, 6);
    Function_Add("sprite_replace", F_SpriteReplace, 7);
    Function_Add("sprite_create_from_screen", F_SpriteCreateFromScreen, 8);
    Function_Add("sprite_add_from_screen", F_SpriteAddFromScreen, 7);
    Function_Add("sprite_create_from_surface", F_SpriteCreateFromSurface, 9);
    Function_Add("sprite_add_from_surface", F_SpriteAddFromSurface, 8);
    Function_Add("sprite_add_sprite", F_Unsupported, 1);
    Function_Add("sprite_replace_sprite", F_Unsupported, 2);
    Function_Add("sprite_save_strip", F_SpriteSaveStrip, 2);
    Function_Add("sprite_delete", F_SpriteDelete, 1);
    Function_Add("sprite_duplicate", F_SpriteDuplicate, 1);
    Function_Add("sprite_assign", F_SpriteAssign, 2);
    Function_Add("sprite_merge", F_SpriteMerge, 2);
    Function_Add("sprite_save", F_SpriteSave, 3);
    Function_Add("sprite_set_cache_size", F_SpriteNoEffect, 2);
    Function_Add("sprite_set_cache_size_ext", F_SpriteNoEffect, 3);
    Function_Add("sprite_get_tpe", F_SpriteNoEffect, 2);
    // The speed builtins exist only when Game_LayerEra is set, so the flag must have its value
    // before registration runs. Being last, they leave the order of the other sprite names the
    // same with or without them.
    if (Game_LayerEra) {
        Function_Add("sprite_set_speed", F_SpriteSetSpeed, 3);
        Function_Add("sprite_get_speed_type", F_SpriteGetSpeedType, 1);
        Function_Add("sprite_get_speed", F_SpriteGetSpeed, 1);
    }
}

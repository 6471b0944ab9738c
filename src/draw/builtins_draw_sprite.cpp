// The sprite and background drawing builtins: draw_self and the default draw
// of an instance, the draw_sprite and draw_background families, and the
// vector-shape builtins. Each checks its resource, fills in the defaults of
// its short form and hands the drawing to the sprite or background object.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "assets/assets.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "gfx/device.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"


namespace {

using R = RValue;

// White in the low 24 bits with the top byte clear. The forms without a colour argument pass it so
// that the image keeps its own colours; opacity travels as a separate alpha argument.
constexpr uint32_t kWhite = 0xFFFFFFu;
const char* const kNoSprite = "Trying to draw non-existing sprite.";
const char* const kNoBackground = "Trying to draw non-existing background.";

// The sprite of argument 0, or null after the report.
CSprite* SpriteArgument(R* args) {
    // Reporting does not leave the function: the null still comes back to the caller, which has to
    // return before using the sprite.
    CSprite* sprite = Sprite_Data(ZVGetInt32(args, 0));
    if (sprite == nullptr) Error_ReportRuntime(kNoSprite, false);
    return sprite;
}

// The four-point, part and general forms draw bitmap sprites only.
bool BitmapOnly(const CSprite* sprite, const char* name) {
    // The caller passes the script name of its builtin so that the report says which call failed.
    // Vector and skeleton sprites are each refused with their own wording, and every other kind
    // passes. The sprite is dereferenced at once, so callers test it for null first, in the same
    // condition.
    if (sprite->m_kind == SPRITE_KIND_VECTOR) {
        char message[96];
        // The longest name passed here, draw_sprite_part_ext, makes a 62-character message with
        // the skeleton wording, well inside 96. A longer name would be cut off by snprintf, not
        // written past the buffer.
        snprintf(message, sizeof message, "%s: not supported for vector sprites", name);
        Error_ReportRuntime(message, false);
        return false;
    }
    if (sprite->m_kind == SPRITE_KIND_SKELETON) {
        char message[96];
        snprintf(message, sizeof message, "%s: not supported for skeleton based sprites", name);
        Error_ReportRuntime(message, false);
        return false;
    }
    return true;
}

// Shared by the draw_self builtin and Instance_DrawSelf. A null instance is ignored silently,
// while an instance whose sprite index finds no sprite is reported and nothing is drawn.
void DrawInstanceSelf(CInstance* self) {
    if (self == nullptr) return;
    CSprite* sprite = Sprite_Data(self->i_spriteIndex);
    if (sprite == nullptr) {
        Error_ReportRuntime(kNoSprite, false);
        return;
    }
    // The previous instance is kept and put back after the draw, not replaced by null, so a draw
    // started inside another instance's draw leaves the outer one current again. A return added
    // between here and the restore would leave the wrong instance current.
    CInstance* saved = Draw_CurrentInstance;
    Draw_CurrentInstance = self;
    // The image index goes in with its fraction, for instance 2.7, whereas the script and direct
    // forms that take a frame argument reduce it to a whole number first.
    sprite->DrawExt(self->GetImageIndex(), self->i_x, self->i_y, self->i_imageXScale, self->i_imageYScale,
                    self->i_imageAngle, self->i_imageBlend, self->i_imageAlpha);
    Draw_CurrentInstance = saved;
}

// The room size is asked for at each call and not cached, so tiling follows a change of room or of
// its size.
float RoomWidth() { return static_cast<float>(Room_CurrentWidth()); }
float RoomHeight() { return static_cast<float>(Room_CurrentHeight()); }

// ------------------------------------------------------------ sprites

void F_DrawSelf(R*, CInstance* self, CInstance*, int, R*) { DrawInstanceSelf(self); }

void F_DrawSprite(R*, CInstance* self, CInstance*, int, R* args) {
    // The frame is converted before the sprite is looked up, so a report about a bad frame value
    // comes ahead of one about a missing sprite. The sibling forms keep this order. With frame -1
    // and an image index of 2.7 the frame becomes 2.
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    sprite->Draw(frame, ZVGetFloat(args, 2), ZVGetFloat(args, 3));
}

// A real, the form the interpreter passes numbers in, is read in place; any
// other kind goes through the shared coercion and its reports. Drawing calls
// come by the thousand a frame, so the common case costs no call.
inline float FloatArgument(const R* args, int index) {
    // Both branches give a float: a real is narrowed directly, and ZVGetFloat handles the rest.
    // The kind must be tested first, because the real field holds a number only for that kind.
    return RValue_Kind(&args[index]) == VALUE_REAL ? static_cast<float>(args[index].real) : ZVGetFloat(args, index);
}

void F_DrawSpriteExt(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    const float x = FloatArgument(args, 2), y = FloatArgument(args, 3);
    const float xs = FloatArgument(args, 4), ys = FloatArgument(args, 5), angle = FloatArgument(args, 6);
    // The colour is read as a signed integer and reinterpreted as unsigned, keeping all 32 bits.
    // No mask is applied here, unlike in GR_DrawSpriteExt.
    const uint32_t colour = static_cast<uint32_t>(ZVGetInt32(args, 7));
    // DrawExt takes its frame as a float because it also serves fractional image indexes. The
    // whole number chosen above is converted back, which is exact for values up to 16777216.
    sprite->DrawExt(static_cast<float>(frame), x, y, xs, ys, angle, colour, FloatArgument(args, 8));
}

void F_DrawSpritePos(R*, CInstance*, CInstance*, int, R* args) {
    // The frame goes as given: the four-point draw wraps it itself.
    const int32_t frame = ZVGetInt32(args, 1);
    CSprite* sprite = SpriteArgument(args);
    // The null test has to stand on the left: BitmapOnly reads the sprite's kind, and the short
    // circuit keeps it from running on a null sprite.
    if (sprite == nullptr || !BitmapOnly(sprite, "draw_sprite_pos")) return;
    float p[8];
    // Arguments 2 to 9 are the four corner points as x, y pairs, so p[0], p[1] is the first point
    // and p[6], p[7] the last. Argument 10 is the alpha.
    for (int i = 0; i < 8; ++i) p[i] = ZVGetFloat(args, 2 + i);
    sprite->DrawPos(frame, 0xFFFFFFFFu, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], ZVGetFloat(args, 10));
}

void F_DrawSpritePart(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr || !BitmapOnly(sprite, "draw_sprite_part")) return;
    float p[6];
    // Arguments 2 to 7 are left, top, width and height within the image, then the x and y to draw
    // at. The short form adds white, a scale of 1 and the current draw alpha.
    for (int i = 0; i < 6; ++i) p[i] = ZVGetFloat(args, 2 + i);
    sprite->DrawPart(frame, kWhite, p[0], p[1], p[2], p[3], p[4], p[5], 1.0f, 1.0f, Graphics_GetDrawAlpha());
}

void F_DrawSpritePartExt(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr || !BitmapOnly(sprite, "draw_sprite_part_ext")) return;
    float p[8];
    // The same six values as the short form, followed by the x and y scale from arguments 8 and 9.
    // Colour and alpha then come from 10 and 11, which makes the 12 arguments registered.
    for (int i = 0; i < 8; ++i) p[i] = ZVGetFloat(args, 2 + i);
    const uint32_t colour = static_cast<uint32_t>(ZVGetInt32(args, 10));
    sprite->DrawPart(frame, colour, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], ZVGetFloat(args, 11));
}

void F_DrawSpriteGeneral(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr || !BitmapOnly(sprite, "draw_sprite_general")) return;
    float p[9];
    // Nine floats from arguments 2 to 10, then four colours from 11 to 14 and the alpha from 15.
    // Changing one loop bound shifts the start of everything after it.
    for (int i = 0; i < 9; ++i) p[i] = ZVGetFloat(args, 2 + i);
    uint32_t c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(ZVGetInt32(args, 11 + i));
    sprite->DrawGeneral(frame, c[0], c[1], c[2], c[3], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8],
                        ZVGetFloat(args, 15));
}

void F_DrawSpriteStretched(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    const float x = ZVGetFloat(args, 2), y = ZVGetFloat(args, 3), w = ZVGetFloat(args, 4), h = ZVGetFloat(args, 5);
    // Stretching makes no BitmapOnly check, so vector and skeleton sprites reach DrawStretched as
    // well. The same holds for the tiled forms.
    sprite->DrawStretched(frame, kWhite, x, y, w, h, Graphics_GetDrawAlpha());
}

void F_DrawSpriteStretchedExt(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    const float x = ZVGetFloat(args, 2), y = ZVGetFloat(args, 3), w = ZVGetFloat(args, 4), h = ZVGetFloat(args, 5);
    const uint32_t colour = static_cast<uint32_t>(ZVGetInt32(args, 6));
    sprite->DrawStretched(frame, colour, x, y, w, h, ZVGetFloat(args, 7));
}

// The tiled forms cover the whole room, whatever the view.
void F_DrawSpriteTiled(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    const float x = ZVGetFloat(args, 2), y = ZVGetFloat(args, 3);
    // The area runs from 0, 0 to the room's width and height, while x and y give the position of
    // the tiling. Scale 1, white and the current draw alpha stand in for the arguments of the
    // longer form.
    sprite->DrawTiled(frame, true, true, kWhite, x, y, 1.0f, 1.0f, 0.0f, 0.0f, RoomWidth(), RoomHeight(),
                      Graphics_GetDrawAlpha());
}

void F_DrawSpriteTiledExt(R*, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    const float x = ZVGetFloat(args, 2), y = ZVGetFloat(args, 3), xs = ZVGetFloat(args, 4), ys = ZVGetFloat(args, 5);
    const uint32_t colour = static_cast<uint32_t>(ZVGetInt32(args, 6));
    sprite->DrawTiled(frame, true, true, colour, x, y, xs, ys, 0.0f, 0.0f, RoomWidth(), RoomHeight(),
                      ZVGetFloat(args, 7));
}

// ------------------------------------------------------------ vector shapes
// The shape operations of a vector sprite; for other sprites they find no
// shapes (nothing drawn, no collision).

void F_CollisionShape(R* result, CInstance*, CInstance*, int argc, R* args) {
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    float v[7] = {0, 0, 0, 1, 1, 0, 0};  // x, y, angle, xscale, yscale, px, py
    // Arguments that were not given keep their defaults. With argc 5 only args[2] to args[4] are
    // read, filling x, y and angle; the scales stay 1 and the tested point stays 0, 0.
    for (int i = 0; i < 7 && i + 2 < argc; ++i) v[i] = ZVGetFloat(args, i + 2);
    // The count is tested first so that args[1] is not read when it was not passed; the answer is
    // then false.
    const bool hit = argc >= 2 && sprite->CollideShape(ZVGetInt32(args, 1), v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    // A value already in the result that holds something to release is freed before the boolean
    // overwrites its kind; afterwards there would be no way to tell that it needed freeing.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetBool(result, hit);
}

// Registered with 11 arguments but reads 12; a missing alpha is 1.
void F_DrawShape(R*, CInstance*, CInstance*, int argc, R* args) {
    CSprite* sprite = SpriteArgument(args);
    // The shape, depth and clip depth have no defaults, so fewer than four arguments draw nothing
    // and give no report. A missing sprite has been reported by then.
    if (sprite == nullptr || argc < 4) return;
    const int32_t shape = ZVGetInt32(args, 1), depth = ZVGetInt32(args, 2), clipDepth = ZVGetInt32(args, 3);
    float v[5] = {0, 0, 1, 1, 0};  // x, y, xscale, yscale, rot
    // Fills only what was passed: with argc 6, x and y come from args[4] and args[5], and the
    // scales stay 1 with rotation 0.
    for (int i = 0; i < 5 && i + 4 < argc; ++i) v[i] = ZVGetFloat(args, i + 4);
    // This and the next two values are optional, each with its own test of argc before its slot is
    // read, because the registered count does not cover all of them.
    const uint32_t colour = argc > 9 ? static_cast<uint32_t>(ZVGetInt32(args, 9)) : kWhite;
    const uint32_t colour2 = argc > 10 ? static_cast<uint32_t>(ZVGetInt32(args, 10)) : 0;
    float alpha = argc > 11 ? ZVGetFloat(args, 11) : 1.0f;
    // Limits alpha to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. A NaN fails both comparisons and
    // so also becomes 0, which swapping the tests around could change.
    alpha = alpha > 1.0f ? 1.0f : (alpha > 0.0f ? alpha : 0.0f);
    sprite->DrawShape(shape, depth, clipDepth, colour, colour2, v[0], v[1], v[2], v[3], v[4], alpha);
}

// Converts its arguments and draws nothing (no text shapes on this platform).
void F_DrawShapeString(R*, CInstance*, CInstance*, int argc, R* args) {
    CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    // Registered with 10 arguments but reads 11: those given are converted.
    for (int i = 1; i < argc && i < 11; ++i) {
        // Each slot is converted as its own type: a string at 2, integers at 1, 8 and 9, floats
        // elsewhere. The results are dropped, but the calls still matter, since a value of the
        // wrong kind gets its coercion report here.
        if (i == 2) {
            ZVGetString(args, i);
        } else if (i == 1 || i == 8 || i == 9) {
            ZVGetInt32(args, i);
        } else {
            ZVGetFloat(args, i);
        }
    }
    sprite->DrawShapeString();
}

// ------------------------------------------------------------ backgrounds
// New-format games name sprites here and draw their frame 0.

CBackground* BackgroundArgument(R* args, CSprite** sprite) {
    // Gives back at most one of two objects: a sprite through the pointer, or a background as the
    // return value. Both are null after a report. Callers therefore return if both are null, and
    // otherwise draw with whichever is set.
    const int32_t index = ZVGetInt32(args, 0);
    *sprite = nullptr;
    if (Game_LayerEra) {
        *sprite = Sprite_Data(index);
        // The lookup was for a sprite, but the report speaks of a background because that is what
        // the script asked for.
        if (*sprite == nullptr) Error_ReportRuntime(kNoBackground, false);
        return nullptr;
    }
    CBackground* background = Background_Data(index);
    if (background == nullptr) Error_ReportRuntime(kNoBackground, false);
    return background;
}

void F_DrawBackground(R*, CInstance*, CInstance*, int, R* args) {
    CSprite* sprite;
    CBackground* background = BackgroundArgument(args, &sprite);
    if (!sprite && !background) return;
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2);
    // At most one of these two lines runs, since BackgroundArgument never sets both. The arguments
    // are converted once above, so the two paths share the same values and the same reports.
    if (sprite) sprite->Draw(0, x, y);
    if (background) background->Draw(x, y);
}

void F_DrawBackgroundExt(R*, CInstance*, CInstance*, int, R* args) {
    CSprite* sprite;
    CBackground* background = BackgroundArgument(args, &sprite);
    if (!sprite && !background) return;
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2), xs = ZVGetFloat(args, 3), ys = ZVGetFloat(args, 4);
    const float angle = ZVGetFloat(args, 5);
    const uint32_t colour = static_cast<uint32_t>(ZVGetInt32(args, 6));
    const float alpha = ZVGetFloat(args, 7);
    // The two objects take their parameters in different orders: the sprite wants the frame first
    // and the colour after the angle, the background wants the colour first.
    if (sprite) sprite->DrawExt(0.0f, x, y, xs, ys, angle, colour, alpha);
    if (background) background->DrawExt(colour, x, y, xs, ys, angle, alpha);
}

// Serves both the plain and the extended builtin. With ext set it reads up to args[10], so only
// the builtin registered with 11 arguments may pass true; the plain one has 7.
void DrawBackgroundPart(R* args, bool ext) {
    CSprite* sprite;
    CBackground* background = BackgroundArgument(args, &sprite);
    if (!sprite && !background) return;
    float p[6];
    for (int i = 0; i < 6; ++i) p[i] = ZVGetFloat(args, 1 + i);
    // Alpha has no initial value because both branches below set it. A new branch has to do the
    // same before the draw.
    float xs = 1.0f, ys = 1.0f, alpha;
    uint32_t colour = kWhite;
    if (ext) {
        xs = ZVGetFloat(args, 7);
        ys = ZVGetFloat(args, 8);
        colour = static_cast<uint32_t>(ZVGetInt32(args, 9));
        alpha = ZVGetFloat(args, 10);
    } else {
        // The current draw alpha applies only to the plain form; the extended form uses its own
        // alpha argument in its place, not multiplied with it.
        alpha = Graphics_GetDrawAlpha();
    }
    if (sprite) sprite->DrawPart(0, colour, p[0], p[1], p[2], p[3], p[4], p[5], xs, ys, alpha);
    if (background) background->DrawPart(colour, p[0], p[1], p[2], p[3], p[4], p[5], xs, ys, alpha);
}

void F_DrawBackgroundPart(R*, CInstance*, CInstance*, int, R* args) { DrawBackgroundPart(args, false); }
void F_DrawBackgroundPartExt(R*, CInstance*, CInstance*, int, R* args) { DrawBackgroundPart(args, true); }

void F_DrawBackgroundGeneral(R*, CInstance*, CInstance*, int, R* args) {
    CSprite* sprite;
    CBackground* background = BackgroundArgument(args, &sprite);
    if (!sprite && !background) return;
    float p[9];
    // Everything sits one slot lower than in the sprite version because a background has no frame
    // argument: floats at 1 to 9, colours at 10 to 13, alpha at 14.
    for (int i = 0; i < 9; ++i) p[i] = ZVGetFloat(args, 1 + i);
    uint32_t c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(ZVGetInt32(args, 10 + i));
    const float alpha = ZVGetFloat(args, 14);
    if (sprite)
        sprite->DrawGeneral(0, c[0], c[1], c[2], c[3], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], alpha);
    // The background takes the four colours after the nine floats, the sprite before them. Numbers
    // convert silently between the two types, so a mixed-up order would still compile and draw
    // wrongly.
    if (background)
        background->DrawGeneral(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c[0], c[1], c[2], c[3], alpha);
}

// One body for two builtins: the plain one stops at args[4], while ext also reads the colour and
// alpha at 5 and 6 and so needs all seven arguments.
void DrawBackgroundStretched(R* args, bool ext) {
    CSprite* sprite;
    CBackground* background = BackgroundArgument(args, &sprite);
    if (!sprite && !background) return;
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2), w = ZVGetFloat(args, 3), h = ZVGetFloat(args, 4);
    uint32_t colour = kWhite;
    float alpha;
    if (ext) {
        colour = static_cast<uint32_t>(ZVGetInt32(args, 5));
        alpha = ZVGetFloat(args, 6);
    } else {
        alpha = Graphics_GetDrawAlpha();
    }
    if (sprite) sprite->DrawStretched(0, colour, x, y, w, h, alpha);
    if (background) background->DrawStretched(colour, x, y, w, h, alpha);
}

void F_DrawBackgroundStretched(R*, CInstance*, CInstance*, int, R* args) { DrawBackgroundStretched(args, false); }
void F_DrawBackgroundStretchedExt(R*, CInstance*, CInstance*, int, R* args) { DrawBackgroundStretched(args, true); }

// The plain form has three arguments and uses scale 1, white and the current draw alpha. With ext
// set, the scales, colour and alpha come from args[3] to args[6].
void DrawBackgroundTiled(R* args, bool ext) {
    CSprite* sprite;
    CBackground* background = BackgroundArgument(args, &sprite);
    if (!sprite && !background) return;
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2);
    float xs = 1.0f, ys = 1.0f, alpha;
    uint32_t colour = kWhite;
    if (ext) {
        xs = ZVGetFloat(args, 3);
        ys = ZVGetFloat(args, 4);
        colour = static_cast<uint32_t>(ZVGetInt32(args, 5));
        alpha = ZVGetFloat(args, 6);
    } else {
        alpha = Graphics_GetDrawAlpha();
    }
    const float w = RoomWidth(), h = RoomHeight();
    if (sprite) sprite->DrawTiled(0, true, true, colour, x, y, xs, ys, 0.0f, 0.0f, w, h, alpha);
    if (background) background->DrawTiled(true, true, colour, x, y, xs, ys, 0.0f, 0.0f, w, h, alpha);
}

void F_DrawBackgroundTiled(R*, CInstance*, CInstance*, int, R* args) { DrawBackgroundTiled(args, false); }
void F_DrawBackgroundTiledExt(R*, CInstance*, CInstance*, int, R* args) { DrawBackgroundTiled(args, true); }

// The instance's image index for a negative frame argument.
int32_t SelfFrame(CInstance* self, bool floored) {
    // Without an instance there is no image index to follow, so the first frame is used.
    if (self == nullptr) return 0;
    const float index = self->GetImageIndex();
    // The two roundings differ only below zero: 2.7 gives 2 either way, but -0.5 gives -1 when
    // floored and 0 when truncated. The script builtins floor and the direct entry points
    // truncate, so they can pick different frames for the same instance.
    return static_cast<int32_t>(floored ? std::floor(index) : std::trunc(index));
}

}  // namespace

// Any negative frame, not just -1, means the instance's own image index. Other values are returned
// unchanged, with no wrap to the number of frames, so that is left to the draw call. The instance
// matters only for a negative frame and may be null.
int32_t DrawSprite_FrameArgument(CInstance* self, const RValue* args, int index) {
    const int32_t frame = ZVGetInt32(args, index);
    return frame < 0 ? SelfFrame(self, true) : frame;
}

// Gives code outside this file access to the default draw, whose body sits in the unnamed
// namespace and cannot be linked to from elsewhere.
void Instance_DrawSelf(CInstance* instance) { DrawInstanceSelf(instance); }

// ------------------------------------------------------------ direct entry points
// Compiled game code calls these with native arguments; a sprite that does
// not exist ends the game.

void GR_DrawSprite(CInstance* self, int32_t spriteIndex, int32_t frame, float x, float y) {
    CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) {
        ZVError("Unable to render sprite %d\n", spriteIndex);
        return;
    }
    // A negative frame follows the instance as in the script builtin, except that the image index
    // is truncated and not floored.
    sprite->Draw(frame < 0 ? SelfFrame(self, false) : frame, x, y);
}

void GR_DrawSpriteExt(CInstance* self, int32_t spriteIndex, int32_t frame, float x, float y, float xScale,
                      float yScale, float angle, uint32_t colour, float alpha) {
    CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) {
        ZVError("Unable to render sprite %d\n", spriteIndex);
        return;
    }
    const int32_t f = frame < 0 ? SelfFrame(self, false) : frame;
    // The top byte of the colour is masked off, so 0xFF00FF00 goes on as 0x00FF00 and opacity
    // comes from the alpha parameter alone.
    sprite->DrawExt(static_cast<float>(f), x, y, xScale, yScale, angle, colour & 0xFFFFFFu, alpha);
}

void GR_DrawSpritePart(CInstance* self, int32_t spriteIndex, int32_t frame, float left, float top, float width,
                       float height, float x, float y) {
    CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) {
        ZVError("Unable to render sprite %d\n", spriteIndex);
        return;
    }
    // Fills in the same defaults as draw_sprite_part: white, scale 1 in both directions and the
    // draw alpha in force at the moment of the call.
    sprite->DrawPart(frame < 0 ? SelfFrame(self, false) : frame, kWhite, left, top, width, height, x, y, 1.0f, 1.0f,
                     Graphics_GetDrawAlpha());
}

// Reads the two leading arguments common to the sprite builtins, the sprite at 0 and the frame at
// 1. Both outputs are written even on failure, when the sprite is null and the report has been
// made, so the frame is to be used only after a true result.
bool GR_SpriteArguments(CInstance* self, const RValue* args, CSprite** sprite, int32_t* frame) {
    *frame = DrawSprite_FrameArgument(self, args, 1);
    *sprite = Sprite_Data(ZVGetInt32(args, 0));
    if (*sprite != nullptr) return true;
    Error_ReportRuntime(kNoSprite, false);
    return false;
}

// The number beside each name is its argument count. Most of the builtins index args without
// looking at argc, so the count has to cover the highest slot read: draw_sprite_general reads up
// to args[15] and is registered with 16. Reading a further argument means raising the number here
// or testing argc, as the shape builtins do.
void DrawSprite_RegisterFunctions() {
    Function_Add("draw_self", F_DrawSelf, 0);
    Function_Add("draw_sprite", F_DrawSprite, 4);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8);
    Function_Add("collision_shape", F_CollisionShape, 9);
    Function_Add("draw_shape", F_DrawShape, 11);
    Function_Add("draw_shape_string", F_DrawShapeString, 10);
    Function_Add("draw_background", F_DrawBackground, 3);
    Function_Add("draw_background_ext", F_DrawBackgroundExt, 8);
    Function_Add("draw_background_part", F_DrawBackgroundPart, 7);
    Function_Add("draw_background_part_ext", F_DrawBackgroundPartExt, 11);
    Function_Add("draw_background_general", F_DrawBackgroundGeneral, 15);
    Function_Add("draw_background_stretched", F_DrawBackgroundStretched, 5);
    Function_Add("draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7);
    Function_Add("draw_background_tiled", F_DrawBackgroundTiled, 3);
    Function_Add("draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7);
}

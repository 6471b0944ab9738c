// The surface builtins and the screen capture builtins.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "draw/draw.h"
#include "draw/surface.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/window.h"
#include "io/io.h"
#include "objects/objects.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Script calls for surfaces and screenshots become calls on the surface and graphics layers:
// arguments are read by position, a surface id is checked where the call needs it, and an answer
// goes back through result. Render targets form a stack shared with other code, so
// F_SurfaceSetTarget and F_SurfaceResetTarget belong in pairs, F_SurfaceFree refuses a surface
// still on the stack, and CopyPart takes off only a target it set itself. Pixels are read into a
// heap block that is turned into a number or a PNG file here and then freed.
constexpr const char* kMissingSurface = "Trying to use non-existing surface.";

// Releases what the result slot still holds before overwriting it; without this a value of a kind
// that needs release would be lost. Use it in place of a bare RValue_SetReal in this file's
// builtins.
inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// A builtin may be called with fewer arguments than it was registered with:
// a missing argument reads as 0 (a missing text as none).
uint32_t ColourArg(int argc, const RValue* args, int i) { return uint32_t(ZVArgInt32(argc, args, i)); }

// Surface events go to the remote debugger for newer games with the debugger on.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    if (!Game_LayerEra || Game_DebuggerOff != 0) return;
    // Longer messages are cut by vsnprintf to 255 characters and the closing NUL, so they cannot
    // overrun the array.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Draw_Host.Debug_LogEventText(4, text);
}

// Reports the error itself, so a caller only has to stop when this gives false. The report does
// not end the builtin on its own account.
bool Present(int32_t id) {
    if (Surface_Exists(id)) return true;
    Error_ReportRuntime(kMissingSurface, false);
    return false;
}

// --- Creating and querying

void F_SurfaceCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t w = ZVArgInt32(argc, args, 0), h = ZVArgInt32(argc, args, 1);
    // Only zero is refused here; a negative size goes on to Surface_Create, and no result is
    // written on the error path.
    if (w == 0 || h == 0) {
        ZVError("Can't create a surface with either a width or height of 0");
        return;
    }
    const int32_t id = Surface_Create(w, h, -1);
    Log("Create %ix%i surface (id %i)", w, h, id);
    SetReal(result, id);
}

void F_SurfaceCreateSpecial(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t w = ZVArgInt32(argc, args, 0), h = ZVArgInt32(argc, args, 1);
    if (w == 0 || h == 0) {
        ZVError("Can't create a surface with either a width or height of 0");
        return;
    }
    const int32_t id = Surface_CreateSpecial(w, h, -1, ZVArgInt32(argc, args, 2));
    Log("Create %ix%i surface (id %i)", w, h, id);
    SetReal(result, id);
}

void F_SurfaceCreateExt(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Error_ReportRuntime("surface_create_ext() not supported", false);
    SetReal(result, -1);
}

void F_SurfaceResize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0), w = ZVArgInt32(argc, args, 1), h = ZVArgInt32(argc, args, 2);
    // One unsigned comparison tests both ends of the range 1 to 8192. A width of 8192 gives 8191
    // and passes, 8193 gives 8192 and fails, and 0 gives -1, which as unsigned is 4294967295 and
    // fails too.
    if (uint32_t(w - 1) >= 8192u || uint32_t(h - 1) >= 8192u) {
        Error_ReportRuntime("Invalid surface dimensions", false);
        return;
    }
    // The application surface belongs to the room code, so its new size is passed on as a request.
    // This comes before the existence test, and the script gets 1 without any outcome being
    // checked.
    if (id == Room_ApplicationSurface()) {
        Room_RequestApplicationSurfaceResize(w, h);
        SetReal(result, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        Error_ReportRuntime("Surface does not exist", false);
        return;
    }
    // A resize that fails writes no result and no log line.
    if (Surface_Resize(id, w, h)) {
        SetReal(result, 1);
        Log("Resize surface to %ix%i (id %i)", w, h, id);
    }
}

void F_SurfaceFree(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (id < 0) return;
    // Freeing a surface that is still a render target would leave the stack naming something that
    // is gone, so the script has to reset the target first. Negative ids were already dropped
    // without an error.
    if (Surface_IsOnStack(id)) {
        Error_Show("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                   "surface stack.",
                   false);
        return;
    }
    Surface_Free(id, false);
    Log("Free surface (id %i)", id);
}

void F_SurfaceExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Surface_Exists(ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceGetWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Surface_GetWidth(ZVArgInt32(argc, args, 0)));
}

void F_SurfaceGetHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Surface_GetHeight(ZVArgInt32(argc, args, 0)));
}

void F_SurfaceGetTexture(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    // The texture number is returned as a pointer value and not as a real. Going through intptr_t
    // first widens the 32-bit number to pointer size, which the cast to void* expects.
    RValue_SetPtr(result, reinterpret_cast<void*>(intptr_t(Surface_GetTexture(ZVArgInt32(argc, args, 0)))));
}

void F_SurfaceGetTarget(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Surface_GetTarget()); }

void F_SurfaceGetTargetExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Surface_GetTargetExt(ZVArgInt32(argc, args, 0)));
}

void F_SurfaceSetTarget(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Surface_SetTarget(0, ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceSetTargetExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Surface_SetTarget(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1)) ? 1.0 : 0.0);
}

void F_SurfaceResetTarget(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, Surface_ResetTarget() ? 1.0 : 0.0);
}

void F_SurfaceDepthDisable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // ZVGetBool is not told how many arguments there are, so argc is tested first; a call without
    // an argument turns the setting off.
    Surface_DepthDisabled = argc > 0 && ZVGetBool(args, 0);
}

void F_SurfaceGetDepthDisable(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, Surface_DepthDisabled ? 1.0 : 0.0);
}

// --- Drawing

void F_DrawSurface(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (Present(id)) Surface_Draw(id, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2));
}

void F_DrawSurfaceExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    // The colour sits between the floats in the script's order, at index 6 with alpha at 7, but
    // Surface_DrawExt takes it second.
    Surface_DrawExt(id, ColourArg(argc, args, 6), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                    ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 5),
                    ZVArgFloat(argc, args, 7));
}

void F_DrawSurfaceStretched(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    // The plain form passes white, which leaves the surface's own colours unchanged, and the
    // current draw alpha. The extended form takes both from the script, at indexes 5 and 6.
    Surface_DrawStretched(id, 0xFFFFFF, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
                          ZVArgFloat(argc, args, 4), Graphics_GetDrawAlpha());
}

void F_DrawSurfaceStretchedExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    Surface_DrawStretched(id, ColourArg(argc, args, 5), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                          ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 6));
}

void F_DrawSurfacePart(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The two 1.0f values stand where F_DrawSurfacePartExt passes its arguments 7 and 8, so this
    // form draws at natural size.
    Surface_DrawPart(ZVArgInt32(argc, args, 0), 0xFFFFFF, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                     ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 5),
                     ZVArgFloat(argc, args, 6), 1.0f, 1.0f, Graphics_GetDrawAlpha());
}

void F_DrawSurfacePartExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Surface_DrawPart(ZVArgInt32(argc, args, 0), ColourArg(argc, args, 9), ZVArgFloat(argc, args, 1),
                     ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4),
                     ZVArgFloat(argc, args, 5), ZVArgFloat(argc, args, 6), ZVArgFloat(argc, args, 7),
                     ZVArgFloat(argc, args, 8), ZVArgFloat(argc, args, 10));
}

void F_DrawSurfaceGeneral(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    // Nine floats come first, then four separate colours at indexes 10 to 13, and alpha last at
    // 14.
    Surface_DrawGeneral(id, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
                        ZVArgFloat(argc, args, 4), ZVArgFloat(argc, args, 5), ZVArgFloat(argc, args, 6),
                        ZVArgFloat(argc, args, 7), ZVArgFloat(argc, args, 8), ZVArgFloat(argc, args, 9),
                        ColourArg(argc, args, 10), ColourArg(argc, args, 11), ColourArg(argc, args, 12),
                        ColourArg(argc, args, 13), ZVArgFloat(argc, args, 14));
}

void F_DrawSurfaceTiled(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    // Tiles in both directions over the area from 0, 0 to the current room's width and height, not
    // that of the view or window.
    Surface_DrawTiled(id, true, true, 0xFFFFFF, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2), 1.0f, 1.0f, 0.0f,
                      0.0f, float(Room_CurrentWidth()), float(Room_CurrentHeight()), Graphics_GetDrawAlpha());
}

void F_DrawSurfaceTiledExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    Surface_DrawTiled(id, true, true, ColourArg(argc, args, 5), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                      ZVArgFloat(argc, args, 3), ZVArgFloat(argc, args, 4), 0.0f, 0.0f, float(Room_CurrentWidth()),
                      float(Room_CurrentHeight()), ZVArgFloat(argc, args, 6));
}

// --- Pixels, files and copies

// The pixel word, or 0 when nothing could be read; true when the surface exists.
bool ReadPixelWord(int argc, const RValue* args, RValue* result) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return false;
    // Set before the read, so a pixel that cannot be read leaves 0. With a missing surface the
    // result is not touched at all.
    SetReal(result, 0);
    uint8_t* p = Surface_ReadRect(id, ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), 1, 1);
    if (p == nullptr) return true;
    // The first byte becomes the lowest: bytes 0x10, 0x20, 0x30, 0xFF give 0xFF302010, or
    // 4281344016. Each byte is widened to unsigned before its shift, so a high last byte cannot
    // make the number negative, and a double holds it exactly.
    const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    ZV_FREE(p);
    SetReal(result, double(word));
    return true;
}

void F_SurfaceGetPixelExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ReadPixelWord(argc, args, result);
}

void F_SurfaceGetPixel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Drops the top byte of the word just stored, so 0xFF302010 becomes 0x302010, or 3153936. When
    // the surface is missing there is no new word to mask, hence the test.
    if (ReadPixelWord(argc, args, result)) SetReal(result, double(uint32_t(result->real) & 0xFFFFFFu));
}

void SaveRect(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The block returned by the read is owned here and must be freed with ZV_FREE. If nothing
    // could be read, no file is written.
    uint8_t* pixels = Surface_ReadRect(id, x, y, w, h);
    if (pixels == nullptr) return;
    write_png_file(name, pixels, w, h);
    ZV_FREE(pixels);
}

void F_SurfaceSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    SaveRect(id, ZVArgString(argc, args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (!Present(id)) return;
    SaveRect(id, ZVArgString(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 4),
             ZVArgInt32(argc, args, 5));
}

// Copies the part of source inside the source surface (the rest of the
// rectangle is cut off, shifting the destination with it).
void CopyPart(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t sw,
              int32_t sh) {
    if (!Surface_Exists(destination) || !Surface_Exists(source)) {
        Error_ReportRuntime(kMissingSurface, false);
        return;
    }
    // The edges are kept in 64 bits, since sx + sw could pass the 32-bit limit with values
    // straight from a script.
    int64_t left = sx, top = sy, right = int64_t(sx) + sw, bottom = int64_t(sy) + sh;
    int64_t dx = x, dy = y;
    // Cutting off the left part moves the destination by the same amount, so the pixels that
    // remain land where they would have anyway. With sx -10, sw 50 and x 100, source columns 0 to
    // 39 go to 110.
    if (left < 0) {
        dx -= left;
        left = 0;
    }
    if (top < 0) {
        dy -= top;
        top = 0;
    }
    // The far edges are cut without moving the destination. In that example a source 30 wide
    // lowers right from 40 to 30, and 30 columns are copied.
    right = std::min<int64_t>(right, Surface_GetWidth(source));
    bottom = std::min<int64_t>(bottom, Surface_GetHeight(source));
    // Resetting a target that was not set would pop somebody else's.
    const bool targeted = Surface_SetTarget(0, destination);
    RenderState_Push();
    // With blending off, the source pixels replace those of the destination, alpha included, and
    // with depth off no earlier depth value can reject them.
    RenderState_Set(RS_ALPHABLENDENABLE, 0);
    RenderState_Set(RS_ZENABLE, 0);
    GLTexture* to = Texture_GetGL(Surface_GetTexture(destination));
    GLTexture* from = Texture_GetGL(Surface_GetTexture(source));
    // A rectangle wholly outside the source, or with a negative size, ends up with right not above
    // left and copies nothing. Clipping can only raise dx and dy, so the casts to int need a check
    // at the upper end alone.
    if (right > left && bottom > top && to != nullptr && from != nullptr && dx <= INT32_MAX && dy <= INT32_MAX) {
        Surface_CopyPart(to, int(dx), int(dy), from, int(left), int(top), int(right - left), int(bottom - top));
    }
    // Undone in reverse order of setup. No return may be added between the push and this point, or
    // the state and the target would stay changed.
    RenderState_Pop();
    if (targeted) Surface_ResetTarget();
}

void F_SurfaceCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The size is asked for before the source is known to exist; CopyPart then makes that check
    // and reports a missing one.
    const int32_t source = ZVArgInt32(argc, args, 3);
    CopyPart(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), source, 0, 0,
             Surface_GetWidth(source), Surface_GetHeight(source));
}

void F_SurfaceCopyPart(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CopyPart(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
             ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5), ZVArgInt32(argc, args, 6), ZVArgInt32(argc, args, 7));
}

// --- Screen capture

void SaveScreenRect(const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The size is passed by address, so the read may change it. The loop and the PNG writer must
    // use w and h as they stand after the call, not the size asked for.
    uint8_t* pixels = Graphics_ReadScreenPixels(x, y, &w, &h);
    if (pixels == nullptr) return;
    // The frame buffer's alpha is whatever drawing left there; a capture is opaque.
    for (int64_t i = 0; i < int64_t(w) * h; ++i) pixels[i * 4 + 3] = 255;
    write_png_file(name, pixels, w, h);
    ZV_FREE(pixels);
}

void F_ScreenSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Captures just the rectangle where the application surface appears in the window; an empty
    // one writes no file.
    GR_Window_AppSurfaceRect(&left, &top, &right, &bottom);
    if (right <= left || bottom <= top) return;
    SaveScreenRect(ZVArgString(argc, args, 0), left, top, right - left, bottom - top);
}

void F_ScreenSavePart(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int64_t x = ZVArgInt32(argc, args, 1), y = ZVArgInt32(argc, args, 2);
    int64_t w = ZVArgInt32(argc, args, 3), h = ZVArgInt32(argc, args, 4);
    // The part left of the window is taken off the width: x -20 with w 100 becomes x 0 with w 80,
    // and a window 60 wide then cuts that to 60. The 64-bit values keep these sums from
    // overflowing.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min<int64_t>(w, Window_GetWidth() - x);
    h = std::min<int64_t>(h, Window_GetHeight() - y);
    // A rectangle beyond the window has gone negative by now: x 700 in a window 640 wide leaves at
    // most -60.
    if (w < 1 || h < 1) return;
    SaveScreenRect(ZVArgString(argc, args, 0), int32_t(x), int32_t(y), int32_t(w), int32_t(h));
}

}  // namespace

// The counts must cover the highest index a function reads: draw_surface_general reads index 14
// and is registered with 15. The unsupported surface_create_ext is registered as well, so a script
// that calls it gets its error message and -1.
void Surface_RegisterFunctions() {
    Function_Add("surface_create", F_SurfaceCreate, 2);
    Function_Add("surface_create_special", F_SurfaceCreateSpecial, 3);
    Function_Add("surface_create_ext", F_SurfaceCreateExt, 3);
    Function_Add("surface_resize", F_SurfaceResize, 3);
    Function_Add("surface_free", F_SurfaceFree, 1);
    Function_Add("surface_exists", F_SurfaceExists, 1);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1);
    Function_Add("surface_get_target", F_SurfaceGetTarget, 0);
    Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1);
    Function_Add("surface_set_target", F_SurfaceSetTarget, 1);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0);
    Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1);
    Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0);
    Function_Add("draw_surface", F_DrawSurface, 3);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7);
    Function_Add("surface_getpixel_ext", F_SurfaceGetPixelExt, 3);
    Function_Add("surface_getpixel", F_SurfaceGetPixel, 3);
    Function_Add("surface_save", F_SurfaceSave, 2);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6);
    Function_Add("surface_copy", F_SurfaceCopy, 4);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8);
    Function_Add("screen_save", F_ScreenSave, 1);
    Function_Add("screen_save_part", F_ScreenSavePart, 5);
}

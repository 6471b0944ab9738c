// Display and window builtins: the display and the game window queried and
// changed, the mouse in display, window and view coordinates, a pixel of the
// current render target, and a few drawing switches. On this platform many
// of them answer fixed values or do nothing. None raises an error.
#include <cstdint>

#include "assets/assets.h"
#include "draw/draw.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/window.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// Set by display_set_timing_method; nothing else reads it.
bool g_timingFlag = false;
// Changed by draw_enable_drawevent and by the engine through the accessors near the end.
bool g_drawEvents = true;

// Releases what the result slot still holds before overwriting it. The order matters, because the
// old kind decides whether there is anything to free.
void SetReal(RValue* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

// Gives every handler the one signature that Function_Add is handed, with the two instance
// parameters left unnamed because no handler here uses them.
#define DISPLAY_HANDLER(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
// Silences unused parameter warnings. A handler may still use any of the three after it, as many
// below do.
#define UNUSED_ARGS  \
    (void)result;    \
    (void)argc;      \
    (void)args

// ---- Display

DISPLAY_HANDLER(F_DisplayGetWidth) {
    UNUSED_ARGS;
    SetReal(result, Display_GetWidth());
}
DISPLAY_HANDLER(F_DisplayGetHeight) {
    UNUSED_ARGS;
    SetReal(result, Display_GetHeight());
}
// A fixed answer; the device is not asked, and the same goes for the frequency and orientation
// below.
DISPLAY_HANDLER(F_DisplayGetColorDepth) {
    UNUSED_ARGS;
    SetReal(result, 32);
}
DISPLAY_HANDLER(F_DisplayGetFrequency) {
    UNUSED_ARGS;
    SetReal(result, 60);
}
DISPLAY_HANDLER(F_DisplayGetOrientation) {
    UNUSED_ARGS;
    SetReal(result, 0);
}
// The requested mode is not switched to: the device is reset (which frees
// every surface) and the call reports success.
DISPLAY_HANDLER(F_DisplayResetDevice) {
    UNUSED_ARGS;
    Graphics_ResetDevice();
    SetReal(result, 1);
}
// Says yes to any mode without looking at the arguments, in line with the mode setters, which also
// report success for any request.
DISPLAY_HANDLER(F_DisplayTestAll) {
    UNUSED_ARGS;
    SetReal(result, 1);
}
// Registered with one argument; a call with only the anti-aliasing level
// keeps vertical sync as it is.
DISPLAY_HANDLER(F_DisplayReset) {
    UNUSED_ARGS;
    // The count must be checked before index 1 is read, as the usual call supplies only index 0.
    if (argc >= 2) Graphics_SetVSync(ZVGetBool(args, 1));
    // Only arms a countdown; the device is not reset inside this call.
    Run_DisplayResetCountdown = 1;
}
DISPLAY_HANDLER(F_DisplayMouseGetX) {
    UNUSED_ARGS;
    SetReal(result, Display_GetMouseX());
}
DISPLAY_HANDLER(F_DisplayMouseGetY) {
    UNUSED_ARGS;
    SetReal(result, Display_GetMouseY());
}
DISPLAY_HANDLER(F_DisplayMouseSet) {
    UNUSED_ARGS;
    Display_SetMousePosition(ZVGetInt32(args, 0), ZVGetInt32(args, 1));
}
// Shared by getters and setters that have nothing to do here. Arguments are ignored and the script
// gets 0.
DISPLAY_HANDLER(F_DisplayZero) {
    UNUSED_ARGS;
    SetReal(result, 0);
}
// Only 0 and 1 have an effect; any other number leaves the current choice in place.
DISPLAY_HANDLER(F_DisplaySetTimingMethod) {
    UNUSED_ARGS;
    const int32_t method = ZVGetInt32(args, 0);
    if (method == 0) g_timingFlag = true;
    if (method == 1) g_timingFlag = false;
}
DISPLAY_HANDLER(F_DisplayGetTimingMethod) {
    UNUSED_ARGS;
    // The flag is the inverse of the script's number: true reads back as 0 and false as 1. Since
    // it starts false, a script that never set a method gets 1.
    SetReal(result, g_timingFlag ? 0 : 1);
}
DISPLAY_HANDLER(F_DisplaySetSleepMargin) {
    UNUSED_ARGS;
    Run_SleepMargin = ZVGetInt32(args, 0);
}
DISPLAY_HANDLER(F_DisplayGetSleepMargin) {
    UNUSED_ARGS;
    // The cast to unsigned means a margin set to -1 reads back as 4294967295.
    SetReal(result, static_cast<uint32_t>(Run_SleepMargin));
}

// ---- Window

DISPLAY_HANDLER(F_Nothing) { UNUSED_ARGS; }
// Nothing on this platform hides the window.
DISPLAY_HANDLER(F_WindowGetVisible) {
    UNUSED_ARGS;
    SetReal(result, 1);
}
DISPLAY_HANDLER(F_WindowSetFullscreen) {
    UNUSED_ARGS;
    Window_SetFullscreen(ZVGetBool(args, 0));
}
DISPLAY_HANDLER(F_WindowGetFullscreen) {
    UNUSED_ARGS;
    SetReal(result, Window_GetFullscreen() ? 1 : 0);
}
DISPLAY_HANDLER(F_WindowSetCaption) {
    UNUSED_ARGS;
    GR_Window_SetCaption(ZVGetString(args, 0), false);
}
DISPLAY_HANDLER(F_WindowGetCaption) {
    UNUSED_ARGS;
    const char* caption = GR_Window_GetCaption();
    // A missing caption is replaced by a literal, so the string is never built from a null
    // pointer.
    ZVCreateString(result, caption != nullptr ? caption : "");
}
DISPLAY_HANDLER(F_WindowSetCursor) {
    UNUSED_ARGS;
    Window_SetCursor(ZVGetInt32(args, 0));
}
DISPLAY_HANDLER(F_WindowGetCursor) {
    UNUSED_ARGS;
    SetReal(result, Window_GetCursor());
}
DISPLAY_HANDLER(F_WindowSetColour) {
    UNUSED_ARGS;
    // The signed read is only reinterpreted, so the colour's bits pass through unchanged.
    GR_Window_SetColour(static_cast<uint32_t>(ZVGetInt32(args, 0)));
}
DISPLAY_HANDLER(F_WindowGetColour) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_GetColour());
}
DISPLAY_HANDLER(F_WindowSetMinWidth) {
    UNUSED_ARGS;
    GR_Window_SetMinWidth(ZVGetInt32(args, 0));
}
DISPLAY_HANDLER(F_WindowSetMaxWidth) {
    UNUSED_ARGS;
    GR_Window_SetMaxWidth(ZVGetInt32(args, 0));
}
DISPLAY_HANDLER(F_WindowSetMinHeight) {
    UNUSED_ARGS;
    GR_Window_SetMinHeight(ZVGetInt32(args, 0));
}
DISPLAY_HANDLER(F_WindowSetMaxHeight) {
    UNUSED_ARGS;
    GR_Window_SetMaxHeight(ZVGetInt32(args, 0));
}
DISPLAY_HANDLER(F_WindowSetPosition) {
    UNUSED_ARGS;
    Window_SetPosition(ZVGetInt32(args, 0), ZVGetInt32(args, 1));
}
// A side below 1 changes nothing; a side beyond the screen is clamped, so
// that the next device reset can always make its screen.
DISPLAY_HANDLER(F_WindowSetSize) {
    UNUSED_ARGS;
    // Both sides are passed by address and may be rewritten, so the size must be set from these
    // variables and not from the arguments again.
    int32_t w = ZVGetInt32(args, 0), h = ZVGetInt32(args, 1);
    if (GR_Window_FitSize(&w, &h)) Window_SetSize(w, h);
}
DISPLAY_HANDLER(F_WindowSetRectangle) {
    UNUSED_ARGS;
    GR_Window_SetRectangle(ZVGetInt32(args, 0), ZVGetInt32(args, 1), ZVGetInt32(args, 2), ZVGetInt32(args, 3));
}
DISPLAY_HANDLER(F_WindowCenter) {
    UNUSED_ARGS;
    Window_Centre();
}
DISPLAY_HANDLER(F_WindowGetX) {
    UNUSED_ARGS;
    SetReal(result, Window_GetX());
}
DISPLAY_HANDLER(F_WindowGetY) {
    UNUSED_ARGS;
    SetReal(result, Window_GetY());
}
DISPLAY_HANDLER(F_WindowGetWidth) {
    UNUSED_ARGS;
    SetReal(result, Window_GetWidth());
}
DISPLAY_HANDLER(F_WindowGetHeight) {
    UNUSED_ARGS;
    SetReal(result, Window_GetHeight());
}
// Eight numbers per visible rectangle; this platform reports none.
DISPLAY_HANDLER(F_WindowGetVisibleRects) {
    UNUSED_ARGS;
    // The same release step as in SetReal, written out because the result becomes an array. It has
    // to run before the kind is overwritten.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // The array is made before the rectangles are counted, so with none to report the script still
    // receives an array and not a number.
    result->arr = RefArray_Create(result);
    // Room for 16 rectangles of 8 numbers, 128 in all; the limit passed to the query below has to
    // match.
    int rects[8 * 16];
    const int n = Window_GetVisibleRects(rects, 16);
    // The list is flat: rectangle k starts at index k * 8, so two rectangles fill 0 to 15. The
    // second bound stops reading at the end of the buffer even if the reported count were above
    // 16.
    for (int i = 0; i < n * 8 && i < 8 * 16; ++i) {
        RValue element;
        RValue_SetReal(&element, rects[i]);
        Array_SetValue(result, &element, i);
    }
}
DISPLAY_HANDLER(F_WindowMouseGetX) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_MouseX());
}
DISPLAY_HANDLER(F_WindowMouseGetY) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_MouseY());
}
DISPLAY_HANDLER(F_WindowMouseSet) {
    UNUSED_ARGS;
    Window_SetMousePosition(ZVGetInt32(args, 0), ZVGetInt32(args, 1));
}
// The argument picks the view whose coordinates are wanted, unlike the window_views_* pair below,
// which takes none and passes a constant 0.
DISPLAY_HANDLER(F_WindowViewMouseGetX) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_ViewMouseX(ZVGetInt32(args, 0)));
}
DISPLAY_HANDLER(F_WindowViewMouseGetY) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_ViewMouseY(ZVGetInt32(args, 0)));
}
DISPLAY_HANDLER(F_WindowViewsMouseGetX) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_DeviceMouseX(0));
}
DISPLAY_HANDLER(F_WindowViewsMouseGetY) {
    UNUSED_ARGS;
    SetReal(result, GR_Window_DeviceMouseY(0));
}

// ---- Pixel reads and drawing switches

uint32_t PixelAt(RValue* args) {
    int32_t x, y;
    // Turns the script's room position into pixel coordinates through the current view. This call
    // fills x and y, so it must come before the pixel read, and the same script position can mean
    // another pixel when the view changes.
    GR_Window_RoomToPort(Room_CurrentView(), &x, &y, ZVGetFloat(args, 0), ZVGetFloat(args, 1));
    return Graphics_GetPixel(x, y);
}

// Returns all 32 bits of the pixel, including the top byte that draw_getpixel drops.
DISPLAY_HANDLER(F_DrawGetpixelExt) {
    UNUSED_ARGS;
    SetReal(result, PixelAt(args));
}
DISPLAY_HANDLER(F_DrawGetpixel) {
    UNUSED_ARGS;
    // Keeps the low 24 bits so the answer compares equal to a plain colour: 0xFF0000FF reads as
    // 255 here, but as 4278190335 from draw_getpixel_ext.
    SetReal(result, PixelAt(args) & 0xFFFFFFu);
}
DISPLAY_HANDLER(F_DrawEnableDrawevent) {
    UNUSED_ARGS;
    g_drawEvents = ZVGetBool(args, 0);
}
DISPLAY_HANDLER(F_DrawEnableSwfAa) {
    UNUSED_ARGS;
    // The switch and the level are stored separately, so turning anti-aliasing off does not lose
    // the level.
    Sprite_VectorAA.enabled = ZVGetBool(args, 0);
}
DISPLAY_HANDLER(F_DrawSetSwfAaLevel) {
    UNUSED_ARGS;
    const float level = ZVGetFloat(args, 0);
    // Clamps to the range 0 to 1: 1.5 becomes 1, -0.2 becomes 0 and 0.5 stays. A value that is not
    // a number fails both tests and also ends as 0.
    Sprite_VectorAA.level = level > 1.0f ? 1.0f : (level > 0.0f ? level : 0.0f);
}
DISPLAY_HANDLER(F_DrawGetSwfAaLevel) {
    UNUSED_ARGS;
    SetReal(result, Sprite_VectorAA.level);
}
DISPLAY_HANDLER(F_ShaderEnableCornerId) {
    UNUSED_ARGS;
    CornerIdMode = ZVGetBool(args, 0);
}

}  // namespace

// These three are the way to the draw event flag from outside this namespace. The reset restores
// the starting value, true, undoing whatever a script chose.
bool Draw_EventsEnabled() { return g_drawEvents; }
void Draw_ResetEventsFlag() { g_drawEvents = true; }
void Draw_SetEventsEnabled(bool on) { g_drawEvents = on; }

// Several names share a handler, so changing one handler can alter more builtins than its own name
// suggests. Handlers that read arguments rely on the counts given here.
void Display_RegisterFunctions() {
    Function_Add("display_get_width", F_DisplayGetWidth, 0);
    Function_Add("display_get_height", F_DisplayGetHeight, 0);
    Function_Add("display_get_colordepth", F_DisplayGetColorDepth, 0);
    Function_Add("display_get_frequency", F_DisplayGetFrequency, 0);
    Function_Add("display_get_orientation", F_DisplayGetOrientation, 0);
    // The four mode setters differ only in their argument counts; the handler ignores the values.
    Function_Add("display_set_size", F_DisplayResetDevice, 2);
    Function_Add("display_set_colordepth", F_DisplayResetDevice, 1);
    Function_Add("display_set_frequency", F_DisplayResetDevice, 1);
    Function_Add("display_set_all", F_DisplayResetDevice, 4);
    Function_Add("display_test_all", F_DisplayTestAll, 4);
    Function_Add("display_reset", F_DisplayReset, 1);
    Function_Add("display_mouse_get_x", F_DisplayMouseGetX, 0);
    Function_Add("display_mouse_get_y", F_DisplayMouseGetY, 0);
    Function_Add("display_mouse_set", F_DisplayMouseSet, 2);
    Function_Add("display_get_windows_vertex_buffer_method", F_DisplayZero, 0);
    Function_Add("display_get_windows_alternate_sync", F_DisplayZero, 0);
    Function_Add("display_set_windows_vertex_buffer_method", F_DisplayZero, 1);
    Function_Add("display_set_windows_alternate_sync", F_DisplayZero, 1);
    Function_Add("display_set_ui_visibility", F_DisplayZero, 1);
    Function_Add("display_set_timing_method", F_DisplaySetTimingMethod, 1);
    Function_Add("display_get_timing_method", F_DisplayGetTimingMethod, 0);
    Function_Add("display_set_sleep_margin", F_DisplaySetSleepMargin, 1);
    Function_Add("display_get_sleep_margin", F_DisplayGetSleepMargin, 0);

    // Pairs with the getter below, which answers 1: a script that hides the window still reads it
    // as visible.
    Function_Add("window_set_visible", F_Nothing, 1);
    Function_Add("window_get_visible", F_WindowGetVisible, 0);
    Function_Add("window_set_fullscreen", F_WindowSetFullscreen, 1);
    Function_Add("window_get_fullscreen", F_WindowGetFullscreen, 0);
    // These four setters do nothing and their getters answer 0, so a value that was set cannot be
    // read back.
    Function_Add("window_set_showborder", F_Nothing, 1);
    Function_Add("window_set_showicons", F_Nothing, 1);
    Function_Add("window_set_stayontop", F_Nothing, 1);
    Function_Add("window_set_sizeable", F_Nothing, 1);
    Function_Add("window_get_showborder", F_DisplayZero, 0);
    Function_Add("window_get_showicons", F_DisplayZero, 0);
    Function_Add("window_get_stayontop", F_DisplayZero, 0);
    Function_Add("window_get_sizeable", F_DisplayZero, 0);
    Function_Add("window_set_caption", F_WindowSetCaption, 1);
    Function_Add("window_get_caption", F_WindowGetCaption, 0);
    Function_Add("window_set_cursor", F_WindowSetCursor, 1);
    Function_Add("window_get_cursor", F_WindowGetCursor, 0);
    Function_Add("window_set_colour", F_WindowSetColour, 1);
    Function_Add("window_set_color", F_WindowSetColour, 1);
    Function_Add("window_get_colour", F_WindowGetColour, 0);
    Function_Add("window_get_color", F_WindowGetColour, 0);
    Function_Add("window_set_min_width", F_WindowSetMinWidth, 1);
    Function_Add("window_set_max_width", F_WindowSetMaxWidth, 1);
    Function_Add("window_set_min_height", F_WindowSetMinHeight, 1);
    Function_Add("window_set_max_height", F_WindowSetMaxHeight, 1);
    Function_Add("window_set_position", F_WindowSetPosition, 2);
    Function_Add("window_set_size", F_WindowSetSize, 2);
    Function_Add("window_set_rectangle", F_WindowSetRectangle, 4);
    Function_Add("window_center", F_WindowCenter, 0);
    Function_Add("window_default", F_Nothing, 0);
    Function_Add("window_get_x", F_WindowGetX, 0);
    Function_Add("window_get_y", F_WindowGetY, 0);
    Function_Add("window_get_width", F_WindowGetWidth, 0);
    Function_Add("window_get_height", F_WindowGetHeight, 0);
    // Takes four arguments from the script, none of which the handler reads.
    Function_Add("window_get_visible_rects", F_WindowGetVisibleRects, 4);
    Function_Add("window_mouse_get_x", F_WindowMouseGetX, 0);
    Function_Add("window_mouse_get_y", F_WindowMouseGetY, 0);
    Function_Add("window_mouse_set", F_WindowMouseSet, 2);
    Function_Add("window_view_mouse_get_x", F_WindowViewMouseGetX, 1);
    Function_Add("window_view_mouse_get_y", F_WindowViewMouseGetY, 1);
    // Moving the mouse by view does nothing, although reading it by view works;
    // window_views_mouse_set is the same.
    Function_Add("window_view_mouse_set", F_Nothing, 3);
    Function_Add("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0);
    Function_Add("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0);
    Function_Add("window_views_mouse_set", F_Nothing, 2);

    // Both pixel reads take a room position, x then y, and differ only in whether the top byte is
    // kept.
    Function_Add("draw_getpixel_ext", F_DrawGetpixelExt, 2);
    Function_Add("draw_getpixel", F_DrawGetpixel, 2);
    Function_Add("draw_enable_drawevent", F_DrawEnableDrawevent, 1);
    Function_Add("draw_enable_swf_aa", F_DrawEnableSwfAa, 1);
    Function_Add("draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1);
    Function_Add("draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0);
    Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1);
}

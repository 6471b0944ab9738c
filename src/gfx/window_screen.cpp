// The screen render target that follows the window size, and the window's
// cursors (the X cursor-font glyphs behind the "cr_" constants and the blank
// cursor behind "cr_none").
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <cstdlib>

#include "foundation/console.h"
#include "gfx/textures.h"
#include "gfx/window.h"
#include "runtime/runtime.h"

namespace {

// Keeps the screen render target and the mouse cursor in step with the window.
// Graphics_CreateScreen rebuilds the blank cursor, settles the device and client sizes, and
// replaces the screen texture. Window_SetCursor switches between the blank cursor and one glyph
// cursor at a time, while Window_FreeCursors gives both back. The X ids live in Window_State,
// where 0 means nothing is held, and the free paths rely on that.
constexpr int kBlankSize = 8;
constexpr int kLowestCursor = -22;
constexpr int kScreenFormat = 6;  // 32-bit RGBA

// Cursor-font glyph of cursor ids 0, -1, ..., -22 (-1, the blank cursor,
// has no glyph).
constexpr unsigned int kCursorGlyphs[] = {
    XC_left_ptr,           // 0 default
    0,                     // -1 none: the blank cursor
    XC_left_ptr,           // -2 arrow
    XC_cross,              // -3 cross
    XC_xterm,              // -4 beam
    XC_left_ptr,           // -5
    XC_sizing,             // -6 size_nesw
    XC_sb_v_double_arrow,  // -7 size_ns
    XC_sizing,             // -8 size_nwse
    XC_sb_h_double_arrow,  // -9 size_we
    XC_sb_up_arrow,        // -10 uparrow
    XC_watch,              // -11 hourglass
    XC_hand1,              // -12 drag
    XC_X_cursor,           // -13 nodrop
    XC_X_cursor,           // -14 hsplit
    XC_X_cursor,           // -15 vsplit
    XC_X_cursor,           // -16 multidrag
    XC_X_cursor,           // -17 sqlwait
    XC_X_cursor,           // -18 no
    XC_watch,              // -19 appstart
    XC_question_arrow,     // -20 help
    XC_hand1,              // -21 handpoint
    XC_sizing,             // -22 size_all
};
// Ids 0 to -22 need 1 - (-22) = 23 entries. A missing entry would make CursorGlyph read past the
// table.
static_assert(sizeof(kCursorGlyphs) / sizeof(kCursorGlyphs[0]) == 1 - kLowestCursor, "one glyph per cursor id");

bool HaveWindow() { return Window_State.display != nullptr && Window_State.window != 0; }

// Zeroing both ids makes a second call harmless and tells Window_SetCursor to build the cursor
// again when it needs one.
void FreeBlankCursor() {
    Display* d = Window_State.display;
    if (d == nullptr) return;
    if (Window_State.blankCursor != 0) XFreeCursor(d, Window_State.blankCursor);
    if (Window_State.blankPixmap != 0) XFreePixmap(d, Window_State.blankPixmap);
    Window_State.blankCursor = 0;
    Window_State.blankPixmap = 0;
}

// Frees the previous pair first, so calling it on every screen creation leaks nothing.
void MakeBlankCursor() {
    if (!HaveWindow()) return;
    FreeBlankCursor();
    Display* d = Window_State.display;
    // One bit per pixel: 8 x 8 / 8 = 8 bytes, all zero.
    static const char kZeroBits[kBlankSize * kBlankSize / 8] = {};
    Window_State.blankPixmap = XCreateBitmapFromData(d, Window_State.window, kZeroBits, kBlankSize, kBlankSize);
    XColor black = {};
    // The same empty bitmap serves as shape and mask. A zero mask bit leaves that pixel undrawn,
    // so nothing shows and the black colour never matters.
    Window_State.blankCursor = XCreatePixmapCursor(d, Window_State.blankPixmap, Window_State.blankPixmap, &black,
                                                   &black, 0, 0);
}

// Negates the id into a table index: -7 reads entry 7, the vertical double arrow. The id must
// already lie in -22 to 0, which Window_SetCursor checks.
unsigned int CursorGlyph(int id) { return kCursorGlyphs[-id]; }

}  // namespace

bool Graphics_CreateScreen(int width, int height) {
    MakeBlankCursor();
    // In full screen the device size comes from the display, not from the arguments.
    if (Window_State.fullscreen) {
        g_DeviceWidth = g_DisplayWidth;
        g_DeviceHeight = g_DisplayHeight;
    } else {
        g_DeviceWidth = width;
        g_DeviceHeight = height;
    }
    MainConsole->Output(
        "This is where it would have set them fullscreen= %d, they are %d,%d    displaywidth/h %d,%d\n",
        Window_State.fullscreen, g_DeviceWidth, g_DeviceHeight, g_DisplayWidth, g_DisplayHeight);
    g_ClientWidth = g_DeviceWidth;
    g_ClientHeight = g_DeviceHeight;
    // The old texture has to go before the next line overwrites the only pointer used here to
    // reach it.
    if (g_ScreenTexture != nullptr) Texture_Destroy(g_ScreenTexture);
    g_ScreenTexture = Texture_CreateBlank(width, height, 1, TEXCREATE_TARGET, kScreenFormat);
    if (g_ScreenTexture == nullptr) {
        MainConsole->Output("Unable to create a screen that is %d x %d - please ensure settings are correct",
                            width, height);
        exit(-1);
    }
    return true;
}

void Window_SetCursor(int id) {
    // Comes before the range check, so with the cursor option off even an invalid id selects the
    // blank cursor.
    if (!Option_ShowCursor) id = -1;
    if (!HaveWindow() || id > 0 || id < kLowestCursor) return;
    if (id == Window_State.cursorId) return;
    Display* d = Window_State.display;
    // Only one glyph cursor is held at a time. Clearing the id matters when the blank cursor
    // follows, as nothing else would overwrite it and Window_FreeCursors would free it twice.
    if (Window_State.fontCursor != 0) {
        XFreeCursor(d, Window_State.fontCursor);
        Window_State.fontCursor = 0;
    }
    if (id == -1) {
        if (Window_State.blankCursor == 0) MakeBlankCursor();
        XDefineCursor(d, Window_State.window, Window_State.blankCursor);
    } else {
        Window_State.fontCursor = XCreateFontCursor(d, CursorGlyph(id));
        XDefineCursor(d, Window_State.window, Window_State.fontCursor);
    }
    Window_State.cursorId = id;
}

int Window_GetCursor() { return Window_State.cursorId; }

// Needs the display still open. The window first drops its cursor and falls back to its parent's,
// then the X resources are freed.
void Window_FreeCursors() {
    Display* d = Window_State.display;
    if (d == nullptr) return;
    if (Window_State.window != 0) XUndefineCursor(d, Window_State.window);
    FreeBlankCursor();
    if (Window_State.fontCursor != 0) XFreeCursor(d, Window_State.fontCursor);
    Window_State.fontCursor = 0;
}

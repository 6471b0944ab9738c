// Services of drawing and display that the runner core calls.
#pragma once
#include <cstdint>

#include "runtime/service.h"

struct RValue;
class CInstance;

// Resets the window and display state (start-up).
void Display_Reset();
// --- Text: the current font and alignment, measuring and drawing a UTF-8
// text in lines (the text is rewritten in place: pass a private copy).
// Separation and max width are in pixels; a negative separation stands for
// the font's line height and a negative max width for no wrapping.
void GR_Text_SetFont(int32_t index);
int32_t GR_Text_GetFont();
// 1 centre, 2 right (bottom); every other value stores 0.
void GR_Text_SetHAlign(int32_t value);
void GR_Text_SetVAlign(int32_t value);
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
int32_t GR_Text_Width(char* text, int32_t maxWidth);
int32_t GR_Text_Height(char* text, int32_t separation, int32_t maxWidth);
void GR_Text_Draw(char* text, int32_t separation, int32_t maxWidth, float x, float y);
void GR_Text_DrawTransformed(char* text, int32_t separation, int32_t maxWidth, float x, float y, float xScale,
                             float yScale, float angle);
void GR_Text_DrawColour(char* text, int32_t separation, int32_t maxWidth, uint32_t c1, uint32_t c2, uint32_t c3,
                        float x, float y, float alpha, uint32_t c4);
void GR_Text_DrawTransformedColour(char* text, int32_t separation, int32_t maxWidth, uint32_t c1, uint32_t c2,
                                   uint32_t c3, float x, float y, float xScale, float yScale, float angle,
                                   float alpha, uint32_t c4);
void GR_Text_SelectFont();
// Game restart: current font -1, alignments 0, draw colour black and opaque.
void GR_Text_Reset();
// Shutdown: as the reset, and the default font is deleted.
void GR_Text_Shutdown();
// Entry points for compiled game code, mirroring draw_text,
// draw_text_transformed, draw_text_colour, draw_text_transformed_colour,
// draw_text_ext_colour and draw_text_ext_transformed_colour: each draws a
// copy of the text. (Font and alignment: the GR_Text_Set* calls above.)
void GR_DrawText(float x, float y, const char* text);
void GR_DrawTextTransformed(float x, float y, const char* text, float xScale, float yScale, float angle);
void GR_DrawTextColour(float x, float y, const char* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                       float alpha);
void GR_DrawTextTransformedColour(float x, float y, const char* text, float xScale, float yScale, float angle,
                                  uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_DrawTextExtColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, uint32_t c1,
                          uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_DrawTextExtTransformedColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth,
                                     float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                     uint32_t c4, float alpha);

void Graphics_RegisterFunctions();
void D3D_RegisterFunctions();

// --- The drawing builtins' shared pieces.
// Makes a builtin's result a new one-row array of count reals (the values
// are doubles; at most 64), or of (number, text) pairs: a pair with a text
// gives a string element, else the number. The Values form takes any count.
void ZVSetArrayResult(RValue* result, int count, ...);
void ZVSetArrayResultMixed(RValue* result, int count, ...);
void ZVSetArrayResultValues(RValue* result, int count, const double* values);
// The default draw of an instance without a Draw event of its own.
void Instance_DrawSelf(CInstance* instance);
// (The switch that lets skeleton slots draw with their own blend modes,
// Skeleton_BlendModesEnabled, is the skeleton layer's: assets/skeleton.h.)
// background_get_uvs and background_get_texture, which the room family
// registers again for tilesets.
void F_BackgroundGetUVs(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundGetTexture(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Entry points for compiled game code (native arguments). A negative frame
// takes the instance's image index truncated; a missing sprite ends the
// game ("Unable to render sprite %d\n").
class CSprite;
uint32_t GR_MakeColour(int32_t red, int32_t green, int32_t blue);
int32_t GR_ColourGetRed(int32_t colour);
int32_t GR_ColourGetGreen(int32_t colour);
int32_t GR_ColourGetBlue(int32_t colour);
void GR_SetBlendMode(int32_t mode);
uint32_t GR_MergeColourD(uint32_t a, uint32_t b, double amount);
void GR_DrawSprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y);
void GR_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xScale, float yScale,
                      float angle, uint32_t colour, float alpha);
void GR_DrawSpritePart(CInstance* self, int32_t sprite, int32_t frame, float left, float top, float width,
                       float height, float x, float y);
// The sprite and frame arguments (0 and 1) as the sprite builtins read them;
// false after "Trying to draw non-existing sprite.".
bool GR_SpriteArguments(CInstance* self, const RValue* args, CSprite** sprite, int32_t* frame);

// Option word of the debug overlay: bit 1 (2) frame timings, bit 4 (0x10)
// audio, bit 5 (0x20) streamed audio.
extern int DebugOverlay_Flags;

// The current draw colour; "@@DrawColour" of the options chunk sets it.
extern uint32_t Draw_Colour;
// Whether this frame draws: its draw events, the room's screen and the
// presentation at the end of the scene.
bool Draw_EventsEnabled();

// Builtins the miscellaneous group registers: the window's native handle
// and graphics device, and the GIF recorder (newer-format games only).
void F_WindowHandle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowDevice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifAddSurface(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// --- Window-to-room mapping of pointer positions (window pixels in).
// The view port under a window position, -1 when none.
int32_t GR_Window_FindViewAt(int32_t windowX, int32_t windowY);
// The room position through the view under the point (the room's own
// scaling when no view qualifies).
void GR_Window_WindowToRoom(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
// The room position through view port index; writes nothing for a port out
// of range, not in use or of zero size.
void GR_Window_WindowToView(int32_t index, int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
// The room position of pointer device n as integers.
int32_t GR_Window_DeviceMouseX(int32_t device);
int32_t GR_Window_DeviceMouseY(int32_t device);

// --- Window state: the 32 view ports the room drawing fills each frame, the
// application surface's place in the window, and what the window builtins
// keep (colour, caption, size limits).
constexpr int GR_PortCount = 32;
// Start-up: application surface enabled and active, every port free.
void GR_Window_Init();
void GR_Window_ClearPorts();
// An index above 31 does nothing.
void GR_Window_SetPort(int32_t index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                       float viewW, float viewH, float angle, int32_t surface, int32_t camera);
void GR_Window_ClearPort(int32_t index);
int32_t GR_Window_PortCount();
// The part of the window that shows the application surface (letterboxed
// when the game keeps its aspect ratio).
void GR_Window_AppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// A room position to render-target pixels of port index (the rounded room
// position when the port is out of range, not in use or its view is empty).
void GR_Window_RoomToPort(int32_t index, int32_t* portX, int32_t* portY, float roomX, float roomY);
void GR_Window_WindowToGUI(int32_t windowX, int32_t windowY, int32_t* guiX, int32_t* guiY);
// Pointer device positions: in room coordinates (devices 0-9, else 0), raw
// window pixels of device 0, and device 0 through one view (its raw
// position when the port maps nothing).
void GR_Window_DeviceMouse(int32_t device, int32_t* x, int32_t* y);
int32_t GR_Window_MouseX();
int32_t GR_Window_MouseY();
int32_t GR_Window_ViewMouseX(int32_t index);
int32_t GR_Window_ViewMouseY(int32_t index);
// Warp the pointer to a room position through one view, or through the
// lowest port in use.
void GR_Window_SetViewMouse(int32_t index, float roomX, float roomY);
void GR_Window_SetViewsMouse(float roomX, float roomY);
// The runner's own window width and height.
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();
// Size limits: recorded only on this platform.
void GR_Window_SetMinWidth(int32_t value);
void GR_Window_SetMaxWidth(int32_t value);
void GR_Window_SetMinHeight(int32_t value);
void GR_Window_SetMaxHeight(int32_t value);
int32_t GR_Window_GetMinWidth();
int32_t GR_Window_GetMaxWidth();
int32_t GR_Window_GetMinHeight();
int32_t GR_Window_GetMaxHeight();
// The window colour: stored with an opaque top byte, read back as 0xBBGGRR.
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();
// The caption last set; null before the first.
const char* GR_Window_GetCaption();
// Stores a copy of the caption and passes it to Window_SetCaption.
void GR_Window_SetCaption(const char* text, bool force);
// Window_SetPosition, then Window_SetSize, then marks the window state changed.
void GR_Window_SetRectangle(int x, int y, int width, int height);
// A size the window can take: false (nothing to change) when a side is below
// 1; sides beyond the X screen are clamped as at window creation.
bool GR_Window_FitSize(int32_t* width, int32_t* height);

// --- Debug overlay, timing markers and the debug-text toolkit. Overlay
// coordinates are window pixels, y growing downward.
// Frames per second the last frame's work would allow ("fps_real").
double Draw_FpsReal();
// Flags of DebugOverlay_Flags.
constexpr int DEBUG_OVERLAY_PANEL = 1;
constexpr int DEBUG_OVERLAY_FPS = 2;
constexpr int DEBUG_OVERLAY_MENU = 8;
constexpr int DEBUG_OVERLAY_AUDIO = 16;
constexpr int DEBUG_OVERLAY_STREAMS = 32;
// (Frames ended so far, debugFrameCounter, which the overlay's end of frame
// advances, is the glyph cache's: assets/font.h.)
// The debug font's line step: the at sign's height + 2.
extern float debugLineHeight;
void DebugTiming_BeginFrame();
// A timing marker of the given colour opened and closed around a step.
void DebugTiming_Push(uint32_t colour, const char* name);
void DebugTiming_Pop();
void DebugOverlay_EndFrame();
// Window-space drawing set-up around the overlay's own drawing (and the
// virtual buttons'); the pair saves and restores the states it changes.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
void DebugOverlay_FillRect(uint32_t colour, float x, float y, float w, float h);
void DebugOverlay_BindFont();
int DebugText_Draw(uint32_t colour, const char* text, int maxChars, float x, float y, float xScale, float yScale);
int DebugText_Width(const char* text, int n);
void DebugText_Print(uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugText_PrintCentred(uint32_t colour, float y, int width, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugText_PrintOutlined(uint32_t outline, uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugText_PrintCentredLine(uint32_t outline, uint32_t colour, const char* text, float y);
// x = DEBUG_TEXT_CENTRED centres each line in the window width - 4.
constexpr int DEBUG_TEXT_CENTRED = -2128394905;
int DebugText_PrintWrapped(int x, int y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Registers the display and window builtins (the drawing registrar calls it).
void Display_RegisterFunctions();
// draw_enable_drawevent's flag back to true (every game start).
void Draw_ResetEventsFlag();
// Sets that flag (a loaded game restores it).
void Draw_SetEventsEnabled(bool on);

// What drawing asks of the layers above: the pointer, the audio overlay lines, debugger events.
struct DrawHost {
    // Raw window position of pointer devices 0-10 (0 outside the range), for
    // the window mapping and the overlay.
    Service<int32_t(int32_t)> Device_GetMouseXRaw{"DrawHost.Device_GetMouseXRaw"};
    Service<int32_t(int32_t)> Device_GetMouseYRaw{"DrawHost.Device_GetMouseYRaw"};
    // A mouse button of a device released in this frame (a tap of the overlay).
    Service<bool(int, int)> IO_Button_Released{"DrawHost.IO_Button_Released"};
    // The audio debug lines the overlay draws when its flags 16 and 32 are set.
    Service<void()> Audio_DrawDebug{"DrawHost.Audio_DrawDebug"};
    Service<void()> Audio_DrawStreamDebug{"DrawHost.Audio_DrawStreamDebug"};
    // Queues a text (cut at 511 bytes) for the remote debugger under a
    // category (4: surfaces and textures).
    Service<void(int, const char*)> Debug_LogEventText{"DrawHost.Debug_LogEventText"};
};
extern DrawHost Draw_Host;

// --- The debugger's view of the surfaces
// Calls visit with every surface id, in table order.
void Surface_VisitIds(void (*visit)(int32_t id, void* context), void* context);
// The RGBA pixels (rows top first) of surface id, or of texture id when
// isTexture, after the pending batch is drawn: a new memory-manager block the
// caller frees, with the texture id and the size. Null when the device is
// not ready, the surface or texture does not exist, or nothing can be read.
uint8_t* Surface_DebugPixels(int32_t id, bool isTexture, int32_t* texture, int32_t* width, int32_t* height);

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Draw_InstallServices();

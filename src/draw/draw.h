// Services of drawing and display that the runner core calls.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

// Resets the window and display state (start-up).
void Display_Reset();
// Frees the current font object and resets the draw state (shutdown).
void Font_ResetCurrent();

void Graphics_RegisterFunctions();
void D3D_RegisterFunctions();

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

// Services of drawing and display that the runner core calls.
#pragma once

// Resets the window and display state (start-up).
void Display_Reset();
// Frees the current font object and resets the draw state (shutdown).
void Font_ResetCurrent();

void Graphics_RegisterFunctions();
void D3D_RegisterFunctions();

// Option word of the debug overlay: bit 1 (2) frame timings, bit 4 (0x10)
// audio, bit 5 (0x20) streamed audio.
extern int DebugOverlay_Flags;

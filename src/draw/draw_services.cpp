// Empty steps until the drawing subsystem is built.
#include "draw/draw.h"

void Display_Reset() {}
void Font_ResetCurrent() {}
void Graphics_RegisterFunctions() {}
void D3D_RegisterFunctions() {}
int DebugOverlay_Flags = 0;

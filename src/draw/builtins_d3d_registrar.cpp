// The registrar of the GPU state, matrix, light, legacy 3D and model
// families. A game sees either the legacy d3d_* names (older data) or the
// gpu_*, matrix_stack_* and draw_light_* names (newer data), never both; the
// matrix builders and the flushes exist for both. It runs at every data load.
#include "draw/builtins_d3d.h"
#include "draw/draw.h"
#include "gfx/device.h"
#include "runtime/runtime.h"

void D3D_RegisterFunctions() {
    if (!Game_LayerEra) {
        D3DDraw_RegisterFunctions();
        Matrix_RegisterLegacy();
        Models_RegisterFunctions();
        Lights_RegisterLegacy();
        GpuState_RegisterLegacy();
    }
    Matrix_RegisterFunctions();
    GpuState_RegisterFlushes();
    if (!Game_LayerEra) return;
    // Newer games start drawing in opaque white.
    Graphics_SetDrawAlpha(1.0f);
    Graphics_SetDrawColour(0xFFFFFFu);
    Matrix_RegisterStack();
    GpuState_RegisterFunctions();
    Lights_RegisterFunctions();
    MatrixStack_Reset();
}

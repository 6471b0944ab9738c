// Inside the drawing subsystem: the registration steps of the GPU state,
// matrix, light, legacy 3D and model families, which D3D_RegisterFunctions
// calls in its order, and the helpers they share.
#pragma once
#include <cstdint>

#include "script/value.h"

// The elements of an array argument's first row and its length; null when the
// value is not an array or has no first row.
const RValue* D3D_ArrayFirstRow(const RValue* value, int* length);

void GpuState_RegisterLegacy();     // Zuvo_EnableAlphaBlend, draw_enable_alphablend
void GpuState_RegisterFlushes();    // draw_texture_flush, draw_flush
void GpuState_RegisterFunctions();  // gpu_*
void Matrix_RegisterLegacy();       // d3d_set_projection*, d3d_transform_*
void Matrix_RegisterFunctions();    // matrix_*, frustum_*
void Matrix_RegisterStack();        // matrix_stack_*
// Depth 0 and slot 0 identity.
void MatrixStack_Reset();
void Lights_RegisterLegacy();       // d3d_light_*, d3d_set_lighting
void Lights_RegisterFunctions();    // draw_light_*, draw_set_lighting, draw_get_lighting
void D3DDraw_RegisterFunctions();   // d3d_start .. d3d_draw_floor
void Models_RegisterFunctions();    // d3d_model_*

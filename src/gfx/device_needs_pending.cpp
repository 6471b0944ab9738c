// Stand-ins for what the device, render state, matrices and textures use of
// back-end parts not built yet. Weak, so the owners' definitions replace them.
#include "foundation/stand_in.h"
#include "gfx/device.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"

// Vertex buffers and vertex formats.
ZV_PENDING void VertexBuffer_ReleaseGLBuffers() {}
ZV_PENDING void VertexFormat_FreeAll() {}
// The legacy 3D mode switch: off until the 3D drawing exists.
ZV_PENDING bool D3D_Mode3D = false;

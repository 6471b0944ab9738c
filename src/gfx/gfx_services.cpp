// Services of the graphics back end not built yet: vertex formats and
// buffers, shader resources and their builtins. They are weak so that the
// real definitions replace them and a test may stand in.
#include "gfx/gfx.h"

#include "foundation/stand_in.h"

ZV_PENDING void Vertex_SetReleaseMode(bool) {}
ZV_PENDING void VertexFormat_RegisterFunctions() {}
ZV_PENDING void VertexBuffer_RegisterFunctions() {}
ZV_PENDING void Shader_RegisterFunctions() {}
// Every shader chunk is accepted until shader resources exist.
ZV_PENDING bool Shader_LoadChunk(uint8_t*, uint32_t, uint8_t*) { return true; }

// Other platforms release resources tied to the window handle here; this one
// has none.
void Graphics_WindowReleaseHook() {}

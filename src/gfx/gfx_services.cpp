// Empty steps until the graphics back end is built. They are weak so that
// the back end's real definitions replace them and a test may stand in.
#include "gfx/gfx.h"

#include "foundation/stand_in.h"

ZV_PENDING extern const unsigned char Graphics_BuiltinImages[] = {0};
ZV_PENDING void Graphics_IndexBuiltinImages(const unsigned char*) {}
ZV_PENDING void Graphics_BuildCircleTable() {}
ZV_PENDING void Window_CreateDesktopWindow(int, int) {}
ZV_PENDING void Window_Shutdown() {}
ZV_PENDING bool Graphics_BeginScene() { return false; }
ZV_PENDING bool Graphics_EndScene(bool) { return false; }
ZV_PENDING void Graphics_ReleaseResources() {}
ZV_PENDING void Texture_FreeAll() {}
ZV_PENDING void Graphics_FreeDefaultTexture() {}
ZV_PENDING void Graphics_ShutdownHook() {}
ZV_PENDING void* Graphics_WindowHandle = nullptr;
ZV_PENDING void Graphics_WindowReleaseHook() {}
ZV_PENDING bool Graphics_ClearByDrawing = false;
ZV_PENDING void Vertex_SetReleaseMode(bool) {}
ZV_PENDING void VertexFormat_RegisterFunctions() {}
ZV_PENDING void VertexBuffer_RegisterFunctions() {}
ZV_PENDING void Shader_RegisterFunctions() {}

ZV_PENDING bool Shader_LoadChunk(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING int Texture_CreateFromData(const uint8_t*, uint32_t, int, bool) { return -1; }
ZV_PENDING TexturePage* Texture_GetPage(int) { return nullptr; }
// No graphics device yet: starting it succeeds without doing anything.
ZV_PENDING bool Graphics_SetDisplayMode(int, int, int, int) { return true; }
ZV_PENDING bool Graphics_Init(void*, int, int, uint32_t) { return true; }
ZV_PENDING void Window_SetColour(uint32_t) {}
ZV_PENDING void Graphics_PreResetHook() {}
ZV_PENDING void Graphics_ResetDevice() {}
ZV_PENDING void RenderState_ApplyAll() {}
ZV_PENDING int32_t Surface_Count = 0;
ZV_PENDING uint8_t* Graphics_ReadScreenPixels(int, int, int*, int*) { return nullptr; }

// Empty steps until the graphics back end is built.
#include "gfx/gfx.h"

const unsigned char Graphics_BuiltinImages[] = {0};
void Graphics_IndexBuiltinImages(const unsigned char*) {}
void Graphics_BuildCircleTable() {}
void Window_CreateDesktopWindow(int, int) {}
void Window_Shutdown() {}
bool Graphics_BeginScene() { return false; }
bool Graphics_EndScene(bool) { return false; }
void Graphics_ReleaseResources() {}
void Texture_FreeAll() {}
void Graphics_FreeDefaultTexture() {}
void Graphics_ShutdownHook() {}
void* Graphics_WindowHandle = nullptr;
void Graphics_WindowReleaseHook() {}
bool Graphics_ClearByDrawing = false;
void Vertex_SetReleaseMode(bool) {}
void VertexFormat_RegisterFunctions() {}
void VertexBuffer_RegisterFunctions() {}
void Shader_RegisterFunctions() {}

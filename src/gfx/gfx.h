// Services of the graphics back end and the window that the runner core calls.
#pragma once
#include <cstdint>

// The table of built-in raw images and the call that indexes it (start-up).
extern const unsigned char Graphics_BuiltinImages[];
void Graphics_IndexBuiltinImages(const unsigned char* table);
// Fills the 24-step circle table used by shape drawing.
void Graphics_BuildCircleTable();

// Opens the X display and creates the main window (and its dialog window).
void Window_CreateDesktopWindow(int width, int height);
// Releases the GL context, destroys the windows and closes the display.
void Window_Shutdown();

// Scene bracket; both answer false while no graphics device exists.
bool Graphics_BeginScene();
bool Graphics_EndScene(bool timePresent);

// Shutdown steps.
void Graphics_ReleaseResources();
void Texture_FreeAll();
void Graphics_FreeDefaultTexture();
void Graphics_ShutdownHook();

// Native handle of the graphics window; null when none.
extern void* Graphics_WindowHandle;
// Platform hook run when the window handle is released (empty on Linux).
void Graphics_WindowReleaseHook();

// "-intel": clear the target by drawing a rectangle instead of the GL clear.
extern bool Graphics_ClearByDrawing;

// Re-registers the vertex writer builtins in checked or unchecked form.
void Vertex_SetReleaseMode(bool on);
void VertexFormat_RegisterFunctions();
void VertexBuffer_RegisterFunctions();
void Shader_RegisterFunctions();

// --- Game data. A chunk reader takes the chunk's body, its length and the
// start of the loaded file (the origin of every file offset); it returns
// false, after a console line naming the fault, when the chunk is malformed.
bool Shader_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);  // "SHDR"
// "TXTR": makes a texture from image data of at most `size` bytes; returns
// the new texture id.
int Texture_CreateFromData(const uint8_t* data, uint32_t size, int unused, bool flag);
// The record of a texture id, null when none.
struct TexturePage {
    uint32_t flags;  // bit 4 (0x10): the texture belongs to a texture group
    uint32_t group;
};
TexturePage* Texture_GetPage(int id);

// --- Graphics start ("Init Graphics").
bool Graphics_SetDisplayMode(int a, int b, int c, int d);
bool Graphics_Init(void* window, int width, int height, uint32_t optionFlags);
// Sets the window colour to colour | 0xFF000000.
void Window_SetColour(uint32_t colour);

// --- The tick: a device reset runs the hook on the frames before it, then
// the reset; every frame step first applies the pending render state.
void Graphics_PreResetHook();
void Graphics_ResetDevice();
void RenderState_ApplyAll();

// Surfaces in existence ("ResourceCounts").
extern int32_t Surface_Count;

// The frame buffer's pixels in the rectangle at (x, y) of *width x *height:
// 8-bit RGBA rows, top row first, in a memory-manager block the caller
// frees. The size read may be smaller and is written back. Null when
// nothing can be read (no graphics device).
uint8_t* Graphics_ReadScreenPixels(int x, int y, int* width, int* height);

// Services of the graphics back end and the window that the runner core calls.
#pragma once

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

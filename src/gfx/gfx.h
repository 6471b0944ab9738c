// Services of the graphics back end and the window that the runner core calls.
#pragma once
#include <cstdint>

#include "runtime/service.h"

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
void Vertex_SetReleaseMode(bool checksOn);
void VertexFormat_RegisterFunctions();
void VertexBuffer_RegisterFunctions();
void Shader_RegisterFunctions();

// --- Game data. A chunk reader takes the chunk's body, its length and the
// start of the loaded file (the origin of every file offset); it returns
// false, after a console line naming the fault, when the chunk is malformed.
bool Shader_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);  // "SHDR"

// --- The texture table. Everything above the back end names a texture by
// its index here; an entry owns its GL texture record and the inverse sizes
// that turn texel positions into texture coordinates (u = x * inverseWidth).
struct GLTexture;
struct TexturePage {
    GLTexture* texture;   // owned; null once the entry is freed
    uint16_t width;       // as the creator asked or the image declares
    uint16_t height;
    float inverseWidth;   // 1 / width of the GL texture (after any rounding up)
    float inverseHeight;
    bool inUse;
};
// "TXTR" entries: a record over encoded image data inside the loaded file
// (nothing is decoded until first use: only a PNG header is read). Returns
// the new index.
int Texture_AddImageData(const uint8_t* data, uint32_t length, bool scalable);
int Texture_AddImageDataFullSize(const uint8_t* data, uint32_t length);
// A "TXTR" entry of the three-word layout with a mip level count other than
// 0: the texture asks for mipmaps and records that count.
void Texture_RequestMips(int index, int levels);
// A blank texture (kind 1 and 2: the special surface kinds); a render target
// gets its framebuffer at once.
int Texture_CreateSized(int width, int height, bool renderTarget, int kind);
// Raw RGBA when length = width * height * 4 (uploaded at once), else encoded
// image data decoded at first use.
int Texture_CreateFromPixels(int width, int height, const uint8_t* data, int length);
// White texels with the given bytes as alpha (glyph pages).
int Texture_CreateFromAlpha8(int width, int height, const uint8_t* alpha);
bool Texture_Exists(int index);
// The number of texture slots handed out so far (free ones included).
int Texture_SlotCount();
TexturePage* Texture_GetEntry(int index);
// width * inverse width: the fraction of the GL texture the image covers;
// 1.0 for an index that names no texture.
float Texture_GetUsedWidth(int index);
float Texture_GetUsedHeight(int index);
void Texture_Preload(int index);
void Texture_SetPriority(int index, int priority);
void Texture_Free(int index);
// Frees the array without touching GL (device start).
void Texture_ClearTable();

// --- Texture-page-entry drawing: textured quads into the vertex batch.
// Angles in radians, colours 0xBBGGRR, corner order top-left, top-right,
// bottom-right, bottom-left. False for a missing entry or a texture index
// that names no texture. A crop size of 0 is repaired to 1 in the entry.
struct TexturePageEntry;
bool TexturePageEntry_Draw(TexturePageEntry* entry, float x, float y);
bool TexturePageEntry_DrawExt(TexturePageEntry* entry, uint32_t colour, float xOrigin, float yOrigin, float x,
                              float y, float xScale, float yScale, float angle, float alpha);
bool TexturePageEntry_DrawPart(TexturePageEntry* entry, uint32_t colour, float left, float top, float width,
                               float height, float x, float y, float xScale, float yScale, float angle,
                               float alpha);
bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                  float left, float top, float width, float height, float x, float y,
                                  float xScale, float yScale, float angle, float alpha);
bool TexturePageEntry_DrawPos(TexturePageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2,
                              float x3, float y3, float x4, float y4, float alpha);
bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, bool tileX, bool tileY, uint32_t colour, float xOrigin,
                                float yOrigin, float x, float y, float xScale, float yScale, float alpha);
bool Texture_Draw(int index, float x, float y);
bool Texture_DrawExt(int index, uint32_t colour, float xOrigin, float yOrigin, float x, float y, float xScale,
                     float yScale, float angle, float alpha);
bool Texture_DrawPart(int index, uint32_t colour, float left, float top, float width, float height, float x,
                      float y, float xScale, float yScale, float angle, float alpha);
bool Texture_DrawGeneral(int index, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                         float width, float height, float x, float y, float xScale, float yScale, float angle,
                         float alpha);
bool Texture_DrawTiled(int index, bool tileX, bool tileY, uint32_t colour, float xOrigin, float yOrigin, float x,
                       float y, float xScale, float yScale, float viewLeft, float viewTop, float viewWidth,
                       float viewHeight, float alpha);

// --- Settings the builtins above keep and the back end reads.
// The texture debug level ("texture_debug_messages"); while it is not 0 the
// upload and release of a texture are reported with its group.
extern int32_t Texture_DebugLevel;
// The "surface_depth_disable" setting: while off, surfaces get depth and
// stencil buffers.
extern bool Surface_DepthDisabled;
// The legacy 3D light table the light builtins keep; a user shader receives
// it when it is selected.
struct LegacyLightTable {
    float direction[8][4];
    float posRange[8][4];
    float colour[8][4];  // 0-1
    float enabled[8];    // weight: 1 or 0
    uint8_t ambient[4];  // packed colour, in memory order
    bool lighting;
};
extern LegacyLightTable LegacyLights;

struct RValue;
struct CSurface;
struct _XDisplay;
// What the graphics back end asks of the subsystems above: group logs, surfaces, overlay, window, camera, dialogs.
struct GfxHost {
    // The texture's group line when a texture is uploaded or released (assets).
    Service<void(int32_t textureIndex, int32_t width, int32_t height)> TextureGroup_LogUnpack{
        "GfxHost.TextureGroup_LogUnpack"};
    Service<void(int32_t textureIndex, int32_t width, int32_t height)> TextureGroup_LogFlush{
        "GfxHost.TextureGroup_LogFlush"};
    // A texture argument of a builtin (args[index]): the texture-table index it
    // names, -1 for none. *valid is false when it names nothing usable; a number
    // is never taken as an address (draw).
    Service<int32_t(const RValue* args, int index, bool* valid)> Graphics_ResolveTextureArgument{
        "GfxHost.Graphics_ResolveTextureArgument"};
    // The surface table (draw): a surface record by id (null when none), and
    // freeing every surface when the device resets or goes.
    Service<CSurface*(int32_t id)> Surface_Get{"GfxHost.Surface_Get"};
    Service<void()> Surface_FreeAll{"GfxHost.Surface_FreeAll"};
    // The debug overlay (draw): its start values (bar scale, markers, font
    // texture, line height), its frame bracket, and the timing bars.
    Service<void()> DebugOverlay_Init{"GfxHost.DebugOverlay_Init"};
    Service<void()> DebugOverlay_BeginFrame{"GfxHost.DebugOverlay_BeginFrame"};
    Service<void()> DebugOverlay_Draw{"GfxHost.DebugOverlay_Draw"};
    Service<void(uint32_t colour, const char* name)> DebugTiming_Push{"GfxHost.DebugTiming_Push"};
    Service<void()> DebugTiming_Pop{"GfxHost.DebugTiming_Pop"};
    // The window state (draw): stores a copy of the caption and passes it to
    // Window_SetCaption; Window_SetPosition, then Window_SetSize, then marks the
    // window state changed.
    Service<void(const char* text, bool force)> GR_Window_SetCaption{"GfxHost.GR_Window_SetCaption"};
    Service<void(int x, int y, int width, int height)> GR_Window_SetRectangle{"GfxHost.GR_Window_SetRectangle"};
    // True when no camera is active or the active one is a plain axis-aligned
    // orthographic view (tiled drawing of new-format games consults it; rooms).
    Service<bool()> Camera_ActiveIs2D{"GfxHost.Camera_ActiveIs2D"};
    // Prepares the dialog window's text drawing: size hints fixed at
    // width x height and the dialog font loaded (dialogs off without one;
    // platform).
    Service<void(_XDisplay* display, unsigned long window, int width, int height)> DebugDialog_Init{
        "GfxHost.DebugDialog_Init"};
};
extern GfxHost Gfx_Host;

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
// The frame buffer's rectangle as a new 32-bit image the caller owns: x and
// y are raised to 0 and the size is cut to the view; null when nothing is
// left or nothing can be read.
class TBitmap;
TBitmap* Graphics_ScreenToBitmap(int x, int y, int width, int height);

// --- The drawing depth of the legacy 3D state: the z of every 2D vertex
// drawn after it (the room's layer drawing sets it per layer).
void Graphics_SetDepth(float depth);
float Graphics_GetDepth();

// The index of the shader of that name, -1 when there is none.
int Shader_FindByName(const char* name);

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Gfx_InstallServices();

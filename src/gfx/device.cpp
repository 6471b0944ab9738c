/*
 * Holds the renderer's OpenGL device state and the operations on it: start-up and release, frame
 * brackets, viewport and view, clears, pixel transfers and the current draw colour.
 * Graphics_InitDevice brings GL up, resets the texture table and render states, then sets the
 * viewport, the view and a white texture. Viewport changes, clears and pixel transfers through GL
 * flush the vertex batch first, because queued vertices belong to the state they were queued
 * under. Graphics_ApplyViewport records what it applied, and Graphics_ClearTarget compares that
 * record with the target size. Graphics_SetViewArea derives the matrices and integer bounds, then
 * marks the world box stale for Graphics_UpdateWorldBounds. Colours keep red in the lowest byte
 * and alpha in the highest.
 */
#include "gfx/device.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/image_decoders.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shader_resources.h"
#include "gfx/shaders.h"
#include "gfx/test_capture.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"
#include "runtime/runtime.h"

GraphicsDevice g_GraphicsDevice = [] {
    GraphicsDevice d = {};
    d.screenWidth = 640;
    d.screenHeight = 480;
    // A size of -1 matches no surface, so Graphics_Clear cannot take its surface branch before a
    // viewport has been set.
    d.viewportX = d.viewportY = d.viewportW = d.viewportH = -1;
    d.zNear = 1.0f;
    d.zFar = 32000.0f;
    d.whiteTextureIndex = -1;
    // Graphics_ProbeCaps sets capability flags but never clears them, so a flag that starts true
    // stays true whatever the driver reports.
    d.vbo = d.npot = d.depth24 = d.packedDepthStencil = d.lodControl = d.lodBias = true;
    d.maxAnisotropy = 1;
    d.maxTextureSize = 2048;
    d.glMajor = 1;
    d.glMinor = 0;
    std::strcpy(d.glslVersion, "0");
    return d;
}();

// When set, Graphics_ClearTarget draws a coloured quad instead of calling the GL clear.
bool Graphics_ClearByDrawing = false;

// Read by the clears; the surface builtins set it.
int32_t Surface_CurrentTarget = -1;
// "shader_enable_corner_id": vertex colours carry the corner number in the
// lowest bits of red and blue (read by the quad colours and text drawing).
bool CornerIdMode = false;

namespace {

// The top byte of g_drawColour always equals g_drawAlpha; both setters keep the pair in step, and
// the starting values agree (0xFF and 255).
uint32_t g_drawColour = 0xFF000000u;
uint32_t g_drawAlpha = 255;
uint32_t g_windowColour = 0xFFFFFFFFu;

// Quad colours: the white pair is cached per alpha because nearly every
// sprite is drawn in white.
float g_cachedWhiteAlpha = 1.0f;
uint32_t g_whitePlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
// Equals what FillCorners gives for opaque white, so both arrays match the starting
// g_cachedWhiteAlpha of 1.0 and need no fill before first use.
uint32_t g_whiteCorner[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
uint32_t g_quad[4];

// Clears the lowest bit of red and blue, then writes the corner number 0 to 3 into them: red's bit
// is the low one, blue's the high one. The masked bits are zero, so the additions cannot carry
// into the next channel. Opaque white gives 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF, a
// change of at most one step per channel.
void FillCorners(uint32_t* out, uint32_t colour) {
    uint32_t d = colour & 0xFFFEFFFEu;
    out[0] = d;
    out[1] = d + 1;
    out[2] = d + 0x10000;
    out[3] = d | 0x10001u;
}

// Rounds towards zero, not down: -1.5 becomes -1. The bounds code below relies on this together
// with its padding.
int32_t Trunc(float v) { return int32_t(v); }

bool Contains(const char* text, const char* what) { return text != nullptr && std::strstr(text, what) != nullptr; }

const char* GLText(GLenum name) {
    const GLubyte* s = zvgl.GetString(name);
    return reinterpret_cast<const char*>(s);
}

// Reads "major.minor" at the start of a desktop version string.
bool ParseDesktopVersion(const char* text, int* major, int* minor) {
    if (text == nullptr) return false;
    int a = 0, b = 0;
    // Both numbers must be present. The outputs are written only on success, so on failure
    // Graphics_ProbeCaps keeps the version it already had.
    if (std::sscanf(text, "%d.%d", &a, &b) != 2) return false;
    *major = a;
    *minor = b;
    return true;
}

// Clears by drawing one quad over the current viewport. Matrices, shader and render states are all
// replaced for the draw, so each is saved first and put back at the end; a state added here needs
// the same treatment or it leaks into the caller's drawing.
void ClearByDrawing(uint32_t colour, uint32_t flags, float depth) {
    Matrix44 world, view, projection;
    Graphics_GetMatrix(MATRIX_WORLD, &world);
    Graphics_GetMatrix(MATRIX_VIEW, &view);
    Graphics_GetMatrix(MATRIX_PROJECTION, &projection);
    int shader = Shader_GetCurrentIndex();
    RenderState_Push();
    Shader_Request(-1);
    RenderState_Set(RS_ZENABLE, 0);
    RenderState_Set(RS_ALPHABLENDENABLE, 0);
    RenderState_Set(RS_ALPHATESTENABLE, 0);
    RenderState_Set(RS_LIGHTING, 0);
    RenderState_Set(RS_CULLMODE, 0);
    // Bit 1 of the flags selects colour. Without it the quad is still drawn, but with all four
    // channels masked off.
    RenderState_Set(RS_COLORWRITEENABLE, (flags & 1) ? 15 : 0);
    RenderState_Set(RS_ZWRITEENABLE, (flags & 2) ? 1 : 0);
    Matrix44 identity;
    Matrix_Identity(&identity);
    // With identity matrices the corner positions are already clip coordinates, so -1 to 1 spans
    // the viewport whatever view is set.
    Graphics_SetMatrices(&identity, &identity, &identity);
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    // The stride of 16 bytes is the size of Vertex: three floats and a packed colour. The two have
    // to change together.
    Vertex* v = static_cast<Vertex*>(Graphics_AllocVerts(5, nullptr, 16, 4));
    if (v != nullptr) {
        const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
        for (int i = 0; i < 4; ++i) v[i] = Vertex{corners[i][0], corners[i][1], depth, colour};
    }
    // The quad has to leave the batch here, while the clear's states and matrices are still in
    // force; after the pop it would be drawn with the caller's.
    Graphics_FlushBatch();
    RenderState_Pop();
    Graphics_SetMatrices(&world, &view, &projection);
    Shader_Request(shader);
}

}  // namespace

// --- Lifecycle

bool Graphics_InitDevice(void* window, int width, int height, uint32_t infoFlags) {
    // Brings the device up in a fixed order: GL and its screen first, then the texture table and
    // render states, then the first clear, which already goes through those render states. Returns
    // false when the colour depth is unsuitable or GL set-up fails.
    TestCapture_Init();
    GraphicsDevice& d = g_GraphicsDevice;
    if (width > Display_GetWidth()) width = Display_GetWidth();
    if (height > Display_GetHeight()) height = Display_GetHeight();
    d.screenWidth = width;
    d.screenHeight = height;
    int depth = Display_GetColourDepth();
    if (depth != 16 && depth != 32) {
        ShowMessage("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in "
                    "your display properties and run again.");
        return false;
    }
    RenderTarget_Reset();
    if (!Graphics_InitGL(window, width, height, infoFlags)) return false;
    Matrix44 identity;
    Matrix_Identity(&identity);
    Graphics_SetMatrix(MATRIX_WORLD, &identity);
    Texture_ClearTable();
    RenderState_Init();
    RenderState_ResetDefaults();
    Graphics_ClearTarget(0, 0, 7, 1.0f);
    if (d.glReady) {
        Graphics_FlushBatch();
        // The viewport and the view below take g_DeviceWidth and g_DeviceHeight, not the clamped
        // size that was asked for.
        d.viewportX = 0;
        d.viewportY = 0;
        d.viewportW = g_DeviceWidth;
        d.viewportH = g_DeviceHeight;
        Graphics_ApplyViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    }
    Graphics_SetViewArea(0.0f, 0.0f, float(g_DeviceWidth), float(g_DeviceHeight), 0.0f);
    Gfx_Host.DebugOverlay_Init();
    // The table was just cleared, so an index kept from an earlier pass names nothing.
    if (!Texture_Exists(d.whiteTextureIndex)) {
        const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        // One opaque white texel. Its GL texture pointer is kept beside the index and has to be
        // renewed or dropped with it, as Graphics_ReleaseDevice does.
        d.whiteTextureIndex = Texture_CreateFromPixels(1, 1, white, 4);
        d.whiteTexture = Texture_Exists(d.whiteTextureIndex) ? Texture_GetGL(d.whiteTextureIndex) : nullptr;
    }
    return true;
}

bool Graphics_Init(void* window, int width, int height, uint32_t optionFlags) {
    return Graphics_InitDevice(window, width, height, optionFlags);
}

// Sets the fixed GL state, probes the driver, creates the screen and then builds default textures
// and shaders. The window argument is not used. The probe runs before the screen is created, so
// its flags are already filled in by then.
bool Graphics_InitGL(void*, int width, int height, uint32_t infoFlags) {
    GraphicsDevice& d = g_GraphicsDevice;
    d.glReady = true;
    zvgl.DepthRange(0.0, 1.0);
    // Scissoring stays on as the normal state: Graphics_ApplyViewport keeps its rectangle equal to
    // the viewport, and a whole-target clear lifts it only briefly.
    zvgl.Enable(GL_SCISSOR_TEST);
    zvgl.Disable(GL_BLEND);
    zvgl.Disable(GL_CULL_FACE);
    zvgl.Disable(GL_STENCIL_TEST);
    zvgl.Disable(GL_DITHER);
    zvgl.DepthFunc(GL_LEQUAL);
    Graphics_ProbeCaps();
    if (!Graphics_CreateScreen(width, height)) return false;
    d.infoInterpolate = (infoFlags & 0x8) != 0;
    d.infoKeepAspect = (infoFlags & 0x10) != 0;
    Texture_RecreateDefault();
    Shader_CompilePending();
    Shader_CreateDefaults();
    Shaders_BuildAll();
    return true;
}

// Fills in version and capability fields from the driver's strings. A null string is tolerated
// throughout: it is logged as empty and Contains reports no match for it.
void Graphics_ProbeCaps() {
    GraphicsDevice& d = g_GraphicsDevice;
    const char* version = GLText(GL_VERSION);
    DebugConsole->Output("OpenGL: version string %s\n", version != nullptr ? version : "");
    const char* vendor = GLText(GL_VENDOR);
    DebugConsole->Output("OpenGL: vendor string %s\n", vendor != nullptr ? vendor : "");
    // Starts from the stored limit because GL leaves the variable untouched if the query fails.
    GLint maxSize = d.maxTextureSize;
    zvgl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    d.maxTextureSize = maxSize;

    const char* glsl = GLText(GL_SHADING_LANGUAGE_VERSION);
    if (glsl != nullptr) {
        // The copy is cut to the size of glslVersion, so a long driver string cannot overrun it.
        std::snprintf(d.glslVersion, sizeof d.glslVersion, "%s", glsl);
        DebugConsole->Output("OpenGL GLSL: version string %s\n", d.glslVersion);
    } else {
        DebugConsole->Output("Error finding GLSL version, using 0\n");
        std::strcpy(d.glslVersion, "0");
    }

    // The two ES versions are matched by text because their strings do not begin with a number.
    // Any other ES string leaves the stored version as it is.
    if (Contains(version, "OpenGL ES-CM 1.1")) {
        d.glMajor = 1;
        d.glMinor = 1;
    } else if (Contains(version, "OpenGL ES 2.0")) {
        d.glMajor = 2;
        d.glMinor = 0;
    } else if (!Contains(version, "OpenGL ES")) {
        // Desktop GL names its version first ("4.5 (Compatibility Profile) Mesa ...").
        ParseDesktopVersion(version, &d.glMajor, &d.glMinor);
    }
    // Version 1.1 is enough for vertex buffers and 2.0 for textures of any size. A string starting
    // with "4.5" therefore turns on both.
    if (d.glMajor > 1 || (d.glMajor == 1 && d.glMinor >= 1)) {
        d.vbo = true;
        DebugConsole->Output("OpenGL: VBOs supported\n");
        if (d.glMajor > 2 || (d.glMajor == 2 && d.glMinor >= 0)) {
            d.npot = true;
            DebugConsole->Output("OpenGL: Non-power-of-two textures supported\n");
        }
    }

    const char* ext = GLText(GL_EXTENSIONS);
    DebugConsole->Output("Extensions:\n%s\n", ext != nullptr ? ext : "");
    if (Contains(ext, "GL_OES_depth24")) {
        d.depth24 = true;
        DebugConsole->Output("OpenGL: 24bit depth supported\n");
    }
    if (Contains(ext, "GL_OES_packed_depth_stencil")) {
        d.packedDepthStencil = true;
        DebugConsole->Output("OpenGL: packed 24bit depth/8bit stencil supported\n");
    }
    if (Contains(ext, "GL_OES_stencil8")) {
        d.stencil8 = true;
        DebugConsole->Output("OpenGL: seperate 8bit stencil supported\n");
    }
    if (Contains(ext, "GL_EXT_texture_filter_anisotropic")) {
        // Drains errors left by earlier calls so that the check below sees only its own. The limit
        // of 64 keeps the loop finite if the driver keeps returning an error.
        for (int i = 0; i < 64 && zvgl.GetError() != GL_NO_ERROR; ++i) {
        }
        // The extension is tried, not just looked up: support is recorded only if setting the
        // parameter raises no error.
        zvgl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        if (zvgl.GetError() == GL_NO_ERROR) {
            d.anisotropic = true;
            GLfloat max = 1.0f;
            zvgl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max);
            d.maxAnisotropy = int32_t(max);
            DebugConsole->Output("Anisotropic filtering supported, max aniso %d\n", d.maxAnisotropy);
        }
    }
    if (Contains(ext, "GL_OES_texture_npot")) {
        d.npot = true;
        DebugConsole->Output("OpenGL: Non-power-of-two textures supported (through extension)\n");
    }
}

void Graphics_ResetDevice() {
    if (!g_GraphicsDevice.glReady) return;
    // Surfaces are freed before the device is reset, and the target is reset after it, so the
    // clear below lands on the window.
    Gfx_Host.Surface_FreeAll();
    GraphicsResetM();
    // Every surface is gone, so the window is the target again, at its new size.
    RenderTarget_Reset();
    Graphics_ClearTarget(0xFF000000u, 0, 7, 1.0f);
    // In the layer era the current render states are sent again and survive the reset; otherwise
    // they return to their defaults.
    if (Game_LayerEra) {
        RenderState_ApplyAll();
    } else {
        RenderState_ResetDefaults();
    }
}

void Graphics_ReleaseDevice() {
    GraphicsDevice& d = g_GraphicsDevice;
    Texture_Free(d.whiteTextureIndex);
    // The index goes back to -1 so that the next Graphics_InitDevice finds no texture and creates
    // a new white one.
    d.whiteTextureIndex = -1;
    d.whiteTexture = nullptr;
    Gfx_Host.Surface_FreeAll();
    VertexBuffer_ReleaseGLBuffers();
    // A later start-up pass initialises the device again.
    d.glReady = false;
    d.inFrame = false;
}

void Graphics_Shutdown() {
    Texture_FreeScreen();
    Shader_DeleteAllGL();
    Texture_FreeDefault();
    Texture_FlushAll();
    Shader_ResetDefaults();
    Shader_FreeTable();
}

// The runner core's shutdown steps: GL resources first, the device's own
// textures, surfaces and vertex buffers after the texture table is gone.
void Graphics_ReleaseResources() {
    VertexFormat_FreeAll();
    Graphics_Shutdown();
}

// Runs the whole device release, not only a texture: surfaces and vertex buffers go too, and
// glReady is cleared.
void Graphics_FreeDefaultTexture() { Graphics_ReleaseDevice(); }
void Graphics_ShutdownHook() {}
void Graphics_PreResetHook() {}

bool Graphics_ShadersSupported() { return true; }
bool Graphics_SwapAllowed() { return g_GraphicsDevice.swapAllowed; }

// --- Frame

bool Graphics_BeginScene() {
    GraphicsDevice& d = g_GraphicsDevice;
    if (!d.inFrame && d.glReady) {
        d.inFrame = true;
        Gfx_Host.DebugOverlay_BeginFrame();
        Texture_BindDefault();
    }
    return d.glReady;
}

bool Graphics_EndScene(bool timePresent) {
    GraphicsDevice& d = g_GraphicsDevice;
    if (d.inFrame) {
        // The overlay is drawn before the flush so that its vertices go out with this frame.
        Gfx_Host.DebugOverlay_Draw();
        if (d.glReady) {
            Graphics_FlushBatch();
            Graphics_ResetBatch();
            zvgl.ActiveTexture(GL_TEXTURE0);
            // g_ActiveStage mirrors GL's active texture unit, so it has to change together with
            // the call above.
            g_ActiveStage = 0;
            // Swapping is allowed only while New_Room is negative.
            d.swapAllowed = New_Room < 0;
            TestCapture_EndFrame();
        }
        d.inFrame = false;
    }
    if (timePresent) {
        // The buffer swap belongs to the process entry; presenting here is empty.
        int64_t start = Timing_Time();
        d.presentTime = Timing_Time() - start;
    }
    return d.glReady;
}

// --- Size, viewport and view

void Graphics_SetScreenSize(int width, int height) {
    GraphicsDevice& d = g_GraphicsDevice;
    if (width > Display_GetWidth()) width = Display_GetWidth();
    if (height > Display_GetHeight()) height = Display_GetHeight();
    if (width != d.screenWidth || height != d.screenHeight) {
        d.screenWidth = width;
        d.screenHeight = height;
        if (d.glReady) {
            Graphics_FlushBatch();
            d.viewportX = d.viewportY = 0;
            d.viewportW = width;
            d.viewportH = height;
            Graphics_ApplyViewport(0, 0, width, height);
        }
    }
    Graphics_SetViewArea(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void Graphics_GetScreenSize(int* width, int* height) {
    if (width != nullptr) *width = g_GraphicsDevice.screenWidth;
    if (height != nullptr) *height = g_GraphicsDevice.screenHeight;
}

// Stores the requested viewport and applies it. Vertices already queued were meant for the old
// rectangle, so they are flushed before it changes.
void Graphics_SetViewport(int x, int y, int width, int height) {
    GraphicsDevice& d = g_GraphicsDevice;
    if (!d.glReady) return;
    Graphics_FlushBatch();
    d.viewportX = x;
    d.viewportY = y;
    d.viewportW = width;
    d.viewportH = height;
    Graphics_ApplyViewport(x, y, width, height);
}

void Graphics_ApplyViewport(int x, int y, int width, int height) {
    GraphicsDevice& d = g_GraphicsDevice;
    // Recorded before the flip below, so Graphics_ClearTarget can compare these values in top-down
    // coordinates.
    d.appliedX = x;
    d.appliedY = y;
    d.appliedW = width;
    d.appliedH = height;
    // GL counts rows from the bottom of the window; surfaces are drawn flipped.
    if (g_TargetSign == 1) y = Window_GetHeight() - y - height;
    zvgl.Enable(GL_SCISSOR_TEST);
    zvgl.Viewport(x, y, width, height);
    zvgl.Scissor(x, y, width, height);
}

// Computes the integer box that encloses the view, for an angle in degrees. An angle this close to
// zero skips the trigonometry and takes the rectangle itself.
void Graphics_SetViewBounds(float x, float y, float w, float h, float angle) {
    GraphicsDevice& d = g_GraphicsDevice;
    if (std::fabs(angle) < 0.001f) {
        // The 0.999 widens the box before truncation so that partly covered pixels stay inside: x
        // 10.5 with w 100 gives 9.501 and 111.499, hence 9 to 111.
        d.viewLeft = Trunc(x - 0.999f);
        d.viewTop = Trunc(y - 0.999f);
        d.viewRight = Trunc(x + w + 0.999f);
        d.viewBottom = Trunc(y + h + 0.999f);
        return;
    }
    float a = angle * 0.017453292f;
    float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    // Width and height of the box around the rotated rectangle, centred on the same point. At 90
    // degrees a 640 by 480 view becomes 480 by 640, so with x and y at 0 it spans about 80 to 560
    // across and -80 to 560 down.
    float bw = s * h + c * w;
    float bh = c * h + s * w;
    d.viewLeft = Trunc((w - bw) * 0.5f + x);
    d.viewRight = Trunc((bw + w) * 0.5f + x);
    d.viewTop = Trunc((h - bh) * 0.5f + y);
    d.viewBottom = Trunc((bh + h) * 0.5f + y);
}

// Stores the view, then builds its bounds, look-at matrix and projection. The camera looks along z
// at the view's centre, and rotation comes from tilting the up vector: at angle 0 it is (0, 1, 0).
void Graphics_SetViewArea(float x, float y, float w, float h, float angle) {
    GraphicsDevice& d = g_GraphicsDevice;
    d.viewX = x;
    d.viewY = y;
    d.viewW = w;
    d.viewH = h;
    d.viewAngle = angle;
    Graphics_SetViewBounds(x, y, w, h, angle);
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    float a = angle * 0.017453292f;
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    const float target[3] = {cx, cy, 0.0f};
    float sign = float(g_TargetSign);
    Matrix44 view, projection;
    d.zNear = 1.0f;
    d.zFar = 32000.0f;
    if (D3D_Mode3D && g_RenderStateKeep.perspective) {
        // The eye stands w away from the plane z = 0, and the near window is 1 by h / w at
        // distance 1. At distance w that window has grown to w by h, so the plane fills the view
        // exactly as in the orthographic case.
        const float eye[3] = {cx, cy, -w};
        Matrix_BuildLookAt(&view, eye, target, up);
        d.orthographic = false;
        Matrix_BuildPerspective(&projection, 1.0f, sign * h / w, 1.0f, 32000.0f);
    } else {
        // With the eye 16000 in front and a range of 1 to 32000, depths from -15999 to 16000 are
        // visible, nearly even about z = 0.
        const float eye[3] = {cx, cy, -16000.0f};
        Matrix_BuildLookAt(&view, eye, target, up);
        d.orthographic = true;
        // The sign of the height decides which way is up. It is turned once for drawing outside 3D
        // mode and once more by g_TargetSign for the kind of target.
        float s = D3D_Mode3D ? 1.0f : -1.0f;
        Matrix_BuildOrtho(&projection, w, s * sign * h, 1.0f, 32000.0f);
    }
    Graphics_SetMatrix(MATRIX_VIEW, &view);
    Graphics_SetMatrix(MATRIX_PROJECTION, &projection);
    Graphics_MarkWorldDirty();
}

// Without this mark Graphics_UpdateWorldBounds returns early and keeps its old box, so a change to
// the world matrix or the view bounds needs it.
void Graphics_MarkWorldDirty() { g_GraphicsDevice.worldDirty = true; }

// Finds the box, in coordinates before the world matrix, that covers the view. The four view
// corners go through the inverse matrix and their extremes are kept. With a world matrix that only
// moves by 100 in x, a left edge of 0 becomes -100.
void Graphics_UpdateWorldBounds() {
    GraphicsDevice& d = g_GraphicsDevice;
    if (!d.worldDirty) return;
    float inv[16];
    Matrix_Invert(g_Matrices[MATRIX_WORLD].m, inv);
    const float corners[4][2] = {{float(d.viewLeft), float(d.viewBottom)},
                                 {float(d.viewRight), float(d.viewBottom)},
                                 {float(d.viewRight), float(d.viewTop)},
                                 {float(d.viewLeft), float(d.viewTop)}};
    for (int i = 0; i < 4; ++i) {
        float x = corners[i][0], y = corners[i][1];
        int32_t tx = Trunc(x * inv[0] + y * inv[4] + inv[12]);
        int32_t ty = Trunc(x * inv[1] + y * inv[5] + inv[13]);
        // The first corner seeds all four edges, so nothing of the previous box survives.
        if (i == 0 || tx < d.worldLeft) d.worldLeft = tx;
        if (i == 0 || tx > d.worldRight) d.worldRight = tx;
        if (i == 0 || ty < d.worldTop) d.worldTop = ty;
        if (i == 0 || ty > d.worldBottom) d.worldBottom = ty;
    }
    d.worldDirty = false;
}

// --- Clearing

void Graphics_ClearTarget(uint32_t colour, uint32_t stencil, uint32_t flags, float depth) {
    GraphicsDevice& d = g_GraphicsDevice;
    if (flags == 0 || !d.glReady) return;
    Graphics_FlushBatch();
    if (Graphics_ClearByDrawing) {
        ClearByDrawing(colour, flags, depth);
        return;
    }
    RenderState_Push();
    // A GL clear obeys the colour, depth and stencil write masks, so they are opened here. Without
    // this, a caller that had turned off depth writes would keep its old depth values.
    RenderState_Set(RS_COLORWRITEENABLE, 15);
    RenderState_Set(RS_ALPHABLENDENABLE, 0);
    RenderState_Set(RS_STENCILWRITEMASK, 0xFFFFFFFFu);
    RenderState_Set(RS_ZWRITEENABLE, 1);
    RenderState_Set(RS_STENCILENABLE, 1);
    GLbitfield mask = 0;
    if (flags & 1) {
        zvgl.ClearColor(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                        float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & 2) {
        zvgl.ClearDepth(1.0);
        zvgl.ClearStencil(GLint(stencil));
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    // The states above are only recorded until this call, so it has to come before the clear.
    RenderState_ApplyDirty();
    Gfx_Host.DebugTiming_Push(0xFF808080u, "Clear");
    int tw = RenderTarget_GetWidth(), th = RenderTarget_GetHeight();
    // Either orientation of the target counts as whole. A smaller viewport keeps the scissor on,
    // because a GL clear is limited by the scissor and not by the viewport.
    bool whole = d.appliedX == 0 && d.appliedY == 0 && (d.appliedW == tw || d.appliedW == th) &&
                 (d.appliedH == th || d.appliedH == tw);
    if (whole) {
        zvgl.Disable(GL_SCISSOR_TEST);
        zvgl.Clear(mask);
        zvgl.Enable(GL_SCISSOR_TEST);
    } else {
        zvgl.Clear(mask);
    }
    Gfx_Host.DebugTiming_Pop();
    RenderState_Pop();
}

void Graphics_Clear(uint32_t colour) {
    GraphicsDevice& d = g_GraphicsDevice;
    Graphics_FlushBatch();
    CSurface* s = Surface_CurrentTarget >= 0 ? Gfx_Host.Surface_Get(Surface_CurrentTarget) : nullptr;
    // The wider clear applies only when the viewport covers the complete surface; a partial
    // viewport must not clear outside itself.
    if (s != nullptr && d.viewportX == 0 && d.viewportY == 0 && d.viewportW == s->width && d.viewportH == s->height) {
        GLTexture* t = Texture_GetGL(s->texture);
        if (t != nullptr && (t->width != s->width || t->height != s->height)) {
            // A surface inside a larger texture: clear one texel beyond it so
            // that filtering at its edges reads the clear colour.
            int keptX = d.viewportX, keptY = d.viewportY, keptW = d.viewportW, keptH = d.viewportH;
            // A 100 by 50 surface in a 128 by 64 texture clears 101 by 51. Where the texture has
            // no spare texel on an axis, its own size is the limit.
            int w = t->width < s->width + 1 ? t->width : s->width + 1;
            int h = t->height < s->height + 1 ? t->height : s->height + 1;
            Graphics_SetViewport(0, 0, w, h);
            Graphics_ClearTarget(colour, 0, 7, 1.0f);
            Graphics_SetViewport(keptX, keptY, keptW, keptH);
            return;
        }
    }
    Graphics_ClearTarget(colour, 0, 7, 1.0f);
}

void Graphics_ClearAlpha(uint32_t colour, float alpha) {
    Graphics_Clear((colour & 0xFFFFFFu) | Graphics_AlphaToByte(alpha) << 24);
}

// --- Pixels

uint8_t* Graphics_ReadScreenPixels(int x, int y, int* width, int* height) {
    if (!g_GraphicsDevice.glReady || width == nullptr || height == nullptr) return nullptr;
    Graphics_FlushBatch();
    int w = *width, h = *height;
    // Only what lies inside the window can be read.
    if (x >= 0 && x + w > g_DeviceWidth) w = g_DeviceWidth - x;
    if (y >= 0 && y + h > g_DeviceHeight) h = g_DeviceHeight - y;
    if (w <= 0 || h <= 0) return nullptr;
    *width = w;
    *height = h;
    size_t row = size_t(w) * 4;
    uint8_t* temp = static_cast<uint8_t*>(ZV_ALLOC(row * h, false));
    zvgl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    zvgl.ReadPixels(x, Window_GetHeight() - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, temp);
    uint8_t* out = static_cast<uint8_t*>(ZV_ALLOC(row * h, false));
    // GL delivers the bottom row first, so the rows are copied in reverse order.
    for (int i = 0; i < h; ++i) std::memcpy(out + row * i, temp + row * (h - 1 - i), row);
    ZV_FREE(temp);
    return out;
}

// Reads one pixel with red in the lowest byte. A failed read returns 0, the same value as
// transparent black.
uint32_t Graphics_GetPixel(int x, int y) {
    int w = 1, h = 1;
    uint8_t* p = Graphics_ReadScreenPixels(x, y, &w, &h);
    if (p == nullptr) return 0;
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    ZV_FREE(p);
    return v;
}

// Returns a new RGBA block, or null. A texture without a framebuffer is read from its kept pixels
// when it has no GL texture or the global scale is not 1. Otherwise, or if no kept pixels are
// available, GL is read.
uint8_t* Texture_ReadPixels(GLTexture* t, int x, int y, int w, int h) {
    if (t == nullptr || w <= 0 || h <= 0) return nullptr;
    bool fromKept = t->framebuffer == GL_NONE_NAME && (t->glTexture == GL_NONE_NAME || g_TextureGlobalScale != 1);
    if (fromKept) {
        // The kept pixels: the block, or the image data decoded now (a page
        // of the game data that was never drawn).
        bool decoderOwned = false;
        const uint8_t* pixels = Texture_GetPixels(t, &decoderOwned);
        if (pixels != nullptr) {
            uint8_t* out = nullptr;
            // The rectangle has to lie inside the kept pixels.
            if (x >= 0 && y >= 0 && int64_t(x) + w <= t->width && int64_t(y) + h <= t->height) {
                out = static_cast<uint8_t*>(ZV_ALLOC(size_t(w) * h * 4, false));
                for (int r = 0; out && r < h; ++r) {
                    std::memcpy(out + size_t(r) * w * 4, pixels + (size_t(y + r) * t->width + x) * 4, size_t(w) * 4);
                }
            }
            // Freed only after the copy, since the source pixels belong to the decoder, and also
            // when the rectangle was refused.
            if (decoderOwned) PNG_FreeDecoder();
            return out;
        }
    }
    if (t->glTexture == GL_NONE_NAME) return nullptr;
    Graphics_FlushBatch();
    zvgl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    zvgl.Flush();
    GLuint fb = 0;
    zvgl.GenFramebuffers(1, &fb);
    zvgl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    zvgl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->glTexture, 0);
    zvgl.Flush();
    uint8_t* out = static_cast<uint8_t*>(ZV_ALLOC(size_t(w) * h * 4, false));
    zvgl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    zvgl.DeleteFramebuffers(1, &fb);
    // Deleting a bound framebuffer leaves GL on framebuffer 0, so the current target has to be
    // bound again.
    Graphics_BindFramebuffer(g_CurrentFramebuffer);
    return out;
}

// Reads through the surface's own framebuffer and then returns to the current one. Rows come back
// in GL's order, without the reversal the screen read needs.
uint8_t* Surface_ReadPixels(GLTexture* t, int x, int y, int w, int h) {
    if (t == nullptr || w <= 0 || h <= 0 || t->framebuffer == GL_NONE_NAME) return nullptr;
    Graphics_FlushBatch();
    zvgl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    Graphics_BindFramebuffer(t->framebuffer);
    uint8_t* out = static_cast<uint8_t*>(ZV_ALLOC(size_t(w) * h * 4, false));
    zvgl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    Graphics_BindFramebuffer(g_CurrentFramebuffer);
    return out;
}

// Uploads an RGBA rectangle, clipped to the texture. The flush comes first so that queued draws
// still use the old contents.
void Texture_WriteSubImage(const uint8_t* pixels, GLTexture* t, int x, int y, int w, int h) {
    if (t == nullptr || pixels == nullptr) return;
    Graphics_FlushBatch();
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // With x -2 and w 10, x0 is 0 and cw is 8: the two columns left of the texture are dropped
    // here and skipped in the source below.
    int cw = w - (x0 - x), ch = h - (y0 - y);
    if (x0 + cw > t->width) cw = t->width - x0;
    if (y0 + ch > t->height) ch = t->height - y0;
    if (cw <= 0 || ch <= 0 || t->glTexture == GL_NONE_NAME) return;
    zvgl.BindTexture(GL_TEXTURE_2D, t->glTexture);
    // The bind above went straight to GL, so the stage has to be marked for the tracked binding to
    // be set again.
    Graphics_MarkStageDirty();
    if (cw == w && ch == h) {
        zvgl.TexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    // A clipped source still has rows w pixels long, not cw, so it is sent one row at a time from
    // the matching offset.
    for (int row = 0; row < ch; ++row) {
        const uint8_t* src = pixels + (size_t(x0 - x) + size_t(row + y0 - y) * w) * 4;
        zvgl.TexSubImage2D(GL_TEXTURE_2D, 0, x0, y0 + row, cw, 1, GL_RGBA, GL_UNSIGNED_BYTE, src);
    }
}

// --- Draw colour and packing

uint32_t Graphics_MakeColour(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

// Ignores the top byte of the argument; the current draw alpha is put there instead.
void Graphics_SetDrawColour(uint32_t colour) { g_drawColour = (colour & 0xFFFFFFu) | g_drawAlpha << 24; }

void Graphics_SetDrawAlpha(float alpha) {
    g_drawAlpha = Graphics_AlphaToByte(alpha);
    g_drawColour = (g_drawColour & 0xFFFFFFu) | g_drawAlpha << 24;
}

uint32_t Graphics_GetDrawColour() { return g_drawColour; }
float Graphics_GetDrawAlpha() { return float(g_drawAlpha) / 255.0f; }

// Clamps to 0 to 1 and truncates: 0.5 gives 127, which Graphics_GetDrawAlpha then reports as about
// 0.498.
uint32_t Graphics_AlphaToByte(float alpha) {
    if (alpha < 0.0f) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    return uint32_t(alpha * 255.0f);
}

uint32_t Graphics_ColourWithAlpha(uint32_t colour, uint32_t alphaByte) {
    return (colour & 0xFFFFFFu) | alphaByte << 24;
}

// Blends red, green and blue from c1 at t = 0 to c2 at t = 1, rounding to nearest: 0 and 255 at
// 0.5 give 128. The top byte of the result is 0. Channels are masked, not clamped, so t should
// stay within 0 to 1.
uint32_t Graphics_MergeColour(uint32_t c1, uint32_t c2, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        float a = float((c1 >> shift) & 0xFF), b = float((c2 >> shift) & 0xFF);
        long v = std::lround(b * t + a * (1.0f - t));
        out |= uint32_t(v & 0xFF) << shift;
    }
    return out;
}

// Returns four corner colours in a shared array. The caller does not own it, and a later call may
// overwrite it, so the values must be used or copied before then.
const uint32_t* Graphics_QuadColours(uint32_t colour, float alpha) {
    int a = int(alpha * 255.0f);
    if (a < 0) a = 0;
    if (a > 255) a = 255;
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // The tolerance is far below one alpha step of 1/255. Plain and corner versions are
        // refreshed together, so switching CornerIdMode between calls never returns a stale one.
        if (std::fabs(alpha - g_cachedWhiteAlpha) > 0.0001f) {
            uint32_t c = 0xFFFFFFu | uint32_t(a) << 24;
            for (uint32_t& v : g_whitePlain) v = c;
            FillCorners(g_whiteCorner, c);
            g_cachedWhiteAlpha = alpha;
        }
        return CornerIdMode ? g_whiteCorner : g_whitePlain;
    }
    uint32_t c = (colour & 0xFFFFFFu) | uint32_t(a) << 24;
    if (CornerIdMode) {
        FillCorners(g_quad, c);
    } else {
        for (uint32_t& v : g_quad) v = c;
    }
    return g_quad;
}

// --- Display queries of this platform

int Display_GetFrequency() { return 60; }
// Fixed at 32, so the depth test in Graphics_InitDevice passes.
int Display_GetColourDepth() { return 32; }
// These calls accept any mode and report success without changing anything.
bool Display_TestMode(int, int, int, int) { return true; }
bool Graphics_SetDisplayMode(int, int, int, int) { return true; }
bool Display_SetSize(int, int) { return true; }
bool Display_SetFrequency(int) { return true; }
bool Display_SetColourDepth(int) { return true; }
void Graphics_BeforeModalDialog() {}
void Graphics_ResizeHook() {}

// The alpha byte is forced to 255, so the stored window colour is always opaque.
void Window_SetColour(uint32_t colour) { g_windowColour = colour | 0xFF000000u; }

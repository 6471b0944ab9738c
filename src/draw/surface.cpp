// The surface table, the render-target slots and the target stack.
#include "draw/surface.h"

#include <algorithm>
#include <cstring>

#include "foundation/console.h"
#include "foundation/hash_map.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "objects/objects.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/runtime_error.h"
#include "script/script.h"

// The resource counts read it. (Surface_CurrentTarget and Surface_DepthDisabled
// live in the graphics back end, which reads them.)
int32_t Surface_Count = 0;

namespace {

// Built on first use rather than at static initialisation, so the memory
// manager is up whatever the order of initialisers.
CChainedHash<CSurface>& Table() {
    // The table is never deleted, so code that runs late at exit can still look surfaces up.
    static CChainedHash<CSurface>* table = new CChainedHash<CSurface>(128);
    return *table;
}

// Never reset: an id is never handed out twice in one run.
int32_t g_idCounter = 0;
// Slots 1-3; slot 0 is Surface_CurrentTarget.
int32_t g_extraTargets[SURFACE_TARGET_SLOTS] = {-1, -1, -1, -1};
// Each entry holds the state from before a set of slot 0, and g_depth counts the entries in use,
// so the top one is at g_depth - 1.
SurfaceStackEntry g_stack[SURFACE_STACK_SIZE];
int g_depth = 0;

// The slot must already be in range; the public functions check it first.
int32_t Target(int slot) { return slot == 0 ? Surface_CurrentTarget : g_extraTargets[slot]; }
void SetTargetSlot(int slot, int32_t id) {
    if (slot == 0) {
        Surface_CurrentTarget = id;
    } else {
        g_extraTargets[slot] = id;
    }
}

// An empty slot holds -1, so asking for id -1 answers true while any slot is empty.
bool IsCurrentTarget(int32_t id) {
    for (int s = 0; s < SURFACE_TARGET_SLOTS; ++s) {
        if (Target(s) == id) return true;
    }
    return false;
}

bool IsApplicationSurface(int32_t id) { return id == Room_ApplicationSurface(); }

// Frees the record but not its texture, which the caller has to free beforehand. An unknown id
// does nothing.
void RemoveEntry(int32_t id) {
    CChainedHash<CSurface>::Node* node = Table().FindNode(id);
    if (node == nullptr) return;
    ZV_FREE(node->value);
    Table().Delete(id);
    Surface_Count = Table().Count();
}

// A render-target texture can be made only on a running device and within
// the sizes GL takes.
bool SizeUsable(int32_t width, int32_t height) {
    const GraphicsDevice& d = g_GraphicsDevice;
    if (!d.glReady || width < 1 || height < 1) return false;
    // A maximum of zero sets no limit.
    if (d.maxTextureSize > 0 && (width > d.maxTextureSize || height > d.maxTextureSize)) return false;
    return true;
}

// A negative id makes a new record; any other id gives an existing record a new texture. The old
// texture is not freed here, so Surface_FreeTexture has to come first, as in Surface_Resize. On
// failure the record is removed even if it existed before, and the id stops being valid.
int32_t CreateSurface(int32_t width, int32_t height, int32_t id, int32_t kind) {
    const bool usable = SizeUsable(width, height);
    CSurface* record;
    if (id < 0) {
        // A new id only when a texture can be made: nothing is allocated for
        // a size that cannot be.
        if (!usable) return -1;
        // Ids already taken are stepped over. With the counter at 5 and ids 5 and 6 in use, the
        // new surface gets 7 and the counter moves to 8.
        int32_t n = g_idCounter;
        while (Table().Find(n) != nullptr) ++n;
        g_idCounter = n + 1;
        record = static_cast<CSurface*>(ZV_ALLOC(sizeof(CSurface), true));
        if (record == nullptr) return -1;
        record->id = n;
        record->texture = -1;
        if (!Table().Insert(n, record)) {
            ZV_FREE(record);
            return -1;
        }
        Surface_Count = Table().Count();
        id = n;
    } else {
        record = Table().Find(id);
        if (record == nullptr) return -1;
    }
    // An unusable size gets this far only for an existing id. It then takes the failure branch
    // below, which removes the record.
    int texture = usable ? Texture_CreateSized(width, height, true, kind) : -1;
    GLTexture* gl = texture >= 0 ? Texture_GetGL(texture) : nullptr;
    // A surface needs both a texture and a framebuffer; with only one of them the texture is given
    // back.
    if (gl == nullptr || gl->glTexture == GL_NONE_NAME || gl->framebuffer == GL_NONE_NAME) {
        if (texture >= 0) Texture_Free(texture);
        if (IsApplicationSurface(id)) Room_SetApplicationSurfaceSize(1, 1);
        RemoveEntry(id);
        return -1;
    }
    record->texture = texture;
    record->width = width;
    record->height = height;
    if (IsApplicationSurface(id)) Room_SetApplicationSurfaceSize(width, height);
    return id;
}

}  // namespace

// --- The table

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) { return CreateSurface(width, height, id, 0); }

int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t kind) {
    return CreateSurface(width, height, id, kind);
}

// The pointer is into a record owned by the table and is valid only until the surface is freed.
CSurface* Surface_Get(int32_t id) { return Table().Find(id); }

bool Surface_Exists(int32_t id) { return Table().Find(id) != nullptr; }

// The rooms keep the application surface's size, so for that id the answer comes from them and not
// from the record. Other ids answer -1 when there is no such surface.
int32_t Surface_GetWidth(int32_t id) {
    if (IsApplicationSurface(id)) {
        int32_t w = -1, h = -1;
        Room_GetApplicationSurfaceSize(&w, &h);
        return w;
    }
    const CSurface* s = Table().Find(id);
    return s != nullptr ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
    if (IsApplicationSurface(id)) {
        int32_t w = -1, h = -1;
        Room_GetApplicationSurfaceSize(&w, &h);
        return h;
    }
    const CSurface* s = Table().Find(id);
    return s != nullptr ? s->height : -1;
}

// Answers -1 both for an unknown id and for a record whose texture has been freed.
int32_t Surface_GetTexture(int32_t id) {
    const CSurface* s = Table().Find(id);
    return s != nullptr ? s->texture : -1;
}

// Frees the texture but keeps the record, so that Surface_Create can put a new one under the same
// id. Answers false for an unknown id.
bool Surface_FreeTexture(int32_t id) {
    // Draws still waiting in the batch may use this texture, so they go out before it is freed.
    Graphics_FlushBatch();
    CSurface* s = Table().Find(id);
    if (s == nullptr) return false;
    // The target is taken down while its texture still exists.
    if (IsCurrentTarget(id)) Surface_ResetTarget();
    Texture_Free(s->texture);
    s->texture = -1;
    s->width = 0;
    s->height = 0;
    if (IsApplicationSurface(id)) Room_SetApplicationSurfaceSize(1, 1);
    return true;
}

// Unlike Surface_FreeTexture, this leaves the old texture number and size in the record it
// answers. That number no longer names a live texture.
CSurface* Surface_ReleaseTexture(int32_t id) {
    CSurface* s = Table().Find(id);
    if (s == nullptr) return nullptr;
    if (IsCurrentTarget(id)) Surface_ResetTarget();
    Texture_Free(s->texture);
    return s;
}

void Surface_Free(int32_t id, bool allowApplicationSurface) {
    // The application surface is left alone unless the caller explicitly allows freeing it.
    if (IsApplicationSurface(id) && !allowApplicationSurface) return;
    Graphics_FlushBatch();
    CSurface* s = Table().Find(id);
    if (s != nullptr) {
        if (IsCurrentTarget(id)) Surface_ResetTarget();
        Texture_Free(s->texture);
    }
    RemoveEntry(id);
}

// Looks at the saved entries as well as the current slots, because a later reset makes a saved
// target current again.
bool Surface_IsOnStack(int32_t id) {
    if (IsCurrentTarget(id)) return true;
    for (int i = 0; i < g_depth; ++i) {
        for (int s = 0; s < SURFACE_TARGET_SLOTS; ++s) {
            if (g_stack[i].targets[s] == id) return true;
        }
    }
    return false;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    if (Surface_IsOnStack(id)) {
        ZVError("Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
                "surface stack.");
        return false;
    }
    // Keeps the id and replaces only the texture; the contents are not carried over. If the new
    // one cannot be made, for example for a width of 0, CreateSurface removes the surface
    // altogether.
    return Surface_FreeTexture(id) && Surface_Create(width, height, id) >= 0;
}

void Surface_FreeAll() {
    CChainedHash<CSurface>& table = Table();
    // Textures go in this first walk and records in the loop below, so the table does not change
    // while it is being walked.
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        CSurface* s = node->value;
        if (s == nullptr) continue;
        if (IsCurrentTarget(s->id)) Surface_ResetTarget();
        // When the whole texture table went first, the texture is gone
        // already and must not be freed a second time.
        if (Texture_Exists(s->texture)) Texture_Free(s->texture);
    }
    // Starts from the first node again each time, because Delete has just removed the one before.
    while (auto* node = table.First()) {
        ZV_FREE(node->value);
        table.Delete(node->key);
    }
    Surface_Count = 0;
    Room_SetApplicationSurface(SURFACE_APP_NONE);
}

// The number the next search for a free id starts from, not a count of surfaces.
int32_t Surface_IdCounter() { return g_idCounter; }

// --- Targets

bool Surface_SetTarget(int32_t slot, int32_t id) {
    // The cast turns a negative slot into a huge number, so one comparison rejects both ends.
    if (static_cast<uint32_t>(slot) >= SURFACE_TARGET_SLOTS) return false;
    GraphicsDevice& d = g_GraphicsDevice;
    // Waiting draws belong to the old target and must go out before the switch. Setting the same
    // target again needs no flush.
    if (Target(slot) != id) {
        if (!d.glReady) return false;
        Graphics_FlushBatch();
    }
    CSurface* s = Table().Find(id);
    if (s == nullptr) {
        ZVError("Trying to set a surface target that does not exist.");
        return false;
    }
    GLTexture* gl = Texture_GetGL(s->texture);
    if (gl == nullptr) return false;
    // Tested before anything is stored, since g_stack[g_depth] would lie past the end of a full
    // stack.
    if (g_depth >= SURFACE_STACK_SIZE) {
        ZVError("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Slots 1 to 3 take no stack entry. Setting slot 0 saves all four slots, so if A goes in slot
    // 0 and then B in slot 1, a single reset takes both away.
    if (slot != 0) {
        if (Target(slot) == id) return true;
        SetTargetSlot(slot, id);
        return RenderTarget_Set(slot, gl);
    }

    // The entry is filled before anything changes, so that a reset can bring back the viewport,
    // view and targets as they were.
    SurfaceStackEntry& e = g_stack[g_depth];
    e.viewport[0] = d.viewportX;
    e.viewport[1] = d.viewportY;
    e.viewport[2] = d.viewportW;
    e.viewport[3] = d.viewportH;
    // With an active camera its view and matrices are saved; otherwise the view area comes from
    // the device.
    CCamera* camera = Game_LayerEra ? CameraManager_GetActiveCamera() : nullptr;
    if (camera != nullptr) {
        Camera_GetViewArea(camera, e.viewArea);
        Camera_GetViewMat(camera, e.viewMatrix);
        Camera_GetProjMat(camera, e.projectionMatrix);
    } else {
        e.viewArea[0] = d.viewX;
        e.viewArea[1] = d.viewY;
        e.viewArea[2] = d.viewW;
        e.viewArea[3] = d.viewH;
        e.viewArea[4] = d.viewAngle;
    }
    // The custom orthographic projection flag travels with the target; the
    // device's own view flag is set again with the view.
    e.orthographic = Graphics_IsOrtho ? 1 : 0;
    for (int i = 0; i < SURFACE_TARGET_SLOTS; ++i) e.targets[i] = Target(i);
    ++g_depth;

    // The same target again still takes its own entry and needs its own reset.
    if (Surface_CurrentTarget == id) return true;

    if (!RenderTarget_Push()) {
        // The entry would never be popped by a matching reset: drop it.
        --g_depth;
        ZVError("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Undoes both the push and the stack entry, so a failed set needs no reset.
    if (!RenderTarget_Set(0, gl)) {
        RenderTarget_Pop();
        --g_depth;
        return false;
    }
    // The viewport and view cover the whole surface, so drawing coordinates are surface pixels
    // from the top left.
    Graphics_SetViewport(0, 0, s->width, s->height);
    if (Game_LayerEra) {
        Room_SetSurfaceCameraView(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    } else {
        Graphics_SetViewArea(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    }
    // Recorded only after the switch has worked, so a failure keeps the old target current.
    Surface_CurrentTarget = id;
    Graphics_MarkWorldDirty();
    return true;
}

// Pops one entry and puts back what Surface_SetTarget saved in it. It answers false when the stack
// is empty, the device is not ready or the render target cannot be popped; in those cases the
// entry stays.
bool Surface_ResetTarget() {
    if (g_depth == 0) {
        ZVError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry& e = g_stack[g_depth - 1];
    bool changed = false;
    // All slots are compared, so an extra target set since then also counts as a change.
    for (int i = 0; i < SURFACE_TARGET_SLOTS; ++i) changed = changed || Target(i) != e.targets[i];
    GraphicsDevice& d = g_GraphicsDevice;
    // Setting the target that was already current did no RenderTarget_Push, so when nothing
    // changed there is nothing to pop here either.
    if (changed) {
        if (!d.glReady) return false;
        Graphics_FlushBatch();
        if (!RenderTarget_Pop()) return false;
    }
    --g_depth;
    // The entry is above the new depth but still intact in the array, so e can be read until the
    // next set overwrites it.
    for (int i = 0; i < SURFACE_TARGET_SLOTS; ++i) SetTargetSlot(i, e.targets[i]);
    Graphics_IsOrtho = e.orthographic != 0;

    // When the last surface is taken off during GUI drawing, the GUI view is set up afresh instead
    // of the saved one.
    if (Room_GUIDrawing && g_depth == 0) {
        Room_SetGUIView();
    } else if (changed) {
        Graphics_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
        if (Game_LayerEra) {
            CCamera* camera = CameraManager_GetActiveCamera();
            Camera_SetViewArea(camera, e.viewArea[0], e.viewArea[1], e.viewArea[2], e.viewArea[3], e.viewArea[4]);
            if (camera != nullptr) {
                Camera_SetViewMat(camera, e.viewMatrix);
                Camera_SetProjMat(camera, e.projectionMatrix);
                Camera_ApplyMatrices(camera);
            }
        } else {
            Graphics_SetViewArea(e.viewArea[0], e.viewArea[1], e.viewArea[2], e.viewArea[3], e.viewArea[4]);
        }
    }
    if (changed) Graphics_MarkWorldDirty();
    return true;
}

int32_t Surface_GetTarget() { return Surface_CurrentTarget; }

// Answers -1 for a slot out of range as well as for an empty one.
int32_t Surface_GetTargetExt(int32_t slot) {
    if (static_cast<uint32_t>(slot) >= SURFACE_TARGET_SLOTS) return -1;
    return Target(slot);
}

int Surface_StackDepth() { return g_depth; }

// --- Drawing

namespace {
// Angles arrive in degrees and the texture calls take radians: 90 becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;
}

// An unknown surface draws nothing and reports nothing; of the drawing functions here, only
// Surface_DrawPart raises an error for it.
void Surface_Draw(int32_t id, float x, float y) {
    if (const CSurface* s = Table().Find(id)) Texture_Draw(s->texture, x, y);
}

void Surface_DrawExt(int32_t id, uint32_t colour, float x, float y, float xscale, float yscale, float angle,
                     float alpha) {
    if (const CSurface* s = Table().Find(id)) {
        Texture_DrawExt(s->texture, colour, 0, 0, x, y, xscale, yscale, angle * kDegToRad, alpha);
    }
}

void Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float width, float height, float alpha) {
    const CSurface* s = Table().Find(id);
    // Written as a negated comparison so that a NaN size is refused too. The record's size is 0
    // after Surface_FreeTexture, and it is a divisor below.
    if (s == nullptr || !(width > 0) || !(height > 0) || s->width <= 0 || s->height <= 0) return;
    // The wanted size becomes a scale: 200 wide from a surface 100 wide gives 2.
    Texture_DrawExt(s->texture, colour, 0, 0, x, y, width / float(s->width), height / float(s->height), 0, alpha);
}

bool Surface_DrawPart(int32_t id, uint32_t colour, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, float alpha) {
    const CSurface* s = Table().Find(id);
    if (s == nullptr) {
        Error_ReportRuntime("Trying to use non-existing surface.", false);
        return false;
    }
    Texture_DrawPart(s->texture, colour, left, top, width, height, x, y, xscale, yscale, 0, alpha);
    return true;
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
    if (const CSurface* s = Table().Find(id)) {
        Texture_DrawGeneral(s->texture, c1, c2, c3, c4, left, top, width, height, x, y, xscale, yscale,
                            angle * kDegToRad, alpha);
    }
}

void Surface_DrawTiled(int32_t id, bool tileX, bool tileY, uint32_t colour, float x, float y, float xscale,
                       float yscale, float areaX, float areaY, float areaWidth, float areaHeight, float alpha) {
    if (const CSurface* s = Table().Find(id)) {
        Texture_DrawTiled(s->texture, tileX, tileY, colour, 0, 0, x, y, xscale, yscale, areaX, areaY, areaWidth,
                          areaHeight, alpha);
    }
}

// --- Pixels

namespace {

GLTexture* ReadableTexture(int32_t id) {
    const CSurface* s = Table().Find(id);
    return s != nullptr ? Texture_GetGL(s->texture) : nullptr;
}

}  // namespace

// Answers null unless the rectangle lies wholly inside the texture; Surface_GrabPixels is the one
// that accepts an overlap. The caller owns the pixels and frees them with ZV_FREE, as
// gif_add_surface does.
uint8_t* Surface_ReadRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!g_GraphicsDevice.glReady) return nullptr;
    GLTexture* gl = ReadableTexture(id);
    if (gl == nullptr || width < 1 || height < 1 || x < 0 || y < 0) return nullptr;
    // Added in 64 bits, so a large x plus width cannot wrap round and pass the test.
    if (int64_t(x) + width > gl->width || int64_t(y) + height > gl->height) return nullptr;
    return Surface_ReadPixels(gl, x, y, width, height);
}

// Copies a rectangle into a new bitmap that the caller owns. The rectangle may reach outside the
// surface: the part inside is then read and placed at its offset in a block of the full size.
TBitmap* Surface_GrabPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!g_GraphicsDevice.glReady) return nullptr;
    // Draws still in the batch must reach the surface before its pixels are read.
    Graphics_FlushBatch();
    GLTexture* gl = ReadableTexture(id);
    if (gl == nullptr) return nullptr;
    // An image has to fit a bitmap at all.
    if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) return nullptr;
    const int64_t tw = gl->width, th = gl->height;
    const int64_t x64 = x, y64 = y;
    uint8_t* pixels = nullptr;
    if (x >= 0 && y >= 0 && x64 + width <= tw && y64 + height <= th) {
        pixels = Surface_ReadPixels(gl, x, y, width, height);
    } else {
        MainConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                            width, height);
        pixels = static_cast<uint8_t*>(ZV_ALLOC(size_t(width) * height * 4, true));
        if (pixels == nullptr) return nullptr;
        // Works out the width that overlaps. On a surface 100 wide, x = -10 with width 50 gives 50
        // - 10 = 40, x = 80 with width 50 gives 100 - 80 = 20, and x = -10 with width 200 gives
        // all 100.
        const int64_t cw = x64 + width <= tw ? width + std::min<int64_t>(x64, 0) : tw - std::max<int64_t>(x64, 0);
        const int64_t ch = y64 + height <= th ? height + std::min<int64_t>(y64, 0) : th - std::max<int64_t>(y64, 0);
        // A rectangle that misses the surface gives a value below 1: x = 120 on a surface 100 wide
        // gives -20. Nothing is read then.
        if (cw >= 1 && ch >= 1) {
            const int sx = int(std::max<int64_t>(x64, 0)), sy = int(std::max<int64_t>(y64, 0));
            uint8_t* part = Surface_ReadPixels(gl, sx, sy, int(cw), int(ch));
            if (part != nullptr) {
                const int64_t dx = std::max<int64_t>(-x64, 0), dy = std::max<int64_t>(-y64, 0);
                for (int64_t r = 0; r < ch; ++r) {
                    // Copied row by row because the rows differ in length: cw pixels in the part,
                    // width pixels in the result. With x = -10 each row starts at column 10.
                    std::memcpy(pixels + ((dy + r) * width + dx) * 4, part + r * cw * 4, size_t(cw) * 4);
                }
                ZV_FREE(part);
            }
        }
    }
    if (pixels == nullptr) return nullptr;
    TBitmap* image = new TBitmap();
    image->SetFormat(kBitmapFormat32);
    image->SetWidth(width);
    image->SetHeight(height);
    int pitch = 0;
    uint8_t* base = image->Lock(0, nullptr, &pitch);
    if (base != nullptr) {
        for (int r = 0; r < height; ++r) {
            // The bitmap sets its own pitch, which need not be width * 4, so rows are copied one
            // at a time.
            std::memcpy(base + int64_t(r) * pitch, pixels + int64_t(r) * width * 4, size_t(width) * 4);
        }
    }
    image->Unlock();
    ZV_FREE(pixels);
    if (base == nullptr) {
        delete image;
        return nullptr;
    }
    return image;
}

// The walk goes on from the current node after each call, so visit must not free surfaces.
void Surface_VisitIds(void (*visit)(int32_t id, void* context), void* context) {
    for (auto* node = Table().First(); node != nullptr; node = Table().Next(node)) visit(node->key, context);
}

// Reads a whole surface, or a plain texture when isTexture is set and id is a texture number. The
// three outputs are written only on success; on null they keep their old values. The caller owns
// the pixels.
uint8_t* Surface_DebugPixels(int32_t id, bool isTexture, int32_t* texture, int32_t* width, int32_t* height) {
    if (!g_GraphicsDevice.glReady) return nullptr;
    const int32_t index = isTexture ? id : Surface_GetTexture(id);
    // An unknown surface gives index -1, and the existence test comes first so that only a live
    // texture is looked up.
    GLTexture* gl = Texture_Exists(index) ? Texture_GetGL(index) : nullptr;
    if (gl == nullptr || gl->width < 1 || gl->height < 1) return nullptr;
    Graphics_FlushBatch();
    uint8_t* pixels =
        isTexture ? Texture_ReadPixels(gl, 0, 0, gl->width, gl->height) : Surface_ReadPixels(gl, 0, 0, gl->width, gl->height);
    if (pixels == nullptr) return nullptr;
    *texture = index;
    *width = gl->width;
    *height = gl->height;
    return pixels;
}

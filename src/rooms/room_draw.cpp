// One frame of the current room: the draw events, every visible view with the
// room's layers (or the legacy backgrounds and the depth merge of instances,
// tiles and particle systems), the application surface into the window and
// the GUI events over it.
#include <cmath>

#include "assets/assets.h"
#include "foundation/timing.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "rooms/camera.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "rooms/view.h"
#include "runtime/runtime.h"
#include "script/script.h"

// Room_DrawScreen drives the frame: it performs the pre-draw event on the window, moves the views,
// draws the room once or once per visible view through Room_DrawView, and then finishes in the
// window with the surface, the GUI events and the cursor. Draw events pass through
// PerformDrawEvent, which walks the layers when the room has some and the active instance list
// otherwise. Rooms without layers are drawn by Merge, which relies on the order of the active list
// and on tiles sorted earlier in the frame. View_CurrentRect, the port scales and Run_ViewCurrent
// are global state that event code can read, so they are set before each drawing step and put back
// afterwards.
LayerViewRect View_CurrentRect = {0, 0, 0, 0};
// Application surface pixels per port pixel. Room_UpdateViews computes them; Room_DrawScreen puts
// 1 in their place while it performs the post-draw event in the window.
float View_PortScaleX = 1.0f, View_PortScaleY = 1.0f;
// Running total of Timing_Time differences, taken around the target clear in Room_DrawView and
// around the surface reset in Room_DrawScreen. Nothing in this file sets it back to 0.
int64_t View_ClearTime = 0;
// True from just before GUI_SetupView until the last of the three GUI events has returned.
bool Room_GUIDrawing = false;

float Room_PortScaleX() { return View_PortScaleX; }
float Room_PortScaleY() { return View_PortScaleY; }
int32_t Room_CurrentView() { return Run_ViewCurrent; }

namespace {

constexpr int kViewCacheSize = 16;
CCamera g_viewCache[kViewCacheSize];
// The frame in which each cache slot was last used; -1 marks an empty slot. The smallest stamp is
// the one replaced when the cache is full.
int32_t g_viewStamp[kViewCacheSize] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Bit 0x10 must be set and bits 0x01 and 0x02 clear; other bits do not matter. Flags 0x30 pass
// (0x30 & 0x13 = 0x10), flags 0x12 do not.
bool Drawable(const CInstance* instance) { return (instance->i_flags & 0x13) == 0x10; }

// False also for a layer-mode room whose layer set is missing or empty; such a room takes the
// active-list and depth-merge path.
bool RoomHasLayers(CRoom* room) {
    if (!Game_LayerEra) return false;
    RoomLayerSet* set = Layer_Set(room, false);
    return set != nullptr && set->first != nullptr;
}

// The integer bounds of the view the back end was last given.
LayerViewRect DeviceViewRect() {
    // Reflects only the latest camera or view area, so Room_DrawScreen applies that first and
    // calls this afterwards.
    const GraphicsDevice& d = g_GraphicsDevice;
    return {d.viewLeft, d.viewTop, d.viewRight, d.viewBottom};
}

// PerformDrawEvent calls this before anything else, so event code that reads View_CurrentRect sees
// the rectangle of its own event.
void SetCurrentRect(const LayerViewRect& rect) {
    View_CurrentRect = rect;
    Graphics_MarkWorldDirty();
}

// Caps only the far side: 16000 becomes 11000, while -16000 passes unchanged. This keeps merged
// items in front of the depth of 12000 at which Room_DrawView draws the backgrounds.
float DepthLimit(float depth) { return depth < 11000.0f ? depth : 11000.0f; }

}  // namespace

// ------------------------------------------------------------ view cache

void View_ResetCache() {
    // The cached cameras keep their contents; the stamp of -1 is enough to make the lookup pass
    // over them.
    for (int32_t& stamp : g_viewStamp) stamp = -1;
}

// The id becomes -1 when no camera could be made. View_ApplyCameraRect returns at once for a null
// camera.
void View_CreateDefaultCamera() {
    CCamera* camera = g_CameraManager.CreateCamera();
    Camera_DefaultId = camera ? camera->m_id : -1;
}

// Points a camera at a rectangle and applies its matrices. A 2D camera takes a finished view from
// the cache when the same rectangle and angle were used recently, and builds and stores one
// otherwise. Any other camera gets a perspective view built anew on each call.
void View_ApplyCameraRect(CCamera* camera, float x, float y, float w, float h, float angle) {
    if (camera == nullptr) return;
    if (camera->Is2D()) {
        const int32_t now = Run_FrameCount;
        // Stamps newer than the frame counter come from before a restart
        // of the counter: the cache starts over, so a miss always finds a
        // record.
        for (int32_t stamp : g_viewStamp) {
            if (stamp > now) {
                View_ResetCache();
                break;
            }
        }
        for (int i = 0; i < kViewCacheSize; ++i) {
            // An empty slot may still hold numbers from before a reset that would match, so the
            // stamp decides, not the contents.
            if (g_viewStamp[i] == -1) continue;
            const CCamera& c = g_viewCache[i];
            // The tolerance is absolute. Near 0 it lets tiny differences match, but around 1000
            // neighbouring floats are about 0.00006 apart, so there a match means equal values.
            if (std::fabs(c.m_viewX - x) <= 1e-5f && std::fabs(c.m_viewY - y) <= 1e-5f &&
                std::fabs(c.m_viewW - w) <= 1e-5f && std::fabs(c.m_viewH - h) <= 1e-5f &&
                std::fabs(c.m_angle - angle) <= 1e-5f) {
                // Refreshing the stamp on a hit keeps a view that is in steady use from being the
                // oldest and so replaced.
                g_viewStamp[i] = now;
                camera->CopyView(c);
                camera->ApplyMatrices();
                return;
            }
        }
        camera->m_viewX = x;
        camera->m_viewY = y;
        camera->m_viewW = w;
        camera->m_viewH = h;
        camera->m_angle = angle;
        // The view is built around the centre of the rectangle: x 100 with width 640 gives 420.
        camera->Build2DView(x + w * 0.5f, y + h * 0.5f);
        camera->ApplyMatrices();
        int chosen = -1;
        for (int i = 0; i < kViewCacheSize && chosen < 0; ++i)
            if (g_viewStamp[i] == -1) chosen = i;
        // With no empty slot the oldest stamp loses its place. The strict comparison gives ties to
        // the lowest index: stamps 7, 3, 3 choose slot 1.
        if (chosen < 0) {
            chosen = 0;
            for (int k = 1; k < kViewCacheSize; ++k)
                if (g_viewStamp[k] < g_viewStamp[chosen]) chosen = k;
        }
        // Stored only after Build2DView, because a later hit copies this record and does not build
        // the view again.
        g_viewCache[chosen].CopyView(*camera);
        g_viewStamp[chosen] = now;
        return;
    }
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // Degrees to radians. At angle 90 the up vector becomes (-1, 0, 0), at angle 0 it is (0, 1,
    // 0).
    const float a = angle * 0.017453292f;
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    // The eye stands one view width away from the z = 0 plane, so its distance grows with the
    // width of the view.
    const float eye[3] = {cx, cy, -w};
    const float target[3] = {cx, cy, 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, eye, target, up);
    // A view of 640 by 480 passes -0.75 here; a width of 0 passes 0 instead of dividing by zero.
    Matrix_BuildPerspective(&projection, 1.0f, w != 0.0f ? -h / w : 0.0f, 1.0f, 32000.0f);
    camera->SetViewMat(view);
    camera->SetProjMat(projection);
    camera->ApplyMatrices();
    GraphicsDevice& d = g_GraphicsDevice;
    d.viewX = x;
    d.viewY = y;
    d.viewW = w;
    d.viewH = h;
    d.viewAngle = angle;
    Graphics_SetViewBounds(x, y, w, h, angle);
}

void View_ApplyDefaultCamera(float x, float y, float w, float h, float angle) {
    View_ApplyCameraRect(g_CameraManager.GetCamera(Camera_DefaultId), x, y, w, h, angle);
    g_CameraManager.SetActiveCamera(Camera_DefaultId);
}

// ------------------------------------------------------------ views step

namespace {

// A legacy view follows its object.
void FollowLegacy(CRoom* room, RoomView* v) {
    CInstance* instance = nullptr;
    // Values above 99999 are instance ids. Values from 0 to 99999 are object indices, for which
    // the first instance neither destroyed nor deactivated is followed. A negative value follows
    // nothing.
    if (v->followObject > 99999) {
        instance = Instance_IdMap.Find(v->followObject);
    } else if (v->followObject >= 0) {
        if (CObject* object = Object_Lookup(v->followObject)) {
            for (CObjectInstanceNode* node = object->m_instances.head; node; node = node->next) {
                CInstance* candidate = node->instance;
                if (candidate && !(candidate->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) {
                    instance = candidate;
                    break;
                }
            }
        }
    }
    if (!instance || (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) return;
    if (instance->i_flags & INSTANCE_BBOX_DIRTY) instance->ComputeBoundingBox(true);
    // Rounds down to whole pixels, also below zero: 10.7 becomes 10 and -0.5 becomes -1.
    const float px = std::floor(instance->i_x), py = std::floor(instance->i_y);
    // Moves the view just far enough to keep p at least a border away from both edges. With size
    // 640, border 100 and start 0, p = 600 gives 600 + 100 - 640 = 60, while p = 300 leaves the
    // start at 0. When the two borders fill the whole view, it centres on p instead.
    auto follow = [](float p, float border, float size, float start) {
        if (size <= 2.0f * border) return p - size / 2.0f;
        if (start > p - border) return p - border;
        if (p + border > start + size) return p + border - size;
        return start;
    };
    float x = follow(px, static_cast<float>(v->borderX), v->viewW, v->viewX);
    float y = follow(py, static_cast<float>(v->borderY), v->viewH, v->viewY);
    // The far edge is tested after the near one and wins: a view 640 wide in a room 500 wide ends
    // at x = -140.
    if (x < 0.0f) x = 0.0f;
    if (x + v->viewW > static_cast<float>(room->m_width)) x = static_cast<float>(room->m_width) - v->viewW;
    if (y < 0.0f) y = 0.0f;
    if (y + v->viewH > static_cast<float>(room->m_height)) y = static_cast<float>(room->m_height) - v->viewH;
    // Each axis is limited by its own speed.
    auto limit = [](float p, float start, int32_t speed) {
        // A negative speed means no limit, and 0 keeps the view where it is. With speed 5, a move
        // from 100 towards 160 stops at 105 and continues in the next frame.
        if (speed < 0) return p;
        const float s = static_cast<float>(speed);
        if (p < start - s) return start - s;
        if (p > start + s) return start + s;
        return p;
    };
    v->viewX = limit(x, v->viewX, v->speedX);
    v->viewY = limit(y, v->viewY, v->speedY);
}

}  // namespace

// Works in two passes: every visible view is moved first, then the window ports are registered
// again from the results and the port scale is derived from their joint extent. With views
// disabled the ports are only cleared and the scale is left as the caller set it.
void Room_UpdateViews() {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    if (!room->m_viewsEnabled) {
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) Rooms_Host.GR_Window_ClearPort(i);
        return;
    }
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomView* v = room->m_views[i];
        if (!v || !v->visible) continue;
        if (Game_LayerEra) {
            // Whatever the camera's update runs can read the index of its view through
            // Room_CurrentView; it returns to 0 afterwards.
            Run_ViewCurrent = i;
            if (CCamera* camera = g_CameraManager.GetCamera(v->cameraId)) camera->Update();
            Run_ViewCurrent = 0;
        } else {
            FollowLegacy(room, v);
        }
    }
    // The bounds start inside out, so the first visible port replaces all four of them.
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    bool any = false;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // Cleared before the visibility test, so a view hidden since the last frame loses its port
        // too.
        Rooms_Host.GR_Window_ClearPort(i);
        const RoomView* v = room->m_views[i];
        if (!v || !v->visible) continue;
        any = true;
        left = std::fmin(left, static_cast<float>(v->portX));
        top = std::fmin(top, static_cast<float>(v->portY));
        right = std::fmax(right, static_cast<float>(v->portX + v->portW));
        bottom = std::fmax(bottom, static_cast<float>(v->portY + v->portH));
        // A layer-mode view shows what its camera shows.
        float vx = v->viewX, vy = v->viewY, vw = v->viewW, vh = v->viewH, va = v->angle;
        if (Game_LayerEra) {
            // If the camera id finds no camera, the rectangle and angle stored in the view itself
            // are registered.
            if (const CCamera* c = g_CameraManager.GetCamera(v->cameraId)) {
                vx = c->m_viewX;
                vy = c->m_viewY;
                vw = c->m_viewW;
                vh = c->m_viewH;
                va = c->m_angle;
            }
        }
        Rooms_Host.GR_Window_SetPort(i, static_cast<float>(v->portX), static_cast<float>(v->portY),
                                     static_cast<float>(v->portW), static_cast<float>(v->portH), vx, vy, vw, vh,
                                     va, v->surfaceId, v->cameraId);
    }
    // No visible view, or ports without extent, leave the scale at 1.
    const float spanX = right - left, spanY = bottom - top;
    // Two ports 640 wide side by side span 1280. On a surface 640 wide the scale is 0.5, so the
    // second port, at x 640, starts at surface x 320.
    View_PortScaleX = any && spanX > 0.0f ? static_cast<float>(AppSurface.width) / spanX : 1.0f;
    View_PortScaleY = any && spanY > 0.0f ? static_cast<float>(AppSurface.height) / spanY : 1.0f;
}

// ------------------------------------------------------------ draw events

namespace {

// Clears the target once, right before the first event performed, when the
// caller asked for it.
struct ClearOnce {
    // The caller's request; when false, Before does nothing.
    bool pending;
    // Set by the clear itself, and returned by Room_PerformPreDrawEvent so that its caller knows
    // whether a clear is still owed.
    bool done;
    void Before() {
        if (!pending || done) return;
        // The alpha byte is forced to full, whatever the window colour holds there.
        Graphics_Clear(Rooms_Host.GR_Window_GetColour() | 0xFF000000u);
        done = true;
    }
};

// The clear comes after the tests, so if no instance performs the event the target is not cleared
// at all.
void PerformOn(CInstance* instance, int32_t type, int32_t subtype, ClearOnce* clear) {
    if (!Drawable(instance) || !instance->i_object || !instance->i_object->HasEvent(type, subtype)) return;
    clear->Before();
    Perform_Event_Instance(instance, instance, type, subtype);
}

// The draw event on one layer's instances, inside its shader, scripts and
// depth: the instance elements at the head of the layer, up to the first
// other element or deactivated instance.
void PerformOnLayer(CLayer* layer, int32_t type, int32_t subtype, ClearOnce* clear) {
    // A hidden layer skips its scripts as well as its instances; AnyLayerScript relies on this.
    if (!layer->m_visible) return;
    const int32_t shader = layer->m_shader;
    if (shader != -1) Shader_Select(shader);
    Layer_RunScript(layer->m_id, layer->m_beginScript, type, subtype);
    // Set after the begin script, so a depth selected in that script does not carry over to the
    // instances.
    Graphics_SetDepth(Layer_ForceDepth ? Layer_ForcedDepth : static_cast<float>(layer->m_depth));
    CLayerElement* next = nullptr;
    for (CLayerElement* e = layer->m_first; e && e->m_kind == kLayerElementInstance; e = next) {
        // Read before the event, which may remove this element from the layer.
        next = e->m_next;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
        if (instance && (instance->i_flags & INSTANCE_DEACTIVATED)) break;
        // An element without an instance is passed over and the walk goes on, whereas a
        // deactivated instance ends it.
        if (instance) PerformOn(instance, type, subtype, clear);
    }
    Layer_RunScript(layer->m_id, layer->m_endScript, type, subtype);
    // Reset after the end script, so both layer scripts run with the layer's shader selected.
    if (shader != -1) Shader_Select(-1);
}

bool AnyLayerScript(const RoomLayerSet* set) {
    for (const CLayer* layer = set->first; layer; layer = layer->m_next)
        if (layer->m_visible && (layer->m_beginScript != -1 || layer->m_endScript != -1)) return true;
    return false;
}

// Performs one draw event on the whole room, back to front. The rectangle becomes current even
// when there is no room or no instance has the event. The event table is used to leave early, and
// its indices are range-checked before each lookup.
void PerformDrawEvent(const LayerViewRect& rect, int32_t type, int32_t subtype, ClearOnce* clear) {
    SetCurrentRect(rect);
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    if (!RoomHasLayers(room)) {
        // The event table lists every object that has the event, inherited
        // ones too: with none listed, no instance would perform it.
        if (type >= 0 && type < OBJECT_EVENT_KINDS && subtype >= 0 && subtype < OBJECT_EVENT_SUBTYPES &&
            Object_EventLists[type][subtype].count == 0)
            return;
        CInstance* previous = nullptr;
        // The active list is kept in rising depth order, so starting at the tail performs the
        // deepest instance first. Among equal depths the one inserted last comes first.
        for (CInstance* instance = room->m_active.tail; instance; instance = previous) {
            previous = instance->i_prev;
            PerformOn(instance, type, subtype, clear);
        }
        return;
    }
    RoomLayerSet* set = Layer_Set(room, false);
    if (type < 0 || type >= OBJECT_EVENT_KINDS || subtype < 0 || subtype >= OBJECT_EVENT_SUBTYPES) return;
    // The shortcuts stand only where they perform exactly what the walk of
    // every layer would: no layer script would run in that walk.
    if (!Layer_DummyInstance && !AnyLayerScript(set)) {
        const ObjectEventList& list = Object_EventLists[type][subtype];
        if (list.count == 0) return;
        // With a single instance of a single object, only that instance's layer is visited. It
        // still goes through PerformOnLayer, so visibility, shader and depth apply as in the full
        // walk. Two or more instances fall through to the walk of every layer.
        if (list.count == 1) {
            CObject* object = Object_Lookup(list.objects[0]);
            if (!object || object->m_instances.count == 0) return;
            if (object->m_instances.count == 1 && object->m_instances.head) {
                CInstance* instance = object->m_instances.head->instance;
                if (!instance) return;
                // An instance whose layer id finds no layer performs nothing, as the full walk
                // would not reach it either.
                CLayer* layer = Room_GetLayerFromID(room, instance->i_layerId);
                if (layer) PerformOnLayer(layer, type, subtype, clear);
                return;
            }
        } else {
            // For several objects it is only asked whether any of them has an instance; finding
            // the layers involved is left to the full walk.
            bool anyInstance = false;
            for (int32_t i = 0; i < list.count && !anyInstance; ++i) {
                const CObject* object = Object_Lookup(list.objects[i]);
                anyInstance = object && object->m_instances.count > 0;
            }
            if (!anyInstance) return;
        }
    }
    CLayer* previous = nullptr;
    for (CLayer* layer = set->last; layer; layer = previous) {
        // Read before the layer's scripts and events run, as they may change the layer list.
        previous = layer->m_prev;
        PerformOnLayer(layer, type, subtype, clear);
    }
}

}  // namespace

// Passes no clear request, so the target is left as it is before the event.
void Room_PerformDrawEvent(const LayerViewRect& rect, int32_t type, int32_t subtype) {
    ClearOnce clear = {false, false};
    PerformDrawEvent(rect, type, subtype, &clear);
}

// Returns true only when the clear was requested and at least one instance performed the event. On
// false with a request, the caller still has to clear.
bool Room_PerformPreDrawEvent(const LayerViewRect& rect, int32_t type, int32_t subtype, bool clear) {
    ClearOnce once = {clear, false};
    PerformDrawEvent(rect, type, subtype, &once);
    return once.done;
}

// ------------------------------------------------------------ legacy drawing

void Room_DrawInstance(CInstance* instance) {
    // Without any object listed for the Draw event, no lookup can find one.
    if (Object_EventLists[EVENT_DRAW][0].count > 0 && instance->i_object &&
        instance->i_object->HasEvent(EVENT_DRAW, 0)) {
        // Saved and restored so that a draw nested inside another Draw event hands the outer
        // instance back when it ends.
        CInstance* previous = Draw_CurrentInstance;
        Draw_CurrentInstance = instance;
        Perform_Event_Instance(instance, instance, EVENT_DRAW, 0);
        Draw_CurrentInstance = previous;
        return;
    }
    // Reached only by instances without a Draw event: that event replaces the default sprite
    // drawing. An instance without a valid sprite draws nothing.
    CSprite* sprite = Sprite_Data(instance->i_spriteIndex);
    if (!sprite) return;
    SpriteInstanceDraw d;
    d.instance = instance;
    d.imageIndex = instance->i_imageIndex;
    d.x = instance->i_x;
    d.y = instance->i_y;
    d.xScale = instance->i_imageXScale;
    d.yScale = instance->i_imageYScale;
    d.angle = instance->i_imageAngle;
    d.colour = instance->i_imageBlend;
    d.alpha = instance->i_imageAlpha;
    if (instance->i_flags & INSTANCE_UNTRANSFORMED) {
        sprite->DrawInstanceSimple(d);
    } else {
        sprite->DrawInstance(d);
    }
}

namespace {

void DrawTile(const RoomTile& t, const LayerViewRect& view) {
    CBackground* background = Background_Data(t.background);
    if (!background) return;
    // A negative scale puts the second corner before the first: x 100, width 32 and scale -2 give
    // x2 = 36. The fmin and fmax below then yield a left of 36 and a right of 100 for the view
    // test.
    const float x2 = t.x + static_cast<float>(t.width) * t.xscale;
    const float y2 = t.y + static_cast<float>(t.height) * t.yscale;
    const float left = std::fmin(t.x, x2), right = std::fmax(t.x, x2);
    const float top = std::fmin(t.y, y2), bottom = std::fmax(t.y, y2);
    // A tile that only touches the edge of the view is still drawn.
    if (right < static_cast<float>(view.left) || left > static_cast<float>(view.right) ||
        bottom < static_cast<float>(view.top) || top > static_cast<float>(view.bottom))
        return;
    background->DrawPart(t.blend, static_cast<float>(t.left), static_cast<float>(t.top),
                         static_cast<float>(t.width), static_cast<float>(t.height), t.x, t.y, t.xscale, t.yscale,
                         t.alpha);
}

// Walks towards the head of the list, that is, towards smaller depths; null when no drawable
// instance is left.
CInstance* NextDrawable(CInstance* instance) {
    while (instance && !Drawable(instance)) instance = instance->i_prev;
    return instance;
}

// Returns m_tileCount when no visible tile is left, which callers take as the end of the stream.
int32_t NextVisibleTile(const CRoom* room, int32_t i) {
    while (i < room->m_tileCount && !room->m_tiles[i].visible) ++i;
    return i;
}

// The depth merge of the three streams, deepest first.
void Merge(const LayerViewRect& rect, bool tiles, bool particles, bool alwaysDepth) {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // Governs tiles and instances only; particle systems set their depth in every case.
    const bool setDepth = alwaysDepth || D3D_Mode3D;
    // Each stream must already run from deepest to nearest: the active list does from its tail,
    // and the tiles after SortTiles. The loop compares just the front items of the three.
    CInstance* instance = NextDrawable(room->m_active.tail);
    // A stream the caller left out starts at its end: the tile index at the count, the particle
    // depth at -1e30, below the -1e8 tested in the loop.
    int32_t tile = tiles ? NextVisibleTile(room, 0) : room->m_tileCount;
    float particle = particles ? Rooms_Host.ParticleSystem_MaxDrawDepth() : -1e30f;
    for (;;) {
        // The count is read again on each turn, because a Draw event performed in between may add
        // or delete tiles.
        const bool haveTile = tiles && tile < room->m_tileCount;
        const bool haveParticle = particles && particle > -1e8f;
        if (!instance && !haveTile && !haveParticle) break;
        // Ties have a fixed order. A particle system must be strictly deeper than the instance but
        // only as deep as the tile, so with all three at depth 100 the instance is drawn first,
        // then the particles, then the tile on top.
        if (haveParticle && (!instance || particle > instance->i_depth) &&
            (!haveTile || room->m_tiles[tile].depth <= particle)) {
            Graphics_SetDepth(DepthLimit(particle));
            Rooms_Host.ParticleSystem_DrawAtDepth(particle);
            particle = Rooms_Host.ParticleSystem_NextDrawDepth(particle);
            continue;
        }
        if (haveTile && (!instance || room->m_tiles[tile].depth > instance->i_depth)) {
            const RoomTile t = room->m_tiles[tile];
            if (setDepth) Graphics_SetDepth(DepthLimit(t.depth));
            DrawTile(t, rect);
            tile = NextVisibleTile(room, tile + 1);
            continue;
        }
        // The link is taken before drawing, since the Draw event may take this instance out of the
        // list.
        CInstance* next = instance->i_prev;
        if (setDepth) Graphics_SetDepth(DepthLimit(instance->i_depth));
        Room_DrawInstance(instance);
        // The test runs after the event, so a following instance that the event made undrawable is
        // passed over.
        instance = NextDrawable(next);
    }
}

// Called twice per view, for the backgrounds behind everything and then for the foregrounds. Slots
// are drawn in index order, so a higher slot covers a lower one.
void DrawBackgrounds(CRoom* room, bool foreground, const LayerViewRect& rect) {
    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i) {
        const RoomBackground* b = room->m_backgrounds[i];
        if (!b || !b->visible || b->foreground != foreground) continue;
        CBackground* background = Background_Data(b->background);
        if (!background) continue;
        background->DrawTiled(b->htiled, b->vtiled, b->blend, b->x, b->y, b->xscale, b->yscale,
                              static_cast<float>(rect.left), static_cast<float>(rect.top),
                              static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top),
                              b->alpha);
    }
}

}  // namespace

// Only this variant sets the depth for every item. The other two do so for instances only in 3D
// mode, and never look at the tiles.
void Room_DrawInstancesTilesParticles(const LayerViewRect& rect) { Merge(rect, true, true, true); }
void Room_DrawInstancesParticles(const LayerViewRect& rect) { Merge(rect, false, true, false); }
void Room_DrawInstances(const LayerViewRect& rect) { Merge(rect, false, false, false); }

// Draws the current room into the view that is already set up. The caller must have applied the
// viewport and the camera or view area, since rect only serves for culling, tiling and the events.
void Room_DrawView(const LayerViewRect& rect) {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    SetCurrentRect(rect);
    const bool layers = RoomHasLayers(room);
    const int64_t start = Timing_Time();
    if (room->m_showColour) {
        // The top byte of the room colour is dropped and replaced by full alpha: 0x12345678 clears
        // to 0xFF345678.
        Graphics_ClearTarget((room->m_colour & 0xFFFFFFu) | 0xFF000000u, 0, 7, 1.0f);
    } else if (Game_LayerEra || D3D_Mode3D) {
        Graphics_ClearTarget(0, 0, 6, 1.0f);
    }
    View_ClearTime += Timing_Time() - start;
    // Performed on the cleared target before any layer or background, while subtype 73 comes after
    // all of them.
    Room_PerformDrawEvent(rect, EVENT_DRAW, 72);
    if (layers) {
        Room_DrawLayers(rect);
    } else {
        // Behind the 11000 that DepthLimit allows, so no merged item can fall behind the
        // backgrounds.
        Graphics_SetDepth(12000.0f);
        DrawBackgrounds(room, false, rect);
        const bool particles = Rooms_Host.ParticleSystem_MaxDrawDepth() > -1e9f;
        const bool instances = room->m_active.head != nullptr;
        if (room->m_tileCount > 0) {
            Room_DrawInstancesTilesParticles(rect);
        } else if (instances && particles) {
            Room_DrawInstancesParticles(rect);
        } else if (instances) {
            Room_DrawInstances(rect);
        } else {
            // Without tiles and instances, particle systems may still need drawing, and the full
            // merge covers that case.
            Room_DrawInstancesTilesParticles(rect);
        }
        Graphics_SetDepth(-12000.0f);
        DrawBackgrounds(room, true, rect);
        // In front of the foregrounds at -12000, for the closing event below.
        Graphics_SetDepth(-13000.0f);
    }
    Room_PerformDrawEvent(rect, EVENT_DRAW, 73);
}

// ------------------------------------------------------------ the frame

void Room_DrawScreen() {
    CRoom* room = Run_CurrentRoom;
    // The surface fields are read only after this call, as it may change them.
    AppSurface_Prepare();
    GR_AppSurfaceActive = AppSurface.inUse;
    const int32_t W = Rooms_Host.GR_Window_GetWidth(), H = Rooms_Host.GR_Window_GetHeight();
    const LayerViewRect window = {0, 0, W, H};
    // In layer mode the 3D flag is off during the pre-draw event and comes back right after it.
    bool mode3D = D3D_Mode3D;
    if (Game_LayerEra) D3D_Mode3D = false;
    Graphics_SetViewport(0, 0, W, H);
    if (Game_LayerEra) {
        View_ApplyDefaultCamera(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H), 0.0f);
    } else {
        Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H), 0.0f);
    }
    View_PortScaleX = View_PortScaleY = 1.0f;
    // The clear is handed to the pre-draw event so that it happens just before the first instance
    // draws. If none does, it is made up for later in the frame.
    const bool clearRequest = room && room->m_clearDisplay && AppSurface.inUse;
    const bool cleared = Room_PerformPreDrawEvent(window, EVENT_DRAW, 76, clearRequest);
    if (Game_LayerEra) D3D_Mode3D = mode3D;
    if (AppSurface.inUse) Rooms_Host.Surface_SetTarget(0, AppSurface.id);
    // Must follow the reset of the scale to 1 above, because with views disabled this call returns
    // without setting it.
    Room_UpdateViews();
    // Merge needs the tiles in depth order, and sorting here once serves every view of the frame.
    if (room && !RoomHasLayers(room)) room->SortTiles();

    if (room && !room->m_viewsEnabled) {
        Run_ViewCurrent = 0;
        Graphics_FlushBatch();
        // Without views the whole room is stretched over the whole surface, whatever their
        // proportions.
        Graphics_SetViewport(0, 0, AppSurface.width, AppSurface.height);
        const float rw = static_cast<float>(room->m_width), rh = static_cast<float>(room->m_height);
        if (Game_LayerEra) {
            View_ApplyCameraRect(g_CameraManager.GetCamera(Camera_DefaultId), 0.0f, 0.0f, rw, rh, 0.0f);
            g_CameraManager.SetActiveCamera(Camera_DefaultId);
        } else {
            Graphics_SetViewArea(0.0f, 0.0f, rw, rh, 0.0f);
        }
        Room_DrawView(DeviceViewRect());
    } else if (room) {
        // Done once before the loop; inside it, each view would wipe out the ones drawn before.
        if (room->m_clearViewBackground) Graphics_Clear(Rooms_Host.GR_Window_GetColour() | 0xFF000000u);
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
            RoomView* v = room->m_views[i];
            if (!v || !v->visible) continue;
            Run_ViewCurrent = i;
            // Put back after the view, because the viewport of the next one is computed from the
            // scale.
            const float savedX = View_PortScaleX, savedY = View_PortScaleY;
            // A view whose surface no longer exists is drawn into its port instead.
            const bool onSurface = v->surfaceId != -1 && Rooms_Host.Surface_Exists(v->surfaceId);
            if (onSurface) {
                Graphics_FlushBatch();
                if (Game_LayerEra) g_CameraManager.SetActiveCamera(v->cameraId);
                Rooms_Host.Surface_SetTarget(0, v->surfaceId);
                Graphics_SetViewport(0, 0, Rooms_Host.Surface_GetWidth(v->surfaceId),
                                     Rooms_Host.Surface_GetHeight(v->surfaceId));
            } else {
                // The scaled port is cut to whole pixels: x 101 at scale 0.5 gives 50.
                Graphics_SetViewport(static_cast<int>(static_cast<float>(v->portX) * View_PortScaleX),
                                     static_cast<int>(static_cast<float>(v->portY) * View_PortScaleY),
                                     static_cast<int>(static_cast<float>(v->portW) * View_PortScaleX),
                                     static_cast<int>(static_cast<float>(v->portH) * View_PortScaleY));
            }
            if (Game_LayerEra) {
                g_CameraManager.SetActiveCamera(v->cameraId);
                if (CCamera* camera = g_CameraManager.GetActiveCamera()) {
                    // Runs before the matrices are applied, so changes the script makes to the
                    // camera show in this very frame.
                    camera->RunBeginScript();
                    camera->ApplyMatrices();
                }
            } else {
                Graphics_SetViewArea(v->viewX, v->viewY, v->viewW, v->viewH, v->angle);
            }
            Room_DrawView(DeviceViewRect());
            if (onSurface) Rooms_Host.Surface_ResetTarget();
            View_PortScaleX = savedX;
            View_PortScaleY = savedY;
            if (Game_LayerEra) {
                // Looked up again instead of kept from above, since event code has run in between
                // and may have changed the active camera.
                if (CCamera* camera = g_CameraManager.GetActiveCamera()) camera->RunEndScript();
                g_CameraManager.SetActiveCamera(-1);
            }
        }
        Graphics_FlushBatch();
    }

    if (AppSurface.inUse) {
        const int64_t start = Timing_Time();
        // Undoes the Surface_SetTarget made after the pre-draw event. Targets that game code set
        // without a reset remain and show up in the stack test below.
        Rooms_Host.Surface_ResetTarget();
        View_ClearTime += Timing_Time() - start;
    }
    // Read again here, as the game may have switched the mode while the views were drawn.
    mode3D = D3D_Mode3D;
    D3D_Mode3D = false;
    Graphics_SetViewport(0, 0, W, H);
    Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H), 0.0f);
    // The clear still owed when no instance performed the pre-draw event. It cannot erase the
    // views, because a request is made only when they went to the application surface.
    if (clearRequest && !cleared) Graphics_Clear(Rooms_Host.GR_Window_GetColour() | 0xFF000000u);
    const float savedX = View_PortScaleX, savedY = View_PortScaleY;
    View_PortScaleX = View_PortScaleY = 1.0f;
    // Comes before the surface is copied to the window, so the copy covers whatever this event
    // draws beneath it.
    Room_PerformDrawEvent(window, EVENT_DRAW, 77);

    // With targets still set, the surface copy, the GUI events and the cursor are skipped for this
    // frame. The globals changed above are restored first, so the next frame starts from
    // consistent values.
    if (Rooms_Host.Surface_StackDepth() != 0) {
        // Reported every frame while it lasts; the stack is the game's to mend.
        Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        View_PortScaleX = savedX;
        View_PortScaleY = savedY;
        D3D_Mode3D = mode3D;
        Run_ViewCurrent = 0;
        return;
    }
    View_PortScaleX = savedX;
    View_PortScaleY = savedY;
    if (Game_LayerEra) Graphics_SetDepth(0.0f);
    if (AppSurface.drawEnabled && AppSurface.inUse)
        AppSurface_DrawInWindow(AppSurface.id, 0, 0, W, H, g_GraphicsDevice.infoKeepAspect, true);
    D3D_Mode3D = mode3D;
    // Kept across the GUI and cursor drawing and written back at the end, so the next frame does
    // not inherit a change made there.
    const bool perspective = g_RenderStateKeep.perspective;
    D3D_Mode3D = false;
    if (!Game_LayerEra) Graphics_SetDepth(0.0f);

    Room_GUIDrawing = true;
    GUI_SetupView();
    // The three events use the View_CurrentRect in force after GUI_SetupView, and each draws over
    // the one before: 74, then 64, then 75.
    Room_PerformDrawEvent(View_CurrentRect, EVENT_DRAW, 74);
    Room_PerformDrawEvent(View_CurrentRect, EVENT_DRAW, 64);
    Room_PerformDrawEvent(View_CurrentRect, EVENT_DRAW, 75);
    Room_GUIDrawing = false;

    // An index without a sprite gives null, and no cursor is drawn.
    if (CSprite* cursor = Sprite_Data(Run_CursorSprite)) {
        Matrix44 view;
        Matrix_Identity(&view);
        // Moves the centre of the window to the origin: a window of 1280 by 720 shifts by -640 and
        // -360.
        view.m[12] = -static_cast<float>(W) * 0.5f;
        view.m[13] = -static_cast<float>(H) * 0.5f;
        view.m[14] = 16000.0f;
        Graphics_SetMatrix(MATRIX_VIEW, &view);
        // The cursor is in window pixels, not in the room area the culling
        // tests against: culling is suspended while it draws.
        const bool ortho = Graphics_IsOrtho;
        Graphics_IsOrtho = true;
        // The frame counter serves as the image index, so the cursor advances one image per frame.
        cursor->DrawExt(static_cast<float>(Run_FrameCount), static_cast<float>(Rooms_Host.Device_GetMouseXRaw(0)),
                        static_cast<float>(Rooms_Host.Device_GetMouseYRaw(0)), 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        Graphics_IsOrtho = ortho;
    }
    D3D_Mode3D = mode3D;
    g_RenderStateKeep.perspective = perspective;
    Run_ViewCurrent = 0;
}

// Moves every background by its speed once per call, hidden ones included, so a background shown
// later appears where it would have scrolled to. Room_DrawScreen does not call it; the positions
// advance only when the caller does.
void Room_ScrollBackgrounds() {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    for (RoomBackground* b : room->m_backgrounds) {
        if (!b) continue;
        b->x += b->hspeed;
        b->y += b->vspeed;
    }
}

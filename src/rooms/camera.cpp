// Cameras and the camera table.
#include "rooms/camera.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/textures.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/code.h"
#include "script/coercion.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/value.h"

// Keeps the camera table and turns a camera's rectangle, angle and kind of projection into the
// matrices used for drawing. Update moves the rectangle after its target or runs a script, a
// builder derives the view and projection, RebuildProducts derives the product and its inverse,
// and ApplyMatrices passes the result to the graphics device. The slot table owns the cameras,
// while the active pointer, the fixed entries and the last-hit index are shortcuts into it that
// must be cleared when a camera is deleted. Outside collector mode, camera scripts need RoomStart
// to have made the script instance. Loading parses a whole saved table before it replaces the live
// one.
CCameraManager g_CameraManager;
// UpdateViewSlots resolves this id into fixed entry 0; -1 resolves to no camera.
int32_t Camera_DefaultId = -1;

namespace {

constexpr float kDegToRad = 0.017453292f;

void Identity(Matrix44* m) {
    memset(m->m, 0, sizeof m->m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

Matrix44 Inverse(const Matrix44& m) {
    // Matrix_Invert works in place, so the copy keeps the caller's matrix intact.
    Matrix44 out = m;
    Matrix_Invert(out);
    return out;
}

// Turns an angle in degrees into a unit up vector in the xy plane: 0 gives (0, 1, 0) and 90 gives
// (-1, 0, 0).
void Up(float angle, float out[3]) {
    out[0] = std::sin(-angle * kDegToRad);
    out[1] = std::cos(-angle * kDegToRad);
    out[2] = 0.0f;
}

void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is, which avoids dividing by zero.
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

}  // namespace

// ------------------------------------------------------------------ CCamera

void* CCamera::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
// Cameras come from the memory manager, unlike the slot array, which uses calloc, realloc and
// free. The matching operator new is noexcept, so a failed allocation makes the new expression
// yield null instead of running the constructor; callers test for that.
void CCamera::operator delete(void* block) { ZV_FREE(block); }

CCamera::CCamera() {
    Identity(&m_proj);
    Identity(&m_view);
    // The product and its inverse stay zero until a builder or a matrix setter runs. ApplyMatrices
    // guards its divisions against the zero sizes this gives.
    memset(&m_viewProj, 0, sizeof m_viewProj);
    Identity(&m_invProj);
    Identity(&m_invView);
    memset(&m_invViewProj, 0, sizeof m_invViewProj);
    m_viewX = m_viewY = m_viewW = m_viewH = 0.0f;
    m_speedX = m_speedY = 0.0f;
    m_borderX = m_borderY = 0.0f;
    m_angle = 0.0f;
    // -1 means none here and for the id and the scripts; the table sets the real id when it stores
    // the camera.
    m_target = -1;
    m_id = -1;
    m_beginScript = m_endScript = m_updateScript = -1;
    m_is2D = true;
    m_dirty = false;
    m_roomCopy = false;
    m_kept = false;
}

// Stricter than IsOrthographic, which tests just entry 11 of the projection: this also demands no
// mixing between axes in the projection and no effect of world x or y on view depth. The
// comparisons are exact, so even a tiny nonzero entry clears the flag.
void CCamera::Update2DFlag() {
    const float* p = m_proj.m;
    const float* v = m_view.m;
    m_is2D = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
             p[11] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

// Must run after m_view or m_proj changes, since the product, its inverse and the 2D flag derive
// from both. The view comes first in the product because points are row vectors, with translation
// in entries 12 to 14.
void CCamera::RebuildProducts() {
    Matrix_Multiply(&m_viewProj, &m_view, &m_proj);
    m_invViewProj = Inverse(m_viewProj);
    Update2DFlag();
}

// Takes the centre as arguments but the size and angle from the members, so m_viewW, m_viewH and
// m_angle must be set first.
void CCamera::Build2DView(float cx, float cy) {
    float up[3];
    Up(m_angle, up);
    // The eye sits halfway along the 0 to 32000 depth range, so world z from -16000 to 16000 falls
    // inside it.
    const float eye[3] = {cx, cy, -16000.0f};
    const float target[3] = {cx, cy, 0.0f};
    Matrix_BuildLookAt(&m_view, eye, target, up);
    m_invView = Inverse(m_view);
    Matrix_BuildOrtho(&m_proj, m_viewW, m_viewH, 0.0f, 32000.0f);
    m_invProj = Inverse(m_proj);
    RebuildProducts();
    // The matrices now match the rectangle, so a later dirty check has nothing left to do.
    m_dirty = false;
}

void CCamera::Build3DView(float cx, float cy) {
    float up[3];
    Up(m_angle, up);
    // The eye's distance from the z = 0 plane equals the view width. For a 640 by 480 view it
    // stands at z -640, and the height passed to the projection below is -480 / 640 = -0.75.
    const float eye[3] = {cx, cy, -m_viewW};
    const float target[3] = {cx, cy, 0.0f};
    Matrix_BuildLookAt(&m_view, eye, target, up);
    m_invView = Inverse(m_view);
    // A zero width would divide by zero: the builder then gives the identity.
    const float h = m_viewW != 0.0f ? -m_viewH / m_viewW : 0.0f;
    Matrix_BuildPerspective(&m_proj, 1.0f, h, 1.0f, 32000.0f);
    m_invProj = Inverse(m_proj);
    RebuildProducts();
    m_dirty = false;
}

void CCamera::Rebuild() {
    const float cx = m_viewX + m_viewW * 0.5f, cy = m_viewY + m_viewH * 0.5f;
    // The kind is read from the current projection, so a perspective camera stays perspective
    // across rebuilds. A new camera has an identity projection and therefore takes the 2D path.
    if (IsOrthographic()) {
        Build2DView(cx, cy);
    } else {
        Build3DView(cx, cy);
    }
}

void CCamera::GetUploadProjection(Matrix44* out) const {
    *out = m_proj;
    // Negates the y column of the copy. m_proj itself stays unflipped, so its stored inverse and
    // products remain valid.
    if (g_TargetSign != -1) {
        out->m[1] = -out->m[1];
        out->m[5] = -out->m[5];
        out->m[9] = -out->m[9];
        out->m[13] = -out->m[13];
    }
}

void CCamera::ApplyMatrices() {
    if (m_dirty) Rebuild();
    float x, y, w, h, angle;
    // No rectangle is derived from a perspective matrix; the whole room stands in for the view
    // area, or a 1 by 1 area when there is no room.
    if (!IsOrthographic()) {
        CRoom* room = Room_Current();
        x = 0.0f;
        y = 0.0f;
        w = room ? static_cast<float>(room->m_width) : 1.0f;
        h = room ? static_cast<float>(room->m_height) : 1.0f;
        angle = 0.0f;
    } else {
        // Recovers the area from the matrices, not from m_viewX and its neighbours, so it also
        // fits matrices set directly. Rows 0 and 1 of the inverse product are the world vectors
        // for one clip unit in x and y, that is half the width and half the height: a row 0 of
        // length 320 gives w = 640.
        const float* M = m_invViewProj.m;
        const float lw = M[0] * M[0] + M[1] * M[1] + M[2] * M[2];
        const float lh = M[4] * M[4] + M[5] * M[5] + M[6] * M[6];
        w = lw > 0.0f ? 2.0f * std::sqrt(lw) : 0.0f;
        h = lh > 0.0f ? 2.0f * std::sqrt(lh) : 0.0f;
        x = m_invView.m[12] - w * 0.5f;
        y = m_invView.m[13] - h * 0.5f;
        float c = h != 0.0f ? M[5] * 2.0f / h : 1.0f;
        // Rounding can push the ratio slightly past 1, and acos would then return NaN.
        if (c > 1.0f) c = 1.0f;
        if (c < -1.0f) c = -1.0f;
        float a = std::acos(c);
        // acos covers only half a turn, so the sign of M[4] selects the other half. With M[4] =
        // -240 and M[5] = 0, h is 480, c is 0 and a is a quarter turn, which becomes three
        // quarters, or 270 degrees.
        if (h != 0.0f && M[4] * 2.0f / h < 0.0f) a = 6.2831855f - a;
        angle = a / 6.2831855f * 360.0f;
    }
    GraphicsDevice& d = g_GraphicsDevice;
    d.viewX = x;
    d.viewY = y;
    d.viewW = w;
    d.viewH = h;
    d.viewAngle = angle;
    d.orthographic = IsOrthographic();
    Graphics_SetViewBounds(x, y, w, h, angle);
    Matrix44 projection;
    GetUploadProjection(&projection);
    Graphics_SetMatrix(MATRIX_VIEW, &m_view);
    Graphics_SetMatrix(MATRIX_PROJECTION, &projection);
    Graphics_MarkWorldDirty();
}

void CCamera::Update() {
    // An update script replaces the built-in following: with one set, the target is ignored.
    if (m_updateScript != -1) {
        RunScript(m_updateScript);
    } else if (m_target >= 0) {
        CInstance* instance = nullptr;
        // Values above 99999 are looked up as instance ids; lower ones are object indexes, for
        // which the first instance neither destroyed nor deactivated is followed.
        if (m_target > 99999) {
            instance = Instance_IdMap.Find(m_target);
        } else if (CObject* object = Object_Lookup(m_target)) {
            for (CObjectInstanceNode* node = object->m_allInstances.head; node; node = node->next) {
                CInstance* candidate = node->instance;
                if (candidate && !(candidate->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) {
                    instance = candidate;
                    break;
                }
            }
        }
        if (instance && !(instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) {
            if (instance->i_flags & INSTANCE_BBOX_DIRTY) instance->ComputeBoundingBox(true);
            CRoom* room = Room_Current();
            const float roomW = room ? static_cast<float>(room->m_width) : 0.0f;
            const float roomH = room ? static_cast<float>(room->m_height) : 0.0f;
            const float W = m_viewW, H = m_viewH, X0 = m_viewX, Y0 = m_viewY;
            const float ix = std::floor(instance->i_x), iy = std::floor(instance->i_y);
            // Works on one axis: the view stays put until the target comes within the border of an
            // edge, then moves just enough to restore that margin. With size 640, border 100 and
            // start 0, a target at 500 leaves 0, while one at 600 gives 600 + 100 - 640 = 60. If
            // the two borders fill the view, as 400 does here, the target is centred.
            auto follow = [](float i, float border, float size, float start) {
                if (2.0f * border >= size) return i - size * 0.5f;
                if (start > i - border) return i - border;
                if (i + border > start + size) return i + border - size;
                return start;
            };
            float x = follow(ix, m_borderX, W, X0);
            float y = follow(iy, m_borderY, H, Y0);
            // The far edge is tested after the near one and so has the last word: a view 640 wide
            // in a room 500 wide ends at x = -140.
            if (x < 0.0f) x = 0.0f;
            if (x + W > roomW) x = roomW - W;
            if (y < 0.0f) y = 0.0f;
            if (y + H > roomH) y = roomH - H;
            // Each axis is limited by its own speed (a negative one: no limit).
            auto limit = [](float v, float start, float speed) {
                if (speed < 0.0f) return v;
                if (v < start && start - v > speed) return start - speed;
                if (v > start && v - start > speed) return start + speed;
                return v;
            };
            // Limiting comes after the room clamp and measures from the old position. A wanted
            // move from 0 to 60 at speed 4 yields 4, and speed 0 holds the axis still.
            x = limit(x, X0, m_speedX);
            y = limit(y, Y0, m_speedY);
            m_viewX = x;
            m_viewY = y;
            if (IsOrthographic()) {
                Build2DView(x + W * 0.5f, y + H * 0.5f);
            } else {
                Build3DView(x + W * 0.5f, y + H * 0.5f);
            }
        }
    }
    // Picks up a rebuild requested by the script or pending while no target was found; after a
    // follow step the builder has already cleared the flag.
    if (m_dirty) Rebuild();
}

void CCamera::RunBeginScript() { RunScript(m_beginScript); }
void CCamera::RunEndScript() { RunScript(m_endScript); }

void CCamera::RunScript(int32_t script) {
    if (script == -1) return;
    // The script sees the camera's id in Event_CurrentObject. The former value is put back
    // afterwards so that the surrounding event, or an outer camera script, continues with its own.
    const int32_t saved = Event_CurrentObject;
    Event_CurrentObject = m_id;
    RValue result;
    RValue_SetUndefined(&result);
    // In instance-reference mode the script runs on the global object,
    // compiled or not (the script machinery takes it where an instance goes).
    if (Game_CollectorOn && Global_Object) {
        CInstance* global = reinterpret_cast<CInstance*>(Global_Object);
        Script_Perform(script, global, global, 0, &result, nullptr);
    } else if (CInstance* self = g_CameraManager.ScriptInstance()) {
        Script_Perform(script, self, self, 0, &result, nullptr);
    }
    RValue_Free(&result);
    Event_CurrentObject = saved;
}

// The rectangle, angle and m_dirty are not touched. If the camera is dirty, or is rebuilt later,
// the matrix given here is replaced by one made from the rectangle.
void CCamera::SetViewMat(const Matrix44& m) {
    m_view = m;
    m_invView = Inverse(m_view);
    RebuildProducts();
}

void CCamera::SetProjMat(const Matrix44& m) {
    m_proj = m;
    m_invProj = Inverse(m_proj);
    RebuildProducts();
}

void CCamera::GetPosition(float out[3]) const {
    // The translation row of the inverse view is the eye's place in the world.
    out[0] = m_invView.m[12];
    out[1] = m_invView.m[13];
    out[2] = m_invView.m[14];
}

void CCamera::GetLookDir(float out[3]) const {
    // The third column of the view matrix is the viewing axis in world space; GetUpDir reads the
    // second column in the same way.
    out[0] = m_view.m[2];
    out[1] = m_view.m[6];
    out[2] = m_view.m[10];
    Normalise(out);
}

void CCamera::GetUpDir(float out[3]) const {
    out[0] = m_view.m[1];
    out[1] = m_view.m[5];
    out[2] = m_view.m[9];
    Normalise(out);
}

// Inverses and product are copied along with their sources, so the set stays consistent without
// being recomputed.
void CCamera::CopyView(const CCamera& from) {
    m_proj = from.m_proj;
    m_view = from.m_view;
    m_viewProj = from.m_viewProj;
    m_invProj = from.m_invProj;
    m_invView = from.m_invView;
    m_invViewProj = from.m_invViewProj;
    m_viewX = from.m_viewX;
    m_viewY = from.m_viewY;
    m_viewW = from.m_viewW;
    m_viewH = from.m_viewH;
    m_angle = from.m_angle;
}

// ------------------------------------------------------------- save and load

namespace {

void WriteInt(IBuffer* b, int32_t v) {
    RValue value;
    // The integer travels through a real value; a double holds every 32-bit integer exactly.
    RValue_SetReal(&value, v);
    b->Write(BUFFER_S32, &value);
}

void WriteFloat(IBuffer* b, float v) {
    RValue value;
    RValue_SetReal(&value, v);
    b->Write(BUFFER_F32, &value);
}

bool ReadValue(IBuffer* b, int32_t type, RValue* out) {
    // The value starts undefined so that the read never meets uninitialised contents. A result of
    // 0 from Read means success.
    RValue_SetUndefined(out);
    return b->Read(type, out) == 0;
}

bool ReadInt(IBuffer* b, int32_t* out) {
    RValue v;
    if (!ReadValue(b, BUFFER_S32, &v)) return false;
    *out = ZVGetInt32(&v, 0);
    RValue_Free(&v);
    return true;
}

bool ReadBool(IBuffer* b, bool* out) {
    RValue v;
    // Flags are stored as 32-bit integers, matching what CCamera::Save writes for them.
    if (!ReadValue(b, BUFFER_S32, &v)) return false;
    *out = ZVGetBool(&v, 0);
    RValue_Free(&v);
    return true;
}

bool ReadFloat(IBuffer* b, float* out) {
    RValue v;
    if (!ReadValue(b, BUFFER_F32, &v)) return false;
    *out = ZVGetFloat(&v, 0);
    RValue_Free(&v);
    return true;
}

// Bytes of one saved camera record: the id, 96 matrix entries, 9 floats and
// 6 ints.
constexpr int32_t kCameraRecordBytes = 4 * (1 + 96 + 9 + 6);

}  // namespace

// The order and types here are the saved format: Load must mirror them, and kCameraRecordBytes
// must follow a change. That is 112 values of 4 bytes, 448 in total. The matrices are written out
// because SetViewMat and SetProjMat can give them contents the rectangle does not describe.
// m_roomCopy and m_kept are not saved.
void CCamera::Save(IBuffer* b) const {
    WriteInt(b, m_id);
    for (const Matrix44* m : {&m_proj, &m_view, &m_viewProj, &m_invProj, &m_invView, &m_invViewProj})
        for (float f : m->m) WriteFloat(b, f);
    for (float f : {m_viewX, m_viewY, m_viewW, m_viewH, m_speedX, m_speedY, m_borderX, m_borderY, m_angle})
        WriteFloat(b, f);
    WriteInt(b, m_target);
    WriteInt(b, m_beginScript);
    WriteInt(b, m_endScript);
    WriteInt(b, m_updateScript);
    WriteInt(b, m_is2D ? 1 : 0);
    WriteInt(b, m_dirty ? 1 : 0);
}

// A failure part way leaves the camera half filled, so the caller has to discard it, as
// CCameraManager::Load does.
bool CCamera::Load(IBuffer* b) {
    if (!ReadInt(b, &m_id)) return false;
    for (Matrix44* m : {&m_proj, &m_view, &m_viewProj, &m_invProj, &m_invView, &m_invViewProj})
        for (float& f : m->m)
            if (!ReadFloat(b, &f)) return false;
    for (float* f : {&m_viewX, &m_viewY, &m_viewW, &m_viewH, &m_speedX, &m_speedY, &m_borderX, &m_borderY, &m_angle})
        if (!ReadFloat(b, f)) return false;
    for (int32_t* i : {&m_target, &m_beginScript, &m_endScript, &m_updateScript})
        if (!ReadInt(b, i)) return false;
    return ReadBool(b, &m_is2D) && ReadBool(b, &m_dirty);
}

// ---------------------------------------------------------- CCameraManager

CCameraManager::CCameraManager() {
    m_active = nullptr;
    m_scriptInstance = nullptr;
    m_slots = static_cast<CCamera**>(calloc(1, sizeof(CCamera*)));
    for (CCamera*& c : m_fixed) c = nullptr;
    // If the first allocation fails, the capacity is 0 and the scans find nothing; Grow can still
    // create the array later.
    m_capacity = m_slots ? 1 : 0;
    m_firstSlot = 0;
    m_lastHit = -1;
}

CCameraManager::~CCameraManager() {
    // A process that never shut the runner down (a tool, a test) still holds
    // the cameras of its last load here. The memory manager is never torn
    // down, so the cameras can go back to it even this late.
    for (int32_t i = 0; i < m_capacity; ++i) {
        delete m_slots[i];
        m_slots[i] = nullptr;
    }
    free(m_slots);
    m_slots = nullptr;
    m_capacity = 0;
}

// On failure realloc leaves the old block alone, so the table and its capacity stay usable.
bool CCameraManager::Grow(int32_t capacity) {
    if (capacity <= m_capacity) return true;
    void* grown = realloc(m_slots, static_cast<size_t>(capacity) * sizeof(CCamera*));
    if (!grown) return false;
    m_slots = static_cast<CCamera**>(grown);
    // New entries must be null because the scans take a non-null entry for a live camera.
    for (int32_t i = m_capacity; i < capacity; ++i) m_slots[i] = nullptr;
    m_capacity = capacity;
    return true;
}

CCamera* CCameraManager::CreateCamera() {
    CCamera* camera = new CCamera();
    if (!camera) return nullptr;
    int32_t slot = -1;
    // Slots below the hint are skipped even when empty, so ids there are not reused by creation.
    for (int32_t i = m_firstSlot; i < m_capacity; ++i) {
        if (!m_slots[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        const int32_t old = m_capacity;
        if (!Grow(old > 0 ? old * 2 : 1)) {
            delete camera;
            return nullptr;
        }
        // Normally the first new slot is used: a full table of 4 grows to 8 and gives slot 4. A
        // hint past the old end wins instead; with a hint of 20 the second Grow makes room for 21
        // slots.
        slot = old < m_firstSlot ? m_firstSlot : old;
        if (slot >= m_capacity && !Grow(slot + 1)) {
            delete camera;
            return nullptr;
        }
    }
    m_slots[slot] = camera;
    camera->m_id = slot;
    // Speeds up the next lookup, and is also the value Camera_ResumeSlotSearch takes as the new
    // search hint.
    m_lastHit = slot;
    return camera;
}

CCamera* CCameraManager::FindInTable(int32_t id) {
    // Tested before FindIndex, whose last-hit check runs ahead of its own -1 test.
    if (id == -1) return nullptr;
    const int32_t slot = FindIndex(id);
    return slot >= 0 ? m_slots[slot] : nullptr;
}

int32_t CCameraManager::FindIndex(int32_t id) {
    // The cached index is checked for range, occupancy and id before use, so a stale one merely
    // costs a scan.
    if (m_lastHit >= 0 && m_lastHit < m_capacity && m_slots[m_lastHit] && m_slots[m_lastHit]->m_id == id)
        return m_lastHit;
    if (id == -1) return -1;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] && m_slots[i]->m_id == id) {
            m_lastHit = i;
            return i;
        }
    }
    return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id) {
    if (m_lastHit >= 0 && m_lastHit < m_capacity && m_slots[m_lastHit] && m_slots[m_lastHit]->m_id == id)
        return m_slots[m_lastHit];
    // The current room's cameras are tried before the linear scan. A hit here leaves m_lastHit
    // unchanged.
    for (CCamera* c : m_fixed)
        if (c && c->m_id == id) return c;
    return FindInTable(id);
}

void CCameraManager::DeleteSlot(int32_t slot) {
    CCamera* camera = m_slots[slot];
    if (!camera) return;
    // Shortcuts are cleared before the camera is freed. Ids held elsewhere, such as in room views,
    // are not changed: they stop resolving until a new camera takes the same slot.
    if (m_active == camera) m_active = nullptr;
    // A fixed slot never keeps a deleted camera.
    for (CCamera*& c : m_fixed)
        if (c == camera) c = nullptr;
    delete camera;
    m_slots[slot] = nullptr;
    if (m_lastHit == slot) m_lastHit = -1;
}

void CCameraManager::DestroyCamera(int32_t id) {
    if (id == -1) return;
    const int32_t slot = FindIndex(id);
    if (slot >= 0) DeleteSlot(slot);
}

// An id that matches no camera leaves no active camera.
void CCameraManager::SetActiveCamera(int32_t id) { m_active = GetCamera(id); }

void CCameraManager::FreeAll() {
    for (int32_t i = 0; i < m_capacity; ++i) {
        delete m_slots[i];
        m_slots[i] = nullptr;
    }
    // The cameras are gone, so the shortcuts to them must go too; the slot array keeps its size.
    for (CCamera*& c : m_fixed) c = nullptr;
    m_active = nullptr;
    m_scriptInstance = nullptr;
    m_lastHit = -1;
}

CCamera* CCameraManager::CreateFromViewEntry(float x, float y, float w, float h, float speedX, float speedY,
                                             float borderX, float borderY, int32_t target) {
    CCamera* camera = CreateCamera();
    if (!camera) return nullptr;
    camera->m_viewX = x;
    camera->m_viewY = y;
    camera->m_viewW = w;
    camera->m_viewH = h;
    camera->m_speedX = speedX;
    camera->m_speedY = speedY;
    camera->m_borderX = borderX;
    camera->m_borderY = borderY;
    camera->m_target = target;
    camera->m_angle = 0.0f;
    // Needs the rectangle and angle set above. The builder wants the centre: x = 100 and w = 640
    // give 420.
    camera->Build2DView(x + w * 0.5f, y + h * 0.5f);
    return camera;
}

CCamera* CCameraManager::CloneCamera(int32_t id) {
    CCamera* source = GetCamera(id);
    if (!source) return nullptr;
    // Creation may move the slot array, but that array holds pointers, so source stays valid.
    CCamera* camera = CreateCamera();
    if (!camera) return nullptr;
    camera->m_viewX = source->m_viewX;
    camera->m_viewY = source->m_viewY;
    camera->m_viewW = source->m_viewW;
    camera->m_viewH = source->m_viewH;
    camera->m_speedX = source->m_speedX;
    camera->m_speedY = source->m_speedY;
    camera->m_borderX = source->m_borderX;
    camera->m_borderY = source->m_borderY;
    camera->m_angle = source->m_angle;
    camera->m_target = source->m_target;
    camera->m_beginScript = source->m_beginScript;
    camera->m_endScript = source->m_endScript;
    camera->m_updateScript = source->m_updateScript;
    camera->m_view = source->m_view;
    camera->m_invView = Inverse(camera->m_view);
    camera->m_proj = source->m_proj;
    camera->m_invProj = Inverse(camera->m_proj);
    Matrix_Multiply(&camera->m_viewProj, &camera->m_view, &camera->m_proj);
    camera->m_invViewProj = Inverse(camera->m_viewProj);
    camera->Update2DFlag();
    // Marks the clone for deletion by RoomEnd unless m_kept is set. The clone has its own id, the
    // slot it was given.
    camera->m_roomCopy = true;
    camera->m_kept = source->m_kept;
    camera->m_dirty = false;
    return camera;
}

void CCameraManager::RoomStart() {
    if (!m_scriptInstance) m_scriptInstance = new CInstance(0, -1, false, 0.0f, 0.0f);
    UpdateViewSlots();
}

void CCameraManager::UpdateViewSlots() {
    // Entry 0 is the default camera and view i goes to entry i + 1. The lookup bypasses GetCamera,
    // which would consult the very entries being replaced.
    m_fixed[0] = FindInTable(Camera_DefaultId);
    CRoom* room = Room_Current();
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const RoomView* view = room ? room->m_views[i] : nullptr;
        m_fixed[i + 1] = view ? FindInTable(view->cameraId) : nullptr;
    }
}

void CCameraManager::RoomEnd() {
    delete m_scriptInstance;
    m_scriptInstance = nullptr;
    // Cameras below the hint survive, as do those that are not clones and those marked kept.
    // CameraManager_RoomEnd sets m_kept from the room's persistence just before this runs.
    for (int32_t i = m_firstSlot; i < m_capacity; ++i) {
        CCamera* c = m_slots[i];
        if (c && c->m_roomCopy && !c->m_kept) DeleteSlot(i);
    }
    for (CCamera*& c : m_fixed) c = nullptr;
}

// Empty slots are written as a 0 flag: four slots with one camera in slot 1 give 4, 0, 1, the
// record, 0, 0.
void CCameraManager::Save(IBuffer* b) const {
    WriteInt(b, m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) {
        WriteInt(b, m_slots[i] ? 1 : 0);
        if (m_slots[i]) m_slots[i]->Save(b);
    }
}

bool CCameraManager::Load(IBuffer* b) {
    // The whole section is read and checked before the table changes: a
    // damaged section leaves the cameras as they were.
    const int32_t start = b->cursor;
    int32_t count = 0;
    // The limit bounds the loop below when the count is damaged.
    if (!ReadInt(b, &count) || count < 0 || count > CAMERA_SAVE_MAX_SLOTS) {
        b->cursor = start;
        return false;
    }
    CCamera** loaded = nullptr;
    int32_t loadedCount = 0;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        bool present = false;
        if (!ReadBool(b, &present)) {
            ok = false;
            break;
        }
        if (!present) continue;
        // A record must fit in the bytes left before anything is allocated.
        if (b->size - b->cursor < kCameraRecordBytes) {
            ok = false;
            break;
        }
        CCamera* camera = new CCamera();
        if (!camera) {
            ok = false;
            break;
        }
        // The id later serves as a slot index in InsertCamera, so a huge one would force a huge
        // table and a negative one has no slot.
        if (!camera->Load(b) || camera->m_id < 0 || camera->m_id >= CAMERA_SAVE_MAX_SLOTS) {
            delete camera;
            ok = false;
            break;
        }
        // Two records with one id would land in the same slot, and the second insertion would
        // delete the first camera.
        for (int32_t k = 0; k < loadedCount; ++k) {
            if (loaded[k]->m_id == camera->m_id) ok = false;
        }
        if (!ok) {
            delete camera;
            break;
        }
        void* grown = ZV_REALLOC(loaded, static_cast<uint64_t>(loadedCount + 1) * sizeof(CCamera*));
        if (!grown) {
            delete camera;
            ok = false;
            break;
        }
        loaded = static_cast<CCamera**>(grown);
        loaded[loadedCount++] = camera;
    }
    if (!ok) {
        // The staged cameras belong to this function until they are inserted, so a failure frees
        // them and rewinds the cursor to the section's start.
        for (int32_t k = 0; k < loadedCount; ++k) delete loaded[k];
        ZV_FREE(loaded);
        b->cursor = start;
        return false;
    }
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] && m_slots[i]->m_id != -1) DeleteSlot(i);
    }
    // The fixed slots name cameras of the old table.
    for (CCamera*& c : m_fixed) c = nullptr;
    // Cameras return to the slots named by their saved ids, not by their order in the section.
    // Ownership passes to InsertCamera, so just the temporary array is freed afterwards.
    for (int32_t k = 0; k < loadedCount; ++k) InsertCamera(loaded[k], loaded[k]->m_id);
    ZV_FREE(loaded);
    return true;
}

// Takes ownership of the camera: where it cannot be stored, it is deleted here and the caller must
// not use it again.
void CCameraManager::InsertCamera(CCamera* camera, int32_t id) {
    if (!camera) return;
    if (id == -1) {
        int32_t slot = -1;
        for (int32_t i = m_firstSlot; i < m_capacity; ++i) {
            if (!m_slots[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            // Read before Grow changes m_capacity, so it names the first new slot.
            slot = m_capacity;
            if (!Grow(m_capacity > 0 ? m_capacity * 2 : 1)) {
                delete camera;
                return;
            }
        }
        m_slots[slot] = camera;
        camera->m_id = slot;
        m_lastHit = slot;
        return;
    }
    if (id < 0) {
        delete camera;
        return;
    }
    if (id >= m_capacity) {
        // Doubles if that covers the id, otherwise leaves some room past it: with capacity 8, id
        // 10 gives 16 and id 40 gives 56. The strict comparison matters, since id 16 needs more
        // than 16 slots and gets 32.
        const int32_t grown = 2 * m_capacity > id ? 2 * m_capacity : id + 16;
        if (!Grow(grown)) {
            delete camera;
            return;
        }
    }
    // An occupant is replaced, and DeleteSlot also drops the shortcuts to it.
    if (m_slots[id]) DeleteSlot(id);
    camera->m_id = id;
    m_slots[id] = camera;
}

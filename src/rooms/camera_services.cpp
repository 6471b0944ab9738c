// What the rest of the runner asks of the cameras: the view cameras of rooms
// as they load and copy, the manager's reset and default camera at game
// load, the active camera for tiled drawing and the surface target stack,
// and the saved camera section.
#include <cstring>

#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "rooms/camera.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "rooms/view.h"
#include "runtime/runtime.h"

int32_t Camera_CreateForView(float x, float y, float w, float h, int32_t borderX, int32_t borderY, int32_t speedX,
                             int32_t speedY, int32_t followObject) {
    CCamera* camera = g_CameraManager.CreateFromViewEntry(x, y, w, h, static_cast<float>(speedX),
                                                          static_cast<float>(speedY), static_cast<float>(borderX),
                                                          static_cast<float>(borderY), followObject);
    return camera ? camera->m_id : -1;
}

int32_t Camera_Clone(int32_t id) {
    CCamera* camera = g_CameraManager.CloneCamera(id);
    return camera ? camera->m_id : -1;
}

// Creation and room-end sweeps start at the slot of the last camera made
// while the rooms loaded.
void Camera_ResumeSlotSearch() { g_CameraManager.SetFirstSlotHint(g_CameraManager.LastHit()); }

void CameraManager_Reset() { g_CameraManager.FreeAll(); }

void Camera_CreateDefault() { View_CreateDefaultCamera(); }

bool Camera_ActiveIs2D() {
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    return camera == nullptr || camera->Is2D();
}

CCamera* CameraManager_GetActiveCamera() { return g_CameraManager.GetActiveCamera(); }

void Camera_GetViewArea(const CCamera* camera, float out[5]) {
    if (camera == nullptr) {
        const GraphicsDevice& d = g_GraphicsDevice;
        out[0] = d.viewX;
        out[1] = d.viewY;
        out[2] = d.viewW;
        out[3] = d.viewH;
        out[4] = d.viewAngle;
        return;
    }
    out[0] = camera->m_viewX;
    out[1] = camera->m_viewY;
    out[2] = camera->m_viewW;
    out[3] = camera->m_viewH;
    out[4] = camera->m_angle;
}

void Camera_GetViewMat(const CCamera* camera, float out[16]) {
    if (camera == nullptr) return;
    for (int i = 0; i < 16; ++i) out[i] = camera->m_view.m[i];
}

void Camera_GetProjMat(const CCamera* camera, float out[16]) {
    if (camera == nullptr) return;
    for (int i = 0; i < 16; ++i) out[i] = camera->m_proj.m[i];
}

// Without a camera the view lives only in the back end, which then takes the
// area itself.
void Camera_SetViewArea(CCamera* camera, float x, float y, float width, float height, float angle) {
    if (camera == nullptr) {
        Graphics_SetViewArea(x, y, width, height, angle);
        return;
    }
    camera->m_viewX = x;
    camera->m_viewY = y;
    camera->m_viewW = width;
    camera->m_viewH = height;
    camera->m_angle = angle;
}

void Camera_SetViewMat(CCamera* camera, const float* matrix) {
    if (camera == nullptr) return;
    Matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i] = matrix[i];
    camera->SetViewMat(m);
}

void Camera_SetProjMat(CCamera* camera, const float* matrix) {
    if (camera == nullptr) return;
    Matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i] = matrix[i];
    camera->SetProjMat(m);
}

void Camera_ApplyMatrices(CCamera* camera) {
    if (camera) camera->ApplyMatrices();
}

CCamera* Room_SetSurfaceCameraView(float x, float y, float width, float height, float angle) {
    View_ApplyDefaultCamera(x, y, width, height, angle);
    return g_CameraManager.GetCamera(Camera_DefaultId);
}

void CameraManager_Save(IBuffer* buffer) {
    if (buffer) g_CameraManager.Save(buffer);
}

bool CameraManager_Load(IBuffer* buffer) { return buffer && g_CameraManager.Load(buffer); }

// The stage is a private copy of the section's bytes, checked by reading them
// into a scratch table: the commit reads the copy, so it no longer depends on
// the save buffer (which game code may free while a load runs).
struct CameraSaveStage {
    IBuffer* copy;
};

CameraSaveStage* CameraManager_Parse(IBuffer* buffer) {
    if (buffer == nullptr) return nullptr;
    const int32_t start = buffer->cursor;
    {
        CCameraManager scratch;
        if (!scratch.Load(buffer)) return nullptr;
    }
    // The copy starts on an alignment boundary and keeps the alignment, so
    // its typed reads skip the same padding the save's did.
    const int32_t alignment = buffer->alignment > 0 ? buffer->alignment : 1;
    const int32_t base = start - start % alignment;
    const int32_t end = buffer->cursor;
    if (start < 0 || end < start || end > buffer->size) {
        buffer->cursor = start;
        return nullptr;  // a wrap buffer's section that ran round its end
    }
    const int32_t length = end - base;
    auto* stage = static_cast<CameraSaveStage*>(ZV_ALLOC(sizeof(CameraSaveStage), true));
    if (stage == nullptr) return nullptr;
    stage->copy = new Buffer_Standard(length, BUFFER_FIXED, alignment);
    if (stage->copy == nullptr || (length > 0 && stage->copy->data == nullptr)) {
        CameraManager_Discard(stage);
        buffer->cursor = start;
        return nullptr;
    }
    if (length > 0) memcpy(stage->copy->data, buffer->data + base, static_cast<size_t>(length));
    stage->copy->cursor = start - base;
    // The copy must read as the original did (a wrap buffer's base could
    // shift its padding); the commit then cannot fail on the bytes.
    {
        CCameraManager scratch;
        const bool same = scratch.Load(stage->copy);
        stage->copy->cursor = start - base;
        if (!same) {
            CameraManager_Discard(stage);
            buffer->cursor = start;
            return nullptr;
        }
    }
    return stage;
}

bool CameraManager_Commit(CameraSaveStage* stage) {
    if (stage == nullptr) return false;
    const bool ok = g_CameraManager.Load(stage->copy);
    CameraManager_Discard(stage);
    return ok;
}

void CameraManager_Discard(CameraSaveStage* stage) {
    if (stage == nullptr) return;
    delete stage->copy;
    ZV_FREE(stage);
}

void CameraManager_RoomStart() { g_CameraManager.RoomStart(); }

void CameraManager_RoomEnd(CRoom* room) {
    if (room) {
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
            const RoomView* view = room->m_views[i];
            if (!view || view->cameraId == -1) continue;
            if (CCamera* camera = g_CameraManager.GetCamera(view->cameraId)) camera->m_kept = room->m_persistent;
        }
    }
    if (Game_LayerEra) g_CameraManager.RoomEnd();
}

bool Camera_GetMappingMatrices(int32_t id, float viewProj[16], float invViewProj[16]) {
    CCamera* camera = g_CameraManager.GetCamera(id);
    if (!camera) return false;
    if (camera->IsMatrixDirty()) camera->Rebuild();
    std::memcpy(viewProj, camera->GetViewProjMat().m, 16 * sizeof(float));
    std::memcpy(invViewProj, camera->GetInvViewProjMat().m, 16 * sizeof(float));
    return true;
}

bool Camera_GetViewCorners(int32_t id, float x[4], float y[4]) {
    CCamera* camera = g_CameraManager.GetCamera(id);
    if (!camera) return false;
    if (camera->IsMatrixDirty()) camera->Update();
    const float* m = camera->GetInvViewProjMat().m;
    const float px[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float py[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (int k = 0; k < 4; ++k) {
        x[k] = px[k] * m[0] + py[k] * m[4] + m[12];
        y[k] = px[k] * m[1] + py[k] * m[5] + m[13];
    }
    return true;
}

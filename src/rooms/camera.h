// Cameras: the view and projection matrices of a view with their product and
// inverses, the 2D view rectangle and angle they are rebuilt from, the rules
// by which the rectangle follows an instance, and the camera scripts. Every
// camera lives in the one camera table (CCameraManager); its id is its slot.
// Main thread only. Rooms' own header: other subsystems reach the cameras
// through rooms/rooms.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/matrices.h"

class CInstance;
class IBuffer;

class CCamera {
public:
    CCamera();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    void Build2DView(float cx, float cy);
    void Build3DView(float cx, float cy);
    // The builder that fits the projection kind, at the rectangle's centre.
    void Rebuild();
    // Hands the matrices and the view area to the graphics back end
    // (rebuilding first when dirty); does not make the camera active.
    void ApplyMatrices();
    // The projection the back end gets: as stored while a surface is the
    // target, with its y axis flipped while the window is.
    void GetUploadProjection(Matrix44* out) const;
    void Update();
    void RunBeginScript();
    void RunEndScript();
    void RunScript(int32_t script);

    void SetViewMat(const Matrix44& m);
    void SetProjMat(const Matrix44& m);
    const Matrix44& GetProjMat() const { return m_proj; }
    const Matrix44& GetViewMat() const { return m_view; }
    const Matrix44& GetViewProjMat() const { return m_viewProj; }
    const Matrix44& GetInvProjMat() const { return m_invProj; }
    const Matrix44& GetInvViewMat() const { return m_invView; }
    const Matrix44& GetInvViewProjMat() const { return m_invViewProj; }
    void GetPosition(float out[3]) const;
    void GetLookDir(float out[3]) const;
    void GetUpDir(float out[3]) const;

    void Update2DFlag();
    bool Is2D() const { return m_is2D; }
    bool IsOrthographic() const { return m_proj.m[11] == 0.0f; }
    void SetMatrixDirty(bool dirty) { m_dirty = dirty; }
    bool IsMatrixDirty() const { return m_dirty; }
    // Matrices, rectangle and angle; the rest stays.
    void CopyView(const CCamera& from);

    void Save(IBuffer* buffer) const;
    // False when a value lies past the end of the buffer.
    bool Load(IBuffer* buffer);

    Matrix44 m_proj;
    Matrix44 m_view;
    Matrix44 m_viewProj;
    Matrix44 m_invProj;
    Matrix44 m_invView;
    Matrix44 m_invViewProj;
    float m_viewX, m_viewY, m_viewW, m_viewH;
    float m_speedX, m_speedY;
    float m_borderX, m_borderY;
    float m_angle;
    int32_t m_target;
    int32_t m_id;
    int32_t m_beginScript, m_endScript, m_updateScript;
    bool m_is2D;
    bool m_dirty;
    bool m_roomCopy;
    bool m_kept;

private:
    void RebuildProducts();
};

constexpr int CAMERA_FIXED_SLOTS = 9;

class CCameraManager {
public:
    CCameraManager();
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    CCamera* CreateCamera();
    CCamera* GetCamera(int32_t id);
    void DestroyCamera(int32_t id);
    int32_t FindIndex(int32_t id);
    void SetActiveCamera(int32_t id);
    CCamera* GetActiveCamera() const { return m_active; }
    void FreeAll();
    CCamera* CreateFromViewEntry(float x, float y, float w, float h, float speedX, float speedY, float borderX,
                                 float borderY, int32_t target);
    CCamera* CloneCamera(int32_t id);
    void RoomStart();
    void UpdateViewSlots();
    void RoomEnd();
    void Save(IBuffer* buffer) const;
    // False, with nothing changed, when the section is damaged.
    bool Load(IBuffer* buffer);
    void InsertCamera(CCamera* camera, int32_t id);

    CInstance* ScriptInstance() const { return m_scriptInstance; }
    int32_t Capacity() const { return m_capacity; }
    CCamera* Slot(int32_t i) const { return i >= 0 && i < m_capacity ? m_slots[i] : nullptr; }
    CCamera* Fixed(int i) const { return m_fixed[i]; }
    int32_t FirstSlotHint() const { return m_firstSlot; }
    void SetFirstSlotHint(int32_t slot) { m_firstSlot = slot < 0 ? 0 : slot; }
    int32_t LastHit() const { return m_lastHit; }

private:
    // The table part of the lookup (last hit, then a scan from slot 0).
    CCamera* FindInTable(int32_t id);
    bool Grow(int32_t capacity);
    void DeleteSlot(int32_t slot);

    CCamera* m_active;
    CInstance* m_scriptInstance;
    CCamera** m_slots;
    CCamera* m_fixed[CAMERA_FIXED_SLOTS];
    int32_t m_capacity;
    int32_t m_firstSlot;
    int32_t m_lastHit;
};

extern CCameraManager g_CameraManager;
// The camera that draws a room without views, and surface targets (-1 none).
extern int32_t Camera_DefaultId;

// The upper bound of a saved camera table's slot count that a load accepts.
constexpr int32_t CAMERA_SAVE_MAX_SLOTS = 1 << 20;

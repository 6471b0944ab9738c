// The game instance record: a script object (its script variables are its
// slots) with the state that events, motion, drawing and collisions run
// against, and the process-wide map from instance id to instance.
//
// The record's attachment to its object, its setters and copying live in
// instance.cpp; motion and path following in instance_motion.cpp; the
// physics body in the physics subsystem.
#pragma once
#include <cstdint>

#include "foundation/hash_map.h"
#include "script/script.h"
#include "script/script_object.h"

class CObject;
class CCode;
class CRoom;
class CSkeletonInstance;
struct OrientedBox;
class IBuffer;
class PhysicsObject;
struct tagIConsole;

// Flag word.
// INSTANCE_DESTROYED 0x1 and INSTANCE_DEACTIVATED 0x2: script/script_object.h.
constexpr uint32_t INSTANCE_CREATED = 0x4;
constexpr uint32_t INSTANCE_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_SOLID = 0x20;
constexpr uint32_t INSTANCE_PERSISTENT = 0x40;
constexpr uint32_t INSTANCE_DESTROY_EVENTS_RUN = 0x80;
constexpr uint32_t INSTANCE_CARRIED = 0x100;
constexpr uint32_t INSTANCE_PRECISE_SHAPE = 0x200;
constexpr uint32_t INSTANCE_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_TIMELINE_LOOPS = 0x1000;
constexpr uint32_t INSTANCE_OUTSIDE_ROOM = 0x2000;
constexpr uint32_t INSTANCE_UNTRANSFORMED = 0x4000;
constexpr uint32_t INSTANCE_IN_COLLISION_TREE = 0x8000;

constexpr int INSTANCE_ALARM_COUNT = 12;
// Room instances have ids from INSTANCE_ID_BASE (script/script.h) on.

// Path end actions.
constexpr int32_t PATH_END_STOP = 0;
constexpr int32_t PATH_END_RESTART = 1;
constexpr int32_t PATH_END_CONTINUE = 2;
constexpr int32_t PATH_END_REVERSE = 3;

// CInstanceListNode: script/script_object.h.

// Path and timeline state, made on first use.
struct CInstanceMotion {
    int32_t path_index;
    float path_position;
    float path_positionprevious;
    float path_speed;
    float path_scale;
    float path_orientation;
    int32_t path_endaction;  // 0 stop, 1 restart, 2 continue, 3 reverse
    float path_xorigin;  // room position the first point maps to
    float path_yorigin;
    int32_t timeline_index;
    float timeline_positionprevious;
    float timeline_position;
    float timeline_speed;
};

class CInstance : public CInstanceCore {
public:
    // An instance with the given id, object and position, entered in the
    // global object table (not in the id map: the room flow does that). An
    // object index of -1 is stored as 0. With addToLists the instance joins
    // its object's instance lists.
    CInstance(int32_t id, int32_t objectIndex, bool addToLists, float x, float y);
    // Leaves the pending lists, the collision index, its object's lists, the
    // with-list and the object table, and frees what it owns.
    ~CInstance() override;
    // Ends the instance's game life while keeping its record: it leaves
    // everything the destructor leaves except the object table, drops its
    // variables and is marked freed. The collector deletes the record once no
    // script value refers to it.
    void RetireToCollector();

    // ---- object
    // Attaches the instance to an object (leaving the previous one's lists).
    void SetObject(int32_t objectIndex, bool addToLists);
    // instance_change: takes the new object's mask, sprite and flags at once;
    // the instance keeps its place in the old object's lists until the
    // deferred pass relinks it.
    void ChangeObject(int32_t objectIndex);
    // Moves the instance from its previous object's lists to its object's,
    // and (unless deactivated) re-places it in the room's active list by depth.
    void RelinkInRoom();
    // Copies another instance's state; with addToLists the instance joins the
    // copied object's lists. The physics body, list links, depth key, mouse
    // state and creation stamp are not copied.
    void CopyFrom(const CInstance* source, bool addToLists);

    // ---- setters that keep the flags and the collision bookkeeping right
    void SetSprite(int32_t index);
    void SetMask(int32_t index);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAngle(float value);
    // Sets or clears the untransformed flag from scale, angle, blend and alpha.
    void UpdateUntransformedFlag();
    // Sets the bounding-box-out-of-date flag and tells the collision index.
    void MarkDirty();

    // ---- geometry and collision tests (room coordinates). The mask sprite
    // is mask_index's sprite, else sprite_index's. "precise" asks for the
    // per-pixel stage when the mask sprite is precise.
    // Recomputes the bounding box; with update, moves the collision index
    // entry.
    void ComputeBoundingBox(bool update);
    // The collision box turned with the image (needs a mask sprite).
    void GetOrientedBox(OrientedBox* box);
    bool CollisionPoint(bool precise, float x, float y);
    bool CollisionRectangle(bool precise, float x1, float y1, float x2, float y2);
    // The ellipse inscribed in the rectangle.
    bool CollisionEllipse(bool precise, float x1, float y1, float x2, float y2);
    bool CollisionLine(bool precise, float x1, float y1, float x2, float y2);
    bool CollisionInstance(CInstance* other, bool precise);
    // Whether the rectangle misses the bounding box (or the instance is
    // destroyed); the first rejection of the rectangle-like tests.
    bool RejectsRectangle(float x1, float y1, float x2, float y2) const;
    void SetDeactivated(bool on);

    // ---- images and alarms
    float GetImageIndex();
    float GetImageNumber();
    // The skeleton state, made first for a skeleton sprite that has none.
    // Every move asks this: an instance without a sprite has none to make,
    // and the answer needs no call.
    CSkeletonInstance* GetSkeletonAnimation() {
        return i_skeleton || i_spriteIndex < 0 ? i_skeleton : MakeSkeletonAnimation();
    }
    CSkeletonInstance* MakeSkeletonAnimation();
    // A skeleton instance's box from its posed bounding polygons (precise
    // flag set); false, box untouched, without a skeleton or polygons.
    bool TakeSkeletonBox(bool update);
    // This skeleton instance against another (skeleton or sprite mask).
    bool CollisionSkeleton(CInstance* other, bool precise);
    // Alarm i for 0 <= i <= 11, else -1.
    int32_t GetAlarm(int32_t i) const;
    // Stores alarm i for 0 <= i <= 11, else nothing.
    void SetAlarm(int32_t i, int32_t value);

    // ---- motion (objects/instance_motion.cpp)
    void ComputeSpeedDirection();
    void ComputeSpeedComponents();
    void SetDirection(double value);
    void SetSpeed(float value);
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    void AddMotion(float direction, float speed);
    void ApplyFrictionAndGravity();
    void SetPosition(float x, float y);
    // path_start (scale 1, orientation 0) and path_end (index -1).
    void StartPath(int32_t pathIndex, bool relative, int32_t endAction, float speed, float scale, float orientation);
    // One step along the path; true when the step reached an end of it.
    bool AdvancePath();
    // The motion record, made with its defaults when there is none; null
    // only without memory.
    CInstanceMotion* GetMotion();
    // Setters of path_position and path_positionprevious: clamped to 0..1.
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);

    // ---- The physics body (built and destroyed by the physics subsystem,
    // through ObjectsHost)
    // Destroys the body, when there is one, and clears the link.
    void DestroyPhysicsBody();
    // Destroys the body and builds a new one when the object uses physics.
    void RecreatePhysicsBody(CRoom* room);
    // Builds the fixture and body in the room's physics world when the
    // object uses physics, the sprite exists and the room has a world.
    void CreatePhysicsFixture(CRoom* room);

    // ---- the record in a saved game
    // Appends the record (the box brought up to date first).
    void SaveToBuffer(IBuffer* buffer);
    // Reads a record into this instance (made for it): the object is set
    // through SetObject (listed only when addToLists and not deactivated), the
    // on-layer bit stays the instance's own, path positions are clamped, and a
    // variable count other than the game's is warned about. False when the
    // record was cut short (the fields read so far stay).
    bool LoadFromBuffer(IBuffer* buffer, bool addToLists);

    // Writes every field, the alarms and the set script variables, one line each.
    void DebugDump(tagIConsole* console);

    // The fields every per-frame pass reads of every instance (the list
    // walks, the image advance, the motion step and the position) sit
    // together, so that a pass over many instances touches few cache lines.
    int64_t i_creationStamp;        // pass stamp when constructed
    CInstance* i_next;  // the room's depth-ordered active list
    CInstance* i_prev;
    CInstanceMotion* i_motion;  // owned, a memory-manager block
    CObject* i_object;              // null when the index names no object
    PhysicsObject* i_physicsBody;   // owned
    CSkeletonInstance* i_skeleton;  // owned
    // i_flags, i_id and i_objectIndex: CInstanceCore.
    int32_t i_spriteIndex;
    float i_imageIndex;
    float i_imageSpeed;
    float i_imageXScale;
    float i_imageYScale;
    float i_imageAngle;
    float i_imageAlpha;
    uint32_t i_imageBlend;
    float i_x;
    float i_y;
    float i_xstart;
    float i_ystart;
    float i_xprevious;
    float i_yprevious;
    float i_direction;
    float i_speed;
    float i_friction;
    float i_gravityDirection;
    float i_gravity;
    float i_hspeed;
    float i_vspeed;
    int32_t i_bboxLeft;
    int32_t i_bboxTop;
    int32_t i_bboxRight;   // inclusive
    int32_t i_bboxBottom;  // inclusive
    int32_t i_alarms[INSTANCE_ALARM_COUNT];
    CCode* i_creationCode;
    CCode* i_preCreateCode;
    CObject* i_previousObject;
    // The object whose instance lists hold the instance; null while none does
    // (deactivated and moved to the inactive list, or not yet listed).
    CObject* i_listObject;
    int32_t i_layerId;
    int32_t i_maskIndex;
    uint16_t i_mouseOver;
    CInstanceListNode i_collisionNode;
    CInstanceListNode i_dirtyNode;
    // i_withNode: CInstanceCore.
    float i_depth;
    float i_depthKey;
    float i_lastFrameCount;
    int32_t i_collisionPassStamp;

private:
    // What the destructor and the retirement share: the instance leaves the
    // pending lists, the collision index, its object's lists and the
    // with-list, and frees what it owns.
    void Detach();
};

// The pass stamp: each per-frame instance pass takes the next value; a new
// instance records the current one.
extern int64_t Instance_PassStamp;

// Instance_IdMap (instance id -> instance): script/script.h.

// Set whenever an instance's deactivated flag changes; the activation
// builtins' caches read and clear them.
extern bool Instance_ActiveSetChanged[2];

// Deletes every instance in the id map and empties it (shutdown).
void CInstance_DeleteAll();
// Ends an instance's life. While script values may hold instances (the
// collector is on and the global object exists) the record is retired to the
// collector instead of deleted, so that no value is left pointing at freed
// memory.
void Instance_Delete(CInstance* instance);
// instance_change for the runner core: CInstance::ChangeObject.
void Instance_ChangeObject(CInstance* instance, int32_t objectIndex);

// The game instance record: a script object (its script variables are its
// slots) with the state that events, motion, drawing and collisions run
// against, and the process-wide map from instance id to instance.
#pragma once
#include <cstdint>

#include "foundation/hash_map.h"
#include "script/script_object.h"

class CObject;
class CCode;
class CSkeletonInstance;
class PhysicsObject;

// Flag word.
constexpr uint32_t INSTANCE_DESTROYED = 0x1;
constexpr uint32_t INSTANCE_DEACTIVATED = 0x2;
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
// Room instances have ids from here on.
constexpr int32_t INSTANCE_ID_BASE = 100000;

// Membership of an instance in an intrusive list. Outside every list the node
// links to itself and has no owner; inside one, the owner is the list's head.
struct CInstanceListNode {
    CInstanceListNode* next;
    CInstanceListNode* prev;
    CInstanceListNode* owner;

    void Reset() {
        next = this;
        prev = this;
        owner = nullptr;
    }
};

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

class CInstance : public ZVObjectBase {
public:
    // An instance with the given id, object and position, entered in the
    // global object table (not in the id map: the room flow does that). An
    // object index of -1 is stored as 0.
    CInstance(int32_t id, int32_t objectIndex, bool addToLists, float x, float y);
    // Leaves the object table and any intrusive list it is in.
    ~CInstance() override;

    // Attaches the instance to an object.
    void SetObject(int32_t objectIndex, bool addToLists);
    // Alarm i for 0 <= i <= 11, else -1.
    int32_t GetAlarm(int32_t i) const;
    // Stores alarm i for 0 <= i <= 11, else nothing.
    void SetAlarm(int32_t i, int32_t value);

    int64_t i_creationStamp;        // pass stamp when constructed
    CObject* i_object;              // null when the index names no object
    PhysicsObject* i_physicsBody;   // owned
    CSkeletonInstance* i_skeleton;  // owned
    uint32_t i_flags;
    int32_t i_id;
    int32_t i_objectIndex;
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
    CInstanceMotion* i_motion;  // owned, a memory-manager block
    CCode* i_creationCode;
    CCode* i_preCreateCode;
    CObject* i_previousObject;
    int32_t i_layerId;
    int32_t i_maskIndex;
    uint16_t i_mouseOver;
    CInstance* i_next;  // the room's depth-ordered active list
    CInstance* i_prev;
    CInstanceListNode i_collisionNode;
    CInstanceListNode i_dirtyNode;
    CInstanceListNode i_withNode;  // the with-instance list
    float i_depth;
    float i_depthKey;
    float i_lastFrameCount;
    int32_t i_collisionPassStamp;
};

// Instance id -> instance, 512 buckets chosen by id & mask.
extern CChainedHash<CInstance> Instance_IdMap;

// Deletes every instance in the id map and empties it (shutdown).
void CInstance_DeleteAll();

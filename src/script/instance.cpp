/*
 * Sets up, changes and tears down instance records. The constructor fills in defaults, detaches
 * the list nodes and assigns the object before entering the object table; the destructor leaves
 * the with-list and then that table. Neither touches the id map, so whoever deletes an instance
 * must take it out of the map as well, as CInstance_DeleteAll does.
 */
#include "script/instance.h"

#include "foundation/memory_manager.h"
#include "script/registry_services.h"
#include "script/value_services.h"
#include "script/variable_names.h"
#include "script/with_list.h"

CChainedHash<CInstance> Instance_IdMap(512);

// The position given seeds the current, start and previous coordinates alike, so a new instance
// shows no movement.
CInstance::CInstance(int32_t id, int32_t objectIndex, bool addToLists, float x, float y)
    : ZVObjectBase(static_cast<uint32_t>(Variable_InstanceSlotCount()), static_cast<int32_t>(VALUE_UNSET)),
      i_creationStamp(Instance_PassStamp),
      i_object(nullptr),
      i_physicsBody(nullptr),
      i_skeleton(nullptr),
      i_flags(0),
      i_id(id),
      i_objectIndex(0),
      i_spriteIndex(-1),
      i_imageIndex(0.0f),
      i_imageSpeed(1.0f),
      i_imageXScale(1.0f),
      i_imageYScale(1.0f),
      i_imageAngle(0.0f),
      i_imageAlpha(1.0f),
      i_imageBlend(0xFFFFFF),
      i_x(x),
      i_y(y),
      i_xstart(x),
      i_ystart(y),
      i_xprevious(x),
      i_yprevious(y),
      i_direction(0.0f),
      i_speed(0.0f),
      i_friction(0.0f),
      i_gravityDirection(270.0f),
      i_gravity(0.0f),
      i_hspeed(0.0f),
      i_vspeed(0.0f),
      i_bboxLeft(0),
      i_bboxTop(0),
      i_bboxRight(0),
      i_bboxBottom(0),
      i_motion(nullptr),
      i_creationCode(nullptr),
      i_preCreateCode(nullptr),
      i_previousObject(nullptr),
      i_layerId(-1),
      i_maskIndex(-1),
      i_mouseOver(2),
      i_next(nullptr),
      i_prev(nullptr),
      i_depth(0.0f),
      i_depthKey(0.0f),
      i_lastFrameCount(-1.0f),
      i_collisionPassStamp(-1) {
    m_objectKind = OBJECT_KIND_INSTANCE;
    for (int32_t& alarm : i_alarms) alarm = -1;
    // Each node must link to itself with no owner before any list code sees it; WithList_Remove
    // relies on the owner to tell that the instance is not listed.
    i_collisionNode.Reset();
    i_dirtyNode.Reset();
    i_withNode.Reset();
    SetObject(objectIndex, addToLists);
    ZVObjectTable_Enter(this);
}

CInstance::~CInstance() {
    ZV_FREE(i_motion);
    i_motion = nullptr;
    // A with-collection never keeps a pointer to a deleted instance.
    WithList_Remove(this);
    ZVObjectTable_Leave(this);
}

void CInstance::SetObject(int32_t objectIndex, bool) {
    // The object records and their instance lists come with the objects
    // subsystem; until then no index names an object.
    i_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    i_object = nullptr;
}

int32_t CInstance::GetAlarm(int32_t i) const {
    // The unsigned comparison checks both ends at once: -1 becomes 4294967295 and fails the test
    // against 12.
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? i_alarms[i] : -1;
}

void CInstance::SetAlarm(int32_t i, int32_t value) {
    if (static_cast<uint32_t>(i) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT)) i_alarms[i] = value;
}

void CInstance_DeleteAll() {
    // Each round starts again from the first node because the deletion changes the map. The
    // instance pointer is saved first, and the entry goes before the instance, so the map never
    // holds a deleted one.
    while (CChainedHash<CInstance>::Node* node = Instance_IdMap.First()) {
        CInstance* instance = node->value;
        Instance_IdMap.Delete(node->key);
        delete instance;
    }
}

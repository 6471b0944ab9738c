/*
 * Creates, changes, copies and tears down instances while keeping them in step with what points at
 * them: object lists, the room's active list, the collision index and the pending lists. The
 * constructor goes through SetObject, which takes mask, depth, flags and sprite from the object. A
 * later ChangeObject swaps those at once but leaves the lists until RelinkInRoom moves the
 * instance. Both ways of ending an instance, the destructor and RetireToCollector, go through
 * Detach. Changes that affect the bounds end in MarkDirty, which flags the box as stale and tells
 * the collision code.
 */
#include "objects/instance.h"

#include <cmath>

#include "assets/assets.h"
#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "jslib/jslib.h"
#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/text_form.h"
#include "script/variable_names.h"

// Copied into i_creationStamp by the constructor, so instances made while it holds one value share
// a stamp.
int64_t Instance_PassStamp = 0;
// SetDeactivated raises both entries together, and only when an instance's state really changed.
bool Instance_ActiveSetChanged[2] = {false, false};

namespace {

// The collision-index part of the solid rule: an instance that is not solid
// leaves the index unless something still makes it a collision candidate.
void ApplySolid(CInstance* instance, const CObject* object) {
    if (object->m_flags & OBJECT_SOLID) {
        instance->i_flags |= INSTANCE_SOLID;
        instance->MarkDirty();
        return;
    }
    instance->i_flags &= ~INSTANCE_SOLID;
    // Any one of three things keeps a non-solid instance in the index: the global all-instances
    // switch or either of the two object flags.
    if (!Collision_AllInstancesTargets &&
        !(object->m_flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE))) {
        Collision_RemoveInstance(instance);
    }
}

void ApplyFlag(uint32_t* flags, uint32_t bit, bool on) {
    if (on) *flags |= bit;
    else *flags &= ~bit;
}

// The instance's membership in the current room's active list.
bool InActiveList(const RoomInstanceList* list, const CInstance* instance) {
    // A null i_prev alone is ambiguous, because it holds for the head and for an instance that is
    // in no list. Comparing with the head tells the two apart.
    return instance->i_prev != nullptr || list->head == instance;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

namespace {

// Instance-reference mode: every per-instance built-in variable is an
// accessor property of the instance, so that script code reaching the
// instance as an object reads and writes the real variable.
void AddBuiltinVariableAccessors(ZVObjectBase* instance) {
    // The instance is held as a root while the accessor pairs are allocated, so a collection in
    // between cannot take it. Every path must reach the matching pop below.
    GC_PushRoot(instance);
    for (int32_t i = 0; i < Variable_BuiltInCount; ++i) {
        const BuiltinVariable& variable = Variable_BuiltIns[i];
        // Entries without a name and variables that are global, not per instance, get no accessor.
        if (!variable.name || JS_IsGlobalBuiltinVariableName(variable.name)) continue;
        ZVObjectBase* pair = JS_NewBuiltinVariableAccessor(variable.getter, variable.setter);
        if (pair) instance->AddObject(variable.name, pair, RVALUE_FLAG_ENUMERABLE);
    }
    GC_PopRoot();
}

}  // namespace

// The starting values matter to SetObject, called in the body: i_object is null, so there is no
// old list to leave, and i_spriteIndex is -1, so a real sprite index counts as a change and is
// loaded. The current, start and previous positions all begin at the given point.
CInstance::CInstance(int32_t id, int32_t objectIndex, bool addToLists, float x, float y)
    : CInstanceCore(static_cast<uint32_t>(Variable_InstanceSlotCount()), static_cast<int32_t>(VALUE_UNSET), id),
      i_creationStamp(Instance_PassStamp),
      i_next(nullptr),
      i_prev(nullptr),
      i_motion(nullptr),
      i_object(nullptr),
      i_physicsBody(nullptr),
      i_skeleton(nullptr),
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
      i_creationCode(nullptr),
      i_preCreateCode(nullptr),
      i_previousObject(nullptr),
      i_listObject(nullptr),
      i_layerId(-1),
      i_maskIndex(-1),
      i_mouseOver(2),
      i_depth(0.0f),
      i_depthKey(0.0f),
      i_lastFrameCount(-1.0f),
      i_collisionPassStamp(-1) {
    m_objectKind = OBJECT_KIND_INSTANCE;
    // -1 is the idle value, the same one GetAlarm returns for an index out of range.
    for (int32_t& alarm : i_alarms) alarm = -1;
    // Both nodes must be reset before SetObject, which reaches the collision code through
    // MarkDirty and ApplySolid.
    i_collisionNode.Reset();
    i_dirtyNode.Reset();
    SetObject(objectIndex, addToLists);
    // The object's sprite may have moved image_index: a new instance starts
    // at frame 0 whatever its sprite.
    i_imageIndex = 0.0f;
    ZVObjectTable_Enter(this);
    // Added last, when the fields that the accessors read have their values.
    if (Game_CollectorOn) AddBuiltinVariableAccessors(this);
}

CInstance::~CInstance() {
    // A retired record was detached when it was retired.
    if (!(m_flags & OBJECT_FLAG_FREED_INSTANCE)) Detach();
    ZVObjectTable_Leave(this);
}

void CInstance::RetireToCollector() {
    // The flag set at the end makes a second call harmless, and it also tells the destructor that
    // Detach has already run.
    if (m_flags & OBJECT_FLAG_FREED_INSTANCE) return;
    Detach();
    // The variables go now: what they held is the collector's to judge
    // without this record keeping it alive.
    m_prototype = nullptr;
    FreeValues(false, nullptr, nullptr);
    i_flags |= INSTANCE_DESTROYED;
    // Nothing new is stored into it through a value that still holds it.
    m_flags = (m_flags & ~OBJECT_FLAG_EXTENSIBLE) | OBJECT_FLAG_FREED_INSTANCE;
}

// With the collector running, script values may still point at the record, so it is emptied and
// kept. Without the collector, or before the global object exists, it is deleted at once. In both
// cases the caller must treat the instance as gone.
void Instance_Delete(CInstance* instance) {
    if (!instance) return;
    if (Game_CollectorOn && Global_Object) {
        instance->RetireToCollector();
        return;
    }
    delete instance;
}

// Cuts the instance off from everything that refers to it and frees its motion and skeleton
// records. Freed pointers are set to null so that later code does not use or free them again. The
// room list links i_next and i_prev are not touched here.
void CInstance::Detach() {
    Run_RemoveFromPendingLists(this);
    DestroyPhysicsBody();
    ZV_FREE(i_motion);
    i_motion = nullptr;
    Collision_RemoveInstance(this);
    // An instance changed into another object stays in its old object's
    // lists until it is relinked: it leaves those too.
    if (i_previousObject) i_previousObject->RemoveInstance(this);
    if (i_object) i_object->RemoveInstance(this);
    i_previousObject = nullptr;
    i_object = nullptr;
    SkeletonInstance_Free(i_skeleton);
    i_skeleton = nullptr;
    // A with-collection never keeps a pointer to a deleted instance.
    WithList_Remove(this);
    Collision_RemoveInstance(this);
}

// ---------------------------------------------------------------- physics body

// The body itself belongs to the physics subsystem; an instance without one,
// or of an object that does not use physics, never calls up to it.
void CInstance::DestroyPhysicsBody() {
    if (i_physicsBody) Objects_Host.DestroyPhysicsBody(this);
}

// The old body goes first. If the object does not use physics, nothing replaces it and the
// instance ends without a body.
void CInstance::RecreatePhysicsBody(CRoom* room) {
    DestroyPhysicsBody();
    CreatePhysicsFixture(room);
}

void CInstance::CreatePhysicsFixture(CRoom* room) {
    if (i_object && i_object->m_usesPhysics) Objects_Host.CreatePhysicsFixture(this, room);
}

// ---------------------------------------------------------------- object

void CInstance::SetObject(int32_t objectIndex, bool addToLists) {
    // The requested index is stored before the lookup, so it stays recorded even when no such
    // object exists.
    i_objectIndex = objectIndex;
    if (i_object) {
        i_object->RemoveInstance(this);
        i_object = nullptr;
    }
    // -1 falls back to object 0, after the instance has left its old object's list.
    if (i_objectIndex == -1) i_objectIndex = 0;
    CObject* object = Object_Lookup(i_objectIndex);
    // With no object found, i_object stays null and the mask, depth, flags and sprite keep their
    // former values.
    if (!object) return;
    i_object = object;
    // With addToLists false the instance takes on the object's settings without appearing in its
    // instance list.
    if (addToLists) object->AddInstance(this);
    i_maskIndex = object->m_mask;
    i_depth = static_cast<float>(object->m_depth);
    ApplySolid(this, object);
    ApplyFlag(&i_flags, INSTANCE_VISIBLE, (object->m_flags & OBJECT_VISIBLE) != 0);
    ApplyFlag(&i_flags, INSTANCE_PERSISTENT, (object->m_flags & OBJECT_PERSISTENT) != 0);
    SetSprite(object->m_sprite);
    // Still needed after SetSprite, which returns early when the sprite is the same, although the
    // mask may have changed.
    MarkDirty();
}

// Takes on the new object's settings at once, but the object lists still show the old one until
// RelinkInRoom runs. Being on the pending list is what records that this move is due.
void CInstance::ChangeObject(int32_t objectIndex) {
    PendingList_AddOnce(&Run_ObjectChangedList, this);
    i_objectIndex = objectIndex;
    // Only the first change is remembered. If an instance goes from A to B to C before it is
    // relinked, A is still the object whose lists hold it, so A must stay here.
    if (!i_previousObject) i_previousObject = i_object;
    CObject* object = Object_Lookup(objectIndex);
    if (!object) {
        i_object = nullptr;
        return;
    }
    i_object = object;
    i_maskIndex = object->m_mask;
    // In the layer era the instance keeps its own depth, and so it is not queued for a depth
    // change below either.
    if (!Game_LayerEra) i_depth = static_cast<float>(object->m_depth);
    ApplySolid(this, object);
    ApplyFlag(&i_flags, INSTANCE_VISIBLE, (object->m_flags & OBJECT_VISIBLE) != 0);
    ApplyFlag(&i_flags, INSTANCE_PERSISTENT, (object->m_flags & OBJECT_PERSISTENT) != 0);
    SetSprite(object->m_sprite);
    if (!Game_LayerEra) PendingList_AddOnce(&Run_DepthChangedList, this);
    // A body built for the old object is dropped before one is made for the new object, if that
    // one uses physics.
    if (i_physicsBody) DestroyPhysicsBody();
    if (object->m_usesPhysics) CreatePhysicsFixture(Room_Current());
    MarkDirty();
}

void CInstance::RelinkInRoom() {
    if (i_previousObject) {
        i_previousObject->RemoveInstance(this);
        i_previousObject = nullptr;
    }
    if (i_object) i_object->AddInstance(this);
    // A deactivated instance still joins its object's list above, but is not placed in the active
    // list.
    if (i_flags & INSTANCE_DEACTIVATED) return;
    RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
    if (!list) return;

    // Unlinks the instance first if it is already in the list, patching head or tail when it sits
    // at an end. The count drops here and rises again below, so a mere move leaves it unchanged.
    if (InActiveList(list, this)) {
        if (i_prev) i_prev->i_next = i_next;
        else list->head = i_next;
        if (i_next) i_next->i_prev = i_prev;
        else list->tail = i_prev;
        --list->count;
    }
    i_next = i_prev = nullptr;

    // After the last instance whose key is not greater: the head holds the
    // smallest key, and among equal depths the re-placed instance goes last.
    CInstance* after = list->tail;
    while (after && after->i_depthKey > i_depth) after = after->i_prev;
    // With keys 0, 5, 5, 10 and a depth of 5, the walk from the tail passes 10 and stops at the
    // second 5, and the instance goes between that one and 10. No stopping place means it has the
    // smallest depth and becomes the head.
    if (after) {
        i_prev = after;
        i_next = after->i_next;
        if (after->i_next) after->i_next->i_prev = this;
        else list->tail = this;
        after->i_next = this;
    } else {
        i_next = list->head;
        if (list->head) list->head->i_prev = this;
        else list->tail = this;
        list->head = this;
    }
    ++list->count;
    // The list is ordered by this key and not by i_depth, which can change while the instance is
    // linked. Updating the key only on placement keeps the order valid in between.
    i_depthKey = i_depth;
}

// Overwrites this instance with the source's state, id included, so two records carry the same id
// afterwards; the id map is not updated here. The physics body and the room list links are not
// copied.
void CInstance::CopyFrom(const CInstance* source, bool addToLists) {
    // Must come before i_object is overwritten, or the old object would keep this instance in its
    // list.
    if (i_object) {
        i_object->RemoveInstance(this);
        i_object = nullptr;
    }
    i_lastFrameCount = -1.0f;

    i_id = source->i_id;
    i_spriteIndex = source->i_spriteIndex;
    i_imageIndex = source->i_imageIndex;
    i_imageSpeed = source->i_imageSpeed;
    i_imageXScale = source->i_imageXScale;
    i_imageYScale = source->i_imageYScale;
    i_imageAngle = source->i_imageAngle;
    i_imageAlpha = source->i_imageAlpha;
    i_imageBlend = source->i_imageBlend;
    i_maskIndex = source->i_maskIndex;
    i_depth = source->i_depth;
    i_x = source->i_x;
    i_y = source->i_y;
    i_xstart = source->i_xstart;
    i_ystart = source->i_ystart;
    i_xprevious = source->i_xprevious;
    i_yprevious = source->i_yprevious;
    i_direction = source->i_direction;
    i_speed = source->i_speed;
    i_friction = source->i_friction;
    i_gravityDirection = source->i_gravityDirection;
    i_gravity = source->i_gravity;
    i_hspeed = source->i_hspeed;
    i_vspeed = source->i_vspeed;

    // The flags are copied whole further down, but a set bit alone would not reach the collision
    // code; MarkDirty tells it as well.
    if (source->i_flags & INSTANCE_BBOX_DIRTY) {
        MarkDirty();
    } else {
        i_flags &= ~INSTANCE_BBOX_DIRTY;
    }
    i_bboxLeft = source->i_bboxLeft;
    i_bboxTop = source->i_bboxTop;
    i_bboxRight = source->i_bboxRight;
    i_bboxBottom = source->i_bboxBottom;
    i_objectIndex = source->i_objectIndex;
    i_object = source->i_object;
    if (addToLists && i_object) i_object->AddInstance(this);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) i_alarms[i] = source->i_alarms[i];

    // Script variables: new values, sharing strings and arrays.
    if (source->m_slots && m_slots) {
        // The two instances may have different slot counts, so only the slots both have are
        // copied.
        const int32_t n = source->m_slotCount < m_slotCount ? source->m_slotCount : m_slotCount;
        for (int32_t i = 0; i < n; ++i) RValue_Assign(&m_slots[i], &source->m_slots[i]);
    }
    if (source->m_propertyHash) ZVObjectBase_CopyProperties(this, const_cast<CInstance*>(source));

    i_flags = source->i_flags;

    if (source->i_motion) {
        // Asks for this instance's own motion record and skips the copy if there is none to be
        // had.
        if (CInstanceMotion* motion = GetMotion()) {
            *motion = *source->i_motion;
            // The copied path position is held to 0..1, so 1.25 becomes 1.
            if (motion->path_position < 0.0f) motion->path_position = 0.0f;
            if (motion->path_position > 1.0f) motion->path_position = 1.0f;
        }
    }
    i_creationCode = source->i_creationCode;
    i_preCreateCode = source->i_preCreateCode;
    if (source->i_skeleton) {
        // The old skeleton is released before its pointer is replaced. The source keeps its own,
        // and this instance gets a separate copy.
        SkeletonInstance_Free(i_skeleton);
        i_skeleton = SkeletonInstance_Copy(source->i_skeleton);
    }
    i_layerId = source->i_layerId;
}

// ---------------------------------------------------------------- setters

void CInstance::MarkDirty() {
    i_flags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkDirty(this);
}

void CInstance::SetSprite(int32_t index) {
    // Setting the same sprite again changes nothing, so the frame and the skeleton state carry on.
    if (index == i_spriteIndex) return;
    // Forgets the animation length, so GetImageIndex takes the new sprite's length as its base and
    // does not rescale from the old one.
    i_lastFrameCount = -1.0f;
    i_spriteIndex = index;
    float frames = 0.0f;
    if (CSprite* sprite = Sprite_Exists(index) ? Sprite_Data(index) : nullptr) {
        frames = static_cast<float>(sprite->m_numFrames);
        SkeletonInstance_Free(i_skeleton);
        i_skeleton = nullptr;
        if (sprite->m_kind == SPRITE_KIND_SKELETON) i_skeleton = SkeletonInstance_Create(sprite->m_skeletonData);
    }
    // The whole part decides: with three frames, 2.9 stays and 3.7 restarts at 0. A missing sprite
    // has 0 frames, so any index from 0 up is reset.
    if (std::trunc(i_imageIndex) >= frames) i_imageIndex = 0.0f;
    MarkDirty();
}

void CInstance::SetMask(int32_t index) {
    if (index == i_maskIndex) return;
    i_maskIndex = index;
    MarkDirty();
}

// Needs to run after a change to any of the five fields tested here, or the flag no longer matches
// them.
void CInstance::UpdateUntransformedFlag() {
    const bool plain = i_imageXScale == 1.0f && i_imageYScale == 1.0f && i_imageAngle == 0.0f &&
                       i_imageBlend == 0xFFFFFFu && i_imageAlpha == 1.0f;
    ApplyFlag(&i_flags, INSTANCE_UNTRANSFORMED, plain);
}

// Setting a value a field already holds changes nothing, not even the flags;
// a NaN always differs.
void CInstance::SetImageXScale(float value) {
    if (value == i_imageXScale) return;
    i_imageXScale = value;
    UpdateUntransformedFlag();
    MarkDirty();
}

void CInstance::SetImageYScale(float value) {
    if (value == i_imageYScale) return;
    i_imageYScale = value;
    UpdateUntransformedFlag();
    MarkDirty();
}

void CInstance::SetImageAngle(float value) {
    if (value == i_imageAngle) return;
    i_imageAngle = value;
    UpdateUntransformedFlag();
    MarkDirty();
}

void CInstance::SetDeactivated(bool on) {
    // Has to come before the flag is changed, because it looks for an instance that is deactivated
    // now and about to be activated.
    if (Option_Bit26 && !on && (i_flags & INSTANCE_DEACTIVATED)) Collision_MarkDirty(this);
    const uint32_t before = i_flags;
    ApplyFlag(&i_flags, INSTANCE_DEACTIVATED, on);
    // Repeating the current state raises no change flags.
    if (i_flags != before) {
        Instance_ActiveSetChanged[0] = true;
        Instance_ActiveSetChanged[1] = true;
    }
}

// ---------------------------------------------------------------- images and alarms

CSkeletonInstance* CInstance::MakeSkeletonAnimation() {
    // Created on first use and then kept. The result is null when the sprite is missing or not a
    // skeleton sprite.
    if (!i_skeleton) {
        // One table read (null for a missing sprite).
        CSprite* sprite = Sprite_Data(i_spriteIndex);
        if (sprite && sprite->m_kind == SPRITE_KIND_SKELETON) i_skeleton = SkeletonInstance_Create(sprite->m_skeletonData);
    }
    return i_skeleton;
}

float CInstance::GetImageNumber() {
    CSprite* sprite = Sprite_Data(i_spriteIndex);
    if (!sprite) return 0.0f;
    // A skeleton sprite's length comes from the instance's animation state, not from the sprite's
    // frame count, and is 0 without such a state.
    if (sprite->m_kind == SPRITE_KIND_SKELETON) {
        CSkeletonInstance* state = GetSkeletonAnimation();
        return state ? SkeletonInstance_AnimationFrames(state, sprite, 0) : 0.0f;
    }
    return static_cast<float>(sprite->m_numFrames);
}

// For skeleton instances this getter can also write: it rescales the stored index when the
// animation length has changed. A second call with the same length changes nothing.
float CInstance::GetImageIndex() {
    if (!i_skeleton) return i_imageIndex;
    const float n = GetImageNumber();
    if (n > 0.0f) {
        // The first call after a reset only records the length, since there is no earlier one to
        // scale from.
        if (i_lastFrameCount <= 0.0f) {
            i_lastFrameCount = n;
        } else if (n != i_lastFrameCount) {
            // The animation changed length: keep the same point of it.
            const float r = n / i_lastFrameCount;
            // Going from 10 to 20 frames gives r = 2, so index 4 becomes 8. The skeleton's last
            // frame is scaled too, to stay in step with the index, and is cut to a whole frame.
            i_imageIndex *= r;
            i_skeleton->m_lastFrame = std::trunc(r * i_skeleton->m_lastFrame);
            i_lastFrameCount = n;
        }
    }
    return i_imageIndex;
}

int32_t CInstance::GetAlarm(int32_t i) const {
    // The cast turns a negative index into a very large number, so one comparison rejects both
    // ends of the range.
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? i_alarms[i] : -1;
}

void CInstance::SetAlarm(int32_t i, int32_t value) {
    // A write outside the range is dropped without an error.
    if (static_cast<uint32_t>(i) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT)) i_alarms[i] = value;
}

// ---------------------------------------------------------------- dump

void CInstance::DebugDump(tagIConsole* console) {
    if (!console) return;
    const char* spriteName = Sprite_Name(i_spriteIndex);
    console->Output("i_id                   = %d\n", i_id);
    console->Output("i_spriteindex          = %d(%s)\n", i_spriteIndex, spriteName ? spriteName : "");
    // The table widens the float fields to double, so that one loop can print them all in the same
    // format.
    const struct {
        const char* name;
        double value;
    } reals[] = {
        {"i_imageindex", i_imageIndex}, {"i_imagespeed", i_imageSpeed}, {"i_imagescalex", i_imageXScale},
        {"i_imagescaley", i_imageYScale}, {"i_imageangle", i_imageAngle}, {"i_imagealpha", i_imageAlpha},
    };
    for (const auto& r : reals) console->Output("%-23s= %f\n", r.name, r.value);
    console->Output("%-23s= %d\n", "i_imageblend", static_cast<int>(i_imageBlend));
    console->Output("%-23s= %d\n", "i_maskindex", i_maskIndex);
    const struct {
        const char* name;
        double value;
    } motion[] = {
        {"i_depth", i_depth}, {"i_x", i_x}, {"i_y", i_y}, {"i_xstart", i_xstart}, {"i_ystart", i_ystart},
        {"i_xprevious", i_xprevious}, {"i_yprevious", i_yprevious}, {"i_direction", i_direction},
        {"i_speed", i_speed}, {"i_friction", i_friction}, {"i_gravitydir", i_gravityDirection},
        {"i_gravity", i_gravity}, {"i_hspeed", i_hspeed}, {"i_vspeed", i_vspeed},
    };
    for (const auto& m : motion) console->Output("%-23s= %f\n", m.name, m.value);
    console->Output("%-23s= %d\n", "i_bbox.left", i_bboxLeft);
    console->Output("%-23s= %d\n", "i_bbox.right", i_bboxRight);
    console->Output("%-23s= %d\n", "i_bbox.top", i_bboxTop);
    console->Output("%-23s= %d\n", "i_bbox.bottom", i_bboxBottom);
    console->Output("%-23s= %d\n", "i_objindex", i_objectIndex);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) console->Output("i_timer[%d]           = %d\n", i, i_alarms[i]);
    if (m_propertyHash) {
        for (int i = 0; i < m_propertyHash->Size(); ++i) {
            ZVPropertyHash::Element* element = m_propertyHash->SlotAt(i);
            // The loop goes over table slots, not entries, so slots without an element and values
            // that are unset are passed over.
            if (!element || !element->value || RValue_Kind(element->value) == VALUE_UNSET) continue;
            // Keys are stored without the base, which is added back to look up the name.
            console->Output("%s = ",
                            Variable_GetName(nullptr, VARIABLE_KIND_INSTANCE, element->key + VARIABLE_ID_BASE));
            RValue_DebugPrint(console, element->value);
            console->Output("\n");
        }
    }
}

// ---------------------------------------------------------------- the id map

void CInstance_DeleteAll() {
    // Takes the first entry afresh on each pass, because removing it would break an iterator. The
    // instance pointer is saved before the node goes, and the map entry is removed before the
    // instance, so the map never leads to a deleted one.
    while (CChainedHash<CInstance>::Node* node = Instance_IdMap.First()) {
        CInstance* instance = node->value;
        Instance_IdMap.Delete(node->key);
        Instance_Delete(instance);
    }
}

// Accepts a null instance and does nothing; otherwise the rules of the method apply, including the
// delayed relinking.
void Instance_ChangeObject(CInstance* instance, int32_t objectIndex) {
    if (instance) instance->ChangeObject(objectIndex);
}

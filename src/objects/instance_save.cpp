// One instance's record in a saved game: its fields in a fixed order as
// buffer values (ints, uints and floats), its motion record when it has one,
// its layer and its script variables.
#include <algorithm>

#include "data/buffer.h"
#include "foundation/console.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "script/coercion.h"
#include "script/script_object.h"
#include "script/variable_names.h"

namespace {

// Every field passes through a number value, as the buffer converts a
// double to the given type.
void Put(IBuffer* b, int32_t type, double v) {
    RValue value;
    RValue_SetReal(&value, v);
    b->Write(type, &value);
}
void PutInt(IBuffer* b, int32_t v) { Put(b, BUFFER_S32, v); }
void PutUint(IBuffer* b, uint32_t v) { Put(b, BUFFER_U32, v); }
void PutFloat(IBuffer* b, float v) { Put(b, BUFFER_F32, v); }

// A read past the end yields the buffer's past-the-end number; the reader
// notes it so the caller learns the record was cut short.
struct Reader {
    IBuffer* b;
    bool ok = true;
    double Get(int32_t type) {
        RValue value;
        RValue_SetReal(&value, 0.0);
        // A read past the end gives the buffer's marker number, which is no
        // field's value: the field reads as 0.
        const bool read = b->Read(type, &value) == 0;
        if (!read) ok = false;
        const double d = read ? RValue_AsReal(&value) : 0.0;
        if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
        return d;
    }
    int32_t Int() { return static_cast<int32_t>(Get(BUFFER_S32)); }
    uint32_t Uint() { return static_cast<uint32_t>(Get(BUFFER_U32)); }
    float Float() { return static_cast<float>(Get(BUFFER_F32)); }
};

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

void CInstance::SaveToBuffer(IBuffer* b) {
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    PutInt(b, i_id);
    PutUint(b, i_flags);
    PutInt(b, i_objectIndex);
    PutInt(b, i_spriteIndex);
    for (float v : {i_imageIndex, i_imageSpeed, i_imageXScale, i_imageYScale, i_imageAngle, i_imageAlpha}) PutFloat(b, v);
    PutUint(b, i_imageBlend);
    PutInt(b, i_maskIndex);
    PutFloat(b, i_depth);
    for (float v : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                    i_gravityDirection, i_gravity, i_hspeed, i_vspeed}) {
        PutFloat(b, v);
    }
    for (int32_t v : {i_bboxLeft, i_bboxRight, i_bboxTop, i_bboxBottom}) PutInt(b, v);
    PutInt(b, (i_flags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int32_t alarm : i_alarms) PutInt(b, alarm);
    PutInt(b, i_motion ? 1 : 0);
    if (i_motion) {
        const CInstanceMotion& m = *i_motion;
        PutInt(b, m.path_index);
        for (float v : {m.path_position, m.path_positionprevious, m.path_speed, m.path_scale, m.path_orientation}) {
            PutFloat(b, v);
        }
        PutInt(b, m.path_endaction);
        PutFloat(b, m.path_xorigin);
        PutFloat(b, m.path_yorigin);
        PutInt(b, m.timeline_index);
        PutFloat(b, m.timeline_positionprevious);
        PutFloat(b, m.timeline_position);
        PutFloat(b, m.timeline_speed);
    }
    PutInt(b, i_layerId);
    // Every instance has its variable slots: an array, or (the usual case)
    // cells made as variables are first set. A slot never set is written
    // unset, so it reads back unset.
    const int32_t declared = Variable_InstanceSlotCount();
    PutInt(b, declared);
    RValue unset;
    RValue_SetUnset(&unset);
    for (int32_t i = 0; i < declared; ++i) {
        const RValue* slot = m_slots ? (i < m_slotCount ? &m_slots[i] : nullptr) : FindSlot(i);
        RValue_WriteToBuffer(slot ? slot : &unset, b);
    }
}

bool CInstance::LoadFromBuffer(IBuffer* b, bool addToLists) {
    Reader r{b};
    i_id = r.Int();
    const uint32_t flags = r.Uint();
    // Whether the instance sits on a layer is the instance's own, not the
    // save's.
    i_flags = (flags & ~INSTANCE_ON_LAYER) | (i_flags & INSTANCE_ON_LAYER);
    SetObject(r.Int(), addToLists && !(i_flags & INSTANCE_DEACTIVATED));
    i_lastFrameCount = -1;
    i_spriteIndex = r.Int();
    i_imageIndex = r.Float();
    i_imageSpeed = r.Float();
    i_imageXScale = r.Float();
    i_imageYScale = r.Float();
    i_imageAngle = r.Float();
    i_imageAlpha = r.Float();
    i_imageBlend = r.Uint();
    i_maskIndex = r.Int();
    i_depth = r.Float();
    for (float* f : {&i_x, &i_y, &i_xstart, &i_ystart, &i_xprevious, &i_yprevious, &i_direction, &i_speed,
                     &i_friction, &i_gravityDirection, &i_gravity, &i_hspeed, &i_vspeed}) {
        *f = r.Float();
    }
    i_bboxLeft = r.Int();
    i_bboxRight = r.Int();
    i_bboxTop = r.Int();
    i_bboxBottom = r.Int();
    if (r.Int() != 0) i_flags |= INSTANCE_PERSISTENT;
    else i_flags &= ~INSTANCE_PERSISTENT;
    for (int32_t& alarm : i_alarms) alarm = r.Int();
    if (r.Int() != 0) {
        CInstanceMotion* m = GetMotion();
        CInstanceMotion scratch{};
        if (!m) m = &scratch;
        m->path_index = r.Int();
        m->path_position = Clamp01(r.Float());
        m->path_positionprevious = Clamp01(r.Float());
        m->path_speed = r.Float();
        m->path_scale = r.Float();
        m->path_orientation = r.Float();
        m->path_endaction = r.Int();
        m->path_xorigin = r.Float();
        m->path_yorigin = r.Float();
        m->timeline_index = r.Int();
        m->timeline_positionprevious = r.Float();
        m->timeline_position = r.Float();
        m->timeline_speed = r.Float();
    }
    i_layerId = r.Int();
    if (r.ok) {
        const int32_t stored = r.Int();
        // A record cut short before its count is refused without the
        // mismatch warning (its count was never read).
        if (!r.ok) return false;
        // Every value takes at least its 4-byte kind word.
        const int64_t left = static_cast<int64_t>(b->size) - b->cursor;
        if (stored < 0 || stored > (left > 0 ? left : 0) / 4) return false;
        if (stored != Variable_InstanceSlotCount()) {
            MainConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
        }
        // Values past the slots the instance has are read and dropped, so
        // the records after this one stay in step.
        for (int32_t i = 0; r.ok && i < stored; ++i) {
            RValue value;
            if (!RValue_ReadFromBuffer(&value, b)) {
                r.ok = false;
                break;
            }
            // An unset value makes no cell; a set one goes to its slot.
            RValue* slot = nullptr;
            if (m_slots) slot = i < m_slotCount ? &m_slots[i] : nullptr;
            else if (value.kind != VALUE_UNSET) slot = FindOrAllocSlot(i);
            if (slot) RValue_Assign(slot, &value);
            if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
        }
    }
    return r.ok;
}

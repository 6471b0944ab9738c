// The records through which the debugger sees the game: values, variable
// lists, instances, the VM state with its call stack, array rows and buffer
// pages, and the handles that stand for objects and arrays on the wire.
#include <cmath>
#include <cstring>

#include "core/remote_debugger.h"
#include "data/buffer.h"
#include "data/data.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/coercion.h"
#include "script/debug.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace {

// --- Handles: a reference on the wire is the index of an entry here (plus
// one), tagged by kind. An object entry remembers the object's table index
// and creation stamp, so an object that died (or whose memory was reused)
// no longer matches and its handle reads as not found; an array entry holds
// a reference, so the array outlives every handle to it.
constexpr uint64_t kArrayTag = 1ull << 62;
// The two tags sit far above the 40 index bits that Debug_ResolveHandle keeps, so a tag never
// alters an index. The first array recorded becomes 0x4000000000000001, the first object
// 0x2000000000000001.
constexpr uint64_t kObjectTag = 1ull << 61;
// The bound of 1,048,576 entries holds for each table separately. Once a table is full, targets
// already in it keep their handles and a new one is answered with 0.
constexpr size_t kHandleLimit = 1u << 20;

// The target is kept for comparison and for handing back. ObjectLive must pass before anything is
// read through it.
struct HandleEntry {
    void* target;
    int32_t tableIndex;
    uint32_t stamp;
};
// Entries are only appended until Debug_ForgetHandles clears the table. A dead object's entry
// stays in place, because removing it would shift the numbers of the handles already given out.
std::vector<HandleEntry> g_objects;
std::vector<RefArray*> g_arrays;

// The object is reached through the object table and not through the remembered pointer, which may
// point at freed memory.
bool ObjectLive(const HandleEntry& e) {
    if (!e.target || e.tableIndex < 0 || e.tableIndex >= ZVObject_Table.capacity || !ZVObject_Table.entries)
        return false;
    ZVObjectBase* o = ZVObject_Table.entries[e.tableIndex];
    // The pointers are compared first. The target is known not to be null, so an empty table entry
    // fails here before its stamp would be read.
    return o == e.target && o->m_creationStamp == e.stamp;
}

}  // namespace

// Searches the table from the start, so a target that is still valid gets the same handle each
// time it is written. The cost grows with the number of handles given out. Zero means null, a full
// table, or an object outside the object table.
uint64_t Debug_HandleFor(void* target, bool isArray) {
    if (!target) return 0;
    if (isArray) {
        RefArray* a = static_cast<RefArray*>(target);
        // The address alone identifies an array here: the reference held by the entry keeps its
        // memory from being freed and used for another array.
        for (size_t i = 0; i < g_arrays.size(); ++i)
            if (g_arrays[i] == a) return kArrayTag | (i + 1);
        if (g_arrays.size() >= kHandleLimit) return 0;
        // This reference belongs to the table entry and is given back in Debug_ForgetHandles.
        RefArray_AddRef(a);
        g_arrays.push_back(a);
        return kArrayTag | g_arrays.size();
    }
    ZVObjectBase* o = static_cast<ZVObjectBase*>(target);
    // An entry with the same address but an older stamp belongs to a former object. It is passed
    // over, and the new object gets its own entry and handle.
    for (size_t i = 0; i < g_objects.size(); ++i)
        if (g_objects[i].target == o && ObjectLive(g_objects[i])) return kObjectTag | (i + 1);
    // An object without a table index could never pass ObjectLive later, so it gets no handle at
    // all.
    if (g_objects.size() >= kHandleLimit || o->m_tableIndex < 0) return 0;
    g_objects.push_back(HandleEntry{o, o->m_tableIndex, o->m_creationStamp});
    return kObjectTag | g_objects.size();
}

// The caller says which kind it expects, and the handle must carry that tag. An array handle asked
// for as an object gives null and is not looked up in the wrong table.
void* Debug_ResolveHandle(uint64_t handle, bool isArray) {
    // Only the low 40 bits are the entry number, counted from 1. That leaves 0 free to mean no
    // target.
    const uint64_t index = handle & ((1ull << 40) - 1);
    if (index == 0) return nullptr;
    if (isArray) {
        if ((handle & kArrayTag) == 0 || index > g_arrays.size()) return nullptr;
        return g_arrays[index - 1];
    }
    if ((handle & kObjectTag) == 0 || index > g_objects.size()) return nullptr;
    const HandleEntry& e = g_objects[index - 1];
    return ObjectLive(e) ? e.target : nullptr;
}

// Numbering starts again at 1 afterwards, so handles given out earlier must not be used past this
// call: the same number may come to name a different target.
void Debug_ForgetHandles() {
    // The references go back before the table is cleared, since the table holds the only record of
    // them.
    for (RefArray* a : g_arrays) RefArray_Release(a, nullptr);
    g_arrays.clear();
    g_objects.clear();
}

namespace {

// A counted list: a placeholder, the items, then the count.
struct Counted {
    DebugWriter* w;
    // The position of the placeholder as given by Mark, so the object must be constructed exactly
    // where the count belongs in the reply.
    size_t at;
    uint32_t n = 0;
    explicit Counted(DebugWriter* writer) : w(writer), at(writer->Mark()) {}
    // Patching on destruction means an early return still leaves a correct count.
    // WriteInstanceList relies on this to send an empty list.
    ~Counted() { w->Patch(at, n); }
};

// The variables of a script object by slot: the slot array, then the hash.
template <class F>
void ForEachSlot(ZVObjectBase* o, F visit) {
    // A null object has no variables. Callers pass locals or globals unchecked and get an empty
    // list.
    if (!o) return;
    if (o->m_slots)
        for (int32_t i = 0; i < o->m_slotCount; ++i) visit(i, &o->m_slots[i]);
    // Hash entries report their key as the id, where the slot array reports its position. Empty
    // hash slots and entries without a value are passed over.
    if (o->m_propertyHash) {
        for (int s = 0; s < o->m_propertyHash->Size(); ++s) {
            auto* e = o->m_propertyHash->SlotAt(s);
            if (e && e->value) visit(e->key, e->value);
        }
    }
}

// The base is added to the slot to form the id on the wire: instance variables go out from
// VARIABLE_ID_BASE upwards, locals from 0.
void WriteVariables(DebugWriter* w, ZVObjectBase* o, int32_t idBase, bool setOnly) {
    Counted list(w);
    ForEachSlot(o, [&](int32_t id, RValue* v) {
        // A skipped variable leaves before the count is raised, so the count matches what was
        // written.
        if (setOnly && (v->kind & KIND_MASK) == VALUE_UNSET) return;
        w->S32(id + idBase);
        Debug_WriteValue(w, v);
        ++list.n;
    });
}

// Reads a built-in variable through its getter, as a number. An unknown name, a missing getter, a
// getter that reports failure and a value that is not numeric all give 0, so the caller can write
// a field of fixed size in any case.
double Builtin(CInstance* instance, const char* name) {
    const int32_t index = Variable_BuiltIn_Find(name);
    if (index < 0 || index >= Variable_BuiltInCount || !Variable_BuiltIns[index].getter) return 0;
    RValue v;
    RValue_SetReal(&v, 0);
    if (!Variable_BuiltIns[index].getter(instance, ARRAY_NO_INDEX, &v)) return 0;
    double d = 0;
    // The kind word can carry flags besides the kind itself, and these are masked off before
    // comparing.
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == VALUE_REAL || kind == VALUE_BOOL) d = v.real;
    else if (kind == VALUE_INT32) d = v.i32;
    else if (kind == VALUE_INT64) d = static_cast<double>(v.i64);
    // The number has already been copied out, so a value that owns something can be released here.
    if (RValue_KindNeedsRelease(v.kind)) RValue_Free(&v);
    // NaN and infinity become 0. Debug_WriteInstance casts some of these results to integers,
    // which is undefined for such values.
    return std::isfinite(d) ? d : 0;
}

// Several code entries can share one buffer at different start offsets. The entry at offset 0 is
// preferred, then the first one found in the list, and null is returned if none uses the buffer.
CCode* CodeOfBuffer(const VMBuffer* buffer) {
    CCode* any = nullptr;
    for (CCode* c = Code_ListHead; c; c = c->m_next) {
        if (c->m_buffer != buffer) continue;
        if (c->m_startOffset == 0) return c;
        if (!any) any = c;
    }
    return any;
}

void WriteArgs(DebugWriter* w, int32_t count, const RValue* args) {
    // A count without arguments behind it is sent as 0, so the reader never waits for values that
    // do not follow.
    if (count < 0 || !args) count = 0;
    w->U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(w, &args[i]);
}

// Writes one frame of the call stack: code base, position, ids of self and other (0 where there is
// none), arguments, locals. Nested script calls and outer executions share this layout, so the
// reader needs no mark to tell them apart.
void WriteCaller(DebugWriter* w, const VMBuffer* buffer, int32_t position, CInstance* self, CInstance* other,
                 int32_t argCount, const RValue* args, ZVObjectBase* locals) {
    w->U64(Debug_CodeBase(CodeOfBuffer(buffer)));
    w->U32(static_cast<uint32_t>(position));
    w->U32(static_cast<uint32_t>(self ? Instance_Id(self) : 0));
    w->U32(static_cast<uint32_t>(other ? Instance_Id(other) : 0));
    WriteArgs(w, argCount, args);
    // Locals that are unset are sent as well, unlike the variables of an instance.
    WriteVariables(w, locals, 0, false);
}

// The script calls nested inside one execution, innermost first (at most
// 100): each call record holds its caller's state. Record offsets count down
// from the top of the execution's stack block.
uint32_t WriteNestedCalls(DebugWriter* w, const VMExec* exec) {
    uint32_t n = 0;
    uint8_t* const top = exec->stackBlock + exec->stackTopOffset;
    // The chain starts with the record at the frame base and is followed through
    // callerFrameOffset.
    const VMCallRecord* record = reinterpret_cast<const VMCallRecord*>(exec->frameBase);
    // A record without a buffer ends the chain. The depth limit keeps deep recursion from swelling
    // the reply.
    for (int32_t depth = 0; record && record->buffer && depth < 100; ++depth) {
        const int64_t argsOffset = record->callerArgsOffset;
        // The arguments come in two forms. An offset of 0 or more is a distance below the top of
        // the stack block. A negative one encodes an address as -(address + 1): -4097 gives
        // address 4096, and -1 gives null, which WriteArgs sends as no arguments.
        const RValue* args = argsOffset >= 0 ? reinterpret_cast<const RValue*>(top - argsOffset)
                                             : reinterpret_cast<const RValue*>(static_cast<uintptr_t>(-(argsOffset + 1)));
        WriteCaller(w, record->buffer, record->returnPc, record->self, record->other, record->callerArgCount, args,
                    record->locals);
        ++n;
        // A negative offset marks the outermost call of this execution.
        record = record->callerFrameOffset >= 0 ? reinterpret_cast<const VMCallRecord*>(top - record->callerFrameOffset)
                                                : nullptr;
    }
    return n;
}

// Code and position of the running execution are not part of this: Debug_WriteVMState has sent
// them already. Here come its arguments, then the callers from the innermost outwards.
void WriteCallStack(DebugWriter* w, VMExec* exec) {
    WriteArgs(w, exec->argCount, exec->args);
    Counted callers(w);
    callers.n += WriteNestedCalls(w, exec);
    // Each earlier execution adds itself and the calls nested in it. Two nested calls in the
    // current one and three in a single previous one give 2 + 1 + 3 = 6 callers.
    for (VMExec* e = exec->previous; e; e = e->previous) {
        WriteCaller(w, e->buffer, e->currentInstruction, e->self, e->other, e->argCount, e->args, e->locals);
        ++callers.n;
        callers.n += WriteNestedCalls(w, e);
    }
}

// In the layer era a name stands between the id and the value. While names are being marked, each
// is sent once and later replies carry a zero word in its place.
void WriteGlobals(DebugWriter* w) {
    Counted list(w);
    ForEachSlot(Global_Object, [&](int32_t id, RValue* v) {
        if ((v->kind & KIND_MASK) == VALUE_UNSET) return;
        w->S32(id);
        if (Game_LayerEra) {
            // Only ids from 0 up to VARIABLE_ID_BASE are tracked. For other ids, and while marking
            // is off, the name goes out every time.
            const bool marked = Debug_GlobalNamesMarked && id >= 0 && id < VARIABLE_ID_BASE;
            if (marked && static_cast<size_t>(id) < Debug_GlobalNameSent.size() && Debug_GlobalNameSent[id]) {
                w->U32(0);
            } else {
                const char* name = Variable_GlobalNames.Get(id);
                MainConsole->Output("Sending global name: varind:%d name:%s\n", id, name ? name : "<null>");
                w->String(name);
                if (marked) {
                    // Growing 64 entries past the id avoids a resize for each new global: with 90
                    // entries, id 100 grows the table to 164. The added entries start as not sent.
                    if (static_cast<size_t>(id) >= Debug_GlobalNameSent.size())
                        Debug_GlobalNameSent.resize(static_cast<size_t>(id) + 64, 0);
                    Debug_GlobalNameSent[id] = 1;
                }
            }
        }
        Debug_WriteValue(w, v);
        ++list.n;
    });
}

// The order here differs from the kind numbers in Debug_WriteDsViews: stacks come before maps,
// although a map is kind 1 and a stack kind 2.
void WriteDsCounts(DebugWriter* w) {
    w->U32(static_cast<uint32_t>(DS_CountLists()));
    w->U32(static_cast<uint32_t>(DS_CountStacks()));
    w->U32(static_cast<uint32_t>(DS_CountMaps()));
    w->U32(static_cast<uint32_t>(DS_CountQueues()));
    w->U32(static_cast<uint32_t>(DS_CountPriorities()));
    w->U32(static_cast<uint32_t>(DS_CountGrids()));
}

void WriteInstanceList(DebugWriter* w, bool wanted) {
    Counted list(w);
    // The count is already reserved at this point, so a list that was not asked for still goes out
    // as a 0.
    if (!wanted) return;
    RoomInstanceList* active = Room_CurrentActiveList();
    for (CInstance* i = active ? active->head : nullptr; i; i = i->i_next) {
        w->U32(static_cast<uint32_t>(i->i_id));
        w->U32(static_cast<uint32_t>(i->i_objectIndex));
        ++list.n;
    }
}

// Sending the captured text also empties the capture, so each piece of console output reaches the
// debugger once.
void WriteConsoleAndClear(DebugWriter* w) {
    w->String(Debugger.captured > 0 ? Debugger.capture.data() : "");
    Debugger.captured = 0;
    if (!Debugger.capture.empty()) Debugger.capture[0] = '\0';
}

}  // namespace

// Sends the whole kind word, flags included, then a payload whose form depends on the kind. The
// reader must decode the kind to know how many bytes follow. Writing an array or object can add a
// handle entry, and for an array that entry takes a reference.
void Debug_WriteValue(DebugWriter* w, const RValue* v) {
    w->U32(v->kind);
    switch (v->kind & 0x0FFFFFFFu) {
        case VALUE_REAL:
        case VALUE_BOOL: w->F64(v->real); break;
        // A string value without text is sent as the visible word <null>, so the field is always a
        // string.
        case VALUE_STRING: w->String(v->str && v->str->text ? v->str->text : "<null>"); break;
        case VALUE_ARRAY: w->U64(Debug_HandleFor(v->arr, true)); break;
        case VALUE_PTR: w->U64(0); break;  // a raw address is never sent
        case VALUE_OBJECT: w->U64(Debug_HandleFor(v->obj, false)); break;
        case VALUE_INT64: w->U64(static_cast<uint64_t>(v->i64)); break;
        case VALUE_INT32: w->S32(v->i32); break;
        // Other kinds have no payload: the kind word is all that is sent.
        default: break;
    }
}

// The record is read by position. A part the instance lacks, such as motion or physics, is filled
// with words of the same size and never left out, and fields cannot be reordered without changing
// the reader too.
void Debug_WriteInstance(DebugWriter* w, CInstance* i) {
    w->U32(static_cast<uint32_t>(i->i_id));
    w->U32(static_cast<uint32_t>(i->i_objectIndex));
    for (float f : {i->i_x, i->i_y, i->i_direction, i->i_friction, i->i_gravity, i->i_gravityDirection, i->i_hspeed,
                    i->i_vspeed, i->i_speed, i->i_xprevious, i->i_yprevious})
        w->F32(f);
    w->U32(static_cast<uint32_t>(i->i_spriteIndex));
    w->F32(i->i_imageAlpha);
    w->F32(i->i_imageAngle);
    w->U32(i->i_imageBlend);
    w->F32(i->GetImageIndex());
    // The cast goes through a signed 64-bit integer, because converting a negative float directly
    // to an unsigned type is undefined.
    w->U32(static_cast<uint32_t>(static_cast<int64_t>(i->GetImageNumber())));
    w->F32(i->i_imageSpeed);
    w->F32(i->i_imageXScale);
    w->F32(i->i_imageYScale);
    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k) w->U32(static_cast<uint32_t>(i->GetAlarm(k)));
    const CInstanceMotion* m = i->i_motion;
    // Without a motion record the path index reads as -1, sent as 0xFFFFFFFF, and the other path
    // fields as 0.
    w->U32(m ? static_cast<uint32_t>(m->path_index) : 0xFFFFFFFFu);
    w->F32(m ? m->path_position : 0);
    w->F32(m ? m->path_positionprevious : 0);
    w->U32(m ? static_cast<uint32_t>(m->path_endaction) : 0);
    w->F32(m ? m->path_scale : 0);
    w->F32(m ? m->path_speed : 0);
    w->F32(m ? m->path_orientation : 0);
    w->F32(i->i_xstart);
    w->F32(i->i_ystart);
    w->U32((i->i_flags & INSTANCE_PERSISTENT) ? 1 : 0);
    w->F32(i->i_depth);
    w->U32((i->i_flags & INSTANCE_VISIBLE) ? 1 : 0);
    w->S32(i->i_maskIndex);
    w->U32((i->i_flags & INSTANCE_SOLID) ? 1 : 0);
    // The box is recomputed only when marked out of date. Without this the four edges below could
    // belong to an earlier position.
    if (i->i_flags & INSTANCE_BBOX_DIRTY) i->ComputeBoundingBox(true);
    w->S32(i->i_bboxTop);
    w->S32(i->i_bboxBottom);
    w->S32(i->i_bboxLeft);
    w->S32(i->i_bboxRight);
    w->F32(static_cast<float>(Builtin(i, "sprite_width")));
    w->F32(static_cast<float>(Builtin(i, "sprite_height")));
    // The offsets are scaled to the drawn size: an offset of 16 at a horizontal scale of 2 is sent
    // as 32.
    w->F32(static_cast<float>(Builtin(i, "sprite_xoffset") * i->i_imageXScale));
    w->F32(static_cast<float>(Builtin(i, "sprite_yoffset") * i->i_imageYScale));
    if (i->i_physicsBody) {
        static const char* const kPhysics[18] = {
            "phy_active", "phy_fixed_rotation", "phy_angular_velocity", "phy_linear_velocity_x",
            "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_position_x", "phy_position_y",
            "phy_rotation", "phy_bullet", "phy_com_x", "phy_com_y", "phy_dynamic", "phy_kinematic",
            "phy_inertia", "phy_mass", "phy_sleeping"};
        // Runs parallel to the name table above: true sends the value as an integer word, false as
        // a float. A name added or moved there needs the same change here.
        static const bool kWord[18] = {true, true, false, false, false, false, false, false, false,
                                       false, true, false, false, true, true, false, false, true};
        for (int k = 0; k < 18; ++k) {
            const double d = Builtin(i, kPhysics[k]);
            if (kWord[k])
                w->U32(static_cast<uint32_t>(static_cast<int64_t>(d)));
            else
                w->F32(static_cast<float>(d));
        }
    } else {
        // The same 18 words as the branch above, so the fields after them stay in place. A zero
        // word also reads as the float 0.
        for (int k = 0; k < 18; ++k) w->U32(0);
    }
    // Without a motion record the timeline index, speed and position all read as -1.
    w->U32(m ? static_cast<uint32_t>(m->timeline_index) : 0xFFFFFFFFu);
    w->U32((i->i_flags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0);
    w->F32(m ? m->timeline_speed : -1);
    w->F32(m ? m->timeline_position : -1);
    w->U32((i->i_flags & INSTANCE_TIMELINE_LOOPS) ? 1 : 0);
    // This field exists only in the layer era, so the reader must know the era to find the
    // variables after it.
    if (Game_LayerEra) w->F32(static_cast<float>(Builtin(i, "layer")));
    WriteVariables(w, i, VARIABLE_ID_BASE, true);
}

// The flag bits choose the parts: 1 instance list, 2 render state, 4 textures and surfaces, 8
// globals, 16 locals, 32 the self instance, 64 the call stack. A part not asked for leaves a zero
// or a marker word, so the parts after it can still be found.
void Debug_WriteVMState(DebugWriter* w, int32_t flags) {
    w->U32(Run_DebuggerPaused ? 1 : 0);
    // While the game runs only this short form is sent. Captured console text and the debug
    // message are left untouched and go out with the next paused reply.
    if (!Run_DebuggerPaused) {
        if (flags & 8) WriteGlobals(w); else w->U32(0);
        WriteDsCounts(w);
        WriteInstanceList(w, (flags & 1) != 0);
        return;
    }
    Debug_WriteHeap(w);
    VMExec* exec = VM_CurrentExec;
    if (exec) {
        w->U64(Debug_CodeBase(CodeOfBuffer(exec->buffer)));
        w->U32(static_cast<uint32_t>(exec->currentInstruction));
        // With the collector on, self and other go out as values, a kind and a handle. Otherwise
        // each is a plain instance id. The two forms differ in length.
        if (Game_CollectorOn) {
            RValue self, other;
            RValue_SetObject(&self, exec->self);
            RValue_SetObject(&other, exec->other);
            Debug_WriteValue(w, &self);
            Debug_WriteValue(w, &other);
        } else {
            w->U32(static_cast<uint32_t>(exec->self ? Instance_Id(exec->self) : 0));
            w->U32(static_cast<uint32_t>(exec->other ? Instance_Id(exec->other) : 0));
        }
        if (flags & 16) WriteVariables(w, exec->locals, 0, false); else w->U32(0);
        // Self may be a script object that is no instance. Debug_WriteInstance reads instance
        // fields, so the object kind is checked first and a 1 or 0 tells the reader whether a
        // record follows.
        if ((flags & 32) && exec->self && exec->self->m_objectKind == OBJECT_KIND_INSTANCE) {
            w->U32(1);
            Debug_WriteInstance(w, exec->self);
        } else {
            w->U32(0);
        }
        // The stack begins with an argument count, for which 0 is a real value. All ones therefore
        // mark a stack that was not asked for.
        if (flags & 64) WriteCallStack(w, exec); else w->U32(0xFFFFFFFFu);
    } else {
        // With nothing executing, this value stands where the code base would be and none of the
        // execution's other fields follow.
        w->U64(0xFFFFFFFFFFFFFFFFull);
    }
    if (flags & 8) WriteGlobals(w); else w->U32(0);
    WriteConsoleAndClear(w);
    WriteDsCounts(w);
    WriteInstanceList(w, (flags & 1) != 0);
    if (flags & 2) {
        // The number of words that follow: 35 render states, the draw colour, the alpha and a
        // closing zero. It must change together with the loop below.
        w->U32(38);
        for (int s = 1; s <= 35; ++s) w->U32(RenderState_Get(s));
        w->U32(Draw_Colour);
        // Alpha is rounded to a byte scale and not cut off: 0.5 gives 127.5 and is sent as 128.
        w->U32(static_cast<uint32_t>(std::lround(Graphics_GetDrawAlpha() * 255.0f)));
        w->U32(0);
    } else {
        w->U32(0);
    }
    if (flags & 4) {
        const int32_t slots = Texture_SlotCount();
        w->S32(slots);
        // With no texture slots the application surface and the surface list are both left out,
        // not sent as empty.
        if (slots > 0) {
            w->S32(Room_ApplicationSurface());
            Counted list(w);
            // The visitor takes a plain function and a context pointer, so the counted list
            // travels through the context.
            Surface_VisitIds(
                [](int32_t id, void* context) {
                    Counted* l = static_cast<Counted*>(context);
                    l->w->U32(static_cast<uint32_t>(id));
                    ++l->n;
                },
                &list);
        }
    } else {
        w->U32(0);
    }
    w->String(Debugger.debugMessage.c_str());
    // Cleared once written, so the same message is not reported again with the next state.
    Debugger.debugMessage.clear();
}

// Answers in the order of the request and repeats each id, followed by 1 and the record or by 0. A
// request that cannot be read gets no output from here.
void Debug_WriteInstancesById(DebugWriter* w, DebugReader* r) {
    // The argument is the size in bytes of one request entry, here a single 32-bit id. The other
    // request readers below pass theirs in the same way.
    const uint32_t n = r->Count(4);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t id = r->S32();
        w->U32(static_cast<uint32_t>(id));
        CInstance* i = id >= 0 ? Instance_Find(id) : nullptr;
        // A destroyed instance can still be found by its id, but it is reported as missing.
        if (i && !Instance_IsDestroyed(i)) {
            w->U32(1);
            Debug_WriteInstance(w, i);
        } else {
            w->U32(0);
        }
    }
}

void Debug_WriteObjectProperties(DebugWriter* w, DebugReader* r) {
    const uint32_t n = r->Count(8);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t handle = r->U64();
        w->U64(handle);
        ZVObjectBase* o = static_cast<ZVObjectBase*>(Debug_ResolveHandle(handle, false));
        if (!o) {
            // A zero, stale or unknown handle names nothing.
            w->U32(0);
            continue;
        }
        w->U32(1);
        // The list lives for one pass of the loop, so its count is patched before the next handle
        // is written.
        Counted list(w);
        ForEachSlot(o, [&](int32_t slot, RValue* v) {
            if ((v->kind & KIND_MASK) == VALUE_UNSET) return;
            // Variables are sent by name here, not by id, and the name is looked up with the bare
            // slot, without VARIABLE_ID_BASE.
            w->String(Variable_InstanceNames.Get(slot));
            Debug_WriteValue(w, v);
            ++list.n;
        });
    }
}

void Debug_WriteArrayRows(DebugWriter* w, DebugReader* r) {
    const uint32_t n = r->Count(12);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t handle = r->U64();
        const int32_t first = r->S32();
        RefArray* a = static_cast<RefArray*>(Debug_ResolveHandle(handle, true));
        // A handle that does not resolve and an array without rows both count as 0 rows. The
        // header is still written in full, so such an entry needs no marker.
        const int32_t rows = a && a->rows ? a->rowCount : 0;
        int32_t start = first, count;
        // A negative first row asks for the whole array, granted only up to 10 rows. A larger one
        // answers with its row count alone, and the debugger can then ask for parts.
        if (first < 0) {
            start = 0;
            count = rows <= 10 ? rows : 0;
        } else {
            // At most 10 rows from the one asked for: with 25 rows, first 20 gives 5, first 3
            // gives 10 and first 30 gives none.
            count = rows - first;
            if (count < 0) count = 0;
            if (count > 10) count = 10;
        }
        w->U64(handle);
        w->U32(static_cast<uint32_t>(rows));
        w->U32(static_cast<uint32_t>(start));
        w->U32(static_cast<uint32_t>(count));
        for (int32_t row = start; row < start + count; ++row) {
            const RefArrayRow& line = a->rows[row];
            // A row without elements is sent as empty, whatever length it records.
            const int32_t length = line.elements ? line.length : 0;
            w->U32(static_cast<uint32_t>(length));
            for (int32_t c = 0; c < length; ++c) Debug_WriteValue(w, &line.elements[c]);
        }
    }
}

namespace {

// The context that Debug_WriteDsViews passes through the visitor. The two flags say what the
// visitor's extra value means: a map's key or a priority.
struct DsView {
    DebugWriter* w;
    bool withPriority;
    bool withKey;
};

// The order depends on the kind: a map entry is key then value, a priority queue entry is value
// then priority as a double, and the others are the value alone.
void WriteDsElement(RValue* value, const RValue* extra, void* context) {
    DsView* v = static_cast<DsView*>(context);
    if (v->withKey) Debug_WriteValue(v->w, extra);
    Debug_WriteValue(v->w, value);
    if (v->withPriority) v->w->F64(extra ? RValue_AsReal(extra) : 0.0);
}

// The edit: the old value released, the new one copied by the runtime's
// assignment rules.
void StoreDsElement(RValue* target, const RValue*, void* context) {
    const RValue* source = static_cast<const RValue*>(context);
    RValue_Assign(target, source);
}

}  // namespace

void Debug_WriteDsViews(DebugWriter* w, DebugReader* r) {
    const uint32_t n = r->Count(12);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t kind = r->U32();
        const uint32_t index = r->U32();
        const int32_t start = r->S32();
        w->U32(kind);
        w->U32(index);
        // A negative start asks for everything and is echoed as 0, the element the view then
        // starts from.
        w->U32(start < 0 ? 0u : static_cast<uint32_t>(start));
        // An unknown kind gets only its three echoed words, without the marker that a missing
        // structure gets below.
        if (kind > 5) continue;
        int32_t width = 0, height = 0;
        const int32_t size = index <= INT32_MAX ? DS_DebugSize(static_cast<int32_t>(kind), static_cast<int32_t>(index),
                                                               &width, &height)
                                                : -1;
        if (size < 0) {
            w->U32(0xFFFFFFFFu);
            continue;
        }
        // The debugger's kinds: 0 list, 1 map, 2 stack, 3 queue, 4 priority
        // queue, 5 grid, as the data layer numbers them.
        DsView view{w, kind == 4, kind == 1};
        if (kind == 5) {
            // Whole columns: every column of a small grid, else the one asked for.
            int32_t first = 0, columns = 0;
            if (start < 0) {
                // All columns are sent up to 400 cells: 20 by 20 just fits, while 21 by 20 sends
                // its dimensions only. The product is taken in 64 bits so that large dimensions
                // cannot overflow.
                columns = static_cast<int64_t>(width) * height <= 400 ? width : 0;
            } else if (start < width) {
                first = start;
                columns = 1;
            }
            w->U32(static_cast<uint32_t>(width));
            w->U32(static_cast<uint32_t>(height));
            w->U32(static_cast<uint32_t>(columns));
            // Cells are numbered down each column, so column c starts at c * height: with a height
            // of 8, column 3 is the 8 elements from 24. Debug_SetDsElement counts the same way.
            if (height > 0 && columns > 0)
                DS_DebugVisit(5, static_cast<int32_t>(index), first * height, columns * height, WriteDsElement, &view);
            continue;
        }
        int32_t first = start, count;
        if (start < 0) {
            first = 0;
            // A negative start sends the whole structure if it has at most 50 elements, otherwise
            // only its size. A start of 0 or more sends up to 50 from there: 120 elements from 100
            // give 20.
            count = size <= 50 ? size : 0;
        } else {
            count = size - start;
            if (count < 0) count = 0;
            if (count > 50) count = 50;
        }
        w->U32(static_cast<uint32_t>(size));
        // The count is reserved here and patched after the visit, since the visit may deliver
        // fewer elements than were planned.
        const size_t counted = w->Mark();
        const int32_t sent = DS_DebugVisit(static_cast<int32_t>(kind), static_cast<int32_t>(index), first, count,
                                           WriteDsElement, &view);
        for (int32_t missing = sent; kind == 1 && missing < count; ++missing)
            MainConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, first, count);
        // The count says what was written, so the reply stays readable.
        w->Patch(counted, static_cast<uint32_t>(sent));
    }
}

// Sends buffers in pages of 1024 bytes. A buffer that does not exist, has no data or holds this
// very request is answered with 0xFFFFFFFF in place of its size.
void Debug_WriteBufferPages(DebugWriter* w, DebugReader* r, const uint8_t* requestBytes) {
    const uint32_t n = r->Count(8);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t index = r->S32();
        const uint32_t page = r->U32();
        w->U32(static_cast<uint32_t>(index));
        IBuffer* b = index >= 0 ? GetIBuffer(index) : nullptr;
        if (!b || !b->data || b->size < 0 || (requestBytes && b->data == requestBytes)) {
            w->U32(0xFFFFFFFFu);
            continue;
        }
        const int64_t size = b->size;
        int64_t offset = static_cast<int64_t>(page) * 1024;
        // A page past the end is answered with the last one: 2500 bytes and page 9 give offset
        // 2048 and length 452. Using size - 1 keeps an exact multiple right, so 2048 bytes give
        // offset 1024 and not an empty page at 2048.
        if (offset >= size) offset = size > 0 ? (size - 1) / 1024 * 1024 : 0;
        int64_t length = size - offset;
        if (length < 0) length = 0;
        if (length > 1024) length = 1024;
        w->U32(static_cast<uint32_t>(size));
        w->U32(static_cast<uint32_t>(b->kind));
        w->U32(static_cast<uint32_t>(b->alignment));
        w->U32(static_cast<uint32_t>(b->cursor));
        // The offset actually used is sent, which may differ from the page asked for.
        w->U32(static_cast<uint32_t>(offset));
        w->U32(static_cast<uint32_t>(length));
        w->Bytes(b->data + offset, static_cast<size_t>(length));
    }
}

void Debug_SetDsElement(DebugWriter* w, DebugReader* r) {
    const uint32_t kind = r->U32();
    const uint32_t index = r->U32();
    const uint32_t position = r->U32();
    const uint32_t row = r->U32();
    const uint32_t valueKind = r->U32();
    RValue value;
    // Kind 1 is a string, and every other number is read as a real.
    if (valueKind == 1) {
        const std::string text = r->String();
        RValue_InitString(&value, text.c_str());
    } else {
        RValue_SetReal(&value, r->F64());
    }
    // After a short or damaged request nothing is stored or answered, but a string value made
    // above still has to be released.
    if (r->bad) {
        if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
        return;
    }
    int32_t width = 0, height = 0;
    const int32_t size = kind <= 5 && index <= INT32_MAX
                             ? DS_DebugSize(static_cast<int32_t>(kind), static_cast<int32_t>(index), &width, &height)
                             : -1;
    int64_t element = -1;
    if (kind == 5) {
        // In a grid the position is the column. Both parts are checked on their own, since a row
        // past the height would otherwise land in the next column.
        if (size >= 0 && position < static_cast<uint32_t>(width) && row < static_cast<uint32_t>(height))
            element = static_cast<int64_t>(position) * height + row;
    } else if (size >= 0 && position < static_cast<uint32_t>(size)) {
        // The other kinds have one dimension, so the row sent with the request is ignored.
        element = position;
    }
    bool stored = false;
    if (element >= 0 && element <= INT32_MAX)
        stored = DS_DebugVisit(static_cast<int32_t>(kind), static_cast<int32_t>(index), static_cast<int32_t>(element), 1,
                               StoreDsElement, &value) == 1;
    // The local value is released whether or not it was stored, because StoreDsElement assigns
    // from it and does not take it over.
    if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
    w->U32(stored ? 1 : 0);
}

void Debug_WritePixels(DebugWriter* w, DebugReader* r) {
    const uint32_t n = r->Count(8);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t id = r->S32();
        const bool isTexture = r->U32() != 0;
        int32_t texture = -1, width = 0, height = 0;
        // The returned block belongs to this function, so each way out of the loop body after this
        // has to free it.
        uint8_t* pixels = Surface_DebugPixels(id, isTexture, &texture, &width, &height);
        if (!pixels) {
            w->S32(-1);
            continue;
        }
        // Four bytes for each pixel: 640 by 480 gives 1,228,800. The 20 added in the check below
        // covers the five header words.
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        // A reply is bounded as requests are: the entry that would take it
        // past the bound is answered as not found.
        if (bytes + 20 > w->limit - w->Size()) {
            MainConsole->Output("Debugger reply would pass %llu bytes: pixels of %s %d left out\n",
                                static_cast<unsigned long long>(w->limit), isTexture ? "texture" : "surface", id);
            ZV_FREE(pixels);
            w->S32(-1);
            continue;
        }
        w->S32(texture);
        // The surface field is -1 when the request named a texture, so the reader can tell which
        // kind of id was answered.
        w->S32(isTexture ? -1 : id);
        w->U32(static_cast<uint32_t>(width));
        w->U32(static_cast<uint32_t>(height));
        w->U32(static_cast<uint32_t>(bytes));
        w->Bytes(pixels, bytes);
        ZV_FREE(pixels);
    }
}

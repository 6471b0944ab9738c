// The "object_" resource builtins: queries and changes of an object class's
// sprite, depth, mask, flags and parent, adding and deleting object classes,
// and rebuilding the event tables after an event is cleared.
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0. A missing object gives the stated default and changes nothing.
#include <cstdint>

#include "runtime/runtime.h"
#include "assets/assets.h"
#include "foundation/console.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}


CObject* ObjectArg(int argc, RValue* args) { return Object_Lookup(ZVArgInt32(argc, args, 0)); }

// ---------------------------------------------------------------- queries

void F_ObjectExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Object_Exists(ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_ObjectGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, Object_Name(ZVArgInt32(argc, args, 0)));
}

void F_ObjectGetSprite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CObject* object = ObjectArg(argc, args);
    SetReal(result, object ? object->m_sprite : -1);
}

void F_ObjectGetDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CObject* object = ObjectArg(argc, args);
    SetReal(result, object ? object->m_depth : -1);
}

void F_ObjectGetMask(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CObject* object = ObjectArg(argc, args);
    SetReal(result, object ? object->m_mask : -1);
}

void F_ObjectGetParent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CObject* object = ObjectArg(argc, args);
    SetReal(result, object ? object->m_parent : -1);
}

void FlagResult(RValue* result, int argc, RValue* args, int32_t bit) {
    const CObject* object = ObjectArg(argc, args);
    SetReal(result, object && (object->m_flags & bit) ? 1.0 : 0.0);
}

void F_ObjectGetSolid(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FlagResult(result, argc, args, OBJECT_SOLID);
}

void F_ObjectGetVisible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FlagResult(result, argc, args, OBJECT_VISIBLE);
}

void F_ObjectGetPersistent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FlagResult(result, argc, args, OBJECT_PERSISTENT);
}

void F_ObjectGetPhysics(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CObject* object = ObjectArg(argc, args);
    SetReal(result, object && object->m_usesPhysics ? 1.0 : 0.0);
}

// The object itself is not compared: only its parent, grandparent and so on.
// A parent index that names no object, other than the one asked for, ends
// the walk with 0. A chain that ends normally ends at -1, so asking for -1
// answers 1 for every object whose ancestors all exist.
void F_ObjectIsAncestor(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0);
    const CObject* object = ObjectArg(argc, args);
    if (!object) return;
    const int32_t ancestor = ZVArgInt32(argc, args, 1);
    int32_t parent = object->m_parent;
    // Bounded by the table's size so that a cycle read from a damaged file
    // cannot hold the game here.
    int32_t steps = Object_Table ? Object_Table->Count() + 1 : 1;
    while (parent != ancestor) {
        const CObject* at = Object_Lookup(parent);
        if (!at || steps-- <= 0) return;
        parent = at->m_parent;
    }
    SetReal(result, 1);
}

// ---------------------------------------------------------------- changes

void F_ObjectSetSprite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CObject* object = ObjectArg(argc, args)) object->m_sprite = ZVArgInt32(argc, args, 1);
}

void F_ObjectSetDepth(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CObject* object = ObjectArg(argc, args)) object->m_depth = ZVArgInt32(argc, args, 1);
}

void F_ObjectSetMask(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CObject* object = ObjectArg(argc, args)) object->m_mask = ZVArgInt32(argc, args, 1);
}

void SetFlag(int argc, RValue* args, int32_t bit) {
    CObject* object = ObjectArg(argc, args);
    if (!object) return;
    if (ZVArgBool(argc, args, 1)) object->m_flags |= bit;
    else object->m_flags &= ~bit;
}

void F_ObjectSetSolid(RValue*, CInstance*, CInstance*, int argc, RValue* args) { SetFlag(argc, args, OBJECT_SOLID); }

void F_ObjectSetVisible(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(argc, args, OBJECT_VISIBLE);
}

void F_ObjectSetPersistent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(argc, args, OBJECT_PERSISTENT);
}

void F_ObjectSetCollisions(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(argc, args, OBJECT_COLLISIONS_ENABLED);
}

void F_ObjectSetParent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Object_SetParent(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1));
}

// ---------------------------------------------------------------- the table

void F_ObjectAdd(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Object_Add()); }

void F_ObjectDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    if (!Object_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing object.", false);
        SetReal(result, 0);
        return;
    }
    SetReal(result, Object_Delete(index) ? 1.0 : 0.0);
}

// The event stays in the object's map (running code may be inside it); the
// event-object tables are built again from the maps.
void F_ObjectEventClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CObject* object = ObjectArg(argc, args);
    if (object && object->FindOwnEvent(ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2))) Object_BuildEventLists();
}

void F_ObjectEventAdd(RValue*, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("object_event_add :: deprecated function\n");
}

}  // namespace

void ObjectResource_RegisterFunctions() {
    Function_Add("object_exists", F_ObjectExists, 1);
    Function_Add("object_get_name", F_ObjectGetName, 1);
    Function_Add("object_name", F_ObjectGetName, 1);
    Function_Add("object_get_sprite", F_ObjectGetSprite, 1);
    // Layer-era games place depth on layers; the object's depth is not theirs to edit.
    if (!Game_LayerEra) Function_Add("object_get_depth", F_ObjectGetDepth, 1);
    Function_Add("object_get_mask", F_ObjectGetMask, 1);
    Function_Add("object_get_parent", F_ObjectGetParent, 1);
    Function_Add("object_get_solid", F_ObjectGetSolid, 1);
    Function_Add("object_get_visible", F_ObjectGetVisible, 1);
    Function_Add("object_get_persistent", F_ObjectGetPersistent, 1);
    Function_Add("object_get_physics", F_ObjectGetPhysics, 1);
    Function_Add("object_is_ancestor", F_ObjectIsAncestor, 2);
    Function_Add("object_set_sprite", F_ObjectSetSprite, 2);
    if (!Game_LayerEra) Function_Add("object_set_depth", F_ObjectSetDepth, 2);
    Function_Add("object_set_mask", F_ObjectSetMask, 2);
    Function_Add("object_set_solid", F_ObjectSetSolid, 2);
    Function_Add("object_set_visible", F_ObjectSetVisible, 2);
    Function_Add("object_set_persistent", F_ObjectSetPersistent, 2);
    Function_Add("object_set_collisions", F_ObjectSetCollisions, 2);
    Function_Add("object_set_parent", F_ObjectSetParent, 2);
    Function_Add("object_add", F_ObjectAdd, 0);
    Function_Add("object_delete", F_ObjectDelete, 1);
    Function_Add("object_event_clear", F_ObjectEventClear, 3);
    Function_Add("object_event_add", F_ObjectEventAdd, 4);
}

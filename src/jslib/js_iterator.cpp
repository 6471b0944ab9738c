// Property iteration: the iterator that lists an object's named properties
// in its hash's storage order, then its elements, then (for for-in) the same
// for each prototype, leaving out names that a nearer object shadows; and
// the three for-in runtime builtins.
#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "script/variable_names.h"

namespace {

// Keeps each listing as a small state machine: state 3 walks string positions, 0 the hash entries,
// 1 the stored elements, and 2 means the level is finished. Step takes one raw position and moves
// the state on; Next calls it until a name passes the filters, then goes down to a separately
// allocated iterator for the prototype. JS_ForInIterator wraps a heap record in a VALUE_ITERATOR
// value, JS_ForInIteratorGetNext advances it, and JS_ForInIteratorDelete has to end the sequence
// because it frees the record.
const char kTag[] = "Files/Javascript/jsForIn";

// No constructor runs on the block, so the caller must pass it to Init, which sets every field.
// Null means that memory ran out.
JS_PropertyIterator* NewIterator() {
    void* block = MemoryManager::Alloc(sizeof(JS_PropertyIterator), kTag, __LINE__, true);
    return static_cast<JS_PropertyIterator*>(block);
}

bool ListsElements(const ZVObjectBase* object) {
    const char* cls = object->m_className;
    return cls && (strcmp(cls, "Array") == 0 || strcmp(cls, "Arguments") == 0);
}

// The bare name "[[" is still an ordinary name; "[[a" is internal, as closing brackets are not
// looked for.
bool IsInternalName(const char* name) { return strlen(name) > 2 && name[0] == '[' && name[1] == '['; }

// The occupied entries of a hash, in storage order.
ZVPropertyHash::Element* EntryAt(ZVPropertyHash* hash, int32_t position, int32_t* count) {
    // The position counts occupied entries, not slots: with slots empty, A, empty, B, position 1
    // finds B and the count is 2. The scan goes on after a hit because Step needs the full count
    // to see the end.
    int32_t seen = 0;
    ZVPropertyHash::Element* found = nullptr;
    for (int i = 0; i < hash->Size(); ++i) {
        ZVPropertyHash::Element* element = hash->SlotAt(i);
        if (!element) continue;
        if (seen == position) found = element;
        ++seen;
    }
    *count = seen;
    return found;
}

}  // namespace

void JS_PropertyIterator::Init(JS_PropertyIterator* it, ZVObjectBase* object, uint32_t mask) {
    it->object = object;
    it->state = (!object || object->m_slotCount == 0 || !object->m_propertyHash) ? 2 : 0;
    // A String object lists its index properties first.
    if (JS_StringIndexCount(object) > 0) it->state = 3;
    it->position = 0;
    it->mask = mask;
    it->walkPrototypes = false;
    it->includeInternal = false;
    it->startObject = nullptr;
    it->prototypeIterator = nullptr;
}

bool JS_PropertyIterator::Step(JS_PropertyIterator* it, RValue* name, RValue* value) {
    ZVObjectBase* object = it->object;
    if (it->state == 3) {
        const int32_t n = JS_StringIndexCount(object);
        char text[16];
        snprintf(text, sizeof text, "%d", it->position);
        RValue_InitString(name, text);
        RValue_SetUndefined(value);
        value->flags = JS_ATTR_ALL;
        // The count is read afresh on each step, and a position past it comes back unset so that
        // Next drops it. With count 3, positions 0 to 2 are listed and the third step leaves this
        // state.
        if (it->position >= n) RValue_SetUnset(value);
        ++it->position;
        if (it->position >= n) {
            it->state = object->m_slotCount == 0 || !object->m_propertyHash ? 2 : 0;
            it->position = 0;
        }
        return true;
    }
    if (it->state == 0) {
        int32_t count = 0;
        ZVPropertyHash::Element* element = EntryAt(object->m_propertyHash, it->position, &count);
        RValue_SetUnset(value);
        if (element) {
            const char* text = JS_SlotName(object, element->key);
            RValue_InitString(name, text ? text : "");
            // An entry without a cell stays unset and is dropped by Next, which reads only the
            // kind and flags of this copy and does not release it.
            if (element->value) *value = *element->value;
        } else {
            RValue_InitString(name, "");
        }
        ++it->position;
        if (it->position >= count) {
            // The element store sits in slot 1, so an object with fewer than two slots has none to
            // list.
            it->state = object->m_slotCount >= 2 && ListsElements(object) ? 1 : 2;
            it->position = 0;
        }
        return true;
    }
    if (it->state == 1) {
        ZVObjectBase* store = JS_ElementStore(object);
        const int32_t n = store ? store->m_slotCount : 0;
        if (n > 0 && it->position < n) {
            char text[16];
            snprintf(text, sizeof text, "%d", it->position);
            RValue_InitString(name, text);
            *value = store->m_slots[it->position];
            ++it->position;
            if (it->position >= n) it->state = 2;
        } else {
            // An absent or empty store still returns true; the unset value makes Next skip this
            // step, and state 2 ends its loop.
            RValue_InitString(name, "");
            RValue_SetUnset(value);
            it->state = 2;
        }
        return true;
    }
    return false;
}

// The name is overwritten without a release, so the caller releases the previous one first. It
// holds a string on true and undefined on false.
bool JS_PropertyIterator::Next(JS_PropertyIterator* it, RValue* name) {
    RValue_SetUndefined(name);
    while (it->state != 2) {
        RValue value;
        RValue_SetUnset(&value);
        JS_Release(name);
        if (!Step(it, name, &value)) break;
        if (RValue_Kind(name) != VALUE_STRING) continue;
        const char* text = JS_TextOf(name);
        bool skip = (!it->includeInternal && IsInternalName(text)) || value.kind == VALUE_UNSET ||
                    (it->mask != 0 && (value.flags & it->mask) == 0);
        // On a prototype level a name is kept only if looking it up from the start object gives
        // the same kind and payload as from here. A start object's x = 1 thus hides a prototype's
        // x = 2.
        if (!skip && it->startObject) {
            RValue fromStart, fromHere;
            JS_GetProperty(it->startObject, &fromStart, text);
            JS_GetProperty(it->object, &fromHere, text);
            skip = !(fromStart.kind == fromHere.kind && fromStart.i64 == fromHere.i64);
        }
        if (skip) {
            JS_Release(name);
            continue;
        }
        return true;
    }
    JS_Release(name);
    if (!it->walkPrototypes) return false;
    if (!it->prototypeIterator) {
        ZVObjectBase* prototype = it->object ? it->object->m_prototype : nullptr;
        if (!prototype) return false;
        JS_PropertyIterator* next = NewIterator();
        if (!next) return false;
        Init(next, prototype, it->mask);
        next->walkPrototypes = true;
        // The outermost object is handed down unchanged: in a chain a, b, c, the level for c
        // compares against a, not b.
        next->startObject = it->startObject ? it->startObject : it->object;
        it->prototypeIterator = next;
    }
    if (Next(it->prototypeIterator, name)) return true;
    // Clear drops the finished levels, and with walkPrototypes off a later call returns false
    // instead of building them again and repeating their names.
    Clear(it);
    // No further level: this one stays finished.
    it->walkPrototypes = false;
    return false;
}

// The record itself stays with its owner, which may be a local variable as in JSON_FromObject.
// Unlinking first makes a second call harmless.
void JS_PropertyIterator::Clear(JS_PropertyIterator* it) {
    JS_PropertyIterator* level = it->prototypeIterator;
    it->prototypeIterator = nullptr;
    while (level) {
        JS_PropertyIterator* next = level->prototypeIterator;
        MemoryManager::Free(level);
        level = next;
    }
}

// ---------------------------------------------------------------- for-in

void JS_ForInIterator(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = JS_Arg(argc, args, 0);
    const uint32_t kind = RValue_Kind(value);
    JS_Release(result);
    // The result stays undefined here: JS_ForInIteratorDelete accepts that quietly, but
    // JS_ForInIteratorGetNext reports an error for it.
    if (value->kind == VALUE_UNSET || kind == VALUE_UNDEFINED || kind == VALUE_NULL) return;
    RValue object;
    RValue_SetUndefined(&object);
    if (F_JS_ToObject(&object, value) != 0 || !JS_IsObject(&object)) {
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    JS_PropertyIterator* it = NewIterator();
    if (!it) return;
    JS_PropertyIterator::Init(it, object.obj, JS_ATTR_E);
    it->walkPrototypes = true;
    result->i64 = 0;
    result->ptr = it;
    result->flags = 0;
    result->kind = VALUE_ITERATOR;
}

namespace {
// True says only that the kind matches; the pointer is null once the record was deleted, so
// callers test it too.
bool IteratorArgument(int argc, RValue* args, JS_PropertyIterator** it) {
    const RValue* value = JS_Arg(argc, args, 0);
    if (RValue_Kind(value) != VALUE_ITERATOR) return false;
    *it = static_cast<JS_PropertyIterator*>(value->ptr);
    return true;
}
const char kImbalance[] =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";
}  // namespace

void JS_ForInIteratorGetNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    JS_PropertyIterator* it = nullptr;
    if (!IteratorArgument(argc, args, &it)) {
        ZVError("%s", kImbalance);
        return;
    }
    JS_Release(result);
    // Names are strings, so undefined clearly marks the end of the loop.
    if (!it || !JS_PropertyIterator::Next(it, result)) RValue_SetUndefined(result);
}

void JS_ForInIteratorDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = JS_Arg(argc, args, 0);
    if (RValue_Kind(value) == VALUE_UNDEFINED) return;
    JS_PropertyIterator* it = nullptr;
    if (!IteratorArgument(argc, args, &it)) {
        ZVError("%s", kImbalance);
        return;
    }
    if (!it) return;
    JS_PropertyIterator::Clear(it);
    MemoryManager::Free(it);
    // The value no longer refers to the record.
    args[0].ptr = nullptr;
}

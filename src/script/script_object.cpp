/*
 * Creates, looks up, fills and retires the script runtime's objects. Allocation takes a record
 * from the free list or the memory manager, gives it slots if asked and enters it in the object
 * table. Retirement takes it out again, runs "dispose" while the properties still exist, then
 * releases the values and keeps the record for reuse. A property name becomes a slot id, which
 * indexes the slot array when there is one and otherwise keys a hash of pooled cells. The free
 * list, recycled cells and table are globals changed here without a lock, so another thread must
 * build its own chains for splicing.
 */
#include "script/script_object.h"

#include <cstring>
#include <new>

#include "foundation/bucket.h"
#include "foundation/memory_manager.h"
#include "script/collector.h"
#include "script/script.h"
#include "script/variable_names.h"

ZVObjectTable ZVObject_Table = {nullptr, 0, 0, 0};
ZVObjectBase* Global_Object = nullptr;

namespace {

const char kObjectTag[] = "Files/Object/ZVObject";
constexpr int32_t kInitialTableCapacity = 128;
// Also the size FreeValues tests for: a hash that has grown past 8 buckets is deleted rather than
// kept with a retired object.
constexpr int kInitialHashSize = 8;

// Retired plain objects wait here for reuse.
ZVObjectBase* g_freeList = nullptr;

// Property cells: 16-byte blocks from 1 MB pages that are never given back,
// and the cells released since, which are always taken first. A cell on the
// recycled list links to the next through its first word.
CBucket<16, 1u << 20, false> g_cellPool;
RValue* g_recycledCells = nullptr;

inline RValue* NextCell(RValue* cell) { return static_cast<RValue*>(cell->ptr); }

// Releases what a slot or cell holds and leaves it undefined.
void ReleaseValue(RValue* value) {
    // Only kinds from VALUE_STRING to VALUE_VEC3 go through RValue_Free; for the others, resetting
    // the kind is enough.
    uint32_t kind = RValue_Kind(value);
    if (kind >= VALUE_STRING && kind <= VALUE_VEC3) RValue_Free(value);
    RValue_SetUndefined(value);
}

ZVPropertyHash* NewHash() {
    void* block = MemoryManager::Alloc(sizeof(ZVPropertyHash), kObjectTag, __LINE__, false);
    return block ? new (block) ZVPropertyHash(kInitialHashSize) : nullptr;
}

// The hash was built by placement new in a memory manager block, so its destructor is called by
// hand before the block is freed; a plain delete would not match.
void DeleteHash(ZVPropertyHash* hash) {
    if (!hash) return;
    hash->~ZVPropertyHash();
    MemoryManager::Free(hash);
}

// Releases every cell of a hash onto the recycled list and frees the hash.
void ReleaseHash(ZVPropertyHash* hash) {
    if (!hash) return;
    for (int i = 0; i < hash->Size(); ++i) {
        ZVPropertyHash::Element* element = hash->SlotAt(i);
        if (!element || !element->value) continue;
        // The value is released first because recycling overwrites the cell's first word, which is
        // where the payload pointer sits.
        ReleaseValue(element->value);
        ZVObject_RecycleCell(element->value);
    }
    DeleteHash(hash);
}

// Fills the slot array's kind words, except for the undefined kind, which
// leaves the cleared values as they are.
void WriteSlotKind(ZVObjectBase* object) {
    // Only the kind word is written; payloads stay as they are. With a slot count of 3, slots 0 to
    // 2 get m_slotKind.
    if (object->m_slotKind == VALUE_UNDEFINED || !object->m_slots) return;
    for (int32_t i = 0; i < object->m_slotCount; ++i) {
        object->m_slots[i].kind = static_cast<uint32_t>(object->m_slotKind);
    }
}

}  // namespace

// ---------------------------------------------------------------- the record

ZVObjectBase::ZVObjectBase(uint32_t slotCount, int32_t slotKind)
    : m_slots(nullptr),
      m_next(nullptr),
      m_outerScope(nullptr),
      m_prototype(nullptr),
      m_pattern(nullptr),
      m_patternStudy(nullptr),
      m_className(nullptr),
      m_getOwnProperty(nullptr),
      m_deleteProperty(nullptr),
      m_defineOwnProperty(nullptr),
      m_propertyHash(nullptr),
      m_slotCount(static_cast<int32_t>(slotCount)),
      m_flags(OBJECT_FLAG_EXTENSIBLE),
      m_slotCapacity(static_cast<int32_t>(slotCount)),
      m_textStamp(0),
      m_markStamp(GC_CollectionStamp),
      m_generation(0),
      m_creationStamp(GC_CollectionStamp),
      m_tableIndex(-1),
      m_objectKind(OBJECT_KIND_PLAIN),
      m_slotKind(slotKind) {}

// Serves both a script reference that still holds its values and a record from the free list,
// whose slots FreeValues has already dropped but which may still own a kept, empty hash.
ZVObjectBase::~ZVObjectBase() {
    ReleaseHash(m_propertyHash);
    m_propertyHash = nullptr;
    if (m_slots) {
        for (int32_t i = 0; i < m_slotCount; ++i) ReleaseValue(&m_slots[i]);
        MemoryManager::Free(m_slots);
        m_slots = nullptr;
    }
    m_prototype = nullptr;
    m_slotCount = 0;
    // Called for every object, including those with no pattern, so the host entry must be in place
    // before the first object dies and must accept null.
    Script_Host.JS_RegExpFree(m_pattern);
    Script_Host.JS_RegExpFree(m_patternStudy);
    m_pattern = nullptr;
    m_patternStudy = nullptr;
}

// Without memory the new-expression yields null and no constructor runs.
void* ZVObjectBase::operator new(size_t size) noexcept {
    return MemoryManager::Alloc(size, kObjectTag, __LINE__, false);
}

void ZVObjectBase::operator delete(void* block) { MemoryManager::Free(block); }

// Empties the record without destroying it, so that it can go on the free list. The caller's cell
// list exists because the shared recycled-cell list has no lock: a thread other than the main one
// collects cells privately and they are spliced in later.
void ZVObjectBase::FreeValues(bool keepSmallHash, RValue** cellHead, RValue** cellTail) {
    if (m_slots) {
        for (int32_t i = 0; i < m_slotCount; ++i) ReleaseValue(&m_slots[i]);
        MemoryManager::Free(m_slots);
    }
    m_slots = nullptr;
    m_slotCapacity = 0;
    m_slotCount = 0;

    if (m_propertyHash) {
        // Both pointers are needed; if either is null the cells go to the shared list.
        const bool withList = cellHead && cellTail;
        for (int i = 0; i < m_propertyHash->Size(); ++i) {
            ZVPropertyHash::Element* element = m_propertyHash->SlotAt(i);
            if (!element || !element->value) continue;
            RValue* cell = element->value;
            ReleaseValue(cell);
            if (withList) {
                // Cells are pushed at the front, so the first one released ends up as the tail.
                // Releasing A, B, C onto an empty list gives head C, then B, then A as tail.
                // *cellHead must be null for an empty list, since that is what makes the tail get
                // set.
                cell->ptr = *cellHead;
                if (!*cellHead) *cellTail = cell;
                *cellHead = cell;
            } else {
                ZVObject_RecycleCell(cell);
            }
        }
        if (keepSmallHash && m_propertyHash->Size() == kInitialHashSize) {
            // Emptied in place: a small hash is worth keeping for the next use.
            while (m_propertyHash->Used() > 0) {
                // The scan starts again from slot 0 after each deletion, so it does not depend on
                // where Delete leaves the remaining elements. With at most 8 buckets the repeated
                // passes stay cheap.
                for (int i = 0; i < m_propertyHash->Size(); ++i) {
                    if (ZVPropertyHash::Element* element = m_propertyHash->SlotAt(i)) {
                        m_propertyHash->Delete(element->key);
                        break;
                    }
                }
            }
        } else {
            DeleteHash(m_propertyHash);
            m_propertyHash = nullptr;
        }
    }

    Script_Host.JS_RegExpFree(m_pattern);
    Script_Host.JS_RegExpFree(m_patternStudy);
    m_pattern = nullptr;
    m_patternStudy = nullptr;
    m_prototype = nullptr;
}

// Works on the hash alone and ignores m_slots; the name-based lookups choose between the two
// before calling it.
RValue* ZVObjectBase::FindOrAllocSlot(int32_t slotId) {
    if (!m_propertyHash) {
        m_propertyHash = NewHash();
        if (!m_propertyHash) return nullptr;
    }
    if (ZVPropertyHash::Element* element = m_propertyHash->Find(slotId)) return element->value;
    RValue* cell = ZVObject_TakeCell();
    if (!cell) return nullptr;
    // A cell from the pool or the recycled list carries an old payload, such as its list link, and
    // an old kind, so both are set here. TakeCell has already cleared the flags.
    cell->i64 = 0;
    cell->kind = static_cast<uint32_t>(m_slotKind);
    // If the hash cannot take the entry, nothing else refers to the cell, so it goes back on the
    // list instead of being lost.
    if (!m_propertyHash->Insert(slotId, cell)) {
        ZVObject_RecycleCell(cell);
        return nullptr;
    }
    return cell;
}

RValue* ZVObjectBase::FindSlot(int32_t slotId) {
    if (!m_propertyHash) {
        CreateHash();
        return nullptr;
    }
    ZVPropertyHash::Element* element = m_propertyHash->Find(slotId);
    return element ? element->value : nullptr;
}

void ZVObjectBase::CreateHash() {
    // Properties of a hash being replaced are released, not lost.
    ReleaseHash(m_propertyHash);
    // When memory runs out this leaves m_propertyHash null, so callers must check it again before
    // use.
    m_propertyHash = NewHash();
}

// This is not a pure read: on an object without a slot array, a name that has a slot id but no
// property gets a new cell of kind m_slotKind. HasOwnValue is the test that adds nothing.
RValue* ZVObjectBase::FindValue(const char* name) {
    int32_t slot = Variable_FindSlot(this, name);
    if (slot < 0) return nullptr;
    // With a slot array the id is used directly as an index and the hash is not consulted. For a
    // capacity of 4, ids 0 to 3 give an element and id 4 gives null.
    if (m_slots) return slot < m_slotCapacity ? &m_slots[slot] : nullptr;
    return FindOrAllocSlot(slot);
}

RValue* ZVObjectBase::FindOrAddValue(const char* name) {
    int32_t slot = Variable_FindOrAddSlot(this, name);
    if (slot < 0) return nullptr;
    if (m_slots) return slot < m_slotCapacity ? &m_slots[slot] : nullptr;
    return FindOrAllocSlot(slot);
}

// Looks only in the hash, so a value held in the slot array is not reported. A cell whose kind is
// VALUE_UNSET counts as absent.
bool ZVObjectBase::HasOwnValue(const char* name) {
    if (!m_propertyHash) return false;
    int32_t slot = Variable_FindSlot(this, name);
    if (slot < 0) return false;
    ZVPropertyHash::Element* element = m_propertyHash->Find(slot);
    return element && element->value && element->value->kind != VALUE_UNSET;
}

RValue ZVObjectBase::GetDispose() {
    RValue member;
    RValue_SetUnset(&member);
    if (m_objectKind != OBJECT_KIND_PLAIN || m_slots || (m_flags & OBJECT_FLAG_DISPOSED)) return member;
    Script_Host.JS_GetProperty(this, &member, "dispose");
    if (RValue_Kind(&member) == VALUE_OBJECT && Script_Host.JS_IsCallable(&member)) return member;
    if (RValue_KindNeedsRelease(member.kind)) RValue_Free(&member);
    RValue_SetUnset(&member);
    return member;
}

// ---------------------------------------------------------------- typed property writers

RValue* ZVObjectBase::WritableValueFor(const char* name) {
    // Checked before the name is given a slot id, so a refused write does not register a new name
    // either.
    if (!IsExtensible()) return nullptr;
    int32_t slot = Variable_FindOrAddSlot(this, name);
    if (slot < 0) return nullptr;
    RValue* value = m_slots ? (slot < m_slotCapacity ? &m_slots[slot] : nullptr) : FindOrAllocSlot(slot);
    // The old value is released but its kind and payload words are left in place. Each caller must
    // therefore store a complete new value at once, before anything can read or release this one
    // again.
    if (value) {
        uint32_t kind = RValue_Kind(value);
        if (kind >= VALUE_STRING && kind <= VALUE_VEC3) RValue_Free(value);
    }
    return value;
}

void ZVObjectBase::AddObject(const char* name, ZVObjectBase* object, uint32_t attributes) {
    RValue* value = WritableValueFor(name);
    if (!value) return;
    value->obj = object;
    value->kind = VALUE_OBJECT;
    value->flags = attributes;
    // Tells the collector about the new reference from this object to the other, once the
    // reference is stored.
    GC_WriteBarrier(this, object);
}

void ZVObjectBase::AddBool(const char* name, bool flag, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        value->real = flag ? 1.0 : 0.0;
        value->kind = VALUE_BOOL;
        value->flags = attributes;
    }
}

void ZVObjectBase::AddInt(const char* name, int32_t number, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        // Script integers are stored as reals; a double holds every int32_t exactly, so 7 becomes
        // 7.0 with no loss.
        value->real = static_cast<double>(number);
        value->kind = VALUE_REAL;
        value->flags = attributes;
    }
}

void ZVObjectBase::AddReal(const char* name, double number, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        value->real = number;
        value->kind = VALUE_REAL;
        value->flags = attributes;
    }
}

void ZVObjectBase::AddInt64(const char* name, int64_t number, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        // Keeps the integer payload, since a double is exact only up to 2^53 and would round
        // larger values.
        value->i64 = number;
        value->kind = VALUE_INT64;
        value->flags = attributes;
    }
}

void ZVObjectBase::AddString(const char* name, const char* text, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        RValue_InitString(value, text);
        // Set after RValue_InitString so that the attribute word is what remains, whatever the
        // initialiser does with the flags.
        value->flags = attributes;
    }
}

void ZVObjectBase::AddPointer(const char* name, void* pointer, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        value->ptr = pointer;
        value->kind = VALUE_PTR;
        value->flags = attributes;
    }
}

void ZVObjectBase::AddNull(const char* name, uint32_t attributes) {
    if (RValue* value = WritableValueFor(name)) {
        value->i64 = 0;
        value->kind = VALUE_NULL;
        value->flags = attributes;
    }
}

// Repeats the lookup of WritableValueFor instead of calling it, because that method releases the
// old value before returning and the source might depend on it.
void ZVObjectBase::AddRValue(const char* name, const RValue* source, uint32_t attributes) {
    if (!IsExtensible()) return;
    int32_t slot = Variable_FindOrAddSlot(this, name);
    if (slot < 0) return;
    RValue* value = m_slots ? (slot < m_slotCapacity ? &m_slots[slot] : nullptr) : FindOrAllocSlot(slot);
    if (!value) return;
    GC_PushRoot(this);
    // The copy is taken before the old value goes: the source may be the
    // property itself or share its record.
    RValue copy;
    RValue_Copy(&copy, source);
    uint32_t kind = RValue_Kind(value);
    if (kind >= VALUE_STRING && kind <= VALUE_VEC3) RValue_Free(value);
    *value = copy;
    GC_PopRoot();
    // The assignment above also brought over the flags of the copy; the property's own attributes
    // replace them here.
    value->flags = attributes;
}

// ---------------------------------------------------------------- script references

CScriptRef::CScriptRef(uint32_t slotCount, int32_t slotKind)
    : ZVObjectBase(slotCount, slotKind), m_script(nullptr), m_nativeFunction(nullptr) {
    m_objectKind = OBJECT_KIND_SCRIPTREF;
    RValue_SetUnset(&m_scope);
    RValue_SetUnset(&m_boundSelf);
    // Entered last, when the kind and the fields are set, so the table does not hold a half-built
    // reference. CScriptRef_New therefore needs no separate table call.
    ZVObjectTable_Enter(this);
}

ZVObjectBase* CScriptRef_New(uint32_t slotCount, int32_t slotKind) { return new CScriptRef(slotCount, slotKind); }

// ---------------------------------------------------------------- the object table

int32_t ZVObjectTable_Enter(ZVObjectBase* object) {
    ZVObjectTable& table = ZVObject_Table;
    if (!table.entries || table.count >= table.capacity) {
        // Growth is by half: 128, 192, 288 and so on. If the block cannot be had, the old array
        // and capacity stay in use.
        int32_t grown = table.entries ? table.capacity * 3 / 2 : kInitialTableCapacity;
        void* block = MemoryManager::ReAlloc(table.entries, static_cast<uint64_t>(grown) * sizeof(ZVObjectBase*),
                                             kObjectTag, __LINE__);
        if (block) {
            table.entries = static_cast<ZVObjectBase**>(block);
            table.capacity = grown;
        }
    }
    int32_t found = -1;
    if (table.capacity > 0) {
        // Entries below the hint are occupied: Enter moves it to the entry it fills and Leave
        // lowers it to any entry freed beneath it. Starting there skips the packed front of the
        // table.
        int32_t position = table.lowestFree;
        if (position < 0 || position >= table.capacity) position = 0;
        // Goes round at most once, so a full table that could not grow ends the search with found
        // still -1.
        for (int32_t tried = 0; tried < table.capacity; ++tried) {
            if (!table.entries[position]) {
                found = position;
                break;
            }
            if (++position >= table.capacity) position = 0;
        }
    }
    object->m_generation = 0;
    object->m_creationStamp = GC_CollectionStamp;
    object->m_markStamp = GC_CollectionStamp;
    // An object that got no entry is still usable; its index of -1 makes Leave do nothing.
    object->m_tableIndex = found;
    if (found < 0) return -1;
    table.entries[found] = object;
    table.lowestFree = found;
    ++table.count;
    if (Game_CollectorOn) GC_Generations[0].WidenRange(found);
    return found;
}

void ZVObjectTable_Leave(ZVObjectBase* object) {
    ZVObjectTable& table = ZVObject_Table;
    int32_t index = object->m_tableIndex;
    // Leaving twice, or with a stale index, changes nothing, because the entry must still hold
    // this very object. Without that test another object's entry could be cleared and the count
    // would drift.
    if (index < 0 || index >= table.capacity || table.entries[index] != object) return;
    table.entries[index] = nullptr;
    if (index < table.lowestFree) table.lowestFree = index;
    --table.count;
}

void ZVObjectTable_Free() {
    // Only the array goes; the objects it listed are not deleted.
    MemoryManager::Free(ZVObject_Table.entries);
    ZVObject_Table = {nullptr, 0, 0, 0};
}

// ---------------------------------------------------------------- allocation and retirement

ZVObjectBase* ZVObjectBase_Alloc(uint32_t slotCount, int32_t slotKind, bool withSlots) {
    ZVObjectBase* object = g_freeList;
    if (object) {
        g_freeList = object->m_next;
        object->m_next = nullptr;
        // FreeValues left the capacity at 0, so a request for any slots comes through here.
        // Without withSlots the count and capacity are recorded but m_slots stays null, which is
        // why lookups test m_slots before they look at the capacity.
        if (static_cast<uint32_t>(object->m_slotCapacity) < slotCount) {
            object->m_slotCapacity = static_cast<int32_t>(slotCount);
            if (withSlots) {
                void* grown = MemoryManager::ReAlloc(object->m_slots, static_cast<uint64_t>(slotCount) * sizeof(RValue),
                                                     kObjectTag, __LINE__);
                object->m_slots = static_cast<RValue*>(grown);
            }
        }
        object->m_slotCount = static_cast<int32_t>(slotCount);
        object->m_slotKind = slotKind;
        object->m_objectKind = OBJECT_KIND_PLAIN;
        WriteSlotKind(object);
    } else {
        object = new ZVObjectBase(slotCount, slotKind);
        if (!object) return nullptr;
    }
    // Reached by new records and by reused ones whose reallocation gave null. If this fails too,
    // the object is still returned: with m_slots null its names resolve through the property hash.
    if (withSlots && !object->m_slots && slotCount > 0) {
        object->m_slots = static_cast<RValue*>(
            MemoryManager::Alloc(static_cast<uint64_t>(slotCount) * sizeof(RValue), kObjectTag, __LINE__, true));
        object->m_slotCapacity = object->m_slots ? static_cast<int32_t>(slotCount) : 0;
        WriteSlotKind(object);
    }
    ZVObjectTable_Enter(object);
    return object;
}

void ZVObjectBase_Free(ZVObjectBase* object, bool keepSmallHash) {
    if (!object) return;
    // A retired object left in a remembered set would be marked as a root
    // long after it died, and again once it is reused.
    if (Game_CollectorOn) GC_ForgetObject(object);
    if (object->m_objectKind == OBJECT_KIND_SCRIPTREF) {
        // The entry is cleared before the delete, otherwise the table would keep a pointer to
        // freed memory.
        ZVObjectTable_Leave(object);
        delete object;
        return;
    }
    if (object->m_tableIndex >= 0) {
        ZVObjectTable_Leave(object);
        object->m_tableIndex = -1;
        object->m_generation = 0;
    }
    // An object with no slots, no named properties, no lookup hook and no
    // prototype (a call's empty locals) has no "dispose" to find: the lookup
    // by name is skipped, since every call frees one such object.
    const bool mayHaveDispose = object->m_propertyHash || object->m_prototype || object->m_getOwnProperty;
    if (object->m_objectKind == OBJECT_KIND_PLAIN && !object->m_slots && GC_DisposeOnFree && mayHaveDispose) {
        RValue dispose;
        RValue_SetUnset(&dispose);
        Script_Host.JS_GetProperty(object, &dispose, "dispose");
        if (RValue_Kind(&dispose) == VALUE_OBJECT && Script_Host.JS_IsCallable(&dispose)) {
            Script_Host.JS_Call(object, nullptr, &dispose, 0, nullptr);
        }
        // The raw lookup hands back the cell as it stands, not a copy: the
        // object's own values are released once, below.
    }
    // Cleared only now because the "dispose" lookup above may go through the prototype.
    object->m_className = nullptr;
    object->m_prototype = nullptr;
    object->FreeValues(keepSmallHash, nullptr, nullptr);
    object->m_outerScope = nullptr;
    object->m_next = g_freeList;
    g_freeList = object;
}

void ZVObjectBase_ClearFreeList() {
    while (ZVObjectBase* object = g_freeList) {
        // The link is read before the delete destroys it. Objects on this list have already left
        // the table, as the destructor requires.
        g_freeList = object->m_next;
        delete object;
    }
}

void ZVObject_SpliceFreeList(ZVObjectBase* head, ZVObjectBase* tail) {
    if (!head || !tail) return;
    // Only the tail's link is written, so the caller must have linked the chain from head to tail.
    // The cost does not depend on its length.
    tail->m_next = g_freeList;
    g_freeList = head;
}

int32_t ZVObject_FreeListLength() {
    int32_t length = 0;
    for (ZVObjectBase* object = g_freeList; object; object = object->m_next) ++length;
    return length;
}

// A source without a hash leaves the target untouched; otherwise the target's earlier properties
// are released first. Target and source must be different objects, since CreateHash would discard
// the properties to be copied. If memory runs out part way, the properties copied so far stay.
void ZVObjectBase_CopyProperties(ZVObjectBase* target, ZVObjectBase* source) {
    if (!source->m_propertyHash) return;
    target->CreateHash();
    if (!target->m_propertyHash) return;
    ZVPropertyHash* from = source->m_propertyHash;
    for (int i = 0; i < from->Size(); ++i) {
        ZVPropertyHash::Element* element = from->SlotAt(i);
        if (!element || !element->value) continue;
        RValue* cell = ZVObject_TakeCell();
        if (!cell) return;
        RValue_Copy(cell, element->value);
        if (!target->m_propertyHash->Insert(element->key, cell)) {
            ReleaseValue(cell);
            ZVObject_RecycleCell(cell);
            return;
        }
    }
}

// ---------------------------------------------------------------- the cell pool

RValue* ZVObject_TakeCell() {
    RValue* cell = g_recycledCells;
    if (cell) {
        // The next cell is read from the first word before the caller overwrites it with a
        // payload.
        g_recycledCells = NextCell(cell);
    } else {
        cell = static_cast<RValue*>(g_cellPool.Alloc(false));
        if (!cell) return nullptr;
    }
    cell->flags = 0;
    return cell;
}

// Does not release the value, so the caller must do that first. A cell must not be recycled twice:
// a second call while it heads the list would link it to itself, and two properties could then be
// handed the same cell.
void ZVObject_RecycleCell(RValue* cell) {
    if (!cell) return;
    cell->ptr = g_recycledCells;
    g_recycledCells = cell;
}

void ZVObject_SpliceRecycledCells(RValue* head, RValue* tail) {
    if (!head || !tail) return;
    // Overwrites the tail's first word, so the values in the chain must already have been
    // released.
    tail->ptr = g_recycledCells;
    g_recycledCells = head;
}

// ---------------------------------------------------------------- what values ask of objects

int32_t ZVObject_Kind(const ZVObjectBase* object) { return object->m_objectKind; }
int32_t ZVObject_TextStamp(const ZVObjectBase* object) { return object->m_textStamp; }
void ZVObject_SetTextStamp(ZVObjectBase* object, int32_t stamp) { object->m_textStamp = stamp; }

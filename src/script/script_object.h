// Script objects: the garbage-collected base of plain objects, scope records,
// script references and game instances; the global object table that every
// live object is entered in; the object free list and the pool of 16-byte
// property cells. Main thread only, except that the collector's thread may
// release the values of objects it was handed (FreeValues with its own cell
// list).
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/hash_map.h"
#include "script/value.h"

class ZVObjectBase;
class CInstance;
class CScript;

// Object kinds.
constexpr int32_t OBJECT_KIND_PLAIN = 0;
constexpr int32_t OBJECT_KIND_INSTANCE = 1;
constexpr int32_t OBJECT_KIND_ACCESSOR = 2;  // two slots holding accessor values
constexpr int32_t OBJECT_KIND_SCRIPTREF = 3;

// Object flags.
constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 1;  // the typed property writers do nothing when clear
constexpr uint32_t OBJECT_FLAG_DISPOSED = 2;    // the dispose member has been run
constexpr uint32_t OBJECT_FLAG_CAPTURED = 4;    // a locals object a function object closes over
// A game instance whose game life is over while script values may still refer
// to it: torn down and emptied, it is no instance to any reader, and only the
// collector deletes it, once nothing refers to it.
constexpr uint32_t OBJECT_FLAG_FREED_INSTANCE = 8;

// Properties by slot id, each a pointer to a pool cell.
typedef CHashMap<int32_t, RValue*> ZVPropertyHash;

typedef void (*ZVGetOwnPropertyHook)(ZVObjectBase* object, RValue* result, const char* name);
typedef int (*ZVDeletePropertyHook)(ZVObjectBase* object, RValue* result, const char* name, bool strict);
// Define answers 1 when accepted, and for a refusal 0 (throw flag clear) or 2
// (throw flag set: the caller raises the TypeError).
typedef int (*ZVDefineOwnPropertyHook)(ZVObjectBase* object, const char* name, RValue* value, bool throwFlag);

// The native handler shape shared by builtins and script references.
typedef void (*BuiltinHandler)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Hashes of the property hash and of the collector's remembered sets.
inline uint32_t HashInt(int32_t key) { return static_cast<uint32_t>(key) * 0x9E3779B1u + 1u; }
inline uint32_t HashPointer(const void* pointer) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(pointer) >> 8) + 1u);
}

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The value cell of a slot id, made on demand.
    virtual RValue* GetOrCreateSlot(int32_t slotId) = 0;
};

class ZVObjectBase : public CInstanceBase {
public:
    // A new record that is not yet in the object table: generation 0, flags
    // extensible, stamps from the collector, no slot array and no hash.
    ZVObjectBase(uint32_t slotCount, int32_t slotKind);
    // Releases every property and slot; the record must have left the table.
    ~ZVObjectBase() override;
    ZVObjectBase(const ZVObjectBase&) = delete;
    ZVObjectBase& operator=(const ZVObjectBase&) = delete;

    // Records come from the memory manager; null without memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    RValue* GetOrCreateSlot(int32_t slotId) override { return FindOrAllocSlot(slotId); }

    // Releases every slot and property. With a cell list (head and tail) the
    // cells go onto it instead of the recycled-cell list. With keepSmallHash a
    // hash still at 8 buckets stays, empty, for reuse.
    void FreeValues(bool keepSmallHash, RValue** cellHead, RValue** cellTail);
    // The property cell of a slot id, made (with the hash) when absent; null
    // only when memory for it could not be had.
    RValue* FindOrAllocSlot(int32_t slotId);
    // The property cell of a slot id, or null (an empty hash is made when none).
    RValue* FindSlot(int32_t slotId);
    // Gives the object an empty 8-bucket property hash.
    void CreateHash();
    // The value of a property name: the slot array element, or the property
    // cell (made when absent). Null when the name has no slot id.
    RValue* FindValue(const char* name);
    // As FindValue, giving a new name a slot id first.
    RValue* FindOrAddValue(const char* name);
    // Whether the property hash holds a set value for the name.
    bool HasOwnValue(const char* name);
    bool IsExtensible() const { return (m_flags & OBJECT_FLAG_EXTENSIBLE) != 0; }
    // The callable "dispose" member of a plain object without a slot array
    // whose dispose has not run; unset otherwise.
    RValue GetDispose();

    // Typed property writers: each gives the name a slot id, releases the old
    // value and stores the new one with the attribute word as its flags.
    // Nothing happens when the object is not extensible.
    void AddObject(const char* name, ZVObjectBase* object, uint32_t attributes);
    void AddBool(const char* name, bool value, uint32_t attributes);
    void AddInt(const char* name, int32_t value, uint32_t attributes);
    void AddReal(const char* name, double value, uint32_t attributes);
    void AddInt64(const char* name, int64_t value, uint32_t attributes);
    void AddString(const char* name, const char* text, uint32_t attributes);
    void AddPointer(const char* name, void* pointer, uint32_t attributes);
    void AddNull(const char* name, uint32_t attributes);
    void AddRValue(const char* name, const RValue* value, uint32_t attributes);

    RValue* m_slots;                         // fixed slot array, or null
    ZVObjectBase* m_next;                    // free lists
    ZVObjectBase* m_outerScope;              // enclosing scope of a scope record
    ZVObjectBase* m_prototype;
    void* m_pattern;                         // compiled regular expression
    void* m_patternStudy;
    const char* m_className;                 // static text, not owned
    ZVGetOwnPropertyHook m_getOwnProperty;
    ZVDeletePropertyHook m_deleteProperty;
    ZVDefineOwnPropertyHook m_defineOwnProperty;
    ZVPropertyHash* m_propertyHash;          // null until first needed
    int32_t m_slotCount;
    uint32_t m_flags;
    int32_t m_slotCapacity;
    int32_t m_textStamp;                     // cycle guard of the text conversion
    uint32_t m_markStamp;
    int32_t m_generation;
    uint32_t m_creationStamp;
    int32_t m_tableIndex;                    // -1 when not in the table
    int32_t m_objectKind;
    int32_t m_slotKind;                      // kind word of new slots and cells

private:
    // The writable value of a name for the typed writers, null when none.
    RValue* WritableValueFor(const char* name);
};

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

// Instance flag bits the interpreter reads (the rest: objects/instance.h).
constexpr uint32_t INSTANCE_DESTROYED = 0x1;
constexpr uint32_t INSTANCE_DEACTIVATED = 0x2;

// The part of a game instance the interpreter reads on every instance lookup
// and with-block: the flag word, the id, the object index and the node of the
// with-instance list. The game instance record (objects/instance.h) derives
// from it and keeps everything else.
class CInstanceCore : public ZVObjectBase {
public:
    CInstanceCore(uint32_t slotCount, int32_t slotKind, int32_t id)
        : ZVObjectBase(slotCount, slotKind), i_flags(0), i_id(id), i_objectIndex(0) {
        i_withNode.Reset();
    }

    uint32_t i_flags;
    int32_t i_id;
    int32_t i_objectIndex;
    CInstanceListNode i_withNode;  // the with-instance list
};

// The game instance record (objects/instance.h) derives from CInstanceCore
// alone, so the object is at its start: the script runtime converts between
// the two without seeing the record. An object is an instance when its kind
// is OBJECT_KIND_INSTANCE.
inline CInstance* ZVObject_AsInstance(ZVObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
inline ZVObjectBase* Instance_AsObject(CInstance* instance) { return reinterpret_cast<ZVObjectBase*>(instance); }
inline CInstanceCore* Instance_Core(CInstance* instance) { return reinterpret_cast<CInstanceCore*>(instance); }
inline const CInstanceCore* Instance_Core(const CInstance* instance) {
    return reinterpret_cast<const CInstanceCore*>(instance);
}
inline bool ZVObject_IsFreedInstance(const ZVObjectBase* object) {
    return object && object->m_objectKind == OBJECT_KIND_INSTANCE && (object->m_flags & OBJECT_FLAG_FREED_INSTANCE) != 0;
}

class CCode;
class CScriptRef;
// instanceof: 0 false, 1 true, 2 the function's prototype is not an object.
typedef int (*ZVHasInstanceHook)(CScriptRef* function, const RValue* value);

// A callable reference to a script or a native function (a function object).
class CScriptRef : public ZVObjectBase {
public:
    // A new reference entered in the object table.
    CScriptRef(uint32_t slotCount, int32_t slotKind);

    CScript* m_script;                 // whose code it runs
    BuiltinHandler m_nativeFunction;   // called like a builtin when there is no code
    RValue m_scope;                    // becomes the outer scope of the call's scope record
    RValue m_boundSelf;                // the object the call runs on
    CCode* m_code = nullptr;           // the script's code object
    ZVHasInstanceHook m_hasInstance = nullptr;
    // "new": (result, constructor, other instance, argument count, arguments).
    void (*m_construct)(RValue* result, CScriptRef* constructor, CInstance* other, int argc, RValue* args) = nullptr;
};

// The script of an index (null when out of range or absent), its code object
// and its name ("" when it has none), for function objects.
int32_t Script_Count();
CScript* Script_Data(int32_t index);
CCode* Script_CodeOf(const CScript* script);
const char* Script_NameOf(const CScript* script);

// The global object table: one entry per live object; an object's table
// index is its position. Made with 128 cleared entries on first use.
struct ZVObjectTable {
    ZVObjectBase** entries;
    int32_t capacity;
    int32_t count;
    int32_t lowestFree;  // where the search for an empty entry starts
};
extern ZVObjectTable ZVObject_Table;

// The object holding the game's global variables (made when the data file is read).
extern ZVObjectBase* Global_Object;

// Enters the object (growing the table by half when full), sets its table
// index, generation 0 and creation stamp, and widens generation 0's range
// when the collector is on. The index, or -1 when no entry could be had.
int32_t ZVObjectTable_Enter(ZVObjectBase* object);
// Clears the object's entry, lowers the hint and the count.
void ZVObjectTable_Leave(ZVObjectBase* object);
// Frees the table array (process exit); capacity, count and hint become 0.
void ZVObjectTable_Free();

// A ready object entered in the table and in generation 0, reused from the
// object free list when it can be. Null only without memory.
ZVObjectBase* ZVObjectBase_Alloc(uint32_t slotCount, int32_t slotKind, bool withSlots);
// A new script reference made by `CScriptRef::CScriptRef(slotCount, slotKind)`.
ZVObjectBase* CScriptRef_New(uint32_t slotCount, int32_t slotKind);
// The object kind (OBJECT_KIND_*), and the text visit stamp (the cycle guard
// of the value-to-text conversion), for code that sees objects only through
// values.
int32_t ZVObject_Kind(const ZVObjectBase* object);
int32_t ZVObject_TextStamp(const ZVObjectBase* object);
void ZVObject_SetTextStamp(ZVObjectBase* object, int32_t stamp);
// Retires an object: it leaves the collector's remembered sets and the table,
// a callable "dispose" member of a plain object runs, its values are released
// and it waits on the free list. Script references are deleted instead.
void ZVObjectBase_Free(ZVObjectBase* object, bool keepSmallHash);
// Deletes every object waiting on the free list.
void ZVObjectBase_ClearFreeList();
// Puts a chain of retired objects (linked through m_next, head to tail) at
// the front of the object free list: the collector's thread hands back the
// objects it released this way.
void ZVObject_SpliceFreeList(ZVObjectBase* head, ZVObjectBase* tail);
// Objects waiting on the free list (tests, figures).
int32_t ZVObject_FreeListLength();
// Gives target a fresh hash holding a copy of every property of source's hash.
void ZVObjectBase_CopyProperties(ZVObjectBase* target, ZVObjectBase* source);

// The property cell pool: a recycled cell first, else a new pool cell; the
// cell's flags are 0, the rest is left to the caller. Null without memory.
RValue* ZVObject_TakeCell();
// Puts a cell on the recycled-cell list (never back into the pool).
void ZVObject_RecycleCell(RValue* cell);
// Puts a chain of released cells (linked through their first word, head to
// tail) at the front of the recycled-cell list.
void ZVObject_SpliceRecycledCells(RValue* head, RValue* tail);

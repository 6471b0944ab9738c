// The map builtins and the C-level map calls. Every handler holds "DsMutex"
// from its first step to its last, so another thread using the locked calls
// never sees a map half-changed.
#include <cmath>

#include "data/builtins_ds.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"

namespace {

// Script handlers resolve their first argument to a map in DS_MapTable, run a CDS_Map method on it
// and put the answer in the result. C-level calls reach the same maps by two routes. One builds
// temporary key and value RValues and adds them to the table's map directly through AddToMap or
// IndexAdd; the other packs an argument array and runs a script handler, mostly through
// CallWithKey. Those three helpers release the temporaries they are given, so their callers must
// not. Lists and maps nested as values are stored as an index whose kind word carries a marker.
CDS_Map* MapArg(RValue* args) { return DS_Lookup(DS_MapTable(), ZVGetInt32(args, 0)); }

// A single argument is taken as the bucket count; otherwise the default is used. When Alloc gives
// a negative index the result is left as it was, and DsMap_Create depends on that to return its
// preset -1.
void F_DsMapCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsMutexHold hold;
    int32_t buckets = argc == 1 ? ZVGetInt32(args, 0) : CDS_Map::kDefaultBuckets;
    int32_t index = DS_MapTable().Alloc();
    if (index < 0) return;
    DS_MapTable().slots[index] = new CDS_Map(buckets);
    DS_ResultReal(result, index);
}

void F_DsMapDestroy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    int32_t index = ZVGetInt32(args, 0);
    // The range is tested here instead of through MapArg, so that an index outside the table is
    // reported while a slot inside it goes on to DS_DestroyMapSlot.
    if (index < 0 || index >= DS_MapTable().count) {
        DS_ReportMissing();
        return;
    }
    DS_DestroyMapSlot(index);  // a free slot is passed over silently
}

void F_DsMapClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) map->Clear();
}

// The first argument is the destination and the second the source. Both are resolved before Copy
// runs, so a bad source index leaves the destination as it was.
void F_DsMapCopy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    CDS_Map* to = MapArg(args);
    if (!to) return;
    CDS_Map* from = DS_Lookup(DS_MapTable(), ZVGetInt32(args, 1));
    if (!from) return;
    to->Copy(from);
}

void F_DsMapSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) DS_ResultReal(result, map->Size());
}

void F_DsMapEmpty(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) DS_ResultReal(result, map->Empty() ? 1.0 : 0.0);
}

void F_DsMapAdd(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    // Written before the lookup, so a missing map answers 0, the same as an add that CDS_Map turns
    // down.
    DS_ResultReal(result, 0.0);
    if (CDS_Map* map = MapArg(args)) DS_ResultReal(result, map->Add(&args[1], &args[2]) ? 1.0 : 0.0);
}

void F_DsMapSet(RValue*, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) map->Set(&args[1], &args[2], nullptr);
}

void F_DsMapSetPre(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    // The result is the new value, and it is set before the lookup, so the expression yields it
    // even when the map does not exist.
    RValue_Assign(result, &args[2]);
    if (CDS_Map* map = MapArg(args)) map->Set(&args[1], &args[2], nullptr);
}

// Set fills the result with the value the key had before. With no map the function returns early
// and the result stays untouched.
void F_DsMapSetPost(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    CDS_Map* map = MapArg(args);
    if (!map) return;
    map->Set(&args[1], &args[2], result);
    // The previous value reaches game code without its nested marker.
    result->kind &= KIND_MASK;
}

// The nested index of an add: a plain number (whole kind word 0) naming a
// live structure of the table. Truncated toward zero.
template <typename T>
bool PlainIndexNames(const RValue* value, const DsTable<T>& table) {
    if (value->kind != VALUE_REAL) return false;
    double d = std::trunc(value->real);
    // Written as a negated comparison so that NaN fails too, and tested before the cast because
    // converting an out-of-range double to an integer is undefined. With a count of 4, 2.9
    // truncates to 2 and passes, -0.5 truncates to zero and passes as slot 0, and 4.0 fails.
    if (!(d >= 0.0) || d >= static_cast<double>(table.count)) return false;
    return table.At(static_cast<int64_t>(d)) != nullptr;
}

// The nested index of a replace: any value that converts to an int32
// naming a live structure of the table.
template <typename T>
bool ConvertedIndexNames(int32_t index, const DsTable<T>& table) {
    // No range test is made here; the answer for an index outside the table comes from At.
    return table.At(index) != nullptr;
}

// Shared body of the list and map adds: isMap selects the table to check, the error text and the
// marker. The mutex is held across both the liveness check and the Add, so a locked call on
// another thread cannot destroy the nested structure in between.
void AddNested(RValue* result, RValue* args, bool isMap) {
    DsMutexHold hold;
    DS_ResultReal(result, 0.0);
    CDS_Map* map = MapArg(args);
    if (!map) return;
    bool valid = isMap ? PlainIndexNames(&args[2], DS_MapTable()) : PlainIndexNames(&args[2], DS_ListTable());
    if (!valid) {
        DS_ReportError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    // The marker goes on a local copy, so the script's own argument stays a plain number.
    // Overwriting the whole kind word loses nothing here, because PlainIndexNames has accepted
    // only VALUE_REAL.
    RValue marked = args[2];
    marked.kind = isMap ? DS_NESTED_MAP : DS_NESTED_LIST;
    DS_ResultReal(result, map->Add(&args[1], &marked) ? 1.0 : 0.0);
}

void F_DsMapAddList(RValue* result, CInstance*, CInstance*, int, RValue* args) { AddNested(result, args, false); }

void F_DsMapAddMap(RValue* result, CInstance*, CInstance*, int, RValue* args) { AddNested(result, args, true); }

void F_DsMapReplace(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    DS_ResultReal(result, 0.0);
    if (CDS_Map* map = MapArg(args)) DS_ResultReal(result, map->Replace(&args[1], &args[2]) ? 1.0 : 0.0);
}

// Counterpart of AddNested with a looser index check: the third argument may be of any kind that
// converts to an int32. The tests run in a fixed order, first the target map, then self-nesting,
// then the nested index, so just the first failure is reported.
void ReplaceNested(RValue* result, RValue* args, bool isMap) {
    DsMutexHold hold;
    DS_ResultReal(result, 0.0);
    int32_t self = ZVGetInt32(args, 0);
    CDS_Map* map = MapArg(args);
    if (!map) return;
    int32_t nested = ZVGetInt32(args, 2);
    // Applies to maps alone, because lists live in a separate table: map 3 may hold list 3, but
    // replacing a value in map 3 with map 3 itself is refused.
    if (isMap && nested == self) {
        DS_ReportError("Unable to use same map for replace");
        return;
    }
    bool valid = isMap ? ConvertedIndexNames(nested, DS_MapTable()) : ConvertedIndexNames(nested, DS_ListTable());
    if (!valid) {
        DS_ReportError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    RValue marked = args[2];
    // The value need not be a plain real here, so its low 28 bits are kept and just the top four
    // are cleared before the marker is merged in. Overwriting the whole word, as AddNested does,
    // would lose the value's kind.
    marked.kind = (marked.kind & 0x0FFFFFFFu) | (isMap ? DS_NESTED_MAP : DS_NESTED_LIST);
    DS_ResultReal(result, map->Replace(&args[1], &marked) ? 1.0 : 0.0);
}

void F_DsMapReplaceList(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    ReplaceNested(result, args, false);
}

void F_DsMapReplaceMap(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    ReplaceNested(result, args, true);
}

void F_DsMapDelete(RValue*, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) map->Delete(&args[1]);
}

// Unlike the add and replace handlers, this one writes no 0 beforehand, so a missing map leaves
// the result as the caller set it.
void F_DsMapExists(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) DS_ResultReal(result, map->Exists(&args[1]) ? 1.0 : 0.0);
}

void F_DsMapFindValue(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    CDS_Map* map = MapArg(args);
    if (!map) return;
    DsMapEntry* entry = map->Find(&args[1]);
    // An absent key is passed on as null, so DS_ResultCopy settles that answer. A missing map has
    // already returned and never gets this far.
    DS_ResultCopy(result, entry ? &entry->value : nullptr);
}

// Common last step of the four handlers that step through a map. It hands back the entry's key,
// not its value, so a script can feed the result into the next find call; null stands for no such
// entry.
void ResultKey(RValue* result, const DsMapEntry* entry) { DS_ResultCopy(result, entry ? &entry->key : nullptr); }

void F_DsMapFindPrevious(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) ResultKey(result, map->FindPrevious(&args[1]));
}

void F_DsMapFindNext(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) ResultKey(result, map->FindNext(&args[1]));
}

void F_DsMapFindFirst(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) ResultKey(result, map->FindFirst());
}

void F_DsMapFindLast(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    if (CDS_Map* map = MapArg(args)) ResultKey(result, map->FindLast());
}

void F_DsMapWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    CDS_Map* map = MapArg(args);
    if (!map) return;
    // Starts as null because DS_ResultText turns null into an empty string. That call also frees
    // the buffer, so it must not be used or freed afterwards.
    char* text = nullptr;
    map->WriteText(&text);
    DS_ResultText(result, text);
}

void F_DsMapRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsMutexHold hold;
    // The text is converted before the map is looked up, so the conversion takes place even when
    // the index names no map.
    const char* text = ZVGetString(args, 1);
    CDS_Map* map = MapArg(args);
    if (!map) return;
    if (argc >= 3) ZVGetInt32(args, 2);  // accepted, and without effect
    map->ReadText(text);
}

using Handler = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

// Runs a map handler on (index, key text, value) with the result discarded.
void CallWithKey(Handler handler, int32_t index, const char* key, RValue* value) {
    RValue args[3];
    RValue_SetReal(&args[0], index);
    RValue_InitString(&args[1], key);
    args[1].flags = 0;
    // A plain struct copy that takes no reference of its own. The value is therefore released
    // once, through the caller's pointer at the end, and args[2] must not be released as well.
    args[2] = *value;
    RValue result;
    // The result needs a valid kind before the call, because a handler may return without writing
    // it and it is released either way.
    RValue_SetUndefined(&result);
    handler(&result, nullptr, nullptr, 3, args);
    DS_ReleaseValue(&result);
    DS_ReleaseValue(&args[1]);
    DS_ReleaseValue(value);
}

// The extension-facing add: the map in slot index, which the caller must
// have made. An index that names no map adds nothing.
bool AddToMap(int32_t index, RValue* key, RValue* value) {
    bool added = false;
    {
        // The inner scope drops the mutex before the temporaries are released. Both are released
        // whether or not the add took place, which is why the callers below never do it.
        DsMutexHold hold;
        if (CDS_Map* map = DS_MapTable().At(index)) added = map->Add(key, value);
    }
    DS_ReleaseValue(key);
    DS_ReleaseValue(value);
    return added;
}

// Builds a string RValue in uninitialised storage and clears its flags. The caller owns the string
// and must release it or pass it to a helper that does.
void StringValue(RValue* v, const char* text) {
    RValue_InitString(v, text);
    v->flags = 0;
}

}  // namespace

// ---------------------------------------------------------------- extension and networking adds

bool DsMapAddDouble(int32_t index, const char* key, double value) {
    RValue k, v;
    StringValue(&k, key);
    RValue_SetReal(&v, value);
    return AddToMap(index, &k, &v);
}

bool DsMapAddString(int32_t index, const char* key, const char* value) {
    RValue k, v;
    StringValue(&k, key);
    StringValue(&v, value);
    return AddToMap(index, &k, &v);
}

bool DsMapAddInt64(int32_t index, const char* key, int64_t value) {
    RValue k, v;
    StringValue(&k, key);
    RValue_SetInt64(&v, value);
    return AddToMap(index, &k, &v);
}

bool DsMapAddValue(int32_t index, const char* key, const RValue* value) {
    RValue k, v;
    StringValue(&k, key);
    // Takes a copy of its own, because AddToMap releases what it is given and the caller's value
    // must survive.
    RValue_Copy(&v, value);
    return AddToMap(index, &k, &v);
}

bool DsMapAddNumberKeyDouble(int32_t index, double key, double value) {
    RValue k, v;
    RValue_SetReal(&k, key);
    RValue_SetReal(&v, value);
    return AddToMap(index, &k, &v);
}

// The value comes before the key in this signature, the reverse of DsMapAddNumberKeyDouble.
bool DsMapAddNumberKeyString(int32_t index, const char* value, double key) {
    RValue k, v;
    RValue_SetReal(&k, key);
    StringValue(&v, value);
    return AddToMap(index, &k, &v);
}

namespace {
// Takes over the value and releases it on each path, early returns included. Add's own answer is
// dropped, so true means that the map existed, not that the entry was accepted.
bool IndexAdd(int32_t index, const char* key, RValue* value) {
    // These tests need no table access and so run before the mutex is taken.
    if (!key || index < 0) {
        DS_ReleaseValue(value);
        return false;
    }
    DsMutexHold hold;
    if (index >= DS_MapTable().capacity || !DS_MapTable().slots[index]) {
        DS_ReleaseValue(value);
        return false;
    }
    RValue k;
    StringValue(&k, key);
    DS_MapTable().slots[index]->Add(&k, value);
    DS_ReleaseValue(&k);
    DS_ReleaseValue(value);
    return true;
}
}  // namespace

bool DsMapIndexAddReal(int32_t index, const char* key, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    return IndexAdd(index, key, &v);
}

bool DsMapIndexAddString(int32_t index, const char* key, const char* value) {
    RValue v;
    StringValue(&v, value);
    return IndexAdd(index, key, &v);
}

// Key and value stay the caller's: nothing is released here, in contrast to AddToMap. A missing
// map is reported with its index, where the other direct adds just return false.
bool DsMap_AddStrict(int32_t index, const RValue* key, const RValue* value) {
    DsMutexHold hold;
    CDS_Map* map = DS_MapTable().At(index);
    if (!map) {
        ZVError("Data structure with index %d, does not exist", index);
        return false;
    }
    return map->Add(key, value);
}

// ---------------------------------------------------------------- calls through the handlers

int32_t DsMap_Create() {
    RValue result;
    // The handler writes nothing when it gets no slot, so this preset becomes the failure answer.
    RValue_SetReal(&result, -1.0);
    F_DsMapCreate(&result, nullptr, nullptr, 0, nullptr);
    return static_cast<int32_t>(result.real);
}

void DsMap_Clear(int32_t index) {
    RValue arg, result;
    RValue_SetReal(&arg, index);
    RValue_SetUndefined(&result);
    F_DsMapClear(&result, nullptr, nullptr, 1, &arg);
}

void DsMap_Destroy(int32_t index) {
    RValue arg, result;
    RValue_SetReal(&arg, index);
    RValue_SetUndefined(&result);
    F_DsMapDestroy(&result, nullptr, nullptr, 1, &arg);
}

void DsMap_AddInt(int32_t index, const char* key, int32_t value) {
    RValue v;
    RValue_SetReal(&v, value);
    CallWithKey(F_DsMapAdd, index, key, &v);
}

void DsMap_AddReal(int32_t index, const char* key, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    CallWithKey(F_DsMapAdd, index, key, &v);
}

void DsMap_AddInt64(int32_t index, const char* key, int64_t value) {
    RValue v;
    // Stays an int64 instead of becoming a real, since a double is exact only up to 2^53:
    // 9007199254740993 would turn into 9007199254740992.
    RValue_SetInt64(&v, value);
    CallWithKey(F_DsMapAdd, index, key, &v);
}

void DsMap_AddString(int32_t index, const char* key, const char* value) {
    RValue v;
    StringValue(&v, value);
    CallWithKey(F_DsMapAdd, index, key, &v);
}

void DsMap_AddPointer(int32_t index, const char* key, void* value) {
    RValue v;
    RValue_SetPtr(&v, value);
    CallWithKey(F_DsMapAdd, index, key, &v);
}

// The list index has to go in as a plain real, because the handler's PlainIndexNames check rejects
// other kinds. The list must already exist, and success or failure is not passed back.
void DsMap_AddList(int32_t index, const char* key, int32_t list) {
    RValue v;
    RValue_SetReal(&v, list);
    CallWithKey(F_DsMapAddList, index, key, &v);
}

void DsMap_AddValue(int32_t index, const char* key, const RValue* value) {
    RValue v;
    // Copied because CallWithKey releases the value it is handed.
    RValue_Copy(&v, value);
    CallWithKey(F_DsMapAdd, index, key, &v);
}

// Binds script names to handlers, each with an argument count. Two handlers also look at an
// argument beyond their count here: create at a bucket number, read at a third argument.
void DS_RegisterMapBuiltins() {
    Function_Add("ds_map_create", F_DsMapCreate, 0);
    Function_Add("ds_map_destroy", F_DsMapDestroy, 1);
    Function_Add("ds_map_clear", F_DsMapClear, 1);
    Function_Add("ds_map_copy", F_DsMapCopy, 2);
    Function_Add("ds_map_size", F_DsMapSize, 1);
    Function_Add("ds_map_empty", F_DsMapEmpty, 1);
    Function_Add("ds_map_add", F_DsMapAdd, 3);
    Function_Add("ds_map_set", F_DsMapSet, 3);
    Function_Add("ds_map_set_pre", F_DsMapSetPre, 3);
    Function_Add("ds_map_set_post", F_DsMapSetPost, 3);
    Function_Add("ds_map_add_list", F_DsMapAddList, 3);
    Function_Add("ds_map_add_map", F_DsMapAddMap, 3);
    Function_Add("ds_map_replace", F_DsMapReplace, 3);
    Function_Add("ds_map_replace_list", F_DsMapReplaceList, 3);
    Function_Add("ds_map_replace_map", F_DsMapReplaceMap, 3);
    Function_Add("ds_map_delete", F_DsMapDelete, 2);
    Function_Add("ds_map_exists", F_DsMapExists, 2);
    Function_Add("ds_map_find_value", F_DsMapFindValue, 2);
    Function_Add("ds_map_find_previous", F_DsMapFindPrevious, 2);
    Function_Add("ds_map_find_next", F_DsMapFindNext, 2);
    Function_Add("ds_map_find_first", F_DsMapFindFirst, 1);
    Function_Add("ds_map_find_last", F_DsMapFindLast, 1);
    Function_Add("ds_map_write", F_DsMapWrite, 1);
    Function_Add("ds_map_read", F_DsMapRead, 2);
}

// The list builtins and the C-level list calls.
#include "data/builtins_ds.h"
#include "data/ds_list.h"
#include "foundation/console.h"
#include "script/coercion.h"
#include "script/function_table.h"

namespace {

// Takes the index from args[0] and reports a missing list itself, so a handler that gets null just
// leaves. Whatever the result holds at that moment is what the caller sees.
CDS_List* ListArg(RValue* args) { return DS_Lookup(DS_ListTable(), ZVGetInt32(args, 0)); }

void F_DsListCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    int32_t index = DS_AllocListSlot();
    // No slot was available, and the result stays as the caller set it. DsList_Create relies on
    // this by presetting -1.
    if (index < 0) return;
    DS_ListTable().slots[index] = new CDS_List();
    DS_ResultReal(result, index);
}

void F_DsListDestroy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    // The range is tested here instead of through ListArg because a free slot is no error for this
    // builtin: with 8 slots, index 8 or -1 is reported, while destroying index 3 twice gives no
    // report.
    if (index < 0 || index >= DS_ListTable().count) {
        DS_ReportMissing();
        return;
    }
    DS_DestroyListSlot(index);  // a free slot is passed over silently
}

void F_DsListClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Clear();
}

void F_DsListCopy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // Both are looked up with At so that two missing lists give a single report; the target is
    // left alone unless both exist.
    CDS_List* to = DS_ListTable().At(ZVGetInt32(args, 0));
    CDS_List* from = DS_ListTable().At(ZVGetInt32(args, 1));
    if (!to || !from) {
        DS_ReportMissing();
        return;
    }
    to->Copy(from);
}

void F_DsListSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Written first so that a missing list has size 0 as its result.
    DS_ResultReal(result, 0.0);
    if (CDS_List* list = ListArg(args)) DS_ResultReal(result, list->Size());
}

void F_DsListEmpty(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Unlike ds_list_size, this writes nothing for a missing list, so the result keeps what it
    // held.
    if (CDS_List* list = ListArg(args)) DS_ResultReal(result, list->Empty() ? 1.0 : 0.0);
}

void F_DsListWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (!list) return;
    char* text = nullptr;
    list->WriteText(&text);
    // Takes over the buffer made by WriteText and frees it after building the string.
    DS_ResultText(result, text);
}

void F_DsListRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = ZVGetString(args, 1);
    CDS_List* list = ListArg(args);
    if (!list) return;
    bool legacy = argc == 3 && ZVGetInt32(args, 2) > 0;
    list->ReadText(text, legacy);
}

void F_DsListAdd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        DS_ReportMissing();
        return;
    }
    int32_t index = ZVGetInt32(args, 0);
    // The values start at args[1]: a call with a list, 10 and 20 has argc 3 and adds 10, then 20.
    // The list is looked up again before each value, so a missing one gives one report and ends
    // the loop.
    for (int i = 1; i < argc; ++i) {
        CDS_List* list = DS_Lookup(DS_ListTable(), index);
        if (!list) return;
        list->Add(&args[i]);
    }
}

void F_DsListInsert(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Insert(ZVGetInt32(args, 1), &args[2]);
}

void F_DsListReplace(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Replace(ZVGetInt32(args, 1), &args[2]);
}

void F_DsListDelete(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Delete(ZVGetInt32(args, 1));
}

void F_DsListFindIndex(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) DS_ResultReal(result, list->FindIndex(&args[1]));
}

void F_DsListFindValue(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // A position for which GetItem gives null comes out as undefined, but a missing list leaves
    // the result alone. DsList_GetString and DsList_GetReal then see the starting value they put
    // there.
    if (CDS_List* list = ListArg(args)) DS_ResultCopy(result, list->GetItem(ZVGetInt32(args, 1)));
}

// Marks the element as owning the structure its value names.
void MarkElement(RValue* result, RValue* args, uint32_t marker) {
    // The answer for a missing list or element; it is replaced only once the element has been
    // marked.
    DS_ResultReal(result, -1.0);
    CDS_List* list = ListArg(args);
    if (!list) return;
    RValue* element = list->GetItem(ZVGetInt32(args, 1));
    if (!element) return;
    // The marker goes into the high bits of the kind word, so the value and its basic type stay as
    // they are. The copy made below has those bits cleared.
    element->kind |= marker;
    DS_ResultCopy(result, element);
}

void F_DsListMarkAsList(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    MarkElement(result, args, DS_NESTED_LIST);
}

void F_DsListMarkAsMap(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    MarkElement(result, args, DS_NESTED_MAP);
}

void F_DsListSort(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Sort(ZVGetBool(args, 1));
}

void F_DsListShuffle(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Shuffle();
}

void F_DsListSet(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    CDS_List* list = DS_Lookup(DS_ListTable(), index);
    if (!list) return;
    int32_t position = ZVGetInt32(args, 1);
    // A negative position stops here with a console line. Any other goes on to Set, even one past
    // the current end.
    if (position < 0) {
        DebugConsole->Output("LIST %d index is negative (%d)\n", index, position);
        return;
    }
    list->Set(position, &args[2], nullptr);
}

void F_DsListSetPre(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (!list) return;
    list->Set(ZVGetInt32(args, 1), &args[2], nullptr);
    // Copied from the argument, not read back from the list.
    RValue_Assign(result, &args[2]);
}

void F_DsListSetPost(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (!list) return;
    // Passing the result makes Set hand back the element it replaces, which is the difference from
    // the pre form.
    if (list->Set(ZVGetInt32(args, 1), &args[2], result)) {
        // The previous element reaches game code without its nested marker.
        result->kind &= KIND_MASK;
    }
}

using Handler = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

// Runs a handler on (list index, further arguments) with numbers as reals.
void CallList(Handler handler, RValue* result, int argc, RValue* args) {
    // Stands in when the caller wants no result. It must be initialised before the call, because
    // the result writers release what the result held. A result given by the caller is not
    // released here and remains the caller's to clean up.
    RValue scratch;
    RValue_SetUndefined(&scratch);
    handler(result ? result : &scratch, nullptr, nullptr, argc, args);
    DS_ReleaseValue(&scratch);
}

// The class add on the list in slot index, with the missing-index message.
void AddToList(int32_t index, RValue* value) {
    if (CDS_List* list = GetDsList(index)) list->Add(value);
    // Released whether or not the list exists, so a temporary string does not leak when the index
    // is missing. The caller must not use the value afterwards.
    DS_ReleaseValue(value);
}

}  // namespace

int32_t DsList_Create() {
    RValue result;
    // Stays in place when no slot can be had, so callers get -1 on failure.
    RValue_SetReal(&result, -1.0);
    CallList(F_DsListCreate, &result, 0, nullptr);
    return static_cast<int32_t>(result.real);
}

void DsList_Destroy(int32_t index) {
    RValue arg;
    RValue_SetReal(&arg, index);
    // Going through the handler gives the same range report as ds_list_destroy.
    CallList(F_DsListDestroy, nullptr, 1, &arg);
}

void DsList_Clear(int32_t index) {
    if (CDS_List* list = GetDsList(index)) list->Clear();
}

void DsList_AddInt(int32_t index, int32_t value) {
    RValue v;
    // Stored as a real, which holds each 32-bit integer exactly.
    RValue_SetReal(&v, value);
    AddToList(index, &v);
}

void DsList_AddReal(int32_t index, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    AddToList(index, &v);
}

void DsList_AddInt64(int32_t index, int64_t value) {
    RValue v;
    // Kept as a 64-bit integer, since a real is exact only up to 2^53: 9007199254740993 would turn
    // into 9007199254740992.
    RValue_SetInt64(&v, value);
    AddToList(index, &v);
}

void DsList_AddString(int32_t index, const char* value) {
    RValue v;
    RValue_InitString(&v, value);
    v.flags = 0;
    AddToList(index, &v);
}

void DsList_AddMap(int32_t list, int32_t map) {
    CDS_List* target = GetDsList(list);
    if (!target) return;
    RValue v;
    RValue_SetReal(&v, map);
    target->Add(&v);
    RValue args[2];
    RValue_SetReal(&args[0], list);
    // Add has just appended the map's index, so it is the last element: a list that grew from 2 to
    // 3 has it at position 2. Marking must follow the add, or it would hit the element before.
    RValue_SetReal(&args[1], target->Size() - 1);
    CallList(F_DsListMarkAsMap, nullptr, 2, args);
}

const char* DsList_GetString(int32_t index, int32_t position) {
    RValue args[2], result;
    RValue_SetReal(&args[0], index);
    RValue_SetReal(&args[1], position);
    // The handler writes nothing for a missing list, so the kind test below needs a defined start.
    // Null is returned for that case, for a position outside the list and for an element that is
    // not a string.
    RValue_SetUndefined(&result);
    F_DsListFindValue(&result, nullptr, nullptr, 2, args);
    const char* text = nullptr;
    if ((result.kind & KIND_MASK) == VALUE_STRING && result.str) text = result.str->text;
    // The list still holds the string, so its text outlives this copy.
    DS_ReleaseValue(&result);
    // Borrowed from the list's element: the caller must not free it, and should copy it before the
    // element is replaced or the list is cleared or destroyed.
    return text;
}

double DsList_GetReal(int32_t index, int32_t position) {
    RValue args[2], result;
    RValue_SetReal(&args[0], index);
    RValue_SetReal(&args[1], position);
    // What the caller gets when the list is missing, as the handler then leaves the result alone.
    RValue_SetReal(&result, 0.0);
    F_DsListFindValue(&result, nullptr, nullptr, 2, args);
    double real = result.real;
    DS_ReleaseValue(&result);
    return real;
}

int32_t DsList_Size(int32_t index) {
    CDS_List* list = GetDsList(index);
    // A missing list and an empty one both give 0, so this cannot serve to test whether a list
    // exists.
    return list ? list->Size() : 0;
}

void DS_RegisterListBuiltins() {
    Function_Add("ds_list_create", F_DsListCreate, 0);
    Function_Add("ds_list_destroy", F_DsListDestroy, 1);
    Function_Add("ds_list_clear", F_DsListClear, 1);
    Function_Add("ds_list_copy", F_DsListCopy, 2);
    Function_Add("ds_list_size", F_DsListSize, 1);
    Function_Add("ds_list_empty", F_DsListEmpty, 1);
    Function_Add("ds_list_write", F_DsListWrite, 1);
    Function_Add("ds_list_read", F_DsListRead, 2);
    // Registered with -1 instead of a fixed count because it takes a varying number of values; its
    // handler goes by argc, and the one-value minimum is tested there.
    Function_Add("ds_list_add", F_DsListAdd, -1);
    Function_Add("ds_list_insert", F_DsListInsert, 3);
    Function_Add("ds_list_replace", F_DsListReplace, 3);
    Function_Add("ds_list_delete", F_DsListDelete, 2);
    Function_Add("ds_list_find_index", F_DsListFindIndex, 2);
    Function_Add("ds_list_find_value", F_DsListFindValue, 2);
    Function_Add("ds_list_mark_as_list", F_DsListMarkAsList, 2);
    Function_Add("ds_list_mark_as_map", F_DsListMarkAsMap, 2);
    Function_Add("ds_list_sort", F_DsListSort, 2);
    Function_Add("ds_list_shuffle", F_DsListShuffle, 1);
    Function_Add("ds_list_set", F_DsListSet, 3);
    Function_Add("ds_list_set_pre", F_DsListSetPre, 3);
    Function_Add("ds_list_set_post", F_DsListSetPost, 3);
}

// The priority queue builtins.
#include "data/builtins_ds.h"
#include "data/ds_priority.h"
#include "script/coercion.h"
#include "script/function_table.h"

namespace {

// Script calls on priority queues pass through here: the first argument picks a CDS_Priority out
// of DS_PriorityTable, one of its methods does the work, and any answer is copied into the result.
// Create fills a free slot of the table and destroy empties it again, so the table is the state
// the handlers share. When a lookup fails the handler returns without writing the result.
// Registration at the end ties the handlers to their script names.
CDS_Priority* PriorityArg(RValue* args) { return DS_Lookup(DS_PriorityTable(), ZVGetInt32(args, 0)); }

// The result is written only after the new queue is in its slot; if no slot is available it stays
// as the caller set it.
void F_DsPriorityCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    int32_t index = DS_PriorityTable().Alloc();
    if (index < 0) return;
    DS_PriorityTable().slots[index] = new CDS_Priority();
    DS_ResultReal(result, index);
}

void F_DsPriorityDestroy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    CDS_Priority* priority = DS_Lookup(DS_PriorityTable(), index);
    if (!priority) return;
    // The slot is emptied before the object is deleted, so the table never holds a pointer to a
    // freed queue. The index is kept in a local for this step, which is why PriorityArg is not
    // used.
    DS_PriorityTable().slots[index] = nullptr;
    delete priority;
}

void F_DsPriorityClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) priority->Clear();
}

// Both indices are read with At instead of DS_Lookup, so one report covers a bad source, a bad
// destination or both.
void F_DsPriorityCopy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CDS_Priority* to = DS_PriorityTable().At(ZVGetInt32(args, 0));
    CDS_Priority* from = DS_PriorityTable().At(ZVGetInt32(args, 1));
    if (!to || !from) {
        DS_ReportMissing();
        return;
    }
    to->Copy(from);
}

void F_DsPrioritySize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) DS_ResultReal(result, priority->Size());
}

void F_DsPriorityEmpty(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) DS_ResultReal(result, priority->Empty() ? 1.0 : 0.0);
}

void F_DsPriorityWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Priority* priority = PriorityArg(args);
    if (!priority) return;
    // The buffer filled by WriteText passes to DS_ResultText, which copies it into the result and
    // frees it.
    char* text = nullptr;
    priority->WriteText(&text);
    DS_ResultText(result, text);
}

void F_DsPriorityRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = ZVGetString(args, 1);
    CDS_Priority* priority = PriorityArg(args);
    if (!priority) return;
    // The flag counts only when exactly three arguments arrive; with two, args[2] is not read at
    // all.
    bool legacy = argc == 3 && ZVGetBool(args, 2);
    priority->ReadText(text, legacy);
}

void F_DsPriorityAdd(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) priority->Add(&args[1], &args[2]);
}

// Takes its arguments in the same order as the add handler: the element first, then its priority.
void F_DsPriorityChangePriority(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) priority->ChangePriority(&args[1], &args[2]);
}

// Looks up by element and copies the priority found into the result, leaving the queue's own value
// in place.
void F_DsPriorityFindPriority(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) DS_ResultCopy(result, priority->FindPriority(&args[1]));
}

void F_DsPriorityDeleteValue(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) priority->DeleteValue(&args[1]);
}

void F_DsPriorityDeleteMin(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // DeleteMin writes the result itself, since the entry leaves the queue and no pointer to it
    // could be copied from afterwards. The find handlers get a pointer to an entry that stays, and
    // copy through that.
    if (CDS_Priority* priority = PriorityArg(args)) priority->DeleteMin(result);
}

void F_DsPriorityFindMin(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) DS_ResultCopy(result, priority->FindMin());
}

void F_DsPriorityDeleteMax(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) priority->DeleteMax(result);
}

void F_DsPriorityFindMax(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* priority = PriorityArg(args)) DS_ResultCopy(result, priority->FindMax());
}

}  // namespace

// The counts include the queue index, so add and change take 3. The read handler also accepts an
// optional third argument beyond the 2 given here.
void DS_RegisterPriorityBuiltins() {
    Function_Add("ds_priority_create", F_DsPriorityCreate, 0);
    Function_Add("ds_priority_destroy", F_DsPriorityDestroy, 1);
    Function_Add("ds_priority_clear", F_DsPriorityClear, 1);
    Function_Add("ds_priority_copy", F_DsPriorityCopy, 2);
    Function_Add("ds_priority_size", F_DsPrioritySize, 1);
    Function_Add("ds_priority_empty", F_DsPriorityEmpty, 1);
    Function_Add("ds_priority_write", F_DsPriorityWrite, 1);
    Function_Add("ds_priority_read", F_DsPriorityRead, 2);
    Function_Add("ds_priority_add", F_DsPriorityAdd, 3);
    Function_Add("ds_priority_change_priority", F_DsPriorityChangePriority, 3);
    Function_Add("ds_priority_find_priority", F_DsPriorityFindPriority, 2);
    Function_Add("ds_priority_delete_value", F_DsPriorityDeleteValue, 2);
    Function_Add("ds_priority_delete_min", F_DsPriorityDeleteMin, 1);
    Function_Add("ds_priority_find_min", F_DsPriorityFindMin, 1);
    Function_Add("ds_priority_delete_max", F_DsPriorityDeleteMax, 1);
    Function_Add("ds_priority_find_max", F_DsPriorityFindMax, 1);
}

// The stack builtins and the C-level stack calls.
#include "data/builtins_ds.h"
#include "data/ds_stack_queue.h"
#include "script/coercion.h"
#include "script/function_table.h"

namespace {

// Stack operations for scripts, plus two C-level calls that push and pop directly. Handlers
// resolve their first argument in DS_StackTable and hand the work to a CDS_Stack, leaving the
// result unwritten if there is none. DsStack_PushValues goes through the push handler, while
// DsStack_Pop works on the stack itself and returns a pointer.
CDS_Stack* StackArg(RValue* args) { return DS_Lookup(DS_StackTable(), ZVGetInt32(args, 0)); }

void F_DsStackCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Whatever DS_CreateStack returns is passed on without a test, so the result is written on
    // each call.
    DS_ResultReal(result, DS_CreateStack());
}

void F_DsStackDestroy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    CDS_Stack* stack = DS_Lookup(DS_StackTable(), index);
    if (!stack) return;
    // Cleared first, so the table never refers to a deleted stack.
    DS_StackTable().slots[index] = nullptr;
    delete stack;
}

void F_DsStackClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* stack = StackArg(args)) stack->Clear();
}

void F_DsStackCopy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CDS_Stack* to = DS_StackTable().At(ZVGetInt32(args, 0));
    CDS_Stack* from = DS_StackTable().At(ZVGetInt32(args, 1));
    // One report covers either bad index, and nothing is copied.
    if (!to || !from) {
        DS_ReportMissing();
        return;
    }
    to->Copy(from);
}

void F_DsStackSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* stack = StackArg(args)) DS_ResultReal(result, stack->Size());
}

void F_DsStackEmpty(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* stack = StackArg(args)) DS_ResultReal(result, stack->Empty() ? 1.0 : 0.0);
}

void F_DsStackWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Stack* stack = StackArg(args);
    if (!stack) return;
    char* text = nullptr;
    stack->WriteText(&text);
    DS_ResultText(result, text);
}

void F_DsStackRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = ZVGetString(args, 1);
    CDS_Stack* stack = StackArg(args);
    if (!stack) return;
    // The third argument switches this on only if it is above 0 and exactly three arguments were
    // passed.
    bool legacy = argc == 3 && ZVGetInt32(args, 2) > 0;
    stack->ReadText(text, legacy);
}

void F_DsStackPush(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // An index with no values is reported here, whereas the queue's enqueue handler ignores it
    // quietly.
    if (argc < 2) {
        DS_ReportMissing();
        return;
    }
    int32_t index = ZVGetInt32(args, 0);
    for (int i = 1; i < argc; ++i) {
        // Looked up afresh for each value, so the loop ends if the stack is gone, with earlier
        // pushes kept.
        CDS_Stack* stack = DS_Lookup(DS_StackTable(), index);
        if (!stack) return;
        stack->Push(&args[i]);
    }
}

void F_DsStackPop(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* stack = StackArg(args)) DS_ResultCopy(result, stack->Pop());
}

void F_DsStackTop(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* stack = StackArg(args)) DS_ResultCopy(result, stack->Top());
}

}  // namespace

// The first entry of values is the stack index and the rest are pushed in order, so a count of 3
// pushes two values.
void DsStack_PushValues(int count, RValue** values) {
    if (count < 2 || !values) {
        DS_ReportMissing();
        return;
    }
    RValue* args = static_cast<RValue*>(ZVAlloc(sizeof(RValue) * static_cast<size_t>(count)));
    if (!args) return;
    for (int i = 0; i < count; ++i) args[i] = *values[i];  // read only: no references taken
    F_DsStackPush(nullptr, nullptr, nullptr, count, args);
    // Frees the array alone; the values copied into it still belong to the caller.
    ZVFree(args);
}

// Null means that the stack does not exist, while an empty stack gives a pointer to the shared
// zero. Callers must not free that one or keep it as their own.
RValue* DsStack_Pop(int32_t index) {
    // What an empty stack answers: one shared value that reads as the number 0.
    static RValue zero = {};
    CDS_Stack* stack = DS_Lookup(DS_StackTable(), index);
    if (!stack) return nullptr;
    RValue* popped = stack->Pop();
    if (popped) return popped;
    // Set again on each empty pop, because an earlier caller could have written through the
    // pointer it got.
    RValue_SetReal(&zero, 0.0);
    return &zero;
}

void DS_RegisterStackBuiltins() {
    Function_Add("ds_stack_create", F_DsStackCreate, 0);
    Function_Add("ds_stack_destroy", F_DsStackDestroy, 1);
    Function_Add("ds_stack_clear", F_DsStackClear, 1);
    Function_Add("ds_stack_copy", F_DsStackCopy, 2);
    Function_Add("ds_stack_size", F_DsStackSize, 1);
    Function_Add("ds_stack_empty", F_DsStackEmpty, 1);
    Function_Add("ds_stack_write", F_DsStackWrite, 1);
    Function_Add("ds_stack_read", F_DsStackRead, 2);
    // Push takes any number of values, hence -1 in place of a fixed count.
    Function_Add("ds_stack_push", F_DsStackPush, -1);
    Function_Add("ds_stack_pop", F_DsStackPop, 1);
    Function_Add("ds_stack_top", F_DsStackTop, 1);
}

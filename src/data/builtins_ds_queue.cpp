// The queue builtins and the C-level queue calls.
#include <cmath>
#include <cstdarg>

#include "data/builtins_ds.h"
#include "data/ds_stack_queue.h"
#include "script/coercion.h"
#include "script/function_table.h"

namespace {

// Queues are reached here from two sides: script handlers that resolve an index in DS_QueueTable
// and call a CDS_Queue method, and C-level functions that pack their arguments into RValues and
// run those same handlers. The C-level functions that take an index turn away negative ones first,
// so such an index never reaches a lookup. Handlers leave the result alone when the queue is
// missing, and the C-level callers preset it to get a default answer.
CDS_Queue* QueueArg(RValue* args) { return DS_Lookup(DS_QueueTable(), ZVGetInt32(args, 0)); }

void F_DsQueueCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    int32_t index = DS_QueueTable().Alloc();
    if (index < 0) return;
    DS_QueueTable().slots[index] = new CDS_Queue();
    DS_ResultReal(result, index);
}

void F_DsQueueDestroy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    CDS_Queue* queue = DS_Lookup(DS_QueueTable(), index);
    if (!queue) return;
    // Emptied before the delete so that the table never points at a freed queue.
    DS_QueueTable().slots[index] = nullptr;
    delete queue;
}

void F_DsQueueClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* queue = QueueArg(args)) queue->Clear();
}

void F_DsQueueCopy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CDS_Queue* to = DS_QueueTable().At(ZVGetInt32(args, 0));
    CDS_Queue* from = DS_QueueTable().At(ZVGetInt32(args, 1));
    // Either index being bad gives a single report and leaves both queues unchanged.
    if (!to || !from) {
        DS_ReportMissing();
        return;
    }
    to->Copy(from);
}

void F_DsQueueSize(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* queue = QueueArg(args)) DS_ResultReal(result, queue->Size());
}

void F_DsQueueEmpty(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* queue = QueueArg(args)) DS_ResultReal(result, queue->Empty() ? 1.0 : 0.0);
}

void F_DsQueueWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Queue* queue = QueueArg(args);
    if (!queue) return;
    char* text = nullptr;
    queue->WriteText(&text);
    DS_ResultText(result, text);
}

void F_DsQueueRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = ZVGetString(args, 1);
    CDS_Queue* queue = QueueArg(args);
    if (!queue) return;
    // Needs exactly three arguments and a number above 0, so a negative flag counts as off.
    bool legacy = argc == 3 && ZVGetInt32(args, 2) > 0;
    queue->ReadText(text, legacy);
}

void F_DsQueueEnqueue(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;  // the index alone: nothing, and nothing reported
    int32_t index = ZVGetInt32(args, 0);
    for (int i = 1; i < argc; ++i) {
        // The index is converted once but looked up again for each value, so the loop stops if the
        // queue is gone; values added by earlier passes stay added. A call with four arguments
        // enqueues args[1], args[2] and args[3] in that order.
        CDS_Queue* queue = DS_Lookup(DS_QueueTable(), index);
        if (!queue) return;
        queue->Enqueue(&args[i]);
    }
}

void F_DsQueueDequeue(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The value is copied into the result straight from the pointer Dequeue returns, with no
    // separate test for an empty queue.
    if (CDS_Queue* queue = QueueArg(args)) DS_ResultCopy(result, queue->Dequeue());
}

void F_DsQueueHead(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* queue = QueueArg(args)) DS_ResultCopy(result, queue->Head());
}

void F_DsQueueTail(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* queue = QueueArg(args)) DS_ResultCopy(result, queue->Tail());
}

// Runs a one-argument handler and leaves the result to the caller, who presets it and reads or
// keeps it afterwards. The index is a plain number, so there is nothing to release.
void CallWithIndex(void (*handler)(RValue*, CInstance*, CInstance*, int, RValue*), RValue* result, int32_t index) {
    RValue arg;
    RValue_SetReal(&arg, index);
    handler(result, nullptr, nullptr, 1, &arg);
}

}  // namespace

int32_t DsQueue_Create() {
    RValue result;
    // Survives when the handler finds no free slot, and so becomes the failure answer.
    RValue_SetReal(&result, -1.0);
    F_DsQueueCreate(&result, nullptr, nullptr, 0, nullptr);
    return static_cast<int32_t>(result.real);
}

// The count is the number of pairs, not of arguments: a count of 2 reads a double, a string, a
// double and a string. A non-null string is enqueued and its number ignored; a null string means
// the number is used. Callers must pass real doubles, since an int such as 3 in place of 3.0 is
// undefined behaviour.
void DsQueue_EnqueuePairs(int32_t queue, int count, ...) {
    if (queue < 0) return;
    va_list pairs;
    va_start(pairs, count);
    for (int i = 0; i < count; ++i) {
        // Both halves are read on each pass, even though just one is used, to keep the argument
        // list in step.
        double real = va_arg(pairs, double);
        const char* text = va_arg(pairs, const char*);
        RValue args[2];
        RValue_SetReal(&args[0], queue);
        if (text) {
            RValue_InitString(&args[1], text);
            args[1].flags = 0;
        } else {
            RValue_SetReal(&args[1], real);
        }
        // A null result is acceptable because the enqueue handler never touches that parameter.
        F_DsQueueEnqueue(nullptr, nullptr, nullptr, 2, args);
        DS_ReleaseValue(&args[1]);
    }
    va_end(pairs);
}

// Same pair layout as DsQueue_EnqueuePairs with a pointer as the second half. A null pointer
// cannot be enqueued as such, because it selects the number instead.
void DsQueue_EnqueuePtrPairs(int32_t queue, int count, ...) {
    if (queue < 0) return;
    va_list pairs;
    va_start(pairs, count);
    for (int i = 0; i < count; ++i) {
        double real = va_arg(pairs, double);
        void* pointer = va_arg(pairs, void*);
        RValue args[2];
        RValue_SetReal(&args[0], queue);
        if (pointer) {
            RValue_SetPtr(&args[1], pointer);
        } else {
            RValue_SetReal(&args[1], real);
        }
        F_DsQueueEnqueue(nullptr, nullptr, nullptr, 2, args);
    }
    va_end(pairs);
}

void DsQueue_Dequeue(int32_t queue, RValue* out) {
    // A negative index leaves the output value exactly as the caller had it.
    if (queue < 0) return;
    CallWithIndex(F_DsQueueDequeue, out, queue);
}

int32_t DsQueue_Size(int32_t queue) {
    if (queue < 0) return 0;
    RValue result;
    // The preset makes a missing queue count as size 0, since the handler then writes nothing.
    RValue_SetReal(&result, 0.0);
    CallWithIndex(F_DsQueueSize, &result, queue);
    return static_cast<int32_t>(std::lrint(result.real));
}

void DsQueue_Clear(int32_t queue) {
    if (queue < 0) return;
    RValue result;
    RValue_SetUndefined(&result);
    CallWithIndex(F_DsQueueClear, &result, queue);
}

void DS_RegisterQueueBuiltins() {
    Function_Add("ds_queue_create", F_DsQueueCreate, 0);
    Function_Add("ds_queue_destroy", F_DsQueueDestroy, 1);
    Function_Add("ds_queue_clear", F_DsQueueClear, 1);
    Function_Add("ds_queue_copy", F_DsQueueCopy, 2);
    Function_Add("ds_queue_size", F_DsQueueSize, 1);
    Function_Add("ds_queue_empty", F_DsQueueEmpty, 1);
    Function_Add("ds_queue_write", F_DsQueueWrite, 1);
    Function_Add("ds_queue_read", F_DsQueueRead, 2);
    // Enqueue is registered with -1 rather than a fixed count, as its handler loops over however
    // many arguments arrive.
    Function_Add("ds_queue_enqueue", F_DsQueueEnqueue, -1);
    Function_Add("ds_queue_dequeue", F_DsQueueDequeue, 1);
    Function_Add("ds_queue_head", F_DsQueueHead, 1);
    Function_Add("ds_queue_tail", F_DsQueueTail, 1);
}

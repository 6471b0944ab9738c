// "debug_get_callstack": the frames of the running call-stack chain after
// the innermost one, as "name:line" texts (lines counted from 1), then 0.
#include <cstdio>

#include "io/io.h"
#include "script/array.h"
#include "script/code.h"
#include "script/script.h"
#include "script/vm.h"

// Picks the chain head, counts the frames behind the innermost one, then walks the same chain
// again to format each into a script array. A compiled module's own head is used when its table
// gives one, otherwise CallStack_Head. With no frame, or just one, the array holds only the
// closing 0.
void F_DebugGetCallstack(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Compiled game code keeps its own chain head.
    CallStackFrame* const* head = CompiledCodeTable && CompiledCodeTable->callStackHead
                                      ? reinterpret_cast<CallStackFrame* const*>(CompiledCodeTable->callStackHead)
                                      : &CallStack_Head;
    const CallStackFrame* innermost = *head;
    int32_t n = 0;
    for (const CallStackFrame* f = innermost ? innermost->previous : nullptr; f; f = f->previous) ++n;
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    // Reaching for the last index first proves the array can hold everything before the fill.
    // Three chained frames give n = 2: texts at 0 and 1, the 0 at index 2.
    if (!result->arr || !Array_GetElementForWrite(result, n)) return;
    int32_t i = 0;
    for (const CallStackFrame* f = innermost ? innermost->previous : nullptr; f; f = f->previous, ++i) {
        char text[1100];
        if (f->line < 0)
            snprintf(text, sizeof text, "%s", f->name ? f->name : "");
        else
            snprintf(text, sizeof text, "%s:%d", f->name ? f->name : "", f->line + 1);
        RValue element;
        element.flags = 0;
        RValue_InitString(&element, text);
        Array_SetValue(result, &element, i);
        RValue_Free(&element);
    }
    RValue zero;
    RValue_SetReal(&zero, 0);
    Array_SetValue(result, &zero, n);
}

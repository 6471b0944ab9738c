// The self instance of the code running now: the interpreter's current
// execution records it; outside the interpreter none is known. Code running
// on the global object or another script object has no self instance.
#include "script/code.h"
#include "script/script_object.h"
#include "script/vm.h"

CInstance* Code_RunningSelf() {
    CInstance* self = VM_CurrentExec ? VM_CurrentExec->self : nullptr;
    if (!self || ZVObject_Kind(Instance_AsObject(self)) != OBJECT_KIND_INSTANCE) return nullptr;
    return self;
}

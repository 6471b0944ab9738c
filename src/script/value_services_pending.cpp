// Empty steps for the services of value_services.h whose owners are not built
// yet (the collector's write barrier and container stack top, and the script
// object library). Each owner replaces its entries in place and deletes them
// here. Script objects and the variable tables provide theirs already.
#include "script/value_services.h"

void GC_WriteBarrier(ZVObjectBase*, ZVObjectBase*) {}
ZVObjectBase* GC_TopRoot() { return nullptr; }

bool JS_IsCallable(const RValue*) { return false; }
int JS_Call(ZVObjectBase*, RValue*, RValue*, int, RValue*) { return 1; }

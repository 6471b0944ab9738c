#include "script/collector.h"

#include "foundation/stand_in.h"
#include "script/script.h"

bool Game_CollectorOn = false;
uint32_t GC_CollectionStamp = 0;
bool GC_DisposeOnFree = true;
GCGeneration GC_Generations[4];

void GCGeneration::WidenRange(int32_t) {}

void GC_PushRoot(ZVObjectBase*) {}
void GC_PopRoot() {}
ZVObjectBase* GC_TopRoot() { return nullptr; }
void GC_WriteBarrier(ZVObjectBase*, ZVObjectBase*) {}

void GC_FreeAll() {}
void GC_Reset() {}

// The collector's worker and its step come with the generational collector.
ZV_PENDING bool GC_WorkerThreadRequested = true;
ZV_PENDING void GC_StartThread() {}
ZV_PENDING void GC_CollectStep() {}

#include "script/collector.h"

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

#include "script/collector.h"

uint32_t GC_CollectionStamp = 0;
bool GC_DisposeOnFree = true;
GCGeneration GC_Generations[4];

void GCGeneration::WidenRange(int32_t) {}

void GC_PushRoot(ZVObjectBase*) {}
void GC_PopRoot() {}

// A walk over a map's entries for subsystems that see maps only by index.
#include "data/data.h"
#include "data/ds_map.h"

bool DsMap_Walk(int32_t index, void (*visit)(const RValue* key, const RValue* value, void* context), void* context) {
    CDS_Map* map = GetDsMap(index);
    if (map == nullptr) return false;
    for (DsMapEntry* e = map->FindFirst(); e != nullptr; e = map->FindNext(&e->key)) visit(&e->key, &e->value, context);
    return true;
}

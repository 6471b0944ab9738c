// The lookup of objects by name that constant resolution uses. Kept apart
// from the object table so that a test of that layer may stand in for it.
#include <cstring>

#include "objects/object.h"
#include "script/script.h"

int Object_Find(const char* name) {
    if (!Object_Table || !name) return -1;
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) {
        const char* own = node->value->m_name;
        if (own && strcmp(own, name) == 0) return node->value->m_index;
    }
    return -1;
}

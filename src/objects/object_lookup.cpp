// The lookups of objects by index that the script runtime and error reports
// use. Kept apart from the object table so that a test of those layers may
// stand in for them.
#include "objects/object.h"
#include "script/script.h"

bool Object_Exists(int32_t index) { return Object_Lookup(index) != nullptr; }

const char* Object_Name(int32_t index) {
    CObject* object = Object_Lookup(index);
    // A present object without a name gives null.
    return object ? object->m_name : "<undefined>";
}

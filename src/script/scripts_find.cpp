// The look-up of a script by name.
#include <cstring>

#include "script/script.h"
#include "script/script_table.h"
#include "script/scripts.h"

int Script_Find(const char* name) {
    if (!name) return -1;
    // From the last script back: of two scripts with one name the later wins.
    for (int32_t i = Script_Number - 1; i >= 0; --i) {
        if (!Script_Array[i] || !Script_Names[i]) continue;
        if (strcmp(Script_Names[i], name) == 0) return i;
    }
    return -1;
}

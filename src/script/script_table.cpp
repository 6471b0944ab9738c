/*
 * Keeps scripts and their names in two parallel arrays that share one index, one count and one
 * capacity. Script_Resize alone allocates and replaces the arrays, and Script_Data checks the
 * count before it reads an entry.
 */
#include "script/script_table.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "script/code.h"

CScript** Script_Array = nullptr;
char** Script_Names = nullptr;
int32_t Script_Number = 0;

namespace {
const char kTag[] = "Files/Script/Script_Main";
int32_t g_capacity = 0;
}  // namespace

CScript::CScript()
    : m_storedStream(nullptr), m_code(nullptr), m_compiledEntry(nullptr), m_codeIndexOrText(0), m_name("") {}

CScript::~CScript() { delete m_code; }

int32_t Script_Count() { return Script_Number; }

CScript* Script_Data(int32_t index) {
    if (index < 0 || index >= Script_Number || !Script_Array) return nullptr;
    return Script_Array[index];
}

// Capacity never goes down: after sizes 10 and then 4 the arrays still hold 10 entries, and going
// back to 8 neither allocates nor clears, so callers empty the slots themselves.
bool Script_Resize(int32_t count) {
    if (count < 0) return false;
    if (count > g_capacity) {
        void* scripts = MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(CScript*), kTag, __LINE__, true);
        void* names = MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(char*), kTag, __LINE__, true);
        // Both blocks must exist before the old arrays are touched, so a failure leaves the table
        // and its count as they were.
        if (!scripts || !names) {
            MemoryManager::Free(scripts);
            MemoryManager::Free(names);
            return false;
        }
        if (g_capacity) {
            memcpy(scripts, Script_Array, static_cast<size_t>(g_capacity) * sizeof(CScript*));
            memcpy(names, Script_Names, static_cast<size_t>(g_capacity) * sizeof(char*));
        }
        MemoryManager::Free(Script_Array);
        MemoryManager::Free(Script_Names);
        Script_Array = static_cast<CScript**>(scripts);
        Script_Names = static_cast<char**>(names);
        g_capacity = count;
    }
    Script_Number = count;
    return true;
}

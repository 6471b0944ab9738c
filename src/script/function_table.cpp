/*
 * Keeps the builtins in one growing array, where an entry's position is its function number, and
 * resolves names to numbers. Function_Add appends at the end, so the order of registration fixes
 * the numbers. Code_Function_Find tries scripts, extensions and the table in turn and shifts each
 * kind into its own number range, which Function_GetArgCount later uses to tell them apart.
 */
#include "script/function_table.h"

#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/code.h"

BuiltinFunction* Function_Table = nullptr;
int32_t Function_Count = 0;
int32_t Function_Capacity = 0;

namespace {

constexpr int32_t kGrowth = 500;

// The first entry whose name equals name, -1 when none.
int32_t FindEntry(const char* name) {
    // A longer name cannot have been stored, so the search is skipped.
    if (!name || strlen(name) > BUILTIN_NAME_MAX) return -1;
    for (int32_t i = 0; i < Function_Count; ++i) {
        if (strcmp(Function_Table[i].name, name) == 0) return i;
    }
    return -1;
}

}  // namespace

void Function_Add(const char* name, BuiltinHandler handler, int32_t argumentCount) {
    if (!name) return;
    size_t length = strlen(name);
    if (length > BUILTIN_NAME_MAX) {
        MainConsole->Output("Function_Add: builtin name longer than %d bytes refused: %.*s...\n", BUILTIN_NAME_MAX,
                            BUILTIN_NAME_MAX, name);
        return;
    }
    // The 501st entry grows the table from 500 to 1000. The block may move, so entry pointers
    // obtained earlier must not be kept across an add. On failure the table, count and capacity
    // stay as they were.
    if (Function_Count >= Function_Capacity) {
        int32_t grown = Function_Capacity + kGrowth;
        void* block = MemoryManager::ReAlloc(Function_Table, static_cast<uint64_t>(grown) * sizeof(BuiltinFunction),
                                             "Files/Code/Code_Function", __LINE__);
        if (!block) return;
        Function_Table = static_cast<BuiltinFunction*>(block);
        Function_Capacity = grown;
    }
    BuiltinFunction& entry = Function_Table[Function_Count];
    memcpy(entry.name, name, length + 1);
    entry.handler = handler;
    entry.argumentCount = argumentCount;
    entry.reserved = -1;
    ++Function_Count;
}

void Function_Replace(const char* name, BuiltinHandler handler) {
    int32_t index = FindEntry(name);
    if (index >= 0) Function_Table[index].handler = handler;
}

int32_t Function_GetArgCount(int32_t number) {
    // The ranges are tested from the highest base down. FUNCTION_SCRIPT_EXECUTE, 499999, therefore
    // lands in the script range and accepts any number of arguments.
    if (number >= FUNCTION_EXTENSION_BASE) return Script_Host.Extension_GetArgCount(number - FUNCTION_EXTENSION_BASE);
    if (number >= FUNCTION_SCRIPT_BASE) return FUNCTION_ANY_ARGS;
    if (number < 0 || number >= Function_Count) return FUNCTION_UNKNOWN;
    return Function_Table[number].argumentCount;
}

bool Code_Function_Find(const char* name, int32_t* number) {
    *number = -1;
    if (!name || !*name) return false;
    int index = Script_Find(name);
    if (index >= 0) {
        *number = FUNCTION_SCRIPT_BASE + index;
        return true;
    }
    int id = Script_Host.Extension_FindFunction(name);
    if (id >= 0) {
        *number = FUNCTION_EXTENSION_BASE + id;
        return true;
    }
    // Tested before the table, so in bytecode mode this number hides a builtin registered under
    // the same name; in compiled mode the table is searched instead.
    if (!Code_CompiledMode && strcmp(name, "script_execute") == 0) {
        *number = FUNCTION_SCRIPT_EXECUTE;
        return true;
    }
    index = FindEntry(name);
    if (index < 0) return false;
    *number = index;
    return true;
}

void Function_GetEntry(int32_t number, BuiltinFunction** entry, BuiltinHandler* handler, int32_t* argumentCount) {
    if (number < 0 || number >= Function_Count) return;
    BuiltinFunction& found = Function_Table[number];
    // This points into the table itself, so it is valid only until the table grows or is freed.
    if (entry) *entry = &found;
    if (handler) *handler = found.handler;
    if (argumentCount) *argumentCount = found.argumentCount;
}

void Function_Free() {
    MemoryManager::Free(Function_Table);
    Function_Table = nullptr;
    Function_Count = 0;
    Function_Capacity = 0;
}

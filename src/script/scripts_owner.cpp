// The script that holds a named function. Alone in this file so that a
// program may supply its own look-up without taking the rest of the scripts
// code.
#include "script/code.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/vm_buffer.h"

CScript* Script_FindOwner(const char* name) {
    const int index = Script_Find(name);
    if (index < 0) return nullptr;
    const CCode* code = Script_Array[index]->m_code;
    if (!code || !code->m_buffer) return nullptr;
    // Functions declared in a script file share its bytecode block; the file
    // itself is the script whose code starts at offset 0 of that block.
    const uint8_t* block = code->m_buffer->m_data;
    for (int32_t i = Script_Number - 1; i >= 0; --i) {
        const CScript* script = Script_Array[i];
        if (!script || !script->m_code || !script->m_code->m_buffer) continue;
        if (script->m_code->m_buffer->m_data == block && script->m_code->m_startOffset == 0) return Script_Array[i];
    }
    return nullptr;
}

const char* Script_FindOwnerName(const char* name) {
    const CScript* owner = Script_FindOwner(name);
    return owner ? owner->m_name : nullptr;
}

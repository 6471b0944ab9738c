// Scripts: the script record and the process-wide script table, addressed
// by index (function numbers 100000 + index). The data-file loader fills the
// table from the "SCPT" chunk; the interpreter's calls look scripts up here.
#pragma once
#include <cstdint>

#include "script/code.h"

class CCode;

class CScript {
public:
    CScript();
    // Deletes the code object.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    CCode* GetCode() const { return m_code; }

    void* m_storedStream;                    // stream form of the body; null
    CCode* m_code;                           // bytecode mode; owned
    CompiledFunctionEntry* m_compiledEntry;  // compiled-code mode
    intptr_t m_codeIndexOrText;              // CODE index, or an owned source copy
    const char* m_name;                      // inside the game data; not owned
};

// The table: scripts (null for absent ones), owned name copies, the count.
extern CScript** Script_Array;
extern char** Script_Names;
extern int32_t Script_Number;

int32_t Script_Count();
// The script at index, null when out of range or absent.
CScript* Script_Data(int32_t index);
// Grows both arrays to count entries (grow-only; new entries are null) and
// sets the count.
bool Script_Resize(int32_t count);

// What the data-structure builtin families share: their registrars (run by
// DS_RegisterBuiltins in family order), the index test and the ways a
// handler writes its result.
#pragma once
#include <cstdint>

#include "data/ds_tables.h"
#include "data/ds_value.h"
#include "script/value.h"

class CInstance;

// Family registrars, in the order DS_RegisterBuiltins runs them.
void DS_RegisterStackBuiltins();
void DS_RegisterQueueBuiltins();
void DS_RegisterListBuiltins();
void DS_RegisterMapBuiltins();
// The secure map save and load builtins (registered between maps and priorities).
void SecureMap_RegisterBuiltins();
void DS_RegisterPriorityBuiltins();
void DS_RegisterGridBuiltins();

// A non-fatal runtime error with the given text.
void DS_ReportError(const char* text);

// The structure in slot index of the table; for a free slot or an index
// outside the table, reports "Data structure with index does not exist." and
// gives null.
template <typename T>
T* DS_Lookup(const DsTable<T>& table, int64_t index) {
    T* found = table.At(index);
    if (!found) DS_ReportMissing();
    return found;
}

// Result writers: each releases what the result held first.
inline void DS_ResultReal(RValue* result, double d) {
    DS_ReleaseValue(result);
    RValue_SetReal(result, d);
}
inline void DS_ResultUndefined(RValue* result) { DS_ReleaseValue(result); }
// A copy of a stored value as game code sees it: the nested markers (the top
// 8 bits of the kind word) cleared. Null gives undefined.
inline void DS_ResultCopy(RValue* result, const RValue* stored) {
    if (!stored) {
        DS_ResultUndefined(result);
        return;
    }
    RValue_Assign(result, stored);
    result->kind &= KIND_MASK;
}
// A new string of a text made by a writer, which is then freed.
void DS_ResultText(RValue* result, char* text);

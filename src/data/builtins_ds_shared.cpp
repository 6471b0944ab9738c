// The builtins every data structure shares, the registration of all the
// data-structure families, and the handlers' common error and result steps.
#include "data/builtins_ds.h"
#include "data/ds_map.h"
#include "foundation/colour.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"

namespace {

// Steps common to the data-structure families sit here: a global precision setting, a liveness
// query across the six tables, error and text-result helpers for the handlers, and one entry point
// that registers each family in turn.
void F_DsSetPrecision(RValue*, CInstance*, CInstance*, int, RValue* args) { SetDSPrecision(ZVGetReal(args, 0)); }

template <typename T>
bool Live(const DsTable<T>& table, int32_t index) {
    return table.At(index) != nullptr;
}

void F_DsExists(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexHold hold;
    DS_ResultReal(result, 1.0);
    int32_t index = ZVGetInt32(args, 0);
    int32_t kind = ZVGetInt32(args, 1);
    // The kind number chooses the table, because the same index can be live in several: index 0
    // may be both a map and a list. An unknown kind answers 0.
    bool live;
    switch (kind) {
    case 1: live = Live(DS_MapTable(), index); break;
    case 2: live = Live(DS_ListTable(), index); break;
    case 3: live = Live(DS_StackTable(), index); break;
    case 4: live = Live(DS_QueueTable(), index); break;
    case 5: live = Live(DS_GridTable(), index); break;
    case 6: live = Live(DS_PriorityTable(), index); break;
    default: live = false; break;
    }
    if (!live) DS_ResultReal(result, 0.0);
}

}  // namespace

void DS_ReportError(const char* text) { Error_ReportRuntime(text, false); }

// Takes ownership of the text: it is copied into the result and then freed, so it must come from
// MemoryManager. Null gives an empty string.
void DS_ResultText(RValue* result, char* text) {
    ZVCreateString(result, text ? text : "");
    MemoryManager::Free(text);
}

void DS_RegisterBuiltins() {
    Function_Add("ds_set_precision", F_DsSetPrecision, 1);
    Function_Add("ds_exists", F_DsExists, 2);
    DS_RegisterStackBuiltins();
    DS_RegisterQueueBuiltins();
    DS_RegisterListBuiltins();
    DS_RegisterMapBuiltins();
    SecureMap_RegisterBuiltins();
    DS_RegisterPriorityBuiltins();
    DS_RegisterGridBuiltins();
}

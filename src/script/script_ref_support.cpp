// What function objects need of a script record, for code outside the
// script runtime that sees scripts only through pointers.
#include "script/script_object.h"
#include "script/script_table.h"

CCode* Script_CodeOf(const CScript* script) { return script ? script->GetCode() : nullptr; }
const char* Script_NameOf(const CScript* script) { return script && script->m_name ? script->m_name : ""; }

/*
 * Connects a compiled module to the runner and supplies the arithmetic and call-stack helpers for
 * compiled code. CompiledCode_Fill copies the module's counts and list pointers into the record.
 * The two binding functions then read that record through CompiledCodeTable and write variable ids
 * and function indexes into the module's own reference objects. The arithmetic works in place on
 * an RValue, and the forms with a separate result run the same code on a temporary.
 */
#include "core/compiled_code.h"

#include <cstring>

#include "core/code_linking.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"

const CompiledModule* CompiledCode_Module = nullptr;

namespace {

// Null when there is no record, and the list itself may also be null; the loops over it test for
// both.
CompiledVariableRef** Variables() {
    return CompiledCodeTable ? reinterpret_cast<CompiledVariableRef**>(CompiledCodeTable->variableList) : nullptr;
}
CompiledBuiltinRef** Builtins() {
    return CompiledCodeTable ? reinterpret_cast<CompiledBuiltinRef**>(CompiledCodeTable->builtinList) : nullptr;
}

// Entries of a null-terminated list, counted once: the counts of the record
// must not lead past its end.
template <class T>
int32_t ListLength(T* const* list) {
    int32_t n = 0;
    while (list && list[n]) ++n;
    return n;
}

// The joined text is built in its own buffer before value is overwritten, so value and other may
// be the same RValue. A missing string object or text counts as empty.
void ConcatenateInto(RValue* value, const RValue* other) {
    const char* left = value->str && value->str->text ? value->str->text : "";
    const char* right = other->str && other->str->text ? other->str->text : "";
    char* joined = ZVStrConcat(left, right);
    ZVCreateString(value, joined ? joined : "");
    ZVFree(joined);
}

// int32 and int64 "+=" and "-=": a real other makes the value a real.
void IntegerStep(RValue* value, const RValue* other, int sign) {
    const uint32_t kind = RValue_Kind(value);
    if (RValue_Kind(other) == VALUE_REAL) {
        const double base = kind == VALUE_INT32 ? static_cast<double>(value->i32) : static_cast<double>(value->i64);
        // With value 5 and other 1.5, "-=" leaves the real 3.5: the kind changes along with the
        // number.
        RValue_SetReal(value, base + sign * other->real);
        return;
    }
    if (kind == VALUE_INT32) {
        // The sum is formed in 64 bits and cut back to 32, so it wraps instead of overflowing:
        // 2147483647 + 1 becomes -2147483648. The result stays an int32 even when other is an
        // int64.
        const int64_t sum = static_cast<int64_t>(value->i32) + sign * static_cast<int64_t>(RValue_AsInt32(other));
        value->i32 = static_cast<int32_t>(static_cast<uint32_t>(sum));
    } else {
        const uint64_t step = static_cast<uint64_t>(RValue_AsInt64(other));
        // Unsigned arithmetic makes the 64-bit case wrap too, where signed overflow would be
        // undefined.
        value->i64 = static_cast<int64_t>(sign > 0 ? static_cast<uint64_t>(value->i64) + step
                                                   : static_cast<uint64_t>(value->i64) - step);
    }
}

double AsRealOperand(const RValue* other) {
    return RValue_Kind(other) == VALUE_REAL ? other->real : RValue_AsReal(other);
}

}  // namespace

// ------------------------------------------------------------- the record

void CompiledCode_Fill(CompiledCodeTableRecord* table) {
    if (!table) return;
    // Cleared before the module is looked at, so without a module the record holds zero counts and
    // null lists, which the binding functions treat as nothing to bind.
    memset(table, 0, sizeof *table);
    const CompiledModule* module = CompiledCode_Module;
    if (!module) return;
    // Both counts get the same sum because one list serves both tables: with counters 3 and 4,
    // references 0 to 6 name instance slots and globals alike.
    const int32_t counted = module->variableCounters[0] + module->variableCounters[1];
    table->gameData = nullptr;
    table->gameDataSize = 0;
    table->globalVariableCount = counted;
    table->instanceVariableCount = counted;
    table->functionCount = module->functionCount;
    table->variableList = reinterpret_cast<void**>(const_cast<CompiledVariableRef**>(module->variables));
    table->builtinList = reinterpret_cast<void**>(const_cast<CompiledBuiltinRef**>(module->builtins));
    table->functionList = module->functions;
    table->callStackHead = reinterpret_cast<void**>(module->callStackHead);
}

void CompiledCode_BindVariableSlots() {
    if (!CompiledCodeTable) return;
    CompiledVariableRef** variables = Variables();
    // The current counts are the fallback: a count of 0 in the record leaves them unchanged.
    int32_t globals = Variable_GlobalCount;
    int32_t instances = Variable_InstanceCount;
    // On a reload the global object keeps its slots, so its count stays.
    if (!Global_Object && CompiledCodeTable->globalVariableCount > 0) globals = CompiledCodeTable->globalVariableCount;
    if (CompiledCodeTable->instanceVariableCount > 0) instances = CompiledCodeTable->instanceVariableCount;
    Variable_InitTables(globals, instances);

    // The module's own variables open the list: instance slot i and global i
    // are named by reference i. A module that counts none names none.
    const int32_t listed = ListLength(variables);
    // Bounded by the count and by the list, so a count of 10 with 4 listed references stops after
    // 4.
    for (int32_t i = 0; i < CompiledCodeTable->instanceVariableCount && i < listed; ++i) {
        Variable_SetName(variables[i]->name, VARIABLE_KIND_INSTANCE, i);
    }
    for (int32_t i = 0; i < CompiledCodeTable->globalVariableCount && i < listed; ++i) {
        char* copy = ZVStrDup(variables[i]->name);
        // The name table takes over the copy when it finds a slot for it. A negative result means
        // it did not, and the copy is freed here.
        if (copy && Variable_GlobalNames.AddToFreeSlot(copy) < 0) ZVFree(copy);
    }
    for (int32_t i = 0; i < listed; ++i) {
        // Only references still marked -1 are looked up among the built-in variables; an id
        // already set is kept.
        if (variables[i]->id == -1) variables[i]->id = Variable_BuiltIn_Find(variables[i]->name);
    }
}

bool CompiledCode_BindReferences() {
    if (!CompiledCodeTable) return true;
    CompiledVariableRef** variables = Variables();
    for (int32_t i = 0; variables && variables[i]; ++i) {
        // Runs to the null terminator and ignores the counts, so every listed reference gets an
        // id, replacing the one it had.
        variables[i]->id = Variable_Global_FindOrAdd(variables[i]->name);
    }
    CompiledBuiltinRef** builtins = Builtins();
    for (int32_t i = 0; builtins && builtins[i]; ++i) {
        int32_t index = -1;
        if (!Code_Function_Find(builtins[i]->name, &index)) {
            // Refused here rather than called through index -1 later.
            builtins[i]->index = -1;
            CodeLink_FunctionNotFound(builtins[i]->name);
            // Reached only when the fatal error returns instead of exiting. References after this
            // one keep their old index, so the caller must not run the module.
            return false;
        }
        builtins[i]->index = index;
    }
    return true;
}

// -------------------------------------------------------------- functions

CompiledFrame::CompiledFrame(const char* name, int32_t line) {
    // The chosen head is remembered, so the destructor unlinks from the same list even if
    // CompiledCodeTable changes in between. The frame lives inside this object, so frames must be
    // destroyed in the reverse order of their creation.
    m_head = CompiledCodeTable && CompiledCodeTable->callStackHead
                 ? reinterpret_cast<CallStackFrame**>(CompiledCodeTable->callStackHead)
                 : &CallStack_Head;
    m_frame.previous = *m_head;
    m_frame.name = name;
    m_frame.line = line;
    *m_head = &m_frame;
}

CompiledFrame::~CompiledFrame() { *m_head = m_frame.previous; }

// The kind of value, the left side, selects the operation. Adding a non-string to a string is an
// error and leaves value as it was; nothing is converted to text.
void RValue_AddInPlace(RValue* value, const RValue* other) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: value->real += AsRealOperand(other); return;
    case VALUE_STRING:
        if (RValue_Kind(other) != VALUE_STRING) {
            ZVError("unable to add a number to string");
            return;
        }
        ConcatenateInto(value, other);
        return;
    case VALUE_INT32:
    case VALUE_INT64: IntegerStep(value, other, 1); return;
    default: RValue_TypeError("+=", value, other); return;
    }
}

void RValue_SubInPlace(RValue* value, const RValue* other) {
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: value->real -= AsRealOperand(other); return;
    case VALUE_STRING: {
        // Both operands are converted while the string still exists. It is then released before
        // the real replaces it, since RValue_SetReal is given no chance to see the old text
        // afterwards.
        const double difference = RValue_AsReal(value) - RValue_AsReal(other);
        RValue_Free(value);
        RValue_SetReal(value, difference);
        return;
    }
    case VALUE_INT32:
    case VALUE_INT64: IntegerStep(value, other, -1); return;
    default: RValue_TypeError("-=", value, other); return;
    }
}

void RValue_Add(RValue* result, const RValue* value, const RValue* other) {
    // Working on a temporary leaves value untouched and lets result be the same RValue as value or
    // other, because result is written only after both were read.
    RValue temporary;
    RValue_SetUndefined(&temporary);
    RValue_Copy(&temporary, value);
    RValue_AddInPlace(&temporary, other);
    RValue_Assign(result, &temporary);
    RValue_Free(&temporary);
}

void RValue_SubInt(RValue* result, const RValue* value, int32_t n) {
    RValue temporary;
    RValue_SetUndefined(&temporary);
    RValue_Copy(&temporary, value);
    RValue step;
    // The step is a real, so an integer value comes out as a real: int32 5 minus 2 gives 3.0. A
    // real owns no memory, so step needs no release.
    RValue_SetReal(&step, n);
    RValue_SubInPlace(&temporary, &step);
    RValue_Assign(result, &temporary);
    RValue_Free(&temporary);
}

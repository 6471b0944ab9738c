// Watch expressions and breakpoint conditions: bytecode the debugger
// compiled, patched with this game's variable ids, function indices and
// string constants, checked like loaded code and run in a private frame on
// the running frame's self, other and locals.
#include <cstring>

#include "runtime/runtime.h"
#include "script/code.h"
#include "script/debug.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/variable_names.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

// Borrowed, not owned: Debug_EvaluateCode points it at the string table of the code it runs and
// puts the former pointer back afterwards, so a nested evaluation hands the outer one its table
// again.
const std::vector<std::string>* VM_EvaluationStrings = nullptr;

namespace {

// A bounded reader: every read checks the bytes left first.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    bool U32(uint32_t* v) {
        if (end - at < 4) return false;
        memcpy(v, at, 4);
        at += 4;
        return true;
    }
    // A count of items of at least minBytes each that the bytes left can hold.
    bool Count(uint32_t* n, uint32_t minBytes) {
        // The product is taken in 64 bits: a count of 0x20000000 with minBytes 8 gives 0x100000000
        // and is refused, where 32 bits would wrap to 0 and let it through.
        return U32(n) && static_cast<uint64_t>(*n) * minBytes <= static_cast<uint64_t>(end - at);
    }
    bool String(std::string* out) {
        uint32_t length;
        if (!U32(&length) || length > static_cast<uint64_t>(end - at)) return false;
        // The sender includes the NUL; a text stops at its first NUL.
        const char* text = reinterpret_cast<const char*>(at);
        out->assign(text, strnlen(text, length));
        // Steps over the full stated length, not just up to the NUL, so the next field is read
        // from its proper start.
        at += length;
        return true;
    }
};

// Neither helper checks bounds; the caller must have tested the offset. memcpy keeps an unaligned
// offset legal.
void PutWord(std::vector<uint8_t>* code, uint32_t offset, uint32_t word) { memcpy(code->data() + offset, &word, 4); }
uint32_t GetWord(const std::vector<uint8_t>& code, uint32_t offset) {
    uint32_t word;
    memcpy(&word, code.data() + offset, 4);
    return word;
}

// A fix-up names the word at offset + 4, which must lie inside the code.
bool OperandFits(const std::vector<uint8_t>& code, uint32_t offset) {
    // Widened before adding, since 0xFFFFFFFC + 8 would wrap to 4. In 16 bytes of code, offset 8
    // fits (16 <= 16) and 12 does not (20).
    return static_cast<uint64_t>(offset) + 8 <= code.size();
}

// Evaluations now on the stack. Code run by one can reach a break instruction whose condition
// starts another; the limit in Debug_EvaluateCode lets five nest and fails the sixth.
int32_t g_evaluating = 0;

}  // namespace

// Fields are read strictly in the order sent: name, code, variable groups, function groups,
// strings, string pushes. *at moves only when the whole item was read; after false, out may be
// partly filled.
bool Debug_ReadCode(const uint8_t** at, const uint8_t* end, DebugCode* out) {
    Cursor c{*at, end};
    std::string name;
    uint32_t length;
    if (!c.String(&name) || !c.U32(&length) || length > static_cast<uint64_t>(c.end - c.at)) return false;
    out->bytes.assign(c.at, c.at + length);
    c.at += length;
    out->strings.clear();
    out->valid = true;

    uint32_t groups;
    // Eight bytes is the smallest group: a name length and a reference count.
    if (!c.Count(&groups, 8)) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        std::string variable;
        uint32_t refs;
        if (!c.String(&variable) || !c.Count(&refs, 8)) return false;
        for (uint32_t r = 0; r < refs; ++r) {
            uint32_t scope, offset;
            if (!c.U32(&scope) || !c.U32(&offset)) return false;
            if (!OperandFits(out->bytes, offset)) {
                out->valid = false;
                // Goes on reading after a bad offset, so the cursor still ends at the item's true
                // end and a following item can be read.
                continue;
            }
            const int32_t id = Variable_Find(variable.c_str(), static_cast<int32_t>(scope));
            const uint32_t old = GetWord(out->bytes, offset + 4);
            // Only the low 28 bits take the id; the top four stay as compiled. An operand of
            // 0xA0000000 with id 5 becomes 0xA0000005.
            PutWord(&out->bytes, offset + 4, (old & 0xF0000000u) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu));
        }
    }
    uint32_t functions;
    if (!c.Count(&functions, 8)) return false;
    for (uint32_t f = 0; f < functions; ++f) {
        std::string function;
        uint32_t refs;
        if (!c.String(&function) || !c.Count(&refs, 4)) return false;
        int32_t index = -1;
        // A name that is not found leaves -1, whatever the look-up stored, and is patched in as
        // 0xFFFFFFFF.
        if (!Code_Function_Find(function.c_str(), &index)) index = -1;
        for (uint32_t r = 0; r < refs; ++r) {
            uint32_t offset;
            if (!c.U32(&offset)) return false;
            if (!OperandFits(out->bytes, offset)) {
                out->valid = false;
                continue;
            }
            PutWord(&out->bytes, offset + 4, static_cast<uint32_t>(index));
        }
    }
    uint32_t strings;
    if (!c.Count(&strings, 4)) return false;
    for (uint32_t s = 0; s < strings; ++s) {
        std::string text;
        if (!c.String(&text)) return false;
        out->strings.push_back(text);
    }
    uint32_t refs;
    if (!c.Count(&refs, 4)) return false;
    for (uint32_t r = 0; r < refs; ++r) {
        uint32_t offset;
        // The push word sits before the operand that names the entry.
        if (!c.U32(&offset)) return false;
        // Here the offset names the operand itself, not the word before it. The lowest valid one
        // is 4, whose push word is at 0; anything smaller would wrap in the subtraction below.
        if (offset < 4 || static_cast<uint64_t>(offset) + 4 > out->bytes.size()) {
            out->valid = false;
            continue;
        }
        PutWord(&out->bytes, offset - 4, 0xC0070000u);
    }
    *at = c.at;
    return true;
}

bool Debug_EvaluateCode(const DebugCode& prepared, RValue* result) {
    RValue_SetUnset(result);
    bool failed = !prepared.valid || prepared.bytes.empty() || (prepared.bytes.size() & 3) != 0 || g_evaluating > 4;
    if (!failed) {
        // The code runs from a copy the check may decode in place.
        std::vector<uint8_t> bytes(prepared.bytes);
        // Declared after bytes, so it is destroyed first and its buffer's pointer into them does
        // not outlive them.
        CCode code;
        code.m_kind = 1;
        code.m_name = "watch";
        code.m_notListed = 1;
        code.m_source = nullptr;
        code.m_buffer = new VMBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        char reason[160];
        if (!Code_Predecode(&code, reason, sizeof reason)) {
            failed = true;
        } else {
            VMExec* running = VM_CurrentExec;
            CInstance* self = running ? running->self : Script_Host.Debug_StandInInstance();
            CInstance* other = running ? running->other : Script_Host.Debug_StandInInstance();
            ZVObjectBase* locals = running ? running->locals : nullptr;
            const bool silentBefore = Error_Silent;
            const bool dialogsBefore = Error_DialogsEnabled;
            const bool occurredBefore = Error_Occurred;
            const int32_t stepMode = VM_DebugStep.mode;
            const std::vector<std::string>* stringsBefore = VM_EvaluationStrings;
            Error_Silent = true;
            Error_DialogsEnabled = false;
            // Cleared so that the flag read after the run tells of this evaluation alone; the
            // game's own error state is put back afterwards.
            Error_Occurred = false;
            // None of the step modes (0 to 2), so a pending step request does not act inside the
            // watch code.
            VM_DebugStep.mode = -1;
            VM_EvaluationStrings = &prepared.strings;
            ++g_evaluating;
            VM_Execute(&code, self, other, result, locals, 0, nullptr, nullptr);
            --g_evaluating;
            VM_EvaluationStrings = stringsBefore;
            VM_DebugStep.mode = stepMode;
            failed = Error_Occurred;
            Error_Occurred = occurredBefore;
            Error_Silent = silentBefore;
            Error_DialogsEnabled = dialogsBefore;
            VM_CurrentExec = running;
        }
        // The name is a string literal, so it is detached before the code object is destroyed.
        code.m_name = nullptr;
    }
    if (failed) {
        // A run that failed midway may already have stored a value that holds a reference.
        if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
        RValue_InitString(result, "Unable to evaluate");
        result->flags = 0;
        result->kind = VALUE_STRING;
        return false;
    }
    return true;
}

bool Debug_ConditionHolds(const uint8_t* condition, int32_t length) {
    // No condition means an unconditional stop; one that cannot be read below counts as holding
    // too.
    if (!condition || length <= 0) return true;
    DebugCode code;
    const uint8_t* at = condition;
    RValue result;
    if (!Debug_ReadCode(&at, condition + length, &code)) return true;
    const bool ok = Debug_EvaluateCode(code, &result);
    double value = 0;
    memcpy(&value, &result, 8);
    if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
    // A condition that cannot be evaluated stops the game, so the fault shows.
    return !ok || value > 0.5;
}

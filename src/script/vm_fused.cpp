// Fused handlers: one dispatch for a short run of instructions that game
// code emits over and over (compare a local or an argument with a constant
// and branch; local = local op constant; push the result of two operands).
//
// Pre-decoding puts a fused handler at the first instruction of such a run;
// the other instructions keep their own handlers. A fused handler takes its
// fast path only when every instruction of the run would take its own fast
// path (operands that hold reals or bools, a plain local slot to store
// into). Otherwise it runs only the first instruction, through the handler
// that instruction has when nothing is fused, and the loop goes on one
// instruction at a time. Either way the program sees the same values,
// errors and messages; only the number of dispatches changes.
#include <cstring>

#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/script_object.h"
#include "script/vm.h"
#include "script/vm_buffer.h"
#include "script/vm_internal.h"

using namespace vmi;

namespace {

constexpr int32_t kIdBase = 100000;

// Where a run's operands come from.
enum Src : int { SRC_LOCAL, SRC_REAL, SRC_ARG };
enum ArOp : int { AR_ADD, AR_SUB, AR_MUL, AR_DIV };

// Bytes of the instruction that pushes each kind of operand.
template <Src S>
constexpr int32_t kSrcBytes = S == SRC_REAL ? 12 : 8;

// The operand pushed by the instruction at `at` as a real, when the push and
// its consumer would both take their real fast paths.
template <Src S>
inline bool ReadSrc(const uint8_t* at, const VMExec* exec, double* out) {
    if constexpr (S == SRC_REAL) {
        *out = Load<double>(at + 4);
        return true;
    } else {
        const RValue* v;
        if constexpr (S == SRC_LOCAL) {
            const int32_t slot = static_cast<int32_t>(Load<uint32_t>(at + 4) & 0x0fffffff) - kIdBase;
            const ZVObjectBase* locals = exec->locals;
            if (!locals || !locals->m_slots || slot < 0 || slot >= locals->m_slotCount) return false;
            v = &locals->m_slots[slot];
        } else {
            const int32_t number = static_cast<int32_t>(Load<uint32_t>(at + 4) & 0xff);
            if (number >= VM_ArgCount || !VM_Args) return false;
            v = &VM_Args[number];
        }
        if (v->kind != VALUE_REAL && v->kind != VALUE_BOOL) return false;
        *out = v->real;
        return true;
    }
}

// The handler the first instruction has when nothing is fused.
template <Src S>
inline uint8_t* RunFirst(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if constexpr (S == SRC_LOCAL) {
        return DoPushLocal(word, sp, operand, exec);
    } else {
        return DoPush(word, sp, operand, exec);
    }
}

// What a variable push of an argument leaves behind besides its value.
template <Src A, Src B>
inline void ArgumentPushState() {
    if constexpr (A == SRC_ARG || B == SRC_ARG) {
        Variable_NoInstance = false;
        ArrayIndexError.raised = false;
    }
}

// Continues after the run: at offset `next` within the current code.
inline uint8_t* Continue(VMExec* exec, int32_t next, uint8_t* sp) {
    exec->pc = next;
    exec->index = exec->indexMap[next / 4];
    return sp;
}

// push A; push B; set.B.A (a real comparison kind); bt or bf.
template <Src A, Src B, bool JumpIfTrue>
uint8_t* FusedCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    double l, r;
    if (!ReadSrc<A>(at, exec, &l) || !ReadSrc<B>(at + kSrcBytes<A>, exec, &r))
        return RunFirst<A>(word, sp, operand, exec);
    ArgumentPushState<A, B>();
    constexpr int32_t kSet = kSrcBytes<A> + kSrcBytes<B>;
    const uint32_t kind = (Load<uint32_t>(at + kSet) >> 8) & 0xf;
    const int32_t start = static_cast<int32_t>(at - exec->code);
    if (RealTest(kind, RealDifference(l, r)) == JumpIfTrue) {
        const int32_t branchPc = start + kSet + 4;
        return Continue(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(at + kSet + 4), branchPc)), sp);
    }
    return Continue(exec, start + kSet + 8, sp);
}

template <ArOp O>
inline double Compute(double l, double r) {
    if constexpr (O == AR_ADD) return l + r;
    if constexpr (O == AR_SUB) return l - r;
    if constexpr (O == AR_MUL) return l * r;
    return l / r;
}

// push A; push B; op.B.A; and, with Store, pop.v.v into a local (no index,
// scope in the word).
template <Src A, Src B, ArOp O, bool kStore>
uint8_t* FusedArith(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    double l, r;
    if (!ReadSrc<A>(at, exec, &l) || !ReadSrc<B>(at + kSrcBytes<A>, exec, &r))
        return RunFirst<A>(word, sp, operand, exec);
    constexpr int32_t kOp = kSrcBytes<A> + kSrcBytes<B>;
    constexpr bool kVariable = A != SRC_REAL || B != SRC_REAL;
    const int32_t start = static_cast<int32_t>(at - exec->code);
    if constexpr (kStore) {
        static_assert(kVariable, "a stored result is a variable");
        const int32_t slot = static_cast<int32_t>(Load<uint32_t>(at + kOp + 8) & 0x0fffffff) - kIdBase;
        ZVObjectBase* locals = exec->locals;
        if (!locals || !locals->m_slots || slot < 0 || slot >= locals->m_slotCount ||
            !IsPlainKind(locals->m_slots[slot].kind))
            return RunFirst<A>(word, sp, operand, exec);
        ArgumentPushState<A, B>();
        RValue_SetReal(&locals->m_slots[slot], Compute<O>(l, r));
        // A loop's counter update is followed by its jump back: the jump is
        // taken here instead of by one more dispatch (it cannot fail, and
        // its target was checked when the code was decoded).
        const int32_t next = start + kOp + 12;
        if (next < exec->size) {
            const uint32_t following = Load<uint32_t>(exec->code + next);
            if ((following >> 24) == 0xb6)
                return Continue(exec, static_cast<int32_t>(VM_BranchTarget(following, next)), sp);
        }
        return Continue(exec, next, sp);
    } else {
        ArgumentPushState<A, B>();
        const double value = Compute<O>(l, r);
        if constexpr (kVariable) {
            RValue result;
            RValue_SetReal(&result, value);
            sp = PushValue(sp, result);
        } else {
            sp -= 8;
            Store<double>(sp, value);
        }
        return Continue(exec, start + kOp + 4, sp);
    }
}

// ------------------------------------------------------------------ selection

inline uint32_t WordAt(const uint8_t* p) { return Load<uint32_t>(p); }

// The kind of operand push at pc, or -1.
int SrcAt(const VMBuffer* buffer, int32_t pc) {
    const uint32_t word = WordAt(buffer->m_data + pc);
    const uint32_t opcode = word >> 24;
    const uint32_t type = VM_FirstType(word);
    if (opcode == 0xc1 && type == VMT_VAR) return SRC_LOCAL;
    if (opcode == 0xc0 && type == VMT_DOUBLE) return SRC_REAL;
    if (opcode == 0xc0 && type == VMT_VAR && (word & 0xffff) == 0xfff3) {
        // An argument of the running script: no index, scope in the word,
        // no scopes to climb.
        const uint32_t reference = WordAt(buffer->m_data + pc + 4);
        if ((reference & 0xe0000000u) == 0xa0000000u && ((reference & 0x0fffffffu) >> 8 & 0xff) == 0) return SRC_ARG;
    }
    return -1;
}

inline uint32_t SrcType(int src) { return src == SRC_REAL ? VMT_DOUBLE : VMT_VAR; }

// Tables of the instantiations, indexed by the operand kinds.
template <bool J>
constexpr VMHandler kCompare[3][3] = {
    {FusedCompareBranch<SRC_LOCAL, SRC_LOCAL, J>, FusedCompareBranch<SRC_LOCAL, SRC_REAL, J>,
     FusedCompareBranch<SRC_LOCAL, SRC_ARG, J>},
    {FusedCompareBranch<SRC_REAL, SRC_LOCAL, J>, FusedCompareBranch<SRC_REAL, SRC_REAL, J>,
     FusedCompareBranch<SRC_REAL, SRC_ARG, J>},
    {FusedCompareBranch<SRC_ARG, SRC_LOCAL, J>, FusedCompareBranch<SRC_ARG, SRC_REAL, J>,
     FusedCompareBranch<SRC_ARG, SRC_ARG, J>},
};

template <ArOp O>
constexpr VMHandler kArith[3][3] = {
    {FusedArith<SRC_LOCAL, SRC_LOCAL, O, false>, FusedArith<SRC_LOCAL, SRC_REAL, O, false>,
     FusedArith<SRC_LOCAL, SRC_ARG, O, false>},
    {FusedArith<SRC_REAL, SRC_LOCAL, O, false>, FusedArith<SRC_REAL, SRC_REAL, O, false>,
     FusedArith<SRC_REAL, SRC_ARG, O, false>},
    {FusedArith<SRC_ARG, SRC_LOCAL, O, false>, FusedArith<SRC_ARG, SRC_REAL, O, false>,
     FusedArith<SRC_ARG, SRC_ARG, O, false>},
};

// Stores need a variable result: the pair of two constants has no entry.
template <ArOp O>
constexpr VMHandler kArithStore[3][3] = {
    {FusedArith<SRC_LOCAL, SRC_LOCAL, O, true>, FusedArith<SRC_LOCAL, SRC_REAL, O, true>,
     FusedArith<SRC_LOCAL, SRC_ARG, O, true>},
    {FusedArith<SRC_REAL, SRC_LOCAL, O, true>, nullptr, FusedArith<SRC_REAL, SRC_ARG, O, true>},
    {FusedArith<SRC_ARG, SRC_LOCAL, O, true>, FusedArith<SRC_ARG, SRC_REAL, O, true>,
     FusedArith<SRC_ARG, SRC_ARG, O, true>},
};

VMHandler ArithTable(uint32_t slot, int a, int b, bool store) {
    switch (slot) {
        case 12: return store ? kArithStore<AR_ADD>[a][b] : kArith<AR_ADD>[a][b];
        case 13: return store ? kArithStore<AR_SUB>[a][b] : kArith<AR_SUB>[a][b];
        case 8: return store ? kArithStore<AR_MUL>[a][b] : kArith<AR_MUL>[a][b];
        case 9: return store ? kArithStore<AR_DIV>[a][b] : kArith<AR_DIV>[a][b];
        default: return nullptr;
    }
}

}  // namespace

VMHandler VM_FusedHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget) {
    const int32_t count = buffer->m_instructionCount;
    const int32_t* offsets = buffer->m_offsets;
    if (index + 2 >= count) return nullptr;
    // No instruction after the first may be entered from elsewhere.
    auto inside = [&](int32_t k) { return index + k < count && !isTarget[offsets[index + k] / 4]; };
    const int a = SrcAt(buffer, offsets[index]);
    if (a < 0 || !inside(1) || !inside(2)) return nullptr;
    const int b = SrcAt(buffer, offsets[index + 1]);
    if (b < 0) return nullptr;
    const uint32_t op = WordAt(buffer->m_data + offsets[index + 2]);
    const uint32_t opSlot = VM_Slot(op);
    // The operator must read the items as they were pushed: B on top.
    if (VM_FirstType(op) != SrcType(b) || VM_SecondType(op) != SrcType(a) || (op >> 24) != opSlot) return nullptr;
    if (opSlot == 21) {  // set
        if (((op >> 8) & 0xf) >= 7 || !inside(3)) return nullptr;
        const uint32_t branch = WordAt(buffer->m_data + offsets[index + 3]) >> 24;
        if (branch == 0xb7) return kCompare<true>[a][b];
        if (branch == 0xb8) return kCompare<false>[a][b];
        return nullptr;
    }
    if (op & 0xf00) return nullptr;  // only the standard mode has the real fast path
    if (inside(3)) {
        const int32_t popPc = offsets[index + 3];
        const uint32_t pop = WordAt(buffer->m_data + popPc);
        // The reference is read only once the word says it is there: the
        // last instruction of the code may have no operand after it.
        if (VM_HasOperand(pop) && (pop >> 24) == 0x45 && (pop & 0xffffff) == 0x55fff9 &&
            (WordAt(buffer->m_data + popPc + 4) & 0xa0000000u) == 0xa0000000u) {
            if (VMHandler store = ArithTable(opSlot, a, b, true)) return store;
        }
    }
    return ArithTable(opSlot, a, b, false);
}

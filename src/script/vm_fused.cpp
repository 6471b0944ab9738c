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
inline bool ReadSrc(const uint8_t* at, const VMExec* exec, double* out, RValue** localOut = nullptr) {
    if constexpr (S == SRC_REAL) {
        *out = Load<double>(at + 4);
        return true;
    } else {
        const RValue* v;
        if constexpr (S == SRC_LOCAL) {
            const int32_t slot = static_cast<int32_t>(Load<uint32_t>(at + 4) & 0x0fffffff) - kIdBase;
            const ZVObjectBase* locals = exec->locals;
            // One unsigned comparison also refuses a negative slot.
            if (!locals || !locals->m_slots ||
                static_cast<uint32_t>(slot) >= static_cast<uint32_t>(locals->m_slotCount))
                return false;
            v = &locals->m_slots[slot];
            if (localOut) *localOut = &locals->m_slots[slot];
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

// push.v of an argument of the running script (no index, scope in the word,
// no scopes to climb) whose value is plain and set: the copy is its 16
// bytes. Anything else goes through push itself.
uint8_t* FusedPushArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const int32_t number = static_cast<int32_t>(Load<uint32_t>(operand) & 0xff);
    if (number < VM_ArgCount && VM_Args) {
        const RValue* v = &VM_Args[number];
        if (IsPlainKind(v->kind) && v->kind != VALUE_UNSET) {
            Variable_NoInstance = false;
            ArrayIndexError.raised = false;
            sp -= 16;
            memcpy(sp, v, 16);
            return sp;
        }
    }
    return DoPush(word, sp, operand, exec);
}

// The handler the first instruction has when nothing is fused.
template <Src S>
inline uint8_t* RunFirst(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if constexpr (S == SRC_LOCAL) {
        return DoPushLocal(word, sp, operand, exec);
    } else if constexpr (S == SRC_ARG) {
        return FusedPushArgument(word, sp, operand, exec);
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
    exec->index = exec->indexMap[static_cast<uint32_t>(next) >> 2];
    return sp;
}

// Fused runs hand over to the next instruction's handler themselves instead
// of returning to the dispatch loop: each run then has its own indirect jump
// (which predicts far better than the loop's single one) and the loop's
// bookkeeping is skipped. Only a fast path that cannot raise, throw or end
// the code does so, and it sets what the loop would have set first, so the
// handler runs exactly as if the loop had dispatched it; the loop's checks
// still follow the last handler of the chain. The compiler turns the call
// into a jump; where it does not (unoptimised builds), the budget bounds
// how deep the native stack gets before the loop takes over again.
constexpr int32_t kChainBudget = 64;
int32_t g_chainLeft = kChainBudget;

// A run that leaves the stack no deeper than it found it need not test the
// guard: the loop (or the chain) tested it before the run began.
template <bool kGrew = true>
__attribute__((always_inline)) inline uint8_t* Chain(VMExec* exec, int32_t next, uint8_t* sp) {
    if (__builtin_expect(next >= exec->size || (kGrew && sp < exec->stackGuard) || --g_chainLeft <= 0, 0)) {
        if (g_chainLeft <= 0) g_chainLeft = kChainBudget;
        return Continue(exec, next, sp);
    }
    const int32_t index = exec->indexMap[static_cast<uint32_t>(next) >> 2];
    exec->currentInstruction = next;
    exec->pc = exec->offsets[index + 1];
    exec->index = index + 1;
    const uint8_t* at = exec->code + next;
    return exec->handlers[index](Load<uint32_t>(at), sp, at + 4, exec);
}

// RealTest for a comparison kind fixed when the run was chosen.
template <uint32_t K>
__attribute__((always_inline)) inline bool RealTestOf(double d) {
    static_assert(K >= 1 && K <= 6, "a real comparison kind");
    const double e = MathEpsilon;
    if constexpr (K == 1) return d < -e;
    if constexpr (K == 2) return d <= e;
    if constexpr (K == 3) return -e <= d && d <= e;
    if constexpr (K == 4) return d < -e || d > e;
    if constexpr (K == 5) return d >= -e;
    return d > e;
}

// push A; push B; set.B.A of comparison kind K; bt or bf.
template <Src A, Src B, bool JumpIfTrue, uint32_t K>
uint8_t* FusedCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    double l, r;
    if (!ReadSrc<A>(at, exec, &l) || !ReadSrc<B>(at + kSrcBytes<A>, exec, &r))
        return RunFirst<A>(word, sp, operand, exec);
    ArgumentPushState<A, B>();
    constexpr int32_t kSet = kSrcBytes<A> + kSrcBytes<B>;
    const int32_t start = static_cast<int32_t>(at - exec->code);
    if (RealTestOf<K>(RealDifference(l, r)) == JumpIfTrue) {
        const int32_t branchPc = start + kSet + 4;
        return Chain<false>(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(at + kSet + 4), branchPc)), sp);
    }
    return Chain<false>(exec, start + kSet + 8, sp);
}

template <ArOp O>
inline double Compute(double l, double r) {
    if constexpr (O == AR_ADD) return l + r;
    if constexpr (O == AR_SUB) return l - r;
    if constexpr (O == AR_MUL) return l * r;
    return l / r;
}

// The local slot a fused store writes, when it may take the store's fast
// path (a plain value there), or null. kIntoA: the store goes to the local
// that A read (known when the run was chosen), which holds a real or a bool.
template <bool kIntoA>
__attribute__((always_inline)) inline RValue* StoreTarget(const uint8_t* reference, VMExec* exec, RValue* aSlot) {
    if constexpr (kIntoA) {
        return aSlot;
    } else {
        const int32_t slot = static_cast<int32_t>(Load<uint32_t>(reference) & 0x0fffffff) - kIdBase;
        ZVObjectBase* locals = exec->locals;
        if (!locals || !locals->m_slots || static_cast<uint32_t>(slot) >= static_cast<uint32_t>(locals->m_slotCount) ||
            !IsPlainKind(locals->m_slots[slot].kind))
            return nullptr;
        return &locals->m_slots[slot];
    }
}

// push A; push B; op.B.A; and, with Store, pop.v.v into a local (no index,
// scope in the word). kJumpAfter: a store that a b follows; kIntoA: a store
// into the local A reads (both known when the run was chosen).
template <Src A, Src B, ArOp O, bool kStore, bool kJumpAfter = false, bool kIntoA = false>
uint8_t* FusedArith(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    static_assert(!kIntoA || (kStore && A == SRC_LOCAL), "a store into A's local");
    const uint8_t* at = operand - 4;
    double l, r;
    RValue* aSlot = nullptr;
    if (!ReadSrc<A>(at, exec, &l, &aSlot) || !ReadSrc<B>(at + kSrcBytes<A>, exec, &r))
        return RunFirst<A>(word, sp, operand, exec);
    constexpr int32_t kOp = kSrcBytes<A> + kSrcBytes<B>;
    constexpr bool kVariable = A != SRC_REAL || B != SRC_REAL;
    const int32_t start = static_cast<int32_t>(at - exec->code);
    if constexpr (kStore) {
        static_assert(kVariable, "a stored result is a variable");
        RValue* target = StoreTarget<kIntoA>(at + kOp + 8, exec, aSlot);
        if (!target) return RunFirst<A>(word, sp, operand, exec);
        ArgumentPushState<A, B>();
        RValue_SetReal(target, Compute<O>(l, r));
        const int32_t next = start + kOp + 12;
        if constexpr (kJumpAfter) {
            // A loop's counter update is followed by its jump back: the jump
            // is taken here instead of by one more dispatch (it cannot fail,
            // and its target was checked when the code was decoded). The
            // loop's test at the target (usually a fused compare and branch)
            // runs from here too, without a trip through the loop.
            return Chain<false>(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(exec->code + next), next)),
                                sp);
        }
        return Chain<false>(exec, next, sp);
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
        return Chain(exec, start + kOp + 4, sp);
    }
}

// A loop's counter update and its test, fused across the jump back:
//   push local; push real; op; pop local; b top
//   top: push local; push B; set; bt or bf
// The update runs as FusedArith's store; the test at the target then runs
// here instead of by one more dispatch. When the test's operands are not
// plain numbers, the target's own handler takes over (through Chain), so
// the test runs exactly as if the jump had been dispatched.
template <ArOp O, Src B, bool JumpIfTrue, uint32_t K, bool kIntoA>
uint8_t* FusedStepAndTest(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    double l, r;
    RValue* aSlot = nullptr;
    if (!ReadSrc<SRC_LOCAL>(at, exec, &l, &aSlot) || !ReadSrc<SRC_REAL>(at + 8, exec, &r))
        return RunFirst<SRC_LOCAL>(word, sp, operand, exec);
    constexpr int32_t kOp = 8 + 12;
    const int32_t slot = static_cast<int32_t>(Load<uint32_t>(at + kOp + 8) & 0x0fffffff) - kIdBase;
    RValue* target = StoreTarget<kIntoA>(at + kOp + 8, exec, aSlot);
    if (!target) return RunFirst<SRC_LOCAL>(word, sp, operand, exec);
    const double value = Compute<O>(l, r);
    RValue_SetReal(target, value);
    const int32_t jump = static_cast<int32_t>(at - exec->code) + kOp + 12;
    const int32_t top = static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(exec->code + jump), jump));
    const uint8_t* test = exec->code + top;
    double tl, tr;
    // The test usually reads the counter just stored: its value is known,
    // and reading it back from the slot would wait on the store.
    const int32_t testSlot = static_cast<int32_t>(Load<uint32_t>(test + 4) & 0x0fffffff) - kIdBase;
    if (testSlot == slot) {
        tl = value;
    } else if (!ReadSrc<SRC_LOCAL>(test, exec, &tl)) {
        return Chain<false>(exec, top, sp);
    }
    if (!ReadSrc<B>(test + 8, exec, &tr)) return Chain<false>(exec, top, sp);
    ArgumentPushState<SRC_LOCAL, B>();
    constexpr int32_t kSet = 8 + kSrcBytes<B>;
    if (RealTestOf<K>(RealDifference(tl, tr)) == JumpIfTrue) {
        const int32_t branchPc = top + kSet + 4;
        return Chain<false>(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(test + kSet + 4), branchPc)), sp);
    }
    return Chain<false>(exec, top + kSet + 8, sp);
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
template <bool J, uint32_t K>
constexpr VMHandler kCompare[3][3] = {
    {FusedCompareBranch<SRC_LOCAL, SRC_LOCAL, J, K>, FusedCompareBranch<SRC_LOCAL, SRC_REAL, J, K>,
     FusedCompareBranch<SRC_LOCAL, SRC_ARG, J, K>},
    {FusedCompareBranch<SRC_REAL, SRC_LOCAL, J, K>, FusedCompareBranch<SRC_REAL, SRC_REAL, J, K>,
     FusedCompareBranch<SRC_REAL, SRC_ARG, J, K>},
    {FusedCompareBranch<SRC_ARG, SRC_LOCAL, J, K>, FusedCompareBranch<SRC_ARG, SRC_REAL, J, K>,
     FusedCompareBranch<SRC_ARG, SRC_ARG, J, K>},
};

template <bool J>
VMHandler CompareTableFor(uint32_t kind, int a, int b) {
    switch (kind) {
        case 1: return kCompare<J, 1>[a][b];
        case 2: return kCompare<J, 2>[a][b];
        case 3: return kCompare<J, 3>[a][b];
        case 4: return kCompare<J, 4>[a][b];
        case 5: return kCompare<J, 5>[a][b];
        case 6: return kCompare<J, 6>[a][b];
        default: return nullptr;  // kind 0 and the others stay unfused
    }
}

VMHandler CompareTable(bool jumpIfTrue, uint32_t kind, int a, int b) {
    return jumpIfTrue ? CompareTableFor<true>(kind, a, b) : CompareTableFor<false>(kind, a, b);
}

template <ArOp O>
constexpr VMHandler kArith[3][3] = {
    {FusedArith<SRC_LOCAL, SRC_LOCAL, O, false>, FusedArith<SRC_LOCAL, SRC_REAL, O, false>,
     FusedArith<SRC_LOCAL, SRC_ARG, O, false>},
    {FusedArith<SRC_REAL, SRC_LOCAL, O, false>, FusedArith<SRC_REAL, SRC_REAL, O, false>,
     FusedArith<SRC_REAL, SRC_ARG, O, false>},
    {FusedArith<SRC_ARG, SRC_LOCAL, O, false>, FusedArith<SRC_ARG, SRC_REAL, O, false>,
     FusedArith<SRC_ARG, SRC_ARG, O, false>},
};

// Stores into the local that A reads, by B.
template <ArOp O, bool J>
constexpr VMHandler kArithStoreIntoA[3] = {FusedArith<SRC_LOCAL, SRC_LOCAL, O, true, J, true>,
                                           FusedArith<SRC_LOCAL, SRC_REAL, O, true, J, true>,
                                           FusedArith<SRC_LOCAL, SRC_ARG, O, true, J, true>};

// Stores need a variable result: the pair of two constants has no entry.
template <ArOp O, bool J>
constexpr VMHandler kArithStore[3][3] = {
    {FusedArith<SRC_LOCAL, SRC_LOCAL, O, true, J>, FusedArith<SRC_LOCAL, SRC_REAL, O, true, J>,
     FusedArith<SRC_LOCAL, SRC_ARG, O, true, J>},
    {FusedArith<SRC_REAL, SRC_LOCAL, O, true, J>, nullptr, FusedArith<SRC_REAL, SRC_ARG, O, true, J>},
    {FusedArith<SRC_ARG, SRC_LOCAL, O, true, J>, FusedArith<SRC_ARG, SRC_REAL, O, true, J>,
     FusedArith<SRC_ARG, SRC_ARG, O, true, J>},
};

template <ArOp O, uint32_t K, bool I>
constexpr VMHandler kStepAndTest[2][3] = {
    {FusedStepAndTest<O, SRC_LOCAL, false, K, I>, FusedStepAndTest<O, SRC_REAL, false, K, I>,
     FusedStepAndTest<O, SRC_ARG, false, K, I>},
    {FusedStepAndTest<O, SRC_LOCAL, true, K, I>, FusedStepAndTest<O, SRC_REAL, true, K, I>,
     FusedStepAndTest<O, SRC_ARG, true, K, I>},
};

template <ArOp O, bool I>
VMHandler StepAndTestFor(uint32_t kind, int b, bool jumpIfTrue) {
    switch (kind) {
        case 1: return kStepAndTest<O, 1, I>[jumpIfTrue][b];
        case 2: return kStepAndTest<O, 2, I>[jumpIfTrue][b];
        case 3: return kStepAndTest<O, 3, I>[jumpIfTrue][b];
        case 4: return kStepAndTest<O, 4, I>[jumpIfTrue][b];
        case 5: return kStepAndTest<O, 5, I>[jumpIfTrue][b];
        case 6: return kStepAndTest<O, 6, I>[jumpIfTrue][b];
        default: return nullptr;
    }
}

template <ArOp O>
VMHandler StepAndTestFor(uint32_t kind, int b, bool jumpIfTrue, bool intoA) {
    return intoA ? StepAndTestFor<O, true>(kind, b, jumpIfTrue) : StepAndTestFor<O, false>(kind, b, jumpIfTrue);
}

VMHandler StepAndTestTable(uint32_t slot, uint32_t kind, int b, bool jumpIfTrue, bool intoA) {
    switch (slot) {
        case 12: return StepAndTestFor<AR_ADD>(kind, b, jumpIfTrue, intoA);
        case 13: return StepAndTestFor<AR_SUB>(kind, b, jumpIfTrue, intoA);
        case 8: return StepAndTestFor<AR_MUL>(kind, b, jumpIfTrue, intoA);
        case 9: return StepAndTestFor<AR_DIV>(kind, b, jumpIfTrue, intoA);
        default: return nullptr;
    }
}

VMHandler ArithTable(uint32_t slot, int a, int b) {
    switch (slot) {
        case 12: return kArith<AR_ADD>[a][b];
        case 13: return kArith<AR_SUB>[a][b];
        case 8: return kArith<AR_MUL>[a][b];
        case 9: return kArith<AR_DIV>[a][b];
        default: return nullptr;
    }
}

template <ArOp O, bool J>
VMHandler ArithStoreOf(int a, int b, bool intoA) {
    return intoA && a == SRC_LOCAL ? kArithStoreIntoA<O, J>[b] : kArithStore<O, J>[a][b];
}

template <bool J>
VMHandler ArithStoreFor(uint32_t slot, int a, int b, bool intoA) {
    switch (slot) {
        case 12: return ArithStoreOf<AR_ADD, J>(a, b, intoA);
        case 13: return ArithStoreOf<AR_SUB, J>(a, b, intoA);
        case 8: return ArithStoreOf<AR_MUL, J>(a, b, intoA);
        case 9: return ArithStoreOf<AR_DIV, J>(a, b, intoA);
        default: return nullptr;
    }
}

VMHandler ArithStoreTable(uint32_t slot, int a, int b, bool jumpAfter, bool intoA) {
    return jumpAfter ? ArithStoreFor<true>(slot, a, b, intoA) : ArithStoreFor<false>(slot, a, b, intoA);
}

}  // namespace

namespace {

// The shape of the run that starts at an index: operand kinds and operator
// word, or false when no run starts there.
struct Run {
    int a, b;
    uint32_t op;
};

bool RunAt(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget, Run* run) {
    const int32_t count = buffer->m_instructionCount;
    const int32_t* offsets = buffer->m_offsets;
    if (index < 0 || index + 2 >= count) return false;
    // No instruction after the first may be entered from elsewhere.
    for (int32_t k = 1; k <= 2; ++k)
        if (isTarget[offsets[index + k] / 4]) return false;
    run->a = SrcAt(buffer, offsets[index]);
    if (run->a < 0) return false;
    run->b = SrcAt(buffer, offsets[index + 1]);
    if (run->b < 0) return false;
    run->op = WordAt(buffer->m_data + offsets[index + 2]);
    const uint32_t opSlot = VM_Slot(run->op);
    // The operator must read the items as they were pushed: B on top.
    return VM_FirstType(run->op) == SrcType(run->b) && VM_SecondType(run->op) == SrcType(run->a) &&
           (run->op >> 24) == opSlot;
}

// The branch word that ends a compare run at index (set of a real kind,
// then bt or bf), or 0.
uint32_t CompareBranchAt(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget, const Run& run) {
    if (VM_Slot(run.op) != 21 || ((run.op >> 8) & 0xf) >= 7) return 0;
    if (index + 3 >= buffer->m_instructionCount || isTarget[buffer->m_offsets[index + 3] / 4]) return 0;
    const uint32_t branch = WordAt(buffer->m_data + buffer->m_offsets[index + 3]) >> 24;
    return branch == 0xb7 || branch == 0xb8 ? branch : 0;
}

// After a counter update that ends at pc: a jump back to a compare run of
// a local with something, which the update can run as well.
VMHandler StepAndTest(const VMBuffer* buffer, uint32_t opSlot, int32_t pc, const uint8_t* isTarget, bool intoA) {
    if (pc >= buffer->m_size) return nullptr;
    const uint32_t jump = WordAt(buffer->m_data + pc);
    if ((jump >> 24) != 0xb6) return nullptr;
    const int64_t top = VM_BranchTarget(jump, pc);
    if (top < 0 || top >= buffer->m_size || (top & 3) != 0) return nullptr;
    const int32_t topIndex = buffer->m_indexMap[top / 4];
    if (topIndex < 0 || topIndex >= buffer->m_instructionCount || buffer->m_offsets[topIndex] != top) return nullptr;
    Run test;
    if (!RunAt(buffer, topIndex, isTarget, &test) || test.a != SRC_LOCAL) return nullptr;
    const uint32_t branch = CompareBranchAt(buffer, topIndex, isTarget, test);
    if (!branch) return nullptr;
    return StepAndTestTable(opSlot, (test.op >> 8) & 0xf, test.b, branch == 0xb7, intoA);
}

// The handler of a run that starts at index, or null.
VMHandler RunHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget) {
    const int32_t count = buffer->m_instructionCount;
    const int32_t* offsets = buffer->m_offsets;
    Run run;
    if (!RunAt(buffer, index, isTarget, &run)) return nullptr;
    const int a = run.a, b = run.b;
    const uint32_t op = run.op;
    const uint32_t opSlot = VM_Slot(op);
    if (opSlot == 21) {  // set
        const uint32_t branch = CompareBranchAt(buffer, index, isTarget, run);
        if (branch != 0xb7 && branch != 0xb8) return nullptr;
        return CompareTable(branch == 0xb7, (op >> 8) & 0xf, a, b);
    }
    if (op & 0xf00) return nullptr;  // only the standard mode has the real fast path
    if (index + 3 < count && !isTarget[offsets[index + 3] / 4]) {
        const int32_t popPc = offsets[index + 3];
        const uint32_t pop = WordAt(buffer->m_data + popPc);
        // The reference is read only once the word says it is there: the
        // last instruction of the code may have no operand after it.
        if (VM_HasOperand(pop) && (pop >> 24) == 0x45 && (pop & 0xffffff) == 0x55fff9 &&
            (WordAt(buffer->m_data + popPc + 4) & 0xa0000000u) == 0xa0000000u) {
            // The store goes to the local A reads: A's checks cover it.
            const bool intoA = a == SRC_LOCAL && ((WordAt(buffer->m_data + offsets[index] + 4) ^
                                                   WordAt(buffer->m_data + popPc + 4)) & 0x0fffffffu) == 0;
            if (a == SRC_LOCAL && b == SRC_REAL) {
                if (VMHandler step = StepAndTest(buffer, opSlot, popPc + 8, isTarget, intoA)) return step;
            }
            // The word after the store is known here: a b there is taken
            // by the store's handler.
            const int32_t next = popPc + 8;
            const bool jumpAfter = next + 4 <= buffer->m_size && (WordAt(buffer->m_data + next) >> 24) == 0xb6;
            if (VMHandler store = ArithStoreTable(opSlot, a, b, jumpAfter, intoA)) return store;
        }
    }
    return ArithTable(opSlot, a, b);
}

}  // namespace

VMHandler VM_FusedHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget) {
    if (VMHandler run = RunHandler(buffer, index, isTarget)) return run;
    // Single instructions with a fast form of their own.
    if (index < 0 || index >= buffer->m_instructionCount) return nullptr;
    if (SrcAt(buffer, buffer->m_offsets[index]) == SRC_ARG) {
        // Followed by ret.v (not a jump's target): the two return the argument.
        if (index + 1 < buffer->m_instructionCount) {
            const int32_t retPc = buffer->m_offsets[index + 1];
            const uint32_t ret = WordAt(buffer->m_data + retPc);
            if (!isTarget[retPc / 4] && (ret >> 24) == 0x9c && VM_FirstType(ret) == VMT_VAR) return VM_ReturnArgument;
        }
        return FusedPushArgument;
    }
    return nullptr;
}

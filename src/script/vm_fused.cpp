// Fused handlers: one dispatch for a short run of instructions that game
// code emits over and over (compare two operands and branch; variable =
// operand op operand; push the result of two operands), and fast forms of
// single instructions (reads of instance variables, of built-ins such as x
// and argument0, of local array elements; the index check; integer
// conversions and integer arithmetic on typed items).
//
// Operands may be locals, arguments, instance variables of self, built-ins
// whose getters only read, and constants of every kind (16-bit immediates,
// 32-bit and 64-bit integers, doubles, booleans); pre-decoding picks the
// handler for the pair of forms, so the handler never looks at the form
// again. Integers stay integers where the operators keep them.
//
// Pre-decoding puts a fused handler at the first instruction of such a run;
// the other instructions keep their own handlers. A fused handler takes its
// fast path only when every instruction of the run would take its own fast
// path (operands that hold numbers, a plain variable to store into).
// Otherwise it runs only the first instruction, through the handler that
// instruction has when nothing is fused, and the loop goes on one
// instruction at a time. Either way the program sees the same values,
// errors and messages; only the number of dispatches changes.
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "script/array.h"
#include "script/number_parse.h"
#include "script/builtin_variables.h"
#include "script/script_object.h"
#include "script/vm.h"
#include "script/vm_buffer.h"
#include "script/vm_internal.h"

using namespace vmi;

namespace {

constexpr int32_t kIdBase = 100000;
constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);

// Continues after the run: at offset `next` within the current code.
inline uint8_t* Continue(VMExec* exec, int32_t next, uint8_t* sp) {
    exec->pc = next;
    exec->index = exec->indexMap[static_cast<uint32_t>(next) >> 2];
    return sp;
}

// Fused runs chain to the next instruction's handler themselves (see
// DispatchNext); only a fast path that cannot raise, throw or end the code
// does so. The hand-over records no position (see HandOver): the handler
// that needs one records its own.

// A run that leaves the stack no deeper than it found it need not test the
// guard: the loop (or the chain) tested it before the run began. kMayEnd:
// next may be the end of the code; handlers chosen only where an
// instruction follows them pass false for that instruction.
template <bool kGrew = true, bool kMayEnd = true>
__attribute__((always_inline)) inline uint8_t* Chain(VMExec* exec, int32_t next, uint8_t* sp) {
    if (__builtin_expect((kMayEnd && next >= exec->size) || (kGrew && sp < exec->stackGuard) || ChainTooDeep(), 0))
        return Continue(exec, next, sp);
    return HandOver(exec, next, sp);
}

// A fast path that does not apply: the instruction runs through its plain
// handler, with its position recorded first (a hand-over leaves it unset).
template <VMHandler H>
__attribute__((always_inline)) inline uint8_t* Plain(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                     VMExec* exec) {
    EnterInstruction(exec, operand);
    return H(word, sp, operand, exec);
}

// Where a run's operands come from: a local (push.l), a double constant, an
// argument of the running script (push.v scope -13), the 16-bit immediate
// (push.i, push.e), a 32-bit or 64-bit integer constant, a boolean
// constant, an instance variable of self (push.v scope -1), and a built-in
// variable whose getter only reads (x, argument0, ...; push.v scope -1 or -6).
enum Src : int {
    SRC_LOCAL,
    SRC_REAL,
    SRC_ARG,
    SRC_IMM,
    SRC_INT,
    SRC_LONG,
    SRC_BOOL,
    SRC_SELF,
    SRC_BUILTIN,
    SRC_LOCALV,  // a local read by the general variable push (push.v scope -7)
    SRC_BUILTIN_ARG,  // argument0.. read through the built-in (push.v scope -1 or -6)
    SRC_KINDS
};

// Bytes of the instruction that pushes each kind of operand.
template <Src S>
constexpr int32_t kSrcBytes = S == SRC_REAL || S == SRC_LONG ? 12 : S == SRC_IMM ? 4 : 8;
// Operands that are variables (16-byte items).
template <Src S>
constexpr bool kSrcIsVar = S == SRC_LOCAL || S == SRC_ARG || S == SRC_SELF || S == SRC_BUILTIN || S == SRC_LOCALV ||
                           S == SRC_BUILTIN_ARG;
// Operands pushed by the general variable push, which clears the
// no-instance flag and the array error as it reads.
template <Src S>
constexpr bool kSrcClearsState =
    S == SRC_ARG || S == SRC_SELF || S == SRC_BUILTIN || S == SRC_LOCALV || S == SRC_BUILTIN_ARG;

// A number as the operators see it: a real (reals and bools held in
// variables, double constants), a 32-bit or 64-bit integer, or a boolean
// constant (which only the comparison takes).
enum NumKind : int { N_REAL, N_I32, N_I64, N_BOOL };
struct Num {
    double d;
    int64_t n;
    int k;
};

__attribute__((always_inline)) inline bool FromValue(const RValue* v, Num* out) {
    // Reals are by far the most common: one test for them.
    if (__builtin_expect(v->kind == VALUE_REAL, 1)) {
        out->d = v->real;
        out->k = N_REAL;
        return true;
    }
    switch (v->kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            out->d = v->real;
            out->k = N_REAL;
            return true;
        case VALUE_INT32:
            out->n = v->i32;
            out->k = N_I32;
            return true;
        case VALUE_INT64:
            out->n = v->i64;
            out->k = N_I64;
            return true;
        default:
            return false;
    }
}

// The cell of the local slot `reference` names, or null (one unsigned
// comparison also refuses a negative slot).
__attribute__((always_inline)) inline RValue* LocalCell(const VMExec* exec, uint32_t reference) {
    const int32_t slot = static_cast<int32_t>(reference & 0x0fffffff) - kIdBase;
    const ZVObjectBase* locals = exec->locals;
    if (!locals || !locals->m_slots || static_cast<uint32_t>(slot) >= static_cast<uint32_t>(locals->m_slotCount))
        return nullptr;
    return &locals->m_slots[slot];
}

// The variable cell of self that a read of instance variable id finds, or
// null: the slot array entry, or an existing property cell.
__attribute__((always_inline)) inline RValue* SelfCell(const VMExec* exec, uint32_t reference) {
    ZVObjectBase* object = reinterpret_cast<ZVObjectBase*>(exec->self);
    if (!object) return nullptr;
    const int32_t slot = static_cast<int32_t>(reference & 0x0fffffff) - kIdBase;
    if (object->m_slots)
        return static_cast<uint32_t>(slot) < static_cast<uint32_t>(object->m_slotCount) ? &object->m_slots[slot] : nullptr;
    return object->FindSlot(slot);
}

// What the getters of built-in variables see of self.
inline CInstance* GetterInstance(const VMExec* exec) {
    ZVObjectBase* object = reinterpret_cast<ZVObjectBase*>(exec->self);
    return object && object->m_objectKind == OBJECT_KIND_INSTANCE && !ZVObject_IsFreedInstance(object)
               ? ZVObject_AsInstance(object)
               : nullptr;
}

// The built-ins argument0.. by registry id: their getter when the code was
// decoded and the argument each reads. A read checks that the registry
// still holds that getter, then takes the argument itself.
struct BuiltinArgument {
    BuiltinGetter getter;
    int32_t number;
};
BuiltinArgument g_builtinArguments[BUILTIN_VARIABLE_MAX];

// Reads a built-in variable through its getter as the general push does.
// False (with nothing held) when that read would not simply push the value:
// the general push then reads it again, which for the getters chosen for
// this path (they only read) gives the same value and the same report.
// The argument that built-in id reads when it is one of argument0.. whose
// getter the registry still holds, else -1.
inline int32_t ArgumentNumber(int32_t id) {
    if (id < 0 || id >= Variable_BuiltInCount) return -1;
    const BuiltinGetter getter = Variable_BuiltIns[id].getter;
    return getter && g_builtinArguments[id].getter == getter ? g_builtinArguments[id].number : -1;
}

inline bool ReadBuiltin(const VMExec* exec, uint32_t reference, RValue* value) {
    const int32_t id = static_cast<int32_t>(reference & 0x0fffffff);
    const int32_t number = ArgumentNumber(id);
    if (number >= 0) {
        // An argument the call did not pass reads as undefined.
        if (number >= VM_ArgCount || !VM_Args) {
            RValue_SetUndefined(value);
            return true;
        }
        const RValue* passed = &VM_Args[number];
        if (IsPlainKind(passed->kind) && passed->kind != VALUE_UNSET) {
            *value = *passed;
            return true;
        }
    }
    if (id >= Variable_BuiltInCount) return false;
    const BuiltinGetter getter = Variable_BuiltIns[id].getter;
    if (!getter) return false;
    RValue_SetUnset(value);
    if (getter(GetterInstance(exec), kNoIndex, value) && value->kind != VALUE_UNSET) return true;
    if (RValue_KindNeedsRelease(value->kind)) RValue_Free(value);
    return false;
}

__attribute__((always_inline)) inline double AsReal(const Num& v) {
    return v.k == N_REAL ? v.d : static_cast<double>(v.n);
}

// The variable cell that the push at `at` of a local, an instance variable
// of self or an argument reads, or null.
template <Src S>
__attribute__((always_inline)) inline RValue* SrcCell(const uint8_t* at, const VMExec* exec) {
    if constexpr (S == SRC_LOCAL || S == SRC_LOCALV) {
        return LocalCell(exec, Load<uint32_t>(at + 4));
    } else if constexpr (S == SRC_SELF) {
        return SelfCell(exec, Load<uint32_t>(at + 4));
    } else {
        static_assert(S == SRC_ARG, "a cell source");
        const int32_t number = static_cast<int32_t>(Load<uint32_t>(at + 4) & 0xff);
        return number < VM_ArgCount && VM_Args ? &VM_Args[number] : nullptr;
    }
}

// The operand pushed by the instruction at `at` as a number, when the push
// would take its own fast path and hold a number. localOut receives the
// cell a local or instance variable was read from.
template <Src S>
__attribute__((always_inline)) inline bool ReadSrc(const uint8_t* at, const VMExec* exec, Num* out,
                                                   RValue** cellOut = nullptr) {
    if constexpr (S == SRC_REAL) {
        out->d = Load<double>(at + 4);
        out->k = N_REAL;
        return true;
    } else if constexpr (S == SRC_IMM) {
        out->n = static_cast<int16_t>(Load<uint32_t>(at) & 0xffff);
        out->k = N_I32;
        return true;
    } else if constexpr (S == SRC_INT) {
        out->n = Load<int32_t>(at + 4);
        out->k = N_I32;
        return true;
    } else if constexpr (S == SRC_LONG) {
        out->n = Load<int64_t>(at + 4);
        out->k = N_I64;
        return true;
    } else if constexpr (S == SRC_BOOL) {
        out->n = Load<int32_t>(at + 4);
        out->k = N_BOOL;
        return true;
    } else if constexpr (S == SRC_BUILTIN_ARG) {
        // The number is read where the call put it, without a copy or a
        // getter call: anything else there (or a registry that no longer
        // holds the getter the code was decoded with) goes the general way.
        const int32_t number = ArgumentNumber(static_cast<int32_t>(Load<uint32_t>(at + 4) & 0x0fffffff));
        return number >= 0 && number < VM_ArgCount && VM_Args && FromValue(&VM_Args[number], out);
    } else if constexpr (S == SRC_BUILTIN) {
        RValue value;
        if (!ReadBuiltin(exec, Load<uint32_t>(at + 4), &value)) return false;
        if (FromValue(&value, out)) return true;
        if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
        return false;
    } else {
        RValue* v = SrcCell<S>(at, exec);
        if (!v) return false;
        if (cellOut) *cellOut = v;
        return FromValue(v, out);
    }
}

// Operands read from a variable cell without a copy: locals, instance
// variables of self and arguments.
template <Src S>
constexpr bool kSrcIsCell = S == SRC_LOCAL || S == SRC_LOCALV || S == SRC_SELF || S == SRC_ARG;
// Constants that the operators take as numbers (a boolean constant only the
// comparison takes).
template <Src S>
constexpr bool kSrcIsNumberConstant = S == SRC_REAL || S == SRC_IMM || S == SRC_INT || S == SRC_LONG;

// Two operands as reals when the first is a cell holding a real and the
// second either such a cell or a number constant: an operator of a real and
// any number computes in reals, so the constant is taken as its real. False
// for anything else (the general reads then run). cellOut receives A's cell.
template <Src A, Src B>
__attribute__((always_inline)) inline bool ReadReals(const uint8_t* at, const VMExec* exec, double* l, double* r,
                                                     RValue** cellOut) {
    if constexpr (!kSrcIsCell<A> || !(kSrcIsCell<B> || kSrcIsNumberConstant<B>)) {
        return false;
    } else {
        RValue* a = SrcCell<A>(at, exec);
        if (!a || a->kind != VALUE_REAL) return false;
        if constexpr (kSrcIsCell<B>) {
            const RValue* b = SrcCell<B>(at + kSrcBytes<A>, exec);
            if (!b || b->kind != VALUE_REAL) return false;
            *r = b->real;
        } else {
            Num n{0, 0, 0};
            ReadSrc<B>(at + kSrcBytes<A>, exec, &n);
            *r = AsReal(n);
        }
        *l = a->real;
        *cellOut = a;
        return true;
    }
}

// ZV_TruncToInt32, inline: the truncated number, INT32_MIN out of range.
__attribute__((always_inline)) inline int32_t Trunc32(double d) {
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}

// The element of an array record at a flat index, or null: Array_GetElement
// for a value known to hold an array.
__attribute__((always_inline)) inline RValue* ElementAt(RefArray* record, int32_t index) {
    const int32_t row = index / ARRAY_ROW_SPAN;
    const int32_t column = index % ARRAY_ROW_SPAN;
    if (!record || row < 0 || row >= record->rowCount || column < 0) return nullptr;
    RefArrayRow* r = &record->rows[row];
    if (column >= r->length || !r->elements) return nullptr;
    return &r->elements[column];
}

// Writes a number into a variable cell whose old value owns nothing.
__attribute__((always_inline)) inline void SetNum(RValue* cell, const Num& v) {
    switch (v.k) {
        case N_REAL: RValue_SetReal(cell, v.d); break;
        case N_I32: RValue_SetInt32(cell, static_cast<int32_t>(v.n)); break;
        default: RValue_SetInt64(cell, v.n); break;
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
            return Chain(exec, static_cast<int32_t>(operand - exec->code) + 4, sp);
        }
    }
    return Plain<DoPush>(word, sp, operand, exec);
}

// push.v of an instance variable of self (no index, scope in the word)
// that holds a plain set value.
uint8_t* FastPushSelf(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const RValue* v = SelfCell(exec, Load<uint32_t>(operand));
    if (v && IsPlainKind(v->kind) && v->kind != VALUE_UNSET) {
        Variable_NoInstance = false;
        ArrayIndexError.raised = false;
        sp -= 16;
        memcpy(sp, v, 16);
        return Chain(exec, static_cast<int32_t>(operand - exec->code) + 4, sp);
    }
    return Plain<DoPush>(word, sp, operand, exec);
}

// push.v of a built-in variable whose getter only reads: the getter's
// value, pushed as the general push would.
uint8_t* FastPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    RValue value;
    if (!ReadBuiltin(exec, Load<uint32_t>(operand), &value)) return Plain<DoPush>(word, sp, operand, exec);
    Variable_NoInstance = false;
    ArrayIndexError.raised = false;
    return Chain(exec, static_cast<int32_t>(operand - exec->code) + 4, PushValue(sp, value));
}

// push.l of a local (no index, scope in the word) that holds a plain set
// value: its 16 bytes.
uint8_t* FastPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const RValue* v = LocalCell(exec, Load<uint32_t>(operand));
    if (v && IsPlainKind(v->kind) && v->kind != VALUE_UNSET) {
        sp -= 16;
        memcpy(sp, v, 16);
        return Chain(exec, static_cast<int32_t>(operand - exec->code) + 4, sp);
    }
    return Plain<DoPushLocal>(word, sp, operand, exec);
}

// The single fast handlers below (up to FastIntPair) and FusedReturnBuiltin
// do not hand over themselves: the loop runs them through their chaining
// wrapper, which records their position first, so their plain fallbacks
// need not.

// push.v of an element of a local array (index on the stack, scope in the
// word) that exists and holds a plain set value.
uint8_t* FastPushLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if (RValue* array = LocalCell(exec, Load<uint32_t>(operand))) {
        if (array->kind == VALUE_ARRAY && array->arr) {
            if (RValue* element = ElementAt(array->arr, Load<int32_t>(sp))) {
                if (IsPlainKind(element->kind) && element->kind != VALUE_UNSET) {
                    // A read makes the array's holder its owner, as the general read does.
                    RefArray_ClaimOwner(array->arr, array);
                    Variable_NoInstance = false;
                    ArrayIndexError.raised = false;
                    sp -= 12;
                    memcpy(sp, element, 16);
                    return sp;
                }
            }
        }
    }
    return DoPush(word, sp, operand, exec);
}

// The element of an array value an indexed store writes, made writable as
// the store makes it (a shared array copied, rows grown), when it holds a
// plain value; null otherwise (the store then runs as it is, and finds the
// array already prepared, as it would have prepared it itself).
inline RValue* WritableElement(RValue* array, int32_t index) {
    if (array->kind != VALUE_ARRAY || !array->arr || index < 0) return nullptr;
    // An array its variable owns is written in place: nothing to prepare.
    RValue* element = nullptr;
    RefArray* record = array->arr;
    if (record->owner.load(std::memory_order_relaxed) == array) {
        const int32_t row = index / ARRAY_ROW_SPAN;
        const int32_t column = index % ARRAY_ROW_SPAN;
        if (row < record->rowCount) {
            RefArrayRow* r = &record->rows[row];
            if (r->elements && column < r->length) {
                element = &r->elements[column];
            } else if (r->elements && column == r->length && column < r->capacity) {
                // One past the end of a row whose block has room: the row
                // takes it as growing would, a cleared value (the number 0).
                element = &r->elements[column];
                element->i64 = 0;
                element->flags = 0;
                element->kind = VALUE_REAL;
                r->length = column + 1;
            }
        }
    }
    if (!element) element = Array_GetElementForWrite(array, index);
    return element && IsPlainKind(element->kind) ? element : nullptr;
}

// pop.v.v of a plain value into an element of a local array.
uint8_t* FastPopLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if (RValue* array = LocalCell(exec, Load<uint32_t>(operand))) {
        if (IsPlainKind(Load<uint32_t>(sp + 4 + 12))) {
            if (RValue* element = WritableElement(array, Load<int32_t>(sp))) {
                memcpy(element, sp + 4, 16);
                return sp + 20;
            }
        }
    }
    return DoPopLocal(word, sp, operand, exec);
}

// conv.v.i of a variable holding a number.
uint8_t* FastConvVarToInt(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint32_t kind = Load<uint32_t>(sp + 12);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) {
        const int32_t n = Trunc32(Load<double>(sp));
        sp += 12;
        Store<int32_t>(sp, n);
        return sp;
    }
    if (kind == VALUE_INT32) {
        const int32_t n = Load<int32_t>(sp);
        sp += 12;
        Store<int32_t>(sp, n);
        return sp;
    }
    return DoConv(word, sp, operand, exec);
}

// The array index check (break.e -1) of an index in range.
uint8_t* FastCheckIndex(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if (static_cast<uint32_t>(Load<int32_t>(sp)) < 32000u) return sp;
    return DoPopNull(word, sp, operand, exec);
}

// add, sub and mul of two typed 32-bit integers (standard mode): the
// integer result, wrapped.
template <int O>
uint8_t* FastIntPair(uint32_t, uint8_t* sp, const uint8_t*, VMExec*) {
    const uint32_t r = static_cast<uint32_t>(Load<int32_t>(sp));
    const uint32_t l = static_cast<uint32_t>(Load<int32_t>(sp + 4));
    const uint32_t v = O == 0 ? l + r : O == 1 ? l - r : l * r;
    sp += 4;
    Store<int32_t>(sp, static_cast<int32_t>(v));
    return sp;
}

// The handler the first instruction has when nothing is fused. The runs
// pass it their first word read again from the code rather than the word
// they were given: keeping that one live through a fast path costs a
// saved register in every run.
template <Src S>
inline uint8_t* RunFirst(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if constexpr (S == SRC_LOCAL) {
        return Plain<DoPushLocal>(word, sp, operand, exec);
    } else if constexpr (S == SRC_ARG) {
        return FusedPushArgument(word, sp, operand, exec);
    } else if constexpr (S == SRC_IMM) {
        return Plain<DoPushImmediate>(word, sp, operand, exec);
    } else if constexpr (S == SRC_SELF) {
        return FastPushSelf(word, sp, operand, exec);
    } else {
        return Plain<DoPush>(word, sp, operand, exec);
    }
}

// What a variable push of an argument, an instance variable or a built-in
// leaves behind besides its value.
template <Src A, Src B>
inline void VariablePushState() {
    if constexpr (kSrcClearsState<A> || kSrcClearsState<B>) {
        Variable_NoInstance = false;
        ArrayIndexError.raised = false;
    }
}

// An integer constant made a variable (push.i or push.e, then conv.i.v, as
// call arguments are written): the number, pushed as one variable.
template <Src S>
uint8_t* FusedIntToVar(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    Num n{0, 0, 0};
    ReadSrc<S>(at, exec, &n);
    RValue value;
    RValue_SetReal(&value, static_cast<double>(static_cast<int32_t>(n.n)));
    return Chain(exec, static_cast<int32_t>(at - exec->code) + kSrcBytes<S> + 4, PushValue(sp, value));
}

// The comparison of set (kinds 1-6) of two numbers as the general
// comparison computes it: the difference, with the tolerance. A typed
// boolean against a real compares the difference truncated to an integer,
// and against a 64-bit integer is merely unequal. kCmp, when not 0, is the
// kind, known when the handler was chosen.
template <int kCmp = 0>
__attribute__((always_inline)) inline bool CompareNums(uint32_t kind, const Num& l, const Num& r) {
    if constexpr (kCmp != 0) kind = kCmp;
    double d;
    if (__builtin_expect(l.k == N_REAL && r.k == N_REAL, 1)) {
        d = RealDifference(l.d, r.d);
    } else if (l.k == N_I32 && r.k == N_I32) {
        // Two 32-bit integers (a loop counter against its limit): the
        // difference is exact, as the general branch below computes it.
        d = static_cast<double>(l.n - r.n);
    } else if (l.k == N_BOOL || r.k == N_BOOL) {
        // A boolean and a 64-bit integer do not meet: only "ne" holds.
        if (l.k == N_I64 || r.k == N_I64) return kind == 4;
        if (l.k == N_REAL) {
            d = ZV_TruncToInt32(l.d - static_cast<double>(r.n));
        } else if (r.k == N_REAL) {
            d = ZV_TruncToInt32(static_cast<double>(l.n) - r.d);
        } else {
            d = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(l.n) - static_cast<uint64_t>(r.n)));
        }
    } else if (l.k == N_REAL || r.k == N_REAL) {
        d = AsReal(l) - AsReal(r);
    } else {
        d = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(l.n) - static_cast<uint64_t>(r.n)));
    }
    return RealTest(kind, d);
}

// push A; push B; set.B.A of a comparison kind 1-6; bt or bf. kCmp: the
// kind when the handler was chosen for it, else 0.
template <Src A, Src B, bool JumpIfTrue, int kCmp = 0>
uint8_t* FusedCompareBranch(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    Num l{0, 0, 0}, r{0, 0, 0};
    if (!ReadSrc<A>(at, exec, &l) || !ReadSrc<B>(at + kSrcBytes<A>, exec, &r))
        return RunFirst<A>(Load<uint32_t>(operand - 4), sp, operand, exec);
    VariablePushState<A, B>();
    constexpr int32_t kSet = kSrcBytes<A> + kSrcBytes<B>;
    const int32_t start = static_cast<int32_t>(at - exec->code);
    const uint32_t kind = kCmp ? kCmp : (Load<uint32_t>(at + kSet) >> 8) & 0xf;
    if (CompareNums<kCmp>(kind, l, r) == JumpIfTrue) {
        const int32_t branchPc = start + kSet + 4;
        return Chain<false>(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(at + kSet + 4), branchPc)), sp);
    }
    // The handlers chosen per comparison kind are chosen only where an
    // instruction follows the branch.
    return Chain<false, kCmp == 0>(exec, start + kSet + 8, sp);
}

// add, sub, mul and div (standard mode) of two numbers as the general
// operators compute them: a real when either is a real, else a wrapped
// 32-bit integer for two 32-bit integers and a 64-bit one otherwise. False
// where the general path must run (an integer division, which may divide
// by zero; typed booleans, which these operators refuse). kSlot, when not
// 0, is the operator's slot, known when the handler was chosen.
template <int kSlot = 0>
__attribute__((always_inline)) inline bool ArithNums(uint32_t slot, const Num& l, const Num& r, Num* out) {
    if constexpr (kSlot != 0) slot = kSlot;
    if (__builtin_expect(l.k == N_REAL && r.k == N_REAL, 1) || ((l.k == N_REAL || r.k == N_REAL) && l.k != N_BOOL && r.k != N_BOOL)) {
        const double a = AsReal(l), b = AsReal(r);
        out->k = N_REAL;
        switch (slot) {
            case 12: out->d = a + b; return true;
            case 13: out->d = a - b; return true;
            case 8: out->d = a * b; return true;
            default: out->d = a / b; return true;
        }
    }
    if (l.k == N_I32 && r.k == N_I32 && slot != 9) {
        // Two 32-bit integers: the wrapped 32-bit result, as below.
        const uint32_t a = static_cast<uint32_t>(l.n), b = static_cast<uint32_t>(r.n);
        out->k = N_I32;
        out->n = static_cast<int32_t>(slot == 12 ? a + b : slot == 13 ? a - b : a * b);
        return true;
    }
    if (l.k == N_BOOL || r.k == N_BOOL || slot == 9) return false;
    const uint64_t a = static_cast<uint64_t>(l.n), b = static_cast<uint64_t>(r.n);
    const uint64_t v = slot == 12 ? a + b : slot == 13 ? a - b : a * b;
    if (l.k == N_I32 && r.k == N_I32) {
        out->k = N_I32;
        out->n = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else {
        out->k = N_I64;
        out->n = static_cast<int64_t>(v);
    }
    return true;
}

// op (an operator word) on two number variables, stored by the pop.v.v
// whose reference follows into a local that holds a plain value; false,
// with nothing stored, where the general operator or store must run.
__attribute__((noinline)) bool ArithIntoCellAnyKinds(RValue* target, uint32_t op, const RValue* left,
                                                     const RValue* right) {
    Num l{0, 0, 0}, r{0, 0, 0}, value{0, 0, 0};
    if (!FromValue(left, &l) || !FromValue(right, &r) || !ArithNums(VM_Slot(op), l, r, &value)) return false;
    SetNum(target, value);
    return true;
}

// Two reals (a running total and an element, say) take a path of their own.
__attribute__((always_inline)) inline bool ArithIntoLocal(const VMExec* exec, uint32_t op, uint32_t reference,
                                                          const RValue* left, const RValue* right) {
    RValue* target = LocalCell(exec, reference);
    if (!target || !IsPlainKind(target->kind)) return false;
    if (__builtin_expect(left->kind == VALUE_REAL && right->kind == VALUE_REAL, 1)) {
        const Num l{left->real, 0, N_REAL}, r{right->real, 0, N_REAL};
        Num value{0, 0, 0};
        ArithNums(VM_Slot(op), l, r, &value);  // two reals always have a result
        RValue_SetReal(target, value.d);
        return true;
    }
    return ArithIntoCellAnyKinds(target, op, left, right);
}

// op.v.v on two variables already on the stack (a call's result, say) and
// the pop.v.v into a local after it.
uint8_t* FusedStackArithStore(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const RValue right = LoadValue(sp), left = LoadValue(sp + 16);
    if (ArithIntoLocal(exec, word, Load<uint32_t>(operand + 4), &left, &right))
        return Chain<false>(exec, static_cast<int32_t>(operand - exec->code) + 8, sp + 32);
    EnterInstruction(exec, operand);
    return VM_HandlerTable[VM_Slot(word)](word, sp, operand, exec);
}

// push B; op.B.v on a variable already on the stack (the running total of
// a + b + c, a call's result): the result takes the variable's place.
template <Src B>
uint8_t* FusedStackSrcArith(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    Num l{0, 0, 0}, r{0, 0, 0}, value{0, 0, 0};
    const RValue left = LoadValue(sp);
    if (FromValue(&left, &l) && ReadSrc<B>(at, exec, &r) &&
        ArithNums(VM_Slot(Load<uint32_t>(at + kSrcBytes<B>)), l, r, &value)) {
        VariablePushState<B, B>();
        RValue result;
        SetNum(&result, value);
        StoreValue(sp, result);
        return Chain<false>(exec, static_cast<int32_t>(at - exec->code) + kSrcBytes<B> + 4, sp);
    }
    return RunFirst<B>(Load<uint32_t>(operand - 4), sp, operand, exec);
}

template <size_t... B>
constexpr std::array<VMHandler, SRC_KINDS> StackSrcRow(std::index_sequence<B...>) {
    return {FusedStackSrcArith<static_cast<Src>(B)>...};
}
constexpr auto kStackSrcArith = StackSrcRow(std::make_index_sequence<SRC_KINDS>());

// push.v of a built-in that only reads (argument0.., x) and the ret.v after
// it, when a script call is returning: the value read is the call's value.
uint8_t* FusedReturnBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    RValue value;
    if (exec->callDepth <= 0 || !ReadBuiltin(exec, Load<uint32_t>(operand), &value))
        return DoPush(word, sp, operand, exec);
    Variable_NoInstance = false;
    ArrayIndexError.raised = false;
    return VM_ReturnPushedValue(exec, value);
}

// push.s of a constant and set.s.v (kinds 1-6) against a variable holding a
// text: the comparison reads the constant in the string table, so no copy
// of it is made only to be released again.
uint8_t* FusedCompareConstantText(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    RValue left = LoadValue(sp);
    if (left.kind != VALUE_STRING) return Plain<DoPush>(word, sp, operand, exec);
    const uint32_t kind = (Load<uint32_t>(operand + 4) >> 8) & 0xf;
    const char* text = left.str && left.str->text ? left.str->text : "";
    const bool answer = OrderTest(kind, strcmp(text, StringTableText(Load<int32_t>(operand))));
    Release(&left);
    sp += 12;
    Store<int32_t>(sp, answer ? 1 : 0);
    return Chain<false>(exec, static_cast<int32_t>(operand - exec->code) + 8, sp);
}

// An array index taken from a local: push.l, conv.v.i and, with kCheck, the
// index check; then, by kRead, push.v of an element of a local array, or
// pop.v.v of the variable under the index into one. The index is the local's
// number truncated, as conv gives it.
// kThenStore (reads only): the op.v.v and the pop.v.v into a local that
// follow (s = s + a[i]) run here too, with the variable under the element
// as the left operand.
template <bool kCheck, bool kRead, bool kThenStore = false>
uint8_t* FusedLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    const RValue* counter = LocalCell(exec, Load<uint32_t>(operand));
    constexpr int32_t kAccess = 8 + 4 + (kCheck ? 4 : 0);
    if (counter && (counter->kind == VALUE_REAL || counter->kind == VALUE_BOOL || counter->kind == VALUE_INT32)) {
        const int32_t index = counter->kind == VALUE_INT32 ? counter->i32 : Trunc32(counter->real);
        if (!kCheck || static_cast<uint32_t>(index) < 32000u) {
            if (RValue* array = LocalCell(exec, Load<uint32_t>(at + kAccess + 4))) {
                const int32_t next = static_cast<int32_t>(at - exec->code) + kAccess + 8;
                if constexpr (kRead) {
                    if (array->kind == VALUE_ARRAY && array->arr) {
                        if (RValue* element = ElementAt(array->arr, index)) {
                            if (IsPlainKind(element->kind) && element->kind != VALUE_UNSET) {
                                // A read makes the array's holder its owner, as the general read does.
                                RefArray_ClaimOwner(array->arr, array);
                                Variable_NoInstance = false;
                                ArrayIndexError.raised = false;
                                if constexpr (kThenStore) {
                                    const RValue left = LoadValue(sp);
                                    const uint8_t* op = at + kAccess + 8;
                                    if (ArithIntoLocal(exec, Load<uint32_t>(op), Load<uint32_t>(op + 8), &left, element))
                                        return Chain<false>(exec, next + 12, sp + 16);
                                }
                                sp -= 16;
                                memcpy(sp, element, 16);
                                return Chain(exec, next, sp);
                            }
                        }
                    }
                } else if (IsPlainKind(Load<uint32_t>(sp + 12))) {
                    if (RValue* element = WritableElement(array, index)) {
                        memcpy(element, sp, 16);
                        return Chain<false>(exec, next, sp + 16);
                    }
                }
            }
        }
    }
    return Plain<DoPushLocal>(word, sp, operand, exec);
}

// The flat index of a two-index element from two locals, as a compiler
// writes it: push.l i; conv.v.i; break.e -1; push.i 32000; mul.i.i;
// push.l j; conv.v.i; break.e -1; add.i.i. Pushed as the 32-bit integer.
uint8_t* FusedGridIndex(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    const RValue* row = LocalCell(exec, Load<uint32_t>(operand));
    const RValue* column = LocalCell(exec, Load<uint32_t>(at + 8 + 4 + 4 + 8 + 4 + 4));
    auto integer = [](const RValue* v, int32_t* out) {
        if (!v) return false;
        if (v->kind == VALUE_REAL || v->kind == VALUE_BOOL) {
            *out = Trunc32(v->real);
        } else if (v->kind == VALUE_INT32) {
            *out = v->i32;
        } else {
            return false;
        }
        return static_cast<uint32_t>(*out) < 32000u;
    };
    int32_t i, j;
    if (!integer(row, &i) || !integer(column, &j)) return Plain<DoPushLocal>(word, sp, operand, exec);
    sp -= 4;
    Store<int32_t>(sp, static_cast<int32_t>(static_cast<uint32_t>(i) * 32000u + static_cast<uint32_t>(j)));
    return Chain(exec, static_cast<int32_t>(at - exec->code) + 48, sp);
}

// The rest of a run once its operands A and B are read.
using RunTail = uint8_t* (*)(uint8_t* sp, const uint8_t* operand, VMExec* exec, Num l, Num r, RValue* aCell);

// A and B read by the general reads, then the tail; the first instruction
// alone when either is no number. A function of its own, so that the reals'
// path saves no registers for it.
template <Src A, Src B, RunTail kTail>
__attribute__((noinline)) uint8_t* ReadAnyKindsThen(uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    const uint8_t* at = operand - 4;
    Num l{0, 0, 0}, r{0, 0, 0};
    RValue* aCell = nullptr;
    if (!ReadSrc<A>(at, exec, &l, &aCell) || !ReadSrc<B>(at + kSrcBytes<A>, exec, &r))
        return RunFirst<A>(Load<uint32_t>(operand - 4), sp, operand, exec);
    return kTail(sp, operand, exec, l, r, aCell);
}

// A run whose operands are tried as two reals first (kTryReals), going on
// with kRealsTail, and otherwise read as any kinds, going on with kTail.
template <Src A, Src B, bool kTryReals, RunTail kRealsTail, RunTail kTail>
__attribute__((always_inline)) inline uint8_t* RealsFirst(uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    if constexpr (kTryReals) {
        Num l{0, 0, N_REAL}, r{0, 0, N_REAL};
        RValue* aCell = nullptr;
        if (__builtin_expect(ReadReals<A, B>(operand - 4, exec, &l.d, &r.d, &aCell), 1))
            return kRealsTail(sp, operand, exec, l, r, aCell);
    }
    return ReadAnyKindsThen<A, B, kTail>(sp, operand, exec);
}

// Where the result of a fused operator goes.
enum Dest : int {
    DEST_PUSH,         // pushed: the next instruction consumes it
    DEST_LOCAL,        // pop.v.v into a local (no index, scope in the word)
    DEST_LOCAL_A,      // the same into the local that A read
    DEST_SELF,         // pop.v.v into an instance variable of self
};

// push A; push B; op.B.A; and, by D, the store after it, once both operands
// are read. kJumpAfter: a store that a b follows (known when the run was
// chosen). kReals: both operands are known to be reals, so that the
// operator and the store need not look at their kinds again.
template <Src A, Src B, Dest D, bool kJumpAfter, int kSlot, bool kReals>
__attribute__((always_inline)) inline uint8_t* ArithTail(uint8_t* sp, const uint8_t* operand, VMExec* exec, Num l,
                                                         Num r, RValue* aCell) {
    if constexpr (kReals) {
        l.k = N_REAL;
        r.k = N_REAL;
    }
    const uint8_t* at = operand - 4;
    Num value{0, 0, 0};
    constexpr int32_t kOp = kSrcBytes<A> + kSrcBytes<B>;
    if (!ArithNums<kSlot>(kSlot ? 0 : VM_Slot(Load<uint32_t>(at + kOp)), l, r, &value))
        return RunFirst<A>(Load<uint32_t>(operand - 4), sp, operand, exec);
    constexpr bool kVariable = kSrcIsVar<A> || kSrcIsVar<B>;
    const int32_t start = static_cast<int32_t>(at - exec->code);
    if constexpr (D != DEST_PUSH) {
        static_assert(kVariable, "a stored result is a variable");
        const uint8_t* reference = at + kOp + 8;
        RValue* target;
        if constexpr (D == DEST_LOCAL_A) {
            target = aCell;
        } else if constexpr (D == DEST_LOCAL) {
            target = LocalCell(exec, Load<uint32_t>(reference));
        } else {
            target = SelfCell(exec, Load<uint32_t>(reference));
        }
        const int32_t popPc = start + kOp + 4;
        // A's cell held the number just read: it is plain.
        if (D != DEST_LOCAL_A && (!target || !IsPlainKind(target->kind))) {
            // The store is not a plain one: the pop runs as it is, on the
            // value the operator left.
            VariablePushState<A, B>();
            RValue result;
            SetNum(&result, value);
            return Chain(exec, popPc, PushValue(sp, result));
        }
        VariablePushState<A, B>();
        if constexpr (D == DEST_SELF) ArrayIndexError_Clear();
        SetNum(target, value);
        const int32_t next = popPc + 8;
        if constexpr (kJumpAfter) {
            // A loop's counter update is followed by its jump back: the jump
            // is taken here instead of by one more dispatch (it cannot fail,
            // and its target was checked when the code was decoded). The
            // loop's test at the target (usually a fused compare and branch)
            // runs from here too, without a trip through the loop.
            return Chain<false>(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(exec->code + next), next)),
                                sp);
        }
        // The handlers chosen per operator are chosen only where an
        // instruction follows the store.
        return Chain<false, kSlot == 0>(exec, next, sp);
    } else {
        VariablePushState<A, B>();
        if constexpr (kVariable) {
            RValue result;
            SetNum(&result, value);
            sp = PushValue(sp, result);
        } else {
            static_assert(A == SRC_REAL && B == SRC_REAL, "two typed constants are reals");
            sp -= 8;
            Store<double>(sp, value.d);
        }
        return Chain(exec, start + kOp + 4, sp);
    }
}

// push A; push B; op.B.A; and, by D, the store after it. Where the operator
// is known, two reals (by far the most common operands) take a path of
// their own.
template <Src A, Src B, Dest D, bool kJumpAfter = false, int kSlot = 0>
uint8_t* FusedArith(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    static_assert(D != DEST_LOCAL_A || A == SRC_LOCAL, "a store into A's local");
    return RealsFirst<A, B, kSlot != 0, ArithTail<A, B, D, kJumpAfter, kSlot, true>,
                      ArithTail<A, B, D, kJumpAfter, kSlot, false>>(sp, operand, exec);
}

// A loop's counter update and its test, fused across the jump back:
//   push local; push constant S; op; pop local; b top
//   top: push local; push B; set; bt or bf
// The update runs as FusedArith's store; the test at the target then runs
// here instead of by one more dispatch. When the test's operands are not
// plain numbers, the target's own handler takes over (through Chain), so
// the test runs exactly as if the jump had been dispatched.
//
// StepTail is the step once its operands are read; kReal: both are known to
// be reals (the constant taken as its real), so that the operator and the
// test need not look at kinds again.
template <Src S, Src B, bool JumpIfTrue, bool kIntoA, int kSlot, int kCmp, bool kReal>
__attribute__((always_inline)) inline uint8_t* StepTail(uint8_t* sp, const uint8_t* operand, VMExec* exec, Num l,
                                                        Num r, RValue* aCell) {
    if constexpr (kReal) {
        l.k = N_REAL;
        r.k = N_REAL;
    }
    const uint8_t* at = operand - 4;
    constexpr int32_t kOp = 8 + kSrcBytes<S>;
    Num value{0, 0, 0};
    if (!ArithNums<kSlot>(kSlot ? 0 : VM_Slot(Load<uint32_t>(at + kOp)), l, r, &value))
        return RunFirst<SRC_LOCAL>(Load<uint32_t>(operand - 4), sp, operand, exec);
    const uint32_t storeReference = Load<uint32_t>(at + kOp + 8);
    const int32_t slot = static_cast<int32_t>(storeReference & 0x0fffffff) - kIdBase;
    RValue* target;
    if constexpr (kIntoA) {
        target = aCell;
    } else {
        target = LocalCell(exec, storeReference);
        if (!target || !IsPlainKind(target->kind)) return RunFirst<SRC_LOCAL>(Load<uint32_t>(operand - 4), sp, operand, exec);
    }
    SetNum(target, value);
    // Where the jump back after the store lands, found when decoding.
    const int32_t top = RunEntryAt(exec, static_cast<int32_t>(at - exec->code)).loopTop;
    const uint8_t* test = exec->code + top;
    Num tl{0, 0, 0}, tr{0, 0, 0};
    // The test usually reads the counter just stored: its value is known,
    // and reading it back from the slot would wait on the store. The
    // handlers chosen per comparison kind are chosen only for such tests.
    const int32_t testSlot = static_cast<int32_t>(Load<uint32_t>(test + 4) & 0x0fffffff) - kIdBase;
    if (kCmp != 0 || testSlot == slot) {
        tl = value;
    } else if (!ReadSrc<SRC_LOCAL>(test, exec, &tl)) {
        return Chain<false>(exec, top, sp);
    }
    if (!ReadSrc<B>(test + 8, exec, &tr)) return Chain<false>(exec, top, sp);
    VariablePushState<SRC_LOCAL, B>();
    constexpr int32_t kSet = 8 + kSrcBytes<B>;
    const uint32_t kind = kCmp ? kCmp : (Load<uint32_t>(test + kSet) >> 8) & 0xf;
    if (CompareNums<kCmp>(kind, tl, tr) == JumpIfTrue) {
        const int32_t branchPc = top + kSet + 4;
        return Chain<false>(exec, static_cast<int32_t>(VM_BranchTarget(Load<uint32_t>(test + kSet + 4), branchPc)), sp);
    }
    // The handlers chosen per comparison kind are chosen only where an
    // instruction follows the test's branch.
    return Chain<false, kCmp == 0>(exec, top + kSet + 8, sp);
}

template <Src S, Src B, bool JumpIfTrue, bool kIntoA, int kSlot = 0, int kCmp = 0>
uint8_t* FusedStepAndTest(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    return RealsFirst<SRC_LOCAL, S, kCmp != 0, StepTail<S, B, JumpIfTrue, kIntoA, kSlot, kCmp, true>,
                      StepTail<S, B, JumpIfTrue, kIntoA, kSlot, kCmp, false>>(sp, operand, exec);
}

// ------------------------------------------------------------------ selection

inline uint32_t WordAt(const uint8_t* p) { return Load<uint32_t>(p); }

// Whether a word is followed by an operand word of its own: the has-operand
// bit alone does not say so, a first type without operand bytes (the 16-bit
// immediate, say) leaves none, and the word may be the last of the code.
inline bool OperandWordFollows(uint32_t word) { return VM_InstructionSize(word) >= 8; }

// Built-in variables whose getters only read the instance or the running
// script's arguments: reading one twice gives the same value.
bool PlainGetter(int32_t id) {
    static const char* const kNames[] = {"x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed",
                                         "direction", "speed", "friction", "gravity", "gravity_direction"};
    if (id < 0 || id >= Variable_BuiltInCount) return false;
    const char* name = Variable_BuiltIns[id].name;
    if (!name || !Variable_BuiltIns[id].getter) return false;
    g_builtinArguments[id] = {nullptr, 0};
    if (strncmp(name, "argument", 8) == 0) {
        const char* digits = name + 8;
        if (!*digits || strlen(digits) > 2) return false;
        for (const char* c = digits; *c; ++c)
            if (*c < '0' || *c > '9') return false;
        g_builtinArguments[id] = {Variable_BuiltIns[id].getter, atoi(digits)};
        return true;
    }
    for (const char* known : kNames)
        if (strcmp(name, known) == 0) return true;
    return false;
}

// The kind of operand push at pc, or -1.
int SrcAt(const VMBuffer* buffer, int32_t pc) {
    const uint32_t word = WordAt(buffer->m_data + pc);
    const uint32_t opcode = word >> 24;
    const uint32_t type = VM_FirstType(word);
    if (opcode == 0x84) return SRC_IMM;
    if (opcode == 0xc1 && type == VMT_VAR) return SRC_LOCAL;
    if (opcode != 0xc0) return -1;
    switch (type) {
        case VMT_DOUBLE: return SRC_REAL;
        case VMT_INT: return SRC_INT;
        case VMT_LONG: return SRC_LONG;
        case VMT_BOOL: return SRC_BOOL;
        case VMT_IMM: return SRC_IMM;
        case VMT_VAR: break;
        default: return -1;
    }
    // Variables: no index, scope in the word.
    const uint32_t reference = WordAt(buffer->m_data + pc + 4);
    if ((reference & 0xe0000000u) != 0xa0000000u) return -1;
    const int32_t id = static_cast<int32_t>(reference & 0x0fffffff);
    const int32_t scope = static_cast<int16_t>(word & 0xffff);
    // An argument of the running script with no scopes to climb.
    if (scope == -13) return (id >> 8 & 0xff) == 0 ? SRC_ARG : -1;
    if (scope == -7 && id >= kIdBase) return SRC_LOCALV;
    if (scope == -1 && id >= kIdBase) return SRC_SELF;
    if ((scope == -1 || scope == -6) && PlainGetter(id))
        return ArgumentNumber(id) >= 0 ? SRC_BUILTIN_ARG : SRC_BUILTIN;
    return -1;
}

// The declared type of the item each source leaves.
uint32_t SrcType(int src) {
    switch (src) {
        case SRC_REAL: return VMT_DOUBLE;
        case SRC_IMM:
        case SRC_INT: return VMT_INT;
        case SRC_LONG: return VMT_LONG;
        case SRC_BOOL: return VMT_BOOL;
        default: return VMT_VAR;
    }
}

// Tables of the instantiations, indexed by the operand kinds.
template <template <Src, Src> class H, Src A, size_t... B>
constexpr std::array<VMHandler, SRC_KINDS> RowOf(std::index_sequence<B...>) {
    return {H<A, static_cast<Src>(B)>::kHandler...};
}
template <template <Src, Src> class H, size_t... A>
constexpr std::array<std::array<VMHandler, SRC_KINDS>, SRC_KINDS> TableOf(std::index_sequence<A...>) {
    return {RowOf<H, static_cast<Src>(A)>(std::make_index_sequence<SRC_KINDS>())...};
}
template <template <Src, Src> class H>
constexpr auto kTable = TableOf<H>(std::make_index_sequence<SRC_KINDS>());

template <bool J>
struct CompareOf {
    template <Src A, Src B>
    struct H {
        static constexpr VMHandler kHandler = FusedCompareBranch<A, B, J>;
    };
};

// Compares of a local (a loop's test) or a built-in (argument0 in a
// recursive script) with any operand: a handler per comparison kind.
template <Src A, bool J, size_t... K>
constexpr std::array<std::array<VMHandler, 6>, SRC_KINDS> CompareKindsRow(std::index_sequence<K...>) {
    return {std::array<VMHandler, 6>{FusedCompareBranch<A, static_cast<Src>(K), J, 1>,
                                     FusedCompareBranch<A, static_cast<Src>(K), J, 2>,
                                     FusedCompareBranch<A, static_cast<Src>(K), J, 3>,
                                     FusedCompareBranch<A, static_cast<Src>(K), J, 4>,
                                     FusedCompareBranch<A, static_cast<Src>(K), J, 5>,
                                     FusedCompareBranch<A, static_cast<Src>(K), J, 6>}...};
}
template <Src A, bool J>
constexpr auto kCompareKinds = CompareKindsRow<A, J>(std::make_index_sequence<SRC_KINDS>());

VMHandler CompareKindHandler(int a, int b, bool jumpIfTrue, uint32_t kind) {
    if (kind < 1 || kind > 6) return nullptr;
    if (a == SRC_LOCAL) return jumpIfTrue ? kCompareKinds<SRC_LOCAL, true>[b][kind - 1] : kCompareKinds<SRC_LOCAL, false>[b][kind - 1];
    if (a == SRC_BUILTIN)
        return jumpIfTrue ? kCompareKinds<SRC_BUILTIN, true>[b][kind - 1] : kCompareKinds<SRC_BUILTIN, false>[b][kind - 1];
    if (a == SRC_BUILTIN_ARG)
        return jumpIfTrue ? kCompareKinds<SRC_BUILTIN_ARG, true>[b][kind - 1]
                          : kCompareKinds<SRC_BUILTIN_ARG, false>[b][kind - 1];
    return nullptr;
}

// Stores into a local of a local and any operand (a running sum, say): a
// handler per operator.
template <Dest D, bool J, int kSlot, size_t... B>
constexpr std::array<VMHandler, SRC_KINDS> ArithSlotRow(std::index_sequence<B...>) {
    return {FusedArith<SRC_LOCAL, static_cast<Src>(B), D, J, kSlot>...};
}
template <Dest D, bool J, int kSlot>
constexpr auto kArithSlots = ArithSlotRow<D, J, kSlot>(std::make_index_sequence<SRC_KINDS>());

template <Dest D, bool J>
VMHandler ArithSlotHandler(int b, uint32_t slot) {
    switch (slot) {
        case 8: return kArithSlots<D, J, 8>[b];
        case 9: return kArithSlots<D, J, 9>[b];
        case 12: return kArithSlots<D, J, 12>[b];
        case 13: return kArithSlots<D, J, 13>[b];
        default: return nullptr;
    }
}

template <Src A, Src B, Dest D, bool J>
constexpr VMHandler ArithPick() {
    constexpr bool kVariable = kSrcIsVar<A> || kSrcIsVar<B>;
    // Only a variable result is stored, only a local's read can be the
    // store's target, and of two typed constants only reals are fused.
    if constexpr ((D != DEST_PUSH && !kVariable) || (D == DEST_LOCAL_A && A != SRC_LOCAL) ||
                  (D != DEST_LOCAL && D != DEST_LOCAL_A && J) ||
                  (!kVariable && (A != SRC_REAL || B != SRC_REAL))) {
        return nullptr;
    } else {
        return FusedArith<A, B, D, J>;
    }
}

template <Dest D, bool J>
struct ArithOf {
    template <Src A, Src B>
    struct H {
        static constexpr VMHandler kHandler = ArithPick<A, B, D, J>();
    };
};

template <Src S, bool J, bool I, size_t... B>
constexpr std::array<VMHandler, SRC_KINDS> StepRow(std::index_sequence<B...>) {
    return {FusedStepAndTest<S, static_cast<Src>(B), J, I>...};
}
template <Src S, bool J, bool I>
constexpr auto kStep = StepRow<S, J, I>(std::make_index_sequence<SRC_KINDS>());

template <Src S, bool J, bool I>
VMHandler FusedStepHandler(int b) {
    return kStep<S, J, I>[b];
}

// Loop steps that add or subtract and store into the counter they read,
// with a test whose limit is a constant or a local, have a handler per
// operator and comparison kind, so neither is read or switched on per run.
template <Src S, Src B, bool J, int kSlot, size_t... K>
constexpr std::array<VMHandler, 6> StepKindsB(std::index_sequence<K...>) {
    return {FusedStepAndTest<S, B, J, true, kSlot, static_cast<int>(K) + 1>...};
}
template <Src S, Src B, bool J, int kSlot>
constexpr auto kStepKinds = StepKindsB<S, B, J, kSlot>(std::make_index_sequence<6>());

template <Src S, Src B, bool J>
VMHandler StepKindHandler(uint32_t slot, uint32_t kind) {
    if (kind < 1 || kind > 6) return nullptr;
    if (slot == 12) return kStepKinds<S, B, J, 12>[kind - 1];
    if (slot == 13) return kStepKinds<S, B, J, 13>[kind - 1];
    return nullptr;
}

template <Src S, bool J>
VMHandler StepKindRow(int b, uint32_t slot, uint32_t kind) {
    switch (b) {
        case SRC_INT: return StepKindHandler<S, SRC_INT, J>(slot, kind);
        case SRC_IMM: return StepKindHandler<S, SRC_IMM, J>(slot, kind);
        case SRC_REAL: return StepKindHandler<S, SRC_REAL, J>(slot, kind);
        case SRC_LOCAL: return StepKindHandler<S, SRC_LOCAL, J>(slot, kind);
        default: return nullptr;
    }
}

// The step's constant (a double or a 16-bit immediate) picks the row.
VMHandler StepAndTestTable(int step, int b, bool jumpIfTrue, bool intoA, bool testsCounter, uint32_t slot,
                           uint32_t kind) {
    if (intoA && testsCounter) {
        VMHandler kinded = step == SRC_IMM ? (jumpIfTrue ? StepKindRow<SRC_IMM, true>(b, slot, kind)
                                                         : StepKindRow<SRC_IMM, false>(b, slot, kind))
                                           : (jumpIfTrue ? StepKindRow<SRC_REAL, true>(b, slot, kind)
                                                         : StepKindRow<SRC_REAL, false>(b, slot, kind));
        if (kinded) return kinded;
    }
    if (jumpIfTrue) {
        if (step == SRC_IMM) return intoA ? FusedStepHandler<SRC_IMM, true, true>(b) : FusedStepHandler<SRC_IMM, true, false>(b);
        return intoA ? FusedStepHandler<SRC_REAL, true, true>(b) : FusedStepHandler<SRC_REAL, true, false>(b);
    }
    if (step == SRC_IMM) return intoA ? FusedStepHandler<SRC_IMM, false, true>(b) : FusedStepHandler<SRC_IMM, false, false>(b);
    return intoA ? FusedStepHandler<SRC_REAL, false, true>(b) : FusedStepHandler<SRC_REAL, false, false>(b);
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

// The branch word that ends a compare run at index (set of kind 1-6, then
// bt or bf), or 0.
uint32_t CompareBranchAt(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget, const Run& run) {
    const uint32_t kind = (run.op >> 8) & 0xff;
    if (VM_Slot(run.op) != 21 || kind < 1 || kind > 6) return 0;
    if (index + 3 >= buffer->m_instructionCount || isTarget[buffer->m_offsets[index + 3] / 4]) return 0;
    const uint32_t branch = WordAt(buffer->m_data + buffer->m_offsets[index + 3]) >> 24;
    return branch == 0xb7 || branch == 0xb8 ? branch : 0;
}

// add, sub, mul, div in the standard mode.
bool FusableOperator(uint32_t op) {
    const uint32_t slot = VM_Slot(op);
    return (slot == 8 || slot == 9 || slot == 12 || slot == 13) && (op & 0xff00) == 0;
}

// After a counter update that ends at pc: a jump back to a compare run of
// a local with something, which the update can run as well.
VMHandler StepAndTest(const VMBuffer* buffer, int step, int32_t pc, const uint8_t* isTarget, bool intoA,
                      uint32_t slot, int32_t* loopTop) {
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
    // Whether the test reads the local the step stores (whose reference is
    // the word before the jump).
    const bool testsCounter = ((WordAt(buffer->m_data + top + 4) ^ WordAt(buffer->m_data + pc - 4)) & 0x0fffffffu) == 0;
    const bool followed = topIndex + 4 < buffer->m_instructionCount;
    VMHandler handler =
        StepAndTestTable(step, test.b, branch == 0xb7, intoA, testsCounter && followed, slot, (test.op >> 8) & 0xf);
    if (handler) *loopTop = static_cast<int32_t>(top);
    return handler;
}

// The store after an operator at popPc: DEST_LOCAL or DEST_SELF, or -1.
int StoreAt(const VMBuffer* buffer, int32_t popPc) {
    const uint32_t pop = WordAt(buffer->m_data + popPc);
    // The reference is read only once the word says it is there: the
    // last instruction of the code may have no operand after it.
    if (!OperandWordFollows(pop) || (pop >> 24) != 0x45) return -1;
    const uint32_t reference = WordAt(buffer->m_data + popPc + 4);
    if ((reference & 0xe0000000u) != 0xa0000000u) return -1;  // no index, scope in the word
    if ((pop & 0xffffff) == 0x55fff9) return DEST_LOCAL;
    if ((pop & 0xffffff) == 0x55ffff && static_cast<int32_t>(reference & 0x0fffffff) >= kIdBase) return DEST_SELF;
    return -1;
}

template <Dest D, bool J>
VMHandler ArithHandler(int a, int b) {
    return kTable<ArithOf<D, J>::template H>[a][b];
}

// The handler of a run that starts at index, or null.
VMHandler RunHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget, int32_t* loopTop) {
    const int32_t count = buffer->m_instructionCount;
    const int32_t* offsets = buffer->m_offsets;
    Run run;
    if (!RunAt(buffer, index, isTarget, &run)) return nullptr;
    const int a = run.a, b = run.b;
    const uint32_t op = run.op;
    if (VM_Slot(op) == 21) {  // set
        const uint32_t branch = CompareBranchAt(buffer, index, isTarget, run);
        if (branch != 0xb7 && branch != 0xb8) return nullptr;
        if (index + 4 < count)
            if (VMHandler kinded = CompareKindHandler(a, b, branch == 0xb7, (op >> 8) & 0xf)) return kinded;
        return branch == 0xb7 ? kTable<CompareOf<true>::template H>[a][b] : kTable<CompareOf<false>::template H>[a][b];
    }
    if (!FusableOperator(op)) return nullptr;
    // Typed booleans go through the operators' own checks.
    if (a == SRC_BOOL || b == SRC_BOOL) return nullptr;
    if (index + 3 < count && !isTarget[offsets[index + 3] / 4]) {
        const int32_t popPc = offsets[index + 3];
        const int dest = StoreAt(buffer, popPc);
        if (dest == DEST_LOCAL) {
            // The store goes to the local A reads: A's checks cover it.
            const bool intoA = a == SRC_LOCAL && ((WordAt(buffer->m_data + offsets[index] + 4) ^
                                                   WordAt(buffer->m_data + popPc + 4)) & 0x0fffffffu) == 0;
            if (a == SRC_LOCAL && (b == SRC_REAL || b == SRC_IMM)) {
                if (VMHandler step = StepAndTest(buffer, b, popPc + 8, isTarget, intoA, VM_Slot(op), loopTop)) return step;
            }
            // The word after the store is known here: a b there is taken
            // by the store's handler.
            const int32_t next = popPc + 8;
            const bool jumpAfter = next + 4 <= buffer->m_size && (WordAt(buffer->m_data + next) >> 24) == 0xb6;
            if (a == SRC_LOCAL && (jumpAfter || index + 4 < count)) {
                const uint32_t slot = VM_Slot(op);
                VMHandler kinded = intoA ? (jumpAfter ? ArithSlotHandler<DEST_LOCAL_A, true>(b, slot)
                                                      : ArithSlotHandler<DEST_LOCAL_A, false>(b, slot))
                                         : (jumpAfter ? ArithSlotHandler<DEST_LOCAL, true>(b, slot)
                                                      : ArithSlotHandler<DEST_LOCAL, false>(b, slot));
                if (kinded) return kinded;
            }
            VMHandler store = intoA ? (jumpAfter ? ArithHandler<DEST_LOCAL_A, true>(a, b) : ArithHandler<DEST_LOCAL_A, false>(a, b))
                                    : (jumpAfter ? ArithHandler<DEST_LOCAL, true>(a, b) : ArithHandler<DEST_LOCAL, false>(a, b));
            if (store) return store;
        } else if (dest == DEST_SELF) {
            if (VMHandler store = ArithHandler<DEST_SELF, false>(a, b)) return store;
        }
    }
    return ArithHandler<DEST_PUSH, false>(a, b);
}

// The word of instruction index + k when it exists and no jump lands on
// it, else 0 (no instruction is the word 0 in these runs).
uint32_t FollowingWord(const VMBuffer* buffer, int32_t index, int32_t k, const uint8_t* isTarget) {
    if (index + k >= buffer->m_instructionCount) return 0;
    const int32_t pc = buffer->m_offsets[index + k];
    return isTarget[pc / 4] ? 0 : WordAt(buffer->m_data + pc);
}

inline bool IsConvVarToInt(uint32_t w) { return (w >> 24) == 0x07 && ((w >> 16) & 0xff) == 0x25 && (w & 0xf00) == 0; }
inline bool IsIndexCheck(uint32_t w) { return (w >> 24) == 0xff && (w & 0xffff) == 0xffff; }
// push.v or pop.v.v of an element of a local array (index on the stack,
// scope in the word); the reference follows the word.
inline int LocalElementAccess(const VMBuffer* buffer, int32_t index, int32_t k, const uint8_t* isTarget) {
    const uint32_t w = FollowingWord(buffer, index, k, isTarget);
    if (!w || !OperandWordFollows(w) || (w & 0xffff) != 0xfff9) return 0;
    const uint32_t reference = WordAt(buffer->m_data + buffer->m_offsets[index + k] + 4);
    if ((reference & 0xe0000000u) != 0x20000000u || static_cast<int32_t>(reference & 0x0fffffff) < kIdBase) return 0;
    if ((w >> 24) == 0xc0 && VM_FirstType(w) == VMT_VAR) return 1;
    if ((w >> 24) == 0x45 && (w & 0xffffff) == 0x55fff9) return 2;
    return 0;
}

// An element access indexed by a local, or a two-index flat index, that
// starts at index (a push.l), or null.
VMHandler ElementRun(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget) {
    if (!IsConvVarToInt(FollowingWord(buffer, index, 1, isTarget))) return nullptr;
    const bool check = IsIndexCheck(FollowingWord(buffer, index, 2, isTarget));
    const int access = LocalElementAccess(buffer, index, check ? 3 : 2, isTarget);
    if (access == 1) {
        const int32_t k = check ? 4 : 3;
        const uint32_t op = FollowingWord(buffer, index, k, isTarget);
        if (op && FusableOperator(op) && ((op >> 16) & 0xff) == 0x55 && FollowingWord(buffer, index, k + 1, isTarget) &&
            StoreAt(buffer, buffer->m_offsets[index + k + 1]) == DEST_LOCAL)
            return check ? FusedLocalElement<true, true, true> : FusedLocalElement<false, true, true>;
        return check ? FusedLocalElement<true, true> : FusedLocalElement<false, true>;
    }
    if (access == 2) return check ? FusedLocalElement<true, false> : FusedLocalElement<false, false>;
    // push.l i; conv.v.i; break; push.i 32000; mul.i.i; push.l j; conv.v.i; break; add.i.i
    if (!check) return nullptr;
    const uint32_t span = FollowingWord(buffer, index, 3, isTarget);
    if (span != 0xc0020000u || WordAt(buffer->m_data + buffer->m_offsets[index + 3] + 4) != 32000u) return nullptr;
    if (FollowingWord(buffer, index, 4, isTarget) != 0x08220000u) return nullptr;
    const uint32_t column = FollowingWord(buffer, index, 5, isTarget);
    if ((column >> 24) != 0xc1 || VM_FirstType(column) != VMT_VAR) return nullptr;
    if (!IsConvVarToInt(FollowingWord(buffer, index, 6, isTarget)) ||
        !IsIndexCheck(FollowingWord(buffer, index, 7, isTarget)) ||
        FollowingWord(buffer, index, 8, isTarget) != 0x0c220000u)
        return nullptr;
    return FusedGridIndex;
}

// A single instruction with a fast form of its own, or null.
VMHandler SingleHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget) {
    const int32_t pc = buffer->m_offsets[index];
    const uint32_t word = WordAt(buffer->m_data + pc);
    const uint32_t opcode = word >> 24;
    const int src = SrcAt(buffer, pc);
    // The instruction after this one when no jump lands on it, else 0.
    const uint32_t following = FollowingWord(buffer, index, 1, isTarget);
    if (opcode == 0xc0 && VM_FirstType(word) == VMT_STRING && VM_Slot(following) == 21 &&
        ((following >> 16) & 0xff) == 0x56 && ((following >> 8) & 0xf) >= 1 && ((following >> 8) & 0xf) <= 6)
        return FusedCompareConstantText;
    // An operand pushed for an operator whose other operand is the variable
    // already on the stack.
    if (src >= 0 && src != SRC_BOOL && following && FusableOperator(following) &&
        VM_FirstType(following) == SrcType(src) && VM_SecondType(following) == VMT_VAR)
        return kStackSrcArith[static_cast<size_t>(src)];
    if (src == SRC_ARG || src == SRC_BUILTIN || src == SRC_BUILTIN_ARG) {
        // Followed by ret.v: the two return the value.
        if ((following >> 24) == 0x9c && VM_FirstType(following) == VMT_VAR)
            return src == SRC_ARG ? VM_ReturnArgument : FusedReturnBuiltin;
        if (src == SRC_ARG) return FusedPushArgument;
    }
    if ((src == SRC_IMM || src == SRC_INT) && (following >> 24) == 0x07 && ((following >> 16) & 0xff) == 0x52 &&
        (following & 0xf00) == 0)
        return src == SRC_IMM ? FusedIntToVar<SRC_IMM> : FusedIntToVar<SRC_INT>;
    if (src == SRC_LOCAL) {
        if (VMHandler element = ElementRun(buffer, index, isTarget)) return element;
    }
    if (src == SRC_SELF) return FastPushSelf;
    if (FusableOperator(word) && ((word >> 16) & 0xff) == 0x55 && index + 1 < buffer->m_instructionCount) {
        const int32_t popPc = buffer->m_offsets[index + 1];
        if (!isTarget[popPc / 4] && StoreAt(buffer, popPc) == DEST_LOCAL) return FusedStackArithStore;
    }
    if (src == SRC_BUILTIN || src == SRC_BUILTIN_ARG) return FastPushBuiltin;
    // Elements of a local array: the index on the stack, the scope in the word.
    if ((opcode == 0xc0 || opcode == 0x45) && OperandWordFollows(word) && (word & 0xffff) == 0xfff9) {
        const uint32_t reference = WordAt(buffer->m_data + pc + 4);
        if ((reference & 0xe0000000u) == 0x20000000u) {
            if (opcode == 0xc0 && VM_FirstType(word) == VMT_VAR) return FastPushLocalElement;
            if (opcode == 0x45 && (word & 0xffffff) == 0x55fff9) return FastPopLocalElement;
        }
    }
    if (opcode == 0x07 && ((word >> 16) & 0xff) == 0x25 && (word & 0xf00) == 0) return FastConvVarToInt;
    if (opcode == 0xff && (word & 0xffff) == 0xffff) return FastCheckIndex;
    if (((word >> 16) & 0xff) == 0x22 && (word & 0xff00) == 0) {
        if (opcode == 0x0c) return FastIntPair<0>;
        if (opcode == 0x0d) return FastIntPair<1>;
        if (opcode == 0x08) return FastIntPair<2>;
    }
    return nullptr;
}

}  // namespace

VMHandler VM_FusedHandler(const VMBuffer* buffer, int32_t index, const uint8_t* isTarget, int32_t* loopTop) {
    if (index < 0 || index >= buffer->m_instructionCount) return nullptr;
    if (VMHandler run = RunHandler(buffer, index, isTarget, loopTop)) return run;
    return SingleHandler(buffer, index, isTarget);
}

namespace {

template <VMHandler H>
uint8_t* Chained(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec) {
    EnterInstruction(exec, operand);
    return DispatchNext(exec, H(word, sp, operand, exec));
}

struct ChainPair {
    VMHandler plain;
    VMHandler chained;
};

template <VMHandler... H>
constexpr std::array<ChainPair, sizeof...(H)> ChainPairs() {
    return {ChainPair{H, Chained<H>}...};
}

// Every handler the decoding installs besides the fused runs, which chain
// on their own fast paths.
const auto kChainPairs =
    ChainPairs<DoPush, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop, DoDup, DoConv, DoMul, DoDiv,
               DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr, DoXor, DoNeg, DoNot, DoShl, DoShr, DoSet, DoBranch,
               DoBranchTrue, DoBranchFalse, DoCall, DoPushEnv, DoPopEnv, DoRet, DoExit, DoPopNull, DoPopLocal,
               DoConvIntToVar, VM_CallBuiltin, VM_CallScript, VM_ReturnArgument, FusedReturnBuiltin,
               FastPushLocalElement, FastPopLocalElement, FastConvVarToInt, FastCheckIndex,
               FastIntPair<0>, FastIntPair<1>, FastIntPair<2>>();

}  // namespace

VMHandler VM_ChainingHandler(VMHandler h) {
    // A local's push has a fast form of its own that hands over itself.
    if (h == DoPushLocal) return FastPushLocal;
    for (const ChainPair& pair : kChainPairs)
        if (pair.plain == h) return pair.chained;
    return h;
}

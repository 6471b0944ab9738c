// Helpers shared by the interpreter's handler files. Stack items sit at any
// 4-byte boundary, so they are read and written with memcpy; a variable item
// is worked on in an aligned local copy and written back whole.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/math_epsilon.h"
#include "script/value.h"
#include "script/vm.h"

// The text of string-table entry index (checked against the loaded data);
// "" outside the table.
const char* StringTableText(int32_t index);

namespace vmi {

template <class T>
inline T Load(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void Store(uint8_t* p, T v) {
    memcpy(p, &v, sizeof v);
}

inline RValue LoadValue(const uint8_t* p) {
    RValue v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreValue(uint8_t* p, const RValue& v) { memcpy(p, &v, sizeof v); }

// A copy with reference semantics that also carries the payload of kinds
// the value layer copies without one (undefined, null), so that their
// payload reads the same afterwards.
inline void CopyValue(RValue* destination, const RValue* source) {
    destination->i64 = source->i64;
    RValue_Copy(destination, source);
}

// Kinds whose copy is the 16 bytes themselves: no reference to take, no
// ownership flag to drop, no write barrier.
__attribute__((always_inline)) inline bool IsPlainKind(uint32_t kindWord) {
    switch (kindWord) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_UNDEFINED:
        case VALUE_NULL:
        case VALUE_UNSET:
            return true;
        default:
            return false;
    }
}

// Releases what the value owns and leaves it undefined.
inline void Release(RValue* v) {
    if (RValue_KindNeedsRelease(v->kind)) RValue_Free(v);
    RValue_SetUndefined(v);
}

inline void ReleaseString(RefString* s) {
    if (s) RefString_Release(s);
}

// Pushes a 16-byte value.
inline uint8_t* PushValue(uint8_t* sp, const RValue& v) {
    sp -= 16;
    StoreValue(sp, v);
    return sp;
}

inline uint8_t* PushBoolValue(uint8_t* sp, bool b) {
    RValue v;
    RValue_SetBool(&v, b);
    return PushValue(sp, v);
}

// The name of the running code, for variable names in messages.
inline const char* CodeName(const VMExec* exec) { return exec && exec->name ? exec->name : ""; }

// Makes sure bytes more can be pushed below sp; the (possibly moved) sp.
inline uint8_t* EnsureStack(VMExec* exec, uint8_t* sp, int64_t bytes) {
    while (sp - bytes < exec->stackGuard) {
        uint8_t* moved = VM_GrowStack(exec, sp);
        if (moved == sp && exec->stackBlock && sp - bytes < exec->stackGuard) break;  // no memory
        sp = moved;
    }
    return sp;
}

// Stack bytes of an operand of the operators, conv and set by its declared
// type: types 7 to 15 take none there.
constexpr int32_t kItemBytes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// An item read into a temporary value by its declared type, as the
// ECMAScript modes see it: floats and integers become numbers, a boolean a
// bool, a variable itself, a string a string value (owned stack content moves
// into the temporary), ".u" undefined; other types leave it unset.
inline RValue ReadTemporary(const uint8_t* p, uint32_t type) {
    RValue v;
    switch (type) {
        case VMT_DOUBLE: RValue_SetReal(&v, Load<double>(p)); break;
        case VMT_FLOAT: RValue_SetReal(&v, Load<float>(p)); break;
        case VMT_INT: RValue_SetReal(&v, Load<int32_t>(p)); break;
        case VMT_LONG: RValue_SetReal(&v, static_cast<double>(Load<int64_t>(p))); break;
        case VMT_BOOL:
            v.real = static_cast<double>(Load<int32_t>(p));
            v.flags = 0;
            v.kind = VALUE_BOOL;
            break;
        case VMT_VAR: v = LoadValue(p); break;
        case VMT_STRING:
            v.str = Load<RefString*>(p);
            v.flags = 0;
            v.kind = VALUE_STRING;
            break;
        case VMT_UNSET: RValue_SetUndefined(&v); break;
        default: RValue_SetUnset(&v); break;
    }
    return v;
}

// The real comparison of set: two infinities of the same sign compare equal,
// and kinds 1-6 (lt, le, eq, ne, ge, gt) allow the math epsilon.
__attribute__((always_inline)) inline double RealDifference(double l, double r) {
    double d = l - r;
    if (std::isnan(d) && std::isinf(l) && std::isinf(r)) d = 0;
    return d;
}

__attribute__((always_inline)) inline bool RealTest(uint32_t kind, double d) {
    const double e = MathEpsilon;
    switch (kind) {
        case 1: return d < -e;
        case 2: return d <= e;
        case 3: return -e <= d && d <= e;
        case 4: return d < -e || d > e;
        case 5: return d >= -e;
        case 6: return d > e;
        default: return false;
    }
}

// The comparison of set (kinds 1-6) of two texts by their order (strcmp's sign).
inline bool OrderTest(uint32_t kind, int order) {
    switch (kind) {
        case 1: return order < 0;
        case 2: return order <= 0;
        case 3: return order == 0;
        case 4: return order != 0;
        case 5: return order >= 0;
        case 6: return order > 0;
        default: return false;
    }
}

// A number item as the real fast paths read it: a typed double, or a
// variable holding a real or a bool. False for anything else.
inline bool RealItem(const uint8_t* p, uint32_t type, double* out) {
    if (type == VMT_DOUBLE) {
        *out = Load<double>(p);
        return true;
    }
    if (type == VMT_VAR) {
        const uint32_t kind = Load<uint32_t>(p + 12);
        if (kind == VALUE_REAL || kind == VALUE_BOOL) {
            *out = Load<double>(p);
            return true;
        }
    }
    return false;
}

// Handlers of the decoded code hand over to the next instruction's handler
// themselves instead of returning to the dispatch loop: each handler then has
// its own indirect jump (which predicts far better than the loop's single
// one) and the loop's bookkeeping is skipped. The compiler turns the call
// into a jump; where it does not (unoptimised or instrumented builds), each
// hand-over takes native stack, and once the chain is kChainStackBytes below
// where the loop started it the loop takes over again. The bound is a
// comparison with the stack pointer, not a count: a count kept in memory
// would chain every hand-over to the one before it through a store and a
// load. Only handlers the fast loop runs may chain: the debug loop runs the
// plain table, which never does.
constexpr uintptr_t kChainStackBytes = 64 * 1024;
extern uintptr_t ChainStackFloor;

__attribute__((always_inline)) inline uintptr_t NativeStackPointer() {
#if defined(__x86_64__)
    uintptr_t p;
    asm("mov %%rsp, %0" : "=r"(p));
    return p;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

__attribute__((always_inline)) inline bool ChainTooDeep() { return NativeStackPointer() < ChainStackFloor; }

// Records instruction index (at offset pc) as the current one and points
// the execution past it, as the loop does before running it.
__attribute__((always_inline)) inline void RecordPosition(VMExec* exec, int32_t index, int32_t pc) {
    exec->currentInstruction = pc;
    exec->pc = exec->offsets[index + 1];
    exec->index = index + 1;
}

// The run-table entry of the instruction at offset pc (a multiple of 4).
__attribute__((always_inline)) inline const VMRunEntry& RunEntryAt(const VMExec* exec, int32_t pc) {
    return *reinterpret_cast<const VMRunEntry*>(reinterpret_cast<const uint8_t*>(exec->run) +
                                                static_cast<uintptr_t>(static_cast<uint32_t>(pc)) * 4);
}

// Runs instruction index (at offset pc) as the loop does.
__attribute__((always_inline)) inline uint8_t* RunInstruction(VMExec* exec, int32_t index, int32_t pc, uint8_t* sp) {
    RecordPosition(exec, index, pc);
    const uint8_t* at = exec->code + pc;
    return RunEntryAt(exec, pc).handler(Load<uint32_t>(at), sp, at + 4, exec);
}

// A hand-over runs the next handler without recording its position: the
// fast paths of the fused handlers never read it, and every handler that
// may (a plain one, through its chaining wrapper, or a fused one leaving its
// fast path) records it first with EnterInstruction. Three stores and a load
// fewer on every hand-over between fast paths.
__attribute__((always_inline)) inline uint8_t* HandOver(VMExec* exec, int32_t pc, uint8_t* sp) {
    const uint8_t* at = exec->code + pc;
    return RunEntryAt(exec, pc).handler(Load<uint32_t>(at), sp, at + 4, exec);
}

// RecordPosition for the instruction whose operand bytes start at `operand`.
__attribute__((always_inline)) inline void EnterInstruction(VMExec* exec, const uint8_t* operand) {
    const int32_t pc = static_cast<int32_t>(operand - 4 - exec->code);
    RecordPosition(exec, exec->indexMap[static_cast<uint32_t>(pc) >> 2], pc);
}

// After a handler: what the loop would do next, when the loop would do
// nothing else first (no exception on its way, no stack to grow, not at the
// end of the code); otherwise back to the loop, which does it.
__attribute__((always_inline)) inline uint8_t* DispatchNext(VMExec* exec, uint8_t* sp) {
    if (__builtin_expect(VM_PendingException.pending || sp < exec->stackGuard || exec->pc >= exec->size ||
                             ChainTooDeep(),
                         0))
        return sp;
    return HandOver(exec, exec->pc, sp);
}

}  // namespace vmi


// Arithmetic and logic instructions: add, sub, mul, div, rem, mod, and, or,
// xor, shl, shr, neg and not.
//
// Each operand is read by its declared type, a variable is resolved by the
// kind it holds, and the pair of working types selects the computation. Some
// results look odd but are the language's rules and are intended: a number
// plus a string parses the string (and truncates it to an integer first, so
// 1.5 + "2.7" is 3.5), a string plus a number is an error, "rem" is the
// truncated quotient, and an integer divided by an integer truncates.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "script/number_parse.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/vm.h"
#include "script/vm_internal.h"

using namespace vmi;

namespace {

// The values index kText, so a new operator needs its row at the same position there. BitOp,
// ComputeShift and the alternative modes take some operators in their default branch, so look
// there too before adding one.
enum Op { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_REM, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR };

// Working types share the codes of the item types; NONE is accepted nowhere.
enum Work : uint32_t { W_D = 0, W_F = 1, W_I = 2, W_L = 3, W_B = 4, W_V = 5, W_S = 6, W_NONE = 7 };

// Indexed by item type code; gives the stack bytes an item takes. Each step from one operand to
// the next goes through this table.
const auto& kOperandBytes = kItemBytes;

// A null field means the operator has no such text. A null prefix makes ResolveOperand report the
// bare message, and a null stringVar falls back to string.
struct OpText {
    const char* right;       // prefix of the right operand's variable errors
    const char* left;        // prefix of the left operand's
    const char* string;      // a string that does not convert
    const char* stringVar;   // the same when the right operand is a variable (div, rem)
    const char* pair;        // pair not accepted
    const char* zero;        // zero divisor
};

// One row per Op, in enum order. Add and mul have no string text because ResolveOperand does not
// send their strings to ParseStringOperand, and only the three dividing operators carry a zero
// text.
const OpText kText[] = {
    {"DoAdd :1:", "DoAdd :2:", nullptr, nullptr, "DoAdd :: Execution Error", nullptr},
    {"DoSub :1:", "DoSub :2:", "DoSub :: Execution Engine - Cannot operate on string type", nullptr,
     "DoSub:: Execution Error", nullptr},
    {nullptr, nullptr, nullptr, nullptr, "DoMul :: Execution Error", nullptr},
    {"DoDiv :1:", "DoDiv :2:", "DoDiv :: Execution Engine - Cannot operate on string type",
     "DoDiv :1: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Error",
     "DoDiv :: Divide by zero"},
    {"DoRem :1:", "DoRem :2:", "DoRem :: Execution Engine - Cannot operate on string type",
     "DoRem :1: Execution Engine - Cannot operate on string type", "DoRem :: Execution Error",
     "DoRem :: Divide by zero"},
    {"DoMod :1:", "DoMod :2:", "DoMod :: Execution Engine - Cannot operate on string type", nullptr,
     "DoMod :: Execution Error", "DoMod :: Divide by zero"},
    {"DoAnd :1:", "DoAnd :2:", "DoAnd :: Execution Engine - Cannot operate on string type", nullptr,
     "DoAnd :: Execution Error", nullptr},
    {"DoOr :1:", "DoOr :2:", "DoOr :: Execution Engine - Cannot operate on string type", nullptr,
     "DoOr :: Execution Error", nullptr},
    {"DoXor :1:", "DoXor :2:", "DoXor :: Execution Engine - Cannot operate on string type", nullptr,
     "DoXor :: Execution Error", nullptr},
    {"DoShl ::", "DoShl :2:", "DoShl :: Execution Engine - Cannot operate on string type", nullptr,
     "DoShl :: Execution Error", nullptr},
    {"DoShr :1:", "DoShr :2:", "DoShr :: Execution Engine - Cannot operate on string type", nullptr,
     "DoShr :: Execution Error", nullptr},
};

// Three types are kept because they answer different questions: item says what to release,
// declared picks the result slot, work picks the computation. A variable holding the int32 5 has
// item and declared VMT_VAR but work W_I; a typed string "3" under sub ends as item VMT_STRING,
// declared VMT_DOUBLE, work W_D with d = 3.
struct Operand {
    uint32_t item;  // the item's type as read (what it owns)
    uint32_t declared;
    uint32_t work;
    double d;
    float f;
    int32_t i;
    int64_t l;
    RefString* s;
    RValue v;  // the variable item as read (released when consumed)
};

// A null string object and a null text both read as empty text, so callers can pass the result to
// strlen and strtod without a test.
inline const char* StringText(const RefString* s) { return s && s->text ? s->text : ""; }

void ReadOperand(const uint8_t* p, uint32_t type, Operand* o) {
    memset(o, 0, sizeof *o);
    o->item = type;
    o->declared = type;
    // Codes up to W_S carry over unchanged. A typed bool becomes W_B with its value in i. A typed
    // float becomes W_F, which ResultType has no accepted pair for, so it ends in the pair error.
    o->work = type <= W_S ? type : W_NONE;
    RValue_SetUndefined(&o->v);
    switch (type) {
        case VMT_DOUBLE:
            o->d = Load<double>(p);
            break;
        case VMT_FLOAT:
            o->f = Load<float>(p);
            break;
        case VMT_INT:
        case VMT_BOOL:
            o->i = Load<int32_t>(p);
            break;
        case VMT_LONG:
            o->l = Load<int64_t>(p);
            break;
        case VMT_STRING:
            o->s = Load<RefString*>(p);
            break;
        case VMT_VAR:
            o->v = LoadValue(p);
            break;
        default:
            break;
    }
}

// Releases what the operand item owned.
void ConsumeOperand(Operand* o) {
    // The test uses item and not declared, since a parsed string has had its declared type changed
    // to double and would otherwise leak. For a variable, s is only borrowed from v, so the
    // release goes through v alone.
    if (o->item == VMT_STRING) ReleaseString(o->s);
    if (o->item == VMT_VAR) Release(&o->v);
    o->s = nullptr;
}

// Parses a string operand of a parsing operator into a real.
void ParseStringOperand(VMExec* exec, Op op, Operand* o, bool right) {
    // strtod takes the longest numeric start, so "12abc" gives 12, while an empty text converts
    // nothing and is an error. After a failure work is W_NONE, so if VM_RuntimeError returns,
    // Binary finds no accepted pair and raises the pair error as well.
    const char* text = StringText(o->s);
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text) {
        ZVError("unable to convert string \"%s\" to float", text);
        const OpText& t = kText[op];
        VM_RuntimeError(exec, "%s", right && o->declared == VMT_VAR && t.stringVar ? t.stringVar : t.string);
        o->work = W_NONE;
        return;
    }
    o->work = W_D;
    o->d = value;
    // A typed string now counts as a real when the result slot is chosen. A variable stays
    // VMT_VAR, because its result still needs a 16-byte value slot.
    if (o->declared == VMT_STRING) o->declared = VMT_DOUBLE;
}

// Resolves a variable operand by the kind it holds (the whole kind word).
void ResolveOperand(VMExec* exec, Op op, Operand* o, bool right) {
    if (o->declared == VMT_VAR) {
        const RValue& v = o->v;
        switch (v.kind) {
            // A bool inside a variable is kept as a real (WriteValueSlot stores 1.0 or 0.0), so it
            // works as W_D with every operator. A typed bool item stays W_B and is accepted by
            // and, or and xor alone.
            case VALUE_REAL:
            case VALUE_BOOL:
                o->work = W_D;
                o->d = v.real;
                return;
            case VALUE_INT32:
                o->work = W_I;
                o->i = v.i32;
                return;
            case VALUE_INT64:
                o->work = W_L;
                o->l = v.i64;
                return;
            case VALUE_STRING:
                o->work = W_S;
                // Borrowed from the variable, with no reference of its own. This case breaks where
                // the others return, so that the string still reaches the parsing step below.
                o->s = v.str;
                break;
            default: {
                const OpText& t = kText[op];
                const char* prefix = right ? t.right : t.left;
                const char* what = v.kind == VALUE_ARRAY       ? "illegal array use"
                                   : v.kind == VALUE_PTR       ? "illegal pointer use"
                                   : v.kind == VALUE_UNDEFINED ? "undefined value"
                                                               : (op == OP_MUL ? "Variable is malformed"
                                                                               : "Malformed variable");
                if (prefix) {
                    VM_RuntimeError(exec, "%s %s", prefix, what);
                } else {
                    VM_RuntimeError(exec, "%s", what);
                    // The left operand of mul goes on to the malformed text.
                    if (!right && v.kind == VALUE_ARRAY) VM_RuntimeError(exec, "Variable is malformed");
                }
                // W_V belongs to no accepted pair, so nothing is computed from this operand. If
                // the error call returns, Binary goes on to the pair error and the cleanup.
                o->work = W_V;
                return;
            }
        }
    }
    // Typed strings and strings from variables meet here. Add and mul keep W_S, because they have
    // their own string rules: adding a parsed number, joining and repeating.
    if (o->work == W_S && op != OP_ADD && op != OP_MUL) ParseStringOperand(exec, op, o, right);
}

// The result type of a pair of (declared or working) types, or -1 when the
// operator does not accept it. Strings of the parsing operators count as reals.
int ResultType(Op op, uint32_t l, uint32_t r) {
    // Binary asks twice: with the declared types to size the slot, and with the working types to
    // decide whether to compute. The answers must agree with the type each Compute function sets,
    // or a typed result would be written with the wrong width.
    const bool parses = op != OP_ADD && op != OP_MUL;
    if (parses) {
        if (l == W_S) l = W_D;
        if (r == W_S) r = W_D;
    }
    auto numeric = [](uint32_t t) { return t == W_D || t == W_I || t == W_L; };
    if (numeric(l) && numeric(r)) {
        if (l == W_D || r == W_D) {
            // Only this order of rem gives an integer: 7.9 rem a 64-bit 2 is the int64 3, while a
            // 64-bit integer rem a real gives a real. ComputeDivision sets the same types.
            if (op == OP_REM && l == W_D && r == W_L) return W_L;
            return W_D;
        }
        if (l == W_I && r == W_I) return W_I;
        return W_L;
    }
    switch (op) {
        case OP_ADD:
            // With a string on the right the result keeps the left operand's type. A string on the
            // left is accepted only with another string, which joins them.
            if (r == W_S && (l == W_D || l == W_I || l == W_L)) return l;
            if (l == W_S && r == W_S) return W_S;
            return -1;
        case OP_MUL:
            // A number times a string repeats the string. The count must be a real or an int32; a
            // 64-bit count and a string on the left are refused.
            if (r == W_S && (l == W_D || l == W_I)) return W_S;
            return -1;
        case OP_AND:
        case OP_OR:
            // Two bools give a bool, and a bool with a real gives a real. A bool with an int32 or
            // int64 falls through to the refusal.
            if (l == W_B && r == W_B) return W_B;
            if ((l == W_D && r == W_B) || (l == W_B && r == W_D)) return W_D;
            return -1;
        case OP_XOR:
            if (l == W_B && r == W_B) return W_B;
            return -1;
        default:
            return -1;
    }
}

// Types a declared operand may have for the variable slot rule.
bool AcceptsSomewhere(Op op, uint32_t t) {
    // Used for the operand opposite a variable, whose kind is not part of its declared type. It
    // only settles that a value slot is used; the actual pair is checked later from the working
    // types. A typed bool passes for and and or but not for xor.
    if (t == W_D || t == W_I || t == W_L || t == W_S || t == W_V) return true;
    return t == W_B && (op == OP_AND || op == OP_OR);
}

// Only the member that matches type is meaningful. A string in s is a new reference that passes to
// the result slot.
struct Result {
    int type;  // a Work code
    double d;
    int32_t i;
    int64_t l;
    RefString* s;
};

// With DIVIDE_BY_ZERO the result's type is already set although no value is, and Binary uses it to
// mark the kind of a value slot.
enum Status { OK, NOT_ACCEPTED, DIVIDE_BY_ZERO };

// Keeps the low 32 bits: 4294967297 becomes 1.
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// The sum is made on unsigned values because signed overflow is undefined in C++. It wraps
// instead: 2147483647 + 1 gives -2147483648. The five helpers below do the same for their
// operation and width.
inline int32_t Add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int64_t Add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t Sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t Mul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// The most negative integer divided by -1 wraps to itself (its remainder is
// 0) instead of trapping.
inline int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Sub32(0, a) : a / b; }
// As with Div32, a zero divisor must be ruled out by the caller, because only -1 is handled here.
inline int32_t Mod32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Sub64(0, a) : a / b; }
inline int64_t Mod64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

inline int64_t T64(double d) { return ZV_TruncToInt64(d); }
inline int32_t T32(double d) { return ZV_TruncToInt32(d); }

// strtoll in base 10, reporting a text that does not start with a number.
int64_t ParseInt64(const char* text) {
    // strtoll stops at the first character that is not a digit, so "2.7" gives 2. A text without a
    // number is reported and gives 0, and one out of range gives the nearest int64 limit. No
    // runtime error is raised, so the addition goes on with that value.
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (end == text) ZVError("unable to convert string \"%s\" to int64", text);
    return value;
}

// Unlike ParseStringOperand, this only reports a bad text and returns 0, so 1.5 + "abc" is 1.5 and
// the instruction does not fail.
double ParseRealForAdd(const char* text) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text) ZVError("unable to convert string \"%s\" to float", text);
    return value;
}

// The string repeated count times; null when the result would not fit.
RefString* Repeat(const RefString* s, int32_t count, bool* tooLarge) {
    *tooLarge = false;
    // The caller owns the returned string. A count of zero or less gives a new empty string, and
    // "ab" with count 3 fills 6 bytes plus the terminator.
    const char* text = StringText(s);
    if (count <= 0) return RefString_Create("");
    const size_t length = strlen(text);
    // The product is formed in 64 bits, so it cannot wrap before the comparison. Refusing
    // INT32_MAX itself leaves room for the terminator within a signed 32-bit size.
    if (length != 0 && static_cast<uint64_t>(length) * static_cast<uint64_t>(count) >= INT32_MAX) {
        *tooLarge = true;
        return nullptr;
    }
    const size_t total = length * static_cast<size_t>(count);
    char* buffer = static_cast<char*>(MemoryManager::Alloc(total + 1, "Files/Code/VM_Exec", __LINE__, false));
    // A failed allocation takes the same route as a too long result, so ComputeAddSubMul raises
    // one error for both.
    if (!buffer) {
        *tooLarge = true;
        return nullptr;
    }
    for (int32_t k = 0; k < count; ++k) memcpy(buffer + length * static_cast<size_t>(k), text, length);
    buffer[total] = '\0';
    RefString* result = RefString_Create(buffer, static_cast<int32_t>(total));
    MemoryManager::Free(buffer);
    return result;
}

// Returns a new string that the caller owns and leaves both inputs alone, so they can be released
// afterwards. AltPrimitiveAdd uses it too. The failure paths return an empty string and not null.
RefString* Concatenate(const RefString* a, const RefString* b) {
    const char* ta = StringText(a);
    const char* tb = StringText(b);
    const size_t la = strlen(ta);
    const size_t lb = strlen(tb);
    // A string's length is a signed 32-bit count: a longer text is refused.
    if (la + lb > static_cast<size_t>(INT32_MAX)) {
        ZVError("string too long");
        return RefString_Create("");
    }
    // The joined text is written once, straight into the new string's block.
    char* text = static_cast<char*>(ZVAlloc(la + lb + 1));
    if (!text) return RefString_Create("");
    memcpy(text, ta, la);
    memcpy(text + la, tb, lb);
    text[la + lb] = '\0';
    // The object is filled by hand, so count, text and length must all be set here. Relaxed order
    // is enough for the count, as no other thread can see the string yet. The length leaves out
    // the terminator.
    RefString* result = new RefString;
    result->refCount.store(1, std::memory_order_relaxed);
    result->text = text;
    result->length = static_cast<int32_t>(la + lb);
    return result;
}

// Packs two working types into one value that can serve as a case label, the left one in the high
// bits. Codes go up to 7 and so fit in 4 bits; PAIR(W_I, W_L) is (2 << 4) | 3 = 35.
#define PAIR(a, b) (((a) << 4) | (b))

// The number pairs come first and are shared by the three operators; the string pairs of add and
// mul follow. Any real makes the result a real, and any int64 without a real makes it an int64.
Status ComputeAddSubMul(Op op, const Operand& L, const Operand& R, Result* out, VMExec* exec) {
    const uint32_t pair = PAIR(L.work, R.work);
    auto real = [&](double v) { out->type = W_D; out->d = v; return OK; };
    auto apply = [&](double a, double b) {
        return real(op == OP_ADD ? a + b : op == OP_SUB ? a - b : a * b);
    };
    switch (pair) {
        case PAIR(W_D, W_D): return apply(L.d, R.d);
        case PAIR(W_D, W_I): return apply(L.d, R.i);
        // A double holds integers exactly only up to 2^53, so a larger int64 may be rounded here:
        // 9007199254740993 becomes 9007199254740992.
        case PAIR(W_D, W_L): return apply(L.d, static_cast<double>(R.l));
        case PAIR(W_I, W_D): return apply(L.i, R.d);
        case PAIR(W_L, W_D): return apply(static_cast<double>(L.l), R.d);
        // Two int32 stay int32 and wrap, they are not widened: 100000 * 100000 gives 1410065408.
        case PAIR(W_I, W_I):
            out->type = W_I;
            out->i = op == OP_ADD ? Add32(L.i, R.i) : op == OP_SUB ? Sub32(L.i, R.i) : Mul32(L.i, R.i);
            return OK;
        case PAIR(W_I, W_L):
        case PAIR(W_L, W_I):
        case PAIR(W_L, W_L): {
            // The int32 side is widened before the operation, so int32 2147483647 plus int64 1
            // gives 2147483648 without wrapping at 32 bits.
            const int64_t a = L.work == W_I ? L.i : L.l;
            const int64_t b = R.work == W_I ? R.i : R.l;
            out->type = W_L;
            out->l = op == OP_ADD ? Add64(a, b) : op == OP_SUB ? Sub64(a, b) : Mul64(a, b);
            return OK;
        }
        default:
            break;
    }
    if (op == OP_ADD) {
        switch (pair) {
            case PAIR(W_D, W_S):
                // Intended: the parsed text is truncated to an integer before it is added.
                return real(L.d + static_cast<double>(T32(ParseRealForAdd(StringText(R.s)))));
            // The text is parsed as an integer, so 5 + "2.7" is 7. It is read in 64 bits and then
            // cut to the low 32 before the wrapping add.
            case PAIR(W_I, W_S):
                out->type = W_I;
                out->i = Add32(L.i, Wrap32(ParseInt64(StringText(R.s))));
                return OK;
            case PAIR(W_L, W_S):
                out->type = W_L;
                out->l = Add64(L.l, ParseInt64(StringText(R.s)));
                return OK;
            case PAIR(W_S, W_S):
                out->type = W_S;
                out->s = Concatenate(L.s, R.s);
                return OK;
            default:
                return NOT_ACCEPTED;
        }
    }
    if (op == OP_MUL && (pair == PAIR(W_D, W_S) || pair == PAIR(W_I, W_S))) {
        // A real count is truncated, so 2.9 * "ab" gives "abab".
        const int32_t count = L.work == W_I ? L.i : T32(L.d);
        bool tooLarge = false;
        out->type = W_S;
        out->s = Repeat(R.s, count, &tooLarge);
        // Repeat returned null here. The empty string takes its place so that a program that goes
        // on after the error still finds a real string in the slot.
        if (tooLarge) {
            VM_RuntimeError(exec, "DoMul :: Execution Error - string repeated %d times is too long", count);
            out->s = RefString_Create("");
        }
        return OK;
    }
    return NOT_ACCEPTED;
}

// Each zero test comes before its integer division, which would otherwise trap or be undefined,
// and type is set before the test so that a failed division still tells Binary the result's kind.
Status ComputeDivision(Op op, const Operand& L, const Operand& R, Result* out) {
    const uint32_t pair = PAIR(L.work, R.work);
    if (op == OP_DIV) {
        switch (pair) {
            // Div with a real on either side has no zero test: the division follows the
            // floating-point rules, so 5.0 / 0 is infinity and 0.0 / 0 is NaN. Only the integer
            // pairs report a zero divisor.
            case PAIR(W_D, W_D): out->type = W_D; out->d = L.d / R.d; return OK;
            case PAIR(W_D, W_I): out->type = W_D; out->d = L.d / R.i; return OK;
            case PAIR(W_D, W_L): out->type = W_D; out->d = L.d / static_cast<double>(R.l); return OK;
            case PAIR(W_I, W_D): out->type = W_D; out->d = L.i / R.d; return OK;
            case PAIR(W_L, W_D): out->type = W_D; out->d = static_cast<double>(L.l) / R.d; return OK;
            case PAIR(W_I, W_I):
                out->type = W_I;
                if (R.i == 0) return DIVIDE_BY_ZERO;
                out->i = Div32(L.i, R.i);
                return OK;
            // Pairs of an int64 with another integer leave here and are handled by the last switch
            // of the function; rem and mod do the same.
            default:
                break;
        }
    } else if (op == OP_REM) {
        switch (pair) {
            case PAIR(W_D, W_D):
                out->type = W_D;
                // The test looks at the truncated divisor, because that is what is divided by: 0.5
                // counts as zero. Both sides are truncated before dividing, so 7.9 rem 2.9 is 7 /
                // 2 = 3.
                if (T32(std::fabs(R.d)) == 0) return DIVIDE_BY_ZERO;
                out->d = static_cast<double>(Div64(T64(L.d), T64(R.d)));
                return OK;
            case PAIR(W_D, W_I):
                out->type = W_D;
                if (R.i == 0) return DIVIDE_BY_ZERO;
                out->d = static_cast<double>(Div64(T64(L.d), R.i));
                return OK;
            case PAIR(W_D, W_L):
                // Must stay W_L to match the special case in ResultType.
                out->type = W_L;
                if (R.l == 0) return DIVIDE_BY_ZERO;
                out->l = Div64(T64(L.d), R.l);
                return OK;
            case PAIR(W_I, W_D):
                out->type = W_D;
                if (T32(std::fabs(R.d)) == 0) return DIVIDE_BY_ZERO;
                // With an int32 dividend the divisor is truncated to 32 bits and the quotient is
                // made in 32 bits, then stored as a real.
                out->d = static_cast<double>(Div32(L.i, T32(R.d)));
                return OK;
            case PAIR(W_L, W_D):
                out->type = W_D;
                if (T32(std::fabs(R.d)) == 0) return DIVIDE_BY_ZERO;
                out->d = static_cast<double>(Div64(L.l, T64(R.d)));
                return OK;
            case PAIR(W_I, W_I):
                out->type = W_I;
                if (R.i == 0) return DIVIDE_BY_ZERO;
                out->i = Div32(L.i, R.i);
                return OK;
            default:
                break;
        }
    } else {
        switch (pair) {
            case PAIR(W_D, W_D):
                out->type = W_D;
                // A real divisor closer to zero than 1e-10 counts as zero, while integer divisors
                // are compared with 0 exactly. Fractions are kept and the sign follows the
                // dividend: -7.5 mod 2.0 is -1.5.
                if (std::fabs(R.d) < 1e-10) return DIVIDE_BY_ZERO;
                out->d = std::fmod(L.d, R.d);
                return OK;
            case PAIR(W_D, W_I):
                out->type = W_D;
                if (R.i == 0) return DIVIDE_BY_ZERO;
                out->d = std::fmod(L.d, static_cast<double>(R.i));
                return OK;
            case PAIR(W_D, W_L):
                out->type = W_D;
                if (R.l == 0) return DIVIDE_BY_ZERO;
                out->d = std::fmod(L.d, static_cast<double>(R.l));
                return OK;
            case PAIR(W_I, W_D):
                out->type = W_D;
                if (std::fabs(R.d) < 1e-10) return DIVIDE_BY_ZERO;
                out->d = std::fmod(static_cast<double>(L.i), R.d);
                return OK;
            case PAIR(W_L, W_D):
                out->type = W_D;
                if (std::fabs(R.d) < 1e-10) return DIVIDE_BY_ZERO;
                out->d = std::fmod(static_cast<double>(L.l), R.d);
                return OK;
            case PAIR(W_I, W_I):
                out->type = W_I;
                if (R.i == 0) return DIVIDE_BY_ZERO;
                // The sign follows the dividend here as well: -7 mod 3 is -1.
                out->i = Mod32(L.i, R.i);
                return OK;
            default:
                break;
        }
    }
    // The 64-bit integer pairs are alike for all three.
    switch (pair) {
        case PAIR(W_I, W_L):
        case PAIR(W_L, W_I):
        case PAIR(W_L, W_L): {
            const int64_t a = L.work == W_I ? L.i : L.l;
            const int64_t b = R.work == W_I ? R.i : R.l;
            out->type = W_L;
            if (b == 0) return DIVIDE_BY_ZERO;
            // Div and rem share Div64, since for integers both are the truncated quotient.
            out->l = op == OP_MOD ? Mod64(a, b) : Div64(a, b);
            return OK;
        }
        default:
            return NOT_ACCEPTED;
    }
}

// Anything but and and or is taken as xor. Int32 operands arrive sign-extended, so the low 32 bits
// of the result are the same as those of a 32-bit operation.
int64_t BitOp(Op op, int64_t a, int64_t b) {
    switch (op) {
        case OP_AND: return a & b;
        case OP_OR: return a | b;
        default: return a ^ b;
    }
}

// Reals are truncated to int64, combined and turned back into a real: 6.9 and 3 is 6 & 3 = 2,
// stored as 2.0. The fraction is lost even when the other operand would leave all bits as they
// are.
Status ComputeBitwise(Op op, const Operand& L, const Operand& R, Result* out) {
    const uint32_t pair = PAIR(L.work, R.work);
    auto real = [&](int64_t v) { out->type = W_D; out->d = static_cast<double>(v); return OK; };
    switch (pair) {
        case PAIR(W_D, W_D): return real(BitOp(op, T64(L.d), T64(R.d)));
        case PAIR(W_D, W_I): return real(BitOp(op, T64(L.d), R.i));
        case PAIR(W_D, W_L): return real(BitOp(op, T64(L.d), R.l));
        case PAIR(W_I, W_D): return real(BitOp(op, L.i, T64(R.d)));
        case PAIR(W_L, W_D): return real(BitOp(op, L.l, T64(R.d)));
        case PAIR(W_I, W_I):
            out->type = W_I;
            out->i = static_cast<int32_t>(BitOp(op, L.i, R.i));
            return OK;
        case PAIR(W_I, W_L): out->type = W_L; out->l = BitOp(op, L.i, R.l); return OK;
        case PAIR(W_L, W_I): out->type = W_L; out->l = BitOp(op, L.l, R.i); return OK;
        case PAIR(W_L, W_L): out->type = W_L; out->l = BitOp(op, L.l, R.l); return OK;
        // Bools are compared by truth and not by bits, so stored values 2 and 1 give true for and,
        // where 2 & 1 would be 0. The result is always 0 or 1.
        case PAIR(W_B, W_B): {
            const bool a = L.i != 0;
            const bool b = R.i != 0;
            out->type = W_B;
            out->i = op == OP_AND ? (a && b) : op == OP_OR ? (a || b) : (a != b);
            return OK;
        }
        case PAIR(W_D, W_B):
            // Here the bool takes part as an integer and the result is a real: 6.0 and true is 6 &
            // 1 = 0, and 6.0 or true is 7. Xor of this pair is refused, as in ResultType.
            if (op == OP_AND) return real(T64(L.d) & R.i);
            if (op == OP_OR) return real(T64(L.d) | (R.i == 1 ? 1 : 0));
            return NOT_ACCEPTED;
        case PAIR(W_B, W_D):
            if (op == OP_AND) return real(L.i & T64(R.d));
            if (op == OP_OR) return real((L.i == 1 ? 1 : 0) | T64(R.d));
            return NOT_ACCEPTED;
        default:
            return NOT_ACCEPTED;
    }
}

// Shifts: the count's low 6 (or 5) bits; right shifts copy the sign in, and
// with the sign flag the top bit of the result is cleared.
inline int64_t Shl64(int64_t v, int64_t n) { return static_cast<int64_t>(static_cast<uint64_t>(v) << (n & 63)); }
// Shifting the unsigned value keeps a bit moved into the sign position well defined. Only the
// count's low bits matter, so a count of 33 shifts by 1 and a count of -1 by 31.
inline int32_t Shl32(int32_t v, int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(v) << (n & 31)); }
inline int64_t Shr64(int64_t v, int64_t n, bool clearTop) {
    int64_t r = v >> (n & 63);
    return clearTop ? (r & INT64_MAX) : r;
}
// clearTop clears one bit after a sign-copying shift, which is not the same as shifting zeros in:
// -16 by 2 gives -4 and then 2147483644, where an unsigned shift would give 1073741820.
inline int32_t Shr32(int32_t v, int64_t n, bool clearTop) {
    int32_t r = v >> (n & 31);
    return clearTop ? (r & INT32_MAX) : r;
}

// The pair decides the width, and with it the count mask. Int32 1 shifted left by int32 40 shifts
// by 40 & 31 = 8 and gives 256, while an int64 count of 40 widens the value and gives 2^40. A real
// on the left is shifted in 64 bits; an int32 with a real count stays in 32.
Status ComputeShift(Op op, const Operand& L, const Operand& R, Result* out, bool clearTop) {
    const uint32_t pair = PAIR(L.work, R.work);
    const bool left = op == OP_SHL;
    auto s64 = [&](int64_t v, int64_t n) { return left ? Shl64(v, n) : Shr64(v, n, clearTop); };
    auto s32 = [&](int32_t v, int64_t n) { return left ? Shl32(v, n) : Shr32(v, n, clearTop); };
    auto real = [&](double v) { out->type = W_D; out->d = v; return OK; };
    switch (pair) {
        case PAIR(W_D, W_D): return real(static_cast<double>(s64(T64(L.d), T64(R.d))));
        case PAIR(W_D, W_I): return real(static_cast<double>(s64(T64(L.d), R.i)));
        case PAIR(W_D, W_L): return real(static_cast<double>(s64(T64(L.d), R.l)));
        case PAIR(W_I, W_D): return real(static_cast<double>(s32(L.i, T64(R.d))));
        case PAIR(W_L, W_D): return real(static_cast<double>(s64(L.l, T64(R.d))));
        case PAIR(W_I, W_I): out->type = W_I; out->i = s32(L.i, R.i); return OK;
        case PAIR(W_I, W_L): out->type = W_L; out->l = s64(L.i, R.l); return OK;
        case PAIR(W_L, W_I): out->type = W_L; out->l = s64(L.l, R.i); return OK;
        case PAIR(W_L, W_L): out->type = W_L; out->l = s64(L.l, R.l); return OK;
        default: return NOT_ACCEPTED;
    }
}

#undef PAIR

// Writes a result into a 16-byte value slot.
void WriteValueSlot(uint8_t* slot, const Result& r, bool payload) {
    // The slot is loaded first because with payload false only the kind and flags change and the
    // old payload bytes stay. Whatever the slot held is overwritten without a release, since
    // Binary releases the operands from its own copies.
    RValue v = LoadValue(slot);
    switch (r.type) {
        case W_D:
            if (payload) v.real = r.d;
            v.kind = VALUE_REAL;
            break;
        case W_I:
            if (payload) {
                // Clearing the 64-bit view first leaves no old operand bytes beside the 32-bit
                // number.
                v.i64 = 0;
                v.i32 = r.i;
            }
            v.kind = VALUE_INT32;
            break;
        case W_L:
            if (payload) v.i64 = r.l;
            v.kind = VALUE_INT64;
            break;
        case W_B:
            // A variable keeps a bool as a real, which is how ResolveOperand and Unary read it
            // back.
            if (payload) v.real = r.i ? 1.0 : 0.0;
            v.kind = VALUE_BOOL;
            break;
        case W_S:
            if (payload) v.str = r.s;
            v.kind = VALUE_STRING;
            break;
        default:
            return;
    }
    v.flags = 0;
    StoreValue(slot, v);
}

// The width written follows the result's type, and Binary sized the slot from the declared types.
// Both must give 4 bytes for int32 and bool and 8 for the rest, or the write would run outside the
// slot.
void WriteTypedSlot(uint8_t* slot, const Result& r) {
    switch (r.type) {
        case W_D: Store<double>(slot, r.d); break;
        case W_I:
        case W_B: Store<int32_t>(slot, r.i); break;
        case W_L: Store<int64_t>(slot, r.l); break;
        case W_S: Store<RefString*>(slot, r.s); break;
        default: break;
    }
}

// ------------------------------------------------------------------ alternative modes

struct AltText {
    // The first two texts are for a reference error when the left or right operand is unset, the
    // last two for a type error when a conversion fails.
    const char* before;
    const char* after;
    const char* leftConversion;
    const char* rightConversion;
};

// Only null or not null counts: ReadAltPair throws its own text and not this one.
const char* AltOperandMissing(const RValue& v, uint32_t type) {
    (void)type;
    return v.kind == VALUE_UNSET ? "unset" : nullptr;
}

// Reads both operands of an alternative mode: false (operands released,
// exception raised) when one is missing.
bool ReadAltPair(const uint8_t* sp, uint32_t word, const AltText& text, RValue* left, RValue* right, int32_t* bytes) {
    // The right operand was pushed last and so lies at sp, with the left one above it. bytes is
    // set before the checks, so a caller can drop both items even after a failure. On success the
    // caller owns both values and hands them to FinishAlt.
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    *right = ReadTemporary(sp, rt);
    *left = ReadTemporary(sp + kOperandBytes[rt], lt);
    *bytes = kOperandBytes[rt] + kOperandBytes[lt];
    // The left side is tested first, so when both are unset only the error for the left one is
    // thrown.
    if (AltOperandMissing(*left, lt)) {
        Script_Host.JS_ThrowReferenceError(text.before);
    } else if (AltOperandMissing(*right, rt)) {
        Script_Host.JS_ThrowReferenceError(text.after);
    } else {
        return true;
    }
    Release(left);
    Release(right);
    return false;
}

// A conversion result: true to go on; otherwise the exception is raised.
bool Converted(int rc, const char* failure) {
    // Code 0 is success, and code 1 makes this function throw the type error. With other codes it
    // throws nothing itself but still returns false, so the caller stops.
    if (rc == 0) return true;
    if (rc == 1) Script_Host.JS_ThrowTypeError(failure);
    return false;
}

// Shared exit of the two-operand modes. base is the stack after both operands are dropped; without
// a result nothing is pushed, so a failed operation leaves the stack one item shorter than a
// finished one. A string in result passes to the stack and must not be released by the caller.
uint8_t* FinishAlt(uint8_t* base, RValue* left, RValue* right, const RValue* result) {
    Release(left);
    Release(right);
    if (!result) return base;
    return PushValue(base, *result);
}

// Builds one fixed NaN: exponent and fraction bits all set, sign clear. memcpy moves the bits
// without breaking the aliasing rules.
inline double NaNBits() {
    double d;
    const uint64_t bits = 0x7fffffffffffffffull;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// JavaScript remainder: NaN for NaN operands, an infinite dividend or a zero
// divisor; the dividend for an infinite divisor or a zero dividend.
double JsRemainder(double l, double r) {
    if (std::isnan(l) || std::isnan(r) || std::isinf(l) || r == 0) return NaNBits();
    if (std::isinf(r) || l == 0) return l;
    return std::fmod(l, r);
}

// Both operands are turned into numbers, left first, and the right one is not converted once the
// left has failed. The result is a real in a value slot whatever the operand types were, and a
// zero divisor gives infinity or NaN without an error. The default branch is mod.
uint8_t* AltNumeric(Op op, uint32_t word, uint8_t* sp, const AltText& text) {
    RValue left, right;
    int32_t bytes;
    if (!ReadAltPair(sp, word, text, &left, &right, &bytes)) return sp + bytes;
    RValue nl, nr;
    RValue_SetUndefined(&nl);
    RValue_SetUndefined(&nr);
    if (!Converted(F_JS_ToNumber(&nl, &left), text.leftConversion) ||
        !Converted(F_JS_ToNumber(&nr, &right), text.rightConversion))
        return FinishAlt(sp + bytes, &left, &right, nullptr);
    RValue result;
    switch (op) {
        case OP_ADD: RValue_SetReal(&result, nl.real + nr.real); break;
        case OP_SUB: RValue_SetReal(&result, nl.real - nr.real); break;
        case OP_MUL: RValue_SetReal(&result, nl.real * nr.real); break;
        case OP_DIV: RValue_SetReal(&result, nl.real / nr.real); break;
        default: RValue_SetReal(&result, JsRemainder(nl.real, nr.real)); break;
    }
    return FinishAlt(sp + bytes, &left, &right, &result);
}

// The JavaScript plus: both sides become primitives, and one string among them is enough to join
// texts, otherwise numbers are added. So 1 + "2" gives "12", where the standard path gives 3.
uint8_t* AltPrimitiveAdd(uint32_t word, uint8_t* sp) {
    static const AltText text = {"could not find variable before '+' operator", "could not find variable after '+' operator",
                                 nullptr, nullptr};
    RValue left, right;
    int32_t bytes;
    if (!ReadAltPair(sp, word, text, &left, &right, &bytes)) return sp + bytes;
    RValue pl, pr;
    RValue_SetUndefined(&pl);
    RValue_SetUndefined(&pr);
    RValue result;
    bool ok = Converted(Script_Host.F_JS_ToPrimitive(&pl, &left, 0),
                        "Could not convert left-hand-side of add operator to a primitive") &&
              Converted(Script_Host.F_JS_ToPrimitive(&pr, &right, 0),
                        "Could not convert right-hand-side of add operator to a primitive");
    // The test is made on the primitives and not on the operands, because an object may only turn
    // into a string through its conversion.
    if (ok && (RValue_Kind(&pl) == VALUE_STRING || RValue_Kind(&pr) == VALUE_STRING)) {
        RValue sl, sr;
        RValue_SetUndefined(&sl);
        RValue_SetUndefined(&sr);
        ok = Converted(Script_Host.F_JS_ToString(&sl, &pl),
                       "Could not convert left-hand-side of add operator to a string") &&
             Converted(Script_Host.F_JS_ToString(&sr, &pr),
                       "Could not convert right-hand-side of add operator to a string");
        if (ok) {
            // Concatenate builds a new text, so the two converted strings can be released right
            // after. The new reference moves into result and from there to the stack.
            result.str = Concatenate(sl.str, sr.str);
            result.flags = 0;
            result.kind = VALUE_STRING;
        }
        Release(&sl);
        Release(&sr);
    } else if (ok) {
        RValue nl, nr;
        ok = Converted(F_JS_ToNumber(&nl, &pl), "Could not convert left-hand-side of add operator to a number") &&
             Converted(F_JS_ToNumber(&nr, &pr), "Could not convert right-hand-side of add operator to a number");
        if (ok) RValue_SetReal(&result, nl.real + nr.real);
    }
    Release(&pl);
    Release(&pr);
    // result is only filled when every conversion succeeded, so it must not be passed on
    // otherwise.
    return FinishAlt(sp + bytes, &left, &right, ok ? &result : nullptr);
}

// Operands become 32-bit integers first, so the fraction and the bits above 32 are dropped, and
// the result goes back as a real. Unlike the standard path, int64 values get no 64-bit treatment
// here.
uint8_t* AltInteger(Op op, uint32_t word, uint8_t* sp, const AltText& text) {
    RValue left, right;
    int32_t bytes;
    if (!ReadAltPair(sp, word, text, &left, &right, &bytes)) return sp + bytes;
    const bool logical = op == OP_SHR && (word & 0x8000u);
    RValue nl, nr;
    RValue_SetUndefined(&nl);
    RValue_SetUndefined(&nr);
    // With the 0x8000 flag a right shift treats the left side as unsigned, so -1 shifted by 0
    // gives 4294967295 and not -1.
    int rcl = logical ? Script_Host.F_JS_ToUint32(&nl, &left) : Script_Host.F_JS_ToInt32(&nl, &left);
    if (!Converted(rcl, text.leftConversion)) return FinishAlt(sp + bytes, &left, &right, nullptr);
    int rcr = op == OP_SHR ? Script_Host.F_JS_ToUint32(&nr, &right) : Script_Host.F_JS_ToInt32(&nr, &right);
    if (!Converted(rcr, text.rightConversion)) return FinishAlt(sp + bytes, &left, &right, nullptr);
    // Only the low 5 bits count. Going through int64 first makes both a negative number and one
    // above the int32 range fit for the mask.
    const int64_t count = static_cast<int64_t>(nr.real) & 31;
    double value;
    if (logical) {
        // The unsigned type shifts zeros in. The result can exceed the int32 range, which is why
        // it is kept as a double.
        value = static_cast<double>(static_cast<uint32_t>(nl.real) >> count);
    } else {
        const int32_t a = static_cast<int32_t>(nl.real);
        // For shr the right number comes from an unsigned conversion and may be above the int32
        // range, where a direct cast from double would be undefined; the step through int64 avoids
        // that.
        const int32_t b = static_cast<int32_t>(static_cast<int64_t>(nr.real));
        switch (op) {
            case OP_AND: value = a & b; break;
            case OP_OR: value = a | b; break;
            case OP_XOR: value = a ^ b; break;
            case OP_SHL: value = Shl32(a, count); break;
            default: value = a >> count; break;
        }
    }
    RValue result;
    RValue_SetReal(&result, value);
    return FinishAlt(sp + bytes, &left, &right, &result);
}

const AltText kAltSub = {"could not find variable before '-'", "could not find variable after '-'",
                         "Could not convert left-hand-side of subtraction operator to a number",
                         "Could not convert right-hand-side of subtraction operator to a number"};
const AltText kAltMul = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                         "Could not convert left-hand-side of '*' operator to a number",
                         "Could not convert right-hand-side of '*' operator to a number"};
const AltText kAltDiv = {"could not find lhs variable on div", "could not find lhs variable on div",
                         "Could not convert left-hand-side of '/' operator to a number",
                         "Could not convert right-hand-side of '/' operator to a number"};
const AltText kAltMod = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                         "Could not convert left-hand-side of '%' operator to a number",
                         "Could not convert right-hand-side of '%' operator to a number"};
// Texts for mode 2 of add. Mode 1 uses the separate texts inside AltPrimitiveAdd.
const AltText kAltAdd = {"could not find variable before '+'", "could not find variable after '+'",
                         "Could not convert left-hand-side of add operator to a number # 2",
                         "Could not convert right-hand-side of add operator to a number # 2"};
const AltText kAltAnd = {"could not find variable before '&'", "could not find variable after '&'",
                         "Could not convert left-hand-side of '&' operator to a number",
                         "Could not convert right-hand-side of '&' operator to a number"};
const AltText kAltOr = {"could not find variable before '|'", "could not find variable after '|'",
                        "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
const AltText kAltXor = {"could not find variable before '^'", "could not find variable after '^'",
                         "DoXor - could not convert lhs expr to a number",
                         "DoXor - could not convert rhs expr to a number"};
const AltText kAltShl = {"could not find variable before '<<'", "could not find variable after '<<'",
                         "Could not convert left-hand-side of '<<' operator to a number",
                         "Could not convert right-hand-side of '<<' operator to a number"};
const AltText kAltShr = {"could not find variable before '>>'", "could not find variable after '>>'",
                         "Could not convert left-hand-side of '>>' operator to a number",
                         "Could not convert right-hand-side of '>>' operator to a number"};

// ------------------------------------------------------------------ the standard semantics

uint8_t* Binary(Op op, uint32_t word, uint8_t* sp, VMExec* exec) {
    // The order matters: both operands are copied out of the stack, resolved, then the slot is
    // chosen by declared types and the value computed by working types. The result may overwrite
    // the operands' stack bytes, so nothing is read from the stack as an operand after that.
    Operand R, L;
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    ReadOperand(sp, rt, &R);
    ReadOperand(sp + kOperandBytes[rt], lt, &L);
    uint8_t* const base = sp + kOperandBytes[rt] + kOperandBytes[lt];
    // The right operand is resolved first, so its error comes before one of the left. The last
    // argument selects the message prefix.
    ResolveOperand(exec, op, &R, true);
    ResolveOperand(exec, op, &L, false);

    // The result slot, from the declared types.
    int slotBytes = 0;
    bool valueSlot = false;
    // A variable on either side gives a 16-byte slot with its own kind, so the result type may
    // depend on what the variable holds at run time.
    if ((L.declared == VMT_VAR && AcceptsSomewhere(op, R.declared)) ||
        (R.declared == VMT_VAR && AcceptsSomewhere(op, L.declared))) {
        valueSlot = true;
        slotBytes = 16;
    } else {
        const int type = ResultType(op, L.declared, R.declared);
        if (type < 0) {
            // Refused by declared types alone, for example a typed string plus a typed int32. No
            // slot exists yet, so both operands are released and no result is left on the stack.
            VM_RuntimeError(exec, "%s", kText[op].pair);
            ConsumeOperand(&R);
            ConsumeOperand(&L);
            return base;
        }
        slotBytes = (type == W_I || type == W_B) ? 4 : 8;
    }
    // The slot ends where the left operand ended, so the stack looks as if both operands were
    // dropped and the result pushed.
    uint8_t* slot = base - slotBytes;

    Result result;
    memset(&result, 0, sizeof result);
    result.type = W_NONE;
    Status status = NOT_ACCEPTED;
    // The declared types may pass while the working types do not: a variable holding the string
    // "a" plus a typed int32 gets a value slot, but W_S with W_I is refused here.
    if (ResultType(op, L.work, R.work) >= 0) {
        switch (op) {
            case OP_ADD:
            case OP_SUB:
            case OP_MUL: status = ComputeAddSubMul(op, L, R, &result, exec); break;
            case OP_DIV:
            case OP_REM:
            case OP_MOD: status = ComputeDivision(op, L, R, &result); break;
            case OP_AND:
            case OP_OR:
            case OP_XOR: status = ComputeBitwise(op, L, R, &result); break;
            // The 0x8000 bit only affects right shifts; ComputeShift ignores it for shl.
            default: status = ComputeShift(op, L, R, &result, (word & 0x8000u) != 0); break;
        }
    }
    if (status == NOT_ACCEPTED) {
        VM_RuntimeError(exec, "%s", kText[op].pair);
        // The slot overlaps the operands, which are released below: it must
        // not keep a reference to one of them when the program goes on (an
        // error that returns) or hands the top item back as its result. A
        // number left there stays, as before.
        if (valueSlot) {
            if (RValue_KindNeedsRelease(LoadValue(slot).kind)) {
                RValue none;
                RValue_SetUndefined(&none);
                StoreValue(slot, none);
            }
        } else if (ResultType(op, L.declared, R.declared) == W_S) {
            Store<RefString*>(slot, nullptr);
        }
    } else if (status == DIVIDE_BY_ZERO) {
        VM_RuntimeError(exec, "%s", kText[op].zero);
        // Only the kind and flags are set, so the item has the kind this operation would have
        // given. A typed slot is left as it is.
        if (valueSlot) WriteValueSlot(slot, result, false);
    } else if (valueSlot) {
        WriteValueSlot(slot, result, true);
    } else {
        WriteTypedSlot(slot, result);
    }
    // The release comes last because the computation reads the operands' string texts. String
    // results are separate objects, so this does not touch what was just stored.
    ConsumeOperand(&R);
    ConsumeOperand(&L);
    return slot;
}

// ------------------------------------------------------------------ one operand

// A string operand of neg and not: its parse (0 when nothing converts).
double ParseUnaryString(VMExec* exec, const char* handlerError, const RefString* s) {
    // After an error that returns, the value is 0 and the instruction still gives a result: not
    // then yields ~0 = -1.
    const char* text = StringText(s);
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text) {
        ZVError("unable to convert string \"%s\" to float", text);
        VM_RuntimeError(exec, "%s", handlerError);
    }
    return value;
}

// Number and bool items are changed in place and keep type and size, so sp is returned as it came.
// A typed string is the exception, since its result is a 16-byte real value.
uint8_t* Unary(bool negate, uint32_t word, uint8_t* sp, VMExec* exec) {
    const char* stringError = negate ? "DoNeg :: Execution Engine - Cannot operate on string type"
                                     : "DoNot :: Execution Engine - Cannot operate on string type";
    // Not on a real truncates it to int64 and flips all bits: 5.7 gives ~5 = -6.0.
    auto realOp = [&](double x) { return negate ? -x : static_cast<double>(~T64(x)); };
    switch (VM_FirstType(word)) {
        case VMT_DOUBLE:
            Store<double>(sp, realOp(Load<double>(sp)));
            return sp;
        case VMT_FLOAT: {
            const float x = Load<float>(sp);
            // A typed float goes through 32 bits, whereas reals and parsed strings go through 64.
            Store<float>(sp, negate ? -x : static_cast<float>(~T32(x)));
            return sp;
        }
        case VMT_INT: {
            const int32_t x = Load<int32_t>(sp);
            Store<int32_t>(sp, negate ? Sub32(0, x) : ~x);
            return sp;
        }
        case VMT_LONG: {
            const int64_t x = Load<int64_t>(sp);
            Store<int64_t>(sp, negate ? Sub64(0, x) : ~x);
            return sp;
        }
        case VMT_BOOL: {
            const int32_t x = Load<int32_t>(sp);
            // Neg treats the bool as an integer, so true becomes -1. Not is logical here and gives
            // exactly 0 or 1, for any non-zero input too.
            Store<int32_t>(sp, negate ? Sub32(0, x) : (x == 0 ? 1 : 0));
            return sp;
        }
        case VMT_STRING: {
            RefString* s = Load<RefString*>(sp);
            const double value = ParseUnaryString(exec, stringError, s);
            ReleaseString(s);
            RValue result;
            RValue_SetReal(&result, realOp(value));
            // The 8-byte string item is dropped and a 16-byte value takes its place, so the stack
            // grows by 8 bytes and the returned pointer differs from sp.
            return PushValue(sp + 8, result);
        }
        case VMT_VAR: {
            RValue v = LoadValue(sp);
            switch (v.kind) {
                case VALUE_REAL:
                case VALUE_BOOL:
                    v.real = realOp(v.real);
                    break;
                case VALUE_INT32:
                    v.i32 = negate ? Sub32(0, v.i32) : ~v.i32;
                    break;
                case VALUE_INT64:
                    v.i64 = negate ? Sub64(0, v.i64) : ~v.i64;
                    break;
                case VALUE_STRING: {
                    const double value = ParseUnaryString(exec, stringError, v.str);
                    // The string may only be freed after its text was parsed, and before v is
                    // overwritten, or its reference would be lost.
                    RValue_Free(&v);
                    RValue_SetReal(&v, realOp(value));
                    break;
                }
                default:
                    if (negate) {
                        VM_RuntimeError(exec, "DoNeg :1: %s",
                                        v.kind == VALUE_ARRAY       ? "illegal array use"
                                        : v.kind == VALUE_PTR       ? "illegal pointer use"
                                        : v.kind == VALUE_UNDEFINED ? "undefined value"
                                                                    : "Malformed variable");
                    } else {
                        VM_RuntimeError(exec, "%s",
                                        v.kind == VALUE_ARRAY ? "DoNot :: illegal array use" : "DoNot :: Malformed variable");
                    }
                    // Returning without StoreValue leaves the variable on the stack as it was, for
                    // a program that goes on after the error.
                    return sp;
            }
            StoreValue(sp, v);
            return sp;
        }
        default:
            return sp;
    }
}

// The mode changes the operation itself. For neg, mode 1 negates and mode 2 only converts to a
// number; for not, mode 1 is the logical not and mode 2 the 32-bit bitwise not.
uint8_t* UnaryAlt(bool negate, uint32_t mode, uint32_t word, uint8_t* sp) {
    const uint32_t type = VM_FirstType(word);
    RValue x = ReadTemporary(sp, type);
    uint8_t* const base = sp + kOperandBytes[type];
    if (type == VMT_VAR && x.kind == VALUE_UNSET) {
        Script_Host.JS_ThrowReferenceError(negate ? (mode == 1 ? "could not find lhs variable in unary-"
                                                   : "could not find lhs variable in unary - #2")
                                      : (mode == 1 ? "could not find lhs variable in logical not"
                                                   : "could not find lhs variable in binary not"));
        return base;
    }
    if (!negate && mode == 1) {
        const bool truth = Script_Host.JS_ToBoolean(&x);
        Release(&x);
        // The logical not leaves a 4-byte int32 item and not a 16-byte value like the other
        // results here, so the instruction that follows must read it as a typed item.
        uint8_t* item = base - 4;
        Store<int32_t>(item, truth ? 0 : 1);
        return item;
    }
    RValue n;
    RValue_SetUndefined(&n);
    const int rc = negate ? F_JS_ToNumber(&n, &x) : Script_Host.F_JS_ToInt32(&n, &x);
    // Released before the result of the conversion is tested, so the success and failure paths
    // need no release of their own.
    Release(&x);
    if (!Converted(rc, negate ? "Unary - could not convert expr to a number" : "Unary ~ could not convert expr to a number"))
        return base;
    RValue result;
    if (!negate) {
        RValue_SetReal(&result, static_cast<double>(~static_cast<int32_t>(n.real)));
    } else if (mode == 1) {
        // Negating a NaN would flip its sign bit; the fixed pattern is pushed in its place. Zero
        // is negated normally and gives -0.
        RValue_SetReal(&result, std::isnan(n.real) ? NaNBits() : -n.real);
    } else {
        RValue_SetReal(&result, n.real);
    }
    return PushValue(base, result);
}

// Bits 8 to 11 of the instruction word; 0x0200 gives mode 2. Mode 0 is the standard semantics.
inline uint32_t ModeOf(uint32_t word) { return (word >> 8) & 0xf; }

// The common case in game code: two reals (RealItem: typed items, or
// variables that hold a number or a bool). The result is what the general
// path gives for them, without its decoding.
template <class F>
inline uint8_t* FastReals(uint32_t word, uint8_t* sp, F compute) {
    // These are the bits ModeOf reads, so any alternative mode skips the fast path and keeps its
    // own conversions.
    if (word & 0xf00) return nullptr;
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    double r, l;
    // Both items are only looked at before this point, so null leaves the stack untouched and the
    // caller can start again on the general path.
    if (!RealItem(sp, rt, &r) || !RealItem(sp + kItemBytes[rt], lt, &l)) return nullptr;
    uint8_t* base = sp + kItemBytes[rt] + kItemBytes[lt];
    const double value = compute(l, r);
    // The same slot rule as in Binary: a variable on either side needs a 16-byte value, two typed
    // items give a plain 8-byte double.
    if (rt == VMT_VAR || lt == VMT_VAR) {
        RValue result;
        RValue_SetReal(&result, value);
        return PushValue(base, result);
    }
    base -= 8;
    Store<double>(base, value);
    return base;
}

}  // namespace

// Like the other instructions here, takes the top of the stack and returns the new one. Mode 1 may
// join strings, mode 2 always adds as numbers, and other modes use the standard rules.
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (uint8_t* fast = FastReals(word, sp, [](double l, double r) { return l + r; })) return fast;
    const uint32_t mode = ModeOf(word);
    if (mode == 2) return AltNumeric(OP_ADD, word, sp, kAltAdd);
    if (mode == 1) return AltPrimitiveAdd(word, sp);
    return Binary(OP_ADD, word, sp, exec);
}

// Only mode 1 has its own meaning for sub, mul, div and mod; the other values go to Binary.
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (uint8_t* fast = FastReals(word, sp, [](double l, double r) { return l - r; })) return fast;
    if (ModeOf(word) == 1) return AltNumeric(OP_SUB, word, sp, kAltSub);
    return Binary(OP_SUB, word, sp, exec);
}

uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (uint8_t* fast = FastReals(word, sp, [](double l, double r) { return l * r; })) return fast;
    if (ModeOf(word) == 1) return AltNumeric(OP_MUL, word, sp, kAltMul);
    return Binary(OP_MUL, word, sp, exec);
}

// The fast path divides without a zero test, which matches the real pairs in ComputeDivision.
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (uint8_t* fast = FastReals(word, sp, [](double l, double r) { return l / r; })) return fast;
    if (ModeOf(word) == 1) return AltNumeric(OP_DIV, word, sp, kAltDiv);
    return Binary(OP_DIV, word, sp, exec);
}

// Ignores the mode bits and has no fast path, because even two reals need the truncation and the
// zero test in ComputeDivision.
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) { return Binary(OP_REM, word, sp, exec); }

// No fast path here either: a real divisor must first pass the 1e-10 test.
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (ModeOf(word) == 1) return AltNumeric(OP_MOD, word, sp, kAltMod);
    return Binary(OP_MOD, word, sp, exec);
}

// Here, as in or, xor and the shifts, any mode but 0 selects the 32-bit integer form, not only
// modes 1 and 2.
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (ModeOf(word) != 0) return AltInteger(OP_AND, word, sp, kAltAnd);
    return Binary(OP_AND, word, sp, exec);
}

uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (ModeOf(word) != 0) return AltInteger(OP_OR, word, sp, kAltOr);
    return Binary(OP_OR, word, sp, exec);
}

uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (ModeOf(word) != 0) return AltInteger(OP_XOR, word, sp, kAltXor);
    return Binary(OP_XOR, word, sp, exec);
}

uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (ModeOf(word) != 0) return AltInteger(OP_SHL, word, sp, kAltShl);
    return Binary(OP_SHL, word, sp, exec);
}

// The 0x8000 bit works differently on the two paths: AltInteger shifts zeros in, Binary clears
// just the top bit of a sign-copying shift.
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    if (ModeOf(word) != 0) return AltInteger(OP_SHR, word, sp, kAltShr);
    return Binary(OP_SHR, word, sp, exec);
}

// The mode is passed on because UnaryAlt does something different for 1 and 2; other values use
// the standard form.
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const uint32_t mode = ModeOf(word);
    if (mode == 1 || mode == 2) return UnaryAlt(true, mode, word, sp);
    return Unary(true, word, sp, exec);
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const uint32_t mode = ModeOf(word);
    if (mode == 1 || mode == 2) return UnaryAlt(false, mode, word, sp);
    return Unary(false, word, sp, exec);
}

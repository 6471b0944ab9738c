// Arithmetic and logic instructions: one table per operator family, each row
// an operand pair (see vm_operand.h) with the result item it leaves (its
// type and value) or the first error it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm_harness.h"
#include "vm_operand.h"

using vmtest::Harness;

namespace {

// Operands and results are written as a type letter, a colon and a value: d real, i int32, l
// int64, s string, b bool. A leading v marks a variable, with its kind in the next letter, so
// "vd:3" is a variable holding the real 3 and "d:3" is a bare stack item.
struct Row {
    const char* name;
    const char* left;   // empty for the one-operand operators
    const char* right;
    const char* op;     // mnemonic, with " mode" when one is given
    const char* result; // "?" when the slot is left unwritten
    const char* error;  // the first report, or null
};

// The suffix needs the stack item's type, not the kind inside a variable: "vd:1" and "vs:2" both
// give v, while "i:2" gives i.
std::string TypeLetter(const char* spec) { return std::string(1, spec[0] == 'v' ? 'v' : spec[0]); }

// Turns each row into a short piece of assembly, runs it and compares the item left on top and the
// first report with the row.
void RunTable(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " [" + row.left + " " + row.op + " " + row.right + "]");
        // A new harness per row keeps one row's reports and leftover stack items from affecting
        // the next.
        Harness h;
        // A row that fails or leaves its slot unwritten may keep operands that nothing releases,
        // so leak checking is relaxed for those rows alone.
        vmtest::IgnoreLeaks ignore(row.error != nullptr || row.result[0] == '?');
        std::string body;
        std::string mnemonic = row.op;
        std::string mode;
        size_t space = mnemonic.find(' ');
        if (space != std::string::npos) {
            // The mode keeps its leading space, because it belongs after the type suffix: "add 1"
            // on two reals becomes "add.d.d 1".
            mode = mnemonic.substr(space);
            mnemonic = mnemonic.substr(0, space);
        }
        if (row.left[0]) {
            body += vmtest::PushOperand(h, row.left, "x");
            body += vmtest::PushOperand(h, row.right, "y");
            // The right operand was pushed last and lies on top, so its type comes first: left
            // "d:1.5" and right "i:2" give "add.i.d".
            body += mnemonic + "." + TypeLetter(row.right) + "." + TypeLetter(row.left) + mode + "\n";
        } else {
            body += vmtest::PushOperand(h, row.right, "y");
            body += mnemonic + "." + TypeLetter(row.right) + mode + "\n";
        }
        // A raw item does not describe itself, so the expected type letter decides how its bytes
        // are read and later released.
        RValue top = vmtest::RunRaw(h, body);
        // The fallback letter for "?" has no effect, since describing and releasing are both
        // skipped for such rows.
        const char type = row.result[0] == '?' ? 'v' : row.result[0];
        if (row.result[0] != '?') {
            EXPECT_EQ(vmtest::Describe(top, type), row.result);
        }
        std::vector<std::string> errors = h.Errors();
        if (row.error) {
            // The check guards errors[0] below. When it fails it leaves RunTable, so the remaining
            // rows of the table do not run.
            ASSERT_FALSE(errors.empty()) << "no report";
            EXPECT_EQ(errors[0], row.error);
        } else {
            EXPECT_TRUE(errors.empty()) << h.console.text;
        }
        // The run hands the result over, and a string or variable may hold a reference that has to
        // be dropped once it has been described.
        if (row.result[0] != '?') vmtest::ReleaseRaw(top, type);
    }
}

// A null pointer, not an empty string, marks a row that must finish without a report.
const char* const kNoReport = nullptr;

// A number on the left makes a string on the right convert, with its fraction cut off: 1.5 + "2.7"
// is 1.5 + 2 = 3.5. A failed conversion reports and adds zero, leaving 1. Integer sums wrap within
// their width. In the refused pairs of bare items the slot holds the real -12345, whereas a
// refused variable leaves it unwritten.
TEST(VMArith, Add) {
    // The number in a report names the operand by its depth: 1 is the right one on top, 2 the left
    // one beneath. Modes 1 and 2 leave a variable. Mode 1 joins as soon as a string takes part,
    // giving "a1", while mode 2 converts, so "3" + 1 is 4. Mode 3 behaves like the plain
    // instruction and keeps the int32 item.
    RunTable({
        {"d.d", "d:1", "d:2", "add", "d:3", kNoReport},
        {"d.i", "d:1.5", "i:2", "add", "d:3.5", kNoReport},
        {"d.l", "d:1", "l:2", "add", "d:3", kNoReport},
        {"d.s parses the string", "d:1", "s:2", "add", "d:3", kNoReport},
        {"d.s truncates the parsed text (intended)", "d:1.5", "s:2.7", "add", "d:3.5", kNoReport},
        {"d.s that does not convert", "d:1", "s:x", "add", "d:1", "unable to convert string \"x\" to float"},
        {"i.d", "i:1", "d:2.5", "add", "d:3.5", kNoReport},
        {"i.i wraps", "i:2147483647", "i:1", "add", "i:-2147483648", kNoReport},
        {"i.l", "i:1", "l:2", "add", "l:3", kNoReport},
        {"i.s", "i:1", "s:12", "add", "i:13", kNoReport},
        {"i.s that does not convert", "i:1", "s:x", "add", "i:1", "unable to convert string \"x\" to int64"},
        {"l.d", "l:5", "d:0.5", "add", "d:5.5", kNoReport},
        {"l.i", "l:5", "i:-7", "add", "l:-2", kNoReport},
        {"l.l wraps", "l:9223372036854775807", "l:1", "add", "l:-9223372036854775808", kNoReport},
        {"l.s", "l:1", "s:41", "add", "l:42", kNoReport},
        {"s.s concatenates", "s:a", "s:b", "add", "s:ab", kNoReport},
        {"s.d is an error", "s:1", "d:2", "add", "d:-12345", "DoAdd :: Execution Error"},
        {"s.i is an error", "s:1", "i:2", "add", "d:-12345", "DoAdd :: Execution Error"},
        {"f is not accepted", "f:1", "d:1", "add", "d:-12345", "DoAdd :: Execution Error"},
        {"b is not accepted", "b:1", "b:1", "add", "d:-12345", "DoAdd :: Execution Error"},
        {"variables: number and string", "vd:1", "vs:2", "add", "vd:3", kNoReport},
        {"variables: strings", "vs:a", "vs:b", "add", "vs:ab", kNoReport},
        {"variables: int32", "vi:2", "vi:3", "add", "vi:5", kNoReport},
        {"variables: int32 and int64", "vi:2", "vl:3", "add", "vl:5", kNoReport},
        {"variables: a bool is a real", "vb:1", "d:2", "add", "vd:3", kNoReport},
        {"variable string on the left", "vs:1", "d:2", "add", "?", "DoAdd :: Execution Error"},
        {"array", "va", "d:1", "add", "?", "DoAdd :2: illegal array use"},
        {"pointer", "vd:1", "vp", "add", "?", "DoAdd :1: illegal pointer use"},
        {"undefined", "vu", "d:1", "add", "?", "DoAdd :2: undefined value"},
        {"object", "vo", "d:1", "add", "?", "DoAdd :2: Malformed variable"},
        {"null", "d:1", "vn", "add", "?", "DoAdd :1: Malformed variable"},
        {"mode 1 joins a string", "s:a", "d:1", "add 1", "vs:a1", kNoReport},
        {"mode 1 adds numbers", "d:1", "i:2", "add 1", "vd:3", kNoReport},
        {"mode 2 adds numbers", "s:3", "d:1", "add 2", "vd:4", kNoReport},
        {"mode 3 is the standard add", "i:3", "i:1", "add 3", "i:4", kNoReport},
    });
}

TEST(VMArith, AddMode1WithoutARightOperandRaises) {
    Harness h;
    // A ~ stands in the place of the right operand's type, and just one value is pushed. RunTable
    // pushes a right operand for every row, so this case is assembled by hand.
    vmtest::RunRaw(h, "push.d 1\nadd.~.d 1\n");
    std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Nothing catches the exception, so it comes out as a single report with the text of the
    // ReferenceError inside.
    EXPECT_EQ(errors[0],
              "Unable to find a handler for exception ReferenceError: could not find variable after '+' "
              "operator\n\n");
}

// Strings convert on both sides here, as there is no joining to confuse it with: "7" - 2 is 5, a
// pair that add refuses. Fractions survive, so "7" - "2.5" is 4.5, and an int32 minus a string
// gives a real where add gives an int32.
TEST(VMArith, Sub) {
    // Conversion accepts leading digits, so "12abc" counts as 12, and hexadecimal, so "0x1A"
    // counts as 26. A string with no number at all leaves the slot unwritten, unlike add, which
    // carries on with zero.
    RunTable({
        {"d.d", "d:5", "d:2", "sub", "d:3", kNoReport},
        {"d.i", "d:5", "i:2", "sub", "d:3", kNoReport},
        {"d.l", "d:5", "l:2", "sub", "d:3", kNoReport},
        {"i.d", "i:5", "d:0.5", "sub", "d:4.5", kNoReport},
        {"i.i wraps", "i:-2147483648", "i:1", "sub", "i:2147483647", kNoReport},
        {"i.l", "i:5", "l:7", "sub", "l:-2", kNoReport},
        {"l.d", "l:5", "d:2", "sub", "d:3", kNoReport},
        {"l.i", "l:5", "i:2", "sub", "l:3", kNoReport},
        {"l.l", "l:5", "l:9", "sub", "l:-4", kNoReport},
        {"d.s parses", "d:5", "s:2", "sub", "d:3", kNoReport},
        {"s.d parses", "s:7", "d:2", "sub", "d:5", kNoReport},
        {"s.s parses both", "s:7", "s:2.5", "sub", "d:4.5", kNoReport},
        {"i.s parses to a real", "i:5", "s:2", "sub", "d:3", kNoReport},
        {"leading digits", "vs:12abc", "d:2", "sub", "vd:10", kNoReport},
        {"hexadecimal", "vs:0x1A", "d:0", "sub", "vd:26", kNoReport},
        {"a string that does not convert", "s:x", "d:1", "sub", "?", "unable to convert string \"x\" to float"},
        {"f is not accepted", "f:1", "d:1", "sub", "d:-12345", "DoSub:: Execution Error"},
        {"array", "d:1", "va", "sub", "?", "DoSub :1: illegal array use"},
        {"mode 1", "s:5", "d:2", "sub 1", "vd:3", kNoReport},
    });
}

// The int32 product keeps its low half: 65536 * 65536 is 2 to the power 32, whose low 32 bits are
// 0. A count on the left repeats the string on the right, and zero or a negative count gives an
// empty string. The order matters, as the reverse pair is refused.
TEST(VMArith, Mul) {
    // The longest repetition would need 2147483647 * 2 = 4294967294 characters, so it is refused
    // before being built, with an empty string as its result. Mode 1 does not repeat but
    // multiplies as numbers, so "2" * 3 is 6.
    RunTable({
        {"d.d", "d:1.5", "d:2", "mul", "d:3", kNoReport},
        {"d.i", "d:1.5", "i:2", "mul", "d:3", kNoReport},
        {"i.i keeps the low 32 bits", "i:65536", "i:65536", "mul", "i:0", kNoReport},
        {"i.l", "i:3", "l:4", "mul", "l:12", kNoReport},
        {"l.l", "l:-3", "l:4", "mul", "l:-12", kNoReport},
        {"count times a string", "d:3", "s:ab", "mul", "s:ababab", kNoReport},
        {"int count times a string", "i:3", "s:ab", "mul", "s:ababab", kNoReport},
        {"zero times", "i:0", "s:ab", "mul", "s:", kNoReport},
        {"negative times", "i:-2", "s:ab", "mul", "s:", kNoReport},
        {"a string times a count is an error", "s:ab", "i:3", "mul", "d:-12345", "DoMul :: Execution Error"},
        {"l.s is an error", "l:3", "s:ab", "mul", "d:-12345", "DoMul :: Execution Error"},
        {"too long a repetition", "i:2147483647", "s:ab", "mul", "s:",
         "DoMul :: Execution Error - string repeated 2147483647 times is too long"},
        {"variables repeat too", "vd:2", "vs:xy", "mul", "vs:xyxy", kNoReport},
        {"array on the right", "d:1", "va", "mul", "?", "illegal array use"},
        {"array on the left", "va", "d:1", "mul", "?", "illegal array use"},
        {"object", "vo", "d:1", "mul", "?", "Variable is malformed"},
        {"mode 1", "s:2", "d:3", "mul 1", "vd:6", kNoReport},
    });
}

// Here rem is the whole quotient and mod the remainder. For reals, rem truncates both sides first:
// 7.9 and 2.5 become 7 and 2, giving 3, and a divisor of 0.5 becomes 0 and is reported. Integer
// quotients round toward zero, so mod takes the dividend's sign: -7 mod 2 is -1. The most negative
// value divided by -1 has no representable quotient and is undefined in C++, so the result has to
// be produced without that division.
TEST(VMArith, DivRemMod) {
    // Division by zero depends on the types: div with a real operand gives infinity, while integer
    // pairs report and leave the slot unwritten. Plain mod also treats a divisor as small as 1e-11
    // as zero. Mode 1 reports neither case: dividing by zero gives infinity, the remainder by zero
    // is NaN, and the remainder by infinity is the dividend itself.
    RunTable({
        {"div d.d", "d:7", "d:2", "div", "d:3.5", kNoReport},
        {"div by a real zero is infinite", "d:1", "d:0", "div", "d:inf", kNoReport},
        {"div d.i by zero", "d:1", "i:0", "div", "d:inf", kNoReport},
        {"div i.i truncates", "i:7", "i:2", "div", "i:3", kNoReport},
        {"div i.i toward zero", "i:-7", "i:2", "div", "i:-3", kNoReport},
        {"div i.i by zero", "i:1", "i:0", "div", "?", "DoDiv :: Divide by zero"},
        {"div most negative by -1 wraps", "i:-2147483648", "i:-1", "div", "i:-2147483648", kNoReport},
        {"div l most negative by -1 wraps", "l:-9223372036854775808", "l:-1", "div", "l:-9223372036854775808", kNoReport},
        {"div i.l", "i:7", "l:2", "div", "l:3", kNoReport},
        {"div l.d", "l:7", "d:2", "div", "d:3.5", kNoReport},
        {"div a string", "s:7", "d:2", "div", "d:3.5", kNoReport},
        {"div typed string that does not convert", "d:1", "s:x", "div", "?", "unable to convert string \"x\" to float"},
        {"div mode 1 by zero", "d:1", "d:0", "div 1", "vd:inf", kNoReport},
        {"rem d.d is the truncated quotient", "d:7.9", "d:2.5", "rem", "d:3", kNoReport},
        {"rem by a real that truncates to zero", "d:5", "d:0.5", "rem", "?", "DoRem :: Divide by zero"},
        {"rem d.i", "d:7.5", "i:2", "rem", "d:3", kNoReport},
        {"rem d.l is an int64", "d:7.5", "l:2", "rem", "l:3", kNoReport},
        {"rem i.d in 32 bits", "i:7", "d:2.9", "rem", "d:3", kNoReport},
        {"rem i.i", "i:-7", "i:2", "rem", "i:-3", kNoReport},
        {"rem most negative by -1", "i:-2147483648", "i:-1", "rem", "i:-2147483648", kNoReport},
        {"rem truncated reals at the limit", "d:-9223372036854775808", "d:-1", "rem", "d:-9.2233720368547758e+18", kNoReport},
        {"rem l.d", "l:7", "d:2", "rem", "d:3", kNoReport},
        {"rem of a string", "s:7", "i:2", "rem", "d:3", kNoReport},
        {"rem string in a variable on the right", "d:7", "vs:x", "rem", "?", "unable to convert string \"x\" to float"},
        {"mod d.d", "d:5.5", "d:2", "mod", "d:1.5", kNoReport},
        {"mod i.i keeps the dividend's sign", "i:-7", "i:2", "mod", "i:-1", kNoReport},
        {"mod i.i by a negative", "i:7", "i:-2", "mod", "i:1", kNoReport},
        {"mod by a tiny real", "d:5", "d:1e-11", "mod", "?", "DoMod :: Divide by zero"},
        {"mod i.i by zero", "i:5", "i:0", "mod", "?", "DoMod :: Divide by zero"},
        {"mod most negative by -1", "i:-2147483648", "i:-1", "mod", "i:0", kNoReport},
        {"mod l.l", "l:-7", "l:2", "mod", "l:-1", kNoReport},
        {"mod i.d", "i:7", "d:2.5", "mod", "d:2", kNoReport},
        {"mod mode 1 by zero", "d:5", "d:0", "mod 1", "vd:nan", kNoReport},
        {"mod mode 1 by infinity", "d:5", "d:inf", "mod 1", "vd:5", kNoReport},
        {"div f is not accepted", "f:1", "d:1", "div", "d:-12345", "DoDiv :: Execution Error"},
        {"rem b is not accepted", "b:1", "d:1", "rem", "d:-12345", "DoRem :: Execution Error"},
        {"mod undefined", "vu", "d:1", "mod", "?", "DoMod :2: undefined value"},
    });
}

// Reals are truncated to integers first, so 5 and 3.9 becomes 5 and 3, which is 1. An int32 paired
// with an int64 is sign-extended: -1 turns into 64 set bits and keeps 4294967296, where zero
// extension would give 0.
TEST(VMArith, Bitwise) {
    // Two bools are reduced to 0 or 1 before they combine: 2 xor 1 is 1 xor 1, hence 0, where the
    // raw bits would give 3. A bool and a real work with and and or, but xor refuses that pair.
    RunTable({
        {"and i.d truncates the real", "i:5", "d:3.9", "and", "d:1", kNoReport},
        {"or d.s parses", "d:5", "s:3", "or", "d:7", kNoReport},
        {"xor i.i", "i:12", "i:10", "xor", "i:6", kNoReport},
        {"and i.l sign-extends", "i:-1", "l:4294967296", "and", "l:4294967296", kNoReport},
        {"or l.i", "l:4294967296", "i:1", "or", "l:4294967297", kNoReport},
        {"xor d.d", "d:6", "d:3", "xor", "d:5", kNoReport},
        {"and b.b", "b:1", "b:0", "and", "b:0", kNoReport},
        {"or b.b", "b:1", "b:0", "or", "b:1", kNoReport},
        {"xor b.b", "b:2", "b:1", "xor", "b:0", kNoReport},
        {"and d.b", "d:6", "b:1", "and", "d:0", kNoReport},
        {"or d.b", "d:6", "b:1", "or", "d:7", kNoReport},
        {"and b.d", "b:1", "d:3", "and", "d:1", kNoReport},
        {"xor d.b is not accepted", "d:1", "b:1", "xor", "d:-12345", "DoXor :: Execution Error"},
        {"a bool variable is a real", "vb:1", "vd:3", "and", "vd:1", kNoReport},
        {"and of a string that does not convert", "s:x", "d:1", "and", "?", "unable to convert string \"x\" to float"},
        {"or object", "d:1", "vo", "or", "?", "DoOr :1: Malformed variable"},
        {"and mode 1", "d:5.7", "d:3", "and 1", "vd:1", kNoReport},
        {"or mode 1", "d:4", "s:1", "or 1", "vd:5", kNoReport},
        {"xor mode 1", "d:-1", "d:1", "xor 1", "vd:-2", kNoReport},
    });
}

// Counts wrap to the width in use, 64 for a real value with a real count and 32 for int32. So 64
// acts as 0, 33 as 1, and -1 as the largest count: 1 shifted by 31 is -2147483648, and in 64 bits
// it reaches the sign bit. An int32 value stays in 32 bits even when the count is real.
TEST(VMArith, Shifts) {
    // Right shifts copy the sign, so -8 by 1 is -4. Adding 0x80 to the mode clears the top bit
    // instead, giving 2147483644 for int32. Mode 1 works in 32 bits even for reals, so a count of
    // 33 acts as 1, and 0x81 combines it with the flag.
    RunTable({
        {"real count mod 64", "d:1", "d:64", "shl", "d:1", kNoReport},
        {"int count mod 32", "i:1", "i:33", "shl", "i:2", kNoReport},
        {"negative count is 31", "i:1", "i:-1", "shl", "i:-2147483648", kNoReport},
        {"real value, negative count is 63", "d:1", "i:-1", "shl", "d:-9.2233720368547758e+18", kNoReport},
        {"i.l sign-extends", "i:-1", "l:4", "shl", "l:-16", kNoReport},
        {"i.d in 32 bits", "i:1", "d:33", "shl", "d:2", kNoReport},
        {"right shifts copy the sign (real)", "d:-8", "d:1", "shr", "d:-4", kNoReport},
        {"right shifts copy the sign (int)", "i:-8", "i:1", "shr", "i:-4", kNoReport},
        {"sign flag clears the top bit (int64)", "l:-8", "i:1", "shr 0x80", "l:9223372036854775804", kNoReport},
        {"sign flag clears the top bit (int32)", "i:-8", "i:1", "shr 0x80", "i:2147483644", kNoReport},
        {"shl of a string", "s:3", "d:2", "shl", "d:12", kNoReport},
        {"shr f is not accepted", "f:1", "i:1", "shr", "d:-12345", "DoShr :: Execution Error"},
        {"shl right operand prefix", "d:1", "va", "shl", "?", "DoShl :: illegal array use"},
        {"shl mode 1", "d:1", "d:33", "shl 1", "vd:2", kNoReport},
        {"shr mode 1 is arithmetic", "d:-8", "d:1", "shr 1", "vd:-4", kNoReport},
        {"shr mode 1 with the sign flag is logical", "d:-8", "d:1", "shr 0x81", "vd:2147483644", kNoReport},
    });
}

// The left column stays empty, which makes RunTable push one operand and write a single type
// suffix. Variables keep their int32, int64 or bool kind, while strings become reals. A string
// item therefore turns into a variable, which takes more stack than the item did. Text that does
// not convert counts as 0 and is negated to -0.
TEST(VMArith, NegNot) {
    // For a bare bool, not is logical, so 2 gives 0, but for a bool variable it is bitwise, so 1
    // gives -2. Numbers are complemented after truncation: 5.5 becomes 5 and then -6. Mode 1 of
    // not is logical and leaves a bare bool, and mode 2 is bitwise. For neg, mode 1 turns text
    // into NaN without a report and mode 2 just converts to a number.
    RunTable({
        {"neg d", "", "d:2.5", "neg", "d:-2.5", kNoReport},
        {"neg f", "", "f:1.5", "neg", "f:-1.5", kNoReport},
        {"neg i wraps", "", "i:-2147483648", "neg", "i:-2147483648", kNoReport},
        {"neg l", "", "l:5", "neg", "l:-5", kNoReport},
        {"neg b", "", "b:1", "neg", "b:-1", kNoReport},
        {"neg bool variable keeps its kind", "", "vb:1", "neg", "vb:-1", kNoReport},
        {"neg int32 variable", "", "vi:5", "neg", "vi:-5", kNoReport},
        {"neg string variable parses", "", "vs:5", "neg", "vd:-5", kNoReport},
        {"neg string item grows to a value", "", "s:5", "neg", "vd:-5", kNoReport},
        {"neg array", "", "va", "neg", "?", "DoNeg :1: illegal array use"},
        {"neg undefined", "", "vu", "neg", "?", "DoNeg :1: undefined value"},
        {"neg string that does not convert", "", "vs:x", "neg", "vd:-0", "unable to convert string \"x\" to float"},
        {"not d", "", "d:5", "not", "d:-6", kNoReport},
        {"not f", "", "f:5.5", "not", "f:-6", kNoReport},
        {"not i", "", "i:0", "not", "i:-1", kNoReport},
        {"not b of 0", "", "b:0", "not", "b:1", kNoReport},
        {"not b of 2", "", "b:2", "not", "b:0", kNoReport},
        {"not bool variable", "", "vb:1", "not", "vb:-2", kNoReport},
        {"not int64 variable", "", "vl:0", "not", "vl:-1", kNoReport},
        {"not string item", "", "s:5", "not", "vd:-6", kNoReport},
        {"not pointer", "", "vp", "not", "?", "DoNot :: Malformed variable"},
        {"not array", "", "va", "not", "?", "DoNot :: illegal array use"},
        {"neg mode 1", "", "d:2.5", "neg 1", "vd:-2.5", kNoReport},
        {"neg mode 1 of text", "", "vs:abc", "neg 1", "vd:nan", kNoReport},
        {"neg mode 2 is unary plus", "", "s:7", "neg 2", "vd:7", kNoReport},
        {"not mode 1 is logical", "", "vd:0", "not 1", "b:1", kNoReport},
        {"not mode 1 of text", "", "s:a", "not 1", "b:0", kNoReport},
        {"not mode 2 is bitwise", "", "d:5", "not 2", "vd:-6", kNoReport},
    });
}

}  // namespace

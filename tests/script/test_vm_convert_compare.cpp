// The conversion and comparison instructions: one table each, rows as in
// vm_operand.h.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/math_epsilon.h"
#include "vm_harness.h"
#include "vm_operand.h"

using vmtest::Harness;

namespace {

// Marks a row that must run without any report: Check takes a null error as a demand that the
// error list stays empty.
const char* const kNoReport = nullptr;

// An operand spec begins with its type letter, so "d:2.5" gives "d", while "vd:3" and "vs:hi" both
// give "v": the instruction names a variable by one letter whatever it holds. The spec must not be
// empty.
std::string Letter(const char* spec) { return std::string(1, spec[0] == 'v' ? 'v' : spec[0]); }

// Runs the body once and judges two things apart from each other: the item left on top, as text,
// and the reports. The first character of the result tells how to read the raw item, so "vd:2.5"
// is read as a variable and "i:3" as an int32. A result of "?" means that the item is neither
// compared nor released, which the rows for illegal operands use. The caller sets up the operands
// in the harness before the call.
void Check(Harness& h, const std::string& body, const char* result, const char* error) {
    RValue top = vmtest::RunRaw(h, body);
    const char type = result[0] == '?' ? 'v' : result[0];
    if (result[0] != '?') {
        EXPECT_EQ(vmtest::Describe(top, type), result);
    }
    std::vector<std::string> errors = h.Errors();
    if (error) {
        // A failed ASSERT returns from Check here, so errors[0] is not touched on an empty list.
        // Only the first report is compared, and later ones may follow it unnoticed.
        ASSERT_FALSE(errors.empty()) << "no report";
        EXPECT_EQ(errors[0], error);
    } else {
        EXPECT_TRUE(errors.empty()) << h.console.text;
    }
    // The item is raw, so its release needs the same type letter that Describe was given. It comes
    // last because Describe still reads the item above.
    if (result[0] != '?') vmtest::ReleaseRaw(top, type);
}

// ------------------------------------------------------------------ conv

struct ConvRow {
    const char* name;
    const char* source;
    // Type letter after the second dot of conv. The result may still be of another type, since
    // modes 1 to 3 choose it themselves: target 'i' in mode 1 gives "b:1".
    char target;
    const char* mode;  // "" or " n"
    // Expected text of the top item, starting with its type letter, or "?" where the conversion
    // fails and the item is not looked at.
    const char* result;
    // The first report word for word, or kNoReport.
    const char* error;
};

// Builds one conv instruction per row and runs it on one pushed operand. Typed items and variables
// can differ for the same number: an int32 item becomes a real variable, while an int64 item keeps
// its kind.
TEST(VMConv, EveryPair) {
    // The values sit on the edges of each type. 16777217 is 2^24 + 1, which a float cannot hold,
    // so it becomes 16777216; 9007199254740993 is 2^53 + 1 and loses its last unit as a double;
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1. A real is true only above 0.5, so 0.5
    // itself gives 0 and 0.5000001 gives 1. A float loses its fraction on the way to a double
    // (2.75 gives 2) but keeps it on the way to a variable.
    const ConvRow rows[] = {
        {"d to d", "d:2.5", 'd', "", "d:2.5", kNoReport},
        {"d to f rounds", "d:0.1", 'f', "", "f:0.100000001", kNoReport},
        {"d to i truncates", "d:3.9", 'i', "", "i:3", kNoReport},
        {"d to i toward zero", "d:-3.9", 'i', "", "i:-3", kNoReport},
        {"d to i out of range", "d:1e10", 'i', "", "i:-2147483648", kNoReport},
        {"d to l", "d:1e10", 'l', "", "l:10000000000", kNoReport},
        {"d to b at 0.5 is false", "d:0.5", 'b', "", "b:0", kNoReport},
        {"d to b above 0.5", "d:0.5000001", 'b', "", "b:1", kNoReport},
        {"d to b negative", "d:-3", 'b', "", "b:0", kNoReport},
        {"d to b NaN", "d:nan", 'b', "", "b:0", kNoReport},
        {"d to v", "d:2.5", 'v', "", "vd:2.5", kNoReport},
        {"d to s six digits", "d:3.14159265", 's', "", "s:3.14159", kNoReport},
        {"d to s exponent", "d:1e20", 's', "", "s:1e+20", kNoReport},
        {"d to s million", "d:1000000", 's', "", "s:1e+06", kNoReport},
        {"d to s tenth", "d:0.1", 's', "", "s:0.1", kNoReport},
        {"f to d truncates first (intended)", "f:1.5", 'd', "", "d:1", kNoReport},
        {"f to d", "f:2.75", 'd', "", "d:2", kNoReport},
        {"f to v keeps the fraction", "f:2.75", 'v', "", "vd:2.75", kNoReport},
        {"f to f", "f:2.75", 'f', "", "f:2.75", kNoReport},
        {"f to i", "f:2.75", 'i', "", "i:2", kNoReport},
        {"f to l", "f:-2.75", 'l', "", "l:-2", kNoReport},
        {"f to b", "f:0.75", 'b', "", "b:1", kNoReport},
        {"f to s", "f:2.5", 's', "", "s:2.5", kNoReport},
        {"i to d", "i:7", 'd', "", "d:7", kNoReport},
        {"i to f", "i:16777217", 'f', "", "f:16777216", kNoReport},
        {"i to l sign-extends", "i:-1", 'l', "", "l:-1", kNoReport},
        {"i to b negative", "i:-1", 'b', "", "b:0", kNoReport},
        {"i to b", "i:1", 'b', "", "b:1", kNoReport},
        {"i to v is a number", "i:5", 'v', "", "vd:5", kNoReport},
        {"i to v in mode 4 too", "i:5", 'v', " 4", "vd:5", kNoReport},
        {"i to s", "i:-12", 's', "", "s:-12", kNoReport},
        {"l to d rounds", "l:9007199254740993", 'd', "", "d:9007199254740992", kNoReport},
        {"l to f", "l:3", 'f', "", "f:3", kNoReport},
        {"l to i keeps the low bits", "l:4294967297", 'i', "", "i:1", kNoReport},
        {"l to l", "l:-9", 'l', "", "l:-9", kNoReport},
        {"l to b", "l:5", 'b', "", "b:1", kNoReport},
        {"l to v keeps int64", "l:5", 'v', "", "vl:5", kNoReport},
        {"l to s", "l:1099511627776", 's', "", "s:1099511627776", kNoReport},
        {"b to d", "b:2", 'd', "", "d:1", kNoReport},
        {"b to f", "b:0", 'f', "", "f:0", kNoReport},
        {"b to i", "b:3", 'i', "", "i:1", kNoReport},
        {"b to l", "b:1", 'l', "", "l:1", kNoReport},
        {"b to b", "b:3", 'b', "", "b:1", kNoReport},
        {"b to v is a bool", "b:1", 'v', "", "vb:1", kNoReport},
        {"b to s true", "b:1", 's', "", "s:true", kNoReport},
        {"b to s false", "b:0", 's', "", "s:false", kNoReport},
        {"s to d", "s:12abc", 'd', "", "d:12", kNoReport},
        {"s to d that does not convert", "s:x", 'd', "", "d:0", "unable to convert string \"x\" to float"},
        {"s to f", "s:1.5", 'f', "", "f:1.5", kNoReport},
        {"s to i", "s:42", 'i', "", "i:42", kNoReport},
        {"s to i that does not convert", "s:x", 'i', "", "i:0", "unable to convert string \"x\" to int64"},
        {"s to l", "s: -5", 'l', "", "l:-5", kNoReport},
        {"s to b by number", "s:0.7", 'b', "", "b:1", kNoReport},
        {"s to b TRUE", "s:TRUE", 'b', "", "b:1", kNoReport},
        {"s to b False", "s:False", 'b', "", "b:0", kNoReport},
        {"s to b other text", "s:yes", 'b', "", "b:0", "unable to convert string \"yes\" to bool"},
        {"s to v", "s:hi", 'v', "", "vs:hi", kNoReport},
        {"s to s", "s:hi", 's', "", "s:hi", kNoReport},
        {"int32 variable normalises to a number", "vi:3", 'v', "", "vd:3", kNoReport},
        {"bool variable normalises to a number", "vb:1", 'v', "", "vd:1", kNoReport},
        {"string variable stays", "vs:hi", 'v', "", "vs:hi", kNoReport},
        {"string variable to s", "vs:hi", 's', "", "s:hi", kNoReport},
        {"int64 variable to s", "vl:5", 's', "", "s:5", kNoReport},
        {"real variable to i", "vd:2.5", 'i', "", "i:2", kNoReport},
        {"undefined to d", "vu", 'd', "", "?", "DoConv :1: illegal undefined/null use"},
        {"array", "va", 'i', "", "?", "DoConv :1: illegal array use"},
        {"pointer", "vp", 'd', "", "?", "DoConv :1: illegal pointer use"},
        {"object", "vo", 'b', "", "?", "DoConv :1: Malformed variable"},
        {"mode 1 is truthiness", "vd:0.5", 'i', " 1", "b:1", kNoReport},
        {"mode 1 of an empty string", "s:", 'd', " 1", "b:0", kNoReport},
        {"mode 2 is a number", "s:12", 'i', " 2", "vd:12", kNoReport},
        {"mode 2 of text", "s:abc", 'i', " 2", "vd:nan", kNoReport},
        {"mode 3 is truthiness too", "d:0", 'i', " 3", "b:0", kNoReport},
    };
    for (const ConvRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " [" + row.source + " -> " + row.target + row.mode + "]");
        // A new harness for each row keeps its variables and reports apart from the next row's;
        // tests that run twice on one harness call ClearErrors in between.
        Harness h;
        // PushOperand does two jobs: for a variable spec it prepares the property named here on
        // self, and it returns the source text that pushes the operand. So it has to run before
        // the body does.
        std::string body = vmtest::PushOperand(h, row.source, "y");
        // For "i:5", target 'v' and mode " 4" this gives "conv.i.v 4". The mode brings its own
        // leading blank, so an empty one leaves the instruction bare.
        body += "conv." + Letter(row.source) + "." + row.target + row.mode + "\n";
        Check(h, body, row.result, row.error);
    }
}

// Undefined and null convert to a boolean by their payload (normally 0).
// They are read through the global push, which carries the payload as stored.
TEST(VMConv, UndefinedAndNullToBoolean) {
    struct Case {
        const char* name;
        uint32_t kind;
        // Stored beside the kind, although undefined and null have no value of their own. The row
        // with payload 1 gives true, which shows that the payload decides and not the kind.
        int64_t payload;
        const char* result;
    };
    const Case cases[] = {{"undefined", VALUE_UNDEFINED, 0, "b:0"}, {"null", VALUE_NULL, 0, "b:0"},
                          {"undefined with a payload", VALUE_UNDEFINED, 1, "b:1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RValue* slot = h.GlobalSlot("g_arr");
        // The three fields are written by hand so that a kind without a value can be paired with a
        // chosen payload. The slot has to be complete before the code pushes it.
        slot->i64 = c.payload;
        slot->flags = 0;
        slot->kind = c.kind;
        Check(h, "push.g.v global.g_arr\nconv.v.b\n", c.result, kNoReport);
    }
}

// Converting an unset variable reports and leaves the operand where it was, so the top item is
// still of the unset kind after conv. The two runs differ in which instruction reports first:
// normally the push does, and with the collector on the push is silent, so the message of DoConv
// comes first.
TEST(VMConv, UnsetVariablePopsNothing) {
    Harness h;
    // Called only for its effect on self.y; the push is written out in the sources below.
    vmtest::PushOperand(h, "vx", "y");
    RValue top = vmtest::RunRaw(h, "push.v self.y\nconv.v.d\n");
    EXPECT_EQ(top.kind, static_cast<uint32_t>(VALUE_UNSET));  // the variable is still on top
    std::vector<std::string> errors = h.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "Variable <undefined>.y(100001, -2147483648) not set before reading it.");
    // Without this, errors[0] would still be the push's report from the first run.
    h.ClearErrors();
    Game_CollectorOn = true;
    top = vmtest::RunRaw(h, "push.v self.y\nconv.v.d\n");
    // The flag is global and is put back before the assertions, because a failed ASSERT leaves the
    // test at once.
    Game_CollectorOn = false;
    EXPECT_EQ(top.kind, static_cast<uint32_t>(VALUE_UNSET));
    errors = h.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "DoConv :1: Could not find variable");
}

// conv.i.v without a mode gets a handler of its own, while the same conversion with mode 8 stays
// with the general DoConv. The test first checks which handler was chosen and then runs both
// codes, so the short path cannot drift from the general one in kind or value.
TEST(VMConv, FastIntToVariableIsChosenAndAgrees) {
    Harness h;
    CCode* code = h.Code("push.i 9\nconv.i.v\nret.v");
    ASSERT_TRUE(Code_Prepare(code));
    // Handlers are indexed by instruction: 0 is the push and 1 the conv.
    EXPECT_EQ(code->m_buffer->m_handlers[1], &DoConvIntToVar);
    CCode* slow = h.Code("push.i 9\nconv.i.v 8\nret.v");
    ASSERT_TRUE(Code_Prepare(slow));
    EXPECT_EQ(slow->m_buffer->m_handlers[1], &DoConv);
    RValue a, b;
    Code_Execute(h.self, h.other, code, &a);
    Code_Execute(h.self, h.other, slow, &b);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.real, b.real);
}

// ------------------------------------------------------------------ set

struct SetRow {
    const char* name;
    // Pushed first, so it lies below the right operand when set runs.
    const char* left;
    const char* right;
    // Comparison as written after the type letters, such as "eq" or "js_lt".
    const char* kind;
    int expected;  // -1: nothing pushed
    const char* error;
};

// Pushes left, then right, compares them, and hands the outcome to Check. Left lives in self.x and
// right in self.y when they are variables, so the two never share a slot.
void RunSetTable(const std::vector<SetRow>& rows) {
    for (const SetRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " [" + row.left + " " + row.kind + " " + row.right + "]");
        Harness h;
        // other.x holds a value so that "x" is a property of the other instance.
        RValue_SetReal(h.InstanceSlot(h.other, "x"), 1);
        std::string body = vmtest::PushOperand(h, row.left, "x");
        body += vmtest::PushOperand(h, row.right, "y");
        // The right operand's letter comes first, as it is on top of the stack: "d:12" against
        // "s:12abc" gives "set.s.d eq".
        body += "set." + Letter(row.right) + "." + Letter(row.left) + " " + row.kind + "\n";
        // With -1 the comparison pushes nothing, and Check then expects the text "d:-12345" in
        // place of a boolean.
        const char* result = row.expected < 0 ? "d:-12345" : (row.expected ? "b:1" : "b:0");
        Check(h, body, result, row.error);
    }
}

// Numbers are compared with a tolerance, and the ordering agrees with it: 1 and 1.000001 are
// equal, so "lt" is false while "le" and "ge" are true. With NaN both "eq" and "ne" are false, so
// one must not be computed as the negation of the other.
TEST(VMSet, Ordinary) {
    // Text that does not convert is quietly unequal under "eq" and "ne", but ordering reports it
    // and goes on: "yes" counts as false, so "yes" lt true gives 1. Integers are compared in 64
    // bits: int32 -1 stays below 4294967295, and 2^53 + 1 is above 2^53 although both are the same
    // double.
    RunSetTable({
        {"reals within epsilon", "d:0.30000000000000004", "d:0.3", "eq", 1, kNoReport},
        {"1 and 1.000001", "d:1", "d:1.000001", "eq", 1, kNoReport},
        {"1 and 1.0001", "d:1", "d:1.0001", "eq", 0, kNoReport},
        {"not less within epsilon", "d:1", "d:1.000001", "lt", 0, kNoReport},
        {"le within epsilon", "d:1.000001", "d:1", "le", 1, kNoReport},
        {"ge", "d:1", "d:1.000001", "ge", 1, kNoReport},
        {"gt", "d:2", "d:1", "gt", 1, kNoReport},
        {"ne", "d:2", "d:1", "ne", 1, kNoReport},
        {"NaN equals nothing", "d:nan", "d:nan", "eq", 0, kNoReport},
        {"NaN is not unequal either", "d:nan", "d:nan", "ne", 0, kNoReport},
        {"infinities are equal", "d:inf", "d:inf", "eq", 1, kNoReport},
        {"infinity above minus infinity", "d:inf", "d:-inf", "gt", 1, kNoReport},
        {"d.i", "d:3", "i:3", "eq", 1, kNoReport},
        {"i.d", "i:3", "d:3.5", "lt", 1, kNoReport},
        {"i.i", "i:3", "i:5", "lt", 1, kNoReport},
        {"i.l", "i:-1", "l:4294967295", "lt", 1, kNoReport},
        {"l.d", "l:5", "d:5", "ge", 1, kNoReport},
        {"l.l", "l:9007199254740993", "l:9007199254740992", "gt", 1, kNoReport},
        {"a real and a parsed string", "d:12", "s:12abc", "eq", 1, kNoReport},
        {"a string that does not convert is unequal", "d:12", "s:abc", "eq", 0, kNoReport},
        {"... and not equal", "d:12", "s:abc", "ne", 1, kNoReport},
        {"... but ordering reports", "d:12", "s:abc", "lt", 0, "unable to convert string \"abc\" to float"},
        {"s.d", "s:7", "d:5", "gt", 1, kNoReport},
        {"i.s by integer parse", "i:5", "s:5.9", "eq", 1, kNoReport},
        {"s.i", "s:5", "i:3", "gt", 1, kNoReport},
        {"s.l ordering that does not convert", "s:x", "l:3", "gt", 0, "unable to convert string \"x\" to int64"},
        {"f.s", "f:1.5", "s:1.5", "eq", 1, kNoReport},
        {"s.f", "s:2", "f:1.5", "gt", 1, kNoReport},
        {"f against a real is not comparable", "f:1.5", "d:1.5", "eq", 0, kNoReport},
        {"... and unequal", "f:1.5", "d:1.5", "ne", 1, kNoReport},
        {"strings by bytes", "s:abc", "s:abd", "lt", 1, kNoReport},
        {"upper case before lower case", "s:B", "s:a", "lt", 1, kNoReport},
        {"equal texts", "vs:a", "s:a", "eq", 1, kNoReport},
        {"a real and a typed boolean truncate (intended)", "d:0.5", "b:1", "eq", 1, kNoReport},
        {"1.9 and typed true", "d:1.9", "b:1", "eq", 1, kNoReport},
        {"b.d", "b:1", "d:0.2", "eq", 1, kNoReport},
        {"typed booleans", "b:1", "b:0", "gt", 1, kNoReport},
        {"b.s by boolean parse", "b:1", "s:TRUE", "eq", 1, kNoReport},
        {"s.b other text is unequal", "s:yes", "b:1", "eq", 0, kNoReport},
        {"s.b other text reports when ordering", "s:yes", "b:1", "lt", 1, "unable to convert string \"yes\" to bool"},
        {"a boolean never equals an int64", "b:1", "l:1", "eq", 0, kNoReport},
        {"... so they differ", "b:1", "l:1", "ne", 1, kNoReport},
        {"int32 variables", "vi:3", "vi:3", "le", 1, kNoReport},
        {"a bool variable is a real", "vb:1", "d:1", "eq", 1, kNoReport},
        {"the same object", "vo", "vo", "eq", 1, kNoReport},
        {"undefined equals undefined", "vu", "vu", "eq", 1, kNoReport},
        {"undefined is not 0", "vu", "d:0", "eq", 0, kNoReport},
        {"undefined differs from 0", "vu", "d:0", "ne", 1, kNoReport},
        {"undefined is unordered", "vu", "d:1", "lt", 0, kNoReport},
        {"null on the right", "d:0", "vn", "eq", 0, "DoSet :1: Malformed variable"},
        {"null on the left", "vn", "d:0", "eq", 0, "DoSet :2: Malformed variable"},
    });
}

// MathEpsilon is a global that a program can change while it runs, so a comparison must not keep
// an earlier value. At 1e-11 a difference of 1e-8 counts, though the default treats even 1 and
// 1.000001 as equal.
TEST(VMSet, EpsilonIsReadAtEveryComparison) {
    const double saved = MathEpsilon;
    MathEpsilon = 1e-11;
    RunSetTable({{"tight epsilon", "d:1", "d:1.00000001", "eq", 0, kNoReport}});
    // The difference of 1 and 2 is exactly the epsilon and still counts as equal, so the bound is
    // inclusive. The row also shows that int32 pairs go through the tolerance.
    MathEpsilon = 1;
    RunSetTable({{"integers within a wide epsilon", "i:1", "i:2", "eq", 1, kNoReport}});
    // Reached even after a failed row, since an ASSERT inside Check returns only from Check. Later
    // tests depend on the default.
    MathEpsilon = saved;
}

// Two variables that refer to one array are equal; a second array filled the same way is not.
TEST(VMSet, ArraysCompareByIdentity) {
    Harness h;
    vmtest::PushOperand(h, "va", "x");
    // The copy refers to the same array instead of duplicating its elements, which is what makes
    // the first comparison true.
    RValue_Copy(h.InstanceSlot(h.self, "y"), h.InstanceSlot(h.self, "x"));
    RValue_Copy(h.InstanceSlot(h.self, "z"), h.InstanceSlot(h.self, "x"));
    Check(h, "push.v self.x\npush.v self.y\nset.v.v eq\n", "b:1", kNoReport);
    // The same contents in another array are not equal.
    vmtest::PushOperand(h, "va", "y");
    Check(h, "push.v self.x\npush.v self.y\nset.v.v eq\n", "b:0", kNoReport);
}

// The js_ kinds follow script rules: "js_eq" converts its operands and "js_seq" does not, so "1"
// equals 1 only loosely, and undefined equals null only loosely. An int32 item and a real count as
// one number type even when strict.
TEST(VMSet, Script) {
    RunSetTable({
        {"less with a parsed string", "d:1", "s:2", "js_lt", 1, kNoReport},
        {"NaN makes ge false", "d:nan", "d:1", "js_ge", 0, kNoReport},
        {"NaN on the right", "d:1", "d:nan", "js_le", 0, kNoReport},
        {"le", "d:1", "d:1", "js_le", 1, kNoReport},
        {"gt by code points", "s:a", "s:B", "js_gt", 1, kNoReport},
        {"a string less than a longer one", "s:ab", "s:abc", "js_lt", 1, kNoReport},
        {"loose equality parses", "d:1", "s:1", "js_eq", 1, kNoReport},
        {"loose inequality", "d:1", "s:1", "js_ne", 0, kNoReport},
        {"undefined loosely equals null", "vu", "vn", "js_eq", 1, kNoReport},
        {"strict: an int32 item is a number", "d:1", "i:1", "js_seq", 1, kNoReport},
        {"strict: a string is not a number", "s:1", "d:1", "js_seq", 0, kNoReport},
        {"strict: undefined is not null", "vu", "vn", "js_sne", 1, kNoReport},
        {"in finds a property", "s:x", "vo", "js_in", 1, kNoReport},
        {"in misses a property", "s:nothing", "vo", "js_in", 0, kNoReport},
        {"in needs an object", "s:x", "d:1", "js_in", -1,
         "Unable to find a handler for exception TypeError: right-hand side of in operator must be an object\n"
         "\n"},
    });
}

// An operand that was never set raises a ReferenceError, pushes no result, and is named by its
// side and the kind of comparison. In "set.d.v" the missing variable is the left operand, and in
// "set.v.d" the right one.
TEST(VMSet, ScriptMissingOperandsRaise) {
    Harness h;
    Game_CollectorOn = true;  // unset variables read silently
    vmtest::PushOperand(h, "vx", "x");
    Check(h, "push.v self.x\npush.d 1\nset.d.v js_lt\n", "d:-12345",
          "Unable to find a handler for exception ReferenceError: could not find lhs variable on assignment\n\n");
    // Check compares the first report only, so each step must start from an empty list.
    h.ClearErrors();
    Check(h, "push.d 1\npush.v self.x\nset.v.d js_eq\n", "d:-12345",
          "Unable to find a handler for exception ReferenceError: could not find variable after comparison\n\n");
    h.ClearErrors();
    Check(h, "push.v self.x\npush.d 1\nset.d.v js_seq\n", "d:-12345",
          "Unable to find a handler for exception ReferenceError: could not find variable before '==='\n\n");
    Game_CollectorOn = false;
}

}  // namespace

// The fast paths of every operand form against the plain decoding: each
// program runs once with fusion and once without, and both runs must hand
// back the same value and print the same reports. The operands come in
// every form the instruction set has (locals through push.l and push.v,
// 64-bit integers held in locals, script arguments read directly and
// through the argument0.. built-ins, instance variables of self, the
// built-ins x and y, and constants of every kind), in every fused shape
// (compare and branch, operator, operator and store into a local or an
// instance variable, a loop's step and test), with values that take the
// fast paths and values that make them fall back (strings, arrays,
// undefined and unset values, integer division by zero, array indices out
// of range).
#include <string>
#include <vector>

#include "script/builtin_variables.h"
#include "vm_harness.h"

using vmtest::Harness;

namespace {

std::string Describe(const RValue& r) {
    const uint32_t kind = r.kind & KIND_MASK;
    char payload[64];
    if (kind == VALUE_REAL || kind == VALUE_BOOL) {
        snprintf(payload, sizeof payload, "%.17g", r.real);
    } else if (kind == VALUE_INT32) {
        snprintf(payload, sizeof payload, "%d", r.i32);
    } else if (kind == VALUE_STRING) {
        return "string:" + std::string(r.str && r.str->text ? r.str->text : "");
    } else {
        snprintf(payload, sizeof payload, "%llx", static_cast<unsigned long long>(r.i64));
    }
    return std::to_string(kind) + ":" + payload;
}

struct Outcome {
    std::string result;
    std::string console;
    std::vector<std::string> errors;
};

// The built-ins the programs read; registered once for this program.
void RegisterBuiltins() {
    if (Variable_BuiltIn_Find("x") < 0) Variable_BuiltIn_Init();
}

// Runs `caller` with script 0 holding `script`, on a fresh harness (fusion
// is chosen when a buffer is decoded).
Outcome RunWith(bool fusion, const std::string& caller, const std::string& script) {
    vmtest::IgnoreLeaks ignore;
    VM_SetFusion(fusion);
    Outcome o;
    {
        Harness h;
        h.Script(0, script, "scr");
        RValue r = h.Run(caller);
        o.result = Describe(r);
        if (RValue_KindNeedsRelease(r.kind)) RValue_Free(&r);
        o.console = h.console.text;
        o.errors = h.Errors();
    }
    VM_SetFusion(true);
    return o;
}

void ExpectAlike(const std::string& caller, const std::string& script) {
    const Outcome plain = RunWith(false, caller, script);
    const Outcome fused = RunWith(true, caller, script);
    EXPECT_EQ(fused.result, plain.result) << script;
    EXPECT_EQ(fused.console, plain.console) << script;
    EXPECT_EQ(fused.errors, plain.errors) << script;
}

// The script is called with argument0 = 7, argument1 = 2 (reals),
// argument2 = the 64-bit integer 7 and argument3 = the string "s".
const char kCaller[] =
    "push.s \"s\"\nconv.s.v\npush.l 7\nconv.l.v\npush.d 2\nconv.d.v\npush.d 7\nconv.d.v\n"
    "call.i 100000, 4\nret.v\n";

struct Source {
    const char* name;
    std::string setup;  // stores what the push reads
    std::string push;
    const char* type;   // the item type the consumer declares
};

// An operand of value 7 (first) or 2 (second) in the form `kind`.
Source Operand(const std::string& kind, bool second) {
    const std::string n = second ? "2" : "7";
    const std::string var = second ? "b" : "a";
    if (kind == "local") return {"local", "push.d " + n + "\nconv.d.v\npop.v.v local." + var + "\n", "push.l.v local." + var, "v"};
    if (kind == "local by push.v")
        return {"local by push.v", "push.d " + n + "\nconv.d.v\npop.v.v local." + var + "\n", "push.v local." + var, "v"};
    if (kind == "int64 local")
        return {"int64 local", "push.l " + n + "\nconv.l.v\npop.v.v local." + var + "\n", "push.l.v local." + var, "v"};
    if (kind == "argument") return {"argument", "", second ? "push.v argument.1" : "push.v argument.0", "v"};
    if (kind == "int64 argument") return {"int64 argument", "", "push.v argument.2", "v"};
    if (kind == "argument built-in")
        return {"argument built-in", "", second ? "push.v builtin.argument1" : "push.v builtin.argument0", "v"};
    if (kind == "instance variable") {
        const std::string name = second ? "self.hp" : "self.z";
        return {"instance variable", "push.d " + n + "\nconv.d.v\npop.v.v " + name + "\n", "push.v " + name, "v"};
    }
    if (kind == "x built-in") {
        const std::string ref = "self.#" + std::to_string(Variable_BuiltIn_Find(second ? "y" : "x"));
        return {"x built-in", "push.d " + n + "\nconv.d.v\npop.v.v " + ref + "\n", "push.v " + ref, "v"};
    }
    if (kind == "double") return {"double", "", "push.d " + n, "d"};
    if (kind == "immediate") return {"immediate", "", "push.i.e " + n, "i"};
    if (kind == "immediate push.e") return {"immediate push.e", "", "push.e " + n, "i"};
    if (kind == "int") return {"int", "", "push.i " + n, "i"};
    if (kind == "int64") return {"int64", "", "push.l " + n, "l"};
    return {"bool", "", "push.b true", "b"};
}

const char* const kKinds[] = {"local", "local by push.v", "int64 local", "argument", "int64 argument",
                              "argument built-in", "instance variable", "x built-in", "double", "immediate",
                              "immediate push.e", "int", "int64", "bool"};

// The item left by a typed result, made a variable for the return.
std::string ToVariable(const std::string& type) { return type == "v" ? "" : "conv." + type + ".v\n"; }

}  // namespace

// Every pair of operand forms through every fused shape: the two decodings
// agree on the value, its kind (integers stay integers) and the reports.
TEST(VMFastPaths, EveryOperandFormInEveryShapeRunsAlikeFusedAndPlain) {
    RegisterBuiltins();
    for (const char* a : kKinds) {
        for (const char* b : kKinds) {
            const Source l = Operand(a, false);
            const Source r = Operand(b, true);
            SCOPED_TRACE(std::string(a) + " with " + b);
            const std::string setup = l.setup + r.setup + "push.d 0\nconv.d.v\npop.v.v local.r\n";
            const std::string operands = l.push + "\n" + r.push + "\n";
            const std::string types = std::string(r.type) + "." + l.type;
            // The operators, their result pushed or stored.
            // (Typed booleans are refused by these operators, which then
            // leave the stack short of what the rest expects.)
            const bool boolean = std::string(l.type) == "b" || std::string(r.type) == "b";
            for (const char* op : {"add", "sub", "mul", "div"}) {
                if (boolean) break;
                const bool variable = std::string(l.type) == "v" || std::string(r.type) == "v";
                auto either = [&](const char* t) { return std::string(l.type) == t || std::string(r.type) == t; };
                const std::string resultType = variable ? "v" : either("d") ? "d" : either("l") ? "l" : "i";
                ExpectAlike(kCaller, setup + operands + op + "." + types + "\n" + ToVariable(resultType) + "ret.v\n");
                if (!variable) continue;
                ExpectAlike(kCaller, setup + operands + op + "." + types + "\npop.v.v local.r\npush.l.v local.r\nret.v\n");
                ExpectAlike(kCaller, setup + operands + op + "." + types + "\npop.v.v self.count\npush.v self.count\nret.v\n");
            }
            // Compare and branch, both ways, for every comparison kind.
            for (const char* kind : {"lt", "le", "eq", "ne", "ge", "gt"}) {
                for (const char* branch : {"bf", "bt"}) {
                    ExpectAlike(kCaller, setup + operands + "set." + types + " " + kind + "\n" + branch +
                                             " no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v\n");
                }
            }
        }
        // A loop stepping a local by an immediate or a double, tested
        // against this form.
        const Source bound = Operand(a, false);
        for (const char* step : {"push.i.e 1\nadd.i.v", "push.d 2.5\nadd.d.v", "push.i 3\nadd.i.v"}) {
            ExpectAlike(kCaller, bound.setup + "push.i.e 0\npop.v.i local.i\ntop:\npush.l.v local.i\n" + bound.push +
                                     "\nset." + bound.type + ".v lt\nbf end\npush.l.v local.i\n" + step +
                                     "\npop.v.v local.i\nb top\nend:\npush.l.v local.i\nret.v\n");
        }
    }
}

// Loops counting up or down by every step operator, tested by every
// comparison kind against a limit of each constant form and a local, with a
// running total of each operator kept in a local: the two decodings end
// with the same counter, total and kinds.
TEST(VMFastPaths, LoopStepsOfEveryOperatorAndComparisonRunAlikeFusedAndPlain) {
    RegisterBuiltins();
    struct Loop {
        const char* start;
        const char* step;
        const char* kind;
        const char* branch;
        int limit;
    };
    // Each ends after a few rounds (or at once: eq with bt), counting up to
    // the limit or down to it.
    const Loop loops[] = {
        {"0", "push.i.e 1\nadd.i.v", "lt", "bf", 5},  {"0", "push.i.e 2\nadd.i.v", "le", "bf", 5},
        {"0", "push.i.e 1\nadd.i.v", "ne", "bf", 5},  {"9", "push.i.e 1\nsub.i.v", "gt", "bf", 5},
        {"9", "push.i.e 2\nsub.i.v", "ge", "bf", 4},  {"5", "push.i.e 1\nadd.i.v", "eq", "bt", 5},
        {"0", "push.i.e 1\nadd.i.v", "ge", "bt", 5},  {"9", "push.d 1.5\nsub.d.v", "le", "bt", 5},
        {"0", "push.d 0.5\nadd.d.v", "lt", "bf", 3},  {"9", "push.i.e 3\nsub.i.v", "ne", "bf", 0},
        {"1", "push.i.e 3\nmul.i.v", "lt", "bf", 5},  {"9", "push.d 2\ndiv.d.v", "gt", "bf", 1},
    };
    const struct {
        const char* push;
        const char* type;
    } limits[] = {{"push.i ", "i"}, {"push.i.e ", "i"}, {"push.d ", "d"}, {"push.l ", "l"}, {"push.l.v local.n", "v"}};
    for (const Loop& loop : loops) {
        for (const auto& limit : limits) {
            for (const char* total : {"add", "sub", "mul", "div"}) {
                const std::string n = std::to_string(loop.limit);
                const std::string pushLimit = std::string(limit.type) == "v" ? limit.push : limit.push + n;
                const std::string program =
                    "push.i.e " + n + "\npop.v.i local.n\npush.i.e 1\npop.v.i local.s\n" + "push.i.e " +
                    loop.start + "\npop.v.i local.i\n" + "top:\npush.l.v local.i\n" + pushLimit + "\nset." +
                    limit.type + ".v " + loop.kind + "\n" + loop.branch + " end\n" +
                    "push.l.v local.s\npush.l.v local.i\n" + total + ".v.v\npop.v.v local.s\n" +
                    "push.l.v local.i\n" + loop.step + "\npop.v.v local.i\nb top\n" +
                    "end:\npush.l.v local.s\npush.l.v local.i\nadd.v.v\nret.v\n";
                SCOPED_TRACE(program);
                ExpectAlike(kCaller, program);
            }
        }
    }
}

// Values that make the fast paths fall back, and programs that end on an
// error: the same value, or the same first report, either way.
TEST(VMFastPaths, WrongKindsUndefinedValuesAndBadIndicesRunAlikeFusedAndPlain) {
    RegisterBuiltins();
    const std::string x = "self.#" + std::to_string(Variable_BuiltIn_Find("x"));
    const char* const programs[] = {
        // A string where a number is expected: in an operator, a compare,
        // a store and a step.
        "push.v argument.3\npush.i.e 1\nadd.i.v\nret.v\n",
        "push.v builtin.argument3\npush.i 1\nsub.i.v\nret.v\n",
        "push.i.e 1\npush.v argument.3\nset.v.i lt\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v\n",
        "push.v argument.3\npop.v.v self.z\npush.v self.z\npush.i.e 1\nadd.i.v\npop.v.v self.z\npush.v self.z\nret.v\n",
        "push.s \"q\"\nconv.s.v\npop.v.v local.i\ntop:\npush.l.v local.i\npush.i 3\nset.i.v lt\nbf end\n"
        "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb top\nend:\npush.l.v local.i\nret.v\n",
        // Undefined values: an argument not passed, read both ways.
        "push.v argument.6\npush.i.e 1\nadd.i.v\nret.v\n",
        "push.v builtin.argument6\npush.i.e 2\nset.i.v eq\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v\n",
        // Unset variables of each kind.
        "push.l.v local.never\npush.i.e 1\nadd.i.v\nret.v\n",
        "push.v self.flag\npush.i.e 1\nadd.i.v\nret.v\n",
        // A store over a variable that holds a string (not a plain store).
        "push.s \"t\"\nconv.s.v\npop.v.v self.name\npush.v argument.0\npush.i.e 1\nadd.i.v\npop.v.v self.name\n"
        "push.v self.name\nret.v\n",
        "push.s \"t\"\nconv.s.v\npop.v.v local.r\npush.v argument.0\npush.i.e 1\nadd.i.v\npop.v.v local.r\n"
        "push.l.v local.r\nret.v\n",
        // Integer division: 64-bit integers, then by zero.
        "push.v argument.2\npush.l 2\ndiv.l.v\nret.v\n",
        "push.v argument.2\npush.l 0\ndiv.l.v\nret.v\n",
        "push.v argument.2\npush.i 0\ndiv.i.v\nret.v\n",
        // Typed booleans compare with the truncated difference.
        "push.d 1.5\nconv.d.v\npop.v.v local.a\npush.l.v local.a\npush.b true\nset.b.v eq\nbf no\npush.d 1\n"
        "conv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v\n",
        // Array elements: read and written in range, out of range, past the
        // index check, through a shared array, and from a value that is no
        // array.
        "push.i.e 5\nconv.i.v\npush.i.e 2\nbreak.e -1\npop.v.v local.arr[]\npush.i.e 2\nbreak.e -1\n"
        "push.v local.arr[]\npush.i.e 7\npush.i.e 2\nbreak.e -1\npop.v.v local.arr[]\npush.i.e 2\n"
        "push.v local.arr[]\nadd.v.v\nret.v\n",
        "push.i.e 5\nconv.i.v\npush.i.e 2\npop.v.v local.arr[]\npush.i.e 9\npush.v local.arr[]\nret.v\n",
        "push.i.e 5\nconv.i.v\npush.i.e 2\npop.v.v local.arr[]\npush.i 32000\nbreak.e -1\npush.v local.arr[]\nret.v\n",
        "push.i.e 5\nconv.i.v\npush.i.e 2\npop.v.v local.arr[]\npush.i.e -1\nbreak.e -1\npush.v local.arr[]\nret.v\n",
        "push.i.e 5\nconv.i.v\npush.i.e 0\npop.v.v local.arr[]\npush.l.v local.arr\npop.v.v local.copy\n"
        "push.i.e 9\nconv.i.v\npush.i.e 0\npop.v.v local.copy[]\npush.i.e 0\npush.v local.arr[]\npush.i.e 0\n"
        "push.v local.copy[]\nadd.v.v\nret.v\n",
        "push.s \"s\"\nconv.s.v\npop.v.v local.arr\npush.i.e 0\npush.v local.arr[]\nret.v\n",
        // conv.v.i of each kind, and integer arithmetic on typed items.
        "push.d 2.7\nconv.d.v\nconv.v.i\npush.i 3\nmul.i.i\npush.i.e -4\nadd.i.i\npush.i.e 1\nsub.i.i\nconv.i.v\nret.v\n",
        "push.v argument.3\nconv.v.i\nconv.i.v\nret.v\n",
        "push.v argument.2\nconv.v.i\nconv.i.v\nret.v\n",
        "push.i 2147483647\npush.i.e 1\nadd.i.i\nconv.i.v\nret.v\n",
    };
    std::vector<std::string> all(std::begin(programs), std::end(programs));
    // Elements indexed by a local (with and without the index check), and a
    // two-index element from two locals, for indices and values that take
    // the fast paths and that leave them.
    const std::string index[] = {"push.d 3\nconv.d.v", "push.d 2.9\nconv.d.v", "push.d -1\nconv.d.v",
                                 "push.i 32000\nconv.i.v", "push.l 2\nconv.l.v", "push.s \"2\"\nconv.s.v",
                                 "push.b true\nconv.b.v"};
    for (const std::string& i : index) {
        for (const char* check : {"", "break.e -1\n"}) {
            const std::string fill = "push.i.e 0\npop.v.i local.k\nfill:\npush.l.v local.k\npush.i.e 5\nset.i.v lt\n"
                                     "bf filled\npush.l.v local.k\npush.i.e 10\nmul.i.v\npush.l.v local.k\nconv.v.i\n" +
                                     std::string(check) + "pop.v.v local.arr[]\npush.l.v local.k\npush.i.e 1\nadd.i.v\n"
                                     "pop.v.v local.k\nb fill\nfilled:\n";
            const std::string at = i + "\npop.v.v local.i\npush.l.v local.i\nconv.v.i\n" + check;
            all.push_back(fill + at + "push.v local.arr[]\nret.v\n");
            all.push_back(fill + "push.i.e 77\nconv.i.v\n" + at + "pop.v.v local.arr[]\npush.i.e 3\npush.v local.arr[]\nret.v\n");
            // A write through a copy of the array, and over a string element.
            all.push_back(fill + "push.l.v local.arr\npop.v.v local.copy\npush.i.e 5\nconv.i.v\n" + at +
                          "pop.v.v local.copy[]\npush.i.e 3\npush.v local.arr[]\nret.v\n");
            all.push_back(fill + "push.s \"e\"\nconv.s.v\npush.i.e 3\npop.v.v local.arr[]\npush.i.e 6\nconv.i.v\n" + at +
                          "pop.v.v local.arr[]\npush.i.e 3\npush.v local.arr[]\nret.v\n");
            // Two indices: i, 2 and 2, i.
            const std::string grid = "push.i.e 7\nconv.i.v\npush.i 64002\npop.v.v local.g[]\npush.i.e 2\nconv.i.v\n"
                                     "pop.v.v local.two\n" + i + "\npop.v.v local.i\n";
            const std::string rowCol = "push.l.v local.i\nconv.v.i\nbreak.e -1\npush.i 32000\nmul.i.i\npush.l.v local.two\n"
                                       "conv.v.i\nbreak.e -1\nadd.i.i\npush.v local.g[]\nret.v\n";
            const std::string colRow = "push.l.v local.two\nconv.v.i\nbreak.e -1\npush.i 32000\nmul.i.i\npush.l.v local.i\n"
                                       "conv.v.i\nbreak.e -1\nadd.i.i\npush.v local.g[]\nret.v\n";
            all.push_back(grid + rowCol);
            all.push_back(grid + colRow);
        }
    }
    // A call's value in an operator stored into a local; integer constants
    // made variables as call arguments.
    for (const char* value : {"push.d 4\nconv.d.v", "push.l 4\nconv.l.v", "push.s \"4\"\nconv.s.v", "push.l 0\nconv.l.v"}) {
        all.push_back(std::string(value) + "\npop.v.v local.v\npush.l 8\nconv.l.v\npop.v.v local.w\n"
                      "push.l.v local.w\npush.l.v local.v\ncall.i test_sum, 1\ndiv.v.v\npop.v.v local.r\npush.l.v local.r\nret.v\n");
        all.push_back(std::string(value) + "\npop.v.v local.v\npush.l.v local.v\npush.i.e 3\nconv.i.v\npush.i 70000\n"
                      "conv.i.v\ncall.i test_sum, 3\nadd.v.v\npop.v.v local.r\npush.l.v local.r\nret.v\n");
    }
    // x on an object that is no game instance reads 0 and writes nothing.
    all.push_back("push.v " + x + "\npush.i.e 1\nadd.i.v\npop.v.v " + x + "\npush.v " + x + "\nret.v\n");
    for (const std::string& program : all) {
        SCOPED_TRACE(program);
        ExpectAlike(kCaller, program);
    }
}

// The fast forms are chosen when the code is decoded, not found again at
// every run: a loop in the compiler's shape (integer constants, locals,
// set + bf) decodes its test and its step into fused handlers.
TEST(VMFastPaths, CompilerShapedLoopsAreFusedWhenDecoded) {
    Harness h;
    VM_SetFusion(true);
    CCode* code = h.Code(
        "push.i.e 0\npop.v.i local.i\n"
        "top:\npush.l.v local.i\npush.i 10\nset.i.v lt\nbf end\n"     // 2: compare
        "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"   // 6: step and test
        "b top\nend:\npush.l.v local.i\nret.v");
    ASSERT_NE(code, nullptr);
    char reason[160];
    ASSERT_TRUE(Code_Predecode(code, reason, sizeof reason)) << reason;
    const VMHandler* handlers = code->m_buffer->m_handlers;
    EXPECT_NE(handlers[2], VM_HandlerTable[1]);
    EXPECT_NE(handlers[6], VM_HandlerTable[1]);
    RValue r = h.Run("push.i.e 0\npop.v.i local.i\n"
                     "top:\npush.l.v local.i\npush.i 10\nset.i.v lt\nbf end\n"
                     "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
                     "b top\nend:\npush.l.v local.i\nret.v");
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.real, 10.0);
}

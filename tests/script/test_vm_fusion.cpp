// The fused decoding of bytecode against the plain one: every program here
// runs once with fusion and once without, and both runs must give the same
// result, the same locals and the same reports. The programs hit the fused
// runs with the values that take their fast paths and with those that make
// them fall back to one instruction at a time.
#include "vm_harness.h"

using vmtest::Harness;

namespace {

// A value as text: its kind and its payload (the text of a string).
std::string Describe(const RValue& r) {
    const uint32_t kind = r.kind & KIND_MASK;
    char payload[64];
    if (kind == VALUE_REAL || kind == VALUE_BOOL) {
        snprintf(payload, sizeof payload, "%.17g", r.real);
    } else if (kind == VALUE_STRING) {
        return "string:" + std::string(r.str && r.str->text ? r.str->text : "");
    } else {
        snprintf(payload, sizeof payload, "%llx", static_cast<unsigned long long>(r.i64));
    }
    return std::to_string(kind) + ":" + payload;
}

struct Outcome {
    std::string result;  // kind and text of the value returned
    std::string console;
    std::vector<std::string> errors;
    uint32_t kind = 0;
};

// Fusion decides when a buffer is decoded, so each run uses a fresh harness.
Outcome RunWith(bool fusion, const char* source, const char* script) {
    vmtest::IgnoreLeaks ignore;
    VM_SetFusion(fusion);
    Outcome o;
    {
        Harness h;
        if (script) h.Script(0, script, "scr");
        RValue r = h.Run(source);
        o.result = Describe(r);
        o.kind = r.kind;
        if (RValue_KindNeedsRelease(r.kind)) RValue_Free(&r);
        o.console = h.console.text;
        o.errors = h.Errors();
    }
    VM_SetFusion(true);
    return o;
}

// A loop over local i from its start value while i < 5 (or another test),
// summing into local s; the start values decide which paths run. The bound
// is a real constant or a variable.
std::string Loop(const char* start, const char* sumStart, const char* test = "lt", const char* bound = "push.d 5") {
    return std::string(start) + "\npop.v.v local.i\n" + sumStart +
           "\npop.v.v local.s\n"
           "top:\npush.l.v local.i\n" +
           bound + (std::string(bound).rfind("push.d", 0) == 0 ? "\nset.d.v " : "\nset.v.v ") + test +
           "\nbf end\n"
           "push.l.v local.s\npush.l.v local.i\nadd.v.v\npop.v.v local.s\n"
           "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
           "b top\n"
           "end:\npush.l.v local.s\nret.v\n";
}

// A loop whose test sits after its body and jumps back when true: the test
// runs as a compare run when first reached and as part of the counter
// update after that.
std::string TestAfterBody(const char* kind, const char* start, const char* step) {
    return std::string("push.d ") + start + "\nconv.d.v\npop.v.v local.i\nb top\nbody:\n"
           "push.l.v local.i\npush.d 1\n" + step + ".d.v\npop.v.v local.i\nb top\n"
           "top:\npush.l.v local.i\npush.d 4\nset.d.v " + kind + "\nbt body\npush.l.v local.i\nret.v";
}

// A script that hands back its first argument, called with one value.
std::string CallWith(const char* pushArgument) {
    return std::string(pushArgument) + "\ncall.i 100000, 1\nret.v";
}

}  // namespace

TEST(VMFusion, FusedAndPlainDecodingsRunEveryProgramAlike) {
    struct Case {
        const char* name;
        std::string source;
        const char* script;
    };
    const std::string realStart = "push.d 0\nconv.d.v";
    const Case cases[] = {
        {"real loop", Loop(realStart.c_str(), realStart.c_str()), nullptr},
        {"le and ge tests", Loop(realStart.c_str(), realStart.c_str(), "le"), nullptr},
        {"ne test ends at once", Loop(realStart.c_str(), realStart.c_str(), "eq"), nullptr},
        {"bool start", Loop("push.b true\nconv.b.v", realStart.c_str()), nullptr},
        {"32-bit integer start", Loop("push.i 0\nconv.i.v", realStart.c_str()), nullptr},
        {"64-bit integer start", Loop("push.l 0\nconv.l.v", "push.l 0\nconv.l.v"), nullptr},
        {"string sum: concatenation is refused", Loop(realStart.c_str(), "push.s \"a\"\nconv.s.v"), nullptr},
        // A counter that holds a string compares by the string rules: text
        // that is no number is an error for an ordering and unequal for an
        // equality; a numeric text compares as its number; two texts by bytes.
        {"string counter against a number", Loop("push.s \"a\"\nconv.s.v", realStart.c_str()), nullptr},
        {"string counter, equality test", Loop("push.s \"a\"\nconv.s.v", realStart.c_str(), "eq"), nullptr},
        {"numeric string counter", Loop("push.s \"3\"\nconv.s.v", realStart.c_str(), "eq", "push.d 3"), nullptr},
        {"string counter against a string bound",
         "push.s \"b\"\nconv.s.v\npop.v.v local.n\n" +
             Loop("push.s \"a\"\nconv.s.v", realStart.c_str(), "lt", "push.l.v local.n"),
         nullptr},
        {"string bound against a real counter",
         "push.s \"x\"\nconv.s.v\npop.v.v local.n\n" + Loop(realStart.c_str(), realStart.c_str(), "lt", "push.l.v local.n"),
         nullptr},
        {"infinite bound", Loop(realStart.c_str(), realStart.c_str(), "eq", "push.d inf"), nullptr},
        {"not-a-number bound", Loop(realStart.c_str(), realStart.c_str(), "lt", "push.d nan"), nullptr},
        {"local bound",
         "push.d 3\nconv.d.v\npop.v.v local.n\n" + Loop(realStart.c_str(), realStart.c_str(), "lt", "push.l.v local.n"),
         nullptr},
        {"unset local read", "push.l.v local.a\npush.d 1\nadd.d.v\npop.v.v local.b\npush.l.v local.b\nret.v", nullptr},
        {"store over a string local",
         "push.s \"x\"\nconv.s.v\npop.v.v local.a\npush.d 2\nconv.d.v\npop.v.v local.b\n"
         "push.l.v local.b\npush.d 3\nmul.d.v\npop.v.v local.a\npush.l.v local.a\nret.v",
         nullptr},
        {"operators and constants",
         "push.d 7\nconv.d.v\npop.v.v local.a\n"
         "push.l.v local.a\npush.d 2\nsub.d.v\npop.v.v local.a\n"
         "push.l.v local.a\npush.d 4\ndiv.d.v\npop.v.v local.a\n"
         "push.d 10\npush.l.v local.a\nmul.v.d\npop.v.v local.a\n"
         "push.d 1\npush.d 0\ndiv.d.d\npush.l.v local.a\nadd.v.d\nret.v",
         nullptr},
        {"division by zero gives infinity",
         "push.d 0\nconv.d.v\npop.v.v local.z\npush.d 1\npush.l.v local.z\ndiv.v.d\nret.v", nullptr},
        {"jump into the middle of a run",
         "push.d 1\nconv.d.v\npop.v.v local.a\npush.l.v local.a\nb mid\npush.l.v local.a\n"
         "mid:\npush.d 2\nadd.d.v\npop.v.v local.a\npush.l.v local.a\nret.v",
         nullptr},
        {"script arguments",
         "push.d 9\nconv.d.v\npush.d 4\nconv.d.v\ncall.i 100000, 2\nret.v",
         "push.v argument.0\npush.v argument.1\nset.v.v gt\nbf small\n"
         "push.v argument.0\npush.v argument.1\nsub.v.v\nret.v\n"
         "small:\npush.v argument.1\npush.d 1\nadd.d.v\nret.v"},
        {"missing and non-real arguments",
         "push.s \"7\"\nconv.s.v\ncall.i 100000, 1\nret.v",
         "push.v argument.0\npush.d 1\nset.d.v gt\nbf no\npush.v argument.1\npush.d 1\nadd.d.v\nret.v\n"
         "no:\npush.d 0\nconv.d.v\nret.v"},
        // A counter update followed by its jump back also runs the test at
        // the jump's target; these vary what that test reads and how it
        // branches.
        {"test reads another local than the update writes",
         "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.k\n"
         "top:\npush.l.v local.i\npush.d 4\nset.d.v lt\nbf end\n"
         "push.l.v local.i\npush.d 2\nadd.d.v\npop.v.v local.i\n"
         "push.l.v local.k\npush.d 3\nmul.d.v\npop.v.v local.k\nb top\n"
         "end:\npush.l.v local.k\nret.v",
         nullptr},
        {"test that jumps when true, counting down",
         "push.d 6\nconv.d.v\npop.v.v local.i\nb top\nbody:\n"
         "push.l.v local.i\npush.d 0.5\nsub.d.v\npop.v.v local.i\nb top\n"
         "top:\npush.l.v local.i\npush.d 1\nset.d.v gt\nbt body\npush.l.v local.i\nret.v",
         nullptr},
        {"division step against a local bound that turns into a string",
         "push.d 64\nconv.d.v\npop.v.v local.i\npush.d 1\nconv.d.v\npop.v.v local.n\n"
         "top:\npush.l.v local.i\npush.l.v local.n\nset.v.v gt\nbf end\n"
         "push.l.v local.i\npush.d 8\nset.d.v lt\nbf skip\npush.s \"q\"\nconv.s.v\npop.v.v local.n\nskip:\n"
         "push.l.v local.i\npush.d 2\ndiv.d.v\npop.v.v local.i\nb top\n"
         "end:\npush.l.v local.i\nret.v",
         nullptr},
        {"counter turned into a string by the body",
         "push.d 0\nconv.d.v\npop.v.v local.i\n"
         "top:\npush.l.v local.i\npush.d 3\nset.d.v lt\nbf end\n"
         "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
         "push.l.v local.i\npush.d 2\nset.d.v eq\nbf top\npush.s \"z\"\nconv.s.v\npop.v.v local.j\n"
         "push.l.v local.j\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\n"
         "end:\npush.l.v local.i\nret.v",
         nullptr},
        {"test against an argument", "push.d 5\nconv.d.v\ncall.i 100000, 1\nret.v",
         "push.d 0\nconv.d.v\npop.v.v local.i\n"
         "top:\npush.l.v local.i\npush.v argument.0\nset.v.v lt\nbf end\n"
         "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\n"
         "end:\npush.l.v local.i\nret.v"},
        {"test against a missing argument", "call.i 100000, 0\nret.v",
         "push.d 0\nconv.d.v\npop.v.v local.i\n"
         "top:\npush.l.v local.i\npush.v argument.0\nset.v.v lt\nbf end\n"
         "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\n"
         "end:\npush.l.v local.i\nret.v"},
        // Every comparison kind, in a compare run and in a counter update
        // that runs the test after its jump back, jumping when true.
        {"lt after the body", TestAfterBody("lt", "0", "add"), nullptr},
        {"le after the body", TestAfterBody("le", "0", "add"), nullptr},
        {"eq after the body", TestAfterBody("eq", "4", "add"), nullptr},
        {"eq within the epsilon", TestAfterBody("eq", "3.9999999", "add"), nullptr},
        {"ne after the body", TestAfterBody("ne", "0", "add"), nullptr},
        {"ge after the body", TestAfterBody("ge", "9", "sub"), nullptr},
        {"gt after the body", TestAfterBody("gt", "9", "sub"), nullptr},
        {"ne test, jumping when false", Loop(realStart.c_str(), realStart.c_str(), "ne"), nullptr},
        {"ge test, jumping when false", Loop(realStart.c_str(), realStart.c_str(), "ge"), nullptr},
        {"gt test, jumping when false", Loop(realStart.c_str(), realStart.c_str(), "gt"), nullptr},
        {"not-a-number counter", TestAfterBody("ne", "nan", "add"), nullptr},
        // An argument pushed by itself, of every kind a caller can pass.
        {"real argument", CallWith("push.d 2.5\nconv.d.v"), "push.v argument.0\nret.v"},
        {"32-bit integer argument", CallWith("push.i 7\nconv.i.v"), "push.v argument.0\nret.v"},
        {"64-bit integer argument", CallWith("push.l 7\nconv.l.v"), "push.v argument.0\nret.v"},
        {"bool argument", CallWith("push.b true\nconv.b.v"), "push.v argument.0\nret.v"},
        {"string argument", CallWith("push.s \"arg\"\nconv.s.v"), "push.v argument.0\nret.v"},
        {"argument beyond those passed", CallWith("push.d 1\nconv.d.v"), "push.v argument.1\nret.v"},
        {"no arguments at all", "call.i 100000, 0\nret.v", "push.v argument.0\nret.v"},
        {"a return that a jump reaches", CallWith("push.d 2\nconv.d.v"),
         "push.d 1\nconv.d.v\nb r\npush.v argument.0\nr:\nret.v"},
        {"an argument returned from the top level", "push.v argument.0\nret.v", nullptr},
        {"a real returned as a double", CallWith("push.d 3\nconv.d.v"), "push.d 6\nret.d"},
        {"a string returned as a variable", CallWith("push.d 3\nconv.d.v"),
         "push.s \"r\"\nconv.s.v\nret.v"},
        // Calls deep enough to grow the stack several times, and a script
        // with locals called over and over.
        {"deep recursion", "push.d 600\nconv.d.v\ncall.i 100000, 1\nret.v",
         "push.v argument.0\npush.d 0\nset.d.v le\nbf rec\npush.d 0\nconv.d.v\nret.v\n"
         "rec:\npush.v argument.0\npush.d 1\nsub.d.v\ncall.i 100000, 1\npush.d 1\nadd.d.v\nret.v"},
        {"script with locals in a loop",
         "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.s\n"
         "top:\npush.l.v local.i\npush.d 20\nset.d.v lt\nbf end\n"
         "push.l.v local.s\npush.l.v local.i\ncall.i 100000, 1\nadd.v.v\npop.v.v local.s\n"
         "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\n"
         "end:\npush.l.v local.s\nret.v",
         "push.v argument.0\npop.v.v local.t\npush.l.v local.t\npush.l.v local.t\nmul.v.v\nret.v"},
        {"recursion", "push.d 10\nconv.d.v\ncall.i 100000, 1\nret.v",
         "push.v argument.0\npush.d 2\nset.d.v lt\nbf rec\npush.v argument.0\nret.v\n"
         "rec:\npush.v argument.0\npush.d 1\nsub.d.v\ncall.i 100000, 1\n"
         "push.v argument.0\npush.d 2\nsub.d.v\ncall.i 100000, 1\nadd.v.v\nret.v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome plain = RunWith(false, c.source.c_str(), c.script);
        const Outcome fused = RunWith(true, c.source.c_str(), c.script);
        EXPECT_EQ(fused.result, plain.result);
        EXPECT_EQ(fused.console, plain.console);
        EXPECT_EQ(fused.errors, plain.errors);
    }
}

TEST(VMFusion, RunsAreFusedOnlyWhereNoJumpLandsInside) {
    Harness h;
    VM_SetFusion(true);
    CCode* code = h.Code(
        "push.d 0\nconv.d.v\npop.v.v local.i\n"
        "top:\npush.l.v local.i\npush.d 3\nset.d.v lt\nbf end\n"          // 3: fused compare
        "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\n"  // 7: fused store
        "push.l.v local.i\ninside:\npush.d 1\nadd.d.v\npop.v.v local.i\n"  // 12: a jump lands inside
        "b inside\nend:\npush.l.v local.i\nret.v");
    ASSERT_NE(code, nullptr);
    char reason[160];
    ASSERT_TRUE(Code_Predecode(code, reason, sizeof reason)) << reason;
    VMHandler* handlers = code->m_buffer->m_handlers;
    EXPECT_NE(handlers[3], VM_HandlerTable[1]);
    EXPECT_NE(handlers[7], VM_HandlerTable[1]);
    EXPECT_EQ(handlers[12], VM_HandlerTable[1]);
    // The instructions inside a run keep their own handlers.
    EXPECT_EQ(handlers[4], VM_HandlerTable[0]);

    VM_SetFusion(false);
    CCode* plain = h.Code(
        "push.d 0\nconv.d.v\npop.v.v local.i\npush.l.v local.i\npush.d 3\nset.d.v lt\nbf end\nend:\n"
        "push.l.v local.i\nret.v");
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(Code_Predecode(plain, reason, sizeof reason)) << reason;
    EXPECT_EQ(plain->m_buffer->m_handlers[3], VM_HandlerTable[1]);
    VM_SetFusion(true);
}

// Programs that end on an error, fused and plain: the first report is the
// one the comparison or operator rules give, and what the run hands back
// holds no reference (a released string once came back here).
TEST(VMFusion, ARunEndedByAnErrorReportsItAndHandsBackNoResult) {
    struct Case {
        const char* name;
        std::string source;
        const char* firstError;
    };
    const std::string realStart = "push.d 0\nconv.d.v";
    const Case cases[] = {
        {"string loop counter", Loop("push.s \"a\"\nconv.s.v", realStart.c_str()),
         "unable to convert string \"a\" to float"},
        {"string loop counter, read through a local bound",
         "push.d 5\nconv.d.v\npop.v.v local.n\n" + Loop("push.s \"a\"\nconv.s.v", realStart.c_str(), "lt", "push.l.v local.n"),
         "unable to convert string \"a\" to float"},
        {"a string left where an operator's result goes",
         "push.s \"x\"\nconv.s.v\npop.v.v local.a\npush.l.v local.a\npush.d 1\nsub.d.v\nret.v",
         "unable to convert string \"x\" to float"},
        {"the same result stored over the string and read back",
         "push.s \"x\"\nconv.s.v\npop.v.v local.a\npush.l.v local.a\npush.d 1\nsub.d.v\npop.v.v local.a\n"
         "push.l.v local.a\nret.v",
         "unable to convert string \"x\" to float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool fusion : {false, true}) {
            SCOPED_TRACE(fusion ? "fused" : "plain");
            const Outcome o = RunWith(fusion, c.source.c_str(), nullptr);
            ASSERT_FALSE(o.errors.empty());
            EXPECT_EQ(o.errors.front(), c.firstError);
            EXPECT_FALSE(RValue_KindNeedsRelease(o.kind)) << o.result;
        }
    }
}

// A script whose code starts inside its block is entered there by every
// call, the first (which decodes the code) and the later ones alike.
TEST(VMFusion, ACallEntersItsCodeAtItsStartOffset) {
    for (bool fusion : {false, true}) {
        SCOPED_TRACE(fusion ? "fused" : "plain");
        vmtest::IgnoreLeaks ignore;
        VM_SetFusion(fusion);
        {
            Harness h;
            // push.d (12 bytes), conv (4) and ret (4): the second value starts at 20.
            h.Script(0, "push.d 1\nconv.d.v\nret.v\npush.d 2\nconv.d.v\nret.v", "scr");
            Script_Array[0]->m_code->m_startOffset = 20;
            for (int i = 0; i < 2; ++i) {
                RValue r = h.Run("call.i 100000, 0\nret.v");
                EXPECT_EQ(r.kind, VALUE_REAL);
                EXPECT_DOUBLE_EQ(r.real, 2);
            }
            EXPECT_TRUE(h.Errors().empty()) << h.console.text;
        }
        VM_SetFusion(true);
    }
}

// Calls deep enough to move the stack to larger blocks several times, and a
// script with locals called from a loop, give their values in both
// decodings.
TEST(VMFusion, CallsKeepArgumentsAndResultsThroughStackGrowth) {
    struct Case {
        const char* name;
        const char* source;
        const char* script;
        double expected;
    };
    const Case cases[] = {
        {"depth 600 counts itself", "push.d 600\nconv.d.v\ncall.i 100000, 1\nret.v",
         "push.v argument.0\npush.d 0\nset.d.v le\nbf rec\npush.d 0\nconv.d.v\nret.v\n"
         "rec:\npush.v argument.0\npush.d 1\nsub.d.v\ncall.i 100000, 1\npush.d 1\nadd.d.v\nret.v",
         600},
        {"each frame adds its own argument", "push.d 300\nconv.d.v\ncall.i 100000, 1\nret.v",
         "push.v argument.0\npush.d 0\nset.d.v le\nbf rec\npush.d 0\nconv.d.v\nret.v\n"
         "rec:\npush.v argument.0\npush.d 1\nsub.d.v\ncall.i 100000, 1\npush.v argument.0\nadd.v.v\nret.v",
         300 * 301 / 2},
        {"squares summed through a script with a local",
         "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.s\n"
         "top:\npush.l.v local.i\npush.d 20\nset.d.v lt\nbf end\n"
         "push.l.v local.s\npush.l.v local.i\ncall.i 100000, 1\nadd.v.v\npop.v.v local.s\n"
         "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\n"
         "end:\npush.l.v local.s\nret.v",
         "push.v argument.0\npop.v.v local.t\npush.l.v local.t\npush.l.v local.t\nmul.v.v\nret.v", 2470},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool fusion : {false, true}) {
            SCOPED_TRACE(fusion ? "fused" : "plain");
            const Outcome o = RunWith(fusion, c.source, c.script);
            char expected[64];
            snprintf(expected, sizeof expected, "0:%.17g", c.expected);
            EXPECT_EQ(o.result, expected);
            EXPECT_TRUE(o.errors.empty()) << o.console;
        }
    }
}

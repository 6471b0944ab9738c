// The interpreter end to end: variables of every scope, branches, calls,
// returns, with-environments and stack growth, run through Code_Execute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/remote_debugger.h"
#include "jslib/jslib.h"
#include "script/array.h"
#include "script/script.h"
#include "vm_harness.h"

using vmtest::Harness;

namespace {

// Reads a number by its kind, since the members of a value share storage. Kinds other than the two
// integers are read as a real without any check, so tests that care about the kind compare it
// separately. An int64 is exact here only up to 2^53.
double Real(const RValue& v) {
    switch (v.kind & KIND_MASK) {
        case VALUE_INT32: return v.i32;
        case VALUE_INT64: return static_cast<double>(v.i64);
        default: return v.real;
    }
}

// ------------------------------------------------------------------ variables

TEST(VMVariables, EveryScopeStoresAndReadsBack) {
    struct Case {
        const char* name;
        const char* source;
        double expected;
    };
    // Most rows store and load through the same scope; some cross over to show that two names
    // reach one slot. "builtin.#100003" writes what "self.hp" reads, "-8.#100000" finds the local
    // "a", and "-12.a" replaces the 15 in it by 16. For "stacktop" the scope number is pushed
    // below the value of a store, while an array index is pushed above it.
    const Case cases[] = {
        {"local, general push and pop", "push.d 4\npop.v.d local.a\npush.v local.a\nret.v", 4},
        {"local, fast forms", "push.d 6\nconv.d.v\npop.v.v local.a\npush.l.v local.a\nret.v", 6},
        {"self", "push.d 7\npop.v.d self.x\npush.v self.x\nret.v", 7},
        {"other", "push.d 8\npop.v.d other.y\npush.v other.y\nret.v", 8},
        {"instance id", "push.d 9\npop.v.d 100002.z\npush.v 100002.z\nret.v", 9},
        {"global", "push.d 10\npop.v.d global.score\npush.v global.score\nret.v", 10},
        {"global fast push", "push.d 11\npop.v.d global.total\npush.g.v global.total\nret.v", 11},
        {"global chain", "push.d 12\npop.v.d -11.score\npush.v -11.score\nret.v", 12},
        {"builtin scope is self for a variable not marked global", "push.d 13\npop.v.d builtin.#100003\npush.v self.hp\nret.v", 13},
        {"local or self: local", "push.d 14\npop.v.d local.a\npush.v -8.#100000\nret.v", 14},
        {"local chain", "push.d 15\npop.v.d local.a\npush.d 16\npop.v.d -12.a\npush.v local.a\nret.v", 16},
        {"scope popped from the stack", "push.i -1\npush.d 17\npop.i.d stacktop.x\npush.i -1\npush.v stacktop.x\nret.v", 17},
        {"array element", "push.d 18\npush.i 2\npop.v.d self.arr[]\npush.i 2\npush.v self.arr[]\nret.v", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RValue r = h.Run(c.source);
        // The mask drops the bits outside the kind before the comparison.
        EXPECT_EQ(r.kind & KIND_MASK, static_cast<uint32_t>(VALUE_REAL));
        EXPECT_DOUBLE_EQ(Real(r), c.expected);
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
        RValue_Free(&r);
    }
}

// Looks into the slots directly. Reading back through the same scope, as the table above does,
// would also pass if a store and a load agreed on a wrong object.
TEST(VMVariables, StoresLandInTheirObjects) {
    Harness h;
    h.Run("push.d 1\npop.v.d self.x\npush.d 2\npop.v.d other.x\npush.d 3\npop.v.d global.score");
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "x")->real, 1);
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.other, "x")->real, 2);
    EXPECT_DOUBLE_EQ(h.GlobalSlot("score")->real, 3);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// The second letter of pop tells how the item on the stack is read, and the slot must end up with
// a kind that variables use. An int32 turns into a real and an int64 stays as it is, except in the
// "pop.i" form, where 5 arrives as a real.
TEST(VMVariables, StoredItemTypesBecomeValues) {
    struct Case {
        const char* name;
        const char* push;
        const char* pop;
        uint32_t kind;
        double value;
    };
    const Case cases[] = {
        {"real", "push.d 2.5", "pop.v.d self.x", VALUE_REAL, 2.5},
        {"int32 becomes a real", "push.i 3", "pop.v.i self.x", VALUE_REAL, 3},
        {"int64 is kept", "push.l 1099511627776", "pop.v.l self.x", VALUE_INT64, 1099511627776.0},
        {"bool", "push.b true", "pop.v.b self.x", VALUE_BOOL, 1},
        {"value form with an int64 is a real", "push.l 5", "pop.i.l self.x", VALUE_REAL, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Run(std::string(c.push) + "\n" + c.pop);
        RValue* slot = h.InstanceSlot(h.self, "x");
        // Compared without the mask, so the slot must hold exactly this kind.
        EXPECT_EQ(slot->kind, c.kind);
        EXPECT_DOUBLE_EQ(Real(*slot), c.value);
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    }
}

// The store makes a counted string from the code's string table, and the load shares it. A count
// of 2 would not come out if the load made a string of its own.
TEST(VMVariables, StringsAreCopiedFromTheTable) {
    Harness h;
    RValue r = h.Run("push.s \"hello\"\npop.v.s self.name\npush.v self.name\nret.v");
    EXPECT_EQ(vmtest::Text(r), "hello");
    EXPECT_EQ(r.str->refCount.load(), 2);  // the slot and the result
    // Gives back the result's reference; the slot keeps its own.
    RValue_Free(&r);
}

// The caller pushes its arguments last to first, so the 3 pushed last is argument.0. The script
// computes 10 - 3 while argument.0 is still 3, then overwrites it with 100 and reads it again: 7 +
// 100 = 107.
TEST(VMVariables, ArgumentsAreReadAndWritten) {
    Harness h;
    h.Script(0, "push.v argument.1\npush.v argument.0\nsub.v.v\npush.d 100\npop.v.d argument.0\npush.v argument.0\nadd.v.v\nret.v");
    RValue r = h.Run("push.d 10\nconv.d.v\npush.d 3\nconv.d.v\ncall.i 100000, 2\nret.v");
    // (arguments are the first at the lowest address: argument.0 = 3, argument.1 = 10)
    EXPECT_DOUBLE_EQ(Real(r), (10 - 3) + 100);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// With scopes -9 and -10 the object comes from the stack instead of the instruction. It is always
// pushed last: a load through -10 expects the key below the array, and a store has the value below
// both. The runs share one harness, so each one builds on what the earlier ones stored.
TEST(VMVariables, ObjectScopesTakeTheirObjectFromTheStack) {
    Harness h;
    // self.name holds the other instance as an object value.
    RValue_SetObject(h.InstanceSlot(h.self, "name"), h.other);
    // Sets up the property with the value that the first load must find.
    RValue_SetReal(h.InstanceSlot(h.other, "x"), 5);
    h.InstanceSlot(h.other, "x")->flags = RVALUE_FLAG_WRITABLE;  // a property writes need
    // Scope -9: the object on top, the property by the reference's id.
    RValue r = h.Run("push.v self.name\npush.v -9.x\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 5);
    // A store through -9: the value below, the object on top.
    h.Run("push.d 7\nconv.d.v\npush.v self.name\npop.v.v -9.x");
    // Read from the slot itself, so the 7 is known to have reached the other instance and not a
    // property of self.
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.other, "x")->real, 7);
    // Scope -10 with an array: the key below, the array on top.
    h.Run("push.d 10\npush.i 0\npop.v.d self.arr[]\npush.d 11\npush.i 1\npop.v.d self.arr[]");
    r = h.Run("push.i 1\nconv.i.v\npush.v self.arr\npushv.v -10\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 11);
    // ... and a store into the array it refers to.
    h.Run("push.d 12\nconv.d.v\npush.i 0\nconv.i.v\npush.v self.arr\npopv.v.v -10");
    // Loaded with the ordinary array form. Element 0 was 10, so 12 shows that the store went into
    // the array self.arr refers to and not into a copy.
    r = h.Run("push.i 0\npush.v self.arr[]\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 12);
    // One check covers the whole sequence, since reports pile up in the harness until they are
    // cleared.
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// A delete through an object (-9) or an object and key (-10) leaves one
// answer on every path that does not throw, so code that uses it loads.
TEST(VMVariables, DeletesThroughAnObjectAnswerOnEveryPath) {
    Harness h;
    // Object and array are prepared once for the whole table. The first two cases both name
    // other.x, so the second deletes a property that the first was already told to delete, and it
    // must answer as well.
    RValue_SetObject(h.InstanceSlot(h.self, "name"), h.other);
    RValue_SetReal(h.InstanceSlot(h.other, "x"), 5);
    h.Run("push.d 10\npush.i 0\npop.v.d self.arr[]");
    struct Case {
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {"a property of an object", "push.v self.name\npop.v.~ -9.x\nret.v"},
        {"a key of an object", "push.s \"x\"\nconv.s.v\npush.v self.name\npopv.v.~ -10\nret.v"},
        {"an element of a runtime array", "push.i 0\nconv.i.v\npush.v self.arr\npopv.v.~ -10\nret.v"},
        {"a number, bad references ignored", "push.d 5\nconv.d.v\npopv.v.~ -9\nret.v"},
        {"a number and a key, bad references ignored", "push.i 0\nconv.i.v\npush.d 5\nconv.d.v\npopv.v.~ -10\nret.v"},
    };
    // The last two cases delete through a number, which is no object; this global lets them pass
    // without a report. It is put back after the loop so that later tests see the usual checks.
    VM_IgnoreBadRefs = true;
    for (const Case& c : cases) {
        RValue r = h.Run(c.code);
        // ret.v takes one variable from the stack, so a delete that left nothing would break the
        // code that follows it.
        EXPECT_DOUBLE_EQ(Real(r), 0) << c.name;
    }
    VM_IgnoreBadRefs = false;
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// The immediate is 16 bits wide. Read with its sign 0xffff is -1; without it the result would be
// 65535.
TEST(VMVariables, PushImmediateSignExtends) {
    Harness h;
    RValue r = h.Run("push.i.e 0xffff\nconv.i.v\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), -1);
}

TEST(VMVariables, ReadErrorsName) {
    struct Case {
        const char* name;
        const char* source;
        const char* message;
    };
    // A fast push has wording of its own, so the same mistake reads differently for an instance
    // variable, a local and a global. In the array case the store at index 2 makes a row of 3
    // elements, which is the 3 in "[1,3]", and the load then asks for element 5.
    const Case cases[] = {
        {"unset instance variable", "push.v self.hp\nret.v", "Variable <undefined>.hp(100003, -2147483648) not set before reading it."},
        {"unset local, fast form", "push.l.v local.a\nret.v", "local variable <unknown variable>(100000, -2147483648) not set before reading it."},
        {"unset global, fast form", "push.g.v global.total\nret.v", "global variable name 'total' index (100001) not set before reading it."},
        {"index out of range",
         "push.d 1\npush.i 2\npop.v.d self.arr[]\npush.i 5\npush.v self.arr[]\nret.v",
         "Push :: Execution Error - Variable Index [0,5] out of range [1,3] - -1.arr(100004,5)"},
        {"object without instances", "push.v 3.x\nret.v", "Unable to find any instance for object index '3' name '<undefined>'"},
        {"store to noone", "push.d 1\npop.v.d noone.x", "Pop :: Execution Error - Variable references invalid object (-4).x"},
        {"swap through a malformed pop", "push.d 1\npopv.d.d self", "Pop :: Execution Error - Instruction malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RValue r = h.Run(c.source);
        std::vector<std::string> errors = h.Errors();
        ASSERT_FALSE(errors.empty()) << h.console.text;
        // Only the first report is fixed; a failed read may lead to others after it.
        EXPECT_EQ(errors[0], c.message);
        // What a failed run returns depends on the case, so the value is freed only when its kind
        // owns something.
        if (RValue_KindNeedsRelease(r.kind)) RValue_Free(&r);
    }
}

// While the collector is on, an unset variable is passed along as unset instead of being reported,
// and whoever uses it has to deal with it.
TEST(VMVariables, UnsetReadIsSilentWithTheCollectorOn) {
    Harness h;
    Game_CollectorOn = true;
    RValue r = h.Run("push.v global.g_text\nret.v");
    // Put back before the expectations so that the flag cannot leak into another test.
    Game_CollectorOn = false;
    EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

TEST(VMVariables, DupAndSwapForms) {
    Harness h;
    // dup.v 1 turns X, Y into X, Y, X, Y: the four values in order are 2 1 2 1.
    RValue r = h.Run(R"(
        push.d 1
        conv.d.v
        push.d 2
        conv.d.v
        dup.v 1
        pop.v.v local.a
        pop.v.v local.b
        pop.v.v local.c
        pop.v.v local.d
        push.v local.a
        push.d 1000
        mul.d.v
        push.v local.b
        push.d 100
        mul.d.v
        add.v.v
        push.v local.c
        push.d 10
        mul.d.v
        add.v.v
        push.v local.d
        add.v.v
        ret.v
    )");
    // The pops give a = 2, b = 1, c = 2 and d = 1, and each gets its own decimal place: 2000 + 100
    // + 20 + 1. A wrong order would change the digits, where a plain sum would hide it.
    EXPECT_DOUBLE_EQ(Real(r), 2121);
    // The swap form of dup exchanges the top two variables; so does pop.e.
    r = h.Run("push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 0x11, 1\nsub.v.v\nret.v");
    // The swap turns 1, 2 into 2, 1, so the subtraction gives 1; without it the result would be
    // -1.
    EXPECT_DOUBLE_EQ(Real(r), 2 - 1);
    // The same exchange on raw doubles: the items are not converted to variables first, so the
    // subtraction is "sub.d.d" and only its result is converted for ret.v.
    r = h.Run("push.d 1\npush.d 2\npop.e.d 2\nsub.d.d\nconv.d.v\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 2 - 1);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// "break.e -1" checks the index on top of the stack and leaves it there, so popz.i has to remove
// it. The four values are the edges: 0 and 31999 are the lowest and highest index accepted, and -1
// and 32000 lie one step outside.
TEST(VMVariables, ArrayIndexChecks) {
    struct Case {
        int index;
        const char* message;  // null: no report
    };
    const Case cases[] = {{0, nullptr}, {31999, nullptr}, {-1, "Array index must be positive"}, {32000, "Array index must be < 32000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Harness h;
        h.Run("push.i " + std::to_string(c.index) + "\nbreak.e -1\npopz.i");
        std::vector<std::string> errors = h.Errors();
        if (c.message) {
            // Exactly one report is allowed, so a bad index must not be reported a second time.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.message);
        } else {
            EXPECT_TRUE(errors.empty()) << h.console.text;
        }
    }
}

// ------------------------------------------------------------------ branches

TEST(VMBranches, ConditionalLoopCounts) {
    // Adds the counter for 0 to 9, which gives 45. The limit is the right operand of "lt", so i =
    // 10 ends the loop before it is added. The labels cover both a forward branch to "done" and a
    // backward one to "top".
    Harness h;
    RValue r = h.Run(R"(
        push.d 0
        pop.v.d local.i
        push.d 0
        pop.v.d local.sum
    top:
        push.v local.i
        push.d 10
        set.d.v lt
        bf done
        push.v local.sum
        push.v local.i
        add.v.v
        pop.v.v local.sum
        push.v local.i
        push.d 1
        add.d.v
        pop.v.v local.i
        b top
    done:
        push.v local.sum
        ret.v
    )");
    EXPECT_DOUBLE_EQ(Real(r), 45);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// If the offset were counted from the end of the branch, 3 would land one word later, in the
// operand of "push.i 2" instead of at its start.
TEST(VMBranches, OffsetsCountInWordsFromTheBranch) {
    Harness h;
    // bt 3 skips the two words of "push.i 1" (at +4) and lands on "push.i 2".
    RValue r = h.Run("push.b true\nbt 3\npush.i 1\npush.i 2\nconv.i.v\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 2);
    // A zero offset jumps to the branch itself: bf takes false and runs
    // again, then takes true and goes on.
    r = h.Run("push.b true\npush.b false\nbf 0\npush.i 5\nconv.i.v\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 5);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// ------------------------------------------------------------------ calls

TEST(VMCalls, BuiltinReceivesArgumentsAndReplacesThem) {
    // A call takes its arguments off the stack and leaves one variable in their place. In the
    // second run add.v.v needs two operands, so each call without arguments must push a result,
    // even when the builtin sets none.
    Harness h;
    RValue r = h.Run(R"(
        push.d 1.5
        conv.d.v
        push.d 2
        conv.d.v
        push.d 4
        conv.d.v
        call.i test_sum, 3
        ret.v
    )");
    EXPECT_DOUBLE_EQ(Real(r), 7.5);
    // No arguments: the result is pushed; a builtin that sets nothing gives 0.
    r = h.Run("call.i test_args, 0\ncall.i test_nothing, 0\nadd.v.v\nret.v");
    EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_DOUBLE_EQ(Real(r), 0);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// Script n is called by the id 100000 + n. The product is the same for either order of the
// arguments, so the order is not tested here but in ArgumentsAreReadAndWritten.
TEST(VMCalls, ScriptWithArgumentsReturnsAValue) {
    Harness h;
    h.Script(2, "push.v argument.0\npush.v argument.1\nmul.v.v\nret.v");
    RValue r = h.Run("push.d 6\nconv.d.v\npush.d 7\nconv.d.v\ncall.i 100002, 2\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 42);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// The item pushed last is the first argument, here the script index 3. It is taken away before the
// script starts, so the script sees 41 as its argument.0 and returns 42. The count of 2 in the
// call includes the index.
TEST(VMCalls, ScriptExecuteTakesTheScriptFromItsFirstArgument) {
    Harness h;
    h.Script(3, "push.v argument.0\npush.d 1\nadd.d.v\nret.v");
    RValue r = h.Run("push.d 41\nconv.d.v\npush.d 3\nconv.d.v\ncall.i 499999, 2\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 42);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// A script that ends without ret.v still gives its caller a value, the real 0, so the stack stays
// balanced.
TEST(VMCalls, ScriptEndingsGiveZero) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"falls off its end", "push.d 5\npop.v.d self.x"},
        {"exit", "push.d 5\npop.v.d self.x\nexit.i\npush.d 9\npop.v.d self.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Script(0, c.script);
        RValue r = h.Run("push.d 1\nconv.d.v\ncall.i 100000, 1\nret.v");
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_REAL));
        EXPECT_DOUBLE_EQ(Real(r), 0);
        // In the "exit" case this also proves that the code after exit.i did not run, as it would
        // have stored 9.
        EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "x")->real, 5);
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    }
}

// An entry that exists but has no code counts as an empty script and gives 0 silently. Id 100007
// stands for index 7, past the two entries made here, and is reported.
TEST(VMCalls, ScriptWithoutBytecodeGivesZeroAndAMissingOneReports) {
    Harness h;
    Script_Resize(2);
    Script_Array[1] = new CScript();  // no code
    RValue r = h.Run("push.d 1\nconv.d.v\ncall.i 100001, 1\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 0);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    h.Run("call.i 100007, 0\npopz.v");
    std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "call to non-existent script\n");
}

// Caller and callee use the same name for a local. With separate locals the sum is 99 + 1 = 100;
// if they shared one object, the callee's 99 would replace the 1 and the sum would be 198.
TEST(VMCalls, LocalsBelongToEachCall) {
    Harness h;
    h.Script(0, "push.d 99\npop.v.d local.a\npush.v local.a\nret.v");
    RValue r = h.Run("push.d 1\npop.v.d local.a\ncall.i 100000, 0\npush.v local.a\nadd.v.v\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), 100);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// A callee that names no local runs without a locals object of its own:
// the caller's locals are back after it returns, and a callee that does
// name locals still gets fresh ones, whatever ran in between.
TEST(VMCalls, CodeWithoutLocalsLeavesTheCallersLocalsAlone) {
    struct Case {
        const char* name;
        const char* caller;
        double expected;
    };
    // The sums tell whose local was read: 2 + 7, then 100 + 5 and 100 + 3 with the caller's own
    // value as the second term. If the callee's local had leaked out, the last two would give 200.
    // The recursion needs no local at all and adds 1 to 10 to get 55.
    const Case cases[] = {
        {"locals around a call without any",
         "push.d 7\npop.v.d local.a\npush.d 2\nconv.d.v\ncall.i 100000, 1\npush.v local.a\nadd.v.v\nret.v", 9},
        {"a call with locals after one without",
         "push.d 5\npop.v.d local.a\npush.d 1\nconv.d.v\ncall.i 100000, 1\npopz.v\n"
         "call.i 100001, 0\npush.v local.a\nadd.v.v\nret.v",
         105},
        {"nested: without locals calling one with",
         "push.d 3\npop.v.d local.a\ncall.i 100002, 0\npush.v local.a\nadd.v.v\nret.v", 103},
        {"recursion without locals", "push.d 10\nconv.d.v\ncall.i 100003, 1\nret.v", 55},
    };
    for (const Case& c : cases) {
        Harness h;
        h.Script(0, "push.v argument.0\nret.v");                                    // identity, no locals
        h.Script(1, "push.d 100\npop.v.d local.a\npush.v local.a\nret.v");        // its own local
        h.Script(2, "call.i 100001, 0\nret.v");                                     // no locals, calls one with
        // sum(n) = n < 1 ? 0 : n + sum(n - 1), arguments only
        h.Script(3,
                 "push.v argument.0\npush.d 1\nset.d.v lt\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                 "more:\npush.v argument.0\npush.v argument.0\npush.d 1\nsub.d.v\ncall.i 100003, 1\n"
                 "add.v.v\nret.v");
        // Whether the code names a local is read from the prepared buffer, so each script is
        // prepared before the two checks below. They make sure that the table really tests both
        // sorts of script.
        for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(Code_Prepare(Script_Array[i]->m_code)) << c.name;
        EXPECT_FALSE(Script_Array[0]->m_code->m_buffer->m_usesLocals);
        EXPECT_TRUE(Script_Array[1]->m_code->m_buffer->m_usesLocals);
        RValue r = h.Run(c.caller);
        EXPECT_DOUBLE_EQ(Real(r), c.expected) << c.name;
        EXPECT_TRUE(h.Errors().empty()) << c.name << ": " << h.console.text;
    }
}

// Whether the running frame had a locals object when the builtin ran.
bool g_frameHadLocals = false;
// Records its finding in a global because a test cannot look at a frame once the run is over.
// VM_CurrentExec is null outside a run, so it is tested before its locals. The result is left
// unset, which gives the caller 0.
void F_NoteFrameLocals(RValue*, CInstance*, CInstance*, int, RValue*) {
    g_frameHadLocals = VM_CurrentExec && VM_CurrentExec->locals;
}

// A run of code that names no local makes no locals object, except where
// something besides the code could reach one: the builtin that makes a
// function value keeps the frame's locals as its scope, the collector tracks
// them and a debugger lists them.
TEST(VMCalls, RunsMakeLocalsOnlyWhereSomethingCanReachThem) {
    // Static, so running the test again in the same process does not add the names twice.
    static bool added = false;
    if (!added) {
        added = true;
        // The same recorder under the name of the function-value maker: it makes no function
        // value, so if locals appear, naming this builtin in the code was enough to cause them.
        Function_Add("@@script_ref@@", F_NoteFrameLocals, -1);
        Function_Add("test_note_frame_locals", F_NoteFrameLocals, -1);
    }
    int32_t maker = -1;
    // The source calls a function by number, and the number depends on the order of registration,
    // so it is looked up.
    ASSERT_TRUE(Code_Function_Find("@@script_ref@@", &maker));
    const std::string note = "call.i test_note_frame_locals, 0\npopz.v\n";
    struct Case {
        const char* name;
        std::string source;
        bool collector;
        bool debugger;
        bool expected;
    };
    // The first row is the plain case without locals. Each of the others adds a single reason for
    // making them, so a failure points to that reason.
    const Case cases[] = {
        {"no local", note + "push.d 1\npop.v.d self.x", false, false, false},
        {"a local", "push.d 1\npop.v.d local.a\n" + note, false, false, true},
        {"the function-value maker", "call.i " + std::to_string(maker) + ", 0\npopz.v", false, false, true},
        {"the collector on", note, true, false, true},
        {"a debugger connected", note, false, true, true},
    };
    for (const Case& c : cases) {
        Harness h;
        Game_CollectorOn = c.collector;
        if (c.debugger) Debug_SetConnected(true);
        // Starts as the opposite of the expected answer, so a row also fails when the builtin did
        // not run at all.
        g_frameHadLocals = !c.expected;
        RValue r = h.Run(c.source + "\npush.d 4\nconv.d.v\nret.v");
        // Debugger and collector state are global, and both are put back before the expectations.
        if (c.debugger) Debug_SetConnected(false);
        Game_CollectorOn = false;
        EXPECT_EQ(g_frameHadLocals, c.expected) << c.name;
        EXPECT_DOUBLE_EQ(Real(r), 4) << c.name;
        EXPECT_TRUE(h.Errors().empty()) << c.name << ": " << h.console.text;
        // No stack block may still be in use after the run, with or without locals.
        EXPECT_EQ(VM_StackPool_UsedCount(), 0) << c.name;
    }
}

TEST(VMCalls, RetAtTheTopLeavesItsValueAsTheResult) {
    Harness h;
    RValue r = h.Run("push.d 3\nconv.d.v\nret.v\npush.d 4\nconv.d.v");
    // The 4 that follows ret.v would be on top if the run had gone on.
    EXPECT_DOUBLE_EQ(Real(r), 3);
    // exit at the top ends the run; the result keeps the top item.
    r = h.Run("push.d 8\nconv.d.v\nexit.i\npush.d 4\nconv.d.v");
    EXPECT_DOUBLE_EQ(Real(r), 8);
}

// The result is written only when an item is left on the stack at the end. The first code pops
// what it pushed and the second has no instructions, so 77 must survive both.
TEST(VMCalls, EmptyCodeAndEmptyStackLeaveTheResultAlone) {
    Harness h;
    RValue r;
    RValue_SetReal(&r, 77);
    CCode* code = h.Code("push.d 1\npop.v.d self.x");
    Code_Execute(h.self, h.other, code, &r);
    EXPECT_DOUBLE_EQ(r.real, 77);
    CCode empty;
    empty.m_buffer = new VMBuffer(nullptr, 0);
    Code_Execute(h.self, h.other, &empty, &r);
    EXPECT_DOUBLE_EQ(r.real, 77);
}

// The stack has to grow while calls are open. Each level reads its argument again after the inner
// call returned, so arguments must still be found when the stack has moved on to other blocks. The
// sum is 3000 * 3001 / 2 = 4501500, which a double holds exactly.
TEST(VMCalls, DeepRecursionGrowsTheStack) {
    Harness h;
    // script 0 (n): n <= 0 ? 0 : n + script0(n - 1)
    h.Script(0, R"(
        push.v argument.0
        push.d 0
        set.d.v le
        bf recurse
        push.d 0
        conv.d.v
        ret.v
    recurse:
        push.v argument.0
        push.d 1
        sub.d.v
        call.i 100000, 1
        push.v argument.0
        add.v.v
        ret.v
    )");
    const int n = 3000;  // far more call records than one 16 KB block holds
    RValue r = h.Run("push.d " + std::to_string(n) + "\nconv.d.v\ncall.i 100000, 1\nret.v");
    EXPECT_DOUBLE_EQ(Real(r), n * (n + 1) / 2.0);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

// Here the growth happens inside one frame: the 2000 variables are pushed before the first of the
// 1999 additions, so they are all alive at once and the additions then work back down through
// them.
TEST(VMCalls, LongStraightPushesGrowTheStack) {
    Harness h;
    std::string source;
    const int n = 2000;  // 32 KB of variables
    for (int i = 0; i < n; ++i) source += "push.d 1\nconv.d.v\n";
    for (int i = 1; i < n; ++i) source += "add.v.v\n";
    source += "ret.v";
    RValue r = h.Run(source);
    EXPECT_DOUBLE_EQ(Real(r), n);
}

// The pointer to the running execution must be null again after a run and the stack pool must have
// its blocks back; otherwise the next run would chain to a frame that is gone.
TEST(VMCalls, NestedExecutionsAreChainedAndRestored) {
    Harness h;
    EXPECT_EQ(VM_CurrentExec, nullptr);
    h.Run("push.d 1\nconv.d.v\nret.v");
    EXPECT_EQ(VM_CurrentExec, nullptr);
    EXPECT_EQ(VM_StackPool_UsedCount(), 0);
}

// ------------------------------------------------------------------ with

class VMWith : public ::testing::Test {
protected:
    // Object 5 has as many instances as the test asks for.
    static std::vector<CInstance*>& Candidates() {
        // Static, because Walk is installed as a plain function and has no test object to ask. The
        // list therefore outlives a test and has to be cleared by hand.
        static std::vector<CInstance*> list;
        return list;
    }
    // Stands in for the engine's own search. It offers the list for target 5 and for -3 and stays
    // silent for others, so instances found for another target came from somewhere else.
    static void Walk(int32_t target, CInstance*, CInstance*, WithCandidateVisitor visit) {
        if (target != 5 && target != -3) return;
        for (CInstance* instance : Candidates()) visit(instance);
    }
    // The list is cleared before Walk is installed, so no instance from an earlier test can be
    // offered.
    void SetUp() override {
        Candidates().clear();
        VM_WithCandidates = Walk;
    }
    // The hook is global; without this, later tests would search the test's list.
    void TearDown() override { VM_WithCandidates = VM_WithCandidatesFromIterator; }
    // The ids the block ran on, in order, and self/other afterwards.
    std::string RunWith(Harness& h, const std::string& target) {
        // Each pass does total = total * 10 + (id - 100000), so visits to 100003 and then 100004
        // give 3 and then 34. The digits show both which instances ran and in what order, as long
        // as the ids lie between 100001 and 100009. After the block, the id of self goes into
        // global.score.
        h.Run(std::string(R"(
            push.d 0
            pop.v.d global.total
        )") + target + R"(
            pushenv end
        body:
            push.v global.total
            push.d 10
            mul.d.v
            call.i test_self_id, 0
            push.d 100000
            sub.d.v
            add.v.v
            pop.v.v global.total
        end:
            popenv body
            call.i test_self_id, 0
            pop.v.v global.score
        )");
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
        char text[64];
        snprintf(text, sizeof text, "%.0f/%.0f", h.GlobalSlot("total")->real, h.GlobalSlot("score")->real);
        return text;
    }
};

// The order depends on the number of instances: two run in the order they were offered, three or
// more run from the last to the first. Self must be 100001 again afterwards, even when the block
// was skipped.
TEST_F(VMWith, RunsTheBlockForTheCollectionInOrder) {
    struct Case {
        const char* name;
        int count;
        const char* expected;  // visited ids - 100000 as digits, then self afterwards
    };
    const Case cases[] = {
        {"no instance skips the block", 0, "0/100001"},
        {"one instance", 1, "3/100001"},
        {"two run first to last", 2, "34/100001"},
        {"three run last to first", 3, "543/100001"},
        {"four run last to first", 4, "6543/100001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Ids start at 100003 because self and other already have 100001 and 100002.
        for (int i = 0; i < c.count; ++i) Candidates().push_back(h.NewInstance(100003 + i));
        EXPECT_EQ(RunWith(h, "push.i 5"), c.expected);
        // The next row makes its own instances; without this it would visit these as well.
        Candidates().clear();
    }
}

// The list is a, b, c, a. b drops out through its flag and the repeated a counts at its last
// place, which leaves c, a. Two instances run first to last, so the digits are 5 and 3; keeping a
// at its first place would give 35.
TEST_F(VMWith, SkipsDestroyedAndRepeatedInstances) {
    Harness h;
    CInstance* a = h.NewInstance(100003);
    CInstance* b = h.NewInstance(100004);
    CInstance* c = h.NewInstance(100005);
    b->i_flags |= INSTANCE_DEACTIVATED;
    Candidates() = {a, b, c, a};  // a again: it moves to the end
    EXPECT_EQ(RunWith(h, "push.i -3"), "53/100001");
}

// The candidate list is empty here, so these targets are resolved without it. A total of 0 means
// that the block was skipped, which must happen silently for noone and for an id that no instance
// has.
TEST_F(VMWith, SingleTargets) {
    struct Case {
        const char* name;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"self", "push.i -1", "1/100001"},
        {"other", "push.i -2", "2/100001"},
        {"noone", "push.i -4", "0/100001"},
        {"an instance id", "push.i 100002", "2/100001"},
        {"a missing instance id", "push.i 100050", "0/100001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        EXPECT_EQ(RunWith(h, c.target), c.expected);
    }
}

// "popenv leave" ends the loop from inside the block: the remaining instances are dropped and the
// caller's self and other come back. The branch after it has to skip the normal popenv, which
// belongs to the loop that was just left.
TEST_F(VMWith, LeavingEarlyRestoresSelfAndOther) {
    Harness h;
    for (int i = 0; i < 4; ++i) Candidates().push_back(h.NewInstance(100003 + i));
    h.Run(R"(
        push.i 5
        pushenv end
    body:
        call.i test_self_id, 0
        pop.v.v global.total
        popenv leave
        b after
    end:
        popenv body
    after:
        call.i test_self_id, 0
        pop.v.v global.score
        call.i test_other_id, 0
        pop.v.v global.g_text
    )");
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    EXPECT_DOUBLE_EQ(h.GlobalSlot("total")->real, 100006);  // the last instance runs first
    EXPECT_DOUBLE_EQ(h.GlobalSlot("score")->real, 100001);
    // Other is checked too, since the block replaces both.
    EXPECT_DOUBLE_EQ(h.GlobalSlot("g_text")->real, 100002);
}

// Scopes -7 and -5 name no instance, so pushenv refuses them, each with its own message.
TEST_F(VMWith, ReportsLocalAndGlobalTargets) {
    struct Case {
        int target;
        const char* message;
    };
    const Case cases[] = {{-7, "Cannot use local in with statement"}, {-5, "Cannot use global in with statement"}};
    for (const Case& c : cases) {
        Harness h;
        h.Run("push.i " + std::to_string(c.target) + "\npushenv end\nb out\nend:\npopenv end\nout:");
        std::vector<std::string> errors = h.Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], c.message);
    }
}

// ------------------------------------------------------------------ exceptions

void F_Throw(RValue*, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("thrown by a builtin"); }
// Registers a handler at the byte offset given as first argument, or -1 without one. The argument
// is read as a real, so the caller has to push a converted double.
void F_Try(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    JS_TryPush(argc > 0 ? static_cast<int32_t>(args[0].real) : -1, -1);
}
// Both exception tests call this, and the guard keeps the names from being added twice.
void AddThrowBuiltins() {
    static bool added = false;
    if (added) return;
    added = true;
    Function_Add("test_throw", F_Throw, -1);
    Function_Add("test_try", F_Try, 1);
}

// The 76 counts the bytes before "caught": 28 for the four instructions up to popz.v (12 + 4 + 8 +
// 4), 24 for the throwing call with its argument (12 + 4 + 8), and 24 for the store and ret.v (12
// + 8 + 4). A change to any instruction before the label needs a new number here.
TEST(VMExceptions, ABuiltinThrowLeavesItsArgumentsAndReachesTheCatch) {
    Harness h;
    AddThrowBuiltins();
    // The catch offset is the byte offset of "caught".
    CCode* code = h.Code(R"(
        push.d 76
        conv.d.v
        call.i test_try, 1
        popz.v
        push.d 1
        conv.d.v
        call.i test_throw, 1
        push.d 5
        pop.v.d self.x
        ret.v
    caught:
        pop.v.v self.y
        push.d 6
        pop.v.d self.x
    )");
    ASSERT_NE(code, nullptr);
    RValue r;
    RValue_SetReal(&r, 0);
    Code_Execute(h.self, h.other, code, &r);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    // Catching the exception must also clear the pending state, or the next instruction would find
    // it still waiting.
    EXPECT_FALSE(VM_PendingException.pending);
    // 6 comes from the handler. A 5 would mean that the code went on after the throw.
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "x")->real, 6);
    // The handler starts with the exception on top of the stack, and its first instruction stores
    // it in self.y.
    RValue* caught = h.InstanceSlot(h.self, "y");
    ASSERT_EQ(caught->kind, static_cast<uint32_t>(VALUE_OBJECT));
    // Errors of every kind are of class "Error"; the kind is their name.
    EXPECT_STREQ(caught->obj->m_className, "Error");
    RValue name;
    JS_GetProperty(caught->obj, &name, "name");
    EXPECT_STREQ(name.str->text, "TypeError");
}

TEST(VMExceptions, WithoutAHandlerTheThrowIsReported) {
    Harness h;
    AddThrowBuiltins();
    h.Run("push.d 1\nconv.d.v\ncall.i test_throw, 1\npopz.v");
    std::vector<std::string> errors = h.Errors();
    ASSERT_FALSE(errors.empty());
    // The last report is compared here, not the first. It is built from the error's name, its
    // message and its call stack, with a line break after each of the last two.
    EXPECT_EQ(errors.back(), "Unable to find a handler for exception TypeError: thrown by a builtin\n\n")
        << "an error's call stack is the empty text";
}

}  // namespace

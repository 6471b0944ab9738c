// Calls that do not name a builtin or a script directly: a function value
// (call.v) with its this-value or a bound self, the extension-function
// stand-in, and script_execute with an index no script has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jslib/jslib.h"
#include "script/script.h"
#include "script/script_object.h"
#include "vm_harness.h"

using vmtest::Harness;

namespace {

double Real(const RValue& v) { return v.real; }

// A function value in self.x of the harness's self instance, freed at the end.
struct FunctionValue {
    FunctionValue(Harness& h, CScript* script, BuiltinHandler native) : harness(h) {
        ref = static_cast<CScriptRef*>(CScriptRef_New(4, VALUE_UNSET));
        ref->m_script = script;
        ref->m_nativeFunction = native;
        RValue_SetObject(h.InstanceSlot(h.self, "x"), ref);
    }
    ~FunctionValue() {
        RValue_SetReal(harness.InstanceSlot(harness.self, "x"), 0);
        ZVObjectBase_Free(ref, false);
    }
    Harness& harness;
    CScriptRef* ref = nullptr;
};

// The arguments (pushed last to first: argument 0 is 2, argument 1 is 1), the
// this-value from self.y, then the function value.
const char kCallWithOther[] = R"(
    push.d 1
    conv.d.v
    push.d 2
    conv.d.v
    push.v self.y
    push.v self.x
    call.v 2
    ret.v
)";

TEST(VMValueCalls, AScriptValueRunsOnItsThisValueWithTheArguments) {
    Harness h;
    // hp + argument0 * 10 + argument1 * 100, read on the instance it runs on
    h.Script(0, R"(
        push.v self.hp
        push.v argument.0
        push.d 10
        mul.d.v
        add.v.v
        push.v argument.1
        push.d 100
        mul.d.v
        add.v.v
        ret.v
    )");
    RValue_SetReal(h.InstanceSlot(h.self, "hp"), 1000);
    RValue_SetReal(h.InstanceSlot(h.other, "hp"), 5000);
    RValue_SetObject(h.InstanceSlot(h.self, "y"), h.other);
    {
        FunctionValue f(h, Script_Array[0], nullptr);
        RValue r = h.Run(kCallWithOther);
        EXPECT_DOUBLE_EQ(Real(r), 5120) << "runs on the this-value";
        // A bound self takes the this-value's place.
        RValue_SetObject(&f.ref->m_boundSelf, h.self);
        r = h.Run(kCallWithOther);
        EXPECT_DOUBLE_EQ(Real(r), 1120) << "runs on the bound self";
    }
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

TEST(VMValueCalls, ANativeValueIsCalledLikeABuiltin) {
    Harness h;
    RValue_SetObject(h.InstanceSlot(h.self, "y"), h.other);
    FunctionValue f(h, nullptr, vmtest::F_TestSelfId);
    RValue r = h.Run(kCallWithOther);
    EXPECT_DOUBLE_EQ(Real(r), 100002);
    FunctionValue g(h, nullptr, vmtest::F_TestSum);
    r = h.Run(kCallWithOther);
    EXPECT_DOUBLE_EQ(Real(r), 3);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

TEST(VMValueCalls, ANonFunctionValueRaisesATypeError) {
    Harness h;
    vmtest::IgnoreLeaks ignore;
    RValue_SetReal(h.InstanceSlot(h.self, "x"), 5);
    RValue_SetReal(h.InstanceSlot(h.self, "y"), 0);
    h.Run(kCallWithOther);
    std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << h.console.text;
    EXPECT_NE(errors[0].find("TypeError: Invalid callv target #2"), std::string::npos) << errors[0];
}

TEST(VMValueCalls, ExtensionFunctionsGiveZeroUntilExtensionsExist) {
    Harness h;
    RValue r = h.Run("push.d 7\nconv.d.v\npush.d 8\nconv.d.v\ncall.i 500001, 2\nret.v");
    EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_DOUBLE_EQ(Real(r), 0);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

TEST(VMValueCalls, ScriptExecuteWithAnIndexNoScriptHasReports) {
    for (double index : {7.0, -1.0, 2147483647.0, -2147483648.0}) {
        SCOPED_TRACE(index);
        Harness h;
        vmtest::IgnoreLeaks ignore;
        h.Script(0, "push.d 1\nret.v");
        h.Run("push.d " + std::to_string(index) + "\nconv.d.v\ncall.i 499999, 1\npopz.v");
        std::vector<std::string> errors = h.Errors();
        ASSERT_EQ(errors.size(), 1u) << h.console.text;
        EXPECT_EQ(errors[0], "call to non-existent script\n");
    }
}

// The arguments as the digits of a number: argument i is digit i.
void F_Digits(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double value = 0, scale = 1;
    for (int i = 0; i < argc; ++i, scale *= 10) value += args[i].real * scale;
    RValue_SetReal(result, value);
}

// Makes the reference's bound arguments 1, 2, ... n, held as an Array holds
// its elements: an element store in slot 1. The store is returned for
// freeing (its holder is freed with it).
ZVObjectBase* Bind(CScriptRef* ref, int n) {
    ZVObjectBase* list = ZVObjectBase_Alloc(static_cast<uint32_t>(n), VALUE_UNSET, true);
    ZVObjectBase* array = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
    if (!list || !array) return nullptr;
    for (int i = 0; i < n && i < list->m_slotCount; ++i) RValue_SetReal(&list->m_slots[i], i + 1);
    RValue_SetObject(array->FindOrAllocSlot(1), list);
    RValue value;
    RValue_SetObject(&value, array);
    JS_PutNamedProperty(ref, &value, "[[BoundArgs]]", 0);
    return list;
}

// The call's own arguments: 4 (argument 0 of the call), then 5.
const char kCallWithFourAndFive[] = R"(
    push.d 5
    conv.d.v
    push.d 4
    conv.d.v
    push.v self.y
    push.v self.x
    call.v 2
    ret.v
)";

// Bound arguments come before the call's own; more than two of them need
// more room than the function and this-value they replace.
TEST(VMValueCalls, BoundArgumentsComeFirst) {
    struct Case {
        int bound;
        double expected;
    };
    const Case cases[] = {{1, 541}, {2, 5421}, {3, 54321}, {6, 54654321}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        Harness h;
        RValue_SetReal(h.InstanceSlot(h.self, "y"), 0);  // the this-value, unused
        FunctionValue f(h, nullptr, F_Digits);
        RValue_SetObject(&f.ref->m_boundSelf, h.self);
        ZVObjectBase* list = Bind(f.ref, c.bound);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->m_slotCount, c.bound);
        RValue r = h.Run(kCallWithFourAndFive);
        EXPECT_DOUBLE_EQ(r.real, c.expected);
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
        ZVObjectBase_Free(list, false);
    }
}

TEST(VMValueCalls, ABoundScriptSeesBoundArgumentsAndSelf) {
    Harness h;
    // argument0 + argument1 * 10 + argument2 * 100 + argument3 * 1000 + hp
    h.Script(0, R"(
        push.v argument.0
        push.v argument.1
        push.d 10
        mul.d.v
        add.v.v
        push.v argument.2
        push.d 100
        mul.d.v
        add.v.v
        push.v argument.3
        push.d 1000
        mul.d.v
        add.v.v
        push.v self.hp
        add.v.v
        ret.v
    )");
    RValue_SetReal(h.InstanceSlot(h.self, "hp"), 10000);
    RValue_SetReal(h.InstanceSlot(h.self, "y"), 0);
    FunctionValue f(h, Script_Array[0], nullptr);
    RValue_SetObject(&f.ref->m_boundSelf, h.self);
    ZVObjectBase* list = Bind(f.ref, 3);
    ASSERT_NE(list, nullptr);
    RValue r = h.Run(kCallWithFourAndFive);
    EXPECT_DOUBLE_EQ(r.real, 14321);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    ZVObjectBase_Free(list, false);
}

// Many bound arguments make the stack grow before they are placed.
TEST(VMValueCalls, ManyBoundArgumentsGrowTheStack) {
    for (int bound : {200, 2000}) {
        SCOPED_TRACE(bound);
        Harness h;
        RValue_SetReal(h.InstanceSlot(h.self, "y"), 0);
        FunctionValue f(h, nullptr, vmtest::F_TestArgs);
        RValue_SetObject(&f.ref->m_boundSelf, h.self);
        ZVObjectBase* list = Bind(f.ref, bound);
        ASSERT_NE(list, nullptr);
        RValue r = h.Run(kCallWithFourAndFive);
        EXPECT_DOUBLE_EQ(r.real, bound + 2);
        // A script called so reads the last of them, or argument 255 (as far
        // as the assembler names arguments).
        const int last = bound + 1 > 255 ? 255 : bound + 1;
        h.Script(0, "push.v argument." + std::to_string(last) + "\npush.v argument.0\nadd.v.v\nret.v");
        f.ref->m_script = Script_Array[0];
        r = h.Run(kCallWithFourAndFive);
        // Argument k is bound argument k + 1 below the bound count, then 4, then 5.
        const double lastValue = last < bound ? last + 1 : (last == bound ? 4 : 5);
        EXPECT_DOUBLE_EQ(r.real, lastValue + 1);
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
        ZVObjectBase_Free(list, false);
    }
}

}  // namespace

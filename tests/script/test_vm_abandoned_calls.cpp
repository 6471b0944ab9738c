// A call that ends in an exception caught in the same frame: the handler
// starts again from the frame's base, so the interpreter itself releases the
// arguments the call was given and the result it left, or each caught throw
// would keep them.
#include <gtest/gtest.h>

#include <string>

#include "vm_harness.h"

using vmtest::Harness;

namespace {

int g_resultKept = 0;
RefString* g_result = nullptr;

// Throws as the script library does when a handler of the running frame
// catches: the exception is pending for this execution, at its frame's base.
// The result it leaves is a string of its own.
void F_TestThrowHere(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitString(result, "left behind");
    result->flags = 0;
    g_result = result->str;
    RefString_AddRef(g_result);
    ++g_resultKept;
    VM_PendingException.pending = true;
    VM_PendingException.handler = VM_CurrentExec;
    VM_PendingException.sp = VM_CurrentExec->frameBase;
    RValue_SetReal(&VM_PendingException.value, 7);
}

TEST(VMAbandonedCalls, ACaughtThrowReleasesTheCallsArgumentsAndResult) {
    Harness h;
    static bool added = false;
    if (!added) {
        added = true;
        Function_Add("test_throw_here", F_TestThrowHere, -1);
    }
    RValue* text = h.GlobalSlot("g_text");
    RValue_InitString(text, "a text the call was given");
    text->flags = 0;
    RefString* given = text->str;
    // The handler is the next instruction: it pops the exception and
    // returns it, so a run that did not catch would return something else.
    const RValue r = h.Run("push.v global.g_text\npush.v global.g_text\ncall.i test_throw_here, 2\nret.v");
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
    EXPECT_DOUBLE_EQ(r.real, 7);
    EXPECT_EQ(given->refCount.load(), 1) << "only the global holds the text";
    ASSERT_NE(g_result, nullptr);
    EXPECT_EQ(g_result->refCount.load(), 1) << "only the test holds the result";
    RefString_Release(g_result);
    EXPECT_FALSE(VM_PendingException.pending);
}

}  // namespace

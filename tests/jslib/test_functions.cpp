// Function objects and calls, exceptions and error objects: Function's
// members, apply with primitive and missing this values, bound functions,
// built-in variable accessors, constructing with a non-object prototype,
// error texts and the report of an exception nothing catches.
#include "jslib_harness.h"

using namespace jstest;

namespace {
// Record is passed as a plain function pointer and cannot carry state, so it leaves what it saw in
// these globals. They keep the values of the latest call until Record runs again.
ZVObjectBase* g_seenThis = nullptr;
std::vector<double> g_seenArgs;
// Stands in for a script function: it stores the this object and the arguments as numbers, and
// returns the argument count. The list is cleared first so that arguments of an earlier call
// cannot satisfy a later check.
void Record(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    g_seenThis = Instance_AsObject(self);
    g_seenArgs.clear();
    for (int i = 0; i < argc; ++i) g_seenArgs.push_back(JS_NumberOf(&args[i]));
    RValue_SetReal(result, argc);
}
// Starts as a non-null marker that is never dereferenced. The test expects null afterwards, which
// can only be so if VariableGetter ran and overwrote it.
ZVObjectBase* g_getterInstance = reinterpret_cast<ZVObjectBase*>(1);
bool VariableGetter(CInstance* instance, int32_t, RValue* result) {
    g_getterInstance = Instance_AsObject(instance);
    RValue_SetReal(result, 11);
    return true;
}
}  // namespace

TEST_F(JsLibTest, FunctionPrototypeMembers) {
    RValue result = Call(JS_FunctionPrototype, "toString", JS_FunctionPrototype);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage") << "its class is [[Function]]";
    JS_Release(&result);
    EXPECT_EQ(JS_FunctionPrototype->m_prototype, JS_ObjectPrototype);
    EXPECT_EQ(Global_Object->m_prototype, nullptr);
    ZVObjectBase* qx = Member(Global_Object, "qx");
    // The checks below dereference qx, so the test has to stop here if the member is missing.
    ASSERT_NE(qx, nullptr);
    EXPECT_EQ(qx->m_prototype, nullptr);
    EXPECT_EQ(Global_Object->m_outerScope, qx);
    EXPECT_EQ(Member(Global_Object, "global"), Global_Object);
}

TEST_F(JsLibTest, ApplyAndCallThisValues) {
    // The second argument is the declared parameter count; Record accepts any number of arguments
    // whatever it says.
    CScriptRef* f = JS_NewNativeFunction(Record, 0, false);
    ZVObjectBase* holder = Plain();
    JS_SetOwnObject(holder, "f", f, JS_ATTR_ALL);
    RValue five = Num(5);
    RValue r = Call(f, "apply", f, {five});
    // Record's global is still null if apply never reached the function, and the next line reads
    // through it.
    ASSERT_NE(g_seenThis, nullptr);
    EXPECT_STREQ(g_seenThis->m_className, "Number") << "a number this is wrapped";
    // A missing this falls back to the global object instead of arriving as null.
    r = Call(f, "apply", f, {Undefined()});
    EXPECT_EQ(g_seenThis, Global_Object);
    // apply spreads an array's elements; call passes the rest.
    RValue elements[3] = {Num(1), Num(2), Num(3)};
    RValue list;
    JS_NewArrayBuiltin(&list, nullptr, nullptr, 3, elements);
    r = Call(f, "apply", f, {Obj(holder), list});
    EXPECT_EQ(g_seenThis, holder);
    EXPECT_EQ(g_seenArgs, (std::vector<double>{1, 2, 3}));
    r = Call(f, "call", f, {Obj(holder), Num(8), Num(9)});
    EXPECT_EQ(g_seenArgs, (std::vector<double>{8, 9}));
    // The argument list must be an object. A bare number is refused with a TypeError and is not
    // treated as a single argument.
    r = Call(f, "apply", f, {Obj(holder), Num(2)});
    EXPECT_EQ(Thrown(), "TypeError: Second argument to Function.prototype.apply is not an object");
}

TEST_F(JsLibTest, BoundFunctions) {
    CScriptRef* f = JS_NewNativeFunction(Record, 3, false);
    ZVObjectBase* target = Plain();
    // Binding fixes this and the first argument. The bound function's length is what remains of
    // the declared count: 3 - 1 = 2.
    RValue bound = Call(f, "bind", f, {Obj(target), Num(5)});
    ASSERT_TRUE(JS_IsObject(&bound));
    RValue length;
    JS_Get(bound.obj, &length, "length");
    EXPECT_EQ(length.real, 2);
    // Four bound arguments against three declared ones would give 3 - 4 = -1, so the length is
    // held at 0.
    RValue tooMany = Call(f, "bind", f, {Obj(target), Num(1), Num(2), Num(3), Num(4)});
    JS_Get(tooMany.obj, &length, "length");
    EXPECT_EQ(length.real, 0) << "never below 0";
    RValue caller;
    JS_Get(bound.obj, &caller, "caller");
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // The bound this and the bound argument (a single number is an element,
    // not a length) come first.
    RValue seven = Num(7), r = Undefined();
    // The call passes Global_Object, yet Record must see target: the bound this wins over the
    // caller's. The bound 5 goes ahead of the 7 given here.
    ASSERT_EQ(JS_CallFunctionObject(Global_Object, &r, static_cast<CScriptRef*>(bound.obj), 1, &seven), 0);
    EXPECT_EQ(g_seenThis, target);
    EXPECT_EQ(g_seenArgs, (std::vector<double>{5, 7}));
}

TEST_F(JsLibTest, BuiltinVariableAccessorReadsItsObject) {
    // The first argument is the getter and the second, left null, the setter.
    ZVObjectBase* pair = JS_NewBuiltinVariableAccessor(VariableGetter, nullptr);
    ZVObjectBase* o = Plain();
    RValue accessor = Obj(pair);
    JS_SetOwn(o, "v", &accessor, JS_ATTR_E);
    RValue got;
    // Reading the property must run the getter and yield its 11, not hand back the accessor pair
    // stored under the name.
    JS_Get(o, &got, "v");
    EXPECT_EQ(got.real, 11);
    EXPECT_EQ(g_getterInstance, nullptr) << "a plain object is no instance";
    // No setter: a put is refused.
    EXPECT_FALSE(JS_CanPut(o, "v"));
}

TEST_F(JsLibTest, ConstructWithNonObjectPrototype) {
    CScriptRef* f = JS_NewFunctionObject();
    RValue number = Num(3);
    // Slot 0 is the cell that holds the function's prototype; a number is put there so that
    // construction finds no object to inherit from.
    JS_StoreCell(f, JS_SlotCell(f, 0, true), &number, JS_ATTR_WC);
    RValue result = Undefined();
    JS_ConstructScriptFunction(&result, f, nullptr, 0, nullptr);
    ASSERT_TRUE(JS_IsObject(&result));
    // The new object gets no prototype at all; construction does not fall back to
    // JS_ObjectPrototype.
    EXPECT_EQ(result.obj->m_prototype, nullptr);
    // instanceof with that function: its prototype is no object.
    RValue args[2] = {Obj(f), result};
    RValue answer = Undefined();
    JS_InstanceOf(&answer, nullptr, nullptr, 2, args);
    EXPECT_EQ(Thrown(), "TypeError: Left-hand side of instanceof is not an object");
    RValue objectCtor = Obj(Global("Object"));
    RValue plain = Obj(Plain());
    RValue args2[2] = {objectCtor, plain};
    JS_InstanceOf(&answer, nullptr, nullptr, 2, args2);
    EXPECT_EQ(RValue_Kind(&answer), static_cast<uint32_t>(VALUE_BOOL));
    // A boolean keeps its truth value in the real field, as 1.0 or 0.0, so the kind is checked
    // separately.
    EXPECT_EQ(answer.real, 1.0);
}

TEST_F(JsLibTest, ErrorTexts) {
    struct Row {
        const char* name;
        const char* kind;
        std::vector<RValue> args;
        const char* text;
    };
    // An undefined argument counts as no message and leaves only the name, while null is turned
    // into the text "null". The lambda is called on the spot because RValue_SetNull fills a
    // variable and cannot be used as an initializer.
    Row rows[] = {
        {"TypeError(x)", "TypeError", {Str("x")}, "TypeError: x"},
        {"Error()", "Error", {}, "Error"},
        {"RangeError(undefined)", "RangeError", {Undefined()}, "RangeError"},
        {"Error(null)", "Error", {[] { RValue n; RValue_SetNull(&n); return n; }()}, "Error: null"},
    };
    for (const Row& row : rows) {
        RValue error = CallGlobal(row.kind, row.args);
        ASSERT_TRUE(JS_IsObject(&error)) << row.name;
        // The class name is "Error" for all kinds; the particular kind shows only in the name that
        // toString prints.
        EXPECT_STREQ(error.obj->m_className, "Error") << row.name;
        RValue text = Call(error.obj, "toString", error.obj);
        EXPECT_STREQ(JS_TextOf(&text), row.text) << row.name;
        JS_Release(&text);
    }
    for (Row& row : rows)
        for (RValue& argument : row.args) JS_Release(&argument);
    // An empty name gives the message alone.
    ZVObjectBase* unnamed = JS_NewPlainObject(JS_ErrorPrototypes[JS_ERROR], "Error");
    // The own empty name hides the inherited one. The separator has to go with it, giving "m" and
    // not ": m".
    JS_SetOwnString(unnamed, "name", "", 0);
    JS_SetOwnString(unnamed, "message", "m", 0);
    RValue text = Call(unnamed, "toString", unnamed);
    EXPECT_STREQ(JS_TextOf(&text), "m");
    JS_Release(&text);
    // The prototypes themselves are no errors.
    ZVObjectBase* rangePrototype = JS_ErrorPrototypes[JS_RANGE_ERROR];
    RValue refused = Call(rangePrototype, "toString", rangePrototype);
    JS_Release(&refused);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // A library error inherits from its kind's prototype.
    JS_ThrowTypeError("NoMessage");
    // The exception stays in JS_CurrentException after the throw, so it can be inspected here and
    // is cleared afterwards.
    EXPECT_EQ(JS_CurrentException.obj->m_prototype, JS_ErrorPrototypes[JS_TYPE_ERROR]);
    ClearException();
}

TEST_F(JsLibTest, UncaughtReports) {
    struct Row {
        const char* name;
        RValue value;
        const char* report;
    };
    ZVObjectBase* plain = Plain();
    // An undefined value marks the row that throws through JS_ThrowTypeError instead of
    // JS_ThrowValue. Its report ends in an empty line where those for plainly thrown values say NO
    // CALLSTACK.
    const Row rows[] = {
        {"a string", Str("boom"), "Unable to find a handler for exception boom\nNO CALLSTACK\n"},
        {"a throw-routine error", Undefined(), "Unable to find a handler for exception TypeError: x\n\n"},
        {"a plain object", Obj(plain), "Unable to find a handler for exception [object Object]\nNO CALLSTACK\n"},
    };
    for (const Row& row : rows) {
        // Emptied for each row so that the size check below counts the reports of this throw
        // alone.
        CapturedErrors().clear();
        if (RValue_Kind(&row.value) == VALUE_UNDEFINED) {
            JS_ThrowTypeError("x");
        } else {
            JS_ThrowValue(&row.value);
        }
        ASSERT_EQ(CapturedErrors().size(), 1u) << row.name;
        EXPECT_EQ(CapturedErrors()[0], row.report) << row.name;
        EXPECT_FALSE(VM_PendingException.pending) << "no execution to stop";
        ClearException();
    }
    for (const Row& row : rows) {
        // The rows are const and JS_Release needs a pointer it can write through, so it is given a
        // copy.
        RValue value = row.value;
        JS_Release(&value);
    }
}

TEST_F(JsLibTest, NativeNestingIsCapped) {
    // A native routine that calls itself through the library.
    static CScriptRef* self = nullptr;
    self = JS_NewNativeFunction(
        [](RValue* result, CInstance*, CInstance*, int, RValue*) {
            // Nothing in this routine ends the recursion; it comes back only because the library
            // caps the nesting and raises a RangeError.
            JS_CallFunctionObject(Global_Object, result, self, 0, nullptr);
        },
        0, false);
    RValue r = Undefined();
    EXPECT_EQ(JS_CallFunctionObject(Global_Object, &r, self, 0, nullptr), 0) << "reported, nothing running to stop";
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
}

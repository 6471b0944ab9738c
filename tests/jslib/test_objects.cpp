// Object and Object.prototype, property iteration and for-in, and the
// global functions.
#include "jslib_harness.h"

using namespace jstest;

namespace {

// The names a for-in loop over value lists.
std::vector<std::string> ForIn(const RValue& value) {
    // The names are copied into std::string in the order the iterator gives them, so a test can
    // compare both the set and the order.
    std::vector<std::string> names;
    RValue it = Undefined();
    RValue argument = value;
    JS_ForInIterator(&it, nullptr, nullptr, 1, &argument);
    // A value that gets no iterator is reported as one made-up name, so a test expecting an empty
    // list fails instead of passing by accident. Nothing was made in that case, so the delete
    // below is skipped.
    if (RValue_Kind(&it) != VALUE_ITERATOR) return {"<no iterator>"};
    for (;;) {
        RValue name = Undefined();
        JS_ForInIteratorGetNext(&name, nullptr, nullptr, 1, &it);
        // The end of the iteration shows as a value that is not a string; an empty string would
        // still count as a name.
        if (RValue_Kind(&name) != VALUE_STRING) break;
        names.push_back(JS_TextOf(&name));
        // Each name is a reference handed to the caller. It is released only after its text has
        // been copied into the list.
        JS_Release(&name);
    }
    JS_ForInIteratorDelete(nullptr, nullptr, nullptr, 1, &it);
    return names;
}

// Reads the real field without looking at the kind, so it is meant for arrays, whose length is a
// number.
double LengthOf(const RValue& array) {
    RValue length;
    JS_Get(array.obj, &length, "length");
    return length.real;
}

}  // namespace

TEST_F(JsLibTest, ObjectCalledAndConstructed) {
    ZVObjectBase* object = Global("Object");
    ASSERT_NE(object, nullptr);
    // A primitive argument is wrapped by its type: 5 becomes a Number object. Null and no argument
    // at all both give an ordinary object.
    RValue r = CallGlobal("Object", {Num(5)});
    ASSERT_TRUE(JS_IsObject(&r));
    EXPECT_STREQ(r.obj->m_className, "Number");
    RValue null;
    RValue_SetNull(&null);
    r = CallGlobal("Object", {null});
    EXPECT_STREQ(r.obj->m_className, "Object");
    r = CallGlobal("Object");
    EXPECT_EQ(r.obj->m_prototype, JS_ObjectPrototype);
    ZVObjectBase* existing = Plain();
    RValue argument = Obj(existing), made = Undefined();
    // The construct entry is called directly, because it is a separate path from calling Object as
    // a function. Given an object, it must hand back that same pointer and not a copy, hence the
    // comparison of addresses.
    static_cast<CScriptRef*>(object)->m_construct(&made, static_cast<CScriptRef*>(object), nullptr, 1, &argument);
    EXPECT_EQ(made.obj, existing);
}

TEST_F(JsLibTest, KeysNamesCreateAndFreeze) {
    ZVObjectBase* object = Global("Object");
    ZVObjectBase* o = Plain();
    RValue one = Num(1);
    JS_SetOwn(o, "a", &one, JS_ATTR_ALL);
    JS_SetOwn(o, "b", &one, JS_ATTR_ALL);
    // This one lacks the enumerable attribute. It is what separates the two counts: keys sees a
    // and b, 2, while getOwnPropertyNames sees all three.
    JS_SetOwn(o, "hidden", &one, JS_ATTR_WC);
    EXPECT_EQ(LengthOf(Call(object, "keys", object, {Obj(o)})), 2);
    EXPECT_EQ(LengthOf(Call(object, "getOwnPropertyNames", object, {Obj(o)})), 3);

    ZVObjectBase* proto = Plain();
    ZVObjectBase* spec = Plain();
    ZVObjectBase* field = Plain();
    // The second argument of create maps names to descriptors. Here spec is {a: {value: 1}}, so
    // the new object gets its own a holding 1.
    JS_SetOwn(field, "value", &one, JS_ATTR_ALL);
    JS_SetOwnObject(spec, "a", field, JS_ATTR_ALL);
    RValue created = Call(object, "create", object, {Obj(proto), Obj(spec)});
    ASSERT_TRUE(JS_IsObject(&created));
    EXPECT_EQ(created.obj->m_prototype, proto);
    RValue a;
    JS_GetOwnProperty(created.obj, &a, "a");
    EXPECT_EQ(a.real, 1);
    JS_GetOwnProperty(proto, &a, "a");
    EXPECT_EQ(a.kind, static_cast<uint32_t>(VALUE_UNSET)) << "the prototype is unchanged";

    Call(object, "freeze", object, {Obj(o)});
    RValue two = Num(2);
    // The last argument chooses how a refused write is told. With false the write to the frozen
    // property is dropped silently, with true it raises a TypeError.
    JS_Put(o, &two, "a", false);
    EXPECT_EQ(Thrown(), "");
    JS_Put(o, &two, "a", true);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    RValue frozen = Call(object, "isFrozen", object, {Obj(o)});
    // Kind and number are checked apart: a boolean keeps its truth in the real field, so 1.0 alone
    // would not tell it from a number.
    EXPECT_EQ(RValue_Kind(&frozen), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(frozen.real, 1.0);

    ZVObjectBase* getAndValue = Plain();
    JS_SetOwn(getAndValue, "value", &one, JS_ATTR_ALL);
    RValue f = Obj(Global("isNaN"));
    JS_SetOwn(getAndValue, "get", &f, JS_ATTR_ALL);
    RValue x = Str("x");
    // A descriptor may describe a value or an accessor, not both. The getter is a real function,
    // so the mix of the two is the reason for the refusal.
    Call(object, "defineProperty", object, {Obj(Plain()), x, Obj(getAndValue)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    JS_Release(&x);
    Call(object, "keys", object, {Num(1)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(JsLibTest, SealedLooksAtEnumerableProperties) {
    ZVObjectBase* object = Global("Object");
    ZVObjectBase* o = Plain();
    RValue one = Num(1);
    JS_SetOwn(o, "quiet", &one, JS_ATTR_WC);  // configurable, not enumerable
    // The flag is cleared directly, which leaves the attributes of quiet as they were set. The
    // object is then reported sealed although quiet is still configurable, because the property is
    // not enumerable.
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_EQ(Call(object, "isSealed", object, {Obj(o)}).real, 1.0);
    EXPECT_EQ(Call(object, "isExtensible", object, {Obj(o)}).real, 0.0);
}

TEST_F(JsLibTest, PrototypeMembers) {
    RValue elements[1] = {Num(1)};
    RValue array;
    JS_NewArrayBuiltin(&array, nullptr, nullptr, 1, elements);
    RValue text = Call(JS_ObjectPrototype, "toString", array.obj);
    EXPECT_STREQ(JS_TextOf(&text), "[object Array]");
    JS_Release(&text);
    text = Call(JS_ObjectPrototype, "toString", JS_ObjectPrototype);
    // The prototype object carries a class name with brackets of its own, which is why they appear
    // doubled in the text.
    EXPECT_STREQ(JS_TextOf(&text), "[object [[Object]]]");
    JS_Release(&text);

    ZVObjectBase* o = Plain();
    RValue one = Num(1), undefined = Undefined();
    JS_SetOwn(o, "e", &one, JS_ATTR_ALL);
    JS_SetOwn(o, "n", &one, JS_ATTR_WC);
    // An enumerable property that exists but holds undefined, needed for the rows on u below.
    JS_SetOwn(o, "u", &undefined, JS_ATTR_ALL);
    struct Row {
        const char* member;
        const char* name;
        uint32_t kind;
        double answer;
    };
    // The two members answer in different kinds, a real and a boolean. For u they also disagree:
    // propertyIsEnumerable gives 0 because the value is undefined, while hasOwnProperty gives 1
    // because the property is there. The inherited toString is not an own property of o, so it
    // gives 0.
    const Row rows[] = {
        {"propertyIsEnumerable", "e", VALUE_REAL, 1}, {"propertyIsEnumerable", "n", VALUE_REAL, 0},
        {"propertyIsEnumerable", "u", VALUE_REAL, 0}, {"hasOwnProperty", "u", VALUE_BOOL, 1},
        {"hasOwnProperty", "toString", VALUE_BOOL, 0},
    };
    for (const Row& row : rows) {
        RValue name = Str(row.name);
        RValue r = Call(JS_ObjectPrototype, row.member, o, {name});
        EXPECT_EQ(RValue_Kind(&r), row.kind) << row.member << " " << row.name;
        EXPECT_EQ(r.real, row.answer) << row.member << " " << row.name;
        JS_Release(&name);
    }
    RValue isProto = Call(JS_ObjectPrototype, "isPrototypeOf", JS_ObjectPrototype, {Obj(o)});
    EXPECT_EQ(RValue_Kind(&isProto), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(isProto.real, 1.0);
}

TEST_F(JsLibTest, ForInListsEnumerableNamesThenPrototypes) {
    ZVObjectBase* proto = Plain();
    ZVObjectBase* o = JS_NewPlainObject(proto, "Object");
    RValue one = Num(1), two = Num(2);
    JS_SetOwn(o, "hidden", &one, JS_ATTR_WC);
    // A name in double square brackets is left out of the loop even with every attribute set, so
    // attributes alone do not decide what is listed.
    JS_SetOwn(o, "[[internal]]", &one, JS_ATTR_ALL);
    JS_SetOwn(o, "shown", &one, JS_ATTR_ALL);
    JS_SetOwn(o, "gone", &one, JS_ATTR_ALL);
    JS_DeleteProperty(o, "gone", false);
    JS_SetOwn(proto, "inherited", &one, JS_ATTR_ALL);
    JS_SetOwn(proto, "shown", &two, JS_ATTR_ALL);  // shadowed with another value
    // Of the own names only shown survives: hidden is not enumerable, [[internal]] is skipped and
    // gone was deleted. The prototype then adds inherited, but not its own shown, since a name
    // already listed is not repeated even when the value differs.
    EXPECT_EQ(ForIn(Obj(o)), (std::vector<std::string>{"shown", "inherited"}));

    RValue elements[2] = {Num(10), Num(20)};
    RValue array;
    JS_NewArrayBuiltin(&array, nullptr, nullptr, 2, elements);
    JS_SetOwn(array.obj, "tag", &one, JS_ATTR_ALL);
    // Named properties come before the elements, so tag precedes 0 and 1 although it was added
    // last.
    EXPECT_EQ(ForIn(array), (std::vector<std::string>{"tag", "0", "1"}));

    RValue it = Undefined(), null;
    RValue_SetNull(&null);
    RValue undefined = Undefined();
    JS_ForInIterator(&it, nullptr, nullptr, 1, &undefined);
    EXPECT_EQ(RValue_Kind(&it), static_cast<uint32_t>(VALUE_UNDEFINED));
    JS_ForInIterator(&it, nullptr, nullptr, 1, &null);
    EXPECT_EQ(RValue_Kind(&it), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Deleting what is not an iterator must be harmless, since a loop over undefined or null still
    // reaches the delete with it.
    JS_ForInIteratorDelete(nullptr, nullptr, nullptr, 1, &undefined);
    EXPECT_TRUE(CapturedErrors().empty());
    EXPECT_TRUE(ForIn(Num(4)).empty()) << "a Number wrapper has no enumerable names";
}

TEST_F(JsLibTest, GlobalFunctions) {
    const double nan = std::nan("");
    struct Row {
        const char* function;
        std::vector<RValue> args;
        double expected;
    };
    // Some rows pin less obvious results. 08 is read as decimal, and 1e3 stops at the e.
    // 4294967297 is 2^32 + 1 and wraps to 1. A vertical tab is not skipped as leading space, radix
    // 37 is above the highest radix of 36, and parseFloat gives NaN for 1e999 where infinity might
    // be expected.
    Row rows[] = {
        {"parseInt", {Str("  -0x1F")}, -31}, {"parseInt", {Str("08")}, 8},    {"parseInt", {Str("1e3")}, 1},
        {"parseInt", {Str("")}, nan},         {"parseInt", {Str("7"), Num(37)}, nan},
        {"parseInt", {Str("4294967297")}, 1}, {"parseInt", {Str("\v5")}, nan}, {"parseInt", {Str("z"), Num(36)}, 35},
        {"parseInt", {}, nan},                {"parseFloat", {Str("3.5abc")}, 3.5}, {"parseFloat", {Str(".5")}, 0.5},
        {"parseFloat", {Str("1e999")}, nan},  {"parseFloat", {Str("abc")}, nan}, {"parseFloat", {Str(" \t-2e-3")}, -0.002},
        {"isNaN", {Str("abc")}, 1},           {"isFinite", {Str("12")}, 1},     {"isFinite", {Num(HUGE_VAL)}, 0},
    };
    for (Row& row : rows) {
        RValue r = CallGlobal(row.function, row.args);
        const double got = JS_NumberOf(&r);
        // NaN compares unequal to itself, so these rows cannot go through EXPECT_EQ.
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(got)) << row.function << " gave " << got;
        } else {
            EXPECT_EQ(got, row.expected) << row.function << (row.args.empty() ? "" : " " + Text(row.args[0]));
        }
        // The rows own their texts. They are released only here because the failure message above
        // still reads the first argument.
        for (RValue& argument : row.args) JS_Release(&argument);
    }
    RValue a = Str("a");
    CallGlobal("encodeURI", {a});
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    JS_Release(&a);
}

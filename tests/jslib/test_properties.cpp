// The property core: definition over undefined placeholders, array element
// deletion, inherited read-only properties, descriptors, interning of looked
// up names and inherited hooks; the arrays' element store.
#include "jslib_harness.h"

using namespace jstest;

namespace {
// A hook is a plain function pointer and cannot capture anything, so it reports the object it was
// given through this global.
ZVObjectBase* g_hookSawObject = nullptr;
void MagicHook(ZVObjectBase* object, RValue* out, const char* name) {
    g_hookSawObject = object;
    // Unset means that there is no such property. It is written first so that every name except
    // magic gets that answer; the name is compared by content, not by address.
    RValue_SetUnset(out);
    if (std::string(name) == "magic") RValue_SetReal(out, 7);
}
}  // namespace

TEST_F(JsLibTest, UndefinedPlaceholdersAreReplaced) {
    // The global "undefined" has attributes 0 but holds undefined.
    RValue five = Num(5);
    // The throw flag is set so that a refusal would show up as an error. With attributes 0 the
    // property is not writable, and the write succeeds only because the value held is undefined.
    JS_Put(Global_Object, &five, "undefined", true);
    EXPECT_EQ(Thrown(), "");
    RValue got;
    JS_Get(Global_Object, &got, "undefined");
    EXPECT_EQ(got.real, 5);
    EXPECT_EQ(got.flags, 0u) << "the old attributes stay";
}

TEST_F(JsLibTest, DeletingArrayElements) {
    RValue args[2] = {Num(1), Num(2)};
    RValue array;
    JS_NewArrayBuiltin(&array, nullptr, nullptr, 2, args);
    ASSERT_TRUE(JS_IsObject(&array));
    // The array has 2 elements, so there is nothing at 3 and the delete returns false even though
    // the throw flag is off.
    EXPECT_FALSE(JS_DeleteProperty(array.obj, "3", false));
    EXPECT_TRUE(JS_DeleteProperty(array.obj, "1", false));
    ZVObjectBase* store = JS_ElementStore(array.obj);
    ASSERT_NE(store, nullptr);
    // Deleting element 1 blanks its slot and does not shift or shrink the store: the count stays 2
    // and the slot reads undefined.
    EXPECT_EQ(store->m_slotCount, 2) << "the length stays";
    EXPECT_EQ(RValue_Kind(&store->m_slots[1]), static_cast<uint32_t>(VALUE_UNDEFINED));
    // At or past the length there is no element.
    EXPECT_FALSE(JS_HasProperty(array.obj, "99"));
    RValue element;
    JS_GetOwnProperty(array.obj, &element, "0");
    EXPECT_EQ(element.real, 1);
}

TEST_F(JsLibTest, InheritedReadOnlyProperties) {
    ZVObjectBase* proto = Plain();
    RValue one = Num(1), two = Num(2);
    // Attributes 0 make the property read-only. The child below has no ro of its own, so any
    // refusal must come from the lookup along its prototype chain.
    JS_SetOwn(proto, "ro", &one, 0);
    ZVObjectBase* child = JS_NewPlainObject(proto, "Object");
    JS_Put(child, &two, "ro", false);
    EXPECT_EQ(Thrown(), "") << "silent without the throw flag";
    JS_Put(child, &two, "ro", true);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    RValue got;
    JS_Get(child, &got, "ro");
    EXPECT_EQ(got.real, 1);
    JS_GetOwnProperty(child, &got, "ro");
    // The refused writes must not have left an own property on the child that would hide the
    // inherited one.
    EXPECT_EQ(got.kind, static_cast<uint32_t>(VALUE_UNSET));
}

TEST_F(JsLibTest, PropertyDescriptors) {
    ZVObjectBase* both = Plain();
    RValue one = Num(1), undefined = Undefined();
    JS_SetOwn(both, "value", &one, JS_ATTR_ALL);
    RValue getter = Obj(Global("isNaN"));
    JS_SetOwn(both, "get", &getter, JS_ATTR_ALL);
    RValue descriptor;
    RValue bothValue = Obj(both);
    // The conversion returns 0 on success and 1 on refusal, so 1 here means that the descriptor
    // was not accepted.
    EXPECT_EQ(JS_ToPropertyDescriptor(&descriptor, &bothValue), 1) << "value and get";

    ZVObjectBase* getOnly = Plain();
    // A get member that is present but undefined still makes this an accessor descriptor: presence
    // counts, not the value.
    JS_SetOwn(getOnly, "get", &undefined, JS_ATTR_ALL);
    RValue getOnlyValue = Obj(getOnly);
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &getOnlyValue), 0);
    ASSERT_TRUE(JS_IsAccessorDescriptor(&descriptor));
    ZVObjectBase* target = Plain();
    ASSERT_EQ(JS_DefineOwnProperty(target, "p", &descriptor, true), 1);
    RValue got;
    JS_Get(target, &got, "p");
    // With no getter to call, reading the property yields undefined and no error.
    EXPECT_EQ(RValue_Kind(&got), static_cast<uint32_t>(VALUE_UNDEFINED));

    RValue number = Num(3);
    // A descriptor has to be an object; a bare number is refused the same way as a contradictory
    // one.
    EXPECT_EQ(JS_ToPropertyDescriptor(&descriptor, &number), 1);

    // Round trip of a data descriptor through its object form.
    RValue data = Num(4);
    // Configurable is left out on purpose of the comparison below: an attribute dropped or added
    // on either leg of the trip changes the flags.
    data.flags = JS_ATTR_E | JS_ATTR_W;
    RValue made;
    JS_FromPropertyDescriptor(&made, &data);
    ASSERT_TRUE(JS_IsObject(&made));
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &made), 0);
    EXPECT_EQ(descriptor.real, 4);
    EXPECT_EQ(descriptor.flags, JS_ATTR_E | JS_ATTR_W);
}

TEST_F(JsLibTest, LookupInternsTheNameAndHooksAreInherited) {
    const char* fresh = "a_name_no_table_holds_yet";
    ZVObjectBase* o = Plain();
    // A negative slot means the name is not yet in the table. The check only holds while no other
    // code in the test program has looked up this same name, so keep the literal unique.
    ASSERT_LT(Variable_FindSlot(o, fresh), 0);
    RValue got;
    JS_GetProperty(o, &got, fresh);
    // The lookup finds no property, yet it gives the name a slot as a side effect.
    EXPECT_GE(Variable_FindSlot(o, fresh), 0);

    ZVObjectBase* proto = Plain();
    proto->m_getOwnProperty = MagicHook;
    ZVObjectBase* child = JS_NewPlainObject(proto, "Object");
    // The child's own hook is cleared so that the one found on the prototype is the one that
    // answers.
    child->m_getOwnProperty = nullptr;
    JS_GetOwnProperty(child, &got, "magic");
    EXPECT_EQ(got.real, 7);
    // The prototype supplies only the function; the object passed to it is the one the lookup
    // started from.
    EXPECT_EQ(g_hookSawObject, child) << "the prototype's hook is applied to the object itself";
}

TEST_F(JsLibTest, DefinitionRules) {
    ZVObjectBase* o = Plain();
    RValue v = Num(1);
    v.flags = 0;  // neither writable nor configurable
    // The results of a definition are 1 for done, 0 for refused quietly and 2 for refused with the
    // throw flag set. The lines below rely on all three.
    ASSERT_EQ(JS_DefineOwnProperty(o, "fixed", &v, true), 1);
    RValue same = Num(1);
    same.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &same, true), 1) << "same value and flags";
    RValue other = Num(2);
    other.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &other, false), 0);
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &other, true), 2);
    RValue configurable = Num(1);
    // The value is unchanged at 1, so the only difference is the configurable attribute, and a
    // property without it cannot gain it back.
    configurable.flags = JS_ATTR_C;
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &configurable, true), 2);
    // A non-configurable accessor refuses another getter; no fatal error.
    ZVObjectBase* pair = JS_NewNativeAccessorPair(JS_Unimplemented, JS_Unimplemented);
    RValue accessor = Obj(pair);
    accessor.flags = 0;
    ASSERT_EQ(JS_DefineOwnProperty(o, "acc", &accessor, true), 1);
    // Both pairs are built from the same native function, but they are separate objects, and
    // replacing one with the other counts as a change.
    RValue another = Obj(JS_NewNativeAccessorPair(JS_Unimplemented, JS_Unimplemented));
    another.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(o, "acc", &another, false), 0);
    EXPECT_TRUE(CapturedErrors().empty());
    // Not extensible: no new properties.
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_EQ(JS_DefineOwnProperty(o, "new", &v, false), 0);
    // Strict delete of a non-configurable property.
    EXPECT_FALSE(JS_DeleteProperty(o, "fixed", true));
    EXPECT_EQ(Thrown(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
}

TEST_F(JsLibTest, ElementStoreLimits) {
    // The limit is turned into a double before 1 is added, so the sum cannot overflow an integer
    // type.
    RValue huge = Num(double(JS_MAX_STORE_ELEMENTS) + 1);
    RValue result = Undefined();
    JS_ArrayConstruct(&result, 1, &huge);
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
    RValue fraction = Num(1.5);
    JS_ArrayConstruct(&result, 1, &fraction);
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
    RValue three = Num(3);
    // A single numeric argument is a length, not an element. It must be a whole number within the
    // limit; 3 gives three empty places.
    JS_ArrayConstruct(&result, 1, &three);
    ASSERT_TRUE(JS_IsObject(&result));
    RValue length;
    JS_Get(result.obj, &length, "length");
    EXPECT_EQ(length.real, 3);
    EXPECT_FALSE(JS_HasProperty(result.obj, "1")) << "holes";
    // Writing past the end grows the store; the gap reads undefined.
    RValue seven = Num(7);
    JS_Put(result.obj, &seven, "10", true);
    JS_Get(result.obj, &length, "length");
    // The length is one more than the highest index written: index 10 gives 11.
    EXPECT_EQ(length.real, 11);
    RValue key = Num(10), out;
    ASSERT_TRUE(JS_ArrayGetByKey(&result, &key, &out));
    EXPECT_EQ(out.real, 7);
    key = Num(-1);
    // A key of -1 is still answered, with undefined, rather than reported as not handled.
    ASSERT_TRUE(JS_ArrayGetByKey(&result, &key, &out));
    EXPECT_EQ(RValue_Kind(&out), static_cast<uint32_t>(VALUE_UNDEFINED));
    // The shared "length" setter truncates.
    RValue two = Num(2);
    // Lowering the length from 11 to 2 drops the element 7 at index 10. A length above the limit
    // is refused with a RangeError, as in construction.
    JS_Put(result.obj, &two, "length", true);
    JS_Get(result.obj, &length, "length");
    EXPECT_EQ(length.real, 2);
    RValue tooLong = Num(double(JS_MAX_STORE_ELEMENTS) * 2);
    JS_Put(result.obj, &tooLong, "length", true);
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
}

// Freeing an object looks its "dispose" member up without taking a reference:
// a text or array kept there is released once, with the object's other values.
TEST_F(JsLibTest, FreeingAnObjectWhoseDisposeIsNotAFunctionReleasesItOnce) {
    ZVObjectBase* o = Plain();
    JS_SetOwnString(o, "dispose", "not a function", JS_ATTR_E | JS_ATTR_W);
    RValue args[1] = {Num(1)};
    RValue array;
    JS_NewArrayBuiltin(&array, nullptr, nullptr, 1, args);
    ZVObjectBase* holder = Plain();
    // The array is handed over to the holder and not released by the test, since freeing the
    // holder does that.
    JS_SetOwn(holder, "dispose", &array, JS_ATTR_E | JS_ATTR_W);
    // Both objects are freed directly, so neither pointer may be used afterwards. Looking up
    // dispose must neither call the text or the array nor release it a second time.
    ZVObjectBase_Free(o, false);
    ZVObjectBase_Free(holder, false);
    EXPECT_EQ(Thrown(), "");
}

// Conversions and operators of the script object library: number text, the
// text-to-number rule, 32-bit integers, booleans, comparisons, equality,
// typeof and new.
#include <limits>

#include "jslib_harness.h"

using namespace jstest;

TEST_F(JsLibTest, NumberText) {
    struct Row {
        const char* name;
        double value;
        const char* text;
    };
    const Row rows[] = {
        {"1e21", 1e21, "1e+21"},         {"1e-7", 1e-7, "1e-7"},       {"1e-6", 1e-6, "0.000001"},
        {"1.5e300", 1.5e300, "1.5e+300"}, {"-2.5", -2.5, "-2.5"},        {"minus zero", -0.0, "0"},
        {"0.1", 0.1, "0.1"},             {"123", 123, "123"},          {"1.23e22", 1.23e22, "12300000000000000000000"},
        {"1.5e-7", 1.5e-7, "1.5e-7"},    {"NaN", std::nan(""), "NaN"}, {"-Infinity", -HUGE_VAL, "-Infinity"},
        {"1/3", 1.0 / 3, "0.3333333333333333"},
    };
    for (const Row& row : rows) EXPECT_EQ(Text(Num(row.value)), row.text) << row.name;
    RValue five;
    // The table only covers values built by Num; this one checks that a value stored through
    // RValue_SetInt32 prints the same way.
    RValue_SetInt32(&five, 5);
    EXPECT_EQ(Text(five), "5");
}

TEST_F(JsLibTest, TextToNumber) {
    struct Row {
        const char* text;
        double expected;  // NaN: expect NaN
    };
    const double nan = std::nan("");
    // The literals are split after \xa0 and \x83 because a hex escape takes in all hex digits that
    // follow, so "\xa012" would be read as one escape. The bytes are UTF-8 for a no-break space
    // and an em space, both trimmed like ordinary blanks. 0xFFFFFFFF is expected as -1, the signed
    // 32-bit reading of those bits, and not as 4294967295.
    const Row rows[] = {
        {" \t\xc2\xa0" "12\xc2\xa0 ", 12}, {"", 0}, {"   ", 0}, {"0x1A", 26}, {"0x", nan}, {"12abc", nan},
        {"Infinity", HUGE_VAL}, {"-Infinity", -HUGE_VAL}, {"+Infinity", HUGE_VAL}, {"+0x10", 16}, {"5X1", nan},
        {"0xFFFFFFFF", -1}, {"\xe2\x80\x83" "7", 7}, {"1e3", 1000}, {".5", 0.5}, {"abc", nan}, {"- 1", nan},
    };
    for (const Row& row : rows) {
        RValue text = Str(row.text);
        RValue out;
        // A return of 0 means the conversion succeeded; out is only worth reading after that,
        // hence ASSERT and not EXPECT.
        ASSERT_EQ(F_JS_ToNumber(&out, &text), 0) << row.text;
        // NaN is unequal even to itself, so an equality check could not pass on these rows.
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(out.real)) << "[" << row.text << "] gave " << out.real;
        } else {
            EXPECT_EQ(out.real, row.expected) << "[" << row.text << "]";
        }
        JS_Release(&text);
    }
}

TEST_F(JsLibTest, ThirtyTwoBitIntegers) {
    struct Row {
        double in;
        bool unsignedForm;
        double out;
    };
    // Values wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, 2^31 becomes -2^31 in the
    // signed form, and -1 becomes 2^32 - 1 in the unsigned one. NaN and infinity give 0, and -3.7
    // is cut toward zero to -3, not rounded down to -4.
    const Row rows[] = {
        {4294967297.0, false, 1}, {-1, false, -1}, {2147483648.0, false, -2147483648.0},
        {-2147483648.0, false, -2147483648.0}, {-1, true, 4294967295.0}, {std::nan(""), false, 0},
        {HUGE_VAL, true, 0}, {-3.7, false, -3},
    };
    for (const Row& row : rows) {
        RValue in = Num(row.in), out;
        ASSERT_EQ(row.unsignedForm ? F_JS_ToUint32(&out, &in) : F_JS_ToInt32(&out, &in), 0);
        EXPECT_EQ(out.real, row.out) << row.in << (row.unsignedForm ? " unsigned" : " signed");
    }
}

TEST_F(JsLibTest, BooleansAndEquality) {
    RValue int0, int5, int5b, int64;
    RValue_SetInt32(&int0, 0);
    RValue_SetInt32(&int5, 5);
    RValue_SetInt32(&int5b, 5);
    RValue_SetInt64(&int64, 7);
    EXPECT_FALSE(JS_ToBoolean(&int0));
    EXPECT_TRUE(JS_ToBoolean(&int64));
    RValue five = Num(5);
    EXPECT_TRUE(JS_StrictEquals(&int5, &int5b));
    // Strict equality must look at the numeric value and not at how it is stored: an int32 5
    // equals the 5 that Num builds.
    EXPECT_TRUE(JS_StrictEquals(&int5, &five));

    ZVObjectBase* withValueOf = Plain();
    // The method returns 3 whatever the object holds, which is what makes the row comparing the
    // object with 3 come out true.
    JS_AddMethod(withValueOf, "valueOf",
                 [](RValue* r, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(r, 3); }, 0, JS_ATTR_WC);
    RValue null, undefined = Undefined(), zero = Num(0), one = Num(1), textOne = Str("1"), yes, three = Num(3);
    RValue_SetNull(&null);
    RValue_SetBool(&yes, true);
    RValue object = Obj(withValueOf);
    struct Row {
        const char* name;
        const RValue* x;
        const RValue* y;
        bool equal;
    };
    // The rows hold pointers, so the values they name have to be declared before the table and
    // outlive the loop. Null equals undefined but is not converted to 0.
    const Row rows[] = {
        {"null == undefined", &null, &undefined, true}, {"null == 0", &null, &zero, false},
        {"'1' == 1", &textOne, &one, true},            {"true == 1", &yes, &one, true},
        {"object == 3 by valueOf", &object, &three, true}, {"int32 5 == 5", &int5, &five, true},
    };
    for (const Row& row : rows) {
        RValue out;
        // JS_Equals can fail, so its return value is a status and the answer arrives in out as 1.0
        // or 0.0, unlike JS_StrictEquals, which returns the answer itself.
        ASSERT_EQ(JS_Equals(&out, row.x, row.y), 0) << row.name;
        EXPECT_EQ(out.real, row.equal ? 1.0 : 0.0) << row.name;
    }
    JS_Release(&textOne);
}

TEST_F(JsLibTest, RelationalComparison) {
    struct Row {
        RValue x, y;
        int expected;  // 1 true, 0 false, -1 undefined
    };
    // A text that is a prefix of another sorts first, so "a" < "ab". With a number on one side the
    // text is converted: "10" against 9 compares 10 < 9 and gives 0, where comparing them as texts
    // would give 1.
    Row rows[] = {
        {Str("a"), Str("ab"), 1}, {Str("ab"), Str("b"), 1}, {Str("b"), Str("a"), 0},
        {Str("ab"), Str("ab"), 0}, {Num(1), Num(std::nan("")), -1}, {Num(-HUGE_VAL), Num(2), 1},
        {Str("10"), Num(9), 0},
    };
    for (const Row& row : rows) {
        RValue out;
        ASSERT_EQ(JS_Compare(&out, &row.x, &row.y, true), 0);
        // A comparison with NaN has no truth value, so the result is recognised by its kind and
        // not by its number.
        if (row.expected < 0) {
            EXPECT_EQ(RValue_Kind(&out), static_cast<uint32_t>(VALUE_UNDEFINED)) << Text(row.x);
        } else {
            EXPECT_EQ(out.real, row.expected) << Text(row.x) << " < " << Text(row.y);
        }
    }
    for (Row& row : rows) {
        JS_Release(&row.x);
        JS_Release(&row.y);
    }
}

TEST_F(JsLibTest, TypeofAndNew) {
    RValue result = Undefined();
    RValue null;
    RValue_SetNull(&null);
    // The builtins are called directly with result, two instances, argument count and arguments;
    // null instances are enough here.
    JS_Typeof(&result, nullptr, nullptr, 1, &null);
    EXPECT_STREQ(JS_TextOf(&result), "object");
    RValue function = Obj(Global("Object"));
    JS_Typeof(&result, nullptr, nullptr, 1, &function);
    EXPECT_STREQ(JS_TextOf(&result), "function");
    RValue array;
    JS_NewQXLArray(&array, nullptr, nullptr, 0, nullptr);
    JS_Typeof(&result, nullptr, nullptr, 1, &array);
    EXPECT_STREQ(JS_TextOf(&result), "[[unknown]]");
    JS_Release(&array);
    // The last type name is a text held by result, so it is released before JS_New reuses the
    // variable.
    JS_Release(&result);

    RValue number = Num(5);
    JS_New(&result, nullptr, nullptr, 1, &number);
    // JS_New returns no status here; a failure shows only in the exception it raises.
    EXPECT_EQ(Thrown(), "TypeError: Trying to construct something which isn't an object");
    JS_New(&result, nullptr, nullptr, 1, &function);
    EXPECT_TRUE(JS_IsObject(&result));
    EXPECT_EQ(result.obj->m_prototype, JS_ObjectPrototype);
}

TEST_F(JsLibTest, WrappersCarryTheirPrimitive) {
    RValue text = Str("h\xc3\xa9\xf0\x9f\x98\x80");  // h, e-acute, one astral character
    RValue wrapper;
    ASSERT_EQ(F_JS_ToObject(&wrapper, &text), 0);
    EXPECT_STREQ(wrapper.obj->m_className, "String");
    RValue length;
    JS_Get(wrapper.obj, &length, "length");
    // The length counts UTF-16 units, not bytes or characters: h and e-acute take one each and the
    // astral character a surrogate pair, so 1 + 1 + 2 = 4, although the UTF-8 text is 7 bytes
    // long.
    EXPECT_EQ(length.real, 4) << "UTF-16 units";
    RValue ch;
    JS_Get(wrapper.obj, &ch, "1");
    EXPECT_STREQ(JS_TextOf(&ch), "\xc3\xa9");
    JS_Release(&ch);
    JS_Get(wrapper.obj, &ch, "01");
    EXPECT_EQ(ch.kind, static_cast<uint32_t>(VALUE_UNSET)) << "not a canonical index";
    // Index 9 is well formed but past the length of 4 and reads as undefined, whereas the lookup
    // of "01" leaves the value unset.
    JS_Get(wrapper.obj, &ch, "9");
    EXPECT_EQ(RValue_Kind(&ch), static_cast<uint32_t>(VALUE_UNDEFINED));
    RValue described = Call(JS_ObjectPrototype, "toString", wrapper.obj);
    EXPECT_STREQ(JS_TextOf(&described), "[object String]");
    JS_Release(&described);
    JS_Release(&text);

    RValue undefined = Undefined();
    // Undefined has no wrapper object, so the conversion reports failure with 1.
    EXPECT_EQ(F_JS_ToObject(&wrapper, &undefined), 1);
}

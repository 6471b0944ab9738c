// String objects of long texts: their index properties are answered and
// listed without a name per unit (wrapping a text costs the same whatever
// its length), and texts past the longest the library makes are refused
// with a runtime error where they are made.
#include <string>

#include "library_harness.h"

namespace {

using namespace jstest;

class StringWrapper : public LibraryTest {
protected:
    void TearDown() override {
        JS_MaxTextBytes = INT32_MAX;
        LibraryTest::TearDown();
    }
    // The names an iteration of the object's own properties lists (mask given), joined by "|".
    static std::string Listed(ZVObjectBase* o, uint32_t mask, int* count = nullptr) {
        JS_PropertyIterator it;
        JS_PropertyIterator::Init(&it, o, mask);
        RValue name;
        std::string out;
        int n = 0;
        while (JS_PropertyIterator::Next(&it, &name)) {
            if (n++ < 4) out += std::string(n > 1 ? "|" : "") + JS_TextOf(&name);
            JS_Release(&name);
        }
        JS_PropertyIterator::Clear(&it);
        if (count) *count = n;
        return out;
    }
};

TEST_F(StringWrapper, IndexPropertiesCostNoNamePerUnit) {
    const std::string text(5000, 'x');
    const int before = Variable_InstanceNames.Count();
    ZVObjectBase* s = Wrap(Str(text.c_str()));
    ASSERT_NE(s, nullptr);
    RValue length;
    JS_Get(s, &length, "length");
    EXPECT_EQ(length.real, 5000);
    EXPECT_LT(Variable_InstanceNames.Count() - before, 10) << "names added for one wrapper of 5000 units";

    // Every index is still an own, enumerable property, listed in order.
    int listed = 0;
    EXPECT_EQ(Listed(s, JS_ATTR_E, &listed), "0|1|2|3");
    EXPECT_EQ(listed, 5000);
    EXPECT_EQ(Text(M(Obj(s), "hasOwnProperty", {Str("4999")})), "true");
    RValue ch;
    JS_Get(s, &ch, "4999");
    EXPECT_STREQ(JS_TextOf(&ch), "x");
}

TEST_F(StringWrapper, IndexPropertiesBehaveAsStoredOnes) {
    ZVObjectBase* s = Wrap(Str("ab"));
    ASSERT_NE(s, nullptr);
    RValue one = Num(1);
    JS_Put(s, &one, "foo", false);
    RValue letter = Str("z");
    JS_Put(s, &letter, "0", false);  // a character cannot be written (the harness releases the text)
    RValue ch;
    JS_Get(s, &ch, "0");
    EXPECT_STREQ(JS_TextOf(&ch), "a");
    JS_Release(&ch);
    EXPECT_EQ(Listed(s, JS_ATTR_E), "0|1|foo");
    EXPECT_EQ(Elements(G("Object", "keys", {Obj(s)})), "0|1|foo");
    EXPECT_EQ(Text(M(Obj(s), "propertyIsEnumerable", {Str("1")})), "1");
    EXPECT_EQ(Text(M(Obj(s), "hasOwnProperty", {Str("2")})), "true") << "an index past the end is answered undefined";
    EXPECT_EQ(Text(G("JSON", "stringify", {Obj(s)})), "{ \"0\": \"a\", \"1\": \"b\", \"foo\": 1.000000 }");
    EXPECT_EQ(Listed(Wrap(Str("")), JS_ATTR_E), "");
    EXPECT_EQ(Thrown(), "");
}

// The limit is lowered so that the boundary costs a few bytes, not 2 GiB.
TEST_F(StringWrapper, TextsPastTheLimitAreRefusedWhereTheyAreMade) {
    JS_MaxTextBytes = 8;
    EXPECT_EQ(Text(M(Str("abcd"), "concat", {Str("efgh")})), "abcdefgh") << "at the limit";
    EXPECT_TRUE(CapturedErrors().empty());
    EXPECT_EQ(Text(M(Str("abcd"), "concat", {Str("efghi")})), "");
    ASSERT_EQ(CapturedErrors().size(), 1u);
    EXPECT_EQ(CapturedErrors()[0], "string too long");
    CapturedErrors().clear();

    // A text of more units than a position holds is not cut short.
    C_UTF16String units("123456789");
    EXPECT_EQ(units.count, 0);
    EXPECT_EQ(units.units, nullptr);
    ASSERT_EQ(CapturedErrors().size(), 1u);
    EXPECT_EQ(CapturedErrors()[0], "string too long");
    CapturedErrors().clear();
    C_UTF16String fits("12345678");
    EXPECT_EQ(fits.count, 8);
    EXPECT_TRUE(CapturedErrors().empty());
}

}  // namespace

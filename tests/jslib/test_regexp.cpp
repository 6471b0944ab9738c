// RegExp objects over PCRE2: construction and flags, exec and lastIndex,
// test, toString, and match, search, replace and split with an expression;
// positions are byte offsets of the UTF-8 text.
#include <functional>

#include "jslib/js_library.h"
#include "library_harness.h"

using namespace jstest;

namespace {
// The callback for the replace case: it receives the matched text as its first argument and
// returns what to put in its place.
void Upper(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string t = JS_TextOf(JS_Arg(argc, args, 0));
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : t) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    RValue_InitString(result, t.c_str());
    result->flags = 0;
}
}  // namespace

class RegExpTest : public LibraryTest {
protected:
    // Without flags the constructor is called with one argument, not with an empty second one, so
    // the default path is the one exercised.
    RValue Re(const char* pattern, const char* flags = nullptr) {
        return flags ? New("RegExp", {Str(pattern), Str(flags)}) : New("RegExp", {Str(pattern)});
    }
    double LastIndex(const RValue& re) {
        RValue v;
        JS_Get(re.obj, &v, "lastIndex");
        return N(v);
    }
};

TEST_F(RegExpTest, StringMethodsWithExpressions) {
    std::string many;
    // 150 letters, chosen to exceed the 100 replacements a global replace makes: the expected
    // result is 100 b's followed by the 50 a's left over.
    for (int i = 0; i < 150; ++i) many += "a";
    std::string hundred(100, 'b');
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    // Every got is computed while this table is built, so an error in any case is seen by the
    // single check after the loop. The empty global pattern matches at 0, 1 and 2 of ab, and three
    // empty texts joined by a bar read as two bars. A group that took no part is undefined at the
    // end of the result but empty before one that did. The two-byte letter before x puts the
    // search result at 2.
    const Case cases[] = {
        {"split keeps captured groups", Elements(M(Str("a1b2c"), "split", {Re("(\\d)")})), "a|1|b|2|c"},
        {"split with a limit", Elements(M(Str("a1b2c"), "split", {Re("\\d"), Num(2)})), "a|b"},
        {"match of a global expression", Elements(M(Str("a1b22"), "match", {Re("\\d", "g")})), "1|2|2"},
        {"match of the empty pattern, global", Elements(M(Str("ab"), "match", {Re("", "g")})), "||"},
        {"match without the global flag", Elements(M(Str("xay"), "match", {Re("(a)(z)?")})), "a|a|undefined"},
        {"a group that took no part before one that did", Elements(M(Str("b"), "match", {Re("(a)?(b)")})), "b||b"},
        {"match with no match is null", Text(M(Str("abc"), "match", {Re("z", "g")})), "null"},
        {"search counts bytes", Text(M(Str("\xC3\xA9x"), "search", {Re("x")})), "2"},
        {"search of a text argument", Text(M(Str("abc"), "search", {Str("c")})), "2"},
        {"replace with groups", Text(M(Str("john smith"), "replace", {Re("(\\w+)\\s(\\w+)"), Str("$2, $1")})), "smith, john"},
        {"replace $ forms", Text(M(Str("x-y"), "replace", {Re("-"), Str("[$&|$`|$'|$$]")})), "x[-|x|y|$]y"},
        {"a global replace stops after 100", Text(M(Str(many.c_str()), "replace", {Re("a", "g"), Str("b")})),
         hundred + std::string(50, 'a')},
        {"a global replace without a match", Text(M(Str("abc"), "replace", {Re("z", "g"), Str("q")})), "abc"},
        {"a replace function", Text(M(Str("a-b"), "replace", {Re("[a-z]", "g"), Obj(JS_NewNativeFunction(Upper, 1, false))})),
         "A-B"},
        {"caseless", Text(M(Str("ABC"), "search", {Re("b", "i")})), "1"},
        {"multiline", Text(M(Str("a\nb"), "search", {Re("^b", "m")})), "2"},
        {"\\u escapes", Text(M(Str("aA"), "search", {Re("\\u0041")})), "1"},
        {"toString orders the flags", Text(M(Re("x", "mig"), "toString")), "/x/gim"},
        {"a RegExp from a RegExp", Text(M(New("RegExp", {Re("y", "gi")}), "toString")), "/y/gi"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(Thrown(), "");
}

TEST_F(RegExpTest, ExecAndLastIndex) {
    RValue g = Re("o", "g");
    RValue r = M(g, "exec", {Str("foo")});
    EXPECT_EQ(Elements(r), "o");
    RValue index, input;
    JS_Get(r.obj, &index, "index");
    JS_Get(r.obj, &input, "input");
    // The first o of foo is at 1, so the match ends at 2, which becomes lastIndex. The next call
    // finds the o at 2 and stores 3, and the third starts at the end and finds nothing.
    EXPECT_EQ(N(index), 1);
    EXPECT_EQ(Text(input), "foo");
    EXPECT_EQ(LastIndex(g), 2);
    M(g, "exec", {Str("foo")});
    EXPECT_EQ(LastIndex(g), 3);
    EXPECT_EQ(Text(M(g, "exec", {Str("foo")})), "null");
    EXPECT_EQ(LastIndex(g), 0) << "no match resets lastIndex";
    // A lastIndex past the subject gives null and 0.
    RValue far = Num(10);
    // This time lastIndex is set by hand, past the end of the 3-byte text. The call must not
    // search there and must reset it as a failed match does.
    JS_Put(g.obj, &far, "lastIndex", false);
    EXPECT_EQ(Text(M(g, "exec", {Str("foo")})), "null");
    EXPECT_EQ(LastIndex(g), 0);
    // Not global: starts at 0 yet sets lastIndex.
    RValue plain = Re("o");
    M(plain, "exec", {Str("foo")});
    M(plain, "exec", {Str("foo")});
    // Two calls are needed to tell the cases apart: a second search that went on from 2 would have
    // left 3.
    EXPECT_EQ(LastIndex(plain), 2);
    // test leaves lastIndex alone.
    RValue t = Re("o", "g");
    EXPECT_EQ(Text(M(t, "test", {Str("foo")})), "true");
    // Repeating the call shows that the first one did not move the starting point.
    EXPECT_EQ(Text(M(t, "test", {Str("foo")})), "true");
    EXPECT_EQ(LastIndex(t), 0);
    EXPECT_EQ(Thrown(), "");
}

TEST_F(RegExpTest, Errors) {
    struct Case {
        const char* what;
        // The calls are wrapped in functions because each error has to be read right after the
        // call that raised it; building the table must not run them.
        std::function<void()> run;
        const char* thrown;
    };
    const Case cases[] = {
        {"gg", [&] { Re("a", "gg"); }, "SyntaxError: malformed flags in RegExp"},
        {"x", [&] { Re("a", "x"); }, "SyntaxError: malformed flags in RegExp"},
        {"flags beside a RegExp", [&] { New("RegExp", {Re("a"), Str("g")}); },
         "TypeError: flags is not undefined at RegExp construction"},
        {"a lone ]", [&] { Re("a]"); }, "SyntaxError: ] is an invalid data character in JavaScript compatibility mode"},
        {"a compile error", [&] { Re("(a"); }, "SyntaxError: missing closing parenthesis"},
        {"exec on the prototype", [&] { Call(JS_RegExpPrototype, "exec", JS_RegExpPrototype, {Str("a")}); },
         "TypeError: NoMessage"},
    };
    for (const Case& c : cases) {
        c.run();
        // Reading the error also clears it, so one case does not leak into the next.
        EXPECT_EQ(Thrown(), c.thrown) << c.what;
    }
    // "[]" matches nothing and "[^]" anything; an escaped "]" is no lone one.
    Re("[]]");  // "[]" then a lone "]"
    EXPECT_EQ(Thrown(), "SyntaxError: ] is an invalid data character in JavaScript compatibility mode");
    // The empty class can match no character, so the search gives -1, while its negation matches
    // the first one at 0. The escaped bracket is found at 1, both inside a class and outside.
    EXPECT_EQ(Text(M(Str("a]"), "search", {Re("[]")})), "-1");
    EXPECT_EQ(Text(M(Str("a]"), "search", {Re("[^]")})), "0");
    EXPECT_EQ(Text(M(Str("a]"), "search", {Re("[\\]]")})), "1");
    EXPECT_EQ(Text(M(Str("a]"), "search", {Re("\\]")})), "1");
    EXPECT_EQ(Thrown(), "");
}

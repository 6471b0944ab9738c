// Array and String methods: holes, join and concat texts, sort with its
// orders and failures, the iteration methods, store methods on other
// objects, UTF-16 positions, trim's set, plain-text replace and split.
#include <functional>

#include "library_harness.h"

using namespace jstest;

namespace {
RValue Hole() {
    RValue v;
    RValue_SetUnset(&v);
    return v;
}
RValue Null() {
    RValue v;
    RValue_SetNull(&v);
    return v;
}
// Counts the calls of Add; a test sets it to 0 before the calls it wants to count.
int g_calls = 0;
// Adds its first two arguments. Under reduce these are the running total and the element; under
// map, filter, every and some they are the element and its index, so mapping [1, 2] gives 1+0 and
// 2+1, that is 1|3.
void Add(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_calls;
    RValue_SetReal(result, JS_NumberOf(JS_Arg(argc, args, 0)) + JS_NumberOf(JS_Arg(argc, args, 1)));
}
// A positive result below 1, which a sort that cuts it to a whole number takes as 0.
void Half(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, 0.5); }
// The usual numeric comparator: negative when the first argument belongs before the second.
void Numeric(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(result, JS_NumberOf(JS_Arg(argc, args, 0)) - JS_NumberOf(JS_Arg(argc, args, 1)));
}
void Thrower(RValue*, CInstance*, CInstance*, int, RValue*) { JS_ThrowError(JS_RANGE_ERROR, "from callback"); }
// A native callback is handed only the two elements, so Resize reaches the array through this
// pointer. It must be set before the sort starts.
ZVObjectBase* g_sorted = nullptr;
void Resize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A comparator that empties, then regrows, the array it sorts.
    static int calls = 0;
    RValue length;
    // The first call sets the length to 0, the second to 50, and so on in turn.
    RValue_SetReal(&length, (calls++ % 2) ? 50 : 0);
    JS_Put(g_sorted, &length, "length", false);
    RValue_SetReal(result, JS_NumberOf(JS_Arg(argc, args, 0)) - JS_NumberOf(JS_Arg(argc, args, 1)));
}
// Wraps a native handler as a function object, so that it can be passed as a script argument.
RValue Fn(BuiltinHandler h) { return Obj(JS_NewNativeFunction(h, 2, false)); }
}  // namespace

TEST_F(LibraryTest, ArrayMethodsTable) {
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    RValue holed = List({Num(1), Num(2), Num(3)});
    // List fills every slot, so the hole is made by hand: the old value is released first, then
    // the slot is marked unset, which differs from holding undefined.
    RValue_Free(&JS_ElementStore(holed.obj)->m_slots[1]);
    RValue_SetUnset(&JS_ElementStore(holed.obj)->m_slots[1]);
    RValue bua = List({Str("b"), Undefined(), Str("a")});
    RValue sorted = M(bua, "sort");
    // Default order compares texts, so 100 comes before 9. The numeric case builds a list of its
    // own, because sort writes its result back into the array it is called on.
    RValue nums = List({Num(10), Num(9), Num(1), Num(100)});
    RValue equal = List({Num(3), Num(1), Num(2)});
    // All the got texts are worked out while this table is built, from top to bottom, before the
    // first comparison. In the filter row the callback returns 0+0, 2+1 and 0+2, so the first 0 is
    // dropped and 2|0 remains. indexOf counts a start of -1 from the end, while lastIndexOf with
    // -1 finds nothing.
    const Case cases[] = {
        {"join over a hole", Text(M(holed, "join", {Str("-")})), "1-3"},
        {"join of undefined and null", Text(M(List({Undefined(), Null()}), "join")), ","},
        {"join with an undefined separator", Text(M(List({Num(1), Num(2)}), "join", {Undefined()})), "1undefined2"},
        {"concat skips holes and makes texts", Elements(M(holed, "concat", {Num(4)})), "1|3|4"},
        {"default sort puts undefined last", Elements(sorted), "a|b|undefined"},
        {"default sort compares texts", Elements(M(nums, "sort")), "1|10|100|9"},
        {"numeric comparator", Elements(M(List({Num(10), Num(9), Num(1), Num(100)}), "sort", {Fn(Numeric)})),
         "1|9|10|100"},
        {"a comparator of 0.5 means equal", std::to_string(N(M(M(equal, "sort", {Fn(Half)}), "indexOf", {Num(3)})) >= 0),
         "1"},
        {"push returns the length", Text(M(List({Num(1)}), "push", {Num(2)})), "2"},
        {"push of two", Text(M(List({}), "push", {Num(1), Num(2)})), "2"},
        {"pop", Text(M(List({Num(1), Num(2)}), "pop")), "2"},
        {"shift", Text(M(List({Num(7), Num(8)}), "shift")), "7"},
        {"reverse", Elements(M(List({Num(1), Num(2), Num(3)}), "reverse")), "3|2|1"},
        {"slice with a negative start", Elements(M(List({Num(1), Num(2), Num(3)}), "slice", {Num(-2)})), "2|3"},
        {"splice removes", Elements(M(List({Num(1), Num(2), Num(3)}), "splice", {Num(1), Num(1)})), "2"},
        {"unshift", Text(M(List({Num(3)}), "unshift", {Num(1), Num(2)})), "3"},
        {"indexOf finds no NaN", Text(M(List({Num(NAN)}), "indexOf", {Num(NAN)})), "-1"},
        {"indexOf: +0 equals -0", Text(M(List({Num(-0.0)}), "indexOf", {Num(0)})), "0"},
        {"indexOf from a negative start", Text(M(List({Num(5), Num(6), Num(5)}), "indexOf", {Num(5), Num(-1)})), "2"},
        {"indexOf from far below", Text(M(List({Num(5)}), "indexOf", {Num(5), Num(-100)})), "0"},
        {"lastIndexOf", Text(M(List({Num(5), Num(6), Num(5)}), "lastIndexOf", {Num(5)})), "2"},
        {"lastIndexOf with a negative start", Text(M(List({Num(5)}), "lastIndexOf", {Num(5), Num(-1)})), "-1"},
        {"map", Elements(M(List({Num(1), Num(2)}), "map", {Fn(Add)})), "1|3"},
        {"filter", Elements(M(List({Num(0), Num(2), Num(0)}), "filter", {Fn(Add)})), "2|0"},
        {"every", Text(M(List({Num(1), Num(2)}), "every", {Fn(Add)})), "true"},
        {"some", Text(M(List({Num(0)}), "some", {Fn(Add)})), "false"},
        {"toString joins", Text(M(List({Num(1), Num(2)}), "toString")), "1,2"},
        {"isArray", Text(G("Array", "isArray", {List({})})), "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Covers the whole table: an exception left by any row would still be recorded here.
    EXPECT_EQ(Thrown(), "");
    g_calls = 0;
    // The total starts as 1, then 1+2 and 3+3 give 6 in two calls.
    EXPECT_EQ(N(M(List({Num(1), Num(2), Num(3)}), "reduce", {Fn(Add)})), 6);
    EXPECT_EQ(g_calls, 2) << "reduce without an initial value starts from the first element";
    // With an initial value every element is visited, last one first: 10+2, then 12+1.
    EXPECT_EQ(N(M(List({Num(1), Num(2)}), "reduceRight", {Fn(Add), Num(10)})), 13);
}

TEST_F(LibraryTest, ArrayFailures) {
    struct Case {
        const char* what;
        // Held back as a function, unlike the ready texts of the other tables, so that each
        // exception can be read and cleared before the next row runs.
        std::function<void()> run;
        const char* thrown;
    };
    const Case cases[] = {
        {"sort(undefined)", [&] { M(List({Num(1)}), "sort", {Undefined()}); },
         "TypeError: Could not call comparison function from Array.prototype.sort"},
        {"map without a function", [&] { M(List({Num(1)}), "map"); },
         "TypeError: Could not call comparison function from Array.prototype.map"},
        {"reduceRight of a number", [&] { M(List({Num(1)}), "reduceRight", {Num(1)}); },
         "TypeError: Could not call comparison function from Array.prototype.reduceRight"},
        {"reduce of an empty Array without initial value", [&] { M(List({}), "reduce", {Fn(Add)}); },
         "TypeError: NoMessage"},
        {"a store method on a plain object", [&] { M(Obj(Plain()), "x"); }, ""},
        {"a throwing comparator ends the sort", [&] { M(List({Num(2), Num(1)}), "sort", {Fn(Thrower)}); },
         "RangeError: from callback"},
        {"new Array(4e9)", [&] { New("Array", {Num(4e9)}); }, "RangeError: NoMessage"},
        {"new Array(1.5)", [&] { New("Array", {Num(1.5)}); }, "RangeError: NoMessage"},
    };
    for (const Case& c : cases) {
        // M looks a method up on the value itself, and this row needs an Array method with a plain
        // object as this. So indexOf is taken from the Array prototype and called directly.
        if (std::string(c.what) == "a store method on a plain object") {
            ZVObjectBase* f = Member(JS_ArrayPrototype, "indexOf");
            RValue r;
            RValue_SetUndefined(&r);
            JS_CallFunctionObject(Plain(), &r, static_cast<CScriptRef*>(f), 0, nullptr);
            EXPECT_EQ(Thrown(), "TypeError: NoMessage") << c.what;
            continue;
        }
        c.run();
        EXPECT_EQ(Thrown(), c.thrown) << c.what;
    }
    // The sort works on a copy and writes it back.
    RValue a = List({Num(3), Num(1), Num(2), Num(5), Num(4)});
    g_sorted = a.obj;
    const std::string sorted = Elements(M(a, "sort", {Fn(Resize)}));
    // The comparator may leave the array longer than five elements, so only the first nine
    // characters are compared: five digits and the four bars between them.
    EXPECT_EQ(sorted.substr(0, 9), "1|2|3|4|5") << sorted;
}

TEST_F(LibraryTest, StringMethodsTable) {
    // One character outside the 16-bit range between two letters: six bytes in UTF-8, four units
    // in UTF-16. The literal is split before b because b is a hex digit and would otherwise be
    // read as part of the \x80 escape.
    const std::string smile = "a\xF0\x9F\x98\x80" "b";
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    // Positions count UTF-16 units: 0 is a, 1 and 2 are the halves 0xD83D and 0xDE00, 3 is b, and
    // 4 lies past the end. Unit 1 is 55357 as a number, and as text the lone half becomes three
    // bytes. substring(4, 1) is read as 1 to 4, giving bcd. In a replacement $& is the match, $`
    // the text before it, $' the text after it and $$ a single dollar sign.
    const Case cases[] = {
        {"length counts UTF-16 units", Text(M(Str(smile.c_str()), "slice", {Num(0)})), smile},
        {"charAt(1) is the high half", Text(M(Str(smile.c_str()), "charAt", {Num(1)})), "\xED\xA0\xBD"},
        {"charCodeAt(1)", Text(M(Str(smile.c_str()), "charCodeAt", {Num(1)})), "55357"},
        {"charAt(4)", Text(M(Str(smile.c_str()), "charAt", {Num(4)})), ""},
        {"charCodeAt(4)", Text(M(Str(smile.c_str()), "charCodeAt", {Num(4)})), "0"},
        {"fromCharCode of a pair", Text(G("String", "fromCharCode", {Num(0xD83D), Num(0xDE00)})), "\xF0\x9F\x98\x80"},
        {"fromCharCode high then A", Text(G("String", "fromCharCode", {Num(0xD83D), Num(0x41)})), "A"},
        {"fromCharCode stops at 0", Text(G("String", "fromCharCode", {Num(0x41), Num(0), Num(0x42)})), "A"},
        {"lastIndexOf from NaN", Text(M(Str("abc"), "lastIndexOf", {Str("c"), Num(NAN)})), "-1"},
        {"lastIndexOf", Text(M(Str("abcabc"), "lastIndexOf", {Str("c")})), "5"},
        {"indexOf of empty from 10", Text(M(Str("abc"), "indexOf", {Str(""), Num(10)})), "3"},
        {"slice to Infinity", Text(M(Str("abc"), "slice", {Num(0), Num(INFINITY)})), ""},
        {"substring(Infinity)", Text(M(Str("abc"), "substring", {Num(INFINITY)})), "abc"},
        {"substring swaps", Text(M(Str("abcdef"), "substring", {Num(4), Num(1)})), "bcd"},
        {"trim", Text(M(Str(" \xC2\xA0x y\xE2\x80\xA8 "), "trim")), "x y"},
        {"trim keeps U+000B", Text(M(Str("\x0bx "), "trim")), "\x0bx"},
        {"toUpperCase", Text(M(Str("strae \xC3\xA9"), "toUpperCase")), "STRAE \xC3\x89"},
        {"toLowerCase", Text(M(Str("\xC3\x89T\xC3\x89"), "toLowerCase")), "\xC3\xA9t\xC3\xA9"},
        {"replace with $ forms", Text(M(Str("x-y"), "replace", {Str("-"), Str("[$&|$`|$']")})), "x[-|x|y]y"},
        {"replace keeps $1 in a text search", Text(M(Str("x-y"), "replace", {Str("-"), Str("$1$$")})), "x$1$y"},
        {"replace without a match", Text(M(Str("abc"), "replace", {Str("z"), Str("q")})), "abc"},
        {"split at commas", Elements(M(Str("a,b,,c"), "split", {Str(",")})), "a|b||c"},
        {"split at the empty text", Elements(M(Str("abc"), "split", {Str("")})), "a|b|c"},
        {"split whole UTF-8 sequences", Elements(M(Str("\xC3\xA9x"), "split", {Str("")})), "\xC3\xA9|x"},
        {"split the empty text at empty", Elements(M(Str(""), "split", {Str("")})), ""},
        {"split the empty text at a comma", std::to_string(JS_ElementStore(M(Str(""), "split", {Str(",")}).obj)->m_slotCount), "1"},
        {"split without separator, limit 0", Elements(M(Str("a,b"), "split", {Undefined(), Num(0)})), "a,b"},
        {"split with limit 2", Elements(M(Str("a,b,c"), "split", {Str(","), Num(2)})), "a|b"},
        {"concat", Text(M(Str("a"), "concat", {Num(1), Str("b")})), "a1b"},
        {"localeCompare", std::to_string(N(M(Str("a"), "localeCompare", {Str("b")})) < 0), "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Made with the constructor, so length is read from a String object: a, two halves and b make
    // 4.
    RValue s = New("String", {Str(smile.c_str())});
    RValue length;
    JS_Get(s.obj, &length, "length");
    EXPECT_EQ(N(length), 4);
    // Checks the table and also clears the record, so that the next two checks see only their own
    // exceptions.
    EXPECT_EQ(Thrown(), "");
    // The method can be found and called, but all it does is throw.
    M(Str("a"), "toLocaleUpperCase");
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    // The prototype object itself is passed as this, and toString answers with a TypeError instead
    // of an empty text.
    Call(JS_StringPrototype, "toString", JS_StringPrototype);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

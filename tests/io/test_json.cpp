// JSON text of maps and back: how script values and nested structures print,
// how JSON text becomes maps and lists, the wrapping of "json_decode", the
// round trip, and the bounds that keep untrusted text from running deep.
#include <json-c/json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/ds_value.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "data/json_codec.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/error_capture.h"
#include "script/function_table.h"

namespace {

// ---------------------------------------------------------------- helpers

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// The local starts uninitialized, so it is made undefined before ZVCreateString receives it. The
// caller owns the string in the result and has to release it, which Put, NewList, Call and TextOf
// do for the values handed to them.
RValue Str(const char* text) {
    RValue v;
    RValue_SetUndefined(&v);
    ZVCreateString(&v, text);
    return v;
}

// A reference to a nested structure is a real holding its index, with the marker bit added to the
// kind: Marked(999, DS_NESTED_MAP) has real 999 and kind VALUE_REAL | DS_NESTED_MAP. The marker
// also passes ownership, since destroying the holder destroys the structure it marks.
RValue Marked(int32_t index, uint32_t marker) {
    RValue v = Real(index);
    v.kind |= marker;
    return v;
}

// Adds key -> value to the map and releases the caller's value.
void Put(int32_t map, const char* key, RValue value) {
    // The index must belong to a living map, because the result of At is used without a check.
    // Both values can be released after Add because the map keeps its own hold on the text.
    RValue k = Str(key);
    DsMutexHold hold;
    DS_MapTable().At(map)->Add(&k, &value);
    RValue_Free(&k);
    RValue_Free(&value);
}

// Takes over the values: each is released once the list has added it, so a caller must not use or
// free a string it passed in here.
int32_t NewList(std::vector<RValue> values) {
    int32_t index = DsList_Create();
    for (RValue& v : values) {
        GetDsList(index)->Add(&v);
        RValue_Free(&v);
    }
    return index;
}

std::string Encoded(int32_t map) {
    char* text = nullptr;
    JSON_EncodeMap(map, &text);
    std::string out = text ? text : "<none>";
    MemoryManager::Free(text);
    return out;
}

// Calls a builtin through the builtin table; the result starts as the real 0.
RValue Call(const char* name, std::vector<RValue> args) {
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    RValue result = Real(0);
    if (!Code_Function_Find(name, &number)) {
        ADD_FAILURE() << name << " is not registered";
    } else {
        Function_GetEntry(number, nullptr, &handler, nullptr);
        CurrentBuiltinName = name;
        handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    }
    // The arguments are released on both paths, also when the name was not found. A string passed
    // in is therefore used up by the call, and the caller owns only the result.
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

// Takes over the value and copies its text before releasing it. The "<not text>" answer keeps a
// result of another kind apart from an empty string, which matters where a test expects "".
std::string TextOf(RValue value) {
    std::string s = RValue_Kind(&value) == VALUE_STRING && value.str && value.str->text ? value.str->text : "<not text>";
    RValue_Free(&value);
    return s;
}

// The value under key in the map of that index (a shallow copy, not owned).
RValue Find(int32_t map, const char* key) {
    // A missing map and a missing key both give an unset value. The key can be released before the
    // entry is read because the entry belongs to the map; the copy stays usable only as long as
    // the map keeps that entry.
    RValue k = Str(key);
    DsMutexHold hold;
    CDS_Map* m = GetDsMap(map);
    DsMapEntry* e = m ? m->Find(&k) : nullptr;
    RValue_Free(&k);
    RValue out;
    if (e) {
        out = e->value;
    } else {
        RValue_SetUnset(&out);
    }
    return out;
}

// Repeats the opening and closing parts around one inner text: Nested(2, "[", "1", "]") gives
// "[[1]]".
std::string Nested(int depth, const char* open, const char* inner, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Each test starts and ends with empty structure tables, so the exact counts of maps and lists in
// the tests hold. An error captured during a test fails it in TearDown, even when its own
// expectations passed.
class Json : public ::testing::Test {
protected:
    void SetUp() override {
        // The builtin table outlives the fixture object, which is made anew for each test, so the
        // static flag limits registration to once per process.
        static bool registered = false;
        if (!registered) {
            File_RegisterFunctions();
            registered = true;
        }
        DS_DestroyAll();
        CapturedErrors().clear();
    }
    void TearDown() override {
        DS_DestroyAll();
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(CapturedErrors().empty()) << CapturedErrors().front();
    }
};

// ---------------------------------------------------------------- registration

TEST_F(Json, RegistersItsBuiltinsInOrderAmongTheFileGroup) {
    const struct {
        const char* name;
        int32_t args;
    } expected[] = {{"json_encode", 1}, {"json_decode", 1}};
    // Only json_encode is looked up by name. The second entry is read at first + 1, so the test
    // fails if anything is registered between the two.
    int32_t first = -1;
    ASSERT_TRUE(Code_Function_Find("json_encode", &first));
    for (int32_t i = 0; i < 2; ++i) {
        BuiltinFunction* entry = nullptr;
        Function_GetEntry(first + i, &entry, nullptr, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, expected[i].name);
        EXPECT_EQ(entry->argumentCount, expected[i].args) << expected[i].name;
    }
}

// ---------------------------------------------------------------- encoding

TEST_F(Json, EncodesEachKindOfValue) {
    // Builds rows of different length, {1, 2} and {3}. One index addresses both row and column,
    // and the expected text joins the rows in order with nothing to show where the second begins.
    auto twoRowArray = [] {
        RValue a;
        RValue_SetUndefined(&a);
        RValue one = Real(1), two = Real(2), three = Real(3);
        RValue_AssignIndexed(&a, &one, 0);
        RValue_AssignIndexed(&a, &two, 1);
        RValue_AssignIndexed(&a, &three, ARRAY_ROW_SPAN);  // row 1, column 0
        return a;
    };
    const struct {
        const char* name;
        // The values are made by functions because the loop empties the tables before each case. A
        // nested map or list built together with this table would already be gone when its case
        // runs.
        std::function<RValue()> value;
        // The expected text is only the value; the loop wraps it in { "a": ... }. For the int64
        // case, 0x100000005 is 4294967296 + 5, so an encoder that kept only 32 bits would print 5.
        const char* expected;
    } cases[] = {
        {"a real prints with six decimals", [] { return Real(1); }, "1.000000"},
        {"a negative fraction", [] { return Real(-2.25); }, "-2.250000"},
        {"a string with escapes", [] { return Str("q\"\\/\n\t\x01"); }, "\"q\\\"\\\\\\/\\n\\t\\u0001\""},
        {"a string without text is empty", [] { RValue v; RValue_SetUndefined(&v); RValue_InitString(&v, nullptr); v.flags = 0; return v; }, "\"\""},
        {"true", [] { RValue v; RValue_SetBool(&v, true); return v; }, "true"},
        {"false", [] { RValue v; RValue_SetBool(&v, false); return v; }, "false"},
        {"an int32", [] { RValue v; RValue_SetInt32(&v, -7); return v; }, "-7"},
        {"an int64 keeps all 64 bits", [] { RValue v; RValue_SetInt64(&v, 0x100000005LL); return v; }, "4294967301"},
        {"undefined is null", [] { RValue v; RValue_SetUndefined(&v); return v; }, "null"},
        {"a two-row array is one flat array", twoRowArray, "[ 1.000000, 2.000000, 3.000000 ]"},
        {"a nested map", [] { return Marked(CreateDsMap(1, "b", 0.0, "x"), DS_NESTED_MAP); }, "{ \"b\": \"x\" }"},
        {"an empty nested map", [] { return Marked(CreateDsMap(0), DS_NESTED_MAP); }, "{ }"},
        {"a nested list of a map, a real and undefined",
         [] {
             RValue u;
             RValue_SetUndefined(&u);
             int32_t list = NewList({Marked(CreateDsMap(1, "c", 2.0, nullptr), DS_NESTED_MAP), Real(0.5), u});
             return Marked(list, DS_NESTED_LIST);
         },
         "[ { \"c\": 2.000000 }, 0.500000, null ]"},
        {"a list in a list", [] { return Marked(NewList({Marked(NewList({}), DS_NESTED_LIST)}), DS_NESTED_LIST); }, "[ [ ] ]"},
        {"a missing nested map is null", [] { return Marked(999, DS_NESTED_MAP); }, "null"},
        {"a missing nested list is null", [] { return Marked(999, DS_NESTED_LIST); }, "null"},
        {"not a number is read back by the parser", [] { return Real(std::nan("")); }, "NaN"},
        {"infinity is read back by the parser", [] { return Real(-INFINITY); }, "-Infinity"},
    };
    for (const auto& c : cases) {
        DS_DestroyAll();
        int32_t map = CreateDsMap(0);
        Put(map, "a", c.value());
        EXPECT_EQ(Encoded(map), std::string("{ \"a\": ") + c.expected + " }") << c.name;
        // The builtin has to give the same text as the direct call. Encoding the same map
        // repeatedly also shows that printing does not change it.
        EXPECT_EQ(TextOf(Call("json_encode", {Real(map)})), Encoded(map)) << c.name;
    }
}

TEST_F(Json, KeysThatAreNotTextArePrintedAsText) {
    int32_t map = CreateDsMap(0);
    // Put makes only text keys, so the real key is added directly. As a key, 3 prints as "3",
    // without the six decimals a real gets as a value. Only the text value needs releasing.
    RValue key = Real(3), value = Str("three");
    {
        DsMutexHold hold;
        GetDsMap(map)->Add(&key, &value);
    }
    RValue_Free(&value);
    EXPECT_EQ(Encoded(map), "{ \"3\": \"three\" }");
}

TEST_F(Json, MissingMapsEncodeAsNothing) {
    int32_t gone = CreateDsMap(0);
    int32_t kept = CreateDsMap(0);
    DsMap_Destroy(gone);
    // The four indexes are a negative one, a destroyed map, the one just past the newest map and
    // one far outside. The builtin answers with an empty string, while JSON_EncodeMap leaves the
    // pointer null.
    for (int32_t index : {-1, gone, kept + 1, 999}) {
        EXPECT_EQ(TextOf(Call("json_encode", {Real(index)})), "") << index;
        char* text = nullptr;
        JSON_EncodeMap(index, &text);
        EXPECT_EQ(text, nullptr) << index;
    }
    EXPECT_EQ(Encoded(kept), "{ }");
}

TEST_F(Json, StructuresThatHoldThemselvesPrintNullThere) {
    int32_t map = CreateDsMap(0);
    // The map's only member refers to the map itself. The encoder must notice that it is already
    // printing that map, or it would go round until the depth limit and print a long chain instead
    // of one null.
    Put(map, "self", Marked(map, DS_NESTED_MAP));
    EXPECT_EQ(Encoded(map), "{ \"self\": null }");
    int32_t list = NewList({Real(1)});
    RValue inner = Marked(list, DS_NESTED_LIST);
    GetDsList(list)->Add(&inner);
    // JSON_EncodeMap takes only maps, so the list that contains itself is reached through a holder
    // map.
    int32_t holder = CreateDsMap(0);
    Put(holder, "l", Marked(list, DS_NESTED_LIST));
    EXPECT_EQ(Encoded(holder), "{ \"l\": [ 1.000000, null ] }");
    // Undo the cycles before the tables are emptied.
    RValue self = Str("self");
    {
        DsMutexHold hold;
        GetDsMap(map)->Delete(&self);
    }
    // Destroying a structure also destroys what is marked inside it, so one that still held itself
    // would be reached again during its own destruction. In the list, item 0 is the real 1 and
    // item 1 is the reference to itself.
    RValue_Free(&self);
    GetDsList(list)->Delete(1);
}

// ---------------------------------------------------------------- decoding

TEST_F(Json, DecodesObjectsArraysAndScalars) {
    const struct {
        const char* name;
        const char* text;
        const char* reencoded;
    } cases[] = {
        {"an object", "{\"a\": 1}", "{ \"a\": 1.000000 }"},
        {"integers and doubles become reals", "{\"a\":[1, 2.5, -3e2]}", "{ \"a\": [ 1.000000, 2.500000, -300.000000 ] }"},
        {"booleans become 1 and 0", "{\"t\": [true, false]}", "{ \"t\": [ 1.000000, 0.000000 ] }"},
        {"a null member is left out", "{\"n\": null}", "{ }"},
        {"a null element is undefined", "{\"l\": [null, \"x\"]}", "{ \"l\": [ null, \"x\" ] }"},
        {"nested objects become nested maps", "{\"o\": {\"p\": {\"q\": \"deep\"}}}",
         "{ \"o\": { \"p\": { \"q\": \"deep\" } } }"},
        {"arrays of objects and arrays", "{\"l\": [{\"m\": []}, [[]]]}", "{ \"l\": [ { \"m\": [ ] }, [ [ ] ] ] }"},
        {"escapes are decoded", "{\"s\": \"a\\\"b\\\\c\\/\\u00e9\\n\"}", "{ \"s\": \"a\\\"b\\\\c\\/\xc3\xa9\\n\" }"},
        {"blanks around the object", " \n{\"a\":\"b\"}\t ", "{ \"a\": \"b\" }"},
    };
    for (const auto& c : cases) {
        DS_DestroyAll();
        // The -1 asks for a new map, whose index is returned. Index 0 is valid, so success is
        // tested as >= 0 and not as nonzero.
        int32_t map = JSON_DecodeToMap(c.text, -1);
        ASSERT_GE(map, 0) << c.name;
        EXPECT_EQ(Encoded(map), c.reencoded) << c.name;
    }
}

TEST_F(Json, NestedValuesAreMarkedStructures) {
    int32_t map = JSON_DecodeToMap("{\"o\": {\"k\": 1}, \"l\": [2, {\"m\": 3}]}", -1);
    ASSERT_GE(map, 0);
    RValue o = Find(map, "o");
    // The whole kind field is compared, marker bit included. A plain real with the right index
    // would not do, since the encoder would print it as a number and the outer map would not own
    // the structure.
    ASSERT_EQ(o.kind, VALUE_REAL | DS_NESTED_MAP);
    EXPECT_NE(GetDsMap(static_cast<int32_t>(o.real)), nullptr);
    RValue l = Find(map, "l");
    ASSERT_EQ(l.kind, VALUE_REAL | DS_NESTED_LIST);
    CDS_List* list = GetDsList(static_cast<int32_t>(l.real));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(list->GetItem(0)->kind, VALUE_REAL);
    EXPECT_EQ(list->GetItem(1)->kind, VALUE_REAL | DS_NESTED_MAP);
    // Destroying the outer map destroys what it holds.
    DsMap_Destroy(map);
    // The text made three maps and one list. The map holding "m" is reachable only through the
    // list, so a zero here means that destruction passes through lists as well as maps.
    EXPECT_EQ(DS_CountMaps(), 0);
    EXPECT_EQ(DS_CountLists(), 0);
}

TEST_F(Json, InvalidTextDecodesToNothing) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"blanks", "  \n"},
        {"a cut object", "{\"a\": "},
        {"a missing colon", "{\"a\" 1}"},
        {"a bare word in braces", "{ bad }"},
        {"a top-level array is not an object", "[1, 2]"},
        {"a top-level string is not an object", "\"x\""},
        {"null", "null"},
        {"an unterminated string", "{\"a\": \"b}"},
    };
    // The tables are not emptied between these cases, so the counts after the loop cover leftovers
    // from any of them. The array, string and null texts are valid JSON but are refused because
    // only an object can become a map.
    for (const auto& c : cases) {
        EXPECT_EQ(JSON_DecodeToMap(c.text, -1), -1) << c.name;
    }
    EXPECT_EQ(JSON_DecodeToMap(nullptr, -1), -1);
    EXPECT_EQ(DS_CountMaps(), 0) << "nothing half-built is left";
    EXPECT_EQ(DS_CountLists(), 0);
}

TEST_F(Json, DecodingIntoAnExistingMapAddsWithoutReplacing) {
    int32_t map = CreateDsMap(1, "a", 1.0, nullptr);
    // With an existing map as target the result is -1 even though members are added, so here -1
    // does not mean failure and the map itself has to be inspected.
    EXPECT_EQ(JSON_DecodeToMap("{\"a\": 2, \"b\": [3]}", map), -1);
    EXPECT_EQ(Find(map, "a").real, 1.0) << "an existing key keeps its value";
    EXPECT_EQ(Find(map, "b").kind, VALUE_REAL | DS_NESTED_LIST);
    EXPECT_EQ(DS_CountLists(), 1);
    // The nested structure of a member that was not added is not left behind.
    EXPECT_EQ(JSON_DecodeToMap("{\"b\": [4], \"c\": {}}", map), -1);
    // "b" already exists, so the list made for [4] is dropped and the count stays at one. "c" is
    // new, so its empty map joins the outer one and makes two.
    EXPECT_EQ(DS_CountLists(), 1);
    EXPECT_EQ(DS_CountMaps(), 2);
    EXPECT_EQ(JSON_DecodeToMap("{\"z\": 1}", 77), -1) << "a missing map is left alone";
}

TEST_F(Json, DecodeWrapsWhatIsNotAnObject) {
    const struct {
        const char* name;
        // These arguments can be built ahead of the loop because none refers to a map or list that
        // DS_DestroyAll would remove. Each is good for one call, since Call releases its string.
        RValue arg;
        // {oops} has no quotes and ends up as a text under "default". The cut object and say "hi"
        // contain quotes, cannot be read in either form, and give -1.
        const char* reencoded;  // null: nothing decoded
    } cases[] = {
        {"an object as it is", Str("{\"k\": \"v\"}"), "{ \"k\": \"v\" }"},
        {"a top-level array under default", Str(" [1, \"two\"] "), "{ \"default\": [ 1.000000, \"two\" ] }"},
        {"a bare word under default", Str("hello"), "{ \"default\": \"hello\" }"},
        {"an empty text under default", Str(""), "{ \"default\": \"\" }"},
        {"a byte-order mark is skipped", Str("\xEF\xBB\xBF{\"k\": 1}"), "{ \"k\": 1.000000 }"},
        {"a cut byte-order mark is text", Str("\xEF\xBB"), "{ \"default\": \"\xEF\xBB\" }"},
        {"braces that do not parse become text", Str("{oops}"), "{ \"default\": \"{oops}\" }"},
        {"a number has two decimals", Real(2.5), "{ \"default\": \"2.50\" }"},
        {"an int64 has two decimals", [] { RValue v; RValue_SetInt64(&v, -3); return v; }(), "{ \"default\": \"-3.00\" }"},
        {"undefined reads as 0 without an error", [] { RValue v; RValue_SetUndefined(&v); return v; }(), "{ \"default\": \"0.00\" }"},
        {"quotes inside a bare text cannot be read", Str("say \"hi\""), nullptr},
        {"a cut object cannot be read", Str("{\"a\": "), nullptr},
    };
    for (const auto& c : cases) {
        DS_DestroyAll();
        RValue result = Call("json_decode", {c.arg});
        ASSERT_EQ(RValue_Kind(&result), VALUE_REAL) << c.name;
        if (!c.reencoded) {
            EXPECT_EQ(result.real, -1) << c.name;
            EXPECT_EQ(DS_CountMaps(), 0) << c.name;
        } else {
            ASSERT_GE(result.real, 0) << c.name;
            EXPECT_EQ(Encoded(static_cast<int32_t>(result.real)), c.reencoded) << c.name;
        }
    }
}

// ---------------------------------------------------------------- round trip

TEST_F(Json, EncodedMapsDecodeToTheSameMaps) {
    // After the count come groups of key, number and text. A null text stores the number,
    // otherwise the text is stored and the number is ignored. The flag is the real 1 because a
    // boolean would come back as 1.000000 and the two texts would differ.
    int32_t map = CreateDsMap(4, "name", 0.0, "Ann \"the\" \\ / \xc3\xa9", "score", 12.5, nullptr, "lives", 3.0,
                              nullptr, "flag", 1.0, nullptr);
    int32_t inner = CreateDsMap(2, "x", -4.0, nullptr, "y", 0.125, nullptr);
    Put(map, "pos", Marked(inner, DS_NESTED_MAP));
    // Undefined is placed in the list and not in a map, because a null member is left out when
    // decoding and the copy would then have one member fewer.
    RValue u;
    RValue_SetUndefined(&u);
    int32_t list = NewList({Str("a"), Real(7), u, Marked(CreateDsMap(1, "k", 0.0, "v"), DS_NESTED_MAP),
                            Marked(NewList({Real(1), Real(2)}), DS_NESTED_LIST)});
    Put(map, "items", Marked(list, DS_NESTED_LIST));

    const std::string text = Encoded(map);
    int32_t copy = JSON_DecodeToMap(text.c_str(), -1);
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, map);
    // Equal text needs equal values, equal nesting and the same order of members. The reals used,
    // such as 0.125, lose nothing when printed with six decimals.
    EXPECT_EQ(Encoded(copy), text);
    // The string made by the inner call is passed straight to the outer one, which releases it.
    RValue decodedCall = Call("json_decode", {Call("json_encode", {Real(map)})});
    EXPECT_EQ(Encoded(static_cast<int32_t>(decodedCall.real)), text);
}

// ---------------------------------------------------------------- bounds

TEST_F(Json, NestingIsBoundedBothWays) {
    // As deep as the reader accepts: read.
    std::string deepest = "{\"a\":" + Nested(JSON_MAX_DEPTH - 1, "[", "1", "]") + "}";
    // The outer object counts as one level, so JSON_MAX_DEPTH - 1 brackets inside it reach the
    // limit exactly, and one bracket more is refused.
    int32_t map = JSON_DecodeToMap(deepest.c_str(), -1);
    ASSERT_GE(map, 0);
    EXPECT_EQ(Encoded(map), "{ \"a\": " + Nested(JSON_MAX_DEPTH - 1, "[ ", "1.000000", " ]") + " }")
        << "printing goes as deep as reading";
    // One level more, or very much more: refused, without running deep.
    std::string tooDeep = "{\"a\":" + Nested(JSON_MAX_DEPTH, "[", "1", "]") + "}";
    EXPECT_EQ(JSON_DecodeToMap(tooDeep.c_str(), -1), -1);
    // At 200000 levels, code that recursed once per level without a bound could exhaust the stack,
    // so these texts show that reading stops at the limit, for arrays and for objects.
    std::string huge = "{\"a\":" + Nested(200000, "[", "", "]") + "}";
    EXPECT_EQ(JSON_DecodeToMap(huge.c_str(), -1), -1);
    std::string hugeObjects = Nested(200000, "{\"a\":", "1", "}");
    EXPECT_EQ(JSON_DecodeToMap(hugeObjects.c_str(), -1), -1);
    EXPECT_EQ(Call("json_decode", {Str(Nested(200000, "[", "", "]").c_str())}).real, -1);
    // Only the map from the accepted text remains; the refused texts left nothing behind.
    EXPECT_EQ(DS_CountMaps(), 1);

    // A chain of maps deeper than that prints null where it is cut, and the
    // text reads back.
    int32_t top = CreateDsMap(0);
    // "at" follows the newest map, so each round hangs another one below the last. With the top
    // map the chain has JSON_MAX_DEPTH + 11 maps.
    int32_t at = top;
    for (int i = 0; i < JSON_MAX_DEPTH + 10; ++i) {
        int32_t next = CreateDsMap(0);
        Put(at, "n", Marked(next, DS_NESTED_MAP));
        at = next;
    }
    std::string text = Encoded(top);
    // With a limit of 3 the text would be { "n": { "n": { "n": null } } }: three maps are printed
    // and the fourth becomes null. The result is then exactly as deep as the reader accepts, which
    // is why it can be decoded again.
    EXPECT_EQ(text, Nested(JSON_MAX_DEPTH, "{ \"n\": ", "null", " }")) << "cut at the limit";
    EXPECT_GE(JSON_DecodeToMap(text.c_str(), -1), 0);
}

}  // namespace

// The map class: key hashes and buckets, iteration order, the operations on
// present and missing keys, copying, and both text forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "ds_test_support.h"
#include "foundation/memory_manager.h"

namespace {

// Exercises CDS_Map directly, without the index tables. A key's hash picks its bucket, and entries
// within one bucket stay in the order they were added, so the expected orders below follow from
// the hashes and not from the order of insertion. Keys walks a map through FindFirst and FindNext,
// and Name turns its keys into text that can be compared. Lookup needs matching bytes, neighbour
// searches accept near numbers, and Delete goes by the hash, which is why NaN and nearly equal
// keys behave differently from call to call.
class Map : public DsTest {};

// A readable name of a key: its text, or its number.
std::string Name(const RValue* key) {
    if ((key->kind & KIND_MASK) == VALUE_STRING) return key->str && key->str->text ? key->str->text : "";
    char buffer[32];
    // The two branches have the common type double, so an int32 key is converted before it reaches
    // %g.
    snprintf(buffer, sizeof buffer, "%g", (key->kind & KIND_MASK) == VALUE_INT32 ? key->i32 : key->real);
    return buffer;
}

// The keys in iteration order, walked with the finds as game code walks them.
std::vector<std::string> Keys(CDS_Map& map) {
    std::vector<std::string> keys;
    // Each step passes the key, not the entry, so the map has to find its place again. A key that
    // can't be matched, such as NaN, would end the walk early.
    for (DsMapEntry* e = map.FindFirst(); e; e = map.FindNext(&e->key)) keys.push_back(Name(&e->key));
    return keys;
}

TEST_F(Map, KeyHashesAndBuckets) {
    struct HashCase {
        const char* name;
        Value key;
        uint32_t hash;
    } cases[] = {
        {"digits_text", Value::String("123456789"), 0x340BC6D9u},
        {"empty_text", Value::String(""), 0xFFFFFFFFu},
        {"one", Value::Real(1.0), 0x3807EC16u},
        {"two", Value::Real(2.0), 0xEC016106u},
        {"undefined", Value::Undefined(), 0u},
        {"int32_hashes_as_its_double", Value::Int32(2), 0xEC016106u},
        {"bool_hashes_as_its_double", Value::Bool(true), 0x3807EC16u},
        {"marker_bits_ignored", Value::Real(1.0), 0x3807EC16u},
    };
    // The marker is set straight on the raw value, so the hash comes out like that of a plain 1.0
    // only if KeyHash masks the kind first.
    cases[7].key.raw()->kind |= DS_NESTED_LIST;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDS_Map::KeyHash(c.key.raw()), c.hash);
    }
    // The marker is off again before the array is destroyed, so the value ends as a plain real.
    cases[7].key.raw()->kind &= KIND_MASK;

    // Added newest bucket first, they come back in bucket order:
    // undefined 0, 2.0 in 6, 1.0 in 22, "123456789" in 217, "" in 255.
    CDS_Map map;
    // The value is the number of the case, so the order read back below names the cases directly.
    for (int i = 4; i >= 0; --i) map.Add(cases[i].key.raw(), Value::Real(i).raw());
    std::vector<double> order;
    for (DsMapEntry* e = map.FindFirst(); e; e = map.FindNext(&e->key)) order.push_back(e->value.real);
    // Order of insertion would give 4, 3, 2, 1, 0. The swapped last pair shows the buckets at
    // work: the low byte of 0x340BC6D9 is 0xD9, or 217, which comes before 255.
    EXPECT_EQ(order, (std::vector<double>{4, 3, 2, 0, 1}));
}

TEST_F(Map, IterationFollowsBucketsThenAge) {
    CDS_Map map;
    for (const char* k : {"c", "a", "b"}) map.Add(Value::String(k).raw(), Value::Real(0).raw());
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"b", "c", "a"}));
    // The number 2 shares bucket 6 with "b" and comes after it.
    map.Add(Value::Real(2).raw(), Value::Real(0).raw());
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"b", "2", "c", "a"}));
    EXPECT_EQ(Name(&map.FindLast()->key), "a");
    // A step back may cross into an earlier bucket: "c" is preceded by the last entry of bucket 6.
    EXPECT_EQ(Name(&map.FindPrevious(Value::String("c").raw())->key), "2");

    // With a single bucket the hash has no influence, so the order is purely that of insertion.
    CDS_Map one(1);
    for (const char* k : {"c", "a", "b"}) one.Add(Value::String(k).raw(), Value::Real(0).raw());
    EXPECT_EQ(Keys(one), (std::vector<std::string>{"c", "a", "b"}));
    one.Delete(Value::String("c").raw());
    // Adding a deleted key again makes a new entry at the end; its former place is not kept.
    one.Add(Value::String("c").raw(), Value::Real(0).raw());
    EXPECT_EQ(Keys(one), (std::vector<std::string>{"a", "b", "c"}));

    // Three buckets: mask 2, so only buckets 0 and 2 are ever used.
    CDS_Map three(3);
    EXPECT_EQ(three.BucketCount(), 3);
    for (const char* k : {"c", "a", "b"}) three.Add(Value::String(k).raw(), Value::Real(0).raw());
    // The unused bucket costs no entries: keys that share one are chained, and all three are held.
    EXPECT_EQ(three.Size(), 3);
    // A count of zero or below falls back to 256 buckets.
    EXPECT_EQ(CDS_Map(0).BucketCount(), 256);
    EXPECT_EQ(CDS_Map(-5).BucketCount(), 256);
}

TEST_F(Map, KeyEquality) {
    CDS_Map map;
    EXPECT_TRUE(map.Add(Value::Int32(5).raw(), Value::String("int").raw()));
    // The int32 5 is treated as the double 5.0, so the second Add meets an existing key, returns
    // false and leaves the value "int" in place.
    EXPECT_FALSE(map.Add(Value::Real(5.0).raw(), Value::String("real").raw()));  // one key
    EXPECT_STREQ(map.Find(Value::Real(5.0).raw())->value.str->text, "int");
    EXPECT_TRUE(map.Add(Value::Real(0.0).raw(), Value::Real(1).raw()));
    // The two zeros compare equal as numbers but differ in the sign bit.
    EXPECT_TRUE(map.Add(Value::Real(-0.0).raw(), Value::Real(2).raw()));  // other bytes, other key
    EXPECT_TRUE(map.Add(Value::Real(NAN).raw(), Value::Real(3).raw()));
    // The entry is in the map, but NaN equals nothing, itself included, so Find can't confirm the
    // match.
    EXPECT_EQ(map.Find(Value::Real(NAN).raw()), nullptr);
    // Within the precision but with other bytes: Find misses, the walks match.
    map.Add(Value::Real(1).raw(), Value::Real(0).raw());
    EXPECT_EQ(map.Find(Value::Real(1 + 1e-9).raw()), nullptr);
    // The key 1 has at least one neighbour in this map, but which side it is on depends on the
    // buckets. One result other than null is enough to show that a walk matched the near key.
    EXPECT_FALSE(map.FindNext(Value::Real(1 + 1e-9).raw()) == nullptr &&
                 map.FindPrevious(Value::Real(1 + 1e-9).raw()) == nullptr);
}

TEST_F(Map, AddSetReplaceAndDelete) {
    CDS_Map map;
    Value previous;
    map.Set(Value::Int32(5).raw(), Value::String("a").raw(), previous.raw());
    EXPECT_EQ(previous.text(), "a");  // a new key: previous is the new value
    map.Set(Value::Real(5.0).raw(), Value::String("b").raw(), previous.raw());
    // This time "a" is the value that was replaced, not an echo of the new one as above.
    EXPECT_EQ(previous.text(), "a");
    DsMapEntry* entry = map.Find(Value::Real(5).raw());
    EXPECT_EQ(entry->key.kind, VALUE_REAL);  // the key is replaced too
    EXPECT_STREQ(entry->value.str->text, "b");

    EXPECT_FALSE(map.Add(Value::Real(5).raw(), Value::String("c").raw()));
    EXPECT_STREQ(map.Find(Value::Real(5).raw())->value.str->text, "b");
    EXPECT_TRUE(map.Replace(Value::Real(5).raw(), Value::String("d").raw()));
    // The answer false means that the key was missing, yet the entry is added all the same, which
    // makes the size 2.
    EXPECT_FALSE(map.Replace(Value::Real(6).raw(), Value::String("e").raw()));
    EXPECT_EQ(map.Size(), 2);
    // Without a text the number becomes the value. An empty text still counts as a text, so "t"
    // below ignores its 3.
    EXPECT_TRUE(map.AddCString("k", nullptr, 3));
    EXPECT_EQ(map.Find(Value::String("k").raw())->value.real, 3.0);
    EXPECT_TRUE(map.AddCString("t", "", 3));
    EXPECT_EQ(map.Find(Value::String("t").raw())->value.kind, VALUE_STRING);

    map.Delete(Value::Real(7).raw());  // missing: nothing
    // The four are 5, 6, "k" and "t".
    EXPECT_EQ(map.Size(), 4);
    map.Delete(Value::Real(5).raw());
    EXPECT_FALSE(map.Exists(Value::Real(5).raw()));

    // Two entries of one hash: deleting removes the older, by hash alone.
    map.Add(Value::Real(NAN).raw(), Value::String("older").raw());
    // Add can't recognise the first NaN as the same key, so it accepts a second entry.
    map.Add(Value::Real(NAN).raw(), Value::String("newer").raw());
    EXPECT_EQ(map.Size(), 5);
    map.Delete(Value::Real(NAN).raw());
    EXPECT_EQ(map.Size(), 4);
    std::vector<std::string> texts;
    // Find can't reach a NaN entry, so the values are gathered by a visit. The lambda captures
    // nothing and can therefore serve as a plain function pointer; the vector travels through the
    // state argument.
    map.VisitValues(
        [](RValue* v, void* state) {
            if ((v->kind & KIND_MASK) == VALUE_STRING) static_cast<std::vector<std::string>*>(state)->push_back(v->str->text);
        },
        &texts);
    // The visit also yields the text keys and the other text values, so the two texts are counted
    // instead of comparing the whole list.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "newer"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "older"), 0);
}

TEST_F(Map, FindsAtTheEnds) {
    CDS_Map map;
    EXPECT_EQ(map.FindFirst(), nullptr);
    EXPECT_EQ(map.FindLast(), nullptr);
    map.Add(Value::String("b").raw(), Value::Real(0).raw());
    map.Add(Value::String("a").raw(), Value::Real(0).raw());
    // "b" comes before "a" in bucket order, so "a" is the last entry and "b" the first.
    EXPECT_EQ(map.FindNext(Value::String("a").raw()), nullptr);
    EXPECT_EQ(map.FindPrevious(Value::String("b").raw()), nullptr);
    // A key that isn't in the map has no neighbours: both directions answer null instead of
    // starting from an end.
    EXPECT_EQ(map.FindNext(Value::String("zz").raw()), nullptr);
    EXPECT_EQ(map.FindPrevious(Value::String("zz").raw()), nullptr);
}

TEST_F(Map, CopyIsShallowAndOntoItselfChangesNothing) {
    CDS_Map source, target(1);
    source.Add(Value::String("a").raw(), Value::String("x").raw());
    source.Add(Value::String("b").raw(), Value::Real(1).raw());
    // An entry of its own shows that Copy replaces the target's contents and doesn't merge into
    // them.
    target.Add(Value::String("old").raw(), Value::Real(0).raw());
    target.Copy(&source);
    EXPECT_EQ(Keys(target), (std::vector<std::string>{"b", "a"}));  // the source's order
    // Emptying the target before reading the source would lose everything here, because they are
    // the same map.
    source.Copy(&source);
    EXPECT_EQ(Keys(source), (std::vector<std::string>{"b", "a"}));
    EXPECT_STREQ(source.Find(Value::String("a").raw())->value.str->text, "x");
}

TEST_F(Map, HexTextReading) {
    CDS_Map map;
    map.Add(Value::String("stale").raw(), Value::Real(0).raw());
    EXPECT_FALSE(map.ReadText("0"));
    // A failed read still empties the map, so "stale" is gone although nothing was loaded.
    EXPECT_TRUE(map.Empty());
    EXPECT_FALSE(map.ReadText(""));
    EXPECT_FALSE(map.ReadText(nullptr));
    // The first four bytes are a little-endian version: 93 01 is 0x193, or 403, which is refused.
    EXPECT_FALSE(map.ReadText("93010000" "00000000"));
    // In order: one entry; a key of kind 1 (text) with length 1 and byte 61, "a"; a value of kind
    // 0 (real) whose eight bytes, lowest first, are the double 1.0.
    const std::string body = "01000000" "01000000" "01000000" "61" "00000000" "000000000000F03F";
    ASSERT_TRUE(map.ReadText(("91010000" + body).c_str()));  // 401 reads like 402
    EXPECT_EQ(map.Find(Value::String("a").raw())->value.real, 1.0);

    // Each text starts with the version 0x192, or 402, and then promises more than it holds: two
    // entries where one follows, 2147483647 entries where none does, a key without a value, and a
    // text of 255 bytes with one present.
    struct Bad {
        const char* name;
        std::string text;
    } bad[] = {
        {"count_beyond_entries", "92010000" "02000000" "05000000" "05000000"},
        {"huge_count", "92010000" "FFFFFF7F"},
        {"value_missing", "92010000" "01000000" "05000000"},
        {"string_past_end", "92010000" "01000000" "01000000" "FF000000" "61" "05000000"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        // Put in anew for each case, so an empty map afterwards is the work of that failed read.
        map.Add(Value::String("stale").raw(), Value::Real(0).raw());
        EXPECT_FALSE(map.ReadText(c.text.c_str()));
        EXPECT_TRUE(map.Empty());
    }
}

TEST_F(Map, OlderTextForm) {
    // An entry is kind:key:value and commas separate entries. In these cases 0 is number to
    // number, 1 text to number and 3 text to text. Numbers are the hex digits of a double with the
    // highest byte first, so 3FF0 is filled up to 3FF0000000000000, which is 1; texts are hex
    // bytes, so 41 is "A".
    struct OlderCase {
        const char* name;
        const char* text;
        std::vector<std::string> keys;
    } cases[] = {
        {"number_to_number", "0:3FF0000000000000:4000000000000000", {"1"}},
        {"strings", "3:41:42", {"A"}},
        {"two_entries", "1:61:3FF0000000000000,1:62:4000000000000000", {"b", "a"}},
        {"closing_separator_then_end", "3:41:42,", {"A"}},
        {"short_number_fills_the_high_bytes", "0:3FF0:40", {"1"}},
    };
    for (const OlderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDS_Map map;
        ASSERT_TRUE(map.ReadText(c.text));
        EXPECT_EQ(Keys(map), c.keys);
    }
    CDS_Map map;
    ASSERT_TRUE(map.ReadText("3:41:42"));
    EXPECT_STREQ(map.Find(Value::String("A").raw())->value.str->text, "B");
    ASSERT_TRUE(map.ReadText("1:61:3FF0000000000000,1:62:4000000000000000"));
    EXPECT_EQ(map.Find(Value::String("b").raw())->value.real, 2.0);

    // The same key twice gives two entries; the older one is found and deleted first.
    ASSERT_TRUE(map.ReadText("3:41:31,3:41:32"));
    // Reading adds entries without looking for an existing key, unlike Add. The values 31 and 32
    // are the texts "1" and "2".
    EXPECT_EQ(map.Size(), 2);
    EXPECT_STREQ(map.Find(Value::String("A").raw())->value.str->text, "1");
    map.Delete(Value::String("A").raw());
    EXPECT_STREQ(map.Find(Value::String("A").raw())->value.str->text, "2");

    // These lack a key, lack a value, give 17 digits where a double has 16, or break off in a
    // second entry. The last shows that good entries read before the fault are dropped too.
    for (const char* bad : {"0:", "0:3FF0000000000000", "0:11111111111111111:00", "3:41:42,3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(map.ReadText(bad));
        EXPECT_TRUE(map.Empty());
    }
}

TEST_F(Map, VisitsKeyThenValueInIterationOrder) {
    CDS_Map map;
    map.Add(Value::String("a").raw(), Value::Real(1).raw());
    map.Add(Value::String("b").raw(), Value::Real(2).raw());
    std::vector<std::string> seen;
    map.VisitValues(
        [](RValue* v, void* state) { static_cast<std::vector<std::string>*>(state)->push_back(Name(v)); }, &seen);
    // "b" sits in bucket 6, ahead of "a", although it was added later.
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "2", "a", "1"}));
}

}  // namespace

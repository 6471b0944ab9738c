// Values and strings: kinds and names, release and copy, string records,
// owned pointers, text helpers and the grid store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "error_capture.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/text_form.h"
#include "script/value.h"

namespace {

// Reports captured by an earlier test are dropped before the next one starts, so the shared list
// carries nothing from test to test.
class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override { CapturedErrors().clear(); }
};

// RValue_ToString writes into a buffer it grows itself, starting here from null with capacity 0.
// The text is the span from start to position, and a start that is still null gives an empty
// string. The caller has to release the buffer with ZVFree.
std::string TextOf(const RValue* v) {
    int32_t capacity = 0;
    char* start = nullptr;
    char* position = nullptr;
    RValue_ToString(&position, &start, &capacity, v);
    std::string text = start ? std::string(start, static_cast<size_t>(position - start)) : std::string();
    ZVFree(start);
    return text;
}

// The name follows the kind number even when bits are set in the top byte: 0xAB000000 | 13 still
// reads as "bool". Kinds past the known ones give "unknown" instead of an error.
TEST_F(ValuesTest, KindNamesFollowTheLowBitsOfTheKindWord) {
    struct Row {
        const char* name;
        uint32_t kind;
        const char* expected;
    } rows[] = {
        {"number", 0, "number"},       {"string", 1, "string"},     {"array", 2, "array"},
        {"ptr", 3, "ptr"},             {"vec3", 4, "vec3"},         {"undefined", 5, "undefined"},
        {"null object", 6, "object"},  {"int32", 7, "int32"},       {"vec4", 8, "vec4"},
        {"vec44", 9, "vec44"},         {"int64", 10, "int64"},      {"accessor", 11, "accessor"},
        {"null", 12, "null"},          {"bool", 13, "bool"},        {"iterator", 14, "iterator"},
        {"kind 15", 15, "unknown"},    {"unset", 0xffffff, "unknown"},
        {"high bits are ignored", 0xAB000000u | 13, "bool"},
        {"marker bit on a number", 0x80000000u, "number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RValue v{};
        v.kind = row.kind;  // payload zero: a null pointer for the reference kinds
        EXPECT_STREQ(RValue_KindName(&v), row.expected);
    }
}

TEST_F(ValuesTest, ObjectValuesNameTheirObjectKind) {
    // Objects belong to the collector: the values neither own nor release them.
    RValue object, method;
    // A nonzero value set beforehand lets the later check show that creating the object leaves
    // flags alone.
    object.flags = method.flags = 3;
    RValue_NewObject(&object);
    RValue_NewScriptRef(&method);
    ASSERT_NE(object.obj, nullptr);
    ASSERT_NE(method.obj, nullptr);
    EXPECT_EQ(object.kind, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(object.flags, 3u);  // flags are not touched
    EXPECT_STREQ(RValue_KindName(&object), "object");
    EXPECT_STREQ(RValue_KindName(&method), "method");
    // An object copy shares the pointer, and releasing that copy leaves the pointer in place. A
    // string value differs: RValue_Free sets its pointer to null.
    RValue copy;
    RValue_Copy(&copy, &method);
    EXPECT_EQ(copy.obj, method.obj);
    RValue_Free(&copy);
    EXPECT_EQ(copy.obj, method.obj);
}

TEST_F(ValuesTest, OnlyKindsOneToFourNeedReleasing) {
    for (uint32_t kind : {0u, 5u, 6u, 7u, 13u, 14u, 0xffffffu, 0x80000000u})
        EXPECT_FALSE(RValue_KindNeedsRelease(kind)) << kind;
    for (uint32_t kind : {1u, 2u, 3u, 4u}) EXPECT_TRUE(RValue_KindNeedsRelease(kind)) << kind;
}

TEST_F(ValuesTest, CopiedStringOutlivesItsSourceAndIsFreedOnce) {
    RValue a, b;
    RValue_InitString(&a, "hello");
    // RValue_Copy carries flags along, so they need a known value before the copy is made.
    a.flags = 0;
    // This plain pointer adds no reference, so the count of 2 below comes from a and b. Reading it
    // after a is released is valid because b still holds the record.
    RefString* record = a.str;
    RValue_Copy(&b, &a);
    EXPECT_EQ(b.str, record);
    EXPECT_EQ(record->refCount.load(), 2);

    RValue_Free(&a);
    EXPECT_EQ(a.str, nullptr);
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_STREQ(b.str->text, "hello");
    EXPECT_EQ(b.str->length, 5);
    RValue_Free(&b);  // the last reference: freed here (the sanitizer run checks it happens once)
}

TEST_F(ValuesTest, CreateStringReleasesOldContentAndClearsFlags) {
    RValue v;
    RValue_InitString(&v, "first");
    v.flags = 7;
    // The second reference keeps the first record alive after v lets go of it, so that its count
    // can still be read at the end.
    RValue keep;
    RValue_Copy(&keep, &v);
    // A null text still yields a string record, with null text and length 0, and it converts to an
    // empty string.
    ZVCreateString(&v, nullptr);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(v.flags, 0u);
    ASSERT_NE(v.str, nullptr);
    EXPECT_EQ(v.str->text, nullptr);
    EXPECT_EQ(v.str->length, 0);
    EXPECT_EQ(TextOf(&v), "");
    EXPECT_EQ(keep.str->refCount.load(), 1);  // the old record lost v's reference
    RValue_Free(&v);
    RValue_Free(&keep);
}

TEST_F(ValuesTest, SetRefStringSharesTheRecordEvenWhenTheValueHoldsIt) {
    RValue v;
    RValue_InitString(&v, "shared");
    RefString* record = v.str;
    // The count is 1 here, so releasing the old content before taking the new reference would free
    // the very record being stored.
    RValue_SetRefString(&v, record);  // same record: must not be freed on the way
    EXPECT_EQ(v.str, record);
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_STREQ(v.str->text, "shared");

    RValue other;
    // Setting a string releases what the value held, so a fresh value needs a defined kind first.
    RValue_SetUndefined(&other);
    RValue_SetRefString(&other, record);
    EXPECT_EQ(record->refCount.load(), 2);
    RValue_Free(&other);
    RValue_Free(&v);
}

// Counts destructor runs in an int that belongs to the test, which must outlive the object.
struct Tracked : COwnedObject {
    explicit Tracked(int* counter) : deletions(counter) {}
    ~Tracked() override { ++*deletions; }
    int* deletions;
};

TEST_F(ValuesTest, OwnedPointerIsDeletedOnceAndUnownedOneNever) {
    int deletions = 0;
    // This object lives on the stack, so a delete through the value would be invalid. It is
    // declared after the counter and therefore destroyed before it, adding its own count once the
    // checks are done.
    Tracked object(&deletions);
    RValue unowned;
    RValue_SetPtr(&unowned, &object, false);
    RValue_Free(&unowned);
    EXPECT_EQ(deletions, 0);

    RValue owned;
    RValue_SetPtr(&owned, new Tracked(&deletions), true);
    RValue copy;
    RValue_Copy(&copy, &owned);  // shares the pointer but not the ownership
    EXPECT_EQ(copy.ptr, owned.ptr);
    // Ownership is a flag on the value, not on the object. The copy drops it, which leaves one
    // value responsible for the delete.
    EXPECT_EQ(copy.flags & RVALUE_FLAG_OWNED, 0u);
    RValue_Free(&copy);
    EXPECT_EQ(deletions, 0);
    RValue_Free(&owned);
    EXPECT_EQ(deletions, 1);
    RValue_Free(&owned);  // released again: nothing left to delete
    EXPECT_EQ(deletions, 1);
}

TEST_F(ValuesTest, CopyCarriesKindFlagsAndPayloadByKind) {
    RValue source, copy;
    RValue_SetInt32(&source, -7);
    source.flags = 5;
    source.kind |= 0x40000000u;  // high bits travel with the kind word
    // The fill pattern makes a field that the copy forgets to write show up as a mismatch.
    memset(&copy, 0xCD, sizeof copy);
    RValue_Copy(&copy, &source);
    EXPECT_EQ(copy.kind, source.kind);
    EXPECT_EQ(copy.flags, 5u);
    EXPECT_EQ(copy.i32, -7);

    RValue_SetReal(&source, 2.5);
    RValue_Copy(&copy, &source);
    EXPECT_EQ(copy.real, 2.5);
}

TEST_F(ValuesTest, AssignIsSafeWhenTheSourceLivesInWhatIsReleased) {
    // v holds the only reference to an array whose element is the source.
    RValue v, text;
    RValue_SetUndefined(&v);
    RValue_InitString(&text, "inside");
    text.flags = 0;
    // Indexing into an undefined value turns it into an array. Its element 0 takes a second string
    // reference, and freeing text leaves that element as the sole holder.
    RValue_AssignIndexed(&v, &text, 0);
    RValue_Free(&text);
    RValue* element = Array_GetElement(&v, 0);
    ASSERT_NE(element, nullptr);
    // The new reference has to be taken before the old array goes: the string's count rises from 1
    // to 2, then falls back to 1 as the array releases its element.
    RValue_Assign(&v, element);  // releases the array that holds the source
    EXPECT_EQ(RValue_Kind(&v), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(v.str->text, "inside");
    EXPECT_EQ(v.str->refCount.load(), 1);

    RValue_Assign(&v, &v);  // self-assignment keeps the value
    EXPECT_STREQ(v.str->text, "inside");
    RValue_Free(&v);
}

// A null side of a concatenation counts as empty, but two nulls give null and not an empty string.
// The other results are separate allocations that need ZVFree.
TEST_F(ValuesTest, TextHelpers) {
    char* both = ZVStrConcat("ab", "cd");
    EXPECT_STREQ(both, "abcd");
    char* left = ZVStrConcat("ab", nullptr);
    EXPECT_STREQ(left, "ab");
    char* right = ZVStrConcat(nullptr, "cd");
    EXPECT_STREQ(right, "cd");
    EXPECT_EQ(ZVStrConcat(nullptr, nullptr), nullptr);
    char* dup = ZVStrDup("xyz");
    EXPECT_STREQ(dup, "xyz");
    EXPECT_EQ(ZVStrDup(nullptr), nullptr);
    for (char* p : {both, left, right, dup}) ZVFree(p);

    const char block[4] = {'a', 'b', 'c', 'd'};  // no NUL
    // The limit bounds the scan: without a NUL the result is the limit, 4, and with one at index 2
    // the scan stops there.
    EXPECT_EQ(ZVStrNLen(block, 4), 4u);
    EXPECT_EQ(ZVStrNLen("ab\0cd", 5), 2u);
    EXPECT_EQ(ZVStrNLen("", 3), 0u);
}

TEST_F(ValuesTest, GridCellOverwriteReleasesTheOldValueFirst) {
    RValue cells[6];
    // Storing into a cell releases its old value, so the cells must hold something valid
    // beforehand.
    for (RValue& c : cells) RValue_SetReal(&c, 0.0);
    ZVValueGrid grid = {cells, 3, 2};

    RValue text;
    RValue_InitString(&text, "cell");
    text.flags = 0;
    Grid_SetCell(&grid, 2, 1, &text);  // index 2 + 1 * 3
    EXPECT_EQ(cells[5].str, text.str);
    EXPECT_EQ(text.str->refCount.load(), 2);

    RValue number;
    RValue_SetReal(&number, 9.0);
    Grid_SetCell(&grid, 2, 1, &number);
    EXPECT_EQ(text.str->refCount.load(), 1);
    EXPECT_EQ(RValue_Kind(&cells[5]), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(cells[5].real, 9.0);

    // An array stored without an owner takes the stored value as its owner.
    RValue array;
    RValue_SetUndefined(&array);
    RValue_AssignIndexed(&array, &number, 0);
    // Clearing the owner sets up the case where Grid_SetCell has to supply one. The count of 2
    // afterwards stands for array and cell 0, which share one record.
    array.arr->owner.store(nullptr);
    Grid_SetCell(&grid, 0, 0, &array);
    EXPECT_EQ(array.arr->owner.load(), &array);
    EXPECT_EQ(array.arr->refCount.load(), 2);

    RValue_Free(&text);
    RValue_Free(&array);
    // Cell 0 still holds an array reference. The others hold numbers by now and need no release.
    RValue_Free(&cells[0]);
}

TEST_F(ValuesTest, ReleasingTheLastArrayReferenceFreesNestedRecords) {
    RValue inner, outer, text;
    RValue_SetUndefined(&inner);
    RValue_SetUndefined(&outer);
    RValue_InitString(&text, "nested");
    text.flags = 0;
    RValue_AssignIndexed(&inner, &text, 0);
    RValue_AssignIndexed(&outer, &inner, 1);
    RValue_AssignIndexed(&outer, &text, 2);
    RefString* record = text.str;
    // The three holders are text, inner[0] and outer[2]. The nested array is shared with outer,
    // since a copy of it would have made the count 4.
    EXPECT_EQ(record->refCount.load(), 3);
    RValue_Free(&inner);
    RValue_Free(&outer);  // frees the outer and inner records, releasing both string references
    EXPECT_EQ(record->refCount.load(), 1);
    RValue_Free(&text);
}

}  // namespace

// Arrays: copy-on-write through the owner value, flat and two-part indices,
// growth, the out-of-range report and record copies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "error_capture.h"
#include "script/array.h"
#include "script/value.h"

namespace {

// A value that releases itself.
struct Val {
    RValue v;
    // Starting as undefined gives the destructor a defined kind to release even when a test stores
    // nothing.
    Val() { RValue_SetUndefined(&v); }
    ~Val() { RValue_Free(&v); }
    // A copy would release the same record twice. A record's owner link is also compared with the
    // address of v, so a Val has to stay where it was made.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    // The address of a Val is the address of the RValue inside it, so &a can go straight to the
    // runtime functions and means the same as &a.v.
    RValue* operator&() { return &v; }
};

// Stores through RValue_AssignIndexed, so one call may turn a non-array into an array, copy a
// shared record or grow a row. The temporary holds a plain real and needs no release.
void Write(RValue* array, int32_t index, double d) {
    RValue n;
    RValue_SetReal(&n, d);
    RValue_AssignIndexed(array, &n, index);
}

// The number at index, or NaN when the read fails.
double Read(RValue* array, int32_t index) {
    Val out;
    if (!RValue_GetIndexed(&out, array, index)) return std::nan("");
    // The kind is not checked here, so callers must know that the element is a real.
    return out.v.real;
}

class ArraysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both stores are global and outlive a test; a report left by an earlier test would break
        // the checks that none was raised.
        CapturedErrors().clear();
        ArrayIndexError_Clear();
    }
};

TEST_F(ArraysTest, CopyOnWriteThroughTheOwnerValue) {
    // Each row starts from b = a, with one record shared by both and owned by a, and then runs
    // act. a0 and b0 are the values expected in element 0 afterwards. An a0 of -1 means that a
    // holds no array any more and is not read.
    struct Row {
        const char* name;
        void (*act)(Val& a, Val& b);
        double a0, b0;
        bool shared;        // a and b still hold the same record
        bool bOwnsRecord;   // b's record names b as owner
    } rows[] = {
        {"write through b gives b its own copy",
         [](Val&, Val& b) { Write(&b, 0, 2); }, 1, 2, false, true},
        {"write through the owner a is seen by b",
         [](Val& a, Val&) { Write(&a, 0, 2); }, 2, 2, true, false},
        {"after the owner is released b writes in place and becomes owner",
         [](Val& a, Val& b) {
             // Releasing the owner clears the record's owner link and leaves b as the only holder.
             // The write then needs no copy: the record pointer stays the same and b takes over
             // the ownership.
             RValue_Free(&a);
             // Marked undefined so that Val's destructor finds nothing left to release.
             RValue_SetUndefined(&a);
             EXPECT_EQ(b.v.arr->owner.load(), nullptr);
             EXPECT_EQ(b.v.arr->refCount.load(), 1);
             RefArray* before = b.v.arr;
             Write(&b, 0, 2);
             EXPECT_EQ(b.v.arr, before);
         },
         -1, 2, false, true},
        {"a second write through b stays in b's copy",
         [](Val& a, Val& b) {
             // The first write parts b from a. The second must find that b already owns its copy
             // and write in place, or a new record would be made for each write.
             Write(&b, 0, 2);
             RefArray* copy = b.v.arr;
             Write(&b, 1, 3);
             EXPECT_EQ(b.v.arr, copy);
             EXPECT_EQ(a.v.arr->refCount.load(), 1);
         },
         1, 2, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val a, b;
        Write(&a, 0, 1);
        ASSERT_EQ(a.v.arr->owner.load(), &a.v);
        RValue_AssignIndexed(&b, &a, ARRAY_NO_INDEX);  // b = a
        ASSERT_EQ(b.v.arr, a.v.arr);
        // Two holders but one owner: the count alone does not force a copy, since a may still
        // write in place.
        ASSERT_EQ(a.v.arr->refCount.load(), 2);

        row.act(a, b);
        if (row.a0 >= 0) {
            EXPECT_EQ(Read(&a, 0), row.a0);
        }
        EXPECT_EQ(Read(&b, 0), row.b0);
        EXPECT_EQ(a.v.arr == b.v.arr, row.shared);
        // Once the records have parted, a's must have lost the reference b held. In the row that
        // frees a there is no array left to count.
        if (!row.shared && RValue_Kind(&a.v) == VALUE_ARRAY) {
            EXPECT_EQ(a.v.arr->refCount.load(), 1);
        }
        EXPECT_EQ(b.v.arr->owner.load() == &b.v, row.bOwnsRecord);
    }
}

TEST_F(ArraysTest, WritesGrowRowsExactlyAndGapsReadAsZero) {
    // A flat index is row * 32000 + column. 64003 splits into row 2 and column 3, so the table
    // gets three rows and row 2 gets length 4, while the rows before it stay empty.
    struct Row {
        const char* name;
        int32_t index;
        std::vector<int32_t> rowLengths;
    } rows[] = {
        {"a[5]", 5, {6}},
        {"a[32000] leaves row 0 empty", 32000, {0, 1}},
        {"a[2, 3]", 2 * 32000 + 3, {0, 0, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val a;
        Write(&a, row.index, 7);
        ASSERT_EQ(RValue_Kind(&a.v), static_cast<uint32_t>(VALUE_ARRAY));
        ASSERT_EQ(a.v.arr->rowCount, static_cast<int32_t>(row.rowLengths.size()));
        for (size_t r = 0; r < row.rowLengths.size(); ++r) EXPECT_EQ(a.v.arr->rows[r].length, row.rowLengths[r]);
        EXPECT_EQ(Read(&a, row.index), 7.0);
        // Every element below the written column exists and is the number 0.
        int32_t base = row.index - row.index % 32000;
        // For 64003 the loop reads 64000 to 64002. For 32000 the base equals the index and there
        // is nothing below it to read.
        for (int32_t i = base; i < row.index; ++i) {
            Val e;
            ASSERT_TRUE(RValue_GetIndexed(&e, &a, i));
            EXPECT_EQ(e.v.kind, static_cast<uint32_t>(VALUE_REAL));
            EXPECT_EQ(e.v.real, 0.0);
        }
    }
}

TEST_F(ArraysTest, FailedReadsRaiseTheReportAndGiveZero) {
    Val a;
    Write(&a, 0, 10);
    Write(&a, 1, 11);
    Write(&a, 2, 12);
    Write(&a, 32000 + 1, 21);  // row 1 of length 2
    // Division truncates toward zero, so -1 is row 0, column -1, and -32001 is row -1, column -1.
    // INT32_MAX is 67108 * 32000 + 27647. A rowLength of -1 says that the row itself does not
    // exist; otherwise it is that row's length.
    struct Row {
        const char* name;
        int32_t index;
        int32_t row, column, rowCount, rowLength;
    } rows[] = {
        {"column past the row", 3, 0, 3, 2, 3},
        {"negative index in row 0", -1, 0, -1, 2, 3},
        {"negative row", -32001, -1, -1, 2, -1},
        {"row past the table", 5 * 32000, 5, 0, 2, -1},
        {"second row past its length", 32000 + 2, 1, 2, 2, 2},
        {"largest flat index", INT32_MAX, 67108, 27647, 2, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArrayIndexError_Clear();
        Val out;
        // The old string shows that a failed read replaces the result with the real 0 instead of
        // leaving it as it was.
        ZVCreateString(&out, "old");
        EXPECT_FALSE(RValue_GetIndexed(&out, &a, row.index));
        EXPECT_EQ(out.v.kind, static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(out.v.real, 0.0);
        EXPECT_TRUE(ArrayIndexError.raised);
        EXPECT_EQ(ArrayIndexError.row, row.row);
        EXPECT_EQ(ArrayIndexError.column, row.column);
        EXPECT_EQ(ArrayIndexError.rowCount, row.rowCount);
        EXPECT_EQ(ArrayIndexError.rowLength, row.rowLength);
    }
    // The report stays raised through later successful reads until cleared.
    EXPECT_EQ(Read(&a, 1), 11.0);
    EXPECT_TRUE(ArrayIndexError.raised);
    // A bad index is only recorded in ArrayIndexError; the read itself must not call ZVError.
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(ArraysTest, NegativeWritesStoreNothing) {
    // -5 truncates to row 0, so the table grows to one row before the column is refused, and the
    // report gives length 0. -32005 lies in row -1, so no row is made and the length is -1.
    // INT32_MIN is -(67108 * 32000 + 27648).
    struct Row {
        const char* name;
        int32_t index;
        int32_t row, column, rowCount, rowLength;
    } rows[] = {
        {"just below zero creates row 0 but stores nothing", -5, 0, -5, 1, 0},
        {"a negative row", -32005, -1, -5, 0, -1},
        {"the no-index marker as a flat index", INT32_MIN, -67108, -27648, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArrayIndexError_Clear();
        Val a;  // an empty array
        a.v.kind = VALUE_ARRAY;
        // The record is made by hand because Write would already add a row, and the expected
        // rowCount of 0 needs a table without rows.
        a.v.arr = RefArray_Create(&a.v);
        RValue n;
        RValue_SetReal(&n, 1);
        // Array_SetValue takes the no-index marker as a plain index, whereas RValue_AssignIndexed
        // would take it as an assignment of the whole value.
        EXPECT_FALSE(Array_SetValue(&a, &n, row.index));
        EXPECT_TRUE(ArrayIndexError.raised);
        EXPECT_EQ(ArrayIndexError.row, row.row);
        EXPECT_EQ(ArrayIndexError.column, row.column);
        EXPECT_EQ(ArrayIndexError.rowCount, row.rowCount);
        EXPECT_EQ(ArrayIndexError.rowLength, row.rowLength);
        for (int32_t r = 0; r < a.v.arr->rowCount; ++r) EXPECT_EQ(a.v.arr->rows[r].length, 0);
        // Access to an element for writing must refuse the same indices as storing does.
        EXPECT_EQ(Array_GetElementForWrite(&a, row.index), nullptr);
    }
}

TEST_F(ArraysTest, TwoPartIndicesNeverAliasAnotherRow) {
    Val a;
    Write(&a, 0, 1);
    Write(&a, 3, 1);  // row 0 of length 4
    // A column must lie in 0 to 31999, or it would run into a neighbouring row: row 0, column
    // 32000 has the flat index of row 1, column 0. The result must also fit 32 bits: 67108 * 32000
    // + 27647 is exactly INT32_MAX, and one column more is refused. The report keeps row and
    // column as given, with length 4 for the existing row 0 and -1 for rows that do not exist.
    struct Row {
        const char* name;
        int32_t row, column;
        bool valid;
        int32_t flat;
        int32_t rowLength;  // reported when refused
    } rows[] = {
        {"origin", 0, 0, true, 0, 0},
        {"row 2 column 3", 2, 3, true, 64003, 0},
        {"last column", 0, 31999, true, 31999, 0},
        {"largest that fits", 67108, 27647, true, INT32_MAX, 0},
        {"column 32000 would be row 1", 0, 32000, false, 0, 4},
        {"negative column", 1, -1, false, 0, -1},
        {"negative row", -1, 0, false, 0, -1},
        {"row overflows 32 bits", 67108, 27648, false, 0, -1},
        {"huge row", INT32_MAX, 0, false, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArrayIndexError_Clear();
        int32_t flat = -1;
        EXPECT_EQ(Array_Index2D(&a.v, row.row, row.column, &flat), row.valid);
        if (row.valid) {
            EXPECT_EQ(flat, row.flat);
            EXPECT_FALSE(ArrayIndexError.raised);
        } else {
            EXPECT_TRUE(ArrayIndexError.raised);
            EXPECT_EQ(ArrayIndexError.row, row.row);
            EXPECT_EQ(ArrayIndexError.column, row.column);
            EXPECT_EQ(ArrayIndexError.rowCount, 1);
            EXPECT_EQ(ArrayIndexError.rowLength, row.rowLength);
        }
    }
}

TEST_F(ArraysTest, ReadWithoutIndexSharesTheArray) {
    Val a, out;
    Write(&a, 0, 5);
    ASSERT_TRUE(RValue_GetIndexed(&out, &a, ARRAY_NO_INDEX));
    EXPECT_EQ(out.v.arr, a.v.arr);
    // Reading the whole value adds a reference and copies nothing. The owner is still a, so out is
    // only a sharer.
    EXPECT_EQ(a.v.arr->refCount.load(), 2);
    EXPECT_EQ(a.v.arr->owner.load(), &a.v);
}

TEST_F(ArraysTest, ReadClaimsAnOwnerlessRecordForTheSource) {
    Val a, out;
    Write(&a, 0, 5);
    // This is the state a record is in after its owner was released. The next read through a has
    // to claim it, so that a counts as owner again.
    a.v.arr->owner.store(nullptr);
    EXPECT_EQ(Read(&a, 0), 5.0);
    EXPECT_EQ(a.v.arr->owner.load(), &a.v);
}

TEST_F(ArraysTest, NestedArrayReadWithoutOwnerTakesTheElementAsOwner) {
    Val inner, outer, out;
    Write(&inner, 0, 1);
    // The element takes a second reference, while inner stays the owner until it is freed below.
    RValue_AssignIndexed(&outer, &inner, 0);
    RValue* element = Array_GetElement(&outer, 0);
    ASSERT_NE(element, nullptr);
    RValue_Free(&inner);
    RValue_SetUndefined(&inner);  // the inner record now has no owner
    EXPECT_EQ(element->arr->owner.load(), nullptr);
    ASSERT_TRUE(RValue_GetIndexed(&out, &outer, 0));
    // Both out and the element hold the record now, but the element it was read from becomes the
    // owner, not the reader.
    EXPECT_EQ(element->arr->owner.load(), element);
}

TEST_F(ArraysTest, ReadingAnElementOverItsOwnArrayLeavesALiveOwner) {
    // a = a[i]: the element read is freed with a's old record, so the owner
    // link of the inner record must not be left pointing at freed storage.
    struct Case {
        const char* name;
        int32_t read;      // the element read over a
        bool nestDeeper;   // a holds the elements one level down: a = a[0][read]
    } cases[] = {
        {"the element that owns the inner record", 0, false},
        {"a second holder of the inner record", 1, false},
        {"an element of a nested record freed with a", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Val a, b;
        {
            // The inner scope ends before the read under test, so pair has let go by then and a
            // alone keeps the whole structure alive.
            Val inner, pair;
            Write(&inner, 0, 1);
            RValue_AssignIndexed(&pair, &inner, 0);  // pair[0] owns nothing yet: inner does
            RValue_AssignIndexed(&pair, &inner, 1);
            RValue_Free(&inner);
            RValue_SetUndefined(&inner);
            RValue* first = Array_GetElement(&pair, 0);
            // Ownership is set by hand to get the state under test: the inner record points at a
            // cell that the later assignment frees.
            RefArray_ClaimOwner(first->arr, first);  // pair[0] is the owner
            if (c.nestDeeper) {
                RValue_AssignIndexed(&a, &pair, 0);
            } else {
                RValue_Assign(&a, &pair);
            }
        }
        // In the nested case the elements sit in the record held by a[0], which goes away together
        // with a's outer record.
        RValue* holder = c.nestDeeper ? Array_GetElement(&a, 0) : &a.v;
        RValue* element = Array_GetElement(holder, c.read);
        ASSERT_NE(element, nullptr);
        RefArray* innerRecord = element->arr;
        // The source lies inside the storage this assignment releases, so the inner record must be
        // held before a's old record goes. A count of 1 shows that both old elements gave up their
        // references, and the owner must now be a itself.
        RValue_Assign(&a.v, element);
        ASSERT_EQ(a.v.arr, innerRecord);
        EXPECT_EQ(innerRecord->refCount.load(), 1);
        EXPECT_EQ(innerRecord->owner.load(), &a.v);

        // a now owns it: b = a shares the record, a's writes are seen by b.
        RValue_Assign(&b, &a);
        Write(&a, 1, 9);
        EXPECT_EQ(b.v.arr, a.v.arr);
        EXPECT_EQ(Read(&b, 1), 9.0);
    }
}

TEST_F(ArraysTest, IndexingAValueThatIsNotAnArray) {
    Val number, out;
    RValue_SetReal(&number.v, 4.5);
    EXPECT_TRUE(RValue_GetIndexed(&out, &number, 3));
    ASSERT_EQ(CapturedErrors().size(), 1u);
    EXPECT_EQ(CapturedErrors()[0], "trying to index a variable which is not an array");
    EXPECT_EQ(out.v.real, 4.5);  // when the error is caught the read is a plain copy

    CapturedErrors().clear();
    // With no index nothing is being indexed, so a plain number is read without a report.
    EXPECT_TRUE(RValue_GetIndexed(&out, &number, ARRAY_NO_INDEX));
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(ArraysTest, ElementLookupReportsUnsetOnly) {
    Val unset;
    RValue_SetUnset(&unset.v);
    EXPECT_EQ(Array_GetElement(&unset, 0), nullptr);
    ASSERT_EQ(CapturedErrors().size(), 1u);
    EXPECT_EQ(CapturedErrors()[0], "ARRAY argument is unset");

    CapturedErrors().clear();
    Val a;
    Write(&a, 1, 3);
    // A missing element is answered with null alone; unlike RValue_GetIndexed, this look-up leaves
    // ArrayIndexError untouched.
    EXPECT_EQ(Array_GetElement(&a, 5), nullptr);
    EXPECT_EQ(Array_GetElement(&a, -1), nullptr);
    ASSERT_NE(Array_GetElement(&a, 1), nullptr);
    EXPECT_EQ(Array_GetElement(&a, 1)->real, 3.0);
    EXPECT_FALSE(ArrayIndexError.raised);
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(ArraysTest, ElementForWriteCopiesASharedRecordAndGrows) {
    Val a, b;
    Write(&a, 0, 1);
    RValue_AssignIndexed(&b, &a, ARRAY_NO_INDEX);
    // The caller writes through the returned pointer, so the shared record must be copied before
    // the slot is handed out, or a would see the 9. Index 32002 also grows b's copy to a second
    // row, while a keeps one.
    RValue* slot = Array_GetElementForWrite(&b, 32000 + 2);
    ASSERT_NE(slot, nullptr);
    RValue_SetReal(slot, 9);
    EXPECT_NE(b.v.arr, a.v.arr);
    EXPECT_EQ(a.v.arr->rowCount, 1);
    EXPECT_EQ(Read(&b, 32000 + 2), 9.0);
    EXPECT_EQ(Read(&b, 0), 1.0);

    Val number;
    RValue_SetReal(&number.v, 3);
    slot = Array_GetElementForWrite(&number, 1);  // not an array: becomes one it owns
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(RValue_Kind(&number.v), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(number.v.arr->owner.load(), &number.v);
    EXPECT_EQ(number.v.arr->rows[0].length, 2);
}

TEST_F(ArraysTest, RecordCopySharesElementsAndKeepsEmptyRowsEmpty) {
    Val a, text;
    ZVCreateString(&text, "s");
    RValue_AssignIndexed(&a, &text, 32000 * 2);  // rows 0 and 1 empty, row 2 holds the string
    RefArray* source = a.v.arr;
    RefArray_AddRef(source);  // a second holder, so the copy's release does not free it
    RValue holder;
    // The copy takes over the caller's reference: the source's count falls from 2 to 1. Only the
    // address of holder matters here, as the owner; its kind and arr are set further down so that
    // RValue_Free can release the copy.
    RefArray* copy = RefArray_Copy(source, &holder);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(source->refCount.load(), 1);
    EXPECT_EQ(copy->refCount.load(), 1);
    EXPECT_EQ(copy->owner.load(), &holder);
    ASSERT_EQ(copy->rowCount, 3);
    EXPECT_EQ(copy->rows[0].length, 0);
    EXPECT_EQ(copy->rows[0].elements, nullptr);
    EXPECT_EQ(copy->rows[2].elements[0].str, text.v.str);
    // The string is held by text, by a's element and by the copied element. Freeing the copy takes
    // one of the three away.
    EXPECT_EQ(text.v.str->refCount.load(), 3);
    EXPECT_EQ(RefArray_Copy(nullptr, &holder), nullptr);
    holder.kind = VALUE_ARRAY;
    holder.arr = copy;
    RValue_Free(&holder);
    EXPECT_EQ(text.v.str->refCount.load(), 2);
}

TEST_F(ArraysTest, StoringAnElementOfTheGrowingRowIntoItself) {
    Val a, text;
    ZVCreateString(&text, "moved");
    RValue_AssignIndexed(&a, &text, 0);
    RValue* first = Array_GetElement(&a, 0);
    ASSERT_TRUE(Array_SetValue(&a, first, 5000));  // the row block moves while the source is in it
    RValue* stored = Array_GetElement(&a, 5000);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->str->text, "moved");
    // Held by text, element 0 and element 5000, so the move of the row neither lost nor added a
    // reference.
    EXPECT_EQ(text.v.str->refCount.load(), 3);
}

TEST_F(ArraysTest, AssigningIntoANonArrayReplacesIt) {
    Val v;
    ZVCreateString(&v, "was a string");
    RefString* record = v.v.str;
    // The extra reference keeps the string alive after v lets go of it, so that its count can
    // still be read.
    RefString_AddRef(record);
    Write(&v, 1, 2);
    EXPECT_EQ(record->refCount.load(), 1);  // the string was released
    RefString_Release(record);
    EXPECT_EQ(RValue_Kind(&v.v), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(v.v.flags, 0u);
    EXPECT_EQ(Read(&v, 1), 2.0);
    EXPECT_EQ(Read(&v, 0), 0.0);
}

}  // namespace

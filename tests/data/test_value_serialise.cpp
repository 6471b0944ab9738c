// Script values through save buffers: every kind round-trips with its exact
// payload, arrays row by row, and damaged saves fail without crashing or
// allocating what a count merely claims.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/value.h"

namespace {

// Owns one value for the length of a scope. It starts undefined, so the destructor has something
// valid to look at even if nothing was stored, and it releases only the kinds that need it. Pass
// it by reference: a copied Slot would release the same value a second time.
struct Slot {
    RValue value;
    Slot() { RValue_SetUndefined(&value); }
    ~Slot() {
        if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
    }
};

// Writes the value into a grow buffer and reads it back from the start.
bool RoundTrip(const RValue& in, RValue* out) {
    // Starts at 16 bytes, so longer strings and arrays also make the buffer grow while they are
    // being written.
    IBuffer buffer(16, BUFFER_GROW, 1);
    if (!RValue_WriteToBuffer(&in, &buffer)) return false;
    // Writing leaves the cursor behind the last byte, so the reader would find nothing without
    // this rewind.
    buffer.Seek(BUFFER_SEEK_START, 0);
    return RValue_ReadFromBuffer(out, &buffer);
}

TEST(ValueSerialise, ScalarsKeepTheirKindAndExactPayload) {
    struct Row {
        const char* name;
        RValue value;
    };
    RValue real, negZero, nan, boolean, i32, i64, ptr, undefined, object;
    RValue_SetReal(&real, 0.1);
    RValue_SetReal(&negZero, -0.0);
    // A NaN with extra payload bits, copied in as raw bytes so that no floating-point operation
    // can change them on the way.
    const uint64_t nanBits = 0x7ff8dead00000001ull;
    negZero.kind = VALUE_REAL;
    RValue_SetReal(&nan, 0);
    memcpy(&nan.real, &nanBits, 8);
    RValue_SetBool(&boolean, true);
    RValue_SetInt32(&i32, -7);
    RValue_SetInt64(&i64, 0x123456789abcdefll);
    RValue_SetPtr(&ptr, reinterpret_cast<void*>(0x1234));
    RValue_SetUndefined(&undefined);
    // The object is filled in by hand with a payload that is not zero. Reading back 0 then shows
    // that the payload was dropped and not carried along.
    object.i64 = 0x5555;
    object.flags = 0;
    object.kind = VALUE_OBJECT;
    const Row rows[] = {{"real", real},   {"negative zero", negZero}, {"nan bits", nan},  {"bool", boolean},
                        {"int32", i32},   {"int64", i64},             {"pointer", ptr},   {"undefined", undefined},
                        {"object (kind only)", object}};
    for (const Row& r : rows) {
        Slot out;
        ASSERT_TRUE(RoundTrip(r.value, &out.value)) << r.name;
        EXPECT_EQ(out.value.kind, r.value.kind) << r.name;
        const bool kindOnly = RValue_Kind(&r.value) == VALUE_OBJECT || RValue_Kind(&r.value) == VALUE_UNDEFINED;
        if (kindOnly) {
            // These two kinds write no payload, and the reader must clear the field instead of
            // leaving old bytes in it.
            EXPECT_EQ(out.value.i64, 0) << r.name;
        } else if (RValue_Kind(&r.value) == VALUE_INT32) {
            // An int32 uses four of the eight payload bytes, so only those are compared.
            EXPECT_EQ(out.value.i32, r.value.i32) << r.name;
        } else {
            // Compares bytes because == gives the wrong answer at both ends: it calls -0.0 and 0.0
            // equal and a NaN different from itself.
            EXPECT_EQ(memcmp(&out.value.i64, &r.value.i64, 8), 0) << r.name;
        }
    }
}

TEST(ValueSerialise, StringsAndRaggedArrays) {
    Slot text;
    ZVCreateString(&text.value, "h\xc3\xa9llo");
    Slot back;
    ASSERT_TRUE(RoundTrip(text.value, &back.value));
    ASSERT_EQ(RValue_Kind(&back.value), VALUE_STRING);
    EXPECT_STREQ(back.value.str->text, "h\xc3\xa9llo");

    // [[1, "two"], [], [3, 4, 5]] with a nested array in the last row.
    Slot grid;
    RValue one, two, three;
    RValue_SetReal(&one, 1);
    RValue_InitString(&two, "two");
    RValue_SetReal(&three, 3);
    RValue_AssignIndexed(&grid.value, &one, 0);
    RValue_AssignIndexed(&grid.value, &two, 1);
    // An index is the row times ARRAY_ROW_SPAN plus the column. Going from row 0 straight to row 2
    // leaves row 1 with length 0, and the writer must keep that empty row. Row 2 ends up with 3, 3
    // and the inner array.
    RValue_AssignIndexed(&grid.value, &three, 2 * ARRAY_ROW_SPAN + 0);
    RValue_AssignIndexed(&grid.value, &three, 2 * ARRAY_ROW_SPAN + 1);
    Slot inner;
    RValue_AssignIndexed(&inner.value, &one, 0);
    RValue_AssignIndexed(&grid.value, &inner.value, 2 * ARRAY_ROW_SPAN + 2);
    // The grid has its own hold on the string by now, so the local one can go before the round
    // trip; "two" is still expected in the copy.
    RValue_Free(&two);
    Slot copy;
    ASSERT_TRUE(RoundTrip(grid.value, &copy.value));
    ASSERT_EQ(RValue_Kind(&copy.value), VALUE_ARRAY);
    // Borrowed from the copy, which keeps ownership and must outlive it.
    const RefArray* a = copy.value.arr;
    ASSERT_EQ(a->rowCount, 3);
    EXPECT_EQ(a->rows[0].length, 2);
    EXPECT_EQ(a->rows[1].length, 0);
    ASSERT_EQ(a->rows[2].length, 3);
    EXPECT_STREQ(a->rows[0].elements[1].str->text, "two");
    ASSERT_EQ(RValue_Kind(&a->rows[2].elements[2]), VALUE_ARRAY);
    EXPECT_EQ(a->rows[2].elements[2].arr->rows[0].elements[0].real, 1.0);

    // An array value without a record writes no rows and comes back as an
    // empty record.
    RValue bare;
    bare.arr = nullptr;
    bare.flags = 0;
    bare.kind = VALUE_ARRAY;
    Slot empty;
    ASSERT_TRUE(RoundTrip(bare, &empty.value));
    ASSERT_EQ(RValue_Kind(&empty.value), VALUE_ARRAY);
    ASSERT_NE(empty.value.arr, nullptr);
    EXPECT_EQ(empty.value.arr->rowCount, 0);
}

TEST(ValueSerialise, DamagedSavesFailCleanly) {
    // Writes raw s32 words into a buffer for the reader.
    // A save file holds exactly the bytes written, nothing after them.
    std::vector<uint8_t> bytes;
    // Turns a list of words into a fixed buffer. The caller deletes each buffer before asking for
    // the next one, because every call clears and refills the shared bytes.
    auto words = [&bytes](std::initializer_list<int32_t> list) {
        bytes.clear();
        for (int32_t w : list) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
            bytes.insert(bytes.end(), p, p + 4);
        }
        // The extra byte keeps the vector non-empty even for an empty list. It is left out of the
        // size passed below, so the reader still sees only the words.
        bytes.push_back(0);  // a buffer is never empty
        return new IBuffer(bytes.data(), static_cast<int32_t>(bytes.size() - 1), BUFFER_FIXED, 1, false);
    };
    struct Row {
        const char* name;
        std::initializer_list<int32_t> words;
    };
    // A row count or length is only a claim: 2000000000 rows with nothing behind them must fail
    // before memory is taken for them. The last row fails later, after its first element, int32 5,
    // has been read, so the partly built array has to be cleaned up.
    const Row rows[] = {
        {"nothing at all", {}},
        {"a number without its payload", {VALUE_REAL}},
        {"two billion rows claimed", {VALUE_ARRAY, 2000000000}},
        {"a negative row count", {VALUE_ARRAY, -1}},
        {"a row longer than the save", {VALUE_ARRAY, 1, 1000000}},
        {"an element cut short", {VALUE_ARRAY, 1, 2, VALUE_INT32, 5, VALUE_REAL}},
    };
    for (const Row& r : rows) {
        IBuffer* b = words(r.words);
        Slot out;
        EXPECT_FALSE(RValue_ReadFromBuffer(&out.value, b)) << r.name;
        // A failed read must leave the value undefined, otherwise Slot's destructor would release
        // an array that was only half built.
        EXPECT_EQ(RValue_Kind(&out.value), VALUE_UNDEFINED) << r.name;
        delete b;
    }
    // Arrays nested past any real game's depth.
    std::vector<int32_t> nested;
    // Each level is an array of one row with one element, and the innermost value is a complete
    // real whose payload is two zero words. The 303 words are well formed, so only the depth can
    // make the read fail.
    for (int i = 0; i < 100; ++i) nested.insert(nested.end(), {VALUE_ARRAY, 1, 1});
    nested.insert(nested.end(), {VALUE_REAL, 0, 0});
    IBuffer deep(nested.data(), static_cast<int32_t>(nested.size() * 4), BUFFER_FIXED, 1, false);
    Slot out;
    EXPECT_FALSE(RValue_ReadFromBuffer(&out.value, &deep));
}

TEST(ValueSerialise, GlobalsAndTheirMarksRoundTrip) {
    // The global count belongs to the whole program, so it is remembered here and put back at the
    // end for the tests that follow.
    const int32_t savedCount = Variable_GlobalCount;
    Variable_GlobalCount = 3;
    Global_Object = ZVObjectBase_Alloc(3, VALUE_UNSET, false);
    RValue seven, text;
    RValue_SetReal(&seven, 7);
    RValue_InitString(&text, "kept");
    // Slots 0 and 2 get values while slot 1 stays unset, because an unset global has to survive
    // the save as well.
    Variable_Global_SetBySlot(VARIABLE_ID_BASE + 0, ARRAY_NO_INDEX, &seven);
    Variable_Global_SetBySlot(VARIABLE_ID_BASE + 2, ARRAY_NO_INDEX, &text);
    RValue_Free(&text);
    Variable_Global_AllocMarks(2);
    Variable_GlobalMarks[1] = 1;

    IBuffer buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_Global_Save(&buffer));
    // Loading must stop exactly where saving stopped, or whatever follows the globals in the same
    // save would be read from the wrong place.
    const int32_t written = buffer.cursor;
    // The running game changes its globals, then loads the save.
    RValue zero;
    RValue_SetReal(&zero, 0);
    // Overwrites all three slots, including the unset one, and the marks are dropped next. What is
    // found after the load can then only have come from the buffer.
    for (int i = 0; i < 3; ++i) Variable_Global_SetBySlot(VARIABLE_ID_BASE + i, ARRAY_NO_INDEX, &zero);
    Variable_Global_AllocMarks(0);
    buffer.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(Variable_Global_Load(&buffer));
    EXPECT_EQ(buffer.cursor, written);
    ASSERT_NE(Global_Object->FindSlot(0), nullptr);
    EXPECT_EQ(Global_Object->FindSlot(0)->real, 7.0);
    const RValue* second = Global_Object->FindSlot(1);
    // Both forms count as unset: no slot at all, or a slot of kind VALUE_UNSET. The 0 written
    // before the load must be gone.
    EXPECT_TRUE(second == nullptr || RValue_Kind(second) == VALUE_UNSET);
    ASSERT_NE(Global_Object->FindSlot(2), nullptr);
    ASSERT_EQ(RValue_Kind(Global_Object->FindSlot(2)), VALUE_STRING);
    EXPECT_STREQ(Global_Object->FindSlot(2)->str->text, "kept");
    ASSERT_EQ(Variable_GlobalMarkCount, 2);
    EXPECT_FALSE(Variable_IsGlobalVar(VARIABLE_ID_BASE + 0));
    EXPECT_TRUE(Variable_IsGlobalVar(VARIABLE_ID_BASE + 1));

    // A mark count the save cannot hold is refused, not allocated.
    IBuffer damaged(16, BUFFER_GROW, 1);
    // Builds a section by hand: the count 3, three zero values, then a mark count of 1 << 30 with
    // no marks behind it. Everything before the mark count is valid, so the refusal has to come
    // from there.
    RValue v;
    RValue_SetInt32(&v, 3);
    damaged.Write(BUFFER_S32, &v);
    for (int i = 0; i < 3; ++i) RValue_WriteToBuffer(&zero, &damaged);
    RValue_SetInt32(&v, 1 << 30);
    damaged.Write(BUFFER_S32, &v);
    damaged.Seek(BUFFER_SEEK_START, 0);
    EXPECT_FALSE(Variable_Global_Load(&damaged));

    Variable_Global_AllocMarks(0);
    ZVObjectBase_Free(Global_Object, false);
    Global_Object = nullptr;
    Variable_GlobalCount = savedCount;
}

// A globals section is read whole before any global changes: one cut short
// changes nothing, and one of another global count is refused when asked.
// Objects, which keep only their kind, are counted as they are written.
TEST(ValueSerialise, StagedGlobalsChangeNothingUntilCommitted) {
    const int32_t savedCount = Variable_GlobalCount;
    Variable_GlobalCount = 2;
    Global_Object = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
    RValue seven, object, zero;
    RValue_SetReal(&seven, 7);
    RValue_SetReal(&zero, 0);
    object.i64 = 0;
    object.flags = 0;
    object.kind = VALUE_OBJECT;
    Variable_Global_SetBySlot(VARIABLE_ID_BASE + 0, ARRAY_NO_INDEX, &seven);
    IBuffer buffer(16, BUFFER_GROW, 1);
    // Taking the count also resets it, so this call discards whatever earlier tests left behind.
    // The two calls after the object is written show the same thing: first 1, then 0.
    RValue_TakeUncarriedCount();
    ASSERT_TRUE(Variable_Global_Save(&buffer));
    EXPECT_EQ(RValue_TakeUncarriedCount(), 0);
    ASSERT_TRUE(RValue_WriteToBuffer(&object, &buffer));
    EXPECT_EQ(RValue_TakeUncarriedCount(), 1);
    EXPECT_EQ(RValue_TakeUncarriedCount(), 0);
    // The object written after the section took four bytes, its kind word alone, so subtracting 4
    // gives the section's own length.
    const int32_t written = buffer.cursor - 4;  // the globals section alone
    // Replaces the saved 7 with 0, so the checks below can tell the live value from the one in the
    // buffer.
    Variable_Global_SetBySlot(VARIABLE_ID_BASE + 0, ARRAY_NO_INDEX, &zero);

    // The cuts leave only the count, stop halfway through the first real (count 4 bytes, kind 4,
    // then 4 of its 8), or drop the last word. The last one matters most, since every earlier part
    // has been read by the time the loss shows.
    for (int32_t cut : {4, 12, written - 4}) {
        IBuffer shorter(buffer.data, cut, BUFFER_FIXED, 1, false);
        EXPECT_EQ(Variable_Global_Parse(&shorter, true), nullptr) << cut;
        EXPECT_FALSE(Variable_Global_Load(&shorter)) << cut;
        EXPECT_EQ(Global_Object->FindSlot(0)->real, 0.0) << cut;
    }
    IBuffer whole(buffer.data, written, BUFFER_FIXED, 1, false);
    GlobalSaveStage* stage = Variable_Global_Parse(&whole, true);
    ASSERT_NE(stage, nullptr);
    // Parsing has succeeded, yet the live global is still 0; the stage holds the 7 until
    // Variable_Global_Commit applies it.
    EXPECT_EQ(Global_Object->FindSlot(0)->real, 0.0);
    Variable_Global_Commit(stage);
    EXPECT_EQ(Global_Object->FindSlot(0)->real, 7.0);

    // Another global count: reported, then refused or read at the game's count.
    Variable_GlobalCount = 1;
    Error_Silent = true;
    Error_Occurred = false;
    // The successful parse moved the cursor to the end of the section, so it has to go back before
    // the same bytes can be parsed again.
    whole.Seek(BUFFER_SEEK_START, 0);
    EXPECT_EQ(Variable_Global_Parse(&whole, true), nullptr);
    EXPECT_TRUE(Error_Occurred);
    Error_Silent = false;
    Error_Occurred = false;

    // Drops the marks and the global object and restores the count, leaving the shared state ready
    // for the next test.
    Variable_Global_AllocMarks(0);
    ZVObjectBase_Free(Global_Object, false);
    Global_Object = nullptr;
    Variable_GlobalCount = savedCount;
}

}  // namespace


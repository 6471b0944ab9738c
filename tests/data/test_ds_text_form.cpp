// The hex text form of every structure: byte-exact writes, round trips, the
// older id, and refusal of texts of another kind or malformed ones.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_value.h"
#include "ds_test_support.h"
#include "foundation/memory_manager.h"

namespace {

// Runs WriteText and copies its result into a std::string. WriteText hands back the buffer through
// its out parameter and the caller owns it, so it goes back through MemoryManager::Free after the
// copy. A null buffer becomes an empty string.
template <typename T>
std::string TextOf(const T& structure) {
    char* text = nullptr;
    structure.WriteText(&text);
    std::string s = text ? text : "";
    MemoryManager::Free(text);
    return s;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A number record is a four-byte kind word followed by the eight bytes of the double, both low
// byte first. 1.0 is 0x3FF0000000000000, so its payload reads 000000000000F03F.
const std::string kNumberZero = "00000000" "0000000000000000";
const std::string kNumberOne = "00000000" "000000000000F03F";

class TextForm : public DsTest {};

// Each text opens with a four-byte id, low byte first: 66000000 is 102 for the stack, 2E010000 is
// 302 for the list, CA000000 is 202 for the queue. Sizes follow as words of the same form, then
// the records. These strings pin the format, so a changed layout has to show up here.
TEST_F(TextForm, EveryKindWritesItsLayoutByteForByte) {
    CDS_Stack stack;
    stack.Push(Value::Real(1.0).raw());
    EXPECT_EQ(TextOf(stack), "660000000100000000000000000000000000F03F");

    CDS_List empty;
    EXPECT_EQ(TextOf(empty), "2E01000000000000");

    // End, head and slot count, then every slot of the array.
    CDS_Queue queue;
    // One item still writes 16 slots: end 1, head 0, slot count 0x10, the item, then fifteen
    // unused slots that come out as the number zero.
    queue.Enqueue(Value::Real(1.0).raw());
    EXPECT_EQ(TextOf(queue), "CA000000" "01000000" "00000000" "10000000" + kNumberOne + Repeat(kNumberZero, 15));

    CDS_Map map;
    map.Add(Value::String("a").raw(), Value::Real(1.0).raw());
    EXPECT_EQ(TextOf(map), "92010000" "01000000" "01000000" "01000000" "61" + kNumberOne);

    // Priorities first, then values.
    CDS_Priority priority;
    // Add takes the value first and the priority second, while the text holds them the other way
    // round. Different kinds for the two, a string and a number, make a swapped order visible.
    priority.Add(Value::String("x").raw(), Value::Real(2.0).raw());
    EXPECT_EQ(TextOf(priority), "F6010000" "01000000" "00000000" "0000000000000040" "01000000" "01000000" "78");

    // Column by column: (0,0), (0,1), (1,0), (1,1).
    CDS_Grid grid(2, 2);
    // Each cell gets 10 * x + y, so its value tells its position: the third record, 0A000000, is
    // 10 and therefore cell (1,0). Equal values would hide a row-by-row write.
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) RValue_Assign(grid.Cell(x, y), Value::Int32(10 * x + y).raw());
    EXPECT_EQ(TextOf(grid), "5A020000" "02000000" "02000000"
                            "0700000000000000" "0700000001000000" "070000000A000000" "070000000B000000");
}

// One value and the hex expected for its record alone; the test puts the list header in front.
struct RecordCase {
    const char* name;
    Value value;
    std::string record;
};

TEST_F(TextForm, ValueRecordsOfEveryKind) {
    RValue ptr;
    RValue_SetPtr(&ptr, reinterpret_cast<void*>(0x10));
    // The marker shares the kind word with the kind itself, so the writer has to strip it. The
    // record must still start with 00000000, followed by the bytes of 3.0.
    Value marked = Value::Real(3.0);
    marked.raw()->kind |= DS_NESTED_MAP;  // markers are never written
    // The kind decides what follows it. A bool carries a double, an int32 four bytes (-2 is
    // FEFFFFFF), an int64 or pointer eight. A string has a byte length and its bytes with no
    // terminator, and undefined has nothing. An array has its row count, then for each row a
    // length and that many records, which nest in the same form.
    const RecordCase cases[] = {
        {"number", Value::Real(1.0), kNumberOne},
        {"bool", Value::Bool(true), "0D000000" "000000000000F03F"},
        {"string", Value::String("hi"), "01000000" "02000000" "6869"},
        {"empty_string", Value::String(""), "01000000" "00000000"},
        {"int32", Value::Int32(-2), "07000000" "FEFFFFFF"},
        {"int64", Value::Int64(0x0102030405060708), "0A000000" "0807060504030201"},
        {"undefined", Value::Undefined(), "05000000"},
        {"ptr", Value::Adopt(ptr), "03000000" "1000000000000000"},
        {"array", Value::Array({Value::Real(1.0), Value::String("a")}),
         "02000000" "01000000" "02000000" + kNumberOne + "01000000" "01000000" "61"},
        {"nested_marker_dropped", marked, "00000000" "0000000000000840"},
    };
    // A list holding just this value writes the id, the count 1 and the record, so anything wrong
    // after the sixteenth digit belongs to the record.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDS_List list;
        list.Add(c.value.raw());
        EXPECT_EQ(TextOf(list), "2E010000" "01000000" + c.record);
    }
}

TEST_F(TextForm, RoundTripsKeepEveryValue) {
    // The string with bytes above 0x7F checks that they survive the trip through hex digits, and
    // the nested array checks that records are read recursively.
    const Value values[] = {Value::Real(-2.5),         Value::Bool(true),   Value::String("text with \xC3\xA9"),
                            Value::String(""),         Value::Int32(-7),    Value::Int64(-1234567890123LL),
                            Value::Undefined(),
                            Value::Array({Value::Real(1), Value::Array({Value::String("deep")})})};
    CDS_List list;
    for (const Value& v : values) list.Add(v.raw());
    CDS_List back;
    ASSERT_TRUE(back.ReadText(TextOf(list).c_str(), false));
    ASSERT_EQ(back.Size(), list.Size());
    for (int i = 0; i < list.Size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.GetItem(i)->kind, list.GetItem(i)->kind);
        // Arrays are left out of DS_Compare here; their contents are covered by comparing the
        // written texts after the loop.
        if (list.GetItem(i)->kind != VALUE_ARRAY) {
            EXPECT_EQ(DS_Compare(back.GetItem(i), list.GetItem(i)), 0);
        }
    }
    // The array came back as a new array with the same contents.
    EXPECT_EQ(TextOf(back), TextOf(list));

    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority priority;
    CDS_Grid grid(3, 2);
    CDS_Map map;
    // Twenty items take the queue past the 16 slots that a single item gets. The priorities run
    // down from 100 while the values run up from 0, so insertion order and priority order are
    // opposite.
    for (int i = 0; i < 20; ++i) {
        stack.Push(Value::Real(i).raw());
        queue.Enqueue(Value::String(std::to_string(i).c_str()).raw());
        priority.Add(Value::Int32(i).raw(), Value::Real(100 - i).raw());
        map.Add(Value::Real(i).raw(), Value::String("v").raw());
    }
    for (int i = 0; i < 17; ++i) queue.Dequeue();
    // Sets x 0 to 2 in row 0 only, so the grid's text mixes strings with the cells of row 1, which
    // keep their initial values.
    grid.RegionOp(DS_OP_SET, 0, 0, 2, 0, Value::String("top").raw());

    CDS_Stack stack2;
    CDS_Queue queue2;
    CDS_Priority priority2;
    // Starts without cells, so the 3 by 2 size can only come from the text.
    CDS_Grid grid2(0, 0);
    CDS_Map map2;
    ASSERT_TRUE(stack2.ReadText(TextOf(stack).c_str(), false));
    ASSERT_TRUE(queue2.ReadText(TextOf(queue).c_str(), false));
    ASSERT_TRUE(priority2.ReadText(TextOf(priority).c_str(), false));
    ASSERT_TRUE(grid2.ReadText(TextOf(grid).c_str(), false));
    ASSERT_TRUE(map2.ReadText(TextOf(map).c_str()));
    // Comparing texts checks more than the items: for a queue it also covers the end, the head and
    // the unused slots, and for a grid its width and height.
    EXPECT_EQ(TextOf(stack2), TextOf(stack));
    EXPECT_EQ(TextOf(queue2), TextOf(queue));
    EXPECT_EQ(queue2.Size(), 3);
    EXPECT_EQ(TextOf(priority2), TextOf(priority));
    EXPECT_EQ(TextOf(grid2), TextOf(grid));
    EXPECT_EQ(TextOf(map2), TextOf(map));
}

TEST_F(TextForm, TheIdBelowIsReadInTheOlderFormAndTheIdAboveIsRefused) {
    // Stack 1.0 with the id one lower reads the same stack.
    CDS_Stack stack;
    ASSERT_TRUE(stack.ReadText("650000000100000000000000000000000000F03F", false));
    ASSERT_EQ(stack.Size(), 1);
    EXPECT_EQ(stack.Top()->real, 1.0);
    EXPECT_FALSE(stack.ReadText("670000000100000000000000000000000000F03F", false));
    EXPECT_EQ(stack.Size(), 1);  // refused texts change nothing

    // Older records: an int32 carries no payload there, so the bytes that the
    // current form would take as its value start the next record instead.
    const char* older = "2D010000" "02000000" "07000000" "01000000" "01000000" "61";
    CDS_List list;
    ASSERT_TRUE(list.ReadText(older, false));
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.GetItem(0)->kind, VALUE_INT32);
    EXPECT_EQ(list.GetItem(0)->i32, 0);
    ASSERT_EQ(list.GetItem(1)->kind, VALUE_STRING);
    EXPECT_STREQ(list.GetItem(1)->str->text, "a");

    // The current ids of the remaining readers that take the legacy flag. The stack's 102 is
    // covered above by texts with 101 and 103.
    struct IdCase {
        const char* name;
        int32_t id;
    } ids[] = {{"queue", 202}, {"list", 302}, {"priority", 502}, {"grid", 602}};
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.name);
        char below[64], above[64];
        auto hex = [](int32_t id, char* out) {
            // Writes the id's low byte, then its high byte, then two zero bytes: 201 becomes
            // C9000000. The three zero words after it are enough for the queue's end, head and
            // slot count. A list needs only its count, and the words left over do not get its text
            // refused.
            snprintf(out, 64, "%02X%02X0000" "00000000" "00000000" "00000000", id & 0xFF, (id >> 8) & 0xFF);
        };
        hex(c.id - 1, below);
        hex(c.id + 1, above);
        // Both flags start at the opposite of what is expected, so a case whose reader is not run
        // fails instead of passing unnoticed.
        bool readBelow = false, readAbove = true;
        if (c.id == 202) {
            CDS_Queue q;
            readBelow = q.ReadText(below, false);
            readAbove = q.ReadText(above, false);
        } else if (c.id == 302) {
            CDS_List l;
            readBelow = l.ReadText(below, false);
            readAbove = l.ReadText(above, false);
        } else if (c.id == 502) {
            CDS_Priority p;
            readBelow = p.ReadText(below, false);
            readAbove = p.ReadText(above, false);
        } else {
            CDS_Grid g(1, 1);
            readBelow = g.ReadText(below, false);
            readAbove = g.ReadText(above, false);
        }
        EXPECT_TRUE(readBelow);
        EXPECT_FALSE(readAbove);
    }
}

TEST_F(TextForm, LegacyRecordsCarryKindRealAndText) {
    // A number (real 1.0, empty text) and a string (real 0, text "hi").
    const char* text = "2E010000" "02000000"
                       "00000000" "000000000000F03F" "00000000"
                       "01000000" "0000000000000000" "02000000" "6869";
    CDS_List list;
    // The text carries the ordinary list id 302, so the legacy records are recognised by the flag
    // alone and not by the header.
    ASSERT_TRUE(list.ReadText(text, true));
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.GetItem(0)->kind, VALUE_REAL);
    EXPECT_EQ(list.GetItem(0)->real, 1.0);
    ASSERT_EQ(list.GetItem(1)->kind, VALUE_STRING);
    EXPECT_STREQ(list.GetItem(1)->str->text, "hi");
}

// An object has no payload in the text, only the kind word 06000000. The reader consumes that one
// word and stores undefined in its place, so the list keeps its item count although the value
// itself is lost.
TEST_F(TextForm, UnsupportedKindsWriteTheirKindOnlyAndReadBackUndefined) {
    RValue object;
    RValue_SetObject(&object, nullptr);
    CDS_List list;
    list.Add(&object);
    std::string text;
    // ConsoleOf runs the callback and returns what was printed meanwhile, so the text itself has
    // to leave the callback through the captured variable.
    std::string written = ConsoleOf([&] { text = TextOf(list); });
    EXPECT_EQ(written, "Attempting to WriteValue for unsupported type 6\n");
    EXPECT_EQ(text, "2E010000" "01000000" "06000000");
    CDS_List back;
    std::string read = ConsoleOf([&] { EXPECT_TRUE(back.ReadText(text.c_str(), false)); });
    EXPECT_EQ(read, "Attempting to ReadValue for unsupported type 6\n");
    ASSERT_EQ(back.Size(), 1);
    EXPECT_EQ(back.GetItem(0)->kind, VALUE_UNDEFINED);
}

struct MalformedCase {
    const char* name;
    std::string text;
};

// Every one of these is refused and leaves the structure as it was.
TEST_F(TextForm, MalformedTextsAreRefusedWithoutChange) {
    // Each text has a correct list id and breaks one rule after it. FFFFFF7F is 2147483647 and
    // FFFFFFFF is -1, so counts and lengths must be checked for sign and against what the text
    // still holds. The last row is well formed apart from its depth: 300 arrays of one row and one
    // element around an undefined value, so a depth limit has to refuse it.
    const MalformedCase lists[] = {
        {"count_beyond_records", "2E010000" "02000000" "05000000"},
        {"negative_count", "2E010000" "FFFFFFFF"},
        {"huge_count", "2E010000" "FFFFFF7F"},
        {"missing_count", "2E010000"},
        {"string_longer_than_text", "2E010000" "01000000" "01000000" "05000000" "6162"},
        {"negative_string_length", "2E010000" "01000000" "01000000" "FFFFFFFF"},
        {"truncated_double", "2E010000" "01000000" "00000000" "0000F03F"},
        {"marker_bits_in_kind", "2E010000" "01000000" "00000080" "000000000000F03F"},
        {"array_rows_beyond_text", "2E010000" "01000000" "02000000" "FFFFFF7F"},
        {"array_row_longer_than_text", "2E010000" "01000000" "02000000" "01000000" "09000000" "05000000"},
        {"hex_broken_midway", "2E010000" "0100000Z" "05000000"},
        {"odd_digit_cuts_record", "2E010000" "01000000" "0500000"},
        {"arrays_nested_too_deep",
         "2E010000" "01000000" + Repeat("02000000" "01000000" "01000000", 300) + "05000000"},
    };
    // The list already holds an item before the read, so a reader that clears or fills the
    // structure before it has checked the whole text fails here.
    for (const MalformedCase& c : lists) {
        SCOPED_TRACE(c.name);
        CDS_List list;
        list.Add(Value::String("kept").raw());
        EXPECT_FALSE(list.ReadText(c.text.c_str(), false));
        ASSERT_EQ(list.Size(), 1);
        EXPECT_STREQ(list.GetItem(0)->str->text, "kept");
    }

    // Legacy records always carry a text after the real; the same bytes are
    // a complete text in the current form.
    const MalformedCase legacy[] = {
        {"legacy_text_missing", "2E010000" "01000000" "00000000" "000000000000F03F"},
        {"legacy_text_negative", "2E010000" "01000000" "00000000" "000000000000F03F" "FFFFFFFF"},
    };
    for (const MalformedCase& c : legacy) {
        SCOPED_TRACE(c.name);
        CDS_List list;
        EXPECT_FALSE(list.ReadText(c.text.c_str(), true));
        // The same list must still accept the text in the current form. In the second case
        // FFFFFFFF lies after the one record that the count asks for, and bytes beyond the last
        // record do not cause a refusal.
        EXPECT_TRUE(list.ReadText(c.text.c_str(), false));
    }

    // The words after the id are end, head and slot count, and they must satisfy 0 <= head <= end
    // <= slots. The second row breaks this with end 2 in an array of one slot; the last one claims
    // three slots but holds one record.
    const MalformedCase queues[] = {
        {"head_after_end", "CA000000" "00000000" "01000000" "01000000" "05000000"},
        {"end_after_slots", "CA000000" "02000000" "00000000" "01000000" "05000000"},
        {"negative_head", "CA000000" "00000000" "FFFFFFFF" "01000000" "05000000"},
        {"slots_beyond_text", "CA000000" "00000000" "00000000" "03000000" "05000000"},
    };
    for (const MalformedCase& c : queues) {
        SCOPED_TRACE(c.name);
        CDS_Queue queue;
        queue.Enqueue(Value::Real(9).raw());
        EXPECT_FALSE(queue.ReadText(c.text.c_str(), false));
        ASSERT_EQ(queue.Size(), 1);
        EXPECT_EQ(queue.Head()->real, 9.0);
    }

    // The words after the id are width and height. In the second row both are 2147483647, and
    // their product wraps to exactly 1 in 32 bits, matching the single cell that the text holds.
    // The size therefore has to be checked without letting the multiplication wrap.
    const MalformedCase grids[] = {
        {"negative_width", "5A020000" "FFFFFFFF" "01000000"},
        {"size_overflows", "5A020000" "FFFFFF7F" "FFFFFF7F" "05000000"},
        {"cells_missing", "5A020000" "02000000" "02000000" "05000000" "05000000"},
    };
    for (const MalformedCase& c : grids) {
        SCOPED_TRACE(c.name);
        CDS_Grid grid(1, 1);
        EXPECT_FALSE(grid.ReadText(c.text.c_str(), false));
        EXPECT_EQ(grid.Width(), 1);
        EXPECT_EQ(grid.Height(), 1);
    }

    CDS_Priority priority;
    // The count of 1 asks for one priority and one value; the only record present is taken as the
    // priority.
    EXPECT_FALSE(priority.ReadText("F6010000" "01000000" "05000000", false));  // values missing
    CDS_Stack stack;
    EXPECT_FALSE(stack.ReadText("66000000" "01000000", false));
    EXPECT_FALSE(stack.ReadText("", false));
    EXPECT_FALSE(stack.ReadText("not hex at all", false));
}

// Cutting a valid text anywhere before its end leaves it refused.
TEST_F(TextForm, EveryTruncationOfAValidTextIsRefused) {
    CDS_List list;
    const Value values[] = {Value::Real(1.5), Value::String("abc"), Value::Int32(3), Value::Int64(4),
                            Value::Bool(false), Value::Undefined(),
                            Value::Array({Value::String("x"), Value::Real(2)})};
    for (const Value& v : values) list.Add(v.raw());
    const std::string full = TextOf(list);
    // Cuts after every digit, not just after whole bytes, so half a byte at the end is covered
    // too. Cut 0 is the empty text.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        CDS_List target;
        target.Add(Value::Real(42).raw());
        EXPECT_FALSE(target.ReadText(full.substr(0, cut).c_str(), false));
        ASSERT_EQ(target.Size(), 1);
        EXPECT_EQ(target.GetItem(0)->real, 42.0);
    }
    // The uncut text has to be accepted, otherwise the refusals above could come from a text that
    // was never valid.
    CDS_List whole;
    EXPECT_TRUE(whole.ReadText(full.c_str(), false));
    EXPECT_EQ(whole.Size(), 7);
}


// Every single-byte change of a valid text, and every count or length word
// replaced by a hostile one, reads cleanly or is refused: never a read past
// the text (the sanitizer builds watch), and what was read writes again.
// readBack reads a text into a new structure and returns its text written
// again, or "" when the read was refused.
void SweepMutations(const std::string& valid, const std::function<std::string(const char*)>& readBack) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < valid.size(); ++i) {
        // Z is not a hex digit and has to stop the read. The others change counts, lengths and
        // kinds; 7, 8 and F in the top digit of a word turn it into a huge or negative number.
        for (char c : {'0', '7', '8', 'F', 'Z'}) {
            std::string t = valid;
            t[i] = c;
            texts.push_back(t);
        }
    }
    // Moves by one byte, not one word, because a string of odd length shifts every word after it
    // off the four-byte grid. Writing the bound as i + 8 also avoids the unsigned wrap that
    // valid.size() - 8 would give for a short text.
    for (size_t i = 0; i + 8 <= valid.size(); i += 2) {
        // Read low byte first these are -1, 2147483647, -2147483648 and 256. The last is a
        // believable count that a short text still cannot fill.
        for (const char* word : {"FFFFFFFF", "FFFFFF7F", "00000080", "00010000"}) {
            std::string t = valid;
            t.replace(i, 8, word);
            texts.push_back(t);
        }
    }
    size_t read = 0;
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        // An accepted structure writes at least its id and sizes, so an empty result can only mean
        // that the text was refused.
        if (!readBack(t.c_str()).empty()) ++read;
    }
    EXPECT_GT(read, 0u);  // the sweep reaches past the header
}

// readBack for a structure type whose reader takes the legacy flag.
template <typename T>
std::function<std::string(const char*)> ReadBack(bool legacy) {
    return [legacy](const char* text) {
        T target;
        return target.ReadText(text, legacy) ? TextOf(target) : std::string();
    };
}

TEST_F(TextForm, MutatedTextsNeverReadPastTheirEnd) {
    const Value values[] = {Value::Real(2.5), Value::String("abc"), Value::Int32(-3), Value::Int64(1LL << 40),
                            Value::Bool(true), Value::Undefined(),
                            Value::Array({Value::String("x"), Value::Array({Value::Real(1)})})};
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_List list;
    CDS_Priority priority;
    CDS_Map map;
    for (const Value& v : values) {
        stack.Push(v.raw());
        queue.Enqueue(v.raw());
        list.Add(v.raw());
        priority.Add(v.raw(), Value::Real(1).raw());
        // Using each value as its own key puts every kind, arrays included, on the key side of the
        // map's text as well.
        map.Set(v.raw(), v.raw(), nullptr);
    }
    queue.Dequeue();
    CDS_Grid grid(2, 2);
    // Only two of the four cells are set, to the string and to the nested array; the others keep
    // their initial values, so the swept text mixes both.
    RValue_Assign(grid.Cell(1, 0), values[1].raw());
    RValue_Assign(grid.Cell(0, 1), values[6].raw());

    // Changed kind words print the unsupported-kind line; keep it off the log.
    ConsoleOf([&] {
        SweepMutations(TextOf(stack), ReadBack<CDS_Stack>(false));
        SweepMutations(TextOf(queue), ReadBack<CDS_Queue>(false));
        SweepMutations(TextOf(list), ReadBack<CDS_List>(false));
        SweepMutations(TextOf(priority), ReadBack<CDS_Priority>(false));
        SweepMutations(TextOf(grid), [](const char* text) {
            CDS_Grid target(1, 1);
            return target.ReadText(text, false) ? TextOf(target) : std::string();
        });
        SweepMutations(TextOf(map), [](const char* text) {
            CDS_Map target;
            return target.ReadText(text) ? TextOf(target) : std::string();
        });
        // The same bytes read as legacy records (kind, double and text each):
        // mostly refused, and never past the end.
        SweepMutations(TextOf(list), [](const char* text) {
            CDS_List target;
            target.ReadText(text, true);
            return std::string("-");
        });
    });

    // The older map form, cut and changed anywhere.
    const std::string older = "1:61:3FF0000000000000,3:6263:6465,0:40:3F";
    // The index runs up to and including the length, so the cuts range from the empty text to the
    // whole one. Here '\0' stands for cutting at i; the other characters replace the one at i. The
    // results are not checked, as a changed text may be either read or refused; what counts is
    // that each read ends normally.
    for (size_t i = 0; i <= older.size(); ++i) {
        for (char c : {'\0', ':', ',', '3', 'F'}) {
            std::string t = older;
            if (c == '\0') {
                t.resize(i);
            } else if (i < t.size()) {
                t[i] = c;
            }
            SCOPED_TRACE(t);
            CDS_Map m;
            m.ReadText(t.c_str());
        }
    }
}

}  // namespace

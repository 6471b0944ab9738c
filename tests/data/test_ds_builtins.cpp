// The data-structure builtins called by name through the builtin table:
// registration, index tests and messages, results, and release mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "ds_test_support.h"
#include "foundation/colour.h"
#include "script/function_table.h"
#include "script/runtime_error.h"

namespace {

// Runs the data structure builtins by name, with script values as arguments, and checks what each
// returns, what it reports and what it prints. Call hands back the result, while CallInto writes
// into a value prepared by the test, which shows whether a builtin touched its result at all.
// Errors stay recorded until ResetErrors, so a test that provokes one clears it before asserting
// that a later call is silent. An index returned by a create call is passed as the first argument
// of the calls that follow.
class Builtins : public DsTest {};

const char* const kMissing = "Data structure with index does not exist.";

// Pins the position of each family in the table as well as the names, so inserting, dropping or
// moving a builtin inside the ds_ run fails here.
TEST_F(Builtins, RegisteredInFamilyOrderWithTheirCounts) {
    Call("ds_exists", {Value::Real(0), Value::Real(1)});  // registers
    // Stays -1 when the name is not found; the ASSERT_GE after the search then stops the test
    // before the table is read from a negative position.
    int first = -1;
    for (int i = 0; i < Function_Count; ++i) {
        if (strcmp(Function_Table[i].name, "ds_set_precision") == 0) {
            first = i;
            break;
        }
    }
    ASSERT_GE(first, 0);
    std::vector<std::string> names;
    // Collects one unbroken run: it ends at the first name without the ds_ prefix or at the end of
    // the table, so a foreign entry in the middle would shorten the list.
    for (int i = first; i < Function_Count && strncmp(Function_Table[i].name, "ds_", 3) == 0; ++i)
        names.push_back(Function_Table[i].name);
    // The four secure map builtins sit between the maps and the priorities
    // once they are registered.
    size_t secure = 0;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    for (const std::string& n : names) secure += n.rfind("ds_map_secure_", 0) == 0 ? 1 : 0;
    // An ASSERT, because the fixed positions below index into names. The family starts 2, 13, 25,
    // 46, 70 and 86 leave 11, 12, 21, 24, 16 and 40 entries, and with the two leading entries that
    // makes 126.
    ASSERT_EQ(names.size(), 126u + secure);
    EXPECT_EQ(names[1], "ds_exists");
    EXPECT_EQ(names[2], "ds_stack_create");
    EXPECT_EQ(names[13], "ds_queue_create");
    EXPECT_EQ(names[25], "ds_list_create");
    EXPECT_EQ(names[46], "ds_map_create");
    EXPECT_EQ(names[69], "ds_map_read");
    // Entries after the maps shift by the secure builtins: position 70 without them, 74 when all
    // four are registered.
    EXPECT_EQ(names[70 + secure], "ds_priority_create");
    EXPECT_EQ(names[86 + secure], "ds_grid_create");
    EXPECT_EQ(names.back(), "ds_grid_sort");

    // The number is what the table entry records, with -1 for builtins such as ds_stack_push that
    // are called here with differing numbers of values. It does not limit Call: the Maps test
    // passes one or two arguments to ds_map_create, whose entry says 0.
    struct CountCase {
        const char* name;
        int count;
    } counts[] = {{"ds_stack_push", -1}, {"ds_queue_enqueue", -1}, {"ds_list_add", -1}, {"ds_list_create", 0},
                  {"ds_map_create", 0},  {"ds_grid_create", 2},    {"ds_map_read", 2},    {"ds_list_insert", 3},
                  {"ds_grid_set_grid_region", 8}, {"ds_grid_value_disk_y", 5}, {"ds_grid_get_disk_sum", 4}};
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.name);
        int32_t number = -1;
        // Must succeed before the next line, since number would otherwise still be -1 and index in
        // front of the table.
        ASSERT_TRUE(Code_Function_Find(c.name, &number));
        EXPECT_EQ(Function_Table[number].argumentCount, c.count);
    }
}

// Shows the two containers side by side, including where they differ: a push with no values is an
// error, an enqueue with no values is not.
TEST_F(Builtins, StackAndQueue) {
    Value s = Call("ds_stack_create", {});
    // Values are pushed from left to right, so the last argument, 3, ends on top and is popped
    // first.
    Call("ds_stack_push", {s, Value::Real(1), Value::Real(2), Value::Real(3)});
    EXPECT_EQ(Call("ds_stack_pop", {s}).real(), 3.0);
    EXPECT_EQ(Call("ds_stack_top", {s}).real(), 2.0);
    EXPECT_EQ(Call("ds_stack_size", {s}).real(), 2.0);
    Call("ds_stack_clear", {s});
    // Popping an empty stack gives undefined and no error; the index itself is still valid after
    // the clear.
    EXPECT_EQ(Call("ds_stack_pop", {s}).kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_stack_empty", {s}).real(), 1.0);
    EXPECT_FALSE(ErrorReported());
    Call("ds_stack_push", {s});  // the index alone is reported
    EXPECT_TRUE(LastErrorHas(kMissing));

    ResetErrors();
    Value q = Call("ds_queue_create", {});
    Call("ds_queue_enqueue", {q, Value::Real(1), Value::Real(2), Value::Real(3)});
    EXPECT_EQ(Call("ds_queue_dequeue", {q}).real(), 1.0);
    EXPECT_EQ(Call("ds_queue_head", {q}).real(), 2.0);
    EXPECT_EQ(Call("ds_queue_tail", {q}).real(), 3.0);
    Call("ds_queue_enqueue", {q});               // the index alone: silent
    Call("ds_queue_enqueue", {Value::Real(99)});  // even for a bad index
    EXPECT_FALSE(ErrorReported());
    // One of the three values was dequeued above, so the text carries two, and q2 must report a
    // size of 2 after reading it.
    Value text = Call("ds_queue_write", {q});
    Value q2 = Call("ds_queue_create", {});
    Call("ds_queue_read", {q2, text});
    EXPECT_EQ(Call("ds_queue_size", {q2}).real(), 2.0);
    // Here the destination exists and the source does not; a missing source is reported in the
    // same way as a missing first index.
    Call("ds_queue_copy", {q, Value::Real(42)});
    EXPECT_TRUE(LastErrorHas(kMissing));
}

// Records how each family treats a dead index. The behaviour is not uniform, so changing one
// builtin to match another changes what scripts see.
TEST_F(Builtins, InvalidIndicesReportAndLeaveTheResult) {
    Value prepared = Value::String("prepared");
    // The result starts as text so that an untouched result can be told from a zero: ds_stack_size
    // leaves it alone, while ds_list_size below overwrites it with 0 although both report the
    // error.
    CallInto(&prepared, "ds_stack_size", {Value::Real(5)});
    EXPECT_TRUE(LastErrorHas(kMissing));
    EXPECT_EQ(prepared.text(), "prepared");
    ResetErrors();
    CallInto(&prepared, "ds_list_size", {Value::Real(5)});
    EXPECT_TRUE(ErrorReported());
    EXPECT_EQ(prepared.real(), 0.0);

    // ds_list_destroy is silent for a free slot inside the table; the others are not.
    Value l = Call("ds_list_create", {});
    Call("ds_list_destroy", {l});
    ResetErrors();
    Call("ds_list_destroy", {l});
    EXPECT_FALSE(ErrorReported());
    // An index of -1 lies outside the table and is reported, unlike the slot freed above.
    Call("ds_list_destroy", {Value::Real(-1)});
    EXPECT_TRUE(ErrorReported());
    ResetErrors();
    Value s = Call("ds_stack_create", {});
    Call("ds_stack_destroy", {s});
    Call("ds_stack_destroy", {s});
    EXPECT_TRUE(LastErrorHas(kMissing));
    ResetErrors();
    Value m = Call("ds_map_create", {});
    Call("ds_map_destroy", {m});
    // A second ds_map_destroy is silent, yet ds_map_clear on the same dead index reports, so the
    // silence belongs to destroy and not to maps as a whole.
    Call("ds_map_destroy", {m});
    EXPECT_FALSE(ErrorReported());
    Call("ds_map_clear", {m});
    EXPECT_TRUE(LastErrorHas(kMissing));
}

// Follows one list through its edits, so each step depends on the contents left by the one before.
TEST_F(Builtins, Lists) {
    Value l = Call("ds_list_create", {});
    Call("ds_list_add", {l, Value::Real(10), Value::String("b"), Value::Real(30)});
    // The list holds positions 0 to 2. Reading position 3 yields undefined, and neither this nor
    // marking position 99 raises an error.
    EXPECT_EQ(Call("ds_list_find_value", {l, Value::Real(3)}).kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_list_find_index", {l, Value::String("b")}).real(), 1.0);
    EXPECT_EQ(Call("ds_list_mark_as_map", {l, Value::Real(99)}).real(), -1.0);
    EXPECT_FALSE(ErrorReported());

    Value m = Call("ds_map_create", {});
    // Stores the map's index as an ordinary number; only the mark call that follows turns the
    // element into a nested map.
    Call("ds_list_set", {l, Value::Real(0), m});
    Value marked = Call("ds_list_mark_as_map", {l, Value::Real(0)});
    // Compares the whole kind word with VALUE_REAL, so any extra bit left in the word would fail
    // the test.
    EXPECT_EQ(marked.kindWord(), static_cast<uint32_t>(VALUE_REAL));  // no marker shows
    Value found = Call("ds_list_find_value", {l, Value::Real(0)});
    EXPECT_EQ(found.kindWord(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(found.real(), m.real());

    // A negative position: a debug console line and no change.
    std::string line = ConsoleOf([&] { Call("ds_list_set", {l, Value::Real(-1), Value::Real(5)}); });
    EXPECT_EQ(line, "LIST " + std::to_string(static_cast<int>(l.real())) + " index is negative (-1)\n");
    EXPECT_EQ(Call("ds_list_size", {l}).real(), 3.0);

    // The pre form returns the value just stored and the post form the value it displaced, which
    // is why the second call still answers "pre".
    EXPECT_EQ(Call("ds_list_set_pre", {l, Value::Real(1), Value::String("pre")}).text(), "pre");
    EXPECT_EQ(Call("ds_list_set_post", {l, Value::Real(1), Value::String("post")}).text(), "pre");
    // The previous element comes back without its marker.
    Value previous = Call("ds_list_set_post", {l, Value::Real(0), Value::Real(1)});
    EXPECT_EQ(previous.kindWord(), static_cast<uint32_t>(VALUE_REAL));
    // A negative position is a fatal script error in ds_list_set_post, where ds_list_set only
    // prints a line. Silent mode lets the test go on and look at Error_Occurred; it is switched
    // off again straight afterwards.
    Error_Silent = true;
    Call("ds_list_set_post", {l, Value::Real(-1), Value::Real(1)});
    EXPECT_TRUE(Error_Occurred);
    Error_Silent = false;

    // Replacing the text at position 1 leaves only numbers, which sort consistently. The list goes
    // from 1, 20, 30 to -5, 1, 20, 30 after the insert, and the ascending sort keeps -5 in front.
    Call("ds_list_replace", {l, Value::Real(1), Value::Real(20)});
    Call("ds_list_insert", {l, Value::Real(0), Value::Real(-5)});
    Call("ds_list_sort", {l, Value::Bool(true)});
    EXPECT_EQ(Call("ds_list_find_value", {l, Value::Real(0)}).real(), -5.0);
    // Deleting the front closes the gap, so position 0 holds 1 before it is replaced by 8.
    Call("ds_list_delete", {l, Value::Real(0)});
    Call("ds_list_replace", {l, Value::Real(0), Value::Real(8)});
    EXPECT_EQ(Call("ds_list_find_value", {l, Value::Real(0)}).real(), 8.0);

    // A written list read into another compares equal, without its markers.
    Value l2 = Call("ds_list_create", {});
    Call("ds_list_read", {l2, Call("ds_list_write", {l})});
    EXPECT_EQ(Call("ds_list_size", {l2}).real(), Call("ds_list_size", {l}).real());
    Call("ds_list_copy", {l2, l});
    Call("ds_list_shuffle", {l2});
    EXPECT_EQ(Call("ds_list_empty", {l2}).real(), 0.0);
}

// Covers plain entries first, then nested maps and lists, then walking and serialising. The map m
// keeps its contents between these parts, and the last check relies on the nested map added
// midway.
TEST_F(Builtins, Maps) {
    Value m = Call("ds_map_create", {});
    EXPECT_EQ(Call("ds_map_find_value", {m, Value::String("missing")}).kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_add", {m, Value::String("k"), Value::Real(1)}).real(), 1.0);
    // Adding a key that exists returns 0 and keeps the old value, so the lookup still finds 1 and
    // not 2.
    EXPECT_EQ(Call("ds_map_add", {m, Value::String("k"), Value::Real(2)}).real(), 0.0);
    EXPECT_EQ(Call("ds_map_find_value", {m, Value::String("k")}).real(), 1.0);
    // Replacing an absent key inserts it and returns 0; the second call finds the key and returns
    // 1. The result tells whether the key existed, not whether the call worked.
    EXPECT_EQ(Call("ds_map_replace", {m, Value::String("new"), Value::Real(3)}).real(), 0.0);
    EXPECT_EQ(Call("ds_map_replace", {m, Value::String("new"), Value::Real(4)}).real(), 1.0);
    // With no earlier value to hand back, the post form returns the new one. The second call
    // stores 6 but answers with the displaced 5.
    EXPECT_EQ(Call("ds_map_set_post", {m, Value::String("absent"), Value::Real(5)}).real(), 5.0);
    EXPECT_EQ(Call("ds_map_set_post", {m, Value::String("absent"), Value::Real(6)}).real(), 5.0);
    // The pre form still returns its value argument when the map does not exist, in addition to
    // reporting the error.
    EXPECT_EQ(Call("ds_map_set_pre", {Value::Real(77), Value::String("x"), Value::Real(9)}).real(), 9.0);
    EXPECT_TRUE(LastErrorHas(kMissing));
    ResetErrors();
    Value prepared = Value::String("kept");
    CallInto(&prepared, "ds_map_set_post", {Value::Real(77), Value::String("x"), Value::Real(9)});
    EXPECT_EQ(prepared.text(), "kept");
    CallInto(&prepared, "ds_map_add", {Value::Real(77), Value::String("x"), Value::Real(9)});
    EXPECT_EQ(prepared.real(), 0.0);  // preset before the index test

    ResetErrors();
    Value other = Call("ds_map_create", {});
    Value list = Call("ds_list_create", {});
    // The fraction is dropped when the index is read: if other is 1, then 1.9 still names map 1.
    // The lookup below shows an unmarked number.
    EXPECT_EQ(Call("ds_map_add_map", {m, Value::String("n"), Value::Real(other.real() + 0.9)}).real(), 1.0);
    EXPECT_EQ(Call("ds_map_find_value", {m, Value::String("n")}).kindWord(), static_cast<uint32_t>(VALUE_REAL));
    // Text is refused as a map index even when it holds digits. The list call below refuses an
    // int32 too, although its number is that of a live list.
    Call("ds_map_add_map", {m, Value::String("s"), Value::String("1")});
    EXPECT_TRUE(LastErrorHas("Invalid map index for value"));
    ResetErrors();
    Call("ds_map_add_list", {m, Value::String("s"), Value::Int32(static_cast<int>(list.real()))});
    EXPECT_TRUE(LastErrorHas("Invalid list index for value"));
    ResetErrors();
    // The replace form takes the same text without complaint and stores it as a plain value. Its
    // result of 0 also proves that the two refused adds left no entry under "s".
    EXPECT_EQ(Call("ds_map_replace_map", {m, Value::String("s"), Value::String("1")}).real(), 0.0);
    EXPECT_FALSE(ErrorReported());
    EXPECT_EQ(Call("ds_map_find_value", {m, Value::String("s")}).text(), "1");
    // A map cannot be nested in itself; the call is refused with its own message.
    Call("ds_map_replace_map", {m, Value::String("t"), m});
    EXPECT_TRUE(LastErrorHas("Unable to use same map for replace"));
    ResetErrors();
    Call("ds_map_replace_list", {m, Value::String("t"), Value::Real(50)});
    EXPECT_TRUE(LastErrorHas("Invalid list index for value"));

    EXPECT_EQ(Call("ds_map_exists", {m, Value::String("k")}).real(), 1.0);
    Call("ds_map_delete", {m, Value::String("k")});
    EXPECT_EQ(Call("ds_map_exists", {m, Value::String("k")}).real(), 0.0);

    // Walks with the finds; write and read keep keys, values and order.
    Value copy = Call("ds_map_create", {});
    Call("ds_map_read", {copy, Call("ds_map_write", {m}), Value::Real(1)});
    std::vector<std::string> a, b;
    // The walk ends when a find returns undefined, and each step looks up the neighbour of the key
    // before it. The second walk runs backwards and inserts at the front, so both vectors end up
    // in forward order.
    for (Value k = Call("ds_map_find_first", {m}); k.kind() != VALUE_UNDEFINED; k = Call("ds_map_find_next", {m, k}))
        a.push_back(k.text());
    for (Value k = Call("ds_map_find_last", {copy}); k.kind() != VALUE_UNDEFINED;
         k = Call("ds_map_find_previous", {copy, k}))
        b.insert(b.begin(), k.text());
    EXPECT_EQ(a, b);
    EXPECT_EQ(Call("ds_map_size", {copy}).real(), Call("ds_map_size", {m}).real());
    // Destroying a map also destroys maps nested in it, but the copy holds only a number under
    // "n", so other must survive.
    Call("ds_map_destroy", {copy});
    EXPECT_NE(GetDsMap(static_cast<int>(other.real())), nullptr);  // the copy read back plain numbers
    Call("ds_map_copy", {copy, m});
    EXPECT_TRUE(LastErrorHas(kMissing));

    // One bucket keeps insertion order.
    Value one = Call("ds_map_create", {Value::Real(1)});
    for (const char* k : {"c", "a", "b"}) Call("ds_map_add", {one, Value::String(k), Value::Real(0)});
    EXPECT_EQ(Call("ds_map_find_first", {one}).text(), "c");
    // With two arguments the first is not taken as the bucket count: the map has 256 buckets
    // instead of 1.
    Value two = Call("ds_map_create", {Value::Real(1), Value::Real(2)});
    EXPECT_EQ(GetDsMap(static_cast<int>(two.real()))->BucketCount(), 256);
    Call("ds_map_clear", {m});
    EXPECT_EQ(Call("ds_map_empty", {m}).real(), 1.0);
    EXPECT_EQ(GetDsMap(static_cast<int>(other.real())), nullptr);  // the nested map went with the clear
}

// Checks the empty queue, a changed priority and a round trip through text.
TEST_F(Builtins, Priorities) {
    Value p = Call("ds_priority_create", {});
    // The two calls differ on an empty queue: delete_min returns 0 and find_min returns undefined.
    EXPECT_EQ(Call("ds_priority_delete_min", {p}).real(), 0.0);
    EXPECT_EQ(Call("ds_priority_find_min", {p}).kind(), VALUE_UNDEFINED);
    Call("ds_priority_add", {p, Value::String("a"), Value::Real(3)});
    Call("ds_priority_add", {p, Value::String("b"), Value::Real(1)});
    // Moves "a" from 3 to 0, below the 1 of "b", so the minimum changes without an add or delete.
    Call("ds_priority_change_priority", {p, Value::String("a"), Value::Real(0)});
    EXPECT_EQ(Call("ds_priority_find_min", {p}).text(), "a");
    EXPECT_EQ(Call("ds_priority_find_priority", {p, Value::String("b")}).real(), 1.0);
    EXPECT_EQ(Call("ds_priority_find_priority", {p, Value::String("z")}).kind(), VALUE_UNDEFINED);
    Value p2 = Call("ds_priority_create", {});
    Call("ds_priority_read", {p2, Call("ds_priority_write", {p}), Value::Bool(false)});
    EXPECT_EQ(Call("ds_priority_delete_max", {p2}).text(), "b");
    // p2 was filled from text, so deleting "b" there left p alone, and only "b" remains in p.
    Call("ds_priority_delete_value", {p, Value::String("a")});
    EXPECT_EQ(Call("ds_priority_size", {p}).real(), 1.0);
}

// Builds one 5 by 3 grid and derives later expectations from its cells. The messages name grid 0,
// so this must be the first grid the test creates.
TEST_F(Builtins, Grids) {
    Value g = Call("ds_grid_create", {Value::Real(5), Value::Real(3)});
    std::string line;
    Value got;
    // Valid columns run from 0 to 4, so 5 is the first one outside. A bad cell prints a console
    // line and gives undefined.
    line = ConsoleOf([&] { got = Call("ds_grid_get", {g, Value::Real(5), Value::Real(0)}); });
    EXPECT_EQ(line, "Grid 0, index out of bounds reading [5,0] - size is [5,3]\n");
    EXPECT_EQ(got.kind(), VALUE_UNDEFINED);
    line = ConsoleOf([&] { Call("ds_grid_set", {g, Value::Real(-1), Value::Real(0), Value::Real(1)}); });
    EXPECT_EQ(line, "Grid 0, index out of bounds writing [-1,0] - size is [5,3]\n");

    Call("ds_grid_set", {g, Value::Real(1), Value::Real(1), Value::String("s")});
    EXPECT_EQ(Call("ds_grid_get", {g, Value::Real(1), Value::Real(1)}).text(), "s");
    EXPECT_EQ(Call("ds_grid_set_post", {g, Value::Real(1), Value::Real(1), Value::Real(2)}).text(), "s");
    EXPECT_EQ(Call("ds_grid_set_pre", {g, Value::Real(1), Value::Real(1), Value::Real(3)}).real(), 3.0);
    // The cell holds 3 from the call above: 3 + 4 = 7, then 7 x 2 = 14.
    Call("ds_grid_add", {g, Value::Real(1), Value::Real(1), Value::Real(4)});
    Call("ds_grid_multiply", {g, Value::Real(1), Value::Real(1), Value::Real(2)});
    EXPECT_EQ(Call("ds_grid_get", {g, Value::Real(1), Value::Real(1)}).real(), 14.0);
    // A radius of 1 around column 2, row 1 covers the centre and its four direct neighbours. Those
    // five cells become 1, including the one that held 14.
    Call("ds_grid_set_disk", {g, Value::Real(2), Value::Real(1), Value::Real(1), Value::Real(1)});
    Call("ds_grid_add_region", {g, Value::Real(0), Value::Real(0), Value::Real(4), Value::Real(0), Value::Real(1)});
    // Row 0 is 1, 1, 2, 1, 1 after the region add, row 1 is 0, 1, 1, 1, 0 and row 2 is 0, 0, 1, 0,
    // 0, so the sum is 6 + 3 + 1 = 10.
    EXPECT_EQ(Call("ds_grid_get_sum", {g, Value::Real(0), Value::Real(0), Value::Real(4), Value::Real(2)}).real(),
              10.0);
    EXPECT_EQ(Call("ds_grid_get_disk_max", {g, Value::Real(2), Value::Real(1), Value::Real(1)}).real(), 2.0);
    EXPECT_EQ(Call("ds_grid_value_x", {g, Value::Real(0), Value::Real(0), Value::Real(4), Value::Real(2),
                                       Value::Real(2)})
                  .real(),
              2.0);
    Value g2 = Call("ds_grid_create", {Value::Real(1), Value::Real(1)});
    // Copies the single cell at column 2, row 0, which holds 2, to column 0, row 0 of g2.
    Call("ds_grid_set_grid_region", {g2, g, Value::Real(2), Value::Real(0), Value::Real(2), Value::Real(0),
                                     Value::Real(0), Value::Real(0)});
    EXPECT_EQ(Call("ds_grid_get", {g2, Value::Real(0), Value::Real(0)}).real(), 2.0);
    Call("ds_grid_resize", {g2, Value::Real(4), Value::Real(2)});
    EXPECT_EQ(Call("ds_grid_width", {g2}).real(), 4.0);
    EXPECT_EQ(Call("ds_grid_height", {Value::Real(9)}).real(), 0.0);
    EXPECT_TRUE(LastErrorHas(kMissing));
    ResetErrors();
    // Reading replaces the size as well as the cells: g2 goes from 4 by 2 to the 5 by 3 of g.
    Call("ds_grid_read", {g2, Call("ds_grid_write", {g})});
    EXPECT_EQ(Call("ds_grid_height", {g2}).real(), 3.0);
    // Column 2 holds 2, 1, 1 down its rows.
    Call("ds_grid_sort", {g2, Value::Real(2), Value::Bool(true)});
    EXPECT_EQ(Call("ds_grid_get", {g2, Value::Real(2), Value::Real(0)}).real(), 1.0);
    EXPECT_EQ(Call("ds_grid_get", {g2, Value::Real(2), Value::Real(2)}).real(), 2.0);
    Call("ds_grid_sort", {g2, Value::Real(2), Value::Bool(false)});
    EXPECT_EQ(Call("ds_grid_get", {g2, Value::Real(2), Value::Real(0)}).real(), 2.0);
    Call("ds_grid_destroy", {g2});
    Call("ds_grid_destroy", {g2});
    EXPECT_TRUE(LastErrorHas(kMissing));
}

// Makes the same kinds of bad access with the flag on and off, through the builtins and then
// through the C-level functions.
TEST_F(Builtins, ReleaseModeSwapsTheCellAccessors) {
    Value g = Call("ds_grid_create", {Value::Real(2), Value::Real(2)});
    DS_SetReleaseMode(true);
    // No tests and no messages; still nothing outside the cells is touched.
    std::string line = ConsoleOf([&] {
        // Column 7 is outside the 2 by 2 grid and grid 50 does not exist; both writes are dropped
        // and both reads give undefined, with no output.
        Call("ds_grid_set", {g, Value::Real(7), Value::Real(0), Value::Real(1)});
        Call("ds_grid_set", {Value::Real(50), Value::Real(0), Value::Real(0), Value::Real(1)});
        EXPECT_EQ(Call("ds_grid_get", {g, Value::Real(-1), Value::Real(0)}).kind(), VALUE_UNDEFINED);
        EXPECT_EQ(Call("ds_grid_get", {Value::Real(50), Value::Real(0), Value::Real(0)}).kind(), VALUE_UNDEFINED);
    });
    EXPECT_EQ(line, "");
    EXPECT_FALSE(ErrorReported());
    Call("ds_grid_set", {g, Value::Real(1), Value::Real(1), Value::Real(6)});
    EXPECT_EQ(Call("ds_grid_get", {g, Value::Real(1), Value::Real(1)}).real(), 6.0);

    // The C-level accessors follow the same flag.
    Value out;
    // The same call on missing grid 9 is made twice, so the flag alone accounts for the silence
    // here and the error after it is cleared.
    DsGrid_Get(out.raw(), 9, 0, 0);
    EXPECT_FALSE(ErrorReported());
    DS_SetReleaseMode(false);
    DsGrid_Get(out.raw(), 9, 0, 0);
    EXPECT_TRUE(LastErrorHas(kMissing));
    line = ConsoleOf([&] { DsGrid_Set(static_cast<int>(g.real()), 2, 0, Value::Real(1).raw()); });
    EXPECT_NE(line.find("writing [2,0]"), std::string::npos);
    DsGrid_Set(static_cast<int>(g.real()), 0, 1, Value::Real(4).raw());
    EXPECT_EQ(DsGrid_Get(out.raw(), static_cast<int>(g.real()), 0, 1)->real, 4.0);
    line = ConsoleOf([&] { Call("ds_grid_get", {g, Value::Real(2), Value::Real(0)}); });
    EXPECT_NE(line.find("reading [2,0]"), std::string::npos);
}

// The second argument selects the kind of structure: 1 finds the map and 5 finds the grid. An
// index alone says nothing, as m is not found under 0 or 2, and 7 simply gives 0.
TEST_F(Builtins, ExistsAndPrecision) {
    EXPECT_EQ(Call("ds_exists", {Value::Real(0), Value::Real(1)}).real(), 0.0);
    Value m = Call("ds_map_create", {});
    EXPECT_EQ(Call("ds_exists", {m, Value::Real(1)}).real(), 1.0);
    EXPECT_EQ(Call("ds_exists", {m, Value::Real(7)}).real(), 0.0);
    EXPECT_EQ(Call("ds_exists", {m, Value::Real(0)}).real(), 0.0);
    EXPECT_EQ(Call("ds_exists", {m, Value::Real(2)}).real(), 0.0);
    Call("ds_map_destroy", {m});
    EXPECT_EQ(Call("ds_exists", {m, Value::Real(1)}).real(), 0.0);
    Value g = Call("ds_grid_create", {Value::Real(1), Value::Real(1)});
    EXPECT_EQ(Call("ds_exists", {g, Value::Real(5)}).real(), 1.0);
    EXPECT_FALSE(ErrorReported());

    // The sign is dropped, so -0.5 is stored as 0.5. The search below then accepts 1.4 for the
    // stored 1, as they are 0.4 apart.
    Call("ds_set_precision", {Value::Real(-0.5)});
    EXPECT_EQ(DS_Precision, 0.5);
    Value l = Call("ds_list_create", {});
    Call("ds_list_add", {l, Value::Real(1)});
    EXPECT_EQ(Call("ds_list_find_index", {l, Value::Real(1.4)}).real(), 0.0);
}

}  // namespace

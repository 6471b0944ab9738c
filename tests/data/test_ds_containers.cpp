// Stacks, queues, lists and priority queues: growth, order, the queue's
// compaction, list positions and sorting, and priority extremes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds_list.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "ds_test_support.h"
#include "foundation/random.h"
#include "script/runtime_error.h"

namespace {

// Drives the container classes directly, without the builtin table, so the tests can see
// capacities, head and end indices and returned slots. Pop, Dequeue and the finds return pointers
// into the container's own storage, or null when there is nothing to return. Such a pointer is
// good only until a later change reuses its slot, and the tests read it before that happens.
class Containers : public DsTest {};

// Reads the real member without looking at the kind, so it suits only lists whose elements are all
// reals.
std::vector<double> Reals(CDS_List& list) {
    std::vector<double> out;
    for (int i = 0; i < list.Size(); ++i) out.push_back(list.GetItem(i)->real);
    return out;
}

TEST_F(Containers, StackIsLastInFirstOutAndKeepsPoppedValuesAlive) {
    CDS_Stack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    for (int i = 0; i < 17; ++i) stack.Push(Value::String(std::to_string(i).c_str()).raw());
    EXPECT_EQ(stack.Capacity(), 32);
    EXPECT_STREQ(stack.Top()->str->text, "16");
    // The popped value stays in its slot and is not released yet. The push that follows reuses the
    // slot, so popped must not be read after it.
    RValue* popped = stack.Pop();
    ASSERT_NE(popped, nullptr);
    EXPECT_STREQ(popped->str->text, "16");  // still readable until pushed over
    stack.Push(Value::String("new").raw());
    EXPECT_STREQ(stack.Top()->str->text, "new");
    EXPECT_EQ(stack.Size(), 17);

    CDS_Stack copy;
    copy.Push(Value::Real(1).raw());
    // Copy replaces what the target held: the size becomes 17 and not 18.
    copy.Copy(&stack);
    EXPECT_EQ(copy.Size(), 17);
    stack.Clear();
    EXPECT_TRUE(stack.Empty());
    EXPECT_EQ(stack.Capacity(), 0);
    EXPECT_STREQ(copy.Top()->str->text, "new");  // the copy holds its own references
    // Source and target are the same stack; clearing the target first would lose all 17 values.
    copy.Copy(&copy);
    EXPECT_EQ(copy.Size(), 17);
}

TEST_F(Containers, QueueCompactsOnceHalfOfItsArrayIsSpent) {
    CDS_Queue queue;
    for (int i = 0; i < 30; ++i) queue.Enqueue(Value::String(std::to_string(i).c_str()).raw());
    // These dequeues only advance the head, leaving it at index 16 with no value moved.
    for (int i = 0; i < 16; ++i) EXPECT_STREQ(queue.Dequeue()->str->text, std::to_string(i).c_str());
    EXPECT_EQ(queue.HeadIndex(), 16);
    // The 17th dequeue (old head 16, end 30) moves the 13 remaining values to the front.
    RValue* seventeenth = queue.Dequeue();
    // The values "17" to "29" now fill slots 0 to 12. The returned value sits in slot 16, beyond
    // them, so it can still be read.
    EXPECT_STREQ(seventeenth->str->text, "16");  // the returned slot is not overwritten
    EXPECT_EQ(queue.HeadIndex(), 0);
    EXPECT_EQ(queue.EndIndex(), 13);
    EXPECT_STREQ(queue.Head()->str->text, "17");
    EXPECT_STREQ(queue.Tail()->str->text, "29");
    // Enqueuing over the moved and spent slots releases each exactly once.
    for (int i = 30; i < 70; ++i) queue.Enqueue(Value::String(std::to_string(i).c_str()).raw());
    // Copies each text into a std::string at once, because a later dequeue may compact the array.
    // The loop ends on the null returned by an empty queue.
    std::vector<std::string> rest;
    while (RValue* v = queue.Dequeue()) rest.push_back(v->str->text);
    // 13 values were left after the compaction and 40 were added.
    ASSERT_EQ(rest.size(), 53u);
    EXPECT_EQ(rest.front(), "17");
    EXPECT_EQ(rest.back(), "69");
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.Tail(), nullptr);

    // Clear gives up the array, but the queue stays usable: the next enqueue allocates 16 slots.
    queue.Clear();
    EXPECT_EQ(queue.Capacity(), 0);
    queue.Enqueue(Value::Real(5).raw());
    EXPECT_EQ(queue.Size(), 1);
    EXPECT_EQ(queue.Capacity(), 16);
}

TEST_F(Containers, ListGrowth) {
    // Fills a list to its exact capacity and adds one more. At 16 the step is 16, giving 32; at
    // 128 an eighth is 16, giving 144.
    struct GrowthCase {
        const char* name;
        int before;
        int expectedCapacity;
    } cases[] = {{"small_grows_by_16", 16, 32}, {"large_grows_by_an_eighth", 128, 144}};
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDS_List list;
        for (int i = 0; i < c.before; ++i) list.Add(Value::Real(i).raw());
        EXPECT_EQ(list.Capacity(), c.before);
        list.Add(Value::Real(-1).raw());
        EXPECT_EQ(list.Capacity(), c.expectedCapacity);
    }
    CDS_List inserted;
    for (int i = 0; i < 16; ++i) inserted.Add(Value::Real(i).raw());
    // Inserting into a full list must grow the array as adding does, before the elements are
    // shifted.
    inserted.Insert(0, Value::Real(-1).raw());
    EXPECT_EQ(inserted.Capacity(), 32);

    CDS_List set;
    // Setting past the end extends the list: positions 0 to 4 are filled with 0, the size becomes
    // 6 and the capacity 6 + 16 = 22. The null argument means that the previous value is not
    // wanted.
    set.Set(5, Value::Real(7).raw(), nullptr);
    EXPECT_EQ(set.Size(), 6);
    EXPECT_EQ(set.Capacity(), 22);
    EXPECT_EQ(Reals(set), (std::vector<double>{0, 0, 0, 0, 0, 7}));
}

TEST_F(Containers, ListPositions) {
    CDS_List list;
    for (double d : {1.0, 2.0, 3.0}) list.Add(Value::Real(d).raw());
    // Insert accepts positions from 0 up to and including the count. Replace needs an existing
    // element, so position 5 of a five-element list is ignored below.
    list.Insert(3, Value::Real(4).raw());   // the count appends
    list.Insert(-1, Value::Real(9).raw());  // ignored
    list.Insert(9, Value::Real(9).raw());   // ignored
    list.Insert(1, Value::Real(1.5).raw());
    EXPECT_EQ(Reals(list), (std::vector<double>{1, 1.5, 2, 3, 4}));
    list.Replace(0, Value::Real(0).raw());
    list.Replace(5, Value::Real(9).raw());  // ignored
    list.Delete(1);
    list.Delete(-1);
    EXPECT_EQ(Reals(list), (std::vector<double>{0, 2, 3, 4}));
    // The search uses the comparison's tolerance, so a value 1e-9 away still matches the 3 at
    // position 2.
    EXPECT_EQ(list.FindIndex(Value::Real(3.000000001).raw()), 2);
    EXPECT_EQ(list.FindIndex(Value::Real(7).raw()), -1);
    EXPECT_EQ(list.GetItem(4), nullptr);

    Value previous;
    // The displaced value, 2, is handed out through the third argument.
    list.Set(1, Value::String("s").raw(), previous.raw());
    EXPECT_EQ(previous.real(), 2.0);

    // A negative index is a fatal script error and changes nothing.
    Error_Silent = true;
    // Returns null and keeps all four elements; the error is raised before anything is stored.
    EXPECT_EQ(list.Set(-1, Value::Real(1).raw(), previous.raw()), nullptr);
    EXPECT_TRUE(Error_Occurred);
    EXPECT_EQ(list.Size(), 4);
}

TEST_F(Containers, ListSortIsStableAscendingAndReversedDescending) {
    // The int32 1 and the real 1.0000000001 are equal; their kinds show their order.
    auto build = [](CDS_List& list) {
        list.Add(Value::Real(2).raw());
        list.Add(Value::Int32(1).raw());
        list.Add(Value::Real(1.0000000001).raw());
    };
    CDS_List up, down;
    build(up);
    build(down);
    up.Sort(true);
    EXPECT_EQ(up.GetItem(0)->kind, VALUE_INT32);
    EXPECT_EQ(up.GetItem(1)->kind, VALUE_REAL);
    EXPECT_EQ(up.GetItem(2)->real, 2.0);
    // Descending is the ascending result read backwards, so equal elements swap their order too:
    // the real now comes before the int32.
    down.Sort(false);
    EXPECT_EQ(down.GetItem(0)->real, 2.0);
    EXPECT_EQ(down.GetItem(1)->kind, VALUE_REAL);
    EXPECT_EQ(down.GetItem(2)->kind, VALUE_INT32);

    // Mixed kinds do not order consistently; the sort still stays in bounds.
    CDS_List mixed;
    // "abc" compares greater than a number from both sides, so no order is right for all pairs.
    // Only the size is checked, since the resulting order is not defined.
    for (int i = 0; i < 50; ++i) {
        if (i % 3 == 0) mixed.Add(Value::String("abc").raw());
        else if (i % 3 == 1) mixed.Add(Value::Undefined().raw());
        else mixed.Add(Value::Real(50 - i).raw());
    }
    mixed.Sort(true);
    mixed.Sort(false);
    EXPECT_EQ(mixed.Size(), 50);
}

// Fixes the number and order of random draws, because any change would give a game a different
// shuffle for the same seed.
TEST_F(Containers, ListShuffleDrawsFromTheGameGenerator) {
    // b is never shuffled and supplies the starting order for the swaps done by hand.
    CDS_List a, b;
    for (int i = 0; i < 10; ++i) {
        a.Add(Value::Real(i).raw());
        b.Add(Value::Real(i).raw());
    }
    Random_SetSeed(7);
    a.Shuffle();
    // The same draws by hand: 8 x count pairs (i, j), swapped.
    Random_SetSeed(7);
    std::vector<double> expected = Reals(b);
    for (int n = 0; n < 80; ++n) {
        // Drawn in two statements so that i comes first; as arguments of a single call their order
        // would not be fixed by the language.
        int i = Random_Int(10);
        int j = Random_Int(10);
        std::swap(expected[i], expected[j]);
    }
    EXPECT_EQ(Reals(a), expected);
}

TEST_F(Containers, PriorityExtremesPreferTheEarliestEntry) {
    CDS_Priority queue;
    EXPECT_EQ(queue.FindMin(), nullptr);
    Value out = Value::String("x");
    // On an empty queue the result is still written: the text "x" is replaced by a real 0.
    queue.DeleteMin(out.raw());
    EXPECT_EQ(out.kind(), VALUE_REAL);
    EXPECT_EQ(out.real(), 0.0);

    queue.Add(Value::String("a").raw(), Value::Real(3).raw());
    queue.Add(Value::String("b").raw(), Value::Real(1).raw());
    queue.Add(Value::String("c").raw(), Value::Real(1).raw());
    // "b" and "c" share priority 1, and the one added first is found.
    EXPECT_STREQ(queue.FindMin()->str->text, "b");
    EXPECT_STREQ(queue.FindMax()->str->text, "a");
    queue.DeleteMin(out.raw());
    EXPECT_EQ(out.text(), "b");
    // "c" moved into the freed place and is now the minimum.
    EXPECT_STREQ(queue.FindMin()->str->text, "c");
    EXPECT_EQ(queue.Size(), 2);

    queue.ChangePriority(Value::String("c").raw(), Value::Real(10).raw());
    EXPECT_STREQ(queue.FindMax()->str->text, "c");
    EXPECT_EQ(queue.FindPriority(Value::String("c").raw())->real, 10.0);
    EXPECT_EQ(queue.FindPriority(Value::String("zz").raw()), nullptr);
    // Leaves "c" as the only entry, so the next deletion empties the queue.
    queue.DeleteValue(Value::String("a").raw());
    queue.DeleteMax(out.raw());
    EXPECT_EQ(out.text(), "c");
    EXPECT_TRUE(queue.Empty());

    CDS_Priority copy;
    queue.Add(Value::String("k").raw(), Value::Real(1).raw());
    // The copy takes its own references, so "k" can still be read after the source is cleared.
    copy.Copy(&queue);
    queue.Clear();
    EXPECT_STREQ(copy.FindMin()->str->text, "k");
}

}  // namespace

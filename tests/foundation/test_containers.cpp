/*
 * Checks how the containers own, clear and regrow their storage. The array types differ in what
 * length 0 does to the items: one deletes objects, one leaves them alone, one hands blocks back to
 * the memory manager. Shrinking and regrowing must show empty slots, never old contents. The
 * pointer list and the linked list store addresses of the caller's values, which have to stay
 * valid while the list is read.
 */
#include "foundation/containers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts destructions in an integer of the test, which must outlive the object.
struct Tracked {
    explicit Tracked(int* deaths) : m_deaths(deaths) {}
    virtual ~Tracked() { ++*m_deaths; }
    int* m_deaths;
};

TEST(cARRAY_CLASS, LengthZeroDeletesOwnedObjectsAndSkipsNullSlots) {
    int deaths = 0;
    cARRAY_CLASS<Tracked> array;
    ASSERT_TRUE(array.SetLength(4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(array.Get(i), nullptr) << i;
    array.Set(0, new Tracked(&deaths));
    array.Set(2, new Tracked(&deaths));  // slots 1 and 3 stay null
    ASSERT_TRUE(array.SetLength(0));
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(array.Length(), 0);
    EXPECT_EQ(array.Items(), nullptr);
}

TEST(cARRAY_CLASS, RegrowingAfterShrinkShowsNullSlotsNotOldPointers) {
    int deaths = 0;
    // Lives on the stack, so an array that tried to delete it would break the test at once.
    Tracked kept(&deaths);
    cARRAY_CLASS_NO_DELETE<Tracked> borrowed;
    borrowed.SetLength(4);
    for (int i = 0; i < 4; ++i) borrowed.Set(i, &kept);
    borrowed.SetLength(2);
    borrowed.SetLength(4);
    EXPECT_EQ(borrowed.Get(0), &kept);
    EXPECT_EQ(borrowed.Get(1), &kept);
    EXPECT_EQ(borrowed.Get(2), nullptr);
    EXPECT_EQ(borrowed.Get(3), nullptr);

    // Without deleting: length 0 forgets the pointers and keeps the objects.
    borrowed.SetLength(0);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(borrowed.Length(), 0);
    borrowed.SetLength(1);
    EXPECT_EQ(borrowed.Get(0), nullptr);
}

TEST(cARRAY_CLASS, AddFillsFirstNullSlotThenAppendsByGrowStep) {
    int deaths = 0;
    // With a grow step of 2, the first Add makes 2 slots and the third, finding both taken, makes
    // 4.
    cARRAY_CLASS<Tracked> array(2);
    std::vector<Tracked*> made;
    for (int i = 0; i < 3; ++i) made.push_back(new Tracked(&deaths));
    EXPECT_EQ(array.Add(made[0]), 0);
    EXPECT_EQ(array.Length(), 2);
    EXPECT_EQ(array.Add(made[1]), 1);
    EXPECT_EQ(array.Add(made[2]), 2);
    EXPECT_EQ(array.Length(), 4);
    EXPECT_EQ(array.Count(), 3);

    // The slot is cleared before the object is deleted, so the array holds no dangling pointer to
    // delete again later.
    array.Set(1, nullptr);
    delete made[1];
    Tracked* again = new Tracked(&deaths);
    EXPECT_EQ(array.AddToFreeSlot(again), 1);
    EXPECT_EQ(array.Count(), 3);

    array.SetLength(0);
    // One deleted by hand above and three by the array.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(array.Count(), 0);
    // After the block is gone, adding starts over.
    Tracked* fresh = new Tracked(&deaths);
    EXPECT_EQ(array.Add(fresh), 0);
    array.SetLength(0);
    EXPECT_EQ(deaths, 5);
}

TEST(cARRAY_CLASS, FreeDropsTheBlockButNotTheItems) {
    // Static storage, which must not be deleted: Free may give up the slots alone.
    static char names[2][4] = {"a", "b"};
    cARRAY_CLASS<char> array(8);
    array.Add(names[0]);
    array.Add(names[1]);
    array.Free();
    EXPECT_EQ(array.Length(), 0);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Add(names[1]), 0);
    array.Free();
}

TEST(cARRAY_STRUCTURE, KeepsItemsAndZeroesNewOnes) {
    struct Point {
        int x;
        double y;
    };
    cARRAY_STRUCTURE<Point> points;
    points.SetLength(3);
    for (int i = 0; i < 3; ++i) points[i] = {i, i * 0.5};
    // Slots 1 and 2 held nonzero values, so the zeros read after growing again show that new items
    // are cleared.
    points.SetLength(1);
    points.SetLength(3);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[1].x, 0);
    EXPECT_EQ(points[1].y, 0.0);
    points.SetLength(100);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[99].x, 0);
    points.SetLength(0);
    EXPECT_EQ(points.Data(), nullptr);
}

TEST(cARRAY_MEMORY, LengthZeroFreesManagerBlocksOnly) {
    static char notOurs[16];
    // Taken before the array exists, so the final comparison covers its slots as well as the
    // block.
    const int64_t before = MemoryManager::BytesInUse();
    cARRAY_MEMORY<char> blocks;
    blocks.SetLength(3);
    void* big = MemoryManager::Alloc(4000, __FILE__, __LINE__, false);  // a header block
    ASSERT_TRUE(MemoryManager::IsAllocated(big));
    blocks.Set(0, static_cast<char*>(big));
    // Length 0 has to tell this pointer from the manager's own blocks and pass over it.
    blocks.Set(2, notOurs);  // never handed to Free
    blocks.SetLength(0);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);  // the block and the slots are gone
    EXPECT_EQ(blocks.Length(), 0);
    EXPECT_EQ(blocks.Items(), nullptr);
}

TEST(List, DoublesFromThirtyTwoAndClearKeepsStorage) {
    List<int> list;
    EXPECT_EQ(list.Capacity(), 32);
    // Sized once up front, because the list keeps the elements' addresses and a growing vector
    // would move them.
    std::vector<int> values(70);
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(list.Add(&values[i]));
    // 70 items outgrow 32 and then 64.
    EXPECT_EQ(list.Capacity(), 128);
    EXPECT_EQ(list.Count(), 70);
    for (int i = 0; i < 70; ++i) ASSERT_EQ(list.Get(i), &values[i]) << i;
    int** storage = list.Items();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Items(), storage);
    list.Add(&values[5]);
    EXPECT_EQ(list.Get(0), &values[5]);
}

TEST(SLinkedList, AddLinksBothWaysAtTheTail) {
    int a = 1, b = 2, c = 3;
    SLinkedList<int> list;
    EXPECT_EQ(list.Head(), nullptr);
    list.Add(&a);
    EXPECT_EQ(list.Head(), list.Tail());
    EXPECT_EQ(list.Head()->prev, nullptr);
    EXPECT_EQ(list.Head()->next, nullptr);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(list.Count(), 3);
    std::vector<int> forward, backward;
    // Walking from both ends checks the next and the prev links separately.
    for (auto* n = list.Head(); n; n = n->next) forward.push_back(*n->data);
    for (auto* n = list.Tail(); n; n = n->prev) backward.push_back(*n->data);
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backward, (std::vector<int>{3, 2, 1}));
    // Three pointers of 8 bytes: data, next and prev.
    EXPECT_EQ(sizeof(SLinkedList<int>::Node), 24u);
}

}  // namespace

/*
 * Checks the list that gathers selected instances for a with statement. Moving an instance to the
 * tail links the node inside it, so an instance appears once and a repeat only changes its place.
 * A drain empties the list into an output array, holding back the last instance as the current
 * one. The fixture clears the global list around each test, and the tests cover order, drained and
 * cleared nodes, and deletion of a listed instance.
 */
#include "script/script.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects/instance.h"

namespace {

class WithListTest : public ::testing::Test {
protected:
    void SetUp() override {
        WithList_Clear();
        for (int i = 0; i < 4; ++i) m_instances.emplace_back(new CInstance(100001 + i, 0, false, 0.0f, 0.0f));
    }
    void TearDown() override {
        // The list links nodes that live inside the instances, so it is emptied before they are
        // deleted.
        WithList_Clear();
        for (CInstance* instance : m_instances) delete instance;
    }
    CInstance* I(int n) { return m_instances[n]; }

    std::vector<CInstance*> m_instances;
};

// The order the list yields, read through a drain.
std::vector<CInstance*> DrainAll() {
    // Eight slots are ample for the fixture's four instances.
    CInstance* output[8] = {};
    CInstance* current = nullptr;
    CInstance** end = WithList_Drain(output, &current);
    std::vector<CInstance*> order(output, end);
    // For a list of 0, 1, 2 the drain writes null, 0, 1 and sets current to 2; dropping the null
    // and adding current restores the order. With an empty list current stays null.
    if (current) {
        order.erase(order.begin());  // the leading null
        order.push_back(current);
    }
    return order;
}

TEST_F(WithListTest, KeepsSelectionOrderAndEachInstanceOnce) {
    struct Case {
        const char* name;
        std::vector<int> moves;     // instances moved to the tail, in order
        std::vector<int> expected;  // the resulting list
        std::vector<bool> wasIn;    // the answer of each move
    };
    const Case cases[] = {
        {"distinct", {0, 1, 2}, {0, 1, 2}, {false, false, false}},
        {"repeat moves to the tail", {0, 1, 2, 0}, {1, 2, 0}, {false, false, false, true}},
        {"repeat of the tail stays last", {0, 1, 1}, {0, 1}, {false, false, true}},
        {"middle moved twice", {0, 1, 2, 1, 3, 1}, {0, 2, 3, 1}, {false, false, false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.moves.size(); ++i) {
            EXPECT_EQ(WithList_MoveToTail(I(c.moves[i])), c.wasIn[i]) << "move " << i;
        }
        EXPECT_EQ(WithList_Count(), static_cast<int>(c.expected.size()));
        std::vector<CInstance*> expected;
        for (int n : c.expected) expected.push_back(I(n));
        EXPECT_EQ(DrainAll(), expected);
        EXPECT_EQ(WithList_Count(), 0);
    }
}

TEST_F(WithListTest, DrainWritesPreviousInstancesAndLeavesTheLastCurrent) {
    WithList_MoveToTail(I(0));
    WithList_MoveToTail(I(1));
    WithList_MoveToTail(I(2));
    // I(3) is never put in the list, so it marks the slots that the drain left alone.
    CInstance* output[4] = {I(3), I(3), I(3), I(3)};
    CInstance* current = nullptr;
    CInstance** end = WithList_Drain(output, &current);
    ASSERT_EQ(end, output + 3);
    EXPECT_EQ(output[0], nullptr);
    EXPECT_EQ(output[1], I(0));
    EXPECT_EQ(output[2], I(1));
    EXPECT_EQ(output[3], I(3)) << "nothing written past the end";
    EXPECT_EQ(current, I(2));
    EXPECT_EQ(WithList_Count(), 0);
    for (int i = 0; i < 3; ++i) {
        const CInstanceListNode& node = I(i)->i_withNode;
        // An unlinked node points to itself in both directions and has no owner.
        EXPECT_EQ(node.next, &node) << i;
        EXPECT_EQ(node.prev, &node) << i;
        EXPECT_EQ(node.owner, nullptr) << i;
    }
    // Drained instances can be selected again.
    EXPECT_FALSE(WithList_MoveToTail(I(1)));
    EXPECT_EQ(WithList_Count(), 1);
}

TEST_F(WithListTest, DrainingAnEmptyListWritesNothing) {
    CInstance* output[2] = {I(3), I(3)};
    CInstance* current = I(2);
    EXPECT_EQ(WithList_Drain(output, &current), output);
    EXPECT_EQ(output[0], I(3));
    EXPECT_EQ(current, I(2));
}

TEST_F(WithListTest, ClearUnlinksEveryNode) {
    WithList_MoveToTail(I(0));
    WithList_MoveToTail(I(1));
    WithList_Clear();
    EXPECT_EQ(WithList_Count(), 0);
    EXPECT_EQ(I(0)->i_withNode.owner, nullptr);
    EXPECT_EQ(I(1)->i_withNode.next, &I(1)->i_withNode);
    EXPECT_FALSE(WithList_MoveToTail(I(0)));
}

TEST_F(WithListTest, DeletedInstanceLeavesTheList) {
    WithList_MoveToTail(I(0));
    WithList_MoveToTail(I(1));
    WithList_MoveToTail(I(2));
    delete I(1);
    // The pointer must go so that TearDown does not delete it twice. I(1) now means the former
    // third instance.
    m_instances.erase(m_instances.begin() + 1);
    EXPECT_EQ(DrainAll(), (std::vector<CInstance*>{I(0), I(1)}));
}

}  // namespace

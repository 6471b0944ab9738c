// The instance iterator over designators: self, other, all, instance ids and
// objects with their descendants, with the pending lists of instances that
// changed object or activation during the step, and instances created while
// a walk is under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "objects/objects.h"
#include "script/script.h"
#include "world_support.h"

namespace {

// Objects: P(0) <- C(1) <- D(2); Q(3); E(4) without instances.
class IteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        TestObjects_Add(0);
        TestObjects_Add(1, 0);
        TestObjects_Add(2, 1);
        TestObjects_Add(3);
        TestObjects_Add(4);
        Object_Link();
        TestRoom_Open();
        p1 = Make("p1", 0);
        c1 = Make("c1", 1);
        d1 = Make("d1", 2);
        p2 = Make("p2", 0);
        q1 = Make("q1", 3);
    }
    void TearDown() override {
        for (auto& entry : names) {
            Instance_IdMap.Delete(entry.first->i_id);
            delete entry.first;
        }
        TestRoom_Close();
        PendingList_Free(&Run_ObjectChangedList);
        PendingList_Free(&Run_ActivationChangedList);
        PendingList_Free(&Run_DepthChangedList);
        Object_FreeAll();
    }

    // A room instance: in its object's lists, the id map and the active list.
    CInstance* Make(const char* name, int32_t object) {
        CInstance* i = new CInstance(100000 + static_cast<int32_t>(names.size()) + 1, object, true, 0, 0);
        Instance_IdMap.Insert(i->i_id, i);
        TestRoom_Append(i);
        names[i] = name;
        return i;
    }

    std::vector<std::string> Walk(int32_t designator, CInstance* self = nullptr, CInstance* other = nullptr) {
        std::vector<std::string> seen;
        InstanceIterator it;
        InstanceIterator::Start(&it, designator, self, other, 0);
        for (CInstance* i; (i = InstanceIterator::Current(&it)) != nullptr; InstanceIterator::Next(&it)) {
            EXPECT_EQ(InstanceIterator::Current(&it), i) << "Current does not move";
            seen.push_back(names.count(i) ? names[i] : "?");
            if (seen.size() > 50) break;
        }
        return seen;
    }

    std::map<CInstance*, std::string> names;
    CInstance *p1, *c1, *d1, *p2, *q1;
};

typedef std::vector<std::string> Names;

TEST_F(IteratorTest, DesignatorsAndWhatTheyYield) {
    d1->i_flags |= INSTANCE_DESTROYED;  // the iterator filters nothing
    const struct {
        const char* name;
        int32_t designator;
        CInstance* self;
        CInstance* other;
        Names expected;
    } rows[] = {
        {"self", -1, q1, p1, {"q1"}},
        {"other", -2, q1, p1, {"p1"}},
        {"self without a caller", -1, nullptr, p1, {}},
        {"all: the room's active list", -3, nullptr, nullptr, {"p1", "c1", "d1", "p2", "q1"}},
        {"an object with its descendants, in insertion order", 0, nullptr, nullptr, {"p1", "c1", "d1", "p2"}},
        {"a middle object", 1, nullptr, nullptr, {"c1", "d1"}},
        {"a leaf object", 3, nullptr, nullptr, {"q1"}},
        {"an object without instances", 4, nullptr, nullptr, {}},
        {"an instance id", 100004, nullptr, nullptr, {"p2"}},
        {"an id nobody has", 100077, nullptr, nullptr, {}},
        {"noone names no object", -4, q1, q1, {}},
        {"an index that names no object", 99, nullptr, nullptr, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(Walk(row.designator, row.self, row.other), row.expected) << row.name;
}

TEST_F(IteratorTest, AllNeverVisitsDeactivatedInstances) {
    // The room keeps deactivated instances out of its active list.
    CInstance* off = new CInstance(100050, 0, false, 0, 0);
    off->SetDeactivated(true);
    EXPECT_EQ(Walk(-3), (Names{"p1", "c1", "d1", "p2", "q1"}));
    delete off;
    TestRoom_Close();
    EXPECT_EQ(Walk(-3), Names{}) << "no room, nothing";
}

TEST_F(IteratorTest, InstancesThatChangedObjectThisStepAreFoundAtOnce) {
    // q1 becomes an E, c1 (a descendant of P) becomes a P.
    q1->ChangeObject(4);
    c1->ChangeObject(0);
    EXPECT_EQ(Walk(4), (Names{"q1"})) << "only pending-list matches";
    EXPECT_EQ(Walk(0), (Names{"p1", "c1", "d1", "p2"})) << "once: its old object's list already holds it";
    EXPECT_EQ(Walk(3), (Names{"q1"})) << "still in its old object's lists";
    EXPECT_EQ(Walk(1), (Names{"c1", "d1"})) << "pending entries match the exact object only";

    // After the last object-change match the activation list is scanned from its start.
    PendingList_AddOnce(&Run_ActivationChangedList, d1);
    d1->i_objectIndex = 4;
    EXPECT_EQ(Walk(4), (Names{"q1", "d1"}));

    // Once relinked, the lists tell the truth and the pending lists are empty.
    q1->RelinkInRoom();
    c1->RelinkInRoom();
    PendingList_Clear(&Run_ObjectChangedList);
    PendingList_Clear(&Run_ActivationChangedList);
    d1->i_objectIndex = 2;
    EXPECT_EQ(Walk(4), (Names{"q1"}));
    EXPECT_EQ(Walk(3), Names{});
    EXPECT_EQ(Walk(0), (Names{"p1", "d1", "p2", "c1"}));
}

TEST_F(IteratorTest, ADesignatorNamingNoObjectIgnoresThePendingLists) {
    q1->ChangeObject(77);
    EXPECT_EQ(Walk(77), Names{});
}

TEST_F(IteratorTest, InstancesCreatedDuringAWalkAreMetWhenTheyJoinAfterIt) {
    // An object walk meets an instance added to the lists while it runs.
    std::vector<std::string> seen;
    InstanceIterator it;
    InstanceIterator::Start(&it, 0, nullptr, nullptr, 0);
    for (CInstance* i; (i = InstanceIterator::Current(&it)) != nullptr; InstanceIterator::Next(&it)) {
        seen.push_back(names[i]);
        if (i == p1) Make("new", 2);
        ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, (Names{"p1", "c1", "d1", "p2", "new"}));

    // The all walk follows the room's links: an instance placed after the
    // cursor is met, one placed before it is not.
    seen.clear();
    InstanceIterator::Start(&it, -3, nullptr, nullptr, 0);
    for (CInstance* i; (i = InstanceIterator::Current(&it)) != nullptr; InstanceIterator::Next(&it)) {
        seen.push_back(names[i]);
        if (i == c1) {
            CInstance* late = Make("late", 3);  // appended at the tail
            (void)late;
        }
        ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, (Names{"p1", "c1", "d1", "p2", "q1", "new", "late"}));
}

}  // namespace

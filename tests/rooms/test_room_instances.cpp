// The instance lists of a running room: depth order, the destroyed sweep,
// activation moves, the id map with repeated ids, and instance entries
// added by game code.
#include <gtest/gtest.h>

#include <vector>

#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "objects/instance.h"
#include "runtime/runtime.h"

namespace {

class RoomInstances : public ::testing::Test {
protected:
    void SetUp() override {
        room = new CRoom();
        Run_CurrentRoom = room;
        Run_DestroyedCount = 0;
    }
    void TearDown() override {
        delete room;
        // Cleared after the delete, so that no later test finds a deleted room here.
        Run_CurrentRoom = nullptr;
        Run_DestroyedCount = 0;
    }
    // Sets the depth before the insertion, because InsertInstance picks the place in the list from
    // it. The room deletes the instance later unless a test does so first.
    CInstance* Add(int32_t id, float depth) {
        CInstance* instance = new CInstance(id, -1, false, 0, 0);
        instance->i_depth = depth;
        room->InsertInstance(instance);
        return instance;
    }
    std::vector<int32_t> Active() const {
        std::vector<int32_t> ids;
        for (CInstance* i = room->m_active.head; i; i = i->i_next) ids.push_back(i->i_id);
        // The backward links tell the same story.
        std::vector<int32_t> back;
        // Inserting at the front turns the walk from the tail into head order, so a broken i_prev
        // link shows up as a difference.
        for (CInstance* i = room->m_active.tail; i; i = i->i_prev) back.insert(back.begin(), i->i_id);
        EXPECT_EQ(ids, back);
        EXPECT_EQ(room->m_active.count, static_cast<int32_t>(ids.size()));
        return ids;
    }
    std::vector<int32_t> Inactive() const {
        std::vector<int32_t> ids;
        for (CInstance* i = room->m_inactive.head; i; i = i->i_next) ids.push_back(i->i_id);
        EXPECT_EQ(room->m_inactive.count, static_cast<int32_t>(ids.size()));
        return ids;
    }
    CRoom* room = nullptr;
};

TEST_F(RoomInstances, EqualDepthsKeepCreationOrderAndTheSmallestDepthLeads) {
    Add(1, 0);
    Add(2, 0);
    Add(3, 0);
    Add(4, -10);
    Add(5, 100);
    Add(6, 0);
    // Instance 6 goes behind 3, the last of its depth, but ahead of 5 at depth 100; -10 puts 4 at
    // the head.
    EXPECT_EQ(Active(), (std::vector<int32_t>{4, 1, 2, 3, 6, 5}));
}

TEST_F(RoomInstances, TheSweepDeletesOnlyMarkedInstancesAndOnlyWhenCounted) {
    Add(1, 0);
    CInstance* two = Add(2, 0);
    Add(3, 0);
    CInstance* four = Add(4, 0);
    // Marking by the flag alone leaves Run_DestroyedCount at 0. The sweep depends on that counter,
    // so code that sets the flag must raise it too.
    two->i_flags |= INSTANCE_DESTROYED;
    four->i_flags |= INSTANCE_DESTROYED;
    room->RemoveDestroyedInstances();
    EXPECT_EQ(Active(), (std::vector<int32_t>{1, 2, 3, 4})) << "nothing counted, nothing swept";
    Run_DestroyedCount = 2;
    room->RemoveDestroyedInstances();
    EXPECT_EQ(Active(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Run_DestroyedCount, 0);
    // The pointers two and four are dangling after the sweep, so the checks go by id.
    EXPECT_EQ(Instance_IdMap.Find(2), nullptr);
    EXPECT_NE(Instance_IdMap.Find(3), nullptr);
}

TEST_F(RoomInstances, ActivationMovesFollowTheFlagsAndReinsertByCurrentDepth) {
    CInstance* one = Add(1, 0);
    CInstance* two = Add(2, 5);
    Add(3, 10);
    // Deactivated and reactivated before the pass: it never moves.
    one->i_flags |= INSTANCE_DEACTIVATED;
    one->i_flags &= ~INSTANCE_DEACTIVATED;
    two->i_flags |= INSTANCE_DEACTIVATED;
    // One call handles both directions: flagged instances move to the inactive list and unflagged
    // ones back to the active list.
    room->MoveReactivatedInstances();
    EXPECT_EQ(Active(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Inactive(), (std::vector<int32_t>{2}));
    // Its depth changed while it was inactive.
    two->i_depth = 20;
    two->i_flags &= ~INSTANCE_DEACTIVATED;
    room->MoveReactivatedInstances();
    // Placed by its new depth 20, behind 3 at depth 10. The old depth 5 would have given 1, 2, 3.
    EXPECT_EQ(Active(), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(Inactive(), (std::vector<int32_t>{}));
}

TEST_F(RoomInstances, ADeletedInstanceLeavesTheIdMapWithoutTakingAnotherWithTheSameId) {
    CInstance* first = Add(7, 0);
    CInstance* second = Add(7, 0);
    second->i_flags |= INSTANCE_DESTROYED;
    Run_DestroyedCount = 1;
    room->RemoveDestroyedInstances();
    // Two instances share id 7, so removal from the map has to match the instance and not just the
    // number.
    EXPECT_EQ(Instance_IdMap.Find(7), first);
    first->i_flags |= INSTANCE_DESTROYED;
    // The first sweep set the counter back to 0, so it has to be raised again.
    Run_DestroyedCount = 1;
    room->RemoveDestroyedInstances();
    EXPECT_EQ(Instance_IdMap.Find(7), nullptr);
}

TEST_F(RoomInstances, AnInstanceDeletedElsewhereLeavesTheRoomLists) {
    Add(1, 0);
    CInstance* two = Add(2, 0);
    Add(3, 0);
    // Deleting the instance unlinks it from the room's list; no flag, counter or sweep is
    // involved.
    delete two;
    EXPECT_EQ(Active(), (std::vector<int32_t>{1, 3}));
    Instance_IdMap.Delete(2);
}

TEST_F(RoomInstances, InstanceEntriesGetSuccessiveIdsAndCreateNothing) {
    Room_SetLastInstanceId(100040);
    // Coordinates are cut to whole numbers: 10.7 is stored as 10 and 20.2 as 20.
    EXPECT_EQ(CRoom::AddInstanceEntry(room, 10.7f, 20.2f, 3), 100041);
    EXPECT_EQ(CRoom::AddInstanceEntry(room, 1, 2, 4), 100042);
    EXPECT_EQ(room->m_active.count, 0);
    ASSERT_NE(room->m_instanceEntries, nullptr);
    ASSERT_EQ(room->m_instanceEntries->count, 2);
    const uint8_t* e = room->m_instanceEntries->Items()[0];
    EXPECT_EQ(Room_EntryWord(e, 0), 10);
    EXPECT_EQ(Room_EntryWord(e, 1), 20);
    EXPECT_EQ(Room_EntryWord(e, 2), 3);
    EXPECT_EQ(Room_EntryWord(e, 3), 100041);
    EXPECT_EQ(Room_EntryFloat(e, 5), 1.0f);
    EXPECT_EQ(static_cast<uint32_t>(Room_EntryWord(e, 9)), 0xFFFFFFFFu);
    EXPECT_EQ(Room_EntryWord(room->m_instanceEntries->Items()[1], 2), 4);
    // No creation or pre-create code: code slot 0 is a real code object.
    EXPECT_EQ(Room_EntryWord(e, 4), -1);
    EXPECT_EQ(Room_EntryWord(e, 11), -1);
}

TEST_F(RoomInstances, CopiedLiveInstancesAreFoundByTheirIds) {
    Add(100201, 0);
    CInstance* off = Add(100202, 0);
    off->SetDeactivated(true);
    // Moves the second instance over, so that the source has one instance in each list to copy.
    room->MoveReactivatedInstances();
    CRoom* copy = new CRoom();
    copy->CopyLiveInstances(room);
    ASSERT_EQ(copy->m_active.count, 1);
    ASSERT_EQ(copy->m_inactive.count, 1);
    // Deleting the source leaves the copies as the ones the ids name.
    delete room;
    // The fixture now holds the copy, so TearDown deletes it and not the room already gone.
    room = copy;
    Run_CurrentRoom = copy;
    EXPECT_EQ(Instance_IdMap.Find(100201), copy->m_active.head);
    EXPECT_EQ(Instance_IdMap.Find(100202), copy->m_inactive.head);
}

}  // namespace

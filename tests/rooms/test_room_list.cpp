/*
 * Builds small data files in memory with DataFileWriter, loads them, and checks the global room
 * list the load leaves behind. A test first fills in the header and the rooms, then calls
 * LoadWriter, and only after a successful dispatch asks the Room_ functions about slots, names,
 * order and id counters. An index in that list is a slot number, so empty slots count towards it,
 * while the room order is a separate list of such indices. The last tests feed in broken ROOM
 * chunks and expect the load to stop with a message naming the chunk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "room_test_support.h"

namespace {

using zvtools::DataFileWriter;

// Slots 0..4, slot 2 empty, rooms 1 and 3 both named "twin".
void LoadFiveSlots(std::vector<uint32_t> order = {0, 1, 3, 4}) {
    DataFileWriter w;
    LegacyGame(w).Header().roomOrder = order;
    Rooms(w) = {NamedRoom("first"), NamedRoom("twin"), std::nullopt, NamedRoom("twin"), NamedRoom("last")};
    LoadResult r = LoadWriter(w);
    // A fatal assertion in a helper returns from the helper only, so the calling test still runs
    // its own checks after a failed load.
    ASSERT_TRUE(r.dispatch) << r.output;
}

TEST(RoomList, AnEmptySlotCountsAsASlotButNotAsARoom) {
    LoadFiveSlots();
    // Five slots with one empty give a slot count of 5 and a used count of 4. Valid indices are 0
    // to 4, so -1 and 5 probe just outside both ends.
    EXPECT_EQ(Room_Number(), 5);
    EXPECT_EQ(Room_CountUsed(), 4);
    EXPECT_FALSE(Room_Exists(2));
    EXPECT_TRUE(Room_Exists(3));
    EXPECT_FALSE(Room_Exists(-1));
    EXPECT_FALSE(Room_Exists(5));
    EXPECT_EQ(Room_Data(2), nullptr);
    EXPECT_EQ(Room_Data(5), nullptr);
    EXPECT_STREQ(Room_GetName(2), "<undefined>");
    EXPECT_STREQ(Room_GetName(9), "<undefined>");
    EXPECT_STREQ(Room_GetName(4), "last");
    EXPECT_STREQ(Room_Data(4)->m_name, "last");
}

TEST(RoomList, FindIsExactAndReturnsTheLowestIndex) {
    LoadFiveSlots();
    EXPECT_EQ(Room_Find("twin"), 1);
    EXPECT_EQ(Room_Find("last"), 4);
    EXPECT_EQ(Room_Find("LAST"), -1) << "names compare case-sensitively";
    // Slot 2 is empty and Room_GetName reports this placeholder for it, but the search must not
    // match a placeholder.
    EXPECT_EQ(Room_Find("<undefined>"), -1);
    EXPECT_EQ(Room_Find(nullptr), -1);
}

TEST(RoomList, TheOrderIsReadAtTheOffsetOfEachHeaderVersion) {
    for (uint8_t version : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
        SCOPED_TRACE("format version " + std::to_string(version));
        DataFileWriter w;
        // The order is deliberately not ascending: first 2 and last 1 can only come from the
        // stored list, not from slot numbers or from another header field.
        LegacyGame(w, version).Header().roomOrder = {2, 0, 1};
        Rooms(w) = {NamedRoom("a"), NamedRoom("b"), NamedRoom("c")};
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        ASSERT_EQ(Room_OrderCount(), 3);
        EXPECT_EQ(Room_First(), 2);
        EXPECT_EQ(Room_Last(), 1);
    }
}

TEST(RoomList, NeighboursInTheOrder) {
    LoadFiveSlots({0, 1, 3, 4});
    struct Case {
        const char* name;
        int room, previous, next;
    };
    // Neighbours follow the order 0, 1, 3, 4 and not the index, so the room before 3 is 1. A room
    // at an end, or missing from the order, yields -1.
    const std::vector<Case> cases = {
        {"first of the order", 0, -1, 1},
        {"second of the order", 1, 0, 3},
        {"next-to-last", 3, 1, 4},
        {"last of the order", 4, 3, -1},
        {"not in the order", 2, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.name;
        EXPECT_EQ(Room_Next(c.room), c.next) << c.name;
    }
}

TEST(RoomList, AnOrderOfOneRoomHasNoNeighbours) {
    LoadFiveSlots({3});
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 3);
    EXPECT_EQ(Room_Previous(3), -1);
    EXPECT_EQ(Room_Next(3), -1);
}

TEST(RoomList, AddedAndDuplicatedRoomsAreNumberedByTheSlotCount) {
    LoadFiveSlots();
    // The new index is the old slot count, 5, although only four rooms are in use; the empty slot
    // 2 is not filled. The generated name carries the same number.
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_Data(5)->m_speed, 30);
    EXPECT_EQ(Room_Duplicate(0), 6);
    EXPECT_STREQ(Room_GetName(6), "__newroom6");
    EXPECT_EQ(Room_Number(), 7);
    EXPECT_EQ(Room_Find("__newroom6"), 6);
    EXPECT_EQ(Room_Next(4), -1) << "added rooms are not in the order";
    EXPECT_EQ(Room_Previous(5), -1);
    EXPECT_EQ(Room_Duplicate(2), -1) << "an empty slot";
    EXPECT_EQ(Room_Duplicate(7), -1);
    // Two duplicates succeeded or were refused before this point: the refused ones, from slots 2
    // and 7, must leave the count at 7.
    EXPECT_EQ(Room_Number(), 7);
}

TEST(RoomList, ADuplicateOwnsItsTileEntries) {
    DataFileWriter w;
    LegacyGame(w).Header().roomOrder = {0};
    zvtools::RoomEntry room = NamedRoom("tiled");
    room.tiles.resize(2);
    // The value 48 marks the second entry, so that it can be recognised as word 0 of that entry in
    // both the copy and the source.
    room.tiles[1].x = 48;
    Rooms(w) = {room};
    ASSERT_TRUE(LoadWriter(w).dispatch);

    const int copy = Room_Duplicate(0);
    ASSERT_EQ(copy, 1);
    CRoom* source = Room_Data(0);
    CRoom* duplicate = Room_Data(1);
    ASSERT_NE(duplicate->m_tileEntries, nullptr);
    ASSERT_EQ(duplicate->m_tileEntries->count, 2);
    EXPECT_NE(duplicate->m_tileEntries, source->m_tileEntries);
    EXPECT_EQ(Room_EntryWord(duplicate->m_tileEntries->Items()[1], 0), 48);

    // The copy's entry count goes from 2 to 3, to 0 and then to 1. With shared storage the
    // source's count or its marked entry would change too.
    duplicate->AddTile(1, 0, 0, 8, 8, 1, 1, 5, 5, 0, 0xFFFFFFFFu);
    duplicate->ClearTiles();
    duplicate->AddTile(1, 0, 0, 8, 8, 1, 1, 5, 5, 0, 0xFFFFFFFFu);
    EXPECT_EQ(duplicate->m_tileEntries->count, 1);
    EXPECT_EQ(source->m_tileEntries->count, 2) << "the source keeps its entries";
    EXPECT_EQ(Room_EntryWord(source->m_tileEntries->Items()[1], 0), 48);
}

TEST(RoomList, AssignReplacesTheRoomAndKeepsTheName) {
    DataFileWriter w;
    LegacyGame(w).Header().roomOrder = {0, 1};
    zvtools::RoomEntry small = NamedRoom("small");
    small.width = 100;
    zvtools::RoomEntry big = NamedRoom("big");
    big.width = 2000;
    big.tiles.resize(3);
    Rooms(w) = {small, big};
    ASSERT_TRUE(LoadWriter(w).dispatch);

    EXPECT_TRUE(Room_Assign(0, 1));
    EXPECT_EQ(Room_Data(0)->m_width, 2000);
    EXPECT_EQ(Room_Data(0)->m_tileCount, 3) << "assign builds the live tiles";
    EXPECT_STREQ(Room_GetName(0), "small");
    // Source and target are the same slot here, so an assign that discarded the target before
    // copying would lose the width of 2000.
    EXPECT_TRUE(Room_Assign(1, 1)) << "a room assigned to itself";
    EXPECT_EQ(Room_Data(1)->m_width, 2000);
    EXPECT_FALSE(Room_Assign(0, 2));
    EXPECT_FALSE(Room_Assign(-1, 0));
}

TEST(RoomList, IdCountersStartAtTheHeaderWords) {
    DataFileWriter w;
    LegacyGame(w).Header().lastInstanceId = 100123;
    w.Header().lastTileId = 10000050;
    Rooms(w) = {NamedRoom("r")};
    ASSERT_TRUE(LoadWriter(w).dispatch);
    EXPECT_EQ(Room_GetLastInstanceId(), 100123);
    EXPECT_EQ(Room_GetLastTileId(), 10000050);
    // The counter is advanced first and then returned: 10000050 in the header makes 10000051 the
    // first new id, and the getter reports that same value afterwards.
    EXPECT_EQ(Room_NextTileId(), 10000051);
    EXPECT_EQ(Room_GetLastTileId(), 10000051);
}

TEST(RoomList, FreeAllEmptiesEverything) {
    LoadFiveSlots();
    Room_FreeAll();
    EXPECT_EQ(Room_Number(), 0);
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Run_CurrentRoom, nullptr);
    EXPECT_EQ(Room_Add(), 0) << "the list grows again after a teardown";
    // Removes the room just added, so that the global list is empty again for whatever test runs
    // next.
    Room_FreeAll();
}

TEST(RoomList, MalformedChunksAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
    };
    // The bodies are little-endian words. The first claims 3 entries but holds a single offset, 8;
    // the second claims one entry at offset 0x0ffffff0, far past the end of so small a file.
    const std::vector<Case> cases = {
        {"count beyond the body", {3, 0, 0, 0, 8, 0, 0, 0}},
        {"entry outside the file", {1, 0, 0, 0, 0xf0, 0xff, 0xff, 0x0f}},
    };
    for (const Case& c : cases) {
        DataFileWriter w;
        LegacyGame(w);
        w.AddRawChunk("ROOM", c.body);
        LoadResult r = LoadWriter(w);
        EXPECT_FALSE(r.dispatch) << c.name;
        EXPECT_NE(r.output.find("ROOM"), std::string::npos) << c.name << ": " << r.output;
    }
}

TEST(RoomList, AListOutsideTheFileIsRefused) {
    DataFileWriter w;
    LegacyGame(w);
    Rooms(w) = {NamedRoom("r")};
    std::vector<uint8_t> bytes = Build(w);
    const zvtools::ChunkPlacementInfo* room = w.Report().Find("ROOM");
    ASSERT_NE(room, nullptr);
    uint32_t entry;
    // The chunk body starts with the room count, so the offset of the first room's entry is the
    // word 4 bytes in.
    memcpy(&entry, &bytes[room->body + 4], 4);
    // This offset is still positive as a signed 32-bit number, so it has to be refused for lying
    // past the end of the file and not for being negative.
    const uint32_t far = 0x7ffffff0u;
    memcpy(&bytes[entry + 52], &far, 4);  // the tile list
    LoadResult r = LoadBytes(bytes);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("ROOM"), std::string::npos) << r.output;
}

}  // namespace

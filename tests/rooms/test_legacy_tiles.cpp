/*
 * Checks how a CRoom keeps its array of live tiles, and the separate list of tile entries from
 * which a running copy builds such tiles. The fixture makes a new room for each test and resets
 * the shared id counter, so ids can be compared with fixed numbers. Tests insert tiles, call the
 * room's lookup, layer, delete and sort methods, and then read the array directly. Deleting and
 * sorting can change positions, so an index may not outlive such a call, while the id stays with
 * its tile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rooms/room.h"

namespace {

// Leaves the id out, because InsertTile assigns it.
RoomTile Tile(float x, float y, float depth, int32_t width = 16, int32_t height = 16, float xscale = 1,
              float yscale = 1) {
    RoomTile t{};
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    t.depth = depth;
    t.xscale = xscale;
    t.yscale = yscale;
    t.visible = true;
    return t;
}

class LegacyTiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is not part of the room, so a new CRoom does not reset it. The next tile
        // gets 10000001.
        Room_SetLastTileId(10000000);
        room = new CRoom();
    }
    void TearDown() override { delete room; }
    std::vector<float> Depths() const {
        std::vector<float> d;
        for (int32_t i = 0; i < room->m_tileCount; ++i) d.push_back(room->m_tiles[i].depth);
        return d;
    }
    CRoom* room = nullptr;
};

TEST_F(LegacyTiles, InsertTakesTheNextIdAndFindRemembersIt) {
    EXPECT_EQ(room->InsertTile(Tile(0, 0, 1)), 0);
    EXPECT_EQ(room->InsertTile(Tile(0, 0, 1)), 1);
    EXPECT_EQ(room->m_tiles[0].id, 10000001);
    EXPECT_EQ(room->m_tiles[1].id, 10000002);
    EXPECT_EQ(room->m_lastFoundTile, 1);
    EXPECT_EQ(room->FindTile(10000001), 0);
    EXPECT_EQ(room->m_lastFoundTile, 0);
    room->m_tiles[1].id = 10000001;  // a second tile with the id: the remembered one answers
    EXPECT_EQ(room->FindTile(10000001), 0);
    EXPECT_EQ(room->FindTile(5), -1);
    EXPECT_EQ(room->m_lastFoundTile, 0) << "a miss keeps the remembered index";
    // Two tiles are there already, so 25 more make 27. The capacity goes 10, 20, 30, the last step
    // being taken for tile 21.
    for (int i = 0; i < 25; ++i) room->InsertTile(Tile(0, 0, 1));
    EXPECT_EQ(room->m_tileCount, 27);
    EXPECT_EQ(room->m_tileCapacity, 30) << "grows by 10";
}

TEST_F(LegacyTiles, APointIsInsideBetweenTheInclusiveAndExclusiveEdges) {
    room->InsertTile(Tile(10, 10, 0));
    // A negative scale extends the tile to the left: 100 + 16 * -1 = 84, so it covers 84 up to but
    // not including 100. The smaller bound stays the inclusive one.
    room->InsertTile(Tile(100, 0, 1, 16, 16, -1, 1));
    struct Case {
        const char* name;
        float depth, x, y;
        int32_t found;
    };
    const std::vector<Case> cases = {
        {"top-left corner", 0, 10, 10, 0},
        {"just inside bottom-right", 0, 25.9f, 25.9f, 0},
        {"right edge", 0, 26, 10, -1},
        {"above", 0, 12, 9.9f, -1},
        {"other depth", 1, 12, 12, -1},
        {"negative scale, left bound", 1, 84, 5, 1},
        {"negative scale, at x", 1, 100, 5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(room->FindTileAt(c.depth, c.x, c.y), c.found) << c.name;
}

TEST_F(LegacyTiles, FindAtPrefersTheNearestCentreThenTheLowerIndex) {
    room->InsertTile(Tile(0, 0, 5, 32, 32));    // centre 16,16
    room->InsertTile(Tile(8, 8, 5, 16, 16));    // centre 16,16: equal
    room->InsertTile(Tile(10, 10, 5, 8, 8));    // centre 14,14
    // All three tiles contain this point. The first two have their centre exactly on it, and the
    // tie goes to index 0.
    EXPECT_EQ(room->FindTileAt(5, 16, 16), 0);
    EXPECT_EQ(room->FindTileAt(5, 13, 13), 2);
    EXPECT_EQ(room->m_lastFoundTile, 2);
}

TEST_F(LegacyTiles, LayerOperationsActOnTilesOfEqualDepth) {
    room->InsertTile(Tile(0, 0, 3));
    room->InsertTile(Tile(0, 0, 4));
    room->InsertTile(Tile(50, 0, 3));
    room->HideTileLayer(3);
    EXPECT_FALSE(room->m_tiles[0].visible);
    EXPECT_TRUE(room->m_tiles[1].visible);
    EXPECT_FALSE(room->m_tiles[2].visible);
    room->ShowTileLayer(3);
    EXPECT_TRUE(room->m_tiles[2].visible);
    room->ShiftTileLayer(3, 5, -2);
    EXPECT_EQ(room->m_tiles[2].x, 55.0f);
    EXPECT_EQ(room->m_tiles[2].y, -2.0f);
    EXPECT_EQ(room->m_tiles[1].x, 0.0f);
    room->SetTileLayerDepth(4, 3);
    EXPECT_EQ(Depths(), (std::vector<float>{3, 3, 3}));
    // After the shift the last tile covers x 55 to 71 and y -2 to 14. The other two end at x 21
    // and 16, so the point lies in one tile.
    room->DeleteTilesAt(3, 56, 0);
    ASSERT_EQ(room->m_tileCount, 2);
    EXPECT_EQ(room->m_tiles[1].x, 0.0f);
}

TEST_F(LegacyTiles, DeletingTheLastTilesFreesTheArray) {
    room->InsertTile(Tile(0, 0, 1));
    room->InsertTile(Tile(0, 0, 2));
    room->DeleteTileLayer(9);
    EXPECT_EQ(room->m_tileCount, 2) << "no tile of that depth";
    // The argument is an array index, not a tile id; an index outside the array is ignored.
    room->DeleteTile(5);
    room->DeleteTile(-1);
    EXPECT_EQ(room->m_tileCount, 2);
    room->DeleteTile(0);
    EXPECT_EQ(Depths(), std::vector<float>{2});
    // Removing the last tile also releases the storage, so a pointer taken from m_tiles earlier is
    // dead.
    room->DeleteTileLayer(2);
    EXPECT_EQ(room->m_tileCount, 0);
    EXPECT_EQ(room->m_tileCapacity, 0);
    EXPECT_EQ(room->m_tiles, nullptr);
    EXPECT_EQ(room->InsertTile(Tile(0, 0, 1)), 0) << "a new array starts";
    EXPECT_EQ(room->m_tileCapacity, 10);
}

TEST_F(LegacyTiles, SortIsStableAndDeepestFirst) {
    // Ids run from 10000001 in this order, so the two tiles of depth 20 are 10000002 and 10000003
    // and must keep that sequence.
    for (float d : {10.0f, 20.0f, 20.0f, 5.0f}) room->InsertTile(Tile(0, 0, d));
    room->SortTiles();
    EXPECT_EQ(Depths(), (std::vector<float>{20, 20, 10, 5}));
    EXPECT_EQ(room->m_tiles[0].id, 10000002);
    EXPECT_EQ(room->m_tiles[1].id, 10000003);
}

TEST_F(LegacyTiles, AddTileAppendsAnEntryWithTheNextId) {
    ASSERT_TRUE(room->CreateEmptyEntry());
    // The position comes late in the call but first in the entry: 30 and 40 land in words 0 and 1,
    // and the leading 4 in word 2.
    const int32_t id = room->AddTile(4, 1, 2, 16, 8, 2.0f, 0.5f, 30, 40, 1000, 0x80FFFFFFu);
    EXPECT_EQ(id, 10000001);
    EXPECT_EQ(room->AddTile(4, 0, 0, 8, 8, 1, 1, 0, 0, 0, 0xFFFFFFFFu), 10000002);
    ASSERT_EQ(room->m_tileEntries->count, 2);
    const uint8_t* e = room->m_tileEntries->Items()[0];
    EXPECT_EQ(Room_EntryWord(e, 0), 30);
    EXPECT_EQ(Room_EntryWord(e, 1), 40);
    EXPECT_EQ(Room_EntryWord(e, 2), 4);
    EXPECT_EQ(Room_EntryWord(e, 7), 1000);
    EXPECT_EQ(Room_EntryWord(e, 8), 10000001);
    EXPECT_EQ(Room_EntryFloat(e, 9), 2.0f);
    EXPECT_EQ(Room_EntryFloat(e, 10), 0.5f);
    EXPECT_EQ(static_cast<uint32_t>(Room_EntryWord(e, 11)), 0x80FFFFFFu);
    room->ClearTiles();
    EXPECT_EQ(room->m_tileEntries->count, 0);

    CRoom* copy = new CRoom();
    room->AddTile(4, 0, 0, 8, 8, 1, 1, 7, 0, 0, 0xFFFFFFFFu);
    // With true as the last argument, the copy builds its live tiles from the entries.
    copy->CopyFrom(room, false, true);
    ASSERT_EQ(copy->m_tileCount, 1) << "a room start builds the added tile";
    EXPECT_EQ(copy->m_tiles[0].x, 7.0f);
    delete copy;
}

}  // namespace

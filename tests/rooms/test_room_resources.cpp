// The room-editing resource builtins, called by name through the builtin
// table over a loaded room list: the indices and names of added, duplicated
// and assigned rooms, instance and tile entries, and the parent link of
// objects with the instance lists that follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "runtime/runtime.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "lib/graphic_chunks.h"
#include "room_test_support.h"
#include "script/function_table.h"
#include "script/value.h"


namespace {

using zvtools::DataFileWriter;

// Gives a test two loaded rooms, three backgrounds and a builtin table with only the object and
// room families. The room list, the object table and the function table are global, so they are
// emptied again after each test.
class RoomResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears whatever another test registered, so that the lookups by name in Call see only
        // what is registered here.
        Function_Free();
        ObjectResource_RegisterFunctions();
        RoomResource_RegisterFunctions();
        DataFileWriter w;
        LegacyGame(w).Header().roomOrder = {0, 1};
        // Backgrounds 0..2 exist for these tests.
        for (int i = 0; i < 3; ++i) zvtools::AddBackground(w, zvtools::BackgroundDef{});
        zvtools::RoomEntry first = NamedRoom("first");
        first.width = 320;
        first.instances.resize(1);
        // This id lies below the counter set at the end of SetUp, so it cannot collide with ids
        // handed out during a test.
        first.instances[0].id = 100007;
        zvtools::RoomEntry second = NamedRoom("second");
        second.width = 900;
        second.tiles.resize(2);
        Rooms(w) = {first, second};
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        // Fixes the counter after the load, which makes the next instance id 100101 regardless of
        // what the header held.
        Room_SetLastInstanceId(100100);
    }
    void TearDown() override {
        Room_FreeAll();
        Object_FreeAll();
        Function_Free();
    }
    // The builtin's result as a real (NAN when it left the preset undefined
    // result alone); the console output it made in *output.
    double Call(const char* name, std::vector<double> values, std::string* output = nullptr) {
        // An unknown name is recorded as a failure without stopping the test; the handler is then
        // tested for null before the call.
        int32_t number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetEntry(number, nullptr, &handler, nullptr);
        // The spare element keeps args.data() pointing at a real RValue when a builtin such as
        // room_add is called without arguments.
        std::vector<RValue> args(values.size() + 1);
        for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
        RValue result;
        // The preset lets the caller tell a builtin that wrote nothing, seen as NAN, from one that
        // returned 0 or -1.
        RValue_SetUndefined(&result);
        testing::internal::CaptureStdout();
        if (handler) handler(&result, nullptr, nullptr, static_cast<int>(values.size()), args.data());
        const std::string printed = testing::internal::GetCapturedStdout();
        if (output) *output = printed;
        // A result of another kind than a real also comes out as NAN, so NAN by itself does not
        // prove that the result was left alone.
        return RValue_Kind(&result) == VALUE_REAL ? result.real : NAN;
    }
};

TEST_F(RoomResources, AddedDuplicatedAndAssignedRoomsTakeTheirIndicesAndNames) {
    struct Row {
        const char* builtin;
        std::vector<double> args;
        double result;  // NAN: none written
        int room;       // the room whose name and width are checked, -1 none
        const char* name;
        int width;
    };
    // The rows run in sequence on one list and depend on each other. Two loaded rooms make the
    // first add 2 and the duplicate 3; the two refused duplicates append nothing, so the next add
    // gets 4. Room 3 is a copy of room 1, which is why assigning it to room 4 gives a width of
    // 900.
    const std::vector<Row> rows = {
        {"room_add", {}, 2, 2, "__newroom2", 1024},
        {"room_duplicate", {1}, 3, 3, "__newroom3", 900},
        {"room_duplicate", {7}, -1, -1, nullptr, 0},   // no such room: nothing appended
        {"room_duplicate", {-1}, -1, -1, nullptr, 0},
        {"room_add", {}, 4, 4, "__newroom4", 1024},     // numbered by the slot count
        {"room_assign", {0, 1}, NAN, 0, "first", 900},  // the slot keeps its name
        {"room_assign", {4, 3}, NAN, 4, "__newroom4", 900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.builtin) + "(" + (row.args.empty() ? "" : std::to_string(row.args[0])) + ")");
        const double got = Call(row.builtin, row.args);
        // NAN never compares equal, not even to itself, so the rows without a result need this
        // separate check.
        if (std::isnan(row.result)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(got, row.result);
        }
        if (row.room < 0) continue;
        EXPECT_STREQ(Room_GetName(row.room), row.name);
        ASSERT_NE(Room_Data(row.room), nullptr);
        if (row.width != 1024) {
            EXPECT_EQ(Room_Data(row.room)->m_width, row.width);
        }
    }
    EXPECT_EQ(Room_Number(), 5);

    std::string output;
    // Only indices 0 to 4 exist now, so the source 9 is missing. Room 0 must keep the width of 900
    // it got from the earlier assign.
    Call("room_assign", {0, 9}, &output);
    EXPECT_NE(output.find("Error assigning a room."), std::string::npos) << output;
    EXPECT_EQ(Room_Data(0)->m_width, 900) << "a failed assign changes nothing";
}

TEST_F(RoomResources, InstanceEntriesTakeTheNextIdsAndClearingKeepsThem) {
    // The counter stands at 100100, and the two successful adds take 100101 and 100102, although
    // they go to different rooms.
    EXPECT_EQ(Call("room_instance_add", {0, 10, 20, 0}), 100101);
    EXPECT_EQ(Call("room_instance_add", {1, 0, 0, 0}), 100102);
    EXPECT_EQ(Call("room_instance_add", {9, 0, 0, 0}), -1);
    EXPECT_EQ(Room_GetLastInstanceId(), 100102) << "a missing room takes no id";
    // The duplicate carries the entries, ids included.
    const int copy = static_cast<int>(Call("room_duplicate", {0}));
    const RoomEntryArray* entries = Room_Data(copy)->m_instanceEntries;
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->count, 2);
    // Word 3 of an instance entry is its id: the first came from the loaded file, the second from
    // the room_instance_add call above.
    EXPECT_EQ(Room_EntryWord(entries->Items()[0], 3), 100007);
    EXPECT_EQ(Room_EntryWord(entries->Items()[1], 3), 100101);
    EXPECT_EQ(Room_Data(copy)->m_active.count, 0) << "a room of the list holds no live instances";

    const int before = Room_Data(0)->m_instanceEntries->count;
    Call("room_instance_clear", {0});
    Call("room_instance_clear", {copy});
    EXPECT_EQ(Room_Data(0)->m_instanceEntries->count, before) << "clearing is intended to change nothing";
    EXPECT_EQ(Room_Data(copy)->m_instanceEntries->count, 2);
}

TEST_F(RoomResources, TileEntriesNeedABackgroundAndARoom) {
    std::string output;
    // Only backgrounds 0 to 2 were written by SetUp, so 5 is missing while room 0 exists. The next
    // call turns this round, with a valid background and no room 9.
    EXPECT_EQ(Call("room_tile_add", {0, 5, 0, 0, 16, 16, 0, 0, 0}, &output), -1);
    EXPECT_NE(output.find("Background does not exist."), std::string::npos) << output;
    EXPECT_EQ(Call("room_tile_add", {9, 1, 0, 0, 16, 16, 0, 0, 0}), -1);

    Room_SetLastTileId(10000010);
    EXPECT_EQ(Call("room_tile_add", {0, 1, 2, 3, 16, 8, 40, 50, 7}), 10000011);
    struct Row {
        double alpha;
        uint32_t colour;
    };
    // Alpha becomes the top byte of the colour word: it is clamped to 0..1, scaled by 255 and
    // truncated. So 0.5 gives 127.5 and then 0x7F, 2.0 gives 0xFF, and both -1 and NAN give 0. The
    // lower three bytes stay 0xFFFFFF.
    for (const Row& row : {Row{0.5, 0x7FFFFFFFu}, Row{2.0, 0xFFFFFFFFu}, Row{-1.0, 0x00FFFFFFu}, Row{NAN, 0x00FFFFFFu}}) {
        SCOPED_TRACE(row.alpha);
        const double id = Call("room_tile_add_ext", {0, 2, 0, 0, 16, 16, 0, 0, 0, 2, 3, row.alpha});
        ASSERT_GT(id, 10000011);
        // Fetched after the call and not kept across it, so the check does not depend on whether
        // an added entry moves the array.
        const RoomEntryArray* tiles = Room_Data(0)->m_tileEntries;
        const uint8_t* last = tiles->Items()[tiles->count - 1];
        EXPECT_EQ(static_cast<uint32_t>(Room_EntryWord(last, 11)), row.colour);
        EXPECT_EQ(Room_EntryFloat(last, 9), 2.0f);
        EXPECT_EQ(Room_EntryFloat(last, 10), 3.0f);
    }
    const uint8_t* first = Room_Data(0)->m_tileEntries->Items()[0];
    // The entry does not keep the argument order. The seventh argument, 40, is in word 0, the
    // background 1 in word 2, the width 16 in word 5 and the last argument, 7, in word 7.
    EXPECT_EQ(Room_EntryWord(first, 0), 40);
    EXPECT_EQ(Room_EntryWord(first, 2), 1);
    EXPECT_EQ(Room_EntryWord(first, 5), 16);
    EXPECT_EQ(Room_EntryWord(first, 7), 7);

    Call("room_tile_clear", {1});
    EXPECT_EQ(Room_Data(1)->m_tileEntries->count, 0);
    // One entry from room_tile_add and four from the rows remain in room 0, since clearing room 1
    // concerns only that room.
    EXPECT_EQ(Room_Data(0)->m_tileEntries->count, 5);
}

// base <- mid <- leaf, and other; one instance of leaf.
TEST_F(RoomResources, AParentChangeMovesTheInstancesAndRefusesCycles) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Object_Add(), i);
    Object_SetParent(1, 0);
    Object_SetParent(2, 1);
    CObject* base = Object_Lookup(0);
    CObject* mid = Object_Lookup(1);
    CObject* other = Object_Lookup(3);
    CInstance* leaf = new CInstance(100500, 2, false, 0, 0);
    // The object pointer is set by hand before AddInstance is called on that object.
    leaf->i_object = Object_Lookup(2);
    leaf->i_object->AddInstance(leaf);
    // m_allInstances also counts instances of descendants, so base, two levels above leaf, already
    // holds one.
    ASSERT_EQ(base->m_allInstances.count, 1);

    struct Row {
        double object, parent;
        const char* message;  // null: none
        int32_t midParent;
        int baseCount, otherCount;
    };
    // The rows run in sequence, each starting from the links the last one left. The refused rows
    // and the self-parent row keep mid under base. Moving mid to other shifts the leaf instance
    // from base's count to other's; a negative parent detaches mid, so neither counts it; the last
    // row restores the start.
    const std::vector<Row> rows = {
        {0, 2, "Creating a cycle in the parent relation.", 0, 1, 0},
        {0, 1, "Creating a cycle in the parent relation.", 0, 1, 0},
        {1, 9, "Setting a non-existing parent.", 0, 1, 0},
        {1, 1, nullptr, 0, 1, 0},  // its own parent: nothing
        {1, 3, nullptr, 3, 0, 1},
        {1, -5, nullptr, -1, 0, 0},
        {1, 0, nullptr, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.object) + " -> " + std::to_string(row.parent));
        std::string output;
        Call("object_set_parent", {row.object, row.parent}, &output);
        if (row.message) {
            EXPECT_NE(output.find(row.message), std::string::npos) << output;
        } else {
            // Both refusal messages contain the word "parent", so its absence shows that neither
            // was printed.
            EXPECT_EQ(output.find("parent"), std::string::npos) << output;
        }
        EXPECT_EQ(base->m_parent, -1);
        EXPECT_EQ(mid->m_parent, row.midParent);
        EXPECT_EQ(base->m_allInstances.count, row.baseCount);
        EXPECT_EQ(other->m_allInstances.count, row.otherCount);
        // The leaf object stays below mid in every row, so mid's count does not change whatever
        // happens above it.
        EXPECT_EQ(mid->m_allInstances.count, 1);
        // The child table must agree with the parent link: base lists object 1 exactly while mid's
        // parent is 0.
        EXPECT_EQ(base->m_children->Find(1) != nullptr, row.midParent == 0);
    }
    // The instance leaves every list it is in; none keeps a stale node.
    delete leaf;
    // The last row put mid back under base, so base still counted the instance right before the
    // delete.
    EXPECT_EQ(base->m_allInstances.count, 0);
    EXPECT_EQ(other->m_allInstances.count, 0);

    Call("object_set_collisions", {3, 0});
    EXPECT_EQ(other->m_flags & OBJECT_COLLISIONS_ENABLED, 0);
    Call("object_set_collisions", {3, 1});
    EXPECT_NE(other->m_flags & OBJECT_COLLISIONS_ENABLED, 0);
}

// The era decides which view, camera and depth builtins exist; every name
// of the three families is registered once.
TEST(ResourceRegistration, TheEraChoosesTheViewCameraAndDepthBuiltins) {
    // The era is a global switch; it is put back at the end so that later tests see the value they
    // started with.
    const bool saved = Game_LayerEra;
    const char* const legacyOnly[] = {"object_get_depth", "object_set_depth", "room_set_view"};
    const char* const layerOnly[] = {"room_get_camera", "room_set_camera", "room_set_viewport", "room_get_viewport"};
    for (const bool layerEra : {false, true}) {
        SCOPED_TRACE(layerEra ? "layer era" : "legacy");
        // Without this the names registered in the first pass would still be in the table and be
        // counted as duplicates in the second.
        Function_Free();
        Game_LayerEra = layerEra;
        PathResource_RegisterFunctions();
        ObjectResource_RegisterFunctions();
        RoomResource_RegisterFunctions();
        std::vector<std::string> names;
        for (int32_t i = 0; i < Function_Count; ++i) names.push_back(Function_Table[i].name);
        auto count = [&](const std::string& name) { return std::count(names.begin(), names.end(), name); };
        for (const std::string& name : names) EXPECT_EQ(count(name), 1) << name;
        for (const char* name : legacyOnly) EXPECT_EQ(count(name), layerEra ? 0 : 1) << name;
        for (const char* name : layerOnly) EXPECT_EQ(count(name), layerEra ? 1 : 0) << name;
        // The three families have 34 + 24 + 25 = 83 names over both eras. The layer era drops the
        // three legacy names, leaving 80, and the legacy era drops the four layer names, leaving
        // 79.
        EXPECT_EQ(names.size(), 34u + 24u + 25u - (layerEra ? 3u : 4u));
    }
    Game_LayerEra = saved;
    Function_Free();
}

}  // namespace

/*
 * Checks how room entries written to a data file come back as CRoom objects, and how a running
 * copy is made from them. A test fills RoomEntry values, hands them to a DataFileWriter, loads the
 * result and compares the fields of the room. Loaded rooms are reached by index through a shared
 * table, in the order in which they were written. They are templates that hold entry lists;
 * CopyFrom turns tile entries into live tiles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/graphic_chunks.h"
#include "room_test_support.h"
#include "script/variable_names.h"


namespace {

// The variable name tables live until the process ends; they are emptied
// after the last test so that the leak checker finds every name freed.
class FreeVariableNames : public ::testing::Environment {
public:
    // GoogleTest runs this once after the last test of the whole program, not after each test.
    void TearDown() override { Variable_InitTables(0, 0); }
};
::testing::Environment* const kFreeVariableNames = ::testing::AddGlobalTestEnvironment(new FreeVariableNames);

using zvtools::DataFileWriter;
using zvtools::RoomEntry;

// Replaces the writer's room list with this one room and returns the loaded room, or nullptr when
// loading failed. It uses EXPECT because the fatal ASSERT macros return without a value and do not
// compile in a function with a result; callers have to assert on the pointer.
CRoom* LoadOne(DataFileWriter& w, const RoomEntry& room) {
    Rooms(w) = {room};
    LoadResult r = LoadWriter(w);
    EXPECT_TRUE(r.dispatch) << r.output;
    return r.dispatch ? Room_Data(0) : nullptr;
}

TEST(RoomEntry, TheRoomWordsAreRead) {
    DataFileWriter w;
    LegacyGame(w);
    RoomEntry e = NamedRoom("hall");
    e.caption = "The hall";
    e.width = 1024;
    e.height = 768;
    e.speed = 50;
    e.persistent = 1;
    e.colour = 0x123456;
    e.showColour = 0;
    CRoom* room = LoadOne(w, e);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(room->m_name, "hall");
    EXPECT_STREQ(room->m_caption, "The hall");
    EXPECT_EQ(room->m_width, 1024);
    EXPECT_EQ(room->m_height, 768);
    EXPECT_EQ(room->m_speed, 50);
    EXPECT_TRUE(room->m_persistent);
    EXPECT_EQ(room->m_colour, 0x123456u);
    EXPECT_FALSE(room->m_showColour);
    // The name must not point into the loaded file, so that the string does not depend on how long
    // the file stays in memory.
    EXPECT_FALSE(Data_IsInLoadedFile(room->m_name)) << "names are private copies";
}

TEST(RoomEntry, FlagsWord) {
    struct Case {
        const char* name;
        uint32_t flags, version;
        bool views, clearViewBackground, clearDisplay, layers;
    };
    // Bit 0 switches views on and bit 1 the clearing of the view background, while bit 2 works the
    // other way round: setting it turns clearDisplay off. The version goes into the upper half of
    // the word, so version 2 is 2 << 16, which is bit 17, and gives the room a layer list; version
    // 1 does not.
    const std::vector<Case> cases = {
        {"none", 0, 0, false, false, true, false},
        {"bits 0, 2 and 17", 0x5, 2, true, false, false, true},
        {"bit 1 only", 0x2, 1, false, true, true, false},
    };
    for (const Case& c : cases) {
        DataFileWriter w;
        LegacyGame(w);
        RoomEntry e = NamedRoom("r");
        e.flags = c.flags;
        e.entryVersion = c.version;
        CRoom* room = LoadOne(w, e);
        ASSERT_NE(room, nullptr) << c.name;
        EXPECT_EQ(room->m_viewsEnabled, c.views) << c.name;
        EXPECT_EQ(room->m_clearViewBackground, c.clearViewBackground) << c.name;
        EXPECT_EQ(room->m_clearDisplay, c.clearDisplay) << c.name;
        EXPECT_EQ(room->m_layerList != 0, c.layers) << c.name;
    }
}

TEST(RoomEntry, BackgroundsAndViewsFillTheirSlots) {
    DataFileWriter w;
    LegacyGame(w);
    // Background 3 is 64 x 32; no other background exists.
    zvtools::PageEntryDef page;
    page.uncroppedWidth = 64;
    page.uncroppedHeight = 32;
    // Three absent entries take indices 0 to 2, so that the real background gets index 3, the
    // number used by the room below.
    for (int i = 0; i < 3; ++i) zvtools::AddAbsentBackground(w);
    zvtools::BackgroundDef three;
    three.name = "bg_three";
    three.pageEntry = zvtools::AddPageEntry(w, page);
    zvtools::AddBackground(w, three);
    RoomEntry e = NamedRoom("r");
    e.backgrounds[1] = {1, 1, 3, 10, 20, 0, 1, -2, 4, 1};  // stretched 64 x 32
    e.backgrounds[2] = {1, 0, 7, 0, 0, 1, 1, 0, 0, 1};     // stretched, no such background
    // Visible flag, then x, y, width and height of the view, the same four for the port, two
    // borders, two speeds and the object to follow.
    e.views[5] = {1, 10, 20, 300, 200, 5, 6, 600, 400, 16, 8, 4, 3, 42};
    CRoom* room = LoadOne(w, e);
    ASSERT_NE(room, nullptr);
    const RoomBackground& b = *room->m_backgrounds[1];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.background, 3);
    EXPECT_EQ(b.x, 10.0f);
    EXPECT_EQ(b.y, 20.0f);
    EXPECT_FALSE(b.htiled);
    EXPECT_TRUE(b.vtiled);
    EXPECT_EQ(b.hspeed, -2.0f);
    EXPECT_EQ(b.vspeed, 4.0f);
    // The test sets no room size, so the default of 640 x 480 is divided by the background's
    // uncropped size.
    EXPECT_EQ(b.xscale, 10.0f) << "640 / 64";
    EXPECT_EQ(b.yscale, 15.0f) << "480 / 32";
    EXPECT_EQ(b.blend, 0xFFFFFFu);
    EXPECT_EQ(b.alpha, 1.0f);
    EXPECT_EQ(room->m_backgrounds[2]->xscale, 1.0f) << "stretch needs an existing background";
    EXPECT_EQ(room->m_backgrounds[0]->background, -1);

    const RoomView& v = *room->m_views[5];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 10.0f);
    EXPECT_EQ(v.viewW, 300.0f);
    EXPECT_EQ(v.portX, 5);
    EXPECT_EQ(v.portH, 400);
    EXPECT_EQ(v.borderX, 16);
    EXPECT_EQ(v.borderY, 8);
    EXPECT_EQ(v.speedX, 4);
    EXPECT_EQ(v.speedY, 3);
    EXPECT_EQ(v.followObject, 42);
    EXPECT_EQ(v.surfaceId, -1);
    EXPECT_EQ(room->m_views[0]->viewW, 640.0f);
}

TEST(RoomEntry, PhysicsIsReadFromFormatVersion6) {
    // 5 is the last version without physics, 6 the first with it, and 15 stands for later ones.
    // The same values are set each time, so just the version makes the difference.
    for (uint8_t version : {5, 6, 15}) {
        SCOPED_TRACE("format version " + std::to_string(version));
        DataFileWriter w;
        LegacyGame(w, version);
        RoomEntry e = NamedRoom("r");
        e.physics = 1;
        e.gravityX = 2.9f;
        e.gravityY = -7.6f;
        e.pixelsToMetres = 0.25f;
        CRoom* room = LoadOne(w, e);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->m_physics, version >= 6);
        // The fraction is dropped towards zero, so -7.6 becomes -7 and not -8. pixelsToMetres
        // keeps its fraction.
        EXPECT_EQ(room->m_gravityX, version >= 6 ? 2 : 0) << "truncated";
        EXPECT_EQ(room->m_gravityY, version >= 6 ? -7 : 0);
        EXPECT_EQ(room->m_pixelsToMetres, version >= 6 ? 0.25f : 0.0f);
    }
}

TEST(RoomEntry, InstanceEntriesAreListedAndAnEmptyListIsDropped) {
    DataFileWriter w;
    LegacyGame(w);
    RoomEntry withInstances = NamedRoom("full");
    withInstances.instances.resize(2);
    // An entry with object -1 is still listed, so code that walks the list has to expect that
    // value.
    withInstances.instances[1].objectIndex = -1;
    withInstances.instances[1].x = 77;
    RoomEntry empty = NamedRoom("empty");
    Rooms(w) = {withInstances, empty};
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    CRoom* full = Room_Data(0);
    ASSERT_NE(full->m_instanceEntries, nullptr);
    ASSERT_EQ(full->m_instanceEntries->count, 2);
    EXPECT_EQ(Room_EntryWord(full->m_instanceEntries->Items()[1], 0), 77);
    EXPECT_EQ(Room_EntryWord(full->m_instanceEntries->Items()[1], 2), -1);
    CRoom* none = Room_Data(1);
    // An empty instance list leaves a null pointer, while an empty tile list is an object with
    // count 0. Code that reads m_instanceEntries needs the null check.
    EXPECT_EQ(none->m_instanceEntries, nullptr);
    EXPECT_EQ(Room_EntryWord(none->m_entry, 12), 0) << "the empty list's word is cleared in the loaded data";
    ASSERT_NE(none->m_tileEntries, nullptr) << "a tile array exists even for no tiles";
    EXPECT_EQ(none->m_tileEntries->count, 0);
}

TEST(RoomEntry, ARunningCopyBuildsLiveTilesFromTheEntries) {
    DataFileWriter w;
    LegacyGame(w);
    RoomEntry e = NamedRoom("r");
    zvtools::RoomTileEntry t;
    t.x = 10;
    t.y = -4;
    t.background = 2;
    t.left = 1;
    t.top = 2;
    t.width = 16;
    t.height = 8;
    t.depth = 100;
    t.id = 10000007;
    t.xscale = 2;
    t.yscale = -1;
    // The top byte is the alpha and the lower three are the blend colour: 0x80 is 128, hence alpha
    // 128 / 255, and 0x123456 remains.
    t.colour = 0x80123456u;
    e.tiles = {t};
    e.caption = "c";
    CRoom* source = LoadOne(w, e);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->m_tileCount, 0) << "a template never holds live tiles";

    CRoom* copy = new CRoom();
    copy->CopyFrom(source, false, true);
    ASSERT_EQ(copy->m_tileCount, 1);
    const RoomTile& live = copy->m_tiles[0];
    EXPECT_EQ(live.x, 10.0f);
    EXPECT_EQ(live.y, -4.0f);
    EXPECT_EQ(live.background, 2);
    EXPECT_EQ(live.left, 1);
    EXPECT_EQ(live.top, 2);
    EXPECT_EQ(live.width, 16);
    EXPECT_EQ(live.height, 8);
    EXPECT_EQ(live.depth, 100.0f);
    EXPECT_EQ(live.id, 10000007);
    EXPECT_EQ(live.xscale, 2.0f);
    EXPECT_EQ(live.yscale, -1.0f);
    EXPECT_EQ(live.blend, 0x123456u);
    EXPECT_FLOAT_EQ(live.alpha, 128.0f / 255.0f);
    EXPECT_TRUE(live.visible);
    EXPECT_STREQ(copy->m_caption, "c");
    // Each room has its own caption string, but m_entry below is shared, so a change to the entry
    // data is seen through both.
    EXPECT_NE(copy->m_caption, source->m_caption);
    EXPECT_EQ(copy->m_entry, source->m_entry) << "a running copy shares its entry";

    CRoom* second = new CRoom();
    // The source is itself a running copy here, and false as the last argument makes CopyFrom take
    // over its live tiles.
    second->CopyFrom(copy, false, false);
    EXPECT_EQ(second->m_tileCount, 1) << "without instance creation the live tiles are copied";
    EXPECT_EQ(second->m_tiles[0].id, 10000007);
    delete second;
    delete copy;
}

TEST(RoomEntry, CreationCodeIsMadeWhenTheGameCarriesCode) {
    DataFileWriter w;
    LegacyGame(w);
    std::string error;
    // The returned index goes into the room entry; a negative one means failure, and error says
    // why.
    const int code = w.AddCode("qxl_RoomCC_r_Create", "push.i 1\npop.v.i global.made\n", &error);
    ASSERT_GE(code, 0) << error;
    w.DeclareVariable(zvtools::VarKind::Global, "made");
    RoomEntry with = NamedRoom("with");
    with.creationCode = code;
    RoomEntry without = NamedRoom("without");
    Rooms(w) = {with, without};
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    CRoom* room = Room_Data(0);
    ASSERT_NE(room->m_creationCode, nullptr);
    // The text is empty and not null, with or without code, so it can be read as a string in both
    // cases.
    EXPECT_STREQ(room->m_creationCodeText, "");
    EXPECT_EQ(Room_Data(1)->m_creationCode, nullptr);
    EXPECT_STREQ(Room_Data(1)->m_creationCodeText, "");

    const int copy = Room_Duplicate(0);
    EXPECT_EQ(Room_Data(copy)->m_creationCode, room->m_creationCode) << "copies share the code";
    Room_FreeAll();
}

}  // namespace

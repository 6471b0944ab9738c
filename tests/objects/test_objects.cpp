// Object classes loaded from "OBJT" chunks built by the writer: the merged
// event maps (inheritance and collision propagation), the event-object table
// and the collision pairs, names and indices, the entry layouts of the format
// versions, malformed chunks, and deleting objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "objects/events.h"
#include "core/game_file.h"
#include "core/game_load_support.h"
#include "core/options.h"
#include "lib/object_chunks.h"
#include "script/code.h"
#include "world_support.h"

namespace {

using zvtools::ObjectDef;
using zvtools::ObjectEvent;

// One entry of an event map: kind, subtype, owner, code index (-1 no code).
typedef std::tuple<int, int, int, int> Entry;

// Returns the merged map as sorted tuples, because slot order in the map is not something a test
// should depend on. Slots without an element are skipped. An index with no object gives an empty
// vector, the same result as an object without events, so an empty result alone does not show that
// the object exists.
std::vector<Entry> MapOf(int32_t index) {
    std::vector<Entry> entries;
    CObject* object = Object_Lookup(index);
    if (!object) return entries;
    for (int i = 0; i < object->m_events->Size(); ++i) {
        CEventMap::Element* e = object->m_events->SlotAt(i);
        // A slot can be vacant, so the loop runs over Size() slots and keeps only the occupied
        // ones.
        if (!e) continue;
        entries.emplace_back(Event_KeyKind(e->key), Event_KeySubtype(e->key), e->value->m_owner,
                             e->value->m_code ? e->value->m_code->m_index : -1);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Copies one row of the event-object table into a vector, so that a comparison checks the order of
// the indices as well as their presence. A count of 0 gives an empty vector.
std::vector<int32_t> EventList(int kind, int subtype) {
    const ObjectEventList& list = Object_EventLists[kind][subtype];
    return std::vector<int32_t>(list.objects, list.objects + list.count);
}

// Builds a definition from the three values most tests vary and leaves the other fields at their
// defaults. The parent is an index in the order the definitions are added to the writer, and -1
// means no parent.
ObjectDef Object(const char* name, int32_t parent, std::vector<ObjectEvent> events) {
    ObjectDef o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

// Each test adds code entries and object definitions to the fixture's writer, calls Load to build
// the file and read it back, and then inspects the global object table. The add order matters: the
// first definition becomes object 0, and parents and collision subtypes refer to these positions.
class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { TestObjects_Reset(); }
    // The option is put back here because the tree mode test switches it on and the setting is
    // global, so it would otherwise carry over into later tests.
    void TearDown() override {
        Object_FreeEventLists();
        Object_FreeAll();
        Option_Bit26 = false;
    }

    // A code entry per event, so that each event is told apart by its code.
    int Code(const std::string& name) {
        // Adds a minimal script body under the given name and returns its index. The index has
        // meaning only within this fixture's writer, so events that use it must go into the same
        // writer. A negative index reports the writer's error text.
        std::string error;
        int index = writer.AddCode(name, "exit.i\n", &error);
        EXPECT_GE(index, 0) << error;
        return index;
    }

    // Returns void because ASSERT_TRUE leaves through a plain return. A failed load therefore ends
    // this helper with a recorded fatal failure, but it does not by itself end the test that
    // called it.
    void Load() {
        LoadResult r = LoadWriter(writer);
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        output = r.output;
    }

    // The output of a successful load is kept so that a test can search it for messages after Load
    // returns.
    zvtools::DataFileWriter writer;
    std::string output;
};

// Three generations, indices 0 to 2, each adding to or replacing what the one above defines. Every
// event has its own code entry, so the maps show which definition won and not merely that one
// exists.
TEST_F(ObjectsTest, ParentsEventsAreMergedNearestFirstAndOwnEventsStay) {
    const int gpDraw = Code("gp_draw"), gpStep = Code("gp_step"), pStep = Code("p_step"), pCreate = Code("p_create"),
              cStep = Code("c_step");
    zvtools::AddObject(writer, Object("obj_gp", -1, {{8, 0, gpDraw}, {3, 0, gpStep}}));
    zvtools::AddObject(writer, Object("obj_parent", 0, {{3, 0, pStep}, {0, 0, pCreate}}));
    zvtools::AddObject(writer, Object("obj_child", 1, {{3, 0, cStep}}));
    Load();

    EXPECT_EQ(MapOf(0), (std::vector<Entry>{{3, 0, 0, gpStep}, {8, 0, 0, gpDraw}}));
    EXPECT_EQ(MapOf(1), (std::vector<Entry>{{0, 0, 1, pCreate}, {3, 0, 1, pStep}, {8, 0, 0, gpDraw}}));
    // The child takes create from object 1 and draw from object 0, two levels up. Step is defined
    // in all three, and the child's own one stays. The third number in each tuple is the defining
    // object, which inheriting does not change.
    EXPECT_EQ(MapOf(2), (std::vector<Entry>{{0, 0, 1, pCreate}, {3, 0, 2, cStep}, {8, 0, 0, gpDraw}}));

    CObject* child = Object_Lookup(2);
    EXPECT_EQ(child->FindEvent(8, 0), Object_Lookup(0)->FindEvent(8, 0)) << "an inherited entry shares the record";
    // FindOwnEvent ignores inherited entries, so draw is found by FindEvent above but not here,
    // while step, defined by the child itself, is found by both.
    EXPECT_EQ(child->FindOwnEvent(8, 0), nullptr);
    EXPECT_NE(child->FindOwnEvent(3, 0), nullptr);
    EXPECT_TRUE(child->HasAncestor(0));
    EXPECT_TRUE(child->HasAncestor(1));
    // An object does not count as its own ancestor.
    EXPECT_FALSE(child->HasAncestor(2));
    EXPECT_EQ(child->m_parentObject, Object_Lookup(1));
    EXPECT_NE(Object_Lookup(0)->m_children->Find(1), nullptr);
    EXPECT_NE(output.find("Collision Event time(microsecs)="), std::string::npos) << output;
}

// For kind 4 the subtype is the index of the object collided with. The indices are P 0, C1 1, C2
// 2, C3 3, X 4, Y 5 and Z 6, with C1 and C2 below P and C3 below C2. X reacts to P and C2, and Z
// to C2 alone.
TEST_F(ObjectsTest, CollisionEventsReachTheTargetsDescendantsUnlessOneIsDefined) {
    const int xP = Code("x_p"), xC2 = Code("x_c2"), zC2 = Code("z_c2");
    zvtools::AddObject(writer, Object("P", -1, {}));
    zvtools::AddObject(writer, Object("C1", 0, {}));
    zvtools::AddObject(writer, Object("C2", 0, {}));
    zvtools::AddObject(writer, Object("C3", 2, {}));
    zvtools::AddObject(writer, Object("X", -1, {{4, 0, xP}, {4, 2, xC2}}));
    zvtools::AddObject(writer, Object("Y", 4, {}));
    zvtools::AddObject(writer, Object("Z", -1, {{4, 2, zC2}}));
    Load();

    // X's P event reaches C1; C2 keeps X's own event, and C2's subtree gets
    // that one, never the P event.
    const std::vector<Entry> x = {{4, 0, 4, xP}, {4, 1, 4, xP}, {4, 2, 4, xC2}, {4, 3, 4, xC2}};
    EXPECT_EQ(MapOf(4), x);
    EXPECT_EQ(MapOf(5), x) << "a child reacts exactly as its parent";
    // Propagation goes down from the target only: Z's event for object 2 is copied to its child 3,
    // but not up to the parent 0 or across to the sibling 1.
    EXPECT_EQ(MapOf(6), (std::vector<Entry>{{4, 2, 6, zC2}, {4, 3, 6, zC2}}));
    // Being the target of a collision event adds nothing to the target's own map. P and C3 define
    // no events, so theirs stay empty.
    EXPECT_TRUE(MapOf(0).empty());
    EXPECT_TRUE(MapOf(3).empty());
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(Object_Lookup(i)->m_flags & OBJECT_EVENTS_MERGED) << i;
}

// The absent entry takes index 2, so C is object 3 and D is object 4. C defines no alarm but has A
// as its parent, which is why alarm 12 lists both 0 and 3. The pairs of subtypes sit on either
// side of each kind's limit, such as 12 and 13 for alarms.
TEST_F(ObjectsTest, TheEventObjectTableListsObjectsPerKindAndSubtype) {
    const int c = Code("any");
    zvtools::AddObject(writer, Object("A", -1, {{2, 12, c}, {2, 13, c}, {12, 0, c}}));
    zvtools::AddObject(writer, Object("B", -1, {{8, 77, c}, {8, 78, c}}));
    zvtools::AddAbsentObject(writer);
    zvtools::AddObject(writer, Object("C", 0, {{3, 0, c}, {4, 1, c}}));
    zvtools::AddObject(writer, Object("D", -1, {{5, 128, c}, {5, 129, c}, {14, 0, c}}));
    Load();
    Object_BuildEventLists();

    struct Row {
        const char* name;
        int kind, subtype;
        std::vector<int32_t> objects;
    } rows[] = {
        {"alarm 12 is built, inherited too", 2, 12, {0, 3}},
        {"alarm 13 is not built", 2, 13, {}},
        {"draw 77 is built", 8, 77, {1}},
        {"draw 78 is not built", 8, 78, {}},
        {"step", 3, 0, {3}},
        {"keyboard 128 is built", 5, 128, {4}},
        {"keyboard 129 is not built", 5, 129, {}},
        {"pre-create", 14, 0, {4}},
        {"collision events use the pair list", 4, 1, {}},
        {"clean up is not built", 12, 0, {}},
    };
    // Subtypes outside the built range are still looked up, and they must give an empty list.
    for (const Row& row : rows) EXPECT_EQ(EventList(row.kind, row.subtype), row.objects) << row.name;
}

// The indices are idle 0, an absent entry 1, E 2, F 3, G 4 and H 5. E and F name each other, which
// must give one pair; G names itself; H names the absent entry.
TEST_F(ObjectsTest, CollisionPairsAreListedOncePerPairOutsideTreeMode) {
    const int c = Code("any");
    zvtools::AddObject(writer, Object("idle", -1, {}));
    zvtools::AddAbsentObject(writer);
    zvtools::AddObject(writer, Object("E", -1, {{4, 3, c}}));
    zvtools::AddObject(writer, Object("F", -1, {{4, 2, c}}));
    zvtools::AddObject(writer, Object("G", -1, {{4, 4, c}}));
    zvtools::AddObject(writer, Object("H", -1, {{4, 1, c}}));
    Load();
    Object_BuildEventLists();

    std::vector<std::tuple<int, int, bool, bool>> pairs;
    for (int i = 0; i < Object_CollisionPairCount; ++i) {
        const CollisionPair& p = Object_CollisionPairs[i];
        EXPECT_EQ(p.active, 1);
        // The last two fields check the cached pointers: objectA must match the lookup of index a,
        // while objectB is only tested for being set.
        pairs.emplace_back(p.a, p.b, p.objectA == Object_Lookup(p.a), p.objectB != nullptr);
    }
    // E against F and F against E fold into (2, 3). G against itself is kept as (4, 4). H keeps
    // its pair with index 1 although no object is there, so objectB is null and code that walks
    // the pairs has to allow for that.
    EXPECT_EQ(pairs, (std::vector<std::tuple<int, int, bool, bool>>{
                         {2, 3, true, true}, {4, 4, true, true}, {5, 1, true, false}}));
    // Both ends of a pair carry the participant flag. Object 0 neither defines a collision event
    // nor is the target of one, so it stays unmarked.
    for (int i : {2, 3, 4, 5}) EXPECT_TRUE(Object_Lookup(i)->m_flags & OBJECT_COLLISION_PARTICIPANT) << i;
    EXPECT_FALSE(Object_Lookup(0)->m_flags & OBJECT_COLLISION_PARTICIPANT);
}

// In tree mode the participant flags are still set on both the reacting object and its target,
// although the pair list stays empty.
TEST_F(ObjectsTest, TreeModeListsNoPairsUnlessAnObjectUsesPhysics) {
    const int c = Code("any");
    writer.Header().featureMask = 0;  // bit 57 clear
    zvtools::AddObject(writer, Object("E", -1, {{4, 1, c}}));
    zvtools::AddObject(writer, Object("F", -1, {}));
    Load();
    // The option is set after the load and before the lists are built, since building them is the
    // step whose result depends on it here.
    Option_Bit26 = true;
    Object_BuildEventLists();
    EXPECT_EQ(Object_CollisionPairCount, 0);
    EXPECT_TRUE(Object_Lookup(0)->m_flags & OBJECT_COLLISION_PARTICIPANT);
    EXPECT_TRUE(Object_Lookup(1)->m_flags & OBJECT_COLLISION_PARTICIPANT);

    // Physics is switched on for the target, not for the object that defines the event, and this
    // alone brings the pair list back. The second build starts the count afresh, giving 1.
    Object_Lookup(1)->m_usesPhysics = true;
    Object_BuildEventLists();
    EXPECT_EQ(Object_CollisionPairCount, 1);
}

// Ten loaded objects, with the name "twin" at both 4 and 6 and no name at 7. The test then adds
// and deletes at run time to show how indices and the count behave.
TEST_F(ObjectsTest, NamesIndicesAndRunTimeObjects) {
    for (int i = 0; i < 10; ++i) {
        if (i == 7) {
            ObjectDef nameless;
            zvtools::AddObject(writer, nameless);
        } else {
            // The string made by std::to_string and the addition is a temporary, but it lives
            // until the end of this whole statement, so the pointer from c_str() is still valid
            // when Object reads it.
            zvtools::AddObject(writer, Object(i == 6 ? "twin" : i == 4 ? "twin" : ("o" + std::to_string(i)).c_str(),
                                              -1, {}));
        }
    }
    Load();
    EXPECT_EQ(Object_Count, 10);
    EXPECT_EQ(Object_Find("twin"), 4) << "the first in table order";
    EXPECT_EQ(Object_Find("o9"), 9);
    // The lookup is case-sensitive, and -1 reports that no name matched.
    EXPECT_EQ(Object_Find("O9"), -1);
    EXPECT_STREQ(Object_Name(3), "o3");
    EXPECT_EQ(Object_Name(7), nullptr) << "a present object without a name";
    // An index past the end or below 0 gives a placeholder text, whereas the nameless object at 7
    // gives a null pointer. Callers must handle both answers.
    EXPECT_STREQ(Object_Name(10), "<undefined>");
    EXPECT_STREQ(Object_Name(-4), "<undefined>");

    // A new object takes the current count as its index, 10 here, and its name is formed from that
    // number.
    EXPECT_EQ(Object_Add(), 10);
    EXPECT_STREQ(Object_Name(10), "__newobject10");
    EXPECT_EQ(Object_Lookup(10)->m_flags, OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED);
    EXPECT_TRUE(Object_Delete(3));
    // The second deletion finds nothing at the index and reports false.
    EXPECT_FALSE(Object_Delete(3));
    EXPECT_FALSE(Object_Exists(3));
    EXPECT_EQ(Object_Add(), 11) << "indices are never reused";
    // Ten loaded plus two added makes 12: the count is the next index to hand out, not the number
    // of living objects, so deleting object 3 does not lower it.
    EXPECT_EQ(Object_Count, 12);

    EXPECT_TRUE(Object_Prepare());
    Object_FreeAll();
    EXPECT_STREQ(Object_Name(0), "<undefined>");
    EXPECT_FALSE(Object_Exists(0));
}

// One object with values unlike the defaults is written in each version and read back. Where a
// version has no room for a word, the default must appear and not the value set here: version 8 is
// given friction 0.75 but reads back 0.2, and it reads awake as true although false was set.
TEST_F(ObjectsTest, EntryLayoutsOfTheFormatVersions) {
    struct Row {
        const char* name;
        uint8_t version;
        bool physics;
        float friction;
        bool awake, kinematic;
    } rows[] = {
        {"version 5: no physics words", 5, false, 0.0f, false, false},
        {"version 8: no friction, awake or kinematic", 8, true, 0.2f, true, false},
        {"version 9: every word", 9, true, 0.75f, false, true},
        {"version 15", 15, true, 0.75f, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestObjects_Reset();
        zvtools::DataFileWriter w;
        w.Header().version = row.version;
        ObjectDef o = Object("phys", -1, {{3, 0, -1}, {7, 10, -1}});
        o.sprite = 12;
        o.depth = -40;
        o.solid = true;
        o.persistent = true;
        o.visible = false;
        o.mask = 3;
        // Versions below 6 get no physics values at all, so the version 5 row expects them to be
        // zero or false.
        if (row.version >= 6) {
            o.usesPhysics = true;
            o.sensor = true;
            o.shape = 2;
            o.density = 1.5f;
            o.collisionGroup = -2;
            o.friction = 0.75f;
            o.awake = false;
            o.kinematic = true;
            o.points = {{1, 2}, {3, 4}, {5, 6}};
        }
        zvtools::AddObject(w, o);
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        CObject* object = Object_Lookup(0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_sprite, 12);
        EXPECT_EQ(object->m_depth, -40);
        EXPECT_EQ(object->m_mask, 3);
        // The whole flag word is compared, so the missing visible flag is checked too. The
        // collisions and merged flags do not come from the definition: they are set while loading.
        EXPECT_EQ(object->m_flags, OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISIONS_ENABLED | OBJECT_EVENTS_MERGED);
        EXPECT_EQ(object->m_usesPhysics, row.physics);
        EXPECT_FLOAT_EQ(object->m_friction, row.friction);
        EXPECT_EQ(object->m_awake, row.awake);
        EXPECT_EQ(object->m_kinematic, row.kinematic);
        if (row.physics) {
            EXPECT_TRUE(object->m_sensor);
            EXPECT_EQ(object->m_shape, 2);
            EXPECT_FLOAT_EQ(object->m_density, 1.5f);
            EXPECT_EQ(object->m_collisionGroup, -2);
            ASSERT_EQ(object->m_pointCount, 3);
            // Three points are stored as six floats, x before y.
            EXPECT_EQ(std::vector<float>(object->m_shapePoints, object->m_shapePoints + 6),
                      (std::vector<float>{1, 2, 3, 4, 5, 6}));
        } else {
            EXPECT_EQ(object->m_pointCount, 0);
        }
        // The events follow the points: they are found in every layout.
        EXPECT_NE(object->FindEvent(3, 0), nullptr);
        EXPECT_NE(object->FindEvent(7, 10), nullptr);
        EXPECT_EQ(object->m_events->Used(), 2);
    }
}

// A dropped bit 31 is a mark the loader remembers (the debug overlay's
// banner shows it); each load decides it afresh.
TEST_F(ObjectsTest, TheSpriteWordDropsBit31OnlyWhenBits28To30AreClear) {
    // In 0x80000005 bits 28 to 30 are clear, so bit 31 is removed, leaving 5 and setting the mark.
    // In 0x90000005 bit 28 is set, so the word is kept whole. The same rule keeps 0xFFFFFFFF as
    // -1, the value for no sprite.
    const struct {
        uint32_t word;
        int32_t sprite;
        bool marked;
    } rows[] = {{0x80000005u, 5, true},
                {0xFFFFFFFFu, -1, false},
                {0x90000005u, static_cast<int32_t>(0x90000005u), false},
                {7, 7, false}};
    for (const auto& row : rows) {
        TestObjects_Reset();
        // The flag starts at the opposite of the expected value, so a load that leaves it
        // untouched fails in either direction.
        Object_LoaderMarkFlag = !row.marked;
        zvtools::DataFileWriter w;
        ObjectDef o;
        o.spriteWord = row.word;
        zvtools::AddObject(w, o);
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Object_Lookup(0)->m_sprite, row.sprite) << std::hex << row.word;
        EXPECT_EQ(Object_LoaderMarkFlag, row.marked) << std::hex << row.word;
    }
    // One marked entry among plain ones marks the game.
    TestObjects_Reset();
    zvtools::DataFileWriter w;
    // The marked word stands in the middle on purpose: if each entry simply overwrote the flag,
    // the last one, 0xFFFFFFFF, would clear it again.
    for (uint32_t word : {3u, 0x80000004u, 0xFFFFFFFFu}) {
        ObjectDef o;
        o.spriteWord = word;
        zvtools::AddObject(w, o);
    }
    ASSERT_TRUE(LoadWriter(w).dispatch);
    EXPECT_TRUE(Object_LoaderMarkFlag);
}

// A built file with one word of its "OBJT" chunk changed.
std::vector<uint8_t> Patched(zvtools::DataFileWriter& w, uint32_t (*at)(const std::vector<uint8_t>&, uint32_t body),
                             uint32_t value) {
    // The file is built first, since the writer's report is then asked where the chunk body lies.
    // The callback turns that into an offset from the start of the file, and may follow offsets
    // stored in the bytes to get there.
    std::vector<uint8_t> bytes = Build(w);
    const uint32_t body = w.Report().Find("OBJT")->body;
    const uint32_t where = at(bytes, body);
    memcpy(&bytes[where], &value, 4);
    return bytes;
}

// Reads four bytes in the machine's own byte order. memcpy is used because the offset need not be
// aligned for a uint32_t.
uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t at) {
    uint32_t v;
    memcpy(&v, &bytes[at], 4);
    return v;
}

// The writer's entries, read word by word at the offsets of the chunk's
// layout (so that reader and writer cannot share a mistake).
TEST_F(ObjectsTest, TheWriterLaysOutEntriesAtTheDocumentedOffsets) {
    // The two versions lie on either side of the layout change at 9, so both positions of the
    // shape points are covered.
    for (uint8_t version : {8, 15}) {
        SCOPED_TRACE(static_cast<int>(version));
        zvtools::DataFileWriter w;
        w.Header().version = version;
        ObjectDef o = Object("obj", -1, {{3, 2, 9}});
        o.sprite = 12;
        o.depth = -40;
        o.friction = 0.75f;
        o.points = {{7, 8}};
        zvtools::AddObject(w, o);
        const std::vector<uint8_t> bytes = Build(w);
        const uint32_t body = w.Report().Find("OBJT")->body;
        ASSERT_EQ(Word(bytes, body), 1u);
        // Stored offsets count from the start of the file, not of the chunk, so the value can be
        // used as an index into the bytes directly.
        const uint32_t entry = Word(bytes, body + 4);
        EXPECT_EQ(Word(bytes, entry + 4), 12u);
        EXPECT_EQ(Word(bytes, entry + 8), 1u);
        EXPECT_EQ(static_cast<int32_t>(Word(bytes, entry + 16)), -40);
        EXPECT_EQ(static_cast<int32_t>(Word(bytes, entry + 24)), -1);
        EXPECT_EQ(Word(bytes, entry + 64), 1u) << "point count";
        // From version 9 on, three more words, the first of them friction, stand between the point
        // count at 64 and the points: 68 + 3 * 4 = 80.
        const uint32_t points = version >= 9 ? 80 : 68;
        if (version >= 9) {
            float friction;
            memcpy(&friction, &bytes[entry + 68], 4);
            EXPECT_EQ(friction, 0.75f);
        }
        float x, y;
        memcpy(&x, &bytes[entry + points], 4);
        memcpy(&y, &bytes[entry + points + 4], 4);
        EXPECT_EQ(x, 7.0f);
        EXPECT_EQ(y, 8.0f);
        // The single point takes two floats, so the event table begins 8 bytes after the points
        // start.
        const uint32_t events = entry + points + 8;
        ASSERT_EQ(Word(bytes, events), 15u) << "kind count";
        // A kind without events has 0 in place of a list offset, so there is no list to follow.
        EXPECT_EQ(Word(bytes, events + 4 + 4 * 0), 0u) << "no create events";
        // The kind count takes the first word, so the offset for kind 3 is at 4 + 4 * 3 = 16 bytes
        // into the table. It leads to a list of a count and event offsets, and each event leads on
        // to its actions.
        const uint32_t list = Word(bytes, events + 4 + 4 * 3);
        ASSERT_EQ(Word(bytes, list), 1u);
        const uint32_t event = Word(bytes, list + 4);
        EXPECT_EQ(Word(bytes, event), 2u) << "subtype";
        EXPECT_EQ(Word(bytes, event + 4), 1u) << "action count";
        EXPECT_EQ(Word(bytes, Word(bytes, event + 8) + 32), 9u) << "code index of the first action";
    }
}

// Each row damages one word of an otherwise valid file holding one object with one event and no
// shape points. Without points the kind count lies at entry + 80, the place the event table takes
// when the point list is empty. The value 0x01000000 is the 16777216 quoted in the message.
TEST_F(ObjectsTest, AMalformedChunkFailsTheLoadWithItsReason) {
    const struct {
        const char* name;
        uint32_t (*at)(const std::vector<uint8_t>&, uint32_t);
        uint32_t value;
        const char* message;
    } rows[] = {
        {"count beyond the body", [](const std::vector<uint8_t>&, uint32_t body) { return body; }, 1000,
         "Chunk OBJT: its 1000 object offsets do not fit in it"},
        {"entry beyond the file", [](const std::vector<uint8_t>&, uint32_t body) { return body + 4; }, 0x7ffffff0,
         "Chunk OBJT: object 0 lies outside the file"},
        {"kind count beyond the file",
         [](const std::vector<uint8_t>& b, uint32_t body) { return Word(b, body + 4) + 80; }, 0x10000000,
         "Chunk OBJT: the event lists of object 0 lie outside the file"},
        {"shape points beyond the file",
         [](const std::vector<uint8_t>& b, uint32_t body) { return Word(b, body + 4) + 64; }, 0x01000000,
         "Chunk OBJT: the 16777216 shape points of object 0 lie outside the file"},
        {"name beyond the file", [](const std::vector<uint8_t>& b, uint32_t body) { return Word(b, body + 4); },
         0x7ffffff0, "Chunk OBJT: the name of object 0 lies outside the file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestObjects_Reset();
        zvtools::DataFileWriter w;
        zvtools::AddObject(w, Object("o", -1, {{3, 0, -1}}));
        LoadResult r = LoadBytes(Patched(w, row.at, row.value));
        EXPECT_FALSE(r.dispatch);
        EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    }
}

// A and B name each other as parent, and the third object names itself. Loading must finish, and
// one of the two links between A and B must be left out so that walks up the chain end.
TEST_F(ObjectsTest, ACycleOfParentsLinksOnceAndEveryWalkEnds) {
    const int c = Code("any");
    zvtools::AddObject(writer, Object("A", 1, {{3, 0, c}}));
    zvtools::AddObject(writer, Object("B", 0, {{8, 0, c}}));
    zvtools::AddObject(writer, Object("Self", 2, {}));
    Load();
    CObject* a = Object_Lookup(0);
    CObject* b = Object_Lookup(1);
    // Comparing the two null tests with != is an exclusive or: exactly one of the pointers is
    // null, and the test does not fix which.
    EXPECT_TRUE((a->m_parentObject == nullptr) != (b->m_parentObject == nullptr)) << "one link of the two";
    EXPECT_EQ(Object_Lookup(2)->m_parentObject, nullptr);
    // Index 5 matches nothing, so the search has to run to the end of the chain and cannot stop
    // early on a match.
    EXPECT_FALSE(Object_Lookup(2)->HasAncestor(5));
    // Although only one of the two links is made, each object still receives the event the other
    // defines.
    EXPECT_TRUE(a->HasEvent(8, 0));
    EXPECT_TRUE(b->HasEvent(3, 0));
    CInstance* instance = new CInstance(100001, 0, true, 0, 0);
    // A count of 1 shows that adding an instance while following the parents does not come round
    // to A a second time.
    EXPECT_EQ(a->m_allInstances.count, 1);
    delete instance;
}

// The chain is 0, then 1, then 2. An instance is entered in m_instances of its own object and in
// m_allInstances of that object and each ancestor, in order of creation. The third instance is
// constructed with false and appears in neither list.
TEST_F(ObjectsTest, InstanceListsFollowTheParentChain) {
    TestObjects_Add(0);
    TestObjects_Add(1, 0);
    TestObjects_Add(2, 1);
    Object_Link();
    CInstance* inParent = new CInstance(100001, 1, true, 0, 0);
    CInstance* inChild = new CInstance(100002, 2, true, 0, 0);
    CInstance* unlisted = new CInstance(100003, 2, false, 0, 0);
    auto list = [](const CObjectInstanceList& l) {
        std::vector<CInstance*> v;
        for (CObjectInstanceNode* n = l.head; n; n = n->next) v.push_back(n->instance);
        return v;
    };
    EXPECT_EQ(list(Object_Lookup(2)->m_instances), (std::vector<CInstance*>{inChild}));
    EXPECT_EQ(list(Object_Lookup(1)->m_instances), (std::vector<CInstance*>{inParent}));
    EXPECT_EQ(list(Object_Lookup(1)->m_allInstances), (std::vector<CInstance*>{inParent, inChild}));
    EXPECT_EQ(list(Object_Lookup(0)->m_allInstances), (std::vector<CInstance*>{inParent, inChild}));
    EXPECT_TRUE(Object_Lookup(0)->m_instances.head == nullptr);
    // Deleting an instance takes it out of its ancestors' lists too, not just those of its own
    // object.
    delete inParent;
    EXPECT_EQ(list(Object_Lookup(0)->m_allInstances), (std::vector<CInstance*>{inChild}));
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 0);
    // The lists are emptied while inChild still exists, so its deletion below runs with no entry
    // left to remove.
    Object_ClearAllInstanceLists();
    EXPECT_EQ(Object_Lookup(0)->m_allInstances.count, 0);
    delete inChild;
    delete unlisted;
}

// C inherits from P and G from C, so P's event against object 1 also covers its child 2, and all
// three objects react to both. Without repeats that gives the pairs 0-1, 0-2, 1-1, 1-2 and 2-2,
// which are the five expected before the deletion.
TEST_F(ObjectsTest, DeletingAnObjectLeavesNoLinkToItOrItsEvents) {
    const int pStep = Code("p_step"), cDraw = Code("c_draw");
    zvtools::AddObject(writer, Object("P", -1, {{3, 0, pStep}, {4, 1, pStep}}));
    zvtools::AddObject(writer, Object("C", 0, {{8, 0, cDraw}}));
    zvtools::AddObject(writer, Object("G", 1, {}));
    Load();
    Object_BuildEventLists();
    ASSERT_EQ(Object_CollisionPairCount, 5);
    CInstance* ofParent = new CInstance(100001, 0, true, 0, 0);
    CInstance* ofChild = new CInstance(100002, 1, true, 0, 0);

    ASSERT_TRUE(Object_Delete(0));
    CObject* c = Object_Lookup(1);
    EXPECT_EQ(c->m_parentObject, nullptr);
    // Step and the collision events were defined by P, so they disappear from the maps of C and G
    // as well. Draw, defined by C, survives in both.
    EXPECT_EQ(MapOf(1), (std::vector<Entry>{{8, 0, 1, cDraw}}));
    EXPECT_EQ(MapOf(2), (std::vector<Entry>{{8, 0, 1, cDraw}}));
    // The instance outlives its object and has its pointer cleared, while the child's instance is
    // untouched.
    EXPECT_EQ(ofParent->i_object, nullptr);
    EXPECT_EQ(ofChild->i_object, c);
    const std::vector<int32_t> steps = EventList(3, 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 0), 0);
    // The two pairs that name object 0 are gone; 1-1, 1-2 and 2-2 stay in the list even though the
    // maps above no longer hold the events that gave rise to them.
    EXPECT_EQ(Object_CollisionPairCount, 3);
    for (int i = 0; i < Object_CollisionPairCount; ++i) {
        EXPECT_NE(Object_CollisionPairs[i].a, 0);
        EXPECT_NE(Object_CollisionPairs[i].b, 0);
    }
    delete ofParent;
    delete ofChild;
}

// Objects 0 and 1 have no parent and one event each, and object 2 starts below 0. The records are
// made by hand, so m_owner has to be filled in with the index of the defining object.
TEST_F(ObjectsTest, ReparentingThroughTheEventOperations) {
    CObject* a = TestObjects_Add(0);
    CObject* b = TestObjects_Add(1);
    CObject* c = TestObjects_Add(2, 0);
    CEvent* aStep = new CEvent();
    aStep->m_owner = 0;
    CEvent* bDraw = new CEvent();
    bDraw->m_owner = 1;
    a->m_events->Insert(Event_Key(3, 0), aStep);
    b->m_events->Insert(Event_Key(8, 0), bDraw);
    Object_Link();
    EXPECT_EQ(c->FindEvent(3, 0), aStep);

    // object_set_parent: drop the inherited events, change the parent, inherit again.
    c->RemoveInheritedEvents();
    // Only the index is changed here, and InheritEvents works from it. The old entries must go
    // first, or the step event from object 0 would stay in the map.
    c->m_parent = 1;
    c->InheritEvents();
    EXPECT_EQ(c->FindEvent(3, 0), nullptr);
    EXPECT_EQ(c->FindEvent(8, 0), bDraw);
}

// Object 1 and object 2 are children of 0, and 3 is a child of 2. Object 3 is not a participant
// itself but stays unmarked, because the walk does not go below object 2.
TEST_F(ObjectsTest, MarkingTheCollisionTreeStopsAtParticipants) {
    CObject* root = TestObjects_Add(0);
    CObject* plain = TestObjects_Add(1, 0);
    CObject* participant = TestObjects_Add(2, 0);
    CObject* below = TestObjects_Add(3, 2);
    participant->m_flags |= OBJECT_COLLISION_PARTICIPANT;
    Object_Link();
    root->MarkCollisionTree();
    EXPECT_TRUE(root->m_flags & OBJECT_IN_COLLISION_TREE);
    EXPECT_TRUE(plain->m_flags & OBJECT_IN_COLLISION_TREE);
    EXPECT_FALSE(participant->m_flags & OBJECT_IN_COLLISION_TREE);
    EXPECT_FALSE(below->m_flags & OBJECT_IN_COLLISION_TREE);
}

}  // namespace

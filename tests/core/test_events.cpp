// The event model: performing events on instances (current-event state,
// nesting limit, inheritance), the room-change filter, performing on every
// instance of the room, the event builtins through the builtin table, the
// names of events and keys, and one small event scenario run from a data
// file both as bytecode and as compiled game code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/compiled_code.h"
#include "objects/events.h"
#include "core/builtins/builtins_misc.h"
#include "core/game_load_support.h"
#include "core/runner_state.h"
#include "foundation/memory_manager.h"
#include "lib/object_chunks.h"
#include "objects/object.h"
#include "rooms/rooms.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/vm.h"

// ---------------------------------------------------------------- the room this test stands in for

static RoomInstanceList g_room = {nullptr, nullptr, 0};
// While this is false the active list is reported as null, which is how a test says that there is
// no current room, even if g_room still links instances.
static bool g_roomOpen = false;
static bool g_roomPersistent = false;
// The events reach the current room through the objects' service table; the
// event tests fill its entries with these while they run.
static RoomInstanceList* TestRoomActiveList() { return g_roomOpen ? &g_room : nullptr; }
// A closed room is not persistent, so a test has to set both flags to get a persistent one.
static bool TestRoomIsPersistent() { return g_roomOpen && g_roomPersistent; }

namespace {

// Both nesting tests search the printed output for this text, so it has to match the runtime's
// message letter for letter.
const char kRecursion[] =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

// ---------------------------------------------------------------- events with native code

// What an event saw when it ran.
struct Seen {
    std::string tag;
    CInstance* self;
    CInstance* other;
    // Copies of the Event_Current globals and Event_Depth taken while the event runs. They have to
    // be copied, since performing puts the old values back before the test can look.
    int32_t object, type, number, depth;
    bool relative;
};
// Holds the events in the order they started. A recorder appends its entry before running its
// action, so an outer event comes before the ones nested in it.
std::vector<Seen> g_seen;
// What the event with a tag does after recording itself.
std::map<std::string, std::function<void(CInstance*, CInstance*)>> g_actions;

template <int N>
void Recorder(CInstance* self, CInstance* other, RValue*, int, RValue**);

// The position in this list, the template argument N and the index into g_entries must agree: tag
// 2 is "c" in both tables and runs Recorder<2>.
const char* const kTags[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
CompiledFunctionEntry g_entries[] = {
    {"a", Recorder<0>}, {"b", Recorder<1>}, {"c", Recorder<2>}, {"d", Recorder<3>},
    {"e", Recorder<4>}, {"f", Recorder<5>}, {"g", Recorder<6>}, {"h", Recorder<7>},
};

// One body serves eight distinct functions. Event code gets no argument that tells which event it
// belongs to, so the tag has to be built into the function itself.
template <int N>
void Recorder(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    g_seen.push_back(Seen{kTags[N], self, other, Event_CurrentObject, Event_CurrentType, Event_CurrentNumber,
                          Event_Depth, ArgumentRelative_Get()});
    auto action = g_actions.find(kTags[N]);
    if (action != g_actions.end()) action->second(self, other);
}

// Gives an object an event whose code is the recorder with that tag.
void AddEvent(CObject* object, int32_t kind, int32_t number, int tag) {
    // m_owner names the defining object, which is what Event_CurrentObject shows while the event
    // runs, even for an instance of a child object. The code object has no bytecode, just a native
    // entry, so these tests need no data file.
    CEvent* event = new CEvent();
    event->m_owner = object->m_index;
    event->m_code = new CCode();
    event->m_code->m_compiledEntry = &g_entries[tag];
    object->m_events->Insert(Event_Key(kind, number), event);
}

// The parent is stored as an index, with -1 for none; tests that rely on the parent chain call
// Object_Link afterwards. Object_Count is kept one above the highest index, so adding object 5 to
// an empty table makes it 6. TearDown releases the objects through Object_FreeAll.
CObject* AddObject(int32_t index, int32_t parent = -1) {
    CObject* object = new CObject(index);
    object->m_parent = parent;
    Object_Table->Insert(index, object);
    if (index >= Object_Count) Object_Count = index + 1;
    return object;
}

std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const Seen& s : g_seen) tags.push_back(s.tag);
    return tags;
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The real functions are saved before the test versions replace them, so that TearDown can
        // put them back for other tests in the same program.
        realActiveList = Objects_Host.Room_CurrentActiveList.Get();
        realIsPersistent = Objects_Host.Room_CurrentIsPersistent.Get();
        Objects_Host.Room_CurrentActiveList.Fill(&TestRoomActiveList);
        Objects_Host.Room_CurrentIsPersistent.Fill(&TestRoomIsPersistent);
        Object_FreeEventLists();
        Object_InitTable();
        g_seen.clear();
        g_actions.clear();
        New_Room = -1;
        Error_Occurred = false;
    }
    void TearDown() override {
        // The instances belong to made, while g_room merely links them, so they are deleted once
        // here and the list is then reset to empty rather than walked.
        for (CInstance* i : made) delete i;
        g_room = RoomInstanceList{nullptr, nullptr, 0};
        g_roomOpen = false;
        g_roomPersistent = false;
        Object_FreeAll();
        New_Room = -1;
        Error_Occurred = false;
        // The nesting test ends in a fatal error, which leaves its marks in global state. Without
        // this reset the next test would start in a game that is already ending.
        Error_FatalShown = false;
        Run_ExitCode = 0;
        Objects_Host.Room_CurrentActiveList.Fill(realActiveList);
        Objects_Host.Room_CurrentIsPersistent.Fill(realIsPersistent);
    }

    decltype(Objects_Host.Room_CurrentActiveList)::Function realActiveList = nullptr;
    decltype(Objects_Host.Room_CurrentIsPersistent)::Function realIsPersistent = nullptr;

    // Ids start at 100001 and grow with the number of instances made, so the second instance of a
    // test gets 100002. The instance is not in the room until InRoom links it.
    CInstance* Make(int32_t object, bool persistent = false) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), object, false, 0, 0);
        if (persistent) i->i_flags |= INSTANCE_PERSISTENT;
        made.push_back(i);
        return i;
    }
    // Appends at the tail, so a walk from the head meets the instances in the order of the calls.
    // The first one becomes both head and tail. It also opens the room; ownership stays with made.
    void InRoom(CInstance* i) {
        g_roomOpen = true;
        i->i_prev = g_room.tail;
        i->i_next = nullptr;
        if (g_room.tail) g_room.tail->i_next = i;
        else g_room.head = i;
        g_room.tail = i;
        ++g_room.count;
    }

    std::vector<CInstance*> made;
};

TEST_F(EventsTest, PerformingSetsTheCurrentEventAndRestoresIt) {
    CObject* base = AddObject(0);
    AddObject(1, 0);
    Object_Link();
    AddEvent(base, 3, 0, 0);
    // The base has to take part before its child, so that the child finds a complete list to
    // inherit from.
    base->InheritEvents();
    Object_Lookup(1)->InheritEvents();
    CInstance* self = Make(1);
    CInstance* other = Make(0);
    // These three values differ from those of the event performed below (object 0, type 3, number
    // 0), so a perform that forgot to restore one of them would be noticed. The relative flag is
    // set for the same reason.
    Event_CurrentObject = 9;
    Event_CurrentType = 8;
    Event_CurrentNumber = 64;
    ArgumentRelative_Set(1);

    // The perform asks for object 1, which has no step of its own and takes the one of object 0.
    PerformEvent(self, other, 1, 3, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    const Seen& s = g_seen[0];
    EXPECT_EQ(s.self, self);
    EXPECT_EQ(s.other, other);
    EXPECT_EQ(s.object, 0) << "the defining object, not the instance's";
    EXPECT_EQ(s.type, 3);
    EXPECT_EQ(s.number, 0);
    EXPECT_EQ(s.depth, 1);
    EXPECT_FALSE(s.relative) << "cleared while the event runs";
    EXPECT_EQ(Event_CurrentObject, 9);
    EXPECT_EQ(Event_CurrentType, 8);
    EXPECT_EQ(Event_CurrentNumber, 64);
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_TRUE(ArgumentRelative_Get());
    ArgumentRelative_Set(0);

    // Number 1 of type 3 was not added to any object, and there is no object 7. The count stays at
    // the one event recorded above.
    PerformEvent(self, other, 1, 3, 1);
    PerformEvent(self, other, 7, 3, 0);
    EXPECT_EQ(g_seen.size(), 1u) << "a missing event or object does nothing";
}

TEST_F(EventsTest, EventInheritedClimbsFromTheDefiningObject) {
    CObject* a = AddObject(0);
    CObject* b = AddObject(1, 0);
    AddObject(2, 1);
    AddEvent(a, 3, 0, 0);
    AddEvent(b, 3, 0, 1);
    Object_Link();
    // b's step calls event_inherited; a's step ends the chain.
    g_actions["b"] = [](CInstance* self, CInstance* other) { Event_InheritedFromCompiled(self, other); };
    // Object 2 has no step, so performing starts at the one b defines. The inherited call then
    // climbs from b, the object in Event_CurrentObject, and not from the instance's object 2;
    // otherwise b would run again and again.
    CInstance* c = Make(2);
    Perform_Event_Instance(c, c, 3, 0);
    EXPECT_EQ(Tags(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(g_seen[0].object, 1);
    EXPECT_EQ(g_seen[1].object, 0);
    EXPECT_EQ(g_seen[1].depth, 2);
    EXPECT_EQ(g_seen[1].self, c);

    g_seen.clear();
    // event_inherited takes its starting point from this global, so setting it by hand is enough
    // to try a start without a parent and one that does not exist.
    Event_CurrentObject = 0;  // no parent: nothing
    Event_InheritedFromCompiled(c, c);
    Event_CurrentObject = 55;  // no object: nothing
    Event_InheritedFromCompiled(c, c);
    EXPECT_TRUE(g_seen.empty());
    Event_CurrentObject = -1;
}

TEST_F(EventsTest, TheThirtyThirdNestedPerformIsRefused) {
    CObject* o = AddObject(0);
    o->SetName("obj_loop");
    AddEvent(o, 7, 11, 0);
    // The event performs itself without a condition, so nothing but the nesting limit ends the
    // recursion. Depths 1 to 32 each record an entry, and the next perform prints the error
    // instead of running the event.
    g_actions["a"] = [](CInstance* self, CInstance* other) { Perform_Event_Instance(self, other, 7, 11); };
    CInstance* i = Make(0);
    testing::internal::CaptureStdout();
    Perform_Event_Instance(i, i, 7, 11);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_seen.size(), 32u);
    EXPECT_EQ(g_seen.back().depth, 32);
    EXPECT_NE(printed.find("ERROR!!! :: "), std::string::npos) << printed;
    // Number 11 of type 7 is described as User Defined 1, since the user events start at 10. The
    // object's name comes from SetName above.
    EXPECT_NE(printed.find(std::string("FATAL ERROR in\naction number 1\nof Other Event: User Defined 1\n"
                                       "for object obj_loop:\n\n\n") +
                           kRecursion),
              std::string::npos)
        << printed;
    // The depth has to unwind to 0 even after the refusal, or later events would reach the limit
    // too early.
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_EQ(New_Room, -400) << "the fatal error ends the game";
}

TEST_F(EventsTest, TheRoomChangeFilter) {
    CObject* o = AddObject(0);
    // Every kind gets the same recorder, so a row passes or fails on the filter alone and not on a
    // missing event.
    for (int kind : {0, 1, 2, 3, 7, 8, 12, 14}) AddEvent(o, kind, 0, 0);
    // The rows pin down these rules. With no change pending, events run. With one pending, a
    // persistent instance or a persistent room still lets kinds such as create, destroy, alarm,
    // other and pre-create through, but not step or draw. Clean Up, kind 12, ignores a pending
    // change and is the one kind here that a script error stops. A newRoom of -200 counts as
    // pending just as 4 does, because -1 alone means no change.
    const struct {
        const char* name;
        int newRoom;
        bool instancePersistent, roomPersistent, errorFlag;
        int kind;
        bool runs;
    } rows[] = {
        {"no change pending: any kind", -1, false, false, false, 3, true},
        {"pending: step of a plain instance", 4, false, false, false, 3, false},
        {"pending: other event of a plain instance", 4, false, false, false, 7, false},
        {"pending: other event of a persistent instance", 4, true, false, false, 7, true},
        {"pending: create in a persistent room", -200, false, true, false, 0, true},
        {"pending: destroy, alarm, pre-create of a persistent instance", 4, true, false, false, 1, true},
        {"pending: alarm", 4, true, false, false, 2, true},
        {"pending: pre-create", 4, true, false, false, 14, true},
        {"pending: step of a persistent instance", 4, true, false, false, 3, false},
        {"pending: draw in a persistent room", 4, false, true, false, 8, false},
        {"clean up runs while a change is pending", 4, false, false, false, 12, true},
        {"clean up is skipped after a script error", -1, false, false, true, 12, false},
        {"other kinds ignore the error flag", -1, false, false, true, 3, true},
    };
    for (const auto& row : rows) {
        g_seen.clear();
        CInstance* i = Make(0, row.instancePersistent);
        // A row with a persistent room also opens it, since a closed room reports itself as not
        // persistent.
        g_roomOpen = row.roomPersistent;
        g_roomPersistent = row.roomPersistent;
        New_Room = row.newRoom;
        Error_Occurred = row.errorFlag;
        Perform_Event_Instance(i, i, row.kind, 0);
        EXPECT_EQ(g_seen.size(), row.runs ? 1u : 0u) << row.name << " (instance)";
        g_seen.clear();
        // The flag is set again so that the second perform starts from the same state as the
        // first, whatever the first one did to it.
        Error_Occurred = row.errorFlag;
        Perform_Event_Object(i, i, 0, row.kind, 0);
        EXPECT_EQ(g_seen.size(), row.runs ? 1u : 0u) << row.name << " (object)";
    }
    New_Room = -1;
    Error_Occurred = false;
    g_seen.clear();
    // The two calls share one expected count: the first adds nothing, and the second finds its
    // event through object index 0 and records one entry with a null self.
    Perform_Event_Instance(nullptr, nullptr, 3, 0);
    Perform_Event_Object(nullptr, nullptr, 0, 3, 0);
    EXPECT_EQ(g_seen.size(), 1u) << "a null instance performs nothing; a null self still gets an object's event";
}

TEST_F(EventsTest, PerformingOnEveryInstanceOfTheRoom) {
    CObject* o = AddObject(0);
    AddEvent(o, 7, 6, 0);
    AddEvent(o, 12, 0, 1);
    CInstance* a = Make(0);
    CInstance* gone = Make(0);
    CInstance* off = Make(0);
    CInstance* b = Make(0, true);
    CInstance* c = Make(0);
    gone->i_flags |= INSTANCE_DESTROYED;
    off->i_flags |= INSTANCE_DEACTIVATED;
    // The destroyed and the deactivated instance sit between a and b, so the walk has to step over
    // both and go on rather than stop at them.
    for (CInstance* i : {a, gone, off, b, c}) InRoom(i);

    Perform_Event_All(7, 6);
    // ASSERT is used here because the lines below index g_seen, which would read past the end with
    // fewer entries.
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].self, a);
    EXPECT_EQ(g_seen[0].other, a);
    EXPECT_EQ(g_seen[1].self, b);
    EXPECT_EQ(g_seen[2].self, c);

    // The first event asks for another room: only what a pending change
    // allows runs for the rest (an Other event of the persistent b).
    g_seen.clear();
    // New_Room becomes 3 while a's event runs, so the filter applies from the next instance on: b
    // is persistent and may perform an Other event, c is plain and may not.
    g_actions["a"] = [](CInstance*, CInstance*) { New_Room = 3; };
    Perform_Event_All(7, 6);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, a);
    EXPECT_EQ(g_seen[1].self, b);

    // With the change already pending nothing runs, not even for b.
    g_seen.clear();
    // New_Room is still 3 from the walk before. The difference from that walk is that the change
    // is now pending before the first instance, and this is checked once for the whole call.
    Perform_Event_All(7, 6);
    EXPECT_TRUE(g_seen.empty());
    New_Room = -1;

    // Clean Up: a change made during the walk does not stop it.
    g_actions["b"] = [](CInstance*, CInstance*) { New_Room = 3; };
    // The three live instances each record a Clean Up, although the first already sets New_Room,
    // because kind 12 passes the filter whatever room is pending.
    Perform_Event_All(12, 0);
    EXPECT_EQ(g_seen.size(), 3u);
    New_Room = -1;
    g_seen.clear();
    Error_Occurred = true;
    Perform_Event_All(12, 0);
    EXPECT_TRUE(g_seen.empty());
    Error_Occurred = false;

    // The instances are still linked in g_room, but the active list is now reported as null, so
    // there is nothing to walk.
    g_roomOpen = false;
    Perform_Event_All(7, 6);
    EXPECT_TRUE(g_seen.empty()) << "no room";
}

TEST_F(EventsTest, TheEventBuiltinsPerformAndSetNoResult) {
    // Emptying the table first means that the names looked up below come from Function_Misc_Init
    // and not from an earlier test.
    Function_Free();
    Function_Misc_Init();
    CObject* o = AddObject(0);
    CObject* child = AddObject(1, 0);
    AddEvent(o, 7, 13, 0);  // user event 3
    AddEvent(o, 2, 4, 1);
    AddEvent(child, 2, 4, 2);
    Object_Link();
    CInstance* self = Make(1);
    CInstance* other = Make(0);

    // Calls a builtin the way a script would, through its name and the table's handler. The result
    // is filled with 77 beforehand, so a handler that wrote to it, even a plain 0, would be caught
    // by the checks on kind and value.
    auto call = [&](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        RValue result;
        RValue_SetReal(&result, 77);
        Function_Table[index].handler(&result, self, other, static_cast<int>(args.size()), args.data());
        EXPECT_EQ(RValue_Kind(&result), VALUE_REAL) << name << " sets no result";
        EXPECT_EQ(result.real, 77) << name;
    };
    auto real = [](double d) {
        RValue v;
        RValue_SetReal(&v, d);
        return v;
    };

    // User event n is number 10 + n of type 7, so the argument 3 performs number 13. The instance
    // is of object 1, which inherits that event from object 0.
    call("event_user", {real(3)});
    ASSERT_EQ(Tags(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(g_seen[0].type, 7);
    EXPECT_EQ(g_seen[0].number, 13);
    EXPECT_EQ(g_seen[0].self, self);
    EXPECT_EQ(g_seen[0].other, other);

    g_seen.clear();
    // 4.9 is cut down to 4, not rounded to 5. Alarm 4 exists on both objects, and the child's own
    // version, c, wins for an instance of object 1.
    call("event_perform", {real(2), real(4.9)});
    EXPECT_EQ(Tags(), (std::vector<std::string>{"c"})) << "the instance's own object's event, numbers truncated";

    g_seen.clear();
    // The object is named in the call, so the event of object 0 runs although self is an instance
    // of object 1 with its own version.
    call("event_perform_object", {real(0), real(2), real(4)});
    EXPECT_EQ(Tags(), (std::vector<std::string>{"b"}));

    g_seen.clear();
    // The action holds a reference to the local call, so it may run only while this test body
    // does. SetUp empties g_actions before the next test.
    g_actions["c"] = [&](CInstance*, CInstance*) { call("event_inherited", {}); };
    call("event_perform", {real(2), real(4)});
    EXPECT_EQ(Tags(), (std::vector<std::string>{"c", "b"}));

    g_seen.clear();
    call("event_perform", {real(2)});
    call("event_perform_object", {real(0), real(2)});
    EXPECT_TRUE(g_seen.empty()) << "a call missing an argument does nothing";
    Function_Free();
}

TEST_F(EventsTest, DescriptionsOfEvents) {
    // For type 4 the event number is an object index, so number 5 is described with this name, and
    // number 6, which has no object, gives "<undefined>".
    AddObject(5)->SetName("obj_wall");
    // The texts are compared exactly, including the leading space of types 3 and 4. Several rows
    // sit on the edge of a range: 58 is named and 59 is not, 75 is named and 76 is not. Type 7
    // switches from "Other Event" to "Async Event" for the higher numbers, as 59 and 62 show.
    const struct {
        int kind, number;
        const char* text;
    } rows[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 2, " Step Event2"},
        {4, 5, " Step Eventobj_wall"},
        {4, 6, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {6, 60, "Mouse Event for Mouse Wheel Up"},
        {6, 12, "Mouse Event for <unknown>"},
        {6, 62, "Mouse Event for <unknown>"},
        {7, 13, "Other Event: User Defined 3"},
        {7, 30, "Other Event: Close Button"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {7, 75, "Async Event: System Event"},
        {7, 76, "Async Event: <unknown>"},
        {8, 64, "Draw Event"},
        {9, 13, "Key Press Event for <Enter> Key"},
        {10, 112, "Key Release Event for F1 Key"},
        {12, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
        {11, 0, "<Unknown Event>"},
    };
    for (const auto& row : rows) EXPECT_STREQ(Event_Description(row.kind, row.number), row.text) << row.kind;
}

TEST_F(EventsTest, NamesOfKeysAndEvents) {
    // The keys are mostly the ends of ranges and their neighbours: 48 and 57 are digits while 47
    // is unknown, 123 is F12 while 124 is unknown, and 108 is a gap among the keypad keys. -1
    // checks that a negative key is handled.
    const struct {
        int key;
        const char* name;
    } keys[] = {
        {0, "<no key>"}, {1, "<any key>"}, {8, "<Backspace>"}, {27, "<Escape>"}, {32, "<Space>"},
        {46, "<Delete>"}, {48, "0-key"}, {57, "9-key"}, {65, "A-key"}, {90, "Z-key"}, {96, "Keypad-0"},
        {105, "Keypad-9"}, {106, "Keypad *"}, {108, "<unknown>"}, {111, "Keypad /"}, {112, "F1"},
        {123, "F12"}, {124, "<unknown>"}, {47, "<unknown>"}, {-1, "<unknown>"},
    };
    for (const auto& k : keys) EXPECT_STREQ(Event_KeyName(k.key), k.name) << k.key;

    const struct {
        // A pointer to the lookup function lets one loop check three name tables. The same number
        // can mean different things in each, so a row needs its table as well as its number.
        const char* (*table)(int32_t);
        int number;
        const char* name;
    } names[] = {
        {Event_MouseName, 0, "Left Button"}, {Event_MouseName, 11, "Mouse Leave"},
        {Event_MouseName, 16, "Joystick 1 Left"}, {Event_MouseName, 20, "<unknown>"},
        {Event_MouseName, 21, "Joystick 1 Button 1"}, {Event_MouseName, 28, "Joystick 1 Button 8"},
        {Event_MouseName, 34, "Joystick 2 Down"}, {Event_MouseName, 43, "Joystick 2 Button 8"},
        {Event_MouseName, 50, "Glob Left Button"}, {Event_MouseName, 58, "Glob Middle Released"},
        {Event_MouseName, 59, "<unknown>"}, {Event_MouseName, 61, "Mouse Wheel Down"},
        {Event_OtherName, 0, "Outside Room"}, {Event_OtherName, 9, "No More Health"},
        {Event_OtherName, 25, "User Defined 15"}, {Event_OtherName, 26, "<unknown>"},
        {Event_OtherName, 40, "Outside View 0"}, {Event_OtherName, 47, "Outside View 7"},
        {Event_OtherName, 50, "Boundary View 0"}, {Event_OtherName, 57, "Boundary View 7"},
        {Event_AsyncName, 60, "Image Loaded"}, {Event_AsyncName, 63, "Dialog"}, {Event_AsyncName, 65, "<unknown>"},
        {Event_AsyncName, 66, "IAP"}, {Event_AsyncName, 72, "Save-Load"}, {Event_AsyncName, 74, "Audio Playback"},
    };
    for (const auto& n : names) EXPECT_STREQ(n.table(n.number), n.name) << n.number;
}

// ---------------------------------------------------------------- one scenario, both code modes

// Objects: 0 base {Step, User 0}; 1 child of base {Step}; 2 grand of child
// {Step}; 3 deep {User 1, which performs itself}; 4 caller {Create}.
// Code entries, in order, and what each does.
const char* const kCodeNames[] = {"qxl_base_step", "qxl_base_user0", "qxl_child_step", "qxl_grand_step",
                                  "qxl_deep_user1", "qxl_caller_create"};

// The string is turned into a variable value before the call, and popz drops the call's result so
// that the stack is level again for the code that follows.
std::string Say(const char* text) {
    return std::string("push.s \"") + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}
// Arguments are pushed from last to first, which leaves the first one on top. For {7, 11} the code
// pushes 11 and then 7, and the call line gives the count 2.
std::string Call(const char* name, std::vector<int> args) {
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code += "push.i " + std::to_string(*a) + "\nconv.i.v\n";
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// With withBytecode false the entries keep their names and positions but do nothing except exit.
// Whatever a compiled run prints must then come from the native functions and not from the file.
std::vector<uint8_t> ScenarioFile(bool withBytecode) {
    const std::string bytecode[] = {
        Say("base step") + Call("event_user", {0}),
        Say("base user0"),
        Say("child step") + Call("event_inherited", {}),
        Say("grand step") + Call("event_inherited", {}),
        Say("deep") + Call("event_perform", {7, 11}),
        Say("caller create") + Call("event_perform_object", {0, 7, 10}),
    };
    zvtools::DataFileWriter w;
    std::string error;
    for (int i = 0; i < 6; ++i) {
        const std::string code = withBytecode ? bytecode[i] + "exit.i\n" : "exit.i\n";
        // The objects below refer to code by number, so each entry has to land at its own position
        // in the list.
        EXPECT_EQ(w.AddCode(kCodeNames[i], code, &error), i) << error;
    }
    // Objects are numbered in the order of these calls, and parent is such a number: "grand" has
    // parent 1, which is "child". An event is given as type, number and code entry, so {7, 10, 1}
    // is user event 0 running entry 1.
    auto object = [&](const char* name, int parent, std::vector<zvtools::ObjectEvent> events) {
        zvtools::ObjectDef o;
        o.name = name;
        o.parent = parent;
        o.events = std::move(events);
        zvtools::AddObject(w, o);
    };
    object("base", -1, {{3, 0, 0}, {7, 10, 1}});
    object("child", 0, {{3, 0, 2}});
    object("grand", 1, {{3, 0, 3}});
    object("deep", -1, {{7, 11, 4}});
    object("caller", -1, {{0, 0, 5}});
    return Build(w);
}

// The compiled module: the same six entries as native functions.
CompiledBuiltinRef g_show = {"show_debug_message", 0};
// The native functions below call a builtin by this index, not by name, so it has to be resolved
// before any of them runs. It is 0 until then.
CompiledBuiltinRef g_eventUser = {"event_user", 0};
CompiledBuiltinRef g_eventPerform = {"event_perform", 0};
CompiledBuiltinRef g_eventPerformObject = {"event_perform_object", 0};
// The null pointer at the end marks the end of the list; SetUp walks it that way, so it has to
// stay last. g_variables holds nothing but this end mark.
CompiledBuiltinRef* const g_builtins[] = {&g_show, &g_eventUser, &g_eventPerform, &g_eventPerformObject, nullptr};
CompiledVariableRef* const g_variables[] = {nullptr};

void Say(CInstance* self, CInstance* other, const char* text) {
    CompiledLocal value, result;
    ZVCreateString(&value.value, text);
    RValue* args[] = {&value.value};
    Code_CallBuiltin(self, other, &result.value, 1, g_show.index, args);
}
// values gets its full size before any address is taken. Growing it inside the loop could move the
// elements and leave the pointers in args dangling.
void CallBuiltin(CInstance* self, CInstance* other, const CompiledBuiltinRef& builtin, std::vector<double> numbers) {
    std::vector<CompiledLocal> values(numbers.size());
    std::vector<RValue*> args;
    for (size_t i = 0; i < numbers.size(); ++i) {
        RValue_SetReal(&values[i].value, numbers[i]);
        args.push_back(&values[i].value);
    }
    CompiledLocal result;
    Code_CallBuiltin(self, other, &result.value, static_cast<int>(args.size()), builtin.index, args.data());
}

// The frame puts the function's name and line on the call stack for as long as the function runs.
// The event_user call asks for user event 0, number 10, which leads to BaseUser0 for instances of
// the base and its children.
void BaseStep(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_base_step", 1);
    Say(self, other, "base step");
    CallBuiltin(self, other, g_eventUser, {0});
}
void BaseUser0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_base_user0", 1);
    Say(self, other, "base user0");
}
void ChildStep(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_child_step", 1);
    Say(self, other, "child step");
    // Calls the runtime function directly, where the bytecode version goes through the
    // event_inherited builtin. The scenario expects the same output from both ways.
    Event_InheritedFromCompiled(self, other);
}
void GrandStep(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_grand_step", 1);
    Say(self, other, "grand step");
    Event_InheritedFromCompiled(self, other);
}
// Performs its own event again, so each level keeps its frame on the call stack. That is why the
// error report can list this function 32 times.
void DeepUser1(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_deep_user1", 1);
    Say(self, other, "deep");
    CallBuiltin(self, other, g_eventPerform, {7, 11});
}
// Names object 0 in the call, so the base's user event runs with the caller's instance as self,
// although that object has no parent.
void CallerCreate(CInstance* self, CInstance* other, RValue*, int, RValue**) {
    CompiledFrame frame("qxl_caller_create", 1);
    Say(self, other, "caller create");
    CallBuiltin(self, other, g_eventPerformObject, {0, 7, 10});
}

// The names and their order repeat kCodeNames, so that entry i of the data file and function i
// here stand for the same code.
CompiledFunctionEntry g_functions[] = {
    {"qxl_base_step", BaseStep},   {"qxl_base_user0", BaseUser0}, {"qxl_child_step", ChildStep},
    {"qxl_grand_step", GrandStep}, {"qxl_deep_user1", DeepUser1}, {"qxl_caller_create", CallerCreate},
};
// The 6 is the length of g_functions and has to change together with it.
const CompiledModule kModule = {g_variables, g_builtins, g_functions, 6, {0, 0}, &CallStack_Head};

// Runs the same expectations twice, once with bytecode from the data file and once with the native
// functions above. The parameter is true for the compiled run.
class EventScenarioTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        compiled = GetParam();
        if (compiled) {
            Code_CompiledMode = true;
            CompiledCode_Module = &kModule;
            // The refs are globals that keep their values between tests, so they are put back to
            // unresolved before each compiled load.
            for (CompiledBuiltinRef* const* b = kModule.builtins; *b; ++b) (*b)->index = 0;
            ZV_FREE(CompiledCodeTable);
            CompiledCodeTable = static_cast<CompiledCodeTableRecord*>(ZV_ALLOC(sizeof(CompiledCodeTableRecord), true));
            // The table has to be filled before Code_Count is taken from it, and both have to be
            // in place before the game is loaded.
            CompiledCode_Fill(CompiledCodeTable);
            Code_Count = CompiledCodeTable->functionCount;
            if (Global_Object) ZVObjectBase_Free(Global_Object, false);
            // Set to null after freeing, so that the load does not meet the old global object
            // through a stale pointer.
            Global_Object = nullptr;
        }
        LoadResult r = LoadBytes(ScenarioFile(!compiled));
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        New_Room = -1;
    }
    void TearDown() override {
        for (CInstance* i : made) delete i;
        Object_FreeAll();
        // Undoes what SetUp did for compiled mode, so that a later test in this program finds the
        // normal bytecode mode with no module and no code table.
        if (compiled) {
            ZV_FREE(CompiledCodeTable);
            CompiledCodeTable = nullptr;
            CompiledCode_Module = nullptr;
            Code_CompiledMode = false;
            Code_Count = 0;
        }
        New_Room = -1;
        Error_FatalShown = false;
        Error_Occurred = false;
        Run_ExitCode = 0;
    }
    CInstance* Make(int32_t object) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), object, false, 0, 0);
        made.push_back(i);
        return i;
    }
    // What the performs print, line by line.
    std::vector<std::string> Perform(CInstance* instance, int kind, int number) {
        testing::internal::CaptureStdout();
        Perform_Event_Instance(instance, instance, kind, number);
        std::istringstream printed(testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(printed, line);) lines.push_back(line);
        return lines;
    }

    bool compiled = false;
    std::vector<CInstance*> made;
};

TEST_P(EventScenarioTest, EventsPerformInheritAndNest) {
    // The step climbs from grand through child to base, and base then performs user event 0. Self
    // is still the grand instance, which inherits that event from base.
    EXPECT_EQ(Perform(Make(2), 3, 0),
              (std::vector<std::string>{"grand step", "child step", "base step", "base user0"}));
    EXPECT_EQ(Perform(Make(1), 3, 0), (std::vector<std::string>{"child step", "base step", "base user0"}));
    EXPECT_EQ(Perform(Make(4), 0, 0), (std::vector<std::string>{"caller create", "base user0"}));

    const std::vector<std::string> deep = Perform(Make(3), 7, 11);
    // The refused perform prints an error and no "deep", so the count equals the limit and not one
    // more.
    EXPECT_EQ(std::count(deep.begin(), deep.end(), "deep"), 32);
    if (compiled) {
        EXPECT_EQ(std::count(deep.begin(), deep.end(), "called from - qxl_deep_user1 (line 1)"), 32)
            << "every compiled frame is on the reported call stack";
    }
    // The expected error text spans several lines, so the lines are joined again before the
    // search.
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : deep) text += line + "\n";
        return text;
    }();
    EXPECT_NE(all.find(std::string("FATAL ERROR in\naction number 1\nof Other Event: User Defined 1\n"
                                   "for object deep:\n\n\n") +
                       kRecursion),
              std::string::npos)
        << all;
    EXPECT_EQ(Event_Depth, 0);
}

INSTANTIATE_TEST_SUITE_P(BothCodeModes, EventScenarioTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in place of the index gtest would
                             // use.
                             return info.param ? std::string("Compiled") : std::string("Bytecode");
                         });

}  // namespace

// Gesture events reaching game code: the instance under a tap gets the tap
// event and reads its map through "event_data", every instance whose object
// has the global tap event gets that, and "event_data" is -1 outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_load_support.h"
#include "core/runner_state.h"
#include "foundation/timing.h"
#include "gfx/window.h"
#include "input/gestures.h"
#include "input/input.h"
#include "input/input_state.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/variable_names.h"

namespace {

// The test builds a small game in memory, loads it, places two instances of its object in a room
// and clicks on one of them. The game's own event code notes what it saw in global variables, and
// the test reads these back by name. Loading comes first, because the object, its event lists and
// the globals' slots have to exist before instances are added and events sent. The clock is a
// counter in microseconds, moved by hand before each frame.
int64_t g_now = 0;
int64_t TestClock() { return g_now; }

// Runs once, after all the tests of the program, and frees the tables that LoadGame fills. The
// event lists go before the objects. GoogleTest takes ownership of the registered environment, so
// nothing here deletes it.
class FreeTables : public ::testing::Environment {
public:
    void TearDown() override {
        Object_FreeEventLists();
        Object_FreeAll();
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
    }
};
::testing::Environment* const kFreeTables = ::testing::AddGlobalTestEnvironment(new FreeTables);

// Slots are the name's position plus VARIABLE_ID_BASE. An unknown name gives -1, and empty entries
// in the table are passed over.
int GlobalSlot(const char* name) {
    for (int i = 0; i < Variable_GlobalNames.Length(); ++i) {
        const char* n = Variable_GlobalNames.Get(i);
        if (n && strcmp(n, name) == 0) return VARIABLE_ID_BASE + i;
    }
    return -1;
}

void SetGlobal(const char* name, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    Variable_Global_SetBySlot(GlobalSlot(name), ARRAY_NO_INDEX, &v);
}

// Accepts both number kinds, int32 and real. A variable that can't be read or holds something else
// gives NAN, which equals nothing, so the caller's EXPECT_EQ fails.
double GlobalReal(const char* name) {
    RValue v;
    RValue_SetUnset(&v);
    if (!Variable_Global_GetBySlot(GlobalSlot(name), ARRAY_NO_INDEX, &v)) return NAN;
    const uint32_t kind = RValue_Kind(&v);
    const double d = kind == VALUE_INT32 ? v.i32 : kind == VALUE_REAL ? v.real : NAN;
    RValue_Free(&v);
    return d;
}

// obj_target, a 40 x 40 box centred on its position: tap (13, 0) counts global.taps and keeps the map's tap count;
// global tap (13, 64) counts global.gtaps and keeps the map index it saw.
void LoadGame() {
    // Clears the table before registering, so a second load doesn't add to the first one's
    // variables.
    Variable_BuiltIn_Free();
    RegisterInstanceBuiltinVariables();
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    std::string error;
    const int page = zvtools::AddPageEntry(w, {});
    // With the origin at 20 and a box from 0 to 39, an instance at (100, 100) covers 80 to 119
    // both ways. The tap at (105, 95) falls inside it and far from the one at (400, 400). The mask
    // is solid, so every pixel of the box counts.
    zvtools::SpriteDef box;
    box.name = "spr_box";
    box.width = box.height = 40;
    box.xOrigin = box.yOrigin = 20;
    box.bboxRight = box.bboxBottom = 39;
    box.collisionKind = 0;
    box.frames = {page};
    box.masks = {zvtools::PackMask(std::vector<std::string>(40, std::string(40, '#')), 40)};
    zvtools::AddSprite(w, box);
    // Arguments are pushed last first: the key "tapcount", then the map from event_data, on top
    // for ds_map_find_value.
    const int tap = w.AddCode("qxl_Object_obj_target_Gesture_0", R"(
        .var builtin event_data
        push.v global.taps
        push.i 1
        add.i.v
        pop.v.v global.taps
        push.s "tapcount"
        conv.s.v
        push.v self.event_data
        call.i ds_map_find_value, 2
        pop.v.v global.tapcount
    )", &error);
    ASSERT_GE(tap, 0) << error;
    // Stores event_data itself, so the test can compare the index with that of the pending event.
    const int global = w.AddCode("qxl_Object_obj_target_Gesture_64", R"(
        .var builtin event_data
        push.v global.gtaps
        push.i 1
        add.i.v
        pop.v.v global.gtaps
        push.v self.event_data
        pop.v.v global.seen
    )", &error);
    ASSERT_GE(global, 0) << error;
    // The test looks these four up by name through GlobalSlot.
    for (const char* name : {"taps", "tapcount", "gtaps", "seen"}) w.DeclareVariable(zvtools::VarKind::Global, name);
    zvtools::ObjectDef object;
    object.name = "obj_target";
    object.sprite = 0;
    // One object carries both events. The global form of a gesture is its subtype plus
    // GESTURE_GLOBAL, here 0 + 64.
    object.events = {{EVENT_GESTURE, GESTURE_TAP, tap}, {EVENT_GESTURE, GESTURE_TAP + GESTURE_GLOBAL, global}};
    zvtools::AddObject(w, object);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    // Without the layer era the gesture step tracks nothing, and no event would arrive.
    ASSERT_TRUE(Game_LayerEra);
    Object_BuildEventLists();
    // The event code adds to its counters, so they need a number to start from.
    for (const char* name : {"taps", "tapcount", "gtaps", "seen"}) SetGlobal(name, 0);
}

TEST(GestureDelivery, TheInstanceUnderATapGetsItsEventAndMap) {
    LoadGame();
    CRoom* room = new CRoom();
    Run_CurrentRoom = room;
    New_Room = -1;
    room->AddInstance(0, 100, 100);  // under the tap
    room->AddInstance(0, 400, 400);  // elsewhere
    g_DisplayDpiX = g_DisplayDpiY = 96.0f;
    g_now = 1000000;
    Timing_SetClock(TestClock);
    IO_Init();
    IO_Start_Frame();

    IO_Set_Pointer_Position(105, 95);
    IO_Mouse_Button_Press(1);
    // The press made above is latched in the first frame. The release sent at the end of that pass
    // waits for the second frame's latch, 20 ms later, and there the tap is posted. The release at
    // the end of the second pass is never latched.
    for (int frame = 0; frame < 2; ++frame) {
        g_now += 20000;
        IO_Start_Frame();
        Gesture_Process();
        IO_Mouse_Button_Release(1);
    }
    // One pending event serves both the tap handler and the two global handlers. Its map index is
    // taken before Gesture_FreeAll.
    ASSERT_EQ(Gesture_PendingEvents().size(), 1u);
    const int32_t map = Gesture_PendingEvents()[0]->map;
    EXPECT_EQ(GlobalReal("taps"), 1) << "only the instance under the tap";
    EXPECT_EQ(GlobalReal("tapcount"), 1);
    EXPECT_EQ(GlobalReal("gtaps"), 2) << "the global event reaches both instances";
    EXPECT_EQ(GlobalReal("seen"), map);

    RValue data;
    RValue_SetUndefined(&data);
    const int32_t slot = Variable_BuiltIn_Find("event_data");
    ASSERT_GE(slot, 0);
    // Reads the variable through its table entry, as no event code is running that could read it.
    Variable_BuiltIns[slot].getter(nullptr, ARRAY_NO_INDEX, &data);
    EXPECT_EQ(data.real, -1) << "no gesture event runs now";

    // Gestures are freed while the input state and the clock are still in place; the room goes
    // last, and the global pointer is cleared so it doesn't point at a deleted room.
    Gesture_FreeAll();
    IO_End();
    Timing_SetClock(nullptr);
    delete room;
    Run_CurrentRoom = nullptr;
}

}  // namespace

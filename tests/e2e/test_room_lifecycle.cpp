// A room's code and its end through the real runner: a runtime error in a
// room's creation code names that room, and the instances of a room that is
// destroyed as the game ends get their Clean Up event in layer-era games.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "game_snippets.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;
using namespace snippets;

constexpr int kStep = 3, kOther = 7, kCleanUp = 12;
constexpr int kGameEnd = 3;

// The report of a runtime error in a room's creation code names the room
// that was starting: the first room, and a later one reached by room_goto.
TEST(RoomLifecycle, AnErrorInARoomsCreationCodeNamesTheRoom) {
    struct Case {
        const char* name;
        int failingRoom;  // the room (0 or 1) whose creation code divides by zero
    };
    const Case cases[] = {{"the first room", 0}, {"a room reached by room_goto", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        w.Header().majorVersion = 1;
        w.Header().lastInstanceId = 100100;
        w.Header().roomOrder = {0, 1};
        const std::string fail = "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\npopz.v\n";
        const std::string next = "push.i 1\nconv.i.v\ncall.i room_goto, 1\npopz.v\n";
        zvtools::RoomEntry first;
        first.name = "rm_start";
        first.creationCode =
            Code(w, "qxl_Room_rm_start_Create", Say("start code") + (c.failingRoom == 0 ? fail : next));
        zvtools::RoomEntry second;
        second.name = "rm_broken";
        second.creationCode = Code(w, "qxl_Room_rm_broken_Create", Say("broken code") + fail);
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(first);
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(second);

        // Headless ends after the first room's code, so the later room runs windowed.
        RunResult r = Play(w, c.failingRoom == 0 ? std::vector<std::string>{"-headless"} : std::vector<std::string>{});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 255) << r.output << r.errors;
        const std::string room = c.failingRoom == 0 ? "rm_start" : "rm_broken";
        EXPECT_NE(r.output.find("FATAL ERROR in Room Creation Code for room " + room + "\n\n\nDoDiv :: Divide by zero"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("<undefined>"), std::string::npos) << r.output;
    }
}

// A game ends from a Step event. The persistent instance cleans up as the
// game ends in either era; the room's other instances clean up as the room
// is destroyed, which only layer-era games do.
TEST(RoomLifecycle, ALayerEraRoomCleansUpItsInstancesWhenTheGameEnds) {
    struct Case {
        const char* name;
        int majorVersion;
        const char* expected;
    };
    const Case cases[] = {
        {"layer era", 2, "p clean up\na game end\na clean up\nb clean up\n"},
        {"legacy era", 1, "p clean up\na game end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        w.Header().majorVersion = c.majorVersion;
        w.Header().lastInstanceId = 100100;
        w.Header().roomOrder = {0};
        zvtools::ObjectDef a;
        a.name = "obj_a";
        a.events = {
            {kStep, 0, Code(w, "qxl_Object_obj_a_Step_0", "call.i game_end, 0\npopz.v\n")},
            {kOther, kGameEnd, Code(w, "qxl_Object_obj_a_Other_3", Say("a game end"))},
            {kCleanUp, 0, Code(w, "qxl_Object_obj_a_CleanUp_0", Say("a clean up"))},
        };
        zvtools::AddObject(w, a);
        zvtools::ObjectDef b;
        b.name = "obj_b";
        b.events = {{kCleanUp, 0, Code(w, "qxl_Object_obj_b_CleanUp_0", Say("b clean up"))}};
        zvtools::AddObject(w, b);
        zvtools::ObjectDef p;
        p.name = "obj_p";
        p.persistent = true;
        p.events = {{kCleanUp, 0, Code(w, "qxl_Object_obj_p_CleanUp_0", Say("p clean up"))}};
        zvtools::AddObject(w, p);
        zvtools::RoomEntry room;
        room.name = "rm_only";
        room.instances = {Placed(0, 100001), Placed(1, 100002), Placed(2, 100003)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

        RunResult r = Play(w);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        if (c.majorVersion == 1) {
            EXPECT_EQ(r.output.find("a clean up"), std::string::npos) << r.output;
        }
        // Each instance cleans up once.
        EXPECT_EQ(r.output.find("p clean up", r.output.find("p clean up") + 1), std::string::npos) << r.output;
    }
}

}  // namespace

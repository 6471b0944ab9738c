// The resource report through the real runner counts the room's instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_faults_support.h"

namespace {

using namespace playfaults;

// The resource report counts the room's active instances.
TEST(PlayFaults, ResourceCountsReportTheRoomsInstances) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    // Stays above the ids 100001 to 100003 placed in the room below.
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef counter;
    counter.name = "obj_counter";
    // The report is requested before the game ends, in the same Step event, so the run needs no
    // frame counter to finish.
    counter.events = {{kStep, 0,
                       Code(w, "qxl_Object_obj_counter_Step_0",
                            Call("debug_event", {Text("ResourceCounts")}) + Call("game_end", {}))}};
    const int counterIndex = zvtools::AddObject(w, counter);
    zvtools::ObjectDef other;
    other.name = "obj_other";
    const int otherIndex = zvtools::AddObject(w, other);
    zvtools::RoomEntry room;
    room.name = "rm_count";
    // Two objects but three instances, 1 + 2: counting objects would give 2, and the eventless one
    // must count too.
    room.instances = {snippets::Placed(counterIndex, 100001), snippets::Placed(otherIndex, 100002),
                      snippets::Placed(otherIndex, 100003)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = snippets::Play(w);
    ASSERT_FALSE(r.timedOut);
    // The closing newline keeps a longer number such as 30 from matching.
    EXPECT_NE(r.output.find("Instances: 3\n"), std::string::npos) << r.output;
}


}  // namespace

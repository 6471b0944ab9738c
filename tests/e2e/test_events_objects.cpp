// Object classes and events through the real runner: a data file whose
// objects inherit events is loaded and prepared, its start-up code performs
// an object's event, and a malformed object chunk stops the load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "support_harness.h"

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// obj_base {Step: "base step"}, obj_child {Step: "child step", then
// event_inherited}; the start-up code performs the child's Step.
zvtools::DataFileWriter& Game(zvtools::DataFileWriter& w) {
    std::string error;
    const int baseStep = w.AddCode("qxl_Object_obj_base_Step_0",
                                   "push.s \"base step\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\nexit.i\n",
                                   &error);
    const int childStep = w.AddCode("qxl_Object_obj_child_Step_0",
                                    "push.s \"child step\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n"
                                    "call.i event_inherited, 0\npopz.v\nexit.i\n",
                                    &error);
    const int init = w.AddCode("qxl_GlobalScript_init",
                               "push.i 0\nconv.i.v\npush.i 3\nconv.i.v\npush.i 1\nconv.i.v\n"
                               "call.i event_perform_object, 3\npopz.v\nexit.i\n",
                               &error);
    EXPECT_GE(init, 0) << error;
    w.AddGlobalInitCode(init);
    zvtools::ObjectDef base;
    base.name = "obj_base";
    base.events = {{3, 0, baseStep}};
    zvtools::AddObject(w, base);
    zvtools::ObjectDef child;
    child.name = "obj_child";
    child.parent = 0;
    child.events = {{3, 0, childStep}};
    zvtools::AddObject(w, child);
    zvtools::PathDef path;
    path.name = "pth_line";
    path.points = {{0, 0, 100}, {100, 0, 100}};
    zvtools::AddPath(w, path);
    return w;
}

TEST(EventsObjects, TheRunnerLoadsObjectsAndPerformsAnInheritedEvent) {
    zvtools::DataFileWriter w;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Game(w).Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", Text(bytes));
    RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("Collision Event time(microsecs)="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Preparing 2 objects:\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nchild step\nbase step\n"), std::string::npos) << r.output;
}

TEST(EventsObjects, AMalformedObjectChunkStopsTheLoad) {
    zvtools::DataFileWriter w;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Game(w).Build(&bytes, &error)) << error;
    // The first object's entry offset points past the end of the file.
    const uint32_t body = w.Report().Find("OBJT")->body;
    const uint32_t outside = static_cast<uint32_t>(bytes.size()) + 64;
    memcpy(&bytes[body + 4], &outside, 4);
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", Text(bytes));
    RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("Chunk OBJT: object 0 lies outside the file\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("child step"), std::string::npos) << r.output;
}

}  // namespace

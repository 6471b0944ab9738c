// The frame-stage order in compiled mode: the compiled runner built from
// compiled_event_order_module.cpp plays the same room as the bytecode test
// RoomFlow.InstancesAreCreatedInOrderThenTheFramesRunTheirStages, and its
// event functions must print the same lines in the same order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

// The module's functions, in its order: code index i runs function i.
const char* const kModuleFunctions[] = {
    "qxl_Object_obj_a_Create_0", "qxl_Object_obj_a_Alarm_0",    "qxl_Object_obj_a_Step_0",
    "qxl_Object_obj_a_Step_1",   "qxl_Object_obj_a_Step_2",     "qxl_Object_obj_a_Other_2",
    "qxl_Object_obj_a_Other_3",  "qxl_Object_obj_a_Other_4",    "qxl_Object_obj_a_PreCreate_0",
    "qxl_Object_obj_b_Create_0", "qxl_Object_obj_b_Step_0",     "qxl_Object_obj_b_Step_2",
    "qxl_Room_rm_first_Create",  "qxl_RoomCC_a",                "qxl_RoomPCC_a",
    "qxl_RoomCC_b",
};

// Lists every module function as a code entry and answers each name's
// index. The entries' bytecode says something no compiled function says,
// so a run that fell back to it shows.
std::map<std::string, int> ListModuleCode(DataFileWriter& w) {
    std::map<std::string, int> index;
    for (const char* name : kModuleFunctions) {
        std::string error;
        const int at = w.AddCode(
            name, "push.s \"bytecode ran\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\nexit.i\n", &error);
        EXPECT_GE(at, 0) << name << ": " << error;
        index[name] = at;
    }
    return index;
}

zvtools::RoomInstanceEntry Placed(int object, int id, int creationCode = -1, int preCreateCode = -1) {
    zvtools::RoomInstanceEntry e;
    e.objectIndex = object;
    e.id = id;
    e.creationCode = creationCode;
    e.preCreateCode = preCreateCode;
    return e;
}

// The lines the game printed: the runner's own memory total and main-loop
// banner are left out.
std::string GameLines(const std::string& output) {
    std::string kept;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.rfind("Total memory used", 0) != 0 && line != "**********************************." &&
            line != "Entering main loop.")
            kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

constexpr int kCreate = 0, kAlarm = 2, kStep = 3, kOther = 7, kPreCreate = 14;
constexpr int kGameStart = 2, kGameEnd = 3, kRoomStart = 4;

TEST(CompiledEventOrder, TheCompiledModuleSeesTheSameCreationOrderAndFrameStagesAsBytecode) {
    const std::filesystem::path compiled =
        std::filesystem::path(ZV_RUNNER_PATH).parent_path() / "runner_compiled_event_order";
    ASSERT_TRUE(std::filesystem::exists(compiled)) << "build the runner_compiled_event_order target";

    DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    std::map<std::string, int> code = ListModuleCode(w);

    zvtools::ObjectDef a;
    a.name = "obj_a";
    a.events = {
        {kCreate, 0, code["qxl_Object_obj_a_Create_0"]},
        {kAlarm, 0, code["qxl_Object_obj_a_Alarm_0"]},
        {kStep, 0, code["qxl_Object_obj_a_Step_0"]},
        {kStep, 1, code["qxl_Object_obj_a_Step_1"]},
        {kStep, 2, code["qxl_Object_obj_a_Step_2"]},
        {kOther, kGameStart, code["qxl_Object_obj_a_Other_2"]},
        {kOther, kGameEnd, code["qxl_Object_obj_a_Other_3"]},
        {kOther, kRoomStart, code["qxl_Object_obj_a_Other_4"]},
        {kPreCreate, 0, code["qxl_Object_obj_a_PreCreate_0"]},
    };
    zvtools::AddObject(w, a);
    zvtools::ObjectDef b;
    b.name = "obj_b";
    b.events = {
        {kCreate, 0, code["qxl_Object_obj_b_Create_0"]},
        {kStep, 0, code["qxl_Object_obj_b_Step_0"]},
        {kStep, 2, code["qxl_Object_obj_b_Step_2"]},
    };
    zvtools::AddObject(w, b);
    zvtools::RoomEntry room;
    room.name = "rm_first";
    room.creationCode = code["qxl_Room_rm_first_Create"];
    room.instances = {Placed(0, 100001, code["qxl_RoomCC_a"], code["qxl_RoomPCC_a"]),
                      Placed(1, 100002, code["qxl_RoomCC_b"])};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    std::filesystem::copy_file(compiled, sandbox.RunnerPath(), std::filesystem::copy_options::overwrite_existing);
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(r.output.find("bytecode ran"), std::string::npos) << r.output;

    // Line for line the bytecode test's expected output.
    const std::string expected =
        "a precreate\na pre code\na create\na code\nb create\nb code\n"
        "a game start\nroom code\na room start\n"
        // Frame 1: the alarm set to 2 counts down.
        "a begin\na step\nb step\na end\nb end\n"
        // Frame 2: the alarm fires between Begin Step and Step.
        "a begin\na alarm\na step\nb step\na end\nb end\n"
        // Frame 3: game_end in a's End Step; b's End Step no longer runs.
        "a begin\na step\nb step\na end\n"
        "a game end\n";
    const std::string lines = GameLines(r.output);
    const size_t at = lines.find(expected);
    ASSERT_NE(at, std::string::npos) << r.output;
    // Nothing the module prints comes before or after the scenario.
    EXPECT_EQ(lines.find("a precreate\n"), at) << r.output;
    EXPECT_EQ(at + expected.size(), lines.size()) << r.output;
}

}  // namespace

// The audio engine through the real runner: a WAVE sound of the data file
// plays on the mixer's silent device and ends by itself, "-noaudio" runs the
// same game without a device, and audio groups load from their files or are
// refused with a message when a file is missing or damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "sound_game_support.h"
#include "support_harness.h"

namespace {

using namespace soundgame;





void AddRoom(DataFileWriter& w) {
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_audio";
    room.speed = 60;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// A game that plays a half-second sound once and watches it from its Step
// event until it no longer plays, then ends (or gives up after 10 seconds).
void HalfSecondGame(DataFileWriter& w) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = true;
    zvtools::SoundEntry s;
    s.name = "snd_half";
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 11025));

    const std::string now = "push.v self.current_time\n";
    zvtools::ObjectDef o;
    o.name = "obj_listener";
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_listener_Create_0",
              ".var builtin current_time\n" + Call("audio_play_sound", {Int(0), Int(1), Int(0)}) +
                  "pop.v.v global.voice\n" + now + "pop.v.v global.t0\npush.i 0\npop.v.i global.frames\n" +
                  Show("voice", "push.v global.voice\n") +
                  Show("available", Call("audio_system_is_available", {})) +
                  Show("engine", Call("audio_system", {})) +
                  Show("length", Call("audio_sound_length", {Int(0)})) +
                  Show("playing at start", Call("audio_is_playing", {"push.v global.voice\n"})))},
        {kStep, 0,
         Code(w, "qxl_Object_obj_listener_Step_0",
              ".var builtin current_time\n"
              "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" +
                  Call("audio_is_playing", {"push.v global.voice\n"}) + "push.i 0\nset.i.v eq\nbf playing\n" +
                  Show("stopped after ms", now + "push.v global.t0\nsub.v.v\n") +
                  "call.i game_end, 0\npopz.v\nb done\n"
                  "playing:\n"
                  "push.v global.frames\npush.i 600\nset.i.v ge\nbf done\n" +
                  Print(Text("gave up")) + "call.i game_end, 0\npopz.v\n"
                  "done:\n")},
    };
    zvtools::AddObject(w, o);
    AddRoom(w);
}

TEST(AudioPlayback, AHalfSecondSoundPlaysAndStopsByItselfAfterAboutHalfASecond) {
    DataFileWriter w;
    HalfSecondGame(w);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless"}, 60, kSilentDevice);
    ExpectCleanRun(r);
    EXPECT_EQ(After(r.output, "voice"), "400001") << r.output;
    EXPECT_EQ(After(r.output, "available"), "1");
    EXPECT_EQ(After(r.output, "engine"), "1");
    EXPECT_EQ(After(r.output, "length"), "0.50");
    EXPECT_EQ(After(r.output, "playing at start"), "1");
    EXPECT_EQ(r.output.find("gave up"), std::string::npos) << r.output;
    const std::string stopped = After(r.output, "stopped after ms");
    ASSERT_FALSE(stopped.empty()) << r.output;
    // Bounded, not timed: the sound plays out by the wall clock.
    EXPECT_GE(std::stod(stopped), 300) << r.output;
    EXPECT_LE(std::stod(stopped), 5000) << r.output;
}

TEST(AudioPlayback, NoAudioRunsTheGameWithoutADeviceAndLeavesPlaysUnanswered) {
    DataFileWriter w;
    HalfSecondGame(w);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless", "-noaudio"}, 60, kSilentDevice);
    ExpectCleanRun(r);
    EXPECT_EQ(After(r.output, "available"), "1");
    // The play kept its preset result: no voice id, no -1.
    const std::string voice = After(r.output, "voice");
    EXPECT_NE(voice, "400001") << r.output;
    EXPECT_NE(voice, "-1") << r.output;
    EXPECT_EQ(After(r.output, "playing at start"), After(r.output, "voice"))
        << "every play builtin keeps its preset";
    // Nothing plays, so the game ends at its first step.
    EXPECT_FALSE(After(r.output, "stopped after ms").empty()) << r.output;
    // Neither the system library nor a device was opened.
    EXPECT_EQ(r.output.find("libopenal"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Falling back"), std::string::npos) << r.output;
}

// A game with group 1 ("music") holding one sound whose data lives in
// "audiogroup1.dat"; it asks for the load, prints the answer, and reports
// event 72 or gives up after 2 seconds.
void GroupGame(DataFileWriter& w) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = true;
    w.Chunk<zvtools::AudioGroupChunk>().groups = {std::string("audiogroup_default"), std::string("music")};
    zvtools::SoundEntry s;
    s.name = "snd_theme";
    s.group = 1;
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 8, 8000, 8));

    zvtools::ObjectDef o;
    o.name = "obj_loader";
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_loader_Create_0",
              "push.i 0\npop.v.i global.frames\n" + Show("load", Call("audio_group_load", {Int(1)})) +
                  Show("name", Call("audio_group_name", {Int(1)})))},
        {kStep, 0,
         Code(w, "qxl_Object_obj_loader_Step_0",
              "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n"
              "push.v global.frames\npush.i 120\nset.i.v ge\nbf done\n" +
                  Show("loaded at end", Call("audio_group_is_loaded", {Int(1)})) +
                  "call.i game_end, 0\npopz.v\ndone:\n")},
        {kOther, 72,
         Code(w, "qxl_Object_obj_loader_Other_72",
              ".var builtin async_load\n" +
                  Show("event group", Call("ds_map_find_value", {"push.v self.async_load\n", Text("group_id")})) +
                  Show("play", Call("audio_play_sound", {Int(0), Int(1), Int(0)})) +
                  "call.i game_end, 0\npopz.v\n")},
    };
    zvtools::AddObject(w, o);
    AddRoom(w);
}

TEST(AudioPlayback, AGroupLoadsFromItsFileOrIsRefusedWithAMessage) {
    const std::vector<uint8_t> good = zvtools::BuildAudioGroupFile({zvtools::MakeWave(1, 16, 22050, 2205)});
    std::vector<uint8_t> mistagged = good;
    mistagged[9] = 'X';
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + 30);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;  // null: none beside the game
        const char* message;               // null: it loads
    } cases[] = {
        {"good", &good, nullptr},
        {"missing", nullptr, "Failed to load audiogroup1.dat"},
        {"mistagged", &mistagged, "Format error loading audiogroup1.dat"},
        {"truncated", &truncated, "Format error loading audiogroup1.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        GroupGame(w);
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        if (c.file) sandbox.WriteFile("assets/audiogroup1.dat", std::string(c.file->begin(), c.file->end()));
        const RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, kSilentDevice);
        ExpectCleanRun(r);
        EXPECT_EQ(After(r.output, "name"), "music");
        if (!c.message) {
            EXPECT_EQ(After(r.output, "load"), "1") << r.output;
            EXPECT_EQ(After(r.output, "event group"), "1") << r.output;
            EXPECT_EQ(After(r.output, "play"), "400001") << r.output;
        } else {
            EXPECT_EQ(After(r.output, "load"), "0") << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
            EXPECT_EQ(After(r.output, "loaded at end"), "0") << r.output;
        }
    }
}

}  // namespace

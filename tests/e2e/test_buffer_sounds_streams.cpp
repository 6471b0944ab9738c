// Sync groups and streams through the real runner: three Ogg stems play in
// one group whose position grows, a WAVE sound is refused, and streams are
// made from files, played and destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "sound_game_support.h"
#include "support_harness.h"


namespace {

using zvtools::DataFileWriter;

using namespace soundgame;


// One object: Create, Step (ends the game when global.done is set, or after
// 600 frames) and the audio playback event.
void Game(DataFileWriter& w, const std::string& create, const std::string& step, const std::string& playback,
          int asyncEvent = 74) {
    w.Header().majorVersion = 1;
    // Stays above 100001, the id given to the one placed instance below.
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = true;
    zvtools::ObjectDef o;
    o.name = "obj_player";
    // Create zeroes both globals before the caller's text runs, so that text may already rely on
    // them. Step counts the frame first, so the caller's step text sees 1 on the first step, and
    // the end test comes after it, so setting global.done ends the game in that same step. When
    // done is still 0, bt falls through to the frame limit: below 600 bf skips to "done",
    // otherwise the code prints "gave up" and runs into "end". The caller's text must not define
    // the labels "end" or "done" itself.
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_player_Create_0", "push.i 0\npop.v.i global.done\npush.i 0\npop.v.i global.frames\n" + create)},
        {kStep, 0,
         Code(w, "qxl_Object_obj_player_Step_0",
              "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + step +
                  "push.v global.done\npush.i 0\nset.i.v ne\nbt end\n"
                  "push.v global.frames\npush.i 600\nset.i.v ge\nbf done\n" +
                  Print(Text("gave up")) +
                  "end:\n"
                  "call.i game_end, 0\npopz.v\n"
                  "done:\n")},
        {kOther, asyncEvent,
         Code(w, "qxl_Object_obj_player_Other_" + std::to_string(asyncEvent), ".var builtin async_load\n" + playback)},
    };
    zvtools::AddObject(w, o);
    // Room 0 is the room pushed at the end of this function, and object index 0 below is
    // obj_player. Both hold only while the caller has added no room or object of its own to the
    // writer.
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_buffers";
    room.speed = 60;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}


#include <unistd.h>

namespace {


TEST(SyncGroupsAndStreams, ThreeStemsPlayInOneGroupAndStreamsComeFromFiles) {
    // 110250 frames at 22050 a second last five seconds. The last check comes at frame 40, about
    // two thirds of a second in at 60 steps a second, so the sound does not run out before the
    // positions are read.
    const std::string stem = MakeOgg("--rate 22050 --channels 1 --frames 110250 --freq 440 --amp 0.3");
    ASSERT_FALSE(stem.empty());
    DataFileWriter w;
    for (int i = 0; i < 3; ++i) {
        zvtools::SoundEntry s;
        s.name = "snd_stem" + std::to_string(i);
        s.flags = 102;
        s.extension = ".ogg";
        // The sound and its audio entry are pushed in the same pass, so entry i holds the data of
        // sound i. The wave below follows the same rule with index 3.
        s.audoIndex = i;
        w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
        w.Chunk<zvtools::AudioDataChunk>().entries.push_back(std::vector<uint8_t>(stem.begin(), stem.end()));
    }
    zvtools::SoundEntry wave;
    wave.name = "snd_wave";
    wave.audoIndex = 3;
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(wave);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 2205));
    // The id is kept in a global because the Step code needs it again many frames later.
    std::string create = Call("audio_create_sync_group", {Int(0)}) + Store("group") + Show("group", Global("group"));
    for (int i = 0; i < 3; ++i) {
        create += Show("stem" + std::to_string(i),
                       Call("audio_play_in_sync_group", {Global("group"), Int(i), Int(0), Int(0)}));
    }
    // The wave is tried before the group starts, so its refusal must leave the three stems
    // playable. No file called nothing.ogg is put into the sandbox, while music.ogg is written
    // there before the run.
    create += Show("wave", Call("audio_play_in_sync_group", {Global("group"), Int(3), Int(0), Int(0)})) +
              Do("audio_start_sync_group", {Global("group")}) +
              Show("missing stream", Call("audio_create_stream", {Text("nothing.ogg")})) +
              Call("audio_create_stream", {Text("music.ogg")}) + Store("stream") + Show("stream", Global("stream")) +
              Call("audio_play_sound", {Global("stream"), Int(1), Int(0)}) + Store("voice");
    // Both blocks compare the frame count with eq, so each runs once. The stream is destroyed at
    // frame 20 while its voice plays, and the second attempt at frame 40 leaves twenty frames for
    // it to be let go. Frame 40 also sets global.done, which ends the game in that step.
    const std::string step =
        "push.v global.frames\npush.i 20\nset.i.v eq\nbf later\n" +
        Show("group playing", Call("audio_sync_group_is_playing", {Global("group")})) +
        Show("position", Call("audio_sync_group_get_track_pos", {Global("group")})) +
        Show("stream playing", Call("audio_is_playing", {Global("voice")})) +
        Show("destroyed", Call("audio_destroy_stream", {Global("stream")})) +
        Show("bad id", Call("audio_destroy_stream", {Int(5)})) + "later:\n"
        "push.v global.frames\npush.i 40\nset.i.v eq\nbf wait\n" +
        Show("later position", Call("audio_sync_group_get_track_pos", {Global("group")})) +
        Show("destroyed again", Call("audio_destroy_stream", {Global("stream")})) +
        Do("audio_stop_sync_group", {Global("group")}) + Do("audio_destroy_sync_group", {Global("group")}) +
        "push.i 1\npop.v.i global.done\nwait:\n";
    Game(w, create, step, "");
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    sandbox.WriteFile("assets/music.ogg", stem);
    // The null driver of OpenAL Soft needs no sound device, yet playback time still advances,
    // which the position check relies on.
    const RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, {"ALSOFT_DRIVERS=null"});
    ExpectCleanRun(r);
    EXPECT_EQ(After(r.output, "group"), "0") << r.output;
    for (int i = 0; i < 3; ++i) EXPECT_NE(After(r.output, "stem" + std::to_string(i)), "-1") << i;
    EXPECT_EQ(After(r.output, "wave"), "-1");
    EXPECT_NE(r.output.find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
    EXPECT_EQ(After(r.output, "missing stream"), "-1");
    EXPECT_NE(r.output.find("audio_create_stream : could not file file 'nothing.ogg'\n"), std::string::npos);
    EXPECT_EQ(After(r.output, "stream"), "300000");
    EXPECT_NE(r.output.find("create stream 300000\n"), std::string::npos);
    EXPECT_EQ(After(r.output, "group playing"), "1");
    EXPECT_EQ(After(r.output, "stream playing"), "1");
    EXPECT_EQ(After(r.output, "destroyed"), "1");
    EXPECT_EQ(After(r.output, "bad id"), "-1");
    EXPECT_NE(r.output.find("audio_destroy_stream : Invalid stream id: 5\n"), std::string::npos);
    const std::string first = After(r.output, "position"), later = After(r.output, "later position");
    // std::stod throws on an empty text, so a missing output line has to stop the test here.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(later.empty());
    // Only the order is compared, since the exact positions depend on how fast the machine runs
    // the frames.
    EXPECT_GT(std::stod(later), std::stod(first)) << first << " " << later;
    // Freed once no channel played it: the id names nothing any more.
    EXPECT_EQ(After(r.output, "destroyed again"), "-1");
}

}  // namespace
}  // namespace

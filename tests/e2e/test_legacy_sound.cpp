// Games that keep the audio engine off, through the real runner: the
// sound_* builtins play the data file's WAVE sounds on four sources in turn,
// an ".mp3" sound plays the Ogg file beside the assets as music, sounds added
// from files play and can be deleted while they play, and the CD, "MCI_command"
// and deprecated music builtins answer as fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "sound_game_support.h"
#include "support_harness.h"

namespace {

using namespace soundgame;




// A legacy SOND entry shares the engine entry's nine words: word 1 is the
// kind and word 7 the preload flag.
zvtools::SoundEntry Legacy(const std::string& name, int kind, const std::string& extension, int audo) {
    // The file name is derived from the name and the extension, so Legacy("x", 1, ".mp3", -1)
    // yields "x.mp3", the name the run is expected to log.
    zvtools::SoundEntry s;
    s.name = name;
    s.flags = kind;
    s.extension = extension;
    s.fileName = name + extension;
    s.group = 0;
    // Counts the audio data chunk's entries in the order they were pushed; the sound without
    // embedded data passes -1.
    s.audoIndex = audo;
    return s;
}

// One object whose Create runs `create` and whose Step runs `step` then ends
// the game when global.done is set or after 600 frames.
void Game(DataFileWriter& w, bool newAudio, const std::string& create, const std::string& step) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = newAudio;
    zvtools::ObjectDef o;
    o.name = "obj_player";
    // Create zeroes both globals before `create` runs, so `create` may set global.done itself and
    // the game ends in its first Step. Step counts the frame before `step` runs, so `step` sees 1
    // the first time. `step` is spliced into the same code, so its labels must differ from "end"
    // and "done". Reaching frame 600 prints "gave up" and falls through to "end"; an earlier frame
    // jumps past it.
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
    };
    // The object and the room are both expected to be the first in the file, since the room order
    // and the placed instance refer to them as index 0.
    zvtools::AddObject(w, o);
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_sound";
    room.speed = 30;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// Step code: once sound 0 no longer plays, prints the frame and ends.
std::string EndWhenSilent(int sound) {
    // While the sound still plays, the comparison with 0 fails and the branch skips to "playing".
    // Otherwise the frame is printed and global.done set, which the tail of Game's Step sees in
    // the same frame. The label is fixed, so use this once per Step.
    return Call("sound_isplaying", {Int(sound)}) + "push.i 0\nset.i.v eq\nbf playing\n" +
           Show("silent at frame", "push.v global.frames\n") + "push.i 1\npop.v.i global.done\nplaying:\n";
}

// The loudest sample the game's run wrote through the wave back end.
int RecordedPeak(RunnerSandbox& sandbox, const RunResult** keep, RunResult* r) {
    const std::string wave = sandbox.Folder() + "/played.wav";
    // The run is pointed at this file through ALSOFT_CONF, and OpenAL Soft then writes its mix to
    // played.wav instead of a device. Fixed 16-bit output without dither keeps added noise out of
    // the measured peak.
    sandbox.WriteFile("alsoft.conf",
                      "[general]\nfrequency = 48000\nsample-type = int16\ndither = false\n[wave]\nfile = " + wave + "\n");
    *r = sandbox.Run({"-headless"}, 60, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + sandbox.Folder() + "/alsoft.conf"});
    *keep = r;
    // Samples are widened to int before abs, because 32768, the magnitude of the lowest 16-bit
    // sample, does not fit in int16_t. A recording without samples gives 0, which the caller's
    // minimum level rejects.
    int peak = 0;
    for (int16_t s : ReadWave(wave)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// The wave holds 11025 frames at 22050 Hz, half a second, so about 15 game frames at room speed
// 30. Sound 7 does not exist and must answer 0 rather than stop the game.
TEST(LegacySound, ASoundPlaysUntilItEndsAndItsNameResolves) {
    DataFileWriter w;
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(Legacy("snd_beep", 0, ".wav", 0));
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 11025));
    Game(w, false,
         Do("sound_play", {Int(0)}) + Show("playing", Call("sound_isplaying", {Int(0)})) +
             Show("index", Call("asset_get_index", {Text("snd_beep")})) +
             Show("missing", Call("sound_isplaying", {Int(7)})),
         EndWhenSilent(0));
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless"}, 60, kSilentDevice);
    ExpectCleanRun(r);
    EXPECT_EQ(After(r.output, "playing"), "1") << r.output;
    EXPECT_EQ(After(r.output, "index"), "0") << r.output;
    EXPECT_EQ(After(r.output, "missing"), "0") << r.output;
    // Without this line in the output, Step ended the game because it saw silence, not because it
    // ran into the 600-frame limit.
    EXPECT_EQ(r.output.find("gave up"), std::string::npos) << r.output;
    // Half a second at 30 frames a second, by the wall clock: bounded only.
    const std::string frame = After(r.output, "silent at frame");
    // std::stoi throws on an empty string, so a run that never printed the frame has to stop the
    // test here.
    ASSERT_FALSE(frame.empty()) << r.output;
    EXPECT_GE(std::stoi(frame), 5);
}

// Equal waves started in the same frame add up sample by sample. The fifth play takes over a
// source already in use, so four copies sound together and the ratio is 4, not 5.
TEST(LegacySound, FivePlaysInOneFrameMixAtFourTimesOnePlaysLevel) {
    int peaks[2] = {};
    const int plays[2] = {1, 5};
    for (int k = 0; k < 2; ++k) {
        DataFileWriter w;
        w.Chunk<zvtools::SoundChunk>().sounds.push_back(Legacy("snd_beep", 0, ".wav", 0));
        w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 11025));
        std::string create;
        for (int i = 0; i < plays[k]; ++i) create += Do("sound_play", {Int(0)});
        Game(w, false, create, EndWhenSilent(0));
        // Each pass has its own sandbox, so the recording for five plays cannot be mistaken for
        // the one for a single play.
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        RunResult r;
        const RunResult* run = nullptr;
        peaks[k] = RecordedPeak(sandbox, &run, &r);
        ExpectCleanRun(r);
        // This rejects a silent or missing recording and also keeps the division below away from
        // zero.
        ASSERT_GT(peaks[k], 500) << r.output << r.errors;
    }
    // Comparing two recordings makes the check independent of the tone's own level, and the margin
    // of 0.2 rules out 3 or 5 copies. The mix must fit in 16 bits: a single play peaking above
    // 8191 would clip when four are added, and the ratio would drop.
    EXPECT_NEAR(static_cast<double>(peaks[1]) / peaks[0], 4.0, 0.2) << peaks[0] << " " << peaks[1];
}

TEST(LegacySound, AnMp3SoundPlaysTheOggFileAsMusicUntilStopped) {
    // 220500 frames at 22050 Hz last ten seconds, far beyond the fifth game frame, so silence
    // after sound_stop comes from the stop and not from the end of the music.
    const std::string ogg = MakeOgg("--rate 22050 --channels 1 --frames 220500 --freq 440 --amp 0.5");
    ASSERT_FALSE(ogg.empty());
    DataFileWriter w;
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(Legacy("x", 1, ".mp3", -1));
    // Step waits for frame 5, then asks, stops and asks again within that one frame. On other
    // frames it jumps to "later".
    Game(w, false, Do("sound_play", {Int(0)}),
         "push.v global.frames\npush.i 5\nset.i.v eq\nbf later\n" +
             Show("playing", Call("sound_isplaying", {Int(0)})) + Do("sound_stop", {Int(0)}) +
             Show("after stop", Call("sound_isplaying", {Int(0)})) + "push.i 1\npop.v.i global.done\nlater:\n");
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // The sound entry says "x.mp3", but only this Ogg file with the same base name exists in the
    // sandbox.
    sandbox.WriteFile("assets/x.ogg", ogg);
    const RunResult r = sandbox.Run({"-headless"}, 60, kSilentDevice);
    ExpectCleanRun(r);
    EXPECT_NE(r.output.find("OpenAL_PlayMP3: x.mp3"), std::string::npos) << r.output;
    EXPECT_EQ(After(r.output, "playing"), "1") << r.output;
    EXPECT_EQ(After(r.output, "after stop"), "0") << r.output;
}

TEST(LegacySound, AnAddedWaveFilePlaysAndIsDeletedWhilePlaying) {
    DataFileWriter w;
    // One second of stereo sound, 22050 frames at 22050 Hz. The deletion at frame 3, about a tenth
    // of a second in, therefore meets a sound that is still playing.
    const std::vector<uint8_t> wave = zvtools::MakeWave(2, 16, 22050, 22050);
    // Create keeps the index from sound_add in a global so that Step can delete the same sound
    // later. After the deletion Step goes on using that index, to show that a stale one answers 0.
    Game(w, false,
         Call("sound_add", {Text("added.wav"), Int(0), Int(1)}) + "pop.v.v global.snd\n" +
             Show("added", "push.v global.snd\n") + Do("sound_play", {"push.v global.snd\n"}) +
             Show("playing", Call("sound_isplaying", {"push.v global.snd\n"})),
         "push.v global.frames\npush.i 3\nset.i.v eq\nbf later\n" +
             Show("deleted", Call("sound_delete", {"push.v global.snd\n"})) +
             Show("exists", Call("sound_exists", {"push.v global.snd\n"})) +
             Show("missing sound", Call("sound_isplaying", {"push.v global.snd\n"})) +
             "push.i 1\npop.v.i global.done\nlater:\n");
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    sandbox.WriteFile("assets/added.wav", std::string(wave.begin(), wave.end()));
    const RunResult r = sandbox.Run({"-headless"}, 60, kSilentDevice);
    ExpectCleanRun(r);
    // The data file has no sounds of its own, so the first added one gets index 0.
    EXPECT_EQ(After(r.output, "added"), "0") << r.output;
    EXPECT_EQ(After(r.output, "playing"), "1") << r.output;
    EXPECT_EQ(After(r.output, "deleted"), "1") << r.output;
    EXPECT_EQ(After(r.output, "exists"), "0") << r.output;
    EXPECT_EQ(After(r.output, "missing sound"), "0") << r.output;
}

TEST(LegacySound, CdMciAndMusicBuiltinsAnswerAsFixed) {
    DataFileWriter w;
    std::string create;
    const char* zeros[] = {"cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length", "cd_position",
                           "cd_track_position"};
    for (const char* name : zeros) create += Show(name, Call(name, {}));
    // The brackets around the MCI_command result make an empty answer visible: it prints as "[]".
    // The last instructions set global.done, so the game ends in its first Step and needs no step
    // code.
    create += Show("cd_present", Call("cd_present", {})) + Show("cd_track_length", Call("cd_track_length", {Int(1)})) +
              Do("cd_init", {}) + Do("cd_play", {Int(1), Int(2)}) + Do("cd_stop", {}) + Do("cd_open_door", {}) +
              Show("mci", Text("[") + Call("MCI_command", {Text("play")}) + "add.v.v\n" + Text("]") + "add.v.v\n") +
              Do("audio_play_music", {Int(0), Int(0)}) + Do("audio_stop_music", {}) + Do("audio_pause_music", {}) +
              Do("audio_resume_music", {}) + Show("music playing", Call("audio_music_is_playing", {})) +
              Do("audio_music_gain", {Real(0.5), Int(0)}) + "push.i 1\npop.v.i global.done\n";
    Game(w, false, create, "");
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, kSilentDevice);
    ExpectCleanRun(r);
    for (const char* name : zeros) EXPECT_EQ(After(r.output, name), "0") << name;
    EXPECT_EQ(After(r.output, "cd_present"), "1");
    EXPECT_EQ(After(r.output, "cd_track_length"), "0");
    EXPECT_EQ(After(r.output, "mci"), "[]");
    EXPECT_EQ(After(r.output, "music playing"), "0");
    // Each of the six music builtins must log its own notice, including those whose result the
    // script throws away.
    for (const char* name : {"audio_play_music", "audio_stop_music", "audio_pause_music", "audio_resume_music",
                             "audio_music_is_playing", "audio_music_gain"}) {
        EXPECT_NE(r.output.find(std::string(name) + " :: deprecated function\n"), std::string::npos) << name;
    }
}

// Here the sound goes through the new engine, so the entry is built with its default fields and
// not with Legacy. "played" is printed between the two calls, which lets the output show which of
// them raised the error.
TEST(LegacySound, WithTheEngineOnSoundPlayIsQuietAndTheConeReportsNoSound) {
    DataFileWriter w;
    zvtools::SoundEntry s;
    s.name = "snd_beep";
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 2205));
    Game(w, true,
         Do("sound_play", {Int(0)}) + Print(Text("played")) +
             Do("sound_3d_set_sound_cone", {Int(0), Real(0), Real(0), Real(0), Int(0), Int(0), Real(0)}) +
             Print(Text("coned")) + "push.i 1\npop.v.i global.done\n",
         "");
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless"}, 60, kSilentDevice);
    // Only the timeout is checked, not a clean run, because the cone call is expected to report an
    // error.
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.output.find("\nplayed\n"), std::string::npos) << r.output;
    // The streams are joined so that the message is found whichever of them carries it.
    const std::string all = r.output + r.errors;
    const size_t played = all.find("played");
    const size_t error_at = all.find("Sound does not exist.");
    // A failed find returns npos, the largest size_t, which would pass the order check below, so
    // it is ruled out first.
    EXPECT_NE(error_at, std::string::npos) << all;
    EXPECT_GT(error_at, played) << all;
}

}  // namespace

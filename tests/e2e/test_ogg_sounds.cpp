// Compressed sounds through the real runner: Ogg data in the data file
// (decoded as it plays, or whole at load), Ogg files beside the data file,
// what they answer and when they end, what the system library records of
// them, and the messages of missing and damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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



std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }


void AddRoom(DataFileWriter& w) {
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_ogg";
    room.speed = 60;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

struct Sound {
    std::string name;
    int flags;
    std::string fileName;  // flag 100: the file in assets/
    int audo;              // the AUDO entry, -1 for none
};

// A game that plays the given sounds together in its Create event, prints
// each voice, length and playing state, then from its Step event prints how
// long after the play each voice stopped; it ends when all have (or after
// 600 frames).
void PlayAllGame(DataFileWriter& w, const std::vector<Sound>& sounds, const std::vector<std::string>& audo) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = true;
    for (const Sound& s : sounds) {
        zvtools::SoundEntry e;
        e.name = s.name;
        e.flags = s.flags;
        e.extension = std::string(".ogg");
        if (!s.fileName.empty()) e.fileName = s.fileName;
        e.audoIndex = s.audo < 0 ? 0 : s.audo;
        w.Chunk<zvtools::SoundChunk>().sounds.push_back(e);
    }
    for (const std::string& a : audo) w.Chunk<zvtools::AudioDataChunk>().entries.push_back(Bytes(a));

    const std::string now = "push.v self.current_time\n";
    std::string create = ".var builtin current_time\n" + now + "pop.v.v global.t0\npush.i 0\npop.v.i global.frames\n";
    std::string step = ".var builtin current_time\npush.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n"
                       "push.i 0\npop.v.i global.left\n";
    for (size_t i = 0; i < sounds.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string voice = "push.v global.voice" + n + "\n";
        create += Call("audio_play_sound", {Int(static_cast<int>(i)), Int(1), Int(0)}) + "pop.v.v global.voice" + n +
                  "\npush.i 0\npop.v.i global.done" + n + "\n" + Show("voice" + n, voice) +
                  Show("length" + n, Call("audio_sound_length", {Int(static_cast<int>(i))})) +
                  Show("playing" + n, Call("audio_is_playing", {voice}));
        step += "push.v global.done" + n + "\npush.i 0\nset.i.v eq\nbf skip" + n + "\n" +
                Call("audio_is_playing", {voice}) + "push.i 0\nset.i.v eq\nbf busy" + n + "\n" +
                Show("stopped" + n + " after ms", now + "push.v global.t0\nsub.v.v\n") + "push.i 1\npop.v.i global.done" +
                n + "\nb skip" + n + "\nbusy" + n + ":\npush.v global.left\npush.i 1\nadd.i.v\npop.v.v global.left\n" +
                "skip" + n + ":\n";
    }
    step += "push.v global.left\npush.i 0\nset.i.v eq\nbt finish\npush.v global.frames\npush.i 600\nset.i.v ge\nbf done\n" +
            Print(Text("gave up")) + "finish:\ncall.i game_end, 0\npopz.v\ndone:\n";
    zvtools::ObjectDef o;
    o.name = "obj_player";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_player_Create_0", create)},
                {kStep, 0, Code(w, "qxl_Object_obj_player_Step_0", step)}};
    zvtools::AddObject(w, o);
    AddRoom(w);
}

const char* kMono = "--rate 22050 --channels 1 --frames 6615 --freq 440 --amp 0.5";
const char* kStereo = "--rate 44100 --channels 2 --frames 30000 --freq 330 --freq2 550 --amp 0.4";

TEST(OggSounds, EveryKindPlaysAnswersItsLengthAndEndsByItself) {
    const std::string mono = MakeOgg(kMono), stereo = MakeOgg(kStereo);
    const std::vector<Sound> sounds = {
        {"snd_mono", 102, "", 0},           {"snd_stereo", 102, "", 1},
        {"snd_file", 100, "snd_file.ogg", -1}, {"snd_decoded", 103, "", 0},
        {"snd_decoded_stereo", 103, "", 1},
    };
    DataFileWriter w;
    PlayAllGame(w, sounds, {mono, stereo});
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    sandbox.WriteFile("assets/snd_file.ogg", stereo);
    const RunResult r = sandbox.Run({"-headless"}, 60, {"ALSOFT_DRIVERS=null"});
    ExpectCleanRun(r);
    EXPECT_EQ(r.output.find("gave up"), std::string::npos) << r.output;
    const double lengths[] = {0.3, 30000.0 / 44100, 30000.0 / 44100, 0.3, 30000.0 / 44100};
    for (size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(sounds[i].name);
        const std::string n = std::to_string(i);
        EXPECT_EQ(After(r.output, "voice" + n), std::to_string(400001 + i)) << r.output;
        EXPECT_EQ(After(r.output, "playing" + n), "1") << r.output;
        const std::string length = After(r.output, "length" + n);
        ASSERT_FALSE(length.empty()) << r.output;
        EXPECT_NEAR(std::stod(length), lengths[i], 0.006);
        const std::string stopped = After(r.output, "stopped" + n + " after ms");
        ASSERT_FALSE(stopped.empty()) << r.output;
        // Bounded, not timed: each plays out by the wall clock.
        EXPECT_GE(std::stod(stopped), lengths[i] * 1000 * 0.8) << r.output;
        EXPECT_LE(std::stod(stopped), lengths[i] * 1000 + 2000) << r.output;
    }
}

TEST(OggSounds, MissingAndDamagedDataArePrintedAndNothingPlays) {
    std::string junk(3000, '\0');
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 37 + 11);
    const std::vector<Sound> sounds = {
        {"snd_missing", 100, "snd_missing.ogg", -1},
        {"snd_junk", 102, "", 0},
        {"snd_junk_decoded", 103, "", 0},
    };
    DataFileWriter w;
    PlayAllGame(w, sounds, {junk});
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, {"ALSOFT_DRIVERS=null"});
    ExpectCleanRun(r);
    EXPECT_NE(r.output.find("COggAudio::PlaySound- could not find audio file for sound snd_missing\n"),
              std::string::npos)
        << r.output;
    // The voice id is answered although the start failed.
    EXPECT_GE(std::stoi("0" + After(r.output, "voice0")), 400001) << r.output;
    EXPECT_EQ(After(r.output, "playing0"), "0") << r.output;
    // Damaged data decoded as it plays: the thread's message, and the voice
    // ends at the next update.
    EXPECT_NE(r.output.find("): ov_open_callbacks error -"), std::string::npos) << r.output;
    EXPECT_FALSE(After(r.output, "stopped1 after ms").empty()) << r.output;
    // Damaged data decoded at load: no buffer, so no play.
    EXPECT_NE(r.output.find(" opening ogg stream for snd_junk_decoded\n"), std::string::npos) << r.output;
    EXPECT_GE(std::stoi("0" + After(r.output, "voice2")), 400001) << r.output;
}

// The WAVE file the system library writes: its 16-bit samples.
// Frequency by upward zero crossings, and peak, of one channel over the loud
// part of the recording.
void Measure(const std::vector<int16_t>& frames, int channel, int rate, double* hz, int* peak) {
    size_t first = 0, last = 0;
    for (size_t i = static_cast<size_t>(channel); i < frames.size(); i += 2) {
        if (std::abs(frames[i]) > 1000) {
            if (!first) first = i;
            last = i;
        }
    }
    int crossings = 0;
    *peak = 0;
    for (size_t i = first + 2; i <= last; i += 2) {
        if (frames[i - 2] < 0 && frames[i] >= 0) ++crossings;
        *peak = std::max(*peak, std::abs(static_cast<int>(frames[i])));
    }
    const double seconds = static_cast<double>((last - first) / 2) / rate;
    *hz = seconds > 0 ? crossings / seconds : 0;
}

TEST(OggSounds, TheRecordingHoldsEachToneAtItsFrequencyAndLevel) {
    struct Case {
        const char* args;
        int flags;
        double left, right;  // Hz
        double amp;
    };
    const Case cases[] = {
        {"--rate 22050 --channels 1 --frames 22050 --freq 440 --amp 0.5", 102, 440, 440, 0.5},
        {"--rate 44100 --channels 2 --frames 44100 --freq 330 --freq2 550 --amp 0.4", 102, 330, 550, 0.4},
        {"--rate 22050 --channels 1 --frames 22050 --freq 440 --amp 0.5", 103, 440, 440, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " flags " + std::to_string(c.flags));
        DataFileWriter w;
        PlayAllGame(w, {{"snd_tone", c.flags, "", 0}}, {MakeOgg(c.args)});
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        const std::string wave = sandbox.Folder() + "/played.wav";
        sandbox.WriteFile("alsoft.conf", "[general]\nfrequency = 48000\nsample-type = int16\ndither = false\n[wave]\nfile = " +
                                             wave + "\n");
        const RunResult r = sandbox.Run({"-headless"}, 60,
                                        {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + sandbox.Folder() + "/alsoft.conf"});
        ExpectCleanRun(r);
        int rate = 0;
        const std::vector<int16_t> frames = ReadWave(wave, &rate);
        ASSERT_GT(frames.size(), 20000u) << r.errors;
        ASSERT_GT(rate, 0);
        double hz = 0;
        int peak = 0;
        Measure(frames, 0, rate, &hz, &peak);
        // A source without position is heard at the centre: each channel
        // at half power, stereo sources too.
        const double centre = std::sqrt(0.5);
        EXPECT_NEAR(hz, c.left, c.left * 0.03);
        EXPECT_NEAR(peak, c.amp * 32767 * centre, c.amp * 32767 * centre * 0.1);
        Measure(frames, 1, rate, &hz, &peak);
        EXPECT_NEAR(hz, c.right, c.right * 0.03);
        EXPECT_NEAR(peak, c.amp * 32767 * centre, c.amp * 32767 * centre * 0.1);
    }
}

}  // namespace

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

// The loud span of one channel of a stereo recording: its first and last
// frame whose sample is above 1000.
void LoudSpan(const std::vector<int16_t>& frames, int channel, size_t* first, size_t* last) {
    *first = *last = 0;
    bool found = false;
    for (size_t i = static_cast<size_t>(channel); i < frames.size(); i += 2) {
        if (std::abs(frames[i]) > 1000) {
            if (!found) *first = i / 2;
            found = true;
            *last = i / 2;
        }
    }
}

// Frequency of one channel between two frames: the median time between
// upward zero crossings (placed between samples by interpolation), so that
// a gap or a repeated stretch where output stalled on a busy machine moves
// a few intervals but not the answer.
double MedianHz(const std::vector<int16_t>& frames, int channel, int rate, size_t from, size_t to) {
    std::vector<double> crossings;
    for (size_t f = from + 1; f <= to && 2 * f + 1 < frames.size(); ++f) {
        const double a = frames[2 * (f - 1) + static_cast<size_t>(channel)];
        const double b = frames[2 * f + static_cast<size_t>(channel)];
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(f - 1) + (-a) / (b - a));
    }
    if (crossings.size() < 3) return 0;
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + static_cast<long>(periods.size() / 2), periods.end());
    return rate / periods[periods.size() / 2];
}

// Frequency and peak of one channel over the loud part of the recording.
void Measure(const std::vector<int16_t>& frames, int channel, int rate, double* hz, int* peak) {
    size_t first = 0, last = 0;
    LoudSpan(frames, channel, &first, &last);
    *peak = 0;
    for (size_t f = first; f <= last && 2 * f + 1 < frames.size(); ++f)
        *peak = std::max(*peak, std::abs(static_cast<int>(frames[2 * f + static_cast<size_t>(channel)])));
    *hz = MedianHz(frames, channel, rate, first, last);
}

// Runs the game that plays the one sound with the system library recording
// into a WAVE file; returns the recording's frames.
std::vector<int16_t> Record(DataFileWriter& w, RunResult* result, int* rate) {
    RunnerSandbox sandbox;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const std::string wave = sandbox.Folder() + "/played.wav";
    sandbox.WriteFile("alsoft.conf", "[general]\nfrequency = 48000\nsample-type = int16\ndither = false\n[wave]\nfile = " +
                                         wave + "\n");
    *result = sandbox.Run({"-headless"}, 60, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + sandbox.Folder() + "/alsoft.conf"});
    return ReadWave(wave, rate);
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
        RunResult r;
        int rate = 0;
        const std::vector<int16_t> frames = Record(w, &r, &rate);
        ExpectCleanRun(r);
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

// A chained stream whose second link has half the rate and twice the
// channels: played in the first link's format throughout, each of its
// stereo frames is two mono frames at the first rate, so its tone keeps its
// pitch and the link its length.
TEST(OggSounds, AChainedStreamPlaysInItsFirstFormatThroughout) {
    const std::string chained = MakeOgg("--rate 22050 --channels 1 --frames 11025 --freq 440 --amp 0.5 --serial 100 --page-frames 2048") +
                                MakeOgg("--rate 11025 --channels 2 --frames 5513 --freq 660 --amp 0.5 --serial 200 --page-frames 2048");
    DataFileWriter w;
    PlayAllGame(w, {{"snd_chain", 102, "", 0}}, {chained});
    RunResult r;
    int rate = 0;
    const std::vector<int16_t> frames = Record(w, &r, &rate);
    ExpectCleanRun(r);
    ASSERT_GT(rate, 0);
    size_t first = 0, last = 0;
    LoudSpan(frames, 0, &first, &last);
    ASSERT_GT(last, first + static_cast<size_t>(rate) / 2) << r.output << r.errors;
    // The first and the last 0.3 s of what was heard.
    const size_t part = static_cast<size_t>(rate) * 3 / 10;
    EXPECT_NEAR(MedianHz(frames, 0, rate, first, first + part), 440, 440 * 0.03);
    EXPECT_NEAR(MedianHz(frames, 0, rate, last - part, last), 660, 660 * 0.03);
}

// An Ogg sound of six channels decoded whole at load: the block holds the
// whole size asked for, although a frame of six channels does not divide
// the 64 KiB the block starts with.
TEST(OggSounds, ASoundOfSixChannelsDecodedAtLoadIsDecodedWhole) {
    DataFileWriter w;
    PlayAllGame(w, {{"snd_six", 103, "", 0}},
                {MakeOgg("--rate 48000 --channels 6 --frames 48000 --freq 440 --amp 0.3")});
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, {"ALSOFT_DRIVERS=null"});
    ExpectCleanRun(r);
    EXPECT_NE(r.output.find("Decoding ogg snd_six ...\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Ogg unexpected decompressed size"), std::string::npos) << r.output;
    EXPECT_EQ(After(r.output, "playing0"), "1") << r.output;
}

}  // namespace

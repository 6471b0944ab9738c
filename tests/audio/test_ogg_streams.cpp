// Compressed sounds on the mixer's silent device: the whole-sound decode and
// measuring, streamed voices on the decoding threads, their failures, and the
// sync groups' mixing and lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"
#include "foundation/threads.h"
#include "support_audio.h"
#include "support_ogg.h"

namespace {

// The decoding threads end before the shared tear-down changes the clock
// they read.
class OggEngineTest : public AudioEngineTest {
protected:
    void TearDown() override {
        g_OggAudio.Shutdown();
        AudioEngineTest::TearDown();
    }
};

// Works with a single sound, which is therefore sound 0. The cases give it flags 103 to have it
// decoded whole into a mixer buffer on load, and 102 to have it streamed by a decoding thread.
class OggStreams : public OggEngineTest {
protected:
    // One sound of the given kind holding the bytes.
    void StartWith(const std::vector<uint8_t>& bytes, int flags, const char* name = "snd_ogg") {
        AudioGame game;
        zvtools::SoundEntry s;
        s.name = name;
        s.flags = flags;
        s.extension = std::string(".ogg");
        game.sounds.push_back(s);
        game.waves.push_back(bytes);
        Start(game);
    }
};

// Ticks the engine with real time passing until the voice stops or the
// limit is reached; the seconds waited.
double TickUntilStopped(int voice, double limitSeconds) {
    // Ticks at least once, and gives up after the limit. The time returned does not tell which of
    // the two happened, so callers ask Audio_IsPlaying again.
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        Audio_Tick();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!Audio_IsPlaying(voice) || waited > limitSeconds) {
            // A stream thread may end the voice just after this tick printed
            // its messages: one more tick prints what it said on the way out.
            Audio_Tick();
            return waited;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TickFor(double seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A voice keeps its id after it has ended, until it is reused under a new one. From then on the
// old id gives null.
AudioVoice* VoiceOf(int voiceId) {
    for (AudioVoice* v : g_Audio.voices) {
        if (v->voiceId == voiceId) return v;
    }
    return nullptr;
}

// The id must still belong to a voice, since the result of VoiceOf is passed on unchecked.
ALint SourceStateOf(int voiceId) {
    ALint state = 0;
    alGetSourcei(AudioVoice_Source(VoiceOf(voiceId)), AL_SOURCE_STATE, &state);
    return state;
}

// The numbers repeat what args asks for and are the expected values, so they have to be changed
// together. The first shape decodes to 6615 * 2 = 13230 bytes and lasts 0.3 s, the second to
// 120000 bytes and 0.68 s.
struct Shape {
    const char* args;
    int channels;
    int frames;
    int rate;
};
// Under one 16 KB half, and several halves long; mono and stereo.
const Shape kShapes[] = {
    {"--rate 22050 --channels 1 --frames 6615 --freq 440", 1, 6615, 22050},
    {"--rate 44100 --channels 2 --frames 30000 --freq 330 --freq2 550", 2, 30000, 44100},
};

TEST_F(OggStreams, DecodeOnLoadGivesEveryFrameAndTheLengthIsFramesOverRate) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.args);
        const std::vector<uint8_t> bytes = MakeOgg(shape.args);
        StartWith(bytes, 103);
        AudioSound* sound = Audio_GetSound(0);
        ASSERT_NE(sound, nullptr);
        // A value above 0 is the name of a filled buffer. The case with bad bytes expects 0 or
        // less.
        const ALuint buffer = static_cast<ALuint>(sound->mixerBuffer.load());
        ASSERT_GT(buffer, 0u);
        ALint size = 0;
        alGetBufferi(buffer, AL_SIZE, &size);
        // The size is in bytes, two for each sample: 30000 stereo frames give 120000.
        EXPECT_EQ(size, shape.frames * 2 * shape.channels);
        EXPECT_NEAR(Audio_GetLength(0), static_cast<double>(shape.frames) / shape.rate, 1e-5);
        // The same bytes streamed measure the same.
        const int voice = Audio_PlaySoundNoEmitter(0, 0, 1);
        EXPECT_GE(voice, AUDIO_FIRST_VOICE_ID + 1);
        EXPECT_TRUE(Audio_IsPlaying(voice));
        // Each shape gets a fresh engine. SetUp comes last, so the fixture's own TearDown at the
        // end of the test finds one running.
        TearDown();
        SetUp();
    }
}

TEST_F(OggStreams, CompressedVoicesPlayTheirLengthThenEnd) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.args);
        StartWith(MakeOgg(shape.args), 102);
        EXPECT_NEAR(Audio_GetLength(0), static_cast<double>(shape.frames) / shape.rate, 1e-5);
        const int voice = Audio_PlaySoundNoEmitter(0, 0, 1);
        ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID + 1);
        EXPECT_TRUE(Audio_IsPlaying(voice));
        // The longer shape lasts 0.68 s, so the limit is met only if the voice fails to end.
        const double waited = TickUntilStopped(voice, 5.0);
        EXPECT_FALSE(Audio_IsPlaying(voice)) << "still playing after " << waited << " s";
        // The voice is still found by its id, because nothing has reused it since it ended.
        EXPECT_FALSE(VoiceOf(voice)->active);
        TearDown();
        SetUp();
    }
}

TEST_F(OggStreams, ALoopingVoicePlaysPastItsLengthAndItsPositionStaysInside) {
    StartWith(MakeOgg(kShapes[0].args), 102);
    const float length = Audio_GetLength(0);
    const int voice = Audio_PlaySoundNoEmitter(0, 1, 1);
    // Two and a half lengths end in the middle of a pass, away from the point where the position
    // jumps back to 0.
    TickFor(length * 2.5);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    const float at = Audio_GetTrackPos(voice);
    EXPECT_GE(at, 0.0f);
    EXPECT_LT(at, length);
}

TEST_F(OggStreams, SeeksMoveAPlayingVoiceAndKeepAPausedOnePaused) {
    // 88200 frames at 22050 Hz last 4 s, so the seeks to 2 and 3 s land inside the sound and no
    // voice ends during the waits.
    StartWith(MakeOgg("--rate 22050 --channels 1 --frames 88200"), 102);
    // A pause right after the play: the stream starts paused.
    const int paused = Audio_PlaySoundNoEmitter(0, 0, 1);
    Audio_PauseSound(paused);
    TickFor(0.2);
    EXPECT_EQ(SourceStateOf(paused), AL_PAUSED);
    EXPECT_TRUE(Audio_IsPaused(paused));
    Audio_SetTrackPos(paused, 2.0f);
    // Leaves the decoding thread time to carry out the seek. A paused voice does not move on
    // meanwhile, so its position can be checked closely.
    TickFor(0.2);
    EXPECT_EQ(SourceStateOf(paused), AL_PAUSED) << "a seek keeps a paused stream paused";
    EXPECT_NEAR(Audio_GetTrackPos(paused), 2.0f, 0.05f);

    const int playing = Audio_PlaySoundNoEmitter(0, 0, 1);
    TickFor(0.1);
    Audio_SetTrackPos(playing, 3.0f);
    TickFor(0.1);
    EXPECT_EQ(SourceStateOf(playing), AL_PLAYING);
    const float at = Audio_GetTrackPos(playing);
    // Without the seek the voice would be at about 0.2 s. The upper limit allows for the 0.1 s
    // played since and for a slow machine.
    EXPECT_GT(at, 3.0f);
    EXPECT_LT(at, 3.5f);
}

TEST_F(OggStreams, BadBytesEndTheVoiceOrGiveNoBuffer) {
    std::vector<uint8_t> junk(3000);
    // A fixed pattern, 11, 48, 85, 122 and so on, which does not begin with the "OggS" that opens
    // an Ogg page.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 37 + 11);
    StartWith(junk, 102, "snd_bad");
    const int voice = Audio_PlaySoundNoEmitter(0, 0, 1);
    // The play is answered with an id all the same; the bad bytes come to light when the stream is
    // opened, and its message is printed during the ticks below.
    ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID + 1);
    std::string printed = ConsoleOf([&] { TickUntilStopped(voice, 2.0); });
    EXPECT_NE(printed.find("): ov_open_callbacks error -"), std::string::npos) << printed;
    EXPECT_FALSE(Audio_IsPlaying(voice));
    TearDown();
    SetUp();

    // With flags 103 the decode runs during loading, so here the message is caught around
    // StartWith.
    printed = ConsoleOf([&] { StartWith(junk, 103, "snd_bad"); });
    EXPECT_NE(printed.find(" opening ogg stream for snd_bad"), std::string::npos) << printed;
    EXPECT_LE(Audio_GetSound(0)->mixerBuffer.load(), 0);
    // The voice id is answered; the voice never plays.
    const int failed = Audio_PlaySoundNoEmitter(0, 0, 1);
    EXPECT_GT(failed, AUDIO_FIRST_VOICE_ID);
    EXPECT_FALSE(Audio_IsPlaying(failed));
}

TEST_F(OggStreams, ChannelsPastTheStreamTotalRefuseToPlay) {
    StartWith(MakeOgg("--rate 22050 --frames 44100"), 102);
    // 6 sources give 4 stream channels: the voices on sources 4 and 5 cannot
    // stream.
    Audio_SetChannelCount(5);
    ASSERT_EQ(g_Audio.sourceCount, 6);
    EXPECT_EQ(g_OggAudio.channelTotal, 4);
    std::vector<int> answers;
    // The voices loop, so none of them can reach its end before the checks.
    for (int i = 0; i < 6; ++i) answers.push_back(Audio_PlaySoundNoEmitter(0, 1, 1));
    for (int i = 0; i < 4; ++i) EXPECT_GT(answers[static_cast<size_t>(i)], AUDIO_FIRST_VOICE_ID) << i;
    TickFor(0.1);
    // Answered with their voice ids, yet silent.
    EXPECT_GT(answers[4], AUDIO_FIRST_VOICE_ID);
    EXPECT_FALSE(Audio_IsPlaying(answers[4]));
    EXPECT_FALSE(Audio_IsPlaying(answers[5]));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Audio_IsPlaying(answers[static_cast<size_t>(i)])) << i;
}

TEST_F(OggStreams, TheLaterOfTwoCommandsBeforeAPassWins) {
    StartWith(MakeOgg("--rate 22050 --frames 44100"), 102);
    // A play and at once a stop: the stop replaces the play, nothing starts.
    const int stopped = Audio_PlaySoundNoEmitter(0, 1, 1);
    // Given straight after the play, without a tick or a wait between them, so that the stop can
    // overtake it.
    AudioVoice_Stop(VoiceOf(stopped), true);
    const double waited = TickUntilStopped(stopped, 2.0);
    EXPECT_FALSE(Audio_IsPlaying(stopped)) << waited;
    // The reused voice's new play replaces the stop still pending on it.
    const int again = Audio_PlaySoundNoEmitter(0, 1, 1);
    AudioVoice* voice = VoiceOf(again);
    ASSERT_NE(voice, nullptr);
    AudioVoice_Stop(voice, true);
    const int replaced = Audio_PlaySoundNoEmitter(0, 1, 10);
    // Guards the case itself: on another voice the new play would not meet the pending stop, and
    // the checks below would prove nothing.
    ASSERT_EQ(VoiceOf(replaced), voice) << "the stopping stream's voice is reused";
    TickFor(0.2);
    EXPECT_TRUE(Audio_IsPlaying(replaced));
    EXPECT_EQ(SourceStateOf(replaced), AL_PLAYING);
}

TEST_F(OggStreams, AnEmptySoundDecodesToNothingWithoutAMessage) {
    Start(AudioGame{});
    AudioSound empty;
    empty.name = "snd_empty";
    // The sound has neither bytes nor a path. That counts as nothing to decode, not as an error.
    const std::string printed = ConsoleOf([&] { EXPECT_EQ(DecompressOgg(&empty), 0u); });
    EXPECT_EQ(printed, "");
}

// ---------------------------------------------------------------- sync groups

void LogNothing(void*, const char*, ...) {}

// A group that is not started: the test drives its mixing by hand.
struct HandGroup {
    // Holds a group set up by hand, without a thread, so that one call of Block mixes one block
    // and the result can be compared sample by sample.
    SOggSyncGroup group;
    std::vector<AudioSound> sounds;
    // sounds gets its full size at once, because the members keep pointers to its elements. The
    // bytes of the stems are pointed to as well, so the caller's vectors must outlive the group.
    explicit HandGroup(const std::vector<std::vector<uint8_t>>& stems) : sounds(stems.size()) {
        group.capacity = static_cast<int>(stems.size());
        group.members = new SOggChannel[stems.size()];
        group.lock = new Mutex("OggMutex");
        // Two halves of 8192 16-bit samples take 32768 bytes; the few beyond that are spare. The
        // second half starts 16384 bytes after the first.
        group.mix = static_cast<uint8_t*>(std::calloc(1, 32895));
        group.half[0] = reinterpret_cast<int16_t*>(group.mix);
        group.half[1] = group.half[0] + 8192;
        for (size_t i = 0; i < stems.size(); ++i) {
            sounds[i].compressed = true;
            sounds[i].compressedData = stems[i].data();
            sounds[i].compressedLength = static_cast<int32_t>(stems[i].size());
            SOggChannel& m = group.members[i];
            m.Init();
            m.CreateBuffers(-1, 0);
            m.sound = &sounds[i];
            EXPECT_EQ(m.Open(LogNothing, nullptr), 0);
            m.state = OGG_LOOPING;
            m.active = 1;
            // The length in frames of the whole stream. It is read from the decoder, so Open has
            // to come first.
            m.memberLength = ov_pcm_total(&m.decoder, -1);
        }
        group.added = group.capacity;
    }
    ~HandGroup() { group.Release(); }
    // Mixes the block at the position into half 0 and answers it.
    std::vector<int16_t> Block(int64_t position) {
        // The position counts frames from the start of the group, not of a stem, and may run past
        // a stem's end or skip ahead.
        group.position = position;
        group.halfIndex = 0;
        // Cleared so that the answer holds this block's mix alone and nothing of the block before.
        std::memset(group.half[0], 0, 16384);
        group.MixChannels(group.capacity, true);
        return std::vector<int16_t>(group.half[0], group.half[0] + 8192);
    }
};

TEST(OggSyncMix, LoopingStemsMixToTheirSumAndAGainRampsOverOneBlock) {
    const std::vector<std::vector<uint8_t>> stems = {
        MakeOgg("--rate 22050 --frames 30000 --freq 200 --amp 0.2"),
        MakeOgg("--rate 22050 --frames 30000 --freq 300 --amp 0.2"),
        MakeOgg("--rate 22050 --frames 10000 --freq 500 --amp 0.2"),  // shorter: wraps
    };
    std::vector<std::vector<int16_t>> decoded;
    for (const auto& s : stems) decoded.push_back(DecodeOgg(s));
    HandGroup hand(stems);
    // The expected sample of a looping stem: the frame is wrapped at the stem's own length. For
    // the short one of 10000 frames, frame 16384 is its frame 6384.
    const auto at = [&](size_t stem, int64_t frame) {
        const auto& d = decoded[stem];
        return static_cast<int>(d[static_cast<size_t>(frame % static_cast<int64_t>(d.size()))]);
    };
    // Blocks of 8192 frames; the third crosses the short stem's end twice.
    for (int64_t block = 0; block < 4; ++block) {
        // Blocks 1, 2 and 3 contain the frames 10000, 20000 and 30000 at which the short stem
        // starts again. The two long ones start again at 30000, in block 3.
        const int64_t p = block * 8192;
        const std::vector<int16_t> mixed = hand.Block(p);
        for (int64_t k = 0; k < 8192; ++k) {
            const int expected = at(0, p + k) + at(1, p + k) + at(2, p + k);
            // The limit is the same on both sides, 32767. Three stems at 0.2 stay well below it,
            // so the sum itself is what gets compared.
            ASSERT_EQ(mixed[static_cast<size_t>(k)], std::max(-32767, std::min(32767, expected)))
                << "block " << block << " frame " << k;
        }
    }
    // Muting stem 1: it ramps linearly to nothing over the next block...
    hand.sounds[1].volume = 0.0f;
    int64_t p = 4 * 8192;
    std::vector<int16_t> mixed = hand.Block(p);
    for (int64_t k = 0; k < 8192; ++k) {
        // The gain falls frame by frame: 1 at frame 0, 0.5 at frame 4096 and 1/8192 at the last.
        // The product is cut to a whole number before the stems are added, so the order of these
        // steps matters for an exact match.
        const float gain = 1.0f + (0.0f - 1.0f) * static_cast<float>(k) / 8192.0f;
        const int ramped = static_cast<int>(static_cast<float>(at(1, p + k)) * gain);
        ASSERT_EQ(mixed[static_cast<size_t>(k)], at(0, p + k) + ramped + at(2, p + k)) << "frame " << k;
    }
    // ...is then skipped...
    p = 5 * 8192;
    mixed = hand.Block(p);
    for (int64_t k = 0; k < 8192; ++k) ASSERT_EQ(mixed[static_cast<size_t>(k)], at(0, p + k) + at(2, p + k));
    // ...and unmuted comes back at the group's position, ramping in.
    hand.sounds[1].volume = 1.0f;
    // Block 6 is left out. Stem 1 was last heard up to frame 40960 and has to come back at 57344,
    // which is frame 27344 of its second pass, and not where it fell silent.
    p = 7 * 8192;
    mixed = hand.Block(p);
    for (int64_t k = 0; k < 8192; ++k) {
        const float gain = static_cast<float>(k) / 8192.0f;
        const int ramped = static_cast<int>(static_cast<float>(at(1, p + k)) * gain);
        ASSERT_EQ(mixed[static_cast<size_t>(k)], at(0, p + k) + ramped + at(2, p + k)) << "frame " << k;
    }
}

class OggSyncGroups : public OggEngineTest {};

// Ticks until the condition holds or two seconds pass.
template <typename F>
bool TickUntil(F condition) {
    // 400 rounds of 5 ms. The tick comes before the check, so the condition sees its effect. A
    // condition that stays false uses up the whole time, which serves to collect messages.
    for (int i = 0; i < 400; ++i) {
        Audio_Tick();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(OggSyncGroups, ASecondPlayIsIgnoredAndTheThirtyThirdSoundRefused) {
    const std::vector<uint8_t> stem = MakeOgg("--rate 22050 --frames 44100");
    AudioGame game;
    zvtools::SoundEntry s;
    s.name = "snd_stem";
    s.flags = 102;
    s.extension = std::string(".ogg");
    game.sounds.push_back(s);
    game.waves.push_back(stem);
    Start(game);
    AudioSound* sound = Audio_GetSound(0);
    const int g = g_OggAudio.CreateSyncGroup(true);
    EXPECT_EQ(g, 0);
    // For a group, PlaySound answers the sound's index among the members: 0, 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_OggAudio.PlaySound(-1, sound, false, 1, g, 0), i);
    g_OggAudio.PlaySyncGroup(g);
    EXPECT_TRUE(g_OggAudio.IsSyncGroupPlaying(g));
    // Waits until the group has moved on, so that the second play meets a thread that is really
    // mixing.
    ASSERT_TRUE(TickUntil([&] { return g_OggAudio.GetSyncGroupPosition(g) > 0.05; }));
    std::string printed = ConsoleOf([&] {
        g_OggAudio.PlaySyncGroup(g);
        TickUntil([&] { return false; });
    });
    EXPECT_NE(printed.find("(0): OggSyncThread already playing, ignoring new play request"), std::string::npos)
        << printed;
    printed = ConsoleOf([&] {
        // Three sounds are in the group already. The calls for 3 to 31 bring it to 32, and the one
        // for 32 is the thirty-third and is refused.
        for (int i = 3; i < 33; ++i) g_OggAudio.PlaySound(-1, sound, false, 1, g, 0);
    });
    EXPECT_NE(printed.find("Too many sounds added to sync group, not adding this one."), std::string::npos)
        << printed;
    g_OggAudio.StopSyncGroup(g);
    EXPECT_FALSE(g_OggAudio.IsSyncGroupPlaying(g));
    // A stopped group keeps its slot, so the new one gets 1. Slot 0 is free again after it has
    // been destroyed.
    EXPECT_EQ(g_OggAudio.CreateSyncGroup(false), 1);
    g_OggAudio.DestroySyncGroup(0);
    EXPECT_EQ(g_OggAudio.CreateSyncGroup(false), 0) << "the first empty slot is taken again";
}

TEST_F(OggSyncGroups, AMissingMemberFileFailsTheGroupAndTheUpdateDestroysIt) {
    Start(AudioGame{});
    AudioSound missing;
    missing.name = "snd_gone";
    // Marked as streamed, the sound is opened from its path, and the path does not exist.
    missing.streamed = true;
    missing.resolvedPath = "/nonexistent/zv_gone.ogg";
    const int g = g_OggAudio.CreateSyncGroup(true);
    g_OggAudio.PlaySound(-1, &missing, false, 1, g, 0);
    // Neither adding the sound nor playing the group reports the failure here; it shows during the
    // ticks that follow, as a message and a negative position.
    g_OggAudio.PlaySyncGroup(g);
    std::string printed = ConsoleOf([&] {
        TickUntil([&] { return g_OggAudio.GetSyncGroupPosition(g) < 0; });
    });
    EXPECT_NE(printed.find("failed to open stream file!"), std::string::npos) << printed;
    EXPECT_EQ(g_OggAudio.GetSyncGroupPosition(g), -1.0) << "the slot is empty";
    // Asking about a group that is gone is allowed and gives a plain false.
    EXPECT_FALSE(g_OggAudio.IsSyncGroupPlaying(g));
}

TEST_F(OggSyncGroups, ANonLoopingGroupEndsOnceEveryMemberHas) {
    const std::vector<uint8_t> stem = MakeOgg("--rate 22050 --frames 11025");
    AudioGame game;
    zvtools::SoundEntry s;
    s.name = "snd_short";
    s.flags = 102;
    s.extension = std::string(".ogg");
    game.sounds.push_back(s);
    game.waves.push_back(stem);
    Start(game);
    const int g = g_OggAudio.CreateSyncGroup(false);
    g_OggAudio.PlaySound(-1, Audio_GetSound(0), false, 1, g, 0);
    g_OggAudio.PlaySyncGroup(g);
    EXPECT_TRUE(g_OggAudio.IsSyncGroupPlaying(g));
    // The stem lasts 11025 / 22050 = 0.5 s, well within the two seconds that TickUntil waits.
    EXPECT_TRUE(TickUntil([&] { return !g_OggAudio.IsSyncGroupPlaying(g); }));
}

}  // namespace

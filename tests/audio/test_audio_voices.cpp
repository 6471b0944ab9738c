// Voices on the mixer's silent device: ids, the busy pool and stealing,
// delayed stops, gains and fades, pitch, length and track position.
#include <gtest/gtest.h>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "runtime/runtime.h"
#include "support_audio.h"

namespace {

// Plays, stops, fades and pitches voices, checking the answers given for an id, the records in
// g_Audio.voices and the state of the mixer's sources. A voice id stands for one play, while the
// record and its source stay in the pool and are taken over by later plays. Many calls accept a
// sound id as well as a voice id. Delayed stops and running fades move on in Audio_Tick, so the
// tests tick by hand, and the fade test also drives the clock.
class AudioVoices : public AudioEngineTest {};

// Asks the mixer, not the record, because the two differ during a delayed stop: the gain is
// already 0 while the source still plays.
ALint StateOf(const AudioVoice* v) {
    ALint state = 0;
    alGetSourcei(AudioVoice_Source(v), AL_SOURCE_STATE, &state);
    return state;
}

// Finds stopping voices too, which the engine's lookup by id leaves out. It answers null for a
// voice that was stolen, since the record then carries the new play's id.
AudioVoice* VoiceRecord(int voiceId) {
    for (AudioVoice* v : g_Audio.voices) {
        if (v->voiceId == voiceId) return v;
    }
    return nullptr;
}

TEST_F(AudioVoices, IdsStartAt400001AndEveryPlayTakesTheNext) {
    Start(OneLongSound());
    EXPECT_EQ(Audio_PlaySoundNoEmitter(0, 1, 1), 400001);
    EXPECT_EQ(Audio_PlaySoundNoEmitter(0, 1, 1), 400002);
    EXPECT_TRUE(Audio_IsPlaying(400001));
    EXPECT_TRUE(Audio_IsPlaying(0)) << "a sound id asks every voice of it";
    // A missing sound answers 0; 400000 is never a sound.
    std::string printed = ConsoleOf([] { EXPECT_EQ(Audio_PlaySoundNoEmitter(400000, 0, 1), 0); });
    EXPECT_NE(printed.find("Error: no sound exists for soundid 400000"), std::string::npos) << printed;
    EXPECT_EQ(Audio_PlaySoundNoEmitter(7, 0, 1), 0);
}

TEST_F(AudioVoices, ABusyPoolRefusesAnEqualPriorityAndStealsTheLowestEarliest) {
    Start(OneLongSound());
    std::vector<int> ids;
    for (int i = 0; i < 128; ++i) {
        // Voices 3 and 7 have the lowest priority; 3 comes first.
        const double priority = (i == 3 || i == 7) ? 1 : 5;
        ids.push_back(Audio_PlaySoundNoEmitter(0, 1, priority));
    }
    EXPECT_EQ(ids.front(), 400001);
    EXPECT_EQ(ids.back(), 400128);
    EXPECT_EQ(g_Audio.voices.size(), 128u);

    EXPECT_EQ(Audio_PlaySoundNoEmitter(0, 1, 1), -1) << "equal to the lowest: nothing to steal";
    const int stolen = Audio_PlaySoundNoEmitter(0, 1, 10);
    // The refused play used up no id: the last success was 400128 and this one is the next.
    EXPECT_EQ(stolen, 400129);
    EXPECT_FALSE(Audio_IsPlaying(ids[3])) << "the earliest of the lowest was stolen";
    EXPECT_TRUE(Audio_IsPlaying(ids[7]));
    EXPECT_TRUE(Audio_IsPlaying(stolen));
    EXPECT_EQ(VoiceRecord(stolen)->sourceIndex, 3) << "the stolen voice keeps its source";
}

TEST_F(AudioVoices, ADelayedStopSilencesAtOnceAndStopsTheSourceTwoTicksLater) {
    Start(OneLongSound());
    const int id = Audio_PlaySoundNoEmitter(0, 1, 5);
    // Taken before the stop, and good afterwards because the record stays in the pool.
    AudioVoice* v = VoiceRecord(id);
    ASSERT_NE(v, nullptr);
    Audio_StopSound(id);
    EXPECT_EQ(v->gain, 0.0f) << "silent at once";
    EXPECT_EQ(v->priority, AUDIO_STOPPING_PRIORITY) << "first to be stolen";
    EXPECT_FALSE(Audio_IsPlaying(id)) << "a stopping voice is not found by its id";

    Audio_Tick();
    EXPECT_TRUE(v->active);
    EXPECT_EQ(StateOf(v), AL_PLAYING);
    Audio_Tick();
    EXPECT_FALSE(v->active);
    EXPECT_NE(StateOf(v), AL_PLAYING);
}

TEST_F(AudioVoices, AFadeOf1000MsIsHalfWayAt500MsAndDoneJustPastTheEnd) {
    Start(OneLongSound());
    // The clock is replaced before the play, so no real time enters the fade. It advances in
    // microseconds: 500000 is 500 ms.
    FakeClock_Start();
    const int id = Audio_PlaySoundNoEmitter(0, 1, 5);
    Audio_Tick();
    Audio_SoundGain(id, 0.0f, 1000);
    EXPECT_FLOAT_EQ(Audio_GetGain(id), 1.0f) << "nothing changes before the next tick";
    FakeClock_Advance(500000);
    Audio_Tick();
    // Half the time has gone, so the gain is 1 + (0 - 1) * 500 / 1000 = 0.5.
    EXPECT_NEAR(Audio_GetGain(id), 0.5f, 1e-6);
    FakeClock_Advance(500001);
    Audio_Tick();
    EXPECT_EQ(Audio_GetGain(id), 0.0f);
    // An end time of 0 means that no fade is running.
    EXPECT_EQ(VoiceRecord(id)->fadeEndTime, 0);

    // A gain with time 0 cancels a running fade at once.
    Audio_SoundGain(id, 1.0f, 1000);
    Audio_SoundGain(id, 0.25f, 0);
    EXPECT_EQ(VoiceRecord(id)->fadeEndTime, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(id), 0.25f);
}

TEST_F(AudioVoices, PitchIsClampedAndLengthComesFromTheBuffer) {
    AudioGame game = OneLongSound();
    zvtools::SoundEntry stereo;
    stereo.name = "snd_stereo";
    stereo.audoIndex = 1;
    game.sounds.push_back(stereo);
    // One second of stereo: 44100 frames, but 88200 samples. The length of 1.0 below shows that
    // frames are what counts.
    game.waves.push_back(zvtools::MakeWave(2, 16, 44100, 44100));
    Start(game);
    EXPECT_FLOAT_EQ(Audio_GetLength(1), 1.0f);
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 2.0f);

    // No voice is playing, so the pitch is kept on the sound itself. Its limits are 0.0039, about
    // 1/256, and 256.
    Audio_SetPitch(1, 1000);
    EXPECT_FLOAT_EQ(Audio_GetPitch(1), 256.0f);
    Audio_SetPitch(1, 0);
    EXPECT_FLOAT_EQ(Audio_GetPitch(1), 0.0039f);

    // The start position holds for later plays, and only inside the sound.
    Audio_SetTrackPos(0, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.5f);
    // The sound lasts 2 seconds, so 5 is ignored and not clamped to the end; the earlier 0.5
    // stays.
    Audio_SetTrackPos(0, 5.0f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.5f);
    const int id = Audio_PlaySoundNoEmitter(0, 0, 1);
    // Not an exact match, because the voice may already have moved on.
    EXPECT_GE(Audio_GetTrackPos(id), 0.5f);
}

TEST_F(AudioVoices, ChannelCountRoundsUpAndRebuildsThePool) {
    Start(OneLongSound());
    Audio_PlaySoundNoEmitter(0, 1, 1);
    Audio_SetChannelCount(5);
    EXPECT_EQ(g_Audio.sourceCount, 6);
    // The rebuild drops the playing voice with the old pool, so ids handed out before it no longer
    // find a voice.
    EXPECT_TRUE(g_Audio.voices.empty());
    for (int i = 0; i < 6; ++i) EXPECT_GT(Audio_PlaySoundNoEmitter(0, 1, 1), 0);
    EXPECT_EQ(Audio_PlaySoundNoEmitter(0, 1, 1), -1) << "six sources, six voices";
    const std::string printed = ConsoleOf([] { Audio_SetChannelCount(5); });
    EXPECT_EQ(printed, "") << "the same count changes nothing";
}

TEST_F(AudioVoices, PausedVoicesAnswerPausedAndResume) {
    Start(OneLongSound());
    const int id = Audio_PlaySoundNoEmitter(0, 1, 1);
    Audio_PauseSound(0);
    EXPECT_TRUE(Audio_IsPaused(id));
    EXPECT_TRUE(Audio_IsPlaying(id)) << "paused still counts as playing";
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(id));
}

TEST_F(AudioVoices, NoAudioOpensNoDeviceAndTheBuiltinsKeepTheirPresets) {
    // Set before Start, because the engine decides there whether to open a device.
    Audio_Off = true;
    Start(OneLongSound());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Option_NewAudio) << "the engine switches itself off";
    const RValue played = CallBuiltin("audio_play_sound", {Num(0), Num(1), Num(0)}, Num(-7));
    EXPECT_EQ(played.real, -7);
    EXPECT_EQ(CallBuiltin("audio_system_is_available", {}, Num(-7)).real, 1);
    // No sound has the id 200000, so with the engine off the answer is 1 without a look at the
    // sound list.
    EXPECT_EQ(CallBuiltin("audio_sound_is_playable", {Num(200000)}, Num(-7)).real, 1);
    EXPECT_EQ(CallBuiltin("audio_sound_is_playable", {Num(0)}, Num(-7)).real, 1);
    EXPECT_EQ(CallBuiltin("audio_emitter_create", {}, Num(-7)).real, -7);
    // The frame loop still ticks without audio, so this must get by without a device.
    Facade_Tick();
}

}  // namespace

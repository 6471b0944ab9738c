// The engine's small lookups on the mixer's silent device: the first voice
// of a sound, a voice's pause, a sound's volume and kind, recorders by index,
// and the mixer device's name.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "support_audio.h"

namespace {

class AudioLookups : public AudioEngineTest {};

// A plain sound, a compressed one and one streamed from a file, with their
// volumes.
AudioGame ThreeKinds() {
    AudioGame game = OneLongSound();
    game.sounds[0].volume = 0.25f;
    zvtools::SoundEntry compressed;
    compressed.name = "snd_compressed";
    compressed.flags = 102;
    compressed.extension = std::string(".ogg");
    compressed.audoIndex = 0;
    zvtools::SoundEntry streamed;
    streamed.name = "snd_streamed";
    streamed.flags = 100;
    streamed.extension = std::string(".ogg");
    streamed.fileName = std::string("snd_streamed.ogg");
    game.sounds.push_back(compressed);
    game.sounds.push_back(streamed);
    return game;
}

TEST_F(AudioLookups, TheFirstVoiceOfASoundSkipsStoppingAndEndedVoices) {
    Start(OneLongSound());
    EXPECT_EQ(AudioVoice_FindBySound(0), nullptr);
    const int first = Audio_PlaySoundNoEmitter(0, 1, 1);
    const int second = Audio_PlaySoundNoEmitter(0, 1, 1);
    ASSERT_NE(AudioVoice_FindBySound(0), nullptr);
    EXPECT_EQ(AudioVoice_FindBySound(0)->voiceId, first);
    AudioVoice_Stop(Audio_FindVoice(first), false);  // a delayed stop: stopping
    ASSERT_NE(AudioVoice_FindBySound(0), nullptr);
    EXPECT_EQ(AudioVoice_FindBySound(0)->voiceId, second);
    AudioVoice_Stop(Audio_FindVoice(second), true);
    EXPECT_EQ(AudioVoice_FindBySound(0), nullptr);
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_EQ(AudioVoice_FindBySound(5), nullptr) << "no such sound";
}

TEST_F(AudioLookups, AVoiceIsPausedOnlyWhileItsSourceIs) {
    Start(OneLongSound());
    const int id = Audio_PlaySoundNoEmitter(0, 1, 1);
    const AudioVoice* voice = Audio_FindVoice(id);
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(AudioVoice_IsPaused(voice));
    Audio_PauseSound(id);
    EXPECT_TRUE(AudioVoice_IsPaused(voice));
    EXPECT_TRUE(Audio_IsPaused(0));
    Audio_ResumeSound(id);
    EXPECT_FALSE(AudioVoice_IsPaused(voice));
    EXPECT_FALSE(AudioVoice_IsPaused(nullptr));
}

TEST_F(AudioLookups, VolumesAndKindsBySoundId) {
    Start(ThreeKinds());
    const struct {
        int id;
        float volume;
        bool streamed, compressed;
    } cases[] = {
        {0, 0.25f, false, false},
        {1, 1.0f, false, true},
        {2, 1.0f, true, true},         // streamed from a file: compressed too
        {3, 1.0f, false, false},       // no such sound: volume 1
        {-1, 1.0f, false, false},
        {400001, 1.0f, false, false},  // a voice id is no sound id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FLOAT_EQ(Audio_GetSoundVolume(c.id), c.volume);
        EXPECT_EQ(Audio_IsSoundStreamed(c.id), c.streamed);
        EXPECT_EQ(Audio_IsSoundCompressed(c.id), c.compressed);
    }
}

TEST_F(AudioLookups, RecordersByIndexAndTheMixerDeviceName) {
    Start(OneLongSound());
    const int devices = Audio_GetRecorderCount();
    for (int i : {-1, 0, 1, devices, devices + 1}) {
        EXPECT_EQ(Audio_GetRecorder(i), nullptr) << i;
        EXPECT_EQ(Audio_GetRecorderForDevice(i), nullptr) << i;
    }
    const char* name = Audio_GetMixerDeviceName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "ZVOpenAL Device");
}

}  // namespace

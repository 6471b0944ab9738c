// Emitters, the listener and falloff through the engine and its builtins.
#include <gtest/gtest.h>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "data/data.h"
#include "support_audio.h"

namespace {

// Sets emitter, listener and falloff state through direct calls or builtins called by name, then
// checks the records in g_Audio, the mixer's source or the console text. Each test starts the
// engine with one long sound, which is sound 0. A play on an emitter links the voice record and
// the emitter in both directions, and Audio_Tick undoes that link once the source has ended. The
// tests read records by position, which works because a fresh engine hands out emitter 0 and voice
// record 0 first.
class AudioEmitters : public AudioEngineTest {};

TEST_F(AudioEmitters, SlotsAreReusedAndResetAndTheListGrowsByEight) {
    Start(OneLongSound());
    const int first = Audio_CreateEmitter();
    EXPECT_EQ(first, 0);
    // These differ from the defaults, so the values read after the slot is reused prove a reset.
    Audio_EmitterFalloff(first, 5, 6, 7);
    Audio_EmitterGain(first, 0.5f);
    // With 0.5 stored first, ignoring -1 can be told from clamping it to 0 or falling back to 1.
    Audio_EmitterGain(first, -1.0f);
    EXPECT_FLOAT_EQ(g_Audio.emitters[0]->gain, 0.5f) << "a negative gain is ignored";
    Audio_EmitterPitch(first, -2.0f);
    EXPECT_FLOAT_EQ(g_Audio.emitters[0]->pitch, 1.0f);
    Audio_FreeEmitter(first);
    EXPECT_FALSE(Audio_EmitterExists(first));
    // The freed index comes back at once, so an old id kept by a caller would now name the new
    // emitter.
    EXPECT_EQ(Audio_CreateEmitter(), first);
    const AudioEmitter* e = g_Audio.emitters[0];
    EXPECT_EQ(e->referenceDistance, 100.0f);
    EXPECT_EQ(e->maximumDistance, 100000.0f);
    EXPECT_EQ(e->falloffFactor, 1.0f);
    EXPECT_EQ(e->gain, 1.0f);

    for (int i = 1; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(g_Audio.emitters.size(), 8u);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    // The ninth create finds slots 0 to 7 in use and grows the list from 8 to 16; the seven spare
    // slots are not counted as used.
    EXPECT_EQ(g_Audio.emitters.size(), 16u);
    EXPECT_EQ(AudioEmitter_CountUsed(), 9);
}

TEST_F(AudioEmitters, FalloffAppliesAtOnceAndTheTickDropsVoicesThatEnded) {
    Start(OneLongSound());
    const int e = Audio_CreateEmitter();
    Audio_EmitterPosition(e, 10, 20, 30);
    const int voice = Audio_PlaySound(e, 0, 1, 1);
    // A refusal answers -1 and a missing sound 0, so both stop the test before voices[0] is read.
    ASSERT_GT(voice, 400000);
    AudioVoice* v = g_Audio.voices[0];
    EXPECT_EQ(v->emitter, g_Audio.emitters[0]);
    EXPECT_EQ(g_Audio.emitters[0]->voices.size(), 1u);

    Audio_EmitterFalloff(e, 11, 22, 3);
    ALfloat reference = 0;
    // No tick runs in between: the emitter's new distance must already be in the source of the
    // playing voice.
    alGetSourcef(AudioVoice_Source(v), AL_REFERENCE_DISTANCE, &reference);
    EXPECT_EQ(reference, 11);

    // A voice whose source stopped by itself leaves the emitter at the tick.
    alSourceStop(AudioVoice_Source(v));
    Audio_Tick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->emitter, nullptr);
    // The entry is nulled in place, so code walking an emitter's voices has to skip nulls.
    EXPECT_EQ(g_Audio.emitters[0]->voices[0], nullptr);

    // Freeing the emitter gives its voices the delayed stop.
    const int again = Audio_PlaySound(e, 0, 1, 1);
    EXPECT_TRUE(Audio_IsPlaying(again));
    Audio_FreeEmitter(e);
    EXPECT_FALSE(Audio_IsPlaying(again));
    std::string printed = ConsoleOf([&] { EXPECT_EQ(Audio_PlaySound(e, 0, 0, 1), -1); });
    EXPECT_NE(printed.find("Audio_PlaySound Attempting to play sound on inactive emitter 0"), std::string::npos);
    EXPECT_EQ(Audio_PlaySound(99, 0, 0, 1), -1);
}

TEST_F(AudioEmitters, OnlyListenerZeroActs) {
    Start(OneLongSound());
    CallBuiltin("audio_listener_set_position", {Num(1), Num(5), Num(6), Num(7)}, Num(0));
    EXPECT_EQ(g_Audio.listener->x, 0) << "listener 1 changes nothing";
    CallBuiltin("audio_listener_set_position", {Num(0), Num(5), Num(6), Num(7)}, Num(0));
    EXPECT_EQ(g_Audio.listener->x, 5);
    EXPECT_EQ(CallBuiltin("audio_listener_get_data", {Num(1)}, Num(0)).real, -1);
    const int map = static_cast<int>(CallBuiltin("audio_listener_get_data", {Num(0)}, Num(0)).real);
    EXPECT_NE(GetDsMap(map), nullptr);
    EXPECT_EQ(CallBuiltin("audio_get_listener_info", {Num(1)}, Num(0)).real, -1);
    EXPECT_GE(CallBuiltin("audio_get_listener_info", {Num(0)}, Num(0)).real, 0);

    CallBuiltin("audio_set_master_gain", {Num(0), Num(-3)}, Num(0));
    EXPECT_EQ(CallBuiltin("audio_get_master_gain", {Num(0)}, Num(9)).real, 0) << "clamped to 0";
    // The preset was 9, so 0 shows that index 1 also gets a written answer.
    EXPECT_EQ(CallBuiltin("audio_get_master_gain", {Num(1)}, Num(9)).real, 0);
}

TEST_F(AudioEmitters, AnUnknownFalloffModelIsReportedAtTheNextPositionalPlay) {
    Start(OneLongSound());
    std::string printed = ConsoleOf([] { CallBuiltin("audio_falloff_set_model", {Num(9)}, Num(0)); });
    EXPECT_NE(printed.find("Attempting to set audio falloff to unknown model"), std::string::npos) << printed;
    // The unknown model was stored despite the first report, which is why this play can report it
    // again.
    printed = ConsoleOf([] { Audio_PlaySoundAt(0, 0, 1, 2, 3, 100, 1000, 1, 1); });
    EXPECT_NE(printed.find("Audio falloff is an unknown model"), std::string::npos) << printed;
}

TEST_F(AudioEmitters, VoiceListenerMasksComeFromTheEmitterOrTheDefault) {
    Start(OneLongSound());
    CallBuiltin("audio_set_listener_mask", {Num(6)}, Num(0));
    const int plain = Audio_PlaySoundNoEmitter(0, 1, 1);
    EXPECT_EQ(Audio_GetVoiceListenerMask(plain), 6);
    const int e = Audio_CreateEmitter();
    Audio_EmitterSetListenerMask(e, 3);
    const int placed = Audio_PlaySound(e, 0, 1, 1);
    EXPECT_EQ(Audio_GetVoiceListenerMask(placed), 3);
    Audio_SetVoiceListenerMask(placed, 2);
    EXPECT_EQ(Audio_GetVoiceListenerMask(placed), 2);
    // The default mask is 6 by now, so 1 is a fixed answer for an unknown voice.
    EXPECT_EQ(Audio_GetVoiceListenerMask(12345), 1) << "not a live voice";
}

}  // namespace

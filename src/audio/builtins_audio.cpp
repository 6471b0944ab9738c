// The audio_* builtins: each coerces its arguments, calls one engine
// operation and stores the result. Under "-noaudio" a handler returns at
// once and leaves the result as its caller preset it, unless it is one of the
// few that always answer.
#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "draw/draw.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Connects script calls to the audio engine. Audio_RegisterBuiltins enters the handlers in the
// function table by name and argument count; a called handler reads its arguments by index, passes
// them to an engine function or straight to g_OggAudio, and writes any answer through SetReal,
// SetBool, MarkNumber or ZVCreateString. The setters release an old value that owns storage before
// they overwrite it. The handlers keep no state of their own: they share Audio_Off as the switch,
// g_Audio for the default listener mask and DebugOverlay_Flags for the debug panels.
inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// Script truth values are plain reals here, so true is stored as 1.0 and false as 0.0.
inline void SetBool(RValue* result, bool b) { SetReal(result, b ? 1.0 : 0.0); }

// Marks the result as a number and keeps the value it was preset with.
inline void MarkNumber(RValue* result) {
    // A kind that owns storage holds no number worth keeping, so it is released and the answer
    // becomes 0.
    if (RValue_KindNeedsRelease(result->kind)) {
        RValue_Free(result);
        RValue_SetReal(result, 0.0);
        return;
    }
    // Only the flags and the kind are written. The payload is left alone on purpose: a result
    // preset to 0 comes back as the real 0.
    result->flags = 0;
    result->kind = VALUE_REAL;
}

// Gives the handlers the one signature that Function_Add takes. The two instance parameters have
// no names because no audio builtin here looks at the calling instances.
#define AUDIO_HANDLER(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
// The no-audio test every handler but the "always" ones begins with.
#define UNLESS_NO_AUDIO \
    (void)argc;         \
    (void)result;       \
    (void)args;         \
    if (Audio_Off) return

// A single bit, 1 << 4, of DebugOverlay_Flags.
constexpr int kDebugOverlayAudio = 16;

// ------------------------------------------------- playing, state, parameters

AUDIO_HANDLER(F_AudioPlaySound) {
    UNLESS_NO_AUDIO;
    // The script order differs from the engine order: the second script argument goes last. A call
    // with (5, 10, 1) becomes Audio_PlaySoundNoEmitter(5, 1, 10.0).
    SetReal(result, Audio_PlaySoundNoEmitter(ZVGetInt32(args, 0), ZVGetInt32(args, 2), ZVGetReal(args, 1)));
}

AUDIO_HANDLER(F_AudioPlaySoundOn) {
    UNLESS_NO_AUDIO;
    // Unlike audio_play_sound, the four arguments pass in script order, with the emitter variant's
    // extra id among the leading integers.
    SetReal(result, Audio_PlaySound(ZVGetInt32(args, 0), ZVGetInt32(args, 1), ZVGetInt32(args, 2), ZVGetReal(args, 3)));
}

AUDIO_HANDLER(F_AudioPlaySoundAt) {
    UNLESS_NO_AUDIO;
    // The arguments are read into locals one by one because C++ does not fix the order in which
    // call arguments are evaluated. This way the first eight are coerced from left to right, and
    // the ninth follows in the call.
    const int sound = ZVGetInt32(args, 0);
    const float x = static_cast<float>(ZVGetReal(args, 1));
    const float y = static_cast<float>(ZVGetReal(args, 2));
    const float z = static_cast<float>(ZVGetReal(args, 3));
    const float reference = static_cast<float>(ZVGetReal(args, 4));
    const float maximum = static_cast<float>(ZVGetReal(args, 5));
    const float factor = static_cast<float>(ZVGetReal(args, 6));
    const int loop = ZVGetInt32(args, 7);
    // The loop value is script argument 7 but the second engine parameter, so it moves in front of
    // the coordinates. The last script argument, number 8, stays last and keeps double precision,
    // while the six spatial values are narrowed to float.
    SetReal(result, Audio_PlaySoundAt(sound, loop, x, y, z, reference, maximum, factor, ZVGetReal(args, 8)));
}

AUDIO_HANDLER(F_AudioStopSound) {
    UNLESS_NO_AUDIO;
    // Nothing is written to the result, so the script sees the value the caller preset. The pause,
    // resume, gain and pitch setters behave the same way.
    Audio_StopSound(ZVGetInt32(args, 0));
}

AUDIO_HANDLER(F_AudioStopAll) {
    UNLESS_NO_AUDIO;
    Audio_StopAll(false);
}

AUDIO_HANDLER(F_AudioPauseSound) {
    UNLESS_NO_AUDIO;
    Audio_PauseSound(ZVGetInt32(args, 0));
}

AUDIO_HANDLER(F_AudioResumeSound) {
    UNLESS_NO_AUDIO;
    Audio_ResumeSound(ZVGetInt32(args, 0));
}

AUDIO_HANDLER(F_AudioPauseAll) {
    UNLESS_NO_AUDIO;
    Audio_PauseAll();
}

AUDIO_HANDLER(F_AudioResumeAll) {
    UNLESS_NO_AUDIO;
    Audio_ResumeAll();
}

AUDIO_HANDLER(F_AudioIsPlaying) {
    UNLESS_NO_AUDIO;
    // An answer of 0 from the engine and a skipped call differ: with Audio_Off set the result is
    // not written at all.
    SetBool(result, Audio_IsPlaying(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioIsPaused) {
    UNLESS_NO_AUDIO;
    SetBool(result, Audio_IsPaused(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioExists) {
    UNLESS_NO_AUDIO;
    SetBool(result, Audio_Exists(ZVGetInt32(args, 0)));
}

// Always answers.
AUDIO_HANDLER(F_AudioSoundIsPlayable) {
    (void)argc;
    // Makes the same test as audio_exists but has no Audio_Off check, so a script gets a real
    // answer where audio_exists would leave the preset value.
    SetBool(result, Audio_Exists(ZVGetInt32(args, 0)));
}

// Always answers.
AUDIO_HANDLER(F_AudioSystemIsAvailable) {
    (void)argc;
    (void)args;
    // The answer is a constant and does not consult Audio_Off, so it is 1 even when the other
    // builtins do nothing.
    SetReal(result, 1.0);
}

AUDIO_HANDLER(F_AudioSystem) {
    UNLESS_NO_AUDIO;
    // Reports the same option that LegacyGuard tests in the legacy handlers: when this gives 1,
    // the guarded sound_* builtins return without acting.
    SetBool(result, Option_NewAudio);
}

AUDIO_HANDLER(F_AudioGetType) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetType(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGetName) {
    UNLESS_NO_AUDIO;
    // The name is handed over as a string result, so SetReal is not involved.
    ZVCreateString(result, Audio_GetName(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSoundGain) {
    UNLESS_NO_AUDIO;
    Audio_SoundGain(ZVGetInt32(args, 0), ZVGetFloat(args, 1), ZVGetInt32(args, 2));
}

AUDIO_HANDLER(F_AudioSoundGetGain) {
    UNLESS_NO_AUDIO;
    // Takes whatever id the script passes; telling a sound from a playing voice is left to
    // Audio_GetGain.
    SetReal(result, Audio_GetGain(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSoundPitch) {
    UNLESS_NO_AUDIO;
    Audio_SetPitch(ZVGetInt32(args, 0), ZVGetFloat(args, 1));
}

AUDIO_HANDLER(F_AudioSoundGetPitch) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetPitch(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSoundLength) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetLength(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSoundSetTrackPosition) {
    UNLESS_NO_AUDIO;
    // The position is coerced straight to float, so long tracks get float precision, about seven
    // significant digits.
    Audio_SetTrackPos(ZVGetInt32(args, 0), ZVGetFloat(args, 1));
}

AUDIO_HANDLER(F_AudioSoundGetTrackPosition) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetTrackPos(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioChannelNum) {
    UNLESS_NO_AUDIO;
    Audio_SetChannelCount(ZVGetInt32(args, 0));
}

AUDIO_HANDLER(F_AudioFalloffSetModel) {
    UNLESS_NO_AUDIO;
    Audio_SetFalloffModel(ZVGetInt32(args, 0));
}

// The whole overlay flag word is replaced: the other debug panels go off.
AUDIO_HANDLER(F_AudioDebug) {
    UNLESS_NO_AUDIO;
    // Values above zero switch the panel on: audio_debug(1) sets the word to 16, while
    // audio_debug(0) and audio_debug(-1) both set it to 0.
    DebugOverlay_Flags = ZVGetInt32(args, 0) > 0 ? kDebugOverlayAudio : 0;
    MarkNumber(result);
}

// ------------------------------------------------------ emitters, listeners

AUDIO_HANDLER(F_AudioEmitterCreate) {
    UNLESS_NO_AUDIO;
    // The new emitter's id is the answer, and the script must keep it: the other emitter builtins
    // take it as their first argument.
    SetReal(result, Audio_CreateEmitter());
}

AUDIO_HANDLER(F_AudioEmitterFree) {
    UNLESS_NO_AUDIO;
    // Frees by id. A getter called later for an id that Audio_GetEmitter no longer finds falls
    // back to its default through EmitterField.
    Audio_FreeEmitter(ZVGetInt32(args, 0));
}

AUDIO_HANDLER(F_AudioEmitterExists) {
    UNLESS_NO_AUDIO;
    SetBool(result, Audio_EmitterExists(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioEmitterPosition) {
    UNLESS_NO_AUDIO;
    // Coordinates are coerced as doubles and then narrowed to float, so whole numbers above
    // 16777216 may lose their last digits.
    Audio_EmitterPosition(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)),
                          static_cast<float>(ZVGetReal(args, 2)), static_cast<float>(ZVGetReal(args, 3)));
}

AUDIO_HANDLER(F_AudioEmitterVelocity) {
    UNLESS_NO_AUDIO;
    Audio_EmitterVelocity(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)),
                          static_cast<float>(ZVGetReal(args, 2)), static_cast<float>(ZVGetReal(args, 3)));
}

AUDIO_HANDLER(F_AudioEmitterGain) {
    UNLESS_NO_AUDIO;
    Audio_EmitterGain(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)));
}

AUDIO_HANDLER(F_AudioEmitterPitch) {
    UNLESS_NO_AUDIO;
    Audio_EmitterPitch(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)));
}

AUDIO_HANDLER(F_AudioEmitterFalloff) {
    UNLESS_NO_AUDIO;
    Audio_EmitterFalloff(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)),
                         static_cast<float>(ZVGetReal(args, 2)), static_cast<float>(ZVGetReal(args, 3)));
}

// One field of an emitter, or its default when there is no such emitter.
template <typename Field>
void EmitterField(RValue* result, RValue* args, double fallback, Field field) {
    // The callback runs only when an emitter was found, so the lambdas below may dereference their
    // pointer without a check of their own.
    const AudioEmitter* e = Audio_GetEmitter(ZVGetInt32(args, 0));
    // Float and integer fields both widen to double in the conditional. An emitter with gain 0.5
    // answers 0.5; an unknown id answers the fallback and raises no error here.
    SetReal(result, e ? field(e) : fallback);
}

AUDIO_HANDLER(F_AudioEmitterGetGain) {
    UNLESS_NO_AUDIO;
    // A missing emitter reads as gain 0. The position and velocity getters below use the same
    // fallback, so 0 alone does not prove that the emitter exists; audio_emitter_exists does.
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->gain; });
}

AUDIO_HANDLER(F_AudioEmitterGetPitch) {
    UNLESS_NO_AUDIO;
    // The fallback is 1 here, not 0, so a script that multiplies by the pitch of a missing emitter
    // leaves its value unchanged.
    EmitterField(result, args, 1.0, [](const AudioEmitter* e) { return e->pitch; });
}

AUDIO_HANDLER(F_AudioEmitterGetX) {
    UNLESS_NO_AUDIO;
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->x; });
}

AUDIO_HANDLER(F_AudioEmitterGetY) {
    UNLESS_NO_AUDIO;
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->y; });
}

AUDIO_HANDLER(F_AudioEmitterGetZ) {
    UNLESS_NO_AUDIO;
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->z; });
}

AUDIO_HANDLER(F_AudioEmitterGetVx) {
    UNLESS_NO_AUDIO;
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->vx; });
}

AUDIO_HANDLER(F_AudioEmitterGetVy) {
    UNLESS_NO_AUDIO;
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->vy; });
}

AUDIO_HANDLER(F_AudioEmitterGetVz) {
    UNLESS_NO_AUDIO;
    EmitterField(result, args, 0.0, [](const AudioEmitter* e) { return e->vz; });
}

AUDIO_HANDLER(F_AudioEmitterGetListenerMask) {
    UNLESS_NO_AUDIO;
    // The mask travels as a real: bits 0 and 2 set give 5.0. The fallback 1 has just bit 0 set.
    EmitterField(result, args, 1.0, [](const AudioEmitter* e) { return e->listenerMask; });
}

AUDIO_HANDLER(F_AudioEmitterSetListenerMask) {
    UNLESS_NO_AUDIO;
    // Both values pass as integers, so the mask arrives as a bit pattern and not as a rounded
    // float.
    Audio_EmitterSetListenerMask(ZVGetInt32(args, 0), ZVGetInt32(args, 1));
}

AUDIO_HANDLER(F_AudioListenerPosition) {
    UNLESS_NO_AUDIO;
    // This older form has no listener argument and addresses listener 0.
    // audio_listener_set_position takes the index as argument 0, which moves the coordinates to
    // arguments 1 to 3.
    Audio_ListenerPosition(0, static_cast<float>(ZVGetReal(args, 0)), static_cast<float>(ZVGetReal(args, 1)),
                           static_cast<float>(ZVGetReal(args, 2)));
}

AUDIO_HANDLER(F_AudioListenerVelocity) {
    UNLESS_NO_AUDIO;
    Audio_ListenerVelocity(0, static_cast<float>(ZVGetReal(args, 0)), static_cast<float>(ZVGetReal(args, 1)),
                           static_cast<float>(ZVGetReal(args, 2)));
}

// Copies six consecutive arguments starting at first. The form bound to listener 0 passes 0 and
// reads arguments 0 to 5; the indexed form passes 1 and reads 1 to 6, which is why it is
// registered with seven arguments. The caller must supply an array of six floats.
void ReadOrientation(RValue* args, int first, float values[6]) {
    for (int i = 0; i < 6; ++i) values[i] = static_cast<float>(ZVGetReal(args, first + i));
}

AUDIO_HANDLER(F_AudioListenerOrientation) {
    UNLESS_NO_AUDIO;
    float values[6];
    // No index is present, so the six values start at argument 0.
    ReadOrientation(args, 0, values);
    Audio_ListenerOrientation(0, values);
}

AUDIO_HANDLER(F_AudioListenerSetPosition) {
    UNLESS_NO_AUDIO;
    Audio_ListenerPosition(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)),
                           static_cast<float>(ZVGetReal(args, 2)), static_cast<float>(ZVGetReal(args, 3)));
}

AUDIO_HANDLER(F_AudioListenerSetVelocity) {
    UNLESS_NO_AUDIO;
    Audio_ListenerVelocity(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)),
                           static_cast<float>(ZVGetReal(args, 2)), static_cast<float>(ZVGetReal(args, 3)));
}

AUDIO_HANDLER(F_AudioListenerSetOrientation) {
    UNLESS_NO_AUDIO;
    float values[6];
    // Argument 0 is the listener index, so the values start one place later than in
    // F_AudioListenerOrientation.
    ReadOrientation(args, 1, values);
    Audio_ListenerOrientation(ZVGetInt32(args, 0), values);
}

AUDIO_HANDLER(F_AudioListenerGetData) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_ListenerData(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioMasterGain) {
    UNLESS_NO_AUDIO;
    // Sets the gain of listener 0; audio_set_master_gain does the same for a listener the script
    // names.
    Audio_SetMasterGain(0, static_cast<float>(ZVGetReal(args, 0)));
}

AUDIO_HANDLER(F_AudioSetMasterGain) {
    UNLESS_NO_AUDIO;
    Audio_SetMasterGain(ZVGetInt32(args, 0), static_cast<float>(ZVGetReal(args, 1)));
}

AUDIO_HANDLER(F_AudioGetMasterGain) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetMasterGain(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGetListenerCount) {
    UNLESS_NO_AUDIO;
    // The count is fixed at 1 and is not derived from g_Audio, even though other listener builtins
    // accept an index.
    SetReal(result, 1.0);
}

// Registered with no arguments but reads one; a call without it names no
// listener.
AUDIO_HANDLER(F_AudioGetListenerInfo) {
    UNLESS_NO_AUDIO;
    SetReal(result, argc > 0 ? Audio_ListenerInfo(ZVGetInt32(args, 0)) : -1);
}

AUDIO_HANDLER(F_AudioGetListenerMask) {
    UNLESS_NO_AUDIO;
    // Reads the engine-wide default directly from g_Audio. Masks of single voices go through
    // Audio_GetVoiceListenerMask instead.
    SetReal(result, g_Audio.defaultListenerMask);
}

AUDIO_HANDLER(F_AudioSetListenerMask) {
    UNLESS_NO_AUDIO;
    // Replaces just the default. This line touches no voice or emitter, so a mask already stored
    // in one of them must be changed with its own setter.
    g_Audio.defaultListenerMask = ZVGetInt32(args, 0);
}

AUDIO_HANDLER(F_AudioSoundGetListenerMask) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetVoiceListenerMask(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSoundSetListenerMask) {
    UNLESS_NO_AUDIO;
    Audio_SetVoiceListenerMask(ZVGetInt32(args, 0), ZVGetInt32(args, 1));
}

// ------------------------------------------------------------------- groups

AUDIO_HANDLER(F_AudioGroupLoad) {
    UNLESS_NO_AUDIO;
    // The answer tells how the start request went, not that the group is ready.
    // Audio_PlayInSyncGroup, for one, refuses a sound until AudioGroup_IsLoaded holds for its
    // group.
    SetBool(result, AudioGroup_StartLoad(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGroupUnload) {
    UNLESS_NO_AUDIO;
    SetBool(result, AudioGroup_Unload(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGroupIsLoaded) {
    UNLESS_NO_AUDIO;
    SetBool(result, AudioGroup_IsLoaded(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGroupLoadProgress) {
    UNLESS_NO_AUDIO;
    // Passes the engine's progress figure on unscaled.
    SetReal(result, AudioGroup_LoadProgress(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGroupName) {
    UNLESS_NO_AUDIO;
    ZVCreateString(result, AudioGroup_GetName(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioGroupStopAll) {
    UNLESS_NO_AUDIO;
    AudioGroup_StopAll(ZVGetInt32(args, 0));
}

AUDIO_HANDLER(F_AudioGroupSetGain) {
    UNLESS_NO_AUDIO;
    // Mirrors audio_sound_gain argument by argument, with a group id in place of the sound id.
    AudioGroup_SetGain(ZVGetInt32(args, 0), ZVGetFloat(args, 1), ZVGetInt32(args, 2));
}

// ---------------------------------------------- buffer sounds and queues

AUDIO_HANDLER(F_AudioCreateBufferSound) {
    UNLESS_NO_AUDIO;
    // The six integers pass in script order with no range check here, so refusing a bad format,
    // offset or length is up to the engine call.
    SetReal(result, Audio_CreateBufferSound(ZVGetInt32(args, 0), ZVGetInt32(args, 1), ZVGetInt32(args, 2),
                                            ZVGetInt32(args, 3), ZVGetInt32(args, 4), ZVGetInt32(args, 5)));
}

AUDIO_HANDLER(F_AudioFreeBufferSound) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_FreeBufferSound(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioCreatePlayQueue) {
    UNLESS_NO_AUDIO;
    // The answer is the id that audio_queue_sound expects as its first argument.
    SetReal(result, Audio_CreatePlayQueue(ZVGetInt32(args, 0), ZVGetInt32(args, 1), ZVGetInt32(args, 2)));
}

// Registered with no arguments but reads one.
AUDIO_HANDLER(F_AudioFreePlayQueue) {
    UNLESS_NO_AUDIO;
    // ZVArgInt32 is also given argc, unlike ZVGetInt32, because the argument may be absent in a
    // call.
    SetReal(result, Audio_FreePlayQueue(ZVArgInt32(argc, args, 0)));
}

AUDIO_HANDLER(F_AudioQueueSound) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_QueueSound(ZVGetInt32(args, 0), ZVGetInt32(args, 1), ZVGetInt32(args, 2), ZVGetInt32(args, 3)));
}

// ---------------------------------------------------------------- recorders

AUDIO_HANDLER(F_AudioGetRecorderCount) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_GetRecorderCount());
}

AUDIO_HANDLER(F_AudioGetRecorderInfo) {
    UNLESS_NO_AUDIO;
    // The engine's answer reaches the script as it is, including whatever it returns for an
    // unknown recorder.
    SetReal(result, Audio_GetRecorderInfo(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioStartRecording) {
    UNLESS_NO_AUDIO;
    SetReal(result, Audio_StartRecording(ZVGetInt32(args, 0)));
}

// Answers also under "-noaudio".
AUDIO_HANDLER(F_AudioStopRecording) {
    (void)argc;
    // The argument is read without an argc test, in keeping with the registered count of one.
    SetReal(result, Audio_StopRecording(ZVGetInt32(args, 0)));
}

// ------------------------------------------------- sync groups and streams

AUDIO_HANDLER(F_AudioCreateSyncGroup) {
    UNLESS_NO_AUDIO;
    // The argument is a flag by sign: 1 makes a looping group, while 0 and -1 both make one that
    // does not loop.
    SetReal(result, Audio_CreateSyncGroup(ZVGetInt32(args, 0) > 0));
}

AUDIO_HANDLER(F_AudioDestroySyncGroup) {
    UNLESS_NO_AUDIO;
    // Goes straight to the Ogg streams without a helper in front, so no Audio_IsOn test is made
    // here. The call gives nothing back to report, hence MarkNumber, which turns the preset into a
    // proper number.
    g_OggAudio.DestroySyncGroup(ZVGetInt32(args, 0));
    MarkNumber(result);
}

// Registered with four arguments but reads two.
AUDIO_HANDLER(F_AudioPlayInSyncGroup) {
    UNLESS_NO_AUDIO;
    // The group comes first and the sound second. The checks on both, and the -1 for a refused
    // sound, are in Audio_PlayInSyncGroup.
    SetReal(result, Audio_PlayInSyncGroup(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1)));
}

AUDIO_HANDLER(F_AudioStartSyncGroup) {
    UNLESS_NO_AUDIO;
    // Acts on the group as a whole. Its sounds are put in beforehand, each by its own
    // audio_play_in_sync_group call.
    g_OggAudio.PlaySyncGroup(ZVGetInt32(args, 0));
    MarkNumber(result);
}

AUDIO_HANDLER(F_AudioStopSyncGroup) {
    UNLESS_NO_AUDIO;
    g_OggAudio.StopSyncGroup(ZVGetInt32(args, 0));
    MarkNumber(result);
}

AUDIO_HANDLER(F_AudioPauseSyncGroup) {
    UNLESS_NO_AUDIO;
    g_OggAudio.PauseSyncGroup(ZVGetInt32(args, 0));
    MarkNumber(result);
}

AUDIO_HANDLER(F_AudioResumeSyncGroup) {
    UNLESS_NO_AUDIO;
    g_OggAudio.ResumeSyncGroup(ZVGetInt32(args, 0));
    MarkNumber(result);
}

AUDIO_HANDLER(F_AudioSyncGroupGetTrackPos) {
    UNLESS_NO_AUDIO;
    // The position belongs to the group, so one query covers the sounds in it.
    SetReal(result, g_OggAudio.GetSyncGroupPosition(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSyncGroupIsPlaying) {
    UNLESS_NO_AUDIO;
    // The engine test comes first and short-circuits: with the engine off the Ogg streams are not
    // asked and the answer is 0.
    SetBool(result, Audio_IsOn() && g_OggAudio.IsSyncGroupPlaying(ZVGetInt32(args, 0)));
}

AUDIO_HANDLER(F_AudioSyncGroupDebug) {
    UNLESS_NO_AUDIO;
    const int group = ZVGetInt32(args, 0);
    // Like audio_debug, this replaces the whole flag word, so the two panels exclude each other.
    // Group 3 shows the streams panel for group 3, and -1 turns off every panel, including one
    // that audio_debug had opened.
    DebugOverlay_Flags = group == -1 ? 0 : DEBUG_OVERLAY_STREAMS;
    // The id is passed on for -1 as well, so the Ogg side does not keep the previously chosen
    // group.
    g_OggAudio.SetDebugSyncGroup(group);
    MarkNumber(result);
}

AUDIO_HANDLER(F_AudioCreateStream) {
    UNLESS_NO_AUDIO;
    // A null string needs no check at this point, because Audio_CreateStream treats null as an
    // empty name.
    SetReal(result, Audio_CreateStream(ZVGetString(args, 0)));
}

AUDIO_HANDLER(F_AudioDestroyStream) {
    UNLESS_NO_AUDIO;
    // Answers 1 when the stream was marked destroyed and -1 when the id is out of range or its
    // slot is empty.
    SetReal(result, Audio_DestroyStream(ZVGetInt32(args, 0)));
}

#undef UNLESS_NO_AUDIO
#undef AUDIO_HANDLER

}  // namespace

// Enters the legacy builtins first, then the audio_* ones. The number given to Function_Add is the
// count of arguments a handler reads, except for audio_get_listener_info, audio_free_play_queue
// and audio_play_in_sync_group. A handler changed to read a further index needs its count raised
// too, since most of them use ZVGetInt32 or ZVGetReal without looking at argc.
void Audio_RegisterBuiltins() {
    Audio_RegisterLegacyBuiltins();
    Function_Add("audio_listener_position", F_AudioListenerPosition, 3);
    Function_Add("audio_listener_velocity", F_AudioListenerVelocity, 3);
    Function_Add("audio_listener_orientation", F_AudioListenerOrientation, 6);
    Function_Add("audio_emitter_position", F_AudioEmitterPosition, 4);
    Function_Add("audio_emitter_create", F_AudioEmitterCreate, 0);
    Function_Add("audio_emitter_free", F_AudioEmitterFree, 1);
    Function_Add("audio_emitter_exists", F_AudioEmitterExists, 1);
    Function_Add("audio_emitter_pitch", F_AudioEmitterPitch, 2);
    Function_Add("audio_emitter_velocity", F_AudioEmitterVelocity, 4);
    Function_Add("audio_emitter_falloff", F_AudioEmitterFalloff, 4);
    Function_Add("audio_emitter_gain", F_AudioEmitterGain, 2);
    Function_Add("audio_play_sound", F_AudioPlaySound, 3);
    Function_Add("audio_play_sound_on", F_AudioPlaySoundOn, 4);
    Function_Add("audio_play_sound_at", F_AudioPlaySoundAt, 9);
    Function_Add("audio_stop_sound", F_AudioStopSound, 1);
    Function_Add("audio_resume_sound", F_AudioResumeSound, 1);
    Function_Add("audio_pause_sound", F_AudioPauseSound, 1);
    Function_Add("audio_is_playing", F_AudioIsPlaying, 1);
    Function_Add("audio_is_paused", F_AudioIsPaused, 1);
    Function_Add("audio_exists", F_AudioExists, 1);
    Function_Add("audio_sound_is_playable", F_AudioSoundIsPlayable, 1);
    Function_Add("audio_system_is_available", F_AudioSystemIsAvailable, 0);
    Function_Add("audio_master_gain", F_AudioMasterGain, 1);
    Function_Add("audio_sound_gain", F_AudioSoundGain, 3);
    Function_Add("audio_sound_pitch", F_AudioSoundPitch, 2);
    Function_Add("audio_stop_all", F_AudioStopAll, 0);
    Function_Add("audio_resume_all", F_AudioResumeAll, 0);
    Function_Add("audio_pause_all", F_AudioPauseAll, 0);
    Function_Add("audio_channel_num", F_AudioChannelNum, 1);
    Function_Add("audio_sound_length", F_AudioSoundLength, 1);
    Function_Add("audio_get_type", F_AudioGetType, 1);
    Function_Add("audio_falloff_set_model", F_AudioFalloffSetModel, 1);
    Function_Add("audio_system", F_AudioSystem, 0);
    Function_Add("audio_sound_get_gain", F_AudioSoundGetGain, 1);
    Function_Add("audio_sound_get_pitch", F_AudioSoundGetPitch, 1);
    Function_Add("audio_get_name", F_AudioGetName, 1);
    Function_Add("audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2);
    Function_Add("audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1);
    Function_Add("audio_emitter_get_gain", F_AudioEmitterGetGain, 1);
    Function_Add("audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1);
    Function_Add("audio_emitter_get_x", F_AudioEmitterGetX, 1);
    Function_Add("audio_emitter_get_y", F_AudioEmitterGetY, 1);
    Function_Add("audio_emitter_get_z", F_AudioEmitterGetZ, 1);
    Function_Add("audio_emitter_get_vx", F_AudioEmitterGetVx, 1);
    Function_Add("audio_emitter_get_vy", F_AudioEmitterGetVy, 1);
    Function_Add("audio_emitter_get_vz", F_AudioEmitterGetVz, 1);
    // One more argument than audio_listener_position, for the listener index in front.
    Function_Add("audio_listener_set_position", F_AudioListenerSetPosition, 4);
    Function_Add("audio_listener_set_velocity", F_AudioListenerSetVelocity, 4);
    Function_Add("audio_listener_set_orientation", F_AudioListenerSetOrientation, 7);
    Function_Add("audio_listener_get_data", F_AudioListenerGetData, 1);
    Function_Add("audio_set_master_gain", F_AudioSetMasterGain, 2);
    Function_Add("audio_get_master_gain", F_AudioGetMasterGain, 1);
    Function_Add("audio_get_listener_count", F_AudioGetListenerCount, 0);
    // The count is 0 although the handler can read an argument, which is why that handler must
    // test argc before it touches args.
    Function_Add("audio_get_listener_info", F_AudioGetListenerInfo, 0);
    Function_Add("audio_get_listener_mask", F_AudioGetListenerMask, 0);
    Function_Add("audio_set_listener_mask", F_AudioSetListenerMask, 1);
    Function_Add("audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1);
    Function_Add("audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2);
    Function_Add("audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1);
    Function_Add("audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2);
    Function_Add("audio_group_load", F_AudioGroupLoad, 1);
    Function_Add("audio_group_unload", F_AudioGroupUnload, 1);
    Function_Add("audio_group_is_loaded", F_AudioGroupIsLoaded, 1);
    Function_Add("audio_group_load_progress", F_AudioGroupLoadProgress, 1);
    Function_Add("audio_group_name", F_AudioGroupName, 1);
    Function_Add("audio_group_stop_all", F_AudioGroupStopAll, 1);
    Function_Add("audio_group_set_gain", F_AudioGroupSetGain, 3);
    Function_Add("audio_create_buffer_sound", F_AudioCreateBufferSound, 6);
    Function_Add("audio_free_buffer_sound", F_AudioFreeBufferSound, 1);
    Function_Add("audio_create_play_queue", F_AudioCreatePlayQueue, 3);
    Function_Add("audio_free_play_queue", F_AudioFreePlayQueue, 0);
    Function_Add("audio_queue_sound", F_AudioQueueSound, 4);
    Function_Add("audio_get_recorder_count", F_AudioGetRecorderCount, 0);
    Function_Add("audio_get_recorder_info", F_AudioGetRecorderInfo, 1);
    Function_Add("audio_start_recording", F_AudioStartRecording, 1);
    Function_Add("audio_stop_recording", F_AudioStopRecording, 1);
    Function_Add("audio_create_sync_group", F_AudioCreateSyncGroup, 1);
    Function_Add("audio_destroy_sync_group", F_AudioDestroySyncGroup, 1);
    Function_Add("audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4);
    Function_Add("audio_start_sync_group", F_AudioStartSyncGroup, 1);
    Function_Add("audio_stop_sync_group", F_AudioStopSyncGroup, 1);
    Function_Add("audio_pause_sync_group", F_AudioPauseSyncGroup, 1);
    Function_Add("audio_resume_sync_group", F_AudioResumeSyncGroup, 1);
    Function_Add("audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1);
    Function_Add("audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1);
    Function_Add("audio_sync_group_debug", F_AudioSyncGroupDebug, 1);
    Function_Add("audio_create_stream", F_AudioCreateStream, 1);
    Function_Add("audio_destroy_stream", F_AudioDestroyStream, 1);
    // The deprecated music builtins have their handlers beside the legacy ones, so they are
    // entered through a function of their own.
    Audio_RegisterMusicBuiltins();
    Function_Add("audio_debug", F_AudioDebug, 1);
}

// The sound_* builtins of the legacy sound layer, the CD builtins with
// "MCI_command", and the deprecated music builtins. The sound_* ones work
// only while the audio engine is off; a guard that stops a handler leaves
// its result as the caller preset it.
#include "audio/audio_internal.h"
#include "foundation/console.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Serves the older sound_* calls and answers the CD and music calls that have nothing behind them.
// A sound_* handler passes its guard, finds the CSound by id, gets a slot from CSound_Play and
// hands both to the facade. The CD handlers have no guard and at most coerce their arguments or
// return a stock answer, while the music handlers print a deprecation line. Two registration
// functions, both called by Audio_RegisterBuiltins, enter the names.
inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

#define LEGACY_HANDLER(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

// The sound_* builtins run only with the engine off and audio on.
bool LegacyGuard() { return Audio_Off || Option_NewAudio; }

// The sound at args[0], or null after "Sound does not exist.".
CSound* LookUp(const RValue* args) {
    // A null return means the error is already reported, so callers just leave without a second
    // message.
    CSound* sound = Sound_Data(ZVGetInt32(args, 0));
    if (!sound) Error_ReportRuntime("Sound does not exist.", false);
    return sound;
}

// Handlers that only look the sound up and take its slot: the request they
// stand for has no back end.
void LookUpAndSlot(const RValue* args) {
    // CSound_Play is called for its effect on the slot alone, and the number it returns is
    // dropped.
    if (CSound* sound = LookUp(args)) (void)CSound_Play(sound);
}

// Shared by sound_play and sound_loop, which differ just in the loop flag. The order matters: the
// slot is needed to start the file, and the stored volume is applied to that slot after the start,
// so the sound begins its life with the level last set by sound_volume.
void Play(const RValue* args, bool loop) {
    if (LegacyGuard()) return;
    CSound* sound = LookUp(args);
    if (!sound) return;
    const int32_t slot = CSound_Play(sound);
    Sound_Play(sound->m_fileName, slot, loop);
    Facade_SetVolume(slot, 1, sound->m_volume);
}

LEGACY_HANDLER(F_SoundPlay) {
    (void)result, (void)argc;
    Play(args, false);
}

LEGACY_HANDLER(F_SoundLoop) {
    (void)result, (void)argc;
    Play(args, true);
}

LEGACY_HANDLER(F_SoundStop) {
    (void)result, (void)argc;
    if (LegacyGuard()) return;
    CSound* sound = LookUp(args);
    // The facade is addressed by file name and slot, so the slot is fetched through CSound_Play
    // here too. Starting playback is the job of Sound_Play, which is not called.
    if (sound) Sound_Stop(sound->m_fileName, CSound_Play(sound));
}

LEGACY_HANDLER(F_SoundStopAll) {
    (void)result, (void)argc, (void)args;
    if (LegacyGuard()) return;
    Facade_StopAll();
}

LEGACY_HANDLER(F_SoundIsPlaying) {
    (void)argc;
    if (LegacyGuard()) return;
    CSound* sound = Sound_Data(ZVGetInt32(args, 0));
    // Uses Sound_Data directly instead of LookUp, so an unknown id answers 0 and raises no error.
    // The && binds tighter than the conditional, which keeps a null sound from being dereferenced.
    SetReal(result, sound && Facade_IsPlaying(sound->m_fileName, CSound_Play(sound)) ? 1.0 : 0.0);
}

LEGACY_HANDLER(F_SoundVolume) {
    (void)result, (void)argc;
    if (LegacyGuard()) return;
    CSound* sound = LookUp(args);
    if (!sound) return;
    const double volume = ZVGetReal(args, 1);
    // Stored as well as applied, so that a later sound_play starts at this level.
    sound->m_volume = volume;
    Facade_SetVolume(CSound_Play(sound), 1, volume);
}

LEGACY_HANDLER(F_SoundFade) {
    (void)result, (void)argc;
    if (LegacyGuard()) return;
    CSound* sound = LookUp(args);
    if (!sound) return;
    const double volume = ZVGetReal(args, 1);
    const int32_t time = ZVGetInt32(args, 2);
    // The target is not stored in m_volume. After sound_volume at 0.8 and a fade to 0, the next
    // sound_play sets 0.8 again.
    Facade_SetVolume(CSound_Play(sound), time, volume);
}

// sound_pan, the effects and the 3D position: lookup and slot only.
LEGACY_HANDLER(F_SoundSlotOnly) {
    (void)result, (void)argc;
    // Of the arguments, just the sound id is read; pan, effect and position values are ignored.
    if (LegacyGuard()) return;
    LookUpAndSlot(args);
}

// The 3D velocity, distance and cone: only the no-audio guard, so with the
// engine on (an empty legacy list) they report the missing sound.
LEGACY_HANDLER(F_SoundSlotOnlyAudio) {
    (void)result, (void)argc;
    if (Audio_Off) return;
    LookUpAndSlot(args);
}

LEGACY_HANDLER(F_SoundBackgroundTempo) {
    (void)result, (void)argc;
    // The tempo is coerced like any other argument and then discarded.
    if (LegacyGuard()) return;
    (void)ZVGetReal(args, 0);
}

LEGACY_HANDLER(F_SoundGlobalVolume) {
    (void)result, (void)argc;
    if (LegacyGuard()) return;
    Facade_SetMasterVolume(ZVGetFloat(args, 0));
}

// Accepts the directory and ignores it; the guard changes nothing because both paths end without
// an action.
LEGACY_HANDLER(F_SoundSetSearchDirectory) {
    (void)result, (void)argc, (void)args;
    if (LegacyGuard()) return;
}

// ---------------------------------------------------------------------- CD

LEGACY_HANDLER(F_CdNothing) { (void)result, (void)argc, (void)args; }

LEGACY_HANDLER(F_CdPresent) {
    (void)argc, (void)args;
    SetReal(result, CD_Present() ? 1.0 : 0.0);
}

LEGACY_HANDLER(F_CdZero) {
    (void)argc, (void)args;
    // One handler stands for seven CD queries, so a change to its answer shows up in all of them.
    SetReal(result, CD_Answer());
}

LEGACY_HANDLER(F_CdTrackLength) {
    (void)argc;
    (void)ZVGetInt32(args, 0);
    // The track number is coerced but does not influence the answer.
    SetReal(result, CD_Answer());
}

LEGACY_HANDLER(F_CdPlay) {
    (void)result, (void)argc;
    (void)ZVGetInt32(args, 0);
    (void)ZVGetInt32(args, 1);
}

// Serves both cd_set_position and cd_set_track_position, which need nothing beyond reading one
// argument.
LEGACY_HANDLER(F_CdSetPosition) {
    (void)result, (void)argc;
    (void)ZVGetInt32(args, 0);
}

LEGACY_HANDLER(F_MciCommand) {
    (void)argc, (void)args;
    // An old value that owns storage must be released before the new string replaces it, or its
    // storage would leak.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    ZVCreateString(result, "");
}

// ------------------------------------------------------------------- music

#define DEPRECATED(handler, name)                                \
    LEGACY_HANDLER(handler) {                                    \
        (void)result, (void)argc, (void)args;                    \
        if (Audio_Off) return;                                   \
        DebugConsole->Output(name " :: deprecated function\n"); \
    }

// The macro joins the name literal with the message at compile time, giving "audio_play_music ::
// deprecated function". These handlers test Audio_Off alone, so the line also appears with the new
// engine on.
DEPRECATED(F_AudioPlayMusic, "audio_play_music")
DEPRECATED(F_AudioStopMusic, "audio_stop_music")
DEPRECATED(F_AudioPauseMusic, "audio_pause_music")
DEPRECATED(F_AudioResumeMusic, "audio_resume_music")
DEPRECATED(F_AudioMusicGain, "audio_music_gain")

LEGACY_HANDLER(F_AudioMusicIsPlaying) {
    (void)argc, (void)args;
    // Written out instead of using the macro because this one has an answer, 0, to store.
    if (Audio_Off) return;
    DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    SetReal(result, 0.0);
}

#undef DEPRECATED
#undef LEGACY_HANDLER

}  // namespace

// Each name keeps its own argument count even where handlers are shared: sound_effect_chorus takes
// 8 and sound_effect_gargle 3, yet F_SoundSlotOnly reads just the first.
void Audio_RegisterLegacyBuiltins() {
    Function_Add("sound_play", F_SoundPlay, 1);
    Function_Add("sound_loop", F_SoundLoop, 1);
    Function_Add("sound_stop", F_SoundStop, 1);
    Function_Add("sound_stop_all", F_SoundStopAll, 0);
    Function_Add("sound_isplaying", F_SoundIsPlaying, 1);
    Function_Add("sound_volume", F_SoundVolume, 2);
    Function_Add("sound_fade", F_SoundFade, 3);
    Function_Add("sound_pan", F_SoundSlotOnly, 2);
    Function_Add("sound_background_tempo", F_SoundBackgroundTempo, 1);
    Function_Add("sound_global_volume", F_SoundGlobalVolume, 1);
    Function_Add("sound_set_search_directory", F_SoundSetSearchDirectory, 1);
    Function_Add("sound_effect_set", F_SoundSlotOnly, 2);
    Function_Add("sound_effect_chorus", F_SoundSlotOnly, 8);
    Function_Add("sound_effect_compressor", F_SoundSlotOnly, 7);
    Function_Add("sound_effect_echo", F_SoundSlotOnly, 6);
    Function_Add("sound_effect_flanger", F_SoundSlotOnly, 8);
    Function_Add("sound_effect_gargle", F_SoundSlotOnly, 3);
    Function_Add("sound_effect_equalizer", F_SoundSlotOnly, 4);
    Function_Add("sound_effect_reverb", F_SoundSlotOnly, 5);
    Function_Add("sound_3d_set_sound_position", F_SoundSlotOnly, 4);
    // Velocity, distance and cone use the handler with the weaker guard, unlike the position
    // above.
    Function_Add("sound_3d_set_sound_velocity", F_SoundSlotOnlyAudio, 4);
    Function_Add("sound_3d_set_sound_distance", F_SoundSlotOnlyAudio, 3);
    Function_Add("sound_3d_set_sound_cone", F_SoundSlotOnlyAudio, 7);
    Function_Add("cd_init", F_CdNothing, 0);
    Function_Add("cd_present", F_CdPresent, 0);
    Function_Add("cd_number", F_CdZero, 0);
    Function_Add("cd_playing", F_CdZero, 0);
    Function_Add("cd_paused", F_CdZero, 0);
    Function_Add("cd_track", F_CdZero, 0);
    Function_Add("cd_length", F_CdZero, 0);
    Function_Add("cd_track_length", F_CdTrackLength, 1);
    Function_Add("cd_position", F_CdZero, 0);
    Function_Add("cd_track_position", F_CdZero, 0);
    Function_Add("cd_play", F_CdPlay, 2);
    Function_Add("cd_stop", F_CdNothing, 0);
    Function_Add("cd_pause", F_CdNothing, 0);
    Function_Add("cd_resume", F_CdNothing, 0);
    Function_Add("cd_set_position", F_CdSetPosition, 1);
    Function_Add("cd_set_track_position", F_CdSetPosition, 1);
    Function_Add("cd_open_door", F_CdNothing, 0);
    Function_Add("cd_close_door", F_CdNothing, 0);
    Function_Add("MCI_command", F_MciCommand, 1);
}

// Kept apart from the legacy list because Audio_RegisterBuiltins enters these names later, after
// the stream builtins.
void Audio_RegisterMusicBuiltins() {
    Function_Add("audio_play_music", F_AudioPlayMusic, 2);
    Function_Add("audio_stop_music", F_AudioStopMusic, 0);
    Function_Add("audio_pause_music", F_AudioPauseMusic, 0);
    Function_Add("audio_resume_music", F_AudioResumeMusic, 0);
    Function_Add("audio_music_is_playing", F_AudioMusicIsPlaying, 0);
    Function_Add("audio_music_gain", F_AudioMusicGain, 2);
}

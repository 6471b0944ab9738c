// The audio engine's voices: a fixed pool of mixer sources, one voice per
// source, handed out to plays by priority; delayed stops, gains and fades;
// the per-frame tick; the mixer device the engine opens.
#include <algorithm>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "runtime/runtime.h"

// State shared by the audio code: sounds by kind, sources, voices and emitters. The voice at index
// i plays through the source at index i, because Audio_AllocVoice numbers voices by their place in
// the list.
AudioEngine g_Audio;

namespace {

bool IsQueueId(int id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

bool IsStreamedSound(const AudioSound* sound) { return sound && (sound->streamed || sound->compressed); }

ALint SourceState(const AudioVoice* voice) {
    ALint state = AL_INITIAL;
    alGetSourcei(AudioVoice_Source(voice), AL_SOURCE_STATE, &state);
    return state;
}

void Detach(AudioVoice* voice) {
    if (voice->emitter) AudioEmitter_RemoveVoice(voice->emitter, voice);
}

// The gain a voice's source gets: the sound's volume, the voice's own gain
// and the gain of the emitter it plays on.
float VoiceGain(const AudioVoice* voice) {
    // A volume of 0.5, a voice gain of 0.8 and an emitter gain of 0.5 give 0.2. A sound that is
    // gone or a voice without an emitter counts as 1 for its factor.
    const AudioSound* sound = Audio_GetSound(voice->soundId);
    const float volume = sound ? sound->volume.load() : 1.0f;
    const float emitterGain = voice->emitter ? voice->emitter->gain : 1.0f;
    return volume * voice->gain * emitterGain;
}

// A fade's value at now; the fade ends (end time 0) once now is past its end.
float RunFade(float start, float target, int64_t startTime, int64_t* endTime, int64_t now) {
    // At exactly the end time the formula below already gives the target; the end time is cleared
    // by a later tick, when now is past it.
    if (now > *endTime) {
        *endTime = 0;
        return target;
    }
    // From 1.0 to 0.0 between 2000000 and 3000000, a now of 2250000 gives 0.75. A span of 0 or
    // less would break the division and answers the target.
    const double span = static_cast<double>(*endTime - startTime);
    if (span <= 0) return target;
    return static_cast<float>(start + (static_cast<double>(target) - start) * static_cast<double>(now - startTime) / span);
}

// Starts a play on the voice; false (voice left inactive) when it cannot start.
bool StartVoice(AudioSound* sound, AudioVoice* voice) {
    if (Audio_Off) return false;
    const ALuint source = AudioVoice_Source(voice);
    if (sound->isPlayQueue) {
        alSourcePlay(source);
    } else if (IsStreamedSound(sound)) {
        if (sound->streamed && sound->resolvedPath.empty()) {
            char* path = LoadSave_BundlePath(sound->fileName.empty() ? sound->name.c_str() : sound->fileName.c_str());
            if (path && LoadSave_BundleFileExists(path)) sound->resolvedPath = path;
            if (path) ZV_FREE(path);
        }
        if (g_OggAudio.PlaySound(voice->sourceIndex, sound, voice->loop, voice->listenerMask, -1,
                                 sound->startPosition) == -1) {
            // Audio_PlaySound links the voice to its emitter before the start, so a failure has to
            // unlink it.
            Detach(voice);
            return false;
        }
    } else {
        const int32_t buffer = sound->mixerBuffer.load();
        if (buffer <= 0) {
            Detach(voice);
            return false;
        }
        alSourcei(source, AL_BUFFER, buffer);
        alSetBufferLabel(static_cast<ALuint>(buffer), sound->fileName.c_str());
        Audio_CheckErrorMessage("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, voice->loop ? AL_TRUE : AL_FALSE);
        alcSetContextListenerMask(voice->listenerMask);
        alSourcePlay(source);
        // The offset goes after the play: a play from anything but a pause
        // starts at the first frame, so an offset set before it would be lost.
        if (sound->startPosition > 0) {
            alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
    }
    // A failed start returns before this point and does not mark the voice active.
    voice->stopRequested = false;
    voice->streamed = IsStreamedSound(sound);
    voice->active = true;
    return true;
}

// The fields every play sets on the voice it was given.
void SetupVoice(AudioVoice* voice, int soundId, int loop, float priority) {
    // Each play takes a new number, so an id kept from an earlier play no longer finds the voice
    // once it is reused. The remaining fields wipe what that play left, a running fade included.
    voice->voiceId = g_Audio.nextVoiceId++;
    voice->soundId = soundId;
    voice->gain = 1.0f;
    voice->fadeEndTime = 0;
    voice->listenerMask = g_Audio.defaultListenerMask;
    voice->loop = loop > 0;
    voice->priority = priority;
}

// The name a refused play prints: an asset's own, "<undefined>" for the rest.
const char* SoundName(int id) {
    if (id >= 0 && id < static_cast<int>(g_Audio.soundNames.size()) && g_Audio.soundNames[id]) {
        return g_Audio.soundNames[id]->c_str();
    }
    return "<undefined>";
}

// Finds the sound of a play and checks that its group is loaded; prints why
// not and answers false otherwise.
AudioSound* PlayableSound(int id) {
    AudioSound* sound = Audio_GetSound(id);
    // The positioned plays turn this null into an answer of 0, while audio being off or no voice
    // being free gives -1.
    if (!sound) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", id);
        return nullptr;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", SoundName(id), sound->group);
        return nullptr;
    }
    return sound;
}

// A queue sets AL_NONE on its source, so a positioned play has to set the model again on the
// source it gets.
void SetSourceDistanceModel(ALuint source) {
    alSourcei(source, AL_DISTANCE_MODEL, Audio_FalloffDistanceModel());
}

void StopVoicesOfSound(int soundId) {
    for (AudioVoice* v : g_Audio.voices) {
        if (v->soundId == soundId && !v->stopRequested && (v->active || IsQueueId(soundId)) && !v->stopping) {
            AudioVoice_Stop(v, false);
        }
    }
}

void DestroyList(std::vector<AudioSound*>& list) {
    for (AudioSound* s : list) delete s;
    list.clear();
    list.shrink_to_fit();
}

}  // namespace

bool Audio_IsOn() { return Option_NewAudio && !Audio_Off; }

AudioSound::~AudioSound() {
    // Failed buffer sounds hold 0 and play queues -1; both fail the test below.
    const int32_t buffer = mixerBuffer.load();
    // Without a current context there is no mixer buffer left to delete.
    if (buffer > 0 && alcGetCurrentContext() && alIsBuffer(static_cast<ALuint>(buffer))) {
        const ALuint name = static_cast<ALuint>(buffer);
        alDeleteBuffers(1, &name);
    }
}

// ------------------------------------------------------------------ errors

int Audio_CheckError(const char* tag) {
    // alGetError also clears the error, so a call placed before an operation keeps older errors
    // from being blamed on it.
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) {
        if (tag) {
            DebugConsole->Output("OpenAL error: %d (%s)\n", code, tag);
        } else {
            DebugConsole->Output("OpenAL error: %d\n", code);
        }
    }
    return code;
}

// The message is itself the format and gets the code as its one argument; without a %d in it the
// code is not printed.
int Audio_CheckErrorMessage(const char* message) {
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output(message, code);
    return code;
}

// ------------------------------------------------------------ start and end

void Audio_Init() {
    if (Audio_Off) {
        Option_NewAudio = false;
        return;
    }
    if (!Option_NewAudio) return;
    AudioListener_Make();
    // The limit is one below the source count, so the values Audio_Quit restores give 127 + 1 =
    // 128 sources.
    Audio_CreateSources(g_Audio.voiceLimit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    Audio_CheckError("Audio_Init");
}

void Audio_CreateSources(int n) {
    if (n < 1) n = 1;
    g_Audio.sourceCount = n;
    g_Audio.voiceLimit = n - 1;
    g_Audio.sources.assign(static_cast<size_t>(n), 0);
    alGenSources(n, g_Audio.sources.data());
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error creating audio sources %d\n", code);
    g_OggAudio.Init(4, n);
    // One voice for each source, which keeps a new voice's index within the source list.
    g_Audio.voiceLimit = n;
    Audio_CheckError("Audio_CreateSources");
}

namespace {

// Detaches every source from its buffer, deletes the sources and destroys the
// voices, whose slots in the emitters go with them.
void FreeSourcesAndVoices() {
    // Must come first: the emitters hold pointers to the voices deleted below.
    AudioEmitter_ClearVoices();
    // OpenAL will not delete a buffer that a source still holds, and Audio_Quit deletes the
    // sounds' buffers right after this.
    for (uint32_t source : g_Audio.sources) alSourcei(source, AL_BUFFER, 0);
    if (!g_Audio.sources.empty()) {
        alDeleteSources(static_cast<ALsizei>(g_Audio.sources.size()), g_Audio.sources.data());
    }
    g_Audio.sources.clear();
    for (AudioVoice* v : g_Audio.voices) delete v;
    g_Audio.voices.clear();
}

}  // namespace

void Audio_SetChannelCount(int n) {
    if (!Audio_IsOn()) return;
    n = std::max(n, 2);
    n = n + n % 4;
    if (n == g_Audio.sourceCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    // The pool is not resized in place: playing sounds stop, the streams shut down, and the
    // sources are made anew, with voices following on demand. Sounds cut off this way do not
    // resume.
    for (AudioVoice* v : g_Audio.voices) AudioVoice_Stop(v, true);
    g_OggAudio.Shutdown();
    FreeSourcesAndVoices();
    Audio_CreateSources(n);
}

void Audio_Quit() {
    if (!Option_NewAudio) return;
    if (!Audio_Off) {
        for (AudioVoice* v : g_Audio.voices) AudioVoice_Stop(v, true);
    }
    AudioRecorder_Shutdown();
    // The streams end before the sources they play through are deleted, and the sources go before
    // the sound lists freed below, whose buffers they may hold.
    g_OggAudio.Shutdown();
    AudioGroup_DestroyAll();
    FreeSourcesAndVoices();
    Audio_FreeSounds();
    DestroyList(g_Audio.bufferSounds);
    DestroyList(g_Audio.queues);
    DestroyList(g_Audio.streams);
    // A later start (the next pass of the runner) makes the default pool again.
    g_Audio.sourceCount = 128;
    g_Audio.voiceLimit = 127;
}

bool Audio_OpenDevice(int* argc, char** argv) {
    if (g_Audio.deviceOpen) return false;
    if ((argc == nullptr) != (argv == nullptr)) return false;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    if (!alcMakeContextCurrent(context)) {
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    g_Audio.context = context;
    g_Audio.deviceOpen = true;
    return true;
}

bool Audio_CloseDevice() {
    if (!g_Audio.deviceOpen) return false;
    if (!alcMakeContextCurrent(nullptr)) return false;
    ALCcontext* context = static_cast<ALCcontext*>(g_Audio.context);
    // Asked for while the context still exists, as its handle is useless once destroyed.
    ALCdevice* device = alcGetContextsDevice(context);
    alcDestroyContext(context);
    g_Audio.context = nullptr;
    g_Audio.deviceOpen = false;
    // Read before the close, after which the device handle is no longer valid.
    const bool clean = alcGetError(device) == ALC_NO_ERROR;
    // The device is closed whatever the error said: closing stops and joins
    // its mixing thread, which must not outlive the engine.
    const bool closed = device && alcCloseDevice(device);
    return clean && closed;
}

void Audio_Suspend() {
    DebugConsole->Output("Suspending Audio...\n");
    // While this is set Audio_Tick returns at once, so fades, delayed stops and emitter updates
    // wait for Audio_Resume.
    g_Audio.suspended = true;
    g_OggAudio.Suspend();
    DebugConsole->Output("Audio Suspended\n");
}

void Audio_Resume() {
    if (g_Audio.suspended) {
        g_Audio.suspended = false;
        g_OggAudio.Resume();
    }
}

// ------------------------------------------------------------------- voices

uint32_t AudioVoice_Source(const AudioVoice* voice) {
    // OpenAL does not use 0 as a source name, so calls made for a voice without a source touch no
    // other voice's source.
    if (voice->sourceIndex < 0 || voice->sourceIndex >= static_cast<int>(g_Audio.sources.size())) return 0;
    return g_Audio.sources[static_cast<size_t>(voice->sourceIndex)];
}

AudioSound* Audio_GetSound(int id) {
    const auto in = [](const std::vector<AudioSound*>& list, int i) -> AudioSound* {
        return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<size_t>(i)] : nullptr;
    };
    if (id >= 0 && id < static_cast<int>(g_Audio.sounds.size())) return g_Audio.sounds[static_cast<size_t>(id)];
    // The other kinds start at their own base, and the id minus the base is the slot: base + 3 is
    // slot 3. An id that does not fit falls through to the next kind.
    const int buffer = id - AUDIO_BUFFER_SOUND_BASE;
    if (buffer >= 0 && buffer < static_cast<int>(g_Audio.bufferSounds.size())) return in(g_Audio.bufferSounds, buffer);
    const int queue = id - AUDIO_QUEUE_BASE;
    if (queue >= 0 && queue < static_cast<int>(g_Audio.queues.size())) return in(g_Audio.queues, queue);
    const int stream = id - AUDIO_STREAM_BASE;
    if (stream >= 0 && stream < static_cast<int>(g_Audio.streams.size())) {
        AudioSound* s = in(g_Audio.streams, stream);
        return s && !s->destroyed ? s : nullptr;
    }
    return nullptr;
}

// Ids below AUDIO_FIRST_VOICE_ID name sounds and are refused. A voice in its delayed stop is not
// found either, so a caller cannot change or restart it by id.
AudioVoice* Audio_FindVoice(int voiceId) {
    if (voiceId < AUDIO_FIRST_VOICE_ID) return nullptr;
    for (AudioVoice* v : g_Audio.voices) {
        if (v->active && !v->stopping && v->voiceId == voiceId) return v;
    }
    return nullptr;
}

// Gives back a voice whose source has ended by itself. A queue's played blocks are unqueued before
// AL_BUFFER is set to 0, since that empties the source's queue and the game would get no event for
// them.
void AudioVoice_Release(AudioVoice* voice) {
    voice->active = false;
    voice->stopping = 0;
    voice->stopRequested = false;
    Detach(voice);
    if (IsQueueId(voice->soundId)) AudioVoice_ReleaseQueuedBuffers(voice, voice->soundId, 1);
    alSourcei(AudioVoice_Source(voice), AL_BUFFER, 0);
}

// Looks for a voice in four steps: the queue's own, one that is free or has ended, a new one while
// the limit allows, and last one stolen by priority. The caller has to set the voice's fields,
// because a reused voice still carries those of its last play. Answers null when no step finds
// one.
AudioVoice* Audio_AllocVoice(int soundId, float priority) {
    if (Audio_Off) return nullptr;
    const AudioSound* sound = Audio_GetSound(soundId);
    const bool streamedRequest = IsStreamedSound(sound);

    if (sound && sound->isPlayQueue) {
        // The queue's blocks sit on this voice's source, and another source would have nothing to
        // play.
        for (AudioVoice* v : g_Audio.voices) {
            if (!v->stopping && v->soundId == soundId) return v;
        }
    }

    for (AudioVoice* v : g_Audio.voices) {
        // Even an inactive queue voice is in use while blocks are queued on it; handing it out
        // would lose them.
        if (IsQueueId(v->soundId)) {
            ALint queued = 0;
            alGetSourcei(AudioVoice_Source(v), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // A stream is not judged by its source's state. Its voice is passed on just to another
        // stream, and then once its stop has been asked for.
        if (v->streamed) {
            if (streamedRequest && v->stopRequested && !v->stopping) {
                Detach(v);
                return v;
            }
            continue;
        }
        // Sounds that played to their end are collected here, when a voice is needed. A paused
        // source keeps its voice.
        const ALint state = SourceState(v);
        if (state == AL_INITIAL || state == AL_STOPPED) {
            AudioVoice_Release(v);
            return v;
        }
    }

    if (static_cast<int>(g_Audio.voices.size()) < g_Audio.voiceLimit) {
        AudioVoice* v = new AudioVoice();
        // The place in the list doubles as the source index, so voices must not be removed or
        // reordered.
        v->sourceIndex = static_cast<int32_t>(g_Audio.voices.size());
        v->listenerMask = g_Audio.defaultListenerMask;
        g_Audio.voices.push_back(v);
        return v;
    }

    // Every voice is busy: steal the lowest priority strictly below the
    // request's, the earliest in the list on ties.
    AudioVoice* victim = nullptr;
    // For a request of priority 5 against 3, 1 and 1, the second voice is taken; a request of
    // priority 1 finds none and the play is refused.
    for (AudioVoice* v : g_Audio.voices) {
        // Stopping a stream does not free its source at once, so a plain sound cannot take its
        // place.
        if (!streamedRequest && v->streamed) continue;
        if (v->priority < priority && (!victim || v->priority < victim->priority)) victim = v;
    }
    if (victim) AudioVoice_Stop(victim, true);
    return victim;
}

bool AudioVoice_IsPlaying(const AudioVoice* voice) {
    if (!voice || !voice->active) return false;
    const AudioSound* sound = Audio_GetSound(voice->soundId);
    if (!sound) return false;
    if (IsStreamedSound(sound)) return true;
    const ALint state = SourceState(voice);
    return state == AL_PLAYING || state == AL_PAUSED;
}

// Immediate stops end the source and free the voice before returning, apart from streams, which
// are just told to stop. Other stops mute the source now and set stopping to 1; Audio_Tick counts
// it to 2 on its first pass and to 3 on the second, where it makes the immediate stop.
void AudioVoice_Stop(AudioVoice* voice, bool immediate) {
    if (!voice || Audio_Off) return;
    // An inactive queue voice goes on, since it can hold blocks that were queued but not played.
    if (!voice->active && !IsQueueId(voice->soundId)) return;
    const ALuint source = AudioVoice_Source(voice);
    if (immediate) {
        voice->stopRequested = true;
        // A stream ends on its thread; the next update releases the voice.
        if (voice->streamed) {
            g_OggAudio.StopSound(voice->sourceIndex);
            return;
        }
        alSourceStop(source);
        const ALenum code = alGetError();
        if (code != AL_NO_ERROR) DebugConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, code);
        // A queue's blocks all count as played now: they go back to the game.
        if (IsQueueId(voice->soundId)) AudioVoice_ReleaseQueuedBuffers(voice, voice->soundId, 1);
        voice->active = false;
        voice->stopping = 0;
        voice->stopRequested = false;
        Detach(voice);
        alSourcei(source, AL_BUFFER, 0);
        return;
    }
    if (voice->stopping) return;
    voice->stopping = 1;
    voice->gain = 0.0f;
    voice->priority = AUDIO_STOPPING_PRIORITY;
    alSourcef(source, AL_GAIN, 0.0f);
}

// A voice in its delayed stop is muted, and a gain set now would make it heard again.
void AudioVoice_ApplyGain(AudioVoice* voice) {
    if (!voice->active || voice->stopping) return;
    alSourcef(AudioVoice_Source(voice), AL_GAIN, VoiceGain(voice));
}

// The script's model number is an index into the table: 3 gives AL_LINEAR_DISTANCE.
int Audio_FalloffDistanceModel() {
    static const ALint kModels[7] = {AL_NONE,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};
    if (g_Audio.falloffModel >= 0 && g_Audio.falloffModel <= 6) return kModels[g_Audio.falloffModel];
    DebugConsole->Output("Audio falloff is an unknown model\n");
    return -1;
}

// -------------------------------------------------------------------- plays

int Audio_PlaySoundNoEmitter(int soundId, int loop, double priority) {
    if (!Audio_IsOn()) return -1;
    AudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", SoundName(soundId), sound->group);
        return -1;
    }
    AudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (!voice) return -1;
    const ALuint source = AudioVoice_Source(voice);
    // Audio_AllocVoice gives a queue the voice it already has, so a queue that is playing is
    // refused here before SetupVoice changes its id.
    if (sound->isPlayQueue && SourceState(voice) == AL_PLAYING) return -1;
    Audio_CheckErrorMessage("Error before playing sample %d\n");
    SetupVoice(voice, soundId, loop, static_cast<float>(priority));
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->volume);
    alSourcef(source, AL_PITCH, sound->pitch);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    // A failed start answers the voice id too (inactive voice).
    StartVoice(sound, voice);
    Audio_CheckErrorMessage("Error playing simple sound %d\n");
    return voice->voiceId;
}

int Audio_PlaySoundAt(int soundId, int loop, float x, float y, float z, float reference, float maximum, float factor,
                      double priority) {
    if (!Audio_IsOn()) return -1;
    AudioSound* sound = PlayableSound(soundId);
    if (!sound) return 0;
    AudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (!voice) return -1;
    const ALuint source = AudioVoice_Source(voice);
    SetupVoice(voice, soundId, loop, static_cast<float>(priority));
    Audio_CheckErrorMessage("Error prior to playing sample\n");
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_GAIN, sound->volume);
    alSourcef(source, AL_PITCH, sound->pitch);
    Audio_CheckErrorMessage("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    SetSourceDistanceModel(source);
    Audio_CheckErrorMessage("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    Audio_CheckErrorMessage("Error updating sample position\n");
    // A start that fails (also later, on a stream's thread) still answers the
    // voice id; the voice stays inactive and audio_is_playing tells.
    StartVoice(sound, voice);
    return voice->voiceId;
}

int Audio_PlaySound(int emitterIndex, int soundId, int loop, double priority) {
    if (!Audio_IsOn()) return -1;
    Audio_CheckErrorMessage("Error prior to playing sample 2 %d\n");
    if (emitterIndex < 0 || emitterIndex >= static_cast<int>(g_Audio.emitters.size())) return -1;
    AudioEmitter* emitter = g_Audio.emitters[static_cast<size_t>(emitterIndex)];
    if (!emitter || !emitter->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
        return -1;
    }
    AudioSound* sound = PlayableSound(soundId);
    if (!sound) return 0;
    AudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (!voice) return -1;
    const ALuint source = AudioVoice_Source(voice);
    SetupVoice(voice, soundId, loop, static_cast<float>(priority));
    AudioEmitter_AddVoice(emitter, voice);
    Audio_CheckErrorMessage("Error prior to playing sample %d\n");
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_MAX_DISTANCE, emitter->maximumDistance);
    SetSourceDistanceModel(source);
    // The product VoiceGain gives for a voice gain of 1, so the first tick does not make the level
    // jump.
    alSourcef(source, AL_GAIN, sound->volume * emitter->gain);
    alSourcef(source, AL_PITCH, sound->pitch * emitter->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->referenceDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
    alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
    alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
    // A failed start answers the voice id too (inactive voice).
    StartVoice(sound, voice);
    Audio_CheckErrorMessage("Error playing sample %d\n");
    return voice->voiceId;
}

// ---------------------------------------------------- stop, pause and resume

void Audio_StopSound(int id) {
    if (!Audio_IsOn()) return;
    // Sounds and plays share one id space: from AUDIO_FIRST_VOICE_ID up the id means a single
    // play, below it a sound with its voices.
    if (id >= AUDIO_FIRST_VOICE_ID) {
        AudioVoice_Stop(Audio_FindVoice(id), false);
    } else {
        StopVoicesOfSound(id);
    }
}

void Audio_StopAll(bool immediate) {
    if (!Audio_IsOn()) return;
    for (AudioVoice* v : g_Audio.voices) AudioVoice_Stop(v, immediate);
}

namespace {

void PauseVoice(AudioVoice* voice) {
    if (!voice || !voice->active) return;
    if (voice->streamed) {
        g_OggAudio.PauseSound(voice->sourceIndex);
        return;
    }
    if (SourceState(voice) != AL_PLAYING) return;
    alSourcePause(AudioVoice_Source(voice));
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error pausing sound %d error code %d\n", voice->soundId, code);
}

void ResumeVoice(AudioVoice* voice) {
    if (!voice) return;
    if (voice->streamed) {
        g_OggAudio.ResumeSound(voice->sourceIndex);
        return;
    }
    // alSourcePlay restarts a source that is already playing, so just paused ones are played.
    if (SourceState(voice) != AL_PAUSED) return;
    alcSetContextListenerMask(voice->listenerMask);
    alSourcePlay(AudioVoice_Source(voice));
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error resuming sound %d error code %d\n", voice->soundId, code);
}

// Runs Act on one play or on the voices of a sound, depending on the id's range. Act must accept
// null, which is what Audio_FindVoice gives for an id it does not find.
template <void (*Act)(AudioVoice*)>
void ForId(int id) {
    if (!Audio_IsOn()) return;
    if (id >= AUDIO_FIRST_VOICE_ID) {
        Act(Audio_FindVoice(id));
        return;
    }
    for (AudioVoice* v : g_Audio.voices) {
        if (v->soundId == id) Act(v);
    }
}

template <void (*Act)(AudioVoice*)>
void ForAll() {
    if (!Audio_IsOn()) return;
    for (AudioVoice* v : g_Audio.voices) {
        if (v->active) Act(v);
    }
}

}  // namespace

void Audio_PauseSound(int id) { ForId<PauseVoice>(id); }
void Audio_ResumeSound(int id) { ForId<ResumeVoice>(id); }
void Audio_PauseAll() { ForAll<PauseVoice>(); }
void Audio_ResumeAll() { ForAll<ResumeVoice>(); }

// ---------------------------------------------------------- gains and fades

void Audio_SoundGain(int id, float gain, int milliseconds) {
    if (!Audio_IsOn()) return;
    gain = std::max(gain, 0.0f);
    // The clock of the last tick, in microseconds, which is why milliseconds are multiplied by
    // 1000: a fade of 500 ends at now + 500000. The product is taken in 64 bits so that long fades
    // do not overflow.
    const int64_t now = g_Audio.now;
    // A fade that would end at or before the clock's origin still ends at the
    // next tick.
    const int64_t end = std::max<int64_t>(now + static_cast<int64_t>(milliseconds) * 1000, 1);
    if (id >= AUDIO_FIRST_VOICE_ID) {
        AudioVoice* voice = Audio_FindVoice(id);
        if (!voice) return;
        if (milliseconds != 0) {
            voice->fadeTargetGain = gain;
            // Starting from the present gain lets a new fade take over from a running one without
            // a jump.
            voice->fadeStartGain = voice->gain;
            voice->fadeStartTime = now;
            voice->fadeEndTime = end;
        } else if (gain != voice->gain || voice->fadeEndTime > 0) {
            voice->gain = gain;
            // A direct change also ends a running fade, which would otherwise overwrite the gain
            // on the next tick.
            voice->fadeEndTime = 0;
            AudioVoice_ApplyGain(voice);
        }
        return;
    }
    AudioSound* sound = Audio_GetSound(id);
    if (!sound) return;
    // A sound's volume is a factor in VoiceGain, so this fade reaches the voices that play it and
    // later plays too.
    if (milliseconds != 0) {
        sound->fadeTargetVolume = gain;
        sound->fadeStartVolume = sound->volume;
        sound->fadeStartTime = now;
        sound->fadeEndTime = end;
    } else if (gain != sound->volume || sound->fadeEndTime > 0) {
        sound->volume = gain;
        sound->fadeEndTime = 0;
        for (AudioVoice* v : g_Audio.voices) {
            if (v->soundId == id) AudioVoice_ApplyGain(v);
        }
    }
}

// --------------------------------------------------------------------- tick

namespace {

void FadeSounds(std::vector<AudioSound*>& list, int64_t now) {
    for (AudioSound* s : list) {
        // An end time of 0 means no fade, which is why Audio_SoundGain keeps its end times at 1 or
        // more.
        if (s && s->fadeEndTime > 0) {
            s->volume = RunFade(s->fadeStartVolume, s->fadeTargetVolume, s->fadeStartTime, &s->fadeEndTime, now);
        }
    }
}

}  // namespace

// Runs one step of the engine. The order matters: the clock is set first because fades read it,
// sound fades run before the voice loop because VoiceGain reads the volumes, and the emitters come
// after the delayed stops, so voices freed there are no longer on their lists.
void Audio_Tick() {
    if (!Audio_IsOn() || g_Audio.suspended) return;
    ProfilerScope zone(PROFILE_SOUND_TICK);
    if (ZVOpenAL_LastMixTime() == 0) ZVOpenAL_SetLastMixTime(Timing_Time());
    const int64_t now = Timing_Time();
    g_Audio.now = now;
    // Sources started in this tick take its time as their play time.
    ZVOpenAL_SetTickTime(now);
    AudioGroup_Poll();
    AudioListener_Apply();
    Audio_CheckError("Audio_Tick Start");
    g_OggAudio.Update(g_Audio.voices);

    FadeSounds(g_Audio.sounds, now);
    FadeSounds(g_Audio.bufferSounds, now);
    FadeSounds(g_Audio.queues, now);

    for (AudioVoice* v : g_Audio.voices) {
        if (!v->active) continue;
        if (v->stopping) {
            // A voice seen here at 3 had its stop sent one tick earlier. Other voices clear the
            // count in that stop, so this is a stream that has not been released yet.
            if (v->stopping >= 3) {
                v->stopping = 0;
            } else if (++v->stopping == 3) {
                AudioVoice_Stop(v, true);
            }
            continue;
        }
        if (v->fadeEndTime > 0) v->gain = RunFade(v->fadeStartGain, v->fadeTargetGain, v->fadeStartTime, &v->fadeEndTime, now);
        // The gain is sent again on each tick, which is how changes to an emitter's gain reach the
        // source.
        if (v->sourceIndex >= 0) alSourcef(AudioVoice_Source(v), AL_GAIN, VoiceGain(v));
    }

    AudioEmitter_Tick();
    AudioRecorder_Tick();
    AudioQueue_Tick();
    Audio_CheckError("Audio_Tick End");
}

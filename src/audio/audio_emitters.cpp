// Positional sound: emitters that voices follow, the one listener, listener
// masks and the falloff model. The engine keeps the values; the mixer does
// the spatial arithmetic.
#include <algorithm>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "data/data.h"
#include "foundation/console.h"

namespace {

// Slots are reused, so the previous owner's values must go before the emitter is handed out.
// Clearing the list drops the links; the voices themselves belong to g_Audio.voices.
void ResetEmitter(AudioEmitter* e) {
    e->x = e->y = e->z = 0;
    e->vx = e->vy = e->vz = 0;
    e->referenceDistance = 100.0f;
    e->maximumDistance = 100000.0f;
    e->falloffFactor = 1.0f;
    e->gain = 1.0f;
    e->pitch = 1.0f;
    e->listenerMask = g_Audio.defaultListenerMask;
    e->voices.clear();
}

// The voice still plays a sound, has a source and is not being stopped.
bool LiveVoice(const AudioVoice* v) { return v && v->active && !v->stopping && v->sourceIndex >= 0; }

}  // namespace

// A freed emitter is still answered, because its record stays in the list; a caller that needs a
// live one tests active itself.
AudioEmitter* Audio_GetEmitter(int index) {
    if (index < 0 || index >= static_cast<int>(g_Audio.emitters.size())) return nullptr;
    return g_Audio.emitters[static_cast<size_t>(index)];
}

// Takes the first slot that is empty or holds a freed emitter, and grows the list by 8 when there
// is none: 8 live emitters make it 16 long, and the new index is 8. The 7 null slots left over get
// their records in later calls.
int Audio_CreateEmitter() {
    if (!Audio_IsOn()) return -1;
    for (size_t i = 0; i < g_Audio.emitters.size(); ++i) {
        AudioEmitter*& slot = g_Audio.emitters[i];
        if (!slot) slot = new AudioEmitter();
        if (!slot->active) {
            ResetEmitter(slot);
            slot->active = true;
            return static_cast<int>(i);
        }
    }
    const size_t index = g_Audio.emitters.size();
    g_Audio.emitters.resize(index + 8, nullptr);
    AudioEmitter* e = new AudioEmitter();
    ResetEmitter(e);
    e->active = true;
    g_Audio.emitters[index] = e;
    return static_cast<int>(index);
}

void Audio_FreeEmitter(int index) {
    AudioEmitter* e = Audio_GetEmitter(index);
    if (!e) return;
    if (Audio_IsOn()) {
        for (AudioVoice* v : e->voices) {
            // A delayed stop leaves the voice linked and this list unchanged; Audio_Tick finishes
            // it.
            if (LiveVoice(v)) AudioVoice_Stop(v, false);
        }
    }
    // The record is kept, since voices in their delayed stop still point to it.
    e->active = false;
}

bool Audio_EmitterExists(int index) {
    if (Audio_Off) return false;
    const AudioEmitter* e = Audio_GetEmitter(index);
    return e && e->active;
}

// Counts slots that hold a record, freed emitters included.
int AudioEmitter_CountUsed() {
    return static_cast<int>(std::count_if(g_Audio.emitters.begin(), g_Audio.emitters.end(),
                                          [](const AudioEmitter* e) { return e != nullptr; }));
}

// The position is stored here and sent to the sources by the next AudioEmitter_Tick.
void Audio_EmitterPosition(int index, float x, float y, float z) {
    if (AudioEmitter* e = Audio_GetEmitter(index)) {
        e->x = x;
        e->y = y;
        e->z = z;
    }
}

void Audio_EmitterVelocity(int index, float x, float y, float z) {
    if (AudioEmitter* e = Audio_GetEmitter(index)) {
        e->vx = x;
        e->vy = y;
        e->vz = z;
    }
}

// A negative gain is ignored. Nothing is sent to the mixer here, because Audio_Tick works the
// emitter's gain into its voices' gains on each pass.
void Audio_EmitterGain(int index, float gain) {
    AudioEmitter* e = Audio_GetEmitter(index);
    if (e && gain >= 0) e->gain = gain;
}

// Unlike gain, pitch is not resent by the tick, so live voices get it here, multiplied by the
// sound's own: 2.0 on an emitter at 0.5 plays at 1.0.
void Audio_EmitterPitch(int index, float pitch) {
    AudioEmitter* e = Audio_GetEmitter(index);
    if (!e || pitch < 0) return;
    e->pitch = pitch;
    for (AudioVoice* v : e->voices) {
        if (!LiveVoice(v)) continue;
        if (const AudioSound* sound = Audio_GetSound(v->soundId)) {
            alSourcef(AudioVoice_Source(v), AL_PITCH, sound->pitch * pitch);
        }
    }
}

void Audio_EmitterFalloff(int index, float reference, float maximum, float factor) {
    AudioEmitter* e = Audio_GetEmitter(index);
    if (!e) return;
    e->referenceDistance = reference;
    e->maximumDistance = maximum;
    e->falloffFactor = factor;
    // Playing voices need the new values pushed to them, as the tick refreshes position and
    // velocity but not falloff.
    for (AudioVoice* v : e->voices) {
        if (!AudioVoice_IsPlaying(v)) continue;
        const ALuint source = AudioVoice_Source(v);
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        Audio_CheckErrorMessage("Error updating emitter\n");
    }
}

// Voices already on the emitter keep the mask they copied in AudioEmitter_AddVoice.
void Audio_EmitterSetListenerMask(int index, int mask) {
    if (AudioEmitter* e = Audio_GetEmitter(index)) e->listenerMask = mask;
}

// Must follow SetupVoice, which would otherwise put the default mask back over the emitter's.
// Slots that are empty or hold an inactive voice are filled first, so the list does not grow with
// each play.
void AudioEmitter_AddVoice(AudioEmitter* emitter, AudioVoice* voice) {
    voice->emitter = emitter;
    voice->listenerMask = emitter->listenerMask;
    for (AudioVoice*& slot : emitter->voices) {
        if (!slot || !slot->active) {
            slot = voice;
            return;
        }
    }
    emitter->voices.push_back(voice);
}

// The slot is set to null and not erased, so a loop that is walking the same list stays valid;
// those loops accept null.
void AudioEmitter_RemoveVoice(AudioEmitter* emitter, AudioVoice* voice) {
    for (AudioVoice*& slot : emitter->voices) {
        if (slot == voice) {
            slot = nullptr;
            break;
        }
    }
    voice->emitter = nullptr;
}

void AudioEmitter_Tick() {
    for (AudioEmitter* e : g_Audio.emitters) {
        if (!e || !e->active) continue;
        for (AudioVoice*& slot : e->voices) {
            AudioVoice* v = slot;
            if (!v) continue;
            // Paused voices and active streams count as playing here, so they go on following the
            // emitter.
            if (AudioVoice_IsPlaying(v)) {
                const ALuint source = AudioVoice_Source(v);
                alSource3f(source, AL_POSITION, e->x, e->y, e->z);
                alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
                Audio_CheckErrorMessage("Error updating emitter\n");
            } else {
                // The sound has ended: the voice is unlinked on both sides and made inactive, the
                // state Audio_AllocVoice looks for.
                v->active = false;
                v->stopping = 0;
                v->stopRequested = false;
                v->emitter = nullptr;
                slot = nullptr;
            }
        }
    }
}

// Runs before the voices are deleted, so that no emitter keeps a pointer to one.
void AudioEmitter_ClearVoices() {
    for (AudioEmitter* e : g_Audio.emitters) {
        if (e) e->voices.clear();
    }
    for (AudioVoice* v : g_Audio.voices) v->emitter = nullptr;
}

// ----------------------------------------------------------------- listener

void AudioListener_Make() {
    if (!g_Audio.listener) g_Audio.listener = new AudioListener();
}

// The position, velocity and orientation setters below change the record; Audio_Tick sends it to
// the mixer through this function.
void AudioListener_Apply() {
    const AudioListener* l = g_Audio.listener;
    if (!l || !alcGetCurrentContext()) return;
    alListener3f(AL_POSITION, l->x, l->y, l->z);
    Audio_CheckErrorMessage("Error setting listener position %d\n");
    alListener3f(AL_VELOCITY, l->vx, l->vy, l->vz);
    Audio_CheckErrorMessage("Error setting listener velocity %d\n");
    alListenerfv(AL_ORIENTATION, l->orientation);
    Audio_CheckErrorMessage("Error setting listener orientation %d\n");
}

void Audio_ListenerPosition(int listener, float x, float y, float z) {
    AudioListener* l = g_Audio.listener;
    if (listener != 0 || !l) return;
    l->x = x;
    l->y = y;
    l->z = z;
}

void Audio_ListenerVelocity(int listener, float x, float y, float z) {
    AudioListener* l = g_Audio.listener;
    if (listener != 0 || !l) return;
    l->vx = x;
    l->vy = y;
    l->vz = z;
}

void Audio_ListenerOrientation(int listener, const float values[6]) {
    AudioListener* l = g_Audio.listener;
    if (listener != 0 || !l) return;
    // The first three values are the look direction and the last three the up direction.
    std::copy(values, values + 6, l->orientation);
}

int Audio_ListenerData(int listener) {
    const AudioListener* l = g_Audio.listener;
    if (listener != 0 || !l) return -1;
    const char* null = nullptr;
    return CreateDsMap(12, "x", static_cast<double>(l->x), null, "y", static_cast<double>(l->y), null, "z",
                       static_cast<double>(l->z), null, "vx", static_cast<double>(l->vx), null, "vy",
                       static_cast<double>(l->vy), null, "vz", static_cast<double>(l->vz), null, "lookat_x",
                       static_cast<double>(l->orientation[0]), null, "lookat_y",
                       static_cast<double>(l->orientation[1]), null, "lookat_z",
                       static_cast<double>(l->orientation[2]), null, "up_x", static_cast<double>(l->orientation[3]),
                       null, "up_y", static_cast<double>(l->orientation[4]), null, "up_z",
                       static_cast<double>(l->orientation[5]), null);
}

int Audio_ListenerInfo(int listener) {
    if (listener != 0) return -1;
    return CreateDsMap(3, "name", 0.0, "default", "mask", 1.0, static_cast<const char*>(nullptr), "index", 0.0,
                       static_cast<const char*>(nullptr));
}

void Audio_SetMasterGain(int listener, float gain) {
    if (listener != 0 || !Audio_IsOn() || !g_Audio.listener) return;
    g_Audio.listener->gain = std::max(0.0f, gain);
    // Sent at once, since AudioListener_Apply does not carry the gain.
    alListenerf(AL_GAIN, g_Audio.listener->gain);
}

float Audio_GetMasterGain(int listener) {
    if (listener != 0 || !g_Audio.listener) return 0.0f;
    return g_Audio.listener->gain;
}

void Audio_SetFalloffModel(int model) {
    if (Audio_Off) return;
    g_Audio.falloffModel = model;
    if (model < 0 || model > 6) {
        DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    // This sets the context's model; positioned plays also copy it to their own source through
    // SetSourceDistanceModel.
    alDistanceModel(Audio_FalloffDistanceModel());
}

// A voice that has ended or is being stopped is not found and answers mask 1.
int Audio_GetVoiceListenerMask(int voiceId) {
    const AudioVoice* v = Audio_FindVoice(voiceId);
    return v ? v->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int voiceId, int mask) {
    AudioVoice* v = Audio_FindVoice(voiceId);
    if (!v) return;
    v->listenerMask = mask;
    alSetSourceListenerMask(AudioVoice_Source(v), mask);
}

// Questions about sounds and voices, pitch, and the two time measures of a
// sound: its length and where it plays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "audio/audio_mixer_calls.h"
#include "foundation/console.h"

namespace {

bool IsVoiceId(int id) { return id >= AUDIO_FIRST_VOICE_ID; }
// The range is half open: 200000 to 299999 are queues, while a stream id such as 300000 is handled
// like an ordinary sound id.
bool IsQueueId(int id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

ALint SourceState(const AudioVoice* v) {
    // The preset value stays when the query fails, so a failed query reads as not paused.
    ALint state = AL_INITIAL;
    alGetSourcei(AudioVoice_Source(v), AL_SOURCE_STATE, &state);
    return state;
}

// The sound a voice id plays, or the sound of a sound id.
AudioSound* SoundOf(int id) {
    if (IsVoiceId(id)) {
        const AudioVoice* v = Audio_FindVoice(id);
        // A voice stores only the id of its sound, so a second lookup is needed; a voice id that
        // finds no voice gives null.
        return v ? Audio_GetSound(v->soundId) : nullptr;
    }
    return Audio_GetSound(id);
}

}  // namespace

// ----------------------------------------------------------------- lookups

AudioVoice* AudioVoice_FindBySound(int soundId) {
    // Answers the first match in list order, so a sound playing on several voices is represented
    // by one of them. Entries are used unchecked: the voice list must hold no nulls.
    for (AudioVoice* v : g_Audio.voices) {
        if (v->soundId == soundId && !v->stopping && AudioVoice_IsPlaying(v)) return v;
    }
    return nullptr;
}

bool AudioVoice_IsPaused(const AudioVoice* voice) { return voice && SourceState(voice) == AL_PAUSED; }

float Audio_GetSoundVolume(int id) {
    const AudioSound* sound = Audio_GetSound(id);
    // Audio_GetGain answers 0 for an id without a sound, so the two are not interchangeable.
    return sound ? sound->volume.load() : 1.0f;
}

bool Audio_IsSoundStreamed(int id) {
    const AudioSound* sound = Audio_GetSound(id);
    return sound && sound->streamed;
}

bool Audio_IsSoundCompressed(int id) {
    const AudioSound* sound = Audio_GetSound(id);
    return sound && sound->compressed;
}

const char* Audio_GetMixerDeviceName() {
    ALCcontext* context = alcGetCurrentContext();
    return context ? alcGetString(alcGetContextsDevice(context), ALC_DEVICE_SPECIFIER) : nullptr;
}

// ----------------------------------------------------------------- queries

bool Audio_IsPlaying(int id) {
    if (!Audio_IsOn()) return false;
    if (IsVoiceId(id)) return AudioVoice_IsPlaying(Audio_FindVoice(id));
    // The lookup passes over stopping voices, so a sound whose last voice is in a delayed stop
    // already counts as not playing.
    return AudioVoice_FindBySound(id) != nullptr;
}

bool Audio_IsPaused(int id) {
    if (!Audio_IsOn()) return false;
    if (IsVoiceId(id)) return AudioVoice_IsPaused(Audio_FindVoice(id));
    // Scans the list itself because AudioVoice_FindBySound ends at its first match; here one
    // paused voice is enough, even while others of the same sound play on.
    for (const AudioVoice* v : g_Audio.voices) {
        if (v->active && v->soundId == id && AudioVoice_IsPaused(v)) return true;
    }
    return false;
}

// Also under "-noaudio" the id ranges answer (there are no voices then).
bool Audio_Exists(int id) {
    if (IsVoiceId(id)) return AudioVoice_IsPlaying(Audio_FindVoice(id));
    // Play queue and stream ids always count as existing (intended: they are
    // made on demand).
    if (id >= AUDIO_QUEUE_BASE) return true;
    return id >= 0 && id < static_cast<int>(g_Audio.sounds.size()) && g_Audio.sounds[static_cast<size_t>(id)];
}

int Audio_GetType(int id) {
    if (Audio_Off) return -1;
    const AudioSound* sound = Audio_GetSound(id);
    return sound ? (sound->streamed ? 1 : 0) : -1;
}

const char* Audio_GetName(int id) {
    if (IsVoiceId(id)) {
        const AudioVoice* v = Audio_FindVoice(id);
        if (!v) return "<undefined>";
        // From here a voice id is treated as the id of its sound, so both kinds share the name
        // lookup below.
        id = v->soundId;
    }
    const char* name = Audio_GetSoundName(id);
    return name ? name : "<undefined>";
}

// Counts slots, empty ones included, so Audio_GetSoundName can still answer null for an index
// below this count.
int Audio_GetSoundCount() { return static_cast<int>(g_Audio.sounds.size()); }

const char* Audio_GetSoundName(int index) {
    if (index < 0 || index >= static_cast<int>(g_Audio.soundNames.size())) return nullptr;
    const std::string* n = g_Audio.soundNames[static_cast<size_t>(index)];
    return n ? n->c_str() : nullptr;
}

float Audio_GetGain(int id) {
    if (!Audio_IsOn()) return 0.0f;
    if (IsVoiceId(id)) {
        const AudioVoice* v = Audio_FindVoice(id);
        // The voice's own gain alone; the sound's volume and the emitter's gain are not multiplied
        // in.
        return v ? v->gain : 0.0f;
    }
    const AudioSound* sound = Audio_GetSound(id);
    return sound ? sound->volume.load() : 0.0f;
}

// ------------------------------------------------------------------- pitch

void Audio_SetPitch(int id, float pitch) {
    if (!Audio_IsOn()) return;
    // Keeps the pitch above zero, which the mixer requires: a request of 0 or -1 becomes 0.0039
    // and 1000 becomes 256. The limited value is also the one Audio_GetPitch later reports.
    pitch = std::min(std::max(pitch, 0.0039f), 256.0f);
    if (IsVoiceId(id)) {
        AudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        v->pitch = pitch;
        alSourcef(AudioVoice_Source(v), AL_PITCH, pitch);
        return;
    }
    AudioSound* sound = Audio_GetSound(id);
    if (!sound) return;
    // Kept on the sound and pushed to its active voices below. Their own pitch fields stay as they
    // were, so Audio_GetPitch on such a voice does not show this change.
    sound->pitch = pitch;
    for (AudioVoice* v : g_Audio.voices) {
        if (v->soundId != id || !v->active || v->stopping) continue;
        // The emitter scales the sound's pitch: 1.5 on an emitter with pitch 2 sets the source to
        // 3.
        alSourcef(AudioVoice_Source(v), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
    }
}

float Audio_GetPitch(int id) {
    if (!Audio_IsOn()) return 1.0f;
    if (IsVoiceId(id)) {
        const AudioVoice* v = Audio_FindVoice(id);
        return v ? v->pitch : 1.0f;
    }
    const AudioSound* sound = Audio_GetSound(id);
    return sound ? sound->pitch : 1.0f;
}

// --------------------------------------------------------- length, position

float Audio_GetLength(int id) {
    if (!Audio_IsOn()) return -1.0f;
    AudioSound* sound = SoundOf(id);
    if (!sound) return -1.0f;
    // A positive length is a cached measurement. Failures are not cached, so a later call measures
    // again.
    if (sound->length > 0) return sound->length;
    // Compressed and streamed sounds are measured by their decoder.
    if (sound->streamed || sound->compressed) {
        g_OggAudio.GetSoundInfo(sound);
        return sound->length > 0 ? sound->length : -1.0f;
    }
    const int32_t buffer = sound->mixerBuffer.load();
    // No mixer buffer yet, for instance before the sound's group is loaded.
    if (buffer <= 0) return -1.0f;
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    const ALuint name = static_cast<ALuint>(buffer);
    alGetBufferi(name, AL_SIZE, &size);
    alGetBufferi(name, AL_BITS, &bits);
    alGetBufferi(name, AL_CHANNELS, &channels);
    alGetBufferi(name, AL_FREQUENCY, &frequency);
    // One check covers the four queries, since the mixer keeps its first error until it is read.
    // An error left over from earlier calls also ends up here as -1.
    if (alGetError() != AL_NO_ERROR) return -1.0f;
    // Guards the divisions below; fewer than 8 bits would make bits / 8 zero.
    if (channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
    // For example, 176400 bytes of 16-bit stereo are 176400 / 2 / 2 = 44100 frames, which at 44100
    // Hz last 1 second.
    const int frames = size / channels / (bits / 8);
    sound->length = static_cast<float>(frames) / static_cast<float>(frequency);
    return sound->length > 0 ? sound->length : -1.0f;
}

void Audio_SetTrackPos(int id, float seconds) {
    if (!Audio_IsOn()) return;
    seconds = std::max(seconds, 0.0f);
    if (IsQueueId(id)) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (!IsVoiceId(id)) {
        AudioSound* sound = Audio_GetSound(id);
        // Sets only the sound's stored start position and moves no voice that is already playing.
        // A time at or past the end is ignored, not limited. An unknown length is -1, which no
        // time from 0 up is below, so that request is dropped too.
        if (sound && seconds < Audio_GetLength(id)) sound->startPosition = seconds;
        return;
    }
    AudioVoice* v = Audio_FindVoice(id);
    if (!v) return;
    if (v->streamed) {
        // The source of a streamed voice holds just the blocks queued so far, so the seek goes to
        // the decoder's channel instead.
        g_OggAudio.SetSoundPosition(v->sourceIndex, seconds);
        return;
    }
    if (AudioVoice_IsPlaying(v)) {
        alSourcef(AudioVoice_Source(v), AL_SEC_OFFSET, seconds);
        Audio_CheckError("Set track position failed");
    }
}

namespace {

// A streamed voice's position: the buffers its channel has played, the offset
// into the one playing, and the position its last seek asked for.
float StreamPosition(const AudioVoice* voice, AudioSound* sound) {
    if (voice->stopRequested) return 0.0f;
    // The rate may not have been read yet. If it is still unknown afterwards, the test below
    // answers 0 before anything is divided by it.
    if (sound->sampleRate <= 0) g_OggAudio.GetSoundInfo(sound);
    const ALuint source = AudioVoice_Source(voice);
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    Audio_CheckError("Audio_GetTrackPos");
    const SOggChannel* channel = g_OggAudio.FindChannel(voice->sourceIndex, -1);
    if (!channel || sound->sampleRate <= 0) return 0.0f;
    ALint played = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &played);
    const int channels = sound->channels > 0 ? sound->channels : 1;
    // A block is 16384 bytes of 16-bit samples, so 4096 frames in stereo. With 10 blocks played,
    // an offset of 1000 and 44100 Hz, that is 41960 frames or about 0.95 s; after a seek to 30 s
    // the position is about 30.95.
    const double frames =
        static_cast<double>(channel->processed.load() + played) * (16384 / (channels * 2)) + static_cast<double>(offset);
    float position = static_cast<float>(frames / sound->sampleRate) + channel->requestedSeconds.load();
    // With a length of 10 s, a computed 23 s becomes 3 for a looping voice and 10 for any other.
    // While the length is unknown the position passes unchanged.
    if (sound->length > 0 && position > sound->length) {
        position = voice->loop ? std::fmod(position, sound->length) : sound->length;
    }
    return position;
}

}  // namespace

float Audio_GetTrackPos(int id) {
    if (!Audio_IsOn()) return 0.0f;
    const AudioVoice* voice = nullptr;
    if (IsQueueId(id)) {
        // A queue has no position of its own, so the voice playing it is asked; without one the
        // answer is 0.
        voice = AudioVoice_FindBySound(id);
    } else if (IsVoiceId(id)) {
        voice = Audio_FindVoice(id);
    } else {
        const AudioSound* sound = Audio_GetSound(id);
        // For a plain sound id this is the start position Audio_SetTrackPos stored, not the
        // progress of any voice playing it.
        return sound ? sound->startPosition : 0.0f;
    }
    if (!voice) return 0.0f;
    AudioSound* sound = Audio_GetSound(voice->soundId);
    if (!sound) return 0.0f;
    if (sound->streamed || sound->compressed) return StreamPosition(voice, sound);
    ALfloat offset = 0.0f;
    alGetSourcef(AudioVoice_Source(voice), AL_SEC_OFFSET, &offset);
    return offset;
}

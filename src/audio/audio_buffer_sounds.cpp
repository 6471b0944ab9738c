// Buffer sounds, made at run time from samples in a game buffer (copied into
// a mixer buffer at once), and play queues: blocks of samples appended as
// buffer sounds to one voice, each handed back through asynchronous event 74
// once the mixer has played it.
#include <cstring>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/runtime_error.h"

namespace {

constexpr int32_t ASYNC_EVENT_AUDIO_PLAYBACK = 74;

// Out-of-range rates are moved to the nearer limit rather than refused: 500 becomes 1000 and 96000
// becomes 48000.
int32_t ClampRate(int32_t rate) { return rate < 1000 ? 1000 : (rate > 48000 ? 48000 : rate); }

// The channels value is a selector and not a count: 1 picks stereo, while 0 and 2 pick mono. A
// format other than BUFFER_U8 is taken as 16-bit, so the caller must have refused unsupported
// formats first.
ALenum MixerFormat(int32_t format, int32_t channels) {
    const bool stereo = channels == 1;
    if (format == BUFFER_U8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The first empty slot, or a new one; the list grows by `step` slots.
size_t FreeSlot(std::vector<AudioSound*>& list, size_t step) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]) return i;
    }
    // The new slots hold null and the answer is the first of them: 16 full slots with a step of 16
    // become 32, and the result is 16. The slot counts as free until the caller stores its record
    // there.
    const size_t first = list.size();
    list.resize(first + step, nullptr);
    return first;
}

AudioSound* QueueAt(int id) {
    const int slot = id - AUDIO_QUEUE_BASE;
    if (slot < 0 || slot >= static_cast<int>(g_Audio.queues.size())) return nullptr;
    return g_Audio.queues[static_cast<size_t>(slot)];
}

// The queue_shutdown value is 0 for a block that AudioQueue_Tick collects during normal play and 1
// for one handed back because the voice is stopped or released or the queue is freed. The
// buffer_id is -1 when no buffer sound matched the block.
void PostQueueEvent(int queueId, int gameBuffer, int shutdown) {
    const int map = CreateDsMap(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                static_cast<double>(gameBuffer), nullptr, "queue_shutdown",
                                static_cast<double>(shutdown), nullptr);
    PostAsyncEvent(map, ASYNC_EVENT_AUDIO_PLAYBACK);
}

// Unqueues one processed block of the source and frees its buffer sound;
// the block's game buffer, or -1 when no buffer sound held it.
int ReleaseOneBlock(ALuint source) {
    ALuint buffer = 0;
    // The block leaves the source before its sound is freed, because OpenAL refuses to delete a
    // buffer that is still queued on a source.
    alSourceUnqueueBuffers(source, 1, &buffer);
    for (size_t i = 0; i < g_Audio.bufferSounds.size(); ++i) {
        AudioSound* s = g_Audio.bufferSounds[i];
        if (s && s->mixerBuffer.load() == static_cast<int32_t>(buffer)) {
            const int gameBuffer = s->gameBuffer;
            Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + static_cast<int>(i));
            return gameBuffer;
        }
    }
    return -1;
}

}  // namespace

// ------------------------------------------------------------ buffer sounds

int Audio_CreateBufferSound(int bufferIndex, int format, int rate, int offset, int length, int channels) {
    // The checks down to the byte count run before a slot or a mixer buffer is taken, so a refusal
    // has nothing to undo.
    if (format != BUFFER_U8 && format != BUFFER_S16) {
        Error_ReportRuntime("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* buffer = GetIBuffer(bufferIndex);
    if (!buffer) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    if (buffer->usedSize <= 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    if (channels > 2) {
        Error_ReportRuntime("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // In 64 bits: a huge offset and length must not wrap into range.
    if (length < 0 || static_cast<int64_t>(offset) + length > buffer->usedSize) {
        DebugConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d\n", offset,
            length);
        return -1;
    }
    // A length of 0 asks for the rest of the buffer: 1000 used bytes and offset 200 give 800. An
    // offset of exactly 1000 passes the range check with length 0 and gives 0 here, which the next
    // test refuses.
    const int32_t count = length == 0 ? buffer->usedSize - offset : length;
    if (count <= 0) {
        DebugConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d\n", offset,
            length);
        return -1;
    }
    const int32_t clamped = ClampRate(rate);
    const size_t slot = FreeSlot(g_Audio.bufferSounds, 16);
    AudioSound* sound = new AudioSound();
    // The slot is filled before the mixer has accepted the samples, so both failure paths below
    // must delete the record and put null back.
    g_Audio.bufferSounds[slot] = sound;

    ALuint name = 0;
    alGenBuffers(1, &name);
    if (Audio_CheckError("Audio_CreateBufferSound(1)") != AL_NO_ERROR || name == 0) {
        sound->mixerBuffer.store(0);
        delete sound;
        g_Audio.bufferSounds[slot] = nullptr;
        return -1;
    }
    // The samples are copied: the game may change or reuse its buffer at once.
    void* copy = MemoryManager::Alloc(static_cast<uint64_t>(count), __FILE__, __LINE__, false);
    memcpy(copy, buffer->data + offset, static_cast<size_t>(count));
    alBufferData(name, MixerFormat(format, channels), copy, count, clamped);
    if (Audio_CheckError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        alDeleteBuffers(1, &name);
        MemoryManager::Free(copy);
        // The name was deleted just above, so it is kept out of the record to stop the destructor
        // from deleting it again.
        sound->mixerBuffer.store(0);
        delete sound;
        g_Audio.bufferSounds[slot] = nullptr;
        DebugConsole->Output(
            "audio_create_buffer_sound: can't create buffer from this data - please check the parameters\n");
        return -1;
    }
    // From here on the copy goes with the mixer buffer, and freeing it in this function as well
    // would free it twice.
    alSetBufferOwnsData(name);
    sound->mixerBuffer.store(static_cast<int32_t>(name));
    // Turns the selector into a real channel count, in step with MixerFormat: 1 gives 2 channels,
    // 0 and 2 give 1.
    sound->channels = channels == 1 ? 2 : 1;
    sound->sampleRate = clamped;
    const int bytesPerSample = format == BUFFER_S16 ? 2 : 1;
    // Bytes over bytes per second gives seconds: 176400 bytes of 16-bit stereo at 44100 are 176400
    // / (44100 * 2 * 2) = 1.0. The clamped rate keeps the divisor at 1000 or more.
    sound->length = static_cast<float>(count) / static_cast<float>(clamped * sound->channels * bytesPerSample);
    sound->gameBuffer = bufferIndex;
    ++buffer->userCount;
    return AUDIO_BUFFER_SOUND_BASE + static_cast<int>(slot);
}

int Audio_FreeBufferSound(int id) {
    const int slot = id - AUDIO_BUFFER_SOUND_BASE;
    if (slot < 0 || slot >= static_cast<int>(g_Audio.bufferSounds.size())) return 0;
    AudioSound* sound = g_Audio.bufferSounds[static_cast<size_t>(slot)];
    if (!sound) return 0;
    for (AudioVoice* v : g_Audio.voices) {
        if (v->active && v->soundId == id) AudioVoice_Stop(v, true);
    }
    if (IBuffer* buffer = GetIBuffer(sound->gameBuffer)) {
        // A count already at 0 stays there: below it the buffer could never
        // be deleted again.
        if (buffer->userCount < 1) {
            DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
        } else {
            --buffer->userCount;
        }
    }
    // The record's destructor deletes the mixer buffer, which frees the copy.
    delete sound;
    g_Audio.bufferSounds[static_cast<size_t>(slot)] = nullptr;
    return 1;
}

// -------------------------------------------------------------- play queues

int Audio_CreatePlayQueue(int format, int rate, int channels) {
    if (channels > 2) {
        Error_ReportRuntime("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (format != BUFFER_S16 && format != BUFFER_U8) {
        Error_ReportRuntime("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    const size_t slot = FreeSlot(g_Audio.queues, 1);
    AudioSound* queue = new AudioSound();
    // A queue has no samples of its own. The -1 keeps the destructor, which deletes names above 0,
    // away from the mixer.
    queue->mixerBuffer.store(-1);
    queue->length = 0.0f;
    queue->sampleRate = ClampRate(rate);
    // Format, rate and channels are fixed for the queue's life and applied to each block, because
    // OpenAL expects the buffers queued on one source to share a format.
    queue->queueFormat = format;
    queue->queueChannels = channels;
    queue->isPlayQueue = true;
    g_Audio.queues[slot] = queue;
    const int id = AUDIO_QUEUE_BASE + static_cast<int>(slot);
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

// Makes a buffer sound of the block, reserves a voice if the queue has none yet, and appends the
// block's mixer buffer to that voice's source. It does not start playback: a later play of the
// queue id does, and Audio_AllocVoice finds the same voice again by its sound id. The answer is
// the voice's id, or -1 on failure.
int Audio_QueueSound(int queueId, int bufferIndex, int offset, int length) {
    if (!Audio_IsOn()) return -1;
    AudioSound* queue = QueueAt(queueId);
    if (!queue) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    const int soundId = Audio_CreateBufferSound(bufferIndex, queue->queueFormat, queue->sampleRate, offset, length,
                                                queue->queueChannels);
    if (soundId < 0) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    if (!queue->queueVoice) {
        AudioVoice* voice = Audio_AllocVoice(queueId, 10.0f);
        if (!voice) return -1;
        voice->voiceId = g_Audio.nextVoiceId++;
        // The queue's id marks the voice as taken while it is still inactive; StartVoice sets it
        // active when the queue is played.
        voice->soundId = queueId;
        voice->gain = 1.0f;
        voice->fadeEndTime = 0;
        voice->listenerMask = g_Audio.defaultListenerMask;
        voice->loop = false;
        voice->priority = 10.0f;
        const ALuint source = AudioVoice_Source(voice);
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, queue->volume);
        alSourcef(source, AL_PITCH, queue->pitch);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
        queue->queueVoice = voice;
    }
    AudioVoice* voice = queue->queueVoice;
    const ALuint source = AudioVoice_Source(voice);
    const AudioSound* block = Audio_GetSound(soundId);
    const int32_t buffer = block ? block->mixerBuffer.load() : 0;
    if (buffer > 0) {
        const ALuint name = static_cast<ALuint>(buffer);
        alSourceQueueBuffers(source, 1, &name);
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // OpenAL reports no processed buffers on a looping source, and played blocks would then
        // not come back to the game.
        alSourcei(source, AL_LOOPING, AL_FALSE);
    }
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return voice->voiceId;
}

// Hands back the blocks the mixer has finished, in the order they were queued. The id and mark end
// up in the events as queue_id and queue_shutdown. A block that finishes during the loop waits for
// the next call, since the count is read once.
void AudioVoice_ReleaseQueuedBuffers(AudioVoice* voice, int id, int mark) {
    if (!voice) return;
    const ALuint source = AudioVoice_Source(voice);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        const int gameBuffer = ReleaseOneBlock(source);
        if (voice->soundId >= AUDIO_QUEUE_BASE && voice->soundId < AUDIO_STREAM_BASE) PostQueueEvent(id, gameBuffer, mark);
    }
}

void AudioQueue_Tick() {
    for (size_t i = 0; i < g_Audio.queues.size(); ++i) {
        if (!g_Audio.queues[i]) continue;
        const int id = AUDIO_QUEUE_BASE + static_cast<int>(i);
        for (AudioVoice* v : g_Audio.voices) {
            // A queue has one voice, so the search ends at the first match. A voice under a
            // delayed stop is left to that stop, which posts its blocks with the shutdown mark.
            if (!v->stopping && v->soundId == id) {
                AudioVoice_ReleaseQueuedBuffers(v, id, 0);
                break;
            }
        }
    }
}

int Audio_FreePlayQueue(int id) {
    AudioSound* queue = QueueAt(id);
    if (!queue) return 0;
    if (AudioVoice* voice = queue->queueVoice) {
        const ALuint source = AudioVoice_Source(voice);
        // Played and stopped at once, every queued block counts as processed.
        alSourcePlay(source);
        alSourceStop(source);
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) PostQueueEvent(id, ReleaseOneBlock(source), 1);
        AudioVoice_Stop(voice, true);
    }
    delete queue;
    g_Audio.queues[static_cast<size_t>(id - AUDIO_QUEUE_BASE)] = nullptr;
    return 1;
}

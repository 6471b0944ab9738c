// Mixer sources and buffers: names, the source state machine, buffer queues
// and the parameters each call accepts.
#include <climits>
#include <cmath>

#include "audio/mixer/zvopenal.h"
#include "foundation/memory_manager.h"
#include "script/value.h"

namespace {
// Shared by buffers without a label of their own. It is a literal, so it must not reach
// MemoryManager::Free; labelOwned tells the two cases apart.
const char kDefaultLabel[] = "test";

// Searches live sources only. A deleted source has moved to freeSources, so its name finds nothing
// until alGenSources hands the record out again.
MixerSource* FindSource(ALCcontext* context, ALuint name) {
    for (MixerSource* s = context->sourceHead; s; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

MixerBuffer* FindBuffer(ALCcontext* context, ALuint name) {
    // Name 0 stands for no buffer, which is how alSourcei with AL_BUFFER and 0 detaches one.
    if (name == 0) return nullptr;
    for (MixerBuffer* b = context->bufferHead; b; b = b->next)
        if (b->name == name) return b;
    return nullptr;
}

void Fail(ALenum error) { ZVOpenAL_SetError(error); }

// A float property read as an integer: truncated, held inside the 32-bit range.
ALint TruncToInt(float v) {
    // Only NaN differs from itself. Casting it, or a value outside the range, to an integer is
    // undefined, so those cases are settled before the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<ALint>(v);
}

// A frame position from a float, held inside the unsigned 32-bit range.
uint32_t ToFrameIndex(double v) {
    // Written as a negation so that NaN, for which the comparison is false, also gives 0.
    if (!(v >= 0.0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Repairs the neighbours and the source's head or tail. The queued and processed counts are left
// to the caller, as is s->current.
void UnlinkFromQueue(MixerSource* s, MixerBuffer* b) {
    if (b->queuePrev) b->queuePrev->queueNext = b->queueNext;
    else s->queueHead = b->queueNext;
    if (b->queueNext) b->queueNext->queuePrev = b->queuePrev;
    else s->queueTail = b->queuePrev;
    b->queueNext = b->queuePrev = nullptr;
    b->queueOwner = nullptr;
}

// A deleted buffer must not stay reachable from any source, live or kept for reuse.
void DetachBuffer(MixerSource* list, MixerBuffer* b) {
    // Current and queued are tested apart, since a buffer set through AL_BUFFER is current without
    // being in a queue. The processed count is held to the queued one: 3 queued and 3 processed
    // become 2 and 2.
    for (MixerSource* s = list; s; s = s->next) {
        if (s->current == b) {
            s->current = nullptr;
            s->frameIndex = 0;
            s->fraction = 0;
        }
        if (b->queueOwner == s) {
            UnlinkFromQueue(s, b);
            if (s->buffersQueued > 0) --s->buffersQueued;
            if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
        }
    }
}
}  // namespace

// The 0 for an unknown format makes the frame size in alBufferData 0, which is how it recognises
// one.
int FormatChannels(ALenum format) {
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
        return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    default:
        return 0;
    }
}

// Bytes per sample of one channel; times FormatChannels this is a frame, so 16-bit stereo is 2 * 2
// = 4 bytes.
int FormatBytes(ALenum format) {
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8:
        return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16:
        return 2;
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 8;
    default:
        return 0;
    }
}

// --- Sources.
void AL_APIENTRY alGenSources(ALsizei n, ALuint* names) {
    ContextHold hold;
    ALCcontext* c = hold.context;
    if (!c || n <= 0 || !names) return;
    for (ALsizei i = 0; i < n; ++i) {
        // Deleted records are reused before new ones are made, and a reused record comes back
        // under its old name; the name counter moves only for a new record.
        MixerSource* s = c->freeSources;
        if (s) {
            // A reused record keeps everything it had when it was deleted.
            c->freeSources = s->next;
        } else {
            s = new MixerSource();
            s->name = c->nextSourceName++;
        }
        s->next = nullptr;
        s->prev = c->sourceTail;
        if (c->sourceTail) c->sourceTail->next = s;
        else c->sourceHead = s;
        c->sourceTail = s;
        names[i] = s->name;
    }
}

void AL_APIENTRY alDeleteSources(ALsizei n, const ALuint* names) {
    ContextHold hold;
    ALCcontext* c = hold.context;
    if (!c || n <= 0 || !names) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerSource* s = FindSource(c, names[i]);
        // Unknown names are skipped without an error. A name listed twice is deleted once, because
        // the first pass takes it off the live list.
        if (!s) continue;
        if (s->prev) s->prev->next = s->next;
        else c->sourceHead = s->next;
        if (s->next) s->next->prev = s->prev;
        else c->sourceTail = s->prev;
        s->prev = nullptr;
        // The record is kept, not freed, and still holds its current buffer and queue, which is
        // why alDeleteBuffers also searches this list.
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

void AL_APIENTRY alSourcef(ALuint source, ALenum param, ALfloat v) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) return;
    // Each case stores the value only if it passes its range test, so a refused value leaves the
    // property as it was and ends in AL_INVALID_VALUE. NaN fails every test.
    bool ok = true;
    switch (param) {
    case AL_CONE_INNER_ANGLE:
        if ((ok = InRange(v, 0.0f, 360.0f))) s->coneInnerAngle = v;
        break;
    case AL_CONE_OUTER_ANGLE:
        if ((ok = InRange(v, 0.0f, 360.0f))) s->coneOuterAngle = v;
        break;
    case AL_PITCH:
        // Zero is accepted but stored as 0.001, so the pitch set here stays above zero.
        if ((ok = v >= 0.0f)) s->pitch = v > 0.001f ? v : 0.001f;
        break;
    case AL_GAIN:
        if ((ok = v >= 0.0f)) s->gain = v;
        break;
    case AL_MIN_GAIN:
        if ((ok = InRange(v, 0.0f, 1.0f))) s->minGain = v;
        break;
    case AL_MAX_GAIN:
        if ((ok = InRange(v, 0.0f, 1.0f))) s->maxGain = v;
        break;
    case AL_REFERENCE_DISTANCE:
        if ((ok = v >= 0.0f)) s->referenceDistance = v;
        break;
    case AL_ROLLOFF_FACTOR:
        if ((ok = v >= 0.0f)) s->rolloffFactor = v;
        break;
    case AL_CONE_OUTER_GAIN:
        if ((ok = InRange(v, 0.0f, 1.0f))) s->coneOuterGain = v;
        break;
    case AL_MAX_DISTANCE:
        if ((ok = v >= 0.0f)) s->maxDistance = v;
        break;
    // At 44100 frames per second, 0.5 seconds becomes frame 22050. The result is not held to the
    // buffer's length.
    case AL_SEC_OFFSET:
        // Offsets count frames of the current buffer only; without one there
        // is nothing to place.
        if ((ok = v >= 0.0f) && s->current)
            s->frameIndex = ToFrameIndex(static_cast<double>(s->current->frequency) * v);
        break;
    case AL_SAMPLE_OFFSET:
        if ((ok = v >= 0.0f)) s->frameIndex = ToFrameIndex(v);
        break;
    case AL_BYTE_OFFSET:
        // Byte offsets are only checked: nothing is stored, and the getters answer 0.
        ok = v >= 0.0f;
        break;
    case AL_DOPPLER_FACTOR:
        if ((ok = InRange(v, 0.0f, 1.0f))) s->dopplerFactor = v;
        break;
    default:
        Fail(AL_INVALID_ENUM);
        return;
    }
    if (!ok) Fail(AL_INVALID_VALUE);
}

void AL_APIENTRY alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    float* target = nullptr;
    // The parameter is judged before the source, so a wrong one is reported even when the source
    // is unknown; an unknown source with a good parameter is ignored quietly.
    switch (param) {
    case AL_POSITION:
        target = s ? s->position : nullptr;
        break;
    case AL_DIRECTION:
        target = s ? s->direction : nullptr;
        break;
    case AL_VELOCITY:
        target = s ? s->velocity : nullptr;
        break;
    default:
        Fail(AL_INVALID_ENUM);
        return;
    }
    if (!target) return;
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void AL_APIENTRY alSourcei(ALuint source, ALenum param, ALint value) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
        if (value == 0 || value == 1) s->relative = value != 0;
        else Fail(AL_INVALID_VALUE);
        break;
    case AL_LOOPING:
        if (value == 0 || value == 1) s->looping = value != 0;
        else Fail(AL_INVALID_VALUE);
        break;
    case AL_BUFFER: {
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
            Fail(AL_INVALID_VALUE);
            break;
        }
        // An unknown name gives null just like 0, so it detaches the buffer without an error.
        MixerBuffer* b = FindBuffer(hold.context, static_cast<ALuint>(value));
        if (b) {
            s->current = b;
            s->frameIndex = b->loopStart;
        } else {
            s->current = nullptr;
            s->buffersProcessed = 0;
            s->frameIndex = 0;
        }
        break;
    }
    case AL_DISTANCE_MODEL:
        s->distanceModel = value;
        break;
    case ZV_AL_DIRECT:
        s->direct = value != 0;
        break;
    default:
        Fail(AL_INVALID_ENUM);
        break;
    }
}

void AL_APIENTRY alGetSourcef(ALuint source, ALenum param, ALfloat* out) {
    if (!out) {
        Fail(AL_INVALID_VALUE);
        return;
    }
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) {
        Fail(AL_INVALID_NAME);
        return;
    }
    // Offsets are reported only while playing or paused. A source stopped at frame 22050 keeps
    // that frameIndex but reads back 0.
    bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; break;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; break;
    case AL_PITCH: *out = s->pitch; break;
    // This is appliedGain, not the gain that alSourcef stores, so a value just set need not be
    // what comes back.
    case AL_GAIN: *out = s->appliedGain; break;
    case AL_MIN_GAIN: *out = s->minGain; break;
    case AL_MAX_GAIN: *out = s->maxGain; break;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; break;
    case AL_MAX_DISTANCE: *out = s->maxDistance; break;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; break;
    case AL_SEC_OFFSET:
        *out = (live && s->current && s->current->frequency)
                   ? static_cast<float>(static_cast<double>(s->frameIndex) / s->current->frequency)
                   : 0.0f;
        break;
    case AL_SAMPLE_OFFSET: *out = live ? static_cast<float>(s->frameIndex) : 0.0f; break;
    case AL_BYTE_OFFSET: *out = 0.0f; break;
    case AL_DOPPLER_FACTOR: *out = s->dopplerFactor; break;
    default: Fail(AL_INVALID_ENUM); break;
    }
}

void AL_APIENTRY alGetSourcei(ALuint source, ALenum param, ALint* out) {
    if (!out) {
        Fail(AL_INVALID_VALUE);
        return;
    }
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) {
        Fail(AL_INVALID_NAME);
        return;
    }
    bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
    case AL_SOURCE_RELATIVE: *out = s->relative; break;
    case AL_CONE_INNER_ANGLE: *out = TruncToInt(s->coneInnerAngle); break;
    case AL_CONE_OUTER_ANGLE: *out = TruncToInt(s->coneOuterAngle); break;
    case AL_LOOPING: *out = s->looping; break;
    // Tells whether there is a current buffer, as 1 or 0; it is not the buffer's name.
    case AL_BUFFER: *out = s->current ? 1 : 0; break;
    case AL_SOURCE_STATE: *out = s->state; break;
    case AL_BUFFERS_QUEUED: *out = s->buffersQueued; break;
    case AL_BUFFERS_PROCESSED: *out = s->buffersProcessed; break;
    case AL_REFERENCE_DISTANCE: *out = TruncToInt(s->referenceDistance); break;
    case AL_ROLLOFF_FACTOR: *out = TruncToInt(s->rolloffFactor); break;
    case AL_MAX_DISTANCE: *out = TruncToInt(s->maxDistance); break;
    case AL_SEC_OFFSET:
        *out = (live && s->current && s->current->frequency)
                   ? static_cast<ALint>(static_cast<double>(s->frameIndex) / s->current->frequency)
                   : 0;
        break;
    case AL_SAMPLE_OFFSET: *out = live ? static_cast<ALint>(s->frameIndex) : 0; break;
    case AL_BYTE_OFFSET: *out = 0; break;
    case AL_SOURCE_TYPE: *out = s->sourceType; break;
    case AL_DOPPLER_FACTOR: *out = TruncToInt(s->dopplerFactor); break;
    case AL_DISTANCE_MODEL: *out = s->distanceModel; break;
    default: Fail(AL_INVALID_ENUM); break;
    }
}

void AL_APIENTRY alSourcePlay(ALuint source) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) return;
    // Read before it is overwritten, because only a paused source continues where it was. From
    // other states, playing included, it starts again at frame 0.
    ALenum previous = s->state;
    s->state = AL_PLAYING;
    // Each play resets the mask to the context's default, so alSetSourceListenerMask has to be
    // called after alSourcePlay to last.
    s->listenerMask = hold.context->defaultListenerMask;
    s->playTime = ZVOpenAL_TickTime();
    s->justPlayed = true;
    if (previous != AL_PAUSED) {
        s->frameIndex = 0;
        s->fraction = 0;
    }
    s->startDelay = 0;
}

void AL_APIENTRY alSourcePlayv(ALsizei n, const ALuint* names) {
    if (n <= 0 || !names) return;
    // Held around the whole loop while alSourcePlay takes its own hold inside, so ContextHold has
    // to allow nesting.
    ContextHold hold;
    for (ALsizei i = 0; i < n; ++i) alSourcePlay(names[i]);
}

void AL_APIENTRY alSourcePause(ALuint source) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (s) s->state = AL_PAUSED;
}

void AL_APIENTRY alSourceStop(ALuint source) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) return;
    s->state = AL_STOPPED;
    // Counting all queued buffers as processed lets alSourceUnqueueBuffers take the whole queue
    // back after a stop.
    s->buffersProcessed = s->buffersQueued;
}

void AL_APIENTRY alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* names) {
    ContextHold hold;
    if (!hold.context || n <= 0 || !names) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerBuffer* b = FindBuffer(hold.context, names[i]);
        if (!b) continue;
        // The owner may be this source or another; a buffer can wait in one queue at a time.
        // Buffers before and after it in the list are still queued.
        if (b->queueOwner) {
            // The queue links live in the buffer: a second queueing would
            // tie the queue into a loop.
            Fail(AL_INVALID_VALUE);
            continue;
        }
        b->queueNext = nullptr;
        b->queuePrev = s->queueTail;
        b->queueOwner = s;
        if (s->queueTail) s->queueTail->queueNext = b;
        else s->queueHead = b;
        s->queueTail = b;
        ++s->buffersQueued;
    }
    // The first queued buffer becomes current only if the source has none, so queueing more does
    // not disturb what is playing.
    if (!s->current) s->current = s->queueHead;
}

void AL_APIENTRY alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* names) {
    ContextHold hold;
    if (!hold.context || n <= 0 || !names) return;
    MixerSource* s = FindSource(hold.context, source);
    if (!s) return;
    // All or nothing: with 2 processed and 3 asked for, no buffer is removed and names is
    // untouched.
    if (s->buffersProcessed < n) {
        Fail(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        MixerBuffer* b = s->queueHead;
        if (!b) break;
        names[i] = b->name;
        UnlinkFromQueue(s, b);
        // The caller may now delete or refill this buffer, so the source must not keep pointing at
        // it; the next alSourceQueueBuffers then picks the queue's head.
        if (s->current == b) s->current = nullptr;
        --s->buffersQueued;
        --s->buffersProcessed;
    }
}

void alSetSourceListenerMask(ALuint source, int mask) {
    ContextHold hold;
    if (!hold.context) return;
    MixerSource* s = FindSource(hold.context, source);
    if (s) s->listenerMask = static_cast<uint32_t>(mask);
}

// --- Buffers.
void AL_APIENTRY alGenBuffers(ALsizei n, ALuint* names) {
    ContextHold hold;
    ALCcontext* c = hold.context;
    if (!c || n <= 0 || !names) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerBuffer* b = new MixerBuffer();
        // Unlike sources, buffers get a new record and a new number each time; deleted ones are
        // freed, not kept for reuse.
        b->name = c->nextBufferName++;
        b->label = kDefaultLabel;
        b->prev = c->bufferTail;
        if (c->bufferTail) c->bufferTail->next = b;
        else c->bufferHead = b;
        c->bufferTail = b;
        names[i] = b->name;
    }
}

void AL_APIENTRY alDeleteBuffers(ALsizei n, const ALuint* names) {
    ContextHold hold;
    ALCcontext* c = hold.context;
    if (!c || n <= 0 || !names) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerBuffer* b = FindBuffer(c, names[i]);
        if (!b) continue;
        DetachBuffer(c->sourceHead, b);
        DetachBuffer(c->freeSources, b);
        if (b->prev) b->prev->next = b->next;
        else c->bufferHead = b->next;
        if (b->next) b->next->prev = b->prev;
        else c->bufferTail = b->prev;
        // The lowest flag bit is set by alSetBufferOwnsData. Without it the samples belong to the
        // caller and are left alone.
        if ((b->flags & 1) && b->data) MemoryManager::Free(const_cast<void*>(b->data));
        if (b->labelOwned) MemoryManager::Free(const_cast<char*>(b->label));
        delete b;
    }
}

ALboolean AL_APIENTRY alIsBuffer(ALuint name) {
    ContextHold hold;
    if (!hold.context) return AL_FALSE;
    return FindBuffer(hold.context, name) ? AL_TRUE : AL_FALSE;
}

void AL_APIENTRY alBufferData(ALuint name, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency) {
    ContextHold hold;
    if (!hold.context) return;
    MixerBuffer* b = FindBuffer(hold.context, name);
    if (!b) {
        Fail(AL_INVALID_NAME);
        return;
    }
    if (size <= 0) {
        Fail(AL_INVALID_VALUE);
        return;
    }
    int frameSize = FormatChannels(format) * FormatBytes(format);
    if (frameSize == 0) {
        Fail(AL_INVALID_ENUM);
        return;
    }
    // Only whole frames are taken: for 16-bit stereo, 4096 bytes are 1024 frames, while 4098 leave
    // 2 over and are refused. The checks all come before the first store, so a failed call keeps
    // the old contents.
    if (size % frameSize != 0) {
        Fail(AL_INVALID_VALUE);
        return;
    }
    // Only the pointer is kept. The memory must stay valid until other data is set or the buffer
    // is deleted.
    b->data = data;
    b->size = static_cast<uint32_t>(size);
    b->format = format;
    b->frequency = static_cast<uint32_t>(frequency);
    b->loopStart = 0;
    b->frameCount = static_cast<uint32_t>(size / frameSize);
}

void AL_APIENTRY alGetBufferi(ALuint name, ALenum param, ALint* out) {
    if (!out) {
        Fail(AL_INVALID_VALUE);
        return;
    }
    ContextHold hold;
    if (!hold.context) return;
    MixerBuffer* b = FindBuffer(hold.context, name);
    if (!b) {
        Fail(AL_INVALID_NAME);
        return;
    }
    // A buffer never given data has no channels, bits or rate to divide a
    // length by: asking for them is an error, so a length built from them fails.
    bool noData = b->format == 0;
    // A caller can get seconds from these answers: 176400 bytes / (2 channels * 2 bytes) / 44100 =
    // 1. AL_SIZE is answered even without data.
    switch (param) {
    case AL_FREQUENCY:
    case AL_BITS:
    case AL_CHANNELS:
        if (noData) {
            Fail(AL_INVALID_OPERATION);
            return;
        }
        if (param == AL_FREQUENCY) *out = static_cast<ALint>(b->frequency);
        else if (param == AL_BITS) *out = FormatBytes(b->format) * 8;
        else *out = FormatChannels(b->format);
        break;
    case AL_SIZE:
        *out = static_cast<ALint>(b->size);
        break;
    default:
        Fail(AL_INVALID_ENUM);
        break;
    }
}

void alSetBufferLabel(ALuint name, const char* text) {
    ContextHold hold;
    if (!hold.context) return;
    MixerBuffer* b = FindBuffer(hold.context, name);
    if (!b) return;
    // Copied before the old label is freed, since text may be that very label.
    char* copy = ZVStrDup(text ? text : "");
    if (b->labelOwned) MemoryManager::Free(const_cast<char*>(b->label));
    // If the copy fails, the shared default is used and marked as not owned, so it is not freed
    // later.
    b->label = copy ? copy : kDefaultLabel;
    b->labelOwned = copy != nullptr;
}

void alSetBufferOwnsData(ALuint name) {
    ContextHold hold;
    if (!hold.context) return;
    MixerBuffer* b = FindBuffer(hold.context, name);
    // From here on alDeleteBuffers frees the samples with MemoryManager, so they must come from it
    // and the caller must not free them.
    if (b) b->flags |= 1;
}

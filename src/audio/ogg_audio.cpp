// Streamed Ogg channels on four decoding threads, the whole-sound decode and
// the measuring of compressed sounds.
#include "audio/ogg_audio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "foundation/timing.h"

// Streams Ogg sounds to the mixer's sources from worker threads and decodes or measures whole
// sounds on the caller's thread. PlaySound, StopSound and SetSoundPosition post a command into a
// channel under its thread's lock; the worker takes the commands about every 16 ms and does the
// opening, seeking and refilling outside that lock. The result comes back through the channel's
// active flag, which COggAudio::Update polls to release finished voices and delete destroyed
// streams. Sounds held in memory reach the decoder through the callbacks at the top, with a
// channel as data source. Init must come before playing, and Shutdown joins the workers before
// freeing what they use.
COggAudio g_OggAudio;
// Polled by the workers at the start of each round. While it is set they leave their channels
// alone but still answer a quit.
std::atomic<bool> g_OggSuspended{false};

namespace {

// Channel n lives on thread n % 4 in slot n / 4, so channel 10 is slot 2 of thread 2.
// COggAudio::Init therefore needs a count of at least four threads.
constexpr int OGG_STRIDE = 4;

// A message of a worker: formatted into 255 bytes, appended to the owner's
// text (at most 2047 characters) under its lock.
void AppendText(char* text, bool* pending, Mutex* lock, const char* format, va_list args) {
    char line[255];
    std::vsnprintf(line, sizeof line, format, args);
    // The line is formatted before the lock is taken, so the other side waits for the append
    // alone.
    MutexLock hold(lock);
    const size_t used = std::strlen(text);
    std::snprintf(text + used, OGG_TEXT_BYTES - used, "%s", line);
    *pending = true;
}

// The plain function form of SOggThread::Log, which Open and OggChannel_Read can take as a pointer
// together with its owner.
void ThreadLog(void* owner, const char* format, ...) {
    SOggThread* t = static_cast<SOggThread*>(owner);
    va_list args;
    va_start(args, format);
    AppendText(t->text, &t->messagePending, t->lock, format, args);
    va_end(args);
}

// Stands in for fread over the sound's compressed bytes. The result counts bytes, not items, which
// is the same when size is 1. A missing sound or spent data gives 0, which the decoder takes as
// the end.
size_t MemRead(void* dst, size_t size, size_t count, void* source) {
    SOggChannel* c = static_cast<SOggChannel*>(source);
    const AudioSound* s = c->sound;
    if (!s || !s->compressedData || s->compressedLength <= 0) return 0;
    const int64_t left = static_cast<int64_t>(s->compressedLength) - c->readPosition;
    if (left <= 0 || size == 0) return 0;
    // size x count is compared without multiplying, so it cannot overflow.
    const uint64_t have = static_cast<uint64_t>(left);
    // With 100 bytes left and size 4, a count of 50 exceeds 25 and yields 100, while a count of 10
    // yields 40.
    const uint64_t want = count > have / size ? have : static_cast<uint64_t>(size) * count;
    const int64_t n = static_cast<int64_t>(want < have ? want : have);
    std::memcpy(dst, s->compressedData + c->readPosition, static_cast<size_t>(n));
    c->readPosition += n;
    return static_cast<size_t>(n);
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
    SOggChannel* c = static_cast<SOggChannel*>(source);
    const int64_t length = c->sound ? c->sound->compressedLength : 0;
    int64_t position;
    switch (whence) {
        case SEEK_SET: position = offset; break;
        case SEEK_CUR: position = c->readPosition + offset; break;
        case SEEK_END: position = length; break;
        default: return -1;
    }
    // Neither end of the bytes can be passed: the position stays inside.
    if (position < 0) {
        c->readPosition = 0;
        return -1;
    }
    if (position > length) {
        c->readPosition = length;
        return -1;
    }
    // A position equal to the length is accepted: the next MemRead then returns 0.
    c->readPosition = position;
    return 0;
}

// The bytes belong to the sound, so closing the decoder leaves them in place.
int MemClose(void*) { return 0; }

long MemTell(void* source) { return static_cast<long>(static_cast<SOggChannel*>(source)->readPosition); }

// Resolves a file-streamed sound's bundle path when it has none; false when
// the file is not in the bundle.
bool ResolvePath(AudioSound* sound, bool report) {
    // The resolved path is kept in the sound, so the bundle is searched until the file is found
    // once and not again.
    if (!sound->resolvedPath.empty()) return true;
    char* path = LoadSave_BundlePath(sound->fileName.empty() ? sound->name.c_str() : sound->fileName.c_str());
    const bool found = path && LoadSave_BundleFileExists(path);
    if (!found && report) {
        DebugConsole->Output("can't find file for %s at %s\n", sound->name.c_str(), path ? path : "");
    }
    if (found) sound->resolvedPath = path;
    // The path was handed over by LoadSave_BundlePath and has been copied into the string by now.
    if (path) ZV_FREE(path);
    return found;
}

// A missing info counts as stereo, which matches the 4-byte frame OggChannel_Read falls back to.
ALenum FormatOf(const vorbis_info* info) { return info && info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

void OggThreadMain(Thread* thread);

}  // namespace

ov_callbacks OggMem_Callbacks = {MemRead, MemSeek, MemClose, MemTell};

// ------------------------------------------------------------------ channel

void SOggChannel::Init() {
    // Init overwrites the fields and frees nothing, so it is for a fresh channel. On one in use it
    // would lose the buffers, the block and an open decoder.
    std::memset(&decoder, 0, sizeof decoder);
    info = nullptr;
    decoderOpen = false;
    area = nullptr;
    half[0] = half[1] = nullptr;
    halfIndex = 0;
    buffers[0] = buffers[1] = 0;
    source = 0;
    buffersMade = false;
    globalNumber = -1;
    sound = nullptr;
    readPosition = 0;
    state = OGG_IDLE;
    active = 0;
    command = 0;
    pendingSound = nullptr;
    listenerMask = 1;
    processed = 0;
    seekMilliseconds = 0;
    requestedSeconds = 0.0f;
    memberGain = 1.0f;
    memberLength = INT64_MAX;
}

// A negative index makes a channel that can decode but has no source and no buffers of its own;
// the two halves are allocated either way.
void SOggChannel::CreateBuffers(int sourceIndex, uint32_t sourceName) {
    source = sourceIndex < 0 ? 0 : sourceName;
    if (sourceIndex >= 0) {
        Audio_CheckError("SOggChannel before alGenBuffers");
        alGenBuffers(2, buffers);
        Audio_CheckError("SOggChannel alGenBuffers");
        buffersMade = true;
    }
    // One block serves both halves, so Release frees area alone. If the allocation fails the
    // halves are null and OggChannel_Read returns 0.
    area = static_cast<uint8_t*>(std::malloc(2 * OGG_HALF_BYTES));
    half[0] = area;
    half[1] = area ? area + OGG_HALF_BYTES : nullptr;
}

void SOggChannel::Clear() {
    // For a streamed sound this also closes the file, which the decoder has owned since ov_open
    // succeeded.
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
    info = nullptr;
}

void SOggChannel::Release() {
    if (buffersMade) {
        // A buffer still queued on the source cannot be deleted.
        if (source) alSourcei(source, AL_BUFFER, 0);
        alDeleteBuffers(2, buffers);
        buffersMade = false;
    }
    std::free(area);
    area = half[0] = half[1] = nullptr;
    Clear();
}

// Opens the channel's sound from its file or from memory and returns 0 on success. The caller must
// have set sound, and a streamed sound must already have its resolved path. A decoder left open is
// cleared first.
int SOggChannel::Open(void (*log)(void*, const char*, ...), void* owner) {
    Clear();
    if (!sound) return -1;
    int code;
    if (sound->streamed) {
        FILE* f = std::fopen(sound->resolvedPath.c_str(), "rb");
        if (!f) {
            log(owner, "Could not open Ogg file %s\n", sound->resolvedPath.c_str());
            return -1;
        }
        code = ov_open(f, &decoder, nullptr, 0);
        if (code != 0) {
            // The decoder takes the file over on success only, so a failed open closes it here.
            std::fclose(f);
            log(owner, "ov_open error %d\n", code);
            return code;
        }
    } else {
        // An earlier play leaves the position somewhere in the data, and the decoder must meet the
        // headers first.
        readPosition = 0;
        // The decoder keeps this pointer for its callbacks, so the channel must not move in memory
        // while the decoder is open.
        code = ov_open_callbacks(this, &decoder, nullptr, 0, OggMem_Callbacks);
        if (code != 0) {
            log(owner, "ov_open_callbacks error %d\n", code);
            return code;
        }
    }
    decoderOpen = true;
    info = ov_info(&decoder, -1);
    return 0;
}

// Decodes up to one half of the area, uploads it if asked, and switches to the other half for the
// next call. Returns the number of bytes, or 0 at the end, after a decode error or without a
// decoder. The halves must alternate in step with the two buffers, so that a refill does not
// overwrite the samples of the buffer still playing.
int OggChannel_Read(SOggChannel* c, uint32_t buffer, bool loop, bool upload, void (*log)(void*, const char*, ...),
                    void* owner) {
    char* out = reinterpret_cast<char*>(c->half[c->halfIndex]);
    int count = 0;
    if (!out || !c->decoderOpen) {
        c->halfIndex ^= 1;
        return 0;
    }
    // A stream that yields nothing between two rewinds cannot fill a
    // looping buffer: the read stops instead of spinning.
    bool rewound = false;
    while (count < OGG_HALF_BYTES) {
        int bitstream = 0;
        const long r = ov_read(&c->decoder, out + count, OGG_HALF_BYTES - count, &bitstream);
        if (r > 0) {
            count += static_cast<int>(r);
            // Data since the last rewind permits another one: a loop of 1000 bytes is rewound as
            // often as it takes to fill the half.
            rewound = false;
        } else if (r < 0) {
            log(owner, "ov_read error: %d\n", static_cast<int>(r));
            // A decode error throws away what this call had gathered, so the caller sees 0 and
            // treats the stream as ended.
            count = 0;
            break;
        } else {
            if (!loop || rewound) break;
            const int seek = ov_raw_seek(&c->decoder, 0);
            if (seek != 0) {
                log(owner, "ov_raw_seek error %d\n", seek);
                break;
            }
            rewound = true;
        }
    }
    // A chained stream's links may change the rate and the channel count: the
    // stream plays in the format it started with throughout (layout and
    // rate alike, as the whole-sound decode does), in whole frames of it.
    const int frame = c->info && c->info->channels == 1 ? 2 : 4;
    // A partial frame at the end is dropped: 1003 bytes of stereo become 1000.
    count -= count % frame;
    if (count > 0 && upload) {
        alBufferData(buffer, FormatOf(c->info), out, count, c->info ? static_cast<ALsizei>(c->info->rate) : 44100);
    }
    c->halfIndex ^= 1;
    return count;
}

// ------------------------------------------------------------------- thread

void SOggThread::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendText(text, &messagePending, lock, format, args);
    va_end(args);
}

// Workers only append to text; the printing happens here, on the thread that runs
// COggAudio::Update. The lock keeps a worker from appending between the output and the reset.
void SOggThread::FlushLog() {
    MutexLock hold(lock);
    if (!messagePending) return;
    DebugConsole->Output("(%d): ", index);
    DebugConsole->Output("%s", text);
    text[0] = 0;
    messagePending = false;
}

bool SOggThread::Start(int threadIndex, int channelCount) {
    // The last slot's source must exist: thread 3 with 8 channels reaches index 3 + 7 * 4 = 31 and
    // so needs 32 sources.
    if (channelCount < 1 || threadIndex + (channelCount - 1) * OGG_STRIDE >= static_cast<int>(g_Audio.sources.size())) {
        return false;
    }
    channels = new SOggChannel[static_cast<size_t>(channelCount)];
    count = channelCount;
    for (int k = 0; k < count; ++k) channels[k].Init();
    messagePending = false;
    quit = false;
    running = false;
    suspended = false;
    index = threadIndex;
    for (int k = 0; k < count; ++k) {
        const int global = threadIndex + OGG_STRIDE * k;
        channels[k].CreateBuffers(global, g_Audio.sources[static_cast<size_t>(global)]);
        channels[k].globalNumber = global;
    }
    // Sixteen bytes a channel, of which the worker uses the first for the command it has taken.
    snapshot = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 16));
    lock = new Mutex("OggMutex");
    thread = new Thread();
    // Set before the thread exists, because the worker itself clears it on leaving and a later
    // write here could undo that.
    running = true;
    if (!Thread::Start(thread, OggThreadMain, this, "OggThread", 2)) {
        running = false;
        DebugConsole->Output("Error %d creating ogg thread\n", thread->error);
        // Everything made above is undone and started stays false, so a later ThreadFor tries
        // again from the beginning.
        Release();
        return false;
    }
    started = true;
    return true;
}

// Deletes the lock and the channels the worker uses, so the thread must have been joined, or never
// have started.
void SOggThread::Release() {
    delete lock;
    lock = nullptr;
    for (int k = 0; k < count; ++k) channels[k].Release();
    delete[] channels;
    channels = nullptr;
    count = 0;
    std::free(snapshot);
    snapshot = nullptr;
    delete thread;
    thread = nullptr;
    started = false;
}

namespace {

// Ends a channel's stream: source stopped, its queue emptied, decoder cleared.
void EndStream(SOggChannel* c) {
    // A stopped source counts its whole queue as processed, and only processed buffers can be
    // unqueued.
    alSourceStop(c->source);
    ALint queued = 0;
    alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(c->source, 1, &b);
    }
    c->Clear();
    c->state = OGG_IDLE;
    c->processed = 0;
}

// Tells COggAudio::Update that the voice may go. EndStream leaves this to the caller because
// active is shared and needs the lock.
void ClearActive(SOggThread* t, SOggChannel* c) {
    MutexLock hold(t->lock);
    c->active = 0;
}

// Reads both halves from the start and queues what was read; false (stream
// ended, active cleared) when the first read yields nothing.
bool FillAndQueue(SOggThread* t, SOggChannel* c, bool loop) {
    // Half 0 must go with buffer 0, so both reads begin from a known half.
    c->halfIndex = 0;
    const int first = OggChannel_Read(c, c->buffers[0], loop, true, ThreadLog, t);
    if (first < 1) {
        EndStream(c);
        ClearActive(t, c);
        return false;
    }
    const int second = OggChannel_Read(c, c->buffers[1], loop, true, ThreadLog, t);
    // A sound that fits into the first half queues one buffer; its end is noticed when that buffer
    // comes back and the next read yields nothing.
    alSourceQueueBuffers(c->source, second <= 0 ? 1 : 2, c->buffers);
    return true;
}

// Carries out one command, then serves the stream: finished buffers are refilled, and a stopped
// source is restarted or its stream ended. It runs on the worker without the lock, which is taken
// just to clear active.
void RunChannel(SOggThread* t, SOggChannel* c, uint8_t command) {
    // A play on a busy channel ends the old stream first, so no old buffer stays queued in front
    // of the new sound.
    if ((command == OGG_CMD_STOP || (command & OGG_CMD_PLAY)) && c->state != OGG_IDLE) EndStream(c);
    if (command == OGG_CMD_STOP) {
        ClearActive(t, c);
    } else if (command & OGG_CMD_PLAY) {
        const int seek = (command & OGG_CMD_SEEK) ? c->seekMilliseconds : 0;
        if (c->Open(ThreadLog, t) != 0) {
            ClearActive(t, c);
        } else {
            const bool loop = (command & OGG_CMD_LOOP) != 0;
            c->state = loop ? OGG_LOOPING : OGG_PLAYING_ONCE;
            c->processed = 0;
            // Clears any older error, so the checks below report these calls alone.
            alGetError();
            // A source holding a single static buffer refuses a queue, so whatever is attached is
            // removed first.
            alSourcei(c->source, AL_BUFFER, 0);
            ALenum e = alGetError();
            if (e != AL_NO_ERROR) t->Log("AL Error %x detaching buffer", e);
            // The source must not loop its own queue, or its buffers would never count as
            // processed. Looping is done by rewinding the decoder.
            alSourcei(c->source, AL_LOOPING, AL_FALSE);
            e = alGetError();
            if (e != AL_NO_ERROR) t->Log("AL Error %x set looping to false", e);
            // The seek comes before the first fill, so nothing from the start of the sound is
            // heard.
            if (seek > 0) ov_time_seek(&c->decoder, seek);
            if (FillAndQueue(t, c, loop)) {
                // The context's listener mask is shared with the main thread:
                // the source gets the channel's mask within the same lock as
                // its play instead.
                ContextHold hold;
                alSourcePlay(c->source);
                alSetSourceListenerMask(c->source, c->playMask);
                // A play posted while paused starts paused.
                if (command & OGG_CMD_PAUSED) alSourcePause(c->source);
            }
        }
    } else if ((command & OGG_CMD_SEEK) && c->state != OGG_IDLE) {
        // Noted before the stop, which would hide that the channel was paused; the pause is put
        // back after the new samples are queued.
        ALint was = AL_INITIAL;
        alGetSourcei(c->source, AL_SOURCE_STATE, &was);
        alSourceStop(c->source);
        ALint queued = 0;
        alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i < queued; ++i) {
            ALuint b = 0;
            alSourceUnqueueBuffers(c->source, 1, &b);
        }
        c->processed = 0;
        ov_time_seek(&c->decoder, c->seekMilliseconds);
        if (FillAndQueue(t, c, c->state == OGG_LOOPING)) {
            alSourcePlay(c->source);
            alSourcef(c->source, AL_SAMPLE_OFFSET, 0);
            if (was == AL_PAUSED) alSourcePause(c->source);
        }
    }
    // Covers a stop, a failed open and a fill that yielded nothing: there is no queue left to
    // serve.
    if (c->state == OGG_IDLE) return;
    ALint done = 0;
    alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &done);
    for (ALint i = 0; i < done; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(c->source, 1, &b);
        c->processed.fetch_add(1);
        const int r = OggChannel_Read(c, b, c->state == OGG_LOOPING, true, ThreadLog, t);
        if (r <= 0) {
            // The stream has no more data, but the other buffer may still be playing. The stream
            // ends below once the source has stopped.
            c->state = OGG_LAST_BUFFER;
        } else {
            alSourceQueueBuffers(c->source, 1, &b);
        }
    }
    ALint now = AL_INITIAL;
    alGetSourcei(c->source, AL_SOURCE_STATE, &now);
    if (now == AL_STOPPED) {
        if (c->state == OGG_LAST_BUFFER) {
            EndStream(c);
            ClearActive(t, c);
        } else {
            // Stopped without being at the last buffer means the refill came too late; the buffers
            // queued above let it go on.
            alSourcePlay(c->source);
        }
    }
}

void OggThreadMain(Thread* thread) {
    SOggThread* t = static_cast<SOggThread*>(thread->userData);
    for (;;) {
        const int64_t t0 = Timing_Time();
        // Publishing the flag tells COggAudio::Suspend that the previous round is over and this
        // one will not touch the channels.
        t->suspended = g_OggSuspended.load();
        if (!t->suspended) {
            bool quit;
            {
                // The commands are copied and cleared in one hold, so one posted during the work
                // below waits for the next round. Opening and decoding happen after the lock is
                // released and do not block the posting thread.
                MutexLock hold(t->lock);
                quit = t->quit;
                for (int k = 0; k < t->count; ++k) {
                    SOggChannel& c = t->channels[k];
                    t->snapshot[16 * k] = c.command;
                    c.sound = c.pendingSound;
                    c.playMask = c.listenerMask;
                    // From seconds to the decoder's milliseconds: 1.5 becomes 1500.
                    c.seekMilliseconds = static_cast<int32_t>(c.requestedSeconds.load() * 1000.0f);
                    c.command = 0;
                }
            }
            if (quit) break;
            for (int k = 0; k < t->count; ++k) {
                SOggChannel* c = &t->channels[k];
                const uint8_t command = t->snapshot[16 * k];
                // An idle channel without a command costs nothing; a live one is served every
                // round because its buffers need refilling.
                if (command != 0 || c->state != OGG_IDLE) RunChannel(t, c, command);
            }
        } else {
            MutexLock hold(t->lock);
            // Quit is looked at here too, or Shutdown would wait forever to join a suspended
            // worker.
            if (t->quit) break;
        }
        const int elapsed = static_cast<int>((Timing_Time() - t0) * 0.001);
        // Paces the rounds at about 16 ms: after 5 ms of work it sleeps 11, and after 16 or more
        // not at all.
        if (16 - elapsed > 0) Thread_Sleep(16 - elapsed);
    }
    {
        MutexLock hold(t->lock);
        for (int k = 0; k < t->count; ++k) {
            SOggChannel* c = &t->channels[k];
            if (c->state != OGG_IDLE) EndStream(c);
            // Clears active on idle channels as well, so a play posted but never begun does not
            // keep its voice.
            c->active = 0;
        }
    }
    // Lets a waiting COggAudio::Suspend go on although this worker will not report itself
    // suspended again.
    t->running = false;
}

}  // namespace

// --------------------------------------------------------------- COggAudio

void COggAudio::Init(int count, int sourceCount) {
    // A second Init first joins the old workers, and it destroys the sync groups with them.
    if (threads) Shutdown();
    threadCount = count;
    threads = new SOggThread[static_cast<size_t>(count)];
    for (int i = 0; i < count; ++i) {
        threads[i].index = i;
        threads[i].termMutex = new Mutex("TermMutex");
    }
    // Rounded down so the four threads get equal shares: 30 sources give 28 channels, 7 to a
    // thread.
    channelTotal = sourceCount - sourceCount % 4;
}

SOggThread* COggAudio::ThreadFor(int channel) {
    // Channel totals that are not a multiple of the sources would index past
    // a thread's channels: such channels do not play.
    if (!threads || channel < 0 || channel >= channelTotal) return nullptr;
    SOggThread* t = &threads[channel % OGG_STRIDE];
    // A worker is started by the first call that needs one of its channels, so an unused thread
    // costs no buffers.
    if (!t->started && !t->Start(channel % OGG_STRIDE, channelTotal / OGG_STRIDE)) return nullptr;
    return t;
}

// Posts a play for the worker and returns the slot within the thread, so channel 10 gives 2, or -1
// when it cannot be posted. With a group the sound goes to that group instead, and an unknown
// group gives 0. The decoder is opened later on the worker, so a bad file shows up as active being
// cleared, not as a result here.
int COggAudio::PlaySound(int channel, AudioSound* sound, bool loop, int listenerMask, int group, float position) {
    if (!sound) return -1;
    if (sound->streamed && sound->resolvedPath.empty()) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->name.c_str());
        return -1;
    }
    if (group != -1) {
        SOggSyncGroup* g = GroupAt(group);
        return g ? g->AddSound(0, sound, loop, listenerMask, position) : 0;
    }
    SOggThread* t = ThreadFor(channel);
    if (!t) return -1;
    SOggChannel* c = &t->channels[channel / OGG_STRIDE];
    {
        MutexLock hold(t->lock);
        uint8_t command = loop ? (OGG_CMD_PLAY | OGG_CMD_LOOP) : OGG_CMD_PLAY;
        if (position > 0) {
            command |= OGG_CMD_SEEK;
            c->requestedSeconds = position;
        } else {
            c->requestedSeconds = 0.0f;
        }
        // Replaces a command not yet taken. A stop lost this way does no harm, since a play ends
        // the old stream itself.
        c->command = command;
        c->listenerMask = listenerMask;
        c->pendingSound = sound;
        // Set at posting time, not when the worker begins; otherwise COggAudio::Update could
        // release the voice before its sound had started.
        c->active = 1;
        c->processed = 0;
    }
    alSetBufferLabel(c->buffers[0], sound->name.c_str());
    alSetBufferLabel(c->buffers[1], sound->name.c_str());
    return channel / OGG_STRIDE;
}

void COggAudio::StopSound(int channel) {
    SOggThread* t = ThreadFor(channel);
    if (!t) return;
    MutexLock hold(t->lock);
    // Replaces a play that is still waiting, so that sound never starts.
    t->channels[channel / OGG_STRIDE].command = OGG_CMD_STOP;
}

void COggAudio::SetSoundPosition(int channel, float seconds) {
    SOggThread* t = ThreadFor(channel);
    if (!t) return;
    MutexLock hold(t->lock);
    SOggChannel& c = t->channels[channel / OGG_STRIDE];
    // Added to the waiting command, so a play posted just before is kept and starts at the new
    // position.
    c.command |= OGG_CMD_SEEK;
    c.requestedSeconds = seconds;
}

namespace {

// A channel without a source reads as AL_INITIAL, which sends pause and resume on to the waiting
// command.
ALint StateOfSource(int channel) {
    ALint state = AL_INITIAL;
    if (channel >= 0 && channel < static_cast<int>(g_Audio.sources.size())) {
        alGetSourcei(g_Audio.sources[static_cast<size_t>(channel)], AL_SOURCE_STATE, &state);
    }
    return state;
}

}  // namespace

void COggAudio::PauseSound(int channel) {
    const ALint state = StateOfSource(channel);
    if (state == AL_PAUSED) return;
    if (state == AL_PLAYING) {
        // A playing source is paused directly, without waiting for the worker. Its stream stays
        // open and its queue stays in place.
        alSourcePause(g_Audio.sources[static_cast<size_t>(channel)]);
        return;
    }
    SOggThread* t = ThreadFor(channel);
    if (!t) return;
    MutexLock hold(t->lock);
    SOggChannel& c = t->channels[channel / OGG_STRIDE];
    // The sound may still be waiting for its worker. The mark makes RunChannel pause it right
    // after starting it; without a waiting play there is nothing to mark.
    if (c.command & OGG_CMD_PLAY) c.command |= OGG_CMD_PAUSED;
}

void COggAudio::ResumeSound(int channel) {
    const ALint state = StateOfSource(channel);
    if (state == AL_PLAYING) return;
    if (state == AL_PAUSED) {
        alSourcePlay(g_Audio.sources[static_cast<size_t>(channel)]);
        return;
    }
    SOggThread* t = ThreadFor(channel);
    if (!t) return;
    MutexLock hold(t->lock);
    SOggChannel& c = t->channels[channel / OGG_STRIDE];
    // Takes the mark off a play that has not been taken yet, so it starts sounding at once.
    if (c.command & OGG_CMD_PLAY) c.command &= static_cast<uint8_t>(~OGG_CMD_PAUSED);
}

SOggChannel* COggAudio::FindChannel(int channel, int group) {
    if (group == -1) {
        if (!threads || channel < 0 || channel >= channelTotal) return nullptr;
        SOggThread* t = &threads[channel % OGG_STRIDE];
        // Unlike ThreadFor, a lookup does not start the thread; a channel of an unstarted one is
        // simply not found.
        return t->started ? &t->channels[channel / OGG_STRIDE] : nullptr;
    }
    SOggSyncGroup* g = GroupAt(group);
    if (!g) return nullptr;
    for (int i = 0; i < g->added && i < g->capacity; ++i) {
        // Group members are matched by their globalNumber, not by their place in the group.
        if (g->members[i].globalNumber == channel) return &g->members[i];
    }
    return nullptr;
}

void COggAudio::GetSoundInfo(AudioSound* sound) {
    if (!sound) return;
    // Silent here because Ogg_ReadSoundInfo tries again with reporting on, so a missing file is
    // reported once.
    if (sound->streamed && sound->resolvedPath.empty()) ResolvePath(sound, false);
    Ogg_ReadSoundInfo(sound);
}

void COggAudio::Update(std::vector<AudioVoice*>& voices) {
    if (threads) {
        for (int i = 0; i < threadCount; ++i) {
            SOggThread* t = &threads[i];
            if (!t->started) continue;
            t->FlushLog();
            for (int k = 0; k < t->count; ++k) {
                SOggChannel* c = &t->channels[k];
                // The numbers rise with k, so the first one beyond the voices ends the search of
                // this thread.
                if (c->globalNumber >= static_cast<int>(voices.size())) break;
                AudioVoice* v = voices[static_cast<size_t>(c->globalNumber)];
                if (!v || !v->active || !v->streamed) continue;
                uint8_t active;
                {
                    MutexLock hold(t->lock);
                    active = c->active;
                }
                // Done after the lock is released, so releasing a voice does not hold up the
                // worker.
                if (!active) AudioVoice_Release(v);
            }
        }
    }
    // Destroyed streams go once no channel and no sync-group member plays them.
    for (size_t i = g_Audio.streams.size(); i-- > 0;) {
        AudioSound* s = g_Audio.streams[i];
        if (!s || !s->destroyed) continue;
        int users = 0;
        for (int k = 0; threads && k < threadCount; ++k) {
            SOggThread* t = &threads[k];
            if (!t->started) continue;
            MutexLock hold(t->lock);
            for (int j = 0; j < t->count; ++j) {
                const SOggChannel& c = t->channels[j];
                // Both pointers count: the worker may still be playing the old sound while a new
                // one waits to be taken.
                if ((c.sound == s || c.pendingSound == s) && c.active) ++users;
            }
        }
        if (SyncGroupsUseSound(s)) ++users;
        if (users == 0) {
            delete s;
            // The slot is emptied, not removed, so the other streams keep their indexes.
            g_Audio.streams[i] = nullptr;
        }
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        SOggSyncGroup* g = groups[i];
        // A true result from the group's FlushLog is the signal to destroy it, and it is done on
        // this thread.
        if (g && g->FlushLog()) DestroySyncGroup(static_cast<int>(i));
    }
}

void COggAudio::Suspend() {
    if (!threads) return;
    // The loop below waits until each started worker has finished its round, so on return no
    // worker is decoding or changing a source. The sources themselves are not paused here.
    g_OggSuspended = true;
    for (int i = 0; i < threadCount; ++i) {
        SOggThread* t = &threads[i];
        if (!t->started) continue;
        while (!t->suspended.load() && t->running.load()) Thread_Sleep(1);
        DebugConsole->Output("Ogg thread %d suspended\n", i);
    }
}

void COggAudio::Resume() { g_OggSuspended = false; }

void COggAudio::Shutdown() {
    if (threads) {
        for (int i = 0; i < threadCount; ++i) {
            SOggThread* t = &threads[i];
            if (!t->started) continue;
            {
                MutexLock hold(t->lock);
                // Written under the lock the worker reads it with. Join must follow before
                // Release, which frees that same lock.
                t->quit = true;
            }
            Thread::Join(t->thread);
            t->Release();
        }
        // Init made one of these for each thread, started or not, so they are deleted apart from
        // Release.
        for (int i = 0; i < threadCount; ++i) delete threads[i].termMutex;
        delete[] threads;
        threads = nullptr;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i]) DestroySyncGroup(static_cast<int>(i));
    }
    groups.clear();
    groupsUsed = 0;
    // Cleared so that workers started after another Init do not begin suspended.
    g_OggSuspended = false;
}

// -------------------------------------------------------- whole-sound work

uint32_t DecompressOgg(AudioSound* sound) {
    if (!sound || !sound->compressedData || sound->compressedLength <= 0) return 0;
    DebugConsole->Output("Decoding ogg %s ...\n", sound->name.c_str());
    // Serves just as the data source of the memory callbacks; it has no buffers, no halves and no
    // mixer source.
    SOggChannel scratch;
    scratch.Init();
    scratch.sound = sound;
    const int code = ov_open_callbacks(&scratch, &scratch.decoder, nullptr, 0, OggMem_Callbacks);
    if (code != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", code, sound->name.c_str());
        return 0;
    }
    scratch.decoderOpen = true;
    const vorbis_info* vi = ov_info(&scratch.decoder, -1);
    const int frameBytes = vi && vi->channels == 1 ? 2 : 4;
    const int64_t total = ov_pcm_total(&scratch.decoder, -1);
    // The limit is checked by division, so the product cannot overflow: stereo allows 536870911
    // frames and mono 1073741823.
    const int64_t size64 = total > 0 && total <= INT32_MAX / frameBytes ? total * frameBytes : -1;
    if (size64 <= 0 || !vi || vi->rate <= 0) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                             static_cast<int>(total > 0 ? total * frameBytes : total), sound->name.c_str());
        scratch.Clear();
        return 0;
    }
    const int size = static_cast<int>(size64);
    // The header's total is trusted for nothing but a cap: the block starts
    // small and grows with what actually decodes. The decoder hands out
    // whole frames of the stream's channels only (more than the 4 bytes a
    // frame counted above when there are more than two), so the block grows
    // whenever the largest frame (255 channels; a chained stream's links may
    // differ) no longer fits the room left, and the decode ends where a
    // single block of the whole size would end it.
    const int decodedFrame = 2 * 255;
    MemoryManager::PushTag("Files/Sound/Audio_Ogg");
    // Starts at 65536 bytes, or at the full size if that is smaller.
    int capacity = size < 65536 ? size : 65536;
    char* block = static_cast<char*>(ZV_ALLOC(static_cast<uint64_t>(capacity), true));
    int decoded = 0;
    while (block && decoded < size) {
        if (capacity - decoded < decodedFrame && capacity < size) {
            // Doubles until doubling would pass the full size: 200000 bytes are reached by way of
            // 65536 and 131072. This also keeps the product within an int.
            const int grown = capacity > size / 2 ? size : capacity * 2;
            char* bigger = static_cast<char*>(ZV_REALLOC(block, static_cast<uint64_t>(grown)));
            if (!bigger) {
                // A failed reallocation leaves the old block valid, so it has to be freed here.
                ZV_FREE(block);
                block = nullptr;
                break;
            }
            block = bigger;
            capacity = grown;
        }
        int bitstream = 0;
        const long r = ov_read(&scratch.decoder, block + decoded, capacity - decoded, &bitstream);
        if (r < 0) DebugConsole->Output("ov_read error: %d\n", static_cast<int>(r));
        // An error in the middle ends the decode but keeps what came before it, so a damaged sound
        // plays as far as it was read.
        if (r <= 0) break;
        decoded += static_cast<int>(r);
    }
    // The loop leaves by break and never by return, so the tag is popped on each way out.
    MemoryManager::PopTag();
    if (!block) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", size, sound->name.c_str());
        scratch.Clear();
        return 0;
    }
    if (decoded != size) DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", decoded, size);
    decoded -= decoded % frameBytes;
    // vi points into the decoder, so the rate is read before Clear.
    const long rate = vi->rate;
    scratch.Clear();
    if (decoded <= 0) {
        // Nothing decoded: no buffer, and the block goes now.
        ZV_FREE(block);
        return 0;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    const ALenum format = frameBytes == 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(buffer, format, block, decoded, static_cast<ALsizei>(rate));
    if (Audio_CheckError("DecompressOgg: alBufferData") != AL_NO_ERROR || buffer == 0) {
        // On failure neither the buffer nor the block is kept, and the caller gets 0.
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        ZV_FREE(block);
        return 0;
    }
    // The block now belongs to the buffer once the caller marks it so.
    return buffer;
}

// Measures a sound from its headers and frame total without decoding it. If the data is missing or
// cannot be opened, it returns early and leaves the length, rate, channels and total as they were.
void Ogg_ReadSoundInfo(AudioSound* sound) {
    if (!sound) return;
    SOggChannel scratch;
    scratch.Init();
    scratch.sound = sound;
    if (sound->streamed) {
        if (!ResolvePath(sound, true)) return;
        FILE* f = std::fopen(sound->resolvedPath.c_str(), "rb");
        if (!f) return;
        if (ov_open(f, &scratch.decoder, nullptr, 0) != 0) {
            std::fclose(f);
            return;
        }
    } else {
        if (!sound->compressedData || sound->compressedLength <= 0) return;
        if (ov_open_callbacks(&scratch, &scratch.decoder, nullptr, 0, OggMem_Callbacks) != 0) return;
    }
    scratch.decoderOpen = true;
    const vorbis_info* vi = ov_info(&scratch.decoder, -1);
    const int64_t total = ov_pcm_total(&scratch.decoder, -1);
    const int rate = vi ? static_cast<int>(vi->rate) : 0;
    // A stream whose total cannot be told, or one without a rate, gets length 0 and avoids a
    // division by zero. Otherwise 441000 frames at 44100 Hz give 10 seconds.
    if (total == OV_EINVAL || rate <= 0) {
        sound->length = 0.0f;
    } else {
        sound->length = static_cast<float>(total) / static_cast<float>(rate);
    }
    sound->sampleRate = rate;
    sound->channels = vi ? vi->channels : 1;
    sound->totalFrames = total;
    // Also closes the file of a streamed sound; a later play opens it anew.
    scratch.Clear();
}

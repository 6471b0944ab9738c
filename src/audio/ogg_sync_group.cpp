// Sync groups: several Ogg streams decoded on one thread and mixed, each with
// its own gain ramp, into one 16-bit buffer pair on a source of the group's
// own, every member held at the group's position in sample frames.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/threads.h"
#include "foundation/timing.h"

namespace {

// Two halves of 16384 bytes plus 127 bytes of slack: 2 * 16384 + 127 = 32895. The slack lets Start
// move the first half up to a 128-byte boundary without running past the block.
constexpr int MIX_BLOCK_BYTES = 32895;
// MixChannels skips a member only when both its last mixed gain and its sound's present volume lie
// below this, so a fade down to 0 still gets its final ramp.
constexpr float SILENT_GAIN = 0.01f;

// Adapts the group's Log to the plain callback that Open and OggChannel_Read take, with the group
// as owner. The line is formatted here and handed on through "%s", so a percent sign in the
// finished text is not read as a format again.
void GroupLog(void* owner, const char* format, ...) {
    SOggSyncGroup* g = static_cast<SOggSyncGroup*>(owner);
    char line[255];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g->Log("%s", line);
}

// OpenAL gives back only buffers it has finished with, so the callers stop the source first, which
// marks the whole queue as processed.
void UnqueueAll(uint32_t source) {
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

void SyncThreadMain(Thread* thread);

}  // namespace

// Appends to the text that FlushLog prints later, so the group's thread does not write to the
// console itself. One message is cut at 254 characters, and text that no longer fits the 2048-byte
// store is dropped. It takes the group's lock, which is why StartPlay logs before it locks to set
// the failed flag.
void SOggSyncGroup::Log(const char* format, ...) {
    char line[255];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    MutexLock hold(lock);
    const size_t used = std::strlen(text);
    std::snprintf(text + used, OGG_TEXT_BYTES - used, "%s", line);
    messagePending = true;
}

// Without a lock the group was never started or is already released, and the answer is false.
bool SOggSyncGroup::FlushLog() {
    if (!lock) return false;
    MutexLock hold(lock);
    if (messagePending) {
        DebugConsole->Output("(%d): ", index);
        DebugConsole->Output("%s", text);
        text[0] = 0;
        messagePending = false;
    }
    return failed;
}

// Builds everything the thread touches before starting it. On failure Release leaves the lock
// null, and AddSound, FlushLog, UsesSound and the play, stop, pause and resume calls test for that
// and return early.
bool SOggSyncGroup::Start(int groupIndex, int memberCapacity) {
    capacity = memberCapacity;
    members = new SOggChannel[static_cast<size_t>(capacity > 0 ? capacity : 1)];
    for (int i = 0; i < capacity; ++i) members[i].Init();
    messagePending = failed = quit = false;
    running = suspended = false;
    index = groupIndex;
    mix = static_cast<uint8_t*>(std::malloc(MIX_BLOCK_BYTES));
    if (mix) {
        // Rounds up to the next multiple of 128: an address ending in 0x1010 becomes 0x108f after
        // the addition and 0x1080 after the mask. The original pointer stays in mix because free
        // needs it.
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mix) + 127) & ~static_cast<uintptr_t>(127);
        half[0] = reinterpret_cast<int16_t*>(aligned);
        // The offset counts 16-bit samples: 8192 of them are the 16384 bytes of one half.
        half[1] = half[0] + OGG_HALF_BYTES / 2;
    }
    alGenSources(1, &source);
    // The source stays mute until StartPlay has queued real data and raises the gain to 1.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(source, ZV_AL_DIRECT, 1);
    alGenBuffers(2, buffers);
    halfIndex = 0;
    for (int i = 0; i < capacity; ++i) {
        members[i].CreateBuffers(-1, 0);
        members[i].globalNumber = -1;
    }
    // Sixteen bytes per member; the thread stores the member's command in the first of them on
    // each pass that is not suspended.
    snapshot = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity > 0 ? capacity : 1), 16));
    lock = new Mutex("OggMutex");
    termMutex = new Mutex("TermMutex");
    thread = new Thread();
    // Set before the thread starts, since the thread clears it as its last act; setting it
    // afterwards could overwrite that.
    running = true;
    // With no mix block the thread is not started at all, and the message shows -1 in place of a
    // thread error.
    if (!mix || !Thread::Start(thread, SyncThreadMain, this, "Ogg Sync Thread", 0)) {
        running = false;
        DebugConsole->Output("Error %d creating ogg thread\n", mix ? thread->error : -1);
        Release();
        return false;
    }
    started = true;
    return true;
}

// Must run with no group thread alive, because it frees the members and buffers that thread uses:
// Quit joins first, and Start calls it only when the thread did not start. termMutex is left for
// DestroySyncGroup to delete.
void SOggSyncGroup::Release() {
    if (mix) {
        alSourceStop(source);
        // OpenAL refuses to delete a buffer that is still attached to a source, so the queue is
        // detached before the buffers go.
        alSourcei(source, AL_BUFFER, 0);
        alDeleteBuffers(2, buffers);
        alDeleteSources(1, &source);
    }
    if (lock) {
        // Members are read under the lock by the main thread's checks.
        MutexLock hold(lock);
        for (int i = 0; i < capacity; ++i) members[i].Release();
        delete[] members;
        members = nullptr;
        capacity = 0;
        added = 0;
    } else {
        for (int i = 0; i < capacity; ++i) members[i].Release();
        delete[] members;
        members = nullptr;
        capacity = 0;
        added = 0;
    }
    // Deleted after the scope above has let go of it; the null that follows is what the early
    // returns of the other methods look for.
    delete lock;
    lock = nullptr;
    std::free(snapshot);
    snapshot = nullptr;
    std::free(mix);
    mix = nullptr;
    half[0] = half[1] = nullptr;
    delete thread;
    thread = nullptr;
    started = false;
}

void SOggSyncGroup::Quit() {
    if (started) {
        {
            MutexLock hold(lock);
            quit = true;
        }
        // The lock must be free by now: the thread takes it to see the quit flag, also while
        // suspended, and again on its way out to reset the members.
        Thread::Join(thread);
        // The thread has ended, so the text can be read without the lock.
        if (messagePending) DebugConsole->Output("%s", text);
    }
    Release();
}

// Posts a sound to a member and returns its slot; the thread adopts it on a later pass, and its
// stream is opened by the next play request. With autoSlot the slot passed in is ignored and
// sounds take 0, 1, 2 and so on. A full group returns its capacity, which is no valid slot, and
// changes no member.
int SOggSyncGroup::AddSound(int slot, AudioSound* sound, bool loopSound, int listenerMask, float position) {
    if (!lock) return added;
    if (autoSlot) {
        slot = added;
        if (added >= capacity) {
            DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
            return slot;
        }
        ++added;
    }
    if (slot < 0 || slot >= capacity) return slot;
    MutexLock hold(lock);
    SOggChannel& m = members[slot];
    uint8_t command = loopSound ? (OGG_CMD_PLAY | OGG_CMD_LOOP) : OGG_CMD_PLAY;
    if (position > 0) {
        command |= OGG_CMD_SEEK;
        m.requestedSeconds = position;
    } else {
        m.requestedSeconds = 0.0f;
    }
    m.command = command;
    m.listenerMask = listenerMask;
    m.pendingSound = sound;
    m.active = 1;
    m.processed = 0;
    return slot;
}

// Checks both pointers because they can differ until the thread's next pass: one is the sound the
// thread works with, the other the sound it will take over. A sound is free of the group only when
// neither refers to it.
bool SOggSyncGroup::UsesSound(const AudioSound* sound) {
    if (!lock) return false;
    MutexLock hold(lock);
    for (int i = 0; i < added && i < capacity; ++i) {
        if (members[i].sound == sound || members[i].pendingSound == sound) return true;
    }
    return false;
}

// Runs on the group's thread, which owns the decoder and state, so only the active flag needs the
// lock. Clearing it is what lets AnyMemberActive see that a group without looping has finished;
// the next StartPlay sets it again.
void SOggSyncGroup::EndMember(SOggChannel* m) {
    m->Clear();
    m->state = OGG_IDLE;
    m->processed = 0;
    MutexLock hold(lock);
    m->active = 0;
}

// Decodes one block into the member's own half and adds it to the group's current half, so that
// half must have been cleared before the first member. Returns the byte count, or a value below 1
// with nothing mixed at the end of data or on an error.
int SOggSyncGroup::ReadAndMix(SOggChannel* m, bool loopFlag) {
    int16_t* in = reinterpret_cast<int16_t*>(m->half[m->halfIndex]);
    const int count = OggChannel_Read(m, 0, loopFlag, false, GroupLog, this);
    // OggChannel_Read flipped the member's half already.
    if (count < 1) return count;
    const float g0 = m->memberGain;
    const float g1 = m->sound ? m->sound->volume.load() : 0.0f;
    const int samples = count / 2;
    int16_t* out = half[halfIndex];
    for (int k = 0; k < samples; ++k) {
        // Spreads a volume change evenly over the block. From gain 0 to 1 over 8192 samples,
        // sample 4096 gets 0.5; the last sample stops one step short of the new gain, which is
        // where the next block begins.
        const float gain = g0 + (g1 - g0) * static_cast<float>(k) / static_cast<float>(samples);
        // The sum is formed in an int so that it can exceed 16 bits before it is clamped: 30000 +
        // 10000 gives 40000, stored as 32767.
        int v = out[k] + static_cast<int>(static_cast<float>(in[k]) * gain);
        if (v > 32767) v = 32767;
        if (v < -32767) v = -32767;
        out[k] = static_cast<int16_t>(v);
    }
    m->memberGain = g1;
    return count;
}

// Adds one block of the members to the current half. The caller must have cleared that half and
// set position to the block's first frame, and must advance position only afterwards.
void SOggSyncGroup::MixChannels(int n, bool loopFlag) {
    for (int i = 0; i < n && i < capacity; ++i) {
        SOggChannel* m = &members[i];
        // A member whose length is unknown or 0 frames has no place at the
        // group's position: it stays silent.
        if (m->memberLength <= 0 || !m->decoderOpen) continue;
        const float soundGain = m->sound ? m->sound->volume.load() : 0.0f;
        // A silent member is not decoded, so its decoder falls behind; the seek below brings it
        // back to the group's position once it is audible again.
        if (m->memberGain < SILENT_GAIN && soundGain < SILENT_GAIN) continue;
        // A short member wraps inside a longer group: with a length of 100000 frames and the group
        // at 250000, it plays from frame 50000.
        int64_t p = position % m->memberLength;
        if (!loopFlag && position >= m->memberLength) {
            // Without looping a member past its end stays silent.
            EndMember(m);
            continue;
        }
        uint8_t active;
        {
            // The flag is copied and the lock dropped before decoding, because the log callback
            // and EndMember take the lock themselves and the main thread should not wait for a
            // decode.
            MutexLock hold(lock);
            active = m->active;
        }
        if (!active) continue;
        m->processed.fetch_add(1);
        // In steady play the decoder already stands at p and the costly seek is skipped. It is
        // needed after silent blocks or when a member has drifted from the group.
        if (ov_pcm_tell(&m->decoder) != p) ov_pcm_seek(&m->decoder, p);
        const int r = ReadAndMix(m, loopFlag);
        if (r <= 0 || m->state == OGG_LAST_BUFFER) EndMember(m);
    }
}

namespace {

// Members without a usable length are left out: StartPlay marks them active but MixChannels never
// plays or ends them, so counting them would keep a group without looping from finishing.
bool AnyMemberActive(SOggSyncGroup* g, int n) {
    MutexLock hold(g->lock);
    for (int i = 0; i < n && i < g->capacity; ++i) {
        if (g->members[i].active && g->members[i].memberLength > 0) return true;
    }
    return false;
}

// Mixing adds to what is there, so a half that was not cleared would repeat its old audio under
// the new. With no audible member the cleared half goes out as silence.
void ClearHalf(SOggSyncGroup* g, int h) { std::memset(g->half[h], 0, OGG_HALF_BYTES); }

// The play request: every member reopened at frame 0 and the first two
// blocks queued.
bool StartPlay(SOggSyncGroup* g) {
    ClearHalf(g, 0);
    ClearHalf(g, 1);
    g->position = 0;
    int n = 0;
    for (int i = 0; i < g->capacity; ++i) {
        // One past the highest used slot, not the number of sounds: with slots 0 and 2 filled n is
        // 3, and the empty slot is skipped in the loops.
        if (g->members[i].sound) n = i + 1;
    }
    g->memberCount = n;
    g->halfIndex = 0;
    for (int i = 0; i < n; ++i) {
        SOggChannel* m = &g->members[i];
        if (!m->sound) continue;
        // Starting at the present volume keeps the first block free of a ramp.
        m->memberGain = m->sound->volume.load();
        // StopGroup leaves decoders open, so one from an earlier play is closed before the stream
        // is opened again.
        if (m->state != OGG_IDLE) {
            m->Clear();
            m->state = OGG_IDLE;
        }
        if (m->Open(GroupLog, g) != 0) {
            g->Log("failed to open stream file!");
            MutexLock hold(g->lock);
            // The thread leaves its loop when it sees this flag on its next pass, and FlushLog
            // reports it to its caller.
            g->failed = true;
            return false;
        }
        m->state = OGG_LOOPING;
        m->processed = 0;
        m->memberLength = ov_pcm_total(&m->decoder, -1);
        m->halfIndex = 0;
        {
            // Every play reopens the members, also those that ended before.
            MutexLock hold(g->lock);
            m->active = 1;
        }
        // The length is negative for a stream that cannot seek. Such a member could not be held at
        // the group's position, so it is opened but not mixed.
        if (m->memberLength <= 0) continue;
        if (m->memberGain >= SILENT_GAIN) {
            // The decoder was just opened and stands at frame 0, so this first block needs no seek
            // and goes straight into half 0.
            const int r = g->ReadAndMix(m, true);
            if (r <= 0) g->EndMember(m);
        }
    }
    // The first member alone sets the output format and rate, and ReadAndMix adds samples without
    // converting them. Members therefore need the same rate and channel count to play correctly
    // together. If slot 0 has no open stream, stereo at 44100 is used.
    const SOggChannel* first = n > 0 ? &g->members[0] : nullptr;
    const vorbis_info* vi = first && first->decoderOpen ? first->info : nullptr;
    const int channels = vi && vi->channels > 0 ? vi->channels : 2;
    g->format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    g->rate = vi ? static_cast<int>(vi->rate) : 44100;
    // Two bytes per sample: 16384 bytes hold 8192 mono frames or 4096 stereo frames.
    g->framesPerHalf = OGG_HALF_BYTES / (2 * (channels == 1 ? 1 : 2));

    alBufferData(g->buffers[0], g->format, g->half[0], OGG_HALF_BYTES, g->rate);
    // Moved on before the second mix, since MixChannels reads position as the block's start. With
    // stereo it is 4096 for the second block and 8192 once both are queued.
    g->position += g->framesPerHalf;
    g->nextPosition = g->position.load();
    g->halfIndex = 1;
    g->MixChannels(n, g->loop);
    alBufferData(g->buffers[1], g->format, g->half[1], OGG_HALF_BYTES, g->rate);
    g->position += g->framesPerHalf;
    alSourceQueueBuffers(g->source, 2, g->buffers);
    g->nextPosition = g->position.load();
    alSourcePlay(g->source);
    alSourcef(g->source, AL_GAIN, 1.0f);
    // Half 0 is free again because alBufferData copied its contents, so the next refill mixes into
    // it.
    g->halfIndex = 0;
    return true;
}

// Setting the member count to 0 tells the thread that this stop was wanted; otherwise the stopped
// source would look like one that ran dry and be started again. The decoders stay open until the
// next play or the end of the thread.
void StopGroup(SOggSyncGroup* g) {
    alSourceStop(g->source);
    UnqueueAll(g->source);
    g->memberCount = 0;
}

// Each pass collects the posted requests, acts on them and refills the buffers the source has
// finished. Once a group without looping has no active member left, draining stops the refills so
// that what is queued can still play out.
void SyncThreadMain(Thread* thread) {
    SOggSyncGroup* g = static_cast<SOggSyncGroup*>(thread->userData);
    bool draining = false;
    for (;;) {
        const int64_t t0 = Timing_Time();
        bool pace = true;
        g->suspended = g_OggSuspended.load();
        if (!g->suspended) {
            bool failed, quit;
            uint8_t stop, play, pause, resume;
            {
                // Requests are taken and cleared in one hold, so one posted later waits for the
                // next pass. They are flags, not a queue: two play requests within one pass count
                // as one.
                MutexLock hold(g->lock);
                failed = g->failed;
                quit = g->quit;
                stop = g->stopRequest;
                play = g->playRequest;
                pause = g->pauseRequest;
                resume = g->resumeRequest;
                g->stopRequest = g->playRequest = g->pauseRequest = g->resumeRequest = 0;
                for (int i = 0; i < g->capacity; ++i) {
                    SOggChannel& m = g->members[i];
                    g->snapshot[16 * i] = m.command;
                    // Adopted under the lock because UsesSound reads both pointers from the main
                    // thread.
                    m.sound = m.pendingSound;
                    m.seekMilliseconds = static_cast<int32_t>(m.requestedSeconds.load() * 1000.0f);
                    m.command = 0;
                }
            }
            if (failed || quit) break;
            ALint state = AL_INITIAL;
            alGetSourcei(g->source, AL_SOURCE_STATE, &state);
            if (play) {
                if (state == AL_PLAYING) {
                    g->Log("OggSyncThread already playing, ignoring new play request\n");
                    pace = false;
                } else {
                    draining = false;
                    if (!StartPlay(g)) pace = false;
                }
            }
            if (stop) {
                StopGroup(g);
                draining = false;
            }
            // A stopped source with members left has run dry rather than been stopped on request,
            // so it is refilled and started again below.
            if (pace && (state == AL_PLAYING || (state == AL_STOPPED && g->memberCount > 0))) {
                ALint done = 0;
                alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &done);
                for (ALint i = 0; i < done; ++i) {
                    ALuint b = 0;
                    alSourceUnqueueBuffers(g->source, 1, &b);
                    // While draining, finished buffers are taken off but not refilled, so the
                    // queue shrinks to nothing.
                    if (draining) continue;
                    g->nextPosition = g->position + g->framesPerHalf;
                    ClearHalf(g, g->halfIndex);
                    g->MixChannels(g->memberCount, g->loop);
                    alBufferData(b, g->format, g->half[g->halfIndex], OGG_HALF_BYTES, g->rate);
                    g->halfIndex ^= 1;
                    // Committed only after mixing, which needs the old value as the block's start:
                    // at 8192 with 4096 frames per half, the block covers frames 8192 to 12287 and
                    // position becomes 12288.
                    g->position = g->nextPosition.load();
                    alSourceQueueBuffers(g->source, 1, &b);
                    // Without looping, the group ends once every member has.
                    if (!g->loop && !AnyMemberActive(g, g->memberCount)) draining = true;
                }
                ALint queued = 0;
                alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
                // The last queued block has been heard, so the group ends by itself and
                // IsSyncGroupPlaying turns false.
                if (draining && (queued == 0 || state == AL_STOPPED)) {
                    StopGroup(g);
                    draining = false;
                    g->playing = false;
                } else if (state == AL_STOPPED && !draining) {
                    // The source used up both buffers before this pass refilled them. The count of
                    // such restarts is what DrawDebug shows as fails.
                    alSourcePlay(g->source);
                    ++g->restartCount;
                }
                if (pause && state == AL_PLAYING) alSourcePause(g->source);
                if (resume && state == AL_PAUSED) alSourcePlay(g->source);
            } else {
                // A paused source gets no refills and ends up here, so its queue stays as it was
                // until it is resumed.
                if (pause && state == AL_PLAYING) alSourcePause(g->source);
                if (resume && state == AL_PAUSED) alSourcePlay(g->source);
            }
        } else {
            // While suspended only quit is looked at; other requests stay posted until the
            // suspension ends. Leaving the loop from here also releases the lock, which the
            // cleanup below takes again.
            MutexLock hold(g->lock);
            if (g->quit) break;
        }
        if (!pace) continue;
        // Scales the clock difference to milliseconds: 5000 becomes 5 and leaves a sleep of 11. A
        // stereo half at 44100 lasts about 93 ms, so a pass every 16 ms looks at the queue several
        // times per block.
        const int elapsed = static_cast<int>((Timing_Time() - t0) * 0.001);
        if (16 - elapsed > 0) Thread_Sleep(16 - elapsed);
    }
    alSourceStop(g->source);
    UnqueueAll(g->source);
    {
        MutexLock hold(g->lock);
        for (int i = 0; i < g->capacity; ++i) {
            SOggChannel* m = &g->members[i];
            if (m->state != OGG_IDLE) {
                m->Clear();
                m->state = OGG_IDLE;
                m->processed = 0;
            }
            m->active = 0;
        }
    }
    g->running = false;
}

}  // namespace

// ---------------------------------------------------------------- the table

SOggSyncGroup* COggAudio::GroupAt(int index) {
    // Null stands for an index out of range as well as for a slot whose group was destroyed.
    if (index < 0 || index >= static_cast<int>(groups.size())) return nullptr;
    return groups[static_cast<size_t>(index)];
}

// The returned index is the group's handle and stays valid because groups never move between
// slots. The first empty slot is reused; otherwise the table grows, for example from 8 entries to
// 16 when slot 8 is needed. A group whose Start failed still occupies its slot.
int COggAudio::CreateSyncGroup(bool loop) {
    int slot = -1;
    for (int i = 0; i < groupsUsed; ++i) {
        if (!groups[static_cast<size_t>(i)]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        slot = groupsUsed++;
        if (slot >= static_cast<int>(groups.size())) groups.resize(groups.size() + 8, nullptr);
    }
    SOggSyncGroup* g = new SOggSyncGroup();
    g->autoSlot = true;
    g->loop = loop;
    groups[static_cast<size_t>(slot)] = g;
    g->Start(slot, channelTotal / 4);
    return slot;
}

void COggAudio::DestroySyncGroup(int index) {
    SOggSyncGroup* g = GroupAt(index);
    if (!g) return;
    // Joins the thread, so nothing uses the group when it is deleted below.
    g->Quit();
    delete g->termMutex;
    g->termMutex = nullptr;
    delete g;
    groups[static_cast<size_t>(index)] = nullptr;
}

void COggAudio::PlaySyncGroup(int index) {
    SOggSyncGroup* g = GroupAt(index);
    if (!g || !g->lock) return;
    MutexLock hold(g->lock);
    // A group without sounds ignores the request. Otherwise playing is set at once, so
    // IsSyncGroupPlaying is already true before the thread has started the source.
    if (g->added > 0) {
        g->playRequest = 1;
        g->playing = true;
    }
}

void COggAudio::StopSyncGroup(int index) {
    SOggSyncGroup* g = GroupAt(index);
    if (!g || !g->lock) return;
    MutexLock hold(g->lock);
    g->stopRequest = 1;
    // Reported as stopped at once, although the source itself stops only when the thread handles
    // the request.
    g->playing = false;
}

// Leaves the playing flag alone, so a paused group still counts as playing.
void COggAudio::PauseSyncGroup(int index) {
    SOggSyncGroup* g = GroupAt(index);
    if (!g || !g->lock) return;
    MutexLock hold(g->lock);
    g->pauseRequest = 1;
}

void COggAudio::ResumeSyncGroup(int index) {
    SOggSyncGroup* g = GroupAt(index);
    if (!g || !g->lock) return;
    MutexLock hold(g->lock);
    g->resumeRequest = 1;
}

bool COggAudio::IsSyncGroupPlaying(int index) {
    SOggSyncGroup* g = GroupAt(index);
    return g && g->playing.load();
}

double COggAudio::GetSyncGroupPosition(int index) {
    SOggSyncGroup* g = GroupAt(index);
    if (!g) return -1.0;
    int rate = 44100;
    AudioSound* first = nullptr;
    int64_t next = 0;
    if (g->lock) {
        MutexLock hold(g->lock);
        if (g->capacity > 0) first = g->members[0].pendingSound;
    }
    if (first) {
        // The rate is read from the stream on first need, after the lock has been released.
        if (first->sampleRate < 1) GetSoundInfo(first);
        rate = first->sampleRate;
    }
    next = g->nextPosition;
    ALint offset = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    if (rate < 1) return 0.0;
    return static_cast<double>(next + offset) / rate;
}

bool COggAudio::SyncGroupsUseSound(const AudioSound* sound) {
    for (SOggSyncGroup* g : groups) {
        if (g && g->UsesSound(sound)) return true;
    }
    return false;
}

// A debug index of -1 turns the display off; an index without a group prints just the slot count.
void COggAudio::DrawDebug() {
    if (debugGroup == -1) return;
    SOggSyncGroup* g = GroupAt(debugGroup);
    const uint32_t white = 0xffffffff, outline = 0xff000000;
    if (!g) {
        DebugText_PrintOutlined(outline, white, 10, 100, "Audio Sync Count %d", groupsUsed);
        return;
    }
    const float L = debugLineHeight;
    DebugText_PrintOutlined(outline, white, 10, 100, "Audio Sync Count %d Debug %d, %d channels, %d fails", groupsUsed,
                            debugGroup, g->added, g->restartCount);
    float y = 100 + 2 * L;
    ALint queued = 0, offset = 0, state = AL_INITIAL;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    AudioSound* firstSound = g->capacity > 0 ? g->members[0].pendingSound : nullptr;
    const int c = firstSound ? firstSound->channels : 1;
    for (int i = 0; i < queued; ++i) DebugOverlay_FillRect(white, 10 + 105 * i, y, 100, L);
    // Turns a frame offset into a place along a 100-wide box that stands for one 16384-byte
    // buffer: 2048 stereo frames are 8192 bytes, half a buffer, so the mark moves 50 to the right.
    if (queued > 0) DebugOverlay_FillRect(0xff0000ff, 10 + 100 * (2.0f * offset * c / 16384.0f), y, 1, L);
    DebugText_PrintOutlined(outline, white, 10, y, "%d buffers queued", static_cast<int>(queued));
    y += 2 * L;
    for (int i = 0; i < g->added && i < g->capacity; ++i) {
        SOggChannel* m = &g->members[i];
        AudioSound* s = m->pendingSound;
        if (s && s->sampleRate < 1) GetSoundInfo(s);
        uint32_t colour = s && s->volume.load() > SILENT_GAIN ? 0xff00ff00 : 0xff0000ff;
        long long size = 0;
        const long long total = s ? s->totalFrames : 0;
        switch (state) {
            case AL_INITIAL: colour = 0xff00ffff; break;
            case AL_PLAYING: size = total; break;
            case AL_PAUSED: size = total; colour = 0xffff0000; break;
            case AL_STOPPED: size = total; colour = 0xffff00ff; break;
            default: break;
        }
        const long long length = m->memberLength;
        // Guards the modulo against a length of 0 or an error code. Before its first play a member
        // has the largest possible length, so the position shows unwrapped.
        const long long at = length > 0 ? g->position % length : 0;
        DebugText_PrintOutlined(outline, colour, 10, y, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                                s ? s->name.c_str() : "NULL", size, s ? s->channels : 1, s ? s->sampleRate : 44100, length,
                                at);
        y += L;
    }
}

// The system-library output device after its stream ran dry: the playback
// thread drives a fake system source here, whose queue the test plays one
// buffer at a time. Every block the device hands over is numbered by its
// upload; a restart after an underrun must play only blocks not heard yet.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "audio/mixer/zvopenal.h"

namespace {

// A streaming source as the system library keeps one: a queue of buffer
// names and the position of the buffer playing. A stopped source has no
// current buffer, so every queued buffer counts as processed.
struct FakeSource {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<ALuint> queue;
    size_t current = 0;
    ALint state = AL_INITIAL;
    std::map<ALuint, int> uploadOf;  // buffer name -> number of its last upload
    int uploads = 0;
    ALenum error = AL_NO_ERROR;
    bool frozen = false;  // reports nothing processed: the thread stalls
    int idlePolls = 0;    // polls that found nothing processed since the last queueing
    std::vector<int> played;
};
FakeSource* g_fake = nullptr;

ALint Processed(const FakeSource& f) {
    return f.state == AL_PLAYING ? static_cast<ALint>(f.current) : static_cast<ALint>(f.queue.size());
}

void FakeGenBuffers(ALsizei n, ALuint* names) {
    for (ALsizei i = 0; i < n; ++i) names[i] = static_cast<ALuint>(10 + i);
}
void FakeGenSources(ALsizei n, ALuint* names) {
    for (ALsizei i = 0; i < n; ++i) names[i] = static_cast<ALuint>(1 + i);
}
ALenum FakeGetError() {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    const ALenum e = g_fake->error;
    g_fake->error = AL_NO_ERROR;
    return e;
}
void FakeBufferData(ALuint name, ALenum, const ALvoid*, ALsizei, ALsizei) {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    g_fake->uploadOf[name] = ++g_fake->uploads;
}
void FakeQueue(ALuint, ALsizei n, const ALuint* names) {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    for (ALsizei i = 0; i < n; ++i) g_fake->queue.push_back(names[i]);
    g_fake->idlePolls = 0;
    g_fake->changed.notify_all();
}
void FakeUnqueue(ALuint, ALsizei n, ALuint* names) {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    if (n > Processed(*g_fake)) {
        g_fake->error = AL_INVALID_VALUE;
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        names[i] = g_fake->queue.front();
        g_fake->queue.pop_front();
        if (g_fake->state == AL_PLAYING) --g_fake->current;
    }
}
void FakePlay(ALuint) {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    if (g_fake->state != AL_PLAYING) {
        g_fake->current = 0;
        g_fake->state = g_fake->queue.empty() ? AL_STOPPED : AL_PLAYING;
    }
    g_fake->changed.notify_all();
}
void FakeStop(ALuint) {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    g_fake->state = AL_STOPPED;
}
void FakeGetSourcei(ALuint, ALenum param, ALint* value) {
    std::lock_guard<std::mutex> hold(g_fake->lock);
    if (param == AL_SOURCE_STATE) *value = g_fake->state;
    else if (param == AL_BUFFERS_PROCESSED) {
        *value = g_fake->frozen ? 0 : Processed(*g_fake);
        if (*value == 0 && !g_fake->frozen) {
            ++g_fake->idlePolls;
            g_fake->changed.notify_all();
        }
    }
    else if (param == AL_BUFFERS_QUEUED) *value = static_cast<ALint>(g_fake->queue.size());
    else *value = 0;
}
void FakeDeleteSources(ALsizei, const ALuint*) {}
void FakeDeleteBuffers(ALsizei, const ALuint*) {}

// Waits (with a bound far above any machine's pace) until the device has
// put every buffer back in the queue and is polling again, so that the
// test's next move never lands in the middle of one of its rounds.
bool WaitUntilRefilled(FakeSource& f) {
    std::unique_lock<std::mutex> hold(f.lock);
    return f.changed.wait_for(hold, std::chrono::seconds(30), [&] {
        return f.state == AL_PLAYING && f.queue.size() == 4 && f.current == 0 && f.idlePolls > 0;
    });
}

// The buffer playing finishes; the source stops after the last one.
void PlayOne(FakeSource& f) {
    std::lock_guard<std::mutex> hold(f.lock);
    ASSERT_EQ(f.state, AL_PLAYING);
    ASSERT_LT(f.current, f.queue.size());
    f.played.push_back(f.uploadOf[f.queue[f.current]]);
    if (++f.current == f.queue.size()) f.state = AL_STOPPED;
}

}  // namespace

TEST(MixerOutputUnderrun, TheRestartPlaysOnlyBlocksNotHeardYet) {
    ALCdevice_openal* device = new ALCdevice_openal();
    if (device->Failed()) {
        delete device;
        GTEST_SKIP() << "no system OpenAL library to load";
    }
    FakeSource fake;
    g_fake = &fake;
    SystemOpenAL& s = g_SystemOpenAL;
    SystemOpenAL saved;
    saved.alGenBuffers = s.alGenBuffers;
    saved.alGenSources = s.alGenSources;
    saved.alGetError = s.alGetError;
    saved.alBufferData = s.alBufferData;
    saved.alSourceQueueBuffers = s.alSourceQueueBuffers;
    saved.alSourcePlay = s.alSourcePlay;
    saved.alSourceStop = s.alSourceStop;
    saved.alGetSourcei = s.alGetSourcei;
    saved.alSourceUnqueueBuffers = s.alSourceUnqueueBuffers;
    saved.alDeleteSources = s.alDeleteSources;
    saved.alDeleteBuffers = s.alDeleteBuffers;
    s.alGenBuffers = FakeGenBuffers;
    s.alGenSources = FakeGenSources;
    s.alGetError = FakeGetError;
    s.alBufferData = FakeBufferData;
    s.alSourceQueueBuffers = FakeQueue;
    s.alSourcePlay = FakePlay;
    s.alSourceStop = FakeStop;
    s.alGetSourcei = FakeGetSourcei;
    s.alSourceUnqueueBuffers = FakeUnqueue;
    s.alDeleteSources = FakeDeleteSources;
    s.alDeleteBuffers = FakeDeleteBuffers;

    device->Start();
    ASSERT_FALSE(device->Failed());
    // Steady playing: each finished buffer is refilled behind the others.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(WaitUntilRefilled(fake)) << "round " << i;
        PlayOne(fake);
    }
    ASSERT_TRUE(WaitUntilRefilled(fake));
    // A stall: the thread sees nothing processed while the whole queue plays
    // and the source stops.
    {
        std::lock_guard<std::mutex> hold(fake.lock);
        fake.frozen = true;
    }
    for (int i = 0; i < 4; ++i) PlayOne(fake);
    {
        std::lock_guard<std::mutex> hold(fake.lock);
        ASSERT_EQ(fake.state, AL_STOPPED);
        fake.frozen = false;
        fake.changed.notify_all();
    }
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(WaitUntilRefilled(fake)) << "after the stall, round " << i;
        PlayOne(fake);
    }
    device->Stop();

    // Every block was heard once, in the order it was made.
    ASSERT_EQ(fake.played.size(), 18u);
    for (size_t i = 1; i < fake.played.size(); ++i)
        EXPECT_GT(fake.played[i], fake.played[i - 1]) << "block " << i << " of " << testing::PrintToString(fake.played);

    s.alGenBuffers = saved.alGenBuffers;
    s.alGenSources = saved.alGenSources;
    s.alGetError = saved.alGetError;
    s.alBufferData = saved.alBufferData;
    s.alSourceQueueBuffers = saved.alSourceQueueBuffers;
    s.alSourcePlay = saved.alSourcePlay;
    s.alSourceStop = saved.alSourceStop;
    s.alGetSourcei = saved.alGetSourcei;
    s.alSourceUnqueueBuffers = saved.alSourceUnqueueBuffers;
    s.alDeleteSources = saved.alDeleteSources;
    s.alDeleteBuffers = saved.alDeleteBuffers;
    delete device;
    g_fake = nullptr;
}

// The software mixer driven directly: calls, errors, spatialisation and the
// mixing pass (ALu_Mix / ALu_Advance) on a device with no thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer/zvopenal.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"

namespace {

// Square root of one half, the gain each channel gets when a sound is split evenly. The two
// squares add up to 1 (0.5 + 0.5), so a centred source carries the same power as one panned hard
// to a side.
const float kHalfRoot2 = 0.70710677f;

// Runs fn and returns what it printed. The flush pushes text still sitting in the stdio buffer out
// before the capture is closed. gtest allows one stdout capture at a time, so fn must not start
// another.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A context current on a set-up null device whose thread is never started:
// the test itself plays the device thread.
class Mixer : public ::testing::Test {
protected:
    // The order matters: speakers are set up before a context is made on the device, and the
    // context must be current before any al call. Reading the error clears it, so each test starts
    // at AL_NO_ERROR. The two clock setters take no device or context, so they are put back to 0
    // here; a test that moves them would otherwise shift the start times of the next one.
    void SetUp() override {
        device = new ALCdevice_null();
        ALCdevice_struct::SetupSpeakers(device);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        alGetError();
        ZVOpenAL_SetLastMixTime(0);
        ZVOpenAL_SetTickTime(0);
    }
    // Taken down in reverse: the context stops being current, is destroyed, and then its device is
    // closed. There is no delete for the device made in SetUp; alcCloseDevice is the last use of
    // the pointer.
    void TearDown() override {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }

    // The length is in bytes, not frames: 100 frames of 16-bit mono are 200 bytes. Tests that
    // expect one buffer frame per output frame at pitch 1 depend on the default rate of 48000,
    // which matches the device's output rate.
    ALuint Buffer(ALenum format, const void* data, int bytes, int rate = 48000) {
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, format, data, bytes, rate);
        return b;
    }
    // Buffer 0 leaves the source empty, which suits tests that queue buffers later or look only at
    // parameters and gains.
    ALuint Source(ALuint buffer) {
        ALuint s = 0;
        alGenSources(1, &s);
        if (buffer) alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        return s;
    }
    // Runs one mixing pass and returns interleaved stereo: frame i has its left sample at out[i *
    // 2] and its right one at out[i * 2 + 1]. The 0x5555 fill makes samples the pass failed to
    // write stand out from silence. Tests that check play positions follow this with ALu_Advance
    // for the same number of frames.
    std::vector<int16_t> Mix(uint32_t frames) {
        std::vector<int16_t> out(frames * 2, 0x5555);
        ALu_Mix(device, out.data(), frames);
        return out;
    }
    // Finds the mixer's own record by walking the context's source list, so that tests can read
    // fields such as frameIndex and fraction directly. An unknown name gives null, and the callers
    // use the result unchecked, so pass only names that exist.
    MixerSource* Record(ALuint name) {
        for (MixerSource* s = context->sourceHead; s; s = s->next)
            if (s->name == name) return s;
        return nullptr;
    }
    ALint Geti(ALuint s, ALenum p) {
        // A value no test expects, so a getter that fails and writes nothing shows up as a
        // mismatch instead of passing by chance.
        ALint v = -12345;
        alGetSourcei(s, p, &v);
        return v;
    }
    // The gains a source gets right now: [0] left, [1] right.
    std::vector<float> Gains(ALuint s) {
        // The gains are worked out on the spot from the source's present settings, so the source
        // needs neither a buffer nor a play call. Only the first two results are used.
        float r[10];
        ALu_SourceParams(Record(s), context, device, r, Record(s)->gain);
        return {r[0], r[1]};
    }

    ALCdevice_null* device = nullptr;
    ALCcontext* context = nullptr;
};

// Turns the listener and moves one source around it, checking only the split between left and
// right. In every row the squares of the two gains add up to 1.
TEST_F(Mixer, PanningPlacesSourcesAroundTheListener) {
    struct Row {
        const char* name;
        float at[3];
        float pos[3];
        float left, right;
    };
    const float d = 4.0f;
    const Row rows[] = {
        {"ahead", {0, 0, -1}, {0, 0, -d}, kHalfRoot2, kHalfRoot2},
        {"at the listener (ambient only)", {0, 0, -1}, {0, 0, 0}, kHalfRoot2, kHalfRoot2},
        {"hard right of the default listener", {0, 0, -1}, {d, 0, 0}, 0.0f, 1.0f},
        {"hard left of the default listener", {0, 0, -1}, {-d, 0, 0}, 1.0f, 0.0f},
        // The engine's listener looks along +z: +x is then on its left.
        {"+x for a listener looking along +z", {0, 0, 1}, {d, 0, 0}, 1.0f, 0.0f},
        {"straight above: ambient", {0, 0, -1}, {0, d, 0}, kHalfRoot2, kHalfRoot2},
    };
    ALuint s = Source(0);
    // With no rolloff, distance drops out: the inverse model gives r / (r + 0 * (d - r)) = 1, so
    // the gains depend on direction alone although the sources stand 4 units away.
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Three floats for the looking direction, then three for up. The listener's right is their
        // cross product: (0,0,-1) x (0,1,0) = (1,0,0), while looking along +z gives (-1,0,0). That
        // is why the same +x source changes sides.
        float orientation[6] = {r.at[0], r.at[1], r.at[2], 0, 1, 0};
        alListenerfv(AL_ORIENTATION, orientation);
        alSource3f(s, AL_POSITION, r.pos[0], r.pos[1], r.pos[2]);
        std::vector<float> g = Gains(s);
        EXPECT_NEAR(g[0], r.left, 1e-6f);
        EXPECT_NEAR(g[1], r.right, 1e-6f);
    }
}

// Checks each model against a gain worked out by hand, where r is the reference distance, m the
// maximum, f the rolloff and d the source's distance.
TEST_F(Mixer, DistanceModelsAttenuate) {
    struct Row {
        const char* name;
        ALenum model;
        float r, m, f, d;
        float gain;
    };
    // The largest finite float. Used as the maximum distance, it keeps the upper clamp from ever
    // taking effect in that row.
    const float big = 3.4028235e38f;
    // Worked values: inverse is r / (r + f * (d - r)), so 1 / (1 + 1) = 0.5; clamped at m, d = 10
    // becomes 4 and gives 1 / 4. Linear is 1 - f * (d - r) / (m - r), so 1 - 5 / 10 = 0.5; past m
    // it would be -0.9 and is held at 0. Below r, the unclamped linear row gives 1.05 and still
    // ends at 1. Exponent is (d / r) to the power -f, so 2 to the -2 = 0.25.
    const Row rows[] = {
        {"inverse", AL_INVERSE_DISTANCE, 1, big, 1, 2, 0.5f},
        {"inverse, r = 0 does nothing", AL_INVERSE_DISTANCE, 0, big, 1, 2, 1.0f},
        {"inverse clamped", AL_INVERSE_DISTANCE_CLAMPED, 1, big, 1, 2, 0.5f},
        {"inverse clamped below r", AL_INVERSE_DISTANCE_CLAMPED, 1, big, 1, 0.5f, 1.0f},
        {"inverse clamped at m", AL_INVERSE_DISTANCE_CLAMPED, 1, 4, 1, 10, 0.25f},
        {"linear", AL_LINEAR_DISTANCE, 1, 11, 1, 6, 0.5f},
        {"linear past m", AL_LINEAR_DISTANCE, 1, 11, 1, 20, 0.0f},
        {"linear not clamped below r", AL_LINEAR_DISTANCE, 2, 12, 0.5f, 1, 1.0f},
        {"linear clamped", AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 0.5f, 1.0f},
        {"linear clamped mid", AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 6, 0.5f},
        {"exponent", AL_EXPONENT_DISTANCE, 1, big, 2, 2, 0.25f},
        {"exponent clamped", AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 1, 4, 0.5f},
        {"none", AL_NONE, 1, big, 1, 100, 1.0f},
    };
    ALuint s = Source(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The model is set on the source itself, not through alDistanceModel. Each row sets the
        // model and all its parameters, so nothing carries over from the row before.
        alSourcei(s, AL_DISTANCE_MODEL, r.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, r.r);
        alSourcef(s, AL_MAX_DISTANCE, r.m);
        alSourcef(s, AL_ROLLOFF_FACTOR, r.f);
        alSource3f(s, AL_POSITION, 0, 0, -r.d);
        // A rejected setter would leave the previous row's value in place, and the gains below
        // would then be compared under the wrong settings.
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
        // Straight ahead both channels get 0.70710677 of the attenuated gain.
        std::vector<float> g = Gains(s);
        EXPECT_NEAR(g[0], kHalfRoot2 * r.gain, 1e-6f);
        EXPECT_NEAR(g[1], kHalfRoot2 * r.gain, 1e-6f);
    }
}

// The expected gains measure both cone angles from the source's axis to the listener, not as the
// full width of the cone: with an inner angle of 90, a source turned 90 degrees away is still at
// full gain.
TEST_F(Mixer, ConeFadesToItsOuterGainBehindTheSource) {
    ALuint s = Source(0);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(s, AL_CONE_INNER_ANGLE, 90.0f);
    alSourcef(s, AL_CONE_OUTER_ANGLE, 180.0f);
    alSourcef(s, AL_CONE_OUTER_GAIN, 0.2f);
    alSource3f(s, AL_POSITION, 0, 0, -2);
    struct Row {
        const char* name;
        float dir[3];
        float cone;
    };
    // The source is at z = -2, so the listener lies along +z from it. Direction (1,0,-1) is 135
    // degrees off, half way from 90 to 180, which gives 1 + (0.2 - 1) * 45 / 90 = 0.6.
    const Row rows[] = {
        {"facing the listener", {0, 0, 1}, 1.0f},
        {"sideways: inner edge", {1, 0, 0}, 1.0f},
        {"facing away: outer gain", {0, 0, -1}, 0.2f},
        {"half way between the edges", {1, 0, -1}, 0.6f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        alSource3f(s, AL_DIRECTION, r.dir[0], r.dir[1], r.dir[2]);
        EXPECT_NEAR(Gains(s)[0], kHalfRoot2 * r.cone, 1e-5f);
    }
    // Equal angles make an edge of no width: no division by zero.
    alSourcef(s, AL_CONE_INNER_ANGLE, 90.0f);
    alSourcef(s, AL_CONE_OUTER_ANGLE, 90.0f);
    // Sideways is exactly 90 degrees off, right on the edge, where the fade formula would
    // otherwise be 0 / 0.
    alSource3f(s, AL_DIRECTION, 1, 0, 0);
    EXPECT_TRUE(std::isfinite(Gains(s)[0]));
}

TEST_F(Mixer, MixValuesConvertTo16BitWithClamping) {
    // A direct source passes its float samples straight through. (The last
    // frame of a buffer ends the read and is not counted: a spare one follows.)
    const float samples[] = {1.0f, -1.0f, 1.5f, 0.25f, -0.5f, -2.0f, 0.0f};
    ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, samples, sizeof(samples)));
    alSourcei(s, ZV_AL_DIRECT, 1);
    alSourcePlay(s);
    std::vector<int16_t> out = Mix(6);
    // Samples are scaled by 32768 and then clamped: 0.25 becomes 8192, 1.5 would be 49152 and is
    // held at 32767, and 1.0 lands one above the range and is held there too. -1.0 fits exactly.
    const int16_t expected[] = {32767, -32768, 32767, 8192, -16384, -32768};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i * 2], expected[i]) << "frame " << i;
        EXPECT_EQ(out[i * 2 + 1], expected[i]) << "frame " << i;
    }
}

TEST_F(Mixer, PitchTwoReadsTwoFramesPerOutputFrame) {
    std::vector<int16_t> ramp(400);
    // Each value tells which frame it came from. The largest, 399 * 64 = 25536, still fits in 16
    // bits.
    for (int i = 0; i < 400; ++i) ramp[i] = static_cast<int16_t>(i * 64);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, ramp.data(), 800));
    alSourcei(s, ZV_AL_DIRECT, 1);
    alSourcef(s, AL_PITCH, 2.0f);
    alSourcePlay(s);
    std::vector<int16_t> out = Mix(100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i * 2], ramp[i * 2]) << "frame " << i;
    ALu_Advance(device, 100);
    // 100 output frames at two buffer frames each. The step is a whole number, so no fraction is
    // left over.
    EXPECT_EQ(Record(s)->frameIndex, 200u);
    EXPECT_EQ(Record(s)->fraction, 0u);
    // Half speed interpolates half way between frames.
    alSourceStop(s);
    // The source was stopped first, so playing it again starts at frame 0. The indices below are
    // left samples: out[2] is output frame 1, at buffer position 0.5, so (0 + 64) / 2 = 32; out[4]
    // is at position 1, so 64.
    alSourcef(s, AL_PITCH, 0.5f);
    alSourcePlay(s);
    out = Mix(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 32);
    EXPECT_EQ(out[4], 64);
}

TEST_F(Mixer, FirstPassAppliesGainsAtOnceLaterPassesRamp) {
    // A constant signal, so any change in the output comes from the gain alone. 0.5 mixes to
    // 16384.
    std::vector<float> half(4800, 0.5f);
    ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, half.data(), 4800 * 4));
    alSourcei(s, ZV_AL_DIRECT, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    std::vector<int16_t> out = Mix(100);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[198], 16384);
    ALu_Advance(device, 100);

    alSourcef(s, AL_GAIN, 0.5f);
    // The getter reports the gain in use by the mixer, not the one just asked for. The request
    // takes hold over the following pass, which slides from the old gain to the new one to avoid a
    // jump in the sound.
    ALfloat applied = 0;
    alGetSourcef(s, AL_GAIN, &applied);
    EXPECT_EQ(applied, 1.0f) << "the applied gain changes with the next pass";
    out = Mix(100);
    EXPECT_EQ(out[0], 16384) << "a ramp starts at the old gain";
    // out[100] is the left sample of frame 50, half way down the ramp: gain 0.75, so 12288. Frame
    // 99 has gain 0.505, about 8273, so the new gain is fully reached only in the pass after. The
    // tolerance of 2 leaves room for rounding along the ramp.
    EXPECT_NEAR(out[100], static_cast<int>(16384 * (1.0f - 0.5f * 50 / 100)), 2);
    EXPECT_NEAR(out[198], static_cast<int>(16384 * (1.0f - 0.5f * 99 / 100)), 2);
    alGetSourcef(s, AL_GAIN, &applied);
    EXPECT_EQ(applied, 0.5f);
    out = Mix(100);
    EXPECT_EQ(out[0], 8192);
    EXPECT_EQ(out[198], 8192);
}

// Checks that sources are added before output: 8000 - 3000 = 5000 in both channels.
TEST_F(Mixer, TwoSourcesSum) {
    std::vector<int16_t> a(480, 8000), b(480, -3000);
    ALuint s1 = Source(Buffer(AL_FORMAT_MONO16, a.data(), 960));
    ALuint s2 = Source(Buffer(AL_FORMAT_MONO16, b.data(), 960));
    alSourcei(s1, ZV_AL_DIRECT, 1);
    alSourcei(s2, ZV_AL_DIRECT, 1);
    alSourcePlay(s1);
    alSourcePlay(s2);
    std::vector<int16_t> out = Mix(10);
    EXPECT_EQ(out[0], 5000);
    EXPECT_EQ(out[1], 5000);
    // A stereo source feeds left to left and right to right.
    int16_t lr[] = {1000, -2000, 1000, -2000};
    // Takes the -3000 out of the sum; s1 keeps playing. With the stereo source the left becomes
    // 8000 + 1000 and the right 8000 - 2000.
    alSourceStop(s2);
    ALuint s3 = Source(Buffer(AL_FORMAT_STEREO16, lr, sizeof(lr)));
    alSourcei(s3, ZV_AL_DIRECT, 1);
    alSourcePlay(s3);
    out = Mix(2);
    EXPECT_EQ(out[0], 9000);
    EXPECT_EQ(out[1], 6000);
}

TEST_F(Mixer, EightBitAndStereoFormatsMix) {
    // 8-bit samples are unsigned with silence at 128, and mix as (v - 128) * 256: 192 gives 16384,
    // 64 gives -16384 and 255 gives 127 * 256 = 32512. The fifth byte is the spare last frame.
    uint8_t mono8[] = {128, 192, 64, 255, 128};
    ALuint s = Source(Buffer(AL_FORMAT_MONO8, mono8, 5));
    alSourcei(s, ZV_AL_DIRECT, 1);
    alSourcePlay(s);
    std::vector<int16_t> out = Mix(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[4], -16384);
    EXPECT_EQ(out[6], 32512);
}

// A source started between two passes must begin at the matching place inside the next block, not
// at its first frame.
TEST_F(Mixer, LateStartBeginsPartWayIntoTheBlock) {
    std::vector<int16_t> ones(48000, 10000);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, ones.data(), 96000));
    alSourcei(s, ZV_AL_DIRECT, 1);
    // Times are in microseconds, and both must be set before the play call, which fixes the start.
    // The gap of 10000 is 10 ms, or 480 frames at 48000 Hz, so frame 479 is still silent and frame
    // 480 is the first with sound.
    ZVOpenAL_SetLastMixTime(1000000);
    ZVOpenAL_SetTickTime(1010000);  // 10 ms after the last pass
    alSourcePlay(s);
    std::vector<int16_t> out = Mix(1600);
    EXPECT_EQ(out[479 * 2], 0);
    EXPECT_EQ(out[480 * 2], 10000);
    ALu_Advance(device, 1600);
    // Only the frames that sounded count as played: 1600 - 480 = 1120.
    EXPECT_EQ(Record(s)->frameIndex, 1120u);
}

TEST_F(Mixer, StaticSourceStopsAtItsEndAndReplaysFromTheStart) {
    std::vector<int16_t> data(100, 1000);
    ALuint b = Buffer(AL_FORMAT_MONO16, data.data(), 200);
    ALuint s = Source(b);
    alSourcePlay(s);
    Mix(80);
    ALu_Advance(device, 80);
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 80);
    // Only 20 of the 100 frames are left, so the source runs out inside this pass and the advance
    // stops it and rewinds it to frame 0.
    Mix(80);
    ALu_Advance(device, 80);
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(Record(s)->frameIndex, 0u);
    // The buffer stays attached after the end, which is what lets the next play call start over. A
    // queued source that has played through reports 0 instead.
    EXPECT_EQ(Geti(s, AL_BUFFER), 1);
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
}

TEST_F(Mixer, QueuesPlayThroughAndUnqueue) {
    std::vector<int16_t> data(100, 1000);
    ALuint b[3];
    for (ALuint& x : b) x = Buffer(AL_FORMAT_MONO16, data.data(), 200);
    ALuint s = Source(0);
    // Three buffers of 100 frames each, linked in the order of the array.
    alSourceQueueBuffers(s, 3, b);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 3);
    EXPECT_EQ(Geti(s, AL_BUFFER), 1);
    alSourcePlay(s);

    // The fetch crosses into the next queued buffer inside one pass.
    std::vector<int16_t> out = Mix(150);
    // Frame 149 is frame 49 of the second buffer. The first one is used up, so it alone counts as
    // processed after the advance.
    EXPECT_NE(out[149 * 2], 0);
    ALu_Advance(device, 150);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 1);
    ALuint names[3] = {};
    // Asking for more buffers than are processed (2 against 1) fails as a whole: the queue still
    // holds all three afterwards.
    alSourceUnqueueBuffers(s, 2, names);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 3);
    alSourceUnqueueBuffers(s, 1, names);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(names[0], b[0]);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 0);
    // The buffer just taken off goes to the back of the queue, the usual way of streaming. That
    // leaves 50 + 100 + 100 = 250 frames to play, so four passes of 100 are more than enough to
    // reach the end.
    alSourceQueueBuffers(s, 1, names);

    for (int i = 0; i < 4; ++i) {
        Mix(100);
        ALu_Advance(device, 100);
    }
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 3);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);

    // Stop makes every queued buffer processed.
    ALuint t = Source(0);
    ALuint more[3];
    for (ALuint& x : more) x = Buffer(AL_FORMAT_MONO16, data.data(), 200);
    alSourceQueueBuffers(t, 3, more);
    alSourcePlay(t);
    alSourceStop(t);
    EXPECT_EQ(Geti(t, AL_BUFFERS_PROCESSED), 3);
    // A buffer already in a queue is not queued twice (its links would loop).
    alSourceQueueBuffers(s, 1, &more[0]);
    // more[0] is still linked into the queue of t, although t is stopped, so even another source
    // may not take it. It has to be unqueued first.
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

// Looping applies to the current buffer, not to the whole queue, so the second buffer is never
// reached.
TEST_F(Mixer, LoopingQueuedSourceRepeatsItsCurrentBuffer) {
    std::vector<int16_t> a(100, 1000), b(100, -1000);
    ALuint q[2] = {Buffer(AL_FORMAT_MONO16, a.data(), 200), Buffer(AL_FORMAT_MONO16, b.data(), 200)};
    ALuint s = Source(0);
    alSourceQueueBuffers(s, 2, q);
    alSourcei(s, AL_LOOPING, 1);
    alSourcei(s, ZV_AL_DIRECT, 1);
    alSourcePlay(s);
    // 350 frames in all go through a 100-frame buffer, so the wrap falls inside several passes. A
    // step into the second buffer would show up as -1000.
    for (int i = 0; i < 5; ++i) {
        std::vector<int16_t> out = Mix(70);
        for (int f = 0; f < 70; ++f) ASSERT_EQ(out[f * 2], 1000);
        ALu_Advance(device, 70);
    }
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(Mixer, ListenerMaskSilencesButStillAdvances) {
    std::vector<int16_t> data(100, 1000);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, data.data(), 200));
    // A source is heard when its mask shares a bit with the context's. The source's starting mask
    // shares none with 2; the mask 3 set below does (3 & 2 = 2).
    alcSetContextListenerMask(2);
    alSourcePlay(s);
    std::vector<int16_t> out = Mix(50);
    EXPECT_EQ(out[0], 0);
    ALu_Advance(device, 50);
    // The position moves on while the source is silent, so a sound that becomes audible later is
    // heard at the point it would have reached anyway.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 50);
    alSetSourceListenerMask(s, 3);
    out = Mix(10);
    EXPECT_NE(out[0], 0);
}

TEST_F(Mixer, UnmixableAndDegenerateBuffersAreSafe) {
    // Doubles are stored but have no mixing function: a message every pass.
    double d[4] = {0.5, 0.5, 0.5, 0.5};
    ALuint s = Source(Buffer(AL_FORMAT_MONO_DOUBLE_EXT, d, sizeof(d)));
    alSourcePlay(s);
    // The exact text also checks that the message comes once for the pass and not once for each of
    // the two frames.
    std::string log = CaptureStdout([&] { Mix(2); });
    EXPECT_EQ(log, "no mixing function for 1 source channels 8 source bytes\n");
    // Left playing, this source would print its message in every mix that follows.
    alSourceStop(s);

    // A buffer that never got data stops its source instead of spinning.
    ALuint empty = 0;
    alGenBuffers(1, &empty);
    ALuint t = Source(empty);
    alSourcePlay(t);
    std::vector<int16_t> out = Mix(10);
    EXPECT_EQ(out[0], 0);
    ALu_Advance(device, 10);
    EXPECT_EQ(Geti(t, AL_SOURCE_STATE), AL_STOPPED);

    // An absurd pitch on a 3-frame buffer: every read stays inside it.
    int16_t three[3] = {100, 200, 300};
    ALuint u = Source(Buffer(AL_FORMAT_MONO16, three, 6));
    alSourcei(u, ZV_AL_DIRECT, 1);
    alSourcei(u, AL_LOOPING, 1);
    // A step this large fits no integer type, so the mixer has to bound it before turning it into
    // a frame position. After each advance frameIndex must again be below the frame count of 3.
    alSourcef(u, AL_PITCH, 1e30f);
    alSourcePlay(u);
    for (int i = 0; i < 3; ++i) {
        out = Mix(64);
        for (int f = 0; f < 64; ++f) ASSERT_TRUE(out[f * 2] >= 100 && out[f * 2] <= 300) << out[f * 2];
        ALu_Advance(device, 64);
        ASSERT_LT(Record(u)->frameIndex, 3u);
    }
    // A sample offset past the end: nothing is read beyond it.
    alSourceStop(u);
    alSourcePlay(u);
    // The offset is set while the source is playing and still looping, so the mixer has to bring
    // it back into the 3 frames by itself.
    alSourcef(u, AL_SAMPLE_OFFSET, 1e9f);
    out = Mix(8);
    ALu_Advance(device, 8);
    EXPECT_LT(Record(u)->frameIndex, 3u);
}

TEST_F(Mixer, NoContextMixesSilence) {
    alcMakeContextCurrent(nullptr);
    std::vector<int16_t> out = Mix(16);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    // Advancing must also cope with having no current context, since the device may run a pass at
    // such a moment.
    ALu_Advance(device, 16);
    alcMakeContextCurrent(context);
}

// One row per call that should fail, plus two that must raise no error. The lambdas capture
// nothing, so they convert to plain function pointers, and all they need comes in as arguments.
TEST_F(Mixer, CallsSetTheDocumentedErrors) {
    ALuint s = Source(0);
    ALuint b = 0;
    // This buffer must stay without data: the row that asks for its bits expects
    // AL_INVALID_OPERATION. The alBufferData rows before it all fail and so leave it empty.
    alGenBuffers(1, &b);
    int16_t two[2] = {0, 0};
    ALint iv = 0;
    ALfloat fv = 0;
    struct Row {
        const char* name;
        void (*call)(ALuint s, ALuint b, const void* data, ALint* iv, ALfloat* fv);
        ALenum error;
    };
    // A setter given an unknown source does nothing at all, not even for a bad value (999 with
    // gain -1), while a getter reports AL_INVALID_NAME. The stereo8 row fails because a frame is 2
    // bytes and 3 is not a whole number of frames.
    const Row rows[] = {
        {"min gain above 1", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcef(s, AL_MIN_GAIN, 1.5f); },
         AL_INVALID_VALUE},
        {"negative gain", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcef(s, AL_GAIN, -1.0f); },
         AL_INVALID_VALUE},
        {"NaN pitch", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcef(s, AL_PITCH, NAN); },
         AL_INVALID_VALUE},
        {"cone angle 400", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcef(s, AL_CONE_INNER_ANGLE, 400); },
         AL_INVALID_VALUE},
        {"unknown float param", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcef(s, AL_POSITION, 1); },
         AL_INVALID_ENUM},
        {"unknown source to a setter: nothing",
         [](ALuint, ALuint, const void*, ALint*, ALfloat*) { alSourcef(999, AL_GAIN, -1); }, AL_NO_ERROR},
        {"looping 2", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcei(s, AL_LOOPING, 2); },
         AL_INVALID_VALUE},
        {"unknown int param", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSourcei(s, AL_GAIN, 1); },
         AL_INVALID_ENUM},
        {"unknown 3f param", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alSource3f(s, AL_GAIN, 1, 2, 3); },
         AL_INVALID_ENUM},
        {"getter with a null out", [](ALuint s, ALuint, const void*, ALint*, ALfloat*) { alGetSourcei(s, AL_LOOPING, nullptr); },
         AL_INVALID_VALUE},
        {"getter on an unknown source", [](ALuint, ALuint, const void*, ALint* iv, ALfloat*) { alGetSourcei(999, AL_LOOPING, iv); },
         AL_INVALID_NAME},
        {"float getter of an int-only param", [](ALuint s, ALuint, const void*, ALint*, ALfloat* fv) { alGetSourcef(s, AL_LOOPING, fv); },
         AL_INVALID_ENUM},
        {"int getter of pitch", [](ALuint s, ALuint, const void*, ALint* iv, ALfloat*) { alGetSourcei(s, AL_PITCH, iv); },
         AL_INVALID_ENUM},
        {"stereo8 with 3 bytes", [](ALuint, ALuint b, const void* d, ALint*, ALfloat*) { alBufferData(b, AL_FORMAT_STEREO8, d, 3, 8000); },
         AL_INVALID_VALUE},
        {"quad16", [](ALuint, ALuint b, const void* d, ALint*, ALfloat*) { alBufferData(b, 0x1205, d, 4, 8000); },
         AL_INVALID_ENUM},
        {"empty data", [](ALuint, ALuint b, const void* d, ALint*, ALfloat*) { alBufferData(b, AL_FORMAT_MONO16, d, 0, 8000); },
         AL_INVALID_VALUE},
        {"buffer query of name 0", [](ALuint, ALuint, const void*, ALint* iv, ALfloat*) { alGetBufferi(0, AL_SIZE, iv); },
         AL_INVALID_NAME},
        {"buffer query of an unknown param", [](ALuint, ALuint b, const void*, ALint* iv, ALfloat*) { alGetBufferi(b, AL_GAIN, iv); },
         AL_INVALID_ENUM},
        {"bits of a buffer without data", [](ALuint, ALuint b, const void*, ALint* iv, ALfloat*) { alGetBufferi(b, AL_BITS, iv); },
         AL_INVALID_OPERATION},
        {"listener gain -0.5", [](ALuint, ALuint, const void*, ALint*, ALfloat*) { alListenerf(AL_GAIN, -0.5f); },
         AL_INVALID_VALUE},
        {"listener position as a float", [](ALuint, ALuint, const void*, ALint*, ALfloat*) { alListenerf(AL_POSITION, 1); },
         AL_INVALID_ENUM},
        {"distance model above 0xD006", [](ALuint, ALuint, const void*, ALint*, ALfloat*) { alDistanceModel(0xD007); },
         AL_INVALID_VALUE},
        {"distance model none", [](ALuint, ALuint, const void*, ALint*, ALfloat*) { alDistanceModel(AL_NONE); },
         AL_NO_ERROR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.call(s, b, two, &iv, &fv);
        EXPECT_EQ(alGetError(), r.error);
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << "alGetError resets";
    }
    // A later error overwrites an earlier one.
    alSourcei(s, AL_LOOPING, 5);
    alSourcei(s, AL_GAIN, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // The failed checks changed nothing.
    alGetSourcef(s, AL_MIN_GAIN, &fv);
    EXPECT_EQ(fv, 0.0f);
    alGetSourcef(s, AL_PITCH, &fv);
    EXPECT_EQ(fv, 1.0f);
}

TEST_F(Mixer, SourceAndBufferProperties) {
    int16_t data[8] = {};
    // Eight 16-bit values: 16 bytes, or 4 stereo frames. AL_BITS and AL_SIZE both read 16 below,
    // but one is the sample width in bits and the other the data size in bytes.
    ALuint b = Buffer(AL_FORMAT_STEREO16, data, sizeof(data), 22050);
    ALint v = 0;
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 22050);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 16);
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(alIsBuffer(b), AL_TRUE);
    EXPECT_EQ(alIsBuffer(0), AL_FALSE);

    ALuint s = Source(b);
    // A pitch of 0 is accepted but raised to 0.001, so a playing source always moves forward.
    alSourcef(s, AL_PITCH, 0.0f);
    ALfloat f = 0;
    alGetSourcef(s, AL_PITCH, &f);
    EXPECT_FLOAT_EQ(f, 0.001f);
    alGetSourcef(s, AL_SEC_OFFSET, &f);
    EXPECT_EQ(f, 0.0f) << "not playing";
    // The default maximum distance is too large for an int, so the integer getter returns the
    // largest int instead of an undefined conversion.
    EXPECT_EQ(Geti(s, AL_MAX_DISTANCE), 2147483647) << "the largest float held in range";
    EXPECT_EQ(Geti(s, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(Geti(s, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "no buffer change while playing";
    alSourcePause(s);
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), AL_PAUSED);
    alSourceStop(s);
    // The same call that failed while playing works once the source is stopped.
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);

    // A deleted source comes back first, with its settings.
    alSourcef(s, AL_GAIN, 0.25f);
    alSourcei(s, AL_LOOPING, 1);
    ALuint other = Source(0);
    // Deleted sources are kept for reuse, so the next alGenSources returns the same name, still
    // looping from its earlier life. Code that generates a source should therefore set every
    // property it depends on.
    alDeleteSources(1, &s);
    ALuint again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, s);
    EXPECT_NE(again, other);
    EXPECT_EQ(Geti(again, AL_LOOPING), 1);

    // Labels: a copy each time, the old one freed.
    alSetBufferLabel(b, "first");
    alSetBufferLabel(b, "second");
    for (MixerBuffer* m = context->bufferHead; m; m = m->next) {
        if (m->name == b) {
            EXPECT_STREQ(m->label, "second");
        }
    }

    // A buffer that owns its data frees it when deleted; one still attached
    // is detached first.
    void* owned = MemoryManager::Alloc(64, __FILE__, __LINE__, true);
    ALuint ob = Buffer(AL_FORMAT_MONO16, owned, 64);
    // From here the block belongs to the buffer, so the test must not free it.
    alSetBufferOwnsData(ob);
    ALuint holder = Source(ob);
    // The buffer is deleted while holder still refers to it, so holder must end up with no buffer
    // rather than with a link to freed memory.
    alDeleteBuffers(1, &ob);  // (the leak checker sees the block go)
    EXPECT_EQ(Geti(holder, AL_BUFFER), 0);
    EXPECT_EQ(alIsBuffer(ob), AL_FALSE);
}

TEST_F(Mixer, ContextAndDeviceQueries) {
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "ZVOpenAL Device");
    // 77 marks an untouched result: with room for one value the query writes 0, and with room for
    // none it must leave v alone.
    ALCint v = 77;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &v);
    EXPECT_EQ(v, 0);
    v = 77;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 0, &v);
    EXPECT_EQ(v, 77);
    // The message prints the parameter in decimal: ALC_FREQUENCY is 0x1007, which is 4103. The
    // unsupported query sets no device error, as the last check shows.
    EXPECT_EQ(CaptureStdout([&] { alcGetIntegerv(device, ALC_FREQUENCY, 1, &v); }),
              "ZVOpenAl alcGetIntegerv currently does not support parameter 4103\n");
    EXPECT_EQ(alcGetContextsDevice(context), device);
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(alcGetError(device), ALC_NO_ERROR);
}

}  // namespace

// The mixer's output and capture devices end to end: through the system
// OpenAL library's wave-file and null back ends, the fall-back to the silent
// clock-driven device, and capture through a fake system library.
//
// The system library reads its settings when it is loaded and the loader reads
// LD_LIBRARY_PATH when the process starts, so each case runs in a fresh copy
// of this program with its own environment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/zvopenal.h"

// Checks the mixer by what comes out of it: recorded wave files, source states, console messages
// and captured samples. A case that opens a device runs twice: the parent pass prepares its
// settings and calls RunChild through RUN_IN_CHILD, and the second pass, marked by ZV_MIXER_CHILD,
// carries on past the macro into the body. There a Session opens the device and makes a context
// current, Play sets up a source and WaitStopped polls it. The wave cases end their Session before
// they read the file back. The ring buffer case needs no device and runs in the calling process.
extern char** environ;

namespace {

// The share of a centred mono source that reaches each of the two channels. It keeps the power
// constant: 0.7071 squared, twice, is 1.
const float kHalfRoot2 = 0.70710677f;

bool InChild() { return getenv("ZV_MIXER_CHILD") != nullptr; }

// The directory is made on each call, which does no harm when it exists. A failure is recorded
// against the running test, but the path is still returned.
std::string TmpPath(const std::string& name) {
    std::string dir = ZV_TEST_TMP;
    std::string cmd = "mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    return dir + "/" + name;
}

// Runs the named test of this program in a new process with `env` added to
// the environment; returns its exit status and fills `output`.
int RunChild(const std::string& test, const std::vector<std::string>& env, std::string* output) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        bool replaced = false;
        // Names are compared up to and including the '=': for "ALSOFT_CONF=/x" that is 12
        // characters, so a longer name with the same start does not match. An inherited entry of
        // the same name is dropped, because a lookup could otherwise find it before the new one.
        for (const std::string& add : env)
            if (v.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0) replaced = true;
        if (!replaced) vars.push_back(v);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    // Without this marker the new process would take the parent's branch of RUN_IN_CHILD and start
    // children without end.
    vars.push_back("ZV_MIXER_CHILD=1");
    std::string filter = "--gtest_filter=" + test;
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Both standard streams go into the pipe, so that failure messages and library output
        // reach the parent's report.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> envp;
        // The pointers lead into the strings of vars, which must not change or go away before
        // execve.
        for (std::string& v : vars) envp.push_back(&v[0]);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("/proc/self/exe"), &filter[0], nullptr};
        execve("/proc/self/exe", argv, envp.data());
        // Reached when execve fails. _exit leaves out the exit handlers and the flushing of stdio
        // buffers copied from the parent, whose text would otherwise appear twice.
        _exit(127);
    }
    // The parent has to give up its own write end, or read would not report the end of the output
    // after the child has exited.
    close(pipefd[1]);
    char chunk[4096];
    // The output is drained before waitpid: a child that filled the pipe would block, and a parent
    // already waiting for it would wait for ever.
    ssize_t n;
    while ((n = read(pipefd[0], chunk, sizeof(chunk))) > 0) output->append(chunk, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal's number, for example 139 for signal
    // 11, so a crash cannot pass for the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A macro, because its return has to leave the test itself: what stands above it runs in both
// processes, what follows in the child alone. Suite and name must repeat those of the TEST, since
// they form the child's filter.
#define RUN_IN_CHILD(suite, name, ...)                                          \
    if (!InChild()) {                                                          \
        std::string out;                                                       \
        int code = RunChild(#suite "." #name, {__VA_ARGS__}, &out);            \
        EXPECT_EQ(code, 0) << out;                                             \
        return;                                                                \
    }

std::string WaveConfig(const std::string& tag, std::string* wavPath) {
    *wavPath = TmpPath("mixer_" + tag + ".wav");
    // A recording left by an earlier run would be taken for this one's, and the null back end case
    // needs the file to be absent.
    std::remove(wavPath->c_str());
    std::string conf = TmpPath("mixer_" + tag + ".conf");
    std::ofstream f(conf);
    // Rate and sample type match the test's sine, so nothing is resampled, and dither is off
    // because its noise would spoil the comparison of single samples.
    f << "[general]\nfrequency = 48000\nsample-type = int16\ndither = false\n[wave]\nfile = " << *wavPath << "\n";
    return conf;
}

// The 16-bit stereo frames of a wave file written by the system library.
std::vector<int16_t> ReadWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Skips the 12 bytes of the RIFF header; from there on each chunk has a four-byte name and a
    // four-byte size before its content.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        memcpy(&size, &bytes[at + 4], 4);
        if (memcmp(&bytes[at], "data", 4) == 0) {
            // The size in the header is cut to the bytes really present, so the copy below stays
            // inside the file's bytes.
            size = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - at - 8));
            std::vector<int16_t> s(size / 2);
            memcpy(s.data(), &bytes[at + 8], s.size() * 2);
            return s;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position on by 8 + 5 + 1 =
        // 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// A 1 kHz tone at 48000 Hz has 48 samples to a period and its peak exactly on sample 12. At
// amplitude 0.8 that is 26214.
std::vector<int16_t> Sine(int frames, float amplitude) {
    std::vector<int16_t> s(frames);
    for (int i = 0; i < frames; ++i)
        s[i] = static_cast<int16_t>(std::lrint(amplitude * 32767.0 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    return s;
}

// One open mixer device with a current context.
struct Session {
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = nullptr;
    Session() {
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
    }
    ~Session() {
        // Taken down in reverse order: the context must not be current when it is destroyed, and
        // it goes before its device.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    // Prepares a source and returns it without starting it, so the caller can still change it and
    // choose when to play. The vector must outlive the playing, and its size is passed in bytes,
    // two for each sample.
    ALuint Play(const std::vector<int16_t>& samples, float gain, float x = 0, float y = 0, float z = 0) {
        ALuint b = 0, s = 0;
        alGenBuffers(1, &b);
        alBufferData(b, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 48000);
        alGenSources(1, &s);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
        alSourcef(s, AL_GAIN, gain);
        alSource3f(s, AL_POSITION, x, y, z);
        return s;
    }
    // Polls every 5 ms. A source that was not started is in another state than AL_STOPPED, so it
    // uses up the time and gives false.
    bool WaitStopped(ALuint s, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            ALint state = 0;
            alGetSourcei(s, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Left and right peaks of the file's frames.
void Peaks(const std::vector<int16_t>& frames, int* left, int* right) {
    *left = *right = 0;
    // Samples alternate left and right. They are widened to int before abs, so -32768 counts as
    // 32768. An empty vector leaves both peaks at 0.
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        *left = std::max(*left, std::abs(static_cast<int>(frames[i])));
        *right = std::max(*right, std::abs(static_cast<int>(frames[i + 1])));
    }
}

// What the mixer itself renders for sample v at channel gain g.
int Rendered(int16_t v, float g) { return static_cast<int16_t>(v * (1.0f / 32768.0f) * g * 32768.0f); }

// Half a second at 48000 Hz. Being static, it outlives the sessions that play it.
const std::vector<int16_t>& TestSine() {
    static const std::vector<int16_t> sine = Sine(24000, 0.8f);
    return sine;
}

TEST(MixerSystemWave, MonoSineAtHalfGainKeepsTheMixersSamples) {
    std::string wav;
    std::string conf = WaveConfig("sine", &wav);
    RUN_IN_CHILD(MixerSystemWave, MonoSineAtHalfGainKeepsTheMixersSamples, "ALSOFT_DRIVERS=wave",
                 "ALSOFT_CONF=" + conf);
    {
        Session session;
        // Shows that the system library was taken; the fall-back device would write no file.
        ASSERT_NE(dynamic_cast<ALCdevice_openal*>(session.device), nullptr);
        ALuint s = session.Play(TestSine(), 0.5f);
        alSourcePlay(s);
        ASSERT_TRUE(session.WaitStopped(s, 5.0));
        // The source counts as stopped once the mixer is done with it, while its last blocks may
        // still be queued in the system's stream. The pause lets them reach the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::vector<int16_t> out = ReadWav(wav);
    ASSERT_GT(out.size(), 48000u);
    // The sine starts at 0: its first non-zero sample is sample 1.
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    ASSERT_LT(first, out.size());
    // Steps back to the left sample if the first non-zero one was on the right: index 4001 becomes
    // 4000.
    first &= ~static_cast<size_t>(1);
    const float g = 0.5f * kHalfRoot2;
    int worst = 0;
    for (int i = 1; i < 20000; ++i) {
        // first belongs to sample 1 of the sine, so sample 3 is looked for at first + 4, with its
        // right twin one further.
        size_t at = first + static_cast<size_t>(i - 1) * 2;
        ASSERT_LT(at + 1, out.size());
        // For sample 12 this is 26214 * 0.35355, cut to 9268. The limit of 1 below leaves room for
        // one step of rounding on the way to the file.
        int expected = Rendered(TestSine()[i], g);
        worst = std::max(worst, std::abs(out[at] - expected));
        worst = std::max(worst, std::abs(out[at + 1] - expected));
    }
    EXPECT_LE(worst, 1);
    int left, right;
    Peaks(out, &left, &right);
    EXPECT_NEAR(left, 0.8 * 32767 * g, 2);
    EXPECT_NEAR(right, 0.8 * 32767 * g, 2);
}

TEST(MixerSystemWave, TwoSourcesSum) {
    std::string wav;
    std::string conf = WaveConfig("sum", &wav);
    RUN_IN_CHILD(MixerSystemWave, TwoSourcesSum, "ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf);
    {
        Session session;
        ALuint a = session.Play(TestSine(), 0.25f);
        ALuint b = session.Play(TestSine(), 0.25f);
        ALuint both[2] = {a, b};
        // One call starts both, so the sines stay in step and their peaks add: 0.25 + 0.25 gives
        // the same level as one source at 0.5. Started apart, they could partly cancel.
        alSourcePlayv(2, both);
        ASSERT_TRUE(session.WaitStopped(b, 5.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    int left, right;
    Peaks(ReadWav(wav), &left, &right);
    EXPECT_NEAR(left, 0.8 * 32767 * 0.5 * kHalfRoot2, 3);
    EXPECT_NEAR(right, 0.8 * 32767 * 0.5 * kHalfRoot2, 3);
}

TEST(MixerSystemWave, SourceFarToOneSideSoundsOnOneChannel) {
    std::string wav;
    std::string conf = WaveConfig("side", &wav);
    RUN_IN_CHILD(MixerSystemWave, SourceFarToOneSideSoundsOnOneChannel, "ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf);
    {
        Session session;
        // The audio engine's listener looks along +z: +x is on its left.
        float orientation[6] = {0, 0, 1, 0, 1, 0};
        // The first three numbers are the view direction and the last three the up vector. Their
        // cross product, (-1, 0, 0), is the listener's right.
        alListenerfv(AL_ORIENTATION, orientation);
        ALuint s = session.Play(TestSine(), 0.5f, 1000, 0, 0);
        // Without rolloff the distance of 1000 costs no level, so the peaks show the panning
        // alone: the whole 13107 on the left and nothing on the right.
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcePlay(s);
        ASSERT_TRUE(session.WaitStopped(s, 5.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    int left, right;
    Peaks(ReadWav(wav), &left, &right);
    EXPECT_NEAR(left, 0.8 * 32767 * 0.5, 2);
    EXPECT_EQ(right, 0);
}

TEST(MixerSystemNull, NullBackEndPlaysSilently) {
    std::string wav;
    std::string conf = WaveConfig("null", &wav);
    RUN_IN_CHILD(MixerSystemNull, NullBackEndPlaysSilently, "ALSOFT_DRIVERS=null", "ALSOFT_CONF=" + conf);
    // The mixer reads the samples in place: they outlive the session.
    const std::vector<int16_t> samples = Sine(9600, 0.5f);
    Session session;
    // The null back end is still a device of the system library, unlike the mixer's own
    // ALCdevice_null.
    ASSERT_NE(dynamic_cast<ALCdevice_openal*>(session.device), nullptr) << "no fall-back";
    ALuint s = session.Play(samples, 1.0f);
    alSourcePlay(s);
    EXPECT_TRUE(session.WaitStopped(s, 5.0)) << "the system stream consumes the blocks";
    std::ifstream f(wav);
    EXPECT_FALSE(f.good()) << "nothing written";
}

TEST(MixerFallBack, UnknownDriverFallsBackToTheClockDrivenDevice) {
    RUN_IN_CHILD(MixerFallBack, UnknownDriverFallsBackToTheClockDrivenDevice, "ALSOFT_DRIVERS=nosuchdriver",
                 "ALSOFT_CONF=/nonexistent");
    // Capturing starts before the Session, because the message is printed while the device opens.
    testing::internal::CaptureStdout();
    Session session;
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(session.device), nullptr) << log;
    EXPECT_NE(log.find("Could not initialize audio output device.  Falling back to use dummy output.\n"),
              std::string::npos);
    // Half a second of sound stops after about half a second of wall clock.
    std::vector<int16_t> half(24000, 1000);
    ALuint s = session.Play(half, 1.0f);
    auto start = std::chrono::steady_clock::now();
    alSourcePlay(s);
    ASSERT_TRUE(session.WaitStopped(s, 10.0));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 24000 samples last 0.5 s. The lower limit shows that the clock sets the pace, and the upper
    // one leaves room for a busy machine.
    EXPECT_GT(took, 0.3);
    EXPECT_LT(took, 5.0);
}

TEST(MixerFallBack, PendingErrorAtOpenFallsBack) {
    RUN_IN_CHILD(MixerFallBack, PendingErrorAtOpenFallsBack, "ALSOFT_DRIVERS=null", "ALSOFT_CONF=/nonexistent");
    // The null driver opens without trouble in the case above, so the error left pending here is
    // what leads to the fall-back.
    ZVOpenAL_SetError(AL_INVALID_VALUE);
    testing::internal::CaptureStdout();
    ALCdevice* device = alcOpenDevice(nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    size_t at = log.find("Falling back");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("Falling back", at + 1), std::string::npos) << "logged once";
    alcCloseDevice(device);
}

TEST(MixerCapture, FakeLibraryRampReachesTheCaller) {
    RUN_IN_CHILD(MixerCapture, FakeLibraryRampReachesTheCaller,
                 std::string("LD_LIBRARY_PATH=") + ZV_FAKE_OPENAL_DIR);
    Session session;
    ASSERT_NE(dynamic_cast<ALCdevice_openal*>(session.device), nullptr) << "the fake library loaded";
    EXPECT_STREQ(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER), "Fake Capture");
    ALCdevice* cap = alcCaptureOpenDevice(nullptr, 16000, AL_FORMAT_MONO16, 65536);
    ASSERT_NE(cap, nullptr);
    alcCaptureStart(cap);
    ALCint waiting = 0;
    // Waits up to 5 s. The check after the loop wants exactly 2048, so a larger count fails as
    // well.
    for (int i = 0; i < 500 && waiting < 2048; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alcGetIntegerv(cap, ALC_CAPTURE_SAMPLES, 1, &waiting);
    }
    ASSERT_EQ(waiting, 2048);
    std::vector<int16_t> got(548);
    alcCaptureSamples(cap, got.data(), 548);
    // The ramp's value equals its index, so a lost, repeated or swapped sample shows at once. The
    // second read has to go on at 548.
    for (int i = 0; i < 548; ++i) ASSERT_EQ(got[i], i);
    alcGetIntegerv(cap, ALC_CAPTURE_SAMPLES, 1, &waiting);
    ASSERT_EQ(waiting, 1500);
    // 2000 asked, 1500 waiting: 3000 bytes copied, the rest left as it was.
    std::vector<int16_t> more(2000, 0x7777);
    alcCaptureSamples(cap, more.data(), 2000);
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(more[i], 548 + i);
    for (int i = 1500; i < 2000; ++i) ASSERT_EQ(more[i], 0x7777);
    alcGetIntegerv(cap, ALC_CAPTURE_SAMPLES, 1, &waiting);
    EXPECT_EQ(waiting, 0);
    alcCaptureStop(cap);
    EXPECT_EQ(alcCaptureCloseDevice(cap), ALC_TRUE);
}

TEST(MixerCapture, RingKeepsOneByteFree) {
    RingBuffer ring;
    ring.Init(64000);
    std::vector<uint8_t> data(70000, 7);
    // Of 70000 bytes offered to a ring of 64000, 63999 are taken. With one byte kept free, a full
    // ring can be told from an empty one.
    EXPECT_EQ(ring.Write(data.data(), data.size()), 63999u);
    EXPECT_EQ(ring.Write(data.data(), 1), 0u);
    std::vector<uint8_t> out(100);
    EXPECT_EQ(ring.Read(out.data(), 100), 100u);
    // Wrapping writes and reads keep the byte order.
    for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(ring.Write(data.data(), 100), 100u);
    std::vector<uint8_t> all(64000);
    // The ring holds the 63899 older bytes and then the 100 new ones, which therefore start at
    // index 63899.
    EXPECT_EQ(ring.Read(all.data(), all.size()), 63999u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(all[63899 + i], i);
    ring.Destroy();
}

}  // namespace

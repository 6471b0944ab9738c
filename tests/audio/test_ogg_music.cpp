// The music track: names turned into Ogg paths beside the assets, the
// recorded output of a whole track (every block once, in order, at the
// centre's gain), short and looping tracks, and pauses. Each case runs in a
// child process of its own, with the system library's device chosen by its
// environment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/mixer/zvopenal.h"
#include "support_ogg.h"

// Plays generated Ogg files through the MusicStream calls and judges them by the recorded wave
// file or by the playing state. The parent process writes the input files into a folder of its own
// and starts the child with that folder in ZV_MUSIC_DIR, so both build the same paths. In the
// child a Session brings up device, context and music stream, and UpdateUntilStopped drives the
// track frame by frame. The recording is read after the Session has ended and compared with a
// separate decode of the same Ogg file.
extern char** environ;

namespace {

bool InChild() { return getenv("ZV_MUSIC_CHILD") != nullptr; }

// Worked out once and then kept. The parent's process id in the name keeps two runs apart; a child
// has another id, so it takes the name from the environment instead.
std::string Folder() {
    static std::string dir;
    if (dir.empty()) {
        // The child runs in the parent's folder.
        const char* parent = getenv("ZV_MUSIC_DIR");
        dir = parent ? parent : std::string(ZV_TEST_TMP) + "/music_" + std::to_string(getpid());
        if (std::system(("mkdir -p '" + dir + "/assets/music'").c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    }
    return dir;
}

// The stream closes on return, so the file is complete before a child is started.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the named test of this program in a new process with env added.
int RunChild(const std::string& test, const std::vector<std::string>& env, std::string* output) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.push_back(*e);
    vars.insert(vars.end(), env.begin(), env.end());
    vars.push_back("ZV_MUSIC_CHILD=1");
    vars.push_back("ZV_MUSIC_DIR=" + Folder());
    std::string filter = "--gtest_filter=" + test;
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> envp;
        for (std::string& v : vars) envp.push_back(&v[0]);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("/proc/self/exe"), &filter[0], nullptr};
        execve("/proc/self/exe", argv, envp.data());
        // Reached when execve fails; the parent sees 127 as a failed case.
        _exit(127);
    }
    // As long as the parent held a write end, the read loop would not see the end of the output.
    close(pipefd[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipefd[0], chunk, sizeof chunk)) > 0) output->append(chunk, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The parent leaves the test here, so input files have to be written above this line, and the code
// below it runs in the child alone.
#define RUN_IN_CHILD(suite, name, ...)                                \
    if (!InChild()) {                                                 \
        std::string out;                                              \
        const int code = RunChild(#suite "." #name, {__VA_ARGS__}, &out); \
        EXPECT_EQ(code, 0) << out;                                    \
        return;                                                       \
    }

struct Session {
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = nullptr;
    Session() {
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        // Comes after the context is made current, and its release before the context is dropped,
        // so the stream's OpenAL calls have a context to work on.
        MusicStream_Init();
    }
    ~Session() {
        MusicStream_Release();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
};

// Updates the track once a frame until it stops or the limit passes; the
// frames it took.
int UpdateUntilStopped(double limitSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    int frames = 0;
    // A paused track still counts as playing, so with one the loop runs until the limit. Callers
    // tell the two endings apart by asking MusicStream_IsPlaying afterwards.
    while (MusicStream_IsPlaying() && std::chrono::steady_clock::now() < end) {
        MusicStream_Update();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return frames;
}

std::vector<int16_t> ReadWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // A size beyond the end of the file is cut to the bytes present.
            size = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - at - 8));
            std::vector<int16_t> s(size / 2);
            std::memcpy(s.data(), &bytes[at + 8], s.size() * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// 1.5 s of sound at the device's own rate, so nothing is resampled. The two channels carry
// different tones, which would show if they were swapped.
const char* kTheme = "--rate 48000 --channels 2 --frames 72000 --freq 300 --freq2 450 --amp 0.5";

TEST(MusicTrack, TheWholeTrackIsRecordedOnceInOrderAtTheCentresGain) {
    const std::string wav = Folder() + "/theme.wav";
    // The parent alone prepares the files. The child must not remove or rewrite them once it runs.
    if (!InChild()) {
        Write(Folder() + "/assets/music/theme.ogg", MakeOgg(kTheme));
        std::ofstream(Folder() + "/alsoft.conf")
            << "[general]\nfrequency = 48000\nsample-type = int16\ndither = false\n[wave]\nfile = " << wav << "\n";
        std::remove(wav.c_str());
    }
    RUN_IN_CHILD(MusicTrack, TheWholeTrackIsRecordedOnceInOrderAtTheCentresGain, "ALSOFT_DRIVERS=wave",
                 "ALSOFT_CONF=" + Folder() + "/alsoft.conf");
    // The track is found relative to the current folder, so the child moves to where assets/ lies.
    ASSERT_EQ(chdir(Folder().c_str()), 0);
    {
        Session session;
        // The name's case and its ".mp3" do not matter: the file is found
        // lower-cased under assets/ with ".ogg".
        ASSERT_TRUE(MusicStream_Play("Music/Theme.mp3", false));
        EXPECT_TRUE(MusicStream_IsPlaying());
        UpdateUntilStopped(10.0);
        EXPECT_FALSE(MusicStream_IsPlaying()) << "the track ends by itself";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::ifstream in(Folder() + "/assets/music/theme.ogg", std::ios::binary);
    const std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Vorbis is lossy, so the expected samples come from decoding the file and not from the tone
    // it was made of.
    const std::vector<int16_t> track = DecodeOgg(ogg);
    ASSERT_EQ(track.size(), 72000u * 2);
    const std::vector<int16_t> out = ReadWav(wav);
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    // Rounded down to the left sample of its frame, as lead is below. Sample i of the track then
    // lies at first + i - lead in the recording.
    first &= ~static_cast<size_t>(1);
    // The track's own first samples may be 0 too: line the two up.
    size_t lead = 0;
    while (lead < track.size() && track[lead] == 0) ++lead;
    lead &= ~static_cast<size_t>(1);
    // Makes sure that the recording holds the track from lead to its end before the loop reads it.
    ASSERT_GE(out.size(), first + track.size() - lead);
    const float g = 0.70710677f;
    int worst = 0;
    size_t worstAt = 0;
    // Every frame but the last, which the mixer ends on.
    for (size_t i = lead; i + 2 < track.size(); ++i) {
        // The same steps as in the mixer, with the cut towards zero: a sample of 10000 becomes
        // 7071.
        const int expected = static_cast<int16_t>(track[i] * (1.0f / 32768.0f) * g * 32768.0f);
        const int d = std::abs(out[first + i - lead] - expected);
        if (d > worst) worst = d, worstAt = i;
    }
    EXPECT_LE(worst, 1) << "at sample " << worstAt << " of " << track.size();
    for (size_t i = first + track.size() - lead; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "nothing after the end";
}

TEST(MusicTrack, ShortTracksEndOrLoopAndAbsoluteNamesKeepTheirCase) {
    if (!InChild()) {
        // Under one 32 KB buffer of decoded samples.
        Write(Folder() + "/Short.ogg", MakeOgg("--rate 22050 --channels 1 --frames 8000"));
    }
    RUN_IN_CHILD(MusicTrack, ShortTracksEndOrLoopAndAbsoluteNamesKeepTheirCase, "ALSOFT_DRIVERS=null");
    Session session;
    const std::string absolute = Folder() + "/Short.mp3";
    ASSERT_TRUE(MusicStream_Play(absolute.c_str(), false)) << "an absolute name is used as it is";
    // The 8000 frames last 0.36 s, about 23 updates of 16 ms. Running into the 5 s limit would
    // take some 300, so fewer than 200 also shows that the track ended by itself.
    const int frames = UpdateUntilStopped(5.0);
    EXPECT_FALSE(MusicStream_IsPlaying());
    EXPECT_LT(frames, 200);
    EXPECT_FALSE(MusicStream_Play((Folder() + "/short.mp3").c_str(), false)) << "no lower-casing: no such file";

    ASSERT_TRUE(MusicStream_Play(absolute.c_str(), true));
    // More than four times the track's length, so it must have started again several times.
    UpdateUntilStopped(1.5);
    EXPECT_TRUE(MusicStream_IsPlaying()) << "a looping track plays on past its length";
    MusicStream_Pause();
    // The updates go on during the pause; they must neither end the track nor report it as
    // stopped.
    UpdateUntilStopped(0.3);
    EXPECT_TRUE(MusicStream_IsPlaying());
    MusicStream_Resume();
    MusicStream_Stop();
    EXPECT_FALSE(MusicStream_IsPlaying());
}

}  // namespace

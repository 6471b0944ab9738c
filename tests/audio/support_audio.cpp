/*
 * Drives the audio engine for its tests from chunk data to teardown. An AudioGame is written into
 * a data file in memory, whose sound, group and wave chunks go to the engine's readers before the
 * engine is initialised and the sounds are prepared. A hand-moved clock, console capture and calls
 * to builtins by name serve the tests in between. Engine state is global, so the teardown puts it
 * back for the next test.
 */
#include "support_audio.h"

#include <cstdlib>
#include <ctime>

#include "audio/audio_internal.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "lib/data_file_writer.h"
#include "runtime/runtime.h"
#include "script/function_table.h"

namespace {

int64_t s_fakeNow = 0;
int64_t FakeClock() { return s_fakeNow; }

// Microseconds: 2 s and 500000 ns give 2000500. The seconds are widened before the multiplication,
// so the product is a 64-bit one.
int64_t Monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

void FakeClock_Start() {
    // Set before the clock is installed, so that time goes on from the present instead of jumping
    // back to 0.
    s_fakeNow = Monotonic();
    Timing_SetClock(FakeClock);
}
void FakeClock_Advance(int64_t microseconds) { s_fakeNow += microseconds; }
void FakeClock_Stop() { Timing_SetClock(nullptr); }

bool ReadAudioGame(const AudioGame& game, std::vector<uint8_t>* file) {
    zvtools::DataFileWriter w;
    w.Options().newAudio = true;
    for (const auto& s : game.sounds) w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    for (const auto& bytes : game.waves) w.Chunk<zvtools::AudioDataChunk>().entries.push_back(bytes);
    // The chunk is asked for only inside the loop, so an empty list never touches it.
    for (const auto& g : game.groups) w.Chunk<zvtools::AudioGroupChunk>().groups.push_back(g);
    std::string error;
    if (!w.Build(file, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    const uint8_t* base = file->data();
    // In file order, as the dispatcher hands them over.
    for (const auto& c : w.Report().chunks) {
        // Body offsets count from the start of the file. A tag without a reader leaves ok true and
        // is passed over; the first reader to refuse ends the run.
        const uint8_t* body = base + c.body;
        bool ok = true;
        if (c.tag == "SOND") ok = Audio_ReadSounds(body, c.length, base, file->size());
        if (c.tag == "AGRP") ok = AudioGroup_Read(body, c.length, base, file->size());
        if (c.tag == "AUDO") ok = Audio_ReadWaves(body, c.length, base, file->size(), 0);
        if (!ok) return false;
    }
    return true;
}

// Debug output ends up off whatever it was before. Calls cannot nest, as googletest allows one
// stdout capture at a time.
std::string ConsoleOf(const std::function<void()>& fn) {
    Console_EnableDebugOutput();
    testing::internal::CaptureStdout();
    fn();
    std::string out = testing::internal::GetCapturedStdout();
    Console_DisableDebugOutput();
    return out;
}

RValue Num(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// The handler runs with null for its two instance arguments. The result starts as preset, so a
// builtin that writes nothing hands preset back, which a test can tell from a real answer.
RValue CallBuiltin(const char* name, std::vector<RValue> args, RValue preset) {
    int32_t number = -1;
    if (!Code_Function_Find(name, &number)) {
        ADD_FAILURE() << name << " is not registered";
        return preset;
    }
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    RValue result = preset;
    handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

AudioGame OneLongSound() {
    AudioGame game;
    zvtools::SoundEntry s;
    s.name = "snd_long";
    game.sounds.push_back(s);
    // 44100 frames at 22050 a second make the 2 seconds.
    game.waves.push_back(zvtools::MakeWave(1, 16, 22050, 44100));
    return game;
}

void AudioEngineTest::SetUp() {
    // The system library, when the mixer loads it, plays nothing.
    setenv("ALSOFT_DRIVERS", "null", 1);
    Option_NewAudio = true;
    Audio_Off = false;
    // Static, so the builtins are registered once per process and not again for each test.
    static bool registered = false;
    if (!registered) {
        Audio_RegisterBuiltins();
        registered = true;
    }
}

void AudioEngineTest::Start(const AudioGame& game) {
    // A failed assertion leaves only this function; the test body carries on with started_ still
    // false.
    ASSERT_TRUE(ReadAudioGame(game, &file_));
    Facade_Init();
    ASSERT_TRUE(Sound_RestoreAll());
    Audio_PrepareSounds();
    started_ = true;
}

void AudioEngineTest::TearDown() {
    FakeClock_Stop();
    Facade_Quit();
    Sound_DestroyAll();
    // Emitters outlive a game; the tests start from none.
    for (AudioEmitter* e : g_Audio.emitters) delete e;
    g_Audio.emitters.clear();
    g_Audio.falloffModel = 0;
    g_Audio.defaultListenerMask = 1;
    // Voice ids start from the same number in each test, whatever ran before.
    g_Audio.nextVoiceId = AUDIO_FIRST_VOICE_ID + 1;
    AudioGroup_LoadStepHook = nullptr;
    Audio_Off = false;
    // Events a test left posted go with their maps.
    Async_ProcessRequests();
    DS_DestroyAll();
}

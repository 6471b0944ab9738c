// Shared set-up of the audio engine tests: a game's sound chunks built with
// the data-file writer and read by the engine's readers, the engine started
// on the mixer's silent device, and helpers to call builtins and capture the
// consoles.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "script/value.h"

// A game's audio as the tests describe it.
struct AudioGame {
    std::vector<zvtools::SoundEntry> sounds;
    std::vector<std::vector<uint8_t>> waves;  // the data file's AUDO entries
    std::vector<std::string> groups;          // empty: no "AGRP" chunk
};

// Builds the data file and hands its chunks to the engine's readers, as the
// chunk dispatcher does (the file stays alive in the fixture).
bool ReadAudioGame(const AudioGame& game, std::vector<uint8_t>* file);

// Everything printed on either console while fn runs.
std::string ConsoleOf(const std::function<void()>& fn);

// Calls a registered builtin with a preset result.
RValue CallBuiltin(const char* name, std::vector<RValue> args, RValue preset);
RValue Num(double d);

// A test clock the tests move by hand (microseconds, on the monotonic basis
// of the runner's own clock).
void FakeClock_Start();
void FakeClock_Advance(int64_t microseconds);
void FakeClock_Stop();

// Starts the engine on a game's audio and stops it after the test.
class AudioEngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reads the game and starts the engine as the start-up does.
    void Start(const AudioGame& game);
    std::vector<uint8_t> file_;
    bool started_ = false;
};

// One looping plain sound of 2 seconds (mono 16-bit).
AudioGame OneLongSound();

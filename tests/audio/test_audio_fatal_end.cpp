// A game whose run ends on a fatal runtime error leaves the process through
// exit(), past the shutdown that frees the sound records. The records must
// go all the same: under LeakSanitizer a leak at exit changes the exit
// status, which this test checks (in other builds it only checks the end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "audio/audio_internal.h"
#include "support_audio.h"

namespace {

TEST(AudioFatalEnd, SoundRecordsAreFreedWhenAFatalErrorEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AudioGame game;
            zvtools::SoundEntry sound;
            sound.name = "snd_hit";
            game.sounds.push_back(sound);
            sound.name = "snd_miss";
            game.sounds.push_back(sound);
            std::vector<uint8_t> file;
            if (!ReadAudioGame(game, &file) || g_Audio.sounds.size() != 2) _exit(3);
            // What the runtime error path does once it has printed its report.
            exit(255);
        },
        testing::ExitedWithCode(255), "");
}

}  // namespace

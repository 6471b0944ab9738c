// The decoding threads under load (meant for the thread sanitizer build):
// 32 streamed voices and two sync groups played, stopped, sought, paused and
// faded from the main thread for two seconds, then suspended, resumed and
// shut down with every thread joined.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "support_audio.h"
#include "support_ogg.h"

namespace {

// Drives the streamed-sound engine from the main thread with random commands while its decoding
// threads run. Three encoded sounds are shared by 32 voices and two sync groups, so stops, seeks
// and replays reach the same sources from several directions. Audio_Tick runs after each batch of
// eight commands. The closing suspend, resume and shutdown must keep that order, because the check
// between them reads the thread array that Shutdown clears.
class OggThreads : public AudioEngineTest {};

TEST_F(OggThreads, VoicesAndGroupsUnderCommandsThenSuspendResumeAndShutdown) {
    AudioGame game;
    const char* names[] = {"snd_a", "snd_b", "snd_c"};
    // The sounds last 2 s, about 0.91 s and about 0.68 s, so two of them are shorter than the two
    // seconds of commands.
    const char* args[] = {"--rate 22050 --frames 44100 --freq 300", "--rate 22050 --frames 20000 --freq 500",
                          "--rate 44100 --channels 2 --frames 30000"};
    for (int i = 0; i < 3; ++i) {
        zvtools::SoundEntry s;
        s.name = names[i];
        s.flags = 102;
        s.extension = std::string(".ogg");
        s.audoIndex = i;
        game.sounds.push_back(s);
        game.waves.push_back(MakeOgg(args[i]));
    }
    Start(game);

    std::vector<int> voices;
    for (int i = 0; i < 32; ++i) voices.push_back(Audio_PlaySoundNoEmitter(i % 3, i % 2, 1));
    int groups[2];
    for (int g = 0; g < 2; ++g) {
        groups[g] = g_OggAudio.CreateSyncGroup(g == 0);
        for (int i = 0; i < 3; ++i) g_OggAudio.PlaySound(-1, Audio_GetSound(i), false, 1, groups[g], 0);
        g_OggAudio.PlaySyncGroup(groups[g]);
    }

    // The fixed seed repeats the order of the drawn numbers, but the number of batches depends on
    // the clock and can differ between runs.
    std::mt19937 random(47);
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2)) {
        for (int n = 0; n < 8; ++n) {
            const int k = static_cast<int>(random() % 32);
            switch (random() % 8) {
                case 0: Audio_StopSound(voices[static_cast<size_t>(k)]); break;
                // The new handle replaces the old one without a stop, so the earlier voice may
                // still be playing when nothing here can address it.
                case 1: voices[static_cast<size_t>(k)] = Audio_PlaySoundNoEmitter(k % 3, 1, 1); break;
                case 2: Audio_SetTrackPos(voices[static_cast<size_t>(k)], 0.1f * static_cast<float>(random() % 10)); break;
                case 3: Audio_PauseSound(voices[static_cast<size_t>(k)]); break;
                case 4: Audio_ResumeSound(voices[static_cast<size_t>(k)]); break;
                case 5: Audio_SoundGain(k % 3, static_cast<float>(random() % 3) * 0.5f, 0); break;
                case 6: {
                    const int g = groups[random() % 2];
                    // The group's state is not tracked, so a group may be resumed without a pause
                    // or played twice in a row.
                    switch (random() % 4) {
                        case 0: g_OggAudio.PlaySyncGroup(g); break;
                        case 1: g_OggAudio.StopSyncGroup(g); break;
                        case 2: g_OggAudio.PauseSyncGroup(g); break;
                        default: g_OggAudio.ResumeSyncGroup(g); break;
                    }
                    break;
                }
                default: Audio_GetTrackPos(voices[static_cast<size_t>(k)]); g_OggAudio.GetSyncGroupPosition(groups[0]); break;
            }
        }
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    Audio_Suspend();
    for (int i = 0; i < 4; ++i) {
        // Nothing waits here, so each started thread must already be marked suspended when
        // Audio_Suspend returns.
        if (g_OggAudio.threads[i].started) EXPECT_TRUE(g_OggAudio.threads[i].suspended.load()) << "thread " << i;
    }
    Audio_Resume();
    Audio_Tick();
    g_OggAudio.Shutdown();
    EXPECT_EQ(g_OggAudio.threads, nullptr) << "every stream thread joined and freed";
    EXPECT_TRUE(g_OggAudio.groups.empty()) << "every sync group destroyed";
}

}  // namespace

// WAVE data held in memory turned into a mixer buffer.
#pragma once
#include <cstdint>

// A legacy sound's mixer buffer played on four sources in turn, so that up to
// four copies overlap, with its volume fade.
struct HardwareSound {
    unsigned int buffer = 0;
    unsigned int sources[4] = {};
    int next = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int fadeFrames = 0;
};

// The legacy sound layer's device: WAVE sounds in memory, frame fades, and
// music handed to the music track. Every operation but the loader returns at
// once under "-noaudio".
class SoundHardware {
public:
    static int Init();
    static void Quit();
    // The label the next loaded buffers carry (the sound's file name).
    static void SetNextLabel(const char* label);
    // A new hardware sound, or null after a console line.
    static HardwareSound* Load(const void* bytes, int64_t length);
    // Stops and deletes the sound's sources and buffer (null: nothing).
    static void Free(HardwareSound* sound);
    static void Play(HardwareSound* sound, bool loop);
    static void Stop(HardwareSound* sound);
    static bool Playing(const HardwareSound* sound);
    static void SetMasterVolume(float volume);
    // The target stands for the music.
    static HardwareSound* MusicMarker() { return reinterpret_cast<HardwareSound*>(1); }
    // A fade over whole frames (at least one) of the current room speed.
    static void SetVolume(HardwareSound* target, float volume, int milliseconds);
    static void PlayMP3(const char* name, bool loop);
    static void PlayMIDI(const char* name, bool loop);
    static void StopMusic();
    static void PauseMusic();
    static void ResumeMusic();
    static bool PlayingMP3();
    static void Tick();

    // Makes a new mixer buffer (alGenBuffers + alBufferData on the current
    // context) whose samples are the "data" chunk of the RIFF/WAVE bytes, and
    // returns its name, or 0 after one console line naming what was wrong.
    // Accepted: PCM (format tag 1), 1 or 2 channels, 8 or 16 bits, a sample
    // rate of 1..384000. The samples are referenced, not copied: `bytes` must
    // stay alive and unchanged until the buffer is deleted.
    static unsigned int LoadWave(const void* bytes, int64_t length);
};

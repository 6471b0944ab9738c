// WAVE data held in memory turned into a mixer buffer.
#pragma once
#include <cstdint>

// The legacy sound hardware layer's class. Only the WAVE loader lives here so
// far; the rest of the layer's members join this declaration when it is built.
class SoundHardware {
public:
    // Makes a new mixer buffer (alGenBuffers + alBufferData on the current
    // context) whose samples are the "data" chunk of the RIFF/WAVE bytes, and
    // returns its name, or 0 after one console line naming what was wrong.
    // Accepted: PCM (format tag 1), 1 or 2 channels, 8 or 16 bits, a sample
    // rate of 1..384000. The samples are referenced, not copied: `bytes` must
    // stay alive and unchanged until the buffer is deleted.
    static unsigned int LoadWave(const void* bytes, int64_t length);
};

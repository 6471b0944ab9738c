// RIFF/WAVE bytes held in memory made into a mixer buffer that points at the
// samples in place.
#include "audio/mixer/wave.h"

#include <cstring>

#include "audio/mixer/zvopenal.h"
#include "foundation/console.h"

namespace {
// Checks the RIFF header, then walks the chunks: "fmt " supplies the layout, and the first "data"
// chunk after it becomes a buffer and ends the walk. Numbers are put together byte by byte, so
// neither alignment nor the host's byte order matters. Each refusal goes through Reject, which
// logs the reason and gives the 0 that LoadWave returns.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

unsigned int Reject(const char* why) {
    MainConsole->Output("WAVE data rejected: %s\n", why);
    return 0;
}

// The highest sample rate taken; anything above is a damaged header.
const uint32_t kMaxRate = 384000;
}  // namespace

unsigned int SoundHardware::LoadWave(const void* bytes, int64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!p || length < 12) return Reject("shorter than a RIFF header");
    if (memcmp(p, "RIFF", 4) != 0) return Reject("no RIFF tag");
    if (memcmp(p + 8, "WAVE", 4) != 0) return Reject("no WAVE tag");

    bool haveFormat = false;
    uint32_t channels = 0, rate = 0, bits = 0;
    int64_t offset = 12;
    // A chunk header takes 8 bytes; a shorter tail is ignored.
    while (length - offset >= 8) {
        const uint8_t* chunk = p + offset;
        uint32_t size = Le32(chunk + 4);
        int64_t body = offset + 8;
        // Compared in 64 bits against the bytes left, so a huge size cannot wrap. Past this check
        // the whole body is readable.
        if (static_cast<int64_t>(size) > length - body) return Reject("a chunk runs past the end of the data");
        if (memcmp(chunk, "fmt ", 4) == 0) {
            // The last field read, the bit depth, ends at byte 16 of the body.
            if (size < 16) return Reject("\"fmt \" chunk shorter than 16 bytes");
            if (Le16(p + body) != 1) return Reject("not integer PCM");
            channels = Le16(p + body + 2);
            rate = Le32(p + body + 4);
            bits = Le16(p + body + 14);
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            // The samples are handed over as soon as they are met, so their layout must be known
            // by then.
            if (!haveFormat) return Reject("\"data\" chunk before any \"fmt \" chunk");
            ALenum format = 0;
            if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
            else if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
            else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
            else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
            else return Reject("only 1 or 2 channels of 8 or 16 bits are played");
            if (rate == 0 || rate > kMaxRate) return Reject("sample rate out of range");
            // A pending error is not this load's.
            alGetError();
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            if (alGetError() != AL_NO_ERROR || buffer == 0) return Reject("no mixer buffer");
            alBufferData(buffer, format, p + body, static_cast<ALsizei>(size), static_cast<ALsizei>(rate));
            if (alGetError() != AL_NO_ERROR) {
                // The name was already made, so it is given back before the refusal.
                alDeleteBuffers(1, &buffer);
                return Reject("the mixer refused the samples");
            }
            return buffer;
        }
        // Bodies of odd size are followed by one pad byte.
        offset = body + size + (size & 1);
    }
    return Reject("no \"data\" chunk");
}

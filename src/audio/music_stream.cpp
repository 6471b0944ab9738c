// The legacy layer's one music track: an Ogg file beside the assets, decoded
// on the main thread a little each frame and played from two refilled buffers
// on a source of its own.
#include <tremor/ivorbisfile.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_mixer_calls.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"

namespace {

// Plays one decoded Ogg track on one source by cycling two buffers through it. MusicStream_Play
// builds a path and hands it to Open, which starts the decoder, fills the buffers and queues them.
// MusicStream_Update must then be called regularly: it decodes a slice into the shared area,
// refills the buffers the source has finished, and restarts or ends the track when the source has
// stopped. The state lives in g_Music without a lock, so the calls belong on one thread. The
// source and buffers are made by the first Open and outlive each track until MusicStream_Release.
constexpr int MUSIC_AREA_BYTES = 32768;

struct MusicStream {
    FILE* file = nullptr;
    // Milliseconds at the last MusicStream_Update; 0 means there was none yet, and the first call
    // then assumes 16 ms.
    int64_t lastUpdate = 0;
    // Bytes at the front of area that Update has decoded ahead and no buffer has taken yet; Refill
    // continues behind them.
    int32_t pending = 0;
    bool playing = false;
    bool made = false;
    // Whether the latest refill yielded samples. It tells a source that merely ran dry from a
    // track that has ended.
    bool moreData = false;
    bool loop = false;
    float volume = 1.0f;
    OggVorbis_File decoder{};
    bool decoderOpen = false;
    // Points into the decoder, so it is void once ov_clear has run.
    vorbis_info* info = nullptr;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    ALenum format = AL_FORMAT_STEREO16;
    // Decoded samples collect here until a refill takes them.
    char area[MUSIC_AREA_BYTES];
    // The mixer keeps the memory a buffer was given: each buffer has a block
    // of its own, which only the refill of that buffer rewrites.
    char blocks[2][MUSIC_AREA_BYTES];

    bool Open(const char* path, bool loopFlag);
    bool Start();
    bool Refill(ALuint buffer);
    void End();
};

MusicStream g_Music;

// Reading the error also resets it, so a report covers the calls made since the previous read.
void CheckAl() {
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d\n", code);
}

int BlockOf(const MusicStream& m, ALuint buffer) { return buffer == m.buffers[1] ? 1 : 0; }

// Stopping comes first because a source gives back only processed buffers, and a stop marks the
// whole queue as processed. The source and buffer names stay for the next track.
void MusicStream::End() {
    if (made) {
        alSourceStop(source);
        ALint queued = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i < queued; ++i) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source, 1, &b);
        }
    }
    // ov_clear closes the file the decoder was opened on.
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
    file = nullptr;
    info = nullptr;
    playing = moreData = loop = false;
}

// Tops area up from the pending bytes to 32768, then uploads it as one buffer. At 44100 Hz stereo
// that is 8192 frames, about 186 ms. False means a decode error or no samples at all, and the
// caller must then not queue the buffer.
bool MusicStream::Refill(ALuint buffer) {
    int count = pending;
    while (count < MUSIC_AREA_BYTES) {
        int bitstream = 0;
        const long r = ov_read(&decoder, area + count, MUSIC_AREA_BYTES - count, &bitstream);
        if (r > 0) {
            count += static_cast<int>(r);
        } else if (r < 0) {
            DebugConsole->Output("ov_read error: %d\n", static_cast<int>(r));
            return false;
        } else {
            // A read of 0 is the end of the stream. Without loop the bytes gathered so far still
            // go out as a shorter last buffer.
            if (!loop) break;
            const int seek = ov_raw_seek(&decoder, 0);
            if (seek != 0) {
                DebugConsole->Output("ov_raw_seek error %d\n", seek);
                break;
            }
            // A track that decodes nothing from its start would spin here.
            if (count == 0 && ov_pcm_total(&decoder, -1) <= 0) break;
        }
    }
    const int frame = format == AL_FORMAT_MONO16 ? 2 : 4;
    // An upload must hold whole frames: 4099 bytes of stereo become 4096.
    count -= count % frame;
    if (count == 0) return false;
    char* block = blocks[BlockOf(*this, buffer)];
    std::memcpy(block, area, static_cast<size_t>(count));
    alBufferData(buffer, format, block, count, info ? static_cast<ALsizei>(info->rate) : 44100);
    pending = 0;
    CheckAl();
    return true;
}

bool MusicStream::Start() {
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return true;
    // Bytes decoded ahead for the previous track must not lead into this one.
    pending = 0;
    const int r0 = Refill(buffers[0]) ? 1 : 0;
    const int r1 = Refill(buffers[1]) ? 1 : 0;
    if (r0 + r1 == 0) return false;
    // Only a buffer that was filled is queued.
    if (r0 + r1 == 2) {
        alSourceQueueBuffers(source, 2, buffers);
    } else {
        alSourceQueueBuffers(source, 1, r0 ? &buffers[0] : &buffers[1]);
    }
    alSourcePlay(source);
    moreData = true;
    return true;
}

bool MusicStream::Open(const char* path, bool loopFlag) {
    if (!made) {
        alGenBuffers(2, buffers);
        CheckAl();
        alGenSources(1, &source);
        CheckAl();
        // The volume may have been set before there was a source to take it.
        alSourcef(source, AL_GAIN, volume);
        made = true;
    }
    file = std::fopen(path, "rb");
    if (!file) return false;
    const int code = ov_open(file, &decoder, nullptr, 0);
    // A failed ov_open leaves the file with the caller, so it is closed here; after success the
    // decoder owns it.
    if (code < 0) {
        std::fclose(file);
        file = nullptr;
        DebugConsole->Output("Could not open Ogg stream: Error %d\n", code);
        return false;
    }
    decoderOpen = true;
    info = ov_info(&decoder, -1);
    format = info && info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    if (!Start()) {
        End();
        return false;
    }
    playing = true;
    // Set after Start, so the first two refills do not rewind. A track shorter than both buffers
    // wraps at a later refill.
    loop = loopFlag;
    DebugConsole->Output("playing %s\n", path);
    return true;
}

}  // namespace

void MusicStream_Init() {
    g_Music.lastUpdate = 0;
    g_Music.pending = 0;
    g_Music.playing = g_Music.moreData = g_Music.loop = false;
    g_Music.volume = 1.0f;
}

bool MusicStream_Play(const char* name, bool loop) {
    // The old track ends before the name is looked at, so a null name still stops the music.
    if (g_Music.playing) g_Music.End();
    if (!name) return false;
    char path[1024];
    if (name[0] == '/' || name[0] == '\\') {
        std::snprintf(path, sizeof path, "%s", name);
    } else {
        const char* prefix = GetAssetsPrefix();
        size_t n = static_cast<size_t>(std::snprintf(path, sizeof path, "%s", prefix ? prefix : "assets/"));
        // snprintf returns the length it wanted, not what it wrote. A prefix of 1500 characters
        // gives n = 1023, and the loop below then adds nothing.
        if (n >= sizeof path) n = sizeof path - 1;
        for (const char* c = name; *c && n + 1 < sizeof path; ++c) {
            path[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
        path[n] = 0;
    }
    const size_t len = std::strlen(path);
    // The last four characters are replaced whatever they are: with the prefix "assets/",
    // "Theme.mp3" becomes "assets/theme.ogg".
    if (len >= 4) std::memcpy(path + len - 4, ".ogg", 4);
    return g_Music.Open(path, loop);
}

void MusicStream_Stop() {
    if (g_Music.playing) g_Music.End();
    g_Music.playing = g_Music.moreData = g_Music.loop = false;
}

void MusicStream_Pause() {
    if (g_Music.playing) alSourcePause(g_Music.source);
}

void MusicStream_Resume() {
    if (!g_Music.playing) return;
    ALint state = AL_INITIAL;
    alGetSourcei(g_Music.source, AL_SOURCE_STATE, &state);
    // Playing a source that already plays would restart its queue from the beginning, so only a
    // paused one is touched.
    if (state == AL_PAUSED) alSourcePlay(g_Music.source);
}

void MusicStream_SetVolume(float volume) {
    g_Music.volume = volume;
    if (g_Music.made) alSourcef(g_Music.source, AL_GAIN, volume);
}

// Stays true while the track is paused.
bool MusicStream_IsPlaying() { return g_Music.playing; }

void MusicStream_Update() {
    MusicStream& m = g_Music;
    const int64_t now = Timing_Time() / 1000;
    const int64_t elapsed = m.lastUpdate == 0 ? 16 : now - m.lastUpdate;
    // Stored before the early returns, so time spent paused or silent is not decoded as a backlog
    // later.
    m.lastUpdate = now;
    if (!m.playing) return;
    ALint state = AL_INITIAL;
    alGetSourcei(m.source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) return;
    const int rate = m.info ? static_cast<int>(m.info->rate) : 44100;
    const int channels = m.info ? m.info->channels : 2;
    // Two bytes a sample: 16 ms at 44100 Hz stereo give 2822 bytes, which the next line rounds to
    // 2816, the nearest multiple of 256.
    const int64_t ahead = static_cast<int64_t>(2.0 * rate * channels * static_cast<double>(elapsed) * 0.001);
    int64_t target = m.pending + (((ahead + 128) / 256) * 256);
    if (target > MUSIC_AREA_BYTES) target = MUSIC_AREA_BYTES;
    while (m.pending < target) {
        int bitstream = 0;
        const long r = ov_read(&m.decoder, m.area + m.pending, static_cast<int>(target - m.pending), &bitstream);
        // End and error are left to Refill, which reads again and then rewinds, reports or
        // finishes.
        if (r <= 0) break;
        m.pending += static_cast<int32_t>(r);
    }
    ALint done = 0;
    alGetSourcei(m.source, AL_BUFFERS_PROCESSED, &done);
    for (ALint i = 0; i < done; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(m.source, 1, &b);
        CheckAl();
        m.moreData = m.Refill(b);
        if (m.moreData) {
            alSourceQueueBuffers(m.source, 1, &b);
            CheckAl();
        }
    }
    // This is the state from before the refills. A source that stopped with fresh data queued was
    // only starved and plays on.
    if (state == AL_STOPPED) {
        if (m.moreData) {
            alSourcePlay(m.source);
        } else {
            m.End();
        }
    }
}

void MusicStream_Release() {
    if (g_Music.playing) g_Music.End();
    g_Music.playing = g_Music.moreData = g_Music.loop = false;
    if (g_Music.made) {
        // The source goes first, since a buffer still attached to a source cannot be deleted.
        alDeleteSources(1, &g_Music.source);
        alDeleteBuffers(2, g_Music.buffers);
        g_Music.made = false;
    }
}

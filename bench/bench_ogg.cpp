// Ogg decoding speed in PCM megabytes a second, each beside its anchor
// measured in the same run on the same in-memory Ogg: the decoder library's
// plain loop (ov_read into 4096 bytes until it answers 0, each block copied
// out). Measured: DecompressOgg of a whole sound, a stream channel's 16 KB
// reads, and one sync-group block of 8 stems beside 8 such loops that add
// their 16 KB into one block. The counters carry both rates and the ratio
// measured / anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"

namespace {

// Decodes one small Ogg stream over and over, through the audio code and through libvorbisfile
// directly, and compares throughput. OggBytes holds the stream for the whole process, and
// AudioSound objects and Memory cursors only point into it. Each benchmark calls EnsureContext
// before it touches OpenAL, skips itself if the stream could not be loaded, and then times both
// sides in turn within an iteration. Bytes and seconds gather in separate sums that Report turns
// into rates at the end.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The committed long seed of the Ogg fuzz target (3 s of 22050 Hz mono).
const std::vector<uint8_t>& OggBytes() {
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        std::string path = __FILE__;
        // The path is found from this source file's own: "/src/bench/bench_ogg.cpp" is cut to
        // "/src/" and the seed's path is added. If the compiler was given a relative path, the
        // lookup depends on the working directory. When the file cannot be opened the vector stays
        // empty, and the callers test for that.
        path = path.substr(0, path.rfind("bench/")) + "fuzz/corpus/fuzz_ogg/long.ogg";
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            uint8_t block[4096];
            size_t n;
            while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
            std::fclose(f);
        }
    }
    return bytes;
}

// Message callback that drops its text, so that no printing falls inside the timed sections.
void Quiet(void*, const char*, ...) {}

// Makes an OpenAL context current once per process. The variable has to be set before the device
// is opened, since OpenAL Soft reads it while starting up; its null backend needs no sound
// hardware. The flag is raised before the attempt, so a failure is not tried again.
void EnsureContext() {
    static bool made = false;
    if (made) return;
    made = true;
    setenv("ALSOFT_DRIVERS", "null", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (context) alcMakeContextCurrent(context);
}

// Read cursor over borrowed bytes. MemRead and MemSeek keep at between 0 and the size, so the
// unsigned subtraction size - at cannot wrap.
struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t at;
};
// Stands in for fread. It returns a byte count, which equals the item count because libvorbisfile
// asks for items of size 1. With 100 bytes left, a request for 2048 yields 100 and the next one 0,
// which the library takes as end of data.
size_t MemRead(void* dst, size_t size, size_t count, void* source) {
    Memory* m = static_cast<Memory*>(source);
    size_t n = size * count;
    if (n > m->bytes->size() - m->at) n = m->bytes->size() - m->at;
    std::memcpy(dst, m->bytes->data() + m->at, n);
    m->at += n;
    return n;
}
int MemSeek(void* source, ogg_int64_t offset, int whence) {
    Memory* m = static_cast<Memory*>(source);
    const int64_t p = whence == SEEK_SET ? offset : whence == SEEK_CUR ? static_cast<int64_t>(m->at) + offset
                                                                       : static_cast<int64_t>(m->bytes->size());
    // A target outside the data is refused and the cursor stays where it was. The position equal
    // to the size is allowed, as the library seeks to the end to learn the length.
    if (p < 0 || p > static_cast<int64_t>(m->bytes->size())) return -1;
    m->at = static_cast<size_t>(p);
    return 0;
}
long MemTell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }

// The anchor: the library's example loop, blocks copied into out.
size_t PlainDecode(const std::vector<uint8_t>& bytes, std::vector<char>& out) {
    Memory m{&bytes, 0};
    OggVorbis_File vf;
    // There is no close callback because the bytes belong to the caller; ov_clear then frees only
    // the decoder's own state.
    ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) != 0) return 0;
    char block[4096];
    size_t total = 0;
    for (;;) {
        int bitstream = 0;
        // One call gives at most 4096 bytes and often fewer. Zero means the end and a negative
        // value an error; both stop the loop.
        const long r = ov_read(&vf, block, sizeof block, &bitstream);
        if (r <= 0) break;
        // The output only ever grows. Callers pass the same vector again, so passes after the
        // first one allocate nothing, and the returned total, not the vector's size, is the
        // decoded length.
        if (total + static_cast<size_t>(r) > out.size()) out.resize(total + static_cast<size_t>(r));
        std::memcpy(out.data() + total, block, static_cast<size_t>(r));
        total += static_cast<size_t>(r);
    }
    ov_clear(&vf);
    return total;
}

// The sound points at the caller's bytes without copying them, so they must outlive it. The caller
// deletes the sound.
AudioSound* SoundOf(const std::vector<uint8_t>& bytes) {
    AudioSound* s = new AudioSound();
    s->name = "snd_bench";
    s->compressed = true;
    s->compressedData = bytes.data();
    s->compressedLength = static_cast<int32_t>(bytes.size());
    return s;
}

// Takes sums of bytes and seconds and divides by 1e6 for megabytes. A side with no time recorded
// reports 0 instead of dividing by zero.
void Report(benchmark::State& state, const char* what, double measuredBytes, double measuredSeconds,
            double anchorBytes, double anchorSeconds) {
    const double measured = measuredSeconds > 0 ? measuredBytes / measuredSeconds / 1e6 : 0;
    const double anchor = anchorSeconds > 0 ? anchorBytes / anchorSeconds / 1e6 : 0;
    const double ratio = anchor > 0 ? measured / anchor : 0;
    state.counters["measured_MB_per_s"] = measured;
    state.counters["anchor_MB_per_s"] = anchor;
    state.counters["ratio"] = ratio;
    std::printf("%s: %.1f MB/s, library loop %.1f MB/s, ratio %.3f\n", what, measured, anchor, ratio);
}

void BM_DecompressOgg(benchmark::State& state) {
    EnsureContext();
    const std::vector<uint8_t>& bytes = OggBytes();
    if (bytes.empty()) {
        state.SkipWithError("no Ogg seed");
        return;
    }
    AudioSound* sound = SoundOf(bytes);
    std::vector<char> out;
    // Despite their names, mb and ab add up bytes; ms and as add up seconds.
    double mb = 0, ms = 0, ab = 0, as = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const uint32_t buffer = DecompressOgg(sound);
        ms += SecondsSince(start);
        // The call returns just a buffer name, so the decoded size is asked of OpenAL. This and
        // the deletion lie outside the timed part.
        ALint size = 0;
        alGetBufferi(buffer, AL_SIZE, &size);
        mb += size;
        alSetBufferOwnsData(buffer);
        alDeleteBuffers(1, &buffer);
        start = std::chrono::steady_clock::now();
        ab += static_cast<double>(PlainDecode(bytes, out));
        as += SecondsSince(start);
    }
    Report(state, "DecompressOgg", mb, ms, ab, as);
    delete sound;
}
BENCHMARK(BM_DecompressOgg)->Unit(benchmark::kMillisecond);

void BM_ChannelReads(benchmark::State& state) {
    EnsureContext();
    const std::vector<uint8_t>& bytes = OggBytes();
    if (bytes.empty()) {
        state.SkipWithError("no Ogg seed");
        return;
    }
    AudioSound* sound = SoundOf(bytes);
    SOggChannel channel;
    channel.Init();
    channel.CreateBuffers(-1, 0);
    channel.sound = sound;
    std::vector<char> out;
    double mb = 0, ms = 0, ab = 0, as = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Opened again in each iteration to start from the beginning, and inside the timing
        // because PlainDecode also pays for opening its decoder.
        channel.Open(Quiet, nullptr);
        for (;;) {
            const int r = OggChannel_Read(&channel, 0, false, false, Quiet, nullptr);
            if (r <= 0) break;
            mb += r;
        }
        ms += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        ab += static_cast<double>(PlainDecode(bytes, out));
        as += SecondsSince(start);
    }
    Report(state, "channel 16 KB reads", mb, ms, ab, as);
    // The channel holds a pointer to the sound, so it is released before the sound is deleted.
    channel.Release();
    delete sound;
}
BENCHMARK(BM_ChannelReads)->Unit(benchmark::kMillisecond);

// One sync-group block of 8 looping stems beside 8 plain loops, each reading
// 16 KB and adding it into one block.
void BM_SyncGroupBlock(benchmark::State& state) {
    EnsureContext();
    const std::vector<uint8_t>& bytes = OggBytes();
    if (bytes.empty()) {
        state.SkipWithError("no Ogg seed");
        return;
    }
    constexpr int kStems = 8;
    std::vector<AudioSound*> sounds;
    SOggSyncGroup group;
    group.capacity = kStems;
    group.members = new SOggChannel[kStems];
    group.lock = new Mutex("OggMutex");
    // The group is put together by hand. Each half is 8192 samples of 16 bits, or 16384 bytes, so
    // the two take 32768 of the 32895 bytes allocated.
    group.mix = static_cast<uint8_t*>(std::calloc(1, 32895));
    group.half[0] = reinterpret_cast<int16_t*>(group.mix);
    group.half[1] = group.half[0] + 8192;
    group.added = kStems;
    for (int i = 0; i < kStems; ++i) {
        sounds.push_back(SoundOf(bytes));
        SOggChannel& m = group.members[i];
        m.Init();
        m.CreateBuffers(-1, 0);
        m.sound = sounds.back();
        m.Open(Quiet, nullptr);
        m.state = OGG_LOOPING;
        m.active = 1;
        // Total length in samples, read from the member's decoder, so this can come only after
        // Open.
        m.memberLength = ov_pcm_total(&m.decoder, -1);
    }
    // The anchor's 8 decoders, opened once and rewound at their end.
    std::vector<Memory> memories(kStems, Memory{&bytes, 0});
    std::vector<OggVorbis_File> plain(kStems);
    ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    // Each decoder keeps the address of its Memory, so the vector is built at full size first;
    // growing it later would move the cursors. Separate cursors let the eight read the same bytes
    // independently.
    for (int i = 0; i < kStems; ++i) ov_open_callbacks(&memories[static_cast<size_t>(i)], &plain[static_cast<size_t>(i)], nullptr, 0, callbacks);
    std::vector<int16_t> sum(8192), block(8192);

    double mb = 0, ms = 0, ab = 0, as = 0;
    int64_t position = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The position runs on across iterations by 8192 samples a block. A stem of 3 s at 22050
        // Hz has about 66150 samples, so it ends in the ninth block and the measured work includes
        // looping.
        group.position = position;
        group.halfIndex = 0;
        // The same half is cleared and mixed anew each time, matching the anchor's clearing of
        // sum.
        std::memset(group.half[0], 0, 16384);
        group.MixChannels(kStems, true);
        position += 8192;
        ms += SecondsSince(start);
        // Counts what was decoded, not what was output: 8 stems of 16384 bytes make 131072 bytes
        // per block.
        mb += 16384.0 * kStems;
        benchmark::DoNotOptimize(group.half[0][100]);

        start = std::chrono::steady_clock::now();
        std::fill(sum.begin(), sum.end(), 0);
        for (int i = 0; i < kStems; ++i) {
            OggVorbis_File* vf = &plain[static_cast<size_t>(i)];
            int got = 0;
            char* dst = reinterpret_cast<char*>(block.data());
            while (got < 16384) {
                int bitstream = 0;
                // The request is capped by the room left, so a block never runs past 16384 bytes.
                const long r = ov_read(vf, dst + got, std::min(4096, 16384 - got), &bitstream);
                if (r <= 0) {
                    // At the end of the stream the decoder goes back to byte 0 and the loop
                    // carries on, so the rest of the block is filled from the start of the stem.
                    ov_raw_seek(vf, 0);
                    continue;
                }
                got += static_cast<int>(r);
            }
            // Plain addition without clamping: 30000 + 5000 wraps to -30536.
            for (size_t k = 0; k < sum.size(); ++k) sum[k] = static_cast<int16_t>(sum[k] + block[k]);
        }
        as += SecondsSince(start);
        ab += 16384.0 * kStems;
        benchmark::DoNotOptimize(sum[100]);
    }
    Report(state, "sync group block of 8 stems", mb, ms, ab, as);
    for (auto& vf : plain) ov_clear(&vf);
    // Members still point at the sounds, so the group is released first.
    group.Release();
    for (AudioSound* s : sounds) delete s;
}
BENCHMARK(BM_SyncGroupBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

// WAVE bytes made into mixer buffers, and the malformed files refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer/wave.h"
#include "audio/mixer/zvopenal.h"

namespace {

// Builds small WAVE files in memory and passes them to SoundHardware::LoadWave, checking the
// returned buffer name, the mixer's own record and the text printed on standard output. Wave holds
// the parts of a file and Bytes joins them through Fmt and Chunk, so a row can change one part and
// leave the rest valid. The fixture gives each test its own device and context, because buffers
// are looked up in the context's list.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
// The size field counts the body alone, and the pad byte that brings an odd chunk to an even
// length comes on top: a 5-byte body takes 8 + 5 + 1 = 14 bytes.
void Chunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body, bool pad = true) {
    v.insert(v.end(), id, id + 4);
    Put32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) v.push_back(0);
}
// The fields make 16 bytes and extra adds filler behind them, so extra = 2 gives an 18-byte chunk.
// For 2 channels of 16 bits at 48000 the byte rate is 192000 and the frame size 4.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int extra = 0) {
    std::vector<uint8_t> f;
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * channels * bits / 8);
    Put16(f, static_cast<uint16_t>(channels * bits / 8));
    Put16(f, bits);
    for (int i = 0; i < extra; ++i) f.push_back(0xEE);
    return f;
}
struct Wave {
    std::vector<uint8_t> fmt = Fmt(1, 1, 22050, 16);
    std::vector<uint8_t> data = std::vector<uint8_t>(64, 0x10);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before;  // chunks ahead of "fmt "
    std::vector<std::pair<std::string, std::vector<uint8_t>>> between;  // between "fmt " and "data"
    bool dataFirst = false;
    // The RIFF size is unknown until the chunks are in place, so zeros hold its place and are
    // overwritten at offset 4. The default file has 12 + 24 + 72 = 108 bytes and the field says
    // 100.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        for (auto& c : before) Chunk(v, c.first.c_str(), c.second);
        if (dataFirst) Chunk(v, "data", data);
        Chunk(v, "fmt ", fmt);
        for (auto& c : between) Chunk(v, c.first.c_str(), c.second);
        if (!dataFirst) Chunk(v, "data", data);
        uint32_t riff = static_cast<uint32_t>(v.size() - 8);
        memcpy(&v[4], &riff, 4);
        return v;
    }
};

class WaveLoad : public ::testing::Test {
protected:
    // Buffers belong to the current context, so it must be current before a test loads anything.
    // The final alGetError clears an error that is still pending.
    void SetUp() override {
        device = new ALCdevice_null();
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        alGetError();
    }
    // Undoes SetUp backwards: the context stops being current before it is destroyed, and the
    // device goes last because the context was created on it.
    void TearDown() override {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    // Walks the context's linked list; nullptr means that no buffer there has this name.
    const MixerBuffer* Record(ALuint name) {
        for (MixerBuffer* b = context->bufferHead; b; b = b->next)
            if (b->name == name) return b;
        return nullptr;
    }
    ALCdevice_null* device = nullptr;
    ALCcontext* context = nullptr;
};

TEST_F(WaveLoad, AcceptedFilesBecomeBuffersOverTheirSamples) {
    struct Row {
        const char* name;
        Wave wave;
        ALenum format;
    };
    std::vector<Row> rows;
    rows.push_back({"mono 16", Wave{}, AL_FORMAT_MONO16});
    Wave w;
    w.fmt = Fmt(1, 2, 44100, 8);
    rows.push_back({"stereo 8", w, AL_FORMAT_STEREO8});
    w.fmt = Fmt(1, 2, 48000, 16, 2);
    rows.push_back({"an 18-byte fmt chunk", w, AL_FORMAT_STEREO16});
    w = Wave{};
    w.fmt = Fmt(1, 1, 8000, 8);
    w.before.push_back({"LIST", std::vector<uint8_t>(5, 'x')});
    w.between.push_back({"fact", std::vector<uint8_t>(3, 'y')});
    rows.push_back({"odd chunks with their pad bytes", w, AL_FORMAT_MONO8});
    w.data = std::vector<uint8_t>(7, 0x80);
    rows.push_back({"odd-sized data at the end without a pad byte", w, AL_FORMAT_MONO8});

    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> bytes = r.wave.Bytes();
        // Only this row loses its final byte, the pad after 7 data bytes. The RIFF size is already
        // written and now counts one byte too many, which the loader must accept.
        if (std::string(r.name).find("without a pad") != std::string::npos) bytes.pop_back();
        ALuint name = 0;
        std::string log = CaptureStdout([&] { name = SoundHardware::LoadWave(bytes.data(), bytes.size()); });
        ASSERT_NE(name, 0u) << log;
        EXPECT_EQ(log, "");
        const MixerBuffer* b = Record(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, r.format);
        EXPECT_EQ(b->size, r.wave.data.size());
        // The samples are used in place.
        const uint8_t* data = static_cast<const uint8_t*>(b->data);
        EXPECT_TRUE(data > bytes.data() && data + b->size <= bytes.data() + bytes.size());
        EXPECT_EQ(memcmp(data, r.wave.data.data(), b->size), 0);
        ALint rate = 0;
        alGetBufferi(name, AL_FREQUENCY, &rate);
        EXPECT_EQ(static_cast<uint32_t>(rate), static_cast<uint32_t>(r.wave.fmt[4] | (r.wave.fmt[5] << 8) | (r.wave.fmt[6] << 16)));
        // The buffer has to go before bytes does, since it points into that vector.
        alDeleteBuffers(1, &name);
    }
}

TEST_F(WaveLoad, MalformedFilesFailWithOneLine) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    auto with = [](void (*change)(Wave&)) {
        Wave w;
        change(w);
        return w.Bytes();
    };
    std::vector<uint8_t> good = Wave{}.Bytes();
    std::vector<uint8_t> noRiff = good;
    noRiff[0] = 'X';
    std::vector<uint8_t> noWave = good;
    noWave[9] = 'X';
    // The data chunk still announces 64 bytes but only 54 are left.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> hugeChunk = good;
    // Added to the body's offset of 20 in 32 bits, this size would wrap round to 4 and seem to
    // fit.
    uint32_t huge = 0xFFFFFFF0u;
    memcpy(&hugeChunk[16], &huge, 4);  // the "fmt " size
    // Keeps the RIFF header and the whole format chunk, 36 bytes in all, and stops where the data
    // chunk would start.
    std::vector<uint8_t> noData(good.begin(), good.begin() + 12 + 8 + 16);
    const Row rows[] = {
        {"3 bytes", {'R', 'I', 'F'}, "shorter than a RIFF header"},
        {"11 bytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "shorter than a RIFF header"},
        {"no RIFF", noRiff, "no RIFF tag"},
        {"no WAVE", noWave, "no WAVE tag"},
        {"fmt of 14 bytes", with([](Wave& w) { w.fmt.resize(14); }), "\"fmt \" chunk shorter than 16 bytes"},
        {"float samples", with([](Wave& w) { w.fmt = Fmt(3, 1, 8000, 32); }), "not integer PCM"},
        {"data before fmt", with([](Wave& w) { w.dataFirst = true; }), "\"data\" chunk before any \"fmt \" chunk"},
        {"0 channels", with([](Wave& w) { w.fmt = Fmt(1, 0, 8000, 16); }), "only 1 or 2 channels of 8 or 16 bits are played"},
        {"3 channels", with([](Wave& w) { w.fmt = Fmt(1, 3, 8000, 16); }), "only 1 or 2 channels of 8 or 16 bits are played"},
        {"24 bits", with([](Wave& w) { w.fmt = Fmt(1, 1, 8000, 24); }), "only 1 or 2 channels of 8 or 16 bits are played"},
        {"rate 0", with([](Wave& w) { w.fmt = Fmt(1, 1, 0, 16); }), "sample rate out of range"},
        {"rate 4e9", with([](Wave& w) { w.fmt = Fmt(1, 1, 4000000000u, 16); }), "sample rate out of range"},
        {"a chunk past the end", truncated, "a chunk runs past the end of the data"},
        {"a size near 4 GB", hugeChunk, "a chunk runs past the end of the data"},
        {"no data chunk", noData, "no \"data\" chunk"},
        {"data of an odd size for its frames", with([](Wave& w) { w.data.resize(5); }), "the mixer refused the samples"},
        {"empty data", with([](Wave& w) { w.data.clear(); }), "the mixer refused the samples"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts at a non-zero value so that the 0 checked below must come from LoadWave.
        ALuint name = 1;
        std::string log = CaptureStdout([&] { name = SoundHardware::LoadWave(r.bytes.data(), r.bytes.size()); });
        EXPECT_EQ(name, 0u);
        EXPECT_EQ(log, std::string("WAVE data rejected: ") + r.message + "\n");
    }
    // No buffer was left behind by the refusals.
    EXPECT_EQ(context->bufferHead, nullptr);
    EXPECT_EQ(SoundHardware::LoadWave(nullptr, 100), 0u);
}

TEST_F(WaveLoad, NoCurrentContextFails) {
    // The file itself is valid, so the failure comes from making the buffer and not from parsing.
    alcMakeContextCurrent(nullptr);
    std::vector<uint8_t> good = Wave{}.Bytes();
    std::string log = CaptureStdout([&] { EXPECT_EQ(SoundHardware::LoadWave(good.data(), good.size()), 0u); });
    EXPECT_EQ(log, "WAVE data rejected: no mixer buffer\n");
}

}  // namespace

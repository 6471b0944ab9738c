// The audio engine's chunks ("SOND", "AUDO", "AGRP"), the audio-group files
// that hold a group's sound data beside the game, and small WAVE files to put
// in them.
//
//   w.Options().newAudio = true;
//   w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 44100, 22050));
//   zvtools::SoundEntry s;
//   s.name = "snd_beep";
//   s.audoIndex = 0;
//   w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/chunk_builder.h"

namespace zvtools {

// One "SOND" entry: nine u32 fields.
struct SoundEntry {
    std::string name;
    // Kind flags: 101 plain, 102 compressed, 103 decoded on load, 100 and
    // 1-99 streamed.
    int32_t flags = 101;
    std::optional<std::string> extension = std::string(".wav");
    std::optional<std::string> fileName;  // the name when not given
    uint32_t effects = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t group = 0;
    int32_t audoIndex = 0;
};

class SoundChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "SOND";
    std::vector<std::optional<SoundEntry>> sounds;  // nullopt: an empty slot (offset 0)

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !sounds.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// "AUDO": each entry a u32 length and the bytes.
class AudioDataChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "AUDO";
    std::vector<std::optional<std::vector<uint8_t>>> entries;  // nullopt: offset 0

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !entries.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// "AGRP": each entry's first word names the group. Group 0 is the data file.
class AudioGroupChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "AGRP";
    std::vector<std::optional<std::string>> groups;  // nullopt: offset 0

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !groups.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// The bytes of "audiogroup<N>.dat": a "FORM" header, then one "AUDO" chunk
// whose entry offsets count from the start of the file.
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& entries);

// A PCM RIFF/WAVE file of `frames` frames of a quiet square wave.
std::vector<uint8_t> MakeWave(int channels, int bits, int rate, int frames);

}  // namespace zvtools

/*
 * Serializes sound, audio and group lists into chunk bodies and makes standalone sound bytes. The
 * three Build methods pass their lists to Table, which reserves a word per slot and leaves offsets
 * and string references to the builder's later fixups. BuildAudioGroupFile has no such second
 * pass, so it computes final file offsets itself. MakeWave supplies bytes that fit as an entry in
 * either form.
 */
#include "lib/audio_chunks.h"

#include <cstring>

namespace zvtools {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Count, offsets, then each present entry written by `write` (4-aligned).
template <class T, class Write>
void Table(ChunkBuilder& body, const std::vector<std::optional<T>>& items, Write write) {
    body.U32(static_cast<uint32_t>(items.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < items.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < items.size(); ++i) {
        // An absent item keeps the zero from Reserve32 and gets no fixup, so its offset stays 0
        // and later items keep their index.
        if (!items[i]) continue;
        body.Align4();
        body.OffsetAt(slots[i], body.Size());
        write(*items[i]);
    }
}

}  // namespace

bool SoundChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    Table(body, sounds, [&](const SoundEntry& s) {
        body.StringRef(s.name);
        body.I32(s.flags);
        body.StringRef(s.extension);
        // Wrapping the name gives both branches the same optional type. Without a file name, both
        // references resolve to one pooled string.
        body.StringRef(s.fileName ? s.fileName : std::optional<std::string>(s.name));
        body.U32(s.effects);
        body.F32(s.volume);
        body.F32(s.pan);
        body.I32(s.group);
        body.I32(s.audoIndex);
    });
    return true;
}

bool AudioDataChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    Table(body, entries, [&](const std::vector<uint8_t>& bytes) {
        body.U32(static_cast<uint32_t>(bytes.size()));
        body.Bytes(bytes.data(), bytes.size());
    });
    return true;
}

bool AudioGroupChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    Table(body, groups, [&](const std::string& name) { body.StringRef(name); });
    return true;
}

std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& entries) {
    // The AUDO body, its offsets counted from byte 0 of the file (the body
    // starts at 16).
    std::vector<uint8_t> audo;
    Put32(audo, static_cast<uint32_t>(entries.size()));
    const size_t table = audo.size();
    // Zeroed table space comes first, so entry data lands after it. Two entries of 3 and 5 bytes
    // start at file offsets 28 and 36: the first ends at body position 19 and is padded to 20.
    audo.resize(audo.size() + 4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        while (audo.size() % 4) audo.push_back(0);
        const uint32_t at = static_cast<uint32_t>(16 + audo.size());
        std::memcpy(&audo[table + 4 * i], &at, 4);  // little-endian hosts only, as every test host
        Put32(audo, static_cast<uint32_t>(entries[i].size()));
        audo.insert(audo.end(), entries[i].begin(), entries[i].end());
    }
    std::vector<uint8_t> file;
    PutTag(file, "FORM");
    Put32(file, static_cast<uint32_t>(8 + audo.size()));
    PutTag(file, "AUDO");
    Put32(file, static_cast<uint32_t>(audo.size()));
    file.insert(file.end(), audo.begin(), audo.end());
    return file;
}

std::vector<uint8_t> MakeWave(int channels, int bits, int rate, int frames) {
    // The samples match the sizes declared here for 8 or 16 bits, since any width but 8 is written
    // as 16-bit. One 16-bit channel with 22050 frames gives 2 bytes per frame and 44100 data
    // bytes.
    const uint32_t bytesPerFrame = static_cast<uint32_t>(channels * bits / 8);
    const uint32_t dataSize = bytesPerFrame * static_cast<uint32_t>(frames);
    std::vector<uint8_t> w;
    PutTag(w, "RIFF");
    Put32(w, 36 + dataSize);
    PutTag(w, "WAVE");
    PutTag(w, "fmt ");
    Put32(w, 16);
    Put16(w, 1);
    Put16(w, static_cast<uint16_t>(channels));
    Put32(w, static_cast<uint32_t>(rate));
    Put32(w, static_cast<uint32_t>(rate) * bytesPerFrame);
    Put16(w, static_cast<uint16_t>(bytesPerFrame));
    Put16(w, static_cast<uint16_t>(bits));
    PutTag(w, "data");
    Put32(w, dataSize);
    for (int f = 0; f < frames; ++f) {
        // The level flips every 50 frames, giving 441 Hz at a rate of 44100. 8-bit samples are
        // unsigned around 128, 16-bit ones signed around 0.
        const bool high = (f / 50) % 2 == 0;
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                w.push_back(high ? 144 : 112);
            } else {
                Put16(w, static_cast<uint16_t>(high ? 2000 : -2000));
            }
        }
    }
    return w;
}

}  // namespace zvtools

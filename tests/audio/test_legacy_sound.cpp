// The legacy sound layer on the mixer's silent device: its chunk readers
// (and the damaged chunks they refuse), the sound list's operations, slots
// that are never given back, and frame fades.
//
// With ZV_WRITE_LEGACY_SEEDS=<folder> the test also writes its well-formed
// and damaged data files there, as seeds for the loader's fuzz target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "foundation/console.h"
#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "runtime/runtime.h"
#include "script/script.h"
#include "support_audio.h"

namespace {

// A legacy SOND entry shares the engine entry's nine words: word 1 is the
// kind and word 7 the preload flag.
zvtools::SoundEntry Legacy(const std::string& name, int kind, const std::string& extension, bool preload, int audo) {
    zvtools::SoundEntry s;
    s.name = name;
    s.flags = kind;
    s.extension = extension;
    s.fileName = name + extension;
    // The writer's entry has no preload field; the group word sits in the same place and carries
    // the flag.
    s.group = preload ? 1 : 0;
    s.audoIndex = audo;
    return s;
}

// Owns the bytes that the loaded sounds and GameFile_Data refer to, so it has to outlive them. The
// chunk positions come from the writer's report, which spares the tests from parsing the file.
struct LegacyFile {
    std::vector<uint8_t> bytes;
    std::vector<zvtools::ChunkPlacementInfo> chunks;
};

// snd_a (kind 0, preloaded), snd_music (kind 1 WAVE, not preloaded), an empty
// slot, snd_b (kind 0, not preloaded).
LegacyFile Build() {
    zvtools::DataFileWriter w;
    w.Options().newAudio = false;
    auto& sounds = w.Chunk<zvtools::SoundChunk>().sounds;
    sounds.push_back(Legacy("snd_a", 0, ".wav", true, 0));
    sounds.push_back(Legacy("snd_music", 1, ".wav", false, 1));
    // Takes up index 2, which is why snd_b is sound 3.
    sounds.push_back(std::nullopt);
    // Uses wave 1 like snd_music, so two sounds share one entry.
    sounds.push_back(Legacy("snd_b", 0, ".wav", false, 1));
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 22050));
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 2205));
    LegacyFile f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    f.chunks = w.Report().chunks;
    return f;
}

// The result points into f.chunks, so it is good only while that file lives; null means that the
// tag was not written.
const zvtools::ChunkPlacementInfo* Find(const LegacyFile& f, const char* tag) {
    for (const auto& c : f.chunks) {
        if (c.tag == tag) return &c;
    }
    return nullptr;
}

// Overwrites four bytes in place, low byte first, and never grows the buffer: the caller must pass
// a position with four bytes left.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    // Goes from the highest byte down, so each one moves up as the next comes in: 10 01 00 00
    // reads as 0x110.
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
    return v;
}

// Both chunks through the legacy readers, with the file as the loaded one.
bool Read(LegacyFile& f) {
    // The data pointer and size are set before the readers run and stay set after the return, so
    // the file must live until the sounds are destroyed.
    GameFile_Data = f.bytes.data();
    GameFile_Size = static_cast<int>(f.bytes.size());
    const auto* sond = Find(f, "SOND");
    const auto* audo = Find(f, "AUDO");
    if (!sond || !audo) return false;
    // The sounds are read first, and a refused SOND chunk leaves AUDO unread; an AUDO case
    // therefore needs an undamaged SOND chunk.
    return Sound_Init(f.bytes.data() + sond->body, sond->length, f.bytes.data()) &&
           Wave_Init(f.bytes.data() + audo->body, audo->length, f.bytes.data());
}

void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
    const char* folder = getenv("ZV_WRITE_LEGACY_SEEDS");
    // Does nothing unless the variable names a folder. The folder must exist, since opening a
    // stream does not create one.
    if (!folder || !*folder) return;
    std::ofstream out(std::string(folder) + "/" + name + ".unx", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class LegacySoundTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to come before a device is opened: OpenAL Soft picks its output from this variable,
        // and "null" needs no sound card.
        setenv("ALSOFT_DRIVERS", "null", 1);
        Option_NewAudio = false;
        Audio_Off = false;
        static bool registered = false;
        // The builtins outlive a single test, so they are registered once per process.
        if (!registered) {
            Audio_RegisterBuiltins();
            registered = true;
        }
    }
    void Start() {
        file_ = Build();
        // A failed ASSERT leaves only Start and not the test that called it; started_ then stays
        // false and TearDown skips the quit.
        ASSERT_TRUE(Read(file_));
        Facade_Init();
        // Comes after Facade_Init because a preloaded sound gets its hardware sound here, which
        // needs the open device.
        ASSERT_TRUE(Sound_RestoreAll());
        started_ = true;
    }
    void TearDown() override {
        if (started_) Facade_Quit();
        // The sounds go before the pointer to the file data is cleared. This also runs for tests
        // that read chunks without opening a device.
        Sound_DestroyAll();
        GameFile_Data = nullptr;
        GameFile_Size = 0;
        Option_NewAudio = true;
    }
    LegacyFile file_;
    bool started_ = false;
};

TEST_F(LegacySoundTest, TheListHoldsTheChunksSoundsByIndexAndName) {
    Start();
    // The empty slot counts too: this is the length of the list, not the number of sounds that
    // exist.
    EXPECT_EQ(Sound_Count(), 4);
    EXPECT_TRUE(Sound_Exists(0));
    EXPECT_FALSE(Sound_Exists(2));
    EXPECT_FALSE(Sound_Exists(4));
    EXPECT_FALSE(Sound_Exists(-1));
    EXPECT_STREQ(Sound_GetName(3), "snd_b");
    EXPECT_STREQ(Sound_GetName(2), "<undefined>");
    EXPECT_EQ(Sound_Find("snd_b"), 3);
    EXPECT_EQ(Sound_Find("SND_B"), -1);
    EXPECT_EQ(Sound_Data(2), nullptr);
    CSound* a = Sound_Data(0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_fileName, "snd_a.wav");
    EXPECT_STREQ(a->m_extension, ".wav");
    EXPECT_EQ(a->m_kind, 0);
    EXPECT_TRUE(a->m_preload);
    // Preloaded: its slot and hardware sound exist before the first frame.
    EXPECT_GE(a->m_slot, 0);
    EXPECT_NE(Facade_SlotSound(a->m_slot), nullptr);
    // Not preloaded, so it has no slot until CSound_Play asks for one.
    EXPECT_EQ(Sound_Data(3)->m_slot, -1);
}

TEST_F(LegacySoundTest, PlaysUseFourSourcesInTurnAndAMusicWaveStaysSilent) {
    Start();
    CSound* a = Sound_Data(0);
    // Gets the slot ready; the sources are started by Sound_Play below.
    const int32_t slot = CSound_Play(a);
    HardwareSound* hw = Facade_SlotSound(slot);
    ASSERT_NE(hw, nullptr);
    // The plays take sources 0, 1, 2, 3 and 0 again, which leaves 1 as the next.
    for (int i = 0; i < 5; ++i) Sound_Play(a->m_fileName, slot, false);
    // The fifth play restarted the first source.
    EXPECT_EQ(hw->next, 1);
    for (unsigned int source : hw->sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING);
    }
    EXPECT_TRUE(Facade_IsPlaying(a->m_fileName, slot));
    // One stop ends all the plays of the slot, not just the latest.
    Sound_Stop(a->m_fileName, slot);
    EXPECT_FALSE(Facade_IsPlaying(a->m_fileName, slot));

    // Kind 1 stored as a WAVE: a slot without a hardware sound.
    CSound* music = Sound_Data(1);
    const int32_t musicSlot = CSound_Play(music);
    EXPECT_GE(musicSlot, 0);
    EXPECT_EQ(Facade_SlotSound(musicSlot), nullptr);
    // A play on a slot without a hardware sound is accepted and has no effect.
    Sound_Play(music->m_fileName, musicSlot, false);
    EXPECT_FALSE(Facade_IsPlaying(music->m_fileName, musicSlot));
}

TEST_F(LegacySoundTest, AFadeStepsOnceAFrameOverTheRoomSpeedsFrames) {
    Start();
    CSound* a = Sound_Data(0);
    const int32_t slot = CSound_Play(a);
    HardwareSound* hw = Facade_SlotSound(slot);
    ASSERT_NE(hw, nullptr);
    Sound_Play(a->m_fileName, slot, true);
    // No room: 30 frames a second, so 1000 ms are 30 frames.
    Facade_SetVolume(slot, 1000, 0.0);
    for (int frame = 1; frame <= 29; ++frame) Facade_Tick();
    // 29 of the 30 steps are done, so a little volume and one frame are left.
    EXPECT_GT(hw->volume, 0.0f);
    EXPECT_EQ(hw->fadeFrames, 1);
    Facade_Tick();
    // The volume went down in 30 float steps, which need not add up to exactly 0.
    EXPECT_NEAR(hw->volume, 0.0f, 1e-6);
    EXPECT_EQ(hw->fadeFrames, 0);
    // Shorter than a frame: one frame; the volume stays within 0 .. 1.
    Facade_SetVolume(slot, 0, 3.0);
    EXPECT_EQ(hw->fadeFrames, 1);
    Facade_Tick();
    EXPECT_FLOAT_EQ(hw->volume, 1.0f);
}

TEST_F(LegacySoundTest, SlotsAreNeverGivenBackAndReplaceKeepsTheName) {
    Start();
    CSound* b = Sound_Data(3);
    const int32_t first = CSound_Play(b);
    b->Discard();
    const int32_t second = CSound_Play(b);
    // Discarding the data does not free the slot number, so an old number kept by a script cannot
    // start to mean another sound.
    EXPECT_NE(first, second);

    const std::string path = testing::TempDir() + "legacy_added.wav";
    const std::vector<uint8_t> wave = zvtools::MakeWave(1, 16, 22050, 4410);
    // The unnamed stream closes at the end of this statement, so the whole file is on disk before
    // Sound_Replace reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                 static_cast<std::streamsize>(wave.size()));
    EXPECT_TRUE(Sound_Replace(3, path.c_str(), 0, true));
    EXPECT_EQ(Sound_Find("snd_b"), 3);
    // The file name is kept without its folder, while the sound's own name is still snd_b.
    EXPECT_STREQ(Sound_Data(3)->m_fileName, "legacy_added.wav");
    // Index 4 is one past the list, and a replace does not append.
    EXPECT_FALSE(Sound_Replace(4, path.c_str(), 0, true));
    EXPECT_FALSE(Sound_Replace(3, (path + ".missing").c_str(), 0, true));

    // An added sound plays from its own bytes; deleting it while it plays
    // stops it first.
    const int32_t added = Sound_Add(path.c_str(), 0, false);
    EXPECT_EQ(added, 4);
    CSound* sound = Sound_Data(added);
    const int32_t slot = CSound_Play(sound);
    Sound_Play(sound->m_fileName, slot, true);
    EXPECT_TRUE(Facade_IsPlaying(sound->m_fileName, slot));
    EXPECT_TRUE(Sound_Delete(added));
    EXPECT_FALSE(Sound_Exists(added));
    // Deleting empties the entry and leaves the list at 5, so the indexes of other sounds never
    // shift.
    EXPECT_EQ(Sound_Count(), 5);
    EXPECT_FALSE(Facade_IsPlaying(nullptr, slot));
    // These frames check that ticking still works after a playing sound was deleted.
    for (int i = 0; i < 5; ++i) Facade_Tick();
    EXPECT_FALSE(Sound_Delete(added));
    EXPECT_EQ(Sound_Add((path + ".missing").c_str(), 0, false), -1);
    // The failed add answered -1, yet the list grew from 5 to 6: an add takes its entry even when
    // the file cannot be read.
    EXPECT_EQ(Sound_Count(), 6);
}

TEST_F(LegacySoundTest, DamagedChunksAreRefusedWithALine) {
    LegacyFile good = Build();
    WriteSeed("legacy_sond_audo", good.bytes);
    const auto* sond = Find(good, "SOND");
    const auto* audo = Find(good, "AUDO");
    ASSERT_NE(sond, nullptr);
    ASSERT_NE(audo, nullptr);
    // A chunk's body starts with the count, so the word at 4 is the offset of entry 0, counted
    // from the start of the file. For AUDO it leads to the entry's length word.
    const uint32_t firstEntry = Word(good.bytes, sond->body + 4);
    const uint32_t firstWave = Word(good.bytes, audo->body + 4);
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        const char* line;
    };
    // Each case overwrites one word of a good file. Some values are chosen to slip past careless
    // arithmetic: 0x40000000 offsets of 4 bytes come to exactly 2^32, which is 0 in 32 bits.
    // Others sit just before the end: at size - 8 an entry of nine words (36 bytes) no longer
    // fits, and at size - 2 not even a length word.
    const Case cases[] = {
        {"legacy_sond_count_past_the_chunk", sond->body, 0x40000000u, "Chunk SOND: its 1073741824 offsets"},
        {"legacy_sond_entry_outside_the_file", sond->body + 4, static_cast<uint32_t>(good.bytes.size() - 8),
         "Chunk SOND: sound 0 lies outside the file"},
        {"legacy_sond_name_outside_the_file", firstEntry, 0xFFFFFFF0u, "Chunk SOND: a name of sound 0"},
        {"legacy_sond_file_name_at_the_end", firstEntry + 12, static_cast<uint32_t>(good.bytes.size()),
         "Chunk SOND: a name of sound 0"},
        {"legacy_audo_count_past_the_chunk", audo->body, 0x7FFFFFFFu, "Chunk AUDO: its 2147483647 offsets"},
        {"legacy_audo_entry_length_past_the_file", firstWave, 0xFFFFFFF0u, "Chunk AUDO: entry 0 lies outside"},
        {"legacy_audo_entry_outside_the_file", audo->body + 4, static_cast<uint32_t>(good.bytes.size() - 2),
         "Chunk AUDO: entry 0 lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy, so the faults of earlier cases do not add up.
        LegacyFile bad = good;
        PutWord(bad.bytes, c.at, c.value);
        WriteSeed(c.name, bad.bytes);
        bool ok = true;
        const std::string out = ConsoleOf([&] { ok = Read(bad); });
        EXPECT_FALSE(ok);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // Drops what the readers kept before the damaged bytes go out of scope.
        Sound_DestroyAll();
    }
    // A bad audio index is no fault: the sound has no data and plays nothing.
    LegacyFile odd = good;
    // Byte 32 is the ninth word, the audio index; 99 is past the two waves in the file.
    PutWord(odd.bytes, firstEntry + 32, 99);
    WriteSeed("legacy_sond_audio_index_past_the_table", odd.bytes);
    ASSERT_TRUE(Read(odd));
    EXPECT_EQ(Sound_Data(0)->m_audoEntry, nullptr);
}

TEST_F(LegacySoundTest, TheSoundBuiltinsReportAMissingSoundExceptIsPlaying) {
    Start();
    const RValue preset = Num(-5);
    const std::string out = ConsoleOf([&] {
        // The answer is 0 and not the preset -5, so the builtin writes its result even for a
        // missing sound.
        EXPECT_EQ(CallBuiltin("sound_isplaying", {Num(9)}, preset).real, 0.0);
        CallBuiltin("sound_pan", {Num(9), Num(0.5)}, preset);
    });
    EXPECT_NE(out.find("Sound does not exist."), std::string::npos) << out;
    // sound_volume stores the volume and fades to it over one frame.
    CallBuiltin("sound_volume", {Num(0), Num(0.25)}, preset);
    EXPECT_DOUBLE_EQ(Sound_Data(0)->m_volume, 0.25);
    Facade_Tick();
    // Sound 0 was preloaded, so it already has a slot whose volume the fade can change.
    EXPECT_FLOAT_EQ(Facade_SlotSound(Sound_Data(0)->m_slot)->volume, 0.25f);
    // With the engine on the sound_* builtins leave the result as preset.
    Option_NewAudio = true;
    EXPECT_EQ(CallBuiltin("sound_isplaying", {Num(0)}, preset).real, -5.0);
    // Switched back so that TearDown runs with the option as it was when Start opened the layer.
    Option_NewAudio = false;
}

}  // namespace

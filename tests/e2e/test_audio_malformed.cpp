// Damaged audio chunks ("SOND", "AGRP", "AUDO") through the real runner: a
// game whose sounds and groups are cut short, lie about their lengths, carry
// extreme words or flipped bytes either plays or is refused with a message,
// and never crashes or hangs. The damage comes from a fixed seed so that a
// failure always comes back the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

// The name shows up in the trace of a failure and also picks out the "unchanged" entry, which has
// to meet stricter checks.
struct Damaged {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Writes the low byte first, so 0x01020304 becomes 04 03 02 01. A word that would not fit whole is
// skipped and the bytes stay as they were.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    if (at + 4 > bytes.size()) return;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsAudio(const std::string& tag) { return tag == "SOND" || tag == "AGRP" || tag == "AUDO"; }

// Two groups, three sounds (one in group 1, one compressed), two waves; the
// game plays every sound, prints "audio ok" and ends.
std::vector<uint8_t> WellFormed(std::vector<zvtools::ChunkPlacementInfo>* chunks) {
    DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = true;
    w.Chunk<zvtools::AudioGroupChunk>().groups = {std::string("audiogroup_default"), std::string("sfx")};
    zvtools::SoundEntry s;
    s.name = "snd_a";
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    // The same entry is changed and pushed again, so fields carry over: snd_c keeps the volume 0.5
    // set here for snd_b, and its wave index has to be put back to 0.
    s.name = "snd_b";
    s.audoIndex = 1;
    s.volume = 0.5f;
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    s.name = "snd_c";
    s.group = 1;
    s.audoIndex = 0;
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
    // An empty slot at index 3. The loop below plays indices 0 to 3, so the game also asks for a
    // sound that is not there.
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(std::nullopt);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 441));
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(2, 8, 11025, 300));

    std::string body;
    for (int i = 0; i < 4; ++i) {
        // Arguments are pushed last to first: loop flag 0, priority 1, then the sound index.
        body += "push.i 0\nconv.i.v\npush.i 1\nconv.i.v\npush.i " + std::to_string(i) +
                "\nconv.i.v\ncall.i audio_play_sound, 3\npopz.v\n";
    }
    // The group is loaded after the four plays, so snd_c is asked for before its group has been
    // requested. The message comes last and therefore proves that the calls before it returned.
    body += "push.i 1\nconv.i.v\ncall.i audio_group_load, 1\npopz.v\n"
            "push.s \"audio ok\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n"
            "call.i game_end, 0\npopz.v\nexit.i\n";
    std::string error;
    const int code = w.AddCode("qxl_Object_obj_audio_Create_0", body, &error);
    EXPECT_GE(code, 0) << error;
    zvtools::ObjectDef o;
    o.name = "obj_audio";
    o.events = {{0, 0, code}};
    zvtools::AddObject(w, o);
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    std::vector<uint8_t> bytes;
    // Build has to run before the report is read, since the chunk positions handed to the caller
    // belong to the bytes it produced.
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    *chunks = w.Report().chunks;
    return bytes;
}

// Each audio chunk gives one cut, four wrong lengths, up to 48 replaced words and six flipped
// copies, so three chunks add at most 177 files to the unchanged one. Chunk bodies must not be
// empty, because the flip range ends at body + length - 1.
std::vector<Damaged> Corpus(const std::vector<uint8_t>& good, const std::vector<zvtools::ChunkPlacementInfo>& chunks,
                            uint32_t seed) {
    std::vector<Damaged> corpus;
    const auto add = [&](const std::string& name, std::vector<uint8_t> bytes) {
        corpus.push_back({name, std::move(bytes)});
    };
    add("unchanged", good);
    // One generator serves the chunks in turn, so an added or removed draw changes the flips that
    // come after it.
    std::mt19937 random(seed);
    // Read as signed numbers the first three are -1, the smallest and the largest 32-bit value.
    // The file size is the first offset past the end, and 1 is a small but misaligned offset.
    const uint32_t extremes[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, static_cast<uint32_t>(good.size()), 1u};
    for (const auto& c : chunks) {
        if (!IsAudio(c.tag)) continue;
        // Cut inside the body.
        add(c.tag + " cut", std::vector<uint8_t>(good.begin(), good.begin() + c.body + c.length / 2));
        // Lengths that lie.
        for (uint32_t length : {0u, 2u, c.length + 4, 0xFFFFFFFFu}) {
            std::vector<uint8_t> bytes = good;
            // The length word follows the four-letter tag. A length of 2 cannot hold even one
            // word, length + 4 reaches beyond the real body, and 0xFFFFFFFF wraps when a non-zero
            // position is added in 32 bits.
            PutWord(bytes, c.header + 4, length);
            add(c.tag + " length " + std::to_string(length), std::move(bytes));
        }
        // Every word of the body (counts, offsets, entry fields) in turn.
        for (uint32_t word = 0; word * 4 + 4 <= c.length && word < 48; ++word) {
            std::vector<uint8_t> bytes = good;
            // Neighbouring words get different values, and the body position shifts the start of
            // the cycle: with a body at 42, word 0 takes entry 2 and word 3 takes entry 0.
            const uint32_t value = extremes[(word + c.body) % 5];
            PutWord(bytes, c.body + word * 4, value);
            add(c.tag + " word " + std::to_string(word) + " = " + std::to_string(value), std::move(bytes));
        }
        // Flipped bits inside the body.
        for (int n = 0; n < 6; ++n) {
            std::vector<uint8_t> bytes = good;
            std::uniform_int_distribution<size_t> where(c.body, c.body + c.length - 1);
            // Each round flips one bit of one byte. Two rounds may pick the same bit and cancel
            // out, so a copy differs in at most four bits.
            for (int k = 0; k < 4; ++k) bytes[where(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
            add(c.tag + " flips #" + std::to_string(n), std::move(bytes));
        }
    }
    return corpus;
}

TEST(AudioMalformed, DamagedAudioChunksNeverCrashTheRunner) {
    std::vector<zvtools::ChunkPlacementInfo> chunks;
    const std::vector<uint8_t> good = WellFormed(&chunks);
    const std::vector<Damaged> corpus = Corpus(good, chunks, 0x5eedad10u);
    int refused = 0;
    for (const Damaged& d : corpus) {
        SCOPED_TRACE(d.name);
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", std::string(d.bytes.begin(), d.bytes.end()));
        // A group file that is itself damaged: its entry runs past the end.
        std::vector<uint8_t> group = zvtools::BuildAudioGroupFile({zvtools::MakeWave(1, 16, 22050, 100)});
        // 0x7FFFFFF0 is still positive as a signed 32-bit number, so a check for negative values
        // alone would not stop it.
        PutWord(group, 24, 0x7FFFFFF0u);
        sandbox.WriteFile("assets/audiogroup1.dat", std::string(group.begin(), group.end()));
        // OpenAL Soft's null driver takes the output, so the run needs no sound hardware.
        const RunResult r = sandbox.Run({"-headless"}, 20, {"ALSOFT_DRIVERS=null"});
        EXPECT_FALSE(r.timedOut) << r.output;
        // The runner may end normally or refuse with 1. Any other status, such as one left by a
        // crash, fails the test.
        EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << "exit status " << r.exitStatus << "\n"
                                                            << r.output << r.errors;
        EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
        if (r.exitStatus == 1) {
            ++refused;
            const bool explained = r.output.find("Failed to load the game") != std::string::npos ||
                                   r.output.find("ERROR!!!") != std::string::npos ||
                                   r.output.find("ShowMessage:") != std::string::npos;
            EXPECT_TRUE(explained) << r.output;
        }
        // The intact file must play to its end even though the group file beside it is damaged.
        // Without this check a runner that refused every file would pass.
        if (d.name == "unchanged") {
            EXPECT_EQ(r.exitStatus, 0) << r.output;
            EXPECT_NE(r.output.find("\naudio ok\n"), std::string::npos) << r.output;
        }
    }
    // At least one file has to be refused, otherwise the damage never reached the checks this test
    // is about.
    EXPECT_GT(refused, 0);
    printf("%zu damaged files, %d refused\n", corpus.size(), refused);
}

}  // namespace

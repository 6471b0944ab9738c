// Sound assets and audio groups: the chunk readers' refusals, group loads on
// their thread with progress and event 72, unloads once silent, and group
// files that are missing or damaged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "audio/audio_internal.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "data/ds_map.h"
#include "foundation/threads.h"
#include "support_audio.h"

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ chunk readers

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Grows the buffer when the word would not fit, so a case can start from a short body. The
    // word is stored low byte first: 1000 becomes E8 03 00 00.
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One damaged chunk with the text its refusal must print. The length is handed to the reader apart
// from the file's size, because a reader has two limits to keep: the chunk's end and the file's
// end.
struct ChunkCase {
    const char* name;
    const char* tag;
    std::vector<uint8_t> file;  // the chunk's body starts at 8
    uint32_t length;
    const char* message;
};

// Builds files whose first 8 bytes stay zero, since the readers get a pointer to the body and
// never see the chunk's header here. The body starts with a count at 8 and the offset table at 12;
// offsets count from the start of the file, not of the body.
std::vector<ChunkCase> DamagedChunks() {
    std::vector<ChunkCase> cases;
    std::vector<uint8_t> b;
    // Counts whose offset tables do not fit.
    for (const char* tag : {"SOND", "AUDO", "AGRP"}) {
        b.assign(16, 0);
        // The 8-byte body has room for the count and one offset, while 1000 offsets would need
        // 4000 bytes.
        Put32(b, 8, 1000);
        cases.push_back({"count past the chunk", tag, b, 8, "offsets do not fit"});
    }
    b.assign(8, 0);
    // With length 0 the body pointer is already the end of the buffer, so even the count must not
    // be read.
    cases.push_back({"no count", "SOND", b, 0, "too short"});
    // A sound entry past the end of the file, and one whose name runs out.
    b.assign(16, 0);
    Put32(b, 8, 1);
    Put32(b, 12, 4000);
    cases.push_back({"sound outside the file", "SOND", b, 8, "Chunk SOND: sound 0 lies outside the file"});
    b.assign(64, 0);
    Put32(b, 8, 1);
    // The one offset leads to a record at 16, whose first word is the offset of the name. The
    // record itself fits, so only the name can be at fault.
    Put32(b, 12, 16);
    Put32(b, 16, 60);  // name at 60: "ABCD" with no terminator before the end
    // The letters fill bytes 60 to 63, the last of the file; a search for the closing zero without
    // a limit would leave the buffer.
    b[60] = 'A', b[61] = 'B', b[62] = 'C', b[63] = 'D';
    cases.push_back({"unterminated name", "SOND", b, 56, "a name of sound 0 lies outside the file"});
    // An AUDO entry whose length runs past the file.
    b.assign(32, 0);
    Put32(b, 8, 1);
    Put32(b, 12, 16);
    // The data would start at 20, and 20 plus this length goes negative in signed 32-bit
    // arithmetic, so a check by such a sum would let the entry through.
    Put32(b, 16, 0x7fffffff);
    cases.push_back({"entry longer than the file", "AUDO", b, 24, "Chunk AUDO: entry 0 lies outside the file"});
    b.assign(16, 0);
    Put32(b, 8, 1);
    Put32(b, 12, 14);  // the length word would straddle the end
    cases.push_back({"entry at the end", "AUDO", b, 8, "Chunk AUDO: entry 0 lies outside the file"});
    b.assign(20, 0);
    Put32(b, 8, 1);
    Put32(b, 12, 16);
    // The group's record at 16 fits in the 20 bytes; it is the name offset it holds that points
    // outside.
    Put32(b, 16, 9999);
    cases.push_back({"group name outside", "AGRP", b, 12, "Chunk AGRP: group 0 lies outside the file"});
    return cases;
}

TEST(AudioChunks, DamagedChunksAreRefusedWithALineNamingTheFault) {
    for (const ChunkCase& c : DamagedChunks()) {
        SCOPED_TRACE(std::string(c.tag) + ": " + c.name);
        const uint8_t* base = c.file.data();
        // Starts as true, so a tag that matches none of the three readers fails the test instead
        // of passing unread.
        bool ok = true;
        const std::string printed = ConsoleOf([&] {
            const std::string tag = c.tag;
            if (tag == "SOND") ok = Audio_ReadSounds(base + 8, c.length, base, c.file.size());
            if (tag == "AUDO") ok = Audio_ReadWaves(base + 8, c.length, base, c.file.size(), 0);
            if (tag == "AGRP") ok = AudioGroup_Read(base + 8, c.length, base, c.file.size());
        });
        EXPECT_FALSE(ok);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
    // The readers fill engine-wide lists and this test has no fixture to clear them, so whatever
    // the refused chunks left is dropped here.
    Audio_FreeSounds();
    AudioGroup_DestroyAll();
}

// Gives each test a scratch folder and makes it the current one, because the engine looks for
// assets/audiogroup1.dat relative to it. The process id in the name keeps test processes that run
// side by side apart.
class AudioGroups : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        folder_ = fs::path(ZV_TEST_TMP) / ("audio_groups_" + std::to_string(getpid()));
        fs::create_directories(folder_ / "assets");
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The order matters: the engine goes down while its folder still exists, then the process
        // leaves the folder, and only then is it removed. A deleted current folder would make the
        // next current_path() call fail.
        AudioEngineTest::TearDown();
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    void WriteGroupFile(int g, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_ / "assets" / ("audiogroup" + std::to_string(g) + ".dat"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Sound 0 in the data file; sounds 1-3 in group 1, whose file holds
    // three short waves.
    AudioGame GroupGame() {
        AudioGame game;
        game.groups = {"audiogroup_default", "music"};
        zvtools::SoundEntry s;
        s.name = "snd_main";
        game.sounds.push_back(s);
        for (int i = 0; i < 3; ++i) {
            s.name = "snd_g" + std::to_string(i);
            s.group = 1;
            // The index counts within the group's own file, so snd_main and snd_g0 both use wave 0
            // without meaning the same data.
            s.audoIndex = i;
            game.sounds.push_back(s);
        }
        game.waves.push_back(zvtools::MakeWave(1, 16, 22050, 2205));
        return game;
    }
    std::vector<uint8_t> GroupFile() {
        // The first wave lasts one second (22050 frames at 22050 Hz) and the others 100 frames
        // each; mono 16-bit, mono 8-bit and stereo 16-bit are all covered.
        return zvtools::BuildAudioGroupFile({zvtools::MakeWave(1, 16, 22050, 22050), zvtools::MakeWave(1, 8, 22050, 100),
                                             zvtools::MakeWave(2, 16, 22050, 100)});
    }

    fs::path folder_, previous_;
};

// The events posted so far: (event number, map index).
std::vector<std::pair<int, int>> PostedEvents() {
    std::vector<std::pair<int, int>> events;
    // The list is shared between threads, so the lock is held for the whole walk. Requests without
    // user data are skipped, and nothing is taken off the list.
    HttpMutex_Lock();
    for (HTTP_REQ_CONTEXT* r = Async_RequestList(); r; r = r->next) {
        const AsyncEventData* d = static_cast<const AsyncEventData*>(r->userData);
        if (d) events.emplace_back(d->eventNumber, d->mapIndex);
    }
    HttpMutex_Unlock();
    return events;
}

std::string MapText(int map, const char* key) {
    // Held until the return, so the map cannot change during the walk; the answer is a copied
    // string and stays good afterwards. Numbers are cut to whole ones, which makes group 1 read as
    // "1".
    DsMutexHold hold;
    CDS_Map* m = GetDsMap(map);
    if (!m) return "<no map>";
    for (DsMapEntry* e = m->FindFirst(); e; e = m->FindNext(&e->key)) {
        if (std::string(e->key.str->text) != key) continue;
        if (e->value.kind == VALUE_STRING) return e->value.str->text;
        return std::to_string(static_cast<int>(e->value.real));
    }
    return "<no key>";
}

// Lets the load thread take one step at a time.
struct Stepper {
    // Guards both counters. They start at -1, meaning that no step was reached and none may be
    // passed, so the thread stops even at its first call with 0 sounds loaded.
    std::mutex m;
    std::condition_variable cv;
    int reached = -1;  // the sounds loaded when the thread last stopped
    int allowed = -1;  // the step the thread may pass
};
// The hook is a plain function and cannot capture, so the stepper reaches it through this pointer.
// It must point at a live Stepper for as long as the hook may run.
Stepper* s_stepper = nullptr;

// Runs on the load thread: reports how many sounds are loaded, wakes the test, then blocks until
// the test allows that number.
void Step(int, int loaded) {
    std::unique_lock<std::mutex> lock(s_stepper->m);
    s_stepper->reached = loaded;
    s_stepper->cv.notify_all();
    // Waiting releases the mutex, which lets the test read the counters. The condition covers
    // stray wakeups as well as a permission given before the wait began.
    s_stepper->cv.wait(lock, [&] { return s_stepper->allowed >= loaded; });
}

TEST_F(AudioGroups, ALoadStepsItsProgressPostsEvent72AndUnloadsOnceSilent) {
    WriteGroupFile(1, GroupFile());
    Start(GroupGame());
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    EXPECT_STREQ(AudioGroup_GetName(2), "<undefined>");
    EXPECT_GT(Audio_PlaySoundNoEmitter(0, 0, 1), 0) << "group 0 is always loaded";
    std::string printed = ConsoleOf([] { EXPECT_EQ(Audio_PlaySoundNoEmitter(2, 0, 1), -1); });
    EXPECT_NE(printed.find("snd_g1: Audio Group 1 is not loaded"), std::string::npos) << printed;

    Stepper stepper;
    s_stepper = &stepper;
    // Pointer and hook are set before the load starts, because the new thread may call the hook at
    // once.
    AudioGroup_LoadStepHook = Step;
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    EXPECT_FALSE(AudioGroup_StartLoad(1)) << "already loading";
    for (int step = 0; step < 3; ++step) {
        {
            std::unique_lock<std::mutex> lock(stepper.m);
            stepper.cv.wait(lock, [&] { return stepper.reached == step; });
        }
        // The thread is parked in Step here, so the progress cannot move while it is read: 0, 33
        // and 66 for 0, 1 and 2 of 3 sounds in whole-number division.
        EXPECT_EQ(AudioGroup_LoadProgress(1), step * 100 / 3) << "step " << step;
        std::lock_guard<std::mutex> lock(stepper.m);
        stepper.allowed = step;
        stepper.cv.notify_all();
    }
    // The thread ends; the next tick finishes the load.
    while (__atomic_load_n(&g_Audio.groups[1]->thread->running, __ATOMIC_ACQUIRE)) usleep(1000);
    // All the data is read, yet the group does not count as loaded: the thread never makes that
    // change itself, the tick does.
    EXPECT_EQ(AudioGroup_LoadProgress(1), 100);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    Audio_Tick();
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
    const auto events = PostedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 72);
    EXPECT_EQ(MapText(events[0].second, "type"), "audiogroup_load");
    EXPECT_EQ(MapText(events[0].second, "group_id"), "1");
    Async_ProcessRequests();

    // Playing, then unloading: the buffers stay until the voice has stopped.
    const int voice = Audio_PlaySoundNoEmitter(1, 1, 1);
    ASSERT_GT(voice, 400000);
    AudioSound* sound = g_Audio.sounds[1];
    EXPECT_GT(sound->mixerBuffer.load(), 0);
    EXPECT_TRUE(AudioGroup_Unload(1));
    // The group is already unloading, so a second request is refused.
    EXPECT_FALSE(AudioGroup_Unload(1));
    Audio_Tick();
    Audio_Tick();  // the delayed stop ends here
    EXPECT_EQ(g_Audio.groups[1]->state, AUDIOGROUP_UNLOADING);
    // The voice has stopped by now, but the buffer outlives that tick and goes at the next one.
    // Freeing it earlier would pull it from under a source still using it.
    EXPECT_GT(sound->mixerBuffer.load(), 0);
    Audio_Tick();
    EXPECT_EQ(g_Audio.groups[1]->state, AUDIOGROUP_UNLOADED);
    EXPECT_EQ(sound->mixerBuffer.load(), -1);
    EXPECT_EQ(AudioGroup_LoadProgress(1), 0);

    // And it loads again.
    AudioGroup_LoadStepHook = nullptr;
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    // The loop has to tick, since a load whose thread has finished is completed only there.
    while (!AudioGroup_IsLoaded(1)) {
        usleep(1000);
        Audio_Tick();
    }
    EXPECT_GT(Audio_PlaySoundNoEmitter(3, 0, 1), 400000);
}

TEST_F(AudioGroups, AMissingMistaggedOrTruncatedGroupFileIsRefusedAndTheGroupStaysUnloaded) {
    Start(GroupGame());
    const std::vector<uint8_t> good = GroupFile();
    std::vector<uint8_t> mistagged = good;
    // The group file starts with an 8-byte outer header, so byte 8 is the first letter of the
    // inner chunk's tag, 12 its length, 16 its count and 20 the first offset.
    mistagged[8] = 'X';
    std::vector<uint8_t> emptyChunk = good;
    Put32(emptyChunk, 12, 0);
    // The stored lengths still promise the whole file, so they must be checked against the bytes
    // really read.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    // Ten bytes end inside the inner tag, before its length word.
    std::vector<uint8_t> tiny(good.begin(), good.begin() + 10);
    std::vector<uint8_t> entryOutside = good;
    Put32(entryOutside, 20, 0x40000000);  // the first entry's offset

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;  // null: no file
        const char* message;
    } cases[] = {
        {"missing", nullptr, "Failed to load audiogroup1.dat"},
        {"mistagged", &mistagged, "Format error loading audiogroup1.dat"},
        {"empty chunk", &emptyChunk, "Format error loading audiogroup1.dat"},
        {"truncated", &truncated, "Format error loading audiogroup1.dat"},
        {"shorter than a header", &tiny, "Format error loading audiogroup1.dat"},
        {"entry outside", &entryOutside, "Format error loading audiogroup1.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, so the case without bytes really finds none. Removing a
        // file that does not exist is no error.
        fs::remove(folder_ / "assets" / "audiogroup1.dat");
        if (c.bytes) WriteGroupFile(1, *c.bytes);
        bool started = true;
        const std::string printed = ConsoleOf([&] { started = AudioGroup_StartLoad(1); });
        EXPECT_FALSE(started);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // A refused start must leave nothing behind for the tick to finish.
        Audio_Tick();
        EXPECT_FALSE(AudioGroup_IsLoaded(1));
        EXPECT_EQ(g_Audio.groups[1]->state, AUDIOGROUP_UNLOADED);
    }
    EXPECT_FALSE(AudioGroup_StartLoad(0)) << "group 0 is the data file";
    EXPECT_FALSE(AudioGroup_StartLoad(5));
}

TEST_F(AudioGroups, WithoutGroupsEverySoundIsInGroupZeroAndUnusableDataIsNamed) {
    AudioGame game = OneLongSound();
    zvtools::SoundEntry bad;
    bad.name = "snd_broken";
    // The game has no groups, so this number names none; the sound is put in group 0 below.
    bad.group = 4;
    bad.audoIndex = 1;
    game.sounds.push_back(bad);
    // A RIFF header with no format or data chunk after it, stored as wave 1 for snd_broken.
    game.waves.push_back({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    zvtools::SoundEntry compressed;
    compressed.name = "snd_ogg";
    compressed.flags = 102;
    game.sounds.push_back(compressed);
    // The unusable wave costs a console line and not the start: the engine comes up and the other
    // sounds keep their ids.
    std::string printed = ConsoleOf([&] { Start(game); });
    EXPECT_NE(printed.find("snd_broken"), std::string::npos) << printed;
    EXPECT_EQ(g_Audio.sounds[1]->group, 0);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    const int noData = Audio_PlaySoundNoEmitter(1, 0, 1);
    EXPECT_GT(noData, AUDIO_FIRST_VOICE_ID) << "no data: the voice id, yet the play cannot start";
    EXPECT_FALSE(Audio_IsPlaying(noData));
    EXPECT_GT(Audio_PlaySoundNoEmitter(2, 0, 1), AUDIO_FIRST_VOICE_ID) << "a compressed play is posted to its stream";
    EXPECT_TRUE(g_Audio.sounds[2]->compressed);
    EXPECT_FALSE(g_Audio.sounds[2]->streamed);
    EXPECT_EQ(Audio_FindSound("snd_ogg"), 2);
    EXPECT_STREQ(Audio_GetName(1), "snd_broken");
}

}  // namespace

/*
 * Builds small game data files, runs them through a pre-scan and then a dispatcher, and checks the
 * globals, tables and printed text that the two passes leave behind. Most tests fill a
 * DataFileWriter, adjust or damage it, and hand it to LoadWriter, whose LoadResult tells how each
 * pass ended and what was printed. The loader's results live in globals shared by all tests, so
 * one fixture resets many of them and swaps the audio and embedded-image readers for recorders. A
 * second fixture builds on it with a folder of its own, so that RunnerLoadGame can be run on real
 * files. Textures and page entries are checked inside LoadedBytes, the buffer the loaded game
 * still points into.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game_file.h"
#include "gfx/textures.h"
#include "core/options.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "game_load_support.h"
#include "gfx/gfx.h"
#include "gfx/window.h"
#include "platform/platform.h"
#include "rooms/room.h"
#include "script/script.h"
#include "script/code.h"
#include "script/variable_names.h"

// ------------------------------------------------- stand-ins for neighbours

namespace {

// The texture table holds this many textures before a load, so that the ids
// the "TXTR" entries get differ from their entry numbers.
constexpr int kFirstTextureId = 5;
// The audio and embedded-image readers the dispatcher called, in order.
std::vector<std::string> g_readers;
// The answer EmbeddedImageLoad gives. A test sets it to false to act out images that cannot be
// read, and ResetNeighbours turns it back on.
bool g_embeddedImagesRead = true;

// The comma expression records the name first and then yields true, so the five audio fakes report
// success whatever they are given.
bool AudioLoad(uint8_t*, uint32_t, uint8_t*) { return g_readers.push_back("Audio_Load"), true; }
bool AudioGroupLoad(uint8_t*, uint32_t, uint8_t*) { return g_readers.push_back("AudioGroup_Load"), true; }
bool AudioWAVs(uint8_t*, uint32_t, uint8_t*, int) { return g_readers.push_back("Audio_WAVs"), true; }
bool SoundInit(uint8_t*, uint32_t, uint8_t*) { return g_readers.push_back("Sound_Init"), true; }
bool WaveInit(uint8_t*, uint32_t, uint8_t*) { return g_readers.push_back("Wave_Init"), true; }
// The call is recorded even when the answer is false, so a test can tell a reader that failed from
// one that was never called.
bool EmbeddedImageLoad(uint8_t*, uint32_t, uint8_t*) {
    g_readers.push_back("EmbeddedImage_Load");
    return g_embeddedImagesRead;
}
// It returns nothing and so cannot fail the load. Its entry in g_readers is the only sign that it
// ran.
void ShapesFindSprites() { g_readers.push_back("Particle_Shapes_FindSprites"); }
// The members are filled by position. Five of these functions share one signature, so two swapped
// names would still compile and would only show up as wrong entries in g_readers.
const ChunkReaders kFakeReaders = {AudioLoad, AudioGroupLoad, AudioWAVs, SoundInit,
                                   WaveInit,  EmbeddedImageLoad, ShapesFindSprites};

// The room order the rooms kept from the header.
std::vector<uint32_t> RoomOrder() {
    // Copies the kept order into a vector so that one EXPECT_EQ compares both length and contents.
    // A count of 0 gives an empty vector.
    std::vector<uint32_t> order;
    for (int i = 0; i < Room_OrderCount(); ++i) order.push_back(static_cast<uint32_t>(Room_OrderList()[i]));
    return order;
}

using zvtools::DataFileWriter;

// Brings the shared globals back to a known start. The old textures must be freed before the
// filler ones are added: the fillers then take ids 0 to 4, and the first texture of a loaded file
// gets 5. Tests that loop over cases call this in each round, because SetUp runs only once per
// test.
void ResetNeighbours() {
    g_readers.clear();
    g_embeddedImagesRead = true;
    Room_SetLastInstanceId(0);
    Room_SetLastTileId(0);
    Texture_FreeAll();
    // Static, so the bytes outlive this function in case a texture holds on to the pointer.
    static const uint8_t kNoImage[4] = {};
    for (int i = 0; i < kFirstTextureId; ++i) Texture_AddImageData(kNoImage, sizeof kNoImage, true);
    Run_InAWindow = false;
    Run_ChildGame = false;
    Game_Sandboxed = false;
    Game_Speed = 0;
    // Tests expect a rate of 0 from headers that carry no speed. Without this, 45 from an earlier
    // load could pass for a value the current header supplied.
    Game_FrameTimer.SetFPS(0);
}

class GameFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sound and embedded-image chunks go to readers that record the call.
        real = GameFile_Readers;
        GameFile_Readers = kFakeReaders;
        ResetNeighbours();
    }
    // Googletest runs this even after an ASSERT has ended the test body early, so the real readers
    // come back after a failure too.
    void TearDown() override {
        ResetNeighbours();
        GameFile_Readers = real;
        // A loaded game names its variables (and the script library's globals)
        // in the name tables, which the runner frees at its shutdown.
        Variable_Free();
    }
    // A copy by value, so overwriting GameFile_Readers leaves it intact until TearDown puts it
    // back.
    ChunkReaders real;
};

// ------------------------------------------------------------------ header

TEST(GameFileLayout, RoomOrderOffsetFollowsTheFormatVersion) {
    // Pairs of format version and the byte offset of the room order. The steps match fields that
    // the next test sees appear: 4 bytes at version 10 for the display name, 8 at version 12 for
    // the feature mask, 4 at version 14 for the debugger port. From 14 on the offset stays at 128.
    const std::vector<std::pair<int, uint32_t>> cases = {{1, 44},  {7, 44},   {8, 100},  {9, 100},  {10, 104},
                                                         {11, 112}, {12, 120}, {13, 124}, {14, 128}, {17, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(GameFile_RoomOrderOffset(c.first), c.second) << "version " << c.first;
        // The shortest header ends right after the 4-byte count of the room order, for instance at
        // 128 + 4 = 132 for version 14. It says nothing about room for the entries, which needs a
        // check of its own.
        EXPECT_EQ(GameFile_HeaderMinLength(c.first), c.second + 4) << "version " << c.first;
    }
}

TEST_F(GameFileTest, HeaderFieldsAreReadFromTheirVersion) {
    const uint64_t mask = 0x0123456789abcdefull;
    // The range takes in both sides of each threshold tested below: 8, 10, 12, 14 and "above 14".
    // Each round writes the same values, so a field that differs between rounds differs because of
    // the version alone.
    for (int version = 7; version <= 15; ++version) {
        SCOPED_TRACE("format version " + std::to_string(version));
        ResetNeighbours();
        DataFileWriter w;
        zvtools::GameHeader& h = w.Header();
        h.version = static_cast<uint8_t>(version);
        h.gameId = 4242;
        h.lastInstanceId = 100321;
        h.lastTileId = 10000777;
        h.projectName = "proj";
        h.configName = "Cfg";
        h.windowWidth = 800;
        h.windowHeight = 600;
        h.optionFlags = 0x40;
        h.displayName = "Shown Name";
        h.featureMask = mask;
        h.debuggerPort = 7000;
        h.roomOrder = {3, 1, 2};
        h.gameSpeed = 45.0f;
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.preScan) << r.output;
        ASSERT_TRUE(r.dispatch) << r.output;

        EXPECT_EQ(GameFile_Version, version);
        EXPECT_EQ(Game_Id, 4242);
        EXPECT_STREQ(Game_ProjectName, "proj");
        EXPECT_STREQ(Game_ConfigName, "Cfg");
        EXPECT_EQ(Room_GetLastInstanceId(), 100321);
        EXPECT_EQ(Room_GetLastTileId(), 10000777);
        EXPECT_EQ(RoomOrder(), (std::vector<uint32_t>{3, 1, 2}));
        // A field that is newer than the file's version must come out as its default and not as
        // bytes of whatever lies at that offset. Versions 7 and 8 are the two sides of this one.
        EXPECT_EQ(Game_WindowWidth, version >= 8 ? 800 : 0);
        EXPECT_EQ(Game_WindowHeight, version >= 8 ? 600 : 0);
        EXPECT_EQ(Game_OptionFlags, version >= 8 ? 0x40u : 0u);
        EXPECT_STREQ(Game_DisplayName, version >= 10 ? "Shown Name" : "Made with Orbivance: Atrium");
        // The default here is all ones, not zero: a file from before version 12 counts as having
        // every feature bit set.
        EXPECT_EQ(Game_FeatureMask, version >= 12 ? mask : ~0ull);
        EXPECT_EQ(Game_DebuggerPort, version >= 14 ? 7000 : 0);
        EXPECT_EQ(Game_NewCodeFormat, version > 14);
        // The game speed follows the room order from version 14 on.
        EXPECT_EQ(Game_Speed, version >= 14 ? 45.0 : 0.0);
        EXPECT_EQ(Game_FrameTimer.targetRate, version >= 14 ? 45.0 : 0.0);
        EXPECT_EQ(Game_FormatTag, 800);
    }
}

TEST_F(GameFileTest, LayerEraAndGameSpeedComeFromTheMajorVersion) {
    struct Case {
        const char* name;
        int version;
        int32_t major;
        bool layerEra;
        double speed;
    };
    // Each row writes a speed of 30 into the header settings. The last row has a format version
    // new enough to carry a speed, but its major version is 1 and the speed stays 0, so the format
    // version alone does not decide it.
    const std::vector<Case> cases = {
        {"major 2", 15, 2, true, 30.0},
        {"major 1: no speed in the header", 14, 1, false, 0.0},
        {"major 1, version 15", 15, 1, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetNeighbours();
        DataFileWriter w;
        w.Header().version = static_cast<uint8_t>(c.version);
        w.Header().majorVersion = c.major;
        w.Header().gameSpeed = 30.0f;
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Game_LayerEra, c.layerEra);
        EXPECT_EQ(Game_Speed, c.speed);
    }
}

TEST_F(GameFileTest, OlderHeaderTagsSetTheFormatTagIn700AfterTheDispatch) {
    for (const char* tag : {"GEN8", "GEN7", "GENL"}) {
        SCOPED_TRACE(tag);
        DataFileWriter w;
        w.Header().tag = tag;
        std::vector<uint8_t> bytes = Build(w);
        // The passes get pointers into LoadedBytes and not into the local vector, because what
        // they set up may point into the buffer after this round has ended.
        LoadedBytes() = bytes;
        Function_Free();
        testing::internal::CaptureStdout();
        // The two passes are called one by one here, since the value to check changes between
        // them. For "GEN7" and "GENL" the tag number is still 800 after the pre-scan and becomes
        // 700 only in the dispatch.
        ASSERT_TRUE(GameFile_PreScan(LoadedBytes().data(), static_cast<int>(bytes.size())));
        EXPECT_EQ(Game_FormatTag, 800);
        ASSERT_TRUE(GameFile_Dispatch(LoadedBytes().data(), static_cast<int>(bytes.size())));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Game_FormatTag, strcmp(tag, "GEN8") == 0 ? 800 : 700);
    }
}

TEST_F(GameFileTest, OptionFlagsOfTheHeader) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool inAWindow;
        bool childGame;
        uint32_t expectedFlags;
        bool collector;
        bool sandboxed;
    };
    // Running in a window clears bit 0 and nothing else: 0x83 becomes 0x82. The sandbox has two
    // independent causes, bit 0x1000 in the header or Run_ChildGame, and the last row shows the
    // second one working with no flags set at all.
    const std::vector<Case> cases = {
        {"plain", 0x83, false, false, 0x83, false, false},
        {"-inawindow clears full screen", 0x83, true, false, 0x82, false, false},
        {"collector on", 0x8000, false, false, 0x8000, true, false},
        {"sandboxed by the header", 0x1000, false, false, 0x1000, false, true},
        {"sandboxed as a launched game", 0, false, true, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetNeighbours();
        Run_InAWindow = c.inAWindow;
        Run_ChildGame = c.childGame;
        DataFileWriter w;
        w.Header().optionFlags = c.flags;
        std::vector<uint8_t> bytes = Build(w);
        LoadedBytes() = bytes;
        Function_Free();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(GameFile_PreScan(LoadedBytes().data(), static_cast<int>(bytes.size())));
        EXPECT_EQ(Game_OptionFlags, c.expectedFlags) << "pre-scan";
        // Spoils the value the pre-scan stored. The check after the dispatch can then pass only if
        // the dispatcher works the flags out again, including the window rule.
        Game_OptionFlags = 0xffffffff;
        ASSERT_TRUE(GameFile_Dispatch(LoadedBytes().data(), static_cast<int>(bytes.size())));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Game_OptionFlags, c.expectedFlags) << "dispatcher's header read";
        EXPECT_EQ(Game_CollectorOn, c.collector);
        EXPECT_EQ(Game_Sandboxed, c.sandboxed);
    }
    // ResetNeighbours does not touch this flag, so it is put back by hand for the tests that
    // follow.
    Game_CollectorOn = false;
}

TEST(GameFileProjectName, OnlyANameOfItsOwnFolderIsSafe) {
    // Only the exact names "." and ".." are turned down for their dots, so "..x" is accepted. Both
    // kinds of slash are refused, although a backslash is an ordinary character in a Linux file
    // name, and a null pointer gives false like an empty name.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"game", true}, {"My Game 2", true}, {"..x", true}, {"", false},      {".", false},
        {"..", false},  {"a/b", false},      {"/abs", false}, {"a\\b", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameFile_ProjectNameIsSafe(c.first), c.second) << (c.first ? c.first : "<null>");
    }
}

// A project name that cannot name a folder of its own still loads: the game
// saves in the save area of games without a name, and a name that names
// another folder is said.
TEST_F(GameFileTest, AProjectNameThatLeavesTheSaveRootIsNotUsedAsTheSaveFolder) {
    // The bool says whether the message is expected. A missing or empty name loads without it,
    // although GameFile_ProjectNameIsSafe turns both down, so the message depends on more than
    // that function's answer.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::string("fine"), false}, {std::nullopt, false},         {std::string(""), false},
        {std::string(".."), true},    {std::string("../../x"), true}, {std::string("a/b"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first ? "\"" + *c.first + "\"" : std::string("no project name"));
        DataFileWriter w;
        w.Header().projectName = c.first;
        LoadResult r = LoadWriter(w);
        EXPECT_TRUE(r.preScan) << r.output;
        EXPECT_EQ(r.output.find("cannot name a save folder") != std::string::npos, c.second) << r.output;
    }
}

// ---------------------------------------------------------------- container

TEST_F(GameFileTest, MalformedContainersAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything. Each one changes
        // the writer before Build lays out the bytes.
        void (*malform)(DataFileWriter&);
        const char* message;
    };
    const std::vector<Case> cases = {
        {"container length too large",
         [](DataFileWriter& w) { w.Malform().containerLength = 100000; }, "its container says 100000 bytes"},
        {"container length too small", [](DataFileWriter& w) { w.Malform().containerLength = 8; },
         "its container says 8 bytes"},
        {"file cut short", [](DataFileWriter& w) { w.Malform().truncateTo = 40; }, "its container says"},
        {"chunk runs past the end",
         [](DataFileWriter& w) { w.Malform().chunkLengths.push_back({"STRG", 0x7ffffff0}); },
         "chunk STRG at offset"},
        {"partial chunk header at the end",
         [](DataFileWriter& w) { w.Malform().trailingBytes = {'A', 'B', 'C'}; }, "is cut off by the end of the file"},
        {"no header chunk", [](DataFileWriter& w) { w.OmitChunk("GEN8"); }, "has no header chunk"},
        {"header too short for its version",
         [](DataFileWriter& w) {
             // The regular header goes first, so that the hand-made "GENL" chunk is the only one.
             // Otherwise the file would be refused for having two headers, with a different
             // message.
             w.OmitChunk("GEN8");
             // Sixty bytes would be enough for version 7, which needs 48, but not for version 15,
             // which needs 132. The version is the byte at index 1.
             std::vector<uint8_t> header(60, 0);
             header[1] = 15;
             w.AddRawChunk("GENL", header);
         },
         "too short for its format version"},
        {"room order runs past the header",
         [](DataFileWriter& w) {
             w.OmitChunk("GEN8");
             // Exactly the minimum for version 14, so the length check passes and the next one is
             // reached. The count at offset 128 then claims 200 entries, which would take 800 more
             // bytes in a header that has none left.
             std::vector<uint8_t> header(132, 0);
             header[1] = 14;
             header[128] = 200;
             w.AddRawChunk("GENL", header);
         },
         "run past the end of the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        c.malform(w);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(w.Build(&bytes, &error)) << error;
        LoadResult r = LoadBytes(bytes);
        EXPECT_FALSE(r.preScan);
        // The reason is checked as well as the refusal, since a damaged file could be turned down
        // for something other than the damage this row is about.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // The dispatcher refuses the same bytes on its own (the header's
        // presence is the pre-scan's to check).
        testing::internal::CaptureStdout();
        bool dispatched = GameFile_Dispatch(LoadedBytes().data(), static_cast<int>(LoadedBytes().size()));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(dispatched, strcmp(c.name, "no header chunk") == 0);
    }
    // With no bytes there is not even a container header to read, so the pre-scan has to refuse on
    // the length alone.
    LoadResult empty = LoadBytes({});
    EXPECT_FALSE(empty.preScan);
}

TEST_F(GameFileTest, TheContainerTagIsNotRequired) {
    for (const char* tag : {"FORM", "MROF", "XXXX"}) {
        SCOPED_TRACE(tag);
        DataFileWriter w;
        w.Malform().containerTag = tag;
        LoadResult r = LoadWriter(w);
        EXPECT_TRUE(r.preScan) << r.output;
        EXPECT_TRUE(r.dispatch) << r.output;
    }
}

TEST_F(GameFileTest, ReferencesOutsideTheFileAreRefused) {
    struct Case {
        const char* name;
        std::string tag;
        std::vector<uint8_t> body;
        const char* message;
    };
    // Writes each word low byte first, the order the file uses: 0x7fff0000 becomes 00 00 ff 7f.
    auto words = [](std::vector<uint32_t> w) {
        std::vector<uint8_t> b;
        for (uint32_t v : w)
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    };
    // Two kinds of damage. An offset of 0x7fff0000 points far beyond the file, and an oversized
    // count promises a list that its chunk cannot hold: {1000} in "STRG" claims 4000 bytes of
    // offsets in a body of 4 bytes.
    const std::vector<Case> cases = {
        {"string table entry outside", "STRG", words({1, 0x7fff0000}), "string 0"},
        {"string table count too large", "STRG", words({1000}), "offset list"},
        {"code list count too large", "CODE", words({50, 0}), "entry list"},
        {"global code list count too large", "GLOB", words({9}), "code list"},
        {"texture page entry outside", "TPAG", words({1, 0x7fff0000}), "outside the file"},
        {"texture entry outside", "TXTR", words({1, 0x7fff0000}), "outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        w.AddRawChunk(c.tag, c.body);
        LoadResult r = LoadWriter(w);
        // It does not matter here which pass refuses, only that they do not both succeed. The
        // message is looked for in the output of the whole load.
        EXPECT_FALSE(r.preScan && r.dispatch);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST_F(GameFileTest, ASecondHeaderChunkIsRefused) {
    DataFileWriter w;
    // This first build only serves to get real header bytes and their place in the report.
    // LoadWriter builds the same writer again with the copy added.
    std::vector<uint8_t> first = Build(w);
    // The header chunk again, right after the first one.
    const auto* gen8 = w.Report().Find("GEN8");
    ASSERT_NE(gen8, nullptr);
    std::vector<uint8_t> header(first.begin() + gen8->body, first.begin() + gen8->body + gen8->length);
    // The copy goes in under "GENL" while the first header is "GEN8", so the refusal shows that
    // different header tags count as the same kind of chunk.
    w.AddRawChunk("GENL", header);
    LoadResult r = LoadWriter(w);
    EXPECT_FALSE(r.preScan);
    EXPECT_NE(r.output.find("a second header chunk"), std::string::npos) << r.output;
}

// --------------------------------------------------------------- dispatcher

TEST_F(GameFileTest, AnUnknownChunkFailsTheLoadButEveryChunkIsStillRead) {
    DataFileWriter w;
    w.AddRawChunk("ABCD", {1, 2, 3, 4});
    w.AddRawChunk("ZERO", {});
    // "OPTN" comes after the unknown chunk on purpose: its options can be applied only if the
    // dispatcher carries on past the failure.
    w.SetChunkOrder({"GEN8", "ABCD", "ZERO", "OPTN"});
    w.Options().showCursor = false;
    LoadResult r = LoadWriter(w, true);
    EXPECT_TRUE(r.preScan);
    EXPECT_FALSE(r.dispatch);
    // The tag as a number, with its first letter in the lowest byte: "ABCD" is 0x44434241, or
    // 1145258561. The last letter is below 0x80, so the number stays positive.
    const int32_t tagNumber = 'A' | 'B' << 8 | 'C' << 16 | 'D' << 24;
    EXPECT_NE(r.output.find("unknown Chunk ABCD:" + std::to_string(tagNumber) + "\n"), std::string::npos) << r.output;
    // An empty chunk is logged but never judged.
    EXPECT_NE(r.output.find("Process Chunk: ZERO   0\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown Chunk ZERO"), std::string::npos);
    EXPECT_FALSE(Option_ShowCursor) << "the options after the unknown chunk were read";
}

// The options chunk chooses the audio layer that reads the sound chunks; the
// sprites of the embedded images are looked up as particle shapes only when
// the images were read.
TEST_F(GameFileTest, EachChunkGoesToTheReaderOfItsOwner) {
    struct Case {
        const char* name;
        bool newAudio;
        bool embeddedImagesRead;
        bool dispatch;
        std::vector<std::string> readers;
    };
    // Taken in chunk order, "SOND" goes to Sound_Init or Audio_Load and "AUDO" to Wave_Init or
    // Audio_WAVs. "AGRP" has a reader only in the audio engine, which is why the legacy lists are
    // one call shorter. In the last row the refused images fail the dispatch and the sprite lookup
    // is skipped.
    const std::vector<Case> cases = {
        {"legacy sound layer", false, true, true,
         {"Sound_Init", "Wave_Init", "EmbeddedImage_Load", "Particle_Shapes_FindSprites"}},
        {"audio engine", true, true, true,
         {"Audio_Load", "AudioGroup_Load", "Audio_WAVs", "EmbeddedImage_Load", "Particle_Shapes_FindSprites"}},
        {"embedded images refused", false, false, false, {"Sound_Init", "Wave_Init", "EmbeddedImage_Load"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetNeighbours();
        g_embeddedImagesRead = c.embeddedImagesRead;
        DataFileWriter w;
        w.Options().newAudio = c.newAudio;
        // Four zero bytes give each chunk a length above zero, since an empty chunk is logged
        // without being handed on. The fakes do not look at the contents.
        for (const char* tag : {"SOND", "AGRP", "AUDO", "EMBI"}) w.AddRawChunk(tag, {0, 0, 0, 0});
        // Fixes the order in which the readers must appear in g_readers, and puts the options
        // ahead of the sound chunks that depend on them.
        w.SetChunkOrder({"GEN8", "OPTN", "SOND", "AGRP", "AUDO", "EMBI"});
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.preScan) << r.output;
        EXPECT_EQ(r.dispatch, c.dispatch) << r.output;
        EXPECT_EQ(g_readers, c.readers);
    }
}

// Chunks that carry nothing this runner reads are passed over, not reported
// as unknown.
TEST_F(GameFileTest, ChunksWithNothingToReadArePassedOver) {
    DataFileWriter w;
    for (const char* tag : {"DAFL", "HELP", "RASP", "PSPS", "STAT"}) w.AddRawChunk(tag, {1, 2, 3, 4});
    LoadResult r = LoadWriter(w, true);
    ASSERT_TRUE(r.preScan) << r.output;
    EXPECT_TRUE(r.dispatch) << r.output;
    // The log line proves that the chunk was in the file and reached the dispatcher, so the
    // missing complaint below is not just down to a missing chunk.
    EXPECT_NE(r.output.find("Process Chunk: PSPS   4\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown Chunk"), std::string::npos) << r.output;
}

TEST_F(GameFileTest, CodeListsAreKeptAndMustNameCodeEntries) {
    DataFileWriter w;
    int a = w.AddCode("qxl_Script_a", "push.i 1\npopz.i\n");
    int b = w.AddCode("qxl_Script_b", "push.i 2\npopz.i\n");
    // Added in the reverse of the code order, so the expected list {b, a} shows that the file's
    // order is kept and not sorted by code number.
    w.AddGlobalInitCode(b);
    w.AddGlobalInitCode(a);
    w.AddGameEndCode(a);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    ASSERT_EQ(Glob_Count, 2);
    EXPECT_EQ(Glob_List[0], static_cast<uint32_t>(b));
    EXPECT_EQ(Glob_List[1], static_cast<uint32_t>(a));
    ASSERT_EQ(GameEnd_Count, 1);
    EXPECT_EQ(GameEnd_List[0], static_cast<uint32_t>(a));

    DataFileWriter bad;
    bad.AddCode("qxl_Script_a", "push.i 1\npopz.i\n");
    // With a single code entry the only valid number is 0. The list itself is well formed, so just
    // the comparison with the number of code entries can catch the 5.
    bad.AddGlobalInitCode(5);
    r = LoadWriter(bad);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("Chunk GLOB: entry 0 names code 5, but the file has 1 code entries"), std::string::npos)
        << r.output;
}

// "TPAG" with one 22-byte entry (padded to 24) per page value.
class PageChunk : public zvtools::ChunkContent {
public:
    static constexpr const char* kTag = "TPAG";
    std::vector<int16_t> pages;
    std::string Tag() const override { return kTag; }
    bool HasContent(const zvtools::BuildContext&) const override { return !pages.empty(); }
    // Writes a count, a table of offsets and then the entries. The table is reserved first and
    // filled in as each entry starts, because the positions are not known before then. FieldAt
    // repeats this layout as arithmetic, so the two must change together.
    bool Build(zvtools::BuildContext&, zvtools::ChunkBuilder& body, std::string*) override {
        body.U32(static_cast<uint32_t>(pages.size()));
        std::vector<size_t> slots;
        for (size_t i = 0; i < pages.size(); ++i) slots.push_back(body.Reserve32());
        for (size_t i = 0; i < pages.size(); ++i) {
            body.OffsetAt(slots[i], body.Size());
            body.Zeros(20);
            // A page of -1 is stored as 0xffff and comes back as -1 through the cast in PageField.
            body.U16(static_cast<uint16_t>(pages[i]));
            body.U16(0);
        }
        return true;
    }
    // Body position of entry i's page field.
    size_t FieldAt(size_t i) const { return 4 + 4 * pages.size() + 24 * i + 20; }
};

// "TXTR" entries {flags, group, image offset} (layer era), each with 8 bytes of image.
class TextureChunk : public zvtools::ChunkContent {
public:
    static constexpr const char* kTag = "TXTR";
    struct Entry {
        uint32_t flags;
        // For a file of the layer era this word ends up as the texture's mipLevels, as the 7 in
        // the texture test shows.
        uint32_t group;
    };
    std::vector<Entry> entries;
    std::string Tag() const override { return kTag; }
    bool HasContent(const zvtools::BuildContext&) const override { return !entries.empty(); }
    // Needs two rounds of offsets: the table points at the entries, and each entry points at its
    // image. The entries are written together and the images after them, so the image slots are
    // remembered until the second loop. With two entries the first image starts at 4 + 8 + 24 =
    // 36.
    bool Build(zvtools::BuildContext&, zvtools::ChunkBuilder& body, std::string*) override {
        body.U32(static_cast<uint32_t>(entries.size()));
        std::vector<size_t> slots;
        for (size_t i = 0; i < entries.size(); ++i) slots.push_back(body.Reserve32());
        std::vector<size_t> images;
        for (size_t i = 0; i < entries.size(); ++i) {
            body.OffsetAt(slots[i], body.Size());
            body.U32(entries[i].flags);
            body.U32(entries[i].group);
            images.push_back(body.Reserve32());
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            body.OffsetAt(images[i], body.Size());
            body.Bytes("IMAGEDAT", 8);
        }
        return true;
    }
};

// Reads the page from the loaded buffer and not from the writer, because the loader rewrites the
// entries in place. The writer must be the one loaded last, or its report would not match the
// bytes.
int16_t PageField(const DataFileWriter& w, const PageChunk& pages, size_t i) {
    uint32_t at = w.Report().Find("TPAG")->body + static_cast<uint32_t>(pages.FieldAt(i));
    return static_cast<int16_t>(LoadedBytes()[at] | LoadedBytes()[at + 1] << 8);
}

TEST_F(GameFileTest, TexturesAreMadeAndThePageEntriesPointedAtThem) {
    DataFileWriter w;
    PageChunk& pages = w.Chunk<PageChunk>();
    // With two textures the valid pages are 0 and 1. The values -1 and 2 lie just outside on
    // either side, and 1 appears twice to show that several entries may share a texture.
    pages.pages = {1, 0, -1, 2, 1};
    TextureChunk& textures = w.Chunk<TextureChunk>();
    textures.entries = {{0x1, 0}, {0x0, 7}};
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;

    ASSERT_EQ(Texture_Count, 2);
    EXPECT_EQ(Texture_Ids[0], kFirstTextureId);
    EXPECT_EQ(Texture_Ids[1], kFirstTextureId + 1);
    const auto* txtr = w.Report().Find("TXTR");
    for (int i = 0; i < 2; ++i) {
        const GLTexture* t = Texture_GetGL(Texture_Ids[i]);
        ASSERT_NE(t, nullptr);
        // This distance makes sense only because the texture points into the loaded file and has
        // no copy of the image. The buffer must therefore stay in place as long as the textures
        // are used.
        const uint32_t offset = static_cast<uint32_t>(t->imageData - LoadedBytes().data());
        EXPECT_GT(offset, txtr->body);
        // The image bound is the chunk's length, cut at the end of the file.
        EXPECT_EQ(static_cast<uint32_t>(t->imageDataLength),
                  std::min<uint32_t>(txtr->length, static_cast<uint32_t>(LoadedBytes().size()) - offset));
        EXPECT_EQ(memcmp(t->imageData, "IMAGEDAT", 8), 0);
        // Flags bit 0: the image may be scaled.
        EXPECT_EQ((t->flags & TEX_NOSCALE) != 0, i == 1);
        // The layer era's middle word asks the texture for mip levels.
        EXPECT_EQ((t->flags & TEX_MIPS_WANTED) != 0, i == 1);
        EXPECT_EQ(t->mipLevels, i == 1 ? 7 : 0);
    }

    // Texture 0 has id 5 here, so the pages 1, 0, -1, 2, 1 become 6, 5, -1, 2, 6. With no filler
    // textures the ids would equal the entry numbers and a missing remap would go unnoticed.
    const int16_t id0 = static_cast<int16_t>(kFirstTextureId & 0xffff);
    EXPECT_EQ(PageField(w, pages, 0), id0 + 1);
    EXPECT_EQ(PageField(w, pages, 1), id0);
    EXPECT_EQ(PageField(w, pages, 2), -1) << "no such texture: left alone";
    EXPECT_EQ(PageField(w, pages, 3), 2) << "no such texture: left alone";
    EXPECT_EQ(PageField(w, pages, 4), id0 + 1);
    // The message is counted and not merely looked for, so that both bad pages have to be reported
    // and no good one is.
    size_t complaints = 0;
    for (size_t at = r.output.find("what!!!!\n"); at != std::string::npos; at = r.output.find("what!!!!\n", at + 1)) {
        ++complaints;
    }
    EXPECT_EQ(complaints, 2u);
}

TEST_F(GameFileTest, TexturesBeforeThePageEntriesRemapNothing) {
    DataFileWriter w;
    PageChunk& pages = w.Chunk<PageChunk>();
    pages.pages = {0};
    w.Chunk<TextureChunk>().entries = {{0, 0}};
    // Page entries are pointed at textures while "TXTR" is read, so entries that come later in the
    // file keep their raw value: page 0 stays 0 and does not become 5.
    w.SetChunkOrder({"GEN8", "TXTR", "TPAG"});
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    EXPECT_EQ(Texture_Count, 1);
    EXPECT_EQ(PageField(w, pages, 0), 0);
}

// ------------------------------------------------------- the file on disk

// Runs RunnerLoadGame in a folder of the test's own, with files beside it.
class RunnerLoadGameTest : public GameFileTest {
protected:
    // The folder is named after the test, so tests do not share files, and anything left there by
    // an interrupted run is removed first. The working directory moves there because the game file
    // is opened by a relative path.
    void SetUp() override {
        GameFileTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::string(ZV_TEST_TMP) + "/game_file_" + info->name();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder + "/assets");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process is not left in a directory that no
        // longer exists.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
        GameFileTest::TearDown();
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        // Opening the stream truncates an existing file, so loops can write "assets/game.unx"
        // again in each round.
        std::ofstream out(m_folder + "/" + path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Loads "game.unx" with debug output on; returns what was printed.
    std::string Load(bool* loaded) {
        // A load replaces this string with the path it found, such as "assets/game.unx". The old
        // one is freed and the bare name set again each time, or a second Load would start from
        // the previous result. The sizeof includes the closing zero.
        ZV_FREE(Run_GameFile);
        Run_GameFile = static_cast<char*>(ZV_ALLOC(sizeof "game.unx", false));
        memcpy(Run_GameFile, "game.unx", sizeof "game.unx");
        Console_EnableDebugOutput();
        testing::internal::CaptureStdout();
        *loaded = RunnerLoadGame();
        // Pushes out text still held in the stdio buffer, so the end of the output is not missing
        // from the capture.
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        Console_DisableDebugOutput();
        return out;
    }

    std::string m_folder;
    std::filesystem::path m_previous;
};

TEST_F(RunnerLoadGameTest, TheContainerTagIsRecognisedInBothByteOrders) {
    for (const char* tag : {"FORM", "MROF", "XXXX"}) {
        SCOPED_TRACE(tag);
        DataFileWriter w;
        w.Malform().containerTag = tag;
        Write("assets/game.unx", Build(w));
        bool loaded = false;
        std::string out = Load(&loaded);
        ASSERT_TRUE(loaded) << out;
        // An unknown tag only loses this message. The file still loads, because its container
        // length agrees with its size.
        EXPECT_EQ(out.find("IFF wad found\n") != std::string::npos, strcmp(tag, "XXXX") != 0) << out;
        EXPECT_STREQ(Run_GameFile, "assets/game.unx");
        EXPECT_EQ(GameFile_MemoryShown, GameFile_Size + 128);
    }
}

// The process's resident set or its high-water mark in KiB (/proc/self/status).
int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow directly, so a field name that is only the beginning of a longer
        // one does not match. stoll skips the blanks before the number and stops at the unit after
        // it.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stoll(line.substr(n + 1));
    }
    // The field was not there or the status file could not be opened.
    return -1;
}

TEST_F(RunnerLoadGameTest, AContainerThatDoesNotDescribeItsFileIsRefusedUnread) {
    struct Case {
        const char* name;
        std::string head;
        int64_t length;
        const char* message;
    };
    const int64_t kGiB = int64_t{1} << 30;
    // A container must say file size minus 8, for its own tag and length: 1073741824 - 8 =
    // 1073741816. The second row is wrong by exactly those 8 bytes, and its length is read low
    // byte first although the tag is reversed. The strings are built with an explicit length of 8
    // because they contain zero bytes, which would otherwise end them.
    const std::vector<Case> cases = {
        {"1 GiB, the container says 100 bytes", std::string("FORM\x64\0\0\0", 8), kGiB,
         "/assets/game.unx is 1073741824 bytes long but its container says 100 bytes follow its first 8 "
         "(it should be 1073741816)\n"},
        {"1 GiB, reversed tag, the container says 1 GiB", std::string("MROF\0\0\0\x40", 8), kGiB,
         "/assets/game.unx is 1073741824 bytes long but its container says 1073741824 bytes follow its first 8 "
         "(it should be 1073741816)\n"},
        {"no container at all", std::string("not a game file"), 15,
         "/assets/game.unx is not a game data file (it does not begin with \"FORM\")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("assets/game.unx", std::vector<uint8_t>(c.head.begin(), c.head.end()));
        std::filesystem::resize_file("assets/game.unx", static_cast<uintmax_t>(c.length));  // sparse
        // A new high-water mark from here (Linux's clear_refs "5"), where possible.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.close();
        // The system may refuse this write. The high-water mark then still includes earlier peaks
        // and says nothing about this load, so the memory limit is not checked.
        const bool measured = clear.good();
        const int64_t before = StatusKiB("VmRSS");
        bool loaded = true;
        std::string out = Load(&loaded);
        // The peak since the reset is compared with the memory in use just before the load. The
        // limit of 64 MiB leaves room for ordinary allocations, yet is far below the 1 GiB that
        // reading the file would take.
        const int64_t grewKiB = StatusKiB("VmHWM") - before;
        EXPECT_FALSE(loaded);
        // The two texts are joined into one search, so the failure line must directly follow the
        // reason with nothing printed in between.
        EXPECT_NE(out.find(std::string(c.message) + "Failed to load the game\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Loaded File"), std::string::npos) << out;
        // Reading the file would have taken as much memory as it is long.
        if (measured) {
            EXPECT_LT(grewKiB, 64 * 1024) << "the peak grew by " << grewKiB << " KiB";
        }
    }
}

TEST_F(RunnerLoadGameTest, TheOptionsFileBesideTheDataFileIsApplied) {
    DataFileWriter w;
    Write("assets/game.unx", Build(w));
    const std::string ini = "[Linux]\nDisplayName=\"From Ini\"\nOrientPortrait=\"yes\"\nOrientLandscape=\"False\"\n";
    Write("assets/options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    // Both start out as true, so the false values checked below cannot be leftovers from an
    // earlier state.
    Option_OrientPortrait = true;
    Option_OrientLandscape = true;
    bool loaded = false;
    std::string out = Load(&loaded);
    ASSERT_TRUE(loaded) << out;
    EXPECT_NE(out.find("INIFile assets/options.ini Exists, loading....\n"), std::string::npos) << out;
    EXPECT_NE(out.find("INI DisplayName=From Ini\n"), std::string::npos) << out;
    ASSERT_NE(Game_OptionsIni, nullptr);
    EXPECT_STREQ(Ini_DisplayName, "From Ini");
    EXPECT_FALSE(Option_OrientPortrait) << "\"yes\" reads as the integer 0";
    EXPECT_FALSE(Option_OrientLandscape);
}

// A debug-information file of 80 bytes:
//   8  DBGI (24): count 2; entry 0's line table at 28 {2 words: 10, 11}; entry 1 none
//  40  SCPT (20): count 1; entry 0's record at 56, which holds the text offset 60
//  68  INST (4): count 3
std::vector<uint8_t> DebugFile(bool breakLineTable) {
    // The offsets count from the start of the file and not from the chunk. In the broken form the
    // line table at 28 claims 1000 words, about 4000 bytes in a file of 80, while the chunk
    // lengths stay correct, so only a check of the table itself can find it.
    const std::vector<uint32_t> words = {
        0x4d524f46, 72,                                                // "FORM", 80 - 8
        0x49474244, 24, 2, 28, 0, breakLineTable ? 1000u : 2u, 10, 11,  // "DBGI"
        0x54504353, 20, 1, 56, 60, 0x203d2078, 0x00003b31,            // "SCPT", "x = 1;"
        0x54534e49, 4, 3,                                              // "INST"
    };
    std::vector<uint8_t> f;
    for (uint32_t v : words)
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return f;
}

TEST_F(RunnerLoadGameTest, TheDebugInformationFileIsReadWhenWellFormed) {
    DataFileWriter w;
    Write("assets/game.unx", Build(w));
    // The debug file lies next to the game file under the same base name. No setting names it; the
    // load finds it by itself.
    Write("assets/game.zvdebug", DebugFile(false));
    bool loaded = false;
    std::string out = Load(&loaded);
    ASSERT_TRUE(loaded) << out;
    EXPECT_NE(out.find("Process Chunk: DBGI"), std::string::npos) << out;
    ASSERT_NE(Debug_LineInfo, nullptr) << out;
    EXPECT_EQ(Debug_LineInfoCount, 2);
    // The table holds offsets into Debug_Data. Entry 0 gives 28, where the word count stands, and
    // 4 bytes further is the first word, 10.
    EXPECT_EQ(GameFile_U32(Debug_Data + Debug_LineInfo[0] + 4), 10u);
    // The text below takes two steps: the table gives the record at 56, and the record holds 60,
    // where the text begins. The zero bytes after "1;" end the string.
    ASSERT_NE(Debug_ScriptInfo, nullptr) << out;
    EXPECT_STREQ(reinterpret_cast<const char*>(Debug_Data + GameFile_U32(Debug_Data + Debug_ScriptInfo[0])),
                 "x = 1;");
    EXPECT_EQ(Debug_InstanceCount, 3);
}

TEST_F(RunnerLoadGameTest, AMalformedDebugInformationFileIsLeftOut) {
    DataFileWriter w;
    Write("assets/game.unx", Build(w));
    Write("assets/game.zvdebug", DebugFile(true));
    bool loaded = false;
    std::string out = Load(&loaded);
    // A malformed debug file does not stop the game from loading. Only the debug data is dropped,
    // and its pointers are left null.
    ASSERT_TRUE(loaded) << out;
    EXPECT_NE(out.find("The debug information file assets/game.zvdebug is malformed"), std::string::npos) << out;
    EXPECT_EQ(Debug_Data, nullptr);
    EXPECT_EQ(Debug_LineInfo, nullptr);
}

}  // namespace

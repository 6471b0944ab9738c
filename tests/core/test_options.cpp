/*
 * Loads built data files whose options chunk has one of two layouts and checks the global settings
 * and the list of constants that come out, among them defaults, constants that act as settings,
 * and malformed chunks. The last two tests skip the data file and pass ini text to
 * Options_FromIni. The settings are globals that outlive a test, so several tests first give them
 * a value that the load must change or keep, and some put them back at the end.
 */
#include <gtest/gtest.h>

#include "data/data.h"
#include "data/secure_map.h"
#include "script/value.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game_file.h"
#include "core/options.h"
#include "draw/draw.h"
#include "foundation/ini_file.h"
#include "game_load_support.h"
#include "gfx/gfx.h"
#include "script/code.h"
#include "script/runtime_error.h"

namespace {

using zvtools::DataFileWriter;
using zvtools::GameOptions;

// Joins the two parallel arrays into pairs, so one comparison covers count, order and pairing.
// Building a std::string from a null pointer is not allowed, so this relies on missing names and
// values being stored as empty texts.
std::vector<std::pair<std::string, std::string>> Constants() {
    std::vector<std::pair<std::string, std::string>> list;
    for (int32_t i = 0; i < Option_ConstantCount; ++i) list.push_back({Option_ConstantNames[i], Option_ConstantValues[i]});
    return list;
}

// The rows of the test below fill this by position, so the order of the fields is part of every
// row; a new field in the middle would shift the values after it.
struct Expected {
    bool showCursor, newAudio, setDisplayMode, abortOnError, bit26, bit27, unrestricted, fullScreen;
    uint32_t colour;
};

TEST(Options, BothLayoutsSetTheSameSettings) {
    struct Case {
        const char* name;
        bool newLayout;
        int32_t majorVersion;  // above 1: layer era
        bool inAWindow;
        std::function<void(GameOptions&)> set;
        Expected expected;
    };
    // Gives every setting the opposite of what the "nothing set" row of the new layout expects.
    // That is why showCursor alone becomes false: it is the one that is on by default.
    auto everything = [](GameOptions& o) {
        o.fullScreen = o.newAudio = o.setDisplayMode = o.abortOnError = true;
        o.showCursor = false;
        o.bit26 = o.bit27 = o.unrestricted = true;
        o.windowColour = 0x123456;
    };
    const std::vector<Case> cases = {
        {"new layout, every setting", true, 1, false, everything, {false, true, true, true, true, true, true, true, 0x123456}},
        {"new layout, nothing set", true, 1, false, [](GameOptions&) {},
         {true, false, false, false, false, false, false, false, 0}},
        {"new layout, layer era forces bits 26 and 27", true, 2, false, [](GameOptions&) {},
         {true, false, false, false, true, true, false, false, 0}},
        {"new layout, in a window", true, 1, true, everything, {false, true, true, true, true, true, true, false, 0x123456}},
        // The old layout has no bits 26 to 28: they keep their values (set before the load).
        {"old layout, every setting", false, 2, false, everything, {false, true, true, true, true, false, true, true, 0x123456}},
        {"old layout, nothing set", false, 1, false, [](GameOptions&) {},
         {true, false, false, false, true, false, true, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mixed start values tell overwriting from keeping. In the old layout's "every
        // setting" row the writer asks for bit 27, yet false is expected, since that layout cannot
        // carry it. That row also has major version 2, which shows that the forcing of bits 26 and
        // 27 belongs to the new layout.
        Option_Bit26 = true;
        Option_Bit27 = false;
        Option_Unrestricted = true;
        // Running in a window overrides only the full screen setting: the file asks for it, and
        // false is expected.
        Run_InAWindow = c.inAWindow;
        DataFileWriter w;
        w.Header().majorVersion = c.majorVersion;
        GameOptions& o = w.Options();
        o.newLayout = c.newLayout;
        c.set(o);
        LoadResult r = LoadWriter(w);
        // Reset before the ASSERT, which leaves the test on failure and would otherwise carry the
        // flag into later tests.
        Run_InAWindow = false;
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Option_ShowCursor, c.expected.showCursor);
        EXPECT_EQ(Option_NewAudio, c.expected.newAudio);
        EXPECT_EQ(Option_SetDisplayMode, c.expected.setDisplayMode);
        EXPECT_EQ(Option_AbortOnError, c.expected.abortOnError);
        EXPECT_EQ(Option_Bit26, c.expected.bit26);
        EXPECT_EQ(Option_Bit27, c.expected.bit27);
        EXPECT_EQ(Option_Unrestricted, c.expected.unrestricted);
        EXPECT_EQ(Option_FullScreen, c.expected.fullScreen);
        EXPECT_EQ(Option_WindowColour, c.expected.colour);
    }
    Option_NewAudio = false;
}

TEST(Options, ANewLayoutOfAnotherVersionIsIgnored) {
    DataFileWriter w;
    GameOptions& o = w.Options();
    // The load still succeeds, but nothing in the chunk is taken: the colour is the default
    // 0xFFFFFF rather than 0x42, the cursor stays visible and the constant is not listed.
    o.newLayoutVersion = 3;
    o.showCursor = false;
    o.windowColour = 0x42;
    o.constants = {{"A", "1"}};
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    EXPECT_TRUE(Option_ShowCursor);
    EXPECT_EQ(Option_WindowColour, 0xFFFFFFu);
    EXPECT_EQ(Option_ConstantCount, 0);
}

TEST(Options, EveryLoadStartsFromTheDefaults) {
    Option_ShowErrors = false;  // as "-noerrors" leaves it
    // Each of the three values differs from its default, so a load that left one alone would fail
    // the checks below.
    Option_AbortOnError = true;
    Option_VersionMajor = 9;
    DataFileWriter w;
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    EXPECT_TRUE(Option_ShowErrors) << "\"-noerrors\" only covers errors raised before the load";
    EXPECT_FALSE(Option_AbortOnError);
    EXPECT_EQ(Option_VersionMajor, 0);
}

TEST(Options, TwoConstantsAreSettingsAndTheRestKeepTheirOrder) {
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout ? "new layout" : "old layout");
        DataFileWriter w;
        GameOptions& o = w.Options();
        o.newLayout = newLayout;
        // The two names with "@@" are used up as settings. VersionMajor and VersionMinor set their
        // options too but stay in the list, so six constants go in and four remain, in file order.
        o.constants = {{"@@SleepMargin", "25"}, {"Alpha", "x"},      {"@@DrawColour", "0xFF0000"},
                       {"VersionMajor", "2"},    {"VersionMinor", "3"}, {"Beta", ""}};
        // Reset in each round, so the 25 left by the first layout cannot pass for the result of
        // the second.
        Run_SleepMargin = 10;
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Run_SleepMargin, 25);
        EXPECT_EQ(Draw_Colour, 0xFF0000u);
        EXPECT_EQ(Option_StartDrawColour, 0xFF0000u);
        EXPECT_EQ(Option_VersionMajor, 2);
        EXPECT_EQ(Option_VersionMinor, 3);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Alpha", "x"}, {"VersionMajor", "2"}, {"VersionMinor", "3"}, {"Beta", ""}};
        EXPECT_EQ(Constants(), expected);
    }
    Run_SleepMargin = 10;
}

// A constant whose name or value is the reference 0 keeps the empty text.
TEST(Options, AMissingNameOrValueOfAConstantReadsAsTheEmptyText) {
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout ? "new layout" : "old layout");
        DataFileWriter w;
        w.Options().newLayout = newLayout;
        w.Options().constants = {{"A", "1"}, {"B", "2"}};
        std::vector<uint8_t> bytes = Build(w);
        // The pairs follow the count at the end of the layout's fixed part.
        size_t at = 8;
        // Walks the chunks after the 8 bytes at the start of the file. Each has a four-letter tag
        // and a length with its low byte first, so the next one begins 8 plus that length further
        // on. The bound keeps tag and length inside the buffer; if no OPTN is found, the ASSERT
        // below stops the test before anything is overwritten.
        while (at + 8 <= bytes.size() && memcmp(bytes.data() + at, "OPTN", 4) != 0) {
            at += 8 + (bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | bytes[at + 7] << 24);
        }
        ASSERT_LE(at + 8, bytes.size());
        // Skips tag and length (8), the fixed part (60 or 140) and the count (4), so the pairs
        // begin 72 or 152 bytes after the start of the chunk. A pair is two references of 4 bytes,
        // name then value, which puts the second value 12 bytes into the pairs.
        const size_t pairs = at + 8 + (newLayout ? 60 : 140) + 4;
        memset(bytes.data() + pairs, 0, 4);          // the first name
        memset(bytes.data() + pairs + 8 + 4, 0, 4);  // the second value
        LoadResult r = LoadBytes(bytes);
        ASSERT_TRUE(r.dispatch) << r.output;
        const std::vector<std::pair<std::string, std::string>> expected = {{"", "1"}, {"B", ""}};
        EXPECT_EQ(Constants(), expected);
    }
}

// A second options chunk in the same file.
class SecondOptionsChunk : public zvtools::OptionsChunk {};

TEST(Options, ASecondOptionsChunkReplacesTheConstantsOfTheFirst) {
    DataFileWriter w;
    // Longer than the second list, so entries left over from the first chunk would show in the
    // comparison.
    w.Options().constants = {{"A", "1"}, {"B", "2"}, {"C", "3"}};
    // A chunk type of its own puts this one beside the chunk that Options() fills, instead of
    // changing that one.
    SecondOptionsChunk& second = w.Chunk<SecondOptionsChunk>();
    second.present = true;
    second.options.constants = {{"D", "4"}};
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    const std::vector<std::pair<std::string, std::string>> expected = {{"D", "4"}};
    EXPECT_EQ(Constants(), expected);
}

TEST(Options, TheDrawColourReadsWithItsOwnBase) {
    // The prefix of the text picks the base: 0xFF0000 and 16711680 are the same number in
    // hexadecimal and decimal, and the leading 0 makes 010 octal, so 8. Text that is no number
    // gives 0.
    const std::vector<std::pair<const char*, uint32_t>> cases = {
        {"0xFF0000", 0xFF0000}, {"16711680", 0xFF0000}, {"010", 8}, {"junk", 0}};
    for (const auto& c : cases) {
        DataFileWriter w;
        w.Options().constants = {{"@@DrawColour", c.first}};
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Draw_Colour, c.second) << c.first;
        EXPECT_EQ(Option_ConstantCount, 0);
    }
}

TEST(Options, MalformedChunksAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* message;
    };
    // Word i lies at byte 4 * i. These 30 words are 120 bytes and end before the old layout's
    // count at 140, while the 36 words of the next body just reach it, so its count can be read
    // but no pair follows.
    std::vector<uint32_t> oldShort(30, 0);
    std::vector<uint32_t> oldMany(36, 0);
    oldMany[35] = 1000;  // constant count at 140
    std::vector<uint32_t> newMany(16, 0);
    // The leading words 0x80000000 and 2 make the body a new-layout chunk; with zeros there, as in
    // the two bodies above, it is read as the old layout.
    newMany[0] = 0x80000000u;
    newMany[1] = 2;
    newMany[15] = 3;  // constant count at 60, no pairs follow
    // Sixteen words for the fixed part and the count, plus one pair. The count of 1 therefore
    // fits, and the load gets as far as checking the references.
    std::vector<uint32_t> badReference(18, 0);
    badReference[0] = 0x80000000u;
    badReference[1] = 2;
    badReference[15] = 1;
    badReference[16] = 0x7ffffff0;  // name outside the file
    const std::vector<Case> cases = {
        {"layout words cut off", {0}, "too short for its layout words"},
        {"old layout cut off", oldShort, "too short for its fields"},
        {"old layout, too many constants", oldMany, "1000 constants do not fit"},
        {"new layout, too many constants", newMany, "3 constants do not fit"},
        {"constant name outside the file", badReference, "constant 0 has a name or value outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body;
        for (uint32_t v : c.words)
            for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
        DataFileWriter w;
        w.AddRawChunk("OPTN", body);
        LoadResult r = LoadWriter(w);
        EXPECT_FALSE(r.dispatch);
        // Checks the reason as well, since a refusal on other grounds would also leave dispatch
        // false.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(Options, TheLinuxSectionOfTheOptionsFile) {
    struct Case {
        const char* name;
        const char* text;
        bool landscape, portrait, landscapeFlipped, portraitFlipped;
        bool debug, trace;
    };
    // For the orientations the word True and a number such as 2 switch on, while "yes" and the
    // lower-case "true" switch off. A key that is missing, or that stands in another section,
    // leaves its setting as it was.
    const std::vector<Case> cases = {
        {"empty section", "[Linux]\n", true, true, true, true, false, false},
        {"words and numbers", "[Linux]\nOrientLandscape=False\nOrientPortrait=yes\nOrientPortraitFlipped=2\n", false,
         false, true, true, false, false},
        {"True is only the word", "[Linux]\nOrientLandscapeFlipped=true\nOrientPortrait=True\n", true, true, false,
         true, false, false},
        {"debug and trace", "[Linux]\nDebug=1\nTrace=3\n", true, true, true, true, true, true},
        {"debug 0 changes nothing else", "[Linux]\nDebug=0\nTrace=0\n", true, true, true, true, false, false},
        {"another section", "[Windows]\nDebug=1\nOrientLandscape=False\n", true, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The orientations start on and the debug settings off, so an expected true orientation
        // can also mean that the text did not touch it.
        Option_OrientLandscape = Option_OrientPortrait = Option_OrientLandscapeFlipped = Option_OrientPortraitFlipped =
            true;
        Run_DebugMode = false;
        Run_ScriptTrace = false;
        DebugOverlay_Flags = 0;
        IniFile ini;
        ASSERT_TRUE(ini.OpenFromString(c.text));
        Options_FromIni(&ini);
        EXPECT_EQ(Option_OrientLandscape, c.landscape);
        EXPECT_EQ(Option_OrientPortrait, c.portrait);
        EXPECT_EQ(Option_OrientLandscapeFlipped, c.landscapeFlipped);
        EXPECT_EQ(Option_OrientPortraitFlipped, c.portraitFlipped);
        EXPECT_EQ(Run_DebugMode, c.debug);
        // Debug=1 also puts 2 into the overlay flags, and Debug=0 leaves them at 0.
        EXPECT_EQ(DebugOverlay_Flags, c.debug ? 2 : 0);
        EXPECT_EQ(Run_ScriptTrace, c.trace);
    }
    Run_DebugMode = false;
    Run_ScriptTrace = false;
    DebugOverlay_Flags = 0;
}

TEST(Options, TheSecureMapKeyIsASettingOfTheLinuxSection) {
    // The input is the same on each call, so a different header can only come from a different
    // key. The 80 characters are copied by length and the returned text is freed here.
    auto header = [] {
        char* text = SecureMap_MachineHeader("abcd", 4);
        std::string copy(text, 80);
        ZVFree(text);
        return copy;
    };
    // Null drops a chosen key and goes back to the derived one. Both headers are recorded first
    // and the key is dropped again, so the match with chosen below must come from the ini text.
    SecureMap_SetMachineKey(nullptr);
    const std::string derived = header();
    SecureMap_SetMachineKey("chosen key");
    const std::string chosen = header();
    SecureMap_SetMachineKey(nullptr);

    IniFile ini;
    ASSERT_TRUE(ini.OpenFromString("[Linux]\nSecureMapKey=chosen key\n"));
    Options_FromIni(&ini);
    EXPECT_EQ(header(), chosen);
    EXPECT_NE(header(), derived);
    SecureMap_SetMachineKey(nullptr);

    // The Linux section is present but does not name a key, and the key was dropped just before,
    // so the header must equal the derived one again.
    IniFile without;
    ASSERT_TRUE(without.OpenFromString("[Linux]\nDebug=0\n"));
    Options_FromIni(&without);
    EXPECT_EQ(header(), derived) << "without the setting the derived key stays";
}

}  // namespace

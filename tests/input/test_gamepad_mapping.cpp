// The mapping database: lines parsed into entries, records rendered back,
// texts loaded line by line, and the GUID lookup that prefers the latest
// addition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/gamepad_mapping.h"

namespace {

// Its keys stand in alphabetical order, unlike the slots, so a rendering in slot order cannot be a
// mere copy of the input. The literals join into one line without a line end.
const char* const kTellingRow =
    "030000005e0400008e02000014010000,X360 Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,";

// Copies the rendered text and frees it, so that tests can compare without owning memory. A null
// result becomes an empty string.
std::string Render(const GamepadMapping* m) {
    char* text = GamepadMapping_ToString(m);
    std::string s = text ? text : "";
    ZV_FREE(text);
    return s;
}

// Finds the slot of a key, or -1 for a key the table does not have. The comparison is exact, so
// callers pass lower case.
int Slot(const char* key) {
    for (int i = 0; i < GAMEPAD_MAPPING_SLOTS; ++i) {
        if (strcmp(GamepadMappingKeys[i], key) == 0) return i;
    }
    return -1;
}

// The database is shared by the whole process and is emptied on both sides of a test. Entries that
// were only parsed are not in it, and the test that made them deletes them.
class Mapping : public ::testing::Test {
protected:
    void SetUp() override { GamepadMapping_Clear(); }
    void TearDown() override { GamepadMapping_Clear(); }
};

TEST_F(Mapping, TheTellingRowRendersItsEntriesInSlotOrder) {
    GamepadMapping* m = GamepadMapping_Parse(kTellingRow);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Render(m),
              "030000005e0400008e02000014010000,X360 Controller,platform:linux,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,"
              "rightshoulder:b5,lefttrigger:a2,righttrigger:a5,guide:b8,start:b7,leftstick:b9,rightstick:b10,"
              "dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,back:b6,");
    // The row says "Linux" and the rendering "linux": the record keeps a platform number, not the
    // word it was read from.
    EXPECT_EQ(m->platform, GAMEPAD_PLATFORM_LINUX);
    GamepadMapping_Delete(m);
}

// One field and the entry expected in its key's slot. In the results, -1 marks an index or mask
// that was not given.
struct ValueCase {
    const char* name;
    const char* field;  // "key:value"
    int32_t kind, index, mask, modifiers;
};

TEST_F(Mapping, ValuesParseIntoKindIndexMaskAndModifiers) {
    // An inversion sign counts only behind a one-digit index: "a0~" is inverted, while "a10~"
    // gives index 10 and no modifier. A hat without a readable mask gets 0, whereas buttons and
    // axes keep -1. A bad letter or a bare sign leaves the kind at none.
    const ValueCase cases[] = {
        {"button", "a:b0", GAMEPAD_ENTRY_BUTTON, 0, -1, 0},
        {"hat", "dpup:h0.1", GAMEPAD_ENTRY_HAT, 0, 1, 0},
        {"plus half axis", "lefttrigger:+a2", GAMEPAD_ENTRY_AXIS, 2, -1, GAMEPAD_MODIFIER_PLUS},
        {"minus half axis", "lefty:-a1", GAMEPAD_ENTRY_AXIS, 1, -1, GAMEPAD_MODIFIER_MINUS},
        {"inverted axis", "leftx:a0~", GAMEPAD_ENTRY_AXIS, 0, -1, GAMEPAD_MODIFIER_INVERT},
        {"two-digit axis, no invert", "leftx:a10~", GAMEPAD_ENTRY_AXIS, 10, -1, 0},
        {"hat without mask", "dpup:h0", GAMEPAD_ENTRY_HAT, 0, 0, 0},
        {"hat with only a dot", "dpup:h.", GAMEPAD_ENTRY_HAT, 0, 0, 0},
        {"key in another case", "DPUP:h1.4", GAMEPAD_ENTRY_HAT, 1, 4, 0},
        {"empty value skipped", "guide:", GAMEPAD_ENTRY_NONE, -1, -1, 0},
        {"unknown key skipped", "paddle1:b3", GAMEPAD_ENTRY_NONE, -1, -1, 0},
        {"bad letter keeps the entry", "a:z3", GAMEPAD_ENTRY_NONE, -1, -1, 0},
        {"bare sign", "a:+", GAMEPAD_ENTRY_NONE, -1, -1, GAMEPAD_MODIFIER_PLUS},
        {"huge index held at the int32 maximum", "a:b99999999999", GAMEPAD_ENTRY_BUTTON, 2147483647, -1, 0},
    };
    for (const ValueCase& c : cases) {
        // A row needs a GUID and a name before its fields, so each field is put behind a minimal
        // pair.
        const std::string line = std::string("0300,Pad,") + c.field + ",";
        GamepadMapping* m = GamepadMapping_Parse(line.c_str());
        ASSERT_NE(m, nullptr) << c.name;
        const std::string field = c.field;
        std::string key = field.substr(0, field.find(':'));
        // The parser accepts "DPUP" but Slot() does not, so the key is lowered first.
        for (char& ch : key) ch = static_cast<char>(tolower(ch));
        const int slot = Slot(key.c_str());
        // An unknown key such as "paddle1" has no slot, and an empty entry is compared in its
        // place. The loop below then covers all slots, because none equals -1, and shows that the
        // field was stored nowhere.
        const GamepadMappingEntry e = slot >= 0 ? m->entries[slot] : GamepadMappingEntry{0, -1, -1, 0};
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(e.index, c.index) << c.name;
        EXPECT_EQ(e.mask, c.mask) << c.name;
        EXPECT_EQ(e.modifiers, c.modifiers) << c.name;
        for (int s = 0; s < GAMEPAD_MAPPING_SLOTS; ++s) {
            if (s != slot) {
                EXPECT_EQ(m->entries[s].kind, GAMEPAD_ENTRY_NONE) << c.name << " slot " << s;
            }
        }
        GamepadMapping_Delete(m);
    }
}

TEST_F(Mapping, LinesNeedTheGuidAndNameCommas) {
    // This line has the comma after the GUID but not the one after the name, and that alone makes
    // it invalid.
    EXPECT_EQ(GamepadMapping_Parse("0300,Pad"), nullptr);
    EXPECT_EQ(GamepadMapping_Parse("no commas at all"), nullptr);
    EXPECT_EQ(GamepadMapping_Parse(""), nullptr);
    GamepadMapping* bare = GamepadMapping_Parse("0300,Pad,");
    ASSERT_NE(bare, nullptr);
    for (const GamepadMappingEntry& e : bare->entries) {
        EXPECT_EQ(e.kind, GAMEPAD_ENTRY_NONE);
        EXPECT_EQ(e.index, -1);
    }
    // A row without a platform field counts as Linux.
    EXPECT_EQ(Render(bare), "0300,Pad,platform:linux,");
    GamepadMapping_Delete(bare);
    // A field without ":" ends the line; later fields are not read.
    GamepadMapping* cut = GamepadMapping_Parse("0300,Pad,a:b1,oops,b:b2,");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(Render(cut), "0300,Pad,platform:linux,a:b1,");
    GamepadMapping_Delete(cut);
    // The later of two values wins.
    GamepadMapping* twice = GamepadMapping_Parse("0300,Pad,a:b1,a:b4,");
    // Slot 0 belongs to "a"; the second value replaces the first and adds no further entry.
    EXPECT_EQ(twice->entries[0].index, 4);
    GamepadMapping_Delete(twice);
}

TEST_F(Mapping, PlatformWordsAndTheirRendering) {
    // Words are matched in any case and written back in one set spelling. A word that is not
    // known, here "iOS", is taken as Windows.
    const struct {
        const char* word;
        int32_t platform;
        const char* rendered;
    } cases[] = {
        {"Linux", GAMEPAD_PLATFORM_LINUX, "linux"},     {"windows", GAMEPAD_PLATFORM_WINDOWS, "Windows"},
        {"MAC OS X", GAMEPAD_PLATFORM_MACOSX, "Mac OS X"}, {"Android", GAMEPAD_PLATFORM_ANDROID, "android"},
        {"iOS", GAMEPAD_PLATFORM_WINDOWS, "Windows"},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("0300,Pad,platform:") + c.word + ",";
        GamepadMapping* m = GamepadMapping_Parse(line.c_str());
        ASSERT_NE(m, nullptr) << c.word;
        EXPECT_EQ(m->platform, c.platform) << c.word;
        EXPECT_EQ(Render(m), std::string("0300,Pad,platform:") + c.rendered + ",") << c.word;
        GamepadMapping_Delete(m);
    }
}

TEST_F(Mapping, TextsLoadLineByLineAndTheLatestLineWinsALookup) {
    const uint8_t guid[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0, 0};
    // The text mixes all three line ends, "\r\n", "\n" and a lone "\r", and its last line has
    // none. Three rows share one GUID, one of them in capitals.
    const std::string text = std::string("# comment\r\n") + kTellingRow +
                             "\r\n\r\n"
                             "030000005E0400008E02000014010000,Second,a:b3,platform:Linux,\n"
                             "030000005e0400008e02000014010000,Elsewhere,a:b5,platform:Windows,\r"
                             "bad line without commas\n"
                             "0500,Last,b:b1,";  // no line end
    testing::internal::CaptureStdout();
    // The telling row, Second, Elsewhere and Last are added. The comment, the blank line and the
    // bad line do not count, and only the bad one is reported.
    EXPECT_EQ(GamepadMapping_LoadText(text.data(), static_cast<int>(text.size())), 4);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Unable to parse mapping string - bad line without commas\n");
    // The Windows line is later but never matches here; GUIDs compare
    // ignoring case.
    GamepadMapping* found = GamepadMapping_FindByGuid(guid);
    ASSERT_NE(found, nullptr);
    // The search runs from the latest row back: Last has another GUID, Elsewhere is for Windows,
    // so Second answers before the telling row is reached.
    EXPECT_STREQ(found->name, "Second");
    // Loaded entries belong to the database, so the test does not delete the one it found.
    EXPECT_TRUE(found->ownedByDatabase);
    // New entries go to the front of the list, which is what makes the latest row win.
    EXPECT_STREQ(GamepadMapping_Head()->name, "Last");
    const uint8_t unknown[16] = {1};
    EXPECT_EQ(GamepadMapping_FindByGuid(unknown), nullptr);
}

TEST_F(Mapping, ATextStartingWithALineEndReportsOneEmptyLine) {
    // Only a line end at the very start yields an empty line to parse; blank lines further on are
    // skipped silently, as the test above shows.
    const std::string text = "\n0300,Pad,a:b0,\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(GamepadMapping_LoadText(text.data(), static_cast<int>(text.size())), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to parse mapping string - \n");
}

TEST_F(Mapping, TheBuiltInTextHoldsLinuxRowsOnly) {
    testing::internal::CaptureStdout();
    const int added =
        GamepadMapping_LoadText(BuiltinGamepadMappings, static_cast<int>(strlen(BuiltinGamepadMappings)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The 734 community rows and the telling row.
    EXPECT_EQ(added, 735);
    // Walks the list itself, so the returned number is checked against the entries really linked
    // in.
    int count = 0;
    for (GamepadMapping* m = GamepadMapping_Head(); m != nullptr; m = m->next, ++count) {
        EXPECT_EQ(m->platform, GAMEPAD_PLATFORM_LINUX) << m->name;
        // 32 hex digits, but for one community row filed under "xinput".
        if (strcmp(m->guid, "xinput") != 0) {
            EXPECT_EQ(strlen(m->guid), 32u) << m->name;
        }
    }
    EXPECT_EQ(count, added);
    const std::string text = BuiltinGamepadMappings;
    // A search from the end limited to position 0 is a test for the beginning of the text.
    EXPECT_EQ(text.rfind("# Windows - DINPUT\n# Linux\n", 0), 0u);
    EXPECT_NE(text.find(std::string(kTellingRow) + "\n"), std::string::npos);
    // The community rows in their order (first and last), the telling row
    // after them so that it wins its GUID over the community row of that pad.
    const size_t firstRow = text.find("03000000c82d00001930000011010000,8BitDo 64,");
    const size_t lastRow = text.find("03000000790000002201000011010000,ZhiXu GuliKit D,");
    EXPECT_EQ(firstRow, strlen("# Windows - DINPUT\n# Linux\n"));
    EXPECT_LT(firstRow, lastRow);
    // The order in the text decides which row wins, so moving the telling row above the community
    // rows would change the lookup below.
    EXPECT_LT(lastRow, text.find(kTellingRow));
    const uint8_t x360[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0, 0};
    ASSERT_NE(GamepadMapping_FindByGuid(x360), nullptr);
    EXPECT_STREQ(GamepadMapping_FindByGuid(x360)->name, "X360 Controller");
    // A community row: "8BitDo NES30" maps its d-pad to axis halves.
    const uint8_t nes30[16] = {0x03, 0, 0, 0, 0x00, 0x80, 0, 0, 0x02, 0x10, 0, 0, 0x11, 0x01, 0, 0};
    const GamepadMapping* m = GamepadMapping_FindByGuid(nes30);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "8BitDo NES30");
    // The rendering writes the axis but not which half is meant, so dpup and dpdown both read a1.
    // Rendered text is therefore not a full copy of the record.
    EXPECT_EQ(Render(m), "03000000008000000210000011010000,8BitDo NES30,platform:linux,a:b1,b:b2,x:b0,y:b3,"
                         "leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,start:b9,dpup:a1,dpdown:a1,dpleft:a0,"
                         "dpright:a0,back:b8,");
}

}  // namespace

// Virtual buttons: their definitions in the options file, their record in a
// saved game (refused whole when damaged), the clears, and the vertices one
// draw of the visible buttons reserves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/buffer.h"
#include "foundation/ini_file.h"
#include "gfx/gl_api.h"
#include "gfx/gl_test_support.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"
#include "input/input.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Drives the virtual button code from options text to drawn vertices. Load parses a text with
// IniFile and hands it to IO_Load_Virtual_Buttons, which fills the global table IO_VirtualButtons;
// the tests then inspect that table, save and restore it through an IBuffer, or draw from it.
// Because the table is shared by the whole process, IO_Init and IO_End bracket each test, while
// Code_Constant_Init runs once for the suite.
class VirtualButtons : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Code_Constant_Init(); }
    void SetUp() override { IO_Init(); }
    void TearDown() override { IO_End(); }

    // A failed ASSERT_TRUE here returns from Load only, so the calling test goes on with whatever
    // the table held before.
    static void Load(const std::string& text) {
        IniFile ini;
        ASSERT_TRUE(ini.OpenFromString(text.c_str()));
        IO_Load_Virtual_Buttons(&ini);
    }
};

TEST_F(VirtualButtons, TheOptionsFileDefinesButtonsWithTheirKeysAndMouseButtons) {
    // Six buttons are announced but only five sections follow: button 5 must still take a slot,
    // with key and button 0.
    Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=6\n"
         "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=VK_SPACE\n"
         "[IO_BUTTON_1]\nKEY=MB_LEFT\nBUTTON=MB_LEFT\n"
         "[IO_BUTTON_2]\nKEY=A\n"
         "[IO_BUTTON_3]\nKEY=a\nBUTTON=right\n"
         "[IO_BUTTON_4]\nKEY=VK_NO_SUCH_KEY\nBUTTON=MB_NO_SUCH_BUTTON\n");
    // VK_SPACE gives 32, and single characters give their own code with the case kept, A 65 and a
    // 97. MB_LEFT counts as a button (1) but not as a key (0). Unknown names, and "right" without
    // its prefix, give 0.
    struct Expected {
        int32_t key, button;
    } expected[] = {{32, 0}, {0, 1}, {65, 0}, {97, 0}, {0, 0}, {0, 0}};
    for (int i = 0; i < 6; ++i) {
        const VirtualButton& b = IO_VirtualButtons[i];
        EXPECT_EQ(b.flags, VIRTUAL_BUTTON_IN_USE) << i;
        EXPECT_EQ(b.key, expected[i].key) << i;
        EXPECT_EQ(b.button, expected[i].button) << i;
    }
    const VirtualButton& first = IO_VirtualButtons[0];
    // The edges are derived from position plus size: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(first.right, 40);
    EXPECT_EQ(first.bottom, 60);
    EXPECT_EQ(first.u, 5);
    EXPECT_EQ(IO_VirtualButtons[6].flags, 0);
    EXPECT_EQ(IO_Find_Free_Virtual_Button(), 6);
}

TEST_F(VirtualButtons, MoreButtonsThanSlotsAreDroppedAndTheClearsFreeSlots) {
    // The count far exceeds the 128 slots, so loading has to stop at the end of the table; -1 then
    // means that no slot is free.
    Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2000000000\n");
    EXPECT_EQ(IO_Find_Free_Virtual_Button(), -1);
    IO_Delete_Virtual_Button(5);
    // 128 is one past the last index and must be ignored.
    IO_Delete_Virtual_Button(128);
    EXPECT_EQ(IO_Find_Free_Virtual_Button(), 5);
    IO_Clear_Virtual_Buttons();
    EXPECT_EQ(IO_Find_Free_Virtual_Button(), 0);
    // A cleared slot keeps its own position as its index.
    EXPECT_EQ(IO_VirtualButtons[127].index, 127);
}

TEST_F(VirtualButtons, TheSavedRecordRoundTripsAndADamagedOneChangesNothing) {
    Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nX=1\nY=2\nW=3\nH=4\nKEY=Q\n"
         "[IO_BUTTON_1]\nX=-7\nBUTTON=MB_MIDDLE\n");
    // The extra flag makes the round trip prove that the whole flags value is saved, not just the
    // in-use bit.
    IO_VirtualButtons[1].flags |= VIRTUAL_BUTTON_VISIBLE;
    IBuffer saved;
    IO_Write_Virtual_Buttons(&saved);
    // 852, the count, then 2 x 2 + 10 x 4 bytes per slot.
    EXPECT_EQ(saved.usedSize, 8 + 128 * 44);
    VirtualButton before[IO_VirtualButtonCount];
    memcpy(before, IO_VirtualButtons, sizeof before);

    IO_Clear_Virtual_Buttons();
    // Writing left the position at the end, and the read starts from the current position.
    saved.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(IO_Read_Virtual_Buttons(&saved));
    EXPECT_EQ(memcmp(before, IO_VirtualButtons, sizeof before), 0);

    struct Damage {
        const char* name;
        int32_t offset;  // the s32 overwritten, -1 for none
        int32_t value;
        int32_t keep;    // bytes of the record kept
    } damages[] = {
        {"wrong marker", 0, 853, 8 + 128 * 44},
        {"more slots than there are", 4, 129, 8 + 128 * 44},
        {"negative slot count", 4, -1, 8 + 128 * 44},
        {"cut in the middle of a slot", -1, 0, 8 + 60 * 44 + 10},
    };
    // Each case damages a fresh copy, so the good record stays intact for the next. The cut one
    // keeps 8 + 2640 + 10 = 2658 bytes: 60 whole slots and part of the next, so a reader storing
    // slots as it goes would be caught.
    for (const Damage& d : damages) {
        IBuffer copy;
        copy.WriteBlock(saved.data, d.keep, 1);
        if (d.offset >= 0) memcpy(copy.data + d.offset, &d.value, 4);
        IO_Clear_Virtual_Buttons();
        // The good record uses slots 0 and 1 and leaves 9 free, the reverse of this table. Even a
        // partial load would therefore show in the two checks after the read.
        IO_VirtualButtons[9].flags = VIRTUAL_BUTTON_IN_USE;
        copy.Seek(BUFFER_SEEK_START, 0);
        EXPECT_FALSE(IO_Read_Virtual_Buttons(&copy)) << d.name;
        EXPECT_EQ(IO_Find_Free_Virtual_Button(), 0) << d.name;
        EXPECT_EQ(IO_VirtualButtons[9].flags, VIRTUAL_BUTTON_IN_USE) << d.name;
    }
}

// Only visible buttons draw: two of them are 12 vertices of one request,
// placed by the GUI size over the window (here the window itself).
TEST_F(VirtualButtons, TwoVisibleButtonsReserveTwelveVertices) {
    GLTestContext gl;
    if (!gl.Ok()) GTEST_SKIP() << "drawing needs an X server with GLX";
    Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=3\n[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\n"
         "[IO_BUTTON_1]\nX=100\nY=100\nW=5\nH=5\n[IO_BUTTON_2]\nX=1\nY=1\nW=1\nH=1\n");
    Graphics_ResetBatch();
    IO_Draw_Virtual_Buttons();
    EXPECT_EQ(g_VertexBatch.count, 0) << "no button is visible yet";
    IO_VirtualButtons[0].flags |= VIRTUAL_BUTTON_VISIBLE;
    // Button 1 stays hidden between two visible ones, so the second group of vertices must come
    // from button 2: v[6].x is 1, not 100.
    IO_VirtualButtons[2].flags |= VIRTUAL_BUTTON_VISIBLE;
    IO_Draw_Virtual_Buttons();
    // Each button takes six vertices. This is an ASSERT because the reads up to v[6] below need
    // them to exist.
    ASSERT_EQ(g_VertexBatch.count, 12);
    EXPECT_EQ(g_VertexBatch.kind, 4);
    EXPECT_EQ(g_VertexBatch.layout, kLayoutTextured);
    const auto* v = reinterpret_cast<const VertexTextured*>(g_VertexBatch.memory);
    const float scaleX = 1.0f, scaleY = 1.0f;  // GUI size unset: window units
    EXPECT_FLOAT_EQ(v[0].x, 10 * scaleX);
    EXPECT_FLOAT_EQ(v[0].y, 20 * scaleY);
    // Vertex 2 is the corner opposite vertex 0: 10 + 30 and 20 + 40.
    EXPECT_FLOAT_EQ(v[2].x, 40 * scaleX);
    EXPECT_FLOAT_EQ(v[2].y, 60 * scaleY);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
    EXPECT_FLOAT_EQ(v[6].x, 1.0f);
    Graphics_ResetBatch();
}

}  // namespace

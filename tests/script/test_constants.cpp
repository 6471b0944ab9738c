// Named constants: the built-in table, defining option constants by name,
// and resolving a name to an asset index or a constant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/game_file.h"
#include "assets/assets.h"
#include "core/options.h"
#include "script/constants.h"
#include "script/script.h"

// The object owner's look-up, filled into the script runtime's service table:
// "__newsprite3" names an object as well as the fourth sprite the test makes,
// and "c_red" names an object.
int FakeObjectFind(const char* name) {
    // This name matches a sprite too, so 7 comes back only if objects are asked before sprites;
    // the tests expect 3.
    if (strcmp(name, "__newsprite3") == 0) return 7;
    if (strcmp(name, "c_red") == 0) return 5;
    // -1 means no such object, which lets the look-up go on to the constants: "c_green" ends at
    // this return and still resolves to 32768.
    return -1;
}

namespace {

// Gives each test a freshly built constant table, four empty sprites with indexes 0 to 3, and the
// fake object look-up. All of it is global state, so TearDown has to undo it for the tests that
// follow.
class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the fake goes in, because the service table outlives the test and TearDown
        // puts this pointer back.
        m_realObjectFind = Script_Host.Object_Find.Get();
        Script_Host.Object_Find.Fill(&FakeObjectFind);
        // Has to be set before the table is built: Code_Constant_Init leaves out the dll_ names
        // when the flag is on.
        Game_Sandboxed = false;
        Code_Constant_Init();
        Sprite_Reset();
        for (int i = 0; i < 4; ++i) Sprite_AddEmpty();
    }
    void TearDown() override {
        // Some tests have already shut the table down themselves, so this call must also work on
        // an empty one.
        Code_Constant_Shutdown();
        Sprite_Reset();
        Game_Sandboxed = false;
        Script_Host.Object_Find.Fill(m_realObjectFind);
    }
    int (*m_realObjectFind)(const char*) = nullptr;
    // An unknown name gives NAN, which equals nothing, so an EXPECT_EQ on it fails instead of
    // passing by accident. The kind isn't checked, so use this for number constants only.
    static double Value(const char* name) {
        RValue* v = Code_Constant_Find(name);
        return v ? v->real : NAN;
    }
    // Counts exact, case-sensitive matches over the whole table, unlike Code_Constant_Find, which
    // ignores case and returns a single entry.
    static int Occurrences(const char* name) {
        int n = 0;
        for (int32_t i = 0; i < Code_Constant_Count; ++i) n += strcmp(Code_Constant_Names[i], name) == 0;
        return n;
    }
};

template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(ConstantsTest, BuiltInTableInOrder) {
    // A lower bound, because only the first 514 entries, indexes 0 to 513, are pinned here.
    ASSERT_GE(Code_Constant_Count, 514);
    EXPECT_STREQ(Code_Constant_Names[0], "self");
    EXPECT_STREQ(Code_Constant_Names[513], "buffer_surface_copy");
    for (int32_t i = 0; i < 514; ++i) {
        EXPECT_EQ(RValue_Kind(&Code_Constant_Values[i]), VALUE_REAL) << Code_Constant_Names[i];
    }
    EXPECT_EQ(Occurrences("audio_3d"), 2) << "the audio constants are registered twice";
    EXPECT_EQ(Occurrences("audio_falloff_none"), 2);
    EXPECT_EQ(Occurrences("bm_inv_dest_color"), 0) << "only the \"colour\" spelling";

    struct Case {
        const char* name;
        double value;
    };
    // Colours keep red in the lowest byte and blue in the highest: c_orange is 64 * 65536 + 160 *
    // 256 + 255 = 4235519. Key codes can't be counted on from a neighbour, as vk_f10 is 121 but
    // vk_f11 is 128.
    const Case cases[] = {
        {"local", -7},          {"pi", static_cast<double>(static_cast<float>(M_PI))},
        {"c_orange", 4235519},  {"c_silver", 12632256},
        {"bm_inv_dest_colour", 10},
        {"vk_f10", 121},        {"vk_f11", 128},
        {"vk_f12", 129},        {"vk_numpad9", 105},
        {"gp_face1", 32769},    {"gp_axisrv", 32788},
        {"ev_clean_up", 12},    {"ev_pre_create", 14},
        {"ev_joystick1_button8", 28},
        {"ev_joystick2_button1", 36},
        {"ev_user15", 25},      {"ev_close_button", 30},
        {"ev_gesture_rotate_end", 12},
        {"ev_global_gesture_tap", 64},
        {"ev_global_gesture_rotate_end", 76},
        {"ev_system_event", 75},
        {"dll_stdcall", 1},     {"cr_size_nesw", -6},
        {"cr_size_all", -22},   {"pt_shape_snow", 13},
        {"ps_change_motion", 2}, {"ef_snow", 11},
        {"os_tvos", 20},        {"phy_joint_angle", 8},
        {"phy_debug_render_collision_pairs", 64},
        {"ov_achievements", 5}, {"ugc_query_RankedByTextSearch", 11},
        {"ugc_sortorder_ForModeration", 6},
        {"ugc_list_Followed", 8},
        {"ugc_match_ControllerBindings", 11},
        {"buffer_text", 13},    {"buffer_surface_copy", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Value(c.name), c.value) << c.name;
    }
    // Pi is rounded to a float and widened again, so it differs from the double 3.141592653589793
    // from the eighth significant digit on.
    EXPECT_EQ(Value("pi"), 3.1415927410125732);
}

TEST_F(ConstantsTest, ASandboxedRunnerHasNoCallingConventions) {
    // SetUp built the table with the sandbox off, so it has to be dropped and built again after
    // the flag changes.
    Code_Constant_Shutdown();
    Game_Sandboxed = true;
    Code_Constant_Init();
    EXPECT_EQ(Code_Constant_Find("dll_cdecl"), nullptr);
    EXPECT_EQ(Code_Constant_Find("dll_stdcall"), nullptr);
    EXPECT_EQ(Value("ty_string"), 1);
    // The two missing dll_ names move later entries down by two, so the name at index 513 in the
    // full table is at 511 here.
    EXPECT_STREQ(Code_Constant_Names[511], "buffer_surface_copy");
}

TEST_F(ConstantsTest, FindIgnoresCaseResolveDoesNot) {
    EXPECT_EQ(Value("C_RED"), 255);
    RValue r;
    RValue_SetUndefined(&r);
    EXPECT_FALSE(Code_Constant_Resolve("C_BLUE", &r));
    // A failed resolve still overwrites the result with the real -1, so callers must go by the
    // return value and not by the kind.
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_EQ(r.real, -1);
    EXPECT_TRUE(Code_Constant_Resolve("c_blue", &r));
    EXPECT_EQ(r.real, 16711680);
    EXPECT_EQ(Code_Constant_Find("no_such_constant"), nullptr);
}

TEST_F(ConstantsTest, AssetsComeBeforeConstantsInTheirOrder) {
    struct Case {
        const char* name;
        bool found;
        double value;
    };
    // Each clash has two different answers, so the value shows who won: sprite 3 against object 7,
    // then object 5 against the constant 255.
    const Case cases[] = {
        {"__newsprite3", true, 3},       // a sprite before an object
        {"c_red", true, 5},      // an object before the constant
        {"c_green", true, 32768},
        {"nothing", false, -1},
    };
    for (const Case& c : cases) {
        RValue r;
        RValue_SetUndefined(&r);
        EXPECT_EQ(Code_Constant_Resolve(c.name, &r), c.found) << c.name;
        EXPECT_EQ(r.real, c.value) << c.name;
    }
}

TEST_F(ConstantsTest, TheNewestDefinitionWinsAndValuesAreShared) {
    Code_Constant_AddReal("answer", 41);
    // Adding a name again doesn't fail; the look-up then returns the later value, 42.
    Code_Constant_AddReal("answer", 42);
    EXPECT_EQ(Value("answer"), 42);

    RValue text;
    RValue_InitString(&text, "hello");
    Code_Constant_Add("greeting", &text);
    EXPECT_EQ(text.str->refCount.load(), 2) << "the table holds a reference";
    RValue r;
    RValue_InitString(&r, "old");  // the result's old string is released
    ASSERT_TRUE(Code_Constant_Resolve("greeting", &r));
    // The same string pointer comes back, so resolving shares the text and adds a reference: one
    // for text, one for the table, one for r.
    EXPECT_EQ(r.str, text.str);
    EXPECT_EQ(text.str->refCount.load(), 3);
    RValue_Free(&r);
    // Freeing r took the count from 3 to 2; shutting down gives up the table's reference and
    // leaves only the one held by text.
    Code_Constant_Shutdown();
    EXPECT_EQ(text.str->refCount.load(), 1);
    EXPECT_EQ(Code_Constant_Count, 0);
    RValue_Free(&text);
}

TEST_F(ConstantsTest, DefiningNames) {
    struct Case {
        const char* name;
        const char* text;
        const char* defined;  // null: refused
    };
    const Case cases[] = {
        {"blanks around", "  spaced \t", "spaced"},
        {"bytes of 128 and above at either end", "\x85name_2\xA0", "name_2"},
        {"leading underscore", "_x", "_x"},
        {"leading digit", "9lives", nullptr},
        {"empty", "", nullptr},
        {"only blanks", "   ", nullptr},
        {"inner blank", "a b", nullptr},
        {"punctuation", "a-b", nullptr},
    };
    for (const Case& c : cases) {
        const int32_t before = Code_Constant_Count;
        bool ok = true;
        std::string out = CaptureStdout([&] { ok = Code_Constant_DefineName(c.text); });
        EXPECT_EQ(ok, c.defined != nullptr) << c.name;
        if (c.defined) {
            // Must be an ASSERT: the checks below read slot `before`, which is only filled if the
            // count grew.
            ASSERT_EQ(Code_Constant_Count, before + 1) << c.name;
            EXPECT_STREQ(Code_Constant_Names[before], c.defined) << c.name;
            EXPECT_EQ(Code_Constant_Values[before].real, 0) << c.name;
            EXPECT_EQ(out, "") << c.name;
        } else {
            EXPECT_EQ(Code_Constant_Count, before) << c.name;
            EXPECT_NE(out.find("is not valid."), std::string::npos) << c.name;
        }
    }
    std::string out = CaptureStdout([] { Code_Constant_DefineName(" 1st "); });
    // The blanks around "1st" are trimmed before the message is made. The two spaces after the
    // name belong to the message, since "2x" in the next test gets them as well.
    EXPECT_EQ(out, "ShowMessage: Constant name 1st  is not valid.\n");
}

TEST_F(ConstantsTest, PrepareDefinesTheOptionConstantsUntilTheFirstBadName) {
    // Writable arrays, because the option tables are lists of char* and string literals can't be
    // put in those.
    char good[] = "Lives", bad[] = "2x", later[] = "Later";
    char* names[] = {good, bad, later};
    char* values[] = {good, bad, later};
    Option_ConstantNames = names;
    Option_ConstantValues = values;
    Option_ConstantCount = 3;
    std::string out = CaptureStdout([] { EXPECT_FALSE(Code_Constant_Prepare()); });
    EXPECT_NE(out.find("Constant name 2x  is not valid."), std::string::npos);
    // Names defined before the bad one stay in the table. The value is 0 although the option's
    // value text is "Lives".
    EXPECT_EQ(Value("Lives"), 0);
    EXPECT_EQ(Code_Constant_Find("Later"), nullptr);

    // With a count of 1 the bad name is out of reach, so the same arrays now succeed, even though
    // "Lives" is already defined.
    Option_ConstantCount = 1;
    EXPECT_TRUE(Code_Constant_Prepare());
    // The arrays are locals of this test, so the globals must let go of them before it returns.
    Option_ConstantNames = nullptr;
    Option_ConstantValues = nullptr;
    Option_ConstantCount = 0;
}

}  // namespace

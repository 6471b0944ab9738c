/*
 * Checks how names turn into paths under the save folder or the asset folder, and how a bundled
 * file is read into memory. The path functions hand back allocated text, which a helper copies and
 * frees before each comparison. The save prefix, the project name, HOME and the working directory
 * belong to the whole process, so the order of steps inside a test matters, above all before the
 * prefix is first made.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_file.h"
#include "core/process_entry.h"
#include "foundation/memory_manager.h"
#include "io/io.h"

namespace {

// Copies the text before freeing it, so callers can compare the result without owning memory. A
// null becomes "<null>" and so fails the comparison with a readable value.
std::string Taken(char* text) {
    std::string s = text ? text : "<null>";
    ZV_FREE(text);
    return s;
}

template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The save prefix is cached for the whole process, so this one test walks its
// whole life: unavailable until the project name is known, then made once.
TEST(GamePaths, SavePrefixIsMadeOnceWithOneTrailingSlash) {
    const std::string home = std::string(ZV_TEST_TMP) + "/game_paths_home";
    // Removes what an earlier run left, so the directory check further down passes only if this
    // run made the folder.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);

    Game_ProjectName = nullptr;
    EXPECT_STREQ(GetSavePrePend(), "");
    Game_ProjectName = "";
    EXPECT_STREQ(GetSavePrePend(), "");
    // A name that would lead out of the save root gives no save area either.
    for (const char* unsafe : {"..", ".", "a/b", "../../etc"}) {
        Game_ProjectName = unsafe;
        EXPECT_STREQ(GetSavePrePend(), "") << unsafe;
    }
    Game_ProjectName = "";
    EXPECT_EQ(Taken(LoadSave_SavePath("Save.DAT")), "save.dat") << "no save area yet: a bare name";

    Game_ProjectName = "g";
    // The first call with a usable name has to happen inside the capture, because making the
    // prefix is what prints the line compared below.
    std::string printed = CaptureStdout([] { GetSavePrePend(); });
    const std::string prefix = home + "/.config/g/";
    EXPECT_EQ(std::string(GetSavePrePend()), prefix);
    EXPECT_EQ(printed, "SavePrePend " + prefix + " \n");
    EXPECT_TRUE(std::filesystem::is_directory(prefix));

    Game_ProjectName = "other";
    EXPECT_EQ(std::string(GetSavePrePend()), prefix) << "made once per process";

    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"lower-cased, backslashes turned", "Dir\\Save.DAT", prefix + "dir/save.dat"},
        {"asset prefix cut", "assets/a.txt", prefix + "a.txt"},
        {"save prefix not doubled", prefix + "b.txt", prefix + "b.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Taken(LoadSave_SavePath(c.input.c_str())), c.expected) << c.name;
    Game_ProjectName = nullptr;
}

TEST(GamePaths, BundlePathsLieInTheAssetFolder) {
    EXPECT_STREQ(GetAssetsPrefix(), "assets/");
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"plain name", "game.unx", "assets/game.unx"},
        {"lower-cased", "GAME.UNX", "assets/game.unx"},
        {"asset prefix not doubled", "assets/Sub\\X.png", "assets/sub/x.png"},
        {"empty", "", "assets/"},
    };
    for (const Case& c : cases) EXPECT_EQ(Taken(LoadSave_BundlePath(c.input)), c.expected) << c.name;
}

TEST(GamePaths, ReadingAFileAppendsAZeroByte) {
    const std::string folder = std::string(ZV_TEST_TMP) + "/game_paths_read";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/assets");
    // Bundle paths are relative ("assets/..."), so they resolve against the working directory.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    FILE* f = fopen("assets/data.bin", "wb");
    ASSERT_NE(f, nullptr);
    // The zero in the middle shows that the length is the file's size: counting up to the first
    // zero would give 2, not 4.
    fwrite("ab\0c", 1, 4, f);
    fclose(f);

    int length = -1;
    // The file on disk is data.bin; the upper-case name reaches it because bundle paths are
    // lower-cased.
    unsigned char* data = LoadSave_ReadBundleFile("DATA.bin", &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 4);
    // Five bytes are compared, the four read plus the added zero. The explicit lengths keep the
    // strings from ending at the inner zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), std::string("ab\0c\0", 5));
    ZV_FREE(data);
    EXPECT_TRUE(LoadSave_BundleFileExists("data.bin"));

    // length still holds 4 here, so the 0 expected next must be written by the failed read.
    EXPECT_EQ(LoadSave_ReadBundleFile("missing.bin", &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(LoadSave_BundleFileExists("missing.bin"));
    EXPECT_FALSE(LoadSave_BundleFileExists("")) << "the asset folder itself is no file";
}

}  // namespace

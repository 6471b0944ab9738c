// Save-area paths resolve beneath the save-area folder: a link planted there
// that points outside, or a ".." part, is refused, by openat2 and by the
// O_NOFOLLOW walk used where openat2 is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/game_file.h"
#include "io/io.h"
#include "foundation/load_save.h"

namespace {

// ctest runs each case as its own process, side by side: every process
// keeps to folders of its own.
std::string Scratch(const std::string& name) {
    // Emptied before use, because process ids come round again and an earlier run's files could
    // still lie under the same name.
    std::string folder = std::string(ZV_TEST_TMP) + "/" + name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The parameter picks the way paths are resolved: true forces the walk, false leaves openat2 in
// use. Each case starts with a real folder, inner, beside a link that leads to a folder outside
// the area.
class SaveAreaBeneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The save area is formed once per process, so HOME and the project name must be set
        // before the first GetSavePrePend. A second case in the same process reuses the stored
        // prefix.
        static std::string prefix;
        if (prefix.empty()) {
            setenv("HOME", Scratch("beneath_home").c_str(), 1);
            Game_ProjectName = "zvbeneath";
            prefix = GetSavePrePend();
        }
        save = prefix;
        ASSERT_FALSE(save.empty());
        outside = Scratch("beneath_outside");
        std::ofstream(outside + "/secret.txt") << "secret";
        // remove_all takes away the link itself and does not follow it. Without this, creating the
        // link again for a second case in the same process would throw.
        std::filesystem::remove_all(save + "link");
        std::filesystem::remove_all(save + "inner");
        std::filesystem::create_directories(save + "inner");
        std::ofstream(save + "inner/kept.txt") << "kept";
        std::filesystem::create_directory_symlink(outside, save + "link");
        SaveArea_ForceWalk(GetParam());
    }
    // The switch is global to the process, so it is put back for whatever test runs next.
    void TearDown() override { SaveArea_ForceWalk(false); }

    std::string save;
    std::string outside;
};

TEST_P(SaveAreaBeneath, LinksOutsideAndClimbingPartsAreRefused) {
    struct stat st;
    EXPECT_TRUE(SaveArea_Stat((save + "inner/kept.txt").c_str(), &st));
    // The file does exist behind the link, so a plain stat would succeed; false here means the
    // link was refused.
    EXPECT_FALSE(SaveArea_Stat((save + "link/secret.txt").c_str(), &st));
    EXPECT_FALSE(SaveArea_Stat((save + "inner/../../beneath_outside/secret.txt").c_str(), &st));
    EXPECT_LT(SaveArea_Open((save + "link/secret.txt").c_str(), O_RDONLY), 0);
    EXPECT_LT(SaveArea_Open((save + "link/new.txt").c_str(), O_WRONLY | O_CREAT, 0644), 0);
    // The failed return is not enough: O_CREAT could have made the file outside before the
    // refusal, so the target folder is looked at too.
    EXPECT_FALSE(std::filesystem::exists(outside + "/new.txt"));
    EXPECT_FALSE(SaveArea_CreateFolders((save + "link/made").c_str()));
    EXPECT_FALSE(std::filesystem::exists(outside + "/made"));
    EXPECT_TRUE(SaveArea_CreateFolders((save + "inner/a/b").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(save + "inner/a/b"));

    // The whole-file helpers go through the same rule.
    EXPECT_FALSE(LoadSave_WriteSaveFile("link/written.txt", "x", 1));
    EXPECT_FALSE(std::filesystem::exists(outside + "/written.txt"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile((save + "link/secret.txt").c_str()));
    EXPECT_TRUE(std::filesystem::exists(outside + "/secret.txt"));
    int length = 0;
    EXPECT_EQ(LoadSave_ReadSaveFile("link/secret.txt", &length), nullptr);
    EXPECT_TRUE(LoadSave_WriteSaveFile("inner/written.txt", "x", 1));
    // One byte was written, hence 1; once the file is deleted the size is -1.
    EXPECT_EQ(LoadSave_FileSize((save + "inner/written.txt").c_str()), 1);
    EXPECT_TRUE(LoadSave_DeleteSaveFile((save + "inner/written.txt").c_str()));
    EXPECT_EQ(LoadSave_FileSize((save + "inner/written.txt").c_str()), -1);
}

INSTANTIATE_TEST_SUITE_P(Resolution, SaveAreaBeneath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Walk") : std::string("Openat2");
                         });

}  // namespace

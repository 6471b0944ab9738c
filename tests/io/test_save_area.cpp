// Where the save area lies and what may be written in it: the folder under
// HOME or the account's home, the runner's own folder name for a game without
// a usable project name, nothing written before the game is known, the
// partial-save folder out of the game's reach and cleared of what interrupted
// saves left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/game_file.h"
#include "core/process_entry.h"
#include "io/io.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/load_save.h"

namespace {

namespace fs = std::filesystem;

std::string Taken(char* text) {
    std::string s = text ? text : "<refused>";
    MemoryManager::Free(text);
    return s;
}

std::string Folder(const std::string& name) {
    std::string folder = std::string(ZV_TEST_TMP) + "/save_area_" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

std::string NoAccount() { return ""; }
std::string RelativeAccount() { return "home/u"; }
std::string Account() { return "/pw/home"; }

TEST(SaveArea, TheFolderLiesUnderAnAbsoluteHome) {
    const std::string fallback = std::string("/.config/") + kSaveAreaFallbackName + "//";
    struct Case {
        const char* name;
        const char* home;
        const char* project;
        std::string (*account)();
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"HOME and the project name", "/h", "Game", Account, "/h/.config/Game//"},
        {"no project name", "/h", nullptr, Account, "/h" + fallback},
        {"an empty project name", "/h", "", Account, "/h" + fallback},
        {"a project name that climbs", "/h", "..", Account, "/h" + fallback},
        {"a project name with a slash", "/h", "a/b", Account, "/h" + fallback},
        {"HOME unset: the account's home", nullptr, "Game", Account, "/pw/home/.config/Game//"},
        {"HOME empty", "", "Game", Account, "/pw/home/.config/Game//"},
        {"HOME relative", "here", "Game", Account, "/pw/home/.config/Game//"},
        {"HOME unset and no name", nullptr, nullptr, Account, "/pw/home" + fallback},
        {"no home at all", nullptr, "Game", NoAccount, ""},
        {"only a relative account home", "", "Game", RelativeAccount, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SavePrePend_Compose(c.home, c.project, c.account), c.expected) << c.name;
    }
}

// The save area is made once per process, so this one test walks its life:
// nothing is written before the game's header is read, then the area is formed
// under the runner's own folder name and cleared of partial files.
TEST(SaveArea, IsFormedOnceTheGameIsReadAndClearsPartialSaves) {
    const std::string home = Folder("home");
    const std::string runnerFolder = Folder("runner");
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(chdir(runnerFolder.c_str()), 0);
    Game_ProjectName = nullptr;
    GameFile_Header = nullptr;

    EXPECT_STREQ(GetSavePrePend(), "") << "no game read yet";
    EXPECT_FALSE(SavePrePend_Unavailable());
    EXPECT_EQ(Taken(LoadSave_SavePath("Game.UNX")), "game.unx") << "a data file beside the runner is still found";
    EXPECT_FALSE(LoadSave_WriteSaveFile("runner", "x", 1));
    EXPECT_FALSE(LoadSave_WriteSaveFile("/abs.bin", "x", 1));
    EXPECT_TRUE(Names(runnerFolder).empty());

    // What earlier runs left in the area.
    const std::string area = home + "/.config/" + kSaveAreaFallbackName + "/";
    const std::string partials = area + LoadSave_PartialFolder + "/";
    for (const char* name : {"save-Ab12Cd", "save-zz0099", "save-Ab12C", "save-Ab12Cd7", "save-Ab-2Cd", "keep.bin",
                             "save-Lk00Lk"}) {
        WriteBytes(partials + name, "old");
    }
    fs::create_directories(partials + "save-Dir000");
    WriteBytes(area + "slot.bin", "whole");
    WriteBytes(area + "slot.bin.Ab12Cd", "a game's own file");
    // Another copy of the game is still writing this one.
    const int locked = open((partials + "save-Lk00Lk").c_str(), O_RDONLY);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);

    static const uint8_t header[4] = {};
    GameFile_Header = header;
    testing::internal::CaptureStdout();
    const std::string prefix = GetSavePrePend();
    const std::string printed = testing::internal::GetCapturedStdout();
    close(locked);
    EXPECT_EQ(prefix, area);
    EXPECT_EQ(printed, "SavePrePend " + area + " \n");
    EXPECT_EQ(Names(partials), (std::set<std::string>{"save-Ab12C", "save-Ab12Cd7", "save-Ab-2Cd", "keep.bin",
                                                      "save-Lk00Lk", "save-Dir000"}));
    EXPECT_EQ(ReadBytes(area + "slot.bin"), "whole");
    EXPECT_EQ(ReadBytes(area + "slot.bin.Ab12Cd"), "a game's own file");

    Game_ProjectName = "later";
    EXPECT_EQ(std::string(GetSavePrePend()), area) << "made once per process";

    // Every name lands in the area, by replacement through the partial folder.
    ASSERT_TRUE(LoadSave_WriteSaveFile("runner", "r", 1));
    ASSERT_TRUE(LoadSave_WriteSaveFile("/Abs/X.bin", "a", 1));
    ASSERT_TRUE(LoadSave_WriteSaveFile("a/.vuziri-tmp/x", "n", 1)) << "only the area's own partial folder is kept out";
    EXPECT_EQ(ReadBytes(area + "runner"), "r");
    EXPECT_EQ(ReadBytes(area + "/abs/x.bin"), "a");
    EXPECT_EQ(ReadBytes(area + "a/.vuziri-tmp/x"), "n");
    EXPECT_TRUE(Names(runnerFolder).empty());
    EXPECT_EQ(Names(partials).size(), 6u) << "a finished save leaves no partial file";

    const std::string into = std::string(LoadSave_PartialFolder) + "/save-Ab12C";
    const std::vector<std::string> refused = {into, "/" + into, "./" + into, ".//./" + into, "assets/" + into,
                                              "assets/.VUZIRI-TMP\\save-Ab12C", ".\\.Vuziri-Tmp\\save-Ab12C",
                                              area + into, "../x"};
    for (const std::string& name : refused) {
        EXPECT_EQ(Taken(LoadSave_SavePath(name.c_str())), "<refused>") << name;
        EXPECT_FALSE(LoadSave_WriteSaveFile(name.c_str(), "x", 1)) << name;
    }
    EXPECT_EQ(ReadBytes(partials + "save-Ab12C"), "old");
    GameFile_Header = nullptr;
    Game_ProjectName = nullptr;
}

}  // namespace

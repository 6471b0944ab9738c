// The save area and the bundle: mapping game file names into them, the
// allowed-path list, whole-file reads and writes, and the in-memory file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_file.h"
#include "core/process_entry.h"
#include "io/io.h"
#include "foundation/file_utils.h"
#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "foundation/load_save.h"

namespace {

// Takes over the text returned by a path function and releases it. Null is how those functions
// refuse a name, and "<refused>" lets that stand in a table beside ordinary paths.
std::string Taken(char* text) {
    std::string s = text ? text : "<refused>";
    MemoryManager::Free(text);
    return s;
}

// The folder is named after the running test, so it can only be called while one runs, SetUp
// included. It is emptied each time: a second call with the same area in one test deletes what the
// first call's folder held. The result has no slash at its end.
std::string Folder(const std::string& area) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string(ZV_TEST_TMP) + "/" + area + "_" + info->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as "", the same as an empty one. Where the difference
// matters, the tests ask std::filesystem::exists.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The save prefix is made once per process: the first test chooses its HOME.
// Every test also works in a bundle folder of its own.
class LoadSave : public ::testing::Test {
protected:
    void SetUp() override {
        static std::string prefix;
        if (prefix.empty()) {
            // HOME and the project name have to be set before the first GetSavePrePend, because
            // the prefix is made from them only once. Later tests share this save area, so files
            // saved by one test are still there for the next.
            setenv("HOME", Folder("loadsave_home").c_str(), 1);
            Game_ProjectName = "zvloadsave";
            prefix = GetSavePrePend();
        }
        save = prefix;
        bundle = Folder("loadsave_bundle");
        std::filesystem::create_directories(bundle + "/assets");
        // Bundle names map to relative paths such as "assets/a.png", so the working directory
        // decides which bundle is used. A failed assertion here keeps the test body from running
        // in the wrong folder.
        ASSERT_EQ(chdir(bundle.c_str()), 0);
        ASSERT_FALSE(save.empty());
    }
    // The list of allowed paths belongs to the process and not to the fixture; an entry left in it
    // would change how names map in later tests.
    void TearDown() override { LoadSave_ClearAllowedPaths(); }

    // The save prefix ends in a slash, so a mapped name can be appended to it directly. The bundle
    // folder does not.
    std::string save;
    std::string bundle;
};

TEST_F(LoadSave, NamesMapIntoTheSaveArea) {
    // Only the name is lower-cased: the prefix contains a test name with capitals and must come
    // through unchanged. A ".." part is refused wherever it stands, even in a\..\x, which would
    // end up inside the save area, while dots within a longer name such as "..c" are accepted.
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"lower-cased", "Save.DAT", save + "save.dat"},
        {"the bundle prefix is cut", "assets/Save.DAT", save + "save.dat"},
        {"the save prefix is not doubled", save + "Save.DAT", save + "save.dat"},
        {"backslashes become slashes", "Dir\\File.TXT", save + "dir/file.txt"},
        {"an absolute name stays inside", "/etc/Passwd", save + "/etc/passwd"},
        {"code points above 255 unchanged", "\xD0\x96.TXT", save + "\xD0\x96.txt"},
        {"dots that do not climb", "...a..b/..c", save + "...a..b/..c"},
        {"climbing out", "../x", "<refused>"},
        {"climbing out later", "a/../../x", "<refused>"},
        {"climbing with backslashes", "a\\..\\x", "<refused>"},
        {"only dots", "..", "<refused>"},
        {"climbing behind the bundle prefix", "assets/../x", "<refused>"},
        {"climbing behind the save prefix", save + "../x", "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Taken(LoadSave_SavePath(c.input.c_str())), c.expected) << c.name;
    EXPECT_EQ(Taken(LoadSave_SavePath(nullptr)), "<refused>");

    // Bundle names follow the same rules, but the result is relative and starts with "assets/".
    EXPECT_EQ(Taken(LoadSave_BundlePath("Sub\\X.png")), "assets/sub/x.png");
    EXPECT_EQ(Taken(LoadSave_BundlePath("assets/A.png")), "assets/a.png");
    EXPECT_EQ(Taken(LoadSave_BundlePath("../game.unx")), "<refused>");
}

TEST_F(LoadSave, AllowedPathsAreUsedAsTheyStand) {
    std::string outside = Folder("loadsave_outside") + "/";
    // The second argument tells a folder entry (true) from an exact path (false).
    LoadSave_AddAllowedPath(outside.c_str(), true);
    LoadSave_AddAllowedPath("/exact/File.bin", false);
    // Under an allowed folder the case is kept, but backslashes still become slashes.
    EXPECT_EQ(Taken(LoadSave_SavePath((outside + "Sub\\Name.BIN").c_str())), outside + "Sub/Name.BIN");
    EXPECT_EQ(Taken(LoadSave_SavePath("/exact/File.bin")), "/exact/File.bin");
    // A path that is not allowed is not refused. It is treated as an ordinary game file name,
    // lower-cased and put behind the save prefix, which gives the double slash here.
    EXPECT_EQ(Taken(LoadSave_SavePath("/exact/File.bin2")), save + "/exact/file.bin2") << "an exact entry allows only itself";
    EXPECT_EQ(Taken(LoadSave_SavePath((outside + "../x").c_str())), "<refused>") << "an allowed folder is no way out";
    EXPECT_TRUE(LoadSave_IsAllowedFolder((outside + "x").c_str()));
    EXPECT_FALSE(LoadSave_IsAllowedFolder("/exact/File.bin"));
    EXPECT_TRUE(LoadSave_IsAllowedPath("/exact/File.bin"));

    // The save-file write follows the allowed list too: the file lands outside the save area and
    // keeps its capital K.
    ASSERT_TRUE(LoadSave_WriteSaveFile((outside + "Kept.bin").c_str(), "k", 1));
    EXPECT_EQ(ReadBytes(outside + "Kept.bin"), "k");
    LoadSave_ClearAllowedPaths();
    EXPECT_FALSE(LoadSave_IsAllowedPath("/exact/File.bin"));
}

// A folder entry holds what lies beneath it, up to a "/" boundary: never a
// sibling whose name begins with the folder's name.
TEST_F(LoadSave, AnAllowedFolderEndsAtItsName) {
    const std::string base = Folder("loadsave_sibling");
    LoadSave_AddAllowedPath((base + "/a").c_str(), true);
    // Nothing below the base folder exists on disk, so the answers come from the names alone. The
    // entry ends in "/a": in "/a/x.txt" the next character is a slash and the path is inside,
    // while in "/a2/x" it is a 2 and the path is a sibling, although the text begins the same way.
    const struct {
        const char* name;
        std::string path;
        bool allowed;
    } cases[] = {
        {"the folder itself", base + "/a", true},
        {"a file inside", base + "/a/x.txt", true},
        {"a file deeper inside", base + "/a/b/x.txt", true},
        {"after a backslash", base + "/a\\x.txt", true},
        {"a sibling folder", base + "/autostart/x.desktop", false},
        {"a sibling file", base + "/a.txt", false},
        {"a sibling with a digit", base + "/a2/x", false},
    };
    for (const auto& c : cases) {
        // The only entry so far is a folder entry, so both functions have to agree on each path.
        // They differ only for exact entries.
        EXPECT_EQ(LoadSave_IsAllowedPath(c.path.c_str()), c.allowed) << c.name;
        EXPECT_EQ(LoadSave_IsAllowedFolder(c.path.c_str()), c.allowed) << c.name;
    }
    // An entry that ends in a slash holds what follows it.
    LoadSave_AddAllowedPath((base + "/s/").c_str(), true);
    EXPECT_TRUE(LoadSave_IsAllowedPath((base + "/s/x").c_str()));
    // "/sx" lacks the slash that ends the entry "/s/", so it does not match.
    EXPECT_FALSE(LoadSave_IsAllowedPath((base + "/sx").c_str()));
}

// The whole-file write on a path as it stands: outside the save area too,
// without mapping or lower-casing; a path that cannot be written is reported.
TEST_F(LoadSave, WriteFileUsesThePathAsItStands) {
    const std::string outside = Folder("loadsave_writefile");
    const std::string path = outside + "/Plain.BIN";
    ASSERT_TRUE(LoadSave_WriteFile(path.c_str(), "abc", 3));
    EXPECT_EQ(ReadBytes(path), "abc");
    ASSERT_TRUE(LoadSave_WriteFile(path.c_str(), "x", 1));
    // The second content is shorter on purpose: writing over the old bytes without cutting the
    // file would leave "xbc".
    EXPECT_EQ(ReadBytes(path), "x") << "replaced whole";
    std::vector<std::string> names;
    // Folder emptied this directory at the start, so any second name in the listing would come
    // from the write itself.
    for (const auto& e : std::filesystem::directory_iterator(outside)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Plain.BIN"}) << "no temporary file is left";
    ASSERT_TRUE(LoadSave_WriteFile((save + "Kept.bin").c_str(), "k", 1));
    EXPECT_EQ(ReadBytes(save + "Kept.bin"), "k") << "a save-area path is not lower-cased";

    // The failure is expected to be reported on stderr, so the output is captured around this one
    // call and then checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSave_WriteFile((outside + "/missing/x.bin").c_str(), "x", 1)) << "no folders are made";
    const std::string reported = testing::internal::GetCapturedStderr();
    // rfind with position 0 looks only at the beginning, so this tests that the report starts with
    // the prefix.
    EXPECT_EQ(reported.rfind("_WriteFile: ", 0), 0u) << reported;
    EXPECT_FALSE(std::filesystem::exists(outside + "/missing"));
    EXPECT_FALSE(LoadSave_WriteFile(nullptr, "x", 1));
}

TEST_F(LoadSave, WholeFilesAreWrittenByReplacement) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("Deep/Er/File.bin", "abc", 3));
    EXPECT_EQ(ReadBytes(save + "deep/er/file.bin"), "abc") << "the folders are made";
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/file.bin", "x", 1));
    EXPECT_EQ(ReadBytes(save + "deep/er/file.bin"), "x");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(save + "deep/er")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"file.bin"}) << "no temporary file is left";
    // Null data is accepted when the length is 0, and an empty file is still created.
    ASSERT_TRUE(LoadSave_WriteSaveFile("empty.bin", nullptr, 0));
    EXPECT_TRUE(std::filesystem::exists(save + "empty.bin"));

    EXPECT_FALSE(LoadSave_WriteSaveFile("../escape.bin", "x", 1));
    EXPECT_FALSE(std::filesystem::exists(save + "../escape.bin"));
    // A plain file stands where the write needs a folder. The write has to fail without removing
    // or changing that file.
    WriteBytes(save + "blocker", "a file where a folder should be");
    EXPECT_FALSE(LoadSave_WriteSaveFile("blocker/inside.bin", "x", 1));
    EXPECT_EQ(ReadBytes(save + "blocker"), "a file where a folder should be");
}

TEST_F(LoadSave, WholeFilesAreReadWithATerminator) {
    // The explicit length keeps the zero byte inside the data; without it the string would end
    // after "ab".
    WriteBytes(save + "data.bin", std::string("ab\0c", 4));
    int length = -1;
    unsigned char* data = LoadSave_ReadSaveFile("DATA.bin", &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 4);
    // Five bytes are compared although the length is 4: the reader adds a zero byte after the data
    // and does not count it. The caller releases the buffer with MemoryManager::Free.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), std::string("ab\0c\0", 5));
    MemoryManager::Free(data);
    EXPECT_TRUE(LoadSave_SaveFileExists("data.bin"));
    EXPECT_EQ(LoadSave_ReadSaveFile("missing.bin", &length), nullptr);
    // The length still held 4 from the successful read, so a failed read sets it to 0 and does not
    // leave the old value.
    EXPECT_EQ(length, 0);
    std::filesystem::create_directories(save + "folder");
    EXPECT_EQ(LoadSave_ReadFile((save + "folder").c_str(), &length), nullptr) << "a folder is no file";
    EXPECT_EQ(LoadSave_ReadSaveFile("../data.bin", &length), nullptr);

    // The relative path lands in this test's bundle. The lookup turns "Lower.bin" into
    // "assets/lower.bin", which does not exist until the second file is written.
    WriteBytes("assets/Lower.bin", "no");
    EXPECT_FALSE(LoadSave_BundleFileExists("Lower.bin")) << "bundle files are found by their lower-cased name only";
    WriteBytes("assets/lower.bin", "yes");
    EXPECT_TRUE(LoadSave_BundleFileExists("LOWER.bin"));
}

TEST_F(LoadSave, InMemoryFilesReadWholeAndWriteBackAtClose) {
    WriteBytes(save + "only_saved.txt", "saved text");
    LoadSaveFile* f = LoadSave_fopen("only_saved.txt", "rb");
    ASSERT_NE(f, nullptr) << "a file only in the save area opens for reading";
    // Origin 2 is the end of the file. Unlike fseek in C, the call returns the new position, here
    // the 10 bytes of "saved text".
    EXPECT_EQ(LoadSave_fseek(f, 0, 2), 10);
    EXPECT_EQ(LoadSave_fsize(f), 10);
    // Standing at the end is enough for this to be true; C's feof would need a read that ran past
    // the end first.
    EXPECT_TRUE(LoadSave_feof(f));
    LoadSave_fseek(f, 0, 0);
    // The zero fill ends the text after the five bytes read, because the read adds no terminator
    // of its own that the test could rely on.
    char out[16] = {0};
    EXPECT_EQ(LoadSave_fread(out, 1, 5, f), 5);
    EXPECT_EQ(std::string(out), "saved");
    EXPECT_EQ(LoadSave_ftell(f), 5);
    LoadSave_fclose(f);
    EXPECT_EQ(LoadSave_fopen("nowhere.txt", "rb"), nullptr);

    WriteBytes("assets/both.txt", "bundle");
    WriteBytes(save + "both.txt", "save");
    f = LoadSave_fopen("both.txt", "r");
    ASSERT_NE(f, nullptr);
    // The contents differ in length, so the count tells which file was opened: 6 for "bundle", 4
    // for "save". Asking for 16 bytes returns only what is there.
    EXPECT_EQ(LoadSave_fread(out, 1, 16, f), 6) << "reading prefers the bundle";
    LoadSave_fclose(f);

    f = LoadSave_fopen("only_saved.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_fsize(f), 0) << "opened for writing, it starts empty";
    LoadSave_fwrite("new", 1, 3, f);
    EXPECT_EQ(ReadBytes(save + "only_saved.txt"), "saved text") << "nothing reaches the disk before the close";
    LoadSave_fclose(f);
    // Writes stay in memory until the close, so the old text was still on disk a moment ago and is
    // now replaced whole.
    EXPECT_EQ(ReadBytes(save + "only_saved.txt"), "new");

    f = LoadSave_fopen("only_saved.txt", "a");
    ASSERT_NE(f, nullptr);
    // Appending loads the old content and starts behind it, at 3 after "new", so adding "er" gives
    // "newer".
    EXPECT_EQ(LoadSave_ftell(f), 3);
    LoadSave_fwrite("er", 1, 2, f);
    LoadSave_fclose(f);
    EXPECT_EQ(ReadBytes(save + "only_saved.txt"), "newer");

    WriteBytes(save + "bom.txt", "\xEF\xBB\xBFtext");
    f = LoadSave_fopen("bom.txt", "rt");
    // The mark takes three bytes, which a text open skips by starting at position 3. The binary
    // open below starts at 0 and would return those bytes as data.
    EXPECT_EQ(LoadSave_ftell(f), 3) << "a text read starts after the byte-order mark";
    LoadSave_fclose(f);
    f = LoadSave_fopen("bom.txt", "rb");
    EXPECT_EQ(LoadSave_ftell(f), 0);
    LoadSave_fclose(f);
}

}  // namespace

/*
 * Runs path splitting, folder creation, whole-file reading, platform queries and the allowed-path
 * rules against real files and checks results, errors and what is left on disk. Tests that touch
 * the disk each start from their own emptied folder made by ScratchDir, so leftovers of an earlier
 * run cannot sway them. Texts and buffers handed back by the library belong to the caller and go
 * back through ZV_FREE, which Take does for texts. The working folder, the environment and the
 * list of allowed paths are shared by the whole process, so a test that changes one puts it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "io/io.h"

namespace {

// Takes a returned text, frees it and gives it back as a std::string.
std::string Take(char* text) {
    // EXPECT_NE records the failure but does not return, so the null test below is still needed:
    // building a std::string from null is undefined.
    EXPECT_NE(text, nullptr);
    if (!text) return "<null>";
    std::string s = text;
    ZV_FREE(text);
    return s;
}

// A fresh folder under the build tree's scratch area for one test.
std::string ScratchDir(const char* name) {
    std::string dir = std::string(ZV_TEST_TMP) + "/file_utils/" + name;
    // The single quotes keep a build path with spaces as one shell argument. Because the folder is
    // wiped first, two tests must not use the same name.
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return dir;
}

// The parent folder must exist. A failed ASSERT returns from this helper only, so the calling test
// goes on without the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(FileUtils, NextPowerOfTwo) {
    // Exact powers stay as they are and 0 stays 0. Above 0x80000000 the next power would be 2^32,
    // which does not fit 32 bits, so the result is 0.
    struct {
        uint32_t n, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (auto c : cases) EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << "n=" << c.n;
}

struct PathCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

// Both separators count, and the later one splits the path. The directory comes back without that
// separator, so "/c.txt" gives the same empty directory as "c.txt". The extension starts at the
// last dot and includes it.
const PathCase kPaths[] = {
    {"a/b/c.txt", "a/b", "c.txt", ".txt"},
    {"c.txt", "", "c.txt", ".txt"},
    {"/c.txt", "", "c.txt", ".txt"},
    {"a\\b\\c.txt", "a\\b", "c.txt", ".txt"},
    {"a/b\\c", "a/b", "c", ""},
    {"a.b/c", "a.b", "c", ".b/c"},  // the dot search covers the whole text
    {"c", "", "c", ""},
    {"dir/", "dir", "", ""},
    {"", "", "", ""},
    {"x/archive.tar.gz", "x", "archive.tar.gz", ".gz"},
    {"caf\xC3\xA9/\xE2\x82\xAC.png", "caf\xC3\xA9", "\xE2\x82\xAC.png", ".png"},
};

TEST(FileUtils, PathParts) {
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        EXPECT_EQ(Take(FileName_GetDirectory(c.path)), c.directory);
        EXPECT_EQ(Take(FileName_GetName(c.path)), c.name);
        EXPECT_EQ(Take(FileName_GetExtension(c.path)), c.extension);
        // The drive has no column in the table because the whole path is expected back for each
        // row.
        EXPECT_EQ(Take(FileName_GetDrive(c.path)), c.path);
    }
}

TEST(FileUtils, CreateAllMakesMissingParentsAndDropsTrailingSeparator) {
    std::string root = ScratchDir("create_all");
    std::string target = root + "/one/two/three/";
    // Directory_CreateAll edits the text it is given, so it needs a writable copy and not the
    // result of c_str().
    char* path = strdup(target.c_str());
    EXPECT_TRUE(Directory_CreateAll(path));
    EXPECT_EQ(std::string(path), root + "/one/two/three");  // the caller's text lost its separator
    EXPECT_TRUE(Directory_Exists(path));
    EXPECT_TRUE(Directory_CreateAll(path));  // already there
    free(path);

    // The folder "one" exists by now, so only "four" is missing. On POSIX a backslash is an
    // ordinary character in a name; were it not dropped, the folder would not be found as "four"
    // below.
    char backslash[512];
    snprintf(backslash, sizeof backslash, "%s/one/four\\", root.c_str());
    EXPECT_TRUE(Directory_CreateAll(backslash));
    EXPECT_TRUE(Directory_Exists((root + "/one/four").c_str()));
}

TEST(FileUtils, CreateAllRefusesAPathThroughAFile) {
    std::string root = ScratchDir("create_all_file");
    WriteFile(root + "/plain", "x");
    std::string target = root + "/plain/sub";
    EXPECT_FALSE(Directory_CreateAll(&target[0]));
    EXPECT_FALSE(Directory_Exists(target.c_str()));
}

TEST(FileUtils, CreateAllOfARelativePathWithAMissingFirstFolder) {
    std::string root = ScratchDir("create_all_relative");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    char path[] = "first/second";
    // Both results are kept and checked only after the return to the old folder. A fatal assertion
    // placed before that would leave later tests running inside the scratch folder.
    bool made = Directory_CreateAll(path);
    bool exists = Directory_Exists("first/second");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(made);
    EXPECT_TRUE(exists);
}

TEST(FileUtils, CreateAllTrivialPaths) {
    EXPECT_FALSE(Directory_CreateAll(nullptr));
    char empty[] = "";
    EXPECT_FALSE(Directory_CreateAll(empty));
    char shortPath[] = "ab/";  // shorter than 3 once the separator is gone: nothing to do
    EXPECT_TRUE(Directory_CreateAll(shortPath));
    EXPECT_STREQ(shortPath, "ab");
}

TEST(FileUtils, DirectoryExists) {
    std::string root = ScratchDir("exists");
    WriteFile(root + "/file", "x");
    EXPECT_TRUE(Directory_Exists(root.c_str()));
    EXPECT_FALSE(Directory_Exists((root + "/file").c_str()));
    EXPECT_FALSE(Directory_Exists((root + "/missing").c_str()));
    EXPECT_FALSE(Directory_Exists(nullptr));
}

TEST(FileUtils, ReadAllGivesTheBytesWithATerminator) {
    std::string root = ScratchDir("read_all");
    // The length is given because the text holds a zero byte, where the constructor would
    // otherwise stop. The "\r\n" shows that line endings come back unchanged.
    std::string bytes("a\0b\r\nc", 6);
    WriteFile(root + "/data.bin", bytes);
    int64_t length = -1;
    char* data = File_ReadAll((root + "/data.bin").c_str(), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(data, 6), bytes);
    EXPECT_EQ(data[6], '\0');
    ZV_FREE(data);

    // An empty file is a success: the result is a terminated buffer that must be freed, not null.
    WriteFile(root + "/empty", "");
    data = File_ReadAll((root + "/empty").c_str(), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(data[0], '\0');
    ZV_FREE(data);

    // The 99 shows that a failed read sets the length to 0 and does not leave the old value
    // standing.
    length = 99;
    EXPECT_EQ(File_ReadAll((root + "/missing").c_str(), &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(File_ReadAll(root.c_str(), &length), nullptr);  // a folder is not read
    EXPECT_EQ(File_ReadAll(nullptr, nullptr), nullptr);
}

TEST(FileUtils, PlatformQueriesAndStubs) {
    setenv("ZV_FILE_UTILS_TEST", "value 1", 1);
    EXPECT_EQ(Take(Env_GetVariable("ZV_FILE_UTILS_TEST")), "value 1");
    unsetenv("ZV_FILE_UTILS_TEST");
    // A variable that is not set gives null, so callers can tell it from one that is set but
    // empty.
    EXPECT_EQ(Env_GetVariable("ZV_FILE_UTILS_TEST"), nullptr);
    EXPECT_EQ(Platform_GetTempDirectory(), nullptr);
    EXPECT_EQ(Take(AllocEmptyString()), "");
    EXPECT_FALSE(Platform_ShellExecute("ls", "-l"));
    EXPECT_FALSE(Platform_ExecuteProgram("ls", "-l", true));
    EXPECT_FALSE(Platform_NeedsByteSwap());
}

// A folder allowed for reading only (as the store's workshop folders are):
// its files open for reading, and no kind of write reaches it; a file the
// player chose (a writable entry) inside it may still be written.
TEST(FileUtils, ReadOnlyAllowedFoldersTakeNoWrites) {
    const std::string dir = ScratchDir("read_only");
    WriteFile(dir + "/old.txt", "old");
    LoadSave_AddAllowedPath((dir + "/").c_str(), true, true);
    EXPECT_TRUE(LoadSave_IsAllowedPath((dir + "/old.txt").c_str()));
    EXPECT_TRUE(LoadSave_IsReadOnlyPath((dir + "/old.txt").c_str()));
    EXPECT_FALSE(LoadSave_IsReadOnlyPath(dir.c_str()));  // the entry ends in '/'
    EXPECT_FALSE(LoadSave_IsReadOnlyPath("/elsewhere/file"));

    int length = 0;
    unsigned char* bytes = LoadSave_ReadFile((dir + "/old.txt").c_str(), &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)), "old");
    ZV_FREE(bytes);

    EXPECT_FALSE(LoadSave_WriteSaveFile((dir + "/old.txt").c_str(), "new", 3));
    EXPECT_FALSE(LoadSave_WriteSaveFile((dir + "/made.txt").c_str(), "new", 3));
    // Cleared first, so that EROFS below must come from this call and not from an earlier one.
    errno = 0;
    EXPECT_EQ(SaveArea_Open((dir + "/made.txt").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    // O_TRUNC would empty the file at the open itself, before any write. Reading "old" back
    // further down shows that this did not happen.
    EXPECT_EQ(SaveArea_Open((dir + "/old.txt").c_str(), O_WRONLY | O_TRUNC), -1);
    std::string sub = dir + "/sub/deeper";
    EXPECT_FALSE(Directory_CreateAll(&sub[0]));
    EXPECT_FALSE(LoadSave_DeleteSaveFile((dir + "/old.txt").c_str()));
    // stat asks the system directly, so it shows that the refused calls left nothing behind,
    // whatever they returned.
    struct stat st;
    EXPECT_NE(stat((dir + "/made.txt").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/sub").c_str(), &st), 0);
    bytes = LoadSave_ReadFile((dir + "/old.txt").c_str(), &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)), "old");
    ZV_FREE(bytes);

    // A writable entry wins over the read-only folder.
    LoadSave_AddAllowedPath((dir + "/chosen.txt").c_str(), false);
    EXPECT_FALSE(LoadSave_IsReadOnlyPath((dir + "/chosen.txt").c_str()));
    EXPECT_TRUE(LoadSave_WriteSaveFile((dir + "/chosen.txt").c_str(), "mine", 4));
    EXPECT_EQ(stat((dir + "/chosen.txt").c_str(), &st), 0);
    // The list outlives the test, so it is emptied here. old.txt is still on disk but no longer
    // counts as read-only, since that mark comes from the list and not from the file.
    LoadSave_ClearAllowedPaths();
    EXPECT_FALSE(LoadSave_IsReadOnlyPath((dir + "/old.txt").c_str()));
}

}  // namespace

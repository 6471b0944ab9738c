// The file commands: unpacking archives built here with libzip into the
// save area (unsafe entry names skipped, oversized or misstated entries
// refused, a missing archive), and saving the screen as a PNG file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/window.h"
#include "io/io.h"
#include "objects/objects.h"
#include "runtime/runtime.h"

// The frame buffer as the test sets it, top row first, read through the
// device's own read-back: every GL entry answers nothing but the pixel read,
// which answers from here as GL does (its rows counted from the bottom).
static std::vector<uint8_t> g_screen;

// T() is zero for numbers and null for pointers, and it is also a valid expression for void, so
// one template serves every return type in the GL list.
template <typename T>
T NoAnswer() {
    return T();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Each entry of the list expands to a stub with that entry's own signature. The stubs ignore their
// parameters, which is why the unused-parameter warning is off around them.
#define ZV_GL(ret, name, params, args) \
    static ret NoGL_##name params { return NoAnswer<ret>(); }
#include "gfx/gl_functions.inc"
#undef ZV_GL
#pragma GCC diagnostic pop

// Flips rows: with a height of 2, GL row 0 is row 1 of g_screen. It ignores the format arguments
// and assumes 4 bytes per pixel and no padding between output rows, and it checks no bounds, so
// the rectangle must lie inside the device size and g_screen must hold that many pixels.
static void ReadScreen(GLint x, GLint y, GLsizei w, GLsizei h, GLenum, GLenum, void* data) {
    const size_t row = size_t(g_DeviceWidth) * 4;
    uint8_t* out = static_cast<uint8_t*>(data);
    for (GLsizei i = 0; i < h; ++i) {
        const size_t top = size_t(g_DeviceHeight - 1 - (y + i));
        memcpy(out + size_t(i) * w * 4, g_screen.data() + top * row + size_t(x) * 4, size_t(w) * 4);
    }
}

// A started graphics device of width x height behind that GL table, while in
// scope.
class ScreenDevice {
public:
    // The initialiser list saves the old table and globals before the body overwrites them, so the
    // destructor can put them back.
    ScreenDevice(int width, int height)
        : m_gl(zvgl), m_ready(g_GraphicsDevice.glReady), m_width(g_DeviceWidth), m_height(g_DeviceHeight) {
#define ZV_GL(ret, name, params, args) zvgl.name = NoGL_##name;
#include "gfx/gl_functions.inc"
#undef ZV_GL
        // Set after the stubs, so that the list cannot replace it with one that reads nothing.
        zvgl.ReadPixels = ReadScreen;
        g_GraphicsDevice.glReady = true;
        g_DeviceWidth = width;
        g_DeviceHeight = height;
    }
    ~ScreenDevice() {
        zvgl = m_gl;
        g_GraphicsDevice.glReady = m_ready;
        g_DeviceWidth = m_width;
        g_DeviceHeight = m_height;
    }
    // A copy would restore the saved state a second time, possibly over a newer device.
    ScreenDevice(const ScreenDevice&) = delete;
    ScreenDevice& operator=(const ScreenDevice&) = delete;

private:
    GLApi m_gl;
    bool m_ready;
    int32_t m_width, m_height;
};

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// without an exception. An empty file looks the same.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // ctest runs each test in its own process, side by side: a folder per
        // process keeps them from clearing each other's files.
        root = std::string(ZV_TEST_TMP) + "/file_commands/" + std::to_string(getpid());
        fs::remove_all(root);
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/bundle/assets");
        setenv("HOME", (root + "/home").c_str(), 1);
        Game_ProjectName = "zvunzip";
        // Asked for only once the home folder and the project name are set; the tests build their
        // expected paths from this value.
        saveArea = GetSavePrePend();
        ASSERT_EQ(chdir((root + "/bundle").c_str()), 0);
    }
    // A failed suite setup can leave this empty, and the expected paths would then be relative to
    // the working folder.
    void SetUp() override { ASSERT_FALSE(saveArea.empty()); }

    // An archive in the bundle's asset folder: entries (name, bytes), a name
    // ending in "/" being a folder entry; every file stored uncompressed.
    static void WriteArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string path = root + "/bundle/assets/" + name;
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr) << error;
        for (const auto& [entry, bytes] : entries) {
            if (!entry.empty() && entry.back() == '/') {
                ASSERT_GE(zip_dir_add(zip, entry.c_str(), ZIP_FL_ENC_RAW), 0) << entry;
                continue;
            }
            // The final 0 leaves the buffer with the caller, and libzip reads it only in
            // zip_close, so the entries must stay alive until then.
            zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
            const zip_int64_t index = zip_file_add(zip, entry.c_str(), source, ZIP_FL_ENC_RAW);
            ASSERT_GE(index, 0) << entry << ": " << zip_strerror(zip);
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        ASSERT_EQ(zip_close(zip), 0);
    }

    // Rewrites the uncompressed size that the central directory states for
    // an entry.
    static void StateSize(const std::string& name, const std::string& entry, uint32_t size) {
        const std::string path = root + "/bundle/assets/" + name;
        std::string bytes = Slurp(path);
        const std::string header = std::string("PK\x01\x02", 4);
        size_t at = bytes.find(header);
        // A central directory header keeps the uncompressed size at offset 24 and the name at 46.
        // Only the start of the name is compared, so the entry's name must not be a prefix of an
        // earlier one.
        for (; at != std::string::npos; at = bytes.find(header, at + 4)) {
            if (bytes.compare(at + 46, entry.size(), entry) == 0) break;
        }
        ASSERT_NE(at, std::string::npos) << entry;
        // Little-endian, as ZIP stores it: 268435457 (0x10000001) becomes 01 00 00 10. The local
        // header keeps the real size.
        for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>(size >> (8 * i));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    static int32_t Unzip(const char* archive, const char* folder, std::string* output) {
        testing::internal::CaptureStdout();
        const int32_t n = Command_Unzip(archive, folder);
        *output = testing::internal::GetCapturedStdout();
        return n;
    }

    // Every regular file under the test's folders whose name is one of these.
    static std::vector<std::string> FilesNamed(const std::vector<std::string>& names) {
        std::vector<std::string> found;
        // The root lies above both the home and the bundle folder, so a file that climbed out of
        // its target folder still turns up here.
        for (const auto& file : fs::recursive_directory_iterator(root)) {
            if (!file.is_regular_file()) continue;
            for (const std::string& n : names)
                if (file.path().filename() == n) found.push_back(file.path().string());
        }
        return found;
    }

    static inline std::string root;
    static inline std::string saveArea;
};

// An archive held in memory unpacks as one in a file does (its directory
// found behind its comment); bytes that are no archive, or a cut archive, are
// reported under the name "buff".
TEST_F(FileCommands, AnArchiveInABufferUnpacksLikeAFile) {
    WriteArchive("held.zip", {{"Dir/", ""}, {"Dir/File.TXT", "hello"}, {"top.bin", std::string("\0\1\2", 3)}});
    {
        int error = 0;
        zip_t* zip = zip_open((root + "/bundle/assets/held.zip").c_str(), 0, &error);
        ASSERT_NE(zip, nullptr);
        // The comment follows the end-of-directory record, so that record is no longer at a fixed
        // distance from the end of the data.
        const std::string comment = "an archive comment the directory search passes";
        ASSERT_EQ(zip_set_archive_comment(zip, comment.data(), static_cast<zip_uint16_t>(comment.size())), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    const std::string bytes = Slurp(root + "/bundle/assets/held.zip");
    // With the file gone, only the bytes in memory can supply the entries.
    fs::remove(root + "/bundle/assets/held.zip");
    testing::internal::CaptureStdout();
    // The folder entry counts too: Dir/, Dir/File.TXT and top.bin make 3. The names come out in
    // lower case, as the path read below shows.
    EXPECT_EQ(Command_UnzipBuffer(bytes.data(), bytes.size(), "frombuff"), 3);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "");
    EXPECT_EQ(Slurp(saveArea + "frombuff/dir/file.txt"), "hello");
    EXPECT_EQ(Slurp(saveArea + "frombuff/top.bin"), std::string("\0\1\2", 3));

    const std::string garbage(100, 'x');
    // Three ways to fail: bytes with no ZIP structure, the front half of a real archive, which
    // lacks the directory stored at the end, and a null pointer of size 0.
    for (const auto& [data, size] : {std::pair<const void*, uint64_t>{garbage.data(), garbage.size()},
                                     {bytes.data(), bytes.size() / 2},
                                     {nullptr, 0}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Command_UnzipBuffer(data, size, "bad"), 0);
        output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(output, "Unable to open buff for decompression\n");
    }
    EXPECT_FALSE(fs::exists(saveArea + "bad"));
}

TEST_F(FileCommands, EntriesUnpackUnderTheFolderAndUnsafeNamesAreSkipped) {
    WriteArchive("mixed.zip", {{"dir/", ""},
                               {"dir/a.txt", "alpha"},
                               {"b.txt", "bee"},
                               {"ok..name.txt", "dots"},
                               {"../x.txt", "up"},
                               {"/abs.txt", "root"},
                               {"sub\\..\\..\\y.txt", "back"},
                               {"..\\w.txt", "back"},
                               {"c:/z.txt", "drive"},
                               {"dir/../../v.txt", "up"}});
    std::string output;
    // The result counts the archive's entries, not the files written: four are accepted and six
    // skipped, yet it is 10. Two dots inside a name, as in ok..name.txt, are allowed; as a path
    // part they are not, with either slash.
    EXPECT_EQ(Unzip("mixed.zip", "out", &output), 10);
    EXPECT_EQ(Slurp(saveArea + "out/dir/a.txt"), "alpha");
    EXPECT_EQ(Slurp(saveArea + "out/b.txt"), "bee");
    EXPECT_EQ(Slurp(saveArea + "out/ok..name.txt"), "dots");
    EXPECT_TRUE(fs::is_directory(saveArea + "out/dir"));
    for (const char* name : {"../x.txt", "/abs.txt", "sub\\..\\..\\y.txt", "..\\w.txt", "c:/z.txt", "dir/../../v.txt"})
        EXPECT_NE(output.find(std::string("UNZIP: entry ") + name + " leads outside the target folder; skipped"),
                  std::string::npos)
            << name << "\n" << output;
    EXPECT_EQ(FilesNamed({"x.txt", "abs.txt", "y.txt", "w.txt", "z.txt", "v.txt"}), std::vector<std::string>{});
    // This path is outside the test's root, where FilesNamed does not look.
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(FileCommands, OversizedAndMisstatedEntriesAreRefusedAndTheRestStillUnpack) {
    WriteArchive("sizes.zip", {{"big.bin", "0123456789"}, {"liar.bin", "more than it says"}, {"good.txt", "fine"}});
    // One byte over the limit as stated, though the entry really holds 10 bytes, so the refusal
    // rests on the stated size. The other entry states 4 bytes but holds 17.
    StateSize("sizes.zip", "big.bin", static_cast<uint32_t>(kUnzipMaxEntrySize + 1));
    StateSize("sizes.zip", "liar.bin", 4);
    std::string output;
    EXPECT_EQ(Unzip("sizes.zip", "sized", &output), 3);
    EXPECT_NE(output.find("UNZIP: entry big.bin is 268435457 bytes, over the limit of 268435456; skipped"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("UNZIP: entry liar.bin"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(saveArea + "sized/big.bin"));
    EXPECT_FALSE(fs::exists(saveArea + "sized/liar.bin"));
    EXPECT_EQ(Slurp(saveArea + "sized/good.txt"), "fine");
}

TEST_F(FileCommands, AnArchiveThatCannotBeOpenedGivesZero) {
    WriteArchive("fine.zip", {{"f.txt", "f"}});
    std::ofstream(root + "/bundle/assets/notzip.zip") << "not an archive";
    // The last name would reach the valid fine.zip if it were resolved from the asset folder, yet
    // it must fail like a missing file.
    for (const char* name : {"missing.zip", "notzip.zip", "../assets/fine.zip"}) {
        std::string output;
        EXPECT_EQ(Unzip(name, "never", &output), 0) << name;
        EXPECT_NE(output.find(std::string("Unable to open ") + name + " for decompression"), std::string::npos)
            << output;
    }
    EXPECT_FALSE(fs::exists(saveArea + "never"));
}

TEST_F(FileCommands, TheScreenIsSavedAsAPngOnlyWhenItsPixelsCanBeRead) {
    testing::internal::CaptureStdout();
    Command_SaveScreenshot("");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Trying to save screen to empty image file name."),
              std::string::npos);

    // This case has to come before ScreenDevice is set up, as it relies on no device being ready.
    Command_SaveScreenshot("none.png");
    EXPECT_FALSE(fs::exists(saveArea + "none.png")) << "no graphics device, no pixels, no file";

    // Two pixels: opaque red, half-transparent blue.
    g_screen = {255, 0, 0, 255, 0, 0, 255, 128};
    {
        ScreenDevice device(2, 1);
        Command_SaveScreenshot("shot.png");
    }
    g_screen.clear();
    const std::string png = Slurp(saveArea + "shot.png");
    // Signature 8, IHDR 12 + 13, and 12 bytes of framing each for IDAT and IEND make 57; anything
    // above that means IDAT has data. It also keeps the substr calls below in range.
    ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x02\0\0\0\x01", 8));
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods, all 0.
    EXPECT_EQ(png.substr(24, 5), std::string("\x08\x06\0\0\0", 5));
    // Every chunk's checksum holds, and the rows come back from IDAT.
    std::string rows;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so each step
    // moves 12 + length bytes.
    for (size_t at = 8; at + 12 <= png.size();) {
        // The casts to uint8_t stop bytes of 0x80 and above from being sign-extended where char is
        // signed.
        const uint32_t length = (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) |
                                uint8_t(png[at + 3]);
        const std::string tag = png.substr(at + 4, 4);
        // The checksum covers the type and the data but not the length field, so it starts 4 bytes
        // in and runs for length + 4.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        const uint32_t stated = (uint8_t(png[at + 8 + length]) << 24) | (uint8_t(png[at + 9 + length]) << 16) |
                                (uint8_t(png[at + 10 + length]) << 8) | uint8_t(png[at + 11 + length]);
        EXPECT_EQ(crc, stated) << tag;
        if (tag == "IDAT") {
            std::vector<Bytef> out(64);
            // Goes in as the buffer's capacity and comes back as the number of bytes unpacked.
            uLongf outLength = out.size();
            ASSERT_EQ(uncompress(out.data(), &outLength, reinterpret_cast<const Bytef*>(png.data() + at + 8), length),
                      Z_OK);
            rows.assign(reinterpret_cast<char*>(out.data()), outLength);
        }
        at += 12 + length;
    }
    // One row: filter byte 0, then two RGBA pixels of 4 bytes, 9 in all. The last byte, 0x80, is
    // the blue pixel's alpha of 128, so transparency survives. The explicit length is needed
    // because the literal contains zero bytes.
    EXPECT_EQ(rows, std::string("\0\xff\0\0\xff\0\0\xff\x80", 9));
    // IEND carries no data, so its type sits 8 bytes from the end, just before its checksum.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

}  // namespace

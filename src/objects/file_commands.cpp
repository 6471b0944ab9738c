// The two file commands of the game-command module: unpacking a ZIP archive
// into a folder of the save area, and saving the screen as a PNG file.
//
// Both write only through the save-area writer, so a name from the game can
// never lead out of the save area. An archive's entry names come from
// outside the game as well: one that is absolute or climbs with ".." is
// skipped, and entry sizes, their sum and their number are capped so that a
// small archive cannot fill the memory or the disk.
#include <zip.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "gfx/window.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/runtime_error.h"

namespace {

constexpr size_t kMaxOutputPath = 1023;

// The archive itself: a file of the save area when there is one of that
// name, else one of the bundle. Null for a refused name.
char* ArchivePath(const char* name) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    return LoadSave_BundlePath(name);
}

// Whether an entry name stays inside the folder it is unpacked into: not
// absolute (a leading separator or a drive letter), no ".." part, with "\"
// counting as a separator.
bool StaysInside(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return false;
    const char* part = name;
    for (const char* at = name;; ++at) {
        if (*at == '/' || *at == '\\' || *at == '\0') {
            if (at - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*at == '\0') break;
            part = at + 1;
        }
    }
    return true;
}

// Reads exactly `size` bytes of the entry. False when the entry holds fewer
// (a damaged archive) or more (its header understates it) bytes.
bool ReadEntry(zip_file_t* file, uint8_t* buffer, zip_uint64_t size, const char* name) {
    zip_uint64_t got = 0;
    while (got < size) {
        const zip_uint64_t asked = size - got;
        const zip_int64_t n = zip_fread(file, buffer + got, asked);
        if (n <= 0) break;
        got += static_cast<zip_uint64_t>(n);
    }
    if (got < size) {
        MainConsole->Output("UNZIP: entry %s is shorter than its stated size of %" PRIu64 " bytes; skipped\n", name,
                            static_cast<uint64_t>(size));
        return false;
    }
    uint8_t extra;
    if (zip_fread(file, &extra, 1) > 0) {
        MainConsole->Output("UNZIP: entry %s holds more than its stated size of %" PRIu64 " bytes; skipped\n", name,
                            static_cast<uint64_t>(size));
        return false;
    }
    return true;
}

// A PNG image of 8-bit RGBA rows (top row first) in a memory-manager block.
void AppendChunk(uint8_t* out, size_t* at, const char* tag, const uint8_t* data, uint32_t length) {
    const uint8_t lengthBytes[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                    static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    memcpy(out + *at, lengthBytes, 4);
    memcpy(out + *at + 4, tag, 4);
    if (length && data != out + *at + 8) memcpy(out + *at + 8, data, length);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(tag), 4);
    if (length) crc = crc32(crc, data, length);
    const uint8_t crcBytes[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                 static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    memcpy(out + *at + 8 + length, crcBytes, 4);
    *at += 12 + length;
}

uint8_t* EncodePng(const uint8_t* rgba, int width, int height, size_t* outLength) {
    const uint64_t row = static_cast<uint64_t>(width) * 4 + 1;
    const uint64_t raw = row * static_cast<uint64_t>(height);
    if (raw > 0x7fffffffu) return nullptr;
    uint8_t* rows = static_cast<uint8_t*>(ZV_ALLOC(raw, false));
    if (!rows) return nullptr;
    for (int y = 0; y < height; ++y) {
        rows[y * row] = 0;  // no filter
        memcpy(rows + y * row + 1, rgba + static_cast<uint64_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    }
    uLongf packed = compressBound(static_cast<uLong>(raw));
    uint8_t* out = static_cast<uint8_t*>(ZV_ALLOC(8 + 25 + 12 + packed + 12, false));
    if (!out) {
        ZV_FREE(rows);
        return nullptr;
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    memcpy(out, kSignature, 8);
    size_t at = 8;
    const uint8_t header[13] = {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
                                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                                static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
                                static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                                8, 6, 0, 0, 0};
    AppendChunk(out, &at, "IHDR", header, 13);
    // The compressed rows go straight to their place after the chunk head.
    if (compress2(out + at + 8, &packed, rows, static_cast<uLong>(raw), Z_DEFAULT_COMPRESSION) != Z_OK) {
        ZV_FREE(rows);
        ZV_FREE(out);
        return nullptr;
    }
    ZV_FREE(rows);
    AppendChunk(out, &at, "IDAT", out + at + 8, static_cast<uint32_t>(packed));
    AppendChunk(out, &at, "IEND", nullptr, 0);
    *outLength = at;
    return out;
}

}  // namespace

// Extracts every entry of an open archive into the folder and discards the
// archive; archive is its name in messages.
static int32_t UnzipOpened(zip_t* zip, const char* archive, const char* folder);

int32_t Command_Unzip(const char* archive, const char* folder) {
    char* path = archive ? ArchivePath(archive) : nullptr;
    int error = 0;
    zip_t* zip = path ? zip_open(path, ZIP_RDONLY, &error) : nullptr;
    ZV_FREE(path);
    if (!zip) {
        MainConsole->Output("Unable to open %s for decompression\n", archive ? archive : "");
        return 0;
    }
    return UnzipOpened(zip, archive, folder);
}

// The archive's bytes are read where they lie: libzip searches its end for
// the central directory and checks the candidates as it does for files.
int32_t Command_UnzipBuffer(const void* data, uint64_t size, const char* folder) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = data && size > 0 ? zip_source_buffer_create(data, size, 0, &error) : nullptr;
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source) zip_source_free(source);
        MainConsole->Output("Unable to open %s for decompression\n", "buff");
        return 0;
    }
    return UnzipOpened(zip, "buff", folder);
}

static int32_t UnzipOpened(zip_t* zip, const char* archive, const char* folder) {
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    // A small archive can state many large or empty entries: their sum and
    // their number are checked before anything is written. Every entry
    // written holds exactly its stated size (ReadEntry), so the sum of the
    // stated sizes bounds what lands on the disk.
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < n && n <= static_cast<zip_int64_t>(kUnzipMaxEntries); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
            stat.size <= kUnzipMaxEntrySize)
            total += stat.size;
    }
    if (n > static_cast<zip_int64_t>(kUnzipMaxEntries) || total > kUnzipMaxTotalSize) {
        MainConsole->Output("UNZIP: %s holds %" PRId64 " entries of %" PRIu64
                            " bytes, over the limit of %" PRIu64 " entries or %" PRIu64 " bytes; nothing unpacked\n",
                            archive, static_cast<int64_t>(n), total, static_cast<uint64_t>(kUnzipMaxEntries),
                            static_cast<uint64_t>(kUnzipMaxTotalSize));
        zip_discard(zip);
        return 0;
    }
    for (zip_int64_t i = 0; i < n; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(zip, index, ZIP_FL_UNCHANGED);
        if (!name) continue;
        if (!StaysInside(name)) {
            MainConsole->Output("UNZIP: entry %s leads outside the target folder; skipped\n", name);
            continue;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            MainConsole->Output("UNZIP: entry %s has no size; skipped\n", name);
            continue;
        }
        // A folder entry writes nothing; an empty file entry is an empty file.
        const size_t nameLength = strlen(name);
        if (stat.size == 0 && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\')) continue;
        if (stat.size > kUnzipMaxEntrySize) {
            MainConsole->Output("UNZIP: entry %s is %" PRIu64 " bytes, over the limit of %" PRIu64 "; skipped\n", name,
                                static_cast<uint64_t>(stat.size), static_cast<uint64_t>(kUnzipMaxEntrySize));
            continue;
        }
        char out[kMaxOutputPath + 1];
        const int length = folder && *folder ? snprintf(out, sizeof out, "%s/%s", folder, name)
                                             : snprintf(out, sizeof out, "%s", name);
        if (length < 0 || static_cast<size_t>(length) > kMaxOutputPath) {
            MainConsole->Output("UNZIP: the path of entry %s is too long; skipped\n", name);
            continue;
        }
        for (char* c = out; *c; ++c)
            if (*c == '\\') *c = '/';
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        if (!file) {
            MainConsole->Output("UNZIP: unable to open entry %s; skipped\n", name);
            continue;
        }
        static uint8_t empty;
        uint8_t* buffer = stat.size == 0 ? nullptr : static_cast<uint8_t*>(ZV_ALLOC(stat.size, false));
        const bool read = (buffer || stat.size == 0) && ReadEntry(file, buffer ? buffer : &empty, stat.size, name);
        zip_fclose(file);
        if (read && !LoadSave_WriteSaveFile(out, buffer ? buffer : &empty, static_cast<int64_t>(stat.size)))
            MainConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        ZV_FREE(buffer);
    }
    // Opened for reading only: nothing is written back.
    zip_discard(zip);
    return static_cast<int32_t>(n);
}

void Command_SaveScreenshot(const char* name) {
    if (!name || !*name) {
        Error_ReportRuntime("Trying to save screen to empty image file name.", false);
        return;
    }
    // The window as it is now: a room start or window_set_size may have
    // resized it since the game began.
    int width = Window_GetWidth();
    int height = Window_GetHeight();
    uint8_t* pixels = Graphics_ReadScreenPixels(0, 0, &width, &height);
    if (!pixels) return;
    size_t length = 0;
    uint8_t* png = width > 0 && height > 0 ? EncodePng(pixels, width, height, &length) : nullptr;
    ZV_FREE(pixels);
    if (!png) return;
    if (!LoadSave_WriteSaveFile(name, png, static_cast<int64_t>(length)))
        MainConsole->Output("unable to write the screen to %s; nothing saved\n", name);
    ZV_FREE(png);
}

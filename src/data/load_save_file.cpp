// The in-memory file handle of the file builtins and the grid and buffer
// readers: a game file read whole into a buffer at open and, when opened for
// writing, written back whole through the save area at close.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/file_utils.h"
#include "foundation/load_save.h"
#include "foundation/memory_manager.h"

namespace {

// The letter may stand anywhere in the mode, so "r+t" and "rt+" open alike.
bool ModeHas(const char* mode, char letter) { return mode && strchr(mode, letter) != nullptr; }

// Letters, parentheses and the underscore are let through so that exponents, hexadecimal digits
// and words such as "inf" or "nan(...)" reach the parser, which decides where the number really
// stops.
bool NumberByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '(' || c == ')' || c == '_';
}

}  // namespace

// Looks in the bundle first and in the save area second. A missing file gives null for plain "r",
// but an empty handle for "a" or "r+". Plain "w" reads nothing, so the old content is gone once
// the handle is closed.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    bool text = ModeHas(mode, 't');
    LoadSaveFile* file = nullptr;
    if (ModeHas(mode, 'r') || ModeHas(mode, 'a')) {
        int length = 0;
        unsigned char* bytes = LoadSave_ReadBundleFile(path, &length);
        if (!bytes) bytes = LoadSave_ReadSaveFile(path, &length);
        if (bytes) {
            IBuffer* buffer = new Buffer_Standard(length, BUFFER_GROW, 1);
            if (length > 0) memcpy(buffer->data, bytes, static_cast<size_t>(length));
            buffer->usedSize = buffer->size;
            ZV_FREE(bytes);
            // LoadSave_fclose reads writeBack and writeBackPath, which a read-only open does not
            // set, so the handle has to start out zeroed.
            file = static_cast<LoadSaveFile*>(ZV_ALLOC(sizeof(LoadSaveFile), true));
            file->buffer = buffer;
            // In text mode reading starts after a UTF-8 byte order mark. The three bytes stay in
            // the buffer, so positions and the size still count them.
            if (text && length > 2 && memcmp(buffer->data, "\xEF\xBB\xBF", 3) == 0) buffer->cursor = 3;
        }
    }
    if (ModeHas(mode, 'a') || ModeHas(mode, '+') || ModeHas(mode, 'w')) {
        if (!file) {
            file = static_cast<LoadSaveFile*>(ZV_ALLOC(sizeof(LoadSaveFile), true));
            file->buffer = new Buffer_Standard();
        } else if (ModeHas(mode, 'a')) {
            file->buffer->Seek(BUFFER_SEEK_END, 0);
        }
        file->writeBackPath = ZVStrDup(path);
        file->writeBack = true;
    }
    if (file) file->text = text;
    return file;
}

// Writes reach storage only here: a handle that is never closed loses them. Saving comes first
// because it needs both the path and the buffer released below.
void LoadSave_fclose(LoadSaveFile* file) {
    if (!file) return;
    if (file->writeBack && file->writeBackPath) file->buffer->Save(file->writeBackPath, 0, -1);
    ZV_FREE(file->writeBackPath);
    // The buffer came from new and the handle from the memory manager, so each goes back its own
    // way.
    delete file->buffer;
    ZV_FREE(file);
}

int32_t LoadSave_ftell(LoadSaveFile* file) { return file ? file->buffer->cursor : 0; }

// Returns the resulting position, not the 0 of C's fseek. An unknown whence leaves the cursor
// where it is.
int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int whence) {
    if (!file) return 0;
    if (whence >= 0 && whence <= 2) file->buffer->Seek(whence, offset);
    return file->buffer->cursor;
}

int32_t LoadSave_fsize(LoadSaveFile* file) { return file ? file->buffer->size : 0; }

// True as soon as the cursor reaches the size, without a failed read first as in C. A null file
// counts as ended, so a reading loop stops.
bool LoadSave_feof(LoadSaveFile* file) { return !file || file->buffer->cursor >= file->buffer->size; }

// ReadBlock takes the count before the size, the reverse of this parameter order; WriteBlock below
// does too.
int32_t LoadSave_fread(void* destination, int32_t size, int32_t count, LoadSaveFile* file) {
    return file ? file->buffer->ReadBlock(destination, count, size) : 0;
}

int32_t LoadSave_fwrite(const void* source, int32_t size, int32_t count, LoadSaveFile* file) {
    return file ? file->buffer->WriteBlock(source, count, size) : 0;
}

bool LoadSave_feoln(LoadSaveFile* file) {
    // Covers the null file and keeps the index below the buffer's size; the end of the file counts
    // as the end of a line.
    if (LoadSave_feof(file)) return true;
    const unsigned char c = file->buffer->data[file->buffer->cursor];
    return c == '\r' || c == '\n';
}

int LoadSave_fgetc(LoadSaveFile* file) {
    if (!file) return -1;
    IBuffer* b = file->buffer;
    if (b->cursor < 0 || b->cursor >= b->size) {
        // A read past the end still moves the cursor, so LoadSave_ftell can exceed the size. The
        // test keeps the increment from overflowing.
        if (b->cursor < INT32_MAX) ++b->cursor;
        return -1;
    }
    // The byte is taken as signed: 0xE9 comes back as -23.
    return static_cast<signed char>(b->data[b->cursor++]);
}


// Returns the bytes the number itself took, without the blanks before it. For "  12.5abc" two
// blanks are skipped, "12.5abc" is copied, the parser uses 4 bytes, and the cursor ends at 6 with
// 4 returned.
int32_t LoadSave_freadReal(LoadSaveFile* file, double* value) {
    if (value) *value = 0.0;
    if (!file) return 0;
    IBuffer* b = file->buffer;
    if (b->cursor < 0) return 0;
    while (b->cursor < b->size && isspace(b->data[b->cursor])) ++b->cursor;
    // The number is read from a bounded copy: the file's bytes need not end in a NUL.
    int32_t end = b->cursor;
    while (end < b->size && end - b->cursor < 4096 && NumberByte(b->data[end])) ++end;
    std::string text(reinterpret_cast<const char*>(b->data + b->cursor), static_cast<size_t>(end - b->cursor));
    char* stop = nullptr;
    double parsed = LoadSave_StrtodC(text.c_str(), &stop);
    int32_t used = static_cast<int32_t>(stop - text.c_str());
    // Without a number the cursor stays after the skipped blanks, and *value keeps the 0.0 set at
    // the start.
    if (used <= 0) return 0;
    if (value) *value = parsed;
    b->cursor += used;
    return used;
}

// Turns a bare line feed into CR LF and leaves an existing pair alone: "a\nb\r\n" goes out as
// "a\r\nb\r\n", 6 bytes for 5. The result counts the bytes after this change.
int32_t LoadSave_fputsText(LoadSaveFile* file, const char* text) {
    if (!file || !text || !*text) return 0;
    std::string out;
    out.reserve(strlen(text) + 16);
    for (const char* p = text; *p; ++p) {
        // The test for the first character comes first because p[-1] would lie before the text.
        if (*p == '\n' && (p == text || p[-1] != '\r')) out.push_back('\r');
        out.push_back(*p);
    }
    if (out.size() > static_cast<size_t>(INT32_MAX)) return 0;
    return file->buffer->WriteBlock(out.data(), static_cast<int32_t>(out.size()), 1);
}

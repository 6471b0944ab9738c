// The file handle builtins: binary files and text files through small
// integer handles (slots 1..31, each holding the whole file in memory from
// open to close), and the single legacy text file on a buffered stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/file_builtins.h"
#include "io/io.h"
#include "foundation/load_save.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// Gives scripts three separate sets of file functions: binary handles, text handles and one legacy
// text file without a handle. An open call takes the lowest free slot, maps the script's name to a
// save-area or bundle path and returns the slot number, or -1 on failure. Later calls check the
// handle and its direction before they touch the file, and raise a script error or do nothing when
// the check fails. Slots own their name and file until closed. Binary and text handles are
// numbered independently, so handle 1 can be open in both tables at once.
constexpr int kSlots = 32;  // handles 1..31; slot 0 is never handed out

// The name is the mapped path and belongs to the slot. It may outlive a failed open, so a set name
// does not mean that the slot is in use.
struct BinSlot {
    char* name;
    int32_t mode;  // 0 read, 1 write, 2 read-write
    LoadSaveFile* file;
};
BinSlot g_bin[kSlots];
// This flag alone decides whether a binary handle is valid, because the file pointer can be null
// in an open slot after a rewrite that could not reopen it.
bool g_binOpen[kSlots];

struct TextSlot {
    char* name;
    LoadSaveFile* file;
};
TextSlot g_text[kSlots];
// The state also fixes the direction: a handle opened for reading refuses the write builtins and
// the other way round.
int32_t g_textState[kSlots];  // 0 free, 1 reading, 2 writing

// Holds the script's own name rather than the mapped path, and a stdio stream instead of a file
// kept in memory.
struct LegacyFile {
    char* name;
    FILE* stream;
    int state;  // 0 closed, 1 reading, 2 writing
};
LegacyFile g_legacy;

const char kTooMany[] = "Cannot open another file (maximum exceeded).";

// The range is tested before the array is indexed, since handles come straight from script
// arguments.
bool BinOpen(int32_t h) { return h >= 1 && h < kSlots && g_binOpen[h]; }
// Checks the range only; callers must still look at the slot's state.
bool TextIn(int32_t h) { return h >= 1 && h < kSlots; }

int FreeBinSlot() {
    for (int i = 1; i < kSlots; ++i)
        if (!g_binOpen[i]) return i;
    return -1;
}

int FreeTextSlot() {
    for (int i = 1; i < kSlots; ++i)
        if (g_textState[i] == 0) return i;
    return -1;
}

// The save-area path when the name is a file there, else the bundle path
// when it is one there, else the save-area path. Null for a refused name.
char* ChooseExisting(const char* name, bool* found) {
    // The result is an allocated path that the caller must free or store, even when the flag says
    // not found. That fallback path lets a caller create a new file in the save area.
    if (found) *found = true;
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
    if (found) *found = false;
    return LoadSave_SavePath(name);
}

void CreateFoldersOf(const char* path) {
    const char* cut = strrchr(path, '/');
    // Nothing is created when the path has no slash or only a leading one. For "/save/a/b.txt" the
    // folder is "/save/a".
    if (!cut || cut == path) return;
    std::string folder(path, static_cast<size_t>(cut - path));
    SaveArea_CreateFolders(folder.c_str());
}

// The slot must be open. The name is set to null after it is freed because the open builtins free
// whatever name they find in the slot.
void CloseBin(int h) {
    LoadSave_fclose(g_bin[h].file);  // writes back when opened for writing
    g_bin[h].file = nullptr;
    ZV_FREE(g_bin[h].name);
    g_bin[h].name = nullptr;
    g_binOpen[h] = false;
}

void CloseText(int h) {
    ZV_FREE(g_text[h].name);
    g_text[h].name = nullptr;
    LoadSave_fclose(g_text[h].file);
    g_text[h].file = nullptr;
    g_textState[h] = 0;
}

void CloseLegacy() {
    // Calling this with nothing open is harmless, which lets each legacy open start by closing the
    // previous file.
    if (g_legacy.state == 0) return;
    if (g_legacy.stream) fclose(g_legacy.stream);
    g_legacy.stream = nullptr;
    ZV_FREE(g_legacy.name);
    g_legacy.name = nullptr;
    g_legacy.state = 0;
}

// ------------------------------------------------------------------ binary files

void F_FileBinOpen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The failure value is stored first, so every early return below leaves -1 in the result.
    File_SetReal(result, -1.0);
    const int slot = FreeBinSlot();
    if (slot < 0) {
        File_Raise(kTooMany);
        return;
    }
    const char* name = ZVArgString(argc, args, 0);
    const int32_t mode = ZVArgInt32(argc, args, 1);
    char* path = name ? ChooseExisting(name, nullptr) : nullptr;
    // A failed open may have left its path in this free slot, so it is released before the new one
    // is stored.
    ZV_FREE(g_bin[slot].name);
    g_bin[slot].name = path;
    LoadSaveFile* file = nullptr;
    if (path) {
        // Folders are made only for the writing modes; opening for reading must not leave new
        // folders behind.
        if (mode != 0) CreateFoldersOf(path);
        file = LoadSave_fopen(path, mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    }
    // The slot stays free here because its open flag was not set. The stored path is released by
    // the next binary open that takes the slot, or by FileHandles_CloseAll.
    if (!file) {
        MainConsole->Output("Error opening binary file %s\n", name ? name : "");
        return;
    }
    g_bin[slot].file = file;
    // Any mode other than 0 and 1 counts as read-write, so 7 is stored as 2, in line with the "rw"
    // chosen above.
    g_bin[slot].mode = mode == 0 || mode == 1 ? mode : 2;
    g_binOpen[slot] = true;
    File_SetReal(result, slot);
}

void F_FileBinRewrite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t h = ZVArgInt32(argc, args, 0);
    if (!BinOpen(h)) {
        File_Raise("Trying to rewrite unopened file.");
        return;
    }
    // The old file is closed before the same path is opened again, so its write-back cannot land
    // on top of the new content.
    LoadSave_fclose(g_bin[h].file);
    g_bin[h].file = g_bin[h].name ? LoadSave_fopen(g_bin[h].name, "wb+") : nullptr;
    // "wb+" never reads: the file starts empty.
    if (g_bin[h].file) {
        // Both the used size and the cursor go back to 0, so the next byte written becomes the
        // first byte of the file.
        g_bin[h].file->buffer->usedSize = 0;
        LoadSave_fseek(g_bin[h].file, 0, 0);
    }
    // From here on the handle is for writing only, and file_bin_read_byte raises an error whatever
    // mode it was opened with.
    g_bin[h].mode = 1;
}

void F_FileBinClose(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t h = ZVArgInt32(argc, args, 0);
    if (!BinOpen(h)) {
        File_Raise("Trying to close unopened file.");
        return;
    }
    CloseBin(h);
}

// Shared check of the binary builtins. Null can also come from an open slot that has no file, and
// then no error is raised, so callers must test the result.
LoadSaveFile* OpenedBin(int argc, RValue* args, int32_t* handle) {
    const int32_t h = ZVArgInt32(argc, args, 0);
    if (handle) *handle = h;
    if (!BinOpen(h)) {
        File_Raise("File is not opened.");
        return nullptr;
    }
    return g_bin[h].file;
}

void F_FileBinSeek(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* f = OpenedBin(argc, args, nullptr);
    // The position counts from the start of the file, as the last argument is 0.
    if (f) LoadSave_fseek(f, ZVArgInt32(argc, args, 1), 0);
}

void F_FileBinSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    LoadSaveFile* f = OpenedBin(argc, args, nullptr);
    if (!f) return;
    // The size is the position reached by seeking to the end, so the cursor is saved and put back.
    // In a 10-byte file at position 4 this reads 4, gets 10, and returns to 4.
    const int32_t at = LoadSave_ftell(f);
    const int32_t size = LoadSave_fseek(f, 0, 2);
    LoadSave_fseek(f, at, 0);
    File_SetReal(result, size);
}

void F_FileBinPosition(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    LoadSaveFile* f = OpenedBin(argc, args, nullptr);
    if (f) File_SetReal(result, LoadSave_ftell(f));
}

void F_FileBinReadByte(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    int32_t h = 0;
    const int32_t n = ZVArgInt32(argc, args, 0);
    if (!BinOpen(n)) {
        File_Raise("File is not opened.");
        return;
    }
    h = n;
    LoadSaveFile* f = g_bin[h].file;
    unsigned char byte = 0;
    // A write-only handle, a missing file and the end of the data all end in the same error, with
    // 0 already stored as the result.
    if (f && g_bin[h].mode != 1 && LoadSave_fread(&byte, 1, 1, f) == 1) {
        File_SetReal(result, byte);
        return;
    }
    File_Raise("Error reading byte.");
}

void F_FileBinWriteByte(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t h = 0;
    LoadSaveFile* f = OpenedBin(argc, args, &h);
    // Writing to a handle opened for reading is ignored without an error.
    if (!f || g_bin[h].mode == 0) return;
    // Only the low 8 bits are written, so 300 becomes 44 and -1 becomes 255.
    const unsigned char byte = static_cast<unsigned char>(ZVArgInt32(argc, args, 1) & 0xFF);
    LoadSave_fwrite(&byte, 1, 1, f);
}

// ------------------------------------------------------------------ text files

void F_FileTextOpenFromString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, -1.0);
    const int slot = FreeTextSlot();
    if (slot < 0) {
        File_Raise(kTooMany);
        return;
    }
    ZV_FREE(g_text[slot].name);
    g_text[slot].name = nullptr;
    // The argument must really be a string; a number is refused with -1 rather than turned into
    // text.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        MainConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = args[0].str && args[0].str->text ? args[0].str->text : "";
    const size_t length = strlen(text);
    // Buffer sizes are 32-bit signed, so a longer text could not be described by the cast below.
    if (length > static_cast<size_t>(INT32_MAX)) return;
    LoadSaveFile* file = static_cast<LoadSaveFile*>(ZV_ALLOC(sizeof(LoadSaveFile), true));
    if (!file) return;
    file->buffer = new Buffer_Standard(static_cast<int32_t>(length), BUFFER_GROW, 1);
    // The bytes are copied without their terminator, so the file does not depend on the script's
    // string afterwards.
    if (length) memcpy(file->buffer->data, text, length);
    file->buffer->usedSize = file->buffer->size;
    file->text = true;
    g_text[slot].file = file;
    // There is no path behind this file, but the slot gets an allocated name so that CloseText can
    // free it like any other.
    g_text[slot].name = ZVStrDup("FileFromString");
    g_textState[slot] = 1;
    File_SetReal(result, slot);
}

void F_FileTextOpenRead(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, -1.0);
    const int slot = FreeTextSlot();
    if (slot < 0) {
        File_Raise(kTooMany);
        return;
    }
    const char* name = ZVArgString(argc, args, 0);
    bool found = false;
    char* path = name ? ChooseExisting(name, &found) : nullptr;
    // This covers a missing argument as well as a file found in neither area. In the second case a
    // path was still allocated and has to be freed.
    if (!found) {
        ZV_FREE(path);
        MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    LoadSaveFile* file = LoadSave_fopen(path, "rt");
    if (!file) {
        MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        ZV_FREE(path);
        return;
    }
    // The slot takes ownership of the path only once the file is open, so a failed open leaves the
    // slot unchanged.
    ZV_FREE(g_text[slot].name);
    g_text[slot].name = path;
    g_text[slot].file = file;
    g_textState[slot] = 1;
    File_SetReal(result, slot);
}

void OpenTextForWriting(RValue* result, int argc, RValue* args, bool append) {
    File_SetReal(result, -1.0);
    const int slot = FreeTextSlot();
    if (slot < 0) {
        File_Raise(kTooMany);
        return;
    }
    const char* name = ZVArgString(argc, args, 0);
    // Text is written only to the save area, so unlike file_bin_open this does not look for an
    // existing bundle path.
    char* path = name ? LoadSave_SavePath(name) : nullptr;
    if (!path) {
        MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    // Applies only when the name exists in the bundle and not in the save area. The bundled bytes
    // are copied first so that the "a+" open below finds them and adds to their end.
    if (append && !LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        // Appending to a bundle file continues it in the save area.
        int length = 0;
        unsigned char* bytes = LoadSave_ReadBundleFile(name, &length);
        if (bytes) LoadSave_WriteSaveFile(path, bytes, length);
        ZV_FREE(bytes);
    }
    CreateFoldersOf(path);
    // Without append the file starts empty. A failure at this point prints nothing, and the script
    // only sees -1.
    LoadSaveFile* file = LoadSave_fopen(path, append ? "a+" : "w");
    if (!file) {
        ZV_FREE(path);
        return;
    }
    ZV_FREE(g_text[slot].name);
    g_text[slot].name = path;
    g_text[slot].file = file;
    g_textState[slot] = 2;
    File_SetReal(result, slot);
}

void F_FileTextOpenWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    OpenTextForWriting(result, argc, args, false);
}

void F_FileTextOpenAppend(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    OpenTextForWriting(result, argc, args, true);
}

void F_FileTextClose(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t h = ZVArgInt32(argc, args, 0);
    if (!TextIn(h)) {
        File_Raise("Trying to close text file that has not been opened.");
        return;
    }
    // A handle in range whose slot is free is ignored, so closing twice raises no error; only an
    // out-of-range handle does.
    if (g_textState[h] == 1 || g_textState[h] == 2) CloseText(h);
}

LoadSaveFile* Reading(int argc, RValue* args) {
    const int32_t h = ZVArgInt32(argc, args, 0);
    // A handle opened for writing is refused here just like a free one. The error is raised in
    // this helper, so callers simply return on null.
    if (!TextIn(h) || g_textState[h] != 1) {
        File_Raise("File is not opened for reading.");
        return nullptr;
    }
    return g_text[h].file;
}

LoadSaveFile* Writing(int argc, RValue* args) {
    const int32_t h = ZVArgInt32(argc, args, 0);
    if (!TextIn(h) || g_textState[h] != 2) {
        File_Raise("File not opened for writing.");
        return nullptr;
    }
    return g_text[h].file;
}

void F_FileTextEof(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    LoadSaveFile* f = Reading(argc, args);
    if (f) File_SetReal(result, LoadSave_feof(f) ? 1.0 : 0.0);
}

void F_FileTextEoln(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    LoadSaveFile* f = Reading(argc, args);
    if (f) File_SetReal(result, LoadSave_feoln(f) ? 1.0 : 0.0);
}

void F_FileTextReadString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, "");
    LoadSaveFile* f = Reading(argc, args);
    if (!f) return;
    IBuffer* b = f->buffer;
    // A negative cursor is treated as the start of the data.
    int32_t start = b->cursor < 0 ? 0 : b->cursor;
    int32_t end = start;
    while (end < b->size && b->data[end] != '\n' && b->data[end] != '\r') ++end;
    // The line break that ended the text stays for the next read.
    b->cursor = end;
    // A cursor past the end is clamped to the size, so the pointer stays within the data and the
    // length is 0.
    std::string text(reinterpret_cast<const char*>(b->data) + (start < b->size ? start : b->size),
                     static_cast<size_t>(end > start ? end - start : 0));
    ZVCreateString(result, text.c_str());
}

void F_FileTextReadReal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    LoadSaveFile* f = Reading(argc, args);
    if (!f) return;
    double value = 0.0;
    LoadSave_freadReal(f, &value);
    File_SetReal(result, value);
}

void F_FileTextReadln(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, "");
    LoadSaveFile* f = Reading(argc, args);
    if (!f) return;
    IBuffer* b = f->buffer;
    int32_t start = b->cursor < 0 ? 0 : b->cursor;
    // At or past the end the result stays empty. Without this return a cursor past the end would
    // make the length passed to memchr negative, and so huge once converted.
    if (start >= b->size) {
        b->cursor = start;
        return;
    }
    const void* lf = memchr(b->data + start, '\n', static_cast<size_t>(b->size - start));
    // The line feed is part of the returned text. "ab\ncd" gives "ab\n" with the cursor at 3, then
    // "cd" with the cursor at 5, as the last line needs no line break.
    int32_t end = lf ? static_cast<int32_t>(static_cast<const unsigned char*>(lf) - b->data) + 1 : b->size;
    b->cursor = end;
    std::string text(reinterpret_cast<const char*>(b->data) + start, static_cast<size_t>(end - start));
    ZVCreateString(result, text.c_str());
}

void F_FileTextWriteString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* f = Writing(argc, args);
    const char* text = ZVArgString(argc, args, 1);
    // Text is added as it stands, with no line break; file_text_writeln supplies that.
    if (f && text) LoadSave_fputsText(f, text);
}

void F_FileTextWriteReal(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* f = Writing(argc, args);
    if (!f) return;
    char text[512];
    // The trailing blank keeps consecutive numbers apart. Six significant digits are kept, so
    // 3.14159265 is written as "3.14159 " and 1234567 as "1.23457e+06 ".
    LoadSave_FormatC(text, sizeof text, "%g ", ZVArgReal(argc, args, 1));
    LoadSave_fputsText(f, text);
}

void F_FileTextWriteln(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* f = Writing(argc, args);
    if (f) LoadSave_fputsText(f, "\n");
}

// ------------------------------------------------------------------ the legacy file

// Opens a mapped path for the legacy file's stream.
FILE* OpenStream(const char* path, int flags, const char* mode) {
    int fd = SaveArea_Open(path, flags, 0644);
    FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
    // A successful fdopen hands the descriptor to the stream, which closes it later. If fdopen
    // fails, the descriptor still belongs to this function and would leak.
    if (!f && fd >= 0) close(fd);
    return f;
}

void F_FileOpenRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The current file is closed before the argument is looked at, so a failed open leaves no
    // legacy file open.
    CloseLegacy();
    const char* name = ZVArgString(argc, args, 0);
    if (!name) return;
    // The save area first, then the bundle: names never leave the two areas.
    bool found = false;
    char* path = ChooseExisting(name, &found);
    if (!found) {
        ZV_FREE(path);
        return;
    }
    FILE* f = OpenStream(path, O_RDONLY, "r");
    // The mapped path is needed only for opening; the slot keeps a copy of the script's name
    // instead.
    ZV_FREE(path);
    if (!f) return;
    g_legacy.stream = f;
    g_legacy.name = ZVStrDup(name);
    g_legacy.state = 1;
}

void OpenLegacyForWriting(int argc, RValue* args, bool append) {
    const char* name = ZVArgString(argc, args, 0);
    // This test comes before CloseLegacy, so a call without a name raises an error and leaves the
    // current file open.
    if (!name) {
        File_Raise(append ? "Error opening file for appending." : "Error opening file for writing.");
        return;
    }
    CloseLegacy();
    char* path = LoadSave_SavePath(name);
    if (!path) return;
    CreateFoldersOf(path);
    // O_APPEND sends each write to the end of the file, while O_TRUNC empties an existing file.
    // Both create a missing one.
    FILE* f = append ? OpenStream(path, O_RDWR | O_CREAT | O_APPEND, "a+")
                     : OpenStream(path, O_RDWR | O_CREAT | O_TRUNC, "w+");
    ZV_FREE(path);
    if (!f) return;
    g_legacy.stream = f;
    g_legacy.name = ZVStrDup(name);
    g_legacy.state = 2;
}

void F_FileOpenWrite(RValue*, CInstance*, CInstance*, int argc, RValue* args) { OpenLegacyForWriting(argc, args, false); }
void F_FileOpenAppend(RValue*, CInstance*, CInstance*, int argc, RValue* args) { OpenLegacyForWriting(argc, args, true); }
void F_FileClose(RValue*, CInstance*, CInstance*, int, RValue*) { CloseLegacy(); }

void F_FileEof(RValue* result, CInstance*, CInstance*, int, RValue*) {
    File_SetReal(result, 0.0);
    if (g_legacy.state != 1) {
        File_Raise("File is not opened for reading.");
        return;
    }
    // The stream reports its end only after a read has failed, so one byte is read to find out and
    // then pushed back for the next read.
    int c = fgetc(g_legacy.stream);
    if (c == EOF) {
        File_SetReal(result, 1.0);
    } else {
        ungetc(c, g_legacy.stream);
    }
}

bool LegacyReading() {
    if (g_legacy.state == 1) return true;
    File_Raise("File not opened for reading.");
    return false;
}

bool LegacyWriting() {
    if (g_legacy.state == 2) return true;
    File_Raise("File not opened for writing.");
    return false;
}

void F_FileReadString(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ZVCreateString(result, "");
    if (!LegacyReading()) return;
    std::string text;
    // At most 1024 bytes are returned by one call; the rest of a longer line is left for the next
    // call.
    while (text.size() < 1024) {
        int c = fgetc(g_legacy.stream);
        // The line break that stops the loop has already been taken from the stream, unlike in
        // file_text_read_string. With "ab\ncd" two calls return "ab" and "cd".
        if (c == EOF || c == '\n' || c == '\r') break;
        text.push_back(static_cast<char>(c));
    }
    ZVCreateString(result, text.c_str());
}

void F_FileReadReal(RValue* result, CInstance*, CInstance*, int, RValue*) {
    File_SetReal(result, 0.0);
    if (!LegacyReading()) return;
    // "%lf" in the C locale: skip blanks, then read the number; what follows
    // it stays for the next read.
    int c;
    do {
        c = fgetc(g_legacy.stream);
    } while (c != EOF && isspace(c));
    if (c == EOF) return;
    ungetc(c, g_legacy.stream);
    // Taken after the push-back, so this is the offset of the first character that is not blank,
    // from which the used length is counted below.
    const long start = ftell(g_legacy.stream);
    std::string text;
    // Gathers every character that could belong to a number, including letters for exponents,
    // hexadecimal, "inf" and "nan(...)". It may take too much, which the seek below corrects.
    while (text.size() < 4096 && (c = fgetc(g_legacy.stream)) != EOF &&
           (isalnum(c) || c == '.' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_'))
        text.push_back(static_cast<char>(c));
    char* end = nullptr;
    double value = LoadSave_StrtodC(text.c_str(), &end);
    const long used = static_cast<long>(end - text.c_str());
    // Goes back to just behind the number. For "  12.5kg" start is 2, the gathered text is
    // "12.5kg" and 4 characters are used, so the stream continues at 6 with "kg". If no number was
    // found, used is 0 and the text stays unread.
    if (start >= 0) fseek(g_legacy.stream, start + used, SEEK_SET);
    if (used > 0) File_SetReal(result, value);
}

void F_FileReadln(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ZVCreateString(result, "");
    if (!LegacyReading()) return;
    std::string text;
    while (text.size() < 1024) {
        int c = fgetc(g_legacy.stream);
        if (c == EOF) break;
        // The byte is stored before the test, so the line feed is part of the result. A last line
        // without one is returned as far as it goes.
        text.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    ZVCreateString(result, text.c_str());
}

void F_FileWriteString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!LegacyWriting()) return;
    const char* text = ZVArgString(argc, args, 0);
    if (text) fputs(text, g_legacy.stream);
}

void F_FileWriteReal(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!LegacyWriting()) return;
    char text[512];
    // Pads to ten characters with four decimals, so 3.14159 becomes "    3.1416". The leading
    // blanks are skipped by file_read_real.
    LoadSave_FormatC(text, sizeof text, "%10.4f", ZVArgReal(argc, args, 0));
    fputs(text, g_legacy.stream);
}

void F_FileWriteln(RValue*, CInstance*, CInstance*, int, RValue*) {
    if (LegacyWriting()) fputc('\n', g_legacy.stream);
}

}  // namespace

// Frees names and resets the slots but closes no file, so open handles have to go through
// FileHandles_CloseAll first. The legacy file is not touched.
void FileHandles_Clear() {
    for (int i = 0; i < kSlots; ++i) {
        ZV_FREE(g_bin[i].name);
        g_bin[i] = BinSlot{nullptr, 0, nullptr};
        g_binOpen[i] = false;
        ZV_FREE(g_text[i].name);
        g_text[i] = TextSlot{nullptr, nullptr};
        g_textState[i] = 0;
    }
}

void FileHandles_CloseAll() {
    // Slot 0 is skipped because no open hands it out. The close helpers set the names to null, so
    // the frees below do not release a name twice.
    for (int i = 1; i < kSlots; ++i) {
        if (g_binOpen[i]) CloseBin(i);
        if (g_textState[i] != 0) CloseText(i);
        // Names a failed open left in a free slot.
        ZV_FREE(g_bin[i].name);
        g_bin[i].name = nullptr;
        ZV_FREE(g_text[i].name);
        g_text[i].name = nullptr;
    }
    CloseLegacy();
}

void FileHandles_RegisterFunctions() {
    // The tables are reset before any builtin can be called by name. The last number of each entry
    // is its argument count; legacy functions take no handle, so several of them have 0.
    FileHandles_Clear();
    Function_Add("file_bin_open", F_FileBinOpen, 2);
    Function_Add("file_bin_rewrite", F_FileBinRewrite, 1);
    Function_Add("file_bin_close", F_FileBinClose, 1);
    Function_Add("file_bin_position", F_FileBinPosition, 1);
    Function_Add("file_bin_size", F_FileBinSize, 1);
    Function_Add("file_bin_seek", F_FileBinSeek, 2);
    Function_Add("file_bin_read_byte", F_FileBinReadByte, 1);
    Function_Add("file_bin_write_byte", F_FileBinWriteByte, 2);
    Function_Add("file_text_open_from_string", F_FileTextOpenFromString, 1);
    Function_Add("file_text_open_read", F_FileTextOpenRead, 1);
    Function_Add("file_text_open_write", F_FileTextOpenWrite, 1);
    Function_Add("file_text_open_append", F_FileTextOpenAppend, 1);
    Function_Add("file_text_close", F_FileTextClose, 1);
    Function_Add("file_text_read_string", F_FileTextReadString, 1);
    Function_Add("file_text_read_real", F_FileTextReadReal, 1);
    Function_Add("file_text_readln", F_FileTextReadln, 1);
    Function_Add("file_text_eof", F_FileTextEof, 1);
    Function_Add("file_text_eoln", F_FileTextEoln, 1);
    Function_Add("file_text_write_string", F_FileTextWriteString, 2);
    Function_Add("file_text_write_real", F_FileTextWriteReal, 2);
    Function_Add("file_text_writeln", F_FileTextWriteln, 1);
    Function_Add("file_open_read", F_FileOpenRead, 1);
    Function_Add("file_open_write", F_FileOpenWrite, 1);
    Function_Add("file_open_append", F_FileOpenAppend, 1);
    Function_Add("file_close", F_FileClose, 0);
    Function_Add("file_read_string", F_FileReadString, 0);
    Function_Add("file_read_real", F_FileReadReal, 0);
    Function_Add("file_readln", F_FileReadln, 0);
    Function_Add("file_eof", F_FileEof, 0);
    Function_Add("file_write_string", F_FileWriteString, 1);
    Function_Add("file_write_real", F_FileWriteReal, 1);
    Function_Add("file_writeln", F_FileWriteln, 0);
}

// The extension package classes and the reader of the "EXTN" chunk. Every
// offset, count and string reference of the chunk is checked against the
// loaded file before it is used: a malformed chunk refuses the data file.
#include "platform/extension_package.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/stream.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

// Indexes follow the order of the chunk's package table. A table offset of 0 leaves a null pointer
// at its index, so code that walks the list must test each entry.
std::vector<std::unique_ptr<CExtensionPackage>> Extension_Packages;

namespace {

// Keeps existing objects, creates one for each new slot and destroys the surplus when shrinking:
// going from 2 to 5 fills slots 2, 3 and 4. A negative count empties the list. The readers depend
// on the new slots being non-null.
template <typename T>
void ResizeList(std::vector<std::unique_ptr<T>>* list, int32_t count) {
    size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    size_t old = list->size();
    list->resize(n);
    for (size_t i = old; i < n; ++i) (*list)[i].reset(new T());
}

// A stream text into an owned text (a stored length of 0 gives none).
void ReadText(CStream* stream, ExtensionText* text) {
    char* value = stream->ReadString();
    text->Set(value);
    ZV_FREE(value);
}

}  // namespace

// ---------------------------------------------------------------- classes

bool CExtensionConstant::ReadFromStream(CStream* stream) {
    if (stream->ReadInteger() != EXTENSION_STREAM_VERSION) return false;
    ReadText(stream, &name);
    ReadText(stream, &value);
    return true;
}

CExtensionFunction::CExtensionFunction() {
    // Types that a chunk record does not supply keep this value; a function with one argument sets
    // just entry 0.
    for (int32_t& type : argTypes_) type = 2;
}

// Fields are read strictly in stream order. A wrong version returns false after one integer, with
// the members unchanged.
bool CExtensionFunction::ReadFromStream(CStream* stream) {
    if (stream->ReadInteger() != EXTENSION_STREAM_VERSION) return false;
    ReadText(stream, &name);
    ReadText(stream, &externalName);
    kind = stream->ReadInteger();
    id = stream->ReadInteger();
    argCount = stream->ReadInteger();
    // Reads the full array whatever argCount says, which keeps the stream aligned for the return
    // type that follows.
    for (int32_t& type : argTypes_) type = stream->ReadInteger();
    int32_t type = stream->ReadInteger();
    // Values other than 1 and 2 become 2, so 0 and 7 both give 2. The chunk reader stores its
    // value as it stands.
    returnType = type == 1 || type == 2 ? type : 2;
    return true;
}

void CExtensionFile::ResizeFunctions(int32_t count) { ResizeList(&functions, count); }
void CExtensionFile::ResizeConstants(int32_t count) { ResizeList(&constants, count); }

// Exact, case-sensitive match; the first of several equal names wins. Functions without a name are
// skipped, and a null argument finds nothing.
CExtensionFunction* CExtensionFile::FindFunction(const char* wanted) const {
    if (!wanted) return nullptr;
    for (const auto& function : functions) {
        const char* own = function->name.Get();
        if (own && strcmp(own, wanted) == 0) return function.get();
    }
    return nullptr;
}

bool CExtensionFile::ReadFromStream(CStream* stream) {
    if (stream->ReadInteger() != EXTENSION_STREAM_VERSION) return false;
    ReadText(stream, &fileName);
    kind = stream->ReadInteger();
    ReadText(stream, &initName);
    ReadText(stream, &finalName);
    // A count can never exceed what the stream still holds (4 bytes each at
    // least), which bounds the lists a corrupt stream can ask for.
    auto bounded = [stream](int32_t count) {
        // Measured after the count itself has been read: with 40 bytes left, a count of 1000 is
        // cut to 10.
        int64_t left = (stream->GetSize() - stream->GetPosition()) / 4;
        return count < 0 ? 0 : static_cast<int32_t>(count > left ? left : count);
    };
    ResizeFunctions(bounded(stream->ReadInteger()));
    for (auto& function : functions) {
        if (!function->ReadFromStream(stream)) return false;
    }
    ResizeConstants(bounded(stream->ReadInteger()));
    for (auto& constant : constants) constant->ReadFromStream(stream);
    return true;
}

// Gives the package a placeholder name such as "temp417", which ChunkReader::Package replaces when
// it reads the record. The buffer has room for "temp" and any 32-bit number.
CExtensionPackage::CExtensionPackage() {
    char temp[32];
    snprintf(temp, sizeof temp, "temp%d", Random_Int(998));
    name.Set(temp);
}

void CExtensionPackage::ResizeFiles(int32_t count) { ResizeList(&files, count); }

// Files are searched in list order, so a name present in two files resolves to the earlier one.
CExtensionFunction* CExtensionPackage::FindFunction(const char* wanted) const {
    for (const auto& file : files) {
        if (CExtensionFunction* function = file->FindFunction(wanted)) return function;
    }
    return nullptr;
}

CExtensionFunction* CExtensionPackage::FindFunctionById(int32_t wanted) const {
    for (const auto& file : files) {
        for (const auto& function : file->functions) {
            if (function->id == wanted) return function.get();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- the chunk

namespace {

// Reads nested records from the top down: Package calls File, which calls Function. A false result
// is passed straight up, and fault holds the message for Extension_Load to print.
struct ChunkReader {
    std::string fault;

    // Keeps the first message, and returns false so that a check can report and leave in one
    // statement.
    bool Fail(const std::string& text) {
        if (fault.empty()) fault = text;
        return false;
    }
    bool Record(uint32_t offset, uint64_t size, const char* what) {
        if (GameFile_InFile(offset, size)) return true;
        return Fail(std::string(what) + " at offset " + std::to_string(offset) + " lies outside the file");
    }
    bool Text(uint32_t reference, ExtensionText* text, const char* what) {
        const char* value = nullptr;
        if (!GameFile_String(reference, &value)) {
            return Fail(std::string("bad string reference ") + std::to_string(reference) + " for a " + what);
        }
        text->Set(value);
        return true;
    }
    // count offsets of 4 bytes at offset.
    bool Offsets(uint32_t offset, int32_t count, const char* what) {
        // A count of 0 or less needs no bytes and passes. The product is formed in 64 bits because
        // a count of 1073741824 times 4 would wrap to 0 in 32 bits and pass as an empty table.
        return count <= 0 || Record(offset, 4ull * static_cast<uint64_t>(count), what);
    }
    // Does no check of its own; the range must have passed Record or Offsets first.
    const uint8_t* At(uint32_t offset) const { return GameFile_Data + offset; }

    // The record has 24 fixed bytes: name, id, kind, return type, external name and argument
    // count, 4 bytes each, followed by the argument types. An offset of 0 is an error here,
    // whereas Package skips a file whose offset is 0.
    bool Function(uint32_t offset, CExtensionFunction* function) {
        if (offset == 0) return Fail("a function record offset of 0");
        if (!Record(offset, 24, "function record")) return false;
        const uint8_t* p = At(offset);
        if (!Text(GameFile_U32(p), &function->name, "function name")) return false;
        function->id = GameFile_I32(p + 4);
        function->kind = GameFile_I32(p + 8);
        function->returnType = GameFile_I32(p + 12);
        if (!Text(GameFile_U32(p + 16), &function->externalName, "function's external name")) return false;
        int32_t args = GameFile_I32(p + 20);
        function->argCount = args;
        if (!Offsets(offset + 24, args, "argument types")) return false;
        // The whole type table was range-checked, but at most EXTENSION_MAX_ARG_TYPES entries are
        // stored. argCount keeps the full number, so it must not be used alone as a bound for the
        // stored types.
        for (int32_t i = 0; i < args && i < EXTENSION_MAX_ARG_TYPES; ++i) {
            function->SetArgType(i, GameFile_I32(p + 24 + 4 * i));
        }
        return true;
    }

    // The chunk stores the finalisation name before the initialisation name, the reverse of
    // CExtensionFile::ReadFromStream. For a record at offset 1000 with 3 functions, the offset
    // table fills bytes 1020 to 1031.
    bool File(uint32_t offset, CExtensionFile* file) {
        if (!Record(offset, 20, "file record")) return false;
        const uint8_t* p = At(offset);
        if (!Text(GameFile_U32(p), &file->fileName, "file name") ||
            !Text(GameFile_U32(p + 4), &file->finalName, "finalisation name") ||
            !Text(GameFile_U32(p + 8), &file->initName, "initialisation name")) {
            return false;
        }
        file->kind = GameFile_I32(p + 12);
        int32_t count = GameFile_I32(p + 16);
        // Checked before resizing, so a corrupt count cannot ask for more objects than the file
        // has table entries.
        if (!Offsets(offset + 20, count, "function offsets")) return false;
        file->ResizeFunctions(count);
        for (size_t i = 0; i < file->functions.size(); ++i) {
            if (!Function(GameFile_U32(p + 20 + 4 * i), file->functions[i].get())) return false;
        }
        return true;
    }

    bool Package(uint32_t offset, CExtensionPackage* package) {
        if (!Record(offset, 16, "package record")) return false;
        const uint8_t* p = At(offset);
        if (!Text(GameFile_U32(p), &package->name, "package name") ||
            !Text(GameFile_U32(p + 4), &package->secondText, "package text") ||
            !Text(GameFile_U32(p + 8), &package->thirdText, "package text")) {
            return false;
        }
        int32_t count = GameFile_I32(p + 12);
        if (!Offsets(offset + 16, count, "file offsets")) return false;
        package->ResizeFiles(count);
        for (size_t i = 0; i < package->files.size(); ++i) {
            uint32_t fileOffset = GameFile_U32(p + 16 + 4 * i);
            // An offset of 0 leaves the default file object in its slot, so later files keep their
            // indexes.
            if (fileOffset != 0 && !File(fileOffset, package->files[i].get())) return false;
        }
        return true;
    }
};

}  // namespace

// Replaces the package list with the chunk's contents, all or nothing. The body must point into
// GameFile_Data, because the records are addressed by offsets from the start of that data and not
// of the chunk.
bool Extension_Load(uint8_t* body, uint32_t length, uint8_t*) {
    Extension_Reset();
    ChunkReader reader;
    // The order matters: the pointer comparison comes before the subtraction, so a body that lies
    // before the data never turns into a huge unsigned offset.
    bool ok = body && GameFile_Data && body >= GameFile_Data &&
              GameFile_InFile(static_cast<uint64_t>(body - GameFile_Data), length);
    if (!ok) {
        reader.Fail("the chunk's " + std::to_string(length) + " bytes lie outside the file");
    } else if (length < 4) {
        ok = reader.Fail("the chunk is shorter than its package count");
    }
    uint32_t count = ok ? GameFile_U32(body) : 0;
    // The count takes 4 bytes and each package offset 4 more, so 3 packages need a length of at
    // least 16. This also bounds the resize below.
    if (ok && 4ull + 4ull * count > length) {
        ok = reader.Fail(std::to_string(count) + " packages do not fit in " + std::to_string(length) + " bytes");
    }
    if (ok) Extension_Packages.resize(count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t offset = GameFile_U32(body + 4 + 4ull * i);
        if (offset == 0) continue;
        Extension_Packages[i].reset(new CExtensionPackage());
        ok = reader.Package(offset, Extension_Packages[i].get());
    }
    if (!ok) {
        MainConsole->Output("Chunk EXTN: %s\n", reader.fault.c_str());
        // Drops the packages read before the fault, so no half-loaded list remains.
        Extension_Reset();
    }
    return ok;
}

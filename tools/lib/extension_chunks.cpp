/*
 * Writes extension packages as nested tables: packages hold files, and files hold functions. Each
 * level stores a count, then one reserved offset slot per item, then the records, and a slot is
 * filled just before its record is written.
 */
#include "lib/extension_chunks.h"

namespace zvtools {

namespace {

void BuildFunction(const ExtensionFunctionDef& f, ChunkBuilder& body) {
    body.StringRef(f.name);
    body.I32(f.id);
    body.I32(f.kind);
    body.I32(f.returnType);
    body.StringRef(f.externalName);
    // An override changes only the count word: with two types and an override of 5, the word says
    // 5 but two types follow.
    body.I32(f.argCountOverride ? *f.argCountOverride : static_cast<int32_t>(f.argTypes.size()));
    for (int32_t type : f.argTypes) body.I32(type);
}

void BuildFile(const ExtensionFileDef& file, ChunkBuilder& body) {
    body.StringRef(file.fileName);
    body.StringRef(file.finalName);
    body.StringRef(file.initName);
    body.I32(file.kind);
    body.I32(static_cast<int32_t>(file.functions.size()));
    std::vector<size_t> slots;
    // All slots are reserved before any record, so the offset list stays contiguous.
    for (size_t i = 0; i < file.functions.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < file.functions.size(); ++i) {
        body.OffsetAt(slots[i], body.Size());
        BuildFunction(file.functions[i], body);
    }
}

}  // namespace

bool ExtensionChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(packages.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < packages.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < packages.size(); ++i) {
        // An absent package counts and keeps its slot, so later indices do not shift.
        if (!packages[i]) continue;
        const ExtensionPackageDef& p = *packages[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(p.name);
        body.StringRef(p.secondText);
        body.StringRef(p.thirdText);
        body.I32(static_cast<int32_t>(p.files.size()));
        std::vector<size_t> fileSlots;
        for (size_t j = 0; j < p.files.size(); ++j) fileSlots.push_back(body.Reserve32());
        for (size_t j = 0; j < p.files.size(); ++j) {
            if (!p.files[j]) continue;
            body.OffsetAt(fileSlots[j], body.Size());
            BuildFile(*p.files[j], body);
        }
    }
    return true;
}

}  // namespace zvtools

// The "EXTN" chunk: extension packages, each with its library files and their
// functions. Every string field is an absolute file offset of the text (0 for
// none); every record is reached through an absolute offset (0 for none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/chunk_builder.h"

namespace zvtools {

struct ExtensionFunctionDef {
    std::optional<std::string> name;
    int32_t id = 0;
    int32_t kind = 12;
    int32_t returnType = 2;  // 1 string, 2 real
    std::optional<std::string> externalName;
    std::vector<int32_t> argTypes;  // 1 string, 2 real; the count is their number
    // When set, written as the argument count instead of argTypes.size().
    std::optional<int32_t> argCountOverride;
};

struct ExtensionFileDef {
    std::optional<std::string> fileName;
    std::optional<std::string> finalName;
    std::optional<std::string> initName;
    int32_t kind = 1;
    std::vector<ExtensionFunctionDef> functions;
};

struct ExtensionPackageDef {
    std::optional<std::string> name;
    std::optional<std::string> secondText;
    std::optional<std::string> thirdText;
    std::vector<std::optional<ExtensionFileDef>> files;  // nullopt: a file offset of 0
};

class ExtensionChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "EXTN";
    std::vector<std::optional<ExtensionPackageDef>> packages;  // nullopt: a package offset of 0

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !packages.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

}  // namespace zvtools

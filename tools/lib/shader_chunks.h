// The "SHDR" chunk: the game's shaders, each with a name, a kind word, four
// vertex/fragment source pairs (the second pair is the GLSL 1.20 one the
// runner compiles), its vertex attribute names and an optional extended part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/chunk_builder.h"

namespace zvtools {

struct ShaderDef {
    std::string name;
    uint32_t kind = 1;
    // Source texts by word 2-9: [0], [1] the first pair, [2], [3] GLSL 1.20,
    // then the third and fourth pairs. An absent text is the offset 0.
    std::optional<std::string> sources[8];
    std::vector<std::string> attributes;
    // The extended part (the kind's top bit): its version and data blocks
    // (version >= 1: four, >= 2: six), each as bytes written inside the chunk.
    bool extended = false;
    uint32_t version = 0;
    std::vector<std::vector<uint8_t>> blocks;
};

class ShaderChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "SHDR";
    std::vector<std::optional<ShaderDef>> shaders;  // nullopt: an entry offset of 0

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !shaders.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

}  // namespace zvtools

/*
 * Serialises the shader list as a count, one 32-bit slot per entry, then the records. Slots are
 * reserved first and patched once a record's position is known; the data blocks of an extended
 * record are placed the same way. A shader with too many blocks ends the build with an error,
 * leaving the body partly written.
 */
#include "lib/shader_chunks.h"

namespace zvtools {

bool ShaderChunk::Build(BuildContext&, ChunkBuilder& body, std::string* error) {
    body.U32(static_cast<uint32_t>(shaders.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < shaders.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (!shaders[i]) continue;
        const ShaderDef& s = *shaders[i];
        // A plain shader has room for 0 blocks, so giving it even one is an error.
        const size_t pairs = s.extended ? (s.version >= 2 ? 6 : (s.version >= 1 ? 4 : 0)) : 0;
        if (s.blocks.size() > pairs) {
            if (error) *error = "shader " + s.name + ": more data blocks than its version holds";
            return false;
        }
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(s.name);
        // The top bit follows `extended`, whatever `kind` itself holds there.
        body.U32(s.extended ? (s.kind | 0x80000000u) : (s.kind & 0x7FFFFFFFu));
        for (const auto& source : s.sources) body.StringRef(source);
        body.U32(static_cast<uint32_t>(s.attributes.size()));
        for (const std::string& a : s.attributes) body.StringRef(a);
        if (!s.extended) continue;
        body.U32(s.version);
        std::vector<size_t> blockSlots;
        for (size_t p = 0; p < pairs; ++p) {
            blockSlots.push_back(body.Reserve32());
            body.U32(p < s.blocks.size() ? static_cast<uint32_t>(s.blocks[p].size()) : 0);
        }
        for (size_t p = 0; p < s.blocks.size(); ++p) {
            if (s.blocks[p].empty()) continue;
            body.OffsetAt(blockSlots[p], body.Size());
            body.Bytes(s.blocks[p].data(), s.blocks[p].size());
        }
        body.Align4();
    }
    return true;
}

}  // namespace zvtools

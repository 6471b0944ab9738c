#include "lib/debug_file.h"

#include <cstring>

namespace zvtools {

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Set32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Align4(std::vector<uint8_t>* out) {
    while (out->size() % 4) out->push_back(0);
}

// A chunk's header; its length is set by EndChunk.
size_t BeginChunk(std::vector<uint8_t>* out, const char* tag) {
    out->insert(out->end(), tag, tag + 4);
    Put32(out, 0);
    return out->size();
}

void EndChunk(std::vector<uint8_t>* out, size_t body) {
    Align4(out);
    Set32(out, body - 4, static_cast<uint32_t>(out->size() - body));
}

}  // namespace

std::vector<uint8_t> BuildDebugFile(const std::vector<DebugCodeInfo>& codes) {
    std::vector<uint8_t> out;
    const char form[] = "FORM";
    out.insert(out.end(), form, form + 4);
    Put32(&out, 0);
    const uint32_t n = static_cast<uint32_t>(codes.size());

    // Line tables: the offset list, then {u32 word count, the pairs}. Offsets
    // are from the start of the file; 0 names no table.
    size_t body = BeginChunk(&out, "DBGI");
    Put32(&out, n);
    const size_t tableList = out.size();
    for (uint32_t i = 0; i < n; ++i) Put32(&out, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (codes[i].lines.empty()) continue;
        Set32(&out, tableList + 4 * i, static_cast<uint32_t>(out.size()));
        Put32(&out, static_cast<uint32_t>(codes[i].lines.size() * 2));
        for (const auto& line : codes[i].lines) {
            Put32(&out, line.first);
            Put32(&out, line.second);
        }
    }
    EndChunk(&out, body);

    // Sources: the offset list, then per entry a record holding the offset
    // of its zero-terminated text.
    body = BeginChunk(&out, "SCPT");
    Put32(&out, n);
    const size_t sourceList = out.size();
    for (uint32_t i = 0; i < n; ++i) Put32(&out, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (!codes[i].hasSource) continue;
        Set32(&out, sourceList + 4 * i, static_cast<uint32_t>(out.size()));
        const size_t record = out.size();
        Put32(&out, 0);
        Set32(&out, record, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), codes[i].source.begin(), codes[i].source.end());
        out.push_back(0);
        Align4(&out);
    }
    EndChunk(&out, body);

    Set32(&out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

}  // namespace zvtools

// Writes the debug-information file that sits beside a data file (its name
// with ".zvdebug" in place of the extension): a container of a "DBGI" chunk
// with one line table per code entry and a "SCPT" chunk with one source text
// per code entry, as the runner reads them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvtools {

// One code entry's debug information, by code index.
struct DebugCodeInfo {
    bool hasSource = false;
    std::string source;
    // (byte offset in the code, character position in the source), offsets
    // ascending; no table when empty.
    std::vector<std::pair<uint32_t, uint32_t>> lines;
};

// The file's bytes.
std::vector<uint8_t> BuildDebugFile(const std::vector<DebugCodeInfo>& codes);

}  // namespace zvtools

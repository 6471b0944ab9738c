// What the chunk kinds share while a data file is being built: the header,
// the code model, and what the code chunk learned about the positions of the
// instructions that the variable and function chunks chain together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/chunk_builder.h"

namespace zvtools {

// The header chunk's values ("GEN8"). String fields left empty (nullopt) are
// written as the reference 0. Fields marked with a version are written only
// from that format version on.
struct GameHeader {
    std::string tag = "GEN8";            // also "GEN7" or "GENL"
    uint8_t debuggerOff = 1;             // offset 0 (bit 0 clear: debug mode)
    uint8_t version = 15;                // offset 1: format version (above 14: new code layout)
    uint16_t unused2 = 0;                // offset 2
    std::optional<std::string> gameName = std::string("Game");  // 4
    std::optional<std::string> configName = std::string("Default");  // 8
    uint32_t lastInstanceId = 100000;    // 12
    uint32_t lastTileId = 10000000;      // 16
    uint32_t gameId = 0;                 // 20
    std::array<uint8_t, 16> guid{};      // 24
    std::optional<std::string> projectName = std::string("Project");  // 40
    // 44: major version (above 1: the layer era). Up to version 7 this word is
    // the room order count instead, so the value here is not written there.
    int32_t majorVersion = 2;
    uint32_t windowWidth = 640;          // 60 (v8)
    uint32_t windowHeight = 480;         // 64 (v8)
    uint32_t optionFlags = 0;            // 68 (v8)
    std::optional<std::string> displayName = std::string("Game");  // 100 (v10)
    std::array<uint8_t, 8> bytes104{};   // 104 (v11)
    uint64_t featureMask = ~0ull;        // 112 (v12)
    uint32_t steamValue = 0;             // 120 (v13)
    uint32_t debuggerPort = 6502;        // 124 (v14)
    std::vector<uint32_t> roomOrder;     // count and list; position by version
    float gameSpeed = 60.0f;             // after the room order and 40 bytes (v14, major version above 1)
};

// Byte offset of the room order count in a header of this format version.
uint32_t HeaderRoomOrderOffset(uint8_t version);

// One entry of the "CODE" chunk: either bytecode of its own, or a place
// inside another entry's bytecode (new layout only).
struct CodeEntry {
    std::string name;
    AssembledCode code;         // own bytecode (empty for a shared entry)
    int parent = -1;            // shared entry: the entry whose bytecode it lies in
    uint32_t startOffset = 0;   // shared entry: byte offset of its first instruction
    uint32_t argumentCount = 0;
    uint32_t flags = 0;
    int localsCount = -1;       // -1: that of the bytecode's assembly
};

// A variable the loader must know even when no instruction names it, or
// whose id is to be fixed (-1: the next free one).
struct DeclaredVariable {
    VarKind kind = VarKind::Instance;
    std::string name;
    int32_t id = -1;
};

enum class CodeLayout { Auto, Old, New };

// How a game's globals reach the loader. Both are forms the loader takes:
//   GlobalRecords   every name read or written through scope -5 is a "VARI"
//                   global record and the code names it with scope -5;
//   InstanceChain   such names (unless declared as globals to the writer)
//                   are instance-variable records and the code reads and
//                   writes them through the global scope chain (-11), as
//                   another compiler of collector games may write them.
enum class GlobalForm { GlobalRecords, InstanceChain };

struct CodeModel {
    std::vector<CodeEntry> entries;
    std::vector<DeclaredVariable> declared;
    CodeLayout layout = CodeLayout::Auto;  // Auto: new when the format version is above 14
    // Header counts of the new-layout "VARI" chunk; unset: derived from the variables.
    std::optional<uint32_t> globalCount, instanceCount, localCount;
    GlobalForm globalForm = GlobalForm::GlobalRecords;
    // Added to each derived header count: a file may declare more variables
    // than it has records.
    uint32_t countsBeyondRecords = 0;
};

// A "VARI" or "FUNC" record with its reference chain; positions are in the
// body of the "CODE" chunk.
struct LinkRecord {
    std::string name;
    int32_t scope = 0;  // "VARI" new layout
    int32_t id = 0;     // "VARI" new layout
    std::vector<uint32_t> references;  // instruction positions, ascending
};

struct CodePlacement {
    std::string name;
    uint32_t entry = 0;     // entry position in the "CODE" body
    uint32_t bytecode = 0;  // first byte of its bytecode block in the "CODE" body
    uint32_t length = 0;
    uint32_t startOffset = 0;
};

class BuildContext {
public:
    BuildContext(const GameHeader& header, const CodeModel& code, StringPool& strings)
        : header_(header), code_(code), strings_(strings) {}

    const GameHeader& Header() const { return header_; }
    uint8_t Version() const { return header_.version; }
    bool NewCodeLayout() const {
        return code_.layout == CodeLayout::New || (code_.layout == CodeLayout::Auto && header_.version > 14);
    }
    const CodeModel& Code() const { return code_; }
    StringPool& Strings() { return strings_; }

    // Writes an action list that runs one code entry: {u32 action count 1,
    // u32 file offset of the action}, then the action record, whose i32 at
    // byte 32 is the code index. Returns the position of the list. Event
    // records of timelines are such lists; object events put their subtype
    // in front of one.
    size_t AppendActionList(ChunkBuilder& body, int32_t codeIndex) const;

    // Filled by the code chunk.
    std::vector<LinkRecord> variables;
    std::vector<LinkRecord> functions;
    uint32_t globalCount = 0, instanceCount = 0, localCount = 0;
    std::vector<std::vector<std::string>> codeLocals;  // per code entry, in slot order
    std::vector<CodePlacement> codePlacements;
    // Filled by the string table: body position of each string's length word.
    std::vector<uint32_t> stringEntries;

private:
    const GameHeader& header_;
    const CodeModel& code_;
    StringPool& strings_;
};

constexpr size_t kActionRecordSize = 36;

}  // namespace zvtools

// Writer of game data files for tests: a "FORM" container of chunks laid out
// exactly as the runner's loader reads them.
//
//   zvtools::DataFileWriter w;
//   w.Header().version = 15;
//   int code = w.AddCode("qxl_Script_main", "push.i 1\npop.v.i global.x\n");
//   w.AddScript("main", code);
//   std::vector<uint8_t> bytes;
//   std::string error;
//   if (!w.Build(&bytes, &error)) ...
//
// A new chunk kind derives from ChunkContent (chunk_builder.h), declares a
// static kTag, and is reached with Chunk<T>(); it is written in the default
// chunk order when its tag is listed there, else after the known chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/build_context.h"
#include "lib/chunk_builder.h"
#include "lib/game_chunks.h"

namespace zvtools {

// Deliberate faults in the container, for tests of the loader's refusals.
struct Malformation {
    std::string containerTag = "FORM";         // e.g. "MROF", or any four bytes
    std::optional<uint32_t> containerLength;    // instead of file size - 8
    std::optional<size_t> truncateTo;           // cut the finished file to this many bytes
    std::vector<std::pair<std::string, uint32_t>> chunkLengths;  // length word of the first chunk with this tag
    std::vector<uint8_t> trailingBytes;         // appended after the last chunk, counted in the length
};

struct ChunkPlacementInfo {
    std::string tag;
    uint32_t header = 0;  // file offset of the tag
    uint32_t body = 0;    // file offset of the body
    uint32_t length = 0;  // body length
};

// Where things ended up in the last file built; all offsets are file offsets.
struct BuildReport {
    std::vector<ChunkPlacementInfo> chunks;
    std::vector<CodePlacement> codes;       // entry, bytecode (start of its block), length, start offset
    std::vector<uint32_t> stringEntries;    // per string index: offset of its length word
    std::vector<LinkRecord> variables;      // reference chains, as file offsets of instructions
    std::vector<LinkRecord> functions;

    const ChunkPlacementInfo* Find(const std::string& tag) const;
    // File offset of the text of string `index` (where string references point).
    uint32_t StringText(uint32_t index) const { return stringEntries[index] + 4; }
};

class DataFileWriter {
public:
    DataFileWriter();
    ~DataFileWriter();
    DataFileWriter(const DataFileWriter&) = delete;
    DataFileWriter& operator=(const DataFileWriter&) = delete;

    GameHeader& Header() { return Chunk<HeaderChunk>().header; }
    // Asking for the options or the languages makes their chunk part of the file.
    GameOptions& Options();
    LanguageTable& Languages();

    // ---- code
    // Assembles and adds a code entry; returns its index, or -1 with the
    // assembler's "line N: ..." text in *error.
    int AddCode(const std::string& name, const std::string& assembly, std::string* error = nullptr);
    // Adds an already assembled entry (its strings must come from this writer's pool).
    int AddAssembledCode(const std::string& name, AssembledCode code);
    // An entry that starts at `label` inside the bytecode of entry `parent`
    // (new code layout only). Returns its index or -1.
    int AddSharedCode(const std::string& name, int parent, const std::string& label, uint32_t argumentCount = 0,
                      uint32_t flags = 0, std::string* error = nullptr);
    CodeEntry& Code(int index) { return Code().entries[static_cast<size_t>(index)]; }
    CodeModel& Code() { return Chunk<CodeChunk>().model; }
    int FindCode(const std::string& name) const;
    // Makes the loader know a variable (id -1: the next free slot); instance
    // and global variables only, locals are declared in their code.
    void DeclareVariable(VarKind kind, const std::string& name, int32_t id = -1);

    // ---- scripts, code lists, timelines
    int AddScript(const std::string& name, int codeIndex);
    int AddAbsentScript();
    std::vector<std::optional<ScriptEntry>>& Scripts() { return Chunk<ScriptChunk>().scripts; }
    void AddGlobalInitCode(int codeIndex) { Chunk<GlobalInitChunk>().codeIndices.push_back(codeIndex); }
    void AddGameEndCode(int codeIndex) { Chunk<GameEndChunk>().codeIndices.push_back(codeIndex); }
    int AddTimeline(const std::string& name, std::vector<TimelineMoment> moments);
    int AddAbsentTimeline();

    // ---- strings
    // Index of text in "STRG", added when new.
    uint32_t InternString(const std::string& text) { return strings_.Intern(text); }
    const StringPool& Strings() const { return strings_; }

    // ---- chunks
    template <class T>
    T& Chunk() {
        for (auto& c : contents_)
            if (T* t = dynamic_cast<T*>(c.get())) return *t;
        contents_.push_back(std::make_unique<T>());
        return static_cast<T&>(*contents_.back());
    }
    // A chunk written exactly as given. With a tag of the default order it
    // takes that place (after a known chunk of the same tag), else it follows
    // the known chunks, in the order added.
    void AddRawChunk(const std::string& tag, std::vector<uint8_t> body);
    // Leave out, or write even when empty, every chunk with this tag.
    void OmitChunk(const std::string& tag);
    void IncludeChunk(const std::string& tag);
    // Tags listed here come first, in this order; the rest keep the default order.
    void SetChunkOrder(std::vector<std::string> tags) { order_ = std::move(tags); }
    Malformation& Malform() { return malformation_; }

    // ---- output
    bool Build(std::vector<uint8_t>* out, std::string* error);
    bool WriteFile(const std::string& path, std::string* error);
    const BuildReport& Report() const { return report_; }

    // The default chunk order.
    static const std::vector<std::string>& DefaultOrder();

private:
    std::vector<std::unique_ptr<ChunkContent>> contents_;
    std::vector<std::unique_ptr<RawChunk>> raw_;
    std::vector<std::string> omitted_, included_, order_;
    Malformation malformation_;
    StringPool strings_;
    BuildReport report_;
};

}  // namespace zvtools

// The chunk kinds of the data file that the writer knows. Each is a
// ChunkContent holding its own data; DataFileWriter::Chunk<T>() reaches it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/build_context.h"
#include "lib/chunk_builder.h"

namespace zvtools {

// ------------------------------------------------------------------ header

class HeaderChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "GEN8";
    GameHeader header;

    std::string Tag() const override { return header.tag; }
    bool HasContent(const BuildContext&) const override { return true; }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// ------------------------------------------------------------ string table

class StringChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "STRG";

    std::string Tag() const override { return kTag; }
    int BuildStage() const override { return 2; }
    bool HasContent(const BuildContext& ctx) const override;
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// ------------------------------------------------------- code and linking

// "CODE": entries in the layout of the format version; it also lays the
// reference chains of the variable and function chunks through the operands.
class CodeChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "CODE";
    CodeModel model;

    std::string Tag() const override { return kTag; }
    int BuildStage() const override { return 0; }
    bool HasContent(const BuildContext&) const override { return !model.entries.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

class VariableChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "VARI";

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext& ctx) const override;
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

class FunctionChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "FUNC";

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext& ctx) const override;
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// ----------------------------------------------------------------- scripts

struct ScriptEntry {
    std::string name;
    int32_t codeIndex = -1;
    // When set, the record holds the offset of this text instead of a code
    // index (the form read when the game has no code).
    std::optional<std::string> sourceText;
};

class ScriptChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "SCPT";
    std::vector<std::optional<ScriptEntry>> scripts;  // nullopt: absent (offset 0)

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !scripts.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// A u32 count followed by that many code indices ("GLOB", "QXEN").
class CodeListChunk : public ChunkContent {
public:
    std::vector<int32_t> codeIndices;

    bool HasContent(const BuildContext&) const override { return !codeIndices.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// Code run once with the global object before the game starts.
class GlobalInitChunk : public CodeListChunk {
public:
    static constexpr const char* kTag = "GLOB";
    std::string Tag() const override { return kTag; }
};

// Code run at game end.
class GameEndChunk : public CodeListChunk {
public:
    static constexpr const char* kTag = "QXEN";
    std::string Tag() const override { return kTag; }
};

// ----------------------------------------------------------------- options

struct GameOptions {
    bool newLayout = true;
    int32_t newLayoutMarker = INT32_MIN;  // first word of the new layout: negative
    int32_t newLayoutVersion = 2;         // second word: the reader accepts only 2
    bool fullScreen = false;
    bool newAudio = false;
    bool showCursor = true;
    bool setDisplayMode = false;
    bool abortOnError = false;
    bool bit26 = false;        // new layout only
    bool bit27 = false;        // new layout only
    bool unrestricted = false; // new layout only
    uint64_t otherFlags = 0;   // further bits of the new layout's flag word
    uint32_t windowColour = 0;
    std::vector<std::pair<std::string, std::string>> constants;  // name, value
    // Words by body offset, written over the fields above: the options the
    // runner reads but does not use. Offsets beyond the fixed part are refused.
    std::map<uint32_t, uint32_t> words;
};

class OptionsChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "OPTN";
    GameOptions options;
    bool present = false;  // set by DataFileWriter::Options()

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return present; }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// --------------------------------------------------------------- languages

struct Language {
    std::optional<std::string> name;
    std::optional<std::string> region;
    std::vector<std::optional<std::string>> texts;  // one per key; missing ones are written as 0
};

struct LanguageTable {
    uint32_t firstWord = 0;  // not used by the reader
    std::vector<std::optional<std::string>> keys;
    std::vector<Language> languages;
};

class LanguageChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "LANG";
    LanguageTable table;
    bool present = false;  // set by DataFileWriter::Languages()

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return present; }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// --------------------------------------------------------------- timelines

struct TimelineMoment {
    int32_t step = 0;
    int32_t codeIndex = 0;
};

struct Timeline {
    std::optional<std::string> name;
    std::vector<TimelineMoment> moments;  // written in this order (readers expect ascending steps)
};

class TimelineChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "TMLN";
    std::vector<std::optional<Timeline>> timelines;  // nullopt: empty slot (offset 0)

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !timelines.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// ----------------------------------------------------------------- raw

// A chunk written exactly as given (unknown tags, zero-length chunks, bodies
// that loaders must refuse).
class RawChunk : public ChunkContent {
public:
    RawChunk(std::string tag, std::vector<uint8_t> body) : tag_(std::move(tag)), body_(std::move(body)) {}

    std::string Tag() const override { return tag_; }
    bool HasContent(const BuildContext&) const override { return true; }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;

private:
    std::string tag_;
    std::vector<uint8_t> body_;
};

}  // namespace zvtools

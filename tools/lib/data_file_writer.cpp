/*
 * Turns chunk models, raw chunks and a shared string pool into one container in memory, which can
 * also be written to disk. The Add methods only record content, and Build does the rest: it picks
 * and sorts the chunks, lets each write its body, lays the bodies out, patches the offsets between
 * them and joins them. Offsets come last because a position is known only once the size of every
 * body before it is. Text becomes a pool index early on and a file offset only in the second pass.
 * Each Build replaces the report, which callers read afterwards.
 */
#include "lib/data_file_writer.h"

#include <algorithm>
#include <cstdio>

namespace zvtools {

// Gives the first match when a tag occurs twice, or null. The pointer leads into this report, so
// it dies when the writer builds again.
const ChunkPlacementInfo* BuildReport::Find(const std::string& tag) const {
    for (const ChunkPlacementInfo& c : chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

DataFileWriter::DataFileWriter() {
    // The chunks every game file has, created up front so that Build sees them.
    Chunk<HeaderChunk>();
    Chunk<CodeChunk>();
    Chunk<VariableChunk>();
    Chunk<FunctionChunk>();
    Chunk<StringChunk>();
}

DataFileWriter::~DataFileWriter() = default;

const std::vector<std::string>& DataFileWriter::DefaultOrder() {
    static const std::vector<std::string> kOrder = {
        "GEN8", "GEN7", "GENL", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH",
        "SCPT", "GLOB", "QXEN", "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "DAFL", "TPAG", "TGIN",
        "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO", "EMBI"};
    return kOrder;
}

GameOptions& DataFileWriter::Options() {
    OptionsChunk& c = Chunk<OptionsChunk>();
    c.present = true;
    return c.options;
}

LanguageTable& DataFileWriter::Languages() {
    LanguageChunk& c = Chunk<LanguageChunk>();
    c.present = true;
    return c.table;
}

// Text is interned straight into this writer's pool during assembly, so the indices in the
// bytecode fit the table Build writes. Strings interned before an assembly error stay in the pool.
int DataFileWriter::AddCode(const std::string& name, const std::string& assembly, std::string* error) {
    Assembler::Options options;
    options.stringIndex = [this](const std::string& text) { return static_cast<int32_t>(strings_.Intern(text)); };
    Assembler assembler(options);
    AssembledCode code;
    if (!assembler.Assemble(assembly, &code)) {
        if (error) *error = "code '" + name + "': " + assembler.ErrorText();
        return -1;
    }
    // Clears what an earlier failed call may have left in the same string.
    if (error) error->clear();
    return AddAssembledCode(name, std::move(code));
}

int DataFileWriter::AddAssembledCode(const std::string& name, AssembledCode code) {
    CodeEntry e;
    e.name = name;
    e.argumentCount = code.argumentCount;
    e.flags = code.flags;
    e.code = std::move(code);
    Code().entries.push_back(std::move(e));
    return static_cast<int>(Code().entries.size()) - 1;
}

// The new entry has no bytecode; it stores its parent's index and the label's offset as its start.
// A parent must own bytecode, so sharing is one level deep: if entry 1 already shares entry 0,
// passing 1 as parent fails and 0 must be given.
int DataFileWriter::AddSharedCode(const std::string& name, int parent, const std::string& label,
                                  uint32_t argumentCount, uint32_t flags, std::string* error) {
    std::vector<CodeEntry>& entries = Code().entries;
    if (parent < 0 || static_cast<size_t>(parent) >= entries.size() || entries[static_cast<size_t>(parent)].parent >= 0) {
        if (error) *error = "code '" + name + "': no entry " + std::to_string(parent) + " with bytecode of its own";
        return -1;
    }
    // Both host and the iterator below point into entries, and the push_back further down may
    // reallocate it. They must not be used after that call.
    const AssembledCode& host = entries[static_cast<size_t>(parent)].code;
    auto it = host.labels.find(label);
    if (it == host.labels.end()) {
        if (error) *error = "code '" + name + "': no label '" + label + "' in '" + entries[static_cast<size_t>(parent)].name + "'";
        return -1;
    }
    CodeEntry e;
    e.name = name;
    e.parent = parent;
    e.startOffset = it->second;
    e.argumentCount = argumentCount;
    e.flags = flags;
    entries.push_back(std::move(e));
    if (error) error->clear();
    return static_cast<int>(entries.size()) - 1;
}

// Searches contents_ by hand because Chunk<T>() may create a chunk and so cannot be called from a
// const method. With duplicate names the lowest index wins.
int DataFileWriter::FindCode(const std::string& name) const {
    for (const auto& c : contents_) {
        if (const CodeChunk* code = dynamic_cast<const CodeChunk*>(c.get())) {
            for (size_t i = 0; i < code->model.entries.size(); ++i)
                if (code->model.entries[i].name == name) return static_cast<int>(i);
        }
    }
    return -1;
}

void DataFileWriter::DeclareVariable(VarKind kind, const std::string& name, int32_t id) {
    Code().declared.push_back({kind, name, id});
}

int DataFileWriter::AddScript(const std::string& name, int codeIndex) {
    ScriptEntry s;
    s.name = name;
    s.codeIndex = codeIndex;
    Scripts().push_back(s);
    return static_cast<int>(Scripts().size()) - 1;
}

// The empty slot uses up an index, so the scripts added after it are numbered one higher.
int DataFileWriter::AddAbsentScript() {
    Scripts().push_back(std::nullopt);
    return static_cast<int>(Scripts().size()) - 1;
}

int DataFileWriter::AddTimeline(const std::string& name, std::vector<TimelineMoment> moments) {
    auto& list = Chunk<TimelineChunk>().timelines;
    Timeline t;
    t.name = name;
    t.moments = std::move(moments);
    list.push_back(std::move(t));
    return static_cast<int>(list.size()) - 1;
}

int DataFileWriter::AddAbsentTimeline() {
    auto& list = Chunk<TimelineChunk>().timelines;
    list.push_back(std::nullopt);
    return static_cast<int>(list.size()) - 1;
}

void DataFileWriter::AddRawChunk(const std::string& tag, std::vector<uint8_t> body) {
    raw_.push_back(std::make_unique<RawChunk>(tag, std::move(body)));
}

void DataFileWriter::OmitChunk(const std::string& tag) { omitted_.push_back(tag); }
void DataFileWriter::IncludeChunk(const std::string& tag) { included_.push_back(tag); }

// On failure *out is untouched and the report is empty, since both are filled only after the last
// check.
bool DataFileWriter::Build(std::vector<uint8_t>* out, std::string* error) {
    report_ = BuildReport();
    std::string scratch;
    if (!error) error = &scratch;
    BuildContext ctx(Chunk<HeaderChunk>().header, Chunk<CodeChunk>().model, strings_);
    auto listed = [](const std::vector<std::string>& list, const std::string& tag) {
        return std::find(list.begin(), list.end(), tag) != list.end();
    };

    // Which chunks, in which order.
    std::vector<ChunkContent*> slots;
    for (auto& c : contents_) {
        const std::string tag = c->Tag();
        // Omission is tested first, so it beats IncludeChunk for the same tag.
        if (listed(omitted_, tag)) continue;
        if (c->HasContent(ctx) || listed(included_, tag)) slots.push_back(c.get());
    }
    // Raw chunks are not asked whether they have content; an empty one is still written.
    for (auto& r : raw_)
        if (!listed(omitted_, r->Tag())) slots.push_back(r.get());
    const std::vector<std::string>& defaults = DefaultOrder();
    // Tags in order_ rank first, default tags follow, and unknown tags share the last rank. With
    // order_ = {"STRG"}, STRG gets 0, GEN8 gets 1, CODE gets 1 + 22 = 23 and an unknown tag gets 1
    // + 29 = 30.
    auto rank = [&](const std::string& tag) -> size_t {
        auto o = std::find(order_.begin(), order_.end(), tag);
        if (o != order_.end()) return static_cast<size_t>(o - order_.begin());
        auto d = std::find(defaults.begin(), defaults.end(), tag);
        if (d != defaults.end()) return order_.size() + static_cast<size_t>(d - defaults.begin());
        return order_.size() + defaults.size();
    };
    // The sort must be stable: chunks of equal rank keep the order of the two loops above, which
    // puts raw chunks behind modelled ones.
    std::stable_sort(slots.begin(), slots.end(),
                     [&](ChunkContent* a, ChunkContent* b) { return rank(a->Tag()) < rank(b->Tag()); });

    // First pass: every body, with its file offsets still open.
    std::vector<std::unique_ptr<ChunkBuilder>> bodies;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->Tag().size() != 4) {
            *error = "chunk tag '" + slots[i]->Tag() + "' does not have 4 characters";
            return false;
        }
        bodies.push_back(std::make_unique<ChunkBuilder>(&strings_));
    }
    // Build order differs from file order: a later stage can use what earlier ones left in ctx,
    // while bodies[i] stays tied to slots[i]. A chunk with a stage outside 0 to 2 would keep an
    // empty body.
    for (int stage = 0; stage <= 2; ++stage) {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->BuildStage() != stage) continue;
            std::string e;
            if (!slots[i]->Build(ctx, *bodies[i], &e)) {
                *error = slots[i]->Tag() + ": " + e;
                return false;
            }
        }
    }

    // Layout.
    std::vector<uint32_t> bodyAt(slots.size());
    // Starts behind the container's tag and length word; each chunk adds its own 8-byte header.
    // Bodies of 20 and 12 bytes land at 16 and 44, the file ends at 56 and the container length is
    // 48.
    uint64_t offset = 8;
    for (size_t i = 0; i < slots.size(); ++i) {
        bodyAt[i] = static_cast<uint32_t>(offset + 8);
        offset += 8 + bodies[i]->Size();
    }
    offset += malformation_.trailingBytes.size();
    // The sum is 64 bits wide so that it can pass the limit. The narrowed values in bodyAt may
    // have wrapped by then, but none is used before this return.
    if (offset > 0xffffffffull) {
        *error = "the file would exceed 4 GB";
        return false;
    }
    // Finds the first chunk with the tag, so references into a duplicated tag resolve to the
    // earlier one. *at keeps its value on failure.
    auto chunkBody = [&](const std::string& tag, uint32_t* at) {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->Tag() == tag) {
                *at = bodyAt[i];
                return true;
            }
        }
        return false;
    };
    uint32_t strgAt = 0;
    // The counts must agree too, so that each pool index has an offset. A string interned after
    // the string chunk recorded its entries would break this.
    const bool haveStrings = chunkBody(StringChunk::kTag, &strgAt) && ctx.stringEntries.size() == strings_.Count();

    // Second pass: fill in the offsets.
    for (size_t i = 0; i < slots.size(); ++i) {
        for (const Fixup& f : bodies[i]->Fixups()) {
            uint32_t value = 0;
            switch (f.kind) {
            case Fixup::Kind::StringText:
            case Fixup::Kind::StringEntry:
                if (!haveStrings || f.index >= ctx.stringEntries.size()) {
                    *error = slots[i]->Tag() + ": string \"" + strings_.Text(f.index) +
                             "\" needs the STRG chunk, which is not in the file";
                    return false;
                }
                // An entry starts with a 4-byte length word and the text follows. With strgAt 1000
                // and entry offset 12, StringEntry gives 1012 and StringText 1016.
                value = strgAt + ctx.stringEntries[f.index] + (f.kind == Fixup::Kind::StringText ? 4 : 0);
                break;
            case Fixup::Kind::ChunkOffset: {
                uint32_t base = bodyAt[i];
                // An empty chunk name means the chunk that holds the fixup, whose own body is the
                // preset base.
                if (!f.chunk.empty() && !chunkBody(f.chunk, &base)) {
                    *error = slots[i]->Tag() + " refers into " + f.chunk + ", which is not in the file";
                    return false;
                }
                value = base + f.offset;
                break;
            }
            }
            bodies[i]->PutU32(f.at, value);
        }
    }

    // The container.
    if (malformation_.containerTag.size() != 4) {
        *error = "the container tag must have 4 characters";
        return false;
    }
    ChunkBuilder file(&strings_);
    file.Bytes(malformation_.containerTag.data(), 4);
    file.U32(malformation_.containerLength ? *malformation_.containerLength : static_cast<uint32_t>(offset - 8));
    // Each length override is used once, so two overrides for one tag go to its first and second
    // chunk in file order.
    std::vector<bool> lengthUsed(malformation_.chunkLengths.size(), false);
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string tag = slots[i]->Tag();
        uint32_t length = static_cast<uint32_t>(bodies[i]->Size());
        for (size_t k = 0; k < malformation_.chunkLengths.size(); ++k) {
            if (!lengthUsed[k] && malformation_.chunkLengths[k].first == tag) {
                lengthUsed[k] = true;
                length = malformation_.chunkLengths[k].second;
                break;
            }
        }
        // Records the real body size even when the length word written below is overridden.
        report_.chunks.push_back({tag, bodyAt[i] - 8, bodyAt[i], static_cast<uint32_t>(bodies[i]->Size())});
        file.Bytes(tag.data(), 4);
        file.U32(length);
        file.Bytes(bodies[i]->Data().data(), bodies[i]->Size());
    }
    file.Bytes(malformation_.trailingBytes.data(), malformation_.trailingBytes.size());
    *out = std::move(file.Data());
    // Only shortens; a larger value has no effect. The report still describes the full layout.
    if (malformation_.truncateTo && *malformation_.truncateTo < out->size()) out->resize(*malformation_.truncateTo);

    // What went where.
    uint32_t codeAt = 0;
    const bool haveCode = chunkBody(CodeChunk::kTag, &codeAt);
    if (haveCode) {
        report_.codes = ctx.codePlacements;
        // Placements and references were recorded relative to the code chunk's body, so all are
        // shifted by the same base.
        for (CodePlacement& p : report_.codes) {
            p.entry += codeAt;
            p.bytecode += codeAt;
        }
        report_.variables = ctx.variables;
        report_.functions = ctx.functions;
        for (LinkRecord& r : report_.variables)
            for (uint32_t& ref : r.references) ref += codeAt;
        for (LinkRecord& r : report_.functions)
            for (uint32_t& ref : r.references) ref += codeAt;
    }
    // Otherwise the list stays empty, and StringText of the report has no valid index.
    if (haveStrings) {
        report_.stringEntries = ctx.stringEntries;
        for (uint32_t& s : report_.stringEntries) s += strgAt;
    }
    return true;
}

// Builds fully before opening the file, so a failed build leaves an existing one as it was. A
// failed write does not, because "wb" has already emptied it.
bool DataFileWriter::WriteFile(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!Build(&bytes, error)) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot open " + path + " for writing";
        return false;
    }
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only on closing, so this result counts as well. It runs
    // after a short write too, to release the handle.
    const bool closed = fclose(f) == 0;
    if (!ok || !closed) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace zvtools

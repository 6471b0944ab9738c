#include "core/code_linking.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/command_line.h"
#include "core/game_file.h"
#include "core/runner_state.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/objects.h"
#include "script/function_table.h"
#include "script/code.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/variable_names.h"
#include "script/vm.h"

const uint8_t Code_OldOpcodeMap[32] = {
    0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
    // Old 17 to 22 are the six comparisons; old 31 becomes 0x1F, not 0x1E.
    0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F};

namespace {

const char kTag[] = "Files/Code/Code_Link";
constexpr uint32_t kComparisonOpcode = 0x15;

uint32_t ReadWord(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}
void WriteWord(uint8_t* p, uint32_t w) { memcpy(p, &w, 4); }
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadWord(p)); }

// The name tables are static arrays whose destructors free only their item
// blocks, not the texts in them. A fatal error during the load (or any later
// exit()) ends the process without the shutdown that empties them, so the
// first load that fills them arranges for them to be emptied at exit, before
// those destructors run. After a normal shutdown this finds them empty.
void EmptyNameTablesAtExit() {
    static bool arranged = false;
    if (!arranged) arranged = atexit(Variable_Free) == 0;
}

// How a chain keeps its distances and what linking writes.
enum class ChainRule {
    NewVariable,  // distance: signed bits 0-27; bits 0-27 become the id
    OldVariable,  // distance: signed bits 0-28; bits 0-27 become the id
    Function,     // distance: the whole word; the whole word becomes the index
};

int32_t ChainDistance(uint32_t word, ChainRule rule) {
    switch (rule) {
    case ChainRule::NewVariable: return static_cast<int32_t>(word << 4) >> 4;
    case ChainRule::OldVariable: return static_cast<int32_t>(word << 3) >> 3;
    case ChainRule::Function: break;
    }
    return static_cast<int32_t>(word);
}

uint32_t LinkedWord(uint32_t word, ChainRule rule, int32_t value) {
    if (rule == ChainRule::Function) return static_cast<uint32_t>(value);
    // Bits 28-31 are flags of the reference, kept as they were.
    return (word & 0xF0000000u) | (static_cast<uint32_t>(value) & 0x0FFFFFFFu);
}

// The bytecode that chains may patch: the bodies of the file's "CODE"
// chunks, each with one mark per byte that linking has written, so that a
// chain that runs into itself or into another chain is caught.
class LinkTarget {
public:
    explicit LinkTarget(const char* chunkTag) : m_chunkTag(chunkTag) {}
    ~LinkTarget() {
        for (int i = 0; i < m_count; ++i) MemoryManager::Free(m_regions[i].marks);
    }
    LinkTarget(const LinkTarget&) = delete;
    LinkTarget& operator=(const LinkTarget&) = delete;

    // Finds the code chunks of the loaded file; false (with a message) when
    // base is not the loaded file.
    bool Open(const uint8_t* base) {
        if (!base || base != GameFile_Data || GameFile_Size < 8) {
            MainConsole->Output("Chunk %s: it does not belong to the loaded game data\n", m_chunkTag);
            return false;
        }
        const uint64_t size = static_cast<uint64_t>(GameFile_Size);
        uint64_t at = 8;
        while (at + 8 <= size && m_count < kMaxRegions) {
            const uint64_t length = ReadWord(base + at + 4);
            if (length > size - at - 8) break;
            if (memcmp(base + at, "CODE", 4) == 0 && length > 0) {
                Region& region = m_regions[m_count];
                region.start = at + 8;
                region.end = at + 8 + length;
                region.marks = nullptr;
                ++m_count;
            }
            at += 8 + length;
        }
        return true;
    }

    // Patches exactly `count` references of the chain that starts at the
    // file offset first, writing value by the rule.
    bool PatchChain(const char* name, int32_t count, int32_t first, ChainRule rule, int32_t value) {
        int64_t at = first;
        for (int32_t k = 0; k < count; ++k) {
            Region* region = RegionOf(at);
            if (!region) {
                MainConsole->Output("Chunk %s: reference %d of \"%s\" at file offset %lld lies outside the code\n",
                                    m_chunkTag, k, name, static_cast<long long>(at));
                return false;
            }
            uint8_t* marks = Marks(region);
            if (!marks) {
                MainConsole->Output("Chunk %s: no memory to link \"%s\"\n", m_chunkTag, name);
                return false;
            }
            const uint64_t operand = static_cast<uint64_t>(at) + 4 - region->start;
            for (uint64_t b = operand; b < operand + 4; ++b) {
                if (marks[b >> 3] & (1u << (b & 7))) {
                    MainConsole->Output(
                        "Chunk %s: reference %d of \"%s\" at file offset %lld is linked twice (its reference chain "
                        "is malformed)\n",
                        m_chunkTag, k, name, static_cast<long long>(at));
                    return false;
                }
            }
            for (uint64_t b = operand; b < operand + 4; ++b) marks[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
            uint8_t* word = GameFile_Data + at + 4;
            const uint32_t old = ReadWord(word);
            WriteWord(word, LinkedWord(old, rule, value));
            at += ChainDistance(old, rule);
        }
        return true;
    }

private:
    static constexpr int kMaxRegions = 8;
    struct Region {
        uint64_t start;  // file offsets of the body
        uint64_t end;
        uint8_t* marks;  // one bit per byte, made on first use
    };

    // The region holding the instruction word at `at` and its operand word.
    Region* RegionOf(int64_t at) {
        if (at < 0) return nullptr;
        const uint64_t u = static_cast<uint64_t>(at);
        for (int i = 0; i < m_count; ++i) {
            if (u >= m_regions[i].start && u < m_regions[i].end && m_regions[i].end - u >= 8) return &m_regions[i];
        }
        return nullptr;
    }
    uint8_t* Marks(Region* region) {
        if (!region->marks) {
            const uint64_t bytes = (region->end - region->start + 7) / 8;
            region->marks = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, kTag, __LINE__, true));
        }
        return region->marks;
    }

    const char* m_chunkTag;
    Region m_regions[kMaxRegions];
    int m_count = 0;
};

// A name of a record: false (with a message) when the reference leaves the file.
bool RecordName(const char* chunkTag, int record, uint32_t reference, const char** name) {
    if (GameFile_String(reference, name)) return true;
    MainConsole->Output("Chunk %s: the name of record %d lies outside the file\n", chunkTag, record);
    return false;
}

bool NamelessRecord(const char* chunkTag, int record) {
    MainConsole->Output("Chunk %s: record %d has references but no name\n", chunkTag, record);
    return false;
}

// With the collector on, "arguments" is the arguments object of a call.
constexpr int32_t kArgumentsId = 10000000;

bool VariablesOld(const uint8_t* body, uint32_t length, LinkTarget& target) {
    int record = 0;
    for (uint32_t at = 0; length - at >= 12; at += 12, ++record) {
        const uint8_t* r = body + at;
        const char* name = nullptr;
        if (!RecordName("VARI", record, ReadWord(r), &name)) return false;
        const int32_t count = ReadI32(r + 4);
        if (!name) {
            if (count > 0) return NamelessRecord("VARI", record);
            continue;
        }
        const int32_t id = Variable_Global_FindOrAdd(name);
        if (!target.PatchChain(name, count, ReadI32(r + 8), ChainRule::OldVariable, id)) return false;
    }
    return true;
}

// The slots an instruction can name: its 28 id bits hold 100000 + slot.
constexpr int64_t kReachableSlots = (int64_t{1} << 28) - VARIABLE_ID_BASE;

// Links one new-layout record; false when the load must stop.
bool VariableRecord(const uint8_t* r, int record, LinkTarget& target) {
    const char* name = nullptr;
    if (!RecordName("VARI", record, ReadWord(r), &name)) return false;
    const int32_t scope = ReadI32(r + 4);
    const int32_t id = ReadI32(r + 8);
    int32_t result;
    if (id == VARIABLE_KIND_LOOKUP) {
        if (Game_CollectorOn && strcmp(name, "arguments") == 0) {
            result = Variable_SetName("arguments", VARIABLE_KIND_INSTANCE, kArgumentsId);
        } else {
            result = Variable_SetName(name, VARIABLE_KIND_LOOKUP, VARIABLE_KIND_LOOKUP);
        }
    } else if (Game_CollectorOn && scope == VARIABLE_KIND_GLOBAL) {
        // With the collector on the globals object numbers its slots by the
        // name hash like every other object (the library's globals among
        // them), so a global is linked by its name, not by its record's id.
        const int32_t slot = Variable_FindOrAddSlot(nullptr, name);
        result = slot >= 0 ? slot + VARIABLE_ID_BASE : -1;
    } else {
        result = Variable_SetName(name, scope, id);
    }
    if (result < 0) {
        ZVError("Error on load\nUnable to find variable %s\n", name);
        return false;
    }
    return target.PatchChain(name, ReadI32(r + 12), ReadI32(r + 16), ChainRule::NewVariable, result);
}

bool VariablesNew(const uint8_t* body, uint32_t length, LinkTarget& target) {
    const int32_t globals = ReadI32(body);
    int32_t instances = ReadI32(body + 4);
    if (instances == 0) instances = 2;
    const int32_t locals = ReadI32(body + 8);
    // The counts need not match the records (ids may leave holes or lie
    // beyond them); only a count no instruction could reach is refused. The
    // tables grow to the counts as names arrive, so a large count costs
    // nothing up front.
    if (globals < 0 || instances < 0 || locals < 0 || globals > kReachableSlots || instances > kReachableSlots ||
        locals > kReachableSlots) {
        MainConsole->Output("Chunk VARI: variable counts %d/%d/%d are not between 0 and %lld, the variables an "
                            "instruction can name\n",
                            globals, instances, locals, static_cast<long long>(kReachableSlots));
        return false;
    }
    Variable_InitTables(globals, instances);
    Variable_LocalCount = locals;
    DebugConsole->Output("got %d global variables\n", globals);
    DebugConsole->Output("got %d instance variables\n", instances);
    DebugConsole->Output("got %d local variables\n", locals);
    if (Game_CollectorOn) Variable_SetName("arguments", VARIABLE_KIND_INSTANCE, kArgumentsId);

    // The instance records go first: with the collector on, globals take
    // slots by name from the table they fill, and a slot handed to a global
    // must not be one a later record names. Then the globals, then the
    // look-ups, which so find a name whichever record declares it.
    uint32_t end = 12;
    while (length - end >= 20 && ReadWord(body + end) != 0) end += 20;
    auto passOf = [](const uint8_t* r) {
        if (ReadI32(r + 8) == VARIABLE_KIND_LOOKUP) return 2;
        return ReadI32(r + 4) == VARIABLE_KIND_GLOBAL ? 1 : 0;
    };
    for (int pass = 0; pass < 3; ++pass) {
        int record = 0;
        for (uint32_t at = 12; at < end; at += 20, ++record) {
            const uint8_t* r = body + at;
            if (passOf(r) != pass) continue;
            if (!VariableRecord(r, record, target)) return false;
        }
    }
    return true;
}

// Resolves and links `count` 12-byte function records at body.
bool FunctionRecords(const uint8_t* records, uint32_t count, LinkTarget& target) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + 12 * static_cast<size_t>(i);
        const char* name = nullptr;
        if (!RecordName("FUNC", static_cast<int>(i), ReadWord(r), &name)) return false;
        const int32_t references = ReadI32(r + 4);
        if (!name) {
            if (references > 0) return NamelessRecord("FUNC", static_cast<int>(i));
            continue;
        }
        int32_t index = -1;
        if (!Code_Function_Find(name, &index)) return CodeLink_FunctionNotFound(name);
        if (!target.PatchChain(name, references, ReadI32(r + 8), ChainRule::Function, index)) return false;
    }
    return true;
}

}  // namespace

bool CodeLink_FunctionNotFound(const char* name) {
    char text[1024];
    snprintf(text, sizeof text, "Error on load\nUnable to find function %s\n", name ? name : "");
    Error_Show(text, true);
    EndOrExit();
    return false;
}

// ----------------------------------------------------------------- walkers

uint32_t Code_RemapWord(uint32_t word) {
    const uint32_t top = word >> 24;
    const uint32_t opcode = Code_OldOpcodeMap[top & 0x1F];
    uint32_t remapped = (word & 0xE0FFFFFFu) | (opcode << 24);
    // The old comparisons 17 to 22 carry their kind (1 to 6) in the opcode.
    if (opcode == kComparisonOpcode) remapped = (remapped & 0xFFFF00FFu) | (((top - 16) & 0xFF) << 8);
    return remapped;
}

int32_t Code_NextInstruction(const uint8_t* bytes, int32_t index) {
    return index + static_cast<int32_t>(VM_InstructionSize(ReadWord(bytes + index)));
}

int32_t Code_RemapInstruction(uint8_t* bytes, int32_t index) {
    const uint32_t word = ReadWord(bytes + index);
    WriteWord(bytes + index, Code_RemapWord(word));
    // The length comes from the old word; the remap keeps bit 30 and the types.
    return index + static_cast<int32_t>(VM_InstructionSize(word));
}

void Code_RemapBlock(uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i >= 0 && i <= length - 4;) i = Code_RemapInstruction(bytes, i);
}

int32_t Code_WalkBlock(const uint8_t* bytes, int32_t length) {
    int32_t count = 0;
    for (int32_t i = 0; i >= 0 && i <= length - 4; ++count) i = Code_NextInstruction(bytes, i);
    return count;
}

// ------------------------------------------------------------------ chunks

bool Code_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base) {
    if (Game_NewCodeFormat) return true;
    if (length < 4) {
        MainConsole->Output("Chunk CODE: too short for its entry count\n");
        return false;
    }
    const uint32_t count = ReadWord(body);
    if (count > (length - 4) / 4) {
        MainConsole->Output("Chunk CODE: its entry list does not fit in it\n");
        return false;
    }
    // Old entries hold their bytecode inline; all of it must lie in this chunk.
    const uint64_t chunkStart = static_cast<uint64_t>(body - base);
    const uint64_t chunkEnd = chunkStart + length;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = ReadWord(body + 4 + 4 * static_cast<size_t>(i));
        if (entry < chunkStart || entry > chunkEnd || chunkEnd - entry < 8) {
            MainConsole->Output("Chunk CODE: entry %u at file offset %llu lies outside the chunk\n", i,
                                static_cast<unsigned long long>(entry));
            return false;
        }
        const int32_t codeLength = ReadI32(base + entry + 4);
        if (codeLength <= 0) continue;
        if (static_cast<uint64_t>(codeLength) > chunkEnd - entry - 8) {
            MainConsole->Output("Chunk CODE: the bytecode of entry %u runs past the end of the chunk\n", i);
            return false;
        }
        Code_RemapBlock(base + entry + 8, codeLength);
    }
    return true;
}

bool VARI_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    // A new-layout chunk this short holds no whole record after its counts;
    // it is passed over. Old-layout records are 12 bytes with no header, so
    // there one or two variables make a shorter chunk that must still be
    // linked: left unlinked, their operands would keep chain distances where
    // the code expects variable ids.
    if (length < 32 && Game_NewCodeFormat) return true;
    EmptyNameTablesAtExit();
    Variable_GlobalCount = 0;
    Variable_InstanceCount = 0;
    Variable_LocalCount = 0;
    LinkTarget target("VARI");
    if (!target.Open(base)) return false;
    return Game_NewCodeFormat ? VariablesNew(body, length, target) : VariablesOld(body, length, target);
}

bool Func_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    LinkTarget target("FUNC");
    if (!target.Open(base)) return false;
    if (!Game_NewCodeFormat) return FunctionRecords(body, length / 12, target);

    if (length < 4) {
        MainConsole->Output("Chunk FUNC: too short for its function count\n");
        return false;
    }
    const uint32_t count = ReadWord(body);
    if (count > (length - 4) / 12) {
        MainConsole->Output("Chunk FUNC: its %u function records do not fit in it\n", count);
        return false;
    }
    if (!FunctionRecords(body + 4, count, target)) return false;
    // The names of each code's locals follow the records.
    const uint32_t localsAt = 4 + 12 * count;
    if (localsAt == length) return true;
    return Variable_LoadLocalNames(body + localsAt, length - localsAt, GameFile_Data,
                                   static_cast<size_t>(GameFile_Size));
}

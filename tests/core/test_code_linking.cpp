// Linking of the data file's bytecode: the old opcode remap, the variable and
// function reference chains in both layouts, and the refusal of chains that
// leave the code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code_linking.h"
#include "core/game_load_support.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/code.h"
#include "script/variable_names.h"

namespace {

// The variable name tables live until the process ends; they are emptied
// after the last test so that the leak checker finds every name freed.
class FreeVariableNames : public ::testing::Environment {
public:
    void TearDown() override { Variable_InitTables(0, 0); }
};
::testing::Environment* const kFreeVariableNames = ::testing::AddGlobalTestEnvironment(new FreeVariableNames);

// Copies the word out because an offset into a byte buffer need not be aligned for a uint32_t.
// There is no range check: the caller must keep at + 4 within the buffer.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t w;
    memcpy(&w, bytes.data() + at, 4);
    return w;
}
void PutWord(std::vector<uint8_t>* bytes, size_t at, uint32_t w) { memcpy(bytes->data() + at, &w, 4); }

int32_t FunctionIndex(const char* name) {
    int32_t index = -1;
    Code_Function_Find(name, &index);
    return index;
}

// ------------------------------------------------------------ opcode remap

TEST(CodeRemap, EveryOldOpcodeTakesItsNewNumber) {
    // Indexed by old opcode. Old 17 to 22 all fold into 0x15, so what follows moves back: old 16
    // is 0x14, old 23 is 0x16 and old 30 is 0x1D. Old 31 breaks the run by going to 0x1F, leaving
    // 0x1E unused.
    const uint8_t expected[32] = {0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                  0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15,
                                  0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F};
    for (uint32_t old = 0; old < 32; ++old) {
        // The opcode sits in the low five bits of the top byte. Numbers below 32 leave the three
        // flag bits above it clear, so the whole top byte can be compared.
        EXPECT_EQ(Code_RemapWord(old << 24) >> 24, expected[old]) << "old opcode " << old;
    }
}

TEST(CodeRemap, WordRules) {
    struct Case {
        const char* name;
        uint32_t old;
        uint32_t expected;
    };
    // The comparison kind is the old opcode minus 16, written to bits 8-15: 0x13 is old 19, so
    // 0x1300FF00 loses its 0xFF and becomes 0x15000300. In 0xC1520004 the top byte splits into
    // flags 0xC0 and old opcode 1, which maps to 5 and gives 0xC5.
    const Case cases[] = {
        {"old 16 becomes 0x14 and keeps bits 8-15", 0x10025A00, 0x14025A00},
        {"old 17 is comparison kind 1", 0x11550000, 0x15550100},
        {"old 22 with the operand flag clear is comparison kind 6", 0x16550000, 0x15550600},
        {"a comparison's old bits 8-15 are replaced", 0x1300FF00, 0x15000300},
        {"the top three bits stay (operand flag, bit 31)", 0xC1520004, 0xC5520004},
        {"old 31 becomes 0x1F, not 0x1E", 0x1F000000, 0x1F000000},
        {"old 30 becomes 0x1D", 0x1E0F0000, 0x1D0F0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Code_RemapWord(c.old), c.expected) << c.name;
    }
}

TEST(CodeRemap, BlockStepsOverOperandsWithoutTouchingThem) {
    // push.i (4-byte operand that looks like old opcode 17), push.d (8 bytes),
    // then old opcode 1 without operand.
    std::vector<uint8_t> block(24);
    // The value is 0x5F020000: operand flag 0x40, old opcode 31 and type 2, which means a 4-byte
    // operand. The push at offset 8 has type 0 and an 8-byte operand.
    PutWord(&block, 0, 0x40020000 | (0x1Fu << 24));
    PutWord(&block, 4, 0x11000000);
    PutWord(&block, 8, 0x40000000 | (0x1Fu << 24));
    PutWord(&block, 12, 0x11000000);
    PutWord(&block, 16, 0x11000000);
    PutWord(&block, 20, 0x01550000);
    // The instructions start at 0, 8 and 20: 4 + 4 bytes, then 4 + 8, then 4 without an operand. A
    // wrong operand size would put the walk out of step and change the count.
    EXPECT_EQ(Code_WalkBlock(block.data(), 24), 3);
    EXPECT_EQ(Code_NextInstruction(block.data(), 0), 8);
    EXPECT_EQ(Code_NextInstruction(block.data(), 8), 20);

    Code_RemapBlock(block.data(), 24);
    EXPECT_EQ(WordAt(block, 0), 0x5F020000u);
    // Taken for an instruction, this word would have become 0x15000100, so an unchanged value
    // shows it was stepped over.
    EXPECT_EQ(WordAt(block, 4), 0x11000000u) << "operand left alone";
    EXPECT_EQ(WordAt(block, 12), 0x11000000u);
    EXPECT_EQ(WordAt(block, 16), 0x11000000u);
    EXPECT_EQ(WordAt(block, 20), 0x05550000u);
}

TEST(CodeRemap, AnInstructionCutOffByTheEndOfItsBlockEndsTheWalk) {
    // push.d whose 8-byte operand runs past the block: its word is remapped,
    // nothing after it is read.
    std::vector<uint8_t> block(8);
    PutWord(&block, 0, 0x40000000 | (0x1Fu << 24));
    PutWord(&block, 4, 0x11000000);
    Code_RemapBlock(block.data(), 8);
    EXPECT_EQ(WordAt(block, 0), 0x5F000000u);
    EXPECT_EQ(WordAt(block, 4), 0x11000000u);
}

// ------------------------------------------------------------ chains

const char kVariableCode[] = R"(
    push.v global.score
    push.v self.hp
    add.v.v
    pop.v.v global.score
    push.v self.hp
    pop.v.v self.hp
    push.v global.score
    call.i string, 1
    call.i string, 1
    popz.v
    exit.i
)";

// Every byte the load changed lies in the operand word of a listed reference.
::testing::AssertionResult OnlyOperandsChanged(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                               const zvtools::BuildReport& report) {
    // One flag per byte of the file. A reference is the offset of an instruction word and its
    // operand is the word after it, so a reference at 100 permits changes to bytes 104 to 107
    // only.
    std::vector<bool> operand(before.size(), false);
    for (const auto* list : {&report.variables, &report.functions}) {
        for (const zvtools::LinkRecord& r : *list) {
            for (uint32_t at : r.references) {
                for (uint32_t b = at + 4; b < at + 8; ++b) operand[b] = true;
            }
        }
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i] && !operand[i]) return ::testing::AssertionFailure() << "byte " << i << " changed";
    }
    return ::testing::AssertionSuccess();
}

TEST(CodeLinking, NewLayoutWritesIdsIntoEveryReferenceAndKeepsTheFlags) {
    zvtools::DataFileWriter w;
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", kVariableCode, &error), 0) << error;
    // This copy keeps the distances as they were built, while the load patches the buffer that
    // LoadedBytes returns. Comparing the two needs both.
    std::vector<uint8_t> before = Build(w);
    LoadResult r = LoadBytes(before);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    const std::vector<uint8_t>& after = LoadedBytes();
    const zvtools::BuildReport& report = w.Report();

    ASSERT_FALSE(report.variables.empty());
    for (const zvtools::LinkRecord& rec : report.variables) {
        // A chain with a single reference would not show that the loader follows the distance to
        // the next one, so each variable has to be used at least twice.
        ASSERT_GE(rec.references.size(), 2u) << rec.name;
        // In this layout the id comes from the record itself, moved up by VARIABLE_ID_BASE.
        const uint32_t id = static_cast<uint32_t>(rec.id + VARIABLE_ID_BASE);
        for (uint32_t at : rec.references) {
            // Before linking, the low 28 bits hold the distance to the next reference; linking
            // replaces them with the id and keeps the top four bits. With id 100000 (0x186A0), an
            // operand 0xA0000040 would become 0xA00186A0.
            EXPECT_EQ(WordAt(after, at + 4), (WordAt(before, at + 4) & 0xF0000000u) | id)
                << rec.name << " at " << at;
        }
    }
    ASSERT_EQ(report.functions.size(), 1u);
    for (uint32_t at : report.functions[0].references) {
        // A function operand carries no flags, so the whole word is the index in the function
        // table.
        EXPECT_EQ(static_cast<int32_t>(WordAt(after, at + 4)), FunctionIndex("string"));
    }
    EXPECT_TRUE(OnlyOperandsChanged(before, after, report));
}

TEST(CodeLinking, OldLayoutLooksNamesUpAndRemapsTheOpcodes) {
    const char source[] = R"(
        push.v self.speed_bonus
        push.v global.lives
        set.v.v lt
        bf skip
        push.v self.speed_bonus
        pop.v.v global.lives
    skip:
        push.v global.lives
        call.i string, 1
        pop.v.v self.speed_bonus
        exit.i
    )";
    // Two names make a 24-byte chunk: still linked in this layout.
    zvtools::DataFileWriter w;
    // Version 14 selects the old layout; the check of Game_NewCodeFormat after the load confirms
    // it.
    w.Header().version = 14;
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", source, &error), 0) << error;
    std::vector<uint8_t> before = Build(w);
    LoadResult r = LoadBytes(before);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    ASSERT_FALSE(Game_NewCodeFormat);
    const std::vector<uint8_t>& after = LoadedBytes();
    const zvtools::BuildReport& report = w.Report();

    for (const zvtools::LinkRecord& rec : report.variables) {
        // The id comes from the name table here, not from the record. It already includes
        // VARIABLE_ID_BASE, so nothing is added to it below.
        const int32_t id = Variable_Shared_Find(rec.name.c_str());
        ASSERT_GE(id, VARIABLE_ID_BASE) << rec.name;
        for (uint32_t at : rec.references) {
            EXPECT_EQ(WordAt(after, at + 4), (WordAt(before, at + 4) & 0xF0000000u) | static_cast<uint32_t>(id))
                << rec.name;
        }
    }
    for (uint32_t at : report.functions[0].references) {
        EXPECT_EQ(static_cast<int32_t>(WordAt(after, at + 4)), FunctionIndex("string"));
    }
    // The instruction words read as the current numbering again.
    zvtools::AssembledCode assembled;
    zvtools::Assembler assembler;
    ASSERT_TRUE(assembler.Assemble(source, &assembled)) << assembler.ErrorText();
    // Assembling the same source directly gives the words in the current numbering. Only the
    // indices listed as instructions are compared, because linking has rewritten the operand words
    // in between. Index i is counted in words, hence the 4 * i.
    const uint32_t bytecode = report.codes[0].bytecode;
    for (size_t i : assembled.instructions) {
        EXPECT_EQ(WordAt(after, bytecode + 4 * i), assembled.words[i]) << "instruction at word " << i;
    }
}

// The file offset of record `index` of a chunk (new "VARI" records start
// after its three counts).
size_t RecordAt(const zvtools::BuildReport& report, const char* tag, size_t index) {
    // The chunk must be present, since the result of Find is used unchecked. "VARI" records are 20
    // bytes after 12 bytes of counts, so record 2 is at body + 52; the other records are 12 bytes
    // after a 4-byte count, so record 2 is at body + 28.
    const zvtools::ChunkPlacementInfo* chunk = report.Find(tag);
    if (std::string(tag) == "VARI") return chunk->body + 12 + 20 * index;
    return chunk->body + 4 + 12 * index;
}

TEST(CodeLinking, ExactlyTheRecordsCountOfReferencesIsPatched) {
    zvtools::DataFileWriter w;
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", "push.v global.score\npop.v.v global.score\nexit.i\n", &error), 0)
        << error;
    const std::vector<uint8_t> built = Build(w);
    const zvtools::BuildReport report = w.Report();
    ASSERT_EQ(report.variables.size(), 1u);
    const std::vector<uint32_t> refs = report.variables[0].references;
    ASSERT_EQ(refs.size(), 2u);
    // A variable record holds its reference count at offset 12 and the offset of its first
    // reference at 16.
    const size_t countField = RecordAt(report, "VARI", 0) + 12;

    // The built count is 2. With 1 only the first reference may be patched; 0 and the negative -3
    // must patch nothing at all.
    for (int32_t count : {0, 1, -3}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes = built;
        PutWord(&bytes, countField, static_cast<uint32_t>(count));
        // The second reference's distance is not 0 either: the count alone decides.
        PutWord(&bytes, refs[1] + 4, (WordAt(bytes, refs[1] + 4) & 0xF0000000u) | 0x40);
        // Read after the distance was changed to 0x40, so it is the value the load was given and
        // not the one that was built.
        const uint32_t second = WordAt(bytes, refs[1] + 4);
        const uint32_t first = WordAt(bytes, refs[0] + 4);
        LoadResult r = LoadBytes(bytes);
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        EXPECT_EQ(WordAt(LoadedBytes(), refs[1] + 4), second);
        if (count == 1) {
            // The only record has id 0, so its linked operand is the base itself under the kept
            // flags.
            EXPECT_EQ(WordAt(LoadedBytes(), refs[0] + 4), (first & 0xF0000000u) | VARIABLE_ID_BASE);
        } else {
            EXPECT_EQ(WordAt(LoadedBytes(), refs[0] + 4), first);
        }
    }
}

TEST(CodeLinking, MalformedChainsFailTheLoadWithoutWritingOutsideTheCode) {
    zvtools::DataFileWriter w;
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", kVariableCode, &error), 0) << error;
    const std::vector<uint8_t> built = Build(w);
    const zvtools::BuildReport report = w.Report();
    const zvtools::ChunkPlacementInfo code = *report.Find("CODE");
    const size_t variable = RecordAt(report, "VARI", 0);
    const size_t function = RecordAt(report, "FUNC", 0);
    // References are file offsets of instruction words. The distance to the next reference is in
    // the operand, so the cases below overwrite the word at + 4.
    const uint32_t firstVariable = report.variables[0].references[0];
    const uint32_t firstCall = report.functions[0].references[0];

    // The field inPreScan tells which pass must refuse the file: variable chains are followed in
    // GameFile_PreScan, function chains later in GameFile_Dispatch.
    struct Case {
        const char* name;
        size_t field;
        uint32_t value;
        const char* message;
        bool inPreScan;
    };
    // 0xFFFFFFFC is -4 when signed, and adding 4 for the operand wraps round to 0, so a check on
    // the sum alone would miss it. A chain starting in the last word of the code has its operand
    // beyond the end. A distance of 0 leads a reference back to itself, which would patch it
    // twice.
    const Case cases[] = {
        {"a variable chain starting in the header", variable + 16, 8, "lies outside the code", true},
        {"a variable chain starting before the file", variable + 16, 0xFFFFFFFC, "lies outside the code", true},
        {"a distance leading past the file", firstVariable + 4, 0x07FFFFF0, "lies outside the code", true},
        {"a distance of 0 before the last reference", firstVariable + 4, 0, "linked twice", true},
        {"a function chain starting past the code", function + 8, code.body + code.length - 4,
         "lies outside the code", false},
        {"a function distance leading back onto itself", firstCall + 4, 0, "linked twice", false},
        {"a variable name outside the file", variable, 0x7FFFFFF0, "the name of record 0 lies outside the file",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = built;
        if (c.field == firstVariable + 4 || c.field == firstCall + 4) {
            // Distances live in the low bits; the flags above them stay.
            const uint32_t mask = c.field == firstCall + 4 ? 0xFFFFFFFFu : 0x0FFFFFFFu;
            PutWord(&bytes, c.field, (WordAt(bytes, c.field) & ~mask) | c.value);
        } else {
            PutWord(&bytes, c.field, c.value);
        }
        LoadResult r = LoadBytes(bytes);
        EXPECT_FALSE(r.preScan && r.dispatch);
        // A broken function chain must still get through the pre-scan; otherwise the load would
        // have failed for some other reason than the one tested.
        EXPECT_EQ(r.preScan, !c.inPreScan);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // References ahead of the broken one may already be patched when the load gives up, so
            // bytes inside the code chunk may differ. Everything outside it must equal the input.
            if (i >= code.body && i < code.body + code.length) continue;
            ASSERT_EQ(bytes[i], LoadedBytes()[i]) << "byte " << i << " outside the code changed";
        }
    }
}

TEST(CodeLinking, OldCodeEntriesOutsideTheirChunkFailTheLoad) {
    zvtools::DataFileWriter w;
    w.Header().version = 14;
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", "push.v self.a\npop.v.v self.a\nexit.i\n", &error), 0) << error;
    const std::vector<uint8_t> built = Build(w);
    const zvtools::ChunkPlacementInfo code = *w.Report().Find("CODE");
    // In the old layout the chunk body starts with a count followed by the entry offsets, so the
    // first offset is at body + 4. The entry itself holds its bytecode length at + 4.
    const uint32_t entry = w.Report().codes[0].entry;

    struct Case {
        const char* name;
        size_t field;
        uint32_t value;
        const char* message;
    };
    // The second case points at the first byte after the chunk, the smallest offset beyond it. In
    // the third, a length equal to the whole chunk cannot fit, because the bytecode starts some
    // way into it.
    const Case cases[] = {
        {"entry offset in the header", code.body + 4, 12, "lies outside the chunk"},
        {"entry offset past the chunk", code.body + 4, code.body + code.length, "lies outside the chunk"},
        {"bytecode length past the chunk", entry + 4, code.length, "runs past the end of the chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = built;
        PutWord(&bytes, c.field, c.value);
        LoadResult r = LoadBytes(bytes);
        // Old code entries are checked during the dispatch, so the pre-scan has to succeed for
        // these files.
        EXPECT_TRUE(r.preScan);
        EXPECT_FALSE(r.dispatch);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(CodeLinking, VariableCountsAndTheArgumentsObject) {
    zvtools::DataFileWriter w;
    w.Header().optionFlags = 0x8000;  // collector on
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Script_f", "push.v builtin.arguments\npop.v.v self.a\nexit.i\n", &error), 0) << error;
    // The chunk declares no instance variables, and the load is still expected to report 2.
    w.Code().instanceCount = 0;
    std::vector<uint8_t> before = Build(w);
    LoadResult r = LoadBytes(before, true);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    EXPECT_NE(r.output.find("got 2 instance variables\n"), std::string::npos) << r.output;

    // With the collector on, "arguments" is instance slot 10000000 rather
    // than a name to look up.
    for (const zvtools::LinkRecord& rec : w.Report().variables) {
        if (rec.name != "arguments") continue;
        // An id of -6 marks a record that has no number of its own and is resolved by its name.
        ASSERT_EQ(rec.id, -6);
        EXPECT_EQ(WordAt(LoadedBytes(), rec.references[0] + 4) & 0x0FFFFFFFu, 10000000u + VARIABLE_ID_BASE);
    }
    // FindSlot gives the bare slot, while the operand checked above holds the slot plus
    // VARIABLE_ID_BASE.
    EXPECT_EQ(Variable_Instance_FindSlot("arguments"), 10000000);
    // The flag is global and outlives this load, so it is switched off for the tests that follow.
    Game_CollectorOn = false;
}

// With the collector on, a global record links by its name to the slot the
// name hash gives (the numbering of every object, the globals object's
// among them), never to a slot an instance record holds; the counts need
// not match the records.
TEST(CodeLinking, CollectorGlobalsLinkByNameAndCountsNeedNotMatchTheRecords) {
    zvtools::DataFileWriter w;
    w.Header().optionFlags = 0x8000;  // collector on
    std::string error;
    ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", kVariableCode, &error), 0) << error;
    // The code uses only two names, hp and score, so both counts are larger than the records and
    // must be accepted as declared.
    w.Code().instanceCount = 8192;
    w.Code().globalCount = 3;
    std::vector<uint8_t> before = Build(w);
    LoadResult r = LoadBytes(before, true);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
    EXPECT_NE(r.output.find("got 8192 instance variables\n"), std::string::npos) << r.output;
    const int32_t hp = Variable_Instance_FindSlot("hp");
    const int32_t score = Variable_Instance_FindSlot("score");
    // The instance variable keeps slot 0 from its record. The exact slot of score depends on the
    // name hash, so it is only required to be valid and different from that of hp.
    EXPECT_EQ(hp, 0);
    EXPECT_GE(score, 0);
    EXPECT_NE(score, hp);
    for (const zvtools::LinkRecord& rec : w.Report().variables) {
        if (rec.name != "score") continue;
        // Scope -5 marks a global variable.
        ASSERT_EQ(rec.scope, -5);
        for (uint32_t at : rec.references)
            EXPECT_EQ(WordAt(LoadedBytes(), at + 4) & 0x0FFFFFFFu, static_cast<uint32_t>(score + VARIABLE_ID_BASE));
    }
    // The way back must work too: the id written into the operands has to give the name again when
    // it is looked up as a global.
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_GLOBAL, score + VARIABLE_ID_BASE), "score");
    Game_CollectorOn = false;
}

// A look-up record finds its name whichever record declares it, earlier or
// later in the chunk.
TEST(CodeLinking, ALookUpFindsANameDeclaredByALaterRecord) {
    for (bool collector : {false, true}) {
        SCOPED_TRACE(collector);
        zvtools::DataFileWriter w;
        if (collector) w.Header().optionFlags = 0x8000;
        std::string error;
        // Records follow the order of first use, so builtin.later becomes record 0 and the
        // self.later that declares the name becomes record 1. Resolving each look-up as soon as it
        // is read would not find the name yet.
        ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", "push.v builtin.later\npop.v.v self.later\nexit.i\n", &error), 0)
            << error;
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        ASSERT_EQ(w.Report().variables.size(), 2u);
        const zvtools::LinkRecord& lookUp = w.Report().variables[0];
        ASSERT_EQ(lookUp.id, -6);
        EXPECT_EQ(WordAt(LoadedBytes(), lookUp.references[0] + 4) & 0x0FFFFFFFu,
                  static_cast<uint32_t>(Variable_Instance_FindSlot("later") + VARIABLE_ID_BASE));
        Game_CollectorOn = false;
    }
}

// Counts that no instruction can reach (28-bit ids from 100000), or below 0,
// are refused with one line.
TEST(CodeLinking, UnreachableVariableCountsAreRefused) {
    // 1 << 30 is beyond the 28 bits of an operand, which end at 268435455, and 0xFFFFFFFF reads as
    // -1 when signed.
    for (uint32_t locals : {1u << 30, 0xFFFFFFFFu}) {
        zvtools::DataFileWriter w;
        std::string error;
        ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", kVariableCode, &error), 0) << error;
        w.Code().localCount = locals;
        LoadResult r = LoadWriter(w);
        EXPECT_FALSE(r.preScan && r.dispatch) << locals;
        const size_t at = r.output.find("Chunk VARI: variable counts");
        ASSERT_NE(at, std::string::npos) << r.output;
        // Searching again from just after the first hit proves that the chunk is reported once,
        // not once for each count or record.
        EXPECT_EQ(r.output.find("Chunk VARI", at + 1), std::string::npos) << r.output;
    }
}

TEST(CodeLinking, AShortVariableChunkIsPassedOver) {
    zvtools::DataFileWriter w;
    // The three counts and one record need 12 + 20 = 32 bytes, so 28 cannot hold a single record.
    // Read as counts, the filler would be negative and refused, so a successful load shows it was
    // not read.
    w.AddRawChunk("VARI", std::vector<uint8_t>(28, 0xEE));
    LoadResult r = LoadWriter(w);
    EXPECT_TRUE(r.preScan && r.dispatch) << r.output;
}

// A name that nothing answers to is a fatal load error: its message, then
// exit status 1. The variable names were read before it, and the process ends
// with exit(): in a build with the leak checker, none of them may be left
// behind.
void LoadToDeath(const std::vector<uint8_t>& bytes) {
    // The load reports on standard output, so that descriptor is pointed at standard error, where
    // the death test looks for the message.
    dup2(fileno(stderr), fileno(stdout));  // the death test reads standard error
    LoadedBytes() = bytes;
    Function_Free();
    if (GameFile_PreScan(LoadedBytes().data(), static_cast<int>(LoadedBytes().size()))) {
        GameFile_Dispatch(LoadedBytes().data(), static_cast<int>(LoadedBytes().size()));
    }
    fflush(stdout);
    // Reached only if the load returns. Status 0 then differs from the expected 1, so a load that
    // carries on fails the test.
    exit(0);
}

TEST(CodeLinkingDeathTest, UnknownNamesEndTheLoadWithStatus1) {
    struct Case {
        const char* name;
        const char* source;
        uint8_t version;
        const char* message;
    };
    // The first and third sources use hp and score before the unknown name, so there are names in
    // the tables when the process ends. The last one reads a name through builtin that no other
    // record declares.
    const Case cases[] = {
        {"function, new layout",
         "push.v self.hp\npop.v.v global.score\ncall.i no_such_function, 0\npopz.v\nexit.i\n", 15,
         "Error on load\nUnable to find function no_such_function"},
        {"function, old layout", "call.i no_such_function, 0\npop.v.v self.a\nexit.i\n", 14,
         "Error on load\nUnable to find function no_such_function"},
        {"variable looked up by name",
         "push.v self.hp\npop.v.v global.score\npush.v builtin.no_such_variable\npop.v.v self.a\nexit.i\n", 15,
         "Error on load\nUnable to find variable no_such_variable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::DataFileWriter w;
        w.Header().version = c.version;
        std::string error;
        ASSERT_GE(w.AddCode("qxl_Object_o_Step_0", c.source, &error), 0) << error;
        const std::vector<uint8_t> bytes = Build(w);
        // The load runs in a child process, so its exit and the globals it changes do not reach
        // this one. The output must hold the message and must not mention LeakSanitizer, which
        // would mean that something was left allocated at exit.
        EXPECT_EXIT(LoadToDeath(bytes), ::testing::ExitedWithCode(1),
                    ::testing::AllOf(::testing::HasSubstr(c.message),
                                     ::testing::Not(::testing::HasSubstr("LeakSanitizer"))));
    }
}

}  // namespace

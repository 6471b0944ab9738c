/*
 * Builds game data files with DataFileWriter and reads the bytes back with File, a small reader of
 * its own, so that a layout mistake shows as a wrong offset. A typical test fills a writer, passes
 * it to BuildOk, finds a chunk with Body and checks words at fixed distances from there. The
 * linking tests also follow reference chains through the bytecode and compare them with the
 * instruction positions that the source text implies. Tests of refusals call Build or AddCode
 * directly and look at the error text. The last test runs the zvwrite tool and reads its output in
 * the same way.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/data_file_writer.h"

namespace {

using zvtools::DataFileWriter;

// Reads a built file the way the loader does: little-endian words, string
// references as file offsets of zero-terminated text, chunks walked from 8.
struct File {
    std::vector<uint8_t> bytes;

    // An offset past the end fails the test but returns 0, so the remaining checks still run
    // without reading outside the vector. memcpy allows unaligned offsets and takes the bytes in
    // host order, which matches the file on a little-endian machine.
    uint32_t U32(size_t at) const {
        EXPECT_LE(at + 4, bytes.size());
        if (at + 4 > bytes.size()) return 0;
        uint32_t v;
        memcpy(&v, &bytes[at], 4);
        return v;
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    // Goes through U32, so four bytes must exist at this offset although two are used.
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(U32(at) & 0xffff); }
    uint64_t U64(size_t at) const { return U32(at) | (static_cast<uint64_t>(U32(at + 4)) << 32); }
    // Has no range check of its own: the caller must know that four bytes exist here, as Chunks
    // does through its loop condition.
    std::string Tag(size_t at) const { return std::string(reinterpret_cast<const char*>(&bytes[at]), 4); }
    // The text a string reference points at; "<none>" for 0.
    std::string Text(uint32_t ref) const {
        if (ref == 0) return "<none>";
        EXPECT_LT(ref, bytes.size());
        if (ref >= bytes.size()) return "<outside>";
        // Stops at the first zero byte. A text with a zero inside has to be read through its
        // length word, as the string table test does.
        return std::string(reinterpret_cast<const char*>(&bytes[ref]));
    }

    // body is the file offset just after the 8-byte chunk header and length leaves that header
    // out. The length word is therefore at body - 4, where many tests read it.
    struct Chunk {
        std::string tag;
        uint32_t body;
        uint32_t length;
    };
    // Walks the chunks; fails the test when a chunk leaves the file.
    std::vector<Chunk> Chunks() const {
        std::vector<Chunk> out;
        size_t at = 8;
        while (at + 8 <= bytes.size()) {
            Chunk c{Tag(at), static_cast<uint32_t>(at + 8), U32(at + 4)};
            EXPECT_LE(c.body + c.length, bytes.size()) << c.tag;
            out.push_back(c);
            // The next header follows at once, with no padding: a chunk with one byte at body 100
            // puts the next tag at 101.
            at = c.body + c.length;
        }
        EXPECT_EQ(at, bytes.size()) << "the chunks do not end at the end of the file";
        return out;
    }
    // Walks the file again on each call and returns the first chunk with this tag. When there is
    // none the test fails and 0 is returned, so later reads land at the start of the file.
    uint32_t Body(const std::string& tag) const {
        for (const Chunk& c : Chunks())
            if (c.tag == tag) return c.body;
        ADD_FAILURE() << "no chunk " << tag;
        return 0;
    }
};

// The failure is not fatal, so a test goes on with whatever bytes there are. The writer is passed
// by reference because tests read its Report and Strings afterwards, or build it a second time.
File BuildOk(DataFileWriter& w) {
    File f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    return f;
}

std::vector<std::string> Tags(const File& f) {
    std::vector<std::string> tags;
    for (const File::Chunk& c : f.Chunks()) tags.push_back(c.tag);
    return tags;
}

// ------------------------------------------------------------- container

TEST(DataFileContainer, FormLengthIsFileSizeMinus8AndChunksFillTheFile) {
    DataFileWriter w;
    int main = w.AddCode("qxl_Script_main", "push.i 1\npop.v.i global.a\nexit\n");
    ASSERT_GE(main, 0);
    w.AddScript("main", main);
    w.AddGlobalInitCode(main);
    // Calling Options is enough to bring the OPTN chunk in, even with no field set; the tests that
    // leave the call out get no such chunk.
    w.Options();
    File f = BuildOk(w);
    EXPECT_EQ(f.Tag(0), "FORM");
    EXPECT_EQ(f.U32(4), f.bytes.size() - 8);
    // The order is the writer's own and not that of the calls: the code was added first, yet CODE
    // comes after SCPT and GLOB.
    EXPECT_EQ(Tags(f), (std::vector<std::string>{"GEN8", "OPTN", "SCPT", "GLOB", "CODE", "VARI", "FUNC", "STRG"}));
    // The report agrees with the file.
    ASSERT_EQ(w.Report().chunks.size(), 8u);
    for (const File::Chunk& c : f.Chunks()) {
        const zvtools::ChunkPlacementInfo* p = w.Report().Find(c.tag);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->body, c.body);
        EXPECT_EQ(p->length, c.length);
        EXPECT_EQ(p->header + 8, c.body);
    }
}

TEST(DataFileContainer, RawChunksOrderAndOmissions) {
    DataFileWriter w;
    w.AddRawChunk("OBJT", {1, 2, 3, 4});   // a known tag takes its place in the default order
    w.AddRawChunk("ZZZZ", {});             // unknown tags follow the known chunks
    w.AddRawChunk("DAFL", {9});            // odd lengths are kept as given
    w.IncludeChunk("CODE");                // written even without entries
    w.OmitChunk("VARI");
    File f = BuildOk(w);
    // GEN8 and STRG are written without being asked for. The raw chunks are sorted in among them,
    // so DAFL precedes CODE although ZZZZ was added before it.
    EXPECT_EQ(Tags(f), (std::vector<std::string>{"GEN8", "OBJT", "DAFL", "CODE", "STRG", "ZZZZ"}));
    EXPECT_EQ(f.U32(f.Body("CODE")), 0u);
    EXPECT_EQ(f.bytes[f.Body("DAFL")], 9);
    EXPECT_EQ(f.U32(f.Body("DAFL") - 4), 1u);

    // A partial order is allowed: the named chunks lead and the rest follow in their default
    // order. The same writer is built again, so a build must not use up its contents.
    w.SetChunkOrder({"STRG", "ZZZZ"});
    File g = BuildOk(w);
    EXPECT_EQ(Tags(g), (std::vector<std::string>{"STRG", "ZZZZ", "GEN8", "OBJT", "DAFL", "CODE"}));
    // Moving the string table moves every reference with it.
    EXPECT_EQ(g.Text(g.U32(g.Body("GEN8") + 40)), "Project");
}

TEST(DataFileContainer, DeliberateFaultsForTheLoadersRefusals) {
    // apply plants one fault in the writer before the build, and check compares the result with an
    // unharmed file. The lambdas capture nothing, which is what lets them convert to plain
    // function pointers.
    struct Case {
        const char* name;
        void (*apply)(zvtools::Malformation&);
        void (*check)(const File& good, const File& bad);
    };
    const Case cases[] = {
        {"reversed_tag", [](zvtools::Malformation& m) { m.containerTag = "MROF"; },
         [](const File& good, const File& bad) {
             EXPECT_EQ(bad.Tag(0), "MROF");
             EXPECT_EQ(bad.U32(4), good.U32(4));
         }},
        {"wrong_length_word", [](zvtools::Malformation& m) { m.containerLength = 7; },
         [](const File& good, const File& bad) {
             EXPECT_EQ(bad.U32(4), 7u);
             EXPECT_EQ(bad.bytes.size(), good.bytes.size());
         }},
        {"truncated", [](zvtools::Malformation& m) { m.truncateTo = 30; },
         [](const File& good, const File& bad) {
             EXPECT_EQ(bad.bytes.size(), 30u);
             EXPECT_EQ(bad.U32(4), good.U32(4));  // still claims the full length
         }},
        {"chunk_length_past_the_end", [](zvtools::Malformation& m) { m.chunkLengths.push_back({"STRG", 0x10000}); },
         [](const File& good, const File& bad) {
             // The offset is taken from the good file, since walking the chunks of the bad one
             // would itself fail on the length that runs past the end.
             uint32_t strg = good.Body("STRG");
             EXPECT_EQ(bad.U32(strg - 4), 0x10000u);
             EXPECT_EQ(bad.bytes.size(), good.bytes.size());
         }},
        {"trailing_bytes_counted", [](zvtools::Malformation& m) { m.trailingBytes = {0xAA, 0xBB}; },
         [](const File& good, const File& bad) {
             EXPECT_EQ(bad.bytes.size(), good.bytes.size() + 2);
             // The two extra bytes belong to no chunk but are counted in the container length,
             // unlike the cases above where the length word and the file size disagree.
             EXPECT_EQ(bad.U32(4), bad.bytes.size() - 8);
         }},
    };
    // An untouched writer gives the reference file. The writers in the loop are untouched too,
    // apart from the fault, so differences come from the fault alone.
    DataFileWriter w0;
    File good = BuildOk(w0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        c.apply(w.Malform());
        File bad;
        std::string error;
        // The build must succeed and leave the error to whoever loads the file; a planted fault is
        // not a build error.
        ASSERT_TRUE(w.Build(&bad.bytes, &error)) << error;
        c.check(good, bad);
    }
}

TEST(DataFileContainer, BuildErrorsNameTheProblem) {
    {
        DataFileWriter w;
        w.OmitChunk("STRG");  // the header still refers to strings
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(w.Build(&out, &error));
        EXPECT_NE(error.find("needs the STRG chunk"), std::string::npos) << error;
    }
    {
        DataFileWriter w;
        // The call itself takes the seven-character tag; the refusal comes from Build.
        w.AddRawChunk("TOOLONG", {});
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(w.Build(&out, &error));
        EXPECT_NE(error.find("4 characters"), std::string::npos) << error;
    }
    {
        DataFileWriter w;
        w.Header().version = 14;  // old code layout: no popz, no shared bytecode
        std::string error;
        // The code assembles although the version is already 14. The old layout's limits are
        // applied by Build, so a successful AddCode doesn't promise a successful build.
        ASSERT_GE(w.AddCode("a", "push.i.e 1\npopz.i\n", &error), 0) << error;
        std::vector<uint8_t> out;
        EXPECT_FALSE(w.Build(&out, &error));
        EXPECT_NE(error.find("has no form in the old code layout"), std::string::npos) << error;
    }
    {
        DataFileWriter w;
        std::string error;
        EXPECT_EQ(w.AddCode("bad", "exit\npushx\n", &error), -1);
        EXPECT_EQ(error, "code 'bad': line 2: unknown mnemonic 'pushx'");
    }
}

// ---------------------------------------------------------------- header

struct HeaderCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    uint8_t version;
    // Counts together with the version: version 14 has the speed block with major 2 but not with
    // major 1.
    int32_t major;
    uint32_t roomOrderAt;   // offset of the room order count in the body
    bool displayName;       // string at 100
    bool featureMask;       // u64 at 112
    bool steamAndPort;      // 120 (v13) and 124 (v14)
    bool speed;             // 40 bytes and a float after the room order
};

// GoogleTest finds this by its name and argument type; without it a failing case would be printed
// as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderLayout : public testing::TestWithParam<HeaderCase> {};

// Writes a header with values that are easy to tell apart, then reads each field at the offset its
// version gives it. The flags of the case decide which fields are expected at all.
TEST_P(HeaderLayout, FieldsSitAtTheirOffsetsForTheVersion) {
    const HeaderCase& c = GetParam();
    DataFileWriter w;
    zvtools::GameHeader& h = w.Header();
    h.version = c.version;
    h.debuggerOff = 0;
    h.gameName = "gname";
    h.configName = "cfg";
    h.lastInstanceId = 100123;
    h.lastTileId = 10000456;
    h.gameId = 0xABCDEF;
    h.guid[0] = 0x11;
    h.guid[15] = 0x22;
    h.projectName = "proj";
    h.majorVersion = c.major;
    h.windowWidth = 800;
    h.windowHeight = 600;
    h.optionFlags = 0x8041;
    h.displayName = "disp";
    h.bytes104 = {1, 2, 3, 4, 5, 6, 7, 8};
    h.featureMask = 0x0200000000000001ull;
    h.steamValue = 77;
    h.debuggerPort = 6510;
    h.roomOrder = {3, 1, 2};
    h.gameSpeed = 30.0f;
    File f = BuildOk(w);
    const uint32_t b = f.Body("GEN8");
    EXPECT_EQ(f.bytes[b + 0], 0);
    EXPECT_EQ(f.bytes[b + 1], c.version);
    EXPECT_EQ(f.Text(f.U32(b + 4)), "gname");
    EXPECT_EQ(f.Text(f.U32(b + 8)), "cfg");
    EXPECT_EQ(f.U32(b + 12), 100123u);
    EXPECT_EQ(f.U32(b + 16), 10000456u);
    EXPECT_EQ(f.U32(b + 20), 0xABCDEFu);
    EXPECT_EQ(f.bytes[b + 24], 0x11);
    // The guid takes the 16 bytes from 24 to 39; checking both ends shows that it is neither
    // shortened nor moved.
    EXPECT_EQ(f.bytes[b + 39], 0x22);
    EXPECT_EQ(f.Text(f.U32(b + 40)), "proj");
    // Before version 8 the room order begins at 44, so these offsets would hit its count and
    // entries or lie past the header.
    if (c.version >= 8) {
        EXPECT_EQ(f.I32(b + 44), c.major);
        EXPECT_EQ(f.U32(b + 60), 800u);
        EXPECT_EQ(f.U32(b + 64), 600u);
        EXPECT_EQ(f.U32(b + 68), 0x8041u);
    }
    if (c.displayName) {
        EXPECT_EQ(f.Text(f.U32(b + 100)), "disp");
    }
    // In version 10 the room order starts at 104, straight after the display name. From 11 on,
    // eight bytes sit there and push it to 112.
    if (c.version >= 11) {
        EXPECT_EQ(f.bytes[b + 104], 1);
    }
    if (c.featureMask) {
        EXPECT_EQ(f.U64(b + 112), 0x0200000000000001ull);
    }
    if (c.steamAndPort) {
        EXPECT_EQ(f.U32(b + 120), 77u);
        if (c.version >= 14) {
            EXPECT_EQ(f.U32(b + 124), 6510u);
        }
    }
    // The room order is a count followed by the ids in the order given. They are not sorted: 3, 1,
    // 2 must come back as 3, 1, 2.
    const uint32_t r = b + c.roomOrderAt;
    EXPECT_EQ(f.U32(r), 3u);
    EXPECT_EQ(f.U32(r + 4), 3u);
    EXPECT_EQ(f.U32(r + 8), 1u);
    EXPECT_EQ(f.U32(r + 12), 2u);
    uint32_t end = c.roomOrderAt + 16;
    if (c.speed) {
        float speed;
        // The 16 bytes of count and three ids come first, then 40 bytes that are not checked here,
        // then the float.
        memcpy(&speed, &f.bytes[r + 16 + 40], 4);
        EXPECT_EQ(speed, 30.0f);
        end += 44;
    }
    // Comparing the exact length catches a field too many or too few at the end. For version 7 it
    // is 44 + 16 = 60, for version 14 with speed 128 + 16 + 44 = 188.
    EXPECT_EQ(f.U32(b - 4), end) << "header length";
}

// The versions are chosen around each change of layout, so that a field appearing one version too
// early or too late moves the room order and fails. The lambda at the end names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderLayout,
    testing::Values(
        // Up to version 7 the word at 44 is the room order count.
        HeaderCase{"v7", 7, 2, 44, false, false, false, false},
        HeaderCase{"v8", 8, 2, 100, false, false, false, false},
        HeaderCase{"v9", 9, 2, 100, false, false, false, false},
        HeaderCase{"v10", 10, 2, 104, true, false, false, false},
        HeaderCase{"v11", 11, 2, 112, true, false, false, false},
        HeaderCase{"v12", 12, 2, 120, true, true, false, false},
        HeaderCase{"v13", 13, 2, 124, true, true, true, false},
        HeaderCase{"v14_layer_era", 14, 2, 128, true, true, true, true},
        HeaderCase{"v14_major_1_no_speed", 14, 1, 128, true, true, true, false},
        HeaderCase{"v15", 15, 2, 128, true, true, true, true},
        HeaderCase{"v17", 17, 2, 128, true, true, true, true}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(HeaderLayout, AlternativeTagsAndAbsentStrings) {
    DataFileWriter w;
    w.Header().tag = "GENL";
    // Resetting an optional string makes its reference 0 but keeps the word in place, so the
    // fields behind it don't move.
    w.Header().displayName.reset();
    w.Header().configName.reset();
    File f = BuildOk(w);
    EXPECT_EQ(Tags(f)[0], "GENL");
    const uint32_t b = f.Body("GENL");
    EXPECT_EQ(f.U32(b + 8), 0u);
    EXPECT_EQ(f.U32(b + 100), 0u);
    EXPECT_EQ(f.Text(f.U32(b + 4)), "Game");
}

// --------------------------------------------------------------- strings

TEST(StringTable, ReferencesPointAtTextAfterItsLengthWordAndTheListAtTheLengthWord) {
    DataFileWriter w;
    w.Header().gameName = "shared";
    w.Header().projectName = "shared";  // one entry for both
    // The length 7 is needed because the text has a zero byte after "odd"; built from the literal
    // alone, the string would end after three characters.
    w.Header().displayName = std::string("odd\0len", 7);
    int code = w.AddCode("c", "push.s \"pushed\"\npush.s \"shared\"\n");
    ASSERT_GE(code, 0);
    File f = BuildOk(w);
    const uint32_t b = f.Body("GEN8");
    EXPECT_EQ(f.U32(b + 4), f.U32(b + 40));
    const uint32_t strg = f.Body("STRG");
    const uint32_t count = f.U32(strg);
    ASSERT_EQ(count, w.Strings().Count());
    std::map<std::string, uint32_t> textAt;
    for (uint32_t i = 0; i < count; ++i) {
        // The list points at the length word, while references elsewhere point four bytes further
        // on, at the text. An entry at 200 has its length at 200 and its text at 204, and a
        // reference to it holds 204.
        const uint32_t entry = f.U32(strg + 4 + 4 * i);
        const uint32_t length = f.U32(entry);
        // Taken by length and not up to the zero, so that the text with a zero inside is compared
        // whole.
        const std::string text(reinterpret_cast<const char*>(&f.bytes[entry + 4]), length);
        EXPECT_EQ(text, w.Strings().Text(i));
        EXPECT_EQ(f.bytes[entry + 4 + length], 0) << "zero-terminated";
        EXPECT_EQ(entry % 4, 0u);
        EXPECT_EQ(w.Report().StringText(i), entry + 4);
        textAt[text] = entry + 4;
    }
    EXPECT_EQ(f.U32(b + 4), textAt.at("shared"));
    EXPECT_EQ(f.U32(b + 100), textAt.at(std::string("odd\0len", 7)));
    // push.s carries the string's index in the table.
    const uint32_t code0 = w.Report().codes[0].bytecode;
    // Each push.s is an instruction word and an operand word, so the two operands are at 4 and 12.
    EXPECT_EQ(w.Strings().Text(f.U32(code0 + 4)), "pushed");
    EXPECT_EQ(w.Strings().Text(f.U32(code0 + 12)), "shared");
}

// -------------------------------------------------------------- linking

// Follows a reference chain as the loader does: count references, the next
// one at (this + distance), the distance in the operand's low bits.
std::vector<uint32_t> FollowChain(const File& f, uint32_t first, uint32_t count, int distanceBits) {
    std::vector<uint32_t> refs;
    uint32_t at = first;
    for (uint32_t k = 0; k < count; ++k) {
        refs.push_back(at);
        // A reference is the offset of the instruction word, and the distance is in the operand
        // word behind it.
        uint32_t operand = f.U32(at + 4);
        int32_t distance;
        if (distanceBits == 32) {
            distance = static_cast<int32_t>(operand);
        } else {
            uint32_t raw = operand & ((1u << distanceBits) - 1);
            // Moves the field to the top of the word and shifts it back down as a signed number,
            // which copies its sign bit. With 28 bits, 0x0FFFFFF8 becomes 0xFFFFFF80 and then -8.
            distance = static_cast<int32_t>(raw << (32 - distanceBits)) >> (32 - distanceBits);
        }
        // Adding a negative distance as unsigned wraps round to the lower offset, so chains may
        // run backwards. The step after the last reference is computed but not used.
        at += static_cast<uint32_t>(distance);
    }
    return refs;
}

// One 20-byte variable record in the order of the file: name, scope, id, count and first. first is
// the file offset of the first instruction that uses the variable.
struct VariRecord {
    std::string name;
    int32_t scope, id;
    uint32_t count, first;
};

// Reads the three count words into counts, which must have room for three, then the records behind
// them. The counts don't tell how many records follow, so the loop ends at the chunk's end or at a
// record whose name reference is 0.
std::vector<VariRecord> ReadNewVari(const File& f, uint32_t* counts) {
    const uint32_t b = f.Body("VARI");
    const uint32_t length = f.U32(b - 4);
    for (int i = 0; i < 3; ++i) counts[i] = f.U32(b + 4 * static_cast<uint32_t>(i));
    std::vector<VariRecord> out;
    for (uint32_t at = 12; at + 20 <= length && f.U32(b + at) != 0; at += 20)
        out.push_back({f.Text(f.U32(b + at)), f.I32(b + at + 4), f.I32(b + at + 8), f.U32(b + at + 12),
                       f.U32(b + at + 16)});
    return out;
}

TEST(Linking, NewLayoutVariableChainsReachEveryReferenceAndKeepTheFlagBits) {
    DataFileWriter w;
    // Takes slot 4 for a name that no code uses. It must still get a record, with a count of 0.
    w.DeclareVariable(zvtools::VarKind::Instance, "pinned", 4);
    std::string error;
    // The number after each instruction is its byte offset, which the expected chains below use.
    // Variable and call instructions take 8 bytes, and push.i.e takes 4 because its value is in
    // the word itself, so 24 is followed by 28.
    int a = w.AddCode("a", R"(
        .var builtin x
        push.v self.x          ; 0   builtin, looked up by name
        push.v global.score    ; 8
        pop.v.v self.hp        ; 16
        push.i.e 0
        push.v self.hp[]       ; 28  index from the stack: bit 31 clear
        pop.v.v local.i        ; 36
        push.l.v local.i       ; 44
        call.i foo, 0          ; 52
        call.i foo, 0          ; 60
    )", &error);
    ASSERT_GE(a, 0) << error;
    int b = w.AddCode("b", R"(
        pop.v.v global.score   ; 0
        push.v local.i         ; 8  the first local of this code too
        push.v stacktop.hp     ; 16
        call.i foo, 1          ; 24
        call.i bar, 0          ; 32
    )", &error);
    ASSERT_GE(b, 0) << error;
    File f = BuildOk(w);
    const uint32_t ca = w.Report().codes[0].bytecode, cb = w.Report().codes[1].bytecode;

    uint32_t counts[3];
    std::vector<VariRecord> records = ReadNewVari(f, counts);
    EXPECT_EQ(counts[0], 1u);  // globals: score
    // The count is one past the highest slot, 4 + 1 = 5, although only two instance names exist.
    EXPECT_EQ(counts[1], 5u);  // instances: hp gets the lowest free slot, pinned holds 4
    EXPECT_EQ(counts[2], 1u);  // locals: one slot in each code
    struct Expect {
        const char* name;
        int32_t scope, id;
        std::vector<uint32_t> refs;
    };
    // Records come in the order in which the names were first declared or used. A chain runs on
    // from one code entry into the next: score goes from offset 8 of the first to offset 0 of the
    // second.
    const Expect expected[] = {
        {"pinned", -1, 4, {}},
        {"x", -6, -6, {ca + 0}},
        {"score", -5, 0, {ca + 8, cb + 0}},
        {"hp", -1, 0, {ca + 16, ca + 28, cb + 16}},
        {"i", -7, 0, {ca + 36, ca + 44, cb + 8}},
    };
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(records[i].name, expected[i].name);
        EXPECT_EQ(records[i].scope, expected[i].scope);
        EXPECT_EQ(records[i].id, expected[i].id);
        ASSERT_EQ(records[i].count, expected[i].refs.size());
        // There is no chain to follow for an unused variable, so its first field is left
        // unchecked.
        if (records[i].count == 0) continue;
        std::vector<uint32_t> refs = FollowChain(f, records[i].first, records[i].count, 28);
        EXPECT_EQ(refs, expected[i].refs);
        for (uint32_t ref : refs) {
            const uint32_t word = f.U32(ref);
            // Confirms that the chain landed on instructions and not on operands: bit 30 is set
            // and bits 16 to 19 hold 5.
            EXPECT_TRUE((word & 0x40000000u) && ((word >> 16) & 0xf) == 5) << "a variable instruction";
        }
    }
    // The flag bits above the distance are those of each instruction.
    EXPECT_EQ(f.U32(ca + 28 + 4) & 0xf0000000u, 0x20000000u);
    // The plain form has bit 31 in addition to the bit that the stack-index form carries; the
    // stacktop form on the next line has bit 31 alone. Linking must write the distance without
    // touching them.
    EXPECT_EQ(f.U32(ca + 16 + 4) & 0xf0000000u, 0xa0000000u);
    EXPECT_EQ(f.U32(cb + 16 + 4) & 0xf0000000u, 0x80000000u);
    EXPECT_EQ(f.U32(cb + 16 + 4) & 0x0fffffffu, 0u) << "the last reference carries no distance";

    // Functions: the whole operand is the distance.
    const uint32_t fb = f.Body("FUNC");
    // After the count come 12-byte records of name, count and first, so foo starts at 4 and bar at
    // 16.
    ASSERT_EQ(f.U32(fb), 2u);
    EXPECT_EQ(f.Text(f.U32(fb + 4)), "foo");
    ASSERT_EQ(f.U32(fb + 8), 3u);
    EXPECT_EQ(FollowChain(f, f.U32(fb + 12), 3, 32), (std::vector<uint32_t>{ca + 52, ca + 60, cb + 24}));
    EXPECT_EQ(f.Text(f.U32(fb + 16)), "bar");
    EXPECT_EQ(f.U32(fb + 24), cb + 32);
    // Code-locals table: each code's local names by slot.
    uint32_t at = fb + 4 + 2 * 12;
    // Each code has its local count and name, then a slot and name for each local. With one local
    // that is 16 bytes, so b starts at 20 and the table ends at 4 + 16 + 16 = 36.
    ASSERT_EQ(f.U32(at), 2u);
    EXPECT_EQ(f.U32(at + 4), 1u);
    EXPECT_EQ(f.Text(f.U32(at + 8)), "a");
    EXPECT_EQ(f.U32(at + 12), 0u);
    EXPECT_EQ(f.Text(f.U32(at + 16)), "i");
    EXPECT_EQ(f.Text(f.U32(at + 24)), "b");
    EXPECT_EQ(f.U32(fb - 4), at + 36 - fb) << "FUNC length";

    // The report carries the same chains as file offsets.
    ASSERT_EQ(w.Report().functions.size(), 2u);
    EXPECT_EQ(w.Report().functions[0].references, (std::vector<uint32_t>{ca + 52, ca + 60, cb + 24}));
}

// The second global form: pushes and stores through scope -5 go through the
// global scope chain (-11) and their names are instance records; deletes,
// push.g and names declared to the writer as globals keep their form; the
// counts reach beyond the records.
TEST(Linking, GlobalsAsInstanceNamesThroughTheScopeChain) {
    DataFileWriter w;
    w.Code().globalForm = zvtools::GlobalForm::InstanceChain;
    // Added to both counts below: three globals give 103 and two instance names give 102, while
    // the records stay at five.
    w.Code().countsBeyondRecords = 100;
    w.DeclareVariable(zvtools::VarKind::Global, "kept");
    std::string error;
    ASSERT_GE(w.AddCode("a", R"(
        push.v global.Math     ; 0
        pop.v.v global.score   ; 8
        pop.v.~ global.gone    ; 16
        push.v global.kept     ; 24
        push.g.v global.direct ; 32
    )", &error), 0) << error;
    File f = BuildOk(w);
    const uint32_t ca = w.Report().codes[0].bytecode;
    uint32_t counts[3];
    std::vector<VariRecord> records = ReadNewVari(f, counts);
    EXPECT_EQ(counts[0], 103u);  // kept, gone, direct
    EXPECT_EQ(counts[1], 102u);  // Math, score
    struct Expect {
        const char* name;
        int32_t scope;
        uint32_t at;
        uint16_t wordScope;
    };
    // The last column is the low half of the instruction word as a signed 16-bit scope: 0xfffb is
    // -5 and 0xfff5 is -11. kept comes first because it was declared before the code was added.
    const Expect expected[] = {
        {"kept", -5, 24, 0xfffb}, {"Math", -1, 0, 0xfff5}, {"score", -1, 8, 0xfff5},
        {"gone", -5, 16, 0xfffb}, {"direct", -5, 32, 0xfffb},
    };
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(records[i].name, expected[i].name);
        EXPECT_EQ(records[i].scope, expected[i].scope);
        // One reference each, so first alone tells the whole chain.
        ASSERT_EQ(records[i].count, 1u);
        EXPECT_EQ(records[i].first, ca + expected[i].at);
        // push.g names no scope in its word.
        if (std::string(expected[i].name) != "direct")
            EXPECT_EQ(f.U32(ca + expected[i].at) & 0xffffu, expected[i].wordScope);
    }
}

TEST(Linking, NewLayoutCodeEntriesAndSharedBytecode) {
    DataFileWriter w;
    std::string error;
    // The sizes are 8 for push.v and 4 for each of the other three instructions, 20 in all, which
    // puts the label inner at 12. The code uses one local, but .locals 3 is what the entry must
    // report.
    int block = w.AddCode("qxl_Script_lib", R"(
        .locals 3
        .args 2
        .flags 1
        push.v local.t
        exit
    inner:
        push.i.e 7
        ret.i
    )", &error);
    ASSERT_GE(block, 0) << error;
    int inner = w.AddSharedCode("qxl_Script_inner", block, "inner", 1, 4, &error);
    ASSERT_GE(inner, 0) << error;
    // A failed call must leave nothing behind: the CODE chunk below still has two entries.
    EXPECT_EQ(w.AddSharedCode("x", block, "nolabel", 0, 0, &error), -1);
    EXPECT_NE(error.find("no label 'nolabel'"), std::string::npos);
    File f = BuildOk(w);

    const uint32_t code = f.Body("CODE");
    ASSERT_EQ(f.U32(code), 2u);
    const uint32_t e0 = f.U32(code + 4), e1 = f.U32(code + 8);
    // The word holds a distance from its own position, not a file offset. It is read as signed, so
    // the bytecode may lie before its entry.
    const uint32_t bytecode0 = e0 + 12 + static_cast<uint32_t>(f.I32(e0 + 12));
    const uint32_t bytecode1 = e1 + 12 + static_cast<uint32_t>(f.I32(e1 + 12));
    EXPECT_EQ(f.Text(f.U32(e0)), "qxl_Script_lib");
    EXPECT_EQ(f.U32(e0 + 4), 20u);
    EXPECT_EQ(f.U16(e0 + 8), 3u);                        // locals
    // Arguments and flags share 16 bits, with the flags from bit 13 up: 2 arguments and flag 1
    // give 0x2002.
    EXPECT_EQ(f.U16(e0 + 10), 2u | (1u << 13));          // arguments, flags
    EXPECT_EQ(f.U32(e0 + 16), 0u);
    // The low half 0xFFF9 is -7, the scope that locals have in the variable records.
    EXPECT_EQ(f.U32(bytecode0), 0xC005FFF9u);
    EXPECT_EQ(f.Text(f.U32(e1)), "qxl_Script_inner");
    EXPECT_EQ(bytecode1, bytecode0) << "shared bytecode";
    // The shared entry reports the length of the whole block, 20, and not the 8 bytes left after
    // its start offset.
    EXPECT_EQ(f.U32(e1 + 4), 20u);
    EXPECT_EQ(f.U16(e1 + 8), 3u);
    EXPECT_EQ(f.U16(e1 + 10), 1u | (4u << 13));
    EXPECT_EQ(f.U32(e1 + 16), 12u) << "start offset inside the block";
    // The value 7 sits in the low half of the instruction word, so no operand follows.
    EXPECT_EQ(f.U32(bytecode1 + 12), 0x840F0007u);
    EXPECT_EQ(w.Report().codes[1].startOffset, 12u);
    EXPECT_EQ(w.Report().codes[1].entry, e1);
}

// The old loader's opcode map (old index -> current opcode).
uint32_t RemapOld(uint32_t w) {
    static const uint8_t kNew[32] = {0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                     0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15,
                                     0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F};
    const uint32_t top = w >> 24;
    const uint32_t n = kNew[top & 0x1f];
    // Replaces the five opcode bits and keeps the three above them. For 0xB9 in the top byte the
    // old index is 25, the new opcode is 0x18, and the result is 0xB8.
    uint32_t out = (w & 0xE0FFFFFFu) | (n << 24);
    // Several old indices lead to this one opcode, so the index itself must say which was meant.
    // It goes into the second byte: a top byte of 17 becomes 1 there.
    if (n == 0x15) out = (out & 0xFFFF00FFu) | ((top - 16) << 8);
    return out;
}

TEST(Linking, OldLayoutStoresOldOpcodesThatTheLoaderMapsBack) {
    // The first instructions fix the offsets checked below: push.d takes 12 bytes, the next three
    // 8 each and conv.v.b 4. That puts the pop at 12, the push of self.x at 28 and bf at 40.
    const char* source = R"(
        push.d 2.5
        pop.v.d self.x
        push.v global.g
        push.v self.x
        conv.v.b
        bf end
        set.i.i lt
        set.i.i le
        set.i.i eq
        set.i.i ne
        set.i.i ge
        set.i.i gt
        add.i.i
        shr.i.i 0x80
        dup.i 0
        call.i foo, 0
        call.v 1
        pushenv w
    w:  popenv leave
        popenv w
        b end
        ret.v
    end:
        exit
        break -1
    )";
    // The same source is assembled once without the writer, to give the words that the stored file
    // must turn back into.
    zvtools::AssembledCode reference;
    zvtools::Assembler assembler;
    ASSERT_TRUE(assembler.Assemble(source, &reference)) << assembler.ErrorText();

    DataFileWriter w;
    w.Header().version = 14;
    std::string error;
    ASSERT_GE(w.AddCode("old", source, &error), 0) << error;
    File f = BuildOk(w);
    const uint32_t code = f.Body("CODE");
    const uint32_t entry = f.U32(code + 4);
    EXPECT_EQ(f.Text(f.U32(entry)), "old");
    ASSERT_EQ(f.U32(entry + 4), reference.words.size() * 4);
    const uint32_t bytecode = entry + 8;  // inline in the old layout
    // Sorts the words into three kinds: instructions, which need the opcode map; operands in a
    // reference chain, which linking has changed; and other operands, which must be stored
    // unchanged.
    std::vector<bool> instruction(reference.words.size()), chained(reference.words.size());
    for (size_t i : reference.instructions) instruction[i] = true;
    // A use is recorded at its instruction, and the word that linking changes is the operand one
    // further on.
    for (const zvtools::VariableUse& u : reference.variables) chained[u.wordIndex + 1] = true;
    for (const zvtools::FunctionUse& u : reference.functions) chained[u.wordIndex + 1] = true;
    for (size_t i = 0; i < reference.words.size(); ++i) {
        const uint32_t stored = f.U32(bytecode + 4 * static_cast<uint32_t>(i));
        if (instruction[i])
            EXPECT_EQ(RemapOld(stored), reference.words[i]) << "instruction at byte " << i * 4;
        else if (chained[i])  // differs only in the distance bits
            EXPECT_EQ(stored & 0xE0000000u, reference.words[i] & 0xE0000000u) << "operand at byte " << i * 4;
        else
            EXPECT_EQ(stored, reference.words[i]) << "operand at byte " << i * 4;
    }
    EXPECT_EQ(f.U32(bytecode) >> 24, 0xC0u);        // push keeps old index 0
    // The top three bits stay beside the index: 0x41 is 0x40 with old index 1.
    EXPECT_EQ(f.U32(bytecode + 12) >> 24, 0x41u);   // pop: old 1
    EXPECT_EQ(f.U32(bytecode + 40) >> 24, 0xB9u);   // bf: old 25 with the branch bits

    // Old "VARI": 12-byte records, one per name, chained through bits 0-28.
    const uint32_t vb = f.Body("VARI");
    // Two 12-byte records and nothing else; the three count words of the new layout are not there.
    ASSERT_EQ(f.U32(vb - 4), 24u);
    EXPECT_EQ(f.Text(f.U32(vb)), "x");
    ASSERT_EQ(f.U32(vb + 4), 2u);
    EXPECT_EQ(FollowChain(f, f.U32(vb + 8), 2, 29), (std::vector<uint32_t>{bytecode + 12, bytecode + 28}));
    EXPECT_EQ(f.Text(f.U32(vb + 12)), "g");
    // Old "FUNC": records only.
    const uint32_t fb = f.Body("FUNC");
    // One record for foo. call.v 1 names no function and so adds none.
    ASSERT_EQ(f.U32(fb - 4), 12u);
    EXPECT_EQ(f.Text(f.U32(fb)), "foo");
    EXPECT_EQ(f.U32(fb + 4), 1u);
}

TEST(Linking, OldLayoutRefusesWhatItCannotExpress) {
    const char* sources[] = {"push.l.v local.x", "push.i.e 1", "popz.v", "set.v.v js_eq", "set.v.v 0"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        DataFileWriter w;
        w.Header().version = 13;
        std::string error;
        // Each source must assemble with the version already at 13, which shows that the refusal
        // below comes from linking and not from the assembler.
        ASSERT_GE(w.AddCode("c", source, &error), 0) << error;
        std::vector<uint8_t> out;
        EXPECT_FALSE(w.Build(&out, &error));
        EXPECT_NE(error.find("no form in the old code layout"), std::string::npos) << error;
    }
    DataFileWriter w;
    w.Header().version = 14;
    std::string error;
    int block = w.AddCode("c", "l: exit", &error);
    // Shared code needs a start offset into another entry's block, but an old entry is followed
    // directly by bytecode of its own. The call is accepted and Build refuses it.
    ASSERT_GE(w.AddSharedCode("d", block, "l", 0, 0, &error), 0);
    std::vector<uint8_t> out;
    EXPECT_FALSE(w.Build(&out, &error));
    EXPECT_NE(error.find("only the new code layout"), std::string::npos) << error;
}

// ------------------------------------------------- scripts, lists, timeline

TEST(GameChunks, ScriptsGlobalInitAndGameEndLists) {
    DataFileWriter w;
    int c0 = w.AddCode("c0", "exit");
    int c1 = w.AddCode("c1", "exit");
    // The script names the second code entry, so a script index mistaken for a code index would
    // show up as 0.
    w.AddScript("first", c1);
    // Takes a slot in the list with a reference of 0, so the scripts after it keep their index.
    w.AddAbsentScript();
    w.Scripts().push_back(zvtools::ScriptEntry{"texty", -1, std::string("return 1;")});
    w.AddGlobalInitCode(c1);
    w.AddGlobalInitCode(c0);
    w.AddGameEndCode(c0);
    File f = BuildOk(w);
    const uint32_t s = f.Body("SCPT");
    ASSERT_EQ(f.U32(s), 3u);
    const uint32_t r0 = f.U32(s + 4);
    EXPECT_EQ(f.Text(f.U32(r0)), "first");
    EXPECT_EQ(f.U32(r0 + 4), 1u);
    EXPECT_EQ(f.U32(s + 8), 0u) << "absent script";
    // The second word of a script record has two uses: for the first script it is a code index,
    // here it is a reference to the script's text.
    const uint32_t r2 = f.U32(s + 12);
    EXPECT_EQ(f.Text(f.U32(r2 + 4)), "return 1;");
    const uint32_t g = f.Body("GLOB");
    // A count and two indices make 12 bytes. The indices keep the order of the calls, 1 and then
    // 0.
    EXPECT_EQ(f.U32(g - 4), 12u);
    EXPECT_EQ(f.U32(g), 2u);
    EXPECT_EQ(f.U32(g + 4), 1u);
    EXPECT_EQ(f.U32(g + 8), 0u);
    const uint32_t q = f.Body("QXEN");
    EXPECT_EQ(f.U32(q), 1u);
    EXPECT_EQ(f.U32(q + 4), 0u);
}

TEST(GameChunks, TimelineMomentsLeadToActionsWithTheCodeIndex) {
    DataFileWriter w;
    w.AddCode("m0", "exit");
    w.AddCode("m1", "exit");
    w.AddAbsentTimeline();
    // Each pair is a step and a code index. The indices run against the steps, so that a mix-up of
    // position and code would be noticed.
    w.AddTimeline("tl", {{10, 1}, {20, 0}});
    File f = BuildOk(w);
    const uint32_t t = f.Body("TMLN");
    ASSERT_EQ(f.U32(t), 2u);
    EXPECT_EQ(f.U32(t + 4), 0u);
    const uint32_t rec = f.U32(t + 8);
    EXPECT_EQ(f.Text(f.U32(rec)), "tl");
    ASSERT_EQ(f.U32(rec + 4), 2u);
    const int32_t steps[] = {10, 20};
    const int32_t codes[] = {1, 0};
    for (uint32_t k = 0; k < 2; ++k) {
        // Moments are pairs of a step and an event offset, 8 bytes apart: the second has its step
        // at 16 and its event at 20.
        EXPECT_EQ(f.I32(rec + 8 + 8 * k), steps[k]);
        const uint32_t event = f.U32(rec + 12 + 8 * k);
        EXPECT_EQ(f.U32(event), 1u) << "one action";
        // The event holds a count and then offsets of actions, so two references are followed
        // before the code index at 32 in the action.
        const uint32_t action = f.U32(event + 4);
        EXPECT_EQ(f.I32(action + 32), codes[k]);
    }
}

// --------------------------------------------------------------- options

TEST(GameChunks, OptionsNewLayout) {
    DataFileWriter w;
    zvtools::GameOptions& o = w.Options();
    o.showCursor = false;
    o.newAudio = true;
    o.setDisplayMode = true;
    o.abortOnError = true;
    o.bit26 = true;
    o.unrestricted = true;
    o.windowColour = 0x123456;
    o.constants = {{"@@SleepMargin", "10"}, {"VersionMajor", "2"}};
    // The key is a byte offset in the chunk body, as the check at 40 below shows.
    o.words[40] = 99;
    File f = BuildOk(w);
    const uint32_t b = f.Body("OPTN");
    // The first word is negative in this layout, where the old layout test finds 1.
    EXPECT_LT(f.I32(b), 0);
    EXPECT_EQ(f.I32(b + 4), 2);
    // The whole 64-bit word is compared, so a flag that sets a wrong bit fails as well. showCursor
    // is on by default and had to be switched off above to keep its bit out.
    EXPECT_EQ(f.U64(b + 8), (1ull << 2) | (1ull << 7) | (1ull << 21) | (1ull << 26) | (1ull << 28));
    EXPECT_EQ(f.U32(b + 20), 0x123456u);
    EXPECT_EQ(f.U32(b + 40), 99u);
    ASSERT_EQ(f.U32(b + 60), 2u);
    EXPECT_EQ(f.Text(f.U32(b + 64)), "@@SleepMargin");
    EXPECT_EQ(f.Text(f.U32(b + 68)), "10");
    EXPECT_EQ(f.Text(f.U32(b + 72)), "VersionMajor");
    EXPECT_EQ(f.Text(f.U32(b + 76)), "2");
    // The constants are pairs of references after the count at 60: 64 + 2 * 8 = 80.
    EXPECT_EQ(f.U32(b - 4), 80u);
}

TEST(GameChunks, OptionsOldLayoutAndRefusedWords) {
    DataFileWriter w;
    zvtools::GameOptions& o = w.Options();
    o.newLayout = false;
    o.fullScreen = true;
    o.newAudio = true;
    o.windowColour = 0xFF00FF;
    o.setDisplayMode = true;
    o.abortOnError = true;
    o.constants = {{"A", "1"}};
    File f = BuildOk(w);
    const uint32_t b = f.Body("OPTN");
    // The flags checked here each have a whole word, unlike the single bits of the new layout.
    EXPECT_EQ(f.U32(b + 0), 1u);
    EXPECT_EQ(f.U32(b + 8), 1u);
    EXPECT_EQ(f.U32(b + 16), 1u);  // show cursor by default
    EXPECT_EQ(f.U32(b + 32), 0xFF00FFu);
    EXPECT_EQ(f.U32(b + 36), 1u);
    EXPECT_EQ(f.U32(b + 128), 1u);
    // The constant count; the pairs of name and value references start right behind it, at 144.
    EXPECT_EQ(f.U32(b + 140), 1u);
    EXPECT_EQ(f.Text(f.U32(b + 144)), "A");
    EXPECT_EQ(f.Text(f.U32(b + 148)), "1");

    o.words[140] = 5;  // the constant count is not a free word
    std::vector<uint8_t> out;
    std::string error;
    // The same writer has just built without error, so the refusal is due to this one word.
    EXPECT_FALSE(w.Build(&out, &error));
    EXPECT_NE(error.find("outside the fixed fields"), std::string::npos) << error;
}

TEST(GameChunks, LanguageTable) {
    DataFileWriter w;
    zvtools::LanguageTable& t = w.Languages();
    t.keys = {"hello", "bye"};
    t.languages.push_back({"English", "", {"Hello", "Bye"}});
    t.languages.push_back({"French", "CA", {"Bonjour"}});  // a missing text is 0
    File f = BuildOk(w);
    const uint32_t b = f.Body("LANG");
    EXPECT_EQ(f.U32(b + 4), 2u);
    EXPECT_EQ(f.U32(b + 8), 2u);
    EXPECT_EQ(f.Text(f.U32(b + 12)), "hello");
    EXPECT_EQ(f.Text(f.U32(b + 16)), "bye");
    // Two key references from 12 put the first language at 20. A language is two references of its
    // own and one text for each key, so with two keys it takes 16 bytes.
    const uint32_t l0 = b + 20, l1 = l0 + 2 * 4 + 8;
    EXPECT_EQ(f.Text(f.U32(l0)), "English");
    EXPECT_EQ(f.Text(f.U32(l0 + 4)), "");
    EXPECT_EQ(f.Text(f.U32(l0 + 12)), "Bye");
    EXPECT_EQ(f.Text(f.U32(l1)), "French");
    EXPECT_EQ(f.Text(f.U32(l1 + 4)), "CA");
    EXPECT_EQ(f.Text(f.U32(l1 + 8)), "Bonjour");
    EXPECT_EQ(f.U32(l1 + 12), 0u);
    // The French record keeps its full 16 bytes despite the missing text, which makes the chunk 12
    // + 8 + 2 * 16 = 52 bytes long.
    EXPECT_EQ(f.U32(b - 4), l1 + 16 - b);
}

// ------------------------------------------------------------- command line

TEST(ZvWrite, BuildsAFileFromADescription) {
    // The tool is looked for relative to the test's temporary folder, two levels up and then in
    // tools. If the file isn't there the test is skipped, not failed.
    const std::string tool =
        (std::filesystem::path(ZV_TEST_TMP).parent_path().parent_path() / "tools" / "zvwrite").string();
    if (FILE* probe = fopen(tool.c_str(), "rb")) {
        fclose(probe);
    } else {
        GTEST_SKIP() << "zvwrite is not built";
    }
    const std::string dir = ZV_TEST_TMP;
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/zvwrite_game.txt", output = dir + "/zvwrite_game.unx";
    {
        // The inner block closes the stream, and so writes out the description, before the tool is
        // started.
        std::ofstream in(input);
        in << "# a test game\nversion 15\nproject_name \"My Game\"\ngame_id 42\nwindow 320 240\n"
              "room_order 0 1\nscript main qxl_Script_main\n"
              "code qxl_Script_main\n  push.s \"hi\"\n  call.i show_debug_message, 1\n  popz.v\nend\n"
              "constant VersionMajor 2\ntimeline tl 5:qxl_Script_main\n";
    }
    ASSERT_EQ(system(("'" + tool + "' '" + input + "' '" + output + "'").c_str()), 0);
    File f;
    std::ifstream out(output, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(out), {});
    // Fatal on purpose: the reads below need at least the container's tag and length.
    ASSERT_GT(f.bytes.size(), 8u);
    EXPECT_EQ(f.U32(4), f.bytes.size() - 8);
    const uint32_t h = f.Body("GEN8");
    EXPECT_EQ(f.Text(f.U32(h + 40)), "My Game");
    EXPECT_EQ(f.U32(h + 20), 42u);
    EXPECT_EQ(f.U32(h + 60), 320u);
    // In version 15 the room order starts at 128, and the description lists two rooms.
    EXPECT_EQ(f.U32(h + 128), 2u);
    // GLOB is absent because the description names no global init code.
    EXPECT_EQ(Tags(f), (std::vector<std::string>{"GEN8", "OPTN", "SCPT", "TMLN", "CODE", "VARI", "FUNC", "STRG"}));

    // A bad line is reported with its line number in the description.
    {
        // Opens the same path again and so replaces the good description.
        std::ofstream in(input);
        in << "version 15\ncode c\n  exit\n  pushx\nend\n";
    }
    const std::string log = dir + "/zvwrite_err.txt";
    EXPECT_NE(system(("'" + tool + "' '" + input + "' '" + output + "' 2>'" + log + "'").c_str()), 0);
    std::ifstream err(log);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string message((std::istreambuf_iterator<char>(err)), {});
    // pushx is the second line of the code text but the fourth of the description, and the message
    // must give the place in the description.
    EXPECT_NE(message.find("zvwrite_game.txt:4: unknown mnemonic 'pushx'"), std::string::npos) << message;
}

}  // namespace

// The "EXTN" chunk reader over files made by the writer: empty slots, long
// argument lists, lookups by name and id, every kind of malformed chunk; the
// stream form of the classes; and the binding's lookups after preparation.
// With ZV_WRITE_EXTN_SEEDS naming a folder, the well-formed and malformed
// files are also written there as fuzz seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ext_test_support.h"
#include "foundation/stream.h"
#include "lib/data_file_writer.h"
#include "lib/extension_chunks.h"
#include "platform/extension_package.h"
#include "platform/external_calls.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/script.h"

namespace {

using zvtools::ExtensionFileDef;
using zvtools::ExtensionFunctionDef;
using zvtools::ExtensionPackageDef;

// Builds game files in memory, loads their extension chunk through the real reader and checks the
// packages, files and functions that result, or the one-line refusal. Definitions made with Fn go
// into a writer, Build finds the chunk in the finished bytes, and the fixture's Load points the
// game file globals at them and calls the reader. Other tests read the classes from a stream, or
// go on from loading to preparation and then call bound functions by id. Preparation has to follow
// a successful load.
ExtensionFunctionDef Fn(const char* name, int id, std::vector<int32_t> types = {}, const char* external = "shape_1") {
    ExtensionFunctionDef f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argTypes = std::move(types);
    return f;
}

// body is the chunk's payload offset within bytes, and length its size. They are separate from the
// bytes so that a test can falsify the length alone.
struct LoadedFile {
    std::vector<uint8_t> bytes;
    size_t body = 0;
    uint32_t length = 0;
};

LoadedFile Build(zvtools::DataFileWriter& w) {
    LoadedFile f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    // Skips the 8-byte outer header, then walks the chunks: four bytes of name, four of length,
    // then the payload. A chunk at 8 with length 20 puts the next one at 8 + 8 + 20 = 36.
    for (size_t at = 8; at + 8 <= f.bytes.size();) {
        uint32_t length = GameFile_U32(&f.bytes[at + 4]);
        if (memcmp(&f.bytes[at], "EXTN", 4) == 0) {
            f.body = at + 8;
            f.length = length;
            break;
        }
        at += 8 + length;
    }
    // A payload can't start at offset 0, so 0 stands for not found.
    EXPECT_NE(f.body, 0u) << "no EXTN chunk";
    return f;
}

// Does nothing unless the environment variable names a folder, so ordinary runs leave no files
// behind.
void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
    const char* folder = getenv("ZV_WRITE_EXTN_SEEDS");
    if (!folder) return;
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ExtensionChunk : public ::testing::Test {
protected:
    // Swaps the global console for one that keeps its text, so that tests can check the messages.
    void SetUp() override {
        saved_ = MainConsole;
        MainConsole = &console_;
    }
    void TearDown() override {
        Extension_Reset();
        GameFile_Data = nullptr;
        GameFile_Size = 0;
        // console_ dies with the fixture; leaving the global on it would make it dangle for the
        // next test.
        MainConsole = saved_;
    }
    // The seed is written before loading, so refused files are kept as well. The globals point
    // into f.bytes without copying, so f must stay alive and unresized while the data is being
    // read.
    bool Load(LoadedFile& f, const std::string& seed) {
        WriteSeed(seed, f.bytes);
        GameFile_Data = f.bytes.data();
        GameFile_Size = static_cast<int>(f.bytes.size());
        return Extension_Load(f.bytes.data() + f.body, f.length, f.bytes.data());
    }
    KeptConsole console_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(ExtensionChunk, ReadsPackagesFilesAndFunctionsWithTheirEmptySlots) {
    zvtools::DataFileWriter w;
    auto& packages = w.Chunk<zvtools::ExtensionChunk>().packages;
    ExtensionPackageDef first;
    first.name = "pkg_one";
    first.secondText = "second";
    ExtensionFileDef a;
    a.fileName = "Lib.dll";
    a.initName = "lib_init";
    a.finalName = "lib_final";
    a.kind = 1;
    std::vector<int32_t> twenty(20, 1);
    // Index 15 is the last argument type the function keeps. It is 2 while its neighbours are 1,
    // so reading the wrong index would show.
    twenty[15] = 2;
    a.functions = {Fn("twice", 3, {1, 2}), Fn("long_list", 4, twenty), Fn("twice", 5)};
    ExtensionFileDef b;
    b.functions = {Fn("twice", 6)};
    // The same function name appears with ids 3 and 5 in the first file and 6 in the third, with
    // an empty slot between them, to test the search order.
    first.files = {a, std::nullopt, b};
    ExtensionPackageDef unnamed;
    packages = {first, std::nullopt, unnamed};
    LoadedFile f = Build(w);
    ASSERT_TRUE(Load(f, "packages.unx")) << console_.text;

    ASSERT_EQ(Extension_Packages.size(), 3u);
    // An empty package slot stays as a null entry, so the later packages keep their indices. An
    // empty file slot, in contrast, becomes a file object with nothing in it.
    EXPECT_EQ(Extension_Packages[1], nullptr);
    EXPECT_EQ(Extension_Packages[2]->name.Get(), nullptr);  // a null name replaces the default
    const CExtensionPackage& p = *Extension_Packages[0];
    EXPECT_STREQ(p.name.Get(), "pkg_one");
    EXPECT_STREQ(p.secondText.Get(), "second");
    EXPECT_EQ(p.thirdText.Get(), nullptr);
    ASSERT_EQ(p.files.size(), 3u);
    const CExtensionFile& file = *p.files[0];
    EXPECT_STREQ(file.fileName.Get(), "Lib.dll");
    EXPECT_STREQ(file.initName.Get(), "lib_init");
    EXPECT_STREQ(file.finalName.Get(), "lib_final");
    const CExtensionFile& empty = *p.files[1];
    EXPECT_EQ(empty.fileName.Get(), nullptr);
    EXPECT_TRUE(empty.initName.IsEmpty());
    EXPECT_TRUE(empty.functions.empty());
    for (const auto& each : p.files) EXPECT_TRUE(each->constants.empty());

    const CExtensionFunction* longList = p.FindFunction("long_list");
    ASSERT_NE(longList, nullptr);
    // The count keeps the full 20 although only 16 types are stored. Type 16 is 1 in the file, yet
    // the lookup answers 2, the answer for an index past the stored ones.
    EXPECT_EQ(longList->argCount, 20);
    EXPECT_EQ(longList->GetArgType(0), 1);
    EXPECT_EQ(longList->GetArgType(15), 2);
    EXPECT_EQ(longList->GetArgType(16), 2);  // past the kept types
    // Equal names: the earlier function of the earlier file.
    EXPECT_EQ(p.FindFunction("twice")->id, 3);
    // The std::string on one side makes this compare the characters and not two pointers.
    EXPECT_EQ(p.FindFunctionById(6)->name.Get(), std::string("twice"));
    // Lookup by name is case-sensitive.
    EXPECT_EQ(p.FindFunction("Twice"), nullptr);
}

TEST_F(ExtensionChunk, MalformedChunksAreRefusedWithOneLine) {
    // A package, a file, a function of three argument types.
    auto make = [] {
        zvtools::DataFileWriter w;
        ExtensionPackageDef p;
        p.name = "pkg";
        ExtensionFileDef file;
        file.fileName = "lib.dll";
        file.functions = {Fn("f", 0, {2, 2, 2})};
        p.files = {file};
        w.Chunk<zvtools::ExtensionChunk>().packages = {p};
        return Build(w);
    };
    // Writes a 32-bit value in little-endian order whatever the host's order: 0x40000000 becomes
    // 00 00 00 40.
    auto put = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Edit {
        const char* seed;
        std::function<void(LoadedFile&)> edit;
        const char* fault;
    };
    // Each edit breaks one thing in a fresh, valid file, and names the message part it should
    // cause. The huge counts also try the size arithmetic: 0x40000000 offsets of 4 bytes are 2^32
    // bytes, which would wrap to 0 in 32 bits.
    std::vector<Edit> edits = {
        {"short_count.unx", [&](LoadedFile& f) { f.length = 2; }, "shorter than its package count"},
        {"many_packages.unx", [&](LoadedFile& f) { put(&f.bytes[f.body], 0x40000000); }, "do not fit"},
        {"package_past_file.unx", [&](LoadedFile& f) { put(&f.bytes[f.body + 4], 0xfffffff0u); }, "outside the file"},
        {"bad_name.unx",
         [&](LoadedFile& f) {
             // Offsets in the chunk count from the start of the file. The first package's offset
             // follows the 4-byte package count, hence body + 4.
             uint32_t package = GameFile_U32(&f.bytes[f.body + 4]);
             // The name reference is set to the file's size, the first position past its end.
             put(&f.bytes[package], static_cast<uint32_t>(f.bytes.size()));
         },
         "bad string reference"},
        {"many_files.unx",
         [&](LoadedFile& f) {
             uint32_t package = GameFile_U32(&f.bytes[f.body + 4]);
             // The file count comes after three 4-byte string references, at 12; the file offsets
             // begin at 16.
             put(&f.bytes[package + 12], 0x7fffffff);
         },
         "outside the file"},
        {"function_offset_zero.unx",
         [&](LoadedFile& f) {
             uint32_t package = GameFile_U32(&f.bytes[f.body + 4]);
             uint32_t file = GameFile_U32(&f.bytes[package + 16]);
             // Empty slots are accepted for packages and files, but a function offset of 0 is
             // refused.
             put(&f.bytes[file + 20], 0);
         },
         "function record offset of 0"},
        {"many_arg_types.unx",
         [&](LoadedFile& f) {
             uint32_t package = GameFile_U32(&f.bytes[f.body + 4]);
             uint32_t file = GameFile_U32(&f.bytes[package + 16]);
             uint32_t function = GameFile_U32(&f.bytes[file + 20]);
             // The argument type count is at 20 in the function record; this value asks for far
             // more entries than the small file holds.
             put(&f.bytes[function + 20], 0x10000000);
         },
         "outside the file"},
        {"truncated.unx", [&](LoadedFile& f) { f.bytes.resize(f.body + f.length - 6); }, "outside the file"},
    };
    for (Edit& e : edits) {
        LoadedFile f = make();
        e.edit(f);
        // Cleared for each case, because the checks below want exactly one line, starting with the
        // chunk's name.
        console_.text.clear();
        EXPECT_FALSE(Load(f, e.seed)) << e.seed;
        EXPECT_EQ(console_.text.rfind("Chunk EXTN: ", 0), 0u) << e.seed << ": " << console_.text;
        EXPECT_NE(console_.text.find(e.fault), std::string::npos) << e.seed << ": " << console_.text;
        EXPECT_EQ(std::count(console_.text.begin(), console_.text.end(), '\n'), 1) << console_.text;
        // A refusal must leave no partly loaded packages behind.
        EXPECT_TRUE(Extension_Packages.empty());
    }
}

TEST_F(ExtensionChunk, StreamFormNeedsVersion700) {
    CStream stream;
    // Every record in the stream form starts with its own version, 700: the file, each function
    // and each constant.
    stream.WriteInteger(700);
    stream.WriteString("lib.dll");
    stream.WriteInteger(3);
    stream.WriteString("init_fn");
    stream.WriteString("final_fn");
    stream.WriteInteger(2);  // functions
    stream.WriteInteger(700);
    stream.WriteString("f_one");
    stream.WriteString("ext_one");
    stream.WriteInteger(12);
    stream.WriteInteger(7);
    stream.WriteInteger(2);
    // All 16 type slots are in the stream whatever the argument count, which is 2 here; a reader
    // that stopped at the count would take a type for the return type.
    for (int i = 0; i < 16; ++i) stream.WriteInteger(i == 1 ? 1 : 2);
    stream.WriteInteger(3);  // not 1 or 2: real
    stream.WriteInteger(700);
    stream.WriteString("f_two");
    stream.WriteString(nullptr);
    // Kind, id and argument count, then the 16 type slots, all 0.
    for (int i = 0; i < 3 + 16; ++i) stream.WriteInteger(0);
    stream.WriteInteger(1);
    stream.WriteInteger(2);  // constants
    stream.WriteInteger(700);
    stream.WriteString("C_ONE");
    stream.WriteString("1");
    stream.WriteInteger(699);  // this constant stays empty; the read goes on
    // Writing left the position at the end, so it goes back to the start for reading.
    stream.SetPosition(0);

    CExtensionFile file;
    ASSERT_TRUE(file.ReadFromStream(&stream));
    EXPECT_STREQ(file.fileName.Get(), "lib.dll");
    EXPECT_EQ(file.kind, 3);
    EXPECT_STREQ(file.initName.Get(), "init_fn");
    EXPECT_STREQ(file.finalName.Get(), "final_fn");
    ASSERT_EQ(file.functions.size(), 2u);
    const CExtensionFunction& one = *file.functions[0];
    EXPECT_STREQ(one.externalName.Get(), "ext_one");
    EXPECT_EQ(one.kind, 12);
    EXPECT_EQ(one.id, 7);
    EXPECT_EQ(one.argCount, 2);
    EXPECT_EQ(one.GetArgType(1), 1);
    EXPECT_EQ(one.returnType, 2);
    EXPECT_EQ(file.functions[1]->returnType, 1);
    EXPECT_EQ(file.functions[1]->externalName.Get(), nullptr);
    ASSERT_EQ(file.constants.size(), 2u);
    EXPECT_STREQ(file.constants[0]->name.Get(), "C_ONE");
    EXPECT_EQ(file.constants[1]->name.Get(), nullptr);

    CStream wrong;
    wrong.WriteInteger(800);
    wrong.WriteString("x");
    wrong.SetPosition(0);
    CExtensionFunction untouched;
    // With a wrong version the read fails and the object keeps its defaults: no name, -1 arguments
    // and return type 2.
    EXPECT_FALSE(untouched.ReadFromStream(&wrong));
    EXPECT_EQ(untouched.name.Get(), nullptr);
    EXPECT_EQ(untouched.argCount, -1);
    EXPECT_EQ(untouched.returnType, 2);
}

TEST_F(ExtensionChunk, PreparationDropsTheMakersPackageAndBindsById) {
    ExtBundle bundle;
    bundle.Copy("assets/zvtext.so");
    zvtools::DataFileWriter w;
    ExtensionPackageDef maker;
    maker.name = "ZuvoGames";
    ExtensionFileDef makerFile;
    makerFile.fileName = "zvtext.so";
    makerFile.functions = {Fn("string_length", 1, {1})};
    maker.files = {makerFile};
    ExtensionPackageDef game;
    game.name = "pkg_game";
    ExtensionFileDef file;
    file.fileName = "ZvText.dll";
    // The four functions cover a normal binding, a very large id, a negative id and a symbol the
    // library does not have.
    ExtensionFunctionDef add = Fn("ext_add", 2, {2, 2}, "shape_111");
    ExtensionFunctionDef huge = Fn("ext_huge", 2000000000 - 500000, {}, "shape_1");
    ExtensionFunctionDef negative = Fn("ext_negative", -4, {}, "shape_1");
    ExtensionFunctionDef missing = Fn("ext_missing", 9, {}, "no_such_symbol");
    file.functions = {add, huge, negative, missing};
    game.files = {file};
    w.Chunk<zvtools::ExtensionChunk>().packages = {maker, game};
    LoadedFile f = Build(w);
    ASSERT_TRUE(Load(f, "binding.unx"));
    ASSERT_TRUE(Extension_Prepare());

    // The dropped package leaves a null in its slot, so the game's package stays at index 1, and
    // its functions can no longer be found by name.
    EXPECT_EQ(Extension_Packages[0], nullptr);
    EXPECT_EQ(Extension_FindFunction("string_length"), -1);
    EXPECT_EQ(Extension_FindFunction("ext_add"), 2);
    // A negative id is not bound, and the console names the function.
    EXPECT_EQ(Extension_FindFunction("ext_negative"), -1);
    EXPECT_NE(console_.text.find("ext_negative"), std::string::npos) << console_.text;
    EXPECT_EQ(Extension_GetArgCount(2), 2);
    // An unknown id gives -100 as its argument count, which can't be mistaken for a real one.
    EXPECT_EQ(Extension_GetArgCount(77), -100);
    EXPECT_STREQ(Extension_GetNameById(2), "ext_add");
    EXPECT_EQ(Extension_GetNameById(77), nullptr);

    RValue args[2] = {Real(1.5), Real(2)};
    // Starts at -3, a value the calls do not return, so an untouched result can be told from a
    // written one.
    RValue result = Real(-3);
    Extension_Call(2, 2, args, &result);
    EXPECT_EQ(result.real, 111.5);
    Extension_Call(2000000000 - 500000, 0, nullptr, &result);
    EXPECT_EQ(result.real, 1.5);
    // Unbound ids leave the result alone; a failed definition answers 0.
    RValue untouched = Real(-3);
    Extension_Call(-4, 0, nullptr, &untouched);
    Extension_Call(5, 0, nullptr, &untouched);
    EXPECT_EQ(untouched.real, -3);
    // Id 9 was defined but its symbol is missing, so the call writes 0; ids that were never bound
    // write nothing.
    Extension_Call(9, 0, nullptr, &untouched);
    EXPECT_EQ(untouched.real, 0.0);
}

TEST_F(ExtensionChunk, NoPackagesBindNothing) {
    zvtools::DataFileWriter w;
    // One empty slot and nothing else: loading, preparation and the init and final calls must all
    // succeed with no function to bind or run.
    w.Chunk<zvtools::ExtensionChunk>().packages = {std::nullopt};
    LoadedFile f = Build(w);
    ASSERT_TRUE(Load(f, "empty_slot.unx"));
    ASSERT_TRUE(Extension_Prepare());
    RValue result = Real(4);
    Extension_Call(0, 0, nullptr, &result);
    EXPECT_EQ(result.real, 4);
    EXPECT_EQ(Extension_GetArgCount(0), -100);
    EXPECT_TRUE(Extension_CallInit());
    EXPECT_TRUE(Extension_CallFinal());
}

}  // namespace

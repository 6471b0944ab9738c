// The buffer builtins called by name: registration, results, and the misuse
// each one reports.
#include <cmath>

#include "buffer_test_support.h"
#include "script/runtime_error.h"

namespace {

// Calls the buffer builtins by name and checks the kind and value they return, the bytes they
// leave in a buffer and the reports they make. A buffer is known by an index that travels as a
// real, and GetIBuffer turns that index into the object when a test needs its fields or bytes. The
// buffer list, the fatal reports and the last error are shared state, so a test that reads several
// outcomes clears the report store in between. Two tests go to Function_Table directly, one for
// the order of its entries and one to run handlers on a raw argument array.
class BufferBuiltins : public BufferTest {};

// Indices, sizes, type constants and values to be written all go in as reals, so a buffer index
// and BUFFER_U8 are wrapped alike.
Value Num(double d) { return Value::Real(d); }

// Creates a buffer through the builtin and gives back its index. The kind check does not tell
// success from refusal, since a refused creation also answers with a real, -1, so callers must
// pass arguments that are accepted. The check is an EXPECT because ASSERT needs a function
// returning void.
int32_t NewBuffer(int32_t size, int32_t kind, int32_t alignment) {
    Value index = Call("buffer_create", {Num(size), Num(kind), Num(alignment)});
    EXPECT_EQ(index.kind(), VALUE_REAL);
    return static_cast<int32_t>(index.real());
}

// Pins a run of neighbouring table entries: a builtin inserted into the run, or moved within it,
// fails the name check from that position on.
TEST_F(BufferBuiltins, RegisteredInOrderWithTheirCounts) {
    const struct {
        const char* name;
        int32_t count;
    } expected[] = {
        {"buffer_create", 3},
        {"buffer_delete", 1},
        {"buffer_write", 3},
        {"buffer_read", 2},
        {"buffer_poke", 4},
        {"buffer_peek", 3},
        {"buffer_seek", 3},
        {"buffer_save", 2},
        {"buffer_save_ext", 4},
        {"buffer_load", 1},
        {"buffer_load_ext", 3},
        {"buffer_load_partial", 5},
        {"buffer_save_async", 4},
        {"buffer_load_async", 4},
        {"buffer_async_group_begin", 1},
        {"buffer_async_group_end", 0},
        {"buffer_async_group_option", 2},
        {"buffer_copy", 5},
        {"buffer_exists", 1},
        {"buffer_get_type", 1},
        {"buffer_get_alignment", 1},
        {"buffer_fill", 5},
        {"buffer_get_size", 1},
        {"buffer_tell", 1},
        {"buffer_resize", 2},
        {"buffer_md5", 3},
        {"buffer_sha1", 3},
        {"buffer_base64_encode", 3},
        {"buffer_base64_decode", 1},
        {"buffer_base64_decode_ext", 3},
        {"buffer_sizeof", 1},
        {"buffer_get_address", 1},
        {"buffer_get_surface", 5},
        {"buffer_set_surface", 5},
        {"buffer_create_from_vertex_buffer", 3},
        {"buffer_create_from_vertex_buffer_ext", 5},
        {"buffer_copy_from_vertex_buffer", 5},
        {"buffer_compress", 3},
        {"buffer_decompress", 1},
    };
    // The run is located by its first name, so entries registered ahead of it do not matter. If
    // the name is absent, first stays -1 and the test stops before indexing with it.
    int first = -1;
    for (int i = 0; i < Function_Count; ++i) {
        if (strcmp(Function_Table[i].name, "buffer_create") == 0) {
            first = i;
            break;
        }
    }
    ASSERT_GE(first, 0);
    const int n = static_cast<int>(sizeof expected / sizeof expected[0]);
    // Keeps the loop inside the table: with 39 expected entries starting at 100, positions 100 to
    // 138 must exist.
    ASSERT_LE(first + n, Function_Count);
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(Function_Table[first + i].name, expected[i].name) << "position " << i;
        EXPECT_EQ(Function_Table[first + i].argumentCount, expected[i].count) << expected[i].name;
    }
}

TEST_F(BufferBuiltins, WriteReadSeekAndQueries) {
    // 1024 is the largest alignment accepted; the misuse test shows 1025 refused.
    int32_t b = NewBuffer(16, BUFFER_GROW, 1024);
    EXPECT_EQ(Call("buffer_get_alignment", {Num(b)}).real(), 1024);
    EXPECT_EQ(Call("buffer_get_type", {Num(b)}).real(), BUFFER_GROW);
    EXPECT_EQ(Call("buffer_write", {Num(b), Num(BUFFER_S16), Num(-7)}).real(), 0);
    EXPECT_EQ(Call("buffer_write", {Num(b), Num(BUFFER_STRING), Value::String("ok")}).real(), 0);
    // The s16 takes bytes 0 and 1, the string then starts at the next multiple of 1024, and "ok"
    // with its terminator takes 3 bytes: 1024 + 3 = 1027. The size of 2048 is 16 doubled seven
    // times, the first doubling that holds 1027 bytes.
    EXPECT_EQ(Call("buffer_tell", {Num(b)}).real(), 1027) << "the string was aligned to 1024";
    EXPECT_EQ(Call("buffer_get_size", {Num(b)}).real(), 2048);
    EXPECT_EQ(Call("buffer_write", {Num(b), Num(40), Num(1)}).real(), -1) << "a bad type";
    // Back to the start, so that the reads retrace the writes: the string read has to skip from 2
    // to 1024 just as the write did, or "ok" would not come back.
    EXPECT_EQ(Call("buffer_seek", {Num(b), Num(BUFFER_SEEK_START), Num(0)}).real(), 0);
    Value s16 = Call("buffer_read", {Num(b), Num(BUFFER_S16)});
    // An integer type reads back as an int32 and not as a real, so the value is taken from the i32
    // field.
    EXPECT_EQ(s16.kind(), VALUE_INT32);
    EXPECT_EQ(s16.raw()->i32, -7);
    EXPECT_EQ(Call("buffer_read", {Num(b), Num(BUFFER_STRING)}).text(), "ok");
    EXPECT_EQ(Call("buffer_sizeof", {Num(BUFFER_F64)}).real(), 8);
    EXPECT_EQ(Call("buffer_sizeof", {Num(BUFFER_STRING)}).real(), 0);
    Value address = Call("buffer_get_address", {Num(b)});
    EXPECT_EQ(address.kind(), VALUE_PTR);
    EXPECT_EQ(address.raw()->ptr, GetIBuffer(b)->data);

    EXPECT_EQ(Call("buffer_exists", {Num(b)}).kind(), VALUE_BOOL);
    EXPECT_EQ(Call("buffer_exists", {Num(b)}).real(), 1.0);
    // This test has made one buffer, b, so the index after it names nothing.
    EXPECT_EQ(Call("buffer_exists", {Num(b + 1)}).real(), 0.0);
    EXPECT_EQ(Call("buffer_exists", {Value::Array({Num(b)})}).real(), 0.0) << "an array names no buffer";
    EXPECT_EQ(Call("buffer_get_type", {Value::Undefined()}).real(), -1);
    // The list has to be empty for the whole test so far, so this also shows that the write with
    // type 40 failed by its return value alone.
    EXPECT_TRUE(FatalReports().empty()) << "queries never report";

    Call("buffer_resize", {Num(b), Num(4)});
    EXPECT_EQ(Call("buffer_get_size", {Num(b)}).real(), 4);
    // The fill steps by the alignment: its first item lands at 0 and the next would land at 1024,
    // outside the 4 bytes. The poke takes its offset as given, so 9 lands at byte 1 without being
    // moved to a multiple of 1024.
    Call("buffer_fill", {Num(b), Num(0), Num(BUFFER_U8), Num(3), Num(4)});
    Call("buffer_poke", {Num(b), Num(1), Num(BUFFER_U8), Num(9)});
    EXPECT_EQ(BufferBytes(GetIBuffer(b)), std::string("\x03\x09\0\0", 4)) << "one item per 1024 bytes";
    EXPECT_EQ(Call("buffer_peek", {Num(b), Num(1), Num(BUFFER_U8)}).raw()->i32, 9);
}

// Runs a table of calls against three buffers shared by all rows. A row that moved a cursor or
// changed a buffer would affect the rows below it.
TEST_F(BufferBuiltins, MisuseIsReportedWithTheFixedMessages) {
    // Ten bytes are chosen so that an f64 fits at 0 but not at 4, where the later seek puts the
    // cursor: 4 + 8 = 12. The wrap buffer is smaller than the f64 read from it, and the fast one
    // has its end at 1.
    int32_t fixed = NewBuffer(10, BUFFER_FIXED, 1);
    int32_t wrap = NewBuffer(4, BUFFER_WRAP, 1);
    int32_t fast = NewBuffer(1, BUFFER_FAST, 1);
    const struct {
        const char* name;
        const char* builtin;
        std::vector<Value> args;
        const char* report;  // "" for none
        double result;       // NaN: undefined
    } cases[] = {
        {"illegal size", "buffer_create", {Num(-1), Num(0), Num(1)}, "buffer_create: Illegal size -1", -1},
        {"alignment 0", "buffer_create", {Num(4), Num(0), Num(0)}, "buffer_create: Illegal alignment size 0", -1},
        {"alignment 1025", "buffer_create", {Num(4), Num(0), Num(1025)}, "buffer_create: Illegal alignment size 1025", -1},
        {"unknown kind", "buffer_create", {Num(4), Num(9), Num(1)},
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer", -1},
        {"bad index", "buffer_write", {Num(99), Num(1), Num(1)}, "Illegal Buffer Index 99", -1},
        {"bad index read", "buffer_read", {Num(99), Num(1)}, "Illegal Buffer Index 99", 0},
        {"read past the end", "buffer_read", {Num(fixed), Num(BUFFER_F64)},
         "Attempting to read from outside the buffer, returning 0", 0},
        {"copy from a bad source", "buffer_copy", {Num(98), Num(0), Num(1), Num(fixed), Num(0)},
         "Illegal Source Buffer Index 98", 0},
        {"copy to a bad destination", "buffer_copy", {Num(fixed), Num(0), Num(1), Num(97), Num(0)},
         "Illegal Destination Buffer Index 97", 0},
        {"copy onto itself", "buffer_copy", {Num(fixed), Num(0), Num(10), Num(fixed), Num(5)},
         "Source and Destination buffers can't be the same", 0},
        {"surface", "buffer_get_surface", {Num(fixed), Num(3), Num(0), Num(0), Num(0)}, "surface does not exist 3", NAN},
        {"fast read at its end is silent", "buffer_read", {Num(fast), Num(BUFFER_U8)}, "", 0},
        {"wrap read wraps instead", "buffer_read", {Num(wrap), Num(BUFFER_F64)}, "", 0},
        {"delete of nothing is silent", "buffer_delete", {Num(55)}, "", NAN},
    };
    // Move the fixed cursor so that an f64 does not fit, and the fast one to its end.
    Call("buffer_seek", {Num(fixed), Num(BUFFER_SEEK_START), Num(4)});
    Call("buffer_seek", {Num(fast), Num(BUFFER_SEEK_START), Num(1)});
    for (const auto& c : cases) {
        // Without this a silent row would see the report of the row before it, as LastFatal is
        // compared with "" when none is expected.
        FatalReports().clear();
        Value result;
        // The copy loop below does not check this bound. The longest row passes five arguments, so
        // a row with more than eight needs a larger array.
        RValue raw[8];
        int argc = 0;
        for (const Value& a : c.args) raw[argc++] = *a.raw();
        BuiltinHandler handler = nullptr;
        for (int i = 0; i < Function_Count; ++i) {
            if (strcmp(Function_Table[i].name, c.builtin) == 0) {
                handler = Function_Table[i].handler;
                break;
            }
        }
        // A misspelt builtin name in a row ends the test here and not in a call through a null
        // pointer.
        ASSERT_NE(handler, nullptr) << c.builtin;
        handler(result.raw(), nullptr, nullptr, argc, raw);
        EXPECT_EQ(LastFatal(), c.report) << c.name;
        // NaN compares unequal to itself, so such rows cannot go through the equality check below
        // and are judged by kind.
        if (std::isnan(c.result)) {
            EXPECT_EQ(result.kind(), VALUE_UNDEFINED) << c.name;
        } else {
            EXPECT_EQ(result.kind(), VALUE_REAL) << c.name;
            EXPECT_EQ(result.real(), c.result) << c.name;
        }
    }
    // The three buffers made at the top remain: the four refused creations added none and deleting
    // index 55 removed none.
    EXPECT_EQ(Buffer_Count(), 3) << "refused creations leave nothing behind";
}

TEST_F(BufferBuiltins, PeekOutsideGivesUndefinedExceptOnFastBuffers) {
    int32_t fixed = NewBuffer(2, BUFFER_FIXED, 1);
    int32_t fast = NewBuffer(2, BUFFER_FAST, 1);
    // A u16 at offset 1 needs bytes 1 and 2, and the buffer ends after byte 1.
    EXPECT_EQ(Call("buffer_peek", {Num(fixed), Num(1), Num(BUFFER_U16)}).kind(), VALUE_UNDEFINED);
    Value fastPeek = Call("buffer_peek", {Num(fast), Num(5), Num(BUFFER_U8)});
    EXPECT_EQ(fastPeek.kind(), VALUE_REAL);
    EXPECT_EQ(fastPeek.real(), 0.0);
}

// Sets userCount by hand to play the holder. While it is not zero, both delete and resize must
// leave the buffer as it was; once it is back at 0 the same delete call goes through.
TEST_F(BufferBuiltins, DeleteIsRefusedWhileSomethingHoldsTheBuffer) {
    int32_t b = NewBuffer(4, BUFFER_FIXED, 1);
    GetIBuffer(b)->userCount = 1;
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(LastFatal(), "Cannot delete buffer, it's in use by 1 others");
    EXPECT_NE(GetIBuffer(b), nullptr);
    Call("buffer_resize", {Num(b), Num(64)});
    EXPECT_EQ(GetIBuffer(b)->size, 4) << "nor resized";
    GetIBuffer(b)->userCount = 0;
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(GetIBuffer(b), nullptr);
}

// Compress and decompress each answer with the index of a new buffer, or -1, and the source stays
// as it was for the final comparison.
TEST_F(BufferBuiltins, CompressThenDecompressMakesNewFixedBuffers) {
    int32_t b = NewBuffer(0, BUFFER_GROW, 1);
    for (int i = 0; i < 300; ++i) Call("buffer_write", {Num(b), Num(BUFFER_U8), Num(i % 5)});
    Value packed = Call("buffer_compress", {Num(b), Num(100), Num(150)});
    ASSERT_GE(packed.real(), 0);
    IBuffer* compressed = GetIBuffer(static_cast<int32_t>(packed.real()));
    EXPECT_EQ(compressed->kind, BUFFER_FIXED);
    EXPECT_EQ(compressed->usedSize, compressed->size);
    Value unpacked = Call("buffer_decompress", {packed});
    ASSERT_GE(unpacked.real(), 0);
    IBuffer* result = GetIBuffer(static_cast<int32_t>(unpacked.real()));
    EXPECT_EQ(result->kind, BUFFER_FIXED);
    EXPECT_EQ(BufferBytes(result), BufferBytes(GetIBuffer(b)).substr(100, 150));

    // The size is 8 but nothing was written, and a count of -1 stands for the used region, which
    // is empty here.
    int32_t empty = NewBuffer(8, BUFFER_FIXED, 1);
    EXPECT_EQ(Call("buffer_compress", {Num(empty), Num(0), Num(-1)}).real(), -1) << "nothing used";
    // The bytes of b begin 0, 1, 2, which is no zlib header, so inflating fails. The failure is
    // printed to the console and answered with -1.
    std::string printed = ConsoleOf([&] { EXPECT_EQ(Call("buffer_decompress", {Num(b)}).real(), -1); });
    EXPECT_NE(printed.find("inflate failed with error:"), std::string::npos);

    // Clears the last error, so that the message found next comes from the call with index 77.
    ResetErrors();
    EXPECT_EQ(Call("buffer_compress", {Num(77), Num(0), Num(-1)}).real(), -1);
    EXPECT_TRUE(LastErrorHas("Error in buffer_compress(): Illegal Buffer Index")) << "reported, not fatal";
    EXPECT_TRUE(FatalReports().empty());
}

TEST_F(BufferBuiltins, LoadSaveAndBase64MakeOrFillBuffers) {
    SaveArea("bufbuiltins");
    int32_t b = NewBuffer(0, BUFFER_GROW, 1);
    // BUFFER_TEXT writes the characters without a terminator, so the saved file is exactly the
    // five bytes of "hello".
    Call("buffer_write", {Num(b), Num(BUFFER_TEXT), Value::String("hello")});
    EXPECT_EQ(Call("buffer_save", {Num(b), Value::String("hello.txt")}).real(), 0);
    Value loaded = Call("buffer_load", {Value::String("hello.txt")});
    ASSERT_GE(loaded.real(), 0);
    EXPECT_EQ(BufferBytes(GetIBuffer(static_cast<int32_t>(loaded.real()))), "hello");
    EXPECT_EQ(GetIBuffer(static_cast<int32_t>(loaded.real()))->kind, BUFFER_GROW);

    Value missing;
    // ConsoleOf hands back what was printed, so the builtin's own result leaves the lambda through
    // missing.
    std::string printed = ConsoleOf([&] { missing = Call("buffer_load", {Value::String("nope.txt")}); });
    EXPECT_EQ(missing.real(), -1);
    EXPECT_EQ(printed, "ERROR!!! :: Failed to open file: nope.txt for buffer_load()\n");

    int32_t fixed = NewBuffer(8, BUFFER_FIXED, 1);
    // Three bytes from file offset 1, "ell", go to buffer offset 2. The second load then puts the
    // file at offset 6, where two of its five bytes fit, and leaves the earlier ones alone.
    Call("buffer_load_partial", {Num(fixed), Value::String("hello.txt"), Num(1), Num(3), Num(2)});
    EXPECT_EQ(BufferBytes(GetIBuffer(fixed)), std::string("\0\0ell\0\0\0", 8));
    Call("buffer_load_ext", {Num(fixed), Value::String("hello.txt"), Num(6)});
    EXPECT_EQ(BufferBytes(GetIBuffer(fixed)), std::string("\0\0ell\0he", 8));

    // Count -1 runs to the end of the used bytes, so room the grow buffer holds beyond "hello"
    // does not enter the text or the digests.
    EXPECT_EQ(Call("buffer_base64_encode", {Num(b), Num(0), Num(-1)}).text(), "aGVsbG8=");
    EXPECT_EQ(Call("buffer_md5", {Num(b), Num(0), Num(-1)}).text(), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(Call("buffer_sha1", {Num(b), Num(0), Num(5)}).text(), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
    Value decoded = Call("buffer_base64_decode", {Value::String("aGVsbG8=")});
    ASSERT_GE(decoded.real(), 0);
    EXPECT_EQ(BufferBytes(GetIBuffer(static_cast<int32_t>(decoded.real()))), "hello");
    // An empty text makes no buffer, not a buffer of size 0.
    EXPECT_EQ(Call("buffer_base64_decode", {Value::String("")}).real(), -1);
    // Decodes into an existing buffer at offset 0, over the two zero bytes there.
    Call("buffer_base64_decode_ext", {Num(fixed), Value::String("aGk="), Num(0)});
    EXPECT_EQ(BufferBytes(GetIBuffer(fixed)).substr(0, 2), "hi");
}

// No vertex buffer is made here, so index 0 finds none. The refusal goes to the last error and not
// to the fatal reports.
TEST_F(BufferBuiltins, VertexBufferCopiesFindNoVertexBuffer) {
    ResetErrors();
    EXPECT_EQ(Call("buffer_create_from_vertex_buffer", {Num(0), Num(0), Num(1)}).real(), -1);
    EXPECT_TRUE(LastErrorHas("buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."));
    EXPECT_TRUE(FatalReports().empty());
}

}  // namespace

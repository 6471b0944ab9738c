// Buffers and the outside: files in the save area and the bundle, base64,
// MD5 and SHA-1 against published vectors, compression and decompression.
#include <zlib.h>

#include <fstream>

#include "buffer_test_support.h"
#include "foundation/load_save.h"
#include "io/io.h"
#include "foundation/file_utils.h"

namespace {

// The process's resident set and its high-water mark, in KiB, from
// /proc/self/status; -1 when the line is not there.
int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow directly, so that a field whose name merely begins with the one
        // asked for does not match; the length test keeps line[n] in range. stoll skips the blanks
        // before the number and stops at the unit after it.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stoll(line.substr(n + 1));
    }
    // Also reached when the file cannot be opened, as the first getline then fails.
    return -1;
}

// Starts a new high-water mark at the current resident set (Linux's
// clear_refs "5"); false where that is not possible.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The "5" may sit in the stream's buffer until the close, so a refused write shows only
    // afterwards. That is why good() is asked after closing.
    clear.close();
    return clear.good() && StatusKiB("VmHWM") >= 0;
}

// A zlib stream of n MiB of zeros: one MiB compressed up to a full flush (which
// ends byte-aligned with nothing remembered), repeated n times, then a final
// empty block and the checksum. Gigabytes of output from a few milliseconds'
// work.
std::string ZeroStream(uint32_t mebibytes) {
    const std::string zeros(1 << 20, '\0');
    z_stream z;
    // Zeroed allocator fields make zlib use its own malloc and free.
    memset(&z, 0, sizeof z);
    // Negative window bits give raw deflate data with no header or checksum. Pieces with their own
    // wrapping could not be joined into one stream, so the header and the checksum are added by
    // hand below.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound covers the compressed data, and the 64 extra bytes leave room for the flush
    // marker, so that a single deflate call can finish.
    std::string piece(compressBound(1 << 20) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = 1 << 20;
    z.next_out = reinterpret_cast<Bytef*>(&piece[0]);
    z.avail_out = static_cast<uInt>(piece.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    piece.resize(piece.size() - z.avail_out);
    // The stream was never finished, for which deflateEnd returns an error code although it frees
    // everything, so the result is not looked at.
    deflateEnd(&z);

    // The inner call, with a null buffer, gives Adler-32 its starting value.
    const uLong pieceSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), 1 << 20);
    uLong sum = adler32(0, nullptr, 0);
    std::string stream("\x78\xda", 2);
    for (uint32_t i = 0; i < mebibytes; ++i) {
        stream += piece;
        // Joins two checksums by arithmetic from the length of the second part, so the sum for
        // 2049 MiB is found without running over 2 GiB of zeros.
        sum = adler32_combine(sum, pieceSum, 1 << 20);
    }
    // The length is passed because the second byte is zero, where a plain C string would end.
    stream += std::string("\x03\x00", 2);
    // zlib stores the checksum with its highest byte first, hence the shifts 24, 16, 8 and 0.
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>(sum >> shift));
    return stream;
}

class BufferFiles : public BufferTest {};

// A fixed buffer holding the bytes, all of them used.
std::unique_ptr<IBuffer> Holding(const std::string& bytes, int32_t kind = BUFFER_FIXED) {
    // The buffer is exactly as large as the bytes, so size and used size agree. With no bytes
    // there is nothing to write and the used size stays 0. The seek puts the cursor back at the
    // start after the write has moved it.
    auto b = std::make_unique<Buffer_Standard>(static_cast<int32_t>(bytes.size()), kind, 1);
    if (!bytes.empty()) b->WriteBlock(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    b->Seek(BUFFER_SEEK_START, 0);
    return b;
}

// Starts from "unset" because MD5 leaves the result alone for an empty buffer, and the marker
// makes that visible.
std::string Md5Of(IBuffer* b, int32_t offset, int32_t count) {
    Value out = Value::String("unset");
    b->MD5(out.raw(), offset, count);
    return out.text();
}

// Needs no marker: an empty buffer still gets a digest here, that of the empty input.
std::string Sha1Of(IBuffer* b, int32_t offset, int32_t count) {
    Value out;
    b->SHA1(out.raw(), offset, count);
    return out.text();
}

// Offset 0 with count -1 covers the whole buffer. The buffer from Holding is a temporary that
// lives until the end of the full expression, so the pointer from get() is valid during the call.
TEST_F(BufferFiles, DigestsMatchThePublishedVectors) {
    const struct {
        std::string input;
        const char* md5;
    } md5[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : md5) EXPECT_EQ(Md5Of(Holding(c.input).get(), 0, -1), c.md5) << c.input;

    const struct {
        std::string input;
        const char* sha1;
    } sha1[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The substr keeps a failure message short, as one input is a million characters long.
    for (const auto& c : sha1) EXPECT_EQ(Sha1Of(Holding(c.input).get(), 0, -1), c.sha1) << c.input.substr(0, 20);

    EXPECT_EQ(Md5Of(Holding("").get(), 0, -1), "unset") << "an empty buffer gives no MD5 at all";
    EXPECT_EQ(Md5Of(Holding("xxabcxx").get(), 2, 3), "900150983cd24fb0d6963f7d28e17f72") << "a region";
    // From offset 2 in 5 bytes there are 3 left, so a count of 99 becomes 3 and the digest is that
    // of "abc".
    EXPECT_EQ(Md5Of(Holding("xxabc").get(), 2, 99), "900150983cd24fb0d6963f7d28e17f72") << "count clamped to the size";
}

TEST_F(BufferFiles, DigestsOfAWrapBufferReadRoundTheEnd) {
    auto wrap = Holding("01234567", BUFFER_WRAP);
    // Positions run modulo the size of 8: 6, 7, 0, 1 reads "6701". Offset -2 starts at 8 - 2 = 6
    // and gives the same.
    EXPECT_EQ(Md5Of(wrap.get(), 6, 4), Md5Of(Holding("6701").get(), 0, -1));
    EXPECT_EQ(Md5Of(wrap.get(), -2, 4), Md5Of(Holding("6701").get(), 0, -1)) << "a negative offset counts from the end";
    // Twelve bytes from 6 are "67", then the full "01234567", then "01": one round and a half, not
    // cut down to the size.
    EXPECT_EQ(Sha1Of(wrap.get(), 6, 12), Sha1Of(Holding("670123456701").get(), 0, -1))
        << "a count above the size reads bytes again";
}

// The inputs run from no bytes to six, so both padding lengths and the unpadded case are met.
TEST_F(BufferFiles, Base64BothWays) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        Value out;
        Holding(c.bytes)->Base64Encode(out.raw(), 0, -1);
        EXPECT_EQ(out.kind(), VALUE_STRING) << c.bytes;
        EXPECT_EQ(out.text(), c.text) << c.bytes;
        Buffer_Standard decoded;
        // The two directions differ on nothing: encoding an empty buffer succeeds with an empty
        // string, while decoding an empty text returns false.
        EXPECT_EQ(decoded.Base64Decode(c.text, 0, -1), c.text[0] != '\0') << c.text;
        EXPECT_EQ(BufferBytes(&decoded), c.bytes) << "a new grow buffer takes exactly the bytes: " << c.text;
    }
    Value out;
    auto partial = Holding("foobar");
    // Bytes 3 and 4 of "foobar" are "ba", which encode to "YmE=".
    partial->Base64Encode(out.raw(), 3, 2);
    EXPECT_EQ(out.text(), "YmE=") << "the used region from 3, 2 bytes";
    Buffer_Standard fixed(5, BUFFER_FIXED, 1);
    // The text decodes to six bytes, but from offset 3 the buffer has two left, so "fo" is stored
    // and the call still counts as a success.
    EXPECT_TRUE(fixed.Base64Decode("Zm9vYmFy", 3, -1));
    EXPECT_EQ(BufferBytes(&fixed), std::string("\0\0\0fo", 5)) << "a fixed buffer takes what fits";
    EXPECT_FALSE(fixed.Base64Decode(nullptr, 0, -1));
    EXPECT_FALSE(fixed.Base64Decode("", 0, -1));
}

TEST_F(BufferFiles, SaveAndLoadThroughTheSaveArea) {
    const std::string area = SaveArea("bufiles");
    auto source = Holding("0123456789");
    // The backslash becomes a folder separator and the capitals become small letters, so the file
    // is looked for under dir/data.bin.
    ASSERT_TRUE(source->Save("Dir\\Data.BIN", 0, -1));
    EXPECT_EQ(ReadBytes(area + "dir/data.bin"), "0123456789") << "lower-cased, folders made";

    Buffer_Standard grow(0, BUFFER_GROW, 1);
    ASSERT_TRUE(grow.Load("dir/data.bin", 0, -1, 0));
    EXPECT_EQ(BufferBytes(&grow), "0123456789") << "a grow buffer of size 0 becomes exactly the file";
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    ASSERT_TRUE(fixed.Load("dir/data.bin", 0, -1, 2));
    // The literal is split so that the digits do not join the escape before them: "\001" would be
    // one byte with value 1.
    EXPECT_EQ(BufferBytes(&fixed), std::string("\0\0" "01", 4)) << "a fixed buffer takes what fits";
    Buffer_Standard partial(6, BUFFER_FIXED, 1);
    // Takes 4 bytes from file offset 3, "3456", and stores them from buffer offset 1. Byte 0 and
    // byte 5 stay zero.
    ASSERT_TRUE(partial.Load("dir/data.bin", 3, 4, 1));
    EXPECT_EQ(BufferBytes(&partial), std::string("\0" "3456\0", 6));

    // Save takes the used region: an offset past it means its last byte.
    auto used = Holding("abcde");
    // The offset 10 is brought back to 4, the last used byte, so one byte is saved and not an
    // empty file.
    ASSERT_TRUE(used->Save("tail.bin", 10, -1));
    EXPECT_EQ(ReadBytes(area + "tail.bin"), "e");
    ASSERT_TRUE(Holding("")->Save("empty.bin", 0, -1));
    EXPECT_TRUE(std::filesystem::exists(area + "empty.bin"));
    EXPECT_EQ(ReadBytes(area + "empty.bin"), "");
    // tail.bin holds "e" from above; a save that appended would leave "e012".
    ASSERT_TRUE(source->Save("tail.bin", 0, 3));
    EXPECT_EQ(ReadBytes(area + "tail.bin"), "012") << "an existing file is replaced";

    EXPECT_FALSE(grow.Load("missing.bin", 0, -1, 0));
}

// both.bin exists in both places with different contents, so the bytes show which was opened.
// only.bin is asked for in capitals, which shows that names are lower-cased for the bundle as
// well.
TEST_F(BufferFiles, LoadPrefersTheSaveAreaThenTheBundle) {
    const std::string area = SaveArea("bufiles");
    EnterBundleFolder("bufiles");
    WriteBytes("assets/both.bin", "bundle");
    WriteBytes("assets/only.bin", "bundle only");
    WriteBytes(area + "both.bin", "saved");
    Buffer_Standard a;
    ASSERT_TRUE(a.Load("both.bin", 0, -1, 0));
    EXPECT_EQ(BufferBytes(&a), "saved");
    Buffer_Standard b;
    ASSERT_TRUE(b.Load("ONLY.bin", 0, -1, 0));
    EXPECT_EQ(BufferBytes(&b), "bundle only");
}

TEST_F(BufferFiles, NamesThatLeadOutOfTheSaveAreaOrOffTheMachineAreRefused) {
    const std::string area = SaveArea("bufiles");
    // Files that the refused names would reach if they were mapped.
    WriteBytes(area + "https:/host/file.bin", "remote");
    // This file lies one level above the save area, where both "../" names below lead, so a load
    // that returned true would mean the name was followed.
    WriteBytes(area + "../outside.bin", "outside");
    Buffer_Standard b;
    EXPECT_FALSE(b.Load("https://host/file.bin", 0, -1, 0)) << "without touching the file system";
    EXPECT_FALSE(b.Load("http://host/file.bin", 0, -1, 0));
    EXPECT_FALSE(b.Load("../outside.bin", 0, -1, 0));
    // Begins inside the save area and climbs out later, since the second ".." undoes more than
    // "sub" added. Looking at the start of the name alone would miss it.
    EXPECT_FALSE(b.Load("sub/../../outside.bin", 0, -1, 0));
    // The refused loads must not have grown the buffer either.
    EXPECT_EQ(b.size, 0);
    auto source = Holding("x");
    EXPECT_FALSE(source->Save("../escape.bin", 0, -1));
    EXPECT_FALSE(std::filesystem::exists(area + "../escape.bin"));
    // A leading slash is not refused. The name is taken below the save area, so the file ends up
    // in a tmp folder there.
    ASSERT_TRUE(source->Save("/tmp/zv_buffer_absolute.bin", 0, -1));
    EXPECT_FALSE(std::filesystem::exists("/tmp/zv_buffer_absolute.bin")) << "an absolute name stays in the save area";
    EXPECT_EQ(ReadBytes(area + "/tmp/zv_buffer_absolute.bin"), "x");
}

TEST_F(BufferFiles, CompressThenDecompressGivesTheBytesBack) {
    std::string bytes;
    // The values repeat every 13 bytes, which is why 100000 of them must pack into fewer than
    // 2000.
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 7) % 13));
    auto source = Holding(bytes);
    int32_t length = 0;
    unsigned char* packed = source->Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(length, 2000);
    Buffer_Standard compressed(packed, length, BUFFER_FIXED, 1, true);
    // The block arrives already filled and not through writes, so the test marks all of it as
    // used.
    compressed.usedSize = length;
    int32_t inflated = 0;
    unsigned char* unpacked = compressed.Decompress(&inflated);
    ASSERT_NE(unpacked, nullptr);
    ASSERT_EQ(inflated, 100000) << "grown from a small block";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), 100000), bytes);
    // The block from Decompress belongs to the caller and goes back through MemoryManager, as do
    // the blocks from Compress below.
    MemoryManager::Free(unpacked);

    // zlib reads our output and we read zlib's.
    std::string region = bytes.substr(10, 500);
    packed = source->Compress(10, 500, &length);
    ASSERT_NE(packed, nullptr);
    std::string check(500, '\0');
    // Goes in as the room available and comes back as the number of bytes written, which is why it
    // is a variable.
    uLongf checkLength = 500;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&check[0]), &checkLength, packed, static_cast<uLong>(length)), Z_OK);
    EXPECT_EQ(check, region);
    MemoryManager::Free(packed);

    unsigned char* tiny = Holding("z")->Compress(0, -1, &length);
    EXPECT_NE(tiny, nullptr) << "a one-byte buffer compresses";
    MemoryManager::Free(tiny);
    EXPECT_EQ(Holding("")->Compress(0, -1, &length), nullptr);
    // length still held the packed size of "z", so the zero must have been written by the call
    // that refused.
    EXPECT_EQ(length, 0);
}

// A failed Decompress returns null, sets the length to 0 and prints zlib's error code with its
// message. The length starts at -1 so that the zero is seen to be written.
TEST_F(BufferFiles, DamagedStreamsReportTheInflateFailure) {
    int32_t length = -1;
    unsigned char* out = nullptr;
    std::string printed = ConsoleOf([&] { out = Holding("this is not a zlib stream")->Decompress(&length); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    // -3 is Z_DATA_ERROR: the first two bytes, "th", are 0x7468 = 29800, and a zlib header must be
    // a multiple of 31.
    EXPECT_EQ(printed, "inflate failed with error:-3 incorrect header check\n");

    std::string text(1000, 'q');
    uLongf packedLength = compressBound(1000);
    std::string packed(packedLength, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &packedLength, reinterpret_cast<const Bytef*>(text.data()), 1000), Z_OK);
    // compress has set packedLength to the real length, which is less than the bound the string
    // was sized with, so the cut is at half of the stream and not of the string.
    printed = ConsoleOf([&] { out = Holding(packed.substr(0, packedLength / 2))->Decompress(&length); });
    EXPECT_EQ(out, nullptr) << "a truncated stream is not half-read";
    // -5 is Z_BUF_ERROR: the input ran out before the stream ended. zlib has no text for it here,
    // so the line ends in a blank.
    EXPECT_EQ(printed, "inflate failed with error:-5 \n");
    EXPECT_EQ(Holding("")->Decompress(&length), nullptr);
}

TEST_F(BufferFiles, InflateGivesAtMostItsLimit) {
    std::string bytes;
    // i is 64 bits wide because 299999 squared is about 90 billion, more than 32 bits hold.
    for (uint64_t i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>('a' + (i * i) % 23));
    // An output is given back exactly when it is no longer than the limit. The rows test that one
    // byte either side of the limit.
    struct Case {
        size_t output;   // bytes the stream holds
        int64_t limit;
        bool whole;      // given back in full; else refused
    };
    // The first block of a stream this small is 8192 bytes; no later one
    // passes the limit.
    const Case cases[] = {
        {300000, INT32_MAX, true}, {300000, 300000, true}, {300000, 299999, false}, {300000, 300001, true},
        {8192, 8192, true},        {8192, 8191, false},    {8192, INT32_MAX, true}, {8193, 8192, false},
        {16384, 16384, true},      {16385, 16384, false},  {5000, 100, false},      {1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.output) + " bytes, limit " + std::to_string(c.limit));
        const std::string original = bytes.substr(0, c.output);
        uLongf packedLength = compressBound(static_cast<uLong>(original.size()));
        std::string packed(packedLength, '\0');
        ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &packedLength,
                           reinterpret_cast<const Bytef*>(original.data()), static_cast<uLong>(original.size())),
                  Z_OK);
        int32_t length = -1;
        unsigned char* out = nullptr;
        // The call runs inside ConsoleOf, so that a success can be shown to print nothing and a
        // refusal to print one line.
        const std::string printed = ConsoleOf([&] {
            out = Buffer_Inflate(reinterpret_cast<const unsigned char*>(packed.data()),
                                 static_cast<int32_t>(packedLength), c.limit, &length);
        });
        if (c.whole) {
            ASSERT_NE(out, nullptr) << printed;
            ASSERT_EQ(length, static_cast<int32_t>(c.output));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.output), original);
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(length, 0);
            // Passing the limit is reported as -4, Z_MEM_ERROR, which sets it apart from damaged
            // data (-3) and a truncated stream (-5).
            EXPECT_EQ(printed, "inflate failed with error:-4 \n");
        }
        MemoryManager::Free(out);
    }
}

// However the output grows against its stream, it comes back whole, in a
// block not much larger than itself.
TEST_F(BufferFiles, InflateGivesBackOutputsOfEveryShape) {
    std::string noise;
    // A fixed seed gives the same bytes on each run. The multiplication wraps modulo 2^32, which
    // is defined for unsigned values.
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        // The upper bits are taken because the low bits of such a generator repeat after a short
        // period.
        noise.push_back(static_cast<char>(x >> 16));
    }
    std::string letters;  // four letters at random: about a quarter of its size compressed
    for (int i = 0; i < (1 << 20); ++i) {
        x = x * 1103515245u + 12345u;
        letters.push_back(static_cast<char>('a' + (x >> 16) % 4));
    }
    // The rows vary how the compression ratio changes along the stream, since a size guessed from
    // the early part can turn out too small or too large for the rest.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"within the first block", letters.substr(0, 5000)},
        {"evenly compressed: one predicted block", letters},
        {"more compressible later: past the prediction", noise.substr(0, 30000) + std::string(3 << 20, '\0')},
        {"less compressible later: the prediction overshoots", std::string(1 << 20, '\0') + noise.substr(0, 20000)},
        {"incompressible", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uLongf packedLength = compressBound(static_cast<uLong>(c.bytes.size()));
        std::string packed(packedLength, '\0');
        ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &packedLength,
                           reinterpret_cast<const Bytef*>(c.bytes.data()), static_cast<uLong>(c.bytes.size())),
                  Z_OK);
        int32_t length = -1;
        // The source buffer is a temporary that is gone after this line, while the block stays
        // valid until it is freed below.
        unsigned char* out = Holding(packed.substr(0, packedLength))->Decompress(&length);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(length, static_cast<int32_t>(c.bytes.size()));
        // Compared with == inside EXPECT_TRUE, so that a failure does not print megabytes of
        // bytes.
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(out), c.bytes.size()) == c.bytes);
        const uint64_t firstBlock = std::max<uint64_t>(2 * packedLength, 8192);
        // Allows a quarter over the output plus the first block. For the 5000-byte row, twice the
        // packed length is below 8192, so the limit is 5000 + 1250 + 8192 = 14442 bytes.
        EXPECT_LE(MemoryManager::GetSize(out), c.bytes.size() + c.bytes.size() / 4 + firstBlock);
        MemoryManager::Free(out);
    }
}

// The output is handed on with a 32-bit length: a stream that inflates past
// 2 GiB is refused when its output reaches the limit, not read to its end.
TEST_F(BufferFiles, DecompressRefusesAnOutputPastTwoGigabytes) {
    // The largest 32-bit length is one byte short of 2048 MiB, so 2049 MiB is the first whole
    // number of MiB clearly past it.
    const std::string bomb = ZeroStream(2049);
    {
        // The stream itself is sound: its first MiBs inflate as they should.
        std::string first(4096, '\x7f');
        z_stream z;
        memset(&z, 0, sizeof z);
        ASSERT_EQ(inflateInit(&z), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bomb.data()));
        z.avail_in = static_cast<uInt>(bomb.size());
        z.next_out = reinterpret_cast<Bytef*>(&first[0]);
        z.avail_out = static_cast<uInt>(first.size());
        // Z_OK and not Z_STREAM_END: the 4096 bytes of room are full long before the stream is
        // done.
        EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_OK);
        inflateEnd(&z);
        EXPECT_EQ(first, std::string(4096, '\0'));
    }
    int32_t length = -1;
    unsigned char* out = nullptr;
    const std::string printed = ConsoleOf([&] { out = Holding(bomb)->Decompress(&length); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(printed, "inflate failed with error:-4 \n");
    MemoryManager::Free(out);

    // The same kind of stream below the limit comes back whole.
    const std::string small = ZeroStream(3);
    out = Holding(small)->Decompress(&length);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(length, 3 << 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3 << 20), std::string(3 << 20, '\0'));
    MemoryManager::Free(out);
}

// buffer_load reads the file into the block the new buffer keeps: the file is
// never held twice, however large.
TEST_F(BufferFiles, ALoadedFileIsHeldOnce) {
    const std::string area = SaveArea("bufiles");
    constexpr int64_t kBytes = int64_t{128} << 20;
    {
        std::ofstream file(area + "large.bin", std::ios::binary | std::ios::trunc);
        file << "head";
    }
    std::filesystem::resize_file(area + "large.bin", kBytes);  // sparse: no disk taken
    {
        // Opened for both reading and writing, which keeps the contents; an output stream alone
        // would cut the file back to nothing.
        std::fstream file(area + "large.bin", std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(kBytes - 4);
        file << "tail";
    }
    if (!ResetPeakMemory()) GTEST_SKIP() << "no resettable high-water mark here";
    // Read after the reset, so the new high-water mark starts from about this value and the
    // difference is what the load added.
    const int64_t before = StatusKiB("VmRSS");
    Buffer_Standard buffer;
    ASSERT_TRUE(buffer.Load("large.bin", 0, -1, 0));
    // Taken directly after the load, before the strings and the later write can raise the peak.
    const int64_t grewKiB = StatusKiB("VmHWM") - before;
    std::filesystem::remove(area + "large.bin");
    ASSERT_EQ(buffer.size, kBytes);
    EXPECT_EQ(buffer.usedSize, kBytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 4), "head");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data) + kBytes - 4, 4), "tail");
    // Once is 128 MiB (plus the sanitizer's shadow where there is one); twice is 256.
    EXPECT_LT(grewKiB, kBytes / 1024 * 3 / 2) << "the peak grew by " << grewKiB << " KiB";

    // The buffer behaves as one that was copied into: it grows on a write past its end.
    RValue value;
    RValue_SetReal(&value, 7);
    // The cursor goes to the end of the file's bytes, so the write lands at index kBytes, the
    // first byte outside the block. The old tail must still be there after the block has grown.
    buffer.Seek(BUFFER_SEEK_END, 0);
    EXPECT_EQ(buffer.Write(BUFFER_U8, &value), BUFFER_OK);
    EXPECT_GT(buffer.size, kBytes);
    EXPECT_EQ(buffer.data[kBytes], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data) + kBytes - 4, 4), "tail");
}

TEST_F(BufferFiles, HeaderProbesLookForBuffAndVersionOne) {
    SaveArea("bufiles");
    // The string is 24 bytes: 8 with the mark and the version, 12 that the probe also returns, and
    // "rest", which lies beyond the 20 bytes of out. The length 8 is given because the version's
    // zero bytes would end a C string.
    const std::string header = std::string("BUFF\x01\0\0\0", 8) + "abcdefghijkl" + "rest";
    auto saved = Holding(header);
    ASSERT_TRUE(saved->Save("probe.bin", 0, -1));
    unsigned char out[20];
    ASSERT_TRUE(Buffer_ProbeHeaderFile("probe.bin", out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), header.substr(0, 20));

    Value text;
    // Only the first 8 bytes are encoded. out still holds the letters from the file probe, so the
    // 12 zeros must be written by this probe.
    Holding(header.substr(0, 8))->Base64Encode(text.raw(), 0, -1);
    ASSERT_TRUE(Buffer_ProbeHeaderBase64(text.text().c_str(), out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), header.substr(0, 8) + std::string(12, '\0'))
        << "a short input reads as zeros after its end";
    // The mark is right but the version is 2, and that alone makes the probe fail.
    Holding(std::string("BUFF\x02\0\0\0", 8))->Base64Encode(text.raw(), 0, -1);
    EXPECT_FALSE(Buffer_ProbeHeaderBase64(text.text().c_str(), out));
    EXPECT_FALSE(Buffer_ProbeHeaderFile("https://probe.bin", out));
    EXPECT_FALSE(Buffer_ProbeHeaderFile("missing.bin", out));
}

}  // namespace

// Secure map files: only the machine that wrote one reads it back, and a file
// whose header or payload was changed or cut is refused whole.
#include <cstdlib>

#include "buffer_test_support.h"
#include "data/data.h"
#include "data/json_codec.h"
#include "data/data.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/secure_map.h"
#include "foundation/memory_manager.h"

namespace {

// Maps are saved and loaded through the script functions, called by name, and compared by their
// JSON text, since a loaded map gets a new id. The saved text is a header of 80 hex digits
// followed by a base64 payload holding the JSON, and the same text goes to a file or into a
// buffer. The machine key is shared global state: SetUp fixes it to one value, tests switch it to
// act as another machine, and TearDown clears it. Calls that succeed in saving return 0, and loads
// return a map id or -1.
Value Num(double d) { return Value::Real(d); }

class SecureMap : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        // The path is used as a plain prefix, with file names appended directly to it.
        area = SaveArea("bufsecure");
        SecureMap_SetMachineKey("machine A");
    }
    void TearDown() override {
        // Clearing the key brings back the device identifier, so later tests do not inherit a key
        // set here.
        SecureMap_SetMachineKey(nullptr);
        BufferTest::TearDown();
    }

    // String and real values, a nested map and a nested list holding a map.
    int32_t SampleMap() {
        // Each entry is a key, a number and a text; a null text makes the entry a real, otherwise
        // the text is stored.
        int32_t map = CreateDsMap(2, "score", 12.5, nullptr, "name", 0.0, "zed");
        int32_t inner = CreateDsMap(1, "hp", 3.0, nullptr);
        Call("ds_map_add_map", {Num(map), Value::String("stats"), Num(inner)});
        int32_t list = static_cast<int32_t>(Call("ds_list_create", {}).real());
        Call("ds_list_add", {Num(list), Value::String("a/b \"q\"")});
        Call("ds_list_add", {Num(list), Num(CreateDsMap(1, "x", -1.0, nullptr))});
        // Element 1 holds a map id, which by itself is just a number. The mark makes the encoder
        // write the map's contents in its place.
        Call("ds_list_mark_as_map", {Num(list), Num(1)});
        Call("ds_map_add_list", {Num(map), Value::String("items"), Num(list)});
        return map;
    }

    std::string MapText(int32_t map) {
        char* text = nullptr;
        JSON_EncodeMap(map, &text);
        std::string out = text ? text : "<none>";
        // The text belongs to the caller after encoding, so it is copied into a std::string first
        // and then released.
        ZVFree(text);
        return out;
    }

    std::string area;
};

TEST_F(SecureMap, AMapComesBackThroughAFileAndThroughABuffer) {
    int32_t map = SampleMap();
    const std::string before = MapText(map);
    // Saved in mixed case and read back in lower case below, which pins that the file name is
    // lowered.
    EXPECT_EQ(Call("ds_map_secure_save", {Num(map), Value::String("Secure.DAT")}).real(), 0);
    std::string text = ReadBytes(area + "secure.dat");
    ASSERT_GT(text.size(), SECURE_MAP_HEADER_LENGTH);
    EXPECT_EQ(text.substr(0, SECURE_MAP_HEADER_LENGTH).find_first_not_of("0123456789abcdef"), std::string::npos)
        << "80 lower-case hex digits";

    Value loaded = Call("ds_map_secure_load", {Value::String("secure.dat")});
    ASSERT_GE(loaded.real(), 0);
    EXPECT_NE(loaded.real(), map) << "a new map";
    EXPECT_EQ(MapText(static_cast<int32_t>(loaded.real())), MapText(map));
    EXPECT_EQ(MapText(map), before) << "the saved map is untouched";
    EXPECT_NE(before.find("\"score\": 12.500000"), std::string::npos) << before;
    EXPECT_NE(before.find("\"stats\": { \"hp\": 3.000000 }"), std::string::npos) << before;
    EXPECT_NE(before.find("\"items\": [ \"a\\/b \\\"q\\\"\", { \"x\": -1.000000 } ]"), std::string::npos) << before;
    {
        // The nested structures come back as new nested structures.
        DsMutexHold hold;
        // The raw pointers are used only while the hold lasts, and the block ends it before the
        // next script calls.
        CDS_Map* copy = GetDsMap(static_cast<int32_t>(loaded.real()));
        ASSERT_NE(copy, nullptr);
        RValue key;
        RValue_SetUndefined(&key);
        RValue_InitString(&key, "stats");
        DsMapEntry* stats = copy->Find(&key);
        // Released before the assertion, because a failing ASSERT returns from the test and would
        // leak the key.
        RValue_Free(&key);
        ASSERT_NE(stats, nullptr);
        // The flag sits on top of the real kind: the value still holds the number, and the flag
        // says it is the id of a map.
        EXPECT_EQ(stats->value.kind, VALUE_REAL | DS_NESTED_MAP);
        EXPECT_NE(GetDsMap(static_cast<int32_t>(stats->value.real)), nullptr);
    }

    int32_t buffer = CreateBuffer(0, BUFFER_GROW, 1);
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {Num(map), Num(buffer)}).real(), 0);
    EXPECT_EQ(BufferBytes(GetIBuffer(buffer)), text) << "the same text, without a terminator";
    // The load has to ignore these zeros when checking the payload, yet still leave the cursor at
    // the end of the enlarged buffer.
    GetIBuffer(buffer)->Resize(GetIBuffer(buffer)->size + 16);  // zero bytes after the text
    GetIBuffer(buffer)->Seek(BUFFER_SEEK_START, 0);
    Value fromBuffer = Call("ds_map_secure_load_buffer", {Num(buffer)});
    ASSERT_GE(fromBuffer.real(), 0);
    EXPECT_EQ(MapText(static_cast<int32_t>(fromBuffer.real())), MapText(map));
    EXPECT_EQ(GetIBuffer(buffer)->cursor, GetIBuffer(buffer)->size);
}

TEST_F(SecureMap, AnotherMachineCannotReadIt) {
    Call("ds_map_secure_save", {Num(SampleMap()), Value::String("mine.dat")});
    SecureMap_SetMachineKey("machine B");
    EXPECT_EQ(Call("ds_map_secure_load", {Value::String("mine.dat")}).real(), -1);
    SecureMap_SetMachineKey("machine A");
    // The same file loads again under its own key, so the refusal came from the key alone and did
    // not alter the file.
    EXPECT_GE(Call("ds_map_secure_load", {Value::String("mine.dat")}).real(), 0);
}

TEST_F(SecureMap, AChangedOrCutFileIsRefusedWhole) {
    Call("ds_map_secure_save", {Num(SampleMap()), Value::String("good.dat")});
    const std::string good = ReadBytes(area + "good.dat");
    auto flipped = [&](size_t at) {
        std::string s = good;
        // The header has only lower-case digits, so an 'A' always changes it. In the payload both
        // letters are valid base64, so the refusal cannot depend on the decoder meeting a bad
        // character.
        s[at] = s[at] == 'A' ? 'B' : 'A';
        return s;
    };
    // Positions 3 and 60 fall in the two 40-digit halves of the header. Cutting 4 characters
    // removes one whole base64 group, so the length still looks right and the digest has to catch
    // the loss.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a header digit changed", flipped(3)},
        {"a digit of the payload digest changed", flipped(60)},
        {"a payload character changed", flipped(SECURE_MAP_HEADER_LENGTH + 2)},
        {"the payload cut short", good.substr(0, good.size() - 4)},
        {"the payload cut to nothing", good.substr(0, SECURE_MAP_HEADER_LENGTH)},
        {"shorter than a header", good.substr(0, SECURE_MAP_HEADER_LENGTH - 1)},
        {"more payload appended", good + "QUJD"},
        {"empty", ""},
    };
    // Counted after the sample is built, so its own maps do not affect the comparison.
    const int32_t mapsBefore = DS_CountMaps();
    for (const auto& c : cases) {
        WriteBytes(area + "bad.dat", c.text);
        EXPECT_EQ(Call("ds_map_secure_load", {Value::String("bad.dat")}).real(), -1) << c.name;
        int32_t buffer = CreateBuffer(0, BUFFER_GROW, 1);
        if (!c.text.empty()) GetIBuffer(buffer)->WriteBlock(c.text.data(), static_cast<int32_t>(c.text.size()), 1);
        GetIBuffer(buffer)->Seek(BUFFER_SEEK_START, 0);
        EXPECT_EQ(Call("ds_map_secure_load_buffer", {Num(buffer)}).real(), -1) << c.name;
    }
    EXPECT_EQ(DS_CountMaps(), mapsBefore) << "nothing was half-read into a map";
    EXPECT_EQ(Call("ds_map_secure_load", {Value::String("missing.dat")}).real(), -1);
    // The loop made eight buffers, indexes 0 to 7, so slot 31 holds none.
    EXPECT_EQ(Call("ds_map_secure_load_buffer", {Num(31)}).real(), -1);
    EXPECT_TRUE(FatalReports().empty()) << "loads refuse without a message";
}

TEST_F(SecureMap, AMissingMapIsSavedAsAnEmptyObject) {
    Call("ds_map_secure_save", {Num(999), Value::String("empty.dat")});
    std::string text = ReadBytes(area + "empty.dat");
    // The three characters and the zero byte are 4 bytes, which take two base64 groups of 4
    // characters.
    EXPECT_EQ(text.size(), SECURE_MAP_HEADER_LENGTH + 8);
    EXPECT_EQ(text.substr(SECURE_MAP_HEADER_LENGTH), "eyB9AA==") << "\"{ }\" and its zero byte";
    Value loaded = Call("ds_map_secure_load", {Value::String("empty.dat")});
    ASSERT_GE(loaded.real(), 0);
    DsMutexHold hold;
    EXPECT_EQ(GetDsMap(static_cast<int32_t>(loaded.real()))->Size(), 0);
}

TEST_F(SecureMap, TheDefaultKeyIsTheDeviceIdentifier) {
    // Undoes the key from SetUp, so the header falls back to the device identifier.
    SecureMap_SetMachineKey(nullptr);
    char* deviceId = nullptr;
    Data_Host.OS_GetDeviceId(&deviceId);
    ASSERT_NE(deviceId, nullptr);
    char* first = SecureMap_MachineHeader("abcd", 4);
    char* again = SecureMap_MachineHeader("abcd", 4);
    SecureMap_SetMachineKey(deviceId);
    char* explicitKey = SecureMap_MachineHeader("abcd", 4);
    SecureMap_SetMachineKey("elsewhere");
    char* other = SecureMap_MachineHeader("abcd", 4);
    // The header is compared by explicit length, so nothing here relies on a terminator after the
    // 80 digits.
    EXPECT_EQ(std::string(first, 80), std::string(again, 80)) << "the same on every call";
    EXPECT_EQ(std::string(first, 80), std::string(explicitKey, 80));
    // The payload is the same in both calls, so a difference in the first 40 digits can only come
    // from the key.
    EXPECT_NE(std::string(first, 40), std::string(other, 40));
    for (char* p : {first, again, explicitKey, other, deviceId}) ZVFree(p);
}

TEST_F(SecureMap, SavingIntoABadBufferReportsItsIndex) {
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {Num(SampleMap()), Num(12)}).real(), -1);
    EXPECT_EQ(LastFatal(), "Illegal Buffer Index 12");
    int32_t fixed = CreateBuffer(10, BUFFER_FIXED, 1);
    // Ten bytes cannot even hold the 80-digit header. The buffer's own error code is passed back
    // here, not the -1 used for a bad index.
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {Num(SampleMap()), Num(fixed)}).real(), BUFFER_NO_ROOM);
}

}  // namespace

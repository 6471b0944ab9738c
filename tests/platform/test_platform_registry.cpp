// The platform builtin family seen from inside the runner: the registered
// names and argument counts in their order, the answers of the names of
// other platforms, digests and the Unicode form, the timer's unit, the
// achievement cache's file, bounds and replay, the cloud completion's map,
// and the locale a language query leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/data.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "jslib/jslib.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file. A test that
// cares about the difference has to check separately that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps what the main console is given while it is installed.
struct CapturedConsole : tagIConsole {
    std::string text;
    // Each call adds at most 2047 characters, since longer output is cut to the buffer. The
    // returned length is that of the full text, as vsnprintf gives it.
    int Output(const char* format, ...) override {
        char line[2048];
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
        return n;
    }
};

// Puts a capturing console in place for the length of a scope and restores the earlier one at the
// end, also when an assertion leaves the test early. It cannot be copied, because a copy's
// destructor would restore the console a second time.
class ConsoleCapture {
public:
    ConsoleCapture() : m_saved(MainConsole) { MainConsole = &m_console; }
    ~ConsoleCapture() { MainConsole = m_saved; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Hands over the text and leaves the store empty, so each check sees only what was printed
    // since the last one.
    std::string Take() {
        std::string t;
        t.swap(m_console.text);
        return t;
    }

private:
    tagIConsole* m_saved;
    CapturedConsole m_console;
};

// The name is a copy, so a list taken from the function table can still be read after
// Function_Free.
struct Registered {
    std::string name;
    int32_t count;
};

std::vector<Registered> Table() {
    std::vector<Registered> out;
    for (int32_t i = 0; i < Function_Count; ++i) out.push_back({Function_Table[i].name, Function_Table[i].argumentCount});
    return out;
}

std::vector<Registered> Golden() {
    // The golden file is found beside this source through the path the compiler was given, so the
    // source tree must still be there when the test runs.
    const std::string here = __FILE__;
    std::istringstream in(ReadAll(here.substr(0, here.rfind('/')) + "/platform_builtins_golden.txt"));
    std::vector<Registered> out;
    std::string name;
    int32_t count = 0;
    while (in >> name >> count) out.push_back({name, count});
    return out;
}

// The save area of these tests, made once per process: each test runs in a
// process of its own beside the others, so each has its own home.
std::string SaveArea() {
    // The prefix is worked out on the first call and kept. HOME and the project name must
    // therefore be set before GetSavePrePend is asked.
    static std::string prefix;
    if (prefix.empty()) {
        const std::string home = std::string(ZV_TEST_TMP) + "/platform_registry_home_" + std::to_string(getpid());
        // Process ids are used again over time, so a folder left by an earlier run is removed
        // first.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        Game_ProjectName = "zvplatform";
        prefix = GetSavePrePend();
        // The exit handler cannot capture anything, so it builds the path again from the process
        // id. The error_code form keeps a failed removal from throwing during exit.
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::string(ZV_TEST_TMP) + "/platform_registry_home_" + std::to_string(getpid()),
                                        ignored);
        });
    }
    return prefix;
}

std::string CacheFile() { return SaveArea() + "playerachievementcache.dat"; }

// Looks through the live table for an exact name, so the answer depends on what is registered at
// that moment. An unknown name gives null, which Call reports as a test failure.
BuiltinHandler Handler(const char* name) {
    for (int32_t i = 0; i < Function_Count; ++i) {
        if (strcmp(Function_Table[i].name, name) == 0) return Function_Table[i].handler;
    }
    return nullptr;
}

RValue Call(const char* name, std::vector<RValue> args = {}) {
    BuiltinHandler handler = Handler(name);
    RValue result;
    // An unlikely start value: a handler that never writes its result is caught, since no test
    // expects 12345.
    RValue_SetReal(&result, 12345.0);
    EXPECT_NE(handler, nullptr) << name;
    if (handler) handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

RValue Text(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

std::string AsText(RValue v) {
    // The text is copied before the value is released. Any value that is not a string, or that has
    // no text, gives a marker that no expected answer equals.
    std::string s = RValue_Kind(&v) == VALUE_STRING && v.str && v.str->text ? v.str->text : "<not text>";
    RValue_Free(&v);
    return s;
}

// Each test starts with no cache file, an empty function table and the platform family registered
// afresh. The save area comes first because the path of the cache file depends on it, and
// Game_LayerEra is fixed before the registration runs. TearDown switches the achievement service
// off and empties the cache, so neither reaches the next test.
class PlatformFamily : public ::testing::Test {
protected:
    void SetUp() override {
        SaveArea();
        std::filesystem::remove(CacheFile());
        Function_Free();
        Game_LayerEra = false;
        Platform_RegisterFunctions();
    }
    void TearDown() override {
        Achievements_SetAvailable(false);
        AchievementCache_Clear();
        Function_Free();
    }
};

TEST_F(PlatformFamily, RegistersTheDocumentedNamesInOrderThenTheRuntimeBuiltins) {
    const std::vector<Registered> golden = Golden();
    // If the golden file is missing the list is empty, and this stops the test instead of letting
    // the loop below pass without comparing anything.
    ASSERT_EQ(golden.size(), 499u);
    const std::vector<Registered> table = Table();
    ASSERT_GT(table.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        EXPECT_EQ(table[i].name, golden[i].name) << "position " << i;
        EXPECT_EQ(table[i].count, golden[i].count) << golden[i].name;
    }
    // The object library's runtime builtins come last, all of them.
    Function_Free();
    // Registering the runtime builtins alone, into an emptied table, gives the list that the tail
    // of the full table has to match. The full table was copied before, so emptying it loses
    // nothing.
    RegisterJSRuntimeBuiltins();
    const std::vector<Registered> runtime = Table();
    ASSERT_EQ(table.size(), golden.size() + runtime.size());
    // The tail starts at position 499, right after the golden names. Only names are compared here,
    // not argument counts.
    for (size_t i = 0; i < runtime.size(); ++i) EXPECT_EQ(table[golden.size() + i].name, runtime[i].name);
}

TEST_F(PlatformFamily, ConsoleAndStoreNamesAnswerMinusOneSilentlyWhateverTheirArguments) {
    const std::vector<Registered> golden = Golden();
    ConsoleCapture console;
    // The console and store names follow the family's first 86.
    for (size_t i = 86; i < 86 + 324; ++i) {
        // Positions 86 to 409 are each called with zero to three arguments, whatever count was
        // registered. Three arguments are 0, "x" and 2, so numbers and texts both occur.
        for (int argc = 0; argc <= 3; ++argc) {
            std::vector<RValue> args;
            for (int a = 0; a < argc; ++a) args.push_back(a % 2 ? Text("x") : Real(a));
            RValue r = Call(golden[i].name.c_str(), args);
            EXPECT_EQ(RValue_Kind(&r), static_cast<uint32_t>(VALUE_REAL)) << golden[i].name;
            EXPECT_EQ(r.real, -1.0) << golden[i].name << " with " << argc;
        }
    }
    // Checked once after all the calls, so a single line from any of the names would fail the
    // test.
    EXPECT_EQ(console.Take(), "");
}

// Does without the fixture and registers only this one family, so the positions in the table start
// at 0. It empties the table before and after, because the table is shared by the whole process.
TEST(OtherPlatforms, Windows8AndUwpNamesAnswerZeroAndSaySoOncePerCall) {
    Function_Free();
    StorePlatforms_RegisterFunctions();
    const std::vector<Registered> table = Table();
    // The first 33 names belong to Windows 8 and the next 21 to UWP, 54 in all. The same split
    // picks the expected message for each position below.
    ASSERT_EQ(table.size(), 33u + 21u);
    EXPECT_EQ(table.front().name, "win8_livetile_tile_notification");
    EXPECT_EQ(table[33].name, "uwp_livetile_tile_clear");
    EXPECT_EQ(table.back().name, "uwp_device_touchscreen_available");
    ConsoleCapture console;
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string line =
            i < 33 ? "Windows8 functionality not supported\n" : "Windows UWP functionality not supported\n";
        for (int argc = 0; argc <= 3; ++argc) {
            std::vector<RValue> args;
            for (int a = 0; a < argc; ++a) args.push_back(a % 2 ? Text("x") : Real(a));
            RValue r = Call(table[i].name.c_str(), args);
            EXPECT_EQ(r.real, 0.0) << table[i].name;
            // Taking the text after every call shows that each one prints its line exactly once,
            // and not only the first time.
            EXPECT_EQ(console.Take(), line) << table[i].name;
        }
    }
    Function_Free();
}

TEST(OtherPlatforms, PushQueriesAnswerMinusOneSilentlyAndANotificationSaysItIsNotSupported) {
    Function_Free();
    Push_RegisterFunctions();
    ConsoleCapture console;
    for (const char* name : {"push_get_first_local_notification", "push_get_next_local_notification",
                             "push_cancel_local_notification", "push_get_application_badge_number",
                             "push_set_application_badge_number"}) {
        EXPECT_EQ(Call(name, {Real(1)}).real, -1.0) << name;
    }
    EXPECT_EQ(console.Take(), "");
    EXPECT_EQ(Call("push_local_notification", {Real(0), Real(1), Text("t"), Text("m")}).real, 0.0);
    EXPECT_EQ(console.Take(), "Push notification functionality not supported on this platform\n");
    // The count is compared with its earlier value, so events that are already queued do not
    // matter.
    const int32_t before = Push_PendingCount();
    Push_QueueEvent(1, 7, "hello");
    EXPECT_EQ(console.Take(), "Queue PushEvent: type=7\n");
    EXPECT_EQ(Push_PendingCount(), before + 1);
    Function_Free();
}

// The digests of the empty string and of "abc" are the well-known ones, so they test the algorithm
// itself. In the Base64 rows three bytes fill four characters, while two bytes need one "=" of
// padding, in both directions.
TEST_F(PlatformFamily, DigestsAndBase64OfStrings) {
    const struct {
        const char* builtin;
        std::string input;
        const char* expected;
    } cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // The six bytes 61 00 62 00 63 00.
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        // U+1F600: the units F600 and 0001, the bytes 00 F6 01 00.
        {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
        {"base64_encode", "abc", "YWJj"},
        {"base64_encode", "ab", "YWI="},
        {"base64_decode", "YWJj", "abc"},
        {"base64_decode", "YWI=", "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsText(Call(c.builtin, {Text(c.input.c_str())})), c.expected) << c.builtin << "(" << c.input << ")";
    }
}

// The builtin is read between two readings of the runner's clock and must lie between them. No
// tolerance is needed, and a different unit or starting point would fall outside.
TEST_F(PlatformFamily, TheTimerCountsMicrosecondsOfTheRunnersClock) {
    const int64_t before = Timing_Time();
    RValue r = Call("get_timer");
    const int64_t after = Timing_Time();
    EXPECT_GE(r.real, static_cast<double>(before));
    EXPECT_LE(r.real, static_cast<double>(after));
}

TEST_F(PlatformFamily, ALanguageQueryLeavesTheNumericLocaleAlone) {
    const char* saved = getenv("LC_ALL");
    // The variable decides what the query answers, so it is fixed for the call and put back before
    // the checks.
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string language = AsText(Call("os_get_language"));
    if (saved) setenv("LC_ALL", saved, 1);
    else unsetenv("LC_ALL");
    // The answer is the first two characters of "C.UTF-8", taken without regard to whether they
    // form a language code.
    EXPECT_EQ(language, "C.");
    // A null locale only asks for the current setting and changes nothing. The print below shows
    // why it matters: under a locale with a decimal comma it would give "1,5".
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    char printed[16];
    snprintf(printed, sizeof printed, "%.1f", 1.5);
    EXPECT_STREQ(printed, "1.5");
}

TEST_F(PlatformFamily, TheCacheFileHoldsItsRecordsAndAnEmptiedListLeavesAnEmptyFile) {
    float fifty = 50.0f;
    uint32_t bits = 0;
    // Stores the float by its bit pattern: 50.0f is 0x42480000, which ends up in the file as 00 00
    // 48 42.
    memcpy(&bits, &fifty, sizeof bits);
    AchievementCache_AddNoLoad(1, "hi", 7);
    AchievementCache_AddNoLoad(2, "ach", bits);
    Achievements_WriteCache();
    // A record is a four-byte type, the name with its NUL and a four-byte value, low byte first: 4
    // + 3 + 4 and 4 + 4 + 4 make 23 bytes. The length is given because the text holds NULs, and
    // the literal is split because "ac" would otherwise be read as part of the hex escape.
    const std::string expected("\x01\x00\x00\x00hi\x00\x07\x00\x00\x00\x02\x00\x00\x00" "ach\x00\x00\x00\x48\x42", 23);
    EXPECT_EQ(ReadAll(CacheFile()), expected);

    // Loading the file back gives the same two entries.
    AchievementCache_Clear();
    // The memory list was emptied just before, so the two entries can only have come from the
    // file.
    AchievementCache_Load();
    ASSERT_EQ(AchievementCache_Count(), 2);
    int32_t type = 0;
    const char* name = nullptr;
    uint32_t value = 0;
    ASSERT_TRUE(AchievementCache_Entry(1, &type, &name, &value));
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(name, "ach");
    EXPECT_EQ(value, bits);

    // Both delivered: the file is emptied, so they do not come back.
    Achievements_SetAvailable(true);
    // Each delivery takes two updates: the first starts the post, then the test sets the state the
    // service would report, and the second update removes the entry.
    for (int i = 0; i < 2; ++i) {
        AchievementCache_Update();
        ASSERT_EQ(AchievementCache_State(), ACHIEVEMENT_STATE_POSTING);
        AchievementCache_SetState(ACHIEVEMENT_STATE_POSTED);
        AchievementCache_Update();
    }
    EXPECT_EQ(AchievementCache_Count(), 0);
    // This check is needed beside the next one, because ReadAll gives an empty string for a
    // missing file too.
    EXPECT_TRUE(std::filesystem::exists(CacheFile()));
    EXPECT_EQ(ReadAll(CacheFile()), "");
}

TEST_F(PlatformFamily, ALoadKeepsAtMost2049EntriesAndStopsAtARecordCutShort) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        // Explicit lengths keep the NUL bytes, which a plain literal would lose. Record 12 is the
        // type 1, the name "n12" with its NUL, and the value 5.
        bytes += std::string("\x01\x00\x00\x00", 4) + "n" + std::to_string(i) + std::string("\0\x05\x00\x00\x00", 5);
    }
    AchievementCache_Clear();
    AchievementCache_LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(AchievementCache_Count(), 2049);
    const char* name = nullptr;
    // The last index is 2048 and its name is n2048, so the first 2049 records were kept and the
    // rest left out. Null can be passed for the fields that are not wanted.
    ASSERT_TRUE(AchievementCache_Entry(2048, nullptr, &name, nullptr));
    EXPECT_STREQ(name, "n2048");
    // Adding to a full list drops the post.
    AchievementCache_AddNoLoad(1, "late", 1);
    EXPECT_EQ(AchievementCache_Count(), 2049);

    // In the first row one whole record takes 4 + 2 + 4 = 10 bytes and two bytes of the next type
    // follow, so one entry remains. In the other rows the only record ends before its NUL or after
    // two of its four value bytes, so nothing is added.
    const struct {
        const char* name;
        std::string bytes;
        int32_t entries;
    } cut[] = {
        {"type cut short", std::string("\x01\x00\x00\x00" "a\x00\x01\x00\x00\x00\x01\x00", 12), 1},
        {"name without its NUL", std::string("\x01\x00\x00\x00" "abc", 7), 0},
        {"value cut short", std::string("\x03\x00\x00\x00" "abc\x00\x01\x02", 10), 0},
    };
    for (const auto& c : cut) {
        AchievementCache_Clear();
        AchievementCache_LoadBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(AchievementCache_Count(), c.entries) << c.name;
    }
}

// Drives the replay by hand: each AchievementCache_Update stands for one frame, and the test sets
// the state that a finished post would leave.
TEST_F(PlatformFamily, AFailedPostGoesToTheTailAndWaits600FramesBeforeTheNextPost) {
    AchievementCache_AddNoLoad(1, "first", 10);
    AchievementCache_AddNoLoad(1, "second", 20);
    ConsoleCapture console;
    // Nothing replays while the service is not available.
    AchievementCache_Update();
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_STATE_IDLE);
    Achievements_SetAvailable(true);
    AchievementCache_Update();
    EXPECT_EQ(console.Take(), "Post High Score first\n");
    AchievementCache_SetState(ACHIEVEMENT_STATE_FAILED);
    // This update handles the failure: it moves the entry behind the others and starts the wait.
    // With two entries the order turns from first, second into second, first.
    AchievementCache_Update();
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_STATE_WAITING);
    const char* name = nullptr;
    ASSERT_TRUE(AchievementCache_Entry(0, nullptr, &name, nullptr));
    EXPECT_STREQ(name, "second");
    ASSERT_TRUE(AchievementCache_Entry(1, nullptr, &name, nullptr));
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(AchievementCache_Count(), 2);
    int frames = 0;
    // The limit of 1000 ends the loop if the wait never does; the exact count is checked
    // afterwards.
    while (AchievementCache_State() == ACHIEVEMENT_STATE_WAITING && frames < 1000) {
        AchievementCache_Update();
        ++frames;
    }
    EXPECT_EQ(frames, 600);
    EXPECT_EQ(console.Take(), "");
    // The last update of the wait only ends it and prints nothing. It takes one more update to
    // post the entry that is now at the head.
    AchievementCache_Update();
    EXPECT_EQ(console.Take(), "Post High Score second\n");
    // An entry of an unknown type is dropped and the replay waits.
    AchievementCache_Clear();
    AchievementCache_AddNoLoad(9, "odd", 0);
    // The unknown type is dropped without being put back at the tail, so an entry that can never
    // be posted does not come round again.
    AchievementCache_Update();
    EXPECT_EQ(AchievementCache_Count(), 0);
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_STATE_WAITING);
}

// The first three bytes of the response are the description and the rest, up to the size, is the
// result or the error text. Status -1 fills only errorString, 0 fills resultString and
// description, and 2 fills description alone.
TEST(CloudResult, TheMapSplitsTheResponseAtItsOffsetByStatus) {
    ConsoleCapture console;
    const uint8_t response[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'X', 'Y'};
    struct Row {
        const char* name;
        int32_t status;
        const char* errorString;
        const char* resultString;
        const char* description;
    } rows[] = {
        {"failed", -1, "defgh", nullptr, nullptr},
        {"succeeded", 0, nullptr, "defgh", "abc"},
        {"other status", 2, nullptr, nullptr, "abc"},
    };
    for (const Row& row : rows) {
        // Size 8 of a longer block: the bytes past it are never read.
        const CloudResult result{42, row.status, response, 8, 3};
        int32_t map = -1;
        EXPECT_EQ(Cloud_OnResult(&result, &map), 67);
        // The block has no NUL after its eighth byte, so the printed text must be limited by the
        // size for X and Y to stay out.
        EXPECT_EQ(console.Take(),
                  "CloudFuncAsync. nDownloadBufferSize: 8. nDownloadOffset: 3. Buffer: abcdefgh.\n");
        // Finds one key by walking the whole map while holding the data structure lock. The inner
        // function has no captures, so the wanted key and the output travel through the context
        // pointer. A key that is not there gives "<missing>", which no expected value equals.
        auto value = [map](const char* key) {
            DsMutexHold hold;
            RValue k;
            RValue_InitString(&k, key);
            std::string out = "<missing>";
            struct Found {
                const RValue* key;
                std::string* out;
            } found{&k, &out};
            DsMap_Walk(
                map,
                [](const RValue* key, const RValue* v, void* context) {
                    auto* f = static_cast<Found*>(context);
                    if (RValue_Kind(key) != VALUE_STRING || strcmp(key->str->text, f->key->str->text) != 0) return;
                    *f->out = RValue_Kind(v) == VALUE_STRING ? std::string(v->str->text) : std::to_string(v->real);
                },
                &found);
            RValue_Free(&k);
            return out;
        };
        // A field that does not apply is still in the map, holding a real 0, so null in a row
        // stands for "0.000000" and not for a missing key.
        auto expect = [](const char* text) { return text ? std::string(text) : std::to_string(0.0); };
        EXPECT_EQ(value("id"), std::to_string(42.0)) << row.name;
        EXPECT_EQ(value("status"), std::to_string(static_cast<double>(row.status))) << row.name;
        EXPECT_EQ(value("errorString"), expect(row.errorString)) << row.name;
        EXPECT_EQ(value("resultString"), expect(row.resultString)) << row.name;
        EXPECT_EQ(value("description"), expect(row.description)) << row.name;
        // Each completion makes a map of its own, which the receiver has to destroy.
        DsMap_Destroy(map);
    }
}

}  // namespace

namespace {

// Copies the map into a list of text pairs while holding the lock, so the list can still be used
// once the map is gone. It reads every key as a string, so it suits only maps whose keys are all
// text.
std::vector<std::pair<std::string, std::string>> MapEntries(int32_t map) {
    std::vector<std::pair<std::string, std::string>> out;
    DsMutexHold hold;
    DsMap_Walk(
        map,
        [](const RValue* key, const RValue* value, void* context) {
            auto* entries = static_cast<std::vector<std::pair<std::string, std::string>>*>(context);
            entries->push_back({key->str->text, RValue_Kind(value) == VALUE_STRING && value->str->text
                                                    ? value->str->text
                                                    : "<not text>"});
        },
        &out);
    // Sorting gives the entries fixed positions, so the tests can check them by index without
    // relying on the order of the walk.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PlatformFamily, TheSystemInfoMapHoldsTheDeviceIdOnlyWhenTheMachineHasOne) {
    const std::string folder = std::string(ZV_TEST_TMP) + "/platform_machine_id";
    std::filesystem::create_directories(folder);
    // Neither path exists, so there is no id to report and the map must leave the key out, not
    // hold an empty one.
    Platform_SetMachineIdPaths((folder + "/none1").c_str(), (folder + "/none2").c_str());
    int32_t map = static_cast<int32_t>(Call("os_get_info").real);
    auto entries = MapEntries(map);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "gl_renderer_string");
    EXPECT_EQ(entries[1].first, "gl_vendor_string");
    EXPECT_EQ(entries[2].first, "gl_version_string");
    DsMap_Destroy(map);

    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the query reads it.
    std::ofstream(folder + "/id", std::ios::binary) << "0123abcd\n";
    // Only the second path exists now, so the id can be found only if the search goes on after the
    // first path fails.
    Platform_SetMachineIdPaths((folder + "/none1").c_str(), (folder + "/id").c_str());
    ConsoleCapture console;
    map = static_cast<int32_t>(Call("os_get_info").real);
    entries = MapEntries(map);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].first, "udid");
    // The file's content is passed on as it is, including the newline at its end.
    EXPECT_EQ(entries[3].second, "0123abcd\n");
    // The id is the player's: it is not printed.
    EXPECT_EQ(console.Take().find("0123abcd"), std::string::npos);
    DsMap_Destroy(map);
    Platform_SetMachineIdPaths(nullptr, nullptr);
}

}  // namespace

namespace {

// Nothing on this platform queues script callbacks; a record for a script
// the game does not have is drained without running anything, and a drain
// of an empty queue does nothing.
TEST_F(PlatformFamily, TheCallbackQueueDrainsRecordsOfEveryArgumentKind) {
    // One text, one real and one 32-bit integer, so that queuing and draining handle values with
    // and without memory of their own.
    RValue args[3];
    RValue_InitString(&args[0], "text");
    RValue_SetReal(&args[1], 2.5);
    RValue_SetInt32(&args[2], 7);
    Zuvo_Functions_ProcessCallbacks();
    Zuvo_Functions_QueueCallback(777, 3, args);
    Zuvo_Functions_QueueCallback(778, 0, nullptr);
    Zuvo_Functions_ProcessCallbacks();
    // Counted after the first use, when the queue already exists. The same number after further
    // use shows that no second one is made.
    const int32_t queues = DS_CountQueues();
    // The one queue is made on first use and kept.
    Zuvo_Functions_QueueCallback(779, 1, args);
    Zuvo_Functions_ProcessCallbacks();
    Zuvo_Functions_ProcessCallbacks();
    EXPECT_EQ(DS_CountQueues(), queues);
    // Only the text owns memory. It is released last because the same arguments are queued again
    // after the first drain.
    RValue_Free(&args[0]);
}

}  // namespace

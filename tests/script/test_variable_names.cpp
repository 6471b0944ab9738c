/*
 * Checks how variable names map to numeric ids and back, across built-in variables, the global and
 * instance arrays, the name hash, the shared list and the local names loaded per piece of code. An
 * id is a slot plus 100000, while built-ins use their bare registration index. Names enter through
 * Variable_SetName, the find-or-add calls or a loaded locals section, and leave through the find
 * calls and Variable_GetName. The tables and mode flags are global state, so the fixture rebuilds
 * them around each test. Two flags, Game_CollectorOn and Game_NewCodeFormat, switch which table
 * answers, and tests set them midway to compare both paths.
 */
#include "script/variable_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/code.h"
#include "script/script_object.h"

// Neighbours this test stands in for: the running code and the script that
// holds a function.
static const char* g_runningName = nullptr;
// Variable_Find searches the local names of the code named here, so a test picks the current code
// by setting g_runningName.
const char* Code_RunningName() { return g_runningName; }
// One function has an owner and other names, null included, have none, so both outcomes of the
// fallback can be reached.
const char* Script_FindOwnerName(const char* name) {
    return (name && strcmp(name, "inner_function") == 0) ? "holder" : nullptr;
}

namespace {

// The tests need the registration and its index, not a value, so the getter reports success and
// writes nothing.
bool ReadBuiltin(CInstance*, int32_t, RValue*) { return true; }

class VariableNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Game_CollectorOn = false;
        Game_NewCodeFormat = true;
        g_runningName = nullptr;
        // Order matters from here: with the registry emptied first, "x" gets index 0 and "score"
        // gets index 1, and later tests expect those numbers.
        Variable_BuiltIn_Free();  // start from an empty registry: the real one registers the instance variables
        Variable_BuiltIn_Add("x", ReadBuiltin, nullptr, false);
        Variable_BuiltIn_Add("score", ReadBuiltin, nullptr, false);
        Variable_InitTables(4, 4);
        // Local names loaded by an earlier test must not answer lookups in this one, so the load
        // is run with no data.
        Variable_LoadLocalNames(nullptr, 0, nullptr, 0);
    }
    void TearDown() override {
        if (Global_Object) ZVObjectBase_Free(Global_Object, false);
        // Cleared after the free, so the next test's teardown does not release the same object
        // again.
        Global_Object = nullptr;
        Game_CollectorOn = false;
        Game_NewCodeFormat = true;
        Variable_BuiltIn_Free();
        Variable_Free();
    }
};

TEST_F(VariableNamesTest, InstanceNameBeyondTheArrayIsNamedThroughTheHash) {
    Variable_InitTables(0, 2);
    // Slot 3 lies past the capacity, so the array stays empty and the hash alone links "far" to
    // it. The returned id is still 100000 + 3, and both directions of lookup work from the hash.
    EXPECT_EQ(Variable_SetName("far", VARIABLE_KIND_INSTANCE, 3), 100003);
    EXPECT_EQ(Variable_InstanceNames.Count(), 0) << "no array entry past the capacity";
    EXPECT_EQ(Variable_Instance_FindSlot("far"), 3);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_INSTANCE, 100003), "far");
}

// The declared capacities bound the arrays; they grow to them as names
// arrive, so a huge declared count costs nothing up front.
TEST_F(VariableNamesTest, DeclaredCapacitiesGrowAsNamesArrive) {
    // 1 << 27 is 134217728 entries, yet the arrays must start below 1 << 20, which is 1048576.
    Variable_InitTables(1 << 27, 1 << 27);
    EXPECT_LT(Variable_InstanceNames.Length(), 1 << 20);
    EXPECT_LT(Variable_GlobalNames.Length(), 1 << 20);
    // Slot 5000000 is within the declared capacity, so the array grows to reach it. The count then
    // becomes the highest index plus one, 5000001, although a single name is stored.
    EXPECT_EQ(Variable_SetName("deep", VARIABLE_KIND_INSTANCE, 5000000), 5100000);
    EXPECT_EQ(Variable_SetName("high", VARIABLE_KIND_GLOBAL, 70000), 170000);
    EXPECT_STREQ(Variable_InstanceNames.Get(5000000), "deep");
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_GLOBAL, 170000), "high");
    EXPECT_EQ(Variable_InstanceNames.Count(), 5000001);
}

// A slot the data file names beyond the instance array is known to the hash
// only; names added later never get it.
TEST_F(VariableNamesTest, ASlotOnlyTheHashNamesIsNotHandedOut) {
    Game_CollectorOn = true;
    Variable_InitTables(0, 2);
    Variable_SetName("far", VARIABLE_KIND_INSTANCE, 3);
    ZVObjectBase* object = ZVObjectBase_Alloc(4, VALUE_UNSET, false);
    std::vector<int32_t> slots;
    for (const char* name : {"n0", "n1", "n2", "n3", "n4"}) slots.push_back(Variable_FindOrAddSlot(object, name));
    // Slot 3 is skipped because the hash already gives it to "far". Handing it out again would
    // make two names share one slot, so "n3" gets 4 and "n4" gets 5.
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(Variable_Instance_FindSlot("far"), 3);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_INSTANCE, 100003), "far");
    ZVObjectBase_Free(object, false);
}

TEST_F(VariableNamesTest, SetNameRecordsAndLooksUp) {
    EXPECT_EQ(Variable_SetName("health", VARIABLE_KIND_GLOBAL, 1), 100001);
    EXPECT_EQ(Variable_SetName("speed_x", VARIABLE_KIND_INSTANCE, 2), 100002);
    // A kind that is neither global nor instance still gets an id back, 7 + 100000, but no table
    // remembers it, which is why the lookup below gives -1.
    EXPECT_EQ(Variable_SetName("other_kind", -2, 7), 100007);
    struct Case {
        const char* name;
        int32_t expected;
    };
    const Case lookups[] = {
        {"health", 100001},  // global first
        {"speed_x", 100002}, // then the name hash
        {"score", 1},        // then a built-in variable
        {"other_kind", -1},  // other kinds record nothing
        {"nowhere", -1},
    };
    for (const Case& c : lookups) {
        // The lookup kind records nothing and disregards the slot argument. It returns an existing
        // id, a built-in's bare index, or -1.
        EXPECT_EQ(Variable_SetName(c.name, VARIABLE_KIND_LOOKUP, 0), c.expected) << c.name;
    }
}

TEST_F(VariableNamesTest, FindOrAddSlotFillsTheFirstHoleAndTheHashAnswersIt) {
    Game_CollectorOn = true;
    Variable_SetName("a", VARIABLE_KIND_INSTANCE, 0);
    Variable_SetName("c", VARIABLE_KIND_INSTANCE, 2);  // index 1 is a hole
    ZVObjectBase* object = ZVObjectBase_Alloc(4, VALUE_UNSET, false);
    // Variable_FindSlot only searches, so the miss leaves the hole at index 1 free for the next
    // call to fill.
    EXPECT_EQ(Variable_FindSlot(object, "new_name"), -1);
    EXPECT_EQ(Variable_FindOrAddSlot(object, "new_name"), 1);
    EXPECT_EQ(Variable_FindSlot(object, "new_name"), 1);
    EXPECT_EQ(Variable_FindOrAddSlot(object, "new_name"), 1) << "a second call finds it";
    EXPECT_EQ(Variable_FindOrAddSlot(object, "next"), 3) << "appended after the highest index";
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_INSTANCE, 100001), "new_name");
    ZVObjectBase_Free(object, false);
}

TEST_F(VariableNamesTest, GlobalObjectUsesTheGlobalArrayOnlyWithoutTheCollector) {
    // The lookups treat this object specially because it is Global_Object, so it has to be
    // assigned there and not kept in a local. The fixture's teardown frees it.
    Global_Object = ZVObjectBase_Alloc(4, VALUE_UNSET, false);
    Variable_SetName("lives", VARIABLE_KIND_GLOBAL, 2);
    Variable_SetName("lives_i", VARIABLE_KIND_INSTANCE, 0);
    EXPECT_EQ(Variable_FindSlot(Global_Object, "lives"), 2);
    EXPECT_EQ(Variable_FindSlot(Global_Object, "lives_i"), -1);
    // Only global index 2 is taken, so the search from the start finds 0. The instance name stored
    // at index 0 does not block it, since the arrays are separate.
    EXPECT_EQ(Variable_FindOrAddSlot(Global_Object, "added"), 0) << "first free global index";
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_GLOBAL, 100000), "added");
    // The flag is consulted on each call, not fixed when the object was made: the same object now
    // resolves through the instance names, and the answers swap.
    Game_CollectorOn = true;
    EXPECT_EQ(Variable_FindSlot(Global_Object, "lives"), -1);
    EXPECT_EQ(Variable_FindSlot(Global_Object, "lives_i"), 0);
}

TEST_F(VariableNamesTest, NameHashDoublesOnThe78thName) {
    // With no array capacity, the hash has to answer the lookups alone.
    Variable_InitTables(0, 0);
    char name[16];
    for (int i = 0; i < 77; ++i) {
        snprintf(name, sizeof name, "v%d", i);
        Variable_SetName(name, VARIABLE_KIND_INSTANCE, i);
    }
    // 77 names in 128 places is about 60 percent full, and the table holds at that size until the
    // next name comes in.
    EXPECT_EQ(Variable_NameHash->Size(), 128);
    Variable_SetName("v77", VARIABLE_KIND_INSTANCE, 77);
    EXPECT_EQ(Variable_NameHash->Size(), 256);
    // Growing redistributes the entries, so the old names are looked up again along with the new
    // one.
    for (int i = 0; i < 78; ++i) {
        snprintf(name, sizeof name, "v%d", i);
        EXPECT_EQ(Variable_Instance_FindSlot(name), i) << name;
    }
}

TEST_F(VariableNamesTest, RecordingANameAgainMovesItsSlot) {
    // A negative slot is stored as given and the find call returns it unchanged. Callers must
    // therefore treat results below zero as absent, not just -1.
    Variable_SetName("moved", VARIABLE_KIND_INSTANCE, -4);
    EXPECT_EQ(Variable_Instance_FindSlot("moved"), -4);
    Game_CollectorOn = true;
    ZVObjectBase* object = ZVObjectBase_Alloc(4, VALUE_UNSET, false);
    // A negative slot counts as absent: the name gets a real slot.
    int32_t slot = Variable_FindOrAddSlot(object, "moved");
    EXPECT_GE(slot, 0);
    EXPECT_EQ(Variable_Instance_FindSlot("moved"), slot);
    // The second recording updated the existing hash entry; a duplicate would have made this 2.
    EXPECT_EQ(Variable_NameHash->Used(), 1);
    ZVObjectBase_Free(object, false);
}

TEST_F(VariableNamesTest, FindPrefersInstanceThenGlobalThenLocal) {
    Variable_SetName("both", VARIABLE_KIND_INSTANCE, 1);
    Variable_SetName("both", VARIABLE_KIND_GLOBAL, 2);
    Variable_SetName("only_global", VARIABLE_KIND_GLOBAL, 3);
    struct Case {
        const char* name;
        int32_t scope;
        int32_t expected;
    };
    // Scope 0 searches globals, 1 instance names, 2 locals, and 3 tries them in turn with instance
    // first, so "both" gives 100001 there and not 100002. Built-ins answer under scopes 1 and 2 as
    // well, with their bare index.
    const Case cases[] = {
        {"both", 3, 100001}, {"both", 0, 100002}, {"both", 1, 100001}, {"both", 2, -1},
        {"only_global", 3, 100003}, {"only_global", 1, -1}, {"x", 1, 0}, {"score", 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Variable_Find(c.name, c.scope), c.expected) << c.name << " scope " << c.scope;
    }
}

TEST_F(VariableNamesTest, SharedListAndGlobalFindOrAdd) {
    EXPECT_EQ(Variable_Shared_Find("first"), -1);
    // The base is taken from the current count before anything is added, so the expected ids do
    // not depend on how many shared names exist already.
    const int32_t base = 100000 + Variable_SharedCount;
    EXPECT_EQ(Variable_Shared_FindOrAdd("first"), base);
    EXPECT_EQ(Variable_Shared_FindOrAdd("second"), base + 1);
    EXPECT_EQ(Variable_Shared_FindOrAdd("first"), base);
    EXPECT_EQ(Variable_Shared_Find("second"), base + 1);
    EXPECT_EQ(Variable_Global_FindOrAdd("score"), 1) << "a built-in keeps its index";
    // A name that is not built in goes through the shared list, so the call finds the entry made
    // above.
    EXPECT_EQ(Variable_Global_FindOrAdd("second"), base + 1);
}

TEST_F(VariableNamesTest, GetNameByKind) {
    Variable_SetName("g0", VARIABLE_KIND_GLOBAL, 0);
    Variable_SetName("i1", VARIABLE_KIND_INSTANCE, 1);
    struct Case {
        const char* label;
        int32_t kind;
        int32_t id;
        const char* expected;
    };
    // Ids below 100000 are read as built-in indexes, including -1. The rest lose the 100000 and
    // index the table chosen by kind; a kind that is itself 100000 or more counts as an instance.
    // Empty slots and slots out of range give the same placeholder text.
    const Case cases[] = {
        {"built-in", VARIABLE_KIND_INSTANCE, 1, "score"},
        {"unregistered built-in", VARIABLE_KIND_INSTANCE, 2, "<unknown built-in variable>"},
        {"negative built-in", VARIABLE_KIND_INSTANCE, -1, "<unknown built-in variable>"},
        {"global", VARIABLE_KIND_GLOBAL, 100000, "g0"},
        {"empty global slot", VARIABLE_KIND_GLOBAL, 100001, "<unknown variable>"},
        {"global beyond the array", VARIABLE_KIND_GLOBAL, 100050, "<unknown variable>"},
        {"instance", VARIABLE_KIND_INSTANCE, 100001, "i1"},
        {"object scope", VARIABLE_KIND_OBJECT, 100001, "i1"},
        {"global chain", VARIABLE_KIND_GLOBAL_CHAIN, 100001, "i1"},
        {"instance id as kind", 100005, 100001, "i1"},
        {"instance hole", VARIABLE_KIND_INSTANCE, 100000, "<unknown variable>"},
        {"other kind", -2, 100001, "<unknown variable>"},
        {"local without table", VARIABLE_KIND_LOCAL, 100000, "<unknown variable>"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Variable_GetName("code", c.kind, c.id), c.expected) << c.label;
    }
}

TEST_F(VariableNamesTest, OlderCodeIsNamedFromTheSharedList) {
    int32_t id = Variable_Shared_FindOrAdd("legacy_name");
    // In this mode ids index the shared list for instance and global kinds alike. The valid range
    // ends at 100000 + count - 1, so the second id is one past the end.
    Game_NewCodeFormat = false;
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_INSTANCE, id), "legacy_name");
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_KIND_GLOBAL, 100000 + Variable_SharedCount),
                 "<unknown variable>");
}

// A loaded file image: texts at known offsets and a locals section.
struct LocalsImage {
    // Holds the NUL-terminated texts that the section refers to by byte offset.
    std::vector<uint8_t> file;
    std::vector<uint8_t> section;

    uint32_t AddText(const char* text) {
        // The offset is the size before the text is appended. The copy includes the terminating
        // NUL, which the loader needs to find the end.
        uint32_t offset = static_cast<uint32_t>(file.size());
        file.insert(file.end(), text, text + strlen(text) + 1);
        return offset;
    }
    void Word(uint32_t value) {
        uint8_t bytes[4];
        memcpy(bytes, &value, 4);
        section.insert(section.end(), bytes, bytes + 4);
    }
    // The size is passed apart from the vector so that a test can present a shortened section.
    bool Load(size_t sectionSize) {
        return Variable_LoadLocalNames(section.data(), sectionSize, file.data(), file.size());
    }
};

// The section is a run of 32-bit words: an entry count, then per entry a local count, a code name
// offset and one index and name offset pair per local. That makes 13 words, 52 bytes, and the
// texts end at byte 61 of the file. The damage cases depend on these positions: byte 4 is the
// first local count, 8 the first code name and 16 the first local name.
LocalsImage TwoEntryImage() {
    LocalsImage image;
    image.file.assign(8, 0);  // offset 0 means "none"
    uint32_t code = image.AddText("qxl_Script_walk");
    uint32_t a = image.AddText("step");
    uint32_t b = image.AddText("dist");
    uint32_t holder = image.AddText("qxl_Script_holder");
    uint32_t c = image.AddText("captured");
    image.Word(3);
    image.Word(2), image.Word(code), image.Word(0), image.Word(a), image.Word(1), image.Word(b);
    image.Word(1), image.Word(holder), image.Word(0), image.Word(c);
    image.Word(0), image.Word(0);  // an entry without a name or locals
    return image;
}

TEST_F(VariableNamesTest, LocalNamesLoadAndName) {
    LocalsImage image = TwoEntryImage();
    ASSERT_TRUE(image.Load(image.section.size()));
    ASSERT_EQ(Variable_LocalNameCount, 3);
    EXPECT_STREQ(Variable_GetName("qxl_Script_walk", VARIABLE_KIND_LOCAL, 100000), "step");
    EXPECT_STREQ(Variable_GetName("qxl_Script_walk", VARIABLE_KIND_LOCAL_CHAIN, 100001), "dist");
    EXPECT_STREQ(Variable_GetName("qxl_Script_walk", VARIABLE_KIND_LOCAL, 100002), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName("qxl_Script_run", VARIABLE_KIND_LOCAL, 100000), "<unknown variable>");
    EXPECT_EQ(Variable_LocalNames[2].codeName, nullptr);

    g_runningName = "qxl_Script_walk";
    EXPECT_EQ(Variable_Find("dist", 2), 100001);
    // Scope 3 reaches the local after the instance and global searches miss, while scope 0 does
    // not look at locals.
    EXPECT_EQ(Variable_Find("dist", 3), 100001);
    EXPECT_EQ(Variable_Find("dist", 0), -1);
}

TEST_F(VariableNamesTest, FunctionLocalsFallBackToTheirScriptFileWithTheCollector) {
    LocalsImage image = TwoEntryImage();
    ASSERT_TRUE(image.Load(image.section.size()));
    EXPECT_STREQ(Variable_GetName("inner_function", VARIABLE_KIND_LOCAL, 100000), "<unknown variable>");
    // With the flag on, a function without its own entry is retried under its owner:
    // "inner_function" gives "holder", whose entry is "qxl_Script_holder" with "captured" at index
    // 0.
    Game_CollectorOn = true;
    EXPECT_STREQ(Variable_GetName("inner_function", VARIABLE_KIND_LOCAL, 100000), "captured");
    EXPECT_STREQ(Variable_GetName("other_function", VARIABLE_KIND_LOCAL, 100000), "<unknown variable>");
}

TEST_F(VariableNamesTest, MalformedLocalsSectionsAreRefused) {
    struct Case {
        const char* name;
        void (*damage)(LocalsImage&);
        size_t cut;  // bytes removed from the end of the section
    };
    // Captureless lambdas convert to the plain function pointer in Case. A local count of 100
    // would need 800 bytes of pairs in a 52-byte section. The offset 0xffffffff also tests the
    // range check itself, since adding to it in 32 bits would wrap. Replacing the file's last byte
    // removes the NUL after "captured".
    const Case cases[] = {
        {"no entry count", [](LocalsImage& i) { i.section.resize(2); }, 0},
        {"entry count beyond the section", [](LocalsImage& i) { i.section[0] = 200; }, 0},
        {"local count beyond the section", [](LocalsImage& i) { i.section[4] = 100; }, 0},
        {"truncated last entry", [](LocalsImage&) {}, 4},
        {"code name offset past the file", [](LocalsImage& i) { memset(&i.section[8], 0x7f, 4); }, 0},
        {"local name offset past the file", [](LocalsImage& i) { memset(&i.section[16], 0xff, 4); }, 0},
        {"text running off the end of the file", [](LocalsImage& i) { i.file.back() = 'x'; }, 0},
    };
    for (const Case& c : cases) {
        LocalsImage image = TwoEntryImage();
        c.damage(image);
        EXPECT_FALSE(image.Load(image.section.size() - c.cut)) << c.name;
        // A refused load keeps nothing, even when the first entries were valid and the fault came
        // in the last one.
        EXPECT_EQ(Variable_LocalNameCount, 0) << c.name;
        EXPECT_EQ(Variable_LocalNames, nullptr) << c.name;
    }
}

}  // namespace

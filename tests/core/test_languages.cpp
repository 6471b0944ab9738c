/*
 * Loads small built data files with a language table and checks the stored texts, the choice of
 * the current language and the refusal of broken chunks. LoadTable supplies the five languages
 * that the first two tests share, and Current turns the current name and region into one
 * comparable text. The table and the current index are globals that outlive a load, so each test
 * loads its own file before it looks at them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/languages.h"
#include "foundation/memory_manager.h"
#include "game_load_support.h"

namespace {

using zvtools::DataFileWriter;
using zvtools::Language;

std::string Current() {
    char* name = nullptr;
    char* region = nullptr;
    Language_GetCurrent(&name, &region);
    std::string text = name ? std::string(name) + "/" + (region ? region : "<none>") : "<no language>";
    ZV_FREE(name);
    ZV_FREE(region);
    return text;
}

// en/US, de/"", en/"", de/AT, fr/CA
void LoadTable() {
    DataFileWriter w;
    zvtools::LanguageTable& t = w.Languages();
    t.keys = {std::string("hello"), std::string("bye")};
    // The order matters, since tests use these indexes and the first entry is the fallback. The
    // regionless "de" has an explicit missing text and "fr" has no texts at all; both must read
    // back as null.
    t.languages = {
        Language{std::string("en"), std::string("US"), {std::string("Hello"), std::string("Bye")}},
        Language{std::string("de"), std::string(""), {std::string("Hallo"), std::nullopt}},
        Language{std::string("en"), std::string(""), {std::string("Hi")}},
        Language{std::string("de"), std::string("AT"), {std::string("Servus"), std::string("Pfiat di")}},
        Language{std::string("fr"), std::string("CA"), {}},
    };
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
}

TEST(Languages, TheTableKeepsEveryText) {
    LoadTable();
    ASSERT_EQ(Language_Count, 5);
    ASSERT_EQ(Language_KeyCount, 2);
    EXPECT_STREQ(Language_Keys[1], "bye");
    EXPECT_STREQ(Language_Table[3].texts[1], "Pfiat di");
    EXPECT_EQ(Language_Table[1].texts[1], nullptr) << "a reference of 0 gives no text";
    EXPECT_EQ(Language_Table[4].texts[0], nullptr);
    EXPECT_EQ(Current(), "en/US") << "the first language is current after a load";
}

TEST(Languages, SelectionPrefersAnExactMatchThenARegionlessOne) {
    struct Case {
        const char* name;
        const char* language;
        const char* region;
        const char* expected;
    };
    // For en/GB, en/US at index 0 comes first, yet the regionless entry at index 2 wins. Only when
    // a name has no regionless entry, as with fr, does another region of it serve.
    const std::vector<Case> cases = {
        {"exact match", "de", "AT", "de/AT"},
        {"exact match with an empty region", "en", "", "en/"},
        {"unknown region: the regionless one of that name", "en", "GB", "en/"},
        {"unknown region, regionless first", "de", "CH", "de/"},
        {"only one of that name", "fr", "FR", "fr/CA"},
        {"unknown language: the first language", "it", "IT", "en/US"},
    };
    LoadTable();
    for (const Case& c : cases) {
        // Starts at fr/CA, so in the five cases that expect another language a selection that did
        // nothing would show.
        Language_Current = 4;
        Language_Select(c.language, c.region);
        EXPECT_EQ(Current(), c.expected) << c.name;
    }
    // Index 2 is "en/". Matching by the region alone would move to en/US, so staying put shows
    // that the call was ignored.
    Language_Current = 2;
    Language_Select(nullptr, "US");
    EXPECT_EQ(Current(), "en/") << "a missing text selects nothing";
}

TEST(Languages, AnEmptyTableHasNoCurrentLanguage) {
    // Either half alone, keys without languages or languages without keys, counts as an empty
    // table, and both counts become 0.
    for (bool noKeys : {true, false}) {
        DataFileWriter w;
        zvtools::LanguageTable& t = w.Languages();
        if (!noKeys) t.keys = {std::string("k")};
        else t.languages = {Language{std::string("en"), std::string("US"), {}}};
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        EXPECT_EQ(Language_Count, 0);
        EXPECT_EQ(Language_KeyCount, 0);
        EXPECT_EQ(Current(), "<no language>");
        Language_Select("en", "US");
        EXPECT_EQ(Language_Current, -1);
    }
}

TEST(Languages, AMalformedTableIsRefused) {
    // The second word is the number of languages: the middle case claims 1000 of them in a body of
    // 20 bytes.
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        {"counts cut off", {0, 1}},
        {"more languages than the chunk holds", {0, 1000, 2, 0, 0}},
        {"a text outside the file", {0, 1, 1, 0, 0, 0, 0x7ffffff0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> body;
        // Writes each word with its low byte first: 1000, which is 0x3E8, becomes E8 03 00 00.
        for (uint32_t v : c.second)
            for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
        DataFileWriter w;
        w.AddRawChunk("LANG", body);
        LoadResult r = LoadWriter(w);
        EXPECT_FALSE(r.dispatch) << c.first;
        EXPECT_NE(r.output.find("Chunk LANG"), std::string::npos) << c.first << ": " << r.output;
        EXPECT_EQ(Language_Current, -1) << c.first;
    }
}

}  // namespace

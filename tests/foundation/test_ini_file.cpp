/*
 * Checks an INI document by parsing short texts, editing them, saving them and comparing the
 * outcome with literal strings. Dump flattens the linked section and key lists in list order,
 * while SerialiseToString gives the saved text, so a test can check either the parsed state or the
 * saved bytes. The first tests keep their documents in memory. The IniFileOnDisk fixture gives
 * each test a fresh working folder, because those documents are opened and saved by relative path.
 * The last table drives TrimCopy, which replaces a managed string with a trimmed copy.
 */
#include "foundation/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/memory_manager.h"

namespace {

// The document in list order: "[section]key=value|key=value|[next]...".
std::string Dump(const IniFile& ini) {
    std::string out;
    // Both lists are walked from their heads without sorting, so the reversal made by parsing
    // stays visible: "[s]\na=1\nb=2\n" gives "[s]b=2|a=1|".
    for (IniSection* s = ini.Sections(); s; s = s->next) {
        out += "[" + std::string(s->name) + "]";
        for (IniKey* k = s->keys; k; k = k->next) out += std::string(k->name) + "=" + k->value + "|";
    }
    return out;
}

// The caller owns the block that Serialise returns, so the text is copied before the block goes
// back to MemoryManager. A null result becomes "<null>", which fails a comparison instead of
// crashing the test.
std::string SerialiseToString(IniFile& ini) {
    char* text = ini.Serialise();
    std::string out = text ? text : "<null>";
    MemoryManager::Free(text);
    return out;
}

struct ParseCase {
    const char* name;
    std::string text;
    std::string expected;  // Dump of the parsed document
};

// OpenFromString must return true for each text here, even the empty one and the one whose ] is
// missing. A key name runs up to the equals sign and may cross a line break: "junk\na=1" gives one
// key named "junk\na". An empty value drops the key when a line break or comment follows, but "k="
// at the very end of the text keeps it.
TEST(IniFile, ParsesTextsIntoReversedLists) {
    const ParseCase cases[] = {
        {"quoted value and trailing comment", "[s]\r\na=1\r\nb = \"x y\" ; note", "[s]b=x y|a=1|"},
        {"key after comment line, LF", "[s]\n; comment\nkey=1\n", "[s]key=1|"},
        {"key after comment line, CRLF", "[s]\r\n# comment\r\nkey=1\r\n", "[s]key=1|"},
        {"comment after unquoted value", "[s]\na=1 ; note\n", "[s]a=1|"},
        {"apostrophes keep a semicolon", "[s]\na='quoted; text'\n", "[s]a=quoted; text|"},
        {"no value before the line break drops the key", "[s]\nk=\nj=2\n", "[s]j=2|"},
        {"only a comment after = drops the key", "[s]\nk= ; c\nj=2\n", "[s]j=2|"},
        {"k= at the very end has the empty value", "[s]\nk=", "[s]k=|"},
        {"keys before the first section are ignored", "x=1\n[s]\ny=2\n", "[s]y=2|"},
        {"same-named sections are both kept", "[s]\na=1\n[s]\na=2\n", "[s]a=2|[s]a=1|"},
        {"byte order mark", "\xEF\xBB\xBF[s]\na=1\n", "[s]a=1|"},
        {"unterminated quote ends at the line", "[s]\na=\"abc\nb=2\n", "[s]b=2|a=abc|"},
        {"text after a closing quote is ignored", "[s]\na=\"x\" y z\nb=2\n", "[s]b=2|a=x|"},
        {"unquoted value loses trailing spaces and tabs", "[s]\na= x y \t\n", "[s]a=x y|"},
        {"name loses trailing blanks", "[s]\na \t=1\n", "[s]a=1|"},
        {"equals sign only: empty name", "[s]\n=v\n", "[s]=v|"},
        {"a line without = joins the next key's name", "[s]\njunk\na=1\n", "[s]junk\na=1|"},
        {"section name is verbatim", "[ s t ]\na=1", "[ s t ]a=1|"},
        {"missing ] ends the parse", "[s\na=1\n", ""},
        {"empty sections", "[a]\n[b]\n", "[b][a]"},
        {"trailing text without = before a section", "[s]\na=1\njunk\n[t]\n", "[t][s]a=1|"},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        IniFile ini;
        EXPECT_TRUE(ini.OpenFromString(c.text.c_str())) << c.name;
        EXPECT_EQ(Dump(ini), c.expected) << c.name;
    }
}

// Parsing puts the later [s] at the front of the list, and lookups stop at the first section of
// that name. So a reads as 2, and n, which sits in the earlier [s], is not found at all.
TEST(IniFile, LookupsAndReads) {
    IniFile ini;
    ini.OpenFromString("[s]\na=1\nn=12abc\nneg=-7\nt=abc\n[s]\na=2\n");
    EXPECT_STREQ(ini.ReadString("s", "a", "def"), "2");  // the later section
    const char* def = "def";
    // EXPECT_EQ on two char pointers compares addresses, so a copy of the default text would fail
    // here.
    EXPECT_EQ(ini.ReadString("s", "missing", def), def);  // the default itself
    EXPECT_EQ(ini.ReadString("S", "a", nullptr), nullptr);  // case-sensitive
    EXPECT_EQ(ini.ReadInt("s", "a", 99), 2);
    EXPECT_EQ(ini.FindKey("s", "n"), nullptr);  // only the first section of the name counts
    ASSERT_NE(ini.FindSection("s"), nullptr);
    EXPECT_EQ(ini.FindSection("x"), nullptr);

    // A second document is needed because the number keys of the first one are hidden behind its
    // later [s].
    IniFile nums;
    nums.OpenFromString("[n]\nlead=12abc\nneg=-7\ntext=abc\nhuge=99999999999\n");
    EXPECT_EQ(nums.ReadInt("n", "lead", 0), 12);
    EXPECT_EQ(nums.ReadInt("n", "neg", 0), -7);
    // The default stands in for a missing key, not for a bad number: text without leading digits
    // reads as 0, not 5.
    EXPECT_EQ(nums.ReadInt("n", "text", 5), 0);
    // 99999999999 does not fit in an int and reads as the largest one, 2^31 - 1, instead of
    // wrapping.
    EXPECT_EQ(nums.ReadInt("n", "huge", 0), 2147483647);
    EXPECT_EQ(nums.ReadInt("n", "none", 5), 5);
}

TEST(IniFile, WriteChangeAndDelete) {
    IniFile ini;
    ini.OpenFromString("[s]\na=1\n");
    // Loading is not an edit, so the flag starts out false.
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.WriteString("s", "b", "2"));  // new key at the front
    EXPECT_TRUE(ini.WriteString("s", "a", "3"));  // replaced in place
    EXPECT_TRUE(ini.WriteString("t", "c", nullptr));  // new section at the front, empty value
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(Dump(ini), "[t]c=|[s]b=2|a=3|");
    // A null section or key name is refused, while a null value, as for c above, is stored as an
    // empty string. SYSTEM_COMMAND is the exception: it returns true even with a null key.
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("s", nullptr, "v"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", nullptr, "NOW"));  // no crash, nothing stored
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);

    EXPECT_TRUE(ini.DeleteKey("s", "b"));
    EXPECT_FALSE(ini.DeleteKey("s", "b"));
    EXPECT_FALSE(ini.DeleteKey("none", "a"));
    EXPECT_TRUE(ini.DeleteSection("t"));
    EXPECT_FALSE(ini.DeleteSection("t"));
    EXPECT_EQ(Dump(ini), "[s]a=3|");

    // The first document is already marked changed by its writes, so a fresh one is needed to show
    // that DeleteKey sets the flag by itself.
    IniFile fresh;
    fresh.OpenFromString("[s]\na=1\n");
    EXPECT_TRUE(fresh.DeleteKey("s", "a"));
    EXPECT_TRUE(fresh.Changed());  // a removal must reach the file too
}

// Each parse reverses both lists and Serialise writes them in list order, so one round trip turns
// the document around and a second restores it. Here s(a, b), t(c) becomes t(c), s(b, a) and then
// s(a, b), t(c) again. Notes and spacing are lost, and values come out quoted.
TEST(IniFile, SerialiseLayoutAndOrderAfterTwoRoundTrips) {
    IniFile ini;
    ini.OpenFromString("[s]\r\na=1\r\nb = \"x y\" ; note\r\n[t]\r\nc=3\r\n");
    std::string once = SerialiseToString(ini);
    EXPECT_EQ(once, "[t]\r\nc=\"3\"\r\n[s]\r\nb=\"x y\"\r\na=\"1\"\r\n");

    IniFile again;
    again.OpenFromString(once.c_str());
    EXPECT_EQ(SerialiseToString(again), "[s]\r\na=\"1\"\r\nb=\"x y\"\r\n[t]\r\nc=\"3\"\r\n");
}

struct QuoteCase {
    const char* name;
    const char* value;
    const char* saved;  // the key's saved line, or null when only the round trip matters
};

// Double quotes are the normal saved form. A value with a double quote gets apostrophes, and one
// with both quotes or a line break gets backquotes. Backslash escapes belong to the backquote
// form, so C:\new\path keeps single backslashes, while a backslash beside a line feed is doubled.
TEST(IniFile, ValuesWithQuotesAndLineBreaksSurviveSaveAndReload) {
    const QuoteCase cases[] = {
        {"plain", "hello world", "k=\"hello world\"\r\n"},
        {"empty", "", "k=\"\"\r\n"},
        {"comment characters", "a;b#c", "k=\"a;b#c\"\r\n"},
        {"apostrophe only", "it's", "k=\"it's\"\r\n"},
        {"backslash only", "C:\\new\\path", "k=\"C:\\new\\path\"\r\n"},
        {"backquote only", "`cmd`", "k=\"`cmd`\"\r\n"},
        {"outer spaces", "  padded  ", "k=\"  padded  \"\r\n"},
        {"double quote", "say \"hi\"", "k='say \"hi\"'\r\n"},
        {"both quotes", "it's \"x\"", "k=`it's \"x\"`\r\n"},
        {"line feed", "one\ntwo", "k=`one\\ntwo`\r\n"},
        {"CR LF", "one\r\ntwo", "k=`one\\r\\ntwo`\r\n"},
        {"escaped form with backslash and backquote", "a\\b`c\n", "k=`a\\\\b\\`c\\n`\r\n"},
        {"trailing backslash", "end\\\n\\", nullptr},
        {"only a line break", "\n", nullptr},
        {"quote at both ends", "\"", nullptr},
        {"all three quote characters", "a'b\"c`d", nullptr},
        {"value that looks like a section", "[s]\nk=x", nullptr},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.WriteString("s", "k", c.value);
        // New keys go to the front, so this one is saved above k.
        ini.WriteString("s", "after", "next");
        std::string text = SerialiseToString(ini);
        if (c.saved != nullptr) {
            // The line break in front ties the match to the start of a line.
            EXPECT_NE(text.find(std::string("\r\n") + c.saved), std::string::npos) << c.name << ": " << text;
        }
        IniFile reread;
        reread.OpenFromString(text.c_str());
        const char* got = reread.ReadString("s", "k", nullptr);
        // Building a std::string from null is undefined, so the test must stop here if the key is
        // gone.
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_EQ(std::string(got), c.value) << c.name;
        EXPECT_STREQ(reread.ReadString("s", "after", nullptr), "next") << c.name;
    }
}

TEST(IniFile, HandWrittenEscapesOutsideTheBackquoteFormStayLiteral) {
    IniFile ini;
    ini.OpenFromString("[s]\npath=\"C:\\n\\t\"\nraw=a\\nb\nodd=`x\\qy`\n");
    EXPECT_STREQ(ini.ReadString("s", "path", nullptr), "C:\\n\\t");
    EXPECT_STREQ(ini.ReadString("s", "raw", nullptr), "a\\nb");
    EXPECT_STREQ(ini.ReadString("s", "odd", nullptr), "x\\qy");  // unknown escapes are kept
}

// Files live in the save area; with no game loaded that is the working folder,
// so each test runs in a fresh folder of its own.
class IniFileOnDisk : public ::testing::Test {
protected:
    // The folder is named after the test and emptied first, since a file left by an earlier run
    // would break the checks that a file does not exist yet. The old folder is noted before the
    // move, for TearDown.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::string(ZV_TEST_TMP) + "/ini_" + info->name();
        std::string cmd = "rm -rf '" + m_dir + "' && mkdir -p '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_NE(getcwd(m_oldDir, sizeof m_oldDir), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(m_oldDir), 0); }

    // Binary mode keeps the \r\n pairs as they are on disk. A file that cannot be opened gives an
    // empty string, so Exists is needed to tell missing from empty.
    static std::string ReadFile(const char* path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool Exists(const char* path) {
        struct stat st;
        return stat(path, &st) == 0;
    }

    std::string m_dir;
    char m_oldDir[4096];
};

// The fresh folder has no sub/dir, so the save must create the folders as well as the file.
TEST_F(IniFileOnDisk, MissingFileGivesEmptyDocumentAndSaveWritesIt) {
    {
        IniFile ini("sub/dir/game.ini", true);
        EXPECT_EQ(ini.Sections(), nullptr);
        ini.WriteString("s", "k", "v");
        // Serialise clears the Changed flag as a side effect. The file is read after ini is
        // destroyed, so the check holds whether the write happens here or at the end of the scope.
        MemoryManager::Free(ini.Serialise());
        EXPECT_FALSE(ini.Changed());
    }
    EXPECT_EQ(ReadFile("sub/dir/game.ini"), "[s]\r\nk=\"v\"\r\n");

    IniFile reread("sub/dir/game.ini", false);
    EXPECT_STREQ(reread.ReadString("s", "k", nullptr), "v");
    EXPECT_STREQ(reread.FileName(), "sub/dir/game.ini");
}

TEST_F(IniFileOnDisk, UnchangedDocumentIsNotWritten) {
    {
        // The inner scope closes the stream, so the text is on disk before the document opens it.
        std::ofstream out("keep.ini", std::ios::binary);
        out << "; hand written\n[s]\na = 1\n";
    }
    IniFile ini("keep.ini", true);
    char* text = ini.Serialise();
    EXPECT_STREQ(text, "[s]\r\na=\"1\"\r\n");
    MemoryManager::Free(text);
    // A save would have lost the comment and the spacing, so any rewrite shows up here.
    EXPECT_EQ(ReadFile("keep.ini"), "; hand written\n[s]\na = 1\n");
}

TEST_F(IniFileOnDisk, FlushCommandSavesAtOnceAndStoresNothing) {
    IniFile ini("flush.ini", true);
    ini.WriteString("s", "k", "line1\nline2");
    EXPECT_FALSE(Exists("flush.ini"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_FALSE(ini.Changed());
    IniFile reread("flush.ini", true);
    EXPECT_STREQ(reread.ReadString("s", "k", nullptr), "line1\nline2");
    EXPECT_EQ(reread.FindSection("SYSTEM_COMMAND"), nullptr);

    // Any other system command only marks the document changed.
    IniFile other("other.ini", true);
    EXPECT_TRUE(other.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER"));
    // Checked while other is still alive, so this says nothing about what its destructor writes.
    EXPECT_FALSE(Exists("other.ini"));
}

struct TrimCase {
    const char* name;
    const char* text;
    const char* expected;
};

// Bytes of 0x80 and up are negative as signed chars, so they count as below '!' and are trimmed at
// the ends: 0xC3 is -61. Trimming stops at the first kept byte on each side, which is why the same
// bytes survive inside the text.
TEST(TrimCopy, DropsBytesBelowExclamationMarkAtBothEnds) {
    const TrimCase cases[] = {
        {"spaces and controls", " \t\r\nname \x01", "name"},
        {"inner blanks kept", "  a b  ", "a b"},
        {"nothing left", " \t ", ""},
        {"null text", nullptr, ""},
        {"high bytes at the ends go too", "\xC3\xA9x\xC3\xA9", "x"},
        {"high bytes inside stay", "a\xC3\xA9z", "a\xC3\xA9z"},
    };
    for (const auto& c : cases) {
        // The slot starts with a live block because TrimCopy replaces what it holds. Afterwards
        // the caller owns the new string, which is empty rather than null for null text.
        char* slot = static_cast<char*>(MemoryManager::Alloc(8, __FILE__, __LINE__, true));  // replaced
        TrimCopy(&slot, c.text);
        ASSERT_NE(slot, nullptr) << c.name;
        EXPECT_STREQ(slot, c.expected) << c.name;
        MemoryManager::Free(slot);
    }
}

}  // namespace

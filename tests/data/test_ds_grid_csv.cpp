// Grids filled from CSV text: splitting, quoting, cell kinds and the files
// they are read from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/ds_grid.h"

namespace {

// The bytes of a text plus its terminator in a block of exactly that size, so
// that the sanitizer sees any read past the terminator.
std::unique_ptr<char[]> ExactText(const std::string& bytes) {
    // A std::string may keep spare room behind its text, where a read too far would go unnoticed.
    // This block has none.
    std::unique_ptr<char[]> block(new char[bytes.size() + 1]);
    memcpy(block.get(), bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    return block;
}

// --- CSV

// A cell as the test sees it: a text, or "#0" for the untouched initial real 0.
std::string CellText(const CDS_Grid* grid, int x, int y) {
    const RValue* cell = grid->Cell(x, y);
    if (!cell) return "<outside>";
    // The kind is masked before the comparison, so marker bits don't matter. A cell stored as a
    // number gives "#0" or "#real", so the expected "1" in the tables also shows that digits from
    // a CSV stay text.
    if ((cell->kind & KIND_MASK) != VALUE_STRING) return cell->real == 0.0 ? "#0" : "#real";
    return cell->str && cell->str->text ? cell->str->text : "";
}

// Loads the CSV text into a grid and returns its cells row by row; the grid is
// freed again. An empty result means the loader gave -1.
std::vector<std::vector<std::string>> LoadRows(const std::string& csv) {
    auto text = ExactText(csv);
    // The length leaves out the terminator that ExactText added.
    int index = LoadCSV_FromText(text.get(), static_cast<int64_t>(csv.size()));
    std::vector<std::vector<std::string>> rows;
    if (index < 0) return rows;
    int count = 0;
    // The pool is fetched after the load, so the pointer and count describe the table that already
    // holds the new grid.
    CDS_Grid** pool = DS_GetGridPool(&count);
    EXPECT_LT(index, count);
    CDS_Grid* grid = pool[index];
    for (int y = 0; y < grid->Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < grid->Width(); ++x) rows.back().push_back(CellText(grid, x, y));
    }
    // The cells are cleared while the grid still exists, then the object is deleted and its slot
    // set to null. A slot left pointing at the deleted grid would look occupied and be reached
    // again later.
    DsGrid_Clear(grid);
    delete grid;
    pool[index] = nullptr;
    return rows;
}

using Rows = std::vector<std::vector<std::string>>;

// The name becomes part of the test's name in GoogleTest, so it must be unique and made of
// letters, digits and underscores.
struct CsvCase {
    const char* name;
    std::string csv;
    Rows rows;
};

// Outside quotes a lone quote is dropped but remembered, and the next one is then written. In
// a"b,c"d the first quote vanishes, giving ab, and the memory outlasts the comma, so the second is
// written, giving c"d. A field that opens with a quote closes at a quote followed by a comma or
// the row's end: in "a"b",c the middle quote is dropped and the field is ab. The first row sets
// the width: later rows lose extra fields, and cells they don't reach keep the initial 0, shown as
// "#0".
const CsvCase kCsv[] = {
    {"three_by_three", "a,b,c\n1,2,3\nx,y,z", {{"a", "b", "c"}, {"1", "2", "3"}, {"x", "y", "z"}}},
    {"quoted_comma", "a,b,c\n1,\"x,y\",3", {{"a", "b", "c"}, {"1", "x,y", "3"}}},
    {"doubled_quote_keeps_one", "\"a\"\"b\",c", {{"a\"b", "c"}}},
    {"short_row_leaves_cells_untouched", "a,b,c\n1,2", {{"a", "b", "c"}, {"1", "2", "#0"}}},
    {"first_row_fixes_the_width", "a,b\n1,2,3,4\nx", {{"a", "b"}, {"1", "2"}, {"x", "#0"}}},
    {"empty_cells", "a,,c\n,,\n,x", {{"a", "", "c"}, {"", "", ""}, {"", "x", "#0"}}},
    {"crlf_endings", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
    {"lone_cr_endings", "a\rb\rc", {{"a"}, {"b"}, {"c"}}},
    {"blank_lines_give_no_rows", "\n\r\n\na,b\n\n\r\r\nc,d\n\n", {{"a", "b"}, {"c", "d"}}},
    {"line_breaks_only_is_one_empty_row", "\r\n\n\r", {{""}}},
    {"comma_in_quotes_not_counted_for_width", "\"a,b\",c\n1,2,3", {{"a,b", "c"}, {"1", "2"}}},
    {"quoted_empty_field", "\"\",x", {{"", "x"}}},
    {"quote_inside_unquoted_field_is_pending", "ab\"c,d", {{"abc", "d"}}},
    {"two_quotes_inside_unquoted_field", "ab\"\"c,d", {{"ab\"c", "d"}}},
    {"pending_quote_kept_across_fields", "a\"b,c\"d", {{"ab", "c\"d"}}},
    {"quote_closes_only_before_comma_or_end", "\"a\"b\",c", {{"ab", "c"}}},
    {"unterminated_quote_runs_to_row_end", "\"a,b\nc,d", {{"a,b"}, {"c"}}},
    {"single_field", "hello", {{"hello"}}},
    {"trailing_comma_adds_empty_field", "a,\n1,2", {{"a", ""}, {"1", "2"}}},
    {"utf8_passes_through", "caf\xC3\xA9,\xE2\x82\xAC", {{"caf\xC3\xA9", "\xE2\x82\xAC"}}},
    {"empty_text", "", {}},
};

class CsvLoad : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvLoad, Table) {
    const CsvCase& c = GetParam();
    // The row for empty text expects no rows at all, which is how LoadRows passes on -1. That
    // differs from a text of line breaks, which gives one row with an empty cell.
    EXPECT_EQ(LoadRows(c.csv), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Text, CsvLoad, testing::ValuesIn(kCsv),
                         [](const testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

TEST(CsvGrid, CsvGridsTakeTheFirstFreeSlot) {
    char a[] = "1";
    char b[] = "2";
    int first = LoadCSV_FromText(a, 1);
    // The first grid is still alive, so its slot can't be handed out again and the second load
    // must get another index.
    int second = LoadCSV_FromText(b, 1);
    ASSERT_GE(first, 0);
    EXPECT_NE(first, second);
    int count = 0;
    CDS_Grid** pool = DS_GetGridPool(&count);
    EXPECT_EQ(CellText(pool[second], 0, 0), "2");
    // Both grids are freed only after the checks, since freeing the first earlier would have
    // opened its slot to the second.
    for (int index : {first, second}) {
        DsGrid_Clear(pool[index]);
        delete pool[index];
        pool[index] = nullptr;
    }
}

TEST(CsvGrid, LoadCsvReadsTheGameBundle) {
    // The bundle is the "assets" folder of the working folder.
    std::string dir = std::string(ZV_TEST_TMP) + "/text_csv";
    // Leftovers of an earlier run are removed first, so missing.csv is really absent and the
    // folder holds just the two files made below.
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/assets'").c_str()), 0);
    FILE* f = fopen((dir + "/assets/grid.csv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("name,score\r\n\"Smith, J\",10\r\n", f);
    fclose(f);
    // Opening for writing and closing at once leaves a file of zero bytes.
    fclose(fopen((dir + "/assets/empty.csv").c_str(), "wb"));

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working folder belongs to the whole process. The three results are therefore collected
    // first and checked after the way back, because a failing ASSERT leaves the test at once and
    // would strand later tests in this folder.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int index = LoadCSV("grid.csv");
    int missing = LoadCSV("missing.csv");
    int empty = LoadCSV("empty.csv");
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_EQ(missing, -1);
    EXPECT_EQ(empty, -1);
    ASSERT_GE(index, 0);
    int count = 0;
    CDS_Grid* grid = DS_GetGridPool(&count)[index];
    EXPECT_EQ(grid->Width(), 2);
    EXPECT_EQ(grid->Height(), 2);
    // The quotes keep the comma inside one cell, and the row is 1 because the header line is
    // loaded as an ordinary row 0.
    EXPECT_EQ(CellText(grid, 0, 1), "Smith, J");
    EXPECT_EQ(CellText(grid, 1, 1), "10");
    DsGrid_Clear(grid);
    delete grid;
    DS_GetGridPool(&count)[index] = nullptr;
    EXPECT_EQ(LoadCSV(nullptr), -1);
}

}  // namespace

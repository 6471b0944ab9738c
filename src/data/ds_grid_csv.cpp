// Data-structure grids filled from CSV text: each row of the text becomes a
// grid row, each comma-separated field a cell.
#include <cstring>

#include "data/data.h"
#include "data/ds_grid.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/file_utils.h"

namespace {

inline bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// A grid read from a file may hold as many cells as one sprite may hold
// pixels: a small file of one wide row and many short ones would otherwise
// ask for gigabytes of cells.
constexpr int64_t kCsvMaxCells = int64_t(8192) * 8192;

// Fields of a row: 1 plus the commas outside quotes.
int CountFields(const char* row, int64_t length) {
    int fields = 1;
    bool inQuotes = false;
    bool afterComma = false;
    for (int64_t k = 0; k < length; ++k) {
        char c = row[k];
        if (c == '"') {
            if (inQuotes) {
                if (k + 1 == length || row[k + 1] == ',') inQuotes = false;
            } else if (k == 0 || afterComma) {
                inQuotes = true;
            }
        } else if (c == ',' && !inQuotes) {
            ++fields;
            afterComma = true;
            continue;
        }
        afterComma = false;
    }
    return fields;
}

// Parses one row into the grid's row y. Fields are written back over the row
// itself (the output never outruns the input), each ended by a terminator; row
// [length] must be writable. False when a cell could not be stored.
bool FillRow(CDS_Grid* grid, int y, char* row, int64_t length) {
    bool inQuotes = false;
    bool pendingQuote = false;  // kept across the fields of the row
    bool afterComma = false;
    int column = 0;
    char* field = row;
    char* out = row;
    for (int64_t k = 0; k < length; ++k) {
        char c = row[k];
        if (c == '"') {
            if (inQuotes && (k + 1 == length || row[k + 1] == ',')) {
                inQuotes = false;
            } else if (k == 0 || afterComma) {
                inQuotes = true;
            } else if (pendingQuote) {
                *out++ = '"';
                pendingQuote = false;
            } else {
                pendingQuote = true;
            }
        } else if (c == ',' && !inQuotes) {
            *out = '\0';
            if (column < grid->Width() && !grid->SetString(column, y, field)) return false;
            ++column;
            field = out = row + k + 1;
            afterComma = true;
            continue;
        } else {
            *out++ = c;
        }
        afterComma = false;
    }
    *out = '\0';
    if (column < grid->Width() && !grid->SetString(column, y, field)) return false;
    return true;
}

}  // namespace

int LoadCSV_FromText(char* text, int64_t length) {
    if (!text || length <= 0) return -1;

    // Rows are the runs of characters other than CR and LF; any mix of line
    // breaks separates them, so blank lines give no rows.
    int64_t rows = 0;
    int64_t firstStart = -1, firstLength = 0;
    for (int64_t p = 0; p < length;) {
        if (IsLineBreak(text[p])) {
            ++p;
            continue;
        }
        int64_t start = p;
        while (p < length && !IsLineBreak(text[p])) ++p;
        if (firstStart < 0) {
            firstStart = start;
            firstLength = p - start;
        }
        ++rows;
    }
    if (rows > 0x7fffffff) return -1;

    int width = 1;
    if (rows == 0) {
        // A text of line breaks only is one empty row.
        rows = 1;
        firstStart = 0;
        firstLength = 0;
    } else {
        width = CountFields(text + firstStart, firstLength);
    }

    if (static_cast<int64_t>(width) * rows > kCsvMaxCells) {
        MainConsole->Output("CSV text of %d columns and %lld rows is over the grid limit of %lld cells; refused\n",
                            width, static_cast<long long>(rows), static_cast<long long>(kCsvMaxCells));
        return -1;
    }
    int index = DsGrid_Create(width, static_cast<int>(rows));
    if (index < 0) return -1;
    int poolCount = 0;
    CDS_Grid** pool = DS_GetGridPool(&poolCount);
    CDS_Grid* grid = pool[index];

    bool ok = true;
    if (firstLength == 0) {
        ok = FillRow(grid, 0, text, 0);
    } else {
        int y = 0;
        for (int64_t p = 0; p < length && ok;) {
            if (IsLineBreak(text[p])) {
                ++p;
                continue;
            }
            int64_t start = p;
            while (p < length && !IsLineBreak(text[p])) ++p;
            int64_t end = p++;  // step over the line break before it becomes the row's terminator
            ok = FillRow(grid, y++, text + start, end - start);
        }
    }
    if (!ok) {
        DsGrid_Clear(grid);
        delete grid;
        pool[index] = nullptr;
        return -1;
    }
    return index;
}

int LoadCSV(const char* path) {
    if (!path) return -1;
    int length = 0;
    unsigned char* data = LoadSave_SaveFileExists(path) ? LoadSave_ReadSaveFile(path, &length)
                                                        : LoadSave_ReadBundleFile(path, &length);
    if (!data) return -1;
    // The file services append a zero byte, which the last row's terminator uses.
    int index = LoadCSV_FromText(reinterpret_cast<char*>(data), length);
    ZV_FREE(data);
    return index;
}

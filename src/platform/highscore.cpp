// The table of the ten best scores and its file "hiscore.dat" in the save
// area: "HISC", the file's length, then ten entries {name length, name,
// padding of 0xF0 to four bytes, score}, all little-endian.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "platform/platform.h"

namespace {

constexpr int kPlaces = 10;
constexpr uint32_t kMaxNameLength = 256;
constexpr const char* kFileName = "hiscore.dat";

struct Entry {
    char* name;  // a tracked copy, or null
    int32_t score;
};

Entry g_table[kPlaces];
int g_lastPlace = 0;
bool g_changed = false;

void SetName(Entry& e, const char* name, size_t length) {
    ZV_FREE(e.name);
    e.name = nullptr;
    if (name == nullptr) return;
    e.name = static_cast<char*>(ZV_ALLOC(length + 1, false));
    if (e.name == nullptr) return;
    memcpy(e.name, name, length);
    e.name[length] = '\0';
}

uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

// The texts of the highscore display; only the empty-place name has an
// effect on this platform.
char* HighScore_EmptyName = nullptr;
char* HighScore_Caption = nullptr;
char* HighScore_CloseHint = nullptr;
char* HighScore_FontName = nullptr;

void HighScore_Clear() {
    const char* empty = HighScore_EmptyName ? HighScore_EmptyName : "<nobody>";
    for (Entry& e : g_table) {
        SetName(e, empty, strlen(empty));
        e.score = 0;
    }
}

void HighScore_Add(const char* name, int32_t score) {
    int place = 0;
    while (place < kPlaces && g_table[place].score >= score) ++place;
    if (place == kPlaces) return;
    ZV_FREE(g_table[kPlaces - 1].name);
    for (int i = kPlaces - 1; i > place; --i) g_table[i] = g_table[i - 1];
    g_table[place].name = nullptr;
    SetName(g_table[place], name ? name : "", name ? strlen(name) : 0);
    g_table[place].score = score;
    g_lastPlace = place;
    g_changed = true;
}

int32_t HighScore_Value(int place) { return place >= 1 && place <= kPlaces ? g_table[place - 1].score : 0; }

const char* HighScore_Name(int place) { return place >= 1 && place <= kPlaces ? g_table[place - 1].name : nullptr; }

void HighScore_Show() {}

void HighScore_Save() {
    if (!g_changed) return;
    std::vector<unsigned char> file = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    for (const Entry& e : g_table) {
        if (e.name == nullptr) {
            PutU32(file, 0);
            PutU32(file, 0);
            continue;
        }
        const uint32_t length = static_cast<uint32_t>(strlen(e.name));
        PutU32(file, length);
        file.insert(file.end(), e.name, e.name + length);
        while (file.size() % 4 != 0) file.push_back(0xF0);
        PutU32(file, static_cast<uint32_t>(e.score));
    }
    const uint32_t total = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<unsigned char>(total >> (8 * i));
    // Written whole or not at all: the previous table stays on failure.
    if (!LoadSave_WriteSaveFile(kFileName, file.data(), static_cast<int64_t>(file.size())))
        MainConsole->Output("unable to write the highscore table %s; nothing saved\n", kFileName);
    g_changed = false;
}

void HighScore_Load() {
    g_changed = false;
    int length = 0;
    unsigned char* data = LoadSave_ReadSaveFile(kFileName, &length);
    if (data == nullptr) return;
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (size >= 8 && memcmp(data, "HISC", 4) == 0 && size >= U32(data + 4)) {
        size_t at = 8;
        for (Entry& e : g_table) {
            if (at + 4 > size) break;
            const uint32_t nameLength = U32(data + at);
            if (nameLength > kMaxNameLength) break;
            const size_t padded = (nameLength + 3u) & ~3u;
            // The name, its padding and the score must all be in the file.
            if (at + 4 + padded + 4 > size) break;
            if (nameLength == 0) SetName(e, nullptr, 0);
            else SetName(e, reinterpret_cast<const char*>(data + at + 4), nameLength);
            e.score = static_cast<int32_t>(U32(data + at + 4 + padded));
            at += 4 + padded + 4;
        }
    }
    ZV_FREE(data);
}

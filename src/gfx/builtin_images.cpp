// The remembered table of built-in images and textures made over its images.
#include "gfx/builtin_images.h"

#include "foundation/console.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"

namespace {

// Keeps one table of packed images and serves its entries by number. BuiltinImages_Init checks the
// table and stores its pointer, count and total image length together. BuiltinImages_Get then
// reads an entry's length and offset on demand, and BuiltinImages_CreateTexture passes those bytes
// to the texture code. Nothing is copied, so the table must outlive its use here.
const unsigned char* s_table = nullptr;
uint32_t s_count = 0;
uint32_t s_totalLength = 0;

uint32_t ReadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The table is the runner's own, but its own length is known only for the
// compiled one; any other is trusted to hold what its entries say.
bool EntriesInside(const unsigned char* table, uint32_t count, uint64_t tableLength) {
    // The entry list is checked before the loop reads it. The sum is 64-bit because a count of
    // 0x20000000 times 8 would wrap to 0 in 32 bits.
    if (4 + static_cast<uint64_t>(count) * 8 > tableLength) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t length = ReadU32(table + 4 + i * 8);
        const uint64_t offset = ReadU32(table + 8 + i * 8);
        if (offset + length > tableLength) return false;
    }
    return true;
}

}  // namespace

void BuiltinImages_Init(const unsigned char* table) {
    // Clearing first means that a null or refused table leaves a count of 0, so BuiltinImages_Get
    // returns false.
    s_table = nullptr;
    s_count = 0;
    s_totalLength = 0;
    if (table == nullptr) return;
    const uint32_t count = ReadU32(table);
    const uint64_t limit = table == Graphics_BuiltinImages ? BuiltinImages_TableLength : UINT32_MAX;
    if (!EntriesInside(table, count, limit)) {
        MainConsole->Output("Built-in image table is damaged\n");
        return;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += ReadU32(table + 4 + i * 8);
    s_table = table;
    s_count = count;
    s_totalLength = static_cast<uint32_t>(total);
}

void Graphics_IndexBuiltinImages(const unsigned char* table) { BuiltinImages_Init(table); }

int BuiltinImages_Count() { return static_cast<int>(s_count); }

bool BuiltinImages_Get(int n, const uint8_t** data, int* length) {
    // The outputs are written only on success.
    if (s_table == nullptr || n < 0 || static_cast<uint32_t>(n) >= s_count) return false;
    *length = static_cast<int>(ReadU32(s_table + 4 + n * 8));
    *data = s_table + ReadU32(s_table + 8 + n * 8);
    return true;
}

GLTexture* BuiltinImages_CreateTexture(int n) {
    const uint8_t* data = nullptr;
    int length = 0;
    if (!BuiltinImages_Get(n, &data, &length)) return nullptr;
    TextureInfo info{};
    return Texture_CreateFromImageData(data, length, &info, 0, true);
}

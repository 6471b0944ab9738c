// The "EMBI" reader: named images that point at texture page entries of the
// game data (the particle system looks its shapes up here). The chunk is
// outside bytes: its count, names and entries are checked against the chunk
// and the file, and a malformed chunk fails the load with a line naming what
// was wrong. A chunk of another version is skipped without a word.
#include <cstring>

#include "assets/assets.h"
#include "assets/texture_groups.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/texture_page_entry.h"
#include "runtime/runtime.h"

namespace {

EmbeddedImage* g_images = nullptr;
int32_t g_imageCount = 0;

void FreeImages() {
    ZV_FREE(g_images);
    g_images = nullptr;
    g_imageCount = 0;
}

bool Fail(const char* what, int32_t entry) {
    if (entry < 0) {
        MainConsole->Output("EMBI: %s\n", what);
    } else {
        MainConsole->Output("EMBI: image %d: %s\n", entry, what);
    }
    return false;
}

}  // namespace

bool EmbeddedImage_Load(uint8_t* body, uint32_t length, uint8_t*) {
    FreeImages();
    if (length < 8) return Fail("too short for its version and count", -1);
    if (GameFile_U32(body) != 1) return true;
    const uint32_t n = GameFile_U32(body + 4);
    if (uint64_t(n) * 8 > length - 8) return Fail("its image list does not fit in it", -1);
    const int32_t count = int32_t(n);
    auto* images = static_cast<EmbeddedImage*>(ZV_ALLOC(sizeof(EmbeddedImage) * size_t(count ? count : 1), true));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t name = GameFile_U32(body + 8 + 8 * size_t(i));
        const uint32_t page = GameFile_U32(body + 12 + 8 * size_t(i));
        const char* text = nullptr;
        if (!GameFile_String(name, &text)) {
            ZV_FREE(images);
            return Fail("its name lies outside the file", i);
        }
        if (page != 0 && !GameFile_InFile(page, sizeof(TexturePageEntry))) {
            ZV_FREE(images);
            return Fail("its page entry lies outside the file", i);
        }
        images[i].name = text;
        images[i].pageEntry = page != 0 ? reinterpret_cast<TexturePageEntry*>(GameFile_Data + page) : nullptr;
    }
    g_images = images;
    g_imageCount = count;
    return true;
}

EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_imageCount; ++i) {
        const char* n = g_images[i].name;
        if (n == nullptr) continue;
        if (substring ? std::strstr(n, name) != nullptr : std::strcmp(n, name) == 0) return &g_images[i];
    }
    return nullptr;
}

int32_t EmbeddedImage_Count() { return g_imageCount; }


// The "TGIN" reader and the texture groups. The chunk is outside bytes:
// every count, offset and name is checked against the chunk or the file
// before it is used, and a malformed chunk fails the load with a line naming
// what was wrong. A chunk of a version this runner does not know is skipped
// without a word.
#include <cstring>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "assets/texture_groups.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "runtime/runtime.h"

namespace {

TextureGroup* g_groups = nullptr;
int32_t g_groupCount = 0;

void FreeGroups() {
    for (int32_t i = 0; i < g_groupCount; ++i) ZV_FREE(g_groups[i].textures);
    ZV_FREE(g_groups);
    g_groups = nullptr;
    g_groupCount = 0;
}

bool Fail(const char* what, int32_t entry) {
    if (entry < 0) {
        MainConsole->Output("TGIN: %s\n", what);
    } else {
        MainConsole->Output("TGIN: group %d: %s\n", entry, what);
    }
    return false;
}

// A {u32 n, n u32} list at a file offset (0: an empty list); false when it
// leaves the file.
bool ReadList(uint32_t offset, int32_t* count, const uint8_t** items) {
    *count = 0;
    *items = nullptr;
    if (offset == 0) return true;
    if (!GameFile_InFile(offset, 4)) return false;
    const uint32_t n = GameFile_U32(GameFile_Data + offset);
    if (n > 0x7FFFFFFFu || !GameFile_InFile(uint64_t(offset) + 4, uint64_t(n) * 4)) return false;
    *count = int32_t(n);
    *items = GameFile_Data + offset + 4;
    return true;
}

// The count of a chunk's {version, count, count entries} head; false when
// the entries do not fit in the chunk.
bool ReadCount(const uint8_t* body, uint32_t length, uint32_t wordsPerEntry, int32_t* count) {
    const uint32_t n = GameFile_U32(body + 4);
    if (uint64_t(n) * 4 * wordsPerEntry > length - 8) return false;
    *count = int32_t(n);
    return true;
}

}  // namespace

bool TextureGroup_Load(uint8_t* body, uint32_t length, uint8_t*) {
    FreeGroups();
    if (length < 8) return Fail("too short for its version and count", -1);
    if (GameFile_U32(body) > 1) return true;
    int32_t count = 0;
    if (!ReadCount(body, length, 1, &count)) return Fail("its group list does not fit in it", -1);
    auto* groups = static_cast<TextureGroup*>(ZV_ALLOC(sizeof(TextureGroup) * size_t(count ? count : 1), true));
    // Published as it grows, so that a failure frees what was made.
    g_groups = groups;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t record = GameFile_U32(body + 8 + 4 * size_t(i));
        g_groupCount = i + 1;
        if (!GameFile_InFile(record, 24)) {
            FreeGroups();
            return Fail("its group record lies outside the file", i);
        }
        const uint8_t* r = GameFile_Data + record;
        TextureGroup& g = groups[i];
        if (!GameFile_String(GameFile_U32(r), &g.name)) {
            FreeGroups();
            return Fail("its name lies outside the file", i);
        }
        const uint8_t* textures = nullptr;
        int32_t fileTextures = 0;
        if (!ReadList(GameFile_U32(r + 4), &fileTextures, &textures) ||
            !ReadList(GameFile_U32(r + 8), &g.spriteCount, &g.sprites) ||
            !ReadList(GameFile_U32(r + 12), &g.skeletonCount, &g.skeletons) ||
            !ReadList(GameFile_U32(r + 16), &g.fontCount, &g.fonts) ||
            !ReadList(GameFile_U32(r + 20), &g.tilesetCount, &g.tilesets)) {
            FreeGroups();
            return Fail("a resource list lies outside the file", i);
        }
        // The atlas pages of the group's skeleton sprites follow its own textures.
        int64_t total = fileTextures;
        for (int32_t k = 0; k < g.skeletonCount; ++k) {
            CSprite* s = Sprite_Data(TextureGroup_ListItem(g.skeletons, k));
            if (s != nullptr && s->m_skeletonData != nullptr) total += Sprite_SkeletonPageCount(s);
        }
        g.textures = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * size_t(total > 0 ? total : 1), true));
        for (int32_t k = 0; k < fileTextures; ++k) g.textures[k] = TextureGroup_ListItem(textures, k);
        int32_t at = fileTextures;
        for (int32_t k = 0; k < g.skeletonCount; ++k) {
            CSprite* s = Sprite_Data(TextureGroup_ListItem(g.skeletons, k));
            if (s == nullptr || s->m_skeletonData == nullptr) continue;
            const int32_t pages = Sprite_SkeletonPageCount(s);
            for (int32_t p = 0; p < pages && at < total; ++p) g.textures[at++] = Sprite_SkeletonPageTexture(s, p);
        }
        g.textureCount = at;
        g.fileTextureCount = fileTextures;
    }
    g_groupCount = count;
    return true;
}

// Only the textures the file listed are "TXTR" entry numbers; the atlas pages
// appended after them are texture-table indices already.
void TextureGroup_RemapTextures() {
    for (int32_t i = 0; i < g_groupCount; ++i) {
        TextureGroup& g = g_groups[i];
        for (int32_t k = 0; k < g.fileTextureCount; ++k) {
            const int32_t t = g.textures[k];
            if (t >= 0 && t < Texture_Count && Texture_Ids != nullptr) g.textures[k] = Texture_Ids[t];
        }
    }
}

TextureGroup* TextureGroup_Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_groupCount; ++i) {
        if (g_groups[i].name != nullptr && std::strcmp(g_groups[i].name, name) == 0) return &g_groups[i];
    }
    return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t textureIndex) {
    for (int32_t i = 0; i < g_groupCount; ++i) {
        for (int32_t k = 0; k < g_groups[i].textureCount; ++k) {
            if (g_groups[i].textures[k] == textureIndex) return &g_groups[i];
        }
    }
    return nullptr;
}

int32_t TextureGroup_Count() { return g_groupCount; }

TextureGroup* TextureGroup_Get(int32_t index) {
    return index >= 0 && index < g_groupCount ? &g_groups[index] : nullptr;
}

int32_t TextureGroup_ListItem(const uint8_t* list, int32_t i) {
    return list != nullptr ? GameFile_I32(list + 4 * size_t(i)) : -1;
}

// The sprite table: every sprite of the running game by slot index, with
// its name and a name index. Slots are never compacted: a deleted sprite
// leaves an empty slot and new sprites are appended, so indices held by game
// code stay valid.
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "foundation/console.h"
#include "foundation/hash_map.h"
#include "foundation/memory_manager.h"
#include "runtime/runtime.h"
#include "script/script.h"

namespace {

int32_t g_count = 0;
CSprite** g_sprites = nullptr;
char** g_names = nullptr;
// Names to slots. Keys are the table's own name copies and compare by
// content, so two names that merely share a hash never answer for each other.
CHashMap<const char*, int32_t>* g_nameIndex = nullptr;

CHashMap<const char*, int32_t>& NameIndex() {
    if (g_nameIndex == nullptr) g_nameIndex = new CHashMap<const char*, int32_t>(128);
    return *g_nameIndex;
}

void FreeSlots() {
    for (int32_t i = 0; i < g_count; ++i) {
        delete g_sprites[i];
        ZV_FREE(g_names[i]);
    }
    ZV_FREE(g_sprites);
    ZV_FREE(g_names);
    g_sprites = nullptr;
    g_names = nullptr;
    g_count = 0;
}

bool Resize(int32_t count) {
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    g_sprites = static_cast<CSprite**>(ZV_ALLOC(sizeof(CSprite*) * n, true));
    g_names = static_cast<char**>(ZV_ALLOC(sizeof(char*) * n, true));
    if (!g_sprites || !g_names) {
        ZV_FREE(g_sprites);
        ZV_FREE(g_names);
        g_sprites = nullptr;
        g_names = nullptr;
        return false;
    }
    g_count = count;
    return true;
}

char* CopyName(const char* name) {
    const size_t length = strlen(name) + 1;
    char* copy = static_cast<char*>(ZV_ALLOC(length, false));
    if (copy) memcpy(copy, name, length);
    return copy;
}

}  // namespace

void Sprite_Reset() {
    FreeSlots();
    delete g_nameIndex;
    g_nameIndex = nullptr;
}

bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    Sprite_Reset();
    if (length < 4) {
        MainConsole->Output("SPRT: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t n = GameFile_U32(body);
    if (static_cast<uint64_t>(n) * 4 > length - 4 || n > 0x7fffffffu) {
        MainConsole->Output("SPRT: the chunk is too short for its %u entries\n", n);
        return false;
    }
    if (!Resize(static_cast<int32_t>(n))) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * i);
        if (offset == 0) continue;  // an empty slot
        CSprite* sprite = new CSprite();
        const char* name = nullptr;
        if (!sprite->LoadFromChunk(base, offset) || !GameFile_String(GameFile_U32(base + offset), &name)) {
            MainConsole->Output("SPRT: sprite %u lies outside the file\n", i);
            delete sprite;
            return false;
        }
        char* copy = CopyName(name ? name : "");
        if (!copy) {
            delete sprite;
            return false;
        }
        sprite->m_index = static_cast<int32_t>(i);
        sprite->m_name = copy;
        g_sprites[i] = sprite;
        g_names[i] = copy;
        NameIndex().Insert(copy, static_cast<int32_t>(i));
    }
    return true;
}

void Sprite_FreeAll() {
    // The name index keeps pointing at freed names until the next reset;
    // clear it now so no lookup can reach them.
    Sprite_Reset();
}

int32_t Sprite_Count() { return g_count; }

int Sprite_CountUsed() {
    int used = 0;
    for (int32_t i = 0; i < g_count; ++i) used += g_sprites[i] != nullptr;
    return used;
}

bool Sprite_Exists(int32_t index) { return index >= 0 && index < g_count && g_sprites[index] != nullptr; }

CSprite* Sprite_Data(int32_t index) { return (index >= 0 && index < g_count) ? g_sprites[index] : nullptr; }

const char* Sprite_Name(int32_t index) {
    return Sprite_Exists(index) && g_names[index] ? g_names[index] : "<undefined>";
}

int Sprite_Find(const char* name) {
    if (name == nullptr || g_nameIndex == nullptr) return -1;
    const auto* element = g_nameIndex->Find(name);
    return element ? element->value : -1;
}

int32_t Sprite_AddEmpty() {
    const int32_t index = g_count;
    CSprite** sprites = static_cast<CSprite**>(ZV_REALLOC(g_sprites, sizeof(CSprite*) * static_cast<size_t>(index + 1)));
    if (!sprites) return -1;
    g_sprites = sprites;
    char** names = static_cast<char**>(ZV_REALLOC(g_names, sizeof(char*) * static_cast<size_t>(index + 1)));
    if (!names) return -1;
    g_names = names;
    char name[32];
    snprintf(name, sizeof name, "__newsprite%d", index);
    char* copy = CopyName(name);
    CSprite* sprite = copy ? new CSprite() : nullptr;
    if (!sprite) {
        ZV_FREE(copy);
        return -1;
    }
    sprite->m_index = index;
    sprite->m_name = copy;
    g_sprites[index] = sprite;
    g_names[index] = copy;
    g_count = index + 1;
    NameIndex().Insert(copy, index);
    return index;
}

bool Sprite_Delete(int32_t index) {
    if (!Sprite_Exists(index)) return false;
    delete g_sprites[index];
    g_sprites[index] = nullptr;
    if (g_names[index]) {
        NameIndex().Delete(g_names[index]);
        ZV_FREE(g_names[index]);
        g_names[index] = nullptr;
    }
    return true;
}

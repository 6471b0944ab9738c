// The sprite table: every sprite of the running game by slot index, with
// its name and a name index. Slots are never compacted: a deleted sprite
// leaves an empty slot and new sprites are appended, so indices held by game
// code stay valid.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "foundation/console.h"
#include "foundation/hash_map.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/texture_page_entry.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "script/script.h"

namespace {

// Slots 0 to g_count - 1 are valid in both arrays, which are kept at the same length. An empty
// slot is a null pointer in g_sprites, so g_count counts slots rather than sprites.
int32_t g_count = 0;
CSprite** g_sprites = nullptr;
char** g_names = nullptr;
// Names to slots. Keys are the table's own name copies and compare by
// content, so two names that merely share a hash never answer for each other.
CHashMap<const char*, int32_t>* g_nameIndex = nullptr;

// Builds the index on first use. Sprite_Reset drops it again, so code that adds or removes a name
// goes through here instead of touching the pointer.
CHashMap<const char*, int32_t>& NameIndex() {
    if (g_nameIndex == nullptr) g_nameIndex = new CHashMap<const char*, int32_t>(128);
    return *g_nameIndex;
}

// Deletes the sprites before their names, because each sprite's m_name points at the copy held in
// g_names. The name index still has these copies as keys afterwards, so the caller has to discard
// it too.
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

// Overwrites both array pointers without freeing them, so the table must already be empty, as it
// is after Sprite_Reset. The load skips empty slots without writing them and relies on the new
// arrays starting out as nulls.
bool Resize(int32_t count) {
    // Asks for at least one element, so a table of zero sprites still gets real arrays and a null
    // result can only mean that the allocation failed.
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    g_sprites = static_cast<CSprite**>(ZV_ALLOC(sizeof(CSprite*) * n, true));
    g_names = static_cast<char**>(ZV_ALLOC(sizeof(char*) * n, true));
    if (!g_sprites || !g_names) {
        // Either array may be the one that failed. Both are dropped, and g_count keeps the 0 that
        // FreeSlots left, so no loop walks a half-made table.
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
    // The length includes the terminating zero, so the memcpy brings it along.
    const size_t length = strlen(name) + 1;
    char* copy = static_cast<char*>(ZV_ALLOC(length, false));
    if (copy) memcpy(copy, name, length);
    return copy;
}

}  // namespace

// Sprites, names and the index over those names go together, since the index keys are the name
// copies that FreeSlots releases.
void Sprite_Reset() {
    FreeSlots();
    delete g_nameIndex;
    g_nameIndex = nullptr;
}

// Expects a count followed by that many 32-bit offsets, each counted from base. A failure part way
// returns false but leaves the sprites read so far in the table; the remaining slots are null, and
// the next Sprite_Reset frees everything.
bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    Sprite_Reset();
    if (length < 4) {
        MainConsole->Output("SPRT: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t n = GameFile_U32(body);
    // The product is taken in 64 bits so that a huge count cannot wrap around and pass. With a
    // length of 12 there are 8 bytes after the count: 2 entries fit, while 3 would need 12 and are
    // refused. The second test keeps the count within int32_t.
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
        // The first word of a sprite's record is the file offset of its name. LoadFromChunk comes
        // first, so that word is read only once it has accepted the offset.
        if (!sprite->LoadFromChunk(base, offset) || !GameFile_String(GameFile_U32(base + offset), &name)) {
            MainConsole->Output("SPRT: sprite %u lies outside the file\n", i);
            // The sprite is not in the table yet, so it has to be deleted here; FreeSlots would
            // not find it.
            delete sprite;
            return false;
        }
        char* copy = CopyName(name ? name : "");
        if (!copy) {
            delete sprite;
            return false;
        }
        sprite->m_index = static_cast<int32_t>(i);
        // The slot, the sprite and the index all share one copy of the name. It belongs to
        // g_names, which is where it gets freed.
        sprite->m_name = copy;
        g_sprites[i] = sprite;
        g_names[i] = copy;
        NameIndex().Insert(copy, static_cast<int32_t>(i));
    }
    return true;
}

void Sprite_FreeAll() {
    for (int32_t i = 0; i < g_count; ++i) {
        // Textures are released while the sprite objects still exist; Sprite_Reset then deletes
        // the objects themselves.
        if (g_sprites[i]) g_sprites[i]->FreeTextures();
    }
    // The name index would keep pointing at freed names until the next
    // reset; it is cleared now so no lookup can reach them.
    Sprite_Reset();
}

void Sprite_Shutdown() { Sprite_FreeAll(); }

void Sprite_ShutdownHook() {}

// Makes textures first and page entries second for each sprite in use, the same order
// Sprite_Duplicate follows for a copy.
void Sprite_InitTextures() {
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_sprites[i] == nullptr) continue;
        g_sprites[i]->CreateTextures();
        g_sprites[i]->CreatePageEntries();
    }
}

int32_t Sprite_Count() { return g_count; }

// Differs from Sprite_Count once a slot is empty: with slots 0, 1 and 2 and slot 1 deleted, the
// count is 3 and the used count is 2.
int Sprite_CountUsed() {
    int used = 0;
    for (int32_t i = 0; i < g_count; ++i) used += g_sprites[i] != nullptr;
    return used;
}

bool Sprite_Exists(int32_t index) { return index >= 0 && index < g_count && g_sprites[index] != nullptr; }

// Gives null both for an index out of range and for an empty slot, so callers need a single test.
CSprite* Sprite_Data(int32_t index) { return (index >= 0 && index < g_count) ? g_sprites[index] : nullptr; }

// Never returns null: an empty slot, a bad index and a sprite without a name all give the
// placeholder text.
const char* Sprite_Name(int32_t index) {
    return Sprite_Exists(index) && g_names[index] ? g_names[index] : "<undefined>";
}

int Sprite_Find(const char* name) {
    // Tests the pointer directly instead of calling NameIndex, so a lookup before any sprite
    // exists does not build an index.
    if (name == nullptr || g_nameIndex == nullptr) return -1;
    const auto* element = g_nameIndex->Find(name);
    return element ? element->value : -1;
}

// Appends a slot holding a blank sprite and returns its index, or -1. The arrays may move here, so
// a pointer into g_sprites or g_names taken earlier must not be used afterwards; pointers to the
// sprites themselves stay good.
int32_t Sprite_AddEmpty() {
    const int32_t index = g_count;
    CSprite** sprites = static_cast<CSprite**>(ZV_REALLOC(g_sprites, sizeof(CSprite*) * static_cast<size_t>(index + 1)));
    if (!sprites) return -1;
    // Stored at once, because the old block may be gone after the reallocation. If growing the
    // names then fails, g_sprites is merely one element longer than g_count needs.
    g_sprites = sprites;
    char** names = static_cast<char**>(ZV_REALLOC(g_names, sizeof(char*) * static_cast<size_t>(index + 1)));
    if (!names) return -1;
    g_names = names;
    char name[32];
    // The name is derived from the slot, so slot 12 becomes "__newsprite12".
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
    // Raised only after both arrays hold their new entries, so every failure above leaves the
    // table at its old size.
    g_count = index + 1;
    NameIndex().Insert(copy, index);
    return index;
}

// Empties the slot and leaves g_count alone. The name goes as well, so a sprite later put in this
// slot by Sprite_Replace or Sprite_Assign has none.
bool Sprite_Delete(int32_t index) {
    if (!Sprite_Exists(index)) return false;
    delete g_sprites[index];
    g_sprites[index] = nullptr;
    if (g_names[index]) {
        // Has to precede the free, since the index key is this very string and is compared by
        // content.
        NameIndex().Delete(g_names[index]);
        ZV_FREE(g_names[index]);
        g_names[index] = nullptr;
    }
    return true;
}

// --- Run-time sprites

namespace {

// What a download remembers until it completes.
struct SpriteHttpRequest {
    // The slot to fill. The game may delete that sprite while the download runs, so
    // Sprite_OnHttpResult checks the slot again.
    int32_t index;
    int32_t imageCount;
    int32_t xOrigin;
    int32_t yOrigin;
    int32_t flags;  // 1 precise, 2 remove background, 4 smooth, 8 preload
};

bool IsUrl(const char* path) { return strncmp(path, "http://", 7) == 0 || strncmp(path, "https://", 8) == 0; }

bool FileExists(const char* path) { return LoadSave_SaveFileExists(path) || LoadSave_BundleFileExists(path); }

bool IsVectorFile(const char* path) {
    // Looks from the last dot to the end, ignoring case: "ship.ZVS" matches, while "pack.zvs/ship"
    // yields ".zvs/ship" and does not.
    const char* dot = strrchr(path, '.');
    return dot != nullptr && strcasecmp(dot, ".zvs") == 0;
}

// Takes back the slot just appended by Sprite_AddEmpty.
void GiveBack(int32_t index) {
    // Only the last slot can be taken back, because shrinking the count past another one would cut
    // off sprites above it. The next add then reuses the same index and name.
    if (index != g_count - 1) return;
    if (g_names[index]) NameIndex().Delete(g_names[index]);
    delete g_sprites[index];
    ZV_FREE(g_names[index]);
    g_sprites[index] = nullptr;
    g_names[index] = nullptr;
    g_count = index;
}

// The slot's sprite, made (empty) in an empty slot.
CSprite* SpriteIn(int32_t index) {
    // Indexes without a range check, so callers test the index against g_count first.
    if (g_sprites[index] == nullptr) g_sprites[index] = new CSprite();
    return g_sprites[index];
}

// Run after a load or copy so that the sprite carries this slot's index and name, whatever the
// operation left in those fields.
void SetIdentity(int32_t index) {
    CSprite* sprite = g_sprites[index];
    sprite->m_index = index;
    sprite->m_name = g_names[index];
}

// The record is handed to the request as its user data and is released by Sprite_FreeHttpRequest,
// not by the result callback.
void StartDownload(const char* url, int32_t index, int32_t imageCount, bool precise, bool removeBack, bool smooth,
                   bool preload, int32_t xOrigin, int32_t yOrigin) {
    auto* record = static_cast<SpriteHttpRequest*>(ZV_ALLOC(sizeof(SpriteHttpRequest), true));
    if (record == nullptr) return;
    record->index = index;
    record->imageCount = imageCount;
    record->xOrigin = xOrigin;
    record->yOrigin = yOrigin;
    record->flags = (precise ? 1 : 0) | (removeBack ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0);
    HTTP_DebugFlag = true;
    HTTP_Get(url, 5, Sprite_OnHttpResult, Sprite_FreeHttpRequest, record);
}

}  // namespace

void Sprite_RefreshInstances(int32_t index) { Assets_Host.Room_MarkSpriteInstancesDirty(index); }

// For a URL the index comes back straight away with a blank sprite in the slot, and the image
// arrives later through Sprite_OnHttpResult. For a file, the image is loaded before returning, and
// a failed load gives the slot back.
int32_t Sprite_Add(const char* path, int32_t imageCount, bool precise, bool removeBack, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin) {
    if (path == nullptr) return -1;
    if (IsUrl(path)) {
        const int32_t index = Sprite_AddEmpty();
        if (index < 0) return -1;
        StartDownload(path, index, imageCount, precise, removeBack, smooth, preload, xOrigin, yOrigin);
        return index;
    }
    if (!FileExists(path)) return -1;
    const int32_t index = Sprite_AddEmpty();
    if (index < 0) return -1;
    CSprite* sprite = g_sprites[index];
    const bool ok = IsVectorFile(path)
                        ? sprite->LoadVectorFile(path, xOrigin, yOrigin)
                        : sprite->LoadFromFile(path, imageCount, precise, removeBack, smooth, xOrigin, yOrigin,
                                               !removeBack);
    if (!ok) {
        GiveBack(index);
        return -1;
    }
    SetIdentity(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* path, int32_t imageCount, bool precise, bool removeBack, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin) {
    if (index < 0 || index >= g_count || path == nullptr) return false;
    if (IsUrl(path)) {
        // The slot must hold a sprite before the response arrives, since Sprite_OnHttpResult
        // ignores data for an empty slot. The false returned below says nothing about the
        // download; its outcome is reported in the async event.
        SpriteIn(index);
        StartDownload(path, index, imageCount, precise, removeBack, smooth, preload, xOrigin, yOrigin);
        return false;
    }
    if (!FileExists(path)) return false;
    CSprite* sprite = SpriteIn(index);
    const bool ok = sprite->LoadFromFile(path, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, !removeBack);
    SetIdentity(index);
    // A slot emptied earlier by Sprite_Delete has no name, so there is nothing to index.
    if (g_names[index]) NameIndex().Insert(g_names[index], index);
    Sprite_RefreshInstances(index);
    return ok;
}

// Works like Sprite_Add for a file but passes true for both removeBack and the last argument, a
// pairing Sprite_Add never produces because it passes the two as opposites.
int32_t Sprite_AddAlpha(const char* path, int32_t imageCount, bool precise, int32_t xOrigin, int32_t yOrigin) {
    if (path == nullptr || !FileExists(path)) return -1;
    const int32_t index = Sprite_AddEmpty();
    if (index < 0) return -1;
    if (!g_sprites[index]->LoadFromFile(path, imageCount, precise, true, false, xOrigin, yOrigin, true)) {
        GiveBack(index);
        return -1;
    }
    SetIdentity(index);
    return index;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* path, int32_t imageCount, bool precise, int32_t xOrigin,
                         int32_t yOrigin) {
    if (index < 0 || index >= g_count || path == nullptr || !FileExists(path)) return false;
    const bool ok = SpriteIn(index)->LoadFromFile(path, imageCount, precise, true, false, xOrigin, yOrigin, true);
    SetIdentity(index);
    return ok;
}

int32_t Sprite_Duplicate(int32_t index) {
    if (!Sprite_Exists(index)) return -1;
    const int32_t copyIndex = Sprite_AddEmpty();
    if (copyIndex < 0) return -1;
    CSprite* source = g_sprites[index];
    CSprite* copy = g_sprites[copyIndex];
    copy->CopyFrom(source);
    // Applies when the source has page entries but no frame images of its own. ReadBackFrames must
    // succeed before the shared entries are let go; otherwise the copy keeps them.
    if (copy->m_frameImageCount == 0 && copy->m_pageEntries != nullptr && copy->ReadBackFrames()) {
        // Independent of the texture pages: own textures and whole-image
        // entries, scaled back up where the page held the frame shrunk.
        const int32_t frames = copy->m_numFrames;
        TexturePageEntry* saved =
            static_cast<TexturePageEntry*>(ZV_ALLOC(sizeof(TexturePageEntry) * static_cast<size_t>(frames), true));
        if (saved) {
            for (int32_t f = 0; f < frames; ++f) {
                // Copied by value because the pointer array is freed next. A frame without an
                // entry stays zeroed, which gives it a scale of 1 below.
                if (copy->m_pageEntries[f]) saved[f] = *copy->m_pageEntries[f];
            }
        }
        ZV_FREE(copy->m_pageEntries);  // shared with the source, never owned
        copy->m_pageEntries = nullptr;
        copy->CreateTextures();
        copy->CreatePageEntries();
        // The packed masks stayed with the source: a precise copy needs
        // masks of its own, or it would collide by its box alone.
        copy->CreateMasks();
        for (int32_t f = 0; saved && copy->m_pageEntries && f < copy->m_ownedPageEntryCount; ++f) {
            // A frame 128 wide that the page stored at 64 gives 2, so the new entry, made from the
            // 64-pixel image, is set back to 128. Without the saved entries this loop is skipped.
            const int32_t s = saved[f].width > 0 ? saved[f].cropWidth / saved[f].width : 1;
            auto* e = const_cast<TexturePageEntry*>(copy->m_pageEntries[f]);
            e->cropWidth = static_cast<int16_t>(e->cropWidth * s);
            e->cropHeight = static_cast<int16_t>(e->cropHeight * s);
            e->uncroppedWidth = static_cast<int16_t>(e->uncroppedWidth * s);
            e->uncroppedHeight = static_cast<int16_t>(e->uncroppedHeight * s);
        }
        ZV_FREE(saved);
    }
    SetIdentity(copyIndex);
    return copyIndex;
}

bool Sprite_Assign(int32_t destination, int32_t source) {
    if (source < 0 || source >= g_count || destination < 0 || destination >= g_count) return false;
    // Checked before SpriteIn, so an empty source does not leave a blank sprite in the
    // destination.
    if (g_sprites[source] == nullptr) return false;
    SpriteIn(destination)->CopyFrom(g_sprites[source]);
    SetIdentity(destination);
    return true;
}

// Fills the slot when the response is usable, and builds the event map in every case, so the game
// also hears about failures. A request without a record reports id -1.
int32_t Sprite_OnHttpResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* mapIndex) {
    const auto* record = static_cast<const SpriteHttpRequest*>(user);
    const int32_t index = record ? record->index : -1;
    const bool hasData = request->responseData != nullptr && request->responseLength > 0;
    // "status" tells the game whether the sprite was filled: a refused, empty
    // or undecodable response leaves it as it was and reports -1.
    bool filled = false;
    if (record != nullptr && request->httpStatus == 200 && hasData && Sprite_Exists(index)) {
        CSprite* sprite = g_sprites[index];
        const uint8_t* d = request->responseData;
        // The smaller of the two bounds the bytes handed to the decoders, in case the reported
        // length exceeds the buffer.
        const int64_t n = std::min(request->responseLength, request->responseCapacity);
        const bool precise = record->flags & 1, removeBack = record->flags & 2, smooth = record->flags & 4;
        // The decoder is picked by the leading bytes of the data, not by the URL or its extension.
        // Each length test comes first, so a short response is not read past its end.
        if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
            filled = sprite->LoadFromJPEG(d, n, record->imageCount, precise, removeBack, smooth, record->xOrigin,
                                          record->yOrigin, !removeBack);
        } else if (n >= 4 && memcmp(d, "GIF8", 4) == 0) {
            filled = sprite->LoadFromGIF(d, n, record->imageCount, precise, removeBack, smooth, record->xOrigin,
                                         record->yOrigin, !removeBack);
        } else if (n >= 4 && d[0] == 0x89 && memcmp(d + 1, "PNG", 3) == 0) {
            filled = sprite->LoadFromPNG(d, n, record->imageCount, precise, removeBack, smooth, record->xOrigin,
                                         record->yOrigin, !removeBack);
        }
        if (!filled) MainConsole->Output("Failed to decode data in Sprite_Add %s\n", request->url ? request->url : "");
        SetIdentity(index);
        Sprite_RefreshInstances(index);
    }
    const int32_t map = CreateDsMap(4, "filename", 0.0, request->url ? request->url : "", "id",
                                    static_cast<double>(index), nullptr, "http_status",
                                    static_cast<double>(request->httpStatus), nullptr, "status",
                                    filled ? 0.0 : -1.0, nullptr);
    if (mapIndex) *mapIndex = map;
    return ASYNC_EVENT_IMAGE;
}

void Sprite_FreeHttpRequest(HTTP_REQ_CONTEXT* request) {
    if (request == nullptr) return;
    ZV_FREE(request->userData);
    // Cleared so that a repeated call does not free the same record twice.
    request->userData = nullptr;
}

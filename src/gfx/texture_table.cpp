// The texture table: every texture above the back end is a small index into
// this array of entries. Entries are never removed; a freed entry is marked
// not in use and its index is handed out again by the next creation.
#include <cstring>

#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"

// "surface_depth_disable": while off, surface textures get depth and stencil.
bool Surface_DepthDisabled = false;

namespace {

// An array of pointers, so growing it moves only the pointers and an entry from Texture_GetEntry
// keeps its address until the table is cleared.
TexturePage** g_table = nullptr;
int g_tableCount = 0;

// A size of zero or less gives 1, which avoids a division by zero.
float Inverse(int size) { return size > 0 ? 1.0f / float(size) : 1.0f; }

// The first entry not in use, or a new zeroed one at the end.
int AllocSlot() {
    for (int i = 0; i < g_tableCount; ++i) {
        if (!g_table[i]->inUse) return i;
    }
    g_table = static_cast<TexturePage**>(ZV_REALLOC(g_table, sizeof(TexturePage*) * size_t(g_tableCount + 1)));
    g_table[g_tableCount] = static_cast<TexturePage*>(ZV_ALLOC(sizeof(TexturePage), true));
    return g_tableCount++;
}

// Enters a GL record in the table and links the two both ways. The entry keeps the image's size
// but the inverse of the GL texture's size, so their product is the part of the texture in use. A
// null record gives -1 and takes no slot.
int Take(GLTexture* t, int width, int height, int glWidth, int glHeight) {
    if (t == nullptr) return -1;
    const int index = AllocSlot();
    TexturePage* e = g_table[index];
    e->texture = t;
    e->width = uint16_t(width);
    e->height = uint16_t(height);
    e->inverseWidth = Inverse(glWidth);
    e->inverseHeight = Inverse(glHeight);
    e->inUse = true;
    t->textureIndex = index;
    return index;
}

}  // namespace

int Texture_CreateSized(int width, int height, bool renderTarget, int kind) {
    uint32_t flags = 0;
    if (renderTarget) flags = TEXCREATE_TARGET | (Surface_DepthDisabled ? 0 : TEXCREATE_DEPTH);
    const int format = kind == 1 ? 12 : kind == 2 ? 13 : 6;
    GLTexture* t = Texture_CreateBlank(width, height, 1, flags, format);
    // The GL texture can be larger than asked for: a width of 100 rounded up to 128 gives a used
    // width of 100 / 128, about 0.78.
    return Take(t, width, height, t->width, t->height);
}

// Nothing is decoded into GL here and the data is not copied: the record keeps the pointer, so the
// bytes must outlive the texture.
int Texture_AddImageData(const uint8_t* data, uint32_t length, bool scalable) {
    TextureInfo info = {};
    const int len = length > 0x7FFFFFFFu ? 0x7FFFFFFF : int(length);
    GLTexture* t = Texture_CreateFromImageData(data, len, &info, 6, scalable);
    return Take(t, info.width, info.height, info.width, info.height);
}

int Texture_AddImageDataFullSize(const uint8_t* data, uint32_t length) {
    return Texture_AddImageData(data, length, false);
}

void Texture_RequestMips(int index, int levels) {
    GLTexture* t = Texture_GetGL(index);
    // Only marks the texture. With mip mode 2, the next bind that runs NeedsUpload sees the flag
    // without mip levels and uploads again.
    if (t == nullptr || levels == 0) return;
    t->flags |= TEX_MIPS_WANTED;
    t->mipLevels = levels;
}

int Texture_AddGLTexture(GLTexture* texture, int width, int height) {
    return Take(texture, width, height, width, height);
}

int Texture_CreateFromPixels(int width, int height, const uint8_t* data, int length) {
    TextureInfo info = {};
    GLTexture* t;
    // A length of exactly width x height x 4 means raw RGBA, 1024 bytes for 16 x 16; other lengths
    // are read as image data. The 64-bit product cannot overflow.
    if (int64_t(length) == int64_t(width) * height * 4) {
        t = Texture_CreateFromRGBA(data, width, height, &info);
    } else {
        t = Texture_CreateFromImageData(data, length, &info, 6, false);
    }
    return Take(t, width, height, info.width, info.height);
}

int Texture_CreateFromAlpha8(int width, int height, const uint8_t* alpha) {
    if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
    // Colour is white throughout and only alpha varies, taken from the mask.
    uint8_t* block = static_cast<uint8_t*>(ZV_ALLOC(size_t(width) * height * 4, false));
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        block[i * 4 + 0] = 0xFF;
        block[i * 4 + 1] = 0xFF;
        block[i * 4 + 2] = 0xFF;
        block[i * 4 + 3] = alpha[i];
    }
    const int index = Texture_CreateSized(width, height, false, 0);
    const TexturePage* e = Texture_GetEntry(index);
    // The pixels are copied into the record's own block, so the temporary one can be freed
    // afterwards.
    if (e != nullptr) Texture_SetPixels(e->texture, e->width, e->height, block);
    ZV_FREE(block);
    return index;
}

int Texture_SlotCount() { return g_tableCount; }

// Lookups pass through this test, so -1, an index past the end and a freed entry all give null or
// the default value.
bool Texture_Exists(int index) { return index >= 0 && index < g_tableCount && g_table[index]->inUse; }

TexturePage* Texture_GetEntry(int index) { return Texture_Exists(index) ? g_table[index] : nullptr; }

GLTexture* Texture_GetGL(int index) { return Texture_Exists(index) ? g_table[index]->texture : nullptr; }

float Texture_GetUsedWidth(int index) {
    const TexturePage* e = Texture_GetEntry(index);
    return e != nullptr ? float(e->width) * e->inverseWidth : 1.0f;
}

float Texture_GetUsedHeight(int index) {
    const TexturePage* e = Texture_GetEntry(index);
    return e != nullptr ? float(e->height) * e->inverseHeight : 1.0f;
}

// Textures go up at their first bind; these only check the index.
void Texture_Preload(int index) { (void)Texture_Exists(index); }
void Texture_SetPriority(int index, int) { (void)Texture_Exists(index); }

// The entry stays allocated so that other indices keep their meaning. The index may be handed out
// again, so a holder must drop it after this call.
void Texture_Free(int index) {
    if (!Texture_Exists(index)) return;
    Texture_Destroy(g_table[index]->texture);
    g_table[index]->texture = nullptr;
    g_table[index]->inUse = false;
}

// Frees the entries but not the GL records they point to; Texture_FreeAll destroys those first.
void Texture_ClearTable() {
    for (int i = 0; i < g_tableCount; ++i) ZV_FREE(g_table[i]);
    if (g_table != nullptr) ZV_FREE(g_table);
    g_table = nullptr;
    g_tableCount = 0;
}

void Texture_FreeAll() {
    for (int i = 0; i < g_tableCount; ++i) {
        // A freed entry has already given up its texture.
        if (g_table[i]->inUse) Texture_Destroy(g_table[i]->texture);
    }
    Texture_ClearTable();
    // The surfaces' textures were table entries and went with the table.
    Gfx_Host.Surface_FreeAll();
}

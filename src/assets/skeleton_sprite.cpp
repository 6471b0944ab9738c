// Skeleton sprites: loading from the "SPRT" record and from ".json" and
// ".atlas" files, the atlas page textures, drawing a posed skeleton through
// the vertex batch, slots under a point and the name lists.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/skeleton_kit.h"
#include "assets/sprite.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gfx/primitives.h"
#include "runtime/runtime.h"

// The switch the skeleton drawing reads: draw slots with their own blend modes.
bool Skeleton_BlendModesEnabled = false;


// ------------------------------------------------------------ unscrambling

// The record's texts are stored with a running-byte scramble: each byte is
// xored with a key that then advances by the plain byte. The writer of the
// test tools applies the inverse.
static void Skeleton_Unscramble(uint8_t* bytes, uint32_t length) {
    // The key restarts at 0x5A for each text, so the skeleton and atlas texts must be decoded by
    // separate calls. For example, stored byte 0x21 gives 0x21 ^ 0x5A = 0x7B, a '{', and the next
    // key is (90 * 31 + 123 + 7) & 0xFF = 0x68.
    uint8_t key = 0x5A;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t plain = static_cast<uint8_t>(bytes[i] ^ key);
        bytes[i] = plain;
        // The next key depends on the plain byte, so bytes must be decoded front to back and none
        // can be skipped. The cast keeps the low 8 bits of the sum.
        key = static_cast<uint8_t>(key * 31u + plain + 7u);
    }
}

// ------------------------------------------------------------ page textures

namespace {

// The page images of the record being loaded, handed out in page order.
struct PreparedImage {
    // Points into the record and is not owned here; the record has to stay in memory until the
    // atlas has been created.
    const uint8_t* bytes;
    uint32_t length;
    int32_t width, height;
};
PreparedImage* g_prepared = nullptr;
int32_t g_preparedCapacity = 0;
// Above zero it makes Skeleton_CreatePageTexture take images from this array; at zero the pages
// are read from files.
int32_t g_preparedCount = 0;
int32_t g_preparedNext = 0;
// True only while DisposeData runs. It tells the page callback that the atlas owns its textures.
bool g_disposingPages = false;

// Makes room for count images and resets the hand-out. The count stays zero until the caller has
// filled the entries and sets it, so a record rejected halfway leaves no half-filled list in use.
// The array grows but never shrinks.
bool PrepareImages(int32_t count) {
    if (count > g_preparedCapacity) {
        // The result goes to a separate pointer first, so that on failure g_prepared and its
        // capacity still describe the old block.
        void* grown = ZV_REALLOC(g_prepared, sizeof(PreparedImage) * static_cast<size_t>(count));
        if (grown == nullptr) return false;
        g_prepared = static_cast<PreparedImage*>(grown);
        g_preparedCapacity = count;
    }
    g_preparedCount = 0;
    g_preparedNext = 0;
    return true;
}

// A file in the save area wins over a bundled file of the same name. The caller releases the
// result with ZV_FREE; when neither place has the file the result is null and the length 0.
unsigned char* ReadGameFile(const char* path, int* length) {
    *length = 0;
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, length);
    if (LoadSave_BundleFileExists(path)) return LoadSave_ReadBundleFile(path, length);
    return nullptr;
}

}  // namespace

// Page callback handed to SkAtlas_Create. It fills in the page's size and texture, from the
// prepared images if there are some, else from the PNG file at path. When the file is absent or
// does not decode, the page is left as it was.
void Skeleton_CreatePageTexture(SkAtlas*, SkAtlasPage* page, const char* path) {
    if (g_preparedCount > 0) {
        // With two prepared images and three pages the index goes 0, 1, 1, so the third page gets
        // a texture of its own made from the second image's bytes.
        const PreparedImage& image = g_prepared[g_preparedNext];
        page->width = image.width;
        page->height = image.height;
        // An empty image leaves the page without texture.
        if (image.length > 0) page->texture = Texture_CreateFromPixels(0, 0, image.bytes, static_cast<int>(image.length));
        // Pages past the prepared images reuse the last one.
        if (g_preparedNext < g_preparedCount - 1) ++g_preparedNext;
        return;
    }
    int length = 0;
    unsigned char* data = ReadGameFile(path, &length);
    if (data == nullptr) return;
    int width = 0, height = 0;
    // The decoder holds the pixels until PNG_FreeDecoder, so the texture has to be created before
    // that call. The size passed counts four bytes a pixel: 256 x 128 gives 131072.
    uint8_t* pixels = PNG_DecodeFromMemory(data, length, &width, &height, false);
    if (pixels != nullptr) {
        page->width = width;
        page->height = height;
        page->texture = Texture_CreateFromPixels(width, height, pixels, width * height * 4);
        PNG_FreeDecoder();
    }
    ZV_FREE(data);
}

// Page callback for SkAtlas_Dispose. Outside DisposeData it only forgets the texture index and
// leaves the texture itself alive for its other users.
void Skeleton_DisposePageTexture(SkAtlasPage* page) {
    // Atlases of attachments made from sprites share the sprites' textures.
    if (g_disposingPages && page->texture >= 0) Texture_Free(page->texture);
    page->texture = -1;
}

// ------------------------------------------------------------ loading

CSkeletonSprite::CSkeletonSprite()
    : m_reader(false), m_error(nullptr), m_data(nullptr), m_atlas(nullptr), m_clipper(nullptr),
      m_premultiplied(false) {}

CSkeletonSprite::~CSkeletonSprite() { Free(); }

// Keeps its own copy of the text, so callers may pass the buffer of a local string. If the
// allocation fails the pointer stays null and ErrorText returns an empty string.
void CSkeletonSprite::SetError(const char* text) {
    ZV_FREE(m_error);
    m_error = nullptr;
    const size_t n = strlen(text);
    m_error = static_cast<char*>(ZV_ALLOC(n + 1, false));
    if (m_error) memcpy(m_error, text, n + 1);
}

const char* CSkeletonSprite::ErrorText() const { return m_error ? m_error : ""; }

// m_reader alone proves little: ReadTexts sets it before looking at the atlas result. Both
// pointers are needed as well, since a failed skeleton text leaves the atlas in place.
bool CSkeletonSprite::IsValid() const { return m_reader && m_data != nullptr && m_atlas != nullptr; }

namespace {

// Data and atlases of sprites freed while a skeleton made from them was
// posing (event code may delete or replace a sprite).
std::vector<std::pair<SkSkeletonData*, SkAtlas*>> g_buried;

// Free also comes here for a sprite that never loaded, with both pointers null, so the two dispose
// functions have to accept null.
void DisposeData(SkSkeletonData* data, SkAtlas* atlas) {
    SkSkeletonData_Dispose(data);
    // SkAtlas_Dispose reaches Skeleton_DisposePageTexture, which frees textures only while this
    // flag is set. Without it the sprite's page textures would stay allocated.
    g_disposingPages = true;
    SkAtlas_Dispose(atlas);
    g_disposingPages = false;
}

}  // namespace

// Takes over both pointers; they live until the next Skeleton_DisposeBuried. That call belongs at
// a point where no skeleton is being posed.
void Skeleton_BuryData(SkSkeletonData* data, SkAtlas* atlas) { g_buried.push_back({data, atlas}); }

void Skeleton_DisposeBuried() {
    // The list is swapped out first, so a burial that happens during the disposal goes into the
    // fresh g_buried and cannot disturb this loop.
    std::vector<std::pair<SkSkeletonData*, SkAtlas*>> list;
    list.swap(g_buried);
    for (auto& d : list) DisposeData(d.first, d.second);
}

// Returns the sprite to its empty state and may be called repeatedly, because each pointer is
// cleared after release. When SkeletonInstance_DataFreed reports true, the data is still in use by
// a running pose and is buried instead of disposed at once.
void CSkeletonSprite::Free() {
    // States made from this data are emptied first: they must not keep
    // pointers into it.
    if (m_data != nullptr && SkeletonInstance_DataFreed(m_data)) Skeleton_BuryData(m_data, m_atlas);
    else DisposeData(m_data, m_atlas);
    m_data = nullptr;
    m_atlas = nullptr;
    m_reader = false;
    ZV_FREE(m_error);
    m_error = nullptr;
    delete m_clipper;
    m_clipper = nullptr;
}

// Parses the atlas first because the skeleton reader looks up its attachments in it. On failure
// the error text is set and whatever was already built stays in the members until the next Free.
bool CSkeletonSprite::ReadTexts(char* skeletonText, uint32_t skeletonLength, char* atlasText, uint32_t atlasLength,
                                const char* folder) {
    std::string error;
    m_atlas = SkAtlas_Create(atlasText, static_cast<int32_t>(atlasLength), folder, Skeleton_CreatePageTexture,
                             Skeleton_DisposePageTexture, &error);
    m_reader = true;
    if (m_atlas == nullptr) {
        SetError(error.c_str());
        return false;
    }
    // If this fails, m_atlas stays set: the page queries still answer, while IsValid is false
    // because m_data is null.
    m_data = SkSkeletonData_Read(skeletonText, static_cast<int32_t>(skeletonLength), m_atlas, &error);
    if (m_data == nullptr) {
        SetError(error.c_str());
        return false;
    }
    return true;
}

namespace {

// Reads a little-endian 32-bit value byte by byte, so p needs no alignment. Bytes 14 00 00 00
// (hex) give 20.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Single-image record: a 20-byte header with skeleton length, atlas length, image length, width
// and height, then the two texts and the image in that order. With s = 100, a = 50 and l = 1000
// the image starts at 170 and the record needs 1170 bytes.
void CSkeletonSprite::LoadFromChunk(uint8_t* record, uint32_t available) {
    Free();
    // Lengths come from the file: each is checked against what is left.
    if (available < 20) return SetError("skeleton record is truncated");
    const uint32_t s = U32(record), a = U32(record + 4), l = U32(record + 8);
    // The sum is done in 64 bits. In 32 bits, lengths 0xFFFFFFF0 and 0x20 would wrap to 0x10 and a
    // broken record would pass the check.
    const uint64_t need = 20ull + s + a + l;
    if (need > available) return SetError("skeleton record is truncated");
    if (!PrepareImages(1)) return SetError("out of memory");
    g_prepared[0] = {record + 20 + s + a, l, static_cast<int32_t>(U32(record + 12)),
                     static_cast<int32_t>(U32(record + 16))};
    g_preparedCount = 1;
    char* skeletonText = reinterpret_cast<char*>(record + 20);
    char* atlasText = reinterpret_cast<char*>(record + 20 + s);
    // Decoding happens in place and changes the record, so the same bytes cannot be loaded a
    // second time: the plain text would be scrambled again.
    Skeleton_Unscramble(record + 20, s);
    Skeleton_Unscramble(record + 20 + s, a);
    ReadTexts(skeletonText, s, atlasText, a, "");
}

// Multi-page record: a 12-byte header with skeleton length, atlas length and page count, then the
// two texts, then for each page its width, height, image length and image bytes.
void CSkeletonSprite::LoadFromChunkPages(uint8_t* record, uint32_t available) {
    Free();
    if (available < 12) return SetError("skeleton record is truncated");
    const uint32_t s = U32(record), a = U32(record + 4), n = U32(record + 8);
    uint64_t at = 12ull + s + a;
    // This must come before the page count check, because available - at would wrap around if the
    // texts ran past the end.
    if (at > available) return SetError("skeleton record is truncated");
    // Every page record needs 12 bytes: a count beyond that is a lie.
    if (n > (available - at) / 12) return SetError("skeleton record is truncated");
    // One entry is reserved even for zero pages. The prepared count then stays 0 and
    // Skeleton_CreatePageTexture looks for the pages as files.
    if (!PrepareImages(static_cast<int32_t>(n > 0 ? n : 1))) return SetError("out of memory");
    for (uint32_t i = 0; i < n; ++i) {
        // The count check above covered only the 12-byte page headers. Image bytes move the
        // position further, so each header and each image is checked again here.
        if (at + 12 > available) return SetError("skeleton record is truncated");
        const uint32_t w = U32(record + at), h = U32(record + at + 4), l = U32(record + at + 8);
        if (at + 12 + l > available) return SetError("skeleton record is truncated");
        g_prepared[i] = {record + at + 12, l, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        // Steps over the header and the image: a page at 112 with 500 image bytes puts the next
        // one at 624.
        at += 12ull + l;
    }
    g_preparedCount = static_cast<int32_t>(n);
    // The texts are decoded only after all the bounds checks, so a rejected record keeps its bytes
    // unchanged.
    Skeleton_Unscramble(record + 12, s);
    Skeleton_Unscramble(record + 12 + s, a);
    ReadTexts(reinterpret_cast<char*>(record + 12), s, reinterpret_cast<char*>(record + 12 + s), a, "");
}

// Splits the path and ignores its extension, since LoadFiles opens both files by base name.
// "data/hero.v2.json" becomes folder "data/" and base "hero.v2".
bool CSkeletonSprite::LoadFromFile(const char* path) {
    if (path == nullptr) return false;
    const char* dot = strrchr(path, '.');
    const char* slash = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    // A dot before the last slash belongs to a folder: in "pack.d/hero" the base is "hero".
    // Without a usable dot the base runs to the end of the path.
    if (dot == nullptr || (slash != nullptr && dot < slash)) dot = path + strlen(path);
    const char* baseStart = slash ? slash + 1 : path;
    const std::string folder(path, static_cast<size_t>(baseStart - path));
    const std::string base(baseStart, static_cast<size_t>(dot - baseStart));
    // An earlier record load leaves its count set. Clearing it makes the atlas pages come from
    // their files and not from pointers into that old record.
    g_preparedCount = 0;
    g_preparedNext = 0;
    return LoadFiles(base.c_str(), folder.c_str());
}

// The folder is put directly before the name, so it must be empty or end in a separator. The old
// content is freed first, so a failed call leaves the sprite without its former data.
bool CSkeletonSprite::LoadFiles(const char* baseName, const char* folder) {
    Free();
    char path[1024];
    int atlasLength = 0, jsonLength = 0;
    snprintf(path, sizeof path, "%s%s.atlas", folder, baseName);
    unsigned char* atlasText = ReadGameFile(path, &atlasLength);
    snprintf(path, sizeof path, "%s%s.json", folder, baseName);
    unsigned char* jsonText = ReadGameFile(path, &jsonLength);
    bool ok = false;
    // With one of the two files absent nothing is parsed, and the call returns false with no error
    // text set.
    if (atlasText != nullptr && jsonText != nullptr) {
        std::string error;
        m_atlas = SkAtlas_Create(reinterpret_cast<char*>(atlasText), atlasLength, folder, Skeleton_CreatePageTexture,
                                 Skeleton_DisposePageTexture, &error);
        m_reader = true;
        if (m_atlas != nullptr) {
            if (!m_atlas->regions.empty()) {
                const SkAtlasRegion& r = m_atlas->regions.front();
                MainConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
            }
            if (!m_atlas->pages.empty()) {
                const SkAtlasPage& p = m_atlas->pages.front();
                MainConsole->Output("First page name: %s, size: %d, %d\n", p.name.c_str(), p.width, p.height);
            }
            m_data = SkSkeletonData_Read(reinterpret_cast<char*>(jsonText), jsonLength, m_atlas, &error);
        }
        if (m_data != nullptr) {
            MainConsole->Output("Default skin name: %s\n",
                                m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : "");
            ok = true;
        } else {
            SetError(error.c_str());
            MainConsole->Output("Error: %s\n", error.c_str());
        }
    }
    // Both buffers are released on success as well, so nothing kept in m_atlas or m_data may point
    // into them.
    ZV_FREE(atlasText);
    ZV_FREE(jsonText);
    // After a failed atlas the sprite counts as never read. After a failed skeleton text m_reader
    // stays true and m_data alone makes IsValid false.
    if (!ok && m_atlas == nullptr) m_reader = false;
    return ok;
}

int32_t CSkeletonSprite::GetPageCount() const {
    return m_atlas ? static_cast<int32_t>(m_atlas->pages.size()) : 0;
}

// An index out of range falls back to page 0: with three pages, both 5 and -1 give the first page.
// The result is -1 without pages, or when the chosen page has no texture.
int32_t CSkeletonSprite::GetPageTexture(int32_t n) const {
    if (m_atlas == nullptr || m_atlas->pages.empty()) return -1;
    if (n <= 0 || static_cast<size_t>(n) >= m_atlas->pages.size()) n = 0;
    return m_atlas->pages[static_cast<size_t>(n)].texture;
}

int32_t Sprite_SkeletonPageCount(CSprite* sprite) {
    return sprite && sprite->m_skeletonData ? sprite->m_skeletonData->GetPageCount() : 0;
}

int32_t Sprite_SkeletonPageTexture(CSprite* sprite, int32_t page) {
    return sprite && sprite->m_skeletonData ? sprite->m_skeletonData->GetPageTexture(page) : -1;
}

// ------------------------------------------------------------ the sprite record's side

namespace {

const char kBang[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
static_assert(sizeof kBang == 78, "77 marks");

// The failure report: the formatted message becomes the last error text,
// which the game-end message quotes; a long chain of failures is cut at
// 1023 bytes.
void ReportSkeletonFailure(const char* spriteName, const char* reason) {
    char* message = static_cast<char*>(ZV_ALLOC(1024, true));
    if (message == nullptr) return;
    // An earlier failure text takes the place of this reason, so reports nest. If sprite A failed
    // first, B's message reads "Spine Error Detected: B - Spine Error Detected: A - ..." and B's
    // own reason is dropped.
    snprintf(message, 1024, "Spine Error Detected: %s - %s", spriteName ? spriteName : "",
             Skeleton_LoadErrors.lastError ? Skeleton_LoadErrors.lastError : reason);
    MainConsole->Output("%s\n%s\n%s\n%s\n%s\n", kBang, kBang, message, kBang, kBang);
    // The old text is freed only now because the formatting above may have read from it. The new
    // message then belongs to Skeleton_LoadErrors.
    ZV_FREE(const_cast<char*>(Skeleton_LoadErrors.lastError));
    Skeleton_LoadErrors.lastError = message;
    ++Skeleton_LoadErrors.count;
}

}  // namespace

// The first four bytes hold the version: 0 and 1 select the single-image layout, 2 the paged one.
// A shorter record or a higher version loads nothing and ends in the failure report. The invalid
// skeleton object stays attached, and DrawSkeletonFrame skips it.
void CSprite::LoadSkeletonRecord(uint8_t* record, uint32_t available, const char* name) {
    m_kind = SPRITE_KIND_SKELETON;
    m_numFrames = SPRITE_SKELETON_FRAMES;
    CSkeletonSprite* skeleton = new CSkeletonSprite();
    m_skeletonData = skeleton;
    if (available >= 4) {
        const uint32_t version = U32(record);
        if (version <= 1) skeleton->LoadFromChunk(record + 4, available - 4);
        else if (version == 2) skeleton->LoadFromChunkPages(record + 4, available - 4);
    }
    if (!skeleton->IsValid()) {
        // The reader's own text names the fault; the report carries it when
        // no earlier failure left a text.
        ReportSkeletonFailure(name, skeleton->ErrorText()[0] ? skeleton->ErrorText() : "no skeleton data");
    }
}

// Invalid or absent skeleton data draws nothing.
void CSprite::DrawSkeletonFrame(uint32_t colour, float frame, float x, float y, float xScale, float yScale,
                                float angle, float alpha) {
    if (m_skeletonData != nullptr && m_skeletonData->IsValid())
        m_skeletonData->DrawFrame(colour, frame, x, y, xScale, yScale, angle, alpha);
}

// The new skeleton is loaded completely before the old one is deleted, so a failed load leaves the
// sprite unchanged.
bool CSprite::LoadSkeletonFile(const char* path) {
    CSkeletonSprite* skeleton = new CSkeletonSprite();
    if (!skeleton->LoadFromFile(path)) {
        delete skeleton;
        return false;
    }
    // Loading from files extends the record instead of clearing it.
    delete m_skeletonData;
    m_skeletonData = skeleton;
    m_kind = SPRITE_KIND_SKELETON;
    m_numFrames = SPRITE_SKELETON_FRAMES;
    return true;
}

// ------------------------------------------------------------ drawing

namespace {

// One buffer serves both drawing and the point query. Its content lasts only until the next use,
// and a Scratch call that grows it makes older pointers invalid.
float* g_scratch = nullptr;
uint32_t g_scratchFloats = 0;

float* Scratch(uint32_t floats) {
    if (floats <= g_scratchFloats) return g_scratch;
    // Sizes are rounded up to a power of two from 4, so a request for 20 floats allocates 32 and
    // later small increases need no new block.
    uint32_t want = 4;
    while (want < floats) want <<= 1;
    float* grown = static_cast<float*>(MemoryManager::AllocAligned(want * sizeof(float), 128, __FILE__, __LINE__, false));
    if (grown == nullptr) return nullptr;
    // The old block is released only once the new one exists; after a failed allocation the
    // smaller buffer remains usable. Its content is not copied over.
    MemoryManager::Free(g_scratch);
    g_scratch = grown;
    g_scratchFloats = want;
    return g_scratch;
}

// -2 differs from the valid indices and from -1, so the first draw always looks up the tint
// uniform.
int g_lastShader = -2;
int g_tintUniform = -1;
// Set after a shader change: the new shader has not received the tint yet, even if the values
// equal those in g_tintSent.
bool g_tintMustSend = false;
float g_tintSent[4] = {0, 0, 0, 0};

// A region's four corners as two triangles that share the edge between corners 0 and 2.
const uint16_t kQuadTriangles[6] = {0, 1, 2, 2, 3, 0};

// Maps 0..1 to 0..255 with clamping and drops the fraction: 0.5 becomes 127. The negated
// comparison also turns NaN into 0.
uint8_t Byte(float v) {
    v *= 255.0f;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

// Copies indexed triangles into the batch as plain vertices, three for each triangle, all at the
// current depth. An unknown texture or an empty list draws nothing.
void Emit(int32_t texture, const float* vertices, const float* uvs, const uint16_t* triangles, int32_t indexCount,
          uint32_t colour) {
    GLTexture* gl = Texture_GetGL(texture);
    if (gl == nullptr || indexCount <= 0) return;
    const float depth = Graphics_GetDepth();
    int maxVerts = Graphics_GetMaxBatchVerts();
    // Rounded down to whole triangles so that none is split between two batches. A limit of 1000
    // becomes 999, and 2400 indices go out as 999, 999 and 402.
    maxVerts -= maxVerts % 3;
    // A limit below three has become 0 here; returning keeps the loop below from stepping by
    // nothing forever.
    if (maxVerts <= 0) return;
    for (int32_t start = 0; start < indexCount; start += maxVerts) {
        const int count = indexCount - start < maxVerts ? indexCount - start : maxVerts;
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, gl, kLayoutTextured, count));
        // Pieces already handed to the batch stay there; only the rest of this attachment is
        // dropped.
        if (v == nullptr) return;
        for (int k = 0; k < count; ++k) {
            const uint16_t i = triangles[start + k];
            v[k].u = uvs[2 * i];
            v[k].v = uvs[2 * i + 1];
            v[k].colour = colour;
            v[k].x = vertices[2 * i];
            v[k].y = vertices[2 * i + 1];
            v[k].z = depth;
        }
    }
}

}  // namespace

// Picks the factor pair for a slot. Premultiplied colours already contain alpha, so normal and
// additive then use 2 instead of 5 as source: normal gives (2, 6) rather than (5, 6). Multiply,
// screen and unknown modes ignore the flag.
void Skeleton_BlendFactors(int32_t blendMode, bool premultiplied, int32_t* source, int32_t* destination) {
    constexpr int32_t kOne = 2, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9;
    switch (blendMode) {
    case SK_BLEND_NORMAL:
        *source = premultiplied ? kOne : kSrcAlpha;
        *destination = kInvSrcAlpha;
        return;
    case SK_BLEND_ADDITIVE:
        *source = premultiplied ? kOne : kSrcAlpha;
        *destination = kOne;
        return;
    case SK_BLEND_MULTIPLY:
        *source = kDestColour;
        *destination = kInvSrcAlpha;
        return;
    case SK_BLEND_SCREEN:
        *source = kOne;
        *destination = kInvSrcColour;
        return;
    default:
        *source = kSrcAlpha;
        *destination = kInvSrcAlpha;
    }
}

// Draws the slots in draw order using the pose already in the skeleton, so an Update must come
// first. The low three bytes of colour are red, green and blue; its top byte is ignored and alpha
// comes from the parameter.
void CSkeletonSprite::DrawSkeleton(SkSkeleton* skeleton, uint32_t colour, float alpha) {
    if (skeleton == nullptr) return;
    uint32_t saved[4] = {0, 0, 0, 0};
    // Read once, so that saving and restoring the blend state below follow the same decision.
    const bool blendModes = Skeleton_BlendModesEnabled;
    if (blendModes) {
        saved[0] = RenderState_Get(RS_SRCBLEND);
        saved[1] = RenderState_Get(RS_DESTBLEND);
        saved[2] = RenderState_Get(RS_SRCBLENDALPHA);
        saved[3] = RenderState_Get(RS_DESTBLENDALPHA);
    }
    const int shader = Shader_GetCurrentIndex();
    if (shader != g_lastShader) {
        g_lastShader = shader;
        g_tintUniform = shader >= 0 ? Shader_FindUniformIndex(shader, "qx_SpineTintBlackColour") : -1;
        g_tintMustSend = true;
    }
    const float cr = static_cast<float>(colour & 0xFF) / 255.0f;
    const float cg = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float cb = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    const SkSkeletonData* data = skeleton->data;
    SkClipper* clipper = m_clipper;
    for (size_t k = 0; k < skeleton->drawOrder.size(); ++k) {
        // The draw order holds slot indices, and the same index selects the posed slot and its
        // fixed data.
        const int32_t slotIndex = skeleton->drawOrder[k];
        const SkSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
        const SkSlotData& slotData = data->slots[static_cast<size_t>(slotIndex)];
        const SkAttachment* a = slot.attachment;
        if (a == nullptr) {
            // An empty slot can still be the one where a clip range ends, so the clipper has to be
            // told about it.
            if (clipper) clipper->EndSlot(slotIndex);
            continue;
        }
        if (blendModes) {
            int32_t src = 0, dst = 0;
            Skeleton_BlendFactors(slotData.blend, m_premultiplied, &src, &dst);
            Graphics_SetBlendModeExt(src, dst);
        }
        // Other attachment types count as white and opaque in the product below.
        const bool coloured = a->type == SK_REGION || a->type == SK_MESH;
        const float ar = coloured ? a->r : 1, ag = coloured ? a->g : 1, ab = coloured ? a->b : 1,
                    aa = coloured ? a->a : 1;
        // Attachment, skeleton, slot and draw colour are multiplied and packed with red in the low
        // byte. A slot red of 0.5 with everything else at 1 gives 127.
        const uint32_t vertexColour = static_cast<uint32_t>(Byte(ar * skeleton->r * slot.r * cr)) |
                                      static_cast<uint32_t>(Byte(ag * skeleton->g * slot.g * cg)) << 8 |
                                      static_cast<uint32_t>(Byte(ab * skeleton->b * slot.b * cb)) << 16 |
                                      static_cast<uint32_t>(Byte(aa * skeleton->a * slot.a * alpha)) << 24;
        if (shader >= 0 && g_tintUniform >= 0) {
            // The dark colour is scaled by the draw colour and is black for slots without one; the
            // fourth value is the draw alpha.
            const float tint[4] = {slotData.hasDark ? slotData.dr * cr : 0, slotData.hasDark ? slotData.dg * cg : 0,
                                   slotData.hasDark ? slotData.db * cb : 0, alpha};
            if (g_tintMustSend || memcmp(tint, g_tintSent, sizeof tint) != 0) {
                // Vertices already waiting in the batch were made for the old tint, so they must
                // be drawn before the uniform changes. The comparison above avoids this flush
                // while the tint stays the same.
                Graphics_FlushBatch();
                Shader_SetUniformFArray(g_tintUniform, 4, tint);
                memcpy(g_tintSent, tint, sizeof tint);
                g_tintMustSend = false;
            }
        }
        if (a->type == SK_CLIPPING) {
            // Created at the first clipping attachment and kept in m_clipper for later draws,
            // until Free deletes it.
            if (clipper == nullptr) clipper = m_clipper = new SkClipper();
            clipper->Start(skeleton, slotIndex, a);
            // Skips the EndSlot call at the bottom: the clip opened here has to stay active for
            // the slots that follow.
            continue;
        }
        if (a->type == SK_REGION || a->type == SK_MESH) {
            const int32_t count = SkAttachment_WorldVertexCount(a);
            float* world = Scratch(static_cast<uint32_t>(count) * 2);
            if (world != nullptr && count > 0) {
                SkAttachment_ComputeWorld(a, skeleton, slotIndex, world);
                const float* uvs = a->type == SK_REGION ? a->uvs : a->meshUVs.data();
                const uint16_t* tris = a->type == SK_REGION ? kQuadTriangles : a->triangles.data();
                int32_t indexCount = a->type == SK_REGION ? 6 : static_cast<int32_t>(a->triangles.size());
                const float* verts = world;
                // Clipping can cut triangles and add vertices, so positions, texture coordinates
                // and indices are all replaced together. They point into the clipper's vectors and
                // are used by Emit before the next Clip call.
                if (clipper && clipper->active) {
                    clipper->Clip(world, uvs, tris, indexCount / 3);
                    verts = clipper->outVertices.data();
                    uvs = clipper->outUVs.data();
                    tris = clipper->outTriangles.data();
                    indexCount = static_cast<int32_t>(clipper->outTriangles.size());
                }
                if (a->texture >= 0) Emit(a->texture, verts, uvs, tris, indexCount, vertexColour);
            }
        }
        if (clipper) clipper->EndSlot(slotIndex);
    }
    // Closes a clip whose end slot did not come up in the draw order, so that it does not carry
    // over into the next skeleton drawn.
    if (clipper) clipper->End();
    if (blendModes) {
        RenderState_Set(RS_SRCBLEND, saved[0]);
        RenderState_Set(RS_DESTBLEND, saved[1]);
        RenderState_Set(RS_SRCBLENDALPHA, saved[2]);
        RenderState_Set(RS_DESTBLENDALPHA, saved[3]);
    }
}

// Outlines the overall box and then each bounding polygon, in the current draw colour with alpha
// forced to full.
void Skeleton_DrawBounds(const SkBounds* bounds) {
    if (bounds == nullptr) return;
    const uint32_t colour = Graphics_GetDrawColour() | 0xFF000000u;
    auto line = [&](float x1, float y1, float x2, float y2) {
        // With a shader active the line is built in the textured vertex layout, with no texture
        // and zero coordinates; otherwise the ordinary line call is used.
        if (Shader_GetCurrentIndex() >= 0) {
            auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(2, nullptr, kLayoutTextured, 2));
            if (v == nullptr) return;
            const float depth = Graphics_GetDepth();
            v[0] = {0, 0, colour, x1, y1, depth};
            v[1] = {0, 0, colour, x2, y2, depth};
        } else {
            Graphics_DrawLine(x1, y1, x2, y2);
        }
    };
    line(bounds->minX, bounds->minY, bounds->minX, bounds->maxY);
    line(bounds->minX, bounds->maxY, bounds->maxX, bounds->maxY);
    line(bounds->maxX, bounds->maxY, bounds->maxX, bounds->minY);
    line(bounds->maxX, bounds->minY, bounds->minX, bounds->minY);
    for (const std::vector<float>& p : bounds->polygons) {
        const size_t n = p.size() / 2;
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            // The modulo closes the outline: four points give the edges 0-1, 1-2, 2-3 and 3-0.
            const size_t j = (i + 1) % n;
            line(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
        }
    }
}

namespace {

// Track 0 gets the named animation when it differs from what plays there
// (always when `always`), or the first animation without a name.
void ChooseAnimation(CSkeletonInstance* state, const char* name, bool always) {
    if (name != nullptr && name[0] != '\0') {
        // Callers that reuse a lasting state pass false, so an animation already on track 0 is not
        // set again on every draw.
        if (!always && strcmp(name, state->GetAnimationName(0)) == 0) return;
        state->SetAnimation(name);
        return;
    }
    state->SetAnimation(nullptr);
}

// Works like ChooseAnimation, but a missing name passes null to SetSkin whatever the value of
// always.
void ChooseSkin(CSkeletonInstance* state, const char* name, bool always) {
    if (name != nullptr && name[0] != '\0') {
        if (!always && strcmp(name, state->GetSkinName()) == 0) return;
        state->SetSkin(name);
        return;
    }
    state->SetSkin(nullptr);
}

}  // namespace

// Draws with the current instance's own state if it has one, so its animation and skin apply.
// Without such a state it hands over to Draw, which makes a temporary one.
void CSkeletonSprite::DrawFrame(uint32_t colour, float frame, float x, float y, float xScale, float yScale,
                                float angle, float alpha) {
    CInstance* instance = Draw_CurrentInstance;
    CSkeletonInstance* state = instance ? Assets_Host.Skeleton_InstanceState(instance) : nullptr;
    if (state == nullptr) {
        Draw(nullptr, nullptr, colour, nullptr, frame, x, y, xScale, yScale, angle, alpha);
        return;
    }
    if (state->m_data == nullptr) return;
    // The frame runs over the instance's own animation.
    const float frames = state->GetAnimationFrames(Sprite_Data(Assets_Host.Skeleton_InstanceSprite(instance)), 0);
    // Brings the frame into the animation's length; an animation without frames keeps the frame as
    // given.
    if (frames > 0) frame = Sprite_WrapFrame(frame, frames);
    SkYDown = true;
    // Marks the state as in use while Update runs, since event code called from there may free the
    // sprite's data. Every path from here must reach EndBusy.
    state->m_busy++;
    state->Update(instance, nullptr, frame, x, y, xScale, yScale, angle);
    // If the data went away during Update, the skeleton can no longer be drawn and only the busy
    // count is taken back.
    if (!state->m_dataGone) {
        DrawSkeleton(state->m_skeleton, colour, alpha);
        if (state->m_drawCollision) Skeleton_DrawBounds(state->m_bounds);
    }
    state->EndBusy();
}

// Uses the instance's own state when there is one, so the animation and skin chosen here stay with
// that instance after the draw. Otherwise a temporary state is made and deleted at the end.
void CSkeletonSprite::Draw(const char* animation, const char* skin, uint32_t colour, CInstance* instance,
                           float frame, float x, float y, float xScale, float yScale, float angle, float alpha) {
    if (m_data == nullptr) return;
    SkYDown = true;
    CSkeletonInstance* own = instance ? Assets_Host.Skeleton_InstanceState(instance) : nullptr;
    CSkeletonInstance* state = own ? own : new CSkeletonInstance(this);
    if (state->m_skeleton != nullptr) {
        // A named animation is set only if it differs from the current one; without a name null is
        // passed each time.
        if (animation != nullptr && animation[0] != '\0') ChooseAnimation(state, animation, false);
        else ChooseAnimation(state, nullptr, true);
        ChooseSkin(state, skin, false);
        state->Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
        DrawSkeleton(state->m_skeleton, colour, alpha);
    }
    if (own == nullptr) delete state;
}

// Poses by time through UpdateTime instead of by frame, always on a temporary state, so no
// instance is changed.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, uint32_t colour, float time, float x,
                               float y, float xScale, float yScale, float angle, float alpha) {
    if (m_data == nullptr) return;
    SkYDown = true;
    CSkeletonInstance state(this);
    if (state.m_skeleton == nullptr) return;
    ChooseAnimation(&state, animation, true);
    ChooseSkin(&state, skin, true);
    state.UpdateTime(time, x, y, xScale, yScale, angle);
    DrawSkeleton(state.m_skeleton, colour, alpha);
}

// Poses a temporary state and draws its bounds alone. The sprite goes into Update, which the other
// drawing methods call with null there.
void CSkeletonSprite::DrawCollision(const char* animation, CSprite* sprite, float frame, float x, float y,
                                    float xScale, float yScale, float angle) {
    if (m_data == nullptr) return;
    SkYDown = true;
    CSkeletonInstance state(this);
    if (state.m_skeleton == nullptr) return;
    ChooseAnimation(&state, animation, true);
    state.Update(nullptr, sprite, frame, x, y, xScale, yScale, angle);
    Skeleton_DrawBounds(state.m_bounds);
}

// Draws this sprite's data with the look of another instance's state. The order matters: copy,
// choose animation and skin, pose, and only then carry over the attachments, so that posing cannot
// replace them.
void CSkeletonSprite::DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin,
                                   uint32_t colour, float frame, float x, float y, float xScale, float yScale,
                                   float angle, float alpha) {
    if (source == nullptr || source->m_data == nullptr) return;
    SkYDown = true;
    CSkeletonInstance copy(this);
    copy.CopyFrom(source);
    if (copy.m_skeleton == nullptr) return;
    ChooseAnimation(&copy, animation, true);
    ChooseSkin(&copy, skin, true);
    copy.Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    const SkSkeleton* from = source->m_skeleton;
    if (from != nullptr) {
        for (size_t i = 0; i < from->slots.size(); ++i) {
            // The two skeletons may come from different data, so slots are matched by name and not
            // by index; a slot this one lacks is skipped.
            const int32_t mine = copy.m_data->FindSlot(from->data->slots[i].name);
            if (mine < 0) continue;
            const SkAttachment* a = from->slots[i].attachment;
            // An empty slot is carried over too, otherwise the copy would show an attachment the
            // source has hidden.
            if (a == nullptr) {
                copy.m_skeleton->slots[static_cast<size_t>(mine)].attachment = nullptr;
                continue;
            }
            copy.SetAttachment(from->data->slots[i].name.c_str(), a->name.c_str(), true);
        }
    }
    DrawSkeleton(copy.m_skeleton, colour, alpha);
}

// ------------------------------------------------------------ queries

namespace {

// Tells by its sign on which side of the edge the point lies; zero means on the line. For the edge
// (0,0)-(10,0) and the point (5,5) it gives 0 * 5 - 10 * 5 = -50.
float EdgeSide(float x1, float y1, float x2, float y2, float px, float py) {
    return (y2 - y1) * (px - x1) - (x2 - x1) * (py - y1);
}

// Tests a point against world vertices. Regions and mesh triangles need a negative side for every
// edge, bounding boxes a positive one, so the corner order matters. The comparisons are strict: a
// point exactly on an edge is outside. Other types contain nothing.
bool AttachmentContains(const SkAttachment* a, const float* w, float px, float py) {
    if (a->type == SK_REGION) {
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            if (!(EdgeSide(w[2 * i], w[2 * i + 1], w[2 * j], w[2 * j + 1], px, py) < 0)) return false;
        }
        return true;
    }
    if (a->type == SK_MESH) {
        // One triangle containing the point is enough. The bound t + 2 keeps the loop off an
        // incomplete last triple.
        for (size_t t = 0; t + 2 < a->triangles.size(); t += 3) {
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
                const uint16_t i = a->triangles[t + static_cast<size_t>(e)];
                const uint16_t j = a->triangles[t + static_cast<size_t>((e + 1) % 3)];
                inside = EdgeSide(w[2 * i], w[2 * i + 1], w[2 * j], w[2 * j + 1], px, py) < 0;
            }
            if (inside) return true;
        }
        return false;
    }
    if (a->type == SK_BOUNDINGBOX) {
        const int32_t n = a->vertexCount;
        // Without this check an empty polygon would pass the loop untested and count as a hit.
        if (n < 1) return false;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = (i + 1) % n;
            if (!(EdgeSide(w[2 * i], w[2 * i + 1], w[2 * j], w[2 * j + 1], px, py) > 0)) return false;
        }
        return true;
    }
    return false;
}

}  // namespace

// Fills the list with the names of slots under the point, topmost first. It poses the skeleton
// itself, with the instance's own state if there is one, else with a temporary state.
void CSkeletonSprite::FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, int32_t list,
                                       float frame, float x, float y, float xScale, float yScale, float angle,
                                       float px, float py) {
    if (GetDsList(list) == nullptr) return;
    // Cleared before the data check, so a sprite without data yields an empty list and not the
    // previous result.
    DsList_Clear(list);
    if (m_data == nullptr) return;
    SkYDown = true;
    CSkeletonInstance* own = instance ? Assets_Host.Skeleton_InstanceState(instance) : nullptr;
    CSkeletonInstance* state = own;
    if (own != nullptr) {
        // Names given here stay set on the instance afterwards; an empty name keeps what it is
        // playing or wearing.
        if (animation != nullptr && animation[0] != '\0') state->SetAnimation(animation);
        if (skin != nullptr && skin[0] != '\0') state->SetSkin(skin);
    } else {
        state = new CSkeletonInstance(this);
        ChooseAnimation(state, animation, true);
        ChooseSkin(state, skin, true);
    }
    if (state->m_skeleton != nullptr) state->Update(instance, nullptr, frame, x, y, xScale, yScale, angle);
    // Checked again after Update, which may have run code that freed the data.
    if (state->m_skeleton != nullptr && !state->m_dataGone) {
        std::vector<int32_t> found;
        const SkSkeleton* s = state->m_skeleton;
        for (int32_t slot : s->drawOrder) {
            const SkAttachment* a = s->slots[static_cast<size_t>(slot)].attachment;
            if (a == nullptr) continue;
            const int32_t count = SkAttachment_WorldVertexCount(a);
            // Room for at least four vertices is requested; an attachment without vertices is then
            // skipped.
            float* w = Scratch(static_cast<uint32_t>(count > 4 ? count : 4) * 2);
            if (w == nullptr || count <= 0) continue;
            SkAttachment_ComputeWorld(a, s, slot, w);
            if (AttachmentContains(a, w, px, py)) found.push_back(slot);
        }
        // Slots drawn later lie on top, so the hits are added backwards: hits 3 and then 1 in draw
        // order are listed as 1, 3.
        for (size_t i = found.size(); i-- > 0;)
            DsList_AddString(list, m_data->slots[static_cast<size_t>(found[i])].name.c_str());
    }
    if (own == nullptr) delete state;
}

// Appends in data order without clearing, unlike FindSlotsAtPoint, so entries already in the list
// remain. The other name lists do the same.
void CSkeletonSprite::ListAnimations(int32_t list) const {
    if (m_data == nullptr || GetDsList(list) == nullptr) return;
    for (const SkAnimation& a : m_data->animations) DsList_AddString(list, a.name.c_str());
}

void CSkeletonSprite::ListSkins(int32_t list) const {
    if (m_data == nullptr || GetDsList(list) == nullptr) return;
    for (const SkSkin* s : m_data->skins) DsList_AddString(list, s->name.c_str());
}

void CSkeletonSprite::ListBones(int32_t list) const {
    if (m_data == nullptr || GetDsList(list) == nullptr) return;
    for (const SkBoneData& b : m_data->bones) DsList_AddString(list, b.name.c_str());
}

void CSkeletonSprite::ListSlots(int32_t list) const {
    if (m_data == nullptr || GetDsList(list) == nullptr) return;
    for (const SkSlotData& s : m_data->slots) DsList_AddString(list, s.name.c_str());
}

void CSkeletonSprite::SlotData(int32_t list) const {
    if (m_data == nullptr || GetDsList(list) == nullptr) return;
    for (const SkSlotData& s : m_data->slots) {
        // The 3 counts entries, and each entry takes three arguments: key, number and text. The
        // bone index must be valid in m_data->bones, and a slot with no attachment in its data is
        // given as "(none)".
        const int32_t map = CreateDsMap(3, "name", 0.0, s.name.c_str(), "bone", 0.0,
                                        m_data->bones[static_cast<size_t>(s.bone)].name.c_str(), "attachment", 0.0,
                                        s.attachment.empty() ? "(none)" : s.attachment.c_str());
        // The list stores the map's index as a plain number, one for each slot in data order.
        DsList_AddReal(list, map);
    }
}

// The sprite record: defaults, clearing, and reading one "SPRT" entry of the
// game data. Page entries and packed masks stay inside the loaded data; only
// the lists that point at them are the sprite's own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "runtime/runtime.h"

// Fills, copies and empties a sprite whose frames come either from page entries inside the loaded
// game data or from run-time images the sprite holds itself. Clear sets the common baseline for
// the constructor, the destructor, LoadFromChunk and CopyFrom, so the owned pointers must be null
// or valid before it runs. LoadFromChunk reads the fixed header, then branches on the record's
// kind. On the run-time path AppendFrameImage collects images, CreateTextures turns them into
// textures and CreatePageEntries describes those, in that order, since each step reads what the
// one before stored. One pixel total limits the run-time images of all sprites together.
CSprite::CSprite()
    : m_vectorItems(nullptr),
      m_vectorTimeline(nullptr),
      m_vectorItemCount(0),
      m_vectorPageCount(0),
      m_maskCount(0),
      m_masks(nullptr),
      m_frameImageCount(0),
      m_frameImages(nullptr),
      m_textureCount(0),
      m_textures(nullptr),
      m_pageEntries(nullptr),
      m_skeletonData(nullptr),
      m_packedMasks(nullptr),
      m_name(nullptr),
      m_ownedPageEntryCount(0),
      m_packedMaskCount(0),
      m_playbackSpeed(30.0f),
      m_speedType(0),
      m_kind(SPRITE_KIND_BITMAP),
      m_gameDataVector(false),
      m_rotatedRect(false),
      m_masksPresent(false),
      m_pageEntriesOwned(false) {
    Clear();
}

CSprite::~CSprite() { Clear(); }

// The list is always the sprite's own, but the entries in it are freed only when CreatePageEntries
// made them. Entries that point into the game data must survive, as other sprites may share them
// after CopyFrom.
void CSprite::FreePageEntries() {
    if (m_pageEntriesOwned && m_pageEntries) {
        for (int32_t i = 0; i < m_ownedPageEntryCount; ++i) ZV_FREE(const_cast<TexturePageEntry*>(m_pageEntries[i]));
    }
    ZV_FREE(m_pageEntries);
    m_pageEntries = nullptr;
    m_pageEntriesOwned = false;
    m_ownedPageEntryCount = 0;
}

namespace {
// Raised by AppendFrameImage and lowered by FreeFrameImages; both must price an image with
// Sprite_FrameCost or the total drifts.
int64_t g_runtimePixels = 0;  // what the frame images of every sprite count
}  // namespace

// Negative sizes count as zero and the product is taken in 64 bits. The lower bound means even a 0
// by 50 image costs kSpriteFrameMinimumCost, so a flood of tiny frames still uses up the budget.
int64_t Sprite_FrameCost(int64_t width, int64_t height) {
    return std::max<int64_t>(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0), kSpriteFrameMinimumCost);
}

int64_t Sprite_RuntimePixels() { return g_runtimePixels; }

void CSprite::FreeFrameImages() {
    for (int32_t i = 0; i < m_frameImageCount; ++i) {
        // The cost is worked out again from the image's present size, so an image must keep the
        // size it had when it was appended. A null slot was added at no cost and gives nothing
        // back.
        if (m_frameImages[i]) g_runtimePixels -= Sprite_FrameCost(m_frameImages[i]->GetWidth(), m_frameImages[i]->GetHeight());
        delete m_frameImages[i];
    }
    ZV_FREE(m_frameImages);
    m_frameImages = nullptr;
    m_frameImageCount = 0;
}

// Releases what the sprite owns and restores the defaults. It can run repeatedly because each
// released pointer is nulled and each count zeroed.
void CSprite::Clear() {
    FreeVectorData();
    m_vectorPageCount = 0;
    FreeMasks();
    FreePageEntries();
    FreeFrameImages();
    // The texture handles must be released while the array that holds them still exists.
    FreeTextures();
    ZV_FREE(m_textures);
    m_textures = nullptr;
    m_textureCount = 0;
    delete m_skeletonData;
    m_skeletonData = nullptr;
    // Packed masks lie inside the loaded file data, so the pointer is dropped and not freed.
    m_packedMasks = nullptr;
    m_packedMaskCount = 0;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_precise = true;
    m_rotatedRect = false;
    m_collisionKind = SPRITE_COLLISION_PRECISE;
    m_gameDataVector = false;
    m_bboxMode = 0;
    m_width = m_height = 1;
    m_xOrigin = m_yOrigin = 0;
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    m_boundingRadius = 0;
    m_numFrames = 0;
    m_name = nullptr;
    m_index = 0;
    m_kind = SPRITE_KIND_BITMAP;
}

// The radius is the distance from the origin to the farthest corner, rounded up. A 32 by 32 sprite
// with its origin at 0,0 gets 46 (the root of 2048 is about 45.25); with the origin at 16,16 it
// gets 23.
void CSprite::ComputeBoundingRadius() {
    // Sizes and origins come from data files and game code: the corner
    // offsets are taken in 64 bits and a radius beyond the int32 range is
    // held at its largest value.
    const int64_t w = m_width, h = m_height, xo = m_xOrigin, yo = m_yOrigin;
    const int64_t corners[4][2] = {{xo, yo}, {w - xo, yo}, {xo, h - yo}, {w - xo, h - yo}};
    int32_t radius = 0;
    for (const auto& c : corners) {
        const float dx = static_cast<float>(c[0]), dy = static_cast<float>(c[1]);
        const float length = std::ceil(std::sqrt(dx * dx + dy * dy));
        // Converting a float of 2^31 or more to int32 is undefined, so the test comes before the
        // cast.
        const int32_t r = length < 2147483648.0f ? static_cast<int32_t>(length) : INT32_MAX;
        if (r > radius) radius = r;
    }
    m_boundingRadius = radius;
}

void CSprite::SetOrigin(int32_t xOrigin, int32_t yOrigin) {
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    ComputeBoundingRadius();
}

namespace {

// The little-endian word `index` of an entry whose words were checked.
int32_t Word(const uint8_t* base, uint32_t entry, uint32_t index) {
    return GameFile_I32(base + entry + 4 * index);
}

}  // namespace

// Expects the header fields to be set already, since the origin is passed on to the vector data. A
// failure may leave the sprite partly filled; what was stored stays reachable from its members, so
// the next Clear releases it.
bool CSprite::LoadVectorRecord(uint8_t* base, uint32_t at, const char* name) {
    // Version, the page entries of its bitmaps and gradients (version 8 on),
    // then the vector data, which runs at most to the end of the file.
    m_gameDataVector = true;
    auto fail = [&](const char* why) {
        MainConsole->Output("SPRT: vector sprite %s: %s\n", name ? name : "", why);
        return false;
    };
    if (!GameFile_InFile(at, 4)) return fail("the record ends before its version");
    const int32_t version = GameFile_I32(base + at);
    at += 4;
    if (version >= 8) {
        if (!GameFile_InFile(at, 4)) return fail("the record ends before its page entries");
        const uint32_t count = GameFile_U32(base + at);
        at += 4;
        // The count is bounded first so that it fits the int32 page count; the byte length is then
        // checked in 64 bits, where 4 * count cannot wrap.
        if (count > 0x7fffffffu / 4 || !GameFile_InFile(at, 4ull * count)) {
            return fail("its page entries lie outside the file");
        }
        if (count > 0) {
            // One slot a frame too, so that anything indexing the page
            // entries by frame stays inside the list.
            const uint64_t slots = count;
            m_pageEntries = static_cast<const TexturePageEntry**>(
                ZV_ALLOC(sizeof(TexturePageEntry*) * static_cast<size_t>(slots), true));
            if (m_pageEntries == nullptr) return fail("no memory for its page entries");
            m_vectorPageCount = static_cast<int32_t>(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t offset = GameFile_U32(base + at + 4 * i);
                // The list was allocated zeroed, so a zero offset leaves a null slot and later
                // code must test for it.
                if (offset == 0) continue;
                if (!GameFile_IsPageEntry(offset) || !GameFile_InFile(offset, sizeof(TexturePageEntry))) {
                    return fail("a page entry lies outside the file");
                }
                m_pageEntries[i] = reinterpret_cast<const TexturePageEntry*>(base + offset);
            }
            at += 4 * count;
        }
    }
    // Clamped to zero at the end of the file, because the unsigned subtraction would otherwise
    // wrap to a huge length.
    const uint64_t left = static_cast<uint64_t>(GameFile_Size) > at ? static_cast<uint64_t>(GameFile_Size) - at : 0;
    if (!LoadVectorData(base + at, left, m_xOrigin, m_yOrigin)) return fail("its vector data is malformed");
    // Keep every frame-indexed page lookup inside the list.
    if (m_pageEntries != nullptr && m_numFrames > m_vectorPageCount) {
        // The result goes into a local first, so a failed call does not overwrite the member that
        // still holds the old list.
        auto* grown = static_cast<const TexturePageEntry**>(
            ZV_REALLOC(m_pageEntries, sizeof(TexturePageEntry*) * static_cast<size_t>(m_numFrames)));
        if (grown == nullptr) return fail("no memory for its page entries");
        for (int32_t i = m_vectorPageCount; i < m_numFrames; ++i) grown[i] = nullptr;
        m_pageEntries = grown;
    }
    return true;
}

// Returns false when a needed word, string or page entry lies outside the file or memory runs out.
// Fields read up to that point keep their values. A header frame count of -1 marks a typed record,
// whose version and kind follow the header.
bool CSprite::LoadFromChunk(uint8_t* base, uint32_t entry) {
    Clear();
    constexpr uint32_t kHeaderWords = 15;
    if (!GameFile_InFile(entry, 4 * kHeaderWords)) return false;
    const char* name = nullptr;
    if (!GameFile_String(GameFile_U32(base + entry), &name)) return false;
    m_width = Word(base, entry, 1);
    m_height = Word(base, entry, 2);
    // The file stores the box as left, right, bottom, top, which differs from the left, top,
    // right, bottom order used by GetFrameBounds.
    m_bboxLeft = Word(base, entry, 3);
    m_bboxRight = Word(base, entry, 4);
    m_bboxBottom = Word(base, entry, 5);
    m_bboxTop = Word(base, entry, 6);
    m_transparent = Word(base, entry, 7) != 0;
    m_smooth = Word(base, entry, 8) != 0;
    m_preload = Word(base, entry, 9) != 0;
    m_bboxMode = Word(base, entry, 10);
    m_collisionKind = Word(base, entry, 11);
    m_precise = m_collisionKind == SPRITE_COLLISION_PRECISE;
    m_rotatedRect = m_collisionKind == SPRITE_COLLISION_ROTATED_RECT;
    m_xOrigin = Word(base, entry, 12);
    m_yOrigin = Word(base, entry, 13);
    const int32_t frames = Word(base, entry, 14);

    uint32_t at = entry + 4 * kHeaderWords;  // the next word to read
    // Reads one checked word and moves on. At the end of the file it returns false and leaves both
    // the value and the position as they were.
    auto next = [&](int32_t* value) {
        if (!GameFile_InFile(at, 4)) return false;
        *value = GameFile_I32(base + at);
        at += 4;
        return true;
    };
    if (frames != -1) {
        m_numFrames = frames;
    } else {
        int32_t version = 0, kind = 0;
        if (!next(&version) || !next(&kind)) return false;
        if (Game_LayerEra) {
            int32_t speed = 0, speedType = 0;
            if (!next(&speed) || !next(&speedType)) return false;
            // The word holds the bits of a float, so they are copied and not converted: 0x41F00000
            // becomes 30.0.
            memcpy(&m_playbackSpeed, &speed, sizeof m_playbackSpeed);
            m_speedType = speedType;
        }
        m_kind = kind;
        if (kind == SPRITE_KIND_VECTOR) return LoadVectorRecord(base, at, name);
        if (kind == SPRITE_KIND_SKELETON) {
            // The skeleton loader checks the record's own lengths against
            // what is left of the file.
            const uint32_t left = GameFile_Size > 0 && at < static_cast<uint32_t>(GameFile_Size)
                                      ? static_cast<uint32_t>(GameFile_Size) - at
                                      : 0;
            LoadSkeletonRecord(base + at, left, name);
            return true;
        }
        // An unknown kind is turned into a bitmap sprite without frames and reported as loaded, so
        // one such record does not count as a failure.
        if (kind != SPRITE_KIND_BITMAP) {
            m_kind = SPRITE_KIND_BITMAP;
            m_numFrames = 0;
            return true;
        }
        m_numFrames = 0;
        // Without the new-format flag a typed bitmap record has no frames.
        if (!Game_LayerEra) {
            ComputeBoundingRadius();
            return true;
        }
    }
    // A typed bitmap record arrives here with zero frames and has its real count in the next word.
    if (m_numFrames == 0 && Game_LayerEra && !next(&m_numFrames)) return false;
    // The extra 4 bytes cover the mask count after the offsets, so 3 frames need 16 bytes. The
    // sign is tested first because a negative count would become huge as unsigned. Zeroing the
    // count on failure keeps frame loops off a list that was not allocated.
    if (m_numFrames < 0 || !GameFile_InFile(at, 4ull * static_cast<uint32_t>(m_numFrames) + 4)) {
        m_numFrames = 0;
        return false;
    }
    if (m_numFrames > 0) {
        m_pageEntries = static_cast<const TexturePageEntry**>(
            ZV_ALLOC(sizeof(TexturePageEntry*) * static_cast<size_t>(m_numFrames), true));
        if (!m_pageEntries) {
            m_numFrames = 0;
            return false;
        }
        for (int32_t f = 0; f < m_numFrames; ++f) {
            const uint32_t offset = GameFile_U32(base + at + 4 * f);
            if (offset == 0) continue;  // no entry: drawing that frame fails
            // The offset must name a known page entry and the whole entry must fit in the file,
            // because the pointer stored below reads the file data in place.
            if (!GameFile_IsPageEntry(offset) || !GameFile_InFile(offset, sizeof(TexturePageEntry))) return false;
            m_pageEntries[f] = reinterpret_cast<const TexturePageEntry*>(base + offset);
        }
        at += 4 * static_cast<uint32_t>(m_numFrames);
    }
    int32_t maskCount = 0;
    if (!next(&maskCount)) return false;
    if (maskCount > 0) {
        // Every packed mask must lie inside the file before one is expanded.
        if (m_width <= 0 || m_height <= 0) return false;
        // Masks hold one bit a pixel, with each row padded to a whole byte. A sprite 17 wide and
        // 10 high takes 3 bytes a row and 30 a mask, so 4 masks need 120 bytes.
        const uint64_t row = (static_cast<uint64_t>(m_width) + 7) / 8;
        const uint64_t mask = row * static_cast<uint64_t>(m_height);
        // No file holds a mask of 2 GiB; below that the total cannot wrap.
        if (mask > 0x7fffffffu || !GameFile_InFile(at, mask * static_cast<uint64_t>(maskCount))) return false;
        m_packedMaskCount = maskCount;
        m_packedMasks = base + at;
    }
    ComputeBoundingRadius();
    return true;
}

// --- Copies, textures and page entries

void CSprite::CopyFrom(const CSprite* source) {
    if (source == nullptr || source == this || source->m_kind != SPRITE_KIND_BITMAP) return;
    // Clear resets the rotated-rectangle flag, so this sprite's own value is carried across it
    // along with its playback speed and type; none of the three is taken from the source.
    const float speed = m_playbackSpeed;
    const int32_t speedType = m_speedType;
    const bool rotatedRect = m_rotatedRect;
    Clear();
    m_playbackSpeed = speed;
    m_speedType = speedType;
    m_rotatedRect = rotatedRect;
    m_width = source->m_width;
    m_height = source->m_height;
    m_bboxLeft = source->m_bboxLeft;
    m_bboxTop = source->m_bboxTop;
    m_bboxRight = source->m_bboxRight;
    m_bboxBottom = source->m_bboxBottom;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    m_bboxMode = source->m_bboxMode;
    m_precise = source->m_precise;
    m_xOrigin = source->m_xOrigin;
    m_yOrigin = source->m_yOrigin;
    m_boundingRadius = source->m_boundingRadius;
    m_numFrames = source->m_numFrames;
    // Only the pointers are copied. Both sprites then refer to the same entries in the game data,
    // and the ownership flag stays false so that neither frees them.
    if (source->FromGameData() && m_numFrames > 0) {
        m_pageEntries = static_cast<const TexturePageEntry**>(
            ZV_ALLOC(sizeof(TexturePageEntry*) * static_cast<size_t>(m_numFrames), false));
        if (m_pageEntries) memcpy(m_pageEntries, source->m_pageEntries, sizeof(TexturePageEntry*) * m_numFrames);
    }
    for (int32_t i = 0; i < source->m_frameImageCount; ++i) {
        CBitmap32* copy = new CBitmap32();
        copy->CopyFrom(source->m_frameImages[i]);
        // When the budget or memory runs out the copy keeps the images it has. The frame count
        // still matches the source, so the later frames have no image and get texture -1.
        if (!AppendFrameImage(copy)) {
            delete copy;
            break;
        }
    }
    CreateTextures();
    // Page entries made for a source's own images refer to that source's textures, so the copy
    // builds its own. This follows CreateTextures because each entry records a texture index.
    if (source->m_pageEntries == nullptr || source->m_pageEntriesOwned) CreatePageEntries();
    CreateMasks();
}

// On success the sprite takes over the image and deletes it later; on failure the caller still
// owns it. A null image takes a slot at no cost. The frame count is not changed here.
bool CSprite::AppendFrameImage(CBitmap32* image) {
    // The run-time budget holds whichever way frames are added.
    const int64_t cost = image ? Sprite_FrameCost(image->GetWidth(), image->GetHeight()) : 0;
    if (g_runtimePixels + cost > kRuntimeImageMaxPixels) return false;
    CBitmap32** images = static_cast<CBitmap32**>(
        ZV_REALLOC(m_frameImages, sizeof(CBitmap32*) * static_cast<size_t>(m_frameImageCount + 1)));
    if (images == nullptr) return false;
    m_frameImages = images;
    m_frameImages[m_frameImageCount++] = image;
    g_runtimePixels += cost;
    return true;
}

void CSprite::FreeTextures() {
    for (int32_t i = 0; i < m_textureCount; ++i) {
        if (m_textures[i] >= 0) Texture_Free(m_textures[i]);
        // Marking the slot as -1 keeps a second call from freeing the same texture again.
        m_textures[i] = -1;
    }
}

// Gives every frame a slot, with -1 for a frame that has no image or whose texture could not be
// made. Sprites from the game data get none, since they draw from the texture pages.
void CSprite::CreateTextures() {
    FreeTextures();
    if (FromGameData()) return;
    const int32_t count = m_numFrames > 0 ? m_numFrames : 0;
    ZV_FREE(m_textures);
    m_textures = nullptr;
    m_textureCount = 0;
    if (count == 0) return;
    m_textures = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * static_cast<size_t>(count), false));
    if (m_textures == nullptr) return;
    m_textureCount = count;
    for (int32_t i = 0; i < count; ++i) {
        m_textures[i] = i < m_frameImageCount ? Texture_CreateFromBitmap32(m_frameImages[i]) : -1;
        if (m_textures[i] >= 0 && m_preload) Texture_Preload(m_textures[i]);
    }
}

void CSprite::CreatePageEntries() {
    if (FromGameData()) return;
    FreePageEntries();
    if (m_frameImageCount <= 0) return;
    // Sized for the larger of the two counts and zeroed, so a frame without an image finds a null
    // entry instead of running past the list.
    m_pageEntries = static_cast<const TexturePageEntry**>(
        ZV_ALLOC(sizeof(TexturePageEntry*) * static_cast<size_t>(std::max(m_frameImageCount, m_numFrames)), true));
    if (m_pageEntries == nullptr) return;
    m_pageEntriesOwned = true;
    for (int32_t i = 0; i < m_frameImageCount; ++i) {
        auto* entry = static_cast<TexturePageEntry*>(ZV_ALLOC(sizeof(TexturePageEntry), true));
        if (entry == nullptr) break;
        const int16_t w = static_cast<int16_t>(m_frameImages[i]->GetWidth());
        const int16_t h = static_cast<int16_t>(m_frameImages[i]->GetHeight());
        // Equal stored, crop and uncropped sizes mean that nothing was trimmed or scaled; the
        // zeroed position and offsets place the frame at the texture's corner.
        entry->width = entry->cropWidth = entry->uncroppedWidth = w;
        entry->height = entry->cropHeight = entry->uncroppedHeight = h;
        entry->textureIndex = static_cast<int16_t>(i < m_textureCount ? m_textures[i] : -1);
        m_pageEntries[i] = entry;
        // Counted entry by entry, so that if an allocation fails midway FreePageEntries frees
        // exactly those that were made.
        m_ownedPageEntryCount = i + 1;
    }
}

// Rebuilds the frame images from the texture pages. The old images are dropped first, and a
// failure partway returns false with the frames read so far still in place.
bool CSprite::ReadBackFrames() {
    if (m_kind != SPRITE_KIND_BITMAP || m_pageEntries == nullptr) return false;
    FreeFrameImages();
    for (int32_t f = 0; f < m_numFrames; ++f) {
        const TexturePageEntry* e = m_pageEntries[f];
        if (e == nullptr || e->width <= 0 || e->height <= 0) return false;
        const TexturePage* page = Texture_GetEntry(e->textureIndex);
        uint8_t* read = page ? Texture_ReadPixels(page->texture, e->x, e->y, e->width, e->height) : nullptr;
        if (read == nullptr) return false;
        // A page may hold a frame at reduced size. A crop width of 128 stored as 64 gives a scale
        // of 2, so an uncropped width of 200 becomes 100 and an offset of 20 becomes 10. The
        // minimum of 1 prevents a division by zero when the crop is narrower than the stored
        // width.
        const int32_t s = std::max(e->cropWidth / e->width, 1);
        const int32_t w = e->uncroppedWidth / s, h = e->uncroppedHeight / s;
        const int32_t ox = e->xOffset / s, oy = e->yOffset / s;
        // The frame image, cleared to transparent black, with the read rows
        // placed where the trimmed rectangle sits (clipped to the image).
        CBitmap32* image = new CBitmap32();
        image->CreateFilled(w, h, 0);
        if (image->IsValid()) {
            image->SetAlpha(0);
            uint32_t* out = image->GetData();
            for (int32_t row = 0; row < e->height; ++row) {
                const int32_t y = oy + row;
                if (y < 0 || y >= image->GetHeight()) continue;
                for (int32_t col = 0; col < e->width; ++col) {
                    const int32_t x = ox + col;
                    if (x < 0 || x >= image->GetWidth()) continue;
                    // The two buffers have different row lengths: the read pixels are packed at
                    // the trimmed width, the output at the full image width.
                    memcpy(&out[static_cast<size_t>(y) * image->GetWidth() + x],
                           read + (static_cast<size_t>(row) * e->width + col) * 4, 4);
                }
            }
        }
        ZV_FREE(read);
        if (!AppendFrameImage(image)) {
            delete image;
            return false;
        }
    }
    return true;
}

// Returns a newly allocated block of four int32 values, left, top, right, bottom, which the caller
// must free. A frame out of range gives all zeros, and a failed allocation gives null.
int32_t* CSprite::GetFrameBounds(int32_t frame) const {
    int32_t* bounds = static_cast<int32_t*>(ZV_ALLOC(16, true));
    if (bounds == nullptr || frame < 0 || frame >= m_numFrames) return bounds;
    if (m_kind == SPRITE_KIND_VECTOR) {
        if (m_vectorTimeline != nullptr && frame < m_vectorTimeline->frameCount) {
            const float* b = m_vectorTimeline->frames[frame].bounds;  // min x, max x, min y, max y
            // The timeline groups its bounds by axis, so the two middle values change places to
            // reach the returned order.
            bounds[0] = VectorPixels(b[0]);
            bounds[1] = VectorPixels(b[2]);
            bounds[2] = VectorPixels(b[1]);
            bounds[3] = VectorPixels(b[3]);
        }
        return bounds;
    }
    // A page entry takes precedence over the image, so run-time frames that have one report their
    // full size. Right and bottom are offset plus crop size: an offset of 4 and a crop width of 20
    // give 24.
    if (m_pageEntries != nullptr && m_pageEntries[frame] != nullptr) {
        const TexturePageEntry* e = m_pageEntries[frame];
        bounds[0] = e->xOffset;
        bounds[1] = e->yOffset;
        bounds[2] = e->xOffset + e->cropWidth;
        bounds[3] = e->yOffset + e->cropHeight;
    } else if (frame < m_frameImageCount) {
        int32_t* opaque = m_frameImages[frame]->OpaqueBounds();
        if (opaque) memcpy(bounds, opaque, 16);
        ZV_FREE(opaque);
    }
    return bounds;
}

// Works from frame images alone. A sprite just loaded from the game data has none and gets null
// until ReadBackFrames has filled them.
TBitmap* CSprite::GetFrameBitmap(int32_t frame) const {
    if (m_kind != SPRITE_KIND_BITMAP || frame < 0 || frame >= m_numFrames || frame >= m_frameImageCount) return nullptr;
    return m_frameImages[frame]->ToTBitmap32();
}

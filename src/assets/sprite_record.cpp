// The sprite record: defaults, clearing, and reading one "SPRT" entry of the
// game data. Page entries and packed masks stay inside the loaded data; only
// the lists that point at them are the sprite's own.
#include <cmath>
#include <cstring>

#include "assets/sprite.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/texture_page_entry.h"
#include "runtime/runtime.h"

CSprite::CSprite()
    : m_maskCount(0),
      m_masks(nullptr),
      m_pageEntries(nullptr),
      m_skeletonData(nullptr),
      m_packedMasks(nullptr),
      m_name(nullptr),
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

void CSprite::Clear() {
    FreeMasks();
    if (m_pageEntriesOwned && m_pageEntries) {
        for (int32_t i = 0; i < m_numFrames; ++i) ZV_FREE(const_cast<TexturePageEntry*>(m_pageEntries[i]));
    }
    ZV_FREE(m_pageEntries);
    m_pageEntries = nullptr;
    m_pageEntriesOwned = false;
    m_skeletonData = nullptr;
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

void CSprite::ComputeBoundingRadius() {
    const int32_t w = m_width, h = m_height, xo = m_xOrigin, yo = m_yOrigin;
    const int32_t corners[4][2] = {{xo, yo}, {w - xo, yo}, {xo, h - yo}, {w - xo, h - yo}};
    int32_t radius = 0;
    for (const auto& c : corners) {
        const float dx = static_cast<float>(c[0]), dy = static_cast<float>(c[1]);
        const int32_t r = static_cast<int32_t>(std::ceil(std::sqrt(dx * dx + dy * dy)));
        if (r > radius) radius = r;
    }
    m_boundingRadius = radius;
}

namespace {

// The little-endian word `index` of an entry whose words were checked.
int32_t Word(const uint8_t* base, uint32_t entry, uint32_t index) {
    return GameFile_I32(base + entry + 4 * index);
}

}  // namespace

bool CSprite::LoadFromChunk(uint8_t* base, uint32_t entry) {
    Clear();
    constexpr uint32_t kHeaderWords = 15;
    if (!GameFile_InFile(entry, 4 * kHeaderWords)) return false;
    const char* name = nullptr;
    if (!GameFile_String(GameFile_U32(base + entry), &name)) return false;
    m_width = Word(base, entry, 1);
    m_height = Word(base, entry, 2);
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
            memcpy(&m_playbackSpeed, &speed, sizeof m_playbackSpeed);
            m_speedType = speedType;
        }
        m_kind = kind;
        if (kind == SPRITE_KIND_VECTOR) {
            // The vector data itself is read by the vector sprite loader.
            m_gameDataVector = true;
            return true;
        }
        if (kind == SPRITE_KIND_SKELETON) {
            // The skeleton itself is built by the skeleton loader.
            m_numFrames = SPRITE_SKELETON_FRAMES;
            return true;
        }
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
    if (m_numFrames == 0 && Game_LayerEra && !next(&m_numFrames)) return false;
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
            if (!GameFile_InFile(offset, sizeof(TexturePageEntry))) return false;
            m_pageEntries[f] = reinterpret_cast<const TexturePageEntry*>(base + offset);
        }
        at += 4 * static_cast<uint32_t>(m_numFrames);
    }
    int32_t maskCount = 0;
    if (!next(&maskCount)) return false;
    if (maskCount > 0) {
        // Every packed mask must lie inside the file before one is expanded.
        if (m_width <= 0 || m_height <= 0) return false;
        const uint64_t row = (static_cast<uint64_t>(m_width) + 7) / 8;
        if (!GameFile_InFile(at, row * static_cast<uint64_t>(m_height) * static_cast<uint64_t>(maskCount))) {
            return false;
        }
        m_packedMaskCount = maskCount;
        m_packedMasks = base + at;
    }
    ComputeBoundingRadius();
    return true;
}

// Run-time sprite images: image files and downloads decoded into RGBA, cut
// into frames side by side, and sprites made from or extended by images.
// Every path ends with frame images, their textures and whole-image page
// entries, a fresh box and masks.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "assets/sprite.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decoders.h"

namespace {

bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t n = strlen(text), m = strlen(suffix);
    return n > m && strcasecmp(text + n - m, suffix) == 0;
}

bool IsJpeg(const uint8_t* d, int64_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }
bool IsGif(const uint8_t* d, int64_t n) { return n >= 4 && memcmp(d, "GIF8", 4) == 0; }

}  // namespace

// The whole file from the save area when it is there, else from the bundle.
static unsigned char* ReadGameFile(const char* path, int* length) {
    *length = 0;
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, length);
    if (LoadSave_BundleFileExists(path)) return LoadSave_ReadBundleFile(path, length);
    return nullptr;
}

// Whether a strip of that size cut into that many frames fits the run-time
// image budget (besides what this sprite holds now, which it gives up);
// one console line when not.
static bool FitsImageBudget(const CSprite* sprite, int64_t width, int64_t height, int32_t imageCount) {
    const int64_t frames = std::min<int64_t>(std::max(imageCount, 1), std::max<int64_t>(width, 1));
    const int64_t cost = frames * Sprite_FrameCost(width / frames, height);
    int64_t held = 0;
    for (int32_t i = 0; i < sprite->m_frameImageCount; ++i)
        if (sprite->m_frameImages[i])
            held += Sprite_FrameCost(sprite->m_frameImages[i]->GetWidth(), sprite->m_frameImages[i]->GetHeight());
    if (cost <= kSpriteMaxPixels && Sprite_RuntimePixels() - held + cost <= kRuntimeImageMaxPixels) return true;
    MainConsole->Output("Sprite image of %lld frames of %lldx%lld is over the run-time image budget of %lld pixels; "
                        "refused\n",
                        static_cast<long long>(frames), static_cast<long long>(width / frames),
                        static_cast<long long>(height),
                        static_cast<long long>(cost > kSpriteMaxPixels ? kSpriteMaxPixels : kRuntimeImageMaxPixels));
    return false;
}

bool CSprite::LoadFromFile(const char* path, int32_t imageCount, bool precise, bool removeBack, bool smooth,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    if (path == nullptr) return false;
    // A ".json" path names a skeleton when the skeleton layer can read it.
    if (strlen(path) > 4 && EndsWithNoCase(path, ".json") && LoadSkeletonFile(path)) return true;
    int length = 0;
    unsigned char* data = ReadGameFile(path, &length);
    if (data == nullptr) return false;
    // A small file can state a large image cut into many frames: a PNG is
    // measured by its header before anything is decoded.
    int headerWidth = 0, headerHeight = 0;
    if (length > 8 && memcmp(data, "\x89PNG", 4) == 0 && PNG_ReadHeader(data, length, &headerWidth, &headerHeight) &&
        !FitsImageBudget(this, headerWidth, headerHeight, imageCount)) {
        ZV_FREE(data);
        return false;
    }
    bool ok = false;
    if (IsJpeg(data, length)) {
        ok = LoadFromJPEG(data, length, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    } else if (IsGif(data, length)) {
        ok = LoadFromGIF(data, length, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    }
    // Anything else, and JPEG or GIF data that did not decode, is tried as PNG.
    if (!ok) ok = LoadFromPNG(data, length, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    ZV_FREE(data);
    return ok;
}

bool CSprite::LoadFromJPEG(const uint8_t* data, int64_t length, int32_t imageCount, bool precise, bool removeBack,
                           bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    int w = 0, h = 0;
    uint8_t* pixels = JPEG_DecodeToRGBA(data, length, &w, &h);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromPixels(pixels, w, h, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    ZV_FREE(pixels);
    return ok;
}

bool CSprite::LoadFromGIF(const uint8_t* data, int64_t length, int32_t imageCount, bool precise, bool removeBack,
                          bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    int w = 0, h = 0;
    uint8_t* pixels = GIF_DecodeToRGBA(data, length, &w, &h);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromPixels(pixels, w, h, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    ZV_FREE(pixels);
    return ok;
}

bool CSprite::LoadFromPNG(const uint8_t* data, int64_t length, int32_t imageCount, bool precise, bool removeBack,
                          bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    // The shared decoder answers with the image it holds: start from none.
    PNG_FreeDecoder();
    int w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeFromMemory(data, length, &w, &h, false);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromPixels(pixels, w, h, imageCount, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    PNG_FreeDecoder();
    return ok;
}

bool CSprite::LoadFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t imageCount, bool precise,
                             bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader_CreateFromRGBA(rgba, width, height);
    const bool cut = LoadStrip(loader, removeBack, smooth, imageCount, keepAlpha);
    delete loader;
    // A block without an image leaves an empty sprite: that is a failure.
    if (!cut) return false;
    m_bboxMode = 0;
    m_preload = true;
    m_precise = precise;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    FinishImages();
    return true;
}

void CSprite::FinishImages() {
    CreateTextures();
    CreatePageEntries();
    ComputeBoundingBox();
    CreateMasks();
}

bool CSprite::LoadStrip(IBitmapLoader* loader, bool removeBack, bool smooth, int32_t imageCount, bool keepAlpha) {
    TBitmap* image = loader && loader->GetImageCount() > 0 ? loader->GetImage(0) : nullptr;
    if (image != nullptr && !FitsImageBudget(this, image->GetWidth(), image->GetHeight(), imageCount)) {
        delete image;
        return false;
    }
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    m_transparent = removeBack;
    m_smooth = smooth;
    m_numFrames = std::max(imageCount, 1);
    if (image == nullptr) {
        m_numFrames = 0;
        MainConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    // Columns left over at the right are dropped; a frame is at least one
    // column wide, so an image count above the width gives width frames.
    m_numFrames = std::min(m_numFrames, std::max(image->GetWidth(), 1));
    m_width = image->GetWidth() / m_numFrames;
    m_height = image->GetHeight();
    CBitmap32 strip;
    if (keepAlpha) {
        strip.CreateFromImage(image, false, false, true);
    } else {
        strip.CreateFromImage(image, removeBack, smooth, false);
    }
    delete image;
    for (int32_t i = 0; i < m_numFrames; ++i) {
        CBitmap32* frame = new CBitmap32();
        frame->CreateRegion(&strip, i * m_width, 0, m_width, m_height);
        if (!AppendFrameImage(frame)) {
            delete frame;
            m_numFrames = m_frameImageCount;
            break;
        }
    }
    return true;
}

void CSprite::CreateFromBitmap(IBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                               int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    if (bitmap == nullptr) return;
    m_numFrames = 1;
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
    m_bboxMode = 0;
    m_precise = precise;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    CBitmap32* frame = new CBitmap32();
    if (keepAlpha) {
        frame->CreateFrom32(bitmap, transparent, smooth);
    } else {
        frame->CreateFromTBitmap(bitmap, transparent, smooth);
    }
    if (!AppendFrameImage(frame)) {
        delete frame;
        m_numFrames = 0;
        return;
    }
    FinishImages();
}

bool CSprite::AddFrameFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha) {
    if (bitmap == nullptr || m_kind != SPRITE_KIND_BITMAP) return false;
    // Every frame must be a frame image: a sprite of the game data is refused.
    if (FromGameData() || m_frameImageCount != m_numFrames) return false;
    if (m_numFrames == 0) {
        m_width = bitmap->GetWidth();
        m_height = bitmap->GetHeight();
    }
    CBitmap32* frame = new CBitmap32();
    if (keepAlpha) {
        frame->CreateFrom32(bitmap, removeBack, smooth);
    } else {
        frame->CreateFromTBitmap(bitmap, removeBack, smooth);
    }
    if (!AppendFrameImage(frame)) {
        delete frame;
        return false;
    }
    FreePageEntries();
    m_numFrames = m_frameImageCount;
    frame->Resize(m_width, m_height);
    FinishImages();
    return true;
}

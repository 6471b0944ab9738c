// Run-time backgrounds: images from files, downloads, colours, gradients and
// other backgrounds, kept as a 32-bit image with a texture and a whole-image
// page entry of their own; and the drawing of every background.
#include <algorithm>
#include <cstring>

#include "assets/background.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"

namespace {

// Fills backgrounds with pixels loaded or made while the game runs, and draws them. Encoded bytes
// go from a check of their leading bytes to a decoder that yields RGBA, then through a bitmap into
// m_image; colours and gradients are written into m_image directly. Where a texture and an entry
// are both rebuilt, RemakeTexture must run before BuildPageEntry, because the entry stores the
// texture id. The page entry is either shared, pointing into game data, or owned, and
// m_ownsPageEntry decides whether it may be freed or rebuilt. The draw methods use the entry when
// there is one and the bare texture id otherwise.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// The placeholder of an image too large for a texture: opaque red.
constexpr uint32_t kOversizeColour = 0xff0000ffu;

}  // namespace

// --- Textures and the page entry

void CBackground::RemakeTexture() {
    // The old texture goes first, so calling this again does not leak it.
    ReleaseTexture();
    // A background with no image of its own, such as one drawing from a shared page, ends with -1.
    m_textureId = m_image ? Texture_CreateFromBitmap32(m_image) : -1;
    if (m_textureId >= 0 && m_preload) Texture_Preload(m_textureId);
}

void CBackground::BuildPageEntry() {
    // A shared entry describes a page in the game data and stays as it is, so callers may run this
    // on a background of either kind.
    if (m_pageEntry != nullptr && !m_ownsPageEntry) return;
    // The owned entry is dropped before the image is tested, so a background that has lost its
    // image keeps no entry to a texture that is gone.
    if (m_ownsPageEntry) ZV_FREE(const_cast<TexturePageEntry*>(m_pageEntry));
    m_pageEntry = nullptr;
    m_ownsPageEntry = false;
    if (m_image == nullptr) return;
    auto* entry = static_cast<TexturePageEntry*>(ZV_ALLOC(sizeof(TexturePageEntry), true));
    if (entry == nullptr) return;
    const int16_t w = static_cast<int16_t>(m_image->GetWidth()), h = static_cast<int16_t>(m_image->GetHeight());
    // The image fills its texture alone, so nothing is trimmed or shrunk: a 200 by 100 image gives
    // 200 for the three widths and 100 for the three heights.
    entry->width = entry->cropWidth = entry->uncroppedWidth = w;
    entry->height = entry->cropHeight = entry->uncroppedHeight = h;
    // The id is copied, not followed: after RemakeTexture this entry is stale until BuildPageEntry
    // runs again.
    entry->textureIndex = static_cast<int16_t>(m_textureId);
    m_pageEntry = entry;
    m_ownsPageEntry = true;
}

// --- Images

void CBackground::CreateFromBitmap(IBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    // Clear resets the size and the flags and deletes m_image, so the fields are set after it.
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    // A null image leaves an empty background of size 0 that still carries the new flags.
    if (image == nullptr) return;
    m_width = image->GetWidth();
    m_height = image->GetHeight();
    const int maxSize = Texture_GetMaxSize();
    TBitmap* placeholder = nullptr;
    // A maxSize of 0 or less turns the limit off. Each side is clamped separately: with a limit of
    // 4096, a 5000 by 300 image becomes a red 4096 by 300 one.
    if (maxSize > 0 && (m_width > maxSize || m_height > maxSize)) {
        MainConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                            maxSize);
        m_width = std::min(m_width, maxSize);
        m_height = std::min(m_height, maxSize);
        CBitmap32 red;
        red.CreateFilled(m_width, m_height, kOversizeColour);
        placeholder = red.ToTBitmap32();
        if (placeholder != nullptr) image = placeholder;
    }
    m_image = new CBitmap32();
    if (keepAlpha) {
        m_image->CreateFrom32(image, transparent, smooth);
    } else {
        m_image->CreateFromTBitmap(image, transparent, smooth);
    }
    // Only the placeholder belongs to this method; an image passed in stays with the caller, who
    // deletes it.
    delete placeholder;
    RemakeTexture();
    BuildPageEntry();
}

void CBackground::CreateFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader_CreateFromRGBA(rgba, width, height);
    // With no decoded image this is null, which CreateFromBitmap turns into an empty background.
    TBitmap* image = loader && loader->GetImageCount() > 0 ? loader->GetImage(0) : nullptr;
    CreateFromBitmap(image, transparent, smooth, preload, keepAlpha);
    delete image;
    delete loader;
}

bool CBackground::LoadJPEG(const uint8_t* data, int64_t length, bool transparent, bool smooth, bool preload,
                           bool keepAlpha) {
    int w = 0, h = 0;
    uint8_t* pixels = JPEG_DecodeToRGBA(data, length, &w, &h);
    // Returning here, before CreateFromPixels clears anything, is what keeps the old picture when
    // the data is bad.
    if (pixels == nullptr) return false;
    CreateFromPixels(pixels, w, h, transparent, smooth, preload, keepAlpha);
    ZV_FREE(pixels);
    return true;
}

bool CBackground::LoadGIF(const uint8_t* data, int64_t length, bool transparent, bool smooth, bool preload,
                          bool keepAlpha) {
    int w = 0, h = 0;
    // As with JPEG, the decoder hands over a buffer that is freed here once the pixels have been
    // taken, unlike the PNG path.
    uint8_t* pixels = GIF_DecodeToRGBA(data, length, &w, &h);
    if (pixels == nullptr) return false;
    CreateFromPixels(pixels, w, h, transparent, smooth, preload, keepAlpha);
    ZV_FREE(pixels);
    return true;
}

bool CBackground::LoadPNG(const uint8_t* data, int64_t length, bool transparent, bool smooth, bool preload,
                          bool keepAlpha) {
    // The shared decoder answers with the image it holds: start from none.
    PNG_FreeDecoder();
    int w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeFromMemory(data, length, &w, &h, false);
    if (pixels == nullptr) return false;
    CreateFromPixels(pixels, w, h, transparent, smooth, preload, keepAlpha);
    // The pixels belong to the shared decoder, so they are released through it rather than with
    // ZV_FREE, and only after CreateFromPixels has read them.
    PNG_FreeDecoder();
    return true;
}

bool CBackground::LoadFromData(const char* path, const uint8_t* data, int64_t length, bool transparent, bool smooth,
                               bool preload, bool keepAlpha) {
    bool ok = false;
    // The format is chosen by the leading bytes, never by the file extension; path serves the
    // message alone. Each length test stands before the reads it covers, so a two-byte buffer is
    // not read past its end. Null data matches no branch and is reported as a failure.
    if (data != nullptr && length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        ok = LoadJPEG(data, length, transparent, smooth, preload, keepAlpha);
    } else if (data != nullptr && length >= 4 && memcmp(data, "GIF8", 4) == 0) {
        ok = LoadGIF(data, length, transparent, smooth, preload, keepAlpha);
    } else if (data != nullptr && length >= 4 && data[0] == 0x89 && memcmp(data + 1, "PNG", 3) == 0) {
        ok = LoadPNG(data, length, transparent, smooth, preload, keepAlpha);
    }
    if (!ok) MainConsole->Output("Failed to decode background data in %s\n", path ? path : "");
    return ok;
}

bool CBackground::LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    if (path == nullptr) return false;
    int length = 0;
    unsigned char* data = nullptr;
    // A save file wins over a bundled file of the same path, so a game can override what it
    // shipped with.
    if (LoadSave_SaveFileExists(path)) {
        data = LoadSave_ReadSaveFile(path, &length);
    } else if (LoadSave_BundleFileExists(path)) {
        data = LoadSave_ReadBundleFile(path, &length);
    } else {
        return false;
    }
    // The texture is remade only once the new image decoded: a failed load
    // keeps the previous image drawing.
    if (data == nullptr) return false;
    const bool ok = LoadFromData(path, data, length, transparent, smooth, preload, keepAlpha);
    ZV_FREE(data);
    return ok;
}

void CBackground::CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload) {
    // Clear leaves transparent and smooth false, and a plain colour keeps them so.
    Clear();
    m_width = width;
    m_height = height;
    m_preload = preload;
    m_image = new CBitmap32();
    m_image->CreateFilled(width, height, colour);
    RemakeTexture();
    BuildPageEntry();
}

void CBackground::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preload) {
    Clear();
    m_width = width;
    m_height = height;
    m_preload = preload;
    m_image = new CBitmap32();
    m_image->CreateGradient(width, height, colour1, colour2, kind);
    RemakeTexture();
    BuildPageEntry();
}

void CBackground::SetAlphaFromBackground(const CBackground* source) {
    // Both images must be in memory. A background read from game data has none until ExtractBitmap
    // has run, which Background_Duplicate does for its copy.
    if (source == nullptr || m_image == nullptr || source->m_image == nullptr) {
        MainConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    // The pixels change in place, so the texture made from them is out of date; it is remade, and
    // then the owned entry is rebuilt to pick up the new id.
    m_image->AlphaFromBrightness(source->m_image);
    RemakeTexture();
    BuildPageEntry();
}

void CBackground::CopyFrom(const CBackground* source) {
    // Copying onto itself would let Clear destroy the very image to be copied.
    if (source == nullptr || source == this) return;
    Clear();
    m_width = source->m_width;
    m_height = source->m_height;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    // A shared entry is copied as a pointer: both backgrounds then refer to the same game data and
    // neither frees it.
    if (source->m_pageEntry != nullptr && !source->m_ownsPageEntry) m_pageEntry = source->m_pageEntry;
    if (source->m_image != nullptr) {
        m_image = new CBitmap32();
        m_image->CopyFrom(source->m_image);
    }
    RemakeTexture();
    // An owned entry is not handed over, since both destructors would free it. The copy builds its
    // own from its new image and texture; a shared entry was already taken above.
    if (source->m_pageEntry == nullptr || source->m_ownsPageEntry) BuildPageEntry();
}

bool CBackground::ExtractBitmap() {
    // An image already in memory needs no extraction and also answers false, so false does not
    // always mean that something failed.
    if (m_image != nullptr || m_pageEntry == nullptr) return false;
    const TexturePageEntry e = *m_pageEntry;
    if (e.width <= 0 || e.height <= 0) return false;
    const TexturePage* page = Texture_GetEntry(e.textureIndex);
    uint8_t* read = page ? Texture_ReadPixels(page->texture, e.x, e.y, e.width, e.height) : nullptr;
    if (read == nullptr) return false;
    // A page may hold the image shrunk. The ratio is cut to a whole number and is at least 1: a
    // crop width of 200 stored in 100 pixels gives 2, while 150 in 100 gives 1.5 and so 1. The
    // width alone decides it for both directions.
    const int32_t scale = std::max(static_cast<int32_t>(static_cast<float>(e.cropWidth) / static_cast<float>(e.width)), 1);
    // The full image, transparent black where the page trimmed it away.
    CBitmap32 full;
    // Built at the stored resolution: an uncropped size of 256 by 128 at scale 2 gives a 128 by 64
    // image.
    full.CreateFilled(e.uncroppedWidth / scale, e.uncroppedHeight / scale, 0);
    full.SetAlpha(0);
    if (full.IsValid()) {
        uint32_t* out = full.GetData();
        // The offsets are in full-size units, so they shrink by the same scale as the image.
        const int32_t ox = e.xOffset / scale, oy = e.yOffset / scale;
        for (int32_t row = 0; row < e.height; ++row) {
            const int32_t y = oy + row;
            if (y < 0 || y >= full.GetHeight()) continue;
            // Columns are clipped to the image. With a 64-pixel row, an offset of 60 and 10 stored
            // pixels, x0 is 60 and x1 is 64, so 4 pixels are copied. With an offset of -3, x0 is 0
            // and the copy starts 3 pixels into the source row.
            const int32_t x0 = std::max(ox, 0), x1 = std::min(ox + static_cast<int32_t>(e.width), full.GetWidth());
            if (x1 <= x0) continue;
            // The target pointer counts 32-bit pixels and the source pointer counts bytes, so only
            // the source offset is multiplied by 4.
            memcpy(out + static_cast<size_t>(y) * full.GetWidth() + x0,
                   read + (static_cast<size_t>(row) * e.width + (x0 - ox)) * 4, static_cast<size_t>(x1 - x0) * 4);
        }
    }
    ZV_FREE(read);
    TBitmap* image = full.ToTBitmap32();
    m_image = new CBitmap32();
    m_image->CreateFrom32(image, false, false);
    delete image;
    const bool hadShared = !m_ownsPageEntry;
    // The shared pointer is dropped without freeing it; left in place, it would make
    // BuildPageEntry return at once.
    if (hadShared) m_pageEntry = nullptr;
    RemakeTexture();
    BuildPageEntry();
    // Drawn at the full size even where the page held the image shrunk.
    if (hadShared && m_ownsPageEntry) {
        auto* own = const_cast<TexturePageEntry*>(m_pageEntry);
        // BuildPageEntry set every size to the stored one. Only the crop and uncropped sizes grow
        // back, while width and height still describe the texture: a 128-pixel image at scale 2
        // keeps width 128 and gets 256 for the other two.
        own->cropWidth = own->uncroppedWidth = static_cast<int16_t>(own->cropWidth * scale);
        own->cropHeight = own->uncroppedHeight = static_cast<int16_t>(own->cropHeight * scale);
    }
    return true;
}

// Null for a background that draws from a shared page and has no image of its own.
TBitmap* CBackground::ToBitmap24() const { return m_image ? m_image->ToTBitmap24() : nullptr; }

int64_t CBackground::GetTexture() const {
    // The result is a pointer or a texture id in one integer type: the entry's address when there
    // is an entry, otherwise the id, which is -1 without a texture.
    if (m_pageEntry != nullptr) return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_pageEntry));
    return m_textureId;
}

// --- Drawing

void CBackground::Draw(float x, float y) {
    if (m_pageEntry != nullptr) {
        TexturePageEntry_Draw(const_cast<TexturePageEntry*>(m_pageEntry), x, y);
    } else {
        Texture_Draw(m_textureId, x, y);
    }
}

void CBackground::DrawExt(uint32_t colour, float x, float y, float xScale, float yScale, float angle, float alpha) {
    // Callers give degrees and the drawing calls take radians: 90 becomes about 1.5708.
    const float a = angle * kDegreesToRadians;
    if (m_pageEntry != nullptr) {
        TexturePageEntry_DrawExt(const_cast<TexturePageEntry*>(m_pageEntry), colour, 0.0f, 0.0f, x, y, xScale, yScale,
                                 a, alpha);
    } else {
        Texture_DrawExt(m_textureId, colour, 0.0f, 0.0f, x, y, xScale, yScale, a, alpha);
    }
}

void CBackground::DrawStretched(uint32_t colour, float x, float y, float width, float height, float alpha) {
    // This guards the divisions below, and it also means that a negative size draws nothing rather
    // than a mirrored image.
    if (width <= 0.0f || height <= 0.0f || m_width <= 0 || m_height <= 0) return;
    // The scale is taken against the background's full size, not its size on the page: 640 pixels
    // stretched to 320 give 0.5.
    DrawExt(colour, x, y, width / static_cast<float>(m_width), height / static_cast<float>(m_height), 0.0f, alpha);
}

void CBackground::DrawPart(uint32_t colour, float left, float top, float width, float height, float x, float y,
                           float xScale, float yScale, float alpha) {
    // Both branches take the same arguments and a fixed angle of 0, so a part drawn here is not
    // rotated; DrawGeneral is the one that takes an angle.
    if (m_pageEntry != nullptr) {
        TexturePageEntry_DrawPart(const_cast<TexturePageEntry*>(m_pageEntry), colour, left, top, width, height, x, y,
                                  xScale, yScale, 0.0f, alpha);
    } else {
        Texture_DrawPart(m_textureId, colour, left, top, width, height, x, y, xScale, yScale, 0.0f, alpha);
    }
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xScale,
                              float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) {
    const float a = angle * kDegreesToRadians;
    if (m_pageEntry != nullptr) {
        TexturePageEntry_DrawGeneral(const_cast<TexturePageEntry*>(m_pageEntry), c1, c2, c3, c4, left, top, width,
                                     height, x, y, xScale, yScale, a, alpha);
    } else {
        Texture_DrawGeneral(m_textureId, c1, c2, c3, c4, left, top, width, height, x, y, xScale, yScale, a, alpha);
    }
}

void CBackground::DrawTiled(bool tileX, bool tileY, uint32_t colour, float x, float y, float xScale, float yScale,
                            float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha) {
    if (m_pageEntry != nullptr) {
        TexturePageEntry_DrawTiled(const_cast<TexturePageEntry*>(m_pageEntry), tileX, tileY, colour, 0.0f, 0.0f, x, y,
                                   xScale, yScale, alpha);
    } else {
        Texture_DrawTiled(m_textureId, tileX, tileY, colour, 0.0f, 0.0f, x, y, xScale, yScale, areaLeft, areaTop,
                          areaWidth, areaHeight, alpha);
    }
}

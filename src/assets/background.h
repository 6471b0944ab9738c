// Backgrounds and tilesets. A background of the game data is a region of a
// texture page (a page entry inside the loaded data); in new-format data it
// also carries a tileset's layout, whose tile ids stay inside the loaded data
// too. Run-time backgrounds hold their own image and texture.
#pragma once
#include <cstdint>

class CBitmap32;
class IBitmap;
class TBitmap;
struct TexturePageEntry;
struct HTTP_REQ_CONTEXT;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // Reads one "BGND" entry at `entry` (an offset into the loaded file
    // `base`). False, with the background cleared, when the entry, its page
    // entry or its tile ids lie outside the file.
    bool LoadFromGameData(uint8_t* base, uint32_t entry);
    // Frees the texture made from the image (id -1).
    void ReleaseTexture();
    // A texture from the image (-1 without one), preloaded when asked.
    void RemakeTexture();
    // The whole-image page entry of a background with an image (owned); a
    // shared entry of the game data is left alone.
    void BuildPageEntry();

    // --- Run-time images. The image passed in stays the caller's. An image
    // beyond the device's largest texture becomes a red placeholder of the
    // clamped size, with a console line.
    void CreateFromBitmap(IBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha);
    void CreateFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool transparent, bool smooth,
                          bool preload, bool keepAlpha);
    // An image file (save area, else bundle); false when missing or undecodable.
    bool LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // Encoded image data, chosen by its signature; false (and a console line
    // naming `path`) for another format or a decoder failure.
    bool LoadFromData(const char* path, const uint8_t* data, int64_t length, bool transparent, bool smooth,
                      bool preload, bool keepAlpha);
    bool LoadJPEG(const uint8_t* data, int64_t length, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool LoadGIF(const uint8_t* data, int64_t length, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool LoadPNG(const uint8_t* data, int64_t length, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // A filled or gradient image of the size (at least 1 x 1); colours 0xBBGGRR.
    void CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                        bool preload);
    void SetAlphaFromBackground(const CBackground* source);
    // A copy (no tileset fields): its own image and texture; a shared page
    // entry stays shared.
    void CopyFrom(const CBackground* source);
    // Reads a shared page entry's pixels back into an image of its own;
    // false when there is an image already, no entry, or nothing to read.
    bool ExtractBitmap();
    // The image as a new 24-bit image, null without one.
    TBitmap* ToBitmap24() const;
    // The page entry as a texture value when there is one, else the texture id.
    int64_t GetTexture() const;

    // --- Drawing, origin at the top-left corner; colours 0xBBGGRR, angles
    // in degrees. Through the page entry when there is one, else the texture.
    void Draw(float x, float y);
    void DrawExt(uint32_t colour, float x, float y, float xScale, float yScale, float angle, float alpha);
    void DrawStretched(uint32_t colour, float x, float y, float width, float height, float alpha);
    void DrawPart(uint32_t colour, float left, float top, float width, float height, float x, float y, float xScale,
                  float yScale, float alpha);
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xScale, float yScale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(bool tileX, bool tileY, uint32_t colour, float x, float y, float xScale, float yScale,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha);

    int32_t m_width;
    int32_t m_height;
    bool m_transparent;
    bool m_smooth;
    bool m_preload;
    int32_t m_textureId;
    CBitmap32* m_image;  // owned; null for a background of the game data
    const TexturePageEntry* m_pageEntry;
    bool m_ownsPageEntry;
    int32_t m_tileWidth;
    int32_t m_tileHeight;
    int32_t m_borderX;
    int32_t m_borderY;
    int32_t m_tileColumns;
    int32_t m_framesPerTile;
    int32_t m_tileCount;
    int64_t m_frameTime;  // microseconds
    // tile count x frames per tile ids inside the loaded data (32-bit,
    // little-endian, at any alignment); read them through TileId.
    const uint8_t* m_tileIds;

    // Frame f of tile t; 0 outside the tileset.
    uint32_t TileId(int32_t tile, int32_t frame) const;
};

// --- The background table. Slots are never removed: a deleted background
// leaves an empty slot, and additions append.
int32_t Background_Count();
// Null when out of range or empty.
CBackground* Background_Data(int32_t index);
// The slot's name, "<undefined>" when out of range or empty.
const char* Background_GetName(int32_t index);
// Appends a slot named "__newbackground<index>" holding an empty background;
// its index, or -1 without memory.
int32_t Background_Create();
// False when out of range or empty.
bool Background_Delete(int32_t index);
int Background_Find(const char* name);

// Run-time backgrounds from image files (save area, else bundle) or, for an
// "http://" or "https://" address, from a download that completes later
// (the new index is returned at once; Other event 60 reports the result).
int32_t Background_Add(const char* path, bool removeBack, bool smooth, bool preload);
int32_t Background_AddAlpha(const char* path, bool preload);
bool Background_Replace(int32_t index, const char* path, bool removeBack, bool smooth, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* path, bool preload);
// A copy with an image of its own; -1 for a bad index.
int32_t Background_Duplicate(int32_t index);
bool Background_Assign(int32_t destination, int32_t source);
void Background_FreeTextures();
// Deletes every background and frees the background array; the names and
// the count stay, so every index reads as an empty slot until it is filled
// again.
void Background_DeleteAll();
int32_t Background_OnImageLoaded(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapIndex);
void Background_FreeLoadRequest(HTTP_REQ_CONTEXT* request);

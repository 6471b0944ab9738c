// Backgrounds and tilesets. A background of the game data is a region of a
// texture page (a page entry inside the loaded data); in new-format data it
// also carries a tileset's layout, whose tile ids stay inside the loaded data
// too. Run-time backgrounds hold their own image and texture.
#pragma once
#include <cstdint>

struct TexturePageEntry;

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
    // The texture id when it has one, else -1 (texture release comes with
    // run-time backgrounds).
    void ReleaseTexture();

    int32_t m_width;
    int32_t m_height;
    bool m_transparent;
    bool m_smooth;
    bool m_preload;
    int32_t m_textureId;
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

// Named images of the game data ("EMBI") and texture groups ("TGIN"). Names
// and the resource lists other than textures stay inside the loaded data.
#pragma once
#include <cstdint>

struct TexturePageEntry;
class CSprite;

struct EmbeddedImage {
    const char* name;              // inside the game data; null for none
    TexturePageEntry* pageEntry;   // inside the game data; null for none
};

struct TextureGroup {
    const char* name;
    int32_t textureCount;          // the file's textures, then the skeleton sprites' atlas pages
    int32_t spriteCount;
    int32_t skeletonCount;
    int32_t fontCount;
    int32_t tilesetCount;
    int32_t* textures;             // owned: texture-table indices once the "TXTR" chunk is read
    // Each list: u32 little-endian resource indices inside the game data.
    const uint8_t* sprites;
    const uint8_t* skeletons;
    const uint8_t* fonts;
    const uint8_t* tilesets;
    int32_t fileTextureCount;      // how many of `textures` came from the file
};

// Without substring: the first image whose name equals the text; with it:
// the first whose name contains it. Null when none.
EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
int32_t EmbeddedImage_Count();
// The group of that exact name, or null.
TextureGroup* TextureGroup_Find(const char* name);
// The first group whose textures hold the texture-table index, or null.
TextureGroup* TextureGroup_FindByTexture(int32_t textureIndex);
// The "Texture unpacked" / "Texture flushed" line of a texture: its group, or
// "None" when the debug level asks for textures outside any group too (the
// texture upkeep calls them through Gfx_Host while Texture_DebugLevel is on).
void TextureGroup_LogUnpack(int32_t textureIndex, int32_t width, int32_t height);
void TextureGroup_LogFlush(int32_t textureIndex, int32_t width, int32_t height);
int32_t TextureGroup_Count();
TextureGroup* TextureGroup_Get(int32_t index);
// Resource index i of one of a group's lists.
int32_t TextureGroup_ListItem(const uint8_t* list, int32_t i);

// --- From the skeleton sprites: the atlas pages of a sprite with
// skeleton data (its page count, and the texture-table index of page n).
int32_t Sprite_SkeletonPageCount(CSprite* sprite);
int32_t Sprite_SkeletonPageTexture(CSprite* sprite, int32_t page);

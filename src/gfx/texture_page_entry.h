// One rectangle of a texture page (a "TPAG" entry): eleven little-endian
// 16-bit fields read as signed values, used in place inside the loaded game
// data (so the record is packed: entries need not be aligned in the file).
#pragma once
#include <cstdint>

struct __attribute__((packed)) TexturePageEntry {
    int16_t x;               // source rectangle on the texture, in texels
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t xOffset;         // where the drawn rectangle starts in the full image
    int16_t yOffset;
    int16_t cropWidth;       // drawn size at scale 1
    int16_t cropHeight;
    int16_t uncroppedWidth;  // size of the full image
    int16_t uncroppedHeight;
    int16_t textureIndex;    // in the file a "TXTR" entry, after loading a texture id
};
static_assert(sizeof(TexturePageEntry) == 22, "a page entry is 22 bytes in the game data");

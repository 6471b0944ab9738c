// The "ROOM" chunk of the data file writer: one entry per room slot, each
// with its background, view, instance and tile lists, and (entry version 2
// and above) the offset of a layer list.
//
//   auto& rooms = writer.Chunk<zvtools::RoomChunk>().rooms;
//   zvtools::RoomEntry r;
//   r.name = "room0";
//   r.tiles.push_back({...});
//   rooms.push_back(r);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/build_context.h"
#include "lib/chunk_builder.h"

namespace zvtools {

struct RoomBackgroundEntry {
    int32_t visible = 0, foreground = 0, background = -1, x = 0, y = 0;
    int32_t htiled = 1, vtiled = 1, hspeed = 0, vspeed = 0, stretch = 0;
};

struct RoomViewEntry {
    int32_t visible = 0, viewX = 0, viewY = 0, viewW = 640, viewH = 480;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    int32_t borderX = 32, borderY = 32, speedX = -1, speedY = -1, followObject = -1;
};

struct RoomInstanceEntry {
    int32_t x = 0, y = 0, objectIndex = 0, id = 100001, creationCode = -1;
    float xscale = 1, yscale = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float angle = 0;
    int32_t preCreateCode = -1;
};

struct RoomTileEntry {
    int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 0, id = 10000001;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFFu;
};

// Typed layer entries (entry version 2 and above). Type 1 background, 2
// instances, 3 assets (tiles, then sprites), 4 tilemap; any other type
// writes only the common words.
struct RoomLayerTile {
    int32_t x = 0, y = 0, sprite = 0, left = 0, top = 0, width = 16, height = 16, depth = 0, id = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFFu;
};

struct RoomLayerSprite {
    std::optional<std::string> name;
    int32_t sprite = 0, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFFu;
    float speed = 1;
    int32_t speedType = 0;
    float frame = 0, angle = 0;
};

struct RoomLayerEntry {
    std::optional<std::string> name;
    int32_t id = 0;
    uint32_t type = 2;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    int32_t visible = 1;
    // Type 1.
    int32_t bgVisible = 1, bgForeground = 0, bgSprite = -1, bgHTiled = 0, bgVTiled = 0, bgStretch = 0;
    uint32_t bgColour = 0xFFFFFFFFu;
    float bgFrame = 0, bgSpeed = 1;
    int32_t bgSpeedType = 0;
    // Type 2.
    std::vector<int32_t> instanceIds;
    // Type 3.
    std::vector<RoomLayerTile> tiles;
    std::vector<RoomLayerSprite> sprites;
    // Type 4: mapWidth x mapHeight cells, row by row (missing cells are 0).
    int32_t tileset = -1, mapWidth = 0, mapHeight = 0;
    std::vector<uint32_t> cells;
};

struct RoomEntry {
    std::optional<std::string> name = std::string("room");
    std::optional<std::string> caption;
    int32_t width = 640, height = 480, speed = 30, persistent = 0;
    uint32_t colour = 0xC0C0C0;
    int32_t showColour = 1;
    int32_t creationCode = -1;
    // Word 9: bit 0 views enabled, bit 1 clear view background, bit 2 do not
    // clear the display; the entry version goes in bits 16-31.
    uint32_t flags = 0;
    uint32_t entryVersion = 0;
    std::vector<RoomBackgroundEntry> backgrounds = std::vector<RoomBackgroundEntry>(8);
    std::vector<RoomViewEntry> views = std::vector<RoomViewEntry>(8);
    std::vector<RoomInstanceEntry> instances;
    std::vector<RoomTileEntry> tiles;
    // Lists written as the offset 0 instead of a (possibly empty) list.
    bool noInstanceList = false, noTileList = false;
    int32_t physics = 0;
    std::array<int32_t, 4> unread{};
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
    // Entry version 2 and above: the layer list's body (a count of 0 by default).
    std::vector<uint8_t> layerList = std::vector<uint8_t>(4, 0);
    // When not empty, the layer list is written from these entries instead.
    std::vector<RoomLayerEntry> layers;
};

class RoomChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "ROOM";
    std::vector<std::optional<RoomEntry>> rooms;  // nullopt: empty slot (offset 0)

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !rooms.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

}  // namespace zvtools

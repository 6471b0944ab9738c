// Damaged "SPRT" and "BGND" entries through the loader: frame counts out of
// range, page-entry offsets that are not entries of the "TPAG" chunk (or lie
// outside the file), packed masks and tile-id tables larger than the file.
// Each fails the load with a message naming the entry; none is read out of
// bounds (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "core/game_load_support.h"
#include "lib/graphic_chunks.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t GetWord(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void PutWord(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Where the pieces of the built file are.
struct Places {
    size_t size = 0;
    uint32_t sprites = 0, backgrounds = 0, pages = 0;  // chunk bodies
    // The file offset of the entry in slot `slot` of the chunk at `body`.
    uint32_t Entry(const Bytes& bytes, uint32_t body, int slot) const { return GetWord(bytes, body + 4 + 4 * slot); }
};

// Slot 0 a good sprite, slot 1 an old-layout strip with a packed mask, slot 2
// a typed bitmap record; background slot 0 empty, slot 1 a tileset.
Bytes Game(int major, Places* places) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = major;
    zvtools::PageEntryDef page;
    page.uncroppedWidth = 32;
    page.uncroppedHeight = 16;
    const int entry = zvtools::AddPageEntry(w, page);
    const int second = zvtools::AddPageEntry(w, page);
    zvtools::SpriteDef good;
    good.name = "spr_good";
    good.frames = {entry};
    zvtools::AddSprite(w, good);
    zvtools::SpriteDef strip;
    strip.name = "spr_strip";
    strip.width = 10;
    strip.height = 4;
    strip.frames = {entry, second};
    strip.masks = {zvtools::PackMask({"#.........", "..........", "..........", ".........#"}, 10)};
    zvtools::AddSprite(w, strip);
    zvtools::SpriteDef typed;
    typed.name = "spr_typed";
    typed.typedKind = 0;
    typed.frames = {second};
    zvtools::AddSprite(w, typed);
    zvtools::AddAbsentBackground(w);
    zvtools::BackgroundDef tiles;
    tiles.name = "bg_tiles";
    tiles.pageEntry = entry;
    tiles.tileWidth = tiles.tileHeight = 16;
    tiles.columns = 2;
    tiles.framesPerTile = 1;
    tiles.tileCount = 2;
    tiles.tileIds = {0, 1};
    zvtools::AddBackground(w, tiles);
    const Bytes bytes = Build(w);
    places->size = bytes.size();
    for (const auto& c : w.Report().chunks) {
        if (c.tag == "SPRT") places->sprites = c.body;
        if (c.tag == "BGND") places->backgrounds = c.body;
        if (c.tag == "TPAG") places->pages = c.body;
    }
    return bytes;
}

// Word `word` of the entry in slot `slot` of the chunk at `body`.
void PatchEntry(Bytes& bytes, const Places& p, uint32_t body, int slot, int word, uint32_t value) {
    PutWord(bytes, p.Entry(bytes, body, slot) + 4 * word, value);
}

struct Damage {
    const char* name;
    int major;
    std::function<void(Bytes&, const Places&)> apply;
    const char* message;  // the start of the refusal's line
};

TEST(AssetChunksBad, DamagedEntriesFailTheLoadWithAMessage) {
    const uint32_t kMinus = 0xFFFFFFFFu;
    auto sprite = [](int slot, int word, uint32_t value) {
        return [=](Bytes& b, const Places& p) { PatchEntry(b, p, p.sprites, slot, word, value); };
    };
    auto background = [](int word, uint32_t value) {
        return [=](Bytes& b, const Places& p) { PatchEntry(b, p, p.backgrounds, 1, word, value); };
    };
    // Old layout: word 14 frame count, 15-16 page entries, 17 mask count.
    // Typed record in new-format data: word 19 frame count, 20 page entry.
    // Background: word 4 page entry, 11 frames per tile, 12 tile count.
    const std::vector<Damage> cases = {
        {"sprite: frame count below zero", 2, sprite(1, 14, uint32_t(-3)), "SPRT: sprite 1 "},
        {"sprite: frame count past the file", 2, sprite(1, 14, 0x7FFFFFFFu), "SPRT: sprite 1 "},
        {"sprite: typed frame count past the file", 2, sprite(2, 19, 0x40000000u), "SPRT: sprite 2 "},
        {"sprite: typed frame count below zero", 2, sprite(2, 19, kMinus), "SPRT: sprite 2 "},
        {"sprite: page entry past the end", 2,
         [](Bytes& b, const Places& p) { PatchEntry(b, p, p.sprites, 1, 16, uint32_t(p.size - 4)); },
         "SPRT: sprite 1 "},
        {"sprite: page entry far outside", 1, sprite(1, 15, 0xFFFFFFF0u), "SPRT: sprite 1 "},
        {"sprite: page entry is the sprite's own entry", 2,
         [](Bytes& b, const Places& p) { PatchEntry(b, p, p.sprites, 1, 15, p.Entry(b, p.sprites, 1)); },
         "SPRT: sprite 1 "},
        {"sprite: page entry is the page list's count", 1,
         [](Bytes& b, const Places& p) { PatchEntry(b, p, p.sprites, 1, 16, p.pages); }, "SPRT: sprite 1 "},
        {"sprite: page entry two bytes into an entry", 2,
         [](Bytes& b, const Places& p) {
             PatchEntry(b, p, p.sprites, 2, 20, p.Entry(b, p.pages, 0) + 2);
         },
         "SPRT: sprite 2 "},
        {"sprite: more masks than the file holds", 2, sprite(1, 17, 100000), "SPRT: sprite 1 "},
        {"sprite: masks whose size wraps a 64-bit count", 2,
         [](Bytes& b, const Places& p) {
             // ceil(width / 8) x height x count = 2^28 x 2^30 x 2^6 = 2^64.
             PatchEntry(b, p, p.sprites, 1, 1, 0x7FFFFFFFu);
             PatchEntry(b, p, p.sprites, 1, 2, 0x40000000u);
             PatchEntry(b, p, p.sprites, 1, 17, 64);
         },
         "SPRT: sprite 1 "},
        {"sprite: masks of a sprite without width", 2, sprite(1, 1, 0), "SPRT: sprite 1 "},
        {"sprite: name outside the file", 2,
         [](Bytes& b, const Places& p) { PatchEntry(b, p, p.sprites, 0, 0, uint32_t(p.size + 100)); },
         "SPRT: sprite 0 "},
        {"sprite: entry outside the file", 2,
         [](Bytes& b, const Places& p) { PutWord(b, p.sprites + 4 + 4 * 2, uint32_t(p.size - 8)); },
         "SPRT: sprite 2 "},
        {"sprites: more slots than the chunk lists", 2,
         [](Bytes& b, const Places& p) { PutWord(b, p.sprites, 0x10000); },
         "SPRT: the chunk is too short for its 65536 entries"},
        {"background: page entry outside the file", 2, background(4, 0xFFFFFFF0u), "BGND: background 1 "},
        {"background: page entry is its own entry", 2,
         [](Bytes& b, const Places& p) { PatchEntry(b, p, p.backgrounds, 1, 4, p.Entry(b, p.backgrounds, 1)); },
         "BGND: background 1 "},
        {"background: page entry is the sprite chunk (legacy data)", 1,
         [](Bytes& b, const Places& p) { PatchEntry(b, p, p.backgrounds, 1, 4, p.sprites); }, "BGND: background 1 "},
        {"background: tile count below zero", 2, background(12, kMinus), "BGND: background 1 "},
        {"background: frames per tile below zero", 2, background(11, uint32_t(-2)), "BGND: background 1 "},
        {"background: the largest tile table", 2,
         [](Bytes& b, const Places& p) {
             PatchEntry(b, p, p.backgrounds, 1, 11, 0x7FFFFFFFu);
             PatchEntry(b, p, p.backgrounds, 1, 12, 0x7FFFFFFFu);
         },
         "BGND: background 1 "},
        {"background: name outside the file", 1, background(0, 0x7FFFFFF0u), "BGND: background 1 "},
        {"background: entry outside the file", 2,
         [](Bytes& b, const Places& p) { PutWord(b, p.backgrounds + 4 + 4 * 1, uint32_t(p.size - 12)); },
         "BGND: background 1 "},
    };
    for (int major : {1, 2}) {
        Places places;
        const LoadResult r = LoadBytes(Game(major, &places));
        ASSERT_TRUE(r.dispatch) << "the undamaged game, major " << major << ":\n" << r.output;
        EXPECT_EQ(Sprite_Count(), 3);
        EXPECT_EQ(Background_Count(), 2);
    }
    for (const Damage& c : cases) {
        Places places;
        Bytes bytes = Game(c.major, &places);
        ASSERT_NE(places.sprites, 0u);
        ASSERT_NE(places.backgrounds, 0u);
        ASSERT_NE(places.pages, 0u);
        c.apply(bytes, places);
        const LoadResult r = LoadBytes(bytes);
        EXPECT_TRUE(r.preScan) << c.name << ":\n" << r.output;
        EXPECT_FALSE(r.dispatch) << c.name << ":\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ":\n" << r.output;
    }
}

}  // namespace

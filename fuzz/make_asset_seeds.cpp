// Writes well-formed games holding sprites, backgrounds and fonts into
// fuzz/corpus/fuzz_loader, so that the loader target starts from entries of
// those chunks (both layouts: major versions 1 and 2) instead of having to
// invent their shape:
//   assets_major_<n>.unx  a page of two entries, a sprite of one frame, an
//                         old-layout strip with a packed mask, a typed bitmap
//                         sprite, an empty background slot, a tileset
//                         background and a font with kerning
// and games holding shaders into fuzz/corpus/fuzz_shader_chunk:
//   shaders.unx           a plain shader, extended entries of versions 1
//                         and 2 with data blocks, an absent entry and one
//                         without sources
// Usage: make_asset_seeds FOLDER (usually fuzz/corpus)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/font_chunks.h"
#include "lib/graphic_chunks.h"
#include "lib/shader_chunks.h"

namespace {

bool Game(int major, std::vector<uint8_t>* bytes, std::string* error) {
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
    zvtools::FontDef font;
    font.name = "fnt_small";
    font.pageEntry = second;
    font.first = 65;
    font.last = 66;
    zvtools::GlyphDef a;
    a.code = 65;
    a.width = a.height = 8;
    a.shift = 9;
    a.kerning = {{66, -1}};
    zvtools::GlyphDef b = a;
    b.code = 66;
    b.x = 8;
    b.kerning = {};
    font.glyphs = {a, b};
    zvtools::AddFont(w, font);
    return w.Build(bytes, error);
}

bool Shaders(std::vector<uint8_t>* bytes, std::string* error) {
    zvtools::DataFileWriter w;
    auto& shaders = w.Chunk<zvtools::ShaderChunk>().shaders;
    zvtools::ShaderDef plain;
    plain.name = "sh_plain";
    plain.sources[2] = std::string("#version 120\nattribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n");
    plain.sources[3] = std::string("#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    plain.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    shaders.push_back(plain);
    zvtools::ShaderDef one = plain;
    one.name = "sh_extended_1";
    one.extended = true;
    one.version = 1;
    one.blocks = {{1, 2, 3, 4}, {}, {5}, {6, 7}};
    shaders.push_back(one);
    zvtools::ShaderDef two = one;
    two.name = "sh_extended_2";
    two.version = 2;
    two.blocks.push_back({8, 9, 10});
    two.blocks.push_back({11});
    shaders.push_back(two);
    shaders.push_back(std::nullopt);
    zvtools::ShaderDef empty;
    empty.name = "sh_other_target";
    shaders.push_back(empty);
    return w.Build(bytes, error);
}

bool WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fprintf(stderr, "make_asset_seeds: cannot write %s\n", file.c_str());
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_asset_seeds FOLDER\n");
        return 2;
    }
    for (int major : {1, 2}) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!Game(major, &bytes, &error)) {
            fprintf(stderr, "make_asset_seeds: %s\n", error.c_str());
            return 1;
        }
        const std::string file = std::string(argv[1]) + "/fuzz_loader/assets_major_" + std::to_string(major) + ".unx";
        if (!WriteFile(file, bytes)) return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!Shaders(&bytes, &error)) {
        fprintf(stderr, "make_asset_seeds: %s\n", error.c_str());
        return 1;
    }
    return WriteFile(std::string(argv[1]) + "/fuzz_shader_chunk/shaders.unx", bytes) ? 0 : 1;
}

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
// and vector data into fuzz/corpus/fuzz_vector_data (an option byte, then
// the data; see fuzz_vector_data.cpp):
//   shapes_v<n>.bin       solid, gradient and bitmap fills, an outline, two
//                         frames with a clip layer and a run-length mask,
//                         in versions 4, 6 and 8
// and code into fuzz/corpus/fuzz_vm_decode (the locals limit, the entry, then
// the words; see fuzz_vm_decode.cpp), shaped as a compiler writes it, so
// that the decoder starts from runs it fuses:
//   loops.bin             counting loops over locals with a sum, an array
//                         element and a text compare in their bodies
//   arguments.bin         argument built-ins added and returned
//   deletes.bin           deletes through a property and a key (scopes -9
//                         and -10), of a local and through the scope chain,
//                         each answer then used
// Usage: make_asset_seeds FOLDER (usually fuzz/corpus)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/data_file_writer.h"
#include "lib/font_chunks.h"
#include "lib/graphic_chunks.h"
#include "lib/shader_chunks.h"
#include "lib/vector_data.h"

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

// Vector data of every part the reader knows, in the layout of a version.
std::vector<uint8_t> VectorSeed(int version) {
    zvtools::VectorDataDef d;
    d.version = version;
    d.maxX = d.maxY = 400;
    zvtools::VectorItemDef bitmap;
    bitmap.kind = 2;
    bitmap.id = 9;
    bitmap.width = bitmap.height = 2;
    bitmap.bitmapType = 5;  // a palette image
    bitmap.pageEntry = version >= 8 ? 0 : -1;
    bitmap.blocks[0] = {0, 1, 0, 0, 1, 0, 0, 0};
    bitmap.blocks[2] = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF};
    zvtools::VectorSubshapeDef square = zvtools::VectorSquare(0, 0, 400);
    square.lineStyle = 0;
    square.lineVertices = {0, 0, 10, 0, 0, 10};
    square.lineTriangles = {0, 1, 2};
    square.lineFringeEdges = {0, 1};
    square.lineFringeOffsets = {0, -1, 0, -1};
    zvtools::VectorItemDef shape = zvtools::VectorSolidShape(1, 0xFF0000FFu, {square});
    shape.groups[0].lines = {0xFF00FF00u};
    zvtools::VectorFillDef gradient;
    gradient.kind = 2;
    gradient.gradientKind = 1;
    gradient.entries = {{0, 0xFF000000u}, {128, 0xFF808080u}, {255, 0xFFFFFFFFu}};
    zvtools::VectorFillDef fill;
    fill.kind = 3;
    fill.bitmapId = 9;
    shape.groups[0].fills.push_back(gradient);
    shape.groups[0].fills.push_back(fill);
    zvtools::VectorSubshapeDef second = zvtools::VectorSquare(100, 100, 50);
    second.fillStyle = 2;
    shape.groups[0].subshapes.push_back(second);
    d.items = {bitmap, shape};
    zvtools::VectorFrameDef one, two;
    zvtools::VectorObjectDef clip;
    clip.itemIndex = 1;
    clip.clipDepth = 2;
    zvtools::VectorObjectDef inside = clip;
    inside.depth = 2;
    inside.clipDepth = 0;
    one.objects = {clip, inside};
    two.objects = {inside};
    d.frames = {one, two};
    d.maskWidth = 20;
    d.maskHeight = 20;
    d.masks = {zvtools::EncodeVectorMask(std::vector<std::string>(20, "#####.....#####....."))};
    std::vector<uint8_t> bytes = {uint8_t(version >= 8 ? 0x10 : 0)};
    const std::vector<uint8_t> data = zvtools::EncodeVectorData(d);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

}  // namespace

// Assembles text whose locals are linked to slots in the order they first
// appear (other variables, strings and functions to 0), behind the header.
bool CodeSeed(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
    std::map<std::string, int32_t> locals;
    zvtools::Assembler::Options options;
    options.variableId = [&locals](const zvtools::VariableUse& use) -> int32_t {
        if (use.kind != zvtools::VarKind::Local) return 0;
        const auto slot = locals.emplace(use.name, static_cast<int32_t>(locals.size())).first;
        return 100000 + slot->second;
    };
    options.stringIndex = [](const std::string&) { return 0; };
    options.functionIndex = [](const std::string&) { return 0; };
    zvtools::Assembler assembler(options);
    zvtools::AssembledCode code;
    if (!assembler.Assemble(text, &code)) {
        *error = assembler.ErrorText();
        return false;
    }
    const int16_t limit = static_cast<int16_t>(locals.size());
    const uint16_t entry = 0;
    bytes->assign(4 + code.ByteSize(), 0);
    memcpy(bytes->data(), &limit, 2);
    memcpy(bytes->data() + 2, &entry, 2);
    memcpy(bytes->data() + 4, code.words.data(), code.ByteSize());
    return true;
}

// for (i = 0; i < n; i++) body, with the counter a local.
std::string CountingLoop(const std::string& label, const std::string& limit, const std::string& body) {
    return "push.i.e 0\npop.v.i local.i\n" + label + ":\npush.l.v local.i\n" + limit + "\nset.i.v lt\nbf " + label +
           "_end\n" + body + "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb " + label + "\n" + label +
           "_end:\n";
}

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
    for (int version : {4, 6, 8}) {
        const std::string file = std::string(argv[1]) + "/fuzz_vector_data/shapes_v" + std::to_string(version) + ".bin";
        if (!WriteFile(file, VectorSeed(version))) return 1;
    }
    const std::string loops =
        "push.i.e 0\npop.v.i local.s\n" +
        CountingLoop("sum", "push.i 100", "push.l.v local.s\npush.l.v local.i\nadd.v.v\npop.v.v local.s\n") +
        CountingLoop("fill", "push.i.e 20",
                     "push.l.v local.i\npush.l.v local.i\nmul.v.v\npush.l.v local.i\nconv.v.i\nbreak.e -1\n"
                     "pop.v.v local.a[]\n") +
        CountingLoop("read", "push.l.v local.s",
                     "push.l.v local.s\npush.l.v local.i\nconv.v.i\nbreak.e -1\npush.v local.a[]\nadd.v.v\n"
                     "pop.v.v local.s\n") +
        "push.l.v local.w\npush.s \"abc\"\nset.s.v eq\nbf out\npush.l.v local.s\nret.v\nout:\n"
        "push.l.v local.s\npush.d 1.5\nadd.d.v\nret.v\n";
    const std::string arguments =
        "push.v builtin.argument0\npush.i.e 2\nset.i.v lt\nbf more\npush.v builtin.argument0\nret.v\nmore:\n"
        "push.v builtin.argument0\npush.v builtin.argument1\nadd.v.v\npush.v builtin.argument2\nadd.v.v\n"
        "push.i.e 10\nadd.i.v\nret.v\n";
    const std::string deletes =
        "push.v self.o\npop.v.~ -9.a\nconv.v.b\nbf kept\npush.v self.k\npush.v self.o\npop.v.~ -10.key\npopz.v\n"
        "kept:\npush.v self.o\npopv.v.~ -9\npush.v self.o\npop.v.~ -9.b\nadd.v.v\npush.v self.k\npush.v self.o\n"
        "pop.v.~ -10.key\nadd.v.v\npop.v.~ local.t\nadd.v.v\npop.v.~ -11.g\nadd.v.v\nret.v\n";
    for (const auto& seed : {std::make_pair("loops", loops), std::make_pair("arguments", arguments),
                             std::make_pair("deletes", deletes)}) {
        std::vector<uint8_t> code;
        std::string error;
        if (!CodeSeed(seed.second, &code, &error)) {
            fprintf(stderr, "make_asset_seeds: %s: %s\n", seed.first, error.c_str());
            return 1;
        }
        if (!WriteFile(std::string(argv[1]) + "/fuzz_vm_decode/" + seed.first + ".bin", code)) return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!Shaders(&bytes, &error)) {
        fprintf(stderr, "make_asset_seeds: %s\n", error.c_str());
        return 1;
    }
    return WriteFile(std::string(argv[1]) + "/fuzz_shader_chunk/shaders.unx", bytes) ? 0 : 1;
}

// The texture chunks of the game data read through the real loader, without
// GL: "TXTR" makes one table entry per image (only a PNG header is read),
// the page entries of "TPAG" are pointed at the new indices in place, "EMBI"
// names page entries and "TGIN" groups get the table indices of their
// textures. Damaged chunks stop the load with a line naming the fault.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "core/game_load_support.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "lib/graphic_chunks.h"
#include "runtime/runtime.h"

namespace {

// A table that already holds a few textures, so that the indices the
// "TXTR" entries get differ from their entry numbers.
constexpr int kTexturesBefore = 3;
void ResetTable() {
    Texture_FreeAll();
    static const uint8_t kNone[4] = {};
    for (int i = 0; i < kTexturesBefore; ++i) Texture_AddImageData(kNone, sizeof kNone, true);
}

zvtools::DataFileWriter& Game(zvtools::DataFileWriter& w, int major) {
    w.Header().majorVersion = major;
    std::vector<uint8_t> pixels(24 * 16 * 4, 0x7F);
    zvtools::TextureDef big;
    big.image = zvtools::EncodeRgbaPng(24, 16, pixels);
    big.mipLevels = 4;
    zvtools::AddTexture(w, big);
    zvtools::TextureDef raw;
    raw.flags = 0;
    raw.image = zvtools::EncodeRawImage(2, 2, 0, std::vector<uint8_t>(16, 1));
    zvtools::AddTexture(w, raw);
    zvtools::PageEntryDef page;
    for (int16_t texture : {1, 0, 2, -1}) {
        page.texture = texture;
        zvtools::AddPageEntry(w, page);
    }
    zvtools::AddEmbeddedImage(w, {std::string("shapes/pt_shape_star_big"), 0});
    zvtools::AddEmbeddedImage(w, {std::string("logo"), 1});
    zvtools::AddEmbeddedImage(w, {std::nullopt, -1});
    zvtools::TextureGroupDef group;
    group.name = "tg_world";
    group.textures = {0, 1, 7};
    group.sprites = {4, 5};
    zvtools::AddTextureGroup(w, group);
    group.name = "tg_empty";
    group.textures = {};
    zvtools::AddTextureGroup(w, group);
    return w;
}

// With ZV_WRITE_LOADER_SEEDS naming a folder, the files of these tests are
// kept there as inputs of the loader fuzz target (fuzz/corpus/fuzz_loader).
void KeepSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
    const char* folder = std::getenv("ZV_WRITE_LOADER_SEEDS");
    if (folder == nullptr) return;
    std::string file;
    for (char ch : name) file += ch == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(ch)));
    std::ofstream(std::string(folder) + "/" + file + ".unx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int16_t PageField(const zvtools::DataFileWriter& w, int entry) {
    const uint32_t at = w.Report().Find("TPAG")->body + uint32_t(zvtools::PageEntryChunk::EntryPosition(entry, 4)) + 20;
    return int16_t(LoadedBytes()[at] | LoadedBytes()[at + 1] << 8);
}

TEST(TextureChunks, TexturesPagesImagesAndGroups) {
    for (int major : {1, 2}) {
        SCOPED_TRACE("major " + std::to_string(major));
        ResetTable();
        zvtools::DataFileWriter w;
        const std::vector<uint8_t> bytes = Build(Game(w, major));
        if (major > 1) KeepSeed("txtr tpag embi tgin together", bytes);
        const LoadResult r = LoadBytes(bytes);
        ASSERT_TRUE(r.dispatch) << r.output;
        ASSERT_EQ(Texture_Count, 2);
        const int png = Texture_Ids[0], raw = Texture_Ids[1];
        EXPECT_EQ(png, kTexturesBefore);
        EXPECT_EQ(raw, kTexturesBefore + 1);

        // Sizes from the headers; nothing uploaded.
        const TexturePage* e = Texture_GetEntry(png);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->width, 24);
        EXPECT_EQ(e->height, 16);
        EXPECT_FLOAT_EQ(e->inverseWidth, 1.0f / 24);
        EXPECT_FLOAT_EQ(Texture_GetUsedWidth(png), 1.0f);
        const GLTexture* t = e->texture;
        EXPECT_EQ(t->glTexture, GL_NONE_NAME);
        EXPECT_EQ(t->textureIndex, png);
        EXPECT_FALSE(t->flags & TEX_NOSCALE) << "flags bit 0: may be scaled";
        EXPECT_TRUE(Texture_GetGL(raw)->flags & TEX_NOSCALE);
        EXPECT_EQ(Texture_GetEntry(raw)->width, 2);
        // Only the three-word entries of new-format data carry a mip count.
        EXPECT_EQ((t->flags & TEX_MIPS_WANTED) != 0, major > 1);
        EXPECT_EQ(t->mipLevels, major > 1 ? 4 : 0);

        // Page entries name table indices now; out of range stays, with a complaint.
        EXPECT_EQ(PageField(w, 0), raw);
        EXPECT_EQ(PageField(w, 1), png);
        EXPECT_EQ(PageField(w, 2), 2);
        EXPECT_EQ(PageField(w, 3), -1);
        size_t complaints = 0;
        for (size_t at = r.output.find("what!!!!\n"); at != std::string::npos; at = r.output.find("what!!!!\n", at + 1))
            ++complaints;
        EXPECT_EQ(complaints, 2u) << r.output;

        // Embedded images: exact names, or a part of one.
        EXPECT_EQ(EmbeddedImage_Count(), 3);
        EXPECT_EQ(EmbeddedImage_Find("pt_shape_star", false), nullptr);
        const EmbeddedImage* star = EmbeddedImage_Find("pt_shape_star", true);
        ASSERT_NE(star, nullptr);
        ASSERT_NE(star->pageEntry, nullptr);
        EXPECT_EQ(star->pageEntry->textureIndex, raw) << "the image's entry is the remapped one";
        ASSERT_NE(EmbeddedImage_Find("logo", false), nullptr);
        EXPECT_EQ(EmbeddedImage_Find("logo", false)->pageEntry->textureIndex, png);

        // Groups: file texture numbers became table indices; 7 is no entry and stays.
        ASSERT_EQ(TextureGroup_Count(), 2);
        const TextureGroup* g = TextureGroup_Find("tg_world");
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->textureCount, 3);
        EXPECT_EQ(g->textures[0], png);
        EXPECT_EQ(g->textures[1], raw);
        EXPECT_EQ(g->textures[2], 7);
        ASSERT_EQ(g->spriteCount, 2);
        EXPECT_EQ(TextureGroup_ListItem(g->sprites, 1), 5);
        EXPECT_EQ(TextureGroup_FindByTexture(raw), g);
        EXPECT_EQ(TextureGroup_FindByTexture(0), nullptr);
        EXPECT_EQ(TextureGroup_Find("tg_wor"), nullptr);
    }
    Texture_FreeAll();
}

TEST(TextureChunks, TableSlotsAndQueries) {
    Texture_FreeAll();
    const uint8_t none[4] = {};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Texture_AddImageData(none, 4, true), i);
    Texture_Free(3);
    EXPECT_FALSE(Texture_Exists(3));
    EXPECT_EQ(Texture_GetEntry(3), nullptr);
    EXPECT_EQ(Texture_GetUsedWidth(3), 1.0f);
    EXPECT_EQ(Texture_AddImageData(none, 4, true), 3) << "the freed index is handed out again";
    EXPECT_EQ(Texture_AddImageData(none, 4, true), 5);
    Texture_Free(-1);
    Texture_Free(99);
    Texture_Preload(99);
    Texture_SetPriority(-4, 1);
    Texture_FreeAll();
    EXPECT_FALSE(Texture_Exists(0));
}

// Every damaged chunk stops the load and says what was wrong; versions this
// runner does not know are passed over.
TEST(TextureChunks, DamagedChunksFailCleanly) {
    auto words = [](std::vector<uint32_t> v) {
        std::vector<uint8_t> out;
        for (uint32_t x : v)
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(x >> (8 * i)));
        return out;
    };
    struct Case {
        const char* name;
        const char* tag;
        std::vector<uint8_t> body;
        bool loads;
        const char* message;
    };
    const Case cases[] = {
        {"TXTR count past the chunk", "TXTR", words({1000}), false, "TXTR"},
        {"TXTR entry outside the file", "TXTR", words({1, 0x7FFFFFF0}), false, "an entry lies outside the file"},
        {"TPAG entry outside the file", "TPAG", words({1, 0xFFFFFF00}), false, "an entry lies outside the file"},
        {"EMBI too short", "EMBI", words({1}), false, "EMBI: too short for its version and count"},
        {"EMBI count past the chunk", "EMBI", words({1, 0x10000000}), false, "EMBI: its image list does not fit in it"},
        {"EMBI name outside the file", "EMBI", words({1, 1, 0xFFFFFFF0, 0}), false, "EMBI: image 0: its name lies outside the file"},
        {"EMBI page entry outside the file", "EMBI", words({1, 1, 0, 0xFFFFFFF0}), false, "EMBI: image 0: its page entry lies outside the file"},
        {"EMBI of another version", "EMBI", words({2, 0xFFFFFFFF}), true, ""},
        {"TGIN count past the chunk", "TGIN", words({1, 5}), false, "TGIN: its group list does not fit in it"},
        {"TGIN group outside the file", "TGIN", words({1, 1, 0xFFFFFFF0}), false, "TGIN: group 0: its group record lies outside the file"},
        {"TGIN of another version", "TGIN", words({2, 0xFFFFFFFF}), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTable();
        zvtools::DataFileWriter w;
        w.AddRawChunk(c.tag, c.body);
        const std::vector<uint8_t> bytes = Build(w);
        KeepSeed(c.name, bytes);
        const LoadResult r = LoadBytes(bytes);
        ASSERT_TRUE(r.preScan) << r.output;
        EXPECT_EQ(r.dispatch, c.loads) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }

    // A group whose font list claims more indices than the file holds.
    zvtools::DataFileWriter w;
    zvtools::TextureGroupDef group;
    group.name = "tg";
    group.fonts = {1};
    zvtools::AddTextureGroup(w, group);
    std::vector<uint8_t> bytes = Build(w);
    const auto* tgin = w.Report().Find("TGIN");
    // The lists end {fonts: 1, 1} {tilesets: 0}.
    const uint32_t fontsCount = tgin->body + tgin->length - 12;
    ASSERT_EQ(bytes[fontsCount], 1);
    bytes[fontsCount + 3] = 0x10;
    KeepSeed("TGIN list past the file", bytes);
    const LoadResult r = LoadBytes(bytes);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("TGIN: group 0: a resource list lies outside the file"), std::string::npos) << r.output;
    EXPECT_EQ(TextureGroup_Count(), 0) << "nothing of the failed chunk stays";
    Texture_FreeAll();
}

}  // namespace

// The skeleton layer without a window: readers (with damaged texts), posed
// world vertices checked against values worked out by hand, the frame
// advance rules of an instance's pose, keyed events in both directions,
// mixing, slot colours and the bounding polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assets/skeleton_kit.h"
#include "assets/sprite.h"
#include "data/data.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "lib/graphic_chunks.h"
#include "lib/skeleton_data.h"
#include "runtime/runtime.h"

namespace {

// Root, a child of length 10 at (0, 10) carrying a 16 x 16 region and a
// bounding box, and "spin": the child turns from 0 to 90 degrees in 1 s with
// the event "hit" at 0.5 s.
const char kJson[] = R"({
  "bones": [{"name": "root"}, {"name": "child", "parent": "root", "length": 10, "y": 10}],
  "slots": [{"name": "body", "bone": "child", "attachment": "square"},
            {"name": "hitbox", "bone": "child", "attachment": "box", "color": "ff8000ff"}],
  "skins": [{"name": "default", "attachments": {
      "body": {"square": {"width": 16, "height": 16}},
      "hitbox": {"box": {"type": "boundingbox", "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}}}},
    {"name": "alt", "attachments": {}}],
  "events": {"hit": {"int": 3, "float": 1.5, "string": "ouch"}},
  "animations": {
    "spin": {"bones": {"child": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
             "events": [{"time": 0.5, "name": "hit"}]},
    "still": {"bones": {"child": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 0}]}}}
  }
})";

const char kAtlas[] = "hero.png\nsize: 32, 32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                      "square\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n"
                      "  index: -1\n";

struct Loaded {
    SkAtlas* atlas = nullptr;
    SkSkeletonData* data = nullptr;
    std::string error;
    explicit Loaded(const std::string& json, const std::string& atlasText = kAtlas) {
        atlas = SkAtlas_Create(atlasText.data(), int32_t(atlasText.size()), "", nullptr, nullptr, &error);
        if (atlas) data = SkSkeletonData_Read(json.data(), int32_t(json.size()), atlas, &error);
    }
    ~Loaded() {
        SkSkeletonData_Dispose(data);
        SkAtlas_Dispose(atlas);
    }
};

// The region's world corners (BL, UL, UR, BR) of a posed instance.
std::vector<float> RegionCorners(const CSkeletonInstance& s) {
    std::vector<float> w(8);
    SkAttachment_ComputeWorld(s.m_skeleton->slots[0].attachment, s.m_skeleton, 0, w.data());
    return w;
}

void ExpectCorners(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " value " << i;
}

TEST(SkeletonLayer, ReadsNamesInDataOrderAndTheDefaultSkin) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    ASSERT_EQ(l.data->bones.size(), 2u);
    EXPECT_EQ(l.data->bones[1].name, "child");
    EXPECT_EQ(l.data->slots[1].name, "hitbox");
    EXPECT_FLOAT_EQ(l.data->slots[1].g, 128.0f / 255.0f);
    ASSERT_EQ(l.data->animations.size(), 2u);
    EXPECT_EQ(l.data->animations[0].name, "spin");
    EXPECT_FLOAT_EQ(l.data->animations[0].duration, 1.0f);
    EXPECT_EQ(l.data->animations[1].name, "still");
    ASSERT_NE(l.data->defaultSkin, nullptr);
    EXPECT_EQ(l.data->defaultSkin->name, "default");
    EXPECT_EQ(l.data->skins[1]->name, "alt");
    ASSERT_EQ(l.atlas->regions.size(), 1u);
    EXPECT_FLOAT_EQ(l.atlas->regions[0].u2, 0.5f);
}

TEST(SkeletonLayer, PosedVerticesMatchHandWorkAtFramesZeroAndFifteen) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    SkYDown = true;
    CSkeletonInstance s(nullptr);
    s.InitFromData(l.data);
    // Frame 0: the child stands at (100, 90) (y-down mirrors its 10 up);
    // the square is centred on it.
    s.Update(nullptr, nullptr, 0, 100, 100, 1, 1, 0);
    EXPECT_NEAR(s.m_skeleton->bones[1].worldX, 100.0f, 1e-4);
    EXPECT_NEAR(s.m_skeleton->bones[1].worldY, 90.0f, 1e-4);
    ExpectCorners(RegionCorners(s), {92, 98, 92, 82, 108, 82, 108, 98}, "frame 0");
    // Frame 15 of 30 (fps 30 without a room): 45 degrees, counter-clockwise
    // in y-up, so on screen the square turns clockwise about (100, 90).
    s.Update(nullptr, nullptr, 15, 100, 100, 1, 1, 0);
    const float h = 8.0f * std::sqrt(2.0f);
    ExpectCorners(RegionCorners(s), {100, 90 + h, 100 - h, 90, 100, 90 - h, 100 + h, 90}, "frame 15");
    // The bounding box turns with it: its corners are the region's.
    ASSERT_EQ(s.m_bounds->polygons.size(), 1u);
    EXPECT_TRUE(s.m_bounds->ContainsPoint(100, 90));
    EXPECT_TRUE(s.m_bounds->ContainsPoint(100 + h - 0.5f, 90));
    EXPECT_FALSE(s.m_bounds->ContainsPoint(100 + 7.5f, 90 + 7.5f));  // a corner of the unturned square
    EXPECT_TRUE(s.m_bounds->IntersectsSegment(80, 90, 120, 90));
    EXPECT_FALSE(s.m_bounds->IntersectsSegment(80, 70, 120, 70));
    // A negative x scale flips the skeleton, not the root's scale.
    s.Update(nullptr, nullptr, 15, 100, 100, -1, 1, 0);
    EXPECT_EQ(s.m_skeleton->scaleX, -1.0f);
    EXPECT_EQ(s.m_skeleton->bones[0].scaleX, 1.0f);
}

TEST(SkeletonLayer, FrameChangesAdvanceByTheRulesOfDirection) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    struct Row {
        const char* name;
        int lastDirection;
        float from, to, advance;
    } rows[] = {
        {"29 to 1 moving forwards wraps ahead", 1, 29, 1, 2},
        {"1 to 29 is a far jump ahead", 0, 1, 29, 28},
        {"29 to 0 with no direction is one ahead", 0, 29, 0, 1},
        {"29 to 1 with no direction runs back", 0, 29, 1, -28},
        {"5 to 3 runs back", 0, 5, 3, -2},
    };
    for (const Row& r : rows) {
        CSkeletonInstance s(nullptr);
        s.InitFromData(l.data);
        s.Update(nullptr, nullptr, r.from, 0, 0, 1, 1, 0);
        s.m_lastDirection = r.lastDirection;
        const float before = s.m_state->Current(0)->trackTime;
        s.Update(nullptr, nullptr, r.to, 0, 0, 1, 1, 0);
        EXPECT_NEAR((s.m_state->Current(0)->trackTime - before) * 30.0f, r.advance, 1e-3) << r.name;
    }
}

TEST(SkeletonLayer, SameArgumentsPoseOnceUntilTheFrameIsSet) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    CSkeletonInstance s(nullptr);
    s.InitFromData(l.data);
    s.Update(nullptr, nullptr, 3, 10, 10, 1, 1, 0);
    // Moving a bone by hand survives an update with the same arguments.
    s.m_skeleton->bones[1].rotation = 77;
    s.Update(nullptr, nullptr, 3, 10, 10, 1, 1, 0);
    EXPECT_EQ(s.m_skeleton->bones[1].rotation, 77.0f);
    s.SetFrame(0, 3);
    s.Update(nullptr, nullptr, 3, 10, 10, 1, 1, 0);
    EXPECT_NEAR(s.m_skeleton->bones[1].rotation, 9.0f, 1e-3);  // 3 frames of 30 at 90 degrees a second
}

struct EventLog {
    std::vector<std::string> names;
};

void Listen(SkAnimationState* state, int32_t type, int32_t, const SkEvent* e) {
    auto* log = static_cast<EventLog*>(state->rendererObject);
    if (type == SK_EVENT_KEYED) log->names.push_back(std::to_string(e->intValue) + "@" + e->stringValue);
}

TEST(SkeletonLayer, KeyedEventsFireOncePerPassInEitherDirection) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    SkStateData sd{l.data, {}};
    SkAnimationState* state = SkAnimationState_Create(&sd);
    EventLog log;
    state->rendererObject = &log;
    state->listener = Listen;
    SkSkeleton* skeleton = SkSkeleton_Create(l.data);
    state->SetAnimation(0, &l.data->animations[0], true);
    for (int i = 0; i < 80; ++i) {  // 2.67 s forwards: 0.5, 1.5 and 2.5 s
        state->Update(1.0f / 30.0f);
        state->Apply(skeleton);
    }
    EXPECT_EQ(log.names.size(), 3u);
    if (!log.names.empty()) {
        EXPECT_EQ(log.names[0], "3@");
    }
    log.names.clear();
    for (int i = 0; i < 30; ++i) {  // 1 s backwards passes 2.5 s
        state->Update(-1.0f / 30.0f);
        state->Apply(skeleton);
    }
    EXPECT_EQ(log.names.size(), 1u);
    // A jump of 1000 loops delivers a bounded number of events.
    log.names.clear();
    state->Update(1000.0f);
    state->Apply(skeleton);
    EXPECT_LE(log.names.size(), 65u);
    SkSkeleton_Dispose(skeleton);
    SkAnimationState_Dispose(state);
}

TEST(SkeletonLayer, MixFadesBoneValuesLinearly) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    SkStateData sd{l.data, {}};
    sd.SetMix(&l.data->animations[0], &l.data->animations[1], 0.5f);
    SkAnimationState* state = SkAnimationState_Create(&sd);
    SkSkeleton* skeleton = SkSkeleton_Create(l.data);
    state->SetAnimation(0, &l.data->animations[0], true);
    state->Update(0.5f);  // spin at 45 degrees
    state->Apply(skeleton);
    state->SetAnimation(0, &l.data->animations[1], true);
    state->Update(0.25f);  // half way into the mix; spin has reached 67.5
    state->Apply(skeleton);
    EXPECT_NEAR(skeleton->bones[1].rotation, 67.5f * 0.5f, 1e-3);
    state->Update(0.5f);  // the mix is over
    state->Apply(skeleton);
    EXPECT_NEAR(skeleton->bones[1].rotation, 0.0f, 1e-3);
    SkSkeleton_Dispose(skeleton);
    SkAnimationState_Dispose(state);
}

TEST(SkeletonLayer, SlotColoursClampAndUnknownSlotsAnswerDefaults) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    CSkeletonInstance s(nullptr);
    s.InitFromData(l.data);
    s.m_skeleton->slots[0] = {1.2f, 0.5f, 0.0f, 1.0f, s.m_skeleton->slots[0].attachment};
    EXPECT_EQ(s.GetSlotColour("body"), 0xFF000000LL + 127 * 256 + 255);
    EXPECT_EQ(s.GetSlotColour("nothing"), -1);
    EXPECT_EQ(s.GetSlotAlpha("nothing"), 1.0f);
    s.SetSlotColour("body", 0x0000FF);
    s.SetSlotAlpha("body", 0.25f);
    EXPECT_EQ(s.GetSlotColour("body"), 0xFF0000FFLL);
    EXPECT_EQ(s.GetSlotAlpha("body"), 0.25f);
    EXPECT_STREQ(s.GetAttachmentName("body"), "square");
    s.SetAttachment("body", nullptr, false);
    EXPECT_STREQ(s.GetAttachmentName("body"), "");
    s.SetAttachment("body", "square", false);
    EXPECT_STREQ(s.GetAttachmentName("body"), "square");
    s.SetAttachment("body", "missing", false);
    EXPECT_STREQ(s.GetAttachmentName("body"), "square");
    EXPECT_STREQ(s.GetAnimationName(0), "spin");
    EXPECT_STREQ(s.GetAnimationName(3), "");
    s.SetAnimation("nope");
    EXPECT_STREQ(s.GetAnimationName(0), "spin");
}

TEST(SkeletonLayer, CopiesKeepAnimationSkinAndPose) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    CSkeletonInstance s(nullptr);
    s.InitFromData(l.data);
    s.SetAnimation("still");
    s.SetSkin("alt");
    s.m_drawCollision = true;
    s.Update(nullptr, nullptr, 4, 20, 30, 2, 1, 10);
    std::unique_ptr<CSkeletonInstance> copy(SkeletonInstance_Copy(&s));
    EXPECT_STREQ(copy->GetAnimationName(0), "still");
    EXPECT_STREQ(copy->GetSkinName(), "alt");
    EXPECT_TRUE(copy->m_drawCollision);
    EXPECT_EQ(copy->m_skeleton->x, 20.0f);
    EXPECT_EQ(copy->m_skeleton->bones[0].scaleX, 2.0f);
    EXPECT_EQ(copy->m_skeleton->bones[0].rotation, -10.0f);
    EXPECT_STREQ(copy->GetAttachmentName("body"), "square");
}

TEST(SkeletonLayer, DamagedTextsFailCleanly) {
    const std::string json = kJson;
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = json;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const struct {
        const char* name;
        std::string json;
    } rows[] = {
        {"truncated", json.substr(0, json.size() / 2)},
        {"not an object", "[1, 2]"},
        {"parent after the child", replaced(R"("parent": "root")", R"("parent": "child")")},
        {"unknown parent", replaced(R"("parent": "root")", R"("parent": "ghost")")},
        {"second root", replaced(R"(, "parent": "root")", "")},
        {"slot on a missing bone", replaced(R"("bone": "child", "attachment": "square")", R"("bone": "x")")},
        {"skin of a missing slot", replaced(R"("body": {"square")", R"("ghost": {"square")")},
        {"region not in the atlas", replaced(R"("square": {"width")", R"("other": {"width")")},
        {"event not declared", replaced(R"("name": "hit")", R"("name": "miss")")},
        {"bad colour", replaced("ff8000ff", "zz8000ff")},
        {"bounding box weights past their bones",
         replaced("[-8, -8, 8, -8, 8, 8, -8, 8]", "[1, 5, 0, 0, 1, 1, 5, 0, 0, 1], \"vertexCount\": 2")},
        {"frame times backwards", replaced(R"({"time": 1, "angle": 90})", R"({"time": -1, "angle": 90})")},
    };
    for (const auto& r : rows) {
        Loaded l(r.json);
        EXPECT_EQ(l.data, nullptr) << r.name;
        EXPECT_FALSE(l.error.empty()) << r.name;
    }
    // A mesh whose triangles name a vertex it lacks; a draw order off the end.
    const std::string mesh = replaced(R"({"width": 16, "height": 16})",
                                      R"({"type": "mesh", "uvs": [0,0, 1,0, 1,1], "vertices": [0,0, 16,0, 16,16],
                                          "triangles": [0, 1, 3]})");
    EXPECT_EQ(Loaded(mesh).data, nullptr);
    const std::string order = replaced(R"("events": [{"time": 0.5)",
                                       R"("drawOrder": [{"time": 0, "offsets": [{"slot": "hitbox", "offset": 4}]}],
                                          "events": [{"time": 0.5)");
    EXPECT_EQ(Loaded(order).data, nullptr);
    // Every single-byte flip of the text either reads or fails, never more.
    for (size_t i = 0; i < json.size(); i += 7) {
        std::string t = json;
        t[i] = char(t[i] ^ 0x20);
        Loaded l(t);
        EXPECT_TRUE(l.data != nullptr || !l.error.empty());
    }
    // A field before any page name is the atlas reader's error.
    Loaded atlas(kJson, "size: 32, 32\nhero.png\n");
    EXPECT_EQ(atlas.atlas, nullptr);
    EXPECT_FALSE(atlas.error.empty());
}

TEST(SkeletonLayer, MeshesWeightsAndClippingProduceTriangles) {
    const std::string json = R"({
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "c"}, {"name": "m", "bone": "root", "attachment": "square"}],
      "skins": [{"name": "default", "attachments": {
        "clip": {"c": {"type": "clipping", "end": "m", "vertices": [0, 0, 4, 0, 4, 4, 0, 4]}},
        "m": {"square": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
                         "vertices": [1, 0, 0, 0, 1,  2, 0, 0, 0, 0.5, 1, 8, 0, 0.5,  1, 1, 0, 8, 1]}}}}]
    })";
    Loaded l(json);
    ASSERT_NE(l.data, nullptr) << l.error;
    SkYDown = false;
    SkSkeleton* s = SkSkeleton_Create(l.data);
    const SkAttachment* mesh = s->slots[1].attachment;
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->weighted);
    std::vector<float> w(6);
    SkAttachment_ComputeWorld(mesh, s, 1, w.data());
    // Vertex 1 is half on the root at (0, 0) and half on the arm at (18, 0).
    EXPECT_NEAR(w[2], 9.0f, 1e-4);
    EXPECT_NEAR(w[4], 10.0f, 1e-4);
    EXPECT_NEAR(w[5], 8.0f, 1e-4);
    SkClipper clipper;
    clipper.Start(s, 0, s->slots[0].attachment);
    ASSERT_TRUE(clipper.active);
    const float big[6] = {-10, -10, 20, -10, -10, 20};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t tri[3] = {0, 1, 2};
    clipper.Clip(big, uvs, tri, 1);
    ASSERT_GE(clipper.outTriangles.size(), 3u);
    for (size_t i = 0; i < clipper.outVertices.size(); ++i) {
        EXPECT_GE(clipper.outVertices[i], -1e-4f);
        EXPECT_LE(clipper.outVertices[i], 4 + 1e-4f);
    }
    clipper.EndSlot(1);
    EXPECT_FALSE(clipper.active);
    SkSkeleton_Dispose(s);
    SkYDown = true;
}

// Page images of a version-2 record go to the pages in order; pages past
// them reuse the last. An empty atlas text gives an atlas of no pages.
TEST(SkeletonLayer, RecordPagesTakeThePreparedImagesInOrder) {
    auto png = [](int side) {
        return zvtools::EncodeRgbaPng(side, side, std::vector<uint8_t>(size_t(side) * side * 4, 255));
    };
    std::vector<zvtools::SkeletonPageImage> pages(2);
    pages[0] = {8, 8, png(8)};
    pages[1] = {4, 4, png(4)};
    // Regions on the first and the third page: their UVs come from the size
    // of the image each page took (8 and 4 texels wide).
    const std::string json = R"({"bones": [{"name": "root"}],
        "slots": [{"name": "sa", "bone": "root", "attachment": "ra"}, {"name": "sc", "bone": "root", "attachment": "rc"}],
        "skins": [{"name": "default", "attachments": {"sa": {"ra": {"width": 2, "height": 2}},
                                                        "sc": {"rc": {"width": 2, "height": 2}}}}]})";
    const std::string atlas = "a.png\nra\n  xy: 0, 0\n  size: 2, 2\n\nb.png\n\nc.png\nrc\n  xy: 0, 0\n  size: 2, 2\n";
    std::vector<uint8_t> record = zvtools::EncodeSkeletonRecord(2, json, atlas, pages);
    CSkeletonSprite sprite;
    sprite.LoadFromChunkPages(record.data() + 4, uint32_t(record.size() - 4));
    ASSERT_TRUE(sprite.IsValid()) << sprite.ErrorText();
    ASSERT_EQ(sprite.GetPageCount(), 3);
    const SkSkin* skin = sprite.Data()->defaultSkin;
    ASSERT_NE(skin, nullptr);
    EXPECT_FLOAT_EQ(skin->Find(0, "ra")->uvs[4], 2.0f / 8.0f);
    EXPECT_FLOAT_EQ(skin->Find(1, "rc")->uvs[4], 2.0f / 4.0f);
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(Texture_Exists(sprite.GetPageTexture(n))) << n;
    EXPECT_EQ(sprite.GetPageTexture(7), sprite.GetPageTexture(0));
    EXPECT_EQ(sprite.GetPageTexture(-1), sprite.GetPageTexture(0));
    // A record whose page count is larger than its bytes can hold.
    std::vector<uint8_t> lying = record;
    lying[12] = 200;
    CSkeletonSprite broken;
    broken.LoadFromChunkPages(lying.data() + 4, uint32_t(lying.size() - 4));
    EXPECT_FALSE(broken.IsValid());
    // Version 0 with no atlas text: no pages, no regions.
    std::vector<uint8_t> bare = zvtools::EncodeSkeletonRecord(0, R"({"bones": [{"name": "root"}]})", "", {});
    CSkeletonSprite empty;
    empty.LoadFromChunk(bare.data() + 4, uint32_t(bare.size() - 4));
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetPageCount(), 0);
    EXPECT_EQ(empty.GetPageTexture(0), -1);
}

// Slots under a point: edges are outside, so a point on the edge two
// squares share lists neither; overlapping squares list both, the one later
// in draw order first.
TEST(SkeletonLayer, SlotsUnderAPointListTheLaterFirstAndNotOnEdges) {
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "l", "parent": "root", "x": -8},
                                           {"name": "r", "parent": "root", "x": 8}, {"name": "o", "parent": "root", "x": 12}],
        "slots": [{"name": "left", "bone": "l", "attachment": "sq"}, {"name": "right", "bone": "r", "attachment": "sq"},
                  {"name": "over", "bone": "o", "attachment": "sq"}],
        "skins": [{"name": "default", "attachments": {"left": {"sq": {"width": 16, "height": 16}},
                   "right": {"sq": {"width": 16, "height": 16}}, "over": {"sq": {"width": 16, "height": 16}}}}]})";
    const std::string atlas = "p.png\nsize: 16, 16\nsq\n  xy: 0, 0\n  size: 16, 16\n";
    std::vector<uint8_t> record = zvtools::EncodeSkeletonRecord(0, json, atlas, {});
    CSkeletonSprite sprite;
    sprite.LoadFromChunk(record.data() + 4, uint32_t(record.size() - 4));
    ASSERT_TRUE(sprite.IsValid()) << sprite.ErrorText();
    const int32_t list = DsList_Create();
    auto names = [&](float px, float py) {
        sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, list, 0, 50, 50, 1, 1, 0, px, py);
        std::string all;
        for (int32_t i = 0; i < DsList_Size(list); ++i) all += std::string(DsList_GetString(list, i)) + ";";
        return all;
    };
    EXPECT_EQ(names(50, 50), "");
    EXPECT_EQ(names(60, 50), "over;right;");
    EXPECT_EQ(names(45, 45), "left;");
    EXPECT_EQ(names(90, 50), "");
    DsList_Destroy(list);
}

// Frames per animation by the rate table: with the new-format flag the
// sprite's playback speed unless its speed type is 1 (then the game speed);
// without it the room speed, 30 with no room.
TEST(SkeletonLayer, AnimationFramesFollowTheRateTable) {
    Loaded l(kJson);
    ASSERT_NE(l.data, nullptr) << l.error;
    CSkeletonInstance s(nullptr);
    s.InitFromData(l.data);
    s.SetAnimation("still");  // 2 s
    CSprite sprite;
    sprite.m_playbackSpeed = 15.0f;
    const bool era = Game_LayerEra;
    Game_FrameTimer.SetFPS(60.0);
    Game_LayerEra = true;
    sprite.m_speedType = 0;
    EXPECT_EQ(s.GetAnimationFrames(&sprite, 0), 30.0f);
    sprite.m_speedType = 1;
    EXPECT_EQ(s.GetAnimationFrames(&sprite, 0), 120.0f);
    EXPECT_EQ(s.GetAnimationFrames(nullptr, 0), 120.0f);
    Game_LayerEra = false;
    EXPECT_EQ(s.GetAnimationFrames(&sprite, 0), 60.0f);
    EXPECT_EQ(s.GetAnimationFrames(&sprite, 4), 0.0f);
    EXPECT_EQ(s.GetAnimationFramesByName("still"), 60);
    EXPECT_EQ(s.GetAnimationFramesByName("nope"), 0);
    Game_LayerEra = era;
}

TEST(SkeletonLayer, BlendFactorsByModeAndAlpha) {
    // bm_ numbers: 2 one, 4 inverse source colour, 5 source alpha, 6 inverse
    // source alpha, 9 destination colour.
    const struct {
        int mode;
        bool premultiplied;
        int source, destination;
    } rows[] = {{0, true, 2, 6},  {0, false, 5, 6}, {1, true, 2, 2}, {1, false, 5, 2}, {2, true, 9, 6},
                {2, false, 9, 6}, {3, true, 2, 4},  {3, false, 2, 4}, {7, true, 5, 6}, {-1, false, 5, 6}};
    for (const auto& r : rows) {
        int32_t source = 0, destination = 0;
        Skeleton_BlendFactors(r.mode, r.premultiplied, &source, &destination);
        EXPECT_EQ(source, r.source) << r.mode << " " << r.premultiplied;
        EXPECT_EQ(destination, r.destination) << r.mode << " " << r.premultiplied;
    }
}

TEST(SkeletonLayer, BoundsOfASkeletonWithoutBoundingBoxesAreNone) {
    Loaded l(R"({"bones": [{"name": "root"}], "animations": {"a": {}}})");
    ASSERT_NE(l.data, nullptr) << l.error;
    CSkeletonInstance s(nullptr);
    s.InitFromData(l.data);
    int32_t rect[4] = {7, 7, 7, 7};
    EXPECT_FALSE(s.GetBounds(rect, 0, 10, 10, 1, 1, 0));
    EXPECT_EQ(rect[0], 7);
    float x0, y0, x1, y1;
    EXPECT_FALSE(s.GetMinMax(&x0, &y0, &x1, &y1));
    EXPECT_EQ(s.GetNumBounds(), 0);
    EXPECT_FALSE(s.CollidePoint(0, 10, 10, 1, 1, 0, 10, 10));
    // An animation of no length advances nothing.
    s.Update(nullptr, nullptr, 5, 10, 10, 1, 1, 0);
    EXPECT_EQ(s.m_state->Current(0)->trackTime, 0.0f);
}

}  // namespace

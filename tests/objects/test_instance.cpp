// The instance record: defaults, attaching to an object, the setters that
// keep flags right, sprites and image numbers, alarms, changing object and
// relinking into the room's depth order, copying, deactivation, destruction
// and the field dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "core/game_file.h"
#include "foundation/console.h"
#include "lib/skeleton_data.h"
#include "objects/objects.h"
#include "script/script.h"
#include "objects/instance.h"
#include "world_support.h"

namespace {

// Sets raw fields and the object, sprite or room tables, calls one CInstance method, then reads
// back fields, object lists, pending lists or the room's order. The fixture clears the object and
// sprite tables before each test. Make records its instances in made, which owns them until
// TearDown, so a test that deletes one itself has to call Forget first. The pending lists and
// Game_LayerEra are globals, and TearDown empties or resets them so that no test inherits
// another's state.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        TestSprites_Clear();
        Game_LayerEra = false;
    }
    void TearDown() override {
        // Instances go before the room, the pending lists and the objects, because deleting one
        // unlinks it from the lists it is still in, and those must still exist.
        for (CInstance* instance : made) delete instance;
        TestRoom_Close();
        PendingList_Free(&Run_ObjectChangedList);
        PendingList_Free(&Run_DepthChangedList);
        PendingList_Free(&Run_ActivationChangedList);
        Object_FreeAll();
        TestSprites_Clear();
        Game_LayerEra = false;
    }

    // The id follows from the length of made, so the first instance of a test is 100001. After
    // Forget an id can come up again: with two made and one forgotten, the next is 100002 once
    // more. With add false the instance stays out of its object's lists.
    CInstance* Make(int32_t object, float x = 0, float y = 0, bool add = true) {
        CInstance* instance = new CInstance(100001 + static_cast<int32_t>(made.size()), object, add, x, y);
        made.push_back(instance);
        return instance;
    }
    void Forget(CInstance* instance) { made.erase(std::find(made.begin(), made.end(), instance)); }

    std::vector<CInstance*> made;
};

std::vector<CInstance*> Listed(const CObjectInstanceList& list) {
    std::vector<CInstance*> v;
    for (CObjectInstanceNode* n = list.head; n; n = n->next) v.push_back(n->instance);
    return v;
}

TEST_F(InstanceTest, ANewInstanceHasTheDocumentedDefaults) {
    // Set before construction because the new instance takes its creation stamp from this global.
    // SetUp does not reset it, so the test puts 0 back itself.
    Instance_PassStamp = 41;
    CInstance* i = Make(5, 12.5f, -3.0f);
    EXPECT_EQ(i->i_objectIndex, 5);
    EXPECT_EQ(i->i_object, nullptr);
    EXPECT_EQ(i->i_creationStamp, 41);
    for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a) EXPECT_EQ(i->i_alarms[a], -1) << a;
    EXPECT_EQ(i->i_gravityDirection, 270.0f);
    EXPECT_FALSE(i->i_flags & INSTANCE_UNTRANSFORMED);
    EXPECT_EQ(i->i_spriteIndex, -1);
    EXPECT_EQ(i->i_imageSpeed, 1.0f);
    EXPECT_EQ(i->i_imageXScale, 1.0f);
    EXPECT_EQ(i->i_imageBlend, 0xFFFFFFu);
    EXPECT_EQ(i->i_imageAlpha, 1.0f);
    EXPECT_EQ(i->i_xstart, 12.5f);
    EXPECT_EQ(i->i_yprevious, -3.0f);
    EXPECT_EQ(i->i_layerId, -1);
    EXPECT_EQ(i->i_mouseOver, 2);
    EXPECT_EQ(i->i_lastFrameCount, -1.0f);
    EXPECT_EQ(i->i_collisionPassStamp, -1);
    EXPECT_EQ(i->i_motion, nullptr);
    EXPECT_GE(i->m_tableIndex, 0);
    EXPECT_EQ(i->m_objectKind, OBJECT_KIND_INSTANCE);
    Instance_PassStamp = 0;

    // Index -1 is stored as 0, and the pointer is still null since the test adds no object 0.
    i->SetObject(-1, true);
    EXPECT_EQ(i->i_objectIndex, 0);
    EXPECT_EQ(i->i_object, nullptr);
}

TEST_F(InstanceTest, AttachingTakesTheObjectsDefaults) {
    TestSprites_Set(2, 3);
    CObject* o = TestObjects_Add(0);
    o->m_flags = OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISIONS_ENABLED;
    o->m_depth = 7;
    o->m_mask = 3;
    o->m_sprite = 2;
    CInstance* i = Make(0);
    EXPECT_EQ(i->i_object, o);
    // An exact comparison: OBJECT_COLLISIONS_ENABLED adds no bit to the instance, and visible
    // stays off because the object lacks it.
    EXPECT_EQ(i->i_flags, INSTANCE_SOLID | INSTANCE_PERSISTENT | INSTANCE_BBOX_DIRTY);
    EXPECT_EQ(i->i_depth, 7.0f);
    EXPECT_EQ(i->i_maskIndex, 3);
    EXPECT_EQ(i->i_spriteIndex, 2);
    EXPECT_EQ(i->GetImageNumber(), 3.0f);
    EXPECT_EQ(Listed(o->m_instances), std::vector<CInstance*>{i});

    // Attaching again replaces the flags taken from the object instead of adding to them: solid
    // and persistent go off, visible comes on.
    o->m_flags = OBJECT_VISIBLE;
    i->SetObject(0, false);
    EXPECT_EQ(i->i_flags & (INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT), INSTANCE_VISIBLE);
    EXPECT_TRUE(Listed(o->m_instances).empty()) << "attached without joining the lists";
}

TEST_F(InstanceTest, ScaleAndAngleSettersKeepTheUntransformedFlag) {
    CInstance* i = Make(0);
    i->i_flags = 0;
    i->SetImageXScale(1.0f);
    EXPECT_EQ(i->i_flags, 0u) << "the value it already has changes nothing";

    i->SetImageXScale(2.0f);
    EXPECT_EQ(i->i_flags, INSTANCE_BBOX_DIRTY);
    // Back at scale 1, with angle 0 and alpha 1, the bit returns, so the setter works it out from
    // the current fields.
    i->SetImageXScale(1.0f);
    EXPECT_EQ(i->i_flags, INSTANCE_BBOX_DIRTY | INSTANCE_UNTRANSFORMED);
    i->SetImageAngle(90.0f);
    EXPECT_FALSE(i->i_flags & INSTANCE_UNTRANSFORMED);
    i->SetImageAngle(0.0f);
    // Alpha is written straight to the field, so no flag changes yet. Going through y scale 3
    // makes the last call a real change, which then works out the bit with alpha 0.5.
    i->i_imageAlpha = 0.5f;
    i->SetImageYScale(3.0f);
    i->SetImageYScale(1.0f);
    EXPECT_FALSE(i->i_flags & INSTANCE_UNTRANSFORMED) << "alpha is not 1";

    i->i_flags = 0;
    i->SetImageAngle(NAN);
    // The first call took the angle from 0 to NaN, a change in any case. Clearing the flags
    // isolates the second, where old and new are both NaN.
    i->i_flags = 0;
    i->SetImageAngle(NAN);
    EXPECT_TRUE(i->i_flags & INSTANCE_BBOX_DIRTY) << "a NaN always differs";
}

// An index below the new sprite's frame count is kept with its fraction. Otherwise it goes to 0
// and is not wrapped: 5.5 on four frames gives 0, not 1.5.
TEST_F(InstanceTest, ChangingTheSpriteKeepsAnImageIndexThatFits) {
    TestSprites_Set(1, 4);
    const struct {
        const char* name;
        float before;
        int32_t sprite;
        float after;
    } rows[] = {
        {"beyond the frames", 5.5f, 1, 0.0f},
        {"inside the frames", 3.9f, 1, 3.9f},
        {"exactly the frame count", 4.0f, 1, 0.0f},
        {"a missing sprite has no frames", 0.5f, 9, 0.0f},
    };
    for (const auto& row : rows) {
        CInstance* i = Make(0);
        i->i_imageIndex = row.before;
        i->SetSprite(row.sprite);
        EXPECT_EQ(i->i_imageIndex, row.after) << row.name;
        EXPECT_EQ(i->i_spriteIndex, row.sprite) << row.name;
    }
    CInstance* same = Make(0);
    same->SetSprite(1);
    same->i_imageIndex = 7.0f;
    same->SetSprite(1);
    EXPECT_EQ(same->i_imageIndex, 7.0f) << "the same sprite changes nothing";
    EXPECT_EQ(same->GetImageNumber(), 4.0f);
    same->SetSprite(9);
    EXPECT_EQ(same->GetImageNumber(), 0.0f);
}

TEST_F(InstanceTest, ASkeletonAnimationOfChangedLengthRescalesTheImageIndex) {
    // A skeleton of two animations, 15 and 30 frames long at 30 frames a
    // second (no room), and no atlas pages.
    const std::string json = R"({"bones": [{"name": "root"}], "animations": {
        "short": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 0.5}]}}},
        "long": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 1}]}}}}})";
    std::vector<uint8_t> record = zvtools::EncodeSkeletonRecord(0, json, "", {});
    // The sprite gets 10 frames, which matches neither animation, so the 15 and 30 expected below
    // must come from the skeleton.
    TestSprites_Set(3, 10, SPRITE_KIND_SKELETON);
    Sprite_Data(3)->LoadSkeletonRecord(record.data(), uint32_t(record.size()), "skeleton");
    CInstance* i = Make(0);
    i->SetSprite(3);
    ASSERT_NE(i->i_skeleton, nullptr);
    i->i_imageIndex = 3.0f;
    EXPECT_EQ(i->GetImageIndex(), 3.0f);
    EXPECT_EQ(i->i_lastFrameCount, 15.0f);

    i->i_skeleton->SetAnimation("long");
    i->i_skeleton->m_lastFrame = 4.5f;
    // The getter itself does the rescaling, so this read has to come before the two checks below.
    // Going from 15 to 30 frames doubles both values: 3 becomes 6 and 4.5 becomes 9.
    EXPECT_EQ(i->GetImageIndex(), 6.0f);
    EXPECT_EQ(i->i_skeleton->m_lastFrame, 9.0f);
    EXPECT_EQ(i->i_lastFrameCount, 30.0f);
}

TEST_F(InstanceTest, AlarmsOutsideZeroToElevenReadMinusOneAndAreNotWritten) {
    CInstance* i = Make(0);
    i->SetAlarm(11, 5);
    i->SetAlarm(12, 6);
    i->SetAlarm(-1, 7);
    EXPECT_EQ(i->GetAlarm(11), 5);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
    // Slots 0 to 10 are untouched, so the rejected writes were not clamped or wrapped into a valid
    // slot.
    for (int a = 0; a < 11; ++a) EXPECT_EQ(i->GetAlarm(a), -1);
}

TEST_F(InstanceTest, RelinkingPlacesTheInstanceAfterTheLastEqualOrSmallerKey) {
    TestObjects_Add(0);
    TestRoom_Open();
    // Outside the object lists: relinking adds an instance to them.
    CInstance* a = Make(0, 0, 0, false);
    CInstance* b = Make(0, 0, 0, false);
    CInstance* c = Make(0, 0, 0, false);
    a->i_depth = 0;
    b->i_depth = 10;
    c->i_depth = 20;
    for (CInstance* i : {a, b, c}) TestRoom_Append(i);

    CInstance* d = Make(0, 0, 0, false);
    d->i_depth = 10;
    // d was not in the room before. It ties with b at 10 and goes behind it, and relinking copies
    // i_depth into i_depthKey.
    d->RelinkInRoom();
    EXPECT_EQ(TestRoom_Order(), (std::vector<CInstance*>{a, b, d, c}));
    EXPECT_EQ(Objects_Host.Room_CurrentActiveList()->count, 4);
    EXPECT_EQ(d->i_depthKey, 10.0f);

    a->i_depth = 15;
    a->RelinkInRoom();
    EXPECT_EQ(TestRoom_Order(), (std::vector<CInstance*>{b, d, a, c}));
    // Smaller than every other key, so c becomes the head and a is left as the tail. A move leaves
    // no second link behind.
    c->i_depth = -5;
    c->RelinkInRoom();
    EXPECT_EQ(TestRoom_Order(), (std::vector<CInstance*>{c, b, d, a}));
    EXPECT_EQ(Objects_Host.Room_CurrentActiveList()->tail, a);
    EXPECT_EQ(Objects_Host.Room_CurrentActiveList()->count, 4);

    CInstance* off = Make(0, 0, 0, false);
    off->SetDeactivated(true);
    off->RelinkInRoom();
    EXPECT_EQ(Objects_Host.Room_CurrentActiveList()->count, 4) << "a deactivated instance stays out";
}

TEST_F(InstanceTest, ChangingObjectTakesEffectAtOnceAndRelinksLater) {
    TestSprites_Set(4, 2);
    CObject* from = TestObjects_Add(0);
    CObject* to = TestObjects_Add(1);
    to->m_flags = OBJECT_SOLID;
    to->m_depth = 30;
    to->m_mask = 6;
    to->m_sprite = 4;
    TestRoom_Open();
    CInstance* i = Make(0);
    TestRoom_Append(i);

    i->ChangeObject(1);
    i->ChangeObject(1);
    EXPECT_EQ(Run_ObjectChangedList.count, 1) << "entered once";
    EXPECT_EQ(Run_DepthChangedList.count, 1);
    EXPECT_EQ(i->i_objectIndex, 1);
    EXPECT_EQ(i->i_object, to);
    // The old object is remembered because the instance stays in its lists until RelinkInRoom
    // moves it over.
    EXPECT_EQ(i->i_previousObject, from);
    EXPECT_EQ(i->i_maskIndex, 6);
    EXPECT_EQ(i->i_spriteIndex, 4);
    EXPECT_EQ(i->i_depth, 30.0f);
    EXPECT_EQ(i->i_flags & (INSTANCE_SOLID | INSTANCE_VISIBLE), INSTANCE_SOLID);
    EXPECT_EQ(Listed(from->m_instances), std::vector<CInstance*>{i}) << "still in the old lists";
    EXPECT_TRUE(Listed(to->m_instances).empty());

    i->RelinkInRoom();
    EXPECT_EQ(i->i_previousObject, nullptr);
    EXPECT_TRUE(Listed(from->m_instances).empty());
    EXPECT_EQ(Listed(to->m_allInstances), std::vector<CInstance*>{i});

    // In layer mode the depth is the layer's business.
    Game_LayerEra = true;
    // Emptied so that the count of 0 below shows that ChangeObject entered nothing in layer mode.
    PendingList_Clear(&Run_DepthChangedList);
    i->i_depth = 3;
    i->ChangeObject(0);
    EXPECT_EQ(i->i_depth, 3.0f);
    EXPECT_EQ(Run_DepthChangedList.count, 0);

    i->ChangeObject(77);
    EXPECT_EQ(i->i_objectIndex, 77);
    EXPECT_EQ(i->i_object, nullptr);
}

TEST_F(InstanceTest, DestroyingLeavesEveryListItWasIn) {
    CObject* from = TestObjects_Add(0);
    CObject* to = TestObjects_Add(1);
    CInstance* i = Make(0);
    // The instance is now in the old object's lists and two pending lists, while i_object already
    // names the new object. Unlinking through i_object alone would leave a dangling entry in the
    // old lists.
    i->ChangeObject(1);
    PendingList_AddOnce(&Run_ActivationChangedList, i);
    Forget(i);
    delete i;
    EXPECT_EQ(Run_ObjectChangedList.count, 0);
    EXPECT_EQ(Run_DepthChangedList.count, 0);
    EXPECT_EQ(Run_ActivationChangedList.count, 0);
    EXPECT_TRUE(Listed(from->m_allInstances).empty()) << "not left behind in the old object's lists";
    EXPECT_TRUE(Listed(to->m_allInstances).empty());
}

TEST_F(InstanceTest, CopyingTakesStateButNotIdentityLinks) {
    CObject* o = TestObjects_Add(2);
    CInstance* source = Make(2, 5, 6);
    source->i_imageXScale = 3;
    source->i_hspeed = 1.5f;
    source->i_alarms[4] = 9;
    source->i_layerId = 8;
    source->i_flags |= INSTANCE_PERSISTENT;
    source->i_bboxRight = 40;
    source->i_creationStamp = 99;
    source->i_depthKey = 12;
    source->StartPath(-1, false, 0, 0, 1, 0);
    // Written past the setter, so the source holds a position outside 0 to 1 that the copy has to
    // clamp.
    source->i_motion->path_position = 1.5f;
    source->i_motion->timeline_index = 4;
    RValue* value = source->FindOrAllocSlot(0);
    RValue_SetReal(value, 42);

    // Built for object 0 and outside the lists, so the object, the id and the list entry checked
    // below come from CopyFrom.
    CInstance* copy = Make(0, 0, 0, false);
    copy->CopyFrom(source, true);
    EXPECT_EQ(copy->i_id, source->i_id);
    EXPECT_EQ(copy->i_x, 5.0f);
    EXPECT_EQ(copy->i_imageXScale, 3.0f);
    EXPECT_EQ(copy->i_hspeed, 1.5f);
    EXPECT_EQ(copy->i_alarms[4], 9);
    EXPECT_EQ(copy->i_layerId, 8);
    EXPECT_EQ(copy->i_flags, source->i_flags);
    EXPECT_EQ(copy->i_bboxRight, 40);
    EXPECT_EQ(copy->i_object, o);
    EXPECT_NE(copy->i_creationStamp, 99);
    EXPECT_EQ(copy->i_depthKey, 0.0f);
    ASSERT_NE(copy->i_motion, nullptr);
    EXPECT_NE(copy->i_motion, source->i_motion);
    EXPECT_EQ(copy->i_motion->path_position, 1.0f) << "clamped";
    EXPECT_EQ(copy->i_motion->timeline_index, 4);
    RValue* copied = copy->FindSlot(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, value);
    EXPECT_EQ(copied->real, 42.0);
    EXPECT_EQ(Listed(o->m_instances), (std::vector<CInstance*>{source, copy}));
}

TEST_F(InstanceTest, DeactivationFlagsTheActiveSetOnlyWhenItChanges) {
    CInstance* i = Make(0);
    // Both entries are cleared here because SetUp does not do it, so a set entry must come from
    // the calls below.
    Instance_ActiveSetChanged[0] = Instance_ActiveSetChanged[1] = false;
    i->SetDeactivated(false);
    EXPECT_FALSE(Instance_ActiveSetChanged[0]);
    i->SetDeactivated(true);
    EXPECT_TRUE(i->i_flags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(Instance_ActiveSetChanged[0] && Instance_ActiveSetChanged[1]);
    Instance_ActiveSetChanged[0] = Instance_ActiveSetChanged[1] = false;
    i->SetDeactivated(false);
    EXPECT_FALSE(i->i_flags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(Instance_ActiveSetChanged[0]);
}

TEST_F(InstanceTest, TheDumpWritesOneLinePerField) {
    CInstance* i = Make(0, 2, 3);
    i->i_alarms[10] = 4;
    TErrStreamConsole console;
    i->DebugDump(&console);
    const std::string text = console.Text();
    // Position 0 means the dump has to begin with these three lines, while the ones checked below
    // may stand anywhere.
    EXPECT_EQ(text.find("i_id                   = 100001\n"
                        "i_spriteindex          = -1(<undefined>)\n"
                        "i_imageindex           = 0.000000\n"),
              0u)
        << text;
    // The newline at the end of each keeps a longer value from matching. Timer lines put fixed
    // padding after the bracket, so [10] and [0] do not align.
    for (const char* line : {"i_gravitydir           = 270.000000\n", "i_x                    = 2.000000\n",
                             "i_bbox.bottom          = 0\n", "i_objindex             = 0\n",
                             "i_timer[10]           = 4\n", "i_timer[0]           = -1\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
}

}  // namespace

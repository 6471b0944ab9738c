// The order of a room's layers and of a layer's elements: layers by depth
// (a layer whose depth grows goes after the layers of its new depth, one
// whose depth shrinks before them), a dynamic layer merged into a dynamic
// layer of its new depth, elements inserted behind the active instances'
// elements, deactivated instances' elements kept at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/instance.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "runtime/runtime.h"

namespace {

class LayerOrder : public ::testing::Test {
protected:
    void SetUp() override {
        Game_LayerEra = true;
        CLayerManager::Init();
        room = new CRoom();
        Run_CurrentRoom = room;
    }
    void TearDown() override {
        CLayerManager::RemoveAllLayers(room);
        DropInstances();
        delete room;
        Run_CurrentRoom = nullptr;
        Game_LayerEra = false;
    }
    // Layer names in list order (dynamic layers as "dyn<depth>").
    std::string Layers() const {
        std::string out;
        RoomLayerSet* set = Layer_Set(room, false);
        int32_t counted = 0;
        for (CLayer* l = set ? set->first : nullptr; l; l = l->m_next, ++counted) {
            if (!out.empty()) out += ",";
            out += l->m_name ? l->m_name : "dyn" + std::to_string(l->m_depth);
            // The backward link and the id map agree with the forward walk.
            if (l->m_next) {
                EXPECT_EQ(l->m_next->m_prev, l);
            }
            EXPECT_EQ(Room_GetLayerFromID(room, l->m_id), l);
        }
        EXPECT_EQ(set ? set->count : 0, counted);
        return out;
    }
    // Element ids of a layer in list order, the count checked.
    static std::vector<int32_t> Elements(const CLayer* layer) {
        std::vector<int32_t> ids;
        for (CLayerElement* e = layer->m_first; e; e = e->m_next) {
            ids.push_back(e->m_id);
            EXPECT_EQ(e->m_layer, layer);
        }
        EXPECT_EQ(layer->m_count, static_cast<int32_t>(ids.size()));
        return ids;
    }
    CLayer* Named(const char* name, int32_t depth) { return CLayerManager::AddLayer(room, depth, name); }
    int32_t AddSprite(CLayer* layer) {
        return CLayerManager::AddElementToLayer(room, layer, CLayerManager::GetNewSpriteElement(), true);
    }
    CInstance* Instance(int32_t id, bool deactivated) {
        CInstance* i = new CInstance(id, -1, false, 0, 0);
        if (deactivated) i->i_flags |= INSTANCE_DEACTIVATED;
        Instance_IdMap.Insert(id, i);
        instances.push_back(i);
        return i;
    }
    // The element id of the instance placed on the layer.
    int32_t Place(CLayer* layer, CInstance* instance) {
        CLayerManager::AddInstanceToLayer(room, layer, instance);
        auto* found = Layer_Set(room, false)->instanceIds.Find(instance->i_id);
        return found ? found->value->m_id : -1;
    }
    void DropInstances() {
        for (CInstance* i : instances) {
            Instance_IdMap.Delete(i->i_id);
            delete i;
        }
        instances.clear();
    }
    CRoom* room = nullptr;
    std::vector<CInstance*> instances;
};

TEST_F(LayerOrder, DepthChangesPlaceALayerAmongThoseOfItsNewDepth) {
    struct Step {
        const char* layer;
        int32_t depth;
        const char* order;
    };
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, int32_t>> made;  // in creation order
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"equal depths keep creation order", {{"L1", 100}, {"L2", 100}}, {}},
        {"the same depth changes nothing", {{"L1", 100}, {"L2", 100}}, {{"L1", 100, "L1,L2"}}},
        {"deeper goes after the layers of its depth, back before them",
         {{"L1", 100}, {"L2", 100}},
         {{"L1", 150, "L2,L1"}, {"L1", 100, "L1,L2"}}},
        {"a growing depth lands after the equal ones", {{"L3", 50}, {"L1", 100}, {"L2", 100}}, {{"L3", 100, "L1,L2,L3"}}},
        {"a shrinking depth lands before the equal ones", {{"L1", 100}, {"L2", 100}, {"L3", 200}}, {{"L3", 100, "L3,L1,L2"}}},
        {"past every layer: last, then first",
         {{"A", -10}, {"B", 0}, {"C", 10}},
         {{"A", 1000, "B,C,A"}, {"A", -1000, "A,B,C"}}},
        {"a move inside its own gap relinks nothing", {{"A", 0}, {"B", 10}, {"C", 20}}, {{"B", 15, "A,B,C"}, {"B", 5, "A,B,C"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CLayerManager::RemoveAllLayers(room);
        for (const auto& [name, depth] : row.made) Named(name, depth);
        // Creation at equal depths appends after the others of that depth.
        std::string expected;
        for (const auto& [name, depth] : row.made) {
            (void)depth;
            expected += (expected.empty() ? "" : ",") + std::string(name);
        }
        EXPECT_EQ(Layers(), expected);
        for (const Step& s : row.steps) {
            CLayer* layer = Room_GetLayerFromName(room, s.layer);
            ASSERT_NE(layer, nullptr);
            CLayerManager::ChangeLayerDepth(room, layer, s.depth, false);
            EXPECT_EQ(layer->m_depth, s.depth);
            EXPECT_EQ(Layers(), s.order) << s.layer << " to " << s.depth;
        }
    }
    EXPECT_EQ(CLayerManager::GetNthLayer(room, CLayerManager::GetLayerCount(room)), nullptr);
}

TEST_F(LayerOrder, MergingADynamicLayerAppendsItsElementsAndDropsIt) {
    struct Row {
        const char* name;
        bool targetDynamic;
        bool merge;
        int32_t from, to;  // the moving dynamic layer's depth and its new depth
        bool merged;
    };
    const Row rows[] = {
        {"dynamic into dynamic", true, true, 40, 45, true},
        {"without the flag: only moved", true, false, 40, 45, false},
        {"a named layer at the depth: no merge", false, true, 40, 45, false},
        {"a shrinking depth never merges", true, true, 50, 45, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CLayerManager::RemoveAllLayers(room);
        DropInstances();
        CLayer* target = row.targetDynamic ? CLayerManager::AddDynamicLayer(room, 45) : Named("T", 45);
        const int32_t targetId = target->m_id;
        // The target holds an active instance, a sprite and a deactivated
        // instance (at the end).
        const int32_t t1 = Place(target, Instance(100001, false));
        const int32_t t2 = AddSprite(target);
        const int32_t t3 = Place(target, Instance(100002, true));
        ASSERT_EQ(Elements(target), (std::vector<int32_t>{t1, t2, t3}));
        CLayer* moving = CLayerManager::AddDynamicLayer(room, row.from);
        const int32_t movingId = moving->m_id;
        CInstance* mover = Instance(100003, false);
        const int32_t m1 = Place(moving, mover);
        const int32_t m2 = AddSprite(moving);
        const int32_t m3 = Place(moving, Instance(100004, true));
        ASSERT_EQ(Elements(moving), (std::vector<int32_t>{m1, m2, m3}));
        CLayerManager::ChangeLayerDepth(room, moving, row.to, row.merge);
        if (row.merged) {
            EXPECT_EQ(Room_GetLayerFromID(room, movingId), nullptr);
            EXPECT_EQ(CLayerManager::GetLayerCount(room), 1);
            // Appended in their order, then the deactivated ones sent to the end.
            EXPECT_EQ(Elements(target), (std::vector<int32_t>{t1, t2, m1, m2, m3, t3}));
            EXPECT_EQ(mover->i_layerId, targetId);
            CLayer* found = nullptr;
            EXPECT_NE(CLayerManager::GetElementFromID(room, m2, &found), nullptr);
            EXPECT_EQ(found, target);
        } else {
            EXPECT_EQ(Room_GetLayerFromID(room, movingId), moving);
            EXPECT_EQ(moving->m_depth, row.to);
            EXPECT_EQ(Elements(moving), (std::vector<int32_t>{m1, m2, m3}));
            EXPECT_EQ(Elements(target), (std::vector<int32_t>{t1, t2, t3}));
            EXPECT_EQ(mover->i_layerId, movingId);
            EXPECT_EQ(CLayerManager::GetLayerCount(room), 2);
        }
    }
}

TEST_F(LayerOrder, ElementsGoBehindActiveInstancesAndDeactivatedOnesStayLast) {
    CLayer* layer = Named("L", 0);
    const int32_t s1 = AddSprite(layer);
    const int32_t a = Place(layer, Instance(100001, false));
    const int32_t s2 = AddSprite(layer);  // behind the active instance
    const int32_t b = Place(layer, Instance(100002, false));  // instances lead
    CInstance* sleeper = Instance(100003, true);
    const int32_t c = Place(layer, sleeper);  // deactivated: appended
    const int32_t s3 = AddSprite(layer);
    EXPECT_EQ(Elements(layer), (std::vector<int32_t>{b, a, s3, s2, s1, c}));
    // Appending puts anything at the end.
    CLayerElement* tail = CLayerManager::GetNewTileElement();
    tail->m_id = Layer_ElementIdCounter++;
    CLayerManager::InsertElement(room, layer, tail, true);
    EXPECT_EQ(Elements(layer).back(), tail->m_id);
    // Reactivation brings the element to the front; deactivation sends it back.
    sleeper->i_flags &= ~INSTANCE_DEACTIVATED;
    CLayerManager::UpdateInstanceActivation(room, sleeper);
    EXPECT_EQ(Elements(layer).front(), c);
    sleeper->i_flags |= INSTANCE_DEACTIVATED;
    CLayerManager::UpdateInstanceActivation(room, sleeper);
    EXPECT_EQ(Elements(layer).back(), c);
    // Moving an element to another layer follows the same rule.
    CLayer* other = Named("M", 5);
    CLayerElement* moved = CLayerManager::GetElementFromID(room, c, nullptr);
    ASSERT_NE(moved, nullptr);
    const int32_t o1 = AddSprite(other);
    CLayerManager::MoveElementToLayer(room, moved, other);
    EXPECT_EQ(Elements(other), (std::vector<int32_t>{o1, c}));
    EXPECT_EQ(sleeper->i_layerId, other->m_id);
}

TEST_F(LayerOrder, RemovingTheLastElementOfADynamicLayerRemovesTheLayer) {
    CLayer* dynamic = CLayerManager::AddDynamicLayer(room, 7);
    CLayer* named = Named("N", 7);
    const int32_t d = AddSprite(dynamic);
    const int32_t n = AddSprite(named);
    const int32_t dynamicId = dynamic->m_id;
    CLayerManager::RemoveElement(room, d, true, false);
    EXPECT_EQ(Room_GetLayerFromID(room, dynamicId), nullptr);
    CLayerManager::RemoveElement(room, n, true, false);
    EXPECT_EQ(Room_GetLayerFromID(room, named->m_id), named);
    EXPECT_EQ(named->m_count, 0);
    EXPECT_EQ(CLayerManager::GetElementFromID(room, n, nullptr), nullptr);
}

}  // namespace

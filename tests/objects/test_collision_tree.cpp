// The collision index's R-tree: node fill and covering boxes after random
// inserts and removes, searches against a brute-force answer, the split of
// a full root, removal under an out-of-date box, and a search stopped by
// its callback, and the segment search by the segment's extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "objects/collision_tree.h"

namespace {

// The address is only an identity here: the tests compare these pointers and never follow them.
// Adding 1 keeps Fake(0) off null (it is 16), and each index gives a different address.
CInstance* Fake(int i) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(16 * (i + 1))); }

bool Contains(const RTreeBox& outer, const RTreeBox& inner) {
    return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX && outer.maxY >= inner.maxY;
}

// Walks the tree, checking fill, levels and covering boxes; collects the
// leaf entries.
void Check(const RTreeNode* node, bool root, std::multiset<CInstance*>* found) {
    // An ASSERT leaves only the current call of Check, so a failure deep in the tree does not stop
    // its callers. ASSERT also needs a void function, hence the out parameter for the entries.
    ASSERT_LE(node->count, RTree::kMaxEntries);
    // The root is exempt from the minimum fill: as a leaf it may even be empty, but as an inner
    // node it needs two children.
    if (!root) {
        ASSERT_GE(node->count, RTree::kMinEntries);
    } else if (node->level > 0) {
        ASSERT_GE(node->count, 2);
    }
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeEntry& e = node->entries[i];
        if (node->level == 0) {
            // A multiset, so an instance filed twice counts as 2 instead of vanishing into one.
            found->insert(e.instance);
            continue;
        }
        ASSERT_NE(e.child, nullptr);
        // Levels fall by exactly one per step and leaves are level 0, so every leaf lies at the
        // same depth.
        ASSERT_EQ(e.child->level, node->level - 1);
        ASSERT_TRUE(Contains(e.box, RTree::NodeCover(e.child)));
        Check(e.child, false, found);
    }
}

std::set<CInstance*> Search(const RTree& tree, const RTreeBox& q) {
    std::set<CInstance*> hits;
    tree.SearchBox(tree.Root(), q, nullptr,
                   [](CInstance* i, void* user) {
                       static_cast<std::set<CInstance*>*>(user)->insert(i);
                       return true;
                   },
                   &hits);
    return hits;
}

RTreeBox RandomBox(std::mt19937& rng) {
    std::uniform_int_distribution<int> pos(-500, 500), size(0, 60);
    const int x = pos(rng), y = pos(rng);
    return {x, y, x + size(rng), y + size(rng)};
}

TEST(CollisionTree, StaysBalancedAndTrueUnderRandomInsertsAndRemoves) {
    std::mt19937 rng(20240611);
    RTree* tree = new RTree(16);  // small blocks: the pool grows and reuses
    std::map<CInstance*, RTreeBox> model;
    int next = 0;
    for (int round = 0; round < 3000; ++round) {
        // Below 20 entries it always inserts; after that about two rounds in three do, so the tree
        // gains roughly one entry per three rounds while removals keep mixing in.
        const bool insert = model.size() < 20 || rng() % 3 != 0;
        if (insert) {
            const RTreeBox b = RandomBox(rng);
            CInstance* i = Fake(next++);
            tree->Insert(b, i);
            model[i] = b;
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            ASSERT_TRUE(tree->RemoveEntry(it->second, it->first, false));
            model.erase(it);
        }
        if (round % 50 != 0) continue;
        std::multiset<CInstance*> found;
        Check(tree->Root(), true, &found);
        ASSERT_EQ(found.size(), model.size()) << "round " << round;
        // Equal sizes plus one hit per model key mean that nothing is lost, doubled or left over.
        for (const auto& m : model) ASSERT_EQ(found.count(m.first), 1u);
        for (int q = 0; q < 10; ++q) {
            const RTreeBox box = RandomBox(rng);
            std::set<CInstance*> expected;
            for (const auto& m : model)
                if (RTreeBox_Overlap(m.second, box)) expected.insert(m.first);
            ASSERT_EQ(Search(*tree, box), expected) << "round " << round;
        }
    }
    // Emptied, the root is an empty leaf again.
    for (const auto& m : model) ASSERT_TRUE(tree->RemoveEntry(m.second, m.first, false));
    EXPECT_EQ(tree->Root()->level, 0);
    EXPECT_EQ(tree->Root()->count, 0);
    delete tree;
}

TEST(CollisionTree, SeventhEntrySplitsTheRoot) {
    RTree tree(1024);
    int32_t counter = 0;
    // With no callback the search just counts its matches in the counter.
    tree.SearchBox(tree.Root(), {-1000, -1000, 1000, 1000}, &counter, nullptr, nullptr);
    EXPECT_EQ(counter, 0);  // empty
    for (int i = 0; i < 7; ++i) tree.Insert({i * 10, 0, i * 10 + 5, 5}, Fake(i));
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_EQ(root->entries[0].child->count + root->entries[1].child->count, 7);
    for (int i = 0; i < 2; ++i) {
        // Seven entries over two leaves with at least 2 in each leave at most 5 for the other.
        EXPECT_GE(root->entries[i].child->count, 2);
        EXPECT_LE(root->entries[i].child->count, 5);
    }
}

TEST(CollisionTree, EdgeContactRemovalUnderAStaleBoxAndStoppedSearches) {
    RTree tree(1024);
    // Entry i spans x from 10i to 10i + 10, ends included, so column 20 belongs to entry 1
    // (10..20) and entry 2 (20..30).
    for (int i = 0; i < 20; ++i) tree.Insert({i * 10, 0, i * 10 + 10, 9}, Fake(i));
    // Boxes sharing only their edge column overlap.
    EXPECT_EQ(Search(tree, {20, 5, 20, 5}).size(), 2u);
    // Filed under (50..60) but asked to remove under another box.
    EXPECT_FALSE(tree.RemoveEntry({500, 500, 510, 510}, Fake(5), false));
    // With false the given box must lead to the entry; with true it is found even though the box
    // is elsewhere. The next call fails because entry 5 is already gone.
    EXPECT_TRUE(tree.RemoveEntry({500, 500, 510, 510}, Fake(5), true));
    EXPECT_FALSE(tree.RemoveEntry({50, 0, 60, 9}, Fake(5), true));
    EXPECT_TRUE(Search(tree, {55, 5, 55, 5}).empty());
    // A callback that stops at once: exactly one counted entry.
    int32_t counter = 0;
    // All 19 remaining entries overlap this box, so a count of 1 shows that the stop takes effect
    // at once and that the entry it stopped on is counted.
    EXPECT_FALSE(tree.SearchBox(tree.Root(), {0, 0, 1000, 9}, &counter, [](CInstance*, void*) { return false; },
                                nullptr));
    EXPECT_EQ(counter, 1);
}

TEST(CollisionTree, SegmentsFindTheBoxesTheyCross) {
    RTree tree(1024);
    tree.Insert({10, 10, 19, 19}, Fake(0));
    tree.Insert({40, 0, 49, 9}, Fake(1));
    tree.Insert({10, 40, 19, 49}, Fake(2));
    auto hits = [&](float x, float y, float dx, float dy) {
        std::set<CInstance*> found;
        tree.SearchSegment(tree.Root(), x, y, dx, dy, nullptr,
                           [](CInstance* i, void* user) {
                               static_cast<std::set<CInstance*>*>(user)->insert(i);
                               return true;
                           },
                           &found);
        return found;
    };
    EXPECT_EQ(hits(0, 15, 60, 0), std::set<CInstance*>{Fake(0)});
    EXPECT_EQ(hits(0, 0, 30, 30), (std::set<CInstance*>{Fake(0)}));
    EXPECT_EQ(hits(15, 0, 0, 60), (std::set<CInstance*>{Fake(0), Fake(2)}));
    // The last pair is an extent: this segment runs from (20, 20) to (35, 20) and just misses box
    // 0, which ends at 19. Taken as an end point, (15, 0) would cut box 0 at (19, 16).
    EXPECT_TRUE(hits(20, 20, 15, 0).empty());
}

}  // namespace

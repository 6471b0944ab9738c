/*
 * Keeps the instances' boxes in an R-tree, so that a search for a box or a segment goes only into
 * branches whose boxes can meet it. Nodes at level 0 hold instances; higher nodes hold children,
 * each under a box that covers its contents. An insertion goes down to its level and a split
 * travels back up, perhaps making a new root. A removal drops nodes left under-full and files
 * their entries again through the same insertion. Both move entries within nodes, so a search
 * callback must not change the tree.
 */
#include "objects/collision_tree.h"

#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "gfx/primitives.h"

namespace {

// Areas in float, from float differences: boxes near the ends of the
// integer range neither overflow nor wrap.
float Area(const RTreeBox& b) {
    // Sides are max minus min, so a box with minX equal to maxX has area 0 however tall it is.
    // Equal growths are therefore common, and the choices below need their tie-breaks.
    return (static_cast<float>(b.maxX) - static_cast<float>(b.minX)) *
           (static_cast<float>(b.maxY) - static_cast<float>(b.minY));
}

RTreeBox Cover(const RTreeBox& a, const RTreeBox& b) {
    return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY, a.maxX > b.maxX ? a.maxX : b.maxX,
            a.maxY > b.maxY ? a.maxY : b.maxY};
}

// A free node holds the link to the next one in its own first bytes, so its former contents are
// lost once it is released.
void SetFreeLink(RTreeNode* node, RTreeNode* next) { memcpy(static_cast<void*>(node), &next, sizeof next); }

RTreeNode* FreeLink(const RTreeNode* node) {
    RTreeNode* next;
    memcpy(&next, static_cast<const void*>(node), sizeof next);
    return next;
}

// Each side moves out by grow: at 2, a box from 10 to 20 is drawn from 8 to 22. DrawNodes passes
// the level, which keeps a parent's outline clear of its children's.
void DrawBox(const RTreeBox& b, int32_t grow, uint32_t colour) {
    const float l = float(b.minX) - float(grow), t = float(b.minY) - float(grow);
    const float r = float(b.maxX) + float(grow), d = float(b.maxY) + float(grow);
    Graphics_DrawLineColour(colour, colour, l, t, r, t);
    Graphics_DrawLineColour(colour, colour, r, t, r, d);
    Graphics_DrawLineColour(colour, colour, r, d, l, d);
    Graphics_DrawLineColour(colour, colour, l, d, l, t);
}

}  // namespace

// Being noexcept, it may return null; the new expression then skips the constructor and yields
// null.
void* RTree::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
void RTree::operator delete(void* block) { ZV_FREE(block); }

RTree::RTree(int32_t blockNodes)
    : m_blockNodes(blockNodes > 0 ? blockNodes : 1),
      m_blocks(nullptr),
      m_blockCount(0),
      m_usedInNewest(0),
      m_free(nullptr),
      m_root(nullptr),
      m_dropped(nullptr),
      m_droppedCount(0),
      m_droppedCapacity(0) {
    // The root starts as an empty leaf. It stays null when no node can be had, which is why
    // insertion, removal and the searches test for it.
    m_root = TakeNode();
    if (m_root) m_root->level = 0;
}

RTree::~RTree() {
    // Nodes are freed by whole blocks, so neither the tree nor the free list is walked. The
    // instances are not the tree's to free.
    for (int32_t i = 0; i < m_blockCount; ++i) ZV_FREE(m_blocks[i]);
    ZV_FREE(m_blocks);
    ZV_FREE(m_dropped);
}

RTreeNode* RTree::TakeNode() {
    RTreeNode* node = nullptr;
    if (m_free) {
        node = m_free;
        m_free = FreeLink(node);
    } else {
        // With blocks of 1024 nodes and an empty free list, the 1025th node opens a second block.
        // Only the list of blocks is reallocated; the nodes never move, so child pointers stay
        // valid.
        if (m_blockCount == 0 || m_usedInNewest >= m_blockNodes) {
            void* list = ZV_REALLOC(m_blocks, static_cast<uint64_t>(m_blockCount + 1) * sizeof(RTreeNode*));
            if (!list) return nullptr;
            // Stored at once, because the old list may be gone even if the block allocation below
            // fails. The count rises only once the block exists.
            m_blocks = static_cast<RTreeNode**>(list);
            void* block = ZV_ALLOC(static_cast<uint64_t>(m_blockNodes) * sizeof(RTreeNode), true);
            if (!block) return nullptr;
            m_blocks[m_blockCount++] = static_cast<RTreeNode*>(block);
            m_usedInNewest = 0;
        }
        node = &m_blocks[m_blockCount - 1][m_usedInNewest++];
    }
    node->count = 0;
    // No valid level: whoever takes the node must set it before entries go in, as insertion finds
    // its place by level.
    node->level = -1;
    return node;
}

void RTree::ReleaseNode(RTreeNode* node) {
    if (!node) return;
    SetFreeLink(node, m_free);
    m_free = node;
}

RTreeBox RTree::NodeCover(const RTreeNode* node) {
    // The node must hold at least one entry, since the first is read without a test.
    RTreeBox box = node->entries[0].box;
    for (int32_t i = 1; i < node->count; ++i) box = Cover(box, node->entries[i].box);
    return box;
}

// --- insertion

void RTree::InsertEntry(const RTreeBox& box, CInstance* instance, RTreeNode* child, int32_t level) {
    if (!m_root) return;
    const RTreeEntry entry{box, child, instance};
    RTreeNode* sibling = InsertInto(m_root, entry, level);
    if (!sibling) return;
    // The root itself split. The tree grows only here, at the top, so all leaves stay at level 0.
    RTreeNode* root = TakeNode();
    if (!root) return;
    root->level = m_root->level + 1;
    root->entries[0] = {NodeCover(m_root), m_root, nullptr};
    root->entries[1] = {NodeCover(sibling), sibling, nullptr};
    root->count = 2;
    m_root = root;
}

// The new sibling when the node split, else null.
RTreeNode* RTree::InsertInto(RTreeNode* node, const RTreeEntry& entry, int32_t level) {
    if (node->level > level) {
        // The entry that grows least; then the smaller; then the first.
        int32_t best = 0;
        float bestGrowth = 0.0f, bestArea = 0.0f;
        for (int32_t i = 0; i < node->count; ++i) {
            const float area = Area(node->entries[i].box);
            // For a new box 12, 0, 14, 10, a branch 0, 0, 10, 10 grows from 100 to 140, by 40,
            // while a branch 0, 0, 30, 10 grows by 0 and wins although it is larger.
            const float growth = Area(Cover(node->entries[i].box, entry.box)) - area;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        RTreeEntry& chosen = node->entries[best];
        RTreeNode* split = InsertInto(chosen.child, entry, level);
        if (!split) {
            chosen.box = Cover(chosen.box, entry.box);
            return nullptr;
        }
        // The child gave entries away in the split, so its cover is worked out afresh and not just
        // widened. This must precede AddToNode, which may split this node and move the entry that
        // chosen refers to.
        chosen.box = NodeCover(chosen.child);
        return AddToNode(node, RTreeEntry{NodeCover(split), split, nullptr});
    }
    if (node->level == level) return AddToNode(node, entry);
    return nullptr;
}

RTreeNode* RTree::AddToNode(RTreeNode* node, const RTreeEntry& entry) {
    if (node->count < kMaxEntries) {
        node->entries[node->count++] = entry;
        return nullptr;
    }
    return Split(node, entry);
}

// The quadratic split of a full node and one more entry into the node
// (group 0) and a new sibling at the same level (group 1).
RTreeNode* RTree::Split(RTreeNode* node, const RTreeEntry& entry) {
    constexpr int32_t kAll = kMaxEntries + 1;
    // The largest size of one group that still leaves kMinEntries for the other.
    constexpr int32_t kFill = kAll - kMinEntries;
    RTreeNode* sibling = TakeNode();
    if (!sibling) return nullptr;
    RTreeEntry all[kAll];
    for (int32_t i = 0; i < kMaxEntries; ++i) all[i] = node->entries[i];
    all[kMaxEntries] = entry;
    RTreeBox total = all[0].box;
    for (int32_t i = 1; i < kAll; ++i) total = Cover(total, all[i].box);

    // Seeds: the pair that wastes the most.
    int32_t seed0 = 0, seed1 = 1;
    // Below any possible waste: two boxes that coincide waste minus their area, which is never
    // less than minus the total area.
    float worst = -Area(total) - 1.0f;
    for (int32_t i = 0; i < kAll; ++i) {
        for (int32_t j = i + 1; j < kAll; ++j) {
            // Two 10 by 10 boxes with a gap of 10 between them have a cover of 300 and waste 100;
            // two that coincide waste -100. The pair that fits together worst starts the two
            // groups.
            const float waste = Area(Cover(all[i].box, all[j].box)) - Area(all[i].box) - Area(all[j].box);
            if (waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
            }
        }
    }
    int32_t group[kAll];
    for (int32_t& g : group) g = -1;
    int32_t members[2] = {1, 1};
    RTreeBox cover[2] = {all[seed0].box, all[seed1].box};
    group[seed0] = 0;
    group[seed1] = 1;
    int32_t assigned = 2;

    while (assigned < kAll && members[0] < kFill && members[1] < kFill) {
        int32_t pick = -1, pickGroup = 0;
        float pickKey = -1.0f;
        for (int32_t i = 0; i < kAll; ++i) {
            if (group[i] >= 0) continue;
            const float growth0 = Area(Cover(cover[0], all[i].box)) - Area(cover[0]);
            const float growth1 = Area(Cover(cover[1], all[i].box)) - Area(cover[1]);
            // Positive when group 0 grows less. Growths of 20 and 50 give 30, so the entry prefers
            // group 0 with key 30. The entry with the strongest preference goes first, and equal
            // keys favour the group with fewer members.
            const float diff = growth1 - growth0;
            const int32_t prefers = diff >= 0.0f ? 0 : 1;
            const float key = std::fabs(diff);
            if (pick < 0 || key > pickKey || (key == pickKey && members[prefers] < members[pickGroup])) {
                pick = i;
                pickKey = key;
                pickGroup = prefers;
            }
        }
        group[pick] = pickGroup;
        cover[pickGroup] = Cover(cover[pickGroup], all[pick].box);
        ++members[pickGroup];
        ++assigned;
    }
    if (assigned < kAll) {
        // One group is full, so all that is left goes to the other, which brings it to at least
        // kMinEntries. The covers are no longer needed and are not kept up.
        const int32_t rest = members[0] >= kFill ? 1 : 0;
        for (int32_t i = 0; i < kAll; ++i)
            if (group[i] < 0) group[i] = rest;
    }

    // The node can be refilled in place because its entries were copied to the array. The sibling
    // takes the same level so that both can stand side by side in the parent.
    node->count = 0;
    sibling->level = node->level;
    for (int32_t i = 0; i < kAll; ++i) {
        RTreeNode* into = group[i] == 0 ? node : sibling;
        into->entries[into->count++] = all[i];
    }
    return sibling;
}

// --- removal

void RTree::Remember(RTreeNode* node) {
    if (m_droppedCount >= m_droppedCapacity) {
        // Room grows 8, 16, 32 and so on, and is kept for later removals until the tree is
        // destroyed.
        const int32_t grown = m_droppedCapacity > 0 ? m_droppedCapacity * 2 : 8;
        void* list = ZV_REALLOC(m_dropped, static_cast<uint64_t>(grown) * sizeof(RTreeNode*));
        if (!list) return;
        m_dropped = static_cast<RTreeNode**>(list);
        m_droppedCapacity = grown;
    }
    m_dropped[m_droppedCount++] = node;
}

bool RTree::RemoveFrom(RTreeNode* node, const RTreeBox& box, CInstance* instance) {
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            RTreeEntry& e = node->entries[i];
            // Branches may overlap, so a branch that meets the box need not hold the instance; the
            // loop then tries the next.
            if (!RTreeBox_Overlap(e.box, box) || !RemoveFrom(e.child, box, instance)) continue;
            if (e.child->count >= kMinEntries) {
                e.box = NodeCover(e.child);
            } else {
                // The child must be remembered before the last entry is copied over its place.
                // Entries have no fixed order in a node, and the loop is left at once, so the swap
                // upsets nothing.
                Remember(e.child);
                node->entries[i] = node->entries[--node->count];
            }
            return true;
        }
        return false;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        // The instance alone decides the match; the box only steers the way down.
        if (node->entries[i].instance != instance) continue;
        node->entries[i] = node->entries[--node->count];
        return true;
    }
    return false;
}

bool RTree::RemoveEntry(const RTreeBox& box, CInstance* instance, bool searchAll) {
    if (!m_root) return false;
    m_droppedCount = 0;
    bool found = RemoveFrom(m_root, box, instance);
    // The given box led nowhere, so the search is repeated with the cover of the whole tree.
    if (!found && searchAll && m_root->count > 0) found = RemoveFrom(m_root, NodeCover(m_root), instance);
    if (!found) return false;
    // The entries of under-full nodes go back in at their own level.
    for (int32_t i = 0; i < m_droppedCount; ++i) {
        RTreeNode* dropped = m_dropped[i];
        for (int32_t j = 0; j < dropped->count; ++j) {
            const RTreeEntry& e = dropped->entries[j];
            InsertEntry(e.box, e.instance, e.child, dropped->level);
        }
        // Released only after all its entries are back in: an insertion may split and take a node
        // from the free list, which would overwrite entries still to be read.
        ReleaseNode(dropped);
    }
    m_droppedCount = 0;
    // The root is shortened last, because the dropped entries need a node at their own level to go
    // into. A level 2 root with one child gives way to that level 1 child; an empty leaf stays as
    // the root.
    while (m_root->level > 0 && m_root->count == 1) {
        RTreeNode* old = m_root;
        m_root = old->entries[0].child;
        ReleaseNode(old);
    }
    return true;
}

// --- searches

bool RTree::SearchBox(const RTreeNode* node, const RTreeBox& box, int32_t* counter, Callback callback,
                      void* user) const {
    // False means only that a callback asked to stop, and it ends the search at every level. An
    // empty tree or no hit gives true.
    if (!node) return true;
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeEntry& e = node->entries[i];
        if (!RTreeBox_Overlap(e.box, box)) continue;
        if (node->level > 0) {
            if (!SearchBox(e.child, box, counter, callback, user)) return false;
            continue;
        }
        // Counted before the callback, so the entry that stops the search is included. Without a
        // callback the search just counts.
        if (counter) ++*counter;
        if (callback && !callback(e.instance, user)) return false;
    }
    return true;
}

// Only the segment's extent is tested: clipping the segment to a box with
// the line test's slope rule is not monotone under growing boxes, so at an
// inner node it could drop a child whose instance the line test would
// accept. The line test itself runs on every entry the search reports.
bool RTree::SearchSegment(const RTreeNode* node, float x, float y, float dx, float dy, int32_t* counter,
                          Callback callback, void* user) const {
    if (!node) return true;
    const float x2 = x + dx, y2 = y + dy;
    // Only the y ends are put in order. The test below takes x as the left end, so dx must not be
    // negative.
    const float top = y < y2 ? y : y2, bottom = y > y2 ? y : y2;
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeEntry& e = node->entries[i];
        const float l = static_cast<float>(e.box.minX), t = static_cast<float>(e.box.minY);
        const float r = static_cast<float>(e.box.maxX), b = static_cast<float>(e.box.maxY);
        // A box reaches one past its max: with maxX 10, a segment starting at x 10.5 is still
        // taken and one starting at 11 is not.
        if (x >= r + 1.0f || l > x2 || top >= b + 1.0f || t > bottom) continue;
        if (node->level > 0) {
            if (!SearchSegment(e.child, x, y, dx, dy, counter, callback, user)) return false;
            continue;
        }
        if (counter) ++*counter;
        if (callback && !callback(e.instance, user)) return false;
    }
    return true;
}

void RTree::DrawNodes(const RTreeNode* node, const RTreeBox& clip, const uint32_t (&colours)[kDrawLevels]) const {
    if (node == nullptr) return;
    if (node->level > 0) {
        // Levels beyond the table share its last colour.
        const uint32_t colour = colours[node->level < kDrawLevels ? node->level : kDrawLevels - 1];
        for (int32_t i = 0; i < node->count; ++i) {
            const RTreeEntry& e = node->entries[i];
            // A child's box is outlined even outside the clip; the clip only decides whether to go
            // down into it, and which instance boxes are drawn.
            DrawBox(e.box, node->level, colour);
            if (RTreeBox_Overlap(e.box, clip)) DrawNodes(e.child, clip, colours);
        }
        return;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (RTreeBox_Overlap(node->entries[i].box, clip)) DrawBox(node->entries[i].box, 0, 0xFFFFFFu);
    }
}

// The collision index: an R-tree over the integer bounding boxes of the
// instances that take part in collisions, with the quadratic split, at most
// 6 and at least 2 entries per node. Nodes come from a pool of zero-filled
// blocks and are reused; the pool is returned only when the tree goes.
// The tree never looks inside an instance: it files pointers under boxes.
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;

// Bounds inclusive. Two boxes overlap when they share at least one cell.
struct RTreeBox {
    int32_t minX, minY, maxX, maxY;
};

inline bool RTreeBox_Overlap(const RTreeBox& a, const RTreeBox& b) {
    return a.maxX >= b.minX && b.maxX >= a.minX && a.maxY >= b.minY && b.maxY >= a.minY;
}

struct RTreeNode;

struct RTreeEntry {
    RTreeBox box;
    RTreeNode* child;     // inner nodes
    CInstance* instance;  // leaves
};

struct RTreeNode {
    int32_t count;
    int32_t level;  // 0 leaf; -1 in a node fresh from the pool
    RTreeEntry entries[6];
};

class RTree {
public:
    static constexpr int32_t kMaxEntries = 6;
    static constexpr int32_t kMinEntries = 2;

    // Called for every filed instance a search meets; false stops the search.
    typedef bool (*Callback)(CInstance* instance, void* user);

    // A pool with one block of blockNodes nodes and an empty leaf root.
    explicit RTree(int32_t blockNodes);
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Files the entry at the given level (0 for instances).
    void InsertEntry(const RTreeBox& box, CInstance* instance, RTreeNode* child, int32_t level);
    void Insert(const RTreeBox& box, CInstance* instance) { InsertEntry(box, instance, nullptr, 0); }
    // Removes the instance's entry found under the box; with searchAll, an
    // entry filed under another box is looked for under the whole tree.
    // False when it was not found.
    bool RemoveEntry(const RTreeBox& box, CInstance* instance, bool searchAll);

    // Calls back for every leaf entry whose box overlaps the query, adding
    // 1 to the counter for each; false when a callback stopped the search.
    // Without a callback it only counts.
    bool SearchBox(const RTreeNode* node, const RTreeBox& box, int32_t* counter, Callback callback, void* user) const;
    // The same for the entries a segment may touch: the segment starts at its
    // left end (x, y) and runs by (dx, dy), dx >= 0.
    bool SearchSegment(const RTreeNode* node, float x, float y, float dx, float dy, int32_t* counter,
                       Callback callback, void* user) const;

    RTreeNode* Root() const { return m_root; }

    // Colours (0xBBGGRR) of the debug drawing by node level; deeper levels
    // take the last one.
    static constexpr int32_t kDrawLevels = 16;
    // A debug drawing of the index: each inner entry's box grown by its
    // node's level on every side, in that level's colour, descending into
    // the children that overlap the clip box; each leaf box that overlaps it
    // in white. Four one-pixel lines a box.
    void DrawNodes(const RTreeNode* node, const RTreeBox& clip, const uint32_t (&colours)[kDrawLevels]) const;

    RTreeNode* TakeNode();
    void ReleaseNode(RTreeNode* node);

    // The smallest box holding every entry of the node.
    static RTreeBox NodeCover(const RTreeNode* node);

private:
    RTreeNode* InsertInto(RTreeNode* node, const RTreeEntry& entry, int32_t level);
    RTreeNode* AddToNode(RTreeNode* node, const RTreeEntry& entry);
    RTreeNode* Split(RTreeNode* node, const RTreeEntry& entry);
    bool RemoveFrom(RTreeNode* node, const RTreeBox& box, CInstance* instance);
    void Remember(RTreeNode* node);

    int32_t m_blockNodes;
    RTreeNode** m_blocks;  // block list
    int32_t m_blockCount;
    int32_t m_usedInNewest;
    RTreeNode* m_free;  // linked through each node's first word
    RTreeNode* m_root;
    // Nodes left under-full by a removal, put back after it.
    RTreeNode** m_dropped;
    int32_t m_droppedCount;
    int32_t m_droppedCapacity;
};

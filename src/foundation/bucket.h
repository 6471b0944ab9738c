// Pools of equal-sized blocks carved from large pages. Pages are never given
// back to the system; freed blocks go on a free list and are reused.
//
// A registered bucket enters its pages into the memory manager's page table so
// that MemoryManager::Free and ReAlloc recognise its blocks; the manager's own
// small-size pools are registered. An unregistered bucket is private to its
// user, who must serialise access to it (buckets take no lock of their own).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Set when CheckFreeList finds a free block outside every page of its bucket.
extern bool g_PoolCorrupted;
// Free blocks examined by every CheckFreeList so far.
extern int64_t g_PoolBlocksChecked;

class CBucketBase {
public:
    constexpr CBucketBase() = default;
    CBucketBase(const CBucketBase&) = delete;
    CBucketBase& operator=(const CBucketBase&) = delete;

    // Forgets every page and the free list and sets the used count to 0. No
    // memory is released; the free count is left as it is.
    virtual void Init();
    // Checks that every free block lies in a page of this bucket; stops the
    // process when one does not.
    virtual void CheckFreeList() = 0;
    virtual uint32_t GetBlockSize() const = 0;
    // Takes a block back; false when the bucket refuses it.
    virtual bool Free(void* block) = 0;

    int32_t UsedCount() const { return m_used; }
    int32_t FreeCount() const { return m_free; }
    // First page; pages chain through their first word.
    void* FirstPage() const { return m_pages; }

    // Every page starts with this header; the blocks follow it.
    static constexpr size_t kPageHeaderBytes = 16;

protected:
    ~CBucketBase() = default;

    // Makes one page, fills it with 0x78 and carves its blocks onto the free
    // list, highest block first. False when the system has no memory for it.
    bool MakePage(uint32_t blockSize, uint32_t pageSize, bool registered);
    // True when the block lies in the block area of one of this bucket's pages.
    bool OwnsBlock(const void* block, uint32_t pageSize) const;
    void CheckFreeListIn(uint32_t pageSize);

    void* m_pages = nullptr;     // page list head
    void* m_freeList = nullptr;  // free blocks chained through their first 8 bytes
    int32_t m_used = 0;          // blocks handed out
    int32_t m_free = 0;          // blocks on the free list
};

template <uint32_t blockSize, uint32_t pageSize, bool registered>
class CBucket : public CBucketBase {
    static_assert(blockSize >= sizeof(void*), "a free block holds its link");
    static_assert((blockSize & (blockSize - 1)) == 0, "blocks are aligned to their size");
    static_assert(pageSize % blockSize == 0 && pageSize / blockSize >= 2, "a page holds at least one block");

public:
    constexpr CBucket() = default;

    // One fewer block than would fit: the first block starts above the header.
    static constexpr int32_t kBlocksPerPage = static_cast<int32_t>(pageSize / blockSize) - 1;

    void* Alloc(bool clear) {
        if (!m_freeList && !MakePage(blockSize, pageSize, registered)) return nullptr;
        void* block = m_freeList;
        m_freeList = *static_cast<void**>(block);
        ++m_used;
        --m_free;
        if (clear) memset(block, 0, blockSize);
        return block;
    }

    bool Free(void* block) override {
        if (!block) return false;
        if (!registered && !OwnsBlock(block, pageSize)) return false;
        *static_cast<void**>(block) = m_freeList;
        m_freeList = block;
        --m_used;
        ++m_free;
        return true;
    }

    void CheckFreeList() override { CheckFreeListIn(pageSize); }
    uint32_t GetBlockSize() const override { return blockSize; }
};

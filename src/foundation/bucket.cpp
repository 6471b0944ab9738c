#include "foundation/bucket.h"

#include <cstdlib>
#include <new>

#include "foundation/memory_manager.h"

bool g_PoolCorrupted = false;
int64_t g_PoolBlocksChecked = 0;

void CBucketBase::Init() {
    m_pages = nullptr;
    m_freeList = nullptr;
    m_used = 0;
}

bool CBucketBase::MakePage(uint32_t blockSize, uint32_t pageSize, bool registered) {
    const size_t bytes = kPageHeaderBytes + static_cast<size_t>(pageSize) + blockSize;
    if (!registered) MemoryManager::NotePageAlloc(pageSize, blockSize);
    uint8_t* page = static_cast<uint8_t*>(::operator new(bytes, std::nothrow));
    if (!page) return false;
    void** header = reinterpret_cast<void**>(page);
    if (registered) {
        header[1] = this;
        if (!MemoryManager::RegisterPage(page, bytes)) {
            ::operator delete(page);
            return false;
        }
    }
    memset(page + kPageHeaderBytes, 0x78, bytes - kPageHeaderBytes);
    header[0] = m_pages;
    m_pages = page;

    // Blocks start at the first multiple of the block size strictly above the
    // header. The lowest block links to the old free-list head and each higher
    // block to the one below it, so a fresh page is handed out from the top.
    const uintptr_t first = ((reinterpret_cast<uintptr_t>(page) + kPageHeaderBytes) / blockSize + 1) * blockSize;
    const int32_t count = static_cast<int32_t>(pageSize / blockSize) - 1;
    void* link = m_freeList;
    for (int32_t i = 0; i < count; ++i) {
        void** block = reinterpret_cast<void**>(first + static_cast<uintptr_t>(i) * blockSize);
        *block = link;
        link = block;
    }
    m_freeList = link;
    m_free += count;
    return true;
}

bool CBucketBase::OwnsBlock(const void* block, uint32_t pageSize) const {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    for (void* page = m_pages; page; page = *static_cast<void**>(page)) {
        const uintptr_t area = reinterpret_cast<uintptr_t>(page) + kPageHeaderBytes;
        if (address >= area && address < area + pageSize) return true;
    }
    return false;
}

void CBucketBase::CheckFreeListIn(uint32_t pageSize) {
    for (void* block = m_freeList; block; block = *static_cast<void**>(block)) {
        ++g_PoolBlocksChecked;
        if (!OwnsBlock(block, pageSize)) {
            g_PoolCorrupted = true;
            abort();
        }
    }
}

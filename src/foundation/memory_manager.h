// Tracked allocation: small sizes from fixed-size pools, the rest from the
// system allocator behind a 32-byte header. Every tracked allocation of the
// runner goes through here. All entry points may be called from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Failure callback: receives the message text and 1.
typedef void (*MemoryFailureCallback)(const char* message, int value);
extern MemoryFailureCallback g_MemoryFailureCallback;

// Usage totals. Only header blocks are counted; pool blocks never move them.
struct MemoryUsage {
    int64_t bytesInUse;
    // Two further totals that every allocation and release moves by the same
    // amount as bytesInUse; observers read the differences between the three.
    int64_t bytesTracked;
    int32_t bytesTracked32;
    int32_t headerBlocks;  // live header blocks
};

class MemoryManager {
public:
    // Turns the pools on; blocks made before the first call are header blocks.
    static void Init();
    static void* Alloc(uint64_t size, const char* file, int line, bool clear);
    static void* AllocBlock(uint64_t size, bool clear);
    // Null when the size has no pool (above 512 and not exactly 16384) or when
    // the pools are not enabled yet.
    static void* AllocFromPools(uint64_t size, bool clear);
    static void* AllocAligned(uint64_t size, uint32_t alignment, const char* file, int line, bool clear);
    static void Free(void* block);
    // Grows only: a size not above the block's size returns the block itself.
    static void* ReAlloc(void* block, uint64_t size, const char* file, int line);
    // ReAlloc, storing the result (also null) back through pblock.
    static void* ReAllocAndStore(void** pblock, uint64_t size, const char* file, int line);
    static bool IsAllocated(void* block);
    // The requested size of a header block (bit 31 cleared).
    static uint32_t GetSize(void* block);
    static int64_t BytesInUse();
    static MemoryUsage GetUsage();
    static void DumpMemory();
    static void TrackEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void PushTag(const char* tag);
    static void PopTag();
    static void NotePageAlloc(uint32_t pageSize, uint32_t blockSize);
    static void NoteMainLoop();
    static void NoteFrame();

    // Enters a registered bucket's page {start, start + bytes - 1} into the
    // page table that Free and ReAlloc search. False when the table cannot grow.
    static bool RegisterPage(const void* page, size_t bytes);
};

#define ZV_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define ZV_REALLOC(block, size) MemoryManager::ReAlloc((block), (size), __FILE__, __LINE__)
#define ZV_FREE(block) MemoryManager::Free(block)

// A memory-manager copy of the first length bytes of text with a terminating
// zero added; null when out of memory.
char* MemoryManager_CopyRange(const char* text, size_t length);
// A memory-manager copy of text; null for null text or when out of memory.
char* MemoryManager_CopyText(const char* text);

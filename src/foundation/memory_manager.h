// Tracked allocation: small sizes from fixed-size pools, the rest from the
// system allocator behind a 32-byte header. Every tracked allocation of the
// runner goes through here.
#pragma once
#include <cstddef>
#include <cstdint>

// Failure callback: receives the message text and 1.
typedef void (*MemoryFailureCallback)(const char* message, int value);
extern MemoryFailureCallback g_MemoryFailureCallback;

class MemoryManager {
public:
    static void Init();
    static void* Alloc(uint64_t size, const char* file, int line, bool clear);
    static void* AllocBlock(uint64_t size, bool clear);
    static void* AllocAligned(uint64_t size, uint32_t alignment, const char* file, int line, bool clear);
    static void Free(void* block);
    static void* ReAlloc(void* block, uint64_t size, const char* file, int line);
    static void* ReAllocAndStore(void** pblock, uint64_t size, const char* file, int line);
    static bool IsAllocated(void* block);
    static uint32_t GetSize(void* block);
    static int64_t BytesInUse();
    static void DumpMemory();
    static void TrackEvent(const char* format, ...);
    static void PushTag(const char* tag);
    static void PopTag();
    static void NotePageAlloc(uint32_t pageSize, uint32_t blockSize);
    static void NoteMainLoop();
    static void NoteFrame();
};

#define ZV_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define ZV_REALLOC(block, size) MemoryManager::ReAlloc((block), (size), __FILE__, __LINE__)
#define ZV_FREE(block) MemoryManager::Free(block)

#include "foundation/memory_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/bucket.h"
#include "foundation/console.h"
#include "foundation/threads.h"

MemoryFailureCallback g_MemoryFailureCallback = nullptr;

namespace {

// A header block: the system block starts 32 bytes before the caller's block
// with {0 (8 bytes), size (4), 0xdeadc0de, 0xbaadb00b, 12 unwritten bytes}.
constexpr uintptr_t kHeaderBytes = 32;
constexpr int kSizeWord = -24;
constexpr int kTagWordA = -20;
constexpr int kTagWordB = -16;
constexpr uint32_t kTagA = 0xdeadc0deu;
constexpr uint32_t kTagB = 0xbaadb00bu;

// A moved aligned block carries {0x1234abcd, distance | bit 31} just before it,
// where distance leads back to the header block it was carved from.
constexpr int kAlignedTagWord = -8;
constexpr int kAlignedOffsetWord = -4;
constexpr uint32_t kAlignedTag = 0x1234abcdu;
constexpr uint32_t kAlignedFlag = 0x80000000u;

constexpr uint64_t kLargestPooled = 512;
constexpr uint64_t kPooled16K = 16384;

#ifdef ZV_SANITIZED
// Under the address sanitizer every tracked block is a header block of its own,
// so overruns and stale uses of small blocks are seen instead of landing in a
// neighbouring pool block.
constexpr bool kUsePools = false;
#else
constexpr bool kUsePools = true;
#endif

// Created by whichever entry point runs first. The first allocation happens in
// static initialisers on the main thread, before any other thread exists, so
// the lazy creation needs no guard of its own. Never destroyed.
Mutex* s_lock = nullptr;

bool s_poolsEnabled = false;
bool s_poolsReady = false;

CBucket<8u, 131072u, true> s_pool8;
CBucket<16u, 262144u, true> s_pool16;
CBucket<32u, 262144u, true> s_pool32;
CBucket<64u, 524288u, true> s_pool64;
CBucket<128u, 524288u, true> s_pool128;
CBucket<256u, 1048576u, true> s_pool256;
CBucket<512u, 2097152u, true> s_pool512;
CBucket<16384u, 262144u, true> s_pool16K;

// Pages of registered buckets, sorted by address, as pairs {start, last byte};
// system memory, not tracked.
uintptr_t* s_pageTable = nullptr;
int32_t s_pageCount = 0;
int32_t s_pageCapacity = 0;
constexpr int32_t kInitialPageCapacity = 16;

int64_t s_bytesInUse = 0;
int64_t s_bytesTracked = 0;
uint32_t s_bytesTracked32 = 0;  // wraps like the 32-bit counter it is
int32_t s_headerBlocks = 0;

uint64_t s_frameCount = 0;

Mutex* ManagerLock() {
    if (!s_lock) s_lock = new (std::nothrow) Mutex("MemoryManagerMutex");
    return s_lock;
}

// Reads a word next to a block. Free, ReAlloc and IsAllocated look in front of
// blocks that may come straight from the system allocator, where those words
// belong to the allocator; the reads are intended.
__attribute__((no_sanitize("address", "alignment"))) uint32_t PeekWord(uintptr_t block, int offset) {
    return *reinterpret_cast<const uint32_t*>(block + offset);
}

void PokeWord(uintptr_t block, int offset, uint32_t value) {
    *reinterpret_cast<uint32_t*>(block + offset) = value;
}

bool HasHeaderTags(uintptr_t block) {
    return PeekWord(block, kTagWordA) == kTagA && PeekWord(block, kTagWordB) == kTagB;
}

// For a moved aligned block, the header block it lies in and the distance.
bool FindAlignedOrigin(uintptr_t block, uintptr_t* origin, uint32_t* distance) {
    const uint32_t word = PeekWord(block, kAlignedOffsetWord);
    if (!(word & kAlignedFlag) || PeekWord(block, kAlignedTagWord) != kAlignedTag) return false;
    const uint32_t d = word & ~kAlignedFlag;
    if (!HasHeaderTags(block - d)) return false;
    *origin = block - d;
    *distance = d;
    return true;
}

void SetUpPageTable() {
    if (s_pageTable) return;
    s_pageTable = static_cast<uintptr_t*>(malloc(sizeof(uintptr_t) * 2 * kInitialPageCapacity));
    if (s_pageTable) s_pageCapacity = kInitialPageCapacity;
    s_pageCount = 0;
}

// The bucket whose registered page holds the block, or null.
CBucketBase* FindPoolBucket(uintptr_t block) {
    if (s_pageCount == 0) return nullptr;
    const uintptr_t* begin = s_pageTable;
    const uintptr_t* end = s_pageTable + 2 * static_cast<ptrdiff_t>(s_pageCount);
    const uintptr_t* pos = std::lower_bound(begin, end, block);
    // An odd position lies between a page's start and its last byte.
    if (((pos - begin) & 1) == 0) return nullptr;
    return reinterpret_cast<CBucketBase* const*>(pos[-1])[1];
}

void CountHeaderBlock(uint32_t size, int sign) {
    s_bytesInUse += sign * static_cast<int64_t>(size);
    s_bytesTracked += sign * static_cast<int64_t>(size);
    s_bytesTracked32 += static_cast<uint32_t>(sign) * size;
    s_headerBlocks += sign;
}

void ReleaseHeaderBlock(uintptr_t block) {
    CountHeaderBlock(PeekWord(block, kSizeWord), -1);
    // The system allocator may hand these bytes out again without overwriting
    // them; stale tags there would make a later block look like a header block.
    PokeWord(block, kTagWordA, 0);
    PokeWord(block, kTagWordB, 0);
    free(reinterpret_cast<void*>(block - kHeaderBytes));
}

void ReportFailure(uint64_t size) {
    MemoryFailureCallback callback = g_MemoryFailureCallback;
    if (!callback) return;
    char message[1024];
    snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
             static_cast<unsigned long long>(size));
    callback(message, 1);
}

// The pool step of an allocation; the caller holds the lock.
void* PoolAlloc(uint64_t size, bool clear) {
    if (!kUsePools) return nullptr;
    if (!s_poolsReady) {
        if (!s_poolsEnabled) return nullptr;
        SetUpPageTable();
        s_pool8.Init();
        s_pool16.Init();
        s_pool32.Init();
        s_pool64.Init();
        s_pool128.Init();
        s_pool256.Init();
        s_pool512.Init();
        s_pool16K.Init();
        s_poolsReady = true;
    }
    if (size > kLargestPooled) return size == kPooled16K ? s_pool16K.Alloc(clear) : nullptr;
    if (size <= 8) return s_pool8.Alloc(clear);
    if (size <= 16) return s_pool16.Alloc(clear);
    if (size <= 32) return s_pool32.Alloc(clear);
    if (size <= 64) return s_pool64.Alloc(clear);
    if (size <= 128) return s_pool128.Alloc(clear);
    if (size <= 256) return s_pool256.Alloc(clear);
    return s_pool512.Alloc(clear);
}

}  // namespace

void MemoryManager::Init() {
    MutexLock hold(ManagerLock());
    s_poolsEnabled = true;
}

bool MemoryManager::RegisterPage(const void* page, size_t bytes) {
    MutexLock hold(ManagerLock());
    SetUpPageTable();
    if (!s_pageTable) return false;
    if (s_pageCount + 1 >= s_pageCapacity) {
        const int32_t capacity = s_pageCapacity * 3 / 2;
        void* grown = realloc(s_pageTable, sizeof(uintptr_t) * 2 * static_cast<size_t>(capacity));
        if (!grown) return false;
        s_pageTable = static_cast<uintptr_t*>(grown);
        s_pageCapacity = capacity;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(page);
    int32_t at = 0;
    while (at < s_pageCount && s_pageTable[2 * at] <= start) ++at;
    memmove(s_pageTable + 2 * (at + 1), s_pageTable + 2 * at, sizeof(uintptr_t) * 2 * (s_pageCount - at));
    s_pageTable[2 * at] = start;
    s_pageTable[2 * at + 1] = start + bytes - 1;
    ++s_pageCount;
    return true;
}

void* MemoryManager::AllocFromPools(uint64_t size, bool clear) {
    MutexLock hold(ManagerLock());
    return PoolAlloc(size, clear);
}

void* MemoryManager::AllocBlock(uint64_t size, bool clear) {
    MutexLock hold(ManagerLock());
    if (void* block = PoolAlloc(size, clear)) return block;
    // The header records the size in 32 bits; a larger block is refused rather
    // than recorded too small (this also keeps size + 32 from overflowing).
    if (size > UINT32_MAX) return nullptr;
    uint8_t* system = static_cast<uint8_t*>(malloc(size + kHeaderBytes));
    if (!system) return nullptr;
    const uintptr_t block = reinterpret_cast<uintptr_t>(system) + kHeaderBytes;
    memset(system, 0, 8);
    PokeWord(block, kSizeWord, static_cast<uint32_t>(size));
    PokeWord(block, kTagWordA, kTagA);
    PokeWord(block, kTagWordB, kTagB);
    CountHeaderBlock(static_cast<uint32_t>(size), 1);
    return reinterpret_cast<void*>(block);
}

void* MemoryManager::Alloc(uint64_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    void* block = AllocBlock(size, clear);
    if (!block) {
        ReportFailure(size);
        return nullptr;
    }
    if (clear) memset(block, 0, size);
    return block;
}

void* MemoryManager::AllocAligned(uint64_t size, uint32_t alignment, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (size > UINT64_MAX - (alignment - 1)) return nullptr;
    void* raw = AllocBlock(size + alignment - 1, false);
    if (!raw) return nullptr;
    uintptr_t aligned;
    {
        MutexLock hold(ManagerLock());
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        aligned = (start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
        // Pool blocks are aligned to their own size, which is at least the
        // alignment, so only header blocks are ever moved.
        if (aligned != start) {
            // The words where a header block keeps its tags lie in the unused
            // lead-in here; clear them so the block never passes for one.
            PokeWord(aligned, kTagWordA, 0);
            PokeWord(aligned, kTagWordB, 0);
            PokeWord(aligned, kAlignedTagWord, kAlignedTag);
            PokeWord(aligned, kAlignedOffsetWord, static_cast<uint32_t>(aligned - start) | kAlignedFlag);
        }
    }
    if (clear) memset(reinterpret_cast<void*>(aligned), 0, size);
    return reinterpret_cast<void*>(aligned);
}

void MemoryManager::Free(void* block) {
    if (!block) return;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    MutexLock hold(ManagerLock());
    if (CBucketBase* bucket = FindPoolBucket(address)) {
        if (bucket->Free(block)) return;
    }
    if (HasHeaderTags(address)) {
        ReleaseHeaderBlock(address);
        return;
    }
    uintptr_t origin;
    uint32_t distance;
    if (FindAlignedOrigin(address, &origin, &distance)) {
        ReleaseHeaderBlock(origin);
        return;
    }
    // Memory taken from the system allocator directly may be handed to Free.
    free(block);
}

void* MemoryManager::ReAlloc(void* block, uint64_t size, const char* file, int line) {
    if (!block) return size == 0 ? nullptr : Alloc(size, file, line, true);
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    uint8_t* grown;
    {
        MutexLock hold(ManagerLock());
        uint64_t oldSize;
        uintptr_t origin;
        uint32_t distance;
        if (CBucketBase* bucket = FindPoolBucket(address)) {
            oldSize = bucket->GetBlockSize();
        } else if (HasHeaderTags(address)) {
            oldSize = PeekWord(address, kSizeWord);
        } else if (FindAlignedOrigin(address, &origin, &distance)) {
            // What remains of the underlying block from the aligned address on.
            const uint32_t whole = PeekWord(origin, kSizeWord);
            oldSize = whole > distance ? whole - distance : 0;
        } else {
            MainConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
            fflush(stdout);
            abort();
        }
        // Sizes compare in full: blocks never shrink, and a request of 4 GiB or
        // more must not pass for a small one.
        if (oldSize >= size) return block;
        grown = static_cast<uint8_t*>(AllocBlock(size, true));
        if (grown) {
            memcpy(grown, block, oldSize);
            memset(grown + oldSize, 0, size - oldSize);
            Free(block);
        }
    }
    // Reported outside the lock: the callback may be the fatal error report.
    if (!grown) ReportFailure(size);
    return grown;
}

void* MemoryManager::ReAllocAndStore(void** pblock, uint64_t size, const char* file, int line) {
    *pblock = ReAlloc(*pblock, size, file, line);
    return *pblock;
}

bool MemoryManager::IsAllocated(void* block) {
    if (!block) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    MutexLock hold(ManagerLock());
    uintptr_t origin;
    uint32_t distance;
    return HasHeaderTags(address) || FindAlignedOrigin(address, &origin, &distance);
}

uint32_t MemoryManager::GetSize(void* block) {
    MutexLock hold(ManagerLock());
    return PeekWord(reinterpret_cast<uintptr_t>(block), kSizeWord) & 0x7fffffffu;
}

int64_t MemoryManager::BytesInUse() {
    MutexLock hold(ManagerLock());
    return s_bytesInUse;
}

MemoryUsage MemoryManager::GetUsage() {
    MutexLock hold(ManagerLock());
    return MemoryUsage{s_bytesInUse, s_bytesTracked, static_cast<int32_t>(s_bytesTracked32), s_headerBlocks};
}

void MemoryManager::DumpMemory() {
    const int64_t bytes = BytesInUse();
    MainConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(bytes),
                        static_cast<unsigned long>(bytes));
}

// Events go to the tracking log only while one is attached, and nothing ever
// attaches one, so there is never anything to record.
void MemoryManager::TrackEvent(const char*, ...) {}

void MemoryManager::PushTag(const char*) {}
void MemoryManager::PopTag() {}
void MemoryManager::NotePageAlloc(uint32_t, uint32_t) {}
void MemoryManager::NoteMainLoop() {}
void MemoryManager::NoteFrame() { ++s_frameCount; }

char* MemoryManager_CopyRange(const char* text, size_t length) {
    char* copy = static_cast<char*>(ZV_ALLOC(length + 1, false));
    if (!copy) return nullptr;
    if (length > 0) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* MemoryManager_CopyText(const char* text) { return text ? MemoryManager_CopyRange(text, strlen(text)) : nullptr; }

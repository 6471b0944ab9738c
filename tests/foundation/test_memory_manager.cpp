/*
 * Checks the memory manager and the fixed-size buckets beneath it. Blocks come in two forms: pool
 * blocks leave the usage counters alone, while header blocks are counted, so the tests tell them
 * apart through IsAllocated and through MemoryUsage snapshots taken before and after. The
 * MemoryManagerTest fixture calls Init and installs RecordFailure, which logs refused requests for
 * the test to inspect. The Bucket tests work on static buckets whose pages and counts carry over
 * from one test to the next in the same process.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/bucket.h"
#include "foundation/memory_manager.h"

namespace {

#ifdef ZV_SANITIZED
// The sanitized build gives every size a header block of its own.
constexpr bool kPools = false;
#else
// Tests combine this with the pool size in each case, so one table of cases serves both builds.
constexpr bool kPools = true;
#endif

// Made by a static initialiser, as the runner's own static tables are, before
// anything has called MemoryManager::Init.
struct AllocatedBeforeInit {
    void* block;
    int64_t added;
    bool isAllocated;
    // This runs before main, so the results are stored for a later test to check. Once Init has
    // run, 8 bytes would come from a pool and add nothing to the counter; here they must be a
    // header block that adds 8.
    AllocatedBeforeInit() {
        const int64_t before = MemoryManager::BytesInUse();
        block = MemoryManager::Alloc(8, __FILE__, __LINE__, false);
        added = MemoryManager::BytesInUse() - before;
        isAllocated = MemoryManager::IsAllocated(block);
    }
} g_allocatedBeforeInit;

// Checks the bytes from from up to but not including to; an empty range passes.
bool AllBytesAre(const void* block, size_t from, size_t to, uint8_t value) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

// Byte i holds i * 7 + 1 cut to eight bits: 1, 8, 15 and so on. As 7 is odd, the values repeat
// only after 256 bytes, so contents shifted by a smaller distance are noticed.
void FillPattern(void* block, size_t n) {
    uint8_t* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
}

bool HasPattern(const void* block, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < n; ++i) {
        // The cast repeats the cut to a byte made by FillPattern. Without it, byte 37 would
        // compare 4 with 260.
        if (bytes[i] != static_cast<uint8_t>(i * 7 + 1)) return false;
    }
    return true;
}

// Equal snapshots show that the header blocks made in between were given back. Pool blocks do not
// move these counters, so a pool block that was not returned goes unnoticed here.
bool SameUsage(const MemoryUsage& a, const MemoryUsage& b) {
    return a.bytesInUse == b.bytesInUse && a.bytesTracked == b.bytesTracked &&
           a.bytesTracked32 == b.bytesTracked32 && a.headerBlocks == b.headerBlocks;
}

// Records what the failure callback receives.
struct FailureLog {
    int calls = 0;
    std::string message;
    int value = 0;
};
FailureLog g_failures;
// The text is copied into a std::string, so the log does not depend on how long the caller's
// buffer lives.
void RecordFailure(const char* message, int value) {
    ++g_failures.calls;
    g_failures.message = message;
    g_failures.value = value;
}

class MemoryManagerTest : public ::testing::Test {
protected:
    // Init runs before each test of this fixture, so one process may call it many times. Emptying
    // the log makes the call counts start from zero.
    void SetUp() override {
        MemoryManager::Init();
        g_failures = FailureLog{};
        g_MemoryFailureCallback = RecordFailure;
    }
    void TearDown() override { g_MemoryFailureCallback = nullptr; }
};

// Free must recognise the header even though Init has run since and the same size would now be
// pooled. Both counters fall: the bytes by 8 and the header blocks by one.
TEST_F(MemoryManagerTest, BlocksMadeBeforeInitAreHeaderBlocksFreedNormallyAfterwards) {
    ASSERT_NE(g_allocatedBeforeInit.block, nullptr);
    EXPECT_TRUE(g_allocatedBeforeInit.isAllocated);
    EXPECT_EQ(g_allocatedBeforeInit.added, 8);
    const MemoryUsage before = MemoryManager::GetUsage();
    MemoryManager::Free(g_allocatedBeforeInit.block);
    const MemoryUsage after = MemoryManager::GetUsage();
    EXPECT_EQ(after.bytesInUse, before.bytesInUse - 8);
    EXPECT_EQ(after.headerBlocks, before.headerBlocks - 1);
}

struct FormCase {
    const char* name;
    uint64_t size;
    uint32_t poolBlock;  // 0: always a header block
};

// Small requests go to a pool block that can hold them, so 9 bytes take 16, up to the limit of
// 512. From 513 to 16383 bytes a header block is used, and exactly 16384 has a pool again.
TEST_F(MemoryManagerTest, SizesPickPoolOrHeaderBlock) {
    const FormCase cases[] = {
        {"1 byte from the 8-byte pool", 1, 8},
        {"8 bytes from the 8-byte pool", 8, 8},
        {"9 bytes from the 16-byte pool", 9, 16},
        {"512 bytes from the 512-byte pool", 512, 512},
        {"513 bytes as a header block", 513, 0},
        {"16383 bytes as a header block", 16383, 0},
        {"16384 bytes from the 16 KiB pool", 16384, 16384},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pooled = kPools && c.poolBlock != 0;
        const MemoryUsage before = MemoryManager::GetUsage();
        void* block = MemoryManager::Alloc(c.size, __FILE__, __LINE__, true);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllBytesAre(block, 0, c.size, 0));
        const MemoryUsage during = MemoryManager::GetUsage();
        if (pooled) {
            // IsAllocated speaks for header blocks, so a live pool block gives false.
            EXPECT_FALSE(MemoryManager::IsAllocated(block));
            EXPECT_TRUE(SameUsage(during, before));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.poolBlock, 0u);
            // The block holds its whole pool size: growing within it keeps it.
            EXPECT_EQ(MemoryManager::ReAlloc(block, c.poolBlock, __FILE__, __LINE__), block);
        } else {
            EXPECT_TRUE(MemoryManager::IsAllocated(block));
            EXPECT_EQ(MemoryManager::GetSize(block), c.size);
            const int64_t n = static_cast<int64_t>(c.size);
            EXPECT_EQ(during.bytesInUse, before.bytesInUse + n);
            EXPECT_EQ(during.bytesTracked, before.bytesTracked + n);
            // The sum is cut to 32 bits before comparing, because this counter can wrap where the
            // 64-bit one does not.
            EXPECT_EQ(during.bytesTracked32, static_cast<int32_t>(before.bytesTracked32 + n));
            EXPECT_EQ(during.headerBlocks, before.headerBlocks + 1);
        }
        MemoryManager::Free(block);
        EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
    }
}

// The free list works last in, first out. The result depends on no other request reaching the same
// pool between Free and the second Alloc.
TEST_F(MemoryManagerTest, FreedPoolBlockIsHandedOutNext) {
    if (!kPools) GTEST_SKIP() << "no pools in the sanitized build";
    void* first = MemoryManager::Alloc(24, __FILE__, __LINE__, false);
    MemoryManager::Free(first);
    void* second = MemoryManager::Alloc(24, __FILE__, __LINE__, false);
    EXPECT_EQ(second, first);
    MemoryManager::Free(second);
}

// A request for nothing is not a failure, so the callback stays silent and null here does not mean
// out of memory.
TEST_F(MemoryManagerTest, AllocOfZeroIsNullWithoutReport) {
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 128, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(g_failures.calls, 0);
}

// The sizes are picked to look small once arithmetic cuts them. In 32 bits, 4 GiB becomes 0 and 4
// GiB + 16 becomes 16, while UINT64_MAX - 8 plus 32 wraps to 23. The check must therefore look at
// the full size before anything is added to it.
TEST_F(MemoryManagerTest, SizesBeyondTheHeaderAreRefusedAndReported) {
    const struct {
        const char* name;
        uint64_t size;
        const char* message;
    } cases[] = {
        {"exactly 4 GiB", 1ull << 32, "Memory allocation failed: Attempting to allocate 4294967296 bytes\n"},
        {"4 GiB and 16", (1ull << 32) + 16, "Memory allocation failed: Attempting to allocate 4294967312 bytes\n"},
        {"size + 32 wraps", UINT64_MAX - 8,
         "Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_failures = FailureLog{};
        const MemoryUsage before = MemoryManager::GetUsage();
        EXPECT_EQ(MemoryManager::Alloc(c.size, __FILE__, __LINE__, false), nullptr);
        EXPECT_EQ(g_failures.calls, 1);
        EXPECT_EQ(g_failures.message, c.message);
        EXPECT_EQ(g_failures.value, 1);

        // Growing a live block that far fails the same way and leaves it intact.
        g_failures = FailureLog{};
        // 600 bytes is above the small pools, so this is a header block in both builds and GetSize
        // can answer for it.
        void* block = MemoryManager::Alloc(600, __FILE__, __LINE__, false);
        FillPattern(block, 600);
        EXPECT_EQ(MemoryManager::ReAlloc(block, c.size, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(g_failures.calls, 1);
        EXPECT_EQ(g_failures.message, c.message);
        EXPECT_TRUE(HasPattern(block, 600));
        EXPECT_EQ(MemoryManager::GetSize(block), 600u);

        // The aligned form reports nothing.
        g_failures = FailureLog{};
        EXPECT_EQ(MemoryManager::AllocAligned(c.size, 128, __FILE__, __LINE__, false), nullptr);
        EXPECT_EQ(g_failures.calls, 0);

        // ReAllocAndStore writes its result even when that is null, while the old block stays
        // alive. The separate pointer in block is what still allows it to be freed.
        void* stored = block;
        EXPECT_EQ(MemoryManager::ReAllocAndStore(&stored, c.size, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(stored, nullptr);
        MemoryManager::Free(block);
        EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
    }
}

// A block is kept whenever the new size fits what it already holds, so shrinking changes nothing
// and a target of 0 does not free it. A move copies the whole held size, clears the rest and
// releases the old block.
TEST_F(MemoryManagerTest, ReAllocGrowsOnlyAndKeepsContents) {
    const struct {
        const char* name;
        uint64_t from;
        uint64_t to;
        uint64_t poolBlock;  // the block size holding `from` when pooled; 0: header block
        bool staysPooled;    // same block when pools are in use
        bool staysHeaders;   // same block when every block has a header
    } cases[] = {
        {"10 within its 16-byte pool block", 10, 16, 16, true, false},
        {"10 to 17 moves to the 32-byte pool", 10, 17, 16, false, false},
        {"to 0 keeps the block", 10, 0, 16, true, true},
        {"header block shrinking keeps it", 600, 100, 0, true, true},
        {"header block to its own size keeps it", 600, 600, 0, true, true},
        {"header block grows", 600, 1000, 0, false, false},
        {"pool block to header block", 100, 2000, 128, false, false},
        {"header block to the 16 KiB pool", 513, 16384, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryUsage before = MemoryManager::GetUsage();
        void* block = MemoryManager::Alloc(c.from, __FILE__, __LINE__, false);
        ASSERT_NE(block, nullptr);
        // A pool block's whole size is usable and is what a move copies.
        const uint64_t held = (kPools && c.poolBlock) ? c.poolBlock : c.from;
        FillPattern(block, held);
        void* result = MemoryManager::ReAlloc(block, c.to, __FILE__, __LINE__);
        ASSERT_NE(result, nullptr);
        // The builds differ where a pool block has room to spare: 10 to 16 stays inside a 16-byte
        // pool block, but a header block of 10 has to move.
        const bool stays = kPools ? c.staysPooled : c.staysHeaders;
        EXPECT_EQ(result == block, stays);
        EXPECT_TRUE(HasPattern(result, held));
        if (!stays) {
            EXPECT_TRUE(AllBytesAre(result, held, c.to, 0));
        }
        // Only the result is freed, since a move has already released the old block.
        MemoryManager::Free(result);
        EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
    }
}

// With a null block ReAlloc acts as a clearing Alloc, and a size of 0 gives null again without a
// failure report.
TEST_F(MemoryManagerTest, ReAllocOfNullGivesZeroedBlock) {
    EXPECT_EQ(MemoryManager::ReAlloc(nullptr, 0, __FILE__, __LINE__), nullptr);
    for (uint64_t size : {5ull, 300ull, 4000ull}) {
        void* block = MemoryManager::ReAlloc(nullptr, size, __FILE__, __LINE__);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllBytesAre(block, 0, size, 0)) << size;
        MemoryManager::Free(block);
    }
    void* stored = nullptr;
    void* block = MemoryManager::ReAllocAndStore(&stored, 40, __FILE__, __LINE__);
    EXPECT_EQ(stored, block);
    EXPECT_TRUE(AllBytesAre(block, 0, 40, 0));
    MemoryManager::Free(block);
    EXPECT_EQ(g_failures.calls, 0);
}

TEST_F(MemoryManagerTest, AlignedBlocksAreAlignedClearedAndFreed) {
    // 1 and 100 fit a pool once the alignment slack is added; 16257 + 127 is
    // exactly the 16 KiB pool size; the others are header blocks.
    for (uint64_t size : {1ull, 100ull, 1000ull, 16257ull, 100000ull}) {
        SCOPED_TRACE(size);
        const MemoryUsage before = MemoryManager::GetUsage();
        void* block = MemoryManager::AllocAligned(size, 128, __FILE__, __LINE__, true);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 128, 0u);
        EXPECT_TRUE(AllBytesAre(block, 0, size, 0));
        // Rounding an address up to a multiple of 128 skips at most 127 bytes, so this raw size
        // has room for the block wherever it starts. The raw size also picks the form: 100 becomes
        // 227 and is pooled, 1000 becomes 1127 and gets a header.
        const uint64_t raw = size + 127;
        const bool pooled = kPools && (raw <= 512 || raw == 16384);
        EXPECT_EQ(MemoryManager::IsAllocated(block), !pooled);
        // Free is given the aligned address, not the raw one, and must find the underlying block
        // from it.
        MemoryManager::Free(block);
        EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
    }
}

// A moved block carries a marker just before its address: a tag word 8 bytes back and an offset
// word with its top bit set 4 bytes back. IsAllocated, ReAlloc and Free must follow that marker to
// the underlying header block.
TEST_F(MemoryManagerTest, MovedAlignedBlockIsRecognisedAndReAllocated) {
    // A header block is moved whenever its address is not already 128-aligned;
    // keep allocating until one is.
    std::vector<void*> unmoved;
    void* moved = nullptr;
    for (int i = 0; i < 64 && !moved; ++i) {
        void* block = MemoryManager::AllocAligned(1000, 128, __FILE__, __LINE__, false);
        // These eight bytes belong to the allocation in either case: to the header of an unmoved
        // block or to the marker of a moved one.
        const uint32_t offsetWord = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) - 4);
        const uint32_t tagWord = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) - 8);
        if (tagWord == 0x1234abcdu && (offsetWord & 0x80000000u)) {
            moved = block;
        } else {
            // Unsuitable blocks stay allocated during the search; if they were freed at once, the
            // system could return the same address each time.
            unmoved.push_back(block);
        }
    }
    ASSERT_NE(moved, nullptr);
    const MemoryUsage before = MemoryManager::GetUsage();
    EXPECT_TRUE(MemoryManager::IsAllocated(moved));
    FillPattern(moved, 1000);
    // The old size is what remains of the underlying block, at least 1000.
    EXPECT_EQ(MemoryManager::ReAlloc(moved, 1000, __FILE__, __LINE__), moved);
    void* grown = MemoryManager::ReAlloc(moved, 5000, __FILE__, __LINE__);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, moved);
    EXPECT_TRUE(HasPattern(grown, 1000));
    const MemoryUsage after = MemoryManager::GetUsage();
    EXPECT_EQ(after.headerBlocks, before.headerBlocks);  // the underlying block went back
    // The counter tracks the underlying size, so 1127 bytes leave and 5000 come in.
    EXPECT_EQ(after.bytesInUse, before.bytesInUse - 1127 + 5000);
    MemoryManager::Free(grown);
    for (void* block : unmoved) MemoryManager::Free(block);
}

// The lead-in of a moved aligned block is recycled memory; whatever it held
// before must not make the block pass for a header block.
TEST_F(MemoryManagerTest, AlignedBlockOverStaleHeaderTagsIsFreedCorrectly) {
    // Leave header-tag pairs at every 16-byte step of a large released block.
    const size_t span = 100000;
    uint32_t* dirty = static_cast<uint32_t*>(MemoryManager::Alloc(span, __FILE__, __LINE__, false));
    ASSERT_NE(dirty, nullptr);
    // Each step writes four words, 16 bytes, the spacing at which 64-bit malloc places blocks. The
    // bound i + 4 <= span / 4 keeps the last group inside the block.
    for (size_t i = 0; i + 4 <= span / 4; i += 4) {
        dirty[i] = 0xbaadb00bu;
        dirty[i + 1] = 0;
        dirty[i + 2] = 0;
        dirty[i + 3] = 0xdeadc0deu;
    }
    // The address is kept as an integer because the pointer must not be used after Free; later it
    // serves only for comparing ranges.
    const uintptr_t from = reinterpret_cast<uintptr_t>(dirty);
    MemoryManager::Free(dirty);

    const MemoryUsage before = MemoryManager::GetUsage();
    std::vector<void*> blocks;
    bool landed = false;
    for (int i = 0; i < 64 && !landed; ++i) {
        void* block = MemoryManager::AllocAligned(1000, 128, __FILE__, __LINE__, false);
        ASSERT_NE(block, nullptr);
        const uintptr_t at = reinterpret_cast<uintptr_t>(block);
        const bool moved = *reinterpret_cast<uint32_t*>(at - 8) == 0x1234abcdu;
        // The block must be a moved one, and the 32 bytes in front of it must lie in the released
        // range, so that its lead-in falls on the stale tags.
        landed = moved && at - 32 >= from && at < from + span;
        blocks.push_back(block);
    }
    if (!landed) {
        // GTEST_SKIP returns from the test, so the blocks must be freed first.
        for (void* block : blocks) MemoryManager::Free(block);
        GTEST_SKIP() << "the system allocator did not reuse the released block";
    }
    // The loop ends on the block that landed, so it is the last in the vector.
    EXPECT_TRUE(MemoryManager::IsAllocated(blocks.back()));
    for (void* block : blocks) MemoryManager::Free(block);
    const MemoryUsage after = MemoryManager::GetUsage();
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.headerBlocks, before.headerBlocks);
}

// Memory from plain malloc has no header and belongs to no pool, so Free must pass it to the
// system without touching the manager's counters.
TEST_F(MemoryManagerTest, FreeTakesNullAndSystemMemory) {
    MemoryManager::Free(nullptr);
    const MemoryUsage before = MemoryManager::GetUsage();
    // In the sanitized build the leak checker verifies the release instead.
#ifndef ZV_SANITIZED
    const size_t heldBefore = mallinfo2().uordblks;
#endif
    // 100000 bytes is below glibc's default mmap threshold of 128 KiB, so the block counts towards
    // uordblks and a missing release would show there.
    void* system = malloc(100000);
    ASSERT_NE(system, nullptr);
    memset(system, 0, 100000);
    MemoryManager::Free(system);
#ifndef ZV_SANITIZED
    EXPECT_EQ(mallinfo2().uordblks, heldBefore);
#endif
    EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
}

TEST_F(MemoryManagerTest, ReAllocOfForeignBlockStopsTheProcess) {
    // The threadsafe style runs the test again in a new process instead of continuing in a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The address passed below is 32 bytes into this zeroed array, so a look at the bytes in front
    // of it stays inside the array and finds no header tag.
    static uint64_t foreign[8];
    // EXPECT_DEATH matches its pattern against stderr, so the child first points stdout there to
    // let a message printed on either stream match.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            MemoryManager::ReAlloc(&foreign[4], 100, __FILE__, __LINE__);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
}

TEST_F(MemoryManagerTest, DumpMemoryPrintsTheTotal) {
    // The total is read after this allocation so that it includes the block. The hex form is
    // padded to eight digits: a total of 100000 would print as 0x000186a0.
    void* block = MemoryManager::Alloc(100000, __FILE__, __LINE__, false);
    const long total = static_cast<long>(MemoryManager::BytesInUse());
    char expected[128];
    snprintf(expected, sizeof expected, "Total memory used = %ld(0x%08lx) bytes\n", total,
             static_cast<unsigned long>(total));
    testing::internal::CaptureStdout();
    MemoryManager::DumpMemory();
    // The text may still sit in the stdio buffer, which must be emptied before the capture is
    // read.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    MemoryManager::Free(block);
}

// The garbage collector's thread frees what the main thread allocates.
TEST_F(MemoryManagerTest, BlocksAllocatedOnOneThreadAreFreedOnAnother) {
    const MemoryUsage before = MemoryManager::GetUsage();
    struct Item {
        void* block;
        uint64_t size;
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Item> queue;
    bool done = false;
    int corrupted = 0;
    std::thread freer([&] {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            // The thread returns when it wakes to an empty queue, which can happen only once done
            // is set. Items queued before that are still drained.
            ready.wait(hold, [&] { return done || !queue.empty(); });
            if (queue.empty()) return;
            Item item = queue.front();
            queue.pop_front();
            // The lock is dropped before checking and freeing, so this thread can be inside the
            // manager at the same moment as the main thread. Holding it would keep the frees from
            // overlapping the queue's other user.
            hold.unlock();
            if (!HasPattern(item.block, item.size)) ++corrupted;
            MemoryManager::Free(item.block);
        }
    });
    const uint64_t sizes[] = {8, 24, 100, 512, 600, 16384, 20000};
    // The steps 7, 5 and 3 share no factor, so each pairing of size, plain or aligned form, and
    // freeing thread turns up within 105 rounds.
    for (int i = 0; i < 20000; ++i) {
        const uint64_t size = sizes[i % 7];
        void* block = (i % 5 == 0) ? MemoryManager::AllocAligned(size, 128, __FILE__, __LINE__, false)
                                   : MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        ASSERT_NE(block, nullptr);
        FillPattern(block, size);
        if (i % 3 == 0) {
            // Some blocks grow and die on this thread while the other frees.
            block = MemoryManager::ReAlloc(block, size * 2, __FILE__, __LINE__);
            if (!HasPattern(block, size)) ++corrupted;
            MemoryManager::Free(block);
            continue;
        }
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back({block, size});
        ready.notify_one();
    }
    {
        // Setting done under the lock keeps the wake-up from being lost between the waiting
        // thread's test and its sleep.
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ready.notify_one();
    }
    // The counters are compared after the join, when each queued block has been freed.
    freer.join();
    EXPECT_EQ(corrupted, 0);
    EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
}

// --- Buckets used directly -------------------------------------------------

CBucket<8u, 131072u, false> s_bucket8;
// The arguments are the block size, the page size and whether pages are registered with the
// manager. Tests sharing s_bucketChecked compare with counts read on the spot, because earlier
// tests may have used it.
CBucket<32u, 4096u, false> s_bucket32;
CBucket<16384u, 262144u, false> s_bucket16K;
CBucket<32768u, 1048576u, false> s_bucketStack;
CBucket<16u, 1048576u, false> s_bucketSlots;
CBucket<64u, 1024u, false> s_bucketChecked;
CBucket<64u, 1024u, false> s_bucketInit;
// One block a page, so every allocation adds a page to the manager's table.
CBucket<16384u, 32768u, true> s_bucketRegistered;

// FirstPage is the newest page, so this value changes when the bucket grows.
uintptr_t PageOf(const CBucketBase& bucket) { return reinterpret_cast<uintptr_t>(bucket.FirstPage()); }

// A page of 131072 bytes would fit 16384 blocks of 8, and one fewer is used: indices 0 to 16382,
// handed out from the top. The test needs a bucket that has not been used before.
TEST(Bucket, FreshPageIsHandedOutFromItsHighestBlockDown) {
    void* top = s_bucket8.Alloc(false);
    const uintptr_t page = PageOf(s_bucket8);
    // With 8-byte blocks the first block sits 24 bytes into the page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(top), page + 24 + 16382 * 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s_bucket8.Alloc(false)), page + 24 + 16381 * 8);
    uintptr_t lowest = 0;
    // Two blocks are already out, so 16381 more empty the page and the last one is its lowest.
    for (int i = 2; i < 16383; ++i) lowest = reinterpret_cast<uintptr_t>(s_bucket8.Alloc(false));
    EXPECT_EQ(lowest, page + 24);
    EXPECT_EQ(s_bucket8.UsedCount(), 16383);
    EXPECT_EQ(s_bucket8.FreeCount(), 0);
    EXPECT_EQ(PageOf(s_bucket8), page);
    s_bucket8.Alloc(false);
    EXPECT_NE(PageOf(s_bucket8), page);
    // The request after the last free block adds a page of 16383 blocks and takes one of them.
    EXPECT_EQ(s_bucket8.FreeCount(), 16382);
}

// The bucket must be unused, since the free count is expected to be one page less the first block.
// The count per page is P / B - 1: 262144 / 16384 - 1 = 15.
template <uint32_t B, uint32_t P>
void CheckShape(CBucket<B, P, false>& bucket, int32_t expectedPerPage) {
    SCOPED_TRACE(testing::Message() << B << "-byte blocks in " << P << "-byte pages");
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // argument.
    EXPECT_EQ((CBucket<B, P, false>::kBlocksPerPage), expectedPerPage);
    EXPECT_EQ(bucket.GetBlockSize(), B);
    bucket.Alloc(false);
    const uintptr_t page = PageOf(bucket);
    EXPECT_EQ(bucket.FreeCount(), expectedPerPage - 1);
    for (int32_t i = 1; i < expectedPerPage; ++i) {
        const uintptr_t block = reinterpret_cast<uintptr_t>(bucket.Alloc(false));
        ASSERT_EQ(block % B, 0u);
        ASSERT_GT(block, page + 16);
        ASSERT_LE(block + B, page + 16 + P + B);
    }
    EXPECT_EQ(PageOf(bucket), page);
}

TEST(Bucket, PagesHoldOneBlockFewerThanWouldFitAlignedToTheBlockSize) {
    CheckShape(s_bucket16K, 15);
    CheckShape(s_bucketStack, 31);
    CheckShape(s_bucketSlots, 65535);
}

// The first 8 bytes of a free block hold the link to the next one, so the fill is checked from
// byte 8. Writing 0x55 over the block before freeing it makes sure that the zeros seen later come
// from Alloc(true).
TEST(Bucket, FreshBlocksHold0x78AfterTheirLinkUnlessCleared) {
    void* raw = s_bucket32.Alloc(false);
    EXPECT_TRUE(AllBytesAre(raw, 8, 32, 0x78));
    memset(raw, 0x55, 32);
    EXPECT_TRUE(s_bucket32.Free(raw));
    void* cleared = s_bucket32.Alloc(true);
    EXPECT_EQ(cleared, raw);
    EXPECT_TRUE(AllBytesAre(cleared, 0, 32, 0));
}

TEST(Bucket, UnregisteredBucketRefusesBlocksOutsideItsPages) {
    void* own = s_bucketChecked.Alloc(false);
    const int32_t used = s_bucketChecked.UsedCount();
    const int32_t free = s_bucketChecked.FreeCount();
    // The array is aligned like a real 64-byte block, so alignment alone cannot be the reason for
    // refusing it.
    alignas(64) static uint8_t foreign[64];
    EXPECT_FALSE(s_bucketChecked.Free(foreign));
    EXPECT_FALSE(s_bucketChecked.Free(nullptr));
    EXPECT_EQ(s_bucketChecked.UsedCount(), used);
    EXPECT_EQ(s_bucketChecked.FreeCount(), free);
    EXPECT_TRUE(s_bucketChecked.Free(own));
    EXPECT_EQ(s_bucketChecked.UsedCount(), used - 1);
    EXPECT_EQ(s_bucketChecked.FreeCount(), free + 1);
}

TEST(Bucket, CheckFreeListVisitsEveryFreeBlock) {
    s_bucketChecked.Alloc(false);
    // The global counter keeps a running total, so the difference is what this one walk visited.
    const int64_t checkedBefore = g_PoolBlocksChecked;
    s_bucketChecked.CheckFreeList();
    EXPECT_EQ(g_PoolBlocksChecked - checkedBefore, s_bucketChecked.FreeCount());
    EXPECT_FALSE(g_PoolCorrupted);
}

TEST(Bucket, CheckFreeListStopsOnAForeignBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The link that matters is the one written after Free, because Free stores its own link in the
    // same word. The list then leads to an address outside the bucket's pages, and the walk must
    // end the process. The empty pattern accepts any message, and the damage stays in the child
    // process.
    EXPECT_DEATH(
        {
            alignas(64) static uint8_t foreign[64] = {};
            void* block = s_bucketChecked.Alloc(false);
            *static_cast<void**>(block) = foreign;  // a free-list link gone astray
            s_bucketChecked.Free(block);
            *static_cast<void**>(block) = foreign;
            s_bucketChecked.CheckFreeList();
        },
        "");
}

// A page here has 1024 / 64 - 1 = 15 blocks, so one allocation leaves 14 free. Init sets the used
// count to zero but leaves the 14, although the page behind them is gone.
TEST(Bucket, InitForgetsPagesButKeepsTheFreeCount) {
    void* old = s_bucketInit.Alloc(false);
    const int32_t free = s_bucketInit.FreeCount();
    // Init releases nothing; the forgotten page stays reachable from here.
    static void* forgottenPage;
    forgottenPage = s_bucketInit.FirstPage();
    ASSERT_NE(forgottenPage, nullptr);
    s_bucketInit.Init();
    EXPECT_EQ(s_bucketInit.FirstPage(), nullptr);
    EXPECT_EQ(s_bucketInit.UsedCount(), 0);
    EXPECT_EQ(s_bucketInit.FreeCount(), free);
    EXPECT_FALSE(s_bucketInit.Free(old));  // its page is no longer the bucket's
    // The free count is still above zero here, yet there is no page, so Alloc must add one.
    EXPECT_NE(s_bucketInit.Alloc(false), nullptr);
    EXPECT_NE(s_bucketInit.FirstPage(), nullptr);
}

// The bucket is not one of the manager's own pools, so IsAllocated, ReAlloc and Free can recognise
// its blocks only through the registered pages. Each page holds 32768 / 16384 - 1 = 1 block, and
// the table grows by half each time it is full.
TEST(Bucket, ManagerFindsRegisteredPagesAsTheTableGrows) {
    MemoryManager::Init();
    // 40 pages take the page table through 16, 24, 36 and 54 entries.
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(s_bucketRegistered.Alloc(true));
    EXPECT_EQ(s_bucketRegistered.UsedCount(), 40);
    const MemoryUsage before = MemoryManager::GetUsage();
    for (void* block : blocks) {
        EXPECT_FALSE(MemoryManager::IsAllocated(block));
        // The old size comes from the owning bucket.
        EXPECT_EQ(MemoryManager::ReAlloc(block, 16384, __FILE__, __LINE__), block);
    }
    // Freeing the even entries first and the odd ones after makes the lookups jump about instead
    // of following the order of allocation.
    for (size_t i = 0; i < blocks.size(); i += 2) MemoryManager::Free(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) MemoryManager::Free(blocks[i]);
    EXPECT_EQ(s_bucketRegistered.UsedCount(), 0);
    // Freed blocks return to the bucket that owns them and its pages are kept, so all 40 count as
    // free.
    EXPECT_EQ(s_bucketRegistered.FreeCount(), 40);
    EXPECT_TRUE(SameUsage(MemoryManager::GetUsage(), before));
}

}  // namespace

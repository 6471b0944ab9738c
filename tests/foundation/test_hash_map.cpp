/*
 * Checks the hash function, the open-addressing CHashMap and the bucket-chained CChainedHash.
 * Small maps with chosen keys pin down the exact slot or chain position of elements after inserts
 * and deletes, while a long random run compares CHashMap with std::unordered_map. Several tests
 * turn on two rules of CHashMap: a stored hash of 0 marks an empty slot, and hashes keep only 31
 * bits, so an equal hash does not prove an equal key. Both containers hold the pointers they are
 * given, so the tests keep the pointed-to data alive while it is in use.
 */
#include "foundation/hash_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Keys whose hash is the key itself, so a test can place elements on chosen
// home slots.
struct IdentityKey {
    // In a map of 8 slots key 16 has home 16 & 7 = 0 and key 15 has home 7. Key 0 would hash to
    // the empty-slot mark and be stored under 1, so the tests use 8 when they want home slot 0.
    static uint32_t Hash(int key) { return static_cast<uint32_t>(key); }
    static bool Equal(int a, int b) { return a == b; }
};
using SlotMap = CHashMap<int, int, IdentityKey>;

// Every element sits at most one step further from home than the element
// before it: what Robin Hood insertion and backward-shift deletion keep.
template <typename Map>
void ExpectRobinHoodInvariant(const Map& map) {
    // Counting the occupied slots by hand shows whether Used() has drifted from what the table
    // really holds.
    int count = 0;
    for (int i = 0; i < map.Size(); ++i) {
        if (map.SlotAt(i) == nullptr) continue;
        ++count;
        int dist = map.ProbeDistance(i);
        if (dist == 0) continue;
        // The mask wraps the step back: for slot 0 of 8, (0 - 1) & 7 = 7, so a run crossing the
        // end of the table is checked too.
        int prev = (i - 1) & map.Mask();
        ASSERT_NE(map.SlotAt(prev), nullptr) << "gap before slot " << i;
        // An element 2 steps from home needs one before it that is at least 1 step away. A smaller
        // distance there would mean that insertion passed a resident it should have displaced.
        EXPECT_GE(map.ProbeDistance(prev), dist - 1) << "slot " << i;
    }
    EXPECT_EQ(count, map.Used());
}

struct MurmurCase {
    const char* name;
    std::string data;
    uint32_t seed;
    uint32_t expected;
};

TEST(MurmurHash3, PublishedVectors) {
    // The lengths cover whole 4-byte blocks as well as each tail: 13 bytes are 3 blocks and 1
    // byte, 43 bytes are 10 blocks and 3 bytes.
    const MurmurCase cases[] = {
        {"empty seed 0", "", 0, 0},
        {"empty seed 1", "", 1, 0x514E28B7u},
        {"empty seed ffffffff", "", 0xffffffffu, 0x81F16F39u},
        {"four zero bytes", std::string(4, '\0'), 0, 0x2362F9DEu},
        {"aaaa", "aaaa", 0x9747b28cu, 0x5A97808Au},
        {"aaa (3-byte tail)", "aaa", 0x9747b28cu, 0x283E0130u},
        {"aa (2-byte tail)", "aa", 0x9747b28cu, 0x5D211726u},
        {"a (1-byte tail)", "a", 0x9747b28cu, 0x7FA09EA6u},
        {"Hello, world!", "Hello, world!", 0x9747b28cu, 0x24884CBAu},
        {"quick brown fox", "The quick brown fox jumps over the lazy dog", 0x9747b28cu, 0x2FA826CDu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.data.data(), static_cast<int>(c.data.size()), c.seed), c.expected)
            << c.name;
    }
    // Text keys are hashed with seed 0 over the 13 characters, without the terminator.
    EXPECT_EQ(Hash_String("Hello, world!"), MurmurHash3_x86_32("Hello, world!", 13, 0));
}

TEST(CHashMap, GrowsWhenInsertFindsUsedAboveThreshold) {
    CHashMap<int, int> map(8);
    // The expected thresholds 4, 9 and 76 for sizes 8, 16 and 128 fit 60 percent of the size,
    // rounded down.
    EXPECT_EQ(map.GrowThreshold(), 4);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(map.Insert(i * 7, i));
    EXPECT_EQ(map.Size(), 8);  // 5 of 8 slots: used 4 was not above the threshold
    ASSERT_TRUE(map.Insert(100, 100));  // used 5 > 4: grows first
    EXPECT_EQ(map.Size(), 16);
    EXPECT_EQ(map.Mask(), 15);
    EXPECT_EQ(map.GrowThreshold(), 9);
    EXPECT_EQ(map.Used(), 6);
    // Growth changes the mask from 7 to 15 and with it the home slots, so the elements must be
    // placed anew to stay findable.
    for (int i = 0; i < 5; ++i) {
        auto* e = map.Find(i * 7);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->value, i);
    }
    ExpectRobinHoodInvariant(map);

    CHashMap<int, int> big(128);
    EXPECT_EQ(big.GrowThreshold(), 76);
    // The 77th insert finds 76 used, which is not above 76, so the size stays. The next one finds
    // 77 and doubles it.
    for (int i = 0; i < 77; ++i) big.Insert(i, i);
    EXPECT_EQ(big.Size(), 128);
    big.Insert(1000, 0);
    EXPECT_EQ(big.Size(), 256);
}

TEST(CHashMap, RobinHoodInsertionTakesSlotFromRicherResident) {
    SlotMap map(8);
    map.Insert(8, 1);   // home 0 -> slot 0
    map.Insert(1, 2);   // home 1 -> slot 1
    map.Insert(16, 3);  // home 0: slot 1's resident is at home, so it moves on
    // Key 16 reaches slot 1 at distance 1 while key 1 sits there at distance 0, so 16 takes the
    // slot and key 1 is carried on to slot 2.
    ASSERT_NE(map.SlotAt(1), nullptr);
    EXPECT_EQ(map.SlotAt(1)->key, 16);
    EXPECT_EQ(map.ProbeDistance(1), 1);
    ASSERT_NE(map.SlotAt(2), nullptr);
    EXPECT_EQ(map.SlotAt(2)->key, 1);
    EXPECT_EQ(map.ProbeDistance(2), 1);
    ExpectRobinHoodInvariant(map);
}

TEST(CHashMap, BackwardShiftDeletionShortensTheRun) {
    SlotMap map(8);
    map.Insert(8, 1);
    map.Insert(16, 2);
    map.Insert(24, 3);  // slots 0, 1, 2, all home 0
    map.Insert(3, 4);   // home 3 -> slot 3, distance 0: ends the shift
    // Keys 16 and 24 each move back one slot and slot 2 is cleared. Key 3 must not follow, because
    // slot 2 lies before its home and a search starting at slot 3 would miss it.
    ASSERT_TRUE(map.Delete(8));
    EXPECT_EQ(map.Used(), 3);
    ASSERT_NE(map.SlotAt(0), nullptr);
    EXPECT_EQ(map.SlotAt(0)->key, 16);
    EXPECT_EQ(map.ProbeDistance(0), 0);
    EXPECT_EQ(map.SlotAt(1)->key, 24);
    EXPECT_EQ(map.ProbeDistance(1), 1);
    EXPECT_EQ(map.SlotAt(2), nullptr);
    EXPECT_EQ(map.SlotAt(3)->key, 3);  // distance 0 elements stay put
    for (int key : {16, 24, 3}) EXPECT_NE(map.Find(key), nullptr) << key;
    EXPECT_EQ(map.Find(8), nullptr);
    EXPECT_FALSE(map.Delete(8));
    EXPECT_EQ(map.Used(), 3);

    // A run that wraps past the last slot shifts back across it.
    SlotMap wrap(8);
    wrap.Insert(7, 1);
    wrap.Insert(15, 2);  // home 7 -> slot 0
    // Key 15 sat in slot 0, one step past its home: (0 - 7) & 7 = 1. The delete brings it home to
    // slot 7.
    ASSERT_TRUE(wrap.Delete(7));
    ASSERT_NE(wrap.SlotAt(7), nullptr);
    EXPECT_EQ(wrap.SlotAt(7)->key, 15);
    EXPECT_EQ(wrap.SlotAt(0), nullptr);
}

TEST(CHashMap, MatchesAReferenceMapUnderRandomInsertsAndDeletes) {
    CHashMap<int, int> map(8);
    std::unordered_map<int, int> model;
    // The fixed seed repeats the same steps on each run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(12345);
    // Only 601 different keys over 20000 steps, so overwrites, deletes of absent keys and returns
    // of deleted keys all come up often.
    std::uniform_int_distribution<int> keyDist(-300, 300);
    for (int step = 0; step < 20000; ++step) {
        int key = keyDist(rng);
        if (rng() % 3 == 0) {
            EXPECT_EQ(map.Delete(key), model.erase(key) == 1) << "step " << step;
        } else {
            map.Insert(key, step);
            model[key] = step;
        }
        ASSERT_EQ(map.Used(), static_cast<int>(model.size())) << "step " << step;
    }
    // The sweep covers absent keys as well, so a deleted element that can still be found shows up
    // here.
    for (int key = -300; key <= 300; ++key) {
        auto* e = map.Find(key);
        auto it = model.find(key);
        ASSERT_EQ(e != nullptr, it != model.end()) << key;
        if (e) {
            EXPECT_EQ(e->value, it->second) << key;
        }
    }
    ExpectRobinHoodInvariant(map);
}

TEST(CHashMap, FindOnEmptyMapFindsNothing) {
    CHashMap<const char*, int> texts(8);
    EXPECT_EQ(texts.Find("a"), nullptr);
    // The empty text hashes to 0, the same as the mark of an empty slot, so a lookup by the raw
    // hash could take an empty slot for a match.
    EXPECT_EQ(texts.Find(""), nullptr);
    CHashMap<int, int> ints(8);
    EXPECT_EQ(ints.Find(0), nullptr);
    EXPECT_FALSE(ints.Delete(0));
}

TEST(CHashMap, EmptyTextKeyIsStorableFindableAndDeletable) {
    // The empty text hashes to 0, the empty-slot mark; it is stored as 1.
    ASSERT_EQ(Hash_String(""), 0u);
    CHashMap<const char*, int> map(8);
    map.Insert("x", 1);
    map.Insert("", 2);
    EXPECT_EQ(map.Used(), 2);
    auto* e = map.Find("");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 2);
    EXPECT_EQ(e->hash, 1u);
    // Overwriting must turn hash 0 into 1 just as the first insert did, or a second element would
    // appear.
    map.Insert("", 3);
    EXPECT_EQ(map.Used(), 2);
    EXPECT_EQ(map.Find("")->value, 3);
    EXPECT_TRUE(map.Delete(""));
    EXPECT_EQ(map.Find(""), nullptr);
    EXPECT_NE(map.Find("x"), nullptr);
}

TEST(CHashMap, TextKeysCompareByContent) {
    // Three arrays have three addresses, so comparing pointers instead of text would fail here.
    char first[] = "speed";
    char second[] = "speed";
    char third[] = "speed";
    CHashMap<const char*, int> map(8);
    map.Insert(first, 1);
    map.Insert(second, 2);  // equal text at another address: same element
    EXPECT_EQ(map.Used(), 1);
    auto* e = map.Find(third);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 2);
    EXPECT_EQ(map.Find("speeds"), nullptr);
    EXPECT_TRUE(map.Delete(third));
    EXPECT_EQ(map.Used(), 0);

    // Many names through growth, found through fresh copies.
    for (int i = 0; i < 500; ++i) map.Insert(strdup(("name" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(map.Used(), 500);
    for (int i = 0; i < 500; ++i) {
        std::string probe = "name" + std::to_string(i);
        auto* found = map.Find(probe.c_str());
        ASSERT_NE(found, nullptr) << probe;
        EXPECT_EQ(found->value, i);
    }
    // The copies can be reached only through the slots. After this loop the keys dangle, so no
    // lookup may follow.
    for (int i = 0; i < map.Size(); ++i) {
        if (auto* slot = map.SlotAt(i)) free(const_cast<char*>(slot->key));
    }
}

TEST(CHashMap, SameKeyTwiceKeepsOneElementWithTheSecondValue) {
    int a = 0;
    CHashMap<int*, int> map(8);
    map.Insert(&a, 1);
    map.Insert(&a, 2);
    EXPECT_EQ(map.Used(), 1);
    EXPECT_EQ(map.Find(&a)->value, 2);
}

TEST(CHashMap, IntegerKeysSharingA31BitHashStayDistinct) {
    struct Case {
        const char* name;
        int32_t a;
        int32_t b;
    };
    // Each pair differs only in bit 31 of the key, so their 31-bit hashes agree.
    const Case cases[] = {
        {"0 and INT_MIN", 0, INT32_MIN},
        {"-1 and INT_MAX", -1, INT32_MAX},
        {"5 and 5|bit31", 5, static_cast<int32_t>(0x80000005u)},
    };
    for (const auto& c : cases) {
        CHashMap<int32_t, int> map(8);
        ASSERT_EQ(map.StoredHash(c.a), map.StoredHash(c.b)) << c.name;
        map.Insert(c.a, 1);
        // Only the first key is stored, and the second has the same stored hash. A lookup that
        // trusted the hash without comparing keys would wrongly find it.
        EXPECT_EQ(map.Find(c.b), nullptr) << c.name;
        map.Insert(c.b, 2);
        EXPECT_EQ(map.Used(), 2) << c.name;
        EXPECT_EQ(map.Find(c.a)->value, 1) << c.name;
        EXPECT_EQ(map.Find(c.b)->value, 2) << c.name;
    }
}

TEST(CHashMap, IntegerKeyWhoseHashIsZeroIsStorable) {
    const int32_t key = 1903481007;  // key * 2654435761 + 1 has its low 31 bits clear
    // Confirms that the key really gives the hash value that marks an empty slot; without that the
    // rest of the test would prove nothing.
    ASSERT_EQ(CHashMapKey<int32_t>::Hash(key) & 0x7fffffffu, 0u);
    CHashMap<int32_t, int> map(8);
    map.Insert(key, 42);
    ASSERT_NE(map.Find(key), nullptr);
    EXPECT_EQ(map.Find(key)->value, 42);
    EXPECT_TRUE(map.Delete(key));
    EXPECT_EQ(map.Used(), 0);
}

TEST(CHashMap, PointerKeysInOneBlockShareAHashButNotAnElement) {
    // With 4-byte ints the array is 256 bytes long and aligned to 256, so block + 25, 100 bytes
    // in, differs from block only in the low 8 address bits.
    alignas(256) static int block[64];
    CHashMap<int*, int> map(8);
    ASSERT_EQ(map.StoredHash(block), map.StoredHash(block + 25));
    map.Insert(block, 1);
    map.Insert(block + 25, 2);
    EXPECT_EQ(map.Used(), 2);
    EXPECT_EQ(map.Find(block)->value, 1);
    EXPECT_EQ(map.Find(block + 25)->value, 2);
    EXPECT_EQ(map.Find(block + 1), nullptr);
}

TEST(CHashMap, ElementLayout) {
    // The sizes assume 8-byte pointers. 24 fits a 4-byte hash, 4 of padding, an 8-byte key, a
    // 4-byte value and 4 of padding; 16 fits 4 + 4 + 8 with none.
    EXPECT_EQ(sizeof(CHashMap<const char*, int32_t>::Element), 24u);
    EXPECT_EQ(sizeof(CHashMap<int32_t, void*>::Element), 16u);
}

struct Item {
    int id;
};

std::vector<int> ChainedOrder(const CChainedHash<Item>& hash) {
    std::vector<int> ids;
    for (auto* node = hash.First(); node != nullptr; node = hash.Next(node)) ids.push_back(node->value->id);
    return ids;
}

TEST(CChainedHash, FindReturnsFirstInsertedAndIterationIsBucketOrder) {
    // The hash stores pointers to these items, so they are declared before it and outlive it.
    Item items[6] = {{0}, {1}, {2}, {3}, {4}, {5}};
    CChainedHash<Item> hash(4);
    EXPECT_EQ(hash.Mask(), 3);
    hash.Insert(5, &items[0]);   // bucket 1
    hash.Insert(2, &items[1]);   // bucket 2
    hash.Insert(1, &items[2]);   // bucket 1
    hash.Insert(5, &items[3]);   // bucket 1, duplicate key
    hash.Insert(-4, &items[4]);  // bucket 0
    // Buckets come from key & 3, which also works for negative keys: -4 & 3 = 0. Within a bucket
    // new nodes go to the end, so the walk gives item 4, then 0, 2, 3, then 1.
    EXPECT_EQ(hash.Count(), 5);
    EXPECT_EQ(hash.Find(5), &items[0]);
    EXPECT_EQ(hash.Find(-4), &items[4]);
    EXPECT_EQ(hash.Find(9), nullptr);  // bucket 1, no such key
    EXPECT_EQ(ChainedOrder(hash), (std::vector<int>{4, 0, 2, 3, 1}));

    // One call removes one node, the earliest with that key, which uncovers the later duplicate.
    EXPECT_TRUE(hash.Delete(5));  // the first of the two
    EXPECT_EQ(hash.Find(5), &items[3]);
    EXPECT_EQ(ChainedOrder(hash), (std::vector<int>{4, 2, 3, 1}));
    EXPECT_TRUE(hash.Delete(5));  // the bucket's last node
    EXPECT_TRUE(hash.Delete(1));  // now the only node
    EXPECT_EQ(ChainedOrder(hash), (std::vector<int>{4, 1}));
    hash.Insert(9, &items[5]);  // the emptied bucket takes new nodes again
    EXPECT_EQ(ChainedOrder(hash), (std::vector<int>{4, 5, 1}));
    EXPECT_FALSE(hash.Delete(5));
    // Five inserts, three deletes and one more insert leave 3; the failed delete must not lower
    // the count.
    EXPECT_EQ(hash.Count(), 3);
}

TEST(CChainedHash, DeleteUnlinksMiddleNode) {
    Item items[3] = {{0}, {1}, {2}};
    // A single bucket puts all keys in one chain, so key 1 has a neighbour on both sides.
    CChainedHash<Item> hash(1);
    for (int i = 0; i < 3; ++i) hash.Insert(i, &items[i]);
    EXPECT_TRUE(hash.Delete(1));
    EXPECT_EQ(ChainedOrder(hash), (std::vector<int>{0, 2}));
    // The links are checked in both directions, because a stale prev pointer need not show in a
    // forward walk.
    auto* first = hash.First();
    EXPECT_EQ(first->prev, nullptr);
    EXPECT_EQ(first->next->prev, first);
    EXPECT_EQ(first->next->next, nullptr);
}

}  // namespace

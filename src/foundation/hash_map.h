// The two shared hash tables.
//
// CHashMap: open addressing with Robin Hood insertion and backward-shift
// deletion (no tombstones). It grows before it passes 60 percent load.
// CChainedHash: buckets of doubly linked nodes selected by key & mask, with
// no hashing at all; meant for small, mostly consecutive integer keys.
//
// Both allocate through the memory manager and neither is thread safe.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/memory_manager.h"

// MurmurHash3, x86 32-bit variant.
uint32_t MurmurHash3_x86_32(const void* data, int length, uint32_t seed);
// The name hash of every text-keyed table: MurmurHash3 of the text's bytes
// (terminator excluded) with seed 0. A null text hashes like the empty text.
uint32_t Hash_String(const char* text);
// Text keys are equal by content; a null text equals only a null text.
bool Hash_StringEqual(const char* a, const char* b);

// How a key type is hashed and compared. Users with their own hash (64-bit
// event keys, for instance) pass their own traits as the third argument.
template <typename K, typename Enable = void>
struct CHashMapKey;

// Integers of up to 32 bits: multiplicative hash plus one.
template <typename K>
struct CHashMapKey<K, std::enable_if_t<std::is_integral<K>::value && sizeof(K) <= 4>> {
    static uint32_t Hash(K key) { return static_cast<uint32_t>(key) * 2654435761u + 1u; }
    static bool Equal(K a, K b) { return a == b; }
};

// Pointers: the address without its low byte, plus one. Neighbouring
// addresses share a hash, so the pointer itself is always compared too.
template <typename P>
struct CHashMapKey<P*, void> {
    static uint32_t Hash(P* key) {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) >> 8) + 1u);
    }
    static bool Equal(P* a, P* b) { return a == b; }
};

// NUL-terminated texts, compared by content so that an equal text at another
// address finds (and replaces) the stored element.
template <>
struct CHashMapKey<const char*, void> {
    static uint32_t Hash(const char* key) { return Hash_String(key); }
    static bool Equal(const char* a, const char* b) { return Hash_StringEqual(a, b); }
};
template <>
struct CHashMapKey<char*, void> {
    static uint32_t Hash(char* key) { return Hash_String(key); }
    static bool Equal(char* a, char* b) { return Hash_StringEqual(a, b); }
};

template <typename K, typename V, typename KeyTraits = CHashMapKey<K>>
class CHashMap {
public:
    static_assert(std::is_trivially_copyable<K>::value && std::is_trivially_copyable<V>::value,
                  "CHashMap moves its elements as plain bytes");

    // Field order matters to nobody but is kept as {value, key, hash}.
    struct Element {
        V value;
        K key;
        uint32_t hash;  // key hash with bit 31 cleared; 0 marks an empty slot
    };

    // The size is rounded up to a power of two.
    explicit CHashMap(int initialSize = 8) {
        int size = 1;
        while (size < initialSize && size < kMaxSize) size <<= 1;
        m_size = size;
        m_used = 0;
        m_mask = size - 1;
        m_growThreshold = ThresholdFor(size);
        m_elements = AllocElements(size);
    }
    ~CHashMap() { MemoryManager::Free(m_elements); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // The hash an element of this key carries. 0 is reserved for empty slots,
    // so a key whose 31-bit hash is 0 (the empty text, for one) is stored as 1.
    static uint32_t StoredHash(K key) {
        uint32_t h = KeyTraits::Hash(key) & 0x7fffffffu;
        return h != 0 ? h : 1u;
    }

    // Adds the key or replaces the value of an equal key. False only when
    // memory for the table could not be had.
    bool Insert(K key, V value) {
        if (m_elements == nullptr) {
            m_elements = AllocElements(m_size);
            if (m_elements == nullptr) return false;
        }
        if (m_used > m_growThreshold && !Grow() && m_used >= m_size) return false;
        ++m_used;
        if (!Place(Element{value, key, StoredHash(key)}, true)) --m_used;
        return true;
    }

    Element* Find(K key) const {
        if (m_elements == nullptr) return nullptr;
        uint32_t h = StoredHash(key);
        int pos = static_cast<int>(h) & m_mask;
        for (int dist = 0;; ++dist) {
            Element& slot = m_elements[pos];
            if (slot.hash == 0) return nullptr;
            if (slot.hash == h && KeyTraits::Equal(slot.key, key)) return &slot;
            // A resident closer to home than we have come means the key would
            // have displaced it: no later slot can hold the key.
            if (ProbeDistance(pos) < dist) return nullptr;
            pos = (pos + 1) & m_mask;
        }
    }

    // Removes the key, pulling the rest of its probe run back one slot.
    bool Delete(K key) {
        Element* found = Find(key);
        if (found == nullptr) return false;
        int cur = static_cast<int>(found - m_elements);
        int next = (cur + 1) & m_mask;
        while (m_elements[next].hash != 0 && ProbeDistance(next) != 0) {
            m_elements[cur] = m_elements[next];
            cur = next;
            next = (next + 1) & m_mask;
        }
        std::memset(static_cast<void*>(&m_elements[cur]), 0, sizeof(Element));
        --m_used;
        return true;
    }

    // Doubles the table and reinserts every element in old slot order.
    bool Grow() {
        if (m_size >= kMaxSize) return false;
        int newSize = m_size * 2;
        Element* fresh = AllocElements(newSize);
        if (fresh == nullptr) return false;
        Element* old = m_elements;
        int oldSize = m_size;
        m_size = newSize;
        m_mask = newSize - 1;
        m_growThreshold = ThresholdFor(newSize);
        m_elements = fresh;
        m_used = 0;
        if (old != nullptr) {
            for (int i = 0; i < oldSize; ++i) {
                if (old[i].hash != 0) Reinsert(old[i]);
            }
        }
        MemoryManager::Free(old);
        return true;
    }

    // How far the element in the slot sits from its home slot.
    int ProbeDistance(int slot) const {
        return (m_size + slot - static_cast<int>(m_elements[slot].hash & static_cast<uint32_t>(m_mask))) & m_mask;
    }

    int Size() const { return m_size; }
    int Used() const { return m_used; }
    int Mask() const { return m_mask; }
    int GrowThreshold() const { return m_growThreshold; }
    // Iteration: slots 0 to Size() - 1; null for an empty slot.
    Element* SlotAt(int slot) const {
        if (m_elements == nullptr || slot < 0 || slot >= m_size || m_elements[slot].hash == 0) return nullptr;
        return &m_elements[slot];
    }

private:
    static constexpr int kMaxSize = 1 << 30;

    // Computed in single precision on purpose: 4 for 8 slots, 76 for 128.
    static int ThresholdFor(int size) { return static_cast<int>(static_cast<float>(size) * 0.6f); }

    static Element* AllocElements(int count) {
        return static_cast<Element*>(
            MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(Element), __FILE__, __LINE__, true));
    }

    // Places an element known to be absent (growth), keeping its stored hash.
    void Reinsert(const Element& element) {
        ++m_used;
        Place(element, false);
    }

    // Robin Hood placement starting at the element's home slot. With
    // mayExist, an element of an equal key met at the same distance only
    // takes the new value; answers false in that case, true for a new slot.
    bool Place(Element carried, bool mayExist) {
        int pos = static_cast<int>(carried.hash) & m_mask;
        int dist = 0;
        for (;;) {
            Element& slot = m_elements[pos];
            if (slot.hash == 0) {
                slot = carried;
                return true;
            }
            int slotDist = ProbeDistance(pos);
            if (slotDist < dist) {
                // The resident is closer to home than the carried element:
                // it gives up its slot and moves on instead.
                Element evicted = slot;
                slot = carried;
                carried = evicted;
                dist = slotDist;
                mayExist = false;  // the evicted element's key is unique
            } else if (mayExist && slot.hash == carried.hash && slotDist == dist &&
                       KeyTraits::Equal(slot.key, carried.key)) {
                slot.value = carried.value;
                return false;
            }
            pos = (pos + 1) & m_mask;
            ++dist;
        }
    }

    int m_size;           // slots, a power of two
    int m_used;           // stored elements
    int m_mask;           // m_size - 1
    int m_growThreshold;  // grow before inserting once m_used passes this
    Element* m_elements;  // cleared block of m_size elements
};

// Chained hash keyed by 32-bit integers. Values are pointers the table does
// not own. Several nodes may share a key; lookups answer with the oldest.
template <typename T>
class CChainedHash {
public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    // The bucket count is rounded up to a power of two.
    explicit CChainedHash(int bucketCount) {
        int n = 1;
        while (n < bucketCount && n < (1 << 30)) n <<= 1;
        m_buckets = static_cast<Bucket*>(
            MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(Bucket), __FILE__, __LINE__, true));
        m_mask = m_buckets != nullptr ? n - 1 : -1;
        m_count = 0;
    }
    // Frees the nodes and the buckets; the values stay with their owners.
    ~CChainedHash() {
        for (int b = 0; b <= m_mask; ++b) {
            Node* node = m_buckets[b].first;
            while (node != nullptr) {
                Node* next = node->next;
                MemoryManager::Free(node);
                node = next;
            }
        }
        MemoryManager::Free(m_buckets);
    }
    CChainedHash(const CChainedHash&) = delete;
    CChainedHash& operator=(const CChainedHash&) = delete;

    // Appends a node at the tail of the key's bucket; no duplicate check.
    bool Insert(int32_t key, T* value) {
        if (m_mask < 0) return false;
        Node* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        if (node == nullptr) return false;
        node->key = key;
        node->value = value;
        Bucket& bucket = m_buckets[key & m_mask];
        node->prev = bucket.last;
        node->next = nullptr;
        if (bucket.last != nullptr) {
            bucket.last->next = node;
        } else {
            bucket.first = node;
        }
        bucket.last = node;
        ++m_count;
        return true;
    }

    // The value of the first node with the key, or null.
    T* Find(int32_t key) const {
        Node* node = FindNode(key);
        return node != nullptr ? node->value : nullptr;
    }

    Node* FindNode(int32_t key) const {
        if (m_mask < 0) return nullptr;
        for (Node* node = m_buckets[key & m_mask].first; node != nullptr; node = node->next) {
            if (node->key == key) return node;
        }
        return nullptr;
    }

    // Unlinks and frees the first node with the key; its value is untouched.
    bool Delete(int32_t key) {
        Node* node = FindNode(key);
        if (node == nullptr) return false;
        Bucket& bucket = m_buckets[key & m_mask];
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        } else {
            bucket.first = node->next;
        }
        if (node->next != nullptr) {
            node->next->prev = node->prev;
        } else {
            bucket.last = node->prev;
        }
        MemoryManager::Free(node);
        --m_count;
        return true;
    }

    // Iteration: buckets in index order, each bucket oldest node first.
    Node* First() const { return FirstFrom(0); }
    Node* Next(const Node* node) const {
        if (node->next != nullptr) return node->next;
        return FirstFrom((node->key & m_mask) + 1);
    }

    int Count() const { return m_count; }
    int Mask() const { return m_mask; }

private:
    Node* FirstFrom(int bucket) const {
        for (int b = bucket; b <= m_mask; ++b) {
            if (m_buckets[b].first != nullptr) return m_buckets[b].first;
        }
        return nullptr;
    }

    Bucket* m_buckets;
    int m_mask;   // bucket count - 1; -1 when the buckets could not be allocated
    int m_count;  // nodes
};

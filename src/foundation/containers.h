// The everyday sequences: growable arrays of owned objects, of borrowed
// objects, of plain structures and of memory-manager blocks, a pointer
// vector and a doubly linked list. All memory comes from the memory manager;
// none of them is thread safe.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/memory_manager.h"

namespace containers_detail {
// Resizes a block of n items of `size` bytes. Items from oldLength up to n
// read zero afterwards even when the block did not move (it never shrinks,
// so items left past an earlier, shorter length would otherwise reappear).
inline bool Resize(void** block, int oldLength, int n, size_t size) {
    void* grown = MemoryManager::ReAlloc(*block, static_cast<uint64_t>(n) * size, __FILE__, __LINE__);
    if (grown == nullptr) return false;
    *block = grown;
    if (n > oldLength) {
        std::memset(static_cast<char*>(grown) + static_cast<size_t>(oldLength) * size, 0,
                    static_cast<size_t>(n - oldLength) * size);
    }
    return true;
}
}  // namespace containers_detail

// Array of object pointers that it owns: a length of 0 deletes them.
//
// It also has an adding form: Add stores into the first null slot below the
// count or appends, growing the capacity (the length) by the grow step.
template <typename T>
class cARRAY_CLASS {
public:
    explicit cARRAY_CLASS(int growStep = 8) : m_growStep(growStep) {}
    // Frees the item block only; owners delete the objects with SetLength(0).
    ~cARRAY_CLASS() { MemoryManager::Free(m_items); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    // n > 0 resizes (slots past the old length read null; items past n are
    // left alone); n == 0 deletes every object and frees the block. False
    // when memory could not be had (the array is then unchanged).
    bool SetLength(int n) {
        if (n < 0) return false;
        if (n == m_length) return true;
        if (n == 0) {
            for (int i = 0; i < m_length; ++i) {
                if (m_items[i] != nullptr) {
                    delete m_items[i];
                    m_items[i] = nullptr;
                }
            }
            FreeItems();
            return true;
        }
        if (!containers_detail::Resize(reinterpret_cast<void**>(&m_items), m_length, n, sizeof(T*))) return false;
        m_length = n;
        if (m_count > n) m_count = n;
        return true;
    }

    // Adding form: the index the pointer went to, or -1 without memory.
    int Add(T* item) {
        for (int i = 0; i < m_count; ++i) {
            if (m_items[i] == nullptr) {
                m_items[i] = item;
                return i;
            }
        }
        if (m_count == m_length) {
            int step = m_growStep > 0 ? m_growStep : 1;
            if (!containers_detail::Resize(reinterpret_cast<void**>(&m_items), m_length, m_length + step,
                                           sizeof(T*))) {
                return -1;
            }
            m_length += step;
        }
        m_items[m_count] = item;
        return m_count++;
    }
    // The name tables call the adding operation by this name.
    int AddToFreeSlot(T* item) { return Add(item); }

    // Frees the item block without touching the objects; length and count 0.
    void Free() { FreeItems(); }

    int Length() const { return m_length; }
    int Count() const { return m_count; }
    T* Get(int i) const { return (i >= 0 && i < m_length) ? m_items[i] : nullptr; }
    // Stores into a slot below the length; the count follows the highest slot set.
    void Set(int i, T* item) {
        if (i < 0 || i >= m_length) return;
        m_items[i] = item;
        if (item != nullptr && i >= m_count) m_count = i + 1;
    }
    T** Items() const { return m_items; }

private:
    void FreeItems() {
        MemoryManager::Free(m_items);
        m_items = nullptr;
        m_length = 0;
        m_count = 0;
    }

    int m_length = 0;  // slots (the capacity of the adding form)
    int m_count = 0;   // adding form: one past the highest slot used
    int m_growStep;
    T** m_items = nullptr;
};

// Array of object pointers it does not own: a length of 0 only nulls the
// slots, and the block stays for later growth.
template <typename T>
class cARRAY_CLASS_NO_DELETE {
public:
    cARRAY_CLASS_NO_DELETE() = default;
    ~cARRAY_CLASS_NO_DELETE() { MemoryManager::Free(m_items); }
    cARRAY_CLASS_NO_DELETE(const cARRAY_CLASS_NO_DELETE&) = delete;
    cARRAY_CLASS_NO_DELETE& operator=(const cARRAY_CLASS_NO_DELETE&) = delete;

    bool SetLength(int n) {
        if (n < 0) return false;
        if (n == m_length) return true;
        if (n == 0) {
            for (int i = 0; i < m_length; ++i) m_items[i] = nullptr;
            m_length = 0;
            return true;
        }
        if (!containers_detail::Resize(reinterpret_cast<void**>(&m_items), m_length, n, sizeof(T*))) return false;
        m_length = n;
        return true;
    }

    int Length() const { return m_length; }
    T* Get(int i) const { return (i >= 0 && i < m_length) ? m_items[i] : nullptr; }
    void Set(int i, T* item) {
        if (i >= 0 && i < m_length) m_items[i] = item;
    }
    T** Items() const { return m_items; }

private:
    int m_length = 0;
    T** m_items = nullptr;
};

// Array of plain structures or numbers stored inline.
template <typename T>
class cARRAY_STRUCTURE {
public:
    static_assert(std::is_trivially_copyable<T>::value, "items move as plain bytes");

    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { MemoryManager::Free(m_data); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    // New items read as zero bytes; 0 frees the data.
    bool SetLength(int n) {
        if (n < 0) return false;
        if (n == m_length) return true;
        if (n == 0) {
            MemoryManager::Free(m_data);
            m_data = nullptr;
            m_length = 0;
            return true;
        }
        if (!containers_detail::Resize(reinterpret_cast<void**>(&m_data), m_length, n, sizeof(T))) return false;
        m_length = n;
        return true;
    }

    int Length() const { return m_length; }
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }
    T* Data() const { return m_data; }

private:
    int m_length = 0;
    T* m_data = nullptr;
};

// Array of pointers to memory-manager blocks. A length of 0 frees the
// elements that carry the manager's header; others (pool blocks, memory that
// is not the manager's) are only forgotten.
template <typename T>
class cARRAY_MEMORY {
public:
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { MemoryManager::Free(m_items); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    bool SetLength(int n) {
        if (n < 0) return false;
        if (n == m_length) return true;
        if (n == 0) {
            for (int i = 0; i < m_length; ++i) {
                if (m_items[i] != nullptr && MemoryManager::IsAllocated(m_items[i])) MemoryManager::Free(m_items[i]);
                m_items[i] = nullptr;
            }
            MemoryManager::Free(m_items);
            m_items = nullptr;
            m_length = 0;
            return true;
        }
        if (!containers_detail::Resize(reinterpret_cast<void**>(&m_items), m_length, n, sizeof(T*))) return false;
        m_length = n;
        return true;
    }

    int Length() const { return m_length; }
    T* Get(int i) const { return (i >= 0 && i < m_length) ? m_items[i] : nullptr; }
    void Set(int i, T* item) {
        if (i >= 0 && i < m_length) m_items[i] = item;
    }
    T** Items() const { return m_items; }

private:
    int m_length = 0;
    T** m_items = nullptr;
};

// Pointer vector that doubles when full; starts with room for 32.
template <typename T>
class List {
public:
    List() {
        m_items = static_cast<T**>(MemoryManager::Alloc(kInitialCapacity * sizeof(T*), __FILE__, __LINE__, true));
        m_capacity = m_items != nullptr ? kInitialCapacity : 0;
    }
    ~List() { MemoryManager::Free(m_items); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // False when the list was full and could not grow.
    bool Add(T* item) {
        if (m_count == m_capacity) {
            int grown = m_capacity > 0 ? m_capacity * 2 : kInitialCapacity;
            if (!containers_detail::Resize(reinterpret_cast<void**>(&m_items), m_capacity, grown, sizeof(T*))) {
                return false;
            }
            m_capacity = grown;
        }
        m_items[m_count++] = item;
        return true;
    }
    // Forgets the items; the storage stays.
    void Clear() { m_count = 0; }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    T* Get(int i) const { return (i >= 0 && i < m_count) ? m_items[i] : nullptr; }
    T** Items() const { return m_items; }

private:
    static constexpr int kInitialCapacity = 32;
    T** m_items = nullptr;
    int m_capacity = 0;
    int m_count = 0;
};

// Doubly linked list of data pointers it does not own; adds at the tail.
template <typename T>
class SLinkedList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* data;
    };

    SLinkedList() = default;
    // Frees the nodes; the data stays with its owners.
    ~SLinkedList() {
        Node* node = m_head;
        while (node != nullptr) {
            Node* next = node->next;
            MemoryManager::Free(node);
            node = next;
        }
    }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    bool Add(T* data) {
        Node* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        if (node == nullptr) return false;
        node->data = data;
        node->prev = m_tail;
        node->next = nullptr;
        if (m_tail != nullptr) {
            m_tail->next = node;
        } else {
            m_head = node;
        }
        m_tail = node;
        ++m_count;
        return true;
    }

    Node* Head() const { return m_head; }
    Node* Tail() const { return m_tail; }
    int Count() const { return m_count; }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};

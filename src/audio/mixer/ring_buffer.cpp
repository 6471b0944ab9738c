// The capture ring: one writer (the capture thread) and one reader (the
// engine); each moves only its own index. One byte always stays unused.
#include <cstring>

#include "audio/mixer/zvopenal.h"
#include "foundation/memory_manager.h"

// Keeps bytes in a circular store with a read and a write index, both held below the size. Write
// and Read clamp the length to what fits or is there, copy in up to two pieces and return the
// count moved. Init must run first.
void RingBuffer::Init(uint64_t size) {
    m_storage = static_cast<uint8_t*>(MemoryManager::Alloc(size, "RingBuffer", 10, true));
    m_size = m_storage ? size : 0;
    m_read = 0;
    m_write = 0;
    m_lock = new Mutex("ZVRingBufferMutex");
}

uint64_t RingBuffer::Available() {
    MutexLock hold(m_lock);
    if (m_size == 0) return 0;
    return (m_size + m_write - m_read) % m_size;
}

uint64_t RingBuffer::FreeSpace() {
    MutexLock hold(m_lock);
    if (m_size == 0) return 0;
    // With size 10, read 7 and write 2, 5 bytes are held and 4 are free. The byte given up keeps a
    // full ring distinct from an empty one.
    return (m_size + m_read - 1 - m_write) % m_size;
}

uint64_t RingBuffer::Write(const void* data, uint64_t length) {
    // Counted before the lock is taken again; meanwhile the reader can only add space, so the
    // count stays valid.
    uint64_t n = FreeSpace();
    MutexLock hold(m_lock);
    if (n > length) n = length;
    if (n == 0) return 0;
    uint64_t first = m_size - m_write;
    if (first > n) first = n;
    memcpy(m_storage + m_write, data, first);
    memcpy(m_storage, static_cast<const uint8_t*>(data) + first, n - first);
    m_write = static_cast<uint32_t>((m_write + n) % m_size);
    return n;
}

uint64_t RingBuffer::Read(void* out, uint64_t length) {
    uint64_t n = Available();
    MutexLock hold(m_lock);
    if (n > length) n = length;
    if (n == 0) return 0;
    uint64_t first = m_size - m_read;
    if (first > n) first = n;
    memcpy(out, m_storage + m_read, first);
    memcpy(static_cast<uint8_t*>(out) + first, m_storage, n - first);
    m_read = static_cast<uint32_t>((m_read + n) % m_size);
    return n;
}

void RingBuffer::Destroy() {
    if (m_storage) MemoryManager::Free(m_storage);
    m_storage = nullptr;
    m_size = 0;
    delete m_lock;
    m_lock = nullptr;
}

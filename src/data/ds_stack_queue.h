// The stack and the queue: arrays of script values grown 16 slots at a time.
// Both hold copies of the values stored in them; the pointers their lookups
// hand back are the stored slots, which the caller copies before changing
// the structure again. Main thread only.
#pragma once
#include <cstdint>

#include "data/ds_value.h"
#include "script/value.h"

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The value removed from the top, or null when empty. The slot keeps the
    // value until it is pushed over or the stack is cleared.
    RValue* Pop();
    RValue* Top();
    bool Empty() const { return m_count == 0; }
    int Size() const { return m_count; }
    // Releases every value and frees the array.
    void Clear();
    // Count, capacity and every slot from the source; a null source clears.
    void Copy(const CDS_Stack* source);
    // A new text (memory-manager block, null when empty of bytes) the caller frees.
    void WriteText(char** out) const;
    // False, with the stack unchanged, for a text of another kind or a
    // malformed one.
    bool ReadText(const char* text, bool legacy);
    // The count values, bottom first.
    void VisitValues(DsValueVisitor visit, void* state);

    int32_t Capacity() const { return m_capacity; }
    // The stored value i places above the bottom, null outside the stack.
    RValue* At(int32_t i) { return i >= 0 && i < m_count ? &m_values[i] : nullptr; }

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The oldest value, or null when empty. The slot keeps the value until it
    // is reused; the front is compacted once enough of the array is spent.
    RValue* Dequeue();
    RValue* Head();
    RValue* Tail();
    bool Empty() const { return m_head == m_end; }
    int Size() const { return m_end - m_head; }
    // Releases every slot; the capacity becomes 0 but the memory is kept for
    // the next growth.
    void Clear();
    void Copy(const CDS_Queue* source);
    void WriteText(char** out) const;
    bool ReadText(const char* text, bool legacy);
    // Every slot up to the capacity.
    void VisitValues(DsValueVisitor visit, void* state);

    int32_t HeadIndex() const { return m_head; }
    int32_t EndIndex() const { return m_end; }
    int32_t Capacity() const { return m_capacity; }
    // The stored value i places behind the head, null outside the queue.
    RValue* At(int32_t i) { return i >= 0 && i < Size() ? &m_values[m_head + i] : nullptr; }

private:
    int32_t m_end = 0;   // where the next value goes
    int32_t m_head = 0;  // the oldest value
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
};

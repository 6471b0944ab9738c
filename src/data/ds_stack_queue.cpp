/*
 * Implements a last-in first-out and a first-in first-out container over growable arrays of script
 * values. The stack moves only its count, while the queue moves a head and an end index through
 * its array and shifts the live part to the front once enough slots are spent. Pop and Dequeue
 * return the slot itself and leave the value in it, so releasing has to cover the whole capacity
 * and not just the live part. The ReadText methods build a complete new array before they touch
 * the old one.
 */
#include "data/ds_stack_queue.h"

#include <cstring>

#include "data/ds_value.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"

namespace {

constexpr int32_t kGrowStep = 16;

// Releases the first n slots, leaving them undefined.
void ReleaseSlots(RValue* values, int32_t n) {
    // A null array is fine as long as n is 0, which is the state of a new container.
    for (int32_t i = 0; i < n; ++i) DS_ReleaseValue(&values[i]);
}

// Makes values a copy of the source's first n slots, the destination holding
// capacity released slots; false when memory runs out.
bool CopySlots(RValue** values, int32_t* capacity, const RValue* source, int32_t n) {
    ReleaseSlots(*values, *capacity);
    int32_t had = *capacity;
    if (!DS_GrowValues(values, &had, n)) return false;
    // The slots were all released above, so the copies overwrite nothing that still holds a
    // reference.
    for (int32_t i = 0; i < n; ++i) RValue_Copy(&(*values)[i], &source[i]);
    *capacity = n;
    return true;
}

char* FinishText(CStream* stream) { return stream->ToHex(); }

}  // namespace

// ---------------------------------------------------------------- stack

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value) {
    if (m_count == m_capacity && !DS_GrowValues(&m_values, &m_capacity, static_cast<int64_t>(m_capacity) + kGrowStep))
        return;
    // The slot may still hold a value popped earlier, which is why this assigns over it.
    RValue_Assign(&m_values[m_count], value);
    ++m_count;
}

RValue* CDS_Stack::Pop() {
    if (m_count <= 0) return nullptr;
    // With a count of 3 this returns slot 2 and leaves a count of 2; the next Push writes to that
    // same slot, so the result must be copied before then.
    return &m_values[--m_count];
}

RValue* CDS_Stack::Top() { return m_count > 0 ? &m_values[m_count - 1] : nullptr; }

void CDS_Stack::Clear() {
    // Popped values stay in their slots: release every slot, not just the count.
    ReleaseSlots(m_values, m_capacity);
    ZV_FREE(m_values);
    m_values = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (!CopySlots(&m_values, &m_capacity, source->m_values, source->m_capacity)) {
        m_count = 0;
        m_capacity = 0;
        return;
    }
    m_count = source->m_count;
}

void CDS_Stack::WriteText(char** out) const {
    CStream stream(0);
    stream.WriteInteger(DS_ID_STACK);
    stream.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
    *out = FinishText(&stream);
}

bool CDS_Stack::ReadText(const char* text, bool legacy) {
    CStream stream(0);
    int form;
    int32_t count;
    RValue* values;
    if (!DS_OpenText(&stream, text, DS_ID_STACK, legacy, &form)) return false;
    // A value record takes at least 4 bytes, which bounds the count by what is left in the stream.
    if (!DS_ReadCount(&stream, 4, &count)) return false;
    if (!DS_ReadValueArray(&stream, count, form, &values)) return false;
    Clear();
    m_values = values;
    m_count = m_capacity = count;
    return true;
}

void CDS_Stack::VisitValues(DsValueVisitor visit, void* state) {
    for (int32_t i = 0; i < m_count; ++i) visit(&m_values[i], state);
}

// ---------------------------------------------------------------- queue

CDS_Queue::~CDS_Queue() {
    // Clear keeps the queue's array, so it is freed separately.
    Clear();
    ZV_FREE(m_values);
}

void CDS_Queue::Enqueue(const RValue* value) {
    // The end never wraps round to the front; slots before the head are won back only by the
    // compaction in Dequeue.
    if (m_end >= m_capacity && !DS_GrowValues(&m_values, &m_capacity, static_cast<int64_t>(m_capacity) + kGrowStep))
        return;
    RValue_Assign(&m_values[m_end], value);
    ++m_end;
}

RValue* CDS_Queue::Dequeue() {
    if (m_head == m_end) return nullptr;
    int32_t old = m_head++;
    // Compaction waits until at least 16 slots are spent and they make up about half of the used
    // part. With an end of 40, taking slot 20 leaves 19 live values, which move from slots 21 to
    // 39 into 0 to 18. Slot 20 is not written, so the pointer returned below still holds the
    // removed value.
    if (old > 15 && old >= m_end / 2) {
        // Move the live values to the front. Each one moves whole (its slot
        // left undefined), and what a destination held is released first, so
        // no reference is held twice or lost. The destinations all lie below
        // the slot being returned.
        int32_t live = m_end - m_head;
        for (int32_t i = 0; i < live; ++i) {
            RValue* to = &m_values[i];
            RValue* from = &m_values[m_head + i];
            DS_ReleaseValue(to);
            *to = *from;
            RValue_SetUndefined(from);
        }
        m_end = live;
        m_head = 0;
    }
    return &m_values[old];
}

RValue* CDS_Queue::Head() { return m_head == m_end ? nullptr : &m_values[m_head]; }

RValue* CDS_Queue::Tail() { return m_head == m_end ? nullptr : &m_values[m_end - 1]; }

void CDS_Queue::Clear() {
    // The slots must be released while the capacity still tells how many there are.
    ReleaseSlots(m_values, m_capacity);
    m_head = 0;
    m_end = 0;
    m_capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (!CopySlots(&m_values, &m_capacity, source->m_values, source->m_capacity)) {
        m_head = m_end = m_capacity = 0;
        return;
    }
    m_end = source->m_end;
    m_head = source->m_head;
}

void CDS_Queue::WriteText(char** out) const {
    CStream stream(0);
    stream.WriteInteger(DS_ID_QUEUE);
    // The indexes are written as they stand, so a restored queue has the same layout, including
    // the slots outside the live part. ReadText depends on this order of end, head, capacity and
    // slots.
    stream.WriteInteger(m_end);
    stream.WriteInteger(m_head);
    stream.WriteInteger(m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) DS_WriteValue(&stream, &m_values[i]);
    *out = FinishText(&stream);
}

bool CDS_Queue::ReadText(const char* text, bool legacy) {
    CStream stream(0);
    int form;
    if (!DS_OpenText(&stream, text, DS_ID_QUEUE, legacy, &form)) return false;
    // The end and the head take 4 bytes each.
    if (DS_StreamLeft(&stream) < 8) return false;
    int32_t end = stream.ReadInteger();
    int32_t head = stream.ReadInteger();
    int32_t slots;
    if (!DS_ReadCount(&stream, 4, &slots)) return false;
    // The head and end must name slots of the array, head not past end.
    if (head < 0 || head > end || end > slots) return false;
    RValue* values;
    if (!DS_ReadValueArray(&stream, slots, form, &values)) return false;
    Clear();
    // Clear has released the old slots but kept their array, so it is freed before the pointer is
    // replaced.
    ZV_FREE(m_values);
    m_values = values;
    m_end = end;
    m_head = head;
    m_capacity = slots;
    return true;
}

void CDS_Queue::VisitValues(DsValueVisitor visit, void* state) {
    // Spent slots are visited too, since they can still hold values that were dequeued.
    for (int32_t i = 0; i < m_capacity; ++i) visit(&m_values[i], state);
}

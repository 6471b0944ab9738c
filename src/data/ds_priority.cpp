/*
 * Holds values and their priorities in two parallel arrays, where one index names both halves of
 * an entry. Add appends at the end, and removals go through DeleteEntry, which fills the gap with
 * the last entry, so storage order is not kept after a removal. Find serves the operations that
 * start from a value, and Extreme serves those that want the lowest or highest priority. Slots
 * beyond the count still belong to the arrays, so clearing, copying and visiting run to the
 * capacities.
 */
#include "data/ds_priority.h"

#include "foundation/memory_manager.h"
#include "foundation/stream.h"

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
    // The capacities are tracked apart because the first array can grow and the second fail. The
    // count then stays put, and the next Add tests both again.
    if (m_count >= m_valueCapacity || m_count >= m_priorityCapacity) {
        // The sum is made in 64 bits so that adding 16 cannot overflow.
        int64_t wanted = static_cast<int64_t>(m_count) + 16;
        if (!DS_GrowValues(&m_values, &m_valueCapacity, wanted)) return;
        if (!DS_GrowValues(&m_priorities, &m_priorityCapacity, wanted)) return;
    }
    RValue_Assign(&m_values[m_count], value);
    RValue_Assign(&m_priorities[m_count], priority);
    ++m_count;
}

int32_t CDS_Priority::Find(const RValue* value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_Compare(&m_values[i], value) == 0) return i;
    }
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
    int32_t i = Find(value);
    if (i >= 0) RValue_Assign(&m_priorities[i], priority);
}

RValue* CDS_Priority::FindPriority(const RValue* value) {
    int32_t i = Find(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

// The index must lie inside the count. Deleting index 1 of five entries moves entry 4 into slot 1,
// resets slot 4 to 0 and leaves a count of 4.
void CDS_Priority::DeleteEntry(int32_t index) {
    DS_ReleaseValue(&m_values[index]);
    DS_ReleaseValue(&m_priorities[index]);
    int32_t last = m_count - 1;
    if (index != last) {
        // The last entry moves whole; its old slots must not keep a second
        // hold on the same strings and arrays.
        m_values[index] = m_values[last];
        m_priorities[index] = m_priorities[last];
    }
    RValue_SetReal(&m_values[last], 0.0);
    RValue_SetReal(&m_priorities[last], 0.0);
    --m_count;
}

void CDS_Priority::DeleteValue(const RValue* value) {
    int32_t i = Find(value);
    if (i >= 0) DeleteEntry(i);
}

int32_t CDS_Priority::Extreme(int want) const {
    if (m_count <= 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        // Only a strict win replaces the best, so the earliest of equals stays. Priorities 3, 1, 1
        // with want -1 move best to index 1, and index 2 then compares as 0 and is passed over.
        if (DS_Compare(&m_priorities[i], &m_priorities[best]) == want) best = i;
    }
    return best;
}

void CDS_Priority::DeleteExtreme(RValue* out, int want) {
    // The old content of out is released first, so out must already hold a valid value.
    DS_ReleaseValue(out);
    RValue_SetReal(out, 0.0);
    int32_t best = Extreme(want);
    if (best < 0) return;
    // The copy has to be taken before DeleteEntry releases the slot.
    RValue_Assign(out, &m_values[best]);
    DeleteEntry(best);
}

void CDS_Priority::DeleteMin(RValue* out) { DeleteExtreme(out, -1); }
void CDS_Priority::DeleteMax(RValue* out) { DeleteExtreme(out, 1); }

RValue* CDS_Priority::FindMin() {
    int32_t best = Extreme(-1);
    return best >= 0 ? &m_values[best] : nullptr;
}

RValue* CDS_Priority::FindMax() {
    int32_t best = Extreme(1);
    return best >= 0 ? &m_values[best] : nullptr;
}

void CDS_Priority::Clear() {
    DS_FreeValueArray(m_values, m_valueCapacity);
    DS_FreeValueArray(m_priorities, m_priorityCapacity);
    m_values = m_priorities = nullptr;
    m_count = m_valueCapacity = m_priorityCapacity = 0;
}

void CDS_Priority::Copy(const CDS_Priority* source) {
    if (source == this) return;
    Clear();
    if (!source) return;
    int32_t valueCapacity = 0, priorityCapacity = 0;
    if (!DS_GrowValues(&m_values, &valueCapacity, source->m_valueCapacity) ||
        !DS_GrowValues(&m_priorities, &priorityCapacity, source->m_priorityCapacity)) {
        // The members take over whatever capacity was reached, so a later Clear covers the arrays;
        // the count is still 0 from the Clear above.
        m_valueCapacity = valueCapacity;
        m_priorityCapacity = priorityCapacity;
        return;
    }
    for (int32_t i = 0; i < valueCapacity; ++i) RValue_Copy(&m_values[i], &source->m_values[i]);
    for (int32_t i = 0; i < priorityCapacity; ++i) RValue_Copy(&m_priorities[i], &source->m_priorities[i]);
    m_valueCapacity = valueCapacity;
    m_priorityCapacity = priorityCapacity;
    m_count = source->m_count;
}

void CDS_Priority::WriteText(char** out) const {
    CStream stream(0);
    stream.WriteInteger(DS_ID_PRIORITY);
    stream.WriteInteger(m_count);
    // All priorities go out before all values, and ReadText reads the two arrays back in that same
    // order.
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
    *out = stream.ToHex();
}

bool CDS_Priority::ReadText(const char* text, bool legacy) {
    CStream stream(0);
    int form;
    int32_t count;
    RValue* priorities;
    RValue* values;
    if (!DS_OpenText(&stream, text, DS_ID_PRIORITY, legacy, &form)) return false;
    // Each entry is two records.
    if (!DS_ReadCount(&stream, 8, &count)) return false;
    if (!DS_ReadValueArray(&stream, count, form, &priorities)) return false;
    if (!DS_ReadValueArray(&stream, count, form, &values)) {
        // The queue does not own the first array yet, so it has to be freed here.
        DS_FreeValueArray(priorities, count);
        return false;
    }
    // The old content goes only after both new arrays are complete, so the failures above leave
    // the queue unchanged.
    Clear();
    m_values = values;
    m_priorities = priorities;
    m_count = m_valueCapacity = m_priorityCapacity = count;
    return true;
}

void CDS_Priority::VisitValues(DsValueVisitor visit, void* state) {
    for (int32_t i = 0; i < m_valueCapacity; ++i) visit(&m_values[i], state);
    for (int32_t i = 0; i < m_priorityCapacity; ++i) visit(&m_priorities[i], state);
}

/*
 * Stores script values in one growing array, with the elements below m_count and spare slots up to
 * m_capacity. Adding and inserting ask for room first and give up unchanged if there is none.
 * Elements move within the array as raw records, so a reference changes slot without being counted
 * again. Clearing destroys the structures that elements mark, while loading text parses into a
 * separate array and swaps it in afterwards.
 */
#include "data/ds_list.h"

#include <cstring>

#include "data/ds_tables.h"
#include "data/ds_value.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/stream.h"
#include "script/script.h"

namespace {

// Growth of a full list on append: 16 slots while small, an eighth beyond 127.
int64_t AppendGrowth(int32_t capacity) { return capacity <= 127 ? 16 : capacity / 8; }

}  // namespace

CDS_List::~CDS_List() {
    Clear();
    ZV_FREE(m_values);
}

bool CDS_List::Grow(int64_t wanted) { return DS_GrowValues(&m_values, &m_capacity, wanted); }

void CDS_List::Add(const RValue* value) {
    // An append at capacity 16 asks for 32, one at 144 for 162 (144 / 8 = 18 more).
    if (m_count >= m_capacity && !Grow(static_cast<int64_t>(m_capacity) + AppendGrowth(m_capacity))) return;
    RValue_Assign(&m_values[m_count], value);
    ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value) {
    if (position < 0 || position > m_count) return;
    if (m_count >= m_capacity && !Grow(static_cast<int64_t>(m_count) + 16)) return;
    // Slots past the count hold only plain numbers or undefined (no
    // references), so the elements move up as raw records.
    memmove(&m_values[position + 1], &m_values[position], sizeof(RValue) * static_cast<size_t>(m_count - position));
    // After the move this slot still holds the bits of the element now one place up, which owns
    // their reference; releasing them here would take it away.
    RValue_Copy(&m_values[position], value);
    ++m_count;
}

RValue* CDS_List::Set(int32_t index, const RValue* value, RValue* previous) {
    if (index < 0) {
        ZVError("DS_LIST index is negative (%d)\n", index);
        return nullptr;
    }
    if (index >= m_count) {
        // Index 20 with capacity 16 asks for 37 slots. On failure the value is not stored.
        if (index >= m_capacity && !Grow(static_cast<int64_t>(index) + 1 + 16)) return previous;
        // Skipped positions become elements too: index 5 on a list of 2 makes the count 6, and
        // slots 2 to 4 keep their filler.
        m_count = index + 1;
    }
    if (previous) RValue_Assign(previous, &m_values[index]);
    RValue_Assign(&m_values[index], value);
    return previous;
}

void CDS_List::Replace(int32_t index, const RValue* value) {
    if (index < 0 || index >= m_count) return;
    RValue_Assign(&m_values[index], value);
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= m_count) return;
    DS_ReleaseValue(&m_values[index]);
    memmove(&m_values[index], &m_values[index + 1], sizeof(RValue) * static_cast<size_t>(m_count - index - 1));
    // The old last slot duplicates the element moved down, so it is overwritten to keep references
    // out of the spare slots.
    RValue_SetReal(&m_values[m_count - 1], 0.0);
    --m_count;
}

int32_t CDS_List::FindIndex(const RValue* value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_Compare(&m_values[i], value) == 0) return i;
    }
    return -1;
}

RValue* CDS_List::GetItem(int32_t index) { return index >= 0 && index < m_count ? &m_values[index] : nullptr; }

void CDS_List::Sort(bool ascending) {
    for (int32_t i = 1; i < m_count; ++i) {
        RValue moving = m_values[i];
        int32_t j = i;
        while (j > 0) {
            int order = DS_Compare(&m_values[j - 1], &moving);
            // Ascending, 3 1 2 first becomes 1 3 2; then 2 passes 3 and stops at 1.
            if (ascending ? order != 1 : order == 1) break;
            m_values[j] = m_values[j - 1];
            --j;
        }
        m_values[j] = moving;
    }
}

void CDS_List::Shuffle() {
    if (m_count <= 0) return;
    int64_t swaps = static_cast<int64_t>(m_count) * 8;
    for (int64_t n = 0; n < swaps; ++n) {
        int32_t i = Random_Int(m_count);
        int32_t j = Random_Int(m_count);
        // Both numbers are already drawn, so 10 elements always use 160 draws.
        if (i == j) continue;
        RValue t = m_values[i];
        m_values[i] = m_values[j];
        m_values[j] = t;
    }
}

void CDS_List::Clear() {
    DsMutexHold hold;
    // A nested clear of this same list must put back true, not false, while the outer one is still
    // running.
    bool wasClearing = m_clearing;
    m_clearing = true;
    for (int32_t i = 0; i < m_count; ++i) {
        RValue* element = &m_values[i];
        // This comes before the mask, which strips the marker from the kind word.
        DS_DestroyNested(element);
        element->kind &= KIND_MASK;
        DS_ReleaseValue(element);
    }
    m_count = 0;
    m_clearing = wasClearing;
}

void CDS_List::Copy(const CDS_List* source) {
    // Copying onto itself would release the elements before reading them.
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    // The destination's own elements are released, not destroyed: a copy
    // never destroys nested structures.
    for (int32_t i = 0; i < m_capacity; ++i) DS_ReleaseValue(&m_values[i]);
    int32_t had = m_capacity;
    if (!DS_GrowValues(&m_values, &had, source->m_capacity)) {
        m_count = 0;
        return;
    }
    for (int32_t i = 0; i < source->m_capacity; ++i) RValue_Copy(&m_values[i], &source->m_values[i]);
    m_count = source->m_count;
    m_capacity = source->m_capacity;
}

void CDS_List::WriteText(char** out) const {
    CStream stream(0);
    stream.WriteInteger(DS_ID_LIST);
    stream.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
    *out = stream.ToHex();
}

bool CDS_List::ReadText(const char* text, bool legacy) {
    CStream stream(0);
    int form;
    int32_t count;
    RValue* values;
    if (!DS_OpenText(&stream, text, DS_ID_LIST, legacy, &form)) return false;
    if (!DS_ReadCount(&stream, 4, &count)) return false;
    if (!DS_ReadValueArray(&stream, count, form, &values)) return false;
    // Parsing has succeeded by now, so the old contents can go.
    Clear();
    DS_FreeValueArray(m_values, m_capacity);
    m_values = values;
    m_count = m_capacity = count;
    return true;
}

void CDS_List::VisitValues(DsValueVisitor visit, void* state) {
    for (int32_t i = 0; i < m_count; ++i) visit(&m_values[i], state);
}

// The priority queue: unordered (value, priority) entries in two parallel
// arrays; minimum and maximum are linear scans in which the earliest entry
// wins among priorities that compare equal. Main thread only.
#pragma once
#include <cstdint>

#include "data/ds_value.h"
#include "script/value.h"

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    // Lookups by value act on the first entry whose value compares equal;
    // nothing happens when none does.
    void ChangePriority(const RValue* value, const RValue* priority);
    RValue* FindPriority(const RValue* value);
    void DeleteValue(const RValue* value);
    // out becomes the number 0, then, when there is an entry, a copy of the
    // removed value; the last entry moves into the freed place.
    void DeleteMin(RValue* out);
    void DeleteMax(RValue* out);
    RValue* FindMin();
    RValue* FindMax();
    bool Empty() const { return m_count == 0; }
    int Size() const { return m_count; }
    // Releases both arrays' values and frees them.
    void Clear();
    void Copy(const CDS_Priority* source);
    void WriteText(char** out) const;
    // False, with the queue unchanged, for a text of another kind or a
    // malformed one.
    bool ReadText(const char* text, bool legacy);
    // Every slot of both arrays up to their capacities.
    void VisitValues(DsValueVisitor visit, void* state);

    // Entry i in storage order: its stored value and priority, null outside.
    RValue* ValueAt(int32_t i) { return i >= 0 && i < m_count ? &m_values[i] : nullptr; }
    RValue* PriorityAt(int32_t i) { return i >= 0 && i < m_count ? &m_priorities[i] : nullptr; }

private:
    int32_t Find(const RValue* value) const;
    // The entry of lowest (want -1) or highest (want 1) priority; -1 when empty.
    int32_t Extreme(int want) const;
    void DeleteEntry(int32_t index);
    void DeleteExtreme(RValue* out, int want);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;
};

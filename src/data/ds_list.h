// The list: an array of script values by position. An element whose kind word
// carries a nested marker names a map or list that the list owns: clearing
// or destroying the list destroys it. Main thread only, except that the clear
// takes "DsMutex" (it may destroy maps).
#pragma once
#include <cstdint>

#include "data/ds_value.h"
#include "script/value.h"

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    // Nothing for a position below 0 or beyond the count; the count appends.
    void Insert(int32_t position, const RValue* value);
    // Stores at index, extending the list when index is at or beyond the
    // count. previous, when given, first becomes a copy of the old element.
    // A negative index is a fatal script error (null is returned).
    RValue* Set(int32_t index, const RValue* value, RValue* previous);
    void Replace(int32_t index, const RValue* value);
    // Removes the element; a nested structure it marks is not destroyed.
    void Delete(int32_t index);
    // The lowest position whose element compares equal, or -1.
    int32_t FindIndex(const RValue* value) const;
    RValue* GetItem(int32_t index);
    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // Insertion sort; ascending keeps equal elements in order, descending
    // reverses them.
    void Sort(bool ascending);
    void Shuffle();
    // Destroys the structures the elements mark, releases every element; the
    // array and its capacity stay.
    void Clear();
    // Count, capacity and every slot, markers included: the nested structures
    // are then shared, not duplicated. A null source clears.
    void Copy(const CDS_List* source);
    void WriteText(char** out) const;
    // False, with the list unchanged, for a text of another kind or a
    // malformed one.
    bool ReadText(const char* text, bool legacy);
    // The count elements in order.
    void VisitValues(DsValueVisitor visit, void* state);

    int32_t Capacity() const { return m_capacity; }
    // Set while the list is being cleared, so that a nested structure that
    // (through others) names this list does not destroy it under the clear.
    bool IsClearing() const { return m_clearing; }

private:
    bool Grow(int64_t wanted);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
    bool m_clearing = false;
};

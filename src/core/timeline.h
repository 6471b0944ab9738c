// Timelines: the table of timelines with their names, the timeline record
// with its moments sorted by step, the "TMLN" reader and the performing of
// one moment. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/script.h"

class CEvent;
class CInstance;

// A moment's slot holds either a CEvent* (a moment read from the data file)
// or a tagged script index, index * 2 + 1, for a moment added at run time.
// Pointers are never odd, so the low bit tells them apart.
typedef uintptr_t TimeLineSlot;
inline bool TimeLine_SlotIsScript(TimeLineSlot slot) { return (slot & 1) != 0; }
inline TimeLineSlot TimeLine_ScriptSlot(int32_t index) {
    return static_cast<TimeLineSlot>(static_cast<uint32_t>(index)) * 2 + 1;
}

class CTimeLine {
public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    void Clear();
    // Replaces the moments by those of a "TMLN" record; false when the
    // record or one of its events lies outside the file.
    bool LoadMoments(const uint8_t* record);
    int32_t MomentCount() const { return m_count; }
    // Slot i, 0 when out of range.
    TimeLineSlot MomentEvent(int32_t i) const;
    // Step of moment i, 0 when out of range.
    int32_t MomentTime(int32_t i) const;
    int32_t FindMoment(int32_t step) const;
    int32_t FirstMomentAtOrAfter(double position) const;
    int32_t LastMomentAtOrBefore(double position) const;
    void AddMoment(int32_t step, int32_t codeIndex);
    void SetMomentCode(int32_t step, int32_t codeIndex);
    void DeleteMoment(int32_t step);

    CTimeLine* m_self;

private:
    bool Resize(int32_t n);
    TimeLineSlot* m_slots;
    int32_t* m_steps;
    int32_t m_count;
    int32_t m_capacity;
};

void TimeLine_Init();
// Frees every timeline and the timeline table (shutdown).
void TimeLine_FreeAll();
bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* base);
// The timeline resource builtins, at their place in the resource order.
void TimeLine_RegisterFunctions();
bool TimeLine_Prepare();
int TimeLine_Number();
int TimeLine_CountUsed();
bool TimeLine_Exists(int index);
// The name, "<undefined>" when the timeline does not exist.
const char* TimeLine_GetName(int32_t index);
// For the script runtime (ScriptHost): the index of the timeline of that
// name (-1 when none), and the name of a timeline index.
int TimeLine_Find(const char* name);
const char* TimeLine_Name(int32_t index);
CTimeLine* TimeLine_Data(int index);
int TimeLine_Add();
bool TimeLine_Delete(int index);
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int timelineIndex, int momentIndex);
